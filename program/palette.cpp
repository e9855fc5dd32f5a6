// The application palette (256 fixed colours) and the colour depth the
// client works in.
#include <cstddef>

#include "program_internal.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/settings.h"

namespace {

const BYTE kLow[17][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128},    {128, 0, 128},
    {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240}, {200, 172, 179}, {186, 160, 167},
    {179, 136, 140}, {66, 154, 167},  {47, 126, 136},  {26, 95, 103},   {0, 55, 60}};
const BYTE kGreys[21] = {5, 10, 20, 30, 40, 60, 70, 80, 90, 110, 120, 140, 160, 170, 180, 214, 224, 234, 240, 244, 249};
const BYTE kHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                           {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};

bool IsCorner(int r, int g, int b) {
  auto edge = [](int v) { return v == 0 || v == 5; };
  return edge(r) && edge(g) && edge(b);
}

// On a palette screen the palette is made to match the system palette entry
// for entry, so that drawing with it needs no translation: the system
// palette is reset, the palette realised on the screen and read back; the
// static colours at both ends keep flag 0, the rest may not be collapsed.
void MakeIdentityPalette(HPALETTE palette, LOGPALETTE* block) {
  HDC screen = GetDC(nullptr);
  int deviceColours = GetDeviceCaps(screen, NUMCOLORS);
  if (deviceColours > 0 && deviceColours <= 256) {
    SetSystemPaletteUse(screen, SYSPAL_NOSTATIC);
    SetSystemPaletteUse(screen, SYSPAL_STATIC);
    HPALETTE old = SelectPalette(screen, palette, FALSE);
    RealizePalette(screen);
    int size = GetDeviceCaps(screen, SIZEPALETTE);
    if (size > 256) size = 256;
    if (size > 0) {
      UINT read = GetSystemPaletteEntries(screen, 0, static_cast<UINT>(size), block->palPalEntry);
      if (read == static_cast<UINT>(size)) {
        int statics = deviceColours / 2;
        for (int i = 0; i < size; ++i)
          block->palPalEntry[i].peFlags = (i < statics || i >= size - statics) ? 0 : PC_NOCOLLAPSE;
        block->palNumEntries = static_cast<WORD>(size);
        ResizePalette(palette, static_cast<UINT>(size));
        SetPaletteEntries(palette, 0, static_cast<UINT>(size), block->palPalEntry);
      }
    }
    if (old) SelectPalette(screen, old, FALSE);
  }
  ReleaseDC(nullptr, screen);
}

}  // namespace

void PaletteColour(int index, BYTE* red, BYTE* green, BYTE* blue) {
  if (index < 17) {
    *red = kLow[index][0], *green = kLow[index][1], *blue = kLow[index][2];
  } else if (index < 225) {
    int n = 17;
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) {
          if (IsCorner(r, g, b)) continue;
          if (n++ == index) {
            *red = static_cast<BYTE>(r * 51), *green = static_cast<BYTE>(g * 51), *blue = static_cast<BYTE>(b * 51);
            return;
          }
        }
  } else if (index < 246) {
    *red = *green = *blue = kGreys[index - 225];
  } else {
    int i = index - 246;
    *red = kHigh[i][0], *green = kHigh[i][1], *blue = kHigh[i][2];
  }
}

uint32_t ChooseColorBits() {
  int32_t mode = QelGetPrivateProfileInt("Qelmain", "COLORMODE", 0, nullptr);
  if (mode == 1) return 8;
  if (mode != 0) return 24;
  HDC screen = GetDC(nullptr);
  int bits = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
  int colours = GetDeviceCaps(screen, NUMCOLORS);
  ReleaseDC(nullptr, screen);
  if (bits > 8 || colours > 256) return 24;
  if (bits > 7) return 8;
  return 4;
}

uint32_t BuildAppPalette() {
  GlobalEnv* env = GetGlobalEnv();
  size_t size = offsetof(LOGPALETTE, palPalEntry) + 256 * sizeof(PALETTEENTRY);
  auto* block = static_cast<LOGPALETTE*>(Mem_StdAlloc2(size, 0));
  if (!block) return 0;
  block->palVersion = 0x300;
  block->palNumEntries = 256;
  for (int i = 0; i < 256; ++i) {
    PALETTEENTRY& e = block->palPalEntry[i];
    PaletteColour(i, &e.peRed, &e.peGreen, &e.peBlue);
    e.peFlags = 0;
  }
  HPALETTE palette = CreatePalette(block);
  if (!palette) {
    Mem_Free2(block);
    return 0;
  }
  MakeIdentityPalette(palette, block);
  if (env->hPalette) DeleteObject(env->hPalette);
  if (env->paletteEntries) Mem_Free2(env->paletteEntries);
  env->hPalette = palette;
  env->paletteEntries = block;
  return 1;
}
