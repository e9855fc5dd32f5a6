// Host texts through the language library.
#include <cstring>

#include "mail_internal.h"
#include "qel/mem.h"
#include "qellocale.h"

namespace mail {

std::string HostText(const uint8_t* data, uint32_t length, uint16_t codePage) {
  if (data == nullptr || length == 0) return "";
  const auto* text = reinterpret_cast<const char*>(data);
  // A text ends at its first zero byte.
  const auto n = static_cast<uint32_t>(strnlen(text, length));
  if (codePage != 0) {
    if (char* converted = QellocaleFromHost(text, n, codePage)) {
      std::string out(converted);
      Mem_Free2(converted);
      return out;
    }
  }
  return std::string(text, n);
}

std::string AtomValueText(const uint8_t* data, uint32_t length) {
  char text[51] = "";
  QellocaleFormatAtomValue(data, length, text, 50);
  text[50] = 0;
  return text;
}

bool IsDbcs() { return QellocaleIsDbcs() != 0; }

}  // namespace mail
