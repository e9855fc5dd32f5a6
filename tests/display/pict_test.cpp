// Qelpict against ImageMagick: pictures of every depth it writes are taken
// at the size `identify` reports, and rotate, flip and invert give the same
// pixels as ImageMagick's own operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "peer_util.h"
#include "qelpict.h"

namespace {

// The `make` text ends in an output format such as "BMP3:", and the tests append the file's path
// straight to it, so the two reach convert as one argument. A new row has to end the same way.
struct Picture {
  const char* name;
  const char* make;  // ImageMagick arguments that write it
};
// Other tests pick rows by position: kPictures[2] is the 23x17 palette picture and kPictures[3]
// the 11x7 true-colour one, and their sizes are written into those tests. The odd widths make rows
// need padding to four bytes: 23 pixels of 8 bits take 24 bytes, 11 pixels of 24 bits take 36
// instead of 33.
const Picture kPictures[] = {
    {"p1", "-size 13x9 gradient:red-blue -monochrome -compress none BMP3:"},
    {"p4", "-size 13x9 gradient:red-blue -colors 16 -type Palette -compress none BMP3:"},
    {"p8", "-seed 3 -size 23x17 plasma: -colors 200 -type Palette -compress none BMP3:"},
    {"t24", "-seed 5 -size 11x7 plasma: -type TrueColor BMP3:"},
    {"t32", "-seed 5 -size 11x7 plasma: -alpha set -channel A -evaluate set 50% +channel -type TrueColorAlpha BMP:"},
};

struct Operation {
  const char* name;
  const char* magick;  // ImageMagick's operation
  // Changes the picture behind the handle in place and returns 1; the result is then read from the
  // same handle.
  std::function<uint32_t(int16_t)> ours;
};
// ImageMagick turns clockwise, so its 270 degrees are matched by a quarter turn of -90 here. Its
// "flop" mirrors left to right and its "flip" top to bottom.
const Operation kOperations[] = {
    {"rotate90", "-rotate 90", [](int16_t h) { return IMG_rotate_bitmap(h, 90); }},
    {"rotate180", "-rotate 180", [](int16_t h) { return IMG_rotate_bitmap(h, 180); }},
    {"rotate270", "-rotate 270", [](int16_t h) { return IMG_rotate_bitmap(h, -90); }},
    {"flop", "-flop", [](int16_t h) { return IMG_flip_bitmapx(h); }},
    {"flip", "-flip", [](int16_t h) { return IMG_flip_bitmapy(h); }},
    {"negate", "-negate", [](int16_t h) { return IMG_invert_bitmap(h); }},
};

class Pict : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::TempDir(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name + ".bmp"; }
  // The picture's pixels as ImageMagick reads them, after its operation.
  std::string Rgb(const std::string& file, const std::string& operation = "") const {
    // Raw RGB carries no header, palette or alpha, so files of different depths can be compared
    // byte for byte. The size is not in it either, and a difference in alpha goes unseen.
    return peer::Run("convert " + file + " " + operation + " -depth 8 rgb:-");
  }
  std::string dir_;
};

