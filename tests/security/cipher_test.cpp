// Block ciphers in CBC mode with and without PKCS #5 padding: the standards'
// examples, the padding and parameter rules, DES key kinds, and random cases
// against the openssl command and the nettle library.
#include <gtest/gtest.h>

#include <nettle/arctwo.h>
#include <nettle/cbc.h>
#include <nettle/des.h>

#include "oracle.h"

namespace {

// Checks the Cipher helper, which takes a direction, an algorithm kind with its parameter block, a
// key kind with its key and a message, and returns a code and the output. The DES kinds take a
// bare IV pointer and raw key bytes, while RC2 and RC5 take a small parameter struct and a CkItem
// that carries the key's length. Results are held against fixed vectors, nettle and files written
// by the openssl command, usually in both directions. Two tests go below the helper: one drives
// algorithm and key objects through start, feed and finish, the other sets and reads DES key
// kinds.
const Bytes kZeroIv(8, 0);

// The result keeps a pointer into iv rather than a copy, so the vector must outlive every cipher
// call that uses the parameters. A temporary passed here would leave the pointer dangling.
CkRc2CbcParams Rc2(unsigned int bits, const Bytes& iv) { return {bits, iv.data()}; }
// The item borrows the bytes and must not outlive the vector. The cast is there because the item's
// pointer is not const, even for input that is just read.
CkItem Item(const Bytes& b) { return {const_cast<unsigned char*>(b.data()), unsigned(b.size())}; }

// The text is 24 bytes, exactly three blocks, so the unpadded kind accepts it and the ciphertext
// is 24 bytes as well. One character more would be an input length error.
TEST(Cipher, DesExampleOfTheStandard) {
  Bytes key = FromHex("0123456789abcdef"), iv = FromHex("1234567890abcdef");
  std::string text = "Now is the time for all ";
  Bytes plain(text.begin(), text.end());
  CkResult r = Cipher(true, CKP_DES_CBC, iv.data(), CKK_DES8, key.data(), plain);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(ToHex(r.out), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
  // Decryption starts from the same IV as encryption did, since the first plaintext block is
  // recovered by XOR with it.
  CkResult back = Cipher(false, CKP_DES_CBC, iv.data(), CKK_DES8, key.data(), r.out);
  EXPECT_EQ(back.out, plain);
}

// Every row is a single block under a zero IV. The XOR of CBC then changes nothing, so vectors for
// the bare block cipher can be run through the CBC kind.
TEST(Cipher, Rc2VectorsOfRfc2268) {
  struct Row {
    const char *key, *plain, *cipher;
    // The effective key length is independent of the number of key bytes. The same 16-byte key
    // appears with 64 and with 128 bits and gives different ciphertexts, and a one-byte key is run
    // with 64.
    unsigned int bits;
  } rows[] = {
      {"0000000000000000", "0000000000000000", "ebb773f993278eff", 63},
      {"ffffffffffffffff", "ffffffffffffffff", "278b27e42e2f0d49", 64},
      {"3000000000000000", "1000000000000001", "30649edf9be7d2c2", 64},
      {"88", "0000000000000000", "61a8a244adacccf0", 64},
      {"88bca90e90875a", "0000000000000000", "6ccf4308974c267f", 64},
      {"88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "1a807d272bbe5db1", 64},
      {"88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "2269552ab0f85ca6", 128},
      {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", "0000000000000000", "5b78d3a43dfff1f1",
       129},
  };
  for (const auto& row : rows) {
    Bytes key = FromHex(row.key);
    // RC2 keys vary in length, so CKK_BYTES is given a pointer to an item with a size, where
    // CKK_DES8 is given the eight bytes themselves.
    CkItem k = Item(key);
    CkRc2CbcParams p = Rc2(row.bits, kZeroIv);
    CkResult r = Cipher(true, CKP_RC2_CBC, &p, CKK_BYTES, &k, FromHex(row.plain));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(ToHex(r.out), row.cipher) << row.key;
    EXPECT_EQ(ToHex(Cipher(false, CKP_RC2_CBC, &p, CKK_BYTES, &k, r.out).out), row.plain);
  }
}

// Zero rounds leave only the addition of two subkeys, which shows in the first two rows: a
// plaintext of all ones adds minus one to each little-endian word, so 7a7bba4d 79111d1e becomes
// 797bba4d 78111d1e.
TEST(Cipher, Rc5CbcVectorsOfRfc2040) {
  struct Row {
    // The padded rows can be rebuilt from the unpadded ones above them. In the last row, 23 bytes
    // get one 01 byte. The second plaintext block equals the first ciphertext block, so their XOR
    // is zero and the block encrypts to 7cb3f1df34f94811. That value is then the IV of the row
    // whose plaintext 1122334455667701 gives 7fd1a023a5bba217.
    bool pad;
    unsigned int rounds;
    const char *key, *iv, *plain, *cipher;
  } rows[] = {
      {false, 0, "00", "0000000000000000", "0000000000000000", "7a7bba4d79111d1e"},
      {false, 0, "00", "0000000000000000", "ffffffffffffffff", "797bba4d78111d1e"},
      {false, 0, "00", "0000000000000001", "0000000000000000", "7a7bba4d79111d1f"},
      {false, 0, "00", "0000000000000000", "0000000000000001", "7a7bba4d79111d1f"},
      {false, 0, "00", "0102030405060708", "1020304050607080", "8b9ded91ce7794a6"},
      {false, 1, "11", "0000000000000000", "0000000000000000", "2f759fe7ad86a378"},
      {false, 2, "00", "0000000000000000", "0000000000000000", "dca2694bf40e0788"},
      {false, 2, "00000000", "0000000000000000", "0000000000000000", "dca2694bf40e0788"},
      {false, 8, "00", "0000000000000000", "0000000000000000", "dcfe098577eca5ff"},
      {false, 8, "00", "0102030405060708", "1020304050607080", "9646fb77638f9ca8"},
      {false, 12, "00", "0102030405060708", "1020304050607080", "b2b3209db6594da4"},
      {false, 16, "00", "0102030405060708", "1020304050607080", "545f7f32a5fc3836"},
      {false, 8, "01020304", "0000000000000000", "ffffffffffffffff", "8285e7c1b5bc7402"},
      {false, 12, "01020304", "0000000000000000", "ffffffffffffffff", "fc586f92f7080934"},
      {false, 16, "01020304", "0000000000000000", "ffffffffffffffff", "cf270ef9717ff7c4"},
      {false, 12, "0102030405060708", "0000000000000000", "ffffffffffffffff", "e493f1c1bb4d6e8c"},
      {false, 8, "0102030405060708", "0102030405060708", "1020304050607080", "5c4c041e0f217ac3"},
      {false, 12, "0102030405060708", "0102030405060708", "1020304050607080", "921f12485373b4f7"},
      {false, 16, "0102030405060708", "0102030405060708", "1020304050607080", "5ba0ca6bbe7f5fad"},
      {false, 8, "01020304050607081020304050607080", "0102030405060708", "1020304050607080", "c533771cd0110e63"},
      {false, 12, "01020304050607081020304050607080", "0102030405060708", "1020304050607080", "294ddb46b3278d60"},
      {false, 16, "01020304050607081020304050607080", "0102030405060708", "1020304050607080", "dad6bda9dfe8f7e8"},
      {false, 12, "0102030405", "0000000000000000", "ffffffffffffffff", "97e0787837ed317f"},
      {false, 8, "0102030405", "0000000000000000", "ffffffffffffffff", "7875dbf6738c6478"},
      {false, 8, "0102030405", "7875dbf6738c6478", "0808080808080808", "8f34c3c681c99695"},
      {true, 8, "0102030405", "0000000000000000", "ffffffffffffffff", "7875dbf6738c64788f34c3c681c99695"},
      {false, 8, "0102030405", "0000000000000000", "0000000000000000", "7cb3f1df34f94811"},
      {false, 8, "0102030405", "7cb3f1df34f94811", "1122334455667701", "7fd1a023a5bba217"},
      {true, 8, "0102030405", "0000000000000000", "ffffffffffffffff7875dbf6738c647811223344556677",
       "7875dbf6738c64787cb3f1df34f948117fd1a023a5bba217"},
  };
  for (const auto& row : rows) {
    Bytes key = FromHex(row.key), iv = FromHex(row.iv);
    CkItem k = Item(key);
    // Just the rounds and the IV come from the row. The first and third members stay at values the
    // library accepts; ParameterLimits shows what happens when they change.
    CkRc5CbcParams p = {0x10, row.rounds, 32, iv.data()};
    CkSelector kind = row.pad ? CKP_RC5_CBC_PAD : CKP_RC5_CBC;
    CkResult r = Cipher(true, kind, &p, CKK_BYTES, &k, FromHex(row.plain));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(ToHex(r.out), row.cipher) << row.key << " r=" << row.rounds;
    // The padded kind must also strip its padding here, because the comparison is with the row's
    // plaintext as written.
    EXPECT_EQ(ToHex(Cipher(false, kind, &p, CKK_BYTES, &k, r.out).out), row.plain);
  }
}

TEST(Cipher, PaddingBlocks) {
  Bytes key = FromHex("0123456789abcdef");
  // 0 bytes give one block of eight 08; 7 bytes a block ending in 01.
  for (size_t n : {0u, 7u, 8u}) {
    // The three lengths cover an empty message, one byte short of a block, and a full block, where
    // a whole extra block has to be added.
    Bytes plain(n, 0x41);
    CkResult c = Cipher(true, CKP_DES_CBC_PAD, kZeroIv.data(), CKK_DES8, key.data(), plain);
    ASSERT_EQ(c.code, 0);
    // Decrypting with the unpadded kind leaves the padding bytes in the output, where they can be
    // compared one by one.
    CkResult raw = Cipher(false, CKP_DES_CBC, kZeroIv.data(), CKK_DES8, key.data(), c.out);
    Bytes expected = plain;
    // The pad length 8 - n % 8 runs from 1 to 8 and is never 0. For n = 7 it is one byte of 01;
    // for n = 8 it is eight bytes of 08, giving 16 bytes in total.
    expected.insert(expected.end(), 8 - n % 8, uint8_t(8 - n % 8));
    EXPECT_EQ(raw.out, expected);
  }
  // Padded decryption of chosen final blocks.
  struct Row {
    // The last byte says how many bytes to remove, and that many must hold the same value. 02 02
    // leaves 14 bytes. 02 03 fails because three bytes of 03 are needed, 00 and 09 lie outside 1
    // to 8, and eight bytes of 08 remove a whole block.
    const char* plain;
    int code;
    size_t length;
  } rows[] = {
      {"41414141414141414141414141410202", 0, 14},
      {"41414141414141414141414141410203", CK_E_DATA, 0},
      {"41414141414141414141414141414100", CK_E_DATA, 0},
      {"41414141414141414141414141414109", CK_E_DATA, 0},
      {"41414141414141410808080808080808", 0, 8},
  };
  for (const auto& row : rows) {
    // Encrypting without padding puts the chosen bytes into the final block unchanged, so the
    // padded decryption below sees exactly that ending.
    CkResult c = Cipher(true, CKP_DES_CBC, kZeroIv.data(), CKK_DES8, key.data(), FromHex(row.plain));
    CkResult d = Cipher(false, CKP_DES_CBC_PAD, kZeroIv.data(), CKK_DES8, key.data(), c.out);
    EXPECT_EQ(d.code, row.code) << row.plain;
    // The length is checked for refused rows too: a padding error must hand back no plaintext at
    // all.
    EXPECT_EQ(d.out.size(), row.length);
  }
  EXPECT_EQ(Cipher(false, CKP_DES_CBC_PAD, kZeroIv.data(), CKK_DES8, key.data(), Bytes(12)).code, CK_E_INPUT_LEN);
  // An empty ciphertext is refused although 0 is a multiple of 8, because even an empty message is
  // padded to one full block.
  EXPECT_EQ(Cipher(false, CKP_DES_CBC_PAD, kZeroIv.data(), CKK_DES8, key.data(), Bytes()).code, CK_E_INPUT_LEN);
  // Without padding, encryption has the same whole-block rule, so 12 bytes are refused here as
  // well.
  EXPECT_EQ(Cipher(true, CKP_DES_CBC, kZeroIv.data(), CKK_DES8, key.data(), Bytes(12)).code, CK_E_INPUT_LEN);
}

// Feeding byte by byte, through a too-small buffer first, gives the same
// output as one feed, and a finished object runs a second message.
TEST(Cipher, PiecewiseFeedingAndReuse) {
  std::mt19937 rng(5);
  Bytes key = RandomBytes(rng, 24), iv = RandomBytes(rng, 8);
  for (bool encrypt : {true, false}) {
    Bytes input = RandomBytes(rng, 67);
    // Random bytes would almost surely end in bad padding, so the decryption pass gets a real
    // ciphertext: 67 bytes plus 5 of padding make 72.
    if (!encrypt) input = Cipher(true, CKP_DES_EDE3_CBC_PAD, iv.data(), CKK_DES24, key.data(), input).out;
    // The output of the one-shot helper is the reference for both rounds below.
    Bytes whole = Cipher(encrypt, CKP_DES_EDE3_CBC_PAD, iv.data(), CKK_DES24, key.data(), input).out;
    CkAlgorithm* a = nullptr;
    CkKey* k = nullptr;
    ASSERT_EQ(CkAlgorithmNew(&a), 0);
    ASSERT_EQ(CkKeyNew(&k), 0);
    ASSERT_EQ(CkAlgorithmSetParam(a, CKP_DES_EDE3_CBC_PAD, iv.data()), 0);
    ASSERT_EQ(CkKeySetParam(k, CKK_DES24, key.data()), 0);
    ASSERT_EQ(encrypt ? CkEncryptStart(a, k, CkToolChooser, nullptr) : CkDecryptStart(a, k, CkToolChooser, nullptr), 0);
    auto feed = encrypt ? CkEncryptFeed : CkDecryptFeed;
    auto finish = encrypt ? CkEncryptFinish : CkDecryptFinish;
    // The second round starts without another start call. It can match only if finishing put the
    // chaining value back to the original IV and left no buffered bytes behind.
    for (int round = 0; round < 2; ++round) {
      Bytes got;
      unsigned char out[16];
      unsigned int n = 0;
      for (unsigned char byte : input) {
        // The first try offers no output room. It succeeds while the byte can merely be buffered
        // and reports CK_E_OUTPUT_LEN once a block is due.
        int rc = feed(a, out, &n, 0, &byte, 1, nullptr, nullptr);
        // The same byte is offered again, so the refused call must not have consumed it; otherwise
        // the byte would enter the message twice.
        if (rc == CK_E_OUTPUT_LEN) rc = feed(a, out, &n, sizeof out, &byte, 1, nullptr, nullptr);
        else n = 0;
        ASSERT_EQ(rc, 0);
        got.insert(got.end(), out, out + n);
      }
      // The final block can come out only here. When encrypting, it holds the last 3 of the 67
      // bytes and 5 bytes of padding; when decrypting, the padding cannot be judged before the end
      // is known.
      ASSERT_EQ(finish(a, out, &n, sizeof out, nullptr, nullptr), 0);
      got.insert(got.end(), out, out + n);
      EXPECT_EQ(got, whole) << (encrypt ? "encrypt" : "decrypt") << " round " << round;
    }
    CkKeyFree(&k);
    CkAlgorithmFree(&a);
  }
}

TEST(Cipher, ParameterLimits) {
  Bytes iv(8, 1), k16(16, 7), k0, k129(129, 3);
  // key0 has a valid pointer and a length of zero, so its refusal is about the length and not
  // about a null pointer.
  CkItem key16 = Item(k16), key0 = {k16.data(), 0}, key129 = Item(k129);
  CkRc2CbcParams bits0 = Rc2(0, iv), bits1024 = Rc2(1024, iv), bits1025 = Rc2(1025, iv);
  EXPECT_EQ(Cipher(true, CKP_RC2_CBC_PAD, &bits1024, CKK_BYTES, &key0, Bytes(8)).code, CK_E_PARAM_RANGE);
  EXPECT_EQ(Cipher(true, CKP_RC2_CBC_PAD, &bits1024, CKK_BYTES, &key129, Bytes(8)).code, CK_E_PARAM_RANGE);
  // Zero effective bits and 1025 are both refused, but with different codes: CK_E_PARAM_RANGE here
  // and CK_E_PARAM_RANGE_SET below. The two ends of the range are not interchangeable for a caller
  // that looks at the code.
  EXPECT_EQ(Cipher(true, CKP_RC2_CBC_PAD, &bits0, CKK_BYTES, &key16, Bytes(8)).code, CK_E_PARAM_RANGE);
  // The effective length may be far above the real one: 16 key bytes are 128 bits, yet 1024 is
  // accepted.
  EXPECT_EQ(Cipher(true, CKP_RC2_CBC_PAD, &bits1024, CKK_BYTES, &key16, Bytes(8)).code, 0);
  EXPECT_EQ(Cipher(true, CKP_RC2_CBC_PAD, &bits1025, CKK_BYTES, &key16, Bytes(8)).code, CK_E_PARAM_RANGE_SET);

  struct Rc5Row {
    // Each refused row differs from the accepted last row in one member, so the refusal can be
    // traced to it. 255 rounds are the most accepted and 256 is one too many.
    CkRc5CbcParams p;
    int code;
  } rc5[] = {{{0x10, 12, 64, iv.data()}, CK_E_KIND_VALUE},
             {{17, 12, 32, iv.data()}, CK_E_KIND_VALUE},
             {{0x10, 256, 32, iv.data()}, CK_E_KIND_VALUE},
             {{0x10, 255, 32, iv.data()}, 0}};
  for (const auto& row : rc5)
    EXPECT_EQ(Cipher(true, CKP_RC5_CBC_PAD, &row.p, CKK_BYTES, &key16, Bytes(3)).code, row.code);
  Bytes k256(256, 1);
  CkItem key256 = Item(k256);
  // These parameters were accepted just above with a 16-byte key, so the error comes from the key
  // of 256 bytes, one more than RC5 allows.
  EXPECT_EQ(Cipher(true, CKP_RC5_CBC_PAD, &rc5[3].p, CKK_BYTES, &key256, Bytes(3)).code, CK_E_PARAM_RANGE);
}

TEST(Cipher, DesKeyKinds) {
  Bytes weak = FromHex("0101010101010101");
  // This differs from the weak key just in the parity bit of its first byte. The checked kind has
  // to see through that, as parity bits take no part in DES.
  Bytes weakNoParity = FromHex("0001010101010101");
  Bytes evenByte = FromHex("0023456789abcdef");  // first byte has even parity
  CkKey* key = nullptr;
  void* v = nullptr;
  // Every case starts from a new key object, so nothing set by the case before can affect it. The
  // first call frees a null pointer. An ASSERT inside the lambda leaves the lambda and not the
  // test.
  auto fresh = [&]() {
    CkKeyFree(&key);
    ASSERT_EQ(CkKeyNew(&key), 0);
  };
  fresh();
  EXPECT_EQ(CkKeySetParam(key, CKK_DES_CHECKED, weak.data()), CK_E_WEAK_KEY);
  fresh();
  EXPECT_EQ(CkKeySetParam(key, CKK_DES_CHECKED, weakNoParity.data()), CK_E_WEAK_KEY);
  fresh();
  ASSERT_EQ(CkKeySetParam(key, CKK_DES8, evenByte.data()), 0);
  // CKK_DES8 stored the key without looking at it; the parity fault comes up when the key is read
  // back as the parity kind.
  EXPECT_EQ(CkKeyGetParam(&v, key, CKK_DES_PARITY), CK_E_KEY_FORMAT);
  fresh();
  ASSERT_EQ(CkKeySetParam(key, CKK_DES8, weak.data()), 0);
  // Weakness is likewise found on reading, after the unchecked kind let the key in.
  EXPECT_EQ(CkKeyGetParam(&v, key, CKK_DES_CHECKED), CK_E_WEAK_KEY);
  fresh();
  // Setting through the parity kind corrects the key instead of refusing it: the first byte 00 has
  // no bits set, so its low bit is turned on and it reads back as 01.
  ASSERT_EQ(CkKeySetParam(key, CKK_DES_PARITY, evenByte.data()), 0);
  ASSERT_EQ(CkKeyGetParam(&v, key, CKK_DES_CHECKED), 0);
  EXPECT_EQ(ToHex(Bytes(static_cast<unsigned char*>(v), static_cast<unsigned char*>(v) + 8)), "0123456789abcdef");
  fresh();
  // Only the middle of the three keys is weak, which is enough for the whole key to be refused.
  Bytes triple = FromHex("0123456789abcdef" "0101010101010101" "fedcba9876543210");
  EXPECT_EQ(CkKeySetParam(key, CKK_DES24_CHECKED, triple.data()), CK_E_WEAK_KEY);
  // fresh() below frees through this same variable again, so the free has to leave it null.
  CkKeyFree(&key);

  // Every key the checked kinds refuse is one nettle calls weak.
  const char* list[] = {"0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
                        "01fe01fe01fe01fe", "fe01fe01fe01fe01", "1fe01fe00ef10ef1", "e01fe01ff10ef10e",
                        "01e001e001f101f1", "e001e001f101f101", "1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e",
                        "011f011f010e010e", "1f011f010e010e01", "e0fee0fef1fef1fe", "fee0fee0fef1fef1"};
  for (const char* hex : list) {
    Bytes k = FromHex(hex);
    des_ctx ctx;
    // des_set_key returns 0 for a weak key and 1 otherwise, the reverse of the library under test,
    // where 0 is success. The list holds the 4 weak and 12 semi-weak DES keys.
    EXPECT_EQ(des_set_key(&ctx, k.data()), 0) << hex;
    fresh();
    EXPECT_EQ(CkKeySetParam(key, CKK_DES_CHECKED, k.data()), CK_E_WEAK_KEY) << hex;
  }
  CkKeyFree(&key);
}

TEST(Cipher, TripleDesWithOneKeyIsDes) {
  std::mt19937 rng(3);
  // 40 bytes are five whole blocks, as the unpadded kinds require.
  Bytes k = RandomBytes(rng, 8), iv = RandomBytes(rng, 8), plain = RandomBytes(rng, 40);
  Bytes k3 = k;
  k3.insert(k3.end(), k.begin(), k.end());
  k3.insert(k3.end(), k.begin(), k.end());
  // EDE encrypts, decrypts and encrypts again. With three equal keys the first two steps cancel,
  // and one DES encryption remains.
  EXPECT_EQ(Cipher(true, CKP_DES_EDE3_CBC, iv.data(), CKK_DES24, k3.data(), plain).out,
            Cipher(true, CKP_DES_CBC, iv.data(), CKK_DES8, k.data(), plain).out);
}

// ---- Against nettle: many keys, every RC2 effective key length ----------------------
void NettleCbc(const void* ctx, nettle_cipher_func* f, const Bytes& iv, const Bytes& in, Bytes* out) {
  // cbc_encrypt writes the last ciphertext block back into its IV. Working on a copy keeps the
  // caller's iv intact for the library call that follows.
  Bytes chain = iv;
  // nettle writes straight into the buffer, so it must have its full size first.
  out->resize(in.size());
  cbc_encrypt(ctx, f, 8, chain.data(), in.size(), out->data(), in.data());
}

TEST(Cipher, RandomCasesAgreeWithNettle) {
  std::mt19937 rng(21);
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 0 to 39 blocks, so empty messages are included.
    Bytes iv = RandomBytes(rng, 8), plain = RandomBytes(rng, 8 * (rng() % 40));
    Bytes k8 = RandomBytes(rng, 8), k24 = RandomBytes(rng, 24), expected;
    des_ctx d;
    des_set_key(&d, k8.data());
    // nettle's ciphers take a typed context while nettle_cipher_func takes a void pointer, hence
    // the cast.
    NettleCbc(&d, reinterpret_cast<nettle_cipher_func*>(des_encrypt), iv, plain, &expected);
    EXPECT_EQ(Cipher(true, CKP_DES_CBC, iv.data(), CKK_DES8, k8.data(), plain).out, expected) << "des " << i;
    des3_ctx d3;
    des3_set_key(&d3, k24.data());
    NettleCbc(&d3, reinterpret_cast<nettle_cipher_func*>(des3_encrypt), iv, plain, &expected);
    EXPECT_EQ(Cipher(true, CKP_DES_EDE3_CBC, iv.data(), CKK_DES24, k24.data(), plain).out, expected) << "des3 " << i;
  }
  for (unsigned int bits = 1; bits <= 1024; ++bits) {
    // nettle reduces keys of 1017 to 1023 effective bits differently from
    // the standard's key expansion; those lengths are checked below.
    if (bits > 1016 && bits < 1024) continue;
    Bytes iv = RandomBytes(rng, 8), plain = RandomBytes(rng, 8 * (1 + rng() % 6));
    // The key length is drawn from 1 to 128 bytes without regard to bits, so both shorter and
    // longer keys than the effective length occur.
    Bytes key = RandomBytes(rng, 1 + rng() % 128), expected;
    arctwo_ctx c;
    arctwo_set_key_ekb(&c, key.size(), key.data(), bits);
    NettleCbc(&c, reinterpret_cast<nettle_cipher_func*>(arctwo_encrypt), iv, plain, &expected);
    CkItem k = Item(key);
    CkRc2CbcParams p = Rc2(bits, iv);
    CkResult r = Cipher(true, CKP_RC2_CBC, &p, CKK_BYTES, &k, plain);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out, expected) << "rc2 bits " << bits;
    // Decrypting nettle's ciphertext keeps this check independent of the library's own encryption.
    EXPECT_EQ(Cipher(false, CKP_RC2_CBC, &p, CKK_BYTES, &k, expected).out, plain);
  }
}

// Effective bit counts whose reduction touches the first key byte: values
// computed with OpenSSL's RC2 for key bytes 7i + 0xAB and a zero block.
TEST(Cipher, Rc2LongEffectiveKeys) {
  Bytes key(16), zero(8, 0);
  // The sum wraps to a byte: i = 12 gives 0xFF, and i = 15 gives 0x114, stored as 0x14.
  for (int i = 0; i < 16; ++i) key[i] = uint8_t(i * 7 + 0xAB);
  struct Row {
    // 1016 bits are 127 whole bytes, 1017 and 1020 end inside the 128th byte, and 1024 fills it,
    // so the rows cover both sides of that boundary.
    unsigned int bits;
    const char* cipher;
  } rows[] = {{1016, "d5a117340f0be1de"},
              {1017, "4c2cd2ca7ba766ac"},
              {1020, "6efbdf864acb04b9"},
              {1024, "c9eafa56ff418c9b"}};
  for (const auto& row : rows) {
    CkItem k = Item(key);
    // Zero serves as both IV and plaintext, so the output is the plain encryption of a zero block.
    CkRc2CbcParams p = Rc2(row.bits, zero);
    EXPECT_EQ(ToHex(Cipher(true, CKP_RC2_CBC, &p, CKK_BYTES, &k, zero).out), row.cipher) << row.bits;
  }
}

// ---- Against the openssl command (padded kinds against its default padding) ---------
TEST(Cipher, RandomCasesAgreeWithOpenssl) {
  struct Variant {
    const char* name;
    size_t keyLength;
    unsigned int bits;  // RC2 effective bits, 0 for the DES family
    // OpenSSL 3 keeps single DES, DESX and RC2 in its legacy provider. Once a provider is named,
    // the default one is no longer loaded by itself, so the command names both.
    bool legacy;
    CkSelector kind, keyKind;  // the DES family's padded kind and key kind
  } variants[] = {{"des-cbc", 8, 0, true, CKP_DES_CBC_PAD, CKK_DES8},
                  {"des-ede3-cbc", 24, 0, false, CKP_DES_EDE3_CBC_PAD, CKK_DES24},
                  {"desx-cbc", 24, 0, true, CKP_DESX_CBC_PAD, CKK_DESX},
                  {"rc2-cbc", 16, 128, true, nullptr, nullptr},
                  {"rc2-40-cbc", 5, 40, true, nullptr, nullptr},
                  {"rc2-64-cbc", 8, 64, true, nullptr, nullptr}};
  TempDir dir;
  std::mt19937 rng(99);
  struct Case {
    // Points into the variants array, which outlives the cases.
    const Variant* v;
    Bytes key, iv, plain;
    std::string out;
  };
  std::vector<Case> cases;
  std::vector<std::string> commands;
  for (const auto& v : variants)
    for (int i = 0; i < 40; ++i) {
      Case c{&v, RandomBytes(rng, v.keyLength), RandomBytes(rng, 8), RandomBytes(rng, rng() % 300), ""};
      // The number is taken before the case is appended, so a case's input and output files share
      // it and no two cases collide.
      std::string in = dir.Path("p" + std::to_string(cases.size()));
      c.out = dir.Path("c" + std::to_string(cases.size()));
      WriteFile(in, c.plain);
      commands.push_back(std::string("openssl enc -") + v.name + " -e -K " + Hex(c.key) + " -iv " + Hex(c.iv) +
                         (v.legacy ? " -provider legacy -provider default" : "") + " -in " + in + " -out " + c.out);
      cases.push_back(c);
    }
  // Every input file is written before the 240 commands start, so they can run in any order.
  RunParallel(commands, dir.dir());
  for (const auto& c : cases) {
    // A padded ciphertext has at least 8 bytes, so an empty result from a command that failed
    // cannot pass the comparison.
    Bytes expected = ReadFile(c.out);
    CkResult ours;
    CkItem k = Item(c.key);
    CkRc2CbcParams p = Rc2(c.v->bits, c.iv);
    // A bit count of 0 marks the DES family, for which p is left unused and the IV is passed
    // directly.
    if (c.v->bits) {
      ours = Cipher(true, CKP_RC2_CBC_PAD, &p, CKK_BYTES, &k, c.plain);
      EXPECT_EQ(Cipher(false, CKP_RC2_CBC_PAD, &p, CKK_BYTES, &k, expected).out, c.plain);
    } else {
      ours = Cipher(true, c.v->kind, c.iv.data(), c.v->keyKind, c.key.data(), c.plain);
      EXPECT_EQ(Cipher(false, c.v->kind, c.iv.data(), c.v->keyKind, c.key.data(), expected).out, c.plain);
    }
    ASSERT_EQ(ours.code, 0);
    EXPECT_EQ(ToHex(ours.out), ToHex(expected)) << c.v->name << " key " << Hex(c.key);
  }
}

}  // namespace
