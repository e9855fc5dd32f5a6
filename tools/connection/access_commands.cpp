// The commands of the access-number forms (DICE atom 36 with a number):
// the search form, the result form with its list of numbers found and its
// list of the member's entries, the number information and add-number
// forms; and the organizer callback of number items.
#include <strings.h>

#include <cstring>

#include "access_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/wait_state.h"
#include "windows.h"

namespace qellink {

namespace {

// Carries out the numbered commands of the access-number forms and answers the organizer's events
// for number items. A search looks the chosen country up in a table read from the database each
// time, then hands its search text to RequestSearch when signed on and to TakeEntries when not.
// Adding a number takes two steps joined only by the add form: AddNumberForm leaves the number and
// target items in form variables and fills the fields, and command 13 reads them back and builds
// the connection. Number records are loaded for reading and freed without being written back.
enum : uint16_t {
  MSG_DISPLAY_FIND_OBJECT = 43,
  MSG_DISPLAY_UPDATE = 238,
  MSG_DISPLAY_ADD_CHILD = 239,
  MSG_DISPLAY_SET_TEXT = 240,
  MSG_DISPLAY_SELECT_VALUE = 249,
  MSG_DISPLAY_ADD_TEXT = 264,
  MSG_DISPLAY_SET_INVISIBLE = 300,
};
enum : uint16_t {
  MSG_ORG_SELECTED_ITEM = 5,
  MSG_ORG_VIEW_SELECTION = 40,
  MSG_ORG_COLLECTION_COUNT = 41,
  MSG_ORG_COLLECTION_ITEM = 42,
  MSG_ORG_COLLECTION_FREE = 43,
  MSG_ORG_COLLECTION_REMOVE = 46,
  MSG_ORG_ENTRY_ACTION = 60,
};
// Sent to the forms with FormEvent once their fields or variables are in place, so a handler finds
// the values already set.
enum : uint32_t { EVENT_FILLED = 251, EVENT_ADD_SHOWN = 252, EVENT_ADD_FILLED = 253 };
enum : uint32_t { VAR_NUMBER = 1, VAR_TARGET = 2, DIAL_TEXT_MAX = 48, CONNECTION_NAME_MAX = 127 };
// These ids go into the context menu at EVENT_MENU and come back in the a argument at
// EVENT_COMMAND, so both cases must use the same values.
enum : uint32_t { MENU_INFO = 510, MENU_ADD = 511 };
enum : uint16_t { EVENT_OPEN = 3, EVENT_MENU = 5, EVENT_COMMAND = 6, EVENT_DELETING = 7, EVENT_16 = 16, EVENT_ACTION = 22 };

// Passes a pointer as a message word. Nothing is copied here, so the caller keeps the text alive
// until the send returns.
QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }
// Record text fields can be null, and neither std::string nor a %s format takes a null pointer.
const char* Or(const char* text) { return text != nullptr ? text : ""; }

// The argument array behind the braces lives only until the end of the calling expression, which
// is long enough for the send but not for keeping the pointer.
QelWord Display(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

void Rerender(uint32_t gid) { Display(MSG_DISPLAY_UPDATE, {3, gid}); }
void SetObjectText(uint32_t gid, uint32_t rid, const std::string& text) { SetFormText(gid, rid, text.c_str()); }

// A form that is already open is raised instead of being opened a second time.
void ShowForm(uint32_t gid) {
  if (FormOpen(gid)) BringToFront(gid);
  else OpenForm(gid);
}

// An object's text as the object-text service hands it out.
std::string ObjectText(uint32_t gid, uint32_t rid) {
  const QelWord object = Display(MSG_DISPLAY_FIND_OBJECT, {gid, rid});
  if (object == 0) return "";
  uint32_t rc = 0;
  auto* record = reinterpret_cast<const char* const*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_OBJTEXT, MSG_OBJTEXT_GET, &rc, 4, 0, 0, object, 0));
  // The text is copied before the release message below, because the record belongs to the service
  // and must not be read after that.
  std::string text = record != nullptr && record[0] != nullptr ? record[0] : "";
  if (record != nullptr) ToolSendMsg(TOOL_CLASS_MSG, SVC_OBJTEXT, MSG_OBJTEXT_RELEASE, &rc, 0);
  return text;
}

