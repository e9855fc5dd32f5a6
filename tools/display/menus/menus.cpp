// Menus the host builds out of menu objects: the frame's menu bar and
// pop-up menus, kept in step with their objects, owner-drawn items, key
// shortcut texts, the chosen-item event, and the menus filled from the
// organizer (favourite places and one folder).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "menu_internal.h"
#include "organizer.h"
#include "qel/bus.h"
#include "qel/gid.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qelviewutil_drawing.h"

namespace display {

namespace {

enum : uint32_t {
  kMsgNoMenuBar = 25060,
  kMsgUnknownCommand = 25061,
  kMsgUnknownMeasure = 25062,
  kMsgUnknownDraw = 25063,
  kMsgRenderModify = 25064,
  kMsgNoParent = 25065,
  kMsgNoGrandparent = 25066,
  kMsgTreeModify = 25067,
  kMsgTreeInsert = 25068,
  kMsgDeleteFailed = 25069,
  kMsgNoTitle = 25070,
  kStrCtrl = 25080,
  kStrShift = 25081,
  kStrMoreFavorites = 25082,
  kStrEmpty = 25083,
};
// Ids are taken by incrementing first, so the first frame item gets 8193 and the first pop-up item
// 7169. MenuCommand tells a pop-up's command by the range 7169 to 8191, so the two ranges must
// stay apart.
enum : uint16_t {
  kFrameIdStart = 8192,
  kPopupIdStart = 7168,
  kPopupIdLast = 8191,
};
enum : uint32_t {
  kTitleMax = 40,
  kTitleCut = 37,
  kSwitchTitleMax = 64,
  kDynamicTextWidth = 192,
  kFolderMenuMax = 16,
  kFavoritesFolderData = 200,
  kFolderMenuData = 300,
  kSkippedFolderData = 302,
  kLinkMarkupMax = 1024,
  kDefaultFontId = 0,
  kAnchorRightMargin = 140,
  kFavoritePlacesForm = 0x0020120B,  // the favourite places form
  kMenuObjectKind = 4,               // menu objects with a submenu
};
enum : uint16_t { kMipSaveToFolder = 22 };  // SVC_MIP (folder item)

// One instance, reached through M(), serves the whole file. popup is a raw object pointer that can
// outlive its object, so it is tested with Live before it is followed. tracking is true just while
// TrackPopupMenu runs, whereas popup may stay set a little longer, until the chosen command has
// been handled.
struct MenuState {
  std::unordered_map<uint32_t, MenuPlace> places;  // by object number
  FormObject* popup = nullptr;
  bool tracking = false;
  uint16_t nextFrameId = kFrameIdStart;
  uint16_t nextPopupId = kPopupIdStart;
  HFONT font = nullptr;
  std::string ctrlText = "\t";
  std::string shiftText = "\t";
  HHOOK hook = nullptr;
  HMENU hookMenu = nullptr;
  UINT hookItem = 0;
  bool hookItemOpensMenu = false;
};
MenuState& M() {
  static MenuState state;
  return state;
}

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// The tool string is the format and takes detail as its argument; the result is cut to 1023
// characters. It then goes to ErrorMsg as an argument of "%s", so a percent sign in detail is not
// read as a format a second time.
void ReportFormatted(uint32_t id, const char* detail) {
  char text[1024];
  std::snprintf(text, sizeof text, ToolString(id).c_str(), detail);
  ErrorMsg("%s", text);
}

FormObject* Live(FormObject* o) { return QelformCheck(QelWordOf(o)); }

bool HasChildren(FormObject* o) { return o->firstChild != nullptr; }

// The command id an item answers to in its menu: its submenu when it opens
// one, else its command id.
UINT_PTR ItemId(FormObject* o) {
  MenuPlace* p = PlaceOf(o);
  if (HasChildren(o) && p->menu != nullptr) return reinterpret_cast<UINT_PTR>(p->menu);
  return p->commandId;
}

// The flags, id and text of an item for InsertMenu and ModifyMenu.
struct ItemDescription {
  UINT flags;
  UINT_PTR id;
  std::string text;
  bool hasText;
};

// A plain button becomes a separator, an object with a picture or a font of its own is
// owner-drawn, and the rest are text items. MF_POPUP needs both children and a created submenu. An
// object that gets its first child in the menu is therefore inserted as an ordinary item first and
// turned into a pop-up by DrawMenuTree.
ItemDescription Describe(FormObject* o) {
  ItemDescription d{MF_BYPOSITION | MF_STRING, ItemId(o), {}, false};
  if (o->kind == FORM_KIND_PLAIN_BUTTON) {
    d.flags = MF_BYPOSITION | MF_SEPARATOR;
  } else if (QelformGetAttr(o, FORM_ATTR_PICTURE, nullptr) != nullptr || o->fontId != kDefaultFontId) {
    d.flags = MF_BYPOSITION | MF_OWNERDRAW;
  } else {
    d.text = FormatMenuItemText(o);
    d.hasText = true;
  }
  if (o->value != 0) d.flags |= MF_CHECKED;
  if (Flag(o, FORM_FLAG_DISABLED)) d.flags |= MF_GRAYED;
  if (HasChildren(o) && PlaceOf(o)->menu != nullptr) d.flags |= MF_POPUP;
  return d;
}

// The item text (or the owner-draw data) of a description.
LPCSTR ItemData(FormObject* o, const ItemDescription& d) {
  // Windows hands this value back as itemData, and MenuMeasureItem and MenuDrawItem find the
  // object by it. It is the command id and not d.id, since d.id is a menu handle for an item with
  // a submenu.
  if (d.flags & MF_OWNERDRAW) return reinterpret_cast<LPCSTR>(static_cast<UINT_PTR>(PlaceOf(o)->commandId));
  // The pointer leads into d.text, so the description must outlive the Windows call that uses it;
  // both callers hold it in a local variable.
  return d.hasText ? d.text.c_str() : nullptr;
}

BOOL ModifyItem(FormObject* o, HMENU parentMenu) {
  const ItemDescription d = Describe(o);
  return ModifyMenu(parentMenu, PlaceOf(o)->position, d.flags, d.id, ItemData(o, d));
}

// The menu item's chosen-item event: its response id is bound again to it
// and EVENT_ITEM_CHOSEN goes out (posted, or sent when the caller must see
// the handlers run first).
void ItemChosen(FormObject* item, bool send) {
  const uint32_t response = QelformGetResponseId(item);
  QelformClearResponseId(item);
  QelformSetResponseId(response, item);
  // Only the sent form has run the handlers by the time it returns. MenuInitPopup needs that,
  // because handlers may change the menu before it is shown, and they may also destroy the item,
  // so the caller must test it again afterwards.
  if (send) {
    uint32_t result = 0;
    ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_ITEM_CHOSEN, &result, 5, QelWord{0}, QelWord{0},
                QelWordOf(item), QelWord{0}, QelWord{response});
  } else {
    ToolPostMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_ITEM_CHOSEN, 5, QelWord{0}, QelWord{0}, QelWordOf(item),
                QelWord{0}, QelWord{response});
  }
}

