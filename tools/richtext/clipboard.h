// A view's text leaving and entering through the clipboard and by drag and
// drop: copy puts the selection as plain text (CF_TEXT) and as markup in the
// tool's format "QELMAIL"; paste takes "QELMAIL", else CF_TEXT, else a
// device-independent bitmap (CF_DIB) that becomes a picture; the drag
// manager's handlers accept dropped text, markup and pictures.
#pragma once

#include <cstdint>

#include "qel/packed_dib.h"
#include "qelmove.h"
#include "rich_view.h"
#include "ziqshow.h"

void RichCopy(HWND window, int cut);
void RichPaste(HWND window);
// 1 when CF_TEXT or CF_DIB data is on the clipboard.
int RichCanPaste(HWND window);
void RichRegisterClipboardFormat();
UINT RichClipboardFormat();
// The markup of the selection in a shareable global block one byte longer
// than the markup (the last byte zero); 0 on failure (the member is told).
// *outLength the markup's length. At most the first 32000 characters of a
// selection longer than 32700 are written (the member is told).
HGLOBAL RichSelectionToMarkup(RichView* view, HWND window, uint32_t* outLength);
// Plain text for CF_TEXT: up to the first "<BINARY>", a CR not followed by
// LF widened to CR LF, zero-terminated.
HGLOBAL RichClipboardText(const char* text, uint32_t length);
// A copy in which every CR LF before the first "<BINARY>" became CR, the
// rest copied unchanged; zero-terminated. *outLength the new length.
HGLOBAL RichJoinLineEnds(const char* text, uint32_t length, uint32_t* outLength);
// Occurrences of "<IMG " in the markup.
uint32_t RichCountPictures(RichView* view, const char* markup, uint32_t length);
// The picture of a packed DIB: its ZIQ data and size (fitted to 320
// pixels), 0 when it cannot be made.
PackedDib* RichDibToPicture(RichView* view, HGLOBAL dib, uint8_t** data, uint32_t* length, int32_t* width,
                            int32_t* height);

// The drag manager's handlers of every view window.
int32_t RichDragTracking(uint32_t message, HWND window, void* reference, QelDragRef drag);
int32_t RichDragReceive(HWND window, void* object, QelDragRef drag);
// The right and bottom bounds of a picture from the player's information;
// 1, or 0 with both 0.
int RichPictureSize(const uint8_t* data, uint32_t length, int32_t* right, int32_t* bottom);

// The picture calls the paste relies on (the conversion to ZIQ, the picture
// insertion and the 320-pixel rule).
PackedDib* ConvertImageToZiq(const uint8_t* data, uint32_t length, uint8_t** ziq, uint32_t* ziqLength,
                             ZiqshowPlayer** player, uint32_t ignored, int32_t width, int32_t height);
int AddPicture(HWND window, const char* name, int32_t border, int32_t alignment, int32_t width, int32_t height,
               PackedDib* picture, uint8_t* data, uint32_t length, const char* source, ZiqshowPlayer* player, int fit);
int ClampPictureSize(RichView* view, int32_t* width, int32_t* height);
