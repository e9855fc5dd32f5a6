// SVC_ORGANIZER through the bus over real files, one test per family of
// messages.
#include <algorithm>
#include <cstring>

#include "files.h"
#include "items.h"
#include "org_tool_env.h"
#include "qel/gid_names.h"
#include "views.h"

namespace {

using namespace orgtest;

// Every item event a test callback saw: the first word is the kind.
struct Event {
  // The fields follow the order of the callback's arguments, so Recorder can fill them by
  // position. What a and b hold depends on the event.
  QelWord kind, item, event, a, b;
};
// A global, because a type callback is a plain function with no context argument. It outlives a
// test, so SetUp empties it.
std::vector<Event> g_events;
// A test plays a refusing owner by storing a nonzero answer here. An event without an entry is
// answered 0, and the answer holds for whichever item the event names.
std::map<uint16_t, QelWord> g_answers;  // event -> answer
// Logs before it looks up the answer, so a refused event appears in g_events as well. Event
// numbers are narrowed to 16 bits to match the keys of g_answers.
QelWord Recorder(QelWord kind, QelWord item, QelWord event, QelWord a, QelWord b) {
  g_events.push_back({kind, item, event, a, b});
  auto it = g_answers.find(static_cast<uint16_t>(event));
  return it != g_answers.end() ? it->second : 0;
}
// Keeps the order of arrival and any repeats, so a comparison with a literal list checks the order
// and the number of events at once.
std::vector<QelWord> EventsOf(QelWord event) {
  std::vector<QelWord> items;
  for (const Event& e : g_events) {
    if (e.event == event) items.push_back(e.item);
  }
  return items;
}

// Fixture for the tests below: a running organizer whose items of kinds 1, 5 and 6 report to
// Recorder. Items of other kinds, such as the 7, 8 and 9 of the families test, leave nothing in
// g_events.
class Service : public OrganizerTest {
 protected:
  void SetUp() override {
    OrganizerTest::SetUp();
    // The order matters: opening the Stashery creates items of its own, and with Recorder already
    // set their events would mix with those a test counts.
    Find("");  // the Stashery made before the callbacks listen
    g_events.clear();
    g_answers.clear();
    // Done after the base SetUp, since the callbacks are set through the bus and the service has
    // to be there to take them.
    for (uint16_t kind : {1, 5, 6}) Org(MSG_ORG_SET_TYPE_CALLBACK, kind, reinterpret_cast<QelWord>(Recorder));
  }
};

QelWord g_tailCalls = 0;
// Returns a nonzero count, so a message that reached it would be noticed twice: in g_tailCalls and
// in what ToolSendMsg returns.
QelWord Tail(uint32_t, uint32_t*, uint32_t, const QelWord*) { return ++g_tailCalls; }

// Tail is registered second for the same service. A claimed message gives result 1 and stops
// before Tail, while the answer itself stays 0 for numbers the service does not know and for known
// messages sent without arguments.
TEST_F(Service, EveryMessageIsClaimedAndUnknownNumbersAnswerZero) {
  ToolRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, Tail, "tail", 0);
  const uint16_t messages[] = {3, 21, 22, 82, 255, MSG_ORG_GET_KIND, MSG_ORG_LAUNCH_URL};
  for (uint16_t msg : messages) {
    uint32_t result = 0;
    EXPECT_EQ(ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &result, 0), 0u) << msg;
    EXPECT_EQ(result, 1u) << msg;
  }
  EXPECT_EQ(g_tailCalls, 0u);
  // The registration is not tied to the fixture, so the test takes it back itself. Left in place,
  // Tail would still be registered when later tests send messages.
  ToolUnRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, Tail);
}

// Passes the same bad word as all three arguments, so a message is covered wherever it expects its
// item, list or view.
TEST_F(Service, WordsThatAreNotLiveItemsAnswerZeroAndAreNeverFollowed) {
  QelWord gone = Add(0, "gone");
  ASSERT_EQ(Org(MSG_ORG_DELETE, gone), 1u);
  int notAnItem = 7;
  // Four ways to be wrong: an item that was live until a moment ago, a readable address that holds
  // no item, an address near null and the highest one. Following either of the last two would
  // crash the test.
  const QelWord bogus[] = {gone, Word(&notAnItem), 0x10, ~QelWord{0}};
  const uint16_t messages[] = {
      MSG_ORG_WRITE_DATA, MSG_ORG_READ_DATA, MSG_ORG_GET_KIND, MSG_ORG_SET_DATA1, MSG_ORG_GET_DATA1,
      MSG_ORG_DELETE, MSG_ORG_UNLINK, MSG_ORG_NEXT, MSG_ORG_PREV, MSG_ORG_PARENT, MSG_ORG_NTH_CHILD,
      MSG_ORG_SET_NAME, MSG_ORG_SET_TAG, MSG_ORG_IS_STORED, MSG_ORG_SET_DATA0, MSG_ORG_SET_KIND,
      MSG_ORG_ADD_TO_ROOT, MSG_ORG_SET_DATA2, MSG_ORG_GET_DATA2, MSG_ORG_GET_NAME, MSG_ORG_INSERT_BEFORE,
      MSG_ORG_IS_FOLDER, MSG_ORG_INSERT, MSG_ORG_MOVE, MSG_ORG_GET_FLAGS2, MSG_ORG_ADD_TO_SESSION_ROOT,
      MSG_ORG_GET_PATH, MSG_ORG_SAVE_FOLDER_AS, MSG_ORG_FIND_NEXT_KIND, MSG_ORG_FIND_PREV_KIND,
      MSG_ORG_FIND_DESCENDANT, MSG_ORG_DELETE_CONFIRM, MSG_ORG_SET_FLAGS2, MSG_ORG_RESOLVE_CONFLICT,
      MSG_ORG_FIRE_EVENT3, MSG_ORG_NEXT_SAME_KIND, MSG_ORG_PREV_SAME_KIND, MSG_ORG_COPY,
      MSG_ORG_HAS_FOLDER_CHILD, MSG_ORG_SET_DATA1X, MSG_ORG_GET_DATA1X, MSG_ORG_OR_FLAGS2, MSG_ORG_POSITION,
      MSG_ORG_REFRESH, MSG_ORG_IS_CLOSED_FOLDER, MSG_ORG_SET_DATA0_NOSAVE, MSG_ORG_FLUSH,
      MSG_ORG_LIST_COUNT, MSG_ORG_LIST_NTH, MSG_ORG_LIST_FREE, MSG_ORG_GET_VIEW_ROOT, MSG_ORG_GET_SELECTION,
  };
  for (QelWord word : bogus) {
    for (uint16_t msg : messages) {
      // MSG_ORG_LIST_FREE is the exception to the zero rule: it answers 1 even for a word that is
      // no list.
      EXPECT_EQ(Org(msg, word, word, word), msg == MSG_ORG_LIST_FREE ? 1u : 0u) << msg;
    }
    // Words in the second place too.
    QelWord folder = Find("");
    // Here the first word is a live folder, so a 0 can come only from checking the child as well.
    EXPECT_EQ(Org(MSG_ORG_APPEND_CHILD, folder, word), 0u);
    EXPECT_EQ(Org(MSG_ORG_INSERT_CHILD, folder, word), 0u);
    EXPECT_EQ(Org(MSG_ORG_FIND_PATH, word, "x"), 0u);
    // Failure is -1 rather than 0, because 0 is the valid index of a first sibling.
    EXPECT_EQ(Org(MSG_ORG_SIBLING_INDEX, word), QelWordOf(-1));
  }
}

