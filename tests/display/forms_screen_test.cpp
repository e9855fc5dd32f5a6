// Forms from the host on a real X server (a private Xvfb), worked by a
// person through xdotool: the display tool is loaded as the program loads
// it, a form script's packets arrive as the host sends them, and the form
// shows as an MDI child of the frame with its controls. The person clicks
// into fields, types, moves between fields with the arrow keys, clicks a
// button, answers a modal pop-up (which keeps the other forms from input
// while it is up), Ctrl-drags a field's text into another field, and
// switches tabs with the mouse and the keys. The X server's picture
// (ImageMagick's import, probed with PIL) agrees with our own picture of
// the screen where each control is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bus_fakes.h"
#include "frame_windows.h"
#include "peer_util.h"
#include "plat/snapshot.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "qelform.h"
#include "qelwire.h"
#include "xvfb_session.h"

namespace {

const std::string kTool = std::string(QEL_APP_DIR) + "/TOOL/Qelview.QEL";

// Events the display tool broadcast: (event, object).
std::vector<std::pair<uint32_t, FormObject*>> g_events;

QelWord RecordEvent(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (nargs >= 3) g_events.emplace_back(msg, reinterpret_cast<FormObject*>(args[2]));
  return 0;
}

const BusFake kFakes[] = {{TOOL_CLASS_EVENT, TOOL_BROADCAST, RecordEvent}};

// WM_COMMAND messages that reached a form window: (form window, control id).
std::vector<std::pair<HWND, WORD>> g_commands;
WNDPROC g_formProc = nullptr;

LRESULT CALLBACK CommandWatch(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) g_commands.emplace_back(h, LOWORD(w));
  return CallWindowProc(g_formProc, h, m, w, l);
}

std::string TextOf(HWND h) {
  char text[256] = "";
  GetWindowText(h, text, sizeof text);
  return text;
}

class FormsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Start(700)) << "Xvfb is needed";
    windows_ = frame_windows::Make();
    RegisterFakes(kFakes);
    g_events.clear();
    g_commands.clear();
    ASSERT_EQ(LoadTool(kTool.c_str(), 0), DISPLAY_TOOL_ID);
    loaded_ = true;
    uint32_t result = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE1, &result, 0);
  }
  void TearDown() override {
    if (loaded_) {
      // The form windows go at the shutdown notification, before the
      // library that holds their procedures is unloaded.
      uint32_t result = 0;
      ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SHUTDOWN, &result, 0);
      KillTool(DISPLAY_TOOL_ID);
    }
    UnregisterClass("QEL Child", GetGlobalEnv()->hInstance);
    UnregisterFakes(kFakes);
    if (windows_.frame != nullptr) DestroyWindow(windows_.frame);
    GlobalEnv* env = GetGlobalEnv();
    env->hwndFrame = env->hwndMDIClient = env->hwndToolbar = nullptr;
    DispatchPostMsgHandler();
    x_.Stop();
  }
  // The script's packets, encoded by the independent encoder, delivered as
  // the host sends them.
  void Host(const std::string& script) {
    static int n = 0;
    const std::string path = testing::TempDir() + "/screen" + std::to_string(getpid()) + "_" + std::to_string(++n);
    std::ofstream(path) << script;
    int status = 0;
    std::istringstream out(peer::Run(
        std::string("/usr/bin/python3 ") + QEL_SOURCE_DIR + "/tests/core/atom_encoder.py form '" + path + "'", &status));
    ASSERT_EQ(status, 0);
    int packets = 0;
    for (std::string line; std::getline(out, line);) {
      if (line.rfind("packet ", 0) != 0) continue;
      std::vector<uint8_t> bytes;
      for (size_t i = 7; i + 1 < line.size(); i += 2) bytes.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
      QelwireDeliverPacket(bytes.data(), static_cast<uint32_t>(bytes.size()));
      ++packets;
    }
    ASSERT_GT(packets, 0);
    DispatchPostMsgHandler();
    Settle();
  }
  // Pumps messages for a while so that what the server and the person did
  // has arrived and been handled.
  void Settle(int ms = 300) {
    for (int i = 0; i < ms / 10; ++i) {
      MSG m;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
      DispatchPostMsgHandler();
      usleep(10000);
    }
  }
  // Runs the person's xdotool commands on a thread while this one pumps
  // (the drag's own loop included), then lets things settle.
  void Person(const std::vector<std::string>& commands) {
    std::atomic<bool> done{false};
    std::thread person([&] {
      for (const std::string& c : commands) {
        if (c.rfind("sleep ", 0) == 0) {
          usleep(static_cast<useconds_t>(std::stoi(c.substr(6)) * 1000));
        } else {
          x_.Run("xdotool " + c);
          usleep(40000);
        }
      }
      done = true;
    });
    while (!done) Settle(20);
    person.join();
    Settle();
  }
  // "mousemove x y" to a point of a window, in its client coordinates
  // (the middle when x is negative).
  static std::string To(HWND h, int x = -1, int y = -1) {
    RECT r{};
    GetClientRect(h, &r);
    POINT p{x < 0 ? r.right / 2 : x, y < 0 ? r.bottom / 2 : y};
    ClientToScreen(h, &p);
    return "mousemove " + std::to_string(p.x) + " " + std::to_string(p.y);
  }
  static FormObject* Object(uint32_t gid, uint32_t rid) {
    FormObject* form = QelformFindByGid(gid, nullptr);
    return form != nullptr && rid != 0 ? QelformFindByRid(rid, form) : form;
  }
  bool EventSeen(uint32_t event, FormObject* object) const {
    for (const auto& [e, o] : g_events)
      if (e == event && o == object) return true;
    return false;
  }

  xvfb::Session x_;
  frame_windows::Windows windows_;
  bool loaded_ = false;
};

