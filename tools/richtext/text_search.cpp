// Searches in markup: a pattern found with its first byte exact and the rest
// case-blind, and the end of a tag; finding a text in a view.
#include "text_search.h"

#include <strings.h>

#include <cstring>

#include "qel/mem.h"
#include "rich_tool.h"

// Finds patterns and tag ends in bounded markup, and steps through matches in a view's text. The
// bounded searches return pointers into the caller's text and copy nothing. RichFindInView copies
// the view's text, searches from the end of the last match and keeps the new match as offsets in
// findStart and findEnd; RichClearFindMark drops that mark, with -1 in both fields meaning none.
const char* RichFindText(const char* text, const char* pattern, int32_t limit) {
  if (!text || !pattern || limit < 1) return nullptr;
  const size_t n = strnlen(pattern, 255);
  if (n == 0) return text;
  const char first = pattern[0];
  for (int32_t i = 0; i < limit; i++) {
    if (text[i] != first) continue;
    // Fewer bytes remain than the pattern needs, and later places have fewer still, so the search
    // can end.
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
  // The length includes the '>' itself: "<BR>x" gives 4.
  if (end && length) *length = static_cast<int32_t>(end - text) + 1;
  return end;
}

// ---- Finding a text in a view ----------------------------------------------------

const char* RichSearchPattern(const char* text, const char* pattern, int matchCase) {
  if (!text || !pattern) return nullptr;
  // Both lengths are counted in full: a text of any size is searched whole.
  const size_t n = std::strlen(pattern), m = std::strlen(text);
  if (n > m) return nullptr;
  // The condition includes the last place where the pattern still fits: a text of 5 and a pattern
  // of 2 try starts 0 to 3.
  for (size_t s = 0; s + n <= m; s++) {
    const bool equal = matchCase ? std::memcmp(text + s, pattern, n) == 0 : strncasecmp(text + s, pattern, n) == 0;
    if (equal) return text + s;
  }
  return nullptr;
}

void RichClearFindMark(RichView* view) {
  if (!view || view->findStart == -1) return;
  // Kept before the mark is reset, because the caret is placed there at the end.
  const int32_t at = view->findStart;
  if (view->window) {
    PgSelect mark{view->findStart, view->findEnd};
    SendMessage(view->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&mark));
  }
  view->findStart = view->findEnd = -1;
  if (view->window) {
    PgSelect none{-1, -1};
    SendMessage(view->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&none));
    SendMessage(view->window, PGM_SET_CARET, PG_CARET_TO, at);
  }
}

int RichFindInView(RichView* view, HWND window, const char* text, int matchCase) {
  if (!view || !window || !text) return 0;
  const int32_t length = RichTextLength(window);
  auto* buffer = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(length) + 1, MEM_REQUIRED));
  PgTextRequest r{0, length, buffer};
  SendMessage(window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
  // An empty match selected nothing, so it is not sent again.
  if (view->findStart != -1 && view->findStart != view->findEnd) {
    PgSelect last{view->findStart, view->findEnd};
    SendMessage(window, PGM_SET_SELECTION, 1, reinterpret_cast<LPARAM>(&last));
  }
  // A mark left from a longer text (the text has shrunk since) is clamped.
  int32_t from = view->findEnd == -1 ? 0 : view->findEnd;
  if (from < 0 || from > length) from = length;
  // Searching "abcab" for "ab" selects 0 to 2, then starts at 2 and selects 3 to 5. The third
  // search starts at 5, finds nothing and clears the mark, so a fourth begins at the top.
  const char* found = RichSearchPattern(buffer + from, text, matchCase);
  if (!found) {
    RichClearFindMark(view);
    Mem_Free2(buffer);
    return 0;
  }
  // Offsets are stored instead of the pointer, because the buffer is freed before returning.
  view->findStart = static_cast<int32_t>(found - buffer);
  view->findEnd = view->findStart + static_cast<int32_t>(std::strlen(text));
  SetFocus(window);
  PgSelect match{view->findStart, view->findEnd};
  SendMessage(window, PGM_SET_SELECTION, 1, reinterpret_cast<LPARAM>(&match));
  if (RichTool().currentView) RichTool().currentView->drawMode = 1;
  RichScrollToCaret(window);
  SendMessage(window, PGM_UPDATE_SCROLLBARS, 0, 0);
  Mem_Free2(buffer);
  return 1;
}
