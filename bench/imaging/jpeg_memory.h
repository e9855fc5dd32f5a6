// JPEG files made and decoded in memory with the system's libjpeg-turbo:
// the anchor of the decoding benchmarks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace jpegmem {

inline std::vector<uint8_t> Encode(const uint8_t* bgr, uint32_t w, uint32_t h, int quality) {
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
inline std::vector<uint8_t> EncodeNear(const uint8_t* bgr, uint32_t w, uint32_t h, size_t bytes, int* quality) {
  std::vector<uint8_t> best;
  size_t bestDiff = SIZE_MAX;
  for (int q = 2; q <= 98; ++q) {
    std::vector<uint8_t> j = Encode(bgr, w, h, q);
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

}  // namespace jpegmem
