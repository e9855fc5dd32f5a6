// Painting a view without flicker: page colour, tiled background picture
// and quote bands into an off-screen bitmap, the engine's text over them,
// then one copy to the window. A static view paints its form behind it.
#pragma once

#include <cstdint>

#include "embed_entries.h"

int RichPaint(RichView* view, HWND window);
void RichPaintBackground(RichView* view, HDC dc, int32_t xOffset, int32_t yOffset, int32_t left, int32_t top,
                         int32_t right, int32_t bottom);
void RichTileBackground(HWND window, HDC dc, int32_t xOffset, int32_t yOffset, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, const PackedDib* picture);
void RichPaintQuoteBands(RichView* view, HWND window, HDC dc, int32_t xOffset, int32_t yOffset);
void RichResetQuoteBands(RichView* view);
void RichAutoScroll(RichView* view, HWND window, const PgAutoScrollRequest* event);
void RichDrawBar(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int noFill);