// Forgets the Windows menus of a tree: deleted objects leave the store, the
// others lose their menu handle and placed state.
void ForgetMenuTree(FormObject* o) {
  // The next sibling is read before the recursion, because the call may destroy c. Children go
  // before their parent for the same reason. The command id is left in the place, so a command
  // that arrives after the menu closed can still be matched to its object.
  for (FormObject* c = o->firstChild; c != nullptr;) {
    FormObject* next = c->nextSibling;
    ForgetMenuTree(c);
    c = next;
  }
  if (Flag(o, FORM_FLAG_NOT_RENDERED)) {
    M().places.erase(o->number);
    QelformDestroy(o);
    return;
  }
  PlaceOf(o)->menu = nullptr;
  QelformClearFlag(o, FORM_FLAG_CHANGED);
  QelformClearFlag(o, FORM_FLAG_RENDERED);
}

uint32_t DrawMenuTree(FormObject* o, bool popupMode);

// Rebuilds the whole menu of an object: its Windows items are removed, objects marked as deleted
// are destroyed, and the remaining children are inserted again with new positions. The result is 0
// as soon as one child cannot be drawn, which leaves the later ones out of the menu.
uint32_t UnrenderMenu(FormObject* menuObject, bool popupMode) {
  MenuPlace* place = PlaceOf(menuObject);
  uint32_t deleted = 0;
  for (FormObject* c = menuObject->firstChild; c != nullptr;) {
    FormObject* next = c->nextSibling;
    if (Flag(c, FORM_FLAG_RENDERED) && !Flag(c, FORM_FLAG_SKIP_RENDER)) {
      MenuPlace* p = PlaceOf(c);
      // An item that opens a submenu is removed without destroying it: the
      // submenu is forgotten below and made again when drawn.
      const UINT at = p->position - deleted;
      const BOOL done = (HasChildren(c) && p->menu != nullptr) ? RemoveMenu(place->menu, at, MF_BYPOSITION)
                                                               : DeleteMenu(place->menu, at, MF_BYPOSITION);
      if (!done) {
        ReportFormatted(kMsgDeleteFailed, std::to_string(p->commandId).c_str());
      } else {
        ++deleted;
      }
      // RemoveMenu detaches a submenu without freeing it, so the handle is destroyed here, before
      // ForgetMenuTree clears it from the place.
      if (p->menu != nullptr && IsMenu(p->menu)) DestroyMenu(p->menu);
    }
    ForgetMenuTree(c);
    c = next;
  }
  // DrawMenuTree takes each child's position from this count and raises it, so it must start again
  // at 0 before the children are drawn.
  place->count = 0;
  for (FormObject* c = menuObject->firstChild; c != nullptr; c = c->nextSibling)
    if (!DrawMenuTree(c, popupMode)) return 0;
  return 1;
}

// Inserts o into its parent's menu and then its children, depth first. The parent must have been
// given its place already, as position and menu handle both come from there. Menu handles are made
// on demand: o gets a submenu when its first child that is not skipped is drawn.
uint32_t DrawMenuTree(FormObject* o, bool popupMode) {
  FormObject* parent = o->parent;
  if (parent == nullptr) {
    ShowToolError(kMsgNoParent);
    return 0;
  }
  MenuPlace* pp = PlaceOf(parent);
  MenuPlace* p = PlaceOf(o);
  p->position = pp->count;
  p->count = 0;
  p->menu = nullptr;
  MenuState& m = M();
  // Pop-up items get a new id each time they are drawn, from a counter that restarts with each
  // pop-up. Frame items keep the id they got first, so rebuilding the menu bar does not use up
  // numbers.
  if (popupMode) {
    p->commandId = ++m.nextPopupId;
  } else if (p->commandId == 0) {
    p->commandId = ++m.nextFrameId;
  }
  ++pp->count;
  if (Flag(o, FORM_FLAG_SKIP_RENDER)) return 1;
  // The parent was inserted as a plain item. Now that it has a submenu, Describe yields MF_POPUP
  // and the new handle, and ModifyItem changes the existing item to match. This needs the menu the
  // parent itself stands in, hence the grandparent. Entries of the menu bar skip this step,
  // because InitMenuSystem gives the root the bar's handle.
  if (pp->menu == nullptr) {
    pp->menu = CreateMenu();
    FormObject* grand = parent->parent;
    MenuPlace* gp = grand != nullptr ? PlaceOf(grand) : nullptr;
    if (gp == nullptr || gp->menu == nullptr) {
      ShowToolError(kMsgNoGrandparent);
      return 0;
    }
    if (!ModifyItem(parent, gp->menu)) {
      ShowToolError(kMsgTreeModify);
      return 0;
    }
  }
  const ItemDescription d = Describe(o);
  if (!InsertMenu(pp->menu, p->position, d.flags, d.id, ItemData(o, d))) {
    ShowToolError(kMsgTreeInsert);
    return 0;
  }
  QelformSetFlag(o, FORM_FLAG_RENDERED);
  QelformClearFlag(o, FORM_FLAG_CHANGED);
  for (FormObject* c = o->firstChild; c != nullptr; c = c->nextSibling)
    if (!DrawMenuTree(c, popupMode)) return 0;
  return 1;
}

