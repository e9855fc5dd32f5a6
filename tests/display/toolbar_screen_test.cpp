// The main toolbar of a started client on a real X server (a private Xvfb),
// worked by a person through xdotool: the tools are loaded from an
// application folder as the program loads them, the client signs on to the
// host simulator, and the main toolbar comes up in the frame as the
// program opens it at start-up. The person Ctrl-drags buttons within it and into a form's
// toolbar, drags the toolbar off to float, resizes it by an edge and docks
// it at the left; after a restart and a new sign-on the arrangement is
// back. The X server's picture agrees with our own picture of the screen.
// Beside it, favourite-place buttons of mail items of the real organizer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../connection/conn_app.h"
#include "../connection/host_peer.h"
#include "frame_windows.h"
#include "peer_util.h"
#include "plat/snapshot.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qelform.h"
#include "qellink.h"
#include "qelwire.h"
#include "xvfb_session.h"
#include "../support/operator_log.h"

namespace {

using conntest::HostPeer;
using conntest::PumpUntil;

constexpr uint32_t kMoveEnable = 0x14000140;  // 20-0-320: the member may move toolbars and buttons

std::vector<uint32_t> g_notes;
QelWord Notes(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_SIGNED_ON || msg == NOTIFY_OFFLINE) g_notes.push_back(msg);
  return 0;
}

QelWord Send(uint16_t service, uint16_t msg, std::vector<QelWord> args = {}) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, service, msg, &rc, static_cast<uint32_t>(args.size()), args.data());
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

