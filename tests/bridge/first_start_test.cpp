// The tool's start: its folders, the application list's header, the shared
// folder kept in the database and written to WIN.INI at every start, and a
// start that fails leaving nothing behind.
#include <filesystem>

#include "qel/atoms.h"
#include "qel/database.h"
#include "atomkit.h"
#include "qel/mem.h"
#include "tool_fixture.h"

// The atom kit's AtomKitInit as the tool calls it (the link wraps it): it
// answers 0 while kitRefuses is set.
namespace bridgetest {
bool kitRefuses = false;
}  // namespace bridgetest
extern "C" uint32_t __real__Z11AtomKitInittPFvP14AtomKitContextES2_(uint16_t, AtomKitContextFn, AtomKitContextFn);
extern "C" uint32_t __wrap__Z11AtomKitInittPFvP14AtomKitContextES2_(uint16_t size, AtomKitContextFn create,
                                                                     AtomKitContextFn destroy) {
  if (bridgetest::kitRefuses) return 0;
  return __real__Z11AtomKitInittPFvP14AtomKitContextES2_(size, create, destroy);
}

namespace bridgetest {
namespace {

namespace fs = std::filesystem;

class FirstStart : public ToolTest {
 protected:
  FirstStart() { startTool_ = false; }
};

std::string WinIniSharedPath(const std::string& windowsHost) {
  return Shell("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]); "
               "print(c['QELMAIN']['SharedPath'], end='')\" '" + windowsHost + "/WIN.INI'");
}

TEST_F(FirstStart, MakesItsFoldersTheListHeaderAndTheSharedPath) {
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(fs::is_directory(app_.host() + "/QELTEMP"));
  // The application list: a 130-byte header under key 0, version 1.
  const uint16_t slot = List_Open(LIST_APPS);
  ASSERT_NE(slot, 0);
  uint8_t header[200];
  uint32_t length = 0;
  ASSERT_NE(List_GetSized(slot, 0, header, sizeof header, &length), nullptr);
  ASSERT_EQ(length, 130u);
  EXPECT_EQ(header[0], 1);
  EXPECT_EQ(header[1], 0);
  for (uint32_t i = 2; i < length; ++i) EXPECT_EQ(header[i], 0) << i;
  // The shared folder: the Windows folder's QELSHARE, stored and written to
  // WIN.INI, where configparser reads it.
  char shared[512] = {};
  ASSERT_NE(DB_GetStringSized(0x1400012A, shared, sizeof shared), nullptr);
  EXPECT_EQ(std::string(shared), Win("\\WINDOWS\\QELSHARE"));
  EXPECT_TRUE(fs::is_directory(app_.host() + "/WINDOWS/QELSHARE"));
  EXPECT_EQ(WinIniSharedPath(app_.host() + "/WINDOWS"), shared);
}

TEST_F(FirstStart, SharedFolderThatCannotBeMadeIsReplacedAndThePathRewrittenEveryStart) {
  // A stored folder below a file cannot be made.
  WriteAll(app_.host() + "/blocker", "x");
  const std::string bad = Win("\\blocker\\shared");
  ASSERT_EQ(DB_Put(0x1400012A, bad.c_str(), static_cast<uint32_t>(bad.size() + 1)), 1u);
  WriteProfileString("QELMAIN", "SharedPath", "stale");
  ASSERT_EQ(Start(), 0);
  char shared[512] = {};
  DB_GetStringSized(0x1400012A, shared, sizeof shared);
  EXPECT_EQ(std::string(shared), Win("\\WINDOWS\\QELSHARE"));
  EXPECT_EQ(WinIniSharedPath(app_.host() + "/WINDOWS"), shared);
  // A second start writes it again, even unchanged.
  ToolEnd(0);
  WriteProfileString("QELMAIN", "SharedPath", "stale");
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(WinIniSharedPath(app_.host() + "/WINDOWS"), shared);
}

// A start that fails, early (QELTEMP cannot be made: a file has its name),
// midway (the atom kit cannot make the tool's contexts) or late (the
// application list cannot be made: a folder has its name), leaves no
// window, atom table or handler behind it.
TEST_F(FirstStart, AFailingStartLeavesNothingRegistered) {
  for (const char* blocker : {"/QELTEMP", "kit", "/IDB/Apps.Lst"}) {
    SCOPED_TRACE(blocker);
    const std::string b = blocker;
    if (b == "/QELTEMP") {
      WriteAll(app_.host() + blocker, "not a folder");
    } else if (b == "kit") {
      fs::remove(app_.host() + "/QELTEMP");
      kitRefuses = true;
    } else {
      kitRefuses = false;
      fs::create_directories(app_.host() + blocker);
    }
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(FindWindow(EXAPI_WINDOW_CLASS, nullptr), nullptr);
    // Protocol 26 has no table: a host's atom finds no handler.
    EXPECT_NE(RunStream(AtomBytes(26, EXAPI_SELECT_SESSION, Num(3))), ATOM_RC_VALUE);
    // The class is free again, so a later start can register it.
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = EXAPI_WINDOW_CLASS;
    EXPECT_NE(RegisterClass(&wc), 0);
    UnregisterClass(EXAPI_WINDOW_CLASS, nullptr);
  }
  PumpFor(1100);  // no watch timer of a failed start calls back
}

TEST_F(FirstStart, ServiceMessagesAreNeverClaimedAndOfflineOnlyClearsTheFlag) {
  ASSERT_EQ(Start(), 0);
  uint32_t rc = 77;
  EXPECT_EQ(ToolSendMsg(TOOL_CLASS_MSG, SVC_EXAPI, 5, &rc, 0), 0u);
  EXPECT_EQ(rc, TOOL_RC_PASS);
  HWND window = FindWindow(EXAPI_WINDOW_CLASS, nullptr);
  ASSERT_NE(window, nullptr);
  Broadcast(NOTIFY_ONLINE);
  EXPECT_EQ(SendMessage(window, EXAPI_WM_IS_ONLINE, 0, 0), 1);
  Broadcast(NOTIFY_OFFLINE);
  EXPECT_EQ(SendMessage(window, EXAPI_WM_IS_ONLINE, 0, 0), 0);
  Broadcast(NOTIFY_ONLINE);
  Broadcast(19);  // the link may stay up: the flag follows the notification
  EXPECT_EQ(SendMessage(window, EXAPI_WM_IS_ONLINE, 0, 0), 0);
  EXPECT_EQ(SendMessage(window, EXAPI_WM_PING, 123, 456), 32);
  EXPECT_TRUE(F().streams.empty());
}

}  // namespace
}  // namespace bridgetest
