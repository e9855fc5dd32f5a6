// The address history: ".ARL" files written and read back, parsed by an
// independent Python reader written from the file's table; damaged files;
// saving once per load; trimming to GID_HISTORY_MAX; a failed write that
// leaves the old file; address comparison and web addresses.
#include <map>
#include <string>
#include <vector>

#include "address_history.h"
#include "forms_env.h"
#include "layout_render.h"
#include "peer_util.h"
#include "qel/bus.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelform_render.h"
#include "qelformmake.h"

namespace forms {
namespace {

using display::HistoryRecord;

// The variable service and the key store, as the history asks them.
struct Store {
  std::map<std::pair<QelWord, uint32_t>, uint32_t> longs;
  std::map<std::pair<QelWord, uint32_t>, std::string> strings;
  std::map<std::pair<uint32_t, std::string>, std::string> keys;
  bool online = true;
};
Store& S() {
  static Store store;
  return store;
}

QelWord Variables(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  auto arg = [&](uint32_t i) { return i < nargs ? args[i] : QelWord{0}; };
  const std::pair<QelWord, uint32_t> key{arg(2), static_cast<uint32_t>(arg(0))};
  switch (msg) {
    case MSG_FORMS_SET_VAR:
      *result = 1;
      if ((arg(4) >> 16) == FORMS_VAR_LONG) S().longs[key] = *reinterpret_cast<const uint32_t*>(arg(3));
      if ((arg(4) >> 16) == FORMS_VAR_TEXT) S().strings[key] = reinterpret_cast<const char*>(arg(3));
      return 1;
    case MSG_FORMS_GET_LONG:
      *result = 1;
      return S().longs.count(key) ? S().longs[key] : 0;
    case MSG_FORMS_GET_STRING:
      *result = 1;
      return S().strings.count(key) ? QelWordOf(S().strings[key].c_str()) : 0;
    default:
      return 0;
  }
}

QelWord Keys(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg != MSG_KEY_GET || nargs < 2) return 0;
  *result = 1;
  auto found = S().keys.find({static_cast<uint32_t>(args[0]), reinterpret_cast<const char*>(args[1])});
  if (found == S().keys.end()) return 0;
  char* copy = static_cast<char*>(Mem_StdAlloc2(found->second.size() + 1, 0));
  std::memcpy(copy, found->second.c_str(), found->second.size() + 1);
  return QelWordOf(copy);
}

QelWord Online(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != MSG_SESSION_IS_ONLINE) return 0;
  *result = 1;
  return S().online ? 1 : 0;
}

void PutValue(uint32_t gid, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  DB_Put(gid, bytes, 4);
}

class HistoryTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    S() = Store{};
    ToolRegister(TOOL_CLASS_MSG, SVC_FORMS, Variables, nullptr, 1);
    ToolRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, Keys, nullptr, 1);
    ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, Online, nullptr, 1);
    SetLastname("Pat Doe");
    PutValue(0x14000132, 0);
    PutValue(0x14000164, 0);
  }
  void TearDown() override {
    ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, Online);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_KEYSTORE, Keys);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_FORMS, Variables);
    FormsTest::TearDown();
  }
  FormObject* List() {
    FormObject* list = QelformmakeCreate(FORM_KIND_ITEM, 0);
    QelformAppendChild(QelformGetRoot(), list);
    list->type = FORM_TYPE_COMBO;
    QelformSetFlag(list, FORM_FLAG_ADDRESS_BOX);
    QelformSetAttrData(list, FORM_ATTR_ADDRESS_KIND, "\x01", 1);
    return list;
  }
  FormObject* Entry(FormObject* list, const std::string& title, const std::string& address, uint32_t web) {
    FormObject* e = QelformmakeCreateAt(FORM_KIND_ITEM, FORM_MOVE_LAST_CHILD, list);
    QelformSetTitle(e, title.c_str());
    S().strings[{QelWordOf(e), display::kVarAddress}] = address;
    S().longs[{QelWordOf(e), display::kVarWeb}] = web;
    return e;
  }
  // A history list of the kind with a combo box window.
  FormObject* Box(uint8_t kind) {
    FormObject* list = List();
    const char k[1] = {static_cast<char>(kind)};
    QelformSetAttrData(list, FORM_ATTR_ADDRESS_KIND, k, 1);
    HWND hwnd = CreateWindow("COMBOBOX", "", WS_CHILD | CBS_DROPDOWN, 0, 0, 200, 100, env_.frame(), nullptr,
                             GetModuleHandle(nullptr), nullptr);
    QelformSetWindowLong(hwnd, 0, QelWordOf(list));
    return list;
  }
  // A form window object that has been shown, with its address.
  FormObject* Form(uint32_t gid, const std::string& title, const std::string& url) {
    FormObject* form = QelformmakeCreate(FORM_KIND_FORM, 0);
    QelformAppendChild(QelformGetRoot(), form);
    QelformSetGid(form, gid);
    QelformSetTitle(form, title.c_str());
    QelformSetAttrData(form, FORM_ATTR_URL, url.c_str(), static_cast<uint32_t>(url.size() + 1));
    QelformSetFlag(form, FORM_FLAG_RENDERED);
    return form;
  }
  std::vector<uint8_t> FileBytes() {
    std::vector<uint8_t> bytes;
    HFILE f = Qel_lopen(display::HistoryFilePath("Pat Doe").c_str(), OF_READ);
    if (f == HFILE_ERROR) return bytes;
    uint8_t chunk[4096];
    for (UINT got; (got = _lread(f, chunk, sizeof chunk)) > 0 && got <= sizeof chunk;)
      bytes.insert(bytes.end(), chunk, chunk + got);
    _lclose(f);
    return bytes;
  }
};

std::vector<std::string> LiveTitles(FormObject* list) {
  std::vector<std::string> titles;
  for (FormObject* e = list->firstChild; e != nullptr; e = e->nextSibling)
    if (!QelformTestFlag(e, FORM_FLAG_NOT_RENDERED) && QelformIsLive(QelWordOf(e)))
      titles.push_back(QelformGetAttrString(e, FORM_ATTR_TITLE));
  return titles;
}

TEST_F(HistoryTest, FileIsReadByAnIndependentReader) {
  const std::vector<HistoryRecord> records = {
      {1, 0, "Home page", "http://example.com/"},
      {0, 1, "Qel: news", "news"},
      {1, 0, "", "C:\\files\\a b.htm"},
  };
  const std::vector<uint8_t> bytes = display::EncodeHistory(records);
  const std::string file = ::testing::TempDir() + "/hist.arl";
  peer::WriteFile(file, bytes.data(), bytes.size());
  const std::string reader =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "assert struct.unpack_from('<I',d,0)[0]==76500\n"
      "i=4\n"
      "while i<len(d):\n"
      "  w,f,ts,as1,as2=struct.unpack_from('<5H',d,i); i+=10\n"
      "  t=d[i:i+ts]; i+=ts; a1=d[i:i+as1]; i+=as1; a2=d[i:i+as2]; i+=as2\n"
      "  assert t.endswith(b'\\0') and a2.endswith(b'\\0') and a1==a2\n"
      "  print('%d|%d|%s|%s'%(w,f,t[:-1].decode(),a2[:-1].decode()))\n";
  const std::string script = ::testing::TempDir() + "/arl_reader.py";
  peer::WriteFile(script, reader.data(), reader.size());
  EXPECT_EQ(peer::Run("python3 " + script + " " + file),
            "1|0|Home page|http://example.com/\n0|1|Qel: news|news\n1|0||C:\\files\\a b.htm\n");
  const std::vector<HistoryRecord> back = display::DecodeHistory(bytes.data(), bytes.size());
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].address, records[2].address);
}

