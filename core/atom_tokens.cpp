// The engine's outer layer: start and end, the host tokens that carry atom
// streams, feeding a buffer to a stream, and the engine's notification and
// stream-event handlers.
#include "atom_engine.h"
#include "qel/bus.h"
#include "qel/gid_names.h"
#include "qel/services.h"
#include "qel/trace.h"

using namespace qelcore::atoms;

namespace {

struct Registration {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};
const Registration kRegistrations[] = {
    {TOOL_CLASS_TOKEN, TOOL_BROADCAST, AtomizerTokenHandler},
    {TOOL_CLASS_MSG, TOOL_BROADCAST, AtomizerNotifyHandler},
    {TOOL_CLASS_STREAM, TOOL_BROADCAST, AtomizerStreamEventHandler},
    {TOOL_CLASS_ATOM, ATOM_PROTO_UNI, UniAtomHandler},
};

// SID bytes that head the payload of each token of atom streams.
struct TokenRow {
  uint16_t token;
  uint32_t sidBytes;
};
const TokenRow kTokens[] = {
    {TOKEN_ATOMS, 0},
    {TOKEN_ATOMS_SID2, 2},
    {TOKEN_ATOMS_SID3, 3},
    {TOKEN_ATOMS_SID4, 4},
};

// The slot of a stream to feed: the one holding sid, else a fresh one filled
// with the creator's fields. Null when the table cannot grow.
StreamSlot* SlotForStream(uint32_t sid, QelWord object, QelWord value, uint32_t parentSid, uint32_t keepObject,
                          uint32_t responseId, QelWord invokedObject, bool clientValue) {
  StreamSlot* slot = FindSlot(sid);
  if (slot != nullptr) return slot;
  slot = TakeSlot();
  if (slot == nullptr) return nullptr;
  slot->sid = sid;
  slot->object = object;
  slot->value = value;
  slot->valueKind = clientValue && value != 0 ? STREAM_VALUE_CLIENT : STREAM_VALUE_NUMBER;
  slot->parentSid = parentSid;
  slot->keepObject = keepObject != 0 ? 1 : 0;
  slot->responseId = responseId;
  slot->invokedObject = invokedObject;
  return slot;
}

QelWord RunStream(const uint8_t* atoms, uint32_t length, uint32_t sid, QelWord object, QelWord value,
                  uint32_t parentSid, uint32_t keepObject, uint32_t responseId, QelWord invokedObject,
                  uint32_t* result, bool clientValue) {
  if (sid == 0) sid = GetSid();
  // No SID is left in the range (or the range is not known yet): the open
  // fails instead of waiting for a SID that never comes.
  if (sid == 0) {
    *result = ATOM_RC_ERROR;
    return 0;
  }
  if (IsDead(sid)) {
    *result = 1;
    return 0;
  }
  StreamSlot* slot = SlotForStream(sid, object, value, parentSid, keepObject, responseId, invokedObject, clientValue);
  if (slot == nullptr) {
    *result = ATOM_RC_ERROR;
    return 0;
  }
  return ParsePayload(slot, atoms, length, result);
}

// Releases or closes the parent of a stream that closed.
void ParentOfClosed(const QelWord* args, uint32_t nargs) {
  if (nargs < 4) return;
  const auto* closed = reinterpret_cast<const StreamSlot*>(args[0]);
  const uint32_t code = static_cast<uint32_t>(args[3]);
  uint32_t parentSid = 0;
  for (uint32_t i = 0; i < SlotCount(); ++i) {
    if (SlotAt(i) == closed) parentSid = closed->parentSid;
  }
  StreamSlot* parent = FindSlot(parentSid);
  if (parent == nullptr || parent == closed) return;
  if (code != STREAM_CLOSE_NORMAL && code != STREAM_CLOSE_CHILD) {
    CloseStream(parent, STREAM_CLOSE_ABORT);
    return;
  }
  if (parent->held == 0) return;
  // The invoke atom that waited for this child is skipped, not run again.
  const uint8_t* buf = parent->buffer[STREAM_BUFFER_HELD];
  const uint32_t pos = parent->readPos[STREAM_BUFFER_HELD];
  const uint32_t used = parent->used[STREAM_BUFFER_HELD];
  if (buf != nullptr && used >= pos + 4 && buf[pos] == ATOM_PROTO_UNI &&
      (buf[pos + 1] == UNI_INVOKE_UNBOUND || buf[pos + 1] == UNI_INVOKE || buf[pos + 1] == UNI_INVOKE_ALT ||
       buf[pos + 1] == UNI_INVOKE_POSTED)) {
    const uint32_t next = pos + 4 + ((uint32_t(buf[pos + 2]) << 8) | buf[pos + 3]);
    parent->readPos[STREAM_BUFFER_HELD] = static_cast<uint16_t>(next < used ? next : used);
  }
  ReleaseStream(parent);
}

void ReadSidRange() {
  EngineState& e = Engine();
  uint32_t rc = 0;
  e.sidLow = static_cast<uint32_t>(ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_GET_VALUE, &rc, 1,
                                               uint32_t(GID_SID_RANGE_LOW)));
  rc = 0;
  e.sidHigh = static_cast<uint32_t>(ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_GET_VALUE, &rc, 1,
                                                uint32_t(GID_SID_RANGE_HIGH)));
  e.sidLast = e.sidLow;
}

