// The data file of a store: its 25-byte header, the 26-byte record headers,
// whole reads and writes at an offset, and the sequential record walk.
#include <algorithm>
#include <cstring>

#include "db_bytes.h"
#include "db_store.h"

namespace qelcore::db {

namespace {
const char kStoreMagic[9] = {'Q', 'E', 'L', 'D', 'B', '-', '2', '5', 0};
const char kRecordMagic[4] = {'R', '2', 'D', '2'};
constexpr uint32_t kScanWindow = 64 * 1024;

bool Seek(HANDLE file, uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}
}  // namespace

HANDLE OpenReadWrite(const char* path) {
  return CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CloseFile(HANDLE& file) {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
}

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, uint32_t count) {
  if (file == INVALID_HANDLE_VALUE || !Seek(file, offset)) return false;
  DWORD done = 0;
  return ReadFile(file, buffer, count, &done, nullptr) && done == count;
}

uint32_t ReadAtMost(HANDLE file, uint64_t offset, void* buffer, uint32_t count) {
  if (file == INVALID_HANDLE_VALUE || !Seek(file, offset)) return 0;
  DWORD done = 0;
  return ReadFile(file, buffer, count, &done, nullptr) ? done : 0;
}

bool WriteAt(HANDLE file, uint64_t offset, const void* buffer, uint32_t count) {
  NoteChange();
  if (file == INVALID_HANDLE_VALUE || !Seek(file, offset)) return false;
  DWORD done = 0;
  return WriteFile(file, buffer, count, &done, nullptr) && done == count;
}

uint64_t SizeOf(HANDLE file) {
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return UINT64_MAX;
  return (static_cast<uint64_t>(high) << 32) | low;
}

bool TruncateAt(HANDLE file, uint64_t size) {
  NoteChange();
  return Seek(file, size) && SetEndOfFile(file);
}

void EncodeStoreHeader(uint8_t out[kStoreHeaderSize], uint32_t storeId) {
  ByteWriter w(std::span<uint8_t>(out, kStoreHeaderSize));
  w.bytes(kStoreMagic, sizeof kStoreMagic);
  w.u32le(storeId);
  w.u32le(0);
  w.u32le(5);
  w.u32le(1);
}

bool DecodeStoreHeader(std::span<const uint8_t> bytes, DbStoreHeader* out) {
  ByteReader r(bytes);
  r.bytes(out->magic, sizeof out->magic);
  out->storeId = r.u32le();
  out->reserved = r.u32le();
  out->constant5 = r.u32le();
  out->constant1 = r.u32le();
  return r.ok();
}

void EncodeRecordHeader(uint8_t out[kRecordHeaderSize], const DbRecordHeader& h) {
  ByteWriter w(std::span<uint8_t>(out, kRecordHeaderSize));
  w.bytes(kRecordMagic, 4);
  w.u32le(h.gid);
  w.u32le(h.length);
  w.u16le(h.flags);
  w.u32le(h.stamp);
  w.u32le(h.expiry);
  w.u32le(h.ownOffset);
}

bool DecodeRecordHeader(std::span<const uint8_t> bytes, DbRecordHeader* out) {
  ByteReader r(bytes);
  r.bytes(out->magic, sizeof out->magic);
  out->gid = r.u32le();
  out->length = r.u32le();
  out->flags = r.u16le();
  out->stamp = r.u32le();
  out->expiry = r.u32le();
  out->ownOffset = r.u32le();
  return r.ok();
}

DbRecordHeader MakeRecordHeader(uint32_t gid, uint32_t length, uint16_t flags, uint32_t stamp,
                                uint32_t expiry, uint32_t ownOffset) {
  DbRecordHeader h;
  std::memcpy(h.magic, kRecordMagic, 4);
  h.gid = gid;
  h.length = length;
  h.flags = flags;
  h.stamp = stamp;
  h.expiry = expiry;
  h.ownOffset = ownOffset;
  return h;
}

bool CreateStoreFile(const char* path, uint32_t storeId) {
  HANDLE f = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  uint8_t head[kStoreHeaderSize];
  EncodeStoreHeader(head, storeId);
  bool ok = WriteAt(f, 0, head, sizeof head) && FlushFileBuffers(f);
  CloseFile(f);
  if (!ok) DeleteFile(path);
  return ok;
}

RecordScanner::RecordScanner(HANDLE file, uint64_t fileSize) : file_(file), size_(fileSize) {}

bool RecordScanner::Next(DbRecordHeader* header, uint64_t* position) {
  cut_ = false;
  if (size_ == UINT64_MAX || next_ + kRecordHeaderSize > size_) return false;
  // Headers are read through a window so that a run of small records costs
  // one read; a header beyond the window moves it.
  if (next_ < windowStart_ || next_ + kRecordHeaderSize > windowStart_ + windowLength_) {
    uint64_t want = std::min<uint64_t>(kScanWindow, size_ - next_);
    window_.resize(static_cast<size_t>(want));
    if (!ReadAt(file_, next_, window_.data(), static_cast<uint32_t>(want))) return false;
    windowStart_ = next_;
    windowLength_ = static_cast<uint32_t>(want);
  }
  std::span<const uint8_t> bytes(window_.data() + (next_ - windowStart_), kRecordHeaderSize);
  DbRecordHeader h;
  if (!DecodeRecordHeader(bytes, &h)) return false;
  uint64_t end = next_ + kRecordHeaderSize + h.length;
  if (end > size_) {
    cutHeader_ = h;
    cut_ = true;
    return false;
  }
  *header = h;
  *position = next_;
  next_ = end;
  return true;
}

}  // namespace qelcore::db
