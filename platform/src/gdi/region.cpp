// Regions kept as y-x banded rectangles: combining, testing, the region
// calls, and the DC's own clip region.
#include <algorithm>
#include <climits>
#include <cstring>

#include "gdi/geometry.h"
#include "gdi/gdi_private.h"

namespace plat::gdi {

namespace {

struct Interval {
  int x0;
  int x1;
};

// Union of the intervals (sorted, merged).
std::vector<Interval> Normalize(std::vector<Interval> v) {
  std::sort(v.begin(), v.end(), [](const Interval& a, const Interval& b) { return a.x0 < b.x0; });
  std::vector<Interval> out;
  for (const Interval& i : v) {
    if (i.x0 >= i.x1) continue;
    if (!out.empty() && i.x0 <= out.back().x1)
      out.back().x1 = std::max(out.back().x1, i.x1);
    else
      out.push_back(i);
  }
  return out;
}

bool Inside(const std::vector<Interval>& v, int x) {
  for (const Interval& i : v)
    if (x >= i.x0 && x < i.x1) return true;
  return false;
}

std::vector<Interval> CombineIntervals(const std::vector<Interval>& a,
                                       const std::vector<Interval>& b, int mode) {
  std::vector<int> xs;
  for (const Interval& i : a) xs.insert(xs.end(), {i.x0, i.x1});
  for (const Interval& i : b) xs.insert(xs.end(), {i.x0, i.x1});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Interval> out;
  for (size_t k = 0; k + 1 < xs.size(); k++) {
    bool ia = Inside(a, xs[k]);
    bool ib = Inside(b, xs[k]);
    bool in = false;
    switch (mode) {
      case RGN_AND: in = ia && ib; break;
      case RGN_OR: in = ia || ib; break;
      case RGN_XOR: in = ia != ib; break;
      case RGN_DIFF: in = ia && !ib; break;
      default: in = ia; break;
    }
    if (!in) continue;
    if (!out.empty() && out.back().x1 == xs[k])
      out.back().x1 = xs[k + 1];
    else
      out.push_back(Interval{xs[k], xs[k + 1]});
  }
  return out;
}

std::vector<Interval> BandOf(const Region& r, int y0, int y1) {
  std::vector<Interval> v;
  for (const RECT& rc : r.rects)
    if (rc.top <= y0 && rc.bottom >= y1) v.push_back(Interval{rc.left, rc.right});
  return Normalize(std::move(v));
}

// Appends a band, joining it to the band above when they have the same
// intervals and touch.
void AppendBand(Region* out, int y0, int y1, const std::vector<Interval>& v, int* lastStart,
                int* lastCount) {
  if (v.empty()) return;
  if (*lastCount == static_cast<int>(v.size()) && *lastStart >= 0 &&
      out->rects[static_cast<size_t>(*lastStart)].bottom == y0) {
    bool same = true;
    for (size_t i = 0; i < v.size(); i++) {
      const RECT& r = out->rects[static_cast<size_t>(*lastStart) + i];
      if (r.left != v[i].x0 || r.right != v[i].x1) same = false;
    }
    if (same) {
      for (size_t i = 0; i < v.size(); i++)
        out->rects[static_cast<size_t>(*lastStart) + i].bottom = y1;
      return;
    }
  }
  *lastStart = static_cast<int>(out->rects.size());
  *lastCount = static_cast<int>(v.size());
  for (const Interval& i : v) out->rects.push_back(RECT{i.x0, y0, i.x1, y1});
}

}  // namespace

RECT Region::Box() const {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects[0];
  for (const RECT& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

int Region::Type() const {
  if (rects.empty()) return NULLREGION;
  return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void Region::SetRect(const RECT& r) {
  rects.clear();
  RECT n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
         std::max(r.top, r.bottom)};
  if (n.left < n.right && n.top < n.bottom) rects.push_back(n);
}

void Region::Offset(int dx, int dy) {
  for (RECT& r : rects) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

bool Region::Contains(int x, int y) const {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

Region RegionCombine(const Region& a, const Region& b, int mode) {
  if (mode == RGN_COPY) return a;
  if (mode == RGN_AND && (a.Empty() || b.Empty())) return Region{};
  std::vector<int> ys;
  for (const RECT& r : a.rects) ys.insert(ys.end(), {static_cast<int>(r.top), static_cast<int>(r.bottom)});
  for (const RECT& r : b.rects) ys.insert(ys.end(), {static_cast<int>(r.top), static_cast<int>(r.bottom)});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Region out;
  int lastStart = -1, lastCount = 0;
  for (size_t k = 0; k + 1 < ys.size(); k++) {
    std::vector<Interval> v =
        CombineIntervals(BandOf(a, ys[k], ys[k + 1]), BandOf(b, ys[k], ys[k + 1]), mode);
    AppendBand(&out, ys[k], ys[k + 1], v, &lastStart, &lastCount);
  }
  return out;
}

Region RegionFromSpans(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
  });
  Region out;
  int lastStart = -1, lastCount = 0;
  size_t i = 0;
  while (i < spans.size()) {
    int y = spans[i].y;
    std::vector<Interval> v;
    while (i < spans.size() && spans[i].y == y) {
      v.push_back(Interval{spans[i].x0, spans[i].x1});
      i++;
    }
    AppendBand(&out, y, y + 1, Normalize(std::move(v)), &lastStart, &lastCount);
  }
  return out;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

HRGN NewRegion(Region r) {
  RegionObject* o = new RegionObject;
  o->rgn = std::move(r);
  return static_cast<HRGN>(Register(o, OBJ_REGION));
}

RegionObject* LookupRgn(HRGN h) { return LookupAs<RegionObject>(h, OBJ_REGION); }

// A region that covers every coordinate a surface can have.
Region Everything() {
  Region r;
  r.SetRect(RECT{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27});
  return r;
}

// The type of what a DC can draw on after its clip changed.
int EffectiveType(HDC hdc) {
  Target t;
  if (!BeginDraw(hdc, &t)) return ERROR;
  if (!t.store) {
    // A DC without pixels of its own (the display): its own clip, if any.
    return t.dc->st.hasClip ? std::max(t.dc->st.clip.Type(), static_cast<int>(NULLREGION))
                            : SIMPLEREGION;
  }
  return t.clip.Type();
}

}  // namespace

WINAPI_EXPORT HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  GdiLock lock(GdiMutex());
  Region r;
  r.SetRect(RECT{left, top, right, bottom});
  return NewRegion(std::move(r));
}

WINAPI_EXPORT HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

WINAPI_EXPORT HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ew, int eh) {
  GdiLock lock(GdiMutex());
  RECT b = NormalizeBox(left, top, right, bottom);
  return NewRegion(RegionFromSpans(RoundRectSpans(b, ew, eh)));
}

WINAPI_EXPORT HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  GdiLock lock(GdiMutex());
  RECT b = NormalizeBox(left, top, right, bottom);
  return NewRegion(RegionFromSpans(EllipseSpans(b)));
}

