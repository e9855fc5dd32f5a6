// The record database: records keyed by a 32-bit GID in the main store
// ("IDB\main.idx") and in list stores ("*.lst"), each store a data file of
// records and a B-tree index file beside it.
//
// Every call first checks that the database is open (DatabaseInit) and
// otherwise returns its failure value (0 or null) at once. Records returned
// in a new buffer come from the core memory manager, are one byte longer
// than the data and end in a zero byte; the caller frees them with
// Mem_Free2. Reads into a caller's buffer take the buffer's size: a record
// that does not fit is not read (the call fails) and nothing is written past
// the buffer. Lengths are reported whole (32 bits).
//
// All calls run on the GUI thread.
#pragma once

#include "qel/core_types.h"
#include "qel/gid.h"
#include "windows.h"

// The 25-byte header at the start of every store's data file, as read.
struct DbStoreHeader {
  char magic[9];       // "QELDB-25" and a zero
  uint32_t storeId;    // list id of a list store
  uint32_t reserved;   // 0
  uint32_t constant5;  // 5
  uint32_t constant1;  // 1
};

// The 26-byte header in front of every record's data, as read.
struct DbRecordHeader {
  char magic[4];       // "R2D2"
  uint32_t gid;
  uint32_t length;     // data bytes that follow (enciphered length when protected)
  uint16_t flags;      // DB_FLAG_*
  uint32_t stamp;      // session stamp of the last write
  uint32_t expiry;     // session stamp at which an expiring record ends; 0 none
  uint32_t ownOffset;  // file offset of this header
};

// Flags word of a record.
enum : uint16_t {
  DB_FLAG_TYPE_MASK = 0x00FF,  // type letter
  DB_TYPE_PLAIN = 'b',
  DB_TYPE_PICTURE = 'p',
  DB_TYPE_ART = 'a',
  DB_FLAG_PROTECTED = 0x0200,  // data enciphered by the security tool
  DB_FLAG_DELETED = 0x0400,
  DB_FLAG_EXPIRES = 0x0800,
  DB_FLAG_COUNTED = 0x1000,
  DB_FLAG_KEEP = 0x2000,       // a picture kept by the purge
};

// Callbacks of the enumerations. header and data stay valid during the call
// only; data is null for an empty record. Return nonzero to go on.
typedef uint32_t (*DbEnumItemsProc)(const DbRecordHeader* header, const void* data);
typedef uint32_t (*DbEnumListsProc)(const char* dataPath, const DbStoreHeader* header);

// ---- Opening and closing ----------------------------------------------

// Opens the main store "<appDir>\IDB\main.idx" and every "*.lst" store in
// that folder. 1; 0 when already open, for null, or when the main store
// cannot be opened (then the error box 501).
QEL_CORE_API uint32_t DatabaseInit(const char* appDir);
// Closes every list store, purges and compacts the main store when the
// purge records ask for it and no restart is pending, closes it. 1.
QEL_CORE_API uint32_t DatabaseTerminate(void);
// The store id in the header of the main store's data file, by which an
// installer's helper finds the main store of an installation.
enum : uint32_t { DB_MAIN_STORE_ID = 0x01000401 };
// Creates "<appDir>\IDB\main.idx" as an empty store (store id
// DB_MAIN_STORE_ID) with its index (the folder too when missing); what the
// installer does. 1, or 0 when the store exists already or cannot be
// written.
QEL_CORE_API uint32_t DatabaseCreateMainStore(const char* appDir);

// ---- Main store ----------------------------------------------------------

