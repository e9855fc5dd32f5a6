// What the parts of the mail tool share: its tool-wide state and the calls
// between its files.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "mail_record.h"
#include "qel/core_types.h"
#include "qelpost.h"
#include "windows.h"

struct GlobalEnv;
struct ToolRecord;

namespace mail {

// What the tool is doing with the host.
enum MailState : int16_t {
  MAIL_STATE_IDLE = 0,
  MAIL_STATE_AUTO_START = 1,
  MAIL_STATE_SEND_WAITING = 2,
  MAIL_STATE_LIST_NEW = 3,
  MAIL_STATE_GET_FILES = 4,
  MAIL_STATE_TRANSFER = 5,
  MAIL_STATE_SEND_ALL = 6,
  MAIL_STATE_SEND_ONE = 7,
  MAIL_STATE_NEWS = 8,
  MAIL_STATE_LIST_FOLDER = 9,
  MAIL_STATE_READ = 10,
  MAIL_STATE_READ_BATCH = 11,
  MAIL_STATE_SEND_POSTINGS = 12,
};

// One function of the filter list. A node removed while the list is being
// walked is only marked and leaves the list once no walk runs.
struct FilterNode {
  MailFilterProc proc;
  bool removed;
};

// The state of a mail list arriving (and of the lines the key-store tool
// announces).
struct ListState {
  uint32_t listOpen = 0;
  uint32_t lineOpen = 0;
  char* lineText = nullptr;
  uint32_t lineId = 0;
  uint32_t lineFlags = 0;
  int16_t lineKind = 0;
  std::string folderKey;        // "newmail", "oldmail" or "outmail"
  QelWord folderItem = 0;       // the temporary folder being filled
  QelWord folderCursor = 0;     // its next existing child, walked with the lines
  // The folder's children by mail id while a list arrives, so that a line
  // finds its item in one step (checked against the organizer before use).
  std::unordered_map<uint32_t, QelWord> folderIds;
  QelWord indexedFolder = 0;    // the folder the index is of
  bool folderWalked = false;    // a folder took lines in this session
  QelWord newsFolder = 0;
  QelWord selection = 0;        // an open collection of selected items
  uint32_t selectionIndex = 0;
  // The key-store tool's lines (SVC_KEYSTORE 32 to 37).
  uint32_t keyListOpen = 0;
  uint32_t keyLineOpen = 0;
  char* keyLineText = nullptr;
  uint32_t keyLineId = 0;
  int16_t keyLineKind = 0;
};

struct MailTool {
  GlobalEnv* env = nullptr;
  ToolRecord* record = nullptr;
  HINSTANCE instance = nullptr;
  bool started = false;

  int16_t state = MAIL_STATE_IDLE;
  uint32_t signedOn = 0;
  uint32_t autoRunning = 0;
  uint32_t autoRunNow = 0;
  uint32_t autoPending = 0;
  uint32_t newListShown = 0;
  uint32_t cancelRequested = 0;
  uint32_t closing = 0;
  uint32_t diceCallbackSet = 0;
  uint32_t offboxOffline = 0;
  uint32_t schedulerOn = 0;   // the scheduler's switch (automatic sessions)

  std::string screenName;     // the current screen name
  char tag[5] = {};           // tag of new mail items (string 27052)
  QelWord displayRoot = 0;
  bool kindsInstalled = false;  // the organizer knows the mail kinds' default icon
  uint32_t addressSwitch138 = 0;  // CR, LF, comma and 127 always end an address
  uint32_t addressSwitch139 = 0;  // an address without an at-sign is valid

  std::list<FilterNode> filters;
  uint32_t filterWalks = 0;

  // Reading.
  uint32_t readingWindow = 0;  // window id of the current reading window
  QelWord currentItem = 0;
  bool displayPending = false;

  ListState list;

