// The window manager: window classes and windows, the message queue, timers,
// geometry and z-order, focus, activation and input, hooks and hot keys, MDI,
// the clipboard and messages to windows of other processes.
//
// Windows are numbers that the window table resolves: a stale or forged HWND
// fails with ERROR_INVALID_WINDOW_HANDLE and is never dereferenced. Each
// thread has its own message queue; a window belongs to the thread that
// created it. SendMessage calls the window procedure directly on the calling
// thread (re-entrantly). Timers and waits follow the platform clock. The
// focus, the active window and the mouse capture are kept for the whole
// process. Windows of other processes (found by FindWindow) take only
// messages whose parameters are numbers, and WM_COPYDATA, whose data is
// copied; messages that would carry a pointer across are refused.
#pragma once

#include "win/base.h"
#include "win/handles.h"  // WAIT_* answers of MsgWaitForMultipleObjects
#include "win/gdi.h"     // LOGFONT of NONCLIENTMETRICS

// Message numbers, styles and the other constants.
#include "win/user_consts.h"

// ---------------------------------------------------------------------------
// Types.

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
typedef BOOL(CALLBACK* PROPENUMPROC)(HWND, LPCSTR, HANDLE);
typedef BOOL(CALLBACK* PROPENUMPROCEX)(HWND, LPSTR, HANDLE, ULONG_PTR);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
typedef void(CALLBACK* SENDASYNCPROC)(HWND, UINT, ULONG_PTR, LRESULT);
typedef HANDLE HDWP;
typedef HANDLE HDESK;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG, *PMSG;

typedef struct tagWNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASS, *LPWNDCLASS, *PWNDCLASS;
typedef WNDCLASS WNDCLASSA;

typedef struct tagWNDCLASSEX {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEX, *LPWNDCLASSEX, *PWNDCLASSEX;
typedef WNDCLASSEX WNDCLASSEXA;

typedef struct tagCREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCT, *LPCREATESTRUCT;
typedef CREATESTRUCT CREATESTRUCTA;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagNCCALCSIZE_PARAMS {
  RECT rgrc[3];
  PWINDOWPOS lppos;
} NCCALCSIZE_PARAMS, *LPNCCALCSIZE_PARAMS;

typedef struct tagWINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagCLIENTCREATESTRUCT {
  HANDLE hWindowMenu;
  UINT idFirstChild;
} CLIENTCREATESTRUCT, *LPCLIENTCREATESTRUCT;

typedef struct tagMDICREATESTRUCT {
  LPCSTR szClass;
  LPCSTR szTitle;
  HANDLE hOwner;
  int x;
  int y;
  int cx;
  int cy;
  DWORD style;
  LPARAM lParam;
} MDICREATESTRUCT, *LPMDICREATESTRUCT;
typedef MDICREATESTRUCT MDICREATESTRUCTA;

typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

typedef struct tagMOUSEHOOKSTRUCT {
  POINT pt;
  HWND hwnd;
  UINT wHitTestCode;
  ULONG_PTR dwExtraInfo;
} MOUSEHOOKSTRUCT, *LPMOUSEHOOKSTRUCT, *PMOUSEHOOKSTRUCT;

typedef struct tagCWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPSTRUCT, *PCWPSTRUCT, *LPCWPSTRUCT;

typedef struct tagCBT_CREATEWND {
  LPCREATESTRUCT lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWND, *LPCBT_CREATEWND;

typedef struct tagCBTACTIVATESTRUCT {
  BOOL fMouse;
  HWND hWndActive;
} CBTACTIVATESTRUCT, *LPCBTACTIVATESTRUCT;

typedef struct tagICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

typedef struct tagNONCLIENTMETRICS {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONT lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONT lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONT lfMenuFont;
  LOGFONT lfStatusFont;
  LOGFONT lfMessageFont;
} NONCLIENTMETRICS, NONCLIENTMETRICSA, *LPNONCLIENTMETRICS;

// ---------------------------------------------------------------------------
// Window classes.

WINAPI_EXPORT ATOM RegisterClass(const WNDCLASS* wc);
WINAPI_EXPORT ATOM RegisterClassEx(const WNDCLASSEX* wc);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
WINAPI_EXPORT BOOL UnregisterClass(LPCSTR className, HINSTANCE hInstance);
WINAPI_EXPORT BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR className, LPWNDCLASS wc);
WINAPI_EXPORT BOOL GetClassInfoEx(HINSTANCE hInstance, LPCSTR className, LPWNDCLASSEX wc);
WINAPI_EXPORT int GetClassName(HWND hwnd, LPSTR buffer, int size);
WINAPI_EXPORT DWORD GetClassLong(HWND hwnd, int index);
WINAPI_EXPORT DWORD SetClassLong(HWND hwnd, int index, LONG value);
WINAPI_EXPORT ULONG_PTR GetClassLongPtr(HWND hwnd, int index);
WINAPI_EXPORT ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value);
WINAPI_EXPORT WORD GetClassWord(HWND hwnd, int index);
WINAPI_EXPORT WORD SetClassWord(HWND hwnd, int index, WORD value);

