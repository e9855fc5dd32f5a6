// Toolbar editing: favourite-place buttons made from places dropped on a
// toolbar, removing buttons, the frame menu commands of the main toolbar,
// the commands of toolbar items, and what sign-on changes do to the main
// toolbar.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "organizer.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/services.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "qelform_toolbar.h"
#include "qelform_render.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelviewutil.h"
#include "toolbar_internal.h"

namespace display {

namespace {

// MakePlaceButton refuses organizer items of any other kind, and ToolbarItemCommand checks the
// kind again when the button is pressed.
constexpr uint32_t kMailKind = 12;
constexpr int32_t kMainPlaceWidth = 51;
// MainHasRoom compares with a strict greater-than, so the smallest free space it accepts is 51
// pixels, exactly kMainPlaceWidth. Change the two together.
constexpr int32_t kRoomNeeded = 50;
constexpr int32_t kSmallScreen = 640;
constexpr uint16_t kStyleBorderless = 6;
constexpr uint16_t kStyleStateWithTitle = 10;
constexpr uint8_t kTextBottomCentre = 7;
constexpr uint16_t kEventStarted = 18;

enum : uint32_t { COLOR_PICTURE_POSITION = 50, COLOR_TEXT_POSITION = 51 };

// ToolbarSignOnChanged only sets this on its first call and does its work from the second call on.
bool g_signOnSeen = false;
// The item the remove menu was opened for, kept between ShowRemoveFromToolbarMenu and
// ConfirmRemoval. It is a bare pointer and owns nothing, so it is checked for life before use.
FormObject* g_removal = nullptr;

// Sends one message to the organizer service. The list may hold at most four words, because the
// count is not checked against the array; places not given are sent as 0.
QelWord Org(uint16_t msg, std::initializer_list<QelWord> args) {
  QelWord words[4] = {};
  size_t n = 0;
  for (QelWord a : args) words[n++] = a;
  uint32_t result = TOOL_RC_PASS;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &result, static_cast<uint32_t>(n), words[0], words[1],
                     words[2], words[3]);
}

// Compares without regard to case. A null text equals nothing, not even another null.
bool SameText(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The host position counts as docked at the top or bottom here. Toolbars other than the main one
// give false wherever they sit.
bool MainDockedTopOrBottom(FormObject* toolbar) {
  if (toolbar == nullptr || toolbar != GetMainToolbar()) return false;
  const uint32_t p = GetToolbarPosition(toolbar);
  return p == TOOLBAR_POS_TOP || p == TOOLBAR_POS_BOTTOM || p == TOOLBAR_POS_HOST;
}

// The item whose look new buttons copy: the insertion object when it is an
// item outside a list, else the widest host item of the toolbar.
FormObject* TemplateItem(FormObject* toolbar, FormObject* insertion) {
  const auto outsideList = [](FormObject* o) {
    return o->parent == nullptr ||
           (o->parent->kind != FORM_KIND_TYPE_AHEAD_LIST && o->parent->kind != FORM_KIND_RADIO_GROUP &&
            o->parent->kind != 2);
  };
  if (insertion != nullptr && insertion->kind == FORM_KIND_ITEM && outsideList(insertion)) return insertion;
  FormObject* best = nullptr;
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o)) {
    // Place buttons are passed over, so a new button takes its look from a host item and not from
    // an earlier place button.
    if (o->kind != FORM_KIND_ITEM || !outsideList(o) || IsPlaceButton(o)) continue;
    // The widths are compared as signed numbers, so a negative one does not pass for a huge one.
    // Of equally wide items the first wins.
    if (best == nullptr || static_cast<int32_t>(o->hostValue3) > static_cast<int32_t>(best->hostValue3)) best = o;
  }
  return best;
}