// The record's data in a new buffer (buffer null) that the caller frees, or
// 0 when missing, deleted, expired or unreadable. The tag is not used.
QEL_CORE_API void* DB_Get(uint32_t gid, void* buffer, const char* tag);
// As DB_Get; *length (when given) gets the data length cut to 16 bits.
QEL_CORE_API void* DB_GetDataAndLength(uint32_t gid, void* buffer, uint16_t* length, const char* tag);
// The bounded read every caller uses: with buffer null as DB_Get; with a
// buffer, the record is read into it only when its length is at most
// bufferSize, else 0. *length (when given) gets the whole length.
QEL_CORE_API void* DB_GetSized(uint32_t gid, void* buffer, uint32_t bufferSize, uint32_t* length);
// Stored length of the live record (the enciphered length when protected);
// 0 when missing or deleted.
QEL_CORE_API uint32_t DB_GetLength(uint32_t gid);
// The same as DB_GetLength: a record of length 0 reads as missing.
QEL_CORE_API uint32_t DB_Exists(uint32_t gid);
// The record's bytes (at most 4) as a big-endian number; 0 when missing; a
// longer record gives an error box and 0.
QEL_CORE_API uint32_t DB_GetValue(uint32_t gid);
// The data with a zero after it: in a new buffer, or in buffer, which must
// hold length + 1 bytes. 0 when missing.
QEL_CORE_API char* DB_GetString(uint32_t gid, char* buffer);
// The bounded form: 0 (buffer untouched) when length + 1 exceeds bufferSize.
QEL_CORE_API char* DB_GetStringSized(uint32_t gid, char* buffer, uint32_t bufferSize);
// A new copy of the live record's header (freed by the caller); null when
// missing or deleted.
QEL_CORE_API DbRecordHeader* DB_GetRecordDescriptor(uint32_t gid);
// A new buffer (length + 1 bytes) with the data of the record header
// describes, deciphered when protected; 0 on failure.
QEL_CORE_API void* DB_GetRecordData(const DbRecordHeader* header);
// Writes the record. It keeps its flags when it exists and is live; a new
// one gets type 'b'. 1 written (and flushed to disk); 0 failed, and then the
// previous value is still there.
QEL_CORE_API uint32_t DB_Put(uint32_t gid, const void* data, uint32_t length);
// As DB_Put with the flags word *flags (none when flags is null).
QEL_CORE_API uint32_t DB_PutEx(uint32_t gid, const void* data, uint32_t length, const uint16_t* flags);
// As DB_Put with the flags word 0x0070 (a purgeable picture).
QEL_CORE_API uint32_t DB_PutArt(uint32_t gid, const void* data, uint32_t length);
// Marks the record deleted and posts NOTIFY_RECORD_DELETED. 1; 0 when there
// is no such record.
QEL_CORE_API uint32_t DB_Delete(uint32_t gid);
// A new GID from the allocator; 0 while the database is closed.
QEL_CORE_API uint32_t DB_CreateGID(void);
// 'p' for GID types 1 and 2, 'a' for 32 and 40, 'b' for every other.
QEL_CORE_API uint32_t DB_GuessType(uint32_t gid);
QEL_CORE_API void DB_SetSessionStamp(uint32_t stamp);
// Redirects reads of gid (DB_Get, DB_GetDataAndLength, DB_GetSized,
// DB_GetLength, DB_Exists, DB_GetRecordDescriptor) to the default picture.
// Returns the value of GID_DEFAULT_ICON (0 when missing).
QEL_CORE_API uint32_t DB_SetIconToUseDefault(uint32_t gid);

// ---- List stores ---------------------------------------------------------

// Creates and opens an empty list store. name: null for "%lX.lst" of
// listId, or a plain file name in the database folder; a name holding a
// path separator, a drive or ".." is refused. 1; 0 when listId is open, the
// file exists or it cannot be written. unused is not used.
QEL_CORE_API uint32_t List_Create(const char* name, uint32_t listId, uint32_t unused);
// The slot (2..127) of the open store with that id; 0 when none.
QEL_CORE_API uint16_t List_Open(uint32_t listId);
// The slot of listId, opening path (a name as List_Create takes, or null)
// first when it is not open. 0 on failure.
QEL_CORE_API uint16_t List_OpenByPath(uint32_t listId, const char* path);
QEL_CORE_API uint16_t List_FileExists(uint32_t listId);
QEL_CORE_API uint32_t List_Close(uint16_t slot);
// Deletes both files of the open store listId and frees its slot. 1; 0 when
// no such store is open.
QEL_CORE_API uint32_t List_Destroy(uint32_t listId);
QEL_CORE_API void* List_Get(uint16_t slot, uint32_t gid, void* buffer, const char* tag);
QEL_CORE_API void* List_GetDataAndLength(uint16_t slot, uint32_t gid, void* buffer, uint16_t* length,
                                         const char* tag);
// The bounded read, as DB_GetSized.
QEL_CORE_API void* List_GetSized(uint16_t slot, uint32_t gid, void* buffer, uint32_t bufferSize,
                                 uint32_t* length);
QEL_CORE_API uint32_t List_GetLength(uint16_t slot, uint32_t gid);
QEL_CORE_API uint32_t List_Exists(uint16_t slot, uint32_t gid);
QEL_CORE_API uint32_t List_Put(uint16_t slot, uint32_t gid, const void* data, uint32_t length);
QEL_CORE_API uint32_t List_Delete(uint16_t slot, uint32_t gid);
// Calls callback for every live record of the store listId in file order.
// 1 when the walk ran; 0 when closed, callback null, or no such store.
QEL_CORE_API uint32_t List_EnumItems(uint32_t listId, DbEnumItemsProc callback);
// Calls callback for every open list store in slot order. 1; 0 for null.
QEL_CORE_API uint32_t List_EnumLists(DbEnumListsProc callback);

// ---- Progress gauge --------------------------------------------------------

// Registers the gauge class "_IDB_ConvertControl" and shows the modeless
// "CONVERTGAUGE" dialog owned by the frame window; its control 101 is the
// gauge (message 0x400 sets the range, 0x401 the position, from lParam).
QEL_CORE_API HWND StartConvertGaugeDlg(void);
// Destroys the dialog and unregisters the gauge class.
QEL_CORE_API void EndConvertGaugeDlg(HWND dialog);
QEL_CORE_API INT_PTR ConvertGaugeDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
QEL_CORE_API LRESULT ConvertControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
