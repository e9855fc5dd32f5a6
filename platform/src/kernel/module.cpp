// Modules over dlopen/dlsym (see win/module.h and plat/dll_entry.h).
//
// Every module the system has seen gets one record in a table: its stable
// HINSTANCE value, host path, link map and, for our own shared objects, the
// process-attach entry it registered from its initialisers. Records are never
// reached through the handle value itself; a handle is looked up, so a stale
// or forged HINSTANCE fails cleanly.
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "internal/module_table.h"
#include "internal/paths.h"
#include "plat/dll_entry.h"
#include "win/module.h"

namespace plat {
namespace {

constexpr uintptr_t kMainHandle = 0x00400000;
constexpr uintptr_t kHandleBase = 0x10000000;
constexpr uintptr_t kHandleStep = 0x10000;
constexpr uintptr_t kMaxSerial = 0xFFF;  // handles stay below 0x20000000 (heaps, memory)

enum class AttachState { kNone, kWanted, kAttached };

struct Module {
  uintptr_t handle = 0;
  std::string hostPath;
  std::string fileName;       // last component of hostPath, as on disk
  struct link_map* map = nullptr;
  void* dl = nullptr;         // our own dlopen reference, taken once
  int loadCount = 0;          // LoadLibrary references not yet freed
  bool pinned = false;        // main program or linked at start: never unloaded
  QelDllEntryProc entry = nullptr;
  AttachState attach = AttachState::kNone;
  const QelModuleResources* resources = nullptr;
  bool resourcesLooked = false;
};

struct Table {
  std::recursive_mutex lock;
  std::vector<Module*> modules;
  uintptr_t nextSerial = 1;
  UINT errorMode = 0;
};

// Never destroyed: modules unregister from their finalisers at process exit,
// after the library's own static objects are gone.
Table& T() {
  static Table* table = new Table;
  return *table;
}

// Loads in progress on this thread, and whether they are data-only loads.
thread_local int t_loadDepth = 0;
thread_local bool t_dataOnly = false;

std::string LastComponent(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string AbsoluteHost(const char* path) {
  if (path == nullptr || path[0] == '\0') return std::string();
  char buf[PATH_MAX];
  if (realpath(path, buf) != nullptr) return buf;
  return path;
}

bool FileExists(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Module* FindByMapLocked(struct link_map* map) {
  for (Module* m : T().modules) {
    if (m->map == map) return m;
  }
  return nullptr;
}

Module* NewModuleLocked(struct link_map* map, const std::string& hostPath) {
  Table& t = T();
  Module* m = new Module;
  for (;;) {
    uintptr_t serial = t.nextSerial;
    t.nextSerial = t.nextSerial >= kMaxSerial ? 1 : t.nextSerial + 1;
    uintptr_t handle = kHandleBase + serial * kHandleStep;
    bool used = false;
    for (Module* o : t.modules) used = used || o->handle == handle;
    if (!used) {
      m->handle = handle;
      break;
    }
  }
  m->map = map;
  m->hostPath = hostPath;
  m->fileName = LastComponent(hostPath);
  t.modules.push_back(m);
  return m;
}

void RemoveLocked(Module* m) {
  auto& v = T().modules;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == m) {
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
      delete m;
      return;
    }
  }
}

Module* MainLocked() {
  Table& t = T();
  for (Module* m : t.modules) {
    if (m->handle == kMainHandle) return m;
  }
  void* self = dlopen(nullptr, RTLD_NOW);
  struct link_map* map = nullptr;
  if (self != nullptr) dlinfo(self, RTLD_DI_LINKMAP, &map);
  Module* m = new Module;
  m->handle = kMainHandle;
  m->map = map;
  m->dl = self;
  m->pinned = true;
  m->hostPath = AbsoluteHost("/proc/self/exe");
  m->fileName = LastComponent(m->hostPath);
  t.modules.push_back(m);
  return m;
}

// The record of the object mapped at map, made when the object was linked at
// start or brought in by another module.
Module* AdoptLocked(struct link_map* map, const char* name) {
  if (map == nullptr) return nullptr;
  Module* m = FindByMapLocked(map);
  if (m != nullptr) return m;
  Module* main = MainLocked();
  if (main->map == map) return main;
  std::string path = AbsoluteHost(name);
  if (path.empty()) return nullptr;
  m = NewModuleLocked(map, path);
  m->pinned = true;
  // Our own reference keeps the object (and so the record) valid.
  m->dl = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_LAZY);
  return m;
}

struct PhdrSearch {
  const std::string* fileName;  // match by last component, case-blind
  const std::string* hostPath;  // or by full host path
  std::string foundPath;
  const void* foundAddress = nullptr;
};

int PhdrVisit(struct dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<PhdrSearch*>(data);
  if (info->dlpi_name == nullptr || info->dlpi_name[0] != '/') return 0;
  std::string path = AbsoluteHost(info->dlpi_name);
  bool match = s->fileName != nullptr ? CompareNoCase(LastComponent(path), *s->fileName) == 0
                                      : path == *s->hostPath;
  if (!match) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      s->foundAddress = reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
      s->foundPath = path;
      return 1;
    }
  }
  return 0;
}

