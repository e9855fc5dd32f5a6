// Measuring and placing toolbars: the docked measure (rows break only
// before break-before items), the floating measure (rows wrap at the
// width), the strips toolbars take in their parent, and the three passes
// that place a docked toolbar's items (normal, stretch, overflow).
//
// Items of a toolbar are placed in the toolbar window's coordinates.
#include <algorithm>
#include <vector>

#include "qelform.h"
#include "qelform_toolbar.h"
#include "qelform_render.h"
#include "toolbar_internal.h"

namespace display {

namespace {

// Limit for the recursive walks MeasureGroup, PlaceAt and OverflowItem, which count a toolbar's
// items, or the toolbar itself when measuring, as depth 0. Objects nested deeper than this are
// left as they are, so an unusually deep tree cannot exhaust the stack.
constexpr int kMaxDepth = 200;
// Padding of a control for both sides together. MeasureGroup adds the whole of it to the allotted
// room, SizeOf takes the whole off again, and PlaceAt moves the control in by half, so the three
// must change together.
constexpr int32_t kControlPadX = 8;
constexpr int32_t kControlPadY = 6;

// Set by PlaceToolbarItems while its passes run and put back to 0 at their end.
// MeasureToolbarInParent undoes earlier stretching and hiding only while this is 0.
uint32_t g_passState = 0;

int32_t Pos(int32_t v) { return v < 0 ? 0 : v; }

// A shown item of a toolbar as the passes read it: its state record (every
// shown item has one; records do not move) and whether it is a control,
// asked once per pass instead of at each use.
struct Item {
  FormObject* object;
  ToolbarItemState* state;
  bool control;
  uint32_t Flags() const { return state->flags; }
};

// Only direct children are answered, and a child without a state record is skipped even when
// shown, so the passes may use state without a null test. Inside a LayoutMemoScope the kept walk
// saves asking the store about each child.
std::vector<Item> VisibleItems(FormObject* toolbar) {
  std::vector<Item> items;
  if (const MemoWalkOf* walk = MemoWalk(toolbar)) {
    items.reserve(walk->children.size());
    for (const MemoEntry* e : walk->children) {
      if (e->Flag(FORM_FLAG_HIDDEN) || e->Flag(FORM_FLAG_NOT_RENDERED) || e->state == nullptr) continue;
      items.push_back(Item{e->object, e->state, e->control != 0});
    }
    return items;
  }
  for (FormObject* c = toolbar->firstChild; c != nullptr; c = c->nextSibling) {
    if (TbFlag(c, FORM_FLAG_HIDDEN) || TbFlag(c, FORM_FLAG_NOT_RENDERED)) continue;
    if (ToolbarItemState* s = ItemStateIf(c)) items.push_back(Item{c, s, IsControlItem(c)});
  }
  return items;
}

// An item's own size: its allotted room less its margins (negative
// margins count as none).
struct Extent {
  int32_t w, h;
};
// A control with allotWidth 60 and marginX 3 gives 60 - (6 + 8) = 46. A combo takes its own width
// and a height worked out from its text line (at least a scroll arrow high) plus two frame edges,
// so its allotted room plays no part.
Extent SizeOf(FormObject* c, bool control) {
  const int32_t mx = 2 * Pos(c->marginX) + (control ? kControlPadX : 0);
  const int32_t my = 2 * Pos(c->marginY) + (control ? kControlPadY : 0);
  if (c->type == FORM_TYPE_COMBO) {
    const int32_t line = std::max(QelformGetLineHeight(c), GetSystemMetrics(SM_CYVSCROLL));
    return {c->width, line + 2 * GetSystemMetrics(SM_CYDLGFRAME)};
  }
  return {Pos(c->allotWidth - mx), Pos(c->allotHeight - my)};
}
Extent SizeOf(const Item& item) { return SizeOf(item.object, item.control); }

// Turns widths and heights into sizes along and across a row, so the same row code serves
// horizontal and vertical toolbars. In a vertical toolbar a "row" runs downwards and its thickness
// is a width.
struct Axis {
  bool vertical;
  int32_t Along(const Item& item, FormObject* toolbar) const {
    // A captured width wins over the measured one, so stretching or cutting the object does not
    // change the room it is given here.
    if ((item.Flags() & TBI_CAPTURED_SIZE) != 0) return item.state->preferredWidth;
    FormObject* c = item.object;
    const Extent e = SizeOf(item);
    // The last child of a flexible group is the spacer that StretchPass resizes. Leaving its width
    // out measures the group by its other content: a group 200 wide with a spacer of 50 counts as
    // 150.
    if (!vertical && toolbar->userWord >= 2 && c->lastChild != nullptr && TbFlag(c, TB_FLAG_FLEXIBLE))
      return Pos(e.w - c->lastChild->width);
    return vertical ? e.h : e.w;
  }
  int32_t Across(const Item& item) const {
    const Extent e = SizeOf(item);
    return vertical ? e.w : e.h;
  }
  // An item's own margin is the gap after it; nothing is added before the first item, where the
  // toolbar's margin applies instead.
  int32_t Spacing(FormObject* c) const { return Pos(vertical ? c->marginY : c->marginX); }
  int32_t MarginAlong(FormObject* t) const { return Pos(vertical ? t->marginY : t->marginX); }
  int32_t MarginAcross(FormObject* t) const { return Pos(vertical ? t->marginX : t->marginY); }
};

// One row of items: the items, the end of the last one (from the
// toolbar's leading margin on) and the row's thickness.
struct Row {
  std::vector<Item> items;
  int32_t end = 0;
  int32_t thickness = 0;
};

// With a toolbar margin of 2, items of 30 and 40 and a spacing of 3, the first ends at 32, the
// second starts at 35 and ends at 75. The end therefore includes the leading margin but not the
// trailing one, which callers add themselves.
void Append(Row& row, const Item& c, const Axis& axis, FormObject* toolbar) {
  const int32_t start = row.items.empty() ? axis.MarginAlong(toolbar) : row.end + axis.Spacing(row.items.back().object);
  row.end = start + axis.Along(c, toolbar);
  row.thickness = std::max(row.thickness, axis.Across(c));
  row.items.push_back(c);
}

void MarkWraps(const std::vector<Row>& rows) {
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t i = 0; i < rows[r].items.size(); ++i) {
      ToolbarItemState* s = rows[r].items[i].state;
      // The bit is cleared on the other items as well as set on the first item of each later row,
      // so marks from an earlier, narrower measure do not linger.
      s->flags = r > 0 && i == 0 ? s->flags | TBI_WRAPS : s->flags & ~TBI_WRAPS;
    }
}

// A length of 0 asks for the natural size: breaks are ignored and everything stays in one row.
// There is at least one row, possibly empty, so rows.back() is valid throughout.
std::vector<Row> DockedRows(FormObject* toolbar, const Axis& axis, int32_t length) {
  std::vector<Row> rows(1);
  const std::vector<Item> items = VisibleItems(toolbar);
  // Rows break only before break-before items: usually one row holds all.
  rows.back().items.reserve(items.size());
  for (const Item& c : items) {
    // A break on the first item opens no new row, which would leave an empty one before it.
    if (length > 0 && (c.Flags() & TBI_BREAK) != 0 && !rows.back().items.empty()) rows.emplace_back();
    Append(rows.back(), c, axis, toolbar);
  }
  return rows;
}

// The whole tree below is searched, so the object found may sit inside a group. Callers climb its
// parents to find the item that holds it.
FormObject* FirstStretchable(FormObject* toolbar) {
  return FindBelow(toolbar, [](const MemoEntry& o) { return !o.Flag(FORM_FLAG_HIDDEN) && o.Flag(TB_FLAG_STRETCHABLE); });
}

// A width of 0 switches wrapping off and leaves only the breaks. An item wider than the whole
// width still gets a row to itself, because an empty row is never broken.
std::vector<Row> FloatingRows(FormObject* toolbar, const Axis& axis, int32_t width) {
  std::vector<Row> rows(1);
  const int32_t margin = axis.MarginAlong(toolbar);
  for (const Item& c : VisibleItems(toolbar)) {
    Row& row = rows.back();
    if (!row.items.empty()) {
      const int32_t end = row.end + axis.Spacing(row.items.back().object) + axis.Along(c, toolbar);
      // The trailing margin must fit too. With width 100, margin 2, a row end of 60 and spacing 3,
      // an item of 35 ends at 98 and stays, while one of 36 wraps.
      if ((c.Flags() & TBI_BREAK) != 0 || (width > 0 && end + margin > width)) rows.emplace_back();
    }
    // Takes rows.back() afresh: emplace_back may have moved the rows, and the reference above
    // would then dangle.
    Append(rows.back(), c, axis, toolbar);
  }
  return rows;
}

// Counts the gaps between rows only; callers add the outer margins. Three rows of 20 with a gap of
// 2 give 64. The size test keeps the unsigned subtraction from wrapping when there are no rows.
int32_t Thickness(const std::vector<Row>& rows, int32_t gap) {
  int32_t sum = 0;
  for (const Row& r : rows) sum += r.thickness;
  return sum + gap * static_cast<int32_t>(rows.size() > 0 ? rows.size() - 1 : 0);
}

int32_t Longest(const std::vector<Row>& rows) {
  int32_t longest = 0;
  for (const Row& r : rows) longest = std::max(longest, r.end);
  return longest;
}

// Grows object by delta along the row, and the items after it in its row.
void Grow(FormObject* object, int32_t delta, const std::vector<FormObject*>& after) {
  // Growth only: a row that is already full or too long gives a delta of 0 or less and nothing
  // changes, so callers need not test it.
  if (delta <= 0) return;
  object->width += delta;
  object->allotWidth += delta;
  object->naturalWidth += delta;
  // Fixed-size groups around the object widen with it, since it would otherwise stick out of them.
  // The climb ends at the toolbar or at the first group that is not of fixed size.
  for (FormObject* a = object->parent; a != nullptr && TbFlag(a, FORM_FLAG_FIXED_SIZE) && a->kind != FORM_KIND_TOOLBAR;
       a = a->parent) {
    a->width += delta;
    a->allotWidth += delta;
  }
  for (FormObject* s : after) s->x += delta;
}

// ---- Placing ----

int32_t RowStart(uint8_t align, int32_t origin, int32_t available, int32_t needed) {
  // With origin 2, 100 available and 60 needed, the room is 40: alignment 2 (centred) starts at 22
  // and alignment 4 (far end) at 42. Without room the start stays at the origin, so whatever is
  // too long runs over at the far end only.
  const int32_t room = available - needed;
  if (room <= 0) return origin;
  if (align == 2) return origin + room / 2;
  if (align == 4) return origin + room;
  return origin;
}

void PlaceAt(FormObject* item, bool control, int32_t x, int32_t y, int depth);

// A group inside a toolbar places its children one after another along its
// stacking axis from its own place.
void PlaceGroupChildren(FormObject* group, int depth) {
  const bool column = group->stacking == 1;
  int32_t at = column ? group->y : group->x;
  for (FormObject* c = group->firstChild; c != nullptr; c = c->nextSibling) {
    if (TbFlag(c, FORM_FLAG_HIDDEN) || TbFlag(c, FORM_FLAG_NOT_RENDERED)) continue;
    if (column) {
      PlaceAt(c, IsControlItem(c), group->x, at, depth + 1);
      // The allotted room already holds the child's margins and padding, so no spacing is added
      // between children.
      at += c->allotHeight;
    } else {
      PlaceAt(c, IsControlItem(c), at, group->y, depth + 1);
      at += c->allotWidth;
    }
  }
}

// Works with PlaceGroupChildren in mutual recursion: a group is put at the given point and its
// children follow from there. A control is moved in by its margin and half the padding, so x = 10
// with marginX 3 puts it at 10 + 3 + 4 = 17.
void PlaceAt(FormObject* item, bool control, int32_t x, int32_t y, int depth) {
  if (depth > kMaxDepth) return;
  if (control) {
    item->x = x + Pos(item->marginX) + kControlPadX / 2;
    item->y = y + Pos(item->marginY) + kControlPadY / 2;
    return;
  }
  item->x = x;
  item->y = y;
  PlaceGroupChildren(item, depth);
}

struct PlacedItem {
  FormObject* object;
  RECT rect;   // its room in the toolbar
  size_t row;
  bool control;
};

// Places the rows as measured; answers every item with its room. In the
// overflow pass (and every pass of a vertical toolbar) the first flush
// item goes to the far end; *flush gets its room.
std::vector<PlacedItem> PlaceRows(FormObject* toolbar, bool floating, uint32_t pass, RECT* flush, bool* hasFlush) {
  const uint32_t position = floating ? TOOLBAR_POS_FLOATING : GetToolbarPosition(toolbar);
  const Axis axis{IsVertical(position)};
  std::vector<Row> rows;
  if (floating) {
    // The wrap width is the toolbar's own width, so a floating toolbar must have been measured
    // before it is placed.
    rows = FloatingRows(toolbar, axis, toolbar->width);
  } else {
    rows = DockedRows(toolbar, axis, axis.vertical ? toolbar->height : toolbar->width);
  }
  MarkWraps(rows);
  std::vector<PlacedItem> placed;
  size_t count = 0;
  for (const Row& row : rows) count += row.items.size();
  placed.reserve(count);
  *hasFlush = false;
  const int32_t length = axis.vertical ? toolbar->height : toolbar->width;
  const int32_t marginAlong = axis.MarginAlong(toolbar);
  int32_t across = axis.MarginAcross(toolbar);
  const uint8_t alignAlong = axis.vertical ? toolbar->alignV : toolbar->alignH;
  const uint8_t alignAcross = axis.vertical ? toolbar->alignH : toolbar->alignV;
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // The row end is counted from the window's edge, so the leading margin is taken off to get the
    // length needed; the room available lies between the two margins.
    int32_t along = RowStart(alignAlong, marginAlong, length - 2 * marginAlong, row.end - marginAlong);
    for (const Item& c : row.items) {
      const int32_t size = axis.Along(c, toolbar);
      const int32_t thick = axis.Across(c);
      int32_t at = along;
      const bool isFlush = !*hasFlush && (c.Flags() & TBI_FLUSH) != 0;
      // In the normal pass of a horizontal toolbar the flush item keeps its place in the row, so
      // the row end StretchPass reads is that of the items in sequence. At the far end, a length
      // of 400, a size of 50 and a margin of 2 put it at 348.
      if (isFlush && (axis.vertical || pass == 1) && !floating)
        at = length - size - marginAlong;
      // Only controls are aligned across the row; a group starts at the row's edge and places its
      // own children from there.
      const int32_t cross = c.control ? RowStart(alignAcross, across, row.thickness, thick) : across;
      const int32_t x = axis.vertical ? cross : at;
      const int32_t y = axis.vertical ? at : cross;
      PlaceAt(c.object, c.control, x, y, 0);
      const Extent e = SizeOf(c);
      PlacedItem p{c.object, RECT{x, y, x + (axis.vertical ? e.w : size), y + (axis.vertical ? size : e.h)}, r,
                   c.control};
      if (isFlush) {
        *flush = p.rect;
        *hasFlush = true;
      }
      placed.push_back(p);
      // Moves on past a flush item too, so the items after it stand where they would if it had
      // kept its place in the row.
      along += size + axis.Spacing(c.object);
    }
    across += row.thickness + axis.MarginAcross(toolbar);
  }
  return placed;
}