// Gives the button the model's font and colours, then sets the style on top. Without a model only
// the style, and for a labelled button the text position, is written.
void CopyLook(FormObject* button, FormObject* model, bool labelled) {
  if (model != nullptr) {
    button->fontId = model->fontId;
    button->fontSize = model->fontSize;
    button->fontStyle = model->fontStyle;
    if (TbFlag(model, TB_FLAG_FONT49)) QelformSetFlag(button, TB_FLAG_FONT49);
  }
  uint8_t* colors = QelformaidGetColors(button);
  if (colors == nullptr) return;
  if (model != nullptr) {
    uint32_t size = 0;
    // Only a block of exactly the expected size is copied, since the copy always writes
    // FORM_COLOR_SIZE bytes.
    if (const void* source = QelformGetAttr(model, FORM_ATTR_COLORS, &size); source != nullptr && size == FORM_COLOR_SIZE)
      std::memcpy(colors, source, FORM_COLOR_SIZE);
  }
  // This must follow the copy, which would otherwise put the model's own style back.
  FormBlockSet16(colors, FORM_COLOR_STYLE, labelled ? kStyleStateWithTitle : kStyleBorderless);
  if (labelled) colors[COLOR_TEXT_POSITION] = kTextBottomCentre;
}

// A duplicate needs the same title and the same target: the organizer number when itemNumber is
// not 0, else the URL. The same place under another title is therefore allowed.
bool AlreadyThere(FormObject* toolbar, const char* title, uint32_t itemNumber, const char* url) {
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o)) {
    if (!SameText(QelformGetAttrString(o, FORM_ATTR_BUBBLE_HELP), title)) continue;
    if (itemNumber != 0 && TbFlag(o, TB_FLAG_ORGANIZER_ITEM) &&
        QelformGetAttrLong(o, ATTR_ORGANIZER_ITEM, 0) == itemNumber)
      return true;
    if (itemNumber == 0 && SameText(QelformGetAttrString(o, FORM_ATTR_URL), url)) return true;
  }
  return false;
}

// Room on the main toolbar for one more button.
bool MainHasRoom(FormObject* toolbar) {
  const int32_t screen = GetSystemMetrics(SM_CXFULLSCREEN);
  const ToolbarSize size = MeasureToolbar(toolbar, GetToolbarPosition(toolbar), 2 * screen, false);
  FormObject* group = FlexibleGroupOf(toolbar);
  // With a screen 800 wide, a toolbar measuring 749 leaves 51 and passes, while one measuring 750
  // leaves 50 and the group's last child has to supply the room. Without a flexible group there is
  // no limit.
  if (screen - size.width > kRoomNeeded || group == nullptr) return true;
  FormObject* spacer = group->lastChild;
  if (spacer == nullptr) return false;
  // The last child of the group acts as the spacer: its width, less the group's margin, is what a
  // new button can use up. A negative margin counts as 0.
  if (spacer->width - std::max(0, group->marginX) > kRoomNeeded) return true;
  ToolbarBox(screen <= kSmallScreen ? STR_TB_TOO_LARGE_SMALL : STR_TB_TOO_LARGE, MB_OK | MB_ICONEXCLAMATION);
  return false;
}

// Removes an item: a favourite-place button goes; a host item is hidden,
// so that a reset brings it back.
void RemoveItem(FormObject* item) {
  FormObject* toolbar = FindToolbarOf(item);
  if (toolbar == nullptr) return;
  FormObject* previous = item->prevSibling;
  while (previous != nullptr && TbFlag(previous, FORM_FLAG_HIDDEN)) previous = previous->prevSibling;
  // The nearest visible item before the removed one takes over its margins. Hidden siblings are
  // skipped, as margins given to them would not show.
  if (previous != nullptr) {
    previous->marginX = item->marginX;
    previous->marginY = item->marginY;
  }
  // Worked out now because a place button is closed below and its parent cannot be read after
  // that.
  const bool inGroup = item->parent != toolbar;
  if (IsPlaceButton(item)) {
    // The handle is saved before QelformClose for the same reason. IsWindow then tells whether the
    // window still needs destroying.
    HWND window = item->hwnd;
    ReleaseButtonPicture(item);
    QelformClose(item);
    if (window != nullptr && IsWindow(window)) DestroyWindow(window);
  } else {
    HideObject(item);
  }
  if (inGroup) LayoutToolbarSubtree(toolbar);
  if (IsToolbarFloating(toolbar)) ResizeFloatingPopup(toolbar);
  // The flags are set before the save at the end, which goes by whether the toolbar has changed.
  QelformSetFlag(toolbar, FORM_FLAG_RELAYOUT);
  QelformSetFlag(toolbar, FORM_FLAG_CHANGED);
  MarkToolbarChanged(toolbar);
  BroadcastToolbarChanged(toolbar);
  UpdateObject(toolbar);
  SaveToolbarIfChanged(toolbar);
}

