// The tool loader over a temporary application directory of test tools.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../data/core/loader/temp_app.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/gid_names.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/settings.h"
#include "qel/tool_proc.h"
#include "plat/operator.h"

namespace {

constexpr int16_t kReportProtocol = 3999;  // the test tools' reports
constexpr uint32_t kCoreId = 40;

std::vector<std::string> g_events;
QelWord g_stubOpenAnswer = 1;

std::string Num(QelWord v) { return std::to_string(static_cast<unsigned long>(v)); }

QelWord ReportHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  static const char* const kWhat[] = {"", "init", "end", "notify", "setenv"};
  if (nargs < 3 || msg > 4) return 0;
  std::string e = std::string(kWhat[msg]) + " " + Num(args[0]);
  if (msg == 3) e += " " + Num(args[1]);
  if (msg == 4) e += " " + Num(args[1]) + " " + Num(args[2]);
  g_events.push_back(e);
  *result = 1;
  return 0;
}

QelWord LoaderEventHandler(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  std::string e = "loader " + Num(msg);
  for (uint32_t i = 0; i < nargs; ++i) e += " " + Num(args[i]);
  g_events.push_back(e);
  return 0;
}

QelWord StubHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  std::string e = "stub " + Num(msg);
  for (uint32_t i = 0; i < nargs && i < 4; ++i) e += " " + Num(args[i]);
  g_events.push_back(e);
  *result = 1;
  return msg == MSG_LOADSTUB_OPEN ? g_stubOpenAnswer : 1;
}

std::vector<std::string> Only(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : g_events) {
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  }
  return out;
}

std::vector<uint32_t> ListIds() {
  std::vector<uint32_t> ids;
  for (uint32_t id = LoaderGetFirstTool(); id != 0; id = LoaderGetNextTool(id)) ids.push_back(id);
  return ids;
}

struct Box {
  std::string title, text;
};
std::vector<Box> Boxes() {
  std::vector<Box> out;
  for (int i = 0; i < QelOperatorLogCount(); ++i) {
    QelUiLogEntry e;
    if (QelOperatorLogEntry(i, &e)) out.push_back({e.title, e.text});
  }
  return out;
}

// The details of the message log, without their time and date.
std::vector<std::string> LogDetails() {
  std::vector<std::string> out;
  uint32_t count = 0;
  DB_GetSized(GID_MESSAGE_LOG_COUNT, &count, sizeof count, nullptr);
  char log[5120] = {};
  DB_GetSized(GID_MESSAGE_LOG, log, sizeof log, nullptr);
  for (uint32_t i = 0; i < count && i < 20; ++i) out.push_back(std::string(log + i * 256).substr(18));
  return out;
}

const char kTool[] = "An error has occurred while loading an QEL tool.  If this problem persists, go to Keyword: Help and refer to QEL tool in the Error Messages section.";
const char kToolInfo[] = "An QEL error has occurred while loading an QEL tool.  If this problem persists, go to Keyword: Help and refer to QEL tool in the Error Messages section.";

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    g_stubOpenAnswer = 1;
    ToolRegister(TOOL_CLASS_MSG, kReportProtocol, ReportHandler, "", 0);
    ToolRegister(TOOL_CLASS_LOADER, TOOL_BROADCAST, LoaderEventHandler, "", 0);
    ToolRegister(TOOL_CLASS_MSG, SVC_LOADSTUB, StubHandler, "", 0);
  }
  void TearDown() override {
    // Back to a list holding the core library alone.
    while (ToolRecord* r = LoaderGetToolInfo(LoaderGetFirstTool())) {
      ToolRecord* last = r;
      while (last->next != nullptr) last = last->next;
      if (last->toolId == kCoreId) break;
      KillTool(last->toolId);
    }
    if (LoaderGetToolInfo(kCoreId) == nullptr) LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
    ToolUnRegister(TOOL_CLASS_MSG, kReportProtocol, ReportHandler);
    ToolUnRegister(TOOL_CLASS_LOADER, TOOL_BROADCAST, LoaderEventHandler);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_LOADSTUB, StubHandler);
    LoaderSetUpdatePasses(nullptr);
    GetGlobalEnv()->startStage = 0;
    GetGlobalEnv()->connectState = 0;
  }
  TempApp app_;
};

