// Window classes of the store's slots, the window words that bind objects
// to windows, and the active form.
#include <cstdio>
#include <cstring>
#include <string>

#include "qel/bus.h"
#include "qel/global_env.h"
#include "store_internal.h"
#include "win/controls.h"

namespace qelform {

namespace {

// Slot by slot: the class name, and the system class it subclasses (0 for
// a slot made from the caller's template).
struct SlotClass {
  const char* name;
  const char* systemClass;
};
constexpr SlotClass kSlots[FORM_SLOT_COUNT] = {
    {"_QEL_BUTTON", "BUTTON"},     {"_QEL_STATIC", "STATIC"},     {"_QEL_EDIT", "EDIT"},
    {"_QEL_COMBOBOX", "COMBOBOX"}, {"_QEL_LISTBOX", "LISTBOX"},   {nullptr, nullptr},
    {"_QEL_CLASS6", nullptr},      {"_QEL_CLASS7", nullptr},      {"_QEL_GAUGE", nullptr},
    {"_QEL_ICON", nullptr},        {"_QEL_GLYPH", nullptr},       {"_QEL_SPIN", "EDIT"},
    {"_QEL_VIEW", nullptr},        {"_QEL_CLASS13", nullptr},     {"_QEL_CLASS14", nullptr},
    {"_QEL_MODAL", nullptr},       {"_QEL_IMAGE", nullptr},       {"_QEL_IMAGE2", nullptr},
    {"_QEL_PALETTE", nullptr},     {"_QEL_AID", nullptr},         {"_QEL_CHECKBOX", nullptr},
    {"_QEL_TOOLBAR", nullptr},     {"_QEL_FLOATBAR", nullptr},    {"_QEL_TABCONTROL", nullptr},
    {"_QEL_TABPAGE", nullptr},     {"_QEL_FONTCOMBO", "COMBOBOX"},
};

struct Classes {
  bool registered[FORM_SLOT_COUNT] = {};
  WNDPROC systemProcs[FORM_SLOT_COUNT] = {};
  HINSTANCE instance = nullptr;
  char templateName[64] = "";
};
Classes g_classes;

// Object kinds mapped to control types, and control types to the class
// slot of their window (-1: no window of the store's classes).
struct KindType {
  uint8_t kind;
  uint8_t type;
};
constexpr KindType kKindTypes[] = {
    {FORM_KIND_FORM, FORM_TYPE_FORM},         {FORM_KIND_TYPE_AHEAD_LIST, FORM_TYPE_LISTBOX},
    {FORM_KIND_ITEM, FORM_TYPE_RENDER2},      {FORM_KIND_PLAIN_BUTTON, FORM_TYPE_RENDER2},
    {FORM_KIND_TEXT_VIEW, FORM_TYPE_TEXT_VIEW}, {FORM_KIND_EDIT, FORM_TYPE_EDIT},
    {16, FORM_TYPE_ROOT},                     {FORM_KIND_TOOLBAR, FORM_TYPE_TOOLBAR},
    {FORM_KIND_TAB_CONTROL, FORM_TYPE_TAB_CONTROL}, {FORM_KIND_FONT_COMBO, FORM_TYPE_FONT_COMBO},
    {FORM_KIND_STATIC_TEXT, FORM_TYPE_RENDER6},  {FORM_KIND_COMBO, FORM_TYPE_COMBO},
};
struct TypeSlot {
  uint8_t type;
  int32_t slot;
};
constexpr TypeSlot kTypeSlots[] = {
    {FORM_TYPE_RENDER2, FORM_SLOT_BUTTON},       {FORM_TYPE_RADIO, FORM_SLOT_CHECKBOX},
    {FORM_TYPE_CHECKBOX, FORM_SLOT_CHECKBOX},    {FORM_TYPE_LISTBOX, FORM_SLOT_LIST},
    {FORM_TYPE_RENDER6, FORM_SLOT_STATIC},       {FORM_TYPE_EDIT, FORM_SLOT_EDIT},
    {FORM_TYPE_VALUE_BUTTON8, FORM_SLOT_BUTTON}, {FORM_TYPE_VALUE_BUTTON9, FORM_SLOT_BUTTON},
    {FORM_TYPE_TEXT_VIEW, FORM_SLOT_VIEW},       {FORM_TYPE_COMBO, FORM_SLOT_COMBO},
    {FORM_TYPE_GAUGE, FORM_SLOT_GAUGE},          {FORM_TYPE_TOOLBAR, FORM_SLOT_TOOLBAR},
    {FORM_TYPE_SPIN, FORM_SLOT_SPIN},            {FORM_TYPE_IMAGE19, FORM_SLOT_IMAGE16},
    {FORM_TYPE_IMAGE20, FORM_SLOT_IMAGE17},      {FORM_TYPE_TOOLBAR_PART, FORM_SLOT_TOOLBAR},
    {FORM_TYPE_TAB_CONTROL, FORM_SLOT_TAB_CONTROL}, {FORM_TYPE_TAB_PAGE, FORM_SLOT_TAB_PAGE},
    {FORM_TYPE_FONT_COMBO, FORM_SLOT_FONT_COMBO},
};

constexpr int32_t kMaxWordIndex = 64;

// The organizer's service: the folder at a path, a new favourite place.
constexpr uint16_t kOrgFindPath = 7, kOrgNewNamed = 35;
constexpr char kFavoritePlaces[] = "Favorite Places";
constexpr size_t kPlaceNameMax = 79;

// The window word of index as a window property name; false for an index
// that is not a word's.
bool WordName(int32_t index, char (&name)[32]) {
  if (index < 0 || index >= kMaxWordIndex || index % 4 != 0) return false;
  std::snprintf(name, sizeof name, "_QEL_FormWord%d", static_cast<int>(index / 4));
  return true;
}

void Unregister(int32_t upTo) {
  for (int32_t i = 0; i < upTo; ++i) {
    if (!g_classes.registered[i]) continue;
    UnregisterClass(kSlots[i].name, g_classes.instance);
    g_classes.registered[i] = false;
    g_classes.systemProcs[i] = nullptr;
  }
}

}  // namespace

const char* SlotClassName(int32_t slot) {
  return slot >= 0 && slot < FORM_SLOT_COUNT ? kSlots[slot].name : nullptr;
}

const char* TemplateClassName() { return g_classes.templateName[0] ? g_classes.templateName : nullptr; }

void UnbindWindow(HWND hwnd) {
  Store& s = S();
  auto it = s.byWindow.find(hwnd);
  if (it != s.byWindow.end()) {
    if (it->second->hwnd == hwnd) it->second->hwnd = nullptr;
    s.byWindow.erase(it);
  }
  char name[32];
  for (int32_t i = 0; i < kMaxWordIndex; i += 4)
    if (WordName(i, name)) RemoveProp(hwnd, name);
}

}  // namespace qelform

