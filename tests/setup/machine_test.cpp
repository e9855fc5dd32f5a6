// The machine checks: processor and memory against what the installer asks,
// the disk space on the target drive and what the installation needs, a
// real client running headless, the windows of other programs, and the
// office toolbars.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plat/screen.h"
#include "plat/sysinfo.h"
#include "setup_test_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using setuptest::CallExport;
using setuptest::DriveTree;
using setuptest::InstallerBlock;
using setuptest::WriteHostFile;

TEST(Processor, OlderThanNamedIsInsufficient) {
  struct Case {
    DWORD type;
    BOOL identifies;
    DWORD signature;
    const char* wanted;
    LONG result;
  } cases[] = {
      {486, FALSE, 0, "PENTIUM", 1},       {486, FALSE, 0, "486", 0},      {386, FALSE, 0, "486", 1},
      {486, TRUE, 0x0543, "pentium", 0},   // the signature's family counts over the reported type
      {586, TRUE, 0x0435, "Pentium", 1},   {586, TRUE, 0x0F00, "PENTIUM", 0},
      {586, TRUE, 0x0000, "PENTIUM", 0},   // family 0: nothing is known
      {386, FALSE, 0, "686", 0},           {386, FALSE, 0, "", 0},
  };
  for (const Case& c : cases) {
    QelSetProcessor(c.type, c.identifies, c.signature);
    InstallerBlock block;
    EXPECT_EQ(CallExport("IsCPUInsufficient", block, c.wanted), c.result)
        << c.type << " " << c.signature << " " << c.wanted;
  }
  QelSetProcessor(0, FALSE, 0);
}

// The need less one is compared as an unsigned 32-bit number: a need of 0,
// or none, wraps to the largest and is never met.
TEST(Memory, LessThanNamedIsInsufficientCountedIn64Bits) {
  const uint64_t kMb = 1 << 20;
  struct Case {
    uint64_t bytes;
    const char* wanted;
    LONG result;
  } cases[] = {
      {16 * kMb, "16", 0},   {16 * kMb, "18", 0},  {16 * kMb, "19", 1},  {16 * kMb, "0", 1}, {16 * kMb, "", 1},
      // 4.5 GB read in 32 bits would be 512 MB.
      {4608 * kMb, "1000", 0}, {4608 * kMb, "4610", 0}, {4608 * kMb, "4611", 1},
  };
  for (const Case& c : cases) {
    QelSetPhysicalMemory(c.bytes);
    InstallerBlock block;
    EXPECT_EQ(CallExport("IsMemoryInsufficient", block, c.wanted), c.result) << c.bytes / kMb << " " << c.wanted;
  }
  QelSetPhysicalMemory(0);
}

class DiskSpace : public ::testing::Test {
 protected:
  void TearDown() override { QelDiskClearFreeBytes('D'); }
  DriveTree tree_;
};

TEST_F(DiskSpace, FreeSpaceInMegabytesCutToOneDecimal) {
  struct Case {
    uint64_t freeBytes;
    const char* text;
  } cases[] = {{1536 * 1024, "1.5"}, {1023 * 1024, "0.9"}, {1024 * 1024 - 1, "0.9"}, {0, "0.0"},
               {6ull << 30, "6144.0"}};
  for (const Case& c : cases) {
    QelDiskSetFreeBytes('D', c.freeBytes);
    InstallerBlock block;
    EXPECT_EQ(CallExport("DetermineDiskSpace", block, "D:\\QEL\\setup"), 1);
    EXPECT_EQ(block.Value("SPACEAVAIL"), c.text) << c.freeBytes;
    EXPECT_EQ(block.Value("SPACENEEDED"), "0.0");
  }
}