TEST_F(Loader, CoreLibraryIsRegisteredAtAttach) {
  ToolRecord* core = LoaderGetToolInfo(kCoreId);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(LoaderGetFirstTool(), kCoreId);
  EXPECT_EQ(core->kind, TOOL_KIND_LIBRARY);
  EXPECT_STREQ(core->name, "Qelcore");
  EXPECT_STREQ(core->fileName, "Qelcore.dll");
  EXPECT_EQ(core->version, 0x04000101u);
  EXPECT_EQ(core->alwaysOne, 1u);
  EXPECT_EQ(LoaderGetToolCount(), 1);
}

TEST_F(Loader, LoadsInListingOrderRefusesWithTextsAndUnloadsInReverse) {
  for (const char* f : {"Qelprime", "Qelkeeper", "Alpha.QEL", "Beta.QEL", "OldLay.QEL", "NoFlags.QEL", "NoVer.QEL",
                        "NoInfo.QEL", "Short.QEL", "ZeroId.QEL", "DupId.QEL", "NoInit.QEL", "BadInit.QEL"}) {
    app_.AddTool(f);
  }
  app_.AddTool("Alpha.QEL", "ALPHA.QEL");  // the same name in other case: skipped
  ASSERT_EQ(LoadAllTools(), 1u);

  // The outside tools first, then the listing, sorted case-blind.
  EXPECT_EQ(ListIds(), (std::vector<uint32_t>{kCoreId, 920, 921, 901, 914, 902, 913, 903}));
  EXPECT_EQ(LoaderGetToolCount(), 8);
  EXPECT_EQ(Only("init"),
            (std::vector<std::string>{"init 920", "init 921", "init 901", "init 914", "init 902"}));
  EXPECT_EQ(Only("loader"),
            (std::vector<std::string>{"loader 1 920 16909060", "loader 1 921 16909060", "loader 1 901 16909060",
                                      "loader 1 902 16919556"}));
  EXPECT_STREQ(LoaderGetToolInfo(920)->fileName, "Qelprime");
  EXPECT_EQ(LoaderGetToolVersion(902), 0x01022C04u);  // 1.2.300.4: the low byte of 300
  ASSERT_NE(LoaderGetToolInfo(903), nullptr);  // the older layout; a library is not started
  EXPECT_STREQ(LoaderGetToolInfo(903)->name, "OldLay");
  EXPECT_EQ(LoaderGetToolInfo(903)->kind, TOOL_KIND_LIBRARY);
  EXPECT_EQ(LoaderGetToolInfo(913)->initialised, 0u);
  EXPECT_EQ(LoaderGetToolInfo(914)->initTried, 1u);
  EXPECT_EQ(LoaderGetToolInfo(901)->loadFlags, 0u);
  EXPECT_EQ(LoaderGetFlags() & TOOL_LOAD_LATE, TOOL_LOAD_LATE);

  // Each refusal: the member's part in a box, the detail in the log.
  const std::vector<Box> boxes = Boxes();
  const std::vector<std::string> shown = {kTool,  kToolInfo, kTool, kToolInfo,
                                          kTool, kTool,     std::string(kTool) + " ."};
  ASSERT_EQ(boxes.size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(boxes[i].title, "Qelora Error");
    EXPECT_EQ(boxes[i].text, shown[i]) << i;
  }
  EXPECT_EQ(LogDetails(), (std::vector<std::string>{
                              "Duplicate tool ID for: DupId.QEL. ", "No tool resource found for: NoInfo.QEL.",
                              "No version resource found: NoVer.QEL. ",
                              "No tool resource found for: Short.QEL.",  // a name cut off by the record's end
                              "Zero is not a valid TID: ZeroId.QEL. ",
                              "Tool BadInit.QEL failed to initialize. ", "Missing ToolInit: NoInit.QEL. "}));

  g_events.clear();
  ASSERT_EQ(UnloadAllTools(), 1u);
  EXPECT_EQ(Only("end"), (std::vector<std::string>{"end 902", "end 901", "end 921", "end 920"}));
  EXPECT_EQ(Only("loader"), (std::vector<std::string>{"loader 2 903", "loader 2 913", "loader 2 902", "loader 2 914",
                                                      "loader 2 901", "loader 2 921", "loader 2 920", "loader 2 40"}));
  EXPECT_EQ(LoaderGetToolCount(), 0);
}

