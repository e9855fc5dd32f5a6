// The store reader and writer (see setup_store.h).
#include "setup_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "db_bytes.h"

namespace qelsetup {
namespace {

using qelcore::db::ByteReader;
using qelcore::db::ByteWriter;

// ---- Files ------------------------------------------------------------------

bool Seek(HANDLE file, uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, uint32_t count) {
  DWORD got = 0;
  return Seek(file, offset) && ReadFile(file, buffer, count, &got, nullptr) && got == count;
}

uint64_t SizeOf(HANDLE file) {
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return UINT64_MAX;
  return static_cast<uint64_t>(high) << 32 | low;
}

// Reads and writes of a store's file at an offset, moving the file pointer
// only when it is not there already.
bool StoreRead(SetupStore* s, uint64_t offset, void* buffer, uint32_t count) {
  DWORD got = 0;
  bool ok = (s->position == offset || Seek(s->file, offset)) && ReadFile(s->file, buffer, count, &got, nullptr) &&
            got == count;
  s->position = ok ? offset + count : UINT64_MAX;
  return ok;
}

bool StoreWrite(SetupStore* s, uint64_t offset, const void* buffer, uint32_t count) {
  s->window.clear();  // what it holds may be overwritten
  DWORD put = 0;
  bool ok = (s->position == offset || Seek(s->file, offset)) && WriteFile(s->file, buffer, count, &put, nullptr) &&
            put == count;
  s->position = ok ? offset + count : UINT64_MAX;
  return ok;
}

// The count bytes at offset through the store's window; empty when fewer
// exist or they cannot be read. A window is loaded to run on from the
// offset, or, for a walk going backwards through the file, to end with the
// bytes asked for.
constexpr uint32_t kWindowSize = 64 * 1024;

std::span<const uint8_t> WindowAt(SetupStore* s, uint64_t offset, uint32_t count) {
  if (offset > s->size || s->size - offset < count) return {};
  uint64_t start = s->windowStart, end = start + s->window.size();
  if (offset < start || offset + count > end) {
    uint64_t want = std::min<uint64_t>(std::max<uint32_t>(kWindowSize, count), s->size);
    bool backwards = !s->window.empty() && offset < start;
    start = backwards ? std::max<uint64_t>(offset + count, want) - want : std::min(offset, s->size - want);
    s->window.resize(static_cast<size_t>(want));
    if (!StoreRead(s, start, s->window.data(), static_cast<uint32_t>(want))) {
      s->window.clear();
      return {};
    }
    s->windowStart = start;
  }
  return std::span<const uint8_t>(s->window.data() + (offset - s->windowStart), count);
}

// ---- Record headers ---------------------------------------------------------

uint32_t HeaderSize(const SetupStore* s) { return s->older ? kOldRecordHeaderSize : kNewRecordHeaderSize; }

// Reads a header of the store's format into the newer form; false when the
// bytes are not there. *valid tells whether its magic is right.
bool DecodeHeader(const SetupStore* s, std::span<const uint8_t> bytes, StoreRecord* r, bool* valid) {
  if (bytes.empty()) return false;
  ByteReader in(bytes);
  if (s->older) {
    *valid = in.u16le() == kOldRecordMagic;
    r->gid = in.u32le();
    r->length = in.u16le();
  } else {
    char magic[4];
    in.bytes(magic, sizeof magic);
    *valid = std::memcmp(magic, "R2D2", 4) == 0;
    r->gid = in.u32le();
    r->length = in.u32le();
  }
  r->flags = in.u16le();
  r->stamp = in.u32le();
  r->expiry = in.u32le();
  in.u32le();  // the offset the header claims; where it was found counts
  return in.ok();
}

void EncodeHeader(const StoreRecord& r, uint8_t out[kNewRecordHeaderSize]) {
  ByteWriter w(std::span<uint8_t>(out, kNewRecordHeaderSize));
  w.bytes("R2D2", 4);
  w.u32le(r.gid);
  w.u32le(r.length);
  w.u16le(r.flags);
  w.u32le(r.stamp);
  w.u32le(r.expiry);
  w.u32le(r.offset);
}

// A header at offset whose record lies whole inside the file.
bool WholeRecordAt(SetupStore* s, uint64_t offset, StoreRecord* r, bool* valid) {
  if (!DecodeHeader(s, WindowAt(s, offset, HeaderSize(s)), r, valid)) return false;
  if (*valid && offset + HeaderSize(s) + r->length > s->size) *valid = false;
  return true;
}

void IndexRecord(SetupStore* s, const StoreRecord& r) {
  auto it = s->byGid.find(r.gid);
  if (it != s->byGid.end()) {
    s->entries[it->second] = r;
    return;
  }
  s->byGid.emplace(r.gid, s->entries.size());
  s->entries.push_back(r);
}

// Indexes every live record from the end of the store header on; false when
// the records cannot be read to the end.
bool ScanRecords(SetupStore* s) {
  const uint32_t hs = HeaderSize(s);
  uint64_t pos = s->older ? kOldStoreHeaderSize : kNewStoreHeaderSize;
  for (;;) {
    StoreRecord r;
    bool valid = false;
    if (!DecodeHeader(s, WindowAt(s, pos, hs), &r, &valid)) return true;  // the end
    // A record written only in part (its length runs past the end) ends the
    // store; nothing of it is trusted.
    if (valid && pos + hs + r.length > s->size) return true;
    if (!valid) {
      // A damaged header: the scan goes on at the first later header whose
      // whole record is followed by another valid header. Each step moves
      // one byte on and reading past the end fails the open, so it ends.
      for (uint64_t q = pos + 1;; ++q) {
        StoreRecord candidate, next;
        bool ok = false, nextOk = false;
        if (!WholeRecordAt(s, q, &candidate, &ok)) return false;
        if (!ok) continue;
        if (!DecodeHeader(s, WindowAt(s, q + hs + candidate.length, hs), &next, &nextOk)) return false;
        if (nextOk) {
          pos = q;
          r = candidate;
          break;
        }
      }
    }
    if (!(r.flags & kFlagDeleted)) {
      r.offset = static_cast<uint32_t>(pos);
      IndexRecord(s, r);
    }
    pos += hs + r.length;
  }
}

const StoreRecord* Live(const SetupStore* s, uint32_t gid) {
  if (s == nullptr) return nullptr;
  auto it = s->byGid.find(gid);
  if (it == s->byGid.end()) return nullptr;
  const StoreRecord& r = s->entries[it->second];
  return (r.flags & kFlagDeleted) ? nullptr : &r;
}

uint32_t Decimal(const char*& p) {
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
  return v;
}

// The index file of a data path: the file name's extension replaced by
// "ind". Only the name counts: a point in a folder name must never make the
// store delete a file of another name.
std::string IndexPathOf(const std::string& data) {
  size_t name = data.find_last_of("\\/:");
  size_t dot = data.rfind('.');
  if (dot == std::string::npos || (name != std::string::npos && dot < name)) return std::string();
  return data.substr(0, dot + 1) + "ind";
}

// Whether the first bytes of a file are a store header carrying storeId:
// an older one ("DC"), else a newer one ("QELDB-25" and its zero, compared
// without regard to case).
bool HeaderCarries(const uint8_t* head, DWORD got, uint32_t storeId) {
  ByteReader in(std::span<const uint8_t>(head, got));
  if (got >= kOldStoreHeaderSize && in.u16le() == kOldStoreMagic) return in.u32le() == storeId;
  if (got < kNewStoreHeaderSize || head[8] != 0) return false;
  static const char kMagic[] = "QELDB-25";
  for (int i = 0; i < 8; ++i) {
    char c = static_cast<char>(head[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kMagic[i]) return false;
  }
  ByteReader id(std::span<const uint8_t>(head + 9, 4));
  return id.u32le() == storeId;
}

}  // namespace

char* SetupStoreFind(const char* folder, uint32_t storeId, char* path, size_t size) {
  if (folder == nullptr || path == nullptr || size == 0) return nullptr;
  std::string mask = std::string(folder) + "\\*.*";
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile(mask.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  char* result = nullptr;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string candidate = std::string(folder) + "\\" + found.cFileName;
    if (candidate.size() >= size) continue;
    HANDLE f = CreateFile(candidate.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) continue;
    uint8_t head[kNewStoreHeaderSize] = {};
    DWORD got = 0;
    bool match = ReadFile(f, head, sizeof head, &got, nullptr) && HeaderCarries(head, got, storeId);
    CloseHandle(f);
    if (match) {
      std::memcpy(path, candidate.c_str(), candidate.size() + 1);
      result = path;
    }
  } while (result == nullptr && FindNextFile(search, &found));
  FindClose(search);
  return result;
}

int SetupStoreOpen(const char* path, SetupStore** store) {
  if (store == nullptr) return kStoreMissing;
  *store = nullptr;
  if (path == nullptr) return kStoreMissing;
  HANDLE f = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return kStoreMissing;
  SetupStore* s = new SetupStore;
  s->file = f;
  s->dataPath = path;
  s->indexPath = IndexPathOf(s->dataPath);
  s->size = SizeOf(f);
  uint8_t head[2] = {};
  s->older = s->size != UINT64_MAX && s->size >= kOldStoreHeaderSize && ReadAt(f, 0, head, 2) &&
             (head[0] | head[1] << 8) == kOldStoreMagic;
  if (s->size == UINT64_MAX || !ScanRecords(s)) {
    CloseHandle(f);
    delete s;
    return kStoreDamaged;
  }
  char text[16];
  s->version = SetupStoreReadText(text, s, kGidVersion, sizeof text) != nullptr ? VersionNumber(text) : 0;
  s->modified = false;
  *store = s;
  return kStoreOpened;
}

int SetupStoreFindAndOpen(const char* folder, uint32_t storeId, SetupStore** store) {
  char path[MAX_PATH];
  if (store != nullptr) *store = nullptr;
  if (SetupStoreFind(folder, storeId, path, sizeof path) == nullptr) return kStoreMissing;
  return SetupStoreOpen(path, store);
}

int SetupStoreClose(SetupStore* store) {
  if (store == nullptr) return 0;
  CloseHandle(store->file);
  if (store->modified && !store->indexPath.empty()) DeleteFile(store->indexPath.c_str());
  delete store;
  return 1;
}

uint32_t SetupStoreRecordLength(const SetupStore* store, uint32_t gid) {
  const StoreRecord* r = Live(store, gid);
  return r != nullptr ? r->length : 0;
}

bool SetupStoreRecordFlags(const SetupStore* store, uint32_t gid, uint16_t* flags) {
  const StoreRecord* r = Live(store, gid);
  if (r == nullptr) return false;
  if (flags != nullptr) *flags = r->flags;
  return true;
}

uint8_t* SetupStoreRead(SetupStore* store, uint32_t gid, void* buffer, uint32_t bufferSize, uint32_t* length,
                        bool* isProtected) {
  const StoreRecord* r = Live(store, gid);
  if (r == nullptr) return nullptr;
  uint64_t start = static_cast<uint64_t>(r->offset) + HeaderSize(store);
  if (start + r->length > store->size) return nullptr;
  if (buffer != nullptr && r->length > bufferSize) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  bool own = out == nullptr;
  if (own) {
    out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(r->length) + 1));
    if (out == nullptr) return nullptr;
    out[r->length] = 0;
  }
  // Small records come through the window, larger ones straight.
  bool read = r->length == 0;
  if (!read && r->length <= kWindowSize / 4) {
    std::span<const uint8_t> bytes = WindowAt(store, start, r->length);
    if (!bytes.empty()) std::memcpy(out, bytes.data(), r->length);
    read = !bytes.empty();
  } else if (!read) {
    read = StoreRead(store, start, out, r->length);
  }
  if (!read) {
    if (own) std::free(out);
    return nullptr;
  }
  bool prot = (r->flags & kFlagProtected) != 0;
  if (prot && store->version < kVersionUnscrambled) {
    for (uint32_t i = 0; i < r->length; ++i) out[i] ^= kOldScrambleByte;
    prot = false;
  }
  if (length != nullptr) *length = r->length;
  if (isProtected != nullptr) *isProtected = prot;
  return out;
}

