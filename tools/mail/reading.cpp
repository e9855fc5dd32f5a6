// Reading mail: a mail item opened in a reading window (fetched from the
// host when it is not stored), the window's buttons and navigation, the
// body filled into its rich-text view, moving to the next or previous mail,
// deleting, saving a read mail into a Stashery folder, and the read batch.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/gid.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "windows.h"

namespace mail {

namespace {

// Object ids inside the reading window, followed by two byte limits: text and long data go out in
// pieces of at most kCollectMax, and AppendData sends up to kWholeMax in one call.
enum : uint32_t {
  kRidView = 1,
  kRidPrevious = 10,
  kRidNext = 11,
  kRidDownloadNow = 20,
  kRidDownloadLater = 21,
  kRidStashery = 22,
  kRidReply = 30,
  kRidForward = 31,
  kRidReplyAll = 32,
  kRidPosition = 40,
  kCollectMax = 32000,
  kWholeMax = 63999,
};
// The 0x88 given to the item made in OpenForOtherTool contains this bit; the 40 (0x28) given to
// the copy in SaveToFolder does not.
constexpr uint32_t kListedFromHost = 0x80;
enum : uint16_t { kSessionCanAsk = 26, kRichInsert = 8 };

// Looks at the parent's kind, while HostListed looks at the item's own flag, so the two can differ
// for the same item.
bool ListFolder(QelWord item) { return ItemKind(ItemParent(item)) == MAIL_KIND_LIST_FOLDER; }
bool HostListed(QelWord item) { return (Org(MSG_ORG_GET_FLAGS2, item) & kListedFromHost) != 0; }

// Both messages are worded negatively, so shown = true sends 0 to each. Hiding also disables the
// object.
void Show(uint32_t windowId, uint32_t rid, bool shown) {
  DisplayAt(kDmSetInvisible, windowId, rid, QelWord{shown ? 0u : 1u});
  DisplayAt(kDmSetDisabled, windowId, rid, QelWord{shown ? 0u : 1u});
}

void Insert(uint32_t windowId, const void* data, uint32_t length) {
  if (length != 0) Send(SVC_RICHTEXT, kRichInsert, data, QelWord{length}, QelWord{windowId}, QelWord{kRidView});
}

// Raw and picture data go to the view's object: in pieces of 32,000 bytes
// when longer than 63,999.
void AppendData(uint32_t windowId, const uint8_t* data, uint32_t length) {
  // 63,999 bytes still go in one call; 70,000 go as 32,000, 32,000 and 6,000.
  if (length > kWholeMax) {
    for (uint32_t at = 0; at < length; at += kCollectMax) {
      AppendBytes(windowId, kRidView, data + at, length - at < kCollectMax ? length - at : uint32_t{kCollectMax});
    }
  } else if (length != 0) {
    AppendBytes(windowId, kRidView, data, length);
  }
}

// The list object of the mailbox form on its current tab, and the
// organizer view of the Stashery form.
QelWord MailboxList() { return ObjectOf(GID_FORM_MAILBOX, MailboxTab() + 91); }
QelWord StasheryView() { return ObjectOf(GID_FORM_STASHERY_VIEW, 1); }

// The item of the mail being read: the new-mail list's item with its id,
// else the current item.
QelWord ReadItem(const MailRecord* r) {
  const QelWord folder = TemporaryFolder("newmail", false);
  const QelWord listed = folder != 0 ? Org(MSG_ORG_FIND_CHILD, folder, QelWord{0}, r->mailId) : 0;
  // The result can still be 0 when neither a list item nor a current item exists, so StoreReadMail
  // tests for it.
  return listed != 0 ? listed : T().currentItem;
}

// Takes the first entry off the batch and requests its mail. ReadBatchEnded calls this again after
// each mail, which keeps the batch moving until the list is empty and the state returns to idle.
void ReadBatchNext() {
  MailTool& t = T();
  const QelWord entry = t.readBatch != 0 ? Org(MSG_ORG_LIST_NTH, t.readBatch, QelWord{0}) : 0;
  if (entry == 0) {
    if (t.readBatch != 0) Org(MSG_ORG_LIST_FREE, t.readBatch);
    // Zero marks that no list exists, so that the next ReadBatchAdd starts a new one instead of
    // extending the freed one.
    t.readBatch = 0;
    t.currentItem = 0;
    SetState(MAIL_STATE_IDLE);
    return;
  }
  // The entry leaves the list before its mail is requested, so a mail that cannot be stored is not
  // tried again in this batch. Removing returns the list to use from now on, which must be kept.
  t.readBatch = Org(MSG_ORG_LIST_REMOVE_NTH, t.readBatch, QelWord{0});
  SetState(MAIL_STATE_READ_BATCH);
  t.currentItem = entry;
  ReadRequest(ItemData1(entry), (ItemData2(entry) & MAIL_FLAG_SENT) == 0, false, 0);
}

// The attached file's buttons of a mail that names one and has a mail id.
void ShowFileButtons(uint32_t windowId, const MailRecord* r) {
  // Without a mail id there is nothing to request the file by, so the buttons stay as Navigation
  // left them, hidden.
  if (FindAttachment(r) == nullptr || r->mailId == 0) return;
  Show(windowId, kRidDownloadNow, true);
  if (T().offboxOffline == 0) Show(windowId, kRidDownloadLater, true);
}

}  // namespace

// Starts by hiding all four buttons and clearing the position, then shows only what applies to
// this item, because a reused window still carries the state of the mail before. The download
// buttons are hidden too, so a caller that wants them must call ShowFileButtons afterwards.
void Navigation(uint32_t windowId, QelWord item) {
  for (uint32_t rid : {kRidNext, kRidPrevious, kRidDownloadNow, kRidDownloadLater}) Show(windowId, rid, false);
  DisplayAt(kDmClear, windowId, kRidPosition);
  const QelWord parent = ItemParent(item);
  const QelWord kind = ItemKind(parent);
  uint32_t position = 0, total = 0;
  if (kind == ORG_KIND_FOLDER) {
    // In an ordinary folder only neighbours of the same kind count, so that other things filed
    // between two mails are stepped over. NextOrPrevious moves by the same rule.
    if (Org(MSG_ORG_NEXT_SAME_KIND, item) != 0) Show(windowId, kRidNext, true);
    if (Org(MSG_ORG_PREV_SAME_KIND, item) != 0) Show(windowId, kRidPrevious, true);
    // One call gives both numbers: the total as its result and the item's position through the
    // pointer.
    total = static_cast<uint32_t>(Org(MSG_ORG_POSITION, item, &position));
  } else if (kind == MAIL_KIND_LIST_FOLDER) {
    if (ItemNext(item) != 0) Show(windowId, kRidNext, true);
    if (Org(MSG_ORG_PREV, item) != 0) Show(windowId, kRidPrevious, true);
    total = static_cast<uint32_t>(Org(MSG_ORG_COUNT_CHILDREN, parent));
    // The index counts from 0 and the text from 1: the first of five mails has index 0 and is
    // shown as position 1.
    position = static_cast<uint32_t>(Org(MSG_ORG_SIBLING_INDEX, item)) + 1;
  }
  // The total stays 0 under a parent of any other kind, and then the position remains blank.
  if (total != 0) {
    char text[64];
    wsprintf(text, MailString(kStrPosition), static_cast<unsigned long>(position), static_cast<unsigned long>(total));
    DisplayAt(kDmSetText, windowId, kRidPosition, text);
  }
  if (kind != MAIL_KIND_LIST_FOLDER) DisplayAt(kDmSetInvisible, windowId, kRidStashery, QelWord{0});
}

// Prepares a window for the mail and inserts only its header; the caller adds the body. With
// windowId 0 a new form is opened, otherwise that window is reused for the item. Returns the
// window's id, or 0 when no window could be had, in which case the caller must not fill a body.
uint32_t SetUpReadingWindow(const MailRecord* r, QelWord item, uint32_t windowId) {
  MailTool& t = T();
  const char* subject = r->subject != nullptr ? r->subject : "";
  uint32_t window = windowId;
  if (window != 0) {
    // A mail gone on the host that stayed only for this window goes now.
    if (const QelWord waiting = WindowRelink(window, item, true)) Org(MSG_ORG_DELETE, waiting);
    DisplayAt(kDmSetTitle, window, 0, subject);
  } else {
    SetCurrentText(subject);
    OpenForm(GID_FORM_READ_MAIL);
    const QelWord form = OpenedForm(GID_FORM_READ_MAIL);
    if (form == 0) return 0;
    window = WindowAdd(item);
    if (window == 0) return 0;
    // The form takes the id from WindowAdd as its own, and from here on every DisplayAt call
    // reaches the window through that id.
    DisplayOn(kDmSetGid, form, 0, QelWord{window});
    // During a read from the host, the window is remembered so that ReadEnded can refresh it when
    // the mail is complete.
    if (t.state == MAIL_STATE_READ) t.readingWindow = window;
    DisplayAt(kDmStreamBegins, window, kRidView);
  }
  if (t.offboxOffline == 0) DisplayAt(kDmSetAttr154, window, 0, item);
  const bool haveId = r->mailId != 0;
  for (uint32_t rid : {kRidReply, kRidForward}) DisplayAt(kDmSetDisabled, window, rid, QelWord{haveId ? 0u : 1u});
  // Replying to all needs at least two recipients: one To and no Cc gives 1 and disables the
  // button, one of each gives 2 and does not.
  if (!haveId || r->toCount + r->ccCount < 2) DisplayAt(kDmSetDisabled, window, kRidReplyAll, QelWord{1});
  Navigation(window, item);
  ShowFileButtons(window, r);
  // A reused window still holds the previous mail's text, which has to go before the new header is
  // inserted.
  DisplayAt(kDmClear, window, kRidView);
  std::string header = HeaderMarkup(r);
  // A mail read from the host is shown before its picture parts arrive:
  // its list line's flags tell that it holds pictures.
  const uint32_t flags = RecordFlags(r) | (item != 0 ? ItemData2(item) : 0u);
  if ((flags & MAIL_FLAG_PICTURES) != 0) header += MailString(kStrPictureHint);
  header += "\r\n";
  Insert(window, header.data(), static_cast<uint32_t>(header.size()));
  DisplayAt(kDmUpdate, window, 0);
  return window;
}

// Fills the view from the mail's parts. Short text parts are gathered into one buffer of at most
// 32,000 bytes to save insert calls, and flush sends what has been gathered; with an empty buffer
// it does nothing, since Insert skips length 0.
void BodyFill(uint32_t windowId, const MailRecord* r) {
  WaitOn();
  DisplayAt(kDmStreamBegins, windowId, kRidView);
  std::string collected;
  auto flush = [&] {
    Insert(windowId, collected.data(), static_cast<uint32_t>(collected.size()));
    collected.clear();
  };
  for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
    const auto* data = reinterpret_cast<const char*>(p->data);
    if (data == nullptr || p->length == 0) continue;
    if (p->kind == PART_TEXT || IsMarkupKind(p->kind)) {
      // Text ends at its first zero byte, or at the part's length when it has none.
      const uint32_t length = static_cast<uint32_t>(strnlen(data, p->length));
      if (length > kCollectMax) {
        // A part too long for the buffer is sent directly, so the text gathered before it must go
        // first to keep the order.
        flush();
        for (uint32_t at = 0; at < length; at += kCollectMax) {
          Insert(windowId, data + at, length - at < kCollectMax ? length - at : uint32_t{kCollectMax});
        }
      } else {
        // With 30,000 bytes gathered and 3,000 arriving, the sum of 33,000 is over the limit: the
        // 30,000 are sent and the 3,000 start a new buffer.
        if (collected.size() + length > kCollectMax) flush();
        collected.append(data, length);
      }
    } else if (p->kind == PART_RAW) {
      AppendData(windowId, p->data, p->length);
    } else if (p->kind == PART_BINARY) {
      // Binary data bypasses the buffer, so the text in front of it has to be sent first or it
      // would land behind.
      flush();
      AppendData(windowId, p->data, p->length);
    }
  }
  // The last gathered text is still in the buffer here and must be in the view before the stream
  // ends.
  flush();
  DisplayAt(kDmStreamEnd, windowId, kRidView);
  WaitOff();
}