// Moves the focus to the MDI client only when the toolbar's window or a child of it holds the
// focus, and only for toolbars in the frame's form. Focus elsewhere is left alone.
void FocusToClient(FormObject* toolbar) {
  HWND client = D().mdiClient;
  if (client == nullptr || toolbar == nullptr || !InFrameToolbarForm(toolbar)) return;
  HWND focus = GetFocus();
  if (focus != nullptr && toolbar->hwnd != nullptr && (focus == toolbar->hwnd || IsChild(toolbar->hwnd, focus)))
    SetFocus(client);
}

// The frame toolbar form is made again from the host's form.
void ReloadFrameToolbarForm() {
  // A floating main toolbar is docked first, so that its form is back in the frame before its
  // children are destroyed.
  FormObject* main = GetMainToolbar();
  if (main != nullptr && IsToolbarFloating(main)) DockToolbar(main, TOOLBAR_POS_TOP);
  FormObject* form = FrameToolbarForm();
  if (form == nullptr) return;
  SetFrameToolbarHidden(false);
  // The children are collected first, because destroying one while walking the sibling links would
  // lose the way to the next.
  std::vector<FormObject*> children;
  for (FormObject* c = form->firstChild; c != nullptr; c = c->nextSibling) children.push_back(c);
  for (FormObject* c : children) {
    // Pictures are released for the objects inside the child, then for the child itself, while
    // those objects still exist.
    for (FormObject* o = QelformNextObject(c, nullptr); o != nullptr; o = QelformNextObject(c, o)) ReleaseButtonPicture(o);
    ReleaseButtonPicture(c);
    QelformDestroy(c);
  }
  UpdateObject(form);
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &result, 3, QelWord{GID_FORM_MAIN_TOOLBAR}, QelWord{0},
              QelWord{0});
  // The main toolbar is looked up again, since the pointer taken at the top may belong to a
  // destroyed child.
  if (FormObject* fresh = GetMainToolbar()) BroadcastToolbarChanged(fresh);
  TurnWaitOff();
}

}  // namespace

// May something be inserted before target (0: at the end) of the toolbar?
// Not between two fixed items.
bool MayInsertBefore(FormObject* toolbar, FormObject* target) {
  FormObject* previous = nullptr;
  FormObject* last = nullptr;
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o)) {
    // Objects that are not seen, groups and parts do not count as neighbours. The items inside a
    // group are still visited by the walk.
    if (TbFlag(o, FORM_FLAG_INVISIBLE) || TbFlag(o, FORM_FLAG_HIDDEN) || o->kind == FORM_KIND_GROUP || IsPartKind(o))
      continue;
    if (o == target) {
      // A target that is not fixed always accepts an insertion before it. A fixed one accepts it
      // only after an item that is not fixed, so nothing goes before a fixed first item.
      if ((ItemFlags(target) & TBI_FIXED) == 0) return true;
      return previous != nullptr && (ItemFlags(previous) & TBI_FIXED) == 0;
    }
    previous = o;
    last = o;
  }
  // The walk did not meet the target, for instance because it is a group or hidden, so its own
  // flag decides.
  if (target != nullptr) return (ItemFlags(target) & TBI_FIXED) == 0;
  // An empty toolbar accepts an insertion; otherwise the last counted item must not be fixed.
  return last == nullptr || (ItemFlags(last) & TBI_FIXED) == 0;
}

// Turns a stored number into the organizer's present handle by walking the items from the start.
// Each handle returned is passed back to get the next, and 0 ends the walk. The result is 0 for a
// number of 0 or one that is not found.
QelWord FindOrganizerItem(uint32_t value) {
  if (value == 0) return 0;
  // Bounded: a walk that does not end within this many items is given up.
  QelWord item = 0;
  for (uint32_t guard = 0; guard < 1000000; ++guard) {
    item = Org(MSG_ORG_WALK_NEXT, {0, item, 1});
    if (item == 0) return 0;
    if (static_cast<uint32_t>(Org(MSG_ORG_GET_DATA1, {item})) == value) return item;
  }
  return 0;
}

