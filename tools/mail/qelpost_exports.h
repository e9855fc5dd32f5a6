// The mail tool's exports, found by name (the loader, the organizer and
// the connectivity tool call them).
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "windows.h"

struct GlobalEnv;
struct ToolRecord;

#define QELPOST_EXPORT extern "C" __attribute__((visibility("default")))

QELPOST_EXPORT int32_t ToolInit(HWND hwndMDIClient, HWND hwndFrame, HWND hwndToolbar, QelWord reserved,
                                HINSTANCE instance, GlobalEnv* env, ToolRecord* record, QelWord envPending);
QELPOST_EXPORT int32_t ToolEnd(QelWord reloading);
QELPOST_EXPORT void ToolGetEnv(void);
QELPOST_EXPORT int32_t ToolSetEnv(uint32_t oldVersion, uint32_t key, uint32_t length, const void* data);
// Bus handlers: (message, result word, argument count, arguments).
QELPOST_EXPORT QelWord ToolAtomHandler(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args);
QELPOST_EXPORT QelWord ToolAtomHandler2(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args);
QELPOST_EXPORT QelWord ToolNotifyHandler(uint32_t code, uint32_t* result, uint32_t nargs, const QelWord* args);
QELPOST_EXPORT QelWord MuiNotifyHandler(uint32_t event, uint32_t* result, uint32_t nargs, const QelWord* args);
QELPOST_EXPORT QelWord ToolFileHandler(uint32_t event, uint32_t* result, uint32_t nargs, const QelWord* args);
QELPOST_EXPORT QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELPOST_EXPORT QelWord MipMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
// Item callbacks of the organizer: (kind, item, event, a, b).
QELPOST_EXPORT QelWord AddressBookHandler(QelWord kind, QelWord item, QelWord event, QelWord a, QelWord b);
QELPOST_EXPORT QelWord AddressBookPersonHandler(QelWord kind, QelWord item, QelWord event, QelWord a, QelWord b);
QELPOST_EXPORT QelWord AddressBookGroupHandler(QelWord kind, QelWord item, QelWord event, QelWord a, QelWord b);
QELPOST_EXPORT QelWord NewsReferenceHandler(QelWord kind, QelWord item, QelWord event, QelWord a, QelWord b);
// A connect event of the connectivity tool: (event, a, b).
QELPOST_EXPORT QelWord DiceNotifyHandler(uint32_t event, QelWord a, QelWord b);
// The tool's timers: (timer id, timer type).
QELPOST_EXPORT void TimerHandler(uint32_t id, QelWord type);
// Called once per screen name of the account (SVC_SESSION 18).
QELPOST_EXPORT QelWord AddScreenName(const char* name);
