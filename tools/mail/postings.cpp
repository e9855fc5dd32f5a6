// Newsgroup postings in the Stashery: header values of a posting, the
// folder of its newsgroup below "Newsgroups\Incoming/Saved Postings", its
// thread, and the unread postings an automatic session fetches.
//
// A group name comes from the host (the posting's folder name or its
// "Newsgroups:" line), so its path is kept below the postings' folder: a
// leading "\" starts at that folder, not at the Stashery's root, an empty,
// "." or ".." part refuses the path, and only newsgroup folders found
// directly under "Newsgroups" (kind 1 with the newsgroup flags and a group
// name as data) are moved below it.
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/mem.h"
#include "windows.h"

namespace mail {

namespace {

constexpr uint32_t kGroupFolderFlags = 0x10029;
constexpr uint32_t kThreadFolderFlags = 0x10021;
constexpr uint32_t kPostingFlags = 40;
constexpr uint32_t kEntryFlags = 42;
enum : size_t { kPathMax = 79, kShortMax = 79, kLongMax = 255 };

bool SameName(QelWord item, const std::string& name) { return lstrcmpi(ItemName(item).c_str(), name.c_str()) == 0; }

QelWord ChildNamed(QelWord folder, const std::string& name) {
  for (QelWord c = Org(MSG_ORG_NTH_CHILD, folder, QelWord{0}); c != 0; c = ItemNext(c)) {
    if (SameName(c, name)) return c;
  }
  return 0;
}

// The parts of a group's path, or none when a part is refused.
bool PathParts(const std::string& group, std::vector<std::string>* parts) {
  std::string path = group.substr(0, CutOnCharacter(group.c_str(), group.size(), kPathMax));
  size_t at = 0;
  while (at < path.size() && path[at] == '\\') ++at;
  if (at == path.size()) return false;
  for (;;) {
    const size_t end = path.find('\\', at);
    std::string part = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    size_t lead = 0;
    while (lead < part.size() && part[lead] == ' ') ++lead;
    if (lead == part.size() || part == "." || part == "..") return false;
    parts->push_back(part);
    if (end == std::string::npos) return true;
    at = end + 1;
  }
}

QelWord Walk(QelWord from, const std::vector<std::string>& parts, size_t count) {
  QelWord item = from;
  for (size_t i = 0; i < count && item != 0; ++i) item = ChildNamed(item, parts[i]);
  return item;
}

bool IsNewsgroupFolder(QelWord item) {
  if (ItemKind(item) != ORG_KIND_FOLDER) return false;
  if ((Org(MSG_ORG_GET_FLAGS2, item) & kGroupFolderFlags) != kGroupFolderFlags) return false;
  uint32_t length = 0;
  auto* data = reinterpret_cast<char*>(Org(MSG_ORG_READ_DATA, item, QelWord{0}, &length));
  const bool named = data != nullptr && length > 1 && data[0] != 0;
  Mem_Free2(data);
  return named;
}

QelWord NewGroupFolder(QelWord parent, const std::string& name, const std::string& group) {
  const QelWord folder = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, kGroupFolderFlags, name.c_str());
  if (folder == 0) return 0;
  if (Org(MSG_ORG_INSERT_CHILD, parent, folder) == 0) {
    Org(MSG_ORG_DELETE, folder);
    return 0;
  }
  Org(MSG_ORG_WRITE_DATA, folder, group.c_str(), QelWord{group.size() + 1});
  return folder;
}

const MailPiece* HeaderPiece(const MailRecord* r) {
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    if (p->kind == PART_POSTING_HEADER && p->data != nullptr) return p;
  }
  return nullptr;
}

std::string Bare(const std::string& subject) {
  const char* re = MailString(kStrRe);
  const size_t n = std::strlen(re);
  if (subject.size() >= n && lstrcmpi(subject.substr(0, n).c_str(), re) == 0) {
    size_t at = n;
    if (at < subject.size() && subject[at] == ' ') ++at;
    return subject.substr(at);
  }
  return subject;
}

