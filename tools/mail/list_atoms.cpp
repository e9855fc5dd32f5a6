// The mail-list protocol (ATOM_PROTO_MIPLIST): lines of new, old and sent
// mail and of unread postings, and the host's questions about the items
// selected in an organizer view of the stream's form.
#include <cstring>

#include "mail_internal.h"
#include "outside_calls.h"
#include "qel/atoms.h"
#include "qel/gid.h"

namespace mail {

namespace {

// The list line is kept in a buffer of 288 bytes.
constexpr size_t kLineMax = 287;

// One atom's arguments as ListAtom unpacks them for a handler. What a handler returns becomes the
// answer of ListAtom, while the return code goes out through result.
struct ListCall {
  uint32_t* result;
  const uint8_t* data;
  uint32_t length;
  uint32_t sid;
  QelWord object;
  QelWord value;
  uint16_t codePage;

  uint32_t Number() const { return AtomNumber(data, length); }
  std::string Text() const { return HostText(data, length, codePage); }
};

ListState& L() { return T().list; }

// Adds text to the current line up to kLineMax bytes in total: with 280 bytes held, at most 7 more
// are taken. A full line drops further text silently.
void AppendLine(const std::string& text) {
  ListState& l = L();
  const size_t had = l.lineText != nullptr ? std::strlen(l.lineText) : 0;
  if (had >= kLineMax) return;
  const size_t take = CutOnCharacter(text.c_str(), text.size(), kLineMax - had);
  TextAppend(&l.lineText, text.c_str(), take);
}

// A cancel by the member ends the list: the stream closes.
void CancelList(ListCall& c) {
  MailTool& t = T();
  t.cancelRequested = 0;
  // With the list marked closed, a later End returns early, so a cancelled list neither closes the
  // folder nor posts broadcast 42.
  t.list.listOpen = 0;
  SetState(MAIL_STATE_IDLE);
  WaitOff();
  *c.result = ATOM_RC_CLOSE;
}

QelWord Begin(ListCall& c) {
  MailTool& t = T();
  ListState& l = L();
  l.listOpen = 1;
  l.lineOpen = 0;
  if (t.state == MAIL_STATE_LIST_FOLDER) {
    // A cancel already pending is honoured here, before ListFolderBegin prepares a folder.
    if (t.cancelRequested != 0) {
      CancelList(c);
    } else {
      ListFolderBegin();
    }
  } else if (t.state == MAIL_STATE_NEWS) {
    // The first call only looks the folder up; it is created further down when none was found.
    l.newsFolder = TemporaryFolder("news", false);
    if (l.newsFolder != 0) {
      Org(MSG_ORG_INSERT, l.newsFolder);
    } else {
      l.newsFolder = TemporaryFolder("news", true);
    }
  }
  return c.value;
}

QelWord End(ListCall& c) {
  ListState& l = L();
  // Lets an end take effect once per Begin, and not at all after a cancel.
  if (l.listOpen == 0) return c.value;
  l.listOpen = 0;
  if (T().state == MAIL_STATE_LIST_FOLDER) {
    FolderClose();
  } else {
    ToolPostMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, 42, 0);
  }
  return c.value;
}

// Starts a line, and is ignored while one is open. Id and flags are zeroed here, so atoms carrying
// them must follow this one; lineKind is kept from the line before.
QelWord ItemText(ListCall& c) {
  ListState& l = L();
  if (l.lineOpen != 0) return c.value;
  l.lineId = 0;
  l.lineFlags = 0;
  TextFree(&l.lineText);
  AppendLine(c.Text());
  l.lineOpen = 1;
  return c.value;
}

// Hands the collected line to the store that fits the tool's state. The line is closed and its
// text freed even when nothing was stored, since otherwise ItemText would refuse the next one. A
// cancel is checked last, so the finished line is still kept.
QelWord ItemEnd(ListCall& c) {
  MailTool& t = T();
  ListState& l = L();
  if (l.lineOpen != 0 && l.listOpen != 0 && l.lineText != nullptr) {
    switch (t.state) {
      case MAIL_STATE_NEWS:
        StoreNewsLine(l.lineId, l.lineText);
        break;
      case MAIL_STATE_LIST_FOLDER:
        FolderLine(l.lineId, l.lineText, l.lineFlags);
        break;
      default:
        StoreLine(l.lineKind, l.lineId, l.lineText, l.lineFlags);
        break;
    }
  }
  l.lineOpen = 0;
  TextFree(&l.lineText);
  if (t.cancelRequested != 0) CancelList(c);
  return c.value;
}

// Needs an open list but no open line, so the kind may arrive ahead of the text it belongs to.
QelWord ItemKind(ListCall& c) {
  if (L().listOpen != 0) L().lineKind = static_cast<int16_t>(c.Number());
  return c.value;
}

QelWord Nothing(ListCall& c) { return c.value; }

QelWord ItemId(ListCall& c) {
  if (L().lineOpen != 0) L().lineId = c.Number();
  return c.value;
}

QelWord NextItem(ListCall& c) { return ItemData1(Org(MSG_ORG_GET_SELECTION, c.object)); }

QelWord ItemFlags(ListCall& c) {
  L().lineFlags = c.Number();
  return c.value;
}

QelWord SelectionCount(ListCall& c) { return Org(MSG_ORG_SELECTION_COUNT, c.object); }

void CloseSelection() {
  ListState& l = L();
  if (l.selection != 0) Org(MSG_ORG_LIST_FREE, l.selection);
  l.selection = 0;
  l.selectionIndex = 0;
}

// Walks the collection opened by FirstSelected. With two items selected, indexes 0 and 1 give
// their data word 1; when index 2 yields no item, the collection is freed and the answer is 0.
QelWord NextSelected(ListCall&) {
  ListState& l = L();
  const QelWord item = l.selection != 0 ? Org(MSG_ORG_LIST_NTH, l.selection, QelWord{l.selectionIndex}) : 0;
  if (item == 0) CloseSelection();
  ++l.selectionIndex;
  return item != 0 ? ItemData1(item) : 0;
}

QelWord FirstSelected(ListCall& c) {
  ListState& l = L();
  // Frees a collection left over from a walk that did not reach its end.
  CloseSelection();
  l.selection = Org(MSG_ORG_GET_SELECTED_LIST, c.object);
  l.selectionIndex = 0;
  return NextSelected(c);
}

// The child of the view's folder with that mail id, or the view's
// selected item for 0.
QelWord ViewChild(ListCall& c) {
  const uint32_t id = c.Number();
  if (id == 0) return Org(MSG_ORG_GET_SELECTION, c.object);
  const QelWord folder = Org(MSG_ORG_GET_VIEW_ROOT, c.object);
  return folder != 0 ? Org(MSG_ORG_FIND_CHILD, folder, QelWord{0}, id) : 0;
}

QelWord MarkViewRead(ListCall& c) {
  if (const QelWord item = ViewChild(c)) MarkRead(item, true);
  return c.value;
}

QelWord MarkViewUnread(ListCall& c) {
  if (const QelWord item = ViewChild(c)) MarkRead(item, false);
  return c.value;
}

// Answers the number the atom carried, not the value word, whether or not an item was found.
QelWord DeleteViewChild(ListCall& c) {
  if (const QelWord item = ViewChild(c)) Org(MSG_ORG_DELETE, item);
  return c.Number();
}

QelWord ItemTextAlt(ListCall& c) {
  if (L().lineOpen == 0) return c.value;
  // Also reached for a null data pointer, because ListAtom sets the length to 0 then.
  if (c.length == 0) {
    *c.result = ATOM_RC_ERROR;
    return c.value;
  }
  AppendLine(c.Text());
  return c.value;
}

QelWord ItemTab(ListCall& c) {
  if (L().lineOpen != 0) AppendLine("\t");
  return c.value;
}

QelWord ItemDate(ListCall& c) {
  if (L().lineOpen != 0) AppendLine(AtomValueText(c.data, c.length));
  return c.value;
}

using ListFn = QelWord (*)(ListCall&);
struct ListRow {
  uint16_t atom;
  ListFn fn;
};
// Atom 8 does nothing, yet its row matters: it gets ATOM_RC_VALUE, whereas an unlisted atom leaves
// the result untouched.
const ListRow kListAtoms[] = {
    {3, Begin},          {4, End},
    {5, ItemText},       {6, ItemEnd},
    {7, ItemKind},       {8, Nothing},
    {10, ItemId},        {26, NextItem},
    {27, ItemFlags},     {28, SelectionCount},
    {29, FirstSelected}, {30, NextSelected},
    {31, MarkViewRead},  {32, MarkViewUnread},
    {33, DeleteViewChild}, {34, ItemTextAlt},
    {35, ItemTab},       {36, ItemDate},
};

}  // namespace

// Finds the atom's handler and runs it. The return code is set beforehand so that CancelList and
// ItemTextAlt can replace it.
QelWord ListAtom(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (args == nullptr || nargs < ATOM_MSG_ARG_COUNT) return 0;
  for (const ListRow& row : kListAtoms) {
    if (row.atom != atom) continue;
    *result = ATOM_RC_VALUE;
    // Only the low 16 bits of the length word count: 0x10005 is read as 5.
    ListCall c{result,
               reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]),
               static_cast<uint32_t>(args[ATOM_MSG_LENGTH] & 0xFFFF),
               static_cast<uint32_t>(args[ATOM_MSG_SID]),
               args[ATOM_MSG_OBJECT],
               args[ATOM_MSG_VALUE],
               static_cast<uint16_t>(args[ATOM_MSG_CODE_PAGE])};
    if (c.data == nullptr) c.length = 0;
    return row.fn(c);
  }
  return args[ATOM_MSG_VALUE];
}

// The selection and both texts must be released before the state is overwritten, which would lose
// the only pointers to them kept here.
void ListEnd() {
  CloseSelection();
  ListState& l = L();
  TextFree(&l.lineText);
  TextFree(&l.keyLineText);
  l = ListState{};
}

}  // namespace mail
