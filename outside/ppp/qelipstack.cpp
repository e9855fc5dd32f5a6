// Qelipstack stand-in (see qelipstack.h): not PPP. A link exchange of its
// own on the serial line, then the host stream over loopback TCP.
#include "qelipstack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qelwire.h"

namespace {

constexpr UINT kWmReceived = WM_USER + 0x71;
constexpr UINT_PTR kLinkTimer = 1;
constexpr UINT kLinkPollMs = 20;
#define STACK_WINDOW_CLASS "QelipstackWindow"

enum class Link { Down, Starting, Up };

// The GUI side and the reader thread share this one state. The lock is held just around received
// and calls; wake and stop are set up before the reader starts, and Disconnect joins it before
// changing the descriptors.
struct Stack {
  HWND frame = nullptr;
  HWND window = nullptr;
  HANDLE port = INVALID_HANDLE_VALUE;
  Link link = Link::Down;
  std::string lineIn;  // what the line sent during the exchange
  int fd = -1;
  // Pipe that gets the reader out of its endless poll: the reader watches [0], and one byte
  // written to [1] ends it.
  int wake[2] = {-1, -1};
  std::thread reader;
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<uint8_t> received;  // from the host, waiting for the GUI thread
  std::vector<std::string> calls;
  // Destroying a std::thread that is still joinable terminates the process, so a leftover reader
  // is woken and joined first.
  ~Stack() {
    if (reader.joinable()) {
      stop = true;
      if (wake[1] >= 0) (void)!write(wake[1], "x", 1);
      reader.join();
    }
  }
};
Stack g_stack;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(g_stack.lock);
  g_stack.calls.push_back(call);
}

