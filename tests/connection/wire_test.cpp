// The communications library stand-in: framing, drivers and ports, the link,
// and the built-in network device against the host simulator.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conn_app.h"
#include "host_peer.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qellink.h"
#include "qelwire.h"

namespace {

using conntest::HostPeer;
using conntest::PumpUntil;
using Bytes = std::vector<uint8_t>;

// The buffer is sized for the worst case and then cut to the length the framer returns, so a
// packet the framer refuses, for which it returns 0, comes out as an empty vector.
Bytes Frame(const std::string& packet) {
  Bytes out(packet.size() + QELWIRE_FRAME_OVERHEAD);
  out.resize(QelwireFramePacket(reinterpret_cast<const uint8_t*>(packet.data()),
                                static_cast<uint32_t>(packet.size()), out.data(), static_cast<uint32_t>(out.size())));
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The deframer takes a plain callback, so the packets it delivers are gathered in a global, which
// has to be cleared before each run.
std::vector<std::string> g_got;
void Collect(void*, const uint8_t* p, uint32_t n) { g_got.emplace_back(reinterpret_cast<const char*>(p), n); }

// Each case is a byte stream with the packets that must come out and the number of frames that
// must count as dropped. Every stream is fed in three ways, because a mark, header or CRC split
// between two feeds must give the same result as one that arrives whole.
TEST(WireFraming, DeframerKeepsSoundPacketsAndDropsOnlyDamagedOnes) {
  Bytes damaged = Frame("XYdamaged");
  damaged[damaged.size() - 1] ^= 1;           // wrong CRC
  Bytes badHeader = Frame("Zzheader");
  badHeader[4] ^= 0x10;                        // header check does not match the length
  // Three of the four CRC bytes are missing, so the deframer fills the gap with the first three
  // bytes of the frame that follows. "OK" survives only if the search for a start mark resumes
  // inside the bytes already taken, not after them.
  Bytes cut = Frame("Cccut short");
  cut.resize(cut.size() - 3);                  // its tail never comes
  Bytes marks = Frame(std::string("Mm") + "Qw\x00\x05" + "Qw");  // start marks inside the packet
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<std::string> packets;
    uint32_t dropped;
  };
  // Bytes between frames are skipped without raising the dropped count; only something that began
  // as a frame and failed a check counts. The garbage case also puts a lone Q right before a real
  // Qw, so a failed second mark must itself be tried as a first one. The last case is a frame
  // written out by hand: two marks, a two-byte length with the high byte first, a check byte, the
  // packet and four CRC bytes.
  const Case cases[] = {
      {"two whole frames", Cat({Frame("AB1"), Frame("CD22")}), {"AB1", "CD22"}, 0},
      {"garbage around frames", Cat({Bytes{'x', 'Q', 0, 'Q'}, Frame("AB"), Bytes{'w', 'w'}, Frame("CD")}), {"AB", "CD"}, 0},
      {"damaged CRC", Cat({damaged, Frame("OK")}), {"OK"}, 1},
      {"damaged header", Cat({badHeader, Frame("OK")}), {"OK"}, 1},
      {"marks inside a packet", Cat({marks, Frame("OK")}), {std::string("Mm") + "Qw\x00\x05" + "Qw", "OK"}, 0},
      {"a cut frame loses only itself", Cat({cut, Frame("OK"), Frame("K2")}), {"OK", "K2"}, 1},
      {"length below a token", Cat({Bytes{'Q', 'w', 0, 1, 0xA5 ^ 1, 'A', 0, 0, 0, 0}, Frame("OK")}), {"OK"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t step : {0u, 1u, 3u}) {  // whole, byte by byte, in threes
      g_got.clear();
      // A zeroed struct is a valid empty deframer. A fresh one is used for each step, so neither
      // leftover bytes nor the dropped count carry over.
      QelwireDeframer d = {};
      if (step == 0) {
        QelwireDeframerFeed(&d, c.stream.data(), static_cast<uint32_t>(c.stream.size()), Collect, nullptr);
      } else {
        for (size_t i = 0; i < c.stream.size(); i += step) {
          // The last piece may be shorter than the step and must not read past the end of the
          // stream.
          const uint32_t n = static_cast<uint32_t>(std::min<size_t>(step, c.stream.size() - i));
          QelwireDeframerFeed(&d, c.stream.data() + i, n, Collect, nullptr);
        }
      }
      EXPECT_EQ(g_got, c.packets) << "step " << step;
      EXPECT_EQ(d.dropped, c.dropped) << "step " << step;
      QelwireDeframerFree(&d);
    }
  }
  // The framer refuses what a frame cannot carry.
  uint8_t out[16];
  // One byte cannot hold the two-byte token. Eight bytes would fit as a packet but not as a frame:
  // with five header bytes and four of CRC they need 17, and the buffer has 16.
  EXPECT_EQ(QelwireFramePacket(reinterpret_cast<const uint8_t*>("A"), 1, out, sizeof out), 0u);
  EXPECT_EQ(QelwireFramePacket(reinterpret_cast<const uint8_t*>("ABCDEFGH"), 8, out, sizeof out), 0u);
  // This is the standard check value of CRC-32C over the nine digits; it ties the framing to that
  // polynomial and not to the more common CRC-32.
  EXPECT_EQ(QelwireCrc32c(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xE3069283u);
}

// A scripted driver for device type 77.
struct TestDriver {
  std::string written;
  std::vector<std::string> calls;
  uint32_t openAnswer = 1;
  QelwireDetection* detection = nullptr;
} g_drv;

// The handle is stored in the record only on success. The call is logged either way, so a refused
// open still shows up in the list of calls.
uint32_t DrvOpen(QelwirePortRecord* p, const char* name) {
  g_drv.calls.push_back(std::string("open ") + name);
  if (g_drv.openAnswer != 0) p->portHandle = 5;
  return g_drv.openAnswer;
}
uint32_t DrvClose(QelwirePortRecord*, uint32_t drop, QelWord) {
  g_drv.calls.push_back("close " + std::to_string(drop));
  return 1;
}
uint16_t DrvWrite(QelwirePortRecord*, const uint8_t* b, uint16_t n) {
  const uint16_t take = n > 7 ? 7 : n;  // a port that takes seven bytes per call
  g_drv.written.append(reinterpret_cast<const char*>(b), take);
  return take;
}
// Answering with the sum shows that both arguments arrive unchanged: command 5 with 2 and 3 must
// give 5.
QelWord DrvMsg(QelwirePortRecord* p, uint32_t cmd, QelWord a, QelWord b) {
  g_drv.calls.push_back("msg " + std::to_string(cmd));
  return cmd == DEVCMD_GET_PORT ? reinterpret_cast<QelWord>(p) : a + b;
}
// The detection handle is only kept here, so the test decides when and in what order this driver
// reports.
uint32_t DrvEnum(QelWord, QelwireDetection* d, uint32_t) {
  g_drv.detection = d;  // reports later
  return 1;
}

std::vector<std::string> g_found;
// An entry reads as the finished digit, the cancelled digit, the text and the size. "00 Modem A 4"
// is a device found, "10 - 0" the normal end and "01 - 0" a cancel.
uint32_t Found(uint32_t finished, uint32_t cancelled, const char* info, void*, uint32_t size) {
  g_found.push_back(std::to_string(finished) + std::to_string(cancelled) + " " + (info ? info : "-") + " " +
                    std::to_string(size));
  return 1;
}

std::vector<std::string> g_tokens;
// The message number is the token, with its first character in the low byte, and the arguments are
// the bytes after the token and their count. Joining them again gives the packet as it was sent,
// so the tests can compare whole packets.
QelWord Tokens(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  std::string t{static_cast<char>(msg & 0xFF), static_cast<char>(msg >> 8)};
  g_tokens.push_back(t + std::string(reinterpret_cast<const char*>(args[0]), nargs >= 2 ? args[1] : 0));
  return 0;
}
// One entry per change of the link, 1 for up and 0 for down, so that a second report of the same
// end would show as an extra 0.
std::vector<uint32_t> g_links;
void Watch(uint32_t up) { g_links.push_back(up); }

// Keeps the message and its first argument, which for a connected message is the device type.
std::vector<std::pair<uint32_t, QelWord>> g_dice;
QelWord DiceRecorder(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  g_dice.emplace_back(msg, nargs > 0 ? args[0] : 0);
  return 0;
}

class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QelwireInit(GetGlobalEnv());
    g_drv = TestDriver{};
    g_found.clear();
    g_tokens.clear();
    g_links.clear();
    g_dice.clear();
    ToolRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, Tokens, "test", 0);
    ToolRegister(TOOL_CLASS_MSG, SVC_DICE, DiceRecorder, "test", 0);
    QelwireSetLinkWatcher(Watch);
  }
  // The link is ended first, while the driver whose port it may be using and the watcher are still
  // registered. Type 77 is removed even for tests that never registered it.
  void TearDown() override {
    QelwireDisconnect(1);
    QelwireRemoveDriver(77);
    QelwireSetLinkWatcher(nullptr);
    ToolUnRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, Tokens);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_DICE, DiceRecorder);
  }
  // The table belongs to the library and can be had before any driver is registered. It is filled
  // in place and handed back under the same type; offering it for another type is refused.
  static QelwireDriverTable* Register() {
    QelwireDriverTable* t = QelwireGetDriverTable(77);
    t->OpenCommPort = DrvOpen;
    t->CloseCommPort = DrvClose;
    t->WriteCommPort = DrvWrite;
    t->MsgFunc = DrvMsg;
    t->EnumFunc = DrvEnum;
    EXPECT_EQ(QelwireRegisterDriver(77, t), 1u);
    return t;
  }
  // As a member it is built before SetUp runs and destroyed after TearDown, so it is there for
  // every library call of a test.
  conntest::ConnApp app_;
};