TEST_F(Loader, EmptyToolDirectoryStillSucceeds) {
  EXPECT_EQ(LoadAllTools(), 1u);
  EXPECT_EQ(ListIds(), std::vector<uint32_t>{kCoreId});
  EXPECT_EQ(QelOperatorLogCount(), 0);
}

TEST_F(Loader, SingleToolCallsAndLookups) {
  app_.AddTool("Alpha.QEL");
  app_.AddTool("Bounce.QEL");
  EXPECT_EQ(LoadTool("Alpha.QEL", 0), 901u);
  LoaderSetFlags(TOOL_LOAD_LATE);
  EXPECT_EQ(LoadTool((std::string(app_.win()) + "\\TOOL\\Bounce.QEL").c_str(), TOOL_LOAD_SETUP_STEP), 904u);
  LoaderClearFlags(TOOL_LOAD_LATE);
  EXPECT_EQ(LoaderGetToolInfo(904)->loadFlags, TOOL_LOAD_LATE | TOOL_LOAD_SETUP_STEP);
  EXPECT_EQ(LoadTool("Missing.QEL", 0), 0u);
  EXPECT_EQ(LoaderGetNextTool(904), 0u);
  EXPECT_EQ(LoaderGetNextTool(12345), 0u);
  EXPECT_EQ(LoaderCanToolBounce(904), 1u);
  EXPECT_EQ(LoaderCanToolBounce(901), 0u);
  EXPECT_EQ(LoaderGetToolVersionByName("bounce.qel"), 0x01020304u);
  EXPECT_EQ(LoaderEnumTools(nullptr), 0u);
  static int seen;
  seen = 0;
  EXPECT_EQ(LoaderEnumTools([](ToolRecord*) -> uint32_t { return ++seen < 2; }), 0u);
  EXPECT_EQ(seen, 2);
  char spec[MAX_PATH];
  EXPECT_EQ(std::string(LoaderMakeAppFileSpec(spec, "IDB\\main.idx")), std::string(app_.win()) + "\\IDB\\main.idx");
  EXPECT_STREQ(LoaderMakeAppFileSpec(spec, "D:\\x.txt"), "D:\\x.txt");
  // A name that would not fit gives no path instead of a cut one.
  const std::string longName(MAX_PATH, 'n');
  EXPECT_STREQ(LoaderMakeAppFileSpec(spec, longName.c_str()), "");
  EXPECT_STREQ(LoaderGetAppPath(), app_.win());

  EXPECT_EQ(KillTool(901), 1u);
  EXPECT_EQ(KillTool(901), 0u);
  EXPECT_EQ(MarkToolInvalid(904), 1u);
  EXPECT_FALSE(std::filesystem::exists(app_.host() + "/TOOL/Bounce.QEL"));
  EXPECT_EQ(MarkToolInvalid(777), 0u);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  EXPECT_EQ(Boxes()[0].text, "An QEL error has occurred. Please exit and close QEL, then restart the QEL program");
  EXPECT_EQ(LogDetails().back(), "MarkToolInvalid:Unknown tool: 777. ");
  LoaderUnregisterLib(nullptr);
  EXPECT_EQ(QelOperatorLogCount(), 2);
  EXPECT_EQ(LogDetails().back(), "LoaderUnregisterLib: no record given. ");
}

