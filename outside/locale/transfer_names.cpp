// File names between the host's character sets and the machine's, over
// the system's iconv.
#include <iconv.h>

#include <cstdio>
#include <cstring>

#include "qellocale_names.h"
#include "windows.h"

namespace {

void CopyCut(const char* name, char* out, uint32_t outSize) {
  const size_t n = strnlen(name, outSize - 1);
  memcpy(out, name, n);
  out[n] = '\0';
}

}  // namespace

uint32_t QellocaleFromHost(uint8_t, uint16_t hostCode, const char* name, char* out, uint32_t outSize) {
  if (out == nullptr || outSize == 0) return 0;
  out[0] = '\0';
  if (name == nullptr) return 0;
  char from[16], to[16];
  snprintf(from, sizeof from, "CP%u", hostCode);
  snprintf(to, sizeof to, "CP%u", GetACP());
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    CopyCut(name, out, outSize);
    return 0;
  }
  char* in = const_cast<char*>(name);
  size_t inLeft = strlen(name);
  char* at = out;
  size_t outLeft = outSize - 1;
  const size_t rc = iconv(cd, &in, &inLeft, &at, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || inLeft != 0) {
    CopyCut(name, out, outSize);
    return 0;
  }
  *at = '\0';
  return static_cast<uint32_t>(at - out);
}

uint16_t QellocaleToHost(uint8_t) { return static_cast<uint16_t>(GetACP()); }

char* QellocaleStrRChr(const char* text, int byte) {
  if (text == nullptr || byte == 0) return nullptr;
  const char* found = nullptr;
  for (const char* p = text; *p != '\0'; p = CharNext(p)) {
    if (static_cast<unsigned char>(*p) == static_cast<unsigned char>(byte)) found = p;
  }
  return const_cast<char*>(found);
}
