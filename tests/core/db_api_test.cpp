// The DB_* calls on the main store: values, strings, bounded reads, whole
// lengths, the GID allocator, icon redirection, expiry, protected records
// through a recording security stand-in, the disk-full box and a damaged
// index.
#include <cstring>

#include "db_test_env.h"
#include "plat/disk.h"
#include "windows.h"
#include "qel/bus.h"
#include "qel/gid_names.h"
#include "qel/mem.h"

namespace {

using dbtest::DbTest;
using DbApi = DbTest;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) { return list; }

TEST_F(DbApi, ValuesAreBigEndianAndLongRecordsAreRefused) {
  ASSERT_EQ(DB_Put(0x14000200, Bytes({1, 2}).data(), 2), 1u);
  ASSERT_EQ(DB_Put(0x14000201, Bytes({0, 0, 1, 0}).data(), 4), 1u);
  ASSERT_EQ(DB_Put(0x14000202, Bytes({1, 2, 3, 4, 5}).data(), 5), 1u);
  EXPECT_EQ(DB_GetValue(0x14000200), 0x0102u);
  EXPECT_EQ(DB_GetValue(0x14000201), 256u);
  EXPECT_EQ(QelOperatorLogCount(), 0);
  EXPECT_EQ(DB_GetValue(0x14000202), 0u);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_STREQ(box.text, "Record 20-0-514, Length 5 is being incorrectly referenced as a value.");
  EXPECT_EQ(DB_GetValue(0x14000203), 0u);
}

TEST_F(DbApi, EmptyRecordReadsAsMissingButGetGivesAnEmptyString) {
  ASSERT_EQ(DB_Put(0x300, nullptr, 0), 1u);
  EXPECT_EQ(DB_Exists(0x300), 0u);
  EXPECT_EQ(DB_GetLength(0x300), 0u);
  char* data = static_cast<char*>(DB_Get(0x300, nullptr, "t"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], '\0');
  Mem_Free2(data);
  EXPECT_EQ(DB_Put(0x301, nullptr, 3), 0u);
}

TEST_F(DbApi, BoundedReadsNeverWritePastTheBuffer) {
  ASSERT_EQ(DB_Put(0x400, "hello", 5), 1u);
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(DB_GetStringSized(0x400, buffer, 5), nullptr);  // needs 6
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(DB_GetStringSized(0x400, buffer, 6), buffer);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(buffer[6], '#');
  uint32_t length = 0;
  EXPECT_EQ(DB_GetSized(0x400, buffer, 4, &length), nullptr);
  EXPECT_EQ(DB_GetSized(0x400, buffer, 5, &length), buffer);
  EXPECT_EQ(length, 5u);
}

TEST_F(DbApi, LengthsOfSixtyFourKiBAndMoreAreWhole) {
  for (uint32_t size : {65535u, 65536u, 70000u}) {
    std::vector<uint8_t> value(size, 0x5A);
    ASSERT_EQ(DB_Put(0x500, value.data(), size), 1u);
    EXPECT_EQ(DB_Exists(0x500), size);
    uint32_t length = 0;
    void* data = DB_GetSized(0x500, nullptr, 0, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, size);
    Mem_Free2(data);
  }
}

TEST_F(DbApi, GidAllocatorWrapsToLow) {
  const uint8_t low[4] = {100, 0, 0, 0}, high[4] = {102, 0, 0, 0}, next[4] = {102, 0, 0, 0};
  ASSERT_EQ(DB_Put(GID_ALLOC_LOW, low, 4), 1u);
  ASSERT_EQ(DB_Put(GID_ALLOC_HIGH, high, 4), 1u);
  ASSERT_EQ(DB_Put(GID_ALLOC_NEXT, next, 4), 1u);
  Reopen();
  EXPECT_EQ(DB_CreateGID(), 102u);
  EXPECT_EQ(DB_CreateGID(), 100u);
  uint8_t stored[4];
  ASSERT_NE(DB_GetSized(GID_ALLOC_NEXT, stored, 4, nullptr), nullptr);
  EXPECT_EQ(stored[0], 101);
}

