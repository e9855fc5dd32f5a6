// The mouse wheel as the wheel support sends it to the frame: the focus
// window may take WM_MOUSEWHEEL itself; a window that does not is scrolled
// line by line.
#include <cstdlib>

#include "program_internal.h"

namespace {

// Lines per wheel notch when no wheel support window answers.
constexpr int kDefaultScrollLines = 3;
constexpr int kWheelDelta = 120;

UINT g_scrollLinesMsg;

int ScrollLines() {
  HWND support = FindWindow("MouseZ", "Magellan MSWHEEL");
  if (support && g_scrollLinesMsg) {
    int lines = static_cast<int>(SendMessage(support, g_scrollLinesMsg, 0, 0));
    if (lines > 0) return lines;
  }
  return kDefaultScrollLines;
}

}  // namespace

UINT FrameRegisterWheelMessages() {
  g_scrollLinesMsg = RegisterWindowMessage("MSH_SCROLL_LINES_MSG");
  return RegisterWindowMessage("MSWHEEL_ROLLMSG");
}

void FrameMouseWheel(WPARAM wParam) {
  HWND focus = GetFocus();
  if (!focus) return;
  int delta = static_cast<short>(LOWORD(wParam));
  WORD keys = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) & 0x8000) keys |= MK_CONTROL;
  WPARAM wheel = MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta)));
  if (SendMessage(focus, WM_MOUSEWHEEL, wheel, 0) != 0) return;
  if (!(GetWindowLong(focus, GWL_STYLE) & WS_VSCROLL)) return;
  int steps = ScrollLines() * std::abs(delta) / kWheelDelta;
  WPARAM code = delta < 0 ? SB_LINEDOWN : SB_LINEUP;
  for (int i = 0; i < steps; ++i) SendMessage(focus, WM_VSCROLL, code, 0);
}