// The stretch pass: the first stretchable object, or else the flexible
// group, takes the room left at the end of its row. True when one did.
bool StretchPass(FormObject* toolbar, const std::vector<PlacedItem>& placed) {
  const Axis axis{false};
  // The right limit of a row: stretching fills up to the toolbar's trailing margin and not beyond.
  const int32_t end = toolbar->width - axis.MarginAlong(toolbar);
  auto rowEnd = [&](size_t row) {
    int32_t e = 0;
    for (const PlacedItem& p : placed)
      if (p.row == row) e = std::max<int32_t>(e, p.rect.right);
    return e;
  };
  auto after = [&](FormObject* o, size_t row) {
    std::vector<FormObject*> list;
    bool seen = false;
    for (const PlacedItem& p : placed) {
      if (p.row != row) continue;
      if (seen) list.push_back(p.object);
      if (p.object == o) seen = true;
    }
    return list;
  };
  // The row of the first stretchable object (the item that is it or holds
  // it); in a row without one, the flexible group.
  FormObject* stretchable = FirstStretchable(toolbar);
  // The search covers the whole tree below, so an object that belongs to a different toolbar is
  // turned down here.
  if (stretchable != nullptr && QelformGetToolbarOwner(stretchable) != toolbar) stretchable = nullptr;
  size_t stretchRow = 0;
  bool stretchPlaced = false;
  FormObject* holder = nullptr;
  for (const PlacedItem& p : placed) {
    for (FormObject* a = stretchable; a != nullptr && !stretchPlaced; a = a->parent)
      if (a == p.object) {
        stretchRow = p.row;
        stretchPlaced = true;
        holder = p.object;
      }
  }
  // No placed item is or holds the object, for instance because its group is hidden, so the
  // flexible group gets its chance instead.
  if (!stretchPlaced) stretchable = nullptr;
  FormObject* group = nullptr;
  size_t groupRow = 0;
  FormObject* flexible = FlexibleGroupOf(toolbar);
  for (const PlacedItem& p : placed)
    if (p.object == flexible && flexible != toolbar && (stretchable == nullptr || stretchRow != p.row)) {
      group = p.object;
      groupRow = p.row;
    }
  if (stretchable == nullptr && group == nullptr) return false;
  // With a width of 500 and a margin of 2 the limit is 498; a row ending at 430 leaves 68 to grow
  // by, and the items after the holder move right by as much.
  if (stretchable != nullptr) Grow(stretchable, end - rowEnd(stretchRow), after(holder, stretchRow));
  if (group != nullptr) {
    const int32_t delta = end - rowEnd(groupRow);
    Grow(group, delta, after(group, groupRow));
    FormObject* spacer = group->lastChild;
    if (spacer != nullptr) {
      if (delta > 0) {
        // The group has already grown here, and the spacer takes what its other shown children
        // leave. A group of 300 with marginX 2 and children of 100 and 50, each followed by a
        // margin of 3, leaves 298 - 103 - 53 = 142.
        int32_t width = group->width - Pos(group->marginX);
        for (FormObject* c = group->firstChild; c != nullptr && c != spacer; c = c->nextSibling) {
          if (TbFlag(c, FORM_FLAG_HIDDEN) || TbFlag(c, FORM_FLAG_NOT_RENDERED)) continue;
          width -= c->width + (c->nextSibling != nullptr ? Pos(c->nextSibling->marginX) : 0);
        }
        spacer->requestWidth = Pos(width);
      } else {
        // With no room to gain, the spacer is cut to one pixel and the group gives up the rest of
        // it and its own margin: marginX 2 and a spacer of 40 shrink the group by 41.
        const int32_t shrink = Pos(group->marginX) + spacer->width - 1;
        group->width -= shrink;
        // Subtracted as a signed number so that a result below zero becomes 0 instead of wrapping
        // to a huge width.
        group->hostValue3 = static_cast<uint32_t>(Pos(static_cast<int32_t>(group->hostValue3) - shrink));
        group->allotWidth -= shrink;
        group->naturalWidth -= shrink;
        spacer->requestWidth = 1;
      }
      // In this code hostValue3 holds a width and selectionHeight a height. The fixed-size flag
      // below makes MeasureGroup take a control's size from its request when the caller lays the
      // subtree out again.
      spacer->hostValue3 = static_cast<uint32_t>(spacer->requestWidth);
      spacer->selectionHeight = spacer->requestHeight;
      QelformSetFlag(spacer, FORM_FLAG_FIXED_SIZE);
      if ((ItemFlags(spacer) & TBI_NO_ROOM) != 0) {
        SetItemFlag(spacer, TBI_NO_ROOM, false);
        ShowObject(spacer);
      }
    }
  }
  return true;
}

