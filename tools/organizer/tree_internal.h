// The tree control's record and what its parts (messages, painting, mouse
// and dragging, rename) share.
#pragma once

#include <cstdint>
#include <vector>

#include "tree_control.h"

namespace org {

// One per tree window, made at WM_NCCREATE, freed at WM_NCDESTROY.
struct TreeControl {
  HWND hwnd = nullptr;
  int lines = 0;
  int current = -1;
  int dropTarget = -1;
  HFONT font = nullptr;          // null: the system font
  bool dragging = false;         // the mouse is captured
  uint64_t nextScrollTick = 0;
  bool multi = false;            // TREE_STYLE_MULTI
  bool hasFocus = false;
  int clientWidth = 0;
  int clientHeight = 0;
  int maxTop = 0;
  int top = 0;
  int lineHeight = TREE_MIN_LINE_HEIGHT;
  std::vector<int32_t> selection;  // the multiple selection (line numbers)
  bool clickedSelected = false;    // the button release collapses the selection
  HWND dragWindow = nullptr;       // the window under the drag outside
  bool renamePending = false;
  int renameLine = -1;
  bool renameTimer = false;
};

TreeControl* TreeOf(HWND hwnd);

// Selection and scrolling (tree_control.cpp).
bool TreeIsSelected(const TreeControl* t, int line);
void TreeClearSelection(TreeControl* t);
// Makes the line current (no message) and scrolls it into view.
void TreeMakeCurrent(TreeControl* t, int line);
// Makes the line current and sends TREE_CURRENT_CHANGED when it changed.
void TreeMoveCurrent(TreeControl* t, int line);
// Scrolls by lines (clamped); returns the lines scrolled.
int TreeScrollBy(TreeControl* t, int delta);
int TreeVisibleRows(const TreeControl* t);
void TreeRedrawLine(TreeControl* t, int line);
// The line at client y, -1 outside the lines.
int TreeLineAt(const TreeControl* t, int y);
// Fills the line record through the owner; false beyond the lines.
bool TreeFill(TreeControl* t, int line, TreeLineRecord* record);
void TreeStopRenameTimer(TreeControl* t);
int TreeLevels(const TreeLineRecord& record);

// Painting (tree_paint.cpp).
void TreePaint(TreeControl* t, HDC dc, const RECT& area);
int TreeMeasureLineHeight(HFONT font);

// Mouse, drag and keys (tree_mouse.cpp); each answers the message.
LRESULT TreeLeftDown(TreeControl* t, int x, int y, WPARAM keys);
LRESULT TreeMouseMove(TreeControl* t, int x, int y);
LRESULT TreeLeftUp(TreeControl* t, int x, int y);
LRESULT TreeRightDown(TreeControl* t, int x, int y);
LRESULT TreeDoubleClick(TreeControl* t, int x, int y);
// Sets the drag cursor for an answer of TREE_DRAG_OVER (inside: 1).
void TreeSetDragCursor(TreeControl* t, LRESULT answer);
// Refreshes the drag cursor after a key changed (while dragging).
void TreeRefreshDragCursor(TreeControl* t);

// The drag cursors, loaded with the class.
enum TreeCursor { kCurDrag, kCurMultDrag, kCurDragCopy, kCurMultDragCopy, kCurNot, kCurCount };
HCURSOR TreeCursorHandle(TreeCursor which);

// The owner's answers (null calls answer no).
bool TreeOwnerMayRename(HWND tree, int line);
bool TreeOwnerPlaceText(HWND tree, int line, std::string* text);
void TreeOwnerRenameStarted(HWND tree, int line);

}  // namespace org
