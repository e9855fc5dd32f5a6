// Snapshots: a window (with its visible children, composed bottom to top
// and each clipped to its parent's client area) or the whole screen (the
// desktop colour, then the visible top-level windows in z-order), as pixels
// in memory or as a PNG file. Also a bitmap's pixels, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/base.h"

namespace plat {

// Pixels are 0x00RRGGBB, rows top to bottom.
struct SnapshotImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// False for an unknown window.
bool SnapshotWindow(HWND hwnd, SnapshotImage* out);
bool SnapshotScreen(SnapshotImage* out);
// A bitmap's pixels (monochrome bitmaps come out black and white); false for
// an invalid bitmap.
bool SnapshotBitmap(HBITMAP bitmap, SnapshotImage* out);

// What was drawn on the desktop window's DC (outlines of drags, say)
// shows over the windows in screen snapshots. ApplyScreenOverlay puts it
// over an image of part of the screen whose (0, 0) is the screen point
// (left, top), as the display backend shows windows; the generation
// changes whenever it may have changed, the count is its pixels.
void SnapshotApplyScreenOverlay(SnapshotImage* image, int left, int top);
uint64_t ScreenOverlayGeneration();
size_t ScreenOverlayCount();

// Writes image as an 8-bit RGB PNG; false when the file cannot be written.
bool SnapshotSavePng(const SnapshotImage& image, const std::string& path);
bool SnapshotWindowToPng(HWND hwnd, const std::string& path);
bool SnapshotScreenToPng(const std::string& path);
bool SnapshotBitmapToPng(HBITMAP bitmap, const std::string& path);

}  // namespace plat
