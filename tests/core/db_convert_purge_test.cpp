// Whole-file operations: converting a hand-built store of the older "DC"
// format, and the purge of pictures at shutdown.
#include "db_test_env.h"
#include "qel/gid_names.h"
#include "qel/mem.h"

namespace {

using dbtest::DbTest;
using DbConvertPurge = DbTest;

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
// An older store: "DC", store id, unused; records of a 22-byte header
// (unused u16, gid, u16 length, flags, stamp, expiry, unused u32) and data.
std::vector<uint8_t> OldStore(uint32_t storeId) {
  std::vector<uint8_t> b = {'D', 'C'};
  Put32(b, storeId);
  Put32(b, 0);
  return b;
}
void OldRecord(std::vector<uint8_t>& b, uint32_t gid, const std::string& data, uint16_t flags, uint32_t stamp,
               uint32_t expiry) {
  Put16(b, 0);
  Put32(b, gid);
  Put16(b, static_cast<uint16_t>(data.size()));
  Put16(b, flags);
  Put32(b, stamp);
  Put32(b, expiry);
  Put32(b, 0);
  b.insert(b.end(), data.begin(), data.end());
}

std::vector<DbRecordHeader> g_headers;
std::vector<std::string> g_values;
uint32_t Collect(const DbRecordHeader* header, const void* data) {
  g_headers.push_back(*header);
  g_values.emplace_back(static_cast<const char*>(data), header->length);
  return 1;
}

TEST_F(DbConvertPurge, OldStoreConvertsItsLiveRecords) {
  auto old = OldStore(0x50);
  OldRecord(old, 1, "one", 0x62, 7, 0);
  OldRecord(old, 2, "two", 0x462, 8, 0);
  OldRecord(old, 3, "three", 0x862, 9, 40);
  dbtest::WriteHostFile(dir_.idb() + "50.lst", old);
  Reopen();
  ASSERT_NE(List_Open(0x50), 0);
  g_headers.clear();
  g_values.clear();
  ASSERT_EQ(List_EnumItems(0x50, Collect), 1u);
  ASSERT_EQ(g_values, (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(g_headers[0].stamp, 7u);
  EXPECT_EQ(g_headers[1].stamp, 9u);
  EXPECT_EQ(g_headers[1].expiry, 40u);
  EXPECT_EQ(g_headers[1].ownOffset, 25u + 26 + 3);
  auto bytes = dbtest::ReadHostFile(dir_.idb() + "50.lst");
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "QELDB-25");
  EXPECT_FALSE(std::filesystem::exists(dir_.idb() + "50.old"));
  EXPECT_FALSE(std::filesystem::exists(dir_.idb() + "ERW05316.TMP"));
}

TEST_F(DbConvertPurge, OldStoreWithALostRecordIsKeptBeside) {
  auto old = OldStore(0x51);
  OldRecord(old, 1, "one", 0x62, 1, 0);
  OldRecord(old, 2, "cut short", 0x62, 1, 0);
  old.erase(old.end() - 4, old.end());
  dbtest::WriteHostFile(dir_.idb() + "51.lst", old);
  Reopen();
  uint16_t slot = List_Open(0x51);
  ASSERT_NE(slot, 0);
  EXPECT_EQ(List_Exists(slot, 1), 3u);
  EXPECT_EQ(dbtest::ReadHostFile(dir_.idb() + "51.old"), old);
}

void PutPurgeSettings(uint8_t limitMb) {
  ASSERT_EQ(DB_Put(GID_PURGE_ENABLE, "\x01", 1), 1u);
  ASSERT_EQ(DB_Put(GID_PURGE_MIN_MB, "\x00", 1), 1u);
  ASSERT_EQ(DB_Put(GID_PURGE_LIMIT_MB, &limitMb, 1), 1u);
}

struct PurgeCase {
  uint32_t keptBytes;
  std::vector<uint32_t> survivingPictures;
};

TEST_F(DbConvertPurge, PurgeKeepsRecordsAndTheMostRecentPicturesThatFit) {
  const PurgeCase cases[] = {
      {500000, {4, 3}},    // pictures most recent first while each fits in 1 MiB
      {1048600, {}},       // kept records fill the limit: no picture
  };
  for (const PurgeCase& c : cases) {
    PutPurgeSettings(1);
    std::vector<uint8_t> kept(c.keptBytes, 'k'), picture(200000, 'p');
    ASSERT_EQ(DB_Put(0x14001000, kept.data(), static_cast<uint32_t>(kept.size())), 1u);
    const uint16_t keepFlags = 0x2070;
    ASSERT_EQ(DB_PutEx(0x01001000, "kept picture", 12, &keepFlags), 1u);
    for (uint32_t n = 0; n < 5; ++n) {
      DB_SetSessionStamp(100 + n);
      ASSERT_EQ(DB_PutArt(0x01000000 + n, picture.data(), static_cast<uint32_t>(picture.size())), 1u);
    }
    ASSERT_EQ(DB_Put(0x14001001, "gone", 4), 1u);
    ASSERT_EQ(DB_Delete(0x14001001), 1u);
    DatabaseTerminate();
    ASSERT_EQ(DatabaseInit(dir_.win().c_str()), 1u);
    std::vector<uint32_t> surviving;
    for (uint32_t n = 5; n-- > 0;)
      if (DB_Exists(0x01000000 + n)) surviving.push_back(n);
    EXPECT_EQ(surviving, c.survivingPictures) << c.keptBytes;
    EXPECT_EQ(DB_Exists(0x14001000), c.keptBytes);
    EXPECT_EQ(DB_Exists(0x01001000), 12u);
    EXPECT_EQ(DB_Exists(0x14001001), 0u);
    EXPECT_EQ(DB_GetValue(GID_PURGE_LIMIT_MB), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir_.idb() + "ERW05316.TMP"));
    TearDown();
    std::filesystem::remove_all(dir_.idb());
    SetUp();
  }
}

// A record inside the main store whose length runs past the end of the file
// stops the walk: the purge ends with string 505 and compacts nothing, so
// the records after the damaged one stay.
TEST_F(DbConvertPurge, PurgeThatCannotWalkTheWholeStoreKeepsItAsItIs) {
  PutPurgeSettings(1);
  std::vector<uint8_t> kept(500000, 'k'), picture(200000, 'p');
  ASSERT_EQ(DB_Put(0x14001000, kept.data(), static_cast<uint32_t>(kept.size())), 1u);
  for (uint32_t n = 0; n < 5; ++n)
    ASSERT_EQ(DB_PutArt(0x01000000 + n, picture.data(), static_cast<uint32_t>(picture.size())), 1u);
  ASSERT_EQ(DB_Put(0x14002000, "late", 4), 1u);
  DbRecordHeader* damaged = DB_GetRecordDescriptor(0x01000002);
  ASSERT_NE(damaged, nullptr);
  const uint32_t at = damaged->ownOffset;
  Mem_Free2(damaged);
  std::vector<uint8_t> bytes = MainFile();
  const size_t size = bytes.size();
  // Its magic and its length damaged: not a last append cut short, which
  // the next open would cut away, but damage inside the file.
  bytes[at] = 'X';
  for (int i = 0; i < 4; ++i) bytes[at + 8 + i] = i == 3 ? 0x7F : 0xF0;  // length 0x7FF0F0F0
  dbtest::WriteHostFile(dir_.idb() + "main.idx", bytes);
  QelOperatorLogClear();
  DatabaseTerminate();
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box{};
  QelOperatorLogEntry(0, &box);
  EXPECT_NE(std::string(box.text).find("Your MAIN.IDX file is damaged."), std::string::npos) << box.text;
  EXPECT_GE(MainFile().size(), size);  // not replaced by a shorter copy
  EXPECT_FALSE(std::filesystem::exists(dir_.idb() + "ERW05316.TMP"));
  ASSERT_EQ(DatabaseInit(dir_.win().c_str()), 1u);
  EXPECT_EQ(DB_Exists(0x14002000), 4u);
  EXPECT_EQ(DB_Exists(0x01000004), 200000u);
}

}  // namespace
