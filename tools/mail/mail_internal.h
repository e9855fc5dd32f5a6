// What the parts of the mail tool share: its tool-wide state and the calls
// between its files.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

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

// An attached file an automatic session downloads after the new mail.
// The name and subject are host text, kept as bounded copies.
struct AutoFileEntry {
  uint32_t mailId = 0;
  uint32_t value24 = 0;
  uint32_t size = 0;
  std::string name;     // at most 259 bytes
  std::string subject;  // at most 255 bytes
};

// An automatic session and its scheduler.
struct AutoState {
  std::vector<std::string> names;  // the account's screen names (at most 16)
  uint32_t index = 0;              // the name being signed on
  uint32_t schedulerTimer = 0;     // the 30-second due check
  uint32_t lastRunTick = 0;        // GetTickCount of the last start
  bool lastRunSet = false;
  uint32_t sendCounter = 0;        // waiting mails skipped by the send loops
  int16_t postingCounter = 0;      // postings fetched or skipped
  QelWord fetchItem = 0;           // the new mail being fetched
  uint32_t lastStoredId = 0;       // the mail id stored last (acknowledged with the next read)
  std::list<AutoFileEntry> files;  // attached files to download
  QelWord filterCollection = 0;    // fetched mails a filter claimed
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
  bool readNew = false;        // the mail being read was asked for as new
  QelWord readBatch = 0;       // items waiting to be read into the Stashery

  // Sending.
  MailRecord* outgoing = nullptr;  // the mail being sent (its sid: the header request)
  QelWord sendForm = 0;            // the compose form being sent
  QelWord sendItem = 0;            // the waiting mail it edits, deleted once sent
  bool sendRichFlag = false;       // object 12's rich-text flag was set for the send

