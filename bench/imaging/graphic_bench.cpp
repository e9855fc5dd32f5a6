// Encoding and decoding GRAPHIC8 and GRAPHIC24 on a 1024 x 768 screenshot,
// beside zlib (level 6) deflating and inflating the same picture's rows (the
// lossless core of a PNG of it); the two sides take turns. GRAPHIC24 at its
// default quality and at Quality 10.
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/ratio_timer.h"
#include "decode_util.h"
#include "graphic_pictures.h"

namespace {

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
  uLongf n = compressBound(raw.size());
  std::vector<uint8_t> out(n);
  if (compress2(out.data(), &n, raw.data(), raw.size(), 6) != Z_OK) return {};
  out.resize(n);
  return out;
}

bool Inflate(const std::vector<uint8_t>& deflated, std::vector<uint8_t>& out) {
  uLongf n = out.size();
  return uncompress(out.data(), &n, deflated.data(), deflated.size()) == Z_OK;
}

}  // namespace

int main() {
  ratiobench::ScratchFolder dir("graphic_bench_");
  if (!dir.ok()) return 1;
  const ziqtest::Picture pic = MakeBenchPicture(dir.path(), GraphicBenchPictures()[1]);
  if (pic.width == 0) {
    std::printf("convert failed\n");
    return 1;
  }
  const std::vector<uint8_t> deflated = Deflate(pic.rows);
  std::vector<uint8_t> inflated(pic.rows.size());
  std::printf("screenshot %ux%u, %zu bytes of rows; zlib level 6: %zu bytes\n", pic.width, pic.height,
              pic.rows.size(), deflated.size());
  ratiobench::PrintHeader("zlib");
  struct Coder {
    const char* name;
    const char* coder;
    std::vector<std::string> settings;
  } coders[] = {{"GRAPHIC8", "GRAPHIC8", {}},
                {"GRAPHIC24", "GRAPHIC24", {}},
                {"GRAPHIC24 Quality=10", "GRAPHIC24", {"Quality=10"}}};
  for (const Coder& c : coders) {
    const std::vector<uint8_t> stream = EncodeGraphic(pic, c.coder, c.settings);
    if (stream.empty()) {
      std::printf("%s: encoding failed\n", c.name);
      continue;
    }
    char name[96];
    std::snprintf(name, sizeof(name), "%s encode, %zu B / deflate", c.name, stream.size());
    ratiobench::PrintRow(name, ratiobench::Interleaved([&] { EncodeGraphic(pic, c.coder, c.settings); },
                                                       [&] { Deflate(pic.rows); }));
    for (uint32_t bits : {24u, 8u}) {
      if (bits == 8 && std::string(c.coder) != "GRAPHIC8") continue;
      std::snprintf(name, sizeof(name), "%s decode to %u bits / inflate", c.name, bits);
      ratiobench::PrintRow(name, ratiobench::Interleaved([&] { ziqtest::DecodeZiq(stream, bits); },
                                                         [&] { Inflate(deflated, inflated); }));
    }
  }
  return 0;
}
