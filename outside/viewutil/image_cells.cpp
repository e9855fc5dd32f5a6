// The cells of a picture's grid and their marking with the mouse, the
// rectangle a picture takes in its window, the crop band, and the encoded
// bytes of picture records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <array>
#include <map>
#include <memory>
#include <tuple>

#include "qel/database.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "qel/mem.h"
#include "qelpict.h"
#include "qelviewutil_image.h"

namespace {

enum : uint32_t { kColumns = 308, kRows = 312, kOffsetX = 316, kOffsetY = 320, kCrop = 328, kFit = 0x1,
                  kCropShown = 0x1000 };

using Cell = std::array<uint8_t, QELVIEWUTIL_CELL_SIZE>;
struct Cells {
  std::map<std::tuple<const uint8_t*, uint32_t, uint32_t>, std::unique_ptr<Cell>> records;
  std::map<HWND, uint8_t*> hits;  // the last hit cell of each window
};
Cells& C() {
  static Cells cells;
  return cells;
}

uint32_t Get32(const uint8_t* s, uint32_t at) { return FormBlockGet32(s, at); }
int32_t GetI32(const uint8_t* s, uint32_t at) { return static_cast<int32_t>(FormBlockGet32(s, at)); }

// The cell (column, row) of the view holding point (x, y); false outside.
bool CellAt(const uint8_t* state, const RECT& view, int32_t x, int32_t y, uint32_t* column, uint32_t* row) {
  if (x < view.left || y < view.top || x >= view.right || y >= view.bottom) return false;
  const uint32_t columns = std::max<uint32_t>(Get32(state, kColumns), 1);
  const uint32_t rows = std::max<uint32_t>(Get32(state, kRows), 1);
  *column = static_cast<uint32_t>(int64_t(x - view.left) * columns / (view.right - view.left)) + 1;
  *row = static_cast<uint32_t>(int64_t(y - view.top) * rows / (view.bottom - view.top)) + 1;
  return true;
}

// The rectangle of a cell in the view.
RECT CellRect(const uint8_t* state, const RECT& view, uint32_t column, uint32_t row) {
  const int64_t columns = std::max<uint32_t>(Get32(state, kColumns), 1);
  const int64_t rows = std::max<uint32_t>(Get32(state, kRows), 1);
  const int64_t w = view.right - view.left, h = view.bottom - view.top;
  return RECT{static_cast<LONG>(view.left + (column - 1) * w / columns),
              static_cast<LONG>(view.top + (row - 1) * h / rows), static_cast<LONG>(view.left + column * w / columns),
              static_cast<LONG>(view.top + row * h / rows)};
}

const uint8_t* StateOfHit(const uint8_t* hit) {
  for (const auto& [key, record] : C().records)
    if (record->data() == hit) return std::get<0>(key);
  return nullptr;
}

}  // namespace

uint8_t* QelviewutilImageRotate(uint8_t* state, uint32_t column, uint32_t row) {
  if (state == nullptr) return nullptr;
  auto& slot = C().records[{state, column, row}];
  if (!slot) {
    slot = std::make_unique<Cell>();
    slot->fill(0);
    FormBlockSet16(slot->data(), QELVIEWUTIL_CELL_COLUMN, static_cast<uint16_t>(column));
    FormBlockSet16(slot->data(), QELVIEWUTIL_CELL_ROW, static_cast<uint16_t>(row));
  }
  return slot->data();
}

void QelviewutilImageSetValue(uint8_t* state, uint32_t value) {
  if (state != nullptr) FormBlockSet32(state, QELVIEWUTIL_IMAGE_MARK_VALUE, value);
}

void QelviewutilFreeImage(uint8_t* state) {
  if (state == nullptr) return;
  const int16_t handle = static_cast<int16_t>(FormBlockGet16(state, DISPLAY_IMAGE_HANDLE));
  if (handle >= 0) IMG_delete_bitmap(handle);
  FormBlockSet16(state, DISPLAY_IMAGE_HANDLE, static_cast<uint16_t>(IMG_NO_HANDLE));
  Cells& c = C();
  for (auto it = c.hits.begin(); it != c.hits.end();)
    it = StateOfHit(it->second) == state ? c.hits.erase(it) : std::next(it);
  for (auto it = c.records.begin(); it != c.records.end();)
    it = std::get<0>(it->first) == state ? c.records.erase(it) : std::next(it);
}

