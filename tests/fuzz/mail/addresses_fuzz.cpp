// Address lists, subjects and compose fields from arbitrary text: the
// address parser and its enumeration (with both switches), subject lines,
// blind copies and address lists appended to fields.
#include <cstring>
#include <string>

#include "mail_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  mail::T().addressSwitch138 = data[0] & 1;
  mail::T().addressSwitch139 = (data[0] >> 1) & 1;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* s = text.c_str();  // stops at the first zero byte
  size_t consumed = 0;
  for (const mail::ParsedAddress& a : mail::Addresses(s)) {
    consumed += a.consumed;
    if (a.address.size() > a.consumed) __builtin_trap();
  }
  if (consumed > std::strlen(s)) __builtin_trap();
  for (bool forward : {false, true}) {
    if (mail::SubjectLine(s, forward).size() > 80) __builtin_trap();
  }
  std::string stays, blind;
  mail::SplitBlindCopies(s, &stays, &blind);
  mail::AppendAddresses(stays.c_str(), blind.c_str(), true);
  return 0;
}
