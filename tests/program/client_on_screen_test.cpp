// The client in a person's hands: the real program, laid out and started
// as the run script starts it, on a private X server, worked with the mouse
// and keys through xdotool. The form windows have captions and are moved,
// sized and closed with the mouse; the member signs on from the sign-on
// form to the host simulator and the host's answer (its main form) comes up
// framed like every form window; a refused sign-on shows the host's text
// and leaves the sign-on form; the main toolbar's buttons open the mailbox,
// a compose form, the favourite places and the find dialog; and the demo
// visit of the project's host, from the sign-on form to signing off, and
// what it stored (a favourite place, a filed mail) found offline after a
// restart; the mailbox's tabs and the reading window's Next, picture
// question and Find; the Stashery, the compose form's labels and a host
// screen brought forward. What
// is on the screen is read from the watcher tool in the client's TOOL
// folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../connection/host_peer.h"
#include "../display/ppm_pixels.h"
#include "../support/app_folder.h"
#include "windows.h"
#include "xvfb_session.h"

extern char** environ;

namespace fs = std::filesystem;

namespace client_screen {
namespace {

// One window of the client as the watcher tool writes it.
struct Win {
  std::string hwnd, parent, cls;
  RECT rect{};
  unsigned long style = 0;
  bool visible = false;
  uint32_t gid = 0, rid = 0;
  std::string title;
  long lines = -1;  // the lines of an organizer list
  std::vector<std::pair<int, std::string>> shown;  // its lines in view: screen row, text
  // A rich-text view's lines as its text engine laid them out.
  struct Laid {
    int top, bottom;
    bool brk;  // the line ends with a line break
    std::string text;
  };
  std::vector<Laid> laid;
  // The view's text rebuilt from its laid-out lines: a line that ends with
  // a break ends with "\n".
  std::string LaidText() const {
    std::string out;
    for (const Laid& l : laid) out += l.text + (l.brk ? "\n" : "");
    return out;
  }
  // The screen row of the list's line in view whose text is what, else of
  // the first that holds it; -1 when none does.
  int Row(const std::string& what) const {
    for (const auto& [y, text] : shown)
      if (text == what) return y;
    for (const auto& [y, text] : shown)
      if (text.find(what) != std::string::npos) return y;
    return -1;
  }
  POINT Centre() const { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }
};

struct Screen {
  std::vector<Win> windows;
  bool signedOn = false;
  bool ready = false;  // start-up over and no wait state on: input is taken
  std::string activeChild;
  std::string focus;  // the window that takes the keys
  // The first window for which pred holds, or null.
  const Win* Find(const std::function<bool(const Win&)>& pred) const {
    for (const Win& w : windows)
      if (pred(w)) return &w;
    return nullptr;
  }
  // A visible form window (an MDI child) by its caption.
  const Win* Form(const std::string& title) const {
    return Find([&](const Win& w) { return w.visible && w.title == title && ParentIsClient(w); });
  }
  // A visible control of a form window, by the form's GID and its RID.
  const Win* Control(uint32_t gid, uint32_t rid) const {
    const Win* form = Find([&](const Win& w) { return w.visible && w.gid == gid && ParentIsClient(w); });
    if (form == nullptr) return nullptr;
    return Find([&](const Win& w) { return w.visible && w.rid == rid && w.parent == form->hwnd; });
  }
  // A visible control of a form window, by its RID.
  const Win* Child(const Win& form, uint32_t rid) const {
    return Find([&](const Win& w) { return w.visible && w.rid == rid && w.parent == form.hwnd; });
  }
  // The visible form window for which pred holds.
  const Win* FormWhere(const std::function<bool(const Win&)>& pred) const {
    return Find([&](const Win& w) { return w.visible && ParentIsClient(w) && pred(w); });
  }
  // A visible dialog or message box by its caption.
  const Win* Dialog(const std::string& title) const {
    return Find([&](const Win& w) { return w.visible && w.title == title && w.cls == "#32770"; });
  }
  // A visible window whose text holds what (the text of a message box).
  const Win* Text(const std::string& what) const {
    return Find([&](const Win& w) { return w.visible && w.title.find(what) != std::string::npos; });
  }
  bool ParentIsClient(const Win& w) const {
    const Win* p = Find([&](const Win& x) { return x.hwnd == w.parent; });
    return p != nullptr && strcasecmp(p->cls.c_str(), "mdiclient") == 0;
  }
};

Screen ReadScreen(const fs::path& file) {
  Screen s;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    if (f.size() >= 4 && f[0] == "state") {
      s.signedOn = f[1] == "1";
      s.activeChild = f[2];
      s.ready = f[3] == "1";
      s.focus = f.size() > 4 ? f[4] : "";
      continue;
    }
    if (f.size() < 11) continue;
    Win w;
    w.hwnd = f[0];
    w.parent = f[1];
    w.cls = f[2];
    w.rect = RECT{std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6])};
    w.style = std::stoul(f[7], nullptr, 16);
    w.visible = f[8] == "1";
    w.gid = static_cast<uint32_t>(std::stoul(f[9]));
    w.rid = static_cast<uint32_t>(std::stoul(f[10]));
    w.title = f.size() > 11 ? f[11] : "";
    w.lines = f.size() > 12 ? std::stol(f[12]) : -1;
    std::stringstream lines(f.size() > 13 ? f[13] : "");
    for (std::string entry; std::getline(lines, entry, '|');) {
      const size_t colon = entry.find(':');
      if (colon != std::string::npos) w.shown.emplace_back(std::stoi(entry.substr(0, colon)), entry.substr(colon + 1));
    }
    std::stringstream laid(f.size() > 14 ? f[14] : "");
    for (std::string entry; std::getline(laid, entry, '|');) {
      int top = 0, bottom = 0, brk = 0, used = 0;
      if (std::sscanf(entry.c_str(), "%d,%d,%d:%n", &top, &bottom, &brk, &used) >= 3 && used > 0)
        w.laid.push_back(Win::Laid{top, bottom, brk != 0, entry.substr(static_cast<size_t>(used))});
    }
    s.windows.push_back(w);
  }
  return s;
}

constexpr unsigned long kFormFrame = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr uint32_t kSignOn = 0x002000DD;  // 32-221
constexpr uint32_t kStatus = 0x00201771;  // 32-6001
constexpr uint32_t kMainScreen = 0x00300001;  // the demo host's main screen
constexpr uint32_t kSetUp = 0x00298107;  // 41-33031, the set-up when a device exists

// The centre of a caption box (index 0 the close box, 1 maximise, 2
// minimise) of a window with a caption and a sizing frame, as the window's
// non-client area lays them out.
POINT CaptionBox(const RECT& r, int index) {
  const int frame = GetSystemMetrics(SM_CXFRAME);
  const int ch = GetSystemMetrics(SM_CYCAPTION);
  const int bw = GetSystemMetrics(SM_CXSIZE) - 2, bh = ch - 5;
  int right = (r.right - r.left) - frame - 2;
  if (index >= 1) right -= bw + 2;
  if (index >= 2) right -= bw;
  return POINT{r.left + right - bw / 2, r.top + frame + 2 + bh / 2};
}

