// The form object store: tree changes and lookups against a model, flags
// and attribute blocks at their limits, the live check, events reaching an
// owner tool, window binding, class registration and building contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qelform.h"
#include "qelform_render.h"
#include "qelformmake.h"
#include "windows.h"

namespace {

// Fixture for tests that call the store directly, without the service. The store is shared by the
// whole process, so TearDown empties it and the next test begins without objects; tests therefore
// leave their objects where they are.
class Store : public ::testing::Test {
 protected:
  void TearDown() override { QelformFreeAll(); }
};

// Creates an object and, where given, links it and sets its ids. A parent of null leaves it
// unlinked, and 0 for the GID or the RID means that none is set. Linking comes before the ids, so
// an object gets its RID when it already lies in its form.
FormObject* Make(uint8_t kind, FormObject* parent = nullptr, uint32_t gid = 0, uint32_t rid = 0) {
  FormObject* o = QelformmakeCreate(kind, 0);
  if (parent != nullptr) QelformAppendChild(parent, o);
  if (gid != 0) QelformSetGid(o, gid);
  if (rid != 0) QelformSetRid(o, rid);
  return o;
}

// Asks for the length first by passing no buffer, then writes into a string one byte longer for
// the closing zero, which pop_back removes again. The one extra byte matters: without it the dump
// would be cut by one character.
std::string Dump(FormObject* o = nullptr) {
  std::string text(QelformDumpTree(o, nullptr, 0) + 1, '\0');
  QelformDumpTree(o, text.data(), static_cast<uint32_t>(text.size()));
  text.pop_back();
  return text;
}

// ---- The randomised model ------------------------------------------------

// A model of the tree: every object's parent and ordered children, its
// kind, GID and RID, and its age.
struct Model {
  // Nodes refer to each other by index and stay in the vector after death with `alive` cleared.
  // The indexes thus remain valid, and a smaller index means an older object. A parent of -1 marks
  // the top of a tree.
  struct Node {
    FormObject* object;
    int parent = -1;
    std::vector<int> children;
    uint8_t kind;
    uint32_t gid = 0, rid = 0;
    bool alive = true;
  };
  std::vector<Node> nodes;

  int IndexOf(FormObject* o) const {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].alive && nodes[i].object == o) return int(i);
    return -1;
  }
  // Appends the node and then its subtrees in child order. `out` is not cleared, since the
  // recursion collects into the same list.
  void Preorder(int at, std::vector<int>& out) const {
    out.push_back(at);
    for (int c : nodes[at].children) Preorder(c, out);
  }
  // A node counts as lying within itself, so the move step also skips a move next to itself.
  bool Within(int node, int ancestor) const {
    for (int p = node; p != -1; p = nodes[p].parent)
      if (p == ancestor) return true;
    return false;
  }
  // Does nothing to other nodes when n has no parent, so it also suits an object that was never
  // linked.
  void Detach(int n) {
    int p = nodes[n].parent;
    if (p != -1) std::erase(nodes[p].children, n);
    nodes[n].parent = -1;
  }
  // The node is detached first, so no living parent lists it any more; then the whole subtree is
  // marked dead. The links inside that subtree stay, but walks from living nodes no longer reach
  // them.
  void Kill(int n) {
    Detach(n);
    std::vector<int> all;
    Preorder(n, all);
    for (int i : all) nodes[i].alive = false;
  }
  int Top(int n) const {
    while (nodes[n].parent != -1) n = nodes[n].parent;
    return n;
  }
  // The first object of candidates in the walk of scope (scope first), or
  // the oldest when none lies there.
  FormObject* First(const std::vector<int>& candidates, int scope) const {
    if (candidates.empty()) return nullptr;
    // With a single candidate the walk could not change the outcome, so it is done only for
    // repeated ids.
    if (candidates.size() > 1 && scope != -1) {
      std::vector<int> walk;
      Preorder(scope, walk);
      // Position in the tree decides here, not age: a newer object moved in front of an older one
      // with the same id is the one found.
      for (int w : walk)
        if (std::find(candidates.begin(), candidates.end(), w) != candidates.end()) return nodes[w].object;
    }
    // Reached for a single candidate, or when none of them lies in the walk. Indexes grow with
    // age, so the smallest is the oldest.
    return nodes[*std::min_element(candidates.begin(), candidates.end())].object;
  }
  // Searches all living nodes, also those outside root's tree; root only decides between
  // duplicates. GID 0 means no id and matches nothing.
  FormObject* ByGid(uint32_t gid, int root) const {
    std::vector<int> c;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].alive && gid != 0 && nodes[i].gid == gid) c.push_back(int(i));
    return First(c, root);
  }
  // The form holding a node: itself for a form window, else its parent's
  // form, else the top of its tree.
  int Scope(int n) const {
    // A form is its own scope even when it lies inside another form. For a field in a plain object
    // in a form, the call moves up once from the field and then answers the form.
    if (nodes[n].kind == FORM_KIND_FORM || nodes[n].parent == -1) return n;
    const int p = nodes[n].parent;
    return nodes[p].kind == FORM_KIND_FORM ? p : Scope(p);
  }
  // Only nodes with the same scope as `from` are candidates, so equal RIDs in two forms do not get
  // in each other's way. RID 0 matches nothing.
  FormObject* ByRid(uint32_t rid, int from) const {
    const int scope = Scope(from);
    std::vector<int> c;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].alive && rid != 0 && nodes[i].rid == rid && Scope(int(i)) == scope) c.push_back(int(i));
    return First(c, scope);
  }
};

