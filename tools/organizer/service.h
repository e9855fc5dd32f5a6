// The organizer tool's entry points and bus handlers, exported by name.
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "vm_store.h"
#include "windows.h"

struct GlobalEnv;
struct ToolRecord;

// SVC_ORGANIZER (TOOL_CLASS_MSG, protocol 24): claims every message.
QELCAB_API QelWord OrganizerMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
// Broadcast notifications: start-up and shutdown, the wait state, Escape
// for the rename edit, destroyed form objects, texts to launch, and the
// session's views closing.
QELCAB_API QelWord ToolNotifyHandler(uint32_t code, uint32_t* result, uint32_t nargs, const QelWord* args);
// File events (TOOL_CLASS_FILE, protocol SVC_FILE): a Stashery file the
// member opened is opened as a user file.
QELCAB_API QelWord ToolFileHandler(uint32_t event, uint32_t* result, uint32_t nargs, const QelWord* args);
// Events of form objects (TOOL_CLASS_OBJNOTIFY): those of objects the
// organizer owns (its views) are answered.
QELCAB_API QelWord ToolObjNotifyHandler(uint32_t event, uint32_t* result, uint32_t nargs, const QelWord* args);
// MUI events (TOOL_CLASS_MUI, protocol 24): event 1 ensures the favourite
// places of the current Stashery.
QELCAB_API QelWord MuiNotifyHandler(uint32_t event, uint32_t* result, uint32_t nargs, const QelWord* args);
// Starts the organizer: registers its handlers and opens its files. 0, or -1
// on failure (string 301 when the files cannot be opened).
QELCAB_API int32_t ToolInit(HWND mdiClient, HWND frame, HWND toolbar, QelWord reserved, HINSTANCE instance,
                            GlobalEnv* env, ToolRecord* record, QelWord stateFlag);
// Closes the organizer's files and removes its handlers. 1.
QELCAB_API int32_t ToolEnd(QelWord reloading);