WINAPI_EXPORT HRGN CreateEllipticRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

WINAPI_EXPORT HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  if (!points || count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiLock lock(GdiMutex());
  std::vector<POINT> pts(points, points + count);
  std::vector<std::vector<POINT>> polys{pts};
  return NewRegion(RegionFromSpans(PolygonSpans(polys, fillMode == WINDING)));
}

WINAPI_EXPORT int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  GdiLock lock(GdiMutex());
  RegionObject* d = LookupRgn(dest);
  RegionObject* ra = LookupRgn(a);
  RegionObject* rb = mode == RGN_COPY ? nullptr : LookupRgn(b);
  if (!d || !ra || (mode != RGN_COPY && !rb) || mode < RGN_AND || mode > RGN_COPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  d->rgn = RegionCombine(ra->rgn, rb ? rb->rgn : Region{}, mode);
  return d->rgn.Type();
}

WINAPI_EXPORT int OffsetRgn(HRGN rgn, int dx, int dy) {
  GdiLock lock(GdiMutex());
  RegionObject* r = LookupRgn(rgn);
  if (!r) return ERROR;
  r->rgn.Offset(dx, dy);
  return r->rgn.Type();
}

WINAPI_EXPORT int GetRgnBox(HRGN rgn, LPRECT box) {
  GdiLock lock(GdiMutex());
  RegionObject* r = LookupRgn(rgn);
  if (!r || !box) return ERROR;
  *box = r->rgn.Box();
  return r->rgn.Type();
}