// ---------------------------------------------------------------------------
// Windows.

WINAPI_EXPORT HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                  int x, int y, int width, int height, HWND parent, HMENU menu,
                                  HINSTANCE hInstance, LPVOID param);
#define CreateWindow(className, windowName, style, x, y, width, height, parent, menu, hInstance, \
                     param)                                                                     \
  CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu, hInstance, param)
// WM_DESTROY to the window, then its children are destroyed (each with its
// own WM_DESTROY ... WM_NCDESTROY), then WM_NCDESTROY.
WINAPI_EXPORT BOOL DestroyWindow(HWND hwnd);
WINAPI_EXPORT LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam,
                                     LPARAM lParam);
WINAPI_EXPORT LONG GetWindowLong(HWND hwnd, int index);
WINAPI_EXPORT LONG SetWindowLong(HWND hwnd, int index, LONG value);
// The pointer-wide forms: GWL_WNDPROC, GWL_USERDATA, GWL_HINSTANCE,
// GWL_HWNDPARENT and pointer-sized extra bytes must go through these.
WINAPI_EXPORT LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
WINAPI_EXPORT LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
WINAPI_EXPORT WORD GetWindowWord(HWND hwnd, int index);
WINAPI_EXPORT WORD SetWindowWord(HWND hwnd, int index, WORD value);

// Properties: name is a string or an atom (MAKEINTATOM); names match case-blind.
WINAPI_EXPORT BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data);
WINAPI_EXPORT HANDLE GetProp(HWND hwnd, LPCSTR name);
WINAPI_EXPORT HANDLE RemoveProp(HWND hwnd, LPCSTR name);
WINAPI_EXPORT int EnumProps(HWND hwnd, PROPENUMPROC fn);
WINAPI_EXPORT int EnumPropsEx(HWND hwnd, PROPENUMPROCEX fn, LPARAM lParam);

WINAPI_EXPORT BOOL SetWindowText(HWND hwnd, LPCSTR text);
WINAPI_EXPORT int GetWindowText(HWND hwnd, LPSTR buffer, int size);
WINAPI_EXPORT int GetWindowTextLength(HWND hwnd);

WINAPI_EXPORT HWND GetParent(HWND hwnd);
WINAPI_EXPORT HWND SetParent(HWND child, HWND newParent);
WINAPI_EXPORT HWND GetAncestor(HWND hwnd, UINT flags);
WINAPI_EXPORT HWND GetWindow(HWND hwnd, UINT cmd);
WINAPI_EXPORT HWND GetTopWindow(HWND hwnd);
#define GetNextWindow(hwnd, cmd) GetWindow(hwnd, cmd)
WINAPI_EXPORT HWND GetLastActivePopup(HWND hwnd);
WINAPI_EXPORT int GetDlgCtrlID(HWND hwnd);
WINAPI_EXPORT BOOL IsChild(HWND parent, HWND hwnd);
WINAPI_EXPORT BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lParam);
WINAPI_EXPORT BOOL EnumWindows(WNDENUMPROC fn, LPARAM lParam);
WINAPI_EXPORT BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC fn, LPARAM lParam);
// Every top-level window of the desktop (desktop null: the current one):
// this process's, then those of other processes of the same user (by
// process number, each in its z-order), as FindWindow reaches them. For
// those, GetClassName, GetWindowText and GetWindowLong(GWL_STYLE,
// GWL_EXSTYLE) answer what the walk saw.
WINAPI_EXPORT BOOL EnumDesktopWindows(HDESK desktop, WNDENUMPROC fn, LPARAM lParam);
// Top-level windows of this process first, then of other processes of the
// same user (their windows come back as handles that SendMessage and
// PostMessage reach across the process boundary).
WINAPI_EXPORT HWND FindWindow(LPCSTR className, LPCSTR windowName);
WINAPI_EXPORT HWND FindWindowEx(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName);
WINAPI_EXPORT BOOL IsWindow(HWND hwnd);
WINAPI_EXPORT BOOL IsWindowVisible(HWND hwnd);
WINAPI_EXPORT BOOL IsWindowEnabled(HWND hwnd);
// Returns whether the window was disabled before.
WINAPI_EXPORT BOOL EnableWindow(HWND hwnd, BOOL enable);
WINAPI_EXPORT DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
WINAPI_EXPORT BOOL IsWindowUnicode(HWND hwnd);

