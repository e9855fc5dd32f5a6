// The drawing primitives of qelviewutil_drawing.h.
#include "qelviewutil_drawing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "art_decode.h"
#include "qel/packed_dib.h"

namespace qelviewutil {

namespace {

// The bitmaps drawn from a picture: its colours with hidden pixels black
// (for the inverting copy), its mask with shown pixels black (for SRCAND),
// and the grey copy (hidden pixels black too).
struct Prepared {
  HBITMAP colour = nullptr;
  HBITMAP mask = nullptr;
  HBITMAP grey = nullptr;
};
std::unordered_map<const QelArt*, Prepared>& Kept() {
  static auto* kept = new std::unordered_map<const QelArt*, Prepared>;
  return *kept;
}

bool Shown(const QelArt* art, int x, int y) {
  return art->mask == nullptr || (DibGetPixelColor(art->mask, x, y) & 0xFFFFFF) != 0;
}

HBITMAP Build(const QelArt* art, bool grey, bool mask) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = mask ? CreateBitmap(art->width, art->height, 1, 1, nullptr)
                        : CreateCompatibleBitmap(screen, art->width, art->height);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(mem, bitmap);
  // The picture's own colours first (its image has no colour table to
  // look pixels up in), then each pixel made over.
  if (!mask) DibDraw(mem, 0, 0, -1, -1, art->image, 0, 0, -1, -1, SRCCOPY, DIB_RGB_COLORS);
  for (int y = 0; y < art->height; ++y)
    for (int x = 0; x < art->width; ++x) {
      const bool shown = Shown(art, x, y);
      COLORREF c = 0;
      if (mask) {
        c = shown ? RGB(0, 0, 0) : RGB(255, 255, 255);
      } else if (shown) {
        c = GetPixel(mem, x, y) & 0xFFFFFF;
        if (grey) {
          // A light grey of the pixel's brightness, as disabled pictures look.
          const int luma = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
          const int g = 128 + luma / 2;
          c = RGB(g, g, g);
        }
      }
      SetPixelV(mem, x, y, c);
    }
  SelectObject(mem, old);
  DeleteDC(mem);
  return bitmap;
}

Prepared& PreparedOf(const QelArt* art) {
  Prepared& p = Kept()[art];
  if (p.colour == nullptr) p.colour = Build(art, false, false);
  if (p.mask == nullptr && art->mask != nullptr) p.mask = Build(art, false, true);
  return p;
}

bool Usable(const QelArt* art) { return art != nullptr && art->image != nullptr && art->width > 0 && art->height > 0; }

void Blit(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, int32_t w, int32_t h, DWORD rop) {
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(dc, x, y, w, h, mem, 0, 0, rop);
  SelectObject(mem, old);
  DeleteDC(mem);
}

constexpr DWORD kSrcAnd = 0x8800C6;
constexpr DWORD kSrcInvert = 0x660046;

}  // namespace

void ForgetPrepared(const QelArt* art) {
  auto it = Kept().find(art);
  if (it == Kept().end()) return;
  for (HBITMAP b : {it->second.colour, it->second.mask, it->second.grey})
    if (b != nullptr) DeleteObject(b);
  Kept().erase(it);
}

}  // namespace qelviewutil

using namespace qelviewutil;

void QelviewutilDrawFrame(HDC dc, const RECT* rect, uint32_t edges, COLORREF color, int32_t width) {
  if (dc == nullptr || rect == nullptr || width <= 0) return;
  HBRUSH brush = CreateSolidBrush(color);
  const RECT& r = *rect;
  const RECT sides[4] = {{r.left, r.top, std::min(r.right, r.left + width), r.bottom},
                         {r.left, r.top, r.right, std::min(r.bottom, r.top + width)},
                         {std::max(r.left, r.right - width), r.top, r.right, r.bottom},
                         {r.left, std::max(r.top, r.bottom - width), r.right, r.bottom}};
  for (int i = 0; i < 4; ++i)
    if (edges & (1u << i)) FillRect(dc, &sides[i], brush);
  DeleteObject(brush);
}

void QelviewutilFillShade(HDC dc, const RECT* rect, int32_t shade) {
  if (dc == nullptr || rect == nullptr || shade == 0) return;
  const int32_t amount = std::clamp(shade < 0 ? -shade : shade, 0, 256);
  for (int32_t y = rect->top; y < rect->bottom; ++y)
    for (int32_t x = rect->left; x < rect->right; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      if (c == CLR_INVALID) continue;
      const auto mix = [&](int v) { return shade < 0 ? v * amount / 256 : v + (255 - v) * amount / 256; };
      SetPixelV(dc, x, y, RGB(mix(GetRValue(c)), mix(GetGValue(c)), mix(GetBValue(c))));
    }
}