// An object mapped in the process but not yet in the table (linked at start,
// or brought in as a dependency).
Module* AdoptMappedLocked(const std::string* fileName, const std::string* hostPath) {
  PhdrSearch s{fileName, hostPath, std::string(), nullptr};
  dl_iterate_phdr(PhdrVisit, &s);
  if (s.foundAddress == nullptr) return nullptr;
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(s.foundAddress, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    return nullptr;
  }
  return AdoptLocked(map, s.foundPath.c_str());
}

Module* FindByHandleLocked(HMODULE module) {
  if (module == nullptr) return MainLocked();
  uintptr_t v = reinterpret_cast<uintptr_t>(module);
  Table& t = T();
  for (Module* m : t.modules) {
    if (m->handle == v) return m;
  }
  return nullptr;
}

// A handle usable with dlsym for m's object.
void* DlHandleLocked(Module* m) {
  if (m->dl == nullptr && !m->hostPath.empty()) {
    m->dl = dlopen(m->hostPath.c_str(), RTLD_NOLOAD | RTLD_LAZY);
  }
  return m->dl;
}

// A symbol defined by m's object itself, not by one it links.
void* OwnSymbolLocked(Module* m, const char* name) {
  void* dl = DlHandleLocked(m);
  if (dl == nullptr) return nullptr;
  dlerror();
  void* sym = dlsym(dl, name);
  if (sym == nullptr) return nullptr;
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(sym, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map != m->map) {
    return nullptr;
  }
  return sym;
}

// Windows' rule for module names: no extension means ".dll"; a trailing dot
// means no extension at all.
std::string WithExtension(const std::string& name) {
  std::string last = LastComponent(name);
  if (!last.empty() && last.back() == '.') return name.substr(0, name.size() - 1);
  if (last.find('.') == std::string::npos) return name + ".dll";
  return name;
}

bool HasDirectory(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos;
}

// fileName in hostDir: the exact spelling, else a case-blind match.
bool FindInDir(const std::string& hostDir, const std::string& fileName, std::string& found) {
  std::string base = hostDir == "/" ? "" : hostDir;
  if (FileExists(base + "/" + fileName)) {
    found = base + "/" + fileName;
    return true;
  }
  std::vector<std::string> names;
  if (!ListDirSorted(hostDir, names)) return false;
  for (const std::string& n : names) {
    if (CompareNoCase(n, fileName) == 0 && FileExists(base + "/" + n)) {
      found = base + "/" + n;
      return true;
    }
  }
  return false;
}

