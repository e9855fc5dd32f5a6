// History lists: visits recorded into address lists and trails, address
// comparison, web addresses told from keywords, trimming, and the address
// history file of each screen name, read at sign-on and written when the
// client goes offline.
#include "address_history.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "menu_internal.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/trace.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qelviewutil.h"

namespace display {

namespace {

enum : uint32_t {
  kGidHistoryMax = 0x14000132,
  kGidHistoryClearAll = 0x14000163,
  kGidAddressHistoryOff = 0x14000164,
  kGidWebPrefixes = 0x14000137,
  kGidWebExtensions = 0x1400013F,
  kGidInternalSchemes = 0x1400005E,
  kStrPrefix = 25130,
  kStrPrompt = 25131,
  kKindAddress = 1,
  kKindTrail = 2,
  kFlagAnchor = 29,
  kRecordHead = 10,
  // A history file is a list's entries, each a title and an address of at
  // most a few kilobytes: 16 MB is far beyond any the client writes.
  kMaxHistoryFileBytes = 16u << 20,
  // Entries a load makes at most when the list itself has no maximum.
  kMaxLoadedEntries = 10000,
  kOwnerPage = 69,
};

struct HistoryState {
  std::string rememberedName;  // compressed screen name of the last load
  bool suppress = false;
};
HistoryState& H() {
  static HistoryState state;
  return state;
}

bool Flag(FormObject* o, uint32_t f) { return QelformTestFlag(o, f) != 0; }
bool Closed(FormObject* o) { return Flag(o, FORM_FLAG_NOT_RENDERED); }
bool Hidden(FormObject* o) { return Flag(o, FORM_FLAG_HIDDEN); }

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A keyed value of a record: a copy the caller frees, 0 when absent.
bool HasKey(uint32_t record, const std::string& key, std::string* value = nullptr) {
  uint32_t result = 0;
  auto* text = reinterpret_cast<char*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_KEYSTORE, MSG_KEY_GET, &result, 2, QelWord{record}, QelWordOf(key.c_str())));
  if (text == nullptr) return false;
  if (value != nullptr) *value = text;
  Mem_Free2(text);
  return true;
}

// The addresses of a list's entries, to tell in one look-up whether an
// address equals (UrlCompare) one of them: the same text case-blind, with
// or without one trailing "/", or with "file:" in front of only one of the
// two.
class ListedAddresses {
 public:
  void Add(const std::string& address) {
    all_.insert(address);
    if (address.compare(0, 5, "file:") == 0) {
      fileRest_.insert(address.substr(5));
    } else {
      plain_.insert(address);
    }
  }
  bool Has(const std::string& address) const {
    if (all_.count(address) != 0 || all_.count(address + "/") != 0) return true;
    if (!address.empty() && address.back() == '/' && all_.count(address.substr(0, address.size() - 1)) != 0) return true;
    if (address.compare(0, 5, "file:") == 0) return plain_.count(address.substr(5)) != 0;
    return fileRest_.count(address) != 0;
  }

 private:
  struct CaseBlind {
    bool operator()(const std::string& a, const std::string& b) const { return lstrcmpi(a.c_str(), b.c_str()) < 0; }
  };
  std::set<std::string, CaseBlind> all_;       // every address
  std::set<std::string, CaseBlind> plain_;     // those without "file:" in front
  std::set<std::string, CaseBlind> fileRest_;  // what follows "file:" in the others
};

std::string Lower(const char* text) {
  std::string s = text != nullptr ? text : "";
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

bool SchemeIn(const char* text, uint32_t record) {
  const std::string s = Lower(text);
  const size_t colon = s.find(':');
  return colon != std::string::npos && HasKey(record, s.substr(0, colon));
}

std::string VarString(FormObject* o, uint32_t id) {
  const char* text = GetVariableString(QelWordOf(o), id);
  return text != nullptr ? text : "";
}

std::string Title(FormObject* o) {
  const char* t = QelformGetAttrString(o, FORM_ATTR_TITLE);
  return t != nullptr ? t : "";
}

void SelectFirst(FormObject* list) {
  if (list->hwnd == nullptr) return;
  SendMessage(list->hwnd, list->type == FORM_TYPE_COMBO ? CB_SETCURSEL : LB_SETCURSEL, 0, 0);
}

}  // namespace

