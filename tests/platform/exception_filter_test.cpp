#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>

#include "kernel_c/test_support.h"
#include "plat/debug_sink.h"
#include "windows.h"

namespace {

using kernel_c::TempFolder;

std::map<std::string, std::string> Fields(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = text.substr(start, nl - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// Runs the child that faults under its exception filter. The sanitizer's own
// fault handlers are switched off in the child so that the filter sees the
// signal as a plain program would.
DWORD RunFault(const TempFolder& tmp, const char* kind, const char* answer, std::string* report) {
  std::string line = "\"" + kernel_c::ChildWin() + "\" fault " + kind + " \"" + tmp.Win("fault.txt") + "\" " + answer;
  std::string env = "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
  env.push_back('\0');
  env += "UBSAN_OPTIONS=handle_segv=0:handle_sigfpe=0";
  env.push_back('\0');
  env.push_back('\0');
  STARTUPINFO si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, env.data(), nullptr, &si, &pi))
      << GetLastError();
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  *report = kernel_c::ReadText(tmp.Host("fault.txt"));
  return code;
}

TEST(ExceptionFilter, ReceivesRealFaultsWithCodeAddressAndRegisters) {
  const struct {
    const char* kind;
    const char* answer;
    const char* code;
    DWORD exitCode;
  } rows[] = {
      // The handler answer ends the process quietly (128 + the signal).
      {"null", "execute", "C0000005", 128 + SIGSEGV},
      {"divide", "execute", "C0000094", 128 + SIGFPE},
      // Searching on gives the host's default: killed by the signal, which
      // the parent sees as the exception code.
      {"null", "search", "C0000005", EXCEPTION_ACCESS_VIOLATION},
      {"divide", "search", "C0000094", EXCEPTION_INT_DIVIDE_BY_ZERO},
      // Going on with a mended context: the load is skipped and gives 42.
      {"null", "continue", "C0000005", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.kind) + " " + r.answer);
    TempFolder tmp;
    std::string report;
    EXPECT_EQ(RunFault(tmp, r.kind, r.answer, &report), r.exitCode);
    auto f = Fields(report);
    EXPECT_EQ(f["code"], r.code);
    EXPECT_EQ(f["address"], f["expected"]);
    EXPECT_EQ(f["rip"].empty(), false);
    EXPECT_EQ(std::stoull(f["rip"], nullptr, 16), std::stoull(f["address"], nullptr, 16));
    if (std::string(r.kind) == "null") {
      EXPECT_EQ(f["params"], "2");
      EXPECT_EQ(f["info0"], "0");  // a read
      EXPECT_EQ(f["info1"], "0");  // of address 0
      EXPECT_EQ(f["rdi"], "0");
      EXPECT_EQ(f["rsi"], "5a5a");
    } else {
      EXPECT_EQ(f["params"], "0");
      EXPECT_EQ(f["rdi"], "7");
      EXPECT_EQ(f["rsi"], "0");
    }
  }
}

TEST(ExceptionFilter, InstallReturnsThePreviousFilter) {
  auto first = [](PEXCEPTION_POINTERS) -> LONG { return EXCEPTION_CONTINUE_SEARCH; };
  auto second = [](PEXCEPTION_POINTERS) -> LONG { return EXCEPTION_EXECUTE_HANDLER; };
  EXPECT_EQ(SetUnhandledExceptionFilter(first), nullptr);
  EXPECT_EQ(SetUnhandledExceptionFilter(second), static_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(first));
  EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), static_cast<LPTOP_LEVEL_EXCEPTION_FILTER>(second));
}

TEST(DebugOutput, GoesToTheSinkAndFatalExitCanBeCaught) {
  QelDebugSinkClear();
  OutputDebugString("first ");
  OutputDebugString(nullptr);
  OutputDebugString("second\n");
  char buf[64];
  EXPECT_EQ(QelDebugSinkRead(buf, sizeof buf), 13u);
  EXPECT_STREQ(buf, "first second\n");
  EXPECT_EQ(QelDebugSinkRead(buf, 6), 13u);
  EXPECT_STREQ(buf, "first");
  QelDebugSinkClear();
  EXPECT_EQ(QelDebugSinkRead(nullptr, 0), 0u);

  std::string caught;
  QelSetFatalAppExitHook([](const char* text, void* ctx) { *static_cast<std::string*>(ctx) = text; }, &caught);
  FatalAppExit(0, "out of memory");
  EXPECT_EQ(caught, "out of memory");
  QelSetFatalAppExitHook(nullptr, nullptr);
  EXPECT_EXIT(FatalAppExit(0, "cannot go on"), ::testing::ExitedWithCode(1), "cannot go on");
}

TEST(DebugOutput, PointerChecksFollowTheMappings) {
  long pageSize = sysconf(_SC_PAGESIZE);
  char* pages = static_cast<char*>(mmap(nullptr, 3 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  char* readOnly = pages + pageSize;
  char* none = pages + 2 * pageSize;
  memset(pages, 'x', pageSize);
  pages[pageSize - 1] = '\0';
  ASSERT_EQ(mprotect(readOnly, pageSize, PROT_READ), 0);
  ASSERT_EQ(mprotect(none, pageSize, PROT_NONE), 0);

  const struct {
    const char* what;
    const void* p;
    size_t size;
    BOOL badRead, badWrite;
  } rows[] = {
      {"null", nullptr, 1, TRUE, TRUE},
      {"null, no bytes", nullptr, 0, FALSE, FALSE},
      {"writable page", pages, static_cast<size_t>(pageSize), FALSE, FALSE},
      {"read-only page", readOnly, 8, FALSE, TRUE},
      {"across into read-only", readOnly - 4, 8, FALSE, TRUE},
      {"no-access page", none, 1, TRUE, TRUE},
      {"across into no-access", none - 4, 8, TRUE, TRUE},
      {"wrapping range", pages, ~static_cast<size_t>(0), TRUE, TRUE},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(IsBadReadPtr(r.p, r.size), r.badRead) << r.what;
    EXPECT_EQ(IsBadWritePtr(const_cast<void*>(r.p), r.size), r.badWrite) << r.what;
  }
  EXPECT_FALSE(IsBadStringPtr(pages, ~static_cast<UINT_PTR>(0)));  // ends in the page
  EXPECT_FALSE(IsBadStringPtr(none - 2, 2));                        // looks at 2 bytes only
  EXPECT_TRUE(IsBadStringPtr(nullptr, 5));
  memset(readOnly - pageSize, 'y', pageSize);  // no zero before the no-access page
  ASSERT_EQ(mprotect(readOnly, pageSize, PROT_READ | PROT_WRITE), 0);
  memset(readOnly, 'z', pageSize);
  EXPECT_TRUE(IsBadStringPtr(pages, ~static_cast<UINT_PTR>(0)));
  munmap(pages, 3 * pageSize);
  // Checks made earlier must not vouch for pages that are gone, and a
  // mapping made since must be seen.
  EXPECT_TRUE(IsBadReadPtr(pages, 1));
  EXPECT_TRUE(IsBadWritePtr(pages, 1));
  char* fresh = static_cast<char*>(mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(fresh, MAP_FAILED);
  EXPECT_FALSE(IsBadWritePtr(fresh, static_cast<UINT_PTR>(pageSize)));
  munmap(fresh, pageSize);
  EXPECT_TRUE(IsBadWritePtr(fresh, 1));
}

}  // namespace
