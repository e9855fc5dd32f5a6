// The access-number directory's hooks into the tool: the atom hook that
// takes the host's directory atoms of ATOM_PROTO_DICE (callback list 3),
// the message hook of SVC_DICE messages 49 and 55-62 (list 1) and the
// connect-event listener (list 2), and the item kinds of the directory.
#include <array>
#include <cstring>

#include "access_internal.h"
#include "qel/bus.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"

namespace qellink {

namespace {

enum : uint16_t { MSG_ORG_DELETE = 11, MSG_ORG_SET_TYPE_CALLBACK = 13, MSG_ORG_SET_NAME = 19, MSG_ORG_SET_TYPE_TEXT = 32 };
enum : uint32_t { NUMBER_KIND_VALUE = 0x01015757, TEXT_SIZE = 512 };

// Text answers of DICE_GET_FIELD for the directory's selections.
char g_answer[TEXT_SIZE];

QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }
const char* Or(const char* text) { return text != nullptr ? text : ""; }

void Replace(char** field, char* copy) {
  Mem_Free2(*field);
  *field = copy;
}

void Replace(char** field, const std::string& text) { Replace(field, NewText(text)); }

// The atom's data as a new text block: as HostText, copied once (a dozen
// fields of every number of an update come here).
char* NewHostText(const uint8_t* data, uint32_t length, uint16_t codePage) {
  if (codePage != 0) return NewText(HostText(data, length, codePage));
  const size_t n = data != nullptr ? strnlen(reinterpret_cast<const char*>(data), length) : 0;
  auto* copy = static_cast<char*>(Mem_StdAlloc2(n + 1, MEM_REQUIRED));
  if (n != 0) std::memcpy(copy, data, n);
  copy[n] = 0;
  return copy;
}

void Rename(OrgItem item, const char* name) {
  if (item != nullptr) Org(MSG_ORG_SET_NAME, {W(item), W(SafeName(name).c_str())});
}

// A new number has no item yet: its name is made when it becomes one.
void RenameNumber(AccessNumberRecord* r) {
  if (r->item == nullptr) return;
  Rename(r->item, (std::string(Or(r->field18)) + "\t" + Or(r->field17) + "\t" + Or(r->number)).c_str());
}

void AnswerText(DiceContext* d, const char* text) {
  snprintf(g_answer, sizeof g_answer, "%s", Or(text));
  d->kit.value = W(g_answer);
}

// ---- fields of atoms 12 and 14 -----------------------------------------------------

// The number record's fields by field character: a text or a number, read
// and written, converted from the stream's code page, and whether the item
// takes a new name.
struct NumberField {
  char field;
  char* AccessNumberRecord::*text;
  uint32_t AccessNumberRecord::*number;
  bool readable;
  bool converted;
  bool renames;
};
const NumberField kNumberFields[] = {
    {'2', &AccessNumberRecord::field2, nullptr, true, false, false},
    {'3', &AccessNumberRecord::areaCode, nullptr, true, false, false},
    {'4', &AccessNumberRecord::number, nullptr, true, false, true},
    {'5', &AccessNumberRecord::city, nullptr, true, true, false},
    {'6', &AccessNumberRecord::state, nullptr, true, true, false},
    {'7', &AccessNumberRecord::field18, nullptr, false, true, true},
    {'8', &AccessNumberRecord::field8, nullptr, true, false, false},
    {'9', nullptr, &AccessNumberRecord::field1, true, false, false},
    {':', nullptr, &AccessNumberRecord::rank, true, false, false},
    {';', &AccessNumberRecord::network, nullptr, true, true, false},
    {'<', nullptr, &AccessNumberRecord::field11, true, false, false},
    {'=', nullptr, &AccessNumberRecord::dialKind, false, false, false},
    {'?', nullptr, &AccessNumberRecord::pppPort, false, false, false},
    {'@', nullptr, &AccessNumberRecord::pppFlags, false, false, false},
    {'A', &AccessNumberRecord::pppAddress, nullptr, false, true, false},
    {'B', &AccessNumberRecord::field17, nullptr, false, true, true},
};

// The rows by field character ('2' to 'B'), made once: a number's dozen
// fields are set one atom each.
const NumberField* FindNumberField(uint32_t field) {
  constexpr uint32_t kFirst = '2', kLast = 'B';
  static const auto byField = [] {
    std::array<const NumberField*, kLast - kFirst + 1> rows{};
    for (const NumberField& f : kNumberFields) rows[static_cast<uint32_t>(f.field) - kFirst] = &f;
    return rows;
  }();
  return field >= kFirst && field <= kLast ? byField[field - kFirst] : nullptr;
}

void GetField(DiceContext* d, uint32_t field) {
  g_answer[0] = 0;
  const QelWord selection = d->selection;
  if (field == '7') {
    // The item's name (a new number has none yet).
    void* item = d->selectionKind == DICE_SEL_AREA      ? reinterpret_cast<AccessAreaRecord*>(selection)->item
                 : d->selectionKind == DICE_SEL_COUNTRY ? reinterpret_cast<AccessCountryRecord*>(selection)->item
                                                        : reinterpret_cast<AccessNumberRecord*>(selection)->item;
    AnswerText(d, OrgName(item).c_str());
    return;
  }
  if (d->selectionKind == DICE_SEL_AREA) {
    if (field == '9') d->kit.value = reinterpret_cast<AccessAreaRecord*>(selection)->version;
    return;
  }
  if (d->selectionKind != DICE_SEL_NUMBER) return;
  auto* r = reinterpret_cast<AccessNumberRecord*>(selection);
  const NumberField* f = FindNumberField(field);
  if (f == nullptr || !f->readable) return;
  if (f->text != nullptr) AnswerText(d, r->*(f->text));
  else d->kit.value = r->*(f->number);
}

void SetField(DiceContext* d, const uint8_t* data, uint16_t length) {
  const uint32_t field = d->selectedField;
  // The data as text (converted from the stream's code page, or as sent)
  // and as a number, each made only when the field takes it: thousands of
  // numbers arrive in an update, a dozen fields each.
  const auto raw = [&] { return NewHostText(data, length, 0); };
  const auto converted = [&] { return NewHostText(data, length, d->kit.codePage); };
  const auto number = [&] { return data != nullptr && length != 0 ? GetAtomBytes(data, 0, length < 4 ? length : 4) : 0; };
  switch (d->selectionKind) {
    case DICE_SEL_COUNTRY: {
      auto* r = reinterpret_cast<AccessCountryRecord*>(d->selection);
      if (field == '7') {
        Replace(&r->display, converted());
        Rename(r->item, Or(r->display));
      } else if (field == '9') {
        r->version = number();
      }
      return;
    }
    case DICE_SEL_AREA: {
      auto* r = reinterpret_cast<AccessAreaRecord*>(d->selection);
      if (field == '7') {
        Replace(&r->display, converted());
        Rename(r->item, Or(r->display));
      } else if (field == '9') {
        r->version = number();
      } else if (field == '>') {
        Replace(&r->neighbours, converted());
      }
      return;
    }
    case DICE_SEL_NUMBER: {
      auto* r = reinterpret_cast<AccessNumberRecord*>(d->selection);
      const NumberField* f = FindNumberField(field);
      if (f == nullptr) return;
      if (f->text != nullptr) Replace(&(r->*(f->text)), f->converted ? converted() : raw());
      else r->*(f->number) = number();
      if (f->renames) RenameNumber(r);
      return;
    }
    default:
      return;
  }
}

// ---- selections of atoms 25-27 -------------------------------------------------------

void SelectCountry(DiceContext* d, const std::string& name) {
  OrgItem item = FindCountry(name.c_str());
  if (item == nullptr) item = MakeCountry(name.c_str());
  if (item != nullptr) DiceSelect(d, W(LoadCountry(item)), DICE_SEL_COUNTRY);
}

void SelectArea(DiceContext* d, const std::string& name) {
  if (d->selectionKind != DICE_SEL_COUNTRY) return;
  auto* country = reinterpret_cast<AccessCountryRecord*>(d->selection);
  OrgItem item = FindArea(country->item, name.c_str());
  if (item == nullptr) item = MakeArea(country->item, name.c_str());
  if (item == nullptr) return;
  AccessAreaRecord* r = LoadArea(item);
  Replace(&r->country, Or(country->name));
  DiceSelect(d, W(r), DICE_SEL_AREA);
}

void SelectNumber(DiceContext* d, const std::string& text) {
  void* parent = nullptr;
  std::string country;
  if (d->selectionKind == DICE_SEL_AREA) {
    auto* area = reinterpret_cast<AccessAreaRecord*>(d->selection);
    parent = area->item;
    country = Or(area->country);
  } else if (d->selectionKind == DICE_SEL_COUNTRY) {
    auto* c = reinterpret_cast<AccessCountryRecord*>(d->selection);
    parent = c->item;
    country = Or(c->name);
  } else {
    return;
  }
  OrgItem item = FindNumber(parent, text.c_str());
  AccessNumberRecord* r = nullptr;
  if (item != nullptr) {
    r = LoadNumber(item);
  } else {
    r = static_cast<AccessNumberRecord*>(Mem_StdAlloc2(sizeof(AccessNumberRecord), MEM_REQUIRED));
    r->number = NewText(text);
    r->parent = parent;
  }
  Replace(&r->country, country);
  DiceSelect(d, W(r), DICE_SEL_NUMBER);
}

// Atom 38: a number of the selected area, or an area (else a number) of the
// selected country.
void DeleteEntry(DiceContext* d, const std::string& text) {
  OrgItem victim = nullptr;
  if (d->selectionKind == DICE_SEL_AREA) {
    victim = FindNumber(reinterpret_cast<AccessAreaRecord*>(d->selection)->item, text.c_str());
  } else if (d->selectionKind == DICE_SEL_COUNTRY) {
    OrgItem country = reinterpret_cast<AccessCountryRecord*>(d->selection)->item;
    victim = FindArea(country, text.c_str());
    if (victim == nullptr) victim = FindNumber(country, text.c_str());
  }
  if (victim != nullptr) {
    ForgetIndexedNumber(OrgParent(victim), victim);
    ForgetNumberIndex(victim);
    Org(MSG_ORG_DELETE, {W(victim)});
  }
}

// ---- the hooks ------------------------------------------------------------------------

bool OwnSelection(uint16_t kind) { return kind == DICE_SEL_AREA || kind == DICE_SEL_NUMBER || kind == DICE_SEL_COUNTRY; }

QelWord AtomHook(DiceContext* d, QelWord argument, QelWord) {
  const uint8_t* data = d->kit.data;
  const uint16_t length = d->kit.length;
  // The atom's data as text, for the atoms that take a text (every atom of
  // the protocol comes here first: the others are not copied).
  std::string text;
  switch (d->kit.atom) {
    case DICE_ACCESS_SHOW_RESULTS:
    case DICE_ACCESS_STAMP:
    case DICE_ACCESS_COUNTRY:
    case DICE_ACCESS_AREA:
    case DICE_ACCESS_NUMBER:
    case DICE_ACCESS_BOOKMARK:
    case DICE_ACCESS_ENTRIES:
    case DICE_ACCESS_AREA_DONE:
    case DICE_ACCESS_AREA_ANSWERED:
    case DICE_ACCESS_DELETE:
      text = HostText(data, length, 0);
      break;
    default:
      break;
  }
  switch (d->kit.atom) {
    case DICE_END_SELECT:
      if (OwnSelection(d->selectionKind)) {
        AccessFreeSelection(d->selection, d->selectionKind);
        // The tool's handler pops the previous selection; with an empty
        // stack the freed record must not stay selected.
        d->selection = 0;
        d->selectionKind = DICE_SEL_NONE;
      }
      return 0;
    case DICE_GET_FIELD:
      if (!OwnSelection(d->selectionKind)) return 0;
      GetField(d, static_cast<uint32_t>(argument));
      return 1;
    case DICE_SET_FIELD:
      if (!OwnSelection(d->selectionKind)) return 0;
      SetField(d, data, length);
      return 1;
    case DICE_ACCESS_SEND_WAITING:
      CloseForm(GID_FORM_CLOSED_BY_22);
      SendWaitingRequests();
      return 1;
    case DICE_ACCESS_SHOW_RESULTS:
      if (FormOpen(GID_FORM_ACCESS_RESULTS)) BringToFront(GID_FORM_ACCESS_RESULTS);
      else OpenForm(GID_FORM_ACCESS_RESULTS);
      RefreshAccess();
      if (data != nullptr) TakeEntries(text.c_str());
      return 1;
    case DICE_ACCESS_STAMP:
      TakeStamp(text.c_str());
      return 1;
    case DICE_ACCESS_COUNTRY:
      SelectCountry(d, text);
      return 1;
    case DICE_ACCESS_AREA:
      SelectArea(d, text);
      return 1;
    case DICE_ACCESS_NUMBER:
      SelectNumber(d, text);
      return 1;
    case DICE_ACCESS_BOOKMARK:
      if (data != nullptr) SetBookmark(text.c_str());
      return 1;
    case DICE_ACCESS_ENTRIES:
      TakeEntries(text.c_str());
      return 1;
    case DICE_ACCESS_AREA_DONE:
    case DICE_ACCESS_AREA_ANSWERED:
      if (d->kit.atom == DICE_ACCESS_AREA_DONE && g.searchCall != 0) g.updatePending = true;
      AreaAnswered(text.c_str(), d->kit.atom == DICE_ACCESS_AREA_DONE);
      return 1;
    case DICE_ACCESS_COMMAND:
      AccessCommand(static_cast<uint32_t>(argument));
      return 1;
    case DICE_ACCESS_UNAVAILABLE:
      if (g.searchCall != 0) {
        uint32_t rc = 0;
        ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_HANG_UP, &rc, 0);
        ErrorBox("%s", Text(9029).c_str());
      }
      return 1;
    case DICE_ACCESS_DELETE:
      DeleteEntry(d, text);
      return 1;
    case DICE_ACCESS_SEARCH_FORM:
      OpenForm(GID_FORM_ACCESS_SEARCH);
      return 1;
    case DICE_ACCESS_FAILED:
      // The host's "temporarily unable" is -5 in whatever width it sent.
      if (static_cast<int32_t>(argument) == -5 || argument == 0xFB || argument == 0xFFFB) {
        ErrorBox("%s", Text(9029).c_str());
      } else {
        OpenForm(GID_FORM_ACCESS_SEARCH);
        ErrorBox("%s", Text(9049).c_str());
      }
      return 1;
    default:
      return 0;
  }
}

QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args != nullptr && i < nargs ? args[i] : 0; }

// An item handed in by a caller, when it is one of the directory's of that
// kind (a number from elsewhere is never taken for an item).
OrgItem ItemOf(QelWord word, uint16_t kind1, uint16_t kind2 = 0) {
  auto* item = reinterpret_cast<OrgItem>(word);
  if (item == nullptr) return nullptr;
  const uint16_t kind = OrgKind(item);
  return kind == kind1 || (kind2 != 0 && kind == kind2) ? item : nullptr;
}

QelWord MessageHook(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args, uint32_t* claimed) {
  const auto a = [&](uint32_t i) { return Arg(nargs, args, i); };
  const auto text = [&](uint32_t i) { return reinterpret_cast<const char*>(a(i)); };
  const auto n = [&](uint32_t i) { return static_cast<int32_t>(a(i)); };
  switch (msg) {
    case MSG_DICE_NOTIFY_LISTENERS:
      *claimed = 1;
      if (g.searchCall == 0) OpenForm(GID_FORM_ACCESS_SEARCH);
      return 0;
    case MSG_DICE_ACCESS_COUNTRY:
      *claimed = 1;
      return W(FindCountry(text(0)));
    case MSG_DICE_ACCESS_NTH_COUNTRY:
      *claimed = 1;
      return W(NthOfKind(g.access, n(0), ORG_KIND_ACCESS_COUNTRY));
    case MSG_DICE_ACCESS_AREA:
      *claimed = 1;
      return W(FindArea(ItemOf(a(0), ORG_KIND_ACCESS_COUNTRY), text(1)));
    case MSG_DICE_ACCESS_NTH_AREA:
      *claimed = 1;
      return W(NthOfKind(ItemOf(a(0), ORG_KIND_ACCESS_COUNTRY), n(1), ORG_KIND_ACCESS_AREA));
    case MSG_DICE_ACCESS_NUMBER:
      *claimed = 1;
      return W(FindNumber(ItemOf(a(0), ORG_KIND_ACCESS_AREA, ORG_KIND_ACCESS_COUNTRY), text(1)));
    case MSG_DICE_ACCESS_NTH_NUMBER:
      *claimed = 1;
      return W(NthOfKind(ItemOf(a(0), ORG_KIND_ACCESS_AREA, ORG_KIND_ACCESS_COUNTRY), n(1), ORG_KIND_ACCESS_NUMBER));
    case MSG_DICE_PPP_LOCALITY: {
      *claimed = 1;
      OrgItem item = ItemOf(a(0), ORG_KIND_ACCESS_NUMBER);
      return item != nullptr ? W(LoadNumber(item)) : 0;
    }
    case MSG_DICE_FREE_ACCESS_INFO:
      *claimed = 1;
      FreeNumber(reinterpret_cast<AccessNumberRecord*>(a(0)));
      return 1;
    default:
      return 0;
  }
}

