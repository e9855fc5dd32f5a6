// The real program on a real X server (a private Xvfb), worked by a person
// through xdotool: its own frame window, menu and message loop, the tools
// loaded from an application folder. A tool of the test's own beside the
// display tool (frame_probe_tool.cpp) hands it host packets, sets the
// display wait state and tells what the frame's menu shows.
//
// The Window menu greys its commands while no form is in front and the
// member is signed off, and follows the front form once one is up. A
// palette window closed with Alt+F4 while a tool holds the display wait
// state leaves the client running; with the wait state over, closing the
// palette closes the client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/app_folder.h"
#include "peer_util.h"
#include "xvfb_session.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFrontForm = 0x00207201;
constexpr uint32_t kPalette = 0x00207202;

// A form of one edit field as host atoms; a palette window when palette.
std::string FormScript(uint32_t gid, const char* title, bool palette) {
  char head[96];
  std::snprintf(head, sizeof head, "man PRESET_GID_CONTEXT u32:0x%08X\n", gid);
  return std::string("packet 2 0x0101\nuni START_STREAM u8:1\n") + head + "man START_OBJECT u8:1 text:\"" + title +
         "\"\n" + (palette ? "mat FLAG_42 u8:1\nmat CAPTION\n" : "") +
         "mat WIDTH u16:180\nmat HEIGHT u16:60\nman START_OBJECT u8:9\nmat WIDTH u16:120\nman END_OBJECT\n"
         "man END_OBJECT\nman UPDATE_DISPLAY\nuni END_STREAM\n";
}

class OnTheRealFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // No stored forms: the program opens no form of its own, so nothing is
    // in front until the test's forms come.
    root_ = appfolder::Make("qel_frame_screen", QEL_APP_DIR);
    ASSERT_FALSE(root_.empty());
    app_ = root_ / "app";
    fs::copy_file(FRAME_PROBE_TOOL_PATH, app_ / "TOOL" / "Frame.QEL");
    ASSERT_EQ(Spawn({MAKE_STORE_PATH, app_.string()}, false), 0);
    std::ofstream(root_ / "commands.txt").close();
    ASSERT_TRUE(x_.Start(xvfb::Connect::ServerOnly)) << "Xvfb is needed";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    x_.Stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs a program; with wait, to its end (its exit status), else started
  // as the client (0 when it started).
  int Spawn(const std::vector<std::string>& args, bool client) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("QEL_", 0) == 0 || s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0) continue;
      env.push_back(s);
    }
    env.push_back("QEL_WINDIR=" + (root_ / "WINDOWS").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    if (client) {
      env.push_back("DISPLAY=" + x_.display);
      env.push_back("QEL_RECORD_FILE=" + (root_ / "record.txt").string());
      env.push_back("QEL_COMMAND_FILE=" + (root_ / "commands.txt").string());
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (root_ / "client.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    if (client) {
      pid_ = pid;
      return 0;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void StartClient() {
    ASSERT_EQ(Spawn({(app_ / "Qelmain").string()}, true), 0);
    const std::string ready = WaitFor("ready ");
    ASSERT_FALSE(ready.empty()) << "the client did not start: " << Log();
    std::istringstream at(ready.substr(6));
    at >> menu_.x >> menu_.y;
    // The X server shows the frame before the person starts (known by its
    // class: the splash's X window has the program's name too).
    bool shown = false;
    for (int waited = 0; waited < 60000 && !shown && Running(); waited += 100) {
      shown = !x_.Run("xdotool search --onlyvisible --classname '^QEL Frame' 2>/dev/null").empty();
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shown) << "the frame is not on the X server: " << Log();
  }
  // The client's end: true when it ended (its exit status in *status)
  // within the wait.
  bool Ended(int* status, int ms = 60000) {
    for (int waited = 0; pid_ > 0; waited += 20) {
      int s = 0;
      const pid_t got = waitpid(pid_, &s, WNOHANG);
      if (got == pid_) {
        pid_ = -1;
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        return true;
      }
      if (waited >= ms) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Running() {
    int status = 0;
    return pid_ > 0 && !Ended(&status, 0);
  }
  std::vector<std::string> Record() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "record.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // What the client printed and what the probe recorded, for a failure.
  std::string Log() const {
    std::ifstream in(root_ / "client.log");
    std::stringstream s;
    s << "client output:\n";
    for (std::string line; std::getline(in, line);) s << "  " << line << "\n";
    s << "recorded:\n";
    for (const std::string& line : Record()) s << "  " << line << "\n";
    return s.str();
  }
  // The first line after those already seen that begins with prefix; ""
  // when the client ended or 60 s went by first.
  std::string WaitFor(const std::string& prefix, int limitMs = 60000) {
    for (int waited = 0; waited < limitMs; waited += 20) {
      const std::vector<std::string> lines = Record();
      for (size_t i = seen_; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) {
          seen_ = i + 1;
          return lines[i];
        }
      if (!Running()) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }
  void Command(const std::string& line) {
    std::ofstream(root_ / "commands.txt", std::ios::app) << line << "\n";
  }
  // Hands the client a form of host atoms; true once it was delivered.
  bool Form(const std::string& script) {
    static int n = 0;
    const std::string path = (root_ / ("form" + std::to_string(++n))).string();
    std::ofstream(path) << script;
    int status = 0;
    const std::string packets = peer::Run(
        "/usr/bin/python3 " + std::string(QEL_SOURCE_DIR) + "/tests/core/atom_encoder.py form '" + path + "'", &status);
    if (status != 0) return false;
    std::ofstream(path + ".packets") << packets;
    Command("form " + path + ".packets");
    return !WaitFor("done form").empty();
  }
  // The centre of a form's window on the screen.
  POINT WindowOf(uint32_t gid) {
    char line[64];
    std::snprintf(line, sizeof line, "window 0x%08X", gid);
    Command(line);
    const std::string answer = WaitFor(line);
    POINT p{-1, -1};
    std::istringstream(answer.substr(std::strlen(line))) >> p.x >> p.y;
    return p;
  }
  // Moves the pointer to p and waits until the client has seen it there
  // (every event before the move was handled then); the move is sent again
  // while the client has not seen it. False when the client ended first.
  bool PointerAt(POINT p) {
    const std::string want = "cursor " + std::to_string(p.x) + " " + std::to_string(p.y);
    for (int tries = 0; tries < 200; ++tries) {
      if (tries % 10 == 0) x_.Run("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
      Command("cursor");
      const std::string seen = WaitFor("cursor ");
      if (seen.empty()) return false;
      if (seen == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The person's input, then the pointer to a point of its own that the
  // client must have seen before the step is over. False when the client
  // ended first.
  bool Person(const std::string& xdotool) {
    x_.Run("xdotool " + xdotool);
    return PointerAt(POINT{3 + (marks_++ % 40), 3});
  }
  std::string At(POINT p) { return "mousemove " + std::to_string(p.x) + " " + std::to_string(p.y); }
  // Opens the frame's Window menu with the mouse; the commands it greyed.
  std::string WindowMenu() {
    Command("where");
    const std::string where = WaitFor("where ");
    if (where.size() > 6 && where.compare(6, 4, "none") != 0) std::istringstream(where.substr(6)) >> menu_.x >> menu_.y;
    // A click on the bar right after a host form's window came up, while
    // the menu bar was still selected from the last Escape, was now and
    // then not taken (about one run in thirty on a loaded machine; cause
    // not found yet); the person clicks again.
    std::string menu;
    for (int tries = 0; tries < 6 && menu.empty() && Running(); ++tries) {
      EXPECT_TRUE(PointerAt(menu_));
      x_.Run("xdotool click 1");
      menu = WaitFor("menu", 10000);
      EXPECT_TRUE(Person("key Escape"));
    }
    return menu;
  }

  xvfb::Session x_;
  fs::path root_, app_;
  pid_t pid_ = -1;
  size_t seen_ = 0;
  int marks_ = 0;
  POINT menu_{};
};

TEST_F(OnTheRealFrame, TheWindowMenuGreysWhatNeedsAFrontFormOrASignOn) {
  StartClient();
  // No form in front, signed off: every Window command greyed but those of
  // the toolbars, which the program's menu does not hold.
  EXPECT_EQ(WindowMenu(), "menu 572 573 575 576 1212 1213 1214 1216") << Log();
  // A form in front: only adding it to the favourite places (signed off)
  // and forgetting a size never remembered stay grey.
  ASSERT_TRUE(Form(FormScript(kFrontForm, "Front", false)));
  EXPECT_EQ(WindowMenu(), "menu 1214 1216") << Log();
  Command("close");
  int status = -1;
  ASSERT_TRUE(Ended(&status)) << Log();
  EXPECT_EQ(status, 0) << Log();
}

TEST_F(OnTheRealFrame, APaletteClosedInTheWaitStateLeavesTheClientAndOtherwiseClosesIt) {
  StartClient();
  ASSERT_TRUE(Form(FormScript(kPalette, "Palette", true)));
  const POINT palette = WindowOf(kPalette);
  ASSERT_GE(palette.x, 0) << "no palette window";
  // The person clicks into the palette: it is the active window.
  ASSERT_TRUE(PointerAt(palette));
  ASSERT_TRUE(Person("click 1"));
  char active[40];
  std::snprintf(active, sizeof active, "active 0x%08X", kPalette);
  Command(active);
  ASSERT_EQ(WaitFor("active"), std::string(active) + " yes");
  // A tool holds the display wait state (keys and mouse): Alt+F4 on the
  // palette closes nothing.
  Command("wait 30001");
  ASSERT_FALSE(WaitFor("done wait").empty());
  ASSERT_TRUE(Person("key alt+F4")) << "the client ended: " << Log();
  EXPECT_TRUE(Running());
  EXPECT_GE(WindowOf(kPalette).x, 0) << "the palette is still there";
  // The wait over, closing the palette closes the client.
  Command("wait 0");
  ASSERT_FALSE(WaitFor("done wait").empty());
  x_.Run("xdotool key alt+F4");
  int status = -1;
  ASSERT_TRUE(Ended(&status)) << Log();
  EXPECT_EQ(status, 0) << Log();
}

}  // namespace