// Menus of windows (the menu objects themselves are in win/menu.h).
WINAPI_EXPORT HMENU GetMenu(HWND hwnd);
WINAPI_EXPORT BOOL SetMenu(HWND hwnd, HMENU menu);
WINAPI_EXPORT BOOL DrawMenuBar(HWND hwnd);

// ---------------------------------------------------------------------------
// Messages.

WINAPI_EXPORT LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT LRESULT SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT flags, UINT timeoutMs, PDWORD_PTR result);
WINAPI_EXPORT BOOL SendNotifyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT BOOL SendMessageCallback(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                       SENDASYNCPROC callback, ULONG_PTR data);
// HWND_BROADCAST posts to every top-level window of this process.
WINAPI_EXPORT BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// 0 for WM_QUIT, -1 for a bad window handle, nonzero otherwise.
WINAPI_EXPORT BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
WINAPI_EXPORT BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
WINAPI_EXPORT BOOL WaitMessage(void);
WINAPI_EXPORT DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                              DWORD timeoutMs, DWORD wakeMask);
WINAPI_EXPORT BOOL TranslateMessage(const MSG* msg);
WINAPI_EXPORT LRESULT DispatchMessage(const MSG* msg);
WINAPI_EXPORT void PostQuitMessage(int exitCode);
WINAPI_EXPORT DWORD GetQueueStatus(UINT flags);
WINAPI_EXPORT BOOL GetInputState(void);
// Ids from 0xC000; the same name (case-blind) gives the same id.
WINAPI_EXPORT UINT RegisterWindowMessage(LPCSTR name);
WINAPI_EXPORT BOOL InSendMessage(void);
// Ending the Windows session. Nothing here may log the member off or shut
// the machine down: the call is recorded (plat/screen.h:
// QelExitWindowsRequests) and refused with ERROR_PRIVILEGE_NOT_HELD.
#define EWX_LOGOFF 0x0u
#define EWX_SHUTDOWN 0x1u
#define EWX_REBOOT 0x2u
#define EWX_FORCE 0x4u
#ifndef ERROR_PRIVILEGE_NOT_HELD
#define ERROR_PRIVILEGE_NOT_HELD 1314L
#endif
WINAPI_EXPORT BOOL ExitWindowsEx(UINT flags, DWORD reserved);
WINAPI_EXPORT BOOL ReplyMessage(LRESULT result);
WINAPI_EXPORT DWORD GetMessagePos(void);
WINAPI_EXPORT LONG GetMessageTime(void);
WINAPI_EXPORT LPARAM GetMessageExtraInfo(void);

// ---------------------------------------------------------------------------
// Timers (on the platform clock).

// With a window: id is the caller's and an existing timer of that id is
// replaced. Without a window: a new id is returned and the timer is the
// thread's (WM_TIMER with hwnd null; DispatchMessage calls the TIMERPROC).
WINAPI_EXPORT UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
WINAPI_EXPORT BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---------------------------------------------------------------------------
// Painting.

WINAPI_EXPORT HDC GetDC(HWND hwnd);
WINAPI_EXPORT HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
WINAPI_EXPORT HDC GetWindowDC(HWND hwnd);
WINAPI_EXPORT int ReleaseDC(HWND hwnd, HDC dc);
WINAPI_EXPORT HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
WINAPI_EXPORT BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
WINAPI_EXPORT BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Regions are not kept: a region invalidates the whole client area.
WINAPI_EXPORT BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
WINAPI_EXPORT BOOL ValidateRect(HWND hwnd, const RECT* rect);
WINAPI_EXPORT BOOL ValidateRgn(HWND hwnd, HRGN rgn);
WINAPI_EXPORT BOOL UpdateWindow(HWND hwnd);
WINAPI_EXPORT BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
WINAPI_EXPORT BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags);
WINAPI_EXPORT BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
WINAPI_EXPORT int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip,
                                 HRGN update, LPRECT updateRect, UINT flags);
