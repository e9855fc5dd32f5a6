// BER element headers, template decoding and DER template encoding.
#include "asn.h"

#include <cstdlib>

// Turns BER bytes into caller-supplied values and values back into DER, both driven by the same
// row tables. Decoding reads each element header, matches its identifier against the current row
// and recurses into constructed rows while a shared index walks the table. The values it yields
// mostly point into the input, so the input must outlive them. Encoding first flattens the rows
// into a list of pieces, then adds up lengths from the inside out, and last fills one exact-size
// block from its end to its start. The pieces also borrow the caller's bytes, which must stay
// unchanged until the block is filled.
static const unsigned char absentMarker = 0;
// The address itself is the mark. On decoding it differs from a null slot: null means the element
// must still match but its value is dropped, while this makes a member row count as missing. On
// encoding the two are treated alike.
void* const CK_ASN_ABSENT = const_cast<unsigned char*>(&absentMarker);

// ---- Element headers ------------------------------------------------------------
CkAsnTagScan CkAsnScanHighTag(const unsigned char* p, unsigned int len, unsigned int* octets, uint32_t* tag) {
  // Worked example: octets 81 49 give (1 << 7) | 0x49 = 201 with *octets = 2.
  uint32_t value = 0;
  for (unsigned int i = 0; i < len; ++i) {
    if (i == 0 && p[0] == 0x80) return CkAsnTagScan::Bad;
    // Tested before the shift, so no bits are lost. 8F FF FF FF 7F is the largest number taken,
    // 0xFFFFFFFF; with 90 as first octet the value reaches 1 << 25 after four octets and the fifth
    // is refused.
    if (value >> 25) return CkAsnTagScan::Bad;  // seven more bits would pass 32
    value = (value << 7) | (p[i] & 0x7F);
    if (!(p[i] & 0x80)) {
      if (value < 31) return CkAsnTagScan::Bad;
      *octets = i + 1;
      *tag = value;
      return CkAsnTagScan::Done;
    }
  }
  // The octets ran out while the continuation bit was still set. The outputs are untouched, as
  // they are on Bad.
  return CkAsnTagScan::More;
}

namespace {

// Nesting of indefinite-length elements is bounded so hostile input cannot
// exhaust the stack.
const int kMaxDepth = 32;

// Parses one header at p and checks that the whole element lies within len. The depth counts only
// the nesting met while resolving indefinite lengths. *id can be written even when the call fails;
// the three lengths are set only on success.
int decodeHeader(const unsigned char* p, unsigned int len, unsigned char* id, unsigned int* headerLength,
                 unsigned int* contentsLength, unsigned int* total, int depth) {
  if (depth > kMaxDepth || len < 2) return CK_E_DATA;
  unsigned int pos = 0;
  *id = p[pos++];
  if ((*id & 0x1F) == 0x1F) {  // a high tag number follows in base-128 octets
    unsigned int octets = 0;
    uint32_t tag = 0;
    // More counts as failure here too, because len already covers all the bytes the caller has.
    if (CkAsnScanHighTag(p + pos, len - pos, &octets, &tag) != CkAsnTagScan::Done) return CK_E_DATA;
    pos += octets;
  }
  if (pos >= len) return CK_E_DATA;
  // Only 0x81 and 0x82 of the long forms are taken: lengths stay below
  // 65,536, and the reserved octet 0xFF falls with the other forms.
  unsigned int first = p[pos++];
  unsigned int clen = 0;
  // Short form: the octet is the length itself, 0 to 127.
  if (first < 0x80) {
    clen = first;
  } else if (first == 0x81) {
    if (pos + 1 > len) return CK_E_DATA;
    clen = p[pos++];
  } else if (first == 0x82) {
    if (pos + 2 > len) return CK_E_DATA;
    // Example: 82 01 00 gives 256. Longer forms than needed are accepted, so 82 00 05 reads as 5,
    // which BER allows though DER does not.
    clen = (unsigned(p[pos]) << 8) | p[pos + 1];
    pos += 2;
  } else if (first == 0x80) {
    // A primitive element has no members to walk, so its end could not be found.
    if (!(*id & CK_ASN_CONSTRUCTED)) return CK_E_DATA;
    // Walk the members up to the end-of-contents mark.
    unsigned int at = pos;
    for (;;) {
      if (at + 2 > len) return CK_E_DATA;
      // Two zero octets at a member boundary are the end mark. Zeros inside a member's contents
      // are never seen here, since the walk steps over whole members.
      if (p[at] == 0 && p[at + 1] == 0) break;
      unsigned char mid;
      unsigned int mh, mc, mt;
      int rc = decodeHeader(p + at, len - at, &mid, &mh, &mc, &mt, depth + 1);
      if (rc) return rc;
      // mt cannot exceed len - at, because the nested call checked it, so at stays within len. It
      // is also at least 2, so the loop always advances.
      at += mt;
    }
    *headerLength = pos;
    *contentsLength = at - pos;
    *total = at + 2;
    return CK_OK;
  } else {
    return CK_E_DATA;  // other long forms are refused
  }
  // Compared by subtraction, as pos <= len holds here; nothing can wrap around.
  if (clen > len - pos) return CK_E_DATA;
  *headerLength = pos;
  *contentsLength = clen;
  *total = pos + clen;
  return CK_OK;
}

}  // namespace

