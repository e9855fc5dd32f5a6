// The screen's format, the system palette of a 256-colour screen, the fixed
// colours of a 16-colour screen, logical
// palettes and their realisation, colour matching, system colours.
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "gdi/gdi_private.h"
#include "gdi/user_calls.h"
#include "plat/screen_caps.h"

namespace plat::gdi {

namespace {

// The first ten and last ten entries of the default palette are the static
// colours of a palette screen.
constexpr int kStaticLow = 10;

// The 16 standard VGA colours, in the order a 16-colour screen keeps them:
// the eight dark ones with dark grey, light grey, then the eight bright ones.
constexpr PALETTEENTRY kVga16[16] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {128, 128, 128, 0},
    {192, 192, 192, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
constexpr int kVgaCount = 16;

// Shared by every DC. A colour in sys counts only where used is set for the same slot; a clear
// flag means the slot is free to claim. The nearest cache is derived from both arrays, so code
// that changes a slot must also clear the cache.
struct ScreenState {
  ScreenCaps caps{1024, 768, ScreenColors::TrueColor};
  PALETTEENTRY sys[256] = {};
  bool used[256] = {};
  UINT use = SYSPAL_STATIC;
  HPALETTE foreground = nullptr;  // the palette last realised in the foreground
  std::unordered_map<uint32_t, uint32_t> nearest;  // colour -> colour on the screen
};

// The state is allocated once and is not deleted here, so references to it stay valid even while
// other statics are being destroyed at exit.
ScreenState& Screen() {
  static ScreenState* s = new ScreenState;
  return *s;
}

// Packs a colour as 0xRRGGBB and drops peFlags, so two entries that differ only in flags compare
// equal. {255, 128, 0} becomes 0xFF8000.
uint32_t EntryColor(const PALETTEENTRY& e) {
  return (static_cast<uint32_t>(e.peRed) << 16) | (static_cast<uint32_t>(e.peGreen) << 8) |
         e.peBlue;
}

// Squared distance between two 0xRRGGBB colours. The largest result is 3 * 255 * 255 = 195075,
// which fits an int and stays below the UINT_MAX that the searches start from.
uint32_t Distance(uint32_t a, uint32_t b) {
  int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
  int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
  int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

// With SYSPAL_STATIC the slots 0 to 9 and 246 to 255 are fixed; in the other modes only 0 and 255
// are. The answer depends on Screen().use, so that must be set before this is asked.
bool IsStaticIndex(int i) {
  if (Screen().use == SYSPAL_STATIC) return i < kStaticLow || i >= 256 - kStaticLow;
  return i == 0 || i == 255;
}

// The system palette with only its static colours; on a 16-colour screen,
// its 16 fixed colours.
void ResetSystemPalette() {
  ScreenState& s = Screen();
  const Palette* def = LookupAs<Palette>(Stock(DEFAULT_PALETTE), OBJ_PAL);
  for (int i = 0; i < 256; i++) {
    s.sys[i] = PALETTEENTRY{0, 0, 0, 0};
    s.used[i] = false;
  }
  // With no foreground palette on record, the next foreground realisation claims its slots afresh
  // instead of trusting an old mapping.
  s.foreground = nullptr;
  s.nearest.clear();
  if (s.caps.colors == ScreenColors::Colors16) {
    for (int i = 0; i < kVgaCount; i++) {
      s.sys[i] = kVga16[i];
      s.used[i] = true;
    }
    return;
  }
  // The default palette's entries 0 to 9 go to the same slots, and entries 10 to 19 go to the top
  // end: i = 0 puts entry 19 in slot 255, and i = 9 puts entry 10 in slot 246.
  for (int i = 0; i < kStaticLow; i++) {
    s.sys[i] = def->entries[static_cast<size_t>(i)];
    s.sys[255 - i] = def->entries[static_cast<size_t>(19 - i)];
  }
  for (int i = 0; i < 256; i++) s.used[i] = IsStaticIndex(i);
  // Without the full static set only the two end slots are reserved, and they must be black and
  // white. Slots 1 to 9 and 246 to 254 keep their colours but are free for a palette to claim.
  if (s.use != SYSPAL_STATIC) {
    s.sys[0] = PALETTEENTRY{0, 0, 0, 0};
    s.sys[255] = PALETTEENTRY{255, 255, 255, 0};
  }
}

// Looks only at used slots. The strict comparison gives a tie to the lowest slot, and slot 0 is
// the answer if no slot is used.
int NearestSystemIndex(uint32_t rgb) {
  ScreenState& s = Screen();
  int best = 0;
  uint32_t bestD = UINT_MAX;
  for (int i = 0; i < 256; i++) {
    if (!s.used[i]) continue;
    uint32_t d = Distance(rgb, EntryColor(s.sys[i]));
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

bool g_systemPaletteReady = false;

// Fills the system palette on first need. The flag makes this happen once, since a second reset
// would wipe out the colours that palettes have realised since.
void EnsureSystemPalette() {
  if (!g_systemPaletteReady) {
    g_systemPaletteReady = true;
    ResetSystemPalette();
  }
}

}  // namespace

// The colour a pixel takes on the screen: unchanged on a true-colour
// screen, else the nearest colour of the system palette's used entries (the
// 16 fixed colours of a 16-colour screen).
uint32_t ScreenMapColor(uint32_t rgb) {
  ScreenState& s = Screen();
  if (s.caps.colors == ScreenColors::TrueColor) return rgb;
  EnsureSystemPalette();
  auto it = s.nearest.find(rgb);
  if (it != s.nearest.end()) return it->second;
  uint32_t c = EntryColor(s.sys[NearestSystemIndex(rgb)]);
  // Drops the whole cache once it holds more than 65536 colours, which bounds its memory. A
  // dropped colour is simply searched for again.
  if (s.nearest.size() > 65536) s.nearest.clear();
  s.nearest[rgb] = c;
  return c;
}

// A null DC, or one whose palette handle no longer resolves, falls back to the default palette.
const Palette* DcPalette(const Dc* dc) {
  const Palette* p = dc ? LookupAs<Palette>(dc->st.palette, OBJ_PAL) : nullptr;
  if (!p) p = LookupAs<Palette>(Stock(DEFAULT_PALETTE), OBJ_PAL);
  return p;
}

COLORREF SysColor(int index) {
  if (::GetSysColor) return ::GetSysColor(index);
  // The classic system colours, for use without the window manager.
  static const COLORREF kColors[25] = {
      RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128),
      RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),
      RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),
      RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),
      RGB(255, 255, 225)};
  // Outside the 25 known colours the answer is 0, which is black.
  if (index < 0 || index >= 25) return 0;
  return kColors[index];
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace plat {

// The size is the window manager's when it is there, so that
// GetSystemMetrics and GetDeviceCaps agree.
ScreenCaps ScreenGetCaps() {
  // The window manager is asked before the GDI lock is taken. If it is absent or reports no usable
  // size, the stored width and height stand; the colour format always comes from the stored caps.
  int w = 0, h = 0;
  if (::QelScreenGetSize) ::QelScreenGetSize(&w, &h);
  GdiLock lock(GdiMutex());
  ScreenCaps caps = Screen().caps;
  if (w > 0 && h > 0) {
    caps.width = w;
    caps.height = h;
  }
  return caps;
}

void ScreenSetCaps(const ScreenCaps& caps) {
  if (::QelScreenSetSize) ::QelScreenSetSize(caps.width, caps.height);
  GdiLock lock(GdiMutex());
  Screen().caps = caps;
  // The use must be set before the reset, because ResetSystemPalette picks the static slots by it.
  Screen().use = SYSPAL_STATIC;
  ResetSystemPalette();
  // Marks the palette as filled, so that EnsureSystemPalette does not reset it again later.
  g_systemPaletteReady = true;
}

bool ScreenHasPalette() {
  GdiLock lock(GdiMutex());
  return Screen().caps.colors == ScreenColors::Palette256;
}

// True for 256 and for 16 colours, while ScreenHasPalette is true for 256 only. Both take the GDI
// lock although drawing code calls them with it already held, so the lock must allow the same
// thread to take it again.
bool ScreenMapsColors() {
  GdiLock lock(GdiMutex());
  return Screen().caps.colors != ScreenColors::TrueColor;
}

}  // namespace plat

namespace {

Palette* LookupPal(HPALETTE h) { return LookupAs<Palette>(h, OBJ_PAL); }

// Whether the palette's colours still sit where its last realisation put them.
bool MappingIntact(const Palette& pal) {
  ScreenState& s = Screen();
  // The sizes differ when the palette was not realised yet or has grown since, so it must be
  // realised again.
  if (pal.mapping.size() != pal.entries.size()) return false;
  for (size_t i = 0; i < pal.entries.size(); i++) {
    // An explicit entry names a slot, not a colour, so there is no colour to compare.
    if (pal.entries[i].peFlags & PC_EXPLICIT) continue;
    int k = pal.mapping[i];
    if (k < 0 || k > 255 || !s.used[k] ||
        EntryColor(s.sys[k]) != EntryColor(pal.entries[i]))
      return false;
  }
  return true;
}

// A window's DC realises in the foreground only while its top-level window
// is the foreground window, as on Windows; DCs without a window always may.
bool IsForegroundDc(const Dc* dc) {
  if (!dc->hwnd || !::GetForegroundWindow) return true;
  HWND top = dc->hwnd;
  // Climbs from a child window to its top-level window, because GetForegroundWindow answers with a
  // top-level one. A window without WS_CHILD ends the climb.
  while (::GetParent && ::GetWindowLong && (::GetWindowLong(top, GWL_STYLE) & WS_CHILD)) {
    HWND parent = ::GetParent(top);
    if (!parent) break;
    top = parent;
  }
  return ::GetForegroundWindow() == top;
}

// Carries what the WM_PALETTECHANGED broadcast needs out of the locked block in RealizePalette.
struct PaletteChange {
  bool changed = false;
  HWND from = nullptr;
};

// EnumWindows calls this for each top-level window; lParam holds the window that realised.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK SendPaletteChanged(HWND hwnd, LPARAM lParam) {
  ::SendMessage(hwnd, WM_PALETTECHANGED, static_cast<WPARAM>(lParam), 0);
  return TRUE;
}

}  // namespace

// The entries are copied, so the caller may free its LOGPALETTE afterwards. An empty palette is
// refused.
WINAPI_EXPORT HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiLock lock(GdiMutex());
  Palette* p = new Palette;
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return static_cast<HPALETTE>(Register(p, OBJ_PAL));
}

