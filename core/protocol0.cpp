// Protocol 0, the stream-control atoms: opening and ending streams, killing
// other streams, large atoms, sync marks, loops, the value register, code
// pages, the wait state, invoking stored forms and building new atoms from
// the stream value.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atom_engine.h"
#include "qel/bus.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/tool_proc.h"
#include "qel/trace.h"

namespace qelcore::atoms {

namespace {

constexpr uint16_t kToolProcBase = 0x2000;
// One atom being interpreted.
struct UniCall {
  StreamSlot* slot;
  uint16_t atom;
  const uint8_t* data;
  uint32_t length;
  uint32_t sid;
  QelWord object;
  uint32_t* result;
  QelWord value;          // the value the handler answers
  bool hostNumber = false;  // the new value is a number out of host data
  bool clientValue = false; // the new value is an address the engine made
};

// The number in the data: big-endian, at most its first 4 bytes.
uint32_t Number(const uint8_t* data, uint32_t length, uint32_t offset = 0) {
  if (length <= offset) return 0;
  const uint32_t n = length - offset;
  return GetAtomBytes(data + offset, 0, static_cast<uint16_t>(n < 4 ? n : 4));
}

bool IsEngineSlot(const StreamSlot* p) {
  EngineState& e = Engine();
  for (uint32_t b = 0; b < e.blockCount; ++b) {
    const auto first = reinterpret_cast<uintptr_t>(e.blocks[b]);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at >= first && at < first + sizeof(StreamSlot) * kSlotsPerBlock) return (at - first) % sizeof(StreamSlot) == 0;
  }
  return false;
}

// A value may be read as an address only when the client put it there
// itself; a value the host set is a number and never an address.
bool ClientAddress(const StreamSlot* slot) { return slot->value != 0 && slot->valueKind == STREAM_VALUE_CLIENT; }

void StartStream(UniCall& c) {
  StreamSlot* s = c.slot;
  if (c.length != 0) s->protocol = static_cast<uint16_t>(Number(c.data, c.length));
  if (s->openCount++ == 0) {
    TraceStream(s->sid, TRACE_OPEN);
    s->open = 1;
    s->openTick = GetTickCount();
  }
}

void EndStream(UniCall& c) {
  if (--c.slot->openCount < 1) {
    TraceStream(c.slot->sid, TRACE_CLOSED);
    *c.result = ATOM_RC_CLOSE;
  }
}

void AbortStream(UniCall& c) {
  StreamSlot* target = c.length != 0 ? FindSlot(Number(c.data, c.length)) : nullptr;
  if (target == nullptr) {
    *c.result = ATOM_RC_CLOSE;
    return;
  }
  TraceStream(target->sid, TRACE_CLOSED);
  AddDead(target->sid);
  CloseStream(target, STREAM_CLOSE_ABORT);
}

// A large atom is being gathered once its header is in buffer 0.
bool LargeAtomStarted(const StreamSlot* s) { return s->buffer[STREAM_BUFFER_LARGE] != nullptr && s->used[0] >= 4; }

void StartLargeAtom(UniCall& c) {
  if (c.length < 2) {
    *c.result = ATOM_RC_ERROR;
    return;
  }
  const uint8_t protocol = c.data[0], atom = c.data[1];
  const uint32_t total = Number(c.data, c.length, 2);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_LOADER, 0, LARGE_ATOM_BEGIN, &rc, 3, c.sid, (uint32_t(atom) << 16) | protocol,
              total & 0xFFFFu);
  if (AppendBuffered(c.slot, STREAM_BUFFER_LARGE, protocol, atom, nullptr, total & 0xFFFFu, total & 0xFFFFu,
                     false) != 1) {
    *c.result = ATOM_RC_ERROR;
  }
}

void LargeAtomData(UniCall& c) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_LOADER, 0, LARGE_ATOM_DATA, &rc, 2, c.sid, c.length);
  // Pieces without a start have no record to join and are dropped.
  if (!LargeAtomStarted(c.slot) || c.length == 0) return;
  if (AppendBuffered(c.slot, STREAM_BUFFER_LARGE, 0, 0, c.data, c.length, 0, true) != 1) *c.result = ATOM_RC_ERROR;
}