// Every "&" removed, the letter after the first one the mnemonic, "&&"
// kept as one "&".
std::string StripAmpersands(const char* text, uint8_t* mnemonic) {
  std::string out;
  for (const char* s = text; *s != 0; ++s) {
    if (*s != '&') {
      out += *s;
      continue;
    }
    if (s[1] == '&') {
      out += '&';
      ++s;
    } else if (s[1] != 0 && *mnemonic == 0) {
      *mnemonic = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(s[1])));
    }
  }
  return out;
}

// Without the switch, or with an empty value, the flag stays set and the next render tries again.
// The value is cut to 64 characters before the ampersands are taken out, so the title can be
// shorter than that. The object's own mnemonic survives when the value brings none.
void TitleFromSwitch(FormObject* o) {
  char value[MAX_PATH] = "";
  if (!GetCommandLineSwitch('O', value) || value[0] == 0) return;
  value[kSwitchTitleMax] = 0;
  uint8_t mnemonic = 0;
  const std::string title = StripAmpersands(value, &mnemonic);
  QelformSetTitle(o, title.c_str());
  if (mnemonic != 0) o->mnemonic = mnemonic;
  QelformClearFlag(o, FORM_FLAG_TITLE_FROM_SWITCH);
}

// Brings the Windows menu in step with the objects. An object already in the menu is modified in
// place when marked as changed, and its children are visited. A new or deleted one changes the
// positions of its siblings, so the parent's menu is rebuilt as a whole. A skipped object counts
// as done.
uint32_t RenderMenu(FormObject* o, bool popupMode) {
  if (Flag(o, FORM_FLAG_SKIP_RENDER)) return 1;
  if (Flag(o, FORM_FLAG_TITLE_FROM_SWITCH)) TitleFromSwitch(o);
  if (Flag(o, FORM_FLAG_RENDERED) && !Flag(o, FORM_FLAG_NOT_RENDERED)) {
    // The root is the menu bar itself: it has no item to modify.
    if (Flag(o, FORM_FLAG_CHANGED) && o->parent != nullptr && o != MenuRoot()) {
      if (!ModifyItem(o, PlaceOf(o->parent)->menu)) {
        ShowToolError(kMsgRenderModify);
        return 0;
      }
    }
    QelformClearFlag(o, FORM_FLAG_CHANGED);
    for (FormObject* c = o->firstChild; c != nullptr;) {
      FormObject* next = c->nextSibling;
      if (!Flag(c, FORM_FLAG_NOT_RENDERED)) {
        if (!RenderMenu(c, popupMode)) return 0;
        // Deleted siblings after it: rendering the first of them rebuilds
        // the menu, which destroys them.
        if (next != nullptr && Flag(next, FORM_FLAG_NOT_RENDERED)) return RenderMenu(next, popupMode);
      }
      c = next;
    }
    return 1;
  }
  if (o->parent == nullptr) return 0;
  UnrenderMenu(o->parent, popupMode);
  return 1;
}

// Depth-first search of a tree for the item with a command id (a pop-up's
// items keep theirs after the menu closed, until the next pop-up).
FormObject* FindByCommand(FormObject* top, uint32_t id) {
  if (top == nullptr) return nullptr;
  for (FormObject* o = QelformNextObject(top, nullptr); o != nullptr; o = QelformNextObject(top, o))
    if (PlaceOf(o)->commandId == id) return o;
  return nullptr;
}

FormObject* FindByMenu(FormObject* top, HMENU menu) {
  // Objects without a submenu hold a null handle, so a null search value would match the first of
  // them; it is refused here. Unlike FindByCommand, this search includes the top object, which is
  // needed for the menu bar and for the pop-up itself.
  if (top == nullptr || menu == nullptr) return nullptr;
  if (PlaceOf(top)->menu == menu) return top;
  for (FormObject* o = QelformNextObject(top, nullptr); o != nullptr; o = QelformNextObject(top, o))
    if (PlaceOf(o)->menu == menu) return o;
  return nullptr;
}

QelWord Org(uint16_t msg, QelWord a = 0, QelWord b = 0) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &result, 2, a, b);
}

std::string OrgName(QelWord item) {
  char name[80] = "";
  Org(MSG_ORG_GET_NAME, item, QelWordOf(name));
  name[sizeof name - 1] = 0;
  return name;
}

