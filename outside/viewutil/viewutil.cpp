// Qelviewutil stand-in: the three most recently opened forms, the library's
// start and stop, and pictures loaded from records.
#include "qelviewutil.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "art_decode.h"
#include "qel/database.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "windows.h"

namespace {

struct RecentForm {
  uint32_t id;
  char title[80];
};
// Newest first; a slot not yet filled has id 0 and an empty title.
RecentForm g_recent[3];

struct Library {
  bool started = false;
  uint8_t* shared = nullptr;
  std::unordered_map<uint32_t, QelArt*> cache;  // pictures a load may hand out again
  std::unordered_set<QelArt*> held;             // every picture not yet given back
};
Library& L() {
  static Library library;
  return library;
}

// Leaves the held set and the cache alone, so the caller must take art out of both.
void FreePicture(QelArt* art) {
  qelviewutil::ForgetPrepared(art);
  if (art->image) Mem_EasyFree2(art->image);
  if (art->mask) Mem_EasyFree2(art->mask);
  delete art;
}

// Drops the cache entry only. The picture stays in held, so those who use it can still give it
// back, while the next load decodes the record anew.
void Forget(uint32_t gid) {
  auto it = L().cache.find(gid);
  if (it != L().cache.end()) L().cache.erase(it);
}

// The record of gid from the main store, else from the extra picture list;
// a new block the caller frees with Mem_Free2, or 0.
uint8_t* ReadRecord(uint32_t gid, uint32_t* length) {
  *length = 0;
  if (gid == 0) return nullptr;
  if (auto* r = static_cast<uint8_t*>(DB_GetSized(gid, nullptr, 0, length))) return r;
  if (const uint16_t slot = List_Open(LIST_EXTRA_PICTURES))
    return static_cast<uint8_t*>(List_GetSized(slot, gid, nullptr, 0, length));
  return nullptr;
}

}  // namespace

void QelviewutilNoteRecentForm(uint32_t formId, const char* title) {
  std::memmove(&g_recent[1], &g_recent[0], 2 * sizeof(RecentForm));
  g_recent[0].id = formId;
  g_recent[0].title[0] = 0;
  if (title) {
    // strncpy writes no terminator when the title has 79 or more characters, hence the explicit
    // zero in the last byte.
    std::strncpy(g_recent[0].title, title, sizeof g_recent[0].title - 1);
    g_recent[0].title[sizeof g_recent[0].title - 1] = 0;
  }
}

void QelviewutilListPrepare(const char* address) {
  if (address != nullptr) TraceMsg("List prepared: %s", address);
}

uint32_t QelviewutilGetRecentForm(uint32_t index, char* title) {
  if (index > 2) {
    if (title) title[0] = 0;
    return 0;
  }
  // Copies the whole array, so the caller's buffer must take 80 bytes however short the title is.
  if (title) std::memcpy(title, g_recent[index].title, sizeof g_recent[index].title);
  return g_recent[index].id;
}

void QelviewutilInit(GlobalEnv*, QelWord, uint32_t) {}

void QelviewutilTerm(void) {
  Library& l = L();
  // Frees each picture whatever its use count; pointers handed out earlier are dead after this.
  // The shared record is not freed, only let go.
  for (QelArt* art : l.held) FreePicture(art);
  l.held.clear();
  l.cache.clear();
  l.shared = nullptr;
  l.started = false;
}

void QelviewutilStart(void) { L().started = true; }
void QelviewutilStop(void) { L().started = false; }
// Emptying the cache leaks nothing, because held still owns the pictures.
void QelviewutilLoadDefaults(void) { L().cache.clear(); }
void QelviewutilFreeDefaults(void) { L().cache.clear(); }
void QelviewutilSetSharedRecord(uint8_t* record) { L().shared = record; }

uint32_t QelviewutilGetColorCount(void) {
  HDC dc = GetDC(nullptr);
  int bits = dc ? GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) : 24;
  if (dc) ReleaseDC(nullptr, dc);
  // A 32-bit display counts as 24 bits, giving 16777216 colours; the cap also keeps the shift
  // within the 32-bit result.
  if (bits <= 0 || bits > 24) bits = 24;
  return 1u << bits;
}

// Each successful load counts as one use and needs its own QelviewutilFreeArt.
QelArt* QelviewutilLoadArt(uint32_t gid) {
  Library& l = L();
  auto it = l.cache.find(gid);
  if (it != l.cache.end()) {
    it->second->uses++;
    return it->second;
  }
  uint32_t length = 0;
  uint8_t* record = ReadRecord(gid, &length);
  if (record == nullptr) return nullptr;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  PackedDib* image = nullptr;
  PackedDib* mask = nullptr;
  const bool ok = qelviewutil::ArtData(record, length, &data, &dataLength) &&
                  qelviewutil::ArtDecode(data, dataLength, &image, &mask);
  // Given back before the result is tested, so a failed decode does not leak the record.
  Mem_Free2(record);
  if (!ok) return nullptr;
  // A negative biHeight marks a top-down bitmap; the picture keeps the plain size, so -32 becomes
  // 32.
  auto* art = new QelArt{gid, image->biWidth, image->biHeight < 0 ? -image->biHeight : image->biHeight,
                         image, mask, 1};
  l.cache[gid] = art;
  l.held.insert(art);
  return art;
}

uint32_t QelviewutilFreeArt(QelArt* art) {
  Library& l = L();
  // Looks the pointer up by address before reading through it, so one that is not held answers 0.
  if (art == nullptr || l.held.count(art) == 0) return 0;
  if (--art->uses > 0) return 1;
  auto it = l.cache.find(art->gid);
  // After a Forget the same gid may already be cached with a newer picture, which must stay.
  if (it != l.cache.end() && it->second == art) l.cache.erase(it);
  l.held.erase(art);
  FreePicture(art);
  return 1;
}

// Goes only as far as ArtData and decodes nothing, so a 1 does not promise that QelviewutilLoadArt
// succeeds.
uint32_t QelviewutilCheckArt(uint32_t gid) {
  uint32_t length = 0;
  uint8_t* record = ReadRecord(gid, &length);
  if (record == nullptr) return 0;
  const uint8_t* data = nullptr;
  uint32_t dataLength = 0;
  const bool whole = qelviewutil::ArtData(record, length, &data, &dataLength);
  Mem_Free2(record);
  return whole ? 1 : 0;
}

uint32_t QelviewutilFindArt(uint32_t number) {
  if (QelviewutilCheckArt(number)) return number;
  // The number as given wins; otherwise one of at most 16 bits is tried with the high byte 0x01,
  // so 5 is looked up as 5 and then as 0x01000005.
  const uint32_t typed = 0x01000000u | (number & 0xFFFFu);
  if (number <= 0xFFFFu && QelviewutilCheckArt(typed)) return typed;
  return 0;
}

void QelviewutilNotify39(uint32_t gid) { Forget(gid); }