// Two fields and a button in a column, and a modal pop-up with one button.
const char kMainForm[] = R"(packet 2 0x0101
uni START_STREAM u8:1
man PRESET_GID_CONTEXT u32:0x00207001
man START_OBJECT u8:1 text:"Screen form"
man PRESET_RID u32:2
man START_OBJECT u8:9
mat TEXT_LIMIT u16:40
man END_OBJECT
man PRESET_RID u32:3
man START_OBJECT u8:9
mat TEXT_LIMIT u16:40
man END_OBJECT
man PRESET_RID u32:4
man START_OBJECT u8:7 text:"Press"
man END_OBJECT
man END_OBJECT
man UPDATE_DISPLAY
uni END_STREAM
)";

const char kModalForm[] = R"(packet 2 0x0102
uni START_STREAM u8:1
man PRESET_GID_CONTEXT u32:0x00207002
man START_OBJECT u8:1 text:"Question"
mat MODAL u8:1
man PRESET_RID u32:5
man START_OBJECT u8:7 text:"Answer"
man END_OBJECT
man END_OBJECT
man UPDATE_DISPLAY
uni END_STREAM
)";

TEST_F(FormsOnScreen, APersonTypesMovesBetweenFieldsClicksAndAnswersAModalForm) {
  Host(kMainForm);
  FormObject* form = Object(0x00207001, 0);
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->hwnd, nullptr);
  FormObject* first = Object(0x00207001, 2);
  FormObject* second = Object(0x00207001, 3);
  FormObject* button = Object(0x00207001, 4);
  ASSERT_TRUE(first && second && button);
  // The form is an MDI child of the frame's client with its title; each
  // control a visible window of its class inside it.
  EXPECT_EQ(GetParent(form->hwnd), windows_.client);
  EXPECT_EQ(TextOf(form->hwnd), "Screen form");
  struct Control {
    FormObject* object;
    const char* cls;
  };
  for (const Control& c : {Control{first, "_QEL_EDIT"}, Control{second, "_QEL_EDIT"}, Control{button, "_QEL_BUTTON"}}) {
    ASSERT_NE(c.object->hwnd, nullptr) << c.cls;
    char cls[32] = "";
    GetClassName(c.object->hwnd, cls, sizeof cls);
    EXPECT_STREQ(cls, c.cls);
    EXPECT_EQ(GetParent(c.object->hwnd), form->hwnd);
    EXPECT_TRUE(IsWindowVisible(c.object->hwnd));
  }
  EXPECT_EQ(TextOf(button->hwnd), "Press");
  g_formProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(form->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CommandWatch)));

  // Where the controls are: the X server's picture agrees with ours.
  plat::SnapshotImage ours;
  ASSERT_TRUE(plat::SnapshotScreen(&ours));
  const std::string shot = testing::TempDir() + "/forms_screen_" + std::to_string(getpid()) + ".png";
  ASSERT_EQ(system(("DISPLAY=" + x_.display + " import -window root '" + shot + "'").c_str()), 0);
  std::string probes;
  std::vector<POINT> points;
  for (FormObject* o : {first, second, button}) {
    RECT r{};
    GetWindowRect(o->hwnd, &r);
    // Inside the control near its top-left corner, inside near its
    // bottom-right corner, and just outside it on the form.
    for (POINT p : {POINT{r.left + 3, r.top + 3}, POINT{r.right - 4, r.bottom - 4}, POINT{r.right + 2, r.top + 3}}) {
      points.push_back(p);
      probes += " " + std::to_string(p.x) + "," + std::to_string(p.y);
    }
  }
  int status = 0;
  std::istringstream shown(
      peer::Run("/usr/bin/python3 " + std::string(QEL_SOURCE_DIR) + "/tests/display/pixel_probe.py '" + shot + "'" +
                    probes,
                &status));
  ASSERT_EQ(status, 0);
  for (const POINT& p : points) {
    std::string hex;
    shown >> hex;
    char mine[8];
    std::snprintf(mine, sizeof mine, "%06X", ours.At(p.x, p.y));
    EXPECT_EQ(hex, mine) << p.x << "," << p.y;
  }
  // The fields are white inside, the button's face is not.
  EXPECT_EQ(ours.At(points[0].x, points[0].y), 0xFFFFFFu);
  EXPECT_NE(ours.At(points[6].x, points[6].y), 0xFFFFFFu);
  std::remove(shot.c_str());

  // Typing into the first field, Down to the second, typing there, then a
  // click on the button.
  Person({To(first->hwnd), "click 1", "type --delay 30 hello", "key Down", "type --delay 30 world",
          To(button->hwnd), "click 1"});
  EXPECT_EQ(TextOf(first->hwnd), "hello");
  EXPECT_EQ(TextOf(second->hwnd), "world");
  EXPECT_EQ(g_commands.size(), 1u);
  if (!g_commands.empty()) {
    EXPECT_EQ(g_commands[0].first, form->hwnd);
  }
  // The focus went from field to field: the form keeps the second as its
  // focus child.
  EXPECT_EQ(form->focusChild, second);

  // A modal pop-up: the frame takes no input while it is up; its button
  // answers; the host closes it and the frame works again.
  Host(kModalForm);
  FormObject* modal = Object(0x00207002, 0);
  ASSERT_NE(modal, nullptr);
  ASSERT_NE(modal->hwnd, nullptr);
  FormObject* answer = Object(0x00207002, 5);
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(answer->hwnd, nullptr);
  EXPECT_TRUE(IsWindowVisible(modal->hwnd));
  EXPECT_NE(GetWindowLongPtr(modal->hwnd, GWL_STYLE) & WS_POPUP, 0);
  EXPECT_EQ(GetActiveWindow(), modal->hwnd);
  EXPECT_FALSE(IsWindowEnabled(windows_.frame));
  Person({To(first->hwnd), "click 1", "type --delay 30 xyz"});
  EXPECT_EQ(TextOf(first->hwnd), "hello") << "the form under a modal pop-up takes no typing";
  WNDPROC formProc = g_formProc;
  g_formProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(modal->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CommandWatch)));
  Person({To(answer->hwnd), "click 1"});
  ASSERT_EQ(g_commands.size(), 2u);
  EXPECT_EQ(g_commands[1].first, modal->hwnd);
  SetWindowLongPtr(modal->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_formProc));
  g_formProc = formProc;
  const HWND modalWindow = modal->hwnd;
  Host("packet 2 0x0103\nuni START_STREAM u8:1\nman CLOSE_GID u32:0x00207002\nuni END_STREAM\n");
  EXPECT_FALSE(IsWindow(modalWindow));
  EXPECT_EQ(Object(0x00207002, 0), nullptr);
  EXPECT_TRUE(IsWindowEnabled(windows_.frame));
  Person({To(first->hwnd), "click 1", "key End", "type --delay 30 !"});
  EXPECT_EQ(TextOf(first->hwnd), "hello!");
}

}  // namespace