using namespace qelform;

void QelformApplyKind(FormObject* object) {
  if (!IsLive(object)) return;
  Rescope(object);  // a form window holds its own objects
  object->type = FORM_TYPE_GROUP;
  for (const KindType& kt : kKindTypes)
    if (kt.kind == object->kind) object->type = kt.type;
  object->className = nullptr;
  // Edit fields and lists are tab stops, so the keys that move the focus
  // between controls find them.
  if (object->kind == FORM_KIND_EDIT || object->kind == FORM_KIND_TYPE_AHEAD_LIST ||
      object->kind == FORM_KIND_FONT_COMBO || object->kind == FORM_KIND_COMBO)
    object->style |= WS_TABSTOP;
  // A combo box of the store's own kind: a drop-down list to choose from
  // (an editable one, flag 53, is made so by its attribute atom).
  if (object->kind == FORM_KIND_COMBO) object->style |= CBS_DROPDOWNLIST | WS_VSCROLL;
  if (object->type == FORM_TYPE_FORM || object->type == FORM_TYPE_FORM_KEPT) {
    object->className = TemplateClassName();
    // A form window is a window a person can work: a caption with the
    // system menu and the minimise and maximise boxes, and a sizing frame.
    // Without them an MDI child of a client that allows every child style
    // would be a bare rectangle that cannot be moved, sized or closed. A
    // palette or modal form is given its pop-up frame when its window is
    // made (QelformmakeGetWindowSize), once its flags are known.
    object->style |= kFormWindowStyle;
    return;
  }
  for (const TypeSlot& ts : kTypeSlots)
    if (ts.type == object->type) object->className = SlotClassName(ts.slot);
}

int32_t QelformRegisterClasses(const WNDCLASS* classTemplate, const WNDPROC* table, HINSTANCE instance, HMODULE,
                               int32_t* windowWordIndex, WNDPROC* systemProcs) {
  if (classTemplate == nullptr || table == nullptr) return -1;
  Unregister(FORM_SLOT_COUNT);  // a second registration replaces the first
  g_classes.instance = instance;
  g_classes.templateName[0] = 0;
  if (classTemplate->lpszClassName != nullptr)
    std::snprintf(g_classes.templateName, sizeof g_classes.templateName, "%s", classTemplate->lpszClassName);
  for (int32_t slot = 0; slot < FORM_SLOT_COUNT; ++slot) {
    if (table[slot] == nullptr || kSlots[slot].name == nullptr) continue;
    WNDCLASS wc = *classTemplate;
    WNDPROC system = nullptr;
    if (kSlots[slot].systemClass != nullptr) {
      WNDCLASS sys{};
      if (!GetClassInfo(nullptr, kSlots[slot].systemClass, &sys)) {
        Unregister(slot);
        return -1;
      }
      wc = sys;
      system = sys.lpfnWndProc;
    }
    wc.lpfnWndProc = table[slot];
    wc.hInstance = instance;
    wc.lpszClassName = kSlots[slot].name;
    wc.lpszMenuName = nullptr;
    if (RegisterClass(&wc) == 0) {
      Unregister(slot);
      return -1;
    }
    g_classes.registered[slot] = true;
    g_classes.systemProcs[slot] = system;
  }
  if (systemProcs != nullptr)
    for (int32_t slot = 0; slot < FORM_SLOT_COUNT; ++slot) systemProcs[slot] = g_classes.systemProcs[slot];
  if (windowWordIndex != nullptr) *windowWordIndex = 0;
  // Objects made before the classes existed take their class names now.
  for (FormObject* o : S().records.Live()) QelformApplyKind(o);
  return 0;
}

