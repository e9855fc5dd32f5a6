// What the parts of the atom-stream engine share among themselves (not
// exported): the engine's state, the stream table, decoding, delivery and
// the wait state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel/atoms.h"
#include "qel/display.h"
#include "windows.h"

namespace qelcore::atoms {

// Messages of other services the engine sends (numbers of the main program,
// mail and forms services; the display service's are in qel/display.h).
constexpr uint16_t kMsgMainSetWait = 1;
constexpr uint16_t kMsgMainAddHotkey = 2;
constexpr uint16_t kMsgMainRemoveHotkey = 3;
constexpr uint16_t kMsgMainStartIdleTimer = 7;
constexpr uint16_t kMsgMainStopIdleTimer = 8;
constexpr uint16_t kMsgMainSetIdleInterval = 9;
constexpr uint16_t kMsgMainRestartIdleTimer = 10;
constexpr uint16_t kMsgMipIdleTimeout = 2;

constexpr uint32_t kSlotsPerBlock = 20;
constexpr uint32_t kDeadRingSize = 64;
constexpr uint32_t kMaxBuffer = 0xFFFF;

// Process-wide state of the engine.
struct EngineState {
  bool running = false;
  StreamSlot** blocks = nullptr;  // blocks of kSlotsPerBlock slots; never moved
  uint32_t blockCount = 0;
  uint32_t lastIndex = 0;         // slot last found or allocated
  uint32_t sidLow = 0, sidHigh = 0, sidLast = 0;
  uint32_t deadRing[kDeadRingSize] = {};
  uint32_t deadNext = 0;
  bool online = false;
  uint32_t transactionCounter = 0;
  // The code page handed to every handler, with its one-atom state.
  uint16_t codePage = 0;
  uint16_t savedCodePage = 0;
  bool oneAtomCodePage = false;
  bool largeAtomFlag = false;
  // Wait state and stream trace.
  bool waitOn = false;
  HMODULE traceTool = nullptr;
};
EngineState& Engine();

// ---- stream table (stream_table.cpp)
uint32_t SlotCount();
StreamSlot* SlotAt(uint32_t index);
// The slot holding sid (open or not), or null.
StreamSlot* FindSlot(uint32_t sid);
// A free slot, cleared; grows the table; null when memory is short.
StreamSlot* TakeSlot();
// The given slot or, when null, the slot of sid.
StreamSlot* Resolve(StreamSlot* slot, uint32_t sid);
bool IsDead(uint32_t sid);
void AddDead(uint32_t sid);
void ClearDead();
// Closes the stream (notifications, buffers freed, slot emptied).
void CloseStream(StreamSlot* slot, uint32_t code);
// Closes every open stream (only the held ones when heldOnly) with code.
void CloseAll(bool heldOnly, uint32_t code);
// The object when it is writable memory, else 0 (and the slot forgets it).
QelWord CheckedObject(StreamSlot* slot);
// Binds the object to the stream; it is checked again before its next use,
// even when it is the value bound before.
void BindObject(StreamSlot* slot, QelWord object);
// Whether the object lies in memory registered with AtomizerAddObjectMemory
// (object_memory.cpp).
bool InObjectMemory(QelWord object);
void FreeTable();
bool AllocTable();

// A slot and the stream it held when looked at: a handler may close the
// stream or the slot may be taken by another stream meanwhile.
struct SlotRef {
  StreamSlot* slot;
  uint32_t generation;
  bool Alive() const { return slot != nullptr && slot->generation == generation && slot->sid != 0; }
};
inline SlotRef RefOf(StreamSlot* slot) { return {slot, slot ? slot->generation : 0}; }

// ---- decoding (atom_decode.cpp)
// One record of a payload.
struct AtomRecord {
  bool prefix;          // an ATOM_PREFIX record (nothing to deliver)
  bool keptProtocol;    // styles 3 to 6: the stream's protocol
  uint8_t prefixByte;
  uint16_t protocol;    // styles 0 to 2: n (before any prefix)
  uint16_t atom;
  uint32_t dataOffset;  // into the payload, when the data is in the payload
  uint32_t length;
  bool inlineData;      // styles 2, 5, 6: one byte held in inlineValue
  uint8_t inlineValue;
  uint32_t next;        // position after the record
};
// Decodes the record at pos; false when its header or data runs past size.
bool DecodeRecord(const uint8_t* payload, uint32_t size, uint32_t pos, AtomRecord* record);
// Parses a payload into the stream; the last handler's return value.
QelWord ParsePayload(StreamSlot* slot, const uint8_t* data, uint32_t length, uint32_t* result);
// Appends a BufferedAtom; 1 on success, ATOM_RC_ERROR when it cannot.
// raw: the bytes join the record before them (a large atom's pieces)
// instead of starting a record of their own.
uint32_t AppendBuffered(StreamSlot* slot, uint16_t which, uint16_t protocol, uint16_t atom, const uint8_t* data,
                        uint32_t length, uint32_t reserve, bool raw);
// Replays buffer which; the last handler's return value.
QelWord ReplayBuffer(StreamSlot* slot, uint16_t which, uint32_t* result);
void FreeBuffer(StreamSlot* slot, uint16_t which);
// Releases a held open stream (AtomizerChangeStream).
QelWord ReleaseStream(StreamSlot* slot);

// ---- delivery (atom_delivery.cpp)
// Delivers one atom; data has a 0 byte after its length bytes.
QelWord DeliverAtom(StreamSlot* slot, uint16_t atom, const uint8_t* data, uint32_t length, uint32_t* result);

// ---- wait state and stream trace (atom_wait.cpp)
QelWord WaitOn();
void WaitOff();
bool WaitState();
enum TraceWord : uint32_t { TRACE_OPEN = 0, TRACE_CLOSED = 1, TRACE_ON_HOLD = 2, TRACE_RELEASED = 3 };
void TraceStream(uint32_t sid, TraceWord word);
void FindTraceTool();
void AddDumpHotkey();
void RemoveDumpHotkey();
void DumpStreams();

// Shows core string id through the error trace (a box for the member).
void ShowCoreError(uint32_t stringId);

}  // namespace qelcore::atoms