// Creates the button, gives it look, target and size, and marks the toolbar changed. Redrawing and
// saving are left to the caller, as DropPlace does. Null means that the toolbar, the organizer
// item or the creation failed.
FormObject* MakePlaceButton(FormObject* toolbar, FormObject* insertion, const PlaceButtonSpec& spec) {
  if (!IsToolbar(toolbar)) return nullptr;
  uint32_t itemNumber = 0;
  if (spec.organizerItem != 0) {
    if (Org(MSG_ORG_GET_KIND, {spec.organizerItem}) != kMailKind) return nullptr;
    itemNumber = static_cast<uint32_t>(Org(MSG_ORG_GET_DATA1, {spec.organizerItem}));
    if (itemNumber == 0) return nullptr;
  }
  FormObject* flexible = FlexibleGroupOf(toolbar);
  // On the main toolbar at the top or bottom the drop point is ignored and the button goes into
  // the flexible group. Without such a group it is added at the end of the toolbar.
  if (MainDockedTopOrBottom(toolbar)) insertion = flexible;
  FormObject* button = nullptr;
  FormObject* group = nullptr;
  bool hadChildren = false;
  if (insertion == nullptr || insertion == toolbar) {
    button = QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_LAST_CHILD, toolbar);
  } else if (insertion->kind == FORM_KIND_GROUP && TbFlag(insertion, TB_FLAG_FLEXIBLE) &&
             !TbFlag(insertion, FORM_FLAG_NOT_RENDERED)) {
    group = insertion;
    // Noted before the creation, which gives an empty group its first child and would make the
    // later test useless.
    hadChildren = insertion->firstChild != nullptr;
    // Inserting before the last child keeps the spacer last, where MainHasRoom and
    // SyncPlaceButtons look for it.
    button = insertion->lastChild != nullptr ? QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_BEFORE, insertion->lastChild)
                                             : QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_LAST_CHILD, insertion);
  } else {
    button = QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_BEFORE, insertion);
  }
  if (button == nullptr) return nullptr;
  QelformSetFlag(button, FORM_FLAG_ONLINE_ONLY);
  // The button is an item of the editable toolbar like the host's: it can
  // be dragged and removed.
  QelformSetFlag(button, FORM_FLAG_EDITABLE_TOOLBAR);
  if (!SignedOn()) QelformSetFlag(button, FORM_FLAG_DISABLED);
  const bool labelled = spec.label != nullptr && spec.label[0] != '\0';
  // When the insertion object is the flexible group it is not an item, so the widest host item
  // serves as the model.
  FormObject* model = TemplateItem(toolbar, insertion);
  if (labelled) {
    QelformNewStyleRecord(button);
    QelformSetTitle(button, spec.label);
  }
  CopyLook(button, model, labelled);
  QelformaidSetStyle(button, spec.icon);
  QelformaidGetColors(button);
  QelformSetAttrData(button, FORM_ATTR_BUBBLE_HELP, spec.title, static_cast<uint32_t>(std::strlen(spec.title)) + 1);
  QelformSetFlag(button, FORM_FLAG_BUBBLE_HELP);
  if (spec.organizerItem != 0) {
    // The item by its number: an address is never kept.
    QelformSetAttrLong(button, ATTR_ORGANIZER_ITEM, itemNumber);
    QelformSetFlag(button, TB_FLAG_ORGANIZER_ITEM);
  } else {
    QelformaidSetArt(button, spec.url != nullptr ? spec.url : "");
  }
  // The picture number is kept in the item's state so that SyncPlaceButtons can set the picture
  // again later.
  ToolbarItemState* state = ItemStateOf(button);
  if (state != nullptr) {
    state->flags |= TBI_PLACE;
    state->picture = spec.icon;
  }
  QelformmakeRealize(button);
  button->hostWord = static_cast<uint16_t>(labelled ? std::strlen(spec.label) : 0);
  // Size: the picture's, or 51 pixels wide on the main toolbar at the top
  // or bottom; margins and the other side from the template.
  int32_t width = 0, height = 0;
  if (QelArt* art = QelviewutilLoadArt(spec.icon)) {
    width = art->width;
    height = art->height;
    QelviewutilFreeArt(art);
  }
  // This replaces the picture's width, while its height stands until the template is applied.
  if (MainDockedTopOrBottom(toolbar)) width = kMainPlaceWidth;
  if (model != nullptr) {
    button->marginX = model->marginX;
    button->marginY = model->marginY;
    const bool vertical = IsVertical(GetToolbarPosition(toolbar));
    // The template sets only the side across the toolbar. On a top toolbar with a model 40 high
    // the button becomes 40 high and keeps its width; on a left one with a model 60 wide it
    // becomes 60 wide and keeps the picture's height.
    const int32_t side = vertical ? static_cast<int32_t>(model->hostValue3) : model->selectionHeight;
    if (side > 0) {
      (vertical ? width : height) = side;
      QelformSetFlag(button, FORM_FLAG_FIXED_SIZE);
    }
    if (TbFlag(model, TB_FLAG_BUTTON_TEXT69)) {
      QelformSetFlag(button, TB_FLAG_BUTTON_TEXT69);
    } else if (TbFlag(model, TB_FLAG_BUTTON_TEXT)) {
      QelformSetFlag(button, TB_FLAG_BUTTON_TEXT);
    }
  }
  button->hostValue3 = static_cast<uint32_t>(width);
  button->selectionHeight = height;
  button->requestWidth = width;
  button->requestHeight = height;
  if (group != nullptr) {
    // The group grows by the new button only if it already had children: a group of 200 with a
    // spacer becomes 251 for a button 51 wide.
    if (hadChildren) group->hostValue3 += static_cast<uint32_t>(width);
    button->marginX = 0;
    // True when the group was empty, so that no spacer follows the button.
    if (group->lastChild == button) {
      button->marginX = 1;
      if (button->prevSibling != nullptr) button->prevSibling->marginX = 0;
    }
  }
  MarkToolbarChanged(toolbar);
  return button;
}