int CkAsnDecodeHeader(const unsigned char* bytes, unsigned int length, unsigned char* id, unsigned int* headerLength,
                      unsigned int* contentsLength, unsigned int* total) {
  return decodeHeader(bytes, length, id, headerLength, contentsLength, total, 0);
}

// Picks the shortest length form: 127 takes one octet, 200 becomes 81 C8 and 300 becomes 82 01 2C.
// Three octets are the most it writes, so contentsLength must stay below 65,536. With contents
// null the answer covers the header alone, although contentsLength is still the length written.
unsigned int CkAsnEncodeHeader(const unsigned char* idBytes, unsigned int idLength, unsigned int contentsLength,
                               const unsigned char* contents, unsigned char* out) {
  unsigned int lenBytes = contentsLength < 128 ? 1 : contentsLength < 256 ? 2 : 3;
  unsigned int size = idLength + lenBytes + (contents ? contentsLength : 0);
  if (!out) return size;
  CkMemcpy(out, idBytes, idLength);
  unsigned char* p = out + idLength;
  if (lenBytes == 1) {
    *p++ = uint8_t(contentsLength);
  } else if (lenBytes == 2) {
    *p++ = 0x81;
    *p++ = uint8_t(contentsLength);
  } else {
    *p++ = 0x82;
    *p++ = uint8_t(contentsLength >> 8);
    *p++ = uint8_t(contentsLength);
  }
  if (contents) CkMemcpy(p, contents, contentsLength);
  return size;
}

