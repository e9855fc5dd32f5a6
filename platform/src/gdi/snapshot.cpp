// Snapshots: composing a window with its children, or the whole screen,
// from the windows' surfaces; PNG files through libpng.
#include "plat/snapshot.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "gdi/gdi_private.h"
#include "gdi/screen_overlay.h"
#include "gdi/user_calls.h"
#include "gdi/window_surface.h"
#include "plat/screen_caps.h"

namespace plat {

namespace {

using gdi::GdiLock;
using gdi::GdiMutex;

// One window to paint: where its surface goes in the image and the part of
// the image it may cover (its parent's client area, and so on up).
struct Layer {
  HWND hwnd;
  RECT place;  // image coordinates of the whole window
  RECT clip;
};

bool Visible(HWND hwnd) {
  return ::GetWindowLong && (::GetWindowLong(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Adds hwnd's children, bottom to top, each followed by its own children.
// origin: the screen position of the image's (0, 0).
void AddChildren(HWND parent, POINT origin, const RECT& parentClip, std::vector<Layer>* out) {
  if (!::GetWindow || !::GetClientRect || !::ClientToScreen) return;
  RECT cr{};
  POINT cp{0, 0};
  ::GetClientRect(parent, &cr);
  ::ClientToScreen(parent, &cp);
  RECT client{cp.x - origin.x, cp.y - origin.y, cp.x - origin.x + cr.right,
              cp.y - origin.y + cr.bottom};
  RECT clip;
  if (!IntersectRect(&clip, &client, &parentClip)) return;
  std::vector<HWND> kids;
  for (HWND c = ::GetWindow(parent, GW_CHILD); c && kids.size() < 100000;
       c = ::GetWindow(c, GW_HWNDNEXT))
    kids.push_back(c);
  // GW_CHILD is the top of the z-order: paint from the bottom up.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if (!Visible(*it)) continue;
    RECT wr{};
    if (!::GetWindowRect(*it, &wr)) continue;
    OffsetRect(&wr, -origin.x, -origin.y);
    RECT kidClip;
    if (!IntersectRect(&kidClip, &wr, &clip)) continue;
    out->push_back(Layer{*it, wr, kidClip});
    AddChildren(*it, origin, kidClip, out);
  }
}

void AddWindow(HWND hwnd, POINT origin, const RECT& imageRect, std::vector<Layer>* out) {
  RECT wr{};
  if (!::GetWindowRect || !::GetWindowRect(hwnd, &wr)) return;
  OffsetRect(&wr, -origin.x, -origin.y);
  RECT clip;
  if (!IntersectRect(&clip, &wr, &imageRect)) return;
  out->push_back(Layer{hwnd, wr, clip});
  AddChildren(hwnd, origin, clip, out);
}

void Paint(const std::vector<Layer>& layers, SnapshotImage* out) {
  // Sizes are asked for without the drawing lock held.
  std::vector<std::pair<int, int>> sizes;
  for (const Layer& l : layers) sizes.emplace_back(l.place.right - l.place.left, l.place.bottom - l.place.top);
  GdiLock lock(GdiMutex());
  for (size_t k = 0; k < layers.size(); k++) {
    const Layer& l = layers[k];
    gdi::PixelStore* s = gdi::WindowSurfaceSync(l.hwnd, sizes[k].first, sizes[k].second);
    if (!s) continue;
    for (int y = l.clip.top; y < l.clip.bottom; y++)
      for (int x = l.clip.left; x < l.clip.right; x++) {
        int sx = x - l.place.left, sy = y - l.place.top;
        if (sx < 0 || sy < 0 || sx >= s->width || sy >= s->height) continue;
        out->pixels[static_cast<size_t>(y) * out->width + x] = s->Get(sx, sy);
      }
  }
}

}  // namespace

bool SnapshotWindow(HWND hwnd, SnapshotImage* out) {
  if (!out || !hwnd || !::GetWindowRect) return false;
  RECT wr{};
  if (!::GetWindowRect(hwnd, &wr)) return false;
  out->width = std::max(0, static_cast<int>(wr.right - wr.left));
  out->height = std::max(0, static_cast<int>(wr.bottom - wr.top));
  out->pixels.assign(static_cast<size_t>(out->width) * out->height, 0xFFFFFF);
  std::vector<Layer> layers;
  AddWindow(hwnd, POINT{wr.left, wr.top}, RECT{0, 0, out->width, out->height}, &layers);
  Paint(layers, out);
  return true;
}

namespace {

// The windows composed bottom to top over the desktop colour.
void ComposeScreenImpl(SnapshotImage* out) {
  ScreenCaps caps = ScreenGetCaps();
  out->width = caps.width;
  out->height = caps.height;
  COLORREF desk = gdi::SysColor(COLOR_DESKTOP);
  uint32_t color = ((desk & 0xFF) << 16) | (desk & 0xFF00) | ((desk >> 16) & 0xFF);
  out->pixels.assign(static_cast<size_t>(out->width) * out->height, color);
  if (!::GetDesktopWindow || !::GetWindow) return;
  HWND desktop = ::GetDesktopWindow();
  std::vector<HWND> tops;
  for (HWND c = desktop ? ::GetWindow(desktop, GW_CHILD) : nullptr; c && tops.size() < 100000;
       c = ::GetWindow(c, GW_HWNDNEXT))
    tops.push_back(c);
  std::vector<Layer> layers;
  RECT screen{0, 0, out->width, out->height};
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (Visible(*it)) AddWindow(*it, POINT{0, 0}, screen, &layers);
  Paint(layers, out);
}

}  // namespace

namespace gdi {
void ComposeScreen(SnapshotImage* out) { ComposeScreenImpl(out); }
}  // namespace gdi

bool SnapshotScreen(SnapshotImage* out) {
  if (!out) return false;
  gdi::ComposeScreen(out);
  GdiLock lock(GdiMutex());
  gdi::OverlayApply(out, 0, 0);
  return true;
}

bool SnapshotBitmap(HBITMAP bitmap, SnapshotImage* out) {
  GdiLock lock(GdiMutex());
  gdi::Bitmap* bm = gdi::LookupBitmap(bitmap);
  if (!bm || !out) return false;
  if (bm->dibShadow) gdi::DibToStore(bm);
  out->width = bm->store.width;
  out->height = bm->store.height;
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  for (int y = 0; y < out->height; y++)
    for (int x = 0; x < out->width; x++)
      out->pixels[static_cast<size_t>(y) * out->width + x] = bm->store.Get(x, y);
  return true;
}

namespace {

// Supplies row y of an image as 0x00RRGGBB words.
using RowSource = const uint32_t* (*)(const void* context, int y, uint32_t* scratch);

// Writes a width x height RGB PNG whose rows come from source. One fixed row
// filter and zlib's fastest level: snapshots and printed pages are large,
// mostly flat pictures that these pack nearly as small as libpng's adaptive
// filtering at its default level, in a fraction of the time.
bool SavePngRows(int width, int height, RowSource source, const void* context,
                 const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  std::vector<uint32_t> scratch(static_cast<size_t>(width));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; y++) {
    const uint32_t* in = source(context, y, scratch.data());
    uint8_t* out = row.data();
    for (int x = 0; x < width; x++, out += 3) {
      uint32_t c = in[x];
      out[0] = static_cast<uint8_t>(c >> 16);
      out[1] = static_cast<uint8_t>(c >> 8);
      out[2] = static_cast<uint8_t>(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

const uint32_t* ImageRow(const void* context, int y, uint32_t*) {
  const auto* image = static_cast<const SnapshotImage*>(context);
  return image->pixels.data() + static_cast<size_t>(y) * image->width;
}

// A store's row as colours: 32-bit rows are read in place (the top byte is
// ignored by the writer), monochrome rows are widened into scratch.
const uint32_t* StoreRow(const void* context, int y, uint32_t* scratch) {
  const auto* store = static_cast<const gdi::PixelStore*>(context);
  if (!store->mono) return store->Row32(y);
  for (int x = 0; x < store->width; x++) scratch[x] = store->Get(x, y);
  return scratch;
}

}  // namespace

bool SnapshotSavePng(const SnapshotImage& image, const std::string& path) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height)
    return false;
  return SavePngRows(image.width, image.height, ImageRow, &image, path);
}

bool SnapshotWindowToPng(HWND hwnd, const std::string& path) {
  SnapshotImage img;
  return SnapshotWindow(hwnd, &img) && SnapshotSavePng(img, path);
}

bool SnapshotScreenToPng(const std::string& path) {
  SnapshotImage img;
  return SnapshotScreen(&img) && SnapshotSavePng(img, path);
}

// Written straight from the bitmap's rows under the drawing lock: a printed
// page is 8 million pixels, and a copy of it cost more than the PNG itself.
bool SnapshotBitmapToPng(HBITMAP bitmap, const std::string& path) {
  GdiLock lock(GdiMutex());
  gdi::Bitmap* bm = gdi::LookupBitmap(bitmap);
  if (!bm) return false;
  if (bm->dibShadow) gdi::DibToStore(bm);
  const gdi::PixelStore& store = bm->store;
  if (store.width <= 0 || store.height <= 0) return false;
  return SavePngRows(store.width, store.height, StoreRow, &store, path);
}

}  // namespace plat
