// The organizer stand-in of the connection tests (see org_fake.h).
#include "org_fake.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "qel/bus.h"
#include "qel/mem.h"

namespace conntest {

namespace {

// Answers the organizer's bus messages from a tree of FakeItem nodes held in memory. Handler
// passes each message to the instance in g_org, whose Handle records it and then acts on its
// number, so one OrgFake is alive at a time. Item handles are the addresses of the nodes and hold
// until the node is freed. Messages 0 and 69 make detached items, and 4, 80, 30 or 50 link them
// into the tree; the destructor frees what is linked under the root then.
OrgFake* g_org = nullptr;

QelWord Handler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // Without an instance the result code stays untouched, which leaves the message unclaimed.
  if (g_org == nullptr) return 0;
  *result = 1;  // every message is claimed, as the organizer does
  return g_org->Handle(msg, nargs, args);
}

std::string CleanName(const char* text) {
  std::string s = text != nullptr ? text : "";
  // The cut comes before the trimming, so a space left at the end by the cut goes too: 78 letters,
  // a space and more text end as the 78 letters.
  if (s.size() > 79) s.resize(79);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void FreeTree(FakeItem* item) {
  // Children go first, and no parent's list is updated. The caller must have unlinked the item or
  // be about to drop the list that holds it.
  for (FakeItem* c : item->children) FreeTree(c);
  delete item;
}

void Unlink(FakeItem* item) {
  // The root and detached items have no parent, so unlinking them does nothing.
  if (item->parent == nullptr) return;
  auto& list = item->parent->children;
  list.erase(std::find(list.begin(), list.end(), item));
  item->parent = nullptr;
}

// The organizer's insertion: sorted folders (0x200) keep names in order
// (descending with 0x40); unsorted ones with 0x40 take new children first.
void InsertSorted(FakeItem* parent, FakeItem* child) {
  auto& list = parent->children;
  auto at = list.end();
  if ((parent->flags2 & 0x200) != 0) {
    const bool descending = (parent->flags2 & 0x40) != 0;
    // Finds the first child that the new one must precede, so an equal name puts the newcomer in
    // front. Inserting "b" turns a, c into a, b, c, or c, a into c, b, a when descending. The
    // comparison minds case, unlike the path search in Below.
    at = std::find_if(list.begin(), list.end(), [&](FakeItem* c) {
      const int cmp = strcmp(c->name.c_str(), child->name.c_str());
      return descending ? cmp <= 0 : cmp >= 0;
    });
  } else if ((parent->flags2 & 0x40) != 0) {
    at = list.begin();
  }
  list.insert(at, child);
  child->parent = parent;
}

}  // namespace

OrgFake::OrgFake() {
  root_.kind = 1;
  root_.name = "Orvell";
  // Neither 0x200 nor 0x40 is set in this value, so InsertSorted appends children of the root in
  // order of arrival.
  root_.flags2 = 0x2010001;
  // Set before registering, so the first message already finds its instance.
  g_org = this;
  ToolRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, Handler, "test", 1);
}

OrgFake::~OrgFake() {
  ToolUnRegister(TOOL_CLASS_MSG, SVC_ORGANIZER, Handler);
  g_org = nullptr;
  // The root is a member, not a heap node, so only the trees below it are freed.
  for (FakeItem* c : root_.children) FreeTree(c);
}

QelWord OrgFake::Event(FakeItem* item, uint16_t event, QelWord a, QelWord b) {
  typedef QelWord (*Callback)(QelWord, QelWord, QelWord, QelWord, QelWord);
  // A kind never registered and one registered with 0 both count as having no callback, and the
  // event answers 0.
  const QelWord fn = kindCallbacks.count(item->kind) != 0 ? kindCallbacks[item->kind] : 0;
  if (fn == 0) return 0;
  return reinterpret_cast<Callback>(fn)(item->kind, reinterpret_cast<QelWord>(item), event, a, b);
}

FakeItem* OrgFake::At(const std::string& path) { return Below(&root_, path); }

FakeItem* OrgFake::Below(FakeItem* base, const std::string& path) {
  FakeItem* item = base;
  if (path.empty()) return item;
  size_t at = 0;
  while (item != nullptr && at <= path.size()) {
    // The last part has no backslash after it, and min turns npos into the end of the path. For
    // "Localities\Home" the parts end at 10 and 15; at then becomes 16, past the size, and the
    // loop stops.
    const size_t end = std::min(path.find('\\', at), path.size());
    const std::string part = path.substr(at, end - at);
    FakeItem* next = nullptr;
    for (FakeItem* c : item->children) {
      if (strcasecmp(c->name.c_str(), part.c_str()) == 0) {
        next = c;
        break;
      }
    }
    item = next;
    at = end + 1;
  }
  return item;
}

