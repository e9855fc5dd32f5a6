// A tool that tells a test, which drives the real client on an X server as
// a person would, what is on the screen: every 100 ms from start-up stage 4
// it writes every window of the client to the file named by
// QEL_WATCH_FILE (written whole under another name, then renamed), one
// window a line, tab-separated:
//   hwnd parent class left top right bottom style visible form-gid form-rid title lines shown
// (screen coordinates; form-gid and form-rid those of the form object bound
// to the window, 0 when none; the title's tabs and line breaks as blanks;
// lines the number of lines of an organizer list, -1 for other windows;
// shown the lines of an organizer list in view, each "y:text" with y the
// screen row of its middle, separated by "|"),
// and, for a rich-text view (class RICHCNTL), a last column with the lines
// its text engine has laid out, each "top,bottom,break:text" (screen rows;
// break 1 when the line ends with a line break; the text without its break,
// tabs as blanks), separated by "|";
// then a last line "state <signed on> <active MDI child> <ready> <focus>",
// ready being 1 once start-up has ended and while no wait state is on
// (input is then taken), focus the window that takes the keys.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/resources.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "textengine.h"
#include "windows.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(991, QEL_KIND_TOOL, 0, "Watcher");
constexpr QelVersionDesc kVersionDesc = {{1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL, {{"CompanyName", "Qelora"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);
constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

constexpr UINT_PTR kTimerId = 0x5157;
constexpr uint16_t kDiceService = 57, kDiceIsConnected = 42;
// The organizer's lists (the mailbox's lists of mail).
constexpr char kListClass[] = "_QEL_Tree";
constexpr UINT kTreeLineAt = 1131;  // client y -> the line there, -1 below the last

GlobalEnv* g_env;
UINT_PTR g_timer;

std::string Clean(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

// The lines of a list in view: where each one's rows start and end.
std::string ShownLines(HWND list) {
  RECT client{};
  GetClientRect(list, &client);
  std::string out;
  int line = -1, from = 0;
  auto close = [&](int to) {
    if (line < 0) return;
    char text[512] = "";
    if (SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text)) < 0) return;
    POINT middle{0, (from + to) / 2};
    ClientToScreen(list, &middle);
    if (!out.empty()) out += '|';
    out += std::to_string(middle.y) + ":" + Clean(text);
  };
  for (int y = 0; y < client.bottom; ++y) {
    const int at = static_cast<int>(SendMessage(list, kTreeLineAt, static_cast<WPARAM>(y), 0));
    if (at == line) continue;
    close(y);
    line = at;
    from = y;
  }
  close(client.bottom);
  return out;
}

// The lines of a rich-text view as its text engine laid them out.
std::string LaidLines(HWND view) {
  const auto ref = static_cast<PgRef>(SendMessage(view, PGM_GET_REF, 0, 0));
  const auto length = static_cast<int32_t>(SendMessage(view, PGM_GET_TEXT_LENGTH, 0, 0));
  if (ref == 0 || length <= 0 || length > 20000) return "";
  std::string text(static_cast<size_t>(length) + 1, '\0');
  PgTextRequest request{0, length, text.data()};
  SendMessage(view, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&request));
  text.resize(static_cast<size_t>(length));
  std::string out;
  PgLineInfo line{};
  for (int32_t i = 0; pgGetLineInfo(ref, i, &line) != 0; ++i) {
    if (line.start < 0 || line.start + line.length > length) break;
    std::string shown = text.substr(static_cast<size_t>(line.start), static_cast<size_t>(line.length));
    // The LF of a CR LF pair begins the paragraph after the CR.
    if (!shown.empty() && shown[0] == '\n' && line.start > 0 && text[static_cast<size_t>(line.start) - 1] == '\r')
      shown.erase(0, 1);
    bool brk = false;
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) {
      shown.pop_back();
      brk = true;
    }
    for (char& c : shown)
      if (c == '|' || static_cast<unsigned char>(c) < 0x20) c = ' ';
    POINT top{0, line.top}, bottom{0, line.top + line.height};
    ClientToScreen(view, &top);
    ClientToScreen(view, &bottom);
    if (!out.empty()) out += '|';
    out += std::to_string(top.y) + "," + std::to_string(bottom.y) + "," + (brk ? "1" : "0") + ":" + shown;
  }
  return out;
}

