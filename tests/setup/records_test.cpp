// Records written and copied at set-up, into an installation the client's
// database made: the client opens the store afterwards (building the index
// file the library deleted) and reads every record, and an independent
// reader lists the same live records.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "keyed_record.h"
#include "qel/database.h"
#include "setup_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace setuptest;

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Le16(uint16_t v) { return {char(v), char(v >> 8)}; }

// Key material whose low bits spell the key, and a keyed record encoded with
// it as the client keeps it: two zero bytes, then the plain bytes each with
// its key byte added.
const uint8_t kKey[13] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD};
std::string KeyMaterial() {
  std::string m(104, '\0');
  for (int k = 0; k < 13; ++k)
    for (int j = 0; j < 8; ++j) m[8 * k + j] = static_cast<char>(0x40 | ((kKey[k] >> (7 - j)) & 1));
  return m;
}
std::string EncodeKeyed(const std::string& plain) {
  std::string out(2, '\0');
  for (size_t i = 0; i < plain.size(); ++i) out += static_cast<char>(static_cast<uint8_t>(plain[i]) + kKey[i % 13]);
  return out;
}

const uint16_t kProtected = 'b' | 0x0200;
const uint16_t kPicture = 'p';
const uint16_t kKeptPicture = 'p' | 0x2000;
const std::string kKeyedPlain = Le16(2) + std::string("home\0work\0", 10) + std::string(30, 'x');

// The live records of a data file, by the independent reader: gid -> (flags, data).
std::map<uint32_t, std::pair<uint16_t, std::string>> ListedRecords(const std::string& dataFile) {
  std::map<uint32_t, std::pair<uint16_t, std::string>> out;
  std::istringstream lines(Python("../core/db_reader.py", dataFile));
  std::string gid, flags, length, hex;
  while (lines >> gid >> flags >> length) {
    hex.clear();
    if (std::stoul(length) > 0) lines >> hex;
    std::string data;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) data += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    out[static_cast<uint32_t>(std::stoul(gid, nullptr, 16))] = {static_cast<uint16_t>(std::stoul(flags, nullptr, 16)), data};
  }
  return out;
}

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    oldHost_ = tree_.Host("D:\\Old");
    newHost_ = tree_.Host("D:\\New");
    fs::create_directories(tree_.Host("D:\\Elsewhere"));
    WriteStore(oldHost_, {
        {995, std::string("\x00\x10\x00\xFF", 4)},
        {0x14000044, "4.0"},
        {0x14000002, Be32(7)},                        // a value: kept
        {0x14000163, "longer than four"},             // 20-0-355, no value: dropped
        {0x1400000A, "guarded", kProtected},          // protected, copied as stored
        {0x1400000B, ""},                             // empty in the old store
        {0x140000CE, Be32(50)},                       // GID_PURGE_LIMIT_MB
        {0x1403001A, "Alice"},                        // GID_LAST_SCREEN_NAME
        {0x14FF0015, "last of the list"},             // 20-255-21
        {0x14020000, "blank-ended text"},             // "20-2-0 "
        {0x1402000E, "d:\\OLD\\download"},            // inside the old installation
        {0x1400011B, "D:\\Elsewhere"},                // outside it, and it exists
        {0x14FF0000, KeyMaterial()},
        {0x14000032, EncodeKeyed(kKeyedPlain)},
        {0x14000041, EncodeKeyed(Le16(0) + std::string(8, '\0'))},  // count 0: not accepted
        {0x01000010, "picture A", kPicture},
        {0x01000011, "old picture B", kPicture},
        {0x01000012, "kept picture", kKeptPicture},
        {0x1400002D, "COM2"},
        {0x14000048, std::string(100, 'm')},          // too long for its setting
        {0x14000015, Be32(5)},
        {0x14000011, Be32(30)},
    });
    WriteStore(newHost_, {
        {0x14000006, std::string("\x01\x00\x00\x00", 4)},
        {0x1400000B, "new"},
        {0x14000010, "mine"},
        {0x01000011, "new picture B", kPicture},
    });
  }

  DriveTree tree_;
  std::string oldHost_, newHost_;
};

