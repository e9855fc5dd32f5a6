// SVC_KEYSTORE 20, 22 and 23: values kept under keys of a record, such as
// the screen names selected for automatic sessions, their stored passwords
// and the scheme table of place texts. Each record of the database holds
// its keys and values as zero-terminated texts one after the other (key,
// value, key, value ...), so they outlive the session. Keys are screen
// names and schemes, which the member and the host spell in any case: they
// compare without case.
//   20 (record GID, key text) -> a new copy of the value (the caller frees
//      it with Mem_Free2), 0 when the key is absent
//   22 (record GID, length, data): data holds entries, each a key and its
//      value as zero-terminated texts; each replaces the value its key had
//      (the record's other keys stay). 1 when written
//   23 (record GID) clears every key of the record; 1
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "prime_internal.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "windows.h"

namespace qelprime {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The entries of a block; a cut entry at the end (a key without its value,
// a value without its end) is left out.
Pairs Parse(const char* data, size_t length) {
  Pairs pairs;
  size_t at = 0;
  while (data != nullptr && at < length) {
    const size_t keyLength = strnlen(data + at, length - at);
    if (at + keyLength >= length) break;
    const size_t valueAt = at + keyLength + 1;
    const size_t valueLength = strnlen(data + valueAt, length - valueAt);
    if (valueAt + valueLength >= length) break;
    if (keyLength != 0) pairs.emplace_back(std::string(data + at, keyLength), std::string(data + valueAt, valueLength));
    at = valueAt + valueLength + 1;
  }
  return pairs;
}

Pairs Read(uint32_t gid) {
  uint32_t length = 0;
  auto* data = static_cast<char*>(DB_GetSized(gid, nullptr, 0, &length));
  if (data == nullptr) return {};
  Pairs pairs = Parse(data, length);
  Mem_Free2(data);
  return pairs;
}

uint32_t Write(uint32_t gid, const Pairs& pairs) {
  std::string bytes;
  for (const auto& [key, value] : pairs) {
    bytes += key;
    bytes += '\0';
    bytes += value;
    bytes += '\0';
  }
  return DB_Put(gid, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool SameKey(const std::string& a, const char* b) { return lstrcmpi(a.c_str(), b) == 0; }

}  // namespace

QelWord KeyedValueMessage(uint32_t msg, uint32_t nargs, const QelWord* args) {
  auto arg = [&](uint32_t i) -> QelWord { return args != nullptr && i < nargs ? args[i] : 0; };
  const auto gid = static_cast<uint32_t>(arg(0));
  if (gid == 0) return 0;
  switch (msg) {
    case MSG_KEY_GET: {
      const char* key = reinterpret_cast<const char*>(arg(1));
      if (key == nullptr) return 0;
      for (const auto& [k, v] : Read(gid)) {
        if (!SameKey(k, key)) continue;
        auto* copy = static_cast<char*>(Mem_StdAlloc2(v.size() + 1, 0));
        if (copy != nullptr) std::memcpy(copy, v.c_str(), v.size() + 1);
        return reinterpret_cast<QelWord>(copy);
      }
      return 0;
    }
    case MSG_KEY_PUT: {
      const auto length = static_cast<size_t>(arg(1));
      const char* data = reinterpret_cast<const char*>(arg(2));
      if (data == nullptr || length == 0 || length > 0xFFFF) return 0;
      Pairs pairs = Read(gid);
      for (auto& [key, value] : Parse(data, length)) {
        bool found = false;
        for (auto& [k, v] : pairs) {
          if (SameKey(k, key.c_str())) {
            v = value;
            found = true;
          }
        }
        if (!found) pairs.emplace_back(std::move(key), std::move(value));
      }
      return Write(gid, pairs);
    }
    case MSG_KEY_CLEAR:
      DB_Delete(gid);
      return 1;
    default:
      return 0;
  }
}

}  // namespace qelprime
