// Qelformmake: creation of objects and the building contexts of streams.
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qelformmake.h"

namespace {

uint8_t* g_shared = nullptr;

// Makes object the stream's current object (0 clears it).
void SetStreamObject(uint32_t sid, FormObject* object) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_STREAM, TOOL_BROADCAST, STREAM_EVENT_OBJECT, &result, 3, QelWord{0}, QelWord{sid}, object);
}

FormObject* Become(uint32_t sid, FormObject* object) {
  if (object != nullptr) SetStreamObject(sid, object);
  return object;
}

}  // namespace

void QelformmakeInit(GlobalEnv*, HINSTANCE, QelWord) {}
void QelformmakeStartup(void) {}
void QelformmakeSetSharedRecord(uint8_t* record) { g_shared = record; }

FormObject* QelformmakeCreate(uint8_t kind, uint32_t sid) { return QelformNewObject(kind, sid); }

void QelformmakeRootReady(FormObject*) {}

void QelformmakeFreeRoot(FormObject* root) {
  if (!QelformIsLive(QelWordOf(root))) return;
  // Root objects are only emptied by QelformDestroy; the root itself goes.
  QelformClearFlag(root, FORM_FLAG_ROOT_OBJECT);
  QelformUnlink(root);
  QelformDestroy(root);
}

uint32_t QelformmakeCheckClose(FormObject*) { return 1; }

QelWord QelformmakeWindowCommand(FormObject*, uint32_t) { return 0; }

uint32_t QelformmakeEndObject(uint32_t sid, FormObject* object, uint32_t) {
  if (!QelformIsLive(QelWordOf(object))) return 0;
  FormObject* next = QelformCheck(QelWordOf(object->streamRef));
  SetStreamObject(sid, next);
  return 1;
}

FormObject* QelformmakeSetContextByGid(uint32_t sid, uint32_t gid, FormObject*) {
  return Become(sid, QelformFindByGid(gid, nullptr));
}

FormObject* QelformmakeSetContextByRid(uint32_t sid, uint32_t rid, FormObject* current) {
  return Become(sid, QelformFindByRid(rid, current));
}

FormObject* QelformmakeSetContextByIndex(uint32_t sid, uint32_t index, FormObject* current) {
  return Become(sid, QelformGetChildByIndex(current, index));
}

FormObject* QelformmakeSetContextByResponse(uint32_t sid, uint32_t id, FormObject*) {
  return Become(sid, QelformFindByResponseId(id));
}
