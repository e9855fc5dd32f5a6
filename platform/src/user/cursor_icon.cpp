// Cursors and icons: the standard shapes (IDC_*, IDI_*), icons made from
// bits, copies, and the current cursor with its display count. An icon or
// cursor is a 32-bit ARGB picture with a hot spot; the drawing code reads it
// through user::IconPixels (user/icon_pixels.h).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "user/icon_pixels.h"
#include "user/user_deps.h"
#include "user/user_internal.h"

namespace {

struct Icon {
  bool cursor = false;
  bool shared = false;
  UINT standardId = 0;
  // A module's shape: loading the same one again gives this handle back.
  HINSTANCE module = nullptr;
  std::string resource;  // the upper-cased name, or # and the id
  int width = 32;
  int height = 32;
  POINT hot{0, 0};
  std::vector<uint32_t> argb;
};

constexpr uintptr_t kIconBase = 0x50000000;
// Guarded by user::Lock(); never destroyed, so shared shapes outlive
// static destructors.
std::vector<Icon*>& g_icons = *new std::vector<Icon*>;
HCURSOR g_cursor = nullptr;
int g_showCount = 0;

HICON Add(Icon* icon) {
  for (size_t i = 0; i < g_icons.size(); i++) {
    if (!g_icons[i]) {
      g_icons[i] = icon;
      return reinterpret_cast<HICON>(kIconBase + i + 1);
    }
  }
  g_icons.push_back(icon);
  return reinterpret_cast<HICON>(kIconBase + g_icons.size());
}

Icon* Lookup(HICON h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v <= kIconBase || v - kIconBase > g_icons.size()) return nullptr;
  return g_icons[v - kIconBase - 1];
}

constexpr uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000,
                   kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00, kClear = 0;

// The standard shapes, drawn in a few strokes: a circle for stop,
// question and information, a triangle for the exclamation, an arrow and
// an I-beam, an hourglass and a cross for the cursors.
void Draw(Icon* ic, UINT id) {
  int w = ic->width, h = ic->height;
  ic->argb.assign(size_t(w) * size_t(h), kClear);
  auto put = [&](int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) ic->argb[size_t(y) * size_t(w) + size_t(x)] = c;
  };
  if (!ic->cursor) {
    uint32_t fill = id == 32513 ? kRed : id == 32515 ? kYellow : id == 32512 || id == 32517 ? kWhite : kBlue;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        bool in;
        if (id == 32515) {  // triangle
          int half = (y * w / 2) / h;
          in = x >= w / 2 - half && x <= w / 2 + half;
        } else {
          int dx = 2 * x - w + 1, dy = 2 * y - h + 1;
          in = dx * dx + dy * dy <= (w - 2) * (h - 2);
        }
        if (in) put(x, y, fill);
      }
    }
    return;
  }
  switch (id) {
    case 32513:  // I-beam
      for (int y = 4; y < 28; y++) put(15, y, kBlack);
      for (int x = 12; x < 19; x++) {
        put(x, 4, kBlack);
        put(x, 27, kBlack);
      }
      ic->hot = {15, 15};
      break;
    case 32514:  // hourglass
      for (int y = 2; y < 30; y++) {
        int half = std::abs(16 - y) * 10 / 14;
        for (int x = 16 - half; x <= 16 + half; x++) put(x, y, y == 2 || y == 29 ? kBlack : kWhite);
        put(16 - half, y, kBlack);
        put(16 + half, y, kBlack);
      }
      ic->hot = {16, 16};
      break;
    case 32515:  // cross
    case 32646:
    case 32640:
      for (int i = 2; i < 30; i++) {
        put(i, 16, kBlack);
        put(16, i, kBlack);
      }
      ic->hot = {16, 16};
      break;
    default:  // arrow and the rest
      for (int y = 0; y < 20; y++) {
        for (int x = 0; x <= y * 2 / 3 && x < 14; x++) put(x, y, (x == 0 || x == y * 2 / 3) ? kBlack : kWhite);
      }
      for (int x = 0; x < 14; x++) put(x, 19, kBlack);
      ic->hot = {0, 0};
      break;
  }
}

HICON Standard(UINT id, bool cursor) {
  static const UINT kCursors[] = {32512, 32513, 32514, 32515, 32516, 32640, 32641, 32642,
                                  32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651};
  static const UINT kIcons[] = {32512, 32513, 32514, 32515, 32516, 32517};
  bool known = cursor ? std::find(std::begin(kCursors), std::end(kCursors), id) != std::end(kCursors)
                      : std::find(std::begin(kIcons), std::end(kIcons), id) != std::end(kIcons);
  if (!known) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  user::Guard g(user::Lock());
  for (size_t i = 0; i < g_icons.size(); i++) {
    Icon* ic = g_icons[i];
    if (ic && ic->shared && ic->cursor == cursor && ic->standardId == id)
      return reinterpret_cast<HICON>(kIconBase + i + 1);
  }
  Icon* ic = new Icon;
  ic->cursor = cursor;
  ic->shared = true;
  ic->standardId = id;
  Draw(ic, id);
  return Add(ic);
}

