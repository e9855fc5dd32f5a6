// Times the real program with ten tools in a temporary application folder:
// start-up (process start to the running loop) and shutdown (the close to
// the process's end). Usage: program_startup_bench [runs]; prints the best
// and the median of each.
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
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  char pattern[] = "/tmp/qel_startup_bench_XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  fs::path root = pattern, app = root / "app";
  fs::create_directories(app / "TOOL");
  fs::create_directories(root / "WINDOWS");
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  for (const auto& entry : fs::directory_iterator(QEL_APP_DIR))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), app / entry.path().filename());
  for (const auto& entry : fs::directory_iterator(fs::path(QEL_APP_DIR) / "TOOL"))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), app / "TOOL" / entry.path().filename());
  for (const auto& entry : fs::directory_iterator(BENCH_TOOLS_DIR))
    if (entry.path().extension() == ".QEL") fs::copy_file(entry.path(), app / "TOOL" / entry.path().filename());
  if (Spawn({MAKE_STORE_PATH, app.string()}, {}) != 0) {
    std::fprintf(stderr, "cannot make the main store\n");
    return 1;
  }
  fs::path times = root / "times.txt";
  std::vector<double> startup, shutdown;
  for (int i = 0; i < runs; ++i) {
    fs::remove(times);
    long long started = NowNs();
    int code = Spawn({(app / "Qelmain").string()},
                     {"QEL_EXIT_AFTER_MS=1", "QEL_WINDIR=" + (root / "WINDOWS").string(),
                      "XDG_RUNTIME_DIR=" + (root / "run").string(), "QEL_BENCH_TIMES=" + times.string()});
    long long ended = NowNs();
    long long loop = 0, closing = 0;
    std::ifstream in(times);
    for (std::string what; in >> what;) {
      long long at = 0;
      in >> at;
      if (what == "loop") loop = at;
      if (what == "closing") closing = at;
    }
    if (code != 0 || !loop || !closing) {
      std::fprintf(stderr, "run %d failed (exit %d)\n", i + 1, code);
      fs::remove_all(root);
      return 1;
    }
    startup.push_back((loop - started) / 1e6);
    shutdown.push_back((ended - closing) / 1e6);
  }
  fs::remove_all(root);
  std::printf("runs: %d, tools: 10 + the app folder's\n", runs);
  std::printf("start-up to the running loop: best %.1f ms, median %.1f ms\n",
              *std::min_element(startup.begin(), startup.end()), Median(startup));
  std::printf("shutdown (close to exit):     best %.1f ms, median %.1f ms\n",
              *std::min_element(shutdown.begin(), shutdown.end()), Median(shutdown));
  return 0;
}
