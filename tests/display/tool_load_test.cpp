// The display tool as the loader loads it: its exports, its registrations
// in order, a refusal at each registration step that leaves nothing behind,
// a stored form file opened through the form service, and the real program
// starting and ending with it.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display_env.h"
#include "interpose.h"
#include "peer_util.h"
#include "plat/input.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/display.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "qel/tool_proc.h"

// POSIX leaves this declaration to the program; WithProgram::Run copies the child's environment
// from it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kTool = std::string(QEL_APP_DIR) + "/TOOL/Qelview.QEL";

// The entry points a tool exports by name and the object timers' callback;
// the resource table every module exports besides (QelModuleResourceTable)
// is the platform's.
TEST(DisplayExports, AreTheEntryPointsAndTheObjectTimerCallback) {
  std::istringstream lines(peer::Run("nm -D --defined-only " + kTool));
  std::set<std::string> functions;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string address, kind, name;
    words >> address >> kind >> name;
    // nm prints address, kind and name for a defined symbol; T is code and W a weak symbol, which
    // inline functions can become. Data symbols are passed over. Collecting into a set makes the
    // order of nm's output irrelevant.
    if ((kind == "T" || kind == "W") && name != "QelModuleResourceTable") functions.insert(name);
  }
  EXPECT_EQ(functions, (std::set<std::string>{
                           "HandleObjectTimer", "QELQueryWaitState", "ToolEnd", "ToolInit", "ToolNotifyHandler",
                           "AddressEditProc", "ButtonClassProc", "ClassProc", "ComboClassProc", "EditClassProc",
                           "FontComboClassProc", "FontListEnumProc", "GaugeProc", "GlyphClassProc",
                           "IconClassProc", "ListClassProc", "MouseProc", "SpinClassProc", "StaticClassProc"}));
}

class Loaded : public ::testing::Test {
 protected:
  // The record is shared by the whole process. Clearing it here and in TearDown keeps a failAt
  // left by one test from refusing a step in the next.
  void SetUp() override { interpose::R() = interpose::Record{}; }
  void TearDown() override {
    // The tool goes before its window class. TearDown runs before env_ is destroyed, so the global
    // environment is still there for the instance handle.
    KillTool(DISPLAY_TOOL_ID);
    UnregisterClass("QEL Child", GetGlobalEnv()->hInstance);
    interpose::R() = interpose::Record{};
  }
  DisplayEnv env_;
};

// The position in this list matters twice: it is the order expected of a good start, and the index
// serves as failAt. Index 3, for instance, refuses "register 1 -255", after the two class steps
// and the hook have succeeded.
const std::vector<std::string> kSteps = {
    "class QEL Child", "store classes", "hook 7",
    "register 1 -255", "register 2 22", "register 2 16", "register 2 1",
    "register 1 1", "register 1 22", "register 11 8", "register 6 -255",
    "proc 4096", "proc 4097", "proc 4098", "proc 4099", "proc 4100", "proc 4101",
    "proc 4102", "proc 4103", "proc 4104", "proc 4105", "proc 4106",
};

TEST_F(Loaded, RegistersInChainOrder) {
  ASSERT_EQ(LoadTool(kTool.c_str(), 0), DISPLAY_TOOL_ID);
  EXPECT_EQ(interpose::R().steps, kSteps);
}

