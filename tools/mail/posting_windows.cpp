// Windows of newsgroup postings: reading a stored posting and moving between
// postings, newsgroups and threads; follow-ups, new postings and replies to
// a posting's author; postings stored to send, edited, and sent ("yp").
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/atoms.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "qellocale.h"
#include "windows.h"

namespace mail {

namespace {

// Object ids and window variables of the posting forms. The six navigation ids from
// kRidPrevPosting to kRidNextThread must stay consecutive and in this range, since
// PostingNavigation hides them with one loop over 10 to 15.
enum : uint32_t {
  kRidText = 1,
  kRidGroup = 2,
  kRidBoard = 4,
  kRidSubject = 8,
  kRidPrevPosting = 10,
  kRidNextPosting = 11,
  kRidPrevGroup = 12,
  kRidNextGroup = 13,
  kRidPrevThread = 14,
  kRidNextThread = 15,
  kRidPostedOn = 16,
  kRidFollowUp = 20,
  kVarHeader = 253,
  kVarNewPosting = 252,
  kPiece = 100,
  kLongMax = 255,
  kShortMax = 79,
};
constexpr uint32_t kReadIcon = MAKE_GID(1, 0, 4178);
// IsGroupFolder wants all four bits of this mask set, not just some: a flag word of 0x8014D masked
// with 0x10029 leaves 0x9, so such a folder is not taken for a newsgroup.
constexpr uint32_t kGroupFolderFlags = 0x10029;
// Marks a waiting posting that starts a new subject. StorePosting sets it as part of 0x1000028
// (this bit plus 40), and SendNextPosting tests it to leave out the message id.
constexpr uint32_t kNewPostingFlag = 0x1000000;
constexpr uint32_t kSentFolderFlags = 0x8014D;
enum : uint32_t { kFieldGroup = 1, kFieldSubject = 2, kFieldMessageId = 4, kFieldText = 5 };
enum : uint16_t { kProtoPostField = 1, kProtoPostData = 3, kAtomFieldNumber = 10, kAtomFieldEnd = 29 };

// Both messages carry the negated state, so shown sends 0 and hidden sends 1. A hidden object is
// disabled as well.
void Show(uint32_t windowId, uint32_t rid, bool shown) {
  DisplayAt(kDmSetInvisible, windowId, rid, QelWord{shown ? 0u : 1u});
  DisplayAt(kDmSetDisabled, windowId, rid, QelWord{shown ? 0u : 1u});
}

bool SameName(QelWord item, const char* name) { return lstrcmpi(ItemName(item).c_str(), name) == 0; }

bool IsGroupFolder(QelWord item) {
  return ItemKind(item) == ORG_KIND_FOLDER && (Org(MSG_ORG_GET_FLAGS2, item) & kGroupFolderFlags) == kGroupFolderFlags;
}

// Looks at direct children and does not descend: a newsgroup whose postings all lie in thread
// folders gives false, and Collect then leaves it out of the groups.
bool HasPostingChild(QelWord folder) {
  for (QelWord c = Org(MSG_ORG_NTH_CHILD, folder, QelWord{0}); c != 0; c = ItemNext(c)) {
    if (ItemKind(c) == MAIL_KIND_POSTING) return true;
  }
  return false;
}

// Newsgroup folders holding postings, and thread folders (a folder whose
// first child is a posting, directly in a newsgroup folder), in tree order
// below the postings' folder.
void Collect(QelWord folder, std::vector<QelWord>* groups, std::vector<QelWord>* threads) {
  // Walks depth first, so the lists follow the tree's order. With G1 holding a posting and thread
  // T1, and G2 holding just thread T2, groups becomes {G1} and threads {T1, T2}.
  for (QelWord c = Org(MSG_ORG_NTH_CHILD, folder, QelWord{0}); c != 0; c = ItemNext(c)) {
    if (ItemKind(c) != ORG_KIND_FOLDER) continue;
    if (IsGroupFolder(c)) {
      if (HasPostingChild(c)) groups->push_back(c);
    } else if (IsGroupFolder(folder) && ItemKind(Org(MSG_ORG_NTH_CHILD, c, QelWord{0})) == MAIL_KIND_POSTING) {
      threads->push_back(c);
    }
    // Descends whether or not the folder itself was listed, so threads below a newsgroup without
    // direct postings are still found, and nested newsgroups too.
    Collect(c, groups, threads);
  }
}

// Starts at the parent and climbs to the nearest newsgroup folder, so a posting inside a thread
// folder gives the group above that thread. Gives 0 when no folder above is a newsgroup.
QelWord GroupOf(QelWord item) {
  for (QelWord p = ItemParent(item); p != 0; p = ItemParent(p)) {
    if (IsGroupFolder(p)) return p;
  }
  return 0;
}

// Does not wrap round: in {A, B, C}, next of B is C and next of C is 0. A current item that is not
// in the list, 0 included, also gives 0, which callers read as nowhere to go.
QelWord Neighbour(const std::vector<QelWord>& list, QelWord current, bool next) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != current) continue;
    if (next) return i + 1 < list.size() ? list[i + 1] : 0;
    return i > 0 ? list[i - 1] : 0;
  }
  return 0;
}

