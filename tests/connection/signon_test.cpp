// End to end: a network connection signs on to the host simulator through
// the communications library's network device and Qelprime's session; the
// host drives the set-up with DICE atoms, reads a field, takes a request
// built by the request service, and hangs the client up.
#include "link_world.h"
#include "qel/atoms.h"
#include "qel/crash_context.h"

namespace conntest {
namespace {

std::vector<uint16_t> g_notes;
QelWord Notes(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_ONLINE || msg == NOTIFY_SIGNED_ON || msg == NOTIFY_OFFLINE) g_notes.push_back(static_cast<uint16_t>(msg));
  return 0;
}

// The test protocol 99: the stream value when its atom arrives.
std::string g_value;
QelWord ValueProbe(uint32_t, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (nargs >= ATOM_MSG_ARG_COUNT && args[ATOM_MSG_VALUE] != 0) g_value = reinterpret_cast<const char*>(args[ATOM_MSG_VALUE]);
  *result = ATOM_RC_VALUE;
  return args[ATOM_MSG_VALUE];
}

class SignOn : public LinkWorld {
 protected:
  void SetUp() override {
    LinkWorld::SetUp();
    g_notes.clear();
    g_value.clear();
    ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notes, "test", 0);
    ToolRegister(TOOL_CLASS_ATOM, 99, ValueProbe, "test", 0);
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notes);
    ToolUnRegister(TOOL_CLASS_ATOM, 99, ValueProbe);
    LinkWorld::TearDown();
  }
  static QelWord Request(uint16_t msg, std::vector<QelWord> args) {
    uint32_t rc = 0;
    return ToolSendList(TOOL_CLASS_MSG, SVC_REQUEST, msg, &rc, static_cast<uint32_t>(args.size()), args.data());
  }
};

