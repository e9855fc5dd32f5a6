// The connection tools beside their real neighbours: the set-up made by
// Qellink (with Qelport as the modem driver) kept by the real organizer and
// read back from its store file by the organizer's own independent reader
// and the packed-frame decoder; the connectivity forms built by the real
// display tool from the stored forms, filled by the sign-on sequence; and a
// sign-on to the host simulator whose DICE atoms change the set-up that the
// organizer keeps and fill its access-number directory; on a real X server
// (Xvfb, xdotool) a person double-clicks a number in the results window.
#include <algorithm>
#include <atomic>
#include <thread>

#include "../../tools/organizer/tree_control.h"
#include "../display/frame_windows.h"
#include "../platform/xvfb_session.h"
#include "conn_app.h"
#include "dice_atoms_util.h"
#include "host_peer.h"
#include "plat/snapshot.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qellink.h"
#include "qelport.h"
#include "qelwire.h"

namespace conntest {
namespace {

QelWord Dice(uint16_t msg, std::vector<QelWord> args = {}) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DICE, msg, &rc, static_cast<uint32_t>(args.size()), args.data());
}

void Broadcast(uint16_t notification) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, 0);
}

char* Copy(const std::string& s) {
  auto* t = static_cast<char*>(Mem_StdAlloc2(s.size() + 1, 1));
  memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

class Neighbours : public ::testing::Test {
 protected:
  void SetUp() override {
    QelwireInit(GetGlobalEnv());
    InitTimerSystem(&timers_);
    for (const char* tool : {"Qelprime", "Qelkeeper", "Qelcab.QEL", "Qellink.QEL", "Qelport.QEL"}) app_.AddTool(tool);
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/default.org", app_.host() + "/default.org");
  }
  void TearDown() override {
    Stop();
    if (windows_.frame != nullptr) {
      UnregisterClass("QEL Child", GetGlobalEnv()->hInstance);
      DestroyWindow(windows_.frame);
      GlobalEnv* env = GetGlobalEnv();
      env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
    }
  }
  void WithDisplay() {
    windows_ = frame_windows::Make();
    app_.AddTool("Qelview.QEL");
    std::filesystem::copy(std::string(QEL_APP_DIR) + "/FORMS", app_.host() + "/FORMS");
  }
  void Start() {
    ASSERT_EQ(LoadAllTools(), 1u);
    started_ = true;
    for (uint16_t stage : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE3, NOTIFY_START_STAGE4}) {
      Broadcast(stage);
    }
  }
  void Stop() {
    if (!started_) return;
    Broadcast(4);
    Broadcast(NOTIFY_SHUTDOWN);
    UnloadAllTools();
    LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
    started_ = false;
  }
  // A modem on COM2 and a location "Home" with one connection of it.
  void MakeSetUp() {
    auto* d = reinterpret_cast<ModemDeviceData*>(QelwireDeviceCommand(DEVICE_TYPE_MODEM, DEVCMD_COPY_DEVICE_DATA, 0, 0));
    ASSERT_NE(d, nullptr);
    d->port = 1;
    d->speed = 57600;
    d->speaker = 2;
    snprintf(d->model, sizeof d->model, "Generic 28800 Data Modem");
    d->callWaitingCode = Copy("*70,");
    auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), 1));
    r->deviceType = DEVICE_TYPE_MODEM;
    r->name = Copy(kDevice);
    r->driverData = d;
    ASSERT_EQ(Dice(MSG_DICE_SAVE_DEVICE, {reinterpret_cast<QelWord>(r)}), 1u);
    Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(r)});
    const QelWord item = Dice(MSG_DICE_FIND_CONNECTION, {reinterpret_cast<QelWord>("Home"),
                                                         reinterpret_cast<QelWord>("Line 1"), 1});
    ASSERT_NE(item, 0u);
    Dice(MSG_DICE_SET_CONNECTION_DEVICE, {item, reinterpret_cast<QelWord>(kDevice)});
    Dice(MSG_DICE_SET_TRIES, {item, 2});
    auto* c = reinterpret_cast<DiceConnectionRecord*>(Dice(MSG_DICE_LOAD_CONNECTION, {item}));
    ASSERT_NE(c, nullptr);
    QelwireDeviceCommand(DEVICE_TYPE_MODEM, DEVCMD_SET_NUMBER, reinterpret_cast<QelWord>(c->driverData),
                         reinterpret_cast<QelWord>("555-1234"));
    QelwireDeviceCommand(DEVICE_TYPE_MODEM, DEVCMD_SET_NETWORK, reinterpret_cast<QelWord>(c->driverData),
                         reinterpret_cast<QelWord>("QELnet"));
    Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(c)});
  }
  std::string Tree() const {
    return Output("python3 " + std::string(QEL_SOURCE_DIR) + "/tests/connection/organizer_tree.py '" + app_.host() +
                  "/Global.org'");
  }
  static constexpr const char* kDevice = "Modem: Generic 28800 Data Modem on COM2";
  ConnApp app_;
  uint32_t timers_ = 0;
  bool started_ = false;
  frame_windows::Windows windows_;
};

