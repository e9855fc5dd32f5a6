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

#include "client_path.h"
#include "forms_env.h"
#include "menu_internal.h"
#include "peer_util.h"
#include "ppm_pixels.h"
#include "plat/operator.h"
#include "qel/atoms.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/settings.h"
#include "qelform.h"
#include "qelmove.h"
#include "qelpict.h"
#include "qelviewutil_image.h"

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
  // result the stream kept.
  FormObject* Load(const std::string& file, uint32_t format, QelWord* loaded) {
    const auto probes = Run("packet 2 0x0101\nuni START_STREAM u8:1\nman START_OBJECT u8:7 text:\"Picture\"\n"
                            "22 8 u16:" + std::to_string(format) + "\n22 0 text:\"" + Quoted(ClientPath(file)) +
                            "\"\n5 0\nuni END_STREAM\n");
    if (probes.empty()) return nullptr;
    *loaded = probes[0].value;
    return probes[0].object;
  }
  // A window of the image class showing the object.
  HWND Show(FormObject* o, int width, int height) {
    WNDCLASS wc{};
    wc.lpfnWndProc = display::ImageClassProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = "TestImage";
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(0, "TestImage", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, env_.frame(), nullptr,
                               GetModuleHandle(nullptr), nullptr);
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

}  // namespace
}  // namespace forms
