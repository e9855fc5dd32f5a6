// Host texts: conversion from the host's code pages to the machine's over
// the system's iconv, the display text of binary values, and what the
// library knows of the machine's language.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qel/mem.h"
#include "qellocale.h"
#include "windows.h"

namespace {

struct HostPage {
  uint16_t number;  // the host's number
  const char* charset;
};
const HostPage kHostPages[] = {
    {437, "CP437"},   {850, "CP850"},   {852, "CP852"},   {866, "CP866"},   {874, "CP874"},
    {1250, "CP1250"}, {1251, "CP1251"}, {1252, "CP1252"}, {1253, "CP1253"}, {1254, "CP1254"},
    {1255, "CP1255"}, {1256, "CP1256"}, {1257, "CP1257"}, {1258, "CP1258"},
    {QELLOCALE_HOST_TWO_BYTE + 932, "CP932"}, {QELLOCALE_HOST_TWO_BYTE + 936, "CP936"},
    {QELLOCALE_HOST_TWO_BYTE + 949, "CP949"}, {QELLOCALE_HOST_TWO_BYTE + 950, "CP950"},
};

const char* HostCharset(uint16_t codePage) {
  const uint16_t number = QellocaleHostNumber(codePage);
  for (const HostPage& p : kHostPages)
    if (p.number == number) return p.charset;
  return nullptr;
}

const char* MachineCharset() { return GetACP() == 932 ? "CP932" : "CP1252"; }

// One conversion descriptor, closed when it goes out of scope.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts as much of in as it can into out; answers false at a byte
  // sequence that is no character (or one cut at the end).
  bool Run(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
    return iconv(cd_, const_cast<char**>(in), inLeft, out, outLeft) != static_cast<size_t>(-1);
  }
  void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// The host text as characters (UTF-32): each byte that starts no character
// becomes '?', and so does a character cut at the end.
std::u32string Decode(const char* charset, const char* text, size_t length) {
  std::u32string out;
  Converter c("UTF-32LE", charset);
  if (!c.ok()) return out;
  const char* in = text;
  size_t left = length;
  char32_t buffer[256];
  while (left > 0) {
    char* o = reinterpret_cast<char*>(buffer);
    size_t room = sizeof buffer;
    const bool whole = c.Run(&in, &left, &o, &room);
    out.append(buffer, (sizeof buffer - room) / sizeof(char32_t));
    if (!whole && errno != E2BIG) {
      out.push_back(U'?');
      ++in;
      --left;
      c.Reset();
    }
  }
  return out;
}

// The characters in the machine's code page, '?' for each it lacks.
std::string Encode(const std::u32string& chars) {
  std::string out;
  Converter c(MachineCharset(), "UTF-32LE");
  if (!c.ok()) return out;
  for (char32_t ch : chars) {
    const char* in = reinterpret_cast<const char*>(&ch);
    size_t left = sizeof ch;
    char bytes[8];
    char* o = bytes;
    size_t room = sizeof bytes;
    if (c.Run(&in, &left, &o, &room)) {
      out.append(bytes, sizeof bytes - room);
    } else {
      out.push_back('?');
      c.Reset();
    }
  }
  return out;
}

}  // namespace

QELLOCALE_API char* QellocaleFromHost(const char* text, uint32_t length, uint16_t codePage) {
  const char* charset = HostCharset(codePage);
  if (text == nullptr || length == 0 || charset == nullptr) return nullptr;
  const std::string converted = Encode(Decode(charset, text, length));
  auto* copy = static_cast<char*>(Mem_StdAlloc2(converted.size() + 1, 0));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, converted.data(), converted.size());
  copy[converted.size()] = 0;
  return copy;
}

QELLOCALE_API uint32_t QellocaleFormatAtomValue(const uint8_t* data, uint32_t length, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = 0;
  if (data == nullptr || length == 0 || length > 4) return 0;
  uint32_t value = 0;
  for (uint32_t i = 0; i < length; ++i) value = (value << 8) | data[i];
  const int n = std::snprintf(buffer, size, "%u", value);
  return n < 0 ? 0 : (static_cast<uint32_t>(n) < size ? static_cast<uint32_t>(n) : size - 1);
}

QELLOCALE_API uint32_t QellocaleCheckId(uint32_t id) {
  char key[24];
  std::snprintf(key, sizeof key, "Check%u", id);
  return GetProfileInt("Qellocale", key, 0) != 0 ? 1 : 0;
}

QELLOCALE_API uint32_t QellocaleIsDbcs(void) { return GetACP() == 932 ? 1 : 0; }

QELLOCALE_API uint32_t QellocaleIsFarEast(void) {
  const UINT cp = GetACP();
  return cp == 932 || cp == 936 || cp == 949 || cp == 950 ? 1 : 0;
}

QELLOCALE_API uint32_t QellocaleIsScriptValid(uint32_t script) {
  if (script == QELLOCALE_SCRIPT_SINGLE || script == QELLOCALE_SCRIPT_ANY) return 1;
  return script == QELLOCALE_SCRIPT_TWO_BYTE && QellocaleIsDbcs() ? 1 : 0;
}
