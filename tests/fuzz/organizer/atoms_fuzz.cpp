// Protocol-24 streams from the host into a headless organizer: the input is
// a series of records [atom, length, bytes...] sent as atoms of one stream
// whose object is an organizer view, with a code page when the first byte
// asks for one. The fixture tree is made again for every input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "headless_org.h"
#include "qel/atoms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static orgfuzz::HeadlessOrganizer* org = new orgfuzz::HeadlessOrganizer;
  const QelWord object = org->Reset();
  std::vector<uint8_t> atoms = {0, 1, 1, 24};  // UNI_START_STREAM of protocol 24
  size_t at = 0;
  if (size > 0 && (data[0] & 0x80) != 0) {
    atoms.insert(atoms.end(), {0, 23, 2, 0x01, 0xB5});  // code page 437 for the texts
    at = 1;
  }
  while (at + 2 <= size) {
    const uint8_t atom = data[at] % 56;
    const size_t n = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    atoms.insert(atoms.end(), {24, atom, static_cast<uint8_t>(n & 0x7F)});
    atoms.insert(atoms.end(), data + at + 2, data + at + 2 + (n & 0x7F));
    at += 2 + n;
  }
  atoms.insert(atoms.end(), {0, 2, 0});  // UNI_END_STREAM
  uint32_t status = 0;
  AtomizerStream(atoms.data(), object, 0, 0, static_cast<uint32_t>(atoms.size()), 1, 0, 0, &status, 0);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  return 0;
}
