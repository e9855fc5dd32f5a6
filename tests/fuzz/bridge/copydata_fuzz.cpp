// Window messages into the hidden window: the input is a series of records
// [message selector, wParam, lParam, length, bytes...]; WM_COPYDATA carries
// the bytes as its data under one of the protocol's codes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "headless_bridge.h"
#include "qelbridge_window.h"

namespace {

const UINT kMessages[] = {WM_COPYDATA,          EXAPI_WM_PING,      EXAPI_WM_SEND_VALUE, EXAPI_WM_UNINSTALL_FAILED,
                          EXAPI_WM_END_SESSION, EXAPI_WM_QUIT_CLIENT, EXAPI_WM_IS_ONLINE, EXAPI_WM_GET_APP_PATH};
const ULONG_PTR kCodes[] = {EXAPI_CD_ATTACH, EXAPI_CD_APP_PATH, EXAPI_CD_LAUNCH_ARGS, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzbridge::HeadlessBridge* bridge = new fuzzbridge::HeadlessBridge;
  bridge->Restart();
  HWND window = FindWindow(EXAPI_WINDOW_CLASS, nullptr);
  size_t at = 0;
  while (at + 4 <= size) {
    const UINT msg = kMessages[data[at] % (sizeof kMessages / sizeof kMessages[0])];
    const WPARAM w = data[at + 1];
    const LPARAM l = data[at + 2];
    const size_t n = data[at + 3] < size - at - 4 ? data[at + 3] : size - at - 4;
    std::string bytes(reinterpret_cast<const char*>(data + at + 4), n);
    if (msg == WM_COPYDATA) {
      COPYDATASTRUCT cds{kCodes[data[at + 1] % 4], static_cast<DWORD>(n), n != 0 ? bytes.data() : nullptr};
      SendMessage(window, msg, 0, reinterpret_cast<LPARAM>(&cds));
    } else if (msg != EXAPI_WM_QUIT_CLIENT || w != 0) {
      SendMessage(window, msg, w, l);
    }
    at += 4 + n;
  }
  ProcessMessages(1);
  return 0;
}
