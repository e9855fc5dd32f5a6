// The toolbar model: the records kept per toolbar and per item, toolbar
// positions, finding toolbars, the host's layout captured and restored,
// and the attribute atoms that set toolbar bits.
#include <array>
#include <deque>
#include <vector>

#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelform_toolbar.h"
#include "qelform_render.h"
#include "toolbar_internal.h"

namespace display {

namespace {

template <typename T>
T* RecordOf(FormObject* object, uint16_t id, bool create) {
  if (!QelformIsLive(QelWordOf(object))) return nullptr;
  uint32_t size = 0;
  void* block = QelformGetAttr(object, id, &size);
  // A block of another size (or one that is not aligned for the record)
  // is not taken as the record: a new zero-filled one replaces it.
  const bool fits = block != nullptr && size == sizeof(T) && reinterpret_cast<uintptr_t>(block) % alignof(T) == 0;
  if (fits) return static_cast<T*>(block);
  if (!create) return nullptr;
  block = QelformCreateAttr(object, id, sizeof(T));
  if (block == nullptr || reinterpret_cast<uintptr_t>(block) % alignof(T) != 0) return nullptr;
  return static_cast<T*>(block);
}

// What a position writes: cascadePos, the toolbar's stacking, its parent's
// stacking (-1 unchanged) and its place among the parent's children (0 not
// moved, 1 first, 2 last).
struct PositionRow {
  uint8_t cascade;
  uint8_t stacking;
  int8_t parentStacking;
  uint8_t place;
};
constexpr PositionRow kPositions[] = {
    {0, 0, -1, 0},  // host: nothing written
    {4, 1, 0, 1},   // left
    {2, 0, 1, 1},   // top
    {6, 1, 0, 2},   // right
    {8, 0, 1, 2},   // bottom
    {2, 0, -1, 0},  // floating
};

// The bits attribute atoms 141 to 151 set: on the toolbar (142-148) or on
// an item (141, 149-151); `inverse` when a true value clears the bit.
struct AtomBit {
  uint32_t atom;
  uint32_t bit;
  bool inverse;
};
constexpr AtomBit kStateBits[] = {
    {142, TB_FLOATING, false},       {143, TB_LOCKED, true},     {144, TB_NO_FLOAT, true},
    {145, TB_NO_DOCK_TOP_BOTTOM, true}, {146, TB_NO_DOCK_SIDES, true}, {147, TB_ITEMS_STAY, true},
    {148, TB_NO_REARRANGE, true},
};
constexpr AtomBit kItemBits[] = {
    {141, TBI_FLUSH, false}, {149, TBI_STAYS, true}, {150, TBI_FIXED, true}, {151, TBI_BREAK, false}};

// Every object below the toolbar that is a toolbar item or a group (not a
// part of a control), in walk order.
std::vector<FormObject*> ItemsBelow(FormObject* toolbar) {
  std::vector<FormObject*> all;
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o))
    if (!IsPartKind(o)) all.push_back(o);
  return all;
}

FormObject* ByRid(FormObject* toolbar, uint32_t rid) {
  if (rid == 0) return nullptr;
  for (FormObject* o = QelformNextObject(toolbar, nullptr); o != nullptr; o = QelformNextObject(toolbar, o))
    if (o->rid == rid && !IsPartKind(o)) return o;
  return nullptr;
}

// Puts the captured children of parent back in their captured order:
// the one without a captured previous sibling first, then each captured
// next sibling after it. Objects the member added stay after them.
void RestoreOrder(FormObject* toolbar, FormObject* parent) {
  FormObject* head = nullptr;
  for (FormObject* c = parent->firstChild; c != nullptr; c = c->nextSibling) {
    ToolbarItemState* s = ItemStateIf(c);
    if (s != nullptr && s->rid != 0 && s->prevRid == 0 && !IsPartKind(c)) {
      head = c;
      break;
    }
  }
  if (head == nullptr) return;
  if (parent->firstChild != head) QelformMoveTo(head, FORM_MOVE_FIRST_CHILD, parent);
  FormObject* current = head;
  for (size_t guard = 0; guard < 65536; ++guard) {
    ToolbarItemState* s = ItemStateIf(current);
    FormObject* next = s != nullptr ? ByRid(toolbar, s->nextRid) : nullptr;
    if (next == nullptr || next == current || QelformGetToolbarOwner(next) != toolbar) break;
    ToolbarItemState* ns = ItemStateIf(next);
    if (ns == nullptr || ns->parentRid != s->parentRid) break;
    if (current->nextSibling != next && QelformMoveTo(next, FORM_MOVE_AFTER, current) == 0) break;
    current = next;
  }
}

}  // namespace

