// The host stream over the modem path, in the same run as the network
// device: a host stand-in sends framed packets of 4 KB (token "Zb") to the
// client and takes as many bytes from it, once through the communications
// library's network device (loopback TCP), once through the modem driver on
// a pseudo-terminal whose other end is the modem peer (tests/peers/modem),
// which relays the line to the host after the call is made. The two paths
// take turns, each turn both directions at once.
//
// What the modem driver can carry a poll tick (one tick every poll ms):
// - host to client: the receive poll reads what is queued, up to its
//   32,767-byte buffer, once a tick;
// - client to host: a write is taken at once while nothing waits in the
//   driver's queue (refused when the 8,192-byte output queue has no room,
//   partly taken and the rest queued when it has some); once something is
//   queued every later write queues behind it, and the send step writes one
//   queued block a tick. A sender that offers its packets faster than the
//   line takes them (as here: every packet at once) therefore goes at one
//   4,105-byte framed packet a tick. (A sender that offers them slowly
//   enough never queues and goes at the line's speed; a run whose first
//   partial write came late went faster than one packet a tick, which made
//   earlier figures swing from run to run.)
// Each row prints our time beside an anchor: the modem path's directions
// beside those design rates (the time the bytes take at the design rate),
// and the modem path beside the network device.
//
//   modem_throughput [megabytes each way] [poll ms]   (default 1, 55;
//   QEL_BENCH_REPS turns, default 3)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/support/headless_app.h"
#include "../common/ratio_timer.h"
#include "dice_devcmd.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/settings.h"
#include "qel/timer_event.h"
#include "qellink.h"
#include "qelwire.h"
#include "win/registry.h"
#include "windows.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kPacket = 4096;
constexpr uint32_t kDesignRate = 32767;

std::vector<uint8_t> Packet() {
  std::vector<uint8_t> p(kPacket);
  p[0] = 'Z';
  p[1] = 'b';
  for (uint32_t i = 2; i < kPacket; ++i) p[i] = static_cast<uint8_t>(i * 31);
  return p;
}

// The host: sends `count` framed packets and reads until it has `expect`
// bytes from the client.
struct Host {
  int listener = -1;
  uint16_t port = 0;
  std::thread thread;
  std::atomic<uint64_t> received{0};
  Host(uint32_t count, uint64_t expect) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    thread = std::thread([this, count, expect] {
      const int c = accept(listener, nullptr, nullptr);
      std::thread reader([this, c, expect] {
        char b[65536];
        while (received < expect) {
          const ssize_t r = recv(c, b, sizeof b, 0);
          if (r <= 0) break;
          received += static_cast<uint64_t>(r);
        }
      });
      // The client speaks first: what the host sends goes to a running link.
      while (received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::vector<uint8_t> packet = Packet();
      std::vector<uint8_t> frame(kPacket + QELWIRE_FRAME_OVERHEAD);
      QelwireFramePacket(packet.data(), kPacket, frame.data(), static_cast<uint32_t>(frame.size()));
      for (uint32_t i = 0; i < count; ++i) {
        size_t at = 0;
        while (at < frame.size()) {
          const ssize_t w = send(c, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
          if (w <= 0) break;
          at += static_cast<size_t>(w);
        }
      }
      reader.join();
      close(c);
    });
  }
  ~Host() {
    thread.join();
    close(listener);
  }
};

uint32_t g_packets = 0;
bool g_connected = false;
QelWord Tokens(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == ('Z' | 'b' << 8)) ++g_packets;
  return 0;
}
QelWord Reports(uint32_t msg, uint32_t*, uint32_t, const QelWord*) {
  if (msg == MSG_DICE_CONNECTED) g_connected = true;
  return 0;
}