TEST_F(Neighbours, TheSetUpIsKeptByTheOrganizerAndReadBackByItsReader) {
  Start();
  MakeSetUp();
  Stop();
  ASSERT_TRUE(std::filesystem::exists(app_.host() + "/Global.org"));
  const std::string tree = Tree();
  // The tool's folders, the device and the location with its connection;
  // each record is the tool's frame followed by the modem driver's frame.
  const std::string device =
      "2 202 Modem: Generic 28800 Data Modem on COM2\n"
      "   [[(1, 2, 10), (2, 5, 'Modem: Generic 28800 Data Modem on COM2')], [(1, 2, 1), (2, 4, 57600), (3, 3, 0), "
      "(4, 3, 0), (5, 3, 0), (13, 9, 'Generic 28800 Data Modem'), (11, 2, 2), (8, 5, '*70,'), (9, 5, ''), "
      "(12, 3, 0)]]";
  EXPECT_NE(tree.find(device), std::string::npos) << tree;
  const std::string connection =
      "2 207 Home\n"
      "   [[(1, 2, 5), (6, 3, 0), (7, 3, 0), (8, 3, 0), (9, 5, ''), (10, 5, '')]]\n"
      "3 203 Line 1\n"
      "   [[(1, 5, 'Line 1'), (2, 2, 10), (3, 5, 'Modem: Generic 28800 Data Modem on COM2'), (4, 2, 2), (5, 5, '')], "
      "[(1, 2, 1), (2, 4, 57600), (3, 3, 0), (4, 3, 0), (5, 3, 0), (6, 5, '555-1234'), (7, 5, 'QELnet'), "
      "(8, 5, '*70,'), (9, 5, ''), (11, 2, 2), (14, 5, ''), (15, 5, ''), (16, 5, ''), (17, 4, 0), (18, 4, 0), "
      "(19, 4, 0)]]";
  EXPECT_NE(tree.find(connection), std::string::npos) << tree;
  EXPECT_NE(tree.find("1 200 Devices"), std::string::npos) << tree;
  EXPECT_NE(tree.find("1 201 Localities"), std::string::npos) << tree;
  // Loaded again, the organizer gives the tool the same records.
  Start();
  auto* r = reinterpret_cast<DiceConnectionRecord*>(Dice(MSG_DICE_LOAD_BY_NAME, {reinterpret_cast<QelWord>("Home"),
                                                                                 reinterpret_cast<QelWord>("Line 1")}));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(static_cast<ModemConnectionData*>(r->driverData)->number, "555-1234");
  EXPECT_EQ(r->tries, 2u);
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
}

