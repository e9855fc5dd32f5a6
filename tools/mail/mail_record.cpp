// Mail records, their parts, the tool's growing texts and the attachment
// record.
#include "mail_record.h"

#include <cstring>

#include "qel/byte_io.h"
#include "qel/mem.h"
#include "qel/packing.h"
#include "windows.h"

namespace mail {

// Builds, grows and frees mail records: the linked parts, the single texts, and the byte fields of
// the attachment record inside a part. Parts enter through MailAddPiece and grow through
// PieceAppend, which first gives borrowed data a block of its own. Part data that is refused
// leaves a mark on the part or the record, and MailOverLimits looks at those marks as well as at
// the packed size. Record texts grow through TextAppend, which takes an addition whole or not at
// all.
MailRecord* MailNew() { return static_cast<MailRecord*>(Mem_StdAlloc2(sizeof(MailRecord), 0)); }

// TextFree sets each pointer to null, so a second call finds nothing to free. A new text field has
// to join this list, or MailFree will not release it.
void MailFreeTexts(MailRecord* r) {
  if (r == nullptr) return;
  for (char** t : {&r->date, &r->from, &r->to, &r->cc, &r->bcc, &r->subject, &r->screenName, &r->listA, &r->listB,
                   &r->pendingText, &r->folderName, &r->statusText}) {
    TextFree(t);
  }
}

void MailFree(MailRecord* r) {
  if (r == nullptr) return;
  MailPiece* p = r->parts;
  while (p != nullptr) {
    MailPiece* next = p->next;
    // Borrowed data is a slice of the backing block, which is released once below; it must not be
    // freed by itself.
    if (p->borrowed == 0) Mem_Free2(p->data);
    Mem_Free2(p);
    p = next;
  }
  Mem_Free2(r->backing);
  MailFreeTexts(r);
  MailFree(r->nested);
  Mem_Free2(r);
}

namespace {

// A part whose data lies in its record's backing block gets a block of its
// own, so that it can grow (the backing block cannot).
bool OwnData(MailPiece* p) {
  // The pointer and the mark change only once the new block exists, so a failed allocation leaves
  // the part readable and still borrowed. This has to come before any reallocation, since borrowed
  // data may start in the middle of the backing block.
  if (p->borrowed == 0) return true;
  auto* own = static_cast<uint8_t*>(Mem_StdAlloc2(size_t{p->length} + 1, 0));
  if (own == nullptr) return false;
  if (p->data != nullptr) std::memcpy(own, p->data, p->length);
  p->data = own;
  p->borrowed = 0;
  return true;
}

}  // namespace

MailPiece* LastPiece(const MailRecord* r) {
  if (r == nullptr || r->parts == nullptr) return nullptr;
  if (r->lastPiece != nullptr) return r->lastPiece;
  MailPiece* p = r->parts;
  while (p->next != nullptr) p = p->next;
  return p;
}

MailPiece* MailAddPiece(MailRecord* r, uint16_t kind, const void* data, uint32_t length) {
  if (r == nullptr) return nullptr;
  // The count is stored in 16 bits: a part beyond it would be stored with
  // a count that loses parts, so the record is marked as not whole instead.
  if (r->pieceCount >= kMaxMailParts) {
    r->overLimit = 1;
    return nullptr;
  }
  auto* p = static_cast<MailPiece*>(Mem_StdAlloc2(sizeof(MailPiece), 0));
  if (p == nullptr) {
    r->overLimit = 1;
    return nullptr;
  }
  p->kind = kind;
  // The part is filled before it is linked, so a failure can free it without touching the list or
  // pieceCount. Its dropped mark goes with it, so the record is marked instead.
  if (data != nullptr && length != 0 && !PieceAppend(p, data, length)) {
    Mem_Free2(p->data);
    Mem_Free2(p);
    r->overLimit = 1;
    return nullptr;
  }
  // Taken before r->lastPiece moves to p; otherwise p would be linked to itself.
  MailPiece* last = LastPiece(r);
  if (last == nullptr) {
    r->parts = p;
  } else {
    last->next = p;
    p->previous = last;
  }
  r->lastPiece = p;
  ++r->pieceCount;
  return p;
}

bool PieceAppend(MailPiece* p, const void* data, uint32_t length) {
  if (p == nullptr) return false;
  if (length == 0 || data == nullptr) return true;
  // Added in 64 bits so the sum cannot wrap. The largest total accepted is UINT32_MAX - 1, so the
  // block with its extra zero byte is at most UINT32_MAX bytes.
  const uint64_t total = uint64_t{p->length} + length;
  // A part that lost bytes must not pass for whole: it is marked, and a
  // record holding it is not stored.
  if (total >= UINT32_MAX) {
    p->dropped = 1;
    return false;
  }
  if (!OwnData(p)) {
    p->dropped = 1;
    return false;
  }
  // One byte more than the data, kept zero, so text parts read as texts.
  void* grown = p->data == nullptr ? Mem_StdAlloc2(total + 1, 0) : Mem_StdReAlloc2(p->data, total + 1, 0);
  if (grown == nullptr) {
    p->dropped = 1;
    return false;
  }
  p->data = static_cast<uint8_t*>(grown);
  std::memcpy(p->data + p->length, data, length);
  p->length = static_cast<uint32_t>(total);
  p->data[p->length] = 0;
  return true;
}

bool MailOverLimits(const MailRecord* r) {
  if (r == nullptr) return false;
  if (r->overLimit != 0) return true;
  // The packed record: a frame of its fields and one frame per part, each
  // with its marks and item heads (a few bytes more than it takes).
  uint64_t packed = HEAP_FRAME_EMPTY + 32 * 20;
  for (const char* t : {r->date, r->from, r->to, r->cc, r->bcc, r->subject, r->screenName, r->listA, r->listB}) {
    if (t != nullptr) packed += std::strlen(t);
  }
  uint64_t parts = 0;
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    if (p->dropped != 0 || ++parts > kMaxMailParts) return true;
    // The sum needs 64 bits: two parts of 3 GB each would wrap a 32-bit sum and look small.
    packed += HEAP_FRAME_EMPTY + 32 + p->length;
  }
  return packed > kMaxPackedMail;
}