TEST_F(Loader, StateIsCarriedAcrossAReload) {
  app_.AddTool("Bounce.QEL");
  ASSERT_EQ(LoadTool("Bounce.QEL", 0), 904u);
  auto getEnv = reinterpret_cast<ToolGetEnvProc>(GetProcAddress(LoaderGetToolInfo(904)->module, "ToolGetEnv"));
  ASSERT_NE(getEnv, nullptr);
  getEnv();
  ASSERT_EQ(KillTool(904), 1u);
  ASSERT_EQ(LoadTool("Bounce.QEL", 0), 904u);
  g_events.clear();
  EXPECT_EQ(LoaderReplayEnv(LoaderGetToolInfo(904), 0x01000000), 1u);
  EXPECT_EQ(g_events, (std::vector<std::string>{"setenv 904 7 1", "setenv 904 0 0"}));
  LoaderClearEnv();
  EXPECT_EQ(LoaderFindEnv(7, nullptr), nullptr);
}

TEST_F(Loader, EnvironmentListKeepsTheLastCopyOfAKey) {
  int pointed = 5;
  EXPECT_EQ(LoaderSetEnvBuffer(3, "first", 6), 1u);
  EXPECT_EQ(LoaderSetEnvBuffer(3, "second", 7), 1u);
  EXPECT_EQ(LoaderSetEnv(4, &pointed), 1u);
  uint32_t length = 0;
  EXPECT_STREQ(static_cast<const char*>(LoaderFindEnv(3, &length)), "second");
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(LoaderFindEnv(4, &length), &pointed);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(LoaderSetEnv(3, &pointed), 1u);  // the owned copy is freed
  EXPECT_EQ(LoaderFindEnv(3, nullptr), &pointed);
  LoaderClearEnv();
}

TEST_F(Loader, ToolProcedureUserDataSurvivesThroughTheEnvironmentList) {
  auto proc = [](QelWord, void*, QelWord, QelWord) -> QelWord { return 0; };
  ASSERT_NE(ToolProcRegister(77, "....state", 10, proc), 0);
  EXPECT_EQ(ToolProcSaveUserData(77), 1u);
  uint32_t length = 0;
  const void* saved = LoaderFindEnv(1, &length);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(length, 10u);
  void* old = ToolProcSetUserData(77, "....other", 10);
  ASSERT_NE(old, nullptr);
  Mem_Free2(old);
  EXPECT_EQ(ToolProcRestoreUserData(77, saved), 1u);
  EXPECT_STREQ(static_cast<const char*>(ToolProcGetUserData(77)) + 4, "state");
  LoaderClearEnv();
  ToolProcUnRegister(77);
}

// The delayed-load table as stored: count byte, then 112-byte entries.
struct TableEntry {
  const char* file;
  uint32_t id, version, flags, state;
  std::vector<std::array<uint16_t, 3>> stubs;
};
void PutTable(uint8_t lastIndex, const std::vector<TableEntry>& entries) {
  std::vector<uint8_t> bytes(entries.size() * 112, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t at = i * 112;
    memcpy(&bytes[at], entries[i].file, strlen(entries[i].file));
    put32(at + 32, entries[i].id);
    put32(at + 36, entries[i].version);
    put32(at + 40, entries[i].flags);
    put32(at + 44, entries[i].state);
    put32(at + 48, static_cast<uint32_t>(entries[i].stubs.size()));
    for (size_t s = 0; s < entries[i].stubs.size(); ++s) {
      for (int w = 0; w < 3; ++w) {
        bytes[at + 52 + 6 * s + 2 * w] = static_cast<uint8_t>(entries[i].stubs[s][w]);
        bytes[at + 53 + 6 * s + 2 * w] = static_cast<uint8_t>(entries[i].stubs[s][w] >> 8);
      }
    }
  }
  ASSERT_EQ(DB_Put(GID_DELAYED_COUNT, &lastIndex, 1), 1u);
  ASSERT_EQ(DB_Put(GID_DELAYED_TABLE, bytes.data(), static_cast<uint32_t>(bytes.size())), 1u);
}

