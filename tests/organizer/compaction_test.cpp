// Compaction of a Stashery file by each method, its offer and size check,
// cancel and failed writes at every step, and the screen-name table.
#include <algorithm>
#include <cstring>
#include <map>

#include "compaction.h"
#include "files.h"
#include "org_tool_env.h"
#include "plat/clock.h"
#include "plat/disk.h"
#include "qel/settings.h"
#include "vm_store.h"

namespace {

using namespace orgtest;

std::map<uint32_t, Bytes> Items(const std::string& winPath) { return ReadStoreItems(winPath, 256); }

uint16_t FreeCount(const Bytes& file) { return file.size() > 36 ? Le16(file, 34) : 0; }

// Called for every progress value the display service is told.
void (*g_onProgress)(QelWord percent) = nullptr;
QelWord ProgressSpy(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == 237 && nargs >= 5 && args[1] == 0x2866EA && g_onProgress != nullptr) g_onProgress(args[4]);
  return 0;
}

class Compaction : public OrganizerTest {
 protected:
  void SetUp() override {
    OrganizerTest::SetUp();
    QelClockSetManual(1000, 0);
    ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, ProgressSpy, "spy", 1);
    // About 70 items with data, a third of them deleted again.
    QelWord folder = Add(0, "Mail", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
    std::vector<QelWord> items;
    for (int i = 0; i < 70; ++i) {
      std::string name = "mail " + std::to_string(i);
      QelWord item = Add(folder, name.c_str());
      std::string body(100 + (i * 37) % 900, static_cast<char>('a' + i % 26));
      Org(MSG_ORG_WRITE_DATA, item, body.c_str(), body.size());
      items.push_back(item);
    }
    for (size_t i = 0; i < items.size(); i += 3) Org(MSG_ORG_DELETE, items[i]);
    Stop();  // the file is closed
    path_ = app_.Win("ORGANIZE\\janesmit.h1");
  }
  void TearDown() override {
    g_onProgress = nullptr;
    QelDiskClearFreeBytes('C');
    QelDiskClearWriteFailure();
    QelDiskClearReadFailure();
    ToolUnRegister(TOOL_CLASS_MSG, SVC_DISPLAY, ProgressSpy);
    if (!started_) Start();
    OrganizerTest::TearDown();
    QelClockSetReal();
  }
  // Forces a method: the copy needs free disk space; a file whose sizes do
  // not add up is rebuilt.
  void Prepare(org::CompactMethod method) {
    if (method != org::kMethodCopy) QelDiskSetFreeBytes('C', 1000);
    if (method == org::kMethodRebuild) {
      Bytes file = ReadHostFile(StasheryFile());
      PutLe16(file, 34, 0);  // the free list forgets its extents
      WriteHostFile(StasheryFile(), file);
    }
  }
  std::string path_;
};

const org::CompactMethod kMethods[] = {org::kMethodCopy, org::kMethodInPlace, org::kMethodRebuild};

