// Palettes on a 256-colour screen: realisation into the system palette,
// colour matching, palette indexes, WM_PALETTECHANGED. The 16-colour
// screen: its device capabilities and every colour drawn landing on the
// nearest of its 16 fixed colours.
#include <iterator>
#include <vector>

#include "gdi_test_helpers.h"

namespace {

using gdi_test::ScreenMode;
using gdi_test::Hex;
using gdi_test::Surface;

struct LogPal {
  WORD version = 0x300;
  WORD count = 0;
  PALETTEENTRY e[256];
  LOGPALETTE* get() { return reinterpret_cast<LOGPALETTE*>(this); }
};

// The static colours at both ends and a ramp of 236 colours between them,
// as an identity palette is made.
HPALETTE IdentityPalette(HDC dc) {
  LogPal lp;
  lp.count = 256;
  GetSystemPaletteEntries(dc, 0, 256, lp.e);
  for (int i = 10; i < 246; i++) lp.e[i] = PALETTEENTRY{static_cast<BYTE>(i), 3, static_cast<BYTE>(255 - i), 0};
  for (auto& e : lp.e) e.peFlags = 0;
  return CreatePalette(lp.get());
}

TEST(GdiPalette, ForegroundRealisationFillsTheSystemPalette) {
  ScreenMode screen(plat::ScreenColors::Palette256);
  Surface s(4, 4);
  PALETTEENTRY sys[256];
  ASSERT_EQ(GetSystemPaletteEntries(s.dc, 0, 256, sys), 256u);
  EXPECT_EQ(sys[0].peRed, 0);
  EXPECT_EQ(sys[255].peRed, 255);
  EXPECT_EQ(sys[249].peRed, 255);  // static red
  EXPECT_EQ(sys[249].peGreen, 0);
  HPALETTE pal = IdentityPalette(s.dc);
  ASSERT_NE(SelectPalette(s.dc, pal, FALSE), nullptr);
  EXPECT_EQ(RealizePalette(s.dc), 256u);
  EXPECT_EQ(RealizePalette(s.dc), 0u);  // nothing changed the second time
  ASSERT_EQ(GetSystemPaletteEntries(s.dc, 0, 256, sys), 256u);
  for (int i = 10; i < 246; i++) ASSERT_EQ(sys[i].peRed, i) << i;  // identity
  // Colours match the nearest colour on the screen.
  SetPixelV(s.dc, 0, 0, RGB(250, 2, 3));
  EXPECT_EQ(GetPixel(s.dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetNearestColor(s.dc, RGB(100, 4, 155)), RGB(100, 3, 155));
  // PALETTEINDEX takes the DC palette's entry.
  SetPixelV(s.dc, 1, 0, PALETTEINDEX(20));
  EXPECT_EQ(GetPixel(s.dc, 1, 0), RGB(20, 3, 235));
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(20, 3, 235)), 20u);
  // An 8-bit DIB of palette indexes draws the realised colours directly.
  struct {
    BITMAPINFOHEADER h;
    WORD idx[256];
  } dib{};
  dib.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 4, 1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  for (int i = 0; i < 256; i++) dib.idx[i] = static_cast<WORD>(i);
  const uint8_t bits[4] = {12, 200, 249, 0};
  StretchDIBits(s.dc, 0, 2, 4, 1, 0, 0, 4, 1, bits, reinterpret_cast<BITMAPINFO*>(&dib),
                DIB_PAL_COLORS, SRCCOPY);
  EXPECT_EQ(GetPixel(s.dc, 0, 2), RGB(12, 3, 243));
  EXPECT_EQ(GetPixel(s.dc, 1, 2), RGB(200, 3, 55));
  EXPECT_EQ(GetPixel(s.dc, 2, 2), RGB(255, 0, 0));
  SelectPalette(s.dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
  EXPECT_TRUE(DeleteObject(pal));
}

TEST(GdiPalette, NoStaticUseFreesAllButBlackAndWhite) {
  ScreenMode screen(plat::ScreenColors::Palette256);
  Surface s(2, 2);
  EXPECT_EQ(SetSystemPaletteUse(s.dc, SYSPAL_NOSTATIC), static_cast<UINT>(SYSPAL_STATIC));
  LogPal lp;
  lp.count = 254;
  for (int i = 0; i < 254; i++) lp.e[i] = PALETTEENTRY{static_cast<BYTE>(i + 1), 1, 1, 0};
  HPALETTE pal = CreatePalette(lp.get());
  SelectPalette(s.dc, pal, FALSE);
  EXPECT_EQ(RealizePalette(s.dc), 254u);
  PALETTEENTRY sys[256];
  GetSystemPaletteEntries(s.dc, 0, 256, sys);
  EXPECT_EQ(sys[1].peRed, 1);
  EXPECT_EQ(sys[254].peRed, 254);
  EXPECT_EQ(GetSystemPaletteUse(s.dc), static_cast<UINT>(SYSPAL_NOSTATIC));
  EXPECT_EQ(SetSystemPaletteUse(s.dc, SYSPAL_STATIC), static_cast<UINT>(SYSPAL_NOSTATIC));
  GetSystemPaletteEntries(s.dc, 0, 256, sys);
  EXPECT_EQ(sys[9].peRed, 166);  // the statics are back
  SelectPalette(s.dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
  DeleteObject(pal);
}

TEST(GdiPalette, EntriesResizeAndAnimate) {
  ScreenMode screen(plat::ScreenColors::Palette256);
  LogPal lp;
  lp.count = 2;
  lp.e[0] = PALETTEENTRY{1, 2, 3, PC_RESERVED};
  lp.e[1] = PALETTEENTRY{4, 5, 6, 0};
  HPALETTE pal = CreatePalette(lp.get());
  PALETTEENTRY got[4] = {};
  EXPECT_EQ(GetPaletteEntries(pal, 0, 4, got), 2u);
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 2u);
  EXPECT_TRUE(ResizePalette(pal, 4));
  EXPECT_EQ(GetPaletteEntries(pal, 0, 4, got), 4u);
  PALETTEENTRY set{9, 9, 9, 0};
  EXPECT_EQ(SetPaletteEntries(pal, 3, 1, &set), 1u);
  Surface s(2, 2);
  SelectPalette(s.dc, pal, FALSE);
  RealizePalette(s.dc);
  // Only the reserved entry animates, on the screen too.
  PALETTEENTRY anim[2] = {{77, 77, 77, 0}, {88, 88, 88, 0}};
  EXPECT_TRUE(AnimatePalette(pal, 0, 2, anim));
  GetPaletteEntries(pal, 0, 2, got);
  EXPECT_EQ(got[0].peRed, 77);
  EXPECT_EQ(got[1].peRed, 4);
  SetPixelV(s.dc, 0, 0, RGB(77, 77, 77));
  EXPECT_EQ(GetPixel(s.dc, 0, 0), RGB(77, 77, 77));
  SelectPalette(s.dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
  DeleteObject(pal);
  // A true-colour screen has no system palette.
  ScreenMode trueColor(plat::ScreenColors::TrueColor);
  EXPECT_EQ(GetSystemPaletteEntries(s.dc, 0, 256, got), 0u);
}

int g_changed = 0;
WPARAM g_changedBy = 0;

LRESULT CALLBACK PaletteProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PALETTECHANGED) {
    g_changed++;
    g_changedBy = wParam;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(GdiPalette, ChangingTheSystemPaletteTellsTopLevelWindows) {
  ScreenMode screen(plat::ScreenColors::Palette256);
  WNDCLASS wc{};
  wc.lpfnWndProc = PaletteProc;
  wc.lpszClassName = "GdiTestPalette";
  RegisterClass(&wc);
  HWND a = CreateWindowEx(0, "GdiTestPalette", "a", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                          nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  g_changed = 0;
  LogPal lp;
  lp.count = 1;
  lp.e[0] = PALETTEENTRY{1, 99, 7, 0};
  HPALETTE pal = CreatePalette(lp.get());
  HDC dc = GetDC(a);
  SelectPalette(dc, pal, FALSE);
  EXPECT_EQ(RealizePalette(dc), 1u);
  EXPECT_EQ(g_changed, 1);
  EXPECT_EQ(g_changedBy, reinterpret_cast<WPARAM>(a));
  RealizePalette(dc);  // no change: no message
  EXPECT_EQ(g_changed, 1);
  SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
  ReleaseDC(a, dc);
  DeleteObject(pal);
  DestroyWindow(a);
  UnregisterClass("GdiTestPalette", nullptr);
}

// Each window realises its own palette when another window changed the
// system palette, as the frame window does.
HPALETTE g_own[2];
HWND g_win[2];
int g_answers = 0;

LRESULT CALLBACK RealizingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) != hwnd && g_answers < 100) {
    g_answers++;
    HDC dc = GetDC(hwnd);
    HPALETTE old = SelectPalette(dc, g_own[hwnd == g_win[1]], FALSE);
    RealizePalette(dc);
    SelectPalette(dc, old, TRUE);
    ReleaseDC(hwnd, dc);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST(GdiPalette, WindowsAnsweringPaletteChangesSettle) {
  ScreenMode screen(plat::ScreenColors::Palette256);
  WNDCLASS wc{};
  wc.lpfnWndProc = RealizingProc;
  wc.lpszClassName = "GdiTestRealizing";
  RegisterClass(&wc);
  for (int k = 0; k < 2; k++) {
    LogPal lp;
    lp.count = 10;
    for (int i = 0; i < 10; i++)
      lp.e[i] = PALETTEENTRY{static_cast<BYTE>(k * 100 + i), 50, 60, 0};
    g_own[k] = CreatePalette(lp.get());
    g_win[k] = CreateWindowEx(0, "GdiTestRealizing", "w", WS_OVERLAPPED, 0, 0, 30, 30, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(g_win[k], nullptr);
  }
  g_answers = 0;
  HDC dc = GetDC(g_win[0]);
  SelectPalette(dc, g_own[0], FALSE);
  EXPECT_EQ(RealizePalette(dc), 10u);
  EXPECT_LT(g_answers, 5);
  // Both palettes' colours are on the screen now.
  EXPECT_EQ(GetNearestColor(dc, RGB(0, 50, 60)), RGB(0, 50, 60));
  EXPECT_EQ(GetNearestColor(dc, RGB(109, 50, 60)), RGB(109, 50, 60));
  SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), TRUE);
  ReleaseDC(g_win[0], dc);
  for (int k = 0; k < 2; k++) {
    DestroyWindow(g_win[k]);
    DeleteObject(g_own[k]);
  }
  UnregisterClass("GdiTestRealizing", nullptr);
}

TEST(GdiSixteenColours, DeviceCapsDescribeAFixedSixteenColourScreen) {
  struct Case {
    plat::ScreenColors mode;
    int bits, colours, sizePalette, reserved, colorRes;
    bool palette;
    UINT systemEntries;
  };
  const Case cases[] = {
      {plat::ScreenColors::Colors16, 4, 16, 0, 0, 4, false, 16},
      {plat::ScreenColors::Palette256, 8, 20, 256, 20, 18, true, 256},
      {plat::ScreenColors::TrueColor, 32, -1, 0, 0, 24, false, 0},
  };
  for (const Case& c : cases) {
    ScreenMode screen(c.mode);
    SCOPED_TRACE(c.bits);
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), c.bits);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), c.colours);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), c.sizePalette);
    EXPECT_EQ(GetDeviceCaps(dc, NUMRESERVED), c.reserved);
    EXPECT_EQ(GetDeviceCaps(dc, COLORRES), c.colorRes);
    EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0, c.palette);
    EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 256, nullptr), c.systemEntries);
    EXPECT_EQ(plat::ScreenHasPalette(), c.palette);
    ReleaseDC(nullptr, dc);
  }
}

