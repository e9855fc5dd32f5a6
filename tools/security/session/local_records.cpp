// Protected database records in the current and the legacy form.
#include "local_records.h"

#include "cipher_objects.h"
#include "digest_objects.h"
#include "random_objects.h"
#include "suites.h"

// Protects records with triple DES and HMAC-SHA-1, and reads back both those and legacy RC2 ones.
// SecLocalEncrypt and SecLocalDecrypt derive the same two keys from the secret through RecordKeys,
// and RunCipher does the cipher work for either form. Writing builds marker, IV and ciphertext in
// one buffer and appends the MAC over it last; reading picks the form by the marker and compares
// the MAC before it deciphers. The table below enters the legacy key digest after the volume
// serial, so a changed byte would make existing legacy records unreadable.
const unsigned char kSecLocalKeyConstant[100] = {
    0x75, 0xAB, 0xA6, 0x6D, 0x28, 0xF5, 0x72, 0xC0, 0xE7, 0xE6, 0x34, 0xD4, 0x1B, 0x9C, 0xFA, 0xAD, 0x9C,
    0x7D, 0x93, 0x30, 0xA3, 0x72, 0x71, 0x15, 0xF0, 0x8B, 0xCE, 0xB5, 0xF9, 0x5F, 0x25, 0xF1, 0xAB, 0xED,
    0xFE, 0xBD, 0xFF, 0x04, 0x0C, 0x22, 0xCE, 0x91, 0xEF, 0x32, 0xB6, 0x6C, 0xF6, 0xE9, 0xAC, 0xC9, 0xD0,
    0xF7, 0x5D, 0xEA, 0xF4, 0xBE, 0xA3, 0x47, 0x8D, 0x96, 0x3E, 0x15, 0xF8, 0x2C, 0xC5, 0x28, 0x01, 0x7F,
    0xF7, 0xCC, 0x0F, 0x3B, 0xE4, 0x12, 0x17, 0xE8, 0x85, 0x88, 0xAC, 0x7D, 0xBF, 0x71, 0xA2, 0x2E, 0x6A,
    0x5B, 0x0A, 0x27, 0x6D, 0x03, 0x39, 0x86, 0xC2, 0x3A, 0x1E, 0x39, 0x38, 0xF0, 0xE4, 0xCA,
};

namespace {

const unsigned char kMarker[SEC_LOCAL_HEADER] = {'Q', 'e', 'l', 'g', 'u', 'a', 'r', 'd', 'R',
                                                 'e', 'c', 'o', 'r', 'd', 0x1A, 1};
// One triple DES block and one SHA-1 result.
constexpr size_t kIv = 8, kMac = 20;

// The first failing step skips the rest and its code is returned. The parts are fed in order, as
// if joined. RecordKeys relies on the result being appended to out, not replacing it.
int HmacSha1(const SecByteBuffer& key, const SecByteBuffer* parts, size_t count, SecByteBuffer& out) {
  SecRef<SecDigestObject> digest(new SecDigestObject);
  SecRef<SecHmacObject> mac(new SecHmacObject);
  int rc = digest->Begin(SEC_DIGEST_SHA1);
  if (!rc) rc = mac->Init(key, digest.get(), SecByteBuffer());
  for (size_t i = 0; !rc && i < count; ++i) rc = mac->Update(parts[i]);
  if (!rc) rc = mac->FinalInto(out);
  return rc;
}

// The cipher key (24 bytes) and the MAC key (20 bytes) of a secret: HMAC-SHA-1
// of labels under it.
int RecordKeys(const SecByteBuffer& secret, SecByteBuffer& cipherKey, SecByteBuffer& macKey) {
  // The last byte makes the two cipher labels differ, so their HMACs give different blocks; other
  // text keeps the MAC key apart from both.
  static const unsigned char kCipher1[] = "Qelguard record cipher key\x01";
  static const unsigned char kCipher2[] = "Qelguard record cipher key\x02";
  static const unsigned char kMacLabel[] = "Qelguard record MAC key\x01";
  cipherKey = SecByteBuffer::WithCapacity(40);
  macKey = SecByteBuffer::WithCapacity(20);
  cipherKey.MarkSecret();
  macKey.MarkSecret();
  SecByteBuffer l1(kCipher1, sizeof kCipher1 - 1), l2(kCipher2, sizeof kCipher2 - 1), l3(kMacLabel, sizeof kMacLabel - 1);
  int rc = HmacSha1(secret, &l1, 1, cipherKey);
  if (!rc) rc = HmacSha1(secret, &l2, 1, cipherKey);
  if (!rc) rc = HmacSha1(secret, &l3, 1, macKey);
  // Two 20-byte results give 40 bytes; the three DES keys take the first 24, the whole first
  // result and 4 bytes of the second.
  if (!rc) cipherKey = SecByteBuffer::Slice(cipherKey, 0, 24);
  return rc;
}

// Runs the bytes through a cipher of the context into out (sized first).
int RunCipher(SecCipherContext* context, bool encrypt, const SecByteBuffer& in, SecByteBuffer& out) {
  SecUnknown* made = nullptr;
  int rc = context->CreateCipher(encrypt ? OP_SecEncrypt : OP_SecDecrypt, encrypt ? IID_SecEncryptor : IID_SecDecryptor,
                                 &made);
  if (rc) return rc;
  SecRef<SecCipherObject> cipher(static_cast<SecCipherObject*>(made));
  // Deciphering never gives more than it takes.
  const uint32_t size = encrypt ? context->EncryptedSize(in.length()) : in.length();
  // Room is added to what out already holds, since SecLocalEncrypt passes a buffer with the marker
  // and IV in it.
  if (!out.Reserve(size_t(out.length()) + size)) return SecLibraryError(CK_E_OUTPUT_LEN);
  if (!encrypt) out.MarkSecret();
  rc = cipher->Update(in, out);
  if (!rc) rc = cipher->Final(out);
  return rc;
}

}  // namespace

