// Attribute atoms that do more than set a property: a link shared with
// another form or mailed, a link added to the favourite places, the
// member's name in a title, and the list of languages.
#include <cstdio>
#include <cstring>
#include <string>

#include "attribute_atoms.h"
#include "neighbour_services.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelformmake.h"

namespace display {

namespace {

// Finds a link, which is a URL, a title and a number, and hands it on: as a record dropped on a
// window of a form it opens, or as a new entry sent to the organizer. The link comes from the
// object kGidLinkObject or, without a URL there, from the entry selected in a history box. Mailing
// and sharing use the same steps, and the link must be read before CloseLinkObject runs. The last
// two functions stand apart: PersonalTitle works a name into an object's title, and LanguageList
// turns a database record into child entries.
constexpr uint32_t kGidLinkObject = 0x002016F1;     // 32-5873
constexpr uint32_t kGidMailForm = 0x00201215;       // 32-4629
constexpr uint32_t kGidShareForm = 0x002000E1;      // 32-225
constexpr uint32_t kGidLanguages = 0x14000068;      // 20-0-104
constexpr uint32_t kMailFormRid = 12;
constexpr uint32_t kShareFormRid = 2;
constexpr uint32_t kCheckOutRid = 8;
constexpr uint32_t kFocusRid = 3;
enum : uint32_t { kVarUrl = 318, kVarTitle = 319, kVarFolder = 320, kVarValue = 321, kVarEntryUrl = 305 };
enum : uint32_t { kVarScreenName = 3 };
constexpr uint32_t kStrFormat25010 = 25010, kStrFormat25011 = 25011, kStrCheckOut = 25013, kStrClickHere = 25014;
constexpr uint32_t kStrFavoritePlaces = 25015, kStrNewUser = 25016, kStrExistingMember = 25017, kStrDrop = 25092;
// The name of language code n is string 26000 + n.
constexpr uint32_t kLanguageNames = 26000;
constexpr uint32_t kMaxLanguages = 10;
constexpr size_t kPersonalTitleSize = 308;  // 307 characters and a zero
// The title is cut to this length before it goes into the format, leaving 10 of the 78 usable
// characters for the format's own words.
constexpr size_t kCheckOutTitle = 68;
constexpr size_t kCheckOutSize = 79;
constexpr uint8_t kHistoryLinks = 2;

// What a link names, from the link object or the selected history entry.
struct Link {
  std::string url, title;
  uint32_t value = 0;
};

// Returns a copy, so the text outlives the object it was read from. A missing object and a missing
// variable both give an empty string.
std::string Variable(FormObject* o, uint32_t id) {
  const char* text = o != nullptr ? GetVariableString(QelWordOf(o), id) : nullptr;
  return text != nullptr ? std::string(text) : std::string();
}

// The link object wins as soon as it has a URL; only then is its title used as well.
bool FindLink(Link* link) {
  FormObject* source = QelformFindByGid(kGidLinkObject, nullptr);
  if (source != nullptr) {
    link->url = Variable(source, kVarUrl);
    link->title = Variable(source, kVarTitle);
    link->value = GetVariableLong(QelWordOf(source), kVarValue);
  }
  if (!link->url.empty()) return true;
  // A history entry brings no number, so one read from the link object must not stay behind.
  link->value = 0;
  return FindSelectedHistoryLink(&link->url, &link->title) != 0;
}

// The string may hold up to two %s; with only one, the second text is left out. The result is cut
// at 1023 characters.
std::string Format(uint32_t id, const std::string& a, const std::string& b = std::string()) {
  const std::string format = ToolString(id);
  char text[1024];
  std::snprintf(text, sizeof text, format.c_str(), a.c_str(), b.c_str());
  return text;
}

// A link record as the _QEL_ManWD message carries it; the title is cut to
// what the record holds, so it never runs into the fields after it.
WindowDropRecord* NewLinkRecord(const std::string& title, uint32_t value, const std::string& url) {
  // The size depends on the URL, which is copied whole with its zero: 30 characters take 31 bytes.
  // The caller owns the record and frees it with Mem_Free2; null means there was no memory.
  const size_t size = WindowDropRecordSize(url.size());
  auto* record = static_cast<WindowDropRecord*>(Mem_StdAlloc2(size, 0));
  if (record == nullptr) return nullptr;
  std::strncpy(record->title, title.c_str(), sizeof record->title - 1);
  CutText(record->title, sizeof record->title);
  record->flag91 = value;
  std::memcpy(record->url, url.c_str(), url.size() + 1);
  return record;
}

// Looks the object up afresh, so it does nothing when the link came from a history box and no link
// object exists.
void CloseLinkObject() {
  if (FormObject* source = QelformFindByGid(kGidLinkObject, nullptr)) {
    QelformClose(source);
    UpdateObject(source);
  }
}

// Opens a stored form and updates it; answers the active form after.
FormObject* OpenForm(uint32_t gid) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &result, 3, QelWord{gid}, QelWord{0}, QelWord{0});
  if (FormObject* form = QelformFindByGid(gid, nullptr)) UpdateObject(form);
  QelformmakeFlushPending();
  // This is whichever form is active now, which need not be the one asked for and may be null.
  return QelformGetActive();
}

