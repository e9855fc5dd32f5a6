// DER templates and the DER kinds: integer and header rules, algorithm
// identifiers and RSA keys written byte for byte as openssl writes them and
// read back from openssl's output.
#include <gtest/gtest.h>

#include <algorithm>

#include "asn.h"
#include "openssl_fixtures.h"

namespace {

// The item points at the vector's own storage and copies nothing, so the Bytes must outlive every
// use of the item. The cast is needed because CkItem holds a non-const pointer.
CkItem Item(const Bytes& b) { return {const_cast<unsigned char*>(b.data()), unsigned(b.size())}; }

// A template entry gives the tag, the decoder, the encoder and an index into the caller's values
// array. One primitive element needs just this entry, while the SEQUENCE in EncoderLimits ends its
// list with CK_ASN_END.
const CkAsnTemplate kInteger[] = {{0x02, CkAsnDecodeUnsigned, CkAsnEncodeUnsigned, 0}};

TEST(Der, UnsignedIntegers) {
  // Contents 00 80 decode to 80, since the zero byte only keeps the number positive. A lone 80 has
  // its top bit set, so it is negative in DER and refused, as are empty contents and a length with
  // no bytes behind it. The needless zero in 00 01 7f is tolerated on input and dropped.
  struct Row {
    const char* der;
    int code;
    const char* value;
  } rows[] = {{"02020080", 0, "80"}, {"020180", CK_E_DATA, ""}, {"0200", CK_E_DATA, ""}, {"020300017f", 0, "017f"},
              {"0201", CK_E_DATA, ""}};
  for (const auto& row : rows) {
    Bytes der = FromHex(row.der);
    CkItem value = {};
    // values[0] belongs to the template entry with index 0; the decoder stores its result through
    // this pointer.
    void* values[] = {&value};
    EXPECT_EQ(CkAsnDecode(kInteger, values, der.data(), unsigned(der.size()), nullptr), row.code) << row.der;
    if (row.code == 0) {
      EXPECT_EQ(ToHex(Bytes(value.data, value.data + value.len)), row.value);
    }
  }
  // The writer brings numbers to their shortest DER form: 80 gains a zero byte to stay positive,
  // an empty value becomes the single byte 00, and 00 00 01 7f loses both leading zeros.
  struct Out {
    const char* value;
    const char* der;
  } outs[] = {{"80", "02020080"}, {"", "020100"}, {"0000017f", "0202017f"}};
  for (const auto& o : outs) {
    Bytes v = FromHex(o.value);
    CkItem item = Item(v);
    void* values[] = {&item};
    unsigned char* der = nullptr;
    unsigned int len = 0;
    ASSERT_EQ(CkAsnEncode(kInteger, values, &der, &len), 0);
    EXPECT_EQ(ToHex(Bytes(der, der + len)), o.der);
    // The encoder allocates the output, so each successful CkAsnEncode in these tests is paired
    // with a CkFree.
    CkFree(der);
  }
}

TEST(Der, EncoderLimits) {
  const CkAsnTemplate octets[] = {{0x04, CkAsnDecodeRaw, CkAsnEncodeRaw, 0}};
  // 40,000 bytes of contents are over the encoder's limit and 32,000 are under it. The smaller one
  // takes a four-byte header, 04 82 7d 00, which gives the 32,004 checked below.
  Bytes big(40000, 1), fits(32000, 2);
  CkItem bigItem = Item(big), fitsItem = Item(fits);
  unsigned char* der = nullptr;
  unsigned int len = 0;
  void* tooLong[] = {&bigItem};
  EXPECT_EQ(CkAsnEncode(octets, tooLong, &der, &len), CK_E_ENCODE);
  void* ok[] = {&fitsItem};
  ASSERT_EQ(CkAsnEncode(octets, ok, &der, &len), 0);
  EXPECT_EQ(len, 32004u);
  CkFree(der);
  // Two members that fit alone but not together.
  const CkAsnTemplate pair[] = {{0x30, nullptr, nullptr, 0},
                                {0x04, CkAsnDecodeRaw, CkAsnEncodeRaw, 0},
                                {0x04, CkAsnDecodeRaw, CkAsnEncodeRaw, 1},
                                {CK_ASN_END, nullptr, nullptr, 0}};
  // Each member takes 32,004 bytes, so the SEQUENCE would hold 64,008. Two length bytes could
  // still express that, but the encoder's own limit covers the enclosing element as well as each
  // member.
  void* both[] = {&fitsItem, &fitsItem};
  EXPECT_EQ(CkAsnEncode(pair, both, &der, &len), CK_E_ENCODE);
  // A required member without a value cannot be written; an optional one is left out.
  Bytes oidBytes = FromHex("2a864886f70d010101");
  CkItem oid = Item(oidBytes);
  // A bit string with no bits is still a value: it is written as 03 01 00, where the one content
  // byte is the count of unused bits. A null pointer in the values array is what marks a member as
  // absent.
  CkBitString bits = {nullptr, 0, 0};
  void* noParameters[] = {&oid, nullptr, &bits};
  ASSERT_EQ(CkAsnEncode(AsnSubjectPublicKeyInfo, noParameters, &der, &len), 0);
  EXPECT_EQ(ToHex(Bytes(der, der + len)), "3010300b06092a864886f70d010101030100");
  CkFree(der);
  // Index 1, the parameters, may be null, but index 2, the key bits, may not. The answer is
  // CK_E_INTERNAL rather than CK_E_ENCODE, which the size limits give.
  void* noKey[] = {&oid, nullptr, nullptr};
  EXPECT_EQ(CkAsnEncode(AsnSubjectPublicKeyInfo, noKey, &der, &len), CK_E_INTERNAL);
}

TEST(Der, ElementHeaders) {
  struct Row {
    const char* bytes;
    int code;
    // For a definite length, total is header plus contents. For an indefinite one it also counts
    // the two-byte end mark: 2 + 6 + 2 = 10 in the row below, whose eleventh byte is left over.
    // That row also needs a walk from member to member, because the contents byte of its 04 01 00
    // is a zero directly before the end mark, and a plain search for 00 00 would stop one byte
    // early.
    unsigned int header, contents, total;
  } rows[] = {
      {"0403616263", 0, 2, 3, 5},
      {"0481030000", CK_E_DATA, 0, 0, 0},             // runs past the bytes
      {"04820003616263", 0, 4, 3, 7},
      {"0483011170", CK_E_DATA, 0, 0, 0},             // 0x83 long form (70,000 bytes) refused
      {"04800000", CK_E_DATA, 0, 0, 0},               // indefinite on a primitive element
      {"3080020101040100000000", 0, 2, 6, 10},        // indefinite, members up to 00 00
      {"30800201", CK_E_DATA, 0, 0, 0},               // no end mark
      {"1f8101020000", 0, 4, 2, 6},                   // high tag number
  };
  for (const auto& row : rows) {
    Bytes b = FromHex(row.bytes);
    unsigned char id;
    unsigned int h = 0, c = 0, t = 0;
    EXPECT_EQ(CkAsnDecodeHeader(b.data(), unsigned(b.size()), &id, &h, &c, &t), row.code) << row.bytes;
    // The numbers in refused rows are only fillers, so the outputs are compared on success alone.
    if (row.code == 0) {
      EXPECT_EQ(h, row.header) << row.bytes;
      EXPECT_EQ(c, row.contents) << row.bytes;
      EXPECT_EQ(t, row.total) << row.bytes;
    }
  }
  // Deeply nested indefinite elements are refused, not followed without end.
  Bytes deep;
  // This makes 10,000 bytes that open 5,000 elements and close none of them.
  for (int i = 0; i < 5000; ++i) deep.insert(deep.end(), {0x30, 0x80});
  unsigned char id;
  unsigned int h, c, t;
  EXPECT_EQ(CkAsnDecodeHeader(deep.data(), unsigned(deep.size()), &id, &h, &c, &t), CK_E_DATA);
  // Encoding: lengths below 128, below 256, then two bytes.
  unsigned char tag = 0x04;
  // With null contents and null output the call only returns the header's size. The three lengths
  // need one length byte, then 81 c8, then 82 01 2c, each after the one tag byte.
  EXPECT_EQ(CkAsnEncodeHeader(&tag, 1, 127, nullptr, nullptr), 2u);
  EXPECT_EQ(CkAsnEncodeHeader(&tag, 1, 200, nullptr, nullptr), 3u);
  EXPECT_EQ(CkAsnEncodeHeader(&tag, 1, 300, nullptr, nullptr), 4u);
}

// An in-memory input for CkAsnDecodeStream that counts how often it is asked for data.
struct Source {
  Bytes bytes;
  size_t pos = 0;
  int reads = 0;
};
unsigned int ReadSome(void* user, unsigned char* out, unsigned int want) {
  auto* s = static_cast<Source*>(user);
  ++s->reads;
  // The count is cut to what is left, so pos never passes the end and the subtraction cannot wrap.
  // Once the bytes run out the function returns 0.
  unsigned int n = unsigned(std::min<size_t>(want, s->bytes.size() - s->pos));
  std::copy(s->bytes.begin() + long(s->pos), s->bytes.begin() + long(s->pos + n), out);
  s->pos += n;
  return n;
}

TEST(Der, StreamingDecode) {
  // A short element fits the first block; a 5,000-byte one needs the large block.
  for (size_t modulusLength : {64u, 5000u}) {
    Source src;
    Bytes modulus(modulusLength, 0x5A);
    // e reuses the first three bytes of the modulus. The filler 0x5A has its top bit clear and is
    // not zero, so both numbers are written without an added or dropped byte.
    CkItem n = {modulus.data(), unsigned(modulus.size())}, e = {modulus.data(), 3};
    void* in[] = {&n, &e};
    unsigned char* der = nullptr;
    unsigned int len = 0;
    ASSERT_EQ(CkAsnEncode(AsnRsaPublicKey, in, &der, &len), 0);
    src.bytes.assign(der, der + len);
    CkFree(der);
    src.bytes.resize(src.bytes.size() + 10, 0);  // bytes after the element stay unread
    CkItem n2 = {}, e2 = {};
    void* out[] = {&n2, &e2};
    unsigned char* block = nullptr;
    unsigned int used = 0;
    EXPECT_EQ(CkAsnDecodeStream(AsnRsaPublicKey, out, ReadSome, &src, &block, &used), 0);
    // used counts the element alone, not the ten extra bytes. For the 5,000-byte modulus that is 4
    // + 5,004 + 5 = 5,013.
    EXPECT_EQ(used, len);
    // The decoded items are never freed on their own, so they are compared while block is still
    // allocated.
    EXPECT_EQ(Bytes(n2.data, n2.data + n2.len), modulus);
    // The short key must be complete after one read. The long one takes exactly one more, so the
    // remainder has to be fetched in a single request and not in small pieces.
    EXPECT_EQ(src.reads, modulusLength > 2000 ? 2 : 1);
    CkFree(block);
  }
  Source truncated;
  // The outer header is well formed and announces 4,096 bytes of contents, but the source ends
  // after eight bytes in all. The refusal therefore comes from running out of input.
  truncated.bytes = FromHex("3082100002820ff0");
  CkItem a = {}, b = {};
  void* out[] = {&a, &b};
  unsigned char* block = nullptr;
  EXPECT_EQ(CkAsnDecodeStream(AsnRsaPublicKey, out, ReadSome, &truncated, &block, nullptr), CK_E_DATA);
  CkFree(block);
}

// Sets a DER identifier on a new algorithm object; answers the code.
int SetDer(CkSelector kind, const Bytes& der, CkAlgorithm** out = nullptr) {
  CkAlgorithm* a = nullptr;
  CkAlgorithmNew(&a);
  CkItem item = Item(der);
  int rc = CkAlgorithmSetParam(a, kind, &item);
  // A caller that passes out receives the object even when setting the parameter failed, and must
  // free it. Without out it is freed here.
  if (out) {
    *out = a;
  } else {
    CkAlgorithmFree(&a);
  }
  return rc;
}

// The identifier written for a parameter set in another kind.
Bytes GetDer(CkSelector setKind, const void* value, CkSelector derKind, int* code = nullptr) {
  CkAlgorithm* a = nullptr;
  CkAlgorithmNew(&a);
  Bytes out;
  // rc keeps the first failure, whether from setting or from reading back, and the result is then
  // empty. Callers that pass no code see a failure only as empty bytes.
  int rc = CkAlgorithmSetParam(a, setKind, value);
  void* v = nullptr;
  if (rc == 0) rc = CkAlgorithmGetParam(&v, a, derKind);
  // The item is owned by the algorithm object, so its bytes are copied out before CkAlgorithmFree.
  if (rc == 0) out.assign(static_cast<CkItem*>(v)->data, static_cast<CkItem*>(v)->data + static_cast<CkItem*>(v)->len);
  if (code) *code = rc;
  CkAlgorithmFree(&a);
  return out;
}

TEST(Der, Rc2Identifiers) {
  const std::string oid = "06082a864886f70d0302";
  const std::string iv = "0102030405060708";
  Bytes key = FromHex("00112233445566778899aabbccddeeff"), block = FromHex("4142434445464748");
  CkItem k = Item(key);
  // RC2 parameters do not store small effective key sizes directly: 0xa0 stands for 40 bits and
  // 0x3a for 128, while sizes from 256 up, such as 0x012c = 300, stand for themselves. A bare IV
  // without the SEQUENCE means 32 bits.
  struct Row {
    std::string parameters;
    unsigned int bits;
  } rows[] = {{"300e020200a00408" + iv, 40},
              {"300d02013a0408" + iv, 128},
              {"300e0202012c0408" + iv, 300},
              {"0408" + iv, 32}};
  for (const auto& row : rows) {
    Bytes inner = FromHex(oid + row.parameters);
    // One length byte is enough because the contents stay far below 128: 10 bytes of identifier
    // and at most 16 of parameters.
    Bytes der = FromHex("30" + ToHex(Bytes{uint8_t(inner.size())}) + oid + row.parameters);
    CkAlgorithm* a = nullptr;
    ASSERT_EQ(SetDer(CKP_DER_RC2_CBC, der, &a), 0) << row.parameters;
    // The decoded effective bits: same ciphertext as the raw kind with them.
    Bytes ivBytes = FromHex(iv);
    CkRc2CbcParams raw = {row.bits, ivBytes.data()};
    // RC2 ciphertext depends on the effective bits as well as on the key and IV, so equal output
    // shows that both bits and IV were decoded correctly. The padded kind is the reference, so the
    // DER kind must pad too.
    Bytes expected = Cipher(true, CKP_RC2_CBC_PAD, &raw, CKK_BYTES, &k, block).out;
    CkKey* kk = nullptr;
    CkKeyNew(&kk);
    CkKeySetParam(kk, CKK_BYTES, &k);
    ASSERT_EQ(CkEncryptStart(a, kk, CkToolChooser, nullptr), 0);
    // Eight bytes of plaintext fill a whole block, so padding adds another and the output is 16
    // bytes. Finish writes behind what Feed produced and is told only the space that remains.
    unsigned char out[32];
    unsigned int n1 = 0, n2 = 0;
    ASSERT_EQ(CkEncryptFeed(a, out, &n1, 32, block.data(), 8, nullptr, nullptr), 0);
    ASSERT_EQ(CkEncryptFinish(a, out + n1, &n2, 32 - n1, nullptr, nullptr), 0);
    EXPECT_EQ(Bytes(out, out + n1 + n2), expected) << row.bits;
    CkKeyFree(&kk);
    CkAlgorithmFree(&a);
    // And the same bits are written back the same way.
    EXPECT_EQ(ToHex(GetDer(CKP_RC2_CBC_PAD, &raw, CKP_DER_RC2_CBC)), ToHex(der));
  }
  // The IV of the parameters must be 8 bytes.
  EXPECT_EQ(SetDer(CKP_DER_RC2_CBC, FromHex("3018" + oid + "300c02013a0407" + iv.substr(2))), CK_E_DATA);
  int code = 0;
  Bytes ivBytes = FromHex(iv);
  // 1,024 is the largest effective size RC2 defines. Being above 255 it is written as itself, 02
  // 02 04 00.
  CkRc2CbcParams most = {1024, ivBytes.data()};
  EXPECT_EQ(ToHex(GetDer(CKP_RC2_CBC_PAD, &most, CKP_DER_RC2_CBC, &code)), "301a" + oid + "300e020204000408" + iv);
}

TEST(Der, IdentifierRefusals) {
  EXPECT_EQ(SetDer(CKP_DER_DES_CBC, FromHex("300e06052b0e0302070405" "01020304050607")), CK_E_DATA);  // 7-byte IV
  // The DER here is well formed but names another algorithm, which gets a different code from
  // malformed input. The MD5 kind below accepts the very same bytes.
  EXPECT_EQ(SetDer(CKP_DER_DES_CBC, FromHex("300c06082a864886f70d02050500")), CK_E_KIND_VALUE);     // md5
  EXPECT_EQ(SetDer(CKP_DER_MD5, FromHex("300c06082a864886f70d02050400")), CK_E_DATA);  // parameters not NULL
  EXPECT_EQ(SetDer(CKP_DER_MD5, FromHex("300a06082a864886f70d0205")), CK_E_DATA);      // parameters missing
  EXPECT_EQ(SetDer(CKP_DER_MD5, FromHex("300c06082a864886f70d0205050000")), CK_E_DATA);  // trailing byte
  EXPECT_EQ(SetDer(CKP_DER_MD5, FromHex("300c06082a864886f70d02050500")), 0);
  // PBE: salt and count written without the leading integer, which is refused on input.
  const std::string pbe = "06092a864886f70d010501";
  // The parameters are an eight-byte salt and the count 07 d0, which is 2,000, the same values as
  // in params below. Reading and writing are thus checked against one string.
  Bytes good = FromHex("301b" + pbe + "300e0408a1a2a3a4a5a6a7a8020207d0");
  CkAlgorithm* a = nullptr;
  ASSERT_EQ(SetDer(CKP_DER_PBE_MD2_DES, good, &a), 0);
  CkAlgorithmFree(&a);
  unsigned char salt[8] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8};
  CkPbeParams params = {salt, 2000};
  EXPECT_EQ(ToHex(GetDer(CKP_PBE_MD2_DES_CBC, &params, CKP_DER_PBE_MD2_DES)), ToHex(good));
  // The enclosing lengths are raised to match the three extra bytes, 02 01 00, so the leading
  // integer itself is what gets refused.
  EXPECT_EQ(SetDer(CKP_DER_PBE_MD2_DES, FromHex("301e" + pbe + "3011020100" "0408a1a2a3a4a5a6a7a8020207d0")),
            CK_E_DATA);
  // A seven-byte salt with all lengths adjusted to fit: the salt must be exactly eight bytes.
  EXPECT_EQ(SetDer(CKP_DER_PBE_MD2_DES, FromHex("301a" + pbe + "300d0407a1a2a3a4a5a6a7020207d0")), CK_E_DATA);
  // RC4 has no method: starting it finds no row.
  ASSERT_EQ(SetDer(CKP_DER_RC4, FromHex("300c06082a864886f70d03040500"), &a), 0);
  // The key is left empty, yet the start reports the missing method and not the missing key.
  CkKey* key = nullptr;
  CkKeyNew(&key);
  EXPECT_EQ(CkEncryptStart(a, key, CkToolChooser, nullptr), CK_E_NO_METHOD);
  CkKeyFree(&key);
  CkAlgorithmFree(&a);
}

