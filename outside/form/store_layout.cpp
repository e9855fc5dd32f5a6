// The store's part of laying a form out: the sizes of controls, the spacing
// rules and the sharing of room among stretching children
// (qelform_render.h gives the fixed rules).
#include <algorithm>
#include <cstring>

#include "qel/mem.h"
#include "qelform_render.h"
#include "store_internal.h"

using namespace qelform;

namespace {

constexpr uint32_t kLocalGidLow = 0xFF00F000u;

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }
// A flag of an object known to be live: one reached through the links of a
// live object (the store unlinks an object before it ends).
bool LiveFlag(const FormObject* o, uint32_t flag) { return ((o->flags[flag / 32] >> (flag % 32)) & 1u) != 0; }
bool Skipped(FormObject* o) {
  return LiveFlag(o, FORM_FLAG_HIDDEN) || LiveFlag(o, FORM_FLAG_NOT_RENDERED) || LiveFlag(o, FORM_FLAG_SKIP_RENDER);
}

// The width of the title and the line height and average character width
// of the object's font.
struct TextMeasure {
  int32_t title = 0;
  int32_t line = 0;
  int32_t average = 0;
};
// One memory DC for measuring, made on first use and kept: laying out a
// form measures each control several times, and a screen DC each time made
// that a large part of laying out a form of thousands of controls. Font
// metrics do not depend on the DC's surface.
HDC MeasuringDc() {
  static HDC dc = CreateCompatibleDC(nullptr);
  return dc;
}

// The font QelformSelectFont selects for the object.
HGDIOBJ FontOf(FormObject* o) {
  return IsLive(o) && o->hFont != nullptr ? static_cast<HGDIOBJ>(o->hFont) : GetStockObject(SYSTEM_FONT);
}

// The line height and average character width of the last few fonts
// measured. A form's controls share one font or a few, and selecting the
// font into the measuring DC and asking for its metrics was most of what
// measuring a control cost. A font is known by its whole description, not
// its handle, so a font deleted and another made under the same handle is
// never taken for it; and a font's metrics depend on nothing else.
struct FontLines {
  LOGFONT font{};
  int32_t line = 0;
  int32_t average = 0;
};
constexpr size_t kFontsKept = 4;
FontLines g_fontLines[kFontsKept];
size_t g_fontLinesKept = 0;  // entries filled, up to kFontsKept
size_t g_fontLinesNext = 0;  // the entry the next new font takes

const FontLines* KnownLines(const LOGFONT& font) {
  for (size_t i = 0; i < g_fontLinesKept; ++i)
    if (std::memcmp(&g_fontLines[i].font, &font, sizeof font) == 0) return &g_fontLines[i];
  return nullptr;
}

void KeepLines(const LOGFONT& font, const TextMeasure& m) {
  FontLines& kept = g_fontLines[g_fontLinesNext];
  g_fontLinesNext = (g_fontLinesNext + 1) % kFontsKept;
  g_fontLinesKept = std::max(g_fontLinesKept, g_fontLinesNext == 0 ? kFontsKept : g_fontLinesNext);
  kept.font = font;
  kept.line = m.line;
  kept.average = m.average;
}

// The title is measured only when asked for: most controls' sizes do not
// depend on it.
TextMeasure Measure(FormObject* o, bool withTitle) {
  TextMeasure m;
  LOGFONT font{};
  const bool described = GetObject(FontOf(o), sizeof font, &font) == sizeof font;
  const FontLines* known = described ? KnownLines(font) : nullptr;
  if (known != nullptr) {
    m.line = known->line;
    m.average = known->average;
    if (!withTitle) return m;
  }
  HDC dc = MeasuringDc();
  if (dc == nullptr) return m;
  HGDIOBJ old = QelformSelectFont(dc, o, 0);
  if (known == nullptr) {
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    m.line = tm.tmHeight + tm.tmExternalLeading;
    m.average = tm.tmAveCharWidth;
    if (described) KeepLines(font, m);
  }
  const char* title = withTitle ? QelformGetAttrString(o, FORM_ATTR_TITLE) : nullptr;
  if (withTitle && title == nullptr) title = QelformGetAttrString(o, FORM_ATTR_STATIC_TEXT);
  if (title != nullptr && *title != 0) {
    SIZE size{};
    GetTextExtentPoint32(dc, title, static_cast<int>(std::strlen(title)), &size);
    m.title = size.cx;
  }
  SelectObject(dc, old);
  return m;
}