void SetAddressPrompt(FormObject* list) {
  if (list->type != FORM_TYPE_COMBO || list->hwnd == nullptr) return;
  QelformClearFlag(list, FORM_FLAG_ADDRESS_BOX);
  SetWindowText(list->hwnd, ToolString(kStrPrompt).c_str());
  QelformSetFlag(list, FORM_FLAG_ADDRESS_BOX);
}

uint32_t ShowsAddressPrompt(FormObject* box) {
  if (box->hwnd == nullptr) return 0;
  const std::string prompt = ToolString(kStrPrompt);
  std::string text(prompt.size() + 2, '\0');
  GetWindowText(box->hwnd, text.data(), static_cast<int>(text.size()));
  return !prompt.empty() && text.c_str() == prompt ? 1 : 0;
}

namespace {

struct Visit {
  FormObject* source = nullptr;
  std::string title;
  std::string address;
  uint32_t web = 0;
  uint32_t flag91 = 0;
  bool titleIsAddress = false;
  uint32_t formGid = 0;
  uint32_t objectRid = 0;
  uint32_t controlRid = 0;
  uint32_t type = 0;
};

uint32_t Var(FormObject* e, uint32_t id) { return GetVariableLong(QelWordOf(e), id); }
bool IsCombo(const FormObject* list) { return list->type == FORM_TYPE_COMBO; }

// The list's selected row (-1 when none).
LRESULT Selection(FormObject* list) {
  return SendMessage(list->hwnd, IsCombo(list) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
}
void Select(FormObject* list, LRESULT row) {
  if (list->hwnd != nullptr) SendMessage(list->hwnd, IsCombo(list) ? CB_SETCURSEL : LB_SETCURSEL, row, 0);
}
// Event 128: the list's contents or selection changed.
void RaiseChanged(FormObject* list) {
  if (list->hwnd != nullptr) QelformFireEvent(nullptr, list->hwnd, 128, 0, 0);
}

// Closes the entries before entry (the trail forgets the newer places).
void CloseBefore(FormObject* list, FormObject* entry) {
  for (FormObject *e = list->firstChild, *next; e != nullptr && e != entry; e = next) {
    next = e->nextSibling;
    QelformClose(e);
  }
}

// The length of the prefix of keyword entries, taken once.
size_t PrefixLength() {
  static const size_t length = ToolString(kStrPrefix).size();
  return length;
}

// Gives an entry the visit's text and variables.
void SetHistoryEntry(FormObject* entry, const Visit& v) {
  std::string shown = v.title;
  if (v.type != 6 && v.title != v.address) {
    if (v.web) {
      // The title padded with blanks to the address's length.
      if (v.address.size() > v.title.size()) shown.resize(v.address.size(), ' ');
    } else if (!v.titleIsAddress) {
      shown = ToolString(kStrPrefix) + v.title;
    }
  }
  QelformSetTitle(entry, shown.c_str());
  const QelWord e = QelWordOf(entry);
  SetVariableString(e, kVarAddress, v.address.c_str());
  SetVariableLong(e, kVarWeb, v.web);
  SetVariableLong(e, kVarFormGid, v.formGid);
  SetVariableLong(e, kVarObjectRid, v.objectRid);
  SetVariableLong(e, kVarControlRid, v.controlRid);
  SetVariableLong(e, kVarFlag91, v.flag91);
}

// A new entry of the visit at the top of the list.
FormObject* MakeEntry(FormObject* list, const Visit& v) {
  FormObject* entry = QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_FIRST_CHILD, list);
  if (entry == nullptr) return nullptr;
  SetHistoryEntry(entry, v);
  QelformmakeRealize(entry);
  return entry;
}

bool AddressRules(FormObject* list, Visit v, LRESULT selection) {
  bool closed = false, closedHadRid = false;
  const bool marking = v.type == 7 && v.source != nullptr && Flag(v.source, FORM_FLAG_URL_KEPT);
  if (v.type != 5) {
    for (FormObject *e = list->firstChild, *next; e != nullptr; e = next) {
      next = e->nextSibling;
      if (Closed(e)) continue;
      const std::string address = VarString(e, kVarAddress);
      if (address.empty()) continue;
      if (v.web) {
        if (marking) {
          if (Var(e, kVarFormGid) != v.formGid) continue;
          v.address = address;
          v.web = Var(e, kVarWeb);
          QelformClose(e);
          closed = true;
        } else if (UrlCompare(address.c_str(), v.address.c_str()) == 0) {
          QelformClose(e);
          closed = true;
          break;
        }
        continue;
      }
      const std::string title = Title(e);
      if (title.empty()) continue;
      const bool marked = Var(e, kVarMarked) != 0;
      const bool sameTitle = !marked && title.size() >= PrefixLength() && title.substr(PrefixLength()) == v.title;
      if (UrlCompare(address.c_str(), v.address.c_str()) != 0 && !sameTitle) continue;
      const bool hadRid = Var(e, kVarObjectRid) != 0;
      QelformClose(e);
      closed = true;
      if (marked && title == v.address) {
        v.title = title;
        v.titleIsAddress = true;
      } else {
        closedHadRid = hadRid;
      }
    }
  }
  if (v.web && !closed && v.type != 5 && v.type != 7) {
    // The place is not new to the list: the box only shows it.
    if (IsCombo(list)) {
      QelformClearFlag(list, FORM_FLAG_ADDRESS_BOX);
      SetWindowText(list->hwnd, (v.flag91 ? v.title : v.address).c_str());
      QelformSetFlag(list, FORM_FLAG_ADDRESS_BOX);
    }
    return false;
  }
  FormObject* entry = MakeEntry(list, v);
  if (entry == nullptr) return closed;
  if (v.titleIsAddress || v.type == 7) SetVariableLong(QelWordOf(entry), kVarMarked, 1);
  TrimHistoryList(list);
  Select(list, 0);
  if (IsCombo(list) && selection <= 0 && !v.web && !closedHadRid) SetAddressPrompt(list);
  return true;
}

bool TrailRules(FormObject* list, const Visit& v, LRESULT selection) {
  if (v.type == 7 && v.source != nullptr && Flag(v.source, FORM_FLAG_URL_KEPT)) {
    RaiseChanged(list);
    return false;
  }
  FormObject* selected = nullptr;
  if (selection > 0)
    selected = QelformCheck(static_cast<QelWord>(
        SendMessage(list->hwnd, IsCombo(list) ? CB_GETITEMDATA : LB_GETITEMDATA, static_cast<WPARAM>(selection), 0)));
  bool seenBefore = false;
  if (v.web) {
    if (v.type == 7 && D().debugDetail != 0) QelviewutilListPrepare(v.address.c_str());
    for (FormObject* e = list->firstChild; e != nullptr; e = e->nextSibling) {
      if (Closed(e) || Var(e, kVarFormGid) != v.formGid || Var(e, kVarObjectRid) != v.objectRid) continue;
      SetHistoryEntry(e, v);
      if (e->prevSibling == nullptr || e->nextSibling == nullptr) RaiseChanged(list);
      Select(list, static_cast<LRESULT>(QelformGetChildIndex(e)));
      return true;
    }
  } else {
    bool cut = false;
    LRESULT position = 0;
    for (FormObject *e = list->firstChild, *next; e != nullptr; e = next, ++position) {
      next = e->nextSibling;
      if (Closed(e)) continue;
      const std::string address = VarString(e, kVarAddress);
      if (Var(e, kVarFormGid) == 0 || address.empty()) continue;
      const bool same = UrlCompare(address.c_str(), v.address.c_str()) == 0;
      if (Var(e, kVarFormGid) == v.formGid) {
        if (v.type == 2) {
          if (Var(e, kVarSeen) != 0) seenBefore = true;
          else SetVariableLong(QelWordOf(e), kVarSeen, 1);
        }
        if (same) {
          SetHistoryEntry(e, v);
          Select(list, position);
          return true;
        }
        if (e == selected) {
          CloseBefore(list, e);
          position = 0;
          cut = true;
        }
        if (v.type == 3) {
          if (Var(e, kVarSeen) == 0) {
            SetHistoryEntry(e, v);
            Select(list, static_cast<LRESULT>(QelformGetChildIndex(e)));
          }
          return true;
        }
      } else if (e == selected && !same) {
        CloseBefore(list, e);
        position = 0;
        cut = true;
      }
    }
    if (selection > 0 && !cut) return false;
  }
  FormObject* entry = MakeEntry(list, v);
  if (entry == nullptr) return false;
  if (v.type == 2 && seenBefore) SetVariableLong(QelWordOf(entry), kVarSeen, 1);
  TrimHistoryList(list);
  Select(list, 0);
  UpdateObject(list);
  RaiseChanged(list);
  return true;
}

// Offers a visit to one history list; true when the list changed.
bool AddHistoryEntry(FormObject* list, const Visit& v) {
  if (list->hwnd == nullptr) return false;
  const LRESULT selection = Selection(list);
  const bool marking = v.type == 7 && v.source != nullptr && Flag(v.source, FORM_FLAG_URL_KEPT);
  if (v.web && !marking && selection == 0) {
    // A keyword of the same form at the top gives way to the web address.
    for (FormObject* e = list->firstChild; e != nullptr; e = e->nextSibling) {
      if (Closed(e) || Hidden(e)) continue;
      if (Var(e, kVarWeb) == 0 && v.formGid != 0 && Var(e, kVarFormGid) == v.formGid) QelformClose(list->firstChild);
      break;
    }
  }
  return QelformGetAttrByte(list, FORM_ATTR_ADDRESS_KIND, 0) == kKindTrail ? TrailRules(list, v, selection)
                                                                          : AddressRules(list, v, selection);
}

// Every history list of the store, in the walk's order.
template <class Fn>
void ForEachList(Fn fn) {
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o))
    if (Flag(o, FORM_FLAG_ADDRESS_BOX) && !Closed(o)) fn(o);
}

