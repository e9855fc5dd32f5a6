// The frame window (class "QEL Frame25"), the MDI client inside it and the
// toolbar window. The frame runs the start-up stages, closing, palette,
// full screen, placement and the window menu; everything else goes to the
// tools as bus messages.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plat/snapshot.h"
#include "program_internal.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/settings.h"
#include "qel/timer_event.h"
#include "qel/trace.h"
#include "qellocale.h"

namespace {

// The headless exit timer of the frame (QEL_EXIT_AFTER_MS).
constexpr UINT_PTR kExitTimerId = 0x5145;

uint32_t g_active;
// The data of the last hand-over (WM_COPYDATA), kept until the program ends.
void* g_handOverBlock;
// The MDI client's own procedure, saved when WM_CREATE puts QelMDIClientProc in its place, which
// hands on to it what it does not stop.
WNDPROC g_mdiClientClassProc;
// The headless exit's snapshot could not be written (QEL_SNAPSHOT).
bool g_snapshotFailed;
// Registered message numbers, zero until registered. The frame procedure tests for a nonzero
// message first, or WM_NULL (0) would match an unregistered one.
UINT g_sockMsg, g_radioMsg, g_futureMsg, g_wheelMsg;

// Callers get the return value of ToolSendMsg; the result slot it requires is dropped.
QelWord Send(int16_t service, uint16_t msg, uint32_t nargs, QelWord a = 0, QelWord b = 0, QelWord c = 0) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, service, msg, &result, nargs, a, b, c);
}

void Broadcast(uint16_t code) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, code, &result, 0);
}

// Callers that look at the answer take nonzero to mean that a tool has handled the message.
QelWord BroadcastWm(UINT msg, uint32_t nargs, QelWord a = 0, QelWord b = 0) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_WM, TOOL_BROADCAST, static_cast<uint16_t>(msg), &result, nargs, a, b);
}

void OpenForm(uint32_t gid) { Send(SVC_FORMS, MSG_FORMS_OPEN, 3, gid, 0, 0); }

// Runs on IDM_START_STAGES. Each stage number is stored after its broadcast returns, so a tool
// handling stage 2 still reads 1 in startStage. Forms open only after stage 3, and the frame is
// placed before the splash goes.
void RunStartStages(HWND hwnd) {
  GlobalEnv* env = GetGlobalEnv();
  Broadcast(NOTIFY_START_STAGE1);
  env->startStage = 1;
  Broadcast(NOTIFY_START_STAGE2);
  env->startStage = 2;
  Broadcast(NOTIFY_START_STAGE3);
  env->startStage = 3;
  // Tested once the first three stages have run and before any form opens. The close is sent, and
  // the later stages are skipped whatever its outcome.
  if (env->abortStart) {
    SendMessage(hwnd, WM_CLOSE, 0, 0);
    return;
  }
  OpenForm(0x201214);
  OpenForm(0x28FB72);
  OpenForm(0x200119);
  Broadcast(NOTIFY_START_STAGE4);
  env->startStage = 4;
  FrameRestorePlacement(hwnd);
  SplashTakeDown();
  OpenForm(0x2000DD);
  ToolPostMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_STARTED, 0);
  env->startStage = 5;
  // Zero means no headless exit, so no timer is set.
  if (uint32_t ms = StartupExitAfterMs()) SetTimer(hwnd, kExitTimerId, ms, nullptr);
}

