// A host path as the client names it: on drive C:, with backslashes.
#pragma once

#include <string>

namespace forms {

inline std::string ClientPath(const std::string& host) {
  std::string p = "C:" + host;
  for (char& ch : p)
    if (ch == '/') ch = '\\';
  return p;
}

}  // namespace forms