// The update form is chosen only when it is open and the plain search form is not. With both open,
// or neither, the answer is the plain search form.
uint32_t SearchForm() {
  return FormOpen(GID_FORM_ACCESS_SEARCH) || !FormOpen(GID_FORM_ACCESS_SEARCH_UPDATE) ? GID_FORM_ACCESS_SEARCH
                                                                                       : GID_FORM_ACCESS_SEARCH_UPDATE;
}

// The entry of a table whose name (the text at 0, within its slot) is the
// text; -1 when none.
long FindEntryNamed(const std::vector<uint8_t>& table, uint32_t entrySize, uint32_t nameSlot, const std::string& name) {
  // Stops before an incomplete last entry, so a slot is never read past the end of the table.
  for (size_t at = 0; at + entrySize <= table.size(); at += entrySize) {
    if (strcasecmp(SlotText(&table[at], 0, nameSlot).c_str(), name.c_str()) == 0) return static_cast<long>(at);
  }
  return -1;
}

// Fills object 1 of a form from a table whose entries begin with a name. Commands 1 and 4 share
// it, each giving its own entry size and name slot.
void FillCountries(uint32_t gid, uint32_t gidTable, uint32_t entrySize, uint32_t nameSlot) {
  const std::vector<uint8_t> table = ReadTable(gidTable, entrySize);
  // Goes from the last entry to the first. The offset is the end of an entry, so a table of three
  // entries runs at 3, 2 and 1 times the entry size and stops at 0; testing before subtracting
  // keeps the unsigned value from wrapping.
  for (size_t at = table.size(); at >= entrySize; at -= entrySize) {
    const std::string name = SlotText(&table[at - entrySize], 0, nameSlot);
    Display(MSG_DISPLAY_ADD_CHILD, {7, gid, 1, 0, W(name.c_str())});
  }
  Rerender(gid);
  char country[256] = {};
  if (DB_GetStringSized(GID_ACCESS_MEMBER_COUNTRY, country, sizeof country) != nullptr && country[0] != 0) {
    // The answer to adding the member's own country is the value to select, so the two messages
    // must stay in this order. Without a stored country, value 1 is selected instead.
    const QelWord answer = Display(MSG_DISPLAY_ADD_TEXT, {7, gid, 1, 0, W(country)});
    Display(MSG_DISPLAY_SELECT_VALUE, {7, gid, 1, 0, answer});
  } else {
    Display(MSG_DISPLAY_SELECT_VALUE, {7, gid, 1, 0, 1});
  }
  Rerender(gid);
}

// The chosen country's entry of the country table; false when none.
bool ChosenCountry(uint32_t gid, std::vector<uint8_t>* entry) {
  const std::vector<uint8_t> table = ReadTable(GID_ACCESS_COUNTRY_TABLE, COUNTRY_ENTRY_SIZE);
  const long at = FindEntryNamed(table, COUNTRY_ENTRY_SIZE, COUNTRY_CODE_AT, ObjectText(gid, 1));
  if (at < 0) return false;
  // The entry is copied out because the table is local to this call. On failure the caller's
  // vector is left as it was.
  entry->assign(table.begin() + at, table.begin() + at + COUNTRY_ENTRY_SIZE);
  return true;
}

// Shows or hides objects 2, 3 and 4 by the flag byte of the chosen country's entry. When signed
// on, the form is left alone.
void CountryChosen() {
  if (g.signedOn) return;
  const uint32_t gid = SearchForm();
  std::vector<uint8_t> entry;
  // The lookup comes first in the test: when it fails the entry is empty and its flag byte must
  // not be read.
  const bool areaCodes = ChosenCountry(gid, &entry) && entry[COUNTRY_FLAG_AT] != 0;
  for (uint32_t rid : {2u, 3u, 4u}) Display(MSG_DISPLAY_SET_INVISIBLE, {7, gid, rid, 0, areaCodes ? 0u : 1u});
  // The single space counts as no area code, since Search trims spaces from both ends before it
  // tests for an empty text.
  SetObjectText(gid, 3, " ");
  Rerender(gid);
}