QelWord MakeItem(uint16_t kind, uint32_t flags, const std::string& name) {
  return Org(MSG_ORG_NEW_ITEM, kind, flags, name.c_str());
}

// "Create New Posting" first in the group folder, holding the posting's
// record (its header names the newsgroup).
void EnsureNewPostingEntry(QelWord folder, const MailRecord* r) {
  for (QelWord c = Org(MSG_ORG_NTH_CHILD, folder, QelWord{0}); c != 0; c = ItemNext(c)) {
    if (ItemKind(c) == MAIL_KIND_NEW_POSTING) return;
  }
  const QelWord entry = MakeItem(MAIL_KIND_NEW_POSTING, kEntryFlags, MailString(kStrCreatePosting));
  if (entry == 0) return;
  Org(MSG_ORG_SET_DATA1, entry, QelWord{0xFFFFFFFFu});
  const QelWord first = Org(MSG_ORG_NTH_CHILD, folder, QelWord{0});
  const QelWord placed = first != 0 ? Org(MSG_ORG_INSERT_BEFORE, first, entry) : Org(MSG_ORG_APPEND_CHILD, folder, entry);
  if (placed == 0) {
    Org(MSG_ORG_DELETE, entry);
    return;
  }
  WriteNewItem(entry, r);
}

}  // namespace

std::string HeaderValue(const char* header, size_t length, const char* label, char stop, size_t max) {
  if (header == nullptr || label == nullptr) return "";
  const std::string text(header, strnlen(header, length));
  const std::string wanted = std::string("\n") + label;
  size_t at = std::string::npos;
  if (text.compare(0, std::strlen(label), label) == 0) {
    at = std::strlen(label);
  } else {
    const size_t found = text.find(wanted);
    if (found != std::string::npos) at = found + wanted.size();
  }
  if (at == std::string::npos) return "";
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  size_t end = at;
  while (end < text.size() && end - at < max && text[end] != '\r' && text[end] != '\n' &&
         (stop == 0 || text[end] != stop)) {
    ++end;
  }
  return text.substr(at, CutOnCharacter(text.c_str() + at, end - at, max));
}

std::string PostingHeader(const MailRecord* r) {
  const MailPiece* h = r != nullptr ? HeaderPiece(r) : nullptr;
  return h != nullptr ? std::string(reinterpret_cast<const char*>(h->data),
                                    strnlen(reinterpret_cast<const char*>(h->data), h->length))
                      : "";
}

std::string PostingValue(const std::string& header, const char* label, char stop, size_t max) {
  return HeaderValue(header.c_str(), header.size(), label, stop, max);
}

QelWord NewsgroupFolder(const std::string& group) {
  std::vector<std::string> parts;
  if (!PathParts(group, &parts)) return 0;
  const QelWord base = MailFolder(MailString(kStrPostingsIncomingPath));
  if (base == 0) return 0;
  if (Walk(base, parts, parts.size()) == 0) {
    // An older newsgroup folder directly under "Newsgroups" moves below
    // the postings' folder, to the place its path names.
    const QelWord news = FindPath(MailString(kStrNewsgroups));
    const QelWord old = news != 0 ? Walk(news, parts, parts.size()) : 0;
    if (old != 0 && old != base && IsNewsgroupFolder(old)) {
      QelWord parent = base;
      for (size_t i = 0; i + 1 < parts.size() && parent != 0; ++i) {
        QelWord next = ChildNamed(parent, parts[i]);
        parent = next != 0 ? next : NewGroupFolder(parent, parts[i], group);
      }
      if (parent != 0 && MoveItem(old, parent)) Org(MSG_ORG_OR_FLAGS2, old, QelWord{kGroupFolderFlags});
    }
  }
  QelWord folder = base;
  for (const std::string& part : parts) {
    QelWord next = ChildNamed(folder, part);
    if (next == 0) next = NewGroupFolder(folder, part, group);
    if (next == 0) return 0;
    folder = next;
  }
  return folder;
}

