// ToolObjNotifyHandler: the events of form objects the organizer owns
// (owner tool 70), its organizer views.
#include <cstring>

#include "display_calls.h"
#include "org_strings.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/trace.h"
#include "search.h"
#include "service.h"
#include "tree_control.h"
#include "views.h"
#include "dialogs.h"

namespace {

using org::View;

// The record of event 25: what the display's Find command looks for.
struct FindRecord {
  const char* text;
  uint32_t matchCase;
  uint32_t openFoldersOnly;
};

struct Named {
  uint32_t event;
  const char* name;
};
// Events the organizer only traces, by name.
constexpr Named kTraced[] = {
    {OBJ_MSG_DESTROY, "OBJ_MSG_DESTROY"},
    {OBJ_MSG_APPEND_DATA, "OBJ_MSG_APPEND_DATA"},
    {OBJ_MSG_REPLACE_DATA, "OBJ_MSG_REPLACE_DATA"},
    {OBJ_MSG_CLEAR_DATA, "OBJ_MSG_CLEAR_DATA"},
    {OBJ_MSG_EDIT_COPY, "OBJ_MSG_EDIT_COPY"},
    {OBJ_MSG_EDIT_CUT, "OBJ_MSG_EDIT_CUT"},
    {OBJ_MSG_EDIT_UNDO, "OBJ_MSG_EDIT_UNDO"},
    {10, "OBJ_MSG_EDIT_DELETE"},
    {OBJ_MSG_EXTRACT_DATA, "OBJ_MSG_EXTRACT_DATA"},
    {14, "OBJ_MSG_PALETTE_CHANGE"},
    {15, "OBJ_MSG_OBJ_UPDATE"},
};

// Event 7: the selected item, or else its parent, that answers it.
void FormNotify(View* v) {
  org::Item* item = v->selected;
  if (item == nullptr) return;
  // Only one step up is tried: a selected item without the flag hands the event to its parent, and
  // if the parent lacks the flag too, or there is no parent, nothing is fired.
  if (!(item->flags & ORG_FLAG_EVENT23)) item = item->parent;
  if (item != nullptr && (item->flags & ORG_FLAG_EVENT23)) org::FireEvent(item, ORG_EVENT_FORM_NOTIFY, 7, v->object);
}

// Event 12: the size of columns by rows characters in the view's font.
void Measure(DisplayObjectEvent* r, QelWord object) {
  // An information context is enough here, since text is only measured and nothing is drawn.
  HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  if (ic == nullptr) return;
  // This has to come before the two measurements, which use whatever font the context holds at
  // that moment.
  org::DisplayAtObject(MSG_DISPLAY_SELECT_FONT, object, {reinterpret_cast<QelWord>(ic)});
  SIZE b = {};
  GetTextExtentPoint32(ic, "B", 1, &b);
  TEXTMETRIC tm = {};
  GetTextMetrics(ic, &tm);
  DeleteDC(ic);
  // The width leaves room for a vertical scroll bar. With a 17-pixel bar, an 8-pixel "B" and 40
  // columns it is 17 + 8 * 40 = 337; 10 rows of height 16 with no external leading give 160.
  r->width = GetSystemMetrics(SM_CXVSCROLL) + b.cx * r->columns;
  r->height = r->rows * (tm.tmHeight + tm.tmExternalLeading);
}

void FindText(DisplayObjectEvent* r, View* v) {
  const auto* f = static_cast<const FindRecord*>(r->data);
  if (f == nullptr || f->text == nullptr || v == nullptr) {
    r->answer = 0;
    return;
  }
  r->answer = org::Find(v, f->text, f->matchCase != 0, f->openFoldersOnly != 0, false, false);
}

void SetFont(DisplayObjectEvent* r, View* v) {
  if (v == nullptr || v->tree == nullptr) return;
  // The record's data points at a font handle and is not the handle itself, hence the dereference.
  // Without data the object's own font is taken, and without an object the null handle makes
  // WM_SETFONT choose the system font.
  HFONT font = r->data != nullptr ? *static_cast<const HFONT*>(r->data)
                                  : (r->object != nullptr ? r->object->hFont : nullptr);
  SendMessage(v->tree, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

}  // namespace

// Every path returns 0; results go back in the record, as window, width and height, columns and
// rows, or answer.
QelWord ToolObjNotifyHandler(uint32_t event, uint32_t*, uint32_t nargs, const QelWord* args) {
  auto* r = args != nullptr && nargs >= 1 ? reinterpret_cast<DisplayObjectEvent*>(args[0]) : nullptr;
  if (r == nullptr || r->ownerTool != ORG_TOOL_ID) return 0;
  const QelWord object = reinterpret_cast<QelWord>(r->object);
  // This may be null, so the cases that need a view test for it. Creating and measuring work from
  // the object alone.
  View* v = org::FindView(object);
  // A match returns before the switch, so a case added below for an event in kTraced would not run
  // until its row is removed.
  for (const Named& n : kTraced) {
    if (n.event == event) {
      DebugMsg("%s", n.name);
      return 0;
    }
  }
  switch (event) {
    case OBJ_MSG_CREATE:
      r->window = org::CreateViewWindow(object, r->parentWindow, org::ToolInstance(), r->x, r->y, r->width, r->height);
      break;
    case OBJ_MSG_EDIT_PASTE:
      if (v != nullptr) FormNotify(v);
      break;
    case OBJ_MSG_EDIT_SELECT_ALL:
      if (v != nullptr && v->tree != nullptr) SendMessage(v->tree, org::TREE_SELECT_ALL, 0, 0);
      break;
    case OBJ_MSG_SIZE_FROM_CHARS:
      Measure(r, object);
      break;
    case OBJ_MSG_UPDATE_MENU:
      if (v != nullptr) org::UpdateViewMenus(v);
      break;
    case OBJ_MSG_SIZE:
      r->columns = r->width;
      r->rows = r->height;
      break;
    case OBJ_MSG_GET_DOC_NAME:  // the object has a font of its own
    case OBJ_MSG_CAN_EDIT:
      r->answer = 1;
      break;
    case OBJ_MSG_FIND_TEXT:
      FindText(r, v);
      break;
    case OBJ_MSG_SET_FONT:
      SetFont(r, v);
      break;
    default:
      break;
  }
  return 0;
}
