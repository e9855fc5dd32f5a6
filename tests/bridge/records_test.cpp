// The stored records: their exact offsets, the conversion of the older
// layouts at start, and records read only within their real length.
#include <cstring>

#include "qel/database.h"
#include "qel/mem.h"
#include "bridge_internal.h"
#include "records.h"
#include "list_bytes.h"
#include "tool_fixture.h"

namespace bridgetest {
namespace {

using namespace qelbridge;

// Pins the byte offsets of the stored records by building raw byte strings, passing them through
// the lists or the record readers, and checking single positions in the result. OldApp and
// OldComponent make records of the older layout, Put stores them and Get fetches them back. The
// conversion runs inside ToolInit, so the older records must be in their lists before Start() is
// called; the constructor therefore holds back the start that the base fixture would otherwise
// make in SetUp. The remaining tests call the readers and writers directly and never start the
// tool.
class Records : public ToolTest {
 protected:
  Records() { startTool_ = false; }
};

// Writes the low byte first: 0x15000003 at 16 becomes 03 00 00 15. Nothing checks the range, so at
// + 3 must lie inside the string.
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
// Writes no terminating zero; the text ends only because the buffer was filled with zeros. The
// text must also fit behind its offset, or replace would lengthen the record.
void PutText(std::string& b, size_t at, const std::string& text) { b.replace(at, text.size(), text); }
// A missing record and an empty one both come back as "", which is how the conversion test sees
// that a deleted record stayed away.
std::string Get(uint16_t slot, uint32_t key) {
  uint32_t length = 0;
  void* data = List_GetSized(slot, key, nullptr, 0, &length);
  if (data == nullptr) return "";
  std::string bytes(static_cast<char*>(data), length);
  Mem_Free2(data);
  return bytes;
}

// A failed ASSERT leaves only this helper, so the calling test carries on after it.
void Put(uint16_t slot, uint32_t key, const std::string& bytes) {
  ASSERT_EQ(List_Put(slot, key, bytes.data(), static_cast<uint32_t>(bytes.size())), 1u);
}

// An application record of the older layout (1582 bytes).
std::string OldApp(uint32_t id, uint32_t flags, const std::string& program) {
  std::string b(1582, '\0');
  Put32(b, 0, id);
  Put32(b, 8, 3);
  Put32(b, 12, flags);
  // This id ties an application to its component list: application 1 gets 0x15000003, the id under
  // which the test creates APP1.LST.
  Put32(b, 16, 0x15000002 + id);
  PutText(b, 282, "C:\\Games");
  PutText(b, 542, program);
  PutText(b, 802, "Title " + std::to_string(id));
  return b;
}

// A component record of the older layout: 1489-byte head, files behind.
std::string OldComponent(uint32_t fileId, const std::string& subfolder, uint32_t files) {
  std::string b(1489 + 307 * files, '\0');
  Put32(b, 4, 0x00040000);  // flags
  Put32(b, 8, files);
  // The stored transfer begins at 12 and keeps its own inner offsets, 11 for the file id and 177
  // for the file name, the same ones the transfer record test checks.
  Put32(b, 12 + 11, fileId);  // the stored transfer's file id
  PutText(b, 12 + 177, "ARCH.ZIP");
  PutText(b, 969, subfolder);
  PutText(b, 1229, "C:\\Games\\setup.exe");
  for (uint32_t i = 0; i < files; ++i) {
    PutText(b, 1489 + 307 * i, "file" + std::to_string(i) + ".dat");
    // Each file entry takes 307 bytes with its number at 299, so the second entry's number lies at
    // 1489 + 307 + 299 = 2095. Values of 100 + i differ per file, so swapped entries would show.
    Put32(b, 1489 + 307 * i + 299, 100 + i);
  }
  return b;
}

TEST_F(Records, OlderRecordsAreConvertedWhenTheToolStarts) {
  ASSERT_EQ(List_Create("Apps.Lst", LIST_APPS, 0), 1u);
  const uint16_t apps = List_Open(LIST_APPS);
  const std::vector<uint8_t> header = AppListHeader();
  Put(apps, 0, std::string(header.begin(), header.end()));
  Put(apps, 1, OldApp(1, 0, "Games\\foo.exe"));
  // The same program path as application 1, but with flag 0x400 the path is expected to stay whole
  // and the subfolder empty.
  Put(apps, 2, OldApp(2, 0x400, "Games\\foo.exe"));
  Put(apps, 3, OldApp(3, 0, "Games\\foo.exe"));
  List_Delete(apps, 3);
  ExAppRecord current{};
  current.id = 4;
  current.listId = 0x15000006;
  CopyField(current.program, "Dir\\kept.exe");
  const std::vector<uint8_t> currentBytes = WriteAppRecord(current);
  Put(apps, 4, std::string(currentBytes.begin(), currentBytes.end()));
  // Components of application 1, and of application 4 (never walked).
  ASSERT_EQ(List_Create("APP1.LST", 0x15000003, 0), 1u);
  const uint16_t comps = List_Open(0x15000003);
  // Three shapes of subfolder: the first part is dropped, so "Games\Comp" gives "Comp" and
  // "Games\One\Two" gives "One\Two", while a name with no backslash gives an empty text.
  Put(comps, 0x71, OldComponent(0x71, "Games\\Comp", 2));
  Put(comps, 0x72, OldComponent(0x72, "NoSlash", 0));
  Put(comps, 0x73, OldComponent(0x73, "Games\\One\\Two", 1));
  ASSERT_EQ(List_Create("APP4.LST", 0x15000006, 0), 1u);
  // An older component under an application record that is already current. It must keep its 1489
  // bytes, since only the lists of converted applications are walked.
  Put(List_Open(0x15000006), 0x81, OldComponent(0x81, "A\\B", 0));

  ASSERT_EQ(Start(), 0);

  struct AppCase {
    uint32_t id;
    const char* subfolder;
    const char* program;
  } appCases[] = {{1, "Games", "foo.exe"}, {2, "", "Games\\foo.exe"}};
  for (const AppCase& c : appCases) {
    SCOPED_TRACE(c.id);
    const std::string r = Get(apps, c.id);
    // The older 1582 bytes grow by 1028 at the end, so program and title keep their offsets 542
    // and 802, and the word at 1582 is the first one added.
    ASSERT_EQ(r.size(), 2610u);
    EXPECT_EQ(std::string(r.c_str() + 22), c.subfolder);
    EXPECT_EQ(std::string(r.c_str() + 542), c.program);
    EXPECT_EQ(std::string(r.c_str() + 802), "Title " + std::to_string(c.id));
    EXPECT_EQ(Le32(r, 1582), 0x4000u);
  }
  EXPECT_EQ(Get(apps, 3), "");  // deleted: skipped, not brought back
  EXPECT_EQ(Get(apps, 4), std::string(currentBytes.begin(), currentBytes.end()));
  EXPECT_EQ(Get(List_Open(0x15000006), 0x81).size(), 1489u);  // its list was not walked

  struct ComponentCase {
    uint32_t key;
    const char* subfolder;
    uint32_t files;
  } componentCases[] = {{0x71, "Comp", 2}, {0x72, "", 0}, {0x73, "One\\Two", 1}};
  for (const ComponentCase& c : componentCases) {
    SCOPED_TRACE(c.key);
    const std::string r = Get(comps, c.key);
    // The head grows from 1489 to 1497 by two words. The layout mark at 0 moves flags and file
    // count by 4, and the status at 16 moves all that follows by 8: the transfer from 12 to 20,
    // the subfolder from 969 to 977.
    ASSERT_EQ(r.size(), 1497u + 307 * c.files);
    EXPECT_EQ(Le32(r, 0), 1u);              // layout mark
    EXPECT_EQ(Le32(r, 8), 0x00040000u);     // flags moved
    EXPECT_EQ(Le32(r, 12), c.files);
    EXPECT_EQ(Le32(r, 16), 4u);             // status of a converted record
    EXPECT_EQ(Le32(r, 20 + 11), c.key);     // the stored transfer
    EXPECT_EQ(std::string(r.c_str() + 977), c.subfolder);
    EXPECT_EQ(std::string(r.c_str() + 1237), "C:\\Games\\setup.exe");
    for (uint32_t i = 0; i < c.files; ++i) {
      EXPECT_EQ(std::string(r.c_str() + 1497 + 307 * i), "file" + std::to_string(i) + ".dat");
      EXPECT_EQ(Le32(r, 1497 + 307 * i + 299), 100 + i);
    }
  }
}

// A record's texts end within their fields and its file count never runs
// past its bytes, whatever the record says.
TEST_F(Records, DamagedRecordsAreReadWithinTheirLength) {
  ExComponentRecord c{};
  c.componentId = 9;
  AddComponentFile(&c, "a.dat", "2000-01-01 00:00", 5);
  std::vector<uint8_t> bytes = WriteComponentRecord(c);
  ASSERT_EQ(bytes.size(), 1497u + 307);
  // The count is stored low byte first, so E8 03 reads as 0x03E8 = 1000, while the bytes behind
  // the head hold one entry of 307.
  bytes[12] = 0xE8;  // 1000 files claimed
  bytes[13] = 0x03;
  // Fills the whole field from 977 up to 1237, where the next text begins. The reader has to cut
  // it to 259 characters to have room for the zero.
  memset(bytes.data() + 977, 'x', 260);  // a subfolder without its zero
  ExComponentRecord read;
  ASSERT_TRUE(ReadComponentRecord(bytes.data(), static_cast<uint32_t>(bytes.size()), &read));
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_STREQ(read.files[0].name, "a.dat");
  EXPECT_EQ(strlen(read.subfolder), 259u);
  // One byte less than the fixed head is refused outright, unlike a wrong count, which is only cut
  // down.
  EXPECT_FALSE(ReadComponentRecord(bytes.data(), 1496, &read));
  bytes[0] = 0;  // no layout mark
  EXPECT_FALSE(ReadComponentRecord(bytes.data(), static_cast<uint32_t>(bytes.size()), &read));

  ExAppRecord a{};
  std::vector<uint8_t> app = WriteAppRecord(a);
  // Lengths just beside the two layout sizes, 1582 and 2610, and zero. The buffer is grown when
  // the length exceeds it, so the call never claims bytes that are not there.
  for (uint32_t length : {0u, 1581u, 1583u, 2609u, 2611u}) {
    app.resize(length > app.size() ? length : app.size());
    EXPECT_FALSE(ReadAppRecord(app.data(), length, &a)) << length;
  }
}

TEST_F(Records, TheTransferRecordKeepsItsStoredOffsets) {
  XferRecord x{};
  x.flags = 0x0181;
  x.replyFlag = 1;
  x.blockNumber = 0x11223344;
  x.fileId = 0x00012AB4;
  x.size = 777;
  x.received = 555;
  CopyField(x.displayName, "Shown");
  CopyField(x.fileName, "00012ab4.spl");
  CopyField(x.folder, "C:\\app\\spool");
  uint8_t b[XFER_RECORD_SIZE];
  XferRecordWrite(x, b);
  const std::string s(reinterpret_cast<char*>(b), sizeof b);
  // The casts matter where char is signed: the byte 0x81 would otherwise turn negative and spoil
  // the combined value.
  EXPECT_EQ(static_cast<uint8_t>(s[0]) | static_cast<uint8_t>(s[1]) << 8, 0x0181);
  EXPECT_EQ(s[2], 1);
  EXPECT_EQ(Le32(s, 7), 0x11223344u);
  EXPECT_EQ(Le32(s, 11), 0x00012AB4u);
  EXPECT_EQ(Le32(s, 19), 777u);
  EXPECT_EQ(Le32(s, 23), 555u);
  EXPECT_EQ(std::string(s.c_str() + 52), "Shown");
  EXPECT_EQ(std::string(s.c_str() + 177), "00012ab4.spl");
  EXPECT_EQ(std::string(s.c_str() + 437), "C:\\app\\spool");
  XferRecord back;
  ASSERT_TRUE(XferRecordRead(b, sizeof b, &back));
  // Compares the whole field, including the zeros behind the name, not just the text.
  EXPECT_EQ(memcmp(&back.fileName, &x.fileName, sizeof x.fileName), 0);
  EXPECT_FALSE(XferRecordRead(b, XFER_RECORD_SIZE - 1, &back));
}

}  // namespace
}  // namespace bridgetest
