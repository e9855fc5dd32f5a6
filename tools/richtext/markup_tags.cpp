// The syntax of one tag of the markup, and the scan that tells whether a
// text holds markup.
#include "markup_tags.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "qel/mem.h"
#include "rich_view.h"

namespace {

// Letters, digits, ASCII punctuation and the tab start and make up names.
bool NameChar(unsigned char c) {
  return c == '\t' || (c > 32 && c < 127);
}

// The longest name of the tag table: a longer name matches no row.
constexpr uint32_t kLongestName = 8;

const HtmlTagRow* FindRow(const char* name, uint32_t length) {
  for (const HtmlTagRow& row : qelcore::HtmlTagTable)
    if (row.length == length && strncasecmp(row.name, name, length) == 0) return &row;
  return nullptr;
}

}  // namespace

int ParseTag(const char* text, uint32_t remaining, const HtmlTagRow** row, int* kind, bool copy,
             char** copyOut, uint32_t* length) {
  if (copyOut) *copyOut = nullptr;
  if (!text || remaining < 2 || text[0] != '<') return 0;
  if (text[1] == '<' || text[1] == '>') return 0;
  uint32_t i = 1;
  while (i < remaining && !NameChar(static_cast<unsigned char>(text[i]))) i++;
  if (i >= remaining) return 0;
  int k = TAG_START;
  if (text[i] == '/') {
    if (remaining < 3) return 0;
    k = TAG_END;
    i++;
  }
  const uint32_t nameStart = i;
  while (i < remaining && i - nameStart <= kLongestName) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '>' || !NameChar(c)) break;
    i++;
  }
  if (i >= remaining) return 0;  // the name runs into the end of the text
  const HtmlTagRow* found = FindRow(text + nameStart, i - nameStart);
  if (!found) return 0;
  if (text[i] != '>') {
    // The tag runs on to the next '>', with no '<' before it.
    while (i < remaining && text[i] != '>' && text[i] != '<') i++;
    if (i >= remaining || text[i] != '>') return 0;
  }
  const uint32_t len = i + 1;
  if (copy) {
    char* c = static_cast<char*>(Mem_StdAlloc2(len + 1, 0));
    if (!c) return 0;
    for (uint32_t j = 0; j < len; j++) c[j] = text[j] == 127 ? '\r' : text[j];
    c[len] = 0;
    if (copyOut) *copyOut = c;
    else Mem_Free2(c);
  }
  if (row) *row = found;
  if (kind) *kind = k;
  if (length) *length = len;
  return 1;
}

void ResetMarkupScan(RichView* view) {
  view->scan = RichView::MarkupScan{};
  view->scan.openAt = -1;
}

// Two ways of counting, as the view stands: in markup mode every bracket
// counts; otherwise a candidate counts as a tag unless its name, once it
// ends (at a space or '>'), is no name of the table.
int HasMarkup(RichView* view, const char* text, uint32_t length, int* open) {
  RichView::MarkupScan& s = view->scan;
  if (s.scanned > length) ResetMarkupScan(view);
  const bool brackets = view->insertingMarkup != 0;
  for (uint32_t i = s.scanned; i < length; i++) {
    const char c = text[i];
    if (s.openAt >= 0 && i - static_cast<uint32_t>(s.openAt) > kMaxTagLength) {
      // Open longer than any tag can be: that '<' is text.
      if (!brackets && s.counted > 0) s.counted--;
      s.openAt = -1;
    }
    if (brackets) {
      if (c == '<' && s.openAt < 0) {
        s.openAt = static_cast<int32_t>(i);
        s.anyBracket = 1;
      } else if (c == '>' && s.openAt >= 0) {
        s.openAt = -1;
      }
      continue;
    }
    if (c == '<') {
      if (s.openAt < 0) {
        s.openAt = static_cast<int32_t>(i);
        s.openHasName = 1;
        s.counted++;
      } else {
        s.openHasName = 0;  // a second '<' takes the candidate's name away
      }
    } else if (s.openAt >= 0 && c == ' ' && s.openHasName) {
      // At a space only the name so far is asked about.
      uint32_t k = static_cast<uint32_t>(s.openAt) + 1;
      while (k < i && !NameChar(static_cast<unsigned char>(text[k]))) k++;
      if (k < i && text[k] == '/') k++;
      if (k >= i) continue;  // no name yet: "< B>" may follow
      if (!FindRow(text + k, i - k)) {
        s.counted--;
        s.openAt = -1;
      } else {
        s.openHasName = 0;  // decided: only its end matters now
      }
    } else if (s.openAt >= 0 && c == '>') {
      if (s.openHasName && !ParseTag(text + s.openAt, i - static_cast<uint32_t>(s.openAt) + 1,
                                     nullptr, nullptr, false, nullptr, nullptr))
        s.counted--;
      s.openAt = -1;
    }
  }
  s.scanned = length;
  if (open) *open = s.openAt >= 0 ? 1 : 0;
  if (brackets) return s.anyBracket ? 1 : 0;
  return s.counted > 0 ? 1 : 0;
}

int StartsWithTag(const char* text, const char* tag) {
  if (!text || !tag || text[0] != '<') return 0;
  const size_t n = std::strlen(tag);
  const void* gt = std::memchr(text, '>', strnlen(text, 2048));
  if (!gt) return 0;
  const size_t span = static_cast<size_t>(static_cast<const char*>(gt) - text) + 1;
  return span >= n && strncasecmp(text, tag, n) == 0 ? 1 : 0;
}

const char* FindAttrValueInTag(const char* tag, const char* keyword) {
  if (!tag || !keyword) return nullptr;
  const char* end = std::strchr(tag, '>');
  const size_t span = end ? static_cast<size_t>(end - tag) + 1 : std::strlen(tag);
  const size_t n = std::strlen(keyword);
  char lower[64];
  if (n == 0 || n >= sizeof lower) return nullptr;
  for (size_t i = 0; i < n; i++)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(keyword[i])));
  lower[n] = 0;
  for (const char* kw : {keyword, static_cast<const char*>(lower)}) {
    for (size_t i = 0; i + n <= span; i++)
      if (std::memcmp(tag + i, kw, n) == 0) return tag + i + n;
  }
  return nullptr;
}
