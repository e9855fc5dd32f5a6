// Stored records as the tests read them back: a list store's record as its
// bytes, and little-endian words at offsets of those bytes.
#pragma once

#include <cstdint>
#include <string>

#include "qel/database.h"
#include "qel/mem.h"

namespace bridgetest {

// The bytes of the record under key in the list store with that id, "" when
// there is none.
inline std::string ListRecord(uint32_t listId, uint32_t key) {
  const uint16_t slot = List_Open(listId);
  uint32_t length = 0;
  void* data = slot != 0 ? List_GetSized(slot, key, nullptr, 0, &length) : nullptr;
  if (data == nullptr) return "";
  std::string bytes(static_cast<char*>(data), length);
  Mem_Free2(data);
  return bytes;
}

inline uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

}  // namespace bridgetest
