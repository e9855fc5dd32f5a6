// The screen that windows live on: 1024 x 768 unless changed here. The work
// area (SPI_GETWORKAREA, where maximised windows go) is the whole screen.
#pragma once

#include "win/base.h"

#define QEL_PLATFORM_API extern "C" __attribute__((visibility("default")))

QEL_PLATFORM_API void QelScreenSetSize(int width, int height);
QEL_PLATFORM_API void QelScreenGetSize(int* width, int* height);

// The folder where processes that own top-level windows listen for messages
// from other processes of the same user. Default: "$XDG_RUNTIME_DIR/qelora",
// else "/tmp/qelora-<uid>". Set before the first window is created (a test
// points it at a folder of its own); null restores the default.
QEL_PLATFORM_API void QelScreenSetRuntimeDir(const char* hostPath);
// Whether this process listens at all (default yes).
QEL_PLATFORM_API void QelScreenSetListening(int enabled);

// The process id of the process whose message this thread is handling: the
// sender of a message another process sent (SendMessage, WM_COPYDATA) while
// its window procedure runs; 0 for a message of this process or a posted one
// (whose sender cannot be told).
QEL_PLATFORM_API unsigned int QelMessageSenderProcessId(void);
// A window of another process given as its number (what that process's HWND
// reads as a number, e.g. in wParam): a handle this process can use with
// IsWindow and SendMessage (WM_COPYDATA included). For this process's own id
// the number is taken as one of its windows. Null when the process does not
// run, or for number 0 or process 0.
QEL_PLATFORM_API HWND QelWindowOfProcess(unsigned int processId, unsigned int number);
// How often ExitWindowsEx was asked, with the flags and the reserved word
// of the last request (either pointer may be null).
QEL_PLATFORM_API unsigned int QelExitWindowsRequests(unsigned int* lastFlags, unsigned int* lastReserved);