TEST_F(HistoryTest, DamagedFilesKeepTheWholeRecordsBeforeTheDamage) {
  const std::vector<uint8_t> good = display::EncodeHistory({{1, 0, "One", "a"}, {1, 0, "Two", "b"}});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> titles;
  };
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> badMagic = good;
  badMagic[0] ^= 1;
  std::vector<uint8_t> huge = good;
  huge[good.size() / 2 + 6] = 0xFF;  // the second record's title size runs past the end
  std::vector<uint8_t> unended = display::EncodeHistory({{1, 0, "Abc", "x"}});
  unended[4 + 10 + 3] = 'd';  // the title's zero overwritten: the text ends at its size
  const Case cases[] = {
      {"whole", good, {"One", "Two"}}, {"cut", cut, {"One"}},          {"magic", badMagic, {}},
      {"sizes", huge, {"One"}},        {"unended", unended, {"Abcd"}}, {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> titles;
    for (const HistoryRecord& r : display::DecodeHistory(c.bytes.data(), c.bytes.size())) titles.push_back(r.title);
    EXPECT_EQ(titles, c.titles);
  }
}

TEST_F(HistoryTest, SavedOncePerLoadAndReadBackNextToTheAnchor) {
  FormObject* list = List();
  display::LoadAddressHistory(list);  // no file yet: the screen name is remembered
  Entry(list, "Example", "http://example.com", 1);
  FormObject* typed = Entry(list, "typed", "typed", 0);
  QelformSetFlag(typed, FORM_FLAG_HIDDEN);  // typed, never visited: not saved
  Entry(list, "Keyword", "kw", 0);
  EXPECT_EQ(display::SaveAddressHistoryFile(list), 1u);
  const std::vector<uint8_t> bytes = FileBytes();
  const auto records = display::DecodeHistory(bytes.data(), bytes.size());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].address, "http://example.com");
  EXPECT_EQ(records[1].title, "Keyword");
  // A second save without a load writes nothing.
  EXPECT_EQ(display::SaveAddressHistoryFile(list), 0u);

  FormObject* other = List();
  FormObject* anchor = Entry(other, "Anchor", "", 0);
  QelformSetFlag(anchor, 29);
  Entry(other, "Last", "last", 0);
  display::LoadAddressHistory(other);
  EXPECT_EQ(LiveTitles(other), (std::vector<std::string>{"Anchor", "Example", "Keyword", "Last"}));
}

TEST_F(HistoryTest, OfflineSaveWritesBeforeEmptyingAndAFailedWriteKeepsTheOldFile) {
  FormObject* list = List();
  display::LoadAddressHistory(list);
  Entry(list, "First", "first", 0);
  S().online = false;
  EXPECT_EQ(display::SaveAddressHistoryFile(list), 1u);
  EXPECT_TRUE(LiveTitles(list).empty());
  EXPECT_NE(QelformCheck(QelWordOf(list)), nullptr) << "the list stays, only its entries go";
  const std::vector<uint8_t> first = FileBytes();
  ASSERT_EQ(display::DecodeHistory(first.data(), first.size()).size(), 1u);

  // The new file cannot be made: the old one stays whole.
  S().online = true;
  display::LoadAddressHistory(list);
  Entry(list, "Second", "second", 0);
  const std::string blocker = display::HistoryFilePath("Pat Doe") + ".new";
  ASSERT_TRUE(CreateDirectory(blocker.c_str(), nullptr));
  EXPECT_EQ(display::SaveAddressHistoryFile(list), 0u);
  EXPECT_EQ(FileBytes(), first);
  RemoveDirectory(blocker.c_str());
}