void EndLargeAtom(UniCall& c) {
  StreamSlot* s = c.slot;
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_LOADER, 0, LARGE_ATOM_END, &rc, 2, c.sid, c.length);
  // An end without a start has nothing to deliver.
  if (!LargeAtomStarted(s)) return;
  if (c.length != 0 &&
      AppendBuffered(s, STREAM_BUFFER_LARGE, 0, 0, c.data, c.length, 0, true) != 1) {
    *c.result = ATOM_RC_ERROR;
    return;
  }
  const uint32_t gathered = s->used[0] - 4u;
  s->buffer[0][2] = static_cast<uint8_t>(gathered >> 8);
  s->buffer[0][3] = static_cast<uint8_t>(gathered);
  const SlotRef ref = RefOf(s);
  rc = 0;
  c.value = ReplayBuffer(s, STREAM_BUFFER_LARGE, &rc);
  if (!ref.Alive()) return;
  s->value = c.value;
  s->protocol = 0;
}

void Sync(UniCall& c) {
  if (c.length == 0) return;
  StreamSlot* s = c.slot;
  const uint8_t mark = c.data[0];
  const uint8_t skipUntil = static_cast<uint8_t>(s->sync >> 8);
  if (skipUntil != 0 && skipUntil != mark) return;
  s->sync = static_cast<uint16_t>((s->sync & 0xFF) << 8);
  if (c.length > 1) s->protocol = static_cast<uint16_t>(Number(c.data, c.length, 1));
}

// Builds one atom (protocol and atom from the data, the rest of the data as
// a prefix, then the appended part) in buffer 2 and delivers it.
void BuildAtom(UniCall& c) {
  StreamSlot* s = c.slot;
  if (c.length < 2) {
    *c.result = ATOM_RC_ERROR;
    return;
  }
  const uint32_t prefix = c.length >= 3 ? c.length - 2 : 0;
  const uint8_t* appended = nullptr;
  uint32_t appendedLength = 0;
  uint8_t number[4];
  if (c.atom == UNI_USE_LAST_ATOM_VALUE) {
    const uint32_t v = static_cast<uint32_t>(s->value);
    number[0] = static_cast<uint8_t>(v >> 24);
    number[1] = static_cast<uint8_t>(v >> 16);
    number[2] = static_cast<uint8_t>(v >> 8);
    number[3] = static_cast<uint8_t>(v);
    appended = number;
    appendedLength = 4;
  } else if (c.atom == UNI_USE_LAST_ATOM_STRING) {
    const char* text = reinterpret_cast<const char*>(s->value);
    if (!ClientAddress(s) || IsBadStringPtr(text, kMaxBuffer)) {
      ShowCoreError(703);
      *c.result = ATOM_RC_ERROR;
      return;
    }
    appended = reinterpret_cast<const uint8_t*>(text);
    appendedLength = static_cast<uint32_t>(strnlen(text, kMaxBuffer));
  } else {
    appended = reinterpret_cast<const uint8_t*>(s->value);
    appendedLength = s->appendLength;
    if (appendedLength != 0 && (!ClientAddress(s) || IsBadReadPtr(appended, appendedLength))) {
      WarningMsg("UNI_USE_LAST_ATOM_DATA: the stream value is not data of the client.");
      *c.result = ATOM_RC_ERROR;
      return;
    }
  }
  const uint32_t total = prefix + appendedLength;
  if (total + 4 > kMaxBuffer) {
    *c.result = ATOM_RC_ERROR;
    return;
  }
  auto* block = static_cast<uint8_t*>(Mem_StdAlloc2(total + 4 + 1, MEM_REQUIRED));
  block[0] = c.data[0];
  block[1] = c.data[1];
  block[2] = static_cast<uint8_t>(total >> 8);
  block[3] = static_cast<uint8_t>(total);
  if (prefix != 0) std::memcpy(block + 4, c.data + 2, prefix);
  if (appendedLength != 0) std::memcpy(block + 4 + prefix, appended, appendedLength);
  block[4 + total] = 0;
  FreeBuffer(s, STREAM_BUFFER_BUILT);
  s->buffer[STREAM_BUFFER_BUILT] = block;
  s->capacity[STREAM_BUFFER_BUILT] = static_cast<uint16_t>(total + 4);
  s->used[STREAM_BUFFER_BUILT] = static_cast<uint16_t>(total + 4);
  s->readPos[STREAM_BUFFER_BUILT] = 0;
  const SlotRef ref = RefOf(s);
  uint32_t rc = 0;
  c.value = ReplayBuffer(s, STREAM_BUFFER_BUILT, &rc);
  if (!ref.Alive()) return;
  s->value = c.value;
  // A hold of the built atom is already kept by the stream.
  *c.result = (rc == ATOM_RC_HOLD || rc == ATOM_RC_HOLD_ALT) ? ATOM_RC_VALUE : rc;
  s->protocol = 0;
}