// A point on the caption, clear of its icon and boxes.
POINT OnCaption(const RECT& r) {
  return POINT{r.left + (r.right - r.left) / 3, r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
}

std::string At(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// The project's host playing its demo visit, started as the run script
// starts it; its record is read back with python3.
class DemoHost {
 public:
  explicit DemoHost(const fs::path& dir) : record_((dir / "demo.jsonl").string()) {
    const std::string host = conntest::HostSimDir();
    const std::string line =
        conntest::SpawnPeer({host + "/hostsim.py", "--script", host + "/demo/visit.host", "--record", record_}, &pid_);
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
    EXPECT_NE(port_, 0) << "the demo host did not start: " << line;
  }
  ~DemoHost() { Stop(); }
  void Stop() {
    if (pid_ > 0) conntest::StopPeer(pid_);
    pid_ = -1;
  }
  int port() const { return port_; }
  std::string Query(const std::string& expression) const {
    return conntest::Output("python3 -c \"import json,sys; events=[json.loads(l) for l in open(sys.argv[1]) if "
                            "l.strip()]; print(" + expression + ")\" '" + record_ + "'");
  }

 private:
  std::string record_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Waits (up to a minute) until the host's record answers the expression
// with what is expected; its last answer.
template <typename Host>
std::string WaitForRecord(const Host& host, const std::string& expression, const std::string& expected) {
  std::string answer;
  for (int i = 0; i < 600 && (answer = host.Query(expression)) != expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return answer;
}

class ClientOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program and its libraries, the tools, then what scripts/run lays
    // out for a first start (the main store with its first set-up, the
    // organizer's icons, the stored forms).
    root_ = appfolder::Make("qel_screen", QEL_APP_DIR);
    ASSERT_FALSE(root_.empty());
    app_ = root_ / "app";
    fs::copy_file(WATCHER_TOOL_PATH, app_ / "TOOL" / "Watcher.QEL");
    const std::string layout = std::string(QEL_SOURCE_DIR) + "/scripts/layout-app '" + app_.string() + "' '" +
                               std::string(QEL_BUILD_DIR) + "' 2>&1";
    ASSERT_EQ(std::system(layout.c_str()), 0) << layout;
    watch_ = root_ / "screen.txt";
    // A private X server for the client; this process shows nothing there.
    ASSERT_TRUE(x_.Start(xvfb::Connect::ServerOnly)) << "Xvfb is needed";
    display_ = x_.display;
  }
  void TearDown() override {
    StopClient();
    x_.Stop();
    fs::remove_all(root_);
  }

  void StartClient(const conntest::HostPeer& host) { StartClient(host.port()); }
  // Starts the client with its network device pointed at the host on the
  // port, as the run script points it (QEL_WIRE_HOST).
  void StartClient(int port) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("QEL_", 0) == 0 || s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0) continue;
      env.push_back(s);
    }
    env.push_back("DISPLAY=" + display_);
    env.push_back("QEL_WINDIR=" + (root_ / "WINDOWS").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    env.push_back("QEL_WATCH_FILE=" + watch_.string());
    env.push_back("QEL_WIRE_HOST=127.0.0.1:" + std::to_string(port));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (app_ / "Qelmain").string();
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(posix_spawn(&client_, argv[0], nullptr, nullptr, argv, envp.data()), 0);
  }
  void StopClient() {
    if (client_ <= 0) return;
    kill(client_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(client_, nullptr, WNOHANG) == client_) {
        client_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(client_, SIGKILL);
    waitpid(client_, nullptr, 0);
    client_ = 0;
  }

  // Ends the client as a person does (Alt+F4 on the frame) and waits until
  // the program has ended.
  void CloseClient() {
    Key("alt+F4");
    for (int i = 0; i < 1200 && client_ > 0; ++i) {
      if (waitpid(client_, nullptr, WNOHANG) == client_) client_ = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(client_, 0) << "the client did not end";
    shown_ = false;
    fs::remove(watch_);
  }
  // Double-clicks a line of the organizer list of the form pred finds,
  // once the list shows a line that holds what.
  void DoubleClickLine(const std::function<bool(const Win&)>& pred, const std::string& what) const {
    auto list = [&](const Screen& x) -> const Win* {
      const Win* form = x.FormWhere(pred);
      return form == nullptr ? nullptr : x.Find([&](const Win& w) {
        return w.visible && w.parent == form->hwnd && w.lines >= 0 && w.Row(what) >= 0;
      });
    };
    const Screen s = WaitFor([&](const Screen& x) { return list(x) != nullptr; });
    const Win* w = list(s);
    ASSERT_NE(w, nullptr) << what;
    WaitFor([](const Screen& x) { return x.ready; });
    Xdo("mousemove " + At(POINT{w->rect.left + 60, w->Row(what)}) + " click --repeat 2 --delay 80 1");
  }
  Screen Now() const { return ReadScreen(watch_); }
  // Waits (up to a minute, for a loaded machine) until the screen shows
  // what done looks for; the last screen read either way.
  Screen WaitFor(const std::function<bool(const Screen&)>& done) const {
    Screen s;
    for (int i = 0; i < 1200; ++i) {
      s = Now();
      if (done(s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string shown;
    for (const Win& w : s.windows) {
      if (w.visible && (s.ParentIsClient(w) || w.cls == "#32770")) shown += " [" + w.title + "]";
      for (const auto& line : w.shown) shown += " <" + line.second + ">";
      if (w.visible && !w.laid.empty()) shown += " {" + w.LaidText() + "}";
      if (w.visible && w.cls == "#32770")
        for (const Win& c : s.windows)
          if (c.parent == w.hwnd && !c.title.empty()) shown += " (" + c.title + ")";
    }
    ADD_FAILURE() << "the screen never showed what was waited for; it showed" << shown;
    return s;
  }
  std::string Xdo(const std::string& args) const {
    return conntest::Output("DISPLAY=" + display_ + " xdotool " + args);
  }
  // Once the client takes input (start-up over, no wait state on) and the
  // X server shows its frame: the client's own windows list it as shown a
  // moment before the server has mapped it, and a click in between would
  // land on the bare screen. The frame is known by its class: the splash's
  // X window has the program's name too.
  void WaitReady() const {
    WaitFor([](const Screen& x) { return x.ready; });
    for (int waited = 0; !shown_ && waited < 60000; waited += 100) {
      shown_ = !Xdo("search --onlyvisible --classname '^QEL Frame' 2>/dev/null").empty();
      if (!shown_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // A person's click, once the client takes input.
  void Click(POINT p) const {
    WaitReady();
    Xdo("mousemove " + At(p) + " click 1");
  }
  void Drag(POINT from, POINT to) const {
    WaitReady();
    Xdo("mousemove " + At(from) + " mousedown 1 mousemove " + At(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2}) +
        " mousemove " + At(to) + " mouseup 1");
  }
  void Type(const std::string& text) const {
    WaitReady();
    Xdo("type --delay 20 '" + text + "'");
  }
  void Key(const std::string& keys) const {
    WaitReady();
    Xdo("key " + keys);
  }
  // Clicks a control of a form once the screen shows it.
  void ClickControl(uint32_t gid, uint32_t rid) const {
    const Screen s = WaitFor([&](const Screen& x) { return x.Control(gid, rid) != nullptr; });
    const Win* w = s.Control(gid, rid);
    ASSERT_NE(w, nullptr) << "form " << gid << " object " << rid;
    Click(w->Centre());
  }
  // Clicks a control (by RID) of the form window pred finds, once the
  // screen shows it, and types text into it when text is given.
  void ClickIn(const std::function<bool(const Win&)>& pred, uint32_t rid, const std::string& text = "") const {
    auto control = [&](const Screen& x) {
      const Win* form = x.FormWhere(pred);
      return form != nullptr ? x.Child(*form, rid) : nullptr;
    };
    // A form just opened may still be placed: the click waits until two
    // readings 100 ms apart show the control at the same place.
    Screen s;
    for (RECT last{-1, -1, -1, -1};;) {
      s = WaitFor([&](const Screen& x) { return control(x) != nullptr; });
      const Win* w = control(s);
      ASSERT_NE(w, nullptr) << "object " << rid;
      if (w->rect.left == last.left && w->rect.top == last.top && w->rect.right == last.right &&
          w->rect.bottom == last.bottom)
        break;
      last = w->rect;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const Win* w = control(s);
    const std::string hwnd = w->hwnd;
    const bool field = strcasecmp(w->cls.c_str(), "_QEL_EDIT") == 0 || strcasecmp(w->cls.c_str(), "EDIT") == 0;
    Click(w->Centre());
    if (text.empty()) return;
    // The keys go where the click put the focus.
    if (field)
      WaitFor([&](const Screen& x) {
        const Win* f = x.Find([&](const Win& v) { return v.hwnd == x.focus; });
        return x.focus == hwnd || (f != nullptr && f->parent == hwnd);
      });
    Type(text);
    // A field shows what was typed as its window's text.
    if (field)
      WaitFor([&](const Screen& x) { return control(x) != nullptr && control(x)->title == text; });
  }
  // Clicks a button of the main toolbar by its caption.
  void ClickToolbar(const std::string& caption) const {
    const Screen s = WaitFor([&](const Screen& x) {
      return x.Find([&](const Win& w) { return w.visible && w.title == caption && w.gid == 0 && w.rid != 0; });
    });
    const Win* w = s.Find([&](const Win& x) { return x.visible && x.title == caption && x.gid == 0 && x.rid != 0; });
    ASSERT_NE(w, nullptr) << caption;
    Click(w->Centre());
  }
  // Double-clicks the line of the mailbox's new mail that holds what, once
  // the list shows it.
  void OpenListedMail(const std::string& what) const;
  // Signs on from the sign-on form with a typed name and password.
  void SignOnAs(const std::string& name, const std::string& password) {
    ClickControl(kSignOn, 1);
    Type(name);
    WaitFor([&](const Screen& x) { return x.Control(kSignOn, 1) && x.Control(kSignOn, 1)->title == name; });
    ClickControl(kSignOn, 2);
    Type(password);
    ClickControl(kSignOn, 12);
  }

  // The demo visit signed on as Amy, the main screen up.
  void SignOnToDemo(const DemoHost& host) {
    StartClient(host.port());
    WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) != nullptr; });
    SignOnAs("Amy", "harbour");
    WaitFor([](const Screen& x) { return x.signedOn && x.Form("Qelora Main Screen") != nullptr; });
  }
  // Opens the mail of the mailbox's new-mail list whose line holds subject.
  void OpenNewMail(const std::string& subject) {
    ClickToolbar("Read");
    const auto list = [&](const Screen& x) {
      return x.Form("Mailbox") ? x.Find([&](const Win& w) { return w.visible && w.lines == 4 && w.Row(subject) >= 0; })
                               : nullptr;
    };
    const Screen s = WaitFor([&](const Screen& x) { return list(x) != nullptr; });
    ASSERT_NE(list(s), nullptr);
    WaitReady();
    Xdo("mousemove " + At(POINT{list(s)->rect.left + 60, list(s)->Row(subject)}) + " click --repeat 2 --delay 80 1");
  }
  // The rich-text view (RICHCNTL) of the form window pred finds.
  static const Win* ViewOf(const Screen& x, const std::function<bool(const Win&)>& pred) {
    const Win* form = x.FormWhere(pred);
    return form == nullptr ? nullptr : x.Find([&](const Win& w) {
      return w.visible && strcasecmp(w.cls.c_str(), "RICHCNTL") == 0 && w.parent == form->hwnd;
    });
  }
  // The X server's picture of the screen: for each row of area, from its
  // top, the number of its pixels that are ink (darker than mid-grey).
  std::vector<int> InkRows(const RECT& area) const {
    const std::string shot = (root_ / "shot.png").string();
    if (std::system(("DISPLAY=" + display_ + " import -window root '" + shot + "'").c_str()) != 0) return {};
    std::istringstream rows(conntest::Output(
        "python3 -c \"import sys; from PIL import Image; p = Image.open(sys.argv[1]).convert('L'); "
        "l, t, r, b = (int(v) for v in sys.argv[2:]); "
        "print(' '.join(str(sum(1 for x in range(l, r) if p.getpixel((x, y)) < 128)) for y in range(t, b)))\" '" +
        shot + "' " + std::to_string(area.left) + " " + std::to_string(area.top) + " " + std::to_string(area.right) +
        " " + std::to_string(area.bottom)));
    std::vector<int> out;
    for (int n = 0; rows >> n;) out.push_back(n);
    return out;
  }

  fs::path root_, app_, watch_;
  std::string display_;
  mutable bool shown_ = false;  // the X server has shown the frame
  xvfb::Session x_;
  pid_t client_ = 0;
};

TEST_F(ClientOnScreen, FormWindowsHaveCaptionsAndAreMovedSizedAndClosedWithTheMouse) {
  conntest::HostPeer host("signon accept\n", root_.string());
  StartClient(host);
  Screen s = WaitFor([](const Screen& x) { return x.Form("Sign On") && x.Form("Welcome to Qelora"); });
  const Win* signOn = s.Form("Sign On");
  const Win* welcome = s.Form("Welcome to Qelora");
  ASSERT_TRUE(signOn && welcome);
  // Framed as windows a person works, and neither lies over the other.
  EXPECT_EQ(signOn->style & kFormFrame, kFormFrame);
  EXPECT_EQ(welcome->style & kFormFrame, kFormFrame);
  RECT overlap{};
  EXPECT_FALSE(IntersectRect(&overlap, &signOn->rect, &welcome->rect));
  const RECT start = welcome->rect;
  // Moved by its caption.
  Drag(OnCaption(start), POINT{OnCaption(start).x + 90, OnCaption(start).y + 60});
  s = WaitFor([&](const Screen& x) {
    const Win* w = x.Form("Welcome to Qelora");
    return w && w->rect.left == start.left + 90 && w->rect.top == start.top + 60;
  });
  ASSERT_NE(s.Form("Welcome to Qelora"), nullptr);
  RECT moved = s.Form("Welcome to Qelora")->rect;
  EXPECT_EQ(moved.right - moved.left, start.right - start.left);
  // Sized by its lower right corner.
  Drag(POINT{moved.right - 2, moved.bottom - 2}, POINT{moved.right + 68, moved.bottom + 38});
  s = WaitFor([&](const Screen& x) {
    const Win* w = x.Form("Welcome to Qelora");
    return w && w->rect.right == moved.right + 70 && w->rect.bottom == moved.bottom + 40;
  });
  ASSERT_NE(s.Form("Welcome to Qelora"), nullptr);
  EXPECT_EQ(s.Form("Welcome to Qelora")->rect.left, moved.left);
  // Closed by its close box; the sign-on form's close box only minimises it
  // (it is how the member signs on).
  Click(CaptionBox(s.Form("Welcome to Qelora")->rect, 0));
  s = WaitFor([](const Screen& x) { return !x.Form("Welcome to Qelora"); });
  ASSERT_NE(s.Form("Sign On"), nullptr);
  Click(CaptionBox(s.Form("Sign On")->rect, 0));
  s = WaitFor([](const Screen& x) {
    const Win* w = x.Find([](const Win& y) { return y.gid == kSignOn && y.title == "Sign On"; });
    return w && (w->style & WS_MINIMIZE);
  });
}

TEST_F(ClientOnScreen, SignsOnFromTheFormAndTheHostsFormIsFramedToo) {
  // The host's main form comes as a form stream once the member is signed
  // on; the new-mail list request of the toolbar's Read reaches it (and an
  // empty list comes back).
  conntest::HostPeer host(R"(signon accept
expect Qs
stream AT 300 proto 1
  atom 0 u8:1 "Main Screen"
  atom 16:15 u16:280
  atom 16:16 u16:90
  atom 0 u8:10 "Welcome aboard."
  atom 2
  atom 2
  atom 17
end
expect m7 timeout 60000
stream AT 301 proto 9
  atom 3
  atom 4
end
)",
                          root_.string());
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) != nullptr; });
  SignOnAs("Tester", "secret");
  Screen s = WaitFor([](const Screen& x) { return x.signedOn && x.Form("Main Screen"); });
  EXPECT_EQ(host.Query("[e['name'] for e in events if e['event'] == 'signon']"), "['Tester']");
  ASSERT_NE(s.Form("Main Screen"), nullptr);
  EXPECT_EQ(s.Form("Main Screen")->style & kFormFrame, kFormFrame);
  // The connection status form went with the connection made.
  s = WaitFor([](const Screen& x) { return x.Control(kStatus, 12) == nullptr; });
  // Signed on, Read opens the mailbox and asks the host for the new mail.
  ClickToolbar("Read");
  WaitFor([](const Screen& x) { return x.Form("Mailbox") != nullptr; });
  EXPECT_EQ(WaitForRecord(host, "len([e for e in events if e.get('token') == 'm7'])", "1"), "1");
  // Signing off from the frame's menu ends the connection.
  Key("alt+q");
  Key("o");
  WaitFor([](const Screen& x) { return !x.signedOn; });
}

TEST_F(ClientOnScreen, ARefusedSignOnShowsTheHostsTextAndLeavesTheSignOnForm) {
  conntest::HostPeer host("signon refuse \"Your password was not right; please type it again.\"\n", root_.string());
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) != nullptr; });
  SignOnAs("Tester", "wrong");
  Screen s = WaitFor([](const Screen& x) { return x.Text("Your password was not right") != nullptr; });
  EXPECT_FALSE(s.signedOn);
  Key("Return");
  // Back at the sign-on form, its status form gone, and not signed on.
  s = WaitFor([](const Screen& x) {
    return !x.Text("Your password was not right") && x.Control(kStatus, 12) == nullptr &&
           x.Control(kSignOn, 12) != nullptr;
  });
  EXPECT_FALSE(s.signedOn);
  EXPECT_EQ(host.Query("[e['answer'] for e in events if e['event'] == 'signon']"), "['refuse']");
}

