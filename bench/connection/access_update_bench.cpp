// An update of the access-number directory into the real organizer, beside
// the same items appended plainly.
//
// The host's own encoder (host/qelhost/access.py) answers a request
// for an area of N numbers, for N = 2,500, 5,000 and 10,000; the packets go
// to the connectivity tool as the host's stream tokens, and it makes one
// number item each under "$Connectivity\Access". The anchor makes as many
// items of the same kind, name and data and appends them to a folder
// (organizer message 80). The numbers come once in the client's order and
// once shuffled (fixed seed).
//
// Every run of either side is a process of its own with a fresh organizer
// in a fresh application folder; the two sides take turns going first. Per
// row: the median time of each side with its range over the turns, and the
// median of the per-turn ratios update / append with their range (lower is
// better; the target is at most 3). Scratch folders are made with mkdtemp
// under TMPDIR.
//
//   access_update_bench [turns]          (5 unless given)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "organizer.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/timer_event.h"
#include "qelwire.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const uint32_t kSizes[] = {2500, 5000, 10000};

QelWord Org(uint16_t msg, std::vector<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &rc, static_cast<uint32_t>(args.size()), args.data());
}

QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }

void Broadcast(uint16_t notification) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, 0);
}

double Millis(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Processor time of this process in milliseconds: on a shared machine it
// leaves out the time other work took the processor away.
double CpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A new folder made with mkdtemp in base.
std::string NewFolder(const std::string& base, const std::string& prefix) {
  std::string pattern = base + "/" + prefix + "-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  return made;
}

// A new folder under TMPDIR (or /tmp).
std::string ScratchFolder(const std::string& prefix) {
  const char* tmp = getenv("TMPDIR");
  return NewFolder(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp", prefix);
}

std::string WinPath(const std::string& host) {
  std::string win = "C:" + host;
  std::replace(win.begin(), win.end(), '/', '\\');
  return win;
}

// The host's package (host/qelhost).
std::string HostFolder() { return std::string(QEL_SOURCE_DIR) + "/host"; }

// ---- the parent: inputs, turns and figures ----------------------------------------

// The directory file of count numbers: area 212 in the client's order
// (rank, then number), area 213 the same numbers shuffled.
void WriteDirectory(const std::string& path, uint32_t count) {
  std::ofstream out(path);
  out << "country 1 \"United States\" version 1\n";
  out << "area 1 212 \"New York, NY\" version 1\narea 1 213 \"Elsewhere, NY\" version 1\n";
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  for (const char* area : {"212", "213"}) {
    for (uint32_t i : order) {
      char number[16];
      std::snprintf(number, sizeof number, "%03u-%04u", 100 + i / 10000, i % 10000);
      out << "number 1 " << area << " \"" << number << "\" rank 5 city \"New York\" state \"NY\" network \"QELnet\""
          << " kind 1 f17 \"28800\" f18 \"New York\"\n";
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  }
}

// The host's packets answering a request for the area, each as a 4-byte
// length and the packet without its token, into the file out.
bool WritePackets(const std::string& directory, const std::string& area, const std::string& out) {
  const std::string script =
      "import sys; sys.path.insert(0, sys.argv[1]); from qelhost import access, mail\n"
      "d = access.load(sys.argv[2]); p = access.answer(d, {1: 'ClientRequestArea', 2: '1', 3: sys.argv[3]})\n"
      "f = open(sys.argv[4], 'wb')\n"
      "for _, x in mail.packets('AT', 7, p): f.write(len(x[2:]).to_bytes(4, 'big') + x[2:])\n";
  const std::string command =
      "python3 -c \"" + script + "\" '" + HostFolder() + "' '" + directory + "' " + area + " '" + out + "'";
  return std::system(command.c_str()) == 0;
}

struct Run {
  double ms = 0;
  double cpu = 0;
  bool ok = false;
};

// Runs this program as a child with args; its "ms <time> cpu <time>" line.
Run Child(const std::string& args) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  self[n] = 0;
  FILE* p = popen(("'" + std::string(self) + "' " + args).c_str(), "r");
  if (p == nullptr) return {};
  Run run;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    double ms = 0, cpu = 0;
    if (std::sscanf(line, "ms %lf cpu %lf", &ms, &cpu) == 2) {
      run.ms = ms;
      run.cpu = cpu;
      run.ok = true;
    } else {
      std::fputs(line, stderr);
    }
  }
  run.ok = pclose(p) == 0 && run.ok;
  return run;
}

struct Figures {
  double median, low, high;
};

Figures Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

int Parent(int turns) {
  const std::string scratch = ScratchFolder("qel-access-bench");
  std::printf("Access-number update into a fresh organizer beside plain append of the same items\n");
  std::printf("(ratio = update / append, lower is better, target at most 3; %d turns, the sides taking turns first;\n"
              " the last column is the same ratio of processor times, steadier on a shared machine)\n\n",
              turns);
  std::printf("%8s  %-9s  %-24s  %-24s  %-20s  %s\n", "numbers", "order", "update ms median (range)",
              "append ms median (range)", "ratio median (range)", "cpu ratio median (range)");
  int status = 0;
  for (uint32_t count : kSizes) {
    const std::string directory = scratch + "/access" + std::to_string(count) + ".dir";
    WriteDirectory(directory, count);
    for (const char* area : {"212", "213"}) {
      const std::string tag = std::to_string(count) + "." + area;
      const std::string packets = scratch + "/packets." + tag;
      const std::string items = scratch + "/items." + tag;
      if (!WritePackets(directory, area, packets)) {
        std::fprintf(stderr, "the host's encoder did not answer\n");
        return 1;
      }
      // The plain side copies what an update made: one update first makes
      // the list of items (not timed).
      if (!Child("--update '" + scratch + "' '" + packets + "' " + area + " " + std::to_string(count) + " '" + items +
                 "'")
               .ok) {
        std::fprintf(stderr, "the update of %s failed\n", tag.c_str());
        status = 1;
        continue;
      }
      std::vector<double> update, append, ratio, cpuRatio;
      for (int t = 0; t < turns; ++t) {
        Run u, a;
        const std::string updateArgs =
            "--update '" + scratch + "' '" + packets + "' " + area + " " + std::to_string(count) + " -";
        const std::string appendArgs = "--append '" + scratch + "' '" + items + "'";
        if (t % 2 == 0) {
          u = Child(updateArgs);
          a = Child(appendArgs);
        } else {
          a = Child(appendArgs);
          u = Child(updateArgs);
        }
        if (!u.ok || !a.ok || a.ms <= 0) {
          status = 1;
          continue;
        }
        update.push_back(u.ms);
        append.push_back(a.ms);
        ratio.push_back(u.ms / a.ms);
        if (a.cpu > 0) cpuRatio.push_back(u.cpu / a.cpu);
      }
      if (ratio.empty()) continue;
      const Figures fu = Of(update), fa = Of(append), fr = Of(ratio);
      const Figures fc = cpuRatio.empty() ? Figures{0, 0, 0} : Of(cpuRatio);
      char us[64], as[64], rs[64];
      std::snprintf(us, sizeof us, "%.1f (%.1f-%.1f)", fu.median, fu.low, fu.high);
      std::snprintf(as, sizeof as, "%.1f (%.1f-%.1f)", fa.median, fa.low, fa.high);
      std::snprintf(rs, sizeof rs, "%.2f (%.2f-%.2f)", fr.median, fr.low, fr.high);
      std::printf("%8u  %-9s  %-24s  %-24s  %-20s  %.2f (%.2f-%.2f)\n", count,
                  area == std::string("212") ? "host's" : "shuffled", us, as, rs, fc.median, fc.low, fc.high);
      std::fflush(stdout);
    }
  }
  fs::remove_all(scratch);
  return status;
}

// ---- a child: one side into a fresh organizer ------------------------------------------

// A fresh application folder below scratch with the organizer and the
// connectivity tool loaded and started.
std::string StartTools(const std::string& scratch) {
  const std::string dir = NewFolder(scratch, "app");
  fs::create_directories(dir + "/TOOL");
  fs::create_directories(dir + "/WINDOWS");
  setenv("QEL_WINDIR", (dir + "/WINDOWS").c_str(), 1);
  for (const char* tool : {"Qelkeeper", "Qelcab.QEL", "Qellink.QEL"}) {
    fs::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + tool, dir + "/TOOL/" + tool);
  }
  fs::copy_file(std::string(QEL_APP_DIR) + "/default.org", dir + "/default.org");
  DatabaseCreateMainStore(WinPath(dir).c_str());
  DatabaseInit(WinPath(dir).c_str());
  LoaderUseAppDirectory(WinPath(dir).c_str());
  QelwireInit(GetGlobalEnv());
  static uint32_t timers = 0;
  InitTimerSystem(&timers);
  if (LoadAllTools() != 1) {
    std::fprintf(stderr, "the tools did not load\n");
    std::exit(1);
  }
  for (uint16_t stage : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE3, NOTIFY_START_STAGE4})
    Broadcast(stage);
  return dir;
}

