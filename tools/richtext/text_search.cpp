// Searches in markup: a pattern found with its first byte exact and the rest
// case-blind, and the end of a tag.
#include "text_search.h"

#include <strings.h>

#include <cstring>

const char* RichFindText(const char* text, const char* pattern, int32_t limit) {
  if (!text || !pattern || limit < 1) return nullptr;
  const size_t n = strnlen(pattern, 255);
  if (n == 0) return text;
  const char first = pattern[0];
  for (int32_t i = 0; i < limit; i++) {
    if (text[i] != first) continue;
    if (static_cast<size_t>(limit - i) < n) return nullptr;
    if (strncasecmp(text + i, pattern, n) == 0) return text + i;
  }
  return nullptr;
}

const char* RichFindTextAll(const char* text, int32_t limit, const char* pattern) {
  return RichFindText(text, pattern, limit == -1 ? 1200000 : limit);
}

const char* RichFindTagEnd(const char* text, int32_t limit, int32_t* length) {
  if (length) *length = 0;
  if (!text || limit < 1) return nullptr;
  const char* end = static_cast<const char*>(std::memchr(text, '>', static_cast<size_t>(limit)));
  if (end && length) *length = static_cast<int32_t>(end - text) + 1;
  return end;
}
