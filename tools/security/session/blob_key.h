// The key that enciphers the items the tool carries inside itself (its
// trust anchors and public keys): RC2 in CBC mode with 128 effective key
// bits and PKCS #5 padding, whose 16-byte key and 8-byte IV are built at
// run time from the stored constants below, each byte XORed with the mask.
// The items are public values; enciphering them keeps them from being
// found or changed by a plain search of the file, nothing more.
#pragma once

#include <cstdint>

constexpr unsigned char kSecBlobKeyStored[16] = {0x1E, 0x2F, 0x36, 0x33, 0x3B, 0x28, 0x3F, 0x7A,
                                                 0x0E, 0x28, 0x2F, 0x29, 0x2E, 0x7A, 0x6B, 0x6A};
constexpr unsigned char kSecBlobIvStored[8] = {0x13, 0x34, 0x2C, 0x3B, 0x36, 0x33, 0x3E, 0x7B};
constexpr unsigned char kSecBlobMask = 0x5A;
constexpr unsigned kSecBlobEffectiveBits = 128;

// The built-in items, in the order of the blob table.
enum SecBlobIndex : unsigned {
  SEC_BLOB_HOST_ANCHOR_1,
  SEC_BLOB_HOST_ANCHOR_2,
  SEC_BLOB_SWITCH_KEY,
  SEC_BLOB_IP_KEY_1,
  SEC_BLOB_IP_KEY_2,
  SEC_BLOB_IP_KEY_3,
  SEC_BLOB_IP_KEY_4,
  SEC_BLOB_IP_KEY_5,
  SEC_BLOB_COUNT,
};

struct SecBlob {
  const unsigned char* data;
  uint16_t length;
};

// Made at build time from a folder of DER files (builtin_blobs.cpp).
extern const SecBlob kSecBuiltinBlobs[SEC_BLOB_COUNT];
// The value a valid switch token yields, stored plain.
extern const unsigned char kSecSwitchConstant[64];
