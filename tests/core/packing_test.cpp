// Packing structures into frames, against fixtures written from the frame
// layout by tests/data/core/packing/make_fixtures.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qel/mem.h"
#include "qel/packing.h"

namespace {

struct Rec {
  uint8_t a;
  uint16_t b;
  int16_t c;
  uint32_t d;
  char* s;
  void* b16;
  uint16_t len16;
  void* b32;
  uint32_t len32;
  uint8_t raw[6];
  char name[8];
};

#define OFF(f) static_cast<uint16_t>(offsetof(Rec, f))
const HeapFieldTableOf<10> kRecTable = {
    sizeof(Rec),
    {{1, 1, OFF(a), 0},
     {2, 2, OFF(b), 0},
     {3, 3, OFF(c), 0},
     {4, 4, OFF(d), 0},
     {5, 5, OFF(s), 0},
     {6, 6, OFF(b16), OFF(len16)},
     {7, 7, OFF(b32), OFF(len32)},
     {8, 8, OFF(raw), 6},
     {9, 9, OFF(name), 8},
     {0, 0, 0, 0}}};
// Only the string field: for the long-string fixture.
const HeapFieldTableOf<2> kStringTable = {sizeof(Rec), {{5, 5, OFF(s), 0}, {0, 0, 0, 0}}};
const HeapFieldTableOf<1> kNoFields = {sizeof(Rec), {{0, 0, 0, 0}}};
#undef OFF

std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/core/packing/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

char* CoreString(const std::string& s) {
  char* p = static_cast<char*>(Mem_StdAlloc2(s.size() + 1, 0));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The record that fields.bin holds.
Rec FullRecord() {
  Rec r{};
  r.a = 0x11;
  r.b = 0x2233;
  r.c = -2;
  r.d = 0x44556677;
  r.s = CoreString("hello");
  r.b16 = Mem_StdAlloc2(3, 0);
  std::memcpy(r.b16, "\x01\x02\x03", 3);
  r.len16 = 3;
  r.b32 = nullptr;
  r.len32 = 2;
  std::memcpy(r.raw, "\x09\x08\x07\x06\x05\x04", 6);
  std::strcpy(r.name, "abc");
  return r;
}

std::vector<uint8_t> Collapse(const Rec& r, const HeapFieldTable* table) {
  uint32_t length = 0;
  auto* frame = static_cast<uint8_t*>(HeapCollapseData(&r, table, &length));
  EXPECT_NE(frame, nullptr);
  if (frame == nullptr) return {};
  std::vector<uint8_t> bytes(frame, frame + length);
  Mem_Free2(frame);
  return bytes;
}

TEST(Packing, EveryFieldTypeMatchesFixtureAndRoundTrips) {
  Rec r = FullRecord();
  std::vector<uint8_t> fixture = Fixture("fields.bin");
  EXPECT_EQ(Collapse(r, kRecTable.table()), fixture);

  uint32_t consumed = 0;
  auto* back = static_cast<Rec*>(HeapExpandData(fixture.data(), nullptr, kRecTable.table(), &consumed));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(consumed, fixture.size());
  EXPECT_EQ(back->a, 0x11);
  EXPECT_EQ(back->b, 0x2233);
  EXPECT_EQ(back->c, -2);
  EXPECT_EQ(back->d, 0x44556677u);
  EXPECT_STREQ(back->s, "hello");
  ASSERT_EQ(back->len16, 3);
  EXPECT_EQ(std::memcmp(back->b16, "\x01\x02\x03", 3), 0);
  ASSERT_EQ(back->len32, 2u);
  ASSERT_NE(back->b32, nullptr);
  EXPECT_EQ(std::memcmp(back->b32, "\0\0", 2), 0);
  EXPECT_EQ(std::memcmp(back->raw, r.raw, 6), 0);
  EXPECT_STREQ(back->name, "abc");
  EXPECT_EQ(HeapDestroyStruct(back, kRecTable.table()), 1u);
  Mem_Free2(back);
  HeapDestroyStruct(&r, kRecTable.table());
  EXPECT_EQ(HeapDestroyStruct(nullptr, kRecTable.table()), 0u);
}

TEST(Packing, EmptyTableGivesTwelveByteFrame) {
  Rec r{};
  std::vector<uint8_t> fixture = Fixture("empty.bin");
  EXPECT_EQ(Collapse(r, kNoFields.table()), fixture);
  uint32_t consumed = 0;
  Rec target{};
  target.d = 7;  // fields the frame lacks keep their values
  EXPECT_EQ(HeapExpandData(fixture.data(), &target, kNoFields.table(), &consumed), &target);
  EXPECT_EQ(consumed, 12u);
  EXPECT_EQ(target.d, 7u);
  uint32_t length = 0;
  EXPECT_EQ(HeapCollapseData(nullptr, kNoFields.table(), &length), nullptr);
  EXPECT_EQ(HeapExpandData(nullptr, nullptr, kNoFields.table(), &consumed), nullptr);
}

TEST(Packing, StringOverOneKilobyteGrowsBuffer) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += static_cast<char>('a' + i % 26);
  Rec r{};
  r.s = CoreString(text);
  std::vector<uint8_t> fixture = Fixture("long_string.bin");
  EXPECT_EQ(Collapse(r, kStringTable.table()), fixture);
  auto* back = static_cast<Rec*>(HeapExpandData(fixture.data(), nullptr, kStringTable.table(), nullptr));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back->s), text);
  HeapDestroyStruct(back, kStringTable.table());
  Mem_Free2(back);
  HeapDestroyStruct(&r, kStringTable.table());
}

