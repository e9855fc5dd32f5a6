// AtomKit: interprets an atom protocol by table instead of by a hand-written
// switch. A tool hands the kit a static table of rows (atom number, how the
// atom's data is decoded, handler); the kit registers itself on the bus for
// the protocol's atom class, keeps one context per stream (per SID), decodes
// each atom's data into the argument form its row asks for, calls the row's
// handler with the stream's context and hands the handler's result code and
// stream value back to the atom-stream engine.
//
// The kit is a static library: every tool that links it has its own private
// copy of the kit's state (tables, contexts, registrations). Everything runs
// on the GUI thread.
//
// Ownership: tables and contexts belong to the kit; a row table handed to
// AtomKitRegisterTable is read during the call only. A context is valid from
// the first atom of its stream until NOTIFY_STREAM_CLOSED for that stream
// (or AtomKitShutdown); a handler may keep nothing of it beyond that.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

// Argument kinds of a row: how the atom's data reaches the handler.
enum : uint32_t {
  ATOM_ARG_NONE = 1,        // handler(context)
  ATOM_ARG_NUMBER = 2,      // handler(context, number): first min(length, 4) bytes, high byte first
  ATOM_ARG_NUMBER_ALT = 3,  // exactly as ATOM_ARG_NUMBER
  ATOM_ARG_DATA = 4,        // handler(context, data), data null when the length is 0
  ATOM_ARG_BOOL = 5,        // handler(context, flag): 1 when the number is nonzero
  ATOM_ARG_DATA_LEN = 6,    // handler(context, data, length)
};

enum : uint32_t { ATOMKIT_SLOTS = 256 };  // atom numbers 0-255

// One record per stream. A tool that keeps fields of its own declares a
// record that begins with an AtomKitContext and passes its size to
// AtomKitInit; its own fields start zero-filled.
struct AtomKitContext {
  uint32_t sid;            // the stream id; the key of the record
  uint16_t protocol;       // protocol of the atom being delivered
  uint16_t atom;           // atom number being delivered
  uint16_t length;         // length of the atom's data
  uint32_t result;         // result code for the bus; preset to ATOM_RC_VALUE
  const uint8_t* data;     // the atom's data (a zero byte follows it during the call)
  QelWord object;          // the form object bound to the stream
  QelWord value;           // the stream value; what the handler leaves here becomes the new one
  AtomKitContext* next;    // context list, most recently used first
  AtomKitContext* prev;
  uint32_t transactionId;  // the stream's transaction id
  uint16_t codePage;       // the stream's code page, 0 when none was declared
  // Kept by the kit: handler calls under way on this context, and whether
  // its stream closed during one of them (it is then freed when they end).
  uint16_t busy;
  uint16_t closed;
};

// The row handlers, one type per argument kind. Each is stored in a row as
// an AtomKitProc and called through its own type again.
typedef void (*AtomKitProc)(void);
typedef void (*AtomKitNoneFn)(AtomKitContext* context);
typedef void (*AtomKitNumberFn)(AtomKitContext* context, uint32_t number);
typedef void (*AtomKitDataFn)(AtomKitContext* context, const uint8_t* data);
typedef void (*AtomKitDataLenFn)(AtomKitContext* context, const uint8_t* data, uint16_t length);
// Called for an atom whose slot has no known kind.
typedef void (*AtomKitDefaultFn)(AtomKitContext* context, uint16_t atom, const uint8_t* data, uint16_t length);
// Create and destroy callbacks of AtomKitInit.
typedef void (*AtomKitContextFn)(AtomKitContext* context);

// One row of a tool's static table; a table ends at the first row whose kind
// or handler is 0. Build rows with the AtomKitRow* helpers below, which pair
// each kind with the handler type it calls.
struct AtomKitRow {
  uint16_t atom;
  uint32_t kind;
  AtomKitProc handler;
};

inline AtomKitRow AtomKitRowNone(uint16_t atom, AtomKitNoneFn fn) {
  return {atom, ATOM_ARG_NONE, reinterpret_cast<AtomKitProc>(fn)};
}
// kind: ATOM_ARG_NUMBER, ATOM_ARG_NUMBER_ALT or ATOM_ARG_BOOL.
inline AtomKitRow AtomKitRowNumber(uint16_t atom, uint32_t kind, AtomKitNumberFn fn) {
  return {atom, kind, reinterpret_cast<AtomKitProc>(fn)};
}
inline AtomKitRow AtomKitRowData(uint16_t atom, AtomKitDataFn fn) {
  return {atom, ATOM_ARG_DATA, reinterpret_cast<AtomKitProc>(fn)};
}
inline AtomKitRow AtomKitRowDataLen(uint16_t atom, AtomKitDataLenFn fn) {
  return {atom, ATOM_ARG_DATA_LEN, reinterpret_cast<AtomKitProc>(fn)};
}
constexpr AtomKitRow AtomKitRowEnd() { return {0, 0, nullptr}; }

// One slot per atom number; an empty slot has kind 0.
struct AtomKitSlot {
  uint32_t kind;
  AtomKitProc handler;
};

// The kit's table of one protocol (made on first use, newest first).
struct AtomKitTable {
  uint16_t protocol;
  AtomKitTable* next;
  AtomKitDefaultFn defaultHandler;
  AtomKitSlot slots[ATOMKIT_SLOTS];
};

// Sets the size of every context made from then on (a size below
// sizeof(AtomKitContext) counts as that size) and the two callbacks (either
// may be null). 1.
uint32_t AtomKitInit(uint16_t contextSize, AtomKitContextFn create, AtomKitContextFn destroy);
// Installs the default handler (when given), then the rows up to the first
// with kind 0 or handler 0. 1; 0 when the table cannot be made or a row is
// refused (the rows before it stay set).
uint32_t AtomKitRegisterTable(uint16_t protocol, const AtomKitRow* rows, AtomKitDefaultFn defaultHandler);
// Writes kind and handler into the atom's slot (a later row replaces an
// earlier one). 1; 0 when the protocol's table cannot be had or the atom
// number is above 255 (the stream encoding has no larger atom).
uint32_t AtomKitSetRow(uint16_t protocol, uint16_t atom, uint32_t kind, AtomKitProc handler);
// The protocol's table, made on first use together with the kit's bus
// registrations; null when the bus refuses them or memory runs out.
AtomKitTable* AtomKitGetTable(uint16_t protocol);
// The bus handler registered for (TOOL_CLASS_ATOM, protocol) of every table.
QelWord AtomKitDispatch(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args);
// The stream's context, made (zero-filled, then the create callback) when
// missing; moved to the front of the list.
AtomKitContext* AtomKitGetContext(uint32_t sid);
// The stream's context or null; a found context moves to the front.
AtomKitContext* AtomKitFindContext(uint32_t sid);
// When the stream has a context: destroy callback, unlink, free.
void AtomKitCloseContext(uint32_t sid);
// The bus handler registered for (TOOL_CLASS_MSG, TOOL_BROADCAST): closes a
// stream's context on NOTIFY_STREAM_CLOSED, shuts the kit down on
// NOTIFY_SHUTDOWN, and always passes.
QelWord AtomKitNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
// Unregisters everything, frees every table and force-closes every context
// (each with a warning naming its SID, most recently used first). A later
// table request or atom starts from scratch.
void AtomKitShutdown(void);