void SendToMdiChildren(UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND client = GetGlobalEnv()->hwndMDIClient;
  if (!client) return;
  // The next sibling is looked up after the message returns, so a handler must not destroy the
  // child it runs for.
  for (HWND child = GetWindow(client, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessage(child, msg, wParam, lParam);
}

// Returns how many palette entries changed, or 0 without a palette. Only a change causes
// repainting and is passed to the toolbar and the form windows.
LRESULT RealizeAppPalette(HWND hwnd) {
  GlobalEnv* env = GetGlobalEnv();
  if (!env->hPalette) return 0;
  HDC dc = GetDC(hwnd);
  HPALETTE old = SelectPalette(dc, env->hPalette, FALSE);
  UINT changed = RealizePalette(dc);
  if (changed) {
    InvalidateRect(hwnd, nullptr, TRUE);
    // The frame is named as the window that caused the change, as WM_PALETTECHANGED requires of
    // its wParam.
    if (env->hwndToolbar) SendMessage(env->hwndToolbar, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(hwnd), 0);
    SendToMdiChildren(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  if (old) SelectPalette(dc, old, TRUE);
  ReleaseDC(hwnd, dc);
  return changed;
}

// Maximized geometry: while full screen the caption and the menu lie above
// the top of the screen.
void FullScreenGeometry(HWND hwnd, MINMAXINFO* info) {
  int border = GetSystemMetrics(SM_CYFRAME), borderX = GetSystemMetrics(SM_CXFRAME);
  int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  // The side borders lie off the screen: with borders of 4 and a screen 640 wide, x is -4 and the
  // width 648.
  info->ptMaxPosition.x = -borderX;
  info->ptMaxSize.x = screenW + 2 * borderX;
  if (GetProp(hwnd, "FullScreen")) {
    // With a menu of 20, a caption of 20, a border of 4 and a screen 480 high, y is -44 and the
    // height 528. The bottom edge is then at 484, just one border below the screen, and the client
    // area fills the screen.
    int extra = GetSystemMetrics(SM_CYMENU) + GetSystemMetrics(SM_CYCAPTION);
    info->ptMaxPosition.y = -(border + extra);
    info->ptMaxSize.y = screenH + 2 * border + extra;
  } else {
    info->ptMaxPosition.y = -border;
    info->ptMaxSize.y = screenH + 2 * border;
  }
  // The tracking limit must grow with the maximized size, or it would hold the window to a smaller
  // one.
  info->ptMaxTrackSize.x = info->ptMaxSize.x;
  info->ptMaxTrackSize.y = info->ptMaxSize.y;
}

void ToggleFullScreen(HWND hwnd) {
  bool entering = GetProp(hwnd, "FullScreen") == nullptr;
  // Set before the window is resized, because FullScreenGeometry reads it while the resize asks
  // for WM_GETMINMAXINFO.
  SetProp(hwnd, "FullScreen", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(entering ? 1 : 0)));
  // Full screen is told by the property being non-null, so the stored 0 and the removed property
  // read alike; removing it leaves no entry behind.
  if (!entering) RemoveProp(hwnd, "FullScreen");
  if (entering) {
    // Remembers the state to return to: leaving full screen goes back to the maximized size if
    // this is set, else to the restored one.
    bool maximized = IsZoomed(hwnd) != 0;
    if (maximized) SetProp(hwnd, "Maximized", reinterpret_cast<HANDLE>(1));
    else RemoveProp(hwnd, "Maximized");
    if (maximized) {
      MINMAXINFO info{};
      FullScreenGeometry(hwnd, &info);
      // An already maximized window is sized directly. The 5000 is deliberately larger than needed
      // and relies on the tracking limit from FullScreenGeometry to bring it down.
      SetWindowPos(hwnd, nullptr, info.ptMaxPosition.x, info.ptMaxPosition.y, 5000, 5000, SWP_NOZORDER);
    } else {
      ShowWindow(hwnd, SW_MAXIMIZE);
    }
  } else if (GetProp(hwnd, "Maximized")) {
    // FullScreen is already removed here, so this gives the ordinary maximized position with the
    // caption and menu back on the screen.
    MINMAXINFO info{};
    FullScreenGeometry(hwnd, &info);
    SetWindowPos(hwnd, nullptr, info.ptMaxPosition.x, info.ptMaxPosition.y, 5000, 5000, SWP_NOZORDER);
  } else {
    ShowWindow(hwnd, SW_RESTORE);
  }
}

void BringForward(HWND hwnd) {
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  else SetForegroundWindow(hwnd);
}

// The display service's object messages addressed by the object itself
// (16) or with no object (32).
enum : QelWord { kAddrObject = 16, kAddrNone = 32 };
constexpr QelWord kFlagCloseMinimises = 29;
constexpr uint16_t kMsgDiceHangUp = 6;       // SVC_DICE: hang up the connection
constexpr uint16_t kMsgDiceIsConnected = 42;  // SVC_DICE: nonzero while signed on
constexpr uint32_t kFormStashery = 0x20120D;  // the Stashery's window (32-4621)

// The counterpart of Send for the display service, with room for the five values that the flag
// messages take.
QelWord Display(uint16_t msg, uint32_t nargs, QelWord a = 0, QelWord b = 0, QelWord c = 0, QelWord d = 0,
                QelWord e = 0) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &result, nargs, a, b, c, d, e);
}

// Closes every form window that may close, with the MDI client's drawing
// held until they are gone.
void CloseForms(HWND client) {
  SendMessage(client, WM_SETREDRAW, FALSE, 0);
  Display(MSG_DISPLAY_CHECK_CLOSE, 1, kAddrNone);
  SendMessage(client, WM_SETREDRAW, TRUE, 0);
  // Nothing was drawn while redraw was off, and turning it on does not repaint by itself, so the
  // client, its frame and all children are marked.
  RedrawWindow(client, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Close All Except Front: the front form minimises instead of closing
// (form flag 29 for the time of the closing) and is restored afterwards.
void CloseAllButFront(HWND client) {
  const QelWord front = Display(MSG_DISPLAY_GET_ACTIVE, 1, kAddrNone);
  bool given = false;
  // The flag is given only if the form lacks it, and given remembers that, so a form that had the
  // flag of its own still has it afterwards.
  if (front != 0 && Display(MSG_DISPLAY_TEST_FLAG, 5, kAddrObject, front, 0, 0, kFlagCloseMinimises) == 0) {
    Display(MSG_DISPLAY_SET_FLAG_N, 5, kAddrObject, front, 0, 0, kFlagCloseMinimises);
    given = true;
  }
  CloseForms(client);
  if (front != 0) {
    // The window is asked for after the closing and checked, since the form may no longer have
    // one.
    HWND window = reinterpret_cast<HWND>(Display(MSG_DISPLAY_GET_HWND, 2, kAddrObject, front));
    if (window != nullptr && IsWindow(window)) SendMessage(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(window), 0);
  }
  // Cleared last, after the closing that depends on it.
  if (given) Display(MSG_DISPLAY_CLEAR_FLAG_N, 5, kAddrObject, front, 0, 0, kFlagCloseMinimises);
}

// Sorts commands by id range: tool windows and tool menus are posted to the tools, the fixed ids
// are handled here, and the rest goes on to DefFrameProc.
LRESULT OnCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  GlobalEnv* env = GetGlobalEnv();
  UINT id = LOWORD(wParam);
  // The upper bound is exclusive: ids from IDM_FIRST_CHILD on belong to the MDI children and must
  // reach DefFrameProc, which activates the chosen child.
  if (id >= IDM_TOOL_WINDOW_FIRST && id < IDM_FIRST_CHILD) {
    ToolPostMsg(TOOL_CLASS_WM, TOOL_BROADCAST, WM_COMMAND, 1, static_cast<QelWord>(id));
    return 0;
  }
  if (id >= IDM_TOOL_MENU_FIRST && id <= IDM_TOOL_MENU_LAST) {
    ToolPostMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_MENU_COMMAND, 1, static_cast<QelWord>(id));
    return 0;
  }
  switch (id) {
    case IDM_TILE: SendMessage(env->hwndMDIClient, WM_MDITILE, 0, 0); return 0;
    case IDM_CASCADE: SendMessage(env->hwndMDIClient, WM_MDICASCADE, 0, 0); return 0;
    case IDM_ARRANGE: SendMessage(env->hwndMDIClient, WM_MDIICONARRANGE, 0, 0); return 0;
    case IDM_CLOSE_ALL: CloseForms(env->hwndMDIClient); return 0;
    case IDM_CLOSE_ALL_BUT_FRONT: CloseAllButFront(env->hwndMDIClient); return 0;
    case IDM_START_STAGES: RunStartStages(hwnd); return 0;
    // Signing off ends the connection through the connectivity tool, which
    // hangs up its device; the session then goes offline.
    case IDM_SIGN_OFF: Send(SVC_DICE, kMsgDiceHangUp, 0); return 0;
    // The Stashery opens offline and online alike.
    case IDM_STASHERY: OpenForm(kFormStashery); return 0;
    default: break;
  }
  return DefFrameProc(hwnd, env->hwndMDIClient, WM_COMMAND, wParam, lParam);
}

}  // namespace