void IdleCheck() {
  if (!Engine().online) return;
  uint32_t rc = 0;
  if (ToolSendMsg(TOOL_CLASS_MSG, SVC_MIP, kMsgMipIdleTimeout, &rc, 0) != 0) return;
  rc = 0;
  QelWord form = ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_ACTIVE, &rc, 1, QelWord{DISPLAY_ADDR_NONE});
  if (form == 0) {
    rc = 0;
    form = ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND, &rc, 2, QelWord{DISPLAY_ADDR_GID},
                       QelWord{FORM_GID_CONTEXT_ONLINE});
  }
  if (form == 0) return;
  rc = 0;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_IDLE_TIMEOUT, &rc, 4, 0, 0, form, 4);
}

}  // namespace

int32_t AtomizerInit(void) {
  EngineState& e = Engine();
  if (e.running) return 0;
  e = EngineState{};
  AllocTable();
  for (const Registration& r : kRegistrations) {
    if (ToolRegister(r.cls, r.protocol, r.handler, "Atomizer", 0) == 0) return -1;
  }
  FindTraceTool();
  e.running = true;
  return 0;
}

uint32_t AtomizerEnd(void) {
  EngineState& e = Engine();
  if (!e.running) return 1;
  CloseAll(false, STREAM_CLOSE_ABORT);
  for (const Registration& r : kRegistrations) ToolUnRegister(r.cls, r.protocol, r.handler);
  FreeTable();
  e.running = false;
  return 1;
}

QelWord AtomizerProcessToken(const uint8_t* data, uint32_t length, uint32_t sidBytes, QelWord object, QelWord value,
                             uint32_t parentSid, uint32_t keepObject, uint32_t responseId, QelWord invokedObject,
                             uint32_t* result, uint32_t sid) {
  uint32_t scratch = 0;
  if (result == nullptr) result = &scratch;
  *result = 0;
  if (!Engine().running || sidBytes > 4 || (data == nullptr && length != 0)) {
    *result = ATOM_RC_ERROR;
    return 0;
  }
  if (sidBytes > 0) {
    if (length < sidBytes) {
      *result = ATOM_RC_ERROR;
      return 0;
    }
    sid = GetAtomBytes(data, 0, static_cast<uint16_t>(sidBytes));
    if (sid == 0) {
      *result = ATOM_RC_ERROR;
      return 0;
    }
    if (WaitState() && (sidBytes < 4 || (sid >> 24) == 0)) {
      uint32_t rc = 0;
      ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMsgMainRestartIdleTimer, &rc, 0);
    }
  }
  return RunStream(data + sidBytes, length - sidBytes, sid, object, value, parentSid, keepObject, responseId,
                   invokedObject, result, false);
}

QelWord AtomizerStream(const uint8_t* buffer, QelWord object, QelWord value, uint32_t parentSid, uint32_t length,
                       uint32_t keepObject, uint32_t responseId, QelWord invokedObject, uint32_t* status,
                       uint32_t sid) {
  uint32_t scratch = 0;
  if (status == nullptr) status = &scratch;
  *status = 0;
  if (!Engine().running || (buffer == nullptr && length != 0)) {
    *status = ATOM_RC_ERROR;
    return 0;
  }
  return RunStream(buffer, length, sid, object, value, parentSid, keepObject, responseId, invokedObject, status,
                   true);
}

QelWord AtomizerTokenHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  for (const TokenRow& row : kTokens) {
    if (row.token != msg) continue;
    if (args == nullptr || nargs < 2) return 0;
    const auto* data = reinterpret_cast<const uint8_t*>(args[0]);
    const uint32_t length = static_cast<uint32_t>(args[1]);
    // The last byte of a token's data is not part of the stream.
    uint32_t rc = 0;
    const QelWord value = AtomizerProcessToken(data, length != 0 ? length - 1 : 0, row.sidBytes, 0, 0, 0, 0, 0, 0,
                                               &rc, 0);
    if (result != nullptr) *result = rc;
    return value;
  }
  return 0;
}

QelWord AtomizerNotifyHandler(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  EngineState& e = Engine();
  switch (msg) {
    case NOTIFY_CLOSING: CloseAll(false, STREAM_CLOSE_ABORT); break;
    case NOTIFY_STREAM_CLOSED: ParentOfClosed(args, args != nullptr ? nargs : 0); break;
    case NOTIFY_START_STAGE1: ReadSidRange(); break;
    case NOTIFY_ONLINE: e.online = true; break;
    case NOTIFY_OFFLINE:
    case NOTIFY_SESSION_END:
      e.online = false;
      ClearDead();
      CloseAll(true, STREAM_CLOSE_ABORT);
      break;
    case NOTIFY_START_STAGE2: AddDumpHotkey(); break;
    case NOTIFY_HOTKEY:
      if (args != nullptr && nargs >= 2 && args[0] == 3 && (args[1] & 0xFF) == 'S') DumpStreams();
      break;
    case NOTIFY_IDLE: IdleCheck(); break;
    case NOTIFY_SHUTDOWN: RemoveDumpHotkey(); break;
    default: break;
  }
  return 0;
}

QelWord AtomizerStreamEventHandler(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg != STREAM_EVENT_OBJECT || args == nullptr || nargs < 3) return 0;
  auto* given = reinterpret_cast<StreamSlot*>(args[0]);
  StreamSlot* slot = nullptr;
  for (uint32_t i = 0; i < SlotCount() && given != nullptr; ++i) {
    if (SlotAt(i) == given) slot = given;
  }
  if (slot == nullptr) slot = FindSlot(static_cast<uint32_t>(args[1]));
  if (slot != nullptr) BindObject(slot, args[2]);
  uint32_t rc = 0;
  ToolSendList(TOOL_CLASS_STREAM, TOOL_BROADCAST, STREAM_EVENT_OBJECT_SET, &rc, nargs, args);
  return 0;
}
