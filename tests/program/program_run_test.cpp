// Runs the real main program in a temporary application folder: start-up to
// the last stage and a clean shutdown, and the hand-over of a second start.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/app_folder.h"
#include "qel/database.h"
#include "qel/gid_names.h"
#include "windows.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program, the libraries beside it and the built tools.
    root_ = appfolder::Make("qel_program", QEL_APP_DIR);
    ASSERT_FALSE(root_.empty());
    app_ = root_ / "app";
    fs::copy_file(RECORDER_TOOL_PATH, app_ / "TOOL" / "Recorder.QEL");
    record_ = root_ / "record.txt";
    ASSERT_EQ(Run({MAKE_STORE_PATH, app_.string()}), 0);
    ASSERT_TRUE(fs::exists(app_ / "IDB" / "main.idx"));
  }
  void TearDown() override { fs::remove_all(root_); }

  // The child's environment; "NAME=value" entries of extra replace the
  // defaults of the same name.
  std::vector<std::string> Environment(int exitAfterMs, const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("QEL_", 0) == 0 || s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0) continue;
      env.push_back(s);
    }
    env.push_back("QEL_EXIT_AFTER_MS=" + std::to_string(exitAfterMs));
    env.push_back("QEL_WINDIR=" + (root_ / "WINDOWS").string());
    env.push_back("QEL_RECORD_FILE=" + record_.string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    for (const std::string& x : extra) {
      std::string name = x.substr(0, x.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env.push_back(x);
    }
    return env;
  }

  pid_t Start(const std::vector<std::string>& args, int exitAfterMs = 200,
              const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env = Environment(exitAfterMs, extra);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int Run(const std::vector<std::string>& args, int exitAfterMs = 200,
          const std::vector<std::string>& extra = {}) const {
    return Wait(Start(args, exitAfterMs, extra));
  }

  std::vector<std::string> Record() const { return RecordOf(record_); }
  static std::vector<std::string> RecordOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  bool Recorded(const std::string& line) const {
    for (const auto& l : Record())
      if (l == line) return true;
    return false;
  }

  // Waits (up to 30 s) until the record holds the line.
  bool WaitForRecord(const std::string& line) const {
    for (int i = 0; i < 600 && !Recorded(line); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Recorded(line);
  }

  std::string Program() const { return (app_ / "Qelmain").string(); }

  fs::path root_, app_, record_;
};

// Index of the first line equal to what, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& what) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == what) return static_cast<int>(i);
  return -1;
}

TEST_F(ProgramRun, StartsThroughEveryStageAndShutsDownInOrder) {
  ASSERT_EQ(Run({Program()}), 0);
  std::vector<std::string> lines = Record();
  std::ostringstream all;
  for (const auto& l : lines) all << l << "\n";
  SCOPED_TRACE(all.str());
  // Stages 1..4 (3, 35, 36, 74), then closing (0) and shutdown (45), then the
  // tool is ended.
  const char* order[] = {"init", "notify 3", "notify 35", "notify 36", "notify 74", "notify 0", "notify 45", "end"};
  int last = -1;
  for (const char* step : order) {
    int at = IndexOf(lines, step);
    ASSERT_GT(at, last) << step;
    last = at;
  }
  EXPECT_FALSE(fs::exists(app_ / "PH.PH"));  // no fault on the way
  // The splash showed the program's last status text when the loop began,
  // and was taken down before closing.
  EXPECT_GE(IndexOf(lines, "splash [Starting QEL...]"), 0);
  EXPECT_GT(IndexOf(lines, "splash gone"), IndexOf(lines, "notify 74"));
  // The placement was saved on the way out.
  std::ifstream ini(app_ / "qel.ini");
  std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("WPSHOWCMD"), std::string::npos);
}