// Whether an item's room fits beside the reference (the flush item's
// room, or the toolbar's right margin).
bool Fits(const RECT& item, const RECT& ref) {
  if (item.right <= ref.left) return true;
  if (item.bottom <= ref.top) return true;
  return item.left >= ref.right && item.bottom <= ref.bottom && ref.right > ref.left;
}

void OverflowItem(FormObject* object, bool control, const RECT& rect, const RECT& ref, int depth) {
  if (depth > kMaxDepth) return;
  // The flush item defines the edge the others are tested against, so it is never hidden for
  // crossing it.
  if ((ItemFlags(object) & TBI_FLUSH) != 0) return;
  if (!control) {
    // A fixed-size group that straddles the edge is cut back to it: from 300 to 360 with the edge
    // at 348 it loses 12, and its flush children move left by the same 12 to stay inside.
    if (TbFlag(object, FORM_FLAG_FIXED_SIZE) && rect.right > ref.left && rect.left < ref.left && rect.bottom > ref.top) {
      const int32_t cut = rect.right - ref.left;
      object->width -= cut;
      object->allotWidth -= cut;
      for (FormObject* c = object->firstChild; c != nullptr; c = c->nextSibling)
        if ((ItemFlags(c) & TBI_FLUSH) != 0) c->x -= cut;
    }
    for (FormObject* c = object->firstChild; c != nullptr; c = c->nextSibling) {
      // Children hidden for another reason are left alone; those hidden for lack of room are
      // tested again, as they may fit now.
      if (TbFlag(c, FORM_FLAG_NOT_RENDERED) || ((TbFlag(c, FORM_FLAG_HIDDEN) && (ItemFlags(c) & TBI_NO_ROOM) == 0)))
        continue;
      const bool childControl = IsControlItem(c);
      const Extent e = SizeOf(c, childControl);
      OverflowItem(c, childControl, RECT{c->x, c->y, c->x + e.w, c->y + e.h}, ref, depth + 1);
    }
    return;
  }
  const bool fits = Fits(rect, ref);
  if (!fits && !TbFlag(object, FORM_FLAG_HIDDEN)) {
    // The no-room mark records why the control was hidden. Only marked controls are shown again
    // when room returns, so one hidden for another reason stays hidden.
    HideObject(object);
    SetItemFlag(object, TBI_NO_ROOM, true);
  } else if (fits && (ItemFlags(object) & TBI_NO_ROOM) != 0) {
    SetItemFlag(object, TBI_NO_ROOM, false);
    ShowObject(object);
  }
}

