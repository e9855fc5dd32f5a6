// SVC_FORMS 12, the text of a mail being answered converted for quoting:
// with the flag set every line gets "> " in front; without it the text is
// copied as it is.
#include <cstring>
#include <string>

#include "prime_internal.h"
#include "qel/mem.h"

namespace qelprime {

char* ConvertQuotedText(const char* text, uint32_t flag) {
  if (text == nullptr) return nullptr;
  std::string out;
  const size_t n = std::strlen(text);
  out.reserve(n + n / 16 + 4);
  bool lineStart = true;
  for (size_t i = 0; i < n; ++i) {
    if (flag != 0 && lineStart) out += "> ";
    out += text[i];
    lineStart = text[i] == '\n' || (text[i] == '\r' && (i + 1 >= n || text[i + 1] != '\n'));
  }
  auto* copy = static_cast<char*>(Mem_StdAlloc2(out.size() + 1, 0));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, out.c_str(), out.size() + 1);
  return copy;
}

}  // namespace qelprime