// Whether a control's natural width follows its title.
bool SizedByTitle(const FormObject* o) {
  switch (o->type) {
    case FORM_TYPE_RENDER2:
    case FORM_TYPE_VALUE_BUTTON8:
    case FORM_TYPE_VALUE_BUTTON9:
    case FORM_TYPE_RADIO:
    case FORM_TYPE_CHECKBOX:
    case FORM_TYPE_RENDER6:
      return true;
    default:
      return false;
  }
}

// The natural window size of a control of that type.
FormExtent NaturalSize(FormObject* o) {
  const TextMeasure m = Measure(o, SizedByTitle(o));
  const int32_t l = m.line;
  switch (o->type) {
    case FORM_TYPE_RENDER2:
    case FORM_TYPE_VALUE_BUTTON8:
    case FORM_TYPE_VALUE_BUTTON9:
      return {std::max(m.title + 16, 60), l + 8};
    case FORM_TYPE_RADIO:
    case FORM_TYPE_CHECKBOX:
      return {m.title + 20, l + 4};
    case FORM_TYPE_LISTBOX:
      return {120, 5 * l + 4};
    case FORM_TYPE_RENDER6:
      return {std::max(m.title, 1), l};
    case FORM_TYPE_EDIT:
      return {20 * m.average + 8, l + 6};
    case FORM_TYPE_TEXT_VIEW:
      return {40 * m.average, 6 * l};
    case FORM_TYPE_COMBO:
    case FORM_TYPE_FONT_COMBO:
      return {120, l + 8};
    case FORM_TYPE_GAUGE:
      return {100, l + 4};
    case FORM_TYPE_SPIN:
      return {60, l + 6};
    case FORM_TYPE_IMAGE19:
    case FORM_TYPE_IMAGE20:
      return {32, 32};
    default:
      return {20, l};
  }
}

void SetMeasured(FormObject* o, FormExtent outer) {
  o->naturalWidth = o->allotWidth = outer.width;
  o->naturalHeight = o->allotHeight = outer.height;
}

// The room a control's window leaves for margins and its label.
FormExtent Surround(FormObject* o) {
  FormExtent s = QelformGetMargins(o);
  if (o->label != nullptr) {
    if (o->label->position == 1) {
      s.height += o->label->height;
    } else if (o->label->position == 0) {
      s.width += o->label->width;
    }
  }
  return s;
}

void Share(FormObject* o, int32_t width, int32_t height);

// Shares the room of a group along its axis: children that stretch that way
// get the room the natural sizes leave, equally; across the axis children
// that stretch get the whole room.
void ShareGroup(FormObject* group, int32_t width, int32_t height) {
  const bool column = group->stacking == 1;
  const uint32_t along = column ? FORM_FLAG_STRETCH_V : FORM_FLAG_STRETCH_H;
  const uint32_t across = column ? FORM_FLAG_STRETCH_H : FORM_FLAG_STRETCH_V;
  int32_t natural = 0, stretching = 0;
  for (FormObject* c = group->firstChild; c != nullptr; c = c->nextSibling) {
    if (Skipped(c) || c->kind == FORM_KIND_TOOLBAR) continue;
    natural += column ? c->naturalHeight : c->naturalWidth;
    if (LiveFlag(c, along)) ++stretching;
  }
  const int32_t room = column ? height : width;
  const int32_t extra = std::max(room - natural, 0);
  int32_t share = stretching > 0 ? extra / stretching : 0;
  int32_t remainder = stretching > 0 ? extra % stretching : 0;
  for (FormObject* c = group->firstChild; c != nullptr; c = c->nextSibling) {
    if (Skipped(c) || c->kind == FORM_KIND_TOOLBAR) continue;
    int32_t w = c->naturalWidth, h = c->naturalHeight;
    if (LiveFlag(c, along)) {
      int32_t add = share + (remainder > 0 ? 1 : 0);
      if (remainder > 0) --remainder;
      (column ? h : w) += add;
    }
    if (LiveFlag(c, across)) (column ? w : h) = column ? width : height;
    Share(c, w, h);
  }
}

