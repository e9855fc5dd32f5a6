// The built-in network device (device type 20): a driver of the library's
// own that answers the connectivity tool's device commands and connects to
// the host over loopback TCP, at the address of the setting [Qelwire] Host
// of "qel.ini".
//
// A watch thread waits on the socket and tells the GUI thread, through a
// message to a hidden window, that the connection is made or that bytes
// can be read; the GUI thread does the reading and the rest, so bytes reach
// the bus from the message loop only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "qel/bus.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/packing.h"
#include "qel/settings.h"
#include "qel/trace.h"
#include "qellink.h"
#include "qelwire.h"
#include "windows.h"
#include "wire_internal.h"

namespace {

// The driver data of network devices and connections.
struct NetDeviceData {
  QelwirePortRecord* port;
  uint32_t reserved;
};
struct NetConnectionData {
  QelwirePortRecord* port;
  char* network;
};
const HeapFieldTableOf<1> kDeviceTable = {sizeof(NetDeviceData), {{0, 0, 0, 0}}};
const HeapFieldTableOf<2> kConnectionTable = {
    sizeof(NetConnectionData),
    {{1, HEAP_FIELD_STRING, offsetof(NetConnectionData, network), 0}, {0, 0, 0, 0}}};

const char kTypeName[] = "Network (TCP/IP connection)";
const char kDefaultNetwork[] = "TCP/IP";
constexpr uint32_t kStampDefault = 0x01016BD1, kStampOther = 0x01015757;

// The hidden window's message: the socket is ready (the GUI thread decides
// for what, by the phase it set itself).
constexpr UINT kWmSocketReady = WM_USER + 0x51;
constexpr uint32_t kReadChunk = 256 * 1024;
constexpr uint32_t kReadPerWake = 4 * 1024 * 1024;  // then the message loop gets a turn

enum class Phase { Idle, Connecting, Open };

struct Carrier {
  int fd = -1;
  int wake[2] = {-1, -1};  // the GUI thread wakes the watch thread
  std::thread watcher;
  std::atomic<Phase> phase{Phase::Idle};
  std::atomic<bool> armed{false};  // the watch thread may report readable bytes
  std::atomic<bool> stop{false};
  HWND window = nullptr;
  // Counts connections: a message the watch thread of an earlier
  // connection posted is recognised by its number and ignored.
  uint32_t generation = 0;
  std::string host;     // the address connected to, for the report lines
  std::string failure;  // the failure text of the last attempt
  uint8_t* readBuffer = nullptr;
  // A watch thread still running when the process ends is stopped first
  // (a running std::thread may not be destroyed).
  ~Carrier() {
    if (!watcher.joinable()) return;
    stop = true;
    if (wake[1] >= 0) {
      const char b = 1;
      (void)!write(wake[1], &b, 1);
    }
    watcher.join();
  }
};
Carrier g_net;

QelwirePortRecord* Port() { return QelwireGetDriverTable(DEVICE_TYPE_NETWORK); }

char* NewText(const char* text) {
  const size_t n = strlen(text);
  auto* copy = static_cast<char*>(Mem_StdAlloc2(n + 1, 0));
  if (copy != nullptr) memcpy(copy, text, n + 1);
  return copy;
}

void Wake() {
  if (g_net.wake[1] >= 0) {
    const char b = 1;
    (void)!write(g_net.wake[1], &b, 1);
  }
}

void PostToWindow(UINT msg, uint32_t generation) {
  if (g_net.window != nullptr) PostMessage(g_net.window, msg, generation, 0);
}

// The watch thread: it never reads or writes the connection; it waits until
// the connection is made or bytes can be read and tells the GUI thread.
void WatchLoop(uint32_t generation) {
  while (!g_net.stop.load()) {
    // While not armed the socket is left out (a negative descriptor), so a
    // hang-up the GUI thread has not read yet cannot make poll spin. The GUI
    // thread sets the phase before it arms, so armed is read first.
    const bool armed = g_net.armed.load();
    const Phase phase = g_net.phase.load();
    pollfd fds[2] = {{armed ? g_net.fd : -1, 0, 0}, {g_net.wake[0], POLLIN, 0}};
    if (phase == Phase::Connecting) fds[0].events = POLLOUT;
    if (phase == Phase::Open) fds[0].events = POLLIN;
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      char drain[64];
      (void)!read(g_net.wake[0], drain, sizeof drain);
      continue;
    }
    if (fds[0].revents != 0 && g_net.armed.exchange(false)) PostToWindow(kWmSocketReady, generation);
  }
}

