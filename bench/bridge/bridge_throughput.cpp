// The external interface tool's speed, as a timing program:
//
//   bridge_throughput [MB [receive]]   (default 50; "receive": that part only)
//
// makes an archive of about MB megabytes with Debian's zip (a thousand
// small members and one large one), then times, the two sides of each in
// turns (which goes first alternating), in this process:
//   - unpacking it with DUNZIP32 (open, describe and extract every member)
//     beside libzip, which DUNZIP32 stands on, extracting every member of
//     the same archive into files;
//   - receiving it through the transfer engine (its bytes escaped into data
//     packets of 16384 bytes, each handed to the client as the host's packet
//     would be) beside copying the same file (std::filesystem::copy_file).
// Prints the median times, the median ratios (ours / the anchor, lower is
// better) and their ranges. QEL_BENCH_REPS turns (default 7).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dunzip.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/timer_event.h"
#include "qelwire.h"
#include "windows.h"
#include "xfer_internal.h"
#include "../common/ratio_timer.h"

#include <zip.h>

extern "C" int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE, GlobalEnv*, ToolRecord*, QelWord);
extern "C" int32_t ToolEnd(QelWord);

namespace {

namespace fs = std::filesystem;

// Turns of two sides, each run preceded by its own untimed preparation.
ratiobench::Ratio Turns(int turns, const std::function<void()>& beforeOurs, const std::function<void()>& ours,
                        const std::function<void()>& beforeAnchor, const std::function<void()>& anchor) {
  const auto timed = [](const std::function<void()>& before, const std::function<void()>& work) {
    before();
    const double start = ratiobench::NowMs();
    work();
    return ratiobench::NowMs() - start;
  };
  return ratiobench::Measured([&] { return timed(beforeOurs, ours); }, [&] { return timed(beforeAnchor, anchor); },
                              turns);
}

// libzip alone: every member of the archive extracted into files below
// destination (folders made as the names ask).
void LibzipExtract(const std::string& archive, const std::string& destination) {
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (z == nullptr) {
    fprintf(stderr, "libzip could not open the archive\n");
    return;
  }
  std::vector<char> buffer(1 << 16);
  const zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    const std::string name = st.name, path = destination + "/" + name;
    if (!name.empty() && name.back() == '/') {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(fs::path(path).parent_path());
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (f == nullptr) continue;
    std::ofstream out(path, std::ios::binary);
    for (zip_int64_t n; (n = zip_fread(f, buffer.data(), buffer.size())) > 0;) out.write(buffer.data(), n);
    zip_fclose(f);
  }
  zip_close(z);
}

std::string Win(const std::string& host) {
  std::string w = "C:" + host;
  for (char& c : w) {
    if (c == '/') c = '\\';
  }
  return w;
}

void Run(const std::string& command) {
  if (system(command.c_str()) != 0) fprintf(stderr, "failed: %s\n", command.c_str());
}

// Bytes of which one in `random` is noise and the rest a repeated text:
// 3 compresses about as program files do, 1 hardly at all.
std::string Content(size_t size, unsigned seed, unsigned random) {
  std::string s(size, '\0');
  unsigned x = seed * 2654435761u + 7;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) % random == 0 ? (x >> 8) & 0xFF : "instruction data "[i % 17]);
  }
  return s;
}

void Dunzip(const std::string& archive, const std::string& destination) {
  const std::string win = Win(archive), dest = Win(destination);
  DunzipCommand c{};
  c.size = sizeof c;
  c.function = DUNZIP_OPEN;
  c.archive = win.c_str();
  c.quiet = 1;
  if (dunzip(&c) != DUNZIP_OK) {
    fprintf(stderr, "dunzip could not open the archive\n");
    return;
  }
  const uint32_t count = c.memberCount;
  for (uint32_t n = 0; n < count; ++n) {
    DunzipMemberInfo info;
    DunzipCommand d{};
    d.size = sizeof d;
    d.archive = win.c_str();
    d.member = n;
    d.info = &info;
    d.function = DUNZIP_DESCRIBE;
    dunzip(&d);
    d.function = DUNZIP_EXTRACT;
    d.destination = dest.c_str();
    d.overwrite = 1;
    d.quiet = 1;
    if (dunzip(&d) != DUNZIP_OK) fprintf(stderr, "member %u failed\n", n);
  }
  DunzipCloseArchive();
}

// The host's data packets for a file: escaped bytes, as many as the
// engine's write buffer holds a packet (one packet, one write), each
// with the byte that is not data at its end.
constexpr size_t kPacketData = 16384;

