// Protocol-25 streams through the core's atom engine into the tool's table:
// the input is a series of records [atom, length, bytes...] sent as atoms
// of one stream without an object, which the colour atoms apply to the
// current view (a view over the engine made once).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plat/operator.h"
#include "qel/atoms.h"
#include "qel/timer_event.h"
#include "rich_atoms.h"
#include "rich_tool.h"
#include "textengine.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RichView* view = [] {
    InitPaigeLibs(nullptr, "Arial", nullptr);
    QelOperatorSetHeadless(1);
    static uint32_t timers = 0;
    InitTimerSystem(&timers);
    AtomizerInit();
    RichRegisterAtoms();
    HWND hwnd = CreateWindow("paige", "", WS_POPUP | ES_MULTILINE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    RichView* v = RichNewView(0);
    v->window = hwnd;
    RichAttachView(hwnd, v);
    SendMessage(hwnd, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("some text"));
    return v;
  }();
  RichTool().currentView = view;
  std::vector<uint8_t> atoms = {0, 1, 1, 25};  // UNI_START_STREAM of protocol 25
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t atom = data[at] % 40;
    const size_t n = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    atoms.insert(atoms.end(), {25, atom, static_cast<uint8_t>(n & 0x7F)});
    atoms.insert(atoms.end(), data + at + 2, data + at + 2 + (n & 0x7F));
    at += 2 + n;
  }
  atoms.insert(atoms.end(), {0, 2, 0});  // UNI_END_STREAM
  uint32_t status = 0;
  // A SID of its own: without a session no range of SIDs has been given out.
  AtomizerStream(atoms.data(), 0, 0, 0, static_cast<uint32_t>(atoms.size()), 1, 0, 0, &status, 0x4001);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  return 0;
}
