// An update of the access-number directory into the real organizer, beside
// the same items appended plainly, in one run: the host's own
// encoder (host/qelhost/access.py) answers a request for an
// area of N numbers (5,000 unless given); the packets go to the
// connectivity tool as the host's stream tokens, and it makes one number
// item each under "$Connectivity\Access". Then as many items of the same
// kind, name and data are made and appended to a folder (organizer message
// 80). The host's numbers come once in the client's order and once
// shuffled. Prints milliseconds and the ratio update / plain append.
//
//   access_update_bench [numbers]
#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../../tests/support/headless_app.h"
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

using Clock = std::chrono::steady_clock;

QelWord Org(uint16_t msg, std::vector<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &rc, static_cast<uint32_t>(args.size()), args.data());
}

QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }

void Broadcast(uint16_t notification) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, 0);
}

// The directory file: area 212 with its numbers in the client's order
// (rank, then number), area 213 with the same numbers shuffled.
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

// The host's packets answering a request for the area, without their
// token, as the simulator frames them.
std::vector<std::vector<uint8_t>> HostPackets(const std::string& directory, const std::string& area,
                                              const std::string& dir) {
  const std::string out = dir + "/packets." + area;
  const std::string script =
      "import sys; sys.path.insert(0, sys.argv[1]); from qelhost import access, mail\n"
      "d = access.load(sys.argv[2]); p = access.answer(d, {1: 'ClientRequestArea', 2: '1', 3: sys.argv[3]})\n"
      "f = open(sys.argv[4], 'wb')\n"
      "for _, x in mail.packets('AT', 7, p): f.write(len(x[2:]).to_bytes(4, 'big') + x[2:])\n";
  const std::string command = "python3 -c \"" + script + "\" '" + std::string(QEL_SOURCE_DIR) +
                              "/host' '" + directory + "' " + area + " '" + out + "'";
  std::vector<std::vector<uint8_t>> packets;
  if (std::system(command.c_str()) != 0) return packets;
  std::ifstream in(out, std::ios::binary);
  uint8_t head[4];
  while (in.read(reinterpret_cast<char*>(head), 4)) {
    const uint32_t n = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    std::vector<uint8_t> p(n);
    in.read(reinterpret_cast<char*>(p.data()), n);
    packets.push_back(std::move(p));
  }
  return packets;
}

double Millis(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The update: every packet to the tools as the host's stream token.
double Update(const std::vector<std::vector<uint8_t>>& packets) {
  const auto start = Clock::now();
  for (const std::vector<uint8_t>& p : packets) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, p.data(), p.size());
  }
  return Millis(start);
}

// The same items made and appended plainly under a new folder.
double Append(QelWord area, QelWord folder) {
  struct Copy {
    QelWord kind;
    char name[80];
    std::vector<uint8_t> data;
  };
  std::vector<Copy> items;
  for (QelWord c = Org(MSG_ORG_NTH_CHILD, {area, 0}); c != 0; c = Org(MSG_ORG_NEXT, {c})) {
    Copy copy{Org(MSG_ORG_GET_KIND, {c}), {}, {}};
    Org(MSG_ORG_GET_NAME, {c, W(copy.name)});
    uint32_t length = 0;
    void* data = reinterpret_cast<void*>(Org(MSG_ORG_READ_DATA, {c, 0, W(&length)}));
    if (data != nullptr) copy.data.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
    Mem_Free2(data);
    items.push_back(std::move(copy));
  }
  const auto start = Clock::now();
  for (const Copy& copy : items) {
    const QelWord item = Org(MSG_ORG_NEW_ITEM, {copy.kind, 0, W(copy.name)});
    Org(MSG_ORG_WRITE_DATA, {item, W(copy.data.data()), copy.data.size()});
    Org(MSG_ORG_APPEND_CHILD, {folder, item});
  }
  return Millis(start);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t count = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 5000;
  const std::string dir = MakeHeadlessApp("qel-access-bench", {"Qelkeeper", "Qelcab.QEL", "Qellink.QEL"});
  std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/default.org", dir + "/default.org");
  QelwireInit(GetGlobalEnv());
  uint32_t timers = 0;
  InitTimerSystem(&timers);
  if (LoadAllTools() != 1) {
    std::fprintf(stderr, "the tools did not load\n");
    return 1;
  }
  for (uint16_t stage : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE3, NOTIFY_START_STAGE4})
    Broadcast(stage);
  const std::string directory = dir + "/access.dir";
  WriteDirectory(directory, count);
  std::printf("%u numbers of one area into the organizer\n", count);
  int status = 0;
  for (const char* area : {"212", "213"}) {
    const std::vector<std::vector<uint8_t>> packets = HostPackets(directory, area, dir);
    const double update = Update(packets);
    // The area's item: the country and area items carry their codes.
    const QelWord access = Org(MSG_ORG_FIND_PATH, {0, W("$Connectivity\\Access")});
    const QelWord country = access != 0 ? Org(MSG_ORG_FIND_CHILD, {access, 204, 1}) : 0;
    const QelWord item = country != 0 ? Org(MSG_ORG_FIND_CHILD, {country, 205, std::strtoul(area, nullptr, 10)}) : 0;
    const uint32_t made = item != 0 ? static_cast<uint32_t>(Org(MSG_ORG_COUNT_CHILDREN, {item})) : 0;
    // The numbers differ only in their number: their names are in order.
    bool ordered = true;
    std::string previous;
    for (QelWord c = item != 0 ? Org(MSG_ORG_NTH_CHILD, {item, 0}) : 0; c != 0; c = Org(MSG_ORG_NEXT, {c})) {
      char name[80] = "";
      Org(MSG_ORG_GET_NAME, {c, W(name)});
      ordered = ordered && previous < name;
      previous = name;
    }
    const QelWord folder = Org(MSG_ORG_NEW_ITEM, {ORG_KIND_FOLDER, ORG_FLAG_FOLDER, W("Plain")});
    Org(MSG_ORG_ADD_TO_ROOT, {folder});
    const double append = item != 0 ? Append(item, folder) : 0;
    std::printf("host's order %-8s update %9.1f ms (%zu packets, %u items)  appended plainly %8.1f ms  ratio %.2f"
                " (target at most 3)\n",
                area == std::string("212") ? "sorted:" : "shuffled:", update, packets.size(), made, append,
                append > 0 ? update / append : 0.0);
    if (made != count || !ordered) {
      std::printf("  the area holds %u numbers%s\n", made, ordered ? "" : ", out of order");
      status = 1;
    }
    Org(MSG_ORG_DELETE, {folder});
  }
  Broadcast(4);
  Broadcast(NOTIFY_SHUTDOWN);
  UnloadAllTools();
  DatabaseTerminate();
  std::filesystem::remove_all(dir);
  return status;
}
