// The pictures the graphic coder is measured on, made by ImageMagick.
#pragma once

#include <string>
#include <vector>

#include "picture_util.h"
#include "ziqenc.h"

struct GraphicBenchPicture {
  const char* name;
  const char* args;
};

inline const std::vector<GraphicBenchPicture>& GraphicBenchPictures() {
  static const std::vector<GraphicBenchPicture> pictures = {
      {"logo-64", "logo: -resize 480x360! -colors 64 -type Palette"},
      {"screenshot-1024x768",
       "-size 1024x768 xc:'#ECE9D8' -fill white -draw 'rectangle 8,40 1015,759' -fill '#0A246A' "
       "-draw 'rectangle 0,0 1023,24' -font DejaVu-Sans -pointsize 13 -fill white -annotate +8+17 'Editor - notes.txt' "
       "-fill black"},
      {"rose-dithered-256", "rose: -resize 420x320! -dither FloydSteinberg -colors 256 -type Palette"},
      {"rose-256-nodither", "rose: -resize 420x320! +dither -colors 256 -type Palette"},
      {"granite-16-truecolour", "granite: -resize 256x256! -colors 16 -type TrueColor"},
      {"rose-photo-truecolour", "rose: -resize 420x320! -type TrueColor"},
  };
  return pictures;
}

// The screenshot's window text: one -annotate per line (ImageMagick's
// policy refuses reading the text from a file).
inline std::string ScreenshotText() {
  std::string t;
  for (int i = 0; i < 40; ++i)
    t += " -annotate +16+" + std::to_string(64 + 17 * i) + " 'Line " + std::to_string(i + 1) +
         ": The quick brown fox jumps over the lazy dog; int main(void) { return 0; } 0123456789'";
  return t;
}

inline ziqtest::Picture MakeBenchPicture(const std::string& dir, const GraphicBenchPicture& p) {
  std::string args = p.args;
  if (std::string(p.name).rfind("screenshot", 0) == 0) args += ScreenshotText() + " -type TrueColor";
  return ziqtest::ImageMagickPicture(dir, p.name, args);
}

// Encodes a picture with a graphic coder ("GRAPHIC8" or "GRAPHIC24") and
// the given settings; empty on failure.
inline std::vector<uint8_t> EncodeGraphic(const ziqtest::Picture& pic, const std::string& coder,
                                          const std::vector<std::string>& settings) {
  std::vector<uint8_t> out;
  VyEHandle h = nullptr;
  VyEInitParams p{static_cast<uint16_t>(pic.height), static_cast<uint16_t>(pic.width), pic.bits,
                  pic.bits == 8 ? pic.palette.data() : nullptr};
  VY_STATUS st = VyEInit(&h, &p);
  if (st == 0) st = VyESet(h, ("EncodeType=" + coder).c_str());
  for (const std::string& s : settings)
    if (st == 0) st = VyESet(h, s.c_str());
  if (st == 0)
    st = VyEInputImage(h, pic.rows.data(), static_cast<int16_t>(pic.width * pic.bits / 8), 0,
                       static_cast<uint16_t>(pic.height));
  uint32_t size = 0;
  if (st == 0) st = VyEDoCompress(h, &size);
  if (st == 0) {
    out.resize(size);
    if (VyEGetZIQStream(h, out.data(), size) != 0) out.clear();
  }
  VyEFreeHandle(h);
  return out;
}

inline std::vector<uint8_t> EncodeGraphic8(const ziqtest::Picture& pic, const std::vector<std::string>& settings) {
  return EncodeGraphic(pic, "GRAPHIC8", settings);
}