// Builds the 20 static colours at both ends and a 6 x 6 x 6 colour cube from slot 10. The cube
// takes 216 slots, 10 to 225, so slots 226 to 245 stay black.
WINAPI_EXPORT HPALETTE CreateHalftonePalette(HDC) {
  GdiLock lock(GdiMutex());
  Palette* p = new Palette;
  const Palette* def = LookupAs<Palette>(Stock(DEFAULT_PALETTE), OBJ_PAL);
  p->entries.assign(256, PALETTEENTRY{0, 0, 0, 0});
  for (int i = 0; i < 10; i++) {
    p->entries[static_cast<size_t>(i)] = def->entries[static_cast<size_t>(i)];
    p->entries[static_cast<size_t>(255 - i)] = def->entries[static_cast<size_t>(19 - i)];
  }
  // The loops put a cube colour at 10 + 36r + 6g + b, with channel steps of 51. For r = g = b = 5
  // that is slot 225, holding 255, 255, 255.
  int k = 10;
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++)
        p->entries[static_cast<size_t>(k++)] = PALETTEENTRY{
            static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51), 0};
  return static_cast<HPALETTE>(Register(p, OBJ_PAL));
}

WINAPI_EXPORT HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL forceBackground) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc || !LookupPal(pal)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HPALETTE old = dc->st.palette;
  if (old != pal) SelectInto(dc, pal);
  // Stored even when the palette is already selected, so selecting it again can switch a DC
  // between foreground and background realisation.
  dc->paletteBackground = forceBackground != FALSE;
  return old;
}

