// Drawing on the desktop window's DC reaches screen snapshots: an R2_NOT
// rectangle inverts what the windows show, and drawing it again restores
// the screen exactly; one window at a time may be locked for updates.
#include <gtest/gtest.h>

#include "plat/snapshot.h"
#include "windows.h"

namespace {

void Outline(HWND desktop, const RECT& r, DWORD flags) {
  HDC dc = GetDCEx(desktop, nullptr, flags);
  ASSERT_NE(dc, nullptr);
  SetROP2(dc, R2_NOT);
  HPEN pen = CreatePen(PS_SOLID, 2, PALETTEINDEX(9));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  ReleaseDC(desktop, dc);
}

LRESULT CALLBACK Red(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(h, &r);
    HBRUSH b = CreateSolidBrush(RGB(200, 0, 0));
    FillRect(reinterpret_cast<HDC>(w), &r, b);
    DeleteObject(b);
    return 1;
  }
  return DefWindowProc(h, m, w, l);
}

TEST(ScreenOverlay, AnOutlineDrawnTwiceLeavesTheScreenAsItWas) {
  WNDCLASS wc{};
  wc.lpfnWndProc = Red;
  wc.lpszClassName = "OverlayRed";
  RegisterClass(&wc);
  HWND w = CreateWindowEx(0, "OverlayRed", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, nullptr, nullptr, nullptr,
                          nullptr);
  UpdateWindow(w);
  plat::SnapshotImage before, during, after;
  ASSERT_TRUE(plat::SnapshotScreen(&before));
  HWND desktop = GetDesktopWindow();
  ASSERT_TRUE(LockWindowUpdate(desktop));
  EXPECT_FALSE(LockWindowUpdate(w));  // one window at a time
  const RECT r{150, 80, 260, 140};     // partly over the window, partly over the desktop
  Outline(desktop, r, DCX_WINDOW | DCX_CACHE | DCX_LOCKWINDOWUPDATE);
  ASSERT_TRUE(plat::SnapshotScreen(&during));
  // Inverted on the edge: over the window red becomes cyan, over the
  // desktop its colour is inverted; inside it nothing changes.
  EXPECT_EQ(before.At(150, 120), 0xC80000u);
  EXPECT_EQ(during.At(150, 120), 0x37FFFFu);
  EXPECT_EQ(during.At(200, 80), before.At(200, 80) ^ 0xFFFFFFu);
  EXPECT_EQ(during.At(200, 110), before.At(200, 110));
  EXPECT_GT(plat::ScreenOverlayCount(), 0u);
  // A window snapshot as the display shows it gets the outline over it.
  plat::SnapshotImage shown;
  ASSERT_TRUE(plat::SnapshotWindow(w, &shown));
  plat::SnapshotApplyScreenOverlay(&shown, 100, 100);
  EXPECT_EQ(shown.At(50, 20), 0x37FFFFu);
  Outline(desktop, r, DCX_WINDOW | DCX_CACHE | DCX_LOCKWINDOWUPDATE);
  EXPECT_TRUE(LockWindowUpdate(nullptr));
  ASSERT_TRUE(plat::SnapshotScreen(&after));
  EXPECT_EQ(after.pixels, before.pixels);
  EXPECT_EQ(plat::ScreenOverlayCount(), 0u);
  DestroyWindow(w);
}

}  // namespace
