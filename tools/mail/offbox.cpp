// The previous version's offline mail ("Offbox") of a screen name, copied
// once into the Stashery: its records lie in a list store of the record
// database whose folders the key store lists.
//
// An old record (little-endian):
//   0  32-byte header: u16 at 8 the mail kind, u32 at 24 the mail id, u32 at
//      28 the id of the mail it forwards
//   32 seven zero-terminated texts: date, from, to, cc, bcc, subject, screen
//      name (an empty text is none)
//   then pieces until two zero bytes or the end: u32 L (kind and data),
//      u16 kind, L - 2 bytes of data; kind 0 text, kind 1 an attached file
//      (u32 value23, u32 size, u32 value24, 4 bytes unused, the file name)
// Every length is checked against the record: a text that does not end
// inside it, or a piece whose L is too small for its kind, refuses the
// record; a piece that runs past the end ends the pieces.
#include <algorithm>
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/byte_io.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "windows.h"

namespace mail {

namespace {

enum : uint32_t {
  kHeaderSize = 32,
  kKindAt = 8,
  kIdAt = 24,
  kForwardAt = 28,
  kPieceHead = 6,
  kFileHead = 16,  // value23, size, value24 and four unused bytes
  kEntryIdAt = 90,
  kEntrySize = 102,
  kListingSlots = 1000,
};
constexpr uint32_t kFolderGids[2] = {0x00200710, 0x00200820};  // 32-1808 received, 32-2080 waiting
enum : uint16_t { kSessionOldMail = 12, kSessionConverted = 13, kKeyListFolder = 3 };

uint32_t Le32(const uint8_t* p) {
  qel::ByteReader r{std::span<const uint8_t>(p, 4)};
  return r.u32le();
}
uint16_t Le16(const uint8_t* p) {
  qel::ByteReader r{std::span<const uint8_t>(p, 2)};
  return r.u16le();
}

void AddFilePiece(MailRecord* r, const uint8_t* data, uint32_t length) {
  MailPiece* piece = MailAddPiece(r, PART_FILE, nullptr, 0);
  if (piece == nullptr) return;
  uint8_t head[ATTACH_HEAD] = {};
  std::memcpy(head + ATTACH_VALUE23, data, 12);  // value23, size, value24 in the same order
  PieceAppend(piece, head, sizeof head);
  const char* name = reinterpret_cast<const char*>(data + kFileHead);
  AttachSetName(piece, name, strnlen(name, length - kFileHead));
}

// One folder of the old store: its records stored as received (folder 0)
// or waiting (1) mail. Answers how many records were left; *copied counts
// those stored.
uint32_t ConvertFolder(uint16_t slot, uint32_t n, uint32_t* copied) {
  const uint32_t gid = kFolderGids[n];
  const QelWord listing = Send(SVC_KEYSTORE, kKeyListFolder, QelWord{slot}, QelWord{n * 16 + 2},
                               QelWord{kListingSlots}, QelWord{gid}, QelWord{kEntrySize});
  if (listing == 0) return 0;
  Send(SVC_KEYSTORE, MSG_KEY_LIST_OPEN, QelWord{gid}, QelWord{0}, QelWord{0}, QelWord{0}, listing, QelWord{0});
  const auto count = static_cast<uint32_t>(Send(SVC_KEYSTORE, MSG_KEY_LIST_COUNT, QelWord{gid}));
  uint32_t left = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const auto* entry = reinterpret_cast<const uint8_t*>(Send(SVC_KEYSTORE, MSG_KEY_LIST_ITEM, QelWord{gid}, QelWord{i}));
    if (entry == nullptr) {
      ++left;
      continue;
    }
    const uint32_t id = Le32(entry + kEntryIdAt);
    uint32_t length = 0;
    auto* data = static_cast<uint8_t*>(List_GetSized(slot, id, nullptr, 0, &length));
    MailRecord* r = data != nullptr ? ParseOldRecord(data, length) : nullptr;
    Mem_Free2(data);
    if (r == nullptr || StoreConverted(r, n == 0) == 0) {
      ++left;
    } else {
      ++*copied;
    }
    MailFree(r);
  }
  Send(SVC_KEYSTORE, MSG_KEY_LIST_CLOSE, listing);
  return left;
}

uint32_t g_storedRecords = 0;
uint32_t CountRecord(const DbRecordHeader*, const void*) {
  ++g_storedRecords;
  return 1;
}

// How many records the open old store holds; false when it cannot be walked.
bool StoredRecords(uint32_t listId, uint32_t* count) {
  g_storedRecords = 0;
  const bool walked = List_EnumItems(listId, CountRecord) != 0;
  *count = g_storedRecords;
  return walked;
}

INT_PTR CALLBACK ConvertDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

MailRecord* ParseOldRecord(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length < kHeaderSize) return nullptr;
  MailRecord* r = MailNew();
  if (r == nullptr) return nullptr;
  r->mailKind = static_cast<int16_t>(Le16(bytes + kKindAt));
  r->mailId = Le32(bytes + kIdAt);
  r->forwardOf = Le32(bytes + kForwardAt);
  char** texts[7] = {&r->date, &r->from, &r->to, &r->cc, &r->bcc, &r->subject, &r->screenName};
  uint32_t at = kHeaderSize;
  for (char** text : texts) {
    const auto* p = reinterpret_cast<const char*>(bytes + at);
    const size_t n = strnlen(p, length - at);
    if (at + n >= length) {
      MailFree(r);  // the text does not end inside the record
      return nullptr;
    }
    if (n != 0) *text = TextCopy(p, n);
    at += static_cast<uint32_t>(n) + 1;
  }
  while (length - at >= kPieceHead) {
    if (bytes[at] == 0 && bytes[at + 1] == 0) break;
    const uint32_t pieceLength = Le32(bytes + at);
    const uint16_t kind = Le16(bytes + at + 4);
    // A length too small for its kind would make the data's length wrap:
    // the record is refused.
    if (pieceLength < 2 || (kind == PART_FILE && pieceLength < 2 + kFileHead)) {
      MailFree(r);
      return nullptr;
    }
    const uint32_t dataLength = pieceLength - 2;
    if (dataLength > length - at - kPieceHead) break;  // runs past the end: not kept
    const uint8_t* data = bytes + at + kPieceHead;
    if (kind == PART_TEXT) {
      MailAddPiece(r, PART_TEXT, data, dataLength);
    } else if (kind == PART_FILE) {
      AddFilePiece(r, data, dataLength);
    }
    at += kPieceHead + dataLength;
  }
  return r;
}