void Describe(HWND hwnd, std::string& out) {
  char cls[64] = "", title[512] = "";
  GetClassName(hwnd, cls, sizeof cls);
  GetWindowText(hwnd, title, sizeof title);
  RECT r{};
  GetWindowRect(hwnd, &r);
  FormObject* object = QelformFromWindow(hwnd);
  const bool list = std::strcmp(cls, kListClass) == 0;
  const long lines = list ? static_cast<long>(SendMessage(hwnd, LB_GETCOUNT, 0, 0)) : -1;
  const std::string shown = list ? ShownLines(hwnd) : std::string();
  char line[1024];
  std::snprintf(line, sizeof line, "%p\t%p\t%s\t%ld\t%ld\t%ld\t%ld\t%08lx\t%d\t%u\t%u\t%s\t%ld\t",
                static_cast<void*>(hwnd), static_cast<void*>(GetParent(hwnd)), cls, static_cast<long>(r.left),
                static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom),
                static_cast<unsigned long>(GetWindowLong(hwnd, GWL_STYLE)), IsWindowVisible(hwnd) ? 1 : 0,
                object != nullptr ? object->gid : 0u, object != nullptr ? object->rid : 0u, Clean(title).c_str(), lines);
  out += line;
  out += shown;
  if (strcasecmp(cls, "RICHCNTL") == 0) out += "\t" + LaidLines(hwnd);
  out += "\n";
  for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    Describe(child, out);
}

void Write() {
  const char* path = std::getenv("QEL_WATCH_FILE");
  if (path == nullptr) return;
  std::string out;
  for (HWND top = GetWindow(GetDesktopWindow(), GW_CHILD); top != nullptr; top = GetWindow(top, GW_HWNDNEXT))
    Describe(top, out);
  uint32_t rc = 0;
  const QelWord signedOn = ToolSendMsg(TOOL_CLASS_MSG, kDiceService, kDiceIsConnected, &rc, 0);
  HWND active = g_env != nullptr && g_env->hwndMDIClient != nullptr
                    ? reinterpret_cast<HWND>(SendMessage(g_env->hwndMDIClient, WM_MDIGETACTIVE, 0, 0))
                    : nullptr;
  const bool ready = g_env != nullptr && g_env->startStage >= 5 && UniGetWaitState() == 0;
  char state[128];
  std::snprintf(state, sizeof state, "state\t%u\t%p\t%d\t%p\n", static_cast<unsigned>(signedOn),
                static_cast<void*>(active), ready ? 1 : 0, static_cast<void*>(GetFocus()));
  out += state;
  const std::string temporary = std::string(path) + ".new";
  if (FILE* f = std::fopen(temporary.c_str(), "w")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    std::rename(temporary.c_str(), path);
  }
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { Write(); }

QelWord Broadcast(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == NOTIFY_START_STAGE4 && g_timer == 0) g_timer = SetTimer(nullptr, kTimerId, 100, Tick);
  if (msg == NOTIFY_SHUTDOWN && g_timer != 0) {
    KillTimer(nullptr, g_timer);
    g_timer = 0;
  }
  return 0;
}

}  // namespace

QEL_MODULE_RESOURCES_NO_STRINGS(kResources);

extern "C" __attribute__((visibility("default"))) int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE,
                                                                 GlobalEnv* env, ToolRecord*, QelWord) {
  g_env = env;
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast, "Watcher", 0);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t ToolEnd(QelWord) {
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Broadcast);
  if (g_timer != 0) KillTimer(nullptr, g_timer);
  g_timer = 0;
  return 0;
}