// An entry without a title stops the writing: the entries before it are in
// the file, the save answers 0, and the screen name stays remembered, so
// the next save writes the history again.
TEST_F(HistoryTest, AnEntryWithoutATitleStopsTheWritingAndTheSaveAnswersNothingWritten) {
  FormObject* list = List();
  display::LoadAddressHistory(list);
  FormObject* first = Entry(list, "First", "first", 0);
  FormObject* untitled = Entry(list, "", "untitled", 0);
  FormObject* last = Entry(list, "Last", "last", 0);
  for (FormObject* e : {first, untitled, last}) S().longs[{QelWordOf(e), display::kVarFormGid}] = 77;
  EXPECT_EQ(display::SaveAddressHistoryFile(list), 0u);
  std::vector<uint8_t> bytes = FileBytes();
  auto records = display::DecodeHistory(bytes.data(), bytes.size());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].title, "First");
  const auto gidOf = [](FormObject* e) { return S().longs[{QelWordOf(e), display::kVarFormGid}]; };
  EXPECT_EQ(gidOf(first), 0u) << "written";
  EXPECT_EQ(gidOf(last), 77u) << "not written";
  // The name is still remembered: once the entry has a title the history
  // is written whole.
  QelformSetTitle(untitled, "Named");
  EXPECT_EQ(display::SaveAddressHistoryFile(list), 1u);
  bytes = FileBytes();
  records = display::DecodeHistory(bytes.data(), bytes.size());
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(display::SaveAddressHistoryFile(list), 0u) << "then the name is forgotten";
}

