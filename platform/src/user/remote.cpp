// Messages to top-level windows of other processes of the same user.
//
// A process that owns top-level windows listens on "<pid>.sock" in a runtime
// folder that only its user can open (mode 0700, checked before use), and
// refuses any peer whose uid is not its own (SO_PEERCRED). FindWindow asks
// each listening process in turn; SendMessage and PostMessage carry the
// message as numbers (WM_COPYDATA with a copy of its data). The listener
// thread answers look-ups itself and hands messages to the thread that owns
// the window: posted ones into its queue, sent ones to be run by its message
// loop, which writes the answer back.
//
// Wire format (little-endian): request u32 magic "QELW", u8 kind, then
//   FIND: u8 hasClass, u16 len, bytes, u8 hasTitle, u16 len, bytes
//         answer u32 hwnd (0: none)
//   SEND/POST: u32 hwnd, u32 msg, u64 wParam, u64 lParam, u32 senderPid,
//         u8 hasData [u64 dwData, u32 cbData, bytes]
//         answer u8 status (1 delivered), i64 result
//   LIST: (nothing) answer u32 count, then per top-level window in z-order
//         u32 hwnd, u32 style, u32 exStyle, u16 len, class, u16 len, title
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "plat/screen.h"
#include "user/user_deps.h"
#include "user/user_internal.h"

