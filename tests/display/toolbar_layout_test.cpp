// Measuring and placing toolbars over store fixtures: item widths to
// sizes, rows and breaks, floating wraps, the widest fixed run, the
// stretch pass ending at the right margin, items hidden for lack of room
// and shown again when widened, and toolbars placed in turn.
#include <gtest/gtest.h>

#include <vector>

#include "toolbar_fixture.h"

namespace {

using namespace display;

class ToolbarLayout : public tb::ToolbarTest {
 protected:
  // A toolbar in a form whose room is `room` wide, with buttons of the
  // given widths (20 high), no spacing, margin 2.
  FormObject* Bar(std::vector<int32_t> widths, int32_t room = 0) {
    form_ = Form(0x00212345);
    form_->requestWidth = room;
    FormObject* t = Toolbar(form_);
    uint32_t rid = 1;
    for (int32_t w : widths) Item(t, rid++, w);
    return t;
  }
  static FormObject* Nth(FormObject* t, int n) { return QelformGetChildByIndex(t, uint32_t(n)); }
  // The room of a placed button along the row: its window place less the
  // control's half pad.
  static int32_t Left(FormObject* c) { return c->x - 4; }
  FormObject* form_ = nullptr;
};

TEST_F(ToolbarLayout, DockedToolbarsBreakRowsOnlyBeforeBreakItems) {
  struct Case {
    const char* what;
    std::vector<int32_t> widths;
    int breakAt;  // 1-based item marked break-before, 0 none
    uint32_t position;
    int32_t length;
    bool apply;
    ToolbarSize size;
  };
  const Case cases[] = {
      {"one row", {30, 30, 40}, 0, TOOLBAR_POS_TOP, 0, false, {104, 24}},
      {"applied at a length", {30, 30, 40}, 0, TOOLBAR_POS_TOP, 300, true, {300, 24}},
      {"however narrow, no break", {30, 30, 40}, 0, TOOLBAR_POS_TOP, 20, true, {20, 24}},
      {"a break item starts a row", {30, 30, 40}, 3, TOOLBAR_POS_TOP, 300, true, {300, 46}},
      {"without a length no break", {30, 30, 40}, 3, TOOLBAR_POS_TOP, 0, false, {104, 24}},
      {"vertical", {30, 30, 40}, 0, TOOLBAR_POS_LEFT, 0, false, {44, 64}},
      {"vertical, two columns", {30, 30, 40}, 2, TOOLBAR_POS_RIGHT, 400, true, {30 + 40 + 2 + 4, 400}},
      {"host-placed measures as top", {10, 10}, 0, TOOLBAR_POS_HOST, 0, false, {24, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormObject* t = Bar(c.widths);
    if (c.breakAt != 0) SetItemFlag(Nth(t, c.breakAt), TBI_BREAK, true);
    const ToolbarSize s = MeasureToolbar(t, c.position, c.length, c.apply);
    EXPECT_EQ(s.width, c.size.width);
    EXPECT_EQ(s.height, c.size.height);
    if (c.apply && c.breakAt != 0) {
      for (int i = 1; i <= int(c.widths.size()); ++i)
        EXPECT_EQ((ItemFlags(Nth(t, i)) & TBI_WRAPS) != 0, i == c.breakAt) << i;
    }
    QelformDestroy(form_);
  }
}

TEST_F(ToolbarLayout, SizesOfFixedItemsSpacingAndTheFlexibleGroup) {
  FormObject* t = Bar({30, 30});
  // Spacing follows an item: 3 after the first.
  FormObject* first = Nth(t, 1);
  first->marginX = 3;
  first->allotWidth += 6;
  EXPECT_EQ(MeasureToolbar(t, TOOLBAR_POS_TOP, 0, false).width, 2 + 30 + 3 + 30 + 2);
  // A captured fixed size takes its captured preferred width.
  ToolbarItemState* s = ItemStateOf(Nth(t, 2));
  s->flags |= TBI_CAPTURED_SIZE;
  s->preferredWidth = 50;
  EXPECT_EQ(MeasureToolbar(t, TOOLBAR_POS_TOP, 0, false).width, 2 + 30 + 3 + 50 + 2);
  // The flexible group of a toolbar whose userWord is 2 counts without its
  // last child.
  FormObject* group = Group(t, 9);
  QelformSetFlag(group, TB_FLAG_FLEXIBLE);
  Item(group, 10, 15);
  Item(group, 11, 25);
  LayoutToolbarSubtree(t);
  group->lastChild->width = 25;
  const int32_t with = MeasureToolbar(t, TOOLBAR_POS_TOP, 0, false).width;
  t->userWord = 2;
  EXPECT_EQ(MeasureToolbar(t, TOOLBAR_POS_TOP, 0, false).width, with - 25);
}

TEST_F(ToolbarLayout, FloatingToolbarsWrapAtTheWidthButKeepTheWidestFixedRun) {
  struct Case {
    const char* what;
    std::vector<int32_t> widths;
    std::vector<int> fixed;  // 1-based fixed items
    int32_t width;
    ToolbarSize size;
    std::vector<int> wrapping;
  };
  const Case cases[] = {
      {"fits in one row", {30, 30, 40}, {}, 200, {104, 24}, {}},
      {"wraps the last", {30, 30, 40}, {}, 70, {64, 46}, {3}},
      {"one a row", {30, 30, 40}, {}, 45, {44, 68}, {2, 3}},
      {"never narrower than the widest item", {30, 30, 40}, {}, 10, {44, 68}, {2, 3}},
      {"never narrower than the fixed run", {30, 30, 40}, {1, 2}, 50, {64, 46}, {3}},
      {"nothing to measure", {}, {}, 100, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormObject* t = Bar(c.widths);
    for (int f : c.fixed) SetItemFlag(Nth(t, f), TBI_FIXED, true);
    const ToolbarSize s = MeasureToolbar(t, TOOLBAR_POS_FLOATING, c.width, true);
    EXPECT_EQ(s.width, c.size.width);
    EXPECT_EQ(s.height, c.size.height);
    for (int i = 1; i <= int(c.widths.size()); ++i) {
      const bool wraps = std::find(c.wrapping.begin(), c.wrapping.end(), i) != c.wrapping.end();
      EXPECT_EQ((ItemFlags(Nth(t, i)) & TBI_WRAPS) != 0, wraps) << i;
    }
    QelformDestroy(form_);
  }
  FormObject* t = Bar({30, 30, 40, 10});
  SetItemFlag(Nth(t, 1), TBI_FIXED, true);
  SetItemFlag(Nth(t, 2), TBI_FIXED, true);
  EXPECT_EQ(WidestFixedRun(t), 60);
  SetItemFlag(Nth(t, 2), TBI_BREAK, true);  // a break ends the run
  EXPECT_EQ(WidestFixedRun(t), 40);
}

TEST_F(ToolbarLayout, TheStretchableObjectEndsAtTheRightMargin) {
  FormObject* t = Bar({30, 40, 30}, 200);
  QelformSetFlag(Nth(t, 2), TB_FLAG_STRETCHABLE);
  MeasureToolbarInParent(form_);
  EXPECT_EQ(t->width, 200);
  PlaceToolbarItems(t);
  EXPECT_EQ(ToolbarPassState(), 0u);
  FormObject* last = Nth(t, 3);
  EXPECT_EQ(Left(last) + 30, 200 - 2);
  EXPECT_EQ(Nth(t, 2)->width, 40 + 96);
  EXPECT_EQ(Left(Nth(t, 2)), 2 + 30);
}

TEST_F(ToolbarLayout, AnItemWithoutRoomBeforeTheFlushItemHidesAndComesBackWhenWider) {
  FormObject* t = Bar({30, 30, 30, 20}, 100);
  SetItemFlag(Nth(t, 4), TBI_FLUSH, true);
  MeasureToolbarInParent(form_);
  PlaceToolbarItems(t);
  EXPECT_EQ(Left(Nth(t, 4)), 100 - 20 - 2);  // at the far end
  EXPECT_EQ(Rids(t), (std::vector<int>{1, 2, -3, 4}));
  EXPECT_NE(ItemFlags(Nth(t, 3)) & TBI_NO_ROOM, 0u);
  // Wider: shown again, and no longer marked.
  form_->requestWidth = 200;
  MeasureToolbarInParent(form_);
  PlaceToolbarItems(t);
  EXPECT_EQ(Rids(t), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ItemFlags(Nth(t, 3)) & TBI_NO_ROOM, 0u);
  // Hidden for lack of room is not hidden by the member: stored as shown.
  form_->requestWidth = 100;
  MeasureToolbarInParent(form_);
  PlaceToolbarItems(t);
  MarkToolbarChanged(t);
  ASSERT_EQ(SaveToolbarEntry(t, "Pat Doe"), 1u);
  FormObject* fresh = Bar({30, 30, 30, 20}, 400);
  ApplySavedToolbarLayout(fresh);
  EXPECT_EQ(Rids(fresh), (std::vector<int>{1, 2, 3, 4}));
}

// Each toolbar is placed from the normal pass, whatever the toolbar
// before it found: after one with nothing to stretch, the next still
// hides what does not fit before its flush item.
TEST_F(ToolbarLayout, ToolbarsPlacedInTurnEachStartAtTheNormalPass) {
  FormObject* plain = Bar({30}, 300);
  FormObject* formA = form_;
  MeasureToolbarInParent(formA);
  PlaceToolbarItems(plain);
  EXPECT_EQ(ToolbarPassState(), 0u);
  FormObject* second = Bar({30, 30, 30, 20}, 100);
  SetItemFlag(Nth(second, 4), TBI_FLUSH, true);
  MeasureToolbarInParent(form_);
  PlaceToolbarItems(second);
  EXPECT_EQ(Rids(second), (std::vector<int>{1, 2, -3, 4}));
  EXPECT_EQ(ToolbarPassState(), 0u);
}

TEST_F(ToolbarLayout, ToolbarsTakeTheirStripInTheParentsSums) {
  FormObject* t = Bar({30, 30}, 0);
  form_->stacking = 1;
  form_->fixedWidth = 150;
  MeasureToolbarInParent(form_);
  // No room asked: the parent's fixed and stretching widths and its margins.
  EXPECT_EQ(t->width, 150);
  EXPECT_EQ(t->height, 24);
  EXPECT_EQ(form_->fixedHeight, 24);
  // A toolbar without size gets the caption's.
  FormObject* empty = Toolbar(Form(0x00212346));
  MeasureToolbarInParent(empty->parent);
  EXPECT_EQ(empty->width, GetSystemMetrics(SM_CYCAPTION));
  EXPECT_EQ(empty->height, GetSystemMetrics(SM_CYCAPTION));
}

}  // namespace