// After a refused start the library is freed without ToolEnd: broadcasts,
// messages on its chains, tool procedures, window classes and mouse input
// must find nothing of it.
TEST_F(Loaded, AFailureAtEachRegistrationStepRefusesTheToolAndLeavesNothing) {
  for (size_t step = 0; step < kSteps.size(); ++step) {
    SCOPED_TRACE(kSteps[step]);
    interpose::R() = interpose::Record{};
    interpose::R().failAt = int(step);
    EXPECT_EQ(LoadTool(kTool.c_str(), 0), 0u);
    // The refused step is recorded too, and nothing may be tried after it: a refusal at index 3
    // leaves four records.
    ASSERT_EQ(interpose::R().steps.size(), step + 1);
    EXPECT_EQ(KillTool(DISPLAY_TOOL_ID), 1u);  // unloads without ToolEnd
    // The result starts as a pass, so a changed value shows that some procedure answered.
    uint32_t result = TOOL_RC_PASS;
    QelWord words[7] = {};
    for (uint16_t notification : {NOTIFY_START_STAGE1, NOTIFY_HOTKEY, NOTIFY_ONLINE, NOTIFY_SHUTDOWN})
      ToolSendList(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &result, 2, words);
    for (int16_t protocol : {1, 16, 22}) {
      result = TOOL_RC_PASS;
      ToolSendList(TOOL_CLASS_ATOM, protocol, 0, &result, 7, words);
      EXPECT_EQ(result, uint32_t(TOOL_RC_PASS)) << protocol;
    }
    // These sends have no expectation on their result; they count by returning. A procedure left
    // on a chain would be called at an address in the unloaded library.
    ToolSendList(TOOL_CLASS_MSG, SVC_DISPLAY, 306, &result, 1, words);
    ToolSendList(TOOL_CLASS_WM, TOOL_BROADCAST, WM_MDIACTIVATE, &result, 1, words);
    ToolProcBroadCast(TOOLPROC_BC_STAGE1, 0, 0);
    EXPECT_EQ(ToolProcGetCmdProcAddr(TOOLPROC_BUTTON_STYLE), nullptr);
    WNDCLASS wc{};
    EXPECT_FALSE(GetClassInfo(GetGlobalEnv()->hInstance, "QEL Child", &wc));
    // Two different points make a real movement. The queue is then drained within the same round,
    // so that no message is carried over to the next step.
    QelInputMouseMove(30, 30);
    QelInputMouseMove(60, 45);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
}

// ---- A stored form file through the form service -------------------------------

struct Delivered {
  // The data is kept as hex text, so the encoder's listing can be compared without decoding it and
  // a mismatch is readable.
  uint32_t protocol, atom;
  std::string hex;
  bool operator==(const Delivered&) const = default;
};
std::vector<Delivered> g_delivered;

// A plain function registered on the atom chains, so it has no fixture to write to and collects in
// g_delivered, which a test must clear first. Empty data is stored as "-" because the encoder's
// lines are split at blanks and need a word in that place.
QelWord RecordAtom(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // The arguments are indexed below, so a call with fewer than an atom message carries is turned
  // away first.
  if (nargs < ATOM_MSG_ARG_COUNT) return 0;
  const auto* data = reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]);
  // The low 16 bits hold the length: 0x00010003 would be read as 3 bytes.
  const uint32_t length = args[ATOM_MSG_LENGTH] & 0xFFFF;
  std::string hex;
  char two[3];
  for (uint32_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", data[i]);
    hex += two;
  }
  g_delivered.push_back({AtomizerGetProtocol(reinterpret_cast<StreamSlot*>(args[ATOM_MSG_SLOT]), 0), msg,
                         hex.empty() ? "-" : hex});
  *result = ATOM_RC_VALUE;
  return 0;
}

class StoredForm : public ::testing::Test {
 protected:
  // The engine is opened directly, not through the loader, so the fixture has to call ToolInit and
  // ToolEnd itself. TearDown runs even when an ASSERT stops this method halfway, which is why it
  // tests end_ and module_ before using them.
  void SetUp() override {
    module_ = dlopen((std::string(QEL_APP_DIR) + "/TOOL/Qelprime").c_str(), RTLD_NOW);
    ASSERT_NE(module_, nullptr) << dlerror();
    auto init = reinterpret_cast<int32_t (*)(void*, void*, void*, QelWord, void*, void*, void*, QelWord)>(
        dlsym(module_, "ToolInit"));
    end_ = reinterpret_cast<int32_t (*)(uint32_t)>(dlsym(module_, "ToolEnd"));
    ASSERT_TRUE(init && end_);
    ASSERT_EQ(init(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 0);
    uint32_t result = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE1, &result, 0);  // the engine takes the SID range
  }
  // The order matters: the recorders come off their chains first, then the engine ends, and the
  // library is closed last because end_ points into it.
  void TearDown() override {
    for (uint32_t p : protocols_) ToolUnRegister(TOOL_CLASS_ATOM, int16_t(p), RecordAtom);
    if (end_) end_(0);
    if (module_) dlclose(module_);
  }
  // Two answers come back: the return value, which is the form id on success, and the result. The
  // result starts as a pass, so an open that nobody took can be told from one that failed.
  QelWord Open(uint32_t gid, uint32_t* result) {
    *result = TOOL_RC_PASS;
    return ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, result, 3, QelWord{gid}, QelWord{0}, QelWord{0});
  }
  DisplayEnv env_;
  void* module_ = nullptr;
  int32_t (*end_)(uint32_t) = nullptr;
  std::set<uint32_t> protocols_;
};

