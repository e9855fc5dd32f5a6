// Calls of the store that the form layout and rendering work brings in;
// until it lands, these stand in with the same names and meaning. This
// header and interim_toolbar_store.cpp go when that work is merged.
#pragma once

#include <cstdint>

#include "qelform.h"

// Nonzero for an object the store measures by itself (a control): not a
// group, form, root, toolbar, tab control or tab page.
QELFORM_API uint32_t QelformIsControl(FormObject* object);
// The id of a form for records: altGid when gid is a locally made id and
// altGid is set, else gid; 0 for no object.
QELFORM_API uint32_t QelformGetFormId(FormObject* form);

// A width and height.
struct FormExtent {
  int32_t width;
  int32_t height;
};
// The horizontal and vertical margin of an object: 2 x marginX and
// 2 x marginY, and for a control 8 across and 6 down more.
QELFORM_API FormExtent QelformGetMargins(FormObject* object);
// Height of a line of the object's font: text height + external leading.
QELFORM_API int32_t QelformGetLineHeight(FormObject* object);
