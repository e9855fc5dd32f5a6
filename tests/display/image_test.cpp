// Pictures by image atoms: BMP, GIF and JPEG files made by ImageMagick and
// cjpeg, loaded through the codecs of the real Qelkeeper and compared pixel
// for pixel with ImageMagick's (JPEG: djpeg's) decode; painted at zoom 2
// equal to ImageMagick's point resize; the brightness and contrast table
// equal to a short Python script of the formulas; the image query read
// back through the independent atom encoder; paths the host may not name.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "client_path.h"
#include "file_internal.h"
#include "forms_env.h"
#include "image_internal.h"
#include "menu_internal.h"
#include "peer_util.h"
#include "ppm_pixels.h"
#include "plat/operator.h"
#include "qel/atoms.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/tool_proc.h"
#include "qel/settings.h"
#include "plat/input.h"
#include "plat/screen_caps.h"
#include "qel/global_env.h"
#include "qelform.h"
#include "qelformaid_image.h"
#include "qelformmake.h"
#include "qelmove.h"
#include "qelpict.h"
#include "qelviewutil.h"
#include "qelviewutil_image.h"
#include "screen_colours.h"

namespace forms {
namespace {

using ToolInitFn = int32_t (*)(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);
using ToolEndFn = int32_t (*)(QelWord);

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
    QelWriteProfileString("QELMAIN", "CdPath", ClientPath(dir_).c_str());
  }
  void TearDown() override {
    if (keeper_ != nullptr) {
      if (auto end = reinterpret_cast<ToolEndFn>(dlsym(keeper_, "ToolEnd"))) end(0);
      dlclose(keeper_);
    }
    FormsTest::TearDown();
  }
  // Loads the file by atom into a new object; the object, and the load
  // result the stream kept. keep: the object asks to keep its picture's
  // encoded bytes (attribute 502 before the format atom).
  FormObject* Load(const std::string& file, uint32_t format, QelWord* loaded, bool keep = false) {
    const auto probes = Run(std::string("packet 2 0x0101\nuni START_STREAM u8:1\nman START_OBJECT u8:7 text:\"Picture\"\n") +
                            (keep ? "mat DFD_INDEX u32:5\n" : "") + "22 8 u16:" + std::to_string(format) + "\n22 0 text:\"" + Quoted(ClientPath(file)) +
                            "\"\n5 0\nuni END_STREAM\n");
    if (probes.empty()) return nullptr;
    *loaded = probes[0].value;
    return probes[0].object;
  }
  // A window of the image class showing the object.
  HWND Show(FormObject* o, int width, int height, DWORD style = 0) {
    WNDCLASS wc{};
    wc.lpfnWndProc = display::ImageClassProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "TestImage";
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(0, "TestImage", "", WS_CHILD | WS_VISIBLE | style, 0, 0, width, height, env_.frame(),
                               nullptr, GetModuleHandle(nullptr), nullptr);
    QelformSetWindowLong(hwnd, 0, QelWordOf(o));
    o->hwnd = hwnd;
    return hwnd;
  }
  // The R,G,B bytes the window paints into a memory DC, top row first.
  static std::string Painted(HWND hwnd, int width, int height) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessage(hwnd, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    std::string painted;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        painted += static_cast<char>(GetRValue(c));
        painted += static_cast<char>(GetGValue(c));
        painted += static_cast<char>(GetBValue(c));
      }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return painted;
  }
  // Runs one image atom on the object as the stream would; the stream
  // value it leaves.
  static QelWord Atom(FormObject* o, uint16_t atom, std::vector<uint8_t> data = {}, uint32_t* result = nullptr) {
    data.push_back(0);
    const QelWord args[ATOM_MSG_ARG_COUNT] = {0, QelWordOf(data.data()), QelWord{(data.size() - 1) | QelWord{atom} << 16},
                                              1, QelWordOf(o), 0, 0};
    uint32_t spare = 0;
    return display::ImageAtomHandler(atom, result != nullptr ? result : &spare, ATOM_MSG_ARG_COUNT, args);
  }
  // A picture made by ImageMagick, loaded into a new object: the object.
  FormObject* Picture(const std::string& name, const std::string& make) {
    int status = 0;
    peer::Run("convert " + make + " BMP3:" + dir_ + "/" + name, &status);
    EXPECT_EQ(status, 0);
    QelWord loaded = 0;
    FormObject* o = Load(dir_ + "/" + name, 514, &loaded);
    EXPECT_EQ(loaded, 1u);
    return o;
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

using peer::PpmPixels;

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

// A picture made from a file, or from JPEG data in memory, keeps those
// bytes as they came when its object asks to keep them; else it keeps
// none. Its first change lets them go.
TEST_F(ImageTest, FileAndJpegBytesAreKeptOnlyWhenTheObjectAsks) {
  const std::string bmp = dir_ + "/kept.bmp", jpg = dir_ + "/kept.jpg";
  int status = 0;
  peer::Run("convert -size 9x5 gradient:red-navy BMP3:" + bmp + " && convert " + bmp + " ppm:- | cjpeg > " + jpg,
            &status);
  ASSERT_EQ(status, 0);
  struct Case {
    const char* name;
    bool jpegData;  // the picture comes as JPEG data in memory (the file load fails)
    bool keep;
  };
  const Case cases[] = {{"file, kept", false, true}, {"file", false, false},
                        {"jpeg data, kept", true, true}, {"jpeg data", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = peer::ReadFile(c.jpegData ? jpg : bmp);
    QelWord loaded = 0;
    FormObject* o = Load(c.jpegData ? jpg : bmp, 514, &loaded, c.keep);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(loaded, c.jpegData ? 0u : 1u);
    if (c.jpegData) {
      void* block = Mem_StdAlloc2(bytes.size(), 0);
      std::memcpy(block, bytes.data(), bytes.size());
      ASSERT_EQ(display::LoadJpegData(o, block, static_cast<uint32_t>(bytes.size())), 1u);
    }
    const std::span<const uint8_t> kept = display::ImageKeptBytes(o);
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), c.keep ? bytes : std::vector<uint8_t>{});
    Atom(o, 3);  // flipped: no longer those bytes
    EXPECT_TRUE(display::ImageKeptBytes(o).empty());
  }
}

// Bytes the host sends in pieces wait for a paint to decode them. When the
// object goes, or its image state is deleted, before any paint (here it
// never had a window), they go with it.
TEST_F(ImageTest, CollectedBytesGoWithTheirObjectOrStateBeforeAnyPaint) {
  FormObject* first = Picture("collected.bmp", "-size 6x4 gradient:blue-orange");
  ASSERT_NE(first, nullptr);
  const std::vector<uint8_t> bytes = peer::ReadFile(dir_ + "/collected.bmp");
  QelWord loaded = 0;
  FormObject* second = Load(dir_ + "/collected.bmp", 514, &loaded);
  ASSERT_NE(second, nullptr);
  const std::pair<FormObject*, bool> cases[] = {{first, true}, {second, false}};  // whole object, or its state only
  for (const auto& [o, wholeObject] : cases) {
    SCOPED_TRACE(wholeObject ? "object" : "state");
    const auto* state = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr));
    ASSERT_NE(state, nullptr);
    display::AppendImageData(o, bytes.data(), 20);
    display::AppendImageData(o, bytes.data() + 20, static_cast<uint32_t>(bytes.size() - 20));
    ASSERT_NE(display::img::PendingBytes(state), nullptr);
    if (wholeObject)
      ASSERT_EQ(QelformDestroy(o), 1u);
    else
      ASSERT_EQ(QelformDeleteAttr(o, FORM_ATTR_IMAGE_STATE), 1u);
    // Only the address is looked up: nothing is collected under it now.
    EXPECT_EQ(display::img::PendingBytes(state), nullptr);
  }
}

