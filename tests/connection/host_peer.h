// The host (host/) as a child process of a test: it
// runs a script on a free loopback port and records the session as JSON
// lines, which the test reads back with python3.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qel/global_env.h"
#include "qel/settings.h"
#include "qelwire.h"

extern char** environ;

namespace conntest {

inline std::string HostSimDir() { return std::string(QEL_SOURCE_DIR) + "/host"; }

// Runs a shell command; what it prints (both streams), without the last
// line break.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Starts a Python peer (python3 with argv) whose standard output is a
// pipe; answers the first line it prints, once it is ready ("" when it did
// not start). *pid is -1 when it could not be started.
inline std::string SpawnPeer(std::vector<std::string> argv, pid_t* pid) {
  *pid = -1;
  int out[2];
  if (pipe(out) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  argv.insert(argv.begin(), "python3");
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (posix_spawnp(pid, "python3", &actions, nullptr, args.data(), environ) != 0) *pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string line;
  char c;
  while (*pid > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  return line;
}

// Ends a peer started by SpawnPeer and waits for it.
inline void StopPeer(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

class HostPeer {
 public:
  // Starts the simulator with the script text; port() is 0 when it failed.
  explicit HostPeer(const std::string& script, const std::string& dir = ::testing::TempDir()) {
    static int serial = 0;
    const std::string base = dir + "/host" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    scriptPath_ = base + ".host";
    recordPath_ = base + ".jsonl";
    std::ofstream(scriptPath_) << script;
    // "PORT <n>" once it listens.
    const std::string line =
        SpawnPeer({HostSimDir() + "/hostsim.py", "--script", scriptPath_, "--record", recordPath_}, &pid_);
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
    EXPECT_NE(port_, 0) << "the host simulator did not start: " << line;
  }
  ~HostPeer() { StopPeer(pid_); }
  int port() const { return port_; }
  // Points the network device at this host ([Qelwire] Host of qel.ini).
  void UseAsHost() const {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    char file[MAX_PATH];
    QelWritePrivateProfileString(QELWIRE_HOST_SECTION, QELWIRE_HOST_KEY, host.c_str(), QelwireSettingsFile(file));
  }
  // Runs a python3 expression over the record (a list of dicts named
  // `events`) and answers what it prints. The simulator only ever appends
  // to its record, so an expression asked again of a record that has not
  // grown has the same answer: tests that poll a query while they pump
  // messages then cost a stat, not a new python3, on each turn (under load
  // a python3 start takes long enough to starve the client of its turns).
  std::string Query(const std::string& expression) const {
    struct stat st;
    const long long size = stat(recordPath_.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    auto known = answers_.find(expression);
    if (size >= 0 && known != answers_.end() && known->second.first == size) return known->second.second;
    std::string answer =
        Output("python3 -c \"import json,sys; events=[json.loads(l) for l in open(sys.argv[1]) if l.strip()]; print(" +
               expression + ")\" '" + recordPath_ + "'");
    answers_[expression] = {size, answer};
    return answer;
  }
  // The record's events of one kind, as "token" (in/out) or the event name.
  std::string Events() const {
    return Query("' '.join(e['event'] + (':' + e['token'] if 'token' in e else '') for e in events)");
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string scriptPath_, recordPath_;
  mutable std::map<std::string, std::pair<long long, std::string>> answers_;  // by expression: record size, answer
};

// Pumps the message loop until done() or the time runs out (real time; long,
// since it only matters when something is wrong and a loaded machine is slow).
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ProcessMessages(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace conntest
