// Qelprime: the outside tool the loader starts first. This stand-in answers
// what the client relies on of the form and variable service (SVC_FORMS:
// stored forms opened as child streams of the invoking stream, values kept
// under record ids, per-object variables), the loader-stub service
// (SVC_LOADSTUB), the atom-result service (SVC_ATOMRESULT) and the session
// service (SVC_SESSION), and records every call it gets for tests.
//
// For the mail tool it also answers SVC_FORMS 12 (text, flag): a new copy
// of the text for quoting (the caller frees it with Mem_Free2), each line
// with "> " in front when the flag is set; the key store's keyed values,
// kept in the record database: SVC_KEYSTORE 20 (record GID, key) -> a new
// copy of the key's value or 0 (keys compared without case), 22 (record
// GID, length, data: entries of a key and its value as zero-terminated
// texts, one after the other) stores each entry's value under its key, and
// 23 (record GID) clears the record's keys; and SVC_SESSION 12 (no previous
// version's offline mail) and 25 (a completion text) with 0.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

#define QELPRIME_API extern "C" __attribute__((visibility("default")))

// The SID range this stand-in keeps for the client's own streams (values of
// GID_SID_RANGE_LOW and GID_SID_RANGE_HIGH); host SIDs stay below it.
enum : uint32_t { QELPRIME_SID_LOW = 0x7F000000, QELPRIME_SID_HIGH = 0x7FFFFFFF };

// One call of a service as received.
struct QelprimeCall {
  int16_t service;
  uint16_t msg;
  uint32_t nargs;
  QelWord args[5];  // the first five argument words
};

// Keeps a copy of a stored form's atom stream (atoms, no SID bytes) under
// gid, replacing one stored before. 1, or 0 for gid 0 or an empty stream.
QELPRIME_API uint32_t QelprimeStoreForm(uint32_t gid, const uint8_t* atoms, uint32_t length);
// Stored forms are also read from the application's "FORMS" folder: a file
// named by the GID in eight hex digits holding the atom stream (atoms, no
// SID bytes). One kept with QelprimeStoreForm comes first.
//
// Keeps value under gid for MSG_FORMS_GET_VALUE.
QELPRIME_API void QelprimeSetValue(uint32_t gid, QelWord value);
// The answer of MSG_FORMS_HAS_EVENT (object, event): nonzero when the
// form of the object handles the event; 0 until set.
QELPRIME_API void QelprimeSetEventHandled(QelWord object, uint32_t event, QelWord answer);
// The answer of a session message (SVC_SESSION); by default 0 (may the
// program close) broadcasts NOTIFY_QUERY_QUIT and answers 0 when a tool
// leaves 5 (it keeps the program open), else 1; 14 (signed on), 28 and 31
// answer 0 (while a session runs the sign-on answers 14). Setting an answer
// fixes it. QEL_SESSION_ANSWERS ("14=1,31=1") sets answers at start-up.
QELPRIME_API void QelprimeSetSessionAnswer(uint16_t msg, QelWord value);
// What SVC_LOADSTUB message 2 (SID, image format) answers: 0 by default.
QELPRIME_API void QelprimeSetFormatStub(QelWord answer);
QELPRIME_API uint32_t QelprimeCallCount(void);
// Copies call index into *out; 0 when there is no such call.
QELPRIME_API uint32_t QelprimeGetCall(uint32_t index, QelprimeCall* out);
QELPRIME_API void QelprimeClearCalls(void);
