// Qelformmake: creating form objects and steering the building context of
// the streams that build forms, over the store of qelform.h.
//
// Building context: the engine keeps each stream's current object (the
// object the stream's next atoms go to). The context calls find an object
// and make it the current one by sending STREAM_EVENT_OBJECT (0, SID,
// object) to the engine; they answer that object, 0 when none was found
// (then the stream's current object is unchanged).
#pragma once

#include <cstdint>

#include "qelform.h"

#define QELFORMMAKE_API extern "C" __attribute__((visibility("default")))

QELFORMMAKE_API void QelformmakeInit(GlobalEnv* env, HINSTANCE instance, QelWord reserved);
QELFORMMAKE_API void QelformmakeStartup(void);
// The display tool's shared record (see QelformSetSharedRecord).
QELFORMMAKE_API void QelformmakeSetSharedRecord(uint8_t* record);
// A new unlinked object of that kind made for stream sid (FormObject.
// streamSid), its type and class from the kind; 0 when memory is short.
// Kind 16 makes a root object (type 16).
QELFORMMAKE_API FormObject* QelformmakeCreate(uint8_t kind, uint32_t sid);
// Told once the root has been made and activated; nothing to do here.
QELFORMMAKE_API void QelformmakeRootReady(FormObject* root);
// The root leaves the store with everything below it (root objects too).
QELFORMMAKE_API void QelformmakeFreeRoot(FormObject* root);
// Nonzero when the forms may close now (the program may quit); no form
// refuses yet, so 1.
QELFORMMAKE_API uint32_t QelformmakeCheckClose(FormObject* object);
// A window command (a menu id, 1212 remember size and position, ...) for
// the form (the active one when 0): 0, not handled yet.
QELFORMMAKE_API QelWord QelformmakeWindowCommand(FormObject* form, uint32_t id);
// Ends the stream's current object: the stream's current object becomes its
// streamRef. 1 when object was live, else 0 (nothing ended). flag is not
// used.
QELFORMMAKE_API uint32_t QelformmakeEndObject(uint32_t sid, FormObject* object, uint32_t flag);
// Context by record id (anywhere), by relative id (in the form of current),
// by child position from 1 (of current), by response id.
QELFORMMAKE_API FormObject* QelformmakeSetContextByGid(uint32_t sid, uint32_t gid, FormObject* current);
QELFORMMAKE_API FormObject* QelformmakeSetContextByRid(uint32_t sid, uint32_t rid, FormObject* current);
QELFORMMAKE_API FormObject* QelformmakeSetContextByIndex(uint32_t sid, uint32_t index, FormObject* current);
QELFORMMAKE_API FormObject* QelformmakeSetContextByResponse(uint32_t sid, uint32_t id, FormObject* current);
