// Drawing on the desktop window's DC reaches the screen: the desktop's
// surface is a screen-sized layer over the composed windows. When a DC of
// the desktop is made, every pixel not drawn on before takes the screen's
// current pixel (and remembers it), so raster operations see what is shown
// (R2_NOT inverts it); when the DC is released, the pixels that differ from
// what they were when first drawn on are marked, and screen snapshots show
// them over the windows. A pixel drawn back to its first value is unmarked
// again, so an outline inverted twice leaves the screen as the windows
// show it, even when they repainted under the outline meanwhile.
#include "gdi/screen_overlay.h"

#include <atomic>

#include "gdi/user_calls.h"
#include "gdi/window_surface.h"

namespace plat::gdi {

namespace {

struct Overlay {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> marked;
  std::vector<uint32_t> first;  // each pixel's value before it was drawn on
  size_t count = 0;
};
Overlay& O() {
  static auto* overlay = new Overlay;
  return *overlay;
}
std::atomic<uint64_t> g_generation{0};

void Fit(Overlay& o, int w, int h) {
  if (o.width == w && o.height == h) return;
  o.width = w;
  o.height = h;
  o.marked.assign(static_cast<size_t>(w) * h, 0);
  o.first.assign(static_cast<size_t>(w) * h, 0);
  o.count = 0;
}

}  // namespace

bool IsDesktop(HWND hwnd) { return hwnd != nullptr && ::GetDesktopWindow && hwnd == ::GetDesktopWindow(); }

void OverlayPrepare(HWND desktop) {
  SnapshotImage base;
  ComposeScreen(&base);
  GdiLock lock(GdiMutex());
  PixelStore* s = WindowSurfaceSync(desktop, base.width, base.height);
  if (s == nullptr) return;
  Overlay& o = O();
  Fit(o, base.width, base.height);
  for (int y = 0; y < base.height; ++y)
    for (int x = 0; x < base.width; ++x) {
      const size_t i = static_cast<size_t>(y) * base.width + x;
      if (o.marked[i]) continue;
      s->Put(x, y, base.At(x, y));
      o.first[i] = base.At(x, y);
    }
}

void OverlaySettle(HWND desktop) {
  GdiLock lock(GdiMutex());
  PixelStore* s = WindowSurfaceFind(desktop);
  Overlay& o = O();
  if (s == nullptr || s->width != o.width || s->height != o.height) return;
  size_t count = 0;
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x) {
      const size_t i = static_cast<size_t>(y) * o.width + x;
      const bool differs = s->Get(x, y) != o.first[i];
      o.marked[i] = differs ? 1 : 0;
      count += differs ? 1 : 0;
    }
  o.count = count;
  g_generation++;
}

void OverlayApply(SnapshotImage* image, int left, int top) {
  Overlay& o = O();
  if (o.count == 0 || !::GetDesktopWindow) return;
  PixelStore* s = WindowSurfaceFind(::GetDesktopWindow());
  if (s == nullptr || s->width != o.width || s->height != o.height) return;
  for (int y = 0; y < image->height; ++y) {
    const int sy = y + top;
    if (sy < 0 || sy >= o.height) continue;
    for (int x = 0; x < image->width; ++x) {
      const int sx = x + left;
      if (sx < 0 || sx >= o.width || !o.marked[static_cast<size_t>(sy) * o.width + sx]) continue;
      image->pixels[static_cast<size_t>(y) * image->width + x] = s->Get(sx, sy);
    }
  }
}

}  // namespace plat::gdi

namespace plat {

void SnapshotApplyScreenOverlay(SnapshotImage* image, int left, int top) {
  if (image == nullptr) return;
  gdi::GdiLock lock(gdi::GdiMutex());
  gdi::OverlayApply(image, left, top);
}

uint64_t ScreenOverlayGeneration() { return gdi::g_generation.load(); }

size_t ScreenOverlayCount() {
  gdi::GdiLock lock(gdi::GdiMutex());
  return gdi::O().count;
}

}  // namespace plat
