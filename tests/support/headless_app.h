// A temporary application folder for programs without a test framework
// (fuzz targets, timing programs): a TOOL folder with tools copied from the
// build's application folder, its own Windows folder, an empty record
// database, and the loader pointed at it. The including target defines
// QEL_APP_DIR.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "qel/database.h"
#include "qel/loader.h"

// Makes the folder under TMPDIR, or /tmp (its name begins with prefix), and
// answers its host path.
inline std::string MakeHeadlessApp(const std::string& prefix, std::initializer_list<const char*> tools) {
  namespace fs = std::filesystem;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    // Without a folder of its own the program would fill (and its end
    // would remove) the temporary folder itself.
    perror("mkdtemp");
    exit(1);
  }
  const std::string dir = made;
  fs::create_directories(dir + "/TOOL");
  fs::create_directories(dir + "/WINDOWS");
  setenv("QEL_WINDIR", (dir + "/WINDOWS").c_str(), 1);
  for (const char* tool : tools) {
    fs::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + tool, dir + "/TOOL/" + tool,
                  fs::copy_options::overwrite_existing);
  }
  std::string win = "C:" + dir;
  for (char& c : win) {
    if (c == '/') c = '\\';
  }
  DatabaseCreateMainStore(win.c_str());
  DatabaseInit(win.c_str());
  LoaderUseAppDirectory(win.c_str());
  return dir;
}
