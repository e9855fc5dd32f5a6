// The screen, system metrics, system colours, SystemParametersInfo and the
// rectangle helpers.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "plat/screen.h"
#include "user/user_deps.h"
#include "user/user_internal.h"

namespace {

// Held outside the window lock: the metrics load these atomics directly. The 1024 by 768 default
// stands until QelScreenSetSize is given a positive size.
std::atomic<int> g_screenW{1024};
std::atomic<int> g_screenH{768};
UINT g_doubleClickMs = 500;
bool g_swapButtons = false;

// The classic grey scheme.
COLORREF g_colors[COLOR_COUNT] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(0, 128, 128),    // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
    RGB(192, 192, 192),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // COLOR_3DDKSHADOW
    RGB(223, 223, 223),  // COLOR_3DLIGHT
    RGB(0, 0, 0),        // COLOR_INFOTEXT
    RGB(255, 255, 225),  // COLOR_INFOBK
};
// Filled on demand by GetSysColorBrush. A null slot means the brush must be made from the matching
// g_colors entry at the next request. The window lock guards the slots.
HBRUSH g_brushes[COLOR_COUNT] = {};

}  // namespace

namespace user {

int Metric(int index) { return GetSystemMetrics(index); }

}  // namespace user

void QelScreenSetSize(int width, int height) {
  // A zero or negative size is dropped without a report, and the previous size stays in force.
  if (width <= 0 || height <= 0) return;
  g_screenW = width;
  g_screenH = height;
  user::Guard g(user::Lock());
  if (user::Wnd* d = user::Find(user::Desktop())) {
    // The desktop window mirrors the screen size, with its client area equal to its full
    // rectangle, so code that measures the desktop agrees with the metrics. If no desktop window
    // is found, just the stored size changes.
    d->rect = {0, 0, width, height};
    d->client = d->rect;
  }
}

void QelScreenGetSize(int* width, int* height) {
  // Either pointer may be null when the caller wants one dimension.
  if (width) *width = g_screenW;
  if (height) *height = g_screenH;
}

int GetSystemMetrics(int index) {
  int w = g_screenW, h = g_screenH;
  switch (index) {
    case SM_CXSCREEN: return w;
    case SM_CYSCREEN: return h;
    // Keep this 16 equal to iScrollWidth and iScrollHeight in SystemParametersInfo, which report
    // the same sizes by another route.
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 16;
    case SM_CYVTHUMB: case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 19;
    case SM_CXFULLSCREEN: return w;
    // The screen height less the 19-pixel caption: 768 gives 749.
    case SM_CYFULLSCREEN: return h - 19;
    case SM_MOUSEPRESENT: return 1;
    case SM_SWAPBUTTON: return g_swapButtons ? 1 : 0;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXSIZE: case SM_CYSIZE: return 18;
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING: return 75;
    case SM_CYICONSPACING: return 75;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXMINSPACING: return 160;
    case SM_CYMINSPACING: return 24;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CYSMCAPTION: return 15;
    case SM_CXSMSIZE: case SM_CYSMSIZE: return 12;
    case SM_CXMENUSIZE: case SM_CYMENUSIZE: return 18;
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 24;
    case SM_CXMAXTRACK: return w + 12;
    case SM_CYMAXTRACK: return h + 12;
    // The 8 equals the 4-pixel sizing frame counted on both sides, so a 1024-wide screen gives
    // 1032.
    case SM_CXMAXIMIZED: return w + 8;
    case SM_CYMAXIMIZED: return h + 8;
    case SM_CXDRAG: case SM_CYDRAG: return 4;
    case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
    case SM_NETWORK: return 1;
    case SM_MOUSEWHEELPRESENT: return 1;  // the X display reports the wheel (WM_MOUSEWHEEL)
    // An index without a case yields 0 and sets no error, which a caller cannot tell from a metric
    // whose value is 0.
    default: return 0;
  }
}

DWORD GetSysColor(int index) {
  // Zero is also the value of black, so the result alone does not reveal a bad index.
  if (index < 0 || index >= COLOR_COUNT) return 0;
  return g_colors[index];
}

HBRUSH GetSysColorBrush(int index) {
  // CreateSolidBrush is itself tested for null before use, so a build or setup without it gets a
  // null brush instead of a call through a null address.
  if (index < 0 || index >= COLOR_COUNT || !CreateSolidBrush) return nullptr;
  user::Guard g(user::Lock());
  // The table keeps the handle and gives the same one to later callers, so a caller must not
  // delete it. If creation fails the slot stays null and the next request tries again.
  if (!g_brushes[index]) g_brushes[index] = CreateSolidBrush(g_colors[index]);
  return g_brushes[index];
}

BOOL SetSysColors(int count, const INT* indexes, const COLORREF* colors) {
  // A count of zero is accepted even with null arrays; it changes no colour but still sends the
  // notifications below.
  if (count < 0 || (count && (!indexes || !colors))) return FALSE;
  {
    user::Guard g(user::Lock());
    for (int i = 0; i < count; i++) {
      int idx = indexes[i];
      // A bad index skips its own entry and the rest still apply: indexes {COLOR_WINDOW, -1} set
      // the window colour and return TRUE.
      if (idx < 0 || idx >= COLOR_COUNT) continue;
      g_colors[idx] = colors[i];
      // The old brush stays valid for whoever holds it; a new one is made.
      g_brushes[idx] = nullptr;
    }
  }
  // The list is copied because handlers run below may create or destroy windows, which would upset
  // a walk over the live child list.
  std::vector<HWND> tops;
  {
    user::Guard g(user::Lock());
    tops = user::Find(user::Desktop())->children;
  }
  for (HWND h : tops) {
    // A handler called for an earlier window may have destroyed this one.
    if (!IsWindow(h)) continue;
    {
      user::Guard g(user::Lock());
      if (user::Find(h)->remote) continue;
    }
    // Sent with the lock released and after the colours are stored, so a handler that calls
    // GetSysColor or GetSysColorBrush gets the new values.
    SendMessage(h, WM_SYSCOLORCHANGE, 0, 0);
    InvalidateRect(h, nullptr, TRUE);
  }
  return TRUE;
}

