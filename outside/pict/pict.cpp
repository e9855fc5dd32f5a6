// Qelpict: pictures under 16-bit handles, and the operations of the image
// control on them.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "dib_layout.h"
#include "qelpict.h"

using namespace qelpict;

namespace {

// Keeps pictures in a table whose index is the handle, and carries out the image control's
// operations on them. An operation finds its picture, then either edits the colours in place
// through EachColour or builds a new Dib and swaps it in, as Remap and the sharpening loop do. A
// swap also clears the crop rectangle, since that was chosen on the old picture. The table and the
// colour switch are shared by the whole process.
struct Picture {
  Dib dib;
  RECT crop = {0, 0, 0, 0};  // empty: the whole picture
};

// The automatic colour matching switch (on at start).
std::atomic<uint32_t> g_autocolor{1};

// Handles are the indexes 0 to 32766, which fit int16_t and leave -1 free for no picture.
constexpr size_t kMaxHandles = 0x7FFF;
std::vector<std::unique_ptr<Picture>>& Table() {
  static std::vector<std::unique_ptr<Picture>> table;
  return table;
}

Picture* Find(int16_t handle) {
  if (handle < 0 || size_t(handle) >= Table().size()) return nullptr;
  return Table()[size_t(handle)].get();
}

int16_t Add(std::unique_ptr<Picture> p) {
  auto& t = Table();
  // Reuses the lowest free slot, so a deleted handle's number can come back for another picture;
  // looking here before the limit test lets a full table take pictures again after a delete.
  for (size_t i = 0; i < t.size(); ++i) {
    if (!t[i]) {
      t[i] = std::move(p);
      return static_cast<int16_t>(i);
    }
  }
  if (t.size() >= kMaxHandles) return IMG_NO_HANDLE;
  t.push_back(std::move(p));
  return static_cast<int16_t>(t.size() - 1);
}

// A picture made from what maps each pixel of the new one to the old one.
template <typename Map>
bool Remap(Picture* p, int32_t width, int32_t rows, Map map) {
  // Built apart because the map may need old pixels that writing in place would already have
  // overwritten. Raw values can be copied since MakeLike keeps the depth, table and masks.
  Dib out;
  if (!MakeLike(p->dib, width, rows, &out)) return false;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x) {
      int32_t sx, sy;
      map(x, y, &sx, &sy);
      out.Set(x, y, p->dib.Get(sx, sy));
    }
  p->dib = std::move(out);
  p->crop = {0, 0, 0, 0};
  return true;
}