POINT Centre(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::string At(POINT p) { return "mousemove " + std::to_string(p.x) + " " + std::to_string(p.y); }

// The main toolbar: the first toolbar of the frame toolbar form (GID 3).
FormObject* MainToolbar() {
  FormObject* form = QelformFindByGid(FORM_GID_FRAME_TOOLBAR, nullptr);
  return form != nullptr ? QelformNextOfKind(form, nullptr, FORM_KIND_TOOLBAR) : nullptr;
}

// The record ids of a toolbar's items, in order.
std::vector<uint32_t> Rids(FormObject* toolbar) {
  std::vector<uint32_t> rids;
  for (FormObject* c = toolbar->firstChild; c != nullptr; c = c->nextSibling) rids.push_back(c->rid);
  return rids;
}

// The texts of the message boxes shown so far.
std::vector<std::string> Boxes() { return OperatorLogTexts(QEL_UI_MESSAGEBOX); }

class ToolbarOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start(1300)) << "Xvfb is needed";
    QelwireInit(GetGlobalEnv());
    InitTimerSystem(&timers_);
    for (const char* tool : {"Qelprime", "Qelkeeper", "Qelcab.QEL", "Qellink.QEL", "Qelview.QEL"}) app_.AddTool(tool);
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/default.org", app_.host() + "/default.org");
    std::filesystem::copy(std::string(QEL_APP_DIR) + "/FORMS", app_.host() + "/FORMS");
    windows_ = frame_windows::Make();
    // The service's record that lets the member move toolbars and buttons.
    const uint8_t on = 1;
    DB_Put(kMoveEnable, &on, 1);
    SetLastname("Tester");
  }
  void TearDown() override {
    Stop();
    EndFrame();
    x_.Stop();
  }
  void EndFrame() {
    if (windows_.frame == nullptr) return;
    UnregisterClass("QEL Child", GetGlobalEnv()->hInstance);
    DestroyWindow(windows_.frame);
    GlobalEnv* env = GetGlobalEnv();
    env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
    windows_ = {};
  }
  // The program ends and starts again: new frame windows, the tools loaded
  // afresh from the application folder.
  void Restart() {
    Stop();
    EndFrame();
    windows_ = frame_windows::Make();
    Start();
  }
  // The start-up stages as the program runs them; after stage 3 the
  // program opens the main toolbar's form.
  void Start() {
    ASSERT_EQ(LoadAllTools(), 1u);
    started_ = true;
    for (uint16_t stage : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE3, NOTIFY_START_STAGE4}) {
      Broadcast(stage);
      if (stage == NOTIFY_START_STAGE3) Send(SVC_FORMS, MSG_FORMS_OPEN, {0x0028FB72, 0, 0});
    }
    ASSERT_TRUE(PumpUntil([] {
      FormObject* bar = MainToolbar();
      return bar != nullptr && bar->hwnd != nullptr && IsWindowVisible(bar->hwnd);
    })) << "the main toolbar did not come up";
  }
  void Stop() {
    if (!started_) return;
    ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notes);
    Broadcast(4);
    Broadcast(NOTIFY_SHUTDOWN);
    UnloadAllTools();
    LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
    started_ = false;
  }
  // Signs on as "Tester" to the host over a network connection.
  void SignOn(const HostPeer& host) {
    host.UseAsHost();
    g_notes.clear();
    ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notes, "test", 0);
    auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), 1));
    r->deviceType = DEVICE_TYPE_NETWORK;
    r->name = Copy("Net");
    r->driverData = reinterpret_cast<void*>(QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_COPY_DEVICE_DATA, 0, 0));
    Send(SVC_DICE, MSG_DICE_SAVE_DEVICE, {reinterpret_cast<QelWord>(r)});
    Send(SVC_DICE, MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(r)});
    const QelWord item =
        Send(SVC_DICE, MSG_DICE_FIND_CONNECTION, {0, reinterpret_cast<QelWord>("Line 1"), 1});
    Send(SVC_DICE, MSG_DICE_SET_CONNECTION_DEVICE, {item, reinterpret_cast<QelWord>("Net")});
    const QelWord record = Send(SVC_DICE, MSG_DICE_LOAD_CONNECTION, {item});
    ASSERT_EQ(Send(SVC_DICE, MSG_DICE_START_CONNECT, {record, 1, 1, ORG_KIND_CONNECTION}), 0u);
    ASSERT_TRUE(PumpUntil([] { return !g_notes.empty(); })) << "not signed on";
    ASSERT_EQ(g_notes.front(), uint32_t(NOTIFY_SIGNED_ON));
    PumpUntil([] { return false; }, 300);
  }
  // Runs the person's xdotool commands ("sleep n" waits n ms) on a thread
  // while this one pumps (the modal loops of boxes included), then waits
  // until the client has handled all of it: the pointer is last moved to
  // the frame's caption, and the client sees it there only after every
  // earlier event.
  void Person(std::vector<std::string> commands) {
    const POINT corner{300, 8};
    commands.push_back(At(corner));
    const size_t before = Windows();
    std::atomic<bool> done{false};
    std::thread person([&] {
      for (const std::string& c : commands) {
        if (c.rfind("sleep ", 0) == 0) {
          usleep(static_cast<useconds_t>(std::stoi(c.substr(6)) * 1000));
        } else if (c == "wait for a new window") {
          // The person looks until one more window is on the screen.
          for (int i = 0; i < 600 && Windows() <= before; ++i) usleep(100000);
        } else {
          x_.Run("xdotool " + c);
          usleep(40000);
        }
      }
      done = true;
    });
    PumpUntil([&] { return done.load(); }, 60000);
    person.join();
    EXPECT_TRUE(PumpUntil([&] {
      POINT p{};
      return GetCursorPos(&p) && p.x == corner.x && p.y == corner.y;
    })) << "the client did not receive the person's input";
    PumpUntil([] { return false; }, 200);
  }
  // How many of our windows the X server shows.
  size_t Windows() const {
    const std::string list = x_.Run("xdotool search --onlyvisible --name Qelora 2>/dev/null");
    return list.empty() ? 0 : static_cast<size_t>(std::count(list.begin(), list.end(), '\n')) + 1;
  }
  // Pumps until the X server shows what we show at the points (it lags
  // behind our windows when the machine is busy), at most 10 s.
  void Caught(std::initializer_list<POINT> points) {
    PumpUntil(
        [&] {
          plat::SnapshotImage ours;
          if (!plat::SnapshotScreen(&ours)) return false;
          for (const POINT& p : points)
            if (x_.Pixel(p.x, p.y) != static_cast<long>(ours.At(p.x, p.y) & 0xFFFFFF)) return false;
          return true;
        },
        10000);
  }
  // A Ctrl-drag of the mouse from one point to another, by way of a point
  // a few pixels on.
  void CtrlDrag(POINT from, POINT to, std::vector<std::string> after = {}) {
    Caught({from, to});
    std::vector<std::string> c = {"keydown ctrl", At(from),  "mousedown 1", At(POINT{from.x + 6, from.y + 2}),
                                  At(to),         "mouseup 1", "keyup ctrl"};
    c.insert(c.end(), after.begin(), after.end());
    Person(c);
  }
  // A plain drag with pauses, so that the outline shows on the way.
  void Drag(POINT from, POINT to) {
    Caught({from, to});
    Person({At(from), "mousedown 1", At(POINT{from.x + 8, from.y + 4}), "sleep 400",
            At(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2}), At(to), "sleep 100", "mouseup 1"});
  }
  // How many pixels of the rectangle differ between the X server's picture
  // and ours (with the first few of them). The X server shows our windows
  // as the display backend last copied them, a moment behind: a caption
  // that turned active or inactive just before our picture still shows its
  // old colour there. So the two pictures are taken again, while the client
  // runs on, until they agree, for at most 10 s; a difference that stays is
  // the answer.
  std::string Differences(const RECT& r) {
    const POINT corners[] = {POINT{r.left + 1, r.top + 1}, POINT{r.right - 2, r.bottom - 2},
                             POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}};
    const std::string stem = testing::TempDir() + "/toolbar_screen_" + std::to_string(getpid());
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      if (!out.empty()) PumpUntil([] { return false; }, 200);
      Caught({corners[0], corners[1], corners[2]});
      EXPECT_TRUE(plat::SnapshotScreenToPng(stem + "_ours.png"));
      EXPECT_EQ(system(("DISPLAY=" + x_.display + " import -window root '" + stem + "_x.png'").c_str()), 0);
      int status = 0;
      out = peer::Run("/usr/bin/python3 " + std::string(QEL_SOURCE_DIR) + "/tests/display/screen_compare.py '" + stem +
                          "_ours.png' '" + stem + "_x.png' " + std::to_string(r.left) + " " + std::to_string(r.top) +
                          " " + std::to_string(r.right) + " " + std::to_string(r.bottom),
                      &status);
      EXPECT_EQ(status, 0) << out;
      std::remove((stem + "_ours.png").c_str());
      std::remove((stem + "_x.png").c_str());
      while (!out.empty() && out.back() == '\n') out.pop_back();
    } while (out != "0" && !out.empty() && std::chrono::steady_clock::now() < deadline);
    return out;
  }
  // A form with a toolbar of two fixed buttons and a loose one, as host
  // packets (the independent encoder's).
  void OpenFormWithToolbar() {
    const std::string path = testing::TempDir() + "/toolbar_form" + std::to_string(getpid());
    std::ofstream(path) << R"(packet 2 0x0101
uni START_STREAM u8:1
man PRESET_GID_CONTEXT u32:0x00207101
man START_OBJECT u8:1 text:"Tools"
mat WIDTH u16:320
mat HEIGHT u16:100
man PRESET_RID u32:1
man START_OBJECT u8:17
man PRESET_RID u32:11
man START_OBJECT u8:6 text:"One"
mat WIDTH u16:56
mat HEIGHT u16:24
mat 150 u8:0
man END_OBJECT
man PRESET_RID u32:12
man START_OBJECT u8:6 text:"Two"
mat WIDTH u16:56
mat HEIGHT u16:24
mat 150 u8:0
man END_OBJECT
man PRESET_RID u32:13
man START_OBJECT u8:6 text:"Three"
mat WIDTH u16:56
mat HEIGHT u16:24
man END_OBJECT
man END_OBJECT
man END_OBJECT
man UPDATE_DISPLAY
uni END_STREAM
)";
    int status = 0;
    std::istringstream out(peer::Run(
        "/usr/bin/python3 " + std::string(QEL_SOURCE_DIR) + "/tests/core/atom_encoder.py form '" + path + "'", &status));
    ASSERT_EQ(status, 0);
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("packet ", 0) != 0) continue;
      std::vector<uint8_t> bytes;
      for (size_t i = 7; i + 1 < line.size(); i += 2) bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
      QelwireDeliverPacket(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    std::remove(path.c_str());
    PumpUntil([] { return false; }, 500);
  }

  xvfb::Session x_;
  conntest::ConnApp app_;
  uint32_t timers_ = 0;
  bool started_ = false;
  frame_windows::Windows windows_;
};