std::string PlatformDir() {
  Dl_info info;
  if (dladdr(reinterpret_cast<const void*>(&PlatformDir), &info) == 0) return std::string();
  std::string path = AbsoluteHost(info.dli_fname);
  std::string dir, name;
  SplitHostPath(path, dir, name);
  return dir;
}

// The platform library's own record: it stands for the system's modules.
Module* PlatformLocked() {
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<const void*>(&PlatformDir), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0) {
    return nullptr;
  }
  return AdoptLocked(map, info.dli_fname);
}

// Names of the system's modules whose calls the platform library answers.
const char* const kSystemModules[] = {"kernel32.dll"};

bool IsSystemModule(const std::string& name) {
  for (const char* n : kSystemModules) {
    if (CompareNoCase(name, n) == 0) return true;
  }
  return false;
}

// A loaded module by name or path, adopting mapped objects not yet known.
Module* FindLoadedLocked(const std::string& winName) {
  std::string name = WithExtension(winName);
  if (IsSystemModule(name)) return PlatformLocked();
  if (HasDirectory(name)) {
    std::string host;
    if (!MapToHost(name.c_str(), host)) return nullptr;
    host = AbsoluteHost(host.c_str());
    for (Module* m : T().modules) {
      if (m->hostPath == host) return m;
    }
    return AdoptMappedLocked(nullptr, &host);
  }
  for (Module* m : T().modules) {
    if (CompareNoCase(m->fileName, name) == 0) return m;
  }
  return AdoptMappedLocked(&name, nullptr);
}

// Where LoadLibrary finds a file that is not loaded yet.
bool SearchFile(const std::string& winName, std::string& host) {
  std::string name = WithExtension(winName);
  if (HasDirectory(name)) {
    std::string mapped;
    if (!MapToHost(name.c_str(), mapped) || !FileExists(mapped)) return false;
    host = AbsoluteHost(mapped.c_str());
    return true;
  }
  std::string mainDir, mainName;
  {
    std::lock_guard<std::recursive_mutex> lock(T().lock);
    SplitHostPath(MainLocked()->hostPath, mainDir, mainName);
  }
  const std::string dirs[] = {mainDir, PlatformDir(), CurrentDirHost()};
  for (const std::string& dir : dirs) {
    if (!dir.empty() && FindInDir(dir, name, host)) {
      host = AbsoluteHost(host.c_str());
      return true;
    }
  }
  return false;
}

// Calls the process-attach entries that loads on this thread left waiting.
// Returns false when the entry of `target` refused.
bool RunPendingAttaches(Module* target) {
  bool ok = true;
  for (;;) {
    Module* next = nullptr;
    QelDllEntryProc entry = nullptr;
    HINSTANCE self = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(T().lock);
      for (Module* m : T().modules) {
        if (m->entry != nullptr && m->attach == AttachState::kWanted) {
          next = m;
          break;
        }
      }
      if (next == nullptr) return ok;
      // Marked attached before the call, so that a refusing module still gets
      // its detach call when it is unloaded again, as on Windows.
      next->attach = AttachState::kAttached;
      entry = next->entry;
      self = reinterpret_cast<HINSTANCE>(next->handle);
    }
    if (!entry(self, DLL_PROCESS_ATTACH, nullptr) && next == target) ok = false;
  }
}

}  // namespace

const QelModuleResources* ModuleResources(HMODULE module) {
  std::lock_guard<std::recursive_mutex> lock(T().lock);
  Module* m = FindByHandleLocked(module);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!m->resourcesLooked) {
    typedef const QelModuleResources* (*TableFn)(void);
    auto fn = reinterpret_cast<TableFn>(OwnSymbolLocked(m, QEL_RESOURCE_TABLE_SYMBOL));
    const QelModuleResources* table = fn == nullptr ? nullptr : fn();
    if (table != nullptr && table->signature == QEL_RESOURCE_TABLE_SIGNATURE) m->resources = table;
    m->resourcesLooked = true;
  }
  if (m->resources == nullptr) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return m->resources;
}

