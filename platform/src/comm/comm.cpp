// Serial ports: "COMn" opened through CreateFile maps to the host device
// named by the registry value "COMn" of the platform's port table. The host
// device is opened non-blocking and set raw; the comm calls translate the
// DCB into termios, the timeouts into waits, and the modem-control escapes
// into TIOCMBIS/TIOCMBIC. Where the host refuses the modem-control lines (a
// pseudo-terminal), the port remembers them and shows a dropped DTR to the
// peer by keeping its end closed (see plat/comm_ports.h).
//
// Like a serial driver, each port has a receive queue of its own: a thread
// of the port moves what the device receives into it as it arrives, so that
// the queue (ClearCommError's cbInQue) fills up to the size SetupComm asked
// for while the program is busy, not only up to the host's small tty
// buffer. When the queue is full the thread stops reading, and the host
// holds the sender back: nothing is lost.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internal/handles.h"
#include "kernel/file_object.h"
#include "plat/comm_ports.h"
#include "win/comm.h"
#include "win/registry.h"

namespace {

struct CommPort {
  std::mutex lock;
  int fd = -1;
  std::string name;  // "COM2"
  std::string path;  // host device
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
  DWORD mask = 0;
  unsigned maskGeneration = 0;
  DWORD errors = 0;
  bool dtr = true;
  bool rts = true;
  bool emulated = false;  // host refused the modem-control lines
  bool txPending = false; // written since the last EV_TXEMPTY
  // The receive queue: a ring of inQueue.size() bytes, inCount of them
  // waiting from inHead on.
  std::vector<char> inQueue;
  size_t inHead = 0;
  size_t inCount = 0;
  int readError = 0;               // errno of a failed read, for the next ReadFile
  unsigned fdGeneration = 0;       // changes whenever fd is closed or opened
  std::condition_variable arrived; // bytes came, the line changed, or the port closes
  std::condition_variable room;    // the queue has room again, or the port closes
  std::thread reader;
  int wake = -1;                   // eventfd that ends the thread's poll early
  bool stopping = false;
};

// The receive queue's size before SetupComm asks for one.
constexpr size_t kDefaultInQueue = 4096;

std::mutex g_openLock;
std::set<std::string> g_openNames;  // ports open in this process

void WakeReader(CommPort* port) {
  if (port->wake >= 0) {
    uint64_t one = 1;
    (void)!write(port->wake, &one, sizeof one);
  }
  port->room.notify_all();
  port->arrived.notify_all();
}

void DestroyPort(void* object) {
  CommPort* port = static_cast<CommPort*>(object);
  if (port->reader.joinable()) {
    {
      std::lock_guard<std::mutex> lock(port->lock);
      port->stopping = true;
      WakeReader(port);
    }
    port->reader.join();
  }
  if (port->wake >= 0) close(port->wake);
  if (port->fd >= 0) close(port->fd);
  {
    std::lock_guard<std::mutex> lock(g_openLock);
    g_openNames.erase(port->name);
  }
  delete port;
}

const plat::KernelType kCommType = {"comm", DestroyPort, nullptr};

CommPort* PortOf(HANDLE h) { return static_cast<CommPort*>(plat::HandleLookup(h, &kCommType)); }

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
      return ERROR_ACCESS_DENIED;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The host path mapped to name, or "" when none.
std::string MappedPath(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Qelora\\Platform\\Ports", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return "";
  char data[512];
  DWORD type = 0, size = sizeof(data) - 1;
  LONG rc = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
  data[size < sizeof(data) ? size : sizeof(data) - 1] = 0;
  return data;
}

speed_t SpeedFor(DWORD rate) {
  static const struct {
    DWORD rate;
    speed_t speed;
  } kSpeeds[] = {{50, B50},       {75, B75},       {110, B110},       {134, B134},       {150, B150},
                 {200, B200},     {300, B300},     {600, B600},       {1200, B1200},     {1800, B1800},
                 {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},   {38400, B38400},
                 {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  // The nearest host speed at or above the rate (56000 runs at 57600).
  for (const auto& s : kSpeeds) {
    if (rate <= s.rate) return s.speed;
  }
  return B921600;
}

// Sets the host device from dcb; false with the Windows error set.
bool ApplyDcb(CommPort* port, const DCB& dcb) {
  if (dcb.BaudRate == 0 || dcb.BaudRate > 921600 || dcb.ByteSize < 5 || dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY ||
      dcb.StopBits > TWOSTOPBITS || (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5) ||
      (dcb.StopBits == TWOSTOPBITS && dcb.ByteSize == 5) || ((dcb.fOutX || dcb.fInX) && dcb.XonChar == dcb.XoffChar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (port->fd < 0) return true;  // applied when the device opens again
  struct termios tio;
  if (tcgetattr(port->fd, &tio) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[dcb.ByteSize - 5];
  switch (dcb.Parity) {
    case ODDPARITY: tio.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: tio.c_cflag |= PARENB; break;
    case MARKPARITY: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case SPACEPARITY: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (dcb.fParity && dcb.Parity != NOPARITY) tio.c_iflag |= INPCK;
  if (dcb.StopBits != ONESTOPBIT) tio.c_cflag |= CSTOPB;
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (dcb.fOutX) tio.c_iflag |= IXON;
  if (dcb.fInX) tio.c_iflag |= IXOFF;
  tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  speed_t speed = SpeedFor(dcb.BaudRate);
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(port->fd, TCSANOW, &tio) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  return true;
}

// Raises or drops one modem-control line. A host that refuses (a
// pseudo-terminal) makes the port emulate the lines from then on.
bool SetLine(CommPort* port, int bit, bool on) {
  bool& state = bit == TIOCM_DTR ? port->dtr : port->rts;
  if (!port->emulated && port->fd >= 0) {
    int bits = bit;
    if (ioctl(port->fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) {
      state = on;
      return true;
    }
    if (errno != ENOTTY && errno != EINVAL && errno != ENOTSUP) {
      SetLastError(ErrorFromErrno(errno));
      return false;
    }
    port->emulated = true;
  }
  state = on;
  if (port->emulated && bit == TIOCM_DTR) {
    if (!on && port->fd >= 0) {
      // The line is hung up: what it had sent goes with it.
      close(port->fd);
      port->fd = -1;
      port->inHead = port->inCount = 0;
      port->fdGeneration++;
      WakeReader(port);
    } else if (on && port->fd < 0) {
      port->fd = open(port->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (port->fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
      }
      port->fdGeneration++;
      ApplyDcb(port, port->dcb);
      WakeReader(port);
    }
  }
  return true;
}

// Sets the lines as the DCB's DTR and RTS controls ask.
bool ApplyLines(CommPort* port, const DCB& dcb) {
  if (dcb.fDtrControl != DTR_CONTROL_HANDSHAKE && !SetLine(port, TIOCM_DTR, dcb.fDtrControl == DTR_CONTROL_ENABLE))
    return false;
  if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_DISABLE)
    return SetLine(port, TIOCM_RTS, dcb.fRtsControl == RTS_CONTROL_ENABLE);
  return true;
}

int QueueIn(int fd) {
  int n = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &n) != 0) return 0;
  return n;
}

int QueueOut(int fd) {
  int n = 0;
  if (fd < 0 || ioctl(fd, TIOCOUTQ, &n) != 0) return 0;
  return n;
}

// Waits up to ms (forever when ms < 0) for fd to be ready for events.
bool WaitFd(int fd, short events, int64_t ms) {
  struct pollfd p = {fd, events, 0};
  int rc;
  do {
    rc = poll(&p, 1, ms < 0 ? -1 : static_cast<int>(ms));
  } while (rc < 0 && errno == EINTR);
  if (rc > 0 && (p.revents & events)) return true;
  // A hung-up line polls ready at once: wait a short step instead of
  // spinning.
  if (rc > 0 && (p.revents & (POLLHUP | POLLERR)))
    std::this_thread::sleep_for(std::chrono::milliseconds(ms >= 0 && ms < 10 ? ms : 10));
  return false;
}

// Moves what the device has received into the receive queue, as far as
// the queue has room. Called with the port's lock held.
void TakeFromDevice(CommPort* port) {
  const size_t size = port->inQueue.size();
  bool took = false;
  while (port->fd >= 0 && port->inCount < size && port->readError == 0) {
    const size_t tail = (port->inHead + port->inCount) % size;
    const size_t span = tail >= port->inHead ? size - tail : port->inHead - tail;
    const ssize_t n = read(port->fd, port->inQueue.data() + tail, span < size - port->inCount ? span : size - port->inCount);
    if (n > 0) {
      port->inCount += static_cast<size_t>(n);
      took = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing waiting (a raw read gives 0 or EAGAIN), or EIO: a
    // pseudo-terminal whose master is closed; the peer may come back.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EIO) {
      port->errors |= CE_IOE;
      port->readError = errno;
      took = true;  // a waiting ReadFile reports it
    }
    break;
  }
  if (took) port->arrived.notify_all();
}

// Copies up to n queued bytes to out; the count copied.
DWORD TakeFromQueue(CommPort* port, char* out, DWORD n) {
  const size_t size = port->inQueue.size();
  DWORD done = 0;
  while (done < n && port->inCount > 0) {
    size_t span = size - port->inHead;
    if (span > port->inCount) span = port->inCount;
    if (span > n - done) span = n - done;
    std::memcpy(out + done, port->inQueue.data() + port->inHead, span);
    port->inHead = (port->inHead + span) % size;
    port->inCount -= span;
    done += static_cast<DWORD>(span);
  }
  if (port->inCount == 0) port->inHead = 0;
  if (done > 0) port->room.notify_all();
  return done;
}

// The port's thread: waits for the device to have bytes and moves them
// into the receive queue while it has room.
void ReaderLoop(CommPort* port) {
  std::unique_lock<std::mutex> lock(port->lock);
  while (!port->stopping) {
    const int fd = port->fd;
    const unsigned generation = port->fdGeneration;
    if (fd < 0 || port->inCount >= port->inQueue.size() || port->readError != 0) {
      port->room.wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    lock.unlock();
    struct pollfd p[2] = {{fd, POLLIN, 0}, {port->wake, POLLIN, 0}};
    int rc;
    do {
      rc = poll(p, 2, 1000);
    } while (rc < 0 && errno == EINTR);
    if (p[1].revents & POLLIN) {
      uint64_t count;
      (void)!read(port->wake, &count, sizeof count);
    }
    // A hung-up line polls ready at once: wait a short step instead of
    // spinning.
    const bool hungUp = rc > 0 && (p[0].revents & (POLLHUP | POLLERR)) && !(p[0].revents & POLLIN);
    if (hungUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
    // The line may have been closed or opened again meanwhile.
    if (port->stopping || port->fd != fd || port->fdGeneration != generation) continue;
    if (rc > 0 && (p[0].revents & POLLIN)) TakeFromDevice(port);
  }
}

BOOL ReadPort(void* object, LPVOID buffer, DWORD toRead, LPDWORD readOut) {
  CommPort* port = static_cast<CommPort*>(object);
  if (readOut != nullptr) *readOut = 0;
  if (buffer == nullptr && toRead > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::unique_lock<std::mutex> lock(port->lock);
  const COMMTIMEOUTS to = port->timeouts;
  if (port->fd < 0 || toRead == 0) return TRUE;  // DTR down on an emulated line: nothing arrives
  bool immediate = to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == 0 &&
                   to.ReadTotalTimeoutConstant == 0;
  // MAXDWORD interval with MAXDWORD multiplier: return as soon as anything
  // has arrived, or after the constant when nothing does.
  bool firstByte = to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == MAXDWORD &&
                   to.ReadTotalTimeoutConstant > 0 && to.ReadTotalTimeoutConstant < MAXDWORD;
  int64_t total = -1;
  if (firstByte) {
    total = to.ReadTotalTimeoutConstant;
  } else if (to.ReadTotalTimeoutMultiplier != 0 || to.ReadTotalTimeoutConstant != 0) {
    total = static_cast<int64_t>(to.ReadTotalTimeoutMultiplier) * toRead + to.ReadTotalTimeoutConstant;
  }
  const bool interval = to.ReadIntervalTimeout != 0 && to.ReadIntervalTimeout != MAXDWORD;
  uint64_t start = NowMs();
  DWORD got = 0;
  char* out = static_cast<char*>(buffer);
  for (;;) {
    // The queue first, then what the device holds, in the order it came.
    while (got < toRead) {
      TakeFromDevice(port);
      const DWORD n = TakeFromQueue(port, out + got, toRead - got);
      if (n == 0) break;
      got += n;
    }
    if (got == toRead) break;
    if (port->readError != 0) {
      const int error = port->readError;
      port->readError = 0;
      port->room.notify_all();
      if (readOut != nullptr) *readOut = got;
      SetLastError(ErrorFromErrno(error));
      return FALSE;
    }
    if (immediate || (firstByte && got > 0)) break;
    int64_t wait = -1;
    if (total >= 0) {
      int64_t left = total - static_cast<int64_t>(NowMs() - start);
      if (left <= 0) break;
      wait = left;
    }
    bool gap = false;
    if (got > 0 && interval && (wait < 0 || wait > to.ReadIntervalTimeout)) {
      wait = to.ReadIntervalTimeout;
      gap = true;
    }
    const unsigned generation = port->fdGeneration;
    auto ready = [port, generation] {
      return port->inCount > 0 || port->readError != 0 || port->stopping || port->fdGeneration != generation;
    };
    bool came;
    if (wait < 0) {
      port->arrived.wait(lock, ready);
      came = true;
    } else {
      came = port->arrived.wait_for(lock, std::chrono::milliseconds(wait), ready);
    }
    if (port->fd < 0 || port->stopping) break;
    if (!came && gap) break;  // the gap between bytes ran out
  }
  if (readOut != nullptr) *readOut = got;
  return TRUE;
}

BOOL WritePort(void* object, LPCVOID buffer, DWORD toWrite, LPDWORD writtenOut) {
  CommPort* port = static_cast<CommPort*>(object);
  if (writtenOut != nullptr) *writtenOut = 0;
  if (buffer == nullptr && toWrite > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fd;
  COMMTIMEOUTS to;
  {
    std::lock_guard<std::mutex> lock(port->lock);
    fd = port->fd;
    to = port->timeouts;
    port->txPending = true;
  }
  if (fd < 0) {  // DTR down on an emulated line: the bytes are dropped
    if (writtenOut != nullptr) *writtenOut = toWrite;
    return TRUE;
  }
  int64_t total = -1;
  if (to.WriteTotalTimeoutMultiplier != 0 || to.WriteTotalTimeoutConstant != 0)
    total = static_cast<int64_t>(to.WriteTotalTimeoutMultiplier) * toWrite + to.WriteTotalTimeoutConstant;
  uint64_t start = NowMs();
  DWORD done = 0;
  const char* in = static_cast<const char*>(buffer);
  while (done < toWrite) {
    ssize_t n = write(fd, in + done, toWrite - done);
    if (n > 0) {
      done += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (writtenOut != nullptr) *writtenOut = done;
      SetLastError(ErrorFromErrno(errno));
      return FALSE;
    }
    int64_t wait = -1;
    if (total >= 0) {
      wait = total - static_cast<int64_t>(NowMs() - start);
      if (wait <= 0) {
        if (writtenOut != nullptr) *writtenOut = done;
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
      }
    }
    WaitFd(fd, POLLOUT, wait);
  }
  if (writtenOut != nullptr) *writtenOut = done;
  return TRUE;
}

BOOL FlushPort(void* object) {
  CommPort* port = static_cast<CommPort*>(object);
  int fd;
  {
    std::lock_guard<std::mutex> lock(port->lock);
    fd = port->fd;
  }
  if (fd >= 0 && tcdrain(fd) != 0 && errno != ENOTTY && errno != EINVAL) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

const plat::HandleIo kCommIo = {ReadPort, WritePort, FlushPort, FILE_TYPE_CHAR};

void DefaultDcb(DCB* dcb) {
  std::memset(dcb, 0, sizeof(*dcb));
  dcb->DCBlength = sizeof(DCB);
  dcb->BaudRate = CBR_9600;
  dcb->fBinary = 1;
  dcb->fDtrControl = DTR_CONTROL_ENABLE;
  dcb->fRtsControl = RTS_CONTROL_ENABLE;
  dcb->fTXContinueOnXoff = 1;
  dcb->ByteSize = 8;
  dcb->Parity = NOPARITY;
  dcb->StopBits = ONESTOPBIT;
  dcb->XonChar = 0x11;
  dcb->XoffChar = 0x13;
  dcb->XonLim = 2048;
  dcb->XoffLim = 512;
}

HANDLE OpenPort(const char* name, DWORD access, DWORD share, DWORD flags) {
  (void)access;
  (void)flags;
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (share != 0) {  // a serial port cannot be shared
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = MappedPath(upper);
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  {
    std::lock_guard<std::mutex> lock(g_openLock);
    if (!g_openNames.insert(upper).second) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  CommPort* port = new CommPort;
  port->name = upper;
  port->path = path;
  port->fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (port->fd < 0 || !isatty(port->fd)) {
    DWORD error = port->fd < 0 ? ErrorFromErrno(errno) : ERROR_FILE_NOT_FOUND;
    DestroyPort(port);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  DefaultDcb(&port->dcb);
  if (!ApplyDcb(port, port->dcb) || !ApplyLines(port, port->dcb)) {
    DWORD error = GetLastError();
    DestroyPort(port);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  port->inQueue.resize(kDefaultInQueue);
  port->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (port->wake < 0) {
    DWORD error = ErrorFromErrno(errno);
    DestroyPort(port);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  port->reader = std::thread(ReaderLoop, port);
  HANDLE h = plat::HandleCreate(&kCommType, port);
  if (h == nullptr) {
    DestroyPort(port);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

struct Registration {
  Registration() {
    plat::RegisterHandleIo(&kCommType, &kCommIo);
    static const char* const kNames[] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};
    for (const char* n : kNames) plat::RegisterDevice(n, OpenPort);
  }
};
const Registration g_registration;

bool BadArg() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  if (inQueue == 0 || outQueue == 0) return BadArg();
  // The receive queue grows to the size asked, keeping what it holds; it
  // never shrinks (the sizes are a program's recommendation). The host's
  // output queue is its own.
  std::lock_guard<std::mutex> lock(port->lock);
  const size_t size = port->inQueue.size();
  if (inQueue <= size) return TRUE;
  std::vector<char> grown(inQueue);
  for (size_t i = 0; i < port->inCount; ++i) grown[i] = port->inQueue[(port->inHead + i) % size];
  port->inQueue.swap(grown);
  port->inHead = 0;
  port->room.notify_all();
  return TRUE;
}

BOOL GetCommState(HANDLE h, LPDCB dcb) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  if (dcb == nullptr) return BadArg();
  std::lock_guard<std::mutex> lock(port->lock);
  *dcb = port->dcb;
  dcb->DCBlength = sizeof(DCB);
  return TRUE;
}

BOOL SetCommState(HANDLE h, LPDCB dcb) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  if (dcb == nullptr) return BadArg();
  std::lock_guard<std::mutex> lock(port->lock);
  if (!ApplyDcb(port, *dcb)) return FALSE;
  // The new state is kept before the lines move, so that a device opened
  // again by raising DTR gets it too.
  DCB old = port->dcb;
  port->dcb = *dcb;
  if (!ApplyLines(port, *dcb)) {
    port->dcb = old;
    return FALSE;
  }
  return TRUE;
}

BOOL GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  if (timeouts == nullptr) return BadArg();
  std::lock_guard<std::mutex> lock(port->lock);
  *timeouts = port->timeouts;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS timeouts) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  if (timeouts == nullptr) return BadArg();
  std::lock_guard<std::mutex> lock(port->lock);
  port->timeouts = *timeouts;
  return TRUE;
}

BOOL ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT stat) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(port->lock);
  if (errors != nullptr) *errors = port->errors;
  port->errors = 0;
  if (stat != nullptr) {
    std::memset(stat, 0, sizeof(*stat));
    // The queue, and what the device holds that the queue had no room for.
    stat->cbInQue = static_cast<DWORD>(port->inCount + QueueIn(port->fd));
    stat->cbOutQue = static_cast<DWORD>(QueueOut(port->fd));
  }
  return TRUE;
}

BOOL PurgeComm(HANDLE h, DWORD flags) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  if (flags & ~static_cast<DWORD>(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) return BadArg();
  std::lock_guard<std::mutex> lock(port->lock);
  bool rx = flags & PURGE_RXCLEAR, tx = flags & PURGE_TXCLEAR;
  if (rx) {
    port->inHead = port->inCount = 0;
    port->room.notify_all();
  }
  if (port->fd < 0) return TRUE;
  if ((rx || tx) && tcflush(port->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL EscapeCommFunction(HANDLE h, DWORD function) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(port->lock);
  switch (function) {
    case SETDTR: return SetLine(port, TIOCM_DTR, true);
    case CLRDTR: return SetLine(port, TIOCM_DTR, false);
    case SETRTS: return SetLine(port, TIOCM_RTS, true);
    case CLRRTS: return SetLine(port, TIOCM_RTS, false);
    case RESETDEV: return TRUE;
    case SETXOFF:
    case SETXON:
    case SETBREAK:
    case CLRBREAK: {
      if (port->fd < 0) return TRUE;
      int rc = function == SETXOFF   ? tcflow(port->fd, TCOOFF)
               : function == SETXON  ? tcflow(port->fd, TCOON)
               : function == SETBREAK ? ioctl(port->fd, TIOCSBRK)
                                      : ioctl(port->fd, TIOCCBRK);
      if (rc != 0 && errno != ENOTTY && errno != EINVAL) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
      }
      return TRUE;
    }
    default:
      return BadArg();
  }
}

BOOL GetCommModemStatus(HANDLE h, LPDWORD status) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  if (status == nullptr) return BadArg();
  std::lock_guard<std::mutex> lock(port->lock);
  *status = 0;
  int bits = 0;
  if (port->fd >= 0 && ioctl(port->fd, TIOCMGET, &bits) == 0) {
    if (bits & TIOCM_CTS) *status |= MS_CTS_ON;
    if (bits & TIOCM_DSR) *status |= MS_DSR_ON;
    if (bits & TIOCM_RNG) *status |= MS_RING_ON;
    if (bits & TIOCM_CAR) *status |= MS_RLSD_ON;
  }
  // A host without modem-status lines reports none of them.
  return TRUE;
}

BOOL SetCommMask(HANDLE h, DWORD mask) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  std::lock_guard<std::mutex> lock(port->lock);
  port->mask = mask;
  port->maskGeneration++;
  return TRUE;
}

BOOL GetCommMask(HANDLE h, LPDWORD mask) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  if (mask == nullptr) return BadArg();
  std::lock_guard<std::mutex> lock(port->lock);
  *mask = port->mask;
  return TRUE;
}

BOOL WaitCommEvent(HANDLE h, LPDWORD event, LPOVERLAPPED overlapped) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  if (event == nullptr || overlapped != nullptr) return BadArg();
  unsigned generation;
  {
    std::lock_guard<std::mutex> lock(port->lock);
    if (port->mask == 0) return BadArg();
    generation = port->maskGeneration;
  }
  std::unique_lock<std::mutex> lock(port->lock);
  for (;;) {
    if (port->maskGeneration != generation) {
      *event = 0;
      return TRUE;
    }
    DWORD found = 0;
    if ((port->mask & EV_RXCHAR) && port->inCount + QueueIn(port->fd) > 0) found |= EV_RXCHAR;
    if ((port->mask & EV_TXEMPTY) && port->txPending && QueueOut(port->fd) == 0) {
      found |= EV_TXEMPTY;
      port->txPending = false;
    }
    if (found != 0) {
      *event = found;
      return TRUE;
    }
    // Short steps, so that a change of the mask ends the wait.
    port->arrived.wait_for(lock, std::chrono::milliseconds(20));
  }
}

BOOL TransmitCommChar(HANDLE h, char c) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return FALSE;
  DWORD written = 0;
  return WritePort(port, &c, 1, &written);
}

int QelCommLineState(HANDLE h) {
  CommPort* port = PortOf(h);
  if (port == nullptr) return -1;
  std::lock_guard<std::mutex> lock(port->lock);
  return (port->dtr ? QEL_COMM_DTR : 0) | (port->rts ? QEL_COMM_RTS : 0) | (port->emulated ? QEL_COMM_EMULATED : 0);
}
