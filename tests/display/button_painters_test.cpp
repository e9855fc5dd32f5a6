// The button painters drawing into memory bitmaps, probed with PIL: frame
// colours, the pressed look, the thin switch, the disabled pattern, state
// pictures, shadows; the focus rectangle; text position 15; the misused
// toggle style reported once; and the text and picture placement tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "button_painters.h"
#include "peer_util.h"
#include "plat/snapshot.h"
#include "qel/global_env.h"
#include "qel/tool_proc.h"
#include "qelformaid.h"
#include "screen_colours.h"
#include "toolbar_fixture.h"

namespace {

using namespace display;

constexpr int kW = 40, kH = 30;
constexpr COLORREF kFace = RGB(0x30, 0x60, 0x90), kHigh = RGB(0xF0, 0xE0, 0xD0), kShade = RGB(0x20, 0x10, 0x08),
                   kPressed = RGB(0x00, 0x80, 0x00);

struct Look {
  Look(uint16_t state_ = 0, bool thin_ = false, bool soft_ = false, bool blackFrame_ = false)
      : state(state_), thin(thin_), soft(soft_), blackFrame(blackFrame_) {}
  uint16_t state;   // window word 4
  bool thin;
  bool soft;
  bool blackFrame;  // flag 13
  std::vector<uint32_t> pictures;
  const char* title = nullptr;
  uint8_t textPosition = 0;
  COLORREF text = 0;  // 0: the system colour
};

// Points of painted pictures to read: all asked first, then read by one
// run of the PIL script.
class Probes {
 public:
  // Asks for the colours at the points of the PNG; answers the index.
  size_t Ask(const std::string& png, const std::vector<POINT>& points) {
    args_ += " " + png;
    for (const POINT& p : points) args_ += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    counts_.push_back(points.size());
    return counts_.size() - 1;
  }
  // Asks how many pixels of the PNG have the colour (RRGGBB).
  size_t Count(const std::string& png, uint32_t rgb) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " '#%06X'", rgb);
    args_ += " " + png + hex;
    counts_.push_back(1);
    return counts_.size() - 1;
  }
  // The colours of each request, as RRGGBB.
  std::vector<std::vector<uint32_t>> Read() const {
    std::istringstream out(peer::Run("/usr/bin/python3 " + std::string(QEL_SOURCE_DIR) + "/tests/display/pixel_probe.py" + args_));
    std::vector<std::vector<uint32_t>> answers;
    std::string hex;
    for (size_t n : counts_) {
      answers.emplace_back();
      for (size_t i = 0; i < n && out >> hex; ++i) answers.back().push_back(uint32_t(std::stoul(hex, nullptr, 16)));
    }
    return answers;
  }

 private:
  std::string args_;
  std::vector<size_t> counts_;
};

class ButtonPainters : public tb::ToolbarTest {
 protected:
  // A screen of 24 bits unless a test says otherwise.
  void SetUp() override {
    tb::ToolbarTest::SetUp();
    bits_ = GetGlobalEnv()->colorBits;
    GetGlobalEnv()->colorBits = 24;
  }
  void TearDown() override {
    GetGlobalEnv()->colorBits = bits_;
    tb::ToolbarTest::TearDown();
  }
  uint32_t bits_ = 0;
  int painted_ = 0;

  // Paints a button of the style and look into a memory bitmap; answers
  // the PNG file of it.
  std::string Paint(uint16_t style, const Look& look, const std::string& name = "button") {
    FormObject* o = QelformmakeCreate(FORM_KIND_ITEM, 0);
    QelformAppendChild(Form(0x00212345), o);
    o->width = kW;
    o->height = kH;
    uint8_t* colors = QelformaidGetColors(o);
    FormBlockSet16(colors, FORM_COLOR_STYLE, style);
    for (auto [offset, color] : {std::pair{PAINT_FACE, kFace}, {PAINT_HIGHLIGHT, kHigh}, {PAINT_SHADOW, kShade},
                                 {PAINT_PRESSED, kPressed}})
      FormBlockSet32(colors, offset, color | 0x02000000u);
    FormBlockSet32(colors, PAINT_TEXT, look.text != 0 ? look.text | 0x02000000u : 0);
    FormBlockSet32(colors, PAINT_THIN, look.thin ? 1 : 0);
    FormBlockSet32(colors, PAINT_SOFT_SHADOW, look.soft ? 1 : 0);
    colors[PAINT_TEXT_POSITION] = look.textPosition;
    if (look.blackFrame) QelformSetFlag(o, 13);
    if (!look.pictures.empty())
      QelformSetAttrData(o, FORM_ATTR_PICTURE, look.pictures.data(), uint32_t(look.pictures.size() * 4));
    if (look.title != nullptr) QelformSetTitle(o, look.title);
    HWND w = CreateWindowEx(0, "STATIC", "", WS_CHILD, 0, 0, kW, kH, env_.toolbar(), nullptr, nullptr, nullptr);
    QelformSetWindowLong(w, 0, QelWordOf(o));
    QelformSetWindowLong(w, PAINT_WORD_STATE, look.state);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kW, kH);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ButtonPaintRecord record{w, dc, colors};
    const uint16_t id = uint16_t(TOOLPROC_BUTTON_STYLE + style);
    EXPECT_EQ(ToolProcCall(id, id, QelWordOf(&record), 0), 0u);
    SelectObject(dc, old);
    DeleteDC(dc);
    const std::string path = env_.host() + "/" + name + std::to_string(painted_++) + ".png";
    plat::SnapshotBitmapToPng(bitmap, path);
    DeleteObject(bitmap);
    DestroyWindow(w);
    return path;
  }
  static uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
};