// The last parameter is ignored. An action without a case sets ERROR_INVALID_PARAMETER, while a
// missing or too small buffer returns FALSE and leaves the last error alone.
BOOL SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT) {
  switch (action) {
    case SPI_GETNONCLIENTMETRICS: {
      // The standard metrics with one 8-point sans-serif face for every font.
      auto* m = static_cast<NONCLIENTMETRICS*>(pvParam);
      if (!m || m->cbSize < sizeof(NONCLIENTMETRICS)) return FALSE;
      // Saved because the memset wipes the caller's cbSize, which may be larger than this
      // structure and is put back unchanged.
      const UINT size = m->cbSize;
      memset(m, 0, sizeof *m);
      m->cbSize = size;
      m->iBorderWidth = 1;
      m->iScrollWidth = m->iScrollHeight = 16;
      m->iCaptionWidth = m->iCaptionHeight = 18;
      m->iSmCaptionWidth = m->iSmCaptionHeight = 12;
      m->iMenuWidth = m->iMenuHeight = 18;
      for (LOGFONT* f : {&m->lfCaptionFont, &m->lfSmCaptionFont, &m->lfMenuFont, &m->lfStatusFont, &m->lfMessageFont}) {
        // Negative means character height rather than cell height. Eight points at 96 dots per
        // inch is 8 * 96 / 72 = 10.67, rounded to 11.
        f->lfHeight = -11;
        f->lfWeight = f == &m->lfCaptionFont ? FW_BOLD : FW_NORMAL;
        strcpy(f->lfFaceName, "MS Sans Serif");
      }
      return TRUE;
    }
    case SPI_GETWORKAREA: {
      if (!pvParam) return FALSE;
      // The work area is the full screen; nothing is set aside for a taskbar.
      RECT r{0, 0, g_screenW, g_screenH};
      memcpy(pvParam, &r, sizeof r);
      return TRUE;
    }
    case SPI_GETBEEP:
    case SPI_GETSCREENSAVEACTIVE:
    case SPI_GETICONTITLEWRAP:
    case SPI_GETFASTTASKSWITCH:
    case SPI_GETDRAGFULLWINDOWS:
    case SPI_GETFONTSMOOTHING:
      // The six actions share one answer: beep, icon title wrapping and fast task switching report
      // TRUE, the other three FALSE.
      if (!pvParam) return FALSE;
      *static_cast<BOOL*>(pvParam) = action == SPI_GETBEEP || action == SPI_GETICONTITLEWRAP ||
                                     action == SPI_GETFASTTASKSWITCH;
      return TRUE;
    case SPI_GETSHOWSOUNDS:
    case SPI_GETKEYBOARDPREF:
    case SPI_GETSCREENREADER:
    case SPI_GETMENUDROPALIGNMENT:
      if (!pvParam) return FALSE;
      *static_cast<BOOL*>(pvParam) = FALSE;
      return TRUE;
    case SPI_GETBORDER:
    case SPI_GETKEYBOARDSPEED:
    case SPI_GETKEYBOARDDELAY:
    case SPI_GETSCREENSAVETIMEOUT:
    case SPI_GETWHEELSCROLLLINES: {
      if (!pvParam) return FALSE;
      // Wheel scroll lines take the final 3. A new label added to this group without its own arm
      // would also report 3.
      int v = action == SPI_GETBORDER ? 1 : action == SPI_GETKEYBOARDSPEED ? 31
            : action == SPI_GETKEYBOARDDELAY ? 1 : action == SPI_GETSCREENSAVETIMEOUT ? 900 : 3;
      *static_cast<int*>(pvParam) = v;
      return TRUE;
    }
    case SPI_ICONHORIZONTALSPACING:
    case SPI_ICONVERTICALSPACING:
      // Null is accepted here, unlike in the queries above. The 75 matches SM_CXICONSPACING and
      // SM_CYICONSPACING.
      if (pvParam) *static_cast<int*>(pvParam) = 75;
      return TRUE;
    case SPI_GETMOUSE: {
      if (!pvParam) return FALSE;
      // The caller's buffer must have room for three ints.
      int v[3] = {6, 10, 1};
      memcpy(pvParam, v, sizeof v);
      return TRUE;
    }
    case SPI_SETDOUBLECLICKTIME:
      g_doubleClickMs = uiParam;
      return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

UINT GetDoubleClickTime(void) { return g_doubleClickMs; }

BOOL SetDoubleClickTime(UINT ms) {
  // Zero restores the 500 ms default instead of being stored.
  g_doubleClickMs = ms ? ms : 500;
  return TRUE;
}

BOOL SwapMouseButton(BOOL swap) {
  // Read before the overwrite, since the caller is told the previous setting.
  BOOL old = g_swapButtons;
  g_swapButtons = swap != FALSE;
  return old;
}
