// The set-up library's small parsers: the first byte chooses a keyed record
// decoded with key material taken from the input, or a record-id text, or
// a version text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "keyed_record.h"
#include "setup_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* rest = data + 1;
  size_t n = size - 1;
  switch (data[0] % 3) {
    case 0: {
      if (n < qelsetup::kKeyMaterialSize) return 0;
      uint8_t key[qelsetup::kKeySize];
      qelsetup::KeyFromMaterial(rest, key);
      std::vector<uint8_t> record(rest + qelsetup::kKeyMaterialSize, rest + n);
      qelsetup::DecodeKeyedRecord(record.data(), static_cast<uint32_t>(record.size()), key);
      break;
    }
    case 1: {
      std::string text(reinterpret_cast<const char*>(rest), n);
      qelsetup::GidFromText(text.c_str());
      break;
    }
    default: {
      std::string text(reinterpret_cast<const char*>(rest), n);
      qelsetup::VersionNumber(text.c_str());
      break;
    }
  }
  return 0;
}
