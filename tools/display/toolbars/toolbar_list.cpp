// The toolbar list store "Toolbar.lst": one record per toolbar, keyed by
// its list key, holding one layout per screen name. Every number in a
// record is little-endian:
//   record: u32 stamp, u16 entry count, entries (the most recent last)
//   entry:  32-byte screen name (zero-ended, zero-padded), u16 rest length,
//           21-byte layout header, the toolbar's group body
//   header: u8 floating, u8 window hidden, u8 position, i32 left, top,
//           right, bottom of the floating rectangle, u16 zero
//   group body: u16 item count, u8 hidden, then per item a code byte:
//     1 standard: u32 RID, u8 hidden
//     2 place:    u32 picture, u8 organizer, name text, then the organizer
//                 item's number (u32) or the URL text, then the label text
//     3 group:    a group body
// Reading stays inside the record and each entry inside its stored length.
#include <cstring>
#include <string>
#include <vector>

#include "organizer.h"
#include "qel/bus.h"
#include "qel/byte_io.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qelform.h"
#include "qelform_toolbar.h"
#include "qelform_render.h"
#include "toolbar_internal.h"

namespace display {

namespace {

constexpr uint32_t kNameSize = 32;
constexpr uint32_t kEntryHead = 34;     // name and rest length
constexpr uint32_t kHeaderSize = 21;
constexpr uint32_t kRecordHead = 6;     // stamp and count
constexpr uint32_t kBodyHead = 3;       // count and hidden byte
constexpr uint32_t kMaxRest = 0xFFFF;
constexpr int kMaxNesting = 64;
constexpr char kListName[] = "Toolbar.lst";

enum : uint8_t { ITEM_STANDARD = 1, ITEM_PLACE = 2, ITEM_GROUP = 3 };

uint16_t g_slot = 0;

bool Written(FormObject* child) { return !TbFlag(child, FORM_FLAG_NOT_RENDERED); }

const char* Text(FormObject* object, uint16_t id) { return QelformGetAttrString(object, id); }
uint32_t TextSize(const char* text) { return text != nullptr ? static_cast<uint32_t>(std::strlen(text)) + 1 : 1; }

// ---- Measuring and writing a toolbar ----

// Adds the bytes of group's items to *size; false when the layout cannot
// be stored whole (an item without state, a standard item without RID, a
// place without name or address, a count beyond 16 bits).
bool MeasureItems(FormObject* group, uint32_t* size, int depth) {
  if (depth > kMaxNesting) return false;
  uint32_t count = 0;
  for (FormObject* c = group->firstChild; c != nullptr; c = c->nextSibling) {
    if (!Written(c)) continue;
    if (++count > 0xFFFF) return false;
    if (!IsControlItem(c)) {
      *size += 1 + kBodyHead;
      if (!MeasureItems(c, size, depth + 1)) return false;
      continue;
    }
    if (ItemStateIf(c) == nullptr) return false;
    if (!IsPlaceButton(c)) {
      if (c->rid == 0) return false;
      *size += 6;
      continue;
    }
    const char* name = Text(c, FORM_ATTR_BUBBLE_HELP);
    const char* url = Text(c, FORM_ATTR_URL);
    const bool organizer = TbFlag(c, TB_FLAG_ORGANIZER_ITEM);
    if (name == nullptr || (!organizer && url == nullptr)) return false;
    *size += 6 + TextSize(name) + (organizer ? 4 : TextSize(url)) + TextSize(Text(c, FORM_ATTR_TITLE));
  }
  return true;
}

void PutText(qel::ByteWriter& w, const char* text) {
  if (text != nullptr) w.bytes(text, std::strlen(text));
  const uint8_t zero = 0;
  w.bytes(&zero, 1);
}
void PutByte(qel::ByteWriter& w, uint8_t b) { w.bytes(&b, 1); }

void WriteBody(qel::ByteWriter& w, FormObject* group) {
  uint16_t count = 0;
  for (FormObject* c = group->firstChild; c != nullptr; c = c->nextSibling)
    if (Written(c)) ++count;
  w.u16le(count);
  PutByte(w, TbFlag(group, FORM_FLAG_HIDDEN) ? 1 : 0);
  for (FormObject* c = group->firstChild; c != nullptr; c = c->nextSibling) {
    if (!Written(c)) continue;
    if (!IsControlItem(c)) {
      PutByte(w, ITEM_GROUP);
      WriteBody(w, c);
    } else if (!IsPlaceButton(c)) {
      PutByte(w, ITEM_STANDARD);
      w.u32le(c->rid);
      PutByte(w, TbFlag(c, FORM_FLAG_HIDDEN) && (ItemFlags(c) & TBI_NO_ROOM) == 0 ? 1 : 0);
    } else {
      const bool organizer = TbFlag(c, TB_FLAG_ORGANIZER_ITEM);
      PutByte(w, ITEM_PLACE);
      w.u32le(ItemStateIf(c)->picture);
      PutByte(w, organizer ? 1 : 0);
      PutText(w, Text(c, FORM_ATTR_BUBBLE_HELP));
      if (organizer) {
        // The organizer item by its number, never by its address.
        w.u32le(QelformGetAttrLong(c, ATTR_ORGANIZER_ITEM, 0));
      } else {
        PutText(w, Text(c, FORM_ATTR_URL));
      }
      PutText(w, Text(c, FORM_ATTR_TITLE));
    }
  }
}

// The floating rectangle from the popup's place, when the toolbar floats.
void RefreshFloatingRect(ToolbarState* state) {
  if ((state->flags & TB_FLOATING) == 0 || state->floating == nullptr || !IsWindow(state->floating)) return;
  RECT r{};
  GetWindowRect(state->floating, &r);
  state->floatLeft = r.left;
  state->floatTop = r.top;
  state->floatRight = r.right;
  state->floatBottom = r.bottom;
}

// The whole entry of the toolbar under name, or an empty vector when its
// layout cannot be stored.
std::vector<uint8_t> BuildEntry(FormObject* toolbar, const char* name) {
  uint32_t size = kEntryHead + kHeaderSize + kBodyHead;
  if (!MeasureItems(toolbar, &size, 0) || size - kEntryHead > kMaxRest) return {};
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr) return {};
  RefreshFloatingRect(state);
  std::vector<uint8_t> entry(size, 0);
  qel::ByteWriter w(entry);
  char padded[kNameSize] = {};
  std::strncpy(padded, name != nullptr ? name : "", kNameSize - 1);
  w.bytes(padded, kNameSize);
  w.u16le(static_cast<uint16_t>(size - kEntryHead));
  const bool floating = (state->flags & TB_FLOATING) != 0;
  FormObject* top = InFrameToolbarForm(toolbar) ? FrameToolbarForm() : QelformGetTopLevel(toolbar);
  PutByte(w, floating ? 1 : 0);
  PutByte(w, top != nullptr && TbFlag(top, FORM_FLAG_HIDDEN) ? 1 : 0);
  PutByte(w, static_cast<uint8_t>(floating ? state->lastDocked : GetToolbarPosition(toolbar)));
  const bool empty = state->floatRight <= state->floatLeft || state->floatBottom <= state->floatTop;
  for (int32_t v : {state->floatLeft, state->floatTop, state->floatRight, state->floatBottom})
    w.u32le(empty ? 0 : static_cast<uint32_t>(v));
  w.u16le(0);
  WriteBody(w, toolbar);
  // A layout is stored only when it was written exactly as measured.
  if (w.pos() != size) return {};
  return entry;
}

// ---- Records ----

// The entries of a record that lie whole inside it, by offset and size,
// up to its count; walking stops at the first that does not.
struct EntrySpan {
  uint32_t offset;
  uint32_t size;
};
std::vector<EntrySpan> Entries(const uint8_t* record, uint32_t length) {
  std::vector<EntrySpan> spans;
  if (record == nullptr || length < kRecordHead) return spans;
  qel::ByteReader head(std::span<const uint8_t>(record, length));
  head.u32le();
  const uint32_t count = head.u16le();
  uint32_t at = kRecordHead;
  for (uint32_t i = 0; i < count && length - at >= kEntryHead; ++i) {
    qel::ByteReader r(std::span<const uint8_t>(record + at + kNameSize, 2));
    const uint32_t size = kEntryHead + r.u16le();
    if (size > length - at) break;
    spans.push_back({at, size});
    at += size;
  }
  return spans;
}

bool NameMatches(const uint8_t* stored, const char* name) {
  // A stored name without its zero is no name.
  if (std::memchr(stored, 0, kNameSize) == nullptr || name == nullptr) return false;
  return CompressedMatch(reinterpret_cast<const char*>(stored), name) != 0;
}

struct LoadedRecord {
  enum class State { Loaded, Empty, Refused } state = State::Refused;
  std::vector<uint8_t> bytes;
};

// The toolbar's record. Empty: no record (or one too short to hold its
// head), the caller may make a new one; Refused: no key, a read failure,
// or a record of another stamp, which is deleted.
LoadedRecord LoadToolbarRecord(FormObject* toolbar) {
  LoadedRecord loaded;
  const uint16_t slot = OpenToolbarList();
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (slot == 0 || state == nullptr) return loaded;
  if (state->listKey == 0) state->listKey = ComputeToolbarListKey(toolbar);
  const uint32_t key = state->listKey;
  if (key == 0) return loaded;
  const uint32_t length = List_GetLength(slot, key);
  if (length == 0) {
    loaded.state = LoadedRecord::State::Empty;
    return loaded;
  }
  loaded.bytes.resize(length);
  uint32_t read = 0;
  if (List_GetSized(slot, key, loaded.bytes.data(), length, &read) == nullptr || read != length) return loaded;
  if (length < kRecordHead) {
    loaded.bytes.clear();
    loaded.state = LoadedRecord::State::Empty;
    return loaded;
  }
  qel::ByteReader r(loaded.bytes);
  const uint32_t stamp = r.u32le();
  const uint32_t current = DB_GetValue(GID_TOOLBAR_STAMP);
  if (current != 0 && current != stamp) {
    List_Delete(slot, key);
    loaded.bytes.clear();
    return loaded;
  }
  loaded.state = LoadedRecord::State::Loaded;
  return loaded;
}

// The record with the entries kept (in order) and, when given, entry last.
std::vector<uint8_t> Rebuild(uint32_t stamp, const std::vector<uint8_t>& old, const std::vector<EntrySpan>& keep,
                             const std::vector<uint8_t>* entry) {
  size_t size = kRecordHead + (entry != nullptr ? entry->size() : 0);
  for (const EntrySpan& e : keep) size += e.size;
  std::vector<uint8_t> record(size);
  qel::ByteWriter w(record);
  w.u32le(stamp);
  w.u16le(static_cast<uint16_t>(keep.size() + (entry != nullptr ? 1 : 0)));
  for (const EntrySpan& e : keep) w.bytes(old.data() + e.offset, e.size);
  if (entry != nullptr) w.bytes(entry->data(), entry->size());
  return record;
}

// ---- Applying an entry ----

// Reads a zero-ended text inside the entry; false when it runs past it.
bool GetText(qel::ByteReader& r, const uint8_t* base, size_t length, std::string* out) {
  const size_t at = r.pos();
  if (at >= length) return false;
  const void* end = std::memchr(base + at, 0, length - at);
  if (end == nullptr) return false;
  const size_t n = static_cast<const uint8_t*>(end) - (base + at);
  out->assign(reinterpret_cast<const char*>(base + at), n);
  std::vector<uint8_t> skip(n + 1);
  r.bytes(skip.data(), n + 1);
  return r.ok();
}

struct Applier {
  FormObject* toolbar;
  const uint8_t* base;
  size_t length;
  qel::ByteReader r;
  bool damaged = false;

