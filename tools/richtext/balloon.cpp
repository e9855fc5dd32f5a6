// The balloon ("RICHTOOLTIP") and the progress bar ("RICHTRACKBAR").
#include "balloon.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "embed_entries.h"
#include "pictures.h"
#include "rich_strings.h"
#include "rich_tool.h"

namespace {

// Runs two small windows, a delayed text balloon and a progress bar with an Abort button, from one
// PopupState that the functions and both window procedures share. Each is created hidden:
// RichBalloonTick shows the balloon after enough ticks, and RichSetProgressText shows the bar with
// its first text. Closing goes through WM_CLOSE to WM_DESTROY, where the procedure clears the
// handle and text in the state, so a new window can be made afterwards. Each window holds its font
// in its user data and draws itself with PaintPale.
constexpr char kBalloonClass[] = "RICHTOOLTIP";
constexpr char kTrackClass[] = "RICHTRACKBAR";
constexpr WORD kAbortId = 100;
constexpr COLORREF kPaleYellow = RGB(255, 255, 190);

struct PopupState {
  bool balloonClass = false, trackClass = false;
  HWND balloon = nullptr;
  HWND owner = nullptr;
  HGLOBAL textBlock = nullptr;
  char* text = nullptr;
  int shown = 0;
  DWORD counter = 0, start = 0;
  HWND progress = nullptr;
  char progressText[128] = {};
  int aborted = 0;
};
PopupState& P() {
  static PopupState s;
  return s;
}

// The status-bar font of the system's metrics. Each window makes and
// deletes its own, so that neither window's end takes the font from under
// the other (or from the Abort button).
HFONT MakeStatusFont() {
  NONCLIENTMETRICS m{};
  m.cbSize = sizeof m;
  if (!SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) return nullptr;
  return CreateFontIndirect(&m.lfStatusFont);
}

// The window's own font, kept in its user data.
HFONT FontOf(HWND w) { return reinterpret_cast<HFONT>(GetWindowLongPtr(w, GWLP_USERDATA)); }

// Measures on the screen's DC with a temporary font like the one the windows will use, since the
// size is needed before the window exists. The old font is selected back first because a font
// still selected in a DC must not be deleted.
SIZE TextSize(const char* text, int length) {
  SIZE size{0, 0};
  HDC dc = GetDC(nullptr);
  HFONT font = MakeStatusFont();
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  GetTextExtentPoint32(dc, text, length, &size);
  if (old) SelectObject(dc, old);
  if (font) DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return size;
}

// The flag is set only on success, so a failed registration is tried again on the next call. The
// class has no background brush; PaintPale fills the whole client area instead.
bool Register(bool* done, const char* name, WNDPROC proc, bool arrow) {
  if (*done) return true;
  WNDCLASS wc{};
  wc.style = CS_OWNDC | CS_SAVEBITS;
  wc.lpfnWndProc = proc;
  wc.hInstance = RichTool().module;
  wc.lpszClassName = name;
  if (arrow) wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  *done = RegisterClass(&wc) != 0;
  return *done;
}

void PaintPale(HWND w, const char* text, int dx, int dy, UINT extra) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT r;
  GetClientRect(w, &r);
  HBRUSH brush = CreateSolidBrush(kPaleYellow);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  // These classes use CS_OWNDC, so the DC keeps its selections between paints: the old objects go
  // back before the brush is deleted. The pen is a stock object and needs no delete.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  if (text && *text) {
    HFONT font = FontOf(w);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    RECT t{r.left + dx, r.top + dy, r.right, r.bottom};
    // DT_NOPREFIX draws an '&' in an address as it is instead of underlining the next letter.
    DrawText(dc, text, -1, &t, DT_NOPREFIX | DT_VCENTER | extra);
    if (oldFont) SelectObject(dc, oldFont);
  }
  EndPaint(w, &ps);
}

// Clearing the user data makes a second call harmless and lets FontOf report that there is no
// font.
void DropFont(HWND w) {
  if (HFONT f = FontOf(w)) DeleteObject(f);
  SetWindowLongPtr(w, GWLP_USERDATA, 0);
}

}  // namespace

