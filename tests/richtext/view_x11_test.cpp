// A rich-text view on a private X server (Xvfb): the member clicks into the
// streamed text and types, with xdotool, as a new member would.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../display/peer_util.h"
#include "plat/display.h"
#include "plat/operator.h"
#include "balloon.h"
#include "textengine.h"
#include "tool_world.h"

// Starts a private X server for each test, points the client at it and drives the client with real
// pointer and key events from xdotool. XView holds the server process and the DISPLAY setting, and
// its SetUp and TearDown wrap those of ToolWorld. Each test opens a viewer, streams HTML into it
// and calls Person, which runs shell steps on a second thread while the test's own thread pumps
// messages until a condition holds. The link test also registers Organizer, which records
// addresses in the list behind Opened.
extern char** environ;

namespace richtest {
namespace {

class XView : public ToolWorld {
 protected:
  void SetUp() override {
    // The process id spreads parallel runs over displays :1000 to :1399; process 4321 gets 4321 %
    // 400 = 321, so :1321.
    display_ = ":" + std::to_string(1000 + getpid() % 400);
    const char* argv[] = {"Xvfb", display_.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr};
    // The server writes nowhere of ours: a test that stops early must not
    // leave it holding the runner's pipes.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&server_, "Xvfb", &quiet, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0) << "Xvfb is needed";
    const char* old = getenv("DISPLAY");
    // Copied before setenv, which may invalidate the pointer getenv gave.
    oldDisplay_ = old ? old : "";
    setenv("DISPLAY", display_.c_str(), 1);
    int started = 0;
    // The spawn returns before the server accepts connections, so the start is retried every 50
    // ms, for about five seconds at most.
    for (int i = 0; i < 100 && !(started = QelDisplayStart()); i++) usleep(50000);
    ASSERT_EQ(started, 1);
    ToolWorld::SetUp();
  }
  // Undoes SetUp in reverse: the world goes while the display connection is still up, and the
  // connection closes before its server is killed. waitpid then reaps the process.
  void TearDown() override {
    ToolWorld::TearDown();
    QelDisplayStop();
    if (server_) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    if (oldDisplay_.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", oldDisplay_.c_str(), 1);
  }
  // Runs the person's steps in a thread while the client's loop runs.
  void Person(const std::string& steps, const std::function<bool()>& done) {
    std::string xwin;
    std::thread person([&] {
      xwin = peer::Run("DISPLAY=" + display_ + " timeout 10 xdotool search --sync --name Qelora | head -1");
      while (!xwin.empty() && xwin.back() == '\n') xwin.pop_back();
      if (xwin.empty()) return;
      std::string s = steps;
      // With window id 2097154, "--window WIN" becomes "--window 2097154". The id holds only
      // digits, so the search for WIN comes to an end.
      for (size_t at; (at = s.find("WIN")) != std::string::npos;) s.replace(at, 3, xwin);
      peer::Run("DISPLAY=" + display_ + " " + s);
    });
    // Messages are dispatched and done is asked on this same thread, so done may read the view
    // without a lock. The loop gives up after 800 rounds of at least 10 ms.
    for (int i = 0; i < 800 && !done(); i++) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      usleep(10000);
    }
    // The thread writes xwin by reference, so it must have ended before xwin is read or goes out
    // of scope.
    person.join();
    EXPECT_FALSE(xwin.empty()) << "the viewer was not shown";
  }
  std::string display_, oldDisplay_;
  pid_t server_ = 0;
};

TEST_F(XView, AMemberClicksIntoTheTextAndTypes) {
  FormObject* o = OpenViewer();
  ASSERT_NE(o, nullptr);
  ShowWindow(parent_, SW_SHOW);
  AppendThroughDisplay(o, "<HTML><B>Hello</B></HTML>");
  ASSERT_EQ(Text(o), "Hello");
  // A click after the text puts the caret at its end; a click at its left
  // edge before its first letter.
  RECT r;
  GetWindowRect(View(o)->window, &r);
  const std::string y = std::to_string(r.top + 10);
  Person("xdotool mousemove --window WIN " + std::to_string(r.left + 300) + " " + y +
             " click 1 sleep 0.2 type --delay 30 ' world'",
         [&] { return Text(o) == "Hello world"; });
  EXPECT_EQ(Text(o), "Hello world");
  EXPECT_EQ(Styles(o).substr(0, 5), "bbbbb");
  Person("xdotool mousemove --window WIN " + std::to_string(r.left + 1) + " " + y +
             " click 1 sleep 0.2 type --delay 30 'Oh '",
         [&] { return Text(o) == "Oh Hello world"; });
  EXPECT_EQ(Text(o), "Oh Hello world");
}

// Organizer is a plain function without a context argument, so its record is static; it outlives a
// test and must be cleared first.
std::vector<std::string>& Opened() {
  static std::vector<std::string> opened;
  return opened;
}

QelWord Organizer(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  if (msg == 37 && nargs > 0 && args[0]) Opened().push_back(reinterpret_cast<const char*>(args[0]));
  return 0;
}

TEST_F(XView, ABalloonShowsALinksAddressAndAClickOpensIt) {
  Opened().clear();
  ToolRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, Organizer, "test", 0);
  FormObject* o = OpenViewer(true, 0x50200004, 0, true);
  ASSERT_NE(o, nullptr);
  ShowWindow(parent_, SW_SHOW);
  AppendThroughDisplay(o, "<HTML>Go <A HREF=\"http://example.org/x\">over there</A> now</HTML>");
  ASSERT_EQ(Text(o), "Go over there now");
  RichView* v = View(o);
  ASSERT_NE(v, nullptr);
  UpdateWindow(v->window);
  // The middle of "there", in screen coordinates.
  const PgRef ref = RichEngineOf(v->window);
  PgRect line{};
  PgSelect range{8, 9};
  pgTextRect(ref, &range, &line);
  POINT at{0, (line.top + line.bottom) / 2};
  // Offset 9 is the boundary between "t" (offset 8) and "h", so the first x that hits it lies
  // inside the link. PgPoint takes the vertical coordinate first. If nothing hits, x stays 0 and
  // the assertion below stops the test.
  for (int32_t x = 0; x < 400; x++) {
    PgPoint p{at.y, x};
    if (pgPtToChar(ref, &p) == 9) {
      at.x = x;
      break;
    }
  }
  ASSERT_GT(at.x, 0);
  ClientToScreen(v->window, &at);
  const std::string xy = std::to_string(at.x) + " " + std::to_string(at.y);
  Person("xdotool mousemove --window WIN " + xy + " sleep 0.1 mousemove --window WIN " + xy,
         [&] { return RichBalloonWindow() && IsWindowVisible(RichBalloonWindow()); });
  ASSERT_NE(RichBalloonWindow(), nullptr) << "the balloon comes after its ticks";
  EXPECT_TRUE(IsWindowVisible(RichBalloonWindow()));
  EXPECT_STREQ(RichBalloonText(), "http://example.org/x");
  Person("xdotool mousemove --window WIN " + xy + " click 1", [&] { return !Opened().empty(); });
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(Opened()[0], "http://example.org/x");
  EXPECT_EQ(RichBalloonWindow(), nullptr) << "a click closes the balloon";
  ToolUnRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, Organizer);
}

}  // namespace
}  // namespace richtest