TEST(Packing, AppendedFramesReadOneAfterAnother) {
  Rec full = FullRecord();
  Rec none{};  // string and blocks none, every number zero
  uint32_t offset = 0;
  void* buffer = HeapAppendCollapseData(&full, kRecTable.table(), nullptr, &offset);
  ASSERT_NE(buffer, nullptr);
  buffer = HeapAppendCollapseData(&none, kRecTable.table(), buffer, &offset);
  ASSERT_NE(buffer, nullptr);
  std::vector<uint8_t> fixture = Fixture("two_frames.bin");
  ASSERT_EQ(offset, fixture.size());
  EXPECT_EQ(std::memcmp(buffer, fixture.data(), offset), 0);
  Mem_Free2(buffer);

  uint32_t first = 0, second = 0;
  auto* one = static_cast<Rec*>(HeapExpandData(fixture.data(), nullptr, kRecTable.table(), &first));
  ASSERT_NE(one, nullptr);
  auto* two = static_cast<Rec*>(HeapExpandData(fixture.data() + first, nullptr, kRecTable.table(), &second));
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(first + second, fixture.size());
  EXPECT_STREQ(one->s, "hello");
  EXPECT_EQ(two->s, nullptr);
  EXPECT_EQ(two->b16, nullptr);
  EXPECT_EQ(two->name[0], '\0');
  for (Rec* r : {one, two}) {
    HeapDestroyStruct(r, kRecTable.table());
    Mem_Free2(r);
  }
  HeapDestroyStruct(&full, kRecTable.table());
  // A buffer must come with offset 0.
  offset = 5;
  EXPECT_EQ(HeapAppendCollapseData(&none, kRecTable.table(), nullptr, &offset), nullptr);
}