HWND RichShowBalloon(HWND owner, HINSTANCE instance, DWORD delay, const char* text) {
  PopupState& s = P();
  if (!Register(&s.balloonClass, kBalloonClass, BalloonWndProc, false)) return nullptr;
  if (!text) return nullptr;
  if (s.balloon) return s.balloon;  // a different text waits until this one is closed
  const char* shown = text;
  // Addresses with this prefix, in upper or lower case, are not shown; a fixed string takes their
  // place.
  if (std::strlen(text) >= 6 && strncasecmp(text, "QEL://", 6) == 0) shown = RichString(RICH_STR_QEL_ONLY);
  const size_t n = std::strlen(shown);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, n + 1);
  char* locked = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
  if (!locked) {
    if (block) GlobalFree(block);
    return nullptr;
  }
  std::memcpy(locked, shown, n + 1);
  SIZE size = TextSize(locked, static_cast<int>(n) + 1);
  const int width = size.cx + 6, height = size.cy + 4;
  POINT cursor;
  GetCursorPos(&cursor);
  int x = cursor.x + 8, y = cursor.y + 8;
  // Flips to the other side of the cursor when the balloon would leave the screen: with the cursor
  // at 1000, a width of 100 and a screen of 1024, 1108 is too far and x becomes 900.
  if (x + width > GetSystemMetrics(SM_CXSCREEN)) x = cursor.x - width;
  if (y + height > GetSystemMetrics(SM_CYSCREEN)) y = cursor.y - height;
  s.owner = owner;
  // Reset before the window is created, because WM_CREATE arrives inside CreateWindowEx and sets
  // it to 1.
  s.shown = 0;
  // The block stays locked while the balloon lives, so s.text remains valid; WM_DESTROY unlocks
  // and frees it.
  s.textBlock = block;
  s.text = locked;
  // A delay of 10 sets both counts to 10, and the balloon shows on the fifth tick, when the
  // counter reaches 15. A delay of 0 keeps the counts of the previous balloon, so if that one was
  // already shown, the new one appears on its first tick.
  if (delay) s.counter = s.start = delay;
  s.balloon = CreateWindowEx(WS_EX_TOPMOST, kBalloonClass, "", WS_POPUP, x, y, width, height, owner, nullptr,
                             instance ? instance : RichTool().module, nullptr);
  if (!s.balloon) {
    GlobalUnlock(block);
    GlobalFree(block);
    s.textBlock = nullptr;
    s.text = nullptr;
  }
  return s.balloon;
}

void RichBalloonTick(int show) {
  PopupState& s = P();
  if (!s.balloon) return;
  if (!show) {
    SendMessage(s.balloon, WM_CLOSE, 0, 0);
    return;
  }
  s.counter++;
  if (s.counter > s.start + 4) {
    // SW_SHOWNA shows the balloon without activating it, so the focus stays where the user is
    // working.
    ShowWindow(s.balloon, SW_SHOWNA);
    EnableWindow(s.balloon, TRUE);
  }
}

HWND RichBalloonWindow() { return P().balloon; }
// The pointer is good only until the balloon closes, as WM_DESTROY frees the text.
const char* RichBalloonText() { return P().text; }

extern "C" LRESULT CALLBACK BalloonWndProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  PopupState& s = P();
  switch (message) {
    case WM_CREATE:
      SetWindowLongPtr(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(MakeStatusFont()));
      s.shown = 1;
      return 1;
    case WM_DESTROY:
      if (s.textBlock) {
        GlobalUnlock(s.textBlock);
        GlobalFree(s.textBlock);
      }
      DropFont(w);
      s.textBlock = nullptr;
      s.text = nullptr;
      s.balloon = nullptr;
      s.owner = nullptr;
      s.shown = 0;
      return 0;
    case WM_PAINT:
      PaintPale(w, s.text, 2, 2, 0);
      return 0;
    case WM_NCACTIVATE:
      // A false wParam means the balloon is losing activation, which closes it.
      if (wParam) return 1;
      SendMessage(w, WM_CLOSE, 0, 0);
      return 1;
    case WM_KILLFOCUS:
    case WM_NCLBUTTONDOWN: case WM_NCLBUTTONUP: case WM_NCRBUTTONDOWN: case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN: case WM_NCMBUTTONUP:
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP:
      // SendMessage returns after the window is destroyed and the state cleared, so nothing here
      // may use w afterwards.
      SendMessage(w, WM_CLOSE, 0, 0);
      return 1;
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}

