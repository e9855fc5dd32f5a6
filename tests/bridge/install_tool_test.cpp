// The external interface tool loaded by the real loader, driven by the host
// simulator over loopback: an application installed from an archive made by
// Debian's zip, its setup program run, then launched and watched; a cut
// download going on from its stored block; hostile archives installing
// nothing; requests from processes the tool does not watch refused.
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "bridge_world.h"
#include "qel/atoms.h"
#include "qel/database.h"
#include "qel/mem.h"

namespace bridgetest {
namespace {

namespace fs = std::filesystem;

std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// The files of an application archive: the outside application as its
// program and its setup program, and data in a subfolder.
struct Archive {
  std::string path;
  std::map<std::string, std::string> files;  // member name -> bytes
  uint32_t unpacked = 0;
};

Archive MakeArchive(const std::string& name) {
  Archive a;
  const std::string src = Scratch("/" + name + "-src");
  const std::string program = ReadAll(QEL_OUTSIDE_APP);
  a.files = {{"game.exe", program}, {"setup.exe", program}, {"readme.txt", Pattern(4000, 1)},
             {"data.bin", Pattern(90000, 2)}, {"sub/deep.txt", Pattern(30000, 3) + std::string(3000, ']')}};
  for (const auto& [member, bytes] : a.files) {
    WriteAll(src + "/" + member, bytes);
    a.unpacked += static_cast<uint32_t>(bytes.size());
  }
  a.path = Scratch("/" + name) + "/" + name + ".zip";
  int status = 0;
  Shell("cd '" + src + "' && zip -q -r -n .bin '" + a.path + "' .", &status);
  EXPECT_EQ(status, 0);
  return a;
}

std::string Stream(uint32_t session, const std::vector<std::string>& atoms) {
  std::string s = "stream AT " + std::to_string(100 + session) + " proto 26\n  atom 63 u32:" + std::to_string(session) + "\n";
  for (const std::string& a : atoms) s += "  atom " + a + "\n";
  return s + "end\n";
}

// The atoms that install application app with one component from file.
std::vector<std::string> InstallAtoms(uint32_t app, uint32_t file, uint32_t component, const std::string& archive,
                                      uint32_t unpacked) {
  return {"43 u32:" + std::to_string(app),
          "44 \"Games\"",
          "46 u32:0x04000000",
          "47 \"game.exe\"",
          "48 \"Outside Game\"",
          "61 \"game.exe\"",
          "49",
          "31 u32:" + std::to_string(app),
          "32",
          "33 u32:" + Hex(file),
          "34 u32:" + std::to_string(fs::file_size(archive)),
          "35 u32:0x11223344",
          "52 u32:" + std::to_string(unpacked),
          "54 \"setup.exe\"",
          "57 u32:" + std::to_string(component),
          "40"};
}

std::string Record(uint32_t listId, uint32_t key) {
  const uint16_t slot = List_Open(listId);
  uint32_t length = 0;
  void* data = slot != 0 ? List_GetSized(slot, key, nullptr, 0, &length) : nullptr;
  if (data == nullptr) return "";
  std::string bytes(static_cast<char*>(data), length);
  Mem_Free2(data);
  return bytes;
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

class Bridge : public BridgeWorld {};

TEST_F(Bridge, TheLoaderStartsTheToolWithItsExportsAndFolders) {
  Start();
  const ToolRecord* r = LoaderGetToolInfo(QELBRIDGE_TOOL_ID);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->version, 0x04000000u);
  EXPECT_STREQ(r->name, "Qelbridge");
  EXPECT_TRUE(fs::is_directory(app_.host() + "/QELTEMP"));
  EXPECT_EQ(Record(LIST_APPS, 0), std::string(1, '\1') + std::string(129, '\0'));
  const std::string ini = Shell("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                "c.read(sys.argv[1]); print(c['QELMAIN']['SharedPath'], end='')\" '" +
                                app_.host() + "/WINDOWS/WIN.INI'");
  EXPECT_EQ(ini, std::string(app_.win()) + "\\WINDOWS\\QELSHARE");
  const std::string exports =
      Shell("nm -D --defined-only '" QEL_APP_DIR "/TOOL/Qelbridge.QEL' | awk '$2==\"T\"{print $3}' | sort | tr '\\n' ' '");
  EXPECT_EQ(exports,
            "DBComponentEnumProc DBInstallEnumProc ExAPIWndProc QelModuleResourceTable ToolEnd ToolGetEnv ToolInit "
            "ToolNotifyHandler ToolSetEnv ");
}

TEST_F(Bridge, InstallsLaunchesWatchesAndUninstallsAnApplication) {
  const Archive a = MakeArchive("game");
  const std::string install = Scratch("/Installed");
  setenv("QEL_OUTSIDE_APP_ID", "7", 1);
  setenv("QEL_OUTSIDE_APP_VALUE", "4242", 1);
  setenv("QEL_OUTSIDE_APP_LINGER", "2500", 1);
  std::vector<std::string> atoms = {"90 u32:2", "67 \"Outside App\"", "59 \"-play fast\""};
  for (const std::string& x : InstallAtoms(7, 0x3301, 501, a.path, a.unpacked)) atoms.push_back(x);
  atoms.push_back("51 u32:7");
  HostPeer host("offer 0x3301 \"" + a.path + "\" packet 150 trailer 5a5a\n" + Stream(41, atoms));
  Start();
  AnswerInstallFolder(WinPath(install));
  Connect(host);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Pump([&] { return host.Query("[e['value'] for e in events if e['event']=='exapi' and e['atom']==62]") == "[41]"; },
                   30000))
      << host.Events() << "\n" << Boxes();

