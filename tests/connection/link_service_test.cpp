// The connectivity service SVC_DICE: fields and their status codes, lists,
// status texts, the callback lists, the connected flag, and the tool's state
// across a real update script's reload.
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <utility>

#include "dice_atoms_util.h"
#include "link_world.h"
#include "qel/update.h"

namespace conntest {
namespace {

// Sends the connectivity service its messages through Dice and checks the status code, the bytes
// left in the caller's buffers, the texts on the display and the calls made to registered
// callbacks. The tests call Start first, then add devices before the connections that name them.
// Callbacks are registered as plain function addresses without a context argument, so what they
// see goes into namespace-level variables that the tests read afterwards. The last test needs a
// dial still under way when the tool is reloaded, so it scripts the driver before it starts the
// sequence.
class Service : public LinkWorld {
 protected:
  // The record comes back as a pointer carried in a QelWord, and the caller gives it back with
  // MSG_DICE_FREE_CONNECTION.
  QelWord Load(FakeItem* item) { return Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(item)}); }
};

TEST_F(Service, ConnectionAndDeviceFieldsAnswerTheirStatusCodes) {
  Start();
  AddDevice("Modem A");
  AddDevice("Modem B");
  FakeItem* item = AddConnection("", "Home line", "Modem A", 3);
  const QelWord r = Load(item);
  ASSERT_NE(r, 0u);
  char buf[64];
  struct Get {
    uint32_t field;
    uint32_t size;
    QelWord rc;
    std::string bytes;  // what lands in the buffer
  };
  // The strings are built with explicit lengths because their zero bytes would otherwise end them
  // early. Text is cut to leave room for its terminator: size 4 gives "Hom" and a zero. A number
  // is cut bytewise: 3 tries are the bytes 03 00, and size 1 receives just the 03.
  const Get gets[] = {
      {DICE_CONN_NAME, 64, DICE_RC_OK, std::string("Home line\0", 10)},
      {DICE_CONN_NAME, 4, DICE_RC_TRUNCATED, std::string("Hom\0", 4)},
      {DICE_CONN_TRIES, 64, DICE_RC_OK, std::string("\x03\x00", 2)},
      {DICE_CONN_TRIES, 1, DICE_RC_TRUNCATED, std::string("\x03", 1)},
      {DICE_CONN_DEVICE_NAME, 64, DICE_RC_OK, std::string("Modem A\0", 8)},
      {DICE_CONN_DEVICE_TYPE, 64, DICE_RC_OK, std::string("\x0A\x00", 2)},
      {DICE_CONN_COMMENT, 64, DICE_RC_OK, std::string("\0", 1)},
      {99, 64, DICE_RC_NO_RECORD, ""},  // nobody knows the field: not answered as done
  };
  for (const Get& g : gets) {
    SCOPED_TRACE(testing::Message() << "field " << g.field << " size " << g.size);
    // The filler is not zero, so a terminator or a high byte that the service failed to write
    // shows up in the comparison.
    memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(Dice(MSG_DICE_GET_CONNECTION_FIELD, {r, g.field, reinterpret_cast<QelWord>(buf), g.size}), g.rc);
    EXPECT_EQ(std::string(buf, g.bytes.size()), g.bytes);
  }
  uint32_t size = 0;
  EXPECT_EQ(Dice(MSG_DICE_GET_CONNECTION_FIELD_SIZE, {r, DICE_CONN_NAME, reinterpret_cast<QelWord>(&size)}), 0u);
  // Nine characters and the terminator; the size of a device's name, further down, is counted
  // without one.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(Dice(MSG_DICE_GET_CONNECTION_FIELD, {0, 1, reinterpret_cast<QelWord>(buf), 64}), DICE_RC_NO_RECORD);
  EXPECT_EQ(Dice(MSG_DICE_GET_CONNECTION_FIELD, {r, 1, 0, 64}), DICE_RC_BAD_POINTER);
  // Writing: read-only fields, a device that does not exist, then ones that work.
  struct Set {
    uint32_t field;
    const char* value;
    uint32_t length;
    QelWord rc;
  };
  // Numbers are passed as two bytes, low byte first, so 14 00 is type 20. The device name is
  // matched without regard to case: "modem b" is accepted here and reads back below as "Modem B",
  // the device's own spelling.
  const Set sets[] = {
      {DICE_CONN_NAME, "Other", 5, DICE_RC_READ_ONLY},
      {DICE_CONN_DEVICE_TYPE, "\x14\x00", 2, DICE_RC_READ_ONLY},
      {DICE_CONN_DEVICE_NAME, "No such modem", 0, DICE_RC_NO_DEVICE},
      {DICE_CONN_DEVICE_NAME, "modem b", 0, DICE_RC_OK},
      {DICE_CONN_TRIES, "\x07\x00", 2, DICE_RC_OK},
      {DICE_CONN_COMMENT, "ignored", 7, DICE_RC_OK},
      {DICE_CONN_NETWORK, "TESTnet2", 0, DICE_RC_OK},
  };
  for (const Set& s : sets) {
    EXPECT_EQ(Dice(MSG_DICE_SET_CONNECTION_FIELD, {r, s.field, reinterpret_cast<QelWord>(s.value), s.length}), s.rc)
        << s.field << " " << s.value;
  }
  EXPECT_EQ(Dice(MSG_DICE_SET_CONNECTION_FIELD, {0, 2, reinterpret_cast<QelWord>("x"), 1}), DICE_RC_NO_RECORD);
  EXPECT_EQ(Dice(MSG_DICE_SET_CONNECTION_FIELD, {r, 2, 0, 1}), DICE_RC_BAD_POINTER);
  Dice(MSG_DICE_FREE_CONNECTION, {r});
  // A fresh record is read from the item, so the checks below prove that the accepted values were
  // stored and that the refused name left "Home line" in place.
  const QelWord again = Load(item);
  const auto* rec = reinterpret_cast<DiceConnectionRecord*>(again);
  EXPECT_STREQ(rec->name, "Home line");
  EXPECT_STREQ(rec->deviceName, "Modem B");
  EXPECT_EQ(rec->tries, 7u);
  // The network name belongs to the driver's part of the record, so it is read through the test
  // driver's own structure.
  EXPECT_STREQ(static_cast<TestConnectionData*>(rec->driverData)->network, "TESTnet2");
  Dice(MSG_DICE_FREE_CONNECTION, {again});
  // Device fields.
  EXPECT_EQ(Dice(MSG_DICE_GET_DEVICE_FIELD_SIZE, {reinterpret_cast<QelWord>("Modem A"), DICE_DEV_NAME,
                                                  reinterpret_cast<QelWord>(&size)}), 0u);
  EXPECT_EQ(size, 7u);  // without the terminator
  // Devices are addressed by name, not by a loaded record, so an unknown name answers
  // DICE_RC_NO_DEVICE rather than DICE_RC_NO_RECORD.
  EXPECT_EQ(Dice(MSG_DICE_GET_DEVICE_FIELD, {reinterpret_cast<QelWord>("Modem A"), DICE_DEV_TYPE,
                                             reinterpret_cast<QelWord>(buf), 64}), 0u);
  EXPECT_EQ(buf[0], 10);
  EXPECT_EQ(Dice(MSG_DICE_GET_DEVICE_FIELD, {reinterpret_cast<QelWord>("Nothing"), 1, reinterpret_cast<QelWord>(buf), 64}),
            DICE_RC_NO_DEVICE);
}

