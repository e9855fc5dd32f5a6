// The pending style of the markup reader: the effects of tags on the text
// that follows, collected in one style and paragraph format (with their
// masks) and applied to the insertion point just before the next text goes
// in. One for the whole tool, bound to one engine reference at a time; the
// view's pendingStyleDepth counts the open sets.
#pragma once

#include <cstdint>

#include "rich_view.h"

void BeginPendingStyle(RichView* view, PgRef engine);
void ApplyPendingStyle(RichView* view, PgRef engine, int redraw);
void SetPendingAlignment(RichView* view, PgRef engine, int16_t alignment);
// points: whole points; sizeIndex -1 lets the size class follow the points.
void SetPendingPointSize(RichView* view, int32_t points, int32_t sizeIndex, PgRef engine);
void SetPendingTextColor(RichView* view, PgRef engine, COLORREF color);
void SetPendingBackColor(RichView* view, PgRef engine, COLORREF color);
// word is a style word (PG_STYLE_BOLD, PG_STYLE_ITALIC ... or 28 to 31).
void SetPendingWord(RichView* view, PgRef engine, int word, int16_t value);
// The face when installed, else "Arial", set at once at the insertion point.
void SetFaceByName(RichView* view, const char* face, PgRef engine, int redraw);
// Size class (1..7) of a point size, and the size step it keeps.
int32_t SizeClassOfPoints(int32_t points);
int32_t SizeStepOfClass(int32_t sizeClass);