void StopTools(const std::string& dir) {
  Broadcast(4);
  Broadcast(NOTIFY_SHUTDOWN);
  UnloadAllTools();
  DatabaseTerminate();
  fs::remove_all(dir);
}

// Every packet to the tools as the host's stream token: the timed part of
// the update, a function of its own so that callgrind can count it alone
// (--toggle-collect='*SendPackets*').
__attribute__((noinline)) void SendPackets(const std::vector<std::vector<uint8_t>>& packets) {
  for (const std::vector<uint8_t>& p : packets) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, p.data(), p.size());
  }
}

// The update: every packet to the tools as the host's stream token. Checks
// that the area holds count numbers in order; with a list path, writes the
// items made (kind, name, data) there for the plain side.
int UpdateSide(const std::string& scratch, const std::string& packetsPath, const std::string& area, uint32_t count,
               const std::string& listPath) {
  std::vector<std::vector<uint8_t>> packets;
  std::ifstream in(packetsPath, std::ios::binary);
  uint8_t head[4];
  while (in.read(reinterpret_cast<char*>(head), 4)) {
    const uint32_t n = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    std::vector<uint8_t> p(n);
    in.read(reinterpret_cast<char*>(p.data()), n);
    packets.push_back(std::move(p));
  }
  const std::string dir = StartTools(scratch);
  const double cpuStart = CpuMillis();
  const auto start = Clock::now();
  SendPackets(packets);
  const double ms = Millis(start);
  const double cpu = CpuMillis() - cpuStart;
  // The area's item: the country and area items carry their codes.
  const QelWord access = Org(MSG_ORG_FIND_PATH, {0, W("$Connectivity\\Access")});
  const QelWord country = access != 0 ? Org(MSG_ORG_FIND_CHILD, {access, 204, 1}) : 0;
  const QelWord item = country != 0 ? Org(MSG_ORG_FIND_CHILD, {country, 205, std::strtoul(area.c_str(), nullptr, 10)}) : 0;
  uint32_t made = 0;
  bool ordered = true;
  std::string previous;
  std::ofstream list;
  if (listPath != "-") list.open(listPath, std::ios::binary | std::ios::trunc);
  // The numbers differ only in their number: their names are in order.
  for (QelWord c = item != 0 ? Org(MSG_ORG_NTH_CHILD, {item, 0}) : 0; c != 0; c = Org(MSG_ORG_NEXT, {c})) {
    char name[80] = "";
    Org(MSG_ORG_GET_NAME, {c, W(name)});
    ordered = ordered && previous < name;
    previous = name;
    ++made;
    if (!list.is_open()) continue;
    uint32_t length = 0;
    void* data = reinterpret_cast<void*>(Org(MSG_ORG_READ_DATA, {c, 0, W(&length)}));
    const uint32_t kind = static_cast<uint32_t>(Org(MSG_ORG_GET_KIND, {c}));
    const uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
    list.write(reinterpret_cast<const char*>(&kind), 4);
    list.write(reinterpret_cast<const char*>(&nameLength), 4);
    list.write(name, nameLength);
    list.write(reinterpret_cast<const char*>(&length), 4);
    if (data != nullptr) list.write(static_cast<const char*>(data), length);
    Mem_Free2(data);
  }
  StopTools(dir);
  if (made != count || !ordered) {
    std::fprintf(stderr, "the area holds %u numbers%s\n", made, ordered ? "" : ", out of order");
    return 1;
  }
  std::printf("ms %.3f cpu %.3f\n", ms, cpu);
  return 0;
}

