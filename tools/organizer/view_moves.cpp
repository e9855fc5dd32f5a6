// The member's moves, copies, drops and deletions on organizer views, and
// the desktop shortcut of a favourite place.
#include <cstring>
#include <string>

#include "drop_record.h"
#include "files.h"
#include "org_strings.h"
#include "org_text.h"
#include "places.h"
#include "qel/database.h"
#include "qel/gid_names.h"
#include "qel/loader.h"
#include "qel/msgbox.h"
#include "qel/shortcut.h"
#include "qel/wait_state.h"
#include "service_parts.h"
#include "views.h"

namespace org {

namespace {

constexpr uint32_t kGidConfirmDeleteFolder = 0x1400005C;
constexpr char kWebPrefix[] = "http://";
constexpr char kProgram[] = "QEL.EXE";

// The file an item lives in, named by its tree's root; null for items of
// no file (the Temporary root and items not in a tree).
const Item* FileOf(const Item* item) {
  const Item* top = TopRoot(const_cast<Item*>(item));
  return top != nullptr && IsFileRoot(top) && top != TemporaryRoot() ? top : nullptr;
}

bool Permanent(Item* item) {
  if (item->flags & ORG_FLAG_PERMANENT) return true;
  return FireEvent(item, ORG_EVENT_MAY_DELETE, 0, 0) != 0;
}

// A name for a file on the desktop: without the web's prefix, every
// character a file name cannot hold made a blank, never empty.
std::string ShortcutName(const char* title) {
  std::string name = title != nullptr ? title : "";
  if (StartsWithNoCase(name.c_str(), kWebPrefix)) name.erase(0, sizeof kWebPrefix - 1);
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr) c = ' ';
  }
  size_t first = name.find_first_not_of(" .");
  if (first == std::string::npos) name = kProgram;
  return name;
}

}  // namespace

void MoveSelectionTo(View* view, Item* target) {
  if (view == nullptr || target == nullptr) return;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (shift && ctrl) return;
  const Item* rootFile = view->root != nullptr ? FileOf(view->root) : nullptr;
  const bool sameFile = rootFile == nullptr || FileOf(target) == rootFile;
  const bool copy = sameFile ? ctrl : !shift;
  std::vector<Item*> items = SelectedItems(view);
  if (items.size() == 1) {
    MoveItem(target, items[0], true, false, copy, nullptr);
    return;
  }
  bool refused = false;
  bool cancelled = false;
  BeginBatch();
  for (Item* item : items) {
    if (!IsLive(item) || !IsLive(target)) continue;
    if (!MoveItem(target, item, false, false, copy, &cancelled)) {
      if (cancelled) break;
      refused = true;
    }
  }
  EndBatch();
  if (refused && !cancelled) InfoBox("%s", OrgString(kStrSomeNotMoved));
}

void DeleteSelection(View* view) {
  std::vector<Item*> items = SelectedItems(view);
  if (items.empty()) return;
  if (items.size() == 1) {
    DeleteConfirmed(items[0]);
    return;
  }
  if (DB_GetValue(kGidConfirmDeleteFolder) != 0 && !YesNoBox("%s", OrgString(kStrDeleteAll))) return;
  bool kept = false;
  TurnWaitOn();
  BeginBatch();
  for (Item* item : items) {
    if (!IsLive(item)) continue;
    if (Permanent(item) || !IsLive(item) || IsFileRoot(item)) {
      kept = true;
      continue;
    }
    Item* parent = item->parent;
    DeleteSubtree(item);
    if (parent != nullptr && IsLive(parent)) Refresh(parent);
  }
  EndBatch();
  TurnWaitOff();
  if (kept) InfoBox("%s", OrgString(kStrSomePermanent));
}

void DropRecordOnView(View* view, int line, const void* data) {
  const auto* record = static_cast<const DropRecord*>(data);
  if (view == nullptr || record == nullptr) return;
  Item* target = line >= 0 ? ViewItemAt(view, line) : view->root;
  if (target == nullptr) return;
  if (record->value != 0) {
    // A value is an item only when it names a live one; anything else
    // (a form's number, a stale word) moves nothing.
    if (Item* item = LiveItem(record->value)) MoveItem(target, item, true, false, false, nullptr);
    return;
  }
  const char* url = record->url;
  if (url[0] == 0) return;
  char title[kDropTitleSize];
  lstrcpyn(title, record->title, sizeof title);
  NewPlaceAt(target, title[0] != 0 ? title : nullptr, url, record->flag91 != 0);
}

void PlaceToDesktop(const void* data) {
  const auto* record = static_cast<const DropRecord*>(data);
  if (record == nullptr) return;
  char title[kDropTitleSize];
  lstrcpyn(title, record->title, sizeof title);
  std::string name = ShortcutName(title);
  char desktop[MAX_PATH] = "";
  bool ok = QelCreateShortcutPath(desktop, SHORTCUT_DESKTOP) != 0;
  std::string link = std::string(desktop) + "\\" + name + ".lnk";
  std::string target = std::string(LoaderGetAppPath()) + "\\" + kProgram;
  char screenName[64] = "";
  DB_GetSized(GID_LAST_SCREEN_NAME, screenName, sizeof screenName - 1, nullptr);
  if (ok) ok = QelCreateShortCut(target.c_str(), link.c_str(), record->url, screenName) != 0;
  if (!ok) QEmsg(OrgString(kStrShortcutFailed), OrgString(kStrTitle), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace org
