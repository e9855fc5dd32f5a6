// Laying a form out: measuring the object tree bottom-up, placing it
// top-down, and the Window menu commands of the frame that depend on the
// front form.
#include <algorithm>

#include "display_internal.h"
#include "layout_render.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/gid_names.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelform_render.h"
#include "toolbar_internal.h"
#include "qel/gid.h"

namespace display {

namespace {

// Computes sizes and positions for a form's object tree, and separately greys or enables frame
// menu commands. LayoutForm drives the layout: MeasureObject leaves allotted sizes and stretch
// flags in the objects, the form-level step may then spread the form's final size, and PlaceObject
// reads the allotted sizes to assign coordinates. Placing is therefore only meaningful after a
// measure of the same tree. Toolbars and tab controls are handed to their own code at both stages.
bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// Placing arguments are 16-bit quantities, as the system passes them.
int32_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Frame menu commands the front form enables.
enum : uint32_t {
  kCmdTile = 572,
  kCmdCascade = 573,
  kCmdArrange = 575,
  kCmdCloseAllButFront = 576,
  kCmdRemember = 1212,
  kCmdRememberSize = 1213,
  kCmdForget = 1214,
  kCmdToolbar1215 = 1215,
  kCmdAddFavorite = 1216,
  kCmdToolbar1218 = 1218,
};
constexpr uint32_t kRootVarNoFavorites = 16;
constexpr uint32_t kFlagRemembered = 32;

void Enable(HMENU menu, uint32_t id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); }

void PlaceControl(int32_t x, int32_t y, FormObject* o) {
  o->x = x;
  o->y = y;
  if (FormLabel* label = o->label) {
    // The name gives the axis of centring: labels at positions 0 and 2 share the control's row,
    // those at 1 and 3 its column. Only a label larger than the control moves it, so a label 20
    // high beside a control 12 high shifts it down by 4.
    const bool vertical = label->position == 0 || label->position == 2;
    const bool horizontal = label->position == 1 || label->position == 3;
    if (label->position == 0) o->x += label->width;
    if (label->position == 1) o->y += label->height;
    if (vertical && label->height > o->height) o->y += (label->height - o->height) / 2;
    if (horizontal && label->width > o->width) o->x += (label->width - o->width) / 2;
  }
  const FormExtent m = QelformGetMargins(o);
  // The margin extent covers both sides together, so half of it goes before the control.
  o->x += m.width / 2;
  o->y += m.height / 2;
  if (LiveFlag(o, FORM_FLAG_NUDGED)) {
    if (FormObject* extent = QelformGetExtent(o)) {
      if (extent->stacking == 1) {
        o->y += 3;
      } else {
        o->x += 2;
        o->y += 4;
      }
    }
  }
}

}  // namespace