TEST_F(StoredForm, AFileWrittenByTheIndependentEncoderOpensAndItsAtomsArriveAsListed) {
  // The encoder's first case: a packet with two SID bytes, and the atoms
  // the engine must deliver.
  std::istringstream out(peer::Run(std::string("/usr/bin/python3 ") + QEL_SOURCE_DIR + "/tests/core/atom_encoder.py"));
  std::string packet;
  std::vector<Delivered> expected;
  // Reads the first case and stops at its "end" line. A "packet" line holds hex digits; an
  // "expect" line holds SID, protocol, atom and data, of which the SID is read just to get past
  // it.
  for (std::string line; std::getline(out, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "packet") {
      words >> packet;
    } else if (kind == "expect") {
      std::string sid;
      Delivered d;
      words >> sid >> d.protocol >> d.atom >> d.hex;
      expected.push_back(d);
    } else if (kind == "end") {
      break;
    }
  }
  ASSERT_GT(packet.size(), 12u);
  // The stream's atoms: the packet less its token, its two SID bytes and
  // the trailing byte.
  std::vector<uint8_t> atoms;
  // Eight hex digits, four bytes, are skipped in front and one byte is left off at the end. A
  // packet of 14 digits gives the bytes at 8 and 10; at 12 the condition 14 < 14 fails.
  for (size_t i = 8; i + 2 < packet.size(); i += 2) atoms.push_back(uint8_t(std::stoul(packet.substr(i, 2), nullptr, 16)));
  // The file name is the form id as eight hex digits, matching the id passed to Open below.
  peer::WriteFile(env_.host() + "/FORMS/00201ABC", atoms.data(), atoms.size());
  // A set, because several atoms can share a protocol: registering the recorder twice on one chain
  // could record an atom twice. TearDown uses the same set to unregister.
  for (const Delivered& d : expected) protocols_.insert(d.protocol);
  for (uint32_t p : protocols_) ToolRegister(TOOL_CLASS_ATOM, int16_t(p), RecordAtom, nullptr, 0);
  g_delivered.clear();
  uint32_t result = 0;
  EXPECT_EQ(Open(0x00201ABC, &result), 0x00201ABCu);
  EXPECT_EQ(result, uint32_t(ATOM_RC_VALUE));
  EXPECT_EQ(g_delivered, expected);
}

TEST_F(StoredForm, AMissingFileIsNotOpenedAndADamagedOneFails) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty with `write` false: no file
    bool write;
    QelWord answer;
    uint32_t result;
  };
  // A missing file leaves the result as a pass, while a file that is there but unusable turns it
  // into an error. The last case is 1048577 bytes, one more than a megabyte.
  const Case cases[] = {
      {"missing", {}, false, 0, TOOL_RC_PASS},
      {"empty", {}, true, 0, ATOM_RC_ERROR},
      {"over a megabyte", std::vector<uint8_t>((1u << 20) + 1, 0), true, 0, ATOM_RC_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = env_.host() + "/FORMS/00201ABD";
    // Takes away the file of the round before; removing a file that does not exist is no error
    // here.
    fs::remove(path);
    if (c.write) peer::WriteFile(path, c.bytes.data(), c.bytes.size());
    uint32_t result = 0;
    EXPECT_EQ(Open(0x00201ABD, &result), c.answer);
    EXPECT_EQ(result, c.result);
  }
}

// Whether a form handles an event of an object (asked before a checked
// check box raises event 23) is answered per object as a test sets it.
TEST_F(StoredForm, EventsHandledAreAnsweredPerObjectAsSet) {
  auto set = reinterpret_cast<void (*)(QelWord, uint32_t, QelWord)>(dlsym(module_, "QelprimeSetEventHandled"));
  ASSERT_NE(set, nullptr);
  set(0x1000, 23, 1);
  set(0x2000, 23, 0);
  // The objects in this test are bare numbers, not addresses of real objects, so the answer has to
  // come from a lookup by value.
  auto ask = [](QelWord object, uint32_t event) {
    uint32_t result = TOOL_RC_PASS;
    return ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_HAS_EVENT, &result, 2, object, QelWord{event});
  };
  EXPECT_EQ(ask(0x1000, 23), 1u);
  EXPECT_EQ(ask(0x2000, 23), 0u);
  // The answer belongs to the pair of object and event: another event of a known object, and an
  // object that was not set, both give 0.
  EXPECT_EQ(ask(0x1000, 4), 0u);
  EXPECT_EQ(ask(0x3000, 23), 0u);
}

// ---- The real program with the display tool ---------------------------------