TEST_F(ToolbarOnScreen, APersonRearrangesTheMainToolbarAndTheArrangementComesBackAfterARestart) {
  HostPeer host("signon accept\nexpect Qs\n");
  Start();
  SignOn(host);
  FormObject* bar = MainToolbar();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(Rids(bar), (std::vector<uint32_t>{1, 2, 3, 4, 20}));
  auto item = [&bar](uint32_t rid) { return QelformFindByRid(rid, bar); };
  for (uint32_t rid : {1u, 2u, 3u, 4u}) ASSERT_NE(item(rid)->hwnd, nullptr) << rid;
  // Docked at the top of the frame's client area, the MDI client below it.
  RECT strip{}, client{};
  GetWindowRect(bar->hwnd, &strip);
  GetWindowRect(windows_.client, &client);
  EXPECT_EQ(client.top, strip.bottom);
  // The X server shows what our picture of the screen holds.
  RECT frame{};
  GetWindowRect(windows_.frame, &frame);
  EXPECT_EQ(Differences(frame), "0");
  // Kept beside the test program to be looked at.
  EXPECT_TRUE(plat::SnapshotWindowToPng(windows_.frame, std::string(QEL_TEST_BIN_DIR) + "/main_toolbar_on_screen.png"));

  // "Find" Ctrl-dragged onto "Read" goes before it.
  CtrlDrag(Centre(item(4)->hwnd), Centre(item(1)->hwnd));
  EXPECT_EQ(Rids(bar), (std::vector<uint32_t>{4, 1, 2, 3, 20}));
  EXPECT_LT(Centre(item(4)->hwnd).x, Centre(item(1)->hwnd).x);
  EXPECT_EQ(plat::ScreenOverlayCount(), 0u) << "the outline was left on the screen";

  // By the toolbar's background (no button there) off the frame: it floats.
  RECT own{};
  GetWindowRect(bar->hwnd, &own);
  const POINT background{own.right - 20, (own.top + own.bottom) / 2};
  ASSERT_EQ(WindowFromPoint(background), bar->hwnd);
  Drag(background, POINT{900, 680});
  HWND popup = GetAncestor(bar->hwnd, GA_ROOT);
  ASSERT_NE(popup, windows_.frame) << "the toolbar did not float";
  EXPECT_TRUE(IsWindowVisible(popup));
  // Narrower by its right edge: the buttons wrap, the popup grows taller.
  RECT before{};
  GetWindowRect(popup, &before);
  const POINT edge{before.right - 2, (before.top + before.bottom) / 2};
  Drag(edge, POINT{edge.x - 80, edge.y});
  RECT after{};
  GetWindowRect(popup, &after);
  EXPECT_EQ(after.left, before.left);
  EXPECT_LT(after.right - after.left, before.right - before.left);
  EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
  // By its background to the frame's left edge: docked at the left.
  GetWindowRect(bar->hwnd, &own);
  POINT inside{-1, -1};
  for (int y = own.bottom - 2; y > own.top && inside.x < 0; --y)
    for (int x = own.right - 2; x > own.left && inside.x < 0; --x)
      if (WindowFromPoint(POINT{x, y}) == bar->hwnd) inside = POINT{x, y};
  ASSERT_GE(inside.x, 0);
  RECT area{};
  GetClientRect(windows_.frame, &area);
  MapWindowPoints(windows_.frame, nullptr, reinterpret_cast<POINT*>(&area), 2);
  Drag(inside, POINT{area.left + 3, (area.top + area.bottom) / 2});
  EXPECT_EQ(GetAncestor(bar->hwnd, GA_ROOT), windows_.frame);
  GetWindowRect(bar->hwnd, &strip);
  GetWindowRect(windows_.client, &client);
  EXPECT_EQ(client.left, strip.right);
  EXPECT_EQ(plat::ScreenOverlayCount(), 0u);
  EXPECT_EQ(Differences(frame), "0");

  // Into a form's toolbar: not between its two fixed buttons (nothing is
  // asked); before its loose one once the person agrees that the change
  // lasts for this session only.
  OpenFormWithToolbar();
  FormObject* form = QelformFindByGid(0x00207101, nullptr);
  ASSERT_NE(form, nullptr);
  FormObject* formBar = QelformFindByRid(1, form);
  ASSERT_NE(formBar, nullptr);
  ASSERT_NE(formBar->hwnd, nullptr);
  FormObject* two = QelformFindByRid(12, form);
  FormObject* three = QelformFindByRid(13, form);
  ASSERT_TRUE(two != nullptr && two->hwnd != nullptr && three != nullptr && three->hwnd != nullptr);
  QelOperatorLogClear();
  CtrlDrag(Centre(item(2)->hwnd), Centre(two->hwnd));
  EXPECT_EQ(item(2)->parent, bar);
  EXPECT_TRUE(Boxes().empty());
  CtrlDrag(Centre(item(2)->hwnd), Centre(three->hwnd), {"wait for a new window", "sleep 300", "key Return"});
  FormObject* moved = QelformFindByRid(2, formBar);
  ASSERT_NE(moved, nullptr) << "the button did not go into the form's toolbar";
  EXPECT_EQ(moved->nextSibling, three);
  EXPECT_EQ(GetParent(moved->hwnd), formBar->hwnd);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Rids(bar), (std::vector<uint32_t>{4, 1, 3, 20}));

  // A restart and a new sign-on: the main toolbar is at the left with
  // "Find" first; the button carried into the form's toolbar is back, as
  // that change was for the session only.
  HostPeer again("signon accept\nexpect Qs\n");
  Restart();
  SignOn(again);
  bar = MainToolbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Rids(bar), (std::vector<uint32_t>{4, 1, 2, 3, 20}));
  GetWindowRect(bar->hwnd, &strip);
  GetWindowRect(windows_.client, &client);
  EXPECT_EQ(client.left, strip.right);
  EXPECT_LT(Centre(QelformFindByRid(4, bar)->hwnd).y, Centre(QelformFindByRid(1, bar)->hwnd).y);
  EXPECT_EQ(Differences(frame), "0");
}