// Ends in one of four ways: a window already showing the item comes to the front, the picture
// question is opened, a stored mail is shown at once, or the mail is requested from the host. A
// nonzero windowId reuses that window, as when moving to the next mail.
void OpenMailItem(uint32_t windowId, QelWord item, bool checkPictures) {
  MailTool& t = T();
  if (item == 0) return;
  if (windowId == 0) {
    if (const uint32_t open = WindowOfItem(item)) {
      DisplayAt(kDmBringToFront, open, 0);
      MarkRead(item, true);
      return;
    }
  }
  const uint32_t flags = ItemData2(item);
  if (checkPictures && (flags & MAIL_FLAG_PICTURES) != 0 && RecordValue(GID_MAIL_NO_PICTURE_ASK) == 0 &&
      !(HostListed(item) && MailboxTab() == 2)) {
    if (windowId != 0) DisplayAt(kDmClose, windowId, 0);
    ToolPostMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, 3, GID_FORM_PICTURES_ASK, 0, 0);
    // The item is kept as the current one because the question's form is opened without it: its
    // message carries only the form's id.
    t.currentItem = item;
    return;
  }
  MailRecord* r = UnpackItem(item);
  const bool isNew = (flags & (MAIL_FLAG_SENT | MAIL_FLAG_READ)) == 0;
  // A record that is absent or incomplete cannot be shown from storage, so the mail has to come
  // from the host, or the member is asked to sign on.
  if (r == nullptr || r->incomplete != 0) {
    if (Send(SVC_SESSION, kSessionCanAsk) != 0) {
      SetState(MAIL_STATE_READ);
      t.readingWindow = windowId;
      t.currentItem = item;
      // ShowPendingDisplay shows the mail only while this flag is set and the state is still
      // MAIL_STATE_READ. readingWindow tells it which window to use, 0 meaning a new one.
      t.displayPending = true;
      t.cancelRequested = 0;
      ReadRequest(ItemData1(item), isNew, false, 0);
    } else {
      InfoBox("%s", MailString(kStrSignOnToView));
    }
    MailFree(r);
    return;
  }
  // isNew rests on flags read before MarkRead below, so it still tells whether the mail was unread
  // when opened.
  if (isNew && ListFolder(item)) MarkRequest(r->mailId, 3);
  if ((flags & MAIL_FLAG_SENT) == 0 && ListFolder(item)) FileCopy(r, true, item);
  MarkRead(item, true);
  const uint32_t window = SetUpReadingWindow(r, item, windowId);
  if (window != 0) BodyFill(window, r);
  MailFree(r);
}

