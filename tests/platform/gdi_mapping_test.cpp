// Scaled logical units: MM_ANISOTROPIC with window and viewport extents
// maps points both ways, and blits, fills and clip rectangles drawn in
// logical units land where the scaled rectangle lies; MM_TEXT keeps one
// unit a pixel.
#include "gdi_test_helpers.h"

namespace {

using gdi_test::Surface;

TEST(GdiMapping, PointsMapThroughTheExtentsAndOrigins) {
  Surface s(4, 4);
  // MM_TEXT ignores extents.
  SIZE ext{};
  EXPECT_TRUE(SetViewportExtEx(s.dc, 3, 3, nullptr));
  GetViewportExtEx(s.dc, &ext);
  EXPECT_EQ(ext.cx, 1);
  POINT p{10, 10};
  DPtoLP(s.dc, &p, 1);
  EXPECT_EQ(p.x, 10);

  ASSERT_EQ(SetMapMode(s.dc, MM_ANISOTROPIC), MM_TEXT);
  SetWindowExtEx(s.dc, 100, 200, nullptr);
  SetViewportExtEx(s.dc, 150, 100, nullptr);
  SetViewportOrgEx(s.dc, 7, 0, nullptr);
  SetWindowOrgEx(s.dc, 0, 4, nullptr);
  EXPECT_FALSE(SetWindowExtEx(s.dc, 0, 5, nullptr));  // a zero extent is refused
  struct Case {
    POINT logical;
    POINT device;
  };
  const Case cases[] = {
      {{0, 4}, {7, 0}},        // the window origin lands on the viewport origin
      {{100, 204}, {157, 100}},
      {{1, 5}, {9, 1}},        // 1.5 rounds up, 0.5 rounds up
      {{-1, 3}, {5, -1}},      // -1.5 rounds away from zero, -0.5 too
  };
  for (const Case& c : cases) {
    POINT q = c.logical;
    LPtoDP(s.dc, &q, 1);
    EXPECT_EQ(q.x, c.device.x) << c.logical.x;
    EXPECT_EQ(q.y, c.device.y) << c.logical.y;
  }
  POINT back{157, 100};
  DPtoLP(s.dc, &back, 1);
  EXPECT_EQ(back.x, 100);
  EXPECT_EQ(back.y, 204);
}

// The colours of a row of pixels.
std::vector<COLORREF> Row(HDC dc, int y, int width) {
  std::vector<COLORREF> row;
  for (int x = 0; x < width; ++x) row.push_back(GetPixel(dc, x, y));
  return row;
}

TEST(GdiMapping, BlitsFillsAndClipsScaleLikeTheRectangleTheyMapTo) {
  // A 3 x 2 source: red, green, blue over black, white, grey.
  Surface src(3, 2);
  const COLORREF colours[6] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                               RGB(0, 0, 0), RGB(255, 255, 255), RGB(128, 128, 128)};
  for (int i = 0; i < 6; ++i) SetPixelV(src.dc, i % 3, i / 3, colours[i]);
  Surface scaled(9, 6), plain(9, 6);
  // Zoom 1.5 and 2: logical (0, 0, 3, 2) is device (0, 0, 4.5 -> 5, 4).
  SetMapMode(scaled.dc, MM_ANISOTROPIC);
  SetWindowExtEx(scaled.dc, 2, 1, nullptr);
  SetViewportExtEx(scaled.dc, 3, 2, nullptr);
  SetStretchBltMode(scaled.dc, COLORONCOLOR);
  SetStretchBltMode(plain.dc, COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(scaled.dc, 0, 0, 3, 2, src.dc, 0, 0, 3, 2, SRCCOPY));
  ASSERT_TRUE(StretchBlt(plain.dc, 0, 0, 5, 4, src.dc, 0, 0, 3, 2, SRCCOPY));
  // A fill of logical (4, 0, 6, 3) is device (6, 0, 9, 6), clipped to the
  // logical clip (4, 0, 5, 3): device (6, 0, 8 (7.5 rounded), 6).
  IntersectClipRect(scaled.dc, 4, 0, 5, 3);
  RECT box{};
  GetClipBox(scaled.dc, &box);
  EXPECT_EQ(box.left, 4);
  EXPECT_EQ(box.right, 5);
  RECT fill{4, 0, 6, 3};
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  FillRect(scaled.dc, &fill, brush);
  RECT plainFill{6, 0, 8, 6};
  FillRect(plain.dc, &plainFill, brush);
  DeleteObject(brush);
  SetMapMode(scaled.dc, MM_TEXT);
  SelectClipRgn(scaled.dc, nullptr);
  for (int y = 0; y < 6; ++y) EXPECT_EQ(Row(scaled.dc, y, 9), Row(plain.dc, y, 9)) << "row " << y;
}

}  // namespace
