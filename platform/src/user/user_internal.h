// Shared state of the window manager: the window and class tables, the
// per-thread message queues and the helpers the user/*.cpp files share.
//
// One recursive lock guards the tables. It is never held while a window
// procedure, hook or callback runs: code resolves an HWND, copies what it
// needs, unlocks and calls. A Wnd pointer is never kept across such a call.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/user.h"

namespace user {

struct Class {
  ATOM atom = 0;
  std::string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::string menuName;
  LPCSTR menuId = nullptr;  // integer menu ids stay as given
  std::vector<BYTE> extra;
  int windows = 0;
  bool system = false;  // built-in (MDICLIENT): never unregistered
};

struct Prop {
  std::string name;  // "#<atom>" for atoms
  HANDLE data;
};

// A top-level window of another process reached through its socket.
struct Remote {
  int pid = 0;
  uint32_t hwnd = 0;
  // Class name as the last walk of that process's windows saw it (the
  // style and title go to the proxy's own fields); empty before one.
  std::string className;
};

struct Wnd {
  HWND self = nullptr;
  Class* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string text;
  HWND parent = nullptr;  // the desktop for top-level windows
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, top first
  RECT rect{};                 // window rectangle in the parent's client coordinates
  RECT client{};               // client rectangle relative to the window's top-left
  RECT normal{};               // restored rectangle while minimised or maximised
  POINT minPos{-1, -1};
  POINT maxPos{-1, -1};
  bool restoreToMax = false;
  HMENU menu = nullptr;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  std::vector<BYTE> extra;
  std::vector<Prop> props;
  DWORD tid = 0;
  // Painting.
  bool invalid = false;
  bool erase = false;
  bool internalPaint = false;
  bool ncDirty = false;
  bool ncActive = false;  // caption drawn as active
  RECT update{};  // client coordinates
  // Life.
  bool created = false;  // WM_NCCREATE answered
  bool destroying = false;
  bool remote = false;
  Remote far;
  HWND lastActivePopup = nullptr;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  DWORD tid;
  UINT interval;
  uint64_t due;
  TIMERPROC proc;
};

// A message sent by another process, run by the GUI thread's loop.
struct RemoteCall {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::vector<BYTE> data;  // WM_COPYDATA payload
  ULONG_PTR dwData = 0;
  int senderPid = 0;
  int fd = -1;  // where the answer goes; -1 for a posted message
  bool answered = false;
};

struct Queue {
  DWORD tid = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<MSG> input;  // hardware input already turned into messages
  std::deque<std::shared_ptr<RemoteCall>> remote;
  bool quit = false;
  int quitCode = 0;
  unsigned wakeSerial = 0;
  DWORD changed = 0;  // QS_* bits new since the last GetQueueStatus
};

// The lock of the window tables.
std::recursive_mutex& Lock();
typedef std::lock_guard<std::recursive_mutex> Guard;

DWORD CurrentTid();
int CurrentPid();
// The calling thread's queue (made on first use) and another thread's.
Queue* ThisQueue();
Queue* QueueOf(DWORD tid, bool create);
void WakeAll();
bool PostTo(DWORD tid, const MSG& m);
void PostInput(DWORD tid, const MSG& m);
void Wake(DWORD tid, DWORD qsBits);

// Window table (callers hold the lock).
Wnd* Find(HWND hwnd);  // null for stale handles, no error set
Wnd* Get(HWND hwnd);   // null with ERROR_INVALID_WINDOW_HANDLE
HWND Desktop();
std::vector<HWND> AllWindows();  // creation order
bool IsDesktop(HWND hwnd);
Class* FindClass(LPCSTR name, HINSTANCE instance);
void EnsureSystemClasses();
// Built-in classes (callers hold the lock).
void AddSystemClass(const char* name, WNDPROC proc, HBRUSH background, UINT style);
HWND NewRemoteProxy(int pid, uint32_t remoteHwnd);

// Geometry helpers (callers hold the lock).
POINT ClientOrigin(Wnd* w);  // screen position of the client area
RECT ScreenRect(Wnd* w);     // window rectangle in screen coordinates
bool VisibleTree(Wnd* w);    // the window and every ancestor visible
HWND TopLevelOf(HWND hwnd);
void ComputeNonClient(DWORD style, DWORD exStyle, bool menu, HMENU hmenu, int width, RECT* border);

// Window procedures and messages.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PurgeWindow(HWND hwnd);  // drops posts and timers of a dying window
LRESULT SendRemote(HWND proxy, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, bool post,
                   bool* ok);
HWND FindRemoteWindow(LPCSTR className, LPCSTR windowName);
// The top-level windows of every other process of the same user (by
// process number, each in its own z-order), as proxies whose class, title
// and style are those of the moment.
std::vector<HWND> ListRemoteWindows();
void StartListening();
void DispatchRemote(Queue* q);
bool ReplyRemote(LRESULT result);
bool InRemoteSend();

// Painting.
void Invalidate(HWND hwnd, const RECT* rect, bool erase, bool children);
void MarkFrame(HWND hwnd);

// Non-client layout of a live window (defproc.cpp), window coordinates.
struct NcLayout {
  RECT caption{};  // empty without a caption
  RECT sysMenu{}, closeBox{}, maxBox{}, minBox{};
  RECT menuBar{};  // empty without a menu
  RECT client{};
  RECT vscroll{}, hscroll{};
  int frame = 0;
};
void Layout(Wnd* w, NcLayout* l);

// Activation and focus (focus.cpp).
void ActivateWindow(HWND hwnd, int how);  // WA_ACTIVE / WA_CLICKACTIVE
void WindowGoingAway(HWND hwnd);          // focus, activation and capture leave it
void ActivateNextAfter(HWND hwnd);
HWND CurrentActive();

// Hooks (hooks.cpp).
bool AnyHook(int idHook);
LRESULT CallHooks(int idHook, int code, WPARAM wParam, LPARAM lParam);
bool MatchHotKey(UINT vk, UINT mods, HWND* hwnd, int* id);
void HotKeysWindowDestroyed(HWND hwnd);

// Input (input.cpp): turns the next injected event meant for this thread
// into messages in q->input; false when there was none.
bool PumpInput(Queue* q);
void KeyStateOnRemove(const MSG& msg);

// Window positions (geometry.cpp).
HWND WindowAt(POINT screen);
BOOL SetPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
void MinMaxInfo(HWND hwnd, MINMAXINFO* mmi);
void LinkAtTop(Wnd* w);
void UnlinkFromParent(Wnd* w);

// MDI (mdi.cpp).
void RegisterMdiClass();
void MdiChildDestroyed(HWND client, HWND child);
void MdiChildActivated(HWND client, HWND child);
void MdiChildSized(HWND child, WPARAM kind);
void MdiChildMoved(HWND client);  // a child moved, changed size, showed or hid
bool MdiCreating();  // an MDI client is making a child on this thread
bool IsMdiClient(HWND hwnd);

// Clipboard (clipboard.cpp).
void ClipboardWindowDestroyed(HWND hwnd);
void IconsInit();

// Internal SetWindowPos flags, as Windows keeps them: WM_MOVE and WM_SIZE are
// left out when the client area did not move or change size.
constexpr UINT kSwpNoClientSize = 0x0800;
constexpr UINT kSwpNoClientMove = 0x1000;

// Metrics used by the non-client layout.
int Metric(int index);
std::string Lower(const std::string& s);
bool EqualNoCase(const std::string& a, const char* b);

}  // namespace user