void StopWatcher() {
  if (g_net.watcher.joinable()) {
    g_net.stop = true;
    Wake();
    g_net.watcher.join();
  }
  g_net.stop = false;
  for (int& fd : g_net.wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Closes the connection and the watch thread. A link on the device ends.
void CloseCarrier() {
  const bool had = g_net.fd >= 0;
  StopWatcher();
  if (g_net.fd >= 0) close(g_net.fd);
  g_net.fd = -1;
  g_net.phase = Phase::Idle;
  QelwirePortRecord* port = Port();
  port->portHandle = QELWIRE_NO_HANDLE;
  port->state &= ~QELWIRE_DRIVER_PORT_OPEN;
  if (had) qelwire::PortGone(port);
}

void Fail(const std::string& text) {
  g_net.failure = text;
  TraceMsg("Qelwire network: %s", text.c_str());
}

// Reads what the socket holds (up to a chunk) and hands it to the link.
// Before a link runs on the device nothing is read: the bytes wait in the
// connection (nothing can be lost), and the link's start asks again.
void ReadAvailable() {
  if (!qelwire::LinkOn(Port())) return;
  if (g_net.readBuffer == nullptr) {
    g_net.readBuffer = static_cast<uint8_t*>(Mem_StdAlloc2(kReadChunk, MEM_REQUIRED));
  }
  uint32_t total = 0;
  while (g_net.fd >= 0 && total < kReadPerWake) {
    const ssize_t n = recv(g_net.fd, g_net.readBuffer, kReadChunk, 0);
    if (n > 0) {
      total += static_cast<uint32_t>(n);
      qelwire::Receive(Port(), g_net.readBuffer, static_cast<uint32_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    // The host closed the connection, or it failed.
    Fail(n == 0 ? "The host closed the connection." : "The connection to the host failed.");
    CloseCarrier();
    return;
  }
  if (g_net.fd >= 0) {
    g_net.armed = true;
    Wake();
  }
}

void ConnectDone() {
  if (g_net.phase.load() != Phase::Connecting || g_net.fd < 0) return;
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(g_net.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  sockaddr_in peer;
  socklen_t peerLength = sizeof peer;
  if (error == 0 && getpeername(g_net.fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
    // Not connected: still under way (wait on), or failed without an error
    // left to read (the socket reports an error or a hang-up).
    pollfd p = {g_net.fd, POLLOUT, 0};
    const bool failed = errno != ENOTCONN || (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0);
    if (!failed) {
      g_net.armed = true;
      Wake();
      return;
    }
    error = errno != ENOTCONN ? errno : ECONNREFUSED;
  }
  if (error != 0) {
    Fail("The host at " + g_net.host + " could not be reached (" + strerror(error) + ").");
    StopWatcher();
    close(g_net.fd);
    g_net.fd = -1;
    g_net.phase = Phase::Idle;
    ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_CONNECT_FAILED, 1, DEVICE_TYPE_NETWORK);
    return;
  }
  QelwirePortRecord* port = Port();
  port->portHandle = static_cast<QelWord>(g_net.fd);
  port->state |= QELWIRE_DRIVER_PORT_OPEN;
  g_net.phase = Phase::Open;
  g_net.armed = true;
  Wake();
  TraceMsg("Qelwire network: connected to %s", g_net.host.c_str());
  ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_CONNECTED, 1, DEVICE_TYPE_NETWORK);
}

LRESULT CALLBACK NetWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kWmSocketReady) return DefWindowProc(hwnd, msg, wParam, lParam);
  if (wParam != g_net.generation) return 0;  // from an earlier connection
  if (g_net.phase.load() == Phase::Connecting) ConnectDone();
  else if (g_net.phase.load() == Phase::Open) ReadAvailable();
  return 0;
}

bool EnsureWindow() {
  if (g_net.window != nullptr) return true;
  static bool registered = false;
  const char kClass[] = "_QEL_WireNetwork";
  if (!registered) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = NetWindowProc;
    wc.lpszClassName = kClass;
    if (RegisterClass(&wc) == 0) return false;
    registered = true;
  }
  g_net.window = CreateWindow(kClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return g_net.window != nullptr;
}

// The host address of the environment variable, else of the setting: a
// loopback IPv4 address and a port.
// The device talks to a host on this machine only; another address is
// refused rather than reached.
bool HostAddress(sockaddr_in* out, std::string* text) {
  char value[128] = {};
  const char* variable = getenv(QELWIRE_HOST_VARIABLE);
  if (variable != nullptr && *variable != 0) {
    snprintf(value, sizeof value, "%s", variable);
  } else {
    char file[MAX_PATH];
    QelGetPrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, QELWIRE_DEFAULT_HOST, value, sizeof value,
                               QelwireSettingsFile(file));
  }
  *text = value;
  const char* colon = strrchr(value, ':');
  if (colon == nullptr) return false;
  const std::string host(value, static_cast<size_t>(colon - value));
  char* end = nullptr;
  const long port = strtol(colon + 1, &end, 10);
  if (end == colon + 1 || *end != 0 || port < 1 || port > 65535) return false;
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &out->sin_addr) != 1) return false;
  return (ntohl(out->sin_addr.s_addr) >> 24) == 127;
}

