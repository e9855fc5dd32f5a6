// The rich-text tool against the real Qelkeeper's file and spelling rows:
// a view saved through the file service's dialog and its replacing write,
// a text file opened by path with the service's title field, and a spelling
// check whose request the service takes over.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "embed_entries.h"
#include "pictures.h"
#include "plat/commdlg.h"
#include "view_commands.h"
#include "plat/operator.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelkeeper.h"
#include "tool_world.h"

namespace richtest {
namespace {

class KeeperRows : public ToolWorld {
 protected:
  void SetUp() override {
    ToolWorld::SetUp();
    F().keeperAnswers = true;
  }
  std::vector<QelWord> Written() const {
    std::vector<QelWord> pieces;
    for (const Call& c : Calls(SVC_FILE))
      if (c.msg == MSG_FILE_WRITE && c.args.size() >= 3) pieces.push_back(c.args[2]);
    return pieces;
  }
};

TEST_F(KeeperRows, AViewIsSavedThroughTheDialogAndReplacesTheFileWhole) {
  FormObject* o = OpenViewer(true, 0x50200004, 64000, true);
  ASSERT_NE(o, nullptr);
  std::string source;
  for (int i = 0; source.size() < 70000; i++) source += "row " + std::to_string(i) + " of the letter\r";
  source.resize(70000);
  for (size_t at = 0; at < source.size(); at += 5000) AppendThroughDisplay(o, source.substr(at, 5000));
  const std::string dir = app_.host();
  std::ofstream(dir + "/source.txt", std::ios::binary) << source;
  std::ofstream(dir + "/saved.txt", std::ios::binary) << "the old letter";
  uint32_t rc = 0;
  const QelWord handle = ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_NEW, &rc, 0);
  DisplayObjectEvent save{};
  save.fileHandle = handle;
  // Cancelled: nothing written, the old file as it was.
  QelCommonDialogAnswer cancel{};
  cancel.cancel = 1;
  QelCommonDialogQueue(&cancel);
  EXPECT_EQ(Event(o, OBJ_MSG_SAVE, save).answer, 0u);
  EXPECT_TRUE(Written().empty());
  // Chosen (over the old file): three pieces, equal to the source.
  const std::string chosen = "C:" + dir + "/saved.txt";
  QelCommonDialogQueueFile(chosen.c_str());
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDYES);  // replace the file
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_SET, &rc, 3, handle, QelWord{FILE_FIELD_STATUS}, QelWord{0});
  EXPECT_EQ(Event(o, OBJ_MSG_SAVE, save).answer, 1u);
  EXPECT_EQ(Written(), (std::vector<QelWord>{32000, 32000, 6000}));
  EXPECT_EQ(std::system(("cmp -s '" + dir + "/source.txt' '" + dir + "/saved.txt'").c_str()), 0);
  std::string named = chosen;  // as the dialog spells it
  for (char& c : named)
    if (c == '/') c = '\\';
  EXPECT_STREQ(View(o)->fileName, named.c_str());
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_FREE, &rc, 1, handle);
}

TEST_F(KeeperRows, ATextFileOpenedByPathTakesTheServicesTitle) {
  const std::string dir = app_.host();
  std::ofstream(dir + "/notes.txt", std::ios::binary) << "first line\rsecond line";
  const std::string path = "C:" + dir + "/notes.txt";
  uint32_t rc = 0;
  EXPECT_EQ(ToolSendMsg(TOOL_CLASS_FILE, SVC_FILE, RICH_FILE_EVENT_OPEN_PATH, &rc, 1, path.c_str()),
            RichEntry_().textType);
  RichView* shown = RichTool().lastCreatedView;
  ASSERT_NE(shown, nullptr);
  EXPECT_STREQ(shown->fileName, path.c_str());
  FormObject* form = QelformFindByGid(shown->fileGid, nullptr);
  ASSERT_NE(form, nullptr);
  EXPECT_STREQ(QelformGetAttrString(form, FORM_ATTR_TITLE), "notes.txt");
}