// Shows a mail by its id for another tool. The three temporary folders are searched in order and
// the first copy that unpacks is shown; if there is none, an item in "dlmger" becomes the current
// one and its mail is requested from the host.
void OpenForOtherTool(QelWord item) {
  MailTool& t = T();
  const uint32_t mailId = ItemData1(item);
  if (item == 0 || mailId == 0) return;
  for (const char* key : {"dlmger", "newmail", "oldmail"}) {
    const QelWord folder = TemporaryFolder(key, false);
    const QelWord copy = folder != 0 ? Org(MSG_ORG_FIND_CHILD, folder, QelWord{0}, mailId) : 0;
    if (copy == 0) continue;
    MailRecord* r = UnpackItem(copy);
    if (r == nullptr) continue;
    if (const uint32_t open = WindowOfItem(copy)) {
      DisplayAt(kDmBringToFront, open, 0);
    } else if (const uint32_t window = SetUpReadingWindow(r, copy, 0)) {
      for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
        if (p->data == nullptr) continue;
        if (p->kind == PART_TEXT || IsMarkupKind(p->kind)) {
          const auto* text = reinterpret_cast<const char*>(p->data);
          AppendToObject(window, kRidView, text, strnlen(text, p->length));
        } else {
          AppendData(window, p->data, p->length);
        }
      }
    }
    MailFree(r);
    return;
  }
  QelWord downloads = TemporaryFolder("dlmger", true);
  // Searched once more because the loop also passes over a copy that would not unpack; that item
  // is then reused instead of adding a second one with the same id.
  QelWord copy = downloads != 0 ? Org(MSG_ORG_FIND_CHILD, downloads, QelWord{0}, mailId) : 0;
  if (copy == 0 && downloads != 0) {
    copy = NewMailItem(MAIL_KIND_LISTED, 0x88, ItemName(item).c_str(), mailId);
    if (copy != 0 && Org(MSG_ORG_APPEND_CHILD, downloads, copy) == 0) {
      // An item that found no place in the folder belongs to nothing and is deleted here.
      Org(MSG_ORG_DELETE, copy);
      copy = 0;
    }
  }
  if (copy == 0) return;
  t.currentItem = copy;
  SetState(MAIL_STATE_READ);
  t.readingWindow = 0;
  t.displayPending = true;
  t.cancelRequested = 0;
  ReadRequest(mailId, false, false, 0);
}