// DEVCMD_CONNECT: 1 when the connection is being made (a report follows).
QelWord Connect() {
  g_net.failure.clear();
  if (g_net.fd >= 0) CloseCarrier();
  sockaddr_in addr;
  if (!HostAddress(&addr, &g_net.host)) {
    Fail("The host address \"" + g_net.host + "\" (" QELWIRE_HOST_VARIABLE " or [" QELWIRE_HOST_SECTION
         "] " QELWIRE_HOST_KEY " of qel.ini) is not a loopback address with a port.");
    return 0;
  }
  if (!EnsureWindow()) {
    Fail("The network device could not start.");
    return 0;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || pipe2(g_net.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    if (fd >= 0) close(fd);
    Fail("The network device could not make a connection.");
    return 0;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  g_net.fd = fd;
  const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno != EINPROGRESS) {
    Fail("The host at " + g_net.host + " could not be reached (" + strerror(errno) + ").");
    StopWatcher();
    close(fd);
    g_net.fd = -1;
    return 0;
  }
  g_net.phase = Phase::Connecting;
  g_net.armed = true;
  g_net.watcher = std::thread(WatchLoop, ++g_net.generation);
  return 1;
}

// Writes all of it, waiting for room when the socket is full (the host
// reads all the time; a host that stops reading for five seconds ends the
// connection).
uint16_t WriteCommPort(QelwirePortRecord*, const uint8_t* bytes, uint16_t length) {
  uint32_t done = 0;
  while (g_net.fd >= 0 && done < length) {
    const ssize_t n = send(g_net.fd, bytes + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {g_net.fd, POLLOUT, 0};
      if (poll(&p, 1, 5000) > 0) continue;
    }
    Fail("Writing to the host failed.");
    CloseCarrier();
    break;
  }
  return static_cast<uint16_t>(done);
}

uint32_t OpenCommPort(QelwirePortRecord*, const char*) { return 0; }  // it has no serial ports

uint32_t CloseCommPort(QelwirePortRecord*, uint32_t, QelWord) {
  CloseCarrier();
  return 1;
}

uint16_t ReadCommPort(QelWord, QelWord, QelWord) { return 0; }

// Network devices are made by set-up, not found by detection.
uint32_t EnumFunc(QelWord, QelwireDetection* detection, uint32_t) {
  QelwireReportDevice(detection, 1, 0, nullptr, nullptr, 0);
  return 1;
}

void AppendReport(const DiceReportTarget* target, const std::string& text) {
  if (target == nullptr) return;
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, 233, &rc, 4, 7, target->form, target->object, text.c_str());
}

QelWord DataIo(const HeapFieldTable* table, DiceDataIo* io, QelWord direction, bool connection) {
  if (io == nullptr) return 0;
  if (direction != 0) {
    void* zero = Mem_StdAlloc2(table->structSize, 0);
    const void* data = io->data != nullptr ? io->data : zero;
    io->buffer = HeapAppendCollapseData(data, table, io->buffer, &io->offset);
    Mem_Free2(zero);
    return io->buffer != nullptr ? 1 : 0;
  }
  io->data = nullptr;
  io->consumed = 0;
  if (!DiceFrameFits(io->bytes, io->available)) return 0;
  uint32_t consumed = 0;
  void* data = HeapExpandData(io->bytes, nullptr, table, &consumed);
  if (data == nullptr) return 0;
  static_cast<NetDeviceData*>(data)->port = Port();
  if (connection) {
    auto* c = static_cast<NetConnectionData*>(data);
    if (c->network == nullptr) c->network = NewText("");
  }
  io->data = data;
  io->consumed = consumed;
  return 1;
}

void* NewConnectionData() {
  auto* c = static_cast<NetConnectionData*>(Mem_StdAlloc2(sizeof(NetConnectionData), 0));
  if (c == nullptr) return nullptr;
  c->port = Port();
  c->network = NewText("");
  return c;
}