// Applies each random change to the store and to the model and compares them through lookups,
// child numbers and, at the end, the whole walk. The store's own consistency check runs after the
// steps as well.
TEST_F(Store, TreeChangesAndLookupsAgreeWithAModel) {
  // A fixed seed, so a failure at a given step can be repeated.
  std::mt19937 rng(20250601);
  Model m;
  // The root is node 0. pick() starts at node 1, so the root is neither moved nor destroyed during
  // the run.
  FormObject* root = Make(16);
  QelformActivateRoot(root);
  m.nodes.push_back({root, -1, {}, 16});
  // A random living node other than the root, or -1 if there is none. With linkedOnly it must have
  // a parent, which moves and child numbers need.
  auto pick = [&](bool linkedOnly) {
    std::vector<int> alive;
    for (size_t i = 1; i < m.nodes.size(); ++i)
      if (m.nodes[i].alive && (!linkedOnly || m.nodes[i].parent != -1)) alive.push_back(int(i));
    return alive.empty() ? -1 : alive[rng() % alive.size()];
  };
  // May also answer the root. As the root stays alive, the list is not empty and the modulo is
  // valid.
  auto anyAlive = [&]() {
    std::vector<int> alive;
    for (size_t i = 0; i < m.nodes.size(); ++i)
      if (m.nodes[i].alive) alive.push_back(int(i));
    return alive[rng() % alive.size()];
  };
  for (int step = 0; step < 3000; ++step) {
    // Of the nine values 0 to 2 create, 3 sets ids, 4 moves, 5 tries refused links, 6 destroys,
    // and 7 and 8 look things up.
    const int op = int(rng() % 9);
    // Until four nodes have been made each step creates one, so the other steps have something to
    // work on.
    if (op <= 2 || m.nodes.size() < 4) {  // a new object, linked somewhere or not
      const uint8_t kind = std::array<uint8_t, 3>{0, 1, 9}[rng() % 3];
      FormObject* o = QelformmakeCreate(kind, 0);
      m.nodes.push_back({o, -1, {}, kind});
      const int n = int(m.nodes.size() - 1);
      const int parent = anyAlive();
      // anyAlive may pick the new node itself, which cannot be its own parent. About one in four
      // objects is left unlinked on purpose, so that trees outside the root occur too.
      if (parent != n && rng() % 4 != 0) {
        ASSERT_EQ(QelformAppendChild(m.nodes[parent].object, o), 1u);
        m.nodes[n].parent = parent;
        m.nodes[parent].children.push_back(n);
      }
    } else if (op == 3) {  // ids from a small range, so that they repeat
      const int n = pick(false);
      if (n == -1) continue;
      // Gives 0 to 11 for the GID and 0 to 5 for the RID. The 0 takes an id away again, and the
      // small range produces the duplicates First has to decide between.
      m.nodes[n].gid = rng() % 12;
      m.nodes[n].rid = rng() % 6;
      QelformSetGid(m.nodes[n].object, m.nodes[n].gid);
      QelformSetRid(m.nodes[n].object, m.nodes[n].rid);
    } else if (op == 4) {  // move: unlink, then link before or after another
      const int n = pick(true), ref = pick(true);
      // A reference inside the moved subtree would put the object below itself, so such a pair is
      // skipped.
      if (n == -1 || ref == -1 || m.Within(ref, n)) continue;
      ASSERT_EQ(QelformUnlink(m.nodes[n].object), 1u);
      // Detached in the model before the new place is looked up: when both share a parent,
      // removing n shifts the positions after it, and an iterator taken earlier would be wrong.
      m.Detach(n);
      const bool before = rng() % 2 == 0;
      ASSERT_EQ(before ? QelformInsertBefore(m.nodes[ref].object, m.nodes[n].object)
                       : QelformInsertAfter(m.nodes[ref].object, m.nodes[n].object),
                1u);
      auto& siblings = m.nodes[m.nodes[ref].parent].children;
      auto at = std::find(siblings.begin(), siblings.end(), ref);
      siblings.insert(before ? at : at + 1, n);
      m.nodes[n].parent = m.nodes[ref].parent;
    } else if (op == 5) {  // refused links leave everything as it was
      const int n = pick(true), child = pick(false);
      if (n == -1 || child == -1) continue;
      // n already has a parent, so this is refused whichever child was picked, n itself included.
      EXPECT_EQ(QelformAppendChild(m.nodes[child].object, m.nodes[n].object), 0u);  // already linked
      // n is linked, and the root may lie above it; linking the root below n could close a ring.
      EXPECT_EQ(QelformAppendChild(m.nodes[n].object, root), 0u);                  // an ancestor below
    } else if (op == 6) {
      const int n = pick(false);
      if (n == -1) continue;
      FormObject* o = m.nodes[n].object;
      ASSERT_EQ(QelformDestroy(o), 1u);
      m.Kill(n);
      // The address is checked after destruction, and the record must no longer point to its
      // former parent or children.
      EXPECT_EQ(QelformIsLive(QelWordOf(o)), 0u);
      EXPECT_EQ(o->parent, nullptr);
      EXPECT_EQ(o->firstChild, nullptr);
    } else {  // lookups
      const uint32_t id = rng() % 12;
      // The null scope on the store's side corresponds to node 0, the root, on the model's side.
      // Id 0 is tried as well and must find nothing.
      ASSERT_EQ(QelformFindByGid(id, nullptr), m.ByGid(id, 0)) << "gid " << id;
      const int from = anyAlive();
      ASSERT_EQ(QelformFindByRid(id % 6, m.nodes[from].object), m.ByRid(id % 6, from)) << "rid " << id % 6;
      const int n = pick(true);
      if (n != -1) {
        const auto& sib = m.nodes[m.nodes[n].parent].children;
        // Child numbers count from 1, hence the + 1. The two calls below must be each other's
        // inverse.
        const uint32_t index = uint32_t(std::find(sib.begin(), sib.end(), n) - sib.begin() + 1);
        EXPECT_EQ(QelformGetChildIndex(m.nodes[n].object), index);
        EXPECT_EQ(QelformGetChildByIndex(m.nodes[m.nodes[n].parent].object, index), m.nodes[n].object);
      }
    }
    // Checked after a step has changed something, so a broken index is reported with the step that
    // caused it and not at some later lookup.
    ASSERT_EQ(QelformCheckIndexes(), 1u) << "step " << step;
  }
  // The walk below the root is the model's preorder without the root.
  std::vector<int> walk;
  m.Preorder(0, walk);
  // QelformNextObject starts below the root, so the root is taken out of the expected list.
  walk.erase(walk.begin());
  std::vector<FormObject*> expected, got;
  for (int w : walk) expected.push_back(m.nodes[w].object);
  // Passing null starts the walk, and passing the last object gives the next one. Objects outside
  // the root's tree do not appear here.
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o)) got.push_back(o);
  EXPECT_EQ(got, expected);
  size_t alive = 0;
  for (const auto& n : m.nodes) alive += n.alive;
  // The count takes in the root and the unlinked objects, unlike the walk above.
  EXPECT_EQ(QelformCount(), alive);
}

