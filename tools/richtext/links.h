// Links in a view's text: making a link of the selection or of something
// dropped, the link dialog, removing a link, the hand cursor, and what a
// click on a link does.
#pragma once

#include <cstdint>

#include "qel/display.h"
#include "rich_view.h"

// The character under a client point of the current view's window; -1 when none.
int32_t RichCharAtPoint(int32_t x, int32_t y);
// Style word 30 of the character at position; 0 for none or a negative position.
int32_t RichLinkCodeAt(HWND window, int32_t position, PgRef engine);
int32_t RichLinkAtPos(RichView* view, int32_t position);
// 1 when any character of [start, end) (the selection with -1, -1) is in a
// link (or the range is mixed); 0 for a negative start or without engine.
int RichRangeHasLink(HWND window, int32_t start, int32_t end, PgRef engine);
int RichSelectionHasLink(HWND window);
int32_t RichLinkRangeAt(HWND window, int32_t position, PgRef engine, int32_t* start, int32_t* end);
void RichFindLinkRun(RichView* view, int32_t code, int32_t* start, int32_t* end);
// A new zero-terminated copy (Mem_Free2) of [start, end) or the selection; 0 when empty.
char* RichRangeText(HWND window, int32_t start, int32_t end);
int RichSelectionNotEmpty(HWND window);
void RichStartLinkStyle(HWND window, int underline);
void RichEndLinkStyle(HWND window);
int RichMakeLink(RichView* view, HWND window, const char* address, int underline);
void RichInsertLink(RichView* view, HWND window, const char* text, const char* address);
void RichUnlinkSelection(HWND window);
void RichSelectCurrentLink(HWND window);

int32_t RichClickLink(HWND window, WPARAM wParam, LPARAM lParam);
int RichSetLinkCursor(HWND window);
int32_t RichHighlightLinkAtCursor(HWND window);
void RichDoubleClick(RichView* view, HWND window, LPARAM lParam);
void RichMarkLinkForMenu(RichView* view, HWND window);
// Runs the link dialog; answers the dialog's end code.
INT_PTR RichEditLink(RichView* view, HWND window);
extern "C" __attribute__((visibility("default"))) INT_PTR CALLBACK EditUrlProc(HWND dialog, UINT message, WPARAM wParam,
                                                                               LPARAM lParam);

QelWord RichDropOrganizerItem(QelWord object, HWND window, WPARAM wParam, QelWord item);
// record: the display tool's WindowDropRecord (qel/display.h).
QelWord RichDropDisplayLink(QelWord object, WPARAM wParam, const WindowDropRecord* record);
// The tool-wide click flag (a press that started a link click).
uint32_t& RichLinkClickFlag();
