// Organizer views: a form object of a host form that the organizer owns
// (owner tool 70). Each view shows the items below its root in a tree
// window ("_QEL_Tree") that the view procedure answers; this holds the view
// records, the lines they show, how views follow changes of the trees, and
// the member's actions on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "items.h"
#include "qel/core_types.h"
#include "windows.h"

namespace org {

struct View {
  Item* root = nullptr;
  Item* selected = nullptr;
  QelWord object = 0;         // the form object
  HWND tree = nullptr;        // its tree window, once made
  bool showRoot = false;      // the root is the first line
  bool fullRow = false;       // the highlight spans the whole row
  bool multiSelect = true;    // the tree allows several selected lines
  bool deleteKey = true;      // the Delete key deletes the selection
  bool creating = false;
  std::vector<Item*> hidden;  // items not shown, with their subtrees
  bool locked = false;        // the password check failed: the tree is hidden
  // The visible items in line order, rebuilt when the trees changed.
  uint64_t linesGeneration = 0;
  std::vector<Item*> lines;
};

// ---- Records (views.cpp) -----------------------------------------------------------

// The view of a form object; null when the object is not an organizer view.
View* FindView(QelWord object);
// The view whose tree window is hwnd.
View* FindViewByTree(HWND hwnd);
// The view of the object, made with the current root when new.
View* MakeView(QelWord object);
// Takes the view out of the list (its user file's view count falls) and
// frees it.
void RemoveView(View* view);
// Every view whose root lies in the subtree of root is told to close
// (EVENT_ORG_VIEW_CLOSE) and removed.
void CloseViewsBelow(Item* root);
void RemoveAllViews();
// Every view, most recent first.
const std::vector<View*>& AllViews();
// True while every view is being closed (a destroyed window then does not
// remove its view itself).
bool ClosingAllViews();
// True when item or one of its ancestors is hidden in the view.
bool HiddenInView(const View* view, const Item* item);
// Selects the item in the view, opening its closed ancestors; its line
// becomes current.
bool SelectInView(View* view, Item* item);
// The selected items: the tree's selected lines, or the view's selected
// item; an item whose ancestor is listed is left out.
std::vector<Item*> SelectedItems(View* view);

// Refreshing after a change: views showing the item follow it, then the
// item's tree is saved unless its root defers saving. While a batch runs the
// items are collected and refreshed when it ends.
void Refresh(Item* item);
void BeginBatch();
void EndBatch();

// The wait state as the notifications report it: member actions on views
// are ignored while it is on.
void SetWaitFlag(bool on);
bool WaitFlag();

// ---- Lines (view_lines.cpp) ----------------------------------------------------------

// The visible items in line order: the root (only with showRoot), then
// each child in order, into open folders, hidden items skipped.
const std::vector<Item*>& ViewLines(View* view);
Item* ViewItemAt(View* view, int line);
// The item's line, -1 when it is not shown.
int ViewLineOf(View* view, const Item* item);
// The connector codes of the item's line (at most 79).
std::string ConnectorCodes(const View* view, const Item* item);
// Fills a tree line record (TreeLineRecord) for the view's line: name,
// connectors, tab stops from the tag, the icon; false without an item.
struct TreeLineRecord;
bool FillLine(View* view, int line, TreeLineRecord* record);
// The trees changed in a way that may change lines.
void LinesChanged();
// Frees the icon cache (shutdown).
void FreeIconCache();

// ---- Windows (view_window.cpp) ----------------------------------------------------------

// Makes the view's tree window in parent at the rectangle (form-object
// notification 0); the window, or null.
HWND CreateViewWindow(QelWord object, HWND parent, HINSTANCE instance, int x, int y, int width, int height);
// Sets the line count again and shows the selection (a folder's lines were
// rebuilt), or redraws only the item's line.
void ReloadView(View* view);
void RedrawItem(View* view, Item* item);
// The menu update of a view's form when it is active.
void UpdateViewMenus(View* view);
// Opens the item as the member's Open does: item event 3 (value, view);
// a folder its owner does not open toggles open or closed.
void OpenItem(View* view, Item* item, QelWord value);
// Starts the in-place rename of the view's selected item.
void RenameSelected(View* view);
// The registered window messages of drops.
UINT WindowDropMessage();
UINT OrganizerDropMessage();

// ---- Moves, drops, deletions (view_moves.cpp) ----------------------------------------

// Moves or copies the view's selection onto target, deciding by the keys
// held and the files involved.
void MoveSelectionTo(View* view, Item* target);
// Deletes the view's selected items (the Delete key and the atom).
void DeleteSelection(View* view);
// The member's drop of a window drop record on the view at line (-1: the
// root).
void DropRecordOnView(View* view, int line, const void* record);
// A favourite place dropped on the desktop's icon list.
void PlaceToDesktop(const void* record);

}  // namespace org