// Registering the same string gives the same number in every process of the session, so a sender
// needs only the string.
void FrameRegisterPortMessages() {
  g_sockMsg = RegisterWindowMessage("_QEL_SockMsg");
  g_radioMsg = RegisterWindowMessage("_QEL_RadioMsg");
  g_futureMsg = RegisterWindowMessage("_QEL_FutureMsg");
}

// Returns 1 when the text is now in env->commandLine, and 0 for null data or a text too long for
// it, which leaves the earlier command line in place.
uint32_t FrameTakeCommandLine(const void* data, size_t size) {
  if (!data) return 0;
  // The text ends at its zero or at the end of the data, whichever is first.
  const char* text = static_cast<const char*>(data);
  size_t length = strnlen(text, size);
  GlobalEnv* env = GetGlobalEnv();
  // The hand-over's text is kept (with its zero) until the program ends.
  if (void* block = Mem_StdAlloc2(static_cast<uint32_t>(length + 1), 0)) {
    std::memcpy(block, text, length);
    static_cast<char*>(block)[length] = 0;
    // The old block is freed only once the new one is filled, so a failed allocation leaves the
    // old one kept.
    if (g_handOverBlock) Mem_Free2(g_handOverBlock);
    g_handOverBlock = block;
  }
  // One byte more than the zero is left spare: in a buffer of 256 bytes, 254 characters would pass
  // and 255 would be refused.
  if (length + 1 >= sizeof env->commandLine) return 0;
  std::memcpy(env->commandLine, text, length);
  env->commandLine[length] = 0;
  return 1;
}