// Serves both the question during a drag and the drop itself. With dropping false it only answers
// whether a drop would be taken, with no message and no change. With dropping true it may ask the
// user, and it returns 1 only when a button was made.
uint32_t DropPlace(FormObject* toolbar, FormObject* under, const WindowDropRecord* record, bool dropping) {
  if (!SignedOn() || toolbar == nullptr || record == nullptr) return 0;
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr || (state->flags & TB_LOCKED) != 0) return 0;
  // A button put into a hidden group would not be seen, so the drop is refused.
  if (FormObject* group = FlexibleGroupOf(toolbar); group != nullptr && TbFlag(group, FORM_FLAG_HIDDEN)) return 0;
  const bool main = MainDockedTopOrBottom(toolbar);
  if (!dropping) {
    if (record->value != 0 && FindOrganizerItem(record->value) == 0) return 0;
    // The main toolbar needs no check of the neighbours, because MakePlaceButton chooses the
    // position there itself.
    return main || MayInsertBefore(toolbar, under) ? 1 : 0;
  }
  if (record->value == 0 && record->title[0] == '\0') return 0;
  QelWord item = 0;
  if (record->value != 0 && (item = FindOrganizerItem(record->value)) == 0) return 0;
  char title[WINDOW_DROP_TITLE_SIZE];
  // The copy is ended by force, so a title that fills the whole record is cut by one character and
  // does not run on.
  std::memcpy(title, record->title, sizeof title);
  title[sizeof title - 1] = '\0';
  const char* url = record->url;
  // Duplicates and lack of room are settled before the user is asked for an icon.
  if (AlreadyThere(toolbar, title, record->value, url)) {
    ToolbarBox(STR_TB_DUPLICATE, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (main && !MainHasRoom(toolbar)) return 0;
  uint32_t icon = 0;
  char label[16] = "";
  if (AskPlaceIcon(&icon, label) == 0) return 0;
  // A place with an organizer item is stored by that item alone, so the URL is left out.
  PlaceButtonSpec spec{title, item != 0 ? nullptr : url, item, icon, label};
  if (MakePlaceButton(toolbar, under, spec) == nullptr) return 0;
  UpdateObject(toolbar);
  SaveToolbarIfChanged(toolbar);
  return 1;
}

// Returns 0 once the menu has been shown, even if nothing was chosen, and 1 when the item cannot
// be removed or the menu cannot be made.
uint32_t ShowRemoveFromToolbarMenu(FormObject* item) {
  FormObject* toolbar = FindToolbarOf(item);
  if (toolbar == nullptr || !TbFlag(item, FORM_FLAG_EDITABLE_TOOLBAR)) return 1;
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr || (state->flags & TB_ITEMS_STAY) != 0 || (ItemFlags(item) & TBI_STAYS) != 0) return 1;
  const std::string text = ToolString(STR_TB_REMOVE);
  if (text.empty() || toolbar->hwnd == nullptr) return 1;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return 1;
  AppendMenu(menu, MF_STRING, CMD_REMOVE_FROM_TOOLBAR, text.c_str());
  SetCapture(toolbar->hwnd);
  SetFocus(toolbar->hwnd);
  // Set before the menu is tracked, because the chosen command arrives at the toolbar's window and
  // reaches ConfirmRemoval through ToolbarItemCommand.
  g_removal = item;
  POINT at{};
  GetCursorPos(&at);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, toolbar->hwnd, nullptr);
  DestroyMenu(menu);
  ReleaseCapture();
  return 0;
}