TEST_F(Pict, TakesEveryDepthAtTheSizeIdentifyReports) {
  for (const Picture& p : kPictures) {
    SCOPED_TRACE(p.name);
    int status = -1;
    peer::Run(std::string("convert ") + p.make + Path(p.name), &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> dib = peer::DibOfBmp(Path(p.name));
    const int16_t h = IMG_create_handle(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
    ASSERT_NE(h, IMG_NO_HANDLE);
    const BITMAPINFOHEADER* info = IMG_bitmap_info(h);
    ASSERT_NE(info, nullptr);
    // A negative biHeight would show here as a minus sign, so the kept header has to count its
    // rows as a positive number.
    EXPECT_EQ(std::to_string(info->biWidth) + " " + std::to_string(info->biHeight),
              peer::Run("identify -format '%w %h' " + Path(p.name)));
    // Unchanged, it reads back as the file does.
    peer::WriteBmp(Path(std::string(p.name) + "_same"), info);
    EXPECT_EQ(Rgb(Path(std::string(p.name) + "_same")), Rgb(Path(p.name)));
    EXPECT_EQ(IMG_delete_bitmap(h), 1u);
    EXPECT_EQ(IMG_bitmap_info(h), nullptr);
  }
}

TEST_F(Pict, RotateFlipAndInvertMatchImageMagickPixelForPixel) {
  for (const Picture& p : kPictures) {
    peer::Run(std::string("convert ") + p.make + Path(p.name));
    std::vector<uint8_t> dib = peer::DibOfBmp(Path(p.name));
    for (const Operation& op : kOperations) {
      SCOPED_TRACE(std::string(p.name) + " " + op.name);
      // Each operation starts from a new handle on the same bytes, because the one before changed
      // its picture in place.
      const int16_t h = IMG_create_handle(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
      ASSERT_NE(h, IMG_NO_HANDLE);
      ASSERT_EQ(op.ours(h), 1u);
      const std::string out = Path(std::string(p.name) + "_" + op.name);
      peer::WriteBmp(out, IMG_bitmap_info(h));
      const std::string theirs = Rgb(Path(p.name), op.magick);
      // Two failed conversions would both give empty text and compare equal, so an empty answer
      // stops the test first.
      ASSERT_FALSE(theirs.empty());
      EXPECT_EQ(Rgb(out), theirs);
      IMG_delete_bitmap(h);
    }
  }
}

// Headers Qelpict refuses: no handle is made, no picture is changed.
TEST_F(Pict, RefusesWhatItCannotHold) {
  struct Case {
    const char* what;
    void (*spoil)(BITMAPINFOHEADER*);
  };
  // Each row breaks one header field. The height is the lowest 32-bit value, whose positive
  // counterpart does not fit in 32 bits; 12 is less than the 40 bytes of a BITMAPINFOHEADER; 257
  // colours is one more than 8 bits can index.
  const Case cases[] = {
      {"zero width", [](BITMAPINFOHEADER* h) { h->biWidth = 0; }},
      {"huge height", [](BITMAPINFOHEADER* h) { h->biHeight = -0x7FFFFFFF - 1; }},
      {"run-length", [](BITMAPINFOHEADER* h) { h->biCompression = BI_RLE8; }},
      {"2 bits", [](BITMAPINFOHEADER* h) { h->biBitCount = 2; }},
      {"short header", [](BITMAPINFOHEADER* h) { h->biSize = 12; }},
      {"too many colours", [](BITMAPINFOHEADER* h) { h->biClrUsed = 257; }},
  };
  peer::Run(std::string("convert ") + kPictures[2].make + Path("p8"));
  const std::vector<uint8_t> good = peer::DibOfBmp(Path("p8"));
  // Compared again after the refusals, so a handle that was made but not reported would show.
  const uint32_t before = IMG_count_handles();
  for (const Case& c : cases) {
    std::vector<uint8_t> dib = good;
    c.spoil(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()));
    EXPECT_EQ(IMG_create_handle(reinterpret_cast<BITMAPINFOHEADER*>(dib.data())), IMG_NO_HANDLE) << c.what;
  }
  EXPECT_EQ(IMG_create_handle(nullptr), IMG_NO_HANDLE);
  EXPECT_EQ(IMG_count_handles(), before);
  // An angle that is not a quarter turn leaves the picture as it was.
  const int16_t h = IMG_create_handle(reinterpret_cast<const BITMAPINFOHEADER*>(good.data()));
  EXPECT_EQ(IMG_rotate_bitmap(h, 45), 0u);
  // A quarter turn would have made the width 17.
  EXPECT_EQ(IMG_bitmap_info(h)->biWidth, 23);
  EXPECT_EQ(IMG_rotate_bitmap(IMG_NO_HANDLE, 90), 0u);
  EXPECT_EQ(IMG_delete_bitmap(h), 1u);
  EXPECT_EQ(IMG_delete_bitmap(h), 0u);
}

TEST_F(Pict, CopyTakesTheCropRectangleCutToThePicture) {
  peer::Run(std::string("convert ") + kPictures[3].make + Path("t24"));
  const std::vector<uint8_t> dib = peer::DibOfBmp(Path("t24"));
  const int16_t h = IMG_create_handle(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
  struct Case {
    int32_t x, y, w, hgt;
    const char* magickCrop;  // the same part for ImageMagick
  };
  // The picture is 11x7. From (8,5) there are 11 - 8 = 3 columns and 7 - 5 = 2 rows left; from -3
  // a length of 5 ends at -3 + 5 = 2. In the last row x + w exceeds 32 bits, and as x lies right
  // of the picture the whole picture is expected.
  const Case cases[] = {
      {2, 1, 5, 4, "5x4+2+1"},
      {8, 5, 100, 100, "3x2+8+5"},      // cut to the picture
      {-3, -3, 5, 5, "2x2+0+0"},        // from the top left corner
      {20, 20, 5, 5, "11x7+0+0"},       // empty after the cut: the whole picture
      {0x7FFFFFF0, 0, 0x7FFFFFF0, 3, "11x7+0+0"},  // sums that would overflow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magickCrop);
    // The answer is 1 even for a rectangle that lies wholly outside; the cut shows only in the
    // copy.
    ASSERT_EQ(IMG_set_croprect(h, c.x, c.y, c.w, c.hgt), 1u);
    const int16_t copy = IMG_copy_handle(h);
    ASSERT_NE(copy, IMG_NO_HANDLE);
    peer::WriteBmp(Path("crop"), IMG_bitmap_info(copy));
    EXPECT_EQ(Rgb(Path("crop")), Rgb(Path("t24"), std::string("-crop ") + c.magickCrop));
    IMG_delete_bitmap(copy);
  }
  IMG_delete_bitmap(h);
}

TEST_F(Pict, GreyAndSharpenKeepTheSizeAndChangeTheColours) {
  peer::Run(std::string("convert ") + kPictures[2].make + Path("p8"));
  const std::vector<uint8_t> dib = peer::DibOfBmp(Path("p8"));
  const int16_t h = IMG_create_handle(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()));
  ASSERT_EQ(IMG_color_gray(h), 1u);
  peer::WriteBmp(Path("grey"), IMG_bitmap_info(h));
  const std::string rgb = Rgb(Path("grey"));
  // 23 x 17 pixels of three bytes make 1173, which also keeps rgb[i + 2] inside the text in the
  // loop below.
  ASSERT_EQ(rgb.size(), 23u * 17u * 3u);
  for (size_t i = 0; i < rgb.size(); i += 3) ASSERT_TRUE(rgb[i] == rgb[i + 1] && rgb[i] == rgb[i + 2]) << i;
  ASSERT_EQ(IMG_sharpen_bitmap(h, 50), 1u);  // a palette picture becomes 24-bit
  EXPECT_EQ(IMG_bitmap_info(h)->biBitCount, 24);
  EXPECT_EQ(IMG_bitmap_info(h)->biWidth, 23);
  IMG_delete_bitmap(h);
}

}  // namespace
