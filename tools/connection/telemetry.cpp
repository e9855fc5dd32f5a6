// Usage telemetry: items collected into fixed-size records of the record
// database as they happen, packed into packets of tagged items when an
// attempt, a session or a crash ends, queued, summarised to the host ("et")
// and sent on request ("PH"); the crash report that the program writes
// ("ph.ph") is read at the next start.
#include "telemetry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link_internal.h"
#include "plat/clock.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/settings.h"
#include "qel/trace.h"
#include "windows.h"

namespace qellink {

namespace {

// Each number packs three parts: the top byte, the next byte and the low 16 bits. 0x14000078 is
// therefore 0x14, 0x00, 0x0078, or 20-0-120, and 0x14FF0019 is 20-255-25.
enum : uint32_t {
  GID_QUEUE = 0x14000078,       // 20-0-120
  GID_STATE = 0x14000079,       // 20-0-121
  GID_COMMON = 0x1400007A,      // 20-0-122
  GID_ONLINE = 0x1400007B,      // 20-0-123
  GID_ATTEMPT = 0x1400007C,     // 20-0-124
  GID_LIMIT_2 = 0x1400007D,     // 20-0-125
  GID_LIMIT_3 = 0x1400007E,     // 20-0-126
  GID_OFFLINE = 0x14000094,     // 20-0-148
  GID_CRASH = 0x14000095,       // 20-0-149
  GID_LIMIT_4 = 0x14000096,     // 20-0-150
  GID_STARTS = 0x14000097,      // 20-0-151
  GID_NO_CRASH = 0x14000098,    // 20-0-152
  GID_NO_BUSY = 0x14000099,     // 20-0-153
  GID_LAST_FORM = 0x1400009A,   // 20-0-154
  GID_STAMP = 0x1400009C,       // 20-0-156
  GID_STAMP_TIME = 0x1400009D,  // 20-0-157
  GID_INIT_DATA = 0x14000006,   // 20-0-6
  GID_ACCOUNT_VALUE = 0x14FF0019,  // 20-255-25
};

// DEFAULT_LIMIT is what a reset writes into each of the three limit records. STAMP_SIZE has to
// agree with the 10 bytes of common item 31 and online item 32, since both are copied from a
// buffer of this size.
enum : uint32_t { DEFAULT_LIMIT = 5, STAMP_SIZE = 10, REPLY_PROTOCOL = 57, REQUEST_KIND = 159 };
enum : uint8_t { HEADER_TAG = 161, VERSION_TAG = 160 };
enum : uint16_t { MSG_SESSION_FALLBACK_ALLOWED = 34 };

// ---- records ------------------------------------------------------------------

struct RecordSpec {
  // Except for the queue, size is the exact length Load accepts, so changing one makes a record
  // already stored in the old size trigger a full reset.
  uint32_t gid;
  uint32_t size;
};

// Set while ResetAll runs. ResetAll calls InitData, which stores items through Load, and without
// this flag a failing Load in there would start the reset again without end.
bool g_resetting = false;
// Lives in memory because the common record is zeroed after each packet; InitData writes the count
// back into item 23 from here.
uint32_t g_signOns = 0;
// The crash report's "T" and "S" lists, kept for the next crash packet.
std::string g_traceList, g_stackList;

// The data pointer of an empty vector may be null, so an empty text stands in for it.
void PutBytes(uint32_t gid, const std::vector<uint8_t>& bytes) {
  DB_Put(gid, bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// Writes the low byte first: 5 in width 2 becomes 05 00. The width must not exceed 4, as a shift
// by 32 bits or more is undefined for a 32-bit value.
void PutLe(uint32_t gid, uint32_t value, uint32_t width) {
  std::vector<uint8_t> b(width);
  for (uint32_t i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
  PutBytes(gid, b);
}

// Stops at the end of the bytes, so missing high bytes count as zero and an empty vector gives 0.
// Callers that must tell a missing record from a stored 0 have to ask Raw for present.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width && at + i < b.size(); ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// Copies the record into a vector and frees the database's buffer here, so callers own nothing
// that needs freeing. present is false when the database returned no buffer at all.
std::vector<uint8_t> Raw(uint32_t gid, bool* present = nullptr) {
  uint32_t length = 0;
  auto* data = static_cast<uint8_t*>(DB_GetSized(gid, nullptr, 0, &length));
  if (present != nullptr) *present = data != nullptr;
  std::vector<uint8_t> out;
  if (data != nullptr) out.assign(data, data + length);
  Mem_Free2(data);
  return out;
}

// Declared ahead because the two functions need each other: Load calls ResetAll, and ResetAll
// comes back to Load through InitData.
void ResetAll();

// A telemetry record of its exact size (the queue: at least its total,
// read as far as it holds whole entries); any other size resets every
// telemetry record once.
bool Load(RecordSpec spec, const char* caller, std::vector<uint8_t>* out) {
  *out = Raw(spec.gid);
  // The queue grows by 5 bytes an entry, so only its 4-byte total can be demanded; all other
  // records have a fixed layout and must match exactly.
  const bool fits = spec.gid == GID_QUEUE ? out->size() >= 4 : out->size() == spec.size;
  if (fits) return true;
  // Inside a reset a misfit is simply reported as false, and the item being stored is dropped.
  if (!g_resetting) {
    TraceMsg("%s %lu.  %s %d.  %s %d. %s %s.", "(PhoneHome)ERROR Loading DB Record", static_cast<unsigned long>(spec.gid),
             "Expected Size", static_cast<int>(spec.size), "Actual Size", static_cast<int>(out->size()), "Caller:",
             caller);
    // One record of the wrong size costs all the others too: the queue list, the collected items,
    // the stamp and the limits go back to their starting values. The record is then read again, so
    // the caller normally carries on with fresh bytes.
    ResetAll();
    *out = Raw(spec.gid);
    return out->size() == spec.size || (spec.gid == GID_QUEUE && out->size() >= 4);
  }
  return false;
}

const RecordSpec kQueue = {GID_QUEUE, 4};
const RecordSpec kState = {GID_STATE, 4};
const RecordSpec kStarts = {GID_STARTS, 4};
const RecordSpec kStampTime = {GID_STAMP_TIME, 4};
const RecordSpec kStamp = {GID_STAMP, STAMP_SIZE};

// The data records of each major, and their sizes.
struct MajorSpec {
  // The record must reach to the end of its last item, because WriteItem and AddItems index it
  // without a check of their own. The attempt record ends with item 72 at 1030 plus 2 bytes, which
  // is 1032; the common one ends at 1078 + 128 = 1206.
  uint8_t major;
  RecordSpec record;
};
// The order matters: BuildPacket picks entries by position (0 attempt, 1 online, 3 crash, 4
// common), so a new major belongs at the end.
const MajorSpec kMajors[] = {
    {TELEMETRY_ATTEMPT, {GID_ATTEMPT, 1032}},
    {TELEMETRY_ONLINE, {GID_ONLINE, 45}},
    {TELEMETRY_OFFLINE, {GID_OFFLINE, 1}},
    {TELEMETRY_CRASH, {GID_CRASH, 3376}},
    {TELEMETRY_COMMON, {GID_COMMON, 1206}},
};

const MajorSpec* FindMajor(uint8_t major) {
  for (const MajorSpec& m : kMajors) {
    if (m.major == major) return &m;
  }
  return nullptr;
}

// Gives 0 both for a stored 0 and for a record that could not be loaded.
uint32_t Value(RecordSpec spec, const char* caller) {
  std::vector<uint8_t> b;
  return Load(spec, caller, &b) ? Le(b, 0, 4) : 0;
}

// ---- items ---------------------------------------------------------------------

enum ItemType : uint8_t { IT_BYTE, IT_U16LE, IT_U16BE, IT_U32LE, IT_U32BE, IT_TEXT, IT_BYTES, IT_U32BE_ARRAY6, IT_FLAG };

// Ties a tag to its place in the stored record. The type also fixes the byte order in the packet,
// because AddItems copies the stored bytes unchanged.
struct ItemSpec {
  uint8_t major;
  uint8_t tag;
  uint16_t offset;
  ItemType type;
  uint16_t size;  // texts: the slot; bytes: the count
};

// Offsets follow the record layout and not the tag order: common item 13 sits at 552, between the
// texts 5 (296 to 551) and 6 (from 558). A new item must not overlap a neighbour, and if it
// lengthens the record, the size in kMajors must grow with it.
const ItemSpec kItems[] = {
    // common data
    {TELEMETRY_COMMON, 1, 0, IT_BYTE, 1},      {TELEMETRY_COMMON, 3, 1, IT_BYTE, 1},
    {TELEMETRY_COMMON, 2, 2, IT_U32BE, 4},     {TELEMETRY_COMMON, 27, 6, IT_U32BE, 4},
    {TELEMETRY_COMMON, 28, 10, IT_U32BE, 4},   {TELEMETRY_COMMON, 23, 14, IT_U32BE, 4},
    {TELEMETRY_COMMON, 22, 18, IT_U32LE, 4},   {TELEMETRY_COMMON, 31, 22, IT_BYTES, 10},
    {TELEMETRY_COMMON, 30, 32, IT_U32BE, 4},   {TELEMETRY_COMMON, 25, 36, IT_BYTE, 1},
    {TELEMETRY_COMMON, 29, 37, IT_BYTE, 1},    {TELEMETRY_COMMON, 26, 38, IT_BYTE, 1},
    {TELEMETRY_COMMON, 144, 39, IT_BYTE, 1},   {TELEMETRY_COMMON, 4, 40, IT_TEXT, 256},
    {TELEMETRY_COMMON, 5, 296, IT_TEXT, 256},  {TELEMETRY_COMMON, 6, 558, IT_TEXT, 256},
    {TELEMETRY_COMMON, 7, 814, IT_TEXT, 256},  {TELEMETRY_COMMON, 13, 552, IT_BYTE, 1},
    {TELEMETRY_COMMON, 14, 553, IT_BYTE, 1},   {TELEMETRY_COMMON, 15, 554, IT_BYTE, 1},
    {TELEMETRY_COMMON, 16, 555, IT_BYTE, 1},   {TELEMETRY_COMMON, 24, 556, IT_U16LE, 2},
    {TELEMETRY_COMMON, 8, 1070, IT_U32BE, 4},  {TELEMETRY_COMMON, 9, 1074, IT_U32BE, 4},
    {TELEMETRY_COMMON, 10, 1078, IT_TEXT, 128},
    // attempt data
    {TELEMETRY_ATTEMPT, 64, 0, IT_TEXT, 256},     {TELEMETRY_ATTEMPT, 65, 256, IT_TEXT, 256},
    {TELEMETRY_ATTEMPT, 66, 512, IT_U16BE, 2},    {TELEMETRY_ATTEMPT, 67, 514, IT_TEXT, 256},
    {TELEMETRY_ATTEMPT, 68, 770, IT_TEXT, 256},   {TELEMETRY_ATTEMPT, 70, 1026, IT_U16BE, 2},
    {TELEMETRY_ATTEMPT, 71, 1028, IT_U16BE, 2},   {TELEMETRY_ATTEMPT, 72, 1030, IT_U16BE, 2},
    // online data
    {TELEMETRY_ONLINE, 32, 0, IT_BYTES, 10},      {TELEMETRY_ONLINE, 34, 10, IT_U32BE, 4},
    {TELEMETRY_ONLINE, 35, 14, IT_U32BE_ARRAY6, 24}, {TELEMETRY_ONLINE, 36, 38, IT_BYTES, 4},
    {TELEMETRY_ONLINE, 37, 42, IT_BYTE, 1},       {TELEMETRY_ONLINE, 38, 43, IT_FLAG, 1},
    {TELEMETRY_ONLINE, 39, 44, IT_FLAG, 1},
    // crash data
    {TELEMETRY_CRASH, 96, 0, IT_TEXT, 128},       {TELEMETRY_CRASH, 97, 524, IT_BYTE, 1},
    {TELEMETRY_CRASH, 98, 128, IT_U32BE, 4},      {TELEMETRY_CRASH, 99, 132, IT_U32BE, 4},
    {TELEMETRY_CRASH, 100, 136, IT_U32BE, 4},     {TELEMETRY_CRASH, 101, 140, IT_TEXT, 128},
    {TELEMETRY_CRASH, 102, 268, IT_TEXT, 128},    {TELEMETRY_CRASH, 103, 396, IT_TEXT, 128},
    {TELEMETRY_CRASH, 107, 525, IT_BYTE, 1},      {TELEMETRY_CRASH, 108, 526, IT_BYTE, 1},
    {TELEMETRY_CRASH, 109, 527, IT_U16BE, 2},     {TELEMETRY_CRASH, 110, 529, IT_U16BE, 2},
    {TELEMETRY_CRASH, 111, 531, IT_U16BE, 2},     {TELEMETRY_CRASH, 112, 533, IT_BYTE, 1},
    {TELEMETRY_CRASH, 113, 534, IT_U16BE, 2},     {TELEMETRY_CRASH, 114, 536, IT_U16BE, 2},
    {TELEMETRY_CRASH, 115, 538, IT_U16BE, 2},     {TELEMETRY_CRASH, 131, 540, IT_U32BE, 4},
    {TELEMETRY_CRASH, 116, 544, IT_TEXT, 4},      {TELEMETRY_CRASH, 117, 548, IT_TEXT, 4},
    {TELEMETRY_CRASH, 118, 552, IT_TEXT, 256},    {TELEMETRY_CRASH, 119, 808, IT_TEXT, 256},
    {TELEMETRY_CRASH, 120, 1064, IT_TEXT, 256},   {TELEMETRY_CRASH, 121, 1320, IT_TEXT, 256},
    {TELEMETRY_CRASH, 122, 1576, IT_TEXT, 256},   {TELEMETRY_CRASH, 123, 1832, IT_TEXT, 256},
    {TELEMETRY_CRASH, 124, 2088, IT_TEXT, 256},   {TELEMETRY_CRASH, 127, 2344, IT_TEXT, 256},
    {TELEMETRY_CRASH, 128, 2600, IT_TEXT, 256},   {TELEMETRY_CRASH, 129, 2856, IT_TEXT, 256},
    {TELEMETRY_CRASH, 125, 3112, IT_U32BE, 4},    {TELEMETRY_CRASH, 132, 3116, IT_U32BE, 4},
    {TELEMETRY_CRASH, 133, 3120, IT_TEXT, 256},
};

const ItemSpec* FindItem(uint8_t major, uint8_t tag) {
  for (const ItemSpec& i : kItems) {
    if (i.major == major && i.tag == tag) return &i;
  }
  return nullptr;
}

// Every format takes exactly one %d, which StoreItem fills with the tag. The offline major has no
// text of its own and falls to the default.
const char* BadTagFormat(uint8_t major) {
  switch (major) {
    case TELEMETRY_COMMON: return "(PhoneHome) Bad Common Minor Data tag: %d.";
    case TELEMETRY_ATTEMPT: return "(PhoneHome) Bad Attempt Data Tag: %d.";
    case TELEMETRY_CRASH: return "(PhoneHome) Bad GPF Data Tag: %d.";
    default: return "(PhoneHome) Bad Online Data Tag: %d.";
  }
}

// Writes the high byte first: 0x1234 in width 2 becomes 12 34.
void PutBe(uint8_t* at, uint32_t value, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// Writes one item from the caller's data into the record's bytes. Numbers
// are read in the width of the item from the caller's value; a text longer
// than its slot is cut to the slot less one and its zero.
void WriteItem(const ItemSpec& item, const void* data, std::vector<uint8_t>* record) {
  // The offset is trusted to lie inside the record, which holds because StoreItem passes only
  // records that Load has checked for size.
  uint8_t* at = record->data() + item.offset;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  switch (item.type) {
    case IT_BYTE:
      at[0] = bytes[0];
      return;
    case IT_FLAG:
      // A flag takes one byte in the record but four in the caller's data, so the caller must pass
      // a 32-bit value. memcpy is used here and below because the pointer need not be aligned.
      memcpy(&u32, data, 4);
      at[0] = u32 != 0 ? 1 : 0;
      return;
    case IT_U16LE:
      memcpy(&u16, data, 2);
      at[0] = static_cast<uint8_t>(u16);
      at[1] = static_cast<uint8_t>(u16 >> 8);
      return;
    case IT_U16BE:
      memcpy(&u16, data, 2);
      PutBe(at, u16, 2);
      return;
    case IT_U32LE:
      memcpy(&u32, data, 4);
      for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(u32 >> (8 * i));
      return;
    case IT_U32BE:
      memcpy(&u32, data, 4);
      PutBe(at, u32, 4);
      return;
    case IT_U32BE_ARRAY6:
      // The caller supplies six 32-bit numbers in a row, 24 bytes in all, and each is turned to
      // big-endian on its own.
      for (int i = 0; i < 6; ++i) {
        memcpy(&u32, bytes + 4 * i, 4);
        PutBe(at + 4 * i, u32, 4);
      }
      return;
    case IT_BYTES:
      memcpy(at, data, item.size);
      return;
    case IT_TEXT: {
      // One byte of the slot is kept for the zero: the 4-byte slots of crash items 116 and 117
      // hold at most three characters.
      const size_t n = strnlen(static_cast<const char*>(data), item.size - 1u);
      // Clears the whole slot first, so that the tail of an earlier, longer text does not stay in
      // the record.
      memset(at, 0, item.size);
      memcpy(at, data, n);
      return;
    }
  }
}

// Stores one item: its record is loaded, the field written, the record
// written back. Unknown majors and tags only trace.
void StoreItem(uint8_t major, uint8_t tag, const void* data) {
  if (data == nullptr) return;
  const MajorSpec* m = FindMajor(major);
  if (m == nullptr) {
    TraceMsg("(PhoneHome) Bad Major tag in DiscData: %d.", major);
    return;
  }
  std::vector<uint8_t> record;
  // The record is loaded before the tag is looked up, so even an unknown tag can bring on a reset
  // when the record has the wrong size.
  if (!Load(m->record, "StoreItem", &record)) return;
  const ItemSpec* item = major == TELEMETRY_OFFLINE ? nullptr : FindItem(major, tag);
  if (item == nullptr) {
    TraceMsg(BadTagFormat(major), tag);
    return;
  }
  WriteItem(*item, data, &record);
  PutBytes(m->record.gid, record);
}

// Narrows the value to the item's width before passing its address, since WriteItem reads only
// that many bytes. Higher bits are lost: 300 stored in a byte item becomes 44. Flags and 32-bit
// items take the whole value, and an unknown tag goes on to StoreItem to be traced. Byte runs and
// arrays need more than four bytes of data and must be stored through StoreItem directly.
void StoreNumber(uint8_t major, uint8_t tag, uint32_t value) {
  const ItemSpec* item = FindItem(major, tag);
  if (item != nullptr && (item->type == IT_U16LE || item->type == IT_U16BE)) {
    const auto v16 = static_cast<uint16_t>(value);
    StoreItem(major, tag, &v16);
  } else if (item != nullptr && item->type == IT_BYTE) {
    const auto v8 = static_cast<uint8_t>(value);
    StoreItem(major, tag, &v8);
  } else {
    StoreItem(major, tag, &value);
  }
}

void StoreText(uint8_t major, uint8_t tag, const std::string& text) { StoreItem(major, tag, text.c_str()); }

// ---- init data -------------------------------------------------------------------

std::string BrowserBuild() {
  HKEY key = nullptr;
  char value[256] = {};
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "";
  }
  // Registry text may come without a closing zero, so the last byte of the buffer is held back and
  // set to zero after the read.
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  if (RegQueryValueEx(key, "Build", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS) value[0] = 0;
  RegCloseKey(key);
  value[sizeof value - 1] = 0;
  return value;
}

std::string CommDriver() {
  char dir[MAX_PATH] = {};
  // If Windows does not name its directory, the usual path is assumed, so that a file name can
  // still be formed.
  if (GetWindowsDirectory(dir, sizeof dir) == 0) snprintf(dir, sizeof dir, "c:\\windows");
  const std::string ini = std::string(dir) + "\\system.ini";
  char value[128] = {};
  QelGetPrivateProfileString("boot", "comm.drv", "", value, sizeof value, ini.c_str());
  return value;
}

// Fills in values that can be had again at any time. It has to run after each zeroing of the data
// records, or the next packet would go without them.
void InitData() {
  StoreNumber(TELEMETRY_COMMON, 29, LoaderGetToolInfo(34) != nullptr ? 1 : 0);
  StoreNumber(TELEMETRY_COMMON, 23, g_signOns);
  StoreText(TELEMETRY_CRASH, 133, BrowserBuild());
  StoreText(TELEMETRY_COMMON, 10, CommDriver());
  const GlobalEnv* env = GetGlobalEnv();
  // The major version goes into the low byte and the minor into the high one. Version 4.10 gives
  // 0x0A04, and as item 24 is little-endian, the packet carries 04 0A, major first.
  StoreNumber(TELEMETRY_COMMON, 24, env != nullptr ? ((env->osMinor & 0xFF) << 8) | (env->osMajor & 0xFF) : 0);
  bool present = false;
  const std::vector<uint8_t> init = Raw(GID_INIT_DATA, &present);
  // Five bytes are needed because index 4 is read below.
  if (!present || init.size() < 5) {
    TraceMsg("(PhoneHome) No INIT packet data can be had");
    return;
  }
  const uint8_t tags[4] = {13, 14, 15, 16};
  // Byte 3 of the init data is skipped: item 16 comes from byte 4.
  const size_t from[4] = {0, 1, 2, 4};
  for (int i = 0; i < 4; ++i) StoreNumber(TELEMETRY_COMMON, tags[i], init[from[i]]);
}

// Writes each record at its full size, which is also what makes it acceptable to Load afterwards.
void ZeroPacketRecords() {
  for (const MajorSpec& m : kMajors) PutBytes(m.record.gid, std::vector<uint8_t>(m.record.size, 0));
}

// Records must exist in their right size before InitData runs, since it stores through Load, and
// Load refuses a misfit while the flag is set.
void ResetAll() {
  g_resetting = true;
  PutLe(GID_QUEUE, 0, 4);
  ZeroPacketRecords();
  // Limits are two bytes wide because Enqueue loads them with a size of 2.
  for (uint32_t gid : {GID_LIMIT_2, GID_LIMIT_3, GID_LIMIT_4}) PutLe(gid, DEFAULT_LIMIT, 2);
  PutBytes(GID_STAMP, std::vector<uint8_t>(STAMP_SIZE, 0));
  PutLe(GID_STAMP_TIME, 0, 4);
  PutLe(GID_STARTS, 1, 4);
  PutLe(GID_LAST_FORM, 0, 4);
  PutLe(GID_STATE, 0, 4);
  InitData();
  g_resetting = false;
}

uint32_t Now() { return static_cast<uint32_t>(QelClockWallMs() / 1000); }

// ---- the queue ---------------------------------------------------------------------

struct QueueEntry {
  // The queue owns the record named by gid: dropping the entry deletes the record.
  uint8_t kind;
  uint32_t gid;
};

struct Queue {
  // The sum of the lengths of the queued packets in bytes, kept along with the list so that the
  // summary can report it without reading the packets.
  uint32_t total = 0;
  std::vector<QueueEntry> entries;
};

bool LoadQueue(Queue* q, const char* caller) {
  std::vector<uint8_t> b;
  if (!Load(kQueue, caller, &b)) return false;
  q->total = Le(b, 0, 4);
  q->entries.clear();
  // Each entry is the kind byte and a little-endian gid. A record of 14 bytes yields entries at 4
  // and 9; a tail shorter than 5 bytes is ignored.
  for (size_t at = 4; at + 5 <= b.size(); at += 5) q->entries.push_back({b[at], Le(b, at + 1, 4)});
  return true;
}

void SaveQueue(const Queue& q) {
  std::vector<uint8_t> b(4 + 5 * q.entries.size());
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(q.total >> (8 * i));
  for (size_t i = 0; i < q.entries.size(); ++i) {
    b[4 + 5 * i] = q.entries[i].kind;
    for (int k = 0; k < 4; ++k) b[4 + 5 * i + 1 + k] = static_cast<uint8_t>(q.entries[i].gid >> (8 * k));
  }
  PutBytes(GID_QUEUE, b);
}

// Changes the list in memory and deletes the packet record, but does not write the queue back; the
// caller must do that. Later entries move down by one, which matters to anyone looping by index.
void DropEntry(Queue* q, size_t index, const char* trace) {
  const uint32_t gid = q->entries[index].gid;
  // The length must be read before the record is deleted. The subtraction stops at 0, so a total
  // that is too small cannot wrap round to a huge number.
  const uint32_t length = DB_GetLength(gid);
  q->total = q->total >= length ? q->total - length : 0;
  DB_Delete(gid);
  TraceMsg(trace, static_cast<unsigned long>(gid));
  q->entries.erase(q->entries.begin() + static_cast<std::ptrdiff_t>(index));
}

uint32_t LimitRecord(uint8_t kind) {
  switch (kind) {
    case 2: return GID_LIMIT_2;
    case 3: return GID_LIMIT_3;
    default: return GID_LIMIT_4;
  }
}

// Queues a packet record; over the kind's limit its oldest packets go. A
// packet that cannot be queued has its record deleted, so no record is
// left that nothing reaches.
void Enqueue(uint32_t gid, uint8_t kind, uint32_t length) {
  Queue q;
  std::vector<uint8_t> limitBytes;
  // The packet record is already in the database at this point, which is why every way out without
  // queuing deletes it.
  if (!LoadQueue(&q, "QueuePacket") || !Load({LimitRecord(kind), 2}, "QueuePacket", &limitBytes)) {
    DB_Delete(gid);
    return;
  }
  const uint32_t limit = Le(limitBytes, 0, 2);
  auto count = [&] {
    size_t n = 0;
    for (const QueueEntry& e : q.entries) n += e.kind == kind ? 1 : 0;
    return n;
  };
  // Room is made before the new packet is added: with a limit of 5 and five of this kind queued,
  // one is dropped and the list ends at five again. Other kinds are not touched.
  while (count() >= limit) {
    size_t oldest = q.entries.size();
    for (size_t i = 0; i < q.entries.size() && oldest == q.entries.size(); ++i) {
      if (q.entries[i].kind == kind) oldest = i;
    }
    // Reached when the limit is 0: no entry of this kind is left to drop, yet 0 >= 0 still holds.
    // The new packet is discarded, and the drops made so far are saved.
    if (oldest == q.entries.size()) {
      DB_Delete(gid);
      SaveQueue(q);
      return;
    }
    DropEntry(&q, oldest, "(PhoneHome) Deleting record # %lu");
  }
  // Adding at the end keeps the list in order of age, which the search for the oldest entry relies
  // on.
  q.entries.push_back({kind, gid});
  q.total += length;
  SaveQueue(q);
}

// ---- packets -----------------------------------------------------------------------

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// An item is its tag, a two-byte big-endian length and the data: 300 bytes of data have the length
// 01 2C. Empty data, or data too long for the length field, adds nothing at all.
void AddItem(std::vector<uint8_t>* out, uint8_t tag, const uint8_t* data, size_t length) {
  if (length == 0 || length > 0xFFFF) return;
  out->push_back(tag);
  out->push_back(static_cast<uint8_t>(length >> 8));
  out->push_back(static_cast<uint8_t>(length));
  out->insert(out->end(), data, data + length);
}

// The items of a record in the order given; a tag marked with the star
// (negative) is left out when its value is zero.
void AddItems(std::vector<uint8_t>* out, uint8_t major, const std::vector<uint8_t>& record,
              std::initializer_list<int> order) {
  for (int entry : order) {
    const bool starred = entry < 0;
    const auto tag = static_cast<uint8_t>(starred ? -entry : entry);
    const ItemSpec* item = FindItem(major, tag);
    if (item == nullptr) continue;
    const uint8_t* at = record.data() + item->offset;
    if (item->type == IT_TEXT) {
      // Texts go out without their closing zero. An empty one has length 0 and is left out by
      // AddItem, so the star makes no difference to texts.
      AddItem(out, tag, at, strnlen(reinterpret_cast<const char*>(at), item->size));
      continue;
    }
    // An unstarred number is sent even when it is 0, so the host can tell that it was recorded as
    // zero.
    if (starred && AllZero(at, item->size)) continue;
    AddItem(out, tag, at, item->size);
  }
}

// These are the three results of ReadCrashReport, which TelemetryStartUp passes on as the reason.
bool CrashReason(uint32_t reason) { return reason >= 253 && reason <= 255; }

// A record exists and holds 0.
bool SwitchedOff(uint32_t gid) {
  bool present = false;
  const std::vector<uint8_t> b = Raw(gid, &present);
  // A missing record leaves the packets switched on; present has to be tested because Le gives 0
  // for no bytes as well. A record longer than 4 bytes does not count as a switch.
  return present && Le(b, 0, 4) == 0 && b.size() <= 4;
}

std::vector<uint8_t> BuildPacket(uint8_t kind, uint32_t reason) {
  std::vector<uint8_t> common, body;
  // An empty result tells TelemetryPacket that no packet could be made.
  if (!Load(kMajors[4].record, "MakePacket", &common)) return {};
  const uint8_t version[2] = {0x03, 0x01};
  AddItem(&body, VERSION_TAG, version, 2);
  AddItems(&body, TELEMETRY_COMMON, common,
           {1, 2, -13, -14, -15, -24, -25, -29, 27, 31, -30, -28, 23, -22, -3, 4, 5, 6, 7, -8, -9, -144, -26, 10, -16});
  std::vector<uint8_t> data;
  // Kind 4 adds no section of its own and consists of the common items, with the crash items if
  // the reason calls for them.
  if (kind == 2 && Load(kMajors[0].record, "MakePacket", &data)) {
    AddItems(&body, TELEMETRY_ATTEMPT, data, {64, 65, -66, 67, 68, 70, 71, 72});
  } else if (kind == 3 && Load(kMajors[1].record, "MakePacket", &data)) {
    AddItems(&body, TELEMETRY_ONLINE, data, {32, -34, 35, 36, -37, 38, 39});
  }
  // Depends on the reason and not on the kind, so an attempt or online packet can carry the crash
  // items as well.
  if (CrashReason(reason) && Load(kMajors[3].record, "MakePacket", &data)) {
    AddItems(&body, TELEMETRY_CRASH, data,
             {96,   -132, -98,  -99, -100, 101, 102, 103, -97, -107, -108, -109, -110, -111, -125, -112, 113,
              114,  115,  -131, 133, 116,  117, 118, 119, 120, 121, 122,  123,  124,  127,  128,  129});
    // The two lists have no fixed length and so no slot in the crash record; they come straight
    // from memory, where ReadCrashReport left them.
    AddItem(&body, 130, reinterpret_cast<const uint8_t*>(g_stackList.data()), g_stackList.size());
    AddItem(&body, 126, reinterpret_cast<const uint8_t*>(g_traceList.data()), g_traceList.size());
    // Cleared once used, so that a later crash packet does not repeat them.
    g_traceList.clear();
    g_stackList.clear();
  }
  std::vector<uint8_t> packet;
  // The body length is itself wrapped as an item ahead of the body, so the body has to be complete
  // first. A body of 300 bytes gives A1 00 02 01 2C.
  const uint8_t length[2] = {static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  AddItem(&packet, HEADER_TAG, length, 2);
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// ---- requests to the host -----------------------------------------------------------

void SendBytes(const char token[2], const std::vector<uint8_t>& bytes) {
  uint32_t rc = 0;
  // In these calls the number after &rc is the count of arguments that follow it, so the two must
  // be changed together. The request is created, given its token and data, and sent last.
  const QelWord h = ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_NEW, &rc, 3, 0, REQUEST_KIND, REPLY_PROTOCOL);
  if (h == 0) return;
  // The two letters become one 16-bit number, first letter high: "et" is 0x65 * 256 + 0x74 =
  // 0x6574.
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_SET_TOKEN, &rc, 2, h, token[0] * 256 + token[1]);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_ADD_DATA, &rc, 5, h, reinterpret_cast<QelWord>(bytes.data()),
              bytes.size(), UNI_DATA, ATOM_PROTO_UNI);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_SEND, &rc, 1, h);
}

void SendSummary(bool force) {
  Queue q;
  if (!LoadQueue(&q, "SendSummary")) return;
  // force lets an empty queue be reported too, which TelemetrySendQueue uses to answer a request
  // when there is nothing to send.
  if (q.entries.empty() && !force) return;
  // Indexed directly by kind, so places 0 and 1 stay unused; the range test below keeps an odd
  // kind from the stored queue out of the array.
  uint8_t counts[5] = {};
  for (const QueueEntry& e : q.entries) {
    if (e.kind >= 2 && e.kind <= 4) counts[e.kind] += 1;
  }
  TraceMsg("(PhoneHome)Sending ET Packet: Tot %d Attempt %d Online %d Offine %d Size %lu.",
           static_cast<int>(q.entries.size()), counts[2], counts[3], counts[4], static_cast<unsigned long>(q.total));
  // Four one-byte counts and then the total in big-endian. Two attempt packets and one online
  // packet of 700 bytes together give 03 02 01 00 00 00 02 BC.
  std::vector<uint8_t> et = {static_cast<uint8_t>(q.entries.size()), counts[2], counts[3], counts[4], 0, 0, 0, 0};
  PutBe(&et[4], q.total, 4);
  SendBytes("et", et);
}

void ClearQueue() {
  Queue q;
  if (!LoadQueue(&q, "ClearQueue")) return;
  while (!q.entries.empty()) DropEntry(&q, 0, "(PhoneHome) Clearing record # %lu");
  // Writes a bare total of 0 with no entries, the shortest queue that Load accepts.
  PutLe(GID_QUEUE, 0, 4);
}

// ---- the crash report ---------------------------------------------------------------

// The number in a text of the crash report; 0 without digits.
void ReportNumber(const char* text, uint32_t* value) {
  *value = 0;
  ConvertStrToDWORD(text, value);
}

struct CrashKey {
  const char* key;
  uint8_t tag;
};
const CrashKey kCrashKeys[] = {
    {"FreeLibrary", 97}, {"G1", 98},   {"G2", 99},   {"G3", 100}, {"FT1", 101}, {"FT2", 102}, {"FT3", 103},
    {"FormButton1", 104}, {"FormButton2", 105}, {"FormButton3", 106}, {"GF", 107}, {"UF", 108}, {"PR", 109},
    {"FR", 110},  {"FPF", 111}, {"TS", 112},  {"A", 113},   {"P", 114},   {"C", 115},   {"TU", 116},
    {"TD", 117},  {"ErrorMsg1", 118}, {"ErrorMsg2", 119}, {"ErrorMsg3", 120}, {"Registers1", 121},
    {"Registers2", 122}, {"Registers3", 123}, {"Registers4", 124}, {"SL", 125}, {"A0", 127}, {"A1", 128},
    {"A2", 129}, {"FDS", 131},
};
// The most list entries read ("TC", "SC"): a count beyond it is taken as it.
enum : uint32_t { LIST_MAX = 999 };

std::string ReportValue(const std::string& file, const std::string& key, bool* found) {
  char value[256] = {};
  // The default is empty, so a key that is missing and a key without a value both count as not
  // found. Values are cut to 255 characters by the buffer.
  const uint32_t n = QelGetPrivateProfileString("GPF", key.c_str(), "", value, sizeof value, file.c_str());
  *found = n != 0;
  return value;
}

std::string ReadList(const std::string& file, const char* countKey, const char* prefix, bool* found) {
  bool has = false;
  uint32_t n = 0;
  ReportNumber(ReportValue(file, countKey, &has).c_str(), &n);
  if (n > LIST_MAX) n = LIST_MAX;
  std::string list;
  // Runs from the highest number down, so a count of 3 gives "T3; T2; T1; " with the values in
  // place of the names. Numbers missing from the file are skipped, and a count of 0 reads nothing.
  for (uint32_t i = n; i >= 1; --i) {
    bool got = false;
    const std::string v = ReportValue(file, prefix + std::to_string(i), &got);
    if (!got) continue;
    *found = true;
    list += v + "; ";
  }
  // Each value adds its length plus 2, so a single value of two characters makes 4 and is dropped,
  // while one of three makes 5 and is kept. found stays set either way.
  return list.size() > 4 ? list : "";
}

uint32_t ReadCrashReport() {
  char path[MAX_PATH] = {};
  LoaderMakeAppFileSpec(path, "ph.ph");
  const std::string file = path;
  // The result starts at 255 for an empty report, becomes 253 once any key or list entry is found,
  // and 254 if "M" is present, which is tested last and so wins.
  uint32_t result = 255;
  for (const CrashKey& k : kCrashKeys) {
    bool found = false;
    const std::string value = ReportValue(file, k.key, &found);
    if (!found) continue;
    result = 253;
    const ItemSpec* item = FindItem(TELEMETRY_CRASH, k.tag);
    if (item == nullptr) {
      TraceMsg("(PhoneHome) Bad GPF Data Tag: %d.", k.tag);
    } else if (item->type == IT_TEXT) {
      StoreText(TELEMETRY_CRASH, k.tag, value);
    } else {
      uint32_t number = 0;
      ReportNumber(value.c_str(), &number);
      StoreNumber(TELEMETRY_CRASH, k.tag, number);
    }
  }
  bool listFound = false;
  g_traceList = ReadList(file, "TC", "T", &listFound);
  g_stackList = ReadList(file, "SC", "S", &listFound);
  if (listFound) result = 253;
  bool hasM = false, hasAd = false, hasE = false;
  const std::string m = ReportValue(file, "M", &hasM);
  if (hasM) {
    result = 254;
    const std::string ad = ReportValue(file, "Ad", &hasAd);
    const std::string e = ReportValue(file, "E", &hasE);
    // A missing part is replaced by its key name: with "M" = X, no "Ad" and "E" = Y the text is "X
    // @ Ad did Y".
    StoreText(TELEMETRY_CRASH, 96, m + " @ " + (hasAd ? ad : "Ad") + " did " + (hasE ? e : "E"));
  }
  // Removes what was read, so that the next start does not report the same crash again.
  QelDeletePrivateProfileGroup("GPF", file.c_str());
  return result;
}

}  // namespace

// ---- the calls of the tool -------------------------------------------------------------

void TelemetryData(uint8_t major, uint8_t minor, const void* data) { StoreItem(major, minor, data); }

void TelemetryItem(uint8_t major, uint8_t minor, uint32_t value) { StoreNumber(major, minor, value); }

// The state is kept in the database so that it outlives the program: TelemetryStartUp reads what
// the previous run left and chooses the packet kind from it.
void TelemetryState(uint32_t state) {
  PutLe(GID_STATE, state, 4);
  if (state == 1) StoreNumber(TELEMETRY_COMMON, 144, 0);
}

void TelemetryPacket(uint8_t kind, uint32_t reason) {
  if (kind == 0 || reason == 0) return;
  // A suppressed packet leaves the data records as they are; they are zeroed only after a packet
  // has been made.
  const bool suppressed = (CrashReason(reason) && SwitchedOff(GID_NO_CRASH)) || (reason == 1105 && SwitchedOff(GID_NO_BUSY));
  if (suppressed || kind < 2 || kind > 4) {
    TraceMsg("PH packet not created. Major: %d Reason: %d", kind, static_cast<int>(reason));
    return;
  }
  // Everything from here to BuildPacket goes into the common record, which BuildPacket loads
  // afresh, so these stores have to come first.
  StoreNumber(TELEMETRY_COMMON, 1, kind);
  StoreNumber(TELEMETRY_COMMON, 2, reason);
  uint32_t rc = 0;
  StoreNumber(TELEMETRY_COMMON, 26,
              static_cast<uint32_t>(ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_FALLBACK_ALLOWED, &rc, 0)));
  // Must be read before TelemetryState(1) below replaces it; the packet reports the state at the
  // time of the event.
  StoreNumber(TELEMETRY_COMMON, 27, Value(kState, "MakePacket"));
  std::vector<uint8_t> stamp;
  if (Load(kStamp, "MakePacket", &stamp)) StoreItem(TELEMETRY_COMMON, 31, stamp.data());
  const uint32_t given = Value(kStampTime, "MakePacket");
  // Seconds since the stamp was given: a stamp at 1000 and a clock at 1090 give 90. A stored time
  // of 0 means there is no stamp and is sent on as 0.
  StoreNumber(TELEMETRY_COMMON, 30, given != 0 ? Now() - given : 0);
  StoreNumber(TELEMETRY_COMMON, 28, Value(kStarts, "MakePacket"));
  bool present = false;
  const std::vector<uint8_t> account = Raw(GID_ACCOUNT_VALUE, &present);
  if (present && Le(account, 0, 4) != 0) StoreNumber(TELEMETRY_COMMON, 22, Le(account, 0, 4));
  const std::vector<uint8_t> packet = BuildPacket(kind, reason);
  // A gid is asked for only when there is a packet to store under it.
  const uint32_t gid = packet.empty() ? 0 : DB_CreateGID();
  if (gid == 0) {
    TraceMsg("PH packet not created. Major: %d Reason: %d", kind, static_cast<int>(reason));
    return;
  }
  // The packet is written before it is queued, as the queue holds only its gid and Enqueue may
  // delete the record again.
  PutBytes(gid, packet);
  Enqueue(gid, kind, static_cast<uint32_t>(packet.size()));
  TelemetryState(1);
  // Zeroing comes before InitData, which would otherwise have its values wiped. The next packet
  // then starts without items from this one.
  ZeroPacketRecords();
  InitData();
}

void TelemetrySessionStamp(const uint8_t* data, uint16_t length) {
  TraceMsg("Executing atom DICE_PHONE_SESSION_STAMP");
  // A shorter stamp is padded with zeros and a longer one is cut to 10 bytes, so the record always
  // has the size Load expects.
  std::vector<uint8_t> stamp(STAMP_SIZE, 0);
  if (data != nullptr) memcpy(stamp.data(), data, std::min<uint32_t>(length, STAMP_SIZE));
  StoreItem(TELEMETRY_ONLINE, 32, stamp.data());
  // Kept a second time outside the data records, because those are zeroed after each packet; later
  // packets take it from here as common item 31.
  PutBytes(GID_STAMP, stamp);
  PutLe(GID_STAMP_TIME, Now(), 4);
}

void TelemetrySendQueue() {
  TraceMsg("Executing atom DICE_PHONE_REQUEST");
  Queue q;
  if (!LoadQueue(&q, "SendQueue")) return;
  if (q.entries.empty()) {
    SendSummary(true);
    return;
  }
  for (const QueueEntry& e : q.entries) {
    const std::vector<uint8_t> packet = Raw(e.gid);
    TraceMsg("(PhoneHome) Sending Packet of type %d of size %u", e.kind, static_cast<unsigned>(packet.size()));
    if (!packet.empty()) SendBytes("PH", packet);
  }
  // Comes after the loop because clearing deletes the very records that are read there.
  ClearQueue();
}

void TelemetryClearQueue() {
  TraceMsg("Executing atom DICE_PHONE_CLEAR_QUEUE");
  ClearQueue();
}

void TelemetryClearType(uint32_t kind) {
  TraceMsg("Executing atom DICE_PHONE_CLEAR_TYPE <%d>", static_cast<int>(kind));
  Queue q;
  if (!LoadQueue(&q, "ClearType")) return;
  // Runs from the end to the front, so that erasing an entry does not shift those still to be
  // looked at.
  for (size_t i = q.entries.size(); i-- > 0;) {
    if (q.entries[i].kind == kind) DropEntry(&q, i, "(PhoneHome) Clearing record # %lu");
  }
  // With no entries left the total must be 0, even if the lengths subtracted did not add up to it.
  if (q.entries.empty()) q.total = 0;
  SaveQueue(q);
}

void TelemetrySignedOn() {
  TelemetryState(4);
  g_signOns += 1;
  StoreNumber(TELEMETRY_COMMON, 23, g_signOns);
  char path[MAX_PATH] = {};
  LoaderMakeAppFileSpec(path, "qel.ini");
  // The summary is sent unless the setting is 0, as a missing key gives 1. It is not forced, so an
  // empty queue sends nothing.
  if (QelGetPrivateProfileInt("PhoneHome", "SendET", 1, path) != 0) SendSummary(false);
}

void TelemetryStartUp() {
  PutLe(GID_STARTS, Value(kStarts, "StartUp") + 1, 4);
  // Runs before the kind is chosen because both its result and the crash items it stores go into
  // the packet made below.
  const uint32_t result = ReadCrashReport();
  const uint32_t state = Value(kState, "StartUp");
  uint8_t kind = 0;
  switch (state) {
    case 0:
      // TelemetryEnd left state 0 and there is no crash report, so the last run ended in order and
      // no packet is due. With a report, state 0 still leads to an online packet.
      if (result == 255) {
        g_signOns = 0;
        StoreNumber(TELEMETRY_COMMON, 23, 0);
        TelemetryState(1);
        return;
      }
      kind = 3;
      break;
    // States 1 to 4 mean that TelemetryEnd was not the last to set the state, so a packet is made
    // even when the report is empty and the reason is 255.
    case 1: kind = 4; break;
    case 2: kind = 2; break;
    case 3:
    case 4: kind = 3; break;
    default: return;
  }
  bool present = false;
  const std::vector<uint8_t> form = Raw(GID_LAST_FORM, &present);
  StoreNumber(TELEMETRY_CRASH, 132, Le(form, 0, 4));
  TelemetryPacket(kind, result);
  g_signOns = 0;
  // Written again because the InitData call inside TelemetryPacket has just stored the count as it
  // was before it was cleared.
  StoreNumber(TELEMETRY_COMMON, 23, 0);
  // Needed here as well, since TelemetryPacket returns before its own change of state when the
  // packet is suppressed or cannot be made.
  TelemetryState(1);
}

void TelemetryEnd() {
  // State 0 marks an orderly end; without it the next start would take the run for one that broke
  // off. Queued packets and the session stamp are left in place.
  TelemetryState(0);
  ZeroPacketRecords();
  InitData();
}

}  // namespace qellink
