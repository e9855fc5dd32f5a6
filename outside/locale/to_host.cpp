// Texts for the host: the conversion a request applies before sending a
// text, and copies cut on character boundaries.
#include <iconv.h>

#include <cstring>
#include <string>

#include "qel/mem.h"
#include "qellocale_to_host.h"
#include "windows.h"

namespace {

constexpr uint16_t kHostPage = 1252;

bool Ascii(const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// The text in the host's page, when every character has a place there.
bool ToHostPage(const char* from, const char* text, uint32_t length, std::string* out) {
  iconv_t cd = iconv_open("CP1252", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->assign(static_cast<size_t>(length) * 2 + 4, '\0');
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  char* o = out->data();
  size_t outLeft = out->size();
  const bool whole = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  out->resize(out->size() - outLeft);
  return whole;
}

}  // namespace

char* QellocaleToHost(QellocaleHostText* record) {
  if (record == nullptr) return nullptr;
  record->code = 0;
  const char* text = record->text;
  if (text == nullptr || record->flag == 0 || Ascii(text, record->length)) return nullptr;
  const UINT page = GetACP();
  if (page == kHostPage || !IsDBCSLeadByteEx(page, 0x81)) return nullptr;
  std::string converted;
  const std::string from = "CP" + std::to_string(page);
  if (!ToHostPage(from.c_str(), text, record->length, &converted)) {
    record->code = static_cast<uint16_t>(QELLOCALE_HOST_TWO_BYTE + page);
    return nullptr;
  }
  char* out = static_cast<char*>(Mem_StdAlloc2(converted.size() + 1, 0));
  if (out == nullptr) return nullptr;
  std::memcpy(out, converted.data(), converted.size());
  out[converted.size()] = 0;
  record->length = static_cast<uint32_t>(converted.size());
  return out;
}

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