// A picture goes with its object or its image state, also when the object
// never had a window; after a window freed it nothing is freed again; and a
// state that only holds a copy of another picture's number leaves that
// picture alone.
TEST_F(ImageTest, PictureGoesOnceWithItsStateAndNoOtherPicture) {
  FormObject* bystander = Picture("bystander.bmp", "-size 5x3 xc:teal");
  ASSERT_NE(bystander, nullptr);
  const int16_t other = HandleOf(bystander);
  enum How { kObjectGoes, kStateDeleted, kWindowDestroyed };
  for (How how : {kObjectGoes, kStateDeleted, kWindowDestroyed}) {
    SCOPED_TRACE(how);
    const uint32_t before = IMG_count_handles();
    FormObject* o = Picture("going.bmp", "-size 6x4 gradient:blue-orange");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(IMG_count_handles(), before + 1);
    switch (how) {
      case kObjectGoes: ASSERT_EQ(QelformDestroy(o), 1u); break;
      case kStateDeleted: ASSERT_EQ(QelformDeleteAttr(o, FORM_ATTR_IMAGE_STATE), 1u); break;
      case kWindowDestroyed: {
        HWND hwnd = Show(o, 6, 4);
        Painted(hwnd, 6, 4);
        DestroyWindow(hwnd);
        break;
      }
    }
    EXPECT_EQ(IMG_count_handles(), before);
    // The freed number is made again for the next picture: a second free
    // would take that one.
    FormObject* next = Picture("next.bmp", "-size 2x2 xc:red");
    ASSERT_NE(next, nullptr);
    EXPECT_NE(IMG_bitmap_info(HandleOf(next)), nullptr);
    ASSERT_EQ(QelformDestroy(next), 1u);
    EXPECT_EQ(IMG_count_handles(), before);
  }
  // A state copied from the bystander's holds its number without owning it.
  FormObject* field = Child(Form(0x7300), FORM_KIND_EDIT, 1);
  ASSERT_EQ(QelformSetAttrData(field, FORM_ATTR_IMAGE_STATE, QelformGetAttr(bystander, FORM_ATTR_IMAGE_STATE, nullptr),
                               DISPLAY_IMAGE_STATE_SIZE), 1u);
  ASSERT_EQ(QelformDestroy(field), 1u);
  EXPECT_EQ(HandleOf(bystander), other);
  EXPECT_NE(IMG_bitmap_info(other), nullptr);
}

TEST_F(ImageTest, PaintAtZoomTwoEqualsPointResize) {
  const std::string file = dir_ + "/zoom.bmp";
  int status = 0;
  peer::Run("convert -size 9x5 gradient:green-red BMP3:" + file, &status);
  ASSERT_EQ(status, 0);
  QelWord loaded = 0;
  FormObject* o = Load(file, 514, &loaded);
  ASSERT_EQ(loaded, 1u);
  HWND hwnd = Show(o, 18, 10);
  auto* state = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr));
  const double zoom = 2.0;
  std::memcpy(state + DISPLAY_IMAGE_ZOOM, &zoom, sizeof zoom);
  const std::string painted = Painted(hwnd, 18, 10);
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

uint8_t* StateOf(FormObject* o) { return static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr)); }
uint32_t FlagsOf(FormObject* o) { return FormBlockGet32(StateOf(o), DISPLAY_IMAGE_FLAGS); }
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

TEST_F(ImageTest, CropDraggedWithTheMouseEqualsImageMagicksCrop) {
  FormObject* o = Picture("crop.bmp", "-size 20x10 gradient:yellow-purple");
  ASSERT_NE(o, nullptr);
  HWND hwnd = Show(o, 20, 10);
  Atom(o, 26, {1});  // crop selection allowed
  Painted(hwnd, 20, 10);
  // Ctrl and a drag from (2, 1) to (12, 7) mark the crop rectangle.
  SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, At(2, 1));
  SendMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, At(12, 7));
  SendMessage(hwnd, WM_LBUTTONUP, 0, At(12, 7));
  EXPECT_TRUE(FlagsOf(o) & 0x1000);
  Atom(o, 21);
  EXPECT_FALSE(FlagsOf(o) & 0x1000);
  Painted(hwnd, 20, 10);  // the crop is made permanent by the paint
  const BITMAPINFOHEADER* h = IMG_bitmap_info(HandleOf(o));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(RgbOf(h), PpmPixels(peer::Run("convert " + dir_ + "/crop.bmp -crop 10x6+2+1 ppm:-")));
  DestroyWindow(hwnd);
}

TEST_F(ImageTest, CropAtomTogglesTheModeOrRefusesARectangleTooLarge) {
  FormObject* o = Picture("mode.bmp", "-size 20x10 xc:navy");
  ASSERT_NE(o, nullptr);
  HWND hwnd = Show(o, 20, 10);
  Atom(o, 26, {1});
  Painted(hwnd, 20, 10);
  // A plain press and a move within the drag distance mark nothing while
  // the selection mode is off, a crop rectangle once it is on.
  auto press = [&] {
    SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
    SendMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, At(4, 4));
    SendMessage(hwnd, WM_LBUTTONUP, 0, At(4, 4));
    return (FlagsOf(o) & 0x1000) != 0;
  };
  EXPECT_FALSE(press());
  uint8_t* s = StateOf(o);
  for (uint32_t at = 328; at < 344; at += 4) FormBlockSet32(s, at, 0);
  Atom(o, 21);  // an empty rectangle turns the mode on
  EXPECT_TRUE(press());
  // A rectangle within 2 pixels of the picture's size is not applied, and
  // the mode ends.
  const int32_t large[4] = {0, 0, 19, 9};
  for (int k = 0; k < 4; ++k) FormBlockSet32(s, 328 + 4 * k, static_cast<uint32_t>(large[k]));
  Atom(o, 21);
  EXPECT_FALSE(FlagsOf(o) & 0x80);
  Painted(hwnd, 20, 10);
  EXPECT_EQ(IMG_bitmap_info(HandleOf(o))->biWidth, 20);
  for (uint32_t at = 328; at < 344; at += 4) FormBlockSet32(s, at, 0);
  EXPECT_FALSE(press());
  DestroyWindow(hwnd);
}

TEST_F(ImageTest, AnyZoomTheHostNamesPaintsAndIsQueriedBack) {
  FormObject* o = Picture("bigzoom.bmp", "-size 4x3 xc:red");
  ASSERT_NE(o, nullptr);
  HWND hwnd = Show(o, 8, 6);
  Atom(o, 42, {0xFF, 0xFF, 0xFF, 0xFF});  // 42,949,672.95 times
  EXPECT_EQ(display::ImageQuery(StateOf(o), 42), 4294967295u);
  // Under one picture pixel the window holds: it is painted empty.
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  std::string empty;
  for (int i = 0; i < 8 * 6; ++i)
    empty += std::string{static_cast<char>(GetRValue(window)), static_cast<char>(GetGValue(window)),
                         static_cast<char>(GetBValue(window))};
  EXPECT_EQ(Painted(hwnd, 8, 6), empty);
  DestroyWindow(hwnd);
}

TEST_F(ImageTest, RectanglesBecomeCellsEvenWhenTheViewIsSmallerThanTheGrid) {
  struct Case {
    const char* size;
    std::vector<uint8_t> grid;  // columns high, rows low
    RECT rect;
    uint32_t fit;
    RECT want;
  };
  const Case cases[] = {
      {"20x10", {0, 4, 0, 2}, {10, 6, 14, 8}, 0, {3, 2, 0, 0}},
      {"3x2", {0, 5, 0, 4}, {2, 1, 2, 1}, 0, {3, 2, 0, 0}},  // cells under a pixel wide
      {"3x2", {0, 0, 0, 0}, {2, 1, 2, 1}, 0, {1, 1, 0, 0}},  // no grid: one cell
      {"20x10", {0, 4, 0, 2}, {4, 2, 10, 8}, 1, {4, 2, 10, 8}},  // picture coordinates at zoom 1
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    FormObject* o = Picture("cells" + std::to_string(n++) + ".bmp", std::string("-size ") + c.size + " xc:white");
    ASSERT_NE(o, nullptr);
    Atom(o, 25, c.grid);
    uint8_t record[4] = {static_cast<uint8_t>(c.fit), 0, 0, 0};
    RECT r = c.rect;
    uint32_t result = 0;
    ToolSendMsg(TOOL_CLASS_MSG, 22, 8, &result, 3, QelWordOf(o), QelWordOf(record), QelWordOf(&r));
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
  }
}

