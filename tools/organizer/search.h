// The text search in organizer views: Find, the modeless Search dialog and
// the search the display's Find command asks for.
#pragma once

#include <cstdint>

#include "windows.h"

namespace org {

struct View;

// Searches the view from the item after its selection in tree order,
// wrapping once to the top and ending at the selection itself (compared
// last). A match is opened to and selected: 1; else 0. In first-letter mode
// only the first characters are compared (without case); otherwise the
// name holds the text, or (unless titlesOnly) the item's owner finds it
// (item event 11).
uint32_t Find(View* view, const char* text, bool matchCase, bool openOnly, bool firstLetter, bool titlesOnly);

// The Search dialog: raised, or made for the view.
void ShowSearch(View* view);
void DestroySearch();
HWND SearchWindow();
// A new view, or a view's form becoming active, gives an open dialog its
// view; a form becoming inactive destroys it.
void SearchTakeView(View* view);
void SearchChildActive(View* view, bool active);
// The view goes away: the dialog forgets it.
void SearchViewRemoved(View* view);

}  // namespace org

// The Search dialog's procedure (dialog 202).
extern "C" __attribute__((visibility("default"))) INT_PTR SearchDialogProc(HWND dialog, UINT msg, WPARAM wp,
                                                                          LPARAM lp);
