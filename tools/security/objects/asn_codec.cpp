// BER element headers, DER header writing and the content helpers.
#include "asn_codec.h"

#include "asn.h"

namespace {

// Content octets of a definite element not yet read.
uint32_t Remaining(const SecAsnHeader* h) {
  uint32_t read = h->consumed - h->headerOctets;
  return read < h->length ? h->length - read : 0;
}

int ContentInto(SecByteBuffer& buffer, SecAsnHeader* header, SecByteBuffer& out, unsigned depth);
int Skip(SecByteBuffer& buffer, SecAsnHeader* header, unsigned depth);

// Reads the inner elements of a constructed content (bounded by its length
// when definite), handing each to `each`.
template <class Each>
int WalkInner(SecByteBuffer& buffer, SecAsnHeader* header, unsigned depth, Each each) {
  if (depth >= kSecAsnMaxDepth) return SEC_E_ASN_FORMAT;
  if (header->definite()) {
    uint32_t remaining = Remaining(header);
    if (buffer.length() < remaining) return SEC_E_ASN_FORMAT;
    SecByteBuffer bound = SecByteBuffer::Slice(buffer, 0, remaining);
    uint32_t used = 0;
    while (used < remaining) {
      SecAsnHeader inner;
      int rc = SecAsnReadHeader(bound, &used, &inner);
      if (rc) return SEC_E_ASN_FORMAT;  // a header that runs past the declared length
      rc = each(bound, &inner, depth + 1);
      if (rc) return rc;
      used = uint32_t(remaining - bound.length());
    }
    buffer.Skip(remaining);
    header->consumed += remaining;
    return SEC_OK;
  }
  for (;;) {
    size_t before = buffer.length();
    SecAsnHeader inner;
    uint32_t ignored = 0;
    int rc = SecAsnReadHeader(buffer, &ignored, &inner);
    if (rc) return rc;
    if (inner.IsEnd()) {
      header->consumed += uint32_t(before - buffer.length());
      return SEC_OK;
    }
    rc = each(buffer, &inner, depth + 1);
    header->consumed += uint32_t(before - buffer.length());
    if (rc) return rc;
  }
}

int ContentInto(SecByteBuffer& buffer, SecAsnHeader* header, SecByteBuffer& out, unsigned depth) {
  if (!header->constructed()) {
    uint32_t n = Remaining(header);
    if (buffer.length() < n) return SEC_E_ASN_FORMAT;
    if (!out.Append(buffer.data(), n)) return SEC_E_ASN_FORMAT;
    buffer.Skip(n);
    header->consumed += n;
    return SEC_OK;
  }
  return WalkInner(buffer, header, depth, [&out](SecByteBuffer& b, SecAsnHeader* inner, unsigned d) {
    return ContentInto(b, inner, out, d);
  });
}

int Skip(SecByteBuffer& buffer, SecAsnHeader* header, unsigned depth) {
  if (header->definite()) {
    uint32_t n = Remaining(header);
    if (buffer.length() < n) return SEC_E_ASN_FORMAT;
    buffer.Skip(n);
    header->consumed += n;
    return SEC_OK;
  }
  return WalkInner(buffer, header, depth,
                   [](SecByteBuffer& b, SecAsnHeader* inner, unsigned d) { return Skip(b, inner, d); });
}

unsigned TagOctets(uint32_t tag) {
  unsigned n = 1;
  while (tag >>= 7) ++n;
  return n;
}

}  // namespace

SecAsnHeader SecAsnMakeHeader(uint32_t tag, uint32_t length, bool constructed, uint32_t tagClass, bool definite) {
  SecAsnHeader h = {};
  h.flags = (definite ? SEC_ASN_DEFINITE : 0u) | (constructed ? SEC_ASN_CONSTRUCTED : 0u);
  h.length = definite ? length : 0;
  h.tag = tag;
  h.tagClass = tagClass;
  return h;
}

int SecAsnReadHeader(SecByteBuffer& buffer, uint32_t* counter, SecAsnHeader* header) {
  *header = SecAsnHeader{};
  size_t pos = 0;
  size_t n = buffer.length();
  const unsigned char* p = buffer.data();
  if (pos >= n) return SEC_E_ASN_SHORT;
  unsigned char id = p[pos++];
  header->tagClass = id >> 6;
  if (id & 0x20) header->flags |= SEC_ASN_CONSTRUCTED;
  uint32_t tag = id & 0x1F;
  if (tag == 0x1F) {
    // The same rules as the library's template decoder: a minimal number of
    // 31 or more that fits 32 bits.
    unsigned octets = 0;
    switch (CkAsnScanHighTag(p + pos, unsigned(n - pos), &octets, &tag)) {
      case CkAsnTagScan::Done: break;
      case CkAsnTagScan::More: return SEC_E_ASN_SHORT;
      case CkAsnTagScan::Bad: return SEC_E_ASN_FORMAT;
    }
    pos += octets;
  }
  header->tag = tag;
  if (pos >= n) return SEC_E_ASN_SHORT;
  unsigned char first = p[pos++];
  if (first < 0x80) {
    header->flags |= SEC_ASN_DEFINITE;
    header->length = first;
  } else if (first == 0x80) {
    if (!header->constructed()) return SEC_E_ASN_FORMAT;  // indefinite needs a constructed element
  } else {
    // At most four length octets (a 32-bit length), which also refuses the
    // reserved octet 0xFF; judged before the octets arrive, so a streamed
    // header is refused at the same octet.
    unsigned count = first & 0x7F;
    if (count > 4) return SEC_E_ASN_FORMAT;
    uint32_t length = 0;
    for (unsigned i = 0; i < count; ++i) {
      if (pos >= n) return SEC_E_ASN_SHORT;
      length = (length << 8) | p[pos++];
    }
    header->flags |= SEC_ASN_DEFINITE;
    header->length = length;
  }
  buffer.Skip(pos);
  header->consumed = header->headerOctets = uint32_t(pos);
  if (counter) *counter += uint32_t(pos);
  return SEC_OK;
}

