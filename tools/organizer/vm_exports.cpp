// The paged store's exports and the process-wide list of open stores: at
// most 11 store files keep their handles open, the 11 most recently used.
#include <cstring>
#include <string>

#include "qel/byte_io.h"
#include "store_file.h"

namespace {

// Offers create, open, read, write, allocate, free and commit calls on paged store files and
// leaves the work on items to the org::Store functions. Opened stores sit in a doubly linked list,
// most recently used first, and a store stays listed while its file is closed. The calls on items
// go through MakeCurrent first, which moves the store to the head and reopens its file if needed.
// g_openCount follows the open handles, so a handle opened here is counted and is closed through
// CloseFile.
constexpr uint32_t kMaxOpenFiles = 11;

VmStore* g_head = nullptr;
uint32_t g_openCount = 0;

// Clearing both links marks the store as unlisted, which MakeCurrent tests; g_head must take
// s->next before that.
void Unlink(VmStore* s) {
  if (s->prev != nullptr) s->prev->next = s->next;
  if (s->next != nullptr) s->next->prev = s->prev;
  if (g_head == s) g_head = s->next;
  s->next = s->prev = nullptr;
}

// Does nothing when the file is already closed, so the count drops once per handle. The store
// keeps its place in the list.
void CloseFile(VmStore* s) {
  if (!s->open) return;
  org::StoreCloseHandle(s);
  --g_openCount;
}

// Puts the store at the head of the list and opens its file; files beyond
// the 11 most recently used are closed.
bool MakeCurrent(VmStore* s) {
  if (g_head != s) {
    if (s->prev != nullptr || s->next != nullptr) Unlink(s);
    s->next = g_head;
    if (g_head != nullptr) g_head->prev = s;
    g_head = s;
  }
  if (s->open) return true;
  if (!org::StoreOpenHandle(s)) return false;
  ++g_openCount;
  // The scan runs from 11 open files on but closes nothing until there are 12: the 12th open store
  // from the head brings seen to 12 and is closed. CloseFile leaves the links alone, so the walk
  // can go on.
  if (g_openCount > kMaxOpenFiles - 1) {
    uint32_t seen = 0;
    for (VmStore* o = g_head; o != nullptr; o = o->next) {
      if (!o->open) continue;
      if (++seen > kMaxOpenFiles) CloseFile(o);
    }
  }
  return true;
}

}  // namespace

uint32_t VMInit(void) {
  g_head = nullptr;
  g_openCount = 0;
  return 1;
}

uint32_t VMCreateFile(const char* path) {
  if (path == nullptr) return 0;
  HANDLE h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  uint8_t bytes[org::kVmNewFileSize] = {};
  org::EncodeVmHeader(org::VmHeader{0, org::kVmGrowth, org::kVmCapacity, 0, 0}, bytes);
  DWORD done = 0;
  BOOL ok = WriteFile(h, bytes, sizeof bytes, &done, nullptr) && done == sizeof bytes;
  CloseHandle(h);
  return ok ? 1 : 0;
}

namespace {

// MakeCurrent lists the store even when its file cannot be opened, so both failure paths must
// unlink it before the delete. path and readOnly are set first because StoreOpenHandle is given
// only the store.
VmStore* OpenStore(const char* path, bool readOnly) {
  if (path == nullptr) return nullptr;
  VmStore* s = new VmStore;
  s->path = path;
  s->readOnly = readOnly;
  if (!MakeCurrent(s)) {
    Unlink(s);
    delete s;
    return nullptr;
  }
  if (!org::StoreReadAt(s, 0, s->headerBytes, org::kVmHeaderSize) ||
      !org::DecodeVmHeader(s->headerBytes, org::kVmHeaderSize, &s->header)) {
    CloseFile(s);
    Unlink(s);
    delete s;
    return nullptr;
  }
  return s;
}

std::string FullPath(const char* path) {
  char full[MAX_PATH];
  DWORD n = GetFullPathName(path, sizeof full, full, nullptr);
  // 0 means failure, and sizeof full or more means the buffer was too small; the path then stays
  // as given.
  return n > 0 && n < sizeof full ? std::string(full) : std::string(path);
}

}  // namespace

VmStore* VMOpenFile(const char* path) { return OpenStore(path, false); }

namespace org {

VmStore* StoreOpenReadOnly(const char* path) { return OpenStore(path, true); }

// The word is compared with the listed addresses and not dereferenced, so a word that matches no
// store gives null.
VmStore* StoreOfWord(QelWord word) {
  for (VmStore* s = g_head; s != nullptr; s = s->next) {
    if (reinterpret_cast<QelWord>(s) == word) return s;
  }
  return nullptr;
}

bool StorePathOpen(const char* path) {
  std::string wanted = FullPath(path);
  for (VmStore* s = g_head; s != nullptr; s = s->next) {
    if (lstrcmpi(FullPath(s->path.c_str()).c_str(), wanted.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace org

uint32_t VMCloseFile(VmStore* s) {
  if (s == nullptr) return 0;
  CloseFile(s);
  Unlink(s);
  delete s;
  return 1;
}

// Reopens without MakeCurrent, so a commit leaves the order of use unchanged. The file ends up
// closed, and the next call on an item opens it again.
uint32_t VMCommit(VmStore* s) {
  if (s == nullptr) return 0;
  if (!s->open && (s->unflushed || s->freeDirty)) {
    // Closed by the open-file limit since its last writes: reopened for the
    // flush only.
    if (!org::StoreOpenHandle(s)) return 1;
    ++g_openCount;
  }
  if (s->open) {
    if (s->freeDirty) org::StoreWriteFreeList(s);
    if (s->unflushed) org::StoreFlush(s);
  }
  CloseFile(s);
  return 1;
}

uint32_t VMAlloc(VmStore* s) {
  if (s == nullptr || !MakeCurrent(s)) return 0;
  return org::StoreAlloc(s);
}

uint32_t VMFree(VmStore* s, uint32_t item) {
  if (s == nullptr || !MakeCurrent(s)) return 0;
  return org::StoreFree(s, item);
}

uint32_t VMWrite(VmStore* s, uint32_t item, const void* data, uint32_t length) {
  if (s == nullptr || !MakeCurrent(s)) return 0;
  return org::StoreWrite(s, item, data, length);
}

void* VMRead(VmStore* s, uint32_t item, void* buffer, uint32_t* length) {
  // Reading into a buffer of unknown size could run past it.
  if (buffer != nullptr) return nullptr;
  return VMReadSized(s, item, nullptr, 0, length);
}

void* VMReadSized(VmStore* s, uint32_t item, void* buffer, uint32_t bufferSize, uint32_t* length) {
  if (s == nullptr || !MakeCurrent(s)) return nullptr;
  return org::StoreRead(s, item, buffer, bufferSize, length);
}

uint32_t VMSetMasterItem(VmStore* s, uint32_t item) {
  if (s == nullptr || !MakeCurrent(s)) return 0;
  return org::StoreSetMaster(s, item);
}

uint32_t VMGetMasterItem(VmStore* s) {
  if (s == nullptr || !MakeCurrent(s)) return 0;
  return s->header.master;
}
