// The tool list: loading, starting and unloading single modules, lookups
// and enumeration, and the loader's directories and flag word.
#include <cstdio>
#include <cstring>

#include "core_internal.h"
#include "loader_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/mem.h"

namespace qelcore::loader {

namespace {

constexpr uint32_t kTextMissingInit = 211;
constexpr uint32_t kTextInitFailed = 212;

struct ToolList {
  ToolRecord* first = nullptr;
  ToolRecord* last = nullptr;
  uint16_t count = 0;
  ToolRecord* cache = nullptr;  // the record last found by tool id
  uint32_t flags = 0;           // the loader flag word
  bool useOwnDir = false;
  char appDir[MAX_PATH] = "";
  char toolDir[MAX_PATH] = "";
};

ToolList g_list;

void Append(ToolRecord* record) {
  record->next = nullptr;
  record->prev = g_list.last;
  if (g_list.last != nullptr) g_list.last->next = record;
  else g_list.first = record;
  g_list.last = record;
  ++g_list.count;
}

void Unlink(ToolRecord* record) {
  if (record->prev != nullptr) record->prev->next = record->next;
  else g_list.first = record->next;
  if (record->next != nullptr) record->next->prev = record->prev;
  else g_list.last = record->prev;
  record->next = record->prev = nullptr;
  g_list.cache = nullptr;
  if (g_list.count > 0) --g_list.count;
}

bool HasDirectory(const char* path) { return strchr(path, '\\') != nullptr || strchr(path, '/') != nullptr || (path[0] != '\0' && path[1] == ':'); }

}  // namespace

const char* AppDir() { return g_list.useOwnDir ? g_list.appDir : AppDirectory(); }
const char* ToolDir() { return g_list.useOwnDir ? g_list.toolDir : ToolDirectory(); }

void MakeToolPath(char* out, const char* name) {
  if (name[0] != '\0' && name[1] == ':') {
    lstrcpyn(out, name, MAX_PATH);
    return;
  }
  // A name too long for the folder gives no path rather than a cut one,
  // which could name another file.
  const int n = snprintf(out, MAX_PATH, "%s\\%s", ToolDir(), name);
  if (n < 0 || n >= MAX_PATH) out[0] = '\0';
}

ToolRecord* FindById(uint32_t toolId) {
  if (g_list.cache != nullptr && g_list.cache->toolId == toolId) return g_list.cache;
  for (ToolRecord* r = g_list.first; r != nullptr; r = r->next) {
    if (r->toolId == toolId) {
      g_list.cache = r;
      return r;
    }
  }
  return nullptr;
}

ToolRecord* FindByFileName(const char* fileName) {
  for (ToolRecord* r = g_list.first; r != nullptr; r = r->next) {
    if (lstrcmpi(r->fileName, fileName) == 0) return r;
  }
  return nullptr;
}

ToolRecord* LoadOneFile(const char* path, uint32_t loadFlags) {
  // A file name without an extension gets a trailing dot, so that the
  // library loader takes the name as it is instead of adding ".dll".
  char loadPath[MAX_PATH + 2];
  lstrcpyn(loadPath, path, MAX_PATH);
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  if (strchr(base, '.') == nullptr) strcat(loadPath, ".");
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibrary(loadPath);
  SetErrorMode(oldMode);
  if (module == nullptr) return nullptr;
  uint32_t refusal = 0;
  ToolRecord* record = ReadToolIdentity(module, path, loadFlags, &refusal);
  if (record == nullptr) {
    if (refusal != 0) {
      char name[MAX_PATH];
      lstrcpyn(name, base, sizeof name);
      ShowCoreText(refusal, name);
    }
    FreeLibrary(module);
    return nullptr;
  }
  Append(record);
  return record;
}

bool StartTool(ToolRecord* record, QelWord envPending) {
  if (record == nullptr || record->module == nullptr || record->initialised) return false;
  auto init = reinterpret_cast<ToolInitProc>(GetProcAddress(record->module, "ToolInit"));
  if (init == nullptr) {
    ShowCoreText(kTextMissingInit, record->fileName);
    return false;
  }
  GlobalEnv* env = GetGlobalEnv();
  const int32_t rc = init(env->hwndMDIClient, env->hwndFrame, env->hwndToolbar, env->toolInitReserved,
                          env->hInstance, env, record, envPending);
  if (rc != 0) {
    ShowCoreText(kTextInitFailed, record->fileName);
    return false;
  }
  record->initialised = 1;
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_LOADER, TOOL_BROADCAST, LOADER_EVENT_TOOL_STARTED, &result, 2,
              static_cast<QelWord>(record->toolId), static_cast<QelWord>(record->version));
  return true;
}

void UnloadRecord(ToolRecord* record, QelWord reloading) {
  Unlink(record);
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_LOADER, TOOL_BROADCAST, LOADER_EVENT_TOOL_STOPPING, &result, 1,
              static_cast<QelWord>(record->toolId));
  if (record->kind != TOOL_KIND_PROGRAM && record->kind != TOOL_KIND_LIBRARY) {
    auto end = reinterpret_cast<ToolEndProc>(GetProcAddress(record->module, "ToolEnd"));
    if (record->initialised && end != nullptr) end(reloading);
    FreeLibrary(record->module);
  }
  FreeToolRecord(record);
}

// Drops every record without ToolEnd and without loader events (a failed
// update start).
void DropAll() {
  while (g_list.last != nullptr) {
    ToolRecord* r = g_list.last;
    Unlink(r);
    if (r->kind != TOOL_KIND_PROGRAM && r->kind != TOOL_KIND_LIBRARY) FreeLibrary(r->module);
    FreeToolRecord(r);
  }
}