uint32_t QelviewutilGetImageRect(HWND window, const uint8_t* state, SIZE* size, RECT* rect) {
  RECT view{};
  SIZE picture{};
  const BITMAPINFOHEADER* h =
      state != nullptr ? IMG_bitmap_info(static_cast<int16_t>(FormBlockGet16(state, DISPLAY_IMAGE_HANDLE))) : nullptr;
  if (h != nullptr) {
    picture = SIZE{h->biWidth, std::abs(h->biHeight)};
    if (Get32(state, DISPLAY_IMAGE_FLAGS) & kFit) {
      GetClientRect(window, &view);
    } else {
      const double zoom = DisplayImageZoom(state);
      view.left = GetI32(state, kOffsetX);
      view.top = GetI32(state, kOffsetY);
      // Any zoom the host names is kept within what the coordinates hold.
      auto zoomed = [&](LONG size) { return static_cast<LONG>(std::clamp(size * zoom, 0.0, double(1 << 26))); };
      view.right = view.left + zoomed(picture.cx);
      view.bottom = view.top + zoomed(picture.cy);
    }
  }
  if (size != nullptr) *size = picture;
  if (rect != nullptr) *rect = view;
  return h != nullptr ? 1 : 0;
}

uint32_t QelviewutilInvalidateImage(HWND window, RECT* rect) {
  RECT r{};
  const bool shown = window != nullptr && IsWindow(window) && GetWindowRect(window, &r);
  if (shown) {
    if (HWND parent = GetParent(window)) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(window, nullptr, TRUE);
  }
  if (rect != nullptr) *rect = shown ? r : RECT{};
  return shown ? 1 : 0;
}

uint32_t QelviewutilDrawImage(uint32_t position, const RECT* client, int32_t width, int32_t height, POINT* offset) {
  if (client == nullptr || offset == nullptr) return 0;
  const uint32_t cell = position >= 1 && position <= 9 ? position - 1 : 4;
  auto place = [](int64_t room, int32_t size, uint32_t step) {
    return static_cast<LONG>(std::max<int64_t>(room - size, 0) * step / 2);
  };
  offset->x = place(int64_t(client->right) - client->left, width, cell % 3);
  offset->y = place(int64_t(client->bottom) - client->top, height, cell / 3);
  return 1;
}

HPALETTE QelviewutilImageCopy(const BITMAPINFOHEADER* header) {
  if (header == nullptr || header->biBitCount > 8 || header->biBitCount == 0) return nullptr;
  const uint32_t count = std::min<uint32_t>(header->biClrUsed != 0 ? header->biClrUsed : 1u << header->biBitCount, 256);
  struct {
    WORD version = 0x300;
    WORD count = 0;
    PALETTEENTRY entries[256];
  } palette{};
  palette.count = static_cast<WORD>(count);
  const auto* table = reinterpret_cast<const uint8_t*>(header) + header->biSize;
  for (uint32_t i = 0; i < count; ++i)
    palette.entries[i] = PALETTEENTRY{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
  return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&palette));
}

void QelviewutilFitRect(int32_t viewWidth, int32_t viewHeight, const SIZE* size, RECT* rect) {
  if (rect == nullptr || size == nullptr || viewWidth <= 0 || viewHeight <= 0) return;
  auto x = [&](LONG v) { return static_cast<LONG>(int64_t(v) * size->cx / viewWidth); };
  auto y = [&](LONG v) { return static_cast<LONG>(int64_t(v) * size->cy / viewHeight); };
  *rect = RECT{x(rect->left), y(rect->top), x(rect->right), y(rect->bottom)};
}

void QelviewutilImageOffset(const uint8_t*, const uint8_t*, const RECT* view, const SIZE*, POINT* origin) {
  if (view != nullptr && origin != nullptr) *origin = POINT{view->left, view->top};
}