  bool Stop() {
    damaged = true;
    return false;
  }

  // The next sibling from object on that is not removed (flag 10) nor part
  // of a control.
  static FormObject* Live(FormObject* object) {
    while (object != nullptr && (TbFlag(object, FORM_FLAG_NOT_RENDERED) || IsPartKind(object)))
      object = object->nextSibling;
    return object;
  }

  FormObject* ByRid(uint32_t rid) {
    if (rid == 0) return nullptr;
    for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o))
      if (o->rid == rid && !IsPartKind(o) && !IsPlaceButton(o)) return o;
    return nullptr;
  }

  bool Place(std::string* name, std::string* url, uint32_t* picture, uint32_t* item, bool* organizer,
             std::string* label) {
    *picture = r.u32le();
    *organizer = r.u8() == 1;
    if (!r.ok() || !GetText(r, base, length, name)) return Stop();
    if (*organizer) {
      *item = r.u32le();
    } else if (!GetText(r, base, length, url)) {
      return Stop();
    }
    if (!r.ok() || !GetText(r, base, length, label)) return Stop();
    return true;
  }

  // Reads past stored items without applying them.
  bool SkipBody(int depth) {
    const uint32_t count = r.u16le();
    r.u8();
    return SkipItems(count, depth);
  }
  bool SkipItems(uint32_t count, int depth) {
    if (depth > kMaxNesting) return Stop();
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
      const uint8_t code = r.u8();
      std::string a, b, c;
      uint32_t picture = 0, item = 0;
      bool organizer = false;
      if (code == ITEM_STANDARD) {
        r.u32le();
        r.u8();
      } else if (code == ITEM_PLACE) {
        if (!Place(&a, &b, &picture, &item, &organizer, &c)) return false;
      } else if (code == ITEM_GROUP) {
        if (!SkipBody(depth + 1)) return false;
      } else {
        return Stop();
      }
    }
    return r.ok() || Stop();
  }

  // Applies a stored group body to the live group. The stored items are
  // put in their stored order: each stored item goes where the cursor
  // stands (the cursor moves on past an item already in its place).
  bool ApplyBody(FormObject* group, int depth) {
    if (depth > kMaxNesting) return Stop();
    const uint32_t count = r.u16le();
    const uint8_t hidden = r.u8();
    if (!r.ok()) return Stop();
    if (group != toolbar) hidden == 1 ? QelformSetFlag(group, FORM_FLAG_HIDDEN) : QelformClearFlag(group, FORM_FLAG_HIDDEN);
    FormObject* cursor = Live(group->firstChild);
    // A live group without children takes none of its stored items.
    if (cursor == nullptr && group != toolbar) return SkipItems(count, depth);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t code = r.u8();
      if (!r.ok()) return Stop();
      if (code == ITEM_STANDARD) {
        const uint32_t rid = r.u32le();
        const uint8_t hide = r.u8();
        if (!r.ok()) return Stop();
        FormObject* object = ByRid(rid);
        if (object == nullptr) return false;  // the apply stops here
        if (hide == 1 && !TbFlag(object, FORM_FLAG_HIDDEN)) {
          HideObject(object);
          if (ToolbarState* s = ToolbarStateOf(toolbar)) s->flags |= TB_CUSTOMISED;
        }
        if (object == cursor) {
          cursor = Live(cursor->nextSibling);
        } else if (object != group) {
          HandOnBreak(object, nullptr);
          if (cursor != nullptr) {
            QelformMoveTo(object, FORM_MOVE_BEFORE, cursor);
          } else {
            QelformMoveTo(object, FORM_MOVE_LAST_CHILD, group);
          }
        }
      } else if (code == ITEM_PLACE) {
        std::string name, url, label;
        uint32_t picture = 0, item = 0;
        bool organizer = false;
        if (!Place(&name, &url, &picture, &item, &organizer, &label)) return false;
        QelWord live = 0;
        if (organizer && (live = FindOrganizerItem(item)) == 0) continue;  // the item went: skipped
        FormObject* flexible = FlexibleGroupOf(toolbar);
        PlaceButtonSpec spec{name.c_str(), organizer ? nullptr : url.c_str(), live, picture, label.c_str()};
        MakePlaceButton(toolbar, flexible, spec);
      } else if (code == ITEM_GROUP) {
        while (cursor != nullptr && IsControlItem(cursor)) cursor = Live(cursor->nextSibling);
        if (cursor == nullptr) {
          if (!SkipBody(depth + 1)) return false;
          continue;
        }
        FormObject* inner = cursor;
        cursor = Live(cursor->nextSibling);
        if (!ApplyBody(inner, depth + 1)) return false;
      } else {
        return Stop();
      }
    }
    return true;
  }
};

}  // namespace