bool IsToolbar(FormObject* object) {
  return QelformIsLive(QelWordOf(object)) && object->kind == FORM_KIND_TOOLBAR;
}

ToolbarState* ToolbarStateOf(FormObject* toolbar) { return RecordOf<ToolbarState>(toolbar, ATTR_TOOLBAR_STATE, true); }
namespace {

// Open addressing by the object's address, at most half the entries
// taken: objects past that are not remembered (their questions go to the
// store each time).
constexpr size_t kMemoEntries = 512;
struct LayoutMemo {
  int depth = 0;
  std::array<MemoEntry, kMemoEntries> table{};
  std::vector<uint16_t> taken;  // the entries to clear when the scope ends
  std::deque<MemoWalkOf> walks;  // a deque: walks given out stay where they are
  std::vector<FormWalkEntry> read;  // the store's last answer, its room reused
};
LayoutMemo g_memo;

size_t HomeOf(const FormObject* object) {
  const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) >> 3) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 40) & (kMemoEntries - 1);
}

__attribute__((noinline)) MemoEntry* NewEntry(FormObject* object, size_t at) {
  if (2 * (g_memo.taken.size() + 1) > kMemoEntries) return nullptr;
  g_memo.table[at] = MemoEntry{object, nullptr, nullptr, false, -1};
  g_memo.taken.push_back(static_cast<uint16_t>(at));
  return &g_memo.table[at];
}

// The object's entry inside a scope (made on first use), else 0.
MemoEntry* EntryOf(FormObject* object) {
  if (g_memo.depth == 0 || object == nullptr) return nullptr;
  size_t i = HomeOf(object);
  for (; g_memo.table[i].object != nullptr; i = (i + 1) & (kMemoEntries - 1))
    if (g_memo.table[i].object == object) return &g_memo.table[i];
  return NewEntry(object, i);
}

// A block taken as the record only when it has the record's size and
// alignment (as RecordOf takes it).
ToolbarItemState* ItemRecordIn(void* block, uint32_t size) {
  const bool fits = block != nullptr && size == sizeof(ToolbarItemState) &&
                    reinterpret_cast<uintptr_t>(block) % alignof(ToolbarItemState) == 0;
  return fits ? static_cast<ToolbarItemState*>(block) : nullptr;
}

ToolbarItemState* ItemState(FormObject* object, bool create) {
  MemoEntry* entry = EntryOf(object);
  if (entry != nullptr && entry->stateKnown && (entry->state != nullptr || !create)) return entry->state;
  ToolbarItemState* state = RecordOf<ToolbarItemState>(object, ATTR_TOOLBAR_ITEM, create);
  if (entry != nullptr) {
    // A missing record is remembered only from a walk read; one asked
    // here may still be made by a caller outside the toolbar's calls.
    entry->state = state;
    entry->stateKnown = state != nullptr;
  }
  return state;
}

}  // namespace

LayoutMemoScope::LayoutMemoScope() { ++g_memo.depth; }
LayoutMemoScope::~LayoutMemoScope() {
  if (--g_memo.depth != 0) return;
  for (uint16_t i : g_memo.taken) g_memo.table[i].object = nullptr;
  g_memo.taken.clear();
  g_memo.walks.clear();
}

const MemoWalkOf* MemoWalk(FormObject* toolbar) {
  if (g_memo.depth == 0 || toolbar == nullptr) return nullptr;
  for (const MemoWalkOf& w : g_memo.walks)
    if (w.toolbar == toolbar) return &w;
  std::vector<FormWalkEntry>& read = g_memo.read;
  if (read.size() < 64) read.resize(64);
  uint32_t count = QelformReadWalk(toolbar, ATTR_TOOLBAR_ITEM, read.data(), static_cast<uint32_t>(read.size()));
  if (count > read.size()) {
    read.resize(count);
    count = QelformReadWalk(toolbar, ATTR_TOOLBAR_ITEM, read.data(), count);
  }
  if (2 * (g_memo.taken.size() + count) > kMemoEntries) return nullptr;
  MemoWalkOf walk{toolbar, {}, {}};
  walk.below.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const FormWalkEntry& r = read[i];
    MemoEntry* entry = EntryOf(r.object);
    entry->flags = r.flags;
    entry->state = ItemRecordIn(r.attr, r.attrSize);
    entry->stateKnown = true;
    entry->control = r.control != 0 ? 1 : 0;
    walk.below.push_back(entry);
    if (r.object->parent == toolbar) walk.children.push_back(entry);
  }
  g_memo.walks.push_back(std::move(walk));
  return &g_memo.walks.back();
}