// Takes the generated items out of both the Windows menu and the object tree, so that the fill
// functions can start afresh without doubling entries.
void RemoveDynamicMenuItems(FormObject* menuObject) {
  MenuPlace* place = PlaceOf(menuObject);
  for (FormObject* c = menuObject->firstChild; c != nullptr;) {
    FormObject* next = c->nextSibling;
    // Only a separator that is last in the child list at this moment counts. In "Open, separator,
    // dynamic item" the separator still has a sibling when it is reached and stays; in "Open,
    // separator" it goes.
    const bool trailingSeparator = next == nullptr && c->kind == FORM_KIND_PLAIN_BUTTON && !HasChildren(c);
    if (Flag(c, FORM_FLAG_DYNAMIC_ITEM) || trailingSeparator) {
      MenuPlace* p = PlaceOf(c);
      if (place->menu != nullptr && IsMenu(place->menu) && Flag(c, FORM_FLAG_RENDERED)) {
        if (HasChildren(c) && p->menu != nullptr) {
          // An item with a submenu carries the submenu's handle as its id, so it cannot be found
          // by command id and is looked up by handle. Counting down keeps the positions still to
          // be visited valid after a deletion.
          for (int i = GetMenuItemCount(place->menu) - 1; i >= 0; --i)
            if (GetSubMenu(place->menu, i) == p->menu) DeleteMenu(place->menu, static_cast<UINT>(i), MF_BYPOSITION);
        } else {
          DeleteMenu(place->menu, p->commandId, MF_BYCOMMAND);
        }
      }
      // The walk covers c and its whole subtree, and has to come before QelformDestroy, while the
      // objects can still be read.
      for (FormObject* o = c; o != nullptr; o = QelformNextObject(c, o)) M().places.erase(o->number);
      QelformDestroy(c);
    }
    c = next;
  }
}

// A new dynamic item under menuObject, its text shortened to fit the
// menu's width.
FormObject* MakeDynamicMenuItem(FormObject* menuObject, bool hasSubmenu, const std::string& name, uint32_t kind,
                                QelWord item) {
  FormObject* o = QelformmakeCreate(hasSubmenu ? uint8_t{kMenuObjectKind} : uint8_t{FORM_KIND_ITEM}, 0);
  if (o == nullptr) return nullptr;
  o->type = FORM_TYPE_MENU_ITEM;
  QelformSetFlag(o, FORM_FLAG_DYNAMIC_ITEM);
  QelformSetFlag(o, FORM_FLAG_CHANGED);
  if (kind == kDynamicInert) QelformSetFlag(o, FORM_FLAG_DISABLED);
  char text[256];
  std::snprintf(text, sizeof text, "%s", name.c_str());
  // A tab in a menu text starts the shortcut column, so tabs in a name from the organizer are
  // turned into spaces.
  std::replace(text, text + std::strlen(text), '\t', ' ');
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, M().font != nullptr ? M().font : GetStockObject(SYSTEM_FONT));
  // DrawText draws nothing here: with these flags it measures the text and writes the shortened
  // form, ending in an ellipsis, back into the buffer when it is wider than 192 pixels. It is
  // measured in the menu font, or in the system font while none has been created.
  RECT r{0, 0, kDynamicTextWidth, 100};
  DrawText(dc, text, -1, &r,
           DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_VCENTER);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  QelformSetTitle(o, text);
  auto* data = static_cast<DynamicMenuItemData*>(Mem_StdAlloc2(sizeof(DynamicMenuItemData), 0));
  if (data != nullptr) {
    data->kind = kind;
    data->item = item;
    // pendingText holds a binary record for these items, not a string, so the old content is freed
    // before it is replaced. DataOf must be used just on objects with the dynamic-item flag.
    Mem_Free2(o->pendingText);
    o->pendingText = reinterpret_cast<char*>(data);
  }
  QelformAppendChild(menuObject, o);
  return o;
}

const DynamicMenuItemData* DataOf(FormObject* o) {
  return reinterpret_cast<const DynamicMenuItemData*>(o->pendingText);
}

// Works level by level: each submenu is filled by a call of its own with its own limit. A menu
// that already has 3 items takes up to 13 folders, and each folder with subfolders then has room
// for 16 of its own.
void AddFolderMenuItems(FormObject* menuObject, QelWord folder) {
  // One level holds at most 16 entries, the menu's own items included;
  // the count is taken from the menu's children, so the host's userWord
  // keeps its value.
  uint32_t count = 0;
  for (FormObject* c = menuObject->firstChild; c != nullptr; c = c->nextSibling) ++count;
  for (QelWord child = Org(MSG_ORG_NTH_CHILD, folder, 0); child != 0; child = Org(MSG_ORG_NEXT, child)) {
    if (count >= kFolderMenuMax) break;
    if (Org(MSG_ORG_IS_FOLDER, child) == 0 || Org(MSG_ORG_GET_DATA1X, child) == kSkippedFolderData) continue;
    const bool sub = Org(MSG_ORG_HAS_FOLDER_CHILD, child) != 0;
    FormObject* o = MakeDynamicMenuItem(menuObject, sub, OrgName(child), kDynamicMailFolder, child);
    if (o == nullptr) break;
    ++count;
    if (sub) AddFolderMenuItems(o, child);
  }
}

// Unlike the folder menu, the limit here is the height of the screen, and separators count as half
// an item. Submenus go through the same steps with a height count of their own.
void AddFavoritePlacesItems(FormObject* menuObject, QelWord folder, bool insertLinks) {
  const int item = GetSystemMetrics(SM_CYMENU);
  int used = 0;
  for (FormObject* c = menuObject->firstChild; c != nullptr; c = c->nextSibling)
    used += c->kind == FORM_KIND_PLAIN_BUTTON ? item / 2 : item;
  const int room = GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYCAPTION) - (item + 42);
  bool any = false;
  for (QelWord child = Org(MSG_ORG_NTH_CHILD, folder, 0); child != 0; child = Org(MSG_ORG_NEXT, child)) {
    // With a menu height of 20, a caption of 20 and a screen of 600, room is 600 - 20 - 62 = 518.
    // An empty menu then takes 25 places, which use 500; for the next one 520 exceeds 518, so
    // "More Favorites..." closes the list instead.
    if (room < used + item) {
      MakeDynamicMenuItem(menuObject, false, ToolString(kStrMoreFavorites), kDynamicPlace, kMoreFavorites);
      return;
    }
    any = true;
    const bool sub = Org(MSG_ORG_IS_FOLDER, child) != 0;
    FormObject* o =
        MakeDynamicMenuItem(menuObject, sub, OrgName(child), insertLinks ? kDynamicLink : kDynamicPlace, child);
    if (o == nullptr) return;
    if (sub) AddFavoritePlacesItems(o, child, insertLinks);
    used += item;
  }
  if (!any) MakeDynamicMenuItem(menuObject, false, ToolString(kStrEmpty), kDynamicInert, 0);
}

