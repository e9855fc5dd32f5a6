// The headless screen's format: its size and whether it is a true-colour
// screen (32 bits per pixel), a 256-colour palette screen (8 bits per pixel,
// 20 static colours, RC_PALETTE) or a 16-colour screen (4 bits per pixel,
// the 16 standard VGA colours, fixed: no RC_PALETTE). GetDeviceCaps, colour
// matching and the system palette follow it. Default: true colour, 1024 x 768, 96 dpi.
// The size is the window manager's screen size (plat/screen.h): setting it
// here sets it there too.
#pragma once

namespace plat {

enum class ScreenColors { TrueColor, Palette256, Colors16 };

struct ScreenCaps {
  int width;
  int height;
  ScreenColors colors;
};

ScreenCaps ScreenGetCaps();
// Switching the colour mode resets the system palette to its static colours.
void ScreenSetCaps(const ScreenCaps& caps);
// True on a palette screen.
bool ScreenHasPalette();
// True when what is drawn on the screen lands on the nearest of a limited
// set of colours: on a palette screen and on a 16-colour screen.
bool ScreenMapsColors();

}  // namespace plat
