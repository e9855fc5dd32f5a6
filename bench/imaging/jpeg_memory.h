// JPEG files made and decoded in memory with the system's libjpeg-turbo:
// the anchor of the decoding benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace jpegmem {

// progressive: the library's simple progression of scans.
inline std::vector<uint8_t> Encode(const uint8_t* bgr, uint32_t w, uint32_t h, int quality, bool progressive = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  c.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(bgr) + 3ull * w * c.next_scanline;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  std::free(mem);
  return out;
}

// The quality whose file is nearest `bytes` long, and that file.
inline std::vector<uint8_t> EncodeNear(const uint8_t* bgr, uint32_t w, uint32_t h, size_t bytes, int* quality,
                                       bool progressive = false) {
  std::vector<uint8_t> best;
  size_t bestDiff = SIZE_MAX;
  for (int q = 2; q <= 98; ++q) {
    std::vector<uint8_t> j = Encode(bgr, w, h, q, progressive);
    const size_t diff = j.size() > bytes ? j.size() - bytes : bytes - j.size();
    if (diff < bestDiff) bestDiff = diff, best = std::move(j), *quality = q;
  }
  return best;
}

// Decodes to B,G,R rows in out (resized to fit); false on failure.
inline bool Decode(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  out.resize(3ull * d.output_width * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + 3ull * d.output_width * d.output_scanline;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// A source over the bytes that have arrived so far: when the library wants
// more than there are, it suspends, and the caller feeds the next piece.
struct PieceSource {
  jpeg_source_mgr mgr;
  const uint8_t* end;  // of the bytes that have arrived
  size_t skip;         // bytes still to skip when they arrive
};

inline void PieceInit(j_decompress_ptr) {}
inline boolean PieceFill(j_decompress_ptr) { return FALSE; }
inline void PieceSkip(j_decompress_ptr d, long n) {
  auto* s = reinterpret_cast<PieceSource*>(d->src);
  if (n <= 0) return;
  if (static_cast<size_t>(n) <= s->mgr.bytes_in_buffer) {
    s->mgr.next_input_byte += n;
    s->mgr.bytes_in_buffer -= static_cast<size_t>(n);
  } else {
    s->skip += static_cast<size_t>(n) - s->mgr.bytes_in_buffer;
    s->mgr.next_input_byte += s->mgr.bytes_in_buffer;
    s->mgr.bytes_in_buffer = 0;
  }
}
inline void PieceTerm(j_decompress_ptr) {}

// Decodes a file fed in pieces of `piece` bytes; B,G,R rows in out. Shown
// once: the rows are made when the input allows (for a progressive file,
// once all of it has arrived). With showEachPiece, as a viewer shows a
// progressive file while it arrives: in buffered-image mode, after each
// piece one output pass of the last scan completed (when a new one
// completed), and a last pass at the end. False on failure.
inline bool DecodeInPieces(const std::vector<uint8_t>& file, size_t piece, std::vector<uint8_t>& out,
                           bool showEachPiece = false) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  PieceSource src{};
  src.mgr.init_source = PieceInit;
  src.mgr.fill_input_buffer = PieceFill;
  src.mgr.skip_input_data = PieceSkip;
  src.mgr.resync_to_restart = jpeg_resync_to_restart;
  src.mgr.term_source = PieceTerm;
  src.mgr.next_input_byte = file.data();
  src.mgr.bytes_in_buffer = 0;
  src.end = file.data();
  d.src = &src.mgr;
  bool header = false, started = false;
  int shown = 0;
  auto show = [&](int scan) {
    jpeg_start_output(&d, scan);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = out.data() + 3ull * d.output_width * d.output_scanline;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_output(&d);
    shown = scan;
  };
  for (size_t at = 0; at < file.size();) {
    // The next piece arrives.
    const size_t n = std::min(piece, file.size() - at);
    at += n;
    src.end = file.data() + at;
    const uint8_t* from = src.mgr.next_input_byte + src.skip;
    src.skip = from > src.end ? static_cast<size_t>(from - src.end) : 0;
    if (from > src.end) from = src.end;
    src.mgr.next_input_byte = from;
    src.mgr.bytes_in_buffer = static_cast<size_t>(src.end - from);
    if (!header) {
      if (jpeg_read_header(&d, TRUE) == JPEG_SUSPENDED) continue;
      header = true;
      d.buffered_image = showEachPiece ? TRUE : FALSE;
      d.out_color_space = JCS_EXT_BGR;
    }
    if (!started) {
      if (!jpeg_start_decompress(&d)) continue;
      started = true;
      out.resize(3ull * d.output_width * d.output_height);
    }
    if (!showEachPiece) {
      while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.data() + 3ull * d.output_width * d.output_scanline;
        if (jpeg_read_scanlines(&d, &row, 1) == 0) break;  // suspended
      }
      continue;
    }
    int r;
    do r = jpeg_consume_input(&d);
    while (r != JPEG_SUSPENDED && r != JPEG_REACHED_EOI);
    const int complete = jpeg_input_complete(&d) ? d.input_scan_number : d.input_scan_number - 1;
    if (complete > shown) show(complete);
  }
  bool ok = started && (showEachPiece ? jpeg_input_complete(&d) != 0 : d.output_scanline == d.output_height);
  if (ok) {
    if (showEachPiece && shown < d.input_scan_number) show(d.input_scan_number);
    ok = jpeg_finish_decompress(&d) != 0;
  }
  jpeg_destroy_decompress(&d);
  return ok;
}

}  // namespace jpegmem
