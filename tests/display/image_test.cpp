// Pictures by image atoms: BMP, GIF and JPEG files made by ImageMagick and
// cjpeg, loaded through the codecs of the real Qelkeeper and compared pixel
// for pixel with ImageMagick's (JPEG: djpeg's) decode; painted at zoom 2
// equal to ImageMagick's point resize; the brightness and contrast table
// equal to a short Python script of the formulas; the image query read
// back through the independent atom encoder; paths the host may not name.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "forms_env.h"
#include "menu_internal.h"
#include "peer_util.h"
#include "plat/operator.h"
#include "qel/mem.h"
#include "qel/settings.h"
#include "qelform.h"
#include "qelpict.h"

namespace forms {
namespace {

using ToolInitFn = int32_t (*)(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);
using ToolEndFn = int32_t (*)(QelWord);

// The host path as the client names it.
std::string WinPath(const std::string& host) {
  std::string p = "C:" + host;
  for (char& ch : p)
    if (ch == '/') ch = '\\';
  return p;
}

// A text inside a script's double quotes: each backslash doubled.
std::string Quoted(const std::string& text) {
  std::string q;
  for (char ch : text) q += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  return q;
}

class ImageTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    keeper_ = dlopen(KEEPER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(keeper_, nullptr) << dlerror();
    auto init = reinterpret_cast<ToolInitFn>(dlsym(keeper_, "ToolInit"));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init(nullptr, nullptr, nullptr, 0, nullptr, GetGlobalEnv(), nullptr, 0), 0);
    dir_ = std::filesystem::path(::testing::TempDir() + "/pictures").lexically_normal().string();
    std::filesystem::create_directories(dir_);
    QelWriteProfileString("QELMAIN", "CdPath", WinPath(dir_).c_str());
  }
  void TearDown() override {
    if (keeper_ != nullptr) {
      if (auto end = reinterpret_cast<ToolEndFn>(dlsym(keeper_, "ToolEnd"))) end(0);
      dlclose(keeper_);
    }
    FormsTest::TearDown();
  }
  // Loads the file by atom into a new object; the object, and the load
  // result the stream kept.
  FormObject* Load(const std::string& file, uint32_t format, QelWord* loaded) {
    const auto probes = Run("packet 2 0x0101\nuni START_STREAM u8:1\nman START_OBJECT u8:7 text:\"Picture\"\n"
                            "22 8 u16:" + std::to_string(format) + "\n22 0 text:\"" + Quoted(WinPath(file)) +
                            "\"\n5 0\nuni END_STREAM\n");
    if (probes.empty()) return nullptr;
    *loaded = probes[0].value;
    return probes[0].object;
  }
  void* keeper_ = nullptr;
  std::string dir_;
};

int16_t HandleOf(FormObject* o) {
  const auto* state = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr));
  return state != nullptr ? static_cast<int16_t>(FormBlockGet16(state, DISPLAY_IMAGE_HANDLE)) : int16_t{IMG_NO_HANDLE};
}

// The R,G,B bytes of a 24-bit bottom-up DIB, top row first.
std::string RgbOf(const BITMAPINFOHEADER* h) {
  std::string rgb;
  const uint8_t* bits = reinterpret_cast<const uint8_t*>(h) + h->biSize;
  const size_t stride = ((size_t(h->biWidth) * 24 + 31) / 32) * 4;
  for (int y = std::abs(h->biHeight) - 1; y >= 0; --y)
    for (int x = 0; x < h->biWidth; ++x) {
      const uint8_t* p = bits + size_t(y) * stride + 3 * size_t(x);
      rgb += static_cast<char>(p[2]);
      rgb += static_cast<char>(p[1]);
      rgb += static_cast<char>(p[0]);
    }
  return rgb;
}

// The pixels of a PPM (P6, maxval 255) text.
std::string PpmPixels(const std::string& ppm) {
  size_t at = 0;
  for (int fields = 0; fields < 4; ++fields) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
  }
  return at < ppm.size() ? ppm.substr(at + 1) : "";
}

TEST_F(ImageTest, FilesDecodeAsTheirPeersDecodeThem) {
  struct Case {
    const char* name;
    uint32_t format;
    std::string make;
    std::string peer;
  };
  const std::string base = dir_ + "/pic";
  const Case cases[] = {
      {"bmp", 514, "convert -size 13x7 gradient:red-blue BMP3:" + base + ".bmp", "convert " + base + ".bmp ppm:-"},
      {"gif", 517, "convert -size 17x9 plasma:fractal -seed 3 -colors 16 " + base + ".gif",
       "convert " + base + ".gif ppm:-"},
      {"jpeg", 519,
       "convert -size 21x11 gradient:yellow-navy ppm:" + base + ".ppm && cjpeg -quality 80 " + base + ".ppm > " +
           base + ".jpg",
       "djpeg -pnm " + base + ".jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    peer::Run(c.make, &status);
    ASSERT_EQ(status, 0);
    const std::string file = base + (c.format == 514 ? ".bmp" : c.format == 517 ? ".gif" : ".jpg");
    QelWord loaded = 0;
    FormObject* o = Load(file, c.format, &loaded);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(loaded, 1u);
    const BITMAPINFOHEADER* h = IMG_bitmap_info(HandleOf(o));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RgbOf(h), PpmPixels(peer::Run(c.peer)));
  }
}