TEST_F(ButtonPainters, FramesFacesAndPressedLooksAreWhereEachStyleDrawsThem) {
  const uint32_t face = Rgb(kFace), high = Rgb(kHigh), shade = Rgb(kShade), pressed = Rgb(kPressed), black = 0;
  struct Case {
    const char* what;
    uint16_t style;
    Look look;
    std::vector<POINT> points;
    std::vector<uint32_t> colors;
  };
  const Case cases[] = {
      {"0 up: inner black frame, two-pixel highlight and shadow",
       0, {}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {37, 27}, {36, 26}, {20, 15}},
       {face, black, high, high, face, shade, shade, face}},
      {"0 thin: one-pixel frames", 0, {0, true}, {{2, 2}, {3, 3}, {37, 27}, {36, 26}}, {high, face, shade, face}},
      {"0 with flag 13: the outer frame black", 0, {0, false, false, true}, {{0, 0}, {39, 29}}, {black, black}},
      {"0 pressed: one shadow line on top", 0, {PAINT_PRESSED_BIT}, {{2, 2}, {2, 5}, {36, 26}},
       {shade, face, face}},
      {"0 disabled: the pattern over the face from 2 in", 0, {PAINT_DISABLED_BIT}, {{2, 2}, {3, 2}, {2, 3}},
       {face, high, high}},
      {"1 up: flat face, grey lines for a shadow", 1, {}, {{0, 0}, {33, 23}, {20, 10}, {34, 10}, {35, 10}, {36, 10}},
       {high, shade, face, 0xC0C0C0, 0xA0A0A0, 0x808080}},
      {"1 pressed: the pressed face", 1, {PAINT_PRESSED_BIT}, {{20, 10}}, {pressed}},
      {"5: its shadow down the right only", 5, {}, {{33, 23}, {34, 10}, {36, 10}, {38, 10}, {20, 27}},
       {shade, 0xC0C0C0, 0xA0A0A0, 0x808080, face}},
      {"2 up: the rectangle outlined in the highlight", 2, {}, {{0, 0}, {10, 10}, {37, 10}}, {high, face, 0xC0C0C0}},
      {"2 pressed: the rectangle on its shadow", 2, {PAINT_PRESSED_BIT}, {{1, 1}, {2, 2}, {10, 10}},
       {face, high, face}},
      {"4 up: the bevel raised", 4, {}, {{0, 0}, {39, 29}}, {high, shade}},
      {"4 pressed: the bevel sunken", 4, {PAINT_PRESSED_BIT}, {{0, 0}, {39, 29}}, {shade, high}},
      {"7 up as 0", 7, {}, {{1, 1}, {2, 2}, {37, 27}}, {black, high, shade}},
      {"7 thin", 7, {0, true}, {{2, 2}, {3, 3}, {37, 27}, {36, 26}}, {high, face, shade, face}},
      {"7 pressed: highlight face, sunken", 7, {PAINT_PRESSED_BIT}, {{20, 15}, {2, 2}, {37, 27}},
       {high, shade, face}},
  };
  Probes probes;
  for (const Case& c : cases) probes.Ask(Paint(c.style, c.look), c.points);
  const auto got = probes.Read();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(got[i], cases[i].colors);
  }
}

