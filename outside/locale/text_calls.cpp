// The language library's text calls: scans that step over two-byte
// characters, case-blind comparison, field scripts, date texts, character
// sets and languages, and the (unchanging) conversion for the host.
#include <cstdio>
#include <cstring>

#include "qellocale.h"
#include "windows.h"

namespace {

bool Lead(const char* p) { return IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != 0; }

unsigned char Lower(unsigned char c) {
  return static_cast<unsigned char>(reinterpret_cast<uintptr_t>(CharLower(reinterpret_cast<LPSTR>(uintptr_t{c}))));
}

struct CharsetLanguage {
  uint8_t charset;
  uint16_t language;
};
constexpr CharsetLanguage kLanguages[] = {
    {0, 0x0409},   {128, 0x0411}, {129, 0x0412}, {134, 0x0804}, {136, 0x0404}, {161, 0x0408}, {162, 0x041F},
    {177, 0x040D}, {178, 0x0401}, {186, 0x0425}, {204, 0x0419}, {222, 0x041E}, {238, 0x0405},
};

}  // namespace

QELLOCALE_API char* QellocaleToHost(QellocaleToHostRecord* record) {
  if (record == nullptr) return nullptr;
  record->code = 0;
  if (record->text == nullptr || record->flag == 0 || GetACP() != 932) return nullptr;
  for (uint32_t i = 0; i < record->length; ++i) {
    if (static_cast<unsigned char>(record->text[i]) >= 0x80) {
      record->code = QELLOCALE_HOST_CODE_932;
      break;
    }
  }
  return nullptr;
}

QELLOCALE_API char* QellocaleStrChr(const char* text, int byte) {
  if (text == nullptr || (byte & 0xFF) == 0) return nullptr;
  for (const char* p = text; *p != 0; p += Lead(p) ? 2 : 1) {
    if (static_cast<unsigned char>(*p) == (byte & 0xFF)) return const_cast<char*>(p);
  }
  return nullptr;
}

QELLOCALE_API char* QellocaleStrRChr(const char* text, int byte) {
  if (text == nullptr || (byte & 0xFF) == 0) return nullptr;
  const char* found = nullptr;
  for (const char* p = text; *p != 0; p += Lead(p) ? 2 : 1) {
    if (static_cast<unsigned char>(*p) == (byte & 0xFF)) found = p;
  }
  return const_cast<char*>(found);
}

QELLOCALE_API char* QellocaleStrStr(const char* text, const char* sought) {
  if (text == nullptr || sought == nullptr) return nullptr;
  const size_t n = std::strlen(sought);
  for (const char* p = text;; p += Lead(p) ? 2 : 1) {
    if (std::strncmp(p, sought, n) == 0) return const_cast<char*>(p);
    if (*p == 0) return nullptr;
  }
}

QELLOCALE_API int32_t QellocaleStrNICmp(const char* a, const char* b, uint32_t count) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (uint32_t i = 0; i < count; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (Lead(a + i) && Lead(b + i)) {
      // A two-byte character compares as it is, both bytes.
      if (ca != cb) return ca < cb ? -1 : 1;
      if (++i >= count) return 0;
      const auto ta = static_cast<unsigned char>(a[i]);
      const auto tb = static_cast<unsigned char>(b[i]);
      if (ta != tb) return ta < tb ? -1 : 1;
      continue;
    }
    const unsigned char la = Lower(ca), lb = Lower(cb);
    if (la != lb) return la < lb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

QELLOCALE_API uint32_t QellocaleIsCharAllowed(uint32_t character, uint32_t script, const char*) {
  switch (script & 0xFF) {
    case 255:
      return 1;
    case 1:
      return GetACP() == 932 ? 1 : 0;
    case 0:
      // Single-byte fields take single-byte characters only.
      return character <= 0xFF && !IsDBCSLeadByte(static_cast<BYTE>(character)) ? 1 : 0;
    default:
      return 0;
  }
}

QELLOCALE_API uint32_t QellocaleIsTextAllowed(const char* text, uint32_t script) {
  if (text == nullptr) return 1;
  for (const char* p = text; *p != 0; p += Lead(p) ? 2 : 1) {
    const uint32_t c = Lead(p) ? (static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 8) |
                                     static_cast<unsigned char>(p[1])
                               : static_cast<unsigned char>(*p);
    if (QellocaleIsCharAllowed(c, script, "") == 0) return 0;
  }
  return 1;
}

QELLOCALE_API uint32_t QellocaleFormatNow(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  SYSTEMTIME t;
  GetLocalTime(&t);
  const int n = std::snprintf(buffer, size, "%02u/%02u/%04u %02u:%02u:%02u", t.wMonth, t.wDay, t.wYear, t.wHour,
                              t.wMinute, t.wSecond);
  if (n < 0) return 0;
  return static_cast<uint32_t>(n) < size ? static_cast<uint32_t>(n) : size - 1;
}

QELLOCALE_API uint32_t QellocaleFormatToday(char* buffer) {
  if (buffer == nullptr) return 0;
  SYSTEMTIME t;
  GetLocalTime(&t);
  const int n = std::snprintf(buffer, QELLOCALE_DATE_SIZE, "%02u/%02u/%04u", t.wMonth, t.wDay, t.wYear);
  return n < 0 ? 0 : static_cast<uint32_t>(n);
}

QELLOCALE_API uint16_t QellocaleCharsetToLanguage(uint8_t charset) {
  for (const CharsetLanguage& l : kLanguages) {
    if (l.charset == charset) return l.language;
  }
  return 0x0409;
}

QELLOCALE_API uint8_t QellocaleLanguageToCharset(uint16_t language) {
  for (const CharsetLanguage& l : kLanguages) {
    if (l.language == language) return l.charset;
  }
  return 0;
}
