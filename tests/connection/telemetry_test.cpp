// Usage telemetry: the queue and its limits, damaged records, the summary
// at sign-on, and a crash report read at start and sent to the host, whose
// simulator decodes the "et" and "PH" packets on its own; the report also
// as the real main program writes it when a tool faults.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "link_world.h"
#include "qel/trace.h"

extern char** environ;

namespace conntest {
namespace {

constexpr uint32_t kQueue = 0x14000078;   // 20-0-120
constexpr uint32_t kCommon = 0x1400007A;  // 20-0-122
constexpr uint32_t kCrash = 0x14000095;   // 20-0-149

std::vector<std::string>* g_traces = nullptr;
void Sink(uint16_t, const char* line) {
  if (g_traces != nullptr) g_traces->push_back(line);
}
const TraceAppCallbacks kSink = {Sink, nullptr, nullptr};

std::vector<uint8_t> Record(uint32_t gid) {
  uint32_t length = 0;
  auto* data = static_cast<uint8_t*>(DB_GetSized(gid, nullptr, 0, &length));
  std::vector<uint8_t> out;
  if (data != nullptr) out.assign(data, data + length);
  Mem_Free2(data);
  return out;
}

// Runs the real main program in an application folder of its own under dir
// with a tool that faults at start-up stage 4; the program's crash filter
// writes the report. The report's text, or "" when none was written.
std::string ReportOfARealCrash(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path app = dir / "app";
  fs::create_directories(app / "TOOL");
  fs::create_directories(dir / "WINDOWS");
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
  for (const fs::path& from : {fs::path(QEL_APP_DIR), fs::path(QEL_APP_DIR) / "TOOL"}) {
    for (const auto& entry : fs::directory_iterator(from))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), app / fs::relative(entry.path(), QEL_APP_DIR));
  }
  fs::copy_file(CRASH_TOOL_PATH, app / "TOOL" / "Crasher.QEL");
  auto run = [&](std::vector<std::string> args) {
    // The sanitizers' own fault handlers are off, so that the program's
    // filter sees the fault as a plain program would.
    std::vector<std::string> env = {"QEL_EXIT_AFTER_MS=5000", "QEL_WINDIR=" + (dir / "WINDOWS").string(),
                                    "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:detect_leaks=0",
                                    "UBSAN_OPTIONS=handle_segv=0"};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string s = *e;
      if (s.rfind("QEL_", 0) != 0 && s.rfind("XDG_RUNTIME_DIR=", 0) != 0 && s.rfind("DISPLAY=", 0) != 0 &&
          s.rfind("ASAN_OPTIONS=", 0) != 0 && s.rfind("UBSAN_OPTIONS=", 0) != 0)
        env.push_back(s);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  if (run({MAKE_STORE_PATH, app.string()}) != 0) return "";
  EXPECT_EQ(run({(app / "Qelmain").string()}), 128 + SIGSEGV);
  std::ifstream in(app / "PH.PH");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The host: after the summary it asks for the next packet (atom 31) and
// waits for the crash report.
constexpr const char* kAskForTheCrash = R"(signon accept
expect Qs
expect et
stream AT 500 proto 57
  atom 31
end
expect PH
)";

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class Telemetry : public LinkWorld {
 protected:
  void SetUp() override {
    LinkWorld::SetUp();
    g_traces = &traces_;
    SetAppCallback(&kSink);
  }
  void TearDown() override {
    RemoveAppCallback();
    g_traces = nullptr;
    LinkWorld::TearDown();
  }
  // The queue as (kind, record) pairs, and its total.
  static std::vector<std::pair<int, uint32_t>> Queue(uint32_t* total = nullptr) {
    const std::vector<uint8_t> q = Record(kQueue);
    std::vector<std::pair<int, uint32_t>> out;
    if (total != nullptr) *total = q.size() >= 4 ? Le32(q, 0) : 0;
    for (size_t at = 4; at + 5 <= q.size(); at += 5) out.emplace_back(q[at], Le32(q, at + 1));
    return out;
  }
  // Two queued attempt packets of 300 and 400 bytes.
  static void QueueTwoPackets() {
    const std::vector<uint8_t> a(300, 1), b(400, 2);
    DB_Put(0x140000C8, a.data(), 300);
    DB_Put(0x140000C9, b.data(), 400);
    const uint8_t queue[14] = {0xBC, 0x02, 0, 0, 2, 0xC8, 0, 0, 0x14, 2, 0xC9, 0, 0, 0x14};
    DB_Put(kQueue, queue, sizeof queue);
  }
  size_t TracesWith(const std::string& text) const {
    return std::count_if(traces_.begin(), traces_.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
  }
  std::vector<std::string> traces_;
};

TEST_F(Telemetry, SummaryOfTheQueueGoesOutAtSignOn) {
  HostPeer host("signon accept\nexpect Qs\n");
  SignOn(host, QueueTwoPackets);
  ASSERT_TRUE(Pump([&] { return host.Events().find("in:et") != std::string::npos; }));
  EXPECT_EQ(host.Query("[e['atoms'] for e in events if e['event']=='in' and e['token']=='et']"), "[[[0, 14, '02020000000002bc']]]");
  EXPECT_EQ(host.Query("[e['report'] for e in events if e['event']=='phonehome']"),
            "[{'packets': 2, 'attempt': 2, 'online': 0, 'offline': 0, 'size': 700}]");
}

TEST_F(Telemetry, SendEtZeroKeepsTheSummaryBack) {
  HostPeer host("signon accept\nexpect Qs\n");
  std::ofstream(app_.host() + "/qel.ini", std::ios::app) << "[PhoneHome]\nSendET=0\n";
  SignOn(host, QueueTwoPackets);
  PumpIdle();
  EXPECT_EQ(host.Events().find("in:et"), std::string::npos) << host.Events();
}

TEST_F(Telemetry, LimitKeepsTheNewestPacketsOfAKind) {
  Start();
  std::vector<uint32_t> made;
  for (int i = 0; i < 6; ++i) {
    Dice(MSG_DICE_PHONEHOME_DATA, {2, 64, reinterpret_cast<QelWord>(("attempt " + std::to_string(i)).c_str())});
    Dice(MSG_DICE_PHONEHOME_PACKET, {2, 1101});
    made.push_back(Queue().back().second);
  }
  uint32_t total = 0;
  const auto queue = Queue(&total);
  ASSERT_EQ(queue.size(), 5u);
  uint32_t sum = 0;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(queue[i], std::make_pair(2, made[i + 1]));
    sum += static_cast<uint32_t>(Record(made[i + 1]).size());
  }
  EXPECT_EQ(total, sum);
  EXPECT_TRUE(Record(made[0]).empty());
  EXPECT_EQ(TracesWith("(PhoneHome) Deleting record # " + std::to_string(made[0])), 1u);
}

TEST_F(Telemetry, DamagedQueueResetsEveryRecordOnce) {
  Start();
  DB_Put(kQueue, "\x01\x02\x03", 3);
  DB_Put(0x1400007D, "\x00\x00", 2);  // limit of kind 2: 0
  traces_.clear();
  Dice(MSG_DICE_PHONEHOME_PACKET, {2, 1101});
  EXPECT_EQ(TracesWith("(PhoneHome)ERROR Loading DB Record"), 1u);
  EXPECT_EQ(TracesWith("Expected Size 4.  Actual Size 3."), 1u) << traces_.front();
  EXPECT_EQ(Record(kCommon).size(), 1206u);
  EXPECT_EQ(Record(kCrash).size(), 3376u);
  EXPECT_EQ(Record(0x1400007D), (std::vector<uint8_t>{5, 0}));
  EXPECT_EQ(Queue().size(), 1u);
  // A kind whose limit is 0 queues nothing and keeps no record of it.
  DB_Put(0x1400007E, "\x00\x00", 2);
  const uint32_t next = DB_CreateGID() + 1;
  Dice(MSG_DICE_PHONEHOME_PACKET, {3, 7});
  EXPECT_EQ(Queue().size(), 1u);
  EXPECT_TRUE(Record(next).empty());
}

// A queue of at least its 4-byte total is read as far as it holds whole
// entries: bytes after the last whole entry are no reason to reset the
// telemetry, and the next write leaves the entries alone.
TEST_F(Telemetry, AQueueLongerThanItsEntriesKeepsThem) {
  Start();
  const std::vector<uint8_t> packet(300, 1);
  DB_Put(0x140000C8, packet.data(), 300);
  const uint8_t queue[12] = {0x2C, 0x01, 0, 0, 2, 0xC8, 0, 0, 0x14, 0xEE, 0xEE, 0xEE};
  DB_Put(kQueue, queue, sizeof queue);
  traces_.clear();
  Dice(MSG_DICE_PHONEHOME_PACKET, {2, 1101});
  EXPECT_EQ(TracesWith("(PhoneHome)ERROR Loading DB Record"), 0u);
  uint32_t total = 0;
  const auto entries = Queue(&total);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], std::make_pair(2, 0x140000C8u));
  EXPECT_EQ(total, 300 + Record(entries[1].second).size());
  EXPECT_EQ(Record(kQueue).size(), 4u + 2 * 5);
}