void QelviewutilDrawArtInRect(HDC dc, const RECT* rect, COLORREF color) {
  if (dc == nullptr || rect == nullptr) return;
  for (int32_t y = rect->top; y < rect->bottom; ++y)
    for (int32_t x = rect->left + ((y - rect->top) & 1); x < rect->right; x += 2) SetPixelV(dc, x, y, color);
}

uint32_t QelviewutilBlitArt(HDC dc, QelArt* art, int32_t x, int32_t y) {
  if (dc == nullptr || !Usable(art)) return 0;
  return DibDraw(dc, x, y, art->width, art->height, art->image, 0, 0, art->width, art->height, SRCCOPY,
                 DIB_RGB_COLORS) != 0 ? 1 : 0;
}

uint32_t QelviewutilBlitArtMask(HDC dc, QelArt* art, int32_t x, int32_t y) {
  if (dc == nullptr || !Usable(art)) return 0;
  if (art->mask == nullptr) return QelviewutilBlitArt(dc, art, x, y);
  Prepared& p = PreparedOf(art);
  Blit(dc, p.mask, x, y, art->width, art->height, kSrcAnd);
  Blit(dc, p.colour, x, y, art->width, art->height, kSrcInvert);
  return 1;
}

uint32_t QelviewutilBlitSilhouette(HDC dc, QelArt* art, int32_t x, int32_t y) {
  if (dc == nullptr || !Usable(art) || art->mask == nullptr) return 0;
  Blit(dc, PreparedOf(art).mask, x, y, art->width, art->height, kSrcAnd);
  return 1;
}

uint32_t QelviewutilPrepareArt(QelArt* art) {
  if (!Usable(art)) return 0;
  Prepared& p = PreparedOf(art);
  if (p.grey == nullptr) p.grey = Build(art, true, false);
  return 1;
}

uint32_t QelviewutilDrawArt(HDC dc, QelArt* art, int32_t x, int32_t y) {
  if (dc == nullptr || QelviewutilPrepareArt(art) == 0) return 0;
  Prepared& p = PreparedOf(art);
  if (p.mask != nullptr) {
    Blit(dc, p.mask, x, y, art->width, art->height, kSrcAnd);
    Blit(dc, p.grey, x, y, art->width, art->height, kSrcInvert);
  } else {
    Blit(dc, p.grey, x, y, art->width, art->height, SRCCOPY);
  }
  return 1;
}

HDC QelviewutilCreateMemDC(HDC dc, int32_t width, int32_t height) {
  HDC mem = CreateCompatibleDC(dc);
  if (mem == nullptr) return nullptr;
  HBITMAP bitmap = CreateCompatibleBitmap(dc != nullptr ? dc : mem, std::max(1, width), std::max(1, height));
  if (bitmap == nullptr) {
    DeleteDC(mem);
    return nullptr;
  }
  SelectObject(mem, bitmap);
  return mem;
}

void QelviewutilDeleteMemDC(HDC memory) {
  if (memory == nullptr) return;
  HGDIOBJ bitmap = GetCurrentObject(memory, OBJ_BITMAP);
  HBITMAP stock = CreateBitmap(1, 1, 1, 1, nullptr);
  SelectObject(memory, stock);
  DeleteDC(memory);
  if (bitmap != nullptr) DeleteObject(bitmap);
  DeleteObject(stock);
}

uint32_t QelviewutilMakeLabel(char* dest, uint32_t size, const char* title, uint8_t mnemonic) {
  if (dest == nullptr || size == 0) return 0;
  uint32_t n = 0;
  bool marked = mnemonic == 0;
  for (const char* p = title != nullptr ? title : ""; *p != '\0'; ++p) {
    const bool mark = !marked && std::toupper(static_cast<unsigned char>(*p)) == std::toupper(mnemonic);
    const int need = (*p == '&' || mark) ? 2 : 1;
    if (n + need + 1 > size) break;
    if (*p == '&' || mark) dest[n++] = '&';
    dest[n++] = *p;
    marked = marked || mark;
  }
  dest[n] = '\0';
  return n;
}

int32_t QelviewutilTextWidth(HDC dc, const char* text) {
  if (dc == nullptr || text == nullptr) return 0;
  SIZE size{};
  GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &size);
  return size.cx;
}