TEST_F(Service, ListsJoinNamesByTabsUntilTheFirstOverflow) {
  Start();
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 1);
  AddConnection("Home", "B", "Modem A", 1);
  AddConnection("", "Solo", "Modem A", 1);
  uint32_t textSize = 0, arraySize = 0;
  EXPECT_EQ(Dice(MSG_DICE_LIST_CONNECTIONS_SIZE, {0, reinterpret_cast<QelWord>(&textSize),
                                                  reinterpret_cast<QelWord>(&arraySize)}), 0u);
  EXPECT_EQ(textSize, 10u);  // "Home" and "Solo", one byte each besides
  // Two 16-bit values, one for each entry; both sizes are in bytes.
  EXPECT_EQ(arraySize, 4u);
  struct Case {
    uint32_t size, arraySize;
    QelWord rc;
    std::string text;
    std::vector<uint16_t> values;
  };
  // The value beside a location is its number of connections, 2 for Home, and 0xFFFF marks an
  // entry that is itself a connection. Text and values stop together: with 9 bytes "Home" and its
  // tab take 5, and "Solo" with its terminator needs 5 more, so neither its name nor its value is
  // written. Three array bytes hold one value and cut the list at the same place.
  const Case cases[] = {
      {10, 4, DICE_RC_OK, "Home\tSolo", {2, 0xFFFF}},
      {9, 4, DICE_RC_TRUNCATED, "Home", {2}},
      {10, 3, DICE_RC_TRUNCATED, "Home", {2}},
      {5, 4, DICE_RC_TRUNCATED, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.arraySize);
    char text[32];
    // The filler shows where writing stopped: the slot after the last expected value must still
    // hold 0x1111.
    uint16_t values[4] = {0x1111, 0x1111, 0x1111, 0x1111};
    EXPECT_EQ(Dice(MSG_DICE_LIST_CONNECTIONS, {0, reinterpret_cast<QelWord>(text), c.size,
                                               reinterpret_cast<QelWord>(values), c.arraySize}), c.rc);
    // The buffer starts uninitialised and is read up to its terminator, so even a list cut to
    // nothing has to be terminated.
    EXPECT_EQ(std::string(text), c.text);
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(values[i], c.values[i]);
    EXPECT_EQ(values[c.values.size()], 0x1111);
  }
  char text[32];
  uint16_t values[4];
  EXPECT_EQ(Dice(MSG_DICE_LIST_CONNECTIONS, {reinterpret_cast<QelWord>("Home"), reinterpret_cast<QelWord>(text), 32,
                                             reinterpret_cast<QelWord>(values), 8}), 0u);
  EXPECT_STREQ(text, "A\tB");
  // For devices the value beside each name is the device type instead of a count.
  EXPECT_EQ(Dice(MSG_DICE_LIST_DEVICES, {reinterpret_cast<QelWord>(text), 32, reinterpret_cast<QelWord>(values), 8}), 0u);
  EXPECT_STREQ(text, "Modem A");
  EXPECT_EQ(values[0], DEVICE_TYPE_MODEM);
  EXPECT_EQ(Dice(MSG_DICE_LIST_DEVICES, {0, 32, reinterpret_cast<QelWord>(values), 8}), DICE_RC_BAD_POINTER);
}