TEST_F(Records, WrittenAndCopiedRecordsAreWhatTheClientReads) {
  InstallerBlock block;
  block.Set("SUPERBUILD", "300");
  block.Set("SUBBUILD", "7");
  block.Set("REVISION", "c");
  block.Set("VERSION", "4.0");
  block.Set("PROMOCODE", "");
  block.Set("CERTNUMBER", "");
  block.Set("CERTPSWD", "secret");
  block.Set("OLDDIR", "D:\\Old");
  ASSERT_EQ(CallExport("WriteNewDatabaseRecords", block, "D:\\New"), 1);
  ASSERT_EQ(CallExport("CopyOldDatabaseRecords", block, "D:\\New"), 1);
  EXPECT_FALSE(fs::exists(newHost_ + "/IDB/main.ind"));  // left for the client to build

  const std::map<uint32_t, std::string> expected = {
      {995, std::string("\x00\x10\x00\xFF", 4)},
      {0x14000002, Be32(7)},
      {0x1400000A, "guarded"},
      {0x1400000B, "new"},
      {0x14000010, "mine"},
      {0x140000CE, Be32(50)},
      {0x1403001A, "Alice"},
      {0x14FF0015, "last of the list"},
      {0x14020000, "blank-ended text"},
      {0x14000006, std::string("\x01\x2C\x07\x00", 4)},  // super build 300 little-endian, then sub build 7
      {0x14030024, "c"},
      {0x14000044, "4.0"},
      {0x140000D3, "secret"},
      {0x1402000E, "D:\\New\\download"},
      {0x1400011B, "D:\\Elsewhere"},
      {0x140000D1, Be32(1)},
      {0x14000032, kKeyedPlain},
      {0x01000010, "picture A"},
      {0x01000011, "new picture B"},
      {0x1400002D, "COM2"},
      {0x14000015, Be32(5)},
      {0x14000011, Be32(30)},
      {0x14000012, Be32(30)},
  };
  // Absent: dropped, empty, not accepted, kept pictures, empty certificate.
  const std::vector<uint32_t> absent = {0x14000163, 0x14000041, 0x01000012, 0x140000D2, 0x14FF0000};
  std::vector<uint32_t> asked;
  for (auto& [gid, data] : expected) asked.push_back(gid);
  asked.insert(asked.end(), absent.begin(), absent.end());
  auto read = ReadStore(newHost_, asked);
  EXPECT_TRUE(fs::exists(newHost_ + "/IDB/main.ind"));
  std::map<uint32_t, std::string> got(read.begin(), read.end());
  for (auto& [gid, data] : expected) {
    auto it = got.find(gid);
    ASSERT_NE(it, got.end()) << std::hex << gid;
    EXPECT_EQ(it->second, data) << std::hex << gid;
  }
  for (uint32_t gid : absent) EXPECT_EQ(got.count(gid), 0u) << std::hex << gid;

  // Empty records: the promotion code written empty, the setting that was
  // too long written empty.
  auto listed = ListedRecords(newHost_ + "/IDB/main.idx");
  for (uint32_t gid : {0x14000046u, 0x14000048u}) {
    ASSERT_EQ(listed.count(gid), 1u) << std::hex << gid;
    EXPECT_EQ(listed[gid].second, "") << std::hex << gid;
  }
  // The independent reader lists the same live records, with the types the
  // library gave them; the protected one as stored.
  for (auto& [gid, data] : expected) {
    ASSERT_EQ(listed.count(gid), 1u) << std::hex << gid;
    if (gid == 0x1400000A) {
      EXPECT_EQ(listed[gid].first & 0x0200, 0x0200);
      EXPECT_NE(listed[gid].second, data);
    } else {
      EXPECT_EQ(listed[gid].second, data) << std::hex << gid;
    }
  }
  EXPECT_EQ(listed.size(), expected.size() + 2);
  EXPECT_EQ(listed[0x140000D3].first, 0x2074);  // a text, kept by purges
  EXPECT_EQ(listed[0x01000010].first, 'p');       // a picture, unprotected
  EXPECT_EQ(listed[995].first, 0x2062);           // copied records are binary

  // The client reads the library's texts as its own texts.
  ASSERT_EQ(DatabaseInit(("C:" + newHost_).c_str()), 1u);
  char text[32];
  EXPECT_STREQ(DB_GetStringSized(0x140000D3, text, sizeof text), "secret");
  EXPECT_EQ(DB_Exists(0x14000046), 0u);  // an empty record reads as missing
  DatabaseTerminate();
}

