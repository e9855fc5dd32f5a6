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
// - the embedded-data service, SVC_EMBEDDATA 0 (body, length, request,
//   begin flag): a body holding "<BINARY>" ... "</BINARY>" goes into the
//   mail's request from that tag on, the bytes between the tags as a part
//   of kind 271 (atom 12 in pieces of 32,000 bytes), the text after them as
//   atom 11, then a part mark; SVC_EMBEDDATA 1 (part id: the rich-text tool
//   stops a part), 3 (a batch of parts ended) and 4 (SID: binary mail data
//   of the stream arrived) are recorded (QelkeeperGetCall) and answered 0;
//   this stand-in keeps no embedded data;
// - the spelling service, SVC_SPELL: 12 and 14 (form object, the mail
//   tool's spelling commands), 16 (a check begins) and 18 (the whole text)
//   are recorded and answered 0; 0 (QelkeeperSpellRequest) sets the
//   request's state to 6 (nothing to check) when every word from the word
//   start on is in the service's word list (a small list of common English
//   words and those added by QelkeeperAddSpellWord), else 0; 2 (the same
//   request) takes the request over: the unknown words of its text from the
//   word on are kept (QelkeeperSpellUnknown) and the request, its word text
//   and its whole text are freed with Mem_Free2; 17 (the control has no
//   text) forgets the unknown words. Each is recorded. No dialog is shown.
// - file handles: MSG_FILE_NEW (0) -> a new handle (1 upward);
//   MSG_FILE_FREE (1, handle) closes its file and frees it -> 1;
//   MSG_FILE_SET (3, handle, field, value) and MSG_FILE_GET (4, handle,
//   field): field 1 the type, 8 the name or filter (a text), 10 the status
//   (0 after a step that succeeded, 1 after one that failed or a cancelled
//   dialog), 44 the path (a text; a handle whose name is a file name and
//   no filter answers the name), any other field a number kept as given;
//   read only: 6 and 43 the file's own name without its folder, 9 the open
//   file (an HFILE); 7 (handle, type id) adds a type (once) to the filters
//   of the handle's dialogs, 18 (handle, text) sets their title; 17 and 21
//   (handle) run the open and save dialogs (the proposed name is field 8
//   unless it is a filter; field 38 a type proposed first; without a title
//   of message 18 the text of the record that field 40 names is the title,
//   and the dialog starts in it when it is a folder): the chosen path
//   becomes field 44 and its extension's type field 1; MSG_FILE_OPEN (22, handle, mode)
//   opens the handle's file: FILE_OPEN_READ, FILE_OPEN_APPEND (made when
//   missing), or FILE_OPEN_REPLACE, which writes a new file beside the old
//   one ("<path>.new") that replaces the old one only when MSG_FILE_CLOSE
//   (26, handle) finds every write succeeded (else it is deleted and the
//   old file stays; status 1); MSG_FILE_WRITE (27, handle, data, length)
//   writes at most 32,000 bytes (more: status 1, nothing written); 29
//   (handle) is recorded; MSG_FILE_TYPE_OF_EXT (69, extension with or
//   without its dot) -> the registered type id, 0 when none;
//   MSG_FILE_EXT_OF_TYPE (70, type id) -> its extension (a text kept while
//   the type is registered), 0 when none. The image codecs register the
//   types "bmp", "gif", "jpg", "ziq" and "pcx" at the tool's start; a
//   picture announced to them (TOOLPROC_IMG_ANNOUNCE) makes each codec that
//   writes pictures, or is the picture's present type, add its type to the
//   filters of the announcement's handle;
// - the file calls of a form window's close: 5 (handle, type)
//   sets the handle's type; 6 (handle) saves: the save dialog of the common
//   dialogs proposing "Untitled.txt", the chosen path kept as the handle's
//   path -> 0, or 1 when the member cancelled (the window stays open); 40
//   (none) -> 0 (no file work holds the window open). These calls and 0,
//   1, 7, 22, 26, 27 and 29 are recorded (QelkeeperGetCall, service
//   SVC_FILE).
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

// The spelling request the rich-text tool fills (native widths).
struct QelkeeperSpellRequest {
  uint32_t reserved0;
  void* window;
  char* fromWord;  // the text from the word start on (Mem_StdAlloc2)
  uint8_t reserved[24];
  uint32_t zero36;
  int32_t wordStart;
  uint32_t afterStop;
  uint32_t state;  // set by SVC_SPELL 0: 6 = nothing to check
  char* wholeText;  // the whole text (Mem_StdAlloc2)
  uint32_t wholeLength;
  int32_t selBegin, selEnd;
  uint32_t selection;
  uint32_t reserved72;
  uint32_t atStart;
  uint32_t reserved80;
  void* object;
};
enum : uint32_t { QELKEEPER_SPELL_NOTHING = 6 };
// Adds a word to the spelling list (compared without case).
QELKEEPER_API void QelkeeperAddSpellWord(const char* word);
// Copies unknown word index of the last check (SVC_SPELL 2) into out; 0
// when there is no such word.
QELKEEPER_API uint32_t QelkeeperSpellUnknown(uint32_t index, char* out, uint32_t size);
