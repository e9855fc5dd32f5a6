// A child saving trees, and a child compacting by each method, killed at
// random moments many times: each time the files open, the independent
// reader finds them sound, and everything finished before the kill reads
// back (the operation under way may or may not have taken effect).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "compaction.h"
#include "plat/disk.h"
#include "kill_ops.h"
#include "org_test_env.h"
#include "qel/crash_context.h"
#include "qel/loader.h"
#include "qel/services.h"
#include "service.h"
#include "vm_store.h"

extern char** environ;

namespace {

using orgtest::Bytes;

const std::string kChild = std::string(QEL_TEST_BIN_DIR) + "/org_kill_child";

// Starts the child, waits until its log holds minLog bytes (or it ended),
// waits a random while more and kills it. True when it was killed.
bool RunAndKill(std::vector<std::string> args, const std::string& log, size_t minLog, std::mt19937& rng,
                uint32_t maxWaitUs) {
  // The log of the round before would already hold minLog bytes and end the wait at once, so it
  // goes before the child starts.
  unlink(log.c_str());
  // The entries point into kChild and into args, which is taken by value and stays unchanged until
  // the spawn. The closing null marks the end of the list.
  std::vector<char*> argv{const_cast<char*>(kChild.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kChild.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // At most 10000 polls with 500 microseconds of sleep, so some five seconds or more; after that
  // the child is killed even if its log is still short.
  for (int wait = 0; wait < 10000 && orgtest::ReadHostFile(log).size() < minLog; ++wait) {
    // This call has already reaped a child that ended by itself, so its pid must not be signalled
    // or waited for again.
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // The remainder lies between 0 and maxWaitUs - 1, so maxWaitUs must not be 0.
  std::this_thread::sleep_for(std::chrono::microseconds(rng() % maxWaitUs));
  kill(pid, SIGKILL);
  // Waiting for the end matters as much as the kill: the caller reads the files next, and the
  // child must no longer be writing them.
  waitpid(pid, &status, 0);
  // The child can still finish between the last poll and the signal; then it exited normally and
  // this is false.
  return WIFSIGNALED(status);
}

QelWord Online(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != MSG_SESSION_IS_ONLINE) return 0;
  *result = 1;
  return 1;
}

// True when the occurrences of one name agree with its state before (a) or
// after (b) the operation under way: nothing, one of them, or both when a
// move was cut short.
bool Allowed(const std::vector<orgkill::Place>& seen, const orgkill::Model& a, const orgkill::Model& b,
             const std::string& name) {
  auto ia = a.find(name), ib = b.find(name);
  std::vector<orgkill::Place> options;
  if (ia != a.end()) options.push_back(ia->second);
  // The second place is added only when it differs, so a name the operation leaves alone may stand
  // once only. A move from folder 1 to folder 2 gives two options, and either or both may be seen.
  if (ib != b.end() && !(ia != a.end() && ib->second == ia->second)) options.push_back(ib->second);
  // Seeing nothing is right only if the name is missing on one side, as when an item is being made
  // or deleted.
  bool someAbsent = ia == a.end() || ib == b.end();
  if (seen.empty()) return someAbsent;
  if (seen.size() > options.size()) return false;
  for (const orgkill::Place& p : seen) {
    if (std::find(options.begin(), options.end(), p) == options.end()) return false;
  }
  // At this point seen holds one or two places, since options never holds more than two, so
  // seen[1] exists when it is read. The same place twice is refused.
  return seen.size() == 1 || seen[0] != seen[1] ? true : false;
}

TEST(TreeKill, EveryFinishedOperationReadsBackAfterAKill) {
  orgtest::TempFolder app;
  std::mt19937 rng(99);
  // The child gets this seed as an argument, and OpOf computes the operations from it here, so the
  // log needs to hold only their numbers.
  const uint32_t seed = 5150;
  const std::string log = app.Host("ops.log");
  orgkill::Model model;
  uint32_t start = 0;
  ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, Online, "test", 1);
  LoaderUseAppDirectory(app.Win().c_str());
  SetLastname("Jane Smith1");
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(RunAndKill({"trees", app.Win(), log, std::to_string(seed), std::to_string(start)}, log, 4, rng,
                           25000))
        << "the child ended by itself";
    Bytes done = orgtest::ReadHostFile(log);
    // An entry takes 4 bytes, and the division drops one that was cut off: 10 bytes count as 2
    // finished operations.
    uint32_t count = static_cast<uint32_t>(done.size() / 4);
    for (uint32_t k = 0; k < count; ++k) ASSERT_EQ(orgtest::Le32(done, 4 * k), start + k);
    orgkill::Model before = model;
    for (uint32_t i = start; i < start + count; ++i) orgkill::Apply(before, orgkill::OpOf(seed, i));
    // The operation after the last logged one may have been under way. With start 0 and 3 entries,
    // before has operations 0 to 2 and after has operation 3 as well.
    orgkill::Model after = before;
    orgkill::Apply(after, orgkill::OpOf(seed, start + count));

    // The reader runs before ToolInit opens the files, so it judges them as the kill left them.
    orgtest::ReaderResult r = orgtest::RunReader("check '" + app.Host("Global.org") + "' '" +
                                                 app.Host("ORGANIZE/janesmit.h1") + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(ToolInit(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 0);
    auto occurrences = orgkill::Occurrences();
    // Names come from all three maps, so an item that got lost is checked as well as one that
    // should not be there.
    std::set<std::string> names;
    for (const auto& [n, p] : before) names.insert(n);
    for (const auto& [n, p] : after) names.insert(n);
    for (const auto& [n, o] : occurrences) names.insert(n);
    for (const std::string& name : names) {
      std::vector<orgkill::Place> seen;
      // Indexing the map makes an empty list for a name that stands nowhere, and Allowed then
      // decides whether it may be absent.
      for (const orgkill::Occurrence& o : occurrences[name]) seen.push_back({o.folder, orgkill::DataOf(o.item)});
      auto show = [](const orgkill::Model& m, const std::string& n) {
        auto it = m.find(n);
        return it == m.end() ? std::string("absent")
                             : std::to_string(it->second.folder) + ":" + it->second.data.substr(it->second.data.rfind('#') == std::string::npos ? 0 : it->second.data.rfind('#'));
      };
      std::string seenText;
      for (const orgkill::Place& p : seen) {
        size_t hash = p.data.find('#');
        seenText += std::to_string(p.folder) + ":" + (hash == std::string::npos ? p.data : p.data.substr(hash)) + " ";
      }
      ASSERT_TRUE(Allowed(seen, before, after, name))
          << name << " after op " << start + count - 1 << ": seen " << seenText << " before " << show(before, name)
          << " after " << show(after, name);
    }
    // What the files hold now is where the next round starts (an item a cut
    // move left twice keeps one place).
    model.clear();
    // Whether the last operation took effect is known only from the files, so the model is read
    // back from them. Occurrences walks the folders in order, so the copy kept is the one in the
    // folder with the lowest number.
    for (auto& [name, list] : orgkill::Occurrences()) {
      for (size_t i = 1; i < list.size(); ++i) orgkill::Org(MSG_ORG_DELETE, list[i].item);
      model[name] = {list[0].folder, orgkill::DataOf(list[0].item)};
    }
    ToolEnd(0);
    // The operation that may have been cut short is not repeated: with start 0 and 3 finished, the
    // next round begins at 4.
    start += count + 1;
  }
  // Twelve rounds with a single finished operation would give 12 * 2 = 24, so at least one round
  // must have finished more.
  EXPECT_GT(start, 24u);
  LoaderUseAppDirectory(nullptr);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, Online);
}

// ---- Compaction ------------------------------------------------------------------

std::map<uint32_t, Bytes> ReadAll(const std::string& path) { return orgtest::ReadStoreItems(path, 1100); }

// Frees, writes and rewrites some items, keeping the map in step.
void Churn(const std::string& path, std::map<uint32_t, Bytes>& model, std::mt19937& rng, bool first) {
  VmStore* s = VMOpenFile(path.c_str());
  ASSERT_NE(s, nullptr);
  for (int n = 0; n < (first ? 300 : 50); ++n) {
    // Numbers run from 1 to 1000, below the 1100 that ReadAll passes on, and never touch key 0 of
    // the map.
    uint32_t item = 1 + rng() % 1000;
    if (!first && rng() % 3 == 0) {
      // The map follows only a free that succeeded; the number drawn may belong to an item that
      // does not exist.
      if (VMFree(s, item)) model.erase(item);
      continue;
    }
    Bytes data(rng() % 3000, static_cast<uint8_t>(rng()));
    ASSERT_EQ(VMWrite(s, item, data.data(), static_cast<uint32_t>(data.size())), 1u);
    model[item] = data;
  }
  if (first) {
    // Tries items 1, 4, 7 and so on up to 1000, which spreads the freed items over the whole
    // range.
    for (uint32_t item = 1; item <= 1000; item += 3) {
      if (VMFree(s, item)) model.erase(item);
    }
    VMSetMasterItem(s, 7);
  }
  // ReadAll's result is compared with this map as a whole, and key 0 stands there for the master
  // item set above.
  model[0] = Bytes{7};
  VMCloseFile(s);
}

TEST(CompactKill, EveryItemReadsBackWhateverMomentTheCompactionIsKilled) {
  orgtest::TempFolder dir;
  VMInit();
  std::mt19937 rng(77);
  const std::string host = dir.Host("janesmit.h1");
  const std::string path = dir.Win("janesmit.h1");
  const std::string log = dir.Host("compact.log");
  for (int method : {org::kMethodCopy, org::kMethodInPlace, org::kMethodRebuild}) {
    SCOPED_TRACE("method " + std::to_string(method));
    // Each method starts with a newly created file and an empty map, so nothing carries over from
    // the method before.
    ASSERT_EQ(VMCreateFile(path.c_str()), 1u);
    std::map<uint32_t, Bytes> model;
    Churn(path, model, rng, true);
    int killed = 0;
    for (int round = 0; round < 6; ++round) {
      if (method == org::kMethodRebuild) {
        // The file is changed from outside while no store has it open: Churn closed it, and the
        // child starts only afterwards.
        Bytes file = orgtest::ReadHostFile(host);
        orgtest::PutLe16(file, 34, 0);  // the sizes no longer add up
        orgtest::WriteHostFile(host, file);
      }
      // A compaction that finishes before the signal counts as 0, but the checks below hold for it
      // too.
      killed += RunAndKill({"compact", path, log, std::to_string(method)}, log, 1, rng, 8000) ? 1 : 0;
      orgtest::ReaderResult r = orgtest::RunReader("check '" + host + "'");
      ASSERT_EQ(r.status, 0) << "round " << round << ": " << r.output;
      // Compacting must not change any content, so one expected map is enough, whether the child
      // finished or not.
      ASSERT_EQ(ReadAll(path), model) << "round " << round;
      // Changes the file between rounds so that the next child gets different contents, with the
      // map kept in step.
      Churn(path, model, rng, false);
    }
    // Ensures that at least 3 of the 6 rounds really interrupted the child; otherwise the checks
    // would mostly have seen finished compactions.
    EXPECT_GT(killed, 2);
  }
}

}  // namespace

// ---- Tree saves failing at each write -----------------------------------------------

namespace {

// Here the organizer runs in the test process itself, and the disk layer makes its writes fail at
// a chosen count, so the points of failure are picked and not left to timing.
class TreeFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, Online, "test", 1);
    LoaderUseAppDirectory(app_.Win().c_str());
    SetLastname("Jane Smith1");
  }
  void TearDown() override {
    // Clears the failure however the test ended, so that it cannot reach the writes of a later
    // one.
    QelDiskClearWriteFailure();
    LoaderUseAppDirectory(nullptr);
    ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, Online);
  }
  void Start() { ASSERT_EQ(ToolInit(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0), 0); }
  orgtest::Bytes Snapshot(const char* file) { return orgtest::ReadHostFile(app_.Host(file)); }
  orgkill::Model Actual() {
    orgkill::Model m;
    for (auto& [name, list] : orgkill::Occurrences()) m[name] = {list[0].folder, orgkill::DataOf(list[0].item)};
    return m;
  }
  orgtest::TempFolder app_;
};

