// Window classes, the window table, creation and destruction, window longs,
// properties, text and the links between windows.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "user/user_deps.h"
#include "user/user_internal.h"

namespace user {
namespace {

// HWND values: kWndBase | generation << 16 | slot. They stay below 2^31, so
// a window handle survives a trip through a 32-bit number (cross-process
// messages and GWL_HWNDPARENT carry it that way).
constexpr uintptr_t kWndBase = 0x40000000;
// NewSlot refuses once the slot vector holds more than this many entries, so the highest slot
// given out is 0xFFFF and still fits the low 16 bits of a handle.
constexpr size_t kMaxWindows = 0xFFFF;

// The slots and gens vectors run in parallel, indexed by slot number. The functions that work on
// the table take no lock themselves, so their callers hold Lock().
struct Table {
  std::vector<Wnd*> slots{nullptr};  // slot 0 unused
  // Goes up each time a slot is handed out. A handle kept from an earlier window in the same slot
  // then carries the wrong number and SlotOf turns it down.
  std::vector<uint16_t> gens{0};
  std::vector<size_t> free;
  std::vector<HWND> order;  // creation order of live windows
  // Held by pointer so that a Class keeps its address when the vector grows: each Wnd points
  // straight at its class.
  std::vector<std::unique_ptr<Class>> classes;
  ATOM nextAtom = 0xC000;
  HWND desktop = nullptr;
};

Table& T() {
  // Never deleted, so the table can still be used while static objects are being destroyed at
  // exit.
  static Table* t = new Table;
  return *t;
}

// Takes a handle apart and checks it. 0x40010001 gives slot 1 and generation 1, and passes only if
// slot 1 is occupied and its generation is still 1. Null and special values such as HWND_MESSAGE
// fail the first test.
bool SlotOf(HWND hwnd, size_t* slot) {
  uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
  if ((v & ~uintptr_t(0x3FFFFFFF)) != kWndBase) return false;
  size_t s = v & 0xFFFF;
  uint16_t gen = (v >> 16) & 0x3FFF;
  Table& t = T();
  if (s == 0 || s >= t.slots.size() || t.slots[s] == nullptr || t.gens[s] != gen) return false;
  *slot = s;
  return true;
}

// Makes w a live window and returns its handle, or nullptr when the table is full, in which case w
// still belongs to the caller. The slot freed last is used first.
HWND NewSlot(Wnd* w) {
  Table& t = T();
  size_t s;
  if (!t.free.empty()) {
    s = t.free.back();
    t.free.pop_back();
  } else {
    if (t.slots.size() > kMaxWindows) return nullptr;
    s = t.slots.size();
    t.slots.push_back(nullptr);
    t.gens.push_back(0);
  }
  // Raised before use, so the first window in slot 1 gets 0x40010001 and the next one there
  // 0x40020001. The number has 14 bits and wraps to 0 after 0x3FFF, so handle values do come round
  // again after many reuses.
  t.gens[s] = (t.gens[s] + 1) & 0x3FFF;
  t.slots[s] = w;
  HWND h = reinterpret_cast<HWND>(kWndBase | (uintptr_t(t.gens[s]) << 16) | s);
  w->self = h;
  t.order.push_back(h);
  return h;
}

// Deletes the Wnd, so a pointer got earlier from Find is dead after this. The generation stays as
// it is, because the next NewSlot raises it; until then the empty slot makes the old handle fail.
void FreeSlot(HWND hwnd) {
  size_t s;
  if (!SlotOf(hwnd, &s)) return;
  Table& t = T();
  delete t.slots[s];
  t.slots[s] = nullptr;
  t.free.push_back(s);
  t.order.erase(std::remove(t.order.begin(), t.order.end(), hwnd), t.order.end());
}

// A class of the asking instance wins at once. Otherwise the first class that matches is kept as a
// fallback, and a later match replaces it only if that one is global or a system class.
Class* FindClassLocked(LPCSTR name, HINSTANCE instance) {
  if (name == nullptr) return nullptr;
  Table& t = T();
  Class* any = nullptr;
  for (auto& c : t.classes) {
    // A name that is really an atom carries the number in its pointer value and must not be read
    // as a string.
    bool match = IS_INTRESOURCE(name) ? c->atom == LOWORD(name) : EqualNoCase(c->name, name);
    if (!match) continue;
    if (c->instance == instance) return c.get();
    if (any == nullptr || (c->style & CS_GLOBALCLASS) || c->system) any = c.get();
  }
  return any;
}

ATOM AddClass(const WNDCLASSEX& wc) {
  if (wc.lpszClassName == nullptr || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 ||
      wc.cbClsExtra > 40960 || wc.cbWndExtra > 40960) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Guard g(Lock());
  // The system classes have to be in the table before the duplicate test, or a program could
  // register one of their names first.
  EnsureSystemClasses();
  Table& t = T();
  for (auto& c : t.classes) {
    bool same = IS_INTRESOURCE(wc.lpszClassName) ? c->atom == LOWORD(wc.lpszClassName)
                                                  : EqualNoCase(c->name, wc.lpszClassName);
    // Two instances may each register the same name, but the name of a system class is taken for
    // everyone.
    if (same && (c->instance == wc.hInstance || c->system)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_unique<Class>();
  c->atom = t.nextAtom++;
  // A class registered by number gets a text name too: 300 becomes "#300".
  c->name = IS_INTRESOURCE(wc.lpszClassName) ? "#" + std::to_string(LOWORD(wc.lpszClassName))
                                             : std::string(wc.lpszClassName);
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSm = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  // A menu name given as a string is copied, so the caller's buffer may go. A resource number, or
  // null, is kept as the pointer value it came in.
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) {
    c->menuName = wc.lpszMenuName;
  } else {
    c->menuId = wc.lpszMenuName;
  }
  c->extra.assign(size_t(wc.cbClsExtra), 0);
  // Read before the move, after which c is null.
  ATOM atom = c->atom;
  t.classes.push_back(std::move(c));
  return atom;
}

// The menu and class names handed out point into the Class itself, so they last only as long as
// the class stays registered. cbSize is left as the caller set it.
void FillClassInfo(const Class* c, WNDCLASSEX* wc) {
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->clsExtra;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hIconSm = c->iconSm;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  wc->lpszMenuName = c->menuName.empty() ? c->menuId : c->menuName.c_str();
  wc->lpszClassName = c->name.c_str();
}

// The desktop: parent of every top-level window, the size of the screen.
LRESULT CALLBACK DesktopProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

bool g_systemClasses = false;

}  // namespace

// Recursive, so a function that holds it may call another that takes it. CallProc and the Enum
// functions let go of it before they call a procedure or callback, which may take any time and may
// create or destroy windows.
std::recursive_mutex& Lock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

DWORD CurrentTid() {
  // Asked of the kernel once per thread and then remembered.
  thread_local DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}

int CurrentPid() { return static_cast<int>(getpid()); }

std::string Lower(const std::string& s) {
  std::string r = s;
  // tolower is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast.
  for (char& c : r) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return r;
}

// b has to be a real string: callers sort out null and atoms first.
bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Builds the desktop class and window on the first call and does nothing afterwards. Functions
// that look up classes or need the desktop call it first, with Lock() held.
void EnsureSystemClasses() {
  if (g_systemClasses) return;
  // Set before the work is done, so that a call coming back in through RegisterMdiClass returns at
  // once instead of making a second desktop.
  g_systemClasses = true;
  Table& t = T();
  auto c = std::make_unique<Class>();
  c->atom = 0x8001;  // the desktop's class is "#32769"
  c->name = "#32769";
  c->proc = DesktopProc;
  c->system = true;
  // A system colour index plus one stands for a brush in a class background.
  c->background = reinterpret_cast<HBRUSH>(COLOR_BACKGROUND + 1);
  Class* desk = c.get();
  // This is the first class in the table and UnregisterClass never removes a system class, so it
  // stays at the front, where NewRemoteProxy looks for it.
  t.classes.push_back(std::move(c));
  Wnd* w = new Wnd;
  w->cls = desk;
  w->proc = DesktopProc;
  w->style = WS_VISIBLE | WS_CLIPCHILDREN | WS_POPUP;
  w->rect = {0, 0, Metric(SM_CXSCREEN), Metric(SM_CYSCREEN)};
  // The client rectangle is measured from the window's own corner. The desktop has no frame and
  // sits at 0,0, so both rectangles are equal.
  w->client = w->rect;
  w->created = true;
  t.desktop = NewSlot(w);
  desk->windows++;
  RegisterMdiClass();
}

// Adds a class without looking for duplicates. The system flag makes AddClass refuse the same name
// later and UnregisterClass pass over the class, and FindClassLocked offers it to every instance.
void AddSystemClass(const char* name, WNDPROC proc, HBRUSH background, UINT style) {
  Table& t = T();
  auto c = std::make_unique<Class>();
  c->atom = t.nextAtom++;
  c->name = name;
  c->proc = proc;
  c->style = style | CS_GLOBALCLASS;
  c->background = background;
  c->system = true;
  t.classes.push_back(std::move(c));
}

// The pointer is good only while Lock() is held, since another thread may destroy the window.
// After letting go of the lock, look the handle up again. Unlike Get, this leaves the last error
// alone.
Wnd* Find(HWND hwnd) {
  size_t s;
  if (!SlotOf(hwnd, &s)) return nullptr;
  return T().slots[s];
}

Wnd* Get(HWND hwnd) {
  Wnd* w = Find(hwnd);
  if (w == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

HWND Desktop() {
  EnsureSystemClasses();
  return T().desktop;
}

// Without the null test, a null handle would count as the desktop before the desktop has been
// made.
bool IsDesktop(HWND hwnd) { return hwnd != nullptr && hwnd == T().desktop; }

// Returns a copy in creation order, not z-order, so the caller can walk it while windows come and
// go.
std::vector<HWND> AllWindows() { return T().order; }

Class* FindClass(LPCSTR name, HINSTANCE instance) { return FindClassLocked(name, instance); }

// Gives a window of another process a handle in this one. The pair of process id and foreign
// handle identifies it, and an existing proxy is returned again, so one foreign window has one
// handle here. The proxy is not put among any window's children.
HWND NewRemoteProxy(int pid, uint32_t remoteHwnd) {
  Guard g(Lock());
  EnsureSystemClasses();
  for (HWND h : T().order) {
    Wnd* w = Find(h);
    if (w && w->remote && w->far.pid == pid && w->far.hwnd == remoteHwnd) return h;
  }
  Wnd* w = new Wnd;
  w->remote = true;
  w->far.pid = pid;
  w->far.hwnd = remoteHwnd;
  w->created = true;
  // A proxy borrows the desktop's class so that code reading w->cls finds one.
  w->cls = T().classes.front().get();
  return NewSlot(w);
}

// Screen position of the client area's top left corner. A window's rect is relative to its
// parent's client area, and its client rect to its own corner. A child at 10,20 with client offset
// 1,1, in a top-level window at 100,100 with client offset 4,30, gives 11+104, 21+130, which is
// 115,151.
POINT ClientOrigin(Wnd* w) {
  POINT p{w->rect.left + w->client.left, w->rect.top + w->client.top};
  if (w->parent && !IsDesktop(w->parent)) {
    Wnd* p2 = Find(w->parent);
    if (p2) {
      POINT o = ClientOrigin(p2);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

// Only the parent's client origin is added, not the window's own client offset: the child at 10,20
// in a parent whose client area starts at 104,130 lies at 114,150.
RECT ScreenRect(Wnd* w) {
  RECT r = w->rect;
  if (w->parent && !IsDesktop(w->parent)) {
    Wnd* p = Find(w->parent);
    if (p) {
      POINT o = ClientOrigin(p);
      OffsetRect(&r, o.x, o.y);
    }
  }
  return r;
}

// True only if the window and each ancestor below the desktop have WS_VISIBLE. A parent handle
// that no longer resolves counts as hidden.
bool VisibleTree(Wnd* w) {
  while (w) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!w->parent || IsDesktop(w->parent)) return true;
    w = Find(w->parent);
  }
  return false;
}

// Climbs only through windows with WS_CHILD, so a popup or overlapped window is its own answer. A
// dead handle gives nullptr.
HWND TopLevelOf(HWND hwnd) {
  Wnd* w = Find(hwnd);
  while (w && (w->style & WS_CHILD) && w->parent && !IsDesktop(w->parent)) {
    Wnd* p = Find(w->parent);
    if (!p) break;
    w = p;
  }
  return w ? w->self : nullptr;
}

// Runs the window's procedure directly in the calling thread. The procedure pointer is copied
// under the lock and called without it. A dead handle gives 0, which CreateWindowEx reads as a
// refusal when the message is WM_NCCREATE.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  // The hook sees the message before the procedure does.
  if (AnyHook(WH_CALLWNDPROC)) {
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    CallHooks(WH_CALLWNDPROC, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace user

using namespace user;

// ---------------------------------------------------------------------------
// Classes.

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The older structure has no small icon, so hIconSm stays null from the zeroed copy.
  WNDCLASSEX ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return AddClass(ex);
}

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddClass(*wc);
}

// Removes a class only for the instance that registered it. System classes are passed over, so
// asking for one ends in ERROR_CLASS_DOES_NOT_EXIST.
BOOL UnregisterClass(LPCSTR className, HINSTANCE hInstance) {
  Guard g(Lock());
  EnsureSystemClasses();
  Table& t = T();
  for (auto it = t.classes.begin(); it != t.classes.end(); ++it) {
    Class* c = it->get();
    bool match = IS_INTRESOURCE(className) ? c->atom == LOWORD(className)
                                           : (className && EqualNoCase(c->name, className));
    if (!match || c->system || c->instance != hInstance) continue;
    // Live windows point at their class, so the class may go only when its count is back to zero.
    if (c->windows > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    t.classes.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

BOOL GetClassInfoEx(HINSTANCE hInstance, LPCSTR className, LPWNDCLASSEX wc) {
  Guard g(Lock());
  EnsureSystemClasses();
  Class* c = FindClassLocked(className, hInstance);
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  FillClassInfo(c, wc);
  // The atom serves as the true result.
  return c->atom;
}

BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR className, LPWNDCLASS wc) {
  WNDCLASSEX ex{};
  BOOL r = GetClassInfoEx(hInstance, className, &ex);
  if (!r) return FALSE;
  wc->style = ex.style;
  wc->lpfnWndProc = ex.lpfnWndProc;
  wc->cbClsExtra = ex.cbClsExtra;
  wc->cbWndExtra = ex.cbWndExtra;
  wc->hInstance = ex.hInstance;
  wc->hIcon = ex.hIcon;
  wc->hCursor = ex.hCursor;
  wc->hbrBackground = ex.hbrBackground;
  wc->lpszMenuName = ex.lpszMenuName;
  wc->lpszClassName = ex.lpszClassName;
  return r;
}

int GetClassName(HWND hwnd, LPSTR buffer, int size) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w || !buffer || size <= 0) return 0;
  // A window of another process: its class as the last walk saw it.
  const std::string& n = w->remote ? w->far.className : w->cls->name;
  // Cuts the name to leave room for the terminator: "Button" into a buffer of 4 gives "But" and
  // returns 3.
  int len = std::min<int>(static_cast<int>(n.size()), size - 1);
  memcpy(buffer, n.data(), size_t(len));
  buffer[len] = 0;
  return len;
}

namespace {

bool ClassPtrIndex(int index) {
  return index == GCL_WNDPROC || index == GCL_HMODULE || index == GCL_MENUNAME;
}

// Does the work of all the class long and word functions. It stores the old value in *value and,
// if set is not null, writes the new one. Indexes from 0 up are byte offsets into the class's
// extra bytes, negative ones name a field. The data belongs to the class, so a change is seen
// through each of its windows.
bool ClassField(HWND hwnd, int index, LONG_PTR* value, const LONG_PTR* set, size_t width) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w) return false;
  Class* c = w->cls;
  if (index >= 0) {
    // The whole value must fit: with 8 extra bytes and a width of 4, index 4 is accepted and index
    // 5 is not.
    if (size_t(index) + width > c->extra.size()) {
      SetLastError(ERROR_INVALID_INDEX);
      return false;
    }
    LONG_PTR old = 0;
    memcpy(&old, &c->extra[size_t(index)], width);
    // Fewer than eight bytes were copied, so the value is widened by its own type: a LONG keeps
    // its sign, a WORD does not.
    if (width == 4) old = static_cast<LONG>(old);
    if (width == 2) old = static_cast<WORD>(old);
    if (set) memcpy(&c->extra[size_t(index)], set, width);
    *value = old;
    return true;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GCL_HBRBACKGROUND: old = reinterpret_cast<LONG_PTR>(c->background);
      if (set) c->background = reinterpret_cast<HBRUSH>(*set);
      break;
    case GCL_HCURSOR: old = reinterpret_cast<LONG_PTR>(c->cursor);
      if (set) c->cursor = reinterpret_cast<HCURSOR>(*set);
      break;
    case GCL_HICON: old = reinterpret_cast<LONG_PTR>(c->icon);
      if (set) c->icon = reinterpret_cast<HICON>(*set);
      break;
    case GCL_HICONSM: old = reinterpret_cast<LONG_PTR>(c->iconSm);
      if (set) c->iconSm = reinterpret_cast<HICON>(*set);
      break;
    case GCL_WNDPROC: old = reinterpret_cast<LONG_PTR>(c->proc);
      // Windows copy the procedure when they are made, so this affects only windows created later.
      if (set) c->proc = reinterpret_cast<WNDPROC>(*set);
      break;
    case GCL_STYLE: old = c->style;
      if (set) c->style = static_cast<UINT>(*set);
      break;
    case GCL_HMODULE: old = reinterpret_cast<LONG_PTR>(c->instance);
      // The instance is part of how a class is found, so lookups and UnregisterClass go by the new
      // value from here on.
      if (set) c->instance = reinterpret_cast<HINSTANCE>(*set);
      break;
    // The sizes, the atom and the menu name can only be read here: a set changes nothing, yet
    // succeeds and returns the present value.
    case GCL_CBWNDEXTRA: old = c->wndExtra; break;
    case GCL_CBCLSEXTRA: old = c->clsExtra; break;
    case GCW_ATOM: old = c->atom; break;
    case GCL_MENUNAME:
      old = reinterpret_cast<LONG_PTR>(c->menuName.empty() ? c->menuId : c->menuName.c_str());
      break;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return false;
  }
  *value = old;
  return true;
}

}  // namespace

// A result of 0 may be a stored zero or a failure; on failure the last error has been set.
ULONG_PTR GetClassLongPtr(HWND hwnd, int index) {
  LONG_PTR v = 0;
  return ClassField(hwnd, index, &v, nullptr, sizeof(LONG_PTR)) ? ULONG_PTR(v) : 0;
}

ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) {
  LONG_PTR v = 0;
  return ClassField(hwnd, index, &v, &value, sizeof(LONG_PTR)) ? ULONG_PTR(v) : 0;
}

// The 32-bit forms refuse the fields that hold pointers: a pointer cut to 32
// bits would be called or freed later.
DWORD GetClassLong(HWND hwnd, int index) {
  if (ClassPtrIndex(index)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR v = 0;
  return ClassField(hwnd, index, &v, nullptr, 4) ? DWORD(v) : 0;
}

DWORD SetClassLong(HWND hwnd, int index, LONG value) {
  if (ClassPtrIndex(index)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR v = 0, nv = value;
  // ClassField copies extra bytes from the front of nv, so the 32-bit value is laid there byte for
  // byte. For a negative index nv is used as a number and keeps the sign-extended value.
  if (index >= 0) {
    int32_t v32 = value;
    memcpy(&nv, &v32, 4);
  }
  return ClassField(hwnd, index, &v, &nv, 4) ? DWORD(v) : 0;
}

WORD GetClassWord(HWND hwnd, int index) {
  LONG_PTR v = 0;
  return ClassField(hwnd, index, &v, nullptr, 2) ? WORD(v) : 0;
}

WORD SetClassWord(HWND hwnd, int index, WORD value) {
  LONG_PTR v = 0, nv = 0;
  memcpy(&nv, &value, 2);
  // A named field takes the value as a number; the bytes copied above serve the extra-byte case.
  if (index < 0) nv = value;
  return ClassField(hwnd, index, &v, &nv, 2) ? WORD(v) : 0;
}

// ---------------------------------------------------------------------------
// Creation.

namespace {

// Takes w out of its parent's child list but leaves w->parent as it was. Does nothing if the
// parent is gone.
void Unlink(Wnd* w) {
  if (Wnd* p = Find(w->parent)) {
    p->children.erase(std::remove(p->children.begin(), p->children.end(), w->self),
                      p->children.end());
  }
}

// Inserts w among its parent's children: at the top, but below topmost
// windows unless it is topmost itself.
void LinkTop(Wnd* w) {
  Wnd* p = Find(w->parent);
  if (!p) return;
  auto& ch = p->children;
  // The front of the list is the top of the z-order. With children T1, T2, A, of which the first
  // two are topmost, an ordinary window goes in at position 2, giving T1, T2, new, A.
  size_t pos = 0;
  if (!(w->exStyle & WS_EX_TOPMOST)) {
    while (pos < ch.size()) {
      Wnd* c = Find(ch[pos]);
      if (!c || !(c->exStyle & WS_EX_TOPMOST)) break;
      pos++;
    }
  }
  ch.insert(ch.begin() + long(pos), w->self);
}

// Destroys a window whose creation failed before WM_CREATE.
void FailCreation(HWND hwnd);

}  // namespace

namespace user {
void LinkAtTop(Wnd* w) { LinkTop(w); }
void UnlinkFromParent(Wnd* w) { Unlink(w); }
}  // namespace user

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE hInstance,
                    LPVOID param) {
  // The standard classes of the dialog and control code exist before the
  // first window is made, as Windows' built-in classes do.
  if (plat::UiSystemClasses != nullptr) plat::UiSystemClasses();
  if (plat::ControlsRegisterClasses != nullptr) plat::ControlsRegisterClasses();
  // The creating thread owns the window, so it has a message queue from
  // now on: a message another thread posts to the window before this thread
  // first looks at its queue waits there instead of being refused.
  ThisQueue();
  // An MDI child made directly goes through its MDI client, as
  // WM_MDICREATE would make it.
  if ((exStyle & WS_EX_MDICHILD) && !MdiCreating() && IsMdiClient(parent)) {
    return CreateMDIWindow(className, windowName, style, x, y, width, height, parent, hInstance,
                           reinterpret_cast<LPARAM>(param));
  }
  // A top-level window without a menu gets its class's menu.
  if (!menu && !(style & WS_CHILD) && LoadMenu) {
    LPCSTR menuName = nullptr;
    HINSTANCE menuInstance = nullptr;
    // LoadMenu is called without the lock, when the class might already be unregistered, so the
    // name is copied and the copy has to outlive the block below.
    std::string nameCopy;
    {
      Guard g(Lock());
      EnsureSystemClasses();
      if (Class* c = FindClassLocked(className, hInstance)) {
        nameCopy = c->menuName;
        menuName = c->menuName.empty() ? c->menuId : nameCopy.c_str();
        menuInstance = c->instance;
      }
    }
    if (menuName) menu = LoadMenu(menuInstance, menuName);
  }
  HWND hwnd;
  CREATESTRUCT cs{};
  {
    Guard g(Lock());
    EnsureSystemClasses();
    Class* c = FindClassLocked(className, hInstance);
    if (!c) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A message-only parent is treated as no parent, so the window is made under the desktop. This
    // has to come before Get, which would reject the special value.
    if (parent == HWND_MESSAGE) parent = nullptr;
    if (parent && !Get(parent)) return nullptr;
    if ((style & WS_CHILD) && !parent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    Wnd* w = new Wnd;
    w->cls = c;
    // The window has its own copy, so replacing the class's procedure later leaves it alone.
    w->proc = c->proc;
    w->style = style;
    w->exStyle = exStyle;
    w->instance = hInstance;
    w->tid = CurrentTid();
    w->extra.assign(size_t(c->wndExtra), 0);
    // The menu argument has two meanings: for a child window it is the control id, for other
    // windows a real menu.
    if (style & WS_CHILD) {
      w->parent = parent;
      w->id = reinterpret_cast<LONG_PTR>(menu);
    } else {
      w->parent = Desktop();
      // The owner of a top-level window is the top-level window of the
      // parent given.
      if (parent) w->owner = TopLevelOf(parent);
      w->menu = menu;
      if (!(style & WS_POPUP)) w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
    }
    // Positions: CW_USEDEFAULT places overlapped windows on the screen and
    // gives them three quarters of it.
    if (x == CW_USEDEFAULT) {
      if ((style & (WS_CHILD | WS_POPUP)) == 0) {
        x = 32;
        y = 32;
      } else {
        x = 0;
        y = 0;
      }
    }
    // The width decides for both: if it is CW_USEDEFAULT, the height given is ignored. On a 1920
    // by 1080 screen an overlapped window gets 1440 by 810.
    if (width == CW_USEDEFAULT) {
      if ((style & (WS_CHILD | WS_POPUP)) == 0) {
        width = Metric(SM_CXSCREEN) * 3 / 4;
        height = Metric(SM_CYSCREEN) * 3 / 4;
      } else {
        width = 0;
        height = 0;
      }
    }
    if (width < 0) width = 0;
    // This also covers CW_USEDEFAULT given for the height alone: it is the lowest int and ends as
    // 0.
    if (height < 0) height = 0;
    w->rect = {x, y, x + width, y + height};
    w->normal = w->rect;
    hwnd = NewSlot(w);
    if (!hwnd) {
      // NewSlot has not taken the window over, so it is freed here.
      delete w;
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // From here on the class cannot be unregistered, and giving up means going through
    // FailCreation, which lowers the count and unlinks the window again.
    c->windows++;
    LinkTop(w);
    cs.lpCreateParams = param;
    cs.hInstance = hInstance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    // The procedure sees the style as the caller gave it, without the bits added for overlapped
    // windows.
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
  }

  if (AnyHook(WH_CBT)) {
    CBT_CREATEWND cbt{&cs, HWND_TOP};
    // A nonzero answer from the hook stops the creation before the window has had any message from
    // this function.
    if (CallHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd),
                  reinterpret_cast<LPARAM>(&cbt))) {
      FailCreation(hwnd);
      return nullptr;
    }
  }

  // Sizes the window may take: overlapped and sizable windows are asked.
  if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
    MINMAXINFO mmi;
    MinMaxInfo(hwnd, &mmi);
    Guard g(Lock());
    // The lock was released, so the window may have been destroyed meanwhile. It is looked up
    // again by handle here and after each of the following messages.
    if (Wnd* w = Find(hwnd)) {
      int cx = std::min<int>(cs.cx, mmi.ptMaxTrackSize.x);
      int cy = std::min<int>(cs.cy, mmi.ptMaxTrackSize.y);
      // The minimum is applied after the maximum and wins if they clash: 900 with a maximum of 800
      // and a minimum of 1000 becomes 1000.
      if (cx < mmi.ptMinTrackSize.x) cx = mmi.ptMinTrackSize.x;
      if (cy < mmi.ptMinTrackSize.y) cy = mmi.ptMinTrackSize.y;
      cs.cx = std::max(cx, 0);
      cs.cy = std::max(cy, 0);
      w->rect.right = w->rect.left + cs.cx;
      w->rect.bottom = w->rect.top + cs.cy;
      w->normal = w->rect;
    }
  }

  if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    FailCreation(hwnd);
    // Set after FailCreation, since the window's procedure runs in there and may change the last
    // error.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return nullptr;
    w->created = true;
  }
  // The client area.
  RECT r;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return nullptr;
    r = w->rect;
  }
  RECT cr = r;
  CallProc(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&cr));
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return nullptr;
    // The procedure shrank cr from the window rectangle to the client area, in the parent's
    // coordinates. Subtracting the window's corner makes it relative: 100,100,500,400 cut to
    // 104,130,496,396 gives 4,30,396,296.
    w->client = {cr.left - r.left, cr.top - r.top, cr.right - r.left, cr.bottom - r.top};
    // A window smaller than its frame gets an empty client area, not one with negative size.
    if (w->client.right < w->client.left) w->client.right = w->client.left;
    if (w->client.bottom < w->client.top) w->client.bottom = w->client.top;
  }
  // By now the window is complete enough for the full DestroyWindow. The procedure may have
  // destroyed it already, hence the test.
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  // WM_SIZE and WM_MOVE report the size and place the window got.
  RECT client;
  POINT origin;
  DWORD st;
  HWND par;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return nullptr;
    client = w->client;
    origin = {w->rect.left + w->client.left, w->rect.top + w->client.top};
    st = w->style;
    par = (w->style & WS_CHILD) ? w->parent : nullptr;
    // A new window starts with its frame and its whole client area waiting to be painted. The
    // update rectangle is in client coordinates and so starts at 0,0.
    w->ncDirty = true;
    w->invalid = true;
    w->erase = true;
    w->update = {0, 0, client.right - client.left, client.bottom - client.top};
  }
  CallProc(hwnd, WM_SIZE, SIZE_RESTORED,
           MAKELPARAM(client.right - client.left, client.bottom - client.top));
  CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if (!IsWindow(hwnd)) return nullptr;
  // Parents hear of new children unless the child says otherwise.
  if (par && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
    HWND p = par;
    HWND child = hwnd;
    // Each ancestor is told, up to and including the first that is not a child itself or has
    // WS_EX_NOPARENTNOTIFY. For a button in a panel in a main window, both the panel and the main
    // window hear of the button.
    while (p && !IsDesktop(p)) {
      SendMessage(p, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, LOWORD(menu)),
                  reinterpret_cast<LPARAM>(child));
      Guard g(Lock());
      Wnd* pw = Find(p);
      if (!pw || !(pw->style & WS_CHILD) || (pw->exStyle & WS_EX_NOPARENTNOTIFY)) break;
      p = pw->parent;
    }
  }
  if (!IsWindow(hwnd)) return nullptr;
  if (st & WS_VISIBLE) {
    {
      Guard g(Lock());
      // The bits were in the style while the creation messages ran. They are cleared so that
      // ShowWindow finds a hidden, normal window and carries out the change; the command comes
      // from the copy in st.
      if (Wnd* w = Find(hwnd)) w->style &= ~DWORD(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    }
    int cmd = (st & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (st & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW;
    ShowWindow(hwnd, cmd);
  } else if (st & (WS_MINIMIZE | WS_MAXIMIZE)) {
    {
      Guard g(Lock());
      if (Wnd* w = Find(hwnd)) w->style &= ~DWORD(WS_MINIMIZE | WS_MAXIMIZE);
    }
    // A hidden window is put into its minimized or maximized state and then hidden again.
    ShowWindow(hwnd, (st & WS_MINIMIZE) ? SW_MINIMIZE : SW_MAXIMIZE);
    ShowWindow(hwnd, SW_HIDE);
  }
  if (!IsWindow(hwnd)) return nullptr;
  StartListening();
  return hwnd;
}

namespace {

// The last step of a window's life. The drawing and scroll bar code is told while the handle still
// resolves; then every link to the window is cut before its Wnd is deleted.
void FinalFree(HWND hwnd) {
  if (plat::GdiWindowDestroyed) plat::GdiWindowDestroyed(hwnd);
  // A later window can be given the same handle: it must start with
  // default bars, not this window's range and position.
  if (plat::ScrollBarWindowDestroyed) plat::ScrollBarWindowDestroyed(hwnd);
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  if (!w) return;
  Unlink(w);
  // Owner and last popup are stored as handles. Left in place, they could later match a new window
  // with the same value.
  for (HWND h : T().order) {
    Wnd* o = Find(h);
    if (o && o->owner == hwnd) o->owner = nullptr;
    if (o && o->lastActivePopup == hwnd) o->lastActivePopup = nullptr;
  }
  if (w->cls) w->cls->windows--;
  FreeSlot(hwnd);
}

// A window refused at WM_NCCREATE (or by a CBT hook) still gets
// WM_NCDESTROY, so that what its procedure set up can go.
void FailCreation(HWND hwnd) {
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    if (!w) return;
    // Makes a DestroyWindow called from the WM_NCDESTROY handler return at once instead of tearing
    // the window down a second time.
    w->destroying = true;
  }
  CallProc(hwnd, WM_NCDESTROY, 0, 0);
  PurgeWindow(hwnd);
  FinalFree(hwnd);
}

// Expects the window to be marked as destroying already. WM_DESTROY goes from the top down and
// WM_NCDESTROY from the bottom up: for A with child B the order is A destroy, B destroy, B
// ncdestroy, A ncdestroy. Children do not pass through DestroyWindow, so they cause no CBT hook
// call or parent notification.
void DestroyTree(HWND hwnd) {
  CallProc(hwnd, WM_DESTROY, 0, 0);
  // The child list can change while a child is destroyed, so it is searched afresh each round. The
  // destroying mark keeps a child from being picked twice.
  for (;;) {
    HWND child = nullptr;
    {
      Guard g(Lock());
      Wnd* w = Find(hwnd);
      if (!w) return;
      for (HWND c : w->children) {
        Wnd* cw = Find(c);
        if (cw && !cw->destroying) {
          cw->destroying = true;
          child = c;
          break;
        }
      }
    }
    if (!child) break;
    WindowGoingAway(child);
    DestroyTree(child);
  }
  CallProc(hwnd, WM_NCDESTROY, 0, 0);
  HMENU menu = nullptr;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    // Read after WM_NCDESTROY, so a menu the procedure has taken off with SetMenu is spared. A
    // child window has an id instead of a menu.
    if (w && !(w->style & WS_CHILD)) menu = w->menu;
  }
  PurgeWindow(hwnd);
  ClipboardWindowDestroyed(hwnd);
  HotKeysWindowDestroyed(hwnd);
  // IsMenu guards against a menu the program has already destroyed itself.
  if (menu && DestroyMenu && (!IsMenu || IsMenu(menu))) DestroyMenu(menu);
  FinalFree(hwnd);
}

}  // namespace

