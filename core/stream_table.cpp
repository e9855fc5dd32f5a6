// The table of streams: slots in fixed blocks, SIDs handed out from the
// host's range, the ring of dead streams and the closing of a stream.
#include <cstring>

#include "atom_engine.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/trace.h"

namespace qelcore::atoms {

EngineState& Engine() {
  static EngineState state;
  return state;
}

uint32_t SlotCount() { return Engine().blockCount * kSlotsPerBlock; }

StreamSlot* SlotAt(uint32_t index) {
  EngineState& e = Engine();
  if (index >= SlotCount()) return nullptr;
  return &e.blocks[index / kSlotsPerBlock][index % kSlotsPerBlock];
}

namespace {

// Adds one block of slots. Slots live in blocks that are never moved, so a
// handler that holds a slot pointer while a nested stream grows the table
// keeps a valid slot.
bool GrowTable(uint32_t flags) {
  EngineState& e = Engine();
  auto* block = static_cast<StreamSlot*>(Mem_StdAlloc2(sizeof(StreamSlot) * kSlotsPerBlock, flags));
  if (block == nullptr) return false;
  auto* blocks = static_cast<StreamSlot**>(
      e.blocks == nullptr ? Mem_StdAlloc2(sizeof(StreamSlot*) * (e.blockCount + 1), flags)
                          : Mem_StdReAlloc2(e.blocks, sizeof(StreamSlot*) * (e.blockCount + 1), flags));
  if (blocks == nullptr) {
    Mem_Free2(block);
    return false;
  }
  blocks[e.blockCount] = block;
  e.blocks = blocks;
  e.blockCount++;
  return true;
}

}  // namespace

bool AllocTable() { return GrowTable(MEM_REQUIRED); }

void FreeTable() {
  EngineState& e = Engine();
  for (uint32_t i = 0; i < e.blockCount; ++i) Mem_Free2(e.blocks[i]);
  if (e.blocks != nullptr) Mem_Free2(e.blocks);
  e.blocks = nullptr;
  e.blockCount = 0;
  e.lastIndex = 0;
}

StreamSlot* FindSlot(uint32_t sid) {
  if (sid == 0) return nullptr;
  EngineState& e = Engine();
  StreamSlot* last = SlotAt(e.lastIndex);
  if (last != nullptr && last->sid == sid) return last;
  const uint32_t n = SlotCount();
  for (uint32_t i = 0; i < n; ++i) {
    StreamSlot* s = SlotAt(i);
    if (s->sid == sid) {
      e.lastIndex = i;
      return s;
    }
  }
  return nullptr;
}

StreamSlot* TakeSlot() {
  EngineState& e = Engine();
  uint32_t n = SlotCount();
  uint32_t index = n;
  for (uint32_t i = 0; i < n; ++i) {
    if (SlotAt(i)->open == 0 && SlotAt(i)->closing == 0) {
      index = i;
      break;
    }
  }
  if (index == n) {
    if (!GrowTable(0)) {
      e.lastIndex = 0;
      return nullptr;
    }
  }
  StreamSlot* s = SlotAt(index);
  // A slot that was never started may still have buffers of its own.
  for (uint16_t b = 0; b < STREAM_BUFFER_COUNT; ++b) FreeBuffer(s, b);
  if (s->data != nullptr) Mem_Free2(s->data);
  const uint32_t generation = s->generation;
  std::memset(s, 0, sizeof *s);
  s->generation = generation + 1;
  e.lastIndex = index;
  return s;
}

StreamSlot* Resolve(StreamSlot* slot, uint32_t sid) { return slot != nullptr ? slot : FindSlot(sid); }

bool IsDead(uint32_t sid) {
  for (uint32_t dead : Engine().deadRing) {
    if (dead == sid) return true;
  }
  return false;
}

void AddDead(uint32_t sid) {
  EngineState& e = Engine();
  e.deadRing[e.deadNext] = sid;
  e.deadNext = (e.deadNext + 1) % kDeadRingSize;
}

void ClearDead() {
  EngineState& e = Engine();
  std::memset(e.deadRing, 0, sizeof e.deadRing);
  e.deadNext = 0;
}

// The object word is checked when it takes a new value, not before every
// atom: the check asks the system about the process's mappings, which costs
// far more than decoding an atom, and a value that passed stays the same
// object until someone stores another (the form store, not this check, is
// what tells a live object from a freed one). An object inside memory a
// module has registered as kept writable passes without asking the system.
QelWord CheckedObject(StreamSlot* slot) {
  if (slot->object == 0 || slot->object == slot->checkedObject) return slot->object;
  if (!InObjectMemory(slot->object) && IsBadWritePtr(reinterpret_cast<void*>(slot->object), 1)) slot->object = 0;
  slot->checkedObject = slot->object;
  return slot->object;
}

void BindObject(StreamSlot* slot, QelWord object) {
  slot->object = object;
  slot->checkedObject = 0;
}

void CloseStream(StreamSlot* slot, uint32_t code) {
  if (slot == nullptr || slot->sid == 0 || slot->closing != 0) return;
  const uint32_t sid = slot->sid;
  slot->closing = 1;
  // The slot is emptied for lookups at once, so a handler of the close
  // notifications that looks the SID up (or closes it again) finds nothing.
  slot->generation++;
  QelWord object = CheckedObject(slot);
  if (object != 0 && slot->keepObject == 0) {
    StreamSlot* parent = FindSlot(slot->parentSid);
    if (parent != nullptr && parent != slot) BindObject(parent, object);
  }
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_STREAM_CLOSED, &rc, 4, slot, sid, object, code);
  for (uint16_t b = 0; b < STREAM_BUFFER_COUNT; ++b) FreeBuffer(slot, b);
  if (slot->data != nullptr) Mem_Free2(slot->data);
  slot->data = nullptr;
  AtomHookStreamClose(sid);
  rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_STREAM_ENDED, &rc, 2, sid, code);
  slot->sid = 0;
  slot->open = 0;
  slot->held = 0;
  slot->replaying = 0;
  slot->closing = 0;
  slot->generation++;
}

