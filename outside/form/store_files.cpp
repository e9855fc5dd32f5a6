// The parts of a form that saving looks for: its text part and the parts
// drawn by other tools.
#include "qelform.h"

namespace {

bool IsTextPart(const FormObject* o) {
  return o->ownerTool == 0 && (o->kind == FORM_KIND_EDIT || o->kind == FORM_KIND_TEXT_VIEW);
}

}  // namespace

FormObject* QelformGetLink(FormObject* form) {
  if (QelformCheck(QelWordOf(form)) == nullptr) return nullptr;
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o))
    if (IsTextPart(o)) return o;
  return nullptr;
}

FormObject* QelformFindLinked(FormObject* form, FormObject* previous) {
  if (QelformCheck(QelWordOf(form)) == nullptr) return nullptr;
  if (previous != nullptr && QelformCheck(QelWordOf(previous)) == nullptr) return nullptr;
  for (FormObject* o = QelformNextObject(form, previous); o != nullptr; o = QelformNextObject(form, o))
    if (o->ownerTool != 0) return o;
  return nullptr;
}