FormObject* FirstTrail() {
  FormObject* trail = nullptr;
  ForEachList([&](FormObject* o) {
    if (trail == nullptr && QelformGetAttrByte(o, FORM_ATTR_ADDRESS_KIND, 0) == kKindTrail) trail = o;
  });
  return trail;
}

// The RIDs a visit of a form records: its first object of owner tool 69
// and its last control of another owner.
void FormRids(FormObject* form, uint32_t* objectRid, uint32_t* controlRid) {
  *objectRid = *controlRid = 0;
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o)) {
    if (o->ownerTool == kOwnerPage) {
      if (*objectRid == 0) *objectRid = o->rid;
    } else if (o->kind != FORM_KIND_GROUP && o->kind != FORM_KIND_ITEM) {
      *controlRid = o->rid;
    }
  }
}

bool RootVariable16() { return GetVariableLong(QelWordOf(QelformGetRoot()), 16) != 0; }

}  // namespace

std::vector<uint8_t> EncodeHistory(const std::vector<HistoryRecord>& records) {
  std::vector<uint8_t> out;
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(kHistoryMagic >> (8 * k)));
  for (const HistoryRecord& r : records) {
    // Texts longer than a size word holds are cut.
    const std::string title = r.title.substr(0, 0xFFFE), address = r.address.substr(0, 0xFFFE);
    Put16(out, r.webAddress);
    Put16(out, r.flag91);
    Put16(out, static_cast<uint32_t>(title.size() + 1));
    Put16(out, static_cast<uint32_t>(address.size() + 1));
    Put16(out, static_cast<uint32_t>(address.size() + 1));
    for (const std::string* t : {&title, &address, &address}) {
      out.insert(out.end(), t->begin(), t->end());
      out.push_back(0);
    }
  }
  return out;
}

