// Times the real program starting and shutting down with the application
// folder's tools and ten more, beside the same program with only the
// outside tools it cannot run without (Qelprime, Qelkeeper) and the one
// bench tool that marks the moments: the frame without the client's tools.
// Start-up is process start to the running loop, shutdown the close to the
// process's end. The two folders take turns (which goes first alternating).
// Usage: program_startup_bench [turns] (default 11).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/ratio_timer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("QEL_", 0) == 0 || s.rfind("XDG_RUNTIME_DIR=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0) continue;
    env.push_back(s);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  // A run that has not ended after a minute is stopped and counts as failed.
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    if (waited == 60000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(1000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One run of the program in the folder app: its start-up and shutdown in
// milliseconds, or false.
bool Run(const fs::path& root, const fs::path& app, double* startup, double* shutdown) {
  const fs::path times = root / "times.txt";
  fs::remove(times);
  const long long started = NowNs();
  const int code = Spawn({(app / "Qelmain").string()},
                         {"QEL_EXIT_AFTER_MS=1", "QEL_WINDIR=" + (root / "WINDOWS").string(),
                          "XDG_RUNTIME_DIR=" + (root / "run").string(), "QEL_BENCH_TIMES=" + times.string()});
  const long long ended = NowNs();
  long long loop = 0, closing = 0;
  std::ifstream in(times);
  for (std::string what; in >> what;) {
    long long at = 0;
    in >> at;
    if (what == "loop") loop = at;
    if (what == "closing") closing = at;
  }
  if (code != 0 || !loop || !closing) {
    std::fprintf(stderr, "a run in %s failed (exit %d)\n", app.string().c_str(), code);
    return false;
  }
  *startup = (loop - started) / 1e6;
  *shutdown = (ended - closing) / 1e6;
  return true;
}

// An application folder: the program and its libraries, the build's
// tools (all of them, or with allTools false only the outside tools the
// program needs to run), and the first benchTools bench tools (the first
// marks the moments).
bool MakeApp(const fs::path& app, bool allTools, int benchTools) {
  fs::create_directories(app / "TOOL");
  for (const auto& entry : fs::directory_iterator(QEL_APP_DIR))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), app / entry.path().filename());
  for (const auto& entry : fs::directory_iterator(fs::path(QEL_APP_DIR) / "TOOL")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && (allTools || name == "Qelprime" || name == "Qelkeeper"))
      fs::copy_file(entry.path(), app / "TOOL" / name);
  }
  for (int n = 1; n <= benchTools; ++n) {
    const std::string name = "BenchTool" + std::to_string(n) + ".QEL";
    fs::copy_file(fs::path(BENCH_TOOLS_DIR) / name, app / "TOOL" / name);
  }
  return Spawn({MAKE_STORE_PATH, app.string()}, {}) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int turns = argc > 1 ? std::max(1, std::atoi(argv[1])) : ratiobench::Repetitions(11);
  ratiobench::ScratchFolder scratch("qel_startup_bench_");
  if (!scratch.ok()) return 1;
  const fs::path root = scratch.path(), full = root / "app", bare = root / "bare";
  fs::create_directories(root / "WINDOWS");
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  if (!MakeApp(full, true, 10) || !MakeApp(bare, false, 1)) {
    std::fprintf(stderr, "cannot make the application folders\n");
    return 1;
  }
  std::vector<double> startup[2], shutdown[2];  // [0] ours, [1] the anchor
  for (int i = 0; i < turns; ++i) {
    for (int k = 0; k < 2; ++k) {
      const int side = (i + k) % 2;  // which goes first alternates
      double up = 0, down = 0;
      if (!Run(root, side == 0 ? full : bare, &up, &down)) return 1;
      startup[side].push_back(up);
      shutdown[side].push_back(down);
    }
  }
  size_t tools = 0;
  for (const auto& entry : fs::directory_iterator(full / "TOOL")) tools += entry.is_regular_file() ? 1 : 0;
  size_t bareTools = 0;
  for (const auto& entry : fs::directory_iterator(bare / "TOOL")) bareTools += entry.is_regular_file() ? 1 : 0;
  std::printf("the program with %zu tools (the build's and ten bench tools) beside it with %zu (the outside tools it "
              "needs and the marking tool)\n",
              tools, bareTools);
  ratiobench::PrintHeader("alone", ratiobench::Unit::kMs, turns);
  ratiobench::PrintRow("start-up: process start to the running loop", ratiobench::FromTurns(startup[0], startup[1]));
  ratiobench::PrintRow("shutdown: the close to the process's end", ratiobench::FromTurns(shutdown[0], shutdown[1]));
  return 0;
}
