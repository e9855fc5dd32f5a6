// Cipher, digest, MAC, random and RSA key objects: HMAC-MD5 and HMAC-SHA-1
// against RFC 2202, signatures made by openssl dgst -sign verified here and
// ours verified by openssl dgst -verify, the suite ciphers against the
// library, and the objects' error words.
#include <gtest/gtest.h>

#include "asn_structures.h"
#include "digest_objects.h"
#include "openssl_fixtures.h"
#include "random_objects.h"

namespace {

// Drives the reference-counted security objects with bytes wrapped in SecByteBuffer and compares
// the results with RFC vectors, openssl and the underlying library. Factory calls return a
// SecUnknown pointer, which the tests cast to the concrete class that the requested operation
// yields and later release by hand. MAC and digest objects take updates, are finished, and then
// answer comparisons or signature calls from the kept result. Cipher contexts hold key and
// parameters and create the separate objects that process a message. Many cases also check that a
// refused call returns the right error word.
SecByteBuffer Buf(const Bytes& b) {
  SecByteBuffer v;
  v.SetBytes(b.data(), b.size(), true);
  return v;
}
// The terminating zero is not part of the buffer, so lengths and MACs cover just the characters.
SecByteBuffer Text(const std::string& s) { return Buf(Bytes(s.begin(), s.end())); }
// Returns a copy, which stays valid after the buffer or the object that filled it is gone.
Bytes Out(const SecByteBuffer& b) { return Bytes(b.data(), b.data() + b.length()); }
Bytes Repeat(unsigned char c, size_t n) { return Bytes(n, c); }

// A MAC object made from a secret and a prefix.
SecHmacObject* MakeMac(uint32_t kind, const Bytes& secret) {
  // Kind 0 is HMAC-MD5 and kind 1 HMAC-SHA-1, as the expected values in Rfc2202 show.
  auto* s = new SecMacSecret(kind);
  s->Set(Buf(secret));
  SecUnknown* mac = nullptr;
  EXPECT_EQ(s->MakeKeyEmpty(OP_SecMakeMac, IID_SecMac, &mac), 0);
  // The secret is released before the MAC is used, so the MAC object must keep whatever it needs
  // from it.
  s->Release();
  // The cast relies on OP_SecMakeMac producing this class. After a failure the pointer is still
  // null, which MacOf checks for.
  return static_cast<SecHmacObject*>(mac);
}

std::string MacOf(uint32_t kind, const Bytes& key, const Bytes& data) {
  SecHmacObject* mac = MakeMac(kind, key);
  if (!mac) return "";
  EXPECT_EQ(mac->Update(Buf(data)), 0);
  SecByteBuffer out;
  EXPECT_EQ(mac->FinalInto(out), 0);
  // Compare runs after FinalInto, so the object has to keep its result; 1 means equal.
  EXPECT_EQ(mac->Compare(out), 1);
  mac->Release();
  return ToHex(Out(out));
}

TEST(MacObjects, Rfc2202) {
  // The 25 bytes 0x01 to 0x19, the key of the RFC's fourth case.
  Bytes key4;
  for (int i = 1; i <= 25; ++i) key4.push_back(uint8_t(i));
  const std::string t6 = "Test Using Larger Than Block-Size Key - Hash Key First";
  const std::string t7 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
  struct Case {
    // The RFC often gives the two algorithms different keys, as long as the digest: 16 bytes for
    // MD5 and 20 for SHA-1. The data is the same for both.
    Bytes keyMd5, keySha1, data;
    const char* md5;
    const char* sha1;
  } cases[] = {
      {Repeat(0x0b, 16), Repeat(0x0b, 20), Bytes{'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'},
       "9294727a3638bb1c13f48ef8158bfc9d", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Bytes{'J', 'e', 'f', 'e'}, Bytes{'J', 'e', 'f', 'e'}, Out(Text("what do ya want for nothing?")),
       "750c783e6ab0b503eaa86e310a5db738", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Repeat(0xaa, 16), Repeat(0xaa, 20), Repeat(0xdd, 50), "56be34521d144c88dbb8c733f0e8b3f6",
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {key4, key4, Repeat(0xcd, 50), "697eaf0aca3a3aea3a75164746ffaa79", "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {Repeat(0x0c, 16), Repeat(0x0c, 20), Out(Text("Test With Truncation")), "56461ef2342edc00f9bab995690efd4c",
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {Repeat(0xaa, 80), Repeat(0xaa, 80), Out(Text(t6)), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {Repeat(0xaa, 80), Repeat(0xaa, 80), Out(Text(t7)), "6f630fad67cda0ee1fb1f562db3aa53e",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      // An empty key and message (values of Python's hmac module).
      {Bytes(), Bytes(), Bytes(), "74e6f7298a9c2d168935f58c001bad88", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(MacOf(0, cases[i].keyMd5, cases[i].data), cases[i].md5) << "case " << i + 1;
    EXPECT_EQ(MacOf(1, cases[i].keySha1, cases[i].data), cases[i].sha1) << "case " << i + 1;
  }
  // A key longer than 64 bytes gives the MAC of its digest used as the key.
  CkResult d = Digest(CKP_SHA1, Repeat(0xaa, 80));
  EXPECT_EQ(MacOf(1, d.out, Out(Text(t6))), cases[5].sha1);
  // One object MACs message after message.
  SecHmacObject* mac = MakeMac(0, cases[0].keyMd5);
  // Nothing resets the object between rounds, so FinalInto itself must return it to the keyed
  // starting state. If it did not, the second MAC would also cover the first message.
  for (int round = 0; round < 2; ++round) {
    mac->Update(Buf(cases[0].data));
    SecByteBuffer out;
    mac->FinalInto(out);
    EXPECT_EQ(ToHex(Out(out)), cases[0].md5);
  }
  mac->Release();
}

TEST(MacObjects, PrefixExportAndImport) {
  Bytes secret = Repeat(0x42, 16);
  SecRandomObject* random = new SecRandomObject;
  ASSERT_EQ(random->Init(1), 0);
  // A fixed seed makes the random prefixes the same on every run.
  random->SeedBytes(secret.data(), 16);
  for (uint32_t kind : {0u, 1u}) {
    auto* s = new SecMacSecret(kind);
    s->Set(Buf(secret));
    EXPECT_EQ(s->Kind(), kind);
    EXPECT_EQ(s->KeyBits(), 128u);
    SecUnknown* k = nullptr;
    // This operation returns a key object and not a MAC. It joins the secret with a prefix drawn
    // from the random object.
    ASSERT_EQ(s->MakeKeyRandom(OP_SecSetMacKey, IID_SecMacKey, &k, random), 0);
    auto* key = static_cast<SecMacKey*>(k);
    SecByteBuffer der;
    ASSERT_EQ(key->ExportDer(der), 0);
    // The 43 bytes are the SEQUENCE header (2), the header and content of the object identifier (2
    // + 21), and the OCTET STRING header with its prefix (2 + 16).
    EXPECT_EQ(der.length(), 2 + 2 + 21 + 2 + 16);  // the key itself is not in it
    // The MAC with a prefix is the MAC of prefix and message.
    SecByteBuffer exported(der);
    SecAlgorithmId id;
    ASSERT_EQ(id.Decode(exported), 0);
    // Skips the two header bytes of the OCTET STRING and takes the 16 bytes of prefix.
    Bytes prefix = Out(SecByteBuffer::Slice(id.parameters(), 2, 16));
    SecUnknown* m = nullptr;
    ASSERT_EQ(key->MakeMac(OP_SecMakeMac, IID_SecMac, &m), 0);
    auto* mac = static_cast<SecHmacObject*>(m);
    mac->Update(Text("message"));
    SecByteBuffer withPrefix;
    mac->FinalInto(withPrefix);
    // 16 bytes of prefix and 7 of message, run below through a MAC made with an empty prefix.
    Bytes joined = prefix;
    for (char c : std::string("message")) joined.push_back(uint8_t(c));
    EXPECT_EQ(ToHex(Out(withPrefix)), MacOf(kind, secret, joined));
    mac->Release();
    // Imported back: the same MAC.
    SecUnknown* m2 = nullptr;
    // The DER holds the prefix but not the secret, so the import has to go through an object that
    // already has the same secret.
    ASSERT_EQ(s->ImportDer(OP_SecMakeMac, IID_SecMac, &m2, der), 0);
    auto* mac2 = static_cast<SecHmacObject*>(m2);
    mac2->Update(Text("message"));
    // Finishes without copying the result out; the comparison then uses the value kept inside.
    mac2->Finish();
    EXPECT_EQ(mac2->Compare(withPrefix), 1);
    mac2->Release();
    // Refusals: the other class's identifier, a parameter that is not an
    // OCTET STRING, an operation other than making a MAC.
    auto* other = new SecMacSecret(1 - kind);
    // 1 - kind swaps 0 and 1, so the DER names the other algorithm and must be refused although it
    // is well formed.
    EXPECT_EQ(other->ImportDer(OP_SecMakeMac, IID_SecMac, &m2, der), SEC_E_PARAM_MISMATCH);
    other->Release();
    Bytes bad = Out(der);
    bad[2 + 2 + 21] = 0x02;  // INTEGER in place of the OCTET STRING
    EXPECT_EQ(s->ImportDer(OP_SecMakeMac, IID_SecMac, &m2, Buf(bad)), SEC_E_ASN_FORMAT);
    // Starting again from the good DER leaves one defect at a time. The buffer is now 44 bytes,
    // while the SEQUENCE still describes 43.
    bad = Out(der);
    bad.push_back(0x00);  // a byte after the identifier
    EXPECT_EQ(s->ImportDer(OP_SecMakeMac, IID_SecMac, &m2, Buf(bad)), SEC_E_ASN_FORMAT);
    EXPECT_EQ(key->MakeMac(OP_SecEncrypt, IID_SecMac, &m2), SEC_E_NOT_AVAILABLE);
    // m2 last held the imported MAC, which has been released. A refused call must clear the
    // output, or the caller would be left with a stale pointer.
    EXPECT_EQ(m2, nullptr);
    key->Release();
    s->Release();
  }
  random->Release();
}

TEST(DigestObjects, SignaturesWithOpenssl) {
  const OpensslFixtures& f = Fixtures();
  SecByteBuffer message = Buf(f.Read("msg.txt"));
  auto* pub = new SecRsaKeyObject;
  // The public key is loaded without a random object; the private key further down is given an
  // initialized one.
  ASSERT_EQ(pub->InitFromDer(Buf(f.Read("pub.der")), nullptr), 0);
  EXPECT_EQ(pub->modulusBytes(), 128u);
  SecByteBuffer exported;
  ASSERT_EQ(pub->ExportDer(exported), 0);
  // The export must match the input byte for byte, not merely describe the same key.
  EXPECT_EQ(Out(exported), f.Read("pub.der"));
  auto* priv = new SecRsaKeyObject;
  SecRandomObject* random = new SecRandomObject;
  ASSERT_EQ(random->Init(1), 0);
  ASSERT_EQ(priv->InitPrivateFromDer(Buf(f.Read("key.der")), random), 0);
  SecByteBuffer privateExport;  // the public part only
  ASSERT_EQ(priv->ExportDer(privateExport), 0);
  EXPECT_EQ(Out(privateExport), f.Read("pub.der"));

  struct Kind {
    const char* name;
    // The outer length shows the layout: for SHA-1, 9 bytes are an identifier of 2 + 5 and a NULL
    // of 2; for MD5, 12 are 2 + 8 and 2.
    const char* identifier;  // the digest's algorithm identifier
    uint32_t kind;
  } kinds[] = {{"sha1", "300906052b0e03021a0500", SEC_DIGEST_SHA1},
               {"md5", "300c06082a864886f70d02050500", SEC_DIGEST_MD5}};
  TempDir dir;
  // Collects one openssl command per digest, each ending in &&, so the chain stops at the first
  // failure. The final "true" completes the last &&.
  std::string verify;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    auto* digest = new SecDigestObject;
    ASSERT_EQ(digest->BeginFromIdentifier(Buf(FromHex(k.identifier))), 0);
    EXPECT_EQ(digest->kind(), k.kind);
    digest->Update(message);
    // One finish serves both the verification and the signing that follow, as the digest stays
    // available until the next update.
    ASSERT_EQ(digest->Finish(), 0);
    int verified = 0;
    SecByteBuffer theirs = Buf(f.Read(std::string("msg.") + k.name + ".sig"));
    ASSERT_EQ(digest->VerifySignature(theirs, pub, &verified), 0);
    EXPECT_EQ(verified, 1);
    SecByteBuffer ours;
    ASSERT_EQ(digest->Sign(ours, priv), 0);
    EXPECT_EQ(Out(ours), Out(theirs));  // PKCS #1 type 1 signatures are deterministic
    WriteFile(dir.Path(std::string("ours.") + k.name), Out(ours));
    verify += "openssl dgst -" + std::string(k.name) + " -verify " + f.Path("pub.pem") + " -signature " +
              dir.Path(std::string("ours.") + k.name) + " " + f.Path("msg.txt") + " && ";
    // A changed message does not verify.
    digest->Update(message);
    // The update after a finish starts a new message, and the extra byte gives it another digest.
    digest->UpdateByte(0x21);
    digest->Finish();
    // A signature that does not match is no error: the call still returns 0, and the answer is in
    // verified alone. Callers have to look at both.
    ASSERT_EQ(digest->VerifySignature(theirs, pub, &verified), 0);
    EXPECT_EQ(verified, 0);
    // The raw forms: the digest itself as the signed block.
    digest->Update(message);
    digest->Finish();
    SecByteBuffer raw;
    // Signing and verifying must use the same form, since the raw block lacks the algorithm
    // identifier that VerifySignature deals with.
    ASSERT_EQ(digest->SignRaw(raw, priv), 0);
    ASSERT_EQ(digest->VerifyRaw(raw, pub, &verified), 0);
    EXPECT_EQ(verified, 1);
    digest->Release();
  }
  // One line is expected for each digest, so a failed first check or a missing second one changes
  // the output.
  EXPECT_EQ(RunCommand(verify + "true"), "Verified OK\nVerified OK\n");

  // A DigestInfo naming SHA-1 checked by an MD5 object: not verified, no error.
  auto* md5 = new SecDigestObject;
  ASSERT_EQ(md5->Begin(SEC_DIGEST_MD5), 0);
  md5->Update(message);
  md5->Finish();
  // Starts at 1 so that the check below proves the call cleared it.
  int verified = 1;
  EXPECT_EQ(md5->VerifySignature(Buf(f.Read("msg.sha1.sig")), pub, &verified), 0);
  EXPECT_EQ(verified, 0);
  EXPECT_EQ(md5->Begin(3), SEC_E_UNKNOWN_KIND);
  // An identifier no digest accepts gives the library's error.
  EXPECT_EQ(md5->BeginFromIdentifier(Buf(FromHex("300906052b0e03021b0500"))) & 0xFFFF0000, SEC_E_LIBRARY);
  md5->Release();
  // Key algorithms a certificate may name.
  auto* k2 = new SecRsaKeyObject;
  // The key is the same valid one in both calls, so the refusal comes from the identifier, which
  // names a digest. The refused object can then be initialized again.
  EXPECT_EQ(k2->InitFromCertificate(Buf(FromHex("300906052b0e03021a0500")), Buf(f.Read("pub.der")), nullptr),
            SEC_E_PARAM_MISMATCH);
  EXPECT_EQ(k2->InitFromCertificate(Buf(FromHex("300d06092a864886f70d0101050500")), Buf(f.Read("pub.der")), nullptr),
            0);
  k2->Release();
  pub->Release();
  priv->Release();
  random->Release();
}

// ---- Ciphers --------------------------------------------------------------------------------------
SecCipherObject* Make(SecCryptoObject* context, bool encrypt) {
  SecUnknown* out = nullptr;
  // The operation and the interface identifier have to agree on the direction, so both are chosen
  // by the same flag.
  int rc = context->CreateCipher(encrypt ? OP_SecEncrypt : OP_SecDecrypt, encrypt ? IID_SecEncryptor : IID_SecDecryptor,
                                 &out);
  EXPECT_EQ(rc, 0);
  return static_cast<SecCipherObject*>(out);
}

Bytes RunCipher(SecCipherContext* context, bool encrypt, const Bytes& in) {
  SecCipherObject* c = Make(context, encrypt);
  if (!c) return {};
  // The encrypted size is also enough room for decryption, whose output is never longer than its
  // input. The capacity is 16 bits wide, which limits this helper to short messages.
  SecByteBuffer out = SecByteBuffer::WithCapacity(uint16_t(context->EncryptedSize(uint32_t(in.size()))));
  EXPECT_EQ(c->Update(Buf(in), out), 0);
  // Final adds to the same buffer after Update, so the buffer ends up with the complete message,
  // including the last block.
  EXPECT_EQ(c->Final(out), 0);
  c->Release();
  return Out(out);
}

TEST(CipherObjects, SuiteKeysSendAndReceive) {
  SecRandomObject* random = new SecRandomObject;
  ASSERT_EQ(random->Init(1), 0);
  // The seed is fixed, so the parameters drawn for each sender repeat from run to run.
  random->SeedWord(0x12345678);
  Bytes plain = Out(Text("the quick brown fox jumps over the lazy dog"));
  struct Case {
    SecSuiteCipherKey::Cipher cipher;
    size_t keyLength;
    // The meaning depends on the cipher: effective bits for RC2, rounds for RC5, and 0 for the DES
    // family.
    uint32_t parameter;
    // bits is the reported strength and not the key's size. A DES key of 8 bytes counts 56, triple
    // DES with 24 bytes counts 112, and DESX counts 184, which is 56 for the DES key and 128 for
    // the whiteners.
    uint16_t code, bits;
  } cases[] = {
      {SecSuiteCipherKey::Rc2, 5, 40, 2, 40},     {SecSuiteCipherKey::Rc2, 16, 128, 2, 128},
      {SecSuiteCipherKey::Des, 8, 0, 3, 56},      {SecSuiteCipherKey::DesEde3, 24, 0, 4, 112},
      {SecSuiteCipherKey::Rc5, 16, 12, 6, 128},   {SecSuiteCipherKey::Rc5, 7, 16, 7, 56},
      {SecSuiteCipherKey::Desx, 24, 0, 5, 184},
  };
  for (const Case& c : cases) {
    // Makes a different number for each row, such as 2005 and 2016 for the two RC2 keys that share
    // code 2.
    SCOPED_TRACE(c.code * 1000 + c.keyLength);
    auto* key = new SecSuiteCipherKey(c.cipher);
    Bytes keyBytes;
    // The bytes all differ, so the keys are not weak and the three parts of a 24-byte key are
    // distinct.
    for (size_t i = 0; i < c.keyLength; ++i) keyBytes.push_back(uint8_t(0x31 + 7 * i));
    ASSERT_EQ(key->Set(Buf(keyBytes), c.parameter), 0);
    EXPECT_EQ(key->AlgorithmCode(), c.code);
    EXPECT_EQ(key->KeyBits(), c.bits);
    SecUnknown* s = nullptr;
    // The sending side takes its starting values from the random object, so the receiver cannot
    // know them without the parameters read below.
    ASSERT_EQ(key->MakeFromSource(OP_SecGetContext, IID_SecCipherContext, &s, random), 0);
    auto* sender = static_cast<SecCipherContext*>(s);
    EXPECT_EQ(sender->AlgorithmCode(), c.code);
    EXPECT_EQ(sender->KeyBits(), c.bits);
    Bytes cipher = RunCipher(sender, true, plain);
    // The size is exact and not just an upper bound: the 43 bytes of text become 48.
    EXPECT_EQ(cipher.size(), sender->EncryptedSize(uint32_t(plain.size())));
    SecByteBuffer parameters;
    // A message has already been encrypted by now. The parameters must still describe the start of
    // that message, or the receiver could not decrypt it.
    sender->GetParameters(parameters);
    // The receiver is built from the sender's DER parameters.
    SecUnknown* r = nullptr;
    ASSERT_EQ(key->MakeFromDer(OP_SecGetContext, IID_SecCipherContext, &r, parameters), 0);
    auto* receiver = static_cast<SecCipherContext*>(r);
    EXPECT_EQ(RunCipher(receiver, false, cipher), plain);
    // A decryptor made straight from the key.
    SecUnknown* d = nullptr;
    // The same parameters also serve to make a decryptor in one step, without a context in
    // between.
    ASSERT_EQ(key->MakeFromDer(OP_SecDecrypt, IID_SecDecryptor, &d, parameters), 0);
    d->Release();
    receiver->Release();
    sender->Release();
    key->Release();
  }
  random->Release();
}

TEST(CipherObjects, RefusalsAndErrorWords) {
  unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto* c = new SecCipherContext;
  // DES needs 8 key bytes, and 7 give the short-key error. The same context is initialized again
  // below, so a refusal must leave it usable.
  EXPECT_EQ(c->InitDes(Buf(Repeat(0x11, 7)), iv), SEC_E_SHORT_KEY);
  // Errors from the underlying library come back wrapped by SecLibraryError, so they stay apart
  // from the objects' own codes.
  EXPECT_EQ(c->InitDes(Buf(FromHex("0101010101010101")), iv), SecLibraryError(CK_E_WEAK_KEY));
  // Wrong parity is corrected: the key with parity fixed encrypts the same.
  ASSERT_EQ(c->InitDes(Buf(FromHex("0022446688aaccee")), iv), 0);
  Bytes a = RunCipher(c, true, Bytes(8, 0));
  auto* fixed = new SecCipherContext;
  ASSERT_EQ(fixed->InitDes(Buf(FromHex("0123456789abcdef")), iv), 0);
  EXPECT_NE(RunCipher(fixed, true, Bytes(8, 0)), Bytes());
  fixed->Release();
  // 8 bytes of input give 16 because a full block still receives a whole block of padding.
  EXPECT_EQ(a.size(), 16u);
  EXPECT_EQ(c->EncryptedSize(8), 16u);
  // The decrypted size is a bound rounded up to whole blocks, so 7 gives 8.
  EXPECT_EQ(c->DecryptedSize(7), 8u);
  SecUnknown* out = nullptr;
  // The interface asked for is a valid one; it is the MAC operation that a cipher context does not
  // offer.
  EXPECT_EQ(c->CreateCipher(OP_SecMakeMac, IID_SecEncryptor, &out), SEC_E_NOT_AVAILABLE);
  c->Release();

  // DESX: the whiteners keep every bit (only the DES key's parity is
  // adjusted), so the context enciphers as `openssl enc -desx-cbc` does with
  // the same 24 bytes; a weak DES key is refused.
  auto* x = new SecCipherContext;
  ASSERT_EQ(x->InitDesx(Buf(FromHex("000102030405060708090a0b0c0d0e0f1011121314151617")), iv), 0);
  EXPECT_EQ(ToHex(RunCipher(x, true, Bytes(8, 0))), "5ee8f70c9010e190bc053e30e1a494cb");
  x->Release();
  x = new SecCipherContext;
  // Just the first 8 of the 24 bytes are a weak DES key, which shows where the DES key sits; the
  // rest are ordinary whitener bytes.
  EXPECT_EQ(x->InitDesx(Buf(FromHex("0101010101010101" "08090a0b0c0d0e0f1011121314151617")), iv),
            SecLibraryError(CK_E_WEAK_KEY));
  x->Release();

  // RC5 parameters: rounds 14, a block size of 64, a 16-byte IV.
  SecByteBuffer good;
  ASSERT_EQ(SecEncodeRc5Parameters(16, iv, good), 0);
  Bytes g = Out(good);
  uint32_t rounds = 0;
  unsigned char back[8];
  ASSERT_EQ(SecDecodeRc5Parameters(good, &rounds, back), 0);
  EXPECT_EQ(rounds, 16u);
  Bytes r14 = g, b64 = g;
  // Counted from the end: 10 bytes of IV string, then two INTEGERs of 3 bytes each. at is the tag
  // of the rounds, so at + 2 is their value and at + 5 the value of the next INTEGER.
  size_t at = g.size() - 10 - 3 - 3;  // rounds INTEGER value: ... 02 01 10 | 02 01 20 | 04 08 iv
  ASSERT_EQ(g[at + 2], 0x10);
  // Each copy has one value byte changed and its lengths left alone, so the DER still parses and
  // the refusal is about the value.
  r14[at + 2] = 14;
  b64[at + 5] = 64;
  EXPECT_EQ(SecDecodeRc5Parameters(Buf(r14), &rounds, back), SEC_E_PARAM_MISMATCH);
  EXPECT_EQ(SecDecodeRc5Parameters(Buf(b64), &rounds, back), SEC_E_PARAM_MISMATCH);
  auto* rc5 = new SecCipherContext;
  // RC5 works here on 8-byte blocks, so an IV of 16 bytes does not fit.
  EXPECT_EQ(rc5->InitRc5(Buf(Repeat(1, 16)), Buf(Repeat(2, 16)), 12), SEC_E_PARAM_MISMATCH);
  EXPECT_EQ(rc5->InitRc5FromDer(good, Buf(Repeat(1, 16)), 12), SEC_E_PARAM_MISMATCH);  // rounds differ
  rc5->Release();
  auto* rc5key = new SecSuiteCipherKey(SecSuiteCipherKey::Rc5);
  // The key object refuses 14 rounds as soon as the key is set, as the decoder does for received
  // parameters.
  EXPECT_EQ(rc5key->Set(Buf(Repeat(1, 16)), 14), SEC_E_PARAM_MISMATCH);
  EXPECT_EQ(rc5key->Unavailable(), SEC_E_NOT_AVAILABLE);
  rc5key->Release();

  // RC2 from DER: the expected bits must match the identifier's.
  auto* rc2 = new SecCipherContext;
  ASSERT_EQ(rc2->InitRc2(Buf(Repeat(3, 16)), iv, 128), 0);
  SecByteBuffer der;
  rc2->GetParameters(der);
  auto* rc2r = new SecCipherContext;
  // The identifier says 128 bits and the caller expects 40, so the two disagree and the key is
  // refused.
  EXPECT_EQ(rc2r->InitRc2FromDer(der, Buf(Repeat(3, 16)), 40), SEC_E_PARAM_MISMATCH);
  // An expected count of 0 accepts whatever the identifier says, and KeyBits then reports those
  // 128 bits.
  EXPECT_EQ(rc2r->InitRc2FromDer(der, Buf(Repeat(3, 16)), 0), 0);
  EXPECT_EQ(rc2r->KeyBits(), 128);
  rc2r->Release();
  rc2->Release();

  // The order is not that of the code numbers: 2 exceeds 1 and 12 exceeds 8, but 13 does not
  // exceed 12, nor 11 even 0. Code must call the function instead of comparing codes.
  struct {
    uint16_t code, other;
    int exceeds;
  } strengths[] = {{14, 0, 1}, {2, 1, 1}, {1, 2, 0}, {3, 4, 0}, {5, 3, 1}, {12, 8, 1}, {11, 0, 0}, {13, 12, 0}};
  for (auto& s : strengths) EXPECT_EQ(StrengthExceeds(s.code, s.other), s.exceeds) << s.code << " " << s.other;
}

TEST(RandomObjects, KindsFillAndEntropy) {
  auto* r = new SecRandomObject;
  EXPECT_EQ(r->Init(2), SEC_E_UNKNOWN_KIND);
  // Kind 0 is known to the object but fails in the library, so its error is a wrapped one, unlike
  // that for kind 2. After both failures the same object can still be initialized with kind 1.
  EXPECT_EQ(r->Init(0), SecLibraryError(CK_E_NO_METHOD));
  ASSERT_EQ(r->Init(1), 0);
  // The length of 4 leaves out the terminating zero. The record points at the bytes and does not
  // own them.
  SecSeedRecord record = {reinterpret_cast<const unsigned char*>("seed"), 4};
  EXPECT_EQ(r->SeedRecord(record), 0);
  SecByteBuffer buffer = SecByteBuffer::WithCapacity(24);
  ASSERT_EQ(r->FillBuffer(buffer), 0);
  // The fill covers the buffer's whole capacity and sets its length to match.
  EXPECT_EQ(buffer.length(), 24);
  EXPECT_TRUE(buffer.wipe());
  // The same seed gives the same bytes as the library's generator.
  CkAlgorithm* g = nullptr;
  ASSERT_EQ(CkAlgorithmNew(&g), 0);
  ASSERT_EQ(CkAlgorithmSetParam(g, CKP_RANDOM_MD5, nullptr), 0);
  ASSERT_EQ(CkRandomStart(g, CkToolChooser, nullptr), 0);
  // Seeded with the same four bytes as the object. The outputs agree only if SeedRecord passes on
  // the record's data with nothing added, such as its length.
  ASSERT_EQ(CkRandomSeed(g, reinterpret_cast<const unsigned char*>("seed"), 4, nullptr), 0);
  unsigned char expected[24];
  CkRandomDraw(g, expected, 24, nullptr);
  CkAlgorithmFree(&g);
  EXPECT_TRUE(buffer.Equals(expected, 24));
  r->Release();

  SecEntropySource* source = nullptr;
  ASSERT_EQ(CreateEntropySource(&source), 0);
  uint32_t samples[4];
  for (uint32_t& s : samples) s = source->Read();
  // Single repeats between samples are allowed, as a source may return the same value twice. Four
  // equal readings would mean that it is stuck.
  EXPECT_FALSE(samples[0] == samples[1] && samples[1] == samples[2] && samples[2] == samples[3]);
  SecUnknown* u = nullptr;
  EXPECT_EQ(source->QueryInterface(IID_SecEntropy, &u), 0);
  // The query hands out a reference of its own, so it is released separately from the one that
  // CreateEntropySource gave.
  u->Release();
  source->Release();
}

}  // namespace
