// The atom-stream engine: host tokens that carry atom streams, the table of
// open streams, the decoding of atoms and their delivery to the handler of
// their protocol (class TOOL_CLASS_ATOM), and protocol 0, the control
// language of every stream.
//
// Slots belong to the engine. A StreamSlot pointer handed out (by the exports
// below or as argument 0 of an atom message) stays valid while the library is
// loaded: the table grows in fixed blocks and never moves a slot. A slot is
// reused for another stream once its stream has closed (sid 0), so callers
// keep SIDs, not slots, across calls.
#pragma once

#include <cstddef>

#include "qel/core_types.h"

// Token words (first character in the low byte) of packets that carry atom
// streams, and the number of SID bytes that head their payload.
enum : uint16_t {
  TOKEN_ATOMS = 0x5461,       // "aT": no SID bytes, the stream gets a new SID
  TOKEN_ATOMS_SID2 = 0x5441,  // "AT": 2 SID bytes
  TOKEN_ATOMS_SID3 = 0x7441,  // "At": 3
  TOKEN_ATOMS_SID4 = 0x7461,  // "at": 4
};

// Result codes atom handlers leave in their result word.
enum : uint32_t {
  ATOM_RC_PASS = 0,         // the next handler gets the atom; nothing is stored
  ATOM_RC_VALUE = 1,        // the return value becomes the stream value
  ATOM_RC_ERROR = 2,        // the stream closes with STREAM_CLOSE_ABORT
  ATOM_RC_CLOSE = 3,        // the stream closes with STREAM_CLOSE_NORMAL
  ATOM_RC_NOHANDLER = 4,    // the protocol has no handler (TOOL_RC_NOHANDLER)
  ATOM_RC_HOLD = 5,         // the stream waits; this atom and later ones are kept
  ATOM_RC_HOLD_ALT = 7,     // as ATOM_RC_HOLD
  ATOM_RC_MARK = 8,         // the position after this atom is the repeat mark
  ATOM_RC_REPEAT = 9,       // decoding goes on at the repeat mark
  ATOM_RC_HOLD_ONLINE = 11, // ATOM_RC_HOLD while online, else ATOM_RC_CLOSE
  ATOM_RC_WAIT = 12,        // ATOM_RC_HOLD
};

// Close codes (fourth argument of NOTIFY_STREAM_CLOSED, second of
// NOTIFY_STREAM_ENDED).
enum : uint32_t {
  STREAM_CLOSE_NORMAL = 0,
  STREAM_CLOSE_CHILD = 1,  // ends a child without closing its parent, like 0
  STREAM_CLOSE_ABORT = 2,  // error or kill: the parent stream closes too
};

// Events of TOOL_CLASS_STREAM (TOOL_BROADCAST); arguments (slot or 0, SID,
// object).
enum : uint16_t { STREAM_EVENT_OBJECT = 0, STREAM_EVENT_OBJECT_SET = 1 };

// Messages of TOOL_CLASS_LOADER, protocol 0, sent while a large atom is
// gathered: BEGIN (SID, atom << 16 | protocol, total & 0xFFFF), DATA and END
// (SID, data length).
enum : uint16_t { LARGE_ATOM_BEGIN = 1, LARGE_ATOM_DATA = 2, LARGE_ATOM_END = 3 };

// Events of TOOL_CLASS_EVENT that the engine broadcasts with the arguments
// (0, 0, form object, 4).
enum : uint16_t { EVENT_TOP_FORM = 6, EVENT_IDLE_TIMEOUT = 17 };

// Protocol 0, the stream-control atoms.
enum : uint16_t { ATOM_PROTO_UNI = 0 };
enum : uint16_t {
  UNI_NOOP = 0,
  UNI_START_STREAM = 1,
  UNI_END_STREAM = 2,
  UNI_ABORT_STREAM = 3,
  UNI_START_LARGE_ATOM = 4,
  UNI_LARGE_ATOM_DATA = 5,
  UNI_END_LARGE_ATOM = 6,
  UNI_SYNC = 7,
  UNI_MARK = 8,
  UNI_REPEAT = 9,
  UNI_USE_LAST_ATOM_STRING = 10,
  UNI_USE_LAST_ATOM_VALUE = 11,
  UNI_SAVE_RESULT = 12,
  UNI_DATA = 14,
  UNI_WAIT_ON = 15,
  UNI_WAIT_OFF = 16,
  UNI_START_STREAM_WAIT = 17,
  UNI_END_STREAM_WAIT = 18,
  UNI_INVOKE_UNBOUND = 19,
  UNI_INVOKE = 20,
  UNI_GET_SAVED_RESULT = 21,
  UNI_NEXT_ATOM_CODE_PAGE = 22,
  UNI_SET_CODE_PAGE = 23,
  UNI_RESET_CODE_PAGE = 24,
  UNI_SET_BUFFERING = 32,
  UNI_SET_PROTOCOL = 33,
  UNI_WAIT_OFF_ALT = 34,
  UNI_CHANGE_STREAM_ID = 35,
  UNI_DEBUG_TEXT = 36,
  UNI_HOLD_STREAM = 37,
  UNI_INVOKE_ALT = 40,
  UNI_INVOKE_POSTED = 41,
  UNI_STRING_TO_NUMBER = 42,
  UNI_DEBUG_BREAK = 43,
  UNI_NOOP_ALT = 44,
  UNI_NUMBER_TO_STRING = 45,
  UNI_FIRST_STREAM = 46,
  UNI_NEXT_STREAM = 47,
  UNI_OBJECT_QUERY = 48,
  UNI_TOP_FORM_EVENT = 49,
  UNI_GET_SID = 50,
  UNI_SET_APPEND_LENGTH = 51,
  UNI_USE_LAST_ATOM_DATA = 52,
  UNI_SET_IDLE_INTERVAL = 53,
  UNI_TRANSACTION_ID = 60,
  UNI_TOOLPROC_CALL = 62,
};

