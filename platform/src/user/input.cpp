// Hardware input: the injected keys, characters and mouse events of the
// process (plat/input.h), turned into window messages when the thread of the
// window they are meant for reads its queue. Also the cursor position, the
// asynchronous key state and the key tables (scan codes, VkKeyScan).
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "plat/clock.h"
#include "plat/input.h"
#include "user/user_deps.h"
#include "user/user_internal.h"

namespace user {
void ResetKeyState();
}

namespace {

enum class EventKind { Key, Char, Move, Button, Wheel };

struct Event {
  EventKind kind;
  UINT vk;  // key or button; the character for Char; the wheel's delta (a signed word) for Wheel
  bool down;
  bool extended;
  UINT scan;
  POINT pt;
  // When it happened: the source's own time stamp (stamped), or the
  // platform tick count when it was injected. Its messages carry this time.
  DWORD time;
  bool stamped;
};

// The time of an event injected now without a time stamp of its own.
struct When {
  DWORD time;
  bool stamped;
};
When InjectedNow() { return {DWORD(QelClockTickMs()), false}; }

std::mutex g_inLock;
std::deque<Event> g_events;
POINT g_cursor{0, 0};
RECT g_clip{};
bool g_clipped = false;
BYTE g_async[256];    // keys and buttons as the hardware has them now
BYTE g_pressed[256];  // went down since the last GetAsyncKeyState
BYTE g_converted[256];  // as of the last event turned into messages

// Last click, for double clicks. Two clicks pair only when their times
// come from the same clock.
struct Click {
  HWND hwnd = nullptr;
  UINT button = 0;
  DWORD time = 0;
  bool stamped = false;
  POINT pt{};
  bool valid = false;
};
Click g_lastClick;

struct ScanRow {
  UINT vk;
  UINT scan;
  bool extended;
};

const ScanRow kScans[] = {
    {VK_ESCAPE, 0x01, false}, {'1', 0x02, false}, {'2', 0x03, false}, {'3', 0x04, false},
    {'4', 0x05, false}, {'5', 0x06, false}, {'6', 0x07, false}, {'7', 0x08, false},
    {'8', 0x09, false}, {'9', 0x0A, false}, {'0', 0x0B, false}, {VK_OEM_MINUS, 0x0C, false},
    {VK_OEM_PLUS, 0x0D, false}, {VK_BACK, 0x0E, false}, {VK_TAB, 0x0F, false},
    {'Q', 0x10, false}, {'W', 0x11, false}, {'E', 0x12, false}, {'R', 0x13, false},
    {'T', 0x14, false}, {'Y', 0x15, false}, {'U', 0x16, false}, {'I', 0x17, false},
    {'O', 0x18, false}, {'P', 0x19, false}, {VK_OEM_4, 0x1A, false}, {VK_OEM_6, 0x1B, false},
    {VK_RETURN, 0x1C, false}, {VK_CONTROL, 0x1D, false}, {VK_LCONTROL, 0x1D, false},
    {VK_RCONTROL, 0x1D, true}, {'A', 0x1E, false}, {'S', 0x1F, false}, {'D', 0x20, false},
    {'F', 0x21, false}, {'G', 0x22, false}, {'H', 0x23, false}, {'J', 0x24, false},
    {'K', 0x25, false}, {'L', 0x26, false}, {VK_OEM_1, 0x27, false}, {VK_OEM_7, 0x28, false},
    {VK_OEM_3, 0x29, false}, {VK_SHIFT, 0x2A, false}, {VK_LSHIFT, 0x2A, false},
    {VK_OEM_5, 0x2B, false}, {'Z', 0x2C, false}, {'X', 0x2D, false}, {'C', 0x2E, false},
    {'V', 0x2F, false}, {'B', 0x30, false}, {'N', 0x31, false}, {'M', 0x32, false},
    {VK_OEM_COMMA, 0x33, false}, {VK_OEM_PERIOD, 0x34, false}, {VK_OEM_2, 0x35, false},
    {VK_DIVIDE, 0x35, true}, {VK_RSHIFT, 0x36, false}, {VK_MULTIPLY, 0x37, false},
    {VK_MENU, 0x38, false}, {VK_LMENU, 0x38, false}, {VK_RMENU, 0x38, true},
    {VK_SPACE, 0x39, false}, {VK_CAPITAL, 0x3A, false}, {VK_F1, 0x3B, false},
    {VK_F2, 0x3C, false}, {VK_F3, 0x3D, false}, {VK_F4, 0x3E, false}, {VK_F5, 0x3F, false},
    {VK_F6, 0x40, false}, {VK_F7, 0x41, false}, {VK_F8, 0x42, false}, {VK_F9, 0x43, false},
    {VK_F10, 0x44, false}, {VK_NUMLOCK, 0x45, false}, {VK_SCROLL, 0x46, false},
    {VK_HOME, 0x47, true}, {VK_UP, 0x48, true}, {VK_PRIOR, 0x49, true},
    {VK_SUBTRACT, 0x4A, false}, {VK_LEFT, 0x4B, true}, {VK_CLEAR, 0x4C, false},
    {VK_RIGHT, 0x4D, true}, {VK_ADD, 0x4E, false}, {VK_END, 0x4F, true}, {VK_DOWN, 0x50, true},
    {VK_NEXT, 0x51, true}, {VK_INSERT, 0x52, true}, {VK_DELETE, 0x53, true},
    {VK_NUMPAD7, 0x47, false}, {VK_NUMPAD8, 0x48, false}, {VK_NUMPAD9, 0x49, false},
    {VK_NUMPAD4, 0x4B, false}, {VK_NUMPAD5, 0x4C, false}, {VK_NUMPAD6, 0x4D, false},
    {VK_NUMPAD1, 0x4F, false}, {VK_NUMPAD2, 0x50, false}, {VK_NUMPAD3, 0x51, false},
    {VK_NUMPAD0, 0x52, false}, {VK_DECIMAL, 0x53, false}, {VK_F11, 0x57, false},
    {VK_F12, 0x58, false}, {VK_LWIN, 0x5B, true}, {VK_RWIN, 0x5C, true}, {VK_APPS, 0x5D, true},
};

const ScanRow* ScanOf(UINT vk) {
  for (const ScanRow& r : kScans)
    if (r.vk == vk) return &r;
  return nullptr;
}

// Messages carry the generic shift keys; the side shows in the scan code
// and the extended bit.
UINT Generic(UINT vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
  }
  return vk;
}