// The link goes to the control with the focus, and nothing happens unless that is a rich-text
// control. SendMessage returns after the control has handled the markup, so the local string lives
// long enough. Both buffers got from the organizer are freed here.
void InsertLink(QelWord item) {
  HWND focus = GetFocus();
  char cls[32] = "";
  if (focus == nullptr || !GetClassName(focus, cls, sizeof cls) || std::strcmp(cls, "RICHCNTL") != 0) return;
  uint32_t length = 0;
  uint32_t result = 0;
  auto* address = reinterpret_cast<char*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, MSG_ORG_READ_DATA, &result, 3, item, QelWord{0}, QelWordOf(&length)));
  auto* name = reinterpret_cast<char*>(Org(MSG_ORG_GET_NAME, item, 0));
  // The address is data of the item: only its first `length` bytes count.
  const std::string addressText = address != nullptr ? std::string(address, strnlen(address, length)) : "";
  const std::string markup = LinkMarkup(addressText.c_str(), name != nullptr ? name : "");
  SendMessage(focus, WM_COMMAND, kRichInsertMarkup, reinterpret_cast<LPARAM>(markup.c_str()));
  Mem_Free2(address);
  Mem_Free2(name);
}

void RunDynamicMenuItem(FormObject* o) {
  const DynamicMenuItemData* data = DataOf(o);
  if (data == nullptr) return;
  uint32_t result = 0;
  switch (data->kind) {
    case kDynamicMailFolder:
      ToolSendMsg(TOOL_CLASS_MSG, SVC_MIP, kMipSaveToFolder, &result, 1, data->item);
      break;
    case kDynamicPlace:
      if (data->item == kMoreFavorites) {
        ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &result, 3, QelWord{kFavoritePlacesForm},
                    QelWord{0}, QelWord{0});
      } else {
        Org(MSG_ORG_FIRE_EVENT3, data->item);
      }
      break;
    case kDynamicLink:
      InsertLink(data->item);
      break;
    default:
      break;
  }
}

// Windows sends no command when an item that opens a submenu is clicked or confirmed with Enter.
// This hook makes such an item selectable when it is a dynamic one, so that a folder with
// subfolders can be chosen itself. Messages are passed on in each case.
LRESULT CALLBACK MenuFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  MenuState& m = M();
  // The handle is copied first, because the end of the menu clears m.hook below while
  // CallNextHookEx still has to be given it.
  HHOOK hook = m.hook;
  if (code == MSGF_MENU && lParam != 0) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (msg->message == WM_MENUSELECT) {
      m.hookMenu = reinterpret_cast<HMENU>(msg->lParam);
      // For an item that opens a submenu this word is its position, otherwise its command id. That
      // is why the Enter case asks for hookItemOpensMenu before it passes the value to GetSubMenu.
      m.hookItem = LOWORD(msg->wParam);
      m.hookItemOpensMenu = (HIWORD(msg->wParam) & MF_POPUP) != 0;
      // This combination is how Windows reports that the menu has closed. The hook removes itself
      // then, and InstallMenuHook sets it again for the next menu.
      if (HIWORD(msg->wParam) == 0xFFFF && msg->lParam == 0 && m.hook != nullptr) {
        UnhookWindowsHookEx(m.hook);
        m.hook = nullptr;
      }
    } else if ((msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m.hookItemOpensMenu) ||
               msg->message == WM_LBUTTONUP) {
      HMENU sub = nullptr;
      if (msg->message == WM_KEYDOWN) {
        sub = GetSubMenu(m.hookMenu, static_cast<int>(m.hookItem));
      } else {
        POINT pt{static_cast<int16_t>(LOWORD(msg->lParam)), static_cast<int16_t>(HIWORD(msg->lParam))};
        ClientToScreen(msg->hwnd, &pt);
        const int at = MenuItemFromPoint(msg->hwnd, m.hookMenu, pt);
        if (at >= 0) sub = GetSubMenu(m.hookMenu, at);
      }
      // sub is null for an item without a submenu; FindByMenu then finds no owner and the message
      // takes its normal course.
      FormObject* owner = FindByMenu(m.popup != nullptr ? m.popup : MenuRoot(), sub);
      if (owner != nullptr && Flag(owner, FORM_FLAG_DYNAMIC_ITEM)) {
        HWND focus = GetFocus();
        // The posted Alt key press and release make the menu loop end, and the command follows
        // them in the queue. It carries the id kept in the owner's place, as the menu item itself
        // shows only its submenu handle.
        PostMessage(focus, WM_SYSKEYDOWN, VK_MENU, 0x30000001);
        PostMessage(focus, WM_SYSKEYUP, VK_MENU, static_cast<LPARAM>(0xC0000001u));
        PostMessage(GetGlobalEnv()->hwndFrame, WM_COMMAND, PlaceOf(owner)->commandId, 0);
        uint32_t result = 0;
        ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_MENU_COMMAND, &result, 1, QelWordOf("MenuCommand"));
      }
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

// The object the walk below top reaches after o's subtree, 0 at the end.
FormObject* AfterSubtree(FormObject* top, FormObject* o) {
  for (; o != nullptr && o != top; o = o->parent)
    if (o->nextSibling != nullptr) return o->nextSibling;
  return nullptr;
}