TEST_F(DbApi, DefaultsOfAnEmptyStore) {
  EXPECT_EQ(DB_CreateGID(), 0xFF00F000u);
  uint8_t stored[4];
  ASSERT_NE(DB_GetSized(GID_ALLOC_NEXT, stored, 4, nullptr), nullptr);
  EXPECT_EQ(dbtest::Le32(std::vector<uint8_t>(stored, stored + 4), 0), 0xFF00F001u);
  EXPECT_EQ(DB_GuessType(0x01000001), 'p');
  EXPECT_EQ(DB_GuessType(0x28000001), 'a');
  EXPECT_EQ(DB_GuessType(0x14000001), 'b');
}

TEST_F(DbApi, IconRedirectionReadsTheSubstitute) {
  ASSERT_EQ(DB_Put(GID_DEFAULT_ICON_FALLBACK, "icon", 4), 1u);
  ASSERT_EQ(DB_Put(0x01000777, Bytes({9}).data(), 1), 1u);
  EXPECT_EQ(DB_SetIconToUseDefault(0x01000777), 0u);
  EXPECT_EQ(DB_Exists(0x01000777), 4u);
  EXPECT_EQ(DB_GetValue(0x01000777), 9u);
}

TEST_F(DbApi, ExpiredRecordIsDeletedWhenRead) {
  const uint16_t flags = 0x0862;
  ASSERT_EQ(DB_PutEx(0x600, "x", 1, &flags), 1u);
  ASSERT_EQ(DB_PutEx(0x601, "y", 1, &flags), 1u);
  DatabaseTerminate();
  // Expiry 10 on the first record (its header is the first after the store
  // header); every caller of the API writes expiry 0.
  auto bytes = dbtest::ReadHostFile(dir_.idb() + "main.idx");
  bytes[25 + 18] = 10;
  dbtest::WriteHostFile(dir_.idb() + "main.idx", bytes);
  ASSERT_EQ(DatabaseInit(dir_.win().c_str()), 1u);
  DB_SetSessionStamp(9);
  EXPECT_EQ(DB_Exists(0x600), 1u);
  void* data = DB_Get(0x600, nullptr, "t");
  EXPECT_NE(data, nullptr);
  Mem_Free2(data);
  DB_SetSessionStamp(10);
  EXPECT_EQ(DB_Get(0x600, nullptr, "t"), nullptr);
  EXPECT_EQ(DB_Exists(0x600), 0u);
  data = DB_Get(0x601, nullptr, "t");  // expiry 0 never ends
  EXPECT_NE(data, nullptr);
  Mem_Free2(data);
}

// The security tool's stand-in: inverts every byte and records the calls.
std::vector<uint16_t> g_securityCalls;
QelWord Security(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if ((msg != 3 && msg != 4) || nargs != 4) return 0;
  g_securityCalls.push_back(static_cast<uint16_t>(msg));
  const uint8_t* in = reinterpret_cast<const uint8_t*>(args[0]);
  uint32_t length = static_cast<uint16_t>(args[1]);
  uint8_t* out = static_cast<uint8_t*>(Mem_StdAlloc2(length + 3, 0));
  for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(~in[i]);
  out[length] = out[length + 1] = 0xEE;  // enciphered data is 2 bytes longer
  *reinterpret_cast<void**>(args[2]) = out;
  *reinterpret_cast<uint16_t*>(args[3]) = static_cast<uint16_t>(msg == 3 ? length + 2 : length - 2);
  *result = 0;
  return 0;
}

TEST_F(DbApi, ProtectedRecordsGoThroughTheSecurityTool) {
  ASSERT_EQ(ToolRegister(TOOL_CLASS_MSG, SVC_SECURITY, Security, "sec", 0), 1u);
  g_securityCalls.clear();
  const uint16_t flags = 0x0262;
  ASSERT_EQ(DB_PutEx(0x700, "secret", 6, &flags), 1u);
  EXPECT_EQ(DB_GetLength(0x700), 8u);  // the enciphered length
  uint32_t length = 0;
  char* plain = static_cast<char*>(DB_GetSized(0x700, nullptr, 0, &length));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(std::string(plain, length), "secret");
  EXPECT_EQ(plain[6], '\0');
  Mem_Free2(plain);
  char buffer[64];
  EXPECT_EQ(DB_GetSized(0x700, buffer, sizeof buffer, nullptr), nullptr);  // never into a caller's buffer
  std::vector<uint8_t> big(32701, 1);
  EXPECT_EQ(DB_PutEx(0x701, big.data(), 32701, &flags), 0u);
  EXPECT_EQ(g_securityCalls, (std::vector<uint16_t>{3, 4}));
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SECURITY, Security);
}

