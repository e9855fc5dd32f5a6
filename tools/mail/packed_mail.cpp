// Packed mail: a mail record kept as the data of an organizer item, as one
// frame of the record's fields followed by one frame per part, in order
// (the core's structure packing). The item data is read back as outside
// input: every frame is checked against the bytes that hold it, and a
// damaged frame gives no record and leaves nothing allocated.
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/mem.h"
#include "qel/packing.h"

namespace mail {

namespace {

// Fields the record keeps wider in memory than in the frame (incomplete,
// noAddressHeader, keepText, priority) are packed from and read into their
// low 16 bits, which lie first on this little-endian machine.
static_assert(std::endian::native == std::endian::little, "packed mail frames are read in machine order");

#define FIELD(id, type, member) {id, type, static_cast<uint16_t>(offsetof(MailRecord, member)), 0}
#define TEXT(id, member) FIELD(id, HEAP_FIELD_STRING, member)

const HeapFieldTableOf<20> kMailTable = {
    sizeof(MailRecord),
    {
        FIELD(1, HEAP_FIELD_U16, mailKind),
        FIELD(2, HEAP_FIELD_U16, pieceCount),
        FIELD(3, HEAP_FIELD_U32, mailId),
        FIELD(4, HEAP_FIELD_U32, forwardOf),
        TEXT(5, date),
        TEXT(6, from),
        TEXT(7, to),
        TEXT(8, cc),
        TEXT(9, bcc),
        TEXT(10, subject),
        TEXT(11, screenName),
        FIELD(14, HEAP_FIELD_U16, incomplete),
        FIELD(15, HEAP_FIELD_U16, noAddressHeader),
        TEXT(16, listA),
        TEXT(17, listB),
        FIELD(18, HEAP_FIELD_S16, keepText),
        FIELD(19, HEAP_FIELD_U32, toCount),
        FIELD(20, HEAP_FIELD_U32, ccCount),
        FIELD(21, HEAP_FIELD_S16, priority),
        {0, 0, 0, 0},
    }};

const HeapFieldTableOf<3> kPieceTable = {
    sizeof(MailPiece),
    {
        {12, HEAP_FIELD_U16, static_cast<uint16_t>(offsetof(MailPiece, kind)), 0},
        {13, HEAP_FIELD_BLOCK32, static_cast<uint16_t>(offsetof(MailPiece, data)),
         static_cast<uint16_t>(offsetof(MailPiece, length))},
        {0, 0, 0, 0},
    }};

// Address-book persons (four texts, then the notes as one part frame) and
// groups (two texts).
struct PersonFields {
  char* first;
  char* last;
  char* address;
  char* note;
};
struct GroupFields {
  char* name;
  char* addresses;
};
#define PTEXT(id, member) {id, HEAP_FIELD_STRING, static_cast<uint16_t>(offsetof(PersonFields, member)), 0}
const HeapFieldTableOf<5> kPersonTable = {
    sizeof(PersonFields),
    {PTEXT(1, first), PTEXT(2, last), PTEXT(3, address), PTEXT(4, note), {0, 0, 0, 0}}};
#undef PTEXT
#define GTEXT(id, member) {id, HEAP_FIELD_STRING, static_cast<uint16_t>(offsetof(GroupFields, member)), 0}
const HeapFieldTableOf<3> kGroupTable = {sizeof(GroupFields), {GTEXT(1, name), GTEXT(2, addresses), {0, 0, 0, 0}}};
#undef GTEXT

#undef TEXT
#undef FIELD

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The length of the frame at bytes when it is whole: its marks in place
// and its stated length inside what is left; 0 otherwise.
uint32_t WholeFrame(const uint8_t* bytes, uint32_t left) {
  if (left < HEAP_FRAME_EMPTY || std::memcmp(bytes, "QELH", 4) != 0) return 0;
  const uint32_t length = Le32(bytes + 4);
  if (length < HEAP_FRAME_EMPTY || length > left) return 0;
  if (std::memcmp(bytes + length - HEAP_FRAME_TAIL, "QELF", 4) != 0) return 0;
  return length;
}

std::vector<uint8_t> BlockBytes(void* block, uint32_t length) {
  std::vector<uint8_t> out;
  if (block == nullptr) return out;
  const auto* bytes = static_cast<const uint8_t*>(block);
  out.assign(bytes, bytes + length);
  Mem_Free2(block);
  return out;
}

std::string Owned(char* text) {
  std::string out = text != nullptr ? text : "";
  return out;
}

}  // namespace

std::vector<uint8_t> PackPerson(const AddressPerson& person) {
  PersonFields f = {const_cast<char*>(person.first.empty() ? nullptr : person.first.c_str()),
                    const_cast<char*>(person.last.empty() ? nullptr : person.last.c_str()),
                    const_cast<char*>(person.address.empty() ? nullptr : person.address.c_str()),
                    const_cast<char*>(person.note.empty() ? nullptr : person.note.c_str())};
  MailPiece notes = {};
  notes.data = reinterpret_cast<uint8_t*>(const_cast<char*>(person.notes.data()));
  notes.length = static_cast<uint32_t>(person.notes.size());
  uint32_t offset = 0;
  void* block = HeapAppendCollapseData(&f, kPersonTable.table(), nullptr, &offset);
  if (block != nullptr) block = HeapAppendCollapseData(&notes, kPieceTable.table(), block, &offset);
  return BlockBytes(block, offset);
}

bool UnpackPerson(const uint8_t* bytes, uint32_t length, AddressPerson* out) {
  if (bytes == nullptr || out == nullptr || WholeFrame(bytes, length) == 0) return false;
  PersonFields f = {};
  uint32_t consumed = 0;
  if (HeapExpandData(bytes, &f, kPersonTable.table(), &consumed) == nullptr) return false;
  *out = AddressPerson{Owned(f.first), Owned(f.last), Owned(f.address), Owned(f.note), ""};
  HeapDestroyStruct(&f, kPersonTable.table());
  // The notes frame may be missing (an older person); a damaged one
  // refuses the whole person.
  if (consumed < length) {
    if (WholeFrame(bytes + consumed, length - consumed) == 0) return false;
    MailPiece notes = {};
    uint32_t used = 0;
    if (HeapExpandData(bytes + consumed, &notes, kPieceTable.table(), &used) == nullptr) return false;
    if (notes.data != nullptr) out->notes.assign(reinterpret_cast<char*>(notes.data), notes.length);
    Mem_Free2(notes.data);
  }
  return true;
}

std::vector<uint8_t> PackGroup(const std::string& name, const std::string& addresses) {
  GroupFields f = {const_cast<char*>(name.empty() ? nullptr : name.c_str()),
                   const_cast<char*>(addresses.empty() ? nullptr : addresses.c_str())};
  uint32_t offset = 0;
  void* block = HeapAppendCollapseData(&f, kGroupTable.table(), nullptr, &offset);
  return BlockBytes(block, offset);
}

bool UnpackGroup(const uint8_t* bytes, uint32_t length, std::string* name, std::string* addresses) {
  if (bytes == nullptr || WholeFrame(bytes, length) == 0) return false;
  GroupFields f = {};
  uint32_t consumed = 0;
  if (HeapExpandData(bytes, &f, kGroupTable.table(), &consumed) == nullptr) return false;
  if (name != nullptr) *name = Owned(f.name);
  if (addresses != nullptr) *addresses = Owned(f.addresses);
  HeapDestroyStruct(&f, kGroupTable.table());
  return true;
}

namespace {

// Item ids of the part table.
enum : uint16_t { kPieceKindId = 12, kPieceDataId = 13 };

// A part frame read where it lies: its kind copied, its data left in the
// block (the record keeps the block). The rules are those of the core's
// unpacking with the part table: items 12 (two bytes) and 13 (a length
// word and the data) in any order, a later one standing for an earlier,
// the frame's type bytes not read, and nothing else inside the frame.
bool ReadPieceFrame(uint8_t* frame, uint32_t length, MailPiece* out) {
  const uint32_t end = length - HEAP_FRAME_TAIL;
  uint32_t pos = HEAP_FRAME_HEAD;
  while (pos < end) {
    if (end - pos < 3) return false;
    const uint16_t id = static_cast<uint16_t>(frame[pos] | (frame[pos + 1] << 8));
    pos += 3;
    uint32_t n = 2;
    if (id == kPieceDataId) {
      if (end - pos < 4) return false;
      n = Le32(frame + pos);
      pos += 4;
    } else if (id != kPieceKindId) {
      return false;
    }
    if (n > end - pos) return false;
    if (id == kPieceKindId) {
      out->kind = static_cast<uint16_t>(frame[pos] | (frame[pos + 1] << 8));
    } else {
      out->data = n != 0 ? frame + pos : nullptr;
      out->length = n;
    }
    pos += n;
  }
  return pos == end;
}

// The record of a packed block, which it takes over (freed on failure).
// Its parts' data stay in the block: copying 2 MB of a mail's text out of
// the block it was just read into was most of the time of opening it.
MailRecord* UnpackBlock(uint8_t* block, uint32_t length) {
  if (block == nullptr) return nullptr;
  uint32_t consumed = 0;
  auto* r = WholeFrame(block, length) != 0
                ? static_cast<MailRecord*>(HeapExpandData(block, nullptr, kMailTable.table(), &consumed))
                : nullptr;
  if (r == nullptr) {
    Mem_Free2(block);
    return nullptr;
  }
  r->backing = block;
  const uint32_t pieces = r->pieceCount;
  r->pieceCount = 0;
  uint32_t at = consumed;
  for (uint32_t i = 0; i < pieces; ++i) {
    const uint32_t frame = WholeFrame(block + at, length - at);
    MailPiece piece = {};
    auto* p = frame != 0 && ReadPieceFrame(block + at, frame, &piece)
                  ? static_cast<MailPiece*>(Mem_StdAlloc2(sizeof(MailPiece), 0))
                  : nullptr;
    if (p == nullptr) {
      MailFree(r);
      return nullptr;
    }
    *p = piece;
    if (p->data != nullptr) {
      p->borrowed = 1;
      // The byte after the data (the frame's end mark, or an item of it
      // already read) becomes the zero that ends every part's data.
      p->data[p->length] = 0;
    }
    p->previous = LastPiece(r);
    if (p->previous == nullptr) {
      r->parts = p;
    } else {
      p->previous->next = p;
    }
    r->lastPiece = p;
    ++r->pieceCount;
    at += frame;
  }
  return r;
}

}  // namespace

MailRecord* UnpackBytes(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr) return nullptr;
  auto* block = static_cast<uint8_t*>(Mem_StdAlloc2(length, 0));
  if (block == nullptr) return nullptr;
  std::memcpy(block, bytes, length);
  return UnpackBlock(block, length);
}

