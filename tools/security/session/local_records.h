// Protected database records.
//
// The legacy form (read only): RC2-CBC with 40 effective key bits and
// PKCS #5 padding, no header; key and IV are bytes 0-4 and 5-12 of
// MD5(volume serial || the 100-byte local-key constant). Its only secret is
// the constant every copy of the program carries, so anyone with the
// program and the volume serial can read such records, and nothing shows a
// changed one.
//
// The current form, written from now on:
//
//   offset  size  field
//   0       15    marker "QelguardRecord" and 0x1A
//   15      1     version (1)
//   16      8     IV, random
//   24      n     triple DES (three keys) in CBC mode, PKCS #5 padding
//   24 + n  20    HMAC-SHA-1 over every byte before it
//
// Its cipher and MAC keys come from a random 32-byte installation secret
// (SecLocalSecret), so a record is checked before it is deciphered and a
// failed check is an error. Every record of the current form is 44 bytes
// plus a multiple of 8 long, a legacy one a multiple of 8, and the 16-byte
// marker cannot be matched by chance.
#pragma once

#include <cstdint>

#include "byte_buffer.h"

class SecRandomObject;

// The constant of the legacy key (the same in every build that reads the
// same records).
extern const unsigned char kSecLocalKeyConstant[100];

enum : uint32_t {
  SEC_LOCAL_HEADER = 16,
  SEC_LOCAL_SECRET_BYTES = 32,
  // The longest record the current form writes: its result must fit 16 bits.
  SEC_LOCAL_MAX_INPUT = 65487,
};

// Whether the bytes are a record of the current form (by its marker).
bool SecIsCurrentLocalRecord(const SecByteBuffer& record);

// The current form. secret: the 32-byte installation secret.
int SecLocalEncrypt(const SecByteBuffer& secret, SecRandomObject* random, const SecByteBuffer& in,
                    SecByteBuffer& out);
// Either form: the current one (checked, then deciphered; 0xB0002 when the
// check fails, SEC_E_NO_LOCAL_SECRET when secret is null) or the legacy one
// under the volume serial (4 bytes, least significant first; empty when the
// serial cannot be read).
int SecLocalDecrypt(const SecByteBuffer* secret, const SecByteBuffer& serial, const SecByteBuffer& in,
                    SecByteBuffer& out);
// The legacy derivation and decipher, exactly as the older form was read.
int SecLegacyLocalDecrypt(const SecByteBuffer& serial, const SecByteBuffer& in, SecByteBuffer& out);

enum : int { SEC_E_NO_LOCAL_SECRET = 0xE0001 };
