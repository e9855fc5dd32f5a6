// The entry function: single instance and hand-over, start-up in its fixed
// order, the message loop, and the shutdown sequence.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "plat/display.h"
#include "program_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/diag.h"
#include "qel/gid_names.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/settings.h"
#include "qel/crash_context.h"
#include "qel/timer_event.h"
#include "qel/trace.h"
#include "qel/wait_state.h"
#include "qellocale.h"
#include "qelwire.h"

namespace {

constexpr char kMutexName[] = "_QEL_AppMutex";
constexpr char kDefaultMultiSessionCode[] = "QUIBBLEDRONE";
constexpr uint64_t kMinimumFreeBytes = 1500000;
// A second start that finds the mutex but no frame yet (the first client is
// still starting) looks again this often before giving up.
constexpr int kHandOverTries = 30;
constexpr DWORD kHandOverPauseMs = 100;

uint32_t g_timersActive;
uint32_t g_shutdownDone;
uint32_t g_exitAfterMs;

// The application directory (the program's own folder), no trailing slash.
void AppDirectory(char* out, size_t size) {
  char path[MAX_PATH] = "";
  GetModuleFileName(nullptr, path, sizeof path);
  char* slash = std::strrchr(path, '\\');
  if (slash) *slash = 0;
  std::snprintf(out, size, "%s", path);
}

// "addcommand" of version.inf beside the program.
void ReadAddCommand(char* out, size_t size) {
  char dir[MAX_PATH], file[MAX_PATH + 16];
  AppDirectory(dir, sizeof dir);
  std::snprintf(file, sizeof file, "%s\\version.inf", dir);
  GetPrivateProfileString("Application Information", "addcommand", "", out, static_cast<DWORD>(size), file);
}

bool MultiSessionMode() {
  char value[257] = "";
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Qelora", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 256;
  LONG rc = RegQueryValueEx(key, "Allow Multiple Sessions", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  value[size < 256 ? size : 256] = 0;
  char code[64] = "";
  QelGetProfileString("Qelmain", "MultiSessionCode", kDefaultMultiSessionCode, code, sizeof code);
  return std::strcmp(value, code) == 0;
}

HWND FindRunningFrame() {
  HWND frame = FindWindow("QEL Frame25", nullptr);
  return frame ? frame : FindWindow("QEL Frame", nullptr);
}

// Hands the command line to the running client. The first client may hold
// the mutex before its frame exists; the frame is then looked for again for
// a short while. Either outcome is told in one line.
void HandOver(HWND frame, HINSTANCE instance, const char* commandLine) {
  char addition[MAX_PATH] = "";
  ReadAddCommand(addition, sizeof addition);
  size_t cmdLength = std::strlen(commandLine), addLength = std::strlen(addition);
  if (cmdLength + addLength >= 128) addition[0] = 0, addLength = 0;
  size_t size = cmdLength + 1 + addLength + 1;
  char* text = static_cast<char*>(std::malloc(size));
  if (!text) return;
  std::snprintf(text, size, "%s %s", commandLine, addition);
  for (int i = 0; !frame && i < kHandOverTries; ++i) {
    Sleep(kHandOverPauseMs);
    frame = FindRunningFrame();
  }
  if (frame) {
    SendMessage(frame, WM_QEL_HANDOVER, 0, 0);
    COPYDATASTRUCT cd{};
    cd.dwData = WM_QEL_HANDOVER;
    cd.cbData = static_cast<DWORD>(std::strlen(text) + 1);
    cd.lpData = text;
    SendMessage(frame, WM_COPYDATA, reinterpret_cast<WPARAM>(instance), reinterpret_cast<LPARAM>(&cd));
    std::printf("Qelmain: a client is already running; the command line went to it\n");
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "Qelmain: another client is starting but shows no window; command line not handed over\n");
  }
  std::free(text);
}

uint64_t FreeBytes(const char* dir) {
  ULARGE_INTEGER toCaller{}, total{}, free{};
  if (!GetDiskFreeSpaceEx(dir, &toCaller, &total, &free)) return UINT64_MAX;
  return toCaller.QuadPart;
}

void LoadText(UINT id, char* out, int size) {
  out[0] = 0;
  LoadString(GetModuleHandle(nullptr), id, out, size);
}

uint32_t Initialise(HINSTANCE instance, const char* commandLine, int showCommand) {
  GlobalEnv* env = GetGlobalEnv();
  env->closeReason = 19;
  UINT toolMsg = RegisterWindowMessage("QELToolMsg");
  if (!toolMsg) return 0;
  env->toolMsgId = static_cast<uint16_t>(toolMsg);

  // Command line with the version.inf addition.
  size_t cmdLength = std::strlen(commandLine);
  if (cmdLength < sizeof env->commandLine) std::memcpy(env->commandLine, commandLine, cmdLength + 1);
  char addition[260] = "";
  ReadAddCommand(addition, sizeof addition);
  size_t have = std::strlen(env->commandLine), add = std::strlen(addition);
  if (add && have + (have ? 1 : 0) + add + 1 <= sizeof env->commandLine) {
    if (have) env->commandLine[have++] = ' ';
    std::memcpy(env->commandLine + have, addition, add + 1);
  }

  if (strcasecmp(env->commandLine, "/D") == 0) InitDiags(GetModuleHandle(nullptr));

  env->colorBits = ChooseColorBits();
  if (!BuildAppPalette()) return 0;

  OSVERSIONINFO os{};
  os.dwOSVersionInfoSize = sizeof os;
  QelGetVersionEx(&os);
  env->osMajor = os.dwMajorVersion;
  env->osMinor = os.dwMinorVersion;
  env->osBuild = os.dwBuildNumber;
  env->osPlatform = os.dwPlatformId;
  env->isWindows95 = os.dwPlatformId == 1;
  env->isWindowsNT = os.dwPlatformId == 2;
  env->isVersion4 = os.dwMajorVersion > 3;
  env->hInstance = instance;
  env->nCmdShow = showCommand;

  if (!InitTimerSystem(&g_timersActive)) return 0;
  QelwireInit(env);
  char appDir[MAX_PATH];
  AppDirectory(appDir, sizeof appDir);
  CrashReportInstall(appDir);
  QellocaleTimeChanged();
  ToolRegister(TOOL_CLASS_MSG, SVC_MAIN, ToolMsgHandler, "Qelmain", 0);

  env->hAccel = LoadAccelerators(instance, "QAccelerators");
  env->hMenu = LoadMenu(instance, "QCMenu");
  env->hIcon = LoadIcon(instance, MAKEINTRESOURCE(IDI_APP));
  env->hSmallIcon = static_cast<HICON>(LoadImage(instance, MAKEINTRESOURCE(IDI_APP), IMAGE_ICON, 16, 16, 0));
  std::snprintf(env->shortName, sizeof env->shortName, "QEL");
  LoadText(IDS_APP_TITLE, env->appTitle, sizeof env->appTitle);
  std::snprintf(env->frameClass, sizeof env->frameClass, "QEL Frame25");
  std::snprintf(env->childClass, sizeof env->childClass, "QEL Child");
  std::snprintf(env->toolbarClass, sizeof env->toolbarClass, "QEL Toolbar");
  FrameRegisterPortMessages();

  WNDCLASS frameClass{};
  frameClass.style = CS_OWNDC;
  frameClass.lpfnWndProc = QelMDIFrameProc;
  frameClass.hInstance = instance;
  frameClass.hIcon = env->hIcon;
  frameClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  frameClass.lpszClassName = env->frameClass;
  RegisterClass(&frameClass);
  WNDCLASS toolbarClass{};
  toolbarClass.lpfnWndProc = FrameToolbarProc;
  toolbarClass.cbWndExtra = 20;
  toolbarClass.hInstance = instance;
  toolbarClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  toolbarClass.lpszClassName = env->toolbarClass;
  RegisterClass(&toolbarClass);

  env->hwndFrame = CreateWindow(env->frameClass, env->appTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, env->hMenu, instance, nullptr);
  if (env->hwndFrame)
    env->hwndToolbar = CreateWindow(env->toolbarClass, nullptr, WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                    env->hwndFrame, nullptr, instance, nullptr);
  if (!env->hwndFrame || !env->hMenu || !env->hwndMDIClient || !env->hAccel || !env->hwndToolbar) return 0;
  // With a screen (DISPLAY set) the windows appear on it and the member
  // answers boxes and dialogs; headless, nothing changes.
  if (getenv("DISPLAY") != nullptr && *getenv("DISPLAY") != '\0') QelDisplayStart();
  DragAcceptFiles(env->hwndFrame, TRUE);
  SplashShow();

  if (!DatabaseInit(appDir)) return 0;
  uint32_t lowDiskLimit = DB_GetValue(GID_LOW_DISK_LIMIT);
  if (lowDiskLimit && FreeBytes(appDir) < lowDiskLimit && !LowDiskDialog()) return 0;
  CrashReportSetDetail(DB_GetValue(GID_DEBUG_DETAIL));
  if (DB_GetValue(GID_DIAG_ENABLE)) InitDiags(GetModuleHandle(nullptr));
  return LoadAllTools();
}

}  // namespace