// ---- Template decoding -----------------------------------------------------------
namespace {

// Tests the 0x20 bit, so it holds for 0x30 and also for a constructed context tag such as 0xA0.
// Such rows own the rows up to their matching end row.
bool isConstructedRow(const CkAsnTemplate& row) {
  unsigned int tag = row.tagFlags & CK_ASN_TAG_MASK;
  return (tag & CK_ASN_CONSTRUCTED) && tag != CK_ASN_ANY && tag != CK_ASN_END;
}

// Moves past a row and, for a constructed row, its members and end row.
void skipRow(const CkAsnTemplate* t, unsigned int* i) {
  if (!isConstructedRow(t[*i])) {
    ++*i;
    return;
  }
  ++*i;
  while ((t[*i].tagFlags & CK_ASN_TAG_MASK) != CK_ASN_END) skipRow(t, i);
  ++*i;
}

int decodeRow(const CkAsnTemplate* t, unsigned int* i, void* const* values, const unsigned char* p, unsigned int len,
              unsigned int* used);

// Members of a constructed row, from t[*i] to its end row.
int decodeMembers(const CkAsnTemplate* t, unsigned int* i, void* const* values, const unsigned char* p,
                  unsigned int len) {
  // pos counts the bytes of the contents already taken by earlier rows; *i moves on separately,
  // since a skipped row uses no bytes.
  unsigned int pos = 0;
  while ((t[*i].tagFlags & CK_ASN_TAG_MASK) != CK_ASN_END) {
    const CkAsnTemplate& row = t[*i];
    bool optional = row.tagFlags & CK_ASN_OPTIONAL;
    // Contents that have run out make every remaining row missing, which is fine for optional rows
    // and an error for the others.
    bool missing = pos >= len || values[row.slot] == CK_ASN_ABSENT;
    unsigned char id = 0;
    unsigned int h = 0, c = 0, total = 0;
    if (!missing) {
      int rc = CkAsnDecodeHeader(p + pos, len - pos, &id, &h, &c, &total);
      // A malformed header is an error even for an optional row; only a well-formed element with
      // another identifier counts as missing.
      if (rc) return rc;
      unsigned int tag = row.tagFlags & CK_ASN_TAG_MASK;
      // The element is not consumed, so the next row is tried on the same bytes. In
      // AsnPbeParameter, contents starting with 04 skip the optional 02 row and match the salt
      // row. A row for any element matches whatever stands there, so it is missing only when the
      // contents have ended or its slot is marked absent.
      if (tag != CK_ASN_ANY && id != tag) missing = true;
    }
    if (missing) {
      if (!optional) return CK_E_DATA;
      skipRow(t, i);
      continue;
    }
    unsigned int used = 0;
    int rc = decodeRow(t, i, values, p + pos, len - pos, &used);
    if (rc) return rc;
    pos += used;
  }
  ++*i;  // past the end row
  // Bytes left over after the last row are refused, so an element with extra members does not
  // pass.
  return pos == len ? CK_OK : CK_E_DATA;
}

int decodeRow(const CkAsnTemplate* t, unsigned int* i, void* const* values, const unsigned char* p, unsigned int len,
              unsigned int* used) {
  // The reference stays on this row while *i is advanced below, so the later uses of row still
  // mean the row being decoded.
  const CkAsnTemplate& row = t[*i];
  unsigned char id = 0;
  unsigned int h = 0, c = 0, total = 0;
  int rc = CkAsnDecodeHeader(p, len, &id, &h, &c, &total);
  if (rc) return rc;
  unsigned int tag = row.tagFlags & CK_ASN_TAG_MASK;
  // id is only the first identifier octet. The members loop has checked this already; the test
  // matters for the outermost row, which has no caller to check it.
  if (tag != CK_ASN_ANY && id != tag) return CK_E_DATA;
  *used = total;
  CkAsnElement e = {id, p + h, c, p, total};
  if (isConstructedRow(row)) {
    ++*i;
    // Only the c contents bytes are passed down, without an end-of-contents mark, so the leftover
    // check works the same for definite and indefinite lengths.
    return decodeMembers(t, i, values, p + h, c);
  }
  ++*i;
  void* slot = values[row.slot];
  // The element has been matched and is counted in *used, but its decode function does not run, so
  // no range or expected-value check is made on it.
  if (!slot) return CK_OK;
  if (tag == CK_ASN_ANY && !row.decode) {
    auto* item = static_cast<CkItem*>(slot);
    // The item covers header and contents, and for an indefinite length the end mark as well, so
    // it can be written back as it is by a raw piece.
    item->data = const_cast<unsigned char*>(p);
    item->len = total;
    return CK_OK;
  }
  if (row.decode) return row.decode(&e, slot);
  auto* item = static_cast<CkItem*>(slot);
  item->data = const_cast<unsigned char*>(e.contents);
  item->len = c;
  return CK_OK;
}

}  // namespace

// Bytes after the outermost element are not an error; compare *consumed with length where that
// matters. *consumed is set only on success, while slots may already be filled when a later row
// fails.
int CkAsnDecode(const CkAsnTemplate* t, void* const* values, const unsigned char* der, unsigned int length,
                unsigned int* consumed) {
  if (!der) return CK_E_DATA;
  unsigned int i = 0, used = 0;
  int rc = decodeRow(t, &i, values, der, length, &used);
  if (rc == CK_OK && consumed) *consumed = used;
  return rc;
}

int CkAsnDecodeStream(const CkAsnTemplate* t, void* const* values, CkAsnReader reader, void* user,
                      unsigned char** block, unsigned int* consumed) {
  const unsigned int kFirst = 2048, kLarge = 32000;
  *block = static_cast<unsigned char*>(CkAlloc(kFirst));
  if (!*block) return CK_E_ALLOC;
  unsigned int got = reader(user, *block, kFirst);
  // A reader that claims more than was asked for would make the later parsing run past the block.
  if (got > kFirst) return CK_E_DATA;
  unsigned char id;
  unsigned int h = 0, c = 0, total = 0;
  bool fits = CkAsnDecodeHeader(*block, got, &id, &h, &c, &total) == CK_OK;
  // A short first read means the input has ended, so a second read could add nothing and the
  // decode below reports the error. The header check covers the full contents, so it fails both
  // for a cut-off element and for a malformed one.
  if (!fits && got == kFirst) {
    // The element runs past the first block: read on into the large one.
    unsigned char* large = static_cast<unsigned char*>(CkRealloc(*block, kLarge));
    *block = large;
    if (!large) return CK_E_ALLOC;
    // Appends after the first bytes, with room for 32000 - 2048 = 29952 more. An element longer
    // than the whole block still fails in the decode below.
    unsigned int more = reader(user, large + got, kLarge - got);
    if (more > kLarge - got) return CK_E_DATA;
    got += more;
  }
  return CkAsnDecode(t, values, *block, got, consumed);
}