void FrameFreeHandOverBlock() {
  if (g_handOverBlock) Mem_Free2(g_handOverBlock);
  // Cleared so that a second call, or a later hand-over, does not free the block again.
  g_handOverBlock = nullptr;
}

// Called while the window still exists, from WM_DESTROY and WM_ENDSESSION. The key names must
// match those in FrameRestorePlacement. If the placement cannot be read, nothing is written and
// the earlier keys stay.
void FrameSavePlacement(HWND frame) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!GetWindowPlacement(frame, &wp)) return;
  QelWritePrivateProfileInt("Window", "WPFLAGS", static_cast<int32_t>(wp.flags), nullptr);
  QelWritePrivateProfileInt("Window", "WPSHOWCMD", static_cast<int32_t>(wp.showCmd), nullptr);
  QelWritePrivateProfileInt("Window", "WPPTMINPOSX", wp.ptMinPosition.x, nullptr);
  QelWritePrivateProfileInt("Window", "WPPTMINPOSY", wp.ptMinPosition.y, nullptr);
  QelWritePrivateProfileInt("Window", "WPPTMAXPOSX", wp.ptMaxPosition.x, nullptr);
  QelWritePrivateProfileInt("Window", "WPPTMAXPOSY", wp.ptMaxPosition.y, nullptr);
  QelWritePrivateProfileInt("Window", "WPNPOSTOP", wp.rcNormalPosition.top, nullptr);
  QelWritePrivateProfileInt("Window", "WPNPOSBOT", wp.rcNormalPosition.bottom, nullptr);
  QelWritePrivateProfileInt("Window", "WPNPOSLEFT", wp.rcNormalPosition.left, nullptr);
  QelWritePrivateProfileInt("Window", "WPNPOSRIGHT", wp.rcNormalPosition.right, nullptr);
}

