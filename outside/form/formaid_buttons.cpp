// Titles of buttons and check boxes (qelformaid_buttons.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qelformaid_buttons.h"

namespace {

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines(1);
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    if (*p == '\r' || *p == '\n') {
      if (*p == '\r' && p[1] == '\n') ++p;
      lines.emplace_back();
    } else {
      lines.back() += *p;
    }
  }
  return lines;
}

SIZE Extent(HDC dc, const std::string& line) {
  RECT r{0, 0, 0, 0};
  DrawText(dc, line.c_str(), static_cast<int>(line.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_LEFT | DT_TOP);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

int32_t LineHeight(HDC dc) {
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  return tm.tmHeight + tm.tmExternalLeading;
}

}  // namespace

int32_t QelformaidGetTextWidth(HDC dc, FormObject* object, const char* text, int32_t* lines) {
  if (lines != nullptr) *lines = 0;
  if (dc == nullptr || text == nullptr) return 0;
  HGDIOBJ old = QelformSelectFont(dc, object, 0);
  int32_t widest = 0;
  const std::vector<std::string> all = Lines(text);
  for (const std::string& l : all) widest = std::max<int32_t>(widest, Extent(dc, l).cx);
  SelectObject(dc, old);
  if (lines != nullptr) *lines = static_cast<int32_t>(all.size());
  return widest;
}

uint32_t QelformaidDrawStyledButton(HDC dc, FormObject* object, const char* text, const RECT* rect, POINT* at) {
  if (dc == nullptr || rect == nullptr || at == nullptr) return 0;
  int32_t lines = 0;
  const int32_t width = QelformaidGetTextWidth(dc, object, text, &lines);
  HGDIOBJ old = QelformSelectFont(dc, object, 0);
  const int32_t height = LineHeight(dc) * std::max(1, lines);
  SelectObject(dc, old);
  at->x = rect->left + (rect->right - rect->left - width) / 2;
  at->y = rect->top + (rect->bottom - rect->top - height) / 2;
  return 1;
}

uint32_t QelformaidDrawButton(HDC dc, FormObject* object, const char* text, int32_t x, int32_t y, COLORREF color) {
  if (dc == nullptr || text == nullptr) return 0;
  HGDIOBJ old = QelformSelectFont(dc, object, 0);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColor = SetTextColor(dc, color);
  const int32_t step = LineHeight(dc);
  for (const std::string& line : Lines(text)) {
    RECT r{x, y, x + 10000, y + step};
    DrawText(dc, line.c_str(), static_cast<int>(line.size()), &r, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOCLIP);
    y += step;
  }
  SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
  SelectObject(dc, old);
  return 1;
}