// ---- Member functions ---------------------------------------------------------------
int CkAsnDecodeUnsigned(const CkAsnElement* e, void* value) {
  // Empty integers and negative ones, whose top bit is set, are refused. Contents 00 80 pass and
  // give the single byte 80; contents 00 give an item of length 0, which is how zero is
  // represented.
  if (e->length == 0 || (e->contents[0] & 0x80)) return CK_E_DATA;
  const unsigned char* p = e->contents;
  unsigned int n = e->length;
  while (n > 0 && *p == 0) ++p, --n;
  auto* item = static_cast<CkItem*>(value);
  item->data = const_cast<unsigned char*>(p);
  item->len = n;
  return CK_OK;
}

int CkAsnDecodeInt16(const CkAsnElement* e, void* value) {
  if (e->length == 0 || (e->contents[0] & 0x80)) return CK_E_DATA;
  const unsigned char* p = e->contents;
  unsigned int n = e->length;
  while (n > 0 && *p == 0) ++p, --n;
  // Counted after leading zeros are dropped, so 00 FF FF gives 65535 while 01 00 00 is refused.
  if (n > 2) return CK_E_DATA;
  unsigned int v = 0;
  for (unsigned int k = 0; k < n; ++k) v = (v << 8) | p[k];
  *static_cast<unsigned int*>(value) = v;
  return CK_OK;
}

// Here the slot is an input: the caller must set it to the wanted number before decoding, and it
// is left unchanged.
int CkAsnDecodeExpectedInt16(const CkAsnElement* e, void* value) {
  unsigned int v = 0;
  int rc = CkAsnDecodeInt16(e, &v);
  if (rc) return rc;
  return v == *static_cast<unsigned int*>(value) ? CK_OK : CK_E_DATA;
}

int CkAsnDecodeRaw(const CkAsnElement* e, void* value) {
  auto* item = static_cast<CkItem*>(value);
  item->data = const_cast<unsigned char*>(e->contents);
  item->len = e->length;
  return CK_OK;
}

int CkAsnDecodeBitString(const CkAsnElement* e, void* value) {
  if (e->length == 0) return CK_E_DATA;
  unsigned int unused = e->contents[0];
  // The first octet counts the unused low bits of the last data byte, so a count above 0 needs at
  // least one data byte. A lone 00 is a valid empty bit string.
  if (unused > 7 || (unused > 0 && e->length < 2)) return CK_E_DATA;
  auto* bits = static_cast<CkBitString*>(value);
  bits->data = e->contents + 1;
  bits->length = e->length - 1;
  bits->unusedBits = unused;
  return CK_OK;
}

// ---- Template encoding ------------------------------------------------------------------
enum PieceSort : unsigned char { PIECE_PRIMITIVE, PIECE_RAW, PIECE_OPEN, PIECE_CLOSE };

// One entry of the flat list. Open and close pieces bracket the pieces of their members, as
// parentheses would. bytes is borrowed and is copied only when the final block is filled.
struct CkAsnPiece {
  const unsigned char* bytes;
  unsigned int length;       // contents (primitive, raw) or, once computed, contents of an open piece
  unsigned char id;
  PieceSort sort;
  unsigned char prefix[3];   // bytes between header and contents (leading 00, unused-bits count)
  unsigned char prefixLength;
  unsigned char shiftLast;   // the last content byte is shifted left by this
};

// Growing the list can move it, so pieces are referred to by index across calls to addPiece, not
// by pointer.
struct CkAsnEncoder {
  CkAsnPiece* pieces;
  unsigned int count;
  unsigned int capacity;
};

