// The atoms of protocol 26 through the real atom-stream engine: what an
// install session stores, the answers about installed applications, and
// the failures that end a session and close its stream, among them every
// name from the host that could lead out of its folder.
#include "qel/atoms.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "list_bytes.h"
#include "tool_fixture.h"

namespace bridgetest {
namespace {

using Atoms = ToolTest;

std::string Field(const std::string& record, size_t at) { return std::string(record.c_str() + at); }

std::string Install(uint32_t appId, const std::string& subfolder) {
  return AtomBytes(26, EXAPI_BEGIN_INSTALL, Num(appId)) + AtomBytes(26, EXAPI_INSTALL_DATA, subfolder) +
         AtomBytes(26, EXAPI_INSTALL_VALUE_46, Num(0x04000102)) + AtomBytes(26, EXAPI_INSTALL_TEXT_47, "game.exe") +
         AtomBytes(26, EXAPI_INSTALL_TEXT_48, "A Game") + AtomBytes(26, EXAPI_INSTALL_TEXT_53, "fifty-three") +
         AtomBytes(26, EXAPI_INSTALL_VALUE_56, Num(0x400)) + AtomBytes(26, EXAPI_INSTALL_TEXT_61, "remove.exe") +
         AtomBytes(26, EXAPI_END_INSTALL);
}

// A stream without a session makes session 1; the install block is stored
// as the 2610 bytes of an application record, with the component list.
TEST_F(Atoms, AnInstallStoresTheApplicationRecordAndItsComponentList) {
  RunStream(Install(0x1234, std::string(300, 'S')));
  const std::string r = ListRecord(LIST_APPS, 0x1234);
  ASSERT_EQ(r.size(), 2610u);
  EXPECT_EQ(Le32(r, 0), 0x1234u);
  EXPECT_EQ(Le32(r, 4), 0u);
  EXPECT_EQ(Le32(r, 8), 0x04000102u);
  EXPECT_EQ(Le32(r, 12), 0x400u);
  EXPECT_EQ(Le32(r, 16), 0x15000002u + 0x1234u);
  // At most 259 bytes of the install data, and the field's zero.
  EXPECT_EQ(Field(r, 22), std::string(259, 'S'));
  EXPECT_EQ(Field(r, 542), "game.exe");
  EXPECT_EQ(Field(r, 802), "A Game");
  EXPECT_EQ(Field(r, 1062), "fifty-three");
  EXPECT_EQ(Field(r, 1322), "remove.exe");
  EXPECT_EQ(r.substr(1586), std::string(1024, '\0'));
  EXPECT_NE(List_FileExists(0x15000002u + 0x1234u), 0);
  EXPECT_TRUE(F().Sent(EXAPI_OUT_SESSION_END).empty());

  // The answer about it: atom 65, then atom 18 with the id and version.
  RunStream(AtomBytes(26, EXAPI_GET_INFO, Num(0x1234)) + AtomBytes(26, EXAPI_GET_INFO, Num(0x999)));
  ASSERT_EQ(F().streams.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& s = F().streams[i];
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].atom, 65u);
    EXPECT_EQ(s[0].value, 0x35Fu);
    EXPECT_EQ(s[1].atom, 18u);
    EXPECT_EQ(s[1].data, Num(i == 0 ? 0x1234 : 0x999) + Num(i == 0 ? 0x04000102 : 0));
  }
}

// Each failure ends the stream's session (the host hears atom 62 with its
// id) and closes the stream: the question behind it is never answered.
TEST_F(Atoms, FailuresEndTheSessionAndCloseTheStream) {
  const std::string begin = AtomBytes(26, EXAPI_SELECT_SESSION, Num(7)) + AtomBytes(26, EXAPI_SESSION_ITEM, Num(5));
  const std::string component = AtomBytes(26, EXAPI_COMPONENT_BEGIN);
  const std::string block = AtomBytes(26, EXAPI_BEGIN_INSTALL, Num(5));
  struct Case {
    const char* what;
    std::string atoms;
  } cases[] = {
      {"component begun twice", begin + component + component},
      {"component atom without a component", begin + AtomBytes(26, EXAPI_COMPONENT_FILE, Num(1))},
      {"component end without a component", begin + AtomBytes(26, EXAPI_COMPONENT_END)},
      {"install atom without an install block", begin + AtomBytes(26, EXAPI_INSTALL_TEXT_47, "a.exe")},
      {"subfolder leaving the install folder", begin + component + AtomBytes(26, EXAPI_COMPONENT_TEXT, "..\\up")},
      {"subfolder from the root", begin + block + AtomBytes(26, EXAPI_INSTALL_DATA, "\\Windows")},
      {"subfolder with a drive", begin + block + AtomBytes(26, EXAPI_INSTALL_DATA, "C:games")},
      {"program leaving its folder", begin + block + AtomBytes(26, EXAPI_INSTALL_TEXT_47, "a\\..\\..\\b.exe")},
      {"uninstaller by a full path", begin + block + AtomBytes(26, EXAPI_INSTALL_TEXT_61, "C:\\x\\rm.exe")},
      {"setup program upward", begin + component + AtomBytes(26, EXAPI_COMPONENT_SETUP_APP, "..\\setup.exe")},
      {"system file upward", begin + component + AtomBytes(26, EXAPI_COMPONENT_SYS_FILE, "..\\..\\x.dll")},
      {"a name of dots", begin + component + AtomBytes(26, EXAPI_COMPONENT_TEXT, "a\\...\\b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    F().streams.clear();
    RunStream(c.atoms + AtomBytes(26, EXAPI_GET_INFO, Num(5)) + AtomBytes(26, EXAPI_END_INSTALL));
    PumpFor(20);  // the end message is posted
    EXPECT_EQ(F().Sent(EXAPI_OUT_SESSION_END), std::vector<uint32_t>{7});
    EXPECT_TRUE(F().Sent(EXAPI_OUT_INFO).empty());
    EXPECT_EQ(ListRecord(LIST_APPS, 5), "");
  }
}

}  // namespace
}  // namespace bridgetest
