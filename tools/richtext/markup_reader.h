// The markup reader: markup handed to a view in pieces is collected, parsed
// as far as it is complete and put into the view's engine, plain text in
// runs and each tag acting on the style of what follows.
#pragma once

#include <cstdint>

#include "rich_view.h"

// The markup insertion: a piece of length bytes (0: zero-terminated) for
// view. cap (16 bits) is the view's character cap, 0 for none; insertFlag
// makes text go in at the end of the text (else at the selection).
void AppendMarkup(RichView* view, HWND window, const char* data, uint32_t length, uint16_t cap,
                  int insertFlag);
// Parses what is pending to its end (end of streamed data, end of a batch).
void FlushPendingMarkup(RichView* view);
// Parses length bytes (0: zero-terminated) of text into the view; answers
// the bytes consumed (less than length only when the parse stopped at
// "<BINARY>").
uint32_t ParseMarkup(HWND window, RichView* view, char* text, uint32_t length, int insertFlag);
// Forgets the reader's remembered colours and sizes.
void ForgetFontCache(RichView* view);