TEST_F(ProgramRun, WithoutSplashAFileDroppedOnTheFrameBecomesAFileEvent) {
  std::ofstream(root_ / "WINDOWS" / "WIN.INI") << "[Qelmain]\nShowSplash=0\n";
  std::ofstream(root_ / "dropped.txt") << "x";
  ASSERT_EQ(Run({Program()}, 200, {"QEL_RECORD_DROP=" + (root_ / "dropped.txt").string()}), 0);
  std::vector<std::string> lines = Record();
  EXPECT_GE(IndexOf(lines, "splash none"), 0);
  int file = -1;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("file [", 0) == 0 && lines[i].find("dropped.txt]") != std::string::npos) file = int(i);
  EXPECT_GT(file, IndexOf(lines, "notify 74"));
  EXPECT_LT(IndexOf(lines, "drop refused"), 0);
}

TEST_F(ProgramRun, SecondStartHandsItsCommandLineToTheRunningClient) {
  // "addcommand" of version.inf is added to a handed-over command line when
  // both together stay below 128 characters.
  std::ofstream(app_ / "version.inf") << "[Application Information]\naddcommand=/extra\n";
  // The first client closes itself 20 s after its start-up completed: long
  // enough for the four hand-overs below on a loaded machine (each second
  // start is a whole process start), after which it ends cleanly.
  pid_t first = Start({Program()}, 20000);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForRecord("notify 74"));
  struct Case {
    std::string argument;
    std::string seen;  // the command line the running client then broadcasts
  };
  const std::string a120(120, 'a'), a122(122, 'a'), a130(130, 'a');
  const Case cases[] = {
      {"/open", "/open /extra"},
      // 120 + 6 fit, but the text with its blank and zero (128) does not fit
      // the field: the client keeps its command line and is still told.
      {a120, "/open /extra"},
      {a122, a122 + " "},  // 122 + 6 reach 128: the command line alone
      {a130, a122 + " "},  // too long for the field
  };
  size_t told = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(Run({Program(), c.argument}), 0);
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
      lines.clear();
      for (const auto& l : Record())
        if (l.rfind("cmdline [", 0) == 0) lines.push_back(l);
      if (lines.size() > told) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(lines.size(), told + 1) << c.argument.size();
    EXPECT_EQ(lines.back(), "cmdline [" + c.seen + "]") << c.argument.size();
    told = lines.size();
  }
  EXPECT_EQ(Wait(first), 0);
}

TEST_F(ProgramRun, SecondStartWhileTheFirstHasNoWindowYetGivesUpAndSaysSo) {
  // This process holds the client's mutex but has no frame: the new start
  // looks for a frame for a while, then leaves with 0 without starting.
  ASSERT_EQ(setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1), 0);
  HANDLE mutex = CreateMutex(nullptr, FALSE, "_QEL_AppMutex");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(Run({Program(), "/x"}), 0);
  EXPECT_FALSE(Recorded("init"));
  CloseHandle(mutex);
  unsetenv("XDG_RUNTIME_DIR");
}

// ---- the crash report ----

// Runs a command and returns what it printed.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The keys of [GPF] in file order, as Python's configparser reads the file.
std::vector<std::pair<std::string, std::string>> ReadReport(const fs::path& file) {
  std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "for k,v in c['GPF'].items(): print(k+'\\t'+v)\n";
  std::vector<std::pair<std::string, std::string>> keys;
  for (const std::string& line : Lines(Output("/usr/bin/python3 -c \"" + script + "\" '" + file.string() + "'"))) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) keys.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return keys;
}

std::string Value(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& key) {
  for (const auto& [k, v] : keys)
    if (k == key) return v;
  return "<missing>";
}

// The function that holds offset bytes into the index-th (1-based) loadable
// segment of the file, as readelf and addr2line see it.
std::string FunctionAt(const fs::path& file, unsigned index, unsigned long offset) {
  unsigned seen = 0;
  for (const std::string& line : Lines(Output("readelf -lW '" + file.string() + "'"))) {
    std::istringstream in(line);
    std::string type, fileOffset, virtAddr;
    in >> type >> fileOffset >> virtAddr;
    if (type != "LOAD" || ++seen != index) continue;
    unsigned long address = std::stoul(virtAddr, nullptr, 16) + offset;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", address);
    std::vector<std::string> answer = Lines(Output("addr2line -f -e '" + file.string() + "' " + hex));
    return answer.empty() ? "" : answer[0];
  }
  return "";
}

