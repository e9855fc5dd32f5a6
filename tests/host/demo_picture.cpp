// demo_picture <picture> <out.ziq>: makes the ZIQ stream of a GIF, BMP or
// JPEG picture with the project's own image maker, as the demo visit's
// pictures (host/demo/pictures/*.ziq) were made from their sources there.
// The graphic coder keeps a drawing's flat colours exactly.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "ziqmake.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo_picture <picture> <out.ziq>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "demo_picture: cannot read %s\n", argv[1]);
    return 1;
  }
  VymImageOptions options{};
  options.size = sizeof options;
  options.qualityType = 1;  // Graphic
  options.transparentColor = 0xFFFFFFFF;
  options.transparentIndex = 0xFFFF;
  VymContext* context = nullptr;
  if (VymOpenImage(&context, source.data(), static_cast<uint32_t>(source.size()), 0, &options) != 0) {
    std::fprintf(stderr, "demo_picture: %s is no picture the maker reads\n", argv[1]);
    return 1;
  }
  uint32_t size = 0;
  std::vector<uint8_t> stream;
  uint32_t copied = 0;
  bool made = VymCompress(context, &size) == 0;
  if (made) {
    stream.resize(size);
    made = VymGetZIQ(context, stream.data(), size, &copied) == 0;
  }
  VymClose(context);
  if (!made) {
    std::fprintf(stderr, "demo_picture: %s could not be encoded\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(stream.data()), copied);
  return out.good() ? 0 : 1;
}
