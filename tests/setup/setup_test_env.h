// What the set-up library's tests share: an installer's variable block, the
// library loaded as an installer loads it, a drive tree (D: and E: mapped
// to temporary folders, C: not fixed), and installations whose stores the
// client's own database writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "installer_vars.h"
#include "plat/disk.h"
#include "plat/operator.h"
#include "plat/screen.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "windows.h"

namespace setuptest {

namespace fs = std::filesystem;

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteHostFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a command prints (its exit status must be 0).
inline std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << command << "\n" << out;
  return out;
}

inline std::string Python(const std::string& script, const std::string& args) {
  return Run(std::string("/usr/bin/python3 ") + QEL_SOURCE_DIR + "/tests/setup/" + script + " " + args);
}

// The installer's variable block, of chosen capacity and slot widths.
class InstallerBlock {
 public:
  explicit InstallerBlock(uint32_t capacity = 64, uint32_t nameWidth = 32, uint32_t valueWidth = 4096)
      : names_(static_cast<size_t>(capacity) * nameWidth), values_(static_cast<size_t>(capacity) * valueWidth) {
    vars_ = {};
    vars_.capacity = capacity;
    vars_.nameWidth = nameWidth;
    vars_.valueWidth = valueWidth;
    vars_.names = names_.data();
    vars_.values = values_.data();
  }
  InstallerVars* vars() { return &vars_; }
  // Defines or replaces a variable as an installer does.
  void Set(const std::string& name, const std::string& value) {
    std::string slot = "%" + name + "%";
    uint32_t i = Find(slot);
    if (i == vars_.used) {
      ASSERT_LT(vars_.used, vars_.capacity);
      ASSERT_LT(slot.size(), vars_.nameWidth);
      std::memcpy(names_.data() + static_cast<size_t>(i) * vars_.nameWidth, slot.c_str(), slot.size() + 1);
      vars_.used++;
    }
    ASSERT_LT(value.size(), vars_.valueWidth);
    std::memcpy(values_.data() + static_cast<size_t>(i) * vars_.valueWidth, value.c_str(), value.size() + 1);
  }
  std::optional<std::string> Get(const std::string& name) const {
    uint32_t i = Find("%" + name + "%");
    if (i == vars_.used) return std::nullopt;
    const char* v = values_.data() + static_cast<size_t>(i) * vars_.valueWidth;
    return std::string(v, strnlen(v, vars_.valueWidth));
  }
  std::string Value(const std::string& name) const { return Get(name).value_or("<unset>"); }

 private:
  uint32_t Find(const std::string& slot) const {
    for (uint32_t i = 0; i < vars_.used; ++i) {
      if (slot == names_.data() + static_cast<size_t>(i) * vars_.nameWidth) return i;
    }
    return vars_.used;
  }
  std::vector<char> names_, values_;
  InstallerVars vars_;
};

// The library as an installer takes it: loaded by path, exports by name.
inline HMODULE& SetupModule() {
  static HMODULE module = nullptr;
  return module;
}
inline HMODULE SetupLibrary() {
  if (SetupModule() == nullptr) SetupModule() = LoadLibrary((std::string("C:") + QEL_APP_DIR + "/Qelsetup.dll").c_str());
  return SetupModule();
}
// Unloads the library; the next call loads it afresh, with the state of a
// new installer run (the scan keeps the best build it saw while loaded).
inline void UnloadSetupLibrary() {
  if (SetupModule() != nullptr) FreeLibrary(SetupModule());
  SetupModule() = nullptr;
}

inline LONG CallExport(const char* name, InstallerBlock& block, const std::string& parameter = "") {
  auto proc = reinterpret_cast<InstallerExportProc>(GetProcAddress(SetupLibrary(), name));
  EXPECT_NE(proc, nullptr) << name;
  if (proc == nullptr) return -1;
  block.vars()->parameter = parameter.c_str();
  LONG result = proc(block.vars());
  block.vars()->parameter = nullptr;
  return result;
}

