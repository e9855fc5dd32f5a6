// The hidden window "_QEL_EXAPI" through which outside applications talk to
// the client, the list of watched processes, the client events told to the
// applications, and the values relayed to the host under the token "gy".
#include <cstring>

#include "bridge_internal.h"
#include "plat/screen.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/wait_state.h"
#include "qel/byte_io.h"

namespace qelbridge {

// ---- Values for the host ----------------------------------------------------------

QelWord RequestNew() {
  uint32_t rc = 0;
  const QelWord request =
      ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_NEW, &rc, 3, 0, EXAPI_REQUEST_KIND, ATOM_PROTO_EXAPI);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_SET_TOKEN, &rc, 2, request, TOKEN_EXAPI_EVENT);
  return request;
}

void RequestAddNumber(QelWord request, uint32_t value, uint16_t atom) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_ADD_NUMBER, &rc, 5, request, value, 4, atom, ATOM_PROTO_EXAPI);
}

void RequestAddData(QelWord request, const uint8_t* data, uint32_t length, uint16_t atom) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_ADD_DATA, &rc, 5, request, data, length, atom,
              ATOM_PROTO_EXAPI);
}

void RequestSend(QelWord request) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, MSG_REQUEST_SEND, &rc, 1, request);
}

void SendHostValue(uint16_t atom, uint32_t value) {
  const QelWord request = RequestNew();
  RequestAddNumber(request, value, atom);
  RequestSend(request);
}

// ---- Watch list -------------------------------------------------------------------

ExWatchEntry* WatchAdd(uint32_t flags, uint32_t appId, uint32_t sessionId, uint32_t processId, HANDLE process) {
  ExWatchEntry* e = new ExWatchEntry;
  e->flags = flags | WATCH_ENTRY;
  e->appId = appId;
  e->sessionId = sessionId;
  e->processId = processId;
  e->process = process;
  e->next = g.watch;
  if (g.watch != nullptr) g.watch->prev = e;
  g.watch = e;
  g.timerBusy = false;
  return e;
}

void WatchRemove(ExWatchEntry* e) {
  if (e == nullptr) return;
  if (e->prev != nullptr) e->prev->next = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
  if (g.watch == e) g.watch = e->next;
  if (e->process != nullptr) CloseHandle(e->process);
  Mem_Free2(e->owned);
  delete e;
}

ExWatchEntry* WatchFindByProcess(HANDLE process) {
  for (ExWatchEntry* e = g.watch; e != nullptr; e = e->next) {
    if (e->process == process) return e;
  }
  return nullptr;
}

ExWatchEntry* WatchFindByApp(uint32_t appId) {
  for (ExWatchEntry* e = g.watch; e != nullptr; e = e->next) {
    if (e->appId == appId) return e;
  }
  return nullptr;
}

ExWatchEntry* WatchFindByProcessId(uint32_t processId) {
  if (processId == 0) return nullptr;
  for (ExWatchEntry* e = g.watch; e != nullptr; e = e->next) {
    if (e->processId == processId && e->process != nullptr) return e;
  }
  return nullptr;
}

void WatchFreeAll() {
  while (g.watch != nullptr) WatchRemove(g.watch);
}

// ---- Windows of applications ----------------------------------------------------------

HWND FindAppWindow(const std::string& text) {
  if (text.empty()) return nullptr;
  HWND w = FindWindow(text.c_str(), nullptr);
  return w != nullptr ? w : FindWindow(nullptr, text.c_str());
}

void NotifyApps(uint32_t code) {
  for (ExWatchEntry* e = g.watch; e != nullptr; e = e->next) {
    ExSession* s = FindSession(e->sessionId);
    if (s == nullptr || s->windowText.empty()) continue;
    if (HWND app = FindAppWindow(s->windowText)) {
      COPYDATASTRUCT data{code, 0, nullptr};
      SendMessage(app, WM_COPYDATA, reinterpret_cast<WPARAM>(g.mdiClient), reinterpret_cast<LPARAM>(&data));
    }
  }
}

namespace {

// The requests that act on the session, the host or the client are taken
// only from processes the tool watches: any other program of the member's
// could otherwise send values to the host, sign off, close the client or
// read where applications live. The sender is the process whose message
// this is (0 for a message of this process or a posted one).
bool FromWatchedProcess(const char* what) {
  const uint32_t sender = QelMessageSenderProcessId();
  if (WatchFindByProcessId(sender) != nullptr) return true;
  Trace("EXAPI: %s from process %u, which is not watched, refused", what, sender);
  return false;
}

// The messages the tool posts to itself (the next step of the setup chain,
// the end of a session, the alive signal) act on the session and the host
// as the requests above do, but no outside application sends them: they are
// taken only when the tool posted them, so that no other program can end a
// session, move a setup chain on or tell the host things. A message sent by
// another process names its sender; a posted one does not, so the tool
// keeps its own posts until their messages arrive.
bool PostedBySelf(UINT msg, LPARAM lParam, const char* what) {
  if (QelMessageSenderProcessId() == 0) {
    for (auto it = g.selfPosts.begin(); it != g.selfPosts.end(); ++it) {
      if (it->first == msg && it->second == lParam) {
        g.selfPosts.erase(it);
        return true;
      }
    }
  }
  Trace("EXAPI: %s the tool did not post, refused", what);
  return false;
}

LRESULT Attach(const COPYDATASTRUCT* data) {
  if (data == nullptr || data->dwData != EXAPI_CD_ATTACH || data->lpData == nullptr ||
      data->cbData < EXAPI_ATTACH_SIZE) {
    return 0;
  }
  qel::ByteReader r(std::span<const uint8_t>(static_cast<const uint8_t*>(data->lpData), EXAPI_ATTACH_SIZE));
  r.u32le();
  const uint32_t key = r.u32le();
  r.u32le();
  const uint32_t flags = r.u32le();
  // The key names the watched process the attaching one belongs to; the
  // new entry watches the process that sent the request.
  const ExWatchEntry* base = WatchFindByProcessId(key);
  const uint32_t sender = QelMessageSenderProcessId();
  if (base == nullptr || sender == 0) {
    Trace("EXAPI: attach to process %u from process %u refused", key, sender);
    return 0;
  }
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, sender);
  if (process == nullptr) return 0;
  WatchAdd(flags, base->appId, base->sessionId, sender, process);
  return 1;
}

