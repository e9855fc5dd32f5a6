// Qelkeeper: the outside tool the loader starts second. This stand-in
// answers what the client relies on of:
//
// - the file service, SVC_FILE: MSG_FILE_REGISTER_TYPE (0, extension,
//   description) -> a new file type id (1 upward); MSG_FILE_UNREGISTER_TYPE
//   (type id); MSG_FILE_GET (handle, field) for the handles of files the
//   member opens (fields FILE_FIELD_NAME and FILE_FIELD_PATH: the path, a
//   text the service keeps while the handle lives; FILE_FIELD_TYPE: the
//   type id; FILE_FIELD_STATUS: 0), 0 for an unknown handle or field;
//   MSG_FILE_SAVE_AS (file name, title) -> the save dialog of the common
//   dialogs, owned by the frame window, proposing the name, with the
//   registered type of its extension and "All Files" as filters: a
//   FileSaveAsRecord (qel/services.h) when the member chose a file, 0 when
//   cancelled;
// - the file service's open and save dialogs of the transfer engine:
//   MSG_FILE_OPEN_DIALOG (64; caption) and MSG_FILE_SAVE_DIALOG (65; folder,
//   file name, caption, 0, -1, size) -> the chosen path (a text the service
//   keeps until its next dialog), 0 when cancelled;
// - the transfer service, SVC_XFER: MSG_XFER_IS_ACTIVE -> 0 unless a test
//   sets a transfer running (QelkeeperSetTransferActive); atom 0 of the
//   transfer protocol (7) stops it and is counted, and passes on; 15 -> the
//   connection's speed in bits per second (QelkeeperSetSpeed; 0, a network
//   connection, by default); 14 (size in bytes) -> the minutes a transfer of
//   that size takes at that speed (a network connection counts as 1,000,000
//   bits per second), rounded up; 1, 2 and 3 (start, run and continue the
//   transfer) are recorded and answered 0, nothing is transferred; 11 (a
//   mail's file request: 39 bytes of fields and the subject) fetches the
//   file now: recorded, a transfer runs from then on, answered 1; 12 (file
//   request) queues the file for later: recorded, answered 1. The file
//   events that end a fetch (12 fetched, 13 failed) or a transfer (20, 21)
//   are sent when a test asks (QelkeeperPostFileEvent);
// - the file service's file lists of forms: SVC_FILE 74 (form, names,
//   length) makes the form's list the names in the first length bytes,
//   read as fields of 260 bytes (each name only up to its terminator; a
//   single name may be shorter than its field); no names forget the list;
//   SVC_FILE 73 (form, count out) -> the list, fields of 260 bytes each a
//   path padded with zeros and then one zero byte (the service's block,
//   valid until the list changes), and the fields' length in bytes in
//   *count (the block holds count + 1 bytes); 0 and 0 without one;
// - the key store's keyed values, SVC_KEYSTORE: MSG_KEY_GET (record, key)
//   -> a copy of the value's text (keys compared without case), which the
//   caller frees with Mem_Free2, or 0; MSG_KEY_PUT (record, length, entries: key and value as
//   zero-terminated texts, one after the other) replaces the record's
//   values; MSG_KEY_CLEAR (record) empties it. Values live in memory only;
// - the embedded-data service, SVC_EMBEDDATA 0 (body, length, request,
//   begin flag): a body holding "<BINARY>" ... "</BINARY>" goes into the
//   mail's request from that tag on, the bytes between the tags as a part
//   of kind 271 (atom 12 in pieces of 32,000 bytes), the text after them as
//   atom 11, then a part mark; SVC_EMBEDDATA 4 (SID): binary mail data of
//   the stream arrived; and the spelling service, SVC_SPELL 12 and 14 (form
//   object): spelling commands. This stand-in keeps no embedded data and
//   checks no spelling: each call is recorded (QelkeeperGetCall) and
//   answered 0.
//
// The messages above are claimed; every other message of these services
// passes on, so that another tool may answer it.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

#define QELKEEPER_API extern "C" __attribute__((visibility("default")))

// The member opened path (as the file service's Open command would): a
// handle is made for it, file event FILE_EVENT_OPEN (handle, type id of the
// path's extension or 0, path) goes to every ToolFileHandler
// (TOOL_CLASS_FILE, protocol SVC_FILE), and the handle is freed after. The
// answer of the handlers.
QELKEEPER_API QelWord QelkeeperOpenFile(const char* path);

// Sets (value) or removes (null) the value kept under key in record gid,
// as the key store's own tools would.
QELKEEPER_API void QelkeeperSetKey(uint32_t gid, const char* key, const char* value);
// The file service's dialogs of the transfer engine.
enum : uint16_t { MSG_FILE_OPEN_DIALOG = 64, MSG_FILE_SAVE_DIALOG = 65 };
// What MSG_XFER_IS_ACTIVE answers from now on.
QELKEEPER_API void QelkeeperSetTransferActive(QelWord active);
// How often atom 0 of the transfer protocol asked the transfer to stop.
QELKEEPER_API uint32_t QelkeeperTransferStops(void);
// The connection speed SVC_XFER 15 answers (0: a network connection).
QELKEEPER_API void QelkeeperSetSpeed(uint32_t bitsPerSecond);
// One recorded call of SVC_EMBEDDATA or SVC_SPELL.
struct QelkeeperCall {
  int16_t service;
  uint16_t msg;
  QelWord args[4];
};
QELKEEPER_API uint32_t QelkeeperCallCount(void);
// Copies call index into *out; 0 when there is no such call.
QELKEEPER_API uint32_t QelkeeperGetCall(uint32_t index, QelkeeperCall* out);
QELKEEPER_API void QelkeeperClearCalls(void);

// One recorded call of the transfer service: message 1, 2, 3, 11 or 12; for
// 11 and 12 the file request's bytes (the subject cut to 255 bytes) and
// their length.
struct QelkeeperTransferCall {
  uint16_t msg;
  uint32_t length;
  uint8_t request[39 + 256];
};
QELKEEPER_API uint32_t QelkeeperTransferCallCount(void);
// Copies call index into *out; 0 when there is no such call.
QELKEEPER_API uint32_t QelkeeperGetTransferCall(uint32_t index, QelkeeperTransferCall* out);
// Posts file event `event` (TOOL_CLASS_FILE, protocol SVC_FILE, no
// arguments) as the transfer service does when a fetched file arrived (12),
// a fetch failed (13) or a transfer ended (20, 21); those four leave no
// transfer running.
QELKEEPER_API void QelkeeperPostFileEvent(uint16_t event);