// SendMessage waits until the window has handled the record, so the caller may free it right after
// this returns. Without a target window or a record nothing is sent.
void DropRecordOn(FormObject* target, WindowDropRecord* record) {
  if (target != nullptr && target->hwnd != nullptr && record != nullptr)
    SendMessage(target->hwnd, D().msgWindowDrop, 2, reinterpret_cast<LPARAM>(record));
}

QelWord SendTo(int16_t service, uint16_t msg, uint32_t nargs, const QelWord* args) {
  uint32_t result = TOOL_RC_PASS;
  return ToolSendList(TOOL_CLASS_MSG, service, msg, &result, nargs, args);
}

}  // namespace

// Walks all objects and takes the first that passes every test. The two strings are written only
// when 1 is returned, so a caller's values survive a failure.
uint32_t FindSelectedHistoryLink(std::string* url, std::string* title) {
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o)) {
    if (!QelformTestFlag(o, FORM_FLAG_ADDRESS_BOX) || QelformTestFlag(o, FORM_FLAG_NOT_RENDERED) ||
        QelformGetAttrByte(o, FORM_ATTR_ADDRESS_KIND, 0) != kHistoryLinks || o->userWord == 0)
      continue;
    FormObject* entry = QelformCheck(GetSelectedListItem(o, FORM_QUERY_ITEM));
    // Ends the whole search; no later box is tried.
    if (entry == nullptr) return 0;
    *url = Variable(entry, kVarEntryUrl);
    const char* name = QelformGetAttrString(entry, FORM_ATTR_TITLE);
    *title = name != nullptr ? name : "";
    return 1;
  }
  return 0;
}

// The return value says only whether a link was found: 1 comes back even if no form opened or the
// record could not be made.
uint32_t MailLinkToForm(uint32_t formGid, uint32_t rid) {
  Link link;
  if (!FindLink(&link)) return 0;
  // Record and text are built while the link is at hand, before its object is closed and the new
  // form opens.
  WindowDropRecord* record = NewLinkRecord(Format(kStrClickHere, link.title), link.value, link.url);
  char checkOut[kCheckOutSize] = "";
  std::snprintf(checkOut, sizeof checkOut, ToolString(kStrCheckOut).c_str(), link.title.substr(0, kCheckOutTitle).c_str());
  CloseLinkObject();
  FormObject* active = OpenForm(formGid);
  const QelWord mark[] = {QelWordOf(active)};
  SendTo(SVC_MIP, MSG_MIP_MARK_FORM, 1, mark);
  if (active != nullptr) {
    DropRecordOn(QelformFindByRid(rid, active), record);
    AppendObjectText(QelformFindByRid(kCheckOutRid, active), checkOut, 0);
    if (FormObject* focus = QelformFindByRid(kFocusRid, active)) {
      QelformSetFlag(focus, FORM_FLAG_WANTS_FOCUS);
      QelformSetFlag(focus, FORM_FLAG_CHANGED);
      UpdateObject(focus);
    }
  }
  // Freed here whether or not it was delivered.
  if (record != nullptr) Mem_Free2(record);
  return 1;
}

// Like MailLinkToForm, but the title goes over as it is, and no text or focus is set in the form.
uint32_t ShareLinkWithForm(uint32_t formGid, uint32_t rid) {
  Link link;
  if (!FindLink(&link)) return 0;
  WindowDropRecord* record = NewLinkRecord(link.title, link.value, link.url);
  CloseLinkObject();
  if (FormObject* active = OpenForm(formGid)) DropRecordOn(QelformFindByRid(rid, active), record);
  if (record != nullptr) Mem_Free2(record);
  return 1;
}

