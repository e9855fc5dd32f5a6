// Decoding a wavelet stream plane by plane with the decoder's plane
// decoders, the chunks routed as a progressive decoder routes them: each
// pass opens with planes 0, 1, 2, then the plane that has received the
// fewest rows of the level goes next. Gives the full-resolution planes and
// the rows each chunk announced.
#pragma once

#include <cstdlib>
#include <vector>

#include "wavelet_format.h"
#include "wavelet_plane.h"
#include "wavenc_util.h"
#include "ziq_stream.h"

namespace wavenc {

struct PlaneDecode {
  uint32_t status = 0;  // an internal status of the plane decoder, or 1 for a routing fault
  uint32_t width = 0, height = 0, planes = 0, flags = 0;
  std::vector<Bytes> samples;               // per plane, height x width bytes
  std::vector<std::vector<uint32_t>> rows;  // per plane, per pass: rows announced
  int miniatureAfterPass = -1;              // the pass whose chunks all precede the miniature mark
};

inline void* PlaneAlloc(void*, uint64_t size) { return std::malloc(size ? size : 1); }
inline void PlaneFree(void*, void* p) { std::free(p); }
inline void* RawAlloc(uint32_t size) { return std::malloc(size ? size : 1); }
inline void RawFree(void* p) { std::free(p); }

inline PlaneDecode DecodePlanes(const Bytes& stream) {
  PlaneDecode out;
  std::vector<Segment> segs = Segments(stream);
  if (segs.empty() || segs[0].type != ZIQ_SEG_WAVELET_HEADER) {
    out.status = 1;
    return out;
  }
  ziq::WaveletHeaderFields hdr{};
  out.status = ziq::ReadWaveletHeader(segs[0].payload.data(), static_cast<uint32_t>(segs[0].payload.size()), &hdr);
  if (out.status) return out;
  out.width = hdr.columns;
  out.height = hdr.rows;
  out.flags = hdr.planeFlags;
  out.planes = (hdr.planeFlags & 1) ? 3 : 1;
  const ziq::WaveletMemory mem{nullptr, PlaneAlloc, PlaneFree, {RawAlloc, RawFree}};
  std::vector<ziq::WaveletPlane*> planes(out.planes, nullptr);
  for (uint32_t p = 0; p < out.planes && !out.status; ++p)
    out.status = ziq::WaveletPlaneCreate(hdr, p, false, mem, &planes[p]);
  out.samples.assign(out.planes, Bytes(static_cast<size_t>(out.width) * out.height));
  out.rows.assign(out.planes, std::vector<uint32_t>());
  uint32_t pass = 0;  // 0 = LL, 1..4 the levels
  std::vector<uint32_t> got(out.planes, 0);
  std::vector<uint32_t> delivered(out.planes, 0);
  Bytes buffer(2 * static_cast<size_t>(out.width) + 16);
  for (size_t i = 1; i < segs.size() && !out.status; ++i) {
    const Segment& s = segs[i];
    if (s.type == ZIQ_SEG_MINIATURE_END) {
      out.miniatureAfterPass = static_cast<int>(pass) - 1;
      bool passDone = true;
      for (uint32_t p = 0; p < out.planes; ++p) passDone = passDone && got[p] == 0;
      if (!passDone) out.miniatureAfterPass = -2;
      continue;
    }
    if (s.type != ZIQ_SEG_WAVELET_DATA) continue;
    const uint32_t height = ziq::WaveletResolutionSize(out.height, pass);
    uint32_t b = 0;
    for (uint32_t p = 1; p < out.planes; ++p)
      if (got[p] < got[b]) b = p;
    uint32_t rows = 0;
    bool opened = false;
    out.status =
        ziq::WaveletPlaneFeed(planes[b], s.payload.data(), static_cast<uint32_t>(s.payload.size()), &rows, &opened);
    if (out.status) break;
    if (out.rows[b].size() <= pass) out.rows[b].resize(pass + 1, 0);
    out.rows[b][pass] += rows;
    got[b] += rows;
    // Pull the rows now; keep those of the full resolution.
    uint32_t w = 0, hgt = 0;
    ziq::WaveletPlaneSize(planes[b], &w, &hgt);
    while (ziq::WaveletPlaneRowsPending(planes[b]) > 0 && !out.status) {
      uint32_t n = 0;
      out.status = ziq::WaveletPlaneRows(planes[b], buffer.data(), 2, &n);
      if (n == 0) break;
      for (uint32_t k = 0; k < n; ++k) {
        if (pass == 4 && delivered[b] < out.height)
          std::copy(buffer.begin() + static_cast<long>(k) * w, buffer.begin() + static_cast<long>(k + 1) * w,
                    out.samples[b].begin() + static_cast<long>(delivered[b]) * out.width);
        if (pass == 4) ++delivered[b];
      }
    }
    bool all = true;
    for (uint32_t p = 0; p < out.planes; ++p) all = all && got[p] >= height;
    if (all) {
      for (uint32_t p = 0; p < out.planes; ++p)
        if (got[p] != height) out.status = 1;
      std::fill(got.begin(), got.end(), 0);
      ++pass;
    }
  }
  for (uint32_t p = 0; p < out.planes; ++p) {
    if (!out.status && delivered[p] != out.height) out.status = 1;
    if (planes[p]) ziq::WaveletPlaneDestroy(planes[p]);
  }
  return out;
}

// The decoded planes as 24-bit pixels (blue, green, red) with the
// full-range YCbCr to RGB conversion.
inline Bytes PlanesToBgr(const PlaneDecode& d) {
  Bytes out(static_cast<size_t>(d.width) * d.height * 3);
  for (size_t i = 0; i < static_cast<size_t>(d.width) * d.height; ++i) {
    const double y = d.samples[0][i];
    const double cb = d.planes == 3 ? d.samples[1][i] - 128.0 : 0;
    const double cr = d.planes == 3 ? d.samples[2][i] - 128.0 : 0;
    const double rgb[3] = {y + 1.772 * cb, y - 0.344136 * cb - 0.714136 * cr, y + 1.402 * cr};
    for (int c = 0; c < 3; ++c) {
      const double v = std::round(rgb[c]);
      out[3 * i + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return out;
}

}  // namespace wavenc