std::vector<std::vector<QelWord>> g_raw;
// Keeps the three words as they came and never follows them as pointers, so it can take events
// whose arguments are not texts.
QelWord RawListener(uint32_t event, QelWord a, QelWord b) {
  g_raw.push_back({event, a, b});
  return 0;
}

TEST_F(Service, StatusTextIsShownAndCutOnACopy) {
  Start();
  // Status kind 1 shares its number with the failure event, so this test
  // listens with a listener that reads no texts.
  StopListening();
  Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_LISTENERS, reinterpret_cast<QelWord>(RawListener)});
  // One character more than the 45 that fit. It is shown as 41 characters and three dots, 44 in
  // all.
  const std::string long46(46, 'x');
  std::string poster = long46;
  Dice(MSG_DICE_STATUS, {5, 9, reinterpret_cast<QelWord>(poster.c_str())});
  EXPECT_EQ((Display().texts[{0x00201771, 4}]), std::string(41, 'x') + "...");
  EXPECT_EQ(poster, long46);  // the poster's text is untouched
  ASSERT_EQ(g_raw.size(), 1u);
  // The listener gets the poster's own pointer and so the full text, not the shortened copy that
  // went to the display.
  EXPECT_EQ(g_raw[0], (std::vector<QelWord>{5, 9, reinterpret_cast<QelWord>(poster.c_str())}));
  // Kind 1 shows a text of at most 45 characters, and only with data.
  Dice(MSG_DICE_STATUS, {1, 0, reinterpret_cast<QelWord>("not shown")});
  Dice(MSG_DICE_STATUS, {1, 1, reinterpret_cast<QelWord>(long46.c_str())});
  EXPECT_EQ((Display().texts[{0x00201771, 4}]), std::string(41, 'x') + "...");
  Dice(MSG_DICE_STATUS, {1, 1, reinterpret_cast<QelWord>("Dialing")});
  EXPECT_EQ((Display().texts[{0x00201771, 4}]), "Dialing");
}

uint32_t g_hookCalls = 0;
// Counts every message it is shown but claims just the start. Once claimed is set, the hook's
// return value, 77, becomes the answer to the message.
QelWord ClaimStart(uint32_t msg, uint32_t*, uint32_t, const QelWord*, uint32_t* claimed) {
  ++g_hookCalls;
  if (msg != MSG_DICE_START_CONNECT) return 0;
  *claimed = 1;
  return 77;
}
// Leaves claimed alone, so its 5 must not turn up as an answer: the start mode read below is still
// 0 with this hook in the list.
QelWord Passes(uint32_t, uint32_t*, uint32_t, const QelWord*, uint32_t*) { return 5; }

