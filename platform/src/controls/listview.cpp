// The "SysListView32" class: the shell's icon list (the desktop shows its
// icons in one). Windows of this class stand for the desktop in drops of
// places; the class draws its background and handles nothing else.
#include "controls/controls_internal.h"

namespace plat {

namespace {

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(reinterpret_cast<HDC>(wp), &r, GetSysColorBrush(COLOR_WINDOW));
    return 1;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

WNDPROC ControlsListViewProc() { return ListViewProc; }

}  // namespace plat
