// The set-up library's two long jobs beside a yardstick on the same data:
//  - ScanForQEL over a tree of folders (20,000 unless given) on drive D:,
//    beside walking the same tree in this process and listing its folders
//    (what "find <tree> -type d" does, without starting a process);
//  - CopyOldDatabaseRecords from an old store of 50 MB (unless given) of
//    pictures and settings into an empty new one, beside the client's own
//    database opening the old store and reading the same records.
// The two sides of each take turns with warm caches (which goes first
// alternating); prints the median times, the median ratio (ours / the
// yardstick, lower is better) with its range (targets: scan at most 3 times
// the walk, copy at most 2 times the client's reading).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer_vars.h"
#include "plat/disk.h"
#include "plat/operator.h"
#include "plat/screen.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "windows.h"
#include "../common/ratio_timer.h"

namespace {

namespace fs = std::filesystem;

std::string U16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }

// A store file written byte by byte: the main store's header and records.
struct StoreFile {
  std::string bytes = std::string("QELDB-25\0", 9) + U32(0x01000401) + U32(0) + U32(5) + U32(1);
  void Add(uint32_t gid, const std::string& data, uint16_t flags) {
    bytes += "R2D2" + U32(gid) + U32(uint32_t(data.size())) + U16(flags) + U32(0) + U32(0) +
             U32(uint32_t(bytes.size())) + data;
  }
  void Save(const std::string& path) const {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
};

struct Installer {
  std::vector<char> names = std::vector<char>(64 * 32), values = std::vector<char>(64 * 1024);
  InstallerVars vars{};
  HMODULE library = LoadLibrary("C:" QEL_APP_DIR "/Qelsetup.dll");
  Installer() {
    vars.capacity = 64;
    vars.nameWidth = 32;
    vars.valueWidth = 1024;
    vars.names = names.data();
    vars.values = values.data();
  }
  void Set(const char* name, const std::string& value) {
    snprintf(names.data() + vars.used * 32, 32, "%%%s%%", name);
    snprintf(values.data() + vars.used * 1024, 1024, "%s", value.c_str());
    vars.used++;
  }
  LONG Call(const char* name, const char* parameter) {
    auto proc = reinterpret_cast<InstallerExportProc>(GetProcAddress(library, name));
    vars.parameter = parameter;
    return proc != nullptr ? proc(&vars) : -1;
  }
};

ratiobench::Ratio ScanTree(const std::string& root, int folders) {
  // Folders three levels deep (25 x 8 x the rest), with one installation
  // at the far end so that the scan has something to read.
  std::string d = root + "/D";
  int leaves = std::max(1, folders / 200);
  for (int a = 0; a < 25; ++a)
    for (int b = 0; b < 8; ++b)
      for (int c = 0; c < leaves; ++c)
        fs::create_directories(d + "/Folder" + std::to_string(a) + "/Sub" + std::to_string(b) + "/Leaf" + std::to_string(c));
  StoreFile store;
  store.Add(0x14000006, std::string("\x01\x05\x0C\x00", 4), 'b');
  store.Add(0x14000044, "4.0", 'b');
  store.Add(0x1403001A, "Member", 'b');
  store.Save(d + "/Zeta/QEL/idb/main.idx");
  std::string exe(128, '\0');
  exe[60] = 80;
  exe[80] = 'P';
  exe[81] = 'E';
  std::ofstream(d + "/Zeta/QEL/qelmain.exe", std::ios::binary).write(exe.data(), std::streamsize(exe.size()));
  QelDiskMapDrive('D', d.c_str());
  QelDiskSetDriveType('C', DRIVE_REMOTE);

  Installer installer;
  installer.Set("VERSION", "4.0");
  size_t listed = 0;
  return ratiobench::Interleaved(
      [&] {
        QelOperatorAnswer wait = {};
        wait.kind = QEL_UI_DIALOG;
        wait.callback = [](const QelUiRequest*, void*) { return QEL_OPERATOR_WAIT; };
        QelOperatorQueue(&wait);
        if (installer.Call("ScanForQEL", "") != 1) fprintf(stderr, "scan failed\n");
      },
      [&] {
        listed = 0;
        for (const auto& e : fs::recursive_directory_iterator(d))
          if (e.is_directory()) ++listed;
      });
}

ratiobench::Ratio CopyStore(const std::string& root, int megabytes, int* records) {
  // The old store: a few of the settings the copy carries over, and
  // pictures of 2 KiB up to the size; the copy and the client take exactly
  // these records.
  StoreFile old;
  std::vector<uint32_t> gids = {995, 0x14000002, 0x1400000A, 0x1403001A};
  old.Add(0x14000044, "4.0", 'b');
  for (uint32_t gid : gids) old.Add(gid, "setting " + std::to_string(gid), 'b');
  std::string picture(2048, 'p');
  for (uint32_t g = 0x01000000; old.bytes.size() < size_t(megabytes) << 20; ++g) {
    picture[g % 2048] = char(g);
    old.Add(g, picture, 'p');
    gids.push_back(g);
  }
  *records = int(gids.size());
  old.Save(root + "/D/Old/idb/main.idx");
  std::string oldWin = "C:" + root + "/D/Old", newWin = "C:" + root + "/D/New";
  // The client builds the old store's index once, before anything is timed.
  DatabaseInit(oldWin.c_str());
  DatabaseTerminate();
  DatabaseCreateMainStore(newWin.c_str());
  std::string empty = root + "/D/New/IDB/main.idx", emptyCopy = root + "/empty.idx";
  fs::copy_file(empty, emptyCopy);

  Installer installer;
  installer.Set("OLDDIR", "D:\\Old");
  return ratiobench::Interleaved(
      [&] {
        fs::copy_file(emptyCopy, empty, fs::copy_options::overwrite_existing);
        if (installer.Call("CopyOldDatabaseRecords", "D:\\New") != 1) fprintf(stderr, "copy failed\n");
      },
      [&] {
        DatabaseInit(oldWin.c_str());
        for (uint32_t gid : gids) {
          uint32_t length = 0;
          void* data = DB_GetSized(gid, nullptr, 0, &length);
          if (data == nullptr) fprintf(stderr, "client read failed\n");
          Mem_Free2(data);
        }
        DatabaseTerminate();
      });
}

}  // namespace

int main(int argc, char** argv) {
  int folders = argc > 1 ? atoi(argv[1]) : 20000;
  int megabytes = argc > 2 ? atoi(argv[2]) : 50;
  ratiobench::ScratchFolder scratch("qelsetupbench");
  if (!scratch.ok()) return 1;
  const std::string root = scratch.path();
  fs::create_directories(root + "/WINDOWS");
  fs::create_directories(root + "/run");
  setenv("QEL_WINDIR", (root + "/WINDOWS").c_str(), 1);
  QelScreenSetRuntimeDir((root + "/run").c_str());
  ratiobench::PrintHeader("yardstick");
  char name[96];
  snprintf(name, sizeof(name), "scan of %d folders / walking them", folders);
  ratiobench::PrintRow(name, ScanTree(root, folders), "(target at most 3)");
  fs::remove_all(root + "/D");
  int records = 0;
  const ratiobench::Ratio copy = CopyStore(root, megabytes, &records);
  snprintf(name, sizeof(name), "copy of a %d MB store / the client reading it", megabytes);
  char note[64];
  snprintf(note, sizeof(note), "(target at most 2; %d records)", records);
  ratiobench::PrintRow(name, copy, note);
  QelScreenSetRuntimeDir(nullptr);
  return 0;
}
