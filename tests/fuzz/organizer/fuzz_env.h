// What the organizer's fuzz targets share: a private folder, and the input
// written there as a store file.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/clock.h"
#include "plat/operator.h"
#include "vm_store.h"

namespace orgfuzz {

// The folder's host path, made on the first call.
inline const std::string& Folder() {
  static std::string dir;
  if (dir.empty()) {
    char pattern[] = "/tmp/qelorgfuzzXXXXXX";
    dir = mkdtemp(pattern);
    std::filesystem::create_directories(dir + "/WINDOWS");
    setenv("QEL_WINDIR", (dir + "/WINDOWS").c_str(), 1);
    QelClockSetManual(1000, 0);  // waits take no time
    VMInit();
  }
  return dir;
}

// Writes the input as the file name in the folder; its Windows path.
inline std::string WriteInput(const char* name, const uint8_t* data, size_t size) {
  std::string host = Folder() + "/" + name;
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  QelOperatorReset();
  return "C:" + host;
}

}  // namespace orgfuzz