TEST_F(DbApi, IndexPointingAtAnotherRecordIsRebuilt) {
  ASSERT_EQ(DB_Put(0x800, "first", 5), 1u);
  ASSERT_EQ(DB_Put(0x801, "second", 6), 1u);
  DatabaseTerminate();
  // Point the entry of 0x800 at 0x801's header (offsets at node 0 + 82).
  auto index = dbtest::ReadHostFile(dir_.idb() + "main.ind");
  uint32_t second = dbtest::Le32(index, 16 + 82 + 4);
  for (int k = 0; k < 4; ++k) index[16 + 82 + k] = static_cast<uint8_t>(second >> (8 * k));
  dbtest::WriteHostFile(dir_.idb() + "main.ind", index);
  ASSERT_EQ(DatabaseInit(dir_.win().c_str()), 1u);
  char* text = DB_GetString(0x800, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "first");
  Mem_Free2(text);
  EXPECT_EQ(QelOperatorLogCount(), 0);
}

// Only the data file is synced on each write: after a crash of the machine
// the index on disk may be older than the data. The next open catches it up:
// a record added since, one rewritten with another length (appended, the old
// one deleted) and one deleted since all read as they were last written.
TEST_F(DbApi, IndexOlderThanTheDataIsCaughtUpAtOpen) {
  ASSERT_EQ(DB_Put(0x810, "one", 3), 1u);
  ASSERT_EQ(DB_Put(0x811, "two", 3), 1u);
  Reopen();
  const auto synced = dbtest::ReadHostFile(dir_.idb() + "main.ind");
  ASSERT_EQ(DB_Put(0x812, "three", 5), 1u);
  ASSERT_EQ(DB_Put(0x810, "one, longer", 11), 1u);
  ASSERT_EQ(DB_Delete(0x811), 1u);
  DatabaseTerminate();
  dbtest::WriteHostFile(dir_.idb() + "main.ind", synced);
  ASSERT_EQ(DatabaseInit(dir_.win().c_str()), 1u);
  const struct {
    uint32_t gid;
    const char* text;
  } rows[] = {{0x810, "one, longer"}, {0x811, nullptr}, {0x812, "three"}};
  for (const auto& row : rows) {
    char* text = DB_GetString(row.gid, nullptr);
    if (row.text == nullptr) {
      EXPECT_EQ(text, nullptr) << std::hex << row.gid;
    } else {
      ASSERT_NE(text, nullptr) << std::hex << row.gid;
      EXPECT_STREQ(text, row.text);
    }
    Mem_Free2(text);
  }
  EXPECT_EQ(QelOperatorLogCount(), 0);
}