void ConfirmRemoval() {
  FormObject* item = g_removal;
  // Cleared at once, so that one menu choice leads to one question at most.
  g_removal = nullptr;
  // The item may have been closed since the menu was opened, for example with its form.
  if (!QelformIsLive(QelWordOf(item))) return;
  if (ToolbarBox(STR_TB_CONFIRM_REMOVE, MB_YESNO | MB_ICONEXCLAMATION) == IDYES) RemoveItem(item);
}

// Handles the removal command first, then place buttons by URL, then organizer items, and leaves
// the rest to the general form handler. Afterwards the focus normally goes back to the MDI client.
void ToolbarItemCommand(HWND toolbarWindow, uint32_t id, HWND control, uint32_t notification) {
  if (D().waitOn && (notification == 0 || notification == 5)) return;
  // Tested before the control is looked up, since a menu command does not come from a control.
  if (id == CMD_REMOVE_FROM_TOOLBAR) {
    ConfirmRemoval();
    return;
  }
  FormObject* object = QelformFromWindow(control);
  FormObject* toolbar = FindToolbarOf(QelformFromWindow(toolbarWindow));
  if (object != nullptr && IsPlaceButton(object) && TbFlag(object, TB_FLAG_OPENS_URL) &&
      QelformGetAttrString(object, FORM_ATTR_URL) != nullptr) {
    Org(MSG_ORG_OPEN_URL, {QelWordOf(QelformGetAttrString(object, FORM_ATTR_URL)), 0});
  } else if (object != nullptr && TbFlag(object, TB_FLAG_ORGANIZER_ITEM)) {
    // The number is resolved again at each press, so an item deleted meanwhile leads to the
    // message below.
    const QelWord item = FindOrganizerItem(QelformGetAttrLong(object, ATTR_ORGANIZER_ITEM, 0));
    if (item != 0 && Org(MSG_ORG_GET_KIND, {item}) == kMailKind) {
      Org(MSG_ORG_FIRE_EVENT3, {item});
    } else {
      ToolbarBox(STR_TB_MAIL_GONE, MB_OK | MB_ICONEXCLAMATION);
    }
    FocusToClient(toolbar);
  } else {
    QelformHandleCommand(toolbarWindow, id, reinterpret_cast<LPARAM>(control), notification);
  }
  // Objects that take typing, and those that repeat while held, keep the focus.
  if (object == nullptr || (object->kind != FORM_KIND_TEXT_VIEW && object->kind != FORM_KIND_EDIT &&
                            !TbFlag(object, FORM_FLAG_EDITABLE_COMBO) && !TbFlag(object, FORM_FLAG_AUTO_REPEAT)))
    FocusToClient(toolbar);
}