void ConvertOffbox(const char* screenName) {
  MailTool& t = T();
  if (screenName == nullptr) return;
  const auto listId = static_cast<uint32_t>(Send(SVC_SESSION, kSessionOldMail, screenName, QelWord{2}));
  if (listId == 0) return;
  HWND frame = t.env != nullptr ? t.env->hwndFrame : nullptr;
  HWND dialog = CreateDialog(t.instance, "ConvDlg", frame, ConvertDialogProc);
  const uint16_t slot = List_Open(listId);
  if (slot == 0) {
    Send(SVC_SESSION, kSessionConverted, screenName, QelWord{2}, QelWord{0});
  } else {
    uint32_t copied = 0;
    uint32_t left = ConvertFolder(slot, 0, &copied) + ConvertFolder(slot, 1, &copied);
    // The listings tell only what they list: one that cannot be opened (no
    // key store, or no list found) lists nothing, which read as "nothing
    // left" and destroyed every old mail uncopied. The store's own count of
    // records decides: whatever was not copied is left.
    uint32_t stored = 0;
    const bool counted = StoredRecords(listId, &stored);
    if (counted && stored > copied) left = std::max(left, stored - copied);
    List_Close(slot);
    Send(SVC_SESSION, kSessionConverted, screenName, QelWord{2}, QelWord{0});
    // The old store goes only when every record was copied; otherwise it
    // stays, and the member is told how many were left.
    if (!counted) {
      TraceMsg("Offbox: the old store could not be counted; it is kept.");
    } else if (left == 0) {
      List_Destroy(listId);
    } else {
      char text[256];
      wsprintf(text, MailString(kStrOffboxLeft), static_cast<unsigned long>(left));
      InfoBox("%s", text);
    }
  }
  if (dialog != nullptr) DestroyWindow(dialog);
  RebuildFolders();
}

}  // namespace mail
