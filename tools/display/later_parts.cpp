// The parts of the display tool that later work builds: their handlers,
// painters, class procedures and hooks are registered by ToolInit already,
// and until then each does nothing and says so (image atoms answer
// ATOM_RC_ERROR, image service messages answer 0, windows get default
// handling). The form atoms and the display service call the operations of
// those parts named below (windows, tabs, menus, edit commands, histories,
// toolbars, pictures): each changes nothing yet.
#include "display_internal.h"
#include "menu_internal.h"
#include "toolbar_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelpict.h"
#include "qel/packed_dib.h"

namespace display {

// The slots of the text view, the image controls and the palette window.
void FillLaterClassProcedures(WNDPROC (&table)[FORM_SLOT_COUNT]) {
  table[FORM_SLOT_VIEW] = ViewClassProc;
  table[FORM_SLOT_IMAGE16] = ImageClassProc;
  table[FORM_SLOT_IMAGE17] = ImageClassProc;
  table[FORM_SLOT_PALETTE] = PaletteClassProc;
}


// The picture at its own place in dc, through the core's DIB drawing. The
// source rows count from the picture's top; a bottom-up DIB counts them
// from its bottom row.
uint32_t StretchImageToDC(int16_t handle, HDC dc, int x, int y, int width, int height, int sx, int sy, int sw,
                          int sh) {
  const BITMAPINFOHEADER* dib = IMG_bitmap_info(handle);
  if (dib == nullptr || dc == nullptr) return 0;
  if (dib->biHeight > 0) sy = dib->biHeight - sy - sh;
  return DibDraw(dc, x, y, width, height, dib, sx, sy, sw, sh, SRCCOPY, DIB_RGB_COLORS);
}

}  // namespace display