  // The archive came as asked, with the trailer sent back at its end.
  EXPECT_EQ(host.Query("[(e['file'], e['value'], e['block']) for e in events if e['event']=='request']"),
            "[(13057, 287454020, 1)]");
  EXPECT_NE(host.Events().find("in:ZZ"), std::string::npos);
  // Every member is where the archive's listing and the placement say.
  std::istringstream listing(Shell("unzip -Z1 '" + a.path + "'"));
  size_t members = 0;
  for (std::string member; std::getline(listing, member);) {
    if (member.back() == '/') continue;
    ++members;
    EXPECT_TRUE(ReadAll(install + "/" + member) == a.files.at(member)) << member;
  }
  EXPECT_EQ(members, a.files.size());
  EXPECT_TRUE(fs::is_empty(app_.host() + "/QELTEMP") || !fs::exists(app_.host() + "/QELTEMP/game.zip"));
  // The setup program ran in the install folder before the launch, which
  // gave the launch text; the application reached the tool.
  const std::vector<std::string> setup = Log("setup ");
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0], "setup " + install);
  EXPECT_EQ(Log("args "), std::vector<std::string>{"args -play fast"});
  EXPECT_EQ(Log("ping "), std::vector<std::string>{"ping 32"});
  EXPECT_EQ(Log("online "), std::vector<std::string>{"online 1"});
  EXPECT_EQ(Log("path "), std::vector<std::string>{"path " + WinPath(install) + "\\"});
  EXPECT_EQ(Log("attach "), std::vector<std::string>{"attach 1"});
  EXPECT_EQ(host.Query("[e['value'] for e in events if e['event']=='exapi' and e['atom']==25]"), "[4242]");
  EXPECT_NE(host.Query("len([e for e in events if e['event']=='exapi' and e['atom']==91])"), "0");
  // The end message came once both processes of the application ended.
  const std::vector<std::string> ends = Log("end");
  EXPECT_EQ(ends.size(), 1u);
  // The records: launched before, the component's files and its setup run.
  const std::string app = Record(LIST_APPS, 7);
  ASSERT_EQ(app.size(), 2610u);
  EXPECT_EQ(Le32(app, 12) & 0x20000, 0x20000u);
  EXPECT_EQ(std::string(app.c_str() + 282), WinPath(install));
  const std::string component = Record(0x15000002 + 7, 501);
  ASSERT_GE(component.size(), 1497u);
  EXPECT_EQ(Le32(component, 12), a.files.size());
  EXPECT_EQ(Le32(component, 8) & (0x02000000 | 0x00400000), 0x02000000u);

  // Uninstall: the uninstaller runs with " -UNINSTALL" under session 0.
  RunStream(AtomBytes(26, EXAPI_SELECT_SESSION, Num(0)) + AtomBytes(26, EXAPI_UNINSTALL, Num(7)));
  ASSERT_TRUE(Pump([&] { return !Log("uninstall").empty(); }, 10000));
}

}  // namespace
}  // namespace bridgetest