// Asks the CBT hook, destroys owned windows, tells the parents, hides the window and then takes
// down the tree. The steps run without the lock, so they use the parent, style and id saved at the
// start.
BOOL DestroyWindow(HWND hwnd) {
  HWND parent;
  DWORD style, exStyle;
  LONG_PTR id;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return FALSE;
    // A proxy only stands for a window of another process, and the desktop has to outlive all
    // others.
    if (IsDesktop(hwnd) || w->remote) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A procedure may call DestroyWindow again from its own WM_DESTROY; that counts as success.
    if (w->destroying) return TRUE;
    parent = w->parent;
    style = w->style;
    exStyle = w->exStyle;
    id = w->id;
  }
  if (AnyHook(WH_CBT) && CallHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0))
    return FALSE;
  {
    Guard g(Lock());
    Wnd* w = Find(hwnd);
    // Tested again because the hook ran without the lock and may have destroyed the window itself.
    if (!w || w->destroying) return TRUE;
    w->destroying = true;
  }
  // Windows it owns go first.
  for (;;) {
    HWND owned = nullptr;
    {
      Guard g(Lock());
      for (HWND h : T().order) {
        Wnd* o = Find(h);
        if (o && o->owner == hwnd && !o->destroying) {
          owned = h;
          break;
        }
      }
    }
    if (!owned) break;
    // If a hook refuses, the owned window survives. Its owner is then cleared below, or the search
    // would find it again without end.
    DestroyWindow(owned);
    Guard g(Lock());
    if (Wnd* o = Find(owned)) o->owner = nullptr;  // its procedure refused
  }
  if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
    HWND p = parent;
    while (p && !IsDesktop(p)) {
      SendMessage(p, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, LOWORD(id)),
                  reinterpret_cast<LPARAM>(hwnd));
      Guard g(Lock());
      Wnd* pw = Find(p);
      if (!pw || !(pw->style & WS_CHILD) || (pw->exStyle & WS_EX_NOPARENTNOTIFY)) break;
      p = pw->parent;
    }
  }
  if (exStyle & WS_EX_MDICHILD) MdiChildDestroyed(parent, hwnd);
  if (style & WS_VISIBLE) {
    SetPos(hwnd, nullptr, 0, 0, 0, 0,
           SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  WindowGoingAway(hwnd);
  // The steps above call into other code, which may have finished the window off.
  if (!IsWindow(hwnd)) return TRUE;
  DestroyTree(hwnd);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Links.

HWND GetParent(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w) return nullptr;
  // A child gives its parent, a popup its owner. An overlapped window gives nullptr even if it has
  // an owner.
  if (w->style & WS_CHILD) return IsDesktop(w->parent) ? nullptr : w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w || IsDesktop(hwnd)) return nullptr;
  switch (flags) {
    // Unlike GetParent, this returns the desktop for a top-level window.
    case GA_PARENT: return w->parent;
    case GA_ROOT: return TopLevelOf(hwnd);
    case GA_ROOTOWNER: {
      HWND h = TopLevelOf(hwnd);
      // Follows the owners to the end: a message box owned by a dialog owned by the main window
      // gives the main window.
      for (Wnd* o = Find(h); o && o->owner; o = Find(o->owner)) h = o->owner;
      return h;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
  HWND old;
  {
    Guard g(Lock());
    Wnd* w = Get(child);
    if (!w || IsDesktop(child)) return nullptr;
    if (!newParent) newParent = Desktop();
    Wnd* p = Get(newParent);
    if (!p) return nullptr;
    // A window cannot become its own descendant.
    for (Wnd* a = p; a; a = Find(a->parent)) {
      if (a == w) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      if (IsDesktop(a->self)) break;
    }
    old = w->parent;
    // The screen position and Unlink both depend on the old parent, so they come before w->parent
    // changes.
    RECT screen = ScreenRect(w);
    Unlink(w);
    w->parent = newParent;
    POINT o = IsDesktop(newParent) ? POINT{0, 0} : ClientOrigin(p);
    // The window keeps its place on the screen.
    w->rect = screen;
    // With the window at 114,150 on the screen and the new parent's client area starting at 50,60,
    // the new position is 64,90.
    OffsetRect(&w->rect, -o.x, -o.y);
    LinkTop(w);
  }
  Invalidate(child, nullptr, true, true);
  return IsDesktop(old) ? Desktop() : old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w) return nullptr;
  switch (cmd) {
    case GW_CHILD:
      return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER:
      return w->owner;
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    // Siblings are stored from top to bottom, so next means the one below and previous the one
    // above. At either end the answer is nullptr.
    case GW_HWNDPREV: {
      Wnd* p = Find(w->parent);
      if (!p) return nullptr;
      auto& ch = p->children;
      if (ch.empty()) return nullptr;
      if (cmd == GW_HWNDFIRST) return ch.front();
      if (cmd == GW_HWNDLAST) return ch.back();
      auto it = std::find(ch.begin(), ch.end(), hwnd);
      if (it == ch.end()) return nullptr;
      if (cmd == GW_HWNDNEXT) return (it + 1 == ch.end()) ? nullptr : *(it + 1);
      return it == ch.begin() ? nullptr : *(it - 1);
    }
    case GW_ENABLEDPOPUP:
      // Goes by creation order, not z-order: the oldest owned window that is visible and enabled
      // is returned.
      for (HWND h : T().order) {
        Wnd* o = Find(h);
        if (o && o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return h;
      }
      return nullptr;
  }
  SetLastError(ERROR_INVALID_GW_COMMAND);
  return nullptr;
}

HWND GetTopWindow(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Get(hwnd ? hwnd : Desktop());
  if (!w) return nullptr;
  return w->children.empty() ? nullptr : w->children.front();
}

HWND GetLastActivePopup(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w) return nullptr;
  // With no popup recorded, or one that has since gone, the window itself is the answer.
  if (w->lastActivePopup && Find(w->lastActivePopup)) return w->lastActivePopup;
  return hwnd;
}

int GetDlgCtrlID(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w || !(w->style & WS_CHILD)) return 0;
  return static_cast<int>(w->id);
}

