// Plain forms of the view commands, colour chooser, font calls and picture
// upkeep that the atoms of protocol 25 call. They are weak: the tool's full
// versions of these calls (command table, font list, pictures), where
// linked, take their place.
#include <cstring>

#include "clipboard.h"
#include "embed_entries.h"
#include "rich_atoms.h"
#include "rich_tool.h"
#include "style_setters.h"
#include "view_commands.h"

// Supplies stand-alone versions of calls that change a view's text style, alignment, colours and
// background, plus picture calls that add nothing. RichViewCommand is the hub: it finds the view
// of a window, asks RichChooseColor for a colour where one is needed, and sends the change to the
// window as a message or through RichSetPointSize. Weak linkage works per function, so any one of
// them can be replaced while the others stay.
#define RICH_WEAK __attribute__((weak))

RICH_WEAK RichCommandState& RichCommands() {
  static RichCommandState state;
  return state;
}

RICH_WEAK int RichChooseColor(HWND owner, COLORREF* color) {
  // Static, so the custom colours a user mixes are still there the next time the dialog opens.
  static COLORREF custom[16];
  CHOOSECOLOR cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  cc.rgbResult = *color;
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT;
  // On cancel *color keeps its value and lastColor is not touched.
  if (!ChooseColor(&cc)) return 0;
  *color = cc.rgbResult;
  RichCommands().lastColor = cc.rgbResult;
  return 1;
}

RICH_WEAK void RichSetFontFace(RichView* view, const char* face, int) {
  const PgRef ref = view ? RichEngineOf(view->window) : 0;
  if (ref) pgSetFontByName(ref, face && RichFontInstalled(face) ? face : "Arial", nullptr, PG_DRAW_LATER);
}

RICH_WEAK void RichSetPointSize(RichView* view, int32_t points, int, int redraw) {
  const PgRef ref = view ? RichEngineOf(view->window) : 0;
  if (!ref) return;
  PgStyle style{}, mask{};
  pgInitStyleMask(&mask, 0);
  // The size is 16.16 fixed point: 12 points become 786432. Only the point field is set in the
  // mask, so the other style fields stay as they are.
  style.point = points << 16;
  mask.point = 1;
  pgSetStyleInfo(ref, nullptr, &style, &mask, redraw ? PG_DRAW_LATER : PG_DRAW_NONE);
}

RICH_WEAK void RichInsertChosenPicture(int) {}

// The entries stay in the list and only change kind, so links to them remain valid. The view must
// not be null.
RICH_WEAK void RichRemoveBackground(RichView* view) {
  for (RichEntry* e = view->embeds; e; e = e->next)
    if (e->kind == RICH_KIND_BACKGROUND) e->kind = RICH_KIND_REMOVED_BACKGROUND;
  view->hasBackground = 0;
}

RICH_WEAK int RichViewCommand(HWND window, uint32_t id, int32_t) {
  RichView* view = RichViewOfWindow(window);
  if (view && view->readOnly) return -1;
  if (!view) return 1;
  view->modified = 1;
  COLORREF color = 0;
  int32_t a = 0, b = 0;
  switch (id) {
    case RICH_CMD_ALIGN_LEFT: SendMessage(window, PGM_SET_ALIGNMENT, 1, PG_JUSTIFY_LEFT); break;
    case RICH_CMD_ALIGN_CENTER: SendMessage(window, PGM_SET_ALIGNMENT, 1, PG_JUSTIFY_CENTER); break;
    case RICH_CMD_ALIGN_RIGHT: SendMessage(window, PGM_SET_ALIGNMENT, 1, PG_JUSTIFY_RIGHT); break;
    case RICH_CMD_ALIGN_FULL: SendMessage(window, PGM_SET_ALIGNMENT, 1, PG_JUSTIFY_FULL); break;
    case RICH_CMD_TEXT_COLOR:
      if (RichChooseColor(window, &color)) SendMessage(window, PGM_SET_TEXT_COLOR, 1, color);
      break;
    case RICH_CMD_BACK_COLOR:
    case RICH_CMD_PAGE_COLOR:
      if (!RichChooseColor(window, &color)) return -1;
      RichGetSelection(window, &a, &b);
      // With no selection (a equals b) the background command colours the whole page, just as the
      // page command does.
      if (id == RICH_CMD_BACK_COLOR && a != b) {
        SendMessage(window, PGM_SET_BACK_COLOR, 1, color);
      } else {
        view->pageColor = color;
        view->pageColorSet = 1;
        SendMessage(window, PGM_SET_PAGE_COLOR, 1, color);
      }
      break;
    default:
      // The ids must be consecutive, as the offset from the first one indexes the table:
      // RICH_CMD_SIZE_1 + 3 gives 12 points.
      if (id >= RICH_CMD_SIZE_1 && id <= RICH_CMD_SIZE_7) {
        static const int32_t kPoints[] = {6, 8, 10, 12, 18, 24, 38};
        RichSetPointSize(view, kPoints[id - RICH_CMD_SIZE_1], 1, 1);
      }
      break;
  }
  return 1;
}

// Pictures pasted from the clipboard: without the tool's picture code no
// picture is made, and the paste changes nothing.
RICH_WEAK PackedDib* ConvertImageToZiq(const uint8_t*, uint32_t, uint8_t** ziq, uint32_t* ziqLength,
                                       ZiqshowPlayer** player, uint32_t, int32_t, int32_t) {
  *ziq = nullptr;
  *ziqLength = 0;
  // The player output is optional, unlike the other two. On the null result AppendPictureBytes
  // keeps the picture and bytes it has.
  if (player) *player = nullptr;
  return nullptr;
}

RICH_WEAK int AddPicture(HWND, const char*, int32_t, int32_t, int32_t, int32_t, PackedDib*, uint8_t*, uint32_t,
                         const char*, ZiqshowPlayer*, int) {
  return 0;
}

// Scales in whole numbers, multiplying before dividing: 640 by 480 becomes 320 by 240. The other
// side is worked out first because it needs the old value. Returns 1 if the size was changed.
RICH_WEAK int ClampPictureSize(RichView*, int32_t* width, int32_t* height) {
  if (*width > 320) {
    *height = *height * 320 / *width;
    *width = 320;
    return 1;
  }
  if (*height > 320) {
    *width = *width * 320 / *height;
    *height = 320;
    return 1;
  }
  return 0;
}