void QelviewutilImageMsg7(const uint8_t*, const uint8_t*, const RECT* view, const SIZE*, POINT* extent) {
  if (view != nullptr && extent != nullptr) *extent = POINT{view->right - view->left, view->bottom - view->top};
}

uint8_t* QelviewutilImageHitTest(HWND window, uint8_t* state, int32_t x, int32_t y) {
  RECT view;
  uint32_t column = 0, row = 0;
  if (!QelviewutilGetImageRect(window, state, nullptr, &view) || !CellAt(state, view, x, y, &column, &row))
    return nullptr;
  auto found = C().records.find({state, column, row});
  if (found == C().records.end()) return nullptr;
  uint8_t* hit = found->second->data();
  FormBlockSet32(hit, QELVIEWUTIL_CELL_ACTIVE, FormBlockGet32(hit, QELVIEWUTIL_CELL_EVENT) != 0 ? 1 : 0);
  C().hits[window] = hit;
  return hit;
}

void QelviewutilDragImage(HWND window, uint8_t* state, uint8_t* hit, int32_t, int32_t) {
  RECT view;
  if (hit == nullptr || !QelviewutilGetImageRect(window, state, nullptr, &view)) return;
  RECT cell = CellRect(state, view, FormBlockGet16(hit, QELVIEWUTIL_CELL_COLUMN), FormBlockGet16(hit, QELVIEWUTIL_CELL_ROW));
  HDC dc = GetDC(window);
  DrawFocusRect(dc, &cell);
  ReleaseDC(window, dc);
}

uint32_t QelviewutilScrollImage(HWND window, int32_t x, int32_t y) {
  auto found = C().hits.find(window);
  if (found == C().hits.end()) return 0;
  auto* state = const_cast<uint8_t*>(StateOfHit(found->second));
  RECT view;
  uint32_t column = 0, row = 0;
  if (state == nullptr || !QelviewutilGetImageRect(window, state, nullptr, &view) ||
      !CellAt(state, view, x, y, &column, &row))
    return 0;
  return column == FormBlockGet16(found->second, QELVIEWUTIL_CELL_COLUMN) &&
                 row == FormBlockGet16(found->second, QELVIEWUTIL_CELL_ROW)
             ? 1
             : 0;
}

namespace {

RECT BandOf(HWND window, const uint8_t* state) {
  RECT band{GetI32(state, kCrop), GetI32(state, kCrop + 4), GetI32(state, kCrop + 8), GetI32(state, kCrop + 12)};
  if (band.left > band.right) std::swap(band.left, band.right);
  if (band.top > band.bottom) std::swap(band.top, band.bottom);
  if (IsRectEmpty(&band)) QelviewutilGetImageRect(window, state, nullptr, &band);
  return band;
}

}  // namespace

void QelviewutilDrawCrop(HWND window, const uint8_t* state, uint32_t) {
  if (state == nullptr) return;
  RECT band = BandOf(window, state);
  if (IsRectEmpty(&band)) return;
  HDC dc = GetDC(window);
  DrawFocusRect(dc, &band);
  ReleaseDC(window, dc);
}

void QelviewutilEndCrop(HDC dc, const uint8_t* state) {
  if (state == nullptr || !(Get32(state, DISPLAY_IMAGE_FLAGS) & kCropShown)) return;
  RECT band{GetI32(state, kCrop), GetI32(state, kCrop + 4), GetI32(state, kCrop + 8), GetI32(state, kCrop + 12)};
  if (band.left > band.right) std::swap(band.left, band.right);
  if (band.top > band.bottom) std::swap(band.top, band.bottom);
  if (!IsRectEmpty(&band)) DrawFocusRect(dc, &band);
}

uint8_t* QelviewutilImageZoom(uint32_t gid, uint32_t* length) {
  uint32_t whole = 0;
  auto* data = static_cast<uint8_t*>(DB_GetSized(gid, nullptr, UINT32_MAX, &whole));
  if (data != nullptr && whole == 0) {
    Mem_Free2(data);
    data = nullptr;
  }
  if (length != nullptr) *length = data != nullptr ? whole : 0;
  return data;
}