// Takes 0 and gives 0 back, so PostingMove can pass the result of Neighbour straight in.
QelWord FirstPosting(QelWord folder) {
  return folder != 0 ? Org(MSG_ORG_FIND_DESCENDANT, folder, QelWord{MAIL_KIND_POSTING}) : 0;
}

void PostingNavigation(uint32_t windowId, QelWord item) {
  // Everything is hidden first and then shown where a target exists, because OpenPosting reuses a
  // window and the buttons of the posting shown before would otherwise remain.
  for (uint32_t rid = kRidPrevPosting; rid <= kRidNextThread; ++rid) Show(windowId, rid, false);
  if (Org(MSG_ORG_PREV_SAME_KIND, item) != 0) Show(windowId, kRidPrevPosting, true);
  if (Org(MSG_ORG_NEXT_SAME_KIND, item) != 0) Show(windowId, kRidNextPosting, true);
  const QelWord base = FindPath(MailString(kStrPostingsIncomingPath));
  if (base == 0) return;
  std::vector<QelWord> groups, threads;
  Collect(base, &groups, &threads);
  const QelWord group = GroupOf(item);
  if (Neighbour(groups, group, false) != 0) Show(windowId, kRidPrevGroup, true);
  if (Neighbour(groups, group, true) != 0) Show(windowId, kRidNextGroup, true);
  // For a posting lying directly in a newsgroup folder this is the group folder itself. Collect
  // never lists a group as a thread, so Neighbour finds nothing and both thread buttons stay
  // hidden.
  const QelWord thread = ItemParent(item);
  if (Neighbour(threads, thread, false) != 0) Show(windowId, kRidPrevThread, true);
  if (Neighbour(threads, thread, true) != 0) Show(windowId, kRidNextThread, true);
}

std::string SelectedQuote(uint32_t windowId) {
  auto* selected = reinterpret_cast<char*>(DisplayAt(MSG_DISPLAY_GET_SELECTED_TEXT, windowId, kRidText));
  if (selected == nullptr) return "";
  // The selected text has 0x7F where a line ends; these become carriage returns in place, before
  // the text is converted.
  for (char* p = selected; *p != 0; ++p) {
    if (*p == 0x7F) *p = '\r';
  }
  auto* converted = reinterpret_cast<char*>(Send(SVC_FORMS, MSG_FORMS_CONVERT_TEXT, selected, QelWord{0}));
  // The text is copied into the string before either buffer is freed. When the conversion gives
  // nothing, the selection is quoted unconverted.
  std::string text = converted != nullptr ? converted : selected;
  Mem_Free2(converted);
  Mem_Free2(selected);
  return text;
}