// Sets a word, reads it back, then restarts and reads it again from the file. A refused set is
// expected to leave 0 in both readings.
TEST_F(Service, WordsAreSetSavedAndReadBack) {
  struct Case {
    const char* what;
    uint32_t flags;  // of the item
    uint16_t set;
    uint32_t value;
    uint16_t get;
    QelWord setAnswer, getAnswer;
  };
  // Data1 has two pairs of messages, split by ORG_FLAG_DATA1_ID: the plain pair answers 0 for an
  // item with the flag, the X pair answers 0 for one without it. In the last row the item starts
  // with 0x4, and or-ing 0x10 gives 0x14, so the old bit survives.
  const Case cases[] = {
      {"data1", 0, MSG_ORG_SET_DATA1, 11, MSG_ORG_GET_DATA1, 1, 11},
      {"data1 of an identified item", ORG_FLAG_DATA1_ID, MSG_ORG_SET_DATA1, 11, MSG_ORG_GET_DATA1, 0, 0},
      {"data1x", ORG_FLAG_DATA1_ID, MSG_ORG_SET_DATA1X, 12, MSG_ORG_GET_DATA1X, 1, 12},
      {"data1x of a plain item", 0, MSG_ORG_SET_DATA1X, 12, MSG_ORG_GET_DATA1X, 0, 0},
      {"data2", 0, MSG_ORG_SET_DATA2, 13, MSG_ORG_GET_DATA2, 1, 13},
      {"kind", 0, MSG_ORG_SET_KIND, 9, MSG_ORG_GET_KIND, 1, 9},
      {"flags", 0, MSG_ORG_SET_FLAGS2, 0x8001, MSG_ORG_GET_FLAGS2, 1, 0x8001},  // saved: no longer changed
      {"or flags", 0x4, MSG_ORG_OR_FLAGS2, 0x10, MSG_ORG_GET_FLAGS2, 1, 0x14},
  };
  std::vector<QelWord> items;
  for (const Case& c : cases) {
    // The description doubles as the item's name, which is how the item is found again after the
    // restart. The descriptions must therefore stay distinct and be usable as paths.
    QelWord item = Add(0, c.what, c.flags);
    items.push_back(item);
    EXPECT_EQ(Org(c.set, item, c.value), c.setAnswer) << c.what;
    EXPECT_EQ(Org(c.get, item), c.getAnswer) << c.what;
  }
  QelWord item = Add(0, "data0");
  EXPECT_EQ(Org(MSG_ORG_SET_DATA0, item, 0x1000FA5), 1u);
  Restart();
  for (const Case& c : cases) {
    // Item words from before Restart are stale, so the item is looked up by name again.
    QelWord again = Find(c.what);
    ASSERT_NE(again, 0u) << c.what;
    EXPECT_EQ(Org(c.get, again), c.getAnswer) << c.what;
  }
  // Read straight from the live item, as the table has no row that gets data0.
  EXPECT_EQ(org::LiveItem(Find("data0"))->data0, 0x1000FA5u);
}

