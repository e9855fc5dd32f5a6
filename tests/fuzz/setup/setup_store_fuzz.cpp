// A damaged store file through the set-up library's store access: found by
// its store id, opened, every live record read (whole, as text and as a
// value), one record rewritten at its length and one at another, one
// deleted, and closed.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "setup_store.h"

namespace {

std::string g_dir;

struct Walk {
  uint32_t first = 0;
  uint32_t count = 0;
};

int ReadEach(qelsetup::SetupStore* store, uint32_t gid, void* context) {
  auto* walk = static_cast<Walk*>(context);
  if (walk->count++ == 0) walk->first = gid;
  uint32_t length = 0;
  bool isProtected = false;
  uint8_t* data = qelsetup::SetupStoreRead(store, gid, nullptr, 0, &length, &isProtected);
  if (data != nullptr && length != qelsetup::SetupStoreRecordLength(store, gid)) std::abort();
  std::free(data);
  char text[32];
  qelsetup::SetupStoreReadText(text, store, gid, sizeof text);
  qelsetup::SetupStoreReadValue(store, gid);
  return walk->count < 4096;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_dir.empty()) {
    char pattern[] = "/tmp/qelsetupfuzzXXXXXX";
    g_dir = mkdtemp(pattern);
    setenv("QEL_WINDIR", g_dir.c_str(), 1);
  }
  {
    std::ofstream out(g_dir + "/main.idx", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string folder = "C:" + g_dir;
  char path[MAX_PATH];
  qelsetup::SetupStoreFind(folder.c_str(), qelsetup::kMainStoreId, path, sizeof path);
  qelsetup::SetupStore* store = nullptr;
  if (qelsetup::SetupStoreOpen((folder + "/main.idx").c_str(), &store) != qelsetup::kStoreOpened) return 0;
  Walk walk;
  qelsetup::SetupStoreEnum(store, ReadEach, &walk);
  if (walk.count > 0) {
    uint32_t length = qelsetup::SetupStoreRecordLength(store, walk.first);
    std::string same(length < 4096 ? length : 0, 'x');
    qelsetup::SetupStoreWrite(store, walk.first, same.data(), static_cast<uint32_t>(same.size()), 0, false);
    qelsetup::SetupStoreWriteText(store, walk.first ^ 1, "another length");
    // A deleted record reads as missing (stores of the older format are
    // only read, and refuse the delete).
    if (qelsetup::SetupStoreDelete(store, walk.first) &&
        qelsetup::SetupStoreRead(store, walk.first, nullptr, 0, &length, nullptr) != nullptr) {
      std::abort();
    }
  }
  qelsetup::SetupStoreClose(store);
  return 0;
}