void FrameRestorePlacement(HWND frame) {
  GlobalEnv* env = GetGlobalEnv();
  // A minimised start wins over the saved placement. Otherwise a nonzero WPPTMAXPOSY is the sign
  // that a placement was saved; without it the frame opens maximized.
  if (env->nCmdShow == SW_SHOWMINIMIZED) {
    ShowWindow(frame, SW_SHOWMINIMIZED);
  } else if (QelGetPrivateProfileInt("Window", "WPPTMAXPOSY", 0, nullptr) != 0) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    wp.flags = static_cast<UINT>(QelGetPrivateProfileInt("Window", "WPFLAGS", 2, nullptr));
    wp.showCmd = static_cast<UINT>(QelGetPrivateProfileInt("Window", "WPSHOWCMD", 3, nullptr));
    wp.ptMinPosition.x = QelGetPrivateProfileInt("Window", "WPPTMINPOSX", 0, nullptr);
    wp.ptMinPosition.y = QelGetPrivateProfileInt("Window", "WPPTMINPOSY", 0, nullptr);
    wp.ptMaxPosition.x = QelGetPrivateProfileInt("Window", "WPPTMAXPOSX", 0, nullptr);
    wp.ptMaxPosition.y = QelGetPrivateProfileInt("Window", "WPPTMAXPOSY", 0, nullptr);
    wp.rcNormalPosition.top = QelGetPrivateProfileInt("Window", "WPNPOSTOP", 0, nullptr);
    // With the defaults for the other sides, a missing rectangle becomes 640 by 480 at the origin.
    wp.rcNormalPosition.bottom = QelGetPrivateProfileInt("Window", "WPNPOSBOT", 480, nullptr);
    wp.rcNormalPosition.left = QelGetPrivateProfileInt("Window", "WPNPOSLEFT", 0, nullptr);
    wp.rcNormalPosition.right = QelGetPrivateProfileInt("Window", "WPNPOSRIGHT", 640, nullptr);
    SetWindowPlacement(frame, &wp);
  } else {
    ShowWindow(frame, SW_SHOWMAXIMIZED);
  }
  // Paints at once instead of waiting for the message loop.
  UpdateWindow(frame);
}

