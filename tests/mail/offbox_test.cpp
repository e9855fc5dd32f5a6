// The previous version's offline mail: records written by a Python script
// from the old layout are put into a list store and converted; damaged
// records are refused without reading past their end, and the old store is
// kept (and the member told) unless every record was converted.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_world.h"
#include "plat/operator.h"
#include "qel/database.h"

namespace mailtest {
namespace {

using namespace mail;

constexpr uint32_t kOldList = 0x0BB0C5;

class Offbox : public MailWorld {
 protected:
  // Fills a new list store with the script's records.
  void MakeStore(const char* which) {
    const std::string path = app_.host() + "/offbox.bin";
    Output("python3 " + std::string(QEL_SOURCE_DIR) + "/tests/mail/make_offbox.py '" + path + "' " + which);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(List_Create(nullptr, kOldList, 0), 1u);
    const uint16_t slot = List_Open(kOldList);
    for (size_t at = 0; at + 8 <= bytes.size();) {
      auto u32 = [&](size_t p) {
        return uint32_t{bytes[p]} | uint32_t{bytes[p + 1]} << 8 | uint32_t{bytes[p + 2]} << 16 |
               uint32_t{bytes[p + 3]} << 24;
      };
      const uint32_t id = u32(at), length = u32(at + 4);
      ASSERT_LE(at + 8 + length, bytes.size());
      // Each record in a buffer of its own size: reading past it is seen.
      std::vector<uint8_t> record(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
      ASSERT_NE(List_Put(slot, id, record.data(), length), 0u);
      at += 8 + length;
    }
    auto answer = PrimeExport<void (*)(uint16_t, QelWord)>("QelprimeSetSessionAnswer");
    ASSERT_NE(answer, nullptr);
    answer(12, kOldList);
  }
  static std::vector<std::string> Subjects(const char* path) {
    std::vector<std::string> subjects;
    for (QelWord item : Children(Folder(path))) {
      MailRecord* r = UnpackItem(item);
      subjects.push_back(r != nullptr && r->subject != nullptr ? r->subject : "?");
      MailFree(r);
    }
    return subjects;
  }
};

TEST_F(Offbox, GoodRecordsAreCopiedAndDamagedOnesLeftWithTheOldStoreKept) {
  Start();
  MakeStore("all");
  QelOperatorReset();
  ConvertOffbox("Member");
  EXPECT_EQ(Subjects("Mail\\Incoming/Saved Mail"),
            (std::vector<std::string>{"Runs past", "Odd kind", "Texts end at the end", "With a file"}));
  EXPECT_EQ(Subjects("Mail\\Mail Waiting To Be Sent"), (std::vector<std::string>{"Waiting one"}));
  // Newest first. The first mail keeps its text and file; an unknown piece kind is
  // skipped; a piece running past the end is not kept.
  const std::vector<QelWord> received = Children(Folder("Mail\\Incoming/Saved Mail"));
  ASSERT_EQ(received.size(), 4u);
  struct Want {
    size_t index;
    std::string text;
    std::string file;
    uint32_t size;
  } wants[] = {{3, "Hello there", "a.txt", 1234}, {2, "", "", 0}, {1, "kept text", "", 0}, {0, "first", "", 0}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.index);
    MailRecord* r = UnpackItem(received[w.index]);
    ASSERT_NE(r, nullptr);
    std::string text, file;
    uint32_t size = 0;
    for (const MailPiece* p = r->parts; p != nullptr; p = p->next) {
      if (p->kind == PART_TEXT) text += std::string(reinterpret_cast<const char*>(p->data), strnlen(reinterpret_cast<const char*>(p->data), p->length));
      if (p->kind == PART_FILE) {
        file = AttachName(p);
        size = AttachGet32(p, ATTACH_SIZE);
      }
    }
    EXPECT_EQ(text, w.text);
    EXPECT_EQ(file, w.file);
    EXPECT_EQ(size, w.size);
    MailFree(r);
  }
  // Three records were left: the old store stays and the member is told.
  EXPECT_NE(List_Open(kOldList), 0);
  ASSERT_EQ(QelOperatorLogCount(), 1);
  QelUiLogEntry box;
  QelOperatorLogEntry(0, &box);
  EXPECT_NE(std::string(box.text).find("3 mails"), std::string::npos) << box.text;
}

TEST_F(Offbox, TheOldStoreGoesWhenEveryRecordWasCopied) {
  Start();
  MakeStore("good");
  QelOperatorReset();
  ConvertOffbox("Member");
  EXPECT_EQ(Subjects("Mail\\Incoming/Saved Mail").size(), 4u);
  EXPECT_EQ(List_Open(kOldList), 0);
  EXPECT_EQ(QelOperatorLogCount(), 0);
}

// The key store answers no listing for one folder (message 3 answers 0).
uint32_t g_unlistedFolder = 0xFFFFFFFFu;
QelWord RefuseFolderListing(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg == 3 && nargs >= 4 && (args[1] >> 4) == g_unlistedFolder) {
    *result = 1;
    return 0;
  }
  return 0;
}

// A listing that cannot be opened lists nothing; the records it would have
// listed were not copied, so the old store stays and the member is told.
TEST_F(Offbox, AFolderWhoseListingCannotBeOpenedKeepsTheOldStore) {
  Start();
  ToolRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, RefuseFolderListing, "refuse", 1);
  struct Case {
    uint32_t folder;
    size_t received;  // mails copied into the incoming folder
    const char* told;
  } cases[] = {{0, 0, "4 mails"}, {1, 4, "1 mails"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    for (QelWord item : Children(Folder("Mail\\Incoming/Saved Mail"))) Org(MSG_ORG_DELETE, item);
    MakeStore("good");
    QelOperatorReset();
    g_unlistedFolder = c.folder;
    ConvertOffbox("Member");
    g_unlistedFolder = 0xFFFFFFFFu;
    EXPECT_EQ(Subjects("Mail\\Incoming/Saved Mail").size(), c.received);
    EXPECT_NE(List_Open(kOldList), 0);
    ASSERT_EQ(QelOperatorLogCount(), 1);
    QelUiLogEntry box;
    QelOperatorLogEntry(0, &box);
    EXPECT_NE(std::string(box.text).find(c.told), std::string::npos) << box.text;
    List_Destroy(kOldList);
  }
  ToolUnRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, RefuseFolderListing);
}

