// JPEG decoding through the reader library's front end beside libjpeg
// alone (what djpeg does, the same integer DCT, no file output) on the same
// 1024 x 768 file made by cjpeg: the front end should add at most 10% to
// the library's own time. The file is fed whole and in 4 KB blocks, as the
// decoder's bridge feeds it. Baseline and progressive files; the two sides
// take turns.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "../common/ratio_timer.h"
#include "test_util.h"
#include "ziqread.h"

// The reader library's exports (linked in from its objects).
extern "C" {
VY_STATUS VyfirCreate(VyfirHandle*, const VyfirOpenParams*, VyfirInfo*, const uint8_t*, uint32_t, uint32_t*);
VY_STATUS VyfirInput(VyfirHandle, VyfirInfo*, const uint8_t*, uint32_t);
VY_STATUS VyfirDestroy(VyfirHandle);
}

namespace {

// The same picture made by cjpeg, baseline or progressive.
std::vector<uint8_t> JpegFile(const ratiobench::ScratchFolder& dir, bool progressive) {
  const std::string ppm = dir / "pic.ppm", jpg = dir / "pic.jpg";
  const std::string make = "/usr/bin/convert rose: -resize 1024x768! -blur 0x1 '" + ppm + "' && cjpeg -quality 85 " +
                           (progressive ? "-progressive " : "") + "-outfile '" + jpg + "' '" + ppm + "'";
  return std::system(make.c_str()) == 0 ? ziqtest::ReadFile(jpg) : std::vector<uint8_t>{};
}

struct JumpError {
  jpeg_error_mgr pub;
  jmp_buf back;
};

void OnError(j_common_ptr c) { std::longjmp(reinterpret_cast<JumpError*>(c->err)->back, 1); }

// libjpeg alone: decode the whole file from memory, one row at a time, to
// blue-green-red rows as the front end asks for.
bool LibjpegDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>& row) {
  jpeg_decompress_struct cinfo;
  JumpError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  if (setjmp(err.back)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  row.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The reader: create, then input calls until the image is done, taking
// every row; the bytes the reader leaves are offered again with more.
bool ReaderDecode(const std::vector<uint8_t>& file, size_t block, uint64_t* rows) {
  VyfirOpenParams open{sizeof(VyfirOpenParams), 0, VY_TAG_AUTO};
  VyfirInfo info{};
  info.size = sizeof(info);
  VyfirHandle h = nullptr;
  uint32_t consumed = 0;
  size_t pos = std::min(block, file.size());
  std::vector<uint8_t> buf(file.begin(), file.begin() + static_cast<long>(pos));
  while (VyfirCreate(&h, &open, &info, buf.data(), static_cast<uint32_t>(buf.size()), &consumed) == VYFIR_NEED_DATA) {
    if (pos >= file.size()) return false;
    const size_t n = std::min(block, file.size() - pos);
    buf.insert(buf.end(), file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + n));
    pos += n;
  }
  if (!h) return false;
  buf.erase(buf.begin(), buf.begin() + consumed);
  for (;;) {
    VyfirInfo row{};
    row.size = sizeof(row);
    const VY_STATUS st = VyfirInput(h, &row, buf.data(), static_cast<uint32_t>(buf.size()));
    buf.erase(buf.begin(), buf.begin() + std::min<size_t>(row.consumed, buf.size()));
    if (st == 0 && row.rowPresent) {
      ++*rows;
      continue;
    }
    if (st == VYFIR_IMAGE_DONE) break;
    if (st != 0 && st != VYFIR_NEED_DATA) {
      VyfirDestroy(h);
      return false;
    }
    if (pos >= file.size()) {
      if (st == 0 && !buf.empty() && row.consumed) continue;
      VyfirDestroy(h);
      return false;
    }
    const size_t n = std::min(block, file.size() - pos);
    buf.insert(buf.end(), file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + n));
    pos += n;
  }
  VyfirDestroy(h);
  return true;
}

}  // namespace

int main() {
  ratiobench::ScratchFolder dir("jpeg_bench_");
  if (!dir.ok()) return 1;
  ratiobench::PrintHeader("libjpeg");
  for (bool progressive : {false, true}) {
    const std::vector<uint8_t> file = JpegFile(dir, progressive);
    if (file.empty()) {
      std::printf("convert or cjpeg failed\n");
      return 1;
    }
    std::vector<uint8_t> row;
    for (size_t block : {size_t(0), size_t(4096)}) {
      uint64_t rows = 0;
      const size_t feed = block ? block : file.size();
      if (!ReaderDecode(file, feed, &rows) || rows != 768 || !LibjpegDecode(file, row)) {
        std::printf("a side failed\n");
        return 1;
      }
      const ratiobench::Ratio r = ratiobench::Interleaved([&] { ReaderDecode(file, feed, &rows); },
                                                          [&] { LibjpegDecode(file, row); });
      ratiobench::PrintRow(std::string(progressive ? "progressive" : "baseline") + " 1024x768, " +
                               (block ? "4 KB blocks" : "whole file") + " / libjpeg alone",
                           r, "(target at most 1.1)");
    }
  }
  return 0;
}