bool NextHistoryRecord(const uint8_t* data, size_t length, size_t* at, HistoryRecord* record) {
  if (data == nullptr || length < 4) return false;
  if (*at == 0) {
    const uint32_t magic = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    if (magic != kHistoryMagic) return false;
    *at = 4;
  }
  if (*at > length || length - *at < kRecordHead) return false;
  auto text = [&](size_t from, size_t size) {
    const char* p = reinterpret_cast<const char*>(data + from);
    return std::string(p, strnlen(p, size));
  };
  const uint8_t* r = data + *at;
  const size_t titleSize = Get16(r + 4), addressSize = Get16(r + 6), addressSize2 = Get16(r + 8);
  if (titleSize == 0 || addressSize2 == 0) return false;
  if (length - *at - kRecordHead < titleSize + addressSize + addressSize2) return false;
  *record = HistoryRecord{Get16(r), Get16(r + 2), text(*at + kRecordHead, titleSize),
                          text(*at + kRecordHead + titleSize + addressSize, addressSize2)};
  *at += kRecordHead + titleSize + addressSize + addressSize2;
  return true;
}

std::vector<HistoryRecord> DecodeHistory(const uint8_t* data, size_t length) {
  std::vector<HistoryRecord> records;
  size_t at = 0;
  HistoryRecord r;
  while (NextHistoryRecord(data, length, &at, &r)) records.push_back(std::move(r));
  return records;
}