// Climbs parent links as long as the window has WS_CHILD, so a window is not its own child and
// owned popups do not count.
BOOL IsChild(HWND parent, HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  if (!Find(parent)) return FALSE;
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == parent) return TRUE;
    w = Find(w->parent);
  }
  return FALSE;
}

namespace {

// Lists each window before its own children, from the top of the z-order down: A with a1 and a2,
// then B, gives A, a1, a2, B. Needs the lock held by the caller.
void CollectDescendants(HWND hwnd, std::vector<HWND>& out) {
  Wnd* w = Find(hwnd);
  if (!w) return;
  for (HWND c : w->children) {
    out.push_back(c);
    CollectDescendants(c, out);
  }
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lParam) {
  std::vector<HWND> list;
  {
    Guard g(Lock());
    if (!parent) parent = Desktop();
    if (!Get(parent) || !fn) return FALSE;
    CollectDescendants(parent, list);
  }
  // The callbacks work from a snapshot and run without the lock. Windows destroyed meanwhile are
  // skipped and new ones are not visited.
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!fn(h, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC fn, LPARAM lParam) {
  std::vector<HWND> list;
  {
    Guard g(Lock());
    if (!fn) return FALSE;
    list = Find(Desktop())->children;
  }
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!fn(h, lParam)) return FALSE;
  }
  return TRUE;
}

