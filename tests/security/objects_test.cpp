// The object frame: parameters, keys, the chooser walk, start/feed/finish
// order and the memory functions.
#include <gtest/gtest.h>

#include "ck_internal.h"
#include "oracle.h"

namespace {

const unsigned char kIv[8] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(Objects, SecondParameterIsRefusedAndFirstStays) {
  CkAlgorithm* a = nullptr;
  ASSERT_EQ(CkAlgorithmNew(&a), 0);
  ASSERT_EQ(CkAlgorithmSetParam(a, CKP_MD5, nullptr), 0);
  EXPECT_EQ(CkAlgorithmSetParam(a, CKP_SHA1, nullptr), CK_E_PARAM_SET);
  EXPECT_EQ(CkAlgorithmSetParam(a, CKK_BYTES, nullptr), CK_E_KEY_KIND);
  ASSERT_EQ(CkDigestStart(a, nullptr, CkToolChooser, nullptr), 0);
  unsigned char out[20];
  unsigned int len = 0;
  ASSERT_EQ(CkDigestFinish(a, out, &len, sizeof out, nullptr), 0);
  EXPECT_EQ(len, 16u);  // still MD5
  void* v = nullptr;
  EXPECT_EQ(CkAlgorithmGetParam(&v, a, CKP_MD5), 0);  // the recorded row
  EXPECT_EQ(CkAlgorithmGetParam(&v, a, CKP_SHA1), CK_E_KIND_VALUE);
  CkAlgorithmFree(&a);
}

TEST(Objects, KeyKindsConvertOrRefuse) {
  CkKey* key = nullptr;
  ASSERT_EQ(CkKeyNew(&key), 0);
  unsigned char five[5] = {1, 2, 3, 4, 5};
  CkItem item = {five, 5};
  void* v = nullptr;
  EXPECT_EQ(CkKeyGetParam(&v, key, CKK_BYTES), CK_E_KEY_EMPTY);
  EXPECT_EQ(CkKeySetParam(key, CKP_MD5, &item), CK_E_WRONG_KIND);
  ASSERT_EQ(CkKeySetParam(key, CKK_BYTES, &item), 0);
  EXPECT_EQ(CkKeySetParam(key, CKK_BYTES, &item), CK_E_KEY_SET);
  ASSERT_EQ(CkKeyGetParam(&v, key, CKK_BYTES), 0);
  auto* got = static_cast<CkItem*>(v);
  EXPECT_EQ(Bytes(got->data, got->data + got->len), Bytes(five, five + 5));
  EXPECT_EQ(CkKeyGetParam(&v, key, CKK_DES8), CK_E_KEY_FORMAT);
  EXPECT_EQ(CkKeyGetParam(&v, key, CKP_MD5), CK_E_WRONG_KIND);
  CkKeyFree(&key);
  EXPECT_EQ(key, nullptr);
}

TEST(Objects, OrderOfOperations) {
  CkAlgorithm* a = nullptr;
  ASSERT_EQ(CkAlgorithmNew(&a), 0);
  unsigned char out[32];
  unsigned int len = 0;
  EXPECT_EQ(CkDigestStart(a, nullptr, CkToolChooser, nullptr), CK_E_NO_PARAM);
  ASSERT_EQ(CkAlgorithmSetParam(a, CKP_SHA1, nullptr), 0);
  EXPECT_EQ(CkDigestFeed(a, out, 1, nullptr), CK_E_NOT_STARTED);
  EXPECT_EQ(CkDigestFinish(a, out, &len, 20, nullptr), CK_E_NOT_STARTED);
  CkAlgorithmFree(&a);

  CkAlgorithm* g = nullptr;
  ASSERT_EQ(CkAlgorithmNew(&g), 0);
  ASSERT_EQ(CkAlgorithmSetParam(g, CKP_RANDOM_MD5, nullptr), 0);
  EXPECT_EQ(CkRandomSeed(g, out, 4, nullptr), CK_E_RANDOM_NOT_STARTED);
  EXPECT_EQ(CkRandomDraw(g, out, 4, nullptr), CK_E_RANDOM_NOT_STARTED);
  EXPECT_EQ(CkRandomSeed(nullptr, out, 4, nullptr), CK_E_RANDOM_OBJECT);
  CkAlgorithmFree(&g);
}

TEST(Objects, InvalidAndNullObjects) {
  CkKey* nullKey = nullptr;
  EXPECT_EQ(CkKeyFree(&nullKey), 0);
  CkAlgorithm* nullAlgorithm = nullptr;
  EXPECT_EQ(CkAlgorithmFree(&nullAlgorithm), CK_E_ALGORITHM);
  EXPECT_EQ(nullAlgorithm, nullptr);

  // A damaged object (its self pointer overwritten) is refused.
  CkKey* key = nullptr;
  ASSERT_EQ(CkKeyNew(&key), 0);
  unsigned char bytes[64] = {};
  auto* fake = reinterpret_cast<CkKey*>(bytes);
  void* v = nullptr;
  EXPECT_EQ(CkKeyGetParam(&v, fake, CKK_BYTES), CK_E_KEY);
  CkAlgorithm* a = nullptr;
  ASSERT_EQ(CkAlgorithmNew(&a), 0);
  ASSERT_EQ(CkAlgorithmSetParam(a, CKP_DES_CBC, kIv), 0);
  EXPECT_EQ(CkEncryptStart(a, fake, CkToolChooser, nullptr), CK_E_KEY);
  unsigned int len = 0;
  unsigned char out[16];
  EXPECT_EQ(CkDecryptFinish(reinterpret_cast<CkAlgorithm*>(bytes), out, &len, 16, nullptr, nullptr),
            CK_E_ALGORITHM);
  EXPECT_EQ(CkEncryptFinish(a, out, &len, 16, reinterpret_cast<CkAlgorithm*>(bytes), nullptr), CK_E_RANDOM_OBJECT);
  CkAlgorithmFree(&a);
  CkKeyFree(&key);
}

TEST(Objects, ChooserWalk) {
  unsigned char k8[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  const CkMethod* const empty[] = {nullptr};
  CkAlgorithm* a = nullptr;
  CkKey* key = nullptr;
  ASSERT_EQ(CkAlgorithmNew(&a), 0);
  ASSERT_EQ(CkKeyNew(&key), 0);
  ASSERT_EQ(CkAlgorithmSetParam(a, CKP_DES_CBC_PAD, kIv), 0);
  EXPECT_EQ(CkEncryptStart(a, key, empty, nullptr), CK_E_NO_METHOD);
  // Candidate rows whose key cannot be read leave the last code.
  EXPECT_EQ(CkEncryptStart(a, key, CkToolChooser, nullptr), CK_E_KEY_EMPTY);
  CkItem five = {k8, 5};
  ASSERT_EQ(CkKeySetParam(key, CKK_BYTES, &five), 0);
  EXPECT_EQ(CkEncryptStart(a, key, CkToolChooser, nullptr), CK_E_KEY_FORMAT);
  CkKeyFree(&key);
  ASSERT_EQ(CkKeyNew(&key), 0);
  ASSERT_EQ(CkKeySetParam(key, CKK_DES8, k8), 0);
  EXPECT_EQ(CkEncryptStart(a, key, CkToolChooser, nullptr), 0);
  // DESX has a row, whose key kind cannot read an 8-byte key.
  CkAlgorithm* x = nullptr;
  ASSERT_EQ(CkAlgorithmNew(&x), 0);
  ASSERT_EQ(CkAlgorithmSetParam(x, CKP_DESX_CBC_PAD, kIv), 0);
  EXPECT_EQ(CkEncryptStart(x, key, CkToolChooser, nullptr), CK_E_KEY_FORMAT);
  CkAlgorithmFree(&x);
  CkKeyFree(&key);
  CkAlgorithmFree(&a);
}

TEST(Objects, ScratchListOwnsItsBlocks) {
  CkScratchList list = {nullptr, 0, 0};
  std::vector<void*> blocks;
  for (int i = 0; i < 25; ++i) blocks.push_back(CkScratchAlloc(&list, 16));
  EXPECT_EQ(list.count, 25u);
  EXPECT_EQ(list.capacity, 30u);  // grows by 10 rows
  // Re-sizing a registered block keeps its row and contents.
  static_cast<unsigned char*>(blocks[3])[0] = 0xAB;
  void* grown = CkScratchRealloc(&list, blocks[3], 4000);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(grown)[0], 0xAB);
  EXPECT_EQ(list.count, 25u);
  // A block not yet registered is registered by the re-allocation.
  void* outside = CkAlloc(8);
  ASSERT_NE(CkScratchRealloc(&list, outside, 64), nullptr);
  EXPECT_EQ(list.count, 26u);
  CkScratchReleaseAll(&list);  // frees every block once (checked by the sanitizers)
  EXPECT_EQ(list.count, 0u);
}

TEST(Objects, MemoryFunctions) {
  void* one = CkAlloc(0);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(*static_cast<unsigned char*>(one), 0);
  one = CkRealloc(one, 0);
  ASSERT_NE(one, nullptr);
  CkFree(one);
  CkFree(nullptr);
  void* fresh = CkRealloc(nullptr, 16);
  ASSERT_NE(fresh, nullptr);
  CkFree(fresh);
  EXPECT_EQ(CkMemcmp(nullptr, nullptr, 0), 0);
  CkMemcpy(nullptr, nullptr, 0);
  CkMemset(nullptr, 0, 0);
  CkMemmove(nullptr, nullptr, 0);
}

}  // namespace