void Search() {
  const uint32_t gid = SearchForm();
  std::vector<uint8_t> entry;
  if (!ChosenCountry(gid, &entry)) return;
  // The code is stored high byte first: the bytes 0, 0, 1, 2 give 258. It is printed as a signed
  // number, so four bytes of 255 give "-1"; the longest result, 11 characters and the terminator,
  // fits the buffer.
  const uint32_t code = static_cast<uint32_t>(entry[COUNTRY_CODE_AT]) << 24 | entry[COUNTRY_CODE_AT + 1] << 16 |
                        entry[COUNTRY_CODE_AT + 2] << 8 | entry[COUNTRY_CODE_AT + 3];
  char text[16];
  snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(code)));
  if (g.signedOn) {
    g.searchRequest = 1;
    RequestSearch(text, ObjectText(gid, 6).c_str());
  } else {
    std::string area = ObjectText(gid, 3);
    while (!area.empty() && area.back() == ' ') area.pop_back();
    while (!area.empty() && area.front() == ' ') area.erase(0, 1);
    // Country code 1 with area 415 gives 1\415. A country without the flag, or a blank area field,
    // gives the code alone.
    const std::string search = entry[COUNTRY_FLAG_AT] != 0 && !area.empty() ? std::string(text) + "\\" + area : text;
    g.searchRequest = 1;
    TakeEntries(search.c_str());
  }
  if (FormOpen(GID_FORM_LOCATION_EDIT)) CloseForm(GID_FORM_LOCATION_EDIT);
}

// The number items selected in the result form's list.
std::vector<OrgItem> SelectedNumbers() {
  const QelWord view = Display(MSG_DISPLAY_FIND_OBJECT, {GID_FORM_ACCESS_RESULTS, 1});
  std::vector<OrgItem> out;
  if (view == 0) return out;
  QelWord list = Org(MSG_ORG_VIEW_SELECTION, {view});
  if (list == 0) return out;
  const auto n = static_cast<uint32_t>(Org(MSG_ORG_COLLECTION_COUNT, {list}));
  // Items of other kinds are set aside and removed after the loop, so the indexes 0 to n - 1 keep
  // their meaning while the list is read.
  std::vector<OrgItem> others;
  for (uint32_t i = 0; i < n; ++i) {
    auto item = reinterpret_cast<OrgItem>(Org(MSG_ORG_COLLECTION_ITEM, {list, i}));
    if (item == nullptr) continue;
    if (OrgKind(item) == ORG_KIND_ACCESS_NUMBER) out.push_back(item);
    else others.push_back(item);
  }
  // Each removal answers with the list to go on with, so the result has to replace the old value
  // before the list is freed.
  for (OrgItem other : others) list = Org(MSG_ORG_COLLECTION_REMOVE, {list, W(other)});
  if (list != 0) Org(MSG_ORG_COLLECTION_FREE, {list});
  return out;
}

// The entry chosen in the result form's list of locations and connections.
OrgItem ChosenEntry() {
  const QelWord view = Display(MSG_DISPLAY_FIND_OBJECT, {GID_FORM_ACCESS_RESULTS, 2});
  return view != 0 ? reinterpret_cast<OrgItem>(Org(MSG_ORG_SELECTED_ITEM, {view})) : nullptr;
}