bool TbFlag(FormObject* object, uint32_t flag) {
  if (g_memo.depth != 0 && flag < FORM_FLAG_COUNT) {
    if (const MemoEntry* entry = EntryOf(object); entry != nullptr && entry->flags != nullptr)
      return ((entry->flags[flag / 32] >> (flag % 32)) & 1u) != 0;
  }
  return QelformTestFlag(object, flag) != 0;
}

ToolbarItemState* ItemStateOf(FormObject* object) { return ItemState(object, true); }
ToolbarItemState* ItemStateIf(FormObject* object) { return ItemState(object, false); }
uint32_t ItemFlags(FormObject* object) {
  ToolbarItemState* s = ItemStateIf(object);
  return s != nullptr ? s->flags : 0;
}
void SetItemFlag(FormObject* object, uint32_t bit, bool on) {
  if (!on && ItemStateIf(object) == nullptr) return;
  if (ToolbarItemState* s = ItemStateOf(object)) s->flags = on ? s->flags | bit : s->flags & ~bit;
}

uint8_t* GetToolbarItemState(FormObject* object) { return reinterpret_cast<uint8_t*>(ItemStateOf(object)); }

uint32_t GetToolbarPosition(FormObject* toolbar) {
  if (!QelformIsLive(QelWordOf(toolbar))) return TOOLBAR_POS_TOP;
  switch (toolbar->cascadePos) {
    case 4:
      return TOOLBAR_POS_LEFT;
    case 6:
      return TOOLBAR_POS_RIGHT;
    case 7:
    case 8:
    case 9:
      return TOOLBAR_POS_BOTTOM;
    default:
      if (toolbar->cascadePos >= 10) return TOOLBAR_POS_HOST;
      return IsToolbarFloating(toolbar) ? TOOLBAR_POS_FLOATING : TOOLBAR_POS_TOP;
  }
}

void SetToolbarPosition(FormObject* toolbar, uint32_t position) {
  if (!QelformIsLive(QelWordOf(toolbar)) || position == TOOLBAR_POS_HOST || position > TOOLBAR_POS_FLOATING) return;
  const PositionRow& row = kPositions[position];
  toolbar->cascadePos = row.cascade;
  toolbar->stacking = row.stacking;
  FormObject* parent = toolbar->parent;
  if (parent == nullptr) return;
  if (row.parentStacking >= 0) parent->stacking = static_cast<uint8_t>(row.parentStacking);
  if (row.place == 1 && parent->firstChild != toolbar) QelformMoveTo(toolbar, FORM_MOVE_FIRST_CHILD, parent);
  if (row.place == 2 && parent->lastChild != toolbar) QelformMoveTo(toolbar, FORM_MOVE_LAST_CHILD, parent);
}

bool IsToolbarFloating(FormObject* toolbar) {
  ToolbarState* s = RecordOf<ToolbarState>(toolbar, ATTR_TOOLBAR_STATE, false);
  return s != nullptr && (s->flags & TB_FLOATING) != 0;
}

// The store's walk goes only through live objects; an address that merely
// looks like memory is never followed.
FormObject* FindToolbarOf(FormObject* object) { return QelformGetToolbarOwner(object); }

FormObject* FrameToolbarForm() { return FrameToolbarObject(); }

FormObject* GetMainToolbar() {
  FormObject* form = FrameToolbarForm();
  return form != nullptr ? QelformNextOfKind(form, nullptr, FORM_KIND_TOOLBAR) : nullptr;
}

bool InFrameToolbarForm(FormObject* toolbar) {
  FormObject* form = FrameToolbarForm();
  if (form == nullptr || toolbar == nullptr) return false;
  for (FormObject* o = toolbar; o != nullptr; o = o->parent)
    if (o == form) return true;
  return false;
}

FormObject* FlexibleGroupOf(FormObject* toolbar) {
  if (!IsToolbar(toolbar)) return nullptr;
  if (TbFlag(toolbar, TB_FLAG_FLEXIBLE)) return toolbar;
  return FindBelow(toolbar, [](const MemoEntry& o) { return o.Flag(TB_FLAG_FLEXIBLE) && !o.Flag(FORM_FLAG_NOT_RENDERED); });
}