HWND RichShowProgress(HWND parent, HINSTANCE instance) {
  PopupState& s = P();
  if (s.progress) return s.progress;
  if (!Register(&s.trackClass, kTrackClass, TrackWndProc, true)) return nullptr;
  // The bar's size is fixed by this sample, not by the real text; the extra 50 in the width is for
  // the Abort button.
  const char* sample = "MMMMMMMM.MMM: XXX%";
  SIZE size = TextSize(sample, static_cast<int>(std::strlen(sample)));
  const int width = size.cx + 50, height = size.cy + 5;
  POINT at{2, 2};
  // A child window is placed in its parent's client coordinates, but the overflow test needs
  // screen coordinates, hence the conversion.
  ClientToScreen(parent, &at);
  int x = 2, y = 2;
  if (at.x + width > GetSystemMetrics(SM_CXSCREEN)) x -= width + 8;
  if (at.y + height > GetSystemMetrics(SM_CYSCREEN)) y -= height + 8;
  s.progressText[0] = 0;
  // Cleared for a new bar and not when one closes, so an abort can still be read after
  // RichCloseProgress.
  s.aborted = 0;
  s.progress = CreateWindowEx(WS_EX_TOPMOST, kTrackClass, "", WS_CHILD, x, y, width, height, parent, nullptr,
                              instance ? instance : RichTool().module, nullptr);
  return s.progress;
}

void RichSetProgressText(const char* text) {
  PopupState& s = P();
  // Text that begins with a space changes nothing; AppendPictureBytes sends " " when a background
  // is done. Longer text is cut to 127 characters.
  if (!s.progress || !text || !*text || *text == ' ') return;
  std::snprintf(s.progressText, sizeof s.progressText, "%s", text);
  ShowWindow(s.progress, SW_SHOWNA);
  InvalidateRect(s.progress, nullptr, FALSE);
  // Paints at once, so progress is visible even if the loading code does not return to the message
  // loop soon.
  UpdateWindow(s.progress);
}

void RichCloseProgress() {
  PopupState& s = P();
  if (s.progress) SendMessage(s.progress, WM_CLOSE, 0, 0);
  s.progress = nullptr;
}

HWND RichProgressWindow() { return P().progress; }
const char* RichProgressText() { return P().progressText; }
int& RichProgressAborted() { return P().aborted; }

extern "C" LRESULT CALLBACK TrackWndProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  PopupState& s = P();
  switch (message) {
    case WM_CREATE: {
      HFONT font = MakeStatusFont();
      SetWindowLongPtr(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(font));
      RECT r;
      GetClientRect(w, &r);
      // Leaves 2 pixels at the right: in a bar 250 wide the button runs from 198 to 248. It
      // borrows the bar's font, which must therefore outlive it.
      HWND button = CreateWindow("BUTTON", "Abort", WS_CHILD | WS_VISIBLE, r.right - 52, 2, 50, r.bottom - 4, w,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kAbortId)), RichTool().module, nullptr);
      if (button && font) SendMessage(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
      return 1;
    }
    case WM_DESTROY:
      s.progressText[0] = 0;
      if (s.progress == w) s.progress = nullptr;
      return 1;
    case WM_NCDESTROY:
      // The Abort button is gone by now: the font goes last.
      DropFont(w);
      return 0;
    case WM_PAINT:
      // Tries again for a font if none could be made at creation.
      if (!FontOf(w)) SetWindowLongPtr(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(MakeStatusFont()));
      PaintPale(w, s.progressText, 2, 1, 0);
      return 1;
    case WM_SETCURSOR:
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == kAbortId) {
        s.aborted = 1;
        // AppendPictureBytes sets currentView to the view whose bytes it handles, so Abort reaches
        // the load in progress.
        RichStopPictureLoads(RichTool().currentView);
      }
      return 1;
    default:
      return DefWindowProc(w, message, wParam, lParam);
  }
}