TEST_F(Loader, KeptBackToolGetsStubsAndCatchesUpLater) {
  app_.AddTool("Alpha.QEL");
  app_.AddTool("Late.QEL");
  PutTable(2, {{"late.qel", 905, 0x01020300, 0, 0, {{1, 11, 0xFFFF}, {1, 12, 5}, {2, 21, 0xFFFF}, {2, 22, 6},
                                                   {9, 91, 0xFFFF}, {9, 92, 7}, {4, 41, 8}, {3, 31, 0}}},
               {"Alpha.QEL", 901, 0, DELAYED_NEVER, 0, {{1, 1, 1}}},
               {"Once.QEL", 906, 0x02000000, DELAYED_ONCE_LOADED, 0, {}}});
  ASSERT_EQ(LoadAllTools(), 1u);
  EXPECT_EQ(ListIds(), (std::vector<uint32_t>{kCoreId, 901}));
  EXPECT_EQ(Only("stub"), (std::vector<std::string>{"stub 6 905", "stub 5 9 11 0 905", "stub 5 10 12 5 905",
                                                    "stub 5 4 21 0 905", "stub 5 6 22 6 905", "stub 5 13 91 0 905",
                                                    "stub 5 14 92 7 905", "stub 5 5 0 41 905", "stub 7"}));
  // Versions of kept-back tools come from the table; the saved table marks
  // the load-once entry.
  EXPECT_EQ(LoaderGetToolVersion(905), 0x01020300u);
  EXPECT_EQ(LoaderGetComponentVersion(906), 0x02000000u);
  uint8_t saved[3 * 112] = {};
  ASSERT_NE(DB_GetSized(GID_DELAYED_TABLE, saved, sizeof saved, nullptr), nullptr);
  EXPECT_EQ(saved[2 * 112 + 44], 1);
  EXPECT_EQ(saved[0 * 112 + 44], 0);

  // During start-up stage 3 the tool catches up to stage 3.
  g_events.clear();
  GetGlobalEnv()->startStage = 3;
  EXPECT_EQ(LoaderDelayedToolLoad("Late.QEL"), 1u);
  EXPECT_EQ(Only("notify"), (std::vector<std::string>{"notify 905 3", "notify 905 35", "notify 905 36"}));
  EXPECT_EQ(LoaderGetToolInfo(905)->loadFlags, 0u);
  EXPECT_EQ(LoaderDelayedToolLoad("LATE.QEL"), 1u);  // already loaded
  ASSERT_EQ(KillTool(905), 1u);

  // After start-up, signed on: through 47, 20 and 60.
  g_events.clear();
  GetGlobalEnv()->startStage = 5;
  GetGlobalEnv()->connectState = 2;
  LoaderStartDelayedFileHandlers();  // no entry has flag 1
  EXPECT_TRUE(Only("notify").empty());
  EXPECT_EQ(LoaderDelayedToolLoad("Late.QEL"), 1u);
  EXPECT_EQ(Only("notify"), (std::vector<std::string>{"notify 905 3", "notify 905 35", "notify 905 36",
                                                      "notify 905 74", "notify 905 47", "notify 905 20",
                                                      "notify 905 60"}));
  EXPECT_EQ(LoaderDelayedToolLoad("Missing.QEL"), 0u);
}

TEST_F(Loader, StubServiceSayingNoKeepsBackWithoutStubs) {
  app_.AddTool("Late.QEL");
  PutTable(1, {{"Late.QEL", 905, 0, DELAYED_RESTART, 0, {{1, 11, 0xFFFF}}}, {"Other.QEL", 907, 0, 0, 0, {}}});
  g_stubOpenAnswer = 0;
  ASSERT_EQ(LoadAllTools(), 1u);
  EXPECT_EQ(Only("stub"), std::vector<std::string>{"stub 6 905"});
  EXPECT_EQ(LoaderGetToolInfo(905), nullptr);
  EXPECT_EQ(DelayedToolIsRestart(905), 1u);
  EXPECT_EQ(DelayedToolIsRestart(907), 0u);
}

TEST_F(Loader, TableWithCountZeroIsNotRead) {
  app_.AddTool("Late.QEL");
  PutTable(0, {{"Late.QEL", 905, 0, DELAYED_ALWAYS, 0, {}}, {"Other.QEL", 907, 0, 0, 0, {}}});
  ASSERT_EQ(LoadAllTools(), 1u);
  EXPECT_NE(LoaderGetToolInfo(905), nullptr);
}

