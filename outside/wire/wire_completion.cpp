// Completion routines of sent packets: queued by QelwireSendPacket and run
// later from the GUI thread's message loop, through a hidden window of the
// library, so that a sender called back never runs inside its own send.
#include <deque>
#include <utility>

#include "wire_internal.h"
#include "windows.h"

namespace {

constexpr UINT kWmRunCompletions = WM_USER + 1;
constexpr const char kClass[] = "_QelwireCompletions";

struct Completions {
  HWND window = nullptr;
  std::deque<std::pair<QelwireSentFn, QelWord>> queue;
  bool posted = false;
};
Completions g_done;

LRESULT CALLBACK CompletionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kWmRunCompletions) return DefWindowProc(hwnd, msg, wParam, lParam);
  g_done.posted = false;
  // Only those queued so far: a routine that sends again queues for the
  // next round.
  std::deque<std::pair<QelwireSentFn, QelWord>> now;
  now.swap(g_done.queue);
  for (const auto& [fn, context] : now) fn(context);
  return 0;
}

bool EnsureWindow() {
  if (g_done.window != nullptr && IsWindow(g_done.window)) return true;
  WNDCLASS wc = {};
  wc.lpfnWndProc = CompletionProc;
  wc.lpszClassName = kClass;
  RegisterClass(&wc);  // fails harmlessly when the class exists
  g_done.window = CreateWindow(kClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return g_done.window != nullptr;
}

}  // namespace

namespace qelwire {

void QueueCompletion(QelwireSentFn fn, QelWord context) {
  if (fn == nullptr || !EnsureWindow()) return;
  g_done.queue.emplace_back(fn, context);
  if (!g_done.posted) g_done.posted = PostMessage(g_done.window, kWmRunCompletions, 0, 0) != FALSE;
}

}  // namespace qelwire