// A 1 GB history file (sparse: a whole record after the magic, then
// nothing) is refused unread: not even its first record is loaded.
TEST_F(HistoryTest, AHistoryFileOfAGigabyteIsRefusedUnread) {
  const std::string path = display::HistoryFilePath("Pat Doe");
  CreateDirectory(path.substr(0, path.find_last_of('\\')).c_str(), nullptr);
  const std::vector<uint8_t> head = display::EncodeHistory({{0, 0, "Kept", "kept"}});
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(file, head.data(), static_cast<DWORD>(head.size()), &put, nullptr));
  ASSERT_NE(SetFilePointer(file, (1 << 30) - 1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  ASSERT_TRUE(WriteFile(file, "", 1, &put, nullptr));
  CloseHandle(file);
  FormObject* list = List();
  F().traces.clear();
  display::LoadAddressHistory(list);
  EXPECT_TRUE(LiveTitles(list).empty());
  bool told = false;
  for (const std::string& t : F().traces) told = told || t.find("too large") != std::string::npos;
  EXPECT_TRUE(told);
  // The next save replaces it with the list's history.
  Entry(list, "New", "new", 0);
  EXPECT_EQ(display::SaveAddressHistoryFile(list), 1u);
  EXPECT_LT(FileBytes().size(), 100u);
}

// A load compares each record with the addresses listed (a record of a
// place already listed, in any spelling UrlCompare takes as the same, is
// skipped) and makes no more entries than the list keeps: a damaged file of
// a great many tiny records is not made into as many entries first.
TEST_F(HistoryTest, ALoadSkipsListedPlacesAndMakesNoMoreEntriesThanTheListKeeps) {
  const auto writeFile = [](const std::vector<HistoryRecord>& records) {
    const std::string path = display::HistoryFilePath("Pat Doe");
    CreateDirectory(path.substr(0, path.find_last_of('\\')).c_str(), nullptr);
    const std::vector<uint8_t> bytes = display::EncodeHistory(records);
    HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    CloseHandle(file);
  };
  FormObject* list = List();
  const std::vector<std::string> listed = {"http://x.com", "c:\\a.htm", "file:d:\\b.htm", "http://y.com/"};
  for (const std::string& a : listed) Entry(list, a, a, 0);
  std::vector<HistoryRecord> records;
  for (const char* a : {"HTTP://X.COM/", "file:C:\\A.HTM", "D:\\B.HTM", "http://Y.com", "http://x.com//",
                        "FILE:C:\\A.HTM", "new", "NEW/"}) {
    records.push_back({0, 0, a, a});
  }
  writeFile(records);
  display::LoadAddressHistory(list);
  std::vector<std::string> want = listed;
  for (const char* a : {"http://x.com//", "FILE:C:\\A.HTM", "new"}) want.push_back(a);
  EXPECT_EQ(LiveTitles(list), want);

  // 3,000 records of different places, and a list that keeps 5.
  PutValue(0x14000132, 5);
  records.clear();
  for (int i = 0; i < 3000; ++i) records.push_back({0, 0, "T" + std::to_string(i), "p" + std::to_string(i)});
  writeFile(records);
  const auto addressesSet = [] {
    size_t n = 0;
    for (const auto& [key, value] : S().strings) n += key.second == display::kVarAddress;
    return n;
  };
  FormObject* other = List();
  const size_t before = addressesSet();
  display::LoadAddressHistory(other);
  EXPECT_LE(addressesSet() - before, 5u);  // entries made
  EXPECT_EQ(LiveTitles(other), (std::vector<std::string>{"T0", "T1", "T2", "T3", "T4"}));
}

// With the debug detail on, a web visit that marks the lists is handed to
// the display utilities before the trail takes it.
TEST_F(HistoryTest, AMarkingWebVisitIsPreparedForTheTrailUnderTheDebugDetail) {
  S().keys[{0x14000137, "http:"}] = "1";
  FormObject* trail = Box(2);
  FormObject* page = Form(301, "Page", "http://page/");
  const uint32_t detail = display::D().debugDetail;
  for (uint32_t on : {0u, 1u}) {
    display::D().debugDetail = on;
    F().traces.clear();
    display::RecordFormVisit(page, 7);
    size_t prepared = 0;
    for (const std::string& t : F().traces) prepared += t.find("List prepared: http://page/") != std::string::npos;
    EXPECT_EQ(prepared, on) << on;
  }
  display::D().debugDetail = detail;
  DestroyWindow(trail->hwnd);
}

TEST_F(HistoryTest, TrimKeepsTheMaximumWithAnchorsCounted) {
  PutValue(0x14000132, 10);
  FormObject* list = List();
  QelformSetFlag(Entry(list, "Anchor", "", 0), 29);
  for (int i = 0; i < 12; ++i) Entry(list, "E" + std::to_string(i), "e" + std::to_string(i), 0);
  display::TrimHistoryList(list);
  const std::vector<std::string> titles = LiveTitles(list);
  ASSERT_EQ(titles.size(), 10u);  // the anchor and 9 entries
  EXPECT_EQ(titles.back(), "E8");
}

TEST_F(HistoryTest, AddressesCompareAndWebAddressesAreTold) {
  struct Compare {
    const char* a;
    const char* b;
    bool same;
  };
  const Compare compares[] = {
      {"HTTP://X.COM/", "http://x.com", true},  {"http://x.com//", "http://x.com", false},
      {"file:C:\\A.HTM", "c:\\a.htm", true},    {"FILE:C:\\A.HTM", "c:\\a.htm", false},
  };
  for (const Compare& c : compares) EXPECT_EQ(display::UrlCompare(c.a, c.b) == 0, c.same) << c.a;
  S().keys[{0x14000137, "http:"}] = "1";
  S().keys[{0x14000137, "www."}] = "1";
  S().keys[{0x1400013F, "extensions"}] = ".com\n.org\n";
  struct Web {
    const char* text;
    uint32_t web;
  };
  const Web webs[] = {{"d:\\docs\\a.txt", 1}, {"http://x", 1}, {"WWW.example", 1}, {"shop.org", 1},
                      {"two words.com", 0}, {"keyword", 0}};
  for (const Web& w : webs) EXPECT_EQ(display::IsWebAddress(w.text), w.web) << w.text;
  // A long screen name folds: its first 3 letters and the CRC-16.
  const std::string path = display::HistoryFilePath("Ann Bee Carter");
  EXPECT_NE(path.find("\\ORGANIZE\\ann"), std::string::npos) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".ARL");
  EXPECT_LE(path.size() - path.find("\\ORGANIZE\\") - 10, 12u);
}

// The titles of a list and, from the box's rows, which one is selected.
std::string Shown(FormObject* list) {
  QelformaidRefreshList(list);
  std::string text;
  for (const std::string& t : LiveTitles(list)) text += (text.empty() ? "" : "|") + t;
  return text;
}

uint32_t Changes() {
  uint32_t n = 0;
  for (const Call& c : CallsOf(TOOL_CLASS_EVENT, TOOL_BROADCAST)) n += c.msg == 128;
  return n;
}

// The prefix of keyword entries (empty when the string is not loaded).
std::string Q(const std::string& title) { return display::ToolString(25130) + title; }