void OverflowPass(FormObject* toolbar, const std::vector<PlacedItem>& placed, const RECT* flush) {
  // Without a flush item the reference is a zero-width strip at the right margin, as high as the
  // toolbar, so whatever ends beyond that margin is hidden.
  RECT ref = flush != nullptr ? *flush
                              : RECT{toolbar->width - Pos(toolbar->marginX), 0, toolbar->width - Pos(toolbar->marginX),
                                     toolbar->height};
  for (const PlacedItem& p : placed) OverflowItem(p.object, p.control, p.rect, ref, 0);
}

// The items hidden for lack of room take part in the overflow pass again:
// they are placed as if shown, then tested.
void ShowNoRoomItems(FormObject* toolbar) {
  ForEachBelow(toolbar, [](const MemoEntry& o) {
    // Only the hidden flag goes; the no-room mark stays, because OverflowItem needs it to tell
    // which controls to show properly or hide again.
    if ((ItemFlags(o.object) & TBI_NO_ROOM) != 0) QelformClearFlag(o.object, FORM_FLAG_HIDDEN);
  });
}

// Works from the bottom up: children are measured first, then the group takes their sum along its
// stacking axis and the largest across it. Hidden children take no room.
void MeasureGroup(FormObject* group, int depth) {
  if (depth > kMaxDepth) return;
  if (IsControlItem(group)) {
    // A request of 100 with marginX 3 allots 100 + 6 + 8 = 114, from which SizeOf gets the 100
    // back. A control without a fixed size keeps the size it already has.
    if (TbFlag(group, FORM_FLAG_FIXED_SIZE)) {
      group->width = Pos(group->requestWidth);
      group->height = Pos(group->requestHeight);
      group->allotWidth = group->naturalWidth = group->width + 2 * Pos(group->marginX) + kControlPadX;
      group->allotHeight = group->naturalHeight = group->height + 2 * Pos(group->marginY) + kControlPadY;
    }
    return;
  }
  const bool column = group->stacking == 1;
  int32_t along = 0, across = 0;
  for (FormObject* c = group->firstChild; c != nullptr; c = c->nextSibling) {
    if (TbFlag(c, FORM_FLAG_HIDDEN) || TbFlag(c, FORM_FLAG_NOT_RENDERED)) continue;
    MeasureGroup(c, depth + 1);
    along += column ? c->allotHeight : c->allotWidth;
    across = std::max(across, column ? c->allotWidth : c->allotHeight);
  }
  // The toolbar's children are measured but not the toolbar itself, whose size depends on how its
  // rows break.
  if (group->kind == FORM_KIND_TOOLBAR) return;
  group->width = group->naturalWidth = group->allotWidth = column ? across : along;
  group->height = group->naturalHeight = group->allotHeight = column ? along : across;
}

}  // namespace

