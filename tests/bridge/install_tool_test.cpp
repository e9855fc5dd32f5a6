// The external interface tool loaded by the real loader, driven by the host
// simulator over loopback: an application installed from an archive made by
// Debian's zip, its setup program run, then launched and watched; a cut
// download going on from its stored block; hostile archives installing
// nothing; requests from processes the tool does not watch refused.
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

#include <algorithm>
#include <map>
#include <sstream>

#include "bridge_world.h"
#include "list_bytes.h"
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

// Runs the outside application as a program the client did not start
// (-FOREIGN), with extra environment entries; waits for it to end.
void RunForeign(uint32_t session, const std::vector<std::string>& env = {}) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) entries.push_back(*e);
  for (const std::string& x : env) entries.push_back(x);
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string id = std::to_string(session);
  char* argv[] = {const_cast<char*>(QEL_OUTSIDE_APP), const_cast<char*>("-FOREIGN"), const_cast<char*>(id.c_str()),
                  nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, QEL_OUTSIDE_APP, nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  // The client answers the child's requests while it runs.
  ASSERT_TRUE(Pump([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000));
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

class Bridge : public BridgeWorld {};

TEST_F(Bridge, TheLoaderStartsTheToolWithItsExportsAndFolders) {
  Start();
  const ToolRecord* r = LoaderGetToolInfo(QELBRIDGE_TOOL_ID);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->version, 0x04000000u);
  EXPECT_STREQ(r->name, "Qelbridge");
  EXPECT_TRUE(fs::is_directory(app_.host() + "/QELTEMP"));
  EXPECT_EQ(ListRecord(LIST_APPS, 0), std::string(1, '\1') + std::string(129, '\0'));
  const std::string ini = Shell("python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                "c.read(sys.argv[1]); print(c['QELMAIN']['SharedPath'], end='')\" '" +
                                app_.host() + "/WINDOWS/WIN.INI'");
  EXPECT_EQ(ini, std::string(app_.win()) + "\\WINDOWS\\QELSHARE");
  const std::string exports =
      Shell("nm -D --defined-only '" + std::string(QEL_APP_DIR) + "/TOOL/Qelbridge.QEL' | awk '$2==\"T\"{print $3}' | sort | tr '\\n' ' '");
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
  // While the application runs: the session is named again with the
  // application's window, so that client events reach it; a launch with
  // session flag 2 hands the running application its launch text instead of
  // starting it again (and ends that session).
  ASSERT_TRUE(Pump([&] { return !Log("value ").empty(); }, 30000)) << host.Events() << "\n" << Boxes();
  RunStream(AtomBytes(26, EXAPI_SELECT_SESSION, Num(41)) + AtomBytes(26, EXAPI_SESSION_TEXT_67, "Outside App"));
  Broadcast(59);
  Broadcast(NOTIFY_OFFLINE);
  RunStream(AtomBytes(26, EXAPI_SELECT_SESSION, Num(41)) + AtomBytes(26, EXAPI_SET_SESSION_FLAGS, Num(2)) +
            AtomBytes(26, EXAPI_SESSION_TEXT_59, "again") + AtomBytes(26, EXAPI_SESSION_ITEM, Num(7)) +
            AtomBytes(26, EXAPI_LAUNCH_APP, Num(7)));
  EXPECT_TRUE(Pump([&] { return Log("launch ").size() == 1; }));
  EXPECT_EQ(Log("notify "), (std::vector<std::string>{"notify 5349", "notify 5347"}));
  EXPECT_EQ(Log("launch "), std::vector<std::string>{"launch again"});
  // Another program, even one naming the watched application's process as
  // its sender, does not show the uninstaller's failure
  // (the sender is the process at the other end of the connection).
  std::string appPid;
  {
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      if (line.find(" value ") != std::string::npos) appPid = line.substr(0, line.find(' '));
    }
  }
  ASSERT_FALSE(appPid.empty());
  RunForeign(41, {"QEL_OUTSIDE_APP_CLAIM=" + appPid});
  EXPECT_EQ(Log("foreign send ").size(), 3u);
  EXPECT_EQ(Boxes().find("unable to uninstall"), std::string::npos) << Boxes();
  ASSERT_TRUE(Pump([&] { return host.Query("[e['value'] for e in events if e['event']=='exapi' and e['atom']==62]") ==
                                "[41, 41]"; },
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
  // Its folder: the install folder and one backslash (no subfolder).
  EXPECT_EQ(Log("path "), std::vector<std::string>{"path " + WinPath(install) + "\\"});
  EXPECT_EQ(Log("attach "), std::vector<std::string>{"attach 1"});
  EXPECT_EQ(host.Query("[e['value'] for e in events if e['event']=='exapi' and e['atom']==25]"), "[4242]");
  EXPECT_NE(host.Query("len([e for e in events if e['event']=='exapi' and e['atom']==91])"), "0");
  // The end message came once both processes of the application ended:
  // the application, then its attached second process.
  EXPECT_EQ(Log("end").size(), 1u);
  EXPECT_EQ(Log("spawned ").size(), 1u);
  // The records: launched before, the component's files and its setup run.
  const std::string app = ListRecord(LIST_APPS, 7);
  ASSERT_EQ(app.size(), 2610u);
  EXPECT_EQ(Le32(app, 12) & 0x20000, 0x20000u);
  EXPECT_EQ(std::string(app.c_str() + 282), WinPath(install));
  const std::string component = ListRecord(0x15000002 + 7, 501);
  ASSERT_GE(component.size(), 1497u);
  EXPECT_EQ(Le32(component, 12), a.files.size());
  EXPECT_EQ(Le32(component, 8) & (0x02000000 | 0x00400000), 0x02000000u);

  // Uninstall: the uninstaller runs with " -UNINSTALL" under session 0;
  // the failure it reports, as a process the tool watches, is shown.
  EXPECT_EQ(Boxes().find("unable to uninstall"), std::string::npos) << Boxes();
  setenv("QEL_OUTSIDE_APP_UNINSTALL_FAILS", "1", 1);
  RunStream(AtomBytes(26, EXAPI_SELECT_SESSION, Num(0)) + AtomBytes(26, EXAPI_UNINSTALL, Num(7)));
  unsetenv("QEL_OUTSIDE_APP_UNINSTALL_FAILS");
  ASSERT_TRUE(Pump([&] { return !Log("uninstall failed").empty(); }, 10000));
  EXPECT_NE(Boxes().find("Notice|QEL was unable to uninstall the selected application."), std::string::npos) << Boxes();
}

// A component download cut by the link going down (22) or by notification
// 58 goes on, in the next session, from the block stored with the
// component, and the archive installs whole.
TEST_F(Bridge, ACutDownloadGoesOnFromItsStoredBlock) {
  for (uint16_t notification : {uint16_t{NOTIFY_OFFLINE}, uint16_t{58}}) {
    SCOPED_TRACE(notification);
    const uint32_t appId = notification == NOTIFY_OFFLINE ? 8 : 9;
    const Archive a = MakeArchive("resume" + std::to_string(appId));
    const std::string install = Scratch("/Resumed" + std::to_string(appId));
    fs::remove(log_);
    std::vector<std::string> atoms = InstallAtoms(appId, 0x4400 + appId, 600 + appId, a.path, a.unpacked);
    atoms.push_back("66");
    HostPeer host("offer " + Hex(0x4400 + appId) + " \"" + a.path + "\" packet 100 stall 20\n" +
                  Stream(50 + appId, atoms));
    if (appId == 8) Start();
    AnswerInstallFolder(WinPath(install));
    Connect(host);
    if (HasFatalFailure()) return;
    // Twenty blocks arrive; the component's record keeps where to go on.
    const uint32_t list = 0x15000002 + appId;
    ASSERT_TRUE(Pump([&] {
      const std::string r = ListRecord(list, 600 + appId);
      return r.size() >= 1497 && Le32(r, 20 + 7) == 21;
    }, 20000)) << host.Events();
    Broadcast(notification);
    PumpFor(50);
    const std::string stopped = ListRecord(list, 600 + appId);
    EXPECT_EQ(Le32(stopped, 8) & 0x00100000, 0x00100000u);
    // The next session asks from block 21 and installs the whole archive.
    std::string next = AtomBytes(26, EXAPI_SELECT_SESSION, Num(70 + appId)) +
                       AtomBytes(26, EXAPI_SESSION_ITEM, Num(appId)) + AtomBytes(26, EXAPI_COMPONENT_BEGIN) +
                       AtomBytes(26, EXAPI_COMPONENT_FILE, Num(0x4400 + appId)) +
                       AtomBytes(26, EXAPI_COMPONENT_FILE_SIZE, Num(static_cast<uint32_t>(fs::file_size(a.path)))) +
                       AtomBytes(26, EXAPI_COMPONENT_REQUEST_VALUE, Num(0x11223344)) +
                       AtomBytes(26, EXAPI_COMPONENT_TOTAL_SIZE, Num(a.unpacked)) +
                       AtomBytes(26, EXAPI_COMPONENT_SETUP_APP, "setup.exe") +
                       AtomBytes(26, EXAPI_COMPONENT_ID, Num(600 + appId)) + AtomBytes(26, EXAPI_COMPONENT_END) +
                       AtomBytes(26, EXAPI_PERFORM_VERSIONING);
    RunStream(next);
    ASSERT_TRUE(Pump([&] { return !Log("setup ").empty(); }, 20000)) << host.Events();
    EXPECT_EQ(host.Query("[e['block'] for e in events if e['event']=='request']"), "[1, 21]");
    for (const auto& [member, bytes] : a.files) EXPECT_TRUE(ReadAll(install + "/" + member) == bytes) << member;
    QelwireDisconnect(1);
    PumpFor(50);
  }
}

// Archives that are hostile or damaged install nothing and start nothing:
// the session ends, the archive is deleted, and nothing lands outside.
TEST_F(Bridge, HostileAndDamagedArchivesInstallNothing) {
  const std::string folder = Scratch("/hostile");
  int status = 0;
  Shell("python3 '" + std::string(QEL_SOURCE_DIR) + "/tests/bridge/make_archives.py' '" + folder + "'", &status);
  ASSERT_EQ(status, 0);
  struct Case {
    const char* archive;
    const char* announced;  // the size the host announces (another archive's)
  } cases[] = {
      {"dotdot", "dotdot"}, {"absolute", "absolute"}, {"drive", "drive"},      {"link", "link"},
      {"badcrc", "badcrc"}, {"oversize", "oversize"}, {"cut", "whole"},
  };
  std::string script;
  uint32_t appId = 20;
  for (const Case& c : cases) {
    ++appId;
    const std::string path = folder + "/" + c.archive + ".zip";
    script += "offer " + Hex(0x5500 + appId) + " \"" + path + "\" packet 200\n";
    std::vector<std::string> atoms = {"43 u32:" + std::to_string(appId), "47 \"game.exe\"", "56 u32:0x80", "49",
                                      "31 u32:" + std::to_string(appId), "32", "33 u32:" + Hex(0x5500 + appId),
                                      "34 u32:" + std::to_string(fs::file_size(folder + "/" + c.announced + ".zip")),
                                      "54 \"setup.exe\"", "57 u32:" + std::to_string(appId), "40", "66"};
    script += Stream(appId, atoms) + "expect gy timeout 20000\n";
  }
  HostPeer host(script);
  Start();
  Connect(host);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Pump([&] { return host.Query("len([e for e in events if e['event']=='exapi' and e['atom']==62])") == "7"; },
                   30000))
      << host.Events() << "\n" << Boxes();
  EXPECT_EQ(host.Query("[e['value'] for e in events if e['event']=='exapi' and e['atom']==62]"),
            "[21, 22, 23, 24, 25, 26, 27]");
  EXPECT_TRUE(Log("setup").empty());
  // Nothing escaped: the members that point outside exist nowhere.
  for (const std::string& path : {app_.host() + "/x.txt", app_.host() + "/../x.txt", std::string("/tmp/x.txt"),
                                  app_.host() + "/QELTEMP/x.txt", app_.host() + "/evil"}) {
    EXPECT_FALSE(fs::exists(path)) << path;
  }
  EXPECT_EQ(Shell("find '" + app_.host() + "' -name 'x.txt' -o -name 'evil' -o -name 'ok.txt'"), "");
  for (const auto& e : fs::directory_iterator(app_.host() + "/QELTEMP")) ADD_FAILURE() << "left in QELTEMP: " << e.path();
  // The member is told of each, the unsafe ones included.
  const std::string boxes = Boxes();
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), '\n'), 7) << boxes;
  EXPECT_EQ(boxes.find("Notice|An error has occurred because the file is damaged."), 0u) << boxes;
  EXPECT_EQ(host.Query("len([e for e in events if e['event']=='request'])"), "7");
}