  // The wait for forms to close (MUI event 2).
  bool muiWaiting = false;
  bool escapeKeyAdded = false;
};
MailTool& T();

// The number an atom carries: its first bytes (at most 4), high byte
// first; 0 for no data.
uint32_t AtomNumber(const uint8_t* data, uint32_t length);

// ---- tool_entry.cpp -------------------------------------------------------
// Wait state on or off for a host operation.
void WaitOn();
void WaitOff();
void SetState(int16_t state);

// ---- notify.cpp -------------------------------------------------------------
void SessionReset();

// ---- stream_table.cpp ----------------------------------------------------------
enum : uint32_t { kStreamSlots = 64 };
// The record of the stream, made zero-filled in a free slot when it has
// none; null when all slots are taken (or memory is short).
MailRecord* StreamRecord(uint32_t sid, bool create);
// Frees the record of the stream and its slot.
void StreamDrop(uint32_t sid);
// Frees every record.
void StreamDropAll();
uint32_t StreamCount();

// ---- mip_atoms.cpp ---------------------------------------------------------------
QelWord MipAtom(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args);
// The record of a stream (or, with depth 2 or more, its nested one) gets
// a part of that kind and data (MSG_MIP_APPEND_BINARY and _PART).
bool AppendPartToStream(uint32_t sid, uint16_t kind, const void* data, uint32_t length);

// ---- mip_actions.cpp -----------------------------------------------------------
void MipAction(uint32_t command, QelWord object, uint32_t sid);

// ---- list_atoms.cpp ---------------------------------------------------------------
QelWord ListAtom(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args);

// ---- mail_lists.cpp ---------------------------------------------------------------
// The list requests of commands 47 to 49.
void RequestList(const char* key, const char* token);
// Finds or creates "%" + key; its cursor is its first listed mail.
void ListFolderBegin();
void FolderLine(uint32_t lineId, const char* text, uint32_t lineFlags);
void StoreLine(int16_t lineKind, uint32_t lineId, const char* text, uint32_t lineFlags);
void FolderClose();
void ReleaseFolders();
void OpenMailbox(uint32_t tab);
void DetachFolderWindows(const char* key);
void MarkMailboxTab();
// The mailbox's current tab (0 new, 1 old, 2 sent mail).
uint32_t MailboxTab();
void SendAdvertisementRequest();
// The temporary folder "%" + key, made when missing (kind 11, or kind 1
// for "news" and "dlmger"); 0 when it cannot be made.
QelWord TemporaryFolder(const char* key, bool create);
void StoreNewsLine(uint32_t lineId, const char* text);

// ---- mail_items.cpp -----------------------------------------------------------------
void InstallItemCallbacks();
void RemoveItemCallbacks();
void RebuildFolders();
// The data word 0 icon of a mail item by its flags (data word 2).
uint32_t MailIcon(uint32_t flags);
void SetIcon(QelWord item);
void MarkRead(QelWord item, bool read);
// A new mail item (kind, organizer flags, name) with the tag and mail id.
QelWord NewMailItem(uint16_t kind, uint32_t flags, const char* name, uint32_t mailId);
// Files a copy of a mail into the Stashery (received or sent mail).
void FileCopy(MailRecord* record, bool incoming, QelWord item);
// Mail flags 2 and 8 of a record.
uint32_t RecordFlags(const MailRecord* record);

// ---- packed_mail.cpp ------------------------------------------------------------------
// The item's data as a record; null when it has none or it is damaged.
MailRecord* UnpackItem(QelWord item);
// The record packed from bytes; null for a damaged frame (nothing leaks).
MailRecord* UnpackBytes(const uint8_t* bytes, uint32_t length);
// A new block of the packed record (length out); null when memory is short.
void* PackRecord(const MailRecord* record, uint32_t* length);
// Packs and writes; an item listed from the host is then marked read.
uint32_t PackAndWrite(QelWord item, const MailRecord* record);

// ---- window_map.cpp ------------------------------------------------------------------
uint32_t WindowAdd(QelWord item);
QelWord WindowItem(uint32_t windowId);
uint32_t WindowOfItem(QelWord item);
void WindowRelink(uint32_t windowId, QelWord item, bool closeOld);
void WindowRemove(uint32_t windowId);
void WindowMark(uint32_t windowId);
bool WindowMapEmpty();
void WindowMapClear();

// ---- mail_text.cpp -----------------------------------------------------------------------
struct ParsedAddress {
  std::string address;  // trailing blanks removed
  size_t consumed = 0;
  bool valid = false;
  bool found = false;   // false when nothing but separators was left
};
ParsedAddress ParseAddress(const char* text);
// Every address of the text, valid or not.
std::list<ParsedAddress> Addresses(const char* text);
std::string SubjectLine(const char* subject, bool forward);
std::string MailListLine(const MailRecord* record, bool incoming);
std::string HeaderMarkup(const MailRecord* record);
// Splits a To or CC text of a compose field into what stays and the
// blind-copy addresses (parenthesised sections that begin an entry).
void SplitBlindCopies(const char* text, std::string* stays, std::string* blind);
// Appends addresses to a compose field's text ("," and blank rules).
std::string AppendAddresses(const char* field, const char* addresses, bool blind);

// ---- status_line.cpp -------------------------------------------------------------------
void StatusLine(const char* text);
void AppendToObject(uint32_t windowId, uint16_t rid, const char* text, size_t length);

// ---- reply_forward.cpp ------------------------------------------------------------------
void ReplyOrForward(QelWord windowObject, uint32_t command);

// ---- filters.cpp ---------------------------------------------------------------------------
void AddFilter(MailFilterProc proc);
void RemoveFilter(MailFilterProc proc);
void FreeFilters();
// Asks each filter in order until one answers nonzero; that answer.
QelWord RunFilters(MailFilterRecord* record);

// ---- auto_session.cpp -------------------------------------------------------------------------
bool ScreenNameSelected(const char* name);
uint32_t SelectedScreenNames();
// Ends an automatic session (its flags, the communications flag) and says
// why in the status window when one ran.
void EndAutoSession(uint32_t textId);

// ---- list_atoms.cpp (end) ----------------------------------------------------------------------
// Frees the list state (tool end).
void ListEnd();

// ---- locale_calls.cpp ---------------------------------------------------------------------
// A host text in the local character set (converted when the stream
// declares a code page).
std::string HostText(const uint8_t* data, uint32_t length, uint16_t codePage);
std::string AtomValueText(const uint8_t* data, uint32_t length);
bool IsDbcs();

}  // namespace mail