void Share(FormObject* o, int32_t width, int32_t height) {
  o->allotWidth = width;
  o->allotHeight = height;
  if (LiveFlag(o, FORM_FLAG_FIXED_SIZE)) return;
  if (QelformIsControl(o)) {
    const FormExtent s = Surround(o);
    if (LiveFlag(o, FORM_FLAG_STRETCH_H)) o->width = std::max(width - s.width, 1);
    if (LiveFlag(o, FORM_FLAG_STRETCH_V)) o->height = std::max(height - s.height, 1);
    return;
  }
  if (o->type == FORM_TYPE_TAB_CONTROL) {
    o->width = width;
    o->height = height;
    const int32_t text = QelformmakeGetTextHeight(o);
    for (FormObject* p = o->firstChild; p != nullptr; p = p->nextSibling)
      if (!Skipped(p)) Share(p, std::max(width - 7, 1), std::max(height - 7 - text, 1));
    return;
  }
  o->width = width;
  o->height = height;
  ShareGroup(o, width, height);
}

// A field of its own (an edit field no tool draws) shows its title as a
// label on its left, as a dialog's field has its caption beside it: what
// the field holds is the member's text, never its caption. The label is
// as wide as the title and a gap, as high as the field.
constexpr int32_t kLabelGap = 6;

void MeasureFieldLabel(FormObject* o) {
  if (o->type != FORM_TYPE_EDIT || o->ownerTool != 0) return;
  const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
  if (title == nullptr || title[0] == 0) return;
  if (o->label == nullptr) {
    o->label = static_cast<FormLabel*>(Mem_StdAlloc2(sizeof(FormLabel), 0));
    if (o->label == nullptr) return;
    o->label->position = 0;
  }
  const TextMeasure m = Measure(o, true);
  o->label->width = m.title + kLabelGap;
  o->label->height = m.line + 6;
}

}  // namespace

uint32_t QelformIsControl(FormObject* object) {
  if (!IsLive(object)) return 0;
  switch (object->type) {
    case FORM_TYPE_GROUP:
    case FORM_TYPE_FORM:
    case FORM_TYPE_FORM_KEPT:
    case FORM_TYPE_ROOT:
    case FORM_TYPE_TOOLBAR:
    case FORM_TYPE_TAB_CONTROL:
    case FORM_TYPE_TAB_PAGE:
      return 0;
    case FORM_TYPE_OWNER_ONLY:
      return object->firstChild == nullptr ? 1 : 0;
    default:
      return object->kind == FORM_KIND_TOOLBAR ? 0 : 1;
  }
}

uint32_t QelformGetFormId(FormObject* form) {
  if (!IsLive(form)) return 0;
  return form->gid >= kLocalGidLow && form->altGid != 0 ? form->altGid : form->gid;
}

FormExtent QelformGetMargins(FormObject* object) {
  if (!IsLive(object)) return {0, 0};
  FormExtent m{2 * object->marginX, 2 * object->marginY};
  if (QelformIsControl(object)) {
    m.width += 8;
    m.height += 6;
  }
  return m;
}

int32_t QelformGetLineHeight(FormObject* object) {
  if (!IsLive(object)) return 0;
  return Measure(object, false).line;
}

FormExtent QelformmakeMeasureControl(FormObject* object, uint32_t) {
  if (!IsLive(object)) return {0, 0};
  MeasureFieldLabel(object);
  FormExtent own = NaturalSize(object);
  if (object->requestWidth > 0) own.width = object->requestWidth;
  if (object->requestHeight > 0) own.height = object->requestHeight;
  object->width = own.width;
  object->height = own.height;
  const FormExtent margins = QelformGetMargins(object);
  FormExtent outer{own.width + margins.width, own.height + margins.height};
  if (FormLabel* label = object->label) {
    if (label->position == 1) {
      outer.height += label->height;
      outer.width = std::max(outer.width, label->width + margins.width);
    } else if (label->position == 0) {
      outer.width += label->width;
      outer.height = std::max(outer.height, label->height + margins.height);
    }
  }
  SetMeasured(object, outer);
  return outer;
}