uint16_t OpenToolbarList() {
  if (g_slot != 0) return g_slot;
  g_slot = List_Open(LIST_TOOLBAR);
  if (g_slot == 0 && List_Create(kListName, LIST_TOOLBAR, 0) != 0) g_slot = List_Open(LIST_TOOLBAR);
  return g_slot;
}

void CloseToolbarList() {
  if (g_slot != 0) List_Close(g_slot);
  g_slot = 0;
}

uint32_t ComputeToolbarListKey(FormObject* toolbar) {
  if (!IsToolbar(toolbar)) return 0;
  FormObject* top = QelformGetTopLevel(toolbar);
  uint32_t key = QelformGetFormId(toolbar);
  if (key == 0) key = QelformGetFormId(top);
  if (key == 0) {
    ToolbarState* state = ToolbarStateOf(toolbar);
    if (top != nullptr && top == FrameToolbarForm()) {
      key = FORM_GID_FRAME_TOOLBAR;
    } else if (state != nullptr && (state->flags & TB_FLOATING) != 0 && QelformIsLive(QelWordOf(state->home))) {
      key = QelformGetFormId(QelformGetTopLevel(state->home));
    }
  }
  if (key == 0) return 0;
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o))
    if (IsControlItem(o) && ItemStateIf(o) != nullptr && !IsPlaceButton(o) && o->rid == 0 && !IsPartKind(o)) return 0;
  return key;
}