TEST(Der, PublicKeyRefusals) {
  // SubjectPublicKeyInfo of n = 0x0ca1, e = 17 (or another exponent).
  const std::string rsaId = "300d06092a864886f70d0101010500";
  // Builds the whole element around a nine-byte RSA key. The BIT STRING length is one more than
  // the key, 0x0a, because its first content byte, passed as unused, counts the unused bits.
  // Single length bytes suffice as everything stays below 128.
  auto spki = [&](const std::string& id, const std::string& unused, const std::string& e = "11") {
    const std::string key = "30070202" "0ca10201" + e;
    Bytes inner = FromHex(id + "03" + ToHex(Bytes{uint8_t(key.size() / 2 + 1)}) + unused + key);
    return FromHex("30" + ToHex(Bytes{uint8_t(inner.size())}) + ToHex(inner));
  };
  // Broken encoding gives CK_E_DATA, while good DER that holds no usable RSA key gives
  // CK_E_KEY_FORMAT. The key size given with the directory identifier is not compared with the
  // modulus: 0x0400 says 1,024 bits, and the 12-bit n is still accepted.
  struct Row {
    Bytes der;
    int code;
  } rows[] = {{spki(rsaId, "00"), 0},
              {spki(rsaId, "01"), CK_E_DATA},
              {spki("300906052b0e03021a0500", "00"), CK_E_KEY_FORMAT},  // sha1, not RSA
              {spki("3008060455080101" "0500", "00"), 0},               // directory rsa
              {spki("300a060455080101" "02020400", "00"), 0},           // ... with its key size
              {spki("3008060455080101" "0400", "00"), CK_E_DATA},
              {spki(rsaId, "00", "01"), CK_E_KEY_FORMAT},              // public exponent 1
              {spki(rsaId, "00", "00"), CK_E_KEY_FORMAT}};             // public exponent 0
  for (const auto& row : rows) {
    CkKey* k = nullptr;
    ASSERT_EQ(CkKeyNew(&k), 0);
    CkItem item = Item(row.der);
    EXPECT_EQ(CkKeySetParam(k, CKK_RSA_PUBLIC_DER, &item), row.code) << ToHex(row.der);
    if (row.code == 0) {
      void* v = nullptr;
      ASSERT_EQ(CkKeyGetParam(&v, k, CKK_RSA_PUBLIC), 0);
      auto* pub = static_cast<CkRsaPublicKey*>(v);
      EXPECT_EQ(ToHex(Bytes(pub->modulus.data, pub->modulus.data + pub->modulus.len)), "0ca1");
    }
    CkKeyFree(&k);
  }
}

