// The transfer service as far as the client asks it: whether a transfer
// runs (none does unless a test says so, or a file fetch is under way), the
// stop the external interface tool asks for with atom 0 of the transfer
// protocol, recorded, how long a transfer would take, and the mail tool's
// calls: the start, run and continue messages and the file requests of
// attached files, recorded. The file events that end a fetch or a transfer
// are sent when a test asks (QelkeeperPostFileEvent).
#include <algorithm>
#include <cstring>
#include <vector>

#include "keeper_internal.h"
#include "qel/bus.h"
#include "qel/services.h"
#include "qelkeeper.h"

namespace qelkeeper {

namespace {

QelWord g_active = 0;
uint32_t g_stops = 0;

std::vector<QelkeeperTransferCall>& Calls() {
  static std::vector<QelkeeperTransferCall> calls;
  return calls;
}

QelWord IsActive(const QelWord*, uint32_t) { return g_active; }

// The connection's speed in bits per second; 0 for a network connection.
uint32_t g_speed = 0;
// A network connection is taken to carry a million bits a second.
constexpr uint64_t kNetworkBitsPerSecond = 1000000;

// 14 (size in bytes): the minutes the transfer takes, rounded up.
QelWord EstimateMinutes(const QelWord* args, uint32_t) {
  const uint64_t rate = g_speed != 0 ? g_speed : kNetworkBitsPerSecond;
  const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(args[0])) * 8;
  return static_cast<QelWord>((bits + rate * 60 - 1) / (rate * 60));
}

QelWord Speed(const QelWord*, uint32_t) { return g_speed; }

// A mail file request: 39 bytes of fields, then the subject, zero-terminated.
constexpr uint32_t kRequestHead = 39;

QelkeeperTransferCall& Record(uint16_t msg) {
  QelkeeperTransferCall call = {};
  call.msg = msg;
  Calls().push_back(call);
  return Calls().back();
}

// 1 start, 2 run, 3 continue: recorded; nothing is transferred.
template <uint16_t Msg>
QelWord Recorded(const QelWord*, uint32_t) {
  Record(Msg);
  return 0;
}

// The request's bytes, the subject read only up to its terminator and
// within the record's field.
void CopyRequest(QelkeeperTransferCall* call, QelWord word) {
  const auto* request = reinterpret_cast<const uint8_t*>(word);
  if (request == nullptr) return;
  const auto* subject = reinterpret_cast<const char*>(request + kRequestHead);
  const size_t room = sizeof call->request - kRequestHead - 1;
  const size_t subjectLength = strnlen(subject, room);
  std::memcpy(call->request, request, kRequestHead);
  std::memcpy(call->request + kRequestHead, subject, subjectLength);
  call->length = static_cast<uint32_t>(kRequestHead + subjectLength + 1);
}

// 11 (file request): the file is fetched now; a transfer runs until a file
// event ends it. 12 (file request): the file is queued for later.
QelWord FetchNow(const QelWord* args, uint32_t) {
  CopyRequest(&Record(11), args[0]);
  g_active = 1;
  return 1;
}

QelWord QueueLater(const QelWord* args, uint32_t) {
  CopyRequest(&Record(12), args[0]);
  return 1;
}

const MessageRow kRows[] = {
    {1, Recorded<1>},
    {2, Recorded<2>},
    {3, Recorded<3>},
    {11, FetchNow},
    {12, QueueLater},
    {MSG_XFER_IS_ACTIVE, IsActive},
    {14, EstimateMinutes},
    {15, Speed},
};

}  // namespace

QelWord XferServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  return Dispatch(kRows, sizeof kRows / sizeof kRows[0], msg, result, nargs, args);
}

// Atom 0 of the transfer protocol stops the transfer under way; the atom
// passes on to any other handler.
QelWord XferAtomHandler(uint32_t atom, uint32_t*, uint32_t, const QelWord*) {
  if (atom == 0) {
    ++g_stops;
    g_active = 0;
  }
  return 0;
}

void XferServiceReset() {
  g_active = 0;
  g_stops = 0;
  Calls().clear();
}

}  // namespace qelkeeper

void QelkeeperSetTransferActive(QelWord active) { qelkeeper::g_active = active; }
uint32_t QelkeeperTransferStops(void) { return qelkeeper::g_stops; }
void QelkeeperSetSpeed(uint32_t bitsPerSecond) { qelkeeper::g_speed = bitsPerSecond; }

uint32_t QelkeeperTransferCallCount(void) { return static_cast<uint32_t>(qelkeeper::Calls().size()); }

uint32_t QelkeeperGetTransferCall(uint32_t index, QelkeeperTransferCall* out) {
  if (out == nullptr || index >= qelkeeper::Calls().size()) return 0;
  *out = qelkeeper::Calls()[index];
  return 1;
}

void QelkeeperPostFileEvent(uint16_t event) {
  // A fetched file (12), a failed fetch (13) and the end of the transfer
  // (20, 21) leave no transfer running.
  if (event == 12 || event == 13 || event == 20 || event == 21) qelkeeper::g_active = 0;
  ToolPostList(TOOL_CLASS_FILE, SVC_FILE, event, 0, nullptr);
}