TEST_F(ImageTest, AMarkedCellSendsItsEventAndTheCellAtomsReachItsRecord) {
  FormObject* o = Picture("mark.bmp", "-size 20x10 xc:white");
  ASSERT_NE(o, nullptr);
  HWND hwnd = Show(o, 20, 10);
  Painted(hwnd, 20, 10);
  Atom(o, 25, {0, 4, 0, 2});
  Atom(o, 24, {1});             // marking sends events
  Atom(o, 22, {0, 2, 0, 1});    // cell (2, 1)
  Atom(o, 23, {0, 0, 0, 77});   // its event
  Atom(o, 32, {0, 9});
  EXPECT_EQ(display::ImageQuery(StateOf(o), 22), 2u | 1u << 16);
  EXPECT_EQ(display::ImageQuery(StateOf(o), 23), 77u);
  EXPECT_EQ(display::ImageQuery(StateOf(o), 32), 9u);
  // The image service answers the same record.
  uint32_t result = 0;
  const auto* cell = reinterpret_cast<const uint8_t*>(
      ToolSendMsg(TOOL_CLASS_MSG, 22, 1, &result, 3, QelWordOf(o), QelWord{2}, QelWord{1}));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(FormBlockGet16(cell, QELVIEWUTIL_CELL_EVENT), 77u);
  auto events = [] {
    uint32_t count = 0;
    for (const Call& c : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST)) count += c.msg == 77;
    return count;
  };
  // Pressed and released inside the cell: the event; released outside it:
  // none; pressed in a cell without a record: none.
  struct Case {
    POINT down, up;
    uint32_t events;
  };
  const Case cases[] = {{{6, 2}, {8, 3}, 1}, {{6, 2}, {6, 8}, 0}, {{1, 1}, {1, 1}, 0}};
  for (const Case& c : cases) {
    const uint32_t before = events();
    SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, At(c.down.x, c.down.y));
    SendMessage(hwnd, WM_MOUSEMOVE, MK_LBUTTON, At(c.up.x, c.up.y));
    SendMessage(hwnd, WM_LBUTTONUP, 0, At(c.up.x, c.up.y));
    EXPECT_EQ(events() - before, c.events) << c.down.x << "," << c.up.y;
  }
  DestroyWindow(hwnd);
}

TEST_F(ImageTest, ClipboardPictureRenderedOnRequestOpensInPil) {
  FormObject* o = Picture("clip.bmp", "-size 7x5 gradient:red-cyan");
  ASSERT_NE(o, nullptr);
  HWND hwnd = Show(o, 7, 5);
  ASSERT_TRUE(OpenClipboard(hwnd));
  EmptyClipboard();
  SetClipboardData(CF_DIB, nullptr);  // rendered when asked for
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_DIB);
  ASSERT_NE(data, nullptr);
  const auto* dib = static_cast<const uint8_t*>(GlobalLock(data));
  const size_t size = GlobalSize(data);
  // A BMP file of the DIB: its 14-byte file header, then the DIB.
  const uint32_t fileSize = static_cast<uint32_t>(size + 14), offset = 14 + FormBlockGet32(dib, 0);
  std::vector<uint8_t> file = {'B', 'M'};
  for (uint32_t v : {fileSize, 0u, offset})
    for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(v >> (8 * k)));
  file.insert(file.end(), dib, dib + size);
  GlobalUnlock(data);
  CloseClipboard();
  peer::WriteFile(dir_ + "/clipboard.bmp", file.data(), file.size());
  const std::string pil = peer::Run("python3 -c \"import sys; from PIL import Image; "
                                    "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" " +
                                    dir_ + "/clipboard.bmp");
  EXPECT_EQ(pil, PpmPixels(peer::Run("convert " + dir_ + "/clip.bmp ppm:-")));
  DestroyWindow(hwnd);
}

TEST_F(ImageTest, DatabasePictureWaitsForItsRecordAndDecodesAtThePaint) {
  FormObject* o = Picture("db.bmp", "-size 6x4 gradient:blue-orange");
  ASSERT_NE(o, nullptr);
  const std::vector<uint8_t> bytes = peer::ReadFile(dir_ + "/db.bmp");
  const uint32_t gid = 0x0B0000A1;
  const std::vector<uint8_t> id = {0x0B, 0x00, 0x00, 0xA1};
  uint32_t result = 0;
  EXPECT_EQ(Atom(o, 41, id, &result), gid);  // not there yet: the stream holds
  EXPECT_EQ(result, uint32_t{ATOM_RC_HOLD});
  ASSERT_EQ(DB_Put(gid, bytes.data(), static_cast<uint32_t>(bytes.size())), 1u);
  Atom(o, 41, id, &result);
  EXPECT_EQ(result, uint32_t{ATOM_RC_VALUE});
  EXPECT_EQ(HandleOf(o), IMG_NO_HANDLE);  // the old picture is gone, the new one waits
  HWND hwnd = Show(o, 6, 4);
  EXPECT_EQ(Painted(hwnd, 6, 4), PpmPixels(peer::Run("convert " + dir_ + "/db.bmp ppm:-")));
  DestroyWindow(hwnd);
}

// A drag holding one item of the given flavours.
QelDragRef MakeDrag(const std::vector<std::pair<QelFlavor, std::vector<uint8_t>>>& flavors) {
  QelDragRef drag = nullptr;
  NewDrag(&drag);
  for (const auto& [flavor, data] : flavors)
    AddDragItemFlavor(drag, 1, flavor, data.data(), static_cast<int32_t>(data.size()), 0);
  RECT bounds{0, 0, 10, 10};
  SetDragItemBounds(drag, 1, &bounds);
  return drag;
}

TEST_F(ImageTest, DroppedPicturesReplaceAPictureAndTextDoesNot) {
  FormObject* o = Picture("drop.bmp", "-size 4x4 xc:white");
  ASSERT_NE(o, nullptr);
  o->type = FORM_TYPE_IMAGE19;  // only image objects take pictures
  HWND hwnd = Show(o, 4, 4);
  int status = 0;
  peer::Run("convert -size 5x3 gradient:lime-black " + dir_ + "/drop.gif", &status);
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> gif = peer::ReadFile(dir_ + "/drop.gif");
  QelDragRef text = MakeDrag({{QELMOVE_FLAVOR('T', 'E', 'X', 'T'), {'h', 'i'}}});
  EXPECT_NE(display::ImageDragReceive(hwnd, nullptr, text), QELMOVE_OK);
  EXPECT_EQ(IMG_bitmap_info(HandleOf(o))->biWidth, 4);
  DisposeDrag(text);
  QelDragRef picture = MakeDrag({{QELMOVE_FLAVOR('T', 'E', 'X', 'T'), {'h', 'i'}}, {QELMOVE_FLAVOR('G', 'I', 'F', 'f'), gif}});
  EXPECT_EQ(display::ImageDragReceive(hwnd, nullptr, picture), QELMOVE_OK);
  DisposeDrag(picture);
  EXPECT_EQ(display::ImageQuery(StateOf(o), 8), 517u);
  EXPECT_EQ(RgbOf(IMG_bitmap_info(HandleOf(o))), PpmPixels(peer::Run("convert " + dir_ + "/drop.gif ppm:-")));
  DestroyWindow(hwnd);
}

