// Rectangles drawn by the window manager's helpers: FillRect, FrameRect,
// InvertRect, DrawFocusRect, DrawEdge, DrawFrameControl.
#include <algorithm>

#include "gdi/geometry.h"
#include "gdi/gdi_private.h"
#include "gdi/user_calls.h"

using namespace plat::gdi;

namespace {

// Fills a rectangle (logical units) with a system colour.
void FillSys(const Target& t, const RECT& r, int color) {
  FillDeviceRect(t, ToDeviceRect(t, r), SolidPaint(t, SysColor(color)), R2_COPYPEN);
}

// One ring of an edge: top and left in one colour, bottom and right in the
// other (they own the top-right and bottom-left corners).
void EdgeRing(const Target& t, const RECT& r, UINT sides, int tl, int br) {
  // An empty or inverted rectangle must stop here: with left equal to right, the right strip would
  // still be one unit wide, at left - 1, outside the rectangle.
  if (r.right <= r.left || r.bottom <= r.top) return;
  // For a rectangle from 0,0 to 10,10 the top strip covers x 0 to 8, and the pixel at 9,0 is left
  // to the right strip.
  if (sides & BF_TOP) FillSys(t, RECT{r.left, r.top, r.right - 1, r.top + 1}, tl);
  if (sides & BF_LEFT) FillSys(t, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, tl);
  if (sides & BF_BOTTOM) FillSys(t, RECT{r.left, r.bottom - 1, r.right, r.bottom}, br);
  if (sides & BF_RIGHT) FillSys(t, RECT{r.right - 1, r.top, r.right, r.bottom}, br);
}

// Moves in just the sides that were drawn, so an undrawn side keeps its place and the middle fill
// reaches it. The result may be inverted for a tiny rectangle; EdgeRing and the middle fill in
// EdgeOn test for that.
RECT Shrink(RECT r, UINT sides) {
  if (sides & BF_LEFT) r.left++;
  if (sides & BF_TOP) r.top++;
  if (sides & BF_RIGHT) r.right--;
  if (sides & BF_BOTTOM) r.bottom--;
  return r;
}

// Picks the colours for up to two rings, draws the outer one, shrinks, draws the inner one, then
// fills what remains. Works in logical units on a target the caller has already opened, and writes
// to rect only when BF_ADJUST is set.
BOOL EdgeOn(Target& t, RECT* rect, UINT edge, UINT flags) {
  RECT r = *rect;
  UINT sides = flags & BF_RECT;
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  // Colours of each ring: top-left, bottom-right.
  int otl = -1, obr = -1, itl = -1, ibr = -1;
  // BF_MONO wins over BF_FLAT, and both ignore whether the edge is raised or sunken. A colour left
  // at -1 means the ring is neither drawn nor shrunk past.
  if (flags & BF_MONO) {
    if (outer) otl = obr = COLOR_WINDOWFRAME;
    if (inner) itl = ibr = COLOR_WINDOW;
  } else if (flags & BF_FLAT) {
    if (outer) otl = obr = COLOR_BTNSHADOW;
    if (inner) itl = ibr = COLOR_BTNFACE;
  } else {
    bool soft = (flags & BF_SOFT) != 0;
    // Equality, not a bit test: if both outer bits are set, neither case matches and no outer ring
    // is drawn. BF_SOFT swaps the top-left colours of the two rings; with EDGE_RAISED the
    // highlight moves from the inner ring to the outer one. The bottom-right colours stay the
    // same.
    if (outer == BDR_RAISEDOUTER) {
      otl = soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT;
      obr = COLOR_3DDKSHADOW;
    } else if (outer == BDR_SUNKENOUTER) {
      otl = soft ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW;
      obr = COLOR_BTNHIGHLIGHT;
    }
    if (inner == BDR_RAISEDINNER) {
      itl = soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT;
      ibr = COLOR_BTNSHADOW;
    } else if (inner == BDR_SUNKENINNER) {
      itl = soft ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW;
      ibr = COLOR_3DLIGHT;
    }
  }
  if (otl >= 0) {
    EdgeRing(t, r, sides, otl, obr);
    r = Shrink(r, sides);
  }
  if (itl >= 0) {
    EdgeRing(t, r, sides, itl, ibr);
    r = Shrink(r, sides);
  }
  if ((flags & BF_MIDDLE) && r.left < r.right && r.top < r.bottom)
    FillSys(t, r, (flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

// The check mark of a check box or menu item: 7 x 7 pixels at (x, y).
void CheckMark(const Target& t, int x, int y, int color) {
  // Top of the three-unit-high bar in each column. Column 2 covers rows 4 to 6 and column 6 covers
  // rows 0 to 2, which gives the height of 7.
  static const int kTop[7] = {2, 3, 4, 3, 2, 1, 0};
  for (int i = 0; i < 7; i++) FillSys(t, RECT{x + i, y + kTop[i], x + i + 1, y + kTop[i] + 3}, color);
}

// A filled triangle pointing in dir (0 up, 1 down, 2 left, 3 right),
// centred in r, of the given size.
void Arrow(const Target& t, const RECT& r, int dir, int size, int color) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // The paint is the same for each line, so it is made once here instead of going through FillSys.
  Paint p = SolidPaint(t, SysColor(color));
  for (int i = 0; i < size; i++) {
    RECT line;
    switch (dir) {
      // Row i is 2i + 1 wide, so size 3 gives rows of 1, 3 and 5 units, starting size / 2 above
      // the centre. The down case runs the widths backwards, and the left and right cases do the
      // same with columns.
      case 0: line = RECT{cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1}; break;
      case 1: line = RECT{cx - (size - 1 - i), cy - size / 2 + i, cx + (size - 1 - i) + 1,
                          cy - size / 2 + i + 1}; break;
      case 2: line = RECT{cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1}; break;
      default: line = RECT{cx - size / 2 + i, cy - (size - 1 - i), cx - size / 2 + i + 1,
                           cy + (size - 1 - i) + 1}; break;
    }
    FillDeviceRect(t, ToDeviceRect(t, line), p, R2_COPYPEN);
  }
}

// Draws both diagonals row by row, each row as two pieces two units wide. With w = 4, row 0 covers
// offsets 0-1 and 3-4 and row 3 covers the same ones from the other diagonal, so the cross is w
// high and w + 1 wide.
void CloseCross(const Target& t, const RECT& r, int color) {
  int w = std::min(r.right - r.left, r.bottom - r.top) / 2;
  int x0 = (r.left + r.right) / 2 - w / 2, y0 = (r.top + r.bottom) / 2 - w / 2;
  for (int i = 0; i < w; i++) {
    FillSys(t, RECT{x0 + i, y0 + i, x0 + i + 2, y0 + i + 1}, color);
    FillSys(t, RECT{x0 + w - 1 - i, y0 + i, x0 + w + 1 - i, y0 + i + 1}, color);
  }
}

void RadioButton(const Target& t, const RECT& r, UINT state) {
  // The button has a fixed size of 12 logical units at the top-left of r. From here on coordinates
  // are device pixels, so the code below calls the span functions directly; FillSys would convert
  // them a second time.
  RECT box = ToDeviceRect(t, RECT{r.left, r.top, r.left + 12, r.top + 12});
  auto ring = [&](RECT b, int color, int half) {
    // half: 0 upper-left half, 1 lower-right half, 2 whole.
    std::vector<Span> outer = EllipseSpans(b);
    RECT in = b;
    InflateRect(&in, -1, -1);
    // Taking the ellipse inset by one pixel away from the full one leaves just the outline.
    Region ringRgn = RegionCombine(RegionFromSpans(outer), RegionFromSpans(EllipseSpans(in)), RGN_DIFF);
    Paint p = SolidPaint(t, SysColor(color));
    for (const RECT& rc : ringRgn.rects)
      for (int y = rc.top; y < rc.bottom; y++)
        for (int x = rc.left; x < rc.right; x++) {
          // Splits the outline along the diagonal from top right to bottom left. In a box 12 wide,
          // the pixel at 0,5 sums to 5 and is upper; the one at 11,5 sums to 16 and is lower.
          bool upper = (x - b.left) + (y - b.top) < (b.right - b.left);
          if (half == 2 || (half == 0) == upper) FillSpan(t, y, x, x + 1, p, R2_COPYPEN);
        }
  };
  ring(box, COLOR_BTNSHADOW, 0);
  ring(box, COLOR_BTNHIGHLIGHT, 1);
  RECT in = box;
  InflateRect(&in, -1, -1);
  ring(in, COLOR_3DDKSHADOW, 0);
  ring(in, COLOR_3DLIGHT, 1);
  InflateRect(&in, -1, -1);
  bool grey = (state & (DFCS_PUSHED | DFCS_INACTIVE)) != 0;
  FillSpans(t, EllipseSpans(in), SolidPaint(t, SysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW)),
            R2_COPYPEN);
  if (state & DFCS_CHECKED) {
    RECT dot{box.left + 4, box.top + 4, box.left + 8, box.top + 8};
    FillSpans(t, EllipseSpans(dot),
              SolidPaint(t, SysColor((state & DFCS_INACTIVE) ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT)),
              R2_COPYPEN);
  }
}

}  // namespace

WINAPI_EXPORT int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  GdiLock lock(GdiMutex());
  Target t;
  // The null test comes first, so a null rectangle returns before drawing has begun and needs no
  // EndDraw.
  if (!rect || !BeginDraw(hdc, &t)) return 0;
  FillDeviceRect(t, ToDeviceRect(t, *rect), BrushPaint(t, brush), R2_COPYPEN);
  EndDraw(&t);
  return 1;
}