bool PieceAppendText(MailPiece* p, const char* text, uint32_t length) {
  if (p == nullptr) return false;
  std::string out;
  out.reserve(length + 16);
  // The last byte already stored decides how a leading LF is read: when a CR LF pair arrives split
  // over two calls, the LF is added alone.
  char before = p->length != 0 && p->data != nullptr ? static_cast<char>(p->data[p->length - 1]) : 0;
  for (uint32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == 0x7F || (c == '\n' && before != '\r')) {
      out += "\r\n";
    } else {
      out += c;
    }
    // Byte 127 counts as a finished line, so an LF right after it gives a second CR LF.
    before = c == 0x7F ? '\n' : c;
  }
  return PieceAppend(p, out.data(), static_cast<uint32_t>(out.size()));
}

// ---- Texts -------------------------------------------------------------------

bool TextAppend(char** text, const char* addition, size_t length) {
  if (text == nullptr) return false;
  const size_t old = *text != nullptr ? std::strlen(*text) : 0;
  if (old + length > kMaxToolText) return false;
  void* grown = *text == nullptr ? Mem_StdAlloc2(old + length + 1, 0) : Mem_StdReAlloc2(*text, old + length + 1, 0);
  if (grown == nullptr) return false;
  *text = static_cast<char*>(grown);
  if (length != 0) std::memcpy(*text + old, addition, length);
  (*text)[old + length] = 0;
  return true;
}

bool TextAppend(char** text, const char* addition) {
  return TextAppend(text, addition != nullptr ? addition : "", addition != nullptr ? std::strlen(addition) : 0);
}

