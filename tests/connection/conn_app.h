// A temporary application folder for the connection tests (the loader
// tests' one: its own Windows folder and registry, an empty record
// database, a TOOL folder, the loader pointed at it), filled with tools of
// the build's application folder.
#pragma once

#include <filesystem>
#include <string>

#include "../data/core/loader/temp_app.h"

namespace conntest {

class ConnApp : public TempApp {
 public:
  // Copies a built tool of the application folder into TOOL.
  void AddTool(const std::string& file) {
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + file, host() + "/TOOL/" + file,
                               std::filesystem::copy_options::overwrite_existing);
  }
};

}  // namespace conntest
