// Scripted drags handed to a view's tracking and receive handlers: the
// flavours each accepts and the cursor it shows, a selection moved or (with
// Ctrl) copied inside its own window, and long data inserted in pieces.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "../display/peer_util.h"
#include "clipboard.h"
#include "embed_entries.h"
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

TEST_F(Drops, TrackingShowsACursorOfTheToolFile) {
  // The tool file holds its two drag cursors, 32 x 32 pictures that differ
  // (the copy has a plus), and tracking shows one of its own, not the
  // arrow it falls back to.
  const std::string tool = std::string(QEL_APP_DIR) + "/TOOL/Qeltext.QEL";
  HMODULE resources = LoadLibraryEx(tool.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(resources, nullptr) << tool;
  std::string pictures[2];
  const char* names[2] = {"movecur", "copycur"};
  for (int i = 0; i < 2; i++) {
    HRSRC group = FindResource(resources, names[i], MAKEINTRESOURCE(12));
    ASSERT_NE(group, nullptr) << names[i];
    ASSERT_EQ(SizeofResource(resources, group), 20u);
    const auto* g = static_cast<const uint8_t*>(LockResource(LoadResource(resources, group)));
    EXPECT_EQ(g[6] | g[7] << 8, 32);  // width
    HRSRC image = FindResource(resources, MAKEINTRESOURCE(g[18] | g[19] << 8), MAKEINTRESOURCE(1));
    ASSERT_NE(image, nullptr) << names[i];
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(resources, image)));
    pictures[i].assign(bytes, SizeofResource(resources, image));
    EXPECT_NE(LoadCursor(resources, names[i]), nullptr) << names[i];
  }
  EXPECT_EQ(pictures[0].size(), pictures[1].size());
  EXPECT_NE(pictures[0], pictures[1]);

  const HMODULE before = RichTool().module;
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  for (const HMODULE module : {resources, HMODULE{nullptr}}) {
    RichTool().module = module;
    for (const uint32_t attributes : {uint32_t{QELMOVE_ATTR_IN_SENDER_WINDOW}, uint32_t{0}}) {
      SetCursor(nullptr);
      EXPECT_EQ(RichDragTracking(QELMOVE_TRACK_LEAVE, view_->window, nullptr,
                                 Drag(QELMOVE_FLAVOR('T', 'E', 'X', 'T'), "x", attributes)),
                QELMOVE_OK);
      EXPECT_EQ(GetCursor() == arrow, module == nullptr) << attributes;
    }
  }
  RichTool().module = before;
  FreeLibrary(resources);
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

TEST_F(Drops, ALargePictureArrivesWholeThroughItsPieces) {
  // A JPEG made by ImageMagick, padded behind its end to 70,000 bytes, goes
  // in as pieces of 32,000, 32,000 and 6,000 bytes; a '<' just before each
  // seam makes the binary section wait for the next piece. The picture
  // holds every byte and decodes at ImageMagick's size.
  char pattern[] = "/tmp/richdropXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, path = dir + "/big.jpg";
  int status = 0;
  peer::Run("convert -size 160x120 plasma:fractal -seed 5 -quality 95 " + path + " 2>&1", &status);
  ASSERT_EQ(status, 0) << "ImageMagick is needed";
  const std::vector<uint8_t> made = peer::ReadFile(path);
  const std::string size = peer::Run("identify -format '%w %h' " + path);
  std::filesystem::remove_all(dir);
  ASSERT_LT(made.size(), 31000u);
  std::string bytes(made.begin(), made.end());
  for (size_t i = bytes.size(); i < 70000; i++) bytes += static_cast<char>('a' + i % 26);
  bytes[31995] = bytes[63995] = '<';

  WriterTest::SetText(view_, "");
  view_->picturesAllowed = 1;  // the viewer form's view shows none of its own
  ASSERT_EQ(Drop(Drag(QELMOVE_FLAVOR('J', 'P', 'E', 'G'), bytes)), QELMOVE_OK);
  RichPicture* p = nullptr;
  for (RichEntry* e = view_->embeds; e && !p; e = e->next)
    if (e->kind == RICH_KIND_PICTURE) p = PictureOf(e);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->receivedLength, 70000u);
  ASSERT_EQ(p->dataLength, 70000u);
  EXPECT_TRUE(std::memcmp(p->data, bytes.data(), bytes.size()) == 0) << "the picture holds the dropped bytes";
  ASSERT_NE(p->picture, nullptr);
  EXPECT_EQ(std::to_string(p->picture->biWidth) + " " + std::to_string(std::abs(p->picture->biHeight)), size);
  EXPECT_EQ(view_->binaryOpen, 0u);
  EXPECT_EQ(ViewText().find("DATA"), std::string::npos);
}

}  // namespace
}  // namespace richtest