TEST_F(Neighbours, TheConnectionFormsAreBuiltByTheDisplayToolAndFilled) {
  WithDisplay();
  Start();
  // The text of an object: its window's once it has one, else the text
  // waiting for the window, else its title.
  auto text = [](uint32_t gid, uint32_t rid) -> std::string {
    uint32_t rc = 0;
    auto* object = reinterpret_cast<FormObject*>(
        ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND_BY_GID_RID, &rc, 2, gid, rid));
    if (object == nullptr) return "<none>";
    if (object->hwnd != nullptr) {
      char t[4096] = "";
      GetWindowText(object->hwnd, t, sizeof t);
      return t;
    }
    if (object->pendingText != nullptr) return object->pendingText;
    auto* title = reinterpret_cast<const char*>(ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_NAME, &rc, 4,
                                                            DISPLAY_ADDR_OBJECT, object, 0, 0));
    return title != nullptr ? title : "";
  };
  auto open = [](uint32_t gid) {
    uint32_t rc = 0;
    return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND_BY_GID, &rc, 1, gid) != 0;
  };
  // A connection whose device is missing: the sequence opens its status
  // form at the start, shows the statuses it is given, then fails, logs
  // the attempt in the log form and closes the status form again.
  const QelWord item = Dice(MSG_DICE_FIND_CONNECTION, {0, reinterpret_cast<QelWord>("Lonely"), 1});
  Dice(MSG_DICE_SET_CONNECTION_DEVICE, {item, reinterpret_cast<QelWord>("Nowhere")});
  const QelWord record = Dice(MSG_DICE_LOAD_CONNECTION, {item});
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {record, 1, 1, ORG_KIND_CONNECTION}), 0u);
  ASSERT_TRUE(open(0x00201771));
  Dice(MSG_DICE_STATUS, {5, 0, reinterpret_cast<QelWord>("Dialling 555-1234 & waiting")});
  EXPECT_EQ(text(0x00201771, 4), "Dialling 555-1234 & waiting");
  PumpUntil([&] { return !open(0x00201771); }, 3000);
  EXPECT_FALSE(open(0x00201771));
  ASSERT_TRUE(open(0x002000F1));
  EXPECT_NE(text(0x002000F1, 1).find("Lonely"), std::string::npos) << text(0x002000F1, 1);
  // Every stored form the tool opens is built, with the objects the tool
  // writes to; the display tool gives each its own title.
  const struct {
    uint32_t gid;
    std::vector<uint32_t> rids;
    const char* title;
  } forms[] = {
      {0x002000DD, {1}, "Sign On"},           {0x00201771, {4}, "Connecting"},
      {0x002017B8, {}, nullptr},              {0x00297BC6, {1}, "Connection Report"},
      {0x00295DE0, {}, nullptr},              {0x00298107, {}, nullptr},
      {0x00293467, {}, nullptr},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.gid);
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, f.gid, 0, 0);
    const QelWord form = ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND_BY_GID, &rc, 1, f.gid);
    ASSERT_NE(form, 0u);
    for (uint32_t rid : f.rids) EXPECT_NE(text(f.gid, rid), "<none>") << rid;
    if (f.title != nullptr) {
      auto* title = reinterpret_cast<const char*>(
          ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_NAME, &rc, 4, DISPLAY_ADDR_OBJECT, form, 0, 0));
      EXPECT_STREQ(title, f.title);
    }
  }
}

std::vector<uint16_t> g_hostNotes;
QelWord HostNotes(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_SIGNED_ON || msg == NOTIFY_OFFLINE) g_hostNotes.push_back(static_cast<uint16_t>(msg));
  return 0;
}