// Sizes add up along the stacking direction, and the largest counts across it. Stretching and
// fixed children are kept in separate totals. A column holding a fixed child of 100 by 20 and a
// width-stretching one of 60 by 30 gets fixedWidth 100, stretchWidth 60 and fixedHeight 50, so it
// measures 100 by 50 and is itself marked as stretching in width.
FormExtent MeasureObject(FormObject* object) {
  if (QelformIsControl(object)) return QelformmakeMeasureControl(object, 0);
  if (LiveFlag(object, FORM_FLAG_FIXED_SIZE)) return QelformmakeMeasureFixed(object);
  FormObject* g = object;
  // The loops below only add to these totals and set these flags, so values left from an earlier
  // measure would inflate the result.
  g->stretchWidth = g->stretchHeight = g->fixedWidth = g->fixedHeight = 0;
  QelformClearFlag(g, FORM_FLAG_STRETCH_V);
  QelformClearFlag(g, FORM_FLAG_STRETCH_H);
  const bool column = g->stacking == 1;
  for (FormObject* c = g->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind == FORM_KIND_TOOLBAR) continue;
    const FormExtent size = c->type == FORM_TYPE_TAB_CONTROL ? MeasureTabControl(g, c, column) : MeasureObject(c);
    const bool sv = LiveFlag(c, FORM_FLAG_STRETCH_V), sh = LiveFlag(c, FORM_FLAG_STRETCH_H);
    if (column) {
      (sv ? g->stretchHeight : g->fixedHeight) += size.height;
      if (sh) {
        QelformSetFlag(g, FORM_FLAG_STRETCH_H);
        g->stretchWidth = std::max(g->stretchWidth, size.width);
      } else {
        g->fixedWidth = std::max(g->fixedWidth, size.width);
      }
    } else {
      (sh ? g->stretchWidth : g->fixedWidth) += size.width;
      if (sv) {
        QelformSetFlag(g, FORM_FLAG_STRETCH_V);
        g->stretchHeight = std::max(g->stretchHeight, size.height);
      } else {
        g->fixedHeight = std::max(g->fixedHeight, size.height);
      }
    }
  }
  // The toolbars among the children: each one's own tree is measured as a
  // group's is, then the toolbar code sizes it and adds it to the sums.
  bool toolbars = false;
  for (FormObject* c = g->firstChild; c != nullptr; c = c->nextSibling) {
    if (c->kind != FORM_KIND_TOOLBAR || LiveFlag(c, FORM_FLAG_HIDDEN) || LiveFlag(c, FORM_FLAG_NOT_RENDERED)) continue;
    MeasureObject(c);
    toolbars = true;
  }
  // One call covers all the toolbars of the group, and it must come before the result is read from
  // the totals.
  if (toolbars) MeasureToolbarInParent(g);
  FormExtent result{};
  if (column) {
    // The loop has already passed on stretching across the stacking direction; stretching along it
    // is marked here, from a total that is not zero.
    if (g->stretchHeight != 0) QelformSetFlag(g, FORM_FLAG_STRETCH_V);
    result = {std::max(g->fixedWidth, g->stretchWidth), g->stretchHeight + g->fixedHeight};
  } else {
    if (g->stretchWidth != 0) QelformSetFlag(g, FORM_FLAG_STRETCH_H);
    result = {g->stretchWidth + g->fixedWidth, std::max(g->fixedHeight, g->stretchHeight)};
  }
  // All three sizes start out equal. The allotted one is what PlaceObject later uses.
  g->width = g->naturalWidth = g->allotWidth = result.width;
  g->height = g->naturalHeight = g->allotHeight = result.height;
  return result;
}

// Coordinates and sizes wrap to signed 16 bits on entry, so 40000 becomes -25536. Fixed-size
// objects, toolbars and controls finish early; groups and tab controls go on to place their
// children.
void PlaceObject(int32_t x, int32_t y, int32_t w, int32_t h, FormObject* object) {
  x = Wrap16(x);
  y = Wrap16(y);
  w = Wrap16(w);
  h = Wrap16(h);
  if (LiveFlag(object, FORM_FLAG_FIXED_SIZE)) {
    QelformPlaceFixed(x, y, object);
    return;
  }
  if (object->kind == FORM_KIND_TOOLBAR) {
    object->x = x;
    object->y = y;
    PlaceToolbarItems(object);
    return;
  }
  if (QelformIsControl(object)) {
    PlaceControl(x, y, object);
    return;
  }
  if (object->type == FORM_TYPE_TAB_CONTROL) {
    object->x = x;
    object->y = y;
  }
  const bool column = object->stacking == 1;
  // The row helper fills in the first child's position and the gap between children, from the room
  // given, the room allotted and the spacing for the alignment.
  int32_t pos = 0, gap = 0;
  if (column) {
    QelformLayoutRow(&pos, &gap, y, h, object->allotHeight, QelformGetSpacing(object, object->alignV));
  } else {
    QelformLayoutRow(&pos, &gap, x, w, object->allotWidth, QelformGetSpacing(object, object->alignH));
  }
  for (FormObject* c = object->firstChild; c != nullptr; c = c->nextSibling) {
    // Skipped before the position advances, so such a child leaves neither a hole nor a gap.
    if (LiveFlag(c, FORM_FLAG_HIDDEN) || LiveFlag(c, FORM_FLAG_NOT_RENDERED)) continue;
    if (c->kind == FORM_KIND_TOOLBAR && IsToolbarFloating(c)) {
      PlaceToolbarItems(c);  // in its popup, taking no room here
      continue;
    }
    if (c->type == FORM_TYPE_TAB_PAGE) {
      PlaceTabPage(c, column);
    } else if (column) {
      // A control gets its own aligned position across the column. A group starts at the column's
      // edge instead, since it receives the full width and aligns its own children.
      const int32_t cx = QelformIsControl(c) ? QelformmakeMeasureText(c, w, c->allotWidth, x, object->alignH) : x;
      PlaceObject(cx, pos, w, c->allotHeight, c);
    } else {
      const int32_t cy = QelformIsControl(c) ? QelformmakeMeasureText(c, h, c->allotHeight, y, object->alignV) : y;
      PlaceObject(pos, cy, c->allotWidth, h, c);
    }
    // In a column, position 10 with gap 5 and a child 20 high puts the next child at 35. A tab
    // control adds 4 more in a column or 6 in a row.
    pos = Wrap16(pos + gap + (column ? c->allotHeight : c->allotWidth));
    if (c->type == FORM_TYPE_TAB_CONTROL) pos += column ? 4 : 6;
  }
}