// Shows the header of a requested mail once. The flag is cleared before anything else, so later
// calls for the same mail do nothing, and if the state has changed in the meantime the display is
// dropped.
void ShowPendingDisplay(MailRecord* r) {
  MailTool& t = T();
  if (!t.displayPending) return;
  t.displayPending = false;
  if (t.state != MAIL_STATE_READ || r == nullptr) return;
  const uint32_t window = SetUpReadingWindow(r, t.currentItem, t.readingWindow);
  if (window != 0) t.readingWindow = window;
}

void StoreReadMail(MailRecord* r) {
  const QelWord item = ReadItem(r);
  const bool listed = item != 0 && ListFolder(item);
  // A mail that cannot be stored whole (too large, or the disk full) is
  // not stored cut down: the member is told, no copy is filed and the host
  // keeps it unread.
  const bool stored = item != 0 && PackAndWrite(item, r) != 0;
  if (item != 0 && !stored) {
    InfoBox("%s", StoreFailureText(r));
  } else if (item == 0 || (ItemData2(item) & MAIL_FLAG_SENT) == 0) {
    FileCopy(r, true, item);
  }
  // The host is told only about a mail that was requested as new, stands in a list folder and was
  // stored whole.
  if (T().readNew && listed && stored && r->incomplete == 0) MarkRequest(r->mailId, 3);
  // Reset whatever the outcome, so that the setting does not carry over to the next mail read.
  T().readNew = false;
}