TEST_F(TreeFailure, EveryFailedWriteOfATreeSaveLeavesTheStateBeforeOrAfter) {
  // A starting state: items in each folder.
  Start();
  ASSERT_TRUE(orgkill::EnsureFolders());
  orgkill::Model model;
  for (int i = 0; i < 12; ++i) {
    // Gives two items to each folder, with data from 200 bytes for x0 to 1190 for x11. So x1, x2
    // and x3 start in folders 1, 2 and 3.
    orgkill::Op op{orgkill::kPlace, "x" + std::to_string(i), i % orgkill::kFolders, std::string(200 + 90 * i, 'd')};
    ASSERT_TRUE(orgkill::Run(op));
    orgkill::Apply(model, op);
  }
  orgkill::Org(MSG_ORG_FLUSH, orgkill::Org(MSG_ORG_FIND_PATH, 0, "$"));
  ToolEnd(0);
  const char* files[] = {"Global.org", "ORGANIZE/janesmit.h1"};
  std::vector<orgtest::Bytes> saved;
  // Taken after ToolEnd, so the copies hold the finished starting state that restore brings back
  // before each run.
  for (const char* f : files) saved.push_back(Snapshot(f));
  std::filesystem::remove_all(app_.Host("ORGANIZE/CACHE"));
  std::filesystem::create_directories(app_.Host("ORGANIZE/CACHE"));
  std::filesystem::create_directories(app_.Host("results"));
  // The empty data is never written: the items exist already, and placing an existing item changes
  // only its folder, in Run as in Apply.
  const orgkill::Op ops[] = {
      {orgkill::kPlace, "x1", 2, ""},  // moved within the Stashery
      {orgkill::kPlace, "x2", 4, ""},  // moved into the global file
      {orgkill::kDelete, "x3", 0, ""},
  };
  int results = 0;
  for (const orgkill::Op& op : ops) {
    SCOPED_TRACE(op.name);
    // Works on a copy, because model must stay the state of the saved files for the next
    // operation.
    orgkill::Model after = model;
    orgkill::Apply(after, op);
    auto restore = [&]() {
      for (size_t i = 0; i < saved.size(); ++i) orgtest::WriteHostFile(app_.Host(files[i]), saved[i]);
    };
    restore();
    Start();
    // A first run without failures counts the writes of the operation and its flush. Start comes
    // before the count, so writes made on opening are left out.
    uint64_t first = QelDiskWriteCount();
    ASSERT_TRUE(orgkill::Run(op));
    orgkill::Org(MSG_ORG_FLUSH, orgkill::Org(MSG_ORG_FIND_PATH, 0, "$"));
    const uint32_t steps = static_cast<uint32_t>(QelDiskWriteCount() - first);
    ToolEnd(0);
    // About ten steps of each operation, spread over its writes.
    const uint32_t stride = std::max<uint32_t>(1, steps / 10);
    // For example, 37 writes give a stride of 3 and failures after 0, 3, 6 up to 36 writes; fewer
    // than 20 writes give a stride of 1 and try each one.
    for (uint32_t k = 0; k < steps; k += stride) {
      for (uint32_t flags : {uint32_t{QEL_DISK_FAIL_SHORT | QEL_DISK_FAIL_STICKY}}) {
        SCOPED_TRACE("step " + std::to_string(k) + " flags " + std::to_string(flags));
        restore();
        Start();
        orgkill::Folder(0);  // the Stashery is open before the writes are counted
        QelDiskFailWritesAfter(k, flags);
        // The result is ignored on purpose: with writes failing it may be either, and only what
        // the files hold afterwards is judged.
        orgkill::Run(op);
        orgkill::Org(MSG_ORG_FLUSH, orgkill::Org(MSG_ORG_FIND_PATH, 0, "$"));
        ToolEnd(0);  // its saves fail too: the files stay as the failure left them
        // Has to come before the copies and the next Start, which need a disk that works again.
        QelDiskClearWriteFailure();
        // Copied before Start opens the files again, so the reader gets them as the failure left
        // them. The running number keeps the names distinct, since copy_file refuses an existing
        // target.
        for (const char* f : files) {
          std::filesystem::copy_file(app_.Host(f), app_.Host("results/r" + std::to_string(results++)));
        }
        Start();
        auto occurrences = orgkill::Occurrences();
        std::set<std::string> names;
        // Both maps are needed: once x3 is deleted, only model still has its name.
        for (const auto& [n, p] : after) names.insert(n);
        for (const auto& [n, p] : model) names.insert(n);
        for (const std::string& name : names) {
          std::vector<orgkill::Place> seen;
          for (const orgkill::Occurrence& o : occurrences[name]) seen.push_back({o.folder, orgkill::DataOf(o.item)});
          // Does not stop the test, so the organizer is still ended below and the remaining steps
          // are tried.
          EXPECT_TRUE(Allowed(seen, model, after, name)) << name;
        }
        ToolEnd(0);
      }
    }
  }
  // All the collected copies are checked in one go at the end; an empty text means that no fault
  // was found.
  EXPECT_EQ(orgtest::ReaderFaults(app_.Host("results")), "");
}

}  // namespace