bool SecIsCurrentLocalRecord(const SecByteBuffer& record) {
  return record.length() >= SEC_LOCAL_HEADER && SecByteBuffer::Slice(record, 0, SEC_LOCAL_HEADER).Equals(kMarker, 16);
}

int SecLocalEncrypt(const SecByteBuffer& secret, SecRandomObject* random, const SecByteBuffer& in, SecByteBuffer& out) {
  // At the limit of 65487 bytes, padding gives 65488 and the record is 65532 long; one byte more
  // would give 65540, past the 16-bit capacity computed below.
  if (in.length() > SEC_LOCAL_MAX_INPUT) return SecLibraryError(CK_E_OUTPUT_LEN);
  SecByteBuffer cipherKey, macKey;
  int rc = RecordKeys(secret, cipherKey, macKey);
  if (rc) return rc;
  SecByteBuffer iv = SecByteBuffer::WithCapacity(kIv);
  rc = random->FillBuffer(iv);
  if (rc) return rc;
  SecRef<SecCipherContext> context(new SecCipherContext);
  rc = context->InitDesEde3(cipherKey, iv.data());
  if (rc) return rc;
  // Padding adds 1 to 8 bytes, so 10 bytes become 16 and the record takes 16 + 8 + 16 + 20 = 60.
  out = SecByteBuffer::WithCapacity(uint16_t(SEC_LOCAL_HEADER + kIv + (in.length() / 8 + 1) * 8 + kMac));
  out.Append(kMarker, SEC_LOCAL_HEADER);
  out.Append(iv);
  rc = RunCipher(context.get(), true, in, out);
  if (rc) return rc;
  SecByteBuffer mac;
  rc = HmacSha1(macKey, &out, 1, mac);
  if (!rc && !out.Append(mac)) rc = SecLibraryError(CK_E_OUTPUT_LEN);
  return rc;
}

int SecLocalDecrypt(const SecByteBuffer* secret, const SecByteBuffer& serial, const SecByteBuffer& in,
                    SecByteBuffer& out) {
  // The legacy path leaves secret unused, so a null one matters only for the current form.
  if (!SecIsCurrentLocalRecord(in)) return SecLegacyLocalDecrypt(serial, in, out);
  // A record of the current form is checked first; a failed check is an
  // error, never a second try in the legacy form.
  if (!secret) return SEC_E_NO_LOCAL_SECRET;
  const size_t fixed = SEC_LOCAL_HEADER + kIv + kMac;
  // Padding leaves at least one cipher block, so 52 bytes is the shortest record. Testing this
  // first keeps the slices below in range.
  if (in.length() < fixed + 8 || (in.length() - fixed) % 8 != 0) return SEC_E_MAC;
  SecByteBuffer cipherKey, macKey;
  int rc = RecordKeys(*secret, cipherKey, macKey);
  if (rc) return rc;
  SecByteBuffer body = SecByteBuffer::Slice(in, 0, in.length() - kMac), mac;
  rc = HmacSha1(macKey, &body, 1, mac);
  if (rc) return rc;
  if (!mac.EqualsInConstantTime(SecByteBuffer::Slice(in, in.length() - kMac, kMac))) return SEC_E_MAC;
  SecRef<SecCipherContext> context(new SecCipherContext);
  rc = context->InitDesEde3(cipherKey, in.data() + SEC_LOCAL_HEADER);
  if (rc) return rc;
  out.Reset();
  return RunCipher(context.get(), false, SecByteBuffer::Slice(body, SEC_LOCAL_HEADER + kIv, body.length() - SEC_LOCAL_HEADER - kIv),
                   out);
}

int SecLegacyLocalDecrypt(const SecByteBuffer& serial, const SecByteBuffer& in, SecByteBuffer& out) {
  SecByteBuffer digest = SecByteBuffer::WithCapacity(16);
  digest.MarkSecret();
  const SecByteBuffer parts[] = {serial, SecByteBuffer(kSecLocalKeyConstant, sizeof kSecLocalKeyConstant)};
  int rc = SecMd5(parts, 2, digest);
  if (rc) return rc;
  // The key takes 5 bytes and the IV the next 8; the last 3 of the 16 MD5 bytes are not used.
  if (digest.length() < 13) return SEC_E_ASN_SHORT;
  SecRef<SecCipherContext> context(new SecCipherContext);
  rc = context->InitRc2(SecByteBuffer::Slice(digest, 0, 5), digest.data() + 5, 40);
  if (rc) return rc;
  out.Reset();
  return RunCipher(context.get(), false, in, out);
}
