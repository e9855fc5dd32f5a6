// The transfer engine, registered as a component download registers it,
// fed the packets the host simulator's own encoder makes: downloads with
// escapes and runs across packets, marks and trailers; the failures; the
// host's questions; uploads decoded by the simulator; the spool list.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "plat/clock.h"
#include "plat/disk.h"
#include "plat/operator.h"
#include "qel/database.h"
#include "tool_fixture.h"
#include "xfer_internal.h"
#include "../support/operator_log.h"

namespace bridgetest {
namespace {

namespace fs = std::filesystem;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string Py() { return "python3 '" + std::string(QEL_SOURCE_DIR) + "/tests/bridge/host_packets.py' "; }

// The host's packets for a file, from a block on.
std::vector<std::string> HostPackets(const std::string& file, int packet, bool runs, bool mark,
                                     const std::string& trailer = "-", int first = 1, const char* kind = "FF") {
  std::istringstream lines(Shell(Py() + "offer '" + file + "' " + std::to_string(packet) + " " + (runs ? "1" : "0") +
                                 " " + (mark ? "1" : "0") + " " + trailer + " " + std::to_string(first) + " " + kind));
  std::vector<std::string> packets;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) packets.push_back(Unhex(line));
  }
  return packets;
}

// A queue entry: reply flag, file id (3 bytes), request value, size, names.
std::string Entry(uint32_t fileId, uint32_t size) {
  return std::string(1, '\0') + Num(fileId).substr(1) + std::string("\x07\x00\x00\x00", 4) + Num(size) + "SHORT" +
         std::string(1, '\0') + "Display" + std::string(1, '\0');
}

class Xfer : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    download_ = Scratch("/download");
    const std::string win = WinPath(download_);
    DB_Put(qelbridge::GID_DOWNLOAD_FOLDER, win.c_str(), static_cast<uint32_t>(win.size()));
    qelbridge::XferRegister();
    HearFileEventsFirst();
  }
  void TearDown() override {
    qelbridge::XferUnregister();
    QelDiskClearWriteFailure();
    ToolTest::TearDown();
  }
  size_t Count(const std::string& packet) const {
    size_t n = 0;
    for (const std::string& p : F().packets) n += p == packet ? 1 : 0;
    return n;
  }
  std::string download_;
};