class CrashReport : public ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    fs::copy_file(CRASH_TOOL_PATH, app_ / "TOOL" / "Crasher.QEL");
    // A report left by an earlier fault: none of its keys may survive.
    std::ofstream(app_ / "PH.PH") << "[GPF]\nStale=1\nRegisters1=old\n";
  }
  void SetDetail(uint32_t detail) {
    ASSERT_EQ(DatabaseInit(app_.c_str()), 1u);
    uint8_t value[4] = {static_cast<uint8_t>(detail >> 24), static_cast<uint8_t>(detail >> 16),
                        static_cast<uint8_t>(detail >> 8), static_cast<uint8_t>(detail)};
    EXPECT_EQ(DB_Put(GID_DEBUG_DETAIL, value, sizeof value), 1u);
    DatabaseTerminate();
  }
  // The sanitizers' own fault handlers are off in the child, so that the
  // program's filter sees the fault as a plain program would.
  int RunFaulting() const {
    return Run({Program()}, 5000,
               {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0",
                "UBSAN_OPTIONS=handle_segv=0:handle_sigfpe=0"});
  }
  // Checks S1 against the tool file and SC against the S keys written.
  void CheckCallChain(const std::vector<std::pair<std::string, std::string>>& keys, unsigned most) const {
    unsigned entries = 0;
    for (const auto& kv : keys)
      if (kv.first.size() > 1 && kv.first[0] == 'S' && std::isdigit(static_cast<unsigned char>(kv.first[1])))
        ++entries;
    EXPECT_GE(entries, 1u);
    EXPECT_LE(entries, most);
    EXPECT_EQ(Value(keys, "SC"), std::to_string(entries));
    char module[64] = "";
    unsigned number = 0, section = 0;
    unsigned long offset = 0;
    ASSERT_EQ(std::sscanf(Value(keys, "S1").c_str(), "%u : %63s %x:%lx", &number, module, &section, &offset), 4)
        << Value(keys, "S1");
    EXPECT_EQ(number, 1u);
    EXPECT_STREQ(module, "Crasher.QEL");
    EXPECT_EQ(FunctionAt(app_ / "TOOL" / "Crasher.QEL", section, offset), "CrasherFault");
  }
};

TEST_F(CrashReport, FaultInAToolWritesAFreshReportNamingIt) {
  EXPECT_EQ(RunFaulting(), 128 + SIGSEGV);
  ASSERT_TRUE(fs::exists(app_ / "PH.PH"));
  auto keys = ReadReport(app_ / "PH.PH");
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(Value(keys, "M"), "Crasher.QEL");
  EXPECT_EQ(Value(keys, "E"), "C0000005");
  EXPECT_EQ(Value(keys, "Stale"), "<missing>");
  CheckCallChain(keys, 5);
  // Without detail only these keys, in this order (S keys skipped here).
  std::vector<std::string> order;
  for (const auto& kv : keys)
    if (kv.first[0] != 'S' || kv.first == "SC") order.push_back(kv.first);
  const std::vector<std::string> expected = {"M", "Ad", "E", "SC", "TS", "C", "P", "A", "G1", "G2", "G3"};
  EXPECT_EQ(order, expected);
}