ToolRecord* LastRecord() { return g_list.last; }
ToolRecord* FirstRecord() { return g_list.first; }

}  // namespace qelcore::loader

using namespace qelcore::loader;

void LoaderUseAppDirectory(const char* appDir) {
  if (appDir == nullptr || appDir[0] == '\0') {
    g_list.useOwnDir = false;
    return;
  }
  g_list.useOwnDir = true;
  lstrcpyn(g_list.appDir, appDir, sizeof g_list.appDir);
  const size_t n = strlen(g_list.appDir);
  if (n > 0 && (g_list.appDir[n - 1] == '\\' || g_list.appDir[n - 1] == '/')) g_list.appDir[n - 1] = '\0';
  // A directory too long for its tool folder leaves the tool folder empty.
  if (snprintf(g_list.toolDir, sizeof g_list.toolDir, "%s\\TOOL", g_list.appDir) >= static_cast<int>(sizeof g_list.toolDir)) {
    g_list.toolDir[0] = '\0';
  }
}

ToolRecord* LoaderRegisterLib(HMODULE module, ToolRecord* record) {
  uint32_t refusal = 0;
  ToolRecord* own = ReadToolIdentity(module, nullptr, 0, &refusal);
  if (own == nullptr) {
    char path[MAX_PATH] = "";
    GetModuleFileName(module, path, sizeof path);
    ShowCoreText(203, path);
    return nullptr;
  }
  Append(own);
  if (record != nullptr) *record = *own;
  return own;
}

void LoaderUnregisterLib(ToolRecord* record) {
  if (record == nullptr) {
    ShowCoreText(205, "");
    return;
  }
  ToolRecord* own = FindById(record->toolId);
  if (own != nullptr) UnloadRecord(own, 0);
}

uint16_t LoaderGetToolCount(void) { return g_list.count; }

uint32_t LoaderGetFirstTool(void) { return g_list.first != nullptr ? g_list.first->toolId : 0; }

uint32_t LoaderGetNextTool(uint32_t toolId) {
  ToolRecord* r = FindById(toolId);
  return r != nullptr && r->next != nullptr ? r->next->toolId : 0;
}

uint32_t LoaderEnumTools(ToolEnumProc callback) {
  if (callback == nullptr) return 0;
  for (ToolRecord* r = g_list.first; r != nullptr;) {
    ToolRecord* next = r->next;
    if (callback(r) == 0) return 0;
    r = next;
  }
  return 1;
}

ToolRecord* LoaderGetToolInfo(uint32_t toolId) { return FindById(toolId); }

const char* LoaderGetAppPath(void) { return AppDir(); }

char* LoaderMakeAppFileSpec(char* destination, const char* name) {
  if (destination == nullptr || name == nullptr) return destination;
  if (name[0] != '\0' && name[1] == ':') {
    lstrcpyn(destination, name, MAX_PATH);
  } else {
    const int n = snprintf(destination, MAX_PATH, "%s\\%s", AppDir(), name);
    if (n < 0 || n >= MAX_PATH) destination[0] = '\0';
  }
  return destination;
}

uint32_t LoadTool(const char* path, uint32_t flags) {
  if (path == nullptr || path[0] == '\0') return 0;
  char full[MAX_PATH];
  if (HasDirectory(path)) lstrcpyn(full, path, sizeof full);
  else MakeToolPath(full, path);
  ToolRecord* r = LoadOneFile(full, g_list.flags | flags);
  if (r == nullptr) return 0;
  r->initTried = 1;
  return StartTool(r, 0) ? r->toolId : 0;
}

uint32_t KillTool(uint32_t toolId) {
  ToolRecord* r = FindById(toolId);
  if (r == nullptr) return 0;
  UnloadRecord(r, 0);
  return 1;
}

uint32_t MarkToolInvalid(uint32_t toolId) {
  ToolRecord* r = FindById(toolId);
  if (r == nullptr) {
    ShowCoreNumber(202, static_cast<long>(toolId));
    return 0;
  }
  char path[sizeof r->path];
  memcpy(path, r->path, sizeof path);
  UnloadRecord(r, 0);
  DeleteFile(path);
  return 1;
}

uint32_t LoaderCanToolBounce(uint32_t toolId) {
  ToolRecord* r = FindById(toolId);
  return r != nullptr && r->bounceFlags != 0 ? 1 : 0;
}

void LoaderSetFlags(uint32_t bits) { g_list.flags |= bits; }
void LoaderClearFlags(uint32_t bits) { g_list.flags &= ~bits; }
uint32_t LoaderGetFlags(void) { return g_list.flags; }

uint32_t LoaderGetToolVersion(uint32_t toolId) {
  if (ToolRecord* r = FindById(toolId)) return r->version;
  if (const DelayedLoadEntry* e = FindDelayedById(toolId)) return e->version;
  return 0;
}

uint32_t LoaderGetComponentVersion(uint32_t id) {
  const uint32_t v = LoaderGetToolVersion(id);
  return v != 0 ? v : Passes().componentVersion(id);
}

uint32_t LoaderSetComponentVersion(uint32_t id, uint32_t version) { return Passes().setComponentVersion(id, version); }

uint32_t LoaderGetToolVersionByName(const char* fileName) {
  if (fileName == nullptr) return 0;
  ToolRecord* r = FindByFileName(fileName);
  return r != nullptr ? r->version : 0;
}