TEST_F(Xfer, DownloadsDecodeEscapesAndRunsAcrossPacketsMarksAndTrailers) {
  std::string data = Pattern(5000, 4) + std::string(700, ']') + std::string(300, '[') + std::string(40, '\r') +
                     std::string(1, '\x8d') + std::string(600, 'z') + std::string(2, '\0');
  const std::string source = download_ + "/source.bin";
  WriteAll(source, data);
  struct Case {
    int packet;
    bool runs, mark;
    const char* trailer;
    const char* kind;
  } cases[] = {{1, true, false, "-", "FF"},    {2, true, false, "5a5a", "F8"}, {3, false, false, "-", "F7"},
               {7, true, false, "4142", "FF"}, {64, false, true, "-", "FF"},    {200, true, true, "-", "FF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.packet) + (c.runs ? " runs" : "") + (c.mark ? " mark" : "") + " " + c.kind);
    F().packets.clear();
    F().fileEvents.clear();
    fs::remove(download_ + "/ARCHIVE.ZIP");
    Deliver("tj" + Entry(1, static_cast<uint32_t>(data.size())));
    const std::vector<std::string> packets = HostPackets(source, c.packet, c.runs, c.mark, c.trailer, 1, c.kind);
    ASSERT_GE(packets.size(), 3u);
    size_t answered = 0;
    for (const std::string& p : packets) {
      Deliver(p);
      answered += p.substr(0, 2) == "FF" || p.substr(0, 2) == "F8" ? 1 : 0;
    }
    EXPECT_EQ(ReadAll(download_ + "/ARCHIVE.ZIP"), data);
    // "xG" for the begin and each FF or F8 block, none for F7 or F9.
    EXPECT_EQ(Count("xG"), 1 + answered);
    EXPECT_EQ(Count(std::string("xA\xff", 3)), 0u);
    if (std::string(c.trailer) != "-") {
      EXPECT_EQ(F().packets.back(), Unhex(c.trailer));
    }
    EXPECT_EQ(std::count(F().fileEvents.begin(), F().fileEvents.end(), "12 6"), 1);
  }
}

TEST_F(Xfer, BadPacketsAbortWithTheFailureReplyAndRemoveThePartialFile) {
  struct Case {
    const char* what;
    std::vector<std::string> packets;
    bool begun;  // the file was opened (and is removed again)
  } cases[] = {
      {"short begin", {"tf" + std::string(10, '\0')}, false},
      {"run with nothing to take back", {"tf" + std::string(19, '\0') + "A.BIN" + std::string(1, '\0'), "FF[x"}, true},
      {"run taking back one byte", {"tf" + std::string(19, '\0') + "A.BIN" + std::string(1, '\0'), "FFa[x"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    F().packets.clear();
    F().fileEvents.clear();
    Deliver("tj" + Entry(2, 100));
    for (const std::string& p : c.packets) Deliver(p);
    EXPECT_EQ(F().packets.back(), std::string("xA\xff", 3));
    EXPECT_EQ(std::count(F().fileEvents.begin(), F().fileEvents.end(), "13 1"), 1);
    EXPECT_FALSE(fs::exists(download_ + "/A.BIN"));
    // Data with no transfer under way is refused without a reply.
    const size_t replies = F().packets.size();
    Deliver("FFabc");
    EXPECT_EQ(F().packets.size(), replies);
  }
  // A data packet of one byte writes nothing; its only byte is not data.
  Deliver("tj" + Entry(3, 3));
  Deliver("tf" + std::string(19, '\0') + "B.BIN" + std::string(1, '\0'));
  Deliver("FFq");
  Deliver("F7abcx");
  Deliver("F9");
  EXPECT_EQ(ReadAll(download_ + "/B.BIN"), "abc");
}

TEST_F(Xfer, AWriteFailureRemovesThePartialFile) {
  Deliver("tj" + Entry(4, 40000));
  Deliver("tf" + std::string(19, '\0') + "C.BIN" + std::string(1, '\0'));
  Deliver("FF" + std::string(20000, 'a') + "x");
  ASSERT_TRUE(fs::exists(download_ + "/C.BIN"));
  QelDiskFailWritesAfter(0, QEL_DISK_FAIL_STICKY);
  Deliver("FF" + std::string(20000, 'b') + "x");
  QelDiskClearWriteFailure();
  EXPECT_EQ(F().packets.back(), std::string("xA\xff", 3));
  EXPECT_FALSE(fs::exists(download_ + "/C.BIN"));
  bool told = false;
  for (int i = 0; i < QelOperatorLogCount(); ++i) {
    QelUiLogEntry e;
    QelOperatorLogEntry(i, &e);
    told |= std::string(e.text).find("The partial file has been removed") != std::string::npos;
  }
  EXPECT_TRUE(told);
}

// A host name with its path counts only inside the download folder or
// QELTEMP; elsewhere only its last part is taken.
TEST_F(Xfer, HostPathsCountOnlyInsideTheDownloadFolderOrQeltemp) {
  fs::create_directories(download_ + "/sub");
  struct Case {
    std::string name;
    bool sized;
    std::string lands;
  } cases[] = {
      {"C:\\elsewhere\\evil.txt", false, download_ + "/evil.txt"},
      {"..\\..\\up.txt", false, download_ + "/up.txt"},
      {WinPath(download_) + "\\sub\\in.txt", true, download_ + "/sub/in.txt"},
      {"C:\\outside\\sized.txt", true, download_ + "/sized.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deliver("tj" + Entry(5, 3));
    std::string begin = c.sized ? "tT" + std::string(1, 0x40) + std::string(19, '\0') : "tf" + std::string(1, 0x40) +
                                                                                          std::string(18, '\0');
    Deliver(begin + c.name + std::string(1, '\0'));
    Deliver("F9xyzQ");
    EXPECT_EQ(ReadAll(c.lands), "xyz");
  }
  EXPECT_FALSE(fs::exists("/elsewhere") || fs::exists("/outside"));
}

TEST_F(Xfer, QuestionsAreAnsweredOnlyAboutTheDownloadFolderAndPickedFiles) {
  WriteAll(download_ + "/here.txt", std::string(70000, 'h'));
  const std::string outside = Scratch("/outside") + "/secret.txt";
  WriteAll(outside, "secret");
  // "td": found in the download folder (size in three bytes, the name at
  // 21, length name + 212); anything else is "not found" (3 bytes).
  Deliver("td\x51\x52?here.txt");
  std::string reply = F().packets.back();
  ASSERT_EQ(reply.size(), 8u + 212);
  EXPECT_EQ(reply.substr(0, 3), std::string("\x51\x52\x00", 3));
  EXPECT_EQ(reply.substr(3, 3), std::string("\x70\x11\x01", 3));  // 70000
  EXPECT_EQ(reply.substr(6, 15), std::string(15, '\0'));
  EXPECT_EQ(reply.substr(21, 8), "here.txt");
  EXPECT_EQ(reply.substr(29), std::string(reply.size() - 29, '\0'));
  for (const std::string& name : {WinPath(outside), std::string("..\\outside\\secret.txt"), std::string("nothing")}) {
    Deliver("td\x51\x52?" + name);
    EXPECT_EQ(F().packets.back(), std::string("\x51\x52\xff", 3)) << name;
  }
  // "ta": the path of the download, the record's folder and name.
  Deliver("tj" + Entry(6, 10));
  Deliver("ta");
  EXPECT_EQ(F().packets.back(), std::string("eJ\0\0\0\0", 6) + WinPath(download_));
  // "tD": the save dialog's choice, answered, and the question passes on.
  F().chosenFile = WinPath(download_) + "\\saved.bin";
  uint32_t rc = 0;
  const std::string question = std::string("\0\0\0\0\0\x10\0\0\0", 9) + "proposed.bin";
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, 0x4474, &rc, 2, reinterpret_cast<QelWord>(question.data()),
              question.size());
  EXPECT_EQ(rc, TOOL_RC_PASS);
  reply = F().packets.back();
  ASSERT_GE(reply.size(), 6u);
  EXPECT_EQ(reply.substr(0, 4), std::string("uJ\0\x09", 4));
  EXPECT_EQ(reply.substr(6), "saved.bin");
}

TEST_F(Xfer, UploadsReadOnlyPickedFilesAndTheSimulatorDecodesThem) {
  std::string data = Pattern(9000, 5) + std::string(1000, 'r') + std::string(50, ']') + std::string(300, 'q');
  const std::string picked = Scratch("/picked") + "/photo.bin";
  WriteAll(picked, data);
  WriteAll(download_ + "/outgoing.bin", data);
  const std::string other = Scratch("/other") + "/other.bin";
  WriteAll(other, data);
  // Not picked, not in the download folder: refused.
  Deliver("tj" + Entry(7, static_cast<uint32_t>(data.size())));
  Deliver("tf" + std::string(1, '\x80') + std::string(18, '\0') + WinPath(other) + std::string(1, '\0'));
  EXPECT_EQ(F().packets.back(), std::string("xK\xff", 3));
  // Picked through "th", and one of the download folder: sent whole, with
  // and without run-length coding.
  F().chosenFile = WinPath(picked);
  Deliver("th\x61\x62");
  EXPECT_EQ(F().packets.back().substr(0, 3 + F().chosenFile.size()), std::string("\x61\x62\x01", 3) + F().chosenFile);
  int rle = 0;
  for (const std::string& path : {WinPath(picked), WinPath(download_) + "\\outgoing.bin"}) {
    SCOPED_TRACE(path);
    RunStream(AtomBytes(7, rle++ == 0 ? 7 : 8));  // XFER_FLAG_ON, then OFF
    F().packets.clear();
    Deliver("tj" + Entry(8, static_cast<uint32_t>(data.size())));
    Deliver("tf" + std::string(1, '\x80') + std::string(18, '\0') + path + std::string(1, '\0'));
    ASSERT_TRUE(Pump([] { return !F().packets.empty() && F().packets.back()[1] == 'e'; }));
    std::string hex;
    for (const std::string& p : F().packets) hex += Hex(p) + "\n";
    WriteAll(download_ + "/packets.hex", hex);
    const std::string result = Shell(Py() + "upload < '" + download_ + "/packets.hex'");
    EXPECT_EQ(result.substr(0, result.find(' ')), std::to_string(data.size()));
    EXPECT_NE(result.find(Shell("sha256sum '" + picked + "' | cut -d' ' -f1").substr(0, 64)), std::string::npos);
    EXPECT_NE(result.find("done"), std::string::npos);
  }
}

uint32_t Be32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint8_t>(b[at + 1]) << 16 |
         static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]);
}

