// The embedded-data service (SVC_EMBEDDATA 0 and 4) and the spelling
// service (SVC_SPELL 12 and 14) as far as the mail tool calls them:
// recorded and answered 0 (see qelkeeper.h). Message 0 also sends a body
// holding binary data into the mail's request.
#include <cstddef>
#include <cstring>
#include <vector>

#include "keeper_internal.h"
#include "qel/bus.h"
#include "qel/services.h"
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

// The first case-blind occurrence of tag in text[0, length), or length.
uint32_t Find(const uint8_t* text, uint32_t length, const char* tag) {
  const size_t n = std::strlen(tag);
  for (uint32_t i = 0; i + n <= length; ++i) {
    size_t k = 0;
    while (k < n && (text[i + k] | 0x20) == (static_cast<uint8_t>(tag[k]) | 0x20)) ++k;
    if (k == n) return i;
  }
  return length;
}

// 0 (body, length, request, begin flag): the body's text from its first
// "<BINARY>" on goes into the request: the bytes up to "</BINARY>" (or the
// end) as a part of kind 271 (mark, atoms 7, 20, 12 ..., 8 of protocol 17)
// and the text after it as atom 11; then a mark. What precedes the tag the
// mail tool has sent itself.
QelWord SendEmbedded(const QelWord* args, uint32_t nargs) {
  Record<SVC_EMBEDDATA>(args, nargs);
  const auto* body = reinterpret_cast<const uint8_t*>(args[0]);
  const auto length = static_cast<uint32_t>(args[1]);
  const QelWord request = args[2];
  if (body == nullptr || request == 0) return 0;
  const uint32_t open = Find(body, length, "<BINARY>");
  if (open == length) return 0;
  const uint32_t from = open + 8;
  const uint32_t close = from + Find(body + from, length - from, "</BINARY>");
  auto send = [](uint16_t msg, auto... a) {
    uint32_t rc = 0;
    return ToolSendMsg(TOOL_CLASS_MSG, SVC_REQUEST, msg, &rc, sizeof...(a), QelWord(a)...);
  };
  constexpr QelWord kMip = 17, kPartRaw = 271;
  constexpr uint32_t kPiece = 32000;
  send(MSG_REQUEST_PART, request);
  send(MSG_REQUEST_ADD_NUMBER, request, 0, 0, 7, kMip);
  send(MSG_REQUEST_ADD_NUMBER, request, kPartRaw, 4, 20, kMip);
  for (uint32_t at = from; at < close; at += kPiece) {
    const uint32_t n = close - at < kPiece ? close - at : kPiece;
    send(MSG_REQUEST_ADD_DATA, request, reinterpret_cast<QelWord>(body + at), n, 12, kMip);
  }
  send(MSG_REQUEST_ADD_NUMBER, request, 0, 0, 8, kMip);
  const uint32_t rest = close < length ? close + 9 : length;
  if (rest < length) send(MSG_REQUEST_ADD_DATA, request, reinterpret_cast<QelWord>(body + rest), length - rest, 11, kMip);
  send(MSG_REQUEST_PART, request);
  return 0;
}

const MessageRow kEmbedRows[] = {
    {0, SendEmbedded},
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

void RecordCall(int16_t service, uint16_t msg, const QelWord* args, uint32_t nargs) {
  QelkeeperCall call = {};
  call.service = service;
  call.msg = msg;
  for (uint32_t i = 0; i < 4 && i < nargs && args != nullptr; ++i) call.args[i] = args[i];
  Calls().push_back(call);
}

}  // namespace qelkeeper

uint32_t QelkeeperCallCount(void) { return static_cast<uint32_t>(qelkeeper::Calls().size()); }

uint32_t QelkeeperGetCall(uint32_t index, QelkeeperCall* out) {
  if (out == nullptr || index >= qelkeeper::Calls().size()) return 0;
  *out = qelkeeper::Calls()[index];
  return 1;
}

void QelkeeperClearCalls(void) { qelkeeper::Calls().clear(); }