TEST_F(ImageTest, APictureDroppedOnTheRichTextOwnerComesWithMarkupHtmlParserReads) {
  const auto probes = Run("packet 2 0x0101\nuni START_STREAM u8:1\nman START_OBJECT u8:7 text:\"Rich\"\n5 0\n"
                          "uni END_STREAM\n");
  ASSERT_EQ(probes.size(), 1u);
  FormObject* o = probes[0].object;
  o->ownerTool = 75;
  const std::string file = dir_ + "/rich.bmp";
  int status = 0;
  peer::Run("convert -size 11x6 xc:teal BMP3:" + file, &status);
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> bmp = peer::ReadFile(file);
  QelDragRef drag = MakeDrag({{QELMOVE_FLAVOR('B', 'M', 'P', ' '), bmp}});
  F().ownerEvents.clear();
  EXPECT_EQ(display::ImageDragReceive(env_.frame(), o, drag), QELMOVE_OK);
  DisposeDrag(drag);
  std::vector<std::string> appended;
  for (const OwnerEvent& e : F().ownerEvents)
    if (e.event == OBJ_MSG_APPEND_DATA) {
      appended.push_back(e.data);
      EXPECT_TRUE(e.pendingTextWasData);
    }
  ASSERT_EQ(appended.size(), 4u);
  EXPECT_EQ(appended[2], std::string(bmp.begin(), bmp.end()));
  const std::string markup = appended[0] + appended[1] + "x" + appended[3];
  peer::WriteFile(dir_ + "/markup.html", markup.data(), markup.size());
  const std::string parsed = peer::Run(
      "python3 -c \"import sys\nfrom html.parser import HTMLParser\nclass P(HTMLParser):\n"
      " def handle_starttag(self, t, a): print(t, *[k + '=' + v for k, v in a])\n"
      "P().feed(open(sys.argv[1]).read())\" " + dir_ + "/markup.html");
  EXPECT_EQ(parsed, "html\nimg src=Untitled id=DROP width=11 height=6 border=3 align=center datasize=" +
                        std::to_string(bmp.size()) + "\nbinary\ndata id=DROP size=" + std::to_string(bmp.size()) + "\n");
}


// Where two R,G,B pictures of the width first differ ("" when equal).
std::string FirstDifference(const std::string& a, const std::string& b, int width) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return "pixel " + std::to_string(i / 3 % width) + "," + std::to_string(i / 3 / width);
  return a.size() == b.size() ? "" : "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// The R,G,B bytes of a picture file as ImageMagick reads it after the
// operations given.
std::string Converted(const std::string& file, const std::string& operations) {
  return PpmPixels(peer::Run("convert " + file + " " + operations + " ppm:-"));
}

TEST_F(ImageTest, ScrollBarsMoveThePictureAndStopAtItsEdges) {
  FormObject* o = Picture("scroll.bmp", "-seed 5 -size 30x20 plasma:fractal");
  ASSERT_NE(o, nullptr);
  QelformSetFlag(o, FORM_FLAG_HSCROLL);
  QelformSetFlag(o, FORM_FLAG_VSCROLL);
  const int bars = GetSystemMetrics(SM_CXVSCROLL), barh = GetSystemMetrics(SM_CYHSCROLL);
  HWND hwnd = Show(o, 10 + bars, 8 + barh, WS_HSCROLL | WS_VSCROLL);
  RECT client;
  GetClientRect(hwnd, &client);
  ASSERT_EQ(client.right, 10);
  ASSERT_EQ(client.bottom, 8);
  const std::string file = dir_ + "/scroll.bmp";
  EXPECT_EQ(FirstDifference(Painted(hwnd, 10, 8), Converted(file, "-crop 10x8+0+0"), 10), "");
  // The paint gave each bar the picture's size and the client as its page.
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd, SB_HORZ, &si);
  EXPECT_EQ(si.nMax, 29);
  EXPECT_EQ(si.nPage, 10u);
  struct Step {
    UINT msg;
    WORD code, thumb;
    int x, y;  // the positions after it
  };
  const Step steps[] = {
      {WM_HSCROLL, SB_LINEDOWN, 0, 1, 0},    {WM_HSCROLL, SB_PAGEDOWN, 0, 11, 0},
      {WM_HSCROLL, SB_PAGEDOWN, 0, 20, 0},   // held at the right edge
      {WM_VSCROLL, SB_THUMBTRACK, 5, 20, 5}, {WM_VSCROLL, SB_BOTTOM, 0, 20, 12},
      {WM_VSCROLL, SB_LINEUP, 0, 20, 11},    {WM_HSCROLL, SB_TOP, 0, 0, 11},
      {WM_HSCROLL, SB_LINEUP, 0, 0, 11},     // held at the left edge
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.code) + " to " + std::to_string(step.x) + "," + std::to_string(step.y));
    SendMessage(hwnd, step.msg, MAKEWPARAM(step.code, step.thumb), 0);
    EXPECT_EQ(GetScrollPos(hwnd, SB_HORZ), step.x);
    EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), step.y);
    EXPECT_EQ(FirstDifference(Painted(hwnd, 10, 8),
                              Converted(file, "-crop 10x8+" + std::to_string(step.x) + "+" + std::to_string(step.y)), 10),
              "");
  }
  // At zoom 2 positions count zoomed pixels: 6 is the picture's column 3.
  Atom(o, 42, {0, 200});
  Painted(hwnd, 10, 8);
  SendMessage(hwnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 6), 0);
  SendMessage(hwnd, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
  EXPECT_EQ(FirstDifference(Painted(hwnd, 10, 8), Converted(file, "-crop 5x4+3+0 +repage -filter point -resize 200%"), 10),
            "");
  // A fitted picture does not scroll.
  Atom(o, 30, {1});
  EXPECT_EQ(QelformaidImageCommand(hwnd, WM_HSCROLL, 0, SB_LINEDOWN), 0);
  EXPECT_EQ(GetScrollPos(hwnd, SB_HORZ), 0);
  DestroyWindow(hwnd);
}

TEST_F(ImageTest, APictureSitsInItsObjectsCellOnItsBackgroundWithItsCropFrame) {
  const std::string file = dir_ + "/cell.bmp";
  struct Case {
    uint8_t position;
    bool zoom2;
    uint32_t color;  // attribute 143's background, 0 = the window colour
    bool frame;
    POINT at;        // where the picture's corner lands (window pixels)
  };
  const Case cases[] = {
      {0, false, 0, false, {7, 4}},          {5, false, 0, false, {7, 4}},  {1, false, 0, false, {0, 0}},
      {9, false, 0, false, {14, 8}},         {3, false, 0x02102030, false, {14, 0}},
      {0, true, 0, false, {4, 2}},           {4, false, 0, true, {0, 4}},
  };
  const COLORREF window = GetSysColor(COLOR_WINDOW), frame = GetSysColor(COLOR_WINDOWFRAME);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    FormObject* o = Picture("cell" + std::to_string(n++) + ".bmp", "-seed 9 -size 6x4 plasma:fractal");
    ASSERT_NE(o, nullptr);
    peer::Run("cp " + dir_ + "/cell" + std::to_string(n - 1) + ".bmp " + file);
    o->cascadePos = c.position;
    const double zoom = c.zoom2 ? 2.0 : 1.0;
    std::memcpy(StateOf(o) + DISPLAY_IMAGE_ZOOM, &zoom, sizeof zoom);
    if (c.frame) Atom(o, 27, {1});
    if (c.color != 0) FormBlockSet32(QelformaidGetColors(o), FORM_COLOR_FILL, c.color);
    HWND hwnd = Show(o, 20, 12);
    const std::string painted = Painted(hwnd, 20, 12);
    // The expected window: the background, the picture at its corner, and
    // the frame along the picture's edge.
    const int scale = c.zoom2 ? 2 : 1;
    const std::string picture = Converted(file, c.zoom2 ? "-filter point -resize 200%" : "");
    const COLORREF fill = c.color != 0 ? (c.color & 0xFFFFFF) : window;
    std::string want;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        const int px = x - c.at.x, py = y - c.at.y;
        const bool in = px >= 0 && py >= 0 && px < 6 * scale && py < 4 * scale;
        const bool edge = in && (px == 0 || py == 0 || px == 6 * scale - 1 || py == 4 * scale - 1);
        if (in && !(c.frame && edge)) {
          want += picture.substr(3 * size_t(py * 6 * scale + px), 3);
        } else {
          const COLORREF k = in ? frame : fill;
          want += {static_cast<char>(GetRValue(k)), static_cast<char>(GetGValue(k)), static_cast<char>(GetBValue(k))};
        }
      }
    EXPECT_EQ(FirstDifference(painted, want, 20), "");
    // The utilities find the picture where it was drawn.
    EXPECT_EQ(static_cast<int32_t>(FormBlockGet32(StateOf(o), 316)), c.at.x);
    EXPECT_EQ(static_cast<int32_t>(FormBlockGet32(StateOf(o), 320)), c.at.y);
    DestroyWindow(hwnd);
  }
}