int32_t UrlCompare(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  std::string x = a, y = b;
  if (x.size() == y.size() + 1 && x.back() == '/') x.pop_back();
  if (y.size() == x.size() + 1 && y.back() == '/') y.pop_back();
  const int32_t first = lstrcmpi(x.c_str(), y.c_str());
  if (first == 0) return 0;
  const bool fa = std::strncmp(a, "file:", 5) == 0, fb = std::strncmp(b, "file:", 5) == 0;
  if (fa != fb) return fa ? lstrcmpi(a + 5, b) : lstrcmpi(a, b + 5);
  return first;
}

uint32_t IsWebAddress(const char* text) {
  const std::string s = Lower(text);
  if (s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '\\') return 1;
  const size_t colon = s.find(':');
  if (colon != std::string::npos && HasKey(kGidWebPrefixes, s.substr(0, colon + 1))) return 1;
  if (s.find(' ') != std::string::npos) return 0;
  const size_t slash = s.find('/');
  if (slash != std::string::npos && slash + 1 < s.size() && s[slash + 1] == '/') {
    if (HasKey(kGidWebPrefixes, s.substr(0, slash + 2))) return 1;
  } else if (const size_t dot = s.find('.'); dot != std::string::npos) {
    if (HasKey(kGidWebPrefixes, s.substr(0, dot + 1))) return 1;
  }
  std::string extensions;
  if (HasKey(kGidWebExtensions, "extensions", &extensions)) {
    size_t from = 0;
    for (size_t nl; (nl = extensions.find('\n', from)) != std::string::npos; from = nl + 1) {
      const std::string ext = Lower(extensions.substr(from, nl - from).c_str());
      if (!ext.empty() && s.find(ext) != std::string::npos) return 1;
    }
  }
  return 0;
}

std::string HistoryFilePath(const char* screenName) {
  if (screenName == nullptr || screenName[0] == 0) return "";
  std::string compressed(std::strlen(screenName) + 9, '\0');
  CompressName(compressed.data(), screenName);
  compressed.resize(std::strlen(compressed.c_str()));
  if (compressed.size() > 8) {
    std::string folded = compressed;
    folded.resize(folded.size() + 9, '\0');
    FoldLongName(folded.data());
    char again[16] = "";
    CompressName(again, folded.c_str());
    compressed = again;
  }
  const char* app = LoaderGetAppPath();
  if (app == nullptr) return "";
  return std::string(app) + "\\ORGANIZE\\" + compressed + ".ARL";
}

void TrimHistoryList(FormObject* list) {
  // Read at every trim, so that a changed setting counts at once.
  const uint32_t max = DB_GetValue(kGidHistoryMax);
  uint32_t anchors = 0;
  for (FormObject* e = list->firstChild; e != nullptr; e = e->nextSibling)
    if (!Closed(e) && Flag(e, kFlagAnchor)) ++anchors;
  uint32_t kept = 0;
  // A closed entry leaves the list at once: the next one is taken first.
  for (FormObject *e = list->firstChild, *next; e != nullptr; e = next) {
    next = e->nextSibling;
    if (Closed(e)) continue;
    if (Hidden(e)) {
      QelformClose(e);
      continue;
    }
    if (Flag(e, kFlagAnchor)) continue;
    if (max != 0 && ++kept > (max > anchors ? max - anchors : 0)) QelformClose(e);
  }
  UpdateObject(list);
}

void RecordVisitUrl(FormObject* object, uint32_t type, const char* address) {
  HistoryState& h = H();
  if (QelformCheck(QelWordOf(object)) == nullptr || address == nullptr) return;
  if (type == 2 && h.suppress) return;
  if (Flag(object, 84) || std::strcmp(address, "x-$home$://null") == 0) return;
  const std::string title = Title(object);
  const bool internal = SchemeIn(address, kGidInternalSchemes);
  if (title.empty() || (internal && RootVariable16())) return;
  FormObject* form = QelformGetTopLevel(object);
  if (form == nullptr) return;
  if (!Flag(object, FORM_FLAG_RENDERED) && (type == 2 || type == 3)) return;
  if (type == 7) h.suppress = true;
  Visit v;
  v.source = object;
  v.title = title;
  v.address = address;
  v.web = internal ? 0 : 1;
  v.flag91 = Flag(object, FORM_FLAG_LINK_FLAG91) ? 1 : 0;
  v.formGid = form->gid;
  v.type = type;
  if (v.formGid != 0) {
    if (object->ownerTool == kOwnerPage) {
      v.objectRid = object->rid;
    } else if (object != form) {
      h.suppress = false;
      return;
    } else {
      FormRids(form, &v.objectRid, &v.controlRid);
    }
  }
  ForEachList([&](FormObject* list) {
    if (h.suppress)
      for (FormObject* e = list->firstChild; e != nullptr; e = e->nextSibling)
        if (!Closed(e) && !Hidden(e)) SetVariableLong(QelWordOf(e), kVarMarked, 1);
    if (AddHistoryEntry(list, v)) {
      QelformSetFlag(list, FORM_FLAG_CHANGED);
      UpdateObject(list);
    }
  });
  h.suppress = false;
}