std::vector<std::string> Packets(const std::string& data) {
  std::vector<std::string> packets;
  std::string p = "FF";
  for (unsigned char b : data) {
    if (b == ']' || b == '[' || b == 13 || b == 0x8D) {
      p += ']';
      p += static_cast<char>(b ^ 0x55);
    } else {
      p += static_cast<char>(b);
    }
    if (p.size() >= kPacketData + 2) {
      packets.push_back(p + '\0');
      p = "FF";
    }
  }
  packets.push_back(p + '\0');
  packets.back()[1] = '9';  // "F9"
  return packets;
}

void Deliver(const std::string& packet) {
  QelwireDeliverPacket(reinterpret_cast<const uint8_t*>(packet.data()), static_cast<uint32_t>(packet.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? static_cast<size_t>(atoi(argv[1])) : 50;
  const int turns = ratiobench::Repetitions(7);
  ratiobench::ScratchFolder scratch("qel-bench-bridge-");
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  fs::create_directories(dir + "/src/small");
  fs::create_directories(dir + "/WINDOWS");
  setenv("QEL_WINDIR", (dir + "/WINDOWS").c_str(), 1);
  // A thousand small members (2 to 14 KB, compressible) and one large one
  // (hardly compressible), making an archive of about MB megabytes.
  size_t total = 0;
  for (unsigned i = 0; i < 1000; ++i) {
    const size_t size = 2048 + (i * 7919) % 12288;
    std::ofstream(dir + "/src/small/f" + std::to_string(i) + ".dat", std::ios::binary) << Content(size, i, 3);
    total += size;
  }
  const size_t want = megabytes * 1024 * 1024, smallPacked = total * 2 / 3;
  const size_t large = want > smallPacked ? want - smallPacked : 1024;
  std::ofstream(dir + "/src/large.bin", std::ios::binary) << Content(large, 99, 1);
  const std::string archive = dir + "/app.zip";
  Run("cd '" + dir + "/src' && zip -q -r '" + archive + "' .");
  printf("archive: %.1f MB (%.1f MB unpacked, 1001 members)\n", fs::file_size(archive) / 1048576.0,
         (total + large) / 1048576.0);

  const auto clean = [&](const char* sub) {
    return [&dir, sub] {
      fs::remove_all(dir + sub);
      fs::create_directories(dir + sub);
      Run("sync");
    };
  };
  ratiobench::PrintHeader("anchor", ratiobench::Unit::kMs, turns);
  if (argc <= 2 || std::string(argv[2]) != "receive") {
    ratiobench::PrintRow("unpacking: DUNZIP32 / libzip",
                         Turns(turns, clean("/d"), [&] { Dunzip(archive, dir + "/d"); }, clean("/u"),
                               [&] { LibzipExtract(archive, dir + "/u"); }));
  }

  // The engine, registered as a component download registers it.
  const std::string win = Win(dir);
  DatabaseCreateMainStore(win.c_str());
  DatabaseInit(win.c_str());
  LoaderUseAppDirectory(win.c_str());
  QelwireInit(GetGlobalEnv());
  uint32_t timers = 0;
  InitTimerSystem(&timers);
  ToolRecord record{};
  snprintf(record.name, sizeof record.name, "Qelbridge");
  record.module = GetModuleHandle(nullptr);
  ToolInit(nullptr, nullptr, nullptr, 0, GetModuleHandle(nullptr), GetGlobalEnv(), &record, 0);
  const std::string folder = Win(dir + "/recv");
  DB_Put(qelbridge::GID_DOWNLOAD_FOLDER, folder.c_str(), static_cast<uint32_t>(folder.size()));
  std::string bytes;
  {
    std::ifstream in(archive, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::vector<std::string> packets = Packets(bytes);
  std::string entry(12, '\0');
  entry[3] = 1;
  for (int i = 0; i < 4; ++i) entry[8 + i] = static_cast<char>(bytes.size() >> (24 - 8 * i));
  entry += std::string("S\0D\0", 4);
  qelbridge::XferRegister();
  const ratiobench::Ratio receive = Turns(
      turns, clean("/recv"),
      [&] {
        Deliver("tj" + entry);
        Deliver("tf" + std::string(19, '\0') + "APP.ZIP" + std::string(1, '\0'));
        for (const std::string& p : packets) Deliver(p);
      },
      clean("/cp"), [&] { fs::copy_file(archive, dir + "/cp/APP.ZIP"); });
  const bool same = fs::file_size(dir + "/recv/APP.ZIP") == bytes.size();
  char note[64];
  snprintf(note, sizeof(note), "(%zu packets%s)", packets.size(), same ? "" : ", FILE DIFFERS");
  ratiobench::PrintRow("receiving: transfer engine / copying the file", receive, note);
  qelbridge::XferUnregister();
  ToolEnd(0);
  DatabaseTerminate();
  return 0;
}