TEST(OldRecords, LengthsBelowTheirKindAreRefusedAndNothingIsReadPastTheEnd) {
  // Hostile piece lengths at the very end of an exactly sized buffer.
  const std::string texts = std::string(32, '\0') + std::string("d\0f\0t\0\0\0s\0n\0", 12);
  auto record = [&](std::initializer_list<uint8_t> tail) {
    std::vector<uint8_t> r(texts.begin(), texts.end());
    r.insert(r.end(), tail);
    return r;
  };
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    bool parsed;
  } cases[] = {
      {"two zero bytes end the pieces", record({0, 0, 9, 0, 0, 0, 'x'}), true},
      {"L of 1", record({1, 0, 0, 0, 0, 0}), false},
      {"file L of 17", record({17, 0, 0, 0, 1, 0}), false},
      {"L of 0xFFFFFFFF", record({0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), true},
      {"five bytes left", record({9, 0, 0, 0, 0}), true},
      {"texts cut", std::vector<uint8_t>(texts.begin(), texts.begin() + 36), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A heap copy of exactly the record's size, for AddressSanitizer.
    std::vector<uint8_t> exact(c.bytes);
    MailRecord* r = ParseOldRecord(exact.data(), static_cast<uint32_t>(exact.size()));
    EXPECT_EQ(r != nullptr, c.parsed);
    if (r != nullptr) {
      EXPECT_EQ(r->parts, nullptr);
    }
    MailFree(r);
  }
}

}  // namespace
}  // namespace mailtest
