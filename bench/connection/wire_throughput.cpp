// Packets over loopback TCP into the bus, beside a plain socket reading the
// same bytes, in the same run: a sender thread writes framed packets of 4 KB
// (token "Zb"); once through the communications library's network device
// (the link, the deframer, a TOOL_CLASS_TOKEN broadcast per packet, driven
// by the message loop), once through recv() into one buffer. The two take
// turns (which goes first alternates); prints the median times, the median
// ratio with its range, and the throughputs.
//
//   wire_throughput [megabytes]   (default 256; QEL_BENCH_REPS turns, default 5)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dice_devcmd.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/settings.h"
#include "qellink.h"
#include "qelwire.h"
#include "windows.h"
#include "../common/ratio_timer.h"

namespace {

using Clock = std::chrono::steady_clock;
// Counts the token's two bytes and the data behind them. The framing comes on top, so a frame on
// the wire is this plus QELWIRE_FRAME_OVERHEAD.
constexpr uint32_t kPacket = 4096;

// Frames one packet and repeats that frame to fill the requested size. The count in *packets
// rounds down to whole frames, so the blob can be slightly smaller than asked for, and
// ThroughTheBus waits for exactly this count.
std::vector<uint8_t> Blob(size_t megabytes, uint32_t* packets) {
  std::vector<uint8_t> packet(kPacket);
  packet[0] = 'Z';
  packet[1] = 'b';
  // Keeps the low byte of the product: i = 2 gives 62, i = 9 gives 279 and so 23.
  for (uint32_t i = 2; i < kPacket; ++i) packet[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t> frame(kPacket + QELWIRE_FRAME_OVERHEAD);
  QelwireFramePacket(packet.data(), kPacket, frame.data(), static_cast<uint32_t>(frame.size()));
  *packets = static_cast<uint32_t>(megabytes * 1024 * 1024 / frame.size());
  std::vector<uint8_t> blob;
  blob.reserve(static_cast<size_t>(*packets) * frame.size());
  for (uint32_t i = 0; i < *packets; ++i) blob.insert(blob.end(), frame.begin(), frame.end());
  return blob;
}

// A one-connection sender on a free loopback port.
struct Sender {
  int listener = -1;
  uint16_t port = 0;
  std::thread thread;
  // The socket is already listening when the thread starts, so a client may connect as soon as the
  // constructor returns, even before accept() runs. The thread holds the blob by reference, so the
  // blob must outlive the Sender.
  explicit Sender(const std::vector<uint8_t>& blob) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0, left by the zeroed address, lets the system pick a free port; getsockname() then
    // reads back which one.
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    thread = std::thread([this, &blob] {
      const int c = accept(listener, nullptr, nullptr);
      size_t at = 0;
      while (at < blob.size()) {
        // send() may take only part of the rest, hence the running offset. MSG_NOSIGNAL turns a
        // reader that has gone away into an error return instead of a SIGPIPE that would end the
        // process.
        const ssize_t w = send(c, blob.data() + at, blob.size() - at, MSG_NOSIGNAL);
        if (w <= 0) break;
        at += static_cast<size_t>(w);
      }
      // Wait for the reader to close, so no byte is cut off.
      char b;
      while (recv(c, &b, 1, 0) > 0) {
      }
      close(c);
    });
  }
  ~Sender() {
    // Returns only once the thread has seen the reader close, so each reader must close its end
    // before its Sender goes out of scope.
    thread.join();
    close(listener);
  }
};

// Gives the milliseconds from after the connect to the last byte, or -1 when the stream ended
// short. Only the byte count is checked; each recv() overwrites the buffer.
double PlainSocket(const std::vector<uint8_t>& blob) {
  Sender sender(blob);
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(sender.port);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::vector<uint8_t> buffer(256 * 1024);
  size_t total = 0;
  const auto start = Clock::now();
  while (total < blob.size()) {
    const ssize_t n = recv(s, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(s);
  return total == blob.size() ? ms : -1;
}

uint32_t g_packets = 0;
uint64_t g_bytes = 0;
bool g_connected = false;
QelWord Tokens(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  // The shift binds before the OR, so the token's first character is the low byte: 0x5A | 0x6200 =
  // 0x625A. The count is tested before args[1] is read.
  if (msg == ('Z' | 'b' << 8) && nargs >= 2) {
    ++g_packets;
    g_bytes += args[1] + 2;
  }
  return 0;
}
QelWord Reports(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == MSG_DICE_CONNECTED) g_connected = true;
  return 0;
}

// Takes the flag by reference because a handler sets it during dispatch; a copy would never
// change. GetMessage gives 0 on WM_QUIT and -1 on error, and both end the loop with the flag
// possibly still false.
void Pump(const bool& done) {
  MSG m;
  while (!done && GetMessage(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

double ThroughTheBus(const std::vector<uint8_t>& blob, uint32_t packets) {
  Sender sender(blob);
  char file[MAX_PATH];
  const std::string host = "127.0.0.1:" + std::to_string(sender.port);
  // Each Sender gets its own port, so the host entry is rewritten for each run, before the connect
  // command.
  QelWritePrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, host.c_str(), QelwireSettingsFile(file));
  // Reset before connecting: a report that came during the command would otherwise be wiped, and
  // Pump would go on waiting for it.
  g_packets = 0;
  g_bytes = 0;
  g_connected = false;
  QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0);
  Pump(g_connected);
  const auto start = Clock::now();
  QelwireStartLink(QelwireGetDriverTable(DEVICE_TYPE_NETWORK));
  bool done = false;
  MSG m;
  while (g_packets < packets && GetMessage(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  done = true;
  (void)done;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Comes after the clock is read, so it is not timed, and before the Sender's destructor, whose
  // join waits for this end to close.
  QelwireDisconnect(1);
  return g_packets >= packets ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? static_cast<size_t>(atoi(argv[1])) : 256;
  const int turns = ratiobench::Repetitions(5);
  ratiobench::ScratchFolder scratch("qel-wire-bench-");
  if (!scratch.ok()) return 1;
  std::string win = "C:" + scratch.path();
  // Turns a path such as /tmp/x into C:\tmp\x.
  for (char& c : win) {
    if (c == '/') c = '\\';
  }
  LoaderUseAppDirectory(win.c_str());
  QelwireInit(GetGlobalEnv());
  ToolRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, Tokens, "bench", 0);
  ToolRegister(TOOL_CLASS_MSG, SVC_DICE, Reports, "bench", 0);
  uint32_t packets = 0;
  const std::vector<uint8_t> blob = Blob(megabytes, &packets);
  const ratiobench::Ratio r =
      ratiobench::Measured([&] { return ThroughTheBus(blob, packets); }, [&] { return PlainSocket(blob); }, turns);
  // Leaves before the throughput lines, which divide by the medians.
  if (r.turns == 0) {
    std::fprintf(stderr, "a side did not carry every byte\n");
    return 1;
  }
  // The blob's real size, framing included, so both throughputs count wire bytes: 256 MB in 500 ms
  // prints as 512 MB/s.
  const double mb = blob.size() / (1024.0 * 1024.0);
  printf("%u packets of %u bytes (%.0f MB)\n", packets, kPacket, mb);
  ratiobench::PrintHeader("socket", ratiobench::Unit::kMs, turns);
  ratiobench::PrintRow("network device into the bus / plain socket", r);
  printf("throughput, medians: %.1f MB/s through the bus (%.0f packets/s), %.1f MB/s plain\n", mb / (r.oursMs / 1000),
         packets / (r.oursMs / 1000), mb / (r.anchorMs / 1000));
  return 0;
}