void SuppressNextVisit() { H().suppress = true; }

uint32_t IsFormUrlInternal(FormObject* form) {
  const char* url = QelformCheck(QelWordOf(form)) != nullptr ? QelformGetAttrString(form, FORM_ATTR_URL) : nullptr;
  return url != nullptr && SchemeIn(url, kGidInternalSchemes) ? 1 : 0;
}

uint32_t IsInternalScheme(const char* text) { return SchemeIn(text, kGidInternalSchemes) ? 1 : 0; }

uint32_t AddressBoxEnter(FormObject* box) {
  if (QelformCheck(QelWordOf(box)) == nullptr || box->hwnd == nullptr) return 0;
  const int length = GetWindowTextLength(box->hwnd);
  if (length <= 0) return 0;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  GetWindowText(box->hwnd, text.data(), length + 1);
  text.resize(std::strlen(text.c_str()));
  if (text.empty()) return 0;
  if (SchemeIn(text.c_str(), kGidInternalSchemes) && RootVariable16()) return 0;
  const LRESULT selection = Selection(box);
  if (selection < 0) {
    FormObject* first = box->firstChild;
    if (first != nullptr && UrlCompare(VarString(first, kVarAddress).c_str(), text.c_str()) == 0) {
      Select(box, 0);
      return 1;
    }
    Visit v;
    v.title = v.address = text;
    v.web = IsWebAddress(text.c_str());
    v.type = 5;
    AddHistoryEntry(box, v);
    // Waits hidden until the visit is recorded.
    if (box->firstChild != nullptr && VarString(box->firstChild, kVarAddress) == text)
      QelformSetFlag(box->firstChild, FORM_FLAG_HIDDEN);
    QelformSetFlag(box, FORM_FLAG_CHANGED);
    UpdateObject(box);
    return 1;
  }
  SelectHistoryItem(QelformCheck(static_cast<QelWord>(
      SendMessage(box->hwnd, IsCombo(box) ? CB_GETITEMDATA : LB_GETITEMDATA, static_cast<WPARAM>(selection), 0))));
  return 1;
}

void SelectFormInTrail(FormObject* form) {
  FormObject* trail = FirstTrail();
  const char* url = QelformCheck(QelWordOf(form)) != nullptr ? QelformGetAttrString(form, FORM_ATTR_URL) : nullptr;
  if (trail == nullptr || url == nullptr) return;
  uint32_t position = 0;
  for (FormObject* e = trail->firstChild; e != nullptr; e = e->nextSibling) {
    ++position;
    if (Closed(e) || Hidden(e)) continue;
    if (Var(e, kVarFormGid) != form->gid || lstrcmpi(VarString(e, kVarAddress).c_str(), url) != 0) continue;
    if (trail->hwnd != nullptr && Selection(trail) == static_cast<LRESULT>(position - 1)) return;
    Select(trail, static_cast<LRESULT>(position - 1));
    for (FormObject* o : {trail, e}) {
      QelformSetFlag(o, FORM_FLAG_CHANGED);
      QelformSetFlag(o, FORM_FLAG_VALUE_CHANGED);
    }
    UpdateObject(trail);
    RaiseChanged(trail);
    return;
  }
}

void RemoveFormHistory(FormObject* form) {
  FormObject* trail = FirstTrail();
  if (trail == nullptr || QelformCheck(QelWordOf(form)) == nullptr) return;
  const bool all = DB_GetValue(kGidHistoryClearAll) != 0;
  bool closed = false;
  for (FormObject *e = trail->firstChild, *next; e != nullptr; e = next) {
    next = e->nextSibling;
    if (Closed(e) || Var(e, kVarFormGid) != form->gid || (!all && Var(e, kVarWeb) == 0)) continue;
    QelformClose(e);
    closed = true;
  }
  if (!closed) return;
  TrimHistoryList(trail);
  RaiseChanged(trail);
}