bool HotkeyMatches(FormObject* o, uint32_t modifier, uint32_t key) {
  return o->hotkeyKey != 0 && o->hotkeyModifier == modifier && o->hotkeyKey == key && !Flag(o, FORM_FLAG_DISABLED);
}

}  // namespace

// The result is never null, so callers use it without a test. For an object that is not live it is
// one shared record, wiped at each call, and what is written there is lost. Records of live
// objects stay at the same address while others are added, which lets the callers hold several at
// once.
MenuPlace* PlaceOf(FormObject* object) {
  if (Live(object) == nullptr) {
    static MenuPlace scratch;
    scratch = MenuPlace{};
    return &scratch;
  }
  return &M().places[object->number];
}

FormObject* MenuRoot() {
  FormObject* root = QelformFindByGid(FORM_GID_MENU_ROOT, nullptr);
  return root != nullptr && Flag(root, FORM_FLAG_ROOT_OBJECT) ? root : nullptr;
}

// Both parts are escaped, so quotes or angle brackets in them cannot end the tag early. The
// address "a?x=1&y" with the name "R<D" gives the attribute "a?x=1&amp;y" and the text "R&lt;D".
std::string LinkMarkup(const char* address, const char* name) {
  auto escape = [](const char* text) {
    std::string out;
    for (const char* s = text; *s != 0; ++s) {
      switch (*s) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += *s;
      }
    }
    return out;
  };
  std::string markup = " <A HREF=\"" + escape(address) + "\">" + escape(name) + "</A> ";
  // The rich-text control takes at most 1024 bytes with the end.
  if (markup.size() > kLinkMarkupMax - 1) markup.resize(kLinkMarkupMax - 1);
  return markup;
}

std::string FormatMenuItemText(FormObject* item) {
  const char* title = QelformGetAttrString(item, FORM_ATTR_TITLE);
  if (title == nullptr) {
    ShowToolError(kMsgNoTitle);
    return {};
  }
  std::string text = title;
  // The cut applies to the title alone, before the shortcut text is added. A title of 40
  // characters stays whole; one of 41 becomes its first 37 and three dots, again 40.
  if (text.size() > kTitleMax) text = text.substr(0, kTitleCut) + "...";
  if (item->hotkeyKey != 0) {
    switch (item->hotkeyModifier) {
      case 1: text += M().ctrlText; break;
      case 2: text += M().shiftText; break;
      default: text += '\t'; break;
    }
    char name[64] = "";
    uint32_t result = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, MSG_MAIN_GET_HOTKEY_NAME, &result, 2, QelWord{item->hotkeyKey},
                QelWordOf(name));
    name[sizeof name - 1] = 0;
    text += name;
  }
  char label[256];
  QelviewutilMakeLabel(label, sizeof label, text.c_str(), item->mnemonic);
  return label;
}

// An existing root object is taken over, otherwise one is made under the form root. Failing to
// find the frame's menu bar ends the set-up early with an error, and the menu font is then not
// created.
void InitMenuSystem() {
  MenuState& m = M();
  m.ctrlText = ToolString(kStrCtrl);
  m.shiftText = ToolString(kStrShift);
  FormObject* root = QelformFindByGid(FORM_GID_MENU_ROOT, nullptr);
  if (root == nullptr) {
    root = QelformmakeCreate(kMenuObjectKind, 0);
    if (root == nullptr) return;
    QelformAppendChild(QelformGetRoot(), root);
  }
  root->type = FORM_TYPE_ROOT;
  QelformSetGid(root, FORM_GID_MENU_ROOT);
  QelformSetFlag(root, FORM_FLAG_ROOT_OBJECT);
  QelformSetFlag(root, FORM_FLAG_MENU);
  // The menu bar exists already, so the root counts as rendered from the start; without this flag
  // RenderMenu would try to insert the root into its parent's menu.
  QelformSetFlag(root, FORM_FLAG_RENDERED);
  PlaceOf(root)->position = 0;
  if (FormObject* holder = QelformmakeCreate(kMenuObjectKind, 0)) {
    QelformSetFlag(holder, FORM_FLAG_SKIP_RENDER);
    QelformSetFlag(holder, FORM_FLAG_ROOT_OBJECT);
    QelformSetGid(holder, FORM_GID_MENU_PLACEHOLDER);
    QelformAppendChild(root, holder);
  }
  m.nextFrameId = kFrameIdStart;
  HWND frame = GetGlobalEnv()->hwndFrame;
  HMENU bar = frame != nullptr ? GetMenu(frame) : nullptr;
  PlaceOf(root)->menu = bar;
  if (bar == nullptr) {
    ShowToolError(kMsgNoMenuBar);
    return;
  }
  m.popup = nullptr;
  NONCLIENTMETRICS metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    m.font = CreateFontIndirect(&metrics.lfMenuFont);
}

void EndMenuSystem() {
  MenuState& m = M();
  if (m.font != nullptr) DeleteObject(m.font);
  m.font = nullptr;
  if (m.hook != nullptr) UnhookWindowsHookEx(m.hook);
  m.hook = nullptr;
  if (FormObject* root = MenuRoot()) {
    // The host's menus leave the menu bar (with their submenus); the bar
    // itself is the frame's.
    HMENU bar = PlaceOf(root)->menu;
    UINT deleted = 0;
    for (FormObject* c = root->firstChild; c != nullptr; c = c->nextSibling) {
      if (!Flag(c, FORM_FLAG_RENDERED) || Flag(c, FORM_FLAG_SKIP_RENDER) || bar == nullptr || !IsMenu(bar)) continue;
      // As in UnrenderMenu, the stored position is lowered by the number of items already deleted.
      // This has to run before the root is destroyed and the places are cleared, since it reads
      // both.
      if (DeleteMenu(bar, PlaceOf(c)->position - deleted, MF_BYPOSITION)) ++deleted;
    }
    QelformDestroy(root);
  }
  m.places.clear();
  m.popup = nullptr;
}