// ---- Limits, liveness, dump ------------------------------------------------

TEST_F(Store, FlagNumbersOutsideTheSetAreRefusedNotCut) {
  FormObject* o = Make(0);
  // `accepted` is at once the expected answer to setting, testing and clearing the flag, since a
  // refused number answers 0 to each of them.
  struct Case {
    uint32_t flag;
    uint32_t accepted;
  };
  // 95 is the last valid flag and 96 the first refused one. 96 + 39 is 135, which would fall on
  // flag 39 if it were wrapped at 96.
  for (Case c : {Case{0, 1}, Case{39, 1}, Case{95, 1}, Case{96, 0}, Case{96 + 39, 0}, Case{0xFFFFFFFF, 0}}) {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(QelformSetFlag(o, c.flag), c.accepted);
    EXPECT_EQ(QelformTestFlag(o, c.flag), c.accepted);
    EXPECT_EQ(QelformClearFlag(o, c.flag), c.accepted);
  }
  // A refused number set no flag in its place (96 + 39 would be 39 cut).
  QelformSetFlag(o, 96 + 39);
  // The accepted flags were cleared again in the loop above, so a flag still set here can only
  // come from a refused number.
  for (uint32_t f = 0; f < FORM_FLAG_COUNT; ++f) EXPECT_EQ(QelformTestFlag(o, f), 0u) << f;
}