TEST_F(Service, MessageHooksCanClaimAndListsKeepTheirOrder) {
  Start();
  AddDevice("Modem A");
  FakeItem* a = AddConnection("", "A", "Modem A", 1);
  EXPECT_EQ(Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_MESSAGE_HOOKS, reinterpret_cast<QelWord>(Passes)}), 0u);
  EXPECT_EQ(Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_MESSAGE_HOOKS, reinterpret_cast<QelWord>(ClaimStart)}), 0u);
  const QelWord record = Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(a)});
  EXPECT_EQ(Dice(MSG_DICE_START_CONNECT, {record, 0, 1, ORG_KIND_CONNECTION}), 77u);
  // Lets posted work run first, so that a dial started late would be seen by the next check.
  PumpIdle();
  EXPECT_TRUE(Driver().dialled.empty());  // the service did nothing else
  // The service never took the record over, so it is still the test's to free.
  Dice(MSG_DICE_FREE_CONNECTION, {record});
  // Removing what is not there changes nothing; a hook that is removed is not called.
  EXPECT_EQ(Dice(MSG_DICE_REMOVE_CALLBACK, {DICE_LIST_MESSAGE_HOOKS, 12345}), 0u);
  EXPECT_EQ(Dice(MSG_DICE_REMOVE_CALLBACK, {DICE_LIST_MESSAGE_HOOKS, reinterpret_cast<QelWord>(ClaimStart)}), 0u);
  // The calls counted so far came from the time the hook was registered; from here any call would
  // be an error.
  g_hookCalls = 0;
  EXPECT_EQ(Dice(MSG_DICE_GET_START_MODE), 0u);
  EXPECT_EQ(g_hookCalls, 0u);
  // A node that was not made is answered as a failure.
  EXPECT_EQ(Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_LISTENERS, 0}), DICE_RC_BAD_POINTER);
  EXPECT_EQ(Dice(MSG_DICE_ADD_CALLBACK, {9, reinterpret_cast<QelWord>(Passes)}), DICE_RC_NO_RECORD);
}

// Twenty listeners, more than a walk copies without the heap: each is
// called in list order, and one removed during a walk by an earlier one is
// still called in that walk (the walk goes over the list as it began) and
// not in the next.
std::vector<int> g_order;
// Run by listener 3 in the middle of a walk, which lets a test change the list while it is being
// walked.
std::function<void()> g_atThird;
// Each N makes a separate function with its own address, so the entries can be told apart and
// removed singly. The nonzero return values also show that a listener's answer does not end the
// walk.
template <int N>
QelWord Numbered(uint32_t, QelWord, QelWord) {
  g_order.push_back(N);
  if (N == 3 && g_atThird) g_atThird();
  return N;
}
// Expands 0 to 19 into twenty function addresses, so that listener N stands at position N.
template <int... N>
std::vector<DiceListener> NumberedListeners(std::integer_sequence<int, N...>) {
  return {Numbered<N>...};
}

TEST_F(Service, LongListsAreWalkedInOrderOverTheListAsTheWalkBegan) {
  Start();
  StopListening();
  for (DiceListener fn : NumberedListeners(std::make_integer_sequence<int, 20>())) {
    ASSERT_EQ(Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_LISTENERS, reinterpret_cast<QelWord>(fn)}), 0u);
  }
  // Listener 18 is still ahead when listener 3 removes it. The second walk asks for the same
  // removal again, which by then changes nothing.
  g_atThird = [] { Dice(MSG_DICE_REMOVE_CALLBACK, {DICE_LIST_LISTENERS, reinterpret_cast<QelWord>(Numbered<18>)}); };
  std::vector<int> all(20);
  std::iota(all.begin(), all.end(), 0);
  g_order.clear();
  Dice(MSG_DICE_STATUS, {5, 9, reinterpret_cast<QelWord>("x")});
  EXPECT_EQ(g_order, all);
  g_order.clear();
  Dice(MSG_DICE_STATUS, {5, 9, reinterpret_cast<QelWord>("x")});
  // Leaves 0 to 17 and then 19.
  all.erase(all.begin() + 18);
  EXPECT_EQ(g_order, all);
  g_atThird = nullptr;
}

