// Favourite places: Go, Edit, Add and Update with their name check, the
// edit forms open for places, and the callbacks of the organizer's kinds.
#include "places.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs.h"
#include "display_calls.h"
#include "qel/display.h"
#include "org_strings.h"
#include "org_text.h"
#include "outside_calls.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/wait_state.h"
#include "service_parts.h"
#include "views.h"

namespace org {

namespace {

// Runs the life of favourite places: opening, editing, adding, renaming and answering the events
// of their kind. Host forms first hand over a text and a form handle, which stay in one shared
// PlacesState until AddPlace or UpdatePlace uses them. EditPlace gives each form it opens a fresh
// record id and notes it beside the place, and UpdatePlace finds the place again through that id.
// The notes hold bare item pointers, so they must go when the form, the place or its tree goes.
// Calls that may run other code are followed by an IsLive test before the item is used again.
constexpr uint32_t kFormLaunch = 0x20123B;
constexpr uint32_t kFormPlaceEdit = 0x201231;
constexpr uint32_t kFormPlaces = 0x20120B;
constexpr uint32_t kFormNewPlace = 0x294439;
constexpr uint32_t kPlaceFlags = 0x20;
constexpr uint32_t kLockedPlaceFlags = 0x800020;
// AddPlace cuts a longer name to this length, while UpdatePlace refuses it.
constexpr uint32_t kNameLimit = 79;
enum : UINT { kCmdDelete = 501, kCmdRename = 502, kCmdEdit = 510, kCmdNew = 511, kCmdGo = 512 };
enum : uint32_t { kRidName = 1, kRidText = 2 };

struct EditForm {
  Item* place;
  uint32_t gid;  // the record id given to the form
};

struct PlacesState {
  bool hasText = false;
  std::string text;  // the kept place text
  QelWord form = 0;  // the kept place form
  std::vector<EditForm> edits;
};
// Built on first use and shared by the functions below. ForgetPlaces resets it by assigning a
// fresh state, which closes no form.
PlacesState& P() {
  static PlacesState s;
  return s;
}

// The place's text (its data without the zero), "" when it has none.
std::string PlaceText(Item* place) {
  uint32_t length = 0;
  char* data = static_cast<char*>(ReadData(place, nullptr, 0, &length));
  if (data == nullptr) return "";
  // The stored length may include the closing zero, so strnlen stops at the zero or at the length,
  // whichever comes first: "abc" stored as 4 bytes gives 3 characters.
  std::string text(data, strnlen(data, length));
  Mem_Free2(data);
  return text;
}

void WriteText(Item* item, const std::string& text) {
  // The closing zero is stored too, so "go" takes 3 bytes and an empty text still takes 1.
  WriteData(item, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// Empty names and names another child of the folder has (the item's own
// name allowed, in any case) are refused with a message.
bool NameCheck(const Item* item, Item* folder, const std::string& name) {
  if (name.empty()) {
    InfoBox("%s", OrgString(kStrDescMissing));
    return false;
  }
  for (Item* c = FirstChild(folder); c != nullptr; c = c->next) {
    // The item itself is skipped by pointer, which lets "News" become "news". AddPlace passes null
    // because its place is not in the folder yet, so each child is compared.
    if (c != item && lstrcmpi(c->name, name.c_str()) == 0) {
      InfoBox("%s", OrgString(kStrDescUsed));
      return false;
    }
  }
  return true;
}

void CloseKeptForm() {
  // The handle is taken out of the state before the close, so code that runs during the close
  // finds no kept form and cannot close it twice.
  QelWord form = P().form;
  P().form = 0;
  if (form != 0) DisplayAtObject(MSG_DISPLAY_CLOSE, form);
}

void AddEntry(HMENU menu, UINT id, uint32_t text) { AppendMenu(menu, MF_STRING, id, OrgString(text)); }

// The pointer leads into the vector and holds only until an entry is added or removed.
EditForm* EditOf(const Item* place) {
  for (EditForm& e : P().edits) {
    if (e.place == place) return &e;
  }
  return nullptr;
}

}  // namespace

void GoPlace(Item* place) {
  // The wait state is the launch form's to end; a place without a text
  // opens no form, so it turns nothing on.
  if (!HasData(place)) {
    ForgetKeptTexts();
    return;
  }
  // The text is a temporary string, so the pointer passed here ends with this statement.
  KeepTextAndOpen(PlaceText(place).c_str(), nullptr, kFormLaunch);
}

void EditPlace(Item* place) {
  if (EditForm* e = EditOf(place)) {
    DisplayAtRecord(MSG_DISPLAY_BRING_TO_FRONT, e->gid, 0);
    return;
  }
  // Name and text are copied before the form opens, because opening it may run code that changes
  // or deletes the place.
  std::string name = place->name;
  std::string text = PlaceText(place);
  SetCurrentText(name.c_str());
  OpenForm(kFormPlaceEdit);
  if (!IsLive(place)) return;
  // The form just opened is taken to be the active one; with no active form nothing is noted.
  QelWord form = DisplayNoObject(MSG_DISPLAY_GET_ACTIVE);
  if (form == 0) return;
  // A new record id tells this form apart from other edit forms made from the same stored form. It
  // must be set before the two texts below, which address the form by it.
  uint32_t gid = DB_CreateGID();
  DisplayAtObject(MSG_DISPLAY_SET_GID, form, {gid});
  P().edits.push_back({place, gid});
  DisplayAtRecord(MSG_DISPLAY_SET_TEXT, gid, kRidName, {reinterpret_cast<QelWord>(name.c_str())});
  DisplayAtRecord(MSG_DISPLAY_SET_TEXT, gid, kRidText, {reinterpret_cast<QelWord>(text.c_str())});
}

void KeepPlaceText(const char* text) {
  // Null means that no text is kept, which differs from an empty one: UpdatePlace leaves the
  // place's data alone in the first case and writes an empty text in the second.
  P().hasText = text != nullptr;
  P().text = text != nullptr ? text : "";
}

void KeepPlaceForm(QelWord form) { P().form = form; }

uint32_t AddPlace(View* view, const char* text) {
  // Without a selection the view's root stands in, but only when the view does not show the root
  // as an item; otherwise the call gives 0.
  Item* selected = view->selected != nullptr ? view->selected : (view->showRoot ? nullptr : view->root);
  if (selected == nullptr) return 0;
  const bool folder = (selected->flags & ORG_FLAG_FOLDER) != 0;
  // A selected folder receives the place as its last child. For another selected item the place
  // goes into the same folder, just before that item.
  Item* target = folder ? selected : selected->parent;
  if (target == nullptr) return 0;
  std::string name = TrimTrailingBlanks(text);
  // Trims again because the cut can expose a blank: if character 79 of a longer name is a blank,
  // 78 or fewer remain.
  if (name.size() > kNameLimit) name = TrimTrailingBlanks(name.substr(0, kNameLimit).c_str());
  if (!NameCheck(nullptr, target, name)) return 0;
  Item* place = NewItem(name.c_str(), ORG_KIND_FAVORITE, kPlaceFlags);
  WriteText(place, P().text);
  bool placed = folder ? AppendChild(target, place) : InsertBefore(selected, place);
  if (!placed) {
    // Until it is placed, the new item belongs to this function and must be freed here.
    FreeTree(place);
    return 0;
  }
  Refresh(target);
  CloseKeptForm();
  return 1;
}

uint32_t UpdatePlace(QelWord object, const char* text) {
  // The length is tested before trimming, so 79 letters and one trailing blank are refused.
  if (text == nullptr || std::strlen(text) > kNameLimit) return 0;
  uint32_t gid = FormRecordOf(object);
  auto& edits = P().edits;
  // A gid of 0 means no form record was found and must not match an entry.
  auto at = std::find_if(edits.begin(), edits.end(), [gid](const EditForm& e) { return gid != 0 && e.gid == gid; });
  if (at == edits.end() || !IsLive(at->place)) return 0;
  Item* place = at->place;
  std::string name = TrimTrailingBlanks(text);
  if (place->parent == nullptr || !NameCheck(place, place->parent, name)) return 0;
  SetName(place, name.c_str(), true);
  // The rename can have removed the place, so it is tested here and again after the refresh.
  if (!IsLive(place)) return 0;
  Refresh(place);
  if (IsLive(place) && P().hasText) WriteText(place, P().text);
  CloseKeptForm();
  return 1;
}

void PlaceFormDestroyed(QelWord object) {
  if (object == 0 || P().edits.empty()) return;
  uint32_t gid = static_cast<uint32_t>(DisplayAtObject(MSG_DISPLAY_GET_GID, object));
  if (gid == 0) return;
  auto& edits = P().edits;
  edits.erase(std::remove_if(edits.begin(), edits.end(), [gid](const EditForm& e) { return e.gid == gid; }),
              edits.end());
}

uint32_t NewPlaceAt(Item* target, const char* name, const char* text, bool locked) {
  if (target == nullptr || text == nullptr) return 0;
  Item* place = NewItem(name != nullptr ? name : text, ORG_KIND_FAVORITE, locked ? kLockedPlaceFlags : kPlaceFlags);
  WriteData(place, text, static_cast<uint32_t>(std::strlen(text) + 1));
  if (MoveItem(target, place, true, false, false, nullptr)) return 1;
  // Deletes the new place only while it is alive and has no parent; after a failed move it may
  // already be gone or sit in a folder.
  if (IsLive(place) && place->parent == nullptr) DeleteSubtree(place);
  return 0;
}

void ForgetPlaces() { P() = PlacesState(); }

void PlacesTreeClosing(Item* root) {
  auto& edits = P().edits;
  // IsLive comes first so that the ancestor test does not follow a dead pointer. The forms stay
  // open, but UpdatePlace then finds no entry for them and gives 0.
  edits.erase(std::remove_if(edits.begin(), edits.end(),
                             [root](const EditForm& e) { return !IsLive(e.place) || IsAncestorOrSelf(root, e.place); }),
              edits.end());
}

QelWord FolderHandler(QelWord, QelWord word, QelWord event, QelWord a, QelWord b) {
  Item* item = LiveItem(word);
  if (item == nullptr) return 0;
  switch (event) {
    case ORG_EVENT_MENU: {
      // The form's id arrives in b, and outside the places form this handler adds nothing. A
      // result of 1 reports the event as handled.
      if (static_cast<uint32_t>(b) != kFormPlaces) return 0;
      HMENU menu = reinterpret_cast<HMENU>(a);
      AddEntry(menu, kCmdNew, kStrNew);
      if (!(item->flags & ORG_FLAG_NO_RENAME)) AddEntry(menu, kCmdRename, kStrEdit);
      if (!(item->flags & ORG_FLAG_PERMANENT)) AddEntry(menu, kCmdDelete, kStrDelete);
      return 1;
    }
    case ORG_EVENT_COMMAND:
      // Only New is handled here. Edit and Delete from the menu above give 0 and are left to the
      // caller.
      if (a != kCmdNew) return 0;
      OpenForm(kFormNewPlace);
      return 1;
    default:
      return 0;
  }
}

// Drops what is kept for a place that is being deleted.
void PlaceDeleting(Item* place) {
  auto& edits = P().edits;
  for (auto it = edits.begin(); it != edits.end();) {
    if (it->place == place) {
      uint32_t gid = it->gid;
      // The entry goes before the form closes, so a PlaceFormDestroyed call during the close finds
      // nothing left to erase from the list being walked.
      it = edits.erase(it);
      DisplayAtRecord(MSG_DISPLAY_CLOSE, gid, 0);
    } else {
      ++it;
    }
  }
}

}  // namespace org

QelWord BookmarkHandler(QelWord, QelWord word, QelWord event, QelWord a, QelWord b) {
  using namespace org;
  Item* place = LiveItem(word);
  if (place == nullptr) return 0;
  switch (event) {
    case ORG_EVENT_OPEN:
      GoPlace(place);
      return 1;
    case ORG_EVENT_MENU: {
      HMENU menu = reinterpret_cast<HMENU>(a);
      if (static_cast<uint32_t>(b) == kFormPlaces) {
        AddEntry(menu, kCmdGo, kStrGo);
        AddEntry(menu, kCmdEdit, kStrEdit);
        AddEntry(menu, kCmdDelete, kStrDelete);
      } else {
        // Outside the places form the menu gets Edit alone.
        AddEntry(menu, kCmdEdit, kStrEdit);
      }
      return 1;
    }
    case ORG_EVENT_COMMAND:
      if (a == kCmdEdit) {
        EditPlace(place);
        return 1;
      }
      if (a == kCmdGo) {
        GoPlace(place);
        return 1;
      }
      // Delete is offered in the menu but not carried out here; 0 passes it back to the caller.
      return 0;
    case ORG_EVENT_DELETING:
      PlaceDeleting(place);
      return 0;
    case ORG_EVENT_NAME_CHECK:
      return 1;
    default:
      return 0;
  }
}
