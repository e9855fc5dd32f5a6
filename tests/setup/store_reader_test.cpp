// The set-up library's own store access: opening stores of both formats,
// damaged ones, reading protected records of old and new stores, writing
// in place or at the end (and keeping the old value when the end cannot be
// written), deleting, the index file left for the client, and record ids
// from their texts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "setup_store.h"
#include "setup_test_env.h"

namespace {

using namespace qelsetup;
using setuptest::Python;
using setuptest::ReadHostFile;
using setuptest::WriteHostFile;

// Builds integers low byte first whatever the host's byte order, so U32(0x14000002) gives the
// bytes 02 00 00 14.
std::string U16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }

// Store files byte by byte, in either format.
struct StoreBytes {
  std::string bytes;
  // Chosen by Newer() or Older() and read by Rec(), so records added after the header take the
  // layout that belongs to it.
  bool older = false;
  // The explicit length 9 keeps the zero byte that ends the signature. With the four 32-bit fields
  // the header is 25 bytes long, which is why later tests look for the first record at offset 25.
  static StoreBytes Newer(uint32_t id = kMainStoreId) {
    return {std::string("QELDB-25\0", 9) + U32(id) + U32(0) + U32(5) + U32(1), false};
  }
  // This header is 10 bytes long: a two-byte mark, the id and one more 32-bit field.
  static StoreBytes Older(uint32_t id = kMainStoreId) { return {U16(0x4344) + U32(id) + U32(0), true}; }
  // Appends one record and returns the same object, so calls can be chained on a temporary; the
  // result must be copied or used within that full expression. No check is made for a gid already
  // present, which lets the tests build duplicates and deleted copies.
  StoreBytes& Rec(uint32_t gid, const std::string& data, uint16_t flags = 'b') {
    // The record's own offset in the file, stored as the last header field. It has to be taken
    // before anything is appended.
    uint32_t at = static_cast<uint32_t>(bytes.size());
    if (older) {
      // The length has only 16 bits here, so data for an older store must stay below 65,536 bytes.
      // The header before the data is 22 bytes.
      bytes += U16(0x4552) + U32(gid) + U16(uint16_t(data.size())) + U16(flags) + U32(0) + U32(0) + U32(at) + data;
    } else {
      // The header is 26 bytes: mark at 0, gid at 4, length at 8, flags at 12, and the data from
      // 26 on.
      bytes += "R2D2" + U32(gid) + U32(uint32_t(data.size())) + U16(flags) + U32(0) + U32(0) + U32(at) + data;
    }
    return *this;
  }
  // Adds bytes with no header or checks, for damaged and truncated records.
  StoreBytes& Raw(const std::string& b) {
    bytes += b;
    return *this;
  }
};

// XOR with one byte undoes itself, so the same step that makes the stored form is the one that
// restores the text.
std::string Scramble(std::string s) {
  for (char& c : s) c = static_cast<char>(c ^ kOldScrambleByte);
  return s;
}

class StoreReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into the pattern, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qelsetupstoreXXXXXX";
    dir_ = mkdtemp(pattern);
    setenv("QEL_WINDIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name = "main.idx") const { return "C:" + dir_ + "/" + name; }
  std::string Host(const std::string& name = "main.idx") const { return dir_ + "/" + name; }
  // Writes bytes and opens them; the open result.
  int Open(const StoreBytes& s, SetupStore** store) {
    WriteHostFile(Host(), s.bytes);
    return SetupStoreOpen(Path().c_str(), store);
  }
  std::string Read(SetupStore* store, uint32_t gid, bool* prot = nullptr) {
    uint32_t length = 0;
    // With no buffer given the library allocates the result, and it is released below with free. A
    // null result becomes "<missing>", which keeps it apart from a record that is there but empty.
    uint8_t* data = SetupStoreRead(store, gid, nullptr, 0, &length, prot);
    if (data == nullptr) return "<missing>";
    std::string s(reinterpret_cast<char*>(data), length);
    std::free(data);
    return s;
  }
  std::string dir_;
};