TEST_F(ButtonPainters, SoftShadowsShadeTheBackgroundOnlyOnADeepScreen) {
  // Style 1's face ends 6 pixels short; each step outward keeps less of
  // the background: 143/256 at the first, 218/256 at the sixth.
  const uint32_t face = Rgb(kFace);
  auto part = [](uint32_t c, uint32_t k) {
    return (((c >> 16 & 0xFF) * k / 256) << 16) | (((c >> 8 & 0xFF) * k / 256) << 8) | ((c & 0xFF) * k / 256);
  };
  Probes probes;
  probes.Ask(Paint(1, Look{0, false, true}), {{34, 10}, {39, 10}, {20, 24}, {20, 29}, {20, 10}});
  GetGlobalEnv()->colorBits = 15;
  probes.Ask(Paint(1, Look{0, false, true}), {{34, 10}, {20, 24}});
  const auto got = probes.Read();
  EXPECT_EQ(got[0], (std::vector<uint32_t>{part(face, 143), part(face, 218), part(face, 143), part(face, 218), face}));
  EXPECT_EQ(got[1], (std::vector<uint32_t>{0xC0C0C0, 0xC0C0C0}));
}

TEST_F(ButtonPainters, StatePicturesByStateAndTheFirstGreyedWhenDisabled) {
  tb::PutPicture(0x01000301, 10, 10, 0xFF0000);
  tb::PutPicture(0x01000302, 10, 10, 0x00FF00);
  tb::PutPicture(0x01000303, 10, 10, 0x0000FF);
  const std::vector<uint32_t> three = {0x01000301, 0x01000302, 0x01000303};
  const std::vector<uint32_t> one = {0x01000301};
  struct Case {
    const char* what;
    std::vector<uint32_t> pictures;
    uint16_t state;
    uint32_t centre;
  };
  // The grey copy is a light grey of the pixel's brightness.
  const Case cases[] = {
      {"up", three, 0, 0xFF0000},
      {"pressed: the second", three, PAINT_PRESSED_BIT, 0x00FF00},
      {"disabled: the third", three, PAINT_DISABLED_BIT, 0x0000FF},
      {"one picture pressed", one, PAINT_PRESSED_BIT, 0xFF0000},
      {"one picture disabled: greyed", one, PAINT_DISABLED_BIT, 0xA6A6A6},
  };
  Probes probes;
  for (const Case& c : cases) {
    Look look;
    look.pictures = c.pictures;
    look.state = c.state;
    probes.Ask(Paint(9, look), {{20, 15}});
  }
  // Style 3: the 10 x 10 picture centred in the client less 3, at (13, 8),
  // its grey lines from 5 below its top; pressed, on them at (16, 11).
  Look look;
  look.pictures = one;
  probes.Ask(Paint(3, look), {{13, 8}, {22, 17}, {23, 13}, {24, 13}, {25, 13}});
  look.state = PAINT_PRESSED_BIT;
  probes.Ask(Paint(3, look), {{13, 8}, {16, 11}, {25, 20}});
  const auto got = probes.Read();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(got[i], std::vector<uint32_t>{cases[i].centre});
  }
  const auto& up = got[std::size(cases)];
  const auto& down = got[std::size(cases) + 1];
  EXPECT_EQ(up, (std::vector<uint32_t>{0xFF0000, 0xFF0000, 0x808080, 0xA0A0A0, 0xC0C0C0}));
  ASSERT_EQ(down.size(), 3u);
  EXPECT_NE(down[0], 0xFF0000u);
  EXPECT_EQ(down[1], 0xFF0000u);
  EXPECT_EQ(down[2], 0xFF0000u);
}

TEST_F(ButtonPainters, TheFocusRectangleAndTextPositionFifteen) {
  Probes probes;
  probes.Ask(Paint(0, {}), {{3, 3}, {20, 15}});
  probes.Ask(Paint(0, {PAINT_FOCUS_BIT}), {{3, 3}, {20, 15}});
  const auto got = probes.Read();
  EXPECT_NE(got[0][0], got[1][0]);  // on the focus rectangle, 3 pixels inside
  EXPECT_EQ(got[0][1], got[1][1]);  // inside it, nothing changes
  // A title at text position 15 is never drawn, whatever the style.
  for (uint16_t style = 0; style <= 10; ++style) {
    SCOPED_TRACE(style);
    Look titled;
    titled.title = "WWWW";
    titled.textPosition = TEXT_POSITION_NONE;
    EXPECT_EQ(peer::ReadFile(Paint(style, titled, "titled")), peer::ReadFile(Paint(style, {}, "untitled")));
  }
}