void Invoke(UniCall& c, QelWord object, uint32_t alt) {
  const uint32_t gid = Number(c.data, c.length);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 5, gid, object, c.value, c.sid, alt);
  *c.result = rc;
  c.value = gid;
  c.hostNumber = true;
}

void SetBuffering(UniCall& c) {
  StreamSlot* s = c.slot;
  s->bufferingMode = c.length != 0 ? c.data[0] : 0;
  if (s->used[STREAM_BUFFER_HELD] == 0) return;
  const SlotRef ref = RefOf(s);
  uint32_t rc = 0;
  c.value = ReplayBuffer(s, STREAM_BUFFER_HELD, &rc);
  if (!ref.Alive()) return;
  s->value = c.value;
  *c.result = (rc == ATOM_RC_HOLD || rc == ATOM_RC_HOLD_ALT) ? ATOM_RC_VALUE : rc;
}

void StringToNumber(UniCall& c) {
  const char* text = reinterpret_cast<const char*>(c.slot->value);
  if (!ClientAddress(c.slot)) return;  // already a number
  char digits[16] = "";
  if (IsBadStringPtr(text, sizeof digits - 1)) return;
  strncpy(digits, text, sizeof digits - 1);
  c.value = static_cast<QelWord>(static_cast<uint32_t>(atol(digits)));
  c.hostNumber = true;
}

void NumberToString(UniCall& c) {
  static char text[16];
  snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(c.slot->value)));
  c.value = QelWordOf(text);
  c.clientValue = true;
}

uint32_t SidAt(uint32_t index) {
  const StreamSlot* s = SlotAt(index);
  return s != nullptr && s->open != 0 ? s->sid : 0;
}

void ObjectQuery(UniCall& c) {
  StreamSlot* target = c.length != 0 ? FindSlot(Number(c.data, c.length)) : c.slot;
  const QelWord object = target != nullptr ? CheckedObject(target) : 0;
  QelWord gid = 0;
  if (object != 0) {
    uint32_t rc = 0;
    const QelWord top = ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_TOP_LEVEL, &rc, 1, object);
    rc = 0;
    if (top != 0) gid = ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_GID, &rc, 1, top);
  }
  c.value = gid;
  c.hostNumber = true;
}

void TopFormEvent() {
  uint32_t rc = 0;
  const QelWord form = ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_ACTIVE, &rc, 1, QelWord{DISPLAY_ADDR_NONE});
  if (form != 0) {
    rc = 0;
    ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_TOP_FORM, &rc, 4, 0, 0, form, 4);
  }
  rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_TOP_FORM, &rc, 1, form);
}

void ToolProcAtom(UniCall& c) {
  // The procedure gets the host's bytes after the two numbers; an atom too
  // short to hold them, or naming an id outside the host's block, calls
  // nothing.
  if (c.length < 8) return;
  const uint32_t id = Number(c.data, c.length, 0);
  if (id > 0xFFFFu - kToolProcBase) return;
  ToolProcCall(static_cast<uint16_t>(kToolProcBase + id), Number(c.data, 8, 4), QelWordOf(c.data + 8), c.length - 8);
}