int32_t FindToolbarEntry(const uint8_t* record, uint32_t length, const char* screenName) {
  for (const EntrySpan& e : Entries(record, length))
    if (NameMatches(record + e.offset, screenName)) return static_cast<int32_t>(e.offset);
  return -1;
}

uint32_t SaveToolbarEntry(FormObject* toolbar, const char* screenName) {
  const std::vector<uint8_t> entry = BuildEntry(toolbar, screenName);
  if (entry.empty()) return 0;
  LoadedRecord loaded = LoadToolbarRecord(toolbar);
  if (loaded.state == LoadedRecord::State::Refused) return 0;  // the changed bit stays
  std::vector<uint8_t> record;
  if (loaded.state == LoadedRecord::State::Loaded) {
    std::vector<EntrySpan> keep;
    for (const EntrySpan& e : Entries(loaded.bytes.data(), static_cast<uint32_t>(loaded.bytes.size())))
      if (!NameMatches(loaded.bytes.data() + e.offset, screenName)) keep.push_back(e);
    if (keep.size() >= 0xFFFF) return 0;
    qel::ByteReader r(loaded.bytes);
    record = Rebuild(r.u32le(), loaded.bytes, keep, &entry);
  } else {
    record = Rebuild(DB_GetValue(GID_TOOLBAR_STAMP), {}, {}, &entry);
  }
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (List_Put(g_slot, state->listKey, record.data(), static_cast<uint32_t>(record.size())) == 0) return 0;
  state->flags &= ~TB_CHANGED;
  return 1;
}