// The buffers of a stream.
enum : uint16_t {
  STREAM_BUFFER_LARGE = 0,  // gathering of a large atom
  STREAM_BUFFER_HELD = 1,   // atoms of a held or buffering stream
  STREAM_BUFFER_BUILT = 2,  // the atom built from the stream value
  STREAM_BUFFER_COUNT = 3,
};

// What the stream value holds. A value the host set (any atom's return value
// while a host atom is delivered, UNI_GET_SAVED_RESULT of such a value) is a
// number; only a value that the client itself put there (a creator's value,
// UNI_NUMBER_TO_STRING) may be read as an address by the atoms that use the
// value as text or data.
enum : uint8_t { STREAM_VALUE_NUMBER = 0, STREAM_VALUE_CLIENT = 1 };

// The state of one stream.
struct StreamSlot {
  uint32_t sid;          // 0 in a slot that holds no stream
  uint32_t openTick;     // GetTickCount at the first UNI_START_STREAM
  uint32_t parentSid;    // the stream this one runs for, 0 = none
  uint32_t responseId;
  QelWord value;         // the stream value
  QelWord savedValue;    // UNI_SAVE_RESULT / UNI_GET_SAVED_RESULT
  uint8_t* buffer[STREAM_BUFFER_COUNT];
  void* data;            // attached by the stream's users; freed at close
  QelWord object;        // the form object bound to the stream
  QelWord invokedObject;
  uint16_t protocol;     // protocol of short-form atoms
  uint16_t sync;         // low byte: armed mark; high byte: skip-until mark
  uint16_t capacity[STREAM_BUFFER_COUNT];
  uint16_t used[STREAM_BUFFER_COUNT];
  uint16_t readPos[STREAM_BUFFER_COUNT];
  uint16_t protocolHigh; // never set by the engine
  uint16_t repeatMark;
  uint16_t bufferingMode;  // 1: hold every atom but the stream-control ones
  int32_t openCount;
  uint32_t open;         // 1 once started; a slot with open 0 is free
  uint32_t held;
  uint8_t keepObject;    // 1: the object stays out of the parent at close
  uint16_t cursor;       // stream enumeration position
  uint16_t appendLength;
  uint32_t transactionId;
  // Kept by the engine beside the fields above.
  uint32_t generation;     // changes whenever the slot is taken or closed
  uint8_t valueKind;       // STREAM_VALUE_*
  uint8_t savedValueKind;
  uint8_t closing;         // 1 while the close notifications go out
  uint8_t replaying;       // bit per buffer being replayed
  uint8_t changeIdReported;  // 1 once UNI_CHANGE_STREAM_ID was reported
  QelWord checkedObject;   // the object value the last pointer check passed
};

// The seven argument words of every atom message (class TOOL_CLASS_ATOM,
// protocol = atom protocol, message = atom number), in order.
enum : uint32_t {
  ATOM_MSG_SLOT = 0,        // StreamSlot*
  ATOM_MSG_DATA = 1,        // the atom's data; the byte after it is 0
  ATOM_MSG_LENGTH = 2,      // length in the low 16 bits, atom in the high 16
  ATOM_MSG_SID = 3,
  ATOM_MSG_OBJECT = 4,      // 0 when not writable memory
  ATOM_MSG_VALUE = 5,       // the stream value
  ATOM_MSG_CODE_PAGE = 6,
  ATOM_MSG_ARG_COUNT = 7,
};
struct AtomMsgArgs {
  QelWord words[ATOM_MSG_ARG_COUNT];
};

QEL_CORE_API int32_t AtomizerInit(void);
QEL_CORE_API uint32_t AtomizerEnd(void);