// Whether the keys go to the window of the control (or a window inside it).
bool Focused(const Screen& s, const Win* control) {
  if (control == nullptr) return false;
  const Win* f = s.Find([&](const Win& w) { return w.hwnd == s.focus; });
  return s.focus == control->hwnd || (f != nullptr && f->parent == control->hwnd);
}

TEST_F(ClientOnScreen, TheSignOnFormTakesTheKeysTabWalksItsFieldsAndEnterSignsOn) {
  // A person signs on with the keyboard alone: the screen name field has
  // the keys when the form opens, Tab goes on to the password, Shift+Tab
  // back, and Enter presses Sign On.
  conntest::HostPeer host("signon accept\n", root_.string());
  StartClient(host);
  const auto on = [](uint32_t rid) {
    return [rid](const Screen& x) { return Focused(x, x.Control(kSignOn, rid)); };
  };
  WaitFor(on(1));
  Type("Tester");
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 1) && x.Control(kSignOn, 1)->title == "Tester"; });
  Key("Tab");
  WaitFor(on(2));
  Type("secret");
  Key("shift+Tab");
  Screen s = WaitFor(on(1));
  // The password went to its own field, not after the screen name.
  EXPECT_EQ(s.Control(kSignOn, 1)->title, "Tester");
  Key("Tab");
  WaitFor(on(2));
  Key("Return");
  WaitFor([](const Screen& x) { return x.signedOn; });
  EXPECT_EQ(host.Query("[e['name'] for e in events if e['event'] == 'signon']"), "['Tester']");
}

TEST_F(ClientOnScreen, EscOnTheConnectionStatusPressesItsCancel) {
  // The host never answers the sign-on: the status form stays up until
  // the person gives up with Esc.
  conntest::HostPeer host("signon silent\n", root_.string());
  StartClient(host);
  WaitFor([](const Screen& x) { return Focused(x, x.Control(kSignOn, 1)); });
  Type("Tester");
  Key("Return");
  WaitFor([](const Screen& x) { return x.Control(kStatus, 12) != nullptr && x.ready; });
  Key("Escape");
  const Screen s = WaitFor([](const Screen& x) {
    return x.Control(kStatus, 12) == nullptr && x.Control(kSignOn, 12) != nullptr;
  });
  EXPECT_FALSE(s.signedOn);
}

