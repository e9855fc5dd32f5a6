// The modem driver's files from outside: the input is taken as a profile
// file (read, written into, its set-up strings made) and as a detection
// file (scrambled and as stored), in a temporary application folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "modem_files.h"
#include "qel/loader.h"

namespace {

struct Folder {
  Folder() {
    char pattern[] = "/tmp/qel-fuzz-modem-XXXXXX";
    dir = mkdtemp(pattern);
    std::filesystem::create_directories(dir + "/MODEMS");
    std::string win = "C:" + dir;
    for (char& c : win) {
      if (c == '/') c = '\\';
    }
    LoaderUseAppDirectory(win.c_str());
  }
  std::string dir;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder* folder = new Folder;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"/MODEMS/MDMCSTM.DAT", "/MODEMS/MODEMS.DAT"}) {
    std::ofstream(folder->dir + name, std::ios::binary | std::ios::trunc) << bytes;
  }
  using namespace qelport;
  char value[64];
  for (const char* section : {"DEFAULT", "Model A", "Standard (Hayes Compatible)"}) {
    for (const char* key : {"Setup", "DialPrfx", "Esc"}) ProfileRead(MODEMS_CUSTOM, section, key, value, sizeof value);
    SetupString(section, 0);
  }
  ProfileWriteKey(MODEMS_CUSTOM, "Model A", "Setup", "ATZ^M");
  ProfileCopyModel("Model A");
  ProfileDeleteSection(MODEMS_CUSTOM, "DEFAULT");
  CaretConverted(bytes);
  DetectFile file;
  if (DetectParse(data, static_cast<uint32_t>(size), &file) == DETECT_LOADED) DetectFree(&file);
  // The same bytes as a scrambled file would read them.
  std::string scrambled = bytes;
  for (size_t i = 0; i + 4 <= scrambled.size(); i += 4) {
    for (int b = 0; b < 4; ++b) scrambled[i + b] = static_cast<char>(scrambled[i + b] ^ (DETECT_SCRAMBLE_KEY >> (8 * b)));
  }
  if (DetectParse(reinterpret_cast<const uint8_t*>(scrambled.data()), static_cast<uint32_t>(size), &file) ==
      DETECT_LOADED) {
    DetectFree(&file);
  }
  return 0;
}
