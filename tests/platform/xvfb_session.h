// A private X server (Xvfb) for the tests that show windows on a real
// screen: started on a display of its own with the platform's display
// connected to it, the shell commands run against it (xdotool), and the
// colours it shows.
#pragma once

#include <dlfcn.h>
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
// it; Stop (or the end of the session) undoes all three.
struct Session {
  std::string display;
  pid_t server = 0;
  std::string oldDisplay;
  bool hadDisplay = false;

  ~Session() {
    if (server > 0) Stop();
  }

  // base: the first display number tried (tests of one program use
  // different bases, so that they can run at once).
  bool Start(int base) {
    display = ":" + std::to_string(base + getpid() % 400);
    const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&server, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    hadDisplay = getenv("DISPLAY") != nullptr;
    if (hadDisplay) oldDisplay = getenv("DISPLAY");
    setenv("DISPLAY", display.c_str(), 1);
    int started = 0;
    for (int i = 0; i < 100 && !(started = QelDisplayStart()); i++) usleep(50000);
    return started == 1;
  }
  // A command run with DISPLAY set to this server.
  std::string Run(const std::string& command) const { return Shell("DISPLAY=" + display + " " + command); }
  long Pixel(int x, int y) const { return ServerPixel(display, x, y); }
  void Stop() {
    QelDisplayStop();
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
      server = 0;
    }
    if (hadDisplay) setenv("DISPLAY", oldDisplay.c_str(), 1);
    else unsetenv("DISPLAY");
  }
};

}  // namespace xvfb
