// The organizer and Qelkeeper as the client runs them: tool files loaded by
// the real loader from an application folder, talking over the bus.
#include "org_messages.h"
#include "org_test_env.h"
#include "organizer.h"
#include "plat/commdlg.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelkeeper.h"
#include "windows.h"

namespace {

using namespace orgtest;

// The argument count comes from the pack itself, so it matches what is passed. The caller gets
// ToolSendMsg's return value; whatever a handler writes to result is dropped.
template <typename... A>
QelWord Send(int16_t service, uint16_t msg, A... args) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, service, msg, &result, sizeof...(A), args...);
}

// Stands in for the session service: a question other than MSG_SESSION_IS_ONLINE gets 0 and leaves
// *result untouched.
QelWord Online(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != MSG_SESSION_IS_ONLINE) return 0;
  *result = 1;
  return 1;
}

// A temporary application folder whose TOOL folder holds the built tools.
class LoadedTools : public ::testing::Test {
 protected:
  // The order matters: files, main store, database and the session handler are all in place before
  // LoadAllTools, so tools can use them as they start.
  void SetUp() override {
    QelOperatorReset();
    std::filesystem::create_directories(app_.Host("TOOL"));
    for (const char* tool : {"Qelprime", "Qelkeeper", "Qelcab.QEL"}) {
      std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + tool, app_.Host("TOOL/") + tool);
    }
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/default.org", app_.Host("default.org"));
    ASSERT_EQ(DatabaseCreateMainStore(app_.Win().c_str()), 1u);
    ASSERT_EQ(DatabaseInit(app_.Win().c_str()), 1u);
    LoaderUseAppDirectory(app_.Win().c_str());
    ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, Online, "test", 1);
    // The name decides the Stashery file checked at the end: lower case without the space it is
    // "janesmith1", split after eight characters into janesmit.h1.
    SetLastname("Jane Smith1");
    ASSERT_EQ(LoadAllTools(), 1u);
  }
  // Also runs when an ASSERT stopped the test early, so it unloads the tools itself, before the
  // handler and the database go.
  void TearDown() override {
    UnloadAllTools();
    ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, Online);
    DatabaseTerminate();
    LoaderUseAppDirectory(nullptr);
    QelOperatorReset();
  }
  TempFolder app_;
};

TEST_F(LoadedTools, TheOrganizerServesItsFilesThroughTheBus) {
  ASSERT_NE(LoaderGetToolInfo(ORG_TOOL_ID), nullptr);
  EXPECT_TRUE(LoaderGetToolInfo(ORG_TOOL_ID)->initialised);
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE1, &result, 0);
  // The new Stashery took its favourite places from default.org.
  QelWord places = Send(SVC_ORGANIZER, MSG_ORG_FIND_PATH, 0, "Favorite Places");
  ASSERT_NE(places, 0u);
  EXPECT_EQ(Send(SVC_ORGANIZER, MSG_ORG_COUNT_CHILDREN, places), 4u);
  QelWord weather = Send(SVC_ORGANIZER, MSG_ORG_FIND_PATH, places, "Weather");
  // The length 8 takes in the terminating zero after the seven letters, so the item's data must
  // hold it too.
  EXPECT_EQ(DataOf(weather), std::string("Weather", 8));
  EXPECT_EQ(Send(SVC_ORGANIZER, MSG_ORG_GET_DATA1X, places), 200u);
  // Items kept in the global file.
  QelWord item = Send(SVC_ORGANIZER, MSG_ORG_NEW_ITEM, 200, 0, "Location");
  EXPECT_EQ(Send(SVC_ORGANIZER, MSG_ORG_ADD_TO_SESSION_ROOT, item), 1u);
  // A Stashery file the member opens through the file service.
  ToolRecord* keeper = LoaderGetToolInfo(4);
  ASSERT_NE(keeper, nullptr);
  // The function is looked up by name in the loaded module, so the pointer must not be called
  // after UnloadAllTools.
  auto openFile = reinterpret_cast<QelWord (*)(const char*)>(GetProcAddress(keeper->module, "QelkeeperOpenFile"));
  ASSERT_NE(openFile, nullptr);
  std::string cabinet = app_.Win("cabinet.sry");
  EXPECT_NE(openFile(cabinet.c_str()), 0u);
  EXPECT_NE(Send(SVC_ORGANIZER, MSG_ORG_FIND_PATH, 0, ("#" + cabinet + "*").c_str()), 0u);
  // Save Folder As through the keeper's save dialog.
  QelCommonDialogQueueFile(app_.Win("places.sry").c_str());
  EXPECT_EQ(Send(SVC_ORGANIZER, MSG_ORG_SAVE_FOLDER_AS, places), 1u);
  // The tools go first, so that the separate reader sees the files as they were left on disk.
  UnloadAllTools();
  for (const char* file : {"Global.org", "ORGANIZE/janesmit.h1", "cabinet.sry", "places.sry"}) {
    ReaderResult r = RunReader(std::string("check '") + app_.Host(file) + "'");
    EXPECT_EQ(r.status, 0) << file << ": " << r.output;
  }
  EXPECT_NE(RunReader("tree '" + app_.Host("Global.org") + "'").output.find("Location"), std::string::npos);
  // The test never adds "Member Help" itself, so finding it shows that the folder's contents were
  // saved along with it.
  EXPECT_NE(RunReader("tree '" + app_.Host("places.sry") + "'").output.find("Member Help"), std::string::npos);
}

}  // namespace