// The address of a posting's author: Reply-To, else From, between "<" and
// ">" or up to a blank.
std::string AuthorAddress(const std::string& header) {
  std::string value = PostingValue(header, "Reply-To:", 0, kLongMax);
  if (value.empty()) value = PostingValue(header, "From:", 0, kLongMax);
  const size_t open = value.find('<');
  if (open != std::string::npos) {
    const size_t close = value.find('>', open);
    // For "Name <a@b>" open is 5 and close is 9, so three characters from 6 on are taken: "a@b".
    // Without a closing bracket the rest of the value is taken.
    return value.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  // With no blank, find gives npos and the whole value is the address; "a@b (Name)" is cut to
  // "a@b".
  return value.substr(0, value.find(' '));
}

void ReplyToAuthor(uint32_t windowId, const MailRecord* r, const std::string& header) {
  const std::string address = AuthorAddress(header);
  // Checked before any text is fetched, so an author without a usable address gets a message and
  // no compose window. An empty address fails here too.
  if (address.find('@') == std::string::npos) {
    ErrorMsg("%s", MailString(kStrBadAuthor));
    return;
  }
  std::string subject = PostingValue(header, "Subject:", 0, kShortMax);
  if (subject.empty() && r->subject != nullptr) subject = r->subject;
  const std::string line = SubjectLine(subject.c_str(), false);
  // The reply takes the whole text of the window, unlike a follow-up, which quotes the selection
  // through SelectedQuote. Without a text the compose window still opens, with an empty body.
  auto* plain = reinterpret_cast<char*>(DisplayAt(kDmGetText, windowId, kRidText));
  std::string text;
  if (plain != nullptr) {
    auto* converted = reinterpret_cast<char*>(
        Send(SVC_FORMS, MSG_FORMS_CONVERT_TEXT, plain, QelWord{RecordValue(GID_MAIL_QUOTE_CONVERT) != 0 ? 1u : 0u}));
    text = converted != nullptr ? converted : plain;
    Mem_Free2(converted);
    Mem_Free2(plain);
  }
  ComposeWindow(address.c_str(), nullptr, line.c_str(), nullptr, text.c_str());
}

// A follow-up (quoting) or a new posting to the group, in the posting form.
void PostingForm(const MailRecord* r, const std::string& header, QelWord item, bool followUp, uint32_t windowId) {
  // The header's wish for follow-ups comes before the groups it was posted to, and the record's
  // own field is the last resort.
  std::string group = PostingValue(header, "Followup-To:", 0, kLongMax);
  if (group.empty()) group = PostingValue(header, "Newsgroups:", 0, kLongMax);
  if (group.empty() && r->to != nullptr) group = r->to;
  // A follow-up group equal to the kStrPoster text, in either letter case, stands for the author
  // and not for a newsgroup, so the answer becomes mail. New postings skip this test.
  if (followUp && lstrcmpi(group.c_str(), MailString(kStrPoster)) == 0) {
    ReplyToAuthor(windowId, r, header);
    return;
  }
  // The name shown is the board name from the header, else the name of the newsgroup folder above
  // the item, else the group text itself.
  std::string display = PostingValue(header, "Board Name:", 0, kShortMax);
  if (display.empty()) {
    const QelWord folder = GroupOf(item);
    display = folder != 0 ? ItemName(folder) : group;
  }
  std::string subject = PostingValue(header, "Subject:", 0, kShortMax);
  if (subject.empty() && r->subject != nullptr) subject = r->subject;
  std::string body;
  if (followUp) {
    const std::string id = PostingValue(header, "Message-ID:", 0, kLongMax);
    // The line naming the article and its author needs a message id; without one the body is just
    // the quoted selection.
    if (!id.empty()) {
      body = std::string(MailString(kStrInArticle)) + id + ", " + PostingValue(header, "From:", 0, kLongMax) +
             MailString(kStrArticleWrites);
    }
    body += SelectedQuote(windowId) + "\r\n";
  }
  const std::string title = followUp ? SubjectLine(subject.c_str(), false) : MailString(kStrPostNew);
  SetCurrentText(title.c_str());
  OpenForm(GID_FORM_NEW_POSTING);
  const QelWord form = OpenedForm(GID_FORM_NEW_POSTING);
  if (form == 0) return;
  // The window is registered with item 0, as nothing is stored yet; StorePosting links it to its
  // item later. The id goes into the form's gid, from which FormGid reads it back.
  if (const uint32_t window = WindowAdd(0)) DisplayOn(kDmSetGid, form, 0, QelWord{window});
  DisplayOn(kDmSetText, form, kRidBoard, display.c_str());
  DisplayOn(kDmSetText, form, kRidGroup, group.c_str());
  // The source posting's header travels with the form as a variable. StorePosting reads it from
  // there and saves it as the header part, from which SendNextPosting takes the board name and
  // message id.
  SetVariableString(form, kVarHeader, header.c_str());
  if (followUp) {
    DisplayOn(kDmSetText, form, kRidSubject, title.c_str());
    DisplayOn(kDmSetText, form, kRidText, body.c_str());
    // Must follow the setting of the text, so that the prepared quote does not leave the field
    // marked as modified.
    DisplayOn(kDmClearModified, form, kRidText);
    DisplayOn(MSG_DISPLAY_SET_FLAG37, form, kRidText, QelWord{0});
    DisplayOn(kDmActivate, form, kRidText);
  } else {
    // StorePosting turns this variable into kNewPostingFlag. Without it, the message id in the
    // copied header, which belongs to the posting the form was opened from, would be sent along.
    SetVariableLong(form, kVarNewPosting, 1);
    DisplayOn(kDmActivate, form, kRidSubject);
  }
}

QelWord SentPostingsFolder() {
  const QelWord news = MailFolder(MailString(kStrNewsgroups));
  if (news == 0) return 0;
  // Finds the folder or makes it on first use. A new folder that cannot be inserted is deleted
  // again, so no item is left outside the tree.
  QelWord folder = Org(MSG_ORG_FIND_PATH, news, MailString(kStrPostingsSent));
  if (folder != 0) return folder;
  folder = Org(MSG_ORG_NEW_ITEM, ORG_KIND_FOLDER, kSentFolderFlags, MailString(kStrPostingsSent));
  if (folder == 0 || Org(MSG_ORG_INSERT_CHILD, news, folder) == 0) {
    if (folder != 0) Org(MSG_ORG_DELETE, folder);
    return 0;
  }
  Org(MSG_ORG_SET_DATA1X, folder, QelWord{403});
  return folder;
}

void PostField(QelWord request, uint32_t field, const char* text, size_t length) {
  // A field is sent as its number, an optional character code, the text and an end mark, in that
  // order. The code has to come before the text it describes.
  RequestNumber(request, field, 4, kAtomFieldNumber, kProtoPostField);
  QellocaleToHostRecord conversion = {text, static_cast<uint32_t>(length), 0, 1};
  char* converted = QellocaleToHost(&conversion);
  if (conversion.code != 0) RequestNumber(request, conversion.code, 2, 22, ATOM_PROTO_UNI);
  if (converted != nullptr) {
    RequestData(request, converted, conversion.length, 1, kProtoPostData);
    Mem_Free2(converted);
  } else {
    // When the conversion gives no text, the original bytes are sent with their own length, so the
    // field is not dropped.
    RequestText(request, text, static_cast<uint32_t>(length), 1, kProtoPostData);
  }
  RequestNumber(request, 0, 0, kAtomFieldEnd, kProtoPostField);
}

QelWord PostingsWaitingFolder() { return MailFolder(MailString(kStrPostingsWaitingPath)); }

}  // namespace