// Wraps contents in a tag and length. The first call, with no output buffer, returns the size to
// allocate and the second writes. Since the contents are passed, they are counted and written
// along with the header, unlike in ElementHeaders, where they are null.
Bytes Tlv(unsigned char tag, const Bytes& content) {
  unsigned char id = tag;
  Bytes out(CkAsnEncodeHeader(&id, 1, unsigned(content.size()), content.data(), nullptr));
  CkAsnEncodeHeader(&id, 1, unsigned(content.size()), content.data(), out.data());
  return out;
}

// The elements of a SEQUENCE's content, whole.
std::vector<Bytes> Members(const Bytes& der) {
  unsigned char id;
  unsigned int h = 0, c = 0, t = 0;
  if (CkAsnDecodeHeader(der.data(), unsigned(der.size()), &id, &h, &c, &t)) return {};
  std::vector<Bytes> out;
  // t first holds the outer total and is overwritten by each member's total before the step at +=
  // t uses it. end leaves out any end mark, and passing end - at keeps a member from reaching past
  // its parent. A bad header anywhere gives an empty list.
  for (unsigned int at = h, end = h + c; at < end; at += t) {
    unsigned int mh = 0, mc = 0;
    if (CkAsnDecodeHeader(der.data() + at, end - at, &id, &mh, &mc, &t)) return {};
    out.emplace_back(der.begin() + at, der.begin() + at + t);
  }
  return out;
}