TEST_F(Store, AttributeBlocksAreRefusedBeyondSixteenBits) {
  FormObject* o = Make(0);
  // 0xFFFF is the largest size that fits into 16 bits.
  auto* block = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, 0xFFFF));
  ASSERT_NE(block, nullptr);
  // Writes to the last byte, which needs the block to be really that long.
  block[0xFFFE] = 7;
  // 0x10000 cut to 16 bits would be 0, so a shortened size would replace the block with an empty
  // one.
  EXPECT_EQ(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, 0x10000), nullptr);
  // The source holds only 2 bytes, so the size must be refused before anything is copied from it.
  EXPECT_EQ(QelformSetAttrData(o, 500, "x", 0x10000), 0u);
  uint32_t size = 0;
  EXPECT_EQ(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, &size), block);  // the old block stays
  EXPECT_EQ(size, 0xFFFFu);
  EXPECT_EQ(QelformGetAttr(o, 500, &size), nullptr);
  EXPECT_EQ(QelformCreateAttr(o, 0x10000, 4), nullptr);  // ids are 16 bits too
  // Text only when it ends with a zero; numbers as 4-byte blocks.
  QelformSetAttrData(o, FORM_ATTR_URL, "abc", 3);
  // The three bytes were stored without a closing zero, so reading them as text would run past the
  // block; the answer is null instead.
  EXPECT_EQ(QelformGetAttrString(o, FORM_ATTR_URL), nullptr);
  QelformSetTitle(o, "Hello");
  EXPECT_STREQ(QelformGetAttrString(o, FORM_ATTR_TITLE), "Hello");
  QelformSetAttrLong(o, FORM_ATTR_DROP_VALUE, 0x12345678);
  EXPECT_EQ(QelformGetAttrLong(o, FORM_ATTR_DROP_VALUE, 9), 0x12345678u);
  // This block has 3 bytes and not 4, so it is no number and the given default 9 comes back.
  EXPECT_EQ(QelformGetAttrLong(o, FORM_ATTR_URL, 9), 9u);
  EXPECT_EQ(QelformDeleteAttr(o, FORM_ATTR_DROP_VALUE), 1u);
  EXPECT_EQ(QelformGetAttrLong(o, FORM_ATTR_DROP_VALUE, 9), 9u);
}

// The live check must decide from the store's own records, not from what lies at the address. The
// words tried include a perfect copy of an object and an address that need not be readable.
TEST_F(Store, OnlyLiveObjectsAreTakenAsObjects) {
  FormObject* root = Make(16, nullptr, 1);
  QelformActivateRoot(root);
  // This flag makes the root a root object, which the end of the test destroys and expects to find
  // again.
  QelformSetFlag(root, FORM_FLAG_ROOT_OBJECT);
  FormObject* form = Make(1, root, 0x2000E9);
  FormObject* field = Make(9, form, 0, 1);
  // Allocated with the library's own allocator, because the object takes the text over and lets go
  // of it when it leaves.
  field->pendingText = static_cast<char*>(Mem_StdAlloc2(8, 0));
  // Its bytes equal those of a living object, so a check that looked only at the contents would
  // accept it.
  FormObject lookalike = *form;  // a copy that says it is live
  int local = 0;
  for (QelWord word : {QelWord{0}, QelWordOf(&local), QelWordOf(&lookalike), QelWord{0x1234}}) {
    EXPECT_EQ(QelformIsLive(word), 0u);
    EXPECT_EQ(QelformCheck(word), nullptr);
  }
  EXPECT_EQ(QelformCheck(QelWordOf(form)), form);
  // A form that leaves is dead: every call ignores it, its record reads zero.
  EXPECT_EQ(QelformClose(form), 1u);
  // Only the form was closed; its field has to die with it.
  EXPECT_EQ(QelformIsLive(QelWordOf(field)), 0u);
  // The record can still be read after the close and holds zeros, so an old pointer finds no old
  // values.
  EXPECT_EQ(form->gid, 0u);
  EXPECT_EQ(field->pendingText, nullptr);
  EXPECT_EQ(QelformSetFlag(form, 0), 0u);
  EXPECT_EQ(QelformFindByGid(0x2000E9, nullptr), nullptr);
  EXPECT_EQ(QelformFindByRid(1, root), nullptr);
  EXPECT_EQ(root->firstChild, nullptr);
  // A root object is emptied, not removed.
  Make(1, root, 5);
  // Answers 1 although the object stays: its children were removed.
  EXPECT_EQ(QelformDestroy(root), 1u);
  EXPECT_EQ(QelformCheck(QelWordOf(root)), root);
  EXPECT_EQ(root->firstChild, nullptr);
  EXPECT_EQ(QelformCheckIndexes(), 1u);
}