// A windowId of 0 opens a new form; another value shows the item in that window. A record that
// cannot be unpacked returns before anything is marked or relinked, so the window keeps the
// posting it had.
void OpenPosting(uint32_t windowId, QelWord item) {
  MailTool& t = T();
  MailRecord* r = UnpackItem(item);
  if (r == nullptr) return;
  MarkRead(item, true);
  Org(MSG_ORG_SET_DATA0, item, QelWord{kReadIcon});
  const std::string header = PostingHeader(r);
  const std::string subject = r->subject != nullptr ? r->subject : PostingValue(header, "Subject:", 0, kShortMax);
  uint32_t window = windowId;
  if (window != 0) {
    WindowRelink(window, item, true);
    DisplayAt(kDmSetTitle, window, 0, subject.c_str());
  } else {
    SetCurrentText(subject.c_str());
    OpenForm(GID_FORM_READ_POSTING);
    const QelWord form = OpenedForm(GID_FORM_READ_POSTING);
    // Zero here means either that no form opened or that no window could be registered; the record
    // is freed on this way out too.
    window = form != 0 ? WindowAdd(item) : 0;
    if (window == 0) {
      MailFree(r);
      return;
    }
    DisplayOn(kDmSetGid, form, 0, QelWord{window});
  }
  if (t.offboxOffline == 0) DisplayAt(kDmSetAttr154, window, 0, item);
  if (ItemKind(item) == MAIL_KIND_POSTING_SENT) DisplayAt(kDmSetDisabled, window, kRidFollowUp, QelWord{1});
  PostingNavigation(window, item);
  const QelWord group = GroupOf(item);
  DisplayAt(kDmSetText, window, kRidPostedOn, (std::string("Posted on - ") + ItemName(group)).c_str());
  const std::string board = PostingValue(header, "Board Name:", 0, kShortMax);
  const std::string groups = PostingValue(header, "Newsgroups:", 0, kLongMax);
  std::string text = std::string(MailString(kStrPostSubject)) + PostingValue(header, "Subject:", 0, kShortMax);
  text += MailString(kStrPostFrom) + PostingValue(header, "From:", 0, kLongMax);
  const std::string to = !board.empty() ? board : groups;
  if (!to.empty()) text += MailString(kStrPostTo) + to;
  text += MailString(kStrPostDate) + PostingValue(header, "Date:", 0, kLongMax) + "\r\n\r\n";
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    if (p->kind == PART_TEXT && p->data != nullptr) {
      // The text ends at the first zero byte or at the part's length, whichever comes first.
      text.append(reinterpret_cast<const char*>(p->data), strnlen(reinterpret_cast<const char*>(p->data), p->length));
    }
  }
  // The full header is shown below the text just for postings without a board name.
  if (board.empty()) text += MailString(kStrPostHeaders) + header;
  // Cleared before appending, since a reused window still holds the previous posting's text.
  DisplayAt(kDmClear, window, kRidText);
  AppendToObject(window, kRidText, text.c_str(), text.size());
  DisplayAt(kDmUpdate, window, 0);
  MailFree(r);
}

