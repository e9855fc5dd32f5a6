// List stores: creation and its refusals, opening by id and path, slots,
// destroy, enumeration of items and lists, the 126-store limit, and the
// independent reader's view of a store the engine wrote.
#include <cstdio>
#include <map>

#include "db_test_env.h"
#include "qel/mem.h"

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