TEST_F(Compaction, EachMethodKeepsNumbersMasterAndBytesAndLeavesNoFreeSpace) {
  const Bytes original = ReadHostFile(StasheryFile());
  const std::map<uint32_t, Bytes> before = Items(path_);
  ASSERT_GT(before.size(), 40u);
  for (org::CompactMethod method : kMethods) {
    SCOPED_TRACE(method);
    WriteHostFile(StasheryFile(), original);
    Prepare(method);
    org::CompactFigures f;
    ASSERT_TRUE(org::CompactMeasure(path_, &f));
    EXPECT_GE(org::CompactEstimate(path_), 20u);
    EXPECT_EQ(f.consistent, method != org::kMethodRebuild);
    Services::Get().calls.clear();
    QelOperatorLogClear();
    ASSERT_EQ(org::CompactFile(path_, "Jane Smith1"), 1u);
    EXPECT_EQ(org::CompactLastMethod(), method);
    EXPECT_EQ(Items(path_), before);
    Bytes after = ReadHostFile(StasheryFile());
    EXPECT_EQ(FreeCount(after), 0u);
    EXPECT_EQ(after.size(), f.liveSize);
    EXPECT_FALSE(std::filesystem::exists(app_.Host("ORGANIZE/janesmit.h$")));
    ReaderResult check = RunReader("check '" + StasheryFile() + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("free=0 unaccounted=0"), std::string::npos) << check.output;
    // The progress form and the messages.
    Services& s = Services::Get();
    ASSERT_FALSE(s.Of(SVC_FORMS, MSG_FORMS_OPEN).empty());
    EXPECT_EQ(s.Of(SVC_FORMS, MSG_FORMS_OPEN)[0].args[0], 0x2866EAu);
    ASSERT_FALSE(s.Of(SVC_DISPLAY, 240).empty());
    EXPECT_EQ(s.Of(SVC_DISPLAY, 240)[0].text, "janesmit.h1 is being compressed.");
    EXPECT_EQ(s.Of(SVC_DISPLAY, 232).size(), 1u);  // closed at the end
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Your Stashery for Jane Smith1 is fully compacted."});
    QelDiskClearFreeBytes('C');
    // Compacted already: nothing to do, no progress form.
    s.calls.clear();
    QelOperatorLogClear();
    EXPECT_EQ(org::CompactFile(path_, "Jane Smith1 "), 0u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Jane Smith1's Stashery is fully compacted."});
    EXPECT_TRUE(s.Of(SVC_FORMS, MSG_FORMS_OPEN).empty());
  }
  // The organizer reads the compacted file as before.
  Start();
  EXPECT_EQ(Children(Find("Mail")).size(), 46u);
  EXPECT_NE(Find("Mail\\mail 1"), 0u);
}

TEST_F(Compaction, CancelAndFailedWritesAtEveryStepLoseNothing) {
  const Bytes original = ReadHostFile(StasheryFile());
  const std::map<uint32_t, Bytes> before = Items(path_);
  std::filesystem::create_directories(app_.Host("results"));
  int saved = 0;
  for (org::CompactMethod method : kMethods) {
    SCOPED_TRACE(method);
    // Cancelled half way.
    WriteHostFile(StasheryFile(), original);
    Prepare(method);
    QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDYES);
    g_onProgress = [](QelWord percent) {
      if (percent >= 50) {
        g_onProgress = nullptr;
        org::CompactionCancelQuestion();
      }
    };
    EXPECT_EQ(org::CompactFile(path_, "Jane Smith1"), 0u);
    EXPECT_EQ(Items(path_), before);
    if (method == org::kMethodCopy) {
      EXPECT_EQ(ReadHostFile(StasheryFile()), original);
      EXPECT_FALSE(std::filesystem::exists(app_.Host("ORGANIZE/janesmit.h$")));
    }
    std::filesystem::copy_file(StasheryFile(), app_.Host("results/c" + std::to_string(saved++)));
    // Every write, failing in turn: once, and for good (a full disk).
    WriteHostFile(StasheryFile(), original);
    Prepare(method);
    uint64_t first = QelDiskWriteCount();
    ASSERT_EQ(org::CompactFile(path_, "Jane Smith1"), 1u);
    const uint32_t steps = static_cast<uint32_t>(QelDiskWriteCount() - first);
    // About 25 steps of each method, spread over the whole run.
    const uint32_t stride = std::max<uint32_t>(1, steps / 25);
    for (uint32_t k = 0; k < steps; k += stride) {
      for (uint32_t flags : {uint32_t{0}, uint32_t{QEL_DISK_FAIL_SHORT | QEL_DISK_FAIL_STICKY}}) {
        SCOPED_TRACE("step " + std::to_string(k) + " flags " + std::to_string(flags));
        WriteHostFile(StasheryFile(), original);
        Prepare(method);
        QelDiskFailWritesAfter(k, flags);
        org::CompactFile(path_, "Jane Smith1");
        QelDiskClearWriteFailure();
        ASSERT_EQ(Items(path_), before);
        std::filesystem::copy_file(StasheryFile(), app_.Host("results/f" + std::to_string(saved++)));
      }
    }
    QelDiskClearFreeBytes('C');
  }
  EXPECT_EQ(ReaderFaults(app_.Host("results")), "");
}