// Mail items of the real organizer (kind 12) dropped on the main toolbar
// become favourite-place buttons. Once an item is deleted its button stays
// for the session; at the next start the stored arrangement no longer finds
// the item and leaves its button out, while the button of the item that
// still exists comes back.
TEST_F(ToolbarOnScreen, AMailItemsButtonOutlivesTheItemOnlyUntilTheNextStart) {
  constexpr uint16_t kNewItem = 0, kSetData1 = 8, kDelete = 11, kCommit = 75, kFlush = 81, kAppendChild = 80;
  constexpr uint16_t kMail = 12;
  constexpr uint32_t kOrganizerItemFlag = 55, kTitleAttr = 148;
  HostPeer host("signon accept\nexpect Qs\n");
  Start();
  SignOn(host);
  struct Mail {
    const char* name;
    uint32_t number;
    QelWord item;
  } mails[] = {{"Letter from Ann", 0x5101, 0}, {"Letter from Bo", 0x5102, 0}};
  for (Mail& m : mails) {
    m.item = Send(SVC_ORGANIZER, kNewItem, {kMail, 0, reinterpret_cast<QelWord>(m.name)});
    ASSERT_NE(m.item, 0u);
    ASSERT_EQ(Send(SVC_ORGANIZER, kAppendChild, {0, m.item}), 1u);
    ASSERT_EQ(Send(SVC_ORGANIZER, kSetData1, {m.item, m.number}), 1u);
    Send(SVC_ORGANIZER, kFlush, {m.item});
  }
  Send(SVC_ORGANIZER, kCommit, {0});
  // Both dropped on the main toolbar as the drag manager drops them.
  FormObject* bar = MainToolbar();
  ASSERT_NE(bar, nullptr);
  const UINT drop = RegisterWindowMessage(DISPLAY_MSG_WINDOW_DROP);
  for (const Mail& m : mails) {
    std::vector<QelWord> words((WindowDropRecordSize(0) + sizeof(QelWord) - 1) / sizeof(QelWord), 0);
    auto* r = reinterpret_cast<WindowDropRecord*>(words.data());
    r->value = m.number;
    std::snprintf(r->title, sizeof r->title, "%s", m.name);
    EXPECT_EQ(SendMessage(bar->hwnd, drop, 2, reinterpret_cast<LPARAM>(r)), 1) << m.name;
  }
  auto buttons = [](FormObject* toolbar) {
    std::vector<std::string> titles;
    for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o))
      if (QelformTestFlag(o, kOrganizerItemFlag)) titles.push_back(QelformGetAttrString(o, kTitleAttr));
    return titles;
  };
  ASSERT_EQ(buttons(bar), (std::vector<std::string>{"Letter from Ann", "Letter from Bo"}));
  // Ann's letter is deleted: her button stays for the session.
  ASSERT_EQ(Send(SVC_ORGANIZER, kDelete, {mails[0].item}), 1u);
  Send(SVC_ORGANIZER, kCommit, {0});
  EXPECT_EQ(buttons(bar).size(), 2u);
  // The next start: only Bo's button comes back.
  HostPeer again("signon accept\nexpect Qs\n");
  Restart();
  SignOn(again);
  bar = MainToolbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(buttons(bar), std::vector<std::string>{"Letter from Bo"});
}

}  // namespace
