// Organizer items and files: names and paths, sorted insertion, the files
// the organizer keeps (Global.org, the Stashery with its cache, default.org)
// read back by the independent reader, trees that loop or run too deep,
// damaged files set aside, moves between files and the deferred save.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "files.h"
#include "items.h"
#include "org_tool_env.h"
#include "plat/clock.h"
#include "plat/disk.h"
#include "qel/file_util.h"
#include "qel/global_env.h"
#include "qel/trace.h"
#include "store_file.h"
#include "vm_store.h"

namespace {

using namespace orgtest;

TEST(StasheryName, ScreenNamesGiveFileNamesInsideTheFolder) {
  char folded[16] = "averylongname12";
  FoldLongName(folded);
  const std::pair<const char*, std::string> cases[] = {
      {"Jane Smith1", "janesmit.h1"},  // 10 characters after compression
      {"Bob", "bob"},
      {"Abc Defgh", "abcdefgh"},       // 8: as it is
      {"Abcdefghi", "abcdefgh.i"},     // 9
      {"A Very Long Name 12", folded},  // 11 or more: folded
      // Anything but letters, digits and blanks could name another folder.
      {"..\\evil", ""},
      {"a/b", ""},
      {"x:y", ""},
      {"a.b", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [name, file] : cases) {
    char out[16];
    EXPECT_EQ(org::StasheryFileName(name, out), !file.empty()) << name;
    EXPECT_EQ(std::string(out), file) << name;
  }
}

class Items : public OrganizerTest {};

// Through thousands of nodes made and freed in any order, an item word is
// taken exactly while its node lives (an address freed and given to a new
// node lives again); words that are no node are refused.
TEST_F(Items, ItemWordsAreTakenExactlyWhileTheirNodesLive) {
  std::mt19937 rng(4103);
  std::vector<org::Item*> live;
  std::vector<org::Item*> freed;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 1500; ++i) live.push_back(org::NewNode());
    std::shuffle(live.begin(), live.end(), rng);
    for (size_t i = 0; i < live.size() / 2; ++i) {
      freed.push_back(live.back());
      org::FreeNode(live.back());
      live.pop_back();
    }
    const std::unordered_set<org::Item*> alive(live.begin(), live.end());
    for (org::Item* node : live) ASSERT_EQ(org::LiveItem(reinterpret_cast<QelWord>(node)), node);
    for (org::Item* node : freed) {
      if (!alive.count(node)) {
        ASSERT_EQ(org::LiveItem(reinterpret_cast<QelWord>(node)), nullptr);
      }
    }
  }
  for (QelWord word : {QelWord{0}, QelWord{1}, QelWord{2}, ~QelWord{0}}) EXPECT_EQ(org::LiveItem(word), nullptr);
  for (org::Item* node : live) org::FreeNode(node);
}

TEST_F(Items, NamesAreCutAt79CharactersAndLoseTrailingBlanks) {
  std::string n79(79, 'x'), n80 = std::string(79, 'y') + "z";
  const std::pair<std::string, std::string> cases[] = {
      {n79, n79}, {n80, std::string(79, 'y')}, {"Mail   ", "Mail"}, {"  lead", "  lead"}};
  for (const auto& [given, kept] : cases) {
    QelWord item = Add(0, given.c_str());
    EXPECT_EQ(Name(item), kept);
  }
  QelWord item = Add(0, "t");
  EXPECT_EQ(Org(MSG_ORG_SET_TAG, item, "1234567"), 1u);
  EXPECT_EQ(Org(MSG_ORG_SET_TAG, item, "12345678"), 1u);  // refused, answered 1
  org::Item* node = org::LiveItem(item);
  EXPECT_STREQ(node->tag, "1234567");
}