// A block the disk cannot read may be sound: every method stops before
// it changes anything. A block that reads but whose length reaches over the
// next block is damaged: it is dropped, every other item kept.
TEST_F(Compaction, AnUnreadableBlockStopsTheRunAndADamagedLengthDropsOnlyItsItem) {
  const Bytes original = ReadHostFile(StasheryFile());
  const std::map<uint32_t, Bytes> before = Items(path_);
  // Two live data blocks side by side: the first is the victim.
  const uint32_t table = Le32(original, 16);
  const uint32_t count = Le32(original, table + 8);
  std::map<uint32_t, uint32_t> byOffset;  // offset -> item
  for (uint32_t i = 1; i < count; ++i) {
    const uint32_t e = Le32(original, table + 12 + 4 * i);
    if (e > 1) byOffset[e] = i;
  }
  uint32_t victim = 0, at = 0;
  for (auto it = byOffset.begin(); std::next(it) != byOffset.end() && victim == 0; ++it) {
    const uint32_t end = it->first + 8 + Le32(original, it->first + 4);
    if (end == std::next(it)->first && before.count(it->second)) victim = it->second, at = it->first;
  }
  ASSERT_NE(victim, 0u);
  for (org::CompactMethod method : kMethods) {
    SCOPED_TRACE(method);
    // The header of the victim's block cannot be read.
    WriteHostFile(StasheryFile(), original);
    Prepare(method);
    const Bytes prepared = ReadHostFile(StasheryFile());
    ASSERT_EQ(QelDiskFailReadsAt(StasheryFile().c_str(), at + 4), 1);
    QelOperatorLogClear();
    EXPECT_EQ(org::CompactFile(path_, "Jane Smith1"), 0u);
    QelDiskClearReadFailure();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The Stashery for Jane Smith1 is damaged!"});
    EXPECT_EQ(ReadHostFile(StasheryFile()), prepared);
    EXPECT_FALSE(std::filesystem::exists(app_.Host("ORGANIZE/janesmit.h$")));
    EXPECT_EQ(Items(path_), before);
    // Its length reaches 16 bytes into the next block.
    Bytes damaged = original;
    PutLe32(damaged, at + 4, Le32(original, at + 4) + 16);
    WriteHostFile(StasheryFile(), damaged);
    Prepare(method);
    EXPECT_EQ(org::CompactFile(path_, "Jane Smith1"), 1u);
    std::map<uint32_t, Bytes> expected = before;
    expected.erase(victim);
    EXPECT_EQ(Items(path_), expected);
    ReaderResult check = RunReader("check '" + StasheryFile() + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    QelDiskClearFreeBytes('C');
  }
}

TEST_F(Compaction, TheOfferAndTheSizeCheckFollowTheirRecords) {
  Start();
  Find("Mail");  // the Stashery is open
  uint32_t estimate = org::CompactEstimate(path_);
  ASSERT_GT(estimate, 10u);
  uint64_t size = std::filesystem::file_size(StasheryFile());
  struct Case {
    const char* what;
    uint32_t percent;  // record 0x14000124
    uint32_t limitMb;  // record 0x14000123
    uint32_t form;     // opened, or 0
  };
  const Case cases[] = {
      {"at the threshold", estimate, 100, 0x2864E6},
      {"above the estimate", estimate + 1, 100, 0},
      {"no threshold", 0, 100, 0x2864E6},
      {"file over the limit", 0, 0, 0x287C2F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t percent[4] = {0, 0, 0, static_cast<uint8_t>(c.percent)};
    uint8_t limit[4] = {0, 0, 0, static_cast<uint8_t>(c.limitMb)};
    DB_Put(0x14000124, percent, 4);
    DB_Put(0x14000123, limit, 4);
    Services::Get().calls.clear();
    org::CompactionSizeCheck();
    std::vector<Call> opened = Services::Get().Of(SVC_FORMS, MSG_FORMS_OPEN);
    EXPECT_EQ(opened.size(), c.form ? 1u : 0u);
    if (!opened.empty()) {
      EXPECT_EQ(opened[0].args[0], c.form);
    }
  }
  EXPECT_EQ(std::filesystem::file_size(StasheryFile()), size);  // nothing changed
  EXPECT_NE(org::CurrentRoot(), nullptr);                        // and the Stashery stayed open
}

TEST_F(Compaction, CompactNowIsRefusedDuringAutomaticSessionsAndTransfers) {
  Start();
  Find("Mail");
  Services& s = Services::Get();
  const std::pair<uint32_t*, const char*> refusals[] = {
      {&s.autoSession, "You cannot compact your Stashery while an Automatic Qel session is running."},
      {&s.transferActive, "You cannot compact your Stashery while downloading or uploading files."},
  };
  const Bytes original = ReadHostFile(StasheryFile());
  for (const auto& [flag, text] : refusals) {
    *flag = 1;
    QelOperatorLogClear();
    EXPECT_EQ(org::CompactNow(), 0u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{text});
    *flag = 0;
  }
  EXPECT_EQ(ReadHostFile(StasheryFile()), original);
  EXPECT_EQ(org::CompactNow(), 1u);
  char value[8] = "";
  QelGetProfileString(QEL_WININI_SECTION, "SRYJane Smith1", "", value, sizeof value);
  EXPECT_STREQ(value, "0");
  EXPECT_NE(org::CurrentRoot(), nullptr);  // opened again
  EXPECT_EQ(Children(Find("Mail")).size(), 46u);
}

// The swap table record: u8 count, 22-byte slots.
Bytes SwapRecord(const std::vector<std::string>& names) {
  Bytes b(1 + 22 * names.size(), 0);
  b[0] = static_cast<uint8_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) std::memcpy(b.data() + 1 + 22 * i, names[i].c_str(), names[i].size());
  return b;
}

std::vector<std::string> SwapNames() {
  uint32_t length = 0;
  uint8_t* data = static_cast<uint8_t*>(DB_GetSized(0x14000010, nullptr, 0, &length));
  std::vector<std::string> out;
  for (uint32_t i = 0; data != nullptr && i < data[0]; ++i) out.push_back(reinterpret_cast<char*>(data + 1 + 22 * i));
  Mem_Free2(data);
  return out;
}

TEST_F(Compaction, SwapInAndHandOverRewriteTheNameTableAndRefuseUnsafeNames) {
  Start();
  const char holder[] = "Holder Name";
  DB_Put(0x1400008C, holder, sizeof holder - 1);
  struct Case {
    const char* name;
    uint32_t answer;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"JaneSmith1", 1, {"Holder Name", "Bob", "Jane Smith1"}},  // compared compressed
      {"..\\x", 0, {"Jane Smith1", "Bob", "holder name"}},
      {"a/b", 0, {"Jane Smith1", "Bob", "holder name"}},
  };
  for (const Case& c : cases) {
    DB_Put(0x14000010, SwapRecord({"Jane Smith1", "Bob", "holder name"}).data(), 1 + 66);
    EXPECT_EQ(org::SwapInName(c.name), c.answer) << c.name;
    std::vector<std::string> expect = c.after;
    if (c.answer) expect[2] = c.name;
    EXPECT_EQ(SwapNames(), expect) << c.name;
  }
  // A count beyond the record's bytes: only the slots present count.
  Bytes shortRecord = SwapRecord({"Bob"});
  shortRecord[0] = 9;
  DB_Put(0x14000010, shortRecord.data(), static_cast<uint32_t>(shortRecord.size()));
  EXPECT_EQ(org::SwapInName("Bob"), 1u);
  EXPECT_EQ(SwapNames(), std::vector<std::string>{"Holder Name"});

  // Hand-over: Jane's Stashery becomes the holder's file.
  DB_Put(0x14000010, SwapRecord({"Holder Name"}).data(), 23);
  Find("Mail");
  Services::Get().online = 0;  // so that no new Stashery is made for the name
  EXPECT_EQ(org::HandOverStashery("Jane Smith1"), 1u);
  EXPECT_TRUE(std::filesystem::exists(app_.Host("ORGANIZE/holderna.me")));
  EXPECT_EQ(SwapNames(), std::vector<std::string>{"Jane Smith1"});
  // A holder name that would leave the folder is refused; a rename that
  // fails is reported.
  const char bad[] = "..\\..\\x";
  DB_Put(0x1400008C, bad, sizeof bad - 1);
  QelOperatorLogClear();
  EXPECT_EQ(org::HandOverStashery("Jane Smith1"), 0u);
  DB_Put(0x1400008C, holder, sizeof holder - 1);
  std::filesystem::copy_file(app_.Host("ORGANIZE/holderna.me"), app_.Host("ORGANIZE/janesmit.h1"));
  QelOperatorLogClear();
  EXPECT_EQ(org::HandOverStashery("Jane Smith1"), 0u);  // the holder's file exists
  std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("could not be renamed"), std::string::npos);
}

