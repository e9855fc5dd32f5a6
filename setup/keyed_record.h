// Keyed records: records in which the client keeps texts under keys, stored
// encoded with a key that comes from a 104-byte key-material record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelsetup {

constexpr uint32_t kKeyMaterialSize = 104;
constexpr size_t kKeySize = 13;

// The 13-byte key: byte k gathers the lowest bits of material bytes 8k to
// 8k + 7, the first becoming the highest bit.
void KeyFromMaterial(const uint8_t material[kKeyMaterialSize], uint8_t key[kKeySize]);
// Decodes record in place and tells whether it is accepted: it begins with
// two zero bytes, each later byte has the key byte of its place (from byte
// 2 on, cycling) taken off, and the decoded count n, a signed 16-bit
// little-endian number at byte 2, is above 0 with at least n zero bytes
// after it. A record too short to hold the count is not accepted. 1 or 0.
int DecodeKeyedRecord(uint8_t* record, uint32_t length, const uint8_t key[kKeySize]);

}  // namespace qelsetup
