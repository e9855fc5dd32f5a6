// Mail items in the Stashery: the folders the tool keeps there, the icons of
// mail items, read marks, filing copies of mails, and the callbacks of the
// tool's item kinds (context menu, drop checks, text search).
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qelpost_exports.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/loader.h"
#include "qel/msgbox.h"
#include "qel/trace.h"
#include "qelpost.h"
#include "windows.h"


namespace mail {

namespace {

// ---- Folders -------------------------------------------------------------------

constexpr uint32_t kFolderDataId = 0x80000;  // data word 1 names the folder

struct FolderRow {
  uint32_t pathId;     // the path from the Stashery's root
  uint32_t nameId;     // its last name (0: the path is one name)
  uint32_t parentId;   // the folder it goes into (0: the root)
  uint32_t oldNameId;  // an old folder that takes the new name (0: none)
  uint16_t kind;
  uint32_t flags;
  uint32_t data1;      // 0: none
  uint32_t tagId;      // 0: none
};
constexpr FolderRow kFolders[] = {
    {kStrMail, 0, 0, 0, ORG_KIND_FOLDER, 0x9010D, 300, 0},
    {kStrAddressBook, 0, 0, 0, MAIL_KIND_ADDRESS_BOOK, 0x18B0D, 0, kStrBookTag},
    {kStrIncomingPath, kStrIncomingName, kStrMail, kStrIncomingOld, ORG_KIND_FOLDER, 0x9014D, 301, 0},
    {kStrWaitingPath, kStrWaitingName, kStrMail, kStrOutgoingOld, MAIL_KIND_WAITING_FOLDER, 0x9011D, 302, 0},
    {kStrMailSentFolder, kStrMailSentFolder, kStrMail, 0, ORG_KIND_FOLDER, 0x9014D, 303, 0},
    {kStrNewsgroups, 0, 0, 0, ORG_KIND_FOLDER, 0x9010D, 400, 0},
    {kStrPostingsIncomingPath, 0, kStrNewsgroups, 0, ORG_KIND_FOLDER, 0x9011D, 401, 0},
    {kStrPostingsWaitingPath, 0, kStrNewsgroups, 0, MAIL_KIND_POSTINGS_FOLDER, 0x9015D, 402, 0},
    {kStrPostingsSent, kStrPostingsSent, kStrNewsgroups, 0, ORG_KIND_FOLDER, 0x9015D, 403, 0},
};

// The last name of a path.
std::string LeafOf(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash != nullptr ? slash + 1 : path;
}

// The folder's path from the root: a row whose path is one name under a
// parent is found below that parent.
std::string PathOf(const FolderRow& row) {
  const std::string path = MailString(row.pathId);
  if (row.parentId == 0 || path.find('\\') != std::string::npos) return path;
  return std::string(MailString(row.parentId)) + "\\" + path;
}

void MakeFolder(const FolderRow& row) {
  const std::string path = PathOf(row);
  if (FindPath(path.c_str()) != 0) return;
  const QelWord parent = row.parentId != 0 ? FindPath(MailString(row.parentId)) : 0;
  if (row.parentId != 0 && parent == 0) return;
  const std::string name = row.nameId != 0 ? MailString(row.nameId) : LeafOf(path.c_str());
  if (row.oldNameId != 0) {
    const QelWord old = Org(MSG_ORG_FIND_PATH, parent, MailString(row.oldNameId));
    if (old != 0) {
      Org(MSG_ORG_SET_NAME, old, name.c_str());
      Org(MSG_ORG_OR_FLAGS2, old, kFolderDataId);
      if (row.data1 != 0) Org(MSG_ORG_SET_DATA1X, old, row.data1);
      return;
    }
  }
  const QelWord item = Org(MSG_ORG_NEW_ITEM, row.kind, row.flags, name.c_str());
  if (item == 0) return;
  if (row.tagId != 0) Org(MSG_ORG_SET_TAG, item, MailString(row.tagId));
  if (Org(MSG_ORG_INSERT_CHILD, parent, item) == 0) {
    Org(MSG_ORG_DELETE, item);
    return;
  }
  if (row.data1 != 0) Org(MSG_ORG_SET_DATA1X, item, row.data1);
}

// ---- Item callbacks -----------------------------------------------------------------

enum : uint16_t {
  kCmdRead = 511,
  kCmdStatus = 512,
  kCmdDelete = 513,
  kCmdKeepNew = 514,
  kCmdIgnore = 515,
  kCmdUnsend = 516,
  kCmdDropInfo = 503,
};

struct MenuEvent {
  uint16_t command;
  uint16_t formEvent;
};
constexpr MenuEvent kMenuEvents[] = {
    {kCmdRead, 136},    {kCmdStatus, 133}, {kCmdDelete, 22},
    {kCmdKeepNew, 134}, {kCmdIgnore, 135}, {kCmdUnsend, 137},
};

// The mailbox form when it is the active window and the item is a line of
// one of its lists; 0 otherwise.
QelWord MailboxOfLine(QelWord item) {
  if (ItemKind(ItemParent(item)) != MAIL_KIND_LIST_FOLDER) return 0;
  const QelWord mailbox = FormByGid(GID_FORM_MAILBOX);
  return mailbox != 0 && ActiveForm() == mailbox ? mailbox : 0;
}

QelWord ContextMenu(QelWord item, QelWord menu) {
  if (MailboxOfLine(item) == 0 || menu == 0) return 0;
  auto* h = reinterpret_cast<HMENU>(menu);
  const uint32_t tab = MailboxTab();
  AppendMenu(h, MF_STRING, kCmdRead, MailString(kStrMenuRead));
  AppendMenu(h, MF_STRING, kCmdStatus, MailString(kStrStatus));
  AppendMenu(h, MF_SEPARATOR, 0, nullptr);
  if (tab != 2) AppendMenu(h, MF_STRING, kCmdKeepNew, MailString(kStrMenuKeepNew));
  if (tab == 2) AppendMenu(h, MF_STRING, kCmdUnsend, MailString(kStrMenuUnsend));
  AppendMenu(h, MF_STRING, kCmdDelete, MailString(kStrMenuDelete));
  if (tab == 0) AppendMenu(h, MF_STRING, kCmdIgnore, MailString(kStrMenuIgnore));
  return 1;
}

QelWord MenuCommand(QelWord item, QelWord command) {
  const QelWord mailbox = MailboxOfLine(item);
  if (mailbox == 0) return 0;
  for (const MenuEvent& e : kMenuEvents) {
    if (e.command != command) continue;
    FormEvent(e.formEvent, mailbox, 0);
    return 1;
  }
  return 0;
}

// The To and CC lists and every text part, searched for the text.
QelWord TextSearch(QelWord item, QelWord text, QelWord matchCase) {
  if (text == 0) return 0;
  MailRecord* r = UnpackItem(item);
  if (r == nullptr) return 0;
  std::string all;
  if (r->to != nullptr) all += r->to;
  all += '\n';
  if (r->cc != nullptr) all += r->cc;
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    if (p->data == nullptr || !(p->kind == PART_TEXT || p->kind == PART_POSTING_HEADER || p->kind == PART_HEADER))
      continue;
    all += '\n';
    all.append(reinterpret_cast<const char*>(p->data), strnlen(reinterpret_cast<const char*>(p->data), p->length));
  }
  MailFree(r);
  return FindSubstring(all.c_str(), reinterpret_cast<const char*>(text), matchCase != 0 ? 1 : 0, 0) != nullptr ? 1
                                                                                                             : 0;
}

// The item is going away: a window that shows it is closed.
void CloseItemWindow(QelWord item) {
  const uint32_t window = WindowOfItem(item);
  if (window == 0) return;
  WindowRelink(window, 0, false);
  WindowRemove(window);
  DisplayAt(kDmClose, window, 0);
}

QelWord RefuseDrop(QelWord record, uint16_t allowedKind, uint32_t textId) {
  const auto* move = reinterpret_cast<const OrgMoveRecord*>(record);
  if (move == nullptr) return static_cast<QelWord>(-1);
  if (allowedKind != 0 && ItemKind(move->item) == allowedKind) return 0;
  if (move->quiet == 0) QEmsg(MailString(textId), "Qelora", MB_OK | MB_ICONINFORMATION);
  return static_cast<QelWord>(-1);
}

// The events every kind of the tool answers the same way.
bool CommonEvent(QelWord item, QelWord event, QelWord a, QelWord b, QelWord* answer) {
  switch (event) {
    case ORG_EVENT_DELETING:
      CloseItemWindow(item);
      *answer = 0;
      return true;
    case ORG_EVENT_SEARCH:
      *answer = TextSearch(item, a, b);
      return true;
    case ORG_EVENT_COPIED:
      Org(MSG_ORG_OR_FLAGS2, item, QelWord{0x8});
      *answer = 0;
      return true;
    default:
      return false;
  }
}

QelWord MailItemCallback(QelWord, QelWord item, QelWord event, QelWord a, QelWord b) {
  QelWord answer = 0;
  if (CommonEvent(item, event, a, b, &answer)) return answer;
  switch (event) {
    case ORG_EVENT_MENU:
      return ContextMenu(item, a);
    case ORG_EVENT_COMMAND:
      return MenuCommand(item, a);
    case ORG_EVENT_OPEN:
      OpenMailItem(0, item, true);
      return 0;
    case ORG_EVENT_MOVED:
      // The item's data is wanted: it joins the read batch.
      ReadBatchAdd(item);
      return 0;
    default:
      return 0;
  }
}

QelWord WaitingMailCallback(QelWord, QelWord item, QelWord event, QelWord a, QelWord b) {
  QelWord answer = 0;
  if (CommonEvent(item, event, a, b, &answer)) return answer;
  if (event == ORG_EVENT_OPEN) EditWaitingMail(item);
  return 0;
}

QelWord WaitingFolderCallback(QelWord, QelWord item, QelWord event, QelWord a, QelWord) {
  switch (event) {
    case ORG_EVENT_DROP_CHECK:
      return RefuseDrop(a, MAIL_KIND_WAITING, kStrDropOutgoingOnly);
    case ORG_EVENT_COMMAND:
      if (a != kCmdDropInfo) return 0;
      OpenForm(GID_FORM_DROP_INFO);
      return 1;
    case ORG_EVENT_COPIED:
      Org(MSG_ORG_OR_FLAGS2, item, QelWord{0x8});
      return 0;
    default:
      return 0;
  }
}

QelWord ListFolderCallback(QelWord, QelWord item, QelWord event, QelWord a, QelWord) {
  if (event == ORG_EVENT_DROP_CHECK) return RefuseDrop(a, 0, kStrNoDropHere);
  if (event == ORG_EVENT_COPIED) Org(MSG_ORG_OR_FLAGS2, item, QelWord{0x8});
  return 0;
}

QelWord PostingsFolderCallback(QelWord, QelWord item, QelWord event, QelWord a, QelWord) {
  if (event == ORG_EVENT_DROP_CHECK) return RefuseDrop(a, MAIL_KIND_POSTING_WAITING, kStrDropPostingsOnly);
  if (event == ORG_EVENT_COPIED) Org(MSG_ORG_OR_FLAGS2, item, QelWord{0x8});
  return 0;
}

QelWord PostingCallback(QelWord, QelWord item, QelWord event, QelWord a, QelWord b) {
  QelWord answer = 0;
  if (CommonEvent(item, event, a, b, &answer)) return answer;
  if (event == ORG_EVENT_OPEN) EditWaitingPosting(item);
  return 0;
}

}  // namespace
}  // namespace mail