TEST(CompactionCapacity, FilesWithAnotherFreeListCapacityKeepTheirItems) {
  TempFolder dir;
  VMInit();
  QelClockSetManual(1000, 0);
  const std::string path = dir.Win("janesmit.h1");
  for (org::CompactMethod method : kMethods) {
    SCOPED_TRACE(method);
    // A header that gives the free list room for 520 extents, in a file cut
    // at the usual 4132 bytes: blocks go after the larger area.
    ASSERT_EQ(VMCreateFile(path.c_str()), 1u);
    Bytes file = ReadHostFile(dir.Host("janesmit.h1"));
    PutLe16(file, 24, 520);
    WriteHostFile(dir.Host("janesmit.h1"), file);
    VmStore* s = VMOpenFile(path.c_str());
    for (uint32_t i = 1; i <= 30; ++i) {
      Bytes data(40 * i, static_cast<uint8_t>(i));
      ASSERT_EQ(VMWrite(s, i, data.data(), static_cast<uint32_t>(data.size())), 1u);
    }
    for (uint32_t i = 1; i <= 30; i += 4) VMFree(s, i);
    VMCloseFile(s);
    const std::map<uint32_t, Bytes> before = ReadStoreItems(path, 64);
    ASSERT_EQ(before.size(), 1u + 22u);
    if (method != org::kMethodCopy) QelDiskSetFreeBytes('C', 1000);
    if (method == org::kMethodRebuild) {
      file = ReadHostFile(dir.Host("janesmit.h1"));
      PutLe16(file, 34, 0);
      WriteHostFile(dir.Host("janesmit.h1"), file);
    }
    EXPECT_EQ(org::CompactFile(path, "Jane Smith1"), 1u);
    QelDiskClearFreeBytes('C');
    EXPECT_EQ(ReadStoreItems(path, 64), before);
    ReaderResult check = RunReader("check '" + dir.Host("janesmit.h1") + "'");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("free=0 unaccounted=0"), std::string::npos) << check.output;
  }
  QelClockSetReal();
}

}  // namespace
