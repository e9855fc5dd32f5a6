// The Qelkeeper stand-in: file types, handles of opened files, the save
// dialog and the transfer question; messages it does not answer pass on.
#include <dlfcn.h>

#include <string>

#include "org_test_env.h"
#include "plat/commdlg.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelkeeper.h"

namespace {

using namespace orgtest;

// The pack gives the argument count, so it always matches what is passed: File(50, &r) sends a
// count of 0, File(51, &r, "txt") a count of 1.
template <typename... A>
QelWord File(uint16_t msg, uint32_t* result, A... args) {
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, msg, result, sizeof...(A), args...);
}

// What a file handler saw of an open event, asking the service back.
struct Seen {
  QelWord handle = 0, type = 0;
  std::string path, name, pathField;
  QelWord typeField = 0;
};
// The handler is a plain function without a context argument, so what it saw leaves through this
// global. Tests set it back to Seen() before an open, so values of an earlier event cannot pass
// for new ones.
Seen g_seen;
QelWord OpenHandler(uint32_t event, uint32_t*, uint32_t nargs, const QelWord* args) {
  // The event carries handle, type and path in that order; with fewer than three words the reads
  // below would run past the arguments.
  if (event != FILE_EVENT_OPEN || nargs < 3) return 0;
  g_seen.handle = args[0];
  g_seen.type = args[1];
  g_seen.path = reinterpret_cast<const char*>(args[2]);
  uint32_t r = 0;
  // The service has to be asked inside the event, because the handle answers nothing once the open
  // call has returned.
  const char* name = reinterpret_cast<const char*>(File(MSG_FILE_GET, &r, args[0], FILE_FIELD_NAME));
  const char* path = reinterpret_cast<const char*>(File(MSG_FILE_GET, &r, args[0], FILE_FIELD_PATH));
  // A std::string must not be built from a null pointer, so an unanswered field becomes empty and
  // the path comparison in the test fails instead of crashing.
  g_seen.name = name ? name : "";
  g_seen.pathField = path ? path : "";
  g_seen.typeField = File(MSG_FILE_GET, &r, args[0], FILE_FIELD_TYPE);
  // Only a recognisable mark: the test expects the same 5 back from open_, which shows that the
  // handler's answer reaches the caller.
  return 5;
}

QelWord g_passed = 0;
// Counts the messages that get past the module. One shared counter serves all three services, so a
// test compares the sum.
QelWord Tail(uint32_t, uint32_t*, uint32_t, const QelWord*) { return ++g_passed; }

class Keeper : public ::testing::Test {
 protected:
  void SetUp() override {
    QelOperatorReset();
    module_ = dlopen((std::string(QEL_APP_DIR) + "/TOOL/Qelkeeper").c_str(), RTLD_NOW);
    ASSERT_NE(module_, nullptr) << dlerror();
    // dlsym returns an untyped pointer, so the compiler cannot check these casts. The member
    // declarations below must match the module's exported functions exactly.
    init_ = reinterpret_cast<decltype(init_)>(dlsym(module_, "ToolInit"));
    end_ = reinterpret_cast<decltype(end_)>(dlsym(module_, "ToolEnd"));
    open_ = reinterpret_cast<decltype(open_)>(dlsym(module_, "QelkeeperOpenFile"));
    ASSERT_TRUE(init_ && end_ && open_);
    ASSERT_EQ(init_(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 0);
    ToolRegister(TOOL_CLASS_FILE, SVC_FILE, OpenHandler, "test", 0);
    ToolRegister(TOOL_CLASS_MSG, SVC_FILE, Tail, "tail", 0);
    ToolRegister(TOOL_CLASS_MSG, SVC_XFER, Tail, "tail", 0);
    ToolRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, Tail, "tail", 0);
    g_passed = 0;
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_FILE, SVC_FILE, OpenHandler);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_FILE, Tail);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_XFER, Tail);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, Tail);
    // TearDown also runs when an assertion in SetUp failed, hence the null checks. ToolEnd lies in
    // the module and has to run before dlclose unmaps it.
    if (end_ != nullptr) end_(0);
    if (module_ != nullptr) dlclose(module_);
    QelOperatorReset();
  }
  void* module_ = nullptr;
  int32_t (*init_)(void*, void*, void*, QelWord, void*, void*, void*, QelWord) = nullptr;
  int32_t (*end_)(uint32_t) = nullptr;
  QelWord (*open_)(const char*) = nullptr;
};