uint32_t DeleteToolbarEntry(FormObject* toolbar, const char* screenName) {
  LoadedRecord loaded = LoadToolbarRecord(toolbar);
  if (loaded.state != LoadedRecord::State::Loaded) return 0;
  std::vector<EntrySpan> keep;
  bool found = false;
  for (const EntrySpan& e : Entries(loaded.bytes.data(), static_cast<uint32_t>(loaded.bytes.size()))) {
    if (!found && NameMatches(loaded.bytes.data() + e.offset, screenName)) {
      found = true;
    } else {
      keep.push_back(e);
    }
  }
  if (!found) return 0;
  ToolbarState* state = ToolbarStateOf(toolbar);
  uint32_t done = 0;
  if (keep.empty()) {
    done = List_Delete(g_slot, state->listKey);
  } else {
    qel::ByteReader r(loaded.bytes);
    const std::vector<uint8_t> record = Rebuild(r.u32le(), loaded.bytes, keep, nullptr);
    done = List_Put(g_slot, state->listKey, record.data(), static_cast<uint32_t>(record.size()));
  }
  if (done != 0) state->flags &= ~TB_CHANGED;
  return done != 0 ? 1 : 0;
}

uint32_t SaveToolbarIfChanged(FormObject* toolbar) {
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr || OpenToolbarList() == 0) return 0;
  if (state->listKey == 0) state->listKey = ComputeToolbarListKey(toolbar);
  if ((state->flags & TB_CHANGED) == 0 || state->listKey == 0 || !SignedOn()) return 0;
  char name[kNameSize] = {};
  GetLastname(name);
  return SaveToolbarEntry(toolbar, name);
}

void SaveToolbarOfObject(FormObject* object) {
  FormObject* toolbar = QelformGetToolbar(object);
  if (toolbar == nullptr) toolbar = QelformGetToolbarOwner(object);
  if (toolbar != nullptr) SaveToolbarIfChanged(toolbar);
}