TEST_F(HistoryTest, TrailFollowsTheWindowsVisitedAndForgetsNewerOnesAfterAPick) {
  S().keys[{0x1400005E, "qel"}] = "1";  // a scheme the client handles: not a web address
  FormObject* trail = Box(2);
  FormObject* a = Form(101, "A", "qel://a");
  FormObject* b = Form(102, "B", "qel://b");
  FormObject* c = Form(103, "C", "qel://c");
  for (FormObject* f : {a, b, c}) display::RecordFormVisit(f, 2);
  EXPECT_EQ(Shown(trail), Q("C") + "|" + Q("B") + "|" + Q("A"));
  // Visiting a form again refills its entry; nothing new is made.
  display::RecordFormVisit(b, 3);
  EXPECT_EQ(Shown(trail), Q("C") + "|" + Q("B") + "|" + Q("A"));
  // The member goes back to B: a new place then drops C, newer than B.
  SendMessage(trail->hwnd, CB_SETCURSEL, 1, 0);
  FormObject* d = Form(104, "D", "qel://d");
  display::RecordFormVisit(d, 2);
  EXPECT_EQ(Shown(trail), Q("D") + "|" + Q("B") + "|" + Q("A"));
  // A window's web address is one place of the trail however often it
  // changes.
  FormObject* web = Form(105, "Web", "http://one");
  display::RecordFormVisit(web, 2);
  QelformSetAttrData(web, FORM_ATTR_URL, "http://two", 11);
  display::RecordFormVisit(web, 3);
  EXPECT_EQ(Shown(trail), "Web       |" + Q("D") + "|" + Q("B") + "|" + Q("A"));
  // Activating A selects its place and says so.
  const uint32_t before = Changes();
  display::SelectHistoryItem(a);
  EXPECT_EQ(SendMessage(trail->hwnd, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(Changes(), before + 1);
  // Closing a window forgets its web addresses; with GID_HISTORY_CLEAR_ALL
  // every place of it.
  display::SaveAddressHistory(web);
  display::SaveAddressHistory(d);
  EXPECT_EQ(Shown(trail), Q("D") + "|" + Q("B") + "|" + Q("A"));
  PutValue(0x14000163, 1);
  display::SaveAddressHistory(d);
  EXPECT_EQ(Shown(trail), Q("B") + "|" + Q("A"));
  DestroyWindow(trail->hwnd);
}

TEST_F(HistoryTest, AddressBoxKeepsTypedPlacesHiddenUntilVisitedAndOnePerPlace) {
  S().keys[{0x14000137, "http:"}] = "1";
  S().keys[{0x1400005E, "qel"}] = "1";
  FormObject* box = Box(1);
  display::LoadAddressHistory(box);
  // Typed: offered hidden; a trim drops it when it was never visited.
  SetWindowText(box->hwnd, "http://typed");
  EXPECT_EQ(display::AddressBoxEnter(box), 1u);
  ASSERT_NE(box->firstChild, nullptr);
  EXPECT_TRUE(QelformTestFlag(box->firstChild, FORM_FLAG_HIDDEN));
  display::TrimHistoryList(box);
  EXPECT_EQ(Shown(box), "");
  // Visits: a web address is one entry however often visited (the older
  // one goes); a keyword shows the prefix.
  FormObject* page = Form(201, "Page", "http://page/");
  FormObject* topic = Form(202, "Topic", "qel://topic");
  display::RecordFormVisit(page, 7);
  display::RecordFormVisit(topic, 2);
  QelformSetAttrData(page, FORM_ATTR_URL, "HTTP://PAGE", 12);
  display::RecordFormVisit(page, 2);
  EXPECT_EQ(Shown(box), "Page       |" + Q("Topic"));
  // Typing the first entry's address again only selects it.
  SendMessage(box->hwnd, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SetWindowText(box->hwnd, "http://page");
  EXPECT_EQ(display::AddressBoxEnter(box), 1u);
  EXPECT_EQ(SendMessage(box->hwnd, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Shown(box), "Page       |" + Q("Topic"));
  // An empty box and an internal address while the root says so are left.
  SetWindowText(box->hwnd, "");
  EXPECT_EQ(display::AddressBoxEnter(box), 0u);
  DestroyWindow(box->hwnd);
}

void Empty(FormObject* list) {
  while (list->firstChild != nullptr) QelformDestroy(list->firstChild);
}

// The field of an address box shows the address of a picked page in place
// of the entry's shown title, when that entry stands for a visited page and
// its address is one the box may show; a typed address is taken when the
// member leaves the field.
TEST_F(HistoryTest, AddressBoxFieldShowsThePickedPagesAddressAndTakesTypedOnesOnLeaving) {
  S().keys[{0x14000137, "http:"}] = "1";
  S().keys[{0x1400005E, "qel"}] = "1";
  FormObject* box = Box(1);
  display::SubclassAddressEdit(box->hwnd);
  HWND field = GetWindow(box->hwnd, GW_CHILD);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(SendMessage(field, EM_GETLIMITTEXT, 0, 0), 3072);
  struct Case {
    const char* what;
    const char* title;
    const char* address;
    uint32_t objectRid, flag91;
    bool addressBox;
    const char* shown;
  };
  const Case cases[] = {
      {"a visited page", "Page            ", "http://page/a", 7, 0, true, "http://page/a"},
      {"flag 91", "Page            ", "http://page/a", 7, 1, true, "Page            "},
      {"no object", "Page            ", "http://page/a", 0, 0, true, "Page            "},
      {"longer address", "Pg", "http://page/a", 7, 0, true, "Pg"},
      {"internal scheme", "Qel: Topic title", "qel://topic", 7, 0, true, "Qel: Topic title"},
      {"not an address box", "Page            ", "http://page/a", 7, 0, false, "Page            "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Empty(box);
    FormObject* e = Entry(box, c.title, c.address, 1);
    S().longs[{QelWordOf(e), display::kVarObjectRid}] = c.objectRid;
    S().longs[{QelWordOf(e), display::kVarFlag91}] = c.flag91;
    if (c.addressBox) {
      QelformSetFlag(box, FORM_FLAG_ADDRESS_BOX);
    } else {
      QelformClearFlag(box, FORM_FLAG_ADDRESS_BOX);
    }
    QelformaidRefreshList(box);
    SendMessage(box->hwnd, CB_SETCURSEL, 0, 0);
    char text[64] = "";
    GetWindowText(field, text, sizeof text);
    EXPECT_STREQ(text, c.shown);
  }
  QelformSetFlag(box, FORM_FLAG_ADDRESS_BOX);
  Empty(box);
  QelformaidRefreshList(box);
  // Texts put into the field are cut to its limit.
  SetWindowText(field, std::string(4000, 'a').c_str());
  EXPECT_EQ(GetWindowTextLength(field), 3072);
  // Leaving the field with a typed address and nothing picked offers the
  // address (hidden until visited); with an entry picked, or with the
  // prompt of an empty box, nothing is taken.
  display::SetAddressPrompt(box);
  ASSERT_GT(GetWindowTextLength(field), 0);
  SendMessage(field, WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(box->firstChild, nullptr) << "the prompt is no address";
  SetWindowText(field, "http://typed");
  SendMessage(field, WM_KILLFOCUS, 0, 0);
  ASSERT_NE(box->firstChild, nullptr);
  EXPECT_EQ((S().strings[{QelWordOf(box->firstChild), display::kVarAddress}]), "http://typed");
  EXPECT_TRUE(QelformTestFlag(box->firstChild, FORM_FLAG_HIDDEN));
  Empty(box);
  Entry(box, "Other", "http://other", 1);
  QelformaidRefreshList(box);
  SendMessage(box->hwnd, CB_SETCURSEL, 0, 0);
  SetWindowText(field, "http://again");
  SendMessage(field, WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(LiveTitles(box), (std::vector<std::string>{"Other"}));
  DestroyWindow(box->hwnd);
}

}  // namespace
}  // namespace forms
