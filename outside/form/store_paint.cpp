// The store's part of painting: objects without windows, control colours,
// glyphs, owner-drawn entries and the line breaking of static texts
// (qelform_render.h).
#include <cstring>
#include <new>
#include <vector>

#include "qelform_render.h"
#include "store_internal.h"

using namespace qelform;

struct FormTextLayout {
  std::vector<FormTextLine> lines;
  bool multi = false;
};

namespace {

// A stored 0 counts as no colour and gives the fallback. The top byte is masked off afterwards, so
// black can still be stored by setting something there: 0x01000000 is not 0 and comes out as 0.
COLORREF ColorOf(FormObject* o, uint32_t offset, COLORREF fallback) {
  const uint32_t c = FormBlockGet32(QelformGetAttr(o, FORM_ATTR_COLORS, nullptr), offset);
  return c != 0 ? (c & 0x00FFFFFFu) : fallback;
}

bool HasBackground(FormObject* o) {
  return QelformTestFlag(o, FORM_FLAG_BACKGROUND_COLOUR) || QelformTestFlag(o, FORM_FLAG_BACKGROUND_PICTURE47) ||
         QelformTestFlag(o, FORM_FLAG_BACKGROUND_PICTURE51);
}

}  // namespace

void QelformmakePaintObject(HDC dc, FormObject* form) {
  if (dc == nullptr || !IsLive(form)) return;
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) {
    if (o->hwnd != nullptr || o->kind != FORM_KIND_GROUP || o->width <= 0 || o->height <= 0) continue;
    if (QelformTestFlag(o, FORM_FLAG_HIDDEN)) continue;
    // Right and bottom lie one past the last pixel, as FillRect and FrameRect expect: x 10 and
    // width 50 give right 60, and column 59 is the last one painted.
    const RECT r{o->x, o->y, o->x + o->width, o->y + o->height};
    if (HasBackground(o)) QelformaidDrawTab(dc, o, &r);
    if (o->frameStyle != 0) {
      HBRUSH edge = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
      FrameRect(dc, &r, edge);
      DeleteObject(edge);
    }
  }
}

void QelformPaintBefore(HDC, FormObject*) {}
void QelformPaintAfter(HDC, FormObject*) {}
uint32_t QelformGetPaintState(FormObject*, uint32_t) { return 0; }

void QelformSetControlColors(HDC dc, FormObject* control) {
  if (dc != nullptr) SetTextColor(dc, ColorOf(control, FORM_COLOR_22, GetSysColor(COLOR_WINDOWTEXT)));
}