void RecordFormVisit(FormObject* object, uint32_t kind) {
  if (QelformCheck(QelWordOf(object)) == nullptr) return;
  if (const char* url = QelformGetAttrString(object, FORM_ATTR_URL)) RecordVisitUrl(object, kind, url);
}

void ForgetFormUrl(FormObject* object) {
  const char* url = QelformCheck(QelWordOf(object)) != nullptr ? QelformGetAttrString(object, FORM_ATTR_URL) : nullptr;
  if (url == nullptr) return;
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o)) {
    if (!Flag(o, FORM_FLAG_ADDRESS_BOX)) continue;
    for (FormObject *e = o->firstChild, *next; e != nullptr; e = next) {
      next = e->nextSibling;
      if (!Closed(e) && GetVariableLong(QelWordOf(e), kVarFormGid) == object->gid &&
          lstrcmpi(VarString(e, kVarAddress).c_str(), url) == 0)
        QelformClose(e);
    }
  }
}

void SelectHistoryItem(FormObject* entry) {
  // A form window that became active selects its place in the trail.
  if (QelformCheck(QelWordOf(entry)) != nullptr && entry->kind == FORM_KIND_FORM) {
    SelectFormInTrail(entry);
    return;
  }
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o)) {
    if (!Flag(o, FORM_FLAG_ADDRESS_BOX) || QelformGetAttrByte(o, FORM_ATTR_ADDRESS_KIND, 0) != kKindTrail ||
        o->hwnd == nullptr)
      continue;
    const LRESULT selected = SendMessage(o->hwnd, o->type == FORM_TYPE_COMBO ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    if (selected <= 0) continue;
    LRESULT index = 0;
    for (FormObject *e = o->firstChild, *next; e != nullptr && index < selected; e = next, ++index) {
      next = e->nextSibling;
      if (!Closed(e)) QelformClose(e);
    }
  }
}

// Called for history lists going offline and for form windows being
// destroyed: a form window's places leave the trail; only an address list
// is written to the file (never the controls of a form).
void SaveAddressHistory(FormObject* object) {
  if (QelformCheck(QelWordOf(object)) == nullptr) return;
  if (object->kind == FORM_KIND_FORM) {
    RemoveFormHistory(object);
    return;
  }
  if (Flag(object, FORM_FLAG_ADDRESS_BOX) && QelformGetAttrByte(object, FORM_ATTR_ADDRESS_KIND, 0) == kKindAddress)
    SaveAddressHistoryFile(object);
}

// Writes the list's entries (neither hidden nor anchors) to the screen
// name's file: a new file written whole beside the old one, then put in its
// place, so that a write that fails leaves the old file as it was. 1 when
// written.
uint32_t SaveAddressHistoryFile(FormObject* list) {
  if (QelformCheck(QelWordOf(list)) == nullptr) return 0;
  HistoryState& h = H();
  uint32_t result = 0;
  const bool online = ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_IS_ONLINE, &result, 0) != 0;
  char name[80] = "";
  GetLastname(name);
  char compressed[sizeof name] = "";
  CompressName(compressed, name);
  const bool erase = DB_GetValue(kGidAddressHistoryOff) != 0;
  const bool ours = !h.rememberedName.empty() && lstrcmpi(h.rememberedName.c_str(), compressed) == 0;
  uint32_t written = 0;
  // The history goes to its file before the list is emptied, also when the
  // client is going offline.
  if (ours) {
    std::vector<HistoryRecord> records;
    std::vector<FormObject*> saved;
    // An entry without a title ends the file there: the entries before it
    // are written, but the save answers 0 and keeps the screen name, so
    // that a later save writes the history again.
    bool whole = true;
    if (!erase) {
      for (FormObject* e = list->firstChild; e != nullptr; e = e->nextSibling) {
        if (Hidden(e) || Flag(e, kFlagAnchor)) continue;
        const std::string title = Title(e);
        if (title.empty()) {
          whole = false;
          break;
        }
        records.push_back({static_cast<uint16_t>(GetVariableLong(QelWordOf(e), kVarWeb)),
                           static_cast<uint16_t>(GetVariableLong(QelWordOf(e), kVarFlag91)), title,
                           VarString(e, kVarAddress)});
        saved.push_back(e);
      }
    }
    const std::vector<uint8_t> bytes = erase ? std::vector<uint8_t>{} : EncodeHistory(records);
    const std::string path = HistoryFilePath(name);
    if (!path.empty()) {
      CreateDirectory(path.substr(0, path.find_last_of('\\')).c_str(), nullptr);
      const std::string temp = path + ".new";
      HFILE file = Qel_lcreat(temp.c_str(), 0);
      if (file != HFILE_ERROR) {
        const UINT put = bytes.empty() ? 0 : _lwrite(file, reinterpret_cast<const char*>(bytes.data()), static_cast<UINT>(bytes.size()));
        _lclose(file);
        written = put == bytes.size() && MoveFileEx(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
        if (!written) DeleteFile(temp.c_str());
      }
    }
    if (written) {
      for (FormObject* e : saved) SetVariableLong(QelWordOf(e), kVarFormGid, 0);
      if (whole) h.rememberedName.clear();
    }
    if (!whole) written = 0;
  }
  if (!online || erase) {
    // The entries leave; the list itself (an address box, say) stays.
    while (list->firstChild != nullptr) QelformDestroy(list->firstChild);
    UpdateObject(list);
    SetAddressPrompt(list);
    return online ? written : 1;
  }
  SetAddressPrompt(list);
  return written;
}

