// Helpers of the reader tests: a feeding loop over the reader exports,
// and pictures made and decoded by the independent tools.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_util.h"
#include "ziqread.h"

extern "C" {
uint32_t VySetEnvironment(const VyEnvironment*);
VY_STATUS VyfirGetReaderCaps(const VyFormatCaps**);
VY_STATUS VyfirCreate(VyfirHandle*, const VyfirOpenParams*, VyfirInfo*, const uint8_t*, uint32_t, uint32_t*);
VY_STATUS VyfirInput(VyfirHandle, VyfirInfo*, const uint8_t*, uint32_t);
VY_STATUS VyfirDestroy(VyfirHandle);
VY_STATUS VyfirGetInfo(VyfirInfo*, const uint8_t*, uint32_t);
VY_STATUS VyfirSetRowTarget(VyfirHandle, const VyfirRowTarget*);
}

namespace ziqtest {

struct ReadResult {
  uint32_t status = 0;
  VyfirInfo info{};             // as create reported it
  uint32_t frames = 0;          // frame ends seen
  uint32_t rowsDelivered = 0;
  std::vector<uint32_t> order;  // row indices of the first frame in delivery order
  std::vector<uint8_t> raw;     // first frame, rows top-down as delivered (row bytes)
  std::vector<uint8_t> rgb;     // first frame expanded to R,G,B
  std::vector<std::vector<uint8_t>> frameRgb;  // every frame expanded to R,G,B
};

inline void ExpandRow(const VyfirInfo& r, std::vector<uint8_t>& rgb, uint32_t y) {
  const uint8_t* p = r.rowData;
  for (uint32_t x = 0; x < r.columns; ++x) {
    uint8_t* o = &rgb[(static_cast<size_t>(y) * r.columns + x) * 3];
    uint32_t idx = 0;
    switch (r.bits) {
      case 1: idx = (p[x / 8] >> (7 - x % 8)) & 1; break;
      case 4: idx = (p[x / 2] >> (x % 2 ? 0 : 4)) & 15; break;
      case 8: idx = p[x]; break;
      case 16: {
        // 5-5-5, each channel widened by repeating its top bits, as
        // ImageMagick does.
        uint32_t v = p[2 * x] | p[2 * x + 1] << 8;
        const uint32_t c[3] = {(v >> 10) & 31, (v >> 5) & 31, v & 31};
        for (int k = 0; k < 3; ++k) o[k] = static_cast<uint8_t>(c[k] << 3 | c[k] >> 2);
        continue;
      }
      default: {
        const uint8_t* q = p + x * (r.bits / 8);
        o[0] = q[2];
        o[1] = q[1];
        o[2] = q[0];
        continue;
      }
    }
    o[0] = r.palette[idx * 4];
    o[1] = r.palette[idx * 4 + 1];
    o[2] = r.palette[idx * 4 + 2];
  }
}

// Feeds the file in pieces of at most step bytes, keeping what the reader
// did not consume, as the decoder does.
inline ReadResult ReadImage(const std::vector<uint8_t>& file, size_t step, uint32_t progressive = 0,
                            uint32_t tag = VY_TAG_AUTO) {
  ReadResult res;
  std::vector<uint8_t> buf;
  size_t pos = 0;
  auto more = [&]() {
    if (pos >= file.size()) return false;
    size_t n = std::min(step, file.size() - pos);
    buf.insert(buf.end(), file.begin() + pos, file.begin() + pos + n);
    pos += n;
    return true;
  };
  VyfirOpenParams open{sizeof(VyfirOpenParams), progressive, tag};
  VyfirHandle h = nullptr;
  for (;;) {
    more();
    res.info = VyfirInfo{};
    res.info.size = sizeof(VyfirInfo);
    uint32_t consumed = 0;
    res.status = VyfirCreate(&h, &open, &res.info, buf.data(), static_cast<uint32_t>(buf.size()), &consumed);
    if (res.status == 0) {
      buf.erase(buf.begin(), buf.begin() + consumed);
      break;
    }
    if (res.status != VYFIR_NEED_DATA || pos >= file.size()) return res;
  }
  res.raw.assign(static_cast<size_t>(res.info.rows) * ((res.info.columns * res.info.bits + 7) / 8), 0);
  res.rgb.assign(static_cast<size_t>(res.info.rows) * res.info.columns * 3, 0);
  for (int guard = 0; guard < 50000000; ++guard) {
    VyfirInfo row{};
    row.size = sizeof(row);
    uint32_t st = VyfirInput(h, &row, buf.data(), static_cast<uint32_t>(buf.size()));
    buf.erase(buf.begin(), buf.begin() + std::min<size_t>(row.consumed, buf.size()));
    if (st == 0 && row.rowPresent) {
      ++res.rowsDelivered;
      if (res.frameRgb.size() <= res.frames) res.frameRgb.resize(res.frames + 1);
      std::vector<uint8_t>& frame = res.frameRgb[res.frames];
      if (frame.empty()) frame.assign(static_cast<size_t>(row.rows) * row.columns * 3, 0);
      if (row.rowIndex < row.rows && frame.size() == static_cast<size_t>(row.rows) * row.columns * 3)
        ExpandRow(row, frame, row.rowIndex);
      if (res.frames == 0 && row.rowIndex < res.info.rows && row.columns == res.info.columns &&
          row.bits == res.info.bits) {
        res.order.push_back(row.rowIndex);
        size_t rb = (row.columns * row.bits + 7) / 8;
        std::copy(row.rowData, row.rowData + rb, res.raw.begin() + row.rowIndex * rb);
        ExpandRow(row, res.rgb, row.rowIndex);
      }
      continue;
    }
    if (st == VYFIR_FRAME_DONE) {
      ++res.frames;
      continue;
    }
    if (st == VYFIR_IMAGE_DONE) {
      res.status = 0;
      break;
    }
    if (st == 0 || st == VYFIR_NEED_DATA) {
      if (!buf.empty() && st == 0 && row.consumed != 0) continue;
      if (!more()) {
        res.status = VYFIR_NEED_DATA;
        break;
      }
      continue;
    }
    res.status = st;
    break;
  }
  VyfirDestroy(h);
  return res;
}

inline bool RunTool(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// ImageMagick's own decode of a file (one frame, its own size and pixels)
// as R,G,B bytes, or with alpha set its opacity as one byte a pixel.
inline std::vector<uint8_t> MagickRgb(const std::string& path, int frame = 0, bool alpha = false) {
  std::string out = path + "." + std::to_string(frame) + (alpha ? ".alpha" : ".rgb");
  std::string what = alpha ? " -alpha extract -depth 8 gray:'" : " -depth 8 rgb:'";
  if (!RunTool("/usr/bin/convert '" + path + "[" + std::to_string(frame) + "]'" + what + out + "'")) return {};
  return ReadFile(out);
}

// Makes a picture of the given size from ImageMagick's built-in rose with
// ImageMagick arguments (ending in the output format); with a rewrite, a
// shell command then turns the made file $IN into $OUT, with $VARIANTS the
// bitmap variant script of the test data and $PY the system's Python.
inline bool MakePicture(const std::string& path, const std::string& size, const std::string& args,
                        const char* rewrite = nullptr) {
  std::string made = rewrite ? path + ".in" : path;
  if (!RunTool("/usr/bin/convert rose: -resize " + size + "! " + args + "'" + made + "'")) return false;
  if (!rewrite) return true;
  return RunTool("IN='" + made + "' OUT='" + path + "' VARIANTS='" + QEL_SOURCE_DIR +
                 "/tests/imaging/data/bmp_variants.py' PY=/usr/bin/python3 && " + rewrite);
}

}  // namespace ziqtest

namespace ziqtest {

// A JPEG made by cjpeg from ImageMagick's picture, and djpeg's decode of
// it (integer DCT, as the reader's library uses by default) as R,G,B or
// grey bytes.
inline std::vector<uint8_t> CjpegFile(const std::string& name, const std::string& cjpegArgs) {
  std::string dir = ::testing::TempDir();
  std::string ppm = dir + "/" + name + ".ppm", jpg = dir + "/" + name + ".jpg";
  if (!RunTool("/usr/bin/convert rose: -resize 45x29! '" + ppm + "'")) return {};
  if (!RunTool("cjpeg " + cjpegArgs + " -outfile '" + jpg + "' '" + ppm + "'")) return {};
  return ReadFile(jpg);
}

inline std::vector<uint8_t> DjpegPixels(const std::string& name) {
  std::string dir = ::testing::TempDir();
  std::string jpg = dir + "/" + name + ".jpg", out = dir + "/" + name + ".pnm";
  if (!RunTool("djpeg -dct int -pnm -outfile '" + out + "' '" + jpg + "'")) return {};
  std::vector<uint8_t> f = ReadFile(out);
  // Header: magic, width, height, maximum, each followed by one blank.
  size_t pos = 0;
  for (int fields = 0; fields < 4 && pos < f.size(); ++fields) {
    while (pos < f.size() && !std::isspace(f[pos])) ++pos;
    ++pos;
  }
  return std::vector<uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(std::min(pos, f.size())), f.end());
}

}  // namespace ziqtest