WINAPI_EXPORT BOOL PtInRegion(HRGN rgn, int x, int y) {
  GdiLock lock(GdiMutex());
  RegionObject* r = LookupRgn(rgn);
  return r && r->rgn.Contains(x, y);
}

WINAPI_EXPORT BOOL RectInRegion(HRGN rgn, const RECT* rect) {
  GdiLock lock(GdiMutex());
  RegionObject* r = LookupRgn(rgn);
  if (!r || !rect) return FALSE;
  Region q;
  q.SetRect(*rect);
  return !RegionCombine(r->rgn, q, RGN_AND).Empty();
}

WINAPI_EXPORT BOOL EqualRgn(HRGN a, HRGN b) {
  GdiLock lock(GdiMutex());
  RegionObject* ra = LookupRgn(a);
  RegionObject* rb = LookupRgn(b);
  if (!ra || !rb) return FALSE;
  // Banded regions are canonical: equal areas have equal rectangles.
  Region x = RegionCombine(ra->rgn, rb->rgn, RGN_XOR);
  return x.Empty();
}

WINAPI_EXPORT BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  GdiLock lock(GdiMutex());
  RegionObject* r = LookupRgn(rgn);
  if (!r) return FALSE;
  r->rgn.SetRect(RECT{left, top, right, bottom});
  return TRUE;
}

WINAPI_EXPORT DWORD GetRegionData(HRGN rgn, DWORD size, LPRGNDATA data) {
  GdiLock lock(GdiMutex());
  RegionObject* r = LookupRgn(rgn);
  if (!r) return 0;
  DWORD rectBytes = static_cast<DWORD>(r->rgn.rects.size() * sizeof(RECT));
  DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER)) + rectBytes;
  if (!data) return need;
  if (size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(r->rgn.rects.size());
  data->rdh.nRgnSize = rectBytes;
  data->rdh.rcBound = r->rgn.Box();
  if (rectBytes) std::memcpy(data->Buffer, r->rgn.rects.data(), rectBytes);
  return need;
}

// ---------------------------------------------------------------------------
// Painting regions.

namespace {

BOOL PaintRegionWith(HDC hdc, const Region& rgn, HBRUSH brush, bool invert) {
  Target t;
  if (!BeginDraw(hdc, &t)) return FALSE;
  Region r = rgn;
  r.Offset(t.dx, t.dy);
  if (invert) {
    Paint p;
    p.color = 0;
    FillRegion(t, r, p, R2_NOT);
  } else {
    Paint p = BrushPaint(t, brush);
    FillRegion(t, r, p, R2_COPYPEN);
  }
  EndDraw(&t);
  return TRUE;
}

}  // namespace

WINAPI_EXPORT BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  GdiLock lock(GdiMutex());
  RegionObject* r = LookupRgn(rgn);
  if (!r) return FALSE;
  return PaintRegionWith(hdc, r->rgn, brush, false);
}

WINAPI_EXPORT BOOL PaintRgn(HDC hdc, HRGN rgn) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  RegionObject* r = LookupRgn(rgn);
  if (!dc || !r) return FALSE;
  return PaintRegionWith(hdc, r->rgn, dc->st.brush, false);
}

WINAPI_EXPORT BOOL InvertRgn(HDC hdc, HRGN rgn) {
  GdiLock lock(GdiMutex());
  RegionObject* r = LookupRgn(rgn);
  if (!r) return FALSE;
  return PaintRegionWith(hdc, r->rgn, nullptr, true);
}