void LoadAddressHistory(FormObject* list) {
  if (QelformCheck(QelWordOf(list)) == nullptr) return;
  HistoryState& h = H();
  uint32_t result = 0;
  if (ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_IS_ONLINE, &result, 0) == 0) return;
  char name[80] = "";
  GetLastname(name);
  char compressed[sizeof name] = "";
  CompressName(compressed, name);
  h.rememberedName = compressed;
  const std::string path = HistoryFilePath(name);
  HFILE file = path.empty() ? HFILE_ERROR : Qel_lopen(path.c_str(), OF_READ);
  if (file == HFILE_ERROR) return;
  // A file larger than any history a list holds would be read whole into
  // memory and made into as many entries: it is refused unread (the next
  // save replaces it).
  DWORD high = 0;
  const DWORD size = GetFileSize(reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)), &high);
  if (size == INVALID_FILE_SIZE || high != 0 || size > kMaxHistoryFileBytes) {
    _lclose(file);
    TraceMsg("The address history file %s is too large to be read.", path.c_str());
    return;
  }
  std::vector<uint8_t> bytes(size);
  UINT got = 0;
  while (got < bytes.size()) {
    const UINT n = _lread(file, bytes.data() + got, static_cast<UINT>(bytes.size() - got));
    if (n == 0 || n > bytes.size() - got) break;  // HFILE_ERROR is above any size asked
    got += n;
  }
  bytes.resize(got);
  _lclose(file);
  FormObject* anchor = nullptr;
  for (FormObject* e = list->firstChild; e != nullptr && anchor == nullptr; e = e->nextSibling)
    if (Flag(e, kFlagAnchor)) anchor = e;
  FormObject* last = anchor;
  // A damaged file of the largest size read can hold about 1.4 million
  // tiny records: each was made into an entry and compared with every
  // entry before it, all before the trim kept a few. The trim keeps at most
  // the list's maximum of them, so no more entries than that are made (a
  // fixed bound when the list has none), records are taken one at a time,
  // and the addresses already listed are looked up in a set.
  const uint32_t max = DB_GetValue(kGidHistoryMax);
  const uint32_t most = max != 0 && max < kMaxLoadedEntries ? max : uint32_t{kMaxLoadedEntries};
  ListedAddresses listed;
  if (anchor == nullptr) {
    for (FormObject* e = list->firstChild; e != nullptr; e = e->nextSibling)
      if (!Closed(e) && !Hidden(e)) listed.Add(VarString(e, kVarAddress));
  }
  bool anyRecord = false;
  uint32_t made = 0;
  size_t at = 0;
  HistoryRecord r;
  while (made < most && NextHistoryRecord(bytes.data(), bytes.size(), &at, &r)) {
    anyRecord = true;
    FormObject* entry = nullptr;
    if (anchor == nullptr) {
      if (listed.Has(r.address)) continue;
      entry = QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_LAST_CHILD, list);
      if (entry != nullptr) listed.Add(r.address);
    } else {
      entry = QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_AFTER, last);
      if (entry != nullptr) last = entry;
    }
    if (entry == nullptr) break;
    Visit v;
    v.title = r.title;
    v.address = r.address;
    v.web = r.webAddress;
    v.flag91 = r.flag91;
    v.type = 6;
    SetHistoryEntry(entry, v);
    QelformmakeRealize(entry);
    ++made;
  }
  if (anyRecord) TrimHistoryList(list);
  SelectFirst(list);
  SetAddressPrompt(list);
}

}  // namespace display