// Swaps the bytes out under the lock and delivers them after releasing it, because the receiver
// may call back into functions that take the same non-recursive mutex. A message that arrives
// after Disconnect finds nothing and delivers nothing.
void Drain() {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> lock(g_stack.lock);
    bytes.swap(g_stack.received);
  }
  if (!bytes.empty()) QelwireReceiveData(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The answer may come in pieces, so it is searched for in everything gathered so far: "~QLI" on
// one tick and "NK UP" on the next still match.
void PollLine() {
  if (g_stack.port == INVALID_HANDLE_VALUE || g_stack.link != Link::Starting) return;
  char buffer[256];
  DWORD got = 0;
  if (!ReadFile(g_stack.port, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
  g_stack.lineIn.append(buffer, got);
  if (g_stack.lineIn.find(QELIPSTACK_LINK_UP) != std::string::npos) {
    g_stack.link = Link::Up;
    KillTimer(g_stack.window, kLinkTimer);
    Record("link up");
  }
}

LRESULT CALLBACK StackWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kWmReceived) {
    Drain();
    return 0;
  }
  if (msg == WM_TIMER && wParam == kLinkTimer) {
    PollLine();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void ReaderLoop(int fd) {
  uint8_t buffer[64 * 1024];
  while (!g_stack.stop.load()) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {g_stack.wake[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    // Checked before recv, so a wake-up wins over host data that became ready in the same round.
    if (g_stack.stop.load() || (p[1].revents & POLLIN) != 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // 0 means the host closed, negative an error. Just the thread ends here; the descriptors stay
    // until Disconnect.
    if (n <= 0) break;
    bool first;
    {
      std::lock_guard<std::mutex> lock(g_stack.lock);
      // Posts only when the buffer was empty, as a message is otherwise already on its way: three
      // receives of 100 bytes before Drain runs give one message and one delivery of 300 bytes.
      first = g_stack.received.empty();
      g_stack.received.insert(g_stack.received.end(), buffer, buffer + n);
    }
    if (first && g_stack.window != nullptr) PostMessage(g_stack.window, kWmReceived, 0, 0);
  }
}

// Harmless without a connection. The join must come before the closes, or the reader could poll a
// descriptor number that has been reused.
void Disconnect() {
  if (g_stack.reader.joinable()) {
    g_stack.stop = true;
    (void)!write(g_stack.wake[1], "x", 1);
    g_stack.reader.join();
  }
  g_stack.stop = false;
  for (int* fd : {&g_stack.fd, &g_stack.wake[0], &g_stack.wake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  // Undelivered bytes are dropped so that they cannot turn up in the next connection's stream.
  std::lock_guard<std::mutex> lock(g_stack.lock);
  g_stack.received.clear();
}

void EndLink() {
  if (g_stack.window != nullptr) KillTimer(g_stack.window, kLinkTimer);
  g_stack.link = Link::Down;
  g_stack.lineIn.clear();
}

void ReleasePort() {
  if (g_stack.port != INVALID_HANDLE_VALUE) CloseHandle(g_stack.port);
  g_stack.port = INVALID_HANDLE_VALUE;
}

bool Loopback(const char* address, in_addr* out) {
  return address != nullptr && inet_pton(AF_INET, address, out) == 1 && (ntohl(out->s_addr) >> 24) == 127;
}

}  // namespace

uint32_t InitPPP(HINSTANCE instance, HWND frame) {
  Record("InitPPP");
  g_stack.frame = frame;
  // A repeated call changes the frame but keeps the window. Posted messages and timer ticks reach
  // the window through the message loop of the thread that created it.
  if (g_stack.window == nullptr) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = StackWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = STACK_WINDOW_CLASS;
    RegisterClass(&wc);
    g_stack.window = CreateWindow(STACK_WINDOW_CLASS, "", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  }
  return 1;
}

uint32_t ShutdownPPP(HINSTANCE instance, HWND) {
  Record("ShutdownPPP");
  // The reader posts to the window and the timer belongs to it, so both end before the window is
  // destroyed.
  Disconnect();
  EndLink();
  ReleasePort();
  if (g_stack.window != nullptr) DestroyWindow(g_stack.window);
  g_stack.window = nullptr;
  // The class names this library's window procedure: it goes with it.
  UnregisterClass(STACK_WINDOW_CLASS, instance);
  return 1;
}

#ifndef QELIPSTACK_PARTIAL
uint32_t CSLSelector(const char* scriptName, char* buffer) {
  Record(std::string("CSLSelector ") + (scriptName != nullptr ? scriptName : ""));
  if (scriptName == nullptr || buffer == nullptr) return 0;
  // Built in full before the copy, so buffer may be the same memory as scriptName. Names up to 252
  // characters fit: 252 + 3 + 1 = 256.
  const std::string name = std::string(scriptName) + "PPP";
  if (name.size() + 1 > QELIPSTACK_SCRIPT_NAME_SIZE) return 0;
  memcpy(buffer, name.c_str(), name.size() + 1);
  return 1;
}

uint32_t PPPJStart(uint16_t portNumber, uint32_t speed, const char* a, const char* b) {
  Record("PPPJStart " + std::to_string(portNumber) + " " + std::to_string(speed) + " " + (a != nullptr ? a : "") +
         " " + (b != nullptr ? b : ""));
  // After PPPHangup the port is still held, so a new start also needs PPPReleasePort first.
  if (g_stack.link != Link::Down || g_stack.port != INVALID_HANDLE_VALUE) return 0;
  const std::string name = "COM" + std::to_string(portNumber);
  HANDLE h = CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DCB dcb = {};
  if (GetCommState(h, &dcb)) {
    dcb.BaudRate = speed != 0 ? speed : 9600;
    SetCommState(h, &dcb);
  }
  // These values make ReadFile return at once with whatever has arrived; otherwise PollLine would
  // block the GUI thread.
  COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, 0};
  SetCommTimeouts(h, &timeouts);
  g_stack.port = h;
  g_stack.link = Link::Starting;
  g_stack.lineIn.clear();
  const std::string start = std::string(QELIPSTACK_LINK_START) + " " + std::to_string(speed) + "\r";
  DWORD written = 0;
  WriteFile(h, start.data(), static_cast<DWORD>(start.size()), &written, nullptr);
  // PollLine runs from this timer alone, so InitPPP must have made the window or the link never
  // leaves Starting.
  if (g_stack.window != nullptr) SetTimer(g_stack.window, kLinkTimer, kLinkPollMs, nullptr);
  return 1;
}

uint32_t PPPGetConnectStatus(void) { return g_stack.link == Link::Up ? QELIPSTACK_CONNECTED : 0; }

uint32_t IsPPPConnected(void) { return g_stack.link == Link::Up ? 1 : 0; }

int32_t PPPWrite(const uint8_t* bytes, uint32_t length) {
  if (g_stack.fd < 0 || bytes == nullptr) return -1;
  uint32_t done = 0;
  while (done < length) {
    // A closed peer gives an error instead of SIGPIPE, and a full send buffer ends the loop
    // instead of blocking. The caller must therefore expect a short count, even 0.
    const ssize_t n = send(g_stack.fd, bytes + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

uint32_t PPPDisconnectFromHost(void) {
  Record("PPPDisconnectFromHost");
  Disconnect();
  return 1;
}

uint32_t PPPFudgeDNS(void) {
  Record("PPPFudgeDNS");
  return 1;
}
#endif

uint32_t PPPConnectToHostIndirect(const char* numbers, const char* address, uint16_t port) {
  Record(std::string("PPPConnectToHostIndirect ") + (numbers != nullptr ? numbers : "-") + " " +
         (address != nullptr ? address : "-") + " " + std::to_string(port));
  in_addr host = {};
  if (g_stack.link != Link::Up || g_stack.fd >= 0 || !Loopback(address, &host) || port == 0) return 1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 1;
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = host;
  // The pipe is made only once connect has succeeded, so either failure leaves just the socket to
  // close.
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || pipe(g_stack.wake) != 0) {
    close(fd);
    return 1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  g_stack.fd = fd;
  g_stack.reader = std::thread(ReaderLoop, fd);
  return 0;
}

int32_t PPPWriteString(const uint8_t* bytes, uint32_t length) {
  if (g_stack.port == INVALID_HANDLE_VALUE || bytes == nullptr) return -1;
  DWORD written = 0;
  WriteFile(g_stack.port, bytes, length, &written, nullptr);
  Record("PPPWriteString " + std::string(reinterpret_cast<const char*>(bytes), length));
  return static_cast<int32_t>(written);
}

uint32_t PPPHangup(void) {
  Record("PPPHangup");
  // Ends the link state only; the serial port and any host connection stay open.
  EndLink();
  return 1;
}

uint32_t PPPReleasePort(uint32_t) {
  Record("PPPReleasePort");
  ReleasePort();
  return 1;
}

uint32_t PPPEnableSupertunnel(void) {
  Record("PPPEnableSupertunnel");
  return 1;
}

uint32_t PPPSetFilteredConnection(uint32_t on) {
  Record("PPPSetFilteredConnection " + std::to_string(on));
  return 1;
}

uint32_t QelipstackCalls(char* buffer, uint32_t size) {
  std::string all;
  {
    std::lock_guard<std::mutex> lock(g_stack.lock);
    for (const std::string& c : g_stack.calls) all += c + "\n";
  }
  // The returned length excludes the terminator: a lone "PPPHangup" gives 10 with its newline and
  // needs 11 bytes. A null buffer just asks for the length.
  if (buffer != nullptr && size != 0) snprintf(buffer, size, "%s", all.c_str());
  return static_cast<uint32_t>(all.size());
}

void QelipstackClearCalls(void) {
  std::lock_guard<std::mutex> lock(g_stack.lock);
  g_stack.calls.clear();
}