void QelformUnregisterClasses(void) { Unregister(FORM_SLOT_COUNT); }

int32_t QelformGetClassSlot(HWND hwnd) {
  char name[64];
  if (hwnd == nullptr || GetClassName(hwnd, name, sizeof name) <= 0) return FORM_SLOT_NONE;
  for (int32_t slot = 0; slot < FORM_SLOT_COUNT; ++slot)
    if (g_classes.registered[slot] && lstrcmpi(name, kSlots[slot].name) == 0) return slot;
  return FORM_SLOT_NONE;
}

const char* QelformGetClassName(int32_t slot) {
  return slot >= 0 && slot < FORM_SLOT_COUNT && g_classes.registered[slot] ? kSlots[slot].name : nullptr;
}

WNDPROC QelformGetSystemProc(int32_t slot) {
  return slot >= 0 && slot < FORM_SLOT_COUNT ? g_classes.systemProcs[slot] : nullptr;
}

uint32_t QelformSetWindowLong(HWND hwnd, int32_t index, QelWord value) {
  char name[32];
  if (!WordName(index, name) || !IsWindow(hwnd)) return 0;
  if (index == 0) {
    FormObject* object = reinterpret_cast<FormObject*>(value);
    if (value != 0 && !IsLive(object)) return 0;
    Store& s = S();
    auto it = s.byWindow.find(hwnd);
    if (it != s.byWindow.end() && it->second != object) {
      if (it->second->hwnd == hwnd) it->second->hwnd = nullptr;
      s.byWindow.erase(it);
    }
    if (object != nullptr) {
      // An object has one window: a new binding replaces its old one.
      if (object->hwnd != nullptr && object->hwnd != hwnd) UnbindWindow(object->hwnd);
      object->hwnd = hwnd;
      s.byWindow[hwnd] = object;
    }
  }
  if (value == 0) {
    RemoveProp(hwnd, name);
    return 1;
  }
  return SetProp(hwnd, name, reinterpret_cast<HANDLE>(value)) ? 1 : 0;
}

QelWord QelformGetWindowLong(HWND hwnd, int32_t index) {
  char name[32];
  if (!WordName(index, name) || !IsWindow(hwnd)) return 0;
  return reinterpret_cast<QelWord>(GetProp(hwnd, name));
}

FormObject* QelformFromWindow(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  // Bound objects are live and bound to that window: an object leaving the
  // store, or bound to another window, is unbound first.
  auto it = S().byWindow.find(hwnd);
  return it == S().byWindow.end() ? nullptr : it->second;
}

FormObject* QelformGetActive(void) {
  GlobalEnv* env = S().env;
  HWND candidates[2] = {nullptr, GetActiveWindow()};
  if (env != nullptr && env->hwndMDIClient != nullptr && IsWindow(env->hwndMDIClient))
    candidates[0] = reinterpret_cast<HWND>(SendMessage(env->hwndMDIClient, WM_MDIGETACTIVE, 0, 0));
  for (HWND h : candidates) {
    FormObject* top = QelformGetTopLevel(QelformFromWindow(h));
    if (top != nullptr) return top;
  }
  return nullptr;
}

HWND QelformGetOwnerWindow(FormObject*) { return nullptr; }

QelWord QelformHandleCommand(HWND hwnd, uint32_t, LPARAM lParam, uint32_t code) {
  // A button of the window pressed: its action, when its form has one.
  HWND control = reinterpret_cast<HWND>(lParam);
  if (code != BN_CLICKED || control == nullptr || GetParent(control) != hwnd) return 0;
  return RunAction(QelformFromWindow(control));
}

uint32_t QelformAddToFavorites(HWND hwnd) {
  FormObject* form = hwnd != nullptr ? QelformGetTopLevel(QelformFromWindow(hwnd)) : QelformGetActive();
  if (form == nullptr) return 0;
  // The place text is the form's own address (attribute 153): launching it
  // asks for that form again. A form without one cannot be found again.
  const char* place = QelformGetAttrString(form, FORM_ATTR_URL);
  if (place == nullptr || place[0] == 0) return 0;
  // The description is the caption, cut to what a place's name holds.
  const char* title = QelformGetAttrString(form, FORM_ATTR_TITLE);
  std::string name = title != nullptr && title[0] != 0 ? title : place;
  if (name.size() > kPlaceNameMax) name.resize(kPlaceNameMax);
  uint32_t rc = 0;
  const QelWord folder =
      ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, kOrgFindPath, &rc, 2, QelWord{0}, QelWordOf(kFavoritePlaces));
  if (folder == 0) return 0;
  rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, kOrgNewNamed, &rc, 5, folder, QelWordOf(name.c_str()),
                     QelWordOf(place), QelWord{0}, QelWord{0}) != 0
             ? 1u
             : 0u;
}
