#include "oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Bytes FromHex(const std::string& hex) {
  Bytes out;
  int nibble = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<unsigned char>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

std::string ToHex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string Hex(const Bytes& b) { return ToHex(b); }

Bytes RandomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base ? base : "/tmp") + "/qelsec.XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp failed";
  dir_ = buf.data();
}

TempDir::~TempDir() {
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run: " << command;
    return {};
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  EXPECT_EQ(status, 0) << "command failed: " << command;
  return out;
}

void RunParallel(const std::vector<std::string>& commands, const std::string& scratchDir) {
  std::string list = scratchDir + "/commands.txt";
  std::ofstream f(list);
  for (const auto& c : commands) f << c << "\n";
  f.close();
  RunCommand("xargs -d '\\n' -P 4 -I CMD sh -c CMD < '" + list + "'");
}

void MakeFilesOnce(const std::string& folder, const std::vector<MadeFile>& files) {
  RunCommand("mkdir -p '" + folder + "'");
  int lock = open((folder + "/.lock").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(lock, 0);
  flock(lock, LOCK_EX);
  std::vector<std::string> commands;
  for (const MadeFile& f : files)
    if (ReadFile(f.file).empty()) commands.push_back(f.command);
  if (!commands.empty()) {
    TempDir scratch;
    RunParallel(commands, scratch.dir());
  }
  flock(lock, LOCK_UN);
  close(lock);
}

CkResult Digest(CkSelector kind, const Bytes& data) {
  CkAlgorithm* a = nullptr;
  CkResult r{CkAlgorithmNew(&a), {}};
  if (r.code == 0) r.code = CkAlgorithmSetParam(a, kind, nullptr);
  if (r.code == 0) r.code = CkDigestStart(a, nullptr, CkToolChooser, nullptr);
  if (r.code == 0) r.code = CkDigestFeed(a, data.data(), unsigned(data.size()), nullptr);
  unsigned char out[64];
  unsigned int len = 0;
  if (r.code == 0) r.code = CkDigestFinish(a, out, &len, sizeof out, nullptr);
  if (r.code == 0) r.out.assign(out, out + len);
  CkAlgorithmFree(&a);
  return r;
}

CkResult Cipher(bool encrypt, CkSelector kind, const void* param, CkSelector keyKind, const void* keyValue,
                const Bytes& in, CkAlgorithm* random) {
  CkAlgorithm* a = nullptr;
  CkKey* key = nullptr;
  CkResult r{CkAlgorithmNew(&a), {}};
  if (r.code == 0) r.code = CkKeyNew(&key);
  if (r.code == 0) r.code = CkAlgorithmSetParam(a, kind, param);
  if (r.code == 0) r.code = CkKeySetParam(key, keyKind, keyValue);
  if (r.code == 0)
    r.code = encrypt ? CkEncryptStart(a, key, CkToolChooser, nullptr) : CkDecryptStart(a, key, CkToolChooser, nullptr);
  Bytes out(in.size() + 600);
  unsigned int n1 = 0, n2 = 0;
  if (r.code == 0)
    r.code = encrypt ? CkEncryptFeed(a, out.data(), &n1, unsigned(out.size()), in.data(), unsigned(in.size()), random,
                                     nullptr)
                     : CkDecryptFeed(a, out.data(), &n1, unsigned(out.size()), in.data(), unsigned(in.size()), random,
                                     nullptr);
  if (r.code == 0)
    r.code = encrypt ? CkEncryptFinish(a, out.data() + n1, &n2, unsigned(out.size() - n1), random, nullptr)
                     : CkDecryptFinish(a, out.data() + n1, &n2, unsigned(out.size() - n1), random, nullptr);
  if (r.code == 0) r.out.assign(out.begin(), out.begin() + n1 + n2);
  CkKeyFree(&key);
  CkAlgorithmFree(&a);
  return r;
}

CkAlgorithm* NewGenerator(const std::string& seed) {
  CkAlgorithm* g = nullptr;
  EXPECT_EQ(CkAlgorithmNew(&g), 0);
  EXPECT_EQ(CkAlgorithmSetParam(g, CKP_RANDOM_MD5, nullptr), 0);
  EXPECT_EQ(CkRandomStart(g, CkToolChooser, nullptr), 0);
  EXPECT_EQ(CkRandomSeed(g, reinterpret_cast<const unsigned char*>(seed.data()), unsigned(seed.size()), nullptr), 0);
  EXPECT_EQ(CkRandomSeed(g, reinterpret_cast<const unsigned char*>("second"), 6, nullptr), 0);
  return g;
}