TEST_F(KeeperRows, SpellingIsCheckedByTheServiceThatTakesTheRequest) {
  void* keeper = dlopen((app_.host() + "/TOOL/Qelkeeper").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(keeper, nullptr);
  auto unknown = reinterpret_cast<uint32_t (*)(uint32_t, char*, uint32_t)>(dlsym(keeper, "QelkeeperSpellUnknown"));
  ASSERT_NE(unknown, nullptr);
  FormObject* o = OpenViewer();
  AppendThroughDisplay(o, "It rains.  Tomorow sun");
  PgSelect caret{14, 14};
  SendMessage(View(o)->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&caret));
  Event(o, OBJ_MSG_SPELL_CHECK);
  char word[32];
  ASSERT_EQ(unknown(0, word, sizeof word), 1u);
  EXPECT_STREQ(word, "Tomorow");
  EXPECT_EQ(unknown(1, word, sizeof word), 0u);
  dlclose(keeper);
}

std::string HostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file service replaces the old file at the close: a close that fails
// (the old file is read-only) leaves the old file and is a save that did not
// happen.
TEST_F(KeeperRows, ASaveWhoseCloseFailsIsToldAndKeepsTheViewChanged) {
  FormObject* o = OpenViewer();
  ASSERT_NE(o, nullptr);
  AppendThroughDisplay(o, "the new letter");
  const std::string host = app_.host() + "/locked.txt";
  std::ofstream(host, std::ios::binary) << "the old letter";
  std::snprintf(View(o)->fileName, sizeof View(o)->fileName, "C:%s", host.c_str());
  struct Case {
    mode_t mode;
    QelWord answer;
    uint32_t modified;
    std::string file;
    int boxes;
  };
  const Case cases[] = {{0444, 0, 1, "the old letter", 1}, {0644, 1, 0, "the new letter", 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(host.c_str(), c.mode), 0);
    View(o)->modified = 1;
    QelOperatorLogClear();
    uint32_t rc = 0;
    const QelWord handle = ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_NEW, &rc, 0);
    DisplayObjectEvent save{};
    save.fileHandle = handle;
    EXPECT_EQ(Event(o, OBJ_MSG_SAVE, save).answer, c.answer) << c.mode;
    EXPECT_EQ(View(o)->modified, c.modified) << c.mode;
    EXPECT_EQ(HostFile(host), c.file) << c.mode;
    EXPECT_EQ(QelOperatorLogCount(), c.boxes) << c.mode;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_FREE, &rc, 1, handle);
  }
}

// Save As of the front form from the file service: the display tool asks
// for the rich-text part's file once, and the part writes itself there
// without a dialog of its own.
TEST_F(KeeperRows, SaveAsOfAFormAsksOnceForItsRichTextPart) {
  FormObject* o = OpenViewer();
  ASSERT_NE(o, nullptr);
  AppendThroughDisplay(o, "a letter saved as");
  FormObject* form = QelformGetActive();
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(QelformFindLinked(form, nullptr), o);
  const std::string chosen = "C:" + app_.host() + "/saved as.txt";
  QelCommonDialogQueueFile(chosen.c_str());
  QelOperatorLogClear();
  uint32_t rc = 0;
  const QelWord handle = ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_NEW, &rc, 0);
  ToolSendMsg(TOOL_CLASS_FILE, SVC_FILE, 4, &rc, 1, handle);
  int dialogs = 0;
  for (int i = 0; i < QelOperatorLogCount(); ++i) {
    QelUiLogEntry entry{};
    if (QelOperatorLogEntry(i, &entry) != 0 && entry.kind == QEL_UI_COMMONDIALOG) ++dialogs;
  }
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(HostFile(app_.host() + "/saved as.txt"), "a letter saved as");
  EXPECT_EQ(View(o)->modified, 0u);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_FREE, &rc, 1, handle);
}

// "Insert Text File..." and "Insert a Picture..." through the file service's
// dialog, into an editable view that takes pictures.
TEST_F(KeeperRows, InsertTextFilePutsTheFileAtTheCaretWhenItFits) {
  FormObject* o = OpenViewer(true, 0x50200004, 64000);
  ASSERT_NE(o, nullptr);
  RichView* v = View(o);
  AppendThroughDisplay(o, "ab");
  PgSelect caret{1, 1};
  SendMessage(v->window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&caret));
  v->modified = 0;
  const std::string dir = app_.host();
  std::ofstream(dir + "/note.txt", std::ios::binary) << "hello";
  QelOperatorLogClear();
  QelCommonDialogQueueFile(("C:" + dir + "/note.txt").c_str());
  SendMessage(v->window, WM_COMMAND, RICH_CMD_TEXT_FILE, 0);
  auto refusals = [] {
    int n = 0;
    for (int i = 0; i < QelOperatorLogCount(); i++) {
      QelUiLogEntry e{};
      QelOperatorLogEntry(i, &e);
      if (e.text && std::string(e.text).find("too large to open") != std::string::npos) n++;
    }
    return n;
  };
  EXPECT_EQ(Text(o), "ahellob");
  EXPECT_EQ(v->modified, 1u);
  EXPECT_EQ(refusals(), 0);
  EXPECT_EQ(v->pendingText, nullptr);

  // A file that would pass the view's limit is refused and changes nothing.
  std::ofstream(dir + "/big.txt", std::ios::binary) << std::string(64000, 'q');
  v->modified = 0;
  QelCommonDialogQueueFile(("C:" + dir + "/big.txt").c_str());
  SendMessage(v->window, WM_COMMAND, RICH_CMD_TEXT_FILE, 0);
  EXPECT_EQ(Text(o), "ahellob");
  EXPECT_EQ(v->modified, 0u);
  EXPECT_EQ(refusals(), 1);
}