uint32_t SetupStoreReadValue(SetupStore* store, uint32_t gid) {
  uint8_t bytes[4];
  uint32_t length = 0;
  uint32_t whole = SetupStoreRecordLength(store, gid);
  if (whole == 0) return 0;
  // Only the first four bytes count; a longer record is read whole.
  uint8_t* data = whole <= 4 ? SetupStoreRead(store, gid, bytes, sizeof bytes, &length, nullptr)
                             : SetupStoreRead(store, gid, nullptr, 0, &length, nullptr);
  if (data == nullptr) return 0;
  uint32_t value = 0;
  for (uint32_t i = 0; i < std::min<uint32_t>(length, 4); ++i) value = value << 8 | data[i];
  if (data != bytes) std::free(data);
  return value;
}

char* SetupStoreReadText(char* buffer, SetupStore* store, uint32_t gid, size_t size) {
  if (buffer == nullptr || size == 0 || Live(store, gid) == nullptr) return nullptr;
  uint32_t length = SetupStoreRecordLength(store, gid);
  if (length >= size) {
    buffer[0] = '\0';
    return buffer;
  }
  if (SetupStoreRead(store, gid, buffer, static_cast<uint32_t>(size), &length, nullptr) == nullptr) {
    buffer[0] = '\0';
    return buffer;
  }
  buffer[length] = '\0';
  return buffer;
}