namespace {

constexpr uint32_t kMagic = 0x574C4551;  // "QELW"
constexpr uint8_t kFind = 1, kSend = 2, kPost = 3, kList = 4;
constexpr uint32_t kMaxListed = 4096;
constexpr uint32_t kMaxData = 64u << 20;
constexpr uint16_t kMaxName = 4096;
constexpr int kReadTimeoutMs = 2000;

std::mutex g_cfgLock;
std::string g_dirOverride;
bool g_listenEnabled = true;
std::atomic<bool> g_listening{false};
std::string g_socketPath;
int g_listenFd = -1;

thread_local std::shared_ptr<user::RemoteCall> t_call;  // the remote send being run

// ---- Byte helpers -------------------------------------------------------

void PutU8(std::string& b, uint8_t v) { b.push_back(char(v)); }
void PutU16(std::string& b, uint16_t v) {
  for (int i = 0; i < 2; i++) b.push_back(char((v >> (8 * i)) & 0xFF));
}
void PutU32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(char((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& b, uint64_t v) {
  for (int i = 0; i < 8; i++) b.push_back(char((v >> (8 * i)) & 0xFF));
}

bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Reads exactly n bytes; fails on a short stream or a peer that stalls.
bool ReadAll(int fd, void* data, size_t n, int timeoutMs) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    pollfd pf{fd, POLLIN, 0};
    int r = poll(&pf, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t got = recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

struct Reader {
  int fd;
  bool ok = true;
  uint64_t Num(int bytes) {
    unsigned char b[8] = {};
    if (!ok || !ReadAll(fd, b, size_t(bytes), kReadTimeoutMs)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | b[i];
    return v;
  }
  bool Bytes(std::string& out, size_t n) {
    out.assign(n, '\0');
    if (!ok || (n && !ReadAll(fd, out.data(), n, kReadTimeoutMs))) ok = false;
    return ok;
  }
  bool Name(bool* present, std::string& out) {
    *present = Num(1) != 0;
    size_t len = size_t(Num(2));
    if (len > kMaxName) ok = false;
    return Bytes(out, len);
  }
};

bool PeerIsUs(int fd, int* pid = nullptr) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (pid != nullptr) *pid = cred.pid;
  return cred.uid == getuid();
}

// ---- The runtime folder --------------------------------------------------

// The folder, made if needed; empty when it is missing, not a plain folder,
// not ours or open to others (then nothing is sent or received).
std::string RuntimeDir() {
  std::string dir;
  {
    std::lock_guard<std::mutex> g(g_cfgLock);
    dir = g_dirOverride;
  }
  if (dir.empty()) {
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    dir = (xdg && *xdg) ? std::string(xdg) + "/qelora" : "/tmp/qelora-" + std::to_string(getuid());
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return "";
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return "";
  return dir;
}

int Connect(int pid) {
  std::string dir = RuntimeDir();
  if (dir.empty()) return -1;
  std::string path = dir + "/" + std::to_string(pid) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    close(fd);
    // A socket left by a process that is gone is cleared away.
    if (err == ECONNREFUSED && kill(pid, 0) != 0 && errno == ESRCH) unlink(path.c_str());
    return -1;
  }
  if (!PeerIsUs(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// ---- Receiving -------------------------------------------------------------

// Messages that may come from another process: those whose parameters are
// numbers. A system message that carries a pointer (WM_SETTEXT, WM_TIMER's
// procedure, ...) would make this process use an address from elsewhere.
bool AllowedFromOutside(UINT msg) {
  if (msg >= WM_USER) return true;
  static const UINT kAllowed[] = {WM_NULL, WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND, WM_ACTIVATEAPP,
                                  WM_QUERYENDSESSION, WM_ENDSESSION, WM_ENABLE, WM_HOTKEY,
                                  WM_COPYDATA, WM_QUIT};
  if (std::find(std::begin(kAllowed), std::end(kAllowed), msg) != std::end(kAllowed)) return true;
  return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST);
}

HWND LocalTopLevel(uint32_t value) {
  HWND h = reinterpret_cast<HWND>(uintptr_t(value));
  user::Guard g(user::Lock());
  user::Wnd* w = user::Find(h);
  if (!w || w->remote || w->destroying || (w->style & WS_CHILD) || user::IsDesktop(h)) return nullptr;
  return h;
}

void Answer(int fd, bool ok, LRESULT result) {
  std::string b;
  PutU8(b, ok ? 1 : 0);
  PutU64(b, uint64_t(result));
  WriteAll(fd, b.data(), b.size());
}

void HandleFind(int fd, Reader& r) {
  bool hasClass, hasTitle;
  std::string cls, title;
  r.Name(&hasClass, cls);
  r.Name(&hasTitle, title);
  if (!r.ok) return;
  uint32_t found = 0;
  {
    user::Guard g(user::Lock());
    user::EnsureSystemClasses();
    for (HWND h : user::Find(user::Desktop())->children) {
      user::Wnd* w = user::Find(h);
      if (!w || w->remote || w->destroying) continue;
      if (hasClass && !user::EqualNoCase(w->cls->name, cls.c_str())) continue;
      if (hasTitle && w->text != title) continue;
      found = uint32_t(reinterpret_cast<uintptr_t>(h));
      break;
    }
  }
  std::string b;
  PutU32(b, found);
  WriteAll(fd, b.data(), b.size());
}

void HandleList(int fd) {
  std::string b;
  uint32_t count = 0;
  {
    user::Guard g(user::Lock());
    user::EnsureSystemClasses();
    for (HWND h : user::Find(user::Desktop())->children) {
      user::Wnd* w = user::Find(h);
      if (!w || w->remote || w->destroying || count == kMaxListed) continue;
      PutU32(b, uint32_t(reinterpret_cast<uintptr_t>(h)));
      PutU32(b, w->style);
      PutU32(b, w->exStyle);
      for (const std::string* s : {&w->cls->name, &w->text}) {
        size_t len = std::min<size_t>(s->size(), kMaxName);
        PutU16(b, uint16_t(len));
        b.append(*s, 0, len);
      }
      count++;
    }
  }
  std::string head;
  PutU32(head, count);
  if (WriteAll(fd, head.data(), head.size())) WriteAll(fd, b.data(), b.size());
}

// Returns true when fd was handed on (closed later by the GUI thread).
bool HandleMessage(int fd, Reader& r, bool post, int peerPid) {
  auto call = std::make_shared<user::RemoteCall>();
  uint32_t target = uint32_t(r.Num(4));
  call->msg = UINT(r.Num(4));
  call->wParam = WPARAM(r.Num(8));
  call->lParam = LPARAM(r.Num(8));
  // The sender is the process at the other end of the connection, as the
  // kernel names it: the pid the request itself claims could be any
  // process's, and windows that take requests only from processes they
  // know would take them from anyone.
  r.Num(4);
  call->senderPid = peerPid;
  bool hasData = r.Num(1) != 0;
  if (hasData) {
    call->dwData = ULONG_PTR(r.Num(8));
    uint32_t size = uint32_t(r.Num(4));
    if (size > kMaxData) {
      r.ok = false;
    } else {
      std::string bytes;
      r.Bytes(bytes, size);
      call->data.assign(bytes.begin(), bytes.end());
    }
  }
  if (!r.ok) return false;
  HWND hwnd = LocalTopLevel(target);
  bool copyData = call->msg == WM_COPYDATA;
  if (!hwnd || !AllowedFromOutside(call->msg) || (copyData && (post || !hasData))) {
    Answer(fd, false, 0);
    return false;
  }
  call->hwnd = hwnd;
  DWORD tid = 0;
  {
    // The window's thread may have destroyed it since the look-up.
    user::Guard g(user::Lock());
    if (user::Wnd* w = user::Find(hwnd)) tid = w->tid;
  }
  user::Queue* q = tid ? user::QueueOf(tid, false) : nullptr;
  if (post) {
    // The sender hears "posted" before the message is queued: once queued,
    // the window's thread may act on it at once, and a message that ends
    // this process (WM_CLOSE, WM_QUIT) could end it before the answer is
    // written, leaving the sender with a closed connection instead.
    Answer(fd, q != nullptr, 0);
    if (q) {
      MSG m{hwnd, call->msg, call->wParam, call->lParam, 0, {}};
      user::PostTo(tid, m);
    }
    return false;
  }
  if (!q) {
    Answer(fd, false, 0);
    return false;
  }
  call->fd = fd;
  {
    std::lock_guard<std::mutex> g(q->m);
    q->remote.push_back(call);
    q->wakeSerial++;
    q->changed |= QS_SENDMESSAGE;
  }
  q->cv.notify_all();
  return true;
}

void Serve(int fd) {
  int peerPid = 0;
  if (!PeerIsUs(fd, &peerPid)) {
    close(fd);
    return;
  }
  Reader r{fd};
  uint32_t magic = uint32_t(r.Num(4));
  uint8_t kind = uint8_t(r.Num(1));
  bool handedOn = false;
  if (r.ok && magic == kMagic) {
    if (kind == kFind) {
      HandleFind(fd, r);
    } else if (kind == kList) {
      HandleList(fd);
    } else if (kind == kSend || kind == kPost) {
      handedOn = HandleMessage(fd, r, kind == kPost, peerPid);
    }
  }
  if (!handedOn) close(fd);
}

void Listen(int listenFd) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EBADF || errno == EINVAL) {
        close(listenFd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    Serve(fd);
  }
}

void RemoveSocket() {
  std::lock_guard<std::mutex> g(g_cfgLock);
  if (!g_socketPath.empty()) unlink(g_socketPath.c_str());
}

// ---- Sending ---------------------------------------------------------------

bool Request(int pid, const std::string& frame, std::string* answer, size_t answerSize,
             UINT timeoutMs) {
  int fd = Connect(pid);
  if (fd < 0) return false;
  if (!WriteAll(fd, frame.data(), frame.size())) {
    close(fd);
    return false;
  }
  // While waiting, messages that other processes send to this thread are
  // still run, so two processes sending to each other do not lock up.
  answer->assign(answerSize, '\0');
  size_t got = 0;
  auto start = std::chrono::steady_clock::now();
  user::Queue* q = user::ThisQueue();
  while (got < answerSize) {
    pollfd pf{fd, POLLIN, 0};
    int r = poll(&pf, 1, 20);
    if (r > 0) {
      ssize_t n = recv(fd, answer->data() + got, answerSize - got, 0);
      if (n <= 0) break;
      got += size_t(n);
      continue;
    }
    if (r < 0 && errno != EINTR) break;
    user::DispatchRemote(q);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
    if (timeoutMs != INFINITE && waited >= long(timeoutMs)) break;
  }
  close(fd);
  return got == answerSize;
}

std::vector<int> Peers() {
  std::vector<int> pids;
  std::string dir = RuntimeDir();
  if (dir.empty()) return pids;
  DIR* d = opendir(dir.c_str());
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 6 || name.substr(name.size() - 5) != ".sock") continue;
    std::string num = name.substr(0, name.size() - 5);
    if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos || num.size() > 9) continue;
    int pid = atoi(num.c_str());
    if (pid > 0 && pid != getpid()) pids.push_back(pid);
  }
  closedir(d);
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace

namespace user {

void StartListening() {
  {
    std::lock_guard<std::mutex> g(g_cfgLock);
    if (!g_listenEnabled) return;
  }
  bool expected = false;
  if (!g_listening.compare_exchange_strong(expected, true)) return;
  std::string dir = RuntimeDir();
  if (dir.empty()) return;
  std::string path = dir + "/" + std::to_string(getpid()) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  unlink(path.c_str());
  mode_t old = umask(077);
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(fd, 16) != 0) {
    close(fd);
    return;
  }
  {
    std::lock_guard<std::mutex> g(g_cfgLock);
    g_socketPath = path;
    g_listenFd = fd;
  }
  static std::once_flag once;
  std::call_once(once, [] { atexit(RemoveSocket); });
  std::thread(Listen, fd).detach();
}

void DispatchRemote(Queue* q) {
  for (;;) {
    std::shared_ptr<RemoteCall> call;
    {
      std::lock_guard<std::mutex> g(q->m);
      if (q->remote.empty()) return;
      call = q->remote.front();
      q->remote.pop_front();
    }
    LRESULT result = 0;
    bool delivered = IsWindow(call->hwnd) != FALSE;
    std::shared_ptr<RemoteCall> outer = t_call;
    t_call = call;
    if (delivered) {
      if (call->msg == WM_COPYDATA) {
        COPYDATASTRUCT cds{call->dwData, DWORD(call->data.size()),
                           call->data.empty() ? nullptr : call->data.data()};
        // The sender's window comes as a handle this process can answer.
        HWND sender = call->wParam ? NewRemoteProxy(call->senderPid, uint32_t(call->wParam)) : nullptr;
        result = SendMessage(call->hwnd, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                             reinterpret_cast<LPARAM>(&cds));
      } else {
        result = SendMessage(call->hwnd, call->msg, call->wParam, call->lParam);
      }
    }
    t_call = outer;
    if (!call->answered) {
      Answer(call->fd, delivered, result);
      call->answered = true;
    }
    close(call->fd);
  }
}

bool ReplyRemote(LRESULT result) {
  if (!t_call || t_call->answered) return false;
  Answer(t_call->fd, true, result);
  t_call->answered = true;
  return true;
}

bool InRemoteSend() { return t_call != nullptr; }

HWND FindRemoteWindow(LPCSTR className, LPCSTR windowName) {
  std::string frame;
  PutU32(frame, kMagic);
  PutU8(frame, kFind);
  for (LPCSTR s : {className, windowName}) {
    size_t len = s ? std::min<size_t>(strlen(s), kMaxName) : 0;
    PutU8(frame, s ? 1 : 0);
    PutU16(frame, uint16_t(len));
    if (s) frame.append(s, len);
  }
  for (int pid : Peers()) {
    std::string answer;
    if (!Request(pid, frame, &answer, 4, 2000)) continue;
    uint32_t h = 0;
    for (int i = 3; i >= 0; i--) h = (h << 8) | static_cast<unsigned char>(answer[size_t(i)]);
    if (h) return NewRemoteProxy(pid, h);
  }
  return nullptr;
}

std::vector<HWND> ListRemoteWindows() {
  std::vector<HWND> out;
  std::string frame;
  PutU32(frame, kMagic);
  PutU8(frame, kList);
  for (int pid : Peers()) {
    int fd = Connect(pid);
    if (fd < 0) continue;
    // The other process's listener answers from its tables at once: no
    // message of ours needs to run meanwhile.
    if (!WriteAll(fd, frame.data(), frame.size())) {
      close(fd);
      continue;
    }
    Reader r{fd};
    uint32_t count = uint32_t(r.Num(4));
    if (count > kMaxListed) r.ok = false;
    for (uint32_t i = 0; r.ok && i < count; i++) {
      uint32_t hwnd = uint32_t(r.Num(4));
      DWORD style = DWORD(r.Num(4));
      DWORD exStyle = DWORD(r.Num(4));
      std::string cls, title;
      size_t len = size_t(r.Num(2));
      if (len > kMaxName) r.ok = false;
      r.Bytes(cls, len);
      len = size_t(r.Num(2));
      if (len > kMaxName) r.ok = false;
      r.Bytes(title, len);
      if (!r.ok || hwnd == 0) break;
      HWND proxy = NewRemoteProxy(pid, hwnd);
      Guard g(Lock());
      if (Wnd* w = Find(proxy)) {
        w->style = style;
        w->exStyle = exStyle;
        w->text = title;
        w->far.className = cls;
      }
      out.push_back(proxy);
    }
    close(fd);
  }
  return out;
}

LRESULT SendRemote(HWND proxy, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, bool post,
                   bool* ok) {
  *ok = false;
  Remote far;
  {
    Guard g(Lock());
    Wnd* w = Get(proxy);
    if (!w || !w->remote) return 0;
    far = w->far;
  }
  if (msg == WM_COPYDATA && post) {
    // WM_COPYDATA must be sent: its data lives only for the call.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string frame;
  PutU32(frame, kMagic);
  PutU8(frame, post ? kPost : kSend);
  PutU32(frame, far.hwnd);
  PutU32(frame, msg);
  if (msg == WM_COPYDATA) {
    const COPYDATASTRUCT* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds || (cds->cbData && !cds->lpData) || cds->cbData > kMaxData) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The sender's window goes as its number; it is a window of this
    // process (or 0).
    uint64_t sender = 0;
    {
      Guard g(Lock());
      Wnd* s = Find(reinterpret_cast<HWND>(wParam));
      if (s && !s->remote) sender = uint64_t(reinterpret_cast<uintptr_t>(wParam));
    }
    PutU64(frame, sender);
    PutU64(frame, 0);
    PutU32(frame, uint32_t(CurrentPid()));
    PutU8(frame, 1);
    PutU64(frame, uint64_t(cds->dwData));
    PutU32(frame, cds->cbData);
    if (cds->cbData) frame.append(static_cast<const char*>(cds->lpData), cds->cbData);
  } else {
    PutU64(frame, uint64_t(wParam));
    PutU64(frame, uint64_t(lParam));
    PutU32(frame, uint32_t(CurrentPid()));
    PutU8(frame, 0);
  }
  std::string answer;
  if (!Request(far.pid, frame, &answer, 9, timeoutMs)) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if (answer[0] != 1) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  uint64_t v = 0;
  for (int i = 8; i >= 1; i--) v = (v << 8) | static_cast<unsigned char>(answer[size_t(i)]);
  *ok = true;
  return LRESULT(v);
}

}  // namespace user

void QelScreenSetRuntimeDir(const char* hostPath) {
  {
    std::lock_guard<std::mutex> g(g_cfgLock);
    g_dirOverride = hostPath ? hostPath : "";
    // A listener in the old folder stops; the next top-level window
    // starts one in the new folder.
    if (g_listenFd >= 0) {
      shutdown(g_listenFd, SHUT_RDWR);
      if (!g_socketPath.empty()) unlink(g_socketPath.c_str());
      g_socketPath.clear();
      g_listenFd = -1;
    }
  }
  g_listening = false;
}

void QelScreenSetListening(int enabled) {
  std::lock_guard<std::mutex> g(g_cfgLock);
  g_listenEnabled = enabled != 0;
}

unsigned int QelMessageSenderProcessId(void) {
  return t_call != nullptr && t_call->senderPid > 0 ? static_cast<unsigned int>(t_call->senderPid) : 0;
}

HWND QelWindowOfProcess(unsigned int processId, unsigned int number) {
  if (processId == 0 || number == 0) return nullptr;
  if (static_cast<int>(processId) == user::CurrentPid()) {
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(number));
    user::Guard g(user::Lock());
    user::Wnd* w = user::Find(h);
    return w != nullptr && !w->remote ? h : nullptr;
  }
  if (processId > 0x7FFFFFFFu || (kill(static_cast<pid_t>(processId), 0) != 0 && errno != EPERM)) return nullptr;
  return user::NewRemoteProxy(static_cast<int>(processId), number);
}