// Brings the buttons of the flexible group into line with the host's items: one pass sets picture
// and height from the spacer, a second shows or hides the buttons with the item that stands before
// the group.
void SyncPlaceButtons(FormObject* toolbar) {
  FormObject* group = FlexibleGroupOf(toolbar);
  if (group == nullptr) return;
  FormObject* anchor = nullptr;
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr && anchor == nullptr;
       o = QelformNextObject(toolbar, o)) {
    ToolbarItemState* s = ItemStateIf(o);
    // The anchor is the first item whose recorded next id is the group's. An id of 0 is excluded,
    // as it identifies nothing.
    if (s != nullptr && group->rid != 0 && s->nextRid == group->rid && o != group) anchor = o;
  }
  // Without an anchor the buttons are shown. A hidden anchor still counts as shown when it carries
  // TBI_CAPTURED_HIDDEN.
  const bool shown = anchor == nullptr || !TbFlag(anchor, FORM_FLAG_HIDDEN) ||
                     (ItemFlags(anchor) & TBI_CAPTURED_HIDDEN) != 0;
  FormObject* spacer = group->lastChild;
  for (FormObject* b = group->firstChild; b != nullptr; b = b->nextSibling) {
    if (!IsPlaceButton(b)) continue;
    uint32_t size = 0;
    const void* spacerColors = spacer != nullptr ? QelformGetAttr(spacer, FORM_ATTR_COLORS, &size) : nullptr;
    // When the spacer has the borderless style the buttons lose their picture; in other cases the
    // picture remembered in the item's state is set again.
    if (spacerColors != nullptr && size == FORM_COLOR_SIZE && QelformGetAttr(b, FORM_ATTR_COLORS, nullptr) != nullptr &&
        FormBlockGet16(spacerColors, FORM_COLOR_STYLE) == kStyleBorderless) {
      QelformDeleteAttr(b, FORM_ATTR_PICTURE);
    } else if (ToolbarItemState* s = ItemStateIf(b)) {
      QelformaidSetStyle(b, s->picture);
    }
    // The larger of the two heights is used: a requested 24 and a current 30 give 30.
    if (spacer != nullptr) b->selectionHeight = std::max(spacer->requestHeight, spacer->selectionHeight);
  }
  for (FormObject* b = group->firstChild; b != nullptr; b = b->nextSibling) {
    if (!IsPlaceButton(b)) continue;
    if (!shown) {
      HideObject(b);
    } else if (TbFlag(b, FORM_FLAG_HIDDEN) && (ItemFlags(b) & TBI_NO_ROOM) == 0) {
      ShowObject(b);
    }
  }
}

// Sets the flag and makes the frame menu agree: the text offers the opposite action, and floating
// and moving are disabled while hidden. Layout and saving are the caller's task.
void SetFrameToolbarHidden(bool hide) {
  FormObject* form = FrameToolbarForm();
  if (form == nullptr) return;
  hide ? QelformSetFlag(form, FORM_FLAG_HIDDEN) : QelformClearFlag(form, FORM_FLAG_HIDDEN);
  SetFrameMenuText(CMD_TOOLBAR_HIDE, hide ? STR_TB_SHOW : STR_TB_HIDE);
  EnableFrameMenuItem(CMD_TOOLBAR_FLOAT, !hide);
  EnableFrameMenuItem(CMD_TOOLBAR_MOVE, !hide);
}

void ResetMainToolbar() {
  FormObject* main = GetMainToolbar();
  if (main == nullptr) return;
  char name[32] = {};
  GetLastname(name);
  // The stored entry must go as well, or the next sign-on would apply the old arrangement over the
  // restored defaults.
  DeleteToolbarEntry(main, name);
  RestoreToolbarDefaults(main);
  BroadcastToolbarChanged(main);
  UpdateObject(main);
}

