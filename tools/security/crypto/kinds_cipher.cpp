// Parameter kinds of the block ciphers (raw and padded) and the key kinds
// for byte strings and DES keys.
#include "ck_internal.h"

// ---- Cipher parameter kinds ---------------------------------------------------
namespace {

// Copies a raw cipher value into the algorithm's scratch list.
typedef int (*CopyValue)(CkAlgorithm* algorithm, const void* value, void** copy);

struct CipherKindInfo {
  const CkParamKind* raw;
  CopyValue copy;
  bool padded;
};

int copyIv(CkAlgorithm* a, const void* value, void** copy) {
  if (!value) return CK_E_DATA;
  *copy = CkScratchCopy(&a->scratch, value, 8);
  return *copy ? CK_OK : CK_E_ALLOC;
}

int copyRc2(CkAlgorithm* a, const void* value, void** copy) {
  auto* v = static_cast<const CkRc2CbcParams*>(value);
  if (!v || !v->iv) return CK_E_DATA;
  if (v->effectiveBits > 1024) return CK_E_PARAM_RANGE_SET;
  auto* c = static_cast<CkRc2CbcParams*>(CkScratchAlloc(&a->scratch, sizeof(CkRc2CbcParams)));
  void* iv = c ? CkScratchCopy(&a->scratch, v->iv, 8) : nullptr;
  if (!iv) return CK_E_ALLOC;
  c->effectiveBits = v->effectiveBits;
  c->iv = static_cast<const unsigned char*>(iv);
  *copy = c;
  return CK_OK;
}

int copyRc5(CkAlgorithm* a, const void* value, void** copy) {
  auto* v = static_cast<const CkRc5CbcParams*>(value);
  if (!v || !v->iv) return CK_E_DATA;
  if (v->version > 16 || v->rounds >= 256 || v->wordSize != 32) return CK_E_KIND_VALUE;
  auto* c = static_cast<CkRc5CbcParams*>(CkScratchAlloc(&a->scratch, sizeof(CkRc5CbcParams)));
  void* iv = c ? CkScratchCopy(&a->scratch, v->iv, 8) : nullptr;
  if (!iv) return CK_E_ALLOC;
  *c = *v;
  c->iv = static_cast<const unsigned char*>(iv);
  *copy = c;
  return CK_OK;
}

const CipherKindInfo* info(const CkParamKind* kind) { return static_cast<const CipherKindInfo*>(kind->extra); }

int setCipher(const CkParamKind* kind, CkAlgorithm* algorithm, const void* value) {
  void* copy = nullptr;
  int rc = info(kind)->copy(algorithm, value, &copy);
  if (rc != CK_OK) return rc;
  rc = CkParamPush(&algorithm->params, kind, copy);
  if (rc == CK_OK) algorithm->flags |= CK_ALG_CBC;
  return rc;
}

CkHandler* newCipherHandler(const CkParamKind* kind, CkAlgorithm* algorithm) {
  bool found = false;
  void* value = CkParamFind(&algorithm->params, kind, &found);
  if (!found) return nullptr;
  return CkNewCipherHandler(algorithm, info(kind)->raw, value, info(kind)->padded);
}

const CkParamKindOps cipherKindOps = {setCipher, newCipherHandler, CkGetUnsupported};

extern const CipherKindInfo rc2Raw, rc5Raw, desRaw, des3Raw, desxRaw;
extern const CipherKindInfo rc2Pad, rc5Pad, desPad, des3Pad, desxPad;
const CipherKindInfo rc2Raw = {&ckKindRc2Cbc, copyRc2, false};
const CipherKindInfo rc5Raw = {&ckKindRc5Cbc, copyRc5, false};
const CipherKindInfo desRaw = {&ckKindDesCbc, copyIv, false};
const CipherKindInfo des3Raw = {&ckKindDesEde3Cbc, copyIv, false};
const CipherKindInfo desxRaw = {&ckKindDesxCbc, copyIv, false};
const CipherKindInfo rc2Pad = {&ckKindRc2Cbc, copyRc2, true};
const CipherKindInfo rc5Pad = {&ckKindRc5Cbc, copyRc5, true};
const CipherKindInfo desPad = {&ckKindDesCbc, copyIv, true};
const CipherKindInfo des3Pad = {&ckKindDesEde3Cbc, copyIv, true};
const CipherKindInfo desxPad = {&ckKindDesxCbc, copyIv, true};

}  // namespace

