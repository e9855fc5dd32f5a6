// The toolbar list store "Toolbar.lst": entries per screen name stored,
// replaced and deleted, the stamp, the bytes read back by an independent
// decoder, a stored layout applied to a fresh host toolbar, and damaged or
// failed records that never cost the other layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "peer_util.h"
#include "plat/disk.h"
#include "qel/byte_io.h"
#include "toolbar_fixture.h"

namespace {

using namespace display;
using tb::F;

constexpr uint32_t kFormId = 0x00212345;

class ToolbarList : public tb::ToolbarTest {
 protected:
  // A form's toolbar of three buttons, a group of two and a flexible group
  // holding a spacer, captured as the host built it.
  FormObject* HostToolbar() {
    FormObject* form = Form(kFormId);
    FormObject* t = Toolbar(form);
    Item(t, 1, 30);
    Item(t, 2, 30);
    FormObject* g = Group(t, 10);
    Item(g, 11, 20);
    Item(g, 12, 20);
    Item(t, 3, 30);
    FormObject* flexible = Group(t, 20);
    QelformSetFlag(flexible, TB_FLAG_FLEXIBLE);
    Item(flexible, 21, 10);
    CaptureToolbarDefaults(t);
    return t;
  }
  std::string Decode(const std::vector<uint8_t>& record) {
    const std::string path = env_.host() + "/record.bin";
    peer::WriteFile(path, record.data(), record.size());
    int status = 0;
    std::string text = peer::Run("/usr/bin/python3 " + std::string(QEL_SOURCE_DIR) + "/tests/display/toolbar_list.py" + " " + path, &status);
    EXPECT_EQ(status, 0);
    return text;
  }
  static void Save(FormObject* t, const char* name) {
    MarkToolbarChanged(t);
    ASSERT_EQ(SaveToolbarEntry(t, name), 1u) << name;
  }
};

TEST_F(ToolbarList, EntriesPerScreenNameAreReplacedLastDeletedAndDecodeIndependently) {
  FormObject* t = HostToolbar();
  for (const char* name : {"Ann", "Bob", "Cy"}) Save(t, name);
  const std::vector<uint8_t> three = Record(kFormId);
  // Bob hides button 2; his entry is rewritten and goes last. A name that
  // differs only in case and blanks is the same name.
  HideObject(QelformFindByRid(2, t));
  Save(t, "B OB");
  const std::string decoded = Decode(Record(kFormId));
  // Every entry's toolbar as stored: button 2 hidden or not.
  auto body = [](int hidden2) {
    return "  group items=5 hidden=0\n"
           "    standard rid=1 hidden=0\n"
           "    standard rid=2 hidden=" + std::to_string(hidden2) + "\n"
           "    group items=2 hidden=0\n"
           "      standard rid=11 hidden=0\n"
           "      standard rid=12 hidden=0\n"
           "    standard rid=3 hidden=0\n"
           "    group items=1 hidden=0\n"
           "      standard rid=21 hidden=0\n";
  };
  EXPECT_EQ(decoded, "stamp=0 entries=3\n"
                     "entry name=Ann floating=0 hidden=0 position=2 rect=0,0,0,0\n" + body(0) +
                     "entry name=Cy floating=0 hidden=0 position=2 rect=0,0,0,0\n" + body(0) +
                     "entry name=B OB floating=0 hidden=0 position=2 rect=0,0,0,0\n" + body(1));
  // Ann's and Cy's bytes are the ones stored before.
  const std::vector<uint8_t> now = Record(kFormId);
  const int32_t annBefore = FindToolbarEntry(three.data(), uint32_t(three.size()), "Ann");
  const int32_t cyBefore = FindToolbarEntry(three.data(), uint32_t(three.size()), "cy");
  const int32_t annNow = FindToolbarEntry(now.data(), uint32_t(now.size()), "ann");
  const int32_t cyNow = FindToolbarEntry(now.data(), uint32_t(now.size()), "CY");
  ASSERT_GE(annBefore, 0);
  ASSERT_GE(cyNow, 0);
  const size_t entry = 34 + 21 + 3 + 6 * 6 + 4 * 2;
  EXPECT_EQ(std::memcmp(three.data() + annBefore, now.data() + annNow, entry), 0);
  EXPECT_EQ(std::memcmp(three.data() + cyBefore, now.data() + cyNow, entry), 0);

  EXPECT_EQ(DeleteToolbarEntry(t, "cy"), 1u);
  EXPECT_EQ(Decode(Record(kFormId)).substr(0, 18), "stamp=0 entries=2\n");
  EXPECT_EQ(DeleteToolbarEntry(t, "nobody"), 0u);
  EXPECT_EQ(DeleteToolbarEntry(t, "Ann"), 1u);
  EXPECT_EQ(DeleteToolbarEntry(t, "bob"), 1u);
  // The last entry takes the whole record with it.
  EXPECT_TRUE(Record(kFormId).empty());
}

TEST_F(ToolbarList, AChangedStampDiscardsStoredLayoutsWhenRead) {
  FormObject* t = HostToolbar();
  const uint8_t stamp7[4] = {0, 0, 0, 7};
  DB_Put(GID_TOOLBAR_STAMP, stamp7, 4);
  Save(t, "Pat Doe");
  EXPECT_EQ(Decode(Record(kFormId)).substr(0, 18), "stamp=7 entries=1\n");
  const uint8_t stamp8[4] = {0, 0, 0, 8};
  DB_Put(GID_TOOLBAR_STAMP, stamp8, 4);
  FormObject* fresh = HostToolbar();
  EXPECT_EQ(ApplySavedToolbarLayout(fresh), 0u);
  EXPECT_TRUE(Record(kFormId).empty());
  // The next change stores a record of the new stamp.
  Save(fresh, "Pat Doe");
  EXPECT_EQ(Decode(Record(kFormId)).substr(0, 18), "stamp=8 entries=1\n");
}

TEST_F(ToolbarList, AStoredLayoutIsAppliedToAFreshHostToolbar) {
  F().items = {{12, 501}, {12, 502}};
  FormObject* t = HostToolbar();
  // The member moves button 3 first, hides 12, adds two places: a URL and
  // a mail item of the organizer; a group of 300 buttons is there too.
  QelformMoveTo(QelformFindByRid(3, t), FORM_MOVE_FIRST_CHILD, t);
  HideObject(QelformFindByRid(12, t));
  FormObject* flexible = FlexibleGroupOf(t);
  ASSERT_NE(MakePlaceButton(t, flexible, {"News", "qel://news", 0, 0x01000100, "NEWS"}), nullptr);
  ASSERT_NE(MakePlaceButton(t, flexible, {"Mail from Jo", nullptr, QelWordOf(&F().items[1]), 0x01000101, "JO"}), nullptr);
  FormObject* big = Group(t, 30);
  for (uint32_t i = 0; i < 300; ++i) Item(big, 1000 + i, 4);
  Save(t, "Pat Doe");
  EXPECT_NE(Decode(Record(kFormId)).find("place picture=16777473 name=Mail from Jo item=502 label=JO"),
            std::string::npos);

  // The host builds the form again; mail item 502 went meanwhile.
  QelformDestroy(QelformGetTopLevel(t));
  F().items = {{12, 501}};
  FormObject* fresh = HostToolbar();
  FormObject* big2 = Group(fresh, 30);
  for (uint32_t i = 0; i < 300; ++i) Item(big2, 1000 + 299 - i, 4);  // in reverse
  EXPECT_EQ(ApplySavedToolbarLayout(fresh), 1u);
  EXPECT_EQ(Rids(fresh), (std::vector<int>{3, 1, 2, 10, 20, 30}));
  EXPECT_EQ(Rids(QelformFindByRid(10, fresh)), (std::vector<int>{11, -12}));
  FormObject* places = FlexibleGroupOf(fresh);
  ASSERT_EQ(places->childCount, 2u);
  EXPECT_STREQ(QelformGetAttrString(places->firstChild, FORM_ATTR_URL), "qel://news");
  EXPECT_STREQ(QelformGetAttrString(places->firstChild, FORM_ATTR_TITLE), "NEWS");
  EXPECT_EQ(places->lastChild->rid, 21u);
  const std::vector<int> order = Rids(QelformFindByRid(30, fresh));
  ASSERT_EQ(order.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(order[size_t(i)], 1000 + i) << i;
  EXPECT_TRUE(QelformTestFlag(fresh, TB_FLAG_APPLIED));
}

// Damaged records: the apply stops where the bytes end or make no sense,
// and a save keeps every whole entry of the other screen names.
TEST_F(ToolbarList, DamagedRecordsStopTheApplyAndKeepOtherLayouts) {
  FormObject* t = HostToolbar();
  Save(t, "Other");
  Save(t, "Pat Doe");
  const std::vector<uint8_t> good = Record(kFormId);
  const int32_t pat = FindToolbarEntry(good.data(), uint32_t(good.size()), "Pat Doe");
  ASSERT_GT(pat, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool otherKept;  // the entry of "Other" lies whole in the record
  };
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
  auto patch = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> b = good;
    b[at] = v;
    return b;
  };
  std::vector<uint8_t> noZero = good;
  std::memset(noZero.data() + pat, 'x', 32);
  const size_t body = size_t(pat) + 34 + 21;
  const Case cases[] = {
      {"head cut", cut(4), false},
      {"inside the first entry", cut(20), false},
      {"inside the second entry", cut(size_t(pat) + 60), true},
      {"count says more", patch(4, 9), true},
      {"rest length past the end", patch(size_t(pat) + 33, 0x7F), true},
      {"unknown item code", patch(body + 3, 9), true},
      {"group count past the entry", patch(body + 1, 0x40), true},
      {"name without its zero", noZero, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutRecord(kFormId, c.bytes);
    FormObject* fresh = HostToolbar();
    ApplySavedToolbarLayout(fresh);  // must not crash or read past the record
    EXPECT_EQ(Rids(fresh).size(), 5u);
    // Storing now keeps the whole entry of "Other".
    Save(fresh, "Pat Doe");
    const std::vector<uint8_t> after = Record(kFormId);
    EXPECT_EQ(FindToolbarEntry(after.data(), uint32_t(after.size()), "Other") >= 0, c.otherKept);
    EXPECT_GE(FindToolbarEntry(after.data(), uint32_t(after.size()), "Pat Doe"), 0);
    EXPECT_EQ(Decode(after).find("error"), std::string::npos) << Decode(after);
    QelformDestroy(QelformGetTopLevel(fresh));
  }
}

TEST_F(ToolbarList, OnlyWholeLayoutsAreStoredAndAFailedWriteKeepsThePreviousOne) {
  FormObject* t = HostToolbar();
  Save(t, "Pat Doe");
  const std::vector<uint8_t> before = Record(kFormId);
  // A button without RID: the layout cannot be stored whole, nothing is.
  Item(t, 0, 25);
  MarkToolbarChanged(t);
  EXPECT_EQ(SaveToolbarEntry(t, "Pat Doe"), 0u);
  EXPECT_EQ(Record(kFormId), before);
  QelformClose(t->lastChild);
  // A write that fails, whole or short, leaves the stored layout readable.
  HideObject(QelformFindByRid(1, t));
  for (uint32_t flags : {0u, uint32_t(QEL_DISK_FAIL_SHORT)}) {
    MarkToolbarChanged(t);
    QelDiskFailWritesAfter(0, flags | QEL_DISK_FAIL_STICKY);
    EXPECT_EQ(SaveToolbarEntry(t, "Pat Doe"), 0u);
    QelDiskClearWriteFailure();
    EXPECT_EQ(Record(kFormId), before);
    EXPECT_NE(ToolbarStateOf(t)->flags & TB_CHANGED, 0u);
  }
  EXPECT_EQ(SaveToolbarEntry(t, "Pat Doe"), 1u);
  EXPECT_NE(Decode(Record(kFormId)).find("standard rid=1 hidden=1"), std::string::npos);
}

TEST_F(ToolbarList, SavingWaitsForAChangeAKeyAndASignedOnMember) {
  FormObject* t = HostToolbar();
  EXPECT_EQ(SaveToolbarIfChanged(t), 0u);  // nothing changed
  MarkToolbarChanged(t);
  F().online = false;
  EXPECT_EQ(SaveToolbarIfChanged(t), 0u);
  F().online = true;
  EXPECT_EQ(SaveToolbarIfChanged(t), 1u);
  EXPECT_EQ(ToolbarStateOf(t)->flags & TB_CHANGED, 0u);
  EXPECT_EQ(ToolbarStateOf(t)->listKey, kFormId);
  // A toolbar in no form with an id has no key and is never stored.
  FormObject* loose = Toolbar(Form(0));
  Item(loose, 1, 10);
  MarkToolbarChanged(loose);
  EXPECT_EQ(SaveToolbarIfChanged(loose), 0u);
  EXPECT_EQ(ComputeToolbarListKey(loose), 0u);
}

}  // namespace