// Does nothing unless both the main toolbar and the frame's form exist. Commands not listed are
// ignored.
void FrameToolbarCommand(uint32_t command) {
  FormObject* main = GetMainToolbar();
  FormObject* form = FrameToolbarForm();
  if (main == nullptr || form == nullptr) return;
  switch (command) {
    case CMD_TOOLBAR_HIDE:
      SetFrameToolbarHidden(!TbFlag(form, FORM_FLAG_HIDDEN));
      QelformSetFlag(main, FORM_FLAG_CHANGED);
      MarkToolbarChanged(main);
      SaveToolbarIfChanged(main);
      UpdateObject(main);
      break;
    case CMD_TOOLBAR_RESET:
      ResetMainToolbar();
      break;
    case CMD_TOOLBAR_FLOAT:
      if (main->hwnd != nullptr) ToggleToolbarFloating(main->hwnd);
      break;
    case CMD_TOOLBAR_MOVE: {
      const uint32_t position = GetToolbarPosition(main);
      // A floating toolbar is docked at the top. Otherwise top and host go to the bottom, and
      // bottom, left and right go to the top. The menu text then names the next move: from host
      // the toolbar goes to the bottom and the menu offers the top.
      if (position == TOOLBAR_POS_FLOATING) {
        DockToolbar(main, TOOLBAR_POS_TOP);
        SetFrameMenuText(CMD_TOOLBAR_MOVE, STR_TB_MOVE_BOTTOM);
      } else {
        const bool toBottom = position == TOOLBAR_POS_TOP || position == TOOLBAR_POS_HOST;
        SetToolbarPosition(main, toBottom ? TOOLBAR_POS_BOTTOM : TOOLBAR_POS_TOP);
        SetFrameMenuText(CMD_TOOLBAR_MOVE, toBottom ? STR_TB_MOVE_TOP : STR_TB_MOVE_BOTTOM);
      }
      QelformSetFlag(main, FORM_FLAG_RELAYOUT);
      QelformSetFlag(main, FORM_FLAG_CHANGED);
      MarkToolbarChanged(main);
      UpdateObject(main);
      SaveToolbarIfChanged(main);
      break;
    }
    default:
      break;
  }
}

void ToolbarCommand(uint32_t id) { FrameToolbarCommand(id); }

// Apart from the first call, rebuilds the main toolbar after a change of sign-on, either from the
// host's form or from the defaults with the stored layout on top.
void ToolbarSignOnChanged() {
  if (!g_signOnSeen) {
    g_signOnSeen = true;
    return;
  }
  FormObject* main = GetMainToolbar();
  if (main == nullptr) return;
  ToolbarState* state = ToolbarStateOf(main);
  // LayoutFrameToolbar sets this flag when the root object's reload variable is not 0.
  if (state != nullptr && (state->flags & TB_RELOAD) != 0) {
    ReloadFrameToolbarForm();
  } else {
    // The defaults come first, because the stored layout is applied on top of them and would be
    // wiped out in the opposite order.
    RestoreToolbarDefaults(main);
    ApplySavedToolbarLayout(main);
    BroadcastToolbarChanged(main);
    UpdateObject(main);
  }
  if (!SignedOn()) {
    // Looked up again, since a reload may have replaced the main toolbar.
    if (FormObject* fresh = GetMainToolbar()) {
      uint32_t result = TOOL_RC_PASS;
      ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, kEventStarted, &result, 4, QelWord{0}, QelWord{0},
                  QelWordOf(fresh), QelWord{EVENT_WINDOW_ARG});
    }
  }
}

void ToolbarOfflineReset() { ToolbarSignOnChanged(); }

// The main toolbar was first laid out at start-up, before any screen name
// was signed on, so no stored arrangement could be read then: at the
// sign-on the host's layout comes back and the arrangement stored for the
// screen name now signed on is applied.
void ToolbarSignedOn() {
  FormObject* main = GetMainToolbar();
  if (main == nullptr || !SignedOn()) return;
  RestoreToolbarDefaults(main);
  ApplySavedToolbarLayout(main);
  BroadcastToolbarChanged(main);
  UpdateObject(main);
}

// After this the next ToolbarSignOnChanged counts as the first again and only sets its flag.
void ForgetToolbarEditing() {
  g_signOnSeen = false;
  g_removal = nullptr;
}

}  // namespace display
