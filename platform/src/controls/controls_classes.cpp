// The standard control classes of this folder, registered once, before the
// first window is made (the window manager calls ControlsRegisterClasses from
// CreateWindowEx, as Windows has these classes from the start).
#include "controls/controls_classes.h"

#include "controls/controls_internal.h"
#include "windows.h"

namespace plat {

namespace {

void RegisterOne(const char* name, WNDPROC proc, UINT style, HBRUSH background,
                 LPCSTR cursor = IDC_ARROW) {
  WNDCLASS wc = {};
  if (GetClassInfo(nullptr, name, &wc)) return;
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = 2 * (int)sizeof(LONG_PTR);
  wc.hCursor = LoadCursor(nullptr, cursor);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

}  // namespace

void ControlsRegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterOne("EDIT", ControlsEditProc(), CS_DBLCLKS, nullptr, IDC_IBEAM);
  RegisterOne("LISTBOX", ControlsListBoxProc(), CS_DBLCLKS, nullptr);
  RegisterOne("ComboLBox", ControlsComboListProc(), CS_DBLCLKS | CS_SAVEBITS, nullptr);
  RegisterOne("COMBOBOX", ControlsComboBoxProc(), CS_DBLCLKS, nullptr);
  RegisterOne("SCROLLBAR", ControlsScrollBarProc(), CS_DBLCLKS, nullptr);
  RegisterOne("SysListView32", ControlsListViewProc(), CS_DBLCLKS, nullptr);
}

}  // namespace plat