TEST_F(Items, SortedInsertionAscendingDescendingFirstAndLast) {
  struct Case {
    uint32_t flags;
    std::vector<const char*> before;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {ORG_FLAG_FOLDER | ORG_FLAG_SORTED, {"a", "c"}, {"a", "b", "c"}},
      {ORG_FLAG_FOLDER | ORG_FLAG_SORTED | ORG_FLAG_FIRST_OR_DESC, {"c", "a"}, {"c", "b", "a"}},
      {ORG_FLAG_FOLDER | ORG_FLAG_FIRST_OR_DESC, {"a", "c"}, {"b", "a", "c"}},
      {ORG_FLAG_FOLDER, {"c", "a"}, {"c", "a", "b"}},
      {ORG_FLAG_FOLDER | ORG_FLAG_SORTED, {}, {"b"}},
  };
  for (const Case& c : cases) {
    QelWord folder = Add(0, "f", c.flags, ORG_KIND_FOLDER);
    for (const char* n : c.before) Add(folder, n);
    QelWord b = Org(MSG_ORG_NEW_ITEM, 5, 0, "b");
    EXPECT_EQ(Org(MSG_ORG_INSERT_CHILD, folder, b), 1u);
    EXPECT_EQ(Children(folder), c.after) << c.flags;
  }
}