std::vector<std::string> OrgFake::ChildNames(FakeItem* item) const {
  std::vector<std::string> names;
  if (item != nullptr) {
    for (FakeItem* c : item->children) names.push_back(c->name);
  }
  return names;
}

size_t OrgFake::CountCalls(uint16_t msg) const {
  return std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == msg; });
}

QelWord OrgFake::Handle(uint32_t msg, uint32_t nargs, const QelWord* args) {
  auto arg = [&](uint32_t i) -> QelWord { return args != nullptr && i < nargs ? args[i] : 0; };
  // Recorded before the switch, so messages it does not handle are counted too. Pointers are kept
  // as bare addresses, not as copies of what they point to.
  calls.emplace_back(static_cast<uint16_t>(msg), std::vector<QelWord>(args, args + (args != nullptr ? nargs : 0)));
  // Some messages carry a kind or a collection in word 0, so item may be used only in the cases
  // where it really is an item.
  auto* item = reinterpret_cast<FakeItem*>(arg(0));
  const auto word = [](FakeItem* i) { return reinterpret_cast<QelWord>(i); };
  switch (msg) {
    case 0: {
      auto* n = new FakeItem;
      n->kind = static_cast<uint16_t>(arg(0));
      n->flags2 = static_cast<uint32_t>(arg(1));
      n->name = CleanName(reinterpret_cast<const char*>(arg(2)));
      // The kind's value is taken at creation; a later message 32 does not change items that
      // exist.
      n->data0 = kindValues.count(n->kind) != 0 ? kindValues[n->kind] : 0;
      return word(n);
    }
    case 1:
      if (item == nullptr) return 0;
      item->data.assign(reinterpret_cast<const uint8_t*>(arg(1)), reinterpret_cast<const uint8_t*>(arg(1)) + arg(2));
      // Kept apart from the size, so data set with length 0 still counts as present for message 2.
      item->hasData = true;
      return 1;
    case 2: {
      if (item == nullptr || !item->hasData) return 0;
      auto* out = reinterpret_cast<uint32_t*>(arg(2));
      if (out != nullptr) *out = static_cast<uint32_t>(item->data.size());
      // The spare byte keeps the request above zero for empty data; the length reported through
      // word 2 leaves it out.
      auto* copy = static_cast<uint8_t*>(Mem_StdAlloc2(item->data.size() + 1, 1));
      if (!item->data.empty()) memcpy(copy, item->data.data(), item->data.size());
      return reinterpret_cast<QelWord>(copy);
    }
    case 4:
    case 80: {
      auto* parent = arg(0) != 0 ? item : &root_;
      auto* child = reinterpret_cast<FakeItem*>(arg(1));
      // An item that already has a parent is refused; message 12 must detach it first.
      if (child == nullptr || child->parent != nullptr) return 0;
      if (msg == 4) {
        InsertSorted(parent, child);
      } else {
        parent->children.push_back(child);
        child->parent = parent;
      }
      return 1;
    }
    case 5:
      return word(chosen);
    case 6:
      return item != nullptr ? item->kind : 0;
    case 7: {
      const char* path = reinterpret_cast<const char*>(arg(1));
      if (path == nullptr) return 0;
      std::string p = path;
      FakeItem* base = arg(0) != 0 ? item : &root_;
      // A "$" leads to the root even when a base item was given, so the paths built by message 52
      // can be looked up from anywhere. A lone "$" yields the root itself.
      if (!p.empty() && p[0] == '$') {
        base = &root_;
        p = p.substr(1);
      }
      while (!p.empty() && p[0] == '\\') p = p.substr(1);
      return word(Below(base, p));
    }
    case 8:
      if (item != nullptr) item->data1 = arg(1);
      return 1;
    case 9:
      return item != nullptr ? item->data1 : 0;
    case 10: {
      if (item == nullptr) return 0;
      for (FakeItem* c : item->children) {
        // Searches direct children by data1; kind 0 accepts every kind.
        if ((arg(1) == 0 || c->kind == arg(1)) && c->data1 == arg(2)) return word(c);
      }
      return 0;
    }
    case 11:
      if (item == nullptr) return 0;
      // Unlinked first, or the parent would keep a pointer to a freed node.
      Unlink(item);
      FreeTree(item);
      return 1;
    case 12:
      if (item != nullptr) Unlink(item);
      return 1;
    case 13:
    case 32: {
      auto& table = msg == 13 ? kindCallbacks : kindValues;
      // Indexing creates a missing entry as 0, so the first setting for a kind returns 0 as the
      // previous value.
      const QelWord previous = table[static_cast<uint16_t>(arg(0))];
      table[static_cast<uint16_t>(arg(0))] = arg(1);
      return previous;
    }
    case 14:
      return (arg(0) != 0 ? item : &root_)->children.size();
    case 15:
    case 16: {
      if (item == nullptr || item->parent == nullptr) return 0;
      auto& list = item->parent->children;
      auto at = std::find(list.begin(), list.end(), item);
      if (msg == 15) return at + 1 != list.end() ? word(*(at + 1)) : 0;
      return at != list.begin() ? word(*(at - 1)) : 0;
    }
    case 17:
      return item != nullptr ? word(item->parent) : 0;
    case 18: {
      if (item == nullptr || arg(1) >= item->children.size()) return 0;
      return word(item->children[arg(1)]);
    }
    case 19:
      if (item == nullptr) return 0;
      item->name = CleanName(reinterpret_cast<const char*>(arg(1)));
      return 1;
    case 20:
      if (item == nullptr) return 0;
      item->tag = reinterpret_cast<const char*>(arg(1)) != nullptr ? reinterpret_cast<const char*>(arg(1)) : "";
      return 1;
    case 24:
      if (item == nullptr) return 0;
      item->data0 = arg(1);
      return 1;
    case 29: {
      if (item == nullptr) return 0;
      auto* copy = static_cast<char*>(Mem_StdAlloc2(item->name.size() + 1, 1));
      memcpy(copy, item->name.c_str(), item->name.size() + 1);
      return reinterpret_cast<QelWord>(copy);
    }
    case 30: {
      auto* child = reinterpret_cast<FakeItem*>(arg(1));
      if (item == nullptr || item->parent == nullptr || child == nullptr || child->parent != nullptr) return 0;
      auto& list = item->parent->children;
      // Goes right before the given item, whatever the sort flags of the folder say.
      list.insert(std::find(list.begin(), list.end(), item), child);
      child->parent = item->parent;
      return 1;
    }
    case 33:
      if (item == nullptr) return 0;
      for (FakeItem* c : item->children) FreeTree(c);
      item->children.clear();
      return 1;
    case 40:
      // A copy of the selection, so later changes to it do not reach the collection. The receiver
      // must release it with message 43.
      return reinterpret_cast<QelWord>(new std::vector<FakeItem*>(selection));
    case 41:
      return arg(0) != 0 ? reinterpret_cast<std::vector<FakeItem*>*>(arg(0))->size() : 0;
    case 42: {
      auto* list = reinterpret_cast<std::vector<FakeItem*>*>(arg(0));
      return list != nullptr && arg(1) < list->size() ? word((*list)[arg(1)]) : 0;
    }
    case 43:
      delete reinterpret_cast<std::vector<FakeItem*>*>(arg(0));
      return 1;
    case 46: {
      auto* list = reinterpret_cast<std::vector<FakeItem*>*>(arg(0));
      // Takes the item out of the collection only; the tree is not touched.
      if (list != nullptr) list->erase(std::remove(list->begin(), list->end(), reinterpret_cast<FakeItem*>(arg(1))), list->end());
      return arg(0);
    }
    case 49:
      return item != nullptr ? item->flags2 : 0;
    case 50:
      if (item == nullptr || item->parent != nullptr) return 0;
      root_.children.push_back(item);
      item->parent = &root_;
      return 1;
    case 51: {
      // An unlinked item answers -1, because 0 is the place of a first child.
      if (item == nullptr || item->parent == nullptr) return static_cast<QelWord>(-1);
      auto& list = item->parent->children;
      return static_cast<QelWord>(std::find(list.begin(), list.end(), item) - list.begin());
    }
    case 61:
      if (item == nullptr) return 0;
      // Bit 0x20000 is added to whatever the caller passes: 0x200 is stored as 0x20200.
      item->flags2 = static_cast<uint32_t>(arg(1)) | 0x20000;
      return 1;
    case 63: {
      auto* folder = reinterpret_cast<FakeItem*>(arg(1));
      // Without an onConflict function the ask ends like a cancelled one.
      if (item == nullptr || !onConflict) return 0;
      const std::string name = onConflict(item, folder);
      if (name.empty()) return 0;
      item->name = CleanName(name.c_str());
      return 1;
    }
    case 52: {
      if (item == nullptr) return 0;
      std::string path;
      // Climbs towards the root and puts each name in front, leaving out the root's own: "\Home",
      // then "\Localities\Home", and at last "$\Connectivity\Localities\Home".
      for (FakeItem* i = item; i != nullptr && i != &root_; i = i->parent) path = "\\" + i->name + path;
      path = "$" + path;
      auto* copy = static_cast<char*>(Mem_StdAlloc2(path.size() + 1, 1));
      memcpy(copy, path.c_str(), path.size() + 1);
      return reinterpret_cast<QelWord>(copy);
    }
    case 69: {
      if (item == nullptr) return 0;
      auto* n = new FakeItem(*item);
      n->parent = nullptr;
      // The copied list points at the original's children; left in place, both items would own and
      // free them.
      n->children.clear();
      return word(n);
    }
    case 77:
    case 81:
      return msg == 81 ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace conntest
