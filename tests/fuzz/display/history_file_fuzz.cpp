// Any bytes as an address history file: reading never runs past the data,
// and what was read writes back to bytes that read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "address_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto records = display::DecodeHistory(data, size);
  const auto bytes = display::EncodeHistory(records);
  const auto again = display::DecodeHistory(bytes.data(), bytes.size());
  if (again.size() != records.size()) std::abort();
  for (size_t i = 0; i < records.size(); ++i)
    if (again[i].title != records[i].title || again[i].address != records[i].address) std::abort();
  return 0;
}