WINAPI_EXPORT int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!rect || !BeginDraw(hdc, &t)) return 0;
  // Converting before the strips are cut makes the frame one device pixel thick whatever the
  // mapping, unlike EdgeRing, which cuts its strips in logical units.
  RECT r = ToDeviceRect(t, *rect);
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  Paint p = BrushPaint(t, brush);
  FillDeviceRect(t, RECT{r.left, r.top, r.right, r.top + 1}, p, R2_COPYPEN);
  FillDeviceRect(t, RECT{r.left, r.bottom - 1, r.right, r.bottom}, p, R2_COPYPEN);
  // The side strips leave out the first and last rows, which the horizontal strips have already
  // painted, corners included.
  FillDeviceRect(t, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, p, R2_COPYPEN);
  FillDeviceRect(t, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, p, R2_COPYPEN);
  EndDraw(&t);
  return 1;
}

WINAPI_EXPORT BOOL InvertRect(HDC hdc, const RECT* rect) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!rect || !BeginDraw(hdc, &t)) return FALSE;
  // R2_NOT depends on the destination alone, so the paint needs no colour.
  Paint p;
  FillDeviceRect(t, ToDeviceRect(t, *rect), p, R2_NOT);
  EndDraw(&t);
  return TRUE;
}

WINAPI_EXPORT BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!rect || !BeginDraw(hdc, &t)) return FALSE;
  RECT r = ToDeviceRect(t, *rect);
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  // Every other pixel of the border is inverted: drawing twice undoes it.
  Paint p;
  // The parity uses device coordinates, not offsets from the rectangle, so the same device
  // rectangle always picks the same pixels.
  auto dot = [&](int x, int y) {
    if (((x + y) & 1) == 0) FillSpan(t, y, x, x + 1, p, R2_NOT);
  };
  for (int x = r.left; x < r.right; x++) {
    dot(x, r.top);
    // In a rectangle one pixel high, top and bottom are the same row; inverting it twice would
    // leave nothing visible. The test for the right column below guards a one-pixel width in the
    // same way.
    if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
  }
  for (int y = r.top + 1; y < r.bottom - 1; y++) {
    dot(r.left, y);
    if (r.right - 1 > r.left) dot(r.right - 1, y);
  }
  EndDraw(&t);
  return TRUE;
}

