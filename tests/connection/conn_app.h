// A temporary application folder for the connection tests: its own Windows
// folder and registry, an empty record database in "IDB", a "TOOL" folder,
// and the loader pointed at it (so "qel.ini" is the folder's own).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "plat/operator.h"
#include "qel/database.h"
#include "qel/loader.h"

namespace conntest {

class ConnApp {
 public:
  ConnApp() {
    std::string pattern = ::testing::TempDir() + "/qel-conn-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    host_ = made != nullptr ? made : "/tmp";
    std::filesystem::create_directories(host_ + "/TOOL");
    std::filesystem::create_directories(host_ + "/WINDOWS");
    setenv("QEL_WINDIR", (host_ + "/WINDOWS").c_str(), 1);
    win_ = "C:" + host_;
    for (char& c : win_) {
      if (c == '/') c = '\\';
    }
    EXPECT_EQ(DatabaseCreateMainStore(win_.c_str()), 1u);
    EXPECT_EQ(DatabaseInit(win_.c_str()), 1u);
    LoaderUseAppDirectory(win_.c_str());
    QelOperatorReset();
  }
  ~ConnApp() {
    DatabaseTerminate();
    LoaderUseAppDirectory(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(host_, ec);
  }
  // Copies a built tool of the application folder into TOOL.
  void AddTool(const std::string& file) {
    std::filesystem::copy_file(std::string(QEL_APP_DIR) + "/TOOL/" + file, host_ + "/TOOL/" + file,
                               std::filesystem::copy_options::overwrite_existing);
  }
  const std::string& host() const { return host_; }
  const char* win() const { return win_.c_str(); }

 private:
  std::string host_;
  std::string win_;
};

}  // namespace conntest
