// The default icons: small pictures drawn as text, written as GIF pictures
// (a transparent colour, LZW codes kept at five bits by clear codes) inside
// picture records.
#include "default_icons.h"

#include <algorithm>
#include <string>

#include "qel/byte_io.h"

namespace org {

namespace {

// Turns small character drawings into GIF pictures and wraps them in records, all in memory.
// DefaultIconGif maps each character of a drawing to a palette index, has LzwCodes pack the
// indexes into a code stream, and writes the GIF's blocks around it; DefaultIconRecord puts a
// header with the length in front. DefaultIcons lists the icons in the order of kPictures, so a
// position in that list is also the index the other two functions take. The tables are constant,
// and the same index gives the same bytes on each call.
constexpr int kWidth = 19;
constexpr int kHeight = 16;
constexpr uint32_t kRecordHeader = 40;
// The length takes bytes 22 to 25 of the record header, as a 32-bit little-endian number.
constexpr uint32_t kRecordLengthAt = 22;

// Colours by the characters of the pictures; '.' is transparent.
struct Colour {
  char c;
  uint8_t r, g, b;
};
// A colour's position here is its pixel value in the GIF. '.' must stay at 0, which the control
// block names as transparent, and 'k' at 1, which IndexOf falls back to. The blank entries only
// fill the table up to the 16 colours that the GIF header announces.
constexpr Colour kPalette[16] = {
    {'.', 255, 0, 255},   {'k', 0, 0, 0},       {'y', 240, 208, 96},  {'o', 200, 160, 48},
    {'w', 255, 255, 255}, {'g', 160, 160, 160}, {'b', 48, 96, 192},   {'r', 208, 48, 48},
    {' ', 0, 0, 0},       {' ', 0, 0, 0},       {' ', 0, 0, 0},       {' ', 0, 0, 0},
    {' ', 0, 0, 0},       {' ', 0, 0, 0},       {' ', 0, 0, 0},       {' ', 0, 0, 0},
};

struct Picture {
  DefaultIcon icon;
  // Each row needs at least kWidth characters, since DefaultIconGif reads that many without
  // looking for the end of the string; characters beyond them would be ignored. All kHeight rows
  // must be given, as one left out would be a null pointer.
  const char* rows[kHeight];
};

// Moving an entry changes the index under which its picture is found.
const Picture kPictures[] = {
    {{0x1000FA3, "open folder"},
     {"...................", "...................", "..kkkkkk...........", ".kyyyyyyk..........",
      ".kyyyyyyykkkkkkkk..", ".kyyyyyyyyyyyyyyk..", ".kyykkkkkkkkkkkkkkk", ".kyykoooooooooooook",
      ".kyk.kooooooooooook", ".kyk.kooooooooook..", ".kk.kooooooooooook.", ".kk.koooooooooook..",
      ".k.koooooooooooook.", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x1000FA4, "closed folder"},
     {"...................", "...................", "..kkkkkk...........", ".kyyyyyyk..........",
      ".kyyyyyyykkkkkkkkk.", ".kyyyyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyyyyk.",
      ".kyyyyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyyyyk.", ".kyyyyyyyyyyyyyyyk.",
      ".kooooooooooooooook", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x1000FA5, "item"},
     {"...................", "....kkkkkkkkk......", "....kwwwwwwwkk.....", "....kwwwwwwwkwk....",
      "....kwggggwwkkkk...", "....kwwwwwwwwwwk...", "....kwgggggggwwk...", "....kwwwwwwwwwwk...",
      "....kwgggggggwwk...", "....kwwwwwwwwwwk...", "....kwgggggggwwk...", "....kwwwwwwwwwwk...",
      "....kwwwwwwwwwwk...", "....kkkkkkkkkkkk...", "...................", "..................."}},
    // Mail items: a closed white envelope unread, an opened grey one read;
    // a red mark for an attached file, a blue one for pictures.
    {{0x1016337, "unread mail"},
     {"...................", "...................", "...................", ".kkkkkkkkkkkkkkkkk.",
      ".kwkwwwwwwwwwwwkwk.", ".kwwkwwwwwwwwwkwwk.", ".kwwwkwwwwwwwkwwwk.", ".kwwwwkwwwwwkwwwwk.",
      ".kwwwwwkkkkkwwwwwk.", ".kwwwwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwwwwk.", ".kwwwwwwwwwwwwwwwk.",
      ".kwwwwwwwwwwwwwwwk.", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x1016338, "unread mail with a file"},
     {"...................", "...................", "...................", ".kkkkkkkkkkkkkkkkk.",
      ".kwkwwwwwwwwwwwkwk.", ".kwwkwwwwwwwwwkwwk.", ".kwwwkwwwwwwwkwwwk.", ".kwwwwkwwwwwkwwwwk.",
      ".kwwwwwkkkkkwwwwwk.", ".kwwwwwwwwwwwwwwwk.", ".kwrrrwwwwwwwwwwwk.", ".kwrrrwwwwwwwwwwwk.",
      ".kwrrrwwwwwwwwwwwk.", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x1016333, "unread mail with pictures"},
     {"...................", "...................", "...................", ".kkkkkkkkkkkkkkkkk.",
      ".kwkwwwwwwwwwwwkwk.", ".kwwkwwwwwwwwwkwwk.", ".kwwwkwwwwwwwkwwwk.", ".kwwwwkwwwwwkwwwwk.",
      ".kwwwwwkkkkkwwwwwk.", ".kwwwwwwwwwwwwwwwk.", ".kwwwwwwwwwwbbbbwk.", ".kwwwwwwwwwwbbbbwk.",
      ".kwwwwwwwwwwbbbbwk.", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x101633B, "unread mail with a file and pictures"},
     {"...................", "...................", "...................", ".kkkkkkkkkkkkkkkkk.",
      ".kwkwwwwwwwwwwwkwk.", ".kwwkwwwwwwwwwkwwk.", ".kwwwkwwwwwwwkwwwk.", ".kwwwwkwwwwwkwwwwk.",
      ".kwwwwwkkkkkwwwwwk.", ".kwwwwwwwwwwwwwwwk.", ".kwrrrwwwwwwbbbbwk.", ".kwrrrwwwwwwbbbbwk.",
      ".kwrrrwwwwwwbbbbwk.", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x1016439, "read mail"},
     {"........kkk........", "......kkgggkk......", "....kkgggggggkk....", "..kkgggggggggggkk..",
      ".kgkgggggggggggkgk.", ".kggkgggggggggkggk.", ".kgggkgggggggkgggk.", ".kggggkgggggkggggk.",
      ".kgggggkkkkkgggggk.", ".kgggggggggggggggk.", ".kgggggggggggggggk.", ".kgggggggggggggggk.",
      ".kgggggggggggggggk.", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x1016334, "read mail with a file"},
     {"........kkk........", "......kkgggkk......", "....kkgggggggkk....", "..kkgggggggggggkk..",
      ".kgkgggggggggggkgk.", ".kggkgggggggggkggk.", ".kgggkgggggggkgggk.", ".kggggkgggggkggggk.",
      ".kgggggkkkkkgggggk.", ".kgggggggggggggggk.", ".kgrrrgggggggggggk.", ".kgrrrgggggggggggk.",
      ".kgrrrgggggggggggk.", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x1016335, "read mail with pictures"},
     {"........kkk........", "......kkgggkk......", "....kkgggggggkk....", "..kkgggggggggggkk..",
      ".kgkgggggggggggkgk.", ".kggkgggggggggkggk.", ".kgggkgggggggkgggk.", ".kggggkgggggkggggk.",
      ".kgggggkkkkkgggggk.", ".kgggggggggggggggk.", ".kggggggggggbbbbgk.", ".kggggggggggbbbbgk.",
      ".kggggggggggbbbbgk.", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x1016336, "read mail with a file and pictures"},
     {"........kkk........", "......kkgggkk......", "....kkgggggggkk....", "..kkgggggggggggkk..",
      ".kgkgggggggggggkgk.", ".kggkgggggggggkggk.", ".kgggkgggggggkgggk.", ".kggggkgggggkggggk.",
      ".kgggggkkkkkgggggk.", ".kgggggggggggggggk.", ".kgrrrggggggbbbbgk.", ".kgrrrggggggbbbbgk.",
      ".kgrrrggggggbbbbgk.", ".kkkkkkkkkkkkkkkkk.", "...................", "..................."}},
    {{0x1000FA6, "favourite place"},
     {"...................", ".........k.........", "........krk........", "........krk........",
      ".......krrrk.......", "..kkkkkkrrrkkkkkk..", "...krrrrrrrrrrrk...", "....krrrrrrrrrk....",
      ".....krrrrrrrk.....", ".....krrrrrrrk.....", "....krrrrkrrrrk....", "....krrrk.krrrk....",
      "...krrk.....krrk...", "...kk.........kk...", "...................", "..................."}},
};

uint8_t IndexOf(char c) {
  // Only the first eight entries are searched, as the rest are fillers. A new colour placed behind
  // them needs a higher limit here, or it is drawn in black.
  for (uint8_t i = 0; i < 8; ++i) {
    if (kPalette[i].c == c) return i;
  }
  // A character without a colour becomes 'k', black, so a slip in a drawing shows up as a dark
  // dot.
  return 1;
}

// LZW codes of a 16-colour picture at a fixed five bits: a clear code
// comes before every twelve pixels, so the table never grows past 29
// entries and the code size never changes.
std::vector<uint8_t> LzwCodes(const std::vector<uint8_t>& pixels) {
  // Pixels go out as plain codes 0 to 15 and no table entry is ever used, so nothing is
  // compressed. A decoder still adds an entry for each pixel after the first that follows a clear:
  // twelve pixels add eleven, 18 to 28. A much longer run would fill the 32 codes that five bits
  // can hold, and the decoder would switch to six bits while this code still writes five.
  constexpr uint32_t kClear = 16, kEnd = 17, kBits = 5, kRun = 12;
  std::vector<uint8_t> out;
  uint32_t acc = 0, count = 0;
  auto put = [&](uint32_t code) {
    // Codes are packed from the lowest bit up, as GIF wants. At the start, the clear code 16
    // leaves five bits waiting; a pixel of 0 makes ten, so the byte 0x10 goes out and two bits
    // stay for the next code.
    acc |= code << count;
    count += kBits;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      count -= 8;
    }
  };
  for (size_t i = 0; i < pixels.size(); ++i) {
    // True for the very first pixel too, so the stream opens with a clear code.
    if (i % kRun == 0) put(kClear);
    put(pixels[i]);
  }
  put(kEnd);
  // The last bits go out as a byte padded with zeros. A picture has 304 pixels, 26 clear codes and
  // one end code: 331 codes or 1655 bits, which makes 206 full bytes and 7 bits over.
  if (count > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

}  // namespace

const std::vector<DefaultIcon>& DefaultIcons() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<DefaultIcon> icons = [] {
    std::vector<DefaultIcon> v;
    for (const Picture& p : kPictures) v.push_back(p.icon);
    return v;
  }();
  return icons;
}

std::vector<uint8_t> DefaultIconGif(size_t i) {
  // An index past the end wraps round instead of reading outside the table: with twelve pictures,
  // 12 gives the first one again.
  const Picture& p = kPictures[i % (sizeof kPictures / sizeof kPictures[0])];
  std::vector<uint8_t> pixels;
  for (const char* row : p.rows) {
    for (int x = 0; x < kWidth; ++x) pixels.push_back(IndexOf(row[x]));
  }
  std::vector<uint8_t> codes = LzwCodes(pixels);
  // Room for the signature, screen descriptor, palette, control block, image descriptor and code
  // size, then the codes with a length byte for every 255 or part of them, the closing zero and
  // the trailer. With 207 code bytes that is 80 + 207 + 3 = 290.
  std::vector<uint8_t> gif(6 + 7 + 48 + 8 + 10 + 1 + codes.size() + codes.size() / 255 + 3);
  qel::ByteWriter w(gif);
  auto u8 = [&w](uint8_t v) { w.bytes(&v, 1); };
  w.bytes("GIF89a", 6);
  w.u16le(kWidth);
  w.u16le(kHeight);
  // The low three bits, 3, give the table size as 2^(3+1) = 16, so this byte must change along
  // with the length of kPalette.
  u8(0xF3);  // a global table of 16 colours
  u8(0);
  u8(0);
  for (const Colour& c : kPalette) {
    u8(c.r);
    u8(c.g);
    u8(c.b);
  }
  const uint8_t control[] = {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0};  // colour 0 is transparent
  w.bytes(control, sizeof control);
  u8(0x2C);
  w.u16le(0);
  w.u16le(0);
  w.u16le(kWidth);
  w.u16le(kHeight);
  // No colour table of its own and no interlacing: the rows follow from top to bottom.
  u8(0);
  u8(4);  // the smallest code size of 16 colours
  // GIF data comes in blocks of at most 255 bytes, each behind its length. The 207 bytes of a
  // picture fit in one block.
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    u8(static_cast<uint8_t>(n));
    w.bytes(codes.data() + at, n);
  }
  // An empty block ends the picture data, and 0x3B ends the file.
  u8(0);
  u8(0x3B);
  // Cuts the byte that is left over when the codes fill their last block exactly.
  gif.resize(w.pos());
  return gif;
}

std::vector<uint8_t> DefaultIconRecord(size_t i) {
  std::vector<uint8_t> gif = DefaultIconGif(i);
  std::vector<uint8_t> record(kRecordHeader + gif.size(), 0);
  qel::ByteWriter w(record);
  // Moves the writer up to the length field; the header bytes behind that field keep the zeros the
  // vector was made with.
  const uint8_t zeros[kRecordLengthAt] = {};
  w.bytes(zeros, sizeof zeros);
  w.u32le(static_cast<uint32_t>(gif.size()));
  std::copy(gif.begin(), gif.end(), record.begin() + kRecordHeader);
  return record;
}

}  // namespace org
