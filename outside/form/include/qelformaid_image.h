// Qelformaid's calls for image objects (types 19 and 20) of the display
// tool: scrolling a picture with its window's scroll bars, the size an
// object takes to show its whole picture, the frame drawn around a picture,
// and the Edit commands Cut and Copy of a picture.
//
// A picture's state is the object's DisplayImageState (attribute 140,
// qel/display.h). Scroll positions count window pixels of the zoomed
// picture (position / zoom is the first picture column or row shown); the
// display tool's paint sets each bar's range to the zoomed picture's size
// with the client size as its page.
#pragma once

#include <cstdint>

#include "qelform_render.h"
#include "qelformaid.h"

// A scroll-bar message of the picture in window: message WM_HSCROLL or
// WM_VSCROLL, the bar's code (SB_LINEUP .. SB_ENDSCROLL) and the thumb
// position of SB_THUMBTRACK/SB_THUMBPOSITION. Lines move by 1/8 of the
// client size (at least one pixel), pages by the client size; the
// position stays within the bar's range and the window is repainted when
// it changes. Answers the new position; 0 for a window without a picture
// or a picture that fits its window.
QELFORMAID_API int32_t QelformaidImageCommand(HWND window, uint32_t message, int32_t thumb, uint32_t code);

// The window size that shows the object's whole picture at its zoom: the
// zoomed picture plus the scroll bars the object has (flags 19 and 20) and
// a border (WS_BORDER). A nonzero maxWidth or maxHeight scales the picture
// down, keeping its proportions, until the window fits within them. {0, 0}
// without a picture.
QELFORMAID_API FormExtent QelformaidGetImageSize(FormObject* object, int32_t maxWidth, int32_t maxHeight);

// Draws the crop frame: a one-pixel frame in the window-frame colour along
// the inner edge of the picture's rectangle in its window (dc in window
// pixels). 1 when drawn; 0 without a picture.
QELFORMAID_API uint32_t QelformaidDrawCropFrame(HDC dc, FormObject* object, const uint8_t* state);

// Cut and Copy of an image object: the clipboard, opened on the object's
// window and emptied, is offered CF_DIB, rendered by the window when asked
// (WM_RENDERFORMAT). 1 when offered; 0 without a picture or a clipboard.
QELFORMAID_API uint32_t QelformaidPasteSpecial(FormObject* object);