bool IsPartKind(FormObject* object) {
  const uint32_t kind = QelformGetItemKind(object);
  return kind == FORM_ITEM_ENTRY || kind == FORM_ITEM_MENU;
}
bool IsControlItem(FormObject* object) {
  MemoEntry* entry = EntryOf(object);
  if (entry != nullptr && entry->control >= 0) return entry->control != 0;
  const bool control = QelformIsControl(object) != 0;
  if (entry != nullptr) entry->control = control ? 1 : 0;
  return control;
}
bool IsPlaceButton(FormObject* object) { return (ItemFlags(object) & TBI_PLACE) != 0; }

void MarkToolbarChanged(FormObject* toolbar) {
  if (ToolbarState* s = ToolbarStateOf(toolbar)) s->flags |= TB_MARK_CHANGED;
}

void HandOnBreak(FormObject* item, FormObject* successor) {
  if ((ItemFlags(item) & TBI_BREAK) == 0) return;
  SetItemFlag(item, TBI_BREAK, false);
  FormObject* to = successor != nullptr ? successor : item->nextSibling;
  if (to != nullptr) SetItemFlag(to, TBI_BREAK, true);
}

void HideObject(FormObject* object) {
  QelformSetFlag(object, FORM_FLAG_HIDDEN);
  QelformSetFlag(object, FORM_FLAG_CHANGED);
}
void ShowObject(FormObject* object) {
  QelformClearFlag(object, FORM_FLAG_HIDDEN);
  QelformSetFlag(object, FORM_FLAG_CHANGED);
}

void CaptureToolbarDefaults(FormObject* toolbar) {
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr || (state->flags & TB_CAPTURED) != 0) return;
  state->flags |= TB_CAPTURED;
  state->initialPosition = GetToolbarPosition(toolbar);
  state->flags = IsToolbarFloating(toolbar) ? state->flags | TB_CAPTURED_FLOATING : state->flags & ~TB_CAPTURED_FLOATING;
  for (FormObject* o : ItemsBelow(toolbar)) {
    ToolbarItemState* s = ItemStateOf(o);
    if (s == nullptr) continue;
    s->parentRid = o->parent != nullptr ? o->parent->rid : 0;
    s->rid = o->rid;
    s->prevRid = o->prevSibling != nullptr ? o->prevSibling->rid : 0;
    s->nextRid = o->nextSibling != nullptr ? o->nextSibling->rid : 0;
    const auto copy = [&](bool on, uint32_t bit) { s->flags = on ? s->flags | bit : s->flags & ~bit; };
    copy((s->flags & TBI_BREAK) != 0, TBI_CAPTURED_BREAK);
    copy(TbFlag(o, FORM_FLAG_HIDDEN), TBI_CAPTURED_HIDDEN);
    copy(TbFlag(o, FORM_FLAG_INVISIBLE), TBI_CAPTURED_INVISIBLE);
    copy(TbFlag(o, FORM_FLAG_FIXED_SIZE), TBI_CAPTURED_SIZE);
    s->preferredLeft = static_cast<int32_t>(o->hostValue1);
    s->preferredWidth = static_cast<int32_t>(o->hostValue3);
  }
}