TEST_F(WireTest, DriversAreRoutedWalkedAndTheirPortsOpened) {
  EXPECT_EQ(QelwireDeviceCommand(77, DEVCMD_PING, 0, 0), 0u);  // no driver yet
  QelwireDriverTable* t = Register();
  EXPECT_EQ(QelwireRegisterDriver(78, t), 0u);  // not that type's record
  EXPECT_EQ(QelwireDeviceCommand(77, 5, 2, 3), 5u);
  // The walk lists every registered driver, ends with none, then starts over.
  std::vector<uint16_t> types;
  for (QelwireDriverTable* d = QelwireNextDriver(); d != nullptr; d = QelwireNextDriver()) types.push_back(d->deviceType);
  EXPECT_EQ(types, (std::vector<uint16_t>{DEVICE_TYPE_NETWORK, 77}));
  EXPECT_EQ(QelwireNextDriver()->deviceType, DEVICE_TYPE_NETWORK);
  // Ports.
  g_drv.openAnswer = 0;
  EXPECT_EQ(QelwireOpenPort(77, "COM2"), nullptr);
  g_drv.openAnswer = 1;
  EXPECT_EQ(QelwireOpenPort(77, "COM2"), t);
  EXPECT_EQ(t->portHandle, 5u);
  EXPECT_EQ(QelwireClosePort(t, 1, 0), 1u);
  // The exact list also shows that registering the driver and walking the table sent it no
  // commands.
  EXPECT_EQ(g_drv.calls, (std::vector<std::string>{"msg 5", "open COM2", "open COM2", "close 1"}));
  // Detection ends once every driver has ended, whatever the order.
  EXPECT_EQ(QelwireDetectDevices(Found, 1), 1u);
  EXPECT_EQ(QelwireDetectDevices(Found, 0), 0u);  // one at a time
  ASSERT_NE(g_drv.detection, nullptr);
  EXPECT_EQ(QelwireDetectionMode(g_drv.detection), 1u);
  int device = 0;
  QelwireReportDevice(g_drv.detection, 0, 0, "Modem A", &device, 4);
  QelwireReportDevice(g_drv.detection, 1, 0, nullptr, nullptr, 0);
  QelwireReportDevice(g_drv.detection, 1, 0, nullptr, nullptr, 0);  // a stale report is ignored
  EXPECT_EQ(g_found, (std::vector<std::string>{"00 Modem A 4", "10 - 0"}));
  // A cancel ends it at once.
  g_found.clear();
  // A new detection can start because the last one has ended. The driver's enumeration runs within
  // this call, so the handle used on the next line is already the new one.
  QelwireDetectDevices(Found, 0);
  QelwireReportDevice(g_drv.detection, 0, 1, nullptr, nullptr, 0);
  EXPECT_EQ(g_found, (std::vector<std::string>{"01 - 0"}));
  EXPECT_EQ(QelwireRemoveDriver(77), 1u);
  EXPECT_EQ(QelwireDeviceCommand(77, 5, 2, 3), 0u);
}

