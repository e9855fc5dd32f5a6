// DICE atom streams into the headless connectivity tool: the input is a
// series of records [atom, length, bytes...] sent as one stream of protocol
// 57 (one-record prefixes), split into packets where an atom's high bit
// says so. Everything the host can ask of the set-up runs against a small
// set-up made again for every input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "headless_link.h"
#include "qel/atoms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzlink::HeadlessLink* link = new fuzzlink::HeadlessLink;
  link->Reset();
  std::vector<uint8_t> atoms;
  uint16_t sid = 1;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t atom = data[at] & 0x3F;
    const size_t n = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    atoms.insert(atoms.end(), {0xE8, 57 & 0x1F, atom, static_cast<uint8_t>(n)});
    atoms.insert(atoms.end(), data + at + 2, data + at + 2 + n);
    if ((data[at] & 0x80) != 0) {
      fuzzlink::SendDicePacket(atoms, sid);
      atoms.clear();
      if ((data[at] & 0x40) != 0) ++sid;
    }
    at += 2 + n;
  }
  if (!atoms.empty()) fuzzlink::SendDicePacket(atoms, sid);
  return 0;
}
