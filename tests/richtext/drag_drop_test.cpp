// Scripted drags handed to a view's tracking and receive handlers: the
// flavours each accepts, a selection moved or (with Ctrl) copied inside its
// own window, and long data inserted in pieces.
#include <cstring>

#include "clipboard.h"
#include "plat/input.h"
#include "tool_world.h"
#include "writer_fixture.h"

namespace richtest {
namespace {

class Drops : public ToolWorld {
 public:
  void SetUp() override {
    ToolWorld::SetUp();
    FormObject* o = OpenViewer();
    ASSERT_NE(o, nullptr);
    object_ = QelWordOf(o);
    view_ = View(o);
    ASSERT_NE(view_, nullptr);
    QelInputReset();
  }
  void TearDown() override {
    if (drag_) DisposeDrag(drag_);
    QelInputReset();
    ToolWorld::TearDown();
  }
  QelDragRef Drag(QelFlavor flavor, const std::string& data, uint32_t attributes = 0) {
    if (drag_) DisposeDrag(drag_);
    NewDrag(&drag_);
    AddDragItemFlavor(drag_, 1, flavor, data.data(), static_cast<int32_t>(data.size()), 0);
    RECT bounds{0, 0, 10, 10};
    SetDragItemBounds(drag_, 1, &bounds);
    ScriptDragAttributes(drag_, attributes);
    return drag_;
  }
  int32_t Drop(QelDragRef drag) { return RichDragReceive(view_->window, reinterpret_cast<void*>(object_), drag); }
  std::string ViewText() { return WriterTest::TextOf(view_); }
  // The cursor at the left edge of character at (one line of text).
  void PointAt(int32_t at) {
    PgSelect r{at, at + 1};
    PgRect box{};
    pgTextRect(RichEngineOf(view_->window), &r, &box);
    POINT p{box.left + 1, (box.top + box.bottom) / 2};
    ClientToScreen(view_->window, &p);
    SetCursorPos(p.x, p.y);
  }
  QelWord object_ = 0;
  RichView* view_ = nullptr;
  QelDragRef drag_ = nullptr;
};

TEST_F(Drops, TrackingAcceptsItsFlavoursOnly) {
  const struct {
    QelFlavor flavor;
    int32_t answer;
  } kCases[] = {{QELMOVE_FLAVOR('T', 'E', 'X', 'T'), QELMOVE_OK},
                {QELMOVE_FLAVOR('H', 'T', 'M', 'L'), QELMOVE_OK},
                {QELMOVE_FLAVOR('Z', 'I', 'Q', 'f'), QELMOVE_OK},
                {QELMOVE_FLAVOR('G', 'R', 'P', 'H'), QELMOVE_REFUSED},
                {QELMOVE_FLAVOR('a', 'b', 'c', 'd'), QELMOVE_REFUSED}};
  for (const auto& k : kCases)
    EXPECT_EQ(RichDragTracking(QELMOVE_TRACK_LEAVE, view_->window, nullptr, Drag(k.flavor, "x")), k.answer);
  // Entering asks the form object whether it takes drops (this one does not
  // say so); a view without a form object refuses.
  EXPECT_EQ(RichDragTracking(QELMOVE_TRACK_ENTER, view_->window, nullptr, Drag(QELMOVE_FLAVOR('T', 'E', 'X', 'T'), "x")),
            QELMOVE_REFUSED);
  view_->object = 0;
  EXPECT_EQ(RichDragTracking(QELMOVE_TRACK_LEAVE, view_->window, nullptr, Drag(QELMOVE_FLAVOR('T', 'E', 'X', 'T'), "x")),
            QELMOVE_REFUSED);
  view_->object = object_;
}

TEST_F(Drops, ASelectionMovesOrIsCopiedInsideItsWindow) {
  const struct {
    bool ctrl;
    int32_t dropAt;
    const char* text;
  } kCases[] = {
      {false, 10, "one thtwo ree"},     // behind itself: moved
      {true, 10, "one two thtwo ree"},  // with Ctrl: copied
      {false, 5, "one two three"},      // inside itself: nothing
      {false, 0, "two one three"},      // before itself: moved
  };
  for (const auto& k : kCases) {
    WriterTest::SetText(view_, "one two three");
    PgSelect selected{4, 8};  // "two "
    SendMessage(view_->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&selected));
    PointAt(k.dropAt);
    if (k.ctrl) QelInputKey(VK_CONTROL, TRUE);
    ProcessMessages(1);
    Drop(Drag(QELMOVE_FLAVOR('T', 'E', 'X', 'T'), "two ", QELMOVE_ATTR_IN_SENDER_WINDOW));
    if (k.ctrl) QelInputKey(VK_CONTROL, FALSE);
    ProcessMessages(1);
    EXPECT_EQ(ViewText(), k.text) << k.ctrl << " " << k.dropAt;
  }
}

TEST_F(Drops, DroppedDataGoesInWhole) {
  // A long text arrives in pieces and loses nothing at their seams; a
  // picture flavour that tracking refuses is still taken at the drop; a
  // read-only view takes nothing.
  WriterTest::SetText(view_, "");
  view_->textLimit = 65000;
  SendMessage(view_->window, EM_LIMITTEXT, 65000, 0);
  std::string text;
  for (int i = 0; i < 60000; i++) text += static_cast<char>('a' + i % 26);
  view_->modified = 0;
  EXPECT_EQ(Drop(Drag(QELMOVE_FLAVOR('T', 'E', 'X', 'T'), text)), QELMOVE_OK);
  EXPECT_TRUE(ViewText() == text) << ViewText().size();
  EXPECT_EQ(view_->modified, 1u);

  view_->readOnly = 1;
  EXPECT_EQ(Drop(Drag(QELMOVE_FLAVOR('T', 'E', 'X', 'T'), "z")), QELMOVE_OK);
  EXPECT_EQ(ViewText().size(), 60000u);
  view_->readOnly = 0;

  WriterTest::SetText(view_, "");
  view_->modified = 0;
  Drop(Drag(QELMOVE_FLAVOR('G', 'R', 'P', 'H'), "GRPHDATA"));
  EXPECT_EQ(ViewText().find("DATA"), std::string::npos);  // the frame and its part show no text
  EXPECT_EQ(view_->modified, 1u);
}

}  // namespace
}  // namespace richtest
