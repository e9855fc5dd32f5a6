// The host's rich-text atoms (protocol 25): the host simulator signs the
// client on over the loopback wire and sends streams that pick the text
// viewer's rich-text object and steer its view through the real atom
// engine and the tool's table; the view's style comes back as the stream
// value.
#include <algorithm>
#include <vector>

#include "../connection/host_peer.h"
#include "embed_entries.h"
#include "qel/atoms.h"
#include "qel/loader.h"
#include "dice_devcmd.h"
#include "qelwire.h"
#include "rich_atoms.h"
#include "tool_world.h"

namespace richtest {
namespace {

// The connectivity service as far as the session's sign-on needs it: the
// connect-event listeners of list 2, told when the network device connects.
typedef QelWord (*Listener)(uint32_t event, QelWord a, QelWord b);
std::vector<Listener> g_listeners;

QelWord DiceFake(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  auto arg = [&](uint32_t i) -> QelWord { return args != nullptr && i < nargs ? args[i] : 0; };
  *result = 1;
  if (msg == 0 && arg(0) == 2) g_listeners.push_back(reinterpret_cast<Listener>(arg(1)));
  if (msg == 1 && arg(0) == 2) std::erase(g_listeners, reinterpret_cast<Listener>(arg(1)));
  if (msg == 3) {
    const std::vector<Listener> now = g_listeners;
    for (Listener l : now) l(2, reinterpret_cast<QelWord>(QelwireGetDriverTable(DEVICE_TYPE_NETWORK)), 0);
  }
  return 0;
}

class RichAtoms : public ToolWorld {
 protected:
  void SetUp() override {
    g_listeners.clear();
    ToolRegister(TOOL_CLASS_MSG, SVC_DICE, DiceFake, "test", 1);
    ToolWorld::SetUp();
    // The session listens for connections from start stage 3 on.
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE3, &rc, 0);
  }
  void TearDown() override {
    QelwireDisconnect(1);
    ToolWorld::TearDown();
    ToolUnRegister(TOOL_CLASS_MSG, SVC_DICE, DiceFake);
  }
  void SignOn(const conntest::HostPeer& host) {
    host.UseAsHost();
    ASSERT_FALSE(g_listeners.empty()) << "the session did not listen for connections";
    ASSERT_NE(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 0u);
    ToolRecord* prime = LoaderGetToolInfo(3);
    ASSERT_NE(prime, nullptr);
    auto state = reinterpret_cast<uint32_t (*)()>(GetProcAddress(prime->module, "QelprimeSessionState"));
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(conntest::PumpUntil([&] { return state() == 2; })) << "not signed on";
  }
  static StreamSlot* Slot(uint32_t sid) { return AtomizerGetSIDPointer(nullptr, sid); }
  static std::string Face(HWND window, int32_t at) {
    PgStyle s{};
    PgSelect r{at, at + 1};
    pgGetStyleInfo(RichEngineOf(window), &r, &s, nullptr);
    return s.face;
  }
};

// The context atoms of the display protocol that make the text viewer's
// rich-text object the stream's object.
constexpr char kContext[] =
    "atom 1:9 u32:0x00200B01\n"
    "atom 1:10 u16:1\n";

TEST_F(RichAtoms, AHostStreamSteersTheViewAndReadsItsStyleBack) {
  FormObject* o = OpenViewer();
  ASSERT_NE(o, nullptr);
  RichView* v = View(o);
  ASSERT_NE(v, nullptr);
  AppendThroughDisplay(o, "<HTML>some words</HTML>");
  Event(o, OBJ_MSG_DATA_END);
  SendMessage(v->window, PGM_SELECT_ALL, 0, 0);
  v->boldOn = v->underlineOn = 1;  // as the view last reported its style
  RichTool().sizeIndex = 7;

  const std::string script = std::string("pause 100\nstream AT 0x0101 proto 1\n") + kContext +
                             "rich SET_ALIGNMENT 2\n"
                             "rich SET_SIZE_INDEX 7\n"   // stays 7: 38 points
                             "rich SET_TEXT_COLOR 0x0000ff\n"
                             "rich SET_BACK_COLOR 0x00ff00\n"
                             "rich SET_FONT_FACE \"No Such Face\"\n"
                             "rich TOGGLE_STYLE 2\n"
                             "rich SET_PAGE_COLOR 0xc0c0c0\n"
                             "rich CLEAR_OPTIONS 0x3041\n"
                             "rich ALLOW_EMBEDS 0\n"
                             "rich SET_READ_ONLY 1\n"
                             "end\n"
                             // Two streams left open, so that their values stay.
                             "stream AT 0x0102\nuni 1 u8:1\n" + kContext + "rich GET_STYLE\nend\n"
                             "stream AT 0x0103\nuni 1 u8:1\n" + kContext + "rich GET_FONT_FACE\nend\n";
  conntest::HostPeer host(script);
  ASSERT_NE(host.port(), 0);
  SignOn(host);
  ASSERT_TRUE(conntest::PumpUntil([&] { return Slot(0x0103) && Slot(0x0103)->value != 0; })) << host.Events();

  const PgRef ref = RichEngineOf(v->window);
  PgSelect all{0, pgTextSize(ref)};
  PgPar par{};
  pgGetParInfo(ref, &all, &par, nullptr);
  EXPECT_EQ(par.justification, PG_JUSTIFY_CENTER);
  EXPECT_EQ(pgGetPointsize(ref, &all) >> 16, 38);
  PgStyle s{};
  pgGetStyleInfo(ref, &all, &s, nullptr);
  EXPECT_EQ(pgColorToOS(&s.fgColor), RGB(255, 0, 0));
  EXPECT_EQ(s.fgColor.red, 0xFFFF);  // c × 256 + 255
  EXPECT_EQ(pgColorToOS(&s.bgColor), RGB(0, 255, 0));
  EXPECT_STREQ(s.face, "Arial");     // a face that is not installed
  EXPECT_EQ(s.styles[PG_STYLE_ITALIC], 1);
  EXPECT_EQ(v->pageColor, RGB(0xc0, 0xc0, 0xc0));
  EXPECT_EQ(v->pageColorSet, 1u);
  // Bit 64 sets tabMovesFocus, 8192 clears writeBreakTags, 4096 nothing.
  EXPECT_EQ(v->allowFont, 0u);
  EXPECT_EQ(v->tabMovesFocus, 1u);
  EXPECT_EQ(v->writeBreakTags, 0u);
  EXPECT_EQ(v->allowLinks, 1u);
  EXPECT_EQ(v->allowPictures, 0u);
  EXPECT_EQ(v->readOnly, 1u);
  EXPECT_EQ(RichTool().sizeIndex, 7u);

  // The style as the view last reported it, and the face as a text the
  // client made.
  EXPECT_EQ(Slot(0x0102)->value, 5u);
  EXPECT_EQ(v->shownBold, 1u);
  EXPECT_EQ(v->shownItalic, 0u);
  EXPECT_EQ(Slot(0x0103)->valueKind, STREAM_VALUE_CLIENT);
  EXPECT_STREQ(reinterpret_cast<const char*>(Slot(0x0103)->value), "Arial");
  EXPECT_EQ(host.Events().find("dropped"), std::string::npos);
}

TEST_F(RichAtoms, AtomsOnAStreamWithoutObjectOrRow) {
  FormObject* o = OpenViewer();
  RichView* v = View(o);
  RichTool().currentView = v;
  // Atom 13 has no row, atom 4 needs an object: neither changes the view;
  // the colour atoms act on the current view.
  const std::string script =
      "pause 100\n"
      "stream AT 0x0201 proto 25\n"
      "atom 13 u8:1\n"
      "rich SET_READ_ONLY 1\n"
      "rich SET_PAGE_COLOR 0x123456\n"
      "rich SET_SIZE_INDEX 1\n"
      "end\n";
  RichTool().sizeIndex = 1;
  conntest::HostPeer host(script);
  SignOn(host);
  ASSERT_TRUE(conntest::PumpUntil([&] { return v->pageColorSet == 1; }));
  EXPECT_EQ(v->pageColor, 0x123456u);
  EXPECT_EQ(v->readOnly, 0u);
  EXPECT_EQ(RichTool().sizeIndex, 1u);  // kept within 1 to 7
}

}  // namespace
}  // namespace richtest