void NumberInformation(OrgItem number) {
  ShowForm(GID_FORM_ACCESS_INFO);
  const QelWord form = FormObject(GID_FORM_ACCESS_INFO);
  SetVariableRaw(form, VAR_NUMBER, &number, sizeof number);
  AccessNumberRecord* r = LoadNumber(number);
  if (r == nullptr) return;
  OrgItem country = FindCountry(r->country);
  // The record holds the country as a number in text form. The name comes from the directory's
  // country item, or from the record's field2 when there is no such item.
  const std::string countryName = country != nullptr ? OrgName(country) : Or(r->field2);
  const uint32_t gid = GID_FORM_ACCESS_INFO;
  SetObjectText(gid, 1, OrgName(number));
  SetObjectText(gid, 2, countryName);
  SetObjectText(gid, 3, Or(r->areaCode));
  SetObjectText(gid, 4, Or(r->number));
  SetObjectText(gid, 5, Or(r->field17));
  SetObjectText(gid, 6, Or(r->network));
  SetObjectText(gid, 7, Or(r->city));
  SetObjectText(gid, 8, Or(r->state));
  FreeNumber(r, false);
  Rerender(gid);
}

// With area 415 and number 555-1234, kind 1 gives 415-555-1234, kind 2 gives 1-415-555-1234, kind
// 3 gives 0-555-1234, and any other kind gives the number alone.
std::string DialText(const AccessNumberRecord* r) {
  std::string prefix;
  switch (r->dialKind) {
    case 1: prefix = std::string(Or(r->areaCode)) + "-"; break;
    case 2: prefix = std::string("1-") + Or(r->areaCode) + "-"; break;
    case 3: prefix = "0-"; break;
    default: break;
  }
  return prefix + Or(r->number);
}

// A pointer-sized form variable (an item the form shows).
OrgItem ItemVariable(QelWord form, uint32_t id) {
  uint16_t length = 0;
  const void* data = GetVariableRaw(form, id, &length);
  OrgItem item = nullptr;
  // The length must match a pointer exactly, otherwise the item stays null. The bytes are copied,
  // so the variable's storage need not be aligned for a pointer.
  if (data != nullptr && length == sizeof item) memcpy(&item, data, sizeof item);
  return item;
}

void AddNewConnection(OrgItem number, OrgItem target, const std::string& dial, const std::string& device) {
  // Noted before AddLocation below can create the first location; the test at the end of the
  // function needs the earlier state.
  const bool hadLocations = OrgCountChildren(g.localities) != 0;
  if (target == g.localities) target = CurrentLocationItem();
  AccessNumberRecord* r = LoadNumber(number);
  if (r == nullptr) return;
  // With no target, a new location is made. It takes the name of the number's parent item when
  // locations already exist, and text 9042 when this is the first one.
  if (target == nullptr) {
    const std::string name = hadLocations ? OrgName(OrgParent(number)) : Text(9042);
    target = AddLocation(name.c_str());
  }
  uint32_t rc = 0;
  auto* c = reinterpret_cast<DiceConnectionRecord*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_NEW_CONNECTION_RECORD, &rc, 2, W(device.c_str()), 0));
  if (c == nullptr || target == nullptr) {
    FreeConnection(c, false);
    FreeNumber(r, false);
    return;
  }
  // Dallas with state TX gives "Dallas, TX"; without a state it is "Dallas" alone.
  const std::string where = std::string(Or(r->city)) + (r->state != nullptr && r->state[0] != 0 ? std::string(", ") + r->state : "");
  char name[CONNECTION_NAME_MAX + 1];
  snprintf(name, sizeof name, "%.48s     %s  (%s)", dial.c_str(), where.c_str(), Or(r->field17));
  std::string unique = name;
  for (uint32_t n = 2; FindEntry(target, SafeName(unique.c_str()).c_str()) != nullptr; ++n) {
    snprintf(name, sizeof name, "%.48s     %s  (%s) %u", dial.c_str(), where.c_str(), Or(r->field17), n);
    unique = name;
  }
  // The record owns its name, so the old block is freed before the new text takes its place.
  Mem_Free2(c->name);
  c->name = NewText(unique);
  // Number, network and the link to the directory item go into the driver data before
  // AddConnection is given the record.
  DevCmd(c->deviceType, DEVCMD_SET_NUMBER, W(c->driverData), W(dial.c_str()));
  DevCmd(c->deviceType, DEVCMD_SET_NETWORK, W(c->driverData), W(Or(r->network)));
  DevCmd(c->deviceType, DEVCMD_LINK_ACCESS_ENTRY, W(c->driverData), W(number));
  OrgItem added = AddConnection(target, c);
  // The add form receives the location and connection names before its event is sent, and is
  // closed only after that.
  SetObjectText(GID_FORM_ACCESS_ADD, 6, OrgName(target));
  SetObjectText(GID_FORM_ACCESS_ADD, 1, added != nullptr ? OrgName(added) : unique);
  FormEvent(FormObject(GID_FORM_ACCESS_ADD), EVENT_FILLED);
  FreeConnection(c);
  FreeNumber(r, false);
  CloseForm(GID_FORM_ACCESS_ADD);
  if (!hadLocations) FormEvent(FormObject(GID_FORM_ACCESS_RESULTS), EVENT_FILLED);
}