const CkParamKind ckKindRc2Cbc = {&cipherKindOps, &rc2Raw};
const CkParamKind ckKindRc5Cbc = {&cipherKindOps, &rc5Raw};
const CkParamKind ckKindDesCbc = {&cipherKindOps, &desRaw};
const CkParamKind ckKindDesEde3Cbc = {&cipherKindOps, &des3Raw};
const CkParamKind ckKindDesxCbc = {&cipherKindOps, &desxRaw};
const CkParamKind ckKindRc2CbcPad = {&cipherKindOps, &rc2Pad};
const CkParamKind ckKindRc5CbcPad = {&cipherKindOps, &rc5Pad};
const CkParamKind ckKindDesCbcPad = {&cipherKindOps, &desPad};
const CkParamKind ckKindDesEde3CbcPad = {&cipherKindOps, &des3Pad};
const CkParamKind ckKindDesxCbcPad = {&cipherKindOps, &desxPad};

int CKP_RC2_CBC(const void** k) { return *k = &ckKindRc2Cbc, 0; }
int CKP_RC5_CBC(const void** k) { return *k = &ckKindRc5Cbc, 0; }
int CKP_DES_CBC(const void** k) { return *k = &ckKindDesCbc, 0; }
int CKP_DES_EDE3_CBC(const void** k) { return *k = &ckKindDesEde3Cbc, 0; }
int CKP_DESX_CBC(const void** k) { return *k = &ckKindDesxCbc, 0; }
int CKP_RC2_CBC_PAD(const void** k) { return *k = &ckKindRc2CbcPad, 0; }
int CKP_RC5_CBC_PAD(const void** k) { return *k = &ckKindRc5CbcPad, 0; }
int CKP_DES_CBC_PAD(const void** k) { return *k = &ckKindDesCbcPad, 0; }
int CKP_DES_EDE3_CBC_PAD(const void** k) { return *k = &ckKindDesEde3CbcPad, 0; }
int CKP_DESX_CBC_PAD(const void** k) { return *k = &ckKindDesxCbcPad, 0; }