TEST_F(CrashReport, DetailAddsRegistersMemoryHistoryAndTools) {
  SetDetail(1);
  EXPECT_EQ(RunFaulting(), 128 + SIGSEGV);
  auto keys = ReadReport(app_ / "PH.PH");
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(Value(keys, "M"), "Crasher.QEL");
  CheckCallChain(keys, 16);
  for (const char* key : {"SL", "Registers1", "Registers2", "Registers3", "Registers4", "PR", "FR", "FPF", "FDS", "TU",
                          "TD", "FT1", "FT2", "FT3", "ErrorMsg1", "ErrorMsg2", "ErrorMsg3", "A0", "A1", "A2", "TC"})
    EXPECT_NE(Value(keys, key), "<missing>") << key;
  // The newest action with the longest text the history keeps (254
  // characters) is written whole.
  EXPECT_EQ(Value(keys, "A0"), "G=77, R=5, A=3, T=" + std::string(254, 'x'));
  EXPECT_EQ(Value(keys, "Registers1").rfind("AX=", 0), 0u);
  EXPECT_EQ(Value(keys, "Registers1").find("  BX="), Value(keys, "Registers1").find("BX=") - 2);
  // One T key per loaded tool, the tool id first.
  unsigned tools = static_cast<unsigned>(std::stoul(Value(keys, "TC")));
  EXPECT_GE(tools, 2u);  // at least the program and the crashing tool
  bool crasherListed = false;
  for (unsigned i = 1; i <= tools; ++i) {
    std::string t = Value(keys, "T" + std::to_string(i));
    ASSERT_NE(t, "<missing>") << i;
    crasherListed = crasherListed || t.rfind("991,", 0) == 0;
  }
  EXPECT_EQ(Value(keys, "T" + std::to_string(tools + 1)), "<missing>");
  EXPECT_TRUE(crasherListed);
}

TEST_F(CrashReport, EnableCrashAndBurnLeavesNoReport) {
  fs::remove(app_ / "PH.PH");
  std::ofstream(root_ / "WINDOWS" / "WIN.INI") << "[Qelmain]\nEnableCrashAndBurn=1\n";
  EXPECT_NE(RunFaulting(), 0);
  EXPECT_FALSE(fs::exists(app_ / "PH.PH"));
}

// ---- several sessions ----

TEST_F(ProgramRun, MultiSessionSettingRefusesASecondStartAndLetsAnotherSessionRun) {
  // "Allow Multiple Sessions" in the child's registry.
  ASSERT_EQ(setenv("QEL_WINDIR", (root_ / "WINDOWS").c_str(), 1), 0);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Qelora", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  const char code[] = "QUIBBLEDRONE";
  ASSERT_EQ(RegSetValueEx(key, "Allow Multiple Sessions", 0, REG_SZ, reinterpret_cast<const BYTE*>(code), sizeof code),
            ERROR_SUCCESS);
  RegCloseKey(key);
  unsetenv("QEL_WINDIR");

  pid_t first = Start({Program()}, 3000);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForRecord("notify 74"));
  // Same session: refused without a hand-over.
  EXPECT_EQ(Run({Program(), "/same"}), 0);
  // Another session (its own runtime folder): a second client runs through
  // its stages and shuts down while the first one runs.
  fs::path otherRun = root_ / "run2", otherRecord = root_ / "record2.txt";
  fs::create_directories(otherRun);
  fs::permissions(otherRun, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(Run({Program()}, 200, {"XDG_RUNTIME_DIR=" + otherRun.string(), "QEL_RECORD_FILE=" + otherRecord.string()}),
            0);
  std::vector<std::string> other = RecordOf(otherRecord);
  EXPECT_GE(IndexOf(other, "notify 74"), 0);
  EXPECT_GE(IndexOf(other, "end"), 0);
  EXPECT_EQ(kill(first, 0), 0);  // the first is still running
  EXPECT_EQ(Wait(first), 0);
  for (const auto& line : Record()) EXPECT_EQ(line.rfind("cmdline", 0), std::string::npos) << line;

  // With another multi-session code set (the program's settings, WIN.INI
  // [Qelmain]) the registry value no longer matches: a second start hands
  // over again.
  std::ofstream(root_ / "WINDOWS" / "WIN.INI") << "[Qelmain]\nMultiSessionCode=OTHERCODE\n";
  fs::remove(record_);
  first = Start({Program()}, 3000);
  ASSERT_TRUE(WaitForRecord("notify 74"));
  EXPECT_EQ(Run({Program(), "/same"}), 0);
  EXPECT_TRUE(WaitForRecord("cmdline [/same ]"));
  EXPECT_EQ(Wait(first), 0);
}

}  // namespace
