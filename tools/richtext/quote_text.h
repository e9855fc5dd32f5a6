// Quoting the selection of a view for a reply: its markup (or its plain text
// when no markup can be made) with "> " before every line, re-wrapped at
// column 78, or between "<< " and " >>", the binary part re-attached.
#pragma once

#include <cstdint>

#include "windows.h"

struct RichView;

// Database record 20-0-100: 0 or missing quotes by lines, else as a block.
enum : uint32_t { GID_RICH_QUOTE_BLOCK = 0x14000064 };

// Fills *length and *text with the quoted selection (a core memory block
// that belongs to the caller); both stay as they were when nothing is quoted.
void RichQuoteSelection(RichView* view, uint32_t* length, char** text);
// The quoting conversion of length bytes of text (changed in place: DEL and
// LF before "<BINARY>" become blanks); a zero-filled core memory block the
// caller frees, *outLength its length as reported (see the source).
char* RichQuoteText(RichView* view, HWND window, char* text, uint32_t length, int lineMode, uint32_t* outLength);
// 1 for a blank, CR, LF or punctuation.
int RichIsBreakChar(const char* p);
// 1 when the line has to be broken after the break character at p, the
// column being column; end is the end of the text.
int RichLongWordAhead(const char* p, const char* end, uint32_t column);