WINAPI_EXPORT BOOL LockWindowUpdate(HWND hwnd);

// ---------------------------------------------------------------------------
// Geometry, z-order and state.

WINAPI_EXPORT BOOL ShowWindow(HWND hwnd, int cmd);
WINAPI_EXPORT BOOL ShowOwnedPopups(HWND owner, BOOL show);
WINAPI_EXPORT BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
WINAPI_EXPORT BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                                UINT flags);
WINAPI_EXPORT HDWP BeginDeferWindowPos(int count);
WINAPI_EXPORT HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insertAfter, int x, int y, int cx,
                                  int cy, UINT flags);
WINAPI_EXPORT BOOL EndDeferWindowPos(HDWP info);
WINAPI_EXPORT BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
WINAPI_EXPORT BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
// Screen coordinates.
WINAPI_EXPORT BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// Client coordinates: left and top are 0.
WINAPI_EXPORT BOOL GetClientRect(HWND hwnd, LPRECT rect);
WINAPI_EXPORT BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
WINAPI_EXPORT BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
WINAPI_EXPORT BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
WINAPI_EXPORT BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
WINAPI_EXPORT int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
WINAPI_EXPORT HWND WindowFromPoint(POINT pt);
WINAPI_EXPORT HWND ChildWindowFromPoint(HWND parent, POINT pt);
WINAPI_EXPORT HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags);
WINAPI_EXPORT BOOL IsIconic(HWND hwnd);
WINAPI_EXPORT BOOL IsZoomed(HWND hwnd);
WINAPI_EXPORT BOOL CloseWindow(HWND hwnd);
WINAPI_EXPORT BOOL OpenIcon(HWND hwnd);
WINAPI_EXPORT BOOL BringWindowToTop(HWND hwnd);
WINAPI_EXPORT BOOL SetForegroundWindow(HWND hwnd);
WINAPI_EXPORT HWND GetForegroundWindow(void);
WINAPI_EXPORT HWND GetDesktopWindow(void);
WINAPI_EXPORT int GetSystemMetrics(int index);
WINAPI_EXPORT DWORD GetSysColor(int index);
// Brushes of the system colours: made once, never deleted.
WINAPI_EXPORT HBRUSH GetSysColorBrush(int index);
WINAPI_EXPORT BOOL SetSysColors(int count, const INT* indexes, const COLORREF* colors);
WINAPI_EXPORT BOOL SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

// ---------------------------------------------------------------------------
// Focus, activation and input.

WINAPI_EXPORT HWND SetFocus(HWND hwnd);
WINAPI_EXPORT HWND GetFocus(void);
WINAPI_EXPORT HWND GetActiveWindow(void);
WINAPI_EXPORT HWND SetActiveWindow(HWND hwnd);
WINAPI_EXPORT HWND SetCapture(HWND hwnd);
WINAPI_EXPORT BOOL ReleaseCapture(void);
WINAPI_EXPORT HWND GetCapture(void);
WINAPI_EXPORT SHORT GetKeyState(int vk);
WINAPI_EXPORT SHORT GetAsyncKeyState(int vk);
WINAPI_EXPORT BOOL GetKeyboardState(PBYTE state);
WINAPI_EXPORT BOOL SetKeyboardState(PBYTE state);
WINAPI_EXPORT UINT MapVirtualKey(UINT code, UINT mapType);
WINAPI_EXPORT SHORT VkKeyScan(CHAR ch);
WINAPI_EXPORT UINT GetDoubleClickTime(void);
WINAPI_EXPORT BOOL SetDoubleClickTime(UINT ms);
WINAPI_EXPORT BOOL SwapMouseButton(BOOL swap);
WINAPI_EXPORT BOOL GetCursorPos(LPPOINT pt);
WINAPI_EXPORT BOOL SetCursorPos(int x, int y);
WINAPI_EXPORT BOOL ClipCursor(const RECT* rect);

// Cursors and icons. The IDC_* and IDI_* ones are shared (DestroyCursor and
// DestroyIcon leave them alone).
WINAPI_EXPORT HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR name);
WINAPI_EXPORT HCURSOR SetCursor(HCURSOR cursor);
WINAPI_EXPORT HCURSOR GetCursor(void);
// Returns the new display count; the cursor shows while it is >= 0.
WINAPI_EXPORT int ShowCursor(BOOL show);
WINAPI_EXPORT BOOL DestroyCursor(HCURSOR cursor);
WINAPI_EXPORT HICON LoadIcon(HINSTANCE hInstance, LPCSTR name);
WINAPI_EXPORT HICON CreateIcon(HINSTANCE hInstance, int width, int height, BYTE planes,
                               BYTE bitsPixel, const BYTE* andBits, const BYTE* xorBits);
