// The element codec: BER element headers read from a byte buffer, DER
// headers written, encoded sizes, and the helpers that read an element's
// content, copy or skip a whole element and walk a constructed content.
#pragma once

#include <cstdint>

#include "byte_buffer.h"
#include "sec_object.h"

enum : uint32_t {
  SEC_ASN_DEFINITE = 1u,
  SEC_ASN_CONSTRUCTED = 2u,
};
enum : uint32_t {
  SEC_ASN_UNIVERSAL = 0,
  SEC_ASN_APPLICATION = 1,
  SEC_ASN_CONTEXT = 2,
  SEC_ASN_PRIVATE = 3,
};
enum : uint32_t {
  SEC_TAG_BOOLEAN = 1,
  SEC_TAG_INTEGER = 2,
  SEC_TAG_BIT_STRING = 3,
  SEC_TAG_OCTET_STRING = 4,
  SEC_TAG_NULL = 5,
  SEC_TAG_OID = 6,
  SEC_TAG_SEQUENCE = 16,
  SEC_TAG_SET = 17,
  SEC_TAG_UTC_TIME = 23,
};

struct SecAsnHeader {
  uint32_t flags;     // SEC_ASN_DEFINITE, SEC_ASN_CONSTRUCTED
  uint32_t length;    // content length (definite only)
  uint32_t tag;
  uint32_t tagClass;
  uint32_t consumed;  // octets of the element read so far (header, then content)
  uint32_t headerOctets;  // octets of the header as read

  bool definite() const { return flags & SEC_ASN_DEFINITE; }
  bool constructed() const { return flags & SEC_ASN_CONSTRUCTED; }
  bool IsEnd() const { return tag == 0 && tagClass == 0 && !constructed() && definite() && length == 0; }
  bool Is(uint32_t t, uint32_t c = SEC_ASN_UNIVERSAL) const { return tag == t && tagClass == c; }
};

SecAsnHeader SecAsnMakeHeader(uint32_t tag, uint32_t length, bool constructed = false,
                              uint32_t tagClass = SEC_ASN_UNIVERSAL, bool definite = true);

// Reads the identifier and length octets from the front of the buffer,
// advancing it and adding each octet to *counter and to header->consumed
// (which starts at 0). 0x40001 when the buffer ends inside the header;
// 0x40002 for what BER forbids or this reader cannot hold: a tag number in
// the long form that is below 31, starts with a zero group (0x80) or does
// not fit 32 bits; more than four length octets (so also the reserved
// 0xFF); an indefinite primitive element.
int SecAsnReadHeader(SecByteBuffer& buffer, uint32_t* counter, SecAsnHeader* header);
// Appends the identifier and length octets (0x40002 when the buffer would
// pass 65535 bytes).
int SecAsnWriteHeader(const SecAsnHeader& header, SecByteBuffer& out);
// Appends 00 00 for an indefinite header.
int SecAsnWriteEnd(const SecAsnHeader& header, SecByteBuffer& out);
uint32_t SecAsnHeaderSize(const SecAsnHeader& header);
uint32_t SecAsnElementSize(uint32_t contentLength);
uint32_t SecAsnElementSizeForTag(uint32_t tag, uint32_t contentLength);

// The content of an element (after its header) as one buffer; a primitive
// definite content is shared with the input, a constructed one gathered
// from its primitive pieces in order.
int SecAsnReadContent(SecByteBuffer& buffer, SecAsnHeader* header, SecByteBuffer& out);
// The whole element, header written anew in its shortest form, appended to out.
int SecAsnCopyElement(SecByteBuffer& out, SecByteBuffer& buffer, SecAsnHeader* header);
int SecAsnSkipElement(SecByteBuffer& buffer, SecAsnHeader* header);

// Takes the elements of a constructed content one at a time.
class SecAsnReader {
 public:
  virtual ~SecAsnReader();
  // Called with one inner element's header; reads or skips its content.
  virtual int OnElement(SecByteBuffer& buffer, SecAsnHeader* header) = 0;
  // 0 when every required field was seen, else 0x40002.
  virtual int Finish();

 protected:
  uint32_t taken_ = 0;
  bool complete_ = false;
};

// Walks the content of a constructed element through the reader.
int SecAsnReadConstructed(SecAsnReader& reader, SecByteBuffer& buffer, SecAsnHeader* header);
// Reads one header, requires a SEQUENCE and walks it.
int SecAsnDecodeSequence(SecByteBuffer& buffer, SecAsnReader& reader);

// Nesting deeper than this is refused (0x40002), so that crafted input
// cannot exhaust the stack.
constexpr unsigned kSecAsnMaxDepth = 64;