// Covers the format that Dump returns: one line for each object, two spaces of indent for each
// level, and a field's line before its form's next sibling.
TEST_F(Store, TreeDumpListsObjectsDepthFirst) {
  FormObject* root = Make(16, nullptr, 1);
  QelformActivateRoot(root);
  FormObject* form = Make(1, root, 0x2000E9);
  QelformSetTitle(form, "Untitled");
  QelformSetFlag(form, 6);
  QelformSetFlag(form, 88);
  Make(9, form, 0, 1);
  Make(0, root, 53);
  // 0x2000E9 is printed in decimal as 2097385. Kind and type are separate values, as the field
  // shows with kind 9 and type 7.
  EXPECT_EQ(Dump(),
            "gid=1 rid=0 kind=16 type=16 flags= title=\n"
            "  gid=2097385 rid=0 kind=1 type=1 flags=6,88 title=Untitled\n"
            "    gid=0 rid=1 kind=9 type=7 flags= title=\n"
            "  gid=53 rid=0 kind=0 type=0 flags= title=\n");
  char small[8];
  // The answer is the full length of the text even when the buffer is too small. Dump relies on
  // this for its first call.
  EXPECT_GT(QelformDumpTree(form, small, sizeof small), 7u);
  // Eight bytes hold seven characters and the closing zero, so "gid=2097385" is cut after
  // "gid=209".
  EXPECT_STREQ(small, "gid=209");
}

// ---- Events ----------------------------------------------------------------

struct Seen {
  // One call as a handler saw it, with the arguments copied because the caller's array is valid
  // only during the call. `owner` is 0 for form events, which carry no event record.
  uint16_t cls;
  uint32_t msg;
  std::vector<QelWord> args;
  uint32_t owner;
};
std::vector<Seen> g_seen;

// Plays an owner tool. It takes args[0] as the event record and notes the call before looking at
// the owner. Only for owner 75 does it answer, with 19 in the record and 7 as return value, so
// that a test can tell the two ways apart.
QelWord OwnerTool(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  auto* e = reinterpret_cast<DisplayObjectEvent*>(args[0]);
  g_seen.push_back({TOOL_CLASS_OBJNOTIFY, msg, {args, args + nargs}, e->ownerTool});
  if (e->ownerTool != 75) return 0;
  e->answer = 19;  // answers go through the record
  return 7;
}

// Notes form events in the same list, so that their order relative to object events is visible
// too.
QelWord EventRecorder(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  g_seen.push_back({TOOL_CLASS_EVENT, msg, {args, args + nargs}, 0});
  return 0;
}

TEST_F(Store, ObjectEventsReachTheOwnerToolAndFormEventsEveryone) {
  // The list is shared with the other event tests and must start empty.
  g_seen.clear();
  ToolRegister(TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, OwnerTool, nullptr, 0);
  ToolRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, EventRecorder, nullptr, 0);
  FormObject* owned = Make(9);
  owned->ownerTool = 75;
  FormObject* plain = Make(9);
  DisplayObjectEvent event{};
  EXPECT_EQ(QelformSendEvent(owned, &event, 32), 7u);
  EXPECT_EQ(event.answer, 19u);
  // The record was passed in zeroed, so the object in it was filled in while sending.
  EXPECT_EQ(event.object, owned);
  // Still the same event record, but without an owner tool no handler is called and the answer is
  // 0.
  EXPECT_EQ(QelformSendEvent(plain, &event, 32), 0u);  // no owner: nothing sent
  // The object has no owner here either: form events go out regardless of that.
  QelformFireEvent(plain, nullptr, 26, FORM_SLOT_BUTTON, 0);
  QelformFireEvent(nullptr, nullptr, 26, FORM_SLOT_BUTTON, 0);  // no object: nothing
  // Taken off before the assertions, because a failing ASSERT leaves the test at once and the
  // handlers would stay registered for later tests.
  ToolUnRegister(TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, OwnerTool);
  ToolUnRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, EventRecorder);
  // Four calls were made but only two were seen, which proves that the ownerless object event and
  // the form event without an object sent nothing.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].cls, TOOL_CLASS_OBJNOTIFY);
  EXPECT_EQ(g_seen[0].msg, 32u);
  EXPECT_EQ(g_seen[0].args, std::vector<QelWord>{QelWordOf(&event)});
  EXPECT_EQ(g_seen[0].owner, 75u);
  EXPECT_EQ(g_seen[1].cls, TOOL_CLASS_EVENT);
  EXPECT_EQ(g_seen[1].msg, 26u);
  // The object is the third word, the place where the service tests look for it as well.
  EXPECT_EQ(g_seen[1].args, (std::vector<QelWord>{0, 0, QelWordOf(plain), 4}));
}