TEST_F(Records, ProtectedRecordsOfA30StoreAreCopiedUnscrambled) {
  WriteStore(oldHost_, {{0x14000044, "3.0"}});
  Python("add_scrambled.py", oldHost_ + "/IDB/main.idx 14000018 " + std::string("6f6c642070617373") +
                                 " 14000032 0000");
  InstallerBlock block;
  block.Set("OLDDIR", "D:\\Old");
  ASSERT_EQ(CallExport("CopyOldDatabaseRecords", block, "D:\\New"), 1);
  auto listed = ListedRecords(newHost_ + "/IDB/main.idx");
  ASSERT_EQ(listed.count(0x14000018), 1u);
  EXPECT_EQ(listed[0x14000018], std::make_pair(uint16_t(0x2062), std::string("old pass")));
  // The key material is still there: the scrambled keyed record (two zero
  // bytes and nothing else) is not accepted and not copied.
  EXPECT_EQ(listed.count(0x14000032), 0u);
}

TEST_F(Records, KeyedRecordsWithoutKeyMaterialAreCopiedAsTheyAre) {
  WriteStore(oldHost_, {{0x14FF0000, std::string(103, 'k')}, {0x1400015D, std::string(105, 'k')}});
  InstallerBlock block;
  block.Set("OLDDIR", "D:\\Old");
  ASSERT_EQ(CallExport("CopyOldDatabaseRecords", block, "D:\\New"), 1);
  auto listed = ListedRecords(newHost_ + "/IDB/main.idx");
  EXPECT_EQ(listed[0x14000032].second, EncodeKeyed(kKeyedPlain));
  EXPECT_EQ(listed[0x14000041].second, EncodeKeyed(Le16(0) + std::string(8, '\0')));
}

TEST(KeyedRecord, AcceptedOnlyWhenItsCountHolds) {
  uint8_t key[13];
  std::string material = KeyMaterial();
  qelsetup::KeyFromMaterial(reinterpret_cast<const uint8_t*>(material.data()), key);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 13), std::string(reinterpret_cast<const char*>(kKey), 13));
  struct Case {
    const char* name;
    std::string record;
    int accepted;
  } cases[] = {
      {"two texts", EncodeKeyed(kKeyedPlain), 1},
      {"count met exactly", EncodeKeyed(Le16(3) + std::string("a\0b\0c\0", 6)), 1},
      {"first bytes not zero", "\x01" + EncodeKeyed(kKeyedPlain).substr(1), 0},
      {"count zero", EncodeKeyed(Le16(0) + std::string(4, '\0')), 0},
      {"count negative", EncodeKeyed(Le16(0xFFFF) + std::string(4, '\0')), 0},
      {"fewer zeros than the count", EncodeKeyed(Le16(3) + std::string("a\0b\0", 4)), 0},
      {"too short for a count", std::string(3, '\0'), 0},
      {"empty", "", 0},
  };
  for (Case& c : cases) {
    std::string bytes = c.record;
    EXPECT_EQ(qelsetup::DecodeKeyedRecord(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), key),
              c.accepted)
        << c.name;
  }
}

TEST_F(Records, StoresThatDoNotOpenFailTheExports) {
  std::string before = ReadHostFile(newHost_ + "/IDB/main.idx");
  struct Case {
    const char* oldDir;
    const char* newDir;
  } cases[] = {{"D:\\Missing", "D:\\New"}, {"D:\\Old", "D:\\Missing"}, {"", "D:\\New"}};
  for (const Case& c : cases) {
    InstallerBlock block;
    block.Set("OLDDIR", c.oldDir);
    EXPECT_EQ(CallExport("CopyOldDatabaseRecords", block, c.newDir), 0) << c.oldDir << " " << c.newDir;
  }
  EXPECT_EQ(ReadHostFile(newHost_ + "/IDB/main.idx"), before);

  InstallerBlock block;
  block.Set("VERSION", "4.0");
  EXPECT_EQ(CallExport("WriteNewDatabaseRecords", block, "D:\\Missing"), 0);
  // A missing build record fails the export; the other records are written.
  block.Set("SUPERBUILD", "4");
  EXPECT_EQ(CallExport("WriteNewDatabaseRecords", block, "D:\\Old"), 0);
  auto listed = ListedRecords(oldHost_ + "/IDB/main.idx");
  EXPECT_EQ(listed[0x1402000E].second, "D:\\Old\\download");
  EXPECT_EQ(listed.count(0x14000006), 0u);
}

}  // namespace