// A case that returns has answered the message itself; one that breaks goes on to DefFrameProc at
// the end, which needs the MDI client to do its part. Keep that difference when changing a case,
// since sizing, closing and menu handling rest on it.
extern "C" __attribute__((visibility("default"))) LRESULT CALLBACK QelMDIFrameProc(HWND hwnd, UINT msg,
                                                                                 WPARAM wParam, LPARAM lParam) {
  GlobalEnv* env = GetGlobalEnv();
  switch (msg) {
    case WM_CREATE: {
      CLIENTCREATESTRUCT ccs{};
      HMENU menu = GetMenu(hwnd);
      // The MDI client adds its list of open children to this popup and numbers them from
      // idFirstChild.
      ccs.hWindowMenu = FrameWindowMenu(menu);
      ccs.idFirstChild = IDM_FIRST_CHILD;
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      HWND client = CreateWindow("mdiclient", nullptr,
                                 WS_CHILD | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | MDIS_ALLCHILDSTYLES, 0, 0, 0,
                                 0, hwnd, nullptr, cs ? cs->hInstance : nullptr, &ccs);
      if (!client) {
        char text[256] = "";
        LoadString(GetModuleHandle(nullptr), IDS_NO_CLIENT, text, sizeof text);
        ErrorMsg("%s Unable to create Client window.  ", text);
        // Returning -1 from WM_CREATE makes the creation of the frame fail.
        return -1;
      }
      ShowWindow(client, SW_SHOW);
      env->hwndMDIClient = client;
      // SetWindowLongPtr returns the procedure it replaces, which QelMDIClientProc needs for each
      // message it passes on.
      g_mdiClientClassProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtr(client, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(QelMDIClientProc)));
      g_wheelMsg = FrameRegisterWheelMessages();
      return 0;
    }
    case WM_DESTROY:
      RemoveProp(hwnd, "FullScreen");
      RemoveProp(hwnd, "Maximized");
      KillTimer(hwnd, kExitTimerId);
      // The placement must be read while the window handle is still valid, and is saved before the
      // shutdown sequence runs.
      FrameSavePlacement(hwnd);
      RunShutdownSequence();
      PostQuitMessage(g_snapshotFailed ? 1 : 0);
      return 0;
    case WM_TIMER:
      if (wParam == kExitTimerId) {
        // Timers repeat until killed; this one must act once.
        KillTimer(hwnd, kExitTimerId);
        // QEL_SNAPSHOT names a PNG file that receives the screen as it stands
        // before the headless run closes the frame.
        // A snapshot that cannot be written is told, and the program's exit
        // status says so.
        if (const char* path = getenv("QEL_SNAPSHOT")) {
          if (!plat::SnapshotScreenToPng(path)) {
            std::fprintf(stderr, "Qelmain: cannot write the snapshot %s\n", path);
            g_snapshotFailed = true;
          }
        }
        // Posted, so the close takes the same path as one by the user, and the session may still
        // refuse it.
        PostMessage(hwnd, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_SIZE:
      // While the toolbar is shown, the message is kept from DefFrameProc, which would size the
      // MDI client over the whole client area.
      if (Send(SVC_DISPLAY, MSG_DISPLAY_IS_FRAME_TOOLBAR_SHOWN, 2, DISPLAY_ADDR_UPDATE | DISPLAY_ADDR_GID,
               FORM_GID_FRAME_TOOLBAR) != 0) return 0;
      break;
    case WM_CLOSE:
      if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
      // The session may refuse by answering 0. This comes before the close is recorded and the
      // timers are shut down, so a refused close leaves both alone.
      if (Send(SVC_SESSION, MSG_SESSION_QUERY_CLOSE, 0) == 0) return 0;
      LoopSetCloseAccepted();
      ShutdownTimerSystem();
      Send(SVC_DISPLAY, MSG_DISPLAY_SAVE_TOOLBAR, 2, DISPLAY_ADDR_GID, FORM_GID_FRAME_TOOLBAR);
      // DefFrameProc then destroys the window, and WM_DESTROY does the rest.
      break;
    case WM_QUERYENDSESSION:
      // Stored before the question, so it is already in place while the session service decides.
      env->closeReason = 20;
      return LOWORD(Send(SVC_SESSION, MSG_SESSION_QUERY_CLOSE, 0));
    case WM_ENDSESSION:
      // Zero means that the session is not ending after all. Otherwise the process may be ended
      // without a WM_DESTROY, so the placement and the shutdown are done here.
      if (wParam) {
        FrameSavePlacement(hwnd);
        RunShutdownSequence();
      }
      return 0;
    case WM_SYSCOLORCHANGE: SendToMdiChildren(WM_SYSCOLORCHANGE, 0, 0); return 0;
    case WM_WININICHANGE:
      if (lParam && std::strcmp(reinterpret_cast<const char*>(lParam), "intl") == 0) QellocaleIntlChanged();
      break;
    case WM_TIMECHANGE: QellocaleTimeChanged(); return 0;
    case WM_ACTIVATEAPP:
      g_active = wParam ? 1 : 0;
      if (wParam) {
        if (env->colorBits == 8 && env->hPalette && env->hwndMDIClient) {
          HDC dc = GetDC(env->hwndMDIClient);
          SelectPalette(dc, env->hPalette, FALSE);
          RealizePalette(dc);
          ReleaseDC(env->hwndMDIClient, dc);
        }
        // Activating the frame sends WM_ACTIVATEAPP again while the
        // activation is under way: the nested message does not activate.
        static bool activating = false;
        if (!activating && GetActiveWindow() != hwnd) {
          activating = true;
          SetActiveWindow(hwnd);
          activating = false;
        }
        if (env->hwndToolbar) SendMessage(env->hwndToolbar, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(hwnd), 0);
        SendToMdiChildren(WM_ACTIVATEAPP, wParam, lParam);
        SendToMdiChildren(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(hwnd), 0);
      }
      return 0;
    case WM_SETCURSOR: {
      // Hit codes are signed: HTERROR is -2, which would read as 65534 without the cast to short.
      int hit = static_cast<short>(LOWORD(lParam));
      if (FrameWaitFlag() && (hit == HTNOWHERE || hit == HTCLIENT || hit == HTMENU || hit == HTERROR) &&
          BroadcastWm(WM_SETCURSOR, 2, wParam, static_cast<QelWord>(lParam)))
        return TRUE;
      break;
    }
    case WM_GETMINMAXINFO: {
      // The default runs first, so that its values do not overwrite the full screen geometry.
      LRESULT r = DefFrameProc(hwnd, env->hwndMDIClient, msg, wParam, lParam);
      if (lParam) FullScreenGeometry(hwnd, reinterpret_cast<MINMAXINFO*>(lParam));
      return r;
    }
    case WM_DRAWITEM: BroadcastWm(WM_DRAWITEM, 1, static_cast<QelWord>(lParam)); return TRUE;
    case WM_MEASUREITEM:
      BroadcastWm(WM_MEASUREITEM, 2, static_cast<QelWord>(lParam), reinterpret_cast<QelWord>(hwnd));
      return TRUE;
    case WM_COPYDATA: {
      auto* cd = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (cd && cd->dwData == WM_QEL_HANDOVER) {
        // The sender's data is valid only during this message, so it is copied before anything
        // else uses it.
        FrameTakeCommandLine(cd->lpData, cd->cbData);
        SendMessage(hwnd, WM_QEL_HANDOVER, 0, 1);
      }
      return 1;
    }
    // A nonzero lParam, as WM_COPYDATA sends it, also announces the command line to the tools;
    // with zero the frame only comes forward.
    case WM_QEL_HANDOVER:
      if (lParam)
        ToolPostMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_COMMAND_LINE, 1,
                    reinterpret_cast<QelWord>(env->commandLine));
      BringForward(hwnd);
      return 1;
    case WM_QEL_OUTSIDE_CLICK:
      if (lParam == WM_LBUTTONUP || lParam == WM_RBUTTONUP) {
        if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
        SetForegroundWindow(hwnd);
        // A disabled frame, as under a modal dialog, comes forward but sends nothing to the
        // service.
        if (IsWindowEnabled(hwnd)) Send(SVC_MIP, 27, 0);
      }
      return 0;
    case WM_DISPLAYCHANGE: {
      // Depths fall into two classes: 4 becomes 8, while 16 and 32 both become 24. A change from
      // 16 to 32 therefore rebuilds no palette.
      uint32_t bits = wParam <= 8 ? 8 : 24;
      if (bits != env->colorBits) {
        env->colorBits = bits;
        BuildAppPalette();
      }
      break;
    }
    case WM_NCLBUTTONDBLCLK:
      if (env->hwndMDIClient) BringWindowToTop(env->hwndMDIClient);
      break;
    case WM_COMMAND:
      if (lParam) break;  // from a control
      return OnCommand(hwnd, wParam, lParam);
    case WM_SYSCOMMAND: {
      // The system uses the low four bits of the command itself, so they are masked off: 0xF063
      // compares as SC_CLOSE (0xF060).
      UINT cmd = static_cast<UINT>(wParam & 0xFFF0);
      if (wParam == SC_FULLSCREEN) {
        ToggleFullScreen(hwnd);
        return 1;
      }
      if (cmd == SC_CLOSE) env->closeReason = 17;
      UINT low = static_cast<UINT>(wParam & 0xF);
      // While the wait flag is set, closing and these menu commands are swallowed here; other
      // system commands still pass.
      if (FrameWaitFlag() && (cmd == SC_CLOSE || ((cmd == SC_KEYMENU || cmd == SC_MOUSEMENU) && (low == 0 || low == 5))))
        return 0;
      break;
    }
    case WM_INITMENUPOPUP: {
      HMENU menu = GetMenu(hwnd);
      HMENU popup = reinterpret_cast<HMENU>(wParam);
      // Sign Off only while signed on.
      if (popup != nullptr && GetMenuState(popup, IDM_SIGN_OFF, MF_BYCOMMAND) != static_cast<UINT>(-1))
        EnableMenuItem(popup, IDM_SIGN_OFF,
                       MF_BYCOMMAND | (Send(SVC_DICE, kMsgDiceIsConnected, 0) != 0 ? MF_ENABLED : MF_GRAYED));
      // Tools get 0 in place of the handle when the popup is the window menu.
      BroadcastWm(WM_INITMENUPOPUP, 1,
                  (menu && popup == FrameWindowMenu(menu)) ? 0 : reinterpret_cast<QelWord>(popup));
      return 0;
    }
    case WM_DROPFILES: FrameDropFiles(reinterpret_cast<HDROP>(wParam)); return 0;
    case WM_QUERYNEWPALETTE: return RealizeAppPalette(hwnd);
    case WM_PALETTECHANGED:
      // The frame's own realizing comes back with its own handle; answering that one would realize
      // again without end.
      if (reinterpret_cast<HWND>(wParam) != hwnd) return RealizeAppPalette(hwnd);
      return 0;
    default:
      if (msg && msg == g_wheelMsg) {
        FrameMouseWheel(wParam);
        return 0;
      }
      if (msg && (msg == g_sockMsg || msg == g_radioMsg || msg == g_futureMsg)) {
        // The three port messages reach the port service as codes 100, 101 and 102, with both
        // parameters unchanged.
        uint16_t code = msg == g_sockMsg ? 100 : msg == g_radioMsg ? 101 : 102;
        Send(SVC_PORT, code, 2, wParam, static_cast<QelWord>(lParam));
      }
      break;
  }
  return DefFrameProc(hwnd, env->hwndMDIClient, msg, wParam, lParam);
}

