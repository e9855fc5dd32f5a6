// Qelformaid: aids of the display tool over the store of qelform.h: its
// start and shutdown, the store's own window procedure (class slot 19),
// redrawing every form and the modal form's window.
#pragma once

#include <cstdint>

#include "qelform.h"

#define QELFORMAID_API extern "C" __attribute__((visibility("default")))

// extraListId is the extra picture list's id (0 when not open).
QELFORMAID_API void QelformaidInit(GlobalEnv* env, QelWord reserved, uint32_t extraListId, HINSTANCE instance);
QELFORMAID_API void QelformaidStartup(void);
QELFORMAID_API void QelformaidShutdown(void);
// The window procedure of slot 19: default handling.
QELFORMAID_API LRESULT CALLBACK QelformaidClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Invalidates every form window that exists, so each repaints.
QELFORMAID_API void QelformaidRedrawAll(void);
// The window of the modal form (flag 12) that is shown, or 0.
QELFORMAID_API HWND QelformaidGetModalWindow(void);
