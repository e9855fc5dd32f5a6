// DUNZIP32 on arbitrary archives: the input is the archive; every member is
// described and unpacked into a folder that is emptied after each input.
// Seeds: tests/fuzz/bridge/seeds/dunzip/ (a deflated archive with a folder
// and a stored one). Without them the run seldom makes an archive the zip
// library opens, and stays in the open call's first checks.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "dunzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    char pattern[] = "/tmp/qel-fuzz-dunzip-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  const std::string archive = dir + "/in.zip";
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const std::string win = "C:" + archive;
  const std::string out = "C:" + dir + "/out";
  DunzipCommand c{};
  c.size = sizeof c;
  c.function = DUNZIP_OPEN;
  c.archive = win.c_str();
  if (dunzip(&c) == DUNZIP_OK) {
    const uint32_t count = c.memberCount < 64 ? c.memberCount : 64;
    for (uint32_t n = 0; n < count; ++n) {
      DunzipMemberInfo info;
      DunzipCommand d{};
      d.size = sizeof d;
      d.archive = win.c_str();
      d.member = n;
      d.info = &info;
      d.function = DUNZIP_DESCRIBE;
      // Members announcing more than a few megabytes are described only.
      if (dunzip(&d) != DUNZIP_OK || info.size > (4u << 20)) continue;
      d.function = DUNZIP_EXTRACT;
      d.destination = out.c_str();
      d.overwrite = 1;
      dunzip(&d);
    }
  }
  DunzipCloseArchive();
  std::error_code ec;
  std::filesystem::remove_all(dir + "/out", ec);
  return 0;
}