// Applies f to every colour: to the colour table of a palette picture, to
// the pixels of the others.
template <typename F>
void EachColour(Dib& d, F f) {
  if (d.shape.bits <= 8) {
    for (uint32_t i = 0; i < d.shape.colors; ++i) {
      uint8_t* e = d.Table() + 4 * i;
      const uint32_t c = f(uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
      e[0] = uint8_t(c), e[1] = uint8_t(c >> 8), e[2] = uint8_t(c >> 16);
    }
    return;
  }
  const uint32_t* m = d.shape.masks;
  for (int32_t y = 0; y < d.shape.rows; ++y)
    for (int32_t x = 0; x < d.shape.width; ++x) {
      const uint32_t c = f(d.Rgb(x, y));
      if (d.shape.bits == 24) {
        d.Set(x, y, c);
        continue;
      }
      // Back into the masks: each 8-bit channel scaled to its mask.
      uint32_t v = 0;
      const uint32_t ch[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
      for (int i = 0; i < 3; ++i) {
        if (m[i] == 0) continue;
        uint32_t shift = 0;
        while (((m[i] >> shift) & 1u) == 0) ++shift;
        const uint32_t max = m[i] >> shift;
        // Adding 127 rounds to nearest, making up for the rounding down in Channel: 131 on a 5-bit
        // mask gives (131 * 31 + 127) / 255 = 16, the value that 131 came from.
        v |= ((ch[i] * max + 127) / 255) << shift;
      }
      d.Set(x, y, v | (d.Get(x, y) & ~(m[0] | m[1] | m[2])));
    }
}

uint32_t Grey(uint32_t c) {
  // The weights add up to 1000 and 500 rounds to nearest: pure red gives (299 * 255 + 500) / 1000
  // = 76, and white stays 255.
  const uint32_t g = (299 * ((c >> 16) & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * (c & 0xFF) + 500) / 1000;
  return g << 16 | g << 8 | g;
}

}  // namespace

int16_t IMG_create_handle(const BITMAPINFOHEADER* dib) {
  Shape s;
  if (!ReadShape(dib, &s)) return IMG_NO_HANDLE;
  auto p = std::make_unique<Picture>();
  const auto* bytes = reinterpret_cast<const uint8_t*>(dib);
  p->dib.bytes.assign(bytes, bytes + s.total);
  p->dib.shape = s;
  // The caller's value may be 0 for BI_RGB, so the copy gets the size worked out from the shape.
  p->dib.Header()->biSizeImage = s.stride * uint32_t(s.rows);
  return Add(std::move(p));
}

int16_t IMG_copy_handle(int16_t handle) {
  Picture* p = Find(handle);
  if (p == nullptr) return IMG_NO_HANDLE;
  RECT r = p->crop;
  if (r.right <= r.left || r.bottom <= r.top) r = {0, 0, p->dib.shape.width, p->dib.shape.rows};
  auto copy = std::make_unique<Picture>();
  if (!MakeLike(p->dib, r.right - r.left, r.bottom - r.top, &copy->dib)) return IMG_NO_HANDLE;
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) copy->dib.Set(x - r.left, y - r.top, p->dib.Get(x, y));
  return Add(std::move(copy));
}

BITMAPINFOHEADER* IMG_bitmap_info(int16_t handle) {
  Picture* p = Find(handle);
  return p ? p->dib.Header() : nullptr;
}

uint32_t IMG_delete_bitmap(int16_t handle) {
  if (Find(handle) == nullptr) return 0;
  // The slot is emptied, not erased, since erasing would shift the later handles.
  Table()[size_t(handle)].reset();
  return 1;
}

uint32_t IMG_set_croprect(int16_t handle, int32_t x, int32_t y, int32_t width, int32_t height) {
  Picture* p = Find(handle);
  if (p == nullptr) return 0;
  // In 64 bits, so that no sum of the caller's numbers can overflow.
  const int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
  // In a wide enough picture, x = -10 with width 30 keeps columns 0 to 19: the left edge is cut to
  // 0, but the right edge is still x + width.
  const int64_t r = std::min<int64_t>(int64_t(x) + width, p->dib.shape.width);
  const int64_t b = std::min<int64_t>(int64_t(y) + height, p->dib.shape.rows);
  if (r <= l || b <= t) {
    p->crop = {0, 0, 0, 0};
  } else {
    p->crop = {LONG(l), LONG(t), LONG(r), LONG(b)};
  }
  return 1;
}

uint32_t IMG_rotate_bitmap(int16_t handle, int32_t degrees) {
  Picture* p = Find(handle);
  if (p == nullptr || degrees % 90 != 0) return 0;
  // Brings any multiple of 90 to 0 to 3 clockwise quarters; adding 4 mends a negative remainder:
  // -90 gives -1, then 3, and 450 gives 1.
  const int32_t quarter = ((degrees / 90) % 4 + 4) % 4;
  const int32_t w = p->dib.shape.width, h = p->dib.shape.rows;
  switch (quarter) {
    case 0:
      return 1;
    case 1:  // the new top row is the old left column, read upwards
      return Remap(p, h, w, [h](int32_t x, int32_t y, int32_t* sx, int32_t* sy) { *sx = y, *sy = h - 1 - x; });
    case 2:
      return Remap(p, w, h, [w, h](int32_t x, int32_t y, int32_t* sx, int32_t* sy) { *sx = w - 1 - x, *sy = h - 1 - y; });
    default:
      return Remap(p, h, w, [w](int32_t x, int32_t y, int32_t* sx, int32_t* sy) { *sx = w - 1 - y, *sy = x; });
  }
}

uint32_t IMG_flip_bitmapx(int16_t handle) {
  Picture* p = Find(handle);
  if (p == nullptr) return 0;
  const int32_t w = p->dib.shape.width;
  return Remap(p, w, p->dib.shape.rows, [w](int32_t x, int32_t y, int32_t* sx, int32_t* sy) { *sx = w - 1 - x, *sy = y; });
}

uint32_t IMG_flip_bitmapy(int16_t handle) {
  Picture* p = Find(handle);
  if (p == nullptr) return 0;
  const int32_t h = p->dib.shape.rows;
  return Remap(p, p->dib.shape.width, h, [h](int32_t x, int32_t y, int32_t* sx, int32_t* sy) { *sx = x, *sy = h - 1 - y; });
}

uint32_t IMG_invert_bitmap(int16_t handle) {
  Picture* p = Find(handle);
  if (p == nullptr) return 0;
  EachColour(p->dib, [](uint32_t c) { return ~c & 0xFFFFFF; });
  return 1;
}

uint32_t IMG_color_gray(int16_t handle) {
  Picture* p = Find(handle);
  if (p == nullptr) return 0;
  EachColour(p->dib, Grey);
  return 1;
}

uint32_t IMG_sharpen_bitmap(int16_t handle, int32_t amount) {
  Picture* p = Find(handle);
  if (p == nullptr) return 0;
  amount = std::clamp(amount, 0, 100);
  // Returns before the conversion, so a palette picture stays one.
  if (amount == 0) return 1;
  Dib src;
  if (!To24(p->dib, &src)) return 0;
  // Neighbours are read from src while results go to out, so that pixels already sharpened don't
  // feed into the next.
  Dib out = src;
  const int32_t w = src.shape.width, h = src.shape.rows;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = src.Get(x, y);
      // At the edges the missing neighbour is the pixel itself, adding no difference there.
      const uint32_t n[4] = {src.Get(std::max(x - 1, 0), y), src.Get(std::min(x + 1, w - 1), y),
                             src.Get(x, std::max(y - 1, 0)), src.Get(x, std::min(y + 1, h - 1))};
      uint32_t v = 0;
      for (int ch = 0; ch < 24; ch += 8) {
        const int32_t centre = int32_t((c >> ch) & 0xFF);
        int32_t lap = 4 * centre;
        for (uint32_t q : n) lap -= int32_t((q >> ch) & 0xFF);
        // A flat area has lap 0 and is unchanged. With centre 100, all neighbours 90 and amount
        // 50, lap is 40 and the channel becomes 120.
        v |= uint32_t(std::clamp(centre + lap * amount / 100, 0, 255)) << ch;
      }
      out.Set(x, y, v);
    }
  p->dib = std::move(out);
  p->crop = {0, 0, 0, 0};
  return 1;
}

uint32_t IMG_count_handles(void) {
  uint32_t n = 0;
  for (const auto& p : Table()) n += p != nullptr;
  return n;
}

QELPICT_API void IMGLOW_autocolor(uint32_t on) { g_autocolor.store(on != 0 ? 1 : 0); }

QELPICT_API uint32_t IMGLOW_get_autocolor(void) { return g_autocolor.load(); }