int SetupStoreWrite(SetupStore* store, uint32_t gid, const void* data, uint32_t length, uint8_t type,
                    bool isProtected) {
  if (store == nullptr || store->older || (data == nullptr && length > 0)) return 0;
  store->modified = true;
  if (type == 0) type = kTypeBinary;
  StoreRecord r;
  r.gid = gid;
  r.length = length;
  r.flags = static_cast<uint16_t>(type | (isProtected ? kFlagProtected : 0) | (type != kTypePicture ? kFlagKeep : 0));
  std::vector<uint8_t>& bytes = store->scratch;
  bytes.resize(kNewRecordHeaderSize + static_cast<size_t>(length));
  if (length > 0) std::memcpy(bytes.data() + kNewRecordHeaderSize, data, length);

  auto it = store->byGid.find(gid);
  StoreRecord* old = it != store->byGid.end() ? &store->entries[it->second] : nullptr;
  bool live = old != nullptr && !(old->flags & kFlagDeleted);
  if (live && old->length == length) {
    r.offset = old->offset;
    EncodeHeader(r, bytes.data());
    if (!StoreWrite(store, r.offset, bytes.data(), static_cast<uint32_t>(bytes.size()))) return 0;
    *old = r;
    return 1;
  }
  // Another length: the new record goes to the end first, and the old one
  // is marked deleted only once the new one is there.
  uint64_t end = store->size;
  if (end == 0 || end == UINT64_MAX || end + bytes.size() > 0xFFFFFFFFu) return 0;
  r.offset = static_cast<uint32_t>(end);
  EncodeHeader(r, bytes.data());
  if (!StoreWrite(store, end, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    // Whatever part reached the file is cut off again.
    if (Seek(store->file, end)) SetEndOfFile(store->file);
    store->position = UINT64_MAX;
    return 0;
  }
  store->size = end + bytes.size();
  if (live) {
    StoreRecord gone = *old;
    gone.flags = static_cast<uint16_t>(gone.flags | kFlagDeleted);
    uint8_t head[kNewRecordHeaderSize];
    EncodeHeader(gone, head);
    if (!StoreWrite(store, gone.offset, head, sizeof head)) {
      // The old value stays the live one: the new record is taken back.
      r.flags = static_cast<uint16_t>(r.flags | kFlagDeleted);
      EncodeHeader(r, head);
      StoreWrite(store, r.offset, head, sizeof head);
      return 0;
    }
  }
  IndexRecord(store, r);
  return 1;
}

int SetupStoreWriteValue(SetupStore* store, uint32_t gid, uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                      static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return SetupStoreWrite(store, gid, bytes, sizeof bytes, kTypeBinary, false);
}

int SetupStoreWriteText(SetupStore* store, uint32_t gid, const char* text) {
  if (text == nullptr) text = "";
  return SetupStoreWrite(store, gid, text, static_cast<uint32_t>(std::strlen(text)), kTypeText, false);
}

int SetupStoreDelete(SetupStore* store, uint32_t gid) {
  if (Live(store, gid) == nullptr || store->older) return 0;
  store->modified = true;
  StoreRecord& r = store->entries[store->byGid[gid]];
  StoreRecord gone = r;
  gone.flags = static_cast<uint16_t>(gone.flags | kFlagDeleted);
  uint8_t head[kNewRecordHeaderSize];
  EncodeHeader(gone, head);
  if (!StoreWrite(store, gone.offset, head, sizeof head)) return 0;
  r = gone;
  return 1;
}

int SetupStoreEnum(SetupStore* store, SetupStoreEnumProc proc, void* context) {
  if (store == nullptr || proc == nullptr) return 1;
  std::vector<uint32_t> gids;
  gids.reserve(store->entries.size());
  for (auto it = store->entries.rbegin(); it != store->entries.rend(); ++it) {
    if (!(it->flags & kFlagDeleted)) gids.push_back(it->gid);
  }
  for (uint32_t gid : gids) {
    if (Live(store, gid) != nullptr && proc(store, gid, context) == 0) break;
  }
  return 1;
}

uint32_t GidFromText(const char* text) {
  if (text == nullptr) return 0;
  uint32_t folded = 0, part = 0;
  bool hyphen = false;
  for (const char* p = text;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return 0;
    part = Decimal(p);
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    if (*p++ != '-') return 0;
    folded = static_cast<uint16_t>(folded * 256 + part);
    hyphen = true;
  }
  return hyphen ? (folded << 16) + part : part;
}

uint32_t VersionNumber(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  uint32_t major = Decimal(p) & 0xFFFF;
  uint32_t minor = 0;
  if (*p == '.') {
    ++p;
    minor = Decimal(p) & 0xFFFF;
  }
  return major << 16 | minor;
}

}  // namespace qelsetup