// The tree is F with the children a, b and c, where b is an open folder and F a closed one. The
// calls run while the table is built, so they all see this one tree and none of them may change
// it.
TEST_F(Service, NavigatingChildrenSiblingsAndParents) {
  QelWord f = Add(0, "F", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord a = Add(f, "a");
  QelWord b = Add(f, "b", ORG_FLAG_FOLDER | ORG_FLAG_OPEN, ORG_KIND_FOLDER);
  QelWord c = Add(f, "c", ORG_FLAG_DATA1_ID);
  // Items a and c are both given the value 5, but only c carries ORG_FLAG_DATA1_ID.
  // MSG_ORG_FIND_CHILD therefore finds a, while MSG_ORG_FIND_BY_DATA1 passes it over and finds c.
  Org(MSG_ORG_SET_DATA1, a, 5);
  Org(MSG_ORG_SET_DATA1X, c, 5);
  const std::tuple<const char*, QelWord, QelWord> cases[] = {
      {"count", Org(MSG_ORG_COUNT_CHILDREN, f), 3},
      {"nth 0", Org(MSG_ORG_NTH_CHILD, f, 0), a},
      {"nth 2", Org(MSG_ORG_NTH_CHILD, f, 2), c},
      {"nth = count", Org(MSG_ORG_NTH_CHILD, f, 3), 0},
      {"next", Org(MSG_ORG_NEXT, a), b},
      {"next of last", Org(MSG_ORG_NEXT, c), 0},
      {"prev", Org(MSG_ORG_PREV, b), a},
      {"prev of first", Org(MSG_ORG_PREV, a), 0},
      {"parent", Org(MSG_ORG_PARENT, b), f},
      {"sibling index", Org(MSG_ORG_SIBLING_INDEX, c), 2},
      {"is folder", Org(MSG_ORG_IS_FOLDER, b), 1},
      {"is not folder", Org(MSG_ORG_IS_FOLDER, a), 0},
      {"has folder child", Org(MSG_ORG_HAS_FOLDER_CHILD, f), 1},
      {"no folder child", Org(MSG_ORG_HAS_FOLDER_CHILD, b), 0},
      {"open folder", Org(MSG_ORG_IS_CLOSED_FOLDER, b), ORG_FLAG_OPEN},
      {"closed folder", Org(MSG_ORG_IS_CLOSED_FOLDER, f), 0},
      {"child by data1, any kind", Org(MSG_ORG_FIND_CHILD, f, 0, 5), a},
      {"child by data1 and kind", Org(MSG_ORG_FIND_CHILD, f, 5, 5), a},
      {"child by data1, other kind", Org(MSG_ORG_FIND_CHILD, f, 6, 5), 0},
      {"identified descendant", Org(MSG_ORG_FIND_BY_DATA1, 0, 5), c},
      {"count of the current root", Org(MSG_ORG_COUNT_CHILDREN, 0), 2},  // Favorite Places and F
  };
  for (const auto& [what, got, expect] : cases) EXPECT_EQ(got, expect) << what;
}

// The walk keeps no state between calls: the caller hands back the item it got last, and 0 starts
// from the top. The root itself is not returned.
TEST_F(Service, WalkNextEntersOpenFoldersOrAllWithTheFlag) {
  QelWord root = Add(0, "W", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord a = Add(root, "a", ORG_FLAG_FOLDER | ORG_FLAG_OPEN, ORG_KIND_FOLDER);
  QelWord a1 = Add(a, "a1");
  QelWord b = Add(root, "b", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord b1 = Add(b, "b1");
  QelWord c = Add(root, "c");
  // The bool is passed as the last argument of the message: 0 enters open folders only, 1 enters
  // closed ones too.
  for (bool all : {false, true}) {
    std::vector<QelWord> seen;
    for (QelWord i = Org(MSG_ORG_WALK_NEXT, root, 0, all); i != 0; i = Org(MSG_ORG_WALK_NEXT, root, i, all)) {
      seen.push_back(i);
      // Five items is the longest right answer. The limit ends the test if the walk ever goes
      // round in a circle.
      ASSERT_LT(seen.size(), 10u);
    }
    // The closed folder b is listed in both walks; only its child b1 depends on the flag.
    const std::vector<QelWord> expect = all ? std::vector<QelWord>{a, a1, b, b1, c} : std::vector<QelWord>{a, a1, b, c};
    EXPECT_EQ(seen, expect);
  }
}

// A name of 79 characters and its terminator fill exactly 80 bytes. The buffer has one byte more,
// set to 'x', to show that the copy stops there.
TEST_F(Service, NamesAndDataComeBackAsCopiesOrIntoTheCallersBuffer) {
  std::string long79(79, 'n');
  QelWord item = Add(0, long79.c_str());
  char buffer[81];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(Org(MSG_ORG_GET_NAME, item, buffer), Word(buffer));
  EXPECT_EQ(std::string(buffer), long79);
  EXPECT_EQ(buffer[80], 'x');  // 80 bytes at most
  // With 0 for the buffer the answer is a newly allocated copy. It belongs to the caller, who
  // releases it with Mem_Free2.
  char* copy = reinterpret_cast<char*>(Org(MSG_ORG_GET_NAME, item, 0));
  EXPECT_EQ(std::string(copy), long79);
  Mem_Free2(copy);

  // Data given before the item has a file travels with it.
  QelWord pending = Org(MSG_ORG_NEW_ITEM, 5, 0, "pending");
  EXPECT_EQ(Org(MSG_ORG_IS_STORED, pending), 0u);
  // The length 4 includes the terminator of "abc". The item has no parent yet, but writing data
  // already makes it count as stored.
  ASSERT_EQ(Org(MSG_ORG_WRITE_DATA, pending, "abc", 4), 1u);
  EXPECT_EQ(Org(MSG_ORG_IS_STORED, pending), 1u);
  ASSERT_EQ(Org(MSG_ORG_APPEND_CHILD, 0, pending), 1u);
  Restart();
  pending = Find("pending");
  // Built with an explicit length, since a plain "abc" would make a string of three characters and
  // miss the stored terminator.
  EXPECT_EQ(DataOf(pending), std::string("abc", 4));
  char small[2];
  // The length goes both ways: the buffer's size on the way in, the data's size on the way out.
  // With 2 going in, the read fails but reports the 4 bytes needed, so a caller can try again with
  // enough room.
  uint32_t length = sizeof small;
  EXPECT_EQ(Org(MSG_ORG_READ_DATA, pending, small, &length), 0u);  // does not fit
  EXPECT_EQ(length, 4u);
  char fits[8];
  length = sizeof fits;
  EXPECT_EQ(Org(MSG_ORG_READ_DATA, pending, fits, &length), Word(fits));
  EXPECT_EQ(Org(MSG_ORG_READ_DATA, pending, fits, 0), 0u);  // a buffer without its size
}

// Adding and removing answer the list to use from then on, so the result has to replace the old
// word after each call. Adding a, g and b gives three entries; adding F drops a and b, which lie
// below it, and leaves g, F.
TEST_F(Service, ItemListsHoldNoItemTwiceNorBelowAnother) {
  QelWord f = Add(0, "F", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord a = Add(f, "a");
  QelWord b = Add(f, "b");
  QelWord g = Add(0, "G");
  QelWord list = Org(MSG_ORG_NEW_VIEW_NODE, 0, a);
  list = Org(MSG_ORG_NEW_VIEW_NODE, list, g);
  list = Org(MSG_ORG_NEW_VIEW_NODE, list, b);
  EXPECT_EQ(Org(MSG_ORG_LIST_COUNT, list), 3u);
  list = Org(MSG_ORG_NEW_VIEW_NODE, list, a);  // listed already
  EXPECT_EQ(Org(MSG_ORG_LIST_COUNT, list), 3u);
  list = Org(MSG_ORG_NEW_VIEW_NODE, list, f);  // its descendants go
  EXPECT_EQ(Org(MSG_ORG_LIST_COUNT, list), 2u);
  EXPECT_EQ(Org(MSG_ORG_LIST_NTH, list, 0), g);
  EXPECT_EQ(Org(MSG_ORG_LIST_NTH, list, 1), f);
  EXPECT_EQ(Org(MSG_ORG_LIST_NTH, list, 2), 0u);
  list = Org(MSG_ORG_NEW_VIEW_NODE, list, b);  // below a listed folder
  EXPECT_EQ(Org(MSG_ORG_LIST_COUNT, list), 2u);
  list = Org(MSG_ORG_LIST_REMOVE, list, g);
  EXPECT_EQ(Org(MSG_ORG_LIST_NTH, list, 0), f);
  list = Org(MSG_ORG_LIST_REMOVE_NTH, list, 0);
  // Removing the last entry leaves no list at all, and 0 is also the word that starts a new one.
  EXPECT_EQ(list, 0u);
  list = Org(MSG_ORG_NEW_VIEW_NODE, 0, a);
  EXPECT_EQ(Org(MSG_ORG_LIST_FREE, list), 1u);
  EXPECT_EQ(Org(MSG_ORG_LIST_COUNT, list), 0u);  // freed: no longer a list
}

// The tree is Box {m1, other {hidden}, inner {m2}, m3}, with kinds 7, 7, 8 and 9 for m1, hidden,
// m2 and m3. The item "other" has a child but is no folder, which separates searches that enter
// any item from those that enter folders only.
TEST_F(Service, FamiliesFindTheirMembersInTreeOrder) {
  // The record's layout is a 32-bit word, a 16-bit count and then that many 16-bit kinds. Its
  // members are read by position, so their order and sizes must not change.
  struct {
    uint32_t searchable = 1;
    uint16_t count = 2;
    uint16_t kinds[2] = {8, 9};
  } family;
  ASSERT_EQ(Org(MSG_ORG_SET_TYPE_MENU, 7, &family), 1u);
  // Kinds 8 and 9 get records of their own with no further kinds. That makes membership one-sided:
  // an item of kind 7 is found in family 8, but m2 of kind 8 is not found in family 7.
  for (uint16_t k : {8, 9}) {
    struct {
      uint32_t searchable = 1;
      uint16_t count = 0;
    } own;
    Org(MSG_ORG_SET_TYPE_MENU, k, &own);
  }
  QelWord box = Add(0, "Box", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  // Going back from m3, family 8 meets m2 first. Family 9 passes m2, whose kind is 8, and stops at
  // hidden, whose kind 7 counts there.
  QelWord m1 = Add(box, "m1", 0, 7);
  QelWord other = Add(box, "other", 0, 5);
  QelWord inner = Add(box, "inner", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord m2 = Add(inner, "m2", 0, 8);
  QelWord hidden = Add(other, "under a non-folder", 0, 7);
  QelWord m3 = Add(box, "m3", 0, 9);
  // An item of kind 7 counts in the families 7, 8 and 9; one of kind 8 or 9
  // only in its own.
  const std::tuple<const char*, QelWord, QelWord> cases[] = {
      {"next of family 7 from m1, into any children", Org(MSG_ORG_FIND_NEXT_KIND, m1, 7), hidden},
      {"next of its own family, inside folders only", Org(MSG_ORG_NEXT_SAME_KIND, m1), 0},
      {"next of m2's own family", Org(MSG_ORG_FIND_NEXT_KIND, m2, 0), 0},
      {"previous of family 8 from m3", Org(MSG_ORG_FIND_PREV_KIND, m3, 8), m2},
      {"previous of family 9 from m3", Org(MSG_ORG_FIND_PREV_KIND, m3, 9), hidden},
      {"previous of its own family inside folders", Org(MSG_ORG_PREV_SAME_KIND, m3), m1},
      {"descendant of family 8", Org(MSG_ORG_FIND_DESCENDANT, box, 8), m1},
      {"descendant of family 7 in inner", Org(MSG_ORG_FIND_DESCENDANT, inner, 7), 0},
      {"descendant of family 8 in inner", Org(MSG_ORG_FIND_DESCENDANT, inner, 8), m2},
      {"descendant without a kind", Org(MSG_ORG_FIND_DESCENDANT, box, 0), 0},
  };
  for (const auto& [what, got, expect] : cases) EXPECT_EQ(got, expect) << what;
  // Family 7 inside folders: m1 and m3; the one below a non-folder is not
  // counted.
  Org(MSG_ORG_SET_KIND, m3, 7);
  uint32_t position = 0;
  // The answer is the number of members, and the position is written through the pointer, counting
  // from 1. Both are 2 because m3 is the last of two.
  EXPECT_EQ(Org(MSG_ORG_POSITION, m3, &position), 2u);
  EXPECT_EQ(position, 2u);
  EXPECT_EQ(Org(MSG_ORG_NEXT_SAME_KIND, m1), m3);
  EXPECT_EQ(Org(MSG_ORG_PREV_SAME_KIND, m3), m1);
}

// Builds F {a {b}}, then renames, opens, copies, unlinks and deletes in turn, and reads the whole
// log at the end. The exact lists also show which steps stay silent.
TEST_F(Service, ItemEventsGoToTheKindsCallbackWithTheKindFirst) {
  QelWord f = Add(0, "F", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord a = Add(f, "a");
  QelWord b = Add(a, "b", 0, 6);
  Org(MSG_ORG_SET_NAME, b, "b2");
  Org(MSG_ORG_FIRE_EVENT3, a);
  QelWord copy = Org(MSG_ORG_COPY, a);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(Children(copy), std::vector<std::string>{"b2"});
  Org(MSG_ORG_UNLINK, a);
  EXPECT_EQ(Org(MSG_ORG_DELETE, a), 1u);
  ASSERT_FALSE(g_events.empty());
  for (const Event& e : g_events) {
    // Items deleted by now are no longer live and cannot be asked for their kind, so their events
    // are passed over here.
    org::Item* item = org::LiveItem(e.item);
    if (item != nullptr) {
      EXPECT_EQ(e.kind, item->kind);
    }
  }
  // One event for each of the three Add calls, sent to the parent. Copying a with its child b adds
  // none, though b2 does sit below the copy.
  EXPECT_EQ(EventsOf(ORG_EVENT_CHILD_ADDED), (std::vector<QelWord>{Find(""), f, a}));
  EXPECT_EQ(EventsOf(ORG_EVENT_RENAMED), std::vector<QelWord>{b});
  EXPECT_EQ(EventsOf(ORG_EVENT_OPEN), std::vector<QelWord>{a});
  // Comes from the unlink alone: deleting a afterwards reports no second removal, nor does taking
  // b down along with it.
  EXPECT_EQ(EventsOf(ORG_EVENT_CHILD_REMOVED), std::vector<QelWord>{f});
  // One for a and one for its child b, since the copy covers the whole subtree.
  EXPECT_EQ(EventsOf(ORG_EVENT_COPIED).size(), 2u);
  EXPECT_EQ(EventsOf(ORG_EVENT_DELETING), (std::vector<QelWord>{b, a}));  // children first
  auto open = std::find_if(g_events.begin(), g_events.end(), [](const Event& e) { return e.event == 3; });
  // The event names the item twice: as the item it is sent for and again in its second word, with
  // 0 in the first.
  EXPECT_EQ(open->a, 0u);
  EXPECT_EQ(open->b, a);
}

// F holds sub, fixed, stays and x, and G holds another "sub" to bring about the name conflict. The
// refusals come first and must leave the tree untouched, because the successful moves after them
// rely on it.
TEST_F(Service, MovesAreCheckedAndRefusalsReported) {
  QelWord f = Add(0, "F", ORG_FLAG_FOLDER | ORG_FLAG_SORTED, ORG_KIND_FOLDER);
  QelWord sub = Add(f, "sub", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord fixed = Add(f, "fixed", ORG_FLAG_NO_MOVE);
  QelWord stays = Add(f, "stays", ORG_FLAG_STAYS);
  QelWord x = Add(f, "x");
  QelWord g = Add(0, "G", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  Add(g, "sub", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  struct Case {
    const char* what;
    QelWord target, item;
    uint16_t refusingEvent;  // answered nonzero
    const char* box;         // the refusal reported, or null
  };
  // A refusingEvent of 0 means the organizer itself refuses, from flags, tree position or the
  // cancelled dialog. Refusals by an owner's callback show no message box, as the owner is left to
  // explain them.
  const Case refused[] = {
      {"into its own descendant", sub, f, 0, "That item cannot be dropped there."},
      {"onto itself", f, f, 0, nullptr},
      {"an item that cannot move", g, fixed, 0, "That item cannot be moved."},
      {"out of its folder", g, stays, 0, "That item cannot be moved outside of its current folder."},
      {"the target refuses", g, x, ORG_EVENT_TARGET_CHECK, nullptr},
      {"the item refuses", g, x, ORG_EVENT_MAY_MOVE, nullptr},
      {"the destination refuses the drop", g, x, ORG_EVENT_DROP_CHECK, nullptr},
      {"the item refuses the drop", g, x, ORG_EVENT_MOVING, nullptr},
      {"a name conflict cancelled", g, sub, 0, nullptr},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    QelOperatorLogClear();
    g_answers.clear();
    if (c.refusingEvent != 0) g_answers[c.refusingEvent] = 1;
    // The dialog answer is used up only in the conflict case. Clearing the queue first keeps
    // unused answers from piling up over the rounds.
    QelOperatorClearQueue();
    QelOperatorQueueAnswer(QEL_UI_DIALOG, IDCANCEL);  // the Name Conflict dialog, when it comes
    // Taken before the move, so the check below proves that a refused item is still where it was.
    QelWord parent = Org(MSG_ORG_PARENT, c.item);
    EXPECT_EQ(Org(MSG_ORG_MOVE, c.target, c.item, 0), 0u);
    EXPECT_EQ(Org(MSG_ORG_PARENT, c.item), parent);
    std::vector<std::string> boxes = BoxTexts();
    EXPECT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box && !boxes.empty()) {
      EXPECT_EQ(boxes[0], c.box);
    }
  }
  g_answers.clear();
  // Onto its own sibling an item that stays is reordered before it.
  EXPECT_EQ(Org(MSG_ORG_MOVE, fixed, stays), 1u);
  // ORG_FLAG_STAYS forbids leaving the folder, not changing places within it. The item named
  // "fixed" is merely the target here, so its own flag does not stand in the way.
  EXPECT_EQ(Children(f), (std::vector<std::string>{"sub", "stays", "fixed", "x"}));
  // Into a folder: sorted there; events 10 and 9.
  g_events.clear();
  EXPECT_EQ(Org(MSG_ORG_MOVE, g, x), 1u);
  EXPECT_EQ(Children(g), (std::vector<std::string>{"sub", "x"}));
  // A finished move tells both sides: the folder that took the item and the item that moved.
  EXPECT_EQ(EventsOf(ORG_EVENT_RECEIVED), std::vector<QelWord>{g});
  EXPECT_EQ(EventsOf(ORG_EVENT_MOVED), std::vector<QelWord>{x});
  Restart();
  EXPECT_EQ(Children(Find("G")), (std::vector<std::string>{"sub", "x"}));
  EXPECT_EQ(Children(Find("F")), (std::vector<std::string>{"sub", "stays", "fixed"}));
}

// The arguments used here are the folder, the name, the text, a 0 and a switch for a fixed place.
// Without a name the text serves as the name, which is why the second place is found under its own
// address.
TEST_F(Service, NewNamedPlacesAreFavouritePlacesHoldingTheirText) {
  QelWord places = Find("Favorite Places");
  ASSERT_NE(places, 0u);
  EXPECT_EQ(org::LiveItem(places)->data1, 200u);
  // Checks that the listed bits are all set and leaves any others open.
  EXPECT_EQ(org::LiveItem(places)->flags & 0x9010D, 0x9010Du);
  ASSERT_EQ(Org(MSG_ORG_NEW_NAMED, places, "Home", "qel://home", 0, 0), 1u);
  ASSERT_EQ(Org(MSG_ORG_NEW_NAMED, places, 0, "qel://fixed", 0, 1), 1u);
  QelWord home = Find("Favorite Places\\Home");
  QelWord fixed = Find("Favorite Places\\qel://fixed");
  ASSERT_NE(home, 0u);
  ASSERT_NE(fixed, 0u);
  EXPECT_EQ(Org(MSG_ORG_GET_KIND, home), ORG_KIND_FAVORITE);
  // ORG_FLAG_CHANGED is masked out so that the comparison does not depend on whether the item has
  // been saved yet. The fixed place differs from the other by the bit 0x800000.
  EXPECT_EQ(Org(MSG_ORG_GET_FLAGS2, home) & ~ORG_FLAG_CHANGED, 0x20u);
  EXPECT_EQ(Org(MSG_ORG_GET_FLAGS2, fixed) & ~ORG_FLAG_CHANGED, 0x800020u);
  // Ten characters and the terminator make the 11 bytes.
  EXPECT_EQ(DataOf(home), std::string("qel://home", 11));
  // A move that fails deletes the new place again.
  QelWord target = Add(0, "target", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  g_answers[ORG_EVENT_DROP_CHECK] = 1;
  EXPECT_EQ(Org(MSG_ORG_NEW_NAMED, target, "no", "x", 0, 0), 0u);
  EXPECT_EQ(Org(MSG_ORG_COUNT_CHILDREN, target), 0u);
}

// Goes through the outcomes in order: barred by a flag, refused by the owner, declined by the
// member and confirmed.
TEST_F(Service, DeletionAsTheMembersCommandAsksAndRefuses) {
  QelWord permanent = Add(0, "permanent", ORG_FLAG_PERMANENT);
  QelWord refusing = Add(0, "refusing");
  QelWord asked = Add(0, "asked");
  QelWord f = Add(0, "F", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  Add(f, "inside");
  EXPECT_EQ(Org(MSG_ORG_DELETE_CONFIRM, permanent), 0u);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"You cannot delete permanent items."});
  g_answers[ORG_EVENT_MAY_DELETE] = 1;
  EXPECT_EQ(Org(MSG_ORG_DELETE_CONFIRM, refusing), 0u);
  // The owner is asked first with ORG_EVENT_MAY_DELETE. Its nonzero answer ends the deletion, and
  // the same item is then sent the refusal event.
  EXPECT_EQ(EventsOf(ORG_EVENT_DELETE_REFUSED), std::vector<QelWord>{refusing});
  g_answers.clear();
  // Asked only when its record is set; No keeps the item.
  uint8_t on = 1;
  // Items and folders have separate records, and both are switched on because the test deletes one
  // of each and expects a different question.
  DB_Put(GID_CONFIRM_DELETE_ITEM, &on, 1);
  DB_Put(GID_CONFIRM_DELETE_FOLDER, &on, 1);
  // Drops the box about permanent items, so the two questions are the only ones counted below.
  QelOperatorLogClear();
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDNO);
  EXPECT_EQ(Org(MSG_ORG_DELETE_CONFIRM, asked), 0u);
  EXPECT_NE(Find("asked"), 0u);
  QelOperatorQueueAnswer(QEL_UI_MESSAGEBOX, IDYES);
  EXPECT_EQ(Org(MSG_ORG_DELETE_CONFIRM, f), 1u);
  EXPECT_EQ(Find("F"), 0u);
  std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Are you sure you want to delete that item?");
  EXPECT_EQ(boxes[1], "Deleting this folder will delete everything inside it.   Are you sure you want to do this?");
  Restart();
  EXPECT_EQ(Find("F"), 0u);
  EXPECT_NE(Find("asked"), 0u);
}

// Which file is open depends on the screen name and on being online. Changing the name closes one
// member's items off from the next, and changing back brings them in again.
TEST_F(Service, TheStasheryFollowsTheScreenNameWhileOnline) {
  EXPECT_NE(Find("Favorite Places"), 0u);
  Services::Get().online = 0;
  SetLastname("Bob");
  EXPECT_EQ(Find(""), 0u);  // offline: the new name's file is not opened
  // An item can still be made without an open Stashery, but 0 as the parent means the current
  // root, and there is none to take it.
  EXPECT_EQ(Org(MSG_ORG_APPEND_CHILD, 0, Org(MSG_ORG_NEW_ITEM, 5, 0, "x")), 0u);
  Services::Get().online = 1;
  QelWord bobs = Add(0, "Bob's");
  // Going online does not need a call of its own here: the Add just before opens the Stashery, and
  // that creates the file.
  EXPECT_TRUE(std::filesystem::exists(app_.Host("ORGANIZE/bob")));
  SetLastname("Jane Smith1");
  EXPECT_EQ(Find("Bob's"), 0u);
  SetLastname("Bob");
  EXPECT_NE(Find("Bob's"), 0u);
  (void)bobs;
  // A name that would lead out of the folder opens nothing.
  QelOperatorLogClear();
  SetLastname("..\\..\\x");
  // Asked twice on purpose: both attempts fail, but the error box must come up for the first one
  // only.
  EXPECT_EQ(Find(""), 0u);
  EXPECT_EQ(Find(""), 0u);
  EXPECT_EQ(BoxTexts().size(), 1u);  // said once
  EXPECT_FALSE(std::filesystem::exists(app_.Host("x")));
}

// The root paths are "%" and "$" for the two roots filled here and the empty path for the
// Stashery. An item added to a root keeps its word, so looking it up gives the same one back.
TEST_F(Service, RootsTakeItemsButAreNeverMovedOrDeleted) {
  QelWord scratch = Org(MSG_ORG_NEW_ITEM, 5, 0, "scratch");
  EXPECT_EQ(Org(MSG_ORG_ADD_TO_ROOT, scratch), 1u);
  EXPECT_EQ(Find("%\\scratch"), scratch);
  QelWord setting = Org(MSG_ORG_NEW_ITEM, 5, 0, "setting");
  EXPECT_EQ(Org(MSG_ORG_ADD_TO_SESSION_ROOT, setting), 1u);
  EXPECT_EQ(Find("$\\setting"), setting);
  // The roots are tried both ways, by deleting them and by hanging them below an ordinary item,
  // and afterwards must still be found under the same word.
  for (const char* root : {"$", "%", ""}) {
    QelWord r = Find(root);
    EXPECT_EQ(Org(MSG_ORG_DELETE, r), 0u) << root;
    EXPECT_EQ(Org(MSG_ORG_APPEND_CHILD, setting, r), 0u) << root;
    EXPECT_EQ(Find(root), r) << root;
  }
  // An item cannot become its own descendant.
  QelWord f = Add(0, "F", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord sub = Add(f, "sub", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  // Unlinking keeps sub below f, so putting f into sub would close a ring with no way up to a
  // root.
  Org(MSG_ORG_UNLINK, f);
  EXPECT_EQ(Org(MSG_ORG_APPEND_CHILD, sub, f), 0u);
  // Message 33 empties a folder.
  EXPECT_EQ(Org(MSG_ORG_APPEND_CHILD, 0, f), 1u);
  Org(MSG_ORG_INSERT, f);
  EXPECT_EQ(Org(MSG_ORG_COUNT_CHILDREN, f), 0u);
}

// The bits 0x2, 0x4, 0x8, 0x10, 0x100 and 0x400 are dropped from the copy, while the folder bit
// and 0x200 stay. The comparison looks at the low 16 bits alone.
TEST_F(Service, CopiesDropTheProtectiveBitsAndCarryTheirData) {
  QelWord f = Add(0, "F", ORG_FLAG_FOLDER | 0x2 | 0x4 | 0x8 | 0x10 | 0x100 | 0x400 | 0x200, ORG_KIND_FOLDER);
  QelWord a = Add(f, "a");
  Org(MSG_ORG_WRITE_DATA, a, "data", 5);
  QelWord copy = Org(MSG_ORG_COPY, f);
  EXPECT_EQ(Org(MSG_ORG_PARENT, copy), 0u);
  EXPECT_EQ(Org(MSG_ORG_GET_FLAGS2, copy) & 0xFFFF, static_cast<QelWord>(ORG_FLAG_FOLDER | 0x200));
  QelWord target = Add(0, "T", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  // A fresh copy has no parent. It is put into T before the restart so that it can be found again
  // by a path.
  ASSERT_EQ(Org(MSG_ORG_APPEND_CHILD, target, copy), 1u);
  Restart();
  EXPECT_EQ(DataOf(Find("T\\F\\a")), std::string("data", 5));
  EXPECT_NE(Find("F\\a"), 0u);
}

// The message answers 1 whether the member cancels, the file is refused or the save succeeds. The
// test therefore judges by the boxes, the files and the calls to other services.
TEST_F(Service, SaveFolderAsWritesANewFileAndRefusesFilesInUse) {
  QelWord f = Add(0, "My: Folder?", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  Add(f, "kept");
  Services& s = Services::Get();
  // Cancelled: nothing.
  EXPECT_EQ(Org(MSG_ORG_SAVE_FOLDER_AS, f), 1u);
  ASSERT_EQ(s.Of(SVC_FILE, MSG_FILE_SAVE_AS).size(), 1u);
  // The suggested file name loses the question mark of the folder's name but keeps the colon.
  EXPECT_EQ(s.Of(SVC_FILE, MSG_FILE_SAVE_AS)[0].text, "My: Folder.SRY");
  // A file open as a store is refused.
  s.saveAsChosen = true;
  s.saveAs.size = sizeof s.saveAs;
  lstrcpyn(s.saveAs.path, app_.Win("Global.org").c_str(), sizeof s.saveAs.path);
  // The bytes of the open store are kept, to show that the refusal comes before anything is
  // written to it.
  std::vector<uint8_t> before = ReadHostFile(GlobalFile());
  QelOperatorLogClear();
  EXPECT_EQ(Org(MSG_ORG_SAVE_FOLDER_AS, f), 1u);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The file you selected is already open.  Please try again."});
  EXPECT_EQ(ReadHostFile(GlobalFile()), before);
  // A new file holds a copy and is shown.
  lstrcpyn(s.saveAs.path, app_.Win("saved.sry").c_str(), sizeof s.saveAs.path);
  s.calls.clear();
  EXPECT_EQ(Org(MSG_ORG_SAVE_FOLDER_AS, f), 1u);
  ASSERT_EQ(s.Of(SVC_FORMS, MSG_FORMS_OPEN).size(), 1u);
  EXPECT_EQ(s.Of(SVC_FORMS, MSG_FORMS_OPEN)[0].args[0], 0x201219u);
  EXPECT_EQ(s.Of(SVC_DISPLAY, 273)[0].text, app_.Win("saved.sry"));
  // A file's root is addressed as "#", the path and "*"; items in it follow after a backslash.
  std::string root = "#" + app_.Win("saved.sry") + "*";
  EXPECT_NE(Find((root + "\\My: Folder?\\kept").c_str()), 0u);
  // The service is stopped while the separate reader goes over the saved file, and started again
  // afterwards.
  Stop();
  std::string tree = RunReader("tree '" + app_.Host("saved.sry") + "'").output;
  EXPECT_NE(tree.find("My: Folder?"), std::string::npos);
  EXPECT_NE(tree.find("kept"), std::string::npos);
  EXPECT_EQ(RunReader("check '" + app_.Host("saved.sry") + "'").status, 0);
  Start();
}

// The file type is registered at the start notice, so that must be sent before any open event. The
// shutdown notice takes it back.
TEST_F(Service, AStasheryFileTheMemberOpensBecomesAUserFile) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_START_STAGE1, &result, 0);
  Services& s = Services::Get();
  ASSERT_EQ(s.Of(SVC_FILE, MSG_FILE_REGISTER_TYPE).size(), 1u);
  s.filePath = app_.Win("cabinet.sry");
  // Plays the file service announcing that the member opens s.filePath as a file of the given
  // type.
  auto openEvent = [&](uint16_t type) {
    uint32_t r = 0;
    return ToolSendMsg(TOOL_CLASS_FILE, SVC_FILE, FILE_EVENT_OPEN, &r, 3, 99, type, s.filePath.c_str());
  };
  EXPECT_EQ(openEvent(12), 0u);  // another type: not the organizer's
  EXPECT_FALSE(std::filesystem::exists(app_.Host("cabinet.sry")));
  // Claiming the event means answering the organizer's own type id. The file did not exist before,
  // so opening it also creates it.
  EXPECT_EQ(openEvent(s.nextTypeId), s.nextTypeId);
  EXPECT_TRUE(std::filesystem::exists(app_.Host("cabinet.sry")));
  std::string root = "#" + s.filePath + "*";
  EXPECT_EQ(Name(Find(root.c_str())), s.filePath);
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SHUTDOWN, &result, 0);
  EXPECT_EQ(s.Of(SVC_FILE, MSG_FILE_UNREGISTER_TYPE).size(), 1u);
}

// The records of views: selection, root, hidden items, and a view closed
// when its root goes.
QelWord g_closedView = 0;
// Remembers the third argument of the close event, which is the view's object, and answers 0. The
// count is checked first because args holds no more than nargs words.
QelWord ViewEvents(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == EVENT_ORG_VIEW_CLOSE && nargs >= 3) g_closedView = args[2];
  return 0;
}

// The view is made directly, without a window, and the object is an arbitrary word that the
// messages use to find it. The tree is F {sub {deep}} with both folders closed.
TEST_F(Service, ViewsAnswerForTheirRootSelectionAndHiddenItems) {
  QelWord f = Add(0, "F", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord sub = Add(f, "sub", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord deep = Add(sub, "deep");
  const QelWord object = 0x5150;
  org::View* view = org::MakeView(object);
  view->root = org::LiveItem(f);
  EXPECT_EQ(Org(MSG_ORG_GET_VIEW_ROOT, object), f);
  EXPECT_EQ(Org(MSG_ORG_GET_SELECTION, object), f);  // the root when it is not a line
  view->showRoot = true;
  // Once the root is shown as a line it could be selected like any other, so it no longer stands
  // in for a missing selection.
  EXPECT_EQ(Org(MSG_ORG_GET_SELECTION, object), 0u);
  EXPECT_EQ(Org(MSG_ORG_SELECT, object, deep), 1u);
  EXPECT_EQ(Org(MSG_ORG_GET_SELECTION, object), deep);
  EXPECT_EQ(Org(MSG_ORG_IS_CLOSED_FOLDER, sub), ORG_FLAG_OPEN);  // opened to show it
  EXPECT_EQ(Org(MSG_ORG_SELECTION_COUNT, object), 1u);
  // The list is made for the caller, who has to free it.
  QelWord list = Org(MSG_ORG_GET_SELECTED_LIST, object);
  EXPECT_EQ(Org(MSG_ORG_LIST_NTH, list, 0), deep);
  Org(MSG_ORG_LIST_FREE, list);
  Org(MSG_ORG_VIEW_ADD_PATH, object, "F\\sub");
  // Hiding a folder hides what lies below it: the path names sub, yet deep is hidden too.
  EXPECT_TRUE(org::HiddenInView(view, org::LiveItem(deep)));
  Org(MSG_ORG_VIEW_REMOVE_PATH, object, "F\\sub");
  EXPECT_FALSE(org::HiddenInView(view, org::LiveItem(deep)));
  // Deleting the selected item moves the selection; deleting the root
  // closes the view.
  Org(MSG_ORG_DELETE, deep);
  // With its one child gone, sub takes over the selection.
  EXPECT_EQ(Org(MSG_ORG_GET_SELECTION, object), sub);
  ToolRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, ViewEvents, "test", 0);
  Org(MSG_ORG_DELETE, f);
  EXPECT_EQ(g_closedView, object);
  // The record is gone together with the root, so the pointer in view must not be used from here
  // on.
  EXPECT_EQ(org::FindView(object), nullptr);
  ToolUnRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, ViewEvents);
}

}  // namespace