class WithProgram : public ::testing::Test {
 protected:
  // Builds a private copy of the application in a fresh temporary directory, so the probe tool,
  // the store and the record do not touch the built tree. The subdirectories come first, since
  // creating them also creates app_.
  void SetUp() override {
    char pattern[] = "/tmp/qel_display_run_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    app_ = root_ / "app";
    for (const char* dir : {"TOOL", "FORMS"}) {
      fs::create_directories(app_ / dir);
      for (const auto& e : fs::directory_iterator(fs::path(QEL_APP_DIR) / dir))
        if (e.is_regular_file()) fs::copy_file(e.path(), app_ / dir / e.path().filename());
    }
    for (const auto& e : fs::directory_iterator(QEL_APP_DIR))
      if (e.is_regular_file()) fs::copy_file(e.path(), app_ / e.path().filename());
    fs::copy_file(PROBE_TOOL_PATH, app_ / "TOOL" / "Probe.QEL");
    fs::create_directories(root_ / "WINDOWS");
    fs::create_directories(root_ / "run");
    // The runtime directory must be open to its owner alone, as the XDG rules ask.
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(Run({MAKE_STORE_PATH, app_.string()}), 0);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Gives the exit code, or 128 plus the signal number if the child was killed (signal 11 gives
  // 139), or -1 if it could not be started or waited for. A crash therefore cannot pass for an
  // exit code of 0.
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      // Inherited settings under these names are dropped, so the caller's session cannot steer the
      // child and no name appears twice once the test's own values are added.
      if (s.rfind("QEL_", 0) == 0 || s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0) continue;
      env.push_back(s);
    }
    env.push_back("QEL_EXIT_AFTER_MS=300");
    env.push_back("QEL_WINDIR=" + (root_ / "WINDOWS").string());
    env.push_back("QEL_RECORD_FILE=" + (root_ / "record.txt").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    // These arrays point into the strings of args and env, so env must be complete before they are
    // filled; adding to it later could move the strings. posix_spawn expects a null pointer at the
    // end of both.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::vector<std::string> Record() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "record.txt");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  fs::path root_, app_;
};

// The first match counts, and a missing line gives -1. Since -1 is not greater than any index, the
// EXPECT_GT checks below fail when the later line is absent.
int IndexOf(const std::vector<std::string>& lines, const std::string& what) {
  auto it = std::find(lines.begin(), lines.end(), what);
  return it == lines.end() ? -1 : int(it - lines.begin());
}

TEST_F(WithProgram, StartsThroughTheStagesAndEndsWithNothingOfTheToolLeft) {
  ASSERT_EQ(Run({(app_ / "Qelmain").string()}), 0);
  const std::vector<std::string> lines = Record();
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  SCOPED_TRACE(all);
  // The root objects exist when stage 1 is over.
  const int stage2 = IndexOf(lines, "notify 35");
  ASSERT_GE(stage2, 0);
  // The six lines straight after the stage 2 notice are the tree. Two more blanks mean one level
  // down: gid 31 lies under gid 2, while 2, 52, 53 and 3 lie under the root, gid 1.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + stage2 + 1, lines.begin() + stage2 + 7),
            (std::vector<std::string>{"tree gid=1 rid=0 kind=16 type=16 flags=39 title=",
                                      "tree   gid=2 rid=0 kind=4 type=16 flags=6,9,39 title=",
                                      "tree     gid=31 rid=0 kind=4 type=5 flags=18,39 title=",
                                      "tree   gid=52 rid=0 kind=0 type=0 flags=6,39 title=",
                                      "tree   gid=53 rid=0 kind=0 type=0 flags=6,39 title=",
                                      "tree   gid=3 rid=0 kind=1 type=1 flags=6,39 title="}));
  // Stage 3 posts the open of the welcome form; stage 4 tells the session
  // the MDI client and sets the wire flag, seen once start-up is complete.
  const int stage3 = IndexOf(lines, "notify 36"), stage4 = IndexOf(lines, "notify 74"),
            complete = IndexOf(lines, "session 20 other");
  const int open = IndexOf(lines, "open 002802D9"), session = IndexOf(lines, "session 5 mdi");
  EXPECT_GT(open, stage3);
  EXPECT_GT(session, stage4);
  EXPECT_LT(session, complete);
  EXPECT_EQ(IndexOf(lines, "wire 10"), complete + 1);
  // The display tool is gone before the probe ends; nothing of it answers.
  EXPECT_EQ(lines.back(), "end clean");
  for (const auto& l : lines) {
    // rfind with position 0 looks just at the start of the line, so 0 means that the line begins
    // with the word.
    EXPECT_NE(l.rfind("claimed", 0), 0u) << l;
    EXPECT_NE(l.rfind("painter", 0), 0u) << l;
  }
}

}  // namespace
