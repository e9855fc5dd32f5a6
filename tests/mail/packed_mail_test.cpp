// Packed mail: a record and its parts as item data, read back whole; a
// damaged frame gives no record and leaves nothing allocated (the leak
// checker of the sanitizer build sees to the second half).
#include <cstring>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_world.h"
#include "qel/mem.h"

namespace mailtest {
namespace {

using namespace mail;

MailRecord* Sample() {
  MailRecord* r = MailNew();
  r->mailKind = 1;
  r->mailId = 0x01020304;
  r->forwardOf = 77;
  r->incomplete = 1;
  r->noAddressHeader = 1;
  r->keepText = 1;
  r->priority = 2;
  r->toCount = 2;
  r->ccCount = 1;
  r->date = TextCopy("Fri, 07 Mar 1997 10:15:00 -0500");
  r->from = TextCopy("Ann Lee <ann.lee@example.com>\tAnn");
  r->to = TextCopy("jane@example.com\n carl@example.net");
  r->cc = TextCopy("dana@example.com");
  r->bcc = TextCopy("boss@example.org");
  r->subject = TextCopy("Lunch");
  r->screenName = TextCopy("Jane Smith1");
  r->listA = TextCopy("a@example.com");
  r->listB = TextCopy("b@example.com");
  MailAddPiece(r, PART_TEXT, "Shall we meet?\r\n", 16);
  MailPiece* file = MailAddPiece(r, PART_FILE, nullptr, 0);
  const uint8_t head[ATTACH_HEAD] = {};
  PieceAppend(file, head, sizeof head);
  AttachSetName(file, "report.txt", 10);
  AttachSet32(file, ATTACH_SIZE, 44);
  std::vector<uint8_t> picture(70000);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
  MailAddPiece(r, PART_BINARY, picture.data(), static_cast<uint32_t>(picture.size()));
  MailAddPiece(r, PART_MARKUP, "<B>x</B>", 8);
  return r;
}

std::string Text(const char* t) { return t != nullptr ? t : "<none>"; }

TEST(PackedMail, ARecordReadsBackWithEveryPackedFieldAndItsPartsInOrder) {
  MailRecord* r = Sample();
  uint32_t length = 0;
  void* packed = PackRecord(r, &length);
  ASSERT_NE(packed, nullptr);
  MailRecord* back = UnpackBytes(static_cast<uint8_t*>(packed), length);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->mailKind, 1);
  EXPECT_EQ(back->mailId, 0x01020304u);
  EXPECT_EQ(back->forwardOf, 77u);
  EXPECT_EQ(back->incomplete, 1u);
  EXPECT_EQ(back->noAddressHeader, 1u);
  EXPECT_EQ(back->keepText, 1u);
  EXPECT_EQ(back->priority, 2u);
  EXPECT_EQ(back->toCount, 2u);
  EXPECT_EQ(back->ccCount, 1u);
  for (auto [a, b] : std::vector<std::pair<char*, char*>>{{r->date, back->date},
                                                          {r->from, back->from},
                                                          {r->to, back->to},
                                                          {r->cc, back->cc},
                                                          {r->bcc, back->bcc},
                                                          {r->subject, back->subject},
                                                          {r->screenName, back->screenName},
                                                          {r->listA, back->listA},
                                                          {r->listB, back->listB}}) {
    EXPECT_EQ(Text(a), Text(b));
  }
  ASSERT_EQ(back->pieceCount, 4);
  const MailPiece* p = back->parts;
  const MailPiece* q = r->parts;
  for (; p != nullptr && q != nullptr; p = p->next, q = q->next) {
    EXPECT_EQ(p->kind, q->kind);
    ASSERT_EQ(p->length, q->length);
    EXPECT_EQ(std::memcmp(p->data, q->data, p->length), 0);
    EXPECT_EQ(p->data[p->length], 0) << "every part's data ends in a zero byte";
    EXPECT_EQ(p->previous == nullptr, q->previous == nullptr);
  }
  EXPECT_EQ(AttachName(FindAttachment(back)), "report.txt");
  EXPECT_EQ(AttachGet32(FindAttachment(back), ATTACH_SIZE), 44u);
  // Parts read back grow and take new names like any other.
  ASSERT_TRUE(PieceAppend(back->parts, "See you.", 8));
  EXPECT_STREQ(reinterpret_cast<char*>(back->parts->data), "Shall we meet?\r\nSee you.");
  ASSERT_TRUE(AttachSetName(FindAttachment(back), "notes.txt", 9));
  EXPECT_EQ(AttachName(FindAttachment(back)), "notes.txt");
  EXPECT_STREQ(reinterpret_cast<char*>(back->parts->next->next->next->data), "<B>x</B>");
  Mem_Free2(packed);
  MailFree(back);
  MailFree(r);
}

TEST(PackedMail, ADamagedFrameGivesNoRecordAndLeavesNothing) {
  MailRecord* r = Sample();
  uint32_t length = 0;
  auto* packed = static_cast<uint8_t*>(PackRecord(r, &length));
  ASSERT_NE(packed, nullptr);
  const std::vector<uint8_t> good(packed, packed + length);
  Mem_Free2(packed);
  MailFree(r);
  auto frameAt = [&](const std::vector<uint8_t>& bytes, int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at += bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16);
    return at;
  };
  const size_t second = frameAt(good, 2);  // the second part's frame
  struct Damage {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Damage> cases;
  cases.push_back({"cut inside the second part", {good.begin(), good.begin() + static_cast<long>(second) + 20}});
  std::vector<uint8_t> b = good;
  b[second + 5] = 0x7F;  // the second part claims more bytes than there are
  cases.push_back({"a frame longer than the data", b});
  b = good;
  b[second] = 'X';
  cases.push_back({"a frame without its mark", b});
  b = good;
  b[second + 8] = 99;  // an item id the part table does not have
  cases.push_back({"an unknown item", b});
  b = good;
  b[16] = 9;  // the record says nine parts follow
  cases.push_back({"more parts than frames", b});
  b = good;
  b[frameAt(good, 1) - 1] = 'X';
  cases.push_back({"the record's frame without its end mark", b});
  cases.push_back({"nothing but a head", {good.begin(), good.begin() + 8}});
  for (const Damage& d : cases) {
    EXPECT_EQ(UnpackBytes(d.bytes.data(), static_cast<uint32_t>(d.bytes.size())), nullptr) << d.what;
  }
  // Bytes after the last frame are not read.
  b = good;
  b.push_back(0xEE);
  MailRecord* back = UnpackBytes(b.data(), static_cast<uint32_t>(b.size()));
  EXPECT_NE(back, nullptr);
  MailFree(back);
}

TEST(PackedMail, AMailBeyondWhatAStoredMailHoldsIsNeverPacked) {
  // The most parts a stored mail holds: every one reads back.
  MailRecord* r = MailNew();
  for (uint32_t i = 0; i < kMaxMailParts; ++i) ASSERT_NE(MailAddPiece(r, PART_TEXT, "x", 1), nullptr);
  uint32_t length = 0;
  void* packed = PackRecord(r, &length);
  ASSERT_NE(packed, nullptr);
  MailRecord* back = UnpackBytes(static_cast<uint8_t*>(packed), length);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->pieceCount, kMaxMailParts);
  MailFree(back);
  Mem_Free2(packed);
  // One more is refused, and the mail is not packed with a count that
  // would lose parts.
  EXPECT_EQ(MailAddPiece(r, PART_TEXT, "x", 1), nullptr);
  EXPECT_EQ(r->pieceCount, kMaxMailParts);
  EXPECT_TRUE(MailOverLimits(r));
  EXPECT_EQ(PackRecord(r, &length), nullptr);
  MailFree(r);

  // A part that could not take its bytes (it would reach 4 GB).
  r = MailNew();
  MailPiece* part = MailAddPiece(r, PART_TEXT, "ab", 2);
  ASSERT_NE(part, nullptr);
  part->length = UINT32_MAX - 1;  // as if it held almost 4 GB already
  EXPECT_FALSE(PieceAppend(part, "c", 1));
  part->length = 2;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(part->data), part->length), "ab");
  EXPECT_TRUE(MailOverLimits(r));
  EXPECT_EQ(PackRecord(r, &length), nullptr);
  MailFree(r);

  // Parts that together pass 4 GB (only their lengths are read).
  uint8_t byte = 0;
  MailPiece second = {};
  second.kind = PART_TEXT;
  second.length = 0x80000000u;
  second.data = &byte;
  MailPiece first = second;
  first.next = &second;
  second.previous = &first;
  MailRecord big = {};
  big.parts = &first;
  big.lastPiece = &second;
  big.pieceCount = 2;
  EXPECT_TRUE(MailOverLimits(&big));
  EXPECT_EQ(PackRecord(&big, &length), nullptr);
}

}  // namespace
}  // namespace mailtest