void LayoutForm(FormObject* form) {
  PrepareToolbarOnce(form);  // the stored arrangement, before the first measure
  MeasureObject(form);
  const FormExtent size = QelformmakeMeasure(form);
  // A height of 0 leaves the sizes from MeasureObject in force, and nothing is spread over the
  // children.
  if (size.height != 0) {
    if (LiveFlag(form, FORM_FLAG_STRETCH_H)) {
      QelformmakePlaceChildren(form, size.width, size.height);
    } else {
      QelformPlaceChildren(form, size.width, size.height);
    }
    form->width = size.width;
    form->height = size.height;
  }
  // Runs last because it reads the allotted sizes, which the steps above may have changed.
  PlaceObject(form->marginX, form->marginY, form->allotWidth, form->allotHeight, form);
  QelformPlaceDone(form, 0);
}

void EnableFrameMenu(HMENU menu) {
  FormObject* front = QelformGetActive();
  const uint32_t formId = QelformGetFormId(front);
  GlobalEnv* env = D().env;
  // These commands are set only when the menu passed in is the frame's own; the three after this
  // block are set for whichever menu is given.
  if (env != nullptr && menu == env->hMenu) {
    for (uint32_t id : {kCmdTile, kCmdCascade, kCmdArrange, kCmdCloseAllButFront}) Enable(menu, id, front != nullptr);
    // Flag 55 is enough by itself, while flag 54 counts only when flag 94 is clear.
    const bool draggable = front != nullptr && ((Flag(front, FORM_FLAG_ICON_DRAG54) && !Flag(front, FORM_FLAG_ICON_DRAG94)) ||
                                                Flag(front, FORM_FLAG_ICON_DRAG55));
    uint32_t result = TOOL_RC_PASS;
    const bool online = ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_IS_ONLINE, &result, 0) != 0;
    const bool barred = GetVariableLong(QelWordOf(RootObject()), kRootVarNoFavorites) != 0;
    Enable(menu, kCmdAddFavorite, draggable && online && !barred);
    const bool moveLocked = DB_GetValue(GID_TOOLBAR_MOVE_ENABLE) != 0;
    Enable(menu, kCmdToolbar1215, !moveLocked);
    Enable(menu, kCmdToolbar1218, !moveLocked);
  }
  Enable(menu, kCmdRemember, formId != 0);
  Enable(menu, kCmdRememberSize, formId != 0);
  // The id is tested first, so the flag is not looked up when there is no form id.
  Enable(menu, kCmdForget, formId != 0 && Flag(front, kFlagRemembered));
}

}  // namespace display