namespace {

const unsigned int kMaxLength = 32767;

int addPiece(CkAsnEncoder* enc, const CkAsnPiece& piece) {
  if (enc->count == enc->capacity) {
    unsigned int cap = enc->capacity + 10;
    // Bounds the list: capacity grows in steps of 10, and 4 * 8180 + 40 = 32760 passes while 8190
    // does not, so 8180 pieces are the most.
    if (4 * cap + 40 > 32766) return CK_E_ENCODE;
    auto* grown = static_cast<CkAsnPiece*>(std::realloc(enc->pieces, cap * sizeof(CkAsnPiece)));
    if (!grown) return CK_E_ALLOC;
    enc->pieces = grown;
    enc->capacity = cap;
  }
  if (piece.length > kMaxLength) return CK_E_ENCODE;
  enc->pieces[enc->count++] = piece;
  return CK_OK;
}

int encodeRows(const CkAsnTemplate* t, unsigned int* i, void* const* values, CkAsnEncoder* enc);

int encodeRow(const CkAsnTemplate* t, unsigned int* i, void* const* values, CkAsnEncoder* enc) {
  const CkAsnTemplate& row = t[*i];
  unsigned char id = uint8_t(row.tagFlags & CK_ASN_TAG_MASK);
  if (isConstructedRow(row)) {
    ++*i;
    // The length is not known yet and stays 0 until CkAsnEncode reaches the matching close piece.
    // Constructed rows are emitted without looking at their slot or at the optional flag, even if
    // all their members turn out to be left out.
    int rc = addPiece(enc, {nullptr, 0, id, PIECE_OPEN, {}, 0, 0});
    if (!rc) rc = encodeRows(t, i, values, enc);
    if (!rc) rc = addPiece(enc, {nullptr, 0, id, PIECE_CLOSE, {}, 0, 0});
    return rc;
  }
  ++*i;
  const void* value = values[row.slot];
  // A required value that was not supplied is reported as the caller's mistake, not as bad data.
  if (!value || value == CK_ASN_ABSENT) return (row.tagFlags & CK_ASN_OPTIONAL) ? CK_OK : CK_E_INTERNAL;
  if (row.encode) return row.encode(value, enc, id);
  auto* item = static_cast<const CkItem*>(value);
  // The bytes already carry their own header, so no identifier is attached.
  if (id == CK_ASN_ANY) return addPiece(enc, {item->data, item->len, 0, PIECE_RAW, {}, 0, 0});
  return addPiece(enc, {item->data, item->len, id, PIECE_PRIMITIVE, {}, 0, 0});
}

int encodeRows(const CkAsnTemplate* t, unsigned int* i, void* const* values, CkAsnEncoder* enc) {
  while ((t[*i].tagFlags & CK_ASN_TAG_MASK) != CK_ASN_END) {
    int rc = encodeRow(t, i, values, enc);
    if (rc) return rc;
  }
  ++*i;
  return CK_OK;
}

// Must agree with CkAsnEncodeHeader for a one-octet identifier, since the block size and the write
// positions both rest on it.
unsigned int headerSize(unsigned int contents) { return 1 + (contents < 128 ? 1 : contents < 256 ? 2 : 3); }

unsigned int pieceSize(const CkAsnPiece& p) {
  if (p.sort == PIECE_RAW) return p.length;
  if (p.sort == PIECE_CLOSE) return 0;
  unsigned int contents = p.length + (p.sort == PIECE_PRIMITIVE ? p.prefixLength : 0);
  return headerSize(contents) + contents;
}

}  // namespace

int CkAsnEncodeUnsigned(const void* value, CkAsnEncoder* enc, unsigned char id) {
  auto* item = static_cast<const CkItem*>(value);
  const unsigned char* p = item->data;
  unsigned int n = item->len;
  while (n > 0 && *p == 0) ++p, --n;
  CkAsnPiece piece = {p, n, id, PIECE_PRIMITIVE, {}, 0, 0};
  // A set top bit would read as negative, so 80 is written as 00 80. Zero has no bytes left after
  // stripping, and the prefix alone forms its single 00 octet.
  if (n == 0 || (p[0] & 0x80)) piece.prefixLength = 1;  // prefix[0] is already 00
  return addPiece(enc, piece);
}