void PumpFor(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    ProcessMessages(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Seconds until each direction was through, and both.
struct Times {
  double in = 0;   // host to client: the receive poll
  double out = 0;  // client to host: writes and the send step
  double both = 0;
};

// Both directions at once on a running link: the client sends `count`
// packets while it receives as many.
Times Exchange(Host& host, uint32_t count) {
  const std::vector<uint8_t> packet = Packet();
  const uint64_t expect = static_cast<uint64_t>(count) * (kPacket + QELWIRE_FRAME_OVERHEAD);
  const auto start = Clock::now();
  auto seconds = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  Times t;
  uint32_t sent = 0;
  // Every packet is offered at once, as fast as the link takes them: the
  // modem driver queues all that follow its first partial write.
  while (sent < count && QelwireSendPacket(packet.data(), kPacket, 0, 0) != 0) ++sent;
  while (g_packets < count || host.received < expect) {
    // Packets go out as the line takes them (a refused packet is sent again).
    if (sent < count && QelwireSendPacket(packet.data(), kPacket, 0, 0) != 0) ++sent;
    ProcessMessages(1);
    if (t.in == 0 && g_packets >= count) t.in = seconds();
    if (t.out == 0 && host.received >= expect) t.out = seconds();
    if (sent >= count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Clock::now() - start > std::chrono::minutes(5)) break;
  }
  t.both = seconds();
  if (t.in == 0) t.in = t.both;
  if (t.out == 0) t.out = t.both;
  return t;
}

Times NetworkDevice(uint32_t count) {
  const uint64_t expect = static_cast<uint64_t>(count) * (kPacket + QELWIRE_FRAME_OVERHEAD);
  Host host(count, expect);
  char file[MAX_PATH];
  const std::string address = "127.0.0.1:" + std::to_string(host.port);
  QelWritePrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, address.c_str(), QelwireSettingsFile(file));
  g_packets = 0;
  g_connected = false;
  QelwireDeviceCommand(DEVICE_TYPE_NETWORK, DEVCMD_CONNECT, 0, 0);
  while (!g_connected) ProcessMessages(1);
  QelwireStartLink(QelwireGetDriverTable(DEVICE_TYPE_NETWORK));
  const Times seconds = Exchange(host, count);
  QelwireDisconnect(1);
  return seconds;
}

std::string ReadLine(QelwirePortRecord* port, const char* until, int ms) {
  std::string got;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (got.find(until) == std::string::npos && Clock::now() < end) {
    uint8_t b[256];
    got.append(reinterpret_cast<char*>(b), QelwireReadPort(port, b, sizeof b));
    PumpFor(5);
  }
  return got;
}

Times Modem(uint32_t count, const std::string& dir) {
  const uint64_t expect = static_cast<uint64_t>(count) * (kPacket + QELWIRE_FRAME_OVERHEAD);
  Host host(count, expect);
  const std::string config = dir + "/peer.json";
  std::ofstream(config) << "{\"echo\": false, \"host\": \"127.0.0.1:" << host.port << "\"}";
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string prog = std::string(QEL_SOURCE_DIR) + "/tests/peers/modem/modempeer.py";
  std::vector<std::string> argv = {"python3", prog, "--config", config};
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnp(&pid, "python3", &actions, nullptr, args.data(), environ);
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Qelora\\Platform\\Ports", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                 nullptr);
  const std::string path = line.substr(4);
  RegSetValueEx(key, "COM2", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
  Times seconds;
  QelwirePortRecord* port = QelwireOpenPort(DEVICE_TYPE_MODEM, "COM2");
  if (port != nullptr) {
    QelwireWritePort(port, reinterpret_cast<const uint8_t*>("ATDT1\r"), 6);
    ReadLine(port, "CONNECT", 3000);
    const char attention[] = "C 1*windows 0001\r";
    QelwireWritePort(port, reinterpret_cast<const uint8_t*>(attention), sizeof attention - 1);
    ReadLine(port, "ONLINE", 3000);
    g_packets = 0;
    QelwireStartLink(port);
    seconds = Exchange(host, count);
    QelwireClosePort(port, 1, 0);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t megabytes = argc > 1 ? static_cast<uint32_t>(atoi(argv[1])) : 1;
  const uint32_t pollMs = argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) : 55;
  const int turns = ratiobench::Repetitions(3);
  const std::string dir = MakeHeadlessApp("qel-modem-bench", {"Qelport.QEL"});
  QelwireInit(GetGlobalEnv());
  uint32_t timers = 0;
  InitTimerSystem(&timers);
  const uint8_t rate[4] = {static_cast<uint8_t>(pollMs), 0, 0, 0};
  DB_Put((20u << 24) | 336u, rate, 4);
  LoadAllTools();
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE3, &rc, 0);
  ToolRegister(TOOL_CLASS_TOKEN, TOOL_BROADCAST, Tokens, "bench", 0);
  ToolRegister(TOOL_CLASS_MSG, SVC_DICE, Reports, "bench", 0);
  const uint32_t count = megabytes * 1024 * 1024 / (kPacket + QELWIRE_FRAME_OVERHEAD);
  const uint32_t framed = kPacket + QELWIRE_FRAME_OVERHEAD;
  const double bytes = static_cast<double>(count) * framed;
  // The turns: the two paths alternate which goes first.
  std::vector<double> inMs, outMs, modemMs, networkMs;
  for (int i = 0; i < turns; ++i) {
    Times network{}, modem{};
    if (i % 2 == 0) {
      network = NetworkDevice(count);
      modem = Modem(count, dir);
    } else {
      modem = Modem(count, dir);
      network = NetworkDevice(count);
    }
    if (modem.both == 0 || network.both == 0) {
      std::fprintf(stderr, "turn %d: a path did not run (the modem peer needs python3)\n", i + 1);
      break;
    }
    inMs.push_back(modem.in * 1000);
    outMs.push_back(modem.out * 1000);
    modemMs.push_back(modem.both * 1000);
    networkMs.push_back(network.both * 1000);
  }
  // The design rates' times for the same bytes.
  const double designIn = std::ceil(bytes / kDesignRate) * pollMs;
  const double designOut = static_cast<double>(count) * pollMs;
  std::printf("%u packets of %u bytes (%u framed) each way, %.2f MB; modem poll every %u ms\n", count, kPacket, framed,
              bytes / (1024 * 1024), pollMs);
  ratiobench::PrintHeader("anchor", ratiobench::Unit::kMs, turns);
  auto design = [](const std::vector<double>& measured, double ms) {
    return ratiobench::FromTurns(measured, std::vector<double>(measured.size(), ms));
  };
  char name[96];
  std::snprintf(name, sizeof(name), "modem, host to client / %u B a tick", kDesignRate);
  const ratiobench::Ratio in = design(inMs, designIn);
  ratiobench::PrintRow(name, in);
  std::snprintf(name, sizeof(name), "modem, client to host / one %u B block a tick", framed);
  const ratiobench::Ratio out = design(outMs, designOut);
  ratiobench::PrintRow(name, out);
  ratiobench::PrintRow("modem, both ways / network device", ratiobench::FromTurns(modemMs, networkMs));
  auto perTick = [&](double ms) { return ms > 0 ? bytes / (ms / pollMs) : 0; };
  std::printf("bytes a poll tick, medians: host to client %.0f of %u; client to host %.0f of %u\n", perTick(in.oursMs),
              kDesignRate, perTick(out.oursMs), framed);
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, 4, &rc, 0);
  UnloadAllTools();
  DatabaseTerminate();
  std::filesystem::remove_all(dir);
  return 0;
}