// At 16 colours styles 0, 1, 5 and 7 draw their title in the system's
// button text colour, whatever the colour record says; on a real 16-colour
// screen too, where the colours land on the screen's own.
TEST_F(ButtonPainters, AtSixteenColoursTheTitleTakesTheButtonTextColour) {
  Look titled;
  titled.title = "WWWW";
  titled.text = RGB(0xFF, 0, 0);
  // A black button text colour is taken as 1, which never reads as the
  // system colour 0.
  const COLORREF buttonText = GetSysColor(COLOR_BTNTEXT);
  const uint32_t system = Rgb(buttonText == 0 ? 1 : buttonText);
  struct Case {
    const char* what;
    uint16_t style;
    plat::ScreenColors screen;
    uint32_t bits;
    bool red;         // the title in the record's red
    bool systemText;  // pixels of the system colour (as drawn on a true-colour screen)
  };
  const Case cases[] = {
      {"style 1 at 24 bits: its own red", 1, plat::ScreenColors::TrueColor, 24, true, false},
      {"style 1 at 4 bits: the button text colour", 1, plat::ScreenColors::TrueColor, 4, false, true},
      {"style 1 on a 16-colour screen", 1, plat::ScreenColors::Colors16, 4, false, false},
      {"style 4 keeps its own colour", 4, plat::ScreenColors::TrueColor, 4, true, false},
      {"style 4 on a 16-colour screen", 4, plat::ScreenColors::Colors16, 4, true, false},
  };
  Probes probes;
  for (const Case& c : cases) {
    display_test::ScreenColours screen(c.screen, c.bits);
    const std::string png = Paint(c.style, titled);
    probes.Count(png, 0xFF0000);
    probes.Count(png, system);
  }
  const auto got = probes.Read();
  ASSERT_EQ(got.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(got[2 * i][0] > 0, cases[i].red);
    if (cases[i].systemText) {
      EXPECT_GT(got[2 * i + 1][0], 0u);
    }
  }
}

TEST_F(ButtonPainters, TheToggleStyleOutsideAValueGroupIsReportedOncePerButton) {
  FormObject* o = QelformmakeCreate(FORM_KIND_ITEM, 0);
  QelformAppendChild(Form(0x00212345), o);
  o->width = kW;
  o->height = kH;
  HWND w = CreateWindowEx(0, "STATIC", "", WS_CHILD, 0, 0, kW, kH, env_.toolbar(), nullptr, nullptr, nullptr);
  QelformSetWindowLong(w, 0, QelWordOf(o));
  HDC dc = GetDC(w);
  ButtonPaintRecord record{w, dc, QelformaidGetColors(o)};
  for (int i = 0; i < 3; ++i) ToolProcCall(0x1007, 0x1007, QelWordOf(&record), 0);
  int reports = 0;
  for (int i = 0; i < QelOperatorLogCount(); ++i) {
    QelUiLogEntry e{};
    if (QelOperatorLogEntry(i, &e) && std::string(e.text).find("An  error has occurred") == 0) ++reports;
  }
  EXPECT_EQ(reports, 1);
  // A painter answers only its own number, and -1 without record or object.
  EXPECT_EQ(ToolProcCall(0x1007, 0x1003, QelWordOf(&record), 0), 0u);
  EXPECT_EQ(ToolProcCall(0x1007, 0x1007, 0, 0), QelWord(-1));
  ButtonPaintRecord stray{env_.frame(), dc, nullptr};
  EXPECT_EQ(ToolProcCall(0x1000, 0x1000, QelWordOf(&stray), 0), QelWord(-1));
  ReleaseDC(w, dc);
  DestroyWindow(w);
}

TEST(ButtonPlacement, TextAndPicturePositionCodes) {
  // Button 100 x 50, text 20 x 10, inset 4; client (0, 0, 100, 50), picture 16 x 12.
  struct Case {
    uint8_t code;
    POINT text, picture;
  };
  const Case cases[] = {
      {1, {0, 0}, {1, 1}},     {2, {40, 0}, {42, 1}},   {3, {76, 0}, {78, 1}},   {4, {0, 20}, {1, 19}},
      {5, {76, 20}, {78, 19}}, {6, {0, 36}, {1, 29}},   {7, {40, 36}, {42, 29}}, {8, {76, 36}, {78, 29}},
      {0, {40, 20}, {42, 19}}, {15, {40, 20}, {42, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const POINT t = ButtonTextPlace(c.code, 100, 50, 20, 10, 4);
    const POINT p = ButtonPicturePlace(c.code, 16, 12, RECT{0, 0, 100, 50});
    EXPECT_EQ(t.x, c.text.x);
    EXPECT_EQ(t.y, c.text.y);
    EXPECT_EQ(p.x, c.picture.x);
    EXPECT_EQ(p.y, c.picture.y);
  }
}

}  // namespace