TEST_F(WireTest, LinkOnADriverPortCarriesFramedPackets) {
  QelwireDriverTable* t = Register();
  ASSERT_EQ(QelwireOpenPort(77, "COM1"), t);
  // Before the link, the line's bytes wait for the script's reads.
  const Bytes early = Cat({Bytes{'C', 'O', 'N', 'N', 'E', 'C', 'T', '\r'}, Frame("Zaearly")});
  QelwireReceiveData(early.data(), 8);
  uint8_t buf[16];
  EXPECT_EQ(QelwireReadPort(t, buf, 4), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "CONN");
  QelwireReceiveData(early.data() + 8, static_cast<uint32_t>(early.size() - 8));
  EXPECT_EQ(QelwireSendPacket(reinterpret_cast<const uint8_t*>("Zb"), 2, 0, 0), 0u);  // no link yet
  EXPECT_EQ(QelwireIsConnected(), 0u);
  // The link takes what waited as its first data.
  ASSERT_EQ(QelwireStartLink(t), 1u);
  EXPECT_EQ(g_links, std::vector<uint32_t>{1});
  EXPECT_EQ(g_tokens, (std::vector<std::string>{"Zaearly"}));
  const Bytes more = Cat({Frame("Zbone"), Frame("Zctwo")});
  QelwireReceiveData(more.data(), static_cast<uint32_t>(more.size()));
  EXPECT_EQ(g_tokens, (std::vector<std::string>{"Zaearly", "Zbone", "Zctwo"}));
  // Out: one frame, written through the port seven bytes at a time.
  ASSERT_EQ(QelwireSendPacket(reinterpret_cast<const uint8_t*>("Qsname"), 6, 0, 0), 1u);
  const Bytes want = Frame("Qsname");
  EXPECT_EQ(g_drv.written, std::string(want.begin(), want.end()));
  // Closing the port ends the link once.
  QelwireClosePort(t, 1, 0);
  EXPECT_EQ(g_links, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(QelwireIsConnected(), 0u);
  EXPECT_EQ(QelwireDisconnect(1), 0u);
  EXPECT_EQ(g_links, (std::vector<uint32_t>{1, 0}));
}

TEST_F(WireTest, NetworkDeviceConnectsToTheHostAndCarriesTheSession) {
  // The garbage bytes are the two start marks and a length, so they look like the start of a
  // frame. The stream sent after them must still be found.
  HostPeer host(R"(
signon accept
expect Qs
damaged send Zd "lost"
garbage 51770102
stream AT 42 proto 9
  atom 1 "ok"
end
expect Zq
send Ze "bye"
)");
  host.UseAsHost();
  QelwirePortRecord* port = QelwireGetDriverTable(DEVICE_TYPE_NETWORK);
  EXPECT_EQ(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_GET_PORT, 0, 0), reinterpret_cast<QelWord>(port));
  // An answer of 1 only means that the attempt has begun. The result is a posted message, so
  // messages must be pumped, and the link may start only after the connected message.
  ASSERT_EQ(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 1u);
  ASSERT_TRUE(PumpUntil([] { return !g_dice.empty(); }));
  EXPECT_EQ(g_dice[0].first, MSG_DICE_CONNECTED);
  EXPECT_EQ(g_dice[0].second, DEVICE_TYPE_NETWORK);
  ASSERT_EQ(QelwireStartLink(port), 1u);
  // The literal is split after \x03 because the A of the name would otherwise be read as another
  // hex digit. The 3 is the length of the name, and the whole packet is seven bytes.
  const std::string signon = std::string("Qs\x01\x03" "Amy", 7);
  QelwireSendPacket(reinterpret_cast<const uint8_t*>(signon.data()), 7, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return g_tokens.size() >= 2; }));
  // The answer, then the stream; the damaged frame and the garbage never arrive.
  EXPECT_EQ(g_tokens[0], std::string("Qa\x00", 3));
  // Stream 42 is 0x002A, sent with its high byte first. The explicit lengths here keep the zero
  // bytes, at which a plain C string would end.
  EXPECT_EQ(g_tokens[1].substr(0, 4), std::string("AT\x00\x2A", 4));
  QelwireSendPacket(reinterpret_cast<const uint8_t*>("Zq"), 2, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return g_tokens.size() >= 3; }));
  EXPECT_EQ(g_tokens[2], "Zebye");
  EXPECT_EQ(QelwireDisconnect(1), 1u);
  EXPECT_EQ(g_links, (std::vector<uint32_t>{1, 0}));
  // The host is a separate peer and notices the close in its own time, so its record is compared
  // only once "closed" is in it.
  ASSERT_TRUE(PumpUntil([&] { return host.Events().find("closed") != std::string::npos; }));
  EXPECT_EQ(host.Events(), "connected in:Qs signon out:Qa out:Zd garbage out:AT in:Zq out:Ze script-end closed");
  EXPECT_EQ(host.Query("[e['name'] for e in events if e['event']=='signon']"), "['Amy']");
}