uint32_t ToolbarPassState() { return g_passState; }

std::vector<int32_t> FloatingRowSteps(FormObject* toolbar, int32_t width, size_t row) {
  std::vector<int32_t> steps;
  if (!IsToolbar(toolbar)) return steps;
  const Axis axis{false};
  const std::vector<Row> rows = FloatingRows(toolbar, axis, width);
  if (row >= rows.size()) return steps;
  // A step runs from the start of one item to the start of the next. With a margin of 2 and steps
  // of 33 and 43, the third item starts at 78.
  for (const Item& c : rows[row].items) steps.push_back(axis.Along(c, toolbar) + axis.Spacing(c.object));
  return steps;
}

// The tree layout of a toolbar's items: groups take the size of their
// children, fixed-size controls their request.
void LayoutToolbarSubtree(FormObject* toolbar) {
  if (!IsToolbar(toolbar)) return;
  MeasureGroup(toolbar, 0);
  // A first size for a toolbar that has none yet: one row of all shown items. It stays 0 when
  // nothing is shown, which MeasureToolbarInParent tests for.
  if (toolbar->width == 0 || toolbar->height == 0) {
    int32_t w = 0, h = 0;
    for (const Item& item : VisibleItems(toolbar)) {
      FormObject* c = item.object;
      w += c->allotWidth;
      h = std::max(h, c->allotHeight);
    }
    toolbar->width = w;
    toolbar->height = h;
  }
}