void QelformmakePaintWindow(HWND hwnd, HDC dc, FormObject* object) {
  if (hwnd == nullptr || dc == nullptr) return;
  RECT r{};
  GetClientRect(hwnd, &r);
  HBRUSH brush = CreateSolidBrush(ColorOf(object, FORM_COLOR_FILL, GetSysColor(COLOR_BTNFACE)));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  const char* title = QelformGetAttrString(object, FORM_ATTR_TITLE);
  // The fill is already done, so an object without a usable title still gets its background. No
  // font has been selected yet, so there is nothing to put back.
  if (title == nullptr) return;
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = QelformSelectFont(dc, object, 0);
  DrawText(dc, title, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  SelectObject(dc, old);
}

void QelformaidDrawTab(HDC dc, FormObject* group, const RECT* rect) {
  if (dc == nullptr || rect == nullptr) return;
  HBRUSH brush = CreateSolidBrush(ColorOf(group, FORM_COLOR_FILL, GetSysColor(COLOR_BTNFACE)));
  FillRect(dc, rect, brush);
  DeleteObject(brush);
}

LRESULT QelformmakeHandleNotify(HWND, const DRAWITEMSTRUCT* item) {
  if (item == nullptr || item->hDC == nullptr) return 0;
  // The list may still hold an entry whose object has been retired. QelformCheck looks the address
  // up among the store's records before anything is read through it, and a dead entry is drawn as
  // an empty row.
  FormObject* entry = QelformCheck(static_cast<QelWord>(item->itemData));
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  // These brushes belong to the system and must not be deleted, unlike those from
  // CreateSolidBrush.
  HBRUSH brush = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  FillRect(item->hDC, &item->rcItem, brush);
  const char* title = entry != nullptr ? QelformGetAttrString(entry, FORM_ATTR_TITLE) : nullptr;
  if (title != nullptr) {
    SetBkMode(item->hDC, TRANSPARENT);
    SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT r = item->rcItem;
    r.left += 2;
    DrawText(item->hDC, title, -1, &r, DT_SINGLELINE | DT_VCENTER);
  }
  return 1;
}

LRESULT QelformmakeHandleNotifyType25(const DRAWITEMSTRUCT* item, FormObject*) {
  return QelformmakeHandleNotify(nullptr, item);
}

uint32_t QelformaidLayoutText(FormObject*, FormTextLayout** layout, const char* text, uint32_t, uint32_t,
                              int32_t width, HDC dc) {
  if (layout == nullptr) return 0;
  *layout = nullptr;
  auto* l = new (std::nothrow) FormTextLayout;
  if (l == nullptr) return 0;
  TEXTMETRIC tm{};
  if (dc != nullptr) GetTextMetrics(dc, &tm);
  const int32_t lineHeight = tm.tmHeight + tm.tmExternalLeading;
  auto widthOf = [&](const char* p, int32_t n) {
    SIZE s{};
    if (dc != nullptr && n > 0) GetTextExtentPoint32(dc, p, n, &s);
    return static_cast<int32_t>(s.cx);
  };
  const char* p = text != nullptr ? text : "";
  while (*p != 0) {
    const char* end = p;
    while (*end != 0 && *end != '\n' && *end != '\r') ++end;
    // The paragraph [p, end) broken at blanks to fit the width.
    if (end == p) {
      l->lines.push_back({p, 0, 0, lineHeight, FORM_LINE_BLANK});
    }
    while (p < end) {
      int32_t n = static_cast<int32_t>(end - p);
      // A width of 0 or less turns wrapping off. Without a device context every measured width is
      // 0, so nothing wraps then either.
      if (width > 0 && widthOf(p, n) > width) {
        int32_t fit = n, lastBlank = -1;
        for (int32_t i = 1; i <= n; ++i) {
          if (p[i - 1] == ' ') lastBlank = i;
          if (widthOf(p, i) > width) {
            fit = i - 1;
            break;
          }
        }
        // Break after the last blank seen, else at the last character that fits, else take one
        // character so the loop always moves on. With 10 pixels a character and width 35, "aaa
        // bbb" stops at i = 4 with fit 3 and lastBlank 4, giving "aaa " and then "bbb". The blank
        // stays on its line and may stick out past the width, hence fit + 1.
        n = lastBlank > 0 && lastBlank <= fit + 1 ? lastBlank : (fit > 0 ? fit : 1);
      }
      l->lines.push_back({p, n, widthOf(p, n), lineHeight, 0});
      p += n;
    }
    // CR LF counts as one break, as does either alone. A break at the very end of the text adds no
    // blank line, but two in a row leave one between.
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
  }
  l->multi = l->lines.size() > 1;
  for (FormTextLine& line : l->lines)
    if (l->multi) line.flags |= FORM_LINE_MULTI;
  *layout = l;
  return 1;
}

// Returns 0 past the last line, so a caller can count index up from 0 until it fails. A null line
// only asks whether the index exists.
uint32_t QelformaidTextLine(uint32_t index, FormTextLayout* layout, FormTextLine* line) {
  if (layout == nullptr || index >= layout->lines.size()) return 0;
  if (line != nullptr) *line = layout->lines[index];
  return 1;
}

void QelformaidFreeLayout(FormTextLayout* layout) { delete layout; }