WINAPI_EXPORT HICON CopyIcon(HICON icon);
WINAPI_EXPORT BOOL DestroyIcon(HICON icon);
WINAPI_EXPORT HANDLE LoadImage(HINSTANCE hInstance, LPCSTR name, UINT type, int cx, int cy,
                               UINT flags);

// ---------------------------------------------------------------------------
// Hooks and hot keys. Hooks are per thread (threadId 0 or the caller's);
// a hook may unhook itself or any other during its call.

WINAPI_EXPORT HHOOK SetWindowsHookEx(int idHook, HOOKPROC fn, HINSTANCE hMod, DWORD threadId);
WINAPI_EXPORT HHOOK SetWindowsHook(int idHook, HOOKPROC fn);
WINAPI_EXPORT BOOL UnhookWindowsHookEx(HHOOK hook);
WINAPI_EXPORT LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Calls the WH_MSGFILTER hooks; nonzero when one of them handled msg.
WINAPI_EXPORT BOOL CallMsgFilter(LPMSG msg, int code);
WINAPI_EXPORT BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
WINAPI_EXPORT BOOL UnregisterHotKey(HWND hwnd, int id);

// ---------------------------------------------------------------------------
// MDI ("MDICLIENT" windows).

WINAPI_EXPORT LRESULT DefFrameProc(HWND hwnd, HWND mdiClient, UINT msg, WPARAM wParam,
                                   LPARAM lParam);
WINAPI_EXPORT LRESULT DefMDIChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT HWND CreateMDIWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                   int width, int height, HWND parent, HINSTANCE hInstance,
                                   LPARAM lParam);
WINAPI_EXPORT UINT ArrangeIconicWindows(HWND hwnd);

// ---------------------------------------------------------------------------
// Clipboard (this process only). Handles given to SetClipboardData are
// global memory (win/memory.h) owned by the clipboard from then on (CF_BITMAP
// and CF_PALETTE: GDI objects, deleted with DeleteObject).

WINAPI_EXPORT BOOL OpenClipboard(HWND owner);
WINAPI_EXPORT BOOL CloseClipboard(void);
WINAPI_EXPORT BOOL EmptyClipboard(void);
// data null: delayed rendering (the owner gets WM_RENDERFORMAT on demand).
WINAPI_EXPORT HANDLE SetClipboardData(UINT format, HANDLE data);
// The handle stays the clipboard's: the caller must not free it.
WINAPI_EXPORT HANDLE GetClipboardData(UINT format);
WINAPI_EXPORT BOOL IsClipboardFormatAvailable(UINT format);

// Help: there is no help viewer; each call is recorded (plat/help_log.h).
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_KEY 0x0101
#define HELP_PARTIALKEY 0x0105
WINAPI_EXPORT BOOL WinHelp(HWND hwnd, LPCSTR file, UINT command, ULONG_PTR data);
WINAPI_EXPORT UINT EnumClipboardFormats(UINT format);
WINAPI_EXPORT int CountClipboardFormats(void);
WINAPI_EXPORT HWND GetClipboardOwner(void);
WINAPI_EXPORT HWND GetOpenClipboardWindow(void);
WINAPI_EXPORT UINT RegisterClipboardFormat(LPCSTR name);
WINAPI_EXPORT int GetClipboardFormatName(UINT format, LPSTR buffer, int size);

// ---------------------------------------------------------------------------
// Rectangles (made by the drawing code; also declared in win/gdi.h).

WINAPI_EXPORT BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
WINAPI_EXPORT BOOL SetRectEmpty(LPRECT rect);
WINAPI_EXPORT BOOL CopyRect(LPRECT dst, const RECT* src);
WINAPI_EXPORT BOOL InflateRect(LPRECT rect, int dx, int dy);
WINAPI_EXPORT BOOL OffsetRect(LPRECT rect, int dx, int dy);
WINAPI_EXPORT BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
WINAPI_EXPORT BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
WINAPI_EXPORT BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b);
WINAPI_EXPORT BOOL EqualRect(const RECT* a, const RECT* b);
WINAPI_EXPORT BOOL IsRectEmpty(const RECT* rect);
WINAPI_EXPORT BOOL PtInRect(const RECT* rect, POINT pt);
