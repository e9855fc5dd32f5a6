// The mail record: one mail as the host describes it (or as the member
// writes it), with its texts and parts; the attachment record inside a
// part of kind 1; and the tool's growing texts.
//
// Texts and part data are blocks of the core memory manager owned by the
// record; MailFree releases all of them. The parts of an unpacked record
// lie in the one block it was read from (borrowed), and get a block of
// their own before they grow. Every part's data is followed by a zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qel/core_types.h"

namespace mail {

// Part kinds.
enum : uint16_t {
  PART_TEXT = 0,
  PART_FILE = 1,           // data: an attachment record
  PART_POSTING_HEADER = 3,
  PART_HEADER = 4,         // header text that may carry "Reply-to:"
  PART_MARKUP = 270,       // markup pieces for the rich-text view
  PART_RAW = 271,          // raw data shown as it is
  PART_MARKUP_2 = 272,
  PART_BINARY = 273,       // pictures, for the embedded-data service
  PART_MARKUP_3 = 274,
  PART_FILE_LIST = 275,    // the compose form's file list
  PART_MARKUP_4 = 276,
};
inline bool IsMarkupKind(uint32_t kind) {
  return kind == PART_MARKUP || kind == PART_MARKUP_2 || kind == PART_MARKUP_3 || kind == PART_MARKUP_4;
}

struct MailPiece {
  uint16_t kind;
  uint32_t length;
  uint8_t* data;
  MailPiece* previous;
  MailPiece* next;
  // The tool's own: data for the part was refused (past the limits, or
  // memory short), so the part is not whole.
  uint32_t dropped;
  // The tool's own: data lies inside the record's backing block (a part
  // of an unpacked mail) and is not a block of its own.
  uint32_t borrowed;
};

struct MailRecord {
  QelWord sid;               // stream id (incoming) or request handle (outgoing)
  int16_t mailKind;          // 5 marks a newsgroup posting
  uint16_t depth;            // nesting of begin and end
  uint16_t pieceCount;
  int16_t addressKind;       // 0 To, 1 CC, 2 BCC
  int16_t pieceFlag;
  int16_t value18;
  uint32_t priority;
  uint32_t incomplete;       // cut short: fetched again
  uint32_t noAddressHeader;
  uint32_t keepText;
  uint32_t firstPiece;
  uint32_t mailId;
  uint32_t forwardOf;
  char* date;
  char* from;
  char* to;                  // entries separated by "\n "
  char* cc;
  char* bcc;
  char* subject;
  uint16_t codePage;
  char* screenName;
  char* listA;
  char* listB;
  int16_t pieceCodePage;
  MailPiece* currentPiece;
  MailPiece* parts;
  MailRecord* nested;        // the mail embedded while depth is 2 or more
  char* pendingText;
  char* folderName;
  char* statusText;
  uint32_t statusDeferred;
  uint32_t toCount;
  uint32_t ccCount;
  // The tool's own: the last part, so that adding one takes one step.
  MailPiece* lastPiece;
  // The tool's own: a part was refused (one more than the count can
  // hold, or memory short), so the record is not whole.
  uint32_t overLimit;
  // The tool's own: the packed block an unpacked record was read from; its
  // parts' data lie inside it. Freed with the record.
  uint8_t* backing;
};

// What a stored mail can hold: its part count is kept in 16 bits and the
// packed record, every part included, in one block of at most 4 GB.
enum : uint32_t { kMaxMailParts = 0xFFFF };
constexpr uint64_t kMaxPackedMail = UINT32_MAX;

// A new zero-filled record, or null when memory is short.
MailRecord* MailNew();
// Frees the record's parts, texts and nested record, then the record.
void MailFree(MailRecord* record);
// Frees every text of the record (not the parts) and sets them to none.
void MailFreeTexts(MailRecord* record);

// A new part appended to the record's parts (pieceCount + 1), holding a
// copy of length bytes (none for null data); null when memory is short or
// the record has kMaxMailParts parts already (the record is then marked
// overLimit).
MailPiece* MailAddPiece(MailRecord* record, uint16_t kind, const void* data, uint32_t length);
// Appends bytes to a part. False when the part would reach 4 GB or memory
// is short: the part keeps its bytes and is marked dropped.
bool PieceAppend(MailPiece* piece, const void* data, uint32_t length);
// Whether the record cannot be stored whole: a part was refused, it has
// more parts than kMaxMailParts, or packed it would pass kMaxPackedMail.
bool MailOverLimits(const MailRecord* record);
// As PieceAppend for text from the host: every LF without a CR before it
// (in the part so far) and every byte 127 become CR LF.
bool PieceAppendText(MailPiece* piece, const char* text, uint32_t length);
MailPiece* LastPiece(const MailRecord* record);

// ---- Growing texts ---------------------------------------------------------

// Longest tool text: an append that would pass it is skipped.
enum : uint32_t { kMaxToolText = 65000 };
// Appends length bytes of addition to *text (a new text when none). False,
// the text unchanged, when the result would pass kMaxToolText or memory is
// short.
bool TextAppend(char** text, const char* addition, size_t length);
bool TextAppend(char** text, const char* addition);
// As TextAppend, with every LF that has no CR before it and every byte 127
// written as CR LF.
bool TextAppendNormalised(char** text, const char* addition, size_t length);
// list + "\n " + address (+ tab + *pending, which is consumed).
bool AppendAddressEntry(char** list, const char* address, size_t length, char** pending);
// Frees *text and sets it to none.
void TextFree(char** text);
// A copy from the core memory manager; none for none.
char* TextCopy(const char* text, size_t length);
char* TextCopy(const char* text);
// Trailing bytes 1 to 32 and 127 removed, in place.
void TrimTrailingBlanks(char* text);

// ---- The attachment record ---------------------------------------------------
//
// The data of a part of kind 1, stored on disk inside packed mail, so read
// and written as bytes (little-endian):
//   0  u32 value23   4  u32 size   8  u32 value24   12 u16 code page
//   14 the file name, zero-terminated (the record is name length + 15 bytes)
enum : uint32_t {
  ATTACH_VALUE23 = 0,
  ATTACH_SIZE = 4,
  ATTACH_VALUE24 = 8,
  ATTACH_CODE_PAGE = 12,
  ATTACH_NAME = 14,
  ATTACH_HEAD = 14,
  // Attachment names are copied into fields of 260 bytes: at most 259.
  ATTACH_NAME_MAX = 259,
};
uint32_t AttachGet32(const MailPiece* piece, uint32_t offset);
void AttachSet32(MailPiece* piece, uint32_t offset, uint32_t value);
// The name, empty when the record holds none.
std::string AttachName(const MailPiece* piece);
// Stores the name after the record (cut to ATTACH_NAME_MAX bytes on a
// character boundary). False when memory is short.
bool AttachSetName(MailPiece* piece, const char* name, size_t length);
// The first part of kind 1, or null.
MailPiece* FindAttachment(const MailRecord* record);

// Cuts text to at most max bytes without splitting a double-byte
// character; the number of bytes kept.
size_t CutOnCharacter(const char* text, size_t length, size_t max);

}  // namespace mail