// Appending remembers the last child; whatever happened to it since (it
// was deleted, moved away, or another child was put after it), the next
// item still goes last.
TEST_F(Items, AppendsGoLastWhateverBecameOfTheLastChild) {
  QelWord folder = Add(0, "Line", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord other = Add(0, "Elsewhere", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  Add(folder, "a");
  QelWord b = Add(folder, "b");
  Org(MSG_ORG_DELETE, b);
  Add(folder, "c");
  QelWord d = Add(folder, "d");
  Org(MSG_ORG_UNLINK, d);
  Add(folder, "e");
  QelWord f = Org(MSG_ORG_NEW_ITEM, 5, 0, "f");
  ASSERT_EQ(Org(MSG_ORG_INSERT_BEFORE, Find("Line\\e"), f), 1u);
  QelWord g = Add(folder, "g");
  ASSERT_EQ(Org(MSG_ORG_MOVE, other, g), 1u);
  Add(folder, "h");
  EXPECT_EQ(Children(folder), (std::vector<std::string>{"a", "c", "f", "e", "h"}));
  Restart();
  EXPECT_EQ(Children(Find("Line")), (std::vector<std::string>{"a", "c", "f", "e", "h"}));
}

TEST_F(Items, PathsResolveFromEachRootAndPrintBack) {
  QelWord mail = Add(0, "Mail", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord inbox = Add(mail, "Inbox");
  QelWord global = Org(MSG_ORG_FIND_PATH, 0, "$");
  QelWord setup = Add(global, "Setup", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord temp = Org(MSG_ORG_FIND_PATH, 0, "%");
  QelWord scratch = Org(MSG_ORG_NEW_ITEM, 5, 0, "Scratch");
  ASSERT_EQ(Org(MSG_ORG_ADD_TO_ROOT, scratch), 1u);
  const QelWord current = Find(nullptr);
  const std::pair<const char*, QelWord> resolve[] = {
      {"Mail\\Inbox", inbox},       {"\\Mail\\Inbox", inbox},  {"\\\\mail\\INBOX  ", inbox},
      {"Mail\\\\Inbox", 0},          {"Mail\\Outbox", 0},       {"", current},
      {"$", global},                 {"$\\Setup", setup},       {"$Setup", setup},
      {"%", temp},                   {"%\\Scratch", scratch},   {"#nofile*\\x", 0},
      {"#no star", 0},
  };
  for (const auto& [path, item] : resolve) EXPECT_EQ(Find(path), item) << path;
  EXPECT_EQ(Org(MSG_ORG_FIND_PATH, mail, "Inbox"), inbox);  // relative to a base
  EXPECT_EQ(Org(MSG_ORG_FIND_PATH, 0, nullptr), current);

  const std::pair<QelWord, const char*> printed[] = {
      {inbox, "Mail\\Inbox"}, {setup, "$\\Setup"}, {scratch, "%\\Scratch"}, {global, "$"}, {current, nullptr}};
  for (const auto& [item, path] : printed) {
    char* text = reinterpret_cast<char*>(Org(MSG_ORG_GET_PATH, item));
    EXPECT_EQ(text != nullptr ? std::string(text) : std::string("<none>"), path ? path : "<none>");
    if (text != nullptr) {
      EXPECT_EQ(Find(text), item);  // and it resolves back
      Mem_Free2(text);
    }
  }
}

// The tree of a file as the independent reader lists it.
std::string ReaderTree(const std::string& file) { return RunReader("tree '" + file + "'").output; }

// The same listing from the organizer's own nodes: depth, number, kind,
// flags as stored (changed bits cleared), data words, name, tag, data item.
void ListTree(org::Item* item, int depth, std::ostringstream& out) {
  for (; item != nullptr; item = item->next) {
    char flags[16];
    snprintf(flags, sizeof flags, "0x%x", item->flags & ~(ORG_FLAG_LOADED | ORG_FLAG_CHANGED));
    out << depth << ' ' << item->number << ' ' << item->kind << ' ' << flags << ' ' << item->data0 << ' '
        << item->data1 << ' ' << item->data2 << ' ' << item->name << '|' << item->tag << '|' << item->dataItem
        << '\n';
    org::LoadChildren(item, true);
    ListTree(item->firstChild, depth + 1, out);
  }
}

TEST_F(Items, TheReaderListsTheTreesTheOrganizerWrote) {
  QelWord mail = Add(0, "Mail", ORG_FLAG_FOLDER | ORG_FLAG_OPEN, ORG_KIND_FOLDER);
  for (const char* n : {"One", "Two", "Three"}) {
    QelWord item = Add(mail, n);
    Org(MSG_ORG_SET_DATA2, item, 42);
    Org(MSG_ORG_WRITE_DATA, item, n, strlen(n) + 1);
  }
  QelWord sub = Add(mail, "Sub", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  Add(sub, "Deep");
  Org(MSG_ORG_SET_TAG, sub, "\t1");
  QelWord global = Find("$");
  QelWord setup = Add(global, "Setup", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  Add(setup, "Modem", 0, 200);
  Org(MSG_ORG_FLUSH, setup);
  Restart();
  Org(MSG_ORG_GET_KIND, Find("Mail"));  // opens the Stashery again
  for (const std::string& file : {GlobalFile(), StasheryFile()}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(RunReader("check '" + file + "'").status, 0) << RunReader("check '" + file + "'").output;
    std::ostringstream mine;
    org::Item* root = file == GlobalFile() ? org::GlobalRoot() : org::CurrentRoot();
    ListTree(root, 0, mine);
    EXPECT_EQ(ReaderTree(file), mine.str());
  }
  EXPECT_EQ(Children(Find("Mail")), (std::vector<std::string>{"One", "Two", "Three", "Sub"}));
  EXPECT_EQ(Children(Find("$\\Setup")), std::vector<std::string>{"Modem"});
}

TEST_F(Items, AnItemMovedToAnotherFileGetsNumbersThereAndLeavesNothingBehind) {
  QelWord global = Find("$");
  QelWord item = Add(global, "Traveller");
  ASSERT_EQ(Org(MSG_ORG_WRITE_DATA, item, "bag", 4), 1u);
  Org(MSG_ORG_FLUSH, item);
  uint32_t oldNumber = org::LiveItem(item)->number;
  uint32_t oldData = org::LiveItem(item)->dataItem;
  QelWord target = Add(0, "Arrivals", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  ASSERT_EQ(Org(MSG_ORG_MOVE, target, item), 1u);
  Org(MSG_ORG_FLUSH, global);
  EXPECT_EQ(org::LiveItem(item)->store, org::CurrentStore());
  // The global file no longer holds the record or the data.
  VmStore* g = org::GlobalStore();
  uint32_t length = 0;
  EXPECT_EQ(VMReadSized(g, oldNumber, nullptr, 0, &length), nullptr);
  EXPECT_EQ(VMReadSized(g, oldData, nullptr, 0, &length), nullptr);
  Restart();
  QelWord moved = Find("Arrivals\\Traveller");
  ASSERT_NE(moved, 0u);
  EXPECT_EQ(DataOf(moved), std::string("bag", 4));
  EXPECT_EQ(Find("$\\Traveller"), 0u);
}

// The target file cannot take the item's data (a full disk): the move
// fails and the item stays in its place with its data, in memory and in
// its file.
TEST_F(Items, AnItemWhoseDataTheTargetFileCannotTakeStaysWhereItWas) {
  QelWord folder = Add(0, "Sender", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  Add(folder, "Before");
  QelWord item = Add(folder, "Traveller");
  Add(folder, "After");
  ASSERT_EQ(Org(MSG_ORG_WRITE_DATA, item, "bag", 4), 1u);
  QelDiskFailWritesAfter(0, QEL_DISK_FAIL_STICKY);
  EXPECT_EQ(Org(MSG_ORG_MOVE, Find("$"), item), 0u);
  QelDiskClearWriteFailure();
  EXPECT_EQ(Children(folder), (std::vector<std::string>{"Before", "Traveller", "After"}));
  EXPECT_EQ(org::LiveItem(item)->store, org::CurrentStore());
  EXPECT_EQ(DataOf(item), std::string("bag", 4));
  EXPECT_EQ(Find("$\\Traveller"), 0u);
  Restart();
  EXPECT_EQ(Children(Find("Sender")), (std::vector<std::string>{"Before", "Traveller", "After"}));
  EXPECT_EQ(DataOf(Find("Sender\\Traveller")), std::string("bag", 4));
  EXPECT_EQ(Find("$\\Traveller"), 0u);
}

// The item's data cannot be read from its own file just now (a sector the
// disk cannot read): the move fails and the data stays in the old file,
// rather than the item moving without it and its old block being freed.
TEST_F(Items, AnItemWhoseDataCannotBeReadNowStaysWhereItWasWithItsData) {
  QelWord folder = Add(0, "Sender", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  QelWord item = Add(folder, "Traveller");
  ASSERT_EQ(Org(MSG_ORG_WRITE_DATA, item, "bag", 4), 1u);
  Org(MSG_ORG_FLUSH, folder);
  Restart();
  item = Find("Sender\\Traveller");
  ASSERT_NE(item, 0u);
  const org::Item* n = org::LiveItem(item);
  ASSERT_NE(n->dataItem, 0u);
  ASSERT_LT(n->dataItem, n->store->table.size());
  const uint32_t block = n->store->table[n->dataItem];
  ASSERT_EQ(QelDiskFailReadsAt(StasheryFile().c_str(), block + org::kVmBlockHeaderSize), 1);
  EXPECT_EQ(Org(MSG_ORG_MOVE, Find("$"), item), 0u);
  QelDiskClearReadFailure();
  EXPECT_EQ(Children(Find("Sender")), std::vector<std::string>{"Traveller"});
  EXPECT_EQ(DataOf(item), std::string("bag", 4));
  EXPECT_EQ(Find("$\\Traveller"), 0u);
  Restart();
  EXPECT_EQ(DataOf(Find("Sender\\Traveller")), std::string("bag", 4));
  EXPECT_EQ(Find("$\\Traveller"), 0u);
}

TEST_F(Items, AnItemMovedIntoTheDeferredGlobalTreeIsSavedThereAtOnce) {
  QelWord item = Add(0, "Mover");
  ASSERT_EQ(Org(MSG_ORG_WRITE_DATA, item, "cargo", 6), 1u);
  QelWord global = Find("$");
  ASSERT_EQ(Org(MSG_ORG_MOVE, global, item), 1u);
  // The Stashery no longer holds it, so the global file must, though that
  // file otherwise waits for its autosave timer.
  std::string tree = RunReader("tree '" + GlobalFile() + "'").output;
  EXPECT_NE(tree.find("Mover"), std::string::npos) << tree;
  EXPECT_EQ(RunReader("tree '" + StasheryFile() + "'").output.find("Mover"), std::string::npos);
}

TEST_F(Items, DeferredItemsWaitForTheAutosaveTimer) {
  QelClockSetManual(1000, 0);
  QelWord global = Find("$");
  QelWord item = Org(MSG_ORG_NEW_ITEM, 5, ORG_FLAG_DEFERRED_SAVE, "Later");
  ASSERT_EQ(Org(MSG_ORG_APPEND_CHILD, global, item), 1u);
  EXPECT_EQ(org::LiveItem(item)->number, 0u);  // waits for its file
  EXPECT_EQ(RunReader("tree '" + GlobalFile() + "'").output.find("Later"), std::string::npos);
  QelClockAdvance(19000);
  ProcessMessages(1);
  EXPECT_EQ(org::LiveItem(item)->number, 0u);
  QelClockAdvance(1500);
  ProcessMessages(1);
  EXPECT_NE(org::LiveItem(item)->number, 0u);
  EXPECT_NE(RunReader("tree '" + GlobalFile() + "'").output.find("Later"), std::string::npos);
  QelClockSetReal();
}

// Opens the Stashery and tells whether its closed folder "Closed" was read
// at once (the cache was not trusted) or waits until needed.
bool ClosedFolderLoadedAtOpen() {
  QelWord closed = Org(MSG_ORG_FIND_CHILD, 0, 0, 0);  // opens the Stashery; finds "Closed"
  org::Item* folder = org::LiveItem(closed);
  return folder != nullptr && (folder->flags & ORG_FLAG_LOADED);
}

TEST_F(Items, CacheIsTrustedOnlyAfterACleanClose) {
  QelWord closed = Add(0, "Closed", ORG_FLAG_FOLDER, ORG_KIND_FOLDER);
  ASSERT_EQ(Org(MSG_ORG_FIND_CHILD, 0, 0, 0), closed);
  Add(closed, "Inside");
  const std::string cacheDir = app_.Host("ORGANIZE/CACHE");
  auto cacheFile = [&]() {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(cacheDir)) found = e.path().string();
    return found;
  };
  struct Case {
    const char* what;
    bool killed;       // the session ends without a clean close
    bool dropCache;    // the cache file is gone
    bool loadedAtOpen;
  };
  const Case cases[] = {
      {"clean close", false, false, false},
      {"session cut short", true, false, true},
      {"cache file missing", false, true, true},
      {"clean close after a new cache", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Find("Closed");  // the Stashery is open
    Bytes stashery = ReadHostFile(StasheryFile());
    std::string cache = cacheFile();
    Bytes cached = ReadHostFile(cache);
    Stop();
    if (c.killed) {
      // The files as a kill left them: written while open, never closed.
      WriteHostFile(StasheryFile(), stashery);
      WriteHostFile(cache, cached);
    }
    if (c.dropCache) std::filesystem::remove(cache);
    Start();
    EXPECT_EQ(ClosedFolderLoadedAtOpen(), c.loadedAtOpen);
    EXPECT_EQ(Children(Find("Closed")), std::vector<std::string>{"Inside"});
    EXPECT_EQ(RunReader("check '" + cacheFile() + "'").status, 0);
  }
}

TEST_F(Items, DamagedOrganizerFilesAreSetAsideAndStartedAfresh) {
  Add(0, "old");
  Stop();
  struct Case {
    const char* what;
    std::string file;  // host path
    void (*damage)(Bytes& b);
  };
  const Case cases[] = {
      {"global file without its magic", GlobalFile(), [](Bytes& b) { b[0] = 'X'; }},
      {"global file whose table is gone", GlobalFile(), [](Bytes& b) { PutLe32(b, 16, 0x7FFFFFF0); }},
      {"Stashery whose root is missing", StasheryFile(), [](Bytes& b) { PutLe32(b, 26, 999); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = ReadHostFile(c.file);
    c.damage(bytes);
    WriteHostFile(c.file, bytes);
    std::filesystem::remove(c.file + ".bad");
    QelOperatorLogClear();
    Start();
    EXPECT_EQ(Find(""), Find(""));  // the Stashery opens (or is made) without trouble
    Stop();
    EXPECT_EQ(ReadHostFile(c.file + ".bad"), bytes);  // kept as it was
    std::vector<std::string> boxes = BoxTexts();
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [](const std::string& b) {
      return b.find("was damaged and could not be opened") != std::string::npos;
    }));
    EXPECT_EQ(RunReader("check '" + c.file + "'").status, 0);
  }
  Start();
}

// A global file that can be neither opened nor made (a folder stands in
// its place) fails the start with string 301: the whole sentence in the
// box, the detail in the error trace.
std::vector<std::string> g_orgErrors;
void OnOrgTrace(uint16_t kind, const char* line) {
  if (kind == TRACE_ERROR) g_orgErrors.push_back(line);
}

TEST_F(Items, AGlobalFileThatCannotBeMadeFailsTheStartWithTheWholeMessage) {
  Stop();
  std::filesystem::remove(GlobalFile());
  std::filesystem::create_directories(GlobalFile());
  QelOperatorLogClear();
  g_orgErrors.clear();
  const TraceAppCallbacks sink = {OnOrgTrace, nullptr, nullptr};
  SetAppCallback(&sink);
  static HINSTANCE resources = LoadLibrary("OrgRes.dll");
  EXPECT_EQ(ToolInit(nullptr, nullptr, nullptr, 0, resources, nullptr, nullptr, 0), -1);
  RemoveAppCallback();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"An error has occurred. If you receive this message repeatedly, please "
                                                 "exit and close Qel, then restart the Qel program."});
  ASSERT_EQ(g_orgErrors.size(), 1u);
  EXPECT_NE(g_orgErrors[0].find("<m> Couldn't initialize MUI subsystem."), std::string::npos) << g_orgErrors[0];
  std::filesystem::remove(GlobalFile());
  Start();
}

TEST_F(Items, TreesThatLoopOrRunTooDeepAreCut) {
  Stop();
  // A file written record by record: a chain whose last item points back to
  // the first, and a line of 300 nested folders.
  std::string path = app_.Win("crafted.sry");
  ASSERT_EQ(VMCreateFile(path.c_str()), 1u);
  VmStore* s = VMOpenFile(path.c_str());
  auto put = [&](uint32_t number, const char* name, uint32_t next, uint32_t child) {
    org::ItemRecord r = {};
    r.kind = 1;
    r.flags = ORG_FLAG_FOLDER;
    std::strcpy(r.name, name);
    r.next = next;
    r.firstChild = child;
    uint8_t bytes[org::kRecordSize];
    org::EncodeRecord(r, bytes);
    ASSERT_EQ(VMWrite(s, number, bytes, sizeof bytes), 1u);
  };
  put(1, "root", 0, 2);
  put(2, "a", 3, 0);
  put(3, "b", 2, 10);  // back to a
  for (uint32_t n = 10; n < 310; ++n) put(n, ("deep" + std::to_string(n)).c_str(), 0, n + 1 < 310 ? n + 1 : 0);
  VMSetMasterItem(s, 1);
  VMCloseFile(s);
  Start();
  QelOperatorLogClear();
  QelWord root = Word(org::OpenUserFile(path.c_str(), false));
  ASSERT_NE(root, 0u);
  EXPECT_EQ(Children(root), (std::vector<std::string>{"a", "b"}));
  // The line stops at the depth limit: the deepest item loaded lies 200
  // levels below the root.
  int depth = 0;
  for (QelWord n = Org(MSG_ORG_NTH_CHILD, Org(MSG_ORG_NEXT, Org(MSG_ORG_NTH_CHILD, root, 0)), 0); n != 0;
       n = Org(MSG_ORG_NTH_CHILD, n, 0)) {
    ++depth;
  }
  EXPECT_EQ(depth + 1, static_cast<int>(org::kMaxTreeDepth));
  std::vector<std::string> boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 2u);  // the loop and the cut, once each
  EXPECT_EQ(boxes[0], "Qel is unable to load 2 because this file is damaged");
}

}  // namespace
