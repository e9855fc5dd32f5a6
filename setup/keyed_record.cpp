// Keyed records (see keyed_record.h).
#include "keyed_record.h"

namespace qelsetup {

void KeyFromMaterial(const uint8_t material[kKeyMaterialSize], uint8_t key[kKeySize]) {
  for (size_t k = 0; k < kKeySize; ++k) {
    uint8_t b = 0;
    for (size_t j = 0; j < 8; ++j) b = static_cast<uint8_t>(b << 1 | (material[8 * k + j] & 1));
    key[k] = b;
  }
}

int DecodeKeyedRecord(uint8_t* record, uint32_t length, const uint8_t key[kKeySize]) {
  if (record == nullptr || length < 4 || record[0] != 0 || record[1] != 0) return 0;
  // The bytes are changed before the count is checked, so a record refused for its count stays
  // decoded; CopyKeyedRecord frees it without storing it.
  for (uint32_t i = 2; i < length; ++i) record[i] = static_cast<uint8_t>(record[i] - key[(i - 2) % kKeySize]);
  int16_t count = static_cast<int16_t>(record[2] | record[3] << 8);
  if (count <= 0) return 0;
  int zeros = 0;
  // With a count of 2, the bytes 41 00 42 00 pass at the second zero, while 41 00 42 runs out and
  // is refused.
  for (uint32_t i = 4; i < length && zeros < count; ++i) zeros += record[i] == 0;
  return zeros >= count ? 1 : 0;
}

}  // namespace qelsetup
