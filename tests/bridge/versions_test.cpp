// Version texts and the versions of files: the outside application carries
// 4.0.1234.5, which must meet a required 4.0.1234.5 (each part keeps its 16
// bits) so that a current component is not fetched again.
#include <filesystem>

#include "bridge_internal.h"
#include "plat/operator.h"
#include "qel/database.h"
#include "tool_fixture.h"

namespace bridgetest {
namespace {

using namespace qelbridge;

TEST(VersionText, PartsCompareInOrderMissingOnesCountZero) {
  struct Case {
    const char* a;
    const char* b;
    int32_t want;
  } cases[] = {
      {"2.1", "2.1.0.0", 0}, {"2.10", "2.9", 1},       {"1.0.0.1", "1.0.0.2", -1}, {"", "0.0", 0},
      {"3", "2.99.99.99", 1}, {"4.0.1234.5", "4.0.1234.5", 0}, {"4.0.210.5", "4.0.1234.5", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersionText(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersionText(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(FileVersion, AProgramsVersionResourceIsReadWhole) {
  const std::string app = WinPath(QEL_OUTSIDE_APP);
  struct Case {
    const char* required;
    int32_t want;
  } cases[] = {{"4.0.1234.5", 0}, {"4.0.1234.6", -1}, {"4.0.1234", 1}, {"4.1", -1}, {"", 1}};
  for (const Case& c : cases) EXPECT_EQ(CompareFileVersion(app.c_str(), c.required), c.want) << c.required;
  // A file without version information is older than any version asked.
  const std::string plain = Scratch("/plain") + "/data.dll";
  WriteAll(plain, "no version here");
  EXPECT_EQ(CompareFileVersion(WinPath(plain).c_str(), "0.0.0.1"), -1);
  EXPECT_EQ(CompareFileVersion(WinPath(plain).c_str(), ""), 1);
  EXPECT_EQ(CompareFileVersion(WinPath(plain + ".missing").c_str(), "1"), -1);
}

}  // namespace
}  // namespace bridgetest

namespace bridgetest {
namespace {

using namespace qelbridge;

// The version check of a session: which components are fetched, and which
// stored components (with their files) go because the host no longer
// lists them.
class Versioning : public ToolTest {
 protected:
  // Installs application 7 in the client's folder (flag 0x80) with stored
  // component records 601 and 602, each with one file on disk.
  void SetUp() override {
    ToolTest::SetUp();
    RunStream(AtomBytes(26, EXAPI_BEGIN_INSTALL, Num(7)) + AtomBytes(26, EXAPI_INSTALL_TEXT_47, "game.exe") +
              AtomBytes(26, EXAPI_INSTALL_VALUE_56, Num(0x80)) + AtomBytes(26, EXAPI_END_INSTALL));
    const uint16_t slot = List_Open(LIST_APP_COMPONENTS + 7);
    ASSERT_NE(slot, 0);
    std::filesystem::copy_file(QEL_OUTSIDE_APP, app_.host() + "/game.exe");
    WriteAll(app_.host() + "/old.dat", "old");
    for (uint32_t id : {601u, 602u}) {
      ExComponentRecord r{};
      r.componentId = id;
      AddComponentFile(&r, id == 601 ? "game.exe" : "old.dat", "", 3);
      PutComponentRecord(slot, id, r);
    }
  }
  std::string Session(uint32_t id, const std::string& components) {
    return AtomBytes(26, EXAPI_SELECT_SESSION, Num(id)) + AtomBytes(26, EXAPI_SESSION_ITEM, Num(7)) + components +
           AtomBytes(26, EXAPI_PERFORM_VERSIONING);
  }
  static std::string Component(uint32_t id, const std::string& version) {
    return AtomBytes(26, EXAPI_COMPONENT_BEGIN) + AtomBytes(26, EXAPI_COMPONENT_FILE, Num(id + 1000)) +
           AtomBytes(26, EXAPI_COMPONENT_FILE_SIZE, Num(100)) + AtomBytes(26, EXAPI_COMPONENT_ID, Num(id)) +
           (version.empty() ? "" : AtomBytes(26, EXAPI_COMPONENT_SYS_VERSION, version)) +
           AtomBytes(26, EXAPI_COMPONENT_END);
  }
  size_t Requests() const {
    size_t n = 0;
    for (const std::string& p : F().packets) n += p.substr(0, 2) == "tk" ? 1 : 0;
    return n;
  }
};

TEST_F(Versioning, AComponentIsFetchedOnlyWhenAFileIsMissingOrOlder) {
  struct Case {
    const char* required;
    bool removeFile;
    size_t requests;
  } cases[] = {{"4.0.1234.5", false, 0}, {"4.0.1234", false, 0}, {"4.0.1234.6", false, 1}, {"", true, 1}};
  uint32_t session = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.required);
    F().packets.clear();
    if (c.removeFile) std::filesystem::remove(app_.host() + "/game.exe");
    RunStream(Session(++session, Component(601, c.required) + Component(602, "")));
    EXPECT_EQ(Requests(), c.requests);
  }
}

TEST_F(Versioning, ComponentsTheHostNoLongerListsGoWithTheirFiles) {
  const uint16_t slot = List_Open(LIST_APP_COMPONENTS + 7);
  // A launch alone lists no component: nothing goes.
  RunStream(Session(20, ""));
  EXPECT_NE(List_Exists(slot, 602), 0u);
  EXPECT_TRUE(std::filesystem::exists(app_.host() + "/old.dat"));
  // A session listing 601 only: 602 and its file go, 601 stays.
  RunStream(Session(21, Component(601, "")));
  EXPECT_EQ(List_Exists(slot, 602), 0u);
  EXPECT_FALSE(std::filesystem::exists(app_.host() + "/old.dat"));
  EXPECT_NE(List_Exists(slot, 601), 0u);
  EXPECT_TRUE(std::filesystem::exists(app_.host() + "/game.exe"));
}

// The update question pumps messages: a session that ends while it is up
// (here the host ends it) is not read or downloaded for afterwards.
int EndSessionWhileAskedToUpdate(const QelUiRequest* request, void*) {
  if (std::string(request->text).find("An update to") == 0) EndSession(30);
  return IDYES;
}

TEST_F(Versioning, ASessionEndedWhileTheUpdateQuestionIsUpIsLeftAlone) {
  // The application has been launched before: an update is asked about.
  RunStream(AtomBytes(26, EXAPI_BEGIN_INSTALL, Num(7)) + AtomBytes(26, EXAPI_INSTALL_TEXT_47, "game.exe") +
            AtomBytes(26, EXAPI_INSTALL_VALUE_56, Num(0x80 | EXAPP_LAUNCHED_BEFORE)) + AtomBytes(26, EXAPI_END_INSTALL));
  F().packets.clear();
  QelOperatorReset();
  QelOperatorAnswer answer{};
  answer.kind = QEL_UI_MESSAGEBOX;
  answer.callback = EndSessionWhileAskedToUpdate;
  QelOperatorQueue(&answer);
  RunStream(Session(30, Component(601, "4.0.1234.6")));
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_EQ(std::string(box.text).find("An update to"), 0u) << box.text;
  EXPECT_EQ(FindSession(30), nullptr);
  EXPECT_EQ(Requests(), 0u);
}

}  // namespace
}  // namespace bridgetest
