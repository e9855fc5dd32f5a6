// List stores: creation and its refusals, opening by id and path, slots,
// destroy, enumeration of items and lists and how a cut-short walk is told,
// the 126-store limit, and the independent reader's view of a store the
// engine wrote.
#include <cstdio>
#include <map>

#include "db_test_env.h"
#include "qel/gid_names.h"
#include "qel/mem.h"
#include "qel/msgbox.h"

namespace {

using dbtest::DbTest;
using ListApi = DbTest;

TEST_F(ListApi, CreateRefusesExistingFilesAndNamesOutsideTheFolder) {
  ASSERT_EQ(List_Create(nullptr, 0x10, 0), 1u);
  EXPECT_EQ(List_Create(nullptr, 0x10, 0), 0u);  // open already
  ASSERT_EQ(List_Destroy(0x10), 1u);
  dbtest::WriteHostFile(dir_.idb() + "10.lst", {1, 2, 3});
  EXPECT_EQ(List_Create(nullptr, 0x10, 0), 0u);  // the file exists
  std::remove((dir_.idb() + "10.lst").c_str());
  EXPECT_EQ(List_Create(nullptr, 0x10, 0), 1u);
  const char* refused[] = {"..\\evil.lst", "C:\\tmp\\evil.lst", "sub/evil.lst", "..", "main.idx", ""};
  for (const char* name : refused) EXPECT_EQ(List_Create(name, 0x11, 0), 0u) << name;
  EXPECT_FALSE(std::filesystem::exists(dir_.host() + "/evil.lst"));
  EXPECT_EQ(List_Create("Toolbar.lst", 0x11, 0), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir_.idb() + "Toolbar.lst"));
  EXPECT_TRUE(std::filesystem::exists(dir_.idb() + "Toolbar.ind"));
}

std::vector<std::string> g_lists;
uint32_t OnList(const char* path, const DbStoreHeader* header) {
  g_lists.push_back(std::string(path).substr(std::string(path).find_last_of("\\/") + 1) + ":" +
                    std::to_string(header->storeId));
  return 1;
}

TEST_F(ListApi, StoresReopenAtInitAndEnumerate) {
  ASSERT_EQ(List_Create(nullptr, 0x20, 0), 1u);
  ASSERT_EQ(List_Create("Named.lst", 0x21, 0), 1u);
  EXPECT_EQ(List_Open(0), 0);  // the main store is no list
  uint16_t slot = List_Open(0x21);
  ASSERT_EQ(slot, 3);
  ASSERT_EQ(List_Put(slot, 5, "five", 4), 1u);
  Reopen();
  EXPECT_EQ(List_FileExists(0x21), List_Open(0x21));
  g_lists.clear();
  ASSERT_EQ(List_EnumLists(OnList), 1u);
  EXPECT_EQ(g_lists, (std::vector<std::string>{"20.lst:32", "Named.lst:33"}));
  char buffer[8] = {};
  EXPECT_EQ(List_GetSized(List_Open(0x21), 5, buffer, sizeof buffer, nullptr), buffer);
  EXPECT_STREQ(buffer, "five");
  EXPECT_EQ(List_Destroy(0x21), 1u);
  EXPECT_EQ(List_OpenByPath(0x21, "Named.lst"), 0);  // gone with its files
  EXPECT_EQ(List_OpenByPath(0x20, nullptr), List_Open(0x20));
}

// A store file kept outside the database folder (the display tool's extra
// picture store, found through a setting) opens by its path; a path that
// would put a second store on files already open, or a file of another id,
// leaves nothing open.
TEST_F(ListApi, OpenByPathTakesAStoreFileInAnyFolder) {
  constexpr uint32_t kPictures = 0x14000043;
  ASSERT_EQ(List_Create("Extra.lst", kPictures, 0), 1u);
  ASSERT_EQ(List_Put(List_Open(kPictures), 7, "seven", 5), 1u);
  ASSERT_EQ(List_Create("Other.lst", 0x99, 0), 1u);
  DatabaseTerminate();
  std::filesystem::create_directories(dir_.host() + "/ART");
  for (const char* file : {"Extra.lst", "Extra.ind", "Other.lst", "Other.ind"})
    std::filesystem::rename(dir_.idb() + file, dir_.host() + "/ART/" + file);
  ASSERT_EQ(DatabaseInit(dir_.win().c_str()), 1u);
  EXPECT_EQ(List_Open(kPictures), 0);

  const std::string art = dir_.win() + "\\ART\\";
  EXPECT_EQ(List_OpenByPath(kPictures, (art + "Other.lst").c_str()), 0);  // carries another id
  EXPECT_EQ(List_Open(0x99), 0);
  EXPECT_EQ(List_OpenByPath(kPictures, (art + "Missing.lst").c_str()), 0);
  const std::string idb = dir_.win() + "\\IDB\\";
  for (const std::string& name : {idb + "main.idx", idb + "MAIN.lst", idb + "main.ind"})
    EXPECT_EQ(List_OpenByPath(0x1, name.c_str()), 0) << name;  // the main store's files
  EXPECT_TRUE(std::filesystem::exists(dir_.idb() + "main.ind"));
  EXPECT_FALSE(std::filesystem::exists(dir_.idb() + "MAIN.lst"));

  uint16_t slot = List_OpenByPath(kPictures, (art + "extra.LST").c_str());
  ASSERT_NE(slot, 0);
  EXPECT_EQ(List_Open(kPictures), slot);
  EXPECT_EQ(List_OpenByPath(kPictures, "anything"), slot);  // open already
  char buffer[8] = {};
  EXPECT_EQ(List_GetSized(slot, 7, buffer, sizeof buffer, nullptr), buffer);
  EXPECT_STREQ(buffer, "seven");
  // Opening a store's files a second time under another path spelling is
  // refused as well.
  EXPECT_EQ(List_OpenByPath(0x77, (dir_.win() + "/ART/EXTRA.lst").c_str()), 0);
  EXPECT_EQ(DB_Put(0x800, "main", 4), 1u);  // the main store works on
}

