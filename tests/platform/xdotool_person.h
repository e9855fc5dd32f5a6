// A person at a private X server (xvfb_session.h): xdotool commands run one
// after another on a thread of their own while the test's thread pumps its
// messages, so that what they start there (a drag, a menu, a message box,
// each a loop of its own on the test's thread) runs as it does for a person.
//
// Every wait is bounded. A step may wait for what the screen should show
// before the next command goes (a key that comes before the menu or box it
// is meant for goes elsewhere, and the menu or box then waits for ever), and
// may send its command again while what it should bring does not come (X or
// a disabled window can lose it). A step that waits in vain fails the test
// with what it waited for; a loop of the test's thread left waiting for
// input is ended (Escape; a box is answered Cancel or No), so that the test
// fails at once instead of hanging until the runner's timeout.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "windows.h"
#include "xvfb_session.h"

namespace xdotool {

// How long a step waits for the screen, how often it sends its command
// again, how long the test's thread may take to come back after the last
// step.
inline constexpr int kWaitMs = 20000;
inline constexpr int kResendMs = 3000;
inline constexpr int kBackMs = 30000;

// One step: xdotool's arguments ("sleep <ms>" waits instead), and what
// must hold before the next step (until; what names it in a failure).
struct Step {
  std::string command;
  std::string what;
  std::function<bool()> until;
  bool resend = false;

  Step(const char* c) : command(c) {}
  Step(std::string c) : command(std::move(c)) {}
};

// Waits until holds() is true.
inline Step Until(std::string what, std::function<bool()> holds) {
  Step s("");
  s.what = std::move(what);
  s.until = std::move(holds);
  return s;
}

// Sends command, and again every kResendMs while holds() is false.
inline Step SendUntil(std::string command, std::string what, std::function<bool()> holds) {
  Step s(std::move(command));
  s.what = std::move(what);
  s.until = std::move(holds);
  s.resend = true;
  return s;
}

// A visible top-level window of this process of a class ("#32768" a menu,
// "#32770" a box or dialog), or null. Safe from any thread: it only reads
// the window tables.
inline HWND Showing(const char* className) {
  for (HWND h = nullptr; (h = FindWindowEx(nullptr, h, className, nullptr)) != nullptr;) {
    if (IsWindowVisible(h)) return h;
  }
  return nullptr;
}

namespace detail {

inline long NowMs() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch()).count());
}

inline bool WaitFor(const std::function<bool()>& holds, long ms) {
  const long end = NowMs() + ms;
  for (;;) {
    if (holds()) return true;
    if (NowMs() >= end) return false;
    usleep(20000);
  }
}

// Runs one step; false, with why, when what it waits for did not come.
inline bool RunStep(const xvfb::Session& x, const Step& s, useconds_t pauseUs, std::string* why) {
  if (s.command.rfind("sleep ", 0) == 0) {
    usleep(static_cast<useconds_t>(std::stoi(s.command.substr(6)) * 1000));
    return true;
  }
  if (!s.command.empty()) {
    x.Run("xdotool " + s.command);
    usleep(pauseUs);
  }
  if (!s.until) return true;
  const long end = NowMs() + kWaitMs;
  for (;;) {
    const long left = end - NowMs();
    if (WaitFor(s.until, s.resend ? std::min<long>(left, kResendMs) : left)) return true;
    if (NowMs() >= end) break;
    x.Run("xdotool " + s.command);
  }
  *why = "waited " + std::to_string(kWaitMs) + " ms in vain for " + s.what +
         (s.command.empty() ? "" : " after \"" + s.command + "\"");
  return false;
}

// Ends what keeps the test's thread in a loop of its own: a menu (Escape),
// a box or dialog (Cancel, or No where there is no Cancel).
inline void EndLoops(const xvfb::Session& x) {
  x.Run("xdotool key Escape");
  for (HWND box = nullptr; (box = FindWindowEx(nullptr, box, "#32770", nullptr)) != nullptr;) {
    PostMessage(box, WM_COMMAND, IDCANCEL, 0);
    PostMessage(box, WM_COMMAND, IDNO, 0);
  }
}

}  // namespace detail

// Runs the steps while pump() runs on this thread (modal loops included).
// pauseUs follows each command.
inline void Act(const xvfb::Session& x, const std::vector<Step>& steps, const std::function<void()>& pump,
                useconds_t pauseUs = 30000) {
  std::atomic<bool> done{false}, back{false};
  std::string failure;
  std::thread person([&] {
    for (const Step& s : steps) {
      if (!detail::RunStep(x, s, pauseUs, &failure)) break;
    }
    done = true;
    const auto isBack = [&] { return back.load(); };
    if (detail::WaitFor(isBack, failure.empty() ? kBackMs : 2000)) return;
    if (failure.empty()) failure = "the test's thread stayed in a loop of its own (a menu or a box) after the last step";
    for (int i = 0; i < 10 && !detail::WaitFor(isBack, 1000); ++i) detail::EndLoops(x);
    if (back) return;
    // Nothing ends it: the test stops here, with its reason, rather than
    // at the runner's timeout, and its server goes with it.
    std::fprintf(stderr, "person at %s: %s, and it could not be ended\n", x.display.c_str(), failure.c_str());
    std::fflush(stderr);
    if (x.server > 0) kill(x.server, SIGTERM);
    std::abort();
  });
  while (!done) pump();
  back = true;
  person.join();
  if (!failure.empty()) ADD_FAILURE() << "person at " << x.display << ": " << failure;
}

}  // namespace xdotool