std::string LastRequest() {
  for (auto it = F().packets.rbegin(); it != F().packets.rend(); ++it) {
    if (it->size() == 14 && it->substr(0, 2) == "tk") return *it;
  }
  return "";
}

int Boxes(const std::string& part) { return OperatorLogCountContaining(part); }

// A spooled download goes to "<app>\spool\<id>.spl"; offered again after it
// stopped half-way, it goes on from the stored block when the member says
// Yes, and starts anew (the old file removed) on No or Cancel, or when the
// stored record was not under way.
TEST_F(Xfer, SpooledDownloadsGoOnFromTheirBlockWhenTheMemberSaysYes) {
  const std::string data = Pattern(30000, 9) + std::string(500, '[');
  const std::string source = download_ + "/source.bin";
  WriteAll(source, data);
  const std::string spool = app_.host() + "/spool/00012ab4.spl";
  const uint16_t slot = List_Open(LIST_SPOOL);
  ASSERT_NE(slot, 0);
  const std::vector<std::string> packets = HostPackets(source, 300, true, false, "-", 1);
  const size_t half = packets.size() / 2;
  struct Case {
    const char* what;
    int answer;   // to the question, 0 when none is asked
    bool underWay;
    uint32_t block;  // the request's block
  } cases[] = {{"yes", IDYES, true, static_cast<uint32_t>(half)},
               {"no", IDNO, true, 1},
               {"cancel", IDCANCEL, true, 1},
               {"not under way", 0, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelOperatorLogClear();
    // The first offer: the transfer stops after half its blocks.
    Deliver("tc" + Entry(0x12AB4, static_cast<uint32_t>(data.size())));
    ASSERT_EQ(Be32(LastRequest(), 10), 1u);
    for (size_t i = 0; i < half; ++i) Deliver(packets[i]);
    uint32_t length = 0;
    uint8_t stored[XFER_RECORD_SIZE];
    ASSERT_NE(List_GetSized(slot, 0x12AB4, stored, sizeof stored, &length), nullptr);
    ASSERT_EQ(length, XFER_RECORD_SIZE);
    XferRecord r;
    ASSERT_TRUE(XferRecordRead(stored, length, &r));
    EXPECT_EQ(r.flags & (XFER_FLAG_SPOOLED | XFER_FLAG_OPEN), XFER_FLAG_SPOOLED | XFER_FLAG_OPEN);
    EXPECT_EQ(r.blockNumber, half);
    EXPECT_EQ(std::string(r.fileName), "00012ab4.spl");
    // The client stops (the link went down); its record is what the last
    // packet left, as after the client was ended.
    Broadcast(NOTIFY_OFFLINE);
    EXPECT_TRUE(fs::exists(spool));
    if (!c.underWay) r.flags &= ~XFER_FLAG_OPEN;
    XferRecordWrite(r, stored);
    List_Put(slot, 0x12AB4, stored, sizeof stored);

    if (c.answer != 0) QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, c.answer);
    Deliver("tc" + Entry(0x12AB4, static_cast<uint32_t>(data.size())));
    EXPECT_EQ(Boxes("already started downloading"), c.answer != 0 ? 1 : 0);
    ASSERT_EQ(Be32(LastRequest(), 10), c.block);
    if (c.block == 1) {
      EXPECT_FALSE(fs::exists(spool));  // the old file is gone
    }
    for (const std::string& p : HostPackets(source, 300, true, false, "-", static_cast<int>(c.block))) Deliver(p);
    EXPECT_EQ(ReadAll(spool), data);
    ASSERT_NE(List_GetSized(slot, 0x12AB4, stored, sizeof stored, &length), nullptr);
    XferRecordRead(stored, length, &r);
    EXPECT_EQ(r.flags & (XFER_FLAG_COMPLETE | XFER_FLAG_OPEN), XFER_FLAG_COMPLETE);
    RunStream(AtomBytes(7, 12, Num(0x12AB4)));  // XFER_START_RECORD: the spool file and entry go
    EXPECT_FALSE(fs::exists(spool));
    EXPECT_EQ(List_Exists(slot, 0x12AB4), 0u);
  }
}