void CloseAll(bool heldOnly, uint32_t code) {
  const uint32_t n = SlotCount();
  for (uint32_t i = 0; i < n; ++i) {
    StreamSlot* s = SlotAt(i);
    if (s->open != 0 && s->sid != 0 && (!heldOnly || s->held != 0)) CloseStream(s, code);
  }
}

}  // namespace qelcore::atoms

using namespace qelcore::atoms;

uint32_t GetSid(void) {
  EngineState& e = Engine();
  if (e.sidLow > e.sidHigh || e.sidHigh == 0) return 0;
  // The search is bounded: at most one candidate more than there are slots
  // (only that many SIDs can be held) and never more than the range holds.
  const uint64_t rangeSize = uint64_t(e.sidHigh) - e.sidLow + 1;
  uint64_t tries = uint64_t(SlotCount()) + 2;
  if (tries > rangeSize) tries = rangeSize;
  for (uint64_t i = 0; i < tries; ++i) {
    uint32_t candidate = e.sidLast + 1;
    if (candidate < e.sidLow || candidate > e.sidHigh || e.sidLast == e.sidHigh) candidate = e.sidLow;
    e.sidLast = candidate;
    if (candidate == 0) continue;
    if (FindSlot(candidate) == nullptr) return candidate;
  }
  return 0;
}

StreamSlot* AtomizerGetSIDPointer(StreamSlot* slot, uint32_t sid) { return Resolve(slot, sid); }

QelWord AtomizerGetObject(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  return s != nullptr ? CheckedObject(s) : 0;
}

QelWord AtomizerGetObjectInvoked(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  return s != nullptr ? s->invokedObject : 0;
}

uint32_t AtomizerGetResponseID(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  return s != nullptr ? s->responseId : 0;
}

uint32_t AtomizerGetTransactionID(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  return s != nullptr ? s->transactionId : 0;
}

uint32_t AtomizerGetParentSID(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  return s != nullptr ? s->parentSid : 0;
}

uint32_t AtomizerGetProtocol(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  return s != nullptr ? (uint32_t(s->protocolHigh) << 16) | s->protocol : 0;
}

uint16_t AtomizerGetSync(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  return s != nullptr ? s->sync : 0;
}

StreamSlot* AtomizerSetSync(StreamSlot* slot, uint32_t sid, uint16_t value) {
  StreamSlot* s = Resolve(slot, sid);
  if (s != nullptr) s->sync = value;
  return s;
}

void* AtomizerGetDataPointer(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  return s != nullptr ? s->data : nullptr;
}

uint8_t* AtomizerGetBufferPointer(StreamSlot* slot, uint32_t sid, uint16_t which) {
  StreamSlot* s = Resolve(slot, sid);
  return s != nullptr && which < STREAM_BUFFER_COUNT ? s->buffer[which] : nullptr;
}

void PlaceStreamOnHold(uint32_t sid) {
  StreamSlot* s = FindSlot(sid);
  if (s == nullptr) return;
  s->held = 1;
  TraceStream(sid, TRACE_ON_HOLD);
}

void AtomizerCloseStream(StreamSlot* slot, uint32_t sid) { CloseStream(Resolve(slot, sid), STREAM_CLOSE_ABORT); }

void AtomizerAddDeadStream(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  if (s == nullptr || s->sid == 0) return;
  TraceStream(s->sid, TRACE_CLOSED);
  AddDead(s->sid);
}

uint32_t AtomizerFindSIDFromObj(QelWord object) {
  const uint32_t n = SlotCount();
  for (uint32_t i = 0; i < n; ++i) {
    if (SlotAt(i)->object == object) return SlotAt(i)->sid;
  }
  return 0;
}

void ATOMIZER_UpdateStreamReferencePointers(QelWord oldObject, QelWord newObject) {
  const uint32_t n = SlotCount();
  for (uint32_t i = 0; i < n; ++i) {
    if (SlotAt(i)->object == oldObject) BindObject(SlotAt(i), newObject);
  }
}

StreamSlot* AtomizerGetAtomPointer(void) { return SlotAt(0); }

uint32_t AtomizerGetStreamInfo(uint32_t sid) {
  const uint32_t n = SlotCount();
  uint32_t index = 0xFFFF;
  for (uint32_t i = 0; i < n && sid != 0; ++i) {
    if (SlotAt(i)->sid == sid) {
      index = i;
      break;
    }
  }
  return (n << 16) | (index & 0xFFFFu);
}

StreamSlot* AtomizerGetFirstStream(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  if (s == nullptr) return nullptr;
  s->cursor = 0;
  return SlotAt(0);
}

StreamSlot* AtomizerGetNextStream(StreamSlot* slot, uint32_t sid) {
  StreamSlot* s = Resolve(slot, sid);
  if (s == nullptr) return nullptr;
  StreamSlot* next = SlotAt(s->cursor);
  if (next == nullptr) return nullptr;
  s->cursor++;
  return next;
}

uint32_t AtomizerGetNextTransactionID(void) { return ++Engine().transactionCounter; }