MailRecord* UnpackItem(QelWord item) {
  if (item == 0) return nullptr;
  uint32_t length = 0;
  auto* data = reinterpret_cast<uint8_t*>(Org(MSG_ORG_READ_DATA, item, QelWord{0}, &length));
  return data != nullptr ? UnpackBlock(data, length) : nullptr;
}

void* PackRecord(const MailRecord* r, uint32_t* length) {
  if (r == nullptr || length == nullptr) return nullptr;
  // The frame's count of parts is 16 bits and the block's length 32: a
  // record beyond either, or one missing data, would be stored wrong (parts
  // lost to a wrapped count or a wrapped length), so it is not packed.
  if (MailOverLimits(r)) return nullptr;
  // The frame says how many part frames follow: the parts as they are.
  MailRecord head = *r;
  head.pieceCount = 0;
  head.lastPiece = nullptr;
  uint64_t room = 0;
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    ++head.pieceCount;
    room += uint64_t{p->length} + HEAP_FRAME_EMPTY + 32;  // a part frame's marks and item heads
  }
  uint32_t headLength = 0;
  void* headFrame = HeapCollapseData(&head, kMailTable.table(), &headLength);
  if (headFrame == nullptr) return nullptr;
  room += headLength;
  // The frames go one after the other into one block made to fit them all:
  // grown frame by frame instead, the block would be moved and copied once
  // per part, which a mail of thousands of parts makes slow.
  auto* out = room <= kMaxPackedMail ? static_cast<uint8_t*>(Mem_StdAlloc2(static_cast<size_t>(room), 0)) : nullptr;
  if (out == nullptr) {
    Mem_Free2(headFrame);
    return nullptr;
  }
  std::memcpy(out, headFrame, headLength);
  Mem_Free2(headFrame);
  uint64_t at = headLength;
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    uint32_t frameLength = 0;
    void* frame = HeapCollapseData(p, kPieceTable.table(), &frameLength);
    if (frame == nullptr || at + frameLength > room) {
      Mem_Free2(frame);
      Mem_Free2(out);
      return nullptr;
    }
    std::memcpy(out + at, frame, frameLength);
    Mem_Free2(frame);
    at += frameLength;
  }
  *length = static_cast<uint32_t>(at);
  return out;
}

uint32_t PackAndWrite(QelWord item, const MailRecord* r) {
  if (item == 0) return 0;
  uint32_t length = 0;
  void* block = PackRecord(r, &length);
  if (block == nullptr) return 0;
  const uint32_t written = static_cast<uint32_t>(Org(MSG_ORG_WRITE_DATA, item, block, length));
  Mem_Free2(block);
  // A mail listed from the host counts as read once it is stored.
  if (written != 0 && (Org(MSG_ORG_GET_FLAGS2, item) & 0x80) != 0) MarkRead(item, true);
  return written;
}

bool WriteNewItem(QelWord item, const MailRecord* r) {
  if (item == 0) return false;
  if (PackAndWrite(item, r) != 0) return true;
  // An item left without its mail would pass for one that is stored
  // elsewhere (a duplicate check finds it) or that the host still holds.
  Org(MSG_ORG_DELETE, item);
  return false;
}

const char* StoreFailureText(const MailRecord* r) {
  return MailString(MailOverLimits(r) ? kStrTooLarge : kStrNotSaved);
}

}  // namespace mail