TEST_F(SignOn, NetworkConnectionSignsOnTakesDiceAtomsAndIsHungUpByTheHost) {
  HostPeer host(R"(signon accept
expect Qs
stream AT 200 proto 57
  atom 35 "Home"
  atom 16 "Line 2"
  atom 13 hex:01
  atom 14 hex:0003
  atom 12 hex:00
  atom 99:1
end
damaged stream AT 201 proto 57
  atom 35 "Never"
end
expect Rq
stream AT 202 proto 34
  atom 1
end
)");
  host.UseAsHost();
  Start(true);
  SetLastname("Tester");
  AddDevice("Net", DEVICE_TYPE_NETWORK);
  AddConnection("Home", "Line 1", "Net", 1);
  SetPasses("Home", 1);
  Dice(MSG_DICE_SELECT_LOCATION, {reinterpret_cast<QelWord>("Home")});
  auto* location = static_cast<DiceLocationRecord*>(Mem_StdAlloc2(sizeof(DiceLocationRecord), 1));
  location->item = Item("Localities\\Home");
  location->passes = 1;
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {reinterpret_cast<QelWord>(location), 1, 0, ORG_KIND_LOCALITY}), 0u);
  // Connected, then signed on.
  ASSERT_TRUE(Pump([] { return std::count(g_notes.begin(), g_notes.end(), NOTIFY_SIGNED_ON) == 1; }));
  EXPECT_EQ(g_notes, (std::vector<uint16_t>{NOTIFY_ONLINE, NOTIFY_SIGNED_ON}));
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_[0].event, DICE_EVENT_CONNECTED);
  EXPECT_EQ(events_[0].a, reinterpret_cast<QelWord>(QelwireGetDriverTable(DEVICE_TYPE_NETWORK)));
  EXPECT_EQ(GetGlobalEnv()->connectState, 2);
  EXPECT_EQ(Dice(MSG_DICE_IS_CONNECTED), 1u);
  uint32_t rc = 0;
  EXPECT_EQ(ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_IS_ONLINE, &rc, 0), 1u);
  uint16_t length = 0;
  void* atSignOn = DB_GetDataAndLength(GID_DICE_SIGNON_LOCATION, nullptr, &length, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(atSignOn), length), "Home");
  Mem_Free2(atSignOn);
  // The host's DICE atoms: a new connection with three tries, and its name read back.
  ASSERT_TRUE(Pump([] { return !g_value.empty(); }));
  EXPECT_EQ(g_value, "Line 2");
  ASSERT_NE(Item("Localities\\Home\\Line 2"), nullptr);
  auto* line = reinterpret_cast<DiceConnectionRecord*>(
      Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(Item("Localities\\Home\\Line 2"))}));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->tries, 3u);
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(line)});
  // A request: a token and atoms of several kinds.
  const QelWord h = Request(MSG_REQUEST_NEW, {0, 159, 57});
  ASSERT_NE(h, 0u);
  Request(MSG_REQUEST_SET_TOKEN, {'R' * 256 + 'q'});
  Request(MSG_REQUEST_SET_TOKEN, {h, 'R' * 256 + 'q'});
  Request(MSG_REQUEST_ADD_STRING, {h, reinterpret_cast<QelWord>("hello"), 5, 7, 57});
  Request(MSG_REQUEST_ADD_NUMBER, {h, 258, 2, 8, 57});
  Request(MSG_REQUEST_ADD_ITEM, {h, 5, 1});
  Request(MSG_REQUEST_PART, {h});
  Request(MSG_REQUEST_ADD_DATA, {h, reinterpret_cast<QelWord>("\x01\x02"), 2, 9, 3});
  EXPECT_EQ(Request(MSG_REQUEST_SEND, {h}), 1u);
  EXPECT_EQ(Request(MSG_REQUEST_SEND, {h}), 0u);  // sent and released
  // The host hangs up through the connection-control protocol: the link
  // drops, the client is offline and the device is free again.
  ASSERT_TRUE(Pump([] { return !g_notes.empty() && g_notes.back() == NOTIFY_OFFLINE; }));
  ASSERT_TRUE(Pump([] { return Dice(MSG_DICE_GET_DEVICE_TYPE) == 0; }));
  EXPECT_EQ(GetGlobalEnv()->connectState, 0);
  EXPECT_EQ(Dice(MSG_DICE_IS_CONNECTED), 0u);
  EXPECT_EQ(QelwireIsConnected(), 0u);
  // The damaged frame never arrived.
  EXPECT_EQ(Item("Localities\\Never"), nullptr);
  // The host's record: the sign-on, the atoms it sent, the request decoded.
  ASSERT_TRUE(Pump([&] { return host.Events().find("closed") != std::string::npos; }));
  EXPECT_EQ(host.Events(), "connected in:Qs signon out:Qa out:AT out:AT in:Rq out:AT script-end closed");
  EXPECT_EQ(host.Query("[e['name'] for e in events if e['event']=='signon']"), "['Tester']");
  EXPECT_EQ(host.Query("[e['damaged'] for e in events if e['event']=='out']"), "[False, False, True, False]");
  EXPECT_EQ(host.Query("[e['atoms'] for e in events if e.get('token')=='Rq']"),
            "[[[57, 7, '68656c6c6f'], [57, 8, '0102'], [0, 14, '05'], [0, 0, ''], [3, 9, '0102']]]");
  EXPECT_EQ(host.Query("[e['by'] for e in events if e['event']=='closed']"), "['client']");
}

TEST_F(SignOn, RefusedSignOnEndsTheLink) {
  HostPeer host("signon refuse \"no\"\nexpect Qs\n");
  host.UseAsHost();
  Start(true);
  AddDevice("Net", DEVICE_TYPE_NETWORK);
  FakeItem* item = AddConnection("", "Line", "Net", 1);
  const QelWord record = Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(item)});
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {record, 0, 1, ORG_KIND_CONNECTION}), 0u);
  ASSERT_TRUE(Pump([] { return !g_notes.empty(); }));
  EXPECT_EQ(g_notes, std::vector<uint16_t>{NOTIFY_OFFLINE});
  EXPECT_EQ(GetGlobalEnv()->connectState, 0);
  ASSERT_TRUE(Pump([] { return Dice(MSG_DICE_GET_DEVICE_TYPE) == 0; }));
}

}  // namespace
}  // namespace conntest