// The parameters of an RSA key's algorithm identifier: NULL, or left out;
// whatever openssl refuses is refused too (and, stricter than openssl,
// parameters of another type).
TEST(Der, RsaKeyParameters) {
  const OpensslFixtures& f = Fixtures();
  const Bytes oid = FromHex("06092a864886f70d010101");
  std::vector<Bytes> spki = Members(f.Read("pub.der")), pkcs8 = Members(f.Read("key.der"));
  // The sizes are asserted because spki[1], pkcs8[0] and pkcs8[2] are used below: the key bits,
  // the version and the wrapped key.
  ASSERT_EQ(spki.size(), 2u);
  ASSERT_EQ(pkcs8.size(), 3u);
  // The refused rows are an empty OCTET STRING, an INTEGER, a NULL with a content byte, a
  // constructed NULL of indefinite length and two NULLs in a row.
  struct Row {
    const char* parameters;
    bool ours;
  } rows[] = {{"0500", true},     {"", true},           {"0400", false},    {"020100", false},
              {"050100", false},  {"25800000", false},  {"05000500", false}};
  TempDir dir;
  std::vector<std::string> commands;
  std::vector<Bytes> made;
  for (size_t i = 0; i < std::size(rows); ++i) {
    Bytes id = oid, p = FromHex(rows[i].parameters);
    id.insert(id.end(), p.begin(), p.end());
    // Only the algorithm identifier is rebuilt; the other members are openssl's own bytes, so a
    // refusal can only come from the parameters.
    Bytes algorithm = Tlv(0x30, id);
    Bytes a = algorithm, b = pkcs8[0];
    a.insert(a.end(), spki[1].begin(), spki[1].end());
    b.insert(b.end(), algorithm.begin(), algorithm.end());
    b.insert(b.end(), pkcs8[2].begin(), pkcs8[2].end());
    made.push_back(Tlv(0x30, a));
    made.push_back(Tlv(0x30, b));
    // made holds two entries for each row: 2 * i is the SubjectPublicKeyInfo and 2 * i + 1 the
    // PKCS #8 form. k picks between them here and in the loop that checks.
    for (int k = 0; k < 2; ++k) {
      std::string file = dir.Path(std::to_string(i) + (k ? ".key" : ".pub"));
      WriteFile(file, made[2 * i + k]);
      // The exit status goes into a file, so a refusal by openssl is recorded as a result. Success
      // reads back as the two bytes "0" and newline.
      commands.push_back("openssl pkey " + std::string(k ? "" : "-pubin ") + "-inform DER -in " + file +
                         " -noout > /dev/null 2>&1; echo $? > " + file + ".rc");
    }
  }
  RunParallel(commands, dir.dir());
  for (size_t i = 0; i < std::size(rows); ++i) {
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(std::string(rows[i].parameters) + (k ? " in PKCS #8" : " in SubjectPublicKeyInfo"));
      CkKey* key = nullptr;
      ASSERT_EQ(CkKeyNew(&key), 0);
      CkItem item = Item(made[2 * i + k]);
      int rc = CkKeySetParam(key, k ? CKK_RSA_PRIVATE_PKCS8 : CKK_RSA_PUBLIC_DER, &item);
      CkKeyFree(&key);
      EXPECT_EQ(rc, rows[i].ours ? 0 : CK_E_DATA);
      bool openssl = ReadFile(dir.Path(std::to_string(i) + (k ? ".key.rc" : ".pub.rc"))) == Bytes{'0', '\n'};
      // The check runs one way only: what openssl refuses must be refused here, but openssl may
      // accept more.
      if (!openssl) {
        EXPECT_NE(rc, 0) << "openssl refuses it";
      }
    }
  }
}

