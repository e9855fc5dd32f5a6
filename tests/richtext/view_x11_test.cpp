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

#include "../display/peer_util.h"
#include "plat/display.h"
#include "plat/operator.h"
#include "tool_world.h"

extern char** environ;

namespace richtest {
namespace {

class XView : public ToolWorld {
 protected:
  void SetUp() override {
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
    oldDisplay_ = old ? old : "";
    setenv("DISPLAY", display_.c_str(), 1);
    int started = 0;
    for (int i = 0; i < 100 && !(started = QelDisplayStart()); i++) usleep(50000);
    ASSERT_EQ(started, 1);
    ToolWorld::SetUp();
  }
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
      for (size_t at; (at = s.find("WIN")) != std::string::npos;) s.replace(at, 3, xwin);
      peer::Run("DISPLAY=" + display_ + " " + s);
    });
    for (int i = 0; i < 800 && !done(); i++) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      usleep(10000);
    }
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

}  // namespace
}  // namespace richtest
