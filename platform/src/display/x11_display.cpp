// X11 display backend: a thread that owns the X connection mirrors the
// visible top-level windows as X11 windows and turns X input events into
// hardware input. The thread reads window state through the window
// manager's thread-safe calls and never sends messages to windows.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/display.h"
#include "plat/input.h"
#include "plat/operator.h"
#include "plat/snapshot.h"
#include "win/user.h"

namespace {

// Shows the visible top-level windows on an X server by polling. QelDisplayStart opens the
// connection and hands it to a thread in Run, which drains pending X events through HandleEvent
// and about every 100 ms calls Refresh to create, move, repaint or destroy the X windows. The map
// from HWND to mirror lives on that thread's stack, so it needs no lock; other threads reach it
// only through the g_stop flag. QelDisplayStop sets the flag and joins, and the thread itself
// closes the connection on its way out.
struct Mirror {
  Window xwin = 0;
  // Screen position last given to the X window. HandleEvent adds its left and top to event
  // coordinates, so with left 100 an event at x 12 becomes screen x 112.
  RECT rect{};
  std::vector<uint32_t> shown;  // pixels last put
  // Forces a repaint even when the pixels equal the last ones put. It starts true so that a new
  // window is painted once.
  bool exposed = true;
};

// Serialises start and stop, and is held across the join, so a start called during a stop waits
// until the old thread has ended.
std::mutex g_lock;
std::thread* g_thread = nullptr;  // never destroyed: a program may exit with it running
std::atomic<bool> g_running{false};
// Polled by Run once per pass, so a stop takes effect only after the current events, refresh and
// sleep are done.
std::atomic<bool> g_stop{false};

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM param) {
  if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

// Maps keys that have no printable character of their own; 0 means "not in the table" and lets
// HandleEvent try a Ctrl combination or plain text. The function keys are consecutive in both
// numberings, so XK_F3 gives VK_F1 + 2, which is VK_F3.
UINT VirtualKeyOf(KeySym sym) {
  static const struct {
    KeySym sym;
    UINT vk;
  } kKeys[] = {{XK_Return, VK_RETURN}, {XK_KP_Enter, VK_RETURN}, {XK_BackSpace, VK_BACK}, {XK_Tab, VK_TAB},
               // Shift+Tab: X gives the key its own symbol.
               {XK_ISO_Left_Tab, VK_TAB},
               {XK_Escape, VK_ESCAPE}, {XK_Left, VK_LEFT},      {XK_Right, VK_RIGHT},   {XK_Up, VK_UP},
               {XK_Down, VK_DOWN},     {XK_Home, VK_HOME},      {XK_End, VK_END},       {XK_Prior, VK_PRIOR},
               {XK_Next, VK_NEXT},     {XK_Insert, VK_INSERT},  {XK_Delete, VK_DELETE}, {XK_Control_L, VK_CONTROL},
               {XK_Control_R, VK_CONTROL}, {XK_Alt_L, VK_MENU}, {XK_Alt_R, VK_MENU},
               {XK_Shift_L, VK_SHIFT},     {XK_Shift_R, VK_SHIFT},  {XK_KP_Add, VK_ADD},
               {XK_KP_Subtract, VK_SUBTRACT}, {XK_KP_Multiply, VK_MULTIPLY}, {XK_KP_Divide, VK_DIVIDE}};
  for (const auto& k : kKeys) {
    if (k.sym == sym) return k.vk;
  }
  if (sym >= XK_F1 && sym <= XK_F12) return static_cast<UINT>(VK_F1 + (sym - XK_F1));
  return 0;
}

void HandleEvent(const XEvent& ev, std::map<HWND, Mirror>& mirrors) {
  HWND hwnd = nullptr;
  Mirror* mirror = nullptr;
  for (auto& m : mirrors) {
    if (m.second.xwin == ev.xany.window) {
      hwnd = m.first;
      mirror = &m.second;
    }
  }
  // Events can still be queued for an X window that Refresh has already destroyed; they match no
  // mirror and are dropped.
  if (mirror == nullptr) return;
  (void)hwnd;
  switch (ev.type) {
    case Expose:
      mirror->exposed = true;
      break;
    case MotionNotify:
      QelInputMouseMoveAt(mirror->rect.left + ev.xmotion.x, mirror->rect.top + ev.xmotion.y, DWORD(ev.xmotion.time));
      break;
    case ButtonPress:
    case ButtonRelease: {
      // X reports the wheel as buttons 4 (away from the user) and 5
      // (towards), pressed and released at once: one notch each press.
      if (ev.xbutton.button == Button4 || ev.xbutton.button == Button5) {
        // The release that follows each wheel press is ignored, otherwise one notch would count
        // twice.
        if (ev.type != ButtonPress) break;
        DWORD time = DWORD(ev.xbutton.time);
        // The pointer is moved first, so that the wheel or button input that follows applies at
        // the place X reported.
        QelInputMouseMoveAt(mirror->rect.left + ev.xbutton.x, mirror->rect.top + ev.xbutton.y, time);
        QelInputMouseWheelAt(ev.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, time);
        break;
      }
      UINT button = ev.xbutton.button == Button1 ? VK_LBUTTON : ev.xbutton.button == Button3 ? VK_RBUTTON
                    : ev.xbutton.button == Button2                                           ? VK_MBUTTON
                                                                                             : 0;
      if (button == 0) break;
      DWORD time = DWORD(ev.xbutton.time);  // the X server's milliseconds
      QelInputMouseMoveAt(mirror->rect.left + ev.xbutton.x, mirror->rect.top + ev.xbutton.y, time);
      QelInputMouseButtonAt(button, ev.type == ButtonPress, time);
      break;
    }
    case KeyPress:
    case KeyRelease: {
      // XLookupString takes a non-const event, hence the copy.
      XKeyEvent key = ev.xkey;
      char text[8] = {0};
      KeySym sym = 0;
      // One byte is held back because XLookupString does not terminate the text; the zeroed buffer
      // then keeps it a valid C string for QelInputTextAt.
      int n = XLookupString(&key, text, sizeof(text) - 1, &sym, nullptr);
      UINT vk = VirtualKeyOf(sym);
      bool control = key.state & ControlMask;
      if (vk != 0) {
        QelInputKeyAt(vk, ev.type == KeyPress, DWORD(key.time));
      } else if (control && ((sym >= XK_a && sym <= XK_z) || (sym >= XK_A && sym <= XK_Z))) {
        // Setting bit 0x20 folds capitals onto small letters: for XK_C, 0x43 becomes 0x63, less
        // XK_a (0x61) is 2, and 'A' + 2 is 'C'. Without Ctrl, letters go through the text branch
        // instead.
        QelInputKeyAt(static_cast<UINT>('A' + ((sym | 0x20) - XK_a)), ev.type == KeyPress, DWORD(key.time));
      } else if (control && (sym == XK_equal || sym == XK_plus)) {
        // Ctrl with the "=" key (Ctrl+Shift+= among the accelerators).
        QelInputKeyAt(VK_OEM_PLUS, ev.type == KeyPress, DWORD(key.time));
      } else if (ev.type == KeyPress && n == 1 && text[0] >= 0x20 && text[0] < 0x7f) {
        QelInputTextAt(text, DWORD(key.time));  // pressed with Shift as the character needs
      }
      break;
    }
    default:
      break;
  }
}

void Refresh(Display* dpy, std::map<HWND, Mirror>& mirrors) {
  std::vector<HWND> visible;
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&visible));
  // Mirrors of windows that were hidden or destroyed go first; erase returns the next iterator, so
  // the loop advances by hand only when it keeps an entry.
  for (auto it = mirrors.begin(); it != mirrors.end();) {
    bool keep = false;
    for (HWND h : visible) keep = keep || h == it->first;
    if (!keep) {
      XDestroyWindow(dpy, it->second.xwin);
      it = mirrors.erase(it);
    } else {
      ++it;
    }
  }
  int screen = DefaultScreen(dpy);
  for (HWND h : visible) {
    RECT rect;
    // X refuses windows of zero width or height, so an empty window is passed over; a mirror it
    // already has stays as it was.
    if (!GetWindowRect(h, &rect) || rect.right <= rect.left || rect.bottom <= rect.top) continue;
    int w = rect.right - rect.left, ht = rect.bottom - rect.top;
    Mirror& m = mirrors[h];
    if (m.xwin == 0) {
      m.xwin = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), rect.left, rect.top, static_cast<unsigned>(w),
                                   static_cast<unsigned>(ht), 0, BlackPixel(dpy, screen), WhitePixel(dpy, screen));
      XStoreName(dpy, m.xwin, "Qelora");
      // The window's own class names its X window (WM_CLASS), so that a
      // person's tools, and the tests, can tell the frame from the splash
      // or a pop-up menu: all of them are called "Qelora".
      char className[64] = "";
      GetClassName(h, className, sizeof className);
      XClassHint hint;
      hint.res_name = className;
      hint.res_class = const_cast<char*>("Qelora");
      XSetClassHint(dpy, m.xwin, &hint);
      XSizeHints hints;
      std::memset(&hints, 0, sizeof(hints));
      hints.flags = PPosition | USPosition;
      hints.x = rect.left;
      hints.y = rect.top;
      XSetWMNormalHints(dpy, m.xwin, &hints);
      XSelectInput(dpy, m.xwin,
                   ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask);
      XMapWindow(dpy, m.xwin);
      m.rect = rect;
    } else if (std::memcmp(&m.rect, &rect, sizeof(rect)) != 0) {
      XMoveResizeWindow(dpy, m.xwin, rect.left, rect.top, static_cast<unsigned>(w), static_cast<unsigned>(ht));
      m.rect = rect;
      // The size may have changed, so the next put must not be skipped by the comparison with the
      // old pixels.
      m.exposed = true;
    }
    plat::SnapshotImage image;
    if (!plat::SnapshotWindow(h, &image) || image.width <= 0 || image.height <= 0) continue;
    // What is drawn on the desktop (outlines of drags) shows over the window.
    plat::SnapshotApplyScreenOverlay(&image, rect.left, rect.top);
    // An unchanged picture costs only a snapshot and a comparison; nothing is sent to the X
    // server.
    if (!m.exposed && image.pixels == m.shown) continue;
    size_t bytes = image.pixels.size() * sizeof(uint32_t);
    // The pixels are copied into malloc memory because XDestroyImage frees the data pointer, which
    // must therefore not belong to the vector.
    char* data = static_cast<char*>(std::malloc(bytes));
    if (data == nullptr) continue;
    std::memcpy(data, image.pixels.data(), bytes);
    XImage* ximage = XCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)),
                                  ZPixmap, 0, data, static_cast<unsigned>(image.width),
                                  static_cast<unsigned>(image.height), 32, 0);
    if (ximage == nullptr) {
      std::free(data);
      continue;
    }
    XPutImage(dpy, m.xwin, DefaultGC(dpy, screen), ximage, 0, 0, 0, 0, static_cast<unsigned>(image.width),
              static_cast<unsigned>(image.height));
    XDestroyImage(ximage);  // frees data
    // Keeps the picture just sent for the next comparison, without copying it again.
    m.shown.swap(image.pixels);
    m.exposed = false;
  }
  XFlush(dpy);
}