int CkAsnEncodeInt16(const void* value, CkAsnEncoder* enc, unsigned char id) {
  unsigned int v = *static_cast<const unsigned int*>(value) & 0xFFFF;
  CkAsnPiece piece = {nullptr, 0, id, PIECE_PRIMITIVE, {}, 0, 0};
  unsigned char bytes[3] = {0, uint8_t(v >> 8), uint8_t(v)};
  // Finds the shortest form that stays positive: 5 gives 05, 0x80 gives 00 80, 0x1234 gives 12 34
  // and 0x8000 gives 00 80 00.
  unsigned int start = v >= 0x100 ? 1 : 2;
  if (bytes[start] & 0x80) --start;
  piece.prefixLength = uint8_t(3 - start);
  // The value goes wholly into the prefix, because the local array is gone by the time the block
  // is filled, while the piece keeps its own copy of the prefix.
  CkMemcpy(piece.prefix, bytes + start, piece.prefixLength);
  return addPiece(enc, piece);
}

int CkAsnEncodeRaw(const void* value, CkAsnEncoder* enc, unsigned char id) {
  auto* item = static_cast<const CkItem*>(value);
  return addPiece(enc, {item->data, item->len, id, PIECE_PRIMITIVE, {}, 0, 0});
}

int CkAsnEncodeBitString(const void* value, CkAsnEncoder* enc, unsigned char id) {
  auto* bits = static_cast<const CkBitString*>(value);
  if (bits->unusedBits > 7) return CK_E_INTERNAL;
  // The count octet travels as the prefix. The last byte is expected with its used bits at the low
  // end: 05 with 5 unused bits is written as A0. Empty data has no byte to shift.
  CkAsnPiece piece = {bits->data, bits->length, id, PIECE_PRIMITIVE, {uint8_t(bits->unusedBits)}, 1,
                      uint8_t(bits->length ? bits->unusedBits : 0)};
  return addPiece(enc, piece);
}

int CkAsnEncode(const CkAsnTemplate* t, void* const* values, unsigned char** out, unsigned int* outLength) {
  *out = nullptr;
  *outLength = 0;
  CkAsnEncoder enc = {nullptr, 0, 0};
  unsigned int i = 0;
  int rc = encodeRow(t, &i, values, &enc);
  // Lengths bottom-up: each open piece learns the size of its members.
  unsigned int total = 0;
  if (!rc) {
    unsigned int stack[64];
    // sums[d] gathers the encoded size of the pieces at nesting level d, and sums[0] that of the
    // whole. A sequence of the integer 5 and a three-byte octet string has members of 3 and 5
    // bytes, so its length becomes 8 and sums[0] becomes 10.
    unsigned long sums[65] = {0};
    int depth = 0;
    for (unsigned int k = 0; k < enc.count && !rc; ++k) {
      CkAsnPiece& p = enc.pieces[k];
      if (p.sort == PIECE_OPEN) {
        if (depth == 64) rc = CK_E_ENCODE;
        stack[depth++] = k;
        sums[depth] = 0;
      } else if (p.sort == PIECE_CLOSE) {
        CkAsnPiece& open = enc.pieces[stack[--depth]];
        if (sums[depth + 1] > kMaxLength) rc = CK_E_ENCODE;
        open.length = unsigned(sums[depth + 1]);
        // The length must be stored first, as pieceSize derives the header size from it: 127 bytes
        // of members need a 2-byte header, 128 need 3.
        sums[depth] += pieceSize(open);
      } else {
        sums[depth] += pieceSize(p);
      }
    }
    if (!rc && sums[0] > kMaxLength) rc = CK_E_ENCODE;
    total = unsigned(sums[0]);
  }
  unsigned char* block = nullptr;
  if (!rc) {
    block = static_cast<unsigned char*>(CkAlloc(total));
    if (!block) rc = CK_E_ALLOC;
  }
  if (!rc) {
    // Written from the end backwards: contents first, then headers in front.
    unsigned int pos = total;
    // An open piece is listed before its members, so going backwards its header is written right
    // after them and lands directly in front. pos ends at 0 because each step takes off exactly
    // what pieceSize counted.
    for (unsigned int k = enc.count; k-- > 0;) {
      const CkAsnPiece& p = enc.pieces[k];
      switch (p.sort) {
        case PIECE_CLOSE:
          break;
        case PIECE_RAW:
          pos -= p.length;
          CkMemcpy(block + pos, p.bytes, p.length);
          break;
        case PIECE_PRIMITIVE: {
          pos -= p.length;
          CkMemcpy(block + pos, p.bytes, p.length);
          // Shifts the copy in the block, so the caller's data stays as it was.
          if (p.shiftLast && p.length) block[pos + p.length - 1] = uint8_t(block[pos + p.length - 1] << p.shiftLast);
          pos -= p.prefixLength;
          CkMemcpy(block + pos, p.prefix, p.prefixLength);
          unsigned int contents = p.length + p.prefixLength;
          unsigned int h = headerSize(contents);
          pos -= h;
          CkAsnEncodeHeader(&p.id, 1, contents, nullptr, block + pos);
          break;
        }
        case PIECE_OPEN: {
          unsigned int h = headerSize(p.length);
          pos -= h;
          CkAsnEncodeHeader(&p.id, 1, p.length, nullptr, block + pos);
          break;
        }
      }
    }
    *out = block;
    *outLength = total;
  }
  // Runs on success and failure alike. The list came from std::realloc and so goes back through
  // std::free, unlike the returned block.
  std::free(enc.pieces);
  return rc;
}

