// Calls into the drawing code, the menu code and global memory, which other
// parts of the library provide. They are declared weak so that the window
// manager still links while one of those parts is missing; every use checks
// that the function exists.
#pragma once

#include "internal/gdi_window.h"
#include "internal/menu_bar.h"
#include "win/controls.h"
#include "win/user.h"

#define QEL_WEAK __attribute__((weak))

namespace plat {
HDC GdiWindowDC(HWND hwnd, bool client, const RECT* clip) QEL_WEAK;
void GdiReleaseWindowDC(HDC dc) QEL_WEAK;
void GdiWindowDestroyed(HWND hwnd) QEL_WEAK;
int MenuBarHeight(HMENU menu, int windowWidth) QEL_WEAK;
void MenuBarPaint(HDC dc, HMENU menu, const RECT* bar, int hotItem) QEL_WEAK;
void MenuBarTrack(HWND hwnd, HMENU menu, POINT screenPoint, BOOL byKeyboard, UINT key) QEL_WEAK;
// Registration of the dialog, button and static classes, and of the
// standard controls (edit, list box, combo box, scroll bar).
void UiSystemClasses() QEL_WEAK;
void ControlsRegisterClasses() QEL_WEAK;
// The window's own scroll bars, drawn and tracked by the scroll-bar code.
void ScrollBarPaintWindowBar(HWND hwnd, HDC dc, int bar, const RECT* rect) QEL_WEAK;
void ScrollBarTrackWindowBar(HWND hwnd, int bar, const RECT* rect, POINT point) QEL_WEAK;
// Forgets the scroll state of a window's bars when the window goes.
void ScrollBarWindowDestroyed(HWND hwnd) QEL_WEAK;
}  // namespace plat

// Drawing.
extern "C" {
HBRUSH CreateSolidBrush(COLORREF color) QEL_WEAK;
BOOL DeleteObject(HGDIOBJ object) QEL_WEAK;
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) QEL_WEAK;
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) QEL_WEAK;
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                const INT* dx) QEL_WEAK;
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, LPSIZE size) QEL_WEAK;
COLORREF SetTextColor(HDC dc, COLORREF color) QEL_WEAK;
int SetBkMode(HDC dc, int mode) QEL_WEAK;
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) QEL_WEAK;
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flickerFree,
                UINT flags) QEL_WEAK;

// Scroll bars of windows (the MDI client's).
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) QEL_WEAK;
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) QEL_WEAK;

// Menus.
BOOL DestroyMenu(HMENU menu) QEL_WEAK;
HMENU LoadMenu(HINSTANCE instance, LPCSTR name) QEL_WEAK;
BOOL IsMenu(HMENU menu) QEL_WEAK;
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, LPCSTR item) QEL_WEAK;
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) QEL_WEAK;
int GetMenuItemCount(HMENU menu) QEL_WEAK;
UINT GetMenuItemID(HMENU menu, int position) QEL_WEAK;
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) QEL_WEAK;
HMENU GetSubMenu(HMENU menu, int position) QEL_WEAK;
HMENU GetSystemMenu(HWND hwnd, BOOL revert) QEL_WEAK;
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) QEL_WEAK;
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect) QEL_WEAK;

// Global memory.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) QEL_WEAK;
HGLOBAL GlobalFree(HGLOBAL mem) QEL_WEAK;
LPVOID GlobalLock(HGLOBAL mem) QEL_WEAK;
BOOL GlobalUnlock(HGLOBAL mem) QEL_WEAK;
SIZE_T GlobalSize(HGLOBAL mem) QEL_WEAK;

// Resources (module resource tables).
HRSRC FindResource(HMODULE module, LPCSTR name, LPCSTR type) QEL_WEAK;
}

// Menu flags the window menu of MDI uses.
#define QEL_MF_STRING 0x0000
#define QEL_MF_SEPARATOR 0x0800
#define QEL_MF_BYCOMMAND 0x0000
#define QEL_MF_BYPOSITION 0x0400
#define QEL_MF_CHECKED 0x0008
#define QEL_MF_ENABLED 0x0000
#define QEL_MF_GRAYED 0x0001
#define QEL_TPM_RETURNCMD 0x0100
#define QEL_MF_UNCHECKED 0x0000
#define QEL_GMEM_MOVEABLE 0x0002
#define QEL_TRANSPARENT 1
#define QEL_ETO_CLIPPED 0x0004
// DrawFrameControl's caption buttons and DrawIconEx's normal drawing.
#define QEL_DFC_CAPTION 1
#define QEL_DFCS_CAPTIONCLOSE 0x0000
#define QEL_DFCS_CAPTIONMIN 0x0001
#define QEL_DFCS_CAPTIONMAX 0x0002
#define QEL_DFCS_CAPTIONRESTORE 0x0003
#define QEL_DFCS_INACTIVE 0x0100
#define QEL_DFCS_PUSHED 0x0200
#define QEL_DI_NORMAL 0x0003