// Windows of other processes are reached through a runtime folder that
// every process of the user shares; tests running at the same time must not
// see (or press buttons of) each other's windows, so each uses a folder of
// its own while it runs.
class PrivateRuntime {
 public:
  PrivateRuntime() {
    char pattern[] = "/tmp/qelsetuprunXXXXXX";
    dir_ = mkdtemp(pattern);
    QelScreenSetRuntimeDir(dir_.c_str());
  }
  ~PrivateRuntime() {
    QelScreenSetRuntimeDir(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// A folder tree standing for the machine's drives: D: and E: are folders of
// a temporary root, C: (the host's root) does not count as fixed, and the
// Windows directory is the root's own.
class DriveTree {
 public:
  DriveTree() {
    char pattern[] = "/tmp/qelsetupXXXXXX";
    root_ = mkdtemp(pattern);
    for (const char* sub : {"D", "E", "WINDOWS"}) fs::create_directories(root_ + "/" + sub);
    setenv("QEL_WINDIR", (root_ + "/WINDOWS").c_str(), 1);
    EXPECT_EQ(QelDiskMapDrive('D', (root_ + "/D").c_str()), 1);
    EXPECT_EQ(QelDiskMapDrive('E', (root_ + "/E").c_str()), 1);
    QelDiskSetDriveType('C', DRIVE_REMOTE);
  }
  ~DriveTree() {
    QelDiskClearDriveType('C');
    QelDiskMapDrive('D', nullptr);
    QelDiskMapDrive('E', nullptr);
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  // Host path of a Windows path on D: or E: ("D:\QEL" -> <root>/D/QEL).
  std::string Host(const std::string& win) const {
    std::string rest = win.substr(2);
    for (char& c : rest) c = c == '\\' ? '/' : c;
    return root_ + "/" + win.substr(0, 1) + rest;
  }
  const std::string& root() const { return root_; }
  const std::string& runtimeDir() const { return runtime_.dir(); }
  // An existing empty file (the installer makes the files the exports fill).
  std::string File(const std::string& name, const std::string& content = "") const {
    std::string path = root_ + "/" + name;
    WriteHostFile(path, content);
    return "C:" + path;
  }

 private:
  PrivateRuntime runtime_;
  std::string root_;
};

// One record of a store the client writes: flags 0 keeps the client's own
// choice (type 'b').
struct Record {
  uint32_t gid;
  std::string data;
  uint16_t flags = 0;
};

// The security tool's stand-in while fixtures are written and read: it
// inverts every byte and adds two, as a cipher that changes the length.
inline QelWord FakeSecurity(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if ((msg != 3 && msg != 4) || nargs != 4) return 0;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(args[0]);
  uint32_t length = static_cast<uint16_t>(args[1]);
  uint32_t outLength = msg == 3 ? length + 2 : (length >= 2 ? length - 2 : 0);
  uint8_t* out = static_cast<uint8_t*>(Mem_StdAlloc2(outLength + 1, 0));
  for (uint32_t i = 0; i < outLength; ++i) out[i] = i < length ? static_cast<uint8_t>(~in[i]) : 0xEE;
  *reinterpret_cast<void**>(args[2]) = out;
  *reinterpret_cast<uint16_t*>(args[3]) = static_cast<uint16_t>(outLength);
  *result = 0;
  return 0;
}

// Makes an installation's main store (folder "IDB", file "main.idx") with
// the client's database and writes the records into it; the client is
// given the folder as win (its "C:" path when empty).
inline void WriteStore(const std::string& hostFolder, const std::vector<Record>& records,
                       const std::string& winFolder = "") {
  std::string win = winFolder.empty() ? "C:" + hostFolder : winFolder;
  fs::create_directories(hostFolder);
  if (!fs::exists(hostFolder + "/IDB/main.idx")) {
    ASSERT_EQ(DatabaseCreateMainStore(win.c_str()), 1u);
  }
  ToolRegister(TOOL_CLASS_MSG, SVC_SECURITY, FakeSecurity, "security", 0);
  ASSERT_EQ(DatabaseInit(win.c_str()), 1u);
  for (const Record& r : records) {
    const uint16_t* flags = r.flags != 0 ? &r.flags : nullptr;
    EXPECT_EQ(DB_PutEx(r.gid, r.data.data(), static_cast<uint32_t>(r.data.size()), flags), 1u) << std::hex << r.gid;
  }
  DatabaseTerminate();
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SECURITY, FakeSecurity);
}

// Reads the store back with the client's database: {gid -> data} of the
// asked records that exist.
inline std::vector<std::pair<uint32_t, std::string>> ReadStore(const std::string& hostFolder,
                                                              const std::vector<uint32_t>& gids) {
  std::vector<std::pair<uint32_t, std::string>> out;
  std::string win = "C:" + hostFolder;
  ToolRegister(TOOL_CLASS_MSG, SVC_SECURITY, FakeSecurity, "security", 0);
  EXPECT_EQ(DatabaseInit(win.c_str()), 1u);
  for (uint32_t gid : gids) {
    uint32_t length = 0;
    void* data = DB_GetSized(gid, nullptr, 0, &length);
    if (data == nullptr) continue;
    out.emplace_back(gid, std::string(static_cast<const char*>(data), length));
    Mem_Free2(data);
  }
  DatabaseTerminate();
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SECURITY, FakeSecurity);
  return out;
}

// The records an installation needs to count: build bytes 1 and 2,
// version, revision and last screen name.
inline std::vector<Record> InstallationRecords(uint8_t super, uint8_t sub, const std::string& version,
                                               const std::string& revision, const std::string& screenName) {
  return {{0x14000006, std::string("\x01", 1) + char(super) + char(sub) + std::string("\0", 1)},
          {0x14000044, version},
          {0x14030024, revision},
          {0x1403001A, screenName}};
}

// The client's program in an installation folder.
enum class Program { kNone, kPe, kNe, kElf64, kElf32 };
inline void WriteProgram(const std::string& hostFolder, Program kind) {
  std::string bytes(128, '\0');
  switch (kind) {
    case Program::kNone:
      return;
    case Program::kPe:
    case Program::kNe:
      bytes[0] = 'M';
      bytes[1] = 'Z';
      bytes[60] = 80;  // the new header at offset 80
      bytes[80] = kind == Program::kPe ? 'P' : 'N';
      bytes[81] = 'E';
      WriteHostFile(hostFolder + "/qelmain.exe", bytes);
      return;
    case Program::kElf64:
    case Program::kElf32:
      bytes.replace(0, 4, "\x7F" "ELF");
      bytes[4] = kind == Program::kElf64 ? 2 : 1;
      WriteHostFile(hostFolder + "/Qelmain", bytes);
      return;
  }
}

// Sets the last-modified time of the installation's main store data file.
inline void SetStoreTime(const std::string& hostFolder, time_t when) {
  struct utimbuf times = {when, when};
  ASSERT_EQ(utime((hostFolder + "/IDB/main.idx").c_str(), &times), 0);
}

// The scan dialog's start timer must fire: the operator waits for the
// dialog to end by itself instead of pressing Cancel at once.
inline void LetScanDialogRun() {
  QelOperatorAnswer wait = {};
  wait.kind = QEL_UI_DIALOG;
  wait.callback = [](const QelUiRequest*, void*) { return QEL_OPERATOR_WAIT; };
  QelOperatorQueue(&wait);
}

}  // namespace setuptest
