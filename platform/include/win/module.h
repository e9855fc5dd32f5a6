// Modules: loading shared objects by their Windows names, finding their
// exports, and naming them.
//
// A module is an ELF shared object that keeps its Windows file name
// ("Qelcore.dll", "Qelview.QEL"). A name without an extension gets ".dll";
// a name without a directory is looked for among the loaded modules, then in
// the main program's folder, the platform library's folder and the current
// directory, case-blind. HINSTANCE/HMODULE values come from the module table:
// they stay the same while the module is loaded and a stale or forged value is
// refused, never dereferenced.
#pragma once

#include "win/base.h"

// Callers cast it to the export's real type; a void function type casts to
// any other without a warning.
typedef void(WINAPI* FARPROC)(void);

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// LoadLibraryEx flags. Loading as a data file or without resolving runs no
// process-attach entry; the other flags change nothing here.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010

// SetErrorMode flags; remembered and reported, nothing else.
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000

#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif

// Loads (or adds a reference to) a module. NULL with ERROR_MOD_NOT_FOUND when
// no such file exists, ERROR_BAD_EXE_FORMAT when it is not a loadable shared
// object, ERROR_PROC_NOT_FOUND when it needs a function no loaded module
// exports, ERROR_DLL_INIT_FAILED when its process-attach entry returns FALSE.
WINAPI_EXPORT HMODULE LoadLibrary(LPCSTR fileName);
// hFile must be NULL.
WINAPI_EXPORT HMODULE LoadLibraryEx(LPCSTR fileName, HANDLE hFile, DWORD flags);
// Drops one reference; the last one unloads the module (process-detach entry
// first). Modules linked at start are never unloaded.
WINAPI_EXPORT BOOL FreeLibrary(HMODULE module);
// An export of the module itself (not of the modules it links). By ordinal
// (MAKEINTRESOURCE) fails with ERROR_PROC_NOT_FOUND: exports have names only.
// In the system's module a name ending in "A" (the ANSI form,
// "GetDiskFreeSpaceExA") also finds the call of the name without it.
WINAPI_EXPORT FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// A loaded module by file name (extension optional, case-blind) or path; NULL
// gives the main program. Adds no reference. The kernel's name ("KERNEL32")
// gives the platform library, which answers the system's calls.
WINAPI_EXPORT HMODULE GetModuleHandle(LPCSTR moduleName);
// The module's Windows path ("C:\...\Qelcore.dll"). Returns the length copied;
// a buffer too small gets the path cut and terminated, the result is size and
// the error ERROR_INSUFFICIENT_BUFFER.
WINAPI_EXPORT DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size);
WINAPI_EXPORT UINT SetErrorMode(UINT mode);
WINAPI_EXPORT BOOL DisableThreadLibraryCalls(HMODULE module);