// At open a last record that promises more data than the file holds is a
// cut-short append and is cut away; a record inside the file whose length
// was damaged looks the same, but the index names records behind it, and
// the file is left whole so that they stay readable.
TEST_F(DbApi, OnlyACutShortLastRecordIsCutAtOpen) {
  ASSERT_EQ(DB_Put(0x820, "first", 5), 1u);
  ASSERT_EQ(DB_Put(0x821, "second", 6), 1u);
  ASSERT_EQ(DB_Put(0x822, "third", 5), 1u);
  DbRecordHeader* second = DB_GetRecordDescriptor(0x821);
  DbRecordHeader* third = DB_GetRecordDescriptor(0x822);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  const uint32_t secondAt = second->ownOffset, thirdAt = third->ownOffset;
  Mem_Free2(second);
  Mem_Free2(third);
  DatabaseTerminate();
  const std::vector<uint8_t> whole = MainFile();
  const std::vector<uint8_t> index = dbtest::ReadHostFile(dir_.idb() + "main.ind");
  struct Case {
    const char* what;
    uint32_t damagedAt;
    size_t keep;  // bytes of the file kept before the damage
    std::vector<uint32_t> readable;
    size_t sizeAfter;
  } cases[] = {
      {"last record cut short", thirdAt, thirdAt + 26 + 2, {0x820, 0x821}, thirdAt},
      {"length damaged inside", secondAt, whole.size(), {0x820, 0x822}, whole.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep));
    for (int i = 0; i < 4; ++i) bytes[c.damagedAt + 8 + i] = i == 0 ? 0x00 : 0x10;  // length 0x10101000
    dbtest::WriteHostFile(dir_.idb() + "main.idx", bytes);
    dbtest::WriteHostFile(dir_.idb() + "main.ind", index);
    ASSERT_EQ(DatabaseInit(dir_.win().c_str()), 1u);
    for (uint32_t gid : c.readable) EXPECT_NE(DB_GetLength(gid), 0u) << std::hex << gid;
    DatabaseTerminate();
    EXPECT_EQ(MainFile().size(), c.sizeAfter);
  }
  dbtest::WriteHostFile(dir_.idb() + "main.idx", whole);
  dbtest::WriteHostFile(dir_.idb() + "main.ind", index);
  ASSERT_EQ(DatabaseInit(dir_.win().c_str()), 1u);
}

// The out-of-disk-space box: Retry after space came back, Ignore, and
// Abort with its sign-off and WM_CLOSE.
int g_connectedAsked = 0, g_signOffs = 0;
QelWord Dice(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != 42) return 0;
  ++g_connectedAsked;
  *result = 1;
  return 1;
}
QelWord Session(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg == 1 && nargs == 3 && args[0] == 0 && args[1] == 1 && args[2] == 0) ++g_signOffs;
  *result = 1;
  return 0;
}
int FreeSpaceThenRetry(const QelUiRequest*, void*) {
  QelDiskClearFreeBytes('C');
  return IDRETRY;
}

TEST_F(DbApi, DiskFullBoxRetryIgnoreAbort) {
  ASSERT_EQ(DB_Put(0x900, "old", 3), 1u);
  QelDiskSetFreeBytes('C', 10);
  QelOperatorAnswer retry = {};
  retry.kind = QEL_UI_MESSAGEBOX;
  retry.callback = FreeSpaceThenRetry;
  QelOperatorQueue(&retry);
  EXPECT_EQ(DB_Put(0x900, "newer", 5), 1u);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_STREQ(box.title, "Qelora for Windows");
  EXPECT_STREQ(box.text, "There is not enough hard drive space to continue. Please free some space, then select Retry.");
  EXPECT_STREQ(box.buttons, "Abort Retry Ignore");
  EXPECT_EQ(box.style, 0x2112u);

  QelDiskSetFreeBytes('C', 10);
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDIGNORE);
  EXPECT_EQ(DB_Put(0x900, "longest", 7), 0u);
  char* text = DB_GetString(0x900, nullptr);  // the previous value stays
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "newer");
  Mem_Free2(text);
  EXPECT_EQ(DB_Put(0x900, "NEWER", 5), 1u);  // in place needs no space

  ASSERT_EQ(ToolRegister(TOOL_CLASS_MSG, SVC_DICE, Dice, "dice", 0), 1u);
  ASSERT_EQ(ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, Session, "session", 0), 1u);
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDABORT);
  EXPECT_EQ(DB_Put(0x901, "x", 1), 0u);
  EXPECT_EQ(g_connectedAsked, 1);
  EXPECT_EQ(g_signOffs, 1);
  int boxes = QelOperatorLogCount();
  EXPECT_EQ(DB_Put(0x902, "y", 1), 0u);  // no box once aborted
  EXPECT_EQ(QelOperatorLogCount(), boxes);
  QelDiskClearFreeBytes('C');
  ToolUnRegister(TOOL_CLASS_MSG, SVC_DICE, Dice);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, Session);
}

}  // namespace