// Finds the narrowest width that holds the widest item and the longest run of neighbouring fixed
// items. Fixed items of 30 and 40 with a spacing of 3 give 73; an item that is not fixed, or a
// break, ends the run. The answer is 0 when nothing is shown.
int32_t WidestFixedRun(FormObject* toolbar) {
  if (!IsToolbar(toolbar)) return 0;
  const Axis axis{false};
  int32_t widest = 0, run = 0;
  FormObject* previous = nullptr;
  for (const Item& c : VisibleItems(toolbar)) {
    const int32_t along = axis.Along(c, toolbar);
    widest = std::max(widest, along);
    const bool fixed = (c.Flags() & TBI_FIXED) != 0;
    if (fixed && previous != nullptr && (c.Flags() & TBI_BREAK) == 0) {
      run += axis.Spacing(previous) + along;
    } else {
      run = fixed ? along : 0;
    }
    previous = fixed ? c.object : nullptr;
    widest = std::max(widest, run);
  }
  return widest;
}

// A length of 0 asks for the natural size. With apply set, the wrap marks are stored and, for the
// floating position, the stretchable object grows in place.
ToolbarSize MeasureToolbar(FormObject* toolbar, uint32_t position, int32_t length, bool apply) {
  if (!IsToolbar(toolbar)) return {0, 0};
  const LayoutMemoScope memo;
  // Groups go back to the sum of their children and fixed-size controls to their request before
  // anything is measured, since Grow changes sizes in place.
  if (FirstStretchable(toolbar) != nullptr) {
    QelformSetFlag(toolbar, FORM_FLAG_RELAYOUT);
    QelformSetFlag(toolbar, FORM_FLAG_CHANGED);
    LayoutToolbarSubtree(toolbar);
  }
  if (position == TOOLBAR_POS_FLOATING) {
    const Axis axis{false};
    for (const Item& c : VisibleItems(toolbar)) {
      if ((c.Flags() & TBI_CAPTURED_SIZE) != 0) {
        c.object->hostValue1 = static_cast<uint32_t>(c.state->preferredLeft);
        c.object->hostValue3 = static_cast<uint32_t>(c.state->preferredWidth);
      }
    }
    int32_t width = length;
    if (length > 0) {
      const int32_t widest = WidestFixedRun(toolbar);
      if (widest == 0) return {0, 0};
      // Never narrower than the longest fixed run with both margins: a length of 60 against a run
      // of 73 and a margin of 2 gives 77.
      width = std::max(length, widest + 2 * axis.MarginAlong(toolbar));
    }
    std::vector<Row> rows = FloatingRows(toolbar, axis, width);
    if (apply) {
      MarkWraps(rows);
      if (FormObject* stretchable = FirstStretchable(toolbar)) {
        for (const Row& row : rows) {
          auto it = std::find_if(row.items.begin(), row.items.end(), [&](const Item& c) {
            for (FormObject* a = stretchable; a != nullptr; a = a->parent)
              if (a == c.object) return true;
            return false;
          });
          if (it == row.items.end()) continue;
          std::vector<FormObject*> after;
          for (auto rest = it + 1; rest != row.items.end(); ++rest) after.push_back(rest->object);
          // With width 200, a row end of 150 and a margin of 2, the object grows by 48. A natural
          // measure has width 0, so the delta is negative and Grow does nothing.
          Grow(stretchable, width - row.end - axis.MarginAlong(toolbar), after);
        }
      }
    }
    int32_t resultWidth = Longest(rows) + axis.MarginAlong(toolbar);
    // The rows were measured before the growth and their ends do not include it, so a toolbar
    // about to float answers the full width it stretches to.
    if (FirstStretchable(toolbar) != nullptr && !IsToolbarFloating(toolbar) && length > 0) resultWidth = width;
    return {resultWidth, Thickness(rows, axis.MarginAcross(toolbar)) + 2 * axis.MarginAcross(toolbar)};
  }
  const Axis axis{IsVertical(position)};
  std::vector<Row> rows = DockedRows(toolbar, axis, length);
  if (apply && length > 0) MarkWraps(rows);
  // An applied docked toolbar takes the whole length it was given, whatever its rows need;
  // otherwise the longest row and the trailing margin count.
  const int32_t along = apply ? length : Longest(rows) + axis.MarginAlong(toolbar);
  const int32_t across = Thickness(rows, axis.MarginAcross(toolbar)) + 2 * axis.MarginAcross(toolbar);
  return axis.vertical ? ToolbarSize{across, along} : ToolbarSize{along, across};
}