TEST_F(ImageTest, AnObjectTakesTheZoomedPictureWithItsBarsAndBorder) {
  FormObject* o = Picture("size.bmp", "-size 10x6 xc:gray");
  ASSERT_NE(o, nullptr);
  const int bar = GetSystemMetrics(SM_CXVSCROLL), barh = GetSystemMetrics(SM_CYHSCROLL);
  const int border = GetSystemMetrics(SM_CXBORDER), borderh = GetSystemMetrics(SM_CYBORDER);
  struct Case {
    uint16_t percent;
    bool bars;
    bool border;
    int32_t maxWidth, maxHeight;
    FormExtent want;
  };
  const Case cases[] = {
      {100, false, false, 0, 0, {10, 6}},
      {150, false, false, 0, 0, {15, 9}},
      {100, true, true, 0, 0, {10 + bar + 2 * border, 6 + barh + 2 * borderh}},
      {200, false, false, 10, 100, {10, 6}},  // scaled down into the limit, keeping the proportions
      {100, false, false, 0, 3, {5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.percent) + " " + std::to_string(c.maxWidth) + "x" + std::to_string(c.maxHeight));
    const double zoom = c.percent / 100.0;
    std::memcpy(StateOf(o) + DISPLAY_IMAGE_ZOOM, &zoom, sizeof zoom);
    c.bars ? QelformSetFlag(o, FORM_FLAG_HSCROLL) : QelformClearFlag(o, FORM_FLAG_HSCROLL);
    c.bars ? QelformSetFlag(o, FORM_FLAG_VSCROLL) : QelformClearFlag(o, FORM_FLAG_VSCROLL);
    o->style = c.border ? WS_BORDER : 0;
    const FormExtent got = QelformaidGetImageSize(o, c.maxWidth, c.maxHeight);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
  }
  // The zoom atom asks for that size and two pixels more.
  o->style = 0;
  QelformClearFlag(o, FORM_FLAG_HSCROLL);
  QelformClearFlag(o, FORM_FLAG_VSCROLL);
  HWND hwnd = Show(o, 10, 6);
  Atom(o, 42, {0, 150});
  EXPECT_EQ(o->requestWidth, 17);
  EXPECT_EQ(o->requestHeight, 11);
  DestroyWindow(hwnd);
}

// A turn asks for the size the picture's window shows it in, turned: a
// quarter turn swaps width and height, a half turn keeps them; the pixels
// turn with it.
TEST_F(ImageTest, ATurnAsksForTheShownSizeTurned) {
  FormObject* o = Picture("turn.bmp", "-size 10x6 xc:gray");
  ASSERT_NE(o, nullptr);
  HWND hwnd = Show(o, 12, 8);
  struct Case {
    uint16_t degrees;
    int32_t width, height;    // the size asked for
    int32_t pixelsWide;       // the picture's width after the turn
  };
  // From 0: a quarter turn; 90 to 270 a half turn; 270 again none; back
  // to 0 a quarter turn.
  const Case cases[] = {{90, 8, 12, 6}, {270, 12, 8, 6}, {270, 12, 8, 6}, {0, 8, 12, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    SetWindowPos(hwnd, nullptr, 0, 0, 12, 8, SWP_NOMOVE | SWP_NOZORDER);
    Atom(o, 1, {uint8_t(c.degrees >> 8), uint8_t(c.degrees)});
    EXPECT_EQ(o->requestWidth, c.width);
    EXPECT_EQ(o->requestHeight, c.height);
    const BITMAPINFOHEADER* h = IMG_bitmap_info(HandleOf(o));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->biWidth, c.pixelsWide);
  }
  DestroyWindow(hwnd);
}

// A turn lays the picture's form out again: the picture takes the turned
// size it asked for.
TEST_F(ImageTest, ATurnLaysItsFormOutAgain) {
  int status = 0;
  peer::Run("convert -size 10x6 xc:gray BMP3:" + dir_ + "/inform.bmp", &status);
  ASSERT_EQ(status, 0);
  const auto probes = Run("packet 2 0x0101\nuni START_STREAM u8:1\nman START_OBJECT u8:1 text:\"Form\"\n"
                          "man START_OBJECT u8:7 text:\"Picture\"\n22 8 u16:514\n22 0 text:\"" +
                          Quoted(ClientPath(dir_ + "/inform.bmp")) + "\"\n5 0\nman END_OBJECT\nman END_OBJECT\n"
                          "uni END_STREAM\n");
  ASSERT_FALSE(probes.empty());
  FormObject* o = probes[0].object;
  ASSERT_EQ(probes[0].value, 1u);
  ASSERT_NE(o->parent, nullptr);
  ASSERT_EQ(o->parent->kind, FORM_KIND_FORM);
  HWND hwnd = Show(o, 12, 8);
  o->width = 12;
  o->height = 8;
  Atom(o, 1, {0, 90});
  EXPECT_EQ(o->width, 8);
  EXPECT_EQ(o->height, 12);
  DestroyWindow(hwnd);
}

// The zoom atom with 0 asks the member in the percent dialog, centred over
// the frame; Cancel leaves the zoom.
TEST_F(ImageTest, ThePercentDialogIsCentredOverTheFrameAndCancelKeepsTheZoom) {
  FormObject* o = Picture("percent.bmp", "-size 10x6 xc:gray");
  ASSERT_NE(o, nullptr);
  HWND hwnd = Show(o, 10, 6);
  MoveWindow(env_.frame(), 40, 30, 700, 500, TRUE);
  static RECT shown;
  shown = RECT{};
  QelOperatorAnswer answer{};
  answer.kind = QEL_UI_DIALOG;
  answer.callback = [](const QelUiRequest* request, void*) {
    GetWindowRect(request->window, &shown);
    return int(IDCANCEL);
  };
  QelOperatorQueue(&answer);
  Atom(o, 42, {0, 0});
  RECT frame{};
  GetWindowRect(env_.frame(), &frame);
  EXPECT_FALSE(IsRectEmpty(&shown));
  EXPECT_NEAR((shown.left + shown.right) / 2, (frame.left + frame.right) / 2, 1);
  EXPECT_NEAR((shown.top + shown.bottom) / 2, (frame.top + frame.bottom) / 2, 1);
  EXPECT_EQ(DisplayImageZoom(StateOf(o)), 1.0);
  DestroyWindow(hwnd);
}

