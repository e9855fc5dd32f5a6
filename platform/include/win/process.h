// Processes and threads, the command line and the environment.
//
// CreateProcess starts a host program: the command line is split into
// arguments as Windows programs split theirs, the program's path and the
// working directory are Windows paths mapped to host paths, and the other
// arguments are passed as text ("C:\..." stays "C:\..."). Process handles
// are waited on with WaitForSingleObject (win/handles.h); on the manual clock
// a finite wait for a running process ends at once with WAIT_TIMEOUT.
#pragma once

#include "win/base.h"

#define STILL_ACTIVE 259u

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11L
#endif

// Creation flags. Consoles and priorities mean nothing here and are accepted;
// CREATE_SUSPENDED is refused with ERROR_NOT_SUPPORTED.
#define DEBUG_PROCESS 0x00000001u
#define DEBUG_ONLY_THIS_PROCESS 0x00000002u
#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_NO_WINDOW 0x08000000u

// STARTUPINFO.dwFlags.
#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESIZE 0x00000002u
#define STARTF_USEPOSITION 0x00000004u
#define STARTF_USECOUNTCHARS 0x00000008u
#define STARTF_USEFILLATTRIBUTE 0x00000010u
#define STARTF_FORCEONFEEDBACK 0x00000040u
#define STARTF_FORCEOFFFEEDBACK 0x00000080u
#define STARTF_USESTDHANDLES 0x00000100u

typedef struct _STARTUPINFO {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFO, *LPSTARTUPINFO;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program. applicationName, when given, is the program (mapped as
// a path) and commandLine its whole command line; otherwise the program is
// the first token of commandLine: quoted, or the shortest run of blank-
// separated words that names a file (trying ".exe" after names without an
// extension); a bare name is also looked for in the host's PATH. environment
// is a block of "name=value\0" strings ending with an empty one (null: this
// process's). The standard handles of STARTF_USESTDHANDLES are not passed
// on; the child shares this process's. Fails with ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY (working directory),
// ERROR_ACCESS_DENIED or ERROR_BAD_EXE_FORMAT.
WINAPI_EXPORT BOOL CreateProcess(LPCSTR applicationName, LPSTR commandLine,
                                 LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                 DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                                 LPSTARTUPINFO startupInfo, LPPROCESS_INFORMATION processInformation);
// Starts commandLine; above 31 on success, else 0 (no memory),
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_BAD_FORMAT.
WINAPI_EXPORT UINT WinExec(LPCSTR commandLine, UINT showCmd);
// There is no input queue to wait for: returns 0 at once.
WINAPI_EXPORT DWORD WaitForInputIdle(HANDLE process, DWORD timeoutMs);
// STILL_ACTIVE while the process runs; then its exit status, the code given
// to TerminateProcess, or for a program killed by a fault the matching
// exception code (EXCEPTION_ACCESS_VIOLATION for SIGSEGV and SIGBUS,
// EXCEPTION_INT_DIVIDE_BY_ZERO for SIGFPE, EXCEPTION_ILLEGAL_INSTRUCTION for
// SIGILL); other signals give 128 + the signal number.
WINAPI_EXPORT BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Access rights of OpenProcess (only whether the handle may be waited on
// and asked for its exit code matters here).
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
// A handle of a running process of the same user that this process did not
// start (or did): it can be waited on and given to GetExitCodeProcess, which
// answers STILL_ACTIVE while it runs and, once it ended, its exit code when
// it is a child of this process, else 0 (the code cannot be learnt).
// TerminateProcess refuses it. Fails with ERROR_INVALID_PARAMETER for a
// process that does not run (or id 0) and ERROR_ACCESS_DENIED for another
// user's.
WINAPI_EXPORT HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
// Kills the process; its exit code becomes exitCode. A process that already
// ended fails with ERROR_ACCESS_DENIED.
WINAPI_EXPORT BOOL TerminateProcess(HANDLE process, UINT exitCode);

// Pseudo handles of the calling process and thread.
WINAPI_EXPORT HANDLE GetCurrentProcess(void);
WINAPI_EXPORT HANDLE GetCurrentThread(void);
WINAPI_EXPORT DWORD GetCurrentProcessId(void);
WINAPI_EXPORT DWORD GetCurrentThreadId(void);
// Ends the process with exitCode (static destructors run).
WINAPI_EXPORT void ExitProcess(UINT exitCode) __attribute__((noreturn));

// The program's command line as one Windows-style string (plat/process.h
// sets it); by default built from the host's arguments with the program's
// path in Windows form.
WINAPI_EXPORT LPSTR GetCommandLine(void);

// Names match case-blind, as on Windows. GetEnvironmentVariable returns the
// length copied (without the zero), or the size needed (with the zero) when
// size is too small, or 0 with ERROR_ENVVAR_NOT_FOUND. A null value removes
// the variable.
WINAPI_EXPORT DWORD GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size);
WINAPI_EXPORT BOOL SetEnvironmentVariable(LPCSTR name, LPCSTR value);

// What this process was started with: only the size and zeros here.
WINAPI_EXPORT void GetStartupInfo(LPSTARTUPINFO startupInfo);