uint32_t AddLinkToFavorites() {
  FormObject* source = QelformFindByGid(kGidLinkObject, nullptr);
  const uint32_t folder = source != nullptr ? GetVariableLong(QelWordOf(source), kVarFolder) : 0;
  // A folder named by the link object is used together with that object's own title, URL and
  // number. Otherwise the folder is found by its path and the link taken from the history
  // selection.
  if (folder != 0) {
    // Held in named strings because the arguments carry only the addresses of their characters,
    // which must stay valid until the message has been sent.
    const std::string title = Variable(source, kVarTitle), url = Variable(source, kVarUrl);
    const QelWord args[] = {folder, QelWordOf(title.c_str()), QelWordOf(url.c_str()), 0,
                            GetVariableLong(QelWordOf(source), kVarValue)};
    SendTo(SVC_ORGANIZER, MSG_ORG_NEW_NAMED, 5, args);
  } else {
    const std::string path = ToolString(kStrFavoritePlaces);
    const QelWord find[] = {0, QelWordOf(path.c_str())};
    const QelWord favorites = SendTo(SVC_ORGANIZER, MSG_ORG_FIND_PATH, 2, find);
    std::string url, title;
    // Without the folder or a selected entry nothing is added, and the session gets no message.
    if (favorites == 0 || FindSelectedHistoryLink(&url, &title) == 0) return 0;
    const QelWord args[] = {favorites, QelWordOf(title.c_str()), QelWordOf(url.c_str()), 0,
                            QelformTestFlag(source, FORM_FLAG_LINK_FLAG91)};
    SendTo(SVC_ORGANIZER, MSG_ORG_NEW_NAMED, 5, args);
  }
  const std::string drop = ToolString(kStrDrop);
  const QelWord status[] = {QelWordOf(drop.c_str())};
  SendTo(SVC_SESSION, MSG_SESSION_7, 1, status);
  return 1;
}

// The call is unused, which is why atoms 137 and 138 can run without a current object.
void TitleCheckOut(AtomCall&) { MailLinkToForm(kGidMailForm, kMailFormRid); }
void ShareLink(AtomCall&) { ShareLinkWithForm(kGidShareForm, kShareFormRid); }

void Favorite(AtomCall& c) {
  // 1 passes to the general function with no object named; every other number adds the link found
  // here.
  if (c.Number() == 1) {
    QelformAddToFavorites(nullptr);
  } else {
    AddLinkToFavorites();
  }
}

// Takes the name from the root object's variable when the session service answers with something
// other than zero, and from GetLastname otherwise.
void PersonalTitle(AtomCall& c) {
  FormObject* o = c.object;
  uint32_t result = TOOL_RC_PASS;
  std::string name;
  if (ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_28, &result, 0) != 0) {
    name = Variable(RootObject(), kVarScreenName);
  } else {
    char buffer[64] = "";
    GetLastname(buffer);
    name = buffer;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
  if (title == nullptr || name.empty() || name == ToolString(kStrNewUser) || name == ToolString(kStrExistingMember))
    return;
  // The two halves of the byte choose the format: 0x10 uses string 25010 with the name first, 0x02
  // uses 25011 with the title first. For 0x12 the second replaces the first, as it starts again
  // from the old title.
  const uint8_t high = c.Byte(0) >> 4, low = c.Byte(0) & 0x0F;
  std::string text = high == 1 ? Format(kStrFormat25010, name, title) : std::string(title);
  if (low == 2) text = Format(kStrFormat25011, title, name);
  char cut[kPersonalTitleSize];
  std::strncpy(cut, text.c_str(), sizeof cut - 1);
  // strncpy writes no zero when the text fills the buffer, so it is added before CutText reads the
  // buffer.
  cut[sizeof cut - 1] = 0;
  CutText(cut, sizeof cut);
  QelformSetTitle(o, cut);
}

void LanguageList(FormObject* object) {
  uint32_t length = 0;
  auto* record = static_cast<uint8_t*>(DB_GetSized(kGidLanguages, nullptr, 0, &length));
  if (record == nullptr) return;
  // The host's record: a count and the language codes, big-endian like
  // every host number; at most ten codes are read, and never past the
  // record.
  uint32_t count = length >= 2 ? GetAtomBytes(record, 0, 2) : 0;
  // The cap comes first, then the record's real size. A count of 12 in a record of 10 bytes
  // becomes 10 and then (10 - 2) / 2 = 4. Below 2 bytes the count is already 0.
  if (count > kMaxLanguages) count = kMaxLanguages;
  if (count > (length - 2) / 2) count = length >= 2 ? (length - 2) / 2 : 0;
  FormObject* form = QelformGetTopLevel(object);
  for (uint32_t i = 0; i < count; ++i) {
    // Codes start after the two bytes of the count: entry 1 lies at offset 4, and a code of 7
    // there reads string 26007.
    const std::string name = ToolString(kLanguageNames + GetAtomBytes(record, static_cast<uint16_t>(2 + 2 * i), 2));
    // A code without a name is passed over and adds no entry.
    if (name.empty()) continue;
    // The parent is named by its form's gid and its own rid, not by a pointer.
    const QelWord args[] = {DISPLAY_ADDR_GID | DISPLAY_ADDR_RID, form != nullptr ? form->gid : 0, object->rid, 0,
                            QelWordOf(name.c_str())};
    SendTo(SVC_DISPLAY, MSG_DISPLAY_ADD_CHILD, 5, args);
  }
  Mem_Free2(record);
  // Marked whenever the record was found, even if it gave no entry.
  if (form != nullptr) form->languagesAdded = 1;
}

}  // namespace display