// For what, 0 moves by posting, 1 by newsgroup and other values by thread. The same window is used
// for the target; with no target it stays as it is.
void PostingMove(QelWord windowObject, bool next, int what) {
  const uint32_t windowId = FormGid(windowObject);
  const QelWord item = WindowItem(windowId);
  if (item == 0) return;
  QelWord target = 0;
  if (what == 0) {
    target = Org(next ? MSG_ORG_NEXT_SAME_KIND : MSG_ORG_PREV_SAME_KIND, item);
  } else {
    const QelWord base = FindPath(MailString(kStrPostingsIncomingPath));
    if (base == 0) return;
    std::vector<QelWord> groups, threads;
    Collect(base, &groups, &threads);
    // Moving by group or thread lands on the first posting of the neighbour in both directions, so
    // going back does not reach its last posting.
    target = what == 1 ? FirstPosting(Neighbour(groups, GroupOf(item), next))
                       : FirstPosting(Neighbour(threads, ItemParent(item), next));
  }
  if (target == 0) return;
  // Every folder above it up to the postings' folder is opened, so that
  // the Stashery view can show it.
  for (QelWord p = ItemParent(target); p != 0; p = ItemParent(p)) {
    // The climb ends at the folder with this name, which is itself not opened. If no folder above
    // has the name, the climb goes on to the top.
    if (SameName(p, MailString(kStrPostingsIncomingName))) break;
    Org(MSG_ORG_OR_FLAGS2, p, QelWord{ORG_FLAG_OPEN});
    Org(MSG_ORG_REFRESH, p);
  }
  Org(MSG_ORG_SELECT, ObjectOf(GID_FORM_STASHERY_VIEW, 1), target);
  OpenPosting(windowId, target);
}

void FollowUp(QelWord windowObject, uint32_t command) {
  const uint32_t windowId = FormGid(windowObject);
  const QelWord item = WindowItem(windowId);
  MailRecord* r = UnpackItem(item);
  if (r == nullptr) return;
  const std::string header = PostingHeader(r);
  if (command == 35) {
    ReplyToAuthor(windowId, r, header);
  } else {
    // Command 35 was handled above, 34 quotes as a follow-up, and other values start a new posting
    // to the same group.
    PostingForm(r, header, item, command == 34, windowId);
  }
  MailFree(r);
}

void NewPostingFromEntry(QelWord entry) {
  MailRecord* r = UnpackItem(entry);
  if (r == nullptr) return;
  // Window id 0 will do because PostingForm uses it just for follow-ups, to read the selection or
  // to answer the author.
  PostingForm(r, PostingHeader(r), entry, false, 0);
  MailFree(r);
}