TEST_F(StoreReader, OpensAndReadsStoresAsTheyAreFound) {
  // A full record header with a wrong mark, "R2D3", and a zero where its own offset belongs. Gid 7
  // must therefore never be found.
  const std::string kDamage = "R2D3" + U32(7) + U32(3) + U16('b') + U32(0) + U32(0) + U32(0) + "xyz";
  // In the case of the record cut short, the length 0xFFFFFFF0 also tries the arithmetic: added to
  // the 26-byte header in 32 bits it wraps to 10, which would seem to fit in the file.
  struct Case {
    const char* name;
    StoreBytes store;
    int open;
    std::vector<std::pair<uint32_t, std::string>> reads;
  } cases[] = {
      {"later live record of one gid wins",
       StoreBytes::Newer().Rec(5, "first").Rec(6, "other").Rec(5, "second"), kStoreOpened,
       {{5, "second"}, {6, "other"}}},
      {"deleted records are passed over",
       StoreBytes::Newer().Rec(5, "live").Rec(5, "gone!", 'b' | kFlagDeleted).Rec(8, "old", 'b' | kFlagDeleted),
       kStoreOpened, {{5, "live"}, {8, "<missing>"}}},
      {"damage in the middle is passed over",
       StoreBytes::Newer().Rec(1, "one").Raw(kDamage).Rec(2, "two").Rec(3, "three"), kStoreOpened,
       {{1, "one"}, {2, "two"}, {3, "three"}, {7, "<missing>"}}},
      {"damage right before the last record fails the open",
       StoreBytes::Newer().Rec(1, "one").Raw(kDamage).Rec(2, "two"), kStoreDamaged, {}},
      {"a record cut short ends the store",
       StoreBytes::Newer().Rec(1, "one").Raw("R2D2" + U32(2) + U32(0xFFFFFFF0) + U16('b') + U32(0) + U32(0) + U32(0) + "ab"),
       kStoreOpened, {{1, "one"}, {2, "<missing>"}}},
      {"a header cut short ends the store", StoreBytes::Newer().Rec(1, "one").Raw("R2D2\x02"), kStoreOpened,
       {{1, "one"}}},
      {"an empty store", StoreBytes::Newer(), kStoreOpened, {{1, "<missing>"}}},
      {"a file shorter than a header", StoreBytes{"QEL", false}, kStoreOpened, {{1, "<missing>"}}},
      {"an older store", StoreBytes::Older().Rec(0x14000044, "2.5").Rec(9, "nine"), kStoreOpened,
       {{9, "nine"}, {0x14000044, "2.5"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupStore* store = nullptr;
    ASSERT_EQ(Open(c.store, &store), c.open);
    if (c.open != kStoreOpened) {
      // A failed open must hand back no store, so there is nothing to read or close.
      EXPECT_EQ(store, nullptr);
      continue;
    }
    for (auto& [gid, want] : c.reads) EXPECT_EQ(Read(store, gid), want) << gid;
    SetupStoreClose(store);
  }
}

TEST_F(StoreReader, ProtectedRecordsOfOlderStoresAreUnscrambled) {
  const uint16_t kProtected = 'b' | kFlagProtected;
  // All four stores have the newer file format, so only the version record can decide how a
  // protected record is read. 3.51 is the last case below the change at 4.0, and 12.1 shows that
  // versions are compared as numbers: as text it would sort before "4.0".
  struct Case {
    const char* version;
    std::string stored;
    std::string read;
    bool reportedProtected;
  } cases[] = {
      {"3.0", Scramble("password"), "password", false},
      {"3.51", Scramble("password"), "password", false},
      {"4.0", "enciphered", "enciphered", true},
      {"12.1", "enciphered", "enciphered", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SetupStore* store = nullptr;
    ASSERT_EQ(Open(StoreBytes::Newer().Rec(kGidVersion, c.version).Rec(0x140000D3, c.stored, kProtected).Rec(4, "plain"),
                   &store),
              kStoreOpened);
    // Starts as the opposite of the expected answer, so the check fails if the call leaves the
    // flag untouched.
    bool prot = !c.reportedProtected;
    EXPECT_EQ(Read(store, 0x140000D3, &prot), c.read);
    EXPECT_EQ(prot, c.reportedProtected);
    EXPECT_EQ(Read(store, 4, &prot), "plain");
    EXPECT_FALSE(prot);
    SetupStoreClose(store);
  }
}

TEST_F(StoreReader, TextsValuesAndBoundedReads) {
  SetupStore* store = nullptr;
  ASSERT_EQ(Open(StoreBytes::Newer()
                     .Rec(1, "0123456789abcdef")
                     .Rec(2, "0123456789abcde")
                     .Rec(3, std::string("\x01\x02\x03\x04\x05", 5))
                     .Rec(4, std::string("\x7F", 1))
                     .Rec(5, ""),
                 &store),
            kStoreOpened);
  // Sixteen bytes hold 15 characters and the ending zero. Record 1 is one character too long and
  // gives an empty text, not a cut one, while a missing record gives null and leaves the buffer
  // alone.
  char text[16] = "unchanged";
  EXPECT_STREQ(SetupStoreReadText(text, store, 1, sizeof text), "");  // 16 characters do not fit
  EXPECT_STREQ(SetupStoreReadText(text, store, 2, sizeof text), "0123456789abcde");
  std::strcpy(text, "unchanged");
  EXPECT_EQ(SetupStoreReadText(text, store, 99, sizeof text), nullptr);
  EXPECT_STREQ(text, "unchanged");
  // Values are read high byte first from at most four bytes: the fifth byte of record 3 is
  // ignored, and the single byte of record 4 is the whole value. A missing record reads as 0, just
  // as a stored zero would.
  EXPECT_EQ(SetupStoreReadValue(store, 3), 0x01020304u);
  EXPECT_EQ(SetupStoreReadValue(store, 4), 0x7Fu);
  EXPECT_EQ(SetupStoreReadValue(store, 99), 0u);
  EXPECT_EQ(SetupStoreRecordLength(store, 1), 16u);
  EXPECT_EQ(SetupStoreRecordLength(store, 5), 0u);
  uint8_t small[4];
  uint32_t length = 0;
  // Null has two meanings when the caller brings a buffer: no such record, or, as here, 16 bytes
  // that do not fit in 4.
  EXPECT_EQ(SetupStoreRead(store, 1, small, sizeof small, &length, nullptr), nullptr);  // longer than the buffer
  SetupStoreClose(store);
}

TEST_F(StoreReader, WritesInPlaceOrAtTheEndAndLeavesTheIndexToTheClient) {
  SetupStore* store = nullptr;
  ASSERT_EQ(Open(StoreBytes::Newer().Rec(1, "aaaa").Rec(2, "bbbb"), &store), kStoreOpened);
  WriteHostFile(Host("main.ind"), "index");
  size_t size = ReadHostFile(Host()).size();
  ASSERT_EQ(SetupStoreWrite(store, 1, "AAAA", 4, 0, false), 1);  // same length: where it was
  EXPECT_EQ(ReadHostFile(Host()).size(), size);
  ASSERT_EQ(SetupStoreWrite(store, 2, "longer", 6, 0, false), 1);  // the end, the old copy deleted
  ASSERT_EQ(SetupStoreWriteText(store, 3, "text"), 1);
  ASSERT_EQ(SetupStoreDelete(store, 1), 1);
  EXPECT_EQ(Read(store, 1), "<missing>");  // still indexed, read as missing
  EXPECT_EQ(SetupStoreRecordLength(store, 1), 0u);
  // The second delete finds no live record and reports 0.
  EXPECT_EQ(SetupStoreDelete(store, 1), 0);
  ASSERT_EQ(SetupStoreClose(store), 1);
  EXPECT_FALSE(std::filesystem::exists(Host("main.ind")));

  // What is on disk: every header where it belongs, with its flags.
  std::string out = Python("../core/db_reader.py", Host());
  // Record 1 is absent because it was deleted. The low byte of the flags is the type: 62 is 'b'
  // for the write with flags 0, and 74 is 't' for the one made as text.
  EXPECT_EQ(out,
            "00000002 2062 6 6c6f6e676572\n"
            "00000003 2074 4 74657874\n");
  std::string file = ReadHostFile(Host());
  // Record 1 starts at 25 and its data at 51. Deleting sets a flag and leaves the data in place,
  // so the value written there can still be read from the file.
  EXPECT_EQ(file.substr(25 + 26, 4), "AAAA");
  // Flags words (high bytes): record 1 deleted, record 2's old copy deleted.
  EXPECT_EQ(static_cast<uint8_t>(file[25 + 13]) & 0x04, 0x04);
  // Record 1 takes 26 + 4 bytes, so record 2's first copy starts at 55. The flags word is at 12 in
  // the header, low byte first, which puts its high byte at 13.
  EXPECT_EQ(static_cast<uint8_t>(file[55 + 13]) & 0x04, 0x04);

  // Reading alone leaves the index file alone.
  WriteHostFile(Host("main.ind"), "index");
  ASSERT_EQ(SetupStoreOpen(Path().c_str(), &store), kStoreOpened);
  EXPECT_EQ(Read(store, 2), "longer");
  SetupStoreClose(store);
  EXPECT_TRUE(std::filesystem::exists(Host("main.ind")));
}

// Writing at the end fails when the file may not grow: the old value is
// still the live one, in this run and when the store is opened again.
TEST_F(StoreReader, FailedWriteOfAnotherLengthKeepsTheOldValue) {
  SetupStore* store = nullptr;
  ASSERT_EQ(Open(StoreBytes::Newer().Rec(1, "kept"), &store), kStoreOpened);
  size_t size = ReadHostFile(Host()).size();
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process when a file passes its size limit; ignored, the write
  // just returns an error.
  signal(SIGXFSZ, SIG_IGN);
  // The file is 55 bytes and may grow to 63, but the new record needs 26 + 17, so the write breaks
  // off inside its header. Only the soft limit is lowered, since an ordinary process could not
  // raise the hard one again.
  struct rlimit small = {static_cast<rlim_t>(size + 8), old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int written = SetupStoreWrite(store, 1, "much longer value", 17, 0, false);
  // The limit holds for every file the process writes, so it is lifted before any check can print.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(Read(store, 1), "kept");
  SetupStoreClose(store);
  EXPECT_EQ(ReadHostFile(Host()).size(), size);  // nothing half-written stays
  ASSERT_EQ(SetupStoreOpen(Path().c_str(), &store), kStoreOpened);
  EXPECT_EQ(Read(store, 1), "kept");
  SetupStoreClose(store);
}

TEST_F(StoreReader, OlderStoresAreOnlyRead) {
  SetupStore* store = nullptr;
  ASSERT_EQ(Open(StoreBytes::Older().Rec(9, "nine"), &store), kStoreOpened);
  std::string before = ReadHostFile(Host());
  // The new value has the old one's length, so even a write in place is refused.
  EXPECT_EQ(SetupStoreWrite(store, 9, "NINE", 4, 0, false), 0);
  EXPECT_EQ(SetupStoreDelete(store, 9), 0);
  SetupStoreClose(store);
  EXPECT_EQ(ReadHostFile(Host()), before);
}

TEST_F(StoreReader, FindsTheStoreOfAnIdAmongTheFolderFiles) {
  // Two files that must not match: the right format with another id, and a signature cut short.
  WriteHostFile(Host("a.lst"), StoreBytes::Newer(0x30).bytes);
  WriteHostFile(Host("b.bin"), "QELDB-2");
  WriteHostFile(Host("c.old"), StoreBytes::Older(kMainStoreId).Rec(1, "old").bytes);
  std::string lower = StoreBytes::Newer().Rec(1, "new").bytes;
  // The letters of the signature are matched without regard to case.
  lower.replace(0, 5, "qeldb");
  WriteHostFile(Host("d.idx"), lower);
  char path[MAX_PATH];
  ASSERT_NE(SetupStoreFind(("C:" + dir_).c_str(), kMainStoreId, path, sizeof path), nullptr);
  // Both c.old and d.idx carry the id wanted; c.old is the one expected until it is removed. The
  // name is joined with a backslash even though the folder was given with slashes.
  EXPECT_EQ(std::string(path), "C:" + dir_ + "\\c.old");
  std::filesystem::remove(Host("c.old"));
  SetupStore* store = nullptr;
  ASSERT_EQ(SetupStoreFindAndOpen(("C:" + dir_).c_str(), kMainStoreId, &store), kStoreOpened);
  EXPECT_EQ(Read(store, 1), "new");
  SetupStoreClose(store);
  EXPECT_EQ(SetupStoreFindAndOpen(("C:" + dir_).c_str(), 0x31, &store), kStoreMissing);
  // A file that does not exist is missing, unlike one too short for a header, which opens as an
  // empty store.
  EXPECT_EQ(SetupStoreOpen(Path("none.idx").c_str(), &store), kStoreMissing);
}

TEST(RecordIds, FromTheirTexts) {
  // The last three numbers fill 8, 8 and 16 bits: 20-3-26 gives 0x14, 0x03 and 0x001A, and in
  // 1-2-3-4 the 1 drops out. Spaces around numbers are ignored, but an empty or non-numeric part
  // makes the whole id 0.
  struct Case {
    const char* text;
    uint32_t gid;
  } cases[] = {
      {"20-0-2", 0x14000002},  {"20-255-21", 0x14FF0015}, {"995", 995},         {"0-995", 995},
      {"20-2-0 ", 0x14020000}, {" 20 - 3 - 26 ", 0x1403001A}, {"1-2-3-4", 0x02030004},
      {"", 0},                 {"20--2", 0},                {"20-0-", 0},       {"abc", 0},
      {"20-x-1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GidFromText(c.text), c.gid) << '"' << c.text << '"';
  // The major number goes in the high 16 bits and the minor in the low ones, so 3.51 gives 3 and
  // 0x33. A major number too large loses its top bits: 70000 is 0x11170, of which 0x1170 remains.
  struct Version {
    const char* text;
    uint32_t number;
  } versions[] = {{"4.0", 0x40000}, {"3.51", 0x30033}, {"4", 0x40000}, {"", 0}, {"70000.1", 0x11700001}};
  for (const Version& v : versions) EXPECT_EQ(VersionNumber(v.text), v.number) << v.text;
}

}  // namespace