TEST_F(WireTest, NetworkDeviceFailuresAreReportedWithTheirText) {
  // The text is handed over to the caller, so it is copied and then released with the library's
  // allocator.
  auto failure = [] {
    auto* text = reinterpret_cast<char*>(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_FAILURE_TEXT, 0, 0));
    std::string s = text != nullptr ? text : "";
    Mem_Free2(text);
    return s;
  };
  // An address that is not a loopback one is refused at once.
  char file[MAX_PATH];
  QelWritePrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, "10.1.2.3:80", QelwireSettingsFile(file));
  EXPECT_EQ(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 0u);
  EXPECT_NE(failure().find("10.1.2.3:80"), std::string::npos);
  // The address is a loopback one, but 99999 is above 65535, the highest port, so this too is
  // refused at once.
  QelWritePrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, "127.0.0.1:99999", QelwireSettingsFile(file));
  EXPECT_EQ(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 0u);
  // Nobody listens: the failure is reported later. The port stays bound
  // (without listening) so that no other process can take it meanwhile.
  const int bound = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, so the system picks a free one, which getsockname then reads back
  // for the setting.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t length = sizeof a;
  getsockname(bound, reinterpret_cast<sockaddr*>(&a), &length);
  const int port = ntohs(a.sin_port);
  QelWritePrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY,
                               ("127.0.0.1:" + std::to_string(port)).c_str(), QelwireSettingsFile(file));
  ASSERT_EQ(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 1u);
  ASSERT_TRUE(PumpUntil([] { return !g_dice.empty(); }));
  EXPECT_EQ(g_dice[0].first, MSG_DICE_CONNECT_FAILED);
  EXPECT_NE(failure().find("could not be reached"), std::string::npos);
  EXPECT_EQ(QelwireStartLink(QelwireGetDriverTable(DEVICE_TYPE_NETWORK)), 0u);  // no open port
  close(bound);
}