TEST_F(ImageTest, SelectAllMarksAPictureAndCutOrCopyGiveItToTheClipboard) {
  // The Edit command form: Copy (RID 2) and the picture's command 1000.
  FormObject* commands = Form(57);
  FormObject* copy = Child(commands, FORM_KIND_PLAIN_BUTTON, 2);
  FormObject* edit = Child(commands, FORM_KIND_PLAIN_BUTTON, 1000);
  FormObject* form = Form(0x00302000);
  HWND formWindow = BindWindow(form, true);
  SendMessage(env_.client(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(formWindow), 0);
  FormObject* o = Picture("copy.bmp", "-size 5x3 gradient:orange-blue");
  ASSERT_NE(o, nullptr);
  o->kind = FORM_KIND_EDIT;
  o->type = FORM_TYPE_IMAGE19;
  QelformSetFlag(o, 22);  // its contents may be copied
  HWND hwnd = Show(o, 5, 3);
  form->focusChild = o;
  Painted(hwnd, 5, 3);
  auto enabled = [](FormObject* c) { return !QelformTestFlag(c, FORM_FLAG_DISABLED); };
  // The update renders the command form; the picture's form is then made
  // the front form again.
  auto update = [&] {
    display::DoEditCommand(0);
    SendMessage(env_.client(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(formWindow), 0);
  };
  update();
  EXPECT_FALSE(enabled(copy));  // no crop rectangle: nothing selected
  // Select All marks the whole picture; Copy is then on, command 1000 only
  // for a picture that may be changed.
  display::DoEditCommand(4);
  EXPECT_TRUE(FlagsOf(o) & 0x1000);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(FormBlockGet32(StateOf(o), 328 + 4 * k), (k == 2 ? 5u : k == 3 ? 3u : 0u));
  update();
  EXPECT_TRUE(enabled(copy));
  EXPECT_FALSE(enabled(edit));
  QelformSetFlag(o, 23);
  update();
  EXPECT_TRUE(enabled(edit));
  for (uint32_t command : {1u, 2u}) {  // Cut, Copy
    SCOPED_TRACE(command);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    display::DoEditCommand(command);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_DIB);
    ASSERT_NE(data, nullptr);
    const auto* dib = static_cast<const BITMAPINFOHEADER*>(GlobalLock(data));
    EXPECT_EQ(RgbOf(dib), Converted(dir_ + "/copy.bmp", ""));
    GlobalUnlock(data);
    CloseClipboard();
    EXPECT_GE(HandleOf(o), 0);  // Cut leaves the picture
  }
  DestroyWindow(hwnd);
}

// What a window the picture is dragged to receives: each flavour with its
// data.
std::vector<std::pair<QelFlavor, std::string>> g_dropped;
int32_t TakeDrop(HWND, void*, QelDragRef drag) {
  QelDragItem item = 0;
  uint16_t flavors = 0;
  GetDragItemReferenceNumber(drag, 1, &item);
  CountDragItemFlavors(drag, item, &flavors);
  for (uint16_t k = 1; k <= flavors; ++k) {
    QelFlavor f = 0;
    int32_t size = 0;
    GetFlavorType(drag, item, k, &f);
    GetFlavorDataSize(drag, item, f, &size);
    std::string data(static_cast<size_t>(std::max(size, 0)), '\0');
    GetFlavorData(drag, item, f, data.data(), &size, 0);
    g_dropped.emplace_back(f, data);
  }
  return QELMOVE_OK;
}
int32_t Accept(uint32_t, HWND, void*, QelDragRef) { return QELMOVE_OK; }
LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

TEST_F(ImageTest, APictureDraggedOutGivesItsPixelsAndItsFile) {
  FormObject* o = Picture("drag.bmp", "-size 6x4 gradient:white-maroon");
  ASSERT_NE(o, nullptr);
  o->type = FORM_TYPE_IMAGE19;
  HWND hwnd = Show(o, 60, 40);
  WNDCLASS wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "DropTarget";
  RegisterClass(&wc);
  POINT press{10, 10};
  ClientToScreen(hwnd, &press);
  // The target covers the points 3 and more right and 1 and more down of
  // the press; it stays above the frame, which the press activates.
  HWND target = CreateWindowEx(WS_EX_TOPMOST, "DropTarget", "", WS_POPUP | WS_VISIBLE, press.x + 3, press.y + 1, 30, 30,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(InstallTrackingHandler(Accept, target, nullptr), QELMOVE_OK);
  ASSERT_EQ(InstallReceiveHandler(TakeDrop, target, nullptr), QELMOVE_OK);
  // The button pressed on the picture goes up after a move of (dx, dy):
  // over the target either way, but only a drag drops there. Once the
  // picture is flipped its file is no longer the picture: only pixels go.
  struct Case {
    int dx, dy;
    bool dragged, flipped;
  };
  const Case cases[] = {{6, 2, false, false}, {2, 6, false, false}, {6, 6, true, false}, {6, 6, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + (c.flipped ? " flipped" : ""));
    if (c.flipped) Atom(o, 3);
    g_dropped.clear();
    QelInputReset();
    QelInputMouseMove(press.x, press.y);
    QelInputMouseButton(VK_LBUTTON, TRUE);
    QelInputMouseMove(press.x + c.dx, press.y + c.dy);
    QelInputMouseButton(VK_LBUTTON, FALSE);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    EXPECT_EQ(GetCapture(), nullptr);
    if (!c.dragged) {
      EXPECT_TRUE(g_dropped.empty());
      continue;
    }
    ASSERT_EQ(g_dropped.size(), c.flipped ? 1u : 2u);
    EXPECT_EQ(g_dropped[0].first, QELMOVE_FLAVOR('B', 'M', 'P', ' '));
    EXPECT_EQ(RgbOf(reinterpret_cast<const BITMAPINFOHEADER*>(g_dropped[0].second.data())),
              Converted(dir_ + "/drag.bmp", c.flipped ? "-flip" : ""));
    if (c.flipped) continue;
    EXPECT_EQ(g_dropped[1].first, QELMOVE_FLAVOR('F', 'I', 'L', 'E'));
    EXPECT_EQ(g_dropped[1].second, ClientPath(dir_ + "/drag.bmp"));
  }
  RemoveTrackingHandler(Accept, target);
  RemoveReceiveHandler(TakeDrop, target);
  DestroyWindow(target);
  DestroyWindow(hwnd);
  QelInputReset();
}


// A picture dragged with the mouse onto another picture window: the drag
// tracker lets the drop in only while the host has switched the target's
// option 39 on; then the dropped picture replaces the target's.
TEST_F(ImageTest, APictureTakesPicturesDroppedOnItOnlyWithItsOption39) {
  FormObject* source = Picture("from.bmp", "-size 6x4 gradient:white-navy -type TrueColor");
  FormObject* target = Picture("onto.bmp", "-size 3x2 xc:yellow -type TrueColor");
  ASSERT_TRUE(source != nullptr && target != nullptr);
  source->type = target->type = FORM_TYPE_IMAGE19;
  HWND from = Show(source, 40, 30);
  HWND onto = Show(target, 40, 30);
  MoveWindow(onto, 80, 0, 40, 30, TRUE);
  const std::string dragged = RgbOf(IMG_bitmap_info(HandleOf(source)));
  const std::string own = RgbOf(IMG_bitmap_info(HandleOf(target)));
  struct Case {
    bool option;               // image atom 39 on the target
    const std::string* shows;  // the target's picture after the drop
  };
  const Case cases[] = {{false, &own}, {true, &dragged}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option ? "option on" : "option off");
    Atom(target, 39, {static_cast<uint8_t>(c.option)});
    EXPECT_EQ(display::ImageQuery(StateOf(target), 39), c.option ? 0x10000u : 0u);
    POINT press{10, 5}, drop{20, 20};
    ClientToScreen(from, &press);
    ClientToScreen(onto, &drop);
    QelInputReset();
    QelInputMouseMove(press.x, press.y);
    QelInputMouseButton(VK_LBUTTON, TRUE);
    QelInputMouseMove(drop.x, drop.y);
    QelInputMouseButton(VK_LBUTTON, FALSE);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    EXPECT_EQ(RgbOf(IMG_bitmap_info(HandleOf(target))), *c.shows);
  }
  // Only image objects answer the option: a text field's value 39 is 0.
  FormObject* field = Child(Form(0x7300), FORM_KIND_EDIT, 1);
  QelformCreateAttr(field, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE);
  FormBlockSet32(QelformGetAttr(field, FORM_ATTR_IMAGE_STATE, nullptr), DISPLAY_IMAGE_FLAGS, DISPLAY_IMAGE_TAKES_DROPS);
  EXPECT_EQ(QelformmakeGetValue(field, 39), 0u);
  DestroyWindow(onto);
  DestroyWindow(from);
  QelInputReset();
}


TEST_F(ImageTest, OnA256ColourScreenAPicturePaintsThroughTheApplicationPalette) {
  // Three colours no static colour of the screen holds.
  const uint8_t colors[3][3] = {{12, 200, 40}, {90, 10, 160}, {250, 250, 5}};
  std::string make = "-size 2x2";
  for (const auto& c : colors)
    make += " 'xc:rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")'";
  FormObject* o = Picture("palette.bmp", make + " +append");
  ASSERT_NE(o, nullptr);
  const std::string picture = Converted(dir_ + "/palette.bmp", "");
  const plat::ScreenCaps saved = plat::ScreenGetCaps();
  plat::ScreenSetCaps({1024, 768, plat::ScreenColors::Palette256});
  GlobalEnv* env = GetGlobalEnv();
  const uint32_t bits = env->colorBits;
  HPALETTE before = env->hPalette;
  struct {
    WORD version = 0x300, count = 3;
    PALETTEENTRY e[3];
  } lp;
  for (int i = 0; i < 3; ++i) lp.e[i] = PALETTEENTRY{colors[i][0], colors[i][1], colors[i][2], 0};
  HPALETTE application = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
  env->colorBits = 8;
  HWND hwnd = Show(o, 6, 2);
  // Without the application's palette only the static colours are shown;
  // through it the picture's own.
  env->hPalette = nullptr;
  EXPECT_NE(Painted(hwnd, 6, 2), picture);
  env->hPalette = application;
  EXPECT_EQ(FirstDifference(Painted(hwnd, 6, 2), picture, 6), "");
  DestroyWindow(hwnd);
  env->hPalette = before;
  env->colorBits = bits;
  DeleteObject(application);
  plat::ScreenSetCaps(saved);
}