uint32_t ApplyToolbarEntry(FormObject* toolbar, const uint8_t* entry, uint32_t length) {
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr || entry == nullptr || length < kHeaderSize + kBodyHead) return 0;
  qel::ByteReader r(std::span<const uint8_t>(entry, length));
  const uint8_t floating = r.u8();
  const uint8_t hidden = r.u8();
  uint32_t position = r.u8();
  int32_t rect[4];
  for (int32_t& v : rect) v = static_cast<int32_t>(r.u32le());
  r.u16le();
  const bool frameForm = InFrameToolbarForm(toolbar);
  if (hidden == 1) {
    if (frameForm) {
      SetFrameToolbarHidden(true);
    } else if (FormObject* top = QelformGetTopLevel(toolbar)) {
      QelformSetFlag(top, FORM_FLAG_HIDDEN);
    }
  }
  if (floating == 1 || QelformIsIdInUse(state->listKey) != 0) {
    state->lastDocked = position <= TOOLBAR_POS_BOTTOM ? position : TOOLBAR_POS_TOP;
    position = TOOLBAR_POS_FLOATING;
  }
  if (frameForm) {
    const uint32_t placement = DB_GetValue(GID_TOOLBAR_PLACEMENT);
    if (placement == 1) position = TOOLBAR_POS_TOP;
    if (placement == 2) position = TOOLBAR_POS_BOTTOM;
  }
  if (position > TOOLBAR_POS_FLOATING) position = TOOLBAR_POS_TOP;
  SetToolbarPosition(toolbar, position);
  if (frameForm) {
    SetFrameMenuText(CMD_TOOLBAR_MOVE, position == TOOLBAR_POS_BOTTOM ? STR_TB_MOVE_TOP : STR_TB_MOVE_BOTTOM);
    // The new text enables the item; a hidden main toolbar keeps it greyed.
    if (hidden == 1) EnableFrameMenuItem(CMD_TOOLBAR_MOVE, false);
  }
  QelformSetFlag(toolbar, FORM_FLAG_RELAYOUT);
  QelformSetFlag(toolbar, FORM_FLAG_CHANGED);
  if (position == TOOLBAR_POS_FLOATING) state->flags |= TB_FLOATING;
  state->floatLeft = rect[0];
  state->floatTop = rect[1];
  state->floatRight = rect[2];
  state->floatBottom = rect[3];
  Applier a{toolbar, entry, length, qel::ByteReader(std::span<const uint8_t>(entry, length))};
  std::vector<uint8_t> skip(kHeaderSize);
  a.r.bytes(skip.data(), kHeaderSize);
  const bool whole = a.ApplyBody(toolbar, 0);
  return whole && !a.damaged ? 1 : 0;
}

uint32_t ApplySavedToolbarLayout(FormObject* toolbar) {
  if (!IsToolbar(toolbar)) return 0;
  QelformSetFlag(toolbar, TB_FLAG_APPLIED);
  uint32_t applied = 0;
  if (SignedOn()) {
    LoadedRecord loaded = LoadToolbarRecord(toolbar);
    if (loaded.state == LoadedRecord::State::Loaded) {
      char name[kNameSize] = {};
      GetLastname(name);
      const int32_t at =
          FindToolbarEntry(loaded.bytes.data(), static_cast<uint32_t>(loaded.bytes.size()), name);
      if (at >= 0) {
        qel::ByteReader r(std::span<const uint8_t>(loaded.bytes.data() + at + kNameSize, 2));
        const uint32_t rest = r.u16le();
        ApplyToolbarEntry(toolbar, loaded.bytes.data() + at + kEntryHead, rest);
        applied = 1;
      }
    }
  }
  if (applied == 0 && QelformGetTopLevel(toolbar) == FrameToolbarForm() && FrameToolbarForm() != nullptr) {
    const uint32_t placement = DB_GetValue(GID_TOOLBAR_PLACEMENT);
    if (placement == 1) SetToolbarPosition(toolbar, TOOLBAR_POS_TOP);
    if (placement == 2) SetToolbarPosition(toolbar, TOOLBAR_POS_BOTTOM);
  }
  return applied;
}

void PrepareToolbarOnce(FormObject* object) {
  // The cheap test first: finding the toolbar walks the whole form.
  if (TbFlag(object, FORM_FLAG_RENDERED) && object != FrameToolbarForm()) return;
  FormObject* toolbar = QelformGetToolbar(object);
  if (toolbar == nullptr) return;
  if (TbFlag(toolbar, TB_FLAG_APPLIED)) return;
  CaptureToolbarDefaults(toolbar);
  // Every item the host put on the toolbar can be edited by the member
  // (dragged with Ctrl, removed through its menu).
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o))
    if (ItemStateIf(o) != nullptr) QelformSetFlag(o, FORM_FLAG_EDITABLE_TOOLBAR);
  ApplySavedToolbarLayout(toolbar);
  BroadcastToolbarChanged(toolbar);
}

}  // namespace display