// Gives each entry of the DC's palette a slot in the system palette and returns how many entries
// got a different slot than last time. The placing runs under the GDI lock; the broadcast follows
// after it is released. Stock palettes and screens without 256 colours return 0 and change
// nothing.
WINAPI_EXPORT UINT RealizePalette(HDC hdc) {
  PaletteChange change;
  UINT count = 0;
  {
    GdiLock lock(GdiMutex());
    Dc* dc = LookupDc(hdc);
    if (!dc) return GDI_ERROR;
    Palette* pal = LookupPal(dc->st.palette);
    if (!pal || pal->stock) return 0;
    ScreenState& s = Screen();
    if (s.caps.colors != plat::ScreenColors::Palette256) return 0;
    EnsureSystemPalette();
    PALETTEENTRY before[256];
    bool usedBefore[256];
    // Kept so that the end of the block can tell whether the screen's palette really changed, and
    // so whether to broadcast.
    std::memcpy(before, s.sys, sizeof(before));
    std::memcpy(usedBefore, s.used, sizeof(usedBefore));
    // A foreground palette takes the whole free part of the system palette,
    // unless it already holds it unchanged: realising it again changes
    // nothing, so windows answering WM_PALETTECHANGED cannot keep each
    // other realising for ever.
    bool foreground = !dc->paletteBackground && IsForegroundDc(dc);
    if (foreground && (s.foreground != pal->handle || !MappingIntact(*pal))) {
      // Only the flags are cleared; the old colours stay in sys until an entry overwrites them. A
      // background palette skips this step and makes do with the slots that are still free.
      for (int i = 0; i < 256; i++)
        if (!IsStaticIndex(i)) s.used[i] = false;
    }
    if (foreground) s.foreground = static_cast<HPALETTE>(pal->handle);
    std::vector<int> mapping(pal->entries.size(), 0);
    for (size_t i = 0; i < pal->entries.size(); i++) {
      const PALETTEENTRY& e = pal->entries[i];
      // The slot is the low byte of the index held in peRed and peGreen, so peRed = 12 gives slot
      // 12. No slot is claimed.
      if (e.peFlags & PC_EXPLICIT) {
        mapping[i] = (e.peRed | (e.peGreen << 8)) & 0xFF;
        continue;
      }
      uint32_t c = EntryColor(e);
      int found = -1;
      // An entry first shares a used slot of exactly its colour. PC_NOCOLLAPSE and PC_RESERVED
      // entries skip this search and try for a slot of their own; AnimatePalette will overwrite
      // the slot of a reserved one.
      if (!(e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED)))
        for (int k = 0; k < 256 && found < 0; k++)
          if (s.used[k] && EntryColor(s.sys[k]) == c) found = k;
      // Otherwise it claims the lowest free slot, marked used at once so the next entry cannot
      // take it too.
      if (found < 0)
        for (int k = 0; k < 256 && found < 0; k++)
          if (!s.used[k]) {
            found = k;
            s.sys[k] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
            s.used[k] = true;
          }
      // Nothing is free, so the entry settles for the nearest used colour. With 20 static slots
      // there are 236 to claim: of 256 distinct colours that match no static one, the first 236
      // get slots and the last 20 land here.
      if (found < 0) found = NearestSystemIndex(c);
      mapping[i] = found;
    }
    // An entry with no earlier slot counts as changed, so a first realisation counts them all.
    for (size_t i = 0; i < mapping.size(); i++)
      if (i >= pal->mapping.size() || pal->mapping[i] != mapping[i]) count++;
    pal->mapping = mapping;
    if (std::memcmp(before, s.sys, sizeof(before)) != 0 ||
        std::memcmp(usedBefore, s.used, sizeof(usedBefore)) != 0) {
      // The cached answers were searched in the old slots and could now name colours that are
      // gone.
      s.nearest.clear();
      change.changed = true;
      change.from = dc->hwnd;
      if (change.from && ::GetParent) {
        // The message names the top-level window that realised.
        while (HWND parent = ::GetParent(change.from)) {
          // GetParent also returns the owner of a popup, so the climb stops at the first window
          // without WS_CHILD.
          if (!::GetWindowLong || !(::GetWindowLong(change.from, GWL_STYLE) & WS_CHILD)) break;
          change.from = parent;
        }
      }
    }
  }
  // Sent with the GDI lock released, because the windows answer by calling back into GDI, possibly
  // on other threads, which would block while this one waited for them.
  if (change.changed && ::EnumWindows && ::SendMessage)
    ::EnumWindows(SendPaletteChanged, reinterpret_cast<LPARAM>(change.from));
  return count;
}

