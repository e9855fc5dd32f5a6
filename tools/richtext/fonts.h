// Faces and sizes of a view's text: the installed TrueType families, setting
// a face or a point size with the size class the markup writer records, the
// size steps of the shortcuts, the font dialog and the input method's font.
#pragma once

#include <cstdint>

#include "rich_view.h"

// Installed TrueType families (made on first use, freed by RichFreeFonts).
void RichEnumFonts(HWND window);
int RichFontInstalled(const char* face);
void RichFreeFonts();
uint8_t RichFontPitchAndFamily(const char* face);
uint8_t RichFontCharset(const char* face);
// The face of the first installed family of the character set, 0 when none.
const char* RichFontForCharset(uint8_t charset);

// The selection's face: the given one when installed, else "Arial".
void RichSetFontFace(RichView* view, const char* face, int ignored);
// The selection's point size (scaled to the screen with scale), then its
// size class and shift.
void RichSetPointSize(RichView* view, int32_t points, int scale, int redraw);
void RichSetEngineSize(HWND window, int32_t pixelHeight, int redraw);
// Size class (style word 31 at the selection) and size shift of a point size.
void RichSizeFromPoints(RichView* view, int32_t points);
struct RichSizeRow {
  int32_t sizeIndex, shift;
};
RichSizeRow RichSizeRowOfPoints(int32_t points);
void RichSetFontFromLogFont(RichView* view, LOGFONT* font);
// The size a step up (grow) or down from points; points when none.
int32_t RichNextPointSize(int32_t points, int grow);
void RichStepPointSize(RichView* view, int grow);
// Font family class (style word 29) of a LOGFONT's pitch-and-family byte.
int16_t RichFamilyClass(uint8_t pitchAndFamily);
// Runs the font dialog for the view of window; 1 when the member chose
// (face copied to face, at most faceSize bytes).
int RichFontDialog(HWND window, char* face, size_t faceSize);
void RichUpdateImeFont(RichView* view);
void RichResetIme(HWND window);