void ReadEnded(MailRecord* r) {
  MailTool& t = T();
  // Must be cleared before StoreReadMail, which reports the mail to the host only when incomplete
  // is 0.
  r->incomplete = 0;
  // A mail without parts shows its header now.
  ShowPendingDisplay(r);
  StoreReadMail(r);
  if (t.readingWindow != 0) {
    const QelWord item = WindowItem(t.readingWindow);
    // Refreshing the navigation hides the attached file's buttons; the
    // mail just read brings them back.
    if (item != 0) {
      Navigation(t.readingWindow, item);
      ShowFileButtons(t.readingWindow, r);
    }
    DisplayAt(kDmUpdate, t.readingWindow, 0);
  }
}

// Moves within the same window: the target is selected in the list it belongs to and then opened
// under the current window id. At either end there is no target and nothing changes.
void NextOrPrevious(QelWord window, bool next) {
  const uint32_t windowId = FormGid(window);
  const QelWord item = WindowItem(windowId);
  if (item == 0) return;
  QelWord target;
  if (ListFolder(item)) {
    target = next ? ItemNext(item) : Org(MSG_ORG_PREV, item);
  } else {
    target = Org(next ? MSG_ORG_NEXT_SAME_KIND : MSG_ORG_PREV_SAME_KIND, item);
  }
  if (target == 0) return;
  Org(MSG_ORG_SELECT, HostListed(target) ? MailboxList() : StasheryView(), target);
  OpenMailItem(windowId, target, true);
}

