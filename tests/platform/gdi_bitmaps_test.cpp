// LoadBitmap (module resources and the system's own bitmaps) and icons.
#include <string>

#include "gdi_test_helpers.h"

namespace {

using gdi_test::Surface;

COLORREF PixelOf(HBITMAP bm, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

SIZE SizeOf(HBITMAP bm, int* bits = nullptr) {
  BITMAP b{};
  GetObject(bm, sizeof(b), &b);
  if (bits) *bits = b.bmBitsPixel;
  return SIZE{b.bmWidth, b.bmHeight};
}

TEST(GdiBitmaps, ResourceBitmapsLoadAndDamagedOnesFail) {
  HMODULE mod = LoadLibrary("GdiBitmaps.dll");
  ASSERT_NE(mod, nullptr);
  HBITMAP bm = LoadBitmap(mod, MAKEINTRESOURCE(100));
  ASSERT_NE(bm, nullptr);
  SIZE sz = SizeOf(bm);
  EXPECT_EQ(sz.cx, 4);
  EXPECT_EQ(sz.cy, 2);
  const COLORREF bottom[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(0, 0, 0)};
  for (int x = 0; x < 4; x++) {
    EXPECT_EQ(PixelOf(bm, x, 1), bottom[x]) << x;
    EXPECT_EQ(PixelOf(bm, x, 0), RGB(0, 0, 255)) << x;
  }
  DeleteObject(bm);
  // Pixels cut short, a colour table past the end, no such bitmap.
  for (int id : {101, 102, 103}) EXPECT_EQ(LoadBitmap(mod, MAKEINTRESOURCE(id)), nullptr) << id;
  FreeLibrary(mod);
}

TEST(GdiBitmaps, SystemBitmapsHaveTheirSizes) {
  struct Row {
    int id;
    int w, h, bits;
  };
  const Row rows[] = {
      {OBM_CHECKBOXES, 52, 39, 32}, {OBM_CHECK, 14, 14, 1},    {OBM_UPARROW, 16, 16, 32},
      {OBM_DNARROWD, 16, 16, 32},   {OBM_COMBO, 16, 16, 32},   {OBM_CLOSE, 16, 14, 32},
      {OBM_MNARROW, 16, 16, 1},     {OBM_BTNCORNERS, 5, 5, 1}, {OBM_SIZE, 16, 16, 32},
  };
  for (const Row& r : rows) {
    HBITMAP bm = LoadBitmap(nullptr, MAKEINTRESOURCE(r.id));
    ASSERT_NE(bm, nullptr) << r.id;
    int bits = 0;
    SIZE sz = SizeOf(bm, &bits);
    EXPECT_EQ(sz.cx, r.w) << r.id;
    EXPECT_EQ(sz.cy, r.h) << r.id;
    EXPECT_EQ(bits, r.bits) << r.id;
    if (r.id == OBM_CHECKBOXES) {
      // The second image of the first row is a checked box: its check mark
      // is in the window text colour.
      EXPECT_EQ(PixelOf(bm, 13 + 6, 9), GetSysColor(COLOR_WINDOWTEXT));
      EXPECT_EQ(PixelOf(bm, 3, 3), GetSysColor(COLOR_WINDOW));
      ASSERT_TRUE(plat::SnapshotBitmapToPng(bm, gdi_test::OutDir() + "/checkboxes.png"));
    }
    DeleteObject(bm);
  }
  EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(1234)), nullptr);
}

TEST(GdiBitmaps, DrawIconLeavesTheTransparentPartAlone) {
  HICON icon = LoadIcon(nullptr, IDI_APPLICATION);
  ASSERT_NE(icon, nullptr);
  Surface s(40, 40);
  PatBlt(s.dc, 0, 0, 40, 40, BLACKNESS);
  ASSERT_TRUE(DrawIcon(s.dc, 4, 4, icon));
  int changed = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++)
      if (GetPixel(s.dc, x, y) != RGB(0, 0, 0)) changed++;
  EXPECT_GT(changed, 50);
  EXPECT_EQ(GetPixel(s.dc, 2, 2), RGB(0, 0, 0));
  EXPECT_FALSE(DrawIcon(s.dc, 0, 0, reinterpret_cast<HICON>(0x1234)));
}

// An icon's colours become the screen's nearest on the 256- and 16-colour
// screens, as other drawings' do, and stay as they are on true colour.
TEST(GdiBitmaps, IconColoursAreMatchedToTheScreen) {
  const COLORREF in = RGB(200, 120, 40);
  constexpr int kSide = 4;
  const BYTE andBits[kSide * 2] = {};  // 16-bit rows, all opaque
  BYTE xorBits[kSide * kSide * 4];
  for (int i = 0; i < kSide * kSide; i++) {
    xorBits[i * 4] = GetBValue(in);
    xorBits[i * 4 + 1] = GetGValue(in);
    xorBits[i * 4 + 2] = GetRValue(in);
    xorBits[i * 4 + 3] = 0;
  }
  HICON icon = CreateIcon(nullptr, kSide, kSide, 1, 32, andBits, xorBits);
  ASSERT_NE(icon, nullptr);
  const plat::ScreenColors modes[] = {plat::ScreenColors::TrueColor, plat::ScreenColors::Palette256,
                                      plat::ScreenColors::Colors16};
  for (plat::ScreenColors mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    gdi_test::ScreenMode screen(mode);
    Surface s(20, 10);
    const COLORREF want = GetNearestColor(s.dc, in);
    if (mode == plat::ScreenColors::TrueColor) EXPECT_EQ(want, in);
    else EXPECT_NE(want, in);
    ASSERT_TRUE(DrawIcon(s.dc, 0, 0, icon));
    ASSERT_TRUE(DrawIconEx(s.dc, 10, 0, icon, 8, 8, 0, nullptr, DI_NORMAL));
    for (POINT p : {POINT{0, 0}, POINT{3, 3}, POINT{10, 0}, POINT{17, 7}})
      EXPECT_EQ(gdi_test::Hex(GetPixel(s.dc, p.x, p.y)), gdi_test::Hex(want)) << p.x << "," << p.y;
  }
  DestroyIcon(icon);
}

}  // namespace