// Refreshing an object before it is filled again empties what it shows: a
// view of an owner tool is told to clear itself (and its data comes again
// after, rather than below what it held); a field loses its waiting and
// kept text and its window's text.
TEST_F(Store, RefreshEmptiesWhatTheObjectShows) {
  g_seen.clear();
  ToolRegister(TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, OwnerTool, nullptr, 0);
  FormObject* form = Make(1);
  FormObject* view = Make(9, form);
  view->ownerTool = 75;
  FormObject* field = Make(9, form);
  // Comes from the library's allocator, since the refresh is expected to release it. "3 of 4"
  // needs 7 bytes with its zero, so 8 are enough.
  field->pendingText = static_cast<char*>(Mem_StdAlloc2(8, 0));
  std::strcpy(field->pendingText, "3 of 4");
  // The same text is kept in three places: waiting, kept, and in the window below. The refresh has
  // to empty each of them.
  QelformmakeKeepText(field, "3 of 4");
  HWND w = CreateWindowEx(0, "EDIT", "3 of 4", WS_POPUP, 0, 0, 80, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Index 0 binds the window to the field, so the refresh can find the window through the object.
  ASSERT_EQ(QelformSetWindowLong(w, 0, QelWordOf(field)), 1u);
  QelformmakeRefresh(view);
  QelformmakeRefresh(field);
  ToolUnRegister(TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, OwnerTool);
  // Only the view has an owner tool, so the refresh of the field must not send an event.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].msg, uint32_t{OBJ_MSG_CLEAR_DATA});
  EXPECT_EQ(g_seen[0].owner, 75u);
  EXPECT_EQ(field->pendingText, nullptr);
  EXPECT_EQ(QelformGetAttr(field, FORM_ATTR_STORE_KEPT_TEXT, nullptr), nullptr);
  EXPECT_EQ(GetWindowTextLength(w), 0);
  // Both kinds of object are marked as changed, whichever way they were emptied.
  EXPECT_NE(QelformTestFlag(view, FORM_FLAG_CHANGED), 0u);
  EXPECT_NE(QelformTestFlag(field, FORM_FLAG_CHANGED), 0u);
  // Unbound first, so that the field does not keep the handle of a destroyed window.
  QelformDetachWindow(w);
  DestroyWindow(w);
}

// Find's search target is the form's first shown view that Find does not
// reach by flag 21; FindText asks an owner tool's view with the text and
// the match-case flag and answers what it found, and in an edit field goes
// on after the last match and selects the next.
TEST_F(Store, FindSearchesTheFormsTargetAndAFieldFromItsLastMatch) {
  g_seen.clear();
  FormObject* form = Make(1);
  FormObject* searched = Make(9, form);
  FormObject* view = Make(9, form);
  view->ownerTool = 75;
  // `searched` comes first in the form and would be the target by its position; flag 21 makes the
  // search pass over it.
  QelformSetFlag(searched, 21);
  HWND windows[2] = {};
  FormObject* objects[2] = {searched, view};
  for (int i = 0; i < 2; ++i) {
    // Visible, because only a shown view can be the target. The positions in the steps below count
    // characters of this text: the second "sail on" starts at 19 and "Monday" at 27.
    windows[i] = CreateWindowEx(0, "EDIT", "Sail on Sunday, or sail on Monday", WS_POPUP | WS_VISIBLE, 0, 0, 300, 20,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(QelformSetWindowLong(windows[i], 0, QelWordOf(objects[i])), 1u);
  }
  EXPECT_EQ(QelformmakeGetSearchTarget(form), view);
  ShowWindow(windows[1], SW_HIDE);
  // With the view hidden the answer is null; the search does not fall back to the flagged field.
  EXPECT_EQ(QelformmakeGetSearchTarget(form), nullptr);

  ToolRegister(TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, OwnerTool, nullptr, 0);
  // OwnerTool's own numbers are 7 and 19, yet the answer is plain 1 for found.
  EXPECT_EQ(QelformmakeFindText(view, "harbour", 1), 1u);  // the owner's answer
  ToolUnRegister(TOOL_CLASS_OBJNOTIFY, TOOL_BROADCAST, OwnerTool);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].msg, uint32_t{OBJ_MSG_FIND_TEXT});

  // The steps build on each other, since each search starts after the last match. The first finds
  // 0 to 7 and the second 19 to 26. The third finds nothing behind 26 and does not start over, so
  // the selection stays. "monday" with match-case also fails and leaves 27 to 33 selected.
  struct Step {
    const char* text;
    uint32_t matchCase;
    uint32_t found;
    DWORD from, to;
  } steps[] = {
      {"SAIL ON", 0, 1, 0, 7}, {"sail on", 0, 1, 19, 26}, {"sail on", 0, 0, 19, 26}, {"Monday", 1, 1, 27, 33},
      {"monday", 1, 0, 27, 33},
  };
  // Puts the caret at the start, so that the first step begins at character 0.
  SendMessage(windows[0], EM_SETSEL, 0, 0);
  for (const Step& st : steps) {
    SCOPED_TRACE(st.text);
    EXPECT_EQ(QelformmakeFindText(searched, st.text, st.matchCase), st.found);
    DWORD from = 0, to = 0;
    // The edit control writes start and end of its selection through the two pointers; the end is
    // the position after the last selected character.
    SendMessage(windows[0], EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, st.from);
    EXPECT_EQ(to, st.to);
  }
  // An empty text would match at any place, so it is answered as not found.
  EXPECT_EQ(QelformmakeFindText(searched, "", 0), 0u);
  for (HWND w : windows) {
    QelformDetachWindow(w);
    DestroyWindow(w);
  }
}