void DeleteWindowMail(QelWord window) {
  const uint32_t windowId = FormGid(window);
  const QelWord item = WindowItem(windowId);
  if (item == 0) return;
  if (RecordValue(GID_CONFIRM_DELETE_ITEM) != 0 &&
      QEmsg(MailString(kStrConfirmDelete), "Qelora", MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  const QelWord kind = ItemKind(item);
  // Postings are simply deleted; the steps below that tell the host and show the next mail are for
  // mail only.
  if (kind == MAIL_KIND_POSTING || kind == MAIL_KIND_POSTING_WAITING || kind == MAIL_KIND_POSTING_SENT) {
    Org(MSG_ORG_DELETE, item);
    return;
  }
  QelWord next;
  if (SessionOnline() && HostListed(item)) {
    MarkRequest(ItemData1(item), MailboxTab() == 2 ? 6 : 4);
    // The neighbour is looked up before the item is deleted, since afterwards there is no place
    // left to search from.
    next = ItemNext(item);
    if (next != 0) Org(MSG_ORG_SELECT, MailboxList(), next);
  } else {
    next = Org(MSG_ORG_NEXT_SAME_KIND, item);
    if (next != 0) Org(MSG_ORG_SELECT, StasheryView(), next);
  }
  // The window is unhooked first, so that it stays open: it shows the next
  // mail, or nothing when there is none.
  WindowRelink(windowId, 0, false);
  Org(MSG_ORG_DELETE, item);
  if (next != 0) {
    OpenMailItem(windowId, next, true);
  } else {
    DisplayAt(kDmClear, windowId, kRidView);
    for (uint32_t rid : {kRidNext, kRidPrevious, kRidDownloadNow, kRidDownloadLater}) Show(windowId, rid, false);
    DisplayAt(kDmClear, windowId, kRidPosition);
    DisplayAt(kDmUpdate, windowId, 0);
  }
}

// Files a copy of the active window's mail in the folder. The copy is created, placed, given its
// flags and only then written; the member hears of success only after the write.
void SaveToFolder(QelWord folder) {
  const uint32_t windowId = FormGid(ActiveForm());
  const QelWord item = WindowItem(windowId);
  if (folder == 0 || item == 0 || FindPath(MailString(kStrMail)) == 0) return;
  MailRecord* r = UnpackItem(item);
  if (r == nullptr) return;
  // A mail whose id is already in the folder is not saved a second time, and no message is shown.
  if (Org(MSG_ORG_FIND_CHILD, folder, QelWord{MAIL_KIND_LISTED}, r->mailId) != 0) {
    MailFree(r);
    return;
  }
  // The list item's file and picture flags are added to those worked out from the record, so a
  // picture mail is recognised even when only its list line says so.
  const uint32_t flags = RecordFlags(r) | (ItemData2(item) & (MAIL_FLAG_FILE | MAIL_FLAG_PICTURES));
  if ((flags & MAIL_FLAG_PICTURES) != 0 && !PictureSpace()) {
    InfoBox("%s", MailString(kStrDiskFull));
    MailFree(r);
    return;
  }
  const bool sent = (ItemData2(item) & MAIL_FLAG_SENT) != 0;
  const std::string line = MailListLine(r, !sent);
  const QelWord copy = NewMailItem(MAIL_KIND_LISTED, 40, line.c_str(), r->mailId);
  if (copy == 0 || Org(MSG_ORG_APPEND_CHILD, folder, copy) == 0) {
    // A copy that was created but could not be placed in the folder is removed again.
    if (copy != 0) Org(MSG_ORG_DELETE, copy);
    MailFree(r);
    return;
  }
  Org(MSG_ORG_SET_DATA2, copy, flags | (sent ? uint32_t{MAIL_FLAG_SENT} : 0u));
  SetIcon(copy);
  // Only a copy that holds the mail is reported as saved; an empty one
  // would also stop the mail from being saved there again.
  if (!WriteNewItem(copy, r)) {
    InfoBox("%s", StoreFailureText(r));
    MailFree(r);
    return;
  }
  const std::string name = ItemName(folder);
  char text[512];
  wsprintf(text, MailString(kStrSavedInto), name.c_str());
  // The download is offered only while the item is one listed from the host; the saved message is
  // then part of the question, so the member sees one box instead of two.
  if (FindAttachment(r) != nullptr && HostListed(item)) {
    const std::string asked = std::string(text) + " " + MailString(kStrDownloadAsk);
    if (QEmsg(asked.c_str(), "Qelora", MB_YESNO | MB_ICONQUESTION) == IDYES) FileRequestNow(windowId);
  } else {
    InfoBox("%s", text);
  }
  MailFree(r);
}

void ReadBatchAdd(QelWord item) {
  MailTool& t = T();
  if (item == 0) return;
  if (Org(MSG_ORG_IS_STORED, item) == 0) {
    t.readBatch = Org(MSG_ORG_NEW_VIEW_NODE, t.readBatch, item);
    // When the tool is busy the item just waits in the list until ReadBatchNext runs again.
    if (t.state == MAIL_STATE_IDLE) ReadBatchNext();
  }
  if (const uint32_t window = WindowOfItem(item)) {
    Navigation(window, item);
    DisplayAt(kDmUpdate, window, 0);
  }
}

void ReadBatchEnded(MailRecord* r) {
  MailTool& t = T();
  r->incomplete = 0;
  WaitOff();
  const QelWord item = t.currentItem;
  const uint32_t flags = RecordFlags(r) | (item != 0 ? ItemData2(item) : 0);
  if ((flags & MAIL_FLAG_PICTURES) != 0 && !PictureSpace()) {
    StatusLine(MailString(kStrDiskFull));
    MarkRequest(r->mailId, 2);
    // Gives up the rest of the batch when there is no room for pictures. Each entry is taken off
    // the list before it is deleted, so the list never holds a deleted item.
    for (QelWord e; t.readBatch != 0 && (e = Org(MSG_ORG_LIST_NTH, t.readBatch, QelWord{0})) != 0;) {
      t.readBatch = Org(MSG_ORG_LIST_REMOVE_NTH, t.readBatch, QelWord{0});
      Org(MSG_ORG_DELETE, e);
    }
    if (t.readBatch != 0) Org(MSG_ORG_LIST_FREE, t.readBatch);
    t.readBatch = 0;
    // ReadBatchNext already took the current item off the list, so the loop above did not reach
    // it.
    if (item != 0) Org(MSG_ORG_DELETE, item);
    t.currentItem = 0;
    SetState(MAIL_STATE_IDLE);
    return;
  }
  // The item stays unstored (it can be read again); the member is told.
  if (item != 0 && PackAndWrite(item, r) == 0) StatusLine(StoreFailureText(r));
  // The batch goes on even when this mail could not be stored.
  ReadBatchNext();
}

}  // namespace mail