uint32_t StartupExitAfterMs() { return g_exitAfterMs; }

void RunShutdownSequence() {
  if (g_shutdownDone) return;
  g_shutdownDone = 1;
  GlobalEnv* env = GetGlobalEnv();
  uint32_t result = 0;
  TurnWaitOn();
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &result, 3, static_cast<QelWord>(0x20095C), 0, 0);
  DispatchForcePosts(1);
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_CLOSING, &result, 0);
  if (env->hPalette) DeleteObject(env->hPalette);
  env->hPalette = nullptr;
  if (env->hMenu && !(env->hwndFrame && IsWindow(env->hwndFrame) && GetMenu(env->hwndFrame) == env->hMenu))
    DestroyMenu(env->hMenu);
  env->hMenu = nullptr;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SHUTDOWN, &result, 0);
  UnloadAllTools();
  ToolUnRegister(TOOL_CLASS_MSG, SVC_MAIN, ToolMsgHandler);
  IdleStop();
  FreeLoopState();
  if (env->paletteEntries) Mem_Free2(env->paletteEntries);
  env->paletteEntries = nullptr;
  DatabaseTerminate();
  QellocaleEnd();
  EndSubs();
}

int QelWinMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int showCommand) {
  if (const char* ms = std::getenv("QEL_EXIT_AFTER_MS")) g_exitAfterMs = static_cast<uint32_t>(std::strtoul(ms, nullptr, 10));
  HANDLE mutex = CreateMutex(nullptr, FALSE, kMutexName);
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (!MultiSessionMode()) {
    HWND frame = FindRunningFrame();
    if (frame || existed) {
      HandOver(frame, instance, commandLine);
      if (mutex) CloseHandle(mutex);
      return 0;
    }
  } else if (existed) {
    if (mutex) CloseHandle(mutex);
    return 0;
  }
  if (previous || !QellocaleInit()) {
    if (mutex) CloseHandle(mutex);
    return 0;
  }
  int result = 0;
  char appDir[MAX_PATH];
  AppDirectory(appDir, sizeof appDir);
  if (FreeBytes(appDir) < kMinimumFreeBytes) {
    char caption[64], text[256];
    LoadText(IDS_APP_TITLE, caption, sizeof caption);
    LoadText(IDS_LOW_DISK, text, sizeof text);
    MessageBox(nullptr, text, caption, MB_OK);
    QellocaleEnd();
    result = 1;
  }
  ToolRecord record{};
  LoaderRegisterLib(GetModuleHandle(nullptr), &record);
  if (result != 1) {
    if (Initialise(instance, commandLine, showCommand)) {
      GlobalEnv* env = GetGlobalEnv();
      char text[64];
      LoadText(IDS_STARTING, text, sizeof text);
      if (env->hwndStatus) SendMessage(env->hwndStatus, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
      result = RunMessageLoop();
      if (!UnregisterClass(env->childClass, instance)) {
        char msg[128];
        LoadText(IDS_UNREGISTER_CHILD, msg, sizeof msg);
        ErrorMsg("%s", msg);
      }
      if (!UnregisterClass(env->toolbarClass, instance)) {
        char msg[128];
        LoadText(IDS_UNREGISTER_TOOLBAR, msg, sizeof msg);
        ErrorMsg("%s", msg);
      }
    } else {
      RunShutdownSequence();
      result = 1;
    }
  }
  FrameFreeHandOverBlock();
  DiagEnd();
  if (mutex) CloseHandle(mutex);
  return result;
}