TEST_F(ClientOnScreen, ComposeOpensWithTheKeysInToAndTabWalksItsFields) {
  conntest::HostPeer host("signon accept\n", root_.string());
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Form("Sign On") != nullptr; });
  ClickToolbar("Write");
  const auto field = [](const Screen& x, uint32_t rid) -> const Win* {
    const Win* form = x.Form("Compose Mail");
    return form != nullptr ? x.Child(*form, rid) : nullptr;
  };
  const auto on = [&](uint32_t rid) { return [&, rid](const Screen& x) { return Focused(x, field(x, rid)); }; };
  WaitFor(on(3));
  Type("rosa@example.com");
  Key("Tab");
  WaitFor(on(5));
  Key("Tab");
  WaitFor(on(8));
  Type("Sunday");
  Key("shift+Tab");
  WaitFor(on(5));
  // Each typed text is in the field it was typed into.
  const Screen s = WaitFor([&](const Screen& x) {
    return field(x, 3) && field(x, 3)->title == "rosa@example.com" && field(x, 8) && field(x, 8)->title == "Sunday";
  });
  EXPECT_EQ(field(s, 5)->title, "");
}

TEST_F(ClientOnScreen, TheMailboxTakesTheKeysAndEnterOpensTheSelectedMail) {
  DemoHost host(root_);
  StartClient(host.port());
  WaitFor([](const Screen& x) { return Focused(x, x.Control(kSignOn, 1)); });
  Type("Amy");
  Key("Return");
  WaitFor([](const Screen& x) { return x.signedOn && x.Form("Qelora Main Screen"); });
  ClickToolbar("Read");
  // The list of new mail has the keys; Down and Up make the first mail
  // current, and Enter opens it in a reading window.
  const auto list = [](const Screen& x) { return x.Find([](const Win& w) { return w.visible && w.lines == 4; }); };
  WaitFor([&](const Screen& x) { return x.Form("Mailbox") && Focused(x, list(x)); });
  Key("Down");
  Key("Up");
  Key("Return");
  const Screen s = WaitFor([](const Screen& x) {
    return x.FormWhere([&](const Win& f) {
      const Win* reply = x.Child(f, 30);
      return reply != nullptr && reply->title == "Reply" && f.title == "Welcome to Qelora";
    }) != nullptr;
  });
  EXPECT_TRUE(s.signedOn);
}

TEST_F(ClientOnScreen, AClickOnTheCaptionOfAWindowBehindBringsItForward) {
  conntest::HostPeer host("signon accept\n", root_.string());
  StartClient(host);
  Screen s = WaitFor([](const Screen& x) {
    return x.Form("Sign On") && x.Form("Welcome to Qelora") && x.activeChild == x.Form("Sign On")->hwnd;
  });
  Click(OnCaption(s.Form("Welcome to Qelora")->rect));
  s = WaitFor([](const Screen& x) {
    return x.Form("Welcome to Qelora") && x.activeChild == x.Form("Welcome to Qelora")->hwnd;
  });
  // And back: the sign-on form's caption makes it the front window again.
  Click(OnCaption(s.Form("Sign On")->rect));
  WaitFor([](const Screen& x) { return x.Form("Sign On") && x.activeChild == x.Form("Sign On")->hwnd; });
}

TEST_F(ClientOnScreen, TheFramesMenuShowsItsItemsWhole) {
  // The Qelora menu, opened from the keyboard, as the X server shows it:
  // the text of its widest item reaches the margin the menu was laid out
  // with (a popup without submenus keeps 8 pixels right of its text; the
  // popup has a one-pixel border), rather than being cut short of it.
  conntest::HostPeer host("signon accept\n", root_.string());
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Form("Sign On") != nullptr; });
  Key("alt+q");
  std::string id;
  for (int i = 0; i < 200 && id.empty(); ++i) {
    id = Xdo("search --onlyvisible --classname '^#32768$' 2>/dev/null");
    if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(id.empty()) << "the menu did not open";
  id = id.substr(0, id.find('\n'));
  int left = 0, top = 0, width = 0, height = 0;
  std::stringstream geometry(Xdo("getwindowgeometry --shell " + id));
  for (std::string line; std::getline(geometry, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (name == "X") left = value;
    if (name == "Y") top = value;
    if (name == "WIDTH") width = value;
    if (name == "HEIGHT") height = value;
  }
  ASSERT_GT(width, 40);
  ASSERT_GT(height, 20);
  // The rightmost pixel of text on any row: a pixel that stands out from
  // the row's colour right of the text (plain or highlighted; the text
  // starts right of an 18-pixel check column).
  const fs::path shot = root_ / "menu.ppm";
  int ink = -1;
  for (int attempt = 0; attempt < 40 && ink < 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string grab = "DISPLAY=" + display_ + " import -window root -crop " + std::to_string(width) + "x" +
                             std::to_string(height) + "+" + std::to_string(left) + "+" + std::to_string(top) +
                             " +repage -depth 8 '" + shot.string() + "'";
    ASSERT_EQ(std::system(grab.c_str()), 0) << grab;
    std::ifstream in(shot, std::ios::binary);
    const std::string ppm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string px = peer::PpmPixels(ppm);
    ASSERT_EQ(px.size(), static_cast<size_t>(width) * height * 3);
    const auto at = [&](int x, int y, int c) { return static_cast<unsigned char>(px[(size_t(y) * width + x) * 3 + c]); };
    const auto isInk = [&](int x, int y) {
      int diff = 0;
      for (int c = 0; c < 3; ++c) diff += std::abs(at(x, y, c) - at(width - 3, y, c));
      return diff > 150;
    };
    // Rows with ink in the check column (a separator's line) are not text.
    constexpr int kTextLeft = 1 + 18 - 2;
    for (int y = 1; y < height - 1; ++y) {
      bool line = false;
      for (int x = 1; x < kTextLeft && !line; ++x) line = isInk(x, y);
      for (int x = width - 3; !line && x > ink && x >= kTextLeft; --x)
        if (isInk(x, y)) {
          ink = x;
          break;
        }
    }
  }
  ASSERT_GE(ink, 0) << "no text on the menu";
  const int textRoom = (width - 1) - 8;  // the client's right edge less the margin
  EXPECT_GE(ink, textRoom - 4) << "the widest item's text ends at " << ink << ", its room at " << textRoom;
  EXPECT_LT(ink, textRoom);
  Key("Escape");
}

TEST_F(ClientOnScreen, TheSignOnFormsSetupButtonOpensTheConnectionSetUp) {
  // A fresh folder has a device: the set-up of locations and devices.
  conntest::HostPeer host("signon accept\n", root_.string());
  StartClient(host);
  ClickControl(kSignOn, 13);
  const Screen s = WaitFor([](const Screen& x) { return x.Form("Setup") != nullptr; });
  ASSERT_NE(s.Form("Setup"), nullptr);
  EXPECT_EQ(s.Form("Setup")->gid, kSetUp);
}

TEST_F(ClientOnScreen, TheToolbarsButtonsOpenMailboxComposePlacesAndFindOffline) {
  conntest::HostPeer host("signon accept\n", root_.string());
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Form("Sign On") != nullptr; });
  // Read: the mailbox, and the new mail needs a signed-on session.
  ClickToolbar("Read");
  Screen s = WaitFor([](const Screen& x) { return x.Text("sign on to Qel to list your mail") != nullptr; });
  Key("Return");
  WaitFor([](const Screen& x) { return x.Form("Mailbox") && !x.Text("sign on to Qel to list your mail"); });
  // Write: a compose form. Places: the favourite places. Find: the find
  // dialog over the front form.
  ClickToolbar("Write");
  WaitFor([](const Screen& x) { return x.Form("Compose Mail") != nullptr; });
  ClickToolbar("Places");
  WaitFor([](const Screen& x) { return x.Form("Favorite Places") != nullptr; });
  ClickToolbar("Find");
  WaitFor([](const Screen& x) { return x.Dialog("Find in Top Window") != nullptr; });
}