TEST_F(Telemetry, CrashReportReadAtStartIsSentToTheHost) {
  std::ofstream(app_.host() + "/PH.PH") << "[Other]\nkeep=1\n[GPF]\nM=Access violation\nAd=0x1234\nE=read\n"
                                           "TC=2\nT1=x\nT2=y\nTS=1\nErrorMsg1=boom\nG1=77\nFormButton1=OK\n"
                                           "TU=abcdef\n";
  HostPeer host(std::string(kAskForTheCrash) + R"(stream AT 501 proto 57
  atom 31
end
expect et
)");
  SignOn(host);
  EXPECT_EQ(TracesWith("(PhoneHome) Bad GPF Data Tag: 104."), 1u);
  ASSERT_TRUE(Pump([&] { return host.Query("len([e for e in events if e['event']=='phonehome'])") == "3"; }));
  const std::string report = "[e['report'] for e in events if e['event']=='phonehome']";
  EXPECT_EQ(host.Query(report + "[0]['packets']"), "1");
  EXPECT_EQ(host.Query(report + "[0]['online']"), "1");
  EXPECT_EQ(host.Query(report + "[1]['length_ok']"), "True");
  EXPECT_EQ(host.Query(report + "[1]['texts']['96']"), "Access violation @ 0x1234 did read");
  EXPECT_EQ(host.Query(report + "[1]['texts']['126']"), "y; x; ");
  EXPECT_EQ(host.Query(report + "[1]['texts']['118']"), "boom");
  EXPECT_EQ(host.Query(report + "[1]['texts']['116']"), "abc");  // cut to its slot
  EXPECT_EQ(host.Query(report + "[1]['items']['112']"), "01");
  EXPECT_EQ(host.Query(report + "[1]['items']['98']"), "0000004d");
  EXPECT_EQ(host.Query(report + "[1]['items']['1']"), "03");
  EXPECT_EQ(host.Query(report + "[1]['items']['2']"), "000000fe");
  EXPECT_EQ(host.Query(report + "[1]['tags'][:3]"), "[160, 1, 2]");
  // The queue went out and was cleared: the next request has only the summary.
  EXPECT_EQ(host.Query(report + "[2]"), "{'packets': 0, 'attempt': 0, 'online': 0, 'offline': 0, 'size': 0}");
  // The [GPF] section is gone; the rest of the file stays.
  std::ifstream in(app_.host() + "/PH.PH");
  const std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left.find("GPF"), std::string::npos);
  EXPECT_NE(left.find("keep=1"), std::string::npos);
}

