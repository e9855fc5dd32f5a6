// Delivery of one decoded atom: the gates of a stream (not started, skipping
// to a sync mark, held, buffering), the application atom hook, the send to
// the handler of the atom's protocol and what its result code does.
#include "atom_engine.h"
#include "qel/bus.h"
#include "qel/services.h"
#include "qel/trace.h"

namespace qelcore::atoms {

namespace {

bool IsUni(const StreamSlot* slot, uint16_t atom, uint16_t a, uint16_t b = 0xFFFF, uint16_t c = 0xFFFF) {
  return slot->protocol == ATOM_PROTO_UNI && (atom == a || atom == b || atom == c);
}

// Keeps an atom in the held buffer; the stream value does not change.
void KeepAtom(StreamSlot* slot, uint16_t atom, const uint8_t* data, uint32_t length, uint32_t* result) {
  const uint32_t rc = AppendBuffered(slot, STREAM_BUFFER_HELD, slot->protocol, atom, data, length, 0, false);
  if (rc == ATOM_RC_ERROR) {
    *result = ATOM_RC_ERROR;
    CloseStream(slot, STREAM_CLOSE_ABORT);
  }
}

// The stream's object as CheckedObject gives it, with its quick case (no
// object, or the one checked before) answered here: this runs twice for
// every atom.
inline QelWord ObjectOf(StreamSlot* slot) {
  const QelWord object = slot->object;
  return object == 0 || object == slot->checkedObject ? object : CheckedObject(slot);
}

QelWord SendAtom(StreamSlot* slot, uint16_t atom, const uint8_t* data, uint32_t length, uint32_t* result) {
  EngineState& e = Engine();
  const uint32_t sid = slot->sid;
  const uint16_t protocol = slot->protocol;
  AtomMsgArgs args = {{
      QelWordOf(slot),
      QelWordOf(data),
      (QelWord(atom) << 16) | (length & 0xFFFFu),
      sid,
      ObjectOf(slot),
      slot->value,
      e.codePage,
  }};
  // The bus leaves the result word alone for a protocol nobody ever
  // registered; starting from TOOL_RC_NOHANDLER lets the engine tell that
  // case apart from handlers that all passed.
  *result = TOOL_RC_NOHANDLER;
  QelWord value = ToolSendList(TOOL_CLASS_ATOM, static_cast<int16_t>(protocol), atom, result, ATOM_MSG_ARG_COUNT,
                               args.words);
  if (e.oneAtomCodePage) {
    if (atom == 4) e.largeAtomFlag = true;
    if (atom == 6) e.largeAtomFlag = false;
    if (atom != 4 && atom != 22 && !e.largeAtomFlag) {
      e.oneAtomCodePage = false;
      e.codePage = e.savedCodePage;
    }
  }
  switch (*result) {
    case TOOL_RC_NOHANDLER:
      if (e.online) {
        *result = ATOM_RC_HOLD;
        ToolPostMsg(TOOL_CLASS_MSG, SVC_LOADSTUB, MSG_LOADSTUB_NO_HANDLER, 2, (uint32_t(atom) << 16) | protocol, sid);
      } else {
        *result = ATOM_RC_CLOSE;
        value = 0;
      }
      break;
    case ATOM_RC_HOLD_ONLINE:
      if (e.online) {
        *result = ATOM_RC_HOLD;
      } else {
        *result = ATOM_RC_CLOSE;
        value = 0;
      }
      break;
    case ATOM_RC_WAIT:
      *result = ATOM_RC_HOLD;
      break;
    default:
      break;
  }
  if (*result == ATOM_RC_HOLD) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_ATOMRESULT, MSG_ATOMRESULT_HOLD, &rc, 2, value, sid);
    if (rc != 0) *result = rc;
  }
  return value;
}

}  // namespace

QelWord DeliverAtom(StreamSlot* slot, uint16_t atom, const uint8_t* data, uint32_t length, uint32_t* result) {
  *result = 0;
  if (slot->open == 0 && !IsUni(slot, atom, UNI_START_STREAM, UNI_START_STREAM_WAIT)) return 0;
  if ((slot->sync >> 8) != 0 && !IsUni(slot, atom, UNI_SYNC)) return 0;
  const bool replayingHeld = (slot->replaying & (1u << STREAM_BUFFER_HELD)) != 0;
  if (slot->held != 0 && !IsUni(slot, atom, UNI_ABORT_STREAM)) {
    KeepAtom(slot, atom, data, length, result);
    return 0;
  }
  // Atoms replayed from the held buffer are not buffered again.
  if (slot->bufferingMode == 1 && !replayingHeld && !IsUni(slot, atom, UNI_END_STREAM, UNI_ABORT_STREAM,
                                                           UNI_SET_BUFFERING)) {
    KeepAtom(slot, atom, data, length, result);
    return 0;
  }
  const SlotRef ref = RefOf(slot);
  const uint16_t protocol = slot->protocol;
  QelWord value;
  AtomHookStream hook = {slot->sid, ObjectOf(slot), {slot->protocol, slot->sync}};
  if (AtomHook(&hook, slot->protocol, atom, data, length, result) != 0) {
    slot->protocol = static_cast<uint16_t>(hook.state[0]);
    slot->sync = static_cast<uint16_t>(hook.state[1]);
    value = slot->value;
  } else {
    value = SendAtom(slot, atom, data, length, result);
  }
  if (!ref.Alive()) return value;
  switch (*result) {
    case ATOM_RC_ERROR:
      CloseStream(slot, STREAM_CLOSE_ABORT);
      break;
    case ATOM_RC_HOLD:
    case ATOM_RC_HOLD_ALT:
      slot->held = 1;
      if (!replayingHeld) {
        *result = ATOM_RC_HOLD;
        KeepAtom(slot, atom, data, length, result);
      }
      break;
    case ATOM_RC_VALUE:
      slot->value = value;
      // Protocol 0 keeps the kind of the value itself; another tool's answer
      // is the client's own.
      if (protocol != ATOM_PROTO_UNI) slot->valueKind = STREAM_VALUE_CLIENT;
      break;
    default:
      break;
  }
  return value;
}

}  // namespace qelcore::atoms
