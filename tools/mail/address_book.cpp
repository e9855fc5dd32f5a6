// The address book: person and group items under "Address Book", their
// editor forms, addressing compose windows from them, addresses taken from
// the clipboard or from a mail, and address-book items dropped onto the
// address fields of compose windows.
#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/database.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qelpost_exports.h"
#include "windows.h"

namespace mail {

namespace {

// The control numbers count per form, so the same value names different fields: 1 is the first
// name on the person form, the group name on the group form and the list on the address book form.
enum : uint32_t {
  kRidFirst = 1,
  kRidLast = 2,
  kRidAddress = 3,
  kRidNote = 4,
  kRidNotes = 6,
  kRidGroupName = 1,
  kRidGroupList = 2,
  kRidTo = 3,
  kRidCc = 5,
  kRidBookList = 1,
  kVarMailForm = 130,
  kItemFlags = 0x102A,
  kNameMax = 20,
  kAddressMax = 38,
  kLineMax = 256,
  kPieceSize = 32000,
  kWholeSize = 63999,
  kFirstNameMax = 21,
};
constexpr uint32_t kPersonIcon = MAKE_GID(1, 1, 17819);
constexpr uint32_t kGroupIcon = MAKE_GID(1, 1, 17818);
constexpr uint32_t kEditor = 22, kOpen = 3, kPaste = 23;

// The editor windows: which item each shows (no item for a new one).
struct EditorEntry {
  QelWord item;
  uint32_t windowId;
};
// An entry joins here in OpenEditor and leaves when the editor closes or its window is destroyed.
// It links the window id that the form carries to the item being edited, which is how a save finds
// the entry it replaces.
std::list<EditorEntry> g_editors;

// Gives 0 when no editor shows the item. Item 0 never matches, so entries without an item are not
// mistaken for one another.
uint32_t EditorOfItem(QelWord item) {
  for (const EditorEntry& e : g_editors) {
    if (e.item == item && item != 0) return e.windowId;
  }
  return 0;
}

QelWord EditorItem(uint32_t windowId) {
  for (const EditorEntry& e : g_editors) {
    if (e.windowId == windowId) return e.item;
  }
  return 0;
}

// When no id can be created nothing is recorded and 0 is returned; the caller then leaves the form
// with the id it has.
uint32_t EditorAdd(QelWord item) {
  const uint32_t id = DB_CreateGID();
  if (id != 0) g_editors.push_back({item, id});
  return id;
}

// A field's text; an empty text or a single blank is none.
std::string Field(QelWord form, uint32_t rid) {
  std::string text = ObjectFieldText(form, rid).text;
  return text.size() == 1 && text[0] == ' ' ? "" : text;
}

std::string Cut(const std::string& text, size_t max) { return text.substr(0, CutOnCharacter(text.c_str(), text.size(), max)); }

// The service hands over a buffer that is copied and freed here. An unreadable item and an item
// without data both give an empty vector, which ReadPerson and ReadGroup treat as failure.
std::vector<uint8_t> ItemData(QelWord item) {
  std::vector<uint8_t> out;
  uint32_t length = 0;
  auto* data = reinterpret_cast<uint8_t*>(Org(MSG_ORG_READ_DATA, item, QelWord{0}, &length));
  if (data == nullptr) return out;
  out.assign(data, data + length);
  Mem_Free2(data);
  return out;
}

bool ReadPerson(QelWord item, AddressPerson* person) {
  const std::vector<uint8_t> data = ItemData(item);
  return !data.empty() && UnpackPerson(data.data(), static_cast<uint32_t>(data.size()), person);
}

bool ReadGroup(QelWord item, std::string* name, std::string* addresses) {
  const std::vector<uint8_t> data = ItemData(item);
  return !data.empty() && UnpackGroup(data.data(), static_cast<uint32_t>(data.size()), name, addresses);
}

// The address (person) or addresses (group) of an address-book item.
bool AddressesOf(QelWord item, std::string* out) {
  const QelWord kind = ItemKind(item);
  if (kind == MAIL_KIND_PERSON) {
    AddressPerson p;
    if (!ReadPerson(item, &p)) return false;
    *out = p.address;
    return true;
  }
  if (kind == MAIL_KIND_GROUP) return ReadGroup(item, nullptr, out);
  return false;
}

void BookBox(const std::string& text, uint32_t style) { QEmsg(text.c_str(), MailString(kStrAddressBook), style); }

void Invalid(const std::string& address) {
  char text[512];
  // wsprintf does not know the size of the buffer, so the address is limited to 400 first. That
  // leaves 111 characters for the message around it and one for the terminator.
  wsprintf(text, MailString(kStrNotAnAddress), Cut(address, 400).c_str());
  BookBox(text, 0x2030);
}

// Returns the new item, or 0 with nothing left behind. A missing folder or empty data is refused
// before an item is created.
QelWord NewBookItem(uint16_t kind, const std::string& name, const std::vector<uint8_t>& data) {
  const QelWord book = MailFolder(MailString(kStrAddressBook));
  if (book == 0 || data.empty()) return 0;
  const QelWord item = Org(MSG_ORG_NEW_ITEM, kind, QelWord{kItemFlags}, name.c_str());
  if (item == 0) return 0;
  Org(MSG_ORG_SET_TAG, item, MailString(kStrBookTag));
  Org(MSG_ORG_SET_DATA0, item, QelWord{kind == MAIL_KIND_PERSON ? kPersonIcon : kGroupIcon});
  // The data is written only once the item hangs in the book. If either step fails the item is
  // deleted, so the book does not keep an entry without data.
  if (Org(MSG_ORG_INSERT_CHILD, book, item) == 0 ||
      Org(MSG_ORG_WRITE_DATA, item, data.data(), QelWord{data.size()}) == 0) {
    Org(MSG_ORG_DELETE, item);
    return 0;
  }
  return item;
}

// The item's title is the shortened line from PersonLine, while the packed data holds the fields
// in full.
QelWord NewPerson(const AddressPerson& p) { return NewBookItem(MAIL_KIND_PERSON, PersonLine(p), PackPerson(p)); }

QelWord NewGroup(const std::string& name, const std::string& addresses) {
  // The limit of 79 applies to the title in the list; the packed data gets the whole name.
  return NewBookItem(MAIL_KIND_GROUP, Cut(name, 79), PackGroup(name, addresses));
}

void SelectInBook(QelWord item) {
  if (const QelWord list = ObjectOf(GID_FORM_ADDRESS_BOOK, kRidBookList)) Org(MSG_ORG_SELECT, list, item);
}

// The window id is read from the form before the close is sent. The record goes first too, so a
// later AddressBookObjectDestroyed for the same window finds nothing to remove.
void CloseEditor(QelWord form) {
  const uint32_t windowId = FormGid(form);
  g_editors.remove_if([windowId](const EditorEntry& e) { return e.windowId == windowId; });
  Send(SVC_DISPLAY, kDmClose, kAddrObject, form, QelWord{0}, QelWord{0});
}

// The compose window to address: the window after the active one when it
// is a mail form, else a new compose form.
QelWord ComposeTarget() {
  const QelWord active = ActiveForm();
  const auto hwnd = reinterpret_cast<HWND>(active != 0 ? DisplayOn(MSG_DISPLAY_GET_HWND2, active, 0) : 0);
  // GW_HWNDNEXT is the window just below the active one in the stacking order, so a compose window
  // qualifies when it lies directly behind the active form.
  HWND after = hwnd != nullptr ? GetWindow(hwnd, GW_HWNDNEXT) : nullptr;
  const QelWord form = after != nullptr ? Send(SVC_DISPLAY, MSG_DISPLAY_OBJECT_FROM_WINDOW, after) : 0;
  if (form != 0 && GetVariableLong(form, kVarMailForm) != 0) return form;
  OpenForm(GID_FORM_COMPOSE);
  const QelWord compose = OpenedForm(GID_FORM_COMPOSE);
  if (compose != 0) {
    // This mark is what the test above and AddressDrop look for; without it the new form would not
    // be recognised as a mail form.
    SetVariableLong(compose, kVarMailForm, 1);
    if (const uint32_t window = WindowAdd(0)) DisplayOn(kDmSetGid, compose, 0, QelWord{window});
  }
  return compose;
}

// Adds to what the field already holds instead of replacing it. The blind flag goes to
// AppendAddresses, which builds the new text.
void AddressCompose(const std::string& addresses, uint32_t rid, bool blind) {
  const QelWord form = ComposeTarget();
  if (form == 0) return;
  const std::string now = AppendAddresses(ObjectFieldText(form, rid).text.c_str(), addresses.c_str(), blind);
  DisplayOn(kDmSetText, form, rid, now.c_str());
  DisplayOn(kDmUpdate, form, 0);
}

// Long text is handed over in pieces, anything up to 63999 bytes in one call. An empty text leaves
// the field untouched.
void FillLong(QelWord form, uint32_t rid, const std::string& text) {
  if (text.size() > kWholeSize) {
    for (size_t at = 0; at < text.size(); at += kPieceSize) {
      // The last piece takes what is left: 70000 bytes go over as 32000, 32000 and 6000.
      const size_t n = text.size() - at < kPieceSize ? text.size() - at : size_t{kPieceSize};
      AppendBytesOn(form, rid, text.data() + at, static_cast<uint32_t>(n));
    }
  } else if (!text.empty()) {
    DisplayOn(kDmSetText, form, rid, text.c_str());
  }
}

// Returns 0 when the editor is open and 1 when the item could not be read or the form could not be
// opened. An item that already has an editor gets that one brought to the front, so it is not
// edited in two windows.
QelWord OpenEditor(QelWord item, bool group) {
  if (const uint32_t open = EditorOfItem(item)) {
    DisplayAt(kDmBringToFront, open, 0);
    return 0;
  }
  AddressPerson p;
  std::string name, addresses;
  // The item is read before the form is opened, so an unreadable entry does not leave an empty
  // editor on the screen.
  if (group ? !ReadGroup(item, &name, &addresses) : !ReadPerson(item, &p)) return 1;
  const uint32_t gid = group ? GID_FORM_GROUP_EDIT : GID_FORM_PERSON_EDIT;
  OpenForm(gid);
  const QelWord form = OpenedForm(gid);
  if (form == 0) return 1;
  // The form takes the recorded id as its own. SaveEntry later goes from the form's id back to the
  // item through EditorItem.
  if (const uint32_t window = EditorAdd(item)) DisplayOn(kDmSetGid, form, 0, QelWord{window});
  if (group) {
    DisplayOn(kDmSetText, form, kRidGroupName, name.c_str());
    DisplayOn(kDmSetText, form, kRidGroupList, addresses.c_str());
  } else {
    DisplayOn(kDmSetText, form, kRidFirst, p.first.c_str());
    DisplayOn(kDmSetText, form, kRidLast, p.last.c_str());
    DisplayOn(kDmSetText, form, kRidAddress, p.address.c_str());
    DisplayOn(kDmSetText, form, kRidNote, p.note.c_str());
    FillLong(form, kRidNotes, p.notes);
    if (!p.note.empty()) {
      const auto hwnd = reinterpret_cast<HWND>(DisplayOn(MSG_DISPLAY_GET_HWND2, form, kRidNote));
      // Setting the selection from 0 to 0 selects nothing and puts the caret at the start of the
      // note.
      if (hwnd != nullptr) SendMessage(hwnd, EM_SETSEL, 0, 0);
      DisplayOn(kDmActivate, form, kRidNote);
    } else {
      DisplayOn(kDmActivate, form, kRidFirst);
    }
  }
  DisplayOn(kDmUpdate, form, 0);
  return 0;
}

// Opening an item addresses a mail to it. For the editor event the argument chooses: 1 edits the
// entry, 2 addresses the To field, 3 the Cc field, and 4 the Cc field with the addresses marked
// blind. Other arguments do nothing.
QelWord ItemEvent(QelWord item, QelWord event, QelWord a) {
  std::string addresses;
  if (event == kOpen) {
    if (!AddressesOf(item, &addresses)) return 1;
    AddressCompose(addresses, kRidTo, false);
    return 0;
  }
  if (event != kEditor) return 0;
  if (a == 1) return OpenEditor(item, ItemKind(item) == MAIL_KIND_GROUP);
  if (a < 2 || a > 4) return 0;
  if (!AddressesOf(item, &addresses)) return 1;
  AddressCompose(addresses, a == 2 ? kRidTo : kRidCc, a == 4);
  return 0;
}

// A name from an address text: the part in double quotes or parentheses,
// its last word the last name and the words before it the first name.
void NameFromText(const std::string& text, std::string* first, std::string* last) {
  size_t open = text.find('"');
  size_t close = open != std::string::npos ? text.find('"', open + 1) : std::string::npos;
  // A missing or unclosed quote leads to the parentheses. If they are not closed either, both
  // results stay as the caller passed them.
  if (close == std::string::npos) {
    open = text.find('(');
    close = open != std::string::npos ? text.find(')', open + 1) : std::string::npos;
  }
  if (close == std::string::npos) return;
  // In "x@y (Ann Ray)" the parentheses stand at 4 and 12, so 7 characters from position 5 are
  // taken: "Ann Ray".
  std::string name = text.substr(open + 1, close - open - 1);
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // "Ann Lee Ray" gives the last name "Ray" and the first name "Ann Lee". A single word becomes
  // the last name and leaves the first name empty.
  const size_t blank = name.rfind(' ');
  *last = blank == std::string::npos ? name : name.substr(blank + 1);
  *first = blank == std::string::npos ? "" : name.substr(0, blank);
  while (!first->empty() && first->back() == ' ') first->pop_back();
}

// Addresses taken from a text (the clipboard, or a mail's selection):
// none, one or several, as the member would add them.
void TakeAddresses(const std::string& text, bool paste, bool several, const std::string& fallback) {
  std::vector<std::string> found;
  for (const ParsedAddress& a : Addresses(text.c_str())) {
    if (a.address.empty()) continue;
    // One invalid address refuses the whole text. Nothing has been created at this point, because
    // the addresses are only being collected.
    if (!a.valid) {
      Invalid(a.address);
      return;
    }
    found.push_back(a.address);
  }
  // An empty paste is reported. A mail without addresses in its selection falls back on its
  // sender, and if that is empty too the command ends silently.
  if (found.empty()) {
    if (paste) {
      BookBox(MailString(kStrNoClipboardAddresses), MB_OK | MB_ICONINFORMATION);
      return;
    }
    if (fallback.empty()) return;
    found.push_back(fallback);
  }
  // A single address is not stored directly: it opens the form for a new person, already filled
  // in, and the member saves it from there.
  if (found.size() == 1) {
    OpenForm(GID_FORM_PERSON_NEW);
    const QelWord form = OpenedForm(GID_FORM_PERSON_NEW);
    if (form == 0) return;
    DisplayOn(kDmSetText, form, kRidAddress, found[0].c_str());
    // With this setting on, the name is taken from the text and the note becomes the active field.
    // With it off, the address itself stands in as the first name, and that field is made active.
    if (RecordValue(GID_MAIL_ADDRBOOK_NAME) != 0) {
      std::string first, last;
      NameFromText(found[0], &first, &last);
      DisplayOn(kDmSetText, form, kRidFirst, first.c_str());
      DisplayOn(kDmSetText, form, kRidLast, last.c_str());
      DisplayOn(kDmActivate, form, kRidNote);
    } else {
      DisplayOn(kDmSetText, form, kRidFirst, found[0].c_str());
      DisplayOn(kDmActivate, form, kRidFirst);
      Send(SVC_DISPLAY, MSG_DISPLAY_EDIT_COMMAND_4);
    }
    return;
  }
  // Several addresses become one group when the caller asks for it, and the member still has to
  // name and save it. Otherwise each address is written as a person of its own without a form.
  if (several) {
    std::string list;
    for (const std::string& a : found) list += (list.empty() ? "" : ", ") + a;
    OpenForm(GID_FORM_GROUP_NEW);
    const QelWord form = OpenedForm(GID_FORM_GROUP_NEW);
    if (form == 0) return;
    DisplayOn(kDmSetText, form, kRidGroupList, list.c_str());
    DisplayOn(kDmActivate, form, kRidGroupName);
    return;
  }
  // An entry that could not be written is said, not reported as updated.
  bool allWritten = true;
  for (const std::string& a : found) {
    AddressPerson p;
    p.address = a;
    // No name is known here, so the shortened address serves as the first name, and PersonLine
    // then has something to show in the name column.
    p.first = Cut(a, kFirstNameMax);
    if (NewPerson(p) == 0) allWritten = false;
  }
  if (!allWritten) {
    InfoBox("%s", MailString(kStrBookNotSaved));
  } else if (!paste) {
    BookBox(MailString(kStrBookUpdated), 0x2040);
  }
}

// The clipboard's text, read within the length the clipboard holds.
std::string ClipboardText(HWND owner) {
  std::string text;
  // A clipboard that cannot be opened gives an empty text, which TakeAddresses reports as holding
  // no addresses.
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    const auto* p = static_cast<const char*>(GlobalLock(data));
    if (p != nullptr) text.assign(p, strnlen(p, GlobalSize(data)));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// The high bit of GetKeyState says that the key is down; the low bit is the toggle state and must
// not be tested here.
bool KeyDown(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The editor's entry has been written as a new item (0 when that failed).
// The old entry of an edited one goes only now: deleted first, a failed
// write would leave the member with neither. A failed write keeps the
// editor open with what was typed, and says so.
void SaveEntry(QelWord form, bool edited, QelWord item) {
  if (item == 0) {
    InfoBox("%s", MailString(kStrBookNotSaved));
    return;
  }
  if (edited) {
    // The old item is looked up by the form's id, so this has to come before CloseEditor, which
    // removes that record. An editor without a record deletes nothing.
    if (const QelWord old = EditorItem(FormGid(form))) Org(MSG_ORG_DELETE, old);
  }
  SelectInBook(item);
  CloseEditor(form);
}

void SavePerson(QelWord form, bool edited) {
  AddressPerson p;
  p.first = Field(form, kRidFirst);
  p.last = Field(form, kRidLast);
  p.address = Field(form, kRidAddress);
  p.note = Field(form, kRidNote);
  p.notes = Field(form, kRidNotes);
  std::string trimmed = p.address;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(0, 1);
  const ParsedAddress parsed = ParseAddress(trimmed.c_str());
  if (trimmed.empty() || !parsed.found) {
    BookBox(MailString(kStrSupplyAddress), 0x2030);
    return;
  }
  // The parsed address must be the same as the whole trimmed text. If the parser took just a part
  // of what was typed, the entry is refused instead of being stored shortened.
  if (parsed.address != trimmed || !parsed.valid) {
    Invalid(p.address);
    return;
  }
  p.address = trimmed;
  // The room on the disk is checked only for notes of two characters or more.
  if (p.notes.size() > 1 && !PictureSpace()) {
    InfoBox("%s", MailString(kStrBookDiskFull));
    return;
  }
  SaveEntry(form, edited, NewPerson(p));
}

// The list is rebuilt from the parsed addresses, so it is stored with a comma and a blank between
// them however it was typed. The first invalid address ends the save and leaves the form open.
void SaveGroup(QelWord form, bool edited) {
  const std::string text = Field(form, kRidGroupList);
  std::string list;
  for (const ParsedAddress& a : Addresses(text.c_str())) {
    if (a.address.empty()) continue;
    if (!a.valid) {
      Invalid(a.address);
      return;
    }
    list += (list.empty() ? "" : ", ") + a.address;
  }
  if (list.empty()) {
    BookBox(MailString(kStrSupplyAddress), 0x2030);
    return;
  }
  SaveEntry(form, edited, NewGroup(Field(form, kRidGroupName), list));
}

void AddFromMail(QelWord form) {
  auto* selected = reinterpret_cast<char*>(DisplayOn(MSG_DISPLAY_GET_SELECTED_TEXT, form, 1));
  const std::string text = selected != nullptr ? std::string(selected, strnlen(selected, 65000)) : "";
  Mem_Free2(selected);
  std::string fallback;
  if (MailRecord* r = UnpackItem(WindowItem(FormGid(form)))) {
    const char* who = r->from != nullptr && *r->from != 0 ? r->from : r->screenName;
    fallback = who != nullptr ? who : "";
    // Keeps what stands before the first tab. Without a tab, find gives npos and min falls back to
    // the full size, so the text stays whole.
    fallback.resize(std::min(fallback.find('\t'), fallback.size()));
    MailFree(r);
  }
  // Holding Ctrl gathers several addresses into one group; a paste uses Shift for the same choice.
  TakeAddresses(text, false, KeyDown(VK_CONTROL), fallback);
}

}  // namespace

// Builds the list line of a person: name, tab, address and, if there is a note, another tab and
// the note. The name is "Last, First", or whichever part exists, or the address when both are
// empty.
std::string PersonLine(const AddressPerson& p) {
  std::string name;
  if (!p.last.empty() && !p.first.empty()) {
    name = p.last + ", " + p.first;
  } else if (!p.last.empty()) {
    name = p.last;
  } else if (!p.first.empty()) {
    name = p.first;
  } else {
    name = p.address;
  }
  std::string line = Cut(name, kNameMax) + "\t" + Cut(p.address, kAddressMax);
  if (!p.note.empty()) {
    // Half of what remains of 256 goes to the note. After a line of 59 bytes (20, a tab and 38)
    // that is (256 - 59 - 1) / 2 = 98, so the note is limited to 97.
    const size_t room = line.size() + 1 < kLineMax ? (kLineMax - line.size() - 1) / 2 : 0;
    if (room > 1) line += "\t" + Cut(p.note, room - 1);
  }
  return line;
}

// Returns 1 when the item can be dropped on this field and 0 otherwise. Only the To and Cc fields
// of a marked mail form accept persons and groups.
QelWord AddressDrop(QelWord object, QelWord item, QelWord drop) {
  if (object == 0 || item == 0) return 0;
  const QelWord form = Send(SVC_DISPLAY, MSG_DISPLAY_GET_TOP_LEVEL, object);
  if (form == 0 || GetVariableLong(form, kVarMailForm) == 0) return 0;
  const QelWord rid = Send(SVC_DISPLAY, MSG_DISPLAY_GET_RID, kAddrObject, object, QelWord{0}, QelWord{0});
  if (rid != kRidTo && rid != kRidCc) return 0;
  const QelWord kind = ItemKind(item);
  if (kind != MAIL_KIND_PERSON && kind != MAIL_KIND_GROUP) return 0;
  // With drop at 0 this is just a question whether the drop would be accepted, so it must answer
  // before anything is changed.
  if (drop == 0) return 1;
  std::string addresses;
  if (!AddressesOf(item, &addresses)) return 0;
  std::string text = ObjectFieldText(form, static_cast<uint32_t>(rid)).text;
  // (Compared by size and byte: GCC 12 at -O2 warns of comparing a string
  // with a literal here.)
  const bool blank = text.size() == 1 && text[0] == ' ';
  // "a@x" with "b@y" dropped on it becomes "a@x, b@y". A field holding a single blank counts as
  // empty and gets no comma.
  if (!text.empty() && !blank) text += ", ";
  if (blank) text.clear();
  text += addresses;
  Send(SVC_DISPLAY, kDmSetText, kAddrObject, object, QelWord{0}, QelWord{0}, text.c_str());
  return 1;
}

// Null texts count as empty, and the lengths read are capped at 256 and 65000 bytes. The addresses
// are stored as given, without the check that SaveGroup makes. Returns 1 when the group was
// written.
QelWord AddGroup(const char* name, const char* addresses) {
  const std::string n = name != nullptr ? std::string(name, strnlen(name, 256)) : "";
  const std::string a = addresses != nullptr ? std::string(addresses, strnlen(addresses, 65000)) : "";
  return NewGroup(n, a) != 0 ? 1 : 0;
}

// 39 and 40 save a new person or group; 41 and 42 save an edited one and replace its old entry; 43
// takes addresses from the mail shown in the form.
void AddressBookCommand(uint32_t command, QelWord form) {
  switch (command) {
    case 39:
      SavePerson(form, false);
      break;
    case 40:
      SaveGroup(form, false);
      break;
    case 41:
      SavePerson(form, true);
      break;
    case 42:
      SaveGroup(form, true);
      break;
    case 43:
      AddFromMail(form);
      break;
    default:
      break;
  }
}

// Covers windows that close without a save. A record left behind would make OpenEditor try to
// bring a vanished window to the front instead of opening a new editor.
void AddressBookObjectDestroyed(uint32_t windowId) {
  g_editors.remove_if([windowId](const EditorEntry& e) { return e.windowId == windowId; });
}

void AddressBookEnd() { g_editors.clear(); }

}  // namespace mail

using namespace mail;

// The event number is in the low 16 bits. Persons and groups share ItemEvent, which asks for the
// kind of the item where it matters.
QelWord AddressBookPersonHandler(QelWord, QelWord item, QelWord event, QelWord a, QelWord) {
  return ItemEvent(item, event & 0xFFFF, a);
}

QelWord AddressBookGroupHandler(QelWord, QelWord item, QelWord event, QelWord a, QelWord) {
  return ItemEvent(item, event & 0xFFFF, a);
}

QelWord AddressBookHandler(QelWord, QelWord, QelWord event, QelWord, QelWord b) {
  if ((event & 0xFFFF) != kPaste) return 0;
  const auto owner = reinterpret_cast<HWND>(b != 0 ? Send(SVC_DISPLAY, MSG_DISPLAY_GET_HWND2, kAddrObject, b,
                                                          QelWord{0}, QelWord{0})
                                                    : 0);
  // Holding Shift during the paste turns several addresses into one group. There is no sender to
  // fall back on, so the last argument is empty.
  TakeAddresses(ClipboardText(owner), true, KeyDown(VK_SHIFT), "");
  return 0;
}