WINAPI_EXPORT UINT GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
  GdiLock lock(GdiMutex());
  Palette* pal = LookupPal(h);
  if (!pal || pal->entries.empty()) return CLR_INVALID;
  // A top byte of 1 marks a palette index in the low word, which is clamped to the last entry:
  // 0x01000020 on a palette of 16 entries gives 15.
  if ((color >> 24) == 1) return std::min<UINT>(color & 0xFFFF, static_cast<UINT>(pal->entries.size() - 1));
  // COLORREF has red in the low byte, while Distance wants it in bits 16 to 23, so 0x0000FF
  // becomes 0xFF0000.
  uint32_t c = ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
  UINT best = 0;
  uint32_t bestD = UINT_MAX;
  for (size_t i = 0; i < pal->entries.size(); i++) {
    uint32_t d = Distance(c, EntryColor(pal->entries[i]));
    if (d < bestD) {
      bestD = d;
      best = static_cast<UINT>(i);
    }
  }
  return best;
}

WINAPI_EXPORT COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) return CLR_INVALID;
  // The colour is resolved through the DC's palette first and then mapped to the screen, and the
  // result is turned back into COLORREF order.
  uint32_t c = ScreenMapColor(ResolveColor(dc, color));
  return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

WINAPI_EXPORT UINT GetPaletteEntries(HPALETTE h, UINT start, UINT count, LPPALETTEENTRY entries) {
  GdiLock lock(GdiMutex());
  Palette* pal = LookupPal(h);
  if (!pal) return 0;
  UINT n = static_cast<UINT>(pal->entries.size());
  // Without a buffer the call only reports the number of entries.
  if (!entries) return n;
  if (start >= n) return 0;
  // The start check above keeps n - start from wrapping below zero.
  count = std::min(count, n - start);
  std::copy_n(pal->entries.begin() + start, count, entries);
  return count;
}