bool ModuleHostPath(HMODULE module, std::string& hostPath) {
  std::lock_guard<std::recursive_mutex> lock(T().lock);
  Module* m = FindByHandleLocked(module);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  hostPath = m->hostPath;
  return true;
}

HMODULE MainModule() { return reinterpret_cast<HMODULE>(kMainHandle); }

}  // namespace plat

using plat::Module;
using plat::T;

void QelModuleRegisterEntry(const void* anchor, QelDllEntryProc entry) {
  Dl_info info;
  struct link_map* map = nullptr;
  if (entry == nullptr ||
      dladdr1(anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(T().lock);
    Module* m = plat::FindByMapLocked(map);
    if (m == nullptr && plat::MainLocked()->map == map) m = plat::MainLocked();
    if (m == nullptr) {
      m = plat::NewModuleLocked(map, plat::AbsoluteHost(info.dli_fname));
      // Outside LoadLibrary the object was linked at start (or opened
      // directly): it stays for the life of the process.
      m->pinned = plat::t_loadDepth == 0;
    }
    m->entry = entry;
    m->attach = plat::t_dataOnly ? plat::AttachState::kNone : plat::AttachState::kWanted;
  }
  // LoadLibrary runs the entries once every initialiser has run; an object
  // linked at start is attached now.
  if (plat::t_loadDepth == 0) plat::RunPendingAttaches(nullptr);
}

void QelModuleUnregisterEntry(const void* anchor) {
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return;
  QelDllEntryProc entry = nullptr;
  HINSTANCE self = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(T().lock);
    Module* m = plat::FindByMapLocked(map);
    if (m == nullptr) return;
    if (m->attach == plat::AttachState::kAttached) {
      entry = m->entry;
      self = reinterpret_cast<HINSTANCE>(m->handle);
    }
    m->attach = plat::AttachState::kNone;
    m->entry = nullptr;
  }
  if (entry != nullptr) entry(self, DLL_PROCESS_DETACH, nullptr);
  // The object is being unmapped: its record goes with it.
  std::lock_guard<std::recursive_mutex> lock(T().lock);
  Module* m = plat::FindByMapLocked(map);
  if (m != nullptr) plat::RemoveLocked(m);
}