// A table of many items (more than the packer measures ahead) against a
// frame built here from the layout, appended behind another frame, and read
// back.
TEST(Packing, ManyItemsFrameMatchesTheLayout) {
  constexpr int kFields = 70;
  struct Many {
    char* s[kFields];
    uint32_t n;
  };
  HeapFieldTableOf<kFields + 2> table{};
  table.structSize = sizeof(Many);
  std::vector<uint8_t> expected = {'Q', 'E', 'L', 'H', 0, 0, 0, 0};
  Many m{};
  for (int i = 0; i < kFields; ++i) {
    const std::string text = std::string(i % 5, 'x') + std::to_string(i);
    m.s[i] = i % 7 == 3 ? nullptr : CoreString(text);
    const uint16_t id = static_cast<uint16_t>(i + 1);
    table.items[i] = {id, HEAP_FIELD_STRING, static_cast<uint16_t>(offsetof(Many, s) + i * sizeof(char*)), 0};
    const uint32_t length = m.s[i] != nullptr ? static_cast<uint32_t>(text.size()) : 0;
    expected.insert(expected.end(), {uint8_t(id), uint8_t(id >> 8), HEAP_FIELD_STRING, uint8_t(length), 0, 0, 0});
    if (m.s[i] != nullptr) expected.insert(expected.end(), text.begin(), text.end());
  }
  m.n = 0xA1B2C3D4;
  table.items[kFields] = {kFields + 1, HEAP_FIELD_U32, static_cast<uint16_t>(offsetof(Many, n)), 0};
  expected.insert(expected.end(), {kFields + 1, 0, HEAP_FIELD_U32, 0xD4, 0xC3, 0xB2, 0xA1, 'Q', 'E', 'L', 'F'});
  const uint32_t size = static_cast<uint32_t>(expected.size());
  for (int i = 0; i < 4; ++i) expected[4 + i] = static_cast<uint8_t>(size >> (8 * i));

  uint32_t length = 0;
  auto* frame = static_cast<uint8_t*>(HeapCollapseData(&m, table.table(), &length));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + length), expected);
  Mem_Free2(frame);

  Rec small = FullRecord();
  uint32_t offset = 0;
  void* buffer = HeapAppendCollapseData(&small, kRecTable.table(), nullptr, &offset);
  ASSERT_NE(buffer, nullptr);
  const uint32_t first = offset;
  buffer = HeapAppendCollapseData(&m, table.table(), buffer, &offset);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(offset, first + size);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(buffer) + first, expected.data(), size), 0);

  uint32_t consumed = 0;
  auto* back = static_cast<Many*>(HeapExpandData(static_cast<uint8_t*>(buffer) + first, nullptr, table.table(), &consumed));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(consumed, size);
  for (int i = 0; i < kFields; ++i) {
    if (m.s[i] == nullptr) {
      EXPECT_EQ(back->s[i], nullptr) << i;
    } else {
      EXPECT_STREQ(back->s[i], m.s[i]) << i;
    }
  }
  EXPECT_EQ(back->n, m.n);
  Mem_Free2(buffer);
  for (Many* p : {back, &m}) HeapDestroyStruct(p, table.table());
  Mem_Free2(back);
  HeapDestroyStruct(&small, kRecTable.table());
}

TEST(Packing, CharArrayLongerThanFieldIsCut) {
  // Item 9 (extra 8) holding 10 characters.
  const char text[] = "0123456789";
  std::vector<uint8_t> f = {'Q', 'E', 'L', 'H', 29, 0, 0, 0, 9, 0, 9, 10, 0, 0, 0};
  f.insert(f.end(), text, text + 10);
  f.insert(f.end(), {'Q', 'E', 'L', 'F'});
  ASSERT_EQ(f.size(), 29u);
  auto* r = static_cast<Rec*>(HeapExpandData(f.data(), nullptr, kRecTable.table(), nullptr));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->name, "0123456");
  Mem_Free2(r);
}

// Damaged frames fail without allocating from their numbers, without reading
// past the stated length, and leave a caller's structure as it was.
TEST(Packing, DamagedFrameRefused) {
  const std::vector<uint8_t> good = Fixture("fields.bin");
  // In fields.bin the string's length word lies at 32 and 47 bytes follow
  // it up to "QELF"; items start at 8, 12, 17 and 22.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int width;
  };
  const Case cases[] = {
      {"string length far beyond the frame", 32, 0xFFFFFFF0u, 4},
      {"string length one past the tail", 32, 48, 4},
      {"frame length shorter than its head", 4, 8, 4},
      {"frame length cuts an item's head", 4, 17, 4},
      {"frame length cuts a number", 4, 20, 4},
      {"unknown field id", 8, 0x77, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = good;
    for (int i = 0; i < c.width; ++i) frame[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    // Only the stated length is readable: a copy of exactly that size.
    uint32_t stated = std::min<uint32_t>(frame[4] | frame[5] << 8 | frame[6] << 16 | frame[7] << 24,
                                         static_cast<uint32_t>(frame.size()));
    std::vector<uint8_t> exact(frame.begin(), frame.begin() + std::max<uint32_t>(stated, 12));
    Rec mine{};
    mine.d = 99;
    mine.s = CoreString("kept");
    char* kept = mine.s;
    uint32_t consumed = 1234;
    EXPECT_EQ(HeapExpandData(exact.data(), nullptr, kRecTable.table(), &consumed), nullptr) << c.what;
    EXPECT_EQ(HeapExpandData(exact.data(), &mine, kRecTable.table(), &consumed), nullptr) << c.what;
    EXPECT_EQ(consumed, 1234u) << c.what;
    EXPECT_EQ(mine.d, 99u) << c.what;
    EXPECT_EQ(mine.s, kept) << c.what;
    HeapDestroyStruct(&mine, kRecTable.table());
  }
}

}  // namespace