void Interpret(UniCall& c) {
  StreamSlot* s = c.slot;
  EngineState& e = Engine();
  switch (c.atom) {
    case UNI_START_STREAM: StartStream(c); break;
    case UNI_END_STREAM: EndStream(c); break;
    case UNI_ABORT_STREAM: AbortStream(c); break;
    case UNI_START_LARGE_ATOM: StartLargeAtom(c); break;
    case UNI_LARGE_ATOM_DATA: LargeAtomData(c); break;
    case UNI_END_LARGE_ATOM: EndLargeAtom(c); break;
    case UNI_SYNC: Sync(c); break;
    case UNI_MARK: *c.result = ATOM_RC_MARK; break;
    case UNI_REPEAT: *c.result = ATOM_RC_REPEAT; break;
    case UNI_USE_LAST_ATOM_STRING:
    case UNI_USE_LAST_ATOM_VALUE:
    case UNI_USE_LAST_ATOM_DATA: BuildAtom(c); break;
    case UNI_SAVE_RESULT:
      s->savedValue = s->value;
      s->savedValueKind = s->valueKind;
      break;
    case UNI_WAIT_ON: WaitOn(); break;
    case UNI_WAIT_OFF:
    case UNI_WAIT_OFF_ALT: WaitOff(); break;
    case UNI_START_STREAM_WAIT:
      WaitOn();
      StartStream(c);
      break;
    case UNI_END_STREAM_WAIT:
      WaitOff();
      EndStream(c);
      break;
    case UNI_INVOKE_UNBOUND: Invoke(c, 0, 0); break;
    case UNI_INVOKE: Invoke(c, c.object, 0); break;
    case UNI_INVOKE_ALT: Invoke(c, c.object, 1); break;
    case UNI_GET_SAVED_RESULT:
      c.value = s->savedValue;
      s->valueKind = s->savedValueKind;
      break;
    case UNI_NEXT_ATOM_CODE_PAGE:
      if (c.length < 2) break;
      e.savedCodePage = e.codePage;
      e.codePage = static_cast<uint16_t>(c.data[0] | (c.data[1] << 8));
      e.oneAtomCodePage = true;
      break;
    case UNI_SET_CODE_PAGE:
      if (c.length >= 2) e.codePage = static_cast<uint16_t>(c.data[0] | (c.data[1] << 8));
      break;
    case UNI_RESET_CODE_PAGE: e.codePage = 0; break;
    case UNI_SET_BUFFERING: SetBuffering(c); break;
    case UNI_SET_PROTOCOL: s->protocol = static_cast<uint16_t>(Number(c.data, c.length)); break;
    case UNI_CHANGE_STREAM_ID:
      // Reported once a stream: repeated in a loop it would put up an
      // error box for every turn until the repeat limit ends the stream.
      if (!s->changeIdReported) ShowCoreError(702);
      s->changeIdReported = 1;
      break;
    case UNI_DEBUG_TEXT:
      if (c.length > 1) VelcroMsg("%s", reinterpret_cast<const char*>(c.data + 1));
      break;
    case UNI_HOLD_STREAM: {
      StreamSlot* target = c.length != 0 ? FindSlot(Number(c.data, c.length)) : s;
      if (target != nullptr) target->held = 1;
      break;
    }
    case UNI_INVOKE_POSTED: {
      const uint32_t gid = Number(c.data, c.length);
      ToolPostMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, 4, gid, c.object, c.value, c.sid);
      c.value = gid;
      c.hostNumber = true;
      break;
    }
    case UNI_STRING_TO_NUMBER: StringToNumber(c); break;
    case UNI_NUMBER_TO_STRING: NumberToString(c); break;
    case UNI_FIRST_STREAM:
      s->cursor = 0;
      c.value = SidAt(0);
      c.hostNumber = true;
      break;
    case UNI_NEXT_STREAM:
      c.value = SidAt(s->cursor);
      if (s->cursor < SlotCount()) s->cursor++;
      c.hostNumber = true;
      break;
    case UNI_OBJECT_QUERY: ObjectQuery(c); break;
    case UNI_TOP_FORM_EVENT: TopFormEvent(); break;
    case UNI_GET_SID:
      c.value = c.sid;
      c.hostNumber = true;
      break;
    case UNI_SET_APPEND_LENGTH: s->appendLength = static_cast<uint16_t>(Number(c.data, c.length)); break;
    case UNI_SET_IDLE_INTERVAL: {
      uint32_t rc = 0;
      ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMsgMainSetIdleInterval, &rc, 1, Number(c.data, c.length));
      break;
    }
    case UNI_TRANSACTION_ID: s->transactionId = Number(c.data, c.length); break;
    case UNI_TOOLPROC_CALL: ToolProcAtom(c); break;
    default: break;  // no action: accepted, the value stays
  }
}

}  // namespace

}  // namespace qelcore::atoms

using namespace qelcore::atoms;

QelWord UniAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  uint32_t scratch = 0;
  if (result == nullptr) result = &scratch;
  auto* slot = args != nullptr && nargs >= ATOM_MSG_ARG_COUNT ? reinterpret_cast<StreamSlot*>(args[ATOM_MSG_SLOT])
                                                               : nullptr;
  if (slot == nullptr || !IsEngineSlot(slot) || slot->sid == 0) {
    *result = ATOM_RC_ERROR;
    return 0;
  }
  UniCall c{slot,
            static_cast<uint16_t>(msg),
            reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]),
            static_cast<uint32_t>(args[ATOM_MSG_LENGTH] & 0xFFFFu),
            static_cast<uint32_t>(args[ATOM_MSG_SID]),
            args[ATOM_MSG_OBJECT],
            result,
            slot->value};
  if (c.data == nullptr) c.length = 0;
  *result = ATOM_RC_VALUE;
  const SlotRef ref = RefOf(slot);
  Interpret(c);
  if (ref.Alive() && *result == ATOM_RC_VALUE) {
    if (c.hostNumber) slot->valueKind = STREAM_VALUE_NUMBER;
    if (c.clientValue) slot->valueKind = STREAM_VALUE_CLIENT;
  }
  return c.value;
}