TEST_F(ClientOnScreen, TheDemoVisitFromSignOnToSignOffAndWhatItStoredOfflineAfterARestart) {
  // The host of the run script with its demo visit; the member signs on
  // from the form with a name of their own.
  DemoHost host(root_);
  StartClient(host.port());
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) != nullptr; });
  SignOnAs("Amy", "harbour");
  Screen s = WaitFor([](const Screen& x) {
    return x.signedOn && x.Form("Qelora Main Screen") && x.activeChild == x.Form("Qelora Main Screen")->hwnd;
  });
  EXPECT_EQ(host.Query("[(e['name'], e['answer']) for e in events if e['event']=='signon']"), "[('Amy', 'accept')]");
  // The main screen, the front window, becomes a favourite place (Ctrl++).
  Key("ctrl+KP_Add");

  // A button of the host's main screen runs the action the host gave it:
  // The Harbour asks the host for its page by keyword.
  ClickControl(kMainScreen, 2);
  WaitFor([](const Screen& x) { return x.Form("The Harbour") != nullptr; });
  EXPECT_EQ(WaitForRecord(host, "[e['word'] for e in events if e['event']=='keyword']", "['page']"), "['page']");

  // Read: the mailbox lists the host's four new mails; one opens by a
  // double click, in a reading window captioned with its subject.
  ClickToolbar("Read");
  s = WaitFor([](const Screen& x) {
    return x.Form("Mailbox") && x.Find([](const Win& w) { return w.visible && w.lines == 4; });
  });
  const Win* list = s.Find([](const Win& w) { return w.visible && w.lines == 4; });
  ASSERT_NE(list, nullptr);
  WaitFor([](const Screen& x) { return x.ready; });
  Xdo("mousemove " + At(POINT{list->rect.left + 40, list->rect.top + 8}) + " click --repeat 2 --delay 80 1");
  const auto reading = [](const Screen& x) {
    return x.FormWhere([&](const Win& f) {
      const Win* reply = x.Child(f, 30);
      return reply != nullptr && reply->title == "Reply";
    });
  };
  s = WaitFor([&](const Screen& x) { return reading(x) != nullptr; });
  ASSERT_NE(reading(s), nullptr);
  const std::string subjects[] = {"Welcome to Qelora", "A postcard from the harbour", "Minutes of the club meeting",
                                  "Lunch on Friday?"};
  const std::string subject = reading(s)->title;
  EXPECT_NE(std::find(std::begin(subjects), std::end(subjects), subject), std::end(subjects)) << subject;
  // Saved, the mail is filed in the Stashery, and the member is told where.
  ClickIn([&](const Win& f) { return f.hwnd == reading(s)->hwnd; }, 34);
  WaitFor([](const Screen& x) { return x.Text("saved into the Incoming/Saved Mail folder") != nullptr; });
  Key("Return");
  WaitFor([](const Screen& x) { return x.Text("saved into the Incoming/Saved Mail folder") == nullptr; });

  // Write: a compose form, filled in and sent now; the host receives it.
  ClickToolbar("Write");
  const auto compose = [](const Win& f) { return f.title == "Compose Mail"; };
  ClickIn(compose, 3, "rosa.marin@example.com");
  ClickIn(compose, 8, "Sailing on Sunday");
  ClickIn(compose, 12, "Shall we take the boat out?");
  ClickIn(compose, 40);
  EXPECT_EQ(WaitForRecord(host, "[(e['to'], e['subject'], e['text'].strip()) for e in events if e['event']=='sent']",
                          "[('rosa.marin@example.com', 'Sailing on Sunday', 'Shall we take the boat out?')]"),
            "[('rosa.marin@example.com', 'Sailing on Sunday', 'Shall we take the boat out?')]");
  // The member is told; the compose window has closed.
  WaitFor([](const Screen& x) { return x.Text("Your mail has been sent.") != nullptr; });
  Key("Return");
  WaitFor([&](const Screen& x) { return x.Text("Your mail has been sent.") == nullptr && x.FormWhere(compose) == nullptr; });

  // Places, with the main screen among them, and Find.
  ClickToolbar("Places");
  const auto places = [](const Win& f) { return f.title == "Favorite Places"; };
  const auto placeListed = [&](const Screen& x) {
    const Win* form = x.FormWhere(places);
    return form != nullptr && x.Find([&](const Win& w) {
      return w.visible && w.parent == form->hwnd && w.Row("Qelora Main Screen") >= 0;
    }) != nullptr;
  };
  WaitFor(placeListed);
  // Going there asks the host for the screen again, by its keyword.
  DoubleClickLine(places, "Qelora Main Screen");
  EXPECT_EQ(WaitForRecord(host, "[e['word'] for e in events if e['event']=='keyword']", "['page', 'main']"),
            "['page', 'main']");
  // So does a double click on it where the Stashery shows it, in its
  // folder there.
  Key("alt+q");
  Key("s");
  const auto stashery = [](const Win& f) { return f.title == "Stashery"; };
  DoubleClickLine(stashery, "Qelora Main Screen");
  EXPECT_EQ(WaitForRecord(host, "[e['word'] for e in events if e['event']=='keyword']", "['page', 'main', 'main']"),
            "['page', 'main', 'main']");
  ClickToolbar("Find");
  WaitFor([](const Screen& x) { return x.Dialog("Find in Top Window") != nullptr; });
  Key("Escape");
  WaitFor([](const Screen& x) { return x.Dialog("Find in Top Window") == nullptr; });

  // Sign Off in the frame's menu ends the session.
  Key("alt+q");
  Key("o");
  WaitFor([](const Screen& x) { return !x.signedOn; });
  EXPECT_EQ(WaitForRecord(host, "[e['by'] for e in events if e['event']=='closed']", "['client']"), "['client']");

  // The client ends; started again offline with the same application
  // folder and no host, it finds what the visit stored: the favourite place
  // and the filed mail, which opens from the Stashery (Qelora > Stashery).
  CloseClient();
  host.Stop();
  StartClient(host.port());
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) != nullptr; });
  ClickToolbar("Places");
  WaitFor(placeListed);
  Key("alt+q");
  Key("s");
  DoubleClickLine(stashery, subject);
  s = WaitFor([&](const Screen& x) { return reading(x) != nullptr && reading(x)->title == subject; });
  EXPECT_FALSE(s.signedOn);
}

// The host's main screen, sent once the member is signed on.
constexpr char kMainScreenStream[] = R"(expect Qs
stream AT 300 proto 1
  atom 0 u8:1 "Main Screen"
  atom 16:15 u16:280
  atom 16:16 u16:90
  atom 0 u8:10 "You are signed on."
  atom 2
  atom 2
  atom 17
end
)";

TEST_F(ClientOnScreen, SigningOnAndOffSwapsTheSignOnFormAndTheHostsScreensAndReadThenAsksToSignOn) {
  conntest::HostPeer host(std::string("signon accept\n") + kMainScreenStream, root_.string());
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) && x.Form("Welcome to Qelora"); });
  SignOnAs("Tester", "secret");
  // Signed on, the sign-on and welcome forms have done their work.
  Screen s = WaitFor([](const Screen& x) {
    return x.signedOn && x.Form("Main Screen") && !x.Form("Sign On") && !x.Form("Welcome to Qelora");
  });
  // Signed off, the host's screen goes and the sign-on form is back with
  // the screen name filled in.
  Key("alt+q");
  Key("o");
  s = WaitFor([](const Screen& x) {
    return !x.signedOn && !x.Form("Main Screen") && x.Control(kSignOn, 1) && x.Control(kSignOn, 1)->title == "Tester";
  });
  // Read asks to sign on (no request goes to a host that is not there), and
  // the frame takes input afterwards: the menu opens the Stashery, and
  // Alt+F4 ends the program.
  ClickToolbar("Read");
  WaitFor([](const Screen& x) { return x.Text("sign on to Qel to list your mail") != nullptr; });
  Key("Return");
  WaitFor([](const Screen& x) { return x.ready && !x.Text("sign on to Qel to list your mail"); });
  Key("alt+q");
  Key("s");
  WaitFor([](const Screen& x) { return x.Form("Stashery") != nullptr; });
  CloseClient();
  // At the next start the sign-on form shows the screen name last used.
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 1) && x.Control(kSignOn, 1)->title == "Tester"; });
}

TEST_F(ClientOnScreen, AConnectionThatGoesIsSaidInWordsAndTheClientGoesOnOffline) {
  // The host drops the line while the client waits for the new-mail list.
  conntest::HostPeer host(std::string("signon accept\n") + kMainScreenStream + "expect m7 timeout 60000\nclose\n",
                          root_.string());
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) != nullptr; });
  SignOnAs("Tester", "secret");
  WaitFor([](const Screen& x) { return x.signedOn && x.Form("Main Screen"); });
  ClickToolbar("Read");
  Screen s = WaitFor([](const Screen& x) { return x.Text("The connection to Qelora was lost") != nullptr; });
  EXPECT_FALSE(s.signedOn);
  Key("Return");
  // The host's screens are gone, the sign-on form is back, the wait is over.
  s = WaitFor([](const Screen& x) {
    return x.ready && !x.Text("The connection to Qelora was lost") && !x.Form("Main Screen") &&
           x.Control(kSignOn, 1) && x.Control(kSignOn, 1)->title == "Tester";
  });
  // No freeze: Read says it needs a signed-on session, the menu opens the
  // Stashery, Alt+F4 ends the program.
  ClickToolbar("Read");
  WaitFor([](const Screen& x) { return x.Text("sign on to Qel to list your mail") != nullptr; });
  Key("Return");
  WaitFor([](const Screen& x) { return x.ready && !x.Text("sign on to Qel to list your mail"); });
  Key("alt+q");
  Key("s");
  WaitFor([](const Screen& x) { return x.Form("Stashery") != nullptr; });
  CloseClient();
}

