// A temporary application folder for the tests that start the real program:
// a folder of its own under TMPDIR (or /tmp) holding app/ (the program and the
// libraries of the build's application folder, and the files of the
// subfolders asked for, TOOL at least), WINDOWS/ (the Windows folder the
// test points QEL_WINDIR at) and run/ (the private runtime folder the test
// points XDG_RUNTIME_DIR at). The test adds its own tools and the store.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace appfolder {

// Lays it out from the build's application folder built; the folder made
// ("" when it could not be made). Its name begins with prefix.
inline std::filesystem::path Make(const std::string& prefix, const std::filesystem::path& built,
                                  std::initializer_list<const char*> folders = {"TOOL"}) {
  namespace fs = std::filesystem;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const fs::path root = pattern;
  const fs::path app = root / "app";
  try {
    fs::create_directories(app / "TOOL");
    fs::create_directories(root / "WINDOWS");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& entry : fs::directory_iterator(built))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), app / entry.path().filename());
    for (const char* folder : folders) {
      fs::create_directories(app / folder);
      for (const auto& entry : fs::directory_iterator(built / folder))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), app / folder / entry.path().filename());
    }
  } catch (const fs::filesystem_error&) {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return {};
  }
  return root;
}

}  // namespace appfolder
