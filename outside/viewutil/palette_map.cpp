// Palette mappings: a picture of at most 8 bits per pixel has the colours of
// its colour table replaced by the nearest colours of a named palette (the
// application's palette or one kept in a database record).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "qel/database.h"
#include "qel/global_env.h"
#include "qelviewutil_image.h"

namespace {

struct MapRgb {
  uint8_t r, g, b;
};
// A mapping: the palette a picture's colours are mapped to, kept by id.
struct PaletteMapping {
  uint16_t id;
  std::vector<MapRgb> palette;
};
std::vector<PaletteMapping>& PaletteMappings() {
  static std::vector<PaletteMapping> mappings;
  return mappings;
}
uint16_t g_lastMappingId = 0;

std::vector<PaletteMapping>::iterator FindMapping(uint16_t id) {
  auto& all = PaletteMappings();
  return std::find_if(all.begin(), all.end(), [&](const PaletteMapping& m) { return m.id == id; });
}

// The colour table's entry count of a picture of 1 to 8 bits; 0 otherwise.
uint32_t MappedTableCount(const BITMAPINFOHEADER* h) {
  if (h == nullptr || h->biBitCount == 0 || h->biBitCount > 8) return 0;
  return std::min<uint32_t>(h->biClrUsed != 0 ? h->biClrUsed : 1u << h->biBitCount, 256);
}

// The palette value names: 1 the application palette, else the GID of a
// record of RGB triples (at most 256). Empty when it names none.
std::vector<MapRgb> MappedPalette(uint32_t value) {
  std::vector<MapRgb> colours;
  if (value == 1) {
    const GlobalEnv* env = GetGlobalEnv();
    if (env == nullptr || env->hPalette == nullptr) return colours;
    PALETTEENTRY entries[256];
    const UINT count = GetPaletteEntries(env->hPalette, 0, 256, entries);
    for (UINT i = 0; i < count && i < 256; ++i)
      colours.push_back({entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
    return colours;
  }
  // A record longer than 256 colours does not fit the buffer and reads as
  // nothing.
  uint8_t bytes[256 * 3];
  uint32_t length = 0;
  if (value == 0 || DB_GetSized(value, bytes, sizeof bytes, &length) == nullptr) return colours;
  if (length == 0 || length > sizeof bytes || length % 3 != 0) return colours;
  for (uint32_t i = 0; i < length; i += 3) colours.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  return colours;
}

// The palette colour nearest to (r, g, b) by squared distance; the first
// of equally near ones.
MapRgb NearestColour(const std::vector<MapRgb>& palette, uint8_t r, uint8_t g, uint8_t b) {
  MapRgb best = palette.front();
  int64_t bestDistance = -1;
  for (const MapRgb& c : palette) {
    const int64_t dr = int(c.r) - r, dg = int(c.g) - g, db = int(c.b) - b;
    const int64_t distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

uint16_t QelviewutilMapPalette(const BITMAPINFOHEADER* header, uint32_t value) {
  if (MappedTableCount(header) == 0) return 0;
  std::vector<MapRgb> palette = MappedPalette(value);
  if (palette.empty()) return 0;
  // A fresh nonzero id not in use.
  uint16_t id = g_lastMappingId;
  do {
    id = static_cast<uint16_t>(id + 1);
  } while (id == 0 || FindMapping(id) != PaletteMappings().end());
  g_lastMappingId = id;
  PaletteMappings().push_back({id, std::move(palette)});
  return id;
}

void QelviewutilApplyPalette(HWND window, uint16_t mapping, BITMAPINFOHEADER* header) {
  auto found = FindMapping(mapping);
  const uint32_t count = MappedTableCount(header);
  if (found == PaletteMappings().end() || count == 0) return;
  // The colour table (B, G, R, reserved) follows the header.
  uint8_t* table = reinterpret_cast<uint8_t*>(header) + header->biSize;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* entry = table + 4 * i;
    const MapRgb c = NearestColour(found->palette, entry[2], entry[1], entry[0]);
    entry[0] = c.b;
    entry[1] = c.g;
    entry[2] = c.r;
  }
  if (window != nullptr) InvalidateRect(window, nullptr, FALSE);
}

void QelviewutilFreePaletteMapping(uint16_t mapping) {
  auto found = FindMapping(mapping);
  if (found != PaletteMappings().end()) PaletteMappings().erase(found);
}
