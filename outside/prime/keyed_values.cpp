// SVC_KEYSTORE 20, 22 and 23: values kept under keys of a record. Each
// record of the database holds its keys and values as zero-terminated
// texts one after the other (key, value, key, value ...), so they outlive
// the session.
//   20 (record GID, key text) -> a new copy of the value (the caller frees
//      it with Mem_Free2), 0 when the key is absent
//   22 (record GID, key text, value text) stores the value; 1 when written
//   23 (record GID) clears every key of the record; 1
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "prime_internal.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/services.h"

namespace qelprime {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The record's pairs; a damaged tail (a key without its value) is dropped.
Pairs Read(uint32_t gid) {
  Pairs pairs;
  uint32_t length = 0;
  auto* data = static_cast<char*>(DB_GetSized(gid, nullptr, 0, &length));
  if (data == nullptr) return pairs;
  size_t at = 0;
  while (at < length) {
    const size_t keyLength = strnlen(data + at, length - at);
    if (at + keyLength >= length) break;
    const size_t valueAt = at + keyLength + 1;
    const size_t valueLength = strnlen(data + valueAt, length - valueAt);
    if (valueAt + valueLength >= length) break;
    pairs.emplace_back(std::string(data + at, keyLength), std::string(data + valueAt, valueLength));
    at = valueAt + valueLength + 1;
  }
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

}  // namespace

QelWord KeyedValueMessage(uint32_t msg, uint32_t nargs, const QelWord* args) {
  auto arg = [&](uint32_t i) -> QelWord { return args != nullptr && i < nargs ? args[i] : 0; };
  const auto gid = static_cast<uint32_t>(arg(0));
  const char* key = reinterpret_cast<const char*>(arg(1));
  if (gid == 0) return 0;
  switch (msg) {
    case MSG_KEY_GET: {
      if (key == nullptr) return 0;
      for (const auto& [k, v] : Read(gid)) {
        if (k != key) continue;
        auto* copy = static_cast<char*>(Mem_StdAlloc2(v.size() + 1, 0));
        if (copy != nullptr) std::memcpy(copy, v.c_str(), v.size() + 1);
        return reinterpret_cast<QelWord>(copy);
      }
      return 0;
    }
    case MSG_KEY_PUT: {
      const char* value = reinterpret_cast<const char*>(arg(2));
      if (key == nullptr || *key == 0) return 0;
      Pairs pairs = Read(gid);
      bool found = false;
      for (auto& [k, v] : pairs) {
        if (k == key) {
          v = value != nullptr ? value : "";
          found = true;
        }
      }
      if (!found) pairs.emplace_back(key, value != nullptr ? value : "");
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
