// Installing a downloaded archive, from the transfer's last file event on:
// the session ending while its archive is unpacked, archives larger than
// what the host announced or the disk holds, or with more files than a
// component record can list, and an install that leaves other files of
// QELTEMP alone.
#include <algorithm>
#include <filesystem>
#include <map>

#include "bridge_internal.h"
#include "plat/disk.h"
#include "plat/operator.h"
#include "qel/atoms.h"
#include "qel/services.h"
#include "tool_fixture.h"
#include "../support/operator_log.h"

namespace bridgetest {
namespace {

namespace fs = std::filesystem;
using namespace qelbridge;

// Posts the broadcast "offline" once the install shows its progress, so that
// it arrives while the archive's members are unpacked.
bool g_offlineWhenInstalling = false;
QelWord OfflineWhenInstalling(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = TOOL_RC_PASS;
  if (g_offlineWhenInstalling && msg == DSP_SET_TEXT && nargs >= 5 && args[1] == GID_FORM_XFER_PROGRESS &&
      args[2] == 1 && args[4] != 0 && std::string(reinterpret_cast<const char*>(args[4])).rfind("Installing", 0) == 0) {
    g_offlineWhenInstalling = false;
    ToolPostMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_OFFLINE, 0);
  }
  return 0;
}

class Install : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    archives_ = Scratch("/archives");
    int status = 0;
    Shell("python3 '" + std::string(QEL_SOURCE_DIR) + "/tests/bridge/make_archives.py' '" + archives_ + "'", &status);
    ASSERT_EQ(status, 0);
    install_ = Scratch("/installed");
    temp_ = app_.host() + "/QELTEMP";
    ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, OfflineWhenInstalling, "test", 1);
    QelOperatorLogClear();
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, SVC_DISPLAY, OfflineWhenInstalling);
    g_offlineWhenInstalling = false;
    QelDiskClearFreeBytes('C');
    ToolTest::TearDown();
  }
  // A zip of the members (name -> bytes) made by Debian's zip.
  std::string Zip(const std::string& name, const std::map<std::string, std::string>& members) {
    const std::string src = Scratch("/" + name + "-src");
    for (const auto& [member, bytes] : members) WriteAll(src + "/" + member, bytes);
    const std::string zip = Scratch("/" + name + "-zip") + "/" + name + ".zip";
    int status = 0;
    Shell("cd '" + src + "' && zip -q -r '" + zip + "' .", &status);
    EXPECT_EQ(status, 0);
    return zip;
  }
  // A session 31 of application 7 whose one component's archive (a copy of
  // zip in QELTEMP) has just been received whole; the last file event of
  // the transfer then installs it. unpacked: the size the host announced.
  void ReceiveAndInstall(const std::string& zip, uint32_t unpacked = 0) {
    archive_ = temp_ + "/" + fs::path(zip).filename().string();
    fs::copy_file(zip, archive_, fs::copy_options::overwrite_existing);
    if (ExSession* old = FindSession(31)) {
      CloseComponentLists(old);
      RemoveSession(old);
    }
    ExSession* s = FindOrMakeSession(31);
    ExAppEntry* e = FindOrAppendEntry(s, 7);
    e->record = new ExAppRecord{};
    e->record->id = 7;
    CopyField(e->record->installFolder, WinPath(install_).c_str());
    CopyField(e->record->title, "Outside Game");
    e->listSlot = OpenComponentList(7, true);
    ExComponent* c = AppendComponent(e);
    c->componentId = 501;
    c->fileId = 0x3301;
    c->archiveSize = static_cast<uint32_t>(fs::file_size(archive_));
    c->unpackedSize = unpacked;
    c->flags = COMP_MUST_DOWNLOAD;
    c->record = new ExComponentRecord{};
    c->record->componentId = 501;
    c->archivePath = WinPath(archive_);
    e->inWork = c;
    s->current = e;
    s->state = STATE_RECEIVING;
    g.current = s;
    uint32_t rc = 0;
    ToolFileHandler(FILE_EVENT_COMPLETE, &rc, 0, nullptr);
    PumpFor(20);
  }
  // Every box shown, "title|text" a line.
  static std::string Boxes() { return OperatorLogText(); }
  // What QELTEMP holds, by name.
  std::vector<std::string> Temp() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string archives_, install_, temp_, archive_;
};

// The member goes offline while the archive is unpacked: the install stops
// at once, places nothing, leaves no staged file, and the session is gone;
// the archive stays for a later session.
TEST_F(Install, GoingOfflineWhileUnpackingStopsTheInstallCleanly) {
  const std::string zip = Zip("game", {{"game.exe", Pattern(300000, 1)}, {"data/level.dat", Pattern(200000, 2)}});
  g_offlineWhenInstalling = true;
  ReceiveAndInstall(zip);
  EXPECT_FALSE(g_offlineWhenInstalling);  // the broadcast went while installing
  EXPECT_EQ(FindSession(31), nullptr);
  EXPECT_EQ(g.current, nullptr);
  EXPECT_TRUE(fs::is_empty(install_));
  EXPECT_EQ(Temp(), std::vector<std::string>{"game.zip"});
  EXPECT_EQ(QelOperatorLogCount(), 0) << Boxes();
}

