// Small text helpers of the organizer's commands.
#pragma once

#include <cstring>
#include <string>

#include "windows.h"

namespace org {

// True when text begins with prefix, letters compared without case.
inline bool StartsWithNoCase(const char* text, const char* prefix) {
  if (text == nullptr || prefix == nullptr) return false;
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text == 0) return false;
    char a[2] = {*text, 0}, b[2] = {*prefix, 0};
    if (lstrcmpi(a, b) != 0) return false;
  }
  return true;
}

// The text without its trailing blanks.
inline std::string TrimTrailingBlanks(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace org