void ReleaseFrameMenu() { EndMenuSystem(); }

uint32_t RenderMenuObject(FormObject* object) {
  if (Live(object) == nullptr) return 0;
  const uint32_t done = RenderMenu(object, false);
  FormObject* root = MenuRoot();
  // Windows does not repaint a changed menu bar by itself, so it is redrawn when the root or one
  // of its direct children was rendered.
  if (done && root != nullptr && (object == root || object->parent == root)) DrawMenuBar(GetGlobalEnv()->hwndFrame);
  return done;
}

// Finds the object of a command and runs it: dynamic items act at once, the others raise the
// chosen-item event. Each way out after the search clears popup, because ShowObjectPopupMenu
// refuses to open another menu while it is set.
void MenuCommand(uint32_t id) {
  if (id == SC_MINIMIZE || id == SC_MAXIMIZE || id == SC_CLOSE || id == SC_RESTORE) return;
  MenuState& m = M();
  FormObject* popup = Live(m.popup);
  FormObject* item = popup != nullptr && id > kPopupIdStart && id <= kPopupIdLast ? FindByCommand(popup, id)
                                                                                   : FindByCommand(MenuRoot(), id);
  if (item == nullptr) {
    ShowToolError(kMsgUnknownCommand);
    m.popup = nullptr;
    return;
  }
  if (Flag(item, FORM_FLAG_DYNAMIC_ITEM)) {
    RunDynamicMenuItem(item);
  } else {
    ItemChosen(item, false);
  }
  m.popup = nullptr;
}

// Runs just before a menu opens. The owner's event is sent, not posted, so that handlers can fill
// the menu first; the owner is then tested again, as they may have removed it. While a pop-up is
// tracked, its tree is searched instead of the frame's.
void MenuInitPopup(QelWord menu) {
  MenuState& m = M();
  FormObject* top = m.tracking && Live(m.popup) != nullptr ? m.popup : MenuRoot();
  FormObject* owner = FindByMenu(top, reinterpret_cast<HMENU>(menu));
  if (owner == nullptr) return;
  ItemChosen(owner, true);
  if (Live(owner) != nullptr && Flag(owner, FORM_FLAG_MENU_BUTTON)) RenderMenu(owner, true);
}

void MenuMeasureItem(QelWord item, QelWord) {
  auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(item);
  if (mis == nullptr || mis->CtlType != ODT_MENU) return;
  FormObject* top = Live(M().popup) != nullptr ? M().popup : MenuRoot();
  FormObject* o = FindByCommand(top, static_cast<uint32_t>(mis->itemData));
  // Without a match in the pop-up the frame menu is searched too, as popup can still be set when
  // the frame's items are measured.
  if (o == nullptr && top != MenuRoot()) o = FindByCommand(MenuRoot(), static_cast<uint32_t>(mis->itemData));
  if (o == nullptr) {
    ShowToolError(kMsgUnknownMeasure);
    return;
  }
  const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = QelformSelectFont(dc, o, 0);
  SIZE size{};
  GetTextExtentPoint32(dc, title != nullptr ? title : "", title != nullptr ? static_cast<int>(std::strlen(title)) : 0,
                       &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  const LONG check = GetMenuCheckMarkDimensions();
  // Room for the check mark is added on the left, where MenuDrawItem starts the text. With a mark
  // of 13 by 13 and a text of 80 by 16 the item becomes 93 wide and 16 high.
  mis->itemWidth = static_cast<UINT>(size.cx + LOWORD(check));
  mis->itemHeight = static_cast<UINT>(std::max<int>(HIWORD(check), size.cy));
}

void MenuDrawItem(QelWord item) {
  auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(item);
  if (dis == nullptr || dis->CtlType != ODT_MENU) return;
  FormObject* top = Live(M().popup) != nullptr ? M().popup : MenuRoot();
  FormObject* o = FindByCommand(top, static_cast<uint32_t>(dis->itemData));
  if (o == nullptr && top != MenuRoot()) o = FindByCommand(MenuRoot(), static_cast<uint32_t>(dis->itemData));
  if (o == nullptr) {
    ShowToolError(kMsgUnknownDraw);
    return;
  }
  HDC dc = dis->hDC;
  HGDIOBJ oldFont = QelformSelectFont(dc, o, 0);
  COLORREF text = GetSysColor(COLOR_MENUTEXT), back = GetSysColor(COLOR_MENU);
  if (dis->itemState & ODS_SELECTED) {
    text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    back = GetSysColor(COLOR_HIGHLIGHT);
  }
  // This comes after the selection colours, so a disabled item keeps its grey text even when
  // highlighted.
  if (dis->itemState & ODS_GRAYED) text = GetSysColor(COLOR_GRAYTEXT);
  const COLORREF oldText = SetTextColor(dc, text), oldBack = SetBkColor(dc, back);
  const LONG check = GetMenuCheckMarkDimensions();
  const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
  // The opaque rectangle fills the whole item with the background colour, also for an empty title.
  // The check mark must therefore be drawn after it.
  ExtTextOut(dc, dis->rcItem.left + LOWORD(check), dis->rcItem.top, ETO_OPAQUE | ETO_CLIPPED, &dis->rcItem,
             title != nullptr ? title : "", title != nullptr ? static_cast<UINT>(std::strlen(title)) : 0, nullptr);
  if (o->value != 0 && D().checkMark != nullptr) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ oldBitmap = SelectObject(mem, D().checkMark);
    BitBlt(dc, dis->rcItem.left, dis->rcItem.top, LOWORD(check), HIWORD(check), mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBitmap);
    DeleteDC(mem);
  }
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  SelectObject(dc, oldFont);
}

