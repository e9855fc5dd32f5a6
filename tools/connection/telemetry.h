// Usage telemetry of the connectivity tool (telemetry.cpp): what the
// sequence, the service and the DICE atoms call.
#pragma once

#include <cstdint>

namespace qellink {

// Majors: the kinds of data items.
enum : uint8_t {
  TELEMETRY_ATTEMPT = 2,
  TELEMETRY_ONLINE = 3,
  TELEMETRY_OFFLINE = 4,
  TELEMETRY_CRASH = 179,
  TELEMETRY_COMMON = 248,
};

// An item from another component (MSG_DICE_PHONEHOME_DATA): data points to
// the value (a number in the width of the item, a text, or bytes).
void TelemetryData(uint8_t major, uint8_t minor, const void* data);
void TelemetrySessionStamp(const uint8_t* data, uint16_t length);
void TelemetrySendQueue();
void TelemetryClearQueue();
void TelemetryClearType(uint32_t kind);

}  // namespace qellink
