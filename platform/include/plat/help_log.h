// What WinHelp was asked: there is no help viewer, so each call is kept
// for the tests to read.
#pragma once

#include "win/base.h"

#ifndef QEL_PLATFORM_API
#define QEL_PLATFORM_API extern "C" __attribute__((visibility("default")))
#endif

struct QelHelpCall {
  char file[260];
  UINT command;
  char keyword[128];  // the text of HELP_PARTIALKEY and HELP_KEY, else ""
};

// Calls since the last clear; the newest one (0 when none).
QEL_PLATFORM_API int QelHelpCallCount(void);
QEL_PLATFORM_API int QelHelpLastCall(QelHelpCall* call);
QEL_PLATFORM_API void QelHelpClear(void);
