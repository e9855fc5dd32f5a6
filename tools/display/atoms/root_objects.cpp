// The objects that exist before any form (the root, the two context
// objects, the frame toolbar), closing the objects of an aborted stream,
// and the range of locally made record ids.
#include <vector>

#include "display_internal.h"
#include "qel/database.h"
#include "qel/gid_names.h"
#include "qel/global_env.h"
#include "qelform.h"
#include "qelformmake.h"

namespace display {

namespace {

// The context object with that GID, found or made under the root.
FormObject* Context(FormObject* root, uint32_t gid, uint8_t kind) {
  FormObject* o = QelformFindByGid(gid, root);
  if (o == nullptr) {
    o = QelformmakeCreate(kind, 0);
    if (o == nullptr) return nullptr;
    QelformAppendChild(root, o);
  }
  QelformSetGid(o, gid);
  QelformSetFlag(o, FORM_FLAG_RENDERED);
  QelformSetFlag(o, FORM_FLAG_ROOT_OBJECT);
  return o;
}

}  // namespace

FormObject* RootObject() { return QelformCheck(QelWordOf(D().root)); }

FormObject* FrameToolbarObject() {
  FormObject* t = QelformCheck(QelWordOf(D().frameToolbar));
  return t != nullptr && t->gid == FORM_GID_FRAME_TOOLBAR ? t : nullptr;
}

FormObject* CreateRootObjects() {
  State& d = D();
  FormObject* root = QelformGetRoot();
  if (root == nullptr) {
    root = QelformmakeCreate(16, 0);
    if (root == nullptr) return nullptr;
    QelformSetGid(root, FORM_GID_ROOT);
    QelformSetFlag(root, FORM_FLAG_ROOT_OBJECT);
    QelformActivateRoot(root);
    QelformmakeRootReady(root);
    InitMenuSystem();
  }
  d.root = root;
  if (FormObject* c = Context(root, FORM_GID_CONTEXT_OFFLINE, FORM_KIND_GROUP)) c->type = FORM_TYPE_GROUP;
  if (FormObject* c = Context(root, FORM_GID_CONTEXT_ONLINE, FORM_KIND_GROUP)) c->type = FORM_TYPE_GROUP;
  if (FormObject* t = Context(root, FORM_GID_FRAME_TOOLBAR, FORM_KIND_FORM)) {
    t->type = FORM_TYPE_FORM;
    HWND toolbar = d.env != nullptr ? d.env->hwndToolbar : nullptr;
    if (toolbar == nullptr || !QelformSetWindowLong(toolbar, 0, QelWordOf(t))) t->hwnd = toolbar;
    t->marginX = t->marginY = 0;
    QelformSetFlag(t, FORM_FLAG_RELAYOUT);
    d.frameToolbar = t;
  }
  UpdateObject(root);
  return root;
}

void CloseStreamObjects(FormObject* object, uint32_t sid) {
  if (sid == 0) return;
  FormObject* start = object != nullptr ? QelformCheck(QelWordOf(object)) : RootObject();
  if (start == nullptr) return;
  // Depth first without recursion. The children of an object are taken
  // before any of them is visited, so closing one leaves its siblings.
  std::vector<FormObject*> pending{start};
  std::vector<FormObject*> children;
  while (!pending.empty()) {
    FormObject* o = pending.back();
    pending.pop_back();
    if (!QelformIsLive(QelWordOf(o)) || QelformTestFlag(o, FORM_FLAG_RENDERED)) continue;
    if (o->streamSid == sid) {
      QelformClose(o);
      UpdateObject(o);
      continue;
    }
    children.clear();
    for (FormObject* c = o->firstChild; c != nullptr; c = c->nextSibling) children.push_back(c);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void LoadGidRange() {
  State& d = D();
  // Both bounds are machine-order words, as the core library's allocator
  // reads them; a missing or odd-sized record gives the default.
  uint32_t value = 0, length = 0;
  d.gidLow = DB_GetSized(GID_ALLOC_LOW, &value, sizeof value, &length) && length == 4 ? value : GID_ALLOC_DEFAULT_LOW;
  d.gidHigh = DB_GetSized(GID_ALLOC_HIGH, &value, sizeof value, &length) && length == 4 ? value : GID_ALLOC_DEFAULT_HIGH;
  d.debugDetail = DB_GetValue(GID_DEBUG_DETAIL);
}

}  // namespace display