// ---- Templates --------------------------------------------------------------------------
#define ROW(tag, dec, enc, slot) {uint32_t(tag), dec, enc, slot}
#define SEQ ROW(0x30, nullptr, nullptr, 0)
#define END ROW(CK_ASN_END, nullptr, nullptr, 0)
#define UINT(slot) ROW(0x02, CkAsnDecodeUnsigned, CkAsnEncodeUnsigned, slot)

// In all these tables the slot numbers fix the order of the caller's values array, so a renumbered
// row means changing every caller that fills it.
const CkAsnTemplate AsnRc2Parameter[] = {
    SEQ, ROW(0x02, CkAsnDecodeInt16, CkAsnEncodeInt16, 0), ROW(0x04, CkAsnDecodeRaw, CkAsnEncodeRaw, 1), END};
const CkAsnTemplate AsnRsaPublicKey[] = {SEQ, UINT(0), UINT(1), END};
// Slot 0 is read in both directions: as the version to demand when decoding and as the version to
// write when encoding.
const CkAsnTemplate AsnRsaPrivateKey[] = {
    SEQ,     ROW(0x02, CkAsnDecodeExpectedInt16, CkAsnEncodeInt16, 0),
    UINT(1), UINT(2), UINT(3), UINT(4), UINT(5), UINT(6), UINT(7), UINT(8), END};
// The parameters are required here: an element holding only the oid fails to decode, and a null
// slot fails to encode.
const CkAsnTemplate AsnAlgorithmIdentifier[] = {SEQ, ROW(0x06, CkAsnDecodeRaw, CkAsnEncodeRaw, 0),
                                                ROW(CK_ASN_ANY, nullptr, nullptr, 1), END};
// The inner sequence repeats the algorithm rows with optional parameters, so contents that end
// after the oid are accepted. Slot 1 is then left untouched, and the caller should preset it to
// tell the cases apart.
const CkAsnTemplate AsnSubjectPublicKeyInfo[] = {SEQ,
                                                 SEQ,
                                                 ROW(0x06, CkAsnDecodeRaw, CkAsnEncodeRaw, 0),
                                                 ROW(CK_ASN_ANY | CK_ASN_OPTIONAL, nullptr, nullptr, 1),
                                                 END,
                                                 ROW(0x03, CkAsnDecodeBitString, CkAsnEncodeBitString, 2),
                                                 END};
const CkAsnTemplate AsnPrivateKeyInfo[] = {SEQ,
                                           ROW(0x02, CkAsnDecodeExpectedInt16, CkAsnEncodeInt16, 0),
                                           SEQ,
                                           ROW(0x06, CkAsnDecodeRaw, CkAsnEncodeRaw, 1),
                                           ROW(CK_ASN_ANY | CK_ASN_OPTIONAL, nullptr, nullptr, 2),
                                           END,
                                           ROW(0x04, CkAsnDecodeRaw, CkAsnEncodeRaw, 3),
                                           END};
// The leading integer and the salt have different tags, so one look at the identifier decides
// whether the integer is there. When it is missing, slot 0 keeps whatever the caller put in it.
const CkAsnTemplate AsnPbeParameter[] = {SEQ,
                                         ROW(0x02 | CK_ASN_OPTIONAL, CkAsnDecodeInt16, CkAsnEncodeInt16, 0),
                                         ROW(0x04, CkAsnDecodeRaw, CkAsnEncodeRaw, 1),
                                         ROW(0x02, CkAsnDecodeInt16, CkAsnEncodeInt16, 2),
                                         END};