namespace {

// Files the posting; *notStored tells a posting that should have been filed
// but could not be written apart from one that is not filed by rule (no
// header, subject, sender or date, or a refused group path).
QelWord FileIn(MailRecord* r, bool* notStored) {
  *notStored = false;
  const std::string header = PostingHeader(r);
  if (header.empty() && HeaderPiece(r) == nullptr) return 0;
  std::string group = r->folderName != nullptr ? r->folderName : "";
  if (group.empty()) group = PostingValue(header, "Newsgroups:", ',', kLongMax);
  const std::string subject = PostingValue(header, "Subject:", 0, kShortMax);
  const std::string from = PostingValue(header, "From:", 0, kLongMax);
  const std::string date = PostingValue(header, "Date:", 0, kLongMax);
  if (group.empty() || subject.empty() || from.empty() || date.empty()) return 0;
  std::vector<std::string> parts;
  if (!PathParts(group, &parts)) return 0;
  *notStored = true;
  const QelWord folder = NewsgroupFolder(group);
  if (folder == 0) return 0;
  EnsureNewPostingEntry(folder, r);
  const QelWord item = MakeItem(MAIL_KIND_POSTING, kPostingFlags, subject);
  if (item == 0) return 0;
  const std::string bare = Bare(subject);
  QelWord target = folder;
  for (const std::string& name : {bare, std::string(MailString(kStrRe)) + " " + bare}) {
    const QelWord found = ChildNamed(folder, name);
    if (found == 0) continue;
    if (ItemKind(found) == MAIL_KIND_POSTING) {
      const QelWord thread = MakeItem(ORG_KIND_FOLDER, kThreadFolderFlags, bare);
      if (thread != 0 && Org(MSG_ORG_INSERT_BEFORE, found, thread) != 0 && MoveItem(found, thread)) {
        target = thread;
      } else if (thread != 0) {
        Org(MSG_ORG_DELETE, thread);
      }
      break;
    }
    if (ItemKind(found) == ORG_KIND_FOLDER) {
      target = found;
      break;
    }
  }
  if (Org(MSG_ORG_INSERT_CHILD, target, item) == 0) {
    Org(MSG_ORG_DELETE, item);
    return 0;
  }
  if (!WriteNewItem(item, r)) return 0;
  *notStored = false;
  return item;
}

}  // namespace

QelWord FilePosting(MailRecord* r) {
  bool notStored = false;
  return FileIn(r, &notStored);
}

void PostingEnded(MailRecord* r) {
  MailTool& t = T();
  bool notStored = false;
  FileIn(r, &notStored);
  if (notStored) {
    // The posting was fetched (the host counts it as read) but could not be
    // kept: the member is told, where before it was lost without a word.
    // One too large to keep is skipped as such mail is; any other failure
    // (a full disk) stops an automatic session, as for mail, rather than
    // fetching more postings that cannot be kept either.
    StatusLine(StoreFailureText(r));
    if (t.state == MAIL_STATE_NEWS && !MailOverLimits(r)) {
      StatusLine(MailString(kStrDiskFullAuto));
      t.autoPending = 0;
      EndSession(false, false);
      return;
    }
  }
  if (t.state == MAIL_STATE_NEWS) FetchNextPosting();
}

void FetchNextPosting() {
  MailTool& t = T();
  const QelWord news = TemporaryFolder("news", false);
  const QelWord entry = news != 0 ? Org(MSG_ORG_NTH_CHILD, news, QelWord{0}) : 0;
  if (entry != 0) {
    const std::string line = std::string(MailString(kStrRetrievingPosting)) + ItemName(entry) + "'...";
    StatusLine(line.c_str());
    RetrievePosting(ItemData1(entry));
    Org(MSG_ORG_DELETE, entry);
    ++t.autoSession.postingCounter;
    return;
  }
  if (t.autoSession.postingCounter == 0) StatusLine(MailString(kStrNoUnreadPostings));
  AutoStep(7);
}

void PostingsFinish() {
  if (const QelWord news = TemporaryFolder("news", false)) Org(MSG_ORG_INSERT, news);
  AutoStep(7);
}

}  // namespace mail
