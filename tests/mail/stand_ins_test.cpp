// What the outside tools' stand-ins answer the mail tool: keyed values,
// text for quoting and object texts (Qelprime), transfer estimates and the recorded
// embedded-data and spelling calls (Qelkeeper), through the bus as the
// loader loads them.
#include <string>

#include "mail_world.h"
#include "qel/database.h"
#include "qel/form_object.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelkeeper.h"

namespace mailtest {
namespace {

class StandIns : public MailWorld {
 protected:
  void SetUp() override {
    MailWorld::SetUp();
    Start();
  }
  static std::string Taken(QelWord text) {
    if (text == 0) return "<none>";
    std::string s(reinterpret_cast<char*>(text));
    Mem_Free2(reinterpret_cast<void*>(text));
    return s;
  }
};

TEST_F(StandIns, KeyedValuesAreKeptPerRecordAndOutliveTheSession) {
  constexpr uint32_t kRecord = 0x14000040;  // 20-0-64
  EXPECT_EQ(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{kRecord}, "Jane Smith1"), 0u);
  EXPECT_EQ(PutKey(kRecord, "Jane Smith1", "1"), 1u);
  EXPECT_EQ(PutKey(kRecord, "Bob", "0"), 1u);
  EXPECT_EQ(PutKey(kRecord, "BOB", "1"), 1u);  // the same key in another case
  Restart();
  EXPECT_EQ(Taken(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{kRecord}, "jane smith1")), "1");
  EXPECT_EQ(Taken(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{kRecord}, "Bob")), "1");
  EXPECT_EQ(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{kRecord}, "Nobody"), 0u);
  // The mail protocol's questions: screen names selected.
  Deliver(90, Atoms().Start(ATOM_PROTO_MIP).Add(ATOM_PROTO_MIP, 39).Add(ATOM_PROTO_MIP, 38, "Ann").End());
  EXPECT_EQ(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{kRecord}, "Bob"), 0u);
  EXPECT_EQ(Taken(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{kRecord}, "ANN")), "1");
  Send(SVC_KEYSTORE, MSG_KEY_CLEAR, QelWord{kRecord});
  EXPECT_EQ(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{kRecord}, "Ann"), 0u);
  // A damaged record (a key without its value) reads as what is whole.
  DB_Put(kRecord, "Ann\0001\0Bob", 10);
  EXPECT_EQ(Taken(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{kRecord}, "Ann")), "1");
  EXPECT_EQ(Send(SVC_KEYSTORE, MSG_KEY_GET, QelWord{kRecord}, "Bob"), 0u);
}

TEST_F(StandIns, TextForQuotingGetsItsMarksOnlyWhenAsked) {
  EXPECT_EQ(Taken(Send(SVC_FORMS, MSG_FORMS_CONVERT_TEXT, "one\r\ntwo\rthree\nfour", QelWord{1})),
            "> one\r\n> two\r> three\n> four");
  EXPECT_EQ(Taken(Send(SVC_FORMS, MSG_FORMS_CONVERT_TEXT, "one\r\n", QelWord{0})), "one\r\n");
  EXPECT_EQ(Send(SVC_FORMS, MSG_FORMS_CONVERT_TEXT, QelWord{0}, QelWord{1}), 0u);
}

// A list has no text of its own: its object text is its selected entry's
// title (a list without a window: the entry its value names, from 1).
TEST_F(StandIns, AListsObjectTextIsItsSelectedEntry) {
  auto text = [](QelWord object) -> std::string {
    const auto* record = reinterpret_cast<const char* const*>(
        Send(SVC_OBJTEXT, MSG_OBJTEXT_GET, QelWord{0}, QelWord{0}, object, QelWord{0}));
    if (record == nullptr) return "<none>";
    std::string s = record[0];
    Send(SVC_OBJTEXT, MSG_OBJTEXT_RELEASE);
    return s;
  };
  FormObject* list = QelformNewObject(FORM_KIND_TYPE_AHEAD_LIST, 0);
  ASSERT_NE(list, nullptr);
  for (const char* name : {"Canada", "France"}) {
    FormObject* entry = QelformNewObject(FORM_KIND_ITEM, 0);
    QelformSetTitle(entry, name);
    QelformAppendChild(list, entry);
  }
  const QelWord word = reinterpret_cast<QelWord>(list);
  const struct {
    int32_t value;
    const char* want;
  } cases[] = {{2, "France"}, {1, "Canada"}, {0, "<none>"}, {3, "<none>"}};
  for (const auto& c : cases) {
    list->value = c.value;
    EXPECT_EQ(text(word), c.want) << c.value;
  }
  // Not a list: a button with entries under it has no text either.
  list->kind = FORM_KIND_PLAIN_BUTTON;
  QelformApplyKind(list);
  list->value = 1;
  EXPECT_EQ(text(word), "<none>");
  QelformDestroy(list);
  EXPECT_EQ(text(word), "<none>");

  // An edit field answers what it holds: its window's text, or its title
  // without a window.
  FormObject* field = QelformNewObject(FORM_KIND_EDIT, 0);
  ASSERT_NE(field, nullptr);
  const QelWord fieldWord = reinterpret_cast<QelWord>(field);
  QelformSetTitle(field, "Paris");
  EXPECT_EQ(text(fieldWord), "Paris");
  field->hwnd = CreateWindowEx(0, "EDIT", "Lyon", WS_POPUP, 0, 0, 80, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(field->hwnd, nullptr);
  EXPECT_EQ(text(fieldWord), "Lyon");
  DestroyWindow(field->hwnd);
  field->hwnd = nullptr;
  QelformDestroy(field);
  EXPECT_EQ(text(fieldWord), "<none>");
}

TEST_F(StandIns, TransfersAreEstimatedAtTheConnectionsSpeedAndOtherCallsRecorded) {
  struct Case {
    uint32_t speed;
    uint32_t bytes;
    QelWord minutes;
  };
  const Case cases[] = {{0, 1, 1}, {0, 7500000, 1}, {0, 7500001, 2}, {28800, 216000, 1}, {28800, 216001, 2},
                        {28800, 0, 0}};
  auto setSpeed = KeeperExport<void (*)(uint32_t)>("QelkeeperSetSpeed");
  ASSERT_NE(setSpeed, nullptr);
  for (const Case& c : cases) {
    setSpeed(c.speed);
    EXPECT_EQ(Send(SVC_XFER, 15), c.speed);
    EXPECT_EQ(Send(SVC_XFER, 14, QelWord{c.bytes}), c.minutes) << c.speed << " " << c.bytes;
  }
  auto count = KeeperExport<uint32_t (*)()>("QelkeeperCallCount");
  auto get = KeeperExport<uint32_t (*)(uint32_t, QelkeeperCall*)>("QelkeeperGetCall");
  Send(SVC_EMBEDDATA, 4, QelWord{77});
  Send(SVC_SPELL, 14, QelWord{5});
  Send(SVC_SPELL, 12, QelWord{6});
  Send(SVC_SPELL, 3, QelWord{6});  // not one of the stand-in's: passes, unrecorded
  ASSERT_EQ(count(), 3u);
  QelkeeperCall call;
  const struct {
    int16_t service;
    uint16_t msg;
    QelWord arg;
  } want[] = {{SVC_EMBEDDATA, 4, 77}, {SVC_SPELL, 14, 5}, {SVC_SPELL, 12, 6}};
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(get(i, &call), 1u);
    EXPECT_EQ(call.service, want[i].service);
    EXPECT_EQ(call.msg, want[i].msg);
    EXPECT_EQ(call.args[0], want[i].arg);
  }
}

}  // namespace
}  // namespace mailtest