void SetAsync(UINT vk, bool down) {
  if (down && !(g_async[vk] & 0x80)) g_pressed[vk] = 1;
  g_async[vk] = down ? 0x80 : 0;
}

void Push(const Event& e) {
  {
    std::lock_guard<std::mutex> g(g_inLock);
    g_events.push_back(e);
  }
  user::WakeAll();
}

UINT MouseKeys() {
  UINT mk = 0;
  if (g_converted[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (g_converted[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (g_converted[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (g_converted[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (g_converted[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  return mk;
}

// Where an event goes: the window and its thread.
HWND TargetOf(const Event& e) {
  using namespace user;
  Guard g(Lock());
  if (e.kind == EventKind::Key || e.kind == EventKind::Char) {
    HWND f = GetFocus();
    if (f) return f;
    return CurrentActive();
  }
  if (e.kind == EventKind::Wheel) {
    // The wheel scrolls the window under the pointer, as Windows does by
    // default ("scroll inactive windows when I hover over them"); over no
    // window of ours, the focus window.
    if (HWND under = WindowAt(e.pt)) return under;
    if (HWND f = GetFocus()) return f;
    return CurrentActive();
  }
  HWND c = GetCapture();
  if (c) return c;
  return WindowAt(e.pt);
}

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD time, POINT pt) {
  MSG m{hwnd, message, wParam, lParam, time, pt};
  return m;
}

void ConvertKey(user::Queue* q, const Event& e, HWND target) {
  using namespace user;
  bool focusless = GetFocus() == nullptr;
  UINT vk = Generic(e.vk);
  bool prev;
  {
    Guard g(Lock());
    prev = (g_converted[vk] & 0x80) != 0;
    g_converted[vk] = e.down ? 0x80 : 0;
    if (e.vk != vk) g_converted[e.vk] = e.down ? 0x80 : 0;
  }
  bool alt = (g_converted[VK_MENU] & 0x80) != 0;
  bool ctrl = (g_converted[VK_CONTROL] & 0x80) != 0;
  bool shift = (g_converted[VK_SHIFT] & 0x80) != 0;
  if (e.down) {
    UINT mods = (alt ? MOD_ALT : 0) | (ctrl ? MOD_CONTROL : 0) | (shift ? MOD_SHIFT : 0);
    HWND hk;
    int id;
    if (MatchHotKey(vk, mods, &hk, &id)) {
      MSG m = MakeMsg(hk, WM_HOTKEY, WPARAM(id), MAKELPARAM(mods, vk), e.time, g_cursor);
      DWORD tid = q->tid;
      {
        Guard g(Lock());
        if (Wnd* w = Find(hk)) tid = w->tid;
      }
      PostTo(tid, m);
      return;
    }
  }
  bool sys = (alt && !ctrl) || vk == VK_F10 || focusless;
  if (vk == VK_MENU && !ctrl) sys = true;
  UINT message = e.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM lp = 1 | (LPARAM(e.scan & 0xFF) << 16) | (e.extended ? LPARAM(1) << 24 : 0) |
              ((alt && sys) ? LPARAM(1) << 29 : 0) | ((prev || !e.down) ? LPARAM(1) << 30 : 0) |
              (e.down ? 0 : LPARAM(1) << 31);
  lp &= 0xFFFFFFFF;
  PostInput(q->tid, MakeMsg(target, message, vk, lp, e.time, g_cursor));
}

void ConvertMouse(user::Queue* q, const Event& e, HWND target) {
  using namespace user;
  bool captured = GetCapture() == target;
  LRESULT hit = HTCLIENT;
  if (!captured) {
    hit = SendMessage(target, WM_NCHITTEST, 0, MAKELPARAM(e.pt.x, e.pt.y));
    // A window that lets the point through hands it to its parent.
    int guard = 0;
    while (hit == HTTRANSPARENT && guard++ < 32) {
      HWND parent = GetParent(target);
      if (!parent || !(GetWindowLongPtr(target, GWL_STYLE) & WS_CHILD)) break;
      target = parent;
      hit = SendMessage(target, WM_NCHITTEST, 0, MAKELPARAM(e.pt.x, e.pt.y));
    }
  }
  if (e.kind == EventKind::Move) {
    UINT message = hit == HTCLIENT ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
    if (!captured) SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, message));
    if (!IsWindow(target)) return;
    if (message == WM_MOUSEMOVE) {
      POINT c = e.pt;
      ScreenToClient(target, &c);
      PostInput(q->tid, MakeMsg(target, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(c.x, c.y), e.time, e.pt));
    } else {
      PostInput(q->tid, MakeMsg(target, WM_NCMOUSEMOVE, WPARAM(hit), MAKELPARAM(e.pt.x, e.pt.y), e.time, e.pt));
    }
    return;
  }
  UINT base = e.vk == VK_LBUTTON ? WM_LBUTTONDOWN : e.vk == VK_RBUTTON ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
  UINT message = e.down ? base : base + 1;
  {
    Guard g(Lock());
    g_converted[e.vk] = e.down ? 0x80 : 0;
  }
  // A disabled window takes no clicks (the point lands on it only when it
  // is top-level: a disabled child hands the point to its parent). A press
  // on one brings forward its enabled pop-up, as a modal window's owner
  // does; it neither activates nor raises the disabled window itself.
  if (!captured && !IsWindowEnabled(target)) {
    if (e.down) {
      HWND popup = GetWindow(target, GW_ENABLEDPOPUP);
      if (popup != nullptr) SetActiveWindow(popup);
    }
    return;
  }
  if (e.down) {
    // Timed by when the clicks happened, not by when they are taken from
    // the queue: the difference of 32-bit times also holds across their
    // wrap.
    bool dbl = false;
    DWORD classStyle = DWORD(GetClassLongPtr(target, GCL_STYLE));
    if (g_lastClick.valid && g_lastClick.hwnd == target && g_lastClick.button == e.vk &&
        g_lastClick.stamped == e.stamped && DWORD(e.time - g_lastClick.time) <= GetDoubleClickTime() &&
        std::abs(g_lastClick.pt.x - e.pt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
        std::abs(g_lastClick.pt.y - e.pt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2 &&
        (hit != HTCLIENT || (classStyle & CS_DBLCLKS))) {
      dbl = true;
      g_lastClick.valid = false;
    } else {
      g_lastClick = {target, e.vk, e.time, e.stamped, e.pt, true};
    }
    if (dbl) message = base + 2;
    // A click in any window other than the active one (a child of the
    // active window too) asks it first; an inactive window may be
    // activated.
    HWND top;
    {
      Guard g(Lock());
      top = TopLevelOf(target);
    }
    if (top && target != GetActiveWindow()) {
      LRESULT ma = SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                               MAKELPARAM(hit, message));
      if ((ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) && top != GetActiveWindow())
        ActivateWindow(top, WA_CLICKACTIVE);
      if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return;
      if (!IsWindow(target)) return;
    }
    SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, message));
    if (!IsWindow(target)) return;
    // Parents hear of clicks in their children.
    if (hit == HTCLIENT) {
      HWND child = target;
      for (int depth = 0; depth < 64; depth++) {
        LONG_PTR st = GetWindowLongPtr(child, GWL_STYLE), ex = GetWindowLongPtr(child, GWL_EXSTYLE);
        if (!(st & WS_CHILD) || (ex & WS_EX_NOPARENTNOTIFY)) break;
        HWND parent = GetParent(child);
        if (!parent) break;
        POINT pp = e.pt;
        ScreenToClient(parent, &pp);
        SendMessage(parent, WM_PARENTNOTIFY, MAKEWPARAM(base, 0), MAKELPARAM(pp.x, pp.y));
        child = parent;
      }
      if (!IsWindow(target)) return;
    }
  }
  if (hit == HTCLIENT) {
    POINT c = e.pt;
    ScreenToClient(target, &c);
    PostInput(q->tid, MakeMsg(target, message, MouseKeys(), MAKELPARAM(c.x, c.y), e.time, e.pt));
  } else {
    UINT nc = message - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN;
    PostInput(q->tid, MakeMsg(target, nc, WPARAM(hit), MAKELPARAM(e.pt.x, e.pt.y), e.time, e.pt));
  }
}

}  // namespace

namespace user {

bool PumpInput(Queue* q) {
  for (;;) {
    Event e;
    {
      std::lock_guard<std::mutex> g(g_inLock);
      if (g_events.empty()) return false;
      e = g_events.front();
    }
    HWND target = TargetOf(e);
    DWORD tid = 0;
    {
      Guard g(Lock());
      Wnd* w = Find(target);
      if (w && !w->remote) tid = w->tid;
    }
    if (target && tid != q->tid) {
      Wake(tid, QS_INPUT);
      return false;  // the other thread takes it
    }
    {
      std::lock_guard<std::mutex> g(g_inLock);
      if (g_events.empty()) return false;
      g_events.pop_front();
    }
    if (!target) {
      // Nobody to receive it: the key state still changes.
      if (e.kind == EventKind::Key) {
        Guard g(Lock());
        g_converted[Generic(e.vk)] = e.down ? 0x80 : 0;
      } else if (e.kind == EventKind::Button) {
        Guard g(Lock());
        g_converted[e.vk] = e.down ? 0x80 : 0;
      }
      continue;
    }
    switch (e.kind) {
      case EventKind::Key:
        ConvertKey(q, e, target);
        break;
      case EventKind::Char:
        PostInput(q->tid, MakeMsg(target, WM_CHAR, WPARAM(e.vk & 0xFF), 1, e.time, g_cursor));
        break;
      case EventKind::Move:
      case EventKind::Button:
        ConvertMouse(q, e, target);
        break;
      case EventKind::Wheel: {
        // WM_MOUSEWHEEL: the keys held and the delta (WHEEL_DELTA, 120, a
        // notch; positive away from the user), the pointer in screen
        // coordinates. A window that does not take it hands it to its
        // parent (DefWindowProc).
        const WPARAM wp = MAKEWPARAM(MouseKeys(), static_cast<WORD>(e.vk));
        PostInput(q->tid, MakeMsg(target, WM_MOUSEWHEEL, wp, MAKELPARAM(e.pt.x, e.pt.y), e.time, e.pt));
        break;
      }
    }
    return true;
  }
}

}  // namespace user

// ---------------------------------------------------------------------------
// Injection.

namespace {

void InjectKey(UINT vk, bool down, When when) {
  vk &= 0xFF;
  const ScanRow* s = ScanOf(vk);
  Event e{EventKind::Key, vk, down, s ? s->extended : false, s ? s->scan : 0, {}, when.time, when.stamped};
  {
    std::lock_guard<std::mutex> g(g_inLock);
    SetAsync(vk, e.down);
    SetAsync(Generic(vk), e.down);
    e.pt = g_cursor;
  }
  Push(e);
}

void InjectText(const char* text, When when) {
  if (!text) return;
  for (const char* p = text; *p; p++) {
    char ch = *p;
    if (ch == '\n') ch = '\r';
    SHORT k = VkKeyScan(ch);
    if (k == -1) {
      // No key types it: the character arrives alone.
      Event e{EventKind::Char, UINT(static_cast<unsigned char>(ch)), true, false, 0, {}, when.time, when.stamped};
      Push(e);
      continue;
    }
    bool shift = (k >> 8) & 1;
    bool shiftDown;
    {
      std::lock_guard<std::mutex> g(g_inLock);
      shiftDown = (g_async[VK_SHIFT] & 0x80) != 0;
    }
    UINT vk = UINT(k & 0xFF);
    if (shift && !shiftDown) InjectKey(VK_SHIFT, true, when);
    InjectKey(vk, true, when);
    InjectKey(vk, false, when);
    if (shift && !shiftDown) InjectKey(VK_SHIFT, false, when);
  }
}

void InjectMove(int x, int y, When when) {
  Event e{EventKind::Move, 0, false, false, 0, {x, y}, when.time, when.stamped};
  {
    std::lock_guard<std::mutex> g(g_inLock);
    if (g_clipped) {
      x = std::clamp<int>(x, g_clip.left, std::max(g_clip.left, g_clip.right - 1));
      y = std::clamp<int>(y, g_clip.top, std::max(g_clip.top, g_clip.bottom - 1));
    }
    g_cursor = {x, y};
    e.pt = g_cursor;
  }
  Push(e);
}

void InjectWheel(int delta, When when) {
  Event e{EventKind::Wheel, static_cast<UINT>(static_cast<WORD>(static_cast<short>(delta))), false, false, 0, {},
          when.time, when.stamped};
  {
    std::lock_guard<std::mutex> g(g_inLock);
    e.pt = g_cursor;
  }
  Push(e);
}

void InjectButton(UINT button, bool down, When when) {
  if (button != VK_LBUTTON && button != VK_RBUTTON && button != VK_MBUTTON) return;
  if (GetSystemMetrics(SM_SWAPBUTTON) && button != VK_MBUTTON)
    button = button == VK_LBUTTON ? VK_RBUTTON : VK_LBUTTON;
  Event e{EventKind::Button, button, down, false, 0, {}, when.time, when.stamped};
  {
    std::lock_guard<std::mutex> g(g_inLock);
    SetAsync(button, e.down);
    e.pt = g_cursor;
  }
  Push(e);
}

}  // namespace

void QelInputKey(UINT vk, BOOL down) { InjectKey(vk, down != FALSE, InjectedNow()); }

void QelInputKeyAt(UINT vk, BOOL down, DWORD time) { InjectKey(vk, down != FALSE, {time, true}); }

void QelInputKeyPress(UINT vk) {
  QelInputKey(vk, TRUE);
  QelInputKey(vk, FALSE);
}

void QelInputText(const char* text) { InjectText(text, InjectedNow()); }

void QelInputTextAt(const char* text, DWORD time) { InjectText(text, {time, true}); }

void QelInputMouseMove(int x, int y) { InjectMove(x, y, InjectedNow()); }

void QelInputMouseMoveAt(int x, int y, DWORD time) { InjectMove(x, y, {time, true}); }

void QelInputMouseButton(UINT button, BOOL down) { InjectButton(button, down != FALSE, InjectedNow()); }

void QelInputMouseButtonAt(UINT button, BOOL down, DWORD time) {
  InjectButton(button, down != FALSE, {time, true});
}

void QelInputMouseWheel(int delta) { InjectWheel(delta, InjectedNow()); }

void QelInputMouseWheelAt(int delta, DWORD time) { InjectWheel(delta, {time, true}); }

void QelInputClick(int x, int y, UINT button) {
  QelInputMouseMove(x, y);
  QelInputMouseButton(button, TRUE);
  QelInputMouseButton(button, FALSE);
}

int QelInputPending(void) {
  std::lock_guard<std::mutex> g(g_inLock);
  return static_cast<int>(g_events.size());
}

void QelInputReset(void) {
  {
    std::lock_guard<std::mutex> g(g_inLock);
    g_events.clear();
    memset(g_async, 0, sizeof g_async);
    memset(g_pressed, 0, sizeof g_pressed);
    g_lastClick = Click{};
  }
  {
    user::Guard g(user::Lock());
    memset(g_converted, 0, sizeof g_converted);
  }
  user::ResetKeyState();
}

// ---------------------------------------------------------------------------
// Cursor position and key tables.

BOOL GetCursorPos(LPPOINT pt) {
  if (!pt) return FALSE;
  std::lock_guard<std::mutex> g(g_inLock);
  *pt = g_cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // The pointer moves as if the user moved it.
  QelInputMouseMove(x, y);
  return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
  std::lock_guard<std::mutex> g(g_inLock);
  if (!rect) {
    g_clipped = false;
    return TRUE;
  }
  g_clip = *rect;
  g_clipped = true;
  g_cursor.x = std::clamp<int>(g_cursor.x, g_clip.left, std::max(g_clip.left, g_clip.right - 1));
  g_cursor.y = std::clamp<int>(g_cursor.y, g_clip.top, std::max(g_clip.top, g_clip.bottom - 1));
  return TRUE;
}

SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  std::lock_guard<std::mutex> g(g_inLock);
  SHORT r = static_cast<SHORT>(((g_async[vk] & 0x80) ? 0x8000 : 0) | (g_pressed[vk] ? 1 : 0));
  g_pressed[vk] = 0;
  return r;
}

UINT MapVirtualKey(UINT code, UINT mapType) {
  switch (mapType) {
    case MAPVK_VK_TO_VSC: {
      const ScanRow* s = ScanOf(code);
      return s ? s->scan : 0;
    }
    case MAPVK_VSC_TO_VK:
      for (const ScanRow& r : kScans)
        if (r.scan == code && !r.extended && r.vk != VK_LSHIFT && r.vk != VK_LCONTROL &&
            r.vk != VK_LMENU && !(r.vk >= VK_NUMPAD0 && r.vk <= VK_NUMPAD9) && r.vk != VK_DECIMAL)
          return r.vk;
      return 0;
    case MAPVK_VK_TO_CHAR:
      if (code >= 'A' && code <= 'Z') return code;
      if (code >= '0' && code <= '9') return code;
      for (int ch = 32; ch < 127; ch++) {
        SHORT k = VkKeyScan(static_cast<CHAR>(ch));
        if (k != -1 && UINT(k & 0xFF) == code && !((k >> 8) & 1)) return UINT(ch);
      }
      return 0;
  }
  return 0;
}

SHORT VkKeyScan(CHAR c) {
  unsigned char ch = static_cast<unsigned char>(c);
  if (ch >= 'a' && ch <= 'z') return SHORT(ch - 32);
  if (ch >= 'A' && ch <= 'Z') return SHORT(0x100 | ch);
  if (ch >= '0' && ch <= '9') return SHORT(ch);
  static const char shiftedDigits[] = ")!@#$%^&*(";
  for (int i = 0; i < 10; i++)
    if (shiftedDigits[i] == c) return SHORT(0x100 | ('0' + i));
  struct Row { char plain, shifted; UINT vk; };
  static const Row rows[] = {
      {' ', 0, VK_SPACE},       {'\r', 0, VK_RETURN},     {'\b', 0, VK_BACK},
      {'\t', 0, VK_TAB},        {27, 0, VK_ESCAPE},       {';', ':', VK_OEM_1},
      {'=', '+', VK_OEM_PLUS},  {',', '<', VK_OEM_COMMA}, {'-', '_', VK_OEM_MINUS},
      {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2},    {'`', '~', VK_OEM_3},
      {'[', '{', VK_OEM_4},     {'\\', '|', VK_OEM_5},    {']', '}', VK_OEM_6},
      {'\'', '"', VK_OEM_7},
  };
  for (const Row& r : rows) {
    if (r.plain == c) return SHORT(r.vk);
    if (r.shifted && r.shifted == c) return SHORT(0x100 | r.vk);
  }
  return -1;
}