void AddShownNumber() {
  TurnWaitOn();
  const QelWord form = FormObject(GID_FORM_ACCESS_ADD);
  OrgItem number = ItemVariable(form, VAR_NUMBER);
  OrgItem target = ItemVariable(form, VAR_TARGET);
  // The number to dial is taken from the form's field and not built again from the record, so the
  // connection gets what the field holds now.
  const std::string dial = ObjectText(GID_FORM_ACCESS_ADD, 2);
  const std::string device = ObjectText(GID_FORM_ACCESS_ADD, 3);
  // When the stored item is not a number or the device is unknown, the form closes and nothing is
  // added.
  if (OrgKind(number) == ORG_KIND_ACCESS_NUMBER && FindDevice(device.c_str()) != nullptr) {
    AddNewConnection(number, target, dial, device);
  } else {
    CloseForm(GID_FORM_ACCESS_ADD);
  }
  TurnWaitOff();
}

void AddSelected() {
  const std::vector<OrgItem> numbers = SelectedNumbers();
  if (numbers.empty()) {
    ErrorBox("%s", Text(9018).c_str());
    return;
  }
  // The chosen entry may be a connection, so the loop climbs to its location or to the root of all
  // locations. AddNewConnection later turns the root into the current location.
  OrgItem target = ChosenEntry();
  while (target != nullptr && OrgKind(target) != ORG_KIND_LOCALITY && target != g.localities) target = OrgParent(target);
  // When there are no locations yet the target stays null, which makes AddNewConnection create
  // one.
  if (target == nullptr && OrgCountChildren(g.localities) != 0) target = CurrentLocationItem();
  for (OrgItem number : numbers) AddNumberForm(number, target);
}

}  // namespace

void AddNumberForm(OrgItem number, OrgItem target) {
  TurnWaitOn();
  ShowForm(GID_FORM_ACCESS_ADD);
  const QelWord form = FormObject(GID_FORM_ACCESS_ADD);
  SetVariableRaw(form, VAR_NUMBER, &number, sizeof number);
  // A null target is stored as well, at full pointer size, so ItemVariable reads back null and the
  // choice of location is left to AddNewConnection.
  SetVariableRaw(form, VAR_TARGET, &target, sizeof target);
  AccessNumberRecord* r = LoadNumber(number);
  if (r != nullptr) {
    const uint32_t gid = GID_FORM_ACCESS_ADD;
    SetObjectText(gid, 1, OrgName(number));
    SetObjectText(gid, 2, DialText(r));
    char where[512];
    // The longer sentence needs both a state and an area code; if either is missing or empty, only
    // the city is named.
    if (r->state != nullptr && r->state[0] != 0 && r->areaCode != nullptr && r->areaCode[0] != 0) {
      snprintf(where, sizeof where, "%s %s, %s, %s %s.", Text(9041).c_str(), Or(r->city), r->state, Text(9040).c_str(),
               r->areaCode);
    } else {
      snprintf(where, sizeof where, "%s %s ", Text(9041).c_str(), Or(r->city));
    }
    SetObjectText(gid, 5, where);
    SetObjectText(gid, 11, target != nullptr ? OrgName(target) : "");
    FreeNumber(r, false);
  }
  // Both events go out even when no record was loaded, and only after the variables and fields are
  // set.
  FormEvent(form, EVENT_ADD_SHOWN);
  FormEvent(form, EVENT_ADD_FILLED);
  TurnWaitOff();
}

