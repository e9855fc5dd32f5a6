// The binary section behind markup: "<DATA ID=...>" parts routed to the
// picture entries that wait for them, fed to the player as they arrive.
#pragma once

#include <cstdint>

#include "rich_view.h"

// Routes what is pending in the view's binary section; piece is the last
// piece added to the pending text (already in it).
void RouteBinaryParts(HWND window, RichView* view, const char* piece, uint32_t length);
// Takes a whole binary section (from "<BINARY>"'s end on) as the pending
// text and routes it.
void SetBinaryMarkup(RichView* view, HWND window, const char* data, uint32_t length);
// Gives bytes of the open part to its picture entry.
void AppendPictureBytes(HWND window, RichView* view, const uint8_t* bytes, uint32_t count);

// Bytes a part may bring beyond what its picture's tag declared (a
// background counts as loaded within 40 bytes of it).
enum : uint32_t { kPartSlack = 64 };
