// Object events and form events, and the text dump of trees.
#include <algorithm>
#include <cstdio>
#include <string>

#include "qel/bus.h"
#include "store_internal.h"

using namespace qelform;

// Fills in the record's object and ownerTool itself, so the caller's values there are overwritten.
// An object without an owner tool sends nothing and gives 0.
QelWord QelformSendEvent(FormObject* object, DisplayObjectEvent* record, uint32_t event) {
  if (!IsLive(object) || object->ownerTool == 0 || record == nullptr) return 0;
  record->object = object;
  record->ownerTool = object->ownerTool;
  uint32_t result = TOOL_RC_PASS;
  return ToolSendMsg(TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, static_cast<uint16_t>(event), &result, 1, record);
}

// With no object given, the one bound to hwnd is used. The last two parameters are ignored, and
// the event number is cut to 16 bits.
QelWord QelformFireEvent(FormObject* object, HWND hwnd, uint32_t event, int32_t, QelWord) {
  if (object == nullptr) object = QelformFromWindow(hwnd);
  if (!IsLive(object)) return 0;
  uint32_t result = TOOL_RC_PASS;
  return ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, static_cast<uint16_t>(event), &result, 4, QelWord{0},
                     QelWord{0}, object, QelWord{EVENT_WINDOW_ARG});
}

namespace {

void DumpOne(const FormObject* o, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  char line[96];
  std::snprintf(line, sizeof line, "gid=%u rid=%u kind=%u type=%u flags=", o->gid, o->rid, o->kind, o->type);
  out += line;
  bool first = true;
  for (uint32_t f = 0; f < FORM_FLAG_COUNT; ++f) {
    // Flags lie 32 to a word: flag 37 is bit 5 of flags[1].
    if (((o->flags[f / 32] >> (f % 32)) & 1u) == 0) continue;
    if (!first) out += ',';
    out += std::to_string(f);
    first = false;
  }
  auto* object = const_cast<FormObject*>(o);
  out += " title=";
  if (const char* t = QelformGetAttrString(object, FORM_ATTR_TITLE)) out += t;
  if (o->value != 0) out += " value=" + std::to_string(o->value);
  // Pending text wins over the static text attribute.
  const char* text = o->pendingText != nullptr ? o->pendingText : QelformGetAttrString(object, FORM_ATTR_STATIC_TEXT);
  if (text != nullptr) out += std::string(" text=") + text;
  std::vector<uint32_t> ids;
  if (o->attrs != nullptr)
    for (const auto& e : o->attrs->entries)
      if (e.id != FORM_ATTR_TITLE) ids.push_back(e.id);
  // Sorting keeps the line independent of the order in which the attributes were stored.
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size(); ++i) out += (i == 0 ? " attrs=" : ",") + std::to_string(ids[i]);
  out += '\n';
}

void DumpTree(const FormObject* top, std::string& out) {
  // Depth first without recursion, tracking the depth by the parent links.
  int depth = 0;
  const FormObject* o = top;
  while (o != nullptr) {
    DumpOne(o, depth, out);
    if (o->firstChild != nullptr) {
      o = o->firstChild;
      ++depth;
      continue;
    }
    // Climbs until an object has a next sibling, one depth less per parent. Stopping at top keeps
    // the walk out of top's own siblings.
    while (o != top && o->nextSibling == nullptr) {
      o = o->parent;
      --depth;
    }
    o = o == top ? nullptr : o->nextSibling;
  }
}

}  // namespace

// Returns the full length of the dump without the terminator, even when the buffer took less. A
// call with a null buffer therefore gives the size needed, less one byte for the terminating zero.
uint32_t QelformDumpTree(FormObject* object, char* buffer, uint32_t size) {
  std::string out;
  Store& s = S();
  if (object != nullptr) {
    if (IsLive(object)) DumpTree(object, out);
  } else if (s.root != nullptr) {
    DumpTree(s.root, out);
  } else {
    // Every tree, oldest top object first.
    std::vector<const FormObject*> tops;
    for (const FormObject* o : s.records.Live())
      if (o->parent == nullptr) tops.push_back(o);
    // Live() promises no order, so the tops are sorted by serial number.
    std::sort(tops.begin(), tops.end(), [](const FormObject* a, const FormObject* b) { return a->number < b->number; });
    for (const FormObject* t : tops) DumpTree(t, out);
  }
  if (buffer != nullptr && size > 0) {
    // One byte is kept for the terminator: size 10 takes at most 9 characters.
    const size_t n = out.size() < size - 1 ? out.size() : size - 1;
    out.copy(buffer, n);
    buffer[n] = 0;
  }
  return static_cast<uint32_t>(out.size());
}

// Gives 1 when the indexes and tree links agree with the live records, else 0. Index entries are
// checked against objects first, then objects against the indexes.
uint32_t QelformCheckIndexes(void) {
  Store& s = S();
  size_t indexedGids = 0, indexedRids = 0;
  bool ok = true;
  s.byGid.ForEach([&](uint32_t gid, const FormObject* o) {
    // The order of the tests matters: once ok is false or the object is not live, its fields are
    // not read.
    ok = ok && IsLive(o) && o->gid == gid;
    ++indexedGids;
  });
  s.byRid.ForEach([&](uint64_t key, const FormObject* o) {
    ok = ok && IsLive(o) && RidKey(o->scope, o->rid) == key;
    ++indexedRids;
  });
  if (!ok) return 0;
  size_t gids = 0, rids = 0;
  const std::vector<FormObject*> live = s.records.Live();
  for (const FormObject* o : live) {
    if (o->scope != ScopeFor(o)) return 0;
    // Objects with id 0 are left out of these counts. Comparing them with the indexed counts at
    // the end reveals an object its index lacks, which walking the entries alone cannot show.
    gids += o->gid != 0;
    rids += o->rid != 0;
    auto n = s.byNumber.find(o->number);
    if (n == s.byNumber.end() || n->second != o) return 0;
    if (o->hwnd != nullptr) {
      auto w = s.byWindow.find(o->hwnd);
      // A window missing from the map is accepted; one mapped to another object is not.
      if (w != s.byWindow.end() && w->second != o) return 0;
    }
    const FormObject* last = nullptr;
    for (const FormObject* c = o->firstChild; c != nullptr; c = c->nextSibling) {
      if (c->parent != o || (c->nextSibling != nullptr && c->nextSibling->prevSibling != c)) return 0;
      last = c;
    }
    // With no children last stays null, so lastChild must be null too.
    if (o->lastChild != last) return 0;
  }
  for (const auto& [hwnd, o] : s.byWindow)
    if (!IsLive(o) || o->hwnd != hwnd) return 0;
  return gids == indexedGids && rids == indexedRids && s.byNumber.size() == live.size() &&
                 live.size() == s.records.LiveCount()
             ? 1
             : 0;
}