TEST_F(ImageTest, JpegDataInMemoryBecomesThePicture) {
  const std::string base = dir_ + "/mem";
  int status = 0;
  peer::Run("convert -size 8x6 gradient:white-black ppm:" + base + ".ppm && cjpeg " + base + ".ppm > " + base + ".jpg",
            &status);
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> jpeg = peer::ReadFile(base + ".jpg");
  ASSERT_FALSE(jpeg.empty());
  QelWord loaded = 0;
  FormObject* o = Load(base + ".jpg", 514, &loaded);  // a BMP codec refuses JPEG bytes
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(loaded, 0u);
  void* block = Mem_StdAlloc2(jpeg.size(), 0);
  std::memcpy(block, jpeg.data(), jpeg.size());
  ASSERT_EQ(display::LoadJpegData(o, block, static_cast<uint32_t>(jpeg.size())), 1u);
  const BITMAPINFOHEADER* h = IMG_bitmap_info(HandleOf(o));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(RgbOf(h), PpmPixels(peer::Run("djpeg -pnm " + base + ".jpg")));
}

TEST_F(ImageTest, PaintAtZoomTwoEqualsPointResize) {
  const std::string file = dir_ + "/zoom.bmp";
  int status = 0;
  peer::Run("convert -size 9x5 gradient:green-red BMP3:" + file, &status);
  ASSERT_EQ(status, 0);
  QelWord loaded = 0;
  FormObject* o = Load(file, 514, &loaded);
  ASSERT_EQ(loaded, 1u);
  WNDCLASS wc{};
  wc.lpfnWndProc = display::ImageClassProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "TestImage";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, "TestImage", "", WS_CHILD | WS_VISIBLE, 0, 0, 18, 10, env_.frame(), nullptr,
                             GetModuleHandle(nullptr), nullptr);
  QelformSetWindowLong(hwnd, 0, QelWordOf(o));
  auto* state = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr));
  const double zoom = 2.0;
  std::memcpy(state + DISPLAY_IMAGE_ZOOM, &zoom, sizeof zoom);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 18, 10);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessage(hwnd, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  std::string painted;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 18; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      painted += static_cast<char>(GetRValue(c));
      painted += static_cast<char>(GetGValue(c));
      painted += static_cast<char>(GetBValue(c));
    }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  DestroyWindow(hwnd);
  EXPECT_EQ(painted, PpmPixels(peer::Run("convert " + file + " -filter point -resize 200% ppm:-")));
}

TEST_F(ImageTest, PathsOutsideTheFoldersAndUnknownTypesFail) {
  int status = 0;
  peer::Run("convert -size 4x4 xc:white BMP3:" + dir_ + "/ok.bmp", &status);
  ASSERT_EQ(status, 0);
  QelWord loaded = 9;
  struct Case {
    std::string path;
    uint32_t format;
  };
  const Case cases[] = {
      {"/etc/passwd", 514},
      {dir_ + "/../pictures/ok.bmp", 514},
      {dir_ + "/" + std::string(260, 'a') + ".bmp", 514},
      {dir_ + "/ok.bmp", 515},  // no PCX codec: it says it cannot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const uint32_t before = IMG_count_handles();
    FormObject* o = Load(c.path, c.format, &loaded);
    // The atom fails (the stream ends at it) or answers 0; no picture is made.
    if (o != nullptr) {
      EXPECT_NE(loaded, 1u);
    }
    EXPECT_EQ(IMG_count_handles(), before);
  }
  // The same file by an allowed path loads.
  EXPECT_NE(Load(dir_ + "/ok.bmp", 514, &loaded), nullptr);
  EXPECT_EQ(loaded, 1u);
}

TEST_F(ImageTest, LevelTableFollowsTheFormulas) {
  const std::string script =
      "import sys\n"
      "def t(b,c):\n"
      "  b=max(-256,min(255,b*2)); c=max(-128,min(127,c))\n"
      "  def d(a,q): return -(-a//q) if (a<0)!=(q<0) and a%q else a//q\n"
      "  r=[]\n"
      "  for v in range(256):\n"
      "    o = d(v*(c+128)*2,256)-c if c<0 else d((v-c)*256,(128-c)*2)\n"
      "    r.append(str(max(0,min(255,o+b))))\n"
      "  return ' '.join(r)\n"
      "for b,c in [(0,0),(127,0),(-128,0),(0,-128),(0,127),(40,-60),(-30,90)]: print(t(b,c))\n";
  const std::string path = dir_ + "/levels.py";
  peer::WriteFile(path, script.data(), script.size());
  const std::string expected = peer::Run("python3 " + path);
  std::string got;
  for (auto [b, c] : {std::pair{0, 0}, {127, 0}, {-128, 0}, {0, -128}, {0, 127}, {40, -60}, {-30, 90}}) {
    uint8_t table[256];
    display::ImageLevelTable(b, c, table);
    for (int v = 0; v < 256; ++v) got += std::to_string(table[v]) + (v == 255 ? "\n" : " ");
  }
  EXPECT_EQ(got, expected);
}

TEST_F(ImageTest, QueryAnswersWhatTheAtomsSet) {
  const auto probes = Run(
      "packet 2 0x0101\nuni START_STREAM u8:1\nman START_OBJECT u8:7 text:\"Picture\"\n"
      "22 25 hex:00030005\n22 26 u8:1\n22 42 u16:150\n22 28 u32:77\n"
      "22 12 hex:0019\n5 0\n22 12 hex:001a\n5 0\n22 12 hex:002a\n5 0\n22 12 hex:001c\n5 0\n22 12 hex:0063\n5 0\n"
      "uni END_STREAM\n");
  ASSERT_EQ(probes.size(), 5u);
  EXPECT_EQ(probes[0].value, 3u | 5u << 16);  // columns low, rows high
  EXPECT_EQ(probes[1].value, 0x40u);
  EXPECT_EQ(probes[2].value, 100u);  // no window: the zoom atom changes nothing
  EXPECT_EQ(probes[3].value, 77u);
  EXPECT_EQ(probes[4].value, 0u);
}

}  // namespace
}  // namespace forms