// Each shown toolbar is measured for its position and its strip is added to the parent's fixed or
// stretch sums. The sums are not cleared here, so they must already hold what the parent's other
// content needs.
void MeasureToolbarInParent(FormObject* parent) {
  if (!QelformIsLive(QelWordOf(parent))) return;
  const LayoutMemoScope memo;
  for (FormObject* t = parent->firstChild; t != nullptr; t = t->nextSibling) {
    if (t->kind != FORM_KIND_TOOLBAR || TbFlag(t, FORM_FLAG_HIDDEN) || TbFlag(t, FORM_FLAG_NOT_RENDERED)) continue;
    const uint32_t position = GetToolbarPosition(t);
    const bool vertical = IsVertical(position);
    // Undoes what the last stretch and overflow passes left behind. Without it, items hidden in a
    // narrow window would not be measured again after the window widened, and the spacer would
    // keep its old width.
    if (g_passState == 0 && !vertical) {
      FormObject* group = FlexibleGroupOf(t);
      if (group != nullptr && group != t) {
        group->hostValue3 = 0;
        group->selectionHeight = 0;
        if (FormObject* last = group->lastChild) {
          last->hostValue3 = 0;
          last->selectionHeight = 0;
          QelformClearFlag(last, FORM_FLAG_FIXED_SIZE);
          if (TbFlag(last, FORM_FLAG_HIDDEN) && !IsPlaceButton(last)) ShowObject(last);
          SetItemFlag(last, TBI_NO_ROOM, false);
        }
        for (FormObject* c = group->firstChild; c != nullptr; c = c->nextSibling)
          if (!IsPlaceButton(c)) c->requestWidth = 0;
      }
      ForEachBelow(t, [](const MemoEntry& e) {
        FormObject* o = e.object;
        ToolbarItemState* s = ItemStateIf(o);
        if (s == nullptr) return;
        if ((s->flags & TBI_NO_ROOM) != 0) {
          s->flags &= ~TBI_NO_ROOM;
          ShowObject(o);
        }
        if ((s->flags & TBI_CAPTURED_SIZE) != 0) {
          o->width = s->preferredWidth;
          o->hostValue3 = static_cast<uint32_t>(s->preferredWidth);
          o->x = s->preferredLeft;
          o->hostValue1 = static_cast<uint32_t>(s->preferredLeft);
        }
      });
    }
    SyncPlaceButtons(t);
    LayoutToolbarSubtree(t);
    if (t->width != 0 && t->height != 0) {
      int32_t room = 0;
      const bool floating = position == TOOLBAR_POS_FLOATING;
      if (!floating && InFrameToolbarForm(t) && D().frame != nullptr) {
        RECT client{};
        GetClientRect(D().frame, &client);
        room = vertical ? client.bottom : client.right;
      } else {
        room = vertical ? parent->requestHeight : parent->requestWidth;
        // With no requested size the room comes from the parent's present sums: a fixed width of
        // 300, a stretch width of 100 and a marginX of 5 give 410. A fixed-size parent adds no
        // margins.
        if (room == 0) {
          const int32_t margin = TbFlag(parent, FORM_FLAG_FIXED_SIZE) ? 0 : 2 * (vertical ? parent->marginY : parent->marginX);
          room = margin + (vertical ? std::max(parent->stretchHeight, parent->fixedHeight)
                                    : parent->fixedWidth + parent->stretchWidth);
        }
      }
      const ToolbarSize size = MeasureToolbar(t, position, room, true);
      t->width = t->naturalWidth = t->allotWidth = size.width;
      t->height = t->naturalHeight = t->allotHeight = size.height;
    } else {
      // A toolbar with nothing to show still gets a square as large as a caption is high, so its
      // strip does not vanish.
      const int32_t caption = GetSystemMetrics(SM_CYCAPTION);
      t->width = t->naturalWidth = t->allotWidth = caption;
      t->height = t->naturalHeight = t->allotHeight = caption;
    }
    const bool stretchV = TbFlag(t, FORM_FLAG_STRETCH_V), stretchH = TbFlag(t, FORM_FLAG_STRETCH_H);
    if (parent->stacking == 1) {
      // Along the parent's stacking axis toolbars add up, and across it the largest counts. A
      // vertical toolbar in a column adds no height unless the parent's userWord is 1. The
      // conditional picks which of the two sums is added to.
      if (!vertical || parent->userWord == 1) (stretchV ? parent->stretchHeight : parent->fixedHeight) += t->height;
      if (stretchH) {
        QelformSetFlag(parent, FORM_FLAG_STRETCH_H);
        parent->stretchWidth = std::max(parent->stretchWidth, t->width);
      } else {
        parent->fixedWidth = std::max(parent->fixedWidth, t->width);
      }
    } else {
      if (vertical || parent->userWord == 1) (stretchH ? parent->stretchWidth : parent->fixedWidth) += t->width;
      if (stretchV) {
        QelformSetFlag(parent, FORM_FLAG_STRETCH_V);
        parent->stretchHeight = std::max(parent->stretchHeight, t->height);
      } else {
        parent->fixedHeight = std::max(parent->fixedHeight, t->height);
      }
    }
  }
}

