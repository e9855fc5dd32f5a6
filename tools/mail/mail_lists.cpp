// Mail lists in the Stashery: the list requests, the temporary folders of
// new, old and sent mail walked in step with the arriving lines, lines
// stored into the mail folders, the mailbox form and its request for
// advertisements, and windows detached into "limbomail".
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/atoms.h"
#include "qel/gid.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/trace.h"

namespace mail {

namespace {

constexpr uint32_t kListLineFlags = 0x200088;  // items listed from the host (0x80)
constexpr uint32_t kStoredLineFlags = 40;
constexpr uint32_t kTemporaryFolderFlags = 0x1009F;
constexpr const char* kListKeys[] = {"newmail", "oldmail", "outmail"};
constexpr const char* kRefreshKeys[] = {"newmail", "oldmail", "outmail", "news", "dlmger"};

// Item flags 2 and 8 from the line's flags.
uint32_t LineMailFlags(uint32_t lineFlags) {
  return ((lineFlags & 1) != 0 ? uint32_t{MAIL_FLAG_FILE} : 0u) | ((lineFlags & 2) != 0 ? uint32_t{MAIL_FLAG_PICTURES} : 0u);
}

QelWord LimboFolder() { return TemporaryFolder("limbomail", true); }

// The item leaves its list for "limbomail" while its window stays open;
// the item goes when the window closes.
void Detach(QelWord item, uint32_t window) {
  const QelWord limbo = LimboFolder();
  if (limbo == 0 || !MoveItem(item, limbo)) {
    DisplayAt(kDmClose, window, 0);
    return;
  }
  WindowMark(window);
  DisplayAt(kDmClear, window, 40);
  for (uint32_t rid : {10u, 11u}) {
    DisplayAt(kDmSetInvisible, window, rid, QelWord{1});
    DisplayAt(kDmSetDisabled, window, rid, QelWord{1});
  }
}

// A line that is gone on the host: detached when a window shows it, else
// deleted.
void RemoveLine(QelWord item) {
  const uint32_t window = WindowOfItem(item);
  if (window != 0) {
    Detach(item, window);
  } else {
    Org(MSG_ORG_DELETE, item);
  }
}

// Removes the items from the cursor on up to (not including) stop, or to
// the end for stop 0.
void RemoveFromCursor(QelWord stop) {
  ListState& l = T().list;
  while (l.folderCursor != 0 && l.folderCursor != stop) {
    const QelWord item = l.folderCursor;
    l.folderCursor = ItemNext(item);
    l.folderIds.erase(ItemData1(item));
    RemoveLine(item);
  }
}

// The folder's child with that mail id (the first one, as the organizer's
// lookup answers). The index holds every child the folder had when the
// list began and every line added since, so an id it lacks is no child;
// an entry that no longer holds there (the folder was emptied meanwhile)
// is asked of the organizer.
void IndexFolder() {
  ListState& l = T().list;
  l.folderIds.clear();
  l.indexedFolder = l.folderItem;
  for (QelWord c = Org(MSG_ORG_NTH_CHILD, l.folderItem, QelWord{0}); c != 0; c = ItemNext(c)) {
    l.folderIds.emplace(ItemData1(c), c);  // the first child of an id stays
  }
}

QelWord ChildWithId(uint32_t lineId) {
  ListState& l = T().list;
  if (l.indexedFolder != l.folderItem) IndexFolder();
  auto it = l.folderIds.find(lineId);
  if (it == l.folderIds.end()) return 0;
  if (ItemParent(it->second) == l.folderItem && ItemData1(it->second) == lineId) return it->second;
  l.folderIds.erase(it);
  return Org(MSG_ORG_FIND_CHILD, l.folderItem, QelWord{0}, lineId);
}

bool CursorReaches(QelWord item) {
  for (QelWord n = T().list.folderCursor; n != 0; n = ItemNext(n)) {
    if (n == item) return true;
  }
  return false;
}

QelWord MailboxTabObject() { return ObjectOf(GID_FORM_MAILBOX, MailboxTab() + 91); }

}  // namespace

uint32_t MailboxTab() {
  // The tab control answers its page; any other answer is no page of it.
  const QelWord tab = DisplayAt(kDmTabGet, GID_FORM_MAILBOX, 99);
  return tab <= 2 ? static_cast<uint32_t>(tab) : 0;
}

QelWord TemporaryFolder(const char* key, bool create) {
  const std::string path = std::string("%") + key;
  QelWord folder = FindPath(path.c_str());
  if (folder != 0 || !create) return folder;
  const bool plain = std::strcmp(key, "news") == 0 || std::strcmp(key, "dlmger") == 0;
  const uint16_t kind = plain ? uint16_t{ORG_KIND_FOLDER} : uint16_t{MAIL_KIND_LIST_FOLDER};
  folder = Org(MSG_ORG_NEW_ITEM, kind, kTemporaryFolderFlags, key);
  if (folder == 0) return 0;
  if (Org(MSG_ORG_ADD_TO_ROOT, folder) == 0) {
    Org(MSG_ORG_DELETE, folder);
    return 0;
  }
  return folder;
}

void RequestList(const char* key, const char* token) {
  MailTool& t = T();
  if (t.state == MAIL_STATE_LIST_FOLDER) return;
  // Without a host to answer, the request would leave the wait state on
  // and the list unfinished: the member is told to sign on instead.
  if (Send(SVC_SESSION, MSG_SESSION_IS_ONLINE) == 0) {
    InfoBox("%s", MailString(kStrSignOnToList));
    return;
  }
  WaitOn();
  t.list.folderKey = key;
  t.list.folderItem = TemporaryFolder(key, false);
  SetState(MAIL_STATE_LIST_FOLDER);
  const QelWord request = NewRequest(ATOM_PROTO_MIP, token);
  if (request != 0 && RequestSend(request) != 0) return;
  // The request did not go out (the connection has just gone): no list
  // will come to end the wait, so it ends here and the member is told.
  t.list.folderItem = 0;
  SetState(MAIL_STATE_IDLE);
  WaitOff();
  InfoBox("%s", MailString(kStrSignOnToList));
}

void ListFolderBegin() {
  ListState& l = T().list;
  l.folderItem = TemporaryFolder(l.folderKey.c_str(), false);
  if (l.folderItem != 0) {
    l.folderCursor = Org(MSG_ORG_FIND_DESCENDANT, l.folderItem, MAIL_KIND_LISTED);
    IndexFolder();
  } else {
    l.folderItem = TemporaryFolder(l.folderKey.c_str(), true);
    l.folderCursor = 0;
    IndexFolder();
  }
  l.folderWalked = true;
}

void FolderLine(uint32_t lineId, const char* text, uint32_t lineFlags) {
  ListState& l = T().list;
  if (l.folderItem == 0) return;
  const bool old = l.folderKey == "oldmail";
  const bool sent = l.folderKey == "outmail";
  QelWord found = l.folderCursor != 0 && ItemData1(l.folderCursor) == lineId ? l.folderCursor : 0;
  if (found == 0) found = ChildWithId(lineId);
  if (found != 0) {
    // Only items from the cursor up to a match at or after it are gone on
    // the host; a match before the cursor (an id the list repeats) leaves
    // the items after the cursor alone.
    if (CursorReaches(found)) {
      RemoveFromCursor(found);
      l.folderCursor = ItemNext(found);
    }
    MarkRead(found, old);
    return;
  }
  const QelWord item = NewMailItem(MAIL_KIND_LISTED, kListLineFlags, text, lineId);
  if (item == 0) return;
  const uint32_t flags = LineMailFlags(lineFlags) | (old ? uint32_t{MAIL_FLAG_READ} : 0u) |
                         (sent ? uint32_t{MAIL_FLAG_SENT} : 0u);
  // A new item has flags 0 and, once the mail kinds are installed, the
  // icon of an unread mail without flags: only other values are set.
  if (flags != 0 || !T().kindsInstalled) {
    Org(MSG_ORG_SET_DATA2, item, flags);
    Org(MSG_ORG_SET_DATA0, item, MailIcon(flags));
  }
  const QelWord placed = l.folderCursor != 0 ? Org(MSG_ORG_INSERT_BEFORE, l.folderCursor, item)
                                             : Org(MSG_ORG_APPEND_CHILD, l.folderItem, item);
  if (placed == 0) {
    Org(MSG_ORG_DELETE, item);
  } else {
    l.folderIds.emplace(lineId, item);
  }
}

void StoreLine(int16_t lineKind, uint32_t lineId, const char* text, uint32_t lineFlags) {
  uint32_t pathId = 0;
  uint16_t kind = 0;
  switch (lineKind) {
    case 0:
      pathId = kStrIncomingPath;
      kind = MAIL_KIND_LISTED;
      break;
    case 1:
      pathId = kStrWaitingPath;
      kind = MAIL_KIND_WAITING;
      break;
    case 3:
      pathId = kStrAddressBook;
      kind = 0;
      break;
    default:
      return;
  }
  QelWord folder = FindPath(MailString(pathId));
  if (folder == 0) {
    RebuildFolders();
    folder = FindPath(MailString(pathId));
  }
  if (folder == 0) return;
  const uint32_t flags = LineMailFlags(lineFlags);
  const QelWord existing = Org(MSG_ORG_FIND_CHILD, folder, QelWord{0}, lineId);
  if (existing != 0) {
    // An item that holds a stored mail (or an address-book entry) is never
    // given up for a list line: it takes the line's name and flags.
    if (Org(MSG_ORG_IS_STORED, existing) != 0) {
      Org(MSG_ORG_SET_NAME, existing, text);
      Org(MSG_ORG_SET_DATA2, existing,
          (ItemData2(existing) & ~uint32_t{MAIL_FLAG_FILE | MAIL_FLAG_PICTURES}) | flags);
      SetIcon(existing);
      return;
    }
    Org(MSG_ORG_DELETE, existing);
  }
  const QelWord item = NewMailItem(kind, kStoredLineFlags, text, lineId);
  if (item == 0) return;
  Org(MSG_ORG_SET_DATA2, item, flags);
  SetIcon(item);
  if (Org(MSG_ORG_INSERT_CHILD, folder, item) == 0) Org(MSG_ORG_DELETE, item);
}

void StoreNewsLine(uint32_t lineId, const char* text) {
  ListState& l = T().list;
  if (l.newsFolder == 0) return;
  const QelWord item = Org(MSG_ORG_NEW_ITEM, MAIL_KIND_POSTING_LINE, QelWord{128}, text);
  if (item == 0) return;
  Org(MSG_ORG_SET_DATA1, item, lineId);
  if (Org(MSG_ORG_APPEND_CHILD, l.newsFolder, item) == 0) Org(MSG_ORG_DELETE, item);
}

void FolderClose() {
  ListState& l = T().list;
  RemoveFromCursor(0);
  if (const QelWord tab = MailboxTabObject()) SetVariableLong(tab, 7, 1);
  l.folderItem = 0;
  l.folderCursor = 0;
  l.folderIds.clear();
  l.indexedFolder = 0;
  SetState(MAIL_STATE_IDLE);
  WaitOff();
  SendAdvertisementRequest();
}

void ReleaseFolders() {
  for (const char* key : kRefreshKeys) {
    if (const QelWord folder = TemporaryFolder(key, false)) Org(MSG_ORG_INSERT, folder);
  }
  ListState& l = T().list;
  l.folderCursor = 0;
}

void MarkMailboxTab() {
  ListState& l = T().list;
  if (l.folderItem != 0) Org(MSG_ORG_INSERT, l.folderItem);
  l.folderCursor = 0;
  if (const QelWord tab = MailboxTabObject()) SetVariableLong(tab, 7, 1);
}

void SendAdvertisementRequest() {
  const QelWord mailbox = FormByGid(GID_FORM_MAILBOX);
  if (mailbox == 0 || GetVariableLong(mailbox, 33) != 0) return;
  const QelWord request = NewRequest(ATOM_PROTO_MIP, "aS");
  if (request == 0) return;
  static const char kText[] = "5000000,111";
  RequestText(request, kText, sizeof kText - 1, UNI_DATA, ATOM_PROTO_UNI);
  RequestNumber(request, GID_FORM_MAILBOX, 4, 9, 1);
  RequestSend(request);
  SetVariableLong(mailbox, 33, 1);
}

void OpenMailbox(uint32_t tab) {
  if (T().state == MAIL_STATE_LIST_FOLDER || tab > 2) return;
  for (const char* key : kListKeys) TemporaryFolder(key, true);
  if (FormByGid(GID_FORM_MAILBOX) != 0) {
    DisplayAt(kDmBringToFront, GID_FORM_MAILBOX, 0);
  } else {
    OpenForm(GID_FORM_MAILBOX);
  }
  if (FormByGid(GID_FORM_MAILBOX) == 0) return;
  if (MailboxTab() != tab) {
    TabSelect(GID_FORM_MAILBOX, 99, tab);
  } else if (const QelWord list = ObjectOf(GID_FORM_MAILBOX, tab + 81)) {
    FormEvent(4, list, 0);
  }
  DisplayAt(kDmActivate, GID_FORM_MAILBOX, tab + 91);
  DisplayAt(kDmUpdate, GID_FORM_MAILBOX, 0);
}

void DetachFolderWindows(const char* key) {
  const QelWord folder = TemporaryFolder(key, false);
  if (folder == 0) return;
  QelWord item = Org(MSG_ORG_NTH_CHILD, folder, QelWord{0});
  while (item != 0) {
    const QelWord next = ItemNext(item);
    if (const uint32_t window = WindowOfItem(item)) Detach(item, window);
    item = next;
  }
}

}  // namespace mail