// ---- Windows -----------------------------------------------------------------

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Registers the class once per process, since a second registration under the same name would
// fail. If it fails, the flag stays false and the next call tries again.
HWND PlainWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "StoreTestWindow";
    registered = RegisterClass(&wc) != 0;
  }
  return CreateWindowEx(0, "StoreTestWindow", "", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

// The window class here reserves no extra bytes, so both words have to be kept somewhere other
// than in the window itself.
TEST_F(Store, ObjectsAreBoundToWindowsThroughPointerSizedWords) {
  FormObject* a = Make(1);
  FormObject* b = Make(1);
  HWND w = PlainWindow();
  // Binding works in both directions, and the next lines check each of them: window to object and
  // object to window.
  ASSERT_EQ(QelformSetWindowLong(w, 0, QelWordOf(a)), 1u);
  EXPECT_EQ(QelformFromWindow(w), a);
  EXPECT_EQ(a->hwnd, w);
  EXPECT_EQ(QelformGetWindowLong(w, 0), QelWordOf(a));
  // Word 4 holds a full pointer-sized value.
  const QelWord wide = QelWord(0x123456789ABCDEF0ull & UINTPTR_MAX);
  // On a 64-bit system this value needs all 8 bytes, so storing it in 32 bits would lose its upper
  // half.
  ASSERT_EQ(QelformSetWindowLong(w, 4, wide), 1u);
  EXPECT_EQ(QelformGetWindowLong(w, 4), wide);
  // Rebinding the window moves it to the other object; a dead object and
  // odd indexes are refused.
  ASSERT_EQ(QelformSetWindowLong(w, 0, QelWordOf(b)), 1u);
  // The first object must forget the window as soon as it belongs to another, or two objects would
  // claim the same one.
  EXPECT_EQ(a->hwnd, nullptr);
  EXPECT_EQ(QelformFromWindow(w), b);
  EXPECT_EQ(QelformSetWindowLong(w, 2, 1), 0u);
  EXPECT_EQ(QelformSetWindowLong(nullptr, 0, QelWordOf(a)), 0u);
  // The window still exists, but it must no longer lead to the dead object.
  QelformDestroy(b);
  EXPECT_EQ(QelformFromWindow(w), nullptr);
  EXPECT_EQ(QelformSetWindowLong(w, 0, QelWordOf(b)), 0u);
  DestroyWindow(w);
  // Rebinding and destroying must leave the store's own tables in agreement.
  EXPECT_EQ(QelformCheckIndexes(), 1u);
}

TEST_F(Store, ClassesAreRegisteredPerSlotOrNotAtAll) {
  WNDPROC table[FORM_SLOT_COUNT];
  for (WNDPROC& p : table) p = PlainProc;
  // A slot without a procedure gets no class, and asking for its class name answers null.
  table[FORM_SLOT_EMPTY] = nullptr;
  WNDCLASS tmpl{};
  tmpl.cbWndExtra = 40;
  tmpl.lpszClassName = "QEL Child";
  // A made-up instance that keeps these classes apart from those of other modules. Windows and
  // lookups must name the same one.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x5000);
  WNDPROC system[FORM_SLOT_COUNT] = {};
  // Starts at -1, so the 0 below shows that the call wrote it.
  int32_t index = -1;
  // 0 means success; a negative answer, as at the end of this test, means that the classes were
  // refused.
  ASSERT_EQ(QelformRegisterClasses(&tmpl, table, instance, nullptr, &index, system), 0);
  EXPECT_EQ(index, 0);
  WNDCLASS button{};
  ASSERT_TRUE(GetClassInfo(nullptr, "BUTTON", &button));
  // For a slot built on a standard control, the control's own procedure is handed back. The modal
  // slot has no such control, so its entry stays null.
  EXPECT_EQ(system[FORM_SLOT_BUTTON], button.lpfnWndProc);
  EXPECT_EQ(system[FORM_SLOT_MODAL], nullptr);
  EXPECT_EQ(QelformGetClassName(FORM_SLOT_EMPTY), nullptr);
  HWND w = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_MODAL), "", WS_POPUP, 0, 0, 9, 9, nullptr, nullptr,
                          instance, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(QelformGetClassSlot(w), FORM_SLOT_MODAL);
  // Destroyed before the classes go, because Windows does not unregister a class that still has
  // windows.
  DestroyWindow(w);
  // Objects take their class names from their types.
  EXPECT_STREQ(Make(9)->className, QelformGetClassName(FORM_SLOT_EDIT));
  EXPECT_STREQ(Make(1)->className, "QEL Child");
  QelformUnregisterClasses();
  // A slot whose class cannot be registered refuses all of them.
  WNDCLASS taken{};
  // Occupies one of the class names under the same instance, so that registering that slot must
  // fail.
  taken.lpfnWndProc = PlainProc;
  taken.hInstance = instance;
  taken.lpszClassName = "_QEL_SPIN";
  ASSERT_NE(RegisterClass(&taken), 0);
  EXPECT_LT(QelformRegisterClasses(&tmpl, table, instance, nullptr, &index, system), 0);
  WNDCLASS probe{};
  // The button class is free again or was not made at all, so a failure leaves no half of the set
  // behind.
  EXPECT_FALSE(GetClassInfo(instance, "_QEL_BUTTON", &probe));
  // This class belongs to the test, so the test removes it.
  UnregisterClass("_QEL_SPIN", instance);
}