LRESULT SendAppPath(WPARAM appWindow, LPARAM appId) {
  HWND window = QelWindowOfProcess(QelMessageSenderProcessId(), static_cast<unsigned int>(appWindow));
  if (window == nullptr || !IsWindow(window)) return 0;
  ExAppRecord* record = LoadAppRecord(static_cast<uint32_t>(appId));
  if (record == nullptr) return 0;
  std::string path = std::string(record->installFolder) + "\\" + record->subfolder;
  delete record;
  COPYDATASTRUCT data{EXAPI_CD_APP_PATH, static_cast<DWORD>(path.size() + 1), path.data()};
  SendMessage(window, WM_COPYDATA, reinterpret_cast<WPARAM>(g.frame), reinterpret_cast<LPARAM>(&data));
  return 1;
}

}  // namespace

void PostToSelf(uint32_t msg, uint32_t value) {
  const LPARAM lParam = static_cast<LPARAM>(value);
  g.selfPosts.emplace_back(msg, lParam);
  if (!PostMessage(g.window, msg, 0, lParam)) g.selfPosts.pop_back();
}

bool RegisterExapiWindow() {
  WNDCLASS wc = {};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = ExAPIWndProc;
  wc.cbWndExtra = 32;
  wc.hInstance = g.instance;
  wc.lpszClassName = EXAPI_WINDOW_CLASS;
  if (RegisterClass(&wc) == 0) return false;
  g.classRegistered = true;
  g.window = CreateWindow(EXAPI_WINDOW_CLASS, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, g.instance, nullptr);
  return g.window != nullptr;
}

void DestroyExapiWindow() {
  if (g.window != nullptr) DestroyWindow(g.window);
  g.window = nullptr;
  if (g.classRegistered) UnregisterClass(EXAPI_WINDOW_CLASS, g.instance);
  g.classRegistered = false;
}

}  // namespace qelbridge

using namespace qelbridge;

LRESULT ExAPIWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA:
      if (reinterpret_cast<const COPYDATASTRUCT*>(lParam) != nullptr &&
          reinterpret_cast<const COPYDATASTRUCT*>(lParam)->dwData == EXAPI_CD_ATTACH) {
        return Attach(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      }
      break;
    case EXAPI_WM_PING:
      return EXAPI_PING_ANSWER;
    case EXAPI_WM_SETUP_ENDED:
      if (PostedBySelf(msg, lParam, "the end of a setup program")) SetupEnded(static_cast<uint32_t>(lParam));
      return 0;
    case EXAPI_WM_SEND_VALUE:
      if (FromWatchedProcess("a value")) {
        TurnWaitOn();
        SendHostValue(EXAPI_OUT_VALUE, static_cast<uint32_t>(lParam));
        TurnWaitOff();
      }
      break;
    case EXAPI_WM_UNINSTALL_FAILED:
      if (wParam != EXAPI_NO_UNINSTALL_BOX && FromWatchedProcess("a failed uninstall")) Box(Text(1016), 1002, MB_OK);
      break;
    case EXAPI_WM_APP_ENDED:
      if (PostedBySelf(msg, lParam, "the end of a session")) {
        SendHostValue(EXAPI_OUT_SESSION_END, static_cast<uint32_t>(lParam));
      }
      return 0;
    case EXAPI_WM_END_SESSION: {
      if (!FromWatchedProcess("ending the session")) return 0;
      g.closing = true;
      g.signOffAfterTransfer = true;
      uint32_t rc = 0;
      ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_SIGN_OFF_NOW_22, &rc, 0);
      return 1;
    }
    case EXAPI_WM_QUIT_CLIENT: {
      if (!FromWatchedProcess("closing the client")) return 0;
      g.closing = true;
      g.signOffAfterTransfer = true;
      uint32_t rc = 0;
      ToolSendMsg(TOOL_CLASS_MSG, SVC_MIP, MSG_MIP_CLOSING, &rc, 0);
      PostMessage(g.frame, WM_CLOSE, 0, 0);
      return 1;
    }
    case EXAPI_WM_IS_ONLINE:
      return g.online ? 1 : 0;
    case EXAPI_WM_APP_ALIVE:
      if (PostedBySelf(msg, lParam, "an alive signal")) SendHostValue(EXAPI_OUT_ALIVE, 0);
      return 0;
    case EXAPI_WM_GET_APP_PATH:
      if (!FromWatchedProcess("the application's folder")) return 0;
      return SendAppPath(wParam, lParam);
    default:
      break;
  }
  return DefWindowProc(window, msg, wParam, lParam);
}