void Run(Display* dpy) {
  std::map<HWND, Mirror> mirrors;
  auto next = std::chrono::steady_clock::now();
  while (!g_stop.load()) {
    // Events are drained before the refresh, so an Expose received now is repainted by a refresh
    // in the same pass.
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      HandleEvent(ev, mirrors);
    }
    if (std::chrono::steady_clock::now() >= next) {
      Refresh(dpy, mirrors);
      next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto& m : mirrors) XDestroyWindow(dpy, m.second.xwin);
  XCloseDisplay(dpy);
}

}  // namespace

int QelDisplayStart(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_running.load()) return 1;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == 0) return 0;
  Display* dpy = XOpenDisplay(name);
  if (dpy == nullptr) return 0;
  // Must be cleared before the thread starts: after an earlier stop it is still true, and Run
  // would leave its loop at once.
  g_stop = false;
  g_thread = new std::thread(Run, dpy);
  g_running = true;
  QelOperatorSetHeadless(0);
  return 1;
}

void QelDisplayStop(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_running.load()) return;
  g_stop = true;
  // Run closes the connection before it returns, so after the join no X window of this display is
  // left.
  g_thread->join();
  delete g_thread;
  g_thread = nullptr;
  g_running = false;
  QelOperatorSetHeadless(1);
}

int QelDisplayRunning(void) { return g_running.load() ? 1 : 0; }