TEST_F(Service, ConnectedFlagFollowsSigningOnAndKeepsTheSignOnLocation) {
  Start();
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 1);
  // The location must be selected before signing on, because that is the name expected in the
  // database afterwards.
  Dice(MSG_DICE_SELECT_LOCATION, {reinterpret_cast<QelWord>("Home")});
  EXPECT_EQ(Dice(MSG_DICE_IS_CONNECTED), 0u);
  Broadcast(NOTIFY_SIGNED_ON);
  EXPECT_EQ(Dice(MSG_DICE_IS_CONNECTED), 1u);
  uint16_t length = 0;
  void* data = DB_GetDataAndLength(0x14030026, nullptr, &length, nullptr);  // 20-3-38
  EXPECT_EQ(std::string(static_cast<char*>(data), length), "Home");     // without its terminator
  Mem_Free2(data);
  Broadcast(NOTIFY_OFFLINE);
  EXPECT_EQ(Dice(MSG_DICE_IS_CONNECTED), 0u);
}

// The entries are matched to the structure's members by position, so their order matters. The
// lambdas adapt functions whose signatures differ: the two commits differ only in their argument,
// and the version setter has to report 1.
const LoaderUpdatePasses kPasses = {
    UpdateInstallPass, UpdateCleanupPass, UpdateRestorePass, UpdateForgetScripts, CompVerLoad,
    [] { UpdateCommitVersions(1); }, [] { UpdateCommitVersions(0); }, CompVerFree, UpdateRunScript, CompVerGet,
    [](uint32_t id, uint32_t v) {
      CompVerSet(id, v);
      return 1u;
    }};

TEST_F(Service, ReloadDuringAnAttemptKeepsCountersRecordsAndLists) {
  Start();
  AddDevice("Modem A");
  AddConnection("Home", "A", "Modem A", 3);
  SetPasses("Home", 1);
  Driver().statusId = 9104;
  // The first attempt fails at once and the second stays open, so the reload falls in the middle
  // of an attempt.
  Driver().plan = {Dial::Fail, Dial::KeepGoing};
  EXPECT_EQ(Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_MESSAGE_HOOKS, reinterpret_cast<QelWord>(Passes)}), 0u);
  // The start takes this record over, so the test does not free it. One pass over a connection
  // with three tries allows three attempts in all.
  auto* location = static_cast<DiceLocationRecord*>(Mem_StdAlloc2(sizeof(DiceLocationRecord), 1));
  location->item = Item("Localities\\Home");
  location->passes = 1;
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {reinterpret_cast<QelWord>(location), 0, 0, ORG_KIND_LOCALITY}), 0u);
  ASSERT_TRUE(Pump([] { return Driver().dialled.size() == 2; }));  // the second attempt is dialling
  const HMODULE before = LoaderGetToolInfo(QELLINK_TOOL_ID)->module;
  // The update script: unload the tool with its state, load it again.
  LoaderSetUpdatePasses(&kPasses);
  const std::string script = app_.host() + "/reload.TOD";
  std::ofstream(script, std::ios::binary) << "[install]\r\nunload 103\r\nload Qellink.QEL\r\n";
  ASSERT_EQ(LoaderRunScript((std::string(app_.win()) + "\\reload.TOD").c_str(), "install"), 1u);
  LoaderSetUpdatePasses(nullptr);
  ASSERT_NE(LoaderGetToolInfo(QELLINK_TOOL_ID), nullptr);
  (void)before;
  // The new copy has the attempt under way: device, counters, records, lists.
  EXPECT_EQ(Dice(MSG_DICE_GET_DEVICE_TYPE), DEVICE_TYPE_MODEM);
  // Busy is answered before the missing record is looked at; an idle service would answer
  // DICE_RC_NO_RECORD to the same call.
  EXPECT_EQ(Dice(MSG_DICE_START_CONNECT, {0, 0, 0, ORG_KIND_LOCALITY}), DICE_RC_BUSY);
  Driver().plan = {Dial::Fail};
  // Stands in for the driver reporting that the open second attempt has failed. The new copy must
  // then log it as attempt 2 and dial the third, which the plan above makes fail.
  ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_CONNECT_FAILED, 1, DEVICE_TYPE_MODEM);
  ASSERT_TRUE(Pump([&] { return LogLines().size() == 3; }));
  // The first 15 characters hold the number and the name. A counter lost in the reload would not
  // give 2 here.
  EXPECT_EQ(LogLines()[1].substr(0, 15), "Attempt 2) [A] ");
  EXPECT_EQ(LogLines()[2].substr(0, 15), "Attempt 3) [A] ");
  ASSERT_TRUE(Pump([&] { return Boxes().size() == 1; }));
  EXPECT_EQ(Driver().dialled.size(), 3u);  // the third try, then the sequence was exhausted
  // One event came before the reload and two after it, all to the same listener.
  EXPECT_EQ(events_.size(), 3u);            // the listener kept its place in list 2
}

}  // namespace
}  // namespace conntest