// The three passes run in one call for each docked toolbar, so every
// toolbar starts at the normal pass whatever the one before it found.
void PlaceToolbarItems(FormObject* toolbar) {
  if (!IsToolbar(toolbar)) return;
  const LayoutMemoScope memo;
  RECT flush{};
  bool hasFlush = false;
  // Floating rows wrap at the width, so one placement is enough and neither stretching nor hiding
  // is done.
  if (IsToolbarFloating(toolbar) || GetToolbarPosition(toolbar) == TOOLBAR_POS_FLOATING) {
    PlaceRows(toolbar, true, 0, &flush, &hasFlush);
    return;
  }
  g_passState = 0;
  std::vector<PlacedItem> placed = PlaceRows(toolbar, false, 0, &flush, &hasFlush);
  g_passState = 2;
  // Stretching needs the row ends found by the first placement. The layout that follows carries
  // the new requests and sizes through the groups before the items are placed again.
  if (!IsVertical(GetToolbarPosition(toolbar)) && StretchPass(toolbar, placed)) LayoutToolbarSubtree(toolbar);
  // A stretch pass that found nothing to grow goes on to the overflow
  // pass all the same.
  g_passState = 1;
  // Must come before the placement, because hidden items are left out of the rows and would have
  // no room to test.
  ShowNoRoomItems(toolbar);
  // Placed afresh, since stretching changed sizes, the re-shown items take part again and the
  // flush item now moves to the far end.
  placed = PlaceRows(toolbar, false, 1, &flush, &hasFlush);
  OverflowPass(toolbar, placed, hasFlush ? &flush : nullptr);
  g_passState = 0;
}

}  // namespace display
