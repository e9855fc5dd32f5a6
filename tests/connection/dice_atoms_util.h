// Host tokens of DICE and CCL atoms for the connectivity tool's tests,
// written with long-form records (protocols from 32 behind a one-record
// prefix).
#pragma once

#include <string>
#include <vector>

#include "qel/atoms.h"
#include "qel/bus.h"

namespace conntest {

using Bytes = std::vector<uint8_t>;

inline Bytes Atom(uint8_t protocol, uint8_t atom, const Bytes& data = {}) {
  Bytes out;
  if (protocol >= 32) out.push_back(static_cast<uint8_t>(0xE0 | ((protocol >> 5) << 3)));
  out.push_back(protocol & 0x1F);
  out.push_back(atom);
  if (data.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(data.size()));
  } else {
    out.push_back(static_cast<uint8_t>(0x80 | (data.size() >> 8)));
    out.push_back(static_cast<uint8_t>(data.size()));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Num(uint32_t n, int width = 2) {
  Bytes b;
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
  return b;
}

// Sends "AT" for sid: UNI_START_STREAM(protocol) when start is set, then the
// records and the trailing byte. The answer: the last handler's value.
inline QelWord SendAtoms(uint16_t sid, const std::vector<Bytes>& records, bool start = false, uint8_t protocol = 57,
                         uint32_t* rc = nullptr) {
  Bytes p{static_cast<uint8_t>(sid >> 8), static_cast<uint8_t>(sid)};
  if (start) {
    const Bytes s = Atom(0, UNI_START_STREAM, {protocol});
    p.insert(p.end(), s.begin(), s.end());
  }
  for (const Bytes& r : records) p.insert(p.end(), r.begin(), r.end());
  p.push_back(0);
  uint32_t local = 0;
  return ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, rc != nullptr ? rc : &local, 2, p.data(),
                     p.size());
}

}  // namespace conntest
