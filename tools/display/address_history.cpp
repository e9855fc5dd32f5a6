// History lists: visits recorded into address lists and trails, address
// comparison, web addresses told from keywords, trimming, and the address
// history file of each screen name, read at sign-on and written when the
// client goes offline.
#include "address_history.h"

#include <cstdio>
#include <cstring>

#include "menu_internal.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelformmake.h"

namespace display {

namespace {

enum : uint32_t {
  kGidHistoryMax = 0x14000132,
  kGidAddressHistoryOff = 0x14000164,
  kGidWebPrefixes = 0x14000137,
  kGidWebExtensions = 0x1400013F,
  kGidInternalSchemes = 0x1400005E,
  kStrPrefix = 25130,
  kStrPrompt = 25131,
  kKindAddress = 1,
  kKindTrail = 2,
  // Entries with this flag are not matched as older visits of the same place, are not written to
  // the file and do not fall to the count limit of trimming. Loading puts its records behind the
  // first of them.
  kFlagAnchor = 29,
  // Five 16-bit words: the web flag, flag 91, the title size, then the address size twice.
  kRecordHead = 10,
};

struct HistoryState {
  // Set by loading and compared by saving, which clears it once the file is written. A second save
  // then writes nothing until the next load.
  std::string rememberedName;  // compressed screen name of the last load
  // True while RecordVisitUrl walks the lists for a type 7 visit; a type 2 visit that arrives
  // during that walk is dropped.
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

std::string Lower(const char* text) {
  std::string s = text != nullptr ? text : "";
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The key is the scheme without its colon: "abc:rest" looks up "abc". IsWebAddress keeps the colon
// in its keys, so the two kinds of record are not interchangeable.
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

void ShowPrompt(FormObject* list) {
  if (list->type != FORM_TYPE_COMBO || list->hwnd == nullptr) return;
  // The flag is off while the text changes, so code that looks for address boxes passes this list
  // over during the change. It is set afterwards whether or not it was set before.
  QelformClearFlag(list, FORM_FLAG_ADDRESS_BOX);
  SetWindowText(list->hwnd, ToolString(kStrPrompt).c_str());
  QelformSetFlag(list, FORM_FLAG_ADDRESS_BOX);
}

struct Visit {
  std::string title;
  std::string address;
  uint32_t web;
  uint32_t flag91;
  uint32_t formGid;
  uint32_t objectRid;
  uint32_t controlRid;
  // Types 2 and 3 count for rendered objects alone, 6 is an entry read from the history file, and
  // 7 marks the entries of the list.
  uint32_t type;
};

// Gives an entry the visit's text and variables.
void SetHistoryEntry(FormObject* entry, const Visit& v) {
  std::string shown = v.title;
  // The title saved to the file is the shown one, so type 6 takes it as it stands; otherwise each
  // save and load would add the prefix once more. A new web title is padded with blanks to the
  // length of a longer address: 4 characters with an address of 20 get 16 blanks. Other addresses
  // get the prefix string in front.
  if (v.type != 6 && v.title != v.address) {
    if (v.web) {
      shown = v.title;
      if (v.address.size() > v.title.size()) shown.resize(v.address.size(), ' ');
    } else {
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

void AddHistoryEntry(FormObject* list, const Visit& v) {
  const uint32_t kind = QelformGetAttrByte(list, FORM_ATTR_ADDRESS_KIND, 0);
  // The same place is recorded once: an older entry of it goes.
  for (FormObject *e = list->firstChild, *next; e != nullptr; e = next) {
    // Taken before the entry may be closed, because a closed entry leaves the list.
    next = e->nextSibling;
    if (Closed(e) || Flag(e, kFlagAnchor)) continue;
    const std::string address = VarString(e, kVarAddress);
    if (address.empty()) continue;
    // In a trail the same address on another form is another place, so both the address and the
    // form must match there. Elsewhere the address decides.
    if (UrlCompare(address.c_str(), v.address.c_str()) == 0 &&
        (kind != kKindTrail || GetVariableLong(QelWordOf(e), kVarFormGid) == v.formGid)) {
      QelformClose(e);
      // A web visit stops at its first match, while other visits go on and close every match.
      if (v.web) break;
    }
  }
  FormObject* entry = QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_FIRST_CHILD, list);
  if (entry == nullptr) return;
  SetHistoryEntry(entry, v);
  if (v.type == 7) SetVariableLong(QelWordOf(entry), kVarMarked, 1);
  QelformmakeRealize(entry);
  // The new entry stands first, so when the list is over its limit the entries at the end, the
  // oldest visits, are the ones closed.
  TrimHistoryList(list);
  SelectFirst(list);
  QelformSetFlag(list, FORM_FLAG_CHANGED);
}

}  // namespace

// The file is the magic, low byte first, then the records without a count. Sizes include the
// closing zero: a title of 2 and an address of 5 characters give sizes 3, 6 and 6, and a record of
// 10 + 3 + 6 + 6 = 25 bytes. DecodeHistory must change together with this layout.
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

// Data that is too short or has another magic gives no records. A damaged or cut record ends the
// reading, and the records before it are kept.
std::vector<HistoryRecord> DecodeHistory(const uint8_t* data, size_t length) {
  std::vector<HistoryRecord> records;
  if (data == nullptr || length < 4) return records;
  const uint32_t magic = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  if (magic != kHistoryMagic) return records;
  size_t at = 4;
  auto text = [&](size_t from, size_t size) {
    const char* p = reinterpret_cast<const char*>(data + from);
    // The size bounds the search for the zero byte, so a text without one ends at its field and
    // does not run into the next.
    return std::string(p, strnlen(p, size));
  };
  // The offset does not pass the length, so this unsigned difference cannot wrap; the size test
  // below relies on the 10 bytes assured here. With 25 bytes left and sizes 3, 6 and 6, 15 is not
  // less than 15 and the record is taken.
  while (length - at >= kRecordHead) {
    const uint8_t* r = data + at;
    const size_t titleSize = Get16(r + 4), addressSize = Get16(r + 6), addressSize2 = Get16(r + 8);
    if (titleSize == 0 || addressSize2 == 0) break;
    if (length - at - kRecordHead < titleSize + addressSize + addressSize2) break;
    // The address comes from its second copy; the first is merely stepped over, and its size may
    // be 0.
    HistoryRecord h{Get16(r), Get16(r + 2), text(at + kRecordHead, titleSize),
                    text(at + kRecordHead + titleSize + addressSize, addressSize2)};
    records.push_back(std::move(h));
    at += kRecordHead + titleSize + addressSize + addressSize2;
  }
  return records;
}

// Returns 0 for the same address, ignoring case, one closing slash and a "file:" that just one
// side has. Two nulls are equal; one null gives 1.
int32_t UrlCompare(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  std::string x = a, y = b;
  // The slash goes when it is the whole difference in length: "abc/" against "abc". After this cut
  // the lengths are equal, so the next line cannot cut the other text too.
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
  // A drive path such as "c:\" counts as a web address without a look at the records.
  if (s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '\\') return 1;
  const size_t colon = s.find(':');
  // Tested before the blank, so an address with a known scheme may contain blanks, while other
  // text with a blank is taken as keywords.
  if (colon != std::string::npos && HasKey(kGidWebPrefixes, s.substr(0, colon + 1))) return 1;
  if (s.find(' ') != std::string::npos) return 0;
  // The prefix key runs through its mark: "abc//rest" looks up "abc//". The dot form, "abc." for
  // "abc.rest", is tried when the first slash is not doubled or there is none.
  const size_t slash = s.find('/');
  if (slash != std::string::npos && slash + 1 < s.size() && s[slash + 1] == '/') {
    if (HasKey(kGidWebPrefixes, s.substr(0, slash + 2))) return 1;
  } else if (const size_t dot = s.find('.'); dot != std::string::npos) {
    if (HasKey(kGidWebPrefixes, s.substr(0, dot + 1))) return 1;
  }
  std::string extensions;
  if (HasKey(kGidWebExtensions, "extensions", &extensions)) {
    size_t from = 0;
    // Each extension is closed by a newline. It may match anywhere in the text, not just at the
    // end, and empty lines are skipped because an empty text would match everything.
    for (size_t nl; (nl = extensions.find('\n', from)) != std::string::npos; from = nl + 1) {
      const std::string ext = Lower(extensions.substr(from, nl - from).c_str());
      if (!ext.empty() && s.find(ext) != std::string::npos) return 1;
    }
  }
  return 0;
}

// An empty result means there is no name or no application path, and callers then touch no file. A
// compressed name of up to 8 characters is used as it is; a longer one is folded and compressed
// again.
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
    // Hidden entries are closed whatever the limit, and before the anchor test, so a hidden anchor
    // goes too.
    if (Hidden(e)) {
      QelformClose(e);
      continue;
    }
    if (Flag(e, kFlagAnchor)) continue;
    // Anchors use up part of the limit: with a limit of 20 and 2 anchors, 18 other entries stay;
    // with a limit of 2 and 3 anchors, none do. A limit of 0 means no limit.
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
  FormObject* form = QelformGetTopLevel(object);
  if (title.empty() || form == nullptr) return;
  // Type 2 and 3 visits need a rendered object; other types are recorded without it.
  if (!Flag(object, FORM_FLAG_RENDERED) && (type == 2 || type == 3)) return;
  if (type == 7) h.suppress = true;
  Visit v{title, address, SchemeIn(address, kGidInternalSchemes) ? 0u : 1u, Flag(object, FORM_FLAG_LINK_FLAG91) ? 1u : 0u,
          form->gid, object->ownerTool == 69 ? object->rid : 0, 0, type};
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o)) {
    if (!Flag(o, FORM_FLAG_ADDRESS_BOX) || Closed(o)) continue;
    // Marks the entries already present before the new one is added; AddHistoryEntry marks the new
    // one itself.
    if (h.suppress)
      for (FormObject* e = o->firstChild; e != nullptr; e = e->nextSibling)
        if (!Closed(e) && !Hidden(e)) SetVariableLong(QelWordOf(e), kVarMarked, 1);
    AddHistoryEntry(o, v);
    UpdateObject(o);
  }
  h.suppress = false;
}

void RecordFormVisit(FormObject* object, uint32_t kind) {
  if (QelformCheck(QelWordOf(object)) == nullptr) return;
  if (const char* url = QelformGetAttrString(object, FORM_ATTR_URL)) RecordVisitUrl(object, kind, url);
}

// Closes entries that match both the object's gid and its address. Entries loaded from the file,
// or already saved, hold form 0 and so do not match an object with another gid. The comparison
// ignores case but not a closing slash.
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

void SelectHistoryItem(FormObject*) {
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o)) {
    if (!Flag(o, FORM_FLAG_ADDRESS_BOX) || QelformGetAttrByte(o, FORM_ATTR_ADDRESS_KIND, 0) != kKindTrail ||
        o->hwnd == nullptr)
      continue;
    const LRESULT selected = SendMessage(o->hwnd, o->type == FORM_TYPE_COMBO ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    // 0 is already the first entry, and a negative answer means that nothing is selected.
    if (selected <= 0) continue;
    LRESULT index = 0;
    // Closes what stands before the selected entry, making it the first: with selection 3, entries
    // 0, 1 and 2 go.
    for (FormObject *e = o->firstChild, *next; e != nullptr && index < selected; e = next, ++index) {
      next = e->nextSibling;
      if (!Closed(e)) QelformClose(e);
    }
  }
}

void SaveAddressHistory(FormObject* list) { SaveAddressHistoryFile(list); }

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
  // The list is written when it was loaded for the current name, so one name's visits do not land
  // in another's file.
  const bool ours = !h.rememberedName.empty() && lstrcmpi(h.rememberedName.c_str(), compressed) == 0;
  uint32_t written = 0;
  // The history goes to its file before the list is emptied, also when the
  // client is going offline.
  if (ours) {
    std::vector<HistoryRecord> records;
    if (!erase) {
      for (FormObject* e = list->firstChild; e != nullptr; e = e->nextSibling) {
        if (Hidden(e) || Flag(e, kFlagAnchor)) continue;
        const std::string title = Title(e);
        if (title.empty()) break;
        records.push_back({static_cast<uint16_t>(GetVariableLong(QelWordOf(e), kVarWeb)),
                           static_cast<uint16_t>(GetVariableLong(QelWordOf(e), kVarFlag91)), title,
                           VarString(e, kVarAddress)});
      }
    }
    // With history turned off an empty file replaces the old one, and DecodeHistory reads it as no
    // records.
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
      // The saved entries lose their form, as if they had come from the file, which holds no form
      // either.
      for (FormObject* e = list->firstChild; e != nullptr; e = e->nextSibling)
        if (!Hidden(e) && !Flag(e, kFlagAnchor)) SetVariableLong(QelWordOf(e), kVarFormGid, 0);
      h.rememberedName.clear();
    }
  }
  // Off line, or with history turned off, the list is emptied even if the write failed. Off line
  // the answer is 1 in either case.
  if (!online || erase) {
    QelformDestroy(list);
    UpdateObject(list);
    ShowPrompt(list);
    return online ? written : 1;
  }
  ShowPrompt(list);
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
  // Set before the file is opened, so that a name without a file yet can still have its first one
  // saved.
  h.rememberedName = compressed;
  const std::string path = HistoryFilePath(name);
  HFILE file = path.empty() ? HFILE_ERROR : Qel_lopen(path.c_str(), OF_READ);
  if (file == HFILE_ERROR) return;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  // A failed read answers HFILE_ERROR, which as a UINT is larger than the chunk and ends the loop;
  // the bytes read before it are still decoded.
  for (UINT got; (got = _lread(file, chunk, sizeof chunk)) > 0 && got <= sizeof chunk;) bytes.insert(bytes.end(), chunk, chunk + got);
  _lclose(file);
  const std::vector<HistoryRecord> records = DecodeHistory(bytes.data(), bytes.size());
  FormObject* anchor = nullptr;
  for (FormObject* e = list->firstChild; e != nullptr && anchor == nullptr; e = e->nextSibling)
    if (Flag(e, kFlagAnchor)) anchor = e;
  FormObject* last = anchor;
  for (const HistoryRecord& r : records) {
    FormObject* entry = nullptr;
    // Without an anchor the records go behind the visits already listed, and an address that is
    // listed is skipped. With one they follow it in file order, each behind the last.
    if (anchor == nullptr) {
      bool known = false;
      for (FormObject* e = list->firstChild; e != nullptr && !known; e = e->nextSibling)
        known = !Closed(e) && !Hidden(e) && UrlCompare(VarString(e, kVarAddress).c_str(), r.address.c_str()) == 0;
      if (known) continue;
      entry = QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_LAST_CHILD, list);
    } else {
      entry = QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_AFTER, last);
      if (entry != nullptr) last = entry;
    }
    if (entry == nullptr) break;
    SetHistoryEntry(entry, Visit{r.title, r.address, r.webAddress, r.flag91, 0, 0, 0, 6});
    QelformmakeRealize(entry);
  }
  if (!records.empty()) TrimHistoryList(list);
  SelectFirst(list);
  ShowPrompt(list);
}

}  // namespace display
