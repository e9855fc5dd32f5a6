// Searches in markup that the tool's readers and writers share, and finding
// a text in a view one match after the other.
#pragma once

#include <cstdint>

#include "windows.h"

struct RichView;

// The first place within limit bytes where pattern stands, its first byte
// compared exactly and the rest without regard to letter case; 0 when none
// (also for a limit below 1). Patterns are shorter than 256 bytes.
const char* RichFindText(const char* text, const char* pattern, int32_t limit);
// RichFindText with the limit 1,200,000 when limit is -1.
const char* RichFindTextAll(const char* text, int32_t limit, const char* pattern);
// The first '>' within limit bytes and, in *length, the bytes from text's
// start through it; 0 and length 0 when there is none.
const char* RichFindTagEnd(const char* text, int32_t limit, int32_t* length);

// The find request of OBJ_MSG_FIND_TEXT (the event's data).
struct RichFindRequest {
  const char* text;    // zero-terminated
  uint32_t matchCase;  // nonzero: letter case must match
};
// The first place where pattern stands in text (both zero-terminated, any
// length), letter case compared only with matchCase; an empty pattern
// matches at the start; 0 when none.
const char* RichSearchPattern(const char* text, const char* pattern, int matchCase);
// Searches the view's text from the end of the last match and selects the
// next match; 1 found, 0 not found (the mark is then forgotten, so the next
// search starts at the top).
int RichFindInView(RichView* view, HWND window, const char* text, int matchCase);
// Forgets the last match, leaving the caret at its start.
void RichClearFindMark(RichView* view);