WINAPI_EXPORT UINT SetPaletteEntries(HPALETTE h, UINT start, UINT count,
                                     const PALETTEENTRY* entries) {
  GdiLock lock(GdiMutex());
  Palette* pal = LookupPal(h);
  if (!pal || pal->stock || !entries) return 0;
  UINT n = static_cast<UINT>(pal->entries.size());
  if (start >= n) return 0;
  count = std::min(count, n - start);
  // Only the logical palette changes here. The system palette keeps the old colours until
  // RealizePalette runs and MappingIntact finds that they no longer match.
  std::copy_n(entries, count, pal->entries.begin() + start);
  return count;
}

WINAPI_EXPORT BOOL AnimatePalette(HPALETTE h, UINT start, UINT count, const PALETTEENTRY* entries) {
  GdiLock lock(GdiMutex());
  Palette* pal = LookupPal(h);
  if (!pal || !entries) return FALSE;
  UINT n = static_cast<UINT>(pal->entries.size());
  ScreenState& s = Screen();
  for (UINT i = 0; i < count && start + i < n; i++) {
    PALETTEENTRY& e = pal->entries[start + i];
    // Only entries made for animation change, in place on the screen too.
    if (!(e.peFlags & PC_RESERVED)) continue;
    // peFlags is left alone, so the entry stays PC_RESERVED and can be animated again.
    e.peRed = entries[i].peRed;
    e.peGreen = entries[i].peGreen;
    e.peBlue = entries[i].peBlue;
    // An entry that has no slot yet changes in the logical palette only. Static slots are not
    // overwritten either.
    if (start + i < pal->mapping.size()) {
      int k = pal->mapping[start + i];
      if (k >= 0 && k < 256 && !IsStaticIndex(k)) {
        s.sys[k] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
        s.nearest.clear();
      }
    }
  }
  return TRUE;
}

