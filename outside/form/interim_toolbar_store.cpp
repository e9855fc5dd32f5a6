// Stand-ins for two calls the form layout and rendering work brings in
// (qelform_toolbar_interim.h).
#include "qelform_toolbar_interim.h"
#include "store_internal.h"

using namespace qelform;

namespace {
constexpr uint32_t kLocalGidLow = 0xFF00F000u;
}

// Containers answer 0, and so does an object of toolbar kind whatever its type. An owner-only
// object counts as a control only while it has no children.
uint32_t QelformIsControl(FormObject* object) {
  if (!IsLive(object)) return 0;
  switch (object->type) {
    case FORM_TYPE_GROUP:
    case FORM_TYPE_FORM:
    case FORM_TYPE_FORM_KEPT:
    case FORM_TYPE_ROOT:
    case FORM_TYPE_TOOLBAR:
    case FORM_TYPE_TAB_CONTROL:
    case FORM_TYPE_TAB_PAGE:
      return 0;
    case FORM_TYPE_OWNER_ONLY:
      return object->firstChild == nullptr ? 1 : 0;
    default:
      return object->kind == FORM_KIND_TOOLBAR ? 0 : 1;
  }
}

// The alternative id is used only when gid is 0xFF00F000 or above and altGid is not 0: gid
// 0xFF00F001 with altGid 12 gives 12, gid 500 gives 500.
uint32_t QelformGetFormId(FormObject* form) {
  if (!IsLive(form)) return 0;
  return form->gid >= kLocalGidLow && form->altGid != 0 ? form->altGid : form->gid;
}

FormExtent QelformGetMargins(FormObject* object) {
  if (!IsLive(object)) return {0, 0};
  // Margins count on both sides: a control with marginX 3 gets 2 * 3 + 8 = 14.
  FormExtent m{2 * object->marginX, 2 * object->marginY};
  if (QelformIsControl(object)) {
    m.width += 8;
    m.height += 6;
  }
  return m;
}

int32_t QelformGetLineHeight(FormObject* object) {
  if (!IsLive(object)) return 0;
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return 0;
  HGDIOBJ old = QelformSelectFont(dc, object, 0);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // The object's font must leave the DC before the DC is released.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm.tmHeight + tm.tmExternalLeading;
}