namespace {

// A tool stopped without the shutdown notification (reloaded, or ended by
// the loader) takes the windows it drew with it before its library goes:
// afterwards the frame's client holds none of them and pointer moves over
// where they were reach no procedure of the unloaded library.
TEST_F(FormsOnScreen, EndingTheToolWithoutShutdownTakesItsWindowsFirst) {
  Host(kMainForm);
  FormObject* form = Object(0x00207001, 0);
  ASSERT_NE(form, nullptr);
  const HWND window = form->hwnd, field = Object(0x00207001, 2)->hwnd;
  ASSERT_TRUE(IsWindow(window));
  ASSERT_TRUE(IsWindow(field));
  RECT r{};
  GetWindowRect(field, &r);
  EXPECT_EQ(KillTool(DISPLAY_TOOL_ID), 1u);
  loaded_ = false;
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsWindow(field));
  EXPECT_EQ(GetWindow(windows_.client, GW_CHILD), nullptr);
  WNDCLASS wc{};
  EXPECT_FALSE(GetClassInfo(GetGlobalEnv()->hInstance, "QEL Child", &wc));
  Person({"mousemove " + std::to_string(r.left + 4) + " " + std::to_string(r.top + 4), "click 1", "type x"});
}

}  // namespace

namespace {

std::vector<std::string> g_traces;
void KeepTrace(uint16_t, const char* line) { g_traces.emplace_back(line); }
const TraceAppCallbacks kTraceSink = {KeepTrace, nullptr, nullptr};

// "mousemove" steps from one point of the screen to another.
std::vector<std::string> Steps(POINT from, POINT to, int count) {
  std::vector<std::string> moves;
  for (int i = 1; i <= count; ++i)
    moves.push_back("mousemove " + std::to_string(from.x + (to.x - from.x) * i / count) + " " +
                    std::to_string(from.y + (to.y - from.y) * i / count));
  return moves;
}
POINT Middle(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A person holds Ctrl and drags a field's text with the mouse onto the
// other field: the text arrives there through the drag manager; the same
// drag within one field, or without Ctrl, drops nothing. Nothing dragged
// shows in the trace.
TEST_F(FormsOnScreen, ACtrlDragCarriesAFieldsTextIntoAnotherField) {
  g_traces.clear();
  SetAppCallback(&kTraceSink);
  Host(kMainForm);
  FormObject* first = Object(0x00207001, 2);
  FormObject* second = Object(0x00207001, 3);
  ASSERT_TRUE(first && second && first->hwnd && second->hwnd);
  Person({To(first->hwnd), "click 1", "type --delay 30 secretword", To(second->hwnd), "click 1",
          "type --delay 30 to"});
  ASSERT_EQ(TextOf(first->hwnd), "secretword");
  ASSERT_EQ(TextOf(second->hwnd), "to");

  const POINT from = Middle(first->hwnd), to = Middle(second->hwnd);
  auto drag = [&](POINT a, POINT b, bool ctrl) {
    std::vector<std::string> person;
    if (ctrl) person.push_back("keydown ctrl");
    person.push_back("mousemove " + std::to_string(a.x) + " " + std::to_string(a.y));
    person.push_back("mousedown 1");
    for (const std::string& m : Steps(a, b, 8)) person.push_back(m);
    person.push_back("mouseup 1");
    if (ctrl) person.push_back("keyup ctrl");
    Person(person);
  };
  // Within the first field: refused, nothing dropped.
  drag(POINT{from.x - 20, from.y}, POINT{from.x + 20, from.y}, true);
  EXPECT_EQ(TextOf(first->hwnd), "secretword");
  EXPECT_EQ(TextOf(second->hwnd), "to");
  // Onto the second field: its text arrives at the second field's
  // selection; the first keeps its own.
  drag(from, to, true);
  EXPECT_NE(TextOf(second->hwnd).find("secretword"), std::string::npos) << TextOf(second->hwnd);
  EXPECT_EQ(TextOf(second->hwnd).size(), std::string("tosecretword").size());
  EXPECT_EQ(TextOf(first->hwnd), "secretword");
  // Without Ctrl the mouse only selects.
  const std::string before = TextOf(second->hwnd);
  drag(from, to, false);
  EXPECT_EQ(TextOf(second->hwnd), before);
  RemoveAppCallback();
  for (const std::string& line : g_traces) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

}  // namespace

namespace {

// A tab control of three pages, each with a field.
const char kTabForm[] = R"(packet 2 0x0104
uni START_STREAM u8:1
man PRESET_GID_CONTEXT u32:0x00207003
man START_OBJECT u8:1 text:"Tabbed form"
man PRESET_RID u32:10
man START_OBJECT u8:18
man PRESET_RID u32:11
man START_OBJECT u8:0 text:"One"
man PRESET_RID u32:12
man START_OBJECT u8:9
man END_OBJECT
man END_OBJECT
man PRESET_RID u32:13
man START_OBJECT u8:0 text:"Two"
man PRESET_RID u32:14
man START_OBJECT u8:9
man END_OBJECT
man END_OBJECT
man PRESET_RID u32:15
man START_OBJECT u8:0 text:"Three"
man PRESET_RID u32:16
man START_OBJECT u8:9
man END_OBJECT
man END_OBJECT
man END_OBJECT
man END_OBJECT
man UPDATE_DISPLAY
uni END_STREAM
)";

// A person clicks a tab, which shows its page; steps through the pages
// with the arrow keys (wrapping at either end); and moves into the page's
// field with Tab and types there.
TEST_F(FormsOnScreen, APersonSwitchesTabsByMouseAndKeys) {
  Host(kTabForm);
  FormObject* tab = Object(0x00207003, 10);
  ASSERT_TRUE(tab != nullptr && tab->hwnd != nullptr);
  FormObject* pages[3] = {Object(0x00207003, 11), Object(0x00207003, 13), Object(0x00207003, 15)};
  FormObject* fields[3] = {Object(0x00207003, 12), Object(0x00207003, 14), Object(0x00207003, 16)};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pages[i] && pages[i]->hwnd && fields[i] && fields[i]->hwnd) << i;
  constexpr UINT kCurrentPage = 1028;
  auto expectShown = [&](LRESULT index, const char* after) {
    EXPECT_EQ(SendMessage(tab->hwnd, kCurrentPage, 0, 0), index) << after;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(IsWindowVisible(pages[i]->hwnd) != FALSE, i == index) << after << ", page " << i;
  };
  expectShown(0, "shown");
  // The middle of the second tab (TabPageData words: left 2, right 4,
  // bottom 5, offset 10).
  const auto* d = static_cast<const int32_t*>(QelformGetAttr(pages[1], FORM_ATTR_TAB_DATA, nullptr));
  ASSERT_NE(d, nullptr);
  Person({To(tab->hwnd, d[10] + (d[2] + d[4]) / 2, d[5] / 2), "click 1"});
  expectShown(1, "a click on the second tab");
  Person({"key Right"});
  expectShown(2, "Right");
  Person({"key Right"});
  expectShown(0, "Right from the last page");
  Person({"key Left"});
  expectShown(2, "Left from the first page");
  Person({"key Tab", "type --delay 30 three"});
  EXPECT_EQ(TextOf(fields[2]->hwnd), "three");
  EXPECT_EQ(TextOf(fields[0]->hwnd), "");
}

}  // namespace