HMODULE QelModuleOf(const void* address) {
  Dl_info info;
  struct link_map* map = nullptr;
  if (address == nullptr ||
      dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(T().lock);
  Module* m = plat::AdoptLocked(map, info.dli_fname);
  return m == nullptr ? nullptr : reinterpret_cast<HMODULE>(m->handle);
}

HMODULE LoadLibraryEx(LPCSTR fileName, HANDLE hFile, DWORD flags) {
  if (fileName == nullptr || fileName[0] == '\0' || hFile != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool dataOnly = (flags & (DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE)) != 0;
  std::string name(fileName);
  HMODULE loaded = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(T().lock);
    Module* m = plat::FindLoadedLocked(name);
    // Already in memory: one more reference, and its entry runs now if an
    // earlier data-only load kept it back.
    if (m != nullptr && (plat::DlHandleLocked(m) != nullptr || m->handle == plat::kMainHandle)) {
      m->loadCount++;
      if (!dataOnly && m->entry != nullptr && m->attach == plat::AttachState::kNone) {
        m->attach = plat::AttachState::kWanted;
      }
      loaded = reinterpret_cast<HMODULE>(m->handle);
    }
  }
  if (loaded != nullptr) {
    if (!dataOnly && plat::t_loadDepth == 0) plat::RunPendingAttaches(nullptr);
    return loaded;
  }
  std::string host;
  if (!plat::SearchFile(name, host)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  bool outer = plat::t_loadDepth == 0;
  bool savedDataOnly = plat::t_dataOnly;
  plat::t_loadDepth++;
  plat::t_dataOnly = savedDataOnly || dataOnly;
  // Every import is bound at load, as Windows does: a module that needs a
  // missing export fails to load instead of failing when it first calls it.
  // Resource-only loads need no imports.
  void* dl = dlopen(host.c_str(), (dataOnly ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
  plat::t_loadDepth--;
  plat::t_dataOnly = savedDataOnly;
  if (dl == nullptr) {
    const char* why = dlerror();
    bool missingImport = why != nullptr && std::strstr(why, "undefined symbol") != nullptr;
    SetLastError(missingImport ? ERROR_PROC_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  struct link_map* map = nullptr;
  dlinfo(dl, RTLD_DI_LINKMAP, &map);
  Module* target = nullptr;
  HMODULE h = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(T().lock);
    target = plat::FindByMapLocked(map);
    if (target == nullptr) target = plat::NewModuleLocked(map, host);
    target->hostPath = host;
    target->fileName = plat::LastComponent(host);
    if (target->dl == nullptr) {
      target->dl = dl;
    } else {
      dlclose(dl);  // the record already holds a reference
    }
    target->loadCount++;
    if (!dataOnly && target->entry != nullptr && target->attach == plat::AttachState::kNone) {
      target->attach = plat::AttachState::kWanted;
    }
    h = reinterpret_cast<HMODULE>(target->handle);
  }
  if (outer && !plat::RunPendingAttaches(target)) {
    FreeLibrary(h);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return h;
}

HMODULE LoadLibrary(LPCSTR fileName) { return LoadLibraryEx(fileName, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
  void* dl = nullptr;
  struct link_map* map = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(T().lock);
    Module* m = module == nullptr ? nullptr : plat::FindByHandleLocked(module);
    if (m == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (m->loadCount > 0) m->loadCount--;
    if (m->loadCount > 0 || m->pinned) return TRUE;
    dl = m->dl;
    map = m->map;
    m->dl = nullptr;
  }
  // Unmapping runs the module's finalisers, and with them its detach entry.
  if (dl != nullptr) dlclose(dl);
  std::lock_guard<std::recursive_mutex> lock(T().lock);
  Module* m = plat::FindByMapLocked(map);
  if (m != nullptr && m->loadCount == 0 && !m->pinned) plat::RemoveLocked(m);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (procName == nullptr || IS_INTRESOURCE(procName)) {
    SetLastError(procName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(T().lock);
  Module* m = plat::FindByHandleLocked(module);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* sym = plat::OwnSymbolLocked(m, procName);
  // The system's text calls come in an ANSI form named with a final "A"
  // ("GetDiskFreeSpaceExA"); the platform's own name has no suffix.
  size_t n = std::strlen(procName);
  if (sym == nullptr && n > 1 && procName[n - 1] == 'A' && m == plat::PlatformLocked()) {
    sym = plat::OwnSymbolLocked(m, std::string(procName, n - 1).c_str());
  }
  if (sym == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

HMODULE GetModuleHandle(LPCSTR moduleName) {
  std::lock_guard<std::recursive_mutex> lock(T().lock);
  if (moduleName == nullptr) return reinterpret_cast<HMODULE>(plat::MainLocked()->handle);
  Module* m = moduleName[0] == '\0' ? nullptr : plat::FindLoadedLocked(moduleName);
  if (m == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(m->handle);
}

DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size) {
  std::string host;
  if (!plat::ModuleHostPath(module, host)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (fileName == nullptr || size == 0) {
    SetLastError(fileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::string win = plat::HostToWin(host);
  if (win.size() >= size) {
    std::memcpy(fileName, win.data(), size - 1);
    fileName[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(fileName, win.c_str(), win.size() + 1);
  return static_cast<DWORD>(win.size());
}

UINT SetErrorMode(UINT mode) {
  std::lock_guard<std::recursive_mutex> lock(T().lock);
  UINT previous = T().errorMode;
  T().errorMode = mode;
  return previous;
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
  std::lock_guard<std::recursive_mutex> lock(T().lock);
  if (module == nullptr || plat::FindByHandleLocked(module) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