// The key store is Qelprime's alone: its messages pass on.
TEST_F(Keeper, KeyStoreMessagesPassOn) {
  uint32_t r = 0;
  // The array is 7 bytes long: "qel", a null, "Ab" and the closing null. sizeof passes them all,
  // where strlen would stop at 3.
  const char entries[] = "qel\0Ab";
  ToolSendMsg(TOOL_CLASS_MSG, SVC_KEYSTORE, MSG_KEY_PUT, &r, 3, 0x1400005E, sizeof entries, entries);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_KEYSTORE, MSG_KEY_GET, &r, 2, 0x1400005E, "qel");
  ToolSendMsg(TOOL_CLASS_MSG, SVC_KEYSTORE, MSG_KEY_CLEAR, &r, 1, 0x1400005E);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_KEYSTORE, MSG_KEY_LIST_COUNT, &r, 1, 5);
  EXPECT_EQ(g_passed, 4u);
}

TEST_F(Keeper, OpenedFilesCarryTheirRegisteredTypeAndPath) {
  uint32_t r = 0;
  QelWord sry = File(MSG_FILE_REGISTER_TYPE, &r, 0, "SRY", "Filing Cabinets (*.sry)");
  EXPECT_EQ(r, 1u);
  QelWord txt = File(MSG_FILE_REGISTER_TYPE, &r, 0, ".txt", "Text Files (*.txt)");
  EXPECT_NE(sry, 0u);
  EXPECT_NE(txt, sry);
  // Extensions match whatever their case and with or without the dot at registration. A dot in a
  // folder name is no extension, so "C:\a.b\plain" has type 0, like the unregistered .doc.
  const std::pair<const char*, QelWord> cases[] = {
      {"C:\\a\\cab.sry", sry}, {"C:\\a\\NOTE.TXT", txt}, {"C:\\a.b\\plain", 0}, {"C:\\a\\x.doc", 0}};
  for (const auto& [path, type] : cases) {
    g_seen = Seen();
    EXPECT_EQ(open_(path), 5u) << path;
    EXPECT_EQ(g_seen.type, type) << path;
    EXPECT_EQ(g_seen.typeField, type) << path;
    EXPECT_EQ(g_seen.path, path);
    EXPECT_EQ(g_seen.name, path);
    EXPECT_EQ(g_seen.pathField, path);
    // The handle lived for the event only.
    EXPECT_EQ(File(MSG_FILE_GET, &r, g_seen.handle, FILE_FIELD_NAME), 0u);
  }
  EXPECT_EQ(File(MSG_FILE_UNREGISTER_TYPE, &r, sry), 1u);
  g_seen = Seen();
  open_("C:\\a\\cab.sry");
  EXPECT_EQ(g_seen.type, 0u);
}

TEST_F(Keeper, TheSaveDialogAnswersTheChosenPathOrNothing) {
  orgtest::TempFolder dir;
  uint32_t r = 0;
  File(MSG_FILE_REGISTER_TYPE, &r, 0, "SRY", "Filing Cabinets (*.sry)");
  QelCommonDialogQueueFile(dir.Win("chosen").c_str());
  auto* record =
      reinterpret_cast<const FileSaveAsRecord*>(File(MSG_FILE_SAVE_AS, &r, "Mail.SRY", "Save Folder"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size, sizeof(FileSaveAsRecord));
  EXPECT_EQ(std::string(record->path), dir.Win("chosen.SRY"));  // the extension is added
  QelUiLogEntry shown;
  // The newest entry is at count - 1, which is the dialog just shown.
  ASSERT_TRUE(QelOperatorLogEntry(QelOperatorLogCount() - 1, &shown));
  EXPECT_EQ(shown.kind, QEL_UI_COMMONDIALOG);
  EXPECT_EQ(std::string(shown.title), "Save Folder");
  // Without an answer the dialog is cancelled.
  EXPECT_EQ(File(MSG_FILE_SAVE_AS, &r, "Mail.SRY", "Save Folder"), 0u);
  EXPECT_EQ(r, 1u);
}

TEST_F(Keeper, NoTransferRunsAndOtherMessagesPassOn) {
  uint32_t r = 0;
  // The answer 0 alone could also mean that nobody replied. The result of 1 and the untouched
  // counter show that the module itself said no.
  EXPECT_EQ(ToolSendMsg(TOOL_CLASS_MSG, SVC_XFER, MSG_XFER_IS_ACTIVE, &r, 0), 0u);
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(g_passed, 0u);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_XFER, 13, &r, 0);  // a message the stand-in does not answer
  File(50, &r);  // file messages the stand-in does not answer
  File(51, &r, "txt");
  // One transfer message and two file messages make 3.
  EXPECT_EQ(g_passed, 3u);
}

}  // namespace