void AccessCommand(uint32_t n) {
  switch (n) {
    case 1:
      FillCountries(SearchForm(), GID_ACCESS_COUNTRY_TABLE, COUNTRY_ENTRY_SIZE, COUNTRY_CODE_AT);
      // The fill has just selected a country, so the area fields are brought into line with it.
      CountryChosen();
      return;
    case 2:
      CountryChosen();
      return;
    case 3:
      Search();
      return;
    case 4:
      FillCountries(GID_FORM_ACCESS_DIAL_PROMPT, GID_ACCESS_TOLL_FREE_TABLE, TOLL_FREE_ENTRY_SIZE, TOLL_FREE_NUMBER_AT);
      return;
    case 5:
      ConnectAndRequestAccess();
      CloseForm(GID_FORM_ACCESS_DIAL_PROMPT);
      return;
    case 6:
      g.searchRequest = 0;
      EmptyWaitList();
      CloseForm(GID_FORM_ACCESS_DIAL_PROMPT);
      return;
    case 7: {
      const std::vector<OrgItem> numbers = SelectedNumbers();
      if (numbers.empty()) {
        ErrorBox("%s", Text(9018).c_str());
        return;
      }
      // With several numbers selected the message is shown, and the first one is still opened.
      if (numbers.size() > 1) ErrorBox("%s", Text(9019).c_str());
      NumberInformation(numbers[0]);
      return;
    }
    case 8:
      AddSelected();
      return;
    case 9:
      if (OrgItem entry = ChosenEntry()) Org(MSG_ORG_ENTRY_ACTION, {W(entry)});
      return;
    case 10: {
      OrgItem entry = ChosenEntry();
      if (OrgKind(entry) == ORG_KIND_CONNECTION) {
        OrgItem parent = OrgParent(entry);
        // A connection that does not sit directly in a location is opened with a null parent.
        NumberForm(OrgKind(parent) == ORG_KIND_LOCALITY ? parent : nullptr, OrgName(entry).c_str());
      } else if (OrgKind(entry) == ORG_KIND_LOCALITY) {
        LocationForm(entry);
      }
      return;
    }
    case 11:
      if (OrgItem location = AddLocation("New Group")) LocationForm(location);
      return;
    case 12:
      ExpertAdd();
      return;
    case 13:
      AddShownNumber();
      return;
    case 14:
      // Abandons a search only while a call is recorded, clearing the request, the call and the
      // pending update together.
      if (g.searchCall != 0) {
        g.searchRequest = 0;
        g.searchCall = 0;
        g.updatePending = false;
      }
      return;
    default:
      return;
  }
}

QelWord AccessNumberCallback(QelWord, QelWord item, QelWord event, QelWord a, QelWord) {
  auto number = reinterpret_cast<OrgItem>(item);
  switch (event) {
    case EVENT_OPEN:
      // Opening an item acts on the whole selection of the result form, not on the item passed in.
      // The add command of the menu does the same, while the information command uses the item
      // itself.
      AddSelected();
      return 0;
    case EVENT_MENU:
      AppendMenu(reinterpret_cast<HMENU>(a), MF_STRING, MENU_INFO, Text(9012).c_str());
      AppendMenu(reinterpret_cast<HMENU>(a), MF_STRING, MENU_ADD, Text(9013).c_str());
      return 1;
    case EVENT_COMMAND:
      if (a == MENU_INFO) NumberInformation(number);
      else if (a == MENU_ADD) AddSelected();
      return 1;
    case EVENT_16:
    case EVENT_ACTION:
      return 1;
    case EVENT_DELETING:
      // The number index is told of the deletion, since it refers to number items.
      NumberIndexEvent(number, event, a);
      return 0;
    default:
      return 0;
  }
}

}  // namespace qellink