  AutoState autoSession;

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
// A Stashery mail folder by path, the folders rebuilt once when it is missing.
QelWord MailFolder(const char* path);
// The data word 0 icon of a mail item by its flags (data word 2).
uint32_t MailIcon(uint32_t flags);
void SetIcon(QelWord item);
void MarkRead(QelWord item, bool read);
// A new mail item (kind, organizer flags, name) with the tag and mail id.
QelWord NewMailItem(uint16_t kind, uint32_t flags, const char* name, uint32_t mailId);
// Files a copy of a mail into the Stashery (received or sent mail).
void FileCopy(MailRecord* record, bool incoming, QelWord item);
// Moves an item into the folder (sorted insert); a refused insert puts it
// back where it was. True when it moved.
bool MoveItem(QelWord item, QelWord folder);
// Mail flags 2 and 8 of a record.
uint32_t RecordFlags(const MailRecord* record);

// ---- packed_mail.cpp ------------------------------------------------------------------
// The item's data as a record; null when it has none or it is damaged.
MailRecord* UnpackItem(QelWord item);
// The record packed from bytes; null for a damaged frame (nothing leaks).
MailRecord* UnpackBytes(const uint8_t* bytes, uint32_t length);
// A new block of the packed record (length out); null when memory is short
// or the record cannot be stored whole (MailOverLimits).
void* PackRecord(const MailRecord* record, uint32_t* length);
// Packs and writes; an item listed from the host is then marked read.
// 0 when the record was not written (the item keeps what it held).
uint32_t PackAndWrite(QelWord item, const MailRecord* record);
// Writes the record to an item just made and placed; when that fails the
// item is deleted again, so that no empty mail item stays behind. True
// when the item holds the mail.
bool WriteNewItem(QelWord item, const MailRecord* record);
// What the member is told when a record could not be stored: too large,
// or not saved (a full disk).
const char* StoreFailureText(const MailRecord* record);

// ---- window_map.cpp ------------------------------------------------------------------
uint32_t WindowAdd(QelWord item);
QelWord WindowItem(uint32_t windowId);
uint32_t WindowOfItem(QelWord item);
// Points the window at another item (closing other windows that show it
// when asked). The window keeps no delete-on-close mark of the mail it
// showed; answers that mail when it only waited for this window (the
// caller deletes it), else 0.
QelWord WindowRelink(uint32_t windowId, QelWord item, bool closeOld);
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

// ---- list_atoms.cpp (end) ----------------------------------------------------------------------
// Frees the list state (tool end).
void ListEnd();

// ---- locale_calls.cpp ---------------------------------------------------------------------
// A host text in the local character set (converted when the stream
// declares a code page).
std::string HostText(const uint8_t* data, uint32_t length, uint16_t codePage);
std::string AtomValueText(const uint8_t* data, uint32_t length);
bool IsDbcs();


// ---- object_texts.cpp ------------------------------------------------------------------
// A text of a form's object as the object-text service gives it (SVC_OBJTEXT
// 5 and 7): the text and its code page; empty when the object has none.
struct FieldText {
  std::string text;
  uint16_t codePage = 0;
  uint16_t hostFlag = 1;  // how the text is converted for the host
};
FieldText ObjectFieldText(QelWord form, uint32_t rid);
// The object of RID rid inside the form object (0 when none).
QelWord ChildObject(QelWord form, uint32_t rid);
// The form's GID (a mail window's id).
uint32_t FormGid(QelWord form);

// ---- compose.cpp -------------------------------------------------------------------------
// MSG_MIP_COMPOSE: a compose window addressed and filled with what is
// given (each may be null). Answers 1.
QelWord ComposeWindow(const char* to, const char* cc, const char* subject, const char* file, const char* text);
// The record of a compose form (blind copies split off To and CC when
// asked); null when memory is short. The caller frees it.
MailRecord* RecordFromForm(QelWord form, bool splitBlind);
// The record of MSG_MIP_SEND's arguments.
MailRecord* RecordFromArguments(const char* to, const char* cc, const char* subject, const char* file,
                                const char* text);
// Stores the compose form's mail: into item (NOTIFY_SAVE), or a new item of
// the waiting folder for 0. The item, or 0 when nothing was stored.
QelWord StoreOutgoing(QelWord form, QelWord item);
// An old mail stored as received (or waiting) mail; 0 when it was not.
QelWord StoreConverted(MailRecord* record, bool received);
// MSG_MIP_SAVE_OUTGOING and command 6: stored as a new waiting mail, the
// window closed (20-0-41) and the form 41-27395 opened (20-0-111) as set.
void SaveComposed(QelWord form);
// Command 13: the edited waiting mail written back and its window closed.
void WriteBackEdited(QelWord form);
// Item event 3 of a waiting mail: the edit form filled from its record.
void EditWaitingMail(QelWord item);
// The addresses of an address list for the compose fields: entries joined
// with ", " (what follows an entry's tab left out).
std::string FieldOfList(const char* list);

// ---- sending.cpp -------------------------------------------------------------------------
// Sends the record (it becomes the current outgoing record, owned by the
// tool): its header stream, and its parts stream first when it is under the
// host's limit.
void SendRecord(MailRecord* record);
// MIP_SEND_ATTACHMENT: the parts stream of the current record.
void SendParts();
// MIP_DONE: a copy filed as sent mail, a temporary ZIP deleted, the record
// freed. True when the mail had an attached file.
bool EndSend();
// MIP_OPERATION_END: the current record is dropped.
void DropOutgoing();
// MSG_MIP_SEND_FORM and command 24 (the form's item is deleted once sent).
void SendFormNow(QelWord form, bool richFlag);
// Sends the stored mail of an item (command 53, the automatic sessions'
// send loops); false when it holds no mail.
bool SendItemNow(QelWord item);
// What the text walk sends of a body (for tests): atoms and marks as the
// request service is asked for them.
void WalkBodyText(QelWord request, const uint8_t* text, uint32_t length, bool begin);

// ---- host_requests.cpp -------------------------------------------------------------------
void ReadRequest(uint32_t mailId, bool isNew, bool automatic, uint32_t storedId);
void MarkRequest(uint32_t mailId, uint32_t value);
void LastAcknowledgement(uint32_t storedId);
// "eD" for the mail of the window (27047 while a transfer runs).
void FileRequestNow(uint32_t windowId);
// SVC_XFER 12 with the mail's file request, when it has an attached file.
void FileRequestLater(uint32_t windowId);
// The bytes of a MailFileRequest (little-endian; the subject bounded).
std::vector<uint8_t> MailFileRequestBytes(uint32_t mailId, uint32_t size, uint32_t value24, const char* subject);
// The raw "ek" packet of an automatic session's attached file.
void SendFileTakePacket(uint32_t mailId, uint32_t value24);
// The end of an automatic session: "LO" for a scheduled one, else "SF".
void SendSessionEnd(bool scheduled);
// A posting fetched by id ("yo").
void RetrievePosting(uint32_t postingId);

// ---- reading.cpp ---------------------------------------------------------------------------
// Item event 3 of a mail, commands 18, 19 and 54.
void OpenMailItem(uint32_t windowId, QelWord item, bool checkPictures);
// MSG_MIP_OPEN_ITEM.
void OpenForOtherTool(QelWord item);
// The first part of a mail being read arrived: its reading window.
void ShowPendingDisplay(MailRecord* record);
// MIP_END of a mail read into a window (MAIL_STATE_READ).
void ReadEnded(MailRecord* record);
// The mail read is written to its item and a copy filed (also for a read
// the member cut short: the record is then marked incomplete).
void StoreReadMail(MailRecord* record);
void NextOrPrevious(QelWord window, bool next);
void DeleteWindowMail(QelWord window);
// MSG_MIP_SAVE_TO_FOLDER and commands 44 and 45.
void SaveToFolder(QelWord folder);
// Item event 9: the item joins the read batch.
void ReadBatchAdd(QelWord item);
// MIP_END in MAIL_STATE_READ_BATCH.
void ReadBatchEnded(MailRecord* record);
// The navigation objects of a reading window for its item.
void Navigation(uint32_t windowId, QelWord item);
// The reading window set up for a record: reused (windowId) or opened.
uint32_t SetUpReadingWindow(const MailRecord* record, QelWord item, uint32_t windowId);
void BodyFill(uint32_t windowId, const MailRecord* record);

// ---- filing.cpp ----------------------------------------------------------------------------
// The folder under "Mail" a claiming filter named, or 0 when the name is
// no path below "Mail".
QelWord FilterFolder(const char* folder, size_t size);
// Asks the filters (stage 1) about a fetched mail; true when one claims it.
bool AskFilters(QelWord item, const MailRecord* record);
// Fetched mails a filter claimed, moved into their folders.
void FilterCollection();
// Pictures need this many free bytes on the Stashery's drive.
constexpr uint64_t kPictureSpace = 2000000;
bool PictureSpace();

// ---- scheduler.cpp -------------------------------------------------------------------------
enum : uint32_t { SCHEDULER_OFF = 0, SCHEDULER_ON = 1, SCHEDULER_STOP = 98, SCHEDULER_RESTORE = 99 };
void SchedulerSwitch(uint32_t mode);
void SchedulerDefaults();
// Whether a session is due at local time (weekday 0 Sunday, hour, minute)
// by the schedule's 40 bytes; false for a record of another size or an
// interval code outside 1 to 6.
bool ScheduleDue(const uint8_t* record, uint32_t length, uint32_t weekday, uint32_t hour, uint32_t minute);
void DueCheck();

// ---- auto_session.cpp (and auto_steps.cpp) -------------------------------------------------
void StartAutoSession(bool runNow);
void CancelAutoSession();
void RunNextName();
void AutoSignedOn();
// The steps of a session, by number (1 send waiting mail ... 7 transfer).
void AutoStep(int step);
// The next waiting mail of the send loops (states 2 and 6).
void SendNextWaiting();
// MIP_DONE and MIP_OPERATION_END in the send loops.
void WaitingSent(bool done);
// Broadcast 42 outside the newsgroup state: the new mails fetched.
void FetchNewMail();
// MIP_END of a fetched new mail.
void FetchedMailEnded(MailRecord* record);
void NextAttachedFile();
// Ends a session: show text 0 (none), the escape text or the finished text.
void EndSession(bool showText, bool escape);
// MSG_MIP_SEND_WAITING_NOW and commands 11 and 12.
void SendWaitingNow(bool running);
void SendAllWaiting();
QelWord MipSendWaiting();

// ---- postings.cpp (and posting_windows.cpp) --------------------------------------------------
// Files a posting by newsgroup and thread: its item, or 0 when it was not
// filed.
QelWord FilePosting(MailRecord* record);
// MIP_END of a posting (mailKind 5): filed, the member told when it could
// not be kept, and the next unread one fetched while postings are fetched.
void PostingEnded(MailRecord* record);
// The next unread posting of "%news" (or the transfer step).
void FetchNextPosting();
void PostingsFinish();
void OpenPosting(uint32_t windowId, QelWord item);
void PostingMove(QelWord window, bool next, int what);
void FollowUp(QelWord window, uint32_t command);
// Stores the posting window's text (a new waiting posting, or written back
// to the window's item); false, the member told, when it was not stored.
bool StorePosting(QelWord window, bool writeBack);
void EditWaitingPosting(QelWord item);
void DeleteWindowPosting(QelWord window);
void NewPostingFromEntry(QelWord item);
void SendWaitingPostings();
void SendNextPosting();
void PostingSent(bool done);
// The header text of a posting (its part of kind 3), and one of its values.
std::string PostingHeader(const MailRecord* record);
std::string PostingValue(const std::string& header, const char* label, char stop, size_t max);
// A header value of a posting's header text by its label ("Subject:").
std::string HeaderValue(const char* header, size_t length, const char* label, char stop, size_t max);
// The newsgroup folder of a group name below the postings' base (found or
// made); 0 when the path is refused.
QelWord NewsgroupFolder(const std::string& group);

// ---- address_book.cpp -------------------------------------------------------------------------
QelWord AddressDrop(QelWord object, QelWord item, QelWord drop);
QelWord AddGroup(const char* name, const char* addresses);
void AddressBookCommand(uint32_t command, QelWord window);
void AddressBookObjectDestroyed(uint32_t windowId);
void AddressBookEnd();
// Packed persons and groups (the item data of kinds 17 and 18).
struct AddressPerson {
  std::string first, last, address, note, notes;
};
std::vector<uint8_t> PackPerson(const AddressPerson& person);
bool UnpackPerson(const uint8_t* bytes, uint32_t length, AddressPerson* out);
std::vector<uint8_t> PackGroup(const std::string& name, const std::string& addresses);
bool UnpackGroup(const uint8_t* bytes, uint32_t length, std::string* name, std::string* addresses);
std::string PersonLine(const AddressPerson& person);

// ---- offbox.cpp -----------------------------------------------------------------------------
// Converts the previous version's offline mail of the screen name once.
void ConvertOffbox(const char* screenName);
// One old record as a mail record; null when it is refused.
MailRecord* ParseOldRecord(const uint8_t* bytes, uint32_t length);

}  // namespace mail