uint32_t SecAsnHeaderSize(const SecAsnHeader& h) {
  uint32_t size = h.tag > 30 ? 1 + TagOctets(h.tag) : 1;
  if (!h.definite() || h.length < 128) return size + 1;
  if (h.length < 256) return size + 2;
  if (h.length <= 0xFFFF) return size + 3;
  if (h.length <= 0xFFFFFF) return size + 4;
  return size + 5;
}

int SecAsnWriteHeader(const SecAsnHeader& h, SecByteBuffer& out) {
  unsigned char bytes[16];
  unsigned n = 0;
  unsigned char id = uint8_t((h.tagClass & 3) << 6) | (h.constructed() ? 0x20 : 0);
  if (h.tag <= 30) {
    bytes[n++] = id | uint8_t(h.tag);
  } else {
    bytes[n++] = id | 0x1F;
    unsigned count = TagOctets(h.tag);
    for (unsigned i = count; i-- > 0;) bytes[n++] = uint8_t(((h.tag >> (7 * i)) & 0x7F) | (i ? 0x80 : 0));
  }
  if (!h.definite()) {
    bytes[n++] = 0x80;
  } else if (h.length < 128) {
    bytes[n++] = uint8_t(h.length);
  } else {
    unsigned count = h.length < 256 ? 1 : h.length <= 0xFFFF ? 2 : h.length <= 0xFFFFFF ? 3 : 4;
    bytes[n++] = uint8_t(0x80 | count);
    for (unsigned i = count; i-- > 0;) bytes[n++] = uint8_t(h.length >> (8 * i));
  }
  return out.Append(bytes, n) ? SEC_OK : SEC_E_ASN_FORMAT;
}

int SecAsnWriteEnd(const SecAsnHeader& h, SecByteBuffer& out) {
  static const unsigned char end[2] = {0, 0};
  if (h.definite()) return SEC_OK;
  return out.Append(end, 2) ? SEC_OK : SEC_E_ASN_FORMAT;
}

uint32_t SecAsnElementSize(uint32_t n) {
  if (n < 128) return n + 2;
  if (n < 256) return n + 3;
  if (n < 65536) return n + 4;
  if (n <= 0xFFFFFF) return n + 5;
  return n + 6;
}

uint32_t SecAsnElementSizeForTag(uint32_t tag, uint32_t n) {
  return SecAsnElementSize(n) + (tag > 30 ? TagOctets(tag) : 0);
}

int SecAsnReadContent(SecByteBuffer& buffer, SecAsnHeader* header, SecByteBuffer& out) {
  if (!header->constructed()) {
    uint32_t n = Remaining(header);
    if (buffer.length() < n) return SEC_E_ASN_FORMAT;
    out = SecByteBuffer::Slice(buffer, 0, n);
    buffer.Skip(n);
    header->consumed += n;
    return SEC_OK;
  }
  SecByteBuffer gathered;
  int rc = ContentInto(buffer, header, gathered, 0);
  if (rc) return rc;
  out = gathered;
  return SEC_OK;
}

int SecAsnCopyElement(SecByteBuffer& out, SecByteBuffer& buffer, SecAsnHeader* header) {
  SecByteBuffer before(buffer);
  int rc = Skip(buffer, header, 0);
  if (rc) return rc;
  size_t skipped = before.length() - buffer.length();
  rc = SecAsnWriteHeader(*header, out);
  if (rc) return rc;
  return out.Append(before.data(), skipped) ? SEC_OK : SEC_E_ASN_FORMAT;
}

int SecAsnSkipElement(SecByteBuffer& buffer, SecAsnHeader* header) { return Skip(buffer, header, 0); }

SecAsnReader::~SecAsnReader() = default;

int SecAsnReader::Finish() { return complete_ ? SEC_OK : SEC_E_ASN_FORMAT; }

int SecAsnReadConstructed(SecAsnReader& reader, SecByteBuffer& buffer, SecAsnHeader* header) {
  if (!header->constructed()) return SEC_E_ASN_FORMAT;
  int rc = WalkInner(buffer, header, 0, [&reader](SecByteBuffer& b, SecAsnHeader* inner, unsigned) {
    return reader.OnElement(b, inner);
  });
  if (rc) return rc;
  return reader.Finish();
}

int SecAsnDecodeSequence(SecByteBuffer& buffer, SecAsnReader& reader) {
  SecAsnHeader header;
  int rc = SecAsnReadHeader(buffer, nullptr, &header);
  if (rc) return rc;
  if (!header.Is(SEC_TAG_SEQUENCE) || !header.constructed()) return SEC_E_ASN_FORMAT;
  return SecAsnReadConstructed(reader, buffer, &header);
}