bool StorePosting(QelWord windowObject, bool writeBack) {
  const uint32_t windowId = FormGid(windowObject);
  MailRecord* r = MailNew();
  if (r == nullptr) return false;
  r->mailKind = 5;
  const std::string subject = ObjectFieldText(windowObject, kRidSubject).text;
  if (!subject.empty()) r->subject = TextCopy(subject.c_str());
  const std::string group = ObjectFieldText(windowObject, kRidGroup).text;
  if (!group.empty()) r->to = TextCopy(group.c_str());
  const std::string text = ObjectFieldText(windowObject, kRidText).text;
  MailAddPiece(r, PART_TEXT, text.data(), static_cast<uint32_t>(text.size()));
  const char* header = GetVariableString(windowObject, kVarHeader);
  // Copies at most 65000 bytes of the header. The part is added even when the header is empty.
  const std::string headerText = header != nullptr ? std::string(header, strnlen(header, 65000)) : "";
  MailAddPiece(r, PART_POSTING_HEADER, headerText.data(), static_cast<uint32_t>(headerText.size()));
  // With writeBack the item linked to the window is overwritten; without it, or when the window
  // has no item, a new waiting posting is made.
  const QelWord existing = writeBack ? WindowItem(windowId) : 0;
  QelWord item = existing;
  if (item == 0) {
    const QelWord folder = PostingsWaitingFolder();
    const uint32_t flags = GetVariableLong(windowObject, kVarNewPosting) != 0 ? 0x1000028u : 40u;
    item = folder != 0 ? Org(MSG_ORG_NEW_ITEM, MAIL_KIND_POSTING_WAITING, flags, subject.c_str()) : 0;
    if (item != 0 && Org(MSG_ORG_INSERT_CHILD, folder, item) == 0) {
      Org(MSG_ORG_DELETE, item);
      item = 0;
    }
  }
  // As for composed mail: a failed write leaves no empty posting behind,
  // keeps what an edited one held, and is told.
  if (item == 0 || PackAndWrite(item, r) == 0) {
    // Just an item made in this call is deleted. The message is chosen from the record, so the
    // record is freed after it.
    if (item != 0 && existing == 0) Org(MSG_ORG_DELETE, item);
    InfoBox("%s", StoreFailureText(r));
    MailFree(r);
    return false;
  }
  if (existing != 0) {
    // The item's name is the subject, which may have been edited. A new item got its name when
    // made, and is linked to the window instead so that a later write-back finds it.
    Org(MSG_ORG_SET_NAME, item, subject.c_str());
  } else {
    WindowRelink(windowId, item, false);
  }
  MailFree(r);
  return true;
}

void EditWaitingPosting(QelWord item) {
  // An item already open is brought to the front, so that two windows do not edit the same
  // posting.
  if (const uint32_t open = WindowOfItem(item)) {
    DisplayAt(kDmBringToFront, open, 0);
    return;
  }
  MailRecord* r = UnpackItem(item);
  if (r == nullptr) return;
  const std::string header = PostingHeader(r);
  SetCurrentText(r->subject != nullptr ? r->subject : "");
  OpenForm(GID_FORM_EDIT_POSTING);
  const QelWord form = OpenedForm(GID_FORM_EDIT_POSTING);
  if (form != 0) {
    if (const uint32_t window = WindowAdd(item)) DisplayOn(kDmSetGid, form, 0, QelWord{window});
    if (r->subject != nullptr) DisplayOn(kDmSetText, form, kRidSubject, r->subject);
    if (r->to != nullptr) DisplayOn(kDmSetText, form, kRidGroup, r->to);
    for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
      if (p->kind == PART_TEXT && p->data != nullptr) {
        // Passed without a length, so this relies on the zero that UnpackBlock puts after each
        // part's data.
        DisplayOn(kDmAppendText, form, kRidText, reinterpret_cast<const char*>(p->data));
      }
    }
    SetVariableString(form, kVarHeader, header.c_str());
    std::string board = PostingValue(header, "Board Name:", 0, kShortMax);
    if (board.empty() && r->to != nullptr) board = r->to;
    DisplayOn(kDmSetText, form, kRidBoard, board.c_str());
    DisplayOn(kDmUpdate, form, 0);
  }
  MailFree(r);
}