std::vector<uint32_t> g_walked;
uint32_t Walked(const DbRecordHeader* header, const void*) {
  g_walked.push_back(header->gid);
  return 1;
}

// A walk that meets the end of the file inside a record ends there: a header
// cut short is a failed read (504), a deleted record whose data is cut short
// a failed seek over it (505), a live record cut short ends the walk without
// a box. The detail of each box goes into the message log.
TEST_F(ListApi, EnumItemsTellsWhyAWalkEndedEarly) {
  struct Case {
    const char* name;
    bool deleteLast;
    uint32_t cut;  // bytes taken off the end of the data file
    const char* detail;
  } cases[] = {
      {"header cut short", false, 8 + 20, "Read of record failed."},
      {"deleted record cut short", true, 3, "Seek to next record failed"},
      {"live record cut short", false, 3, nullptr},
  };
  uint32_t id = 0x60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    ASSERT_EQ(List_Create(nullptr, id, 0), 1u);
    uint16_t slot = List_Open(id);
    ASSERT_EQ(List_Put(slot, 1, "first", 5), 1u);
    ASSERT_EQ(List_Put(slot, 2, "secondly", 8), 1u);
    if (c.deleteLast) {
      ASSERT_EQ(List_Delete(slot, 2), 1u);
    }
    char file[16];
    snprintf(file, sizeof file, "%X.lst", id);
    std::filesystem::resize_file(dir_.idb() + file, std::filesystem::file_size(dir_.idb() + file) - c.cut);
    QelOperatorLogClear();
    g_walked.clear();
    EXPECT_EQ(List_EnumItems(id, Walked), 1u);
    EXPECT_EQ(g_walked, std::vector<uint32_t>{1});
    if (c.detail == nullptr) {
      EXPECT_EQ(QelOperatorLogCount(), 0);
      continue;
    }
    ASSERT_EQ(QelOperatorLogCount(), 1);
    QelUiLogEntry box{};
    QelOperatorLogEntry(0, &box);
    EXPECT_EQ(std::string(box.text).find("<m>"), std::string::npos);
    EXPECT_NE(std::string(box.text).find("Your MAIN.IDX file is damaged."), std::string::npos);
    uint32_t count = 0;
    DB_GetSized(GID_MESSAGE_LOG_COUNT, &count, sizeof count, nullptr);
    ASSERT_GE(count, 1u);
    char log[MSGLOG_SIZE] = {};
    DB_GetSized(GID_MESSAGE_LOG, log, sizeof log, nullptr);
    EXPECT_NE(std::string(log + (count - 1) * MSGLOG_LINE_SIZE).find(c.detail), std::string::npos) << log + (count - 1) * MSGLOG_LINE_SIZE;
  }
}

TEST_F(ListApi, AtMost126StoresAreOpen) {
  for (uint32_t id = 1; id <= 126; ++id) ASSERT_EQ(List_Create(nullptr, 0x1000 + id, 0), 1u) << id;
  EXPECT_EQ(List_Create(nullptr, 0x2000, 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_.idb() + "2000.lst"));
}

TEST_F(ListApi, IndependentReaderSeesWhatTheEngineReads) {
  ASSERT_EQ(List_Create(nullptr, 0x30, 0), 1u);
  uint16_t slot = List_Open(0x30);
  std::map<uint32_t, std::string> expected;
  for (uint32_t i = 0; i < 200; ++i) {
    uint32_t gid = (i * 7919u) % 97 + (i % 3 == 0 ? 0x80000000u : 0);
    std::string value(i % 50, static_cast<char>('a' + i % 26));
    ASSERT_EQ(List_Put(slot, gid, value.data(), static_cast<uint32_t>(value.size())), 1u);
    expected[gid] = value;
    if (i % 11 == 0) {
      List_Delete(slot, gid);
      expected.erase(gid);
    }
  }
  std::string command = std::string("python3 ") + QEL_SOURCE_DIR + "/tests/core/db_reader.py " + dir_.idb() + "30.lst";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::map<uint32_t, std::string> seen;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    unsigned gid = 0, flags = 0, length = 0;
    char hex[256] = {};
    int fields = sscanf(line, "%x %x %u %255s", &gid, &flags, &length, hex);
    ASSERT_GE(fields, 3) << line;
    std::string value;
    for (unsigned k = 0; k < length; ++k) {
      unsigned byte = 0;
      sscanf(hex + 2 * k, "%2x", &byte);
      value.push_back(static_cast<char>(byte));
    }
    seen[gid] = value;
  }
  ASSERT_EQ(pclose(pipe), 0) << "python3 is needed";
  EXPECT_EQ(seen, expected);
  for (const auto& [gid, value] : expected) {
    uint32_t length = 0;
    char* data = static_cast<char*>(List_GetSized(slot, gid, nullptr, 0, &length));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, length), value);
    Mem_Free2(data);
  }
}

}  // namespace