TEST_F(KeeperRows, PicturesOfALargeMarkupFileAndAChosenPictureGoIn) {
  const std::string dir = app_.host();
  ASSERT_EQ(std::system(("convert -size 16x16 xc:gray '" + dir + "/gray.jpg' && convert -size 8x8 xc:red '" + dir +
                         "/red.gif'").c_str()), 0) << "ImageMagick is needed";
  std::ifstream in(dir + "/gray.jpg", std::ios::binary);
  std::string jpg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_LT(jpg.size(), 33000u);
  jpg.resize(33000, '\0');
  // Markup over 32,000 bytes: its text goes through the reader, its binary
  // section to the binary insertion, so the picture receives every byte.
  std::ofstream(dir + "/pictured.txt", std::ios::binary)
      << "<HTML>pic<IMG ID=\"p\" WIDTH=16 HEIGHT=16 DATASIZE=\"33000\"></HTML><BINARY><DATA ID=\"p\" DATASIZE=\"33000\">"
      << jpg << "</DATA></BINARY>";
  FormObject* o = OpenViewer(true, 0x50200004, 64000);
  ASSERT_NE(o, nullptr);
  RichView* v = View(o);
  QelCommonDialogQueueFile(("C:" + dir + "/pictured.txt").c_str());
  SendMessage(v->window, WM_COMMAND, RICH_CMD_TEXT_FILE, 0);
  auto pictures = [&] {
    std::vector<RichPicture*> found;
    for (RichEntry* e = v->embeds; e; e = e->next)
      if (e->kind == RICH_KIND_PICTURE) found.push_back(PictureOf(e));
    return found;
  };
  ASSERT_EQ(pictures().size(), 1u);
  EXPECT_EQ(pictures()[0]->receivedLength, 33000u);
  EXPECT_EQ(v->binaryOpen, 0u);

  // A small picture the member chooses goes in at once, as part "9999".
  QelCommonDialogQueueFile(("C:" + dir + "/red.gif").c_str());
  SendMessage(v->window, WM_COMMAND, 21306, 0);
  ASSERT_EQ(pictures().size(), 2u);
  EXPECT_STREQ(pictures()[1]->partId, "9999");
  EXPECT_EQ(pictures()[1]->loaded, 1u);
}

// A large chosen picture waits for the member's choice of size; when its
// file is gone by then, nothing goes in and the view still records undo.
TEST_F(KeeperRows, AChosenPictureThatCannotBeReadLeavesTheViewAsItWas) {
  const std::string dir = app_.host();
  ASSERT_EQ(std::system(("convert -size 400x400 xc:blue '" + dir + "/large.gif'").c_str()), 0)
      << "ImageMagick is needed";
  FormObject* o = OpenViewer(true, 0x50200004, 64000);
  ASSERT_NE(o, nullptr);
  RichView* v = View(o);
  AppendThroughDisplay(o, "ab");
  QelCommonDialogQueueFile(("C:" + dir + "/large.gif").c_str());
  SendMessage(v->window, WM_COMMAND, 21306, 0);
  EXPECT_EQ(v->embeds, nullptr);  // waiting for the size choice
  std::remove((dir + "/large.gif").c_str());
  RichInsertChosenPicture(1);
  EXPECT_EQ(v->embeds, nullptr);
  EXPECT_EQ(Text(o), "ab");
  SendMessage(v->window, WM_CHAR, 'x', 0);
  EXPECT_EQ(SendMessage(v->window, PGM_CAN_UNDO, 0, 0), 1);
}

}  // namespace
}  // namespace richtest
