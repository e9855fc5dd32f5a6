// Sending organizer messages from tests and from the kill tests' child:
// the message with word arguments, an item's name, an item's data.
#pragma once

#include <cstdint>
#include <string>

#include "organizer.h"
#include "qel/bus.h"
#include "qel/mem.h"

namespace orgtest {

template <typename... A>
QelWord Org(uint16_t msg, A... args) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &result, sizeof...(A), args...);
}

inline QelWord Word(const void* p) { return reinterpret_cast<QelWord>(p); }

// The item's name, "<none>" for no item.
inline std::string NameOf(QelWord item) {
  char buffer[80] = "";
  return Org(MSG_ORG_GET_NAME, item, buffer) ? buffer : "<none>";
}

// The item's data (a new copy from the organizer, freed here), "<none>"
// when it has none.
inline std::string DataOf(QelWord item) {
  uint32_t length = 0;
  char* data = reinterpret_cast<char*>(Org(MSG_ORG_READ_DATA, item, 0, &length));
  if (data == nullptr) return "<none>";
  std::string out(data, length);
  Mem_Free2(data);
  return out;
}

}  // namespace orgtest