// ---- Building contexts ---------------------------------------------------------

std::vector<std::pair<QelWord, QelWord>> g_streamObjects;
// Notes the stream and its new object from each STREAM_EVENT_OBJECT with at least three words;
// other stream messages are ignored.
QelWord StreamRecorder(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == STREAM_EVENT_OBJECT && nargs >= 3) g_streamObjects.push_back({args[1], args[2]});
  return 0;
}

TEST_F(Store, ContextsMakeTheFoundObjectTheStreamsCurrentOne) {
  g_streamObjects.clear();
  ToolRegister(TOOL_CLASS_STREAM, TOOL_BROADCAST, StreamRecorder, nullptr, 0);
  FormObject* root = Make(16, nullptr, 1);
  QelformActivateRoot(root);
  FormObject* form = Make(1, root, 0x2000E9);
  FormObject* field = Make(9, form, 0, 5);
  // The object that the stream goes back to when the field is ended.
  field->streamRef = form;
  // Lets the form be found by response number 77 as well as by its GID.
  QelformSetResponseId(77, form);
  EXPECT_EQ(QelformmakeSetContextByGid(40, 0x2000E9, nullptr), form);
  EXPECT_EQ(QelformmakeSetContextByRid(40, 5, form), field);
  // The field is the form's first child, and child numbers count from 1.
  EXPECT_EQ(QelformmakeSetContextByIndex(40, 1, form), field);
  EXPECT_EQ(QelformmakeSetContextByResponse(40, 77, nullptr), form);
  EXPECT_EQ(QelformmakeSetContextByGid(40, 0x999, nullptr), nullptr);  // not found: no change
  // Ending the field makes its streamRef, the form, current on stream 40 again.
  EXPECT_EQ(QelformmakeEndObject(40, field, 1), 1u);
  // Without an object nothing is ended: the answer is 0 and no event goes out.
  EXPECT_EQ(QelformmakeEndObject(40, nullptr, 1), 0u);
  ToolUnRegister(TOOL_CLASS_STREAM, TOOL_BROADCAST, StreamRecorder);
  // Four successful lookups and the end of the field give five pairs. The GID that was not found
  // and the null object add none, so the stream keeps its current object in those cases.
  const std::vector<std::pair<QelWord, QelWord>> expected = {
      {40, QelWordOf(form)}, {40, QelWordOf(field)}, {40, QelWordOf(field)}, {40, QelWordOf(form)}, {40, QelWordOf(form)}};
  EXPECT_EQ(g_streamObjects, expected);
  // The second argument of QelformmakeCreate is kept as the object's stream; Make passes 0 there.
  EXPECT_EQ(QelformmakeCreate(9, 33)->streamSid, 33u);
}

}  // namespace