TEST_F(ClientOnScreen, ClosingWithAnUnsentMailAsksAndKeepsTheMailToSendLater) {
  conntest::HostPeer host("signon accept\n", root_.string());
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) != nullptr; });
  SignOnAs("Tester", "secret");
  WaitFor([](const Screen& x) { return x.signedOn; });
  ClickToolbar("Write");
  const auto compose = [](const Win& f) { return f.title == "Compose Mail"; };
  ClickIn(compose, 3, "rosa.marin@example.com");
  ClickIn(compose, 8, "Half written");
  const auto asked = [](const Screen& x) { return x.Text("to send later?"); };
  const auto button = [](const Screen& x, const char* title) {
    return x.Find([&](const Win& w) { return w.visible && w.title == title && strcasecmp(w.cls.c_str(), "Button") == 0; });
  };
  // Closing Compose alone asks; Cancel keeps it open with its text.
  Screen s = WaitFor([&](const Screen& x) { return x.FormWhere(compose) != nullptr; });
  Click(CaptionBox(s.FormWhere(compose)->rect, 0));
  s = WaitFor([&](const Screen& x) { return asked(x) && button(x, "Cancel"); });
  ASSERT_NE(button(s, "Cancel"), nullptr);
  Click(button(s, "Cancel")->Centre());
  s = WaitFor([&](const Screen& x) { return !asked(x) && x.FormWhere(compose) && x.ready; });
  // Closing the program asks too; Yes keeps the mail and the program ends.
  ASSERT_NE(s.FormWhere(compose), nullptr);
  Click(OnCaption(s.FormWhere(compose)->rect));
  Key("alt+F4");
  s = WaitFor([&](const Screen& x) { return asked(x) && button(x, "&Yes"); });
  ASSERT_NE(button(s, "&Yes"), nullptr);
  Xdo("mousemove " + At(button(s, "&Yes")->Centre()) + " click 1");
  for (int i = 0; i < 1200 && client_ > 0; ++i) {
    if (waitpid(client_, nullptr, WNOHANG) == client_) client_ = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(client_, 0) << "the client did not end";
  shown_ = false;
  fs::remove(watch_);
  // Signed on again, the client says a mail waits to be sent.
  StartClient(host);
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 1) && x.Control(kSignOn, 1)->title == "Tester"; });
  ClickControl(kSignOn, 2);
  Type("secret");
  ClickControl(kSignOn, 12);
  WaitFor([](const Screen& x) { return x.signedOn && x.Form("Mail Waiting To Be Sent"); });
}