TEST_F(ImageTest, APictureOfFewColoursHasAPaletteOfItsColours) {
  const std::string file = dir_ + "/few.bmp";
  int status = 0;
  peer::Run("convert -size 3x1 xc:teal xc:orange xc:purple +append -type Palette BMP3:" + file, &status);
  ASSERT_EQ(status, 0);
  const std::vector<uint8_t> bmp = peer::ReadFile(file);
  ASSERT_GT(bmp.size(), 54u);
  std::vector<uint32_t> dib((bmp.size() - 14 + 3) / 4);
  std::memcpy(dib.data(), bmp.data() + 14, bmp.size() - 14);
  const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
  ASSERT_LE(h->biBitCount, 8);
  HPALETTE own = QelviewutilImageCopy(h);
  ASSERT_NE(own, nullptr);
  PALETTEENTRY entries[256];
  const UINT count = GetPaletteEntries(own, 0, 256, entries);
  DeleteObject(own);
  std::string got;
  for (UINT i = 0; i < count; ++i)
    got += std::to_string(entries[i].peRed) + " " + std::to_string(entries[i].peGreen) + " " +
           std::to_string(entries[i].peBlue) + "\n";
  // PIL reads the file's colour table.
  const std::string pil = peer::Run(
      "python3 -c \"import sys\nfrom PIL import Image\np = Image.open(sys.argv[1]).getpalette()\n"
      "for i in range(0, len(p), 3): print(p[i], p[i + 1], p[i + 2])\" " + file);
  EXPECT_EQ(got, pil.substr(0, got.size()));
  EXPECT_GE(count, 3u);
  // A picture of more bits has none.
  const BITMAPINFOHEADER deep{sizeof(BITMAPINFOHEADER), 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  EXPECT_EQ(QelviewutilImageCopy(&deep), nullptr);
}


TEST_F(ImageTest, ACropIsTakenFromWhereThePictureWasPlaced) {
  struct Case {
    uint8_t position;
    RECT crop;  // window pixels
  };
  // The picture's (1, 1) to (4, 3) under each placement of a 6 x 4 picture
  // in a 20 x 12 window.
  const Case cases[] = {{1, {1, 1, 4, 3}}, {0, {8, 5, 11, 7}}, {9, {15, 9, 18, 11}}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.position));
    const std::string name = "placed" + std::to_string(n++) + ".bmp";
    FormObject* o = Picture(name, "-seed 4 -size 6x4 plasma:fractal");
    ASSERT_NE(o, nullptr);
    o->cascadePos = c.position;
    HWND hwnd = Show(o, 20, 12);
    Painted(hwnd, 20, 12);
    const int32_t r[4] = {c.crop.left, c.crop.top, c.crop.right, c.crop.bottom};
    for (int k = 0; k < 4; ++k) FormBlockSet32(StateOf(o), 328 + 4 * k, static_cast<uint32_t>(r[k]));
    Atom(o, 21);
    Painted(hwnd, 20, 12);  // the crop is made permanent by the paint
    const BITMAPINFOHEADER* h = IMG_bitmap_info(HandleOf(o));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RgbOf(h), Converted(dir_ + "/" + name, "-crop 3x2+1+1"));
    DestroyWindow(hwnd);
  }
}

// A BMP codec that decodes every picture into the one 8-bit picture the
// test sets, and answers the colour check as the test says (a codec whose
// colours are the palette's own answers nonzero).
struct PaletteCodec {
  static inline ToolProcFn bmp = nullptr;
  static inline std::vector<uint8_t> dib;
  static inline QelWord colourCheck = 0;
  static QelWord Proc(QelWord command, void* data, QelWord a, QelWord b) {
    if (command == display::img::kCmdColorCheck) return colourCheck;
    if (command != display::img::kCmdDecode) return bmp(command, data, a, b);
    void* copy = Mem_StdAlloc2(dib.size(), 0);
    if (copy != nullptr) std::memcpy(copy, dib.data(), dib.size());
    return QelWordOf(copy);
  }
  PaletteCodec() {
    bmp = ToolProcGetCmdProcAddr(514);
    ToolProcSetCmdProcAddr(514, Proc);
  }
  ~PaletteCodec() { ToolProcSetCmdProcAddr(514, bmp); }
};

// A packed 8-bit DIB of one row: its colour table and pixel values.
std::vector<uint8_t> EightBitRow(const std::vector<COLORREF>& table, const std::vector<uint8_t>& pixels) {
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), LONG(pixels.size()), 1, 1, 8, BI_RGB, 0, 0, 0, DWORD(table.size()), 0};
  std::vector<uint8_t> dib(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h + 1));
  for (COLORREF c : table) dib.insert(dib.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
  dib.insert(dib.end(), pixels.begin(), pixels.end());
  dib.resize(dib.size() + (4 - pixels.size() % 4) % 4, 0);
  return dib;
}

// R,G,B bytes of the colours.
std::string RgbBytes(const std::vector<COLORREF>& colours) {
  std::string rgb;
  for (COLORREF c : colours)
    rgb += {static_cast<char>(GetRValue(c)), static_cast<char>(GetGValue(c)), static_cast<char>(GetBValue(c))};
  return rgb;
}

// On a 256-colour display a picture's colours are matched by their RGB
// values; when its codec says its colours are the palette's own, its pixel
// values select the entries of the palette in the device context instead.
TEST_F(ImageTest, OnA256ColourScreenTheCodecsColourCheckKeepsThePicturesIndexes) {
  const std::vector<COLORREF> table = {RGB(200, 30, 90), RGB(30, 200, 90), RGB(90, 30, 200)};
  const std::vector<uint8_t> pixels = {2, 0, 1};
  // The application palette differs from the picture's table at every
  // index.
  const std::vector<COLORREF> application = {RGB(20, 40, 220), RGB(200, 60, 30), RGB(70, 160, 160)};
  PaletteCodec codec;
  PaletteCodec::dib = EightBitRow(table, pixels);
  display_test::ScreenColours screen(plat::ScreenColors::Palette256, 8, display_test::PaletteOf(application));
  ASSERT_EQ(DisplaySharedGet32(display::D().shared, DISPLAY_SHARED_COLORS), 256u);

  struct Case {
    const char* what;
    QelWord colourCheck;
    std::string painted;
  };
  const Case cases[] = {
      {"matched by RGB", 0, RgbBytes({table[2], table[0], table[1]})},
      {"the palette's entries at its indexes", 1, RgbBytes({application[2], application[0], application[1]})},
      {"matched again", 0, RgbBytes({table[2], table[0], table[1]})},
  };
  uint32_t gid = 0x0B0000B0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormObject* o = Picture("indexes.bmp", "-size 3x1 xc:white");
    ASSERT_NE(o, nullptr);
    // The picture comes as collected bytes, decoded at the paint.
    PaletteCodec::colourCheck = c.colourCheck;
    const std::vector<uint8_t> bytes = peer::ReadFile(dir_ + "/indexes.bmp");
    ASSERT_EQ(DB_Put(gid, bytes.data(), static_cast<uint32_t>(bytes.size())), 1u);
    uint32_t result = 0;
    Atom(o, 41, {uint8_t(gid >> 24), uint8_t(gid >> 16), uint8_t(gid >> 8), uint8_t(gid)}, &result);
    ++gid;
    ASSERT_EQ(result, uint32_t{ATOM_RC_VALUE});
    HWND hwnd = Show(o, 3, 1);
    EXPECT_EQ(FirstDifference(Painted(hwnd, 3, 1), c.painted, 3), "");
    EXPECT_EQ((FlagsOf(o) & display::img::kNoAutoColor) != 0, c.colourCheck != 0);
    DestroyWindow(hwnd);
  }
}