// The real program faults in a tool and writes its report; at the next
// start the report is read and sent, and only its [GPF] section goes.
TEST_F(Telemetry, ACrashOfTheRealProgramIsReportedAtTheNextStart) {
  const std::filesystem::path dir = app_.host() + "/crashed";
  const std::string written = ReportOfARealCrash(dir);
  std::filesystem::remove_all(dir);
  ASSERT_NE(written.find("[GPF]"), std::string::npos) << written;
  auto value = [&written](const std::string& key) {
    const size_t at = written.find("\n" + key + "=");
    return at == std::string::npos ? std::string() : written.substr(at + key.size() + 2, written.find('\n', at + 1) - at - key.size() - 2);
  };
  ASSERT_EQ(value("M"), "Crasher.QEL") << written;
  std::ofstream(app_.host() + "/PH.PH") << "[Other]\nkeep=1\n" << written;
  HostPeer host(kAskForTheCrash);
  SignOn(host);
  const std::string report = "[e['report'] for e in events if e['event']=='phonehome']";
  ASSERT_TRUE(Pump([&] { return host.Query("len(" + report + ")") == "2"; })) << host.Events();
  EXPECT_EQ(host.Query(report + "[1]['length_ok']"), "True");
  EXPECT_EQ(host.Query(report + "[1]['texts']['96']"), "Crasher.QEL @ " + value("Ad") + " did " + value("E"));
  EXPECT_EQ(value("E"), "C0000005");
  std::ifstream in(app_.host() + "/PH.PH");
  const std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left.find("GPF"), std::string::npos) << left;
  EXPECT_NE(left.find("keep=1"), std::string::npos);
}

}  // namespace
}  // namespace conntest
