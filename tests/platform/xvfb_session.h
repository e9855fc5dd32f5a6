// A private X server (Xvfb) for the tests that show windows on a real
// screen: started on a display of its own with the platform's display
// connected to it, the shell commands run against it (xdotool), and the
// colours it shows.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/display.h"

extern char** environ;

namespace xvfb {

// Output of a shell command.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (fgets(buf, sizeof(buf), p) != nullptr) out += buf;
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The colour (0xRRGGBB) that the X server shows at a root-window point, read
// through the X library loaded at run time (the tests do not link it).
inline long ServerPixel(const std::string& display, int x, int y) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW);
  if (x11 == nullptr) return -1;
  typedef void* (*OpenFn)(const char*);
  typedef unsigned long (*RootFn)(void*, int);
  typedef int (*DefaultFn)(void*);
  typedef void* (*GetImageFn)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
  typedef int (*CloseFn)(void*);
  auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
  auto root = reinterpret_cast<RootFn>(dlsym(x11, "XRootWindow"));
  auto screen = reinterpret_cast<DefaultFn>(dlsym(x11, "XDefaultScreen"));
  auto getImage = reinterpret_cast<GetImageFn>(dlsym(x11, "XGetImage"));
  auto close = reinterpret_cast<CloseFn>(dlsym(x11, "XCloseDisplay"));
  long pixel = -1;
  void* dpy = open != nullptr ? open(display.c_str()) : nullptr;
  if (dpy != nullptr) {
    // XGetImage of one pixel, 2 = ZPixmap, all planes; a 24-bit server
    // keeps it as 32 bits in the image's data, whose pointer follows the
    // leading ints of the image record.
    struct ImageHead {
      int width, height, xoffset, format;
      char* data;
    };
    auto* image = static_cast<ImageHead*>(getImage(dpy, root(dpy, screen(dpy)), x, y, 1, 1, ~0ul, 2));
    if (image != nullptr) {
      uint32_t value;
      memcpy(&value, image->data, sizeof(value));
      pixel = value & 0xffffff;
      typedef int (*DestroyFn)(void*);
      // XDestroyImage is a macro over the image's own function table.
      auto destroy = reinterpret_cast<DestroyFn>(dlsym(x11, "XDestroyImage"));
      if (destroy != nullptr) destroy(image);
    }
    close(dpy);
  }
  dlclose(x11);
  return pixel;
}

// The server (the size of the platform's screen), DISPLAY pointing at it and the platform's display started on
// it; Stop (or the end of the session) undoes all three. A test that shows
// only other programs' windows there (Connect::ServerOnly) starts the
// server alone and leaves this process's DISPLAY and display as they are.
enum class Connect { ThisProcess, ServerOnly };

struct Session {
  std::string display;
  pid_t server = 0;
  std::string oldDisplay;
  bool hadDisplay = false;
  bool connected = false;

  ~Session() {
    if (server > 0) Stop();
  }

  // The server takes the first free display itself and names it when it is
  // ready (-displayfd), so that tests run at once, by this or another run on
  // the machine, never share a server. The argument, a first display number
  // that older callers pass, is not used.
  bool Start(int = 0) { return Start(Connect::ThisProcess); }
  bool Start(Connect connect) {
    hadDisplay = getenv("DISPLAY") != nullptr;
    if (hadDisplay) oldDisplay = getenv("DISPLAY");
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return false;
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    // The server writes nowhere of ours: a test that stops early must not
    // leave it holding the runner's pipes.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    const int spawned = posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    if (spawned != 0) {
      server = 0;
      close(ready[0]);
      return false;
    }
    // Its display number and a newline, within 60 s.
    std::string number;
    for (char ch = 0; ch != '\n';) {
      pollfd pf{ready[0], POLLIN, 0};
      if (poll(&pf, 1, 60000) <= 0 || read(ready[0], &ch, 1) != 1) break;
      if (ch >= '0' && ch <= '9') number += ch;
    }
    close(ready[0]);
    if (number.empty()) {
      Stop();
      return false;
    }
    display = ":" + number;
    if (connect == Connect::ServerOnly) return true;
    connected = true;
    setenv("DISPLAY", display.c_str(), 1);
    int started = 0;
    for (int i = 0; i < 100 && !(started = QelDisplayStart()); i++) usleep(50000);
    return started == 1;
  }
  // A command run with DISPLAY set to this server.
  std::string Run(const std::string& command) const { return Shell("DISPLAY=" + display + " " + command); }
  long Pixel(int x, int y) const { return ServerPixel(display, x, y); }
  void Stop() {
    if (connected) QelDisplayStop();
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
      server = 0;
    }
    if (!connected) return;
    connected = false;
    if (hadDisplay) setenv("DISPLAY", oldDisplay.c_str(), 1);
    else unsetenv("DISPLAY");
  }
};

}  // namespace xvfb