// Other tools hand a transfer over as the 333-byte record block: the mail
// tool's file request is one ("Mail" as short name, the subject as display
// name). The block is read within its size, its texts cut to their fields.
TEST_F(Xfer, ATransferHandedOverIsReadAsThePackedRecordBlock) {
  std::vector<uint8_t> block(qelbridge::XFER_PARAMS_BYTES, 0);
  const uint8_t head[] = {4, 3, 2, 1, 0x88, 0x13, 0, 0, 7, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'M', 'a', 'i', 'l'};
  std::copy(std::begin(head), std::end(head), block.begin());
  const std::string subject(60, 's');  // runs past the display name into the text field
  std::copy(subject.begin(), subject.end(), block.begin() + 39);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_XFER, 11, &rc, 1, block.data());
  const XferRecord& r = qelbridge::x.record;
  EXPECT_EQ(r.fileId, 0x01020304u);
  EXPECT_EQ(r.size, 5000u);
  EXPECT_EQ(r.requestValue, 0x07000000u);  // byte-reversed from the record block
  EXPECT_EQ(r.replyFlag, 1);
  EXPECT_STREQ(r.shortName, "Mail");
  EXPECT_EQ(std::string(r.displayName), std::string(33, 's'));
  EXPECT_TRUE(qelbridge::x.requested);

  // The tool's own record goes out and comes back unchanged.
  qelbridge::XferParams p{};
  p.fileId = 9;
  p.size = 70000;
  p.requestValue = 0xA1B2C3D4;
  p.direction = 1;
  p.replyFlag = 5;
  std::strcpy(p.shortName, "short");
  std::strcpy(p.displayName, "display");
  std::strcpy(p.text, "text");
  uint8_t out[qelbridge::XFER_PARAMS_BYTES];
  qelbridge::XferParamsToBytes(p, out);
  EXPECT_EQ(out[12], 1);  // direction right after the three words, then the reply flag
  EXPECT_EQ(out[14], 5);
  const qelbridge::XferParams back = qelbridge::XferParamsFromBytes(out);
  EXPECT_EQ(back.requestValue, p.requestValue);
  EXPECT_STREQ(back.displayName, "display");
  EXPECT_STREQ(back.text, "text");
}

TEST_F(Xfer, TheTimeLeftNeverDividesByZero) {
  QelClockSetManual(1000, 0);
  qelbridge::x.startTick = GetTickCount();
  qelbridge::x.timing = true;
  struct Case {
    uint32_t total, done, elapsed;
    const char* text;
  } cases[] = {
      {100000, 0, 10000, "Calculating Transfer Time"},
      {100000, 50, 2000, "Calculating Transfer Time"},  // too soon to tell
      // One byte in an hour and no connect speed known: a rate of 0.
      {4000000000u, 1, 3600000, "About 6666668 minutes remaining."},
  };
  for (const Case& c : cases) {
    QelClockSetManual(1000 + c.elapsed, 0);
    EXPECT_EQ(qelbridge::XferTimeLeftText(c.total, c.done, "remaining", false), c.text) << c.total << " " << c.done;
  }
  QelClockSetReal();
}

}  // namespace
}  // namespace bridgetest