// Pens, brushes, pixels, text and DIBs all land on the nearest of the 16
// colours, and the system palette and GetNearestColor say the same.
TEST(GdiSixteenColours, EveryColourDrawnLandsOnTheNearestVgaColour) {
  ScreenMode screen(plat::ScreenColors::Colors16);
  struct Case {
    COLORREF in, out;
  };
  const Case cases[] = {
      {RGB(250, 2, 3), RGB(255, 0, 0)},       {RGB(100, 100, 100), RGB(128, 128, 128)},
      {RGB(170, 170, 170), RGB(192, 192, 192)}, {RGB(0, 0, 90), RGB(0, 0, 128)},
      {RGB(200, 120, 40), RGB(128, 128, 0)},  {RGB(1, 0, 0), RGB(0, 0, 0)},
      {RGB(255, 255, 250), RGB(255, 255, 255)}, {RGB(0, 140, 130), RGB(0, 128, 128)},
  };
  constexpr int n = static_cast<int>(std::size(cases));
  Surface s(n, 6);
  PALETTEENTRY sys[16];
  ASSERT_EQ(GetSystemPaletteEntries(s.dc, 0, 256, sys), 16u);
  auto isSystemColour = [&](COLORREF c) {
    for (const PALETTEENTRY& e : sys)
      if (RGB(e.peRed, e.peGreen, e.peBlue) == c) return true;
    return false;
  };
  // Row 0: pixels; 1: a pen; 2: a brush; 3: a 24-bit DIB; 4: a bitmap
  // made from the DIB, blitted.
  std::vector<uint8_t> rgb(((n * 3 + 3) & ~3), 0);
  for (int i = 0; i < n; i++) {
    const COLORREF c = cases[i].in;
    SetPixelV(s.dc, i, 0, c);
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ oldPen = SelectObject(s.dc, pen);
    MoveToEx(s.dc, i, 1, nullptr);
    LineTo(s.dc, i + 1, 1);
    SelectObject(s.dc, oldPen);
    DeleteObject(pen);
    HBRUSH brush = CreateSolidBrush(c);
    RECT r{i, 2, i + 1, 3};
    FillRect(s.dc, &r, brush);
    DeleteObject(brush);
    rgb[static_cast<size_t>(i) * 3] = GetBValue(c);
    rgb[static_cast<size_t>(i) * 3 + 1] = GetGValue(c);
    rgb[static_cast<size_t>(i) * 3 + 2] = GetRValue(c);
  }
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), n, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  const auto* info = reinterpret_cast<const BITMAPINFO*>(&h);
  StretchDIBits(s.dc, 0, 3, n, 1, 0, 0, n, 1, rgb.data(), info, DIB_RGB_COLORS, SRCCOPY);
  HBITMAP device = CreateDIBitmap(s.screen, &h, CBM_INIT, rgb.data(), info, DIB_RGB_COLORS);
  HDC memory = CreateCompatibleDC(s.screen);
  HGDIOBJ oldBitmap = SelectObject(memory, device);
  BitBlt(s.dc, 0, 4, n, 1, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldBitmap);
  DeleteDC(memory);
  DeleteObject(device);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(Hex(cases[i].in));
    EXPECT_EQ(GetNearestColor(s.dc, cases[i].in), cases[i].out);
    EXPECT_TRUE(isSystemColour(cases[i].out));
    for (int row = 0; row < 5; row++) EXPECT_EQ(Hex(GetPixel(s.dc, i, row)), Hex(cases[i].out)) << "row " << row;
  }
  // Anti-aliased text edges take screen colours too.
  Surface text(40, 20);
  SetTextColor(text.dc, RGB(0, 0, 200));
  SetBkMode(text.dc, TRANSPARENT);
  TextOut(text.dc, 0, 0, "Wg@", 3);
  int inked = 0;
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++) {
      const COLORREF c = GetPixel(text.dc, x, y);
      EXPECT_TRUE(isSystemColour(c)) << x << "," << y << " " << Hex(c);
      inked += c == RGB(0, 0, 255);
    }
  EXPECT_GT(inked, 0);
}

}  // namespace
