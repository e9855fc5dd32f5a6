#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "internal/paths.h"
#include "windows.h"

extern "C" int KaLinkedAttachCount(HINSTANCE* self);
extern "C" const char* KaLinkedProgramAtAttach();
extern "C" const char* KaLinkedTextAtAttach();

namespace {

typedef int (*AttachCountFn)(HINSTANCE*);
typedef void (*SetCounterFn)(int*);
typedef int (*AddFn)(int, int);

template <class Fn>
Fn Proc(HMODULE m, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(m, name));
}

std::string FileNameOf(HMODULE m) {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileName(m, buf, sizeof buf);
  return std::string(buf, n);
}

TEST(Module, LoadsByCaseChangedNameWithoutExtension) {
  HMODULE m = LoadLibrary("kaPROBE");
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(GetModuleHandle("KAPROBE.DLL"), m);
  EXPECT_EQ(GetModuleHandle("kaprobe"), m);
  EXPECT_EQ(LoadLibrary("KaProbe.dll"), m);  // a second reference, same handle

  std::string path = FileNameOf(m);
  EXPECT_EQ(path.rfind("C:\\", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 12), "\\KaProbe.dll") << path;

  AddFn add = Proc<AddFn>(m, "KaProbeAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // Only the module's own exports: not those of the libraries it links, not
  // by ordinal.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(m, "GetLastError"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCE(1)), nullptr);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);

  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(GetModuleHandle("kaprobe"), m);  // one reference left
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(Module, LoadsByFullWindowsPathInAnyCase) {
  std::string win = plat::HostToWin(std::string(QEL_TEST_BIN_DIR) + "/KAPROBE.dll");
  HMODULE m = LoadLibrary(win.c_str());
  ASSERT_NE(m, nullptr) << win << " " << GetLastError();
  EXPECT_EQ(GetModuleHandle(win.c_str()), m);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST(Module, AttachRunsOnLoadAndDetachOnLastFree) {
  HMODULE m = LoadLibrary("KaProbe");
  ASSERT_NE(m, nullptr);
  HMODULE second = LoadLibrary("KaProbe");
  HINSTANCE self = nullptr;
  EXPECT_EQ(Proc<AttachCountFn>(m, "KaProbeAttachCount")(&self), 1);
  EXPECT_EQ(self, m);  // the entry got the module's own instance
  int detaches = 0;
  Proc<SetCounterFn>(m, "KaProbeSetDetachCounter")(&detaches);

  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(detaches, 0);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(detaches, 1);

  // The handle is stale now and refused.
  SetLastError(0);
  EXPECT_EQ(GetModuleHandle("KaProbe"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_FALSE(FreeLibrary(m));
  EXPECT_EQ(GetProcAddress(m, "KaProbeAdd"), nullptr);
  char buf[MAX_PATH];
  EXPECT_EQ(GetModuleFileName(m, buf, sizeof buf), 0u);
}

TEST(Module, DataOnlyLoadRunsNoEntry) {
  HMODULE data = LoadLibraryEx("KaProbe", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Proc<AttachCountFn>(data, "KaProbeAttachCount")(nullptr), 0);
  // A real load of the same module runs the entry it missed.
  HMODULE m = LoadLibrary("KaProbe");
  EXPECT_EQ(m, data);
  EXPECT_EQ(Proc<AttachCountFn>(m, "KaProbeAttachCount")(nullptr), 1);
  FreeLibrary(m);
  FreeLibrary(data);
}

TEST(Module, RefusingEntryFailsTheLoadAndIsDetached) {
  unsetenv("QEL_KA_REFUSE_DETACHED");
  SetLastError(0);
  EXPECT_EQ(LoadLibrary("karefuse"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_NE(getenv("QEL_KA_REFUSE_DETACHED"), nullptr);
  EXPECT_EQ(GetModuleHandle("karefuse"), nullptr);
}

TEST(Module, ModuleLinkedAtStartWasAttachedBeforeMain) {
  HINSTANCE self = nullptr;
  EXPECT_EQ(KaLinkedAttachCount(&self), 1);
  EXPECT_NE(self, nullptr);
  EXPECT_EQ(GetModuleHandle("kalinked"), self);
  EXPECT_EQ(std::string(KaLinkedProgramAtAttach()), FileNameOf(nullptr));
  EXPECT_STREQ(KaLinkedTextAtAttach(), "linked text");
  // Linked at start: FreeLibrary never unloads it.
  EXPECT_EQ(LoadLibrary("KaLinked.dll"), self);
  EXPECT_TRUE(FreeLibrary(self));
  EXPECT_TRUE(FreeLibrary(self));
  EXPECT_EQ(GetModuleHandle("kalinked"), self);
  EXPECT_EQ(KaLinkedAttachCount(nullptr), 1);
}

TEST(Module, NullNamesTheMainProgram) {
  HMODULE main = GetModuleHandle(nullptr);
  ASSERT_NE(main, nullptr);
  std::string path = FileNameOf(nullptr);
  EXPECT_EQ(path, FileNameOf(main));
  EXPECT_EQ(path.substr(path.size() - 14), "\\test_platform") << path;
}

std::string g_notModule;

TEST(Module, BadInputsFailWithTheWindowsError) {
  g_notModule = plat::HostToWin(std::string(QEL_TEST_DATA_DIR) + "/platform/kernel_a/notamodule.DLL");
  static const HMODULE kForged = reinterpret_cast<HMODULE>(0x12345678);
  struct Row {
    const char* what;
    bool (*fails)();  // makes the call; true when it failed
    DWORD error;
  };
  static char buf[8];
  const Row rows[] = {
      {"LoadLibrary(NULL)", [] { return LoadLibrary(nullptr) == nullptr; }, ERROR_INVALID_PARAMETER},
      {"missing module", [] { return LoadLibrary("NoSuchModuleAnywhere") == nullptr; },
       ERROR_MOD_NOT_FOUND},
      {"not a module", [] { return LoadLibrary(g_notModule.c_str()) == nullptr; },
       ERROR_BAD_EXE_FORMAT},
      {"missing import", [] { return LoadLibrary("KaMissing") == nullptr; }, ERROR_PROC_NOT_FOUND},
      {"FreeLibrary(forged)", [] { return !FreeLibrary(kForged); }, ERROR_INVALID_HANDLE},
      {"FreeLibrary(NULL)", [] { return !FreeLibrary(nullptr); }, ERROR_INVALID_HANDLE},
      {"GetProcAddress(forged)", [] { return GetProcAddress(kForged, "x") == nullptr; },
       ERROR_INVALID_HANDLE},
      {"GetProcAddress(NULL name)", [] { return GetProcAddress(nullptr, nullptr) == nullptr; },
       ERROR_INVALID_PARAMETER},
      {"GetModuleHandle(unknown)", [] { return GetModuleHandle("nosuch") == nullptr; },
       ERROR_MOD_NOT_FOUND},
      {"GetModuleFileName(forged)", [] { return GetModuleFileName(kForged, buf, sizeof buf) == 0; },
       ERROR_MOD_NOT_FOUND},
      {"GetModuleFileName(NULL buffer)",
       [] { return GetModuleFileName(nullptr, nullptr, 10) == 0; }, ERROR_INVALID_PARAMETER},
      {"DisableThreadLibraryCalls(forged)", [] { return !DisableThreadLibraryCalls(kForged); },
       ERROR_INVALID_HANDLE},
  };
  for (const Row& row : rows) {
    SetLastError(0);
    EXPECT_TRUE(row.fails()) << row.what;
    EXPECT_EQ(GetLastError(), row.error) << row.what;
  }
}

TEST(Module, FileNameCutToASmallBuffer) {
  std::string full = FileNameOf(nullptr);
  char buf[6];
  std::memset(buf, 'x', sizeof buf);
  SetLastError(0);
  EXPECT_EQ(GetModuleFileName(nullptr, buf, sizeof buf), 6u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(buf), full.substr(0, 5)) << "cut to 5 characters and terminated";
}

TEST(Module, ErrorModeIsRemembered) {
  UINT old = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(old), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
}

}  // namespace