WINAPI_EXPORT BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!rect || !BeginDraw(hdc, &t)) return FALSE;
  // The caller's own rectangle is passed on, so BF_ADJUST hands back the area inside the edge.
  BOOL ok = EdgeOn(t, rect, edge, flags);
  EndDraw(&t);
  return ok;
}

// Draws the frame and glyph of a control from a copy of the rectangle; the caller's rectangle
// changes only at the end, under DFCS_ADJUSTRECT.
WINAPI_EXPORT BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!rect || !BeginDraw(hdc, &t)) return FALSE;
  RECT r = *rect;
  // The low byte selects the variant within a type; the pushed, inactive, checked, flat and adjust
  // flags lie above it.
  UINT kind = state & 0xFF;
  bool inactive = (state & DFCS_INACTIVE) != 0;
  bool pushed = (state & DFCS_PUSHED) != 0;
  int glyphColor = inactive ? COLOR_GRAYTEXT : COLOR_BTNTEXT;
  switch (type) {
    case DFC_BUTTON:
      // DFCS_BUTTONCHECK is zero and can't be tested as a bit, so the check box is what remains
      // after the radio and push tests.
      if (kind & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE | DFCS_BUTTONRADIOMASK)) {
        RadioButton(t, r, state);
      } else if (kind & DFCS_BUTTONPUSH) {
        RECT b = r;
        // In EdgeOn BF_FLAT takes precedence over BF_SOFT, so a flat button looks the same pushed
        // or not.
        EdgeOn(t, &b, pushed ? EDGE_SUNKEN : EDGE_RAISED,
               BF_RECT | BF_MIDDLE | BF_SOFT | (state & DFCS_FLAT ? BF_FLAT : 0));
      } else {
        // Check box (two- or three-state): a sunken square, white inside.
        RECT b{r.left, r.top, r.left + 13, r.top + 13};
        bool grey = pushed || inactive || (kind & DFCS_BUTTON3STATE);
        // BF_ADJUST moves b inside the two rings: 13 x 13 becomes 9 x 9, and the 7 x 7 mark placed
        // at offset 2 just fits.
        EdgeOn(t, &b, EDGE_SUNKEN, BF_RECT | BF_ADJUST | (state & DFCS_FLAT ? BF_FLAT : 0));
        FillSys(t, b, grey ? COLOR_BTNFACE : COLOR_WINDOW);
        if (state & DFCS_CHECKED)
          CheckMark(t, b.left + 2, b.top + 2,
                    (kind & DFCS_BUTTON3STATE) || inactive ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT);
      }
      break;
    case DFC_CAPTION:
    case DFC_SCROLL: {
      RECT b = r;
      if (!(type == DFC_SCROLL && kind == DFCS_SCROLLSIZEGRIP))
        EdgeOn(t, &b, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
      // Arrow size from the area inside the frame: a 16 x 16 control leaves 12 x 12, which gives
      // 4.
      int size = std::max(2, std::min(b.right - b.left, b.bottom - b.top) / 3);
      // Must follow the frame drawing, so that only the glyph moves when the button is pressed.
      if (pushed) OffsetRect(&b, 1, 1);
      if (type == DFC_CAPTION) {
        if (kind == DFCS_CAPTIONCLOSE) CloseCross(t, b, glyphColor);
        else if (kind == DFCS_CAPTIONMIN) FillSys(t, RECT{b.left + 3, b.bottom - 5, b.right - 5, b.bottom - 3}, glyphColor);
        else if (kind == DFCS_CAPTIONMAX) {
          // For a 16 x 16 button not pushed, b runs from 2 to 14 and this box from 4 to 11. Its
          // top bar is two units thick, like a title bar.
          RECT m{b.left + 2, b.top + 2, b.right - 3, b.bottom - 3};
          FillSys(t, RECT{m.left, m.top, m.right, m.top + 2}, glyphColor);
          FillSys(t, RECT{m.left, m.top, m.left + 1, m.bottom}, glyphColor);
          FillSys(t, RECT{m.right - 1, m.top, m.right, m.bottom}, glyphColor);
          FillSys(t, RECT{m.left, m.bottom - 1, m.right, m.bottom}, glyphColor);
        } else if (kind == DFCS_CAPTIONRESTORE) {
          // Two small overlapping windows.
          int s = std::max(5, std::min(b.right - b.left, b.bottom - b.top) - 2);
          // The back window, up and to the right, is drawn first so that the front one's fill can
          // cover the overlap.
          for (int k = 0; k < 2; k++) {
            int x = b.left + 2 + (1 - k) * 2, y = b.top + 1 + k * 2;
            RECT w{x, y, x + s - 2, y + s - 2};
            if (k == 1) FillSys(t, w, COLOR_BTNFACE);  // the front one hides the back one
            FillSys(t, RECT{w.left, w.top, w.right, w.top + 2}, glyphColor);
            FillSys(t, RECT{w.left, w.top, w.left + 1, w.bottom}, glyphColor);
            FillSys(t, RECT{w.right - 1, w.top, w.right, w.bottom}, glyphColor);
            FillSys(t, RECT{w.left, w.bottom - 1, w.right, w.bottom}, glyphColor);
          }
        } else {
          Arrow(t, b, 0, size, glyphColor);
        }
      } else {
        static const int kDir[4] = {0, 1, 2, 3};
        // The scroll kinds 0 to 3 match Arrow's directions, and as kind is unsigned this test also
        // keeps the index within kDir.
        if (kind <= DFCS_SCROLLRIGHT) Arrow(t, b, kDir[kind], size, glyphColor);
        else if (kind == DFCS_SCROLLCOMBOBOX) Arrow(t, b, 1, size, glyphColor);
      }
      break;
    }
    case DFC_MENU:
    case DFC_POPUPMENU:
      // Menu glyphs are painted over whatever is there, with no frame or background, and in the
      // menu text colour even when inactive.
      if (kind == DFCS_MENUCHECK) {
        CheckMark(t, (r.left + r.right) / 2 - 3, (r.top + r.bottom) / 2 - 4, COLOR_MENUTEXT);
      } else if (kind == DFCS_MENUBULLET) {
        int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        RECT d = ToDeviceRect(t, RECT{cx - 2, cy - 2, cx + 3, cy + 3});
        FillSpans(t, EllipseSpans(d), SolidPaint(t, SysColor(COLOR_MENUTEXT)), R2_COPYPEN);
      } else {
        Arrow(t, r, 3, std::max(2, (r.bottom - r.top) / 3), COLOR_MENUTEXT);
      }
      break;
    // Drawing has already begun, so an unknown type must end it before failing; the caller's
    // rectangle stays unchanged.
    default: EndDraw(&t); return FALSE;
  }
  // Two units a side matches the two rings of a full edge: 0,0,20,20 becomes 2,2,18,18.
  if (state & DFCS_ADJUSTRECT) InflateRect(rect, -2, -2);
  EndDraw(&t);
  return TRUE;
}