// Before a byte is unpacked, what the members declare must fit what the
// host announced and the free space of QELTEMP, and the files what a
// component record can list; beyond, the member is told, the host hears the
// session ended, the archive is deleted and nothing is placed.
TEST_F(Install, ArchivesLargerThanAnnouncedOrThanTheDiskAreRefused) {
  const std::string game = Zip("game", {{"game.exe", Pattern(3000, 1)}, {"readme.txt", Pattern(2000, 2)}});
  const std::string big = Zip("big", {{"big.dat", Pattern(2000000, 3)}});
  const std::string damaged = "An error has occurred because the file is damaged.";
  const std::string disk = "This operation could not be completed due to low space on your hard drive.";
  struct Case {
    const char* label;
    std::string zip;
    uint32_t announced;
    uint64_t freeBytes;  // 0: the disk's own figure (the store needs a little)
    std::string box;
  } cases[] = {
      {"announced", game, 4999, 0, damaged},
      {"disk", big, 2000000, 1000000, disk},
      {"declares 4 GiB", archives_ + "/huge.zip", 0, 1ull << 30, disk},
      {"too many files", archives_ + "/many.zip", 0, 0, "An error occurred while installing the file."},
      {"unsafe", archives_ + "/dotdot.zip", 0, 0, damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QelOperatorLogClear();
    F().streams.clear();
    if (c.freeBytes != 0) QelDiskSetFreeBytes('C', c.freeBytes);
    ReceiveAndInstall(c.zip, c.announced);
    QelDiskClearFreeBytes('C');
    ASSERT_EQ(QelOperatorLogCount(), 1) << Boxes();
    EXPECT_EQ(Boxes().find("Notice|" + c.box), 0u) << Boxes();
    EXPECT_EQ(F().Sent(EXAPI_OUT_SESSION_END), std::vector<uint32_t>{31});
    EXPECT_EQ(FindSession(31), nullptr);
    EXPECT_TRUE(fs::is_empty(install_));
    EXPECT_TRUE(Temp().empty()) << Temp().front();
  }
  // Announced and free space enough: it installs.
  ReceiveAndInstall(game, 5000);
  EXPECT_EQ(ReadAll(install_ + "/readme.txt"), Pattern(2000, 2));
}

// Each install unpacks into a folder of its own: a file of a member's name
// in QELTEMP (another component's partial archive) is left as it was, and
// two installs of members of one name each place their own.
TEST_F(Install, UnpackingLeavesOtherFilesOfQeltempAlone) {
  WriteAll(temp_ + "/data.bin", "another component's partial archive");
  ReceiveAndInstall(Zip("first", {{"data.bin", Pattern(5000, 1)}}));
  EXPECT_EQ(ReadAll(install_ + "/data.bin"), Pattern(5000, 1));
  ReceiveAndInstall(Zip("second", {{"data.bin", Pattern(7000, 2)}}));
  EXPECT_EQ(ReadAll(install_ + "/data.bin"), Pattern(7000, 2));
  EXPECT_EQ(ReadAll(temp_ + "/data.bin"), "another component's partial archive");
  EXPECT_EQ(Temp(), std::vector<std::string>{"data.bin"});
}

// The "replace download?" box pumps messages while it is up. What arrives
// meanwhile may end a session: the member going offline drops the download
// being replaced, or the session asking ends. After the box neither is read
// or removed again; the download the member agreed to starts only when its
// session is still there.
enum class WhileAsked { Offline, AskingSessionEnds };
WhileAsked g_whileAsked = WhileAsked::Offline;
int EndSessionsWhileAsked(const QelUiRequest* request, void*) {
  if (std::string(request->text).find("must be downloaded") == std::string::npos) return IDYES;
  if (g_whileAsked == WhileAsked::Offline) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_OFFLINE, &rc, 0);
  } else {
    EndSession(41);
  }
  return IDYES;
}

class ReplaceDownload : public ToolTest {};

TEST_F(ReplaceDownload, SessionsEndedWhileTheBoxIsUpAreNotUsedAfterIt) {
  struct Case {
    const char* what;
    WhileAsked event;
    bool otherLeft;   // the session being replaced is still there afterwards
    bool askingLeft;  // the session that asked is still there and downloads
  } cases[] = {
      {"offline drops the download being replaced", WhileAsked::Offline, false, true},
      {"the asking session ends", WhileAsked::AskingSessionEnds, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelOperatorReset();
    // Session 40 downloads; session 41 has a component to download.
    ExSession* other = FindOrMakeSession(40);
    ExComponent* otherComponent = AppendComponent(FindOrAppendEntry(other, 6));
    otherComponent->flags = COMP_MUST_DOWNLOAD;
    other->state = STATE_DOWNLOADING;
    g.current = other;
    ExSession* asking = FindOrMakeSession(41);
    ExAppEntry* e = FindOrAppendEntry(asking, 7);
    e->record = new ExAppRecord{};
    CopyField(e->record->title, "Outside Game");
    e->toDownload = 1;
    ExComponent* comp = AppendComponent(e);
    comp->flags = COMP_MUST_DOWNLOAD;
    comp->fileId = 0x4101;
    comp->archiveSize = 100;
    QelOperatorAnswer answer{};
    answer.kind = QEL_UI_MESSAGEBOX;
    answer.callback = EndSessionsWhileAsked;
    QelOperatorQueue(&answer);
    g_whileAsked = c.event;
    const int32_t started = StartDownload(asking);
    EXPECT_EQ(QelOperatorLogCount(), 1);
    EXPECT_EQ(started, c.askingLeft ? 1 : -1);
    EXPECT_EQ(FindSession(41) != nullptr, c.askingLeft);
    EXPECT_EQ(FindSession(40) != nullptr, c.otherLeft);
    if (c.askingLeft) {
      EXPECT_EQ(g.current, FindSession(41));
    }
    for (uint32_t id : {40u, 41u}) {
      if (ExSession* s = FindSession(id)) {
        CloseComponentLists(s);
        RemoveSession(s);
      }
    }
    g.current = nullptr;
  }
}

}  // namespace
}  // namespace bridgetest
