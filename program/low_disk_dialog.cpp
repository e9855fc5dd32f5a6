// Dialog 5000: the disk of the application directory is low on space. The
// member may go on or leave.
#include "program_internal.h"

namespace {

INT_PTR CALLBACK LowDiskProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      // Centred on the desktop.
      RECT r;
      GetWindowRect(dialog, &r);
      int width = r.right - r.left, height = r.bottom - r.top;
      SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_LOW_DISK_CONTINUE: EndDialog(dialog, 1); return TRUE;
        case IDC_LOW_DISK_EXIT:
        case IDCANCEL:  // closed from its system menu
          EndDialog(dialog, 0);
          return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

uint32_t LowDiskDialog() {
  INT_PTR answer = DialogBox(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDD_LOW_DISK), nullptr, LowDiskProc);
  return answer == 1 ? 1 : 0;
}
