// Copies of texts cut on character boundaries (qellocale_copy.h).
#include <cstring>

#include "qellocale_copy.h"
#include "windows.h"

char* QellocaleStrCopyN(char* dest, const char* src, uint32_t size) {
  if (dest == nullptr || size == 0) return dest;
  uint32_t n = 0;
  if (src != nullptr) {
    while (n + 1 < size && src[n] != 0) {
      const bool lead = IsDBCSLeadByte(static_cast<BYTE>(src[n])) != 0;
      if (lead && (n + 2 >= size || src[n + 1] == 0)) break;  // its second byte would not fit
      n += lead ? 2 : 1;
    }
    std::memcpy(dest, src, n);
  }
  dest[n] = 0;
  return dest;
}
