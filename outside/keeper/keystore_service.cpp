// The key store's keyed values (SVC_KEYSTORE 20, 22, 23): texts kept under
// a record number and a key, such as the scheme table of place texts and
// the screen names' stored passwords. The stand-in keeps them in memory
// only, as a test or MSG_KEY_PUT sets them; nothing of them is written to
// disk. The key store's listings (3, 0, 9, 18, 21) are Qelprime's.
#include <cstring>
#include <map>
#include <string>

#include "keeper_internal.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelkeeper.h"
#include "windows.h"

namespace {

// Keys compare without case (screen names, schemes).
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const { return lstrcmpi(a.c_str(), b.c_str()) < 0; }
};

struct KeystoreState {
  std::map<uint32_t, std::map<std::string, std::string, NoCase>> records;
};
KeystoreState& K() {
  static KeystoreState s;
  return s;
}

void Wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

void Forget(uint32_t gid) {
  auto it = K().records.find(gid);
  if (it == K().records.end()) return;
  for (auto& [key, value] : it->second) Wipe(value);
  K().records.erase(it);
}

// 20: (GID, key) -> a new copy of the value's text, which the caller frees
// with Mem_Free2 (as the key store's other answer does); 0 when there is
// none.
QelWord Get(const QelWord* a, uint32_t) {
  const char* key = reinterpret_cast<const char*>(a[1]);
  if (key == nullptr) return 0;
  auto record = K().records.find(static_cast<uint32_t>(a[0]));
  if (record == K().records.end()) return 0;
  auto value = record->second.find(key);
  if (value == record->second.end()) return 0;
  auto* copy = static_cast<char*>(Mem_StdAlloc2(value->second.size() + 1, 0));
  if (copy != nullptr) std::memcpy(copy, value->second.c_str(), value->second.size() + 1);
  return reinterpret_cast<QelWord>(copy);
}

// 22: (GID, length, data): the record's entries, each a key and a value as
// zero-terminated texts, replace what it held. 1.
QelWord Put(const QelWord* a, uint32_t) {
  const auto gid = static_cast<uint32_t>(a[0]);
  const auto length = static_cast<size_t>(a[1]);
  const char* data = reinterpret_cast<const char*>(a[2]);
  if (data == nullptr && length != 0) return 0;
  Forget(gid);
  auto& record = K().records[gid];
  for (size_t at = 0; at < length;) {
    const size_t keyEnd = strnlen(data + at, length - at);
    if (at + keyEnd >= length) break;  // a key without its end or value
    const size_t valueAt = at + keyEnd + 1;
    const size_t valueEnd = strnlen(data + valueAt, length - valueAt);
    if (keyEnd != 0) record[std::string(data + at, keyEnd)] = std::string(data + valueAt, valueEnd);
    at = valueAt + valueEnd + 1;
  }
  return 1;
}

// 23: (GID): the record is emptied. 1.
QelWord Clear(const QelWord* a, uint32_t) {
  Forget(static_cast<uint32_t>(a[0]));
  return 1;
}

const qelkeeper::MessageRow kRows[] = {
    {MSG_KEY_GET, Get},
    {MSG_KEY_PUT, Put},
    {MSG_KEY_CLEAR, Clear},
};

}  // namespace

namespace qelkeeper {

QelWord KeystoreServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  return Dispatch(kRows, sizeof kRows / sizeof kRows[0], msg, result, nargs, args);
}

void KeystoreServiceReset() {
  for (auto& [gid, record] : K().records) {
    for (auto& [key, value] : record) Wipe(value);
  }
  K().records.clear();
}

}  // namespace qelkeeper

void QelkeeperSetKey(uint32_t gid, const char* key, const char* value) {
  if (key == nullptr) return;
  auto& record = K().records[gid];
  auto it = record.find(key);
  if (it != record.end()) Wipe(it->second);
  if (value == nullptr) {
    if (it != record.end()) record.erase(it);
    return;
  }
  record[key] = value;
}
