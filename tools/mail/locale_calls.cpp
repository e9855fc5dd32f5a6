// Host texts through the language library.
#include <cstdio>
#include <cstring>

#include "mail_internal.h"
#include "qellocale.h"

namespace mail {

std::string HostText(const uint8_t* data, uint32_t length, uint16_t codePage) {
  if (data == nullptr || length == 0) return "";
  const auto* text = reinterpret_cast<const char*>(data);
  // A text ends at its first zero byte.
  const size_t n = strnlen(text, length);
  (void)codePage;
  return std::string(text, n);
}

std::string AtomValueText(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length == 0 || length > 4) return "";
  uint32_t value = 0;
  for (uint32_t i = 0; i < length; ++i) value = (value << 8) | data[i];
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  return text;
}

bool IsDbcs() { return GetACP() == 932; }

}  // namespace mail
