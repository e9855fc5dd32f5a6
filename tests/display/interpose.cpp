// Calls the display tool makes while it starts, seen by the test first.
//
// This program defines the registration calls of the core library, the
// platform and the form store itself, so the dynamic linker binds the
// loaded tool's calls to these; each notes the call when the display tool
// made it, fails it when the test asks, and otherwise hands it on to the
// library's own function.
#include "interpose.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "qel/bus.h"
#include "qel/tool_proc.h"
#include "qelform.h"
#include "windows.h"

namespace interpose {

Record& R() {
  static Record record;
  return record;
}

namespace {

bool FromDisplayTool(const void* caller) {
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, "Qelview.QEL") != nullptr;
}

// Notes the step; true when the test wants it to fail.
bool Step(const void* caller, const std::string& what) {
  if (!FromDisplayTool(caller)) return false;
  Record& r = R();
  r.steps.push_back(what);
  return r.failAt >= 0 && static_cast<size_t>(r.failAt) + 1 == r.steps.size();
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

}  // namespace interpose

using interpose::Step;

#define CALLER __builtin_return_address(0)

uint32_t ToolRegister(uint16_t cls, int16_t protocol, ToolHandlerProc handler, const char* name, uint32_t atHead) {
  if (Step(CALLER, "register " + std::to_string(cls) + " " + std::to_string(protocol))) return 0;
  static auto next = interpose::Next<decltype(&ToolRegister)>("ToolRegister");
  return next(cls, protocol, handler, name, atHead);
}

int32_t ToolProcRegister(uint16_t id, const void* data, uint16_t length, ToolProcFn proc) {
  if (Step(CALLER, "proc " + std::to_string(id))) return 0;
  static auto next = interpose::Next<decltype(&ToolProcRegister)>("ToolProcRegister");
  return next(id, data, length, proc);
}

ATOM RegisterClass(const WNDCLASS* wc) {
  if (Step(CALLER, std::string("class ") + (wc && wc->lpszClassName ? wc->lpszClassName : ""))) return 0;
  static auto next = interpose::Next<decltype(&RegisterClass)>("RegisterClass");
  return next(wc);
}

HHOOK SetWindowsHookEx(int idHook, HOOKPROC fn, HINSTANCE module, DWORD threadId) {
  if (Step(CALLER, "hook " + std::to_string(idHook))) return nullptr;
  static auto next = interpose::Next<decltype(&SetWindowsHookEx)>("SetWindowsHookEx");
  return next(idHook, fn, module, threadId);
}

int32_t QelformRegisterClasses(const WNDCLASS* classTemplate, const WNDPROC* table, HINSTANCE instance, HMODULE module,
                               int32_t* windowWordIndex, WNDPROC* systemProcs) {
  if (Step(CALLER, "store classes")) return -1;
  static auto next = interpose::Next<decltype(&QelformRegisterClasses)>("QelformRegisterClasses");
  return next(classTemplate, table, instance, module, windowWordIndex, systemProcs);
}