// The callback of country and area items: it answers nothing, and keeps the
// index of their numbers in step with their children.
QelWord DirectoryCallback(QelWord, QelWord item, QelWord event, QelWord a, QelWord) {
  NumberIndexEvent(reinterpret_cast<OrgItem>(item), static_cast<uint32_t>(event), a);
  return 0;
}

}  // namespace

void AccessFreeSelection(QelWord selection, uint16_t kind) {
  if (selection == 0) return;
  switch (kind) {
    case DICE_SEL_COUNTRY: FreeCountry(reinterpret_cast<AccessCountryRecord*>(selection)); break;
    case DICE_SEL_AREA: FreeArea(reinterpret_cast<AccessAreaRecord*>(selection)); break;
    case DICE_SEL_NUMBER: FreeNumber(reinterpret_cast<AccessNumberRecord*>(selection)); break;
    default: break;
  }
}

void AccessSetUp() {
  // A reload hands over the lists: the previous copy's hooks are taken out
  // before this copy's go in, so each is there once.
  AccessShutDown();
  ForgetAllNumberIndexes();
  AddCallback(DICE_LIST_MESSAGE_HOOKS, W(reinterpret_cast<void*>(MessageHook)));
  AddCallback(DICE_LIST_ATOM_HOOKS, W(reinterpret_cast<void*>(AtomHook)));
  AddCallback(DICE_LIST_LISTENERS, W(reinterpret_cast<void*>(AccessListener)));
  Org(MSG_ORG_SET_TYPE_CALLBACK, {ORG_KIND_ACCESS_COUNTRY, W(reinterpret_cast<void*>(DirectoryCallback))});
  Org(MSG_ORG_SET_TYPE_CALLBACK, {ORG_KIND_ACCESS_AREA, W(reinterpret_cast<void*>(DirectoryCallback))});
  Org(MSG_ORG_SET_TYPE_CALLBACK, {ORG_KIND_ACCESS_NUMBER, W(reinterpret_cast<void*>(AccessNumberCallback))});
  Org(MSG_ORG_SET_TYPE_TEXT, {ORG_KIND_ACCESS_NUMBER, NUMBER_KIND_VALUE});
}

void AccessShutDown() {
  RemoveCallback(DICE_LIST_MESSAGE_HOOKS, W(reinterpret_cast<void*>(MessageHook)));
  RemoveCallback(DICE_LIST_ATOM_HOOKS, W(reinterpret_cast<void*>(AtomHook)));
  RemoveCallback(DICE_LIST_LISTENERS, W(reinterpret_cast<void*>(AccessListener)));
  for (uint16_t kind : {ORG_KIND_ACCESS_COUNTRY, ORG_KIND_ACCESS_AREA, ORG_KIND_ACCESS_NUMBER}) {
    Org(MSG_ORG_SET_TYPE_CALLBACK, {kind, 0});
  }
  ForgetAllNumberIndexes();
}

}  // namespace qellink