// A process the tool did not start may ping and ask, but its requests on
// the session, the host or the client are refused, and so are the messages
// the tool posts to itself.
TEST_F(Bridge, RequestsOfAnUnwatchedProcessAreRefused) {
  HostPeer host("pause 10\n");
  Start();
  Connect(host);
  if (HasFatalFailure()) return;
  setenv("QEL_OUTSIDE_APP_ID", "0", 1);
  setenv("QEL_OUTSIDE_APP_LINGER", "300", 1);
  setenv("QEL_OUTSIDE_APP_CHILD", "100", 1);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(QEL_OUTSIDE_APP), nullptr};
  ASSERT_EQ(posix_spawn(&pid, QEL_OUTSIDE_APP, nullptr, nullptr, argv, environ), 0);
  ASSERT_TRUE(Pump([&] { return Log("end").size() == 1 && Log("attach").size() == 1; }, 15000));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(Log("ping "), std::vector<std::string>{"ping 32"});
  EXPECT_EQ(Log("online "), std::vector<std::string>{"online 1"});
  EXPECT_EQ(Log("getpath "), std::vector<std::string>{"getpath 0"});
  EXPECT_TRUE(Log("path ").empty());
  EXPECT_EQ(Log("attach "), std::vector<std::string>{"attach 0"});
  // The messages the tool posts to itself, and the uninstaller's failure,
  // sent and posted by this program, are taken from none of them.
  QelOperatorLogClear();
  RunForeign(5);
  EXPECT_EQ(Log("foreign post ").size(), 3u);
  PumpFor(100);
  EXPECT_EQ(host.Query("len([e for e in events if e['event']=='exapi'])"), "0");
  EXPECT_EQ(QelOperatorLogCount(), 0) << Boxes();
}

}  // namespace
}  // namespace bridgetest