void RestoreToolbarDefaults(FormObject* toolbar) {
  ToolbarState* state = ToolbarStateOf(toolbar);
  if (state == nullptr) return;
  const uint32_t initial = state->initialPosition;
  SetToolbarPosition(toolbar, initial);
  state->lastDocked = initial == TOOLBAR_POS_FLOATING ? TOOLBAR_POS_TOP : initial;
  if (((state->flags & TB_CAPTURED_FLOATING) != 0) != ((state->flags & TB_FLOATING) != 0) && toolbar->hwnd != nullptr)
    ToggleToolbarFloating(toolbar->hwnd);
  std::vector<FormObject*> closing;
  for (FormObject* o : ItemsBelow(toolbar)) {
    ToolbarItemState* s = ItemStateIf(o);
    if (s == nullptr || IsPlaceButton(o) || s->rid == 0) {
      closing.push_back(o);
      continue;
    }
    const auto take = [&](uint32_t from, uint32_t to) { s->flags = (s->flags & from) ? s->flags | to : s->flags & ~to; };
    take(TBI_CAPTURED_BREAK, TBI_BREAK);
    s->flags &= ~TBI_NO_ROOM;
    (s->flags & TBI_CAPTURED_HIDDEN) ? QelformSetFlag(o, FORM_FLAG_HIDDEN) : QelformClearFlag(o, FORM_FLAG_HIDDEN);
    (s->flags & TBI_CAPTURED_INVISIBLE) ? QelformSetFlag(o, FORM_FLAG_INVISIBLE)
                                        : QelformClearFlag(o, FORM_FLAG_INVISIBLE);
    if (o->rid != s->rid) QelformSetRid(o, s->rid);
    o->hostValue1 = static_cast<uint32_t>(s->preferredLeft);
    o->hostValue3 = static_cast<uint32_t>(s->preferredWidth);
    ReleaseButtonPicture(o);
    QelformSetFlag(o, FORM_FLAG_CHANGED);
  }
  // Objects made by the member (and objects inside them) go; a closed
  // group takes its children with it.
  for (FormObject* o : closing)
    if (QelformIsLive(QelWordOf(o))) QelformClose(o);
  // "The host's layout": the items also take their captured order again,
  // so a reset undoes rearranging as well as removals.
  RestoreOrder(toolbar, toolbar);
  for (FormObject* o : ItemsBelow(toolbar))
    if (!IsControlItem(o)) RestoreOrder(toolbar, o);
  if (toolbar == GetMainToolbar()) {
    SetFrameMenuText(CMD_TOOLBAR_MOVE, initial == TOOLBAR_POS_BOTTOM ? STR_TB_MOVE_TOP : STR_TB_MOVE_BOTTOM);
    EnableFrameMenuItem(CMD_TOOLBAR_MOVE, initial != TOOLBAR_POS_FLOATING);
    if (FormObject* form = FrameToolbarForm(); form != nullptr && TbFlag(form, FORM_FLAG_HIDDEN))
      SetFrameToolbarHidden(false);
  }
  QelformSetFlag(toolbar, FORM_FLAG_RELAYOUT);
  QelformSetFlag(toolbar, FORM_FLAG_CHANGED);
}

void SetToolbarStateBit(uint32_t atom, FormObject* toolbar, bool on) {
  for (const AtomBit& b : kStateBits) {
    if (b.atom != atom) continue;
    if (ToolbarState* s = ToolbarStateOf(toolbar)) s->flags = (on != b.inverse) ? s->flags | b.bit : s->flags & ~b.bit;
    return;
  }
}

void SetToolbarItemBit(uint32_t atom, FormObject* item, bool on) {
  for (const AtomBit& b : kItemBits) {
    if (b.atom == atom) {
      if (ToolbarItemState* s = ItemStateOf(item)) s->flags = (on != b.inverse) ? s->flags | b.bit : s->flags & ~b.bit;
      return;
    }
  }
}

void BroadcastToolbarChanged(FormObject* toolbar) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_TOOLBAR_CHANGED, &result, 4, QelWord{0}, QelWord{0},
              QelWordOf(toolbar), QelWord{0});
}

bool SignedOn() {
  uint32_t result = TOOL_RC_PASS;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_IS_ONLINE, &result, 0) != 0;
}

bool MoveEnabled() { return DB_GetValue(GID_TOOLBAR_MOVE_ENABLE) != 0; }

void SetFrameMenuText(uint32_t command, uint32_t stringId) {
  GlobalEnv* env = D().env;
  if (env == nullptr || env->hMenu == nullptr) return;
  const std::string text = ToolString(stringId);
  if (GetMenuState(env->hMenu, command, MF_BYCOMMAND) == static_cast<UINT>(-1)) return;
  ModifyMenu(env->hMenu, command, MF_BYCOMMAND | MF_STRING, command, text.c_str());
  if (env->hwndFrame != nullptr) DrawMenuBar(env->hwndFrame);
}

void EnableFrameMenuItem(uint32_t command, bool enable) {
  GlobalEnv* env = D().env;
  if (env == nullptr || env->hMenu == nullptr) return;
  EnableMenuItem(env->hMenu, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void EndToolbars() {
  CancelToolbarDrags();
  ForgetWaitIndication();
  ForgetToolbarEditing();
  CloseToolbarList();
}

int ToolbarBox(uint32_t stringId, UINT type) {
  const std::string text = ToolString(stringId);
  const std::string caption = ToolString(STR_TB_CAPTION);
  return QEmsg(text.c_str(), caption.c_str(), type);
}

}  // namespace display