// ---- Byte-string and DES key kinds -------------------------------------------------
namespace {

// The 4 weak and 12 semi-weak keys of the DES standard, parity bits as
// published.
const unsigned char weakKeys[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1}, {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

bool oddParity(unsigned char b) {
  int ones = 0;
  for (int i = 0; i < 8; ++i) ones += (b >> i) & 1;
  return ones & 1;
}
unsigned char withOddParity(unsigned char b) {
  unsigned char high = b & 0xFE;
  return oddParity(high) ? high : (high | 1);
}
bool parityOk(const unsigned char* k, unsigned int n) {
  for (unsigned int i = 0; i < n; ++i)
    if (!oddParity(k[i])) return false;
  return true;
}
bool weak(const unsigned char* k) {
  for (const auto& w : weakKeys)
    if (CkMemcmp(w, k, 8) == 0) return true;
  return false;
}

// Records the bytes as a byte string (the form other kinds read from), and
// the kind's own row pointing at the same bytes.
int pushBytes(CkKey* key, const void* kind, const unsigned char* bytes, unsigned int len) {
  CkItem* item = CkKeyCopyItem(key, bytes, len, false);
  if (!item) return CK_E_ALLOC;
  int rc = CkKeyPushRow(key, &ckKeyBytes, item);
  if (rc == CK_OK && kind != &ckKeyBytes) rc = CkKeyPushRow(key, kind, item->data);
  return rc;
}

// Reads the key's byte string of exactly len bytes.
int readBytes(CkKey* key, unsigned int len, const unsigned char** bytes) {
  void* v = nullptr;
  int rc = CkKeyGetByKind(&v, key, &ckKeyBytes);
  if (rc != CK_OK) return rc == CK_E_ALLOC ? rc : CK_E_KEY_FORMAT;
  auto* item = static_cast<const CkItem*>(v);
  if (item->len != len) return CK_E_KEY_FORMAT;
  *bytes = item->data;
  return CK_OK;
}

int bytesSet(CkKey* key, const void* value) {
  auto* item = static_cast<const CkItem*>(value);
  if (!item || (!item->data && item->len)) return CK_E_DATA;
  return pushBytes(key, &ckKeyBytes, item->data, item->len);
}
int bytesGet(void**, CkKey*) { return CK_E_KEY_FORMAT; }

template <unsigned int Len>
int plainSet(CkKey* key, const void* value, const void* kind) {
  if (!value) return CK_E_DATA;
  return pushBytes(key, kind, static_cast<const unsigned char*>(value), Len);
}
template <unsigned int Len>
int plainGet(void** value, CkKey* key) {
  const unsigned char* b = nullptr;
  int rc = readBytes(key, Len, &b);
  if (rc == CK_OK) *value = const_cast<unsigned char*>(b);
  return rc;
}

// Parity forced on every byte; weak keys refused when checked.
template <unsigned int Len>
int adjustedSet(CkKey* key, const void* value, const void* kind, bool checkWeak) {
  if (!value) return CK_E_DATA;
  unsigned char k[Len];
  auto* in = static_cast<const unsigned char*>(value);
  for (unsigned int i = 0; i < Len; ++i) k[i] = withOddParity(in[i]);
  for (unsigned int part = 0; checkWeak && part < Len; part += 8)
    if (weak(k + part)) {
      CkWipe(k, Len);
      return CK_E_WEAK_KEY;
    }
  int rc = pushBytes(key, kind, k, Len);
  CkWipe(k, Len);
  return rc;
}
template <unsigned int Len>
int checkedGet(void** value, CkKey* key, bool checkWeak) {
  const unsigned char* b = nullptr;
  int rc = readBytes(key, Len, &b);
  if (rc != CK_OK) return rc;
  if (!parityOk(b, Len)) return CK_E_KEY_FORMAT;
  for (unsigned int part = 0; checkWeak && part < Len; part += 8)
    if (weak(b + part)) return CK_E_WEAK_KEY;
  *value = const_cast<unsigned char*>(b);
  return CK_OK;
}

// A DESX key: the DES key's parity is adjusted and a weak DES key refused;
// the two whiteners are every bit key material and are kept as given.
int desxSet(CkKey* key, const void* value) {
  if (!value) return CK_E_DATA;
  unsigned char k[24];
  CkMemcpy(k, value, 24);
  for (unsigned int i = 0; i < 8; ++i) k[i] = withOddParity(k[i]);
  int rc = weak(k) ? CK_E_WEAK_KEY : pushBytes(key, &ckKeyDesx, k, 24);
  CkWipe(k, sizeof k);
  return rc;
}
int desxGet(void** value, CkKey* key) {
  const unsigned char* b = nullptr;
  int rc = readBytes(key, 24, &b);
  if (rc != CK_OK) return rc;
  if (weak(b)) return CK_E_WEAK_KEY;
  *value = const_cast<unsigned char*>(b);
  return CK_OK;
}

int des8Set(CkKey* k, const void* v) { return plainSet<8>(k, v, &ckKeyDes8); }
int des24Set(CkKey* k, const void* v) { return plainSet<24>(k, v, &ckKeyDes24); }
int desCheckedSet(CkKey* k, const void* v) { return adjustedSet<8>(k, v, &ckKeyDesChecked, true); }
int des24CheckedSet(CkKey* k, const void* v) { return adjustedSet<24>(k, v, &ckKeyDes24Checked, true); }
int desParitySet(CkKey* k, const void* v) { return adjustedSet<8>(k, v, &ckKeyDesParity, false); }
int desCheckedGet(void** v, CkKey* k) { return checkedGet<8>(v, k, true); }
int des24CheckedGet(void** v, CkKey* k) { return checkedGet<24>(v, k, true); }
int desParityGet(void** v, CkKey* k) { return checkedGet<8>(v, k, false); }

}  // namespace

const CkKeyKind ckKeyBytes = {bytesSet, bytesGet};
const CkKeyKind ckKeyDes8 = {des8Set, plainGet<8>};
const CkKeyKind ckKeyDes24 = {des24Set, plainGet<24>};
const CkKeyKind ckKeyDesChecked = {desCheckedSet, desCheckedGet};
const CkKeyKind ckKeyDes24Checked = {des24CheckedSet, des24CheckedGet};
const CkKeyKind ckKeyDesParity = {desParitySet, desParityGet};
const CkKeyKind ckKeyDesx = {desxSet, desxGet};

int CKK_BYTES(const void** k) { return *k = &ckKeyBytes, 1; }
int CKK_DES8(const void** k) { return *k = &ckKeyDes8, 1; }
int CKK_DES24(const void** k) { return *k = &ckKeyDes24, 1; }
int CKK_DES_CHECKED(const void** k) { return *k = &ckKeyDesChecked, 1; }
int CKK_DES24_CHECKED(const void** k) { return *k = &ckKeyDes24Checked, 1; }
int CKK_DES_PARITY(const void** k) { return *k = &ckKeyDesParity, 1; }
int CKK_DESX(const void** k) { return *k = &ckKeyDesx, 1; }
