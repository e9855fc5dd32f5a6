// The button painters: the record an icon button hands the painter of its
// style, the colour record fields they read, and the placing of a title
// and a picture on a button.
#pragma once

#include <cstdint>

#include "display_internal.h"

namespace display {

// What an icon button hands the painter of its style (tool procedure
// TOOLPROC_BUTTON_STYLE + style, command = that number, a = the record).
struct ButtonPaintRecord {
  HWND window;
  HDC dc;
  uint8_t* colors;  // the button's colour record (attribute 143)
};

// Fields of the colour record the painters read.
enum : uint32_t {
  PAINT_SOFT_SHADOW = 0,    // u32: nonzero draws soft shadows
  PAINT_THIN = 4,           // u32: nonzero draws 1-pixel frames
  PAINT_FACE = 18,          // u32 colours, 0 the system colour
  PAINT_TEXT = 22,
  PAINT_HIGHLIGHT = 30,
  PAINT_SHADOW = 34,
  PAINT_PRESSED = 38,
  PAINT_PICTURE_POSITION = 50,  // u8 position codes
  PAINT_TEXT_POSITION = 51,
};
enum : uint8_t { TEXT_POSITION_NONE = 15 };

// Button state word (window word 4) and the hot word (window word 12).
enum : uint16_t { PAINT_PRESSED_BIT = 0x01, PAINT_FOCUS_BIT = 0x02, PAINT_DISABLED_BIT = 0x04, PAINT_DEFAULT_BIT = 0x08 };
enum : int32_t { PAINT_WORD_STATE = 4, PAINT_WORD_HOT = 12 };

// Where a title of tw x th goes on a button of w x h by text position
// code, with inset i.
POINT ButtonTextPlace(uint8_t code, int32_t w, int32_t h, int32_t tw, int32_t th, int32_t inset);
// Where a picture of pw x ph goes in the client rectangle by picture
// position code.
POINT ButtonPicturePlace(uint8_t code, int32_t pw, int32_t ph, const RECT& client);
// The title with "&" doubled and the mnemonic marked: a new text
// (Mem_Free2), 0 without title.
char* MakeButtonLabel(FormObject* button);
// Measures the text in the button's font, keeps its size in the button's
// style record and places it; 1, or 0 when the button has no style record.
uint32_t PlaceButtonText(HDC dc, FormObject* button, uint8_t code, const char* text, int32_t inset, RECT* out);

}  // namespace display
