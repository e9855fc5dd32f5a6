// The palette window: a form in a small floating window of its own, above
// every other window while the client is the active application and at the
// bottom of the z-order otherwise.
#include "layout_render.h"
#include "menu_internal.h"
#include "qel/global_env.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"

namespace display {

namespace {

void ActivateApp(HWND hwnd, WPARAM active, LPARAM lParam) {
  GlobalEnv* env = GetGlobalEnv();
  const bool modal = QelformaidGetModalWindow() != nullptr;
  if (active) {
    if (env->colorBits == 8 && env->hPalette != nullptr && env->hwndMDIClient != nullptr) {
      HDC dc = GetDC(env->hwndMDIClient);
      HPALETTE old = SelectPalette(dc, env->hPalette, FALSE);
      RealizePalette(dc);
      SelectPalette(dc, old, FALSE);
      ReleaseDC(env->hwndMDIClient, dc);
    }
    if (!modal) SetActiveWindow(hwnd);
    if (env->hwndMDIClient != nullptr)
      for (HWND c = GetWindow(env->hwndMDIClient, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        SendMessage(c, WM_ACTIVATEAPP, active, lParam);
  }
  WINDOWPLACEMENT frame{};
  frame.length = sizeof frame;
  const bool minimised = env->hwndFrame != nullptr && GetWindowPlacement(env->hwndFrame, &frame) &&
                         frame.showCmd == SW_SHOWMINIMIZED;
  if (QelformFromWindow(hwnd) != nullptr && active && !minimised && !modal) {
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  } else {
    SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  }
}

}  // namespace

LRESULT CALLBACK PaletteClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The wait state holds back what it holds back from every form window:
  // closing (which would close the client), commands and activation too.
  if (D().waitOn && WaitStateFilter(hwnd, msg, wParam, 0)) return 0;
  FormObject* o = QelformFromWindow(hwnd);
  switch (msg) {
    case WM_DESTROY:
      if (o != nullptr) QelformmakeDestroyForm(o);
      break;
    case WM_SETFOCUS:
      if (o != nullptr) {
        QelformSetFocusObject(o);
        QelformFireEvent(o, hwnd, 4, QelformGetClassSlot(hwnd), 0);
      }
      break;
    case WM_ERASEBKGND: {
      RECT box{};
      GetClipBox(reinterpret_cast<HDC>(wParam), &box);
      FillRect(reinterpret_cast<HDC>(wParam), &box, GetSysColorBrush(COLOR_SCROLLBAR));
      return 1;
    }
    case WM_ACTIVATEAPP:
      ActivateApp(hwnd, wParam, lParam);
      break;
    case WM_SETCURSOR:
      if (D().waitOn) {
        SetModalCursor(0);
        return 1;
      }
      break;
    case WM_MOUSEACTIVATE:
      if (!(GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST)) return MA_NOACTIVATEANDEAT;
      break;
    case WM_COMMAND:
      QelformHandleCommand(hwnd, LOWORD(wParam), lParam, HIWORD(wParam));
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        // Closing a palette closes the client.
        PostMessage(GetGlobalEnv()->hwndFrame, WM_SYSCOMMAND, SC_CLOSE, lParam);
        return 0;
      }
      DefWindowProc(hwnd, msg, wParam, lParam);
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace display
