// The screen-name table that the host's atoms rewrite, and the hand-over of
// a screen name's Stashery file to the holder name.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compaction.h"
#include "files.h"
#include "org_strings.h"
#include "qellocale_copy.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "windows.h"

namespace org {

namespace {

constexpr uint32_t kGidSwapTable = 0x14000010;
constexpr uint32_t kGidHolder = 0x1400008C;
constexpr size_t kSlotSize = 22;
constexpr size_t kHolderSize = 16;

// The table record: u8 count, then count slots of 22 bytes.
struct SwapTable {
  std::vector<std::string> slots;
};

bool ReadTable(SwapTable* t) {
  uint32_t length = 0;
  uint8_t* data = static_cast<uint8_t*>(DB_GetSized(kGidSwapTable, nullptr, 0, &length));
  if (data == nullptr) return false;
  // A count beyond the record's bytes is cut to the slots it holds.
  size_t count = length > 0 ? std::min<size_t>(data[0], (length - 1) / kSlotSize) : 0;
  for (size_t i = 0; i < count; ++i) {
    const char* slot = reinterpret_cast<const char*>(data + 1 + i * kSlotSize);
    t->slots.push_back(std::string(slot, strnlen(slot, kSlotSize - 1)));
  }
  Mem_Free2(data);
  return true;
}

// Copies name into a slot of size bytes without splitting a double-byte
// character.
void CopySlot(uint8_t* slot, size_t size, const std::string& name) {
  std::memset(slot, 0, size);
  QellocaleStrCopyN(reinterpret_cast<char*>(slot), name.c_str(), static_cast<uint32_t>(size));
}

bool WriteTable(const SwapTable& t) {
  std::vector<uint8_t> bytes(1 + kSlotSize * t.slots.size());
  bytes[0] = static_cast<uint8_t>(t.slots.size());
  for (size_t i = 0; i < t.slots.size(); ++i) CopySlot(bytes.data() + 1 + i * kSlotSize, kSlotSize, t.slots[i]);
  return DB_Put(kGidSwapTable, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;
}

// The holder name: a 16-byte buffer of blanks that the record's bytes fill.
std::string Holder() {
  char buffer[kHolderSize + 1];
  std::memset(buffer, ' ', kHolderSize);
  buffer[kHolderSize] = 0;
  uint32_t length = 0;
  uint8_t* data = static_cast<uint8_t*>(DB_GetSized(kGidHolder, nullptr, 0, &length));
  if (data != nullptr) {
    std::memcpy(buffer, data, std::min<size_t>(length, kHolderSize));
    Mem_Free2(data);
  }
  buffer[strnlen(buffer, kHolderSize)] = 0;
  std::string holder = buffer;
  while (!holder.empty() && holder.back() == ' ') holder.pop_back();
  return holder;
}

// Names compare compressed; one that starts with neither a letter nor a
// digit compares as empty.
std::string Key(const std::string& name) {
  if (name.empty() || !IsCharAlphaNumeric(name[0])) return "";
  std::vector<char> out(name.size() + 1);
  CompressName(out.data(), name.c_str());
  return out.data();
}

// A name from the host may name a file: only letters, digits and blanks.
bool NameUsable(const std::string& name) {
  char file[16];
  if (StasheryFileName(name.c_str(), file)) return true;
  ErrorMsg(OrgString(kStrNameRefused), name.c_str());
  return false;
}

}  // namespace

uint32_t SwapInName(const char* screenName) {
  std::string name = screenName != nullptr ? screenName : "";
  std::string holder = Holder();
  if (!NameUsable(name)) return 0;
  SwapTable t;
  if (!ReadTable(&t)) return 0;
  const std::string nameKey = Key(name), holderKey = Key(holder);
  for (std::string& slot : t.slots) {
    std::string k = Key(slot);
    if (k == nameKey) {
      slot = holder;
    } else if (k == holderKey) {
      slot = name;
    }
  }
  return WriteTable(t) ? 1 : 0;
}

uint32_t HandOverStashery(const char* screenName) {
  std::string name = screenName != nullptr ? screenName : "";
  std::string holder = Holder();
  if (!NameUsable(name) || !NameUsable(holder)) return 0;
  // The file is closed and saved first when it is the current one.
  CloseCurrentStashery();
  std::string from = StasheryPath(name.c_str());
  std::string to = StasheryPath(holder.c_str());
  if (IsFile(from.c_str()) && lstrcmpi(from.c_str(), to.c_str()) != 0 && !MoveFile(from.c_str(), to.c_str())) {
    ErrorMsg(OrgString(kStrRenameFailed), from.c_str(), to.c_str());
    return 0;
  }
  SwapTable t;
  if (ReadTable(&t)) {
    const std::string holderKey = Key(holder);
    for (std::string& slot : t.slots) {
      if (Key(slot) == holderKey) slot = name;
    }
    WriteTable(t);
  }
  CheckScreenName();
  return 1;
}

}  // namespace org
