// The security tool's test application folder and its surroundings.
#include "guard_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "plat/operator.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qelguard.h"
#include "../support/operator_log.h"

namespace {

std::vector<Bytes> g_packets;
std::vector<SeenToken> g_tokens;
bool g_ownDelivery = false;
std::vector<SentAtom> g_atoms;
std::map<QelWord, SentAtom> g_requests;
QelWord g_nextRequest = 0x100;
int g_ready = 0, g_hookAdds = 0, g_hookRemoves = 0;
QelWord g_hook = 0;
uint32_t g_timersActive = 0;

QelWord MainHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg == 11 || msg == 12) {
    (msg == 11 ? g_hookAdds : g_hookRemoves)++;
    g_hook = nargs ? args[0] : 0;
  }
  *result = TOOL_RC_PASS;
  return 0;
}

QelWord RequestHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  switch (msg) {
    case MSG_REQUEST_NEW:
      g_requests[++g_nextRequest] = SentAtom{};
      return g_nextRequest;
    case MSG_REQUEST_SET_TOKEN:
      if (nargs >= 2) g_requests[args[0]].token = uint16_t(args[1]);
      return 0;
    case MSG_REQUEST_ADD_DATA:
      if (nargs >= 5) {
        SentAtom& a = g_requests[args[0]];
        const auto* data = reinterpret_cast<const unsigned char*>(args[1]);
        a.data.assign(data, data + uint16_t(args[2]));
        a.atom = uint16_t(args[3]);
      }
      return 0;
    case MSG_REQUEST_SEND:
      if (nargs >= 1) {
        g_atoms.push_back(g_requests[args[0]]);
        g_requests.erase(args[0]);
      }
      return 0;
    default:
      return 0;
  }
}

QelWord TokenHandler(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  // The test's own delivery reaches this handler first (it is registered
  // before the tool); what the tool puts back on the bus comes after.
  if (g_ownDelivery) {
    g_ownDelivery = false;
    return 0;
  }
  if (nargs < 2) return 0;
  const auto* data = reinterpret_cast<const unsigned char*>(args[0]);
  g_tokens.push_back(SeenToken{uint16_t(msg), Bytes(data, data + args[1])});
  return 0;
}

QelWord NotifyHandler(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_SECURITY_READY) ++g_ready;
  return 0;
}

}  // namespace

// The line to the host, in place of the communications library: the tool
// finds this definition when it is loaded.
extern "C" __attribute__((visibility("default"))) uint32_t QelwireSendPacket(const uint8_t* packet, uint32_t length,
                                                                             QelWord, QelWord) {
  g_packets.emplace_back(packet, packet + length);
  return 1;
}

GuardApp::GuardApp() {
  char pattern[] = "/tmp/qel-guard-XXXXXX";
  const char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  host_ = made ? made : "/tmp";
  std::filesystem::create_directories(host_ + "/TOOL");
  std::filesystem::create_directories(host_ + "/WINDOWS");
  setenv("QEL_WINDIR", (host_ + "/WINDOWS").c_str(), 1);
  win_ = "C:" + host_;
  for (char& c : win_)
    if (c == '/') c = '\\';
  EXPECT_EQ(DatabaseCreateMainStore(win_.c_str()), 1u);
  EXPECT_EQ(DatabaseInit(win_.c_str()), 1u);
  LoaderUseAppDirectory(win_.c_str());
  QelOperatorReset();
  InitTimerSystem(&g_timersActive);
  std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/Qelguard.QEL", host_ + "/TOOL/Qelguard.QEL");
  g_packets.clear();
  g_tokens.clear();
  g_atoms.clear();
  g_requests.clear();
  g_ready = g_hookAdds = g_hookRemoves = 0;
  g_hook = 0;
  ToolRegister(TOOL_CLASS_MSG, SVC_MAIN, MainHandler, "test", 0);
  ToolRegister(TOOL_CLASS_MSG, SVC_REQUEST, RequestHandler, "test", 0);
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, NotifyHandler, "test", 0);
  ToolRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TokenHandler, "test", 0);
}

GuardApp::~GuardApp() {
  Unload();
  ToolUnRegister(TOOL_CLASS_MSG, SVC_MAIN, MainHandler);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_REQUEST, RequestHandler);
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, NotifyHandler);
  ToolUnRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TokenHandler);
  DispatchPostMsgHandler();
  ShutdownTimerSystem();
  DatabaseTerminate();
  LoaderUseAppDirectory(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(host_, ec);
}

uint32_t GuardApp::Load() {
  toolId_ = LoadTool("Qelguard.QEL", 0);
  return toolId_;
}

void GuardApp::Unload() {
  if (toolId_) KillTool(toolId_);
  toolId_ = 0;
}

std::vector<Bytes> GuardApp::TakePackets() {
  std::vector<Bytes> out;
  out.swap(g_packets);
  return out;
}