FormExtent QelformmakeMeasureFixed(FormObject* object) {
  if (!IsLive(object)) return {0, 0};
  if (object->requestWidth > 0) object->width = object->requestWidth;
  if (object->requestHeight > 0) object->height = object->requestHeight;
  const FormExtent size{object->width, object->height};
  SetMeasured(object, size);
  return size;
}

FormExtent QelformmakeMeasure(FormObject* form) {
  if (!IsLive(form)) return {0, 0};
  if (form->requestWidth <= 0 && form->requestHeight <= 0) return {form->allotWidth, 0};
  return {std::max(form->requestWidth, form->allotWidth), std::max(form->requestHeight, form->allotHeight)};
}

void QelformPlaceChildren(FormObject* form, int32_t width, int32_t height) {
  if (IsLive(form)) Share(form, width, height);
}

void QelformmakePlaceChildren(FormObject* form, int32_t width, int32_t height) {
  QelformPlaceChildren(form, width, height);
}

void QelformPlaceFixed(int32_t x, int32_t y, FormObject* object) {
  if (!IsLive(object)) return;
  object->x = x;
  object->y = y;
}

uint32_t QelformGetSpacing(FormObject*, uint32_t alignment) {
  return alignment == FORM_SPACING_CENTRE || alignment == FORM_SPACING_END ? alignment : FORM_SPACING_START;
}

void QelformLayoutRow(int32_t* start, int32_t* gap, int32_t origin, int32_t available, int32_t needed,
                      uint32_t spacing) {
  const int32_t free = std::max(available - needed, 0);
  if (gap != nullptr) *gap = 0;
  if (start == nullptr) return;
  *start = origin + (spacing == FORM_SPACING_CENTRE ? free / 2 : spacing == FORM_SPACING_END ? free : 0);
}

int32_t QelformmakeMeasureText(FormObject*, int32_t available, int32_t childSize, int32_t origin,
                               uint32_t alignment) {
  const int32_t free = std::max(available - childSize, 0);
  return origin + (alignment == 2 ? free / 2 : alignment == 4 ? free : 0);
}

FormObject* QelformGetExtent(FormObject* object) {
  if (!IsLive(object) || object->parent == nullptr) return nullptr;
  return object->parent->kind == FORM_KIND_GROUP ? object->parent : nullptr;
}

void QelformPlaceDone(FormObject* form, uint32_t) {
  if (!IsLive(form)) return;
  QelformClearFlag(form, FORM_FLAG_RELAYOUT);
  constexpr uint32_t kBit = 1u << (FORM_FLAG_RELAYOUT % 32);
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o))
    o->flags[FORM_FLAG_RELAYOUT / 32] &= ~kBit;
}

uint32_t QelformmakeNeedsLayout(FormObject* form) {
  if (!IsLive(form)) return 0;
  if (Flag(form, FORM_FLAG_RELAYOUT) || !Flag(form, FORM_FLAG_RENDERED)) return 1;
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) {
    if (Flag(o, FORM_FLAG_RELAYOUT)) return 1;
    if (!Flag(o, FORM_FLAG_RENDERED) && !Skipped(o) && o->kind != FORM_KIND_ITEM) {
      // Items of lists and combos are entries, not windows.
      if (o->parent == nullptr || (o->parent->type != FORM_TYPE_LISTBOX && o->parent->type != FORM_TYPE_COMBO &&
                                   o->parent->type != FORM_TYPE_FONT_COMBO))
        return 1;
    }
  }
  return 0;
}

int32_t QelformmakeGetTabCount(FormObject* tabControl) { return QelformGetLineHeight(tabControl) + 8; }

int32_t QelformmakeGetTextHeight(FormObject* object) { return QelformGetLineHeight(object); }