struct Copy {
  uint32_t kind;
  std::string name;
  std::vector<uint8_t> data;
};

// The timed part of the anchor (--toggle-collect='*AppendItems*').
__attribute__((noinline)) void AppendItems(QelWord folder, const std::vector<Copy>& items) {
  for (const Copy& copy : items) {
    const QelWord item = Org(MSG_ORG_NEW_ITEM, {copy.kind, 0, W(copy.name.c_str())});
    Org(MSG_ORG_WRITE_DATA, {item, W(copy.data.data()), copy.data.size()});
    Org(MSG_ORG_APPEND_CHILD, {folder, item});
  }
}

// The anchor: the same items made and appended plainly under a new folder.
int AppendSide(const std::string& scratch, const std::string& listPath) {
  std::vector<Copy> items;
  std::ifstream in(listPath, std::ios::binary);
  uint32_t kind = 0, nameLength = 0, length = 0;
  while (in.read(reinterpret_cast<char*>(&kind), 4) && in.read(reinterpret_cast<char*>(&nameLength), 4)) {
    Copy c{kind, std::string(nameLength, 0), {}};
    in.read(c.name.data(), nameLength);
    in.read(reinterpret_cast<char*>(&length), 4);
    c.data.resize(length);
    in.read(reinterpret_cast<char*>(c.data.data()), length);
    items.push_back(std::move(c));
  }
  if (items.empty()) return 1;
  const std::string dir = StartTools(scratch);
  const QelWord folder = Org(MSG_ORG_NEW_ITEM, {ORG_KIND_FOLDER, ORG_FLAG_FOLDER, W("Plain")});
  Org(MSG_ORG_ADD_TO_ROOT, {folder});
  const double cpuStart = CpuMillis();
  const auto start = Clock::now();
  AppendItems(folder, items);
  const double ms = Millis(start);
  const double cpu = CpuMillis() - cpuStart;
  const uint32_t made = static_cast<uint32_t>(Org(MSG_ORG_COUNT_CHILDREN, {folder}));
  StopTools(dir);
  if (made != items.size()) return 1;
  std::printf("ms %.3f cpu %.3f\n", ms, cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 7 && std::strcmp(argv[1], "--update") == 0) {
    return UpdateSide(argv[2], argv[3], argv[4], static_cast<uint32_t>(std::atoi(argv[5])), argv[6]);
  }
  if (argc >= 4 && std::strcmp(argv[1], "--append") == 0) return AppendSide(argv[2], argv[3]);
  const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  return Parent(turns);
}