// Stored and sent postings.
QelWord NewsReferenceHandler(QelWord, QelWord item, QelWord event, QelWord a, QelWord b) {
  QelWord answer = 0;
  if (mail::CommonEvent(item, event & 0xFFFF, a, b, &answer)) return answer;
  if ((event & 0xFFFF) == ORG_EVENT_OPEN) mail::OpenPosting(0, item);
  return 0;
}

namespace mail {
namespace {

QelWord NewPostingCallback(QelWord, QelWord item, QelWord event, QelWord, QelWord) {
  if (event == ORG_EVENT_OPEN) NewPostingFromEntry(item);
  if (event == ORG_EVENT_DELETING) CloseItemWindow(item);
  if (event == ORG_EVENT_COPIED) Org(MSG_ORG_OR_FLAGS2, item, QelWord{0x8});
  return 0;
}

struct KindCallback {
  uint16_t kind;
  OrgItemCallback callback;
};
const KindCallback kCallbacks[] = {
    {MAIL_KIND_MAIL, MailItemCallback},
    {MAIL_KIND_LISTED, MailItemCallback},
    {MAIL_KIND_WAITING, WaitingMailCallback},
    {MAIL_KIND_WAITING_FOLDER, WaitingFolderCallback},
    {MAIL_KIND_LIST_FOLDER, ListFolderCallback},
    {MAIL_KIND_POSTING, NewsReferenceHandler},
    {MAIL_KIND_POSTING_SENT, NewsReferenceHandler},
    {MAIL_KIND_POSTING_WAITING, PostingCallback},
    {MAIL_KIND_POSTINGS_FOLDER, PostingsFolderCallback},
    {MAIL_KIND_PERSON, AddressBookPersonHandler},
    {MAIL_KIND_GROUP, AddressBookGroupHandler},
    {MAIL_KIND_ADDRESS_BOOK, AddressBookHandler},
    {MAIL_KIND_NEW_POSTING, NewPostingCallback},
};

// Per-kind icon texts and families.
constexpr uint32_t kMailIconText = MAKE_GID(1, 1, 25399);
constexpr uint32_t kPostingIconText = MAKE_GID(1, 0, 4177);
struct KindValue {
  uint16_t kind;
  uint32_t value;
};
constexpr KindValue kIconTexts[] = {
    {MAIL_KIND_MAIL, kMailIconText},         {MAIL_KIND_WAITING, kMailIconText},
    {MAIL_KIND_LISTED, kMailIconText},       {MAIL_KIND_ICON_ONLY, kMailIconText},
    {MAIL_KIND_POSTING, kPostingIconText},   {MAIL_KIND_POSTING_WAITING, kPostingIconText},
    {MAIL_KIND_POSTING_SENT, kPostingIconText}, {MAIL_KIND_NEW_POSTING, kPostingIconText},
};
struct Family {
  uint32_t searchable;
  uint16_t count;
  uint16_t kinds[3];
};
constexpr Family kMailFamily = {1, 2, {MAIL_KIND_LISTED, MAIL_KIND_MAIL, 0}};
constexpr Family kPostingFamily = {1, 3, {MAIL_KIND_POSTING, MAIL_KIND_POSTING_WAITING, MAIL_KIND_POSTING_SENT}};
struct KindFamily {
  uint16_t kind;
  const Family* family;
};
constexpr KindFamily kFamilies[] = {
    {MAIL_KIND_MAIL, &kMailFamily},
    {MAIL_KIND_LISTED, &kMailFamily},
    {MAIL_KIND_POSTING, &kPostingFamily},
    {MAIL_KIND_POSTING_WAITING, &kPostingFamily},
    {MAIL_KIND_POSTING_SENT, &kPostingFamily},
};

// The icons of mail items by their flags 2 and 8, unread and read.
constexpr uint32_t kUnreadIcons[4] = {MAKE_GID(1, 1, 25399), MAKE_GID(1, 1, 25400), MAKE_GID(1, 1, 25395),
                                      MAKE_GID(1, 1, 25403)};
constexpr uint32_t kReadIcons[4] = {MAKE_GID(1, 1, 25657), MAKE_GID(1, 1, 25396), MAKE_GID(1, 1, 25397),
                                    MAKE_GID(1, 1, 25398)};

}  // namespace

// A Stashery mail folder by path, rebuilding the folders once when the
// lookup fails.
QelWord MailFolder(const char* path) {
  QelWord folder = FindPath(path);
  if (folder == 0) {
    RebuildFolders();
    folder = FindPath(path);
  }
  return folder;
}

void RebuildFolders() {
  for (const FolderRow& row : kFolders) MakeFolder(row);
  TemporaryFolder("limbomail", true);
}

void InstallItemCallbacks() {
  for (const KindCallback& k : kCallbacks) Org(MSG_ORG_SET_TYPE_CALLBACK, k.kind, k.callback);
  for (const KindValue& k : kIconTexts) Org(MSG_ORG_SET_TYPE_TEXT, k.kind, k.value);
  for (const KindFamily& k : kFamilies) Org(MSG_ORG_SET_TYPE_MENU, k.kind, k.family);
  T().kindsInstalled = true;
}

void RemoveItemCallbacks() {
  for (const KindCallback& k : kCallbacks) Org(MSG_ORG_SET_TYPE_CALLBACK, k.kind, QelWord{0});
  T().kindsInstalled = false;
}

uint32_t MailIcon(uint32_t flags) {
  const uint32_t which = ((flags & MAIL_FLAG_FILE) != 0 ? 1 : 0) | ((flags & MAIL_FLAG_PICTURES) != 0 ? 2 : 0);
  return (flags & MAIL_FLAG_READ) != 0 ? kReadIcons[which] : kUnreadIcons[which];
}

void SetIcon(QelWord item) { Org(MSG_ORG_SET_DATA0, item, MailIcon(ItemData2(item))); }

void MarkRead(QelWord item, bool read) {
  if (item == 0) return;
  const uint32_t flags = ItemData2(item);
  const uint32_t now = read ? flags | MAIL_FLAG_READ : flags & ~uint32_t{MAIL_FLAG_READ};
  if (now != flags) Org(MSG_ORG_SET_DATA2, item, now);
  SetIcon(item);
}

QelWord NewMailItem(uint16_t kind, uint32_t flags, const char* name, uint32_t mailId) {
  const QelWord item = Org(MSG_ORG_NEW_ITEM, kind, flags, name != nullptr ? name : "");
  if (item == 0) return 0;
  Org(MSG_ORG_SET_TAG, item, T().tag);
  Org(MSG_ORG_SET_DATA1, item, mailId);
  return item;
}

bool MoveItem(QelWord item, QelWord folder) {
  if (item == 0 || folder == 0) return false;
  // The organizer takes only an unlinked item into a folder, so what would
  // make the folder refuse it is checked before the item leaves its place:
  // a folder inside the item (or the item itself) never takes it.
  for (QelWord at = folder; at != 0; at = ItemParent(at)) {
    if (at == item) return false;
  }
  const QelWord parent = ItemParent(item);
  const QelWord next = ItemNext(item);
  Org(MSG_ORG_UNLINK, item);
  if (Org(MSG_ORG_INSERT_CHILD, folder, item) != 0) return true;
  // Unlinked and not taken by the folder, the item (a mail, or a folder
  // with all its mail) would belong to no folder and be lost: it goes back
  // to its place, or at the end of its old folder when its place cannot
  // take it again; a put-back that failed unnoticed left it lost.
  bool back = next != 0 && ItemParent(next) == parent && Org(MSG_ORG_INSERT_BEFORE, next, item) != 0;
  if (!back && parent != 0) back = Org(MSG_ORG_APPEND_CHILD, parent, item) != 0;
  if (!back && parent != 0) TraceMsg("Mail: an item could not be put back in its folder.");
  return false;
}

uint32_t RecordFlags(const MailRecord* r) {
  uint32_t flags = 0;
  for (const MailPiece* p = r != nullptr ? r->parts : nullptr; p != nullptr; p = p->next) {
    if (p->kind == PART_FILE) flags |= MAIL_FLAG_FILE;
    if (p->kind == PART_BINARY) flags |= MAIL_FLAG_PICTURES;
  }
  return flags;
}

}  // namespace mail
