// The hidden window's messages from this process: the ones anyone may send
// are answered, and those acting on the session, the host or the client are
// refused, as they are for any process the tool does not watch.
#include "plat/operator.h"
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

TEST_F(Window, AFailedUninstallIsShownUnlessTheApplicationSaysNot) {
  HWND window = FindWindow(EXAPI_WINDOW_CLASS, nullptr);
  QelOperatorLogClear();
  SendMessage(window, EXAPI_WM_UNINSTALL_FAILED, EXAPI_NO_UNINSTALL_BOX, 0);
  EXPECT_EQ(QelOperatorLogCount(), 0);
  SendMessage(window, EXAPI_WM_UNINSTALL_FAILED, 1, 0);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry e;
  QelOperatorLogEntry(0, &e);
  EXPECT_STREQ(e.title, "Notice");
  EXPECT_STREQ(e.text, "QEL was unable to uninstall the selected application.  The feature is unavailable.");
}

}  // namespace
}  // namespace bridgetest