// Visits this process's top-level windows first and then those of other processes.
BOOL EnumDesktopWindows(HDESK, WNDENUMPROC fn, LPARAM lParam) {
  std::vector<HWND> list;
  {
    Guard g(Lock());
    if (!fn) return FALSE;
    for (HWND h : Find(Desktop())->children) {
      Wnd* w = Find(h);
      if (w && !w->remote) list.push_back(h);
    }
  }
  std::vector<HWND> remote = ListRemoteWindows();
  list.insert(list.end(), remote.begin(), remote.end());
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!fn(h, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC fn, LPARAM lParam) {
  std::vector<HWND> list;
  {
    Guard g(Lock());
    if (!fn) return FALSE;
    for (HWND h : Find(Desktop())->children) {
      Wnd* w = Find(h);
      if (w && !w->remote && w->tid == threadId) list.push_back(h);
    }
  }
  bool any = false;
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    any = true;
    if (!fn(h, lParam)) return FALSE;
  }
  // TRUE needs at least one window visited, so a thread without windows gives FALSE.
  return any ? TRUE : FALSE;
}

HWND FindWindowEx(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
  {
    Guard g(Lock());
    EnsureSystemClasses();
    HWND p = parent ? parent : Desktop();
    Wnd* pw = Get(p);
    if (!pw) return nullptr;
    // With childAfter given, children are skipped up to and including it. If it is not among them,
    // nothing is found.
    bool passed = childAfter == nullptr;
    for (HWND h : pw->children) {
      if (!passed) {
        passed = h == childAfter;
        continue;
      }
      Wnd* w = Find(h);
      if (!w || w->remote) continue;
      if (className) {
        bool match = IS_INTRESOURCE(className) ? w->cls->atom == LOWORD(className)
                                               : EqualNoCase(w->cls->name, className);
        if (!match) continue;
      }
      // The title must match exactly, including case, while class names are compared without case.
      // A null class or title matches anything.
      if (windowName && w->text != windowName) continue;
      return h;
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND FindWindow(LPCSTR className, LPCSTR windowName) {
  HWND h = FindWindowEx(nullptr, nullptr, className, windowName);
  if (h) return h;
  // Atoms are numbers from this process's own class table, so they are not looked for in other
  // processes.
  if (className && IS_INTRESOURCE(className)) return nullptr;
  h = FindRemoteWindow(className, windowName);
  if (!h) SetLastError(ERROR_FILE_NOT_FOUND);
  return h;
}

BOOL IsWindow(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  // Signal 0 delivers nothing and only tests for the process. EPERM means it exists but belongs to
  // someone else.
  if (w && w->remote) {
    // A window of another process lives no longer than its process.
    return kill(w->far.pid, 0) == 0 || errno == EPERM;
  }
  return w != nullptr;
}

BOOL IsWindowVisible(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Find(hwnd);
  return w && VisibleTree(w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Already in the wanted state: no message is sent. A disabled window being disabled again
    // returns TRUE here.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) {
      w->style &= ~DWORD(WS_DISABLED);
    } else {
      w->style |= WS_DISABLED;
    }
  }
  if (!enable) {
    // A disabled window loses the focus, and a mode it was in (a capture)
    // is cancelled.
    HWND focus = GetFocus();
    if (focus == hwnd || IsChild(hwnd, focus)) SetFocus(nullptr);
    HWND capture = GetCapture();
    if (capture && (capture == hwnd || IsChild(hwnd, capture))) SendMessage(capture, WM_CANCELMODE, 0, 0);
  }
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w) return 0;
  // For a window of another process only the process id is filled in; the thread id is returned as
  // 0.
  if (w->remote) {
    if (processId) *processId = DWORD(w->far.pid);
    return 0;
  }
  if (processId) *processId = DWORD(CurrentPid());
  return IsDesktop(hwnd) ? 0 : w->tid;
}

BOOL IsWindowUnicode(HWND) { return FALSE; }

HWND GetDesktopWindow(void) {
  Guard g(Lock());
  return Desktop();
}

// ---------------------------------------------------------------------------
// Menus of windows.

HMENU GetMenu(HWND hwnd) {
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w || (w->style & WS_CHILD)) return nullptr;
  return w->menu;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return FALSE;
    if (w->style & WS_CHILD) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // The menu that was there is not destroyed and is left to the caller. DestroyTree destroys
    // only the one attached at the end.
    w->menu = menu;
  }
  // The bar takes or gives back room: the client area changes.
  SetPos(hwnd, nullptr, 0, 0, 0, 0,
         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return FALSE;
  }
  // The bar's height may have changed with its items.
  SetPos(hwnd, nullptr, 0, 0, 0, 0,
         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}