// Runs a token's payload (sidBytes big-endian SID bytes, then atoms) as
// stream data. *result gets the final result code; the answer is the last
// handler's return value.
QEL_CORE_API QelWord AtomizerProcessToken(const uint8_t* data, uint32_t length, uint32_t sidBytes, QelWord object,
                                          QelWord value, uint32_t parentSid, uint32_t keepObject,
                                          uint32_t responseId, QelWord invokedObject, uint32_t* result,
                                          uint32_t sid);
// Feeds a buffer of atoms (no SID bytes) to stream sid (a new SID when 0),
// creating its slot with the given fields when it is not open. The value
// given here is the client's own. The buffer stays the caller's.
QEL_CORE_API QelWord AtomizerStream(const uint8_t* buffer, QelWord object, QelWord value, uint32_t parentSid,
                                    uint32_t length, uint32_t keepObject, uint32_t responseId,
                                    QelWord invokedObject, uint32_t* status, uint32_t sid);

// Lookups: the given slot, or when null the slot of sid; 0 when none.
QEL_CORE_API StreamSlot* AtomizerGetSIDPointer(StreamSlot* slot, uint32_t sid);
QEL_CORE_API QelWord AtomizerGetObject(StreamSlot* slot, uint32_t sid);
QEL_CORE_API QelWord AtomizerGetObjectInvoked(StreamSlot* slot, uint32_t sid);
QEL_CORE_API uint32_t AtomizerGetResponseID(StreamSlot* slot, uint32_t sid);
QEL_CORE_API uint32_t AtomizerGetTransactionID(StreamSlot* slot, uint32_t sid);
QEL_CORE_API uint32_t AtomizerGetParentSID(StreamSlot* slot, uint32_t sid);
QEL_CORE_API uint32_t AtomizerGetProtocol(StreamSlot* slot, uint32_t sid);
QEL_CORE_API uint16_t AtomizerGetSync(StreamSlot* slot, uint32_t sid);
QEL_CORE_API StreamSlot* AtomizerSetSync(StreamSlot* slot, uint32_t sid, uint16_t value);
QEL_CORE_API void* AtomizerGetDataPointer(StreamSlot* slot, uint32_t sid);
QEL_CORE_API uint8_t* AtomizerGetBufferPointer(StreamSlot* slot, uint32_t sid, uint16_t which);
// Replays buffer which of the stream; the last handler's return value.
QEL_CORE_API QelWord AtomizerDoBufferStream(StreamSlot* slot, uint16_t which, uint32_t sid);
// Releases an open, held stream and replays its held atoms; 0 otherwise.
QEL_CORE_API QelWord AtomizerChangeStream(StreamSlot* slot, uint32_t sid);
QEL_CORE_API void PlaceStreamOnHold(uint32_t sid);
QEL_CORE_API void AtomizerCloseStream(StreamSlot* slot, uint32_t sid);
// Later tokens for the SID are ignored; the stream itself stays open.
QEL_CORE_API void AtomizerAddDeadStream(StreamSlot* slot, uint32_t sid);
QEL_CORE_API uint32_t AtomizerFindSIDFromObj(QelWord object);
QEL_CORE_API void ATOMIZER_UpdateStreamReferencePointers(QelWord oldObject, QelWord newObject);
// The first block of slots (20 slots); later slots are reached through
// AtomizerGetFirstStream / AtomizerGetNextStream.
QEL_CORE_API StreamSlot* AtomizerGetAtomPointer(void);
// Number of slots << 16 | the slot index of sid (0xFFFF when none).
QEL_CORE_API uint32_t AtomizerGetStreamInfo(uint32_t sid);
QEL_CORE_API StreamSlot* AtomizerGetFirstStream(StreamSlot* slot, uint32_t sid);
QEL_CORE_API StreamSlot* AtomizerGetNextStream(StreamSlot* slot, uint32_t sid);
QEL_CORE_API uint32_t AtomizerGetNextTransactionID(void);
// A SID of the range no open stream holds; 0 when there is none (the range
// is not read yet, or every SID of it is taken).
QEL_CORE_API uint32_t GetSid(void);

// Memory that a module keeps writable for as long as it stays registered
// (the form store's slabs of object records). The engine's object check
// passes an object inside such a range without asking the system about the
// process's mappings; any other object is checked as before. A range must
// be removed before its memory is freed. The engine's thread only. Adding
// answers 0 when the range is empty, wraps around or memory is short.
QEL_CORE_API uint32_t AtomizerAddObjectMemory(const void* start, size_t bytes);
QEL_CORE_API void AtomizerRemoveObjectMemory(const void* start);

// Bus handlers of the engine (registered by AtomizerInit).
QEL_CORE_API QelWord AtomizerTokenHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QEL_CORE_API QelWord AtomizerNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QEL_CORE_API QelWord AtomizerStreamEventHandler(uint32_t msg, uint32_t* result, uint32_t nargs,
                                                const QelWord* args);
QEL_CORE_API QelWord UniAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