WINAPI_EXPORT BOOL ResizePalette(HPALETTE h, UINT entries) {
  GdiLock lock(GdiMutex());
  Palette* pal = LookupPal(h);
  if (!pal || pal->stock || entries == 0 || entries > 65535) return FALSE;
  pal->entries.resize(entries, PALETTEENTRY{0, 0, 0, 0});
  // The mapping is cut but not extended. After growth it is shorter than the entries, which makes
  // MappingIntact fail and the new entries count as changed.
  if (pal->mapping.size() > entries) pal->mapping.resize(entries);
  return TRUE;
}

WINAPI_EXPORT UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count,
                                           LPPALETTEENTRY entries) {
  GdiLock lock(GdiMutex());
  if (hdc && !LookupDc(hdc)) return 0;
  ScreenState& s = Screen();
  // A 16-colour screen answers its 16 fixed colours.
  UINT size = s.caps.colors == plat::ScreenColors::Palette256 ? 256
              : s.caps.colors == plat::ScreenColors::Colors16 ? kVgaCount
                                                               : 0;
  // A true-colour screen has no system palette to report.
  if (size == 0) return 0;
  EnsureSystemPalette();
  if (!entries) return size;
  if (start >= size) return 0;
  count = std::min(count, size - start);
  std::copy_n(s.sys + start, count, entries);
  return count;
}

WINAPI_EXPORT UINT GetSystemPaletteUse(HDC hdc) {
  GdiLock lock(GdiMutex());
  if (hdc && !LookupDc(hdc)) return SYSPAL_ERROR;
  return Screen().use;
}

WINAPI_EXPORT UINT SetSystemPaletteUse(HDC hdc, UINT use) {
  GdiLock lock(GdiMutex());
  if ((hdc && !LookupDc(hdc)) || use < SYSPAL_STATIC || use > SYSPAL_NOSTATIC256)
    return SYSPAL_ERROR;
  ScreenState& s = Screen();
  if (s.caps.colors != plat::ScreenColors::Palette256) return SYSPAL_ERROR;
  UINT old = s.use;
  // SYSPAL_NOSTATIC256 is stored as SYSPAL_NOSTATIC, so slots 0 and 255 stay fixed and
  // GetSystemPaletteUse reports the stored mode.
  s.use = use == SYSPAL_NOSTATIC256 ? SYSPAL_NOSTATIC : use;
  // A change of mode discards the realised colours, so palettes must be realised again. Setting
  // the same mode keeps them.
  if (old != s.use) ResetSystemPalette();
  return old;
}

// Surfaces keep colours, not palette indexes: there is nothing to redo.
WINAPI_EXPORT int UpdateColors(HDC hdc) {
  GdiLock lock(GdiMutex());
  return LookupDc(hdc) ? TRUE : FALSE;
}
