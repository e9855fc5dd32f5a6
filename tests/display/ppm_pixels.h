// The pixel bytes of a binary PPM text (P6, maxval 255), as ImageMagick
// and djpeg write them: R, G, B per pixel, top row first.
#pragma once

#include <cctype>
#include <string>

namespace peer {

inline std::string PpmPixels(const std::string& ppm) {
  size_t at = 0;
  for (int fields = 0; fields < 4; ++fields) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
  }
  return at < ppm.size() ? ppm.substr(at + 1) : "";
}

}  // namespace peer
