// The host's atoms for rich-text views (protocol 25), dispatched by AtomKit.
#pragma once

// Installs the table of protocol 25; 1 when installed.
int RichRegisterAtoms();
// Takes the table and every stream context down again.
void RichEndAtoms();
// Inserts the picture the member chose for insertion, scaled down to fit
// when fit is set (atom 37 and the insert-picture command).
void RichInsertChosenPicture(int fit);

#include <cstdint>

#include "rich_view.h"

enum : uint16_t { ATOM_PROTO_RICH = 25 };

// The face of the selection: the given one when installed, else "Arial".
void RichSetFontFace(RichView* view, const char* face, int ignored);
// The point size of the selection (scaled to the screen with scale).
void RichSetPointSize(RichView* view, int32_t points, int scale, int redraw);