// The first enabled match in tree order takes the key and its event is posted. The top object
// itself is not tested; DispatchHotkey covers the form and its parents through MenuHotkeyOnObject.
// A null object means the frame menu.
bool MenuHotkeyInTree(FormObject* object, uint32_t modifier, uint32_t key) {
  FormObject* top = object != nullptr ? object : MenuRoot();
  if (top == nullptr) return false;
  for (FormObject* o = QelformNextObject(top, nullptr); o != nullptr;) {
    if (Flag(o, FORM_FLAG_NOT_RENDERED)) {
      // A deleted object goes on the way; the walk goes on after its subtree.
      FormObject* next = AfterSubtree(top, o);
      M().places.erase(o->number);
      QelformDestroy(o);
      o = next;
      continue;
    }
    if (HotkeyMatches(o, modifier, key)) {
      ItemChosen(o, false);
      return true;
    }
    o = QelformNextObject(top, o);
  }
  return false;
}

bool MenuHotkeyOnObject(FormObject* object, uint32_t modifier, uint32_t key) {
  if (Live(object) == nullptr || !HotkeyMatches(object, modifier, key)) return false;
  ItemChosen(object, false);
  return true;
}

bool MenuButtonHasHotkey(FormObject* button, uint32_t modifier, uint32_t key) {
  return Live(button) != nullptr && MenuHotkeyInTree(button, modifier, key);
}

bool FrameMenuHotkey(uint32_t modifier, uint32_t key) {
  FormObject* root = MenuRoot();
  return root != nullptr && MenuHotkeyInTree(root, modifier, key);
}

// Builds the Windows menu of a menu button, tracks it and takes it apart again. A second call
// while a pop-up is still set does nothing, as does one while waitOn is set.
void ShowObjectPopupMenu(FormObject* object) {
  MenuState& m = M();
  if (Live(object) == nullptr || !Flag(object, FORM_FLAG_MENU_BUTTON) || Live(m.popup) != nullptr) return;
  if (Flag(object, FORM_FLAG_SKIP_RENDER) || D().waitOn) return;
  RemoveDynamicMenuItems(object);
  m.popup = object;
  HMENU menu = CreatePopupMenu();
  // The empty menu has to be in the place before UnrenderMenu runs, because the children are
  // inserted into that handle.
  PlaceOf(object)->menu = menu;
  QelformSetFlag(object, FORM_FLAG_RENDERED);
  QelformClearFlag(object, FORM_FLAG_CHANGED);
  m.nextPopupId = kPopupIdStart;
  UnrenderMenu(object, true);
  HWND frame = GetGlobalEnv()->hwndFrame;
  POINT at{};
  UINT flags = TPM_RIGHTBUTTON;
  // FireMnemonic sets this object while it raises the event of a toolbar button. A menu opened by
  // key thus appears below its button, and one opened otherwise at the mouse pointer.
  FormObject* anchor = Live(D().keyFiredObject);
  if (anchor != nullptr && Flag(anchor, FORM_FLAG_POPUP_ANCHOR) && anchor->hwnd != nullptr) {
    RECT r{};
    GetWindowRect(anchor->hwnd, &r);
    at.x = r.left;
    at.y = r.bottom;
    // Near the right edge the menu is moved right by the control's width:
    // the menu loop then keeps it on the screen against the right edge.
    if (at.x > GetSystemMetrics(SM_CXSCREEN) - static_cast<int>(kAnchorRightMargin)) at.x += r.right - r.left;
    flags = 0;
  } else {
    GetCursorPos(&at);
  }
  m.tracking = true;
  TrackPopupMenu(menu, flags, at.x, at.y, 0, frame, nullptr);
  m.tracking = false;
  // Messages are handled while the menu is open, so the object may be gone when TrackPopupMenu
  // returns.
  if (Live(object) == nullptr) {
    m.popup = nullptr;
    return;
  }
  DestroyMenu(menu);
  ForgetMenuTree(object);
  MSG queued{};
  // The command of a chosen item is posted to the frame and may still be waiting here. MenuCommand
  // then needs popup to look up the id in the right tree, so it is cleared now only when no
  // command is queued.
  if (!PeekMessage(&queued, frame, WM_COMMAND, WM_COMMAND, PM_NOREMOVE)) m.popup = nullptr;
}

void InstallMenuHook(FormObject* object, uint32_t) {
  if (Live(object) == nullptr) return;
  RemoveDynamicMenuItems(object);
  const QelWord folder = Org(MSG_ORG_FIND_BY_DATA1, 0, kFolderMenuData);
  if (folder != 0) AddFolderMenuItems(object, folder);
  // Passing tracking as the mode gives items added while a pop-up is open ids from the pop-up
  // range, where MenuCommand will look for them.
  RenderMenu(object, M().tracking);
  // The hook is limited to the current thread and set once; a second menu filled before the first
  // has closed shares it.
  if (M().hook == nullptr) M().hook = SetWindowsHookEx(WH_MSGFILTER, MenuFilterHook, nullptr, GetCurrentThreadId());
}

void FillFavoritePlacesMenu(FormObject* object, uint32_t insertLinks) {
  if (Live(object) == nullptr) return;
  RemoveDynamicMenuItems(object);
  const QelWord folder = Org(MSG_ORG_FIND_BY_DATA1, 0, kFavoritesFolderData);
  if (folder != 0) AddFavoritePlacesItems(object, folder, insertLinks != 0);
  RenderMenu(object, M().tracking);
}

}  // namespace display
