// The embedded-data service (SVC_EMBEDDATA 4) and the spelling service
// (SVC_SPELL 12 and 14) as far as the mail tool calls them: recorded and
// answered 0 (see qelkeeper.h).
#include <cstddef>
#include <vector>

#include "keeper_internal.h"
#include "qel/bus.h"
#include "qelkeeper.h"

namespace qelkeeper {

namespace {

uint16_t g_msg;  // the message being recorded

std::vector<QelkeeperCall>& Calls() {
  static std::vector<QelkeeperCall> calls;
  return calls;
}

template <int16_t Service>
QelWord Record(const QelWord* args, uint32_t) {
  QelkeeperCall call = {};
  call.service = Service;
  call.msg = g_msg;
  for (int i = 0; i < 4; ++i) call.args[i] = args[i];
  Calls().push_back(call);
  return 0;
}

const MessageRow kEmbedRows[] = {
    {4, Record<SVC_EMBEDDATA>},
};
const MessageRow kSpellRows[] = {
    {12, Record<SVC_SPELL>},
    {14, Record<SVC_SPELL>},
};

}  // namespace

QelWord EmbedDataHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  g_msg = static_cast<uint16_t>(msg);
  return Dispatch(kEmbedRows, sizeof kEmbedRows / sizeof kEmbedRows[0], msg, result, nargs, args);
}

QelWord SpellHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  g_msg = static_cast<uint16_t>(msg);
  return Dispatch(kSpellRows, sizeof kSpellRows / sizeof kSpellRows[0], msg, result, nargs, args);
}

}  // namespace qelkeeper

uint32_t QelkeeperCallCount(void) { return static_cast<uint32_t>(qelkeeper::Calls().size()); }

uint32_t QelkeeperGetCall(uint32_t index, QelkeeperCall* out) {
  if (out == nullptr || index >= qelkeeper::Calls().size()) return 0;
  *out = qelkeeper::Calls()[index];
  return 1;
}

void QelkeeperClearCalls(void) { qelkeeper::Calls().clear(); }