QelWord MsgFunc(QelwirePortRecord* port, uint32_t command, QelWord a, QelWord b) {
  switch (command) {
    case DEVCMD_PING_OLD:
    case DEVCMD_PING:
      return 1;
    case DEVCMD_NEW_CONNECTION_DATA:
      return reinterpret_cast<QelWord>(NewConnectionData());
    case DEVCMD_DEVICE_DATA_IO:
      return DataIo(kDeviceTable.table(), reinterpret_cast<DiceDataIo*>(a), b, false);
    case DEVCMD_CONNECTION_DATA_IO:
      return DataIo(kConnectionTable.table(), reinterpret_cast<DiceDataIo*>(a), b, true);
    case DEVCMD_GET_PORT:
      return reinterpret_cast<QelWord>(port);
    case DEVCMD_FREE_DEVICE_DATA:
    case DEVCMD_FREE_CONNECTION_DATA: {
      if (a == 0) return 0;
      HeapDestroyStruct(reinterpret_cast<void*>(a),
                        command == DEVCMD_FREE_DEVICE_DATA ? kDeviceTable.table() : kConnectionTable.table());
      Mem_Free2(reinterpret_cast<void*>(a));
      return 1;
    }
    case DEVCMD_GET_TYPE_NAME: {
      if (a == 0) return reinterpret_cast<QelWord>(NewText(kTypeName));
      const size_t size = b;
      if (size == 0) return a;
      snprintf(reinterpret_cast<char*>(a), size, "%s", kTypeName);
      return a;
    }
    case DEVCMD_GET_NETWORK:
      return a != 0 ? reinterpret_cast<QelWord>(reinterpret_cast<NetConnectionData*>(a)->network) : 0;
    case DEVCMD_SET_NETWORK: {
      if (a == 0) return 0;
      auto* c = reinterpret_cast<NetConnectionData*>(a);
      char* copy = NewText(b != 0 ? reinterpret_cast<const char*>(b) : "");
      if (copy == nullptr) return 0;
      Mem_Free2(c->network);
      c->network = copy;
      return 1;
    }
    case DEVCMD_CONNECT:
      return Connect();
    case DEVCMD_ABORT:
      CloseCarrier();
      return 1;
    case DEVCMD_COPY_CONNECTION_DATA:
      if (b != 0) return b;
      return reinterpret_cast<QelWord>(NewConnectionData());
    case DEVCMD_COPY_DEVICE_DATA: {
      void* target = b != 0 ? reinterpret_cast<void*>(b) : Mem_StdAlloc2(sizeof(NetDeviceData), 0);
      if (target != nullptr && a != 0 && a != b) memcpy(target, reinterpret_cast<void*>(a), sizeof(NetDeviceData));
      if (target != nullptr) static_cast<NetDeviceData*>(target)->port = Port();
      return reinterpret_cast<QelWord>(target);
    }
    case DEVCMD_FAILURE_TEXT:
      return g_net.failure.empty() ? 0 : reinterpret_cast<QelWord>(NewText(g_net.failure.c_str()));
    case DEVCMD_DEFAULT_NETWORK:
      return reinterpret_cast<QelWord>(NewText(kDefaultNetwork));
    case DEVCMD_DEVICE_STAMP:
    case DEVCMD_CONNECTION_STAMP:
      return a != 0 ? kStampDefault : kStampOther;
    case DEVCMD_MODEL_DISPLAY_NAME:
      return a;
    case DEVCMD_REPORT_CONNECTION: {
      const auto* c = reinterpret_cast<const NetConnectionData*>(a);
      std::string host;
      sockaddr_in addr;
      HostAddress(&addr, &host);
      AppendReport(reinterpret_cast<const DiceReportTarget*>(b),
                   "<B>Network: </B>" + DiceReportText(c != nullptr ? c->network : "") + "\t\t<B>Host: </B>" +
                       DiceReportText(host.c_str()) + "\r");
      return 0;
    }
    case DEVCMD_REPORT_DEVICE: {
      std::string host;
      sockaddr_in addr;
      HostAddress(&addr, &host);
      AppendReport(reinterpret_cast<const DiceReportTarget*>(b), "<B>Host: </B>" + DiceReportText(host.c_str()) + "\r");
      return 0;
    }
    case DEVCMD_SET_MODEL_PROFILE:
    case DEVCMD_SHOW:
    case DEVCMD_NOP_114:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

char* QelwireSettingsFile(char* path) { return LoaderMakeAppFileSpec(path, QEL_PRIVATE_PROFILE); }

namespace qelwire {

void NetworkInit() {
  QelwireDriverTable* t = QelwireGetDriverTable(DEVICE_TYPE_NETWORK);
  if ((t->state & QELWIRE_DRIVER_REGISTERED) != 0) return;
  t->OpenCommPort = OpenCommPort;
  t->CloseCommPort = CloseCommPort;
  t->ReadCommPort = ReadCommPort;
  t->WriteCommPort = WriteCommPort;
  t->EnumFunc = EnumFunc;
  t->MsgFunc = MsgFunc;
  QelwireRegisterDriver(DEVICE_TYPE_NETWORK, t);
}

void NetworkLinkStarted() {
  if (g_net.phase.load() != Phase::Open || g_net.fd < 0) return;
  g_net.armed = true;
  Wake();
}

uint32_t NetworkDrop() {
  const bool had = g_net.fd >= 0;
  CloseCarrier();
  return had ? 1 : 0;
}

}  // namespace qelwire
