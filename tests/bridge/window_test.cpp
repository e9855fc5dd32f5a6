// The hidden window's messages from this process: the ones anyone may send
// are answered, and those acting on the session, the host or the client are
// refused, as they are for any process the tool does not watch.
#include "plat/operator.h"
#include "bridge_internal.h"
#include "tool_fixture.h"

namespace bridgetest {
namespace {

using Window = ToolTest;

TEST_F(Window, OnlyWatchedProcessesActOnTheSessionTheHostOrTheClient) {
  HWND window = FindWindow(EXAPI_WINDOW_CLASS, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessage(window, EXAPI_WM_PING, 0, 0), 32);
  EXPECT_EQ(SendMessage(window, EXAPI_WM_SEND_VALUE, 0, 77), 0);
  EXPECT_EQ(SendMessage(window, EXAPI_WM_END_SESSION, 0, 0), 0);
  EXPECT_EQ(SendMessage(window, EXAPI_WM_QUIT_CLIENT, 0, 0), 0);
  EXPECT_EQ(SendMessage(window, EXAPI_WM_GET_APP_PATH, reinterpret_cast<WPARAM>(window), 7), 0);
  const uint32_t request[4] = {0, static_cast<uint32_t>(GetCurrentProcessId()), 0, 0};
  COPYDATASTRUCT attach{EXAPI_CD_ATTACH, sizeof request, const_cast<uint32_t*>(request)};
  EXPECT_EQ(SendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&attach)), 0);
  PumpFor(20);
  EXPECT_TRUE(F().streams.empty());   // nothing went to the host
  EXPECT_TRUE(F().messages.empty());  // no sign-off, no closing
}

// The messages the tool posts to itself are taken only as its own posts:
// sent or posted by anyone else (another tool of this process included),
// they end no session and tell the host nothing; a failed uninstall is
// shown only when a watched process (the uninstaller) reports it.
TEST_F(Window, OwnMessagesAndUninstallFailuresFromOthersAreRefused) {
  HWND window = FindWindow(EXAPI_WINDOW_CLASS, nullptr);
  ASSERT_NE(window, nullptr);
  QelOperatorLogClear();
  for (UINT msg : {EXAPI_WM_SETUP_ENDED, EXAPI_WM_APP_ENDED, EXAPI_WM_APP_ALIVE}) {
    SendMessage(window, msg, 0, 9);
    PostMessage(window, msg, 0, 9);
  }
  SendMessage(window, EXAPI_WM_UNINSTALL_FAILED, 1, 0);
  PostMessage(window, EXAPI_WM_UNINSTALL_FAILED, 1, 0);
  PumpFor(50);
  EXPECT_EQ(QelOperatorLogCount(), 0);
  EXPECT_TRUE(F().streams.empty());
  // The tool's own end message of a session goes to the host once.
  qelbridge::PostToSelf(EXAPI_WM_APP_ENDED, 9);
  PostMessage(window, EXAPI_WM_APP_ENDED, 0, 9);
  PumpFor(50);
  EXPECT_EQ(F().Sent(EXAPI_OUT_SESSION_END), std::vector<uint32_t>{9});
}

}  // namespace
}  // namespace bridgetest
