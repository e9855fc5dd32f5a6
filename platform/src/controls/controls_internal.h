// What the controls of this folder tell each other: the pop-up list and the
// edit field of a combo box report to it, and the list boxes and combo
// boxes share the directory listing.
#pragma once

#include "windows.h"

namespace plat {

// Class procedures.
WNDPROC ControlsEditProc();
WNDPROC ControlsListBoxProc();
WNDPROC ControlsComboListProc();
WNDPROC ControlsComboBoxProc();
WNDPROC ControlsScrollBarProc();
WNDPROC ControlsListViewProc();

// The list of combo changed its selection by the user (an LBN_ code).
void ComboListNotify(HWND combo, int code);
// A key reached the list of combo; true when the combo box took it.
bool ComboListKey(HWND combo, WPARAM vk);
// The user released the mouse in the dropped list (ok) or clicked outside.
void ComboListPicked(HWND combo, bool ok);
// A key reached the edit field of a combo box; true when the combo box took
// it (F4, Alt+Down, Up and Down, Enter and Escape while dropped).
bool ComboEditKey(HWND edit, WPARAM vk, bool alt);

// A turn of the mouse wheel by delta (WM_MOUSEWHEEL; 120 a notch, positive
// away from the user): step runs SB_LINEUP or SB_LINEDOWN once for each
// line the system's setting gives a notch (3).
template <typename Step>
void WheelLines(int delta, Step step) {
  constexpr int kWheelDelta = 120;  // a notch
  UINT lines = 3;
  SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  const int count = (delta < 0 ? -delta : delta) * static_cast<int>(lines) / kWheelDelta;
  for (int i = 0; i < count; ++i) step(static_cast<WPARAM>(delta < 0 ? SB_LINEDOWN : SB_LINEUP));
}

// Adds the names that match spec (a path with a file mask) and attrs (DDL_*)
// to the list or combo box hwnd with addMsg (LB_ADDSTRING, CB_ADDSTRING):
// files by name, directories as "[name]", drives as "[-c-]". Answers the
// index of the last item added, or LB_ERR.
int ControlsListDirectory(HWND hwnd, UINT attrs, const char* spec, UINT addMsg);

// The parts of a scroll bar length long and across wide: the size of each
// arrow and where the thumb starts and how long it is.
void ScrollBarParts(int min, int max, UINT page, int pos, int length, int across, int* arrow,
                    int* thumbStart, int* thumbSize);
// The position a thumb starting at thumbStart stands for.
int ScrollBarPosFromThumb(int min, int max, UINT page, int length, int across, int thumbStart);

// Window scroll bars (WS_HSCROLL/WS_VSCROLL), for the window manager's
// non-client code: paints bar (SB_HORZ/SB_VERT) into rect of dc, and runs a
// click on it (the point and rect in window coordinates) until the button
// goes up, sending WM_HSCROLL/WM_VSCROLL to hwnd.
void ScrollBarPaintWindowBar(HWND hwnd, HDC dc, int bar, const RECT* rect);
// The ESB_ arrows of window bar (SB_HORZ/SB_VERT) that are disabled
// (EnableScrollBar, or a bar kept by SIF_DISABLENOSCROLL that cannot scroll).
UINT ScrollBarWindowBarArrows(HWND hwnd, int bar);
void ScrollBarTrackWindowBar(HWND hwnd, int bar, const RECT* rect, POINT point);
// Forgets the scroll state of hwnd's window bars (the window is going).
void ScrollBarWindowDestroyed(HWND hwnd);

}  // namespace plat