Bytes GuardApp::TakeJoined(const char* token) {
  Bytes joined;
  std::vector<Bytes> kept;
  for (const Bytes& p : TakePackets()) {
    if (p.size() >= 2 && p[0] == uint8_t(token[0]) && p[1] == uint8_t(token[1]))
      joined.insert(joined.end(), p.begin() + 2, p.end());
    else
      kept.push_back(p);
  }
  g_packets = kept;
  return joined;
}

void GuardApp::Deliver(const char* token, const Bytes& data) {
  Bytes packet = data;
  packet.push_back(0x0D);
  uint32_t result = TOOL_RC_PASS;
  const uint16_t word = uint16_t(uint8_t(token[0]) | (uint8_t(token[1]) << 8));
  g_ownDelivery = true;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, word, &result, 2, packet.data(), QelWord(packet.size()));
  g_ownDelivery = false;
}

std::vector<SeenToken> GuardApp::TakeTokens() {
  std::vector<SeenToken> out;
  out.swap(g_tokens);
  return out;
}

std::vector<SentAtom> GuardApp::TakeAtoms() {
  std::vector<SentAtom> out;
  out.swap(g_atoms);
  return out;
}

void GuardApp::IpData(uint32_t handle, const Bytes& bytes) {
  Bytes data = {uint8_t(handle >> 24), uint8_t(handle >> 16), uint8_t(handle >> 8), uint8_t(handle)};
  data.insert(data.end(), bytes.begin(), bytes.end());
  data.push_back(0);  // the byte after an atom's data is 0
  QelWord words[ATOM_MSG_ARG_COUNT] = {};
  words[ATOM_MSG_DATA] = reinterpret_cast<QelWord>(data.data());
  words[ATOM_MSG_LENGTH] = (QelWord(SEC_IP_DATA) << 16) | (data.size() - 1);
  uint32_t result = TOOL_RC_PASS;
  ToolSendList(TOOL_CLASS_ATOM, ATOM_PROTO_SEC, SEC_IP_DATA, &result, ATOM_MSG_ARG_COUNT, words);
}

void GuardApp::Message(uint16_t msg, std::vector<QelWord> args) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendList(TOOL_CLASS_MSG, SVC_SECURITY, msg, &result, uint32_t(args.size()), args.data());
}

uint32_t GuardApp::Broadcast(uint16_t code) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendList(TOOL_CLASS_MSG, TOOL_BROADCAST, code, &result, 0, nullptr);
  return result;
}

int GuardApp::Ready() {
  DispatchPostMsgHandler();
  return g_ready;
}

std::vector<std::string> GuardApp::TakeBoxes() {
  std::vector<std::string> out = OperatorLogLines();
  QelOperatorLogClear();
  return out;
}

int GuardApp::hookAdds() const { return g_hookAdds; }
int GuardApp::hookRemoves() const { return g_hookRemoves; }
QelWord GuardApp::hook() const { return g_hook; }

std::vector<std::string> HostPeerArgs(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {"python3", std::string(QEL_SOURCE_DIR) + "/host/handshake.py",
                                   "serve", "--key",
                                   std::string(QEL_TEST_DATA_DIR) + "/security/host/server.key.pem"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

namespace {

template <class Feed>
std::map<std::string, std::string> Drive(PeerProcess& peer, Bytes (*take)(GuardApp&), GuardApp& app, size_t piece,
                                         Feed feed) {
  std::map<std::string, std::string> last;
  for (int round = 0; round < 8; ++round) {
    Bytes out = take(app);
    if (out.empty()) break;
    last = Words(peer.Ask(ToHex(out)));
    Bytes answer = FromHex(last["out"]);
    for (size_t at = 0; at < answer.size(); at += piece) {
      const size_t n = std::min(piece, answer.size() - at);
      feed(Bytes(answer.begin() + long(at), answer.begin() + long(at + n)));
    }
  }
  return last;
}

Bytes TakeHandshakePackets(GuardApp& app) { return app.TakeJoined("Wh"); }

Bytes TakeIpOutput(GuardApp& app) {
  Bytes joined;
  for (const SentAtom& a : app.TakeAtoms())
    if (a.atom == SEC_IP_OUTPUT) joined.insert(joined.end(), a.data.begin(), a.data.end());
  return joined;
}

}  // namespace

std::map<std::string, std::string> DriveHost(GuardApp& app, PeerProcess& peer, size_t piece) {
  return Drive(peer, TakeHandshakePackets, app, piece, [&](const Bytes& b) { app.Deliver("Wk", b); });
}

std::map<std::string, std::string> DriveIp(GuardApp& app, PeerProcess& peer, uint32_t handle, size_t piece) {
  return Drive(peer, TakeIpOutput, app, piece, [&](const Bytes& b) { app.IpData(handle, b); });
}