TEST_F(WireTest, NetworkDeviceTakesTheHostOfTheEnvironmentBeforeTheSetting) {
  HostPeer host("signon accept\nexpect Qs\n");
  char file[MAX_PATH];
  // The setting holds an address that would be refused, so a connection can only come from the
  // variable.
  QelWritePrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, "10.1.2.3:80", QelwireSettingsFile(file));
  // Outside loopback the variable is refused as the setting is.
  setenv(QELWIRE_HOST_VARIABLE, "10.9.8.7:21", 1);
  EXPECT_EQ(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 0u);
  auto* text = reinterpret_cast<char*>(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_FAILURE_TEXT, 0, 0));
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("10.9.8.7:21"), std::string::npos);
  Mem_Free2(text);
  setenv(QELWIRE_HOST_VARIABLE, ("127.0.0.1:" + std::to_string(host.port())).c_str(), 1);
  const uint32_t connected = static_cast<uint32_t>(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0));
  // Unset before the result is checked, because a failing ASSERT leaves the test at once and the
  // variable would then reach later tests in this process. It also shows that the address is read
  // during the command, not while messages are pumped.
  unsetenv(QELWIRE_HOST_VARIABLE);
  ASSERT_EQ(connected, 1u);
  ASSERT_TRUE(PumpUntil([] { return !g_dice.empty(); }));
  EXPECT_EQ(g_dice[0].first, MSG_DICE_CONNECTED);
  // The member's setting is left as it was.
  char value[64] = {};
  QelGetPrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, "", value, sizeof value, QelwireSettingsFile(file));
  EXPECT_STREQ(value, "10.1.2.3:80");
  QelwireDisconnect(1);
}

TEST_F(WireTest, HostClosingTheConnectionEndsTheLink) {
  HostPeer host("expect Zq\nclose\n");
  host.UseAsHost();
  ASSERT_EQ(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0), 1u);
  ASSERT_TRUE(PumpUntil([] { return !g_dice.empty(); }));
  ASSERT_EQ(QelwireStartLink(QelwireGetDriverTable(DEVICE_TYPE_NETWORK)), 1u);
  QelwireSendPacket(reinterpret_cast<const uint8_t*>("Zq"), 2, 0, 0);
  // Nothing on this side disconnects: the first entry is the link coming up, and the second can
  // only come from the host's close, noticed while messages are pumped.
  ASSERT_TRUE(PumpUntil([] { return g_links.size() == 2; }));
  EXPECT_EQ(QelwireIsConnected(), 0u);
}

}  // namespace