TEST_F(DiskSpace, NeededSpaceAddsChosenPartsAndTheOldInstallation) {
  WriteHostFile(tree_.Host("D:\\Old\\idb\\main.idx"), std::string(2048, 'x'));   // 2 + 1
  fs::create_directories(tree_.Host("D:\\Old\\idb\\sub"));                         // 0 + 1, not descended
  WriteHostFile(tree_.Host("D:\\Old\\idb\\sub\\big"), std::string(50000, 'x'));
  WriteHostFile(tree_.Host("D:\\Old\\idb\\.hidden"), std::string(50000, 'x'));
  WriteHostFile(tree_.Host("D:\\Old\\organize\\a"), "x");                          // 0 + 1
  WriteHostFile(tree_.Host("D:\\Old\\mbrfiles\\a"), std::string(5000, 'x'));      // 4 + 1
  WriteHostFile(tree_.Host("D:\\Old\\mbrfiles\\in\\b"), std::string(1024, 'x'));  // 1 + 1
  // A link back up the tree is counted as an entry, never followed.
  ASSERT_EQ(symlink(tree_.Host("D:\\Old").c_str(), tree_.Host("D:\\Old\\mbrfiles\\loop").c_str()), 0);  // 0 + 1
  WriteHostFile(tree_.Host("D:\\Old\\download\\c"), std::string(102400, 'x'));   // 100 + 1
  struct Case {
    const char* installType;
    const char* filesAction;
    const char* needed;
  } cases[] = {
      {"A", "", "2.4"},                 // 2524
      {"Both", "Keep", "2.5"},          // 2524 + 4 + 1 + 8 + 101 = 2638
      {"B", "Clean", "2.4"},            // 2524 + 4 + 1 + 8 = 2537
  };
  for (const Case& c : cases) {
    InstallerBlock block;
    block.Set("BASESIZE", "2000");
    block.Set("DOMSIE40", "A");
    block.Set("MSIE40SIZE", "500");
    block.Set("DOMSIE30", "B");
    block.Set("MSIE30SIZE", "9999");
    block.Set("DOPLUGINS", "All");
    block.Set("PLUGINSSIZE", "24");
    block.Set("INSTALL_TYPE", c.installType);
    block.Set("FILESACTION", c.filesAction);
    block.Set("OLDDIR", "D:\\Old");
    EXPECT_EQ(CallExport("DetermineDiskSpace", block, "D:\\"), 1);
    EXPECT_EQ(block.Value("SPACENEEDED"), c.needed) << c.installType << " " << c.filesAction;
  }
  // File sizes beyond 4 GB count whole (a sparse file of 5 GB and 1 KiB).
  fs::resize_file(tree_.Host("D:\\Old\\download\\c"), (5ull << 30) + 1024);
  InstallerBlock block;
  block.Set("INSTALL_TYPE", "B");
  block.Set("OLDDIR", "D:\\Old");
  CallExport("DetermineDiskSpace", block, "D:\\");
  EXPECT_EQ(block.Value("SPACENEEDED"), "5120.0");  // 13 + 5242881 + 1 = 5242895 KiB
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(const char* cls, const char* title, DWORD style) {
  WNDCLASS wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = cls;
  RegisterClass(&wc);
  return CreateWindow(cls, title, style, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
}

TEST(OfficeBars, FoundByTheirWindowClasses) {
  setuptest::PrivateRuntime runtime;
  InstallerBlock block;
  EXPECT_EQ(CallExport("IsOfficeBar32Running", block), 0);
  EXPECT_EQ(CallExport("IsOfficeBar16Running", block), 0);
  HWND bar32 = MakeWindow("MOM Class", "", WS_POPUP);
  EXPECT_EQ(CallExport("IsOfficeBar32Running", block), 1);
  EXPECT_EQ(CallExport("IsOfficeBar16Running", block), 0);
  HWND bar16 = MakeWindow("MSOfficeWClass", "", WS_POPUP);
  EXPECT_EQ(CallExport("IsOfficeBar16Running", block), 1);
  DestroyWindow(bar32);
  DestroyWindow(bar16);
}

// The real client, started headless in an application folder of its own,
// and this process as the installer with windows of its own.
class RunningClient : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qelsetup_client_XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ / "app" / "TOOL");
    fs::create_directories(root_ / "WINDOWS");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& e : fs::directory_iterator(QEL_APP_DIR))
      if (e.is_regular_file()) fs::copy_file(e.path(), root_ / "app" / e.path().filename());
    for (const auto& e : fs::directory_iterator(fs::path(QEL_APP_DIR) / "TOOL"))
      if (e.is_regular_file()) fs::copy_file(e.path(), root_ / "app" / "TOOL" / e.path().filename());
    ASSERT_EQ(Spawn({MAKE_STORE_PATH, (root_ / "app").string()}, {}), 0);
    // Where the client listens: the "qelora" folder of its runtime folder.
    QelScreenSetRuntimeDir((root_ / "run" / "qelora").c_str());
  }
  void TearDown() override {
    if (client_ > 0) {
      kill(client_, SIGKILL);
      waitpid(client_, nullptr, 0);
    }
    QelScreenSetRuntimeDir(nullptr);
    fs::remove_all(root_);
  }
  // Starts a program; with wait, its exit status.
  int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, bool wait = true) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("QEL_", 0) != 0 && s.rfind("XDG_RUNTIME_DIR=", 0) != 0 && s.rfind("DISPLAY=", 0) != 0)
        env.push_back(s);
    }
    env.push_back("QEL_WINDIR=" + (root_ / "WINDOWS").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    if (!wait) return pid;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  template <typename F>
  static bool WaitFor(F done) {
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  fs::path root_;
  pid_t client_ = -1;
};

TEST_F(RunningClient, FoundWhileItRunsAndListedAmongProgramWindows) {
  InstallerBlock block;
  EXPECT_EQ(CallExport("IsQELRunning", block), 0);
  client_ = Spawn({(root_ / "app" / "Qelmain").string()}, {"QEL_EXIT_AFTER_MS=4000"}, false);
  ASSERT_GT(client_, 0);
  ASSERT_TRUE(WaitFor([&] { return CallExport("IsQELRunning", block) == 1; }));

  // The installer's own window and the shell's are not listed; a program
  // window of this process and the client's frame are.
  const DWORD kProgram = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  HWND installer = MakeWindow("InstallerMain", "Setup", kProgram);
  HWND shell = MakeWindow("Progman", "Program Manager", kProgram);
  HWND editor = MakeWindow("Editor", "Notes - Editor", kProgram);
  HWND tool = MakeWindow("ToolWindow", "Palette", WS_POPUP | WS_VISIBLE | WS_CAPTION);
  block.vars()->mainWindow = installer;
  std::string list = (root_ / "running.txt").string();
  WriteHostFile(list, std::string(500, '#'));
  block.Set("RUNAPPSFILE", "C:" + list);
  // The client's frame is listed once it is shown.
  std::string written;
  EXPECT_TRUE(WaitFor([&] {
    EXPECT_EQ(CallExport("IsAnyOtherAppRunning", block), 1);
    written = setuptest::ReadHostFile(list);
    return written.find("\r\nQelora") != std::string::npos;
  })) << written;
  EXPECT_EQ(written.rfind("Notes - Editor\r\n", 0), 0u) << written;  // ours first, no stale tail
  EXPECT_EQ(written.find("Setup"), std::string::npos);
  EXPECT_EQ(written.find("Program Manager"), std::string::npos);
  EXPECT_EQ(written.find("Palette"), std::string::npos);
  EXPECT_EQ(written.find('#'), std::string::npos);

  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(client_, &status, WNOHANG) == client_; }));
  client_ = -1;
  EXPECT_EQ(CallExport("IsQELRunning", block), 0);

  // Without the client only this process's program window is left; a file
  // that does not exist is not made.
  DestroyWindow(editor);
  EXPECT_EQ(CallExport("IsAnyOtherAppRunning", block), 0);
  EXPECT_EQ(setuptest::ReadHostFile(list), "");
  block.Set("RUNAPPSFILE", "C:" + (root_ / "missing.txt").string());
  EXPECT_EQ(CallExport("IsAnyOtherAppRunning", block), 0);
  EXPECT_FALSE(fs::exists(root_ / "missing.txt"));
  for (HWND w : {installer, shell, tool}) DestroyWindow(w);
}

}  // namespace
