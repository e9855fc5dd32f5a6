// Putting text into a view's engine: the one insertion with its batching of
// redraws while data streams in, the deferred redraw, the character limit,
// the visible-position test, and the line-end conversions of the markup
// exchange.
#pragma once

#include <cstdint>

#include "rich_view.h"

// The view's character limit: textLimit, 0 meaning 32000, 64000 in a
// read-only view meaning 1,000,000; 32000 without a view.
int32_t RichTextLimit(const RichView* view);
// Inserts per redraw while streaming: insertBatchSize, or 30 with
// autoScroll and 60 without.
int32_t RichInsertBatch(const RichView* view);
// Inserts text at the selection, or at the end with atEnd.
void RichInsertText(HWND window, const char* text, int32_t length, int atEnd);
// The deferred redraw after streamed data, a file load or a batch.
void RichRedraw(RichView* view, int atEnd, int postFlag, int resume);
// 1 when position (or position + extra) lies in the visible area.
int RichPosVisible(RichView* view, int32_t position, int32_t extra);
// Frees the view's kept buffers.
void RichFreePending(RichView* view);
// While markup is inserted after a break tag: every CR becomes a blank.
void RichBlankReturns(RichView* view, char* text, uint32_t length);
// DEL (127) becomes CR up to the first "<BINARY>" tag; answers that tag's
// place, or 0 when the length runs out first.
char* RichDelToReturn(char* text, uint32_t length);
// Single-line views: the text ends at its first CR, or after "</HTML>"
// written over its first "<BR>" tag; *length follows.
void RichFirstLineOnly(char* text, uint32_t* length);
// Every link, picture and band entry is marked stale (text went in out of
// sight). Without entries nothing happens.
void RichMarkEntriesStale(RichView* view);