bool TextAppendNormalised(char** text, const char* addition, size_t length) {
  std::string out;
  out.reserve(length + 16);
  for (size_t i = 0; i < length; ++i) {
    const char c = addition[i];
    if (c == 0x7F || (c == '\n' && (i == 0 || addition[i - 1] != '\r'))) {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return TextAppend(text, out.data(), out.size());
}

bool AppendAddressEntry(char** list, const char* address, size_t length, char** pending) {
  std::string entry;
  // Separator, address and pending text are joined first, so a single append adds all or nothing.
  // With the list "a@b", address "c@d" and pending "Cy", the list becomes a@b, LF, blank, c@d,
  // tab, Cy.
  if (*list != nullptr) entry = "\n ";
  entry.append(address, length);
  if (pending != nullptr && *pending != nullptr) {
    entry += '\t';
    entry += *pending;
  }
  const bool ok = TextAppend(list, entry.data(), entry.size());
  // Consumed even when the append failed, so the text cannot end up with the next address.
  if (pending != nullptr) TextFree(pending);
  return ok;
}

void TextFree(char** text) {
  if (text == nullptr || *text == nullptr) return;
  Mem_Free2(*text);
  *text = nullptr;
}

char* TextCopy(const char* text, size_t length) {
  if (text == nullptr) return nullptr;
  auto* copy = static_cast<char*>(Mem_StdAlloc2(length + 1, 0));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

char* TextCopy(const char* text) { return text != nullptr ? TextCopy(text, std::strlen(text)) : nullptr; }

void TrimTrailingBlanks(char* text) {
  if (text == nullptr) return;
  size_t n = std::strlen(text);
  while (n > 0) {
    const auto c = static_cast<unsigned char>(text[n - 1]);
    if (!((c >= 1 && c <= 32) || c == 0x7F)) break;
    text[--n] = 0;
  }
}

// Walks from the start, because a trail byte can have the same value as a lead byte. For one
// single-byte character and two double-byte ones (5 bytes), max 4 keeps 3: the second pair would
// end at 5.
size_t CutOnCharacter(const char* text, size_t length, size_t max) {
  if (length <= max) return length;
  size_t kept = 0;
  while (kept < max) {
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[kept])) && kept + 1 < length ? 2 : 1;
    if (kept + step > max) break;
    kept += step;
  }
  return kept;
}

// ---- Attachment record -----------------------------------------------------------

uint32_t AttachGet32(const MailPiece* p, uint32_t offset) {
  // Widened to 64 bits so a large offset cannot wrap past the check. A field outside the data
  // reads as 0, just like a stored 0.
  if (p == nullptr || p->data == nullptr || uint64_t{offset} + 4 > p->length) return 0;
  qel::ByteReader r(std::span<const uint8_t>(p->data + offset, 4));
  return r.u32le();
}

void AttachSet32(MailPiece* p, uint32_t offset, uint32_t value) {
  // Writes in place and never grows the data, so borrowed data needs no copy. On an empty part
  // AttachSetName has to come first, since it creates the head.
  if (p == nullptr || p->data == nullptr || uint64_t{offset} + 4 > p->length) return;
  qel::ByteWriter w(std::span<uint8_t>(p->data + offset, 4));
  w.u32le(value);
}

std::string AttachName(const MailPiece* p) {
  if (p == nullptr || p->data == nullptr || p->length <= ATTACH_NAME) return "";
  const char* name = reinterpret_cast<const char*>(p->data + ATTACH_NAME);
  const size_t n = strnlen(name, p->length - ATTACH_NAME);
  return std::string(name, n < size_t{ATTACH_NAME_MAX} ? n : size_t{ATTACH_NAME_MAX});
}

bool AttachSetName(MailPiece* p, const char* name, size_t length) {
  if (p == nullptr || name == nullptr || !OwnData(p)) return false;
  length = strnlen(name, length);
  length = CutOnCharacter(name, length, ATTACH_NAME_MAX);
  // For "a.txt" the record is 14 + 5 + 1 = 20 bytes and the block 21, the last byte being the zero
  // kept after the data.
  const uint32_t size = static_cast<uint32_t>(ATTACH_HEAD + length + 1);
  void* grown = p->data == nullptr ? Mem_StdAlloc2(size + 1, 0) : Mem_StdReAlloc2(p->data, size + 1, 0);
  if (grown == nullptr) return false;
  p->data = static_cast<uint8_t*>(grown);
  // Head fields the part did not have yet start as zero; those it had are kept, and only the name
  // is replaced.
  if (p->length < ATTACH_HEAD) std::memset(p->data + p->length, 0, ATTACH_HEAD - p->length);
  std::memcpy(p->data + ATTACH_NAME, name, length);
  p->data[ATTACH_NAME + length] = 0;
  p->data[size] = 0;
  p->length = size;
  return true;
}

MailPiece* FindAttachment(const MailRecord* r) {
  for (MailPiece* p = r != nullptr ? r->parts : nullptr; p != nullptr; p = p->next) {
    if (p->kind == PART_FILE) return p;
  }
  return nullptr;
}

}  // namespace mail