// Finds the AlgorithmIdentifier holding an object identifier in DER output.
Bytes FindIdentifier(const Bytes& der, const Bytes& oid) {
  auto at = std::search(der.begin(), der.end(), oid.begin(), oid.end());
  if (at == der.end() || at - der.begin() < 2) return {};
  // The identifier starts two bytes before the OID, at its 30 tag and single length byte, so this
  // works only for contents shorter than 128 bytes. For 30 0c 06 08 ... the result is 2 + 12 = 14
  // bytes. The oid argument must include its own 06 tag and length.
  size_t start = size_t(at - der.begin()) - 2;
  if (der[start] != 0x30) return {};
  return Bytes(der.begin() + long(start), der.begin() + long(start + 2 + der[start + 1]));
}

TEST(Der, KeysAndIdentifiersMatchOpenssl) {
  TempDir dir;
  const std::string pem = dir.Path("key.pem");
  // The steps form one chain joined by &&, because the later ones read the key made by the first.
  // A failed cipher ends the chain through exit 1.
  std::vector<std::string> commands = {
      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + pem + " 2>/dev/null && "
      "openssl pkcs8 -topk8 -nocrypt -in " + pem + " -outform DER -out " + dir.Path("key.der") + " && "
      "openssl pkey -in " + pem + " -pubout -outform DER -out " + dir.Path("pub.der") + " && "
      "for c in des-cbc des-ede3-cbc rc2-cbc rc2-40-cbc rc2-64-cbc; do openssl pkcs8 -topk8 -v2 $c "
      "-provider legacy -provider default -passout pass:secret -in " + pem + " -outform DER -out " +
      dir.Path("enc-") + "$c.der || exit 1; done && "
      "printf abc > " + dir.Path("msg") + " && openssl dgst -md5 -sign " + pem + " -out " + dir.Path("md5.sig") +
      " " + dir.Path("msg") + " && openssl dgst -sha1 -sign " + pem + " -out " + dir.Path("sha1.sig") + " " +
      dir.Path("msg")};
  RunParallel(commands, dir.dir());

  // RSA keys: read openssl's DER, write it again byte for byte.
  Bytes privateDer = ReadFile(dir.Path("key.der")), publicDer = ReadFile(dir.Path("pub.der"));
  CkKey* key = nullptr;
  ASSERT_EQ(CkKeyNew(&key), 0);
  CkItem item = Item(privateDer);
  ASSERT_EQ(CkKeySetParam(key, CKK_RSA_PRIVATE_PKCS8, &item), 0);
  void* v = nullptr;
  ASSERT_EQ(CkKeyGetParam(&v, key, CKK_RSA_PRIVATE_FULL), 0);
  // This copies the pointers in the items, not the numbers behind them. The key must therefore
  // stay alive as long as full is used, which is why it is kept as original and freed near the
  // end.
  CkRsaPrivateKey full = *static_cast<CkRsaPrivateKey*>(v);
  {
    CkKey* pub = nullptr;
    ASSERT_EQ(CkKeyNew(&pub), 0);
    CkRsaPublicKey components = {full.modulus, full.publicExponent};
    ASSERT_EQ(CkKeySetParam(pub, CKK_RSA_PUBLIC, &components), 0);
    ASSERT_EQ(CkKeyGetParam(&v, pub, CKK_RSA_PUBLIC_DER), 0);
    auto* der = static_cast<CkItem*>(v);
    EXPECT_EQ(ToHex(Bytes(der->data, der->data + der->len)), ToHex(publicDer));
    CkKeyFree(&pub);
  }
  {
    // The PKCS #8 writer through the templates, from the decoded components.
    unsigned int version = 0;
    // The order is fixed by the indexes in the RSA private key template: version, modulus, both
    // exponents, the primes, their exponents and the coefficient.
    void* keyValues[] = {&version,      &full.modulus,          &full.publicExponent,   &full.privateExponent,
                         &full.prime[0], &full.prime[1],        &full.primeExponent[0], &full.primeExponent[1],
                         &full.coefficient};
    CkItem inner = {};
    ASSERT_EQ(CkAsnEncode(AsnRsaPrivateKey, keyValues, &inner.data, &inner.len), 0);
    // The OID is given as contents only, since the template adds its tag and length, while the
    // parameters are passed as a whole element, 05 00.
    Bytes oid = FromHex("2a864886f70d010101"), null = FromHex("0500");
    CkItem oidItem = Item(oid), nullItem = Item(null);
    void* values[] = {&version, &oidItem, &nullItem, &inner};
    CkItem der = {};
    ASSERT_EQ(CkAsnEncode(AsnPrivateKeyInfo, values, &der.data, &der.len), 0);
    EXPECT_EQ(ToHex(Bytes(der.data, der.data + der.len)), ToHex(privateDer));
    CkFree(inner.data);
    CkFree(der.data);
  }

  // A private key completed from its CRT form is accepted by openssl.
  CkKey* original = key;
  key = nullptr;
  ASSERT_EQ(CkKeyNew(&key), 0);
  // The CRT form has neither the public nor the private exponent, but the PKCS #8 output needs
  // both, so they have to be derived from these values. The openssl check below tests that the
  // results fit together.
  CkRsaCrtKey crt = {full.modulus, {full.prime[0], full.prime[1]}, {full.primeExponent[0], full.primeExponent[1]},
                     full.coefficient};
  ASSERT_EQ(CkKeySetParam(key, CKK_RSA_PRIVATE_CRT, &crt), 0);
  ASSERT_EQ(CkKeyGetParam(&v, key, CKK_RSA_PRIVATE_PKCS8), 0);
  auto* ours = static_cast<CkItem*>(v);
  // The encoded item belongs to key, so it is written to the file before the key is freed.
  WriteFile(dir.Path("ours.der"), Bytes(ours->data, ours->data + ours->len));
  EXPECT_NE(RunCommand("openssl rsa -inform DER -in " + dir.Path("ours.der") + " -check -noout").find("RSA key ok"),
            std::string::npos);
  CkKeyFree(&key);

  // Cipher identifiers: openssl's PBES2 files carry the scheme's identifier.
  struct Scheme {
    const char* name;
    const char* oid;
    CkSelector derKind, padKind;
    // Zero marks a cipher without effective key bits. Its parameter is then the plain IV pointer,
    // where RC2 takes a CkRc2CbcParams.
    unsigned int bits;
  } schemes[] = {{"des-cbc", "06052b0e030207", CKP_DER_DES_CBC, CKP_DES_CBC_PAD, 0},
                 {"des-ede3-cbc", "06082a864886f70d0307", CKP_DER_DES_EDE3_CBC, CKP_DES_EDE3_CBC_PAD, 0},
                 {"rc2-cbc", "06082a864886f70d0302", CKP_DER_RC2_CBC, CKP_RC2_CBC_PAD, 128},
                 {"rc2-40-cbc", "06082a864886f70d0302", CKP_DER_RC2_CBC, CKP_RC2_CBC_PAD, 40},
                 {"rc2-64-cbc", "06082a864886f70d0302", CKP_DER_RC2_CBC, CKP_RC2_CBC_PAD, 64}};
  for (const auto& s : schemes) {
    Bytes file = ReadFile(dir.Path(std::string("enc-") + s.name + ".der"));
    Bytes id = FindIdentifier(file, FromHex(s.oid));
    ASSERT_FALSE(id.empty()) << s.name;
    CkAlgorithm* a = nullptr;
    ASSERT_EQ(SetDer(s.derKind, id, &a), 0) << s.name;
    // The IV sits at the end of the identifier.
    Bytes iv(id.end() - 8, id.end());
    CkRc2CbcParams rc2 = {s.bits, iv.data()};
    const void* value = s.bits ? static_cast<const void*>(&rc2) : iv.data();
    // The identifier is built again from just the IV and the bits and must equal openssl's bytes,
    // including the RC2 number for each size.
    EXPECT_EQ(ToHex(GetDer(s.padKind, value, s.derKind)), ToHex(id)) << s.name;
    if (s.derKind == CKP_DER_DES_CBC) {
      // A parameter set through the raw kind reads back the same way.
      EXPECT_EQ(ToHex(GetDer(CKP_DES_CBC, value, CKP_DER_DES_CBC)), ToHex(id));
    }
    CkAlgorithmFree(&a);
  }

  // Digest identifiers: inside the DigestInfo of openssl's signatures.
  CkRsaPublicKey pubKey = {full.modulus, full.publicExponent};
  struct Digest {
    const char* sig;
    CkSelector kind, derKind;
    const char* oid;
  } digests[] = {{"md5.sig", CKP_MD5, CKP_DER_MD5, "06082a864886f70d0205"},
                 {"sha1.sig", CKP_SHA1, CKP_DER_SHA1, "06052b0e03021a"}};
  for (const auto& d : digests) {
    // Applying the public key to a signature and removing the padding leaves the DigestInfo, a
    // SEQUENCE of the digest's identifier and the digest. The identifier is then cut out of it by
    // its OID.
    CkResult info = Cipher(false, CKP_RSA_PKCS1_PUBLIC, nullptr, CKK_RSA_PUBLIC, &pubKey, ReadFile(dir.Path(d.sig)));
    ASSERT_EQ(info.code, 0);
    Bytes id = FindIdentifier(info.out, FromHex(d.oid));
    EXPECT_EQ(ToHex(GetDer(d.kind, nullptr, d.derKind)), ToHex(id)) << d.sig;
    EXPECT_EQ(SetDer(d.derKind, id), 0);
  }
  CkKeyFree(&original);
  // MD2 has no signature among the files made above, so its bytes are spelled out. They differ
  // from the MD5 identifier only in the last OID byte, 02 in place of 05.
  EXPECT_EQ(ToHex(GetDer(CKP_MD2, nullptr, CKP_DER_MD2)), "300c06082a864886f70d02020500");
}

}  // namespace
