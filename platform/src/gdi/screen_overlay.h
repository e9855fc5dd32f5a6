// The desktop's drawing layer over the screen (screen_overlay.cpp).
#pragma once

#include "gdi/gdi_private.h"
#include "plat/snapshot.h"

namespace plat::gdi {

bool IsDesktop(HWND hwnd);
// Around a DC of the desktop: when it is first drawn on or read, and after
// it is released.
void OverlayPrepare(HWND desktop);
void OverlaySettle(HWND desktop);
// The windows composed bottom to top over the desktop colour, without the
// desktop's drawing (snapshot.cpp).
void ComposeScreen(SnapshotImage* out);
// The marked pixels over image, whose (0, 0) is the screen's (left, top);
// with the drawing lock held.
void OverlayApply(SnapshotImage* image, int left, int top);

}  // namespace plat::gdi