void DeleteWindowPosting(QelWord windowObject) {
  const uint32_t windowId = FormGid(windowObject);
  const QelWord item = WindowItem(windowId);
  if (item == 0) return;
  // Fetched before the deletion, as the item's place among its neighbours is gone afterwards. The
  // window is also unlinked first, so it never refers to a deleted item.
  const QelWord next = Org(MSG_ORG_NEXT_SAME_KIND, item);
  WindowRelink(windowId, 0, false);
  Org(MSG_ORG_DELETE, item);
  if (next != 0) {
    OpenPosting(windowId, next);
  } else {
    WindowRemove(windowId);
    DisplayAt(kDmClose, windowId, 0);
  }
}

void SendWaitingPostings() {
  SetState(MAIL_STATE_SEND_POSTINGS);
  // The counter is the position of the next posting to try in the waiting folder, and equals the
  // number that failed in this run.
  T().autoSession.postingCounter = 0;
  SendNextPosting();
}

// Sends one posting and returns; PostingSent calls it again with the outcome. When there is
// nothing to send at the counter's position, the run ends with AutoStep.
void SendNextPosting() {
  MailTool& t = T();
  const QelWord folder = PostingsWaitingFolder();
  const QelWord item = folder != 0 ? Org(MSG_ORG_NTH_CHILD, folder, QelWord(t.autoSession.postingCounter)) : 0;
  MailRecord* r = item != 0 ? UnpackItem(item) : nullptr;
  if (r == nullptr || r->subject == nullptr || r->to == nullptr) {
    MailFree(r);
    t.sendItem = 0;
    AutoStep(6);
    return;
  }
  t.sendItem = item;
  const std::string header = PostingHeader(r);
  std::string board = PostingValue(header, "Board Name:", 0, kShortMax);
  if (board.empty()) board = r->to;
  char line[256];
  // The board name is cut to 100 characters, which leaves 155 of the 256 for the rest of the line
  // and one for the ending zero.
  wsprintf(line, MailString(kStrSendingPosting), board.substr(0, 100).c_str());
  StatusLine((std::string(line) + "...").c_str());
  const QelWord request = NewRequest(kProtoPostData, "yp");
  if (request != 0) {
    PostField(request, kFieldGroup, r->to, std::strlen(r->to));
    RequestMark(request);
    PostField(request, kFieldSubject, r->subject, std::strlen(r->subject));
    RequestMark(request);
    const std::string id = PostingValue(header, "Message-ID:", 0, kLongMax);
    if ((Org(MSG_ORG_GET_FLAGS2, item) & kNewPostingFlag) == 0 && !id.empty()) {
      PostField(request, kFieldMessageId, id.c_str(), id.size());
      RequestMark(request);
    }
    for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
      if (p->kind != PART_TEXT || p->data == nullptr) continue;
      const auto* data = reinterpret_cast<const char*>(p->data);
      PostField(request, kFieldText, data, strnlen(data, p->length));
    }
    RequestSend(request);
  }
  // The posting is kept among the sent ones with today's date and the
  // member as its author.
  char now[32] = "";
  QellocaleFormatNow(now, sizeof now);
  now[sizeof now - 1] = 0;
  // These changes touch the unpacked record, not the waiting item, which keeps what it held should
  // the sending fail.
  TextFree(&r->date);
  r->date = TextCopy(now);
  TextFree(&r->from);
  if (!t.screenName.empty()) r->from = TextCopy(t.screenName.c_str());
  if (const QelWord sent = SentPostingsFolder()) {
    const QelWord copy = Org(MSG_ORG_NEW_ITEM, MAIL_KIND_POSTING_SENT, QelWord{40}, r->subject);
    if (copy != 0) {
      Org(MSG_ORG_SET_TAG, copy, t.tag);
      if (Org(MSG_ORG_INSERT_CHILD, sent, copy) != 0) {
        // WriteNewItem deletes the copy if its data cannot be written, so an empty posting does
        // not stay among the sent ones.
        WriteNewItem(copy, r);
      } else {
        Org(MSG_ORG_DELETE, copy);
      }
    }
  }
  MailFree(r);
}

void PostingSent(bool done) {
  MailTool& t = T();
  if (done) {
    // Deleting moves the later postings up, so the counter stays; a failed one remains and is
    // stepped over. With A, B, C waiting and B failing: A goes at 0, B fails at 0, C goes at 1,
    // and position 1 is then empty.
    if (t.sendItem != 0) Org(MSG_ORG_DELETE, t.sendItem);
  } else {
    ++t.autoSession.postingCounter;
  }
  t.sendItem = 0;
  SendNextPosting();
}

}  // namespace mail