WINAPI_EXPORT BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height) {
  GdiLock lock(GdiMutex());
  RegionObject* r = LookupRgn(rgn);
  if (!r || width < 0 || height < 0) return FALSE;
  // The frame is the region less the region shrunk by the frame's size.
  Region inner = r->rgn;
  const int offs[4][2] = {{width, 0}, {-width, 0}, {0, height}, {0, -height}};
  for (const auto& o : offs) {
    Region moved = r->rgn;
    moved.Offset(o[0], o[1]);
    inner = RegionCombine(inner, moved, RGN_AND);
  }
  return PaintRegionWith(hdc, RegionCombine(r->rgn, inner, RGN_DIFF), brush, false);
}

// ---------------------------------------------------------------------------
// The DC's own clip region.

WINAPI_EXPORT int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) return ERROR;
  RegionObject* r = rgn ? LookupRgn(rgn) : nullptr;
  if (rgn && !r) return ERROR;
  if (!r) {
    if (mode != RGN_COPY) return ERROR;
    dc->st.hasClip = false;
    dc->st.clip.rects.clear();
    return EffectiveType(hdc);
  }
  if (mode == RGN_COPY) {
    dc->st.clip = r->rgn;
  } else {
    Region cur = dc->st.hasClip ? dc->st.clip : Everything();
    dc->st.clip = RegionCombine(cur, r->rgn, mode);
  }
  dc->st.hasClip = true;
  return EffectiveType(hdc);
}

WINAPI_EXPORT int SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

WINAPI_EXPORT int GetClipBox(HDC hdc, LPRECT rect) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!rect || !BeginDraw(hdc, &t)) return ERROR;
  if (!t.store) {
    RECT screen{0, 0, GetDeviceCaps(hdc, HORZRES), GetDeviceCaps(hdc, VERTRES)};
    Region r;
    r.SetRect(screen);
    if (t.dc->st.hasClip) r = RegionCombine(r, t.dc->st.clip, RGN_AND);
    *rect = r.Box();
    POINT o = LogicalOffset(t.dc);
    OffsetRect(rect, -o.x, -o.y);
    return r.Type();
  }
  *rect = t.clip.Box();
  OffsetRect(rect, -t.dc->origin.x, -t.dc->origin.y);
  const POINT a = DeviceToLogical(t.dc, POINT{rect->left, rect->top});
  const POINT b = DeviceToLogical(t.dc, POINT{rect->right, rect->bottom});
  *rect = RECT{a.x, a.y, b.x, b.y};
  return t.clip.Type();
}

WINAPI_EXPORT int GetClipRgn(HDC hdc, HRGN rgn) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  RegionObject* r = LookupRgn(rgn);
  if (!dc || !r) return -1;
  if (!dc->st.hasClip) return 0;
  r->rgn = dc->st.clip;
  return 1;
}

namespace {

int ChangeClipRect(HDC hdc, int left, int top, int right, int bottom, int mode) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) return ERROR;
  const POINT a = LogicalToDevice(dc, POINT{left, top}), b = LogicalToDevice(dc, POINT{right, bottom});
  Region r;
  r.SetRect(RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)});
  Region cur = dc->st.hasClip ? dc->st.clip : Everything();
  dc->st.clip = RegionCombine(cur, r, mode);
  dc->st.hasClip = true;
  return EffectiveType(hdc);
}

}  // namespace

WINAPI_EXPORT int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ChangeClipRect(hdc, left, top, right, bottom, RGN_AND);
}

WINAPI_EXPORT int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return ChangeClipRect(hdc, left, top, right, bottom, RGN_DIFF);
}

WINAPI_EXPORT int OffsetClipRgn(HDC hdc, int dx, int dy) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) return ERROR;
  if (dc->st.hasClip) dc->st.clip.Offset(dx, dy);
  return EffectiveType(hdc);
}

WINAPI_EXPORT BOOL RectVisible(HDC hdc, const RECT* rect) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!rect || !BeginDraw(hdc, &t)) return FALSE;
  Region q;
  q.SetRect(*rect);
  q.Offset(t.dx, t.dy);
  return !RegionCombine(t.clip, q, RGN_AND).Empty();
}

WINAPI_EXPORT BOOL PtVisible(HDC hdc, int x, int y) {
  GdiLock lock(GdiMutex());
  Target t;
  if (!BeginDraw(hdc, &t)) return FALSE;
  return t.clip.Contains(x + t.dx, y + t.dy);
}