// On a 16-colour display every picture, of 8 or 24 bits, is drawn through
// one palette of the screen's 16 colours, made once; one picture's end
// leaves it to the others.
TEST_F(ImageTest, OnA16ColourScreenEveryPictureSharesThePaletteOfTheScreensColours) {
  FormObject* eight = Picture("sixteen8.bmp", "-size 3x1 xc:white");
  FormObject* deep = Picture("sixteen24.bmp", "-size 1x1 xc:teal xc:orange xc:purple +append -type TrueColor");
  ASSERT_NE(eight, nullptr);
  ASSERT_NE(deep, nullptr);
  // The first picture becomes an 8-bit one of the same colours.
  PaletteCodec codec;
  PaletteCodec::dib = EightBitRow({RGB(0, 128, 128), RGB(255, 165, 0), RGB(128, 0, 128)}, {0, 1, 2});
  const std::vector<uint8_t> bytes = peer::ReadFile(dir_ + "/sixteen8.bmp");
  ASSERT_EQ(DB_Put(0x0B0000C0, bytes.data(), static_cast<uint32_t>(bytes.size())), 1u);
  Atom(eight, 41, {0x0B, 0x00, 0x00, 0xC0});
  display_test::ScreenColours sixteen(plat::ScreenColors::Colors16, 4);
  ASSERT_EQ(DisplaySharedGet32(display::D().shared, DISPLAY_SHARED_COLORS), 16u);

  // Teal and purple are screen colours; orange lands on yellow.
  const std::string onScreen = RgbBytes({RGB(0, 128, 128), RGB(255, 255, 0), RGB(128, 0, 128)});
  HWND a = Show(eight, 3, 1);
  HWND b = Show(deep, 3, 1);
  EXPECT_EQ(FirstDifference(Painted(a, 3, 1), onScreen, 3), "");
  EXPECT_EQ(FirstDifference(Painted(b, 3, 1), onScreen, 3), "");
  EXPECT_EQ(IMG_bitmap_info(HandleOf(eight))->biBitCount, 8);
  EXPECT_EQ(IMG_bitmap_info(HandleOf(deep))->biBitCount, 24);
  HPALETTE palette = display::img::OwnPaletteOf(StateOf(eight));
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(display::img::OwnPaletteOf(StateOf(deep)), palette);
  PALETTEENTRY system[16], own[17];
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 16, system), 16u);
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(GetPaletteEntries(palette, 0, 17, own), 16u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(RGB(own[i].peRed, own[i].peGreen, own[i].peBlue),
              RGB(system[i].peRed, system[i].peGreen, system[i].peBlue)) << i;
  // A rebuild of one picture and the end of its window keep the palette
  // for the other.
  FormBlockSet32(StateOf(eight), DISPLAY_IMAGE_FLAGS, FlagsOf(eight) | DISPLAY_IMAGE_CHANGED);
  Painted(a, 3, 1);
  EXPECT_EQ(display::img::OwnPaletteOf(StateOf(eight)), palette);
  DestroyWindow(a);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 16u);
  EXPECT_EQ(FirstDifference(Painted(b, 3, 1), onScreen, 3), "");
  DestroyWindow(b);
}

// A palette-map value makes the paint replace the picture's colours by the
// nearest colours of the application palette (value 1) or of a database
// record of R, G, B triples; a damaged record or a picture of more than 8
// bits changes nothing. The mapping is made once, and a mapped picture is
// no longer its file.
TEST_F(ImageTest, APaletteMapValueGivesThePictureTheNearestPaletteColours) {
  const std::string fourColours = "-size 1x1 'xc:rgb(250,10,10)' 'xc:rgb(10,240,20)' 'xc:rgb(20,30,200)' "
                                  "'xc:rgb(128,128,128)' +append -type Palette";
  const uint32_t record = 0x0B0000D1, damaged = 0x0B0000D2;
  const std::vector<uint8_t> fourRgb = {200, 0, 0, 0, 200, 0, 0, 0, 200, 100, 100, 100};
  const std::vector<uint8_t> fiveBytes = {200, 0, 0, 0, 200};
  ASSERT_EQ(DB_Put(record, fourRgb.data(), static_cast<uint32_t>(fourRgb.size())), 1u);
  ASSERT_EQ(DB_Put(damaged, fiveBytes.data(), static_cast<uint32_t>(fiveBytes.size())), 1u);
  // The application palette: black, red, green, blue, white (grey 128 is
  // nearer white than black).
  struct {
    WORD version = 0x300, count = 5;
    PALETTEENTRY e[5] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
  } lp;
  HPALETTE application = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
  GlobalEnv* env = GetGlobalEnv();
  HPALETTE before = env->hPalette;
  env->hPalette = application;
  auto rgb = [](std::vector<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); };
  const std::string ownColours = rgb({250, 10, 10, 10, 240, 20, 20, 30, 200, 128, 128, 128});
  struct Case {
    const char* name;
    std::string make;
    uint32_t value;
    std::string expected;  // empty: the picture's own colours
  };
  const Case cases[] = {
      {"application palette", fourColours, 1, rgb({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255})},
      {"palette record", fourColours, record, rgb({200, 0, 0, 0, 200, 0, 0, 0, 200, 100, 100, 100})},
      {"damaged record", fourColours, damaged, ""},
      {"missing record", fourColours, 0x0B0000D3, ""},
      {"24-bit picture", "-size 4x1 gradient:red-blue -type TrueColor", 1, ""},
  };
  PaletteCodec codec;
  uint32_t gid = 0x0B0000E0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_ + "/map.bmp";
    int status = 0;
    peer::Run("convert " + c.make + " BMP3:" + file, &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> bytes = peer::ReadFile(file);
    ASSERT_GT(bytes.size(), 54u);
    // The codec decodes the file to its own DIB (its colour table kept);
    // the file's bytes come again as collected bytes, which the object
    // keeps.
    PaletteCodec::dib.assign(bytes.begin() + 14, bytes.end());
    QelWord loaded = 0;
    FormObject* o = Load(file, 514, &loaded, true);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(DB_Put(gid, bytes.data(), static_cast<uint32_t>(bytes.size())), 1u);
    uint32_t result = 0;
    Atom(o, 41, {uint8_t(gid >> 24), uint8_t(gid >> 16), uint8_t(gid >> 8), uint8_t(gid)}, &result);
    ++gid;
    ASSERT_EQ(result, uint32_t{ATOM_RC_VALUE});
    const std::vector<uint8_t> value = {uint8_t(c.value >> 24), uint8_t(c.value >> 16), uint8_t(c.value >> 8),
                                        uint8_t(c.value)};
    Atom(o, 31, value);
    HWND hwnd = Show(o, 4, 1);
    const std::string own = c.make == fourColours ? ownColours : Converted(file, "");
    EXPECT_EQ(Painted(hwnd, 4, 1), c.expected.empty() ? own : c.expected);
    ASSERT_NE(IMG_bitmap_info(HandleOf(o)), nullptr);
    EXPECT_EQ(IMG_bitmap_info(HandleOf(o))->biBitCount <= 8, c.make == fourColours);
    const auto* s = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr));
    ASSERT_NE(s, nullptr);
    const uint16_t mapping = FormBlockGet16(s, 286);
    EXPECT_EQ(mapping != 0, !c.expected.empty());
    // A rebuild paints the same without making another mapping.
    Atom(o, 31, value);
    EXPECT_EQ(Painted(hwnd, 4, 1), c.expected.empty() ? own : c.expected);
    EXPECT_EQ(FormBlockGet16(s, 286), mapping);
    // A mapped picture is saved and dragged from its pixels, not its file.
    const std::span<const uint8_t> kept = display::ImageKeptBytes(o);
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), c.expected.empty() ? bytes : std::vector<uint8_t>{});
    DestroyWindow(hwnd);
  }
  env->hPalette = before;
  DeleteObject(application);
}

}  // namespace
}  // namespace forms
