// A tool loaded into the real program beside the display tool, for the
// tests that work the real frame window on an X server. It writes what it
// sees to the file named by QEL_RECORD_FILE, a line each, and carries out
// the commands a test appends to the file named by QEL_COMMAND_FILE (read
// on a timer of the program's thread, one line each):
//   "ready <x> <y>"           start-up is over; the centre of the frame's
//                             first menu (Window) on the screen
//   "menu <ids>"              the frame opened its Window menu: the
//                             commands of the frame's menu then greyed
//   "form <file>"             delivers the host packets of the file (lines
//                             "packet <hex>", as the atom encoder prints
//                             them), then records "done form"
//   "window <gid>"            records "window <gid> <x> <y>": the centre
//                             of that form's window on the screen, or
//                             "window <gid> none"
//   "active <gid>"            records "active <gid> yes" or "... no": the
//                             form's window is the active window
//   "wait <mode>"             NOTIFY_WAIT_MODE with the mode (hex), then
//                             records "done wait <mode>"
//   "cursor"                  records "cursor <x> <y>": where the program
//                             saw the pointer last
//   "close"                   the frame's Close, as its system menu gives it
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plat/resources.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelwire.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(992, QEL_KIND_TOOL, 0, "Frame");
constexpr QelVersionDesc kVersionDesc = {{1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL, {{"CompanyName", "Qelora"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);
constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

// The commands of the frame's menu whose state the test reads.
constexpr UINT kCommands[] = {572, 573, 575, 576, 1212, 1213, 1214, 1215, 1216, 1218};

GlobalEnv* g_env;
UINT_PTR g_timer;
std::streamoff g_read;  // how far the command file was read

void Record(const std::string& line) {
  const char* path = std::getenv("QEL_RECORD_FILE");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The frame's Window menu opened (the frame names it 0); run after the
// display tool's handler, which registered before this one.
QelWord FrameMessage(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg != WM_INITMENUPOPUP || nargs < 1 || args[0] != 0 || g_env == nullptr || g_env->hMenu == nullptr) return 0;
  std::string line = "menu";
  for (UINT id : kCommands) {
    const UINT state = GetMenuState(g_env->hMenu, id, MF_BYCOMMAND);
    if (state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0) line += " " + std::to_string(id);
  }
  Record(line);
  return 0;
}

void Deliver(const std::string& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("packet ", 0) != 0) continue;
    std::vector<uint8_t> bytes;
    for (size_t i = 7; i + 1 < line.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
    QelwireDeliverPacket(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
}

HWND FormWindow(const std::string& gid) {
  FormObject* form = QelformFindByGid(static_cast<uint32_t>(std::stoul(gid, nullptr, 0)), nullptr);
  return form != nullptr ? form->hwnd : nullptr;
}

void Run(const std::string& command) {
  std::istringstream words(command);
  std::string verb, arg;
  words >> verb >> arg;
  if (verb == "form") {
    Deliver(arg);
    Record("done form");
  } else if (verb == "window") {
    HWND h = FormWindow(arg);
    RECT r{};
    if (h != nullptr && GetWindowRect(h, &r)) {
      Record("window " + arg + " " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2));
    } else {
      Record("window " + arg + " none");
    }
  } else if (verb == "active") {
    HWND h = FormWindow(arg);
    Record("active " + arg + (h != nullptr && GetActiveWindow() == h ? " yes" : " no"));
  } else if (verb == "wait") {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_WAIT_MODE, &rc, 1,
                static_cast<QelWord>(std::stoul(arg, nullptr, 16)));
    Record("done wait " + arg);
  } else if (verb == "cursor") {
    POINT p{};
    GetCursorPos(&p);
    Record("cursor " + std::to_string(p.x) + " " + std::to_string(p.y));
  } else if (verb == "close") {
    if (g_env != nullptr && g_env->hwndFrame != nullptr) PostMessage(g_env->hwndFrame, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
}

void CALLBACK Poll(HWND, UINT, UINT_PTR, DWORD) {
  static bool ready = false;
  if (!ready) {
    // The first turn comes once the start-up stages are over.
    ready = true;
    RECT r{};
    HMENU bar = g_env->hwndFrame != nullptr ? GetMenu(g_env->hwndFrame) : nullptr;
    if (bar == nullptr || !GetMenuItemRect(g_env->hwndFrame, bar, 0, &r)) {
      Record("no menu");
      return;
    }
    Record("ready " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2));
  }
  const char* path = std::getenv("QEL_COMMAND_FILE");
  if (!path) return;
  std::ifstream in(path);
  if (!in) return;
  in.seekg(g_read);
  std::vector<std::string> commands;
  // A line is taken only once its newline is there; one read without it
  // waits for the next turn.
  for (std::string line; std::getline(in, line) && !in.eof();) {
    commands.push_back(line);
    g_read = in.tellg();
  }
  for (const std::string& c : commands) Run(c);
}

QelWord Notification(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_START_STAGE1) {
    // After the display tool's handler, which it registered in ToolInit.
    ToolRegister(TOOL_CLASS_WM, TOOL_BROADCAST, FrameMessage, "Frame", 0);
  } else if (msg == NOTIFY_START_STAGE4 && g_timer == 0 && g_env != nullptr) {
    g_timer = SetTimer(nullptr, 0, 50, Poll);
  }
  return 0;
}

}  // namespace

QEL_MODULE_RESOURCES_NO_STRINGS(kResources);

extern "C" __attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE,
                                                                 GlobalEnv* env, ToolRecord*, QelWord) {
  g_env = env;
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notification, "Frame", 0);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ToolEnd(QelWord) {
  if (g_timer != 0) KillTimer(nullptr, g_timer);
  g_timer = 0;
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notification);
  ToolUnRegister(TOOL_CLASS_WM, TOOL_BROADCAST, FrameMessage);
  return 0;
}