// A cursor or icon of a module's resources. The resource tables hold no
// picture the window manager can read yet, so the shape is the standard
// arrow or application icon; the handle is real and behaves like any other.
HICON FromModule(HINSTANCE hInstance, LPCSTR name, bool cursor) {
  if (!FindResource) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  LPCSTR type = MAKEINTRESOURCE(cursor ? 12 : 14);  // RT_GROUP_CURSOR, RT_GROUP_ICON
  if (!FindResource(hInstance, name, type)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Loading a module's cursor or icon again gives the same shared handle,
  // as the system's loader does: callers load on every mouse move and never
  // destroy what they loaded.
  std::string key;
  if (IS_INTRESOURCE(name)) {
    key = "#" + std::to_string(LOWORD(name));
  } else {
    for (const char* c = name; *c != '\0'; ++c) key += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  }
  user::Guard g(user::Lock());
  for (size_t i = 0; i < g_icons.size(); i++) {
    Icon* known = g_icons[i];
    if (known && known->shared && known->cursor == cursor && known->module == hInstance && known->resource == key)
      return reinterpret_cast<HICON>(kIconBase + i + 1);
  }
  Icon* ic = new Icon;
  ic->cursor = cursor;
  ic->shared = true;
  ic->module = hInstance;
  ic->resource = key;
  Draw(ic, 32512);
  return Add(ic);
}

bool Destroy(HICON h, DWORD error) {
  user::Guard g(user::Lock());
  Icon* ic = Lookup(h);
  if (!ic) {
    SetLastError(error);
    return false;
  }
  if (ic->shared) return true;
  delete ic;
  g_icons[reinterpret_cast<uintptr_t>(h) - kIconBase - 1] = nullptr;
  if (g_cursor == h) g_cursor = nullptr;
  return true;
}

}  // namespace

namespace user {

bool IconPixels(HICON icon, int* width, int* height, POINT* hotSpot, std::vector<uint32_t>* argb) {
  Guard g(Lock());
  Icon* ic = Lookup(icon);
  if (!ic) return false;
  if (width) *width = ic->width;
  if (height) *height = ic->height;
  if (hotSpot) *hotSpot = ic->hot;
  if (argb) *argb = ic->argb;
  return true;
}

}  // namespace user

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name) {
  if (!hInstance) {
    if (!IS_INTRESOURCE(name)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    return Standard(LOWORD(name), true);
  }
  return FromModule(hInstance, name, true);
}

HICON LoadIcon(HINSTANCE hInstance, LPCSTR name) {
  if (!hInstance) {
    if (!IS_INTRESOURCE(name)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    return Standard(LOWORD(name), false);
  }
  return FromModule(hInstance, name, false);
}

HANDLE LoadImage(HINSTANCE hInstance, LPCSTR name, UINT type, int, int, UINT flags) {
  if (type != IMAGE_ICON && type != IMAGE_CURSOR) {
    // Bitmaps are the drawing code's (LoadBitmap).
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (flags & LR_LOADFROMFILE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  bool cursor = type == IMAGE_CURSOR;
  HICON h = cursor ? LoadCursor(hInstance, name) : LoadIcon(hInstance, name);
  if (!h || (flags & LR_SHARED)) return h;
  // Without LR_SHARED the caller owns a copy it destroys.
  return CopyIcon(h);
}

HICON CreateIcon(HINSTANCE, int width, int height, BYTE planes, BYTE bitsPixel, const BYTE* andBits,
                 const BYTE* xorBits) {
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || !andBits || !xorBits ||
      planes != 1 || (bitsPixel != 1 && bitsPixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Icon* ic = new Icon;
  ic->width = width;
  ic->height = height;
  ic->argb.assign(size_t(width) * size_t(height), 0);
  // Rows are padded to 16 bits, as the monochrome mask has them.
  size_t maskStride = size_t((width + 15) / 16 * 2);
  size_t xorStride = bitsPixel == 1 ? maskStride : size_t(width) * 4;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      bool transparent = (andBits[size_t(y) * maskStride + size_t(x / 8)] >> (7 - x % 8)) & 1;
      uint32_t c;
      if (bitsPixel == 1) {
        bool white = (xorBits[size_t(y) * xorStride + size_t(x / 8)] >> (7 - x % 8)) & 1;
        c = white ? kWhite : kBlack;
      } else {
        const BYTE* p = xorBits + size_t(y) * xorStride + size_t(x) * 4;
        c = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      }
      ic->argb[size_t(y) * size_t(width) + size_t(x)] = transparent ? kClear : c;
    }
  }
  user::Guard g(user::Lock());
  return Add(ic);
}

HICON CopyIcon(HICON icon) {
  user::Guard g(user::Lock());
  Icon* ic = Lookup(icon);
  if (!ic) {
    SetLastError(ERROR_INVALID_ICON_HANDLE);
    return nullptr;
  }
  Icon* copy = new Icon(*ic);
  copy->shared = false;
  return Add(copy);
}

BOOL DestroyIcon(HICON icon) { return Destroy(icon, ERROR_INVALID_ICON_HANDLE) ? TRUE : FALSE; }

BOOL DestroyCursor(HCURSOR cursor) {
  return Destroy(cursor, ERROR_INVALID_CURSOR_HANDLE) ? TRUE : FALSE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  user::Guard g(user::Lock());
  if (cursor && !Lookup(cursor)) {
    SetLastError(ERROR_INVALID_CURSOR_HANDLE);
    return nullptr;
  }
  HCURSOR old = g_cursor;
  g_cursor = cursor;
  return old;
}

HCURSOR GetCursor(void) {
  user::Guard g(user::Lock());
  return g_cursor;
}

int ShowCursor(BOOL show) {
  user::Guard g(user::Lock());
  g_showCount += show ? 1 : -1;
  return g_showCount;
}
