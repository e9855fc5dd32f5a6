// Feeds arbitrary bytes to the DER template decoder (every template), the
// element header decoder, and the DER parameter and key kinds that read
// outside input. Differential: for inputs that fit the streaming decoder's
// large block, an element the in-memory decoder takes must be taken by the
// streaming decoder with the same length, and the reverse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "asn.h"
#include "ck.h"

namespace {

void DecodeAll(const unsigned char* data, unsigned int size) {
  unsigned char id;
  unsigned int h, c, t;
  CkAsnDecodeHeader(data, size, &id, &h, &c, &t);

  unsigned int u[4] = {};
  CkItem items[9] = {};
  CkBitString bits = {};
  unsigned int used = 0;
  {
    void* v[] = {&u[0], &items[0]};
    CkAsnDecode(AsnRc2Parameter, v, data, size, &used);
  }
  {
    void* v[] = {&items[0], &items[1]};
    CkAsnDecode(AsnRsaPublicKey, v, data, size, &used);
    CkAsnDecode(AsnAlgorithmIdentifier, v, data, size, &used);
  }
  {
    void* v[] = {&u[0], &items[0], &items[1], &items[2], &items[3], &items[4], &items[5], &items[6], &items[7]};
    CkAsnDecode(AsnRsaPrivateKey, v, data, size, &used);
  }
  {
    void* v[] = {&items[0], &items[1], &bits};
    CkAsnDecode(AsnSubjectPublicKeyInfo, v, data, size, &used);
  }
  {
    void* v[] = {&u[0], &items[0], &items[1], &items[2]};
    CkAsnDecode(AsnPrivateKeyInfo, v, data, size, &used);
  }
  {
    void* v[] = {&u[0], &items[0], &u[1]};
    CkAsnDecode(AsnPbeParameter, v, data, size, &used);
  }
}

void KindsFrom(const unsigned char* data, unsigned int size) {
  CkItem der = {const_cast<unsigned char*>(data), size};
  static const CkSelector kinds[] = {CKP_DER_DES_EDE3_CBC, CKP_DER_DESX_CBC, CKP_DER_DES_CBC,
                                     CKP_DER_RC2_CBC,      CKP_DER_RC4,      CKP_DER_SHA1,
                                     CKP_DER_MD5,          CKP_DER_MD2,      CKP_DER_PBE_MD2_DES};
  for (CkSelector kind : kinds) {
    CkAlgorithm* a = nullptr;
    if (CkAlgorithmNew(&a) != 0) return;
    if (CkAlgorithmSetParam(a, kind, &der) == 0) {
      void* v = nullptr;
      CkAlgorithmGetParam(&v, a, kind);
    }
    CkAlgorithmFree(&a);
  }
  for (CkSelector kind : {CKK_RSA_PUBLIC_DER, CKK_RSA_PRIVATE_PKCS8}) {
    CkKey* key = nullptr;
    if (CkKeyNew(&key) != 0) return;
    if (CkKeySetParam(key, kind, &der) == 0) {
      void* v = nullptr;
      CkKeyGetParam(&v, key, CKK_RSA_PUBLIC);
      CkKeyGetParam(&v, key, CKK_RSA_PUBLIC_DER);
    }
    CkKeyFree(&key);
  }
}

struct Input {
  const unsigned char* data;
  unsigned int size, pos;
};
unsigned int ReadInput(void* user, unsigned char* out, unsigned int want) {
  auto* in = static_cast<Input*>(user);
  unsigned int n = in->size - in->pos < want ? in->size - in->pos : want;
  for (unsigned int i = 0; i < n; ++i) out[i] = in->data[in->pos + i];
  in->pos += n;
  return n;
}

// One template both ways: the same answer and, when taken, the same length.
template <size_t N>
void BothWays(const CkAsnTemplate* t, const unsigned char* data, unsigned int size) {
  CkItem memoryItems[N] = {}, streamItems[N] = {};
  void* memoryValues[N];
  void* streamValues[N];
  for (size_t i = 0; i < N; ++i) {
    memoryValues[i] = &memoryItems[i];
    streamValues[i] = &streamItems[i];
  }
  unsigned int memoryUsed = 0, streamUsed = 0;
  int memory = CkAsnDecode(t, memoryValues, data, size, &memoryUsed);
  Input in = {data, size, 0};
  unsigned char* block = nullptr;
  int streamed = CkAsnDecodeStream(t, streamValues, ReadInput, &in, &block, &streamUsed);
  CkFree(block);
  if (size > 32000) return;
  if ((memory == 0) != (streamed == 0) || (memory == 0 && memoryUsed != streamUsed)) std::abort();
}

void Streamed(const unsigned char* data, unsigned int size) {
  // Templates whose slots all take byte strings.
  BothWays<2>(AsnRsaPublicKey, data, size);
  BothWays<2>(AsnAlgorithmIdentifier, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  // An exact-size copy so any read past the input is caught.
  auto* copy = new unsigned char[size ? size : 1];
  for (size_t i = 0; i < size; ++i) copy[i] = data[i];
  DecodeAll(copy, unsigned(size));
  KindsFrom(copy, unsigned(size));
  Streamed(copy, unsigned(size));
  delete[] copy;
  return 0;
}
