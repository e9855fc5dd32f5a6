// Filing mail into the Stashery: copies of received and sent mail, the
// folder a filter names for a mail it claims, and the filtering of the mails
// an automatic session fetched.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/file_util.h"
#include "qel/loader.h"
#include "qel/msgbox.h"
#include "windows.h"

namespace mail {

namespace {

bool AutomaticState(int16_t s) {
  switch (s) {
    case MAIL_STATE_AUTO_START:
    case MAIL_STATE_SEND_WAITING:
    case MAIL_STATE_LIST_NEW:
    case MAIL_STATE_GET_FILES:
    case MAIL_STATE_TRANSFER:
    case MAIL_STATE_SEND_ALL:
    case MAIL_STATE_NEWS:
    case MAIL_STATE_SEND_POSTINGS:
      return true;
    default:
      return false;
  }
}

// Not enough room for a mail with pictures: told as the state asks; an
// automatic session ends and takes no further name.
void NoRoomForPictures() {
  MailTool& t = T();
  const int16_t s = t.state;
  if (s == MAIL_STATE_SEND_WAITING || s == MAIL_STATE_SEND_ALL) {
    if (t.sendItem != 0) Org(MSG_ORG_DELETE, t.sendItem);
    t.sendItem = 0;
  }
  if (AutomaticState(s)) {
    StatusLine(MailString(kStrDiskFull));
    StatusLine(MailString(kStrDiskFullAuto));
    t.autoPending = 0;
    EndSession(false, false);
    WaitOff();
  } else if (s == MAIL_STATE_SEND_ONE || s == MAIL_STATE_READ || s == MAIL_STATE_READ_BATCH) {
    InfoBox("%s", MailString(kStrDiskFull));
  }
}

// A copy that could not be written: said in the status window during an
// automatic session, else in a box.
void NotFiled(const MailRecord* r) {
  if (AutomaticState(T().state)) {
    StatusLine(StoreFailureText(r));
  } else {
    InfoBox("%s", StoreFailureText(r));
  }
}

MailFilterRecord AskRecord(const MailRecord* r, QelWord item, bool incoming) {
  MailFilterRecord ask = {};
  ask.item = item;
  ask.from = r->from;
  ask.to = r->to;
  ask.cc = r->cc;
  ask.subject = r->subject;
  ask.stage = MAIL_FILTER_ASK;
  ask.incoming = incoming ? 1 : 0;
  return ask;
}

constexpr const char* kFilterStart = "Filtering Mail, %ld Messages to Filter";
constexpr const char* kFilterLeft = "%ld Messages left to Filter";
constexpr const char* kFilterDone = "Filtering Mail Complete";

}  // namespace

bool PictureSpace() { return GetFreeDiskSpace(LoaderGetAppPath()) >= kPictureSpace; }

QelWord FilterFolder(const char* folder, size_t size) {
  if (folder == nullptr || size == 0) return 0;
  // The name is read only within its field; it must be a path of names
  // below "Mail": no empty, "." or ".." part, no root or other tree.
  const std::string path(folder, strnlen(folder, size));
  if (path.empty()) return 0;
  size_t at = 0;
  for (;;) {
    const size_t end = path.find('\\', at);
    const std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t blank = 0;
    while (blank < part.size() && part[blank] == ' ') ++blank;
    if (blank == part.size() || part == "." || part == "..") return 0;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  const QelWord mail = MailFolder(MailString(kStrMail));
  const QelWord found = mail != 0 ? Org(MSG_ORG_FIND_PATH, mail, path.c_str()) : 0;
  return found != 0 && Org(MSG_ORG_IS_FOLDER, found) != 0 ? found : 0;
}

void FileCopy(MailRecord* r, bool incoming, QelWord item) {
  MailTool& t = T();
  if (r == nullptr || t.offboxOffline) return;
  if (RecordValue(incoming ? GID_MAIL_FILE_RECEIVED : GID_MAIL_FILE_SENT) == 0) return;
  const QelWord downloads = TemporaryFolder("dlmger", false);
  if (downloads != 0 && Org(MSG_ORG_FIND_CHILD, downloads, QelWord{0}, r->mailId) != 0) return;
  const uint32_t flags =
      (item != 0 ? ItemData2(item) & (MAIL_FLAG_FILE | MAIL_FLAG_PICTURES) : 0u) | RecordFlags(r);
  if ((flags & MAIL_FLAG_PICTURES) != 0 && !PictureSpace()) {
    NoRoomForPictures();
    return;
  }
  MailFilterRecord ask = AskRecord(r, item, incoming);
  QelWord folder = 0;
  if (RunFilters(&ask) != 0) {
    // A name that leaves "Mail" (or names no folder there) files the mail
    // in the default folder.
    folder = FilterFolder(ask.folder, sizeof ask.folder);
  }
  if (folder == 0) {
    const QelWord mailRoot = MailFolder(MailString(kStrMail));
    if (mailRoot == 0) return;
    const char* name = MailString(incoming ? kStrIncomingName : kStrMailSentFolder);
    folder = Org(MSG_ORG_FIND_PATH, mailRoot, name);
    if (folder == 0) {
      folder = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, 0x8014D, name);
      if (folder == 0 || Org(MSG_ORG_INSERT_CHILD, mailRoot, folder) == 0) return;
      Org(MSG_ORG_SET_DATA1X, folder, incoming ? 301 : 303);
    }
  }
  if (incoming && Org(MSG_ORG_FIND_CHILD, folder, QelWord{0}, r->mailId) != 0) return;
  const std::string line = MailListLine(r, incoming);
  const QelWord copy = NewMailItem(MAIL_KIND_LISTED, 40, line.c_str(), r->mailId);
  if (copy == 0) return;
  Org(MSG_ORG_SET_DATA2, copy, flags | (incoming ? MAIL_FLAG_READ : MAIL_FLAG_SENT));
  SetIcon(copy);
  if (Org(MSG_ORG_INSERT_CHILD, folder, copy) == 0) {
    Org(MSG_ORG_DELETE, copy);
    return;
  }
  // A copy left empty would stand for the mail in the duplicate check
  // above and keep it from being filed again: it goes, and the member is
  // told that the copy was not kept.
  if (!WriteNewItem(copy, r)) {
    NotFiled(r);
    return;
  }
  MailFilterRecord told = ask;
  told.item = copy;
  told.stage = MAIL_FILTER_FILED;
  RunFilters(&told);
}

bool AskFilters(QelWord item, const MailRecord* r) {
  MailFilterRecord ask = AskRecord(r, item, true);
  return RunFilters(&ask) != 0;
}

void FilterCollection() {
  MailTool& t = T();
  QelWord& collection = t.autoSession.filterCollection;
  if (collection == 0) return;
  auto count = [&] { return static_cast<int64_t>(Org(MSG_ORG_LIST_COUNT, collection)); };
  int64_t size = count();
  char line[96];
  // The line tells how many mails there are to filter: all of them.
  wsprintf(line, kFilterStart, static_cast<long>(size));
  StatusLine(line);
  for (int64_t i = size - 1; i >= 0; --i) {
    if (i != 0 && i % 20 == 0) {
      wsprintf(line, kFilterLeft, static_cast<long>(i));
      StatusLine(line);
    }
    const QelWord item = Org(MSG_ORG_LIST_NTH, collection, QelWord(i));
    MailRecord* r = item != 0 ? UnpackItem(item) : nullptr;
    if (r != nullptr) {
      MailFilterRecord ask = AskRecord(r, item, true);
      if (RunFilters(&ask) != 0) {
        const QelWord folder = FilterFolder(ask.folder, sizeof ask.folder);
        if (folder != 0 && MoveItem(item, folder)) {
          MailFilterRecord told = ask;
          told.stage = MAIL_FILTER_FILED;
          RunFilters(&told);
        }
      }
      MailFree(r);
    }
    // A filter may have changed the collection meanwhile.
    const int64_t now = collection != 0 ? count() : 0;
    if (now != size) {
      i -= size - now;
      size = now;
    }
  }
  StatusLine(kFilterDone);
  if (collection != 0) Org(MSG_ORG_LIST_FREE, collection);
  collection = 0;
}

}  // namespace mail
