// The output set-up of continuous-tone strips. The general set-up maps
// blue-green-red rows; for palette output without a gamma table the strips
// instead hand over Y-Cb-Cr rows and are mapped in that space, against the
// image's own Y-Cb-Cr palette or the caller's palette converted to
// Y-Cb-Cr, with luma counting twice in the distance: the conversion to
// blue-green-red is saved, and the nearest entry is the one that looks
// nearest.
#include <cstring>

#include "ct_state.h"
#include "output_colour.h"
#include "output_mapping.h"

namespace ziq {

VY_STATUS CtSetUpOutput(ParseContext* ctx, CtState* st, uint32_t pixels) {
  st->yccRows = false;
  ImageState* im = ctx->image;
  VY_STATUS r = SetUpOutput(ctx, pixels, im->dither);
  if (r != 0) return r;
  if (im->paletteMode == VY_PALETTE_MODE_TRUE_COLOR || im->gammaOn || im->sourceCount > 0 || !im->inverseMap)
    return 0;
  // The rows reach the mapping swapped to Cr, Cb, Y, so that c2 is luma.
  uint32_t words[256];
  uint32_t count = 0;
  if (im->paletteMode == VY_PALETTE_MODE_IMAGE && st->yccCount > 0 && st->yccCount == im->paletteCount) {
    count = st->yccCount;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = st->yccPalette + 3 * i;
      words[i] = PackColour(e[2], e[1], e[0]);
    }
  } else if (im->paletteMode == VY_PALETTE_MODE_CALLER && !(im->shared && im->shared->mapBlock)) {
    count = im->paletteCount;
    uint8_t entries[256 * 3];  // B,G,R, then Y,Cb,Cr
    for (uint32_t i = 0; i < count; ++i) {
      entries[3 * i] = im->palette[4 * i + 2];
      entries[3 * i + 1] = im->palette[4 * i + 1];
      entries[3 * i + 2] = im->palette[4 * i];
    }
    ConvertPaletteBgrToYcc(entries, 1, count, 0, 3);
    for (uint32_t i = 0; i < count; ++i) words[i] = PackColour(entries[3 * i + 2], entries[3 * i + 1], entries[3 * i]);
  } else {
    return 0;
  }
  if (count == 0) return 0;
  if (SetUpMapping(im->mapping, pixels, words, count, nullptr, im->inverseMap, kRowKind24, nullptr, 0,
                   static_cast<int32_t>(3 * pixels), static_cast<int32_t>(pixels), im->dither, true, true) != 0)
    return VYD_BAD_PARAM;
  st->yccRows = true;
  return 0;
}

}  // namespace ziq