TEST_F(ClientOnScreen, AReceivedMailShowsItsLinesAndParagraphsWhereTheViewLaidThemOut) {
  DemoHost host(root_);
  SignOnToDemo(host);
  OpenNewMail("Lunch on Friday?");
  // The mail's text, line for line and paragraph for paragraph, as the
  // host sent it (LF line ends); no line break stands in a line's text.
  const std::string body =
      "Hi,\n\nshall we meet for lunch on Friday at noon? The usual place by the\nwater. Let me know!\n\nAnn\n";
  const auto reading = [](const Win& f) { return f.title == "Lunch on Friday?"; };
  const Screen s = WaitFor([&](const Screen& x) {
    const Win* v = ViewOf(x, reading);
    return v != nullptr && v->LaidText().find(body) != std::string::npos;
  });
  const Win* view = ViewOf(s, reading);
  ASSERT_NE(view, nullptr);
  // The X server's picture holds ink on the rows of each line with text of
  // the mail's body, and none on its empty lines or between its lines.
  size_t first = 0;
  while (first < view->laid.size() && view->laid[first].text != "Hi,") ++first;
  ASSERT_LT(first, view->laid.size());
  const RECT area{view->rect.left + 2, view->laid[first].top, view->rect.right - 24, view->laid.back().bottom};
  ASSERT_LE(area.bottom, view->rect.bottom) << "the mail is longer than its window";
  std::vector<bool> textRow(static_cast<size_t>(area.bottom - area.top), false);
  for (size_t i = first; i < view->laid.size(); ++i) {
    const Win::Laid& l = view->laid[i];
    for (int y = l.top; y < l.bottom; ++y)
      textRow[static_cast<size_t>(y - area.top)] =
          textRow[static_cast<size_t>(y - area.top)] || l.text.find_first_not_of(' ') != std::string::npos;
  }
  // What differs between the picture and the layout; the X server may
  // still be drawing the window when the layout is first read, so the
  // picture is taken again until the two agree (or a few seconds passed).
  std::vector<std::string> differences;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::vector<int> ink = InkRows(area);
    ASSERT_EQ(ink.size(), textRow.size());
    differences.clear();
    for (size_t i = first; i < view->laid.size(); ++i) {
      const Win::Laid& l = view->laid[i];
      const bool text = l.text.find_first_not_of(' ') != std::string::npos;
      int rows = 0;
      for (int y = l.top; y < l.bottom; ++y) rows += ink[static_cast<size_t>(y - area.top)] > 0 ? 1 : 0;
      if ((rows > 0) != text)
        differences.push_back("line " + std::to_string(i) + " \"" + l.text + "\" " + (text ? "shows no ink" : "shows ink"));
    }
    for (size_t y = 0; y < ink.size(); ++y)
      if (ink[y] != 0 && !textRow[y]) differences.push_back("ink on row " + std::to_string(area.top + static_cast<int>(y)));
    if (differences.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  for (const std::string& d : differences) ADD_FAILURE() << d;
}

TEST_F(ClientOnScreen, SendNowSendsOnceWithItsLineBreaksClosesTheWindowSaysSoAndTheHostRefusesAMailWithoutAddress) {
  DemoHost host(root_);
  SignOnToDemo(host);
  ClickToolbar("Write");
  const auto compose = [](const Win& f) { return f.title == "Compose Mail"; };
  ClickIn(compose, 3, "rosa.marin@example.com");
  ClickIn(compose, 8, "Three lines");
  ClickIn(compose, 12);
  Type("first line");
  Key("Return");
  Type("second line");
  Key("Return Return");
  Type("third");
  Screen s = WaitFor([&](const Screen& x) {
    const Win* v = ViewOf(x, [](const Win& f) { return f.title == "Three lines" || f.title == "Compose Mail"; });
    return v != nullptr && v->LaidText() == "first line\nsecond line\n\nthird";
  });
  // Send Now pressed twice in a row: the mail goes once, the window closes
  // and the member is told.
  const Win* form = s.FormWhere([](const Win& f) { return f.title == "Three lines" || f.title == "Compose Mail"; });
  ASSERT_NE(form, nullptr);
  const Win* send = s.Child(*form, 40);
  ASSERT_NE(send, nullptr);
  WaitReady();
  Xdo("mousemove " + At(send->Centre()) + " click --repeat 2 --delay 40 1");
  WaitFor([](const Screen& x) { return x.Text("Your mail has been sent.") != nullptr; });
  Key("Return");
  s = WaitFor([&](const Screen& x) { return x.Text("Your mail has been sent.") == nullptr && x.FormWhere(compose) == nullptr; });
  // The host has it once, with CR LF where the member pressed Enter.
  const std::string crlf = "+chr(13)+chr(10)+";
  EXPECT_EQ(WaitForRecord(host, "[e['message'].count('first line'" + crlf + "'second line'" + crlf + "chr(13)+chr(10)+'third') "
                                "for e in events if e['event']=='sent']",
                          "[1]"),
            "[1]");
  EXPECT_EQ(host.Query("[chr(127) in e['message'] for e in events if e['event']=='sent']"), "[False]");

  // A mail with no address, no subject and no text: the host refuses it in
  // its own words; the window stays, nothing is sent.
  ClickToolbar("Write");
  ClickIn(compose, 40);
  s = WaitFor([](const Screen& x) { return x.Text("it has no address") != nullptr; });
  // The box comes while the send still holds the wait state: its OK is
  // clicked as it is.
  const Win* box = s.Find([](const Win& w) { return w.visible && w.cls == "#32770"; });
  ASSERT_NE(box, nullptr);
  const Win* ok = s.Find([&](const Win& w) { return w.parent == box->hwnd && w.title == "OK"; });
  ASSERT_NE(ok, nullptr);
  Xdo("mousemove " + At(ok->Centre()) + " click 1");
  s = WaitFor([&](const Screen& x) { return x.Text("it has no address") == nullptr; });
  EXPECT_NE(s.FormWhere(compose), nullptr);
  EXPECT_EQ(WaitForRecord(host, "[e['reason'] for e in events if e['event']=='refused']", "['no address']"),
            "['no address']");
  EXPECT_EQ(host.Query("len([e for e in events if e['event']=='sent'])"), "1");
}

TEST_F(ClientOnScreen, ReplyAndForwardQuoteWhatIsSelectedOfTheMail) {
  DemoHost host(root_);
  SignOnToDemo(host);
  OpenNewMail("Lunch on Friday?");
  const auto reading = [](const Win& f) { return f.title == "Lunch on Friday?"; };
  WaitFor([&](const Screen& x) {
    const Win* v = ViewOf(x, reading);
    return v != nullptr && v->LaidText().find("Ann\n") != std::string::npos;
  });
  struct Case {
    uint32_t button;
    std::string form, title;  // the form's own caption, or the subject line it is given
  } cases[] = {{30, "Reply", "Re: Lunch on Friday?"}, {31, "Forward", "Fwd: Lunch on Friday?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The member selects the whole mail, then answers it.
    const Screen s = Now();
    const Win* view = ViewOf(s, reading);
    ASSERT_NE(view, nullptr);
    Click(POINT{view->rect.left + 10, view->rect.top + 6});
    Key("ctrl+a");
    ClickIn(reading, c.button);
    const auto answer = [&](const Win& f) { return f.title == c.form || f.title == c.title; };
    const Screen a = WaitFor([&](const Screen& x) {
      const Win* v = ViewOf(x, answer);
      return v != nullptr && v->LaidText().find("shall we meet for lunch on Friday") != std::string::npos;
    });
    const std::string quoted = ViewOf(a, answer)->LaidText();
    EXPECT_EQ(quoted.rfind("In a message dated 06/05/97 11:10:00", 0), 0u) << quoted;
    EXPECT_NE(quoted.find("Ann Lee <ann.lee@example.com> writes:\n\n>"), std::string::npos) << quoted;
    // Every line of the quote, from the mail's header to its last line,
    // begins with the quote mark.
    const size_t from = quoted.find("writes:\n\n") + 9;
    std::istringstream lines(quoted.substr(from));
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
      if (!line.empty()) {
        EXPECT_EQ(line[0], '>') << "line " << n << ": " << line;
      }
    }
    EXPECT_NE(quoted.find("Hi,\n"), std::string::npos) << quoted;
  }
}

TEST_F(ClientOnScreen, AttachOnComposeTakesTheFileTheMemberPicksAndSendsIt) {
  DemoHost host(root_);
  const fs::path file = root_ / "notes.txt";
  std::ofstream(file) << "Bring the charts.\n";
  std::string path = "C:" + file.string();
  std::replace(path.begin(), path.end(), '/', '\\');
  SignOnToDemo(host);
  ClickToolbar("Write");
  const auto compose = [](const Win& f) { return f.title == "Compose Mail"; };
  ClickIn(compose, 11);
  Screen s = WaitFor([](const Screen& x) { return x.Dialog("Attach File") != nullptr; });
  const Win* dialog = s.Dialog("Attach File");
  ASSERT_NE(dialog, nullptr);
  const Win* name = s.Find([&](const Win& w) { return w.parent == dialog->hwnd && strcasecmp(w.cls.c_str(), "EDIT") == 0; });
  const Win* ok = s.Find([&](const Win& w) { return w.parent == dialog->hwnd && w.title == "OK"; });
  ASSERT_TRUE(name && ok);
  Click(name->Centre());
  Type(path);
  Click(ok->Centre());
  // The form shows the file; sent, the mail carries it.
  WaitFor([&](const Screen& x) {
    const Win* form = x.FormWhere(compose);
    return form != nullptr && x.Child(*form, 20) != nullptr && x.Child(*form, 20)->title == path;
  });
  ClickIn(compose, 3, "rosa.marin@example.com");
  ClickIn(compose, 8, "The charts");
  ClickIn(compose, 40);
  EXPECT_EQ(WaitForRecord(host, "[[f.split(chr(92))[-1] for f in e['files']] for e in events if e['event']=='sent']",
                          "[['notes.txt']]"),
            "[['notes.txt']]");
}

// The mailbox and the reading window as a person uses them, with the demo
// host: each tab the member chooses asks the host for its list, and its
// page stays below the tab row when the window is sized; list lines keep
// to their columns; Next shows the next mail in place of the one shown; a
// mail with pictures asks first, and its Open opens it; a mail naming an
// attached file keeps its Download Now once read; Find finds a word
// of the mail shown, and its Help says the help file is missing.
constexpr uint32_t kMailbox = 0x00291497;  // 41-5271

// A page of the mailbox's tab control (object 99), by its RID, and the
// list it shows.
const Win* pageOf(const Screen& x, uint32_t rid) {
  const Win* tabs = x.Control(kMailbox, 99);
  return tabs == nullptr ? nullptr
                         : x.Find([&](const Win& w) { return w.visible && w.rid == rid && w.parent == tabs->hwnd; });
}
const Win* listOf(const Screen& x, uint32_t rid) {
  const Win* page = pageOf(x, rid);
  return page == nullptr ? nullptr
                         : x.Find([&](const Win& w) { return w.visible && w.parent == page->hwnd && w.lines >= 0; });
}

void ClientOnScreen::OpenListedMail(const std::string& what) const {
  const Screen s = WaitFor([&](const Screen& x) { return listOf(x, 91) != nullptr && listOf(x, 91)->Row(what) >= 0; });
  const Win* list = listOf(s, 91);
  ASSERT_NE(list, nullptr) << what;
  WaitFor([](const Screen& x) { return x.ready; });
  Xdo("mousemove " + At(POINT{list->rect.left + 60, list->Row(what)}) + " click --repeat 2 --delay 80 1");
}

TEST_F(ClientOnScreen, TheMailboxTabsAskTheHostAndTheReadingWindowShowsOneMailAtATime) {
  DemoHost host(root_);
  StartClient(host.port());
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) != nullptr; });
  SignOnAs("Amy", "harbour");
  WaitFor([](const Screen& x) { return x.signedOn && x.Form("Qelora Main Screen"); });
  ClickToolbar("Read");
  Screen s = WaitFor([&](const Screen& x) { return listOf(x, 91) != nullptr && listOf(x, 91)->lines == 4; });
  ASSERT_NE(listOf(s, 91), nullptr);
  // Each line: the date as MM/DD/YY, the sender cut to its column, the
  // subject (the watcher shows the tabs as blanks).
  for (const auto& [y, text] : listOf(s, 91)->shown) {
    ASSERT_GE(text.size(), 9u) << text;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[0])) && text[2] == '/' && text[5] == '/' && text[8] == ' ')
        << text;
  }

  // The tab row takes the focus with a click on the current tab; the arrow
  // keys choose Old Mail, then Sent Mail, and each asks for its list.
  const Win* tabs = s.Control(kMailbox, 99);
  ASSERT_NE(tabs, nullptr);
  Click(POINT{tabs->rect.left + 20, tabs->rect.top + 8});
  Key("Right");
  EXPECT_EQ(WaitForRecord(host, "len([e for e in events if e.get('token') == 'm9'])", "1"), "1");
  Key("Right");
  EXPECT_EQ(WaitForRecord(host, "len([e for e in events if e.get('token') == 'm8'])", "1"), "1");
  // Sized by its corner, the mailbox keeps its tab row above the page.
  const Win* mailbox = s.Form("Mailbox");
  ASSERT_NE(mailbox, nullptr);
  const RECT box = mailbox->rect;
  Drag(POINT{box.right - 2, box.bottom - 2}, POINT{box.right + 78, box.bottom + 58});
  s = WaitFor([&](const Screen& x) {
    const Win* w = x.Form("Mailbox");
    return w && w->rect.right == box.right + 80 && w->rect.bottom == box.bottom + 60;
  });
  const Win* page = pageOf(s, 93);
  const Win* tabRow = s.Control(kMailbox, 99);
  ASSERT_TRUE(page && tabRow);
  EXPECT_GE(page->rect.top, tabRow->rect.top + 12) << "the page covers the tab row";
  Key("Left");
  Key("Left");
  s = WaitFor([&](const Screen& x) { return listOf(x, 91) != nullptr && listOf(x, 91)->lines == 4; });

  // The first mail opens by a double click; Next brings the postcard, which
  // holds pictures: the question comes first, and Open reads it.
  OpenListedMail("Welcome to Qelora");
  const auto reading = [](const Screen& x, const std::string& title) {
    return x.FormWhere([&](const Win& f) { return f.title == title && x.Child(f, 30) != nullptr; });
  };
  s = WaitFor([&](const Screen& x) { return reading(x, "Welcome to Qelora") != nullptr; });
  ClickIn([](const Win& f) { return f.title == "Welcome to Qelora"; }, 11);
  WaitFor([](const Screen& x) { return x.Form("Pictures") != nullptr; });
  ClickIn([](const Win& f) { return f.title == "Pictures"; }, 2);
  s = WaitFor([&](const Screen& x) {
    const Win* f = reading(x, "A postcard from the harbour");
    const Win* view = f != nullptr ? x.Child(*f, 1) : nullptr;
    return view != nullptr && view->title.find("Greetings") != std::string::npos && x.Form("Pictures") == nullptr;
  });
  // Its header says how its pictures are shown whole.
  EXPECT_NE(s.Child(*reading(s, "A postcard from the harbour"), 1)->title.find("Double-click picture(s)"),
            std::string::npos);
  // Next again: the minutes take the postcard's place in the same window.
  ASSERT_NE(reading(s, "A postcard from the harbour"), nullptr);
  const std::string window = reading(s, "A postcard from the harbour")->hwnd;
  ClickIn([](const Win& f) { return f.title == "A postcard from the harbour"; }, 11);
  s = WaitFor([&](const Screen& x) {
    const Win* f = reading(x, "Minutes of the club meeting");
    const Win* view = f != nullptr ? x.Child(*f, 1) : nullptr;
    return view != nullptr && view->title.find("Tuesday") != std::string::npos;
  });
  const Win* minutes = reading(s, "Minutes of the club meeting");
  ASSERT_NE(minutes, nullptr);
  EXPECT_EQ(minutes->hwnd, window);
  // The minutes name an attached file: its Download Now stays once the
  // mail has been read.
  s = WaitFor([&](const Screen& x) { return x.ready; });
  minutes = reading(s, "Minutes of the club meeting");  // the screen read again
  ASSERT_NE(minutes, nullptr);
  EXPECT_NE(s.Child(*minutes, 20), nullptr) << "no Download Now";
  const std::string shown = s.Child(*minutes, 1)->title;
  EXPECT_EQ(shown.find("postcard"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Minutes of the club meeting"), shown.rfind("Minutes of the club meeting")) << shown;

  // Find: its Help names the help file it cannot find; a word that is not
  // in the mail is not found; one that is, is.
  ClickToolbar("Find");
  s = WaitFor([](const Screen& x) { return x.Dialog("Find in Top Window") != nullptr; });
  const Win* dialog = s.Dialog("Find in Top Window");
  ASSERT_NE(dialog, nullptr);
  const std::string dialogWindow = dialog->hwnd;
  const auto inDialog = [&](const Screen& x, const std::function<bool(const Win&)>& pred) {
    return x.Find([&](const Win& w) { return w.visible && w.parent == dialogWindow && pred(w); });
  };
  const Win* help = inDialog(s, [](const Win& w) { return w.title == "&Help"; });
  ASSERT_NE(help, nullptr);
  Click(help->Centre());
  WaitFor([](const Screen& x) { return x.Text("Cannot find the qel.hlp file.") != nullptr; });
  Key("Return");
  WaitFor([](const Screen& x) { return x.Text("Cannot find the qel.hlp file.") == nullptr; });
  const auto search = [&](const std::string& word) {
    const Screen now = Now();
    const Win* edit = inDialog(now, [](const Win& w) { return strcasecmp(w.cls.c_str(), "edit") == 0; });
    ASSERT_NE(edit, nullptr);
    Click(edit->Centre());
    Key("End shift+Home");
    Type(word);
    Key("Return");
  };
  search("zeppelin");
  WaitFor([](const Screen& x) { return x.Text("The text entered was not found.") != nullptr; });
  Key("Return");
  WaitFor([](const Screen& x) { return x.Text("The text entered was not found.") == nullptr; });
  search("Tuesday");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  WaitFor([](const Screen& x) { return x.ready; });
  EXPECT_EQ(Now().Text("The text entered was not found."), nullptr) << "a word of the mail was not found";
}

// The Stashery grows with its window and shows filed mail by its date;
// mail sent is filed in Mail You've Sent; the compose form's fields carry
// their labels beside them, empty; a screen of the host whose window is
// open comes to the front when it is asked for again; a keyword the host
// does not know gets its notice.
TEST_F(ClientOnScreen, TheStasheryGrowsWithItsWindowAndAnOpenScreenComesForward) {
  DemoHost host(root_);
  StartClient(host.port());
  WaitFor([](const Screen& x) { return x.Control(kSignOn, 12) != nullptr; });
  SignOnAs("Amy", "harbour");
  WaitFor([](const Screen& x) { return x.signedOn && x.Form("Qelora Main Screen"); });

  // The Harbour, then the main screen in front, then The Harbour again: it
  // comes forward, and is not made twice.
  ClickControl(kMainScreen, 2);
  Screen s = WaitFor([](const Screen& x) { return x.Form("The Harbour") != nullptr; });
  // The main screen to the front from the Window menu (the windows are
  // listed in the order they were opened: the main screen, The Harbour;
  // the sign-on and welcome windows closed at the sign-on).
  Key("alt+w");
  Key("1");
  {
    SCOPED_TRACE("the main screen in front");
    WaitFor([](const Screen& x) { return x.ready && x.Form("Qelora Main Screen") && x.activeChild == x.Form("Qelora Main Screen")->hwnd; });
  }
  ClickControl(kMainScreen, 2);
  s = WaitFor([](const Screen& x) { return x.ready && x.Form("The Harbour") && x.activeChild == x.Form("The Harbour")->hwnd; });
  EXPECT_EQ(std::count_if(s.windows.begin(), s.windows.end(), [&](const Win& w) { return w.visible && w.title == "The Harbour" && s.ParentIsClient(w); }), 1);

  // A mail read and saved.
  ClickToolbar("Read");
  OpenListedMail("Welcome to Qelora");
  s = WaitFor([](const Screen& x) { return x.FormWhere([&](const Win& f) { return f.title == "Welcome to Qelora" && x.Child(f, 34); }) != nullptr; });
  ClickIn([](const Win& f) { return f.title == "Welcome to Qelora"; }, 34);
  WaitFor([](const Screen& x) { return x.Text("saved into the Incoming/Saved Mail folder") != nullptr; });
  Key("Return");

  // Compose: To, CC and Subject are labels left of their empty fields.
  ClickToolbar("Write");
  const auto compose = [](const Win& f) { return f.title == "Compose Mail"; };
  s = WaitFor([&](const Screen& x) { return x.FormWhere(compose) != nullptr && x.Child(*x.FormWhere(compose), 8) != nullptr; });
  const Win* form = s.FormWhere(compose);
  for (const auto& [rid, label] : {std::pair<uint32_t, std::string>{3, "To:"}, {5, "CC:"}, {8, "Subject:"}}) {
    SCOPED_TRACE(label);
    const Win* field = s.Child(*form, rid);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->title, "");
    const Win* shown = s.Find([&](const Win& w) { return w.visible && w.parent == form->hwnd && w.title == label; });
    ASSERT_NE(shown, nullptr);
    EXPECT_LE(shown->rect.right, field->rect.left);
    EXPECT_LT(shown->rect.top, field->rect.bottom);
    EXPECT_GT(shown->rect.bottom, field->rect.top);
  }
  ClickIn(compose, 3, "rosa.marin@example.com");
  ClickIn(compose, 8, "Sailing on Sunday");
  ClickIn(compose, 12, "Shall we take the boat out?");
  ClickIn(compose, 40);
  WaitForRecord(host, "len([e for e in events if e['event']=='sent'])", "1");
  // A new installation tells the member that the mail has gone.
  WaitFor([](const Screen& x) { return x.Text("Your mail has been sent.") != nullptr; });
  Key("Return");
  WaitFor([](const Screen& x) { return x.Text("Your mail has been sent.") == nullptr; });

  // The Stashery: the saved mail by its date, the sent one in Mail You've
  // Sent; sized by its corner, its tree takes the new room.
  Key("alt+q");
  Key("s");
  const auto stashery = [](const Win& f) { return f.title == "Stashery"; };
  const auto tree = [&](const Screen& x) {
    const Win* f = x.FormWhere(stashery);
    return f == nullptr ? nullptr : x.Find([&](const Win& w) { return w.visible && w.parent == f->hwnd && w.lines >= 0; });
  };
  s = WaitFor([&](const Screen& x) { return tree(x) != nullptr && tree(x)->Row("Welcome to Qelora") >= 0 && tree(x)->Row("Sailing on Sunday") >= 0; });
  for (const auto& [y, text] : tree(s)->shown) {
    if (text.find("Welcome to Qelora") == std::string::npos) continue;
    EXPECT_EQ(text.rfind("06/02/97 ", 0), 0u) << text;
  }
  const RECT frame = s.FormWhere(stashery)->rect;
  const int width = tree(s)->rect.right - tree(s)->rect.left;
  Drag(POINT{frame.right - 2, frame.bottom - 2}, POINT{frame.right + 118, frame.bottom + 38});
  s = WaitFor([&](const Screen& x) { return x.FormWhere(stashery) && x.FormWhere(stashery)->rect.right == frame.right + 120; });
  s = WaitFor([&](const Screen& x) { return tree(x) != nullptr && tree(x)->rect.right - tree(x)->rect.left == width + 120; });

  // A favourite place whose keyword the host does not know: the host says
  // so, and its notice closes with OK.
  ClickToolbar("Places");
  DoubleClickLine([](const Win& f) { return f.title == "Favorite Places"; }, "Weather");
  s = WaitFor([](const Screen& x) { return x.Find([](const Win& w) { return w.visible && w.title == "Keyword"; }) != nullptr; });
  EXPECT_NE(s.Text("There is no place with that keyword."), nullptr);
  const Win* notice = s.Find([](const Win& w) { return w.visible && w.title == "Keyword"; });
  ASSERT_NE(notice, nullptr);
  const Win* ok = s.Child(*notice, 1);
  ASSERT_NE(ok, nullptr);
  Click(ok->Centre());
  WaitFor([](const Screen& x) { return x.ready && x.Find([](const Win& w) { return w.visible && w.title == "Keyword"; }) == nullptr; });
}

}  // namespace
}  // namespace client_screen
