// The organizer's tree control, window class "_QEL_Tree": an owner-drawn,
// virtual list of lines with tree connectors, icons and tab-separated text,
// single or multiple selection, keyboard and mouse navigation, dragging with
// feedback cursors and automatic scrolling, and an in-place rename edit.
//
// The control knows nothing of organizer items. It asks for each line's
// contents and reports every action by sending messages to its own window;
// the organizer's view procedure answers them after subclassing the window.
// Messages it does not get answered do nothing.
#pragma once

#include <cstdint>
#include <string>

#include "qel/packed_dib.h"
#include "windows.h"

namespace org {

constexpr char kTreeClass[] = "_QEL_Tree";

// Styles the control reads (low bits of the window style).
enum : DWORD {
  TREE_STYLE_MULTI = 0x1,        // multiple selection
  TREE_STYLE_SPACE_OPENS = 0x2,  // the space bar opens the current line
};

// Messages the control handles.
enum : UINT {
  TREE_SET_COUNT = 1125,       // wParam lines: selection cleared, line 0 current when there was none
  TREE_GET_CURRENT = 1127,     // the current line, -1 none
  TREE_SET_CURRENT = 1229,     // wParam: made current and scrolled into view
  TREE_LINE_AT = 1131,         // wParam client y: the line there, -1 below the last
  TREE_SET_DROP_TARGET = 1132, // wParam line (-1 none)
  TREE_REDRAW_LINE = 1133,     // wParam line
  TREE_SELECTED_COUNT = 1226,
  TREE_GET_SELECTED = 1227,    // lParam int32_t[]: the selected lines; -1 without any
  TREE_SELECT_ALL = 1253,      // with TREE_STYLE_MULTI
};

// Messages the control sends to its own window for the owner.
enum : UINT {
  TREE_FILL_LINE = 1124,       // wParam line, lParam TreeLineRecord* (zero-filled)
  TREE_OPEN_LINE = 1126,       // wParam line
  TREE_DROP_INSIDE = 1128,     // wParam current line, lParam target line or -1
  TREE_DROP_OUTSIDE = 1129,    // wParam current line, lParam window under the cursor
  TREE_DRAG_OVER = 1130,       // wParam current line, lParam window: 0 no drop, 1 moves, 2 copies
  TREE_DRAG_LEFT = 1224,       // wParam current line, lParam the window left
  TREE_CONTEXT_MENU = 1225,    // wParam line
  TREE_CURRENT_CHANGED = 1228, // wParam current line
  TREE_KEY = 1230,             // wParam virtual key the control does not use
  TREE_CHAR = 1231,            // wParam character
  TREE_PLACE_TO_DESKTOP = 1252,  // wParam -1, lParam WindowDropRecord*
};

// The rename edit's commands to the tree window (WM_COMMAND id 500).
enum : UINT { TREE_RENAME_ID = 500, TREE_RENAME_COMMIT = 0x1000, TREE_RENAME_CANCEL = 0x1001 };

// Metrics of a line, in pixels.
enum : int {
  TREE_MARGIN = 5,      // left margin; also the highlight and focus overhang
  TREE_LEVEL_WIDTH = 24,
  TREE_CONNECTOR_X = 13,  // the vertical line within its level
  TREE_ICON_CELL = 29,
  TREE_ICON_X = 5,      // the icon within its cell
  TREE_ICON_WIDTH = 19,
  TREE_ICON_HEIGHT = 16,
  TREE_MIN_LINE_HEIGHT = 16,
};

enum : uint32_t { TREE_TEXT_SIZE = 80, TREE_TABS = 8 };

// One line's contents, filled by the owner for message 1124.
struct TreeLineRecord {
  uint32_t fullRow;                // highlight and focus span the whole row
  char text[TREE_TEXT_SIZE];
  // One code per indent level, top level first: '1' a vertical line
  // through the whole row, '2' through its upper half, '0' none.
  char connectors[TREE_TEXT_SIZE];
  uint8_t tabs[TREE_TABS];         // tab positions in dialog base units; 0 ends
  const PackedDib* iconImage;      // drawn with XOR over...
  const PackedDib* iconMask;       // ...this, drawn with AND first
};

// Where the text of a line with that many levels starts.
inline int TreeTextX(int levels) { return TREE_MARGIN + TREE_LEVEL_WIDTH * levels + TREE_ICON_CELL; }

// What the control asks of the items behind its lines, answered by the
// organizer's views (null answers: no rename, no place).
struct TreeOwnerCalls {
  // True when the line's item may take a new name.
  bool (*mayRename)(HWND tree, int line);
  // The place text of the line's item when it is a favourite place with one.
  bool (*placeText)(HWND tree, int line, std::string* text);
  // A rename edit was shown over the line.
  void (*renameStarted)(HWND tree, int line);
};
void TreeSetOwnerCalls(const TreeOwnerCalls* calls);

// Registers the class with the tool's instance and loads the drag cursors;
// false when the class cannot be registered. TreeUnregisterClass undoes it.
bool TreeRegisterClass(HINSTANCE instance);
void TreeUnregisterClass();

// The line's text (from message 1124); false beyond the lines.
bool TreeLineText(HWND tree, int line, char* text, uint32_t size);

// ---- In-place rename -------------------------------------------------------

// Shows the rename edit over the line with text (a rename already shown is
// removed first). False when the edit could not be made.
bool TreeStartRename(HWND tree, int line, const char* text);
// The edit, its tree and line; null when no rename runs.
HWND TreeRenameEdit();
HWND TreeRenameTree();
int TreeRenameLine();
// Removes the hook, gives the edit its own procedure back and destroys it.
void TreeEndRename();
// True while the rename's ending shows a message (the hook commits nothing).
void TreeRenameShowingMessage(bool on);

}  // namespace org

// The rename timer's procedure (window timer 1 of a tree window).
extern "C" __attribute__((visibility("default"))) void InplaceRenamingTimerProc(HWND tree, UINT msg, UINT_PTR id,
                                                                                 DWORD time);