// Finds the window menu by its Cascade item rather than by position, since a maximized child puts
// its system menu at the front of the bar. Null when there is no bar or no popup holds the item.
HMENU FrameWindowMenu(HMENU menuBar) {
  if (menuBar == nullptr) return nullptr;
  const int count = GetMenuItemCount(menuBar);
  for (int i = 0; i < count; ++i) {
    HMENU popup = GetSubMenu(menuBar, i);
    if (popup != nullptr && GetMenuState(popup, IDM_CASCADE, MF_BYCOMMAND) != static_cast<UINT>(-1)) return popup;
  }
  return nullptr;
}

namespace {

// A new form window placed over the start of another one's caption would
// hide that window from the member: it is moved down and right by a
// caption's height, as cascaded windows are, until the caption of every
// open window shows (or it would leave the client area).
void PlaceClearOfCaptions(HWND client, MDICREATESTRUCT* mcs) {
  if (mcs == nullptr || (mcs->style & (WS_MAXIMIZE | WS_MINIMIZE)) != 0) return;
  // Default positions are left for the MDI client to choose, and an empty size can cover nothing.
  if (mcs->x == CW_USEDEFAULT || mcs->y == CW_USEDEFAULT || mcs->cx <= 0 || mcs->cy <= 0) return;
  // With a caption of 19 and a frame of 4 the step is 23. A window wanted at 10,10 over a child at
  // 10,10 covers that child's test point 21,21; it moves to 33,33, which clears it.
  const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  RECT area{};
  GetClientRect(client, &area);
  // Each round tests all children again from the new place, as a move may cover another caption;
  // the bound ends the search in any case.
  for (int moves = 0; moves < 64; ++moves) {
    const RECT wanted{mcs->x, mcs->y, mcs->x + mcs->cx, mcs->y + mcs->cy};
    bool covers = false;
    POINT below{};
    for (HWND child = GetWindow(client, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child) || IsIconic(child)) continue;
      RECT r{};
      GetWindowRect(child, &r);
      // Two points convert both corners of the rectangle from screen to client coordinates, in
      // which the new window's position is given.
      MapWindowPoints(nullptr, client, reinterpret_cast<POINT*>(&r), 2);
      // The start of its caption, where its system menu and title are.
      const POINT start{r.left + step / 2, r.top + step / 2};
      if (!PtInRect(&wanted, start)) continue;
      // Of all covered captions the lowest one sets the next place, so one move steps past several
      // stacked windows.
      if (!covers || r.top > below.y) below = POINT{r.left, r.top};
      covers = true;
    }
    if (!covers) return;
    const int x = below.x + step, y = below.y + step;
    // A step that would cross the right or bottom edge is not taken; the window stays at the last
    // place reached.
    if (x + mcs->cx > area.right || y + mcs->cy > area.bottom) return;
    mcs->x = x;
    mcs->y = y;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) LRESULT CALLBACK QelMDIClientProc(HWND hwnd, UINT msg,
                                                                                  WPARAM wParam, LPARAM lParam) {
  // A tool that answers nonzero keeps the activation from the client's own procedure.
  if (msg == WM_MDIACTIVATE && BroadcastWm(WM_MDIACTIVATE, 1, wParam)) return 0;
  // The position is changed in the caller's structure before the class procedure creates the child
  // from it.
  if (msg == WM_MDICREATE) PlaceClearOfCaptions(hwnd, reinterpret_cast<MDICREATESTRUCT*>(lParam));
  return CallWindowProc(g_mdiClientClassProc, hwnd, msg, wParam, lParam);
}

// Passes a palette change on to the toolbar's direct children, which the system does not notify
// itself; the message then still gets its default handling.
extern "C" __attribute__((visibility("default"))) LRESULT CALLBACK FrameToolbarProc(HWND hwnd, UINT msg,
                                                                                  WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PALETTECHANGED)
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
      SendMessage(child, WM_PALETTECHANGED, wParam, 0);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}