void WriteIni(const TempApp& app, const char* text) {
  std::ofstream(app.host() + "/qel.ini") << text;
}
int32_t ReadIni(const TempApp& app, const char* key) {
  return QelGetPrivateProfileInt("TOD", key, 99, (std::string(app.win()) + "\\qel.ini").c_str());
}

TEST_F(Loader, AbandonedUpdateEmptiesTheTodFolder) {
  app_.AddTool("Alpha.QEL");
  std::filesystem::create_directories(app_.host() + "/TOD");
  std::ofstream(app_.host() + "/TOD/a.TOD") << "x";
  WriteIni(app_, "[TOD]\r\nPhxStatus=-1\r\n");
  static int installs;
  installs = 0;
  static const LoaderUpdatePasses passes = {
      [](const char*) -> uint32_t { return ++installs, 1u; }, [](const char*) { return 1u; },
      [](const char*) { return 1u; }, [] {}, [] {}, [] {}, [] {}, [] {},
      [](const char*, const char*) { return 0u; }, [](uint32_t) { return 0u; }, [](uint32_t, uint32_t) { return 0u; }};
  LoaderSetUpdatePasses(&passes);
  ASSERT_EQ(LoadAllTools(), 1u);
  EXPECT_EQ(installs, 0);
  EXPECT_FALSE(std::filesystem::exists(app_.host() + "/TOD/a.TOD"));
  EXPECT_EQ(ReadIni(app_, "PhxStatus"), 0);
  EXPECT_NE(LoaderGetToolInfo(901), nullptr);
}

TEST_F(Loader, FailedInstallPassRollsBack) {
  app_.AddTool("Alpha.QEL");
  WriteIni(app_, "[TOD]\r\nPhxStatus=1\r\n");
  static std::string calls;
  calls.clear();
  static const LoaderUpdatePasses passes = {
      [](const char*) { return calls += "install,", 0u; }, [](const char*) { return calls += "cleanup,", 1u; },
      [](const char*) { return calls += "restore,", 1u; }, [] { calls += "forget,"; }, [] {}, [] {},
      [] { calls += "drop,"; }, [] {}, [](const char*, const char*) { return 0u; }, [](uint32_t) { return 0u; },
      [](uint32_t, uint32_t) { return 0u; }};
  LoaderSetUpdatePasses(&passes);
  EXPECT_EQ(LoadAllTools(), 0u);
  EXPECT_EQ(calls, "install,drop,restore,cleanup,forget,");
  EXPECT_EQ(LoaderGetToolCount(), 0);  // the list is dropped, core library included
  EXPECT_EQ(ReadIni(app_, "LoaderStatus"), -1);
  EXPECT_EQ(ReadIni(app_, "PhxStatus"), 0);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  EXPECT_EQ(Boxes()[0].text,
            "An error occurred while updating QEL.  The update will not be completed and no changes will be made.");
}

TEST_F(Loader, RunScriptReportsOnlyAFailure) {
  static uint32_t answer;
  static const LoaderUpdatePasses passes = {
      [](const char*) { return 1u; }, [](const char*) { return 1u; }, [](const char*) { return 1u; }, [] {}, [] {},
      [] {}, [] {}, [] {}, [](const char*, const char*) { return answer; }, [](uint32_t) { return 0u; },
      [](uint32_t, uint32_t) { return 0u; }};
  LoaderSetUpdatePasses(&passes);
  LoaderSetEnvBuffer(1, "x", 1);
  answer = 0x12;
  EXPECT_EQ(LoaderRunScript("C:\\a.TOD", "INSTALL"), 1u);
  EXPECT_EQ(QelOperatorLogCount(), 0);
  EXPECT_EQ(LoaderFindEnv(1, nullptr), nullptr);
  answer = 0x40000003;
  EXPECT_EQ(LoaderRunScript("C:\\a.TOD", "INSTALL"), 0u);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  EXPECT_EQ(Boxes()[0].title, "Qelora");
  EXPECT_EQ(Boxes()[0].text, "An error has occurred. If you receive this message repeatedly, please go to Keyword: Help.");
  EXPECT_EQ(LogDetails().back(), "parser result = 40000003. ");
}

}  // namespace
