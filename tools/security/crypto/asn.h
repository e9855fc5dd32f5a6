// The library's table-driven BER decoder and DER encoder.
//
// A template is an array of rows {tag and flags, decode function, encode
// function, slot}. The slot indexes the array of value pointers the caller
// passes. A constructed row is followed by its member rows and closed by a
// CK_ASN_END row.
#pragma once

#include "ck_internal.h"

enum : uint32_t {
  CK_ASN_TAG_MASK = 0xFF,
  CK_ASN_CONSTRUCTED = 0x20,
  CK_ASN_ANY = 0x1D,  // any element: decoded whole (header included), encoded as the slot's bytes
  CK_ASN_END = 0x1E,  // end of the members of the innermost constructed row
  CK_ASN_OPTIONAL = 0x100,
};

// A decoded element.
struct CkAsnElement {
  unsigned char id;               // identifier octet
  const unsigned char* contents;
  unsigned int length;            // of the contents
  const unsigned char* whole;     // the element with its header
  unsigned int wholeLength;
};

// A BIT STRING value.
struct CkBitString {
  const unsigned char* data;
  unsigned int length;
  unsigned int unusedBits;
};

struct CkAsnEncoder;
typedef int (*CkAsnDecodeFn)(const CkAsnElement* element, void* value);
typedef int (*CkAsnEncodeFn)(const void* value, CkAsnEncoder* encoder, unsigned char id);

struct CkAsnTemplate {
  uint32_t tagFlags;
  CkAsnDecodeFn decode;
  CkAsnEncodeFn encode;
  unsigned int slot;
};

// A slot holding this marks its element as missing.
extern void* const CK_ASN_ABSENT;

// Reading the tag number of a high-tag-number identifier: the base-128
// octets that follow an identifier octet whose low five bits are all ones.
// p points at the first of them and len counts the octets at hand. Each
// octet is judged as it is read, so a reader that gets the octets one at a
// time refuses at the same octet as one that has them all. Refused: a first
// octet of 0x80 (a leading zero group), a number below 31 (which has the
// one-octet form) and a number that does not fit 32 bits.
enum class CkAsnTagScan { Done, More, Bad };
CkAsnTagScan CkAsnScanHighTag(const unsigned char* p, unsigned int len, unsigned int* octets, uint32_t* tag);

// Element header: identifier octet, header length, contents length; an
// indefinite length (constructed only) is resolved by walking the members
// to the end-of-contents mark, and *total then includes the mark.
int CkAsnDecodeHeader(const unsigned char* bytes, unsigned int length, unsigned char* id, unsigned int* headerLength,
                      unsigned int* contentsLength, unsigned int* total);
// Writes a DER header (and the contents when given) and answers its size;
// with out null only the size is computed. A high tag number is copied
// from idBytes.
unsigned int CkAsnEncodeHeader(const unsigned char* idBytes, unsigned int idLength, unsigned int contentsLength,
                               const unsigned char* contents, unsigned char* out);

// Decodes one element by the template; *consumed (when asked) is its length.
int CkAsnDecode(const CkAsnTemplate* t, void* const* values, const unsigned char* der, unsigned int length,
                unsigned int* consumed);
// Reads up to want bytes into out and answers how many; fewer than asked
// marks the end of the input.
typedef unsigned int (*CkAsnReader)(void* user, unsigned char* out, unsigned int want);
// Decodes one element read through a reader: a first block of 2048 bytes,
// and when the element does not fit, a block of 32,000 bytes. *block holds
// the bytes the decoded values point into; the caller frees it with CkFree
// (also on failure).
int CkAsnDecodeStream(const CkAsnTemplate* t, void* const* values, CkAsnReader reader, void* user,
                      unsigned char** block, unsigned int* consumed);
// Encodes by the template into one new block (freed by the caller with CkFree).
int CkAsnEncode(const CkAsnTemplate* t, void* const* values, unsigned char** out, unsigned int* outLength);

// Member functions.
int CkAsnDecodeUnsigned(const CkAsnElement* e, void* value);  // CkItem
int CkAsnEncodeUnsigned(const void* value, CkAsnEncoder* enc, unsigned char id);
int CkAsnDecodeInt16(const CkAsnElement* e, void* value);  // unsigned int
int CkAsnEncodeInt16(const void* value, CkAsnEncoder* enc, unsigned char id);
int CkAsnDecodeExpectedInt16(const CkAsnElement* e, void* value);  // unsigned int holding the expected value
int CkAsnDecodeRaw(const CkAsnElement* e, void* value);  // CkItem
int CkAsnEncodeRaw(const void* value, CkAsnEncoder* enc, unsigned char id);
int CkAsnDecodeBitString(const CkAsnElement* e, void* value);  // CkBitString
int CkAsnEncodeBitString(const void* value, CkAsnEncoder* enc, unsigned char id);

// The templates.
extern const CkAsnTemplate AsnRc2Parameter[];          // slots: version (unsigned), iv (CkItem)
extern const CkAsnTemplate AsnRsaPublicKey[];          // modulus, publicExponent (CkItem)
extern const CkAsnTemplate AsnRsaPrivateKey[];         // version (unsigned, 0), then eight CkItem
extern const CkAsnTemplate AsnAlgorithmIdentifier[];   // oid (CkItem), parameters (CkItem, whole element)
extern const CkAsnTemplate AsnSubjectPublicKeyInfo[];  // oid, parameters (optional), key (CkBitString)
extern const CkAsnTemplate AsnPrivateKeyInfo[];        // version (0), oid, parameters (optional), key (CkItem)
extern const CkAsnTemplate AsnPbeParameter[];          // optional leading integer, salt (CkItem), iterations
