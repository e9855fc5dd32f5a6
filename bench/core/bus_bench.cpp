// The bus beside plain indirect calls of the same handlers: a send to a
// chain of 1 and of 8 handlers and a broadcast nobody claims (8 handlers),
// each beside calling its handlers through function pointers as often as
// the bus calls them; and a post plus drain beside posting a window message
// and dispatching it from the platform's queue to a window procedure that
// calls the handler. The two sides take turns; times are per operation. Each row also counts the heap allocations made per
// operation (a send must make none).
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "../common/ratio_timer.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "windows.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);

namespace {
std::atomic<uint64_t> g_allocations{0};
}

// Counting interposers: the program's own malloc and calloc come first in
// symbol lookup, so the core library's allocations are counted too.
extern "C" void* malloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}

namespace {

constexpr int kOps = 10000;  // operations a side runs in a row

QelWord Claims(uint32_t msg, uint32_t* result, uint32_t, const QelWord* args) {
  *result = 1;
  return msg + args[0];
}
QelWord Passes(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  *result = TOOL_RC_PASS;
  return msg;
}

using Handler = QelWord (*)(uint32_t, uint32_t*, uint32_t, const QelWord*);
// The handlers the plain side calls, through a pointer it cannot see through.
Handler volatile g_claims = Claims;
Handler volatile g_passes = Passes;
QelWord volatile g_sink;

// kOps operations of the plain side: `passes` handlers that pass, then the
// one that claims (when claims).
void PlainCalls(int passes, bool claims) {
  uint32_t result = 0;
  const QelWord arg = 1;
  for (int i = 0; i < kOps; ++i) {
    QelWord r = 0;
    for (int k = 0; k < passes; ++k) r += g_passes(5, &result, 1, &arg);
    if (claims) r += g_claims(5, &result, 1, &arg);
    g_sink = r;
  }
}

template <typename Anchor>
void Row(const char* name, void (*ours)(), Anchor anchor) {
  const uint64_t before = g_allocations.load();
  ours();
  const double allocs = static_cast<double>(g_allocations.load() - before) / kOps;
  ratiobench::Ratio r = ratiobench::Interleaved(ours, anchor);
  // Per operation.
  r.oursMs /= kOps;
  r.anchorMs /= kOps;
  char note[48];
  std::snprintf(note, sizeof(note), "%.2f allocations an operation", allocs);
  ratiobench::PrintRow(name, r, note);
}

void SendChainOf1() {
  uint32_t result = 0;
  for (int i = 0; i < kOps; ++i) g_sink = ToolSendMsg(200, 1, 5, &result, 1, 1);
}
void SendChainOf8() {
  uint32_t result = 0;
  for (int i = 0; i < kOps; ++i) g_sink = ToolSendMsg(201, 1, 5, &result, 1, 1);
}
void BroadcastUnclaimed() {
  uint32_t result = 0;
  for (int i = 0; i < kOps; ++i) g_sink = ToolSendMsg(202, TOOL_BROADCAST, 5, &result, 0);
}
LRESULT CALLBACK CallsHandler(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_USER + 1) return DefWindowProc(hwnd, msg, wParam, lParam);
  uint32_t result = 0;
  const QelWord arg = static_cast<QelWord>(lParam);
  g_sink = g_claims(5, &result, 1, &arg);
  return 0;
}

HWND g_window = nullptr;

// kOps window messages posted and dispatched one by one.
void PostAndDispatch() {
  MSG m;
  for (int i = 0; i < kOps; ++i) {
    PostMessage(g_window, WM_USER + 1, 0, 1);
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
}

void PostAndDrain() {
  for (int i = 0; i < kOps; ++i) {
    ToolPostMsg(203, 1, 5, 1, 1);
    ProcessMessages(1);
  }
}

}  // namespace

int main() {
  ToolRegister(200, 1, Claims, "bench", 0);
  for (int i = 0; i < 7; ++i) ToolRegister(201, 1, Passes, "bench", 0);
  ToolRegister(201, 1, Claims, "bench", 0);
  for (int i = 0; i < 8; ++i) ToolRegister(202, TOOL_BROADCAST, Passes, "bench", 0);
  ToolRegister(203, 1, Claims, "bench", 0);
  WNDCLASS wc = {};
  wc.lpfnWndProc = CallsHandler;
  wc.lpszClassName = "BusBenchCalls";
  RegisterClass(&wc);
  g_window = CreateWindow("BusBenchCalls", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ratiobench::PrintHeader("anchor", ratiobench::Unit::kNs);
  Row("send, chain of 1 / 1 indirect call", SendChainOf1, [] { PlainCalls(0, true); });
  Row("send, chain of 8 / 8 indirect calls", SendChainOf8, [] { PlainCalls(7, true); });
  Row("broadcast to 8, unclaimed / 8 indirect calls", BroadcastUnclaimed, [] { PlainCalls(8, false); });
  Row("post and drain / PostMessage and dispatch", PostAndDrain, PostAndDispatch);
  DestroyWindow(g_window);
  return 0;
}
