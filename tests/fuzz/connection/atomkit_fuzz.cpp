// AtomKit's dispatch through the real atom-stream engine: the input is a
// series of packets [sid, length, bytes...] sent as "AT" tokens to two
// protocols of one kit, whose rows cover every argument kind and a default
// handler; handlers read every byte they get and answer result codes taken
// from their data, and streams close now and then. At the end every stream
// closes and the kit shuts down and starts again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "atomkit.h"
#include "qel/atoms.h"
#include "qel/bus.h"

namespace {

const uint32_t kCodes[] = {ATOM_RC_VALUE, ATOM_RC_VALUE, ATOM_RC_PASS, ATOM_RC_CLOSE, ATOM_RC_HOLD, ATOM_RC_ERROR};
uint32_t g_sum;

void Finish(AtomKitContext* c, uint32_t seed) {
  c->result = kCodes[seed % (sizeof kCodes / sizeof kCodes[0])];
  c->value = seed;
}
void None(AtomKitContext* c) { Finish(c, c->atom); }
void Number(AtomKitContext* c, uint32_t n) { Finish(c, n); }
void Data(AtomKitContext* c, const uint8_t* d) {
  uint32_t s = 0;
  for (uint32_t i = 0; d != nullptr && i <= c->length; ++i) s += d[i];
  Finish(c, s);
}
void DataLen(AtomKitContext* c, const uint8_t* d, uint16_t n) {
  uint32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) s += d[i];
  Finish(c, s);
}
void Default(AtomKitContext* c, uint16_t atom, const uint8_t* d, uint16_t n) {
  uint32_t s = atom;
  for (uint32_t i = 0; i < n; ++i) s += d[i];
  Finish(c, s);
}
struct Own {
  AtomKitContext kit;
  uint32_t created;
};
void Create(AtomKitContext* c) { reinterpret_cast<Own*>(c)->created = 1; }
void Destroy(AtomKitContext* c) { g_sum += reinterpret_cast<Own*>(c)->created; }

void Register() {
  static const AtomKitRow rows[] = {
      AtomKitRowNone(1, None),       AtomKitRowNumber(2, ATOM_ARG_NUMBER, Number),
      AtomKitRowNumber(3, ATOM_ARG_NUMBER_ALT, Number), AtomKitRowData(4, Data),
      AtomKitRowNumber(5, ATOM_ARG_BOOL, Number),       AtomKitRowDataLen(6, DataLen),
      AtomKitRowEnd()};
  AtomKitInit(sizeof(Own), Create, Destroy);
  AtomKitRegisterTable(21, rows, Default);
  AtomKitRegisterTable(22, rows, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    Register();
    started = true;
  }
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t sid = data[at];
    const size_t n = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    std::vector<uint8_t> p{0, static_cast<uint8_t>(sid | 1), 0, 1, 1, static_cast<uint8_t>(21 + (sid & 1))};
    p.insert(p.end(), data + at + 2, data + at + 2 + n);
    p.push_back(0);
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, p.data(), p.size());
    if ((sid & 0x80) != 0) ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_STREAM_CLOSED, &rc, 4, 0, sid | 1, 0, 0);
    at += 2 + n;
  }
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_CLOSING, &rc, 0);
  if ((size & 7) == 0) {
    AtomKitShutdown();
    Register();
  }
  return 0;
}
