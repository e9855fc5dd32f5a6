// Child processes: CreateProcess, WinExec, waiting, exit codes, termination,
// and the calling process's own identity.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/handles.h"
#include "internal/paths.h"
#include "kernel/process_cmdline.h"
#include "kernel/sync_wait.h"
#include "win/debug.h"
#include "win/handles.h"
#include "win/process.h"

extern char** environ;

namespace {

// The pseudo handles Windows gives for "this process" and "this thread".
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

struct ProcessObject {
  std::mutex lock;
  pid_t pid = 0;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  bool terminated = false;
  DWORD terminateCode = 0;
  int refs = 2;  // the process handle and the thread handle
  // A process opened by its id (OpenProcess) rather than started here: it
  // is watched through a pidfd and never reaped by this object.
  bool opened = false;
  int pidfd = -1;
};

void ReleaseProcess(void* object);
DWORD WaitProcess(void* object, DWORD timeoutMs);
const plat::KernelType kProcessType = {"process", ReleaseProcess, WaitProcess};
const plat::KernelType kThreadType = {"thread", ReleaseProcess, WaitProcess};

// Children whose handles were closed while they still ran; reaped later so
// they do not linger as zombies.
std::mutex g_orphansLock;
std::vector<pid_t> g_orphans;

void ReapOrphans() {
  std::lock_guard<std::mutex> lk(g_orphansLock);
  for (size_t i = 0; i < g_orphans.size();) {
    int status;
    pid_t r = waitpid(g_orphans[i], &status, WNOHANG);
    if (r == 0) {
      ++i;
    } else {
      g_orphans[i] = g_orphans.back();
      g_orphans.pop_back();
    }
  }
}

// The Windows exit code of a child killed by a signal.
DWORD SignalExitCode(int sig) {
  static const struct {
    int sig;
    DWORD code;
  } kTable[] = {
      {SIGSEGV, EXCEPTION_ACCESS_VIOLATION},
      {SIGBUS, EXCEPTION_ACCESS_VIOLATION},
      {SIGFPE, EXCEPTION_INT_DIVIDE_BY_ZERO},
      {SIGILL, EXCEPTION_ILLEGAL_INSTRUCTION},
  };
  for (const auto& row : kTable) {
    if (row.sig == sig) return row.code;
  }
  return 128u + static_cast<DWORD>(sig);
}

// Looks whether the child ended (without waiting); call with p->lock held.
bool PollOpenedLocked(ProcessObject* p) {
  pollfd pf{p->pidfd, POLLIN, 0};
  int r;
  do {
    r = poll(&pf, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  p->ended = true;
  // A child of this process can be asked for its status without reaping
  // it; another process's status cannot be learnt.
  siginfo_t info{};
  p->exitCode = 0;
  if (waitid(P_PID, static_cast<id_t>(p->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == p->pid) {
    p->exitCode = info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status) : SignalExitCode(info.si_status);
  }
  return true;
}

bool PollLocked(ProcessObject* p) {
  if (p->ended) return true;
  if (p->opened) return PollOpenedLocked(p);
  int status = 0;
  pid_t r;
  do {
    r = waitpid(p->pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  p->ended = true;
  if (r < 0) {
    // Someone else reaped it: it ended, with a status nobody can tell.
    p->exitCode = 1;
  } else if (WIFEXITED(status)) {
    p->exitCode = static_cast<DWORD>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    p->exitCode = p->terminated && WTERMSIG(status) == SIGKILL ? p->terminateCode
                                                               : SignalExitCode(WTERMSIG(status));
  } else {
    p->exitCode = 1;
  }
  return true;
}

DWORD WaitProcess(void* object, DWORD timeoutMs) {
  ProcessObject* p = static_cast<ProcessObject*>(object);
  plat::WaitDeadline deadline(timeoutMs);
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(p->lock);
      if (PollLocked(p)) return WAIT_OBJECT_0;
    }
    if (deadline.Expired()) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(deadline.PollStep(step));
    if (step < std::chrono::milliseconds(10)) step *= 2;
  }
}

void ReleaseProcess(void* object) {
  ProcessObject* p = static_cast<ProcessObject*>(object);
  {
    std::lock_guard<std::mutex> lk(p->lock);
    if (--p->refs > 0) return;
    if (p->opened) {
      close(p->pidfd);
    } else if (!PollLocked(p)) {
      std::lock_guard<std::mutex> orphans(g_orphansLock);
      g_orphans.push_back(p->pid);
    }
  }
  delete p;
}

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasExtension(const std::string& name) {
  size_t slash = name.find_last_of("\\/:");
  size_t dot = name.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The host program a Windows program name stands for: the mapped path, then
// the path with ".exe" added when it has no extension, then (for a bare
// name) the host's PATH. False with the Windows error set.
bool ResolveProgram(const std::string& name, std::string& host) {
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::vector<std::string> tries = {name};
  if (!HasExtension(name)) tries.push_back(name + ".exe");
  DWORD firstError = 0;
  for (const std::string& t : tries) {
    std::string mapped;
    if (plat::MapToHost(t.c_str(), mapped)) {
      if (IsRegularFile(mapped)) {
        host = mapped;
        return true;
      }
      if (firstError == 0) firstError = ERROR_FILE_NOT_FOUND;
    } else if (firstError == 0) {
      firstError = GetLastError();
    }
  }
  if (name.find_first_of("\\/:") == std::string::npos) {
    const char* path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) {
        for (const std::string& t : tries) {
          std::string candidate = dir + "/" + t;
          if (IsRegularFile(candidate) && access(candidate.c_str(), X_OK) == 0) {
            host = candidate;
            return true;
          }
        }
      }
      start = end + 1;
    }
  }
  SetLastError(firstError != 0 ? firstError : ERROR_FILE_NOT_FOUND);
  return false;
}

// Splits the command line into the program and the rest. An unquoted name
// may hold blanks: the shortest run of words that names a file wins, as
// Windows tries "C:\Program" before "C:\Program Files\x".
bool FindProgram(const std::string& line, std::string& token, std::string& host, std::string& rest) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '"') {
    token = plat::CommandLineProgram(line, &rest);
    return ResolveProgram(token, host);
  }
  DWORD firstError = 0;
  for (size_t end = i;; ++end) {
    if (end == line.size() || line[end] == ' ' || line[end] == '\t') {
      std::string candidate = line.substr(i, end - i);
      if (ResolveProgram(candidate, host)) {
        token = candidate;
        rest = line.substr(end);
        return true;
      }
      if (firstError == 0) firstError = GetLastError();
    }
    if (end == line.size()) break;
  }
  SetLastError(firstError != 0 ? firstError : ERROR_FILE_NOT_FOUND);
  return false;
}

DWORD SpawnError(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace

BOOL CreateProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                   LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                   LPCSTR currentDirectory, LPSTARTUPINFO startupInfo,
                   LPPROCESS_INFORMATION processInformation) {
  if (startupInfo == nullptr || processInformation == nullptr ||
      (applicationName == nullptr && commandLine == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (creationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  ReapOrphans();

  std::string line = commandLine != nullptr ? commandLine : "";
  std::string token, host, rest;
  if (applicationName != nullptr) {
    token = applicationName;
    if (!ResolveProgram(token, host)) return FALSE;
    // The whole command line is the child's, its first token included.
    if (commandLine != nullptr) plat::CommandLineProgram(line, &rest);
  } else if (!FindProgram(line, token, host, rest)) {
    return FALSE;
  }

  std::string dir;
  if (currentDirectory != nullptr) {
    if (!plat::MapToHost(currentDirectory, dir)) return FALSE;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  } else {
    dir = plat::CurrentDirHost();
  }

  std::vector<std::string> args;
  // argv[0] is the program as the command line names it.
  args.push_back(applicationName != nullptr && commandLine != nullptr
                     ? plat::CommandLineProgram(line, nullptr)
                     : token);
  for (std::string& a : plat::SplitArguments(rest)) args.push_back(std::move(a));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<char*> envp;
  if (environment != nullptr) {
    for (char* e = static_cast<char*>(environment); *e != '\0'; e += strlen(e) + 1) envp.push_back(e);
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // The child starts with every signal at its default and none blocked,
  // whatever this process ignores or blocks for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int err = posix_spawn(&pid, host.c_str(), &actions, &attr, argv.data(),
                        environment != nullptr ? envp.data() : environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    SetLastError(SpawnError(err));
    return FALSE;
  }

  ProcessObject* p = new ProcessObject;
  p->pid = pid;
  HANDLE hp = plat::HandleCreate(&kProcessType, p);
  HANDLE ht = hp != nullptr ? plat::HandleCreate(&kThreadType, p) : nullptr;
  if (ht == nullptr) {
    // No handles to give: the child runs on unwatched and is reaped later.
    if (hp != nullptr) CloseHandle(hp);
    ReleaseProcess(p);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  processInformation->hProcess = hp;
  processInformation->hThread = ht;
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  // The main thread of a host process has the process's id.
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

UINT WinExec(LPCSTR commandLine, UINT) {
  if (commandLine == nullptr) return ERROR_FILE_NOT_FOUND;
  std::string line = commandLine;
  STARTUPINFO si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    switch (GetLastError()) {
      case ERROR_NOT_ENOUGH_MEMORY: return 0;
      case ERROR_PATH_NOT_FOUND: return ERROR_PATH_NOT_FOUND;
      case ERROR_BAD_EXE_FORMAT: return ERROR_BAD_FORMAT;
      default: return ERROR_FILE_NOT_FOUND;
    }
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 33;
}

DWORD WaitForInputIdle(HANDLE, DWORD) { return 0; }

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  if (processId == 0 || processId > 0x7FFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const pid_t pid = static_cast<pid_t>(processId);
  // The pidfd names this very process, so the owner check below cannot be
  // fooled by the id being reused meanwhile.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    SetLastError(errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  struct stat st;
  const std::string proc = "/proc/" + std::to_string(pid);
  if (stat(proc.c_str(), &st) != 0 || st.st_uid != getuid()) {
    close(pidfd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  ProcessObject* p = new ProcessObject;
  p->pid = pid;
  p->opened = true;
  p->pidfd = pidfd;
  p->refs = 1;
  HANDLE h = plat::HandleCreate(&kProcessType, p);
  if (h == nullptr) {
    close(pidfd);
    delete p;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return h;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process == kCurrentProcess) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  ProcessObject* p = static_cast<ProcessObject*>(plat::HandleLookup(process, &kProcessType));
  if (p == nullptr) return FALSE;
  std::lock_guard<std::mutex> lk(p->lock);
  PollLocked(p);
  *exitCode = p->exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  if (process == kCurrentProcess) _exit(static_cast<int>(exitCode));
  ProcessObject* p = static_cast<ProcessObject*>(plat::HandleLookup(process, &kProcessType));
  if (p == nullptr) return FALSE;
  std::lock_guard<std::mutex> lk(p->lock);
  if (p->opened || PollLocked(p)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  p->terminated = true;
  p->terminateCode = exitCode;
  kill(p->pid, SIGKILL);
  return TRUE;
}

HANDLE GetCurrentProcess(void) { return kCurrentProcess; }
HANDLE GetCurrentThread(void) { return kCurrentThread; }
DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId(void) { return static_cast<DWORD>(gettid()); }

void ExitProcess(UINT exitCode) { exit(static_cast<int>(exitCode)); }

void GetStartupInfo(LPSTARTUPINFO startupInfo) {
  if (startupInfo == nullptr) return;
  memset(startupInfo, 0, sizeof *startupInfo);
  startupInfo->cb = sizeof *startupInfo;
}