TEST_F(Neighbours, SignedOnTheHostsDiceAtomsChangeTheSetUpTheOrganizerKeeps) {
  HostPeer host(R"(signon accept
expect Qs
stream AT 200 proto 57
  atom 35 "Home"
  atom 16 "Line 2"
  atom 13 hex:01
  atom 14 hex:0003
end
pause 300
close
)");
  host.UseAsHost();
  WithDisplay();
  Start();
  g_hostNotes.clear();
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, HostNotes, "test", 0);
  SetLastname("Tester");
  auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), 1));
  r->deviceType = DEVICE_TYPE_NETWORK;
  r->name = Copy("Net");
  r->driverData = reinterpret_cast<void*>(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_COPY_DEVICE_DATA, 0, 0));
  ASSERT_EQ(Dice(MSG_DICE_SAVE_DEVICE, {reinterpret_cast<QelWord>(r)}), 1u);
  Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(r)});
  const QelWord item = Dice(MSG_DICE_FIND_CONNECTION, {reinterpret_cast<QelWord>("Home"),
                                                       reinterpret_cast<QelWord>("Line 1"), 1});
  Dice(MSG_DICE_SET_CONNECTION_DEVICE, {item, reinterpret_cast<QelWord>("Net")});
  const QelWord record = Dice(MSG_DICE_LOAD_CONNECTION, {item});
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {record, 1, 1, ORG_KIND_CONNECTION}), 0u);
  // Signed on, given the atoms, then let go by the host.
  ASSERT_TRUE(PumpUntil([] { return std::count(g_hostNotes.begin(), g_hostNotes.end(), NOTIFY_OFFLINE) == 1; }));
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, HostNotes);
  EXPECT_EQ(g_hostNotes, (std::vector<uint16_t>{NOTIFY_SIGNED_ON, NOTIFY_OFFLINE}));
  EXPECT_EQ(host.Query("[e['name'] for e in events if e['event']=='signon']"), "['Tester']");
  Stop();
  // The connection the host made is in the store, with its three tries
  // and no device yet.
  const std::string tree = Tree();
  EXPECT_NE(tree.find("3 203 Line 2\n   [[(1, 5, 'Line 2'), (2, 2, 0), (3, 5, ''), (4, 2, 3), (5, 5, '')]]"),
            std::string::npos)
      << tree;
}

// The host's answer to an area request kept by the real organizer: the
// country, the area and its numbers (rank 9 before 5) under Access, the
// area copied into AccessView, all read back from the store file.
TEST_F(Neighbours, TheHostsAccessNumbersAreKeptByTheOrganizer) {
  HostPeer host("directory " + HostSimDir() + R"(/scripts/access.dir
signon accept
expect Qs
stream AT 200 proto 57
  atom 29 "1\\212"
end
expect AN
pause 1500
close
)");
  host.UseAsHost();
  Start();
  g_hostNotes.clear();
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, HostNotes, "test", 0);
  SetLastname("Tester");
  auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), 1));
  r->deviceType = DEVICE_TYPE_NETWORK;
  r->name = Copy("Net");
  r->driverData = reinterpret_cast<void*>(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_COPY_DEVICE_DATA, 0, 0));
  ASSERT_EQ(Dice(MSG_DICE_SAVE_DEVICE, {reinterpret_cast<QelWord>(r)}), 1u);
  Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(r)});
  const QelWord item = Dice(MSG_DICE_FIND_CONNECTION, {0, reinterpret_cast<QelWord>("Line 1"), 1});
  Dice(MSG_DICE_SET_CONNECTION_DEVICE, {item, reinterpret_cast<QelWord>("Net")});
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {Dice(MSG_DICE_LOAD_CONNECTION, {item}), 1, 1, ORG_KIND_CONNECTION}), 0u);
  ASSERT_TRUE(PumpUntil([] { return std::count(g_hostNotes.begin(), g_hostNotes.end(), NOTIFY_OFFLINE) == 1; }));
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, HostNotes);
  Stop();
  const std::string tree = Tree();
  const size_t country = tree.find("2 204 United States\n");
  const size_t area = tree.find("3 205 New York, NY\n", country);
  const size_t first = tree.find("4 206 Manhattan\t56K\t555-0199\n", area);
  const size_t second = tree.find("4 206 New York\t28800\t555-0100\n", area);
  EXPECT_NE(country, std::string::npos) << tree;
  EXPECT_NE(area, std::string::npos) << tree;
  EXPECT_NE(first, std::string::npos) << tree;
  EXPECT_LT(first, second) << tree;
  EXPECT_NE(tree.find("1 1 AccessView\n2 205 New York, NY\n"), std::string::npos) << tree;  // the copy
}

