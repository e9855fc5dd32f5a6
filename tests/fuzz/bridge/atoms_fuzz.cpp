// Protocol 26 into the headless tool: the input is a series of records
// [atom, length, bytes...] sent as one atom stream; sessions, installs,
// versioning, launches and answers all run against an empty set-up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "headless_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzbridge::HeadlessBridge* bridge = new fuzzbridge::HeadlessBridge;
  bridge->Restart();
  std::string atoms;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t n = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    atoms += bridgetest::AtomBytes(26, data[at], std::string(reinterpret_cast<const char*>(data + at + 2), n));
    at += 2 + n;
  }
  bridgetest::RunStream(atoms);
  ProcessMessages(1);
  return 0;
}
