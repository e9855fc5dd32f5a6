// Build-time maker of the tool's built-in items: enciphers the DER
// certificates and public keys of a folder with the blob key and writes
// them as C++ tables.
//
//   blob_maker <folder> <output.cpp>
//
// The folder holds host-anchor-1.der, host-anchor-2.der (certificates),
// switch-key.der, ip-key-1.der to ip-key-5.der (SubjectPublicKeyInfo) and
// switch-constant.bin (64 bytes). Items of any size are taken.
#include <cstdio>
#include <string>
#include <vector>

#include "../blob_key.h"
#include "ck.h"

namespace {

const char* const kFiles[SEC_BLOB_COUNT] = {"host-anchor-1.der", "host-anchor-2.der", "switch-key.der",
                                            "ip-key-1.der",      "ip-key-2.der",      "ip-key-3.der",
                                            "ip-key-4.der",      "ip-key-5.der"};

bool ReadAll(const std::string& path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

bool Encipher(const std::vector<unsigned char>& plain, std::vector<unsigned char>& out) {
  unsigned char key[16], iv[8];
  for (int i = 0; i < 16; ++i) key[i] = kSecBlobKeyStored[i] ^ kSecBlobMask;
  for (int i = 0; i < 8; ++i) iv[i] = kSecBlobIvStored[i] ^ kSecBlobMask;
  CkAlgorithm* a = nullptr;
  CkKey* k = nullptr;
  CkRc2CbcParams p = {kSecBlobEffectiveBits, iv};
  CkItem item = {key, sizeof key};
  out.assign(plain.size() + 8, 0);
  unsigned int first = 0, second = 0;
  int rc = CkAlgorithmNew(&a);
  if (!rc) rc = CkKeyNew(&k);
  if (!rc) rc = CkAlgorithmSetParam(a, CKP_RC2_CBC_PAD, &p);
  if (!rc) rc = CkKeySetParam(k, CKK_BYTES, &item);
  if (!rc) rc = CkEncryptStart(a, k, CkToolChooser, nullptr);
  if (!rc)
    rc = CkEncryptFeed(a, out.data(), &first, unsigned(out.size()), plain.data(), unsigned(plain.size()), nullptr,
                       nullptr);
  if (!rc) rc = CkEncryptFinish(a, out.data() + first, &second, unsigned(out.size() - first), nullptr, nullptr);
  if (a) CkAlgorithmFree(&a);
  if (k) CkKeyFree(&k);
  out.resize(first + second);
  return rc == 0;
}

void WriteBytes(FILE* f, const std::vector<unsigned char>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(f, "%s0x%02X,", i % 16 ? " " : "\n    ", bytes[i]);
  std::fprintf(f, "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: blob_maker <folder> <output.cpp>\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<std::vector<unsigned char>> blobs(SEC_BLOB_COUNT);
  for (unsigned i = 0; i < SEC_BLOB_COUNT; ++i) {
    std::vector<unsigned char> plain;
    if (!ReadAll(folder + "/" + kFiles[i], plain) || plain.empty()) {
      std::fprintf(stderr, "blob_maker: cannot read %s/%s\n", folder.c_str(), kFiles[i]);
      return 1;
    }
    if (!Encipher(plain, blobs[i]) || blobs[i].size() > 0xFFFF) {
      std::fprintf(stderr, "blob_maker: cannot encipher %s\n", kFiles[i]);
      return 1;
    }
  }
  std::vector<unsigned char> constant;
  if (!ReadAll(folder + "/switch-constant.bin", constant) || constant.size() != 64) {
    std::fprintf(stderr, "blob_maker: %s/switch-constant.bin must hold 64 bytes\n", folder.c_str());
    return 1;
  }
  const std::string out = argv[2], temp = out + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return 1;
  std::fprintf(f, "// Made by blob_maker from %s; do not edit.\n#include \"blob_key.h\"\n\nnamespace {\n", folder.c_str());
  for (unsigned i = 0; i < SEC_BLOB_COUNT; ++i) {
    std::fprintf(f, "// %s\nconst unsigned char kBlob%u[%zu] = {", kFiles[i], i, blobs[i].size());
    WriteBytes(f, blobs[i]);
    std::fprintf(f, "};\n");
  }
  std::fprintf(f, "}  // namespace\n\nconst SecBlob kSecBuiltinBlobs[SEC_BLOB_COUNT] = {\n");
  for (unsigned i = 0; i < SEC_BLOB_COUNT; ++i) std::fprintf(f, "    {kBlob%u, %zu},\n", i, blobs[i].size());
  std::fprintf(f, "};\n\nconst unsigned char kSecSwitchConstant[64] = {");
  WriteBytes(f, constant);
  std::fprintf(f, "};\n");
  if (std::fclose(f) != 0 || std::rename(temp.c_str(), out.c_str()) != 0) return 1;
  return 0;
}