// The host's entries copy an area into AccessView and open the results
// window, whose object 1 is the real organizer's view of it on the X
// server. A person opens the area and double-clicks a number: the number
// is chosen and the add-number form opens with it.
TEST_F(Neighbours, OnAnXServerANumberDoubleClickedInTheResultsWindowIsChosen) {
  xvfb::Session x;
  ASSERT_TRUE(x.Start(1100)) << "Xvfb is needed";
  WithDisplay();
  Start();
  // xdotool sends a double click's two clicks 80 ms apart, but a loaded
  // machine can hold it up between them for longer than the usual half
  // second: this person's double-click time is two seconds.
  const UINT doubleClick = GetDoubleClickTime();
  SetDoubleClickTime(2000);
  struct Restore {
    UINT ms;
    ~Restore() { SetDoubleClickTime(ms); }
  } restore{doubleClick};
  auto number = [](const char* text, uint32_t rank, const char* place, const char* speed) {
    return std::vector<Bytes>{Atom(57, 27, Text(text)),  Atom(57, 13, {':'}), Atom(57, 14, Num(rank, 4)),
                              Atom(57, 13, {'7'}),       Atom(57, 14, Text(place)), Atom(57, 13, {'B'}),
                              Atom(57, 14, Text(speed)), Atom(57, 2)};
  };
  std::vector<Bytes> atoms = {Atom(57, 25, Text("1")), Atom(57, 26, Text("212")), Atom(57, 13, {'7'}),
                              Atom(57, 14, Text("New York, NY"))};
  for (const auto& n : {number("555-0100", 5, "New York", "28800"), number("555-0199", 9, "Manhattan", "56K")})
    atoms.insert(atoms.end(), n.begin(), n.end());
  for (const Bytes& b : {Atom(57, 2), Atom(57, 2), Atom(57, 29, Text("1\\212"))}) atoms.push_back(b);
  SendAtoms(400, atoms, true);
  uint32_t rc = 0;
  auto object = [&rc](uint32_t gid, uint32_t rid) {
    return reinterpret_cast<FormObject*>(
        ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND_BY_GID_RID, &rc, 2, gid, rid));
  };
  FormObject* view = nullptr;
  // The waits below take the usual 20 s: with many tests beside it a form
  // can take several seconds to come.
  ASSERT_TRUE(PumpUntil([&] { return (view = object(0x00295205, 1)) != nullptr && view->hwnd != nullptr; }));
  const HWND tree = view->hwnd;
  // The person's xdotool commands, run while this thread pumps messages.
  auto person = [&x](const std::string& commands) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      x.Run("xdotool " + commands);
      done = true;
    });
    PumpUntil([&] { return done.load(); }, 10000);
    t.join();
    PumpUntil([] { return false; }, 300);
  };
  // The screen point of the text of the line holding text, or "" when no
  // line holds it.
  auto at = [tree](const std::string& text) -> std::string {
    int h = 1;
    while (h < 100 && SendMessage(tree, org::TREE_LINE_AT, static_cast<WPARAM>(h), 0) == 0) ++h;
    for (int line = 0; line < 20; ++line) {
      org::TreeLineRecord r{};
      SendMessage(tree, org::TREE_FILL_LINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(&r));
      if (std::string(r.text).find(text) == std::string::npos) continue;
      POINT p = {org::TreeTextX(static_cast<int>(strlen(r.connectors))) + 4, line * h + h / 2};
      ClientToScreen(tree, &p);
      return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    return "";
  };
  const std::string area = at("New York, NY");
  ASSERT_NE(area, "");
  if (at("555-0199").empty()) person("mousemove " + area + " click --repeat 2 --delay 80 1");
  const std::string line = at("555-0199");
  ASSERT_NE(line, "") << "the area's numbers are not listed";
  // The higher rank comes first.
  EXPECT_LT(std::stoi(line.substr(line.find(' ') + 1)), std::stoi(at("555-0100").substr(at("555-0100").find(' ') + 1)));
  person("mousemove " + line + " click --repeat 2 --delay 80 1");
  FormObject* chosen = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (chosen = object(0x00295EA7, 1)) != nullptr; }));
  const char* name = chosen->hwnd != nullptr ? nullptr : chosen->pendingText;
  char shown[256] = "";
  if (chosen->hwnd != nullptr) GetWindowText(chosen->hwnd, shown, sizeof shown);
  EXPECT_EQ(std::string(name != nullptr ? name : shown), "Manhattan\t56K\t555-0199");
  // Kept beside the test program to be looked at.
  EXPECT_TRUE(plat::SnapshotWindowToPng(tree, std::string(QEL_TEST_BIN_DIR) + "/access_results_on_screen.png"));
}

}  // namespace
}  // namespace conntest
