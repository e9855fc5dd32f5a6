// Fonts: Windows face names mapped onto the DejaVu faces, rendered with
// FreeType; metrics, glyph cache, font objects and enumeration.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "gdi/gdi_private.h"

namespace plat::gdi {

namespace {

enum FaceClass { kSans = 0, kSerif = 1, kMono = 2 };

// DejaVu files per class and style (regular, bold, italic, bold italic).
const char* const kFiles[3][4] = {
    {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
     "DejaVuSans-BoldOblique.ttf"},
    {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf",
     "DejaVuSerif-BoldItalic.ttf"},
    {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
     "DejaVuSansMono-BoldOblique.ttf"}};

// Face names the system may ask for, and what stands in for them.
struct FaceName {
  const char* name;
  FaceClass cls;
};
const FaceName kFaces[] = {
    {"Arial", kSans},           {"MS Sans Serif", kSans},   {"Helvetica", kSans},
    {"System", kSans},          {"Tahoma", kSans},          {"MS Shell Dlg", kSans},
    {"MS Shell Dlg 2", kSans},  {"Verdana", kSans},         {"Small Fonts", kSans},
    {"Times New Roman", kSerif}, {"Times", kSerif},         {"Roman", kSerif},
    {"MS Serif", kSerif},       {"Courier New", kMono},     {"Courier", kMono},
    {"Terminal", kMono},        {"Fixedsys", kMono},        {"Lucida Console", kMono},
    {"DejaVu Sans", kSans},     {"DejaVu Serif", kSerif},   {"DejaVu Sans Mono", kMono},
};
const char* const kDefaultName[3] = {"Arial", "Times New Roman", "Courier New"};

// Code page 1252 bytes 0x80 to 0x9F.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct FontKey {
  int cls;
  int style;  // 0..3
  int em;
  bool mono;  // rendered without antialiasing
  bool operator<(const FontKey& o) const {
    return std::tie(cls, style, em, mono) < std::tie(o.cls, o.style, o.em, o.mono);
  }
};

// What a LOGFONT resolved to: its face, style and size, the name the face
// answers to, and its metrics once asked for (a node of the metrics map,
// which never drops one). Resolving compares the face name with every known
// name, and measuring text asks for the same few fonts once a character, so
// the last few are kept. It is a function of the LOGFONT's bytes alone
// (and of the font folder, fixed once FreeType starts), so it never goes
// stale.
struct Resolved {
  LOGFONT lf{};
  FontKey key{};
  const char* face = nullptr;
  const FontMetrics* metrics = nullptr;
  bool used = false;
};
constexpr size_t kResolvedKept = 8;

struct FontCache {
  Resolved resolved[kResolvedKept];
  size_t nextResolved = 0;  // the entry the next new font takes
  FT_Library lib = nullptr;
  bool tried = false;
  std::string dir;
  FT_Face unsized[3][4] = {};          // for reading the face's design metrics
  std::map<FontKey, FT_Face> sized;    // one face per size
  std::map<FontKey, FontMetrics> metrics;
  std::map<std::pair<FontKey, int>, Glyph> glyphs;
};

FontCache& Cache() {
  static FontCache* c = new FontCache;
  return *c;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool InitFreeType() {
  FontCache& c = Cache();
  if (c.tried) return c.lib != nullptr;
  c.tried = true;
  // QEL_FONT_DIR may point at another folder holding the DejaVu files.
  const char* env = std::getenv("QEL_FONT_DIR");
  const char* dirs[] = {env, "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                        "/usr/share/fonts/TTF"};
  for (const char* d : dirs) {
    if (d && *d && FileExists(std::string(d) + "/" + kFiles[0][0])) {
      c.dir = d;
      break;
    }
  }
  if (c.dir.empty()) return false;
  if (FT_Init_FreeType(&c.lib) != 0) {
    c.lib = nullptr;
    return false;
  }
  return true;
}

FT_Face OpenFace(int cls, int style) {
  FontCache& c = Cache();
  if (!InitFreeType()) return nullptr;
  FT_Face& f = c.unsized[cls][style];
  if (!f) {
    std::string path = c.dir + "/" + kFiles[cls][style];
    if (FT_New_Face(c.lib, path.c_str(), 0, &f) != 0) {
      // A missing style falls back to the regular face.
      f = nullptr;
      if (style != 0) return OpenFace(cls, 0);
    }
  }
  return f;
}

FaceClass ClassOf(const LOGFONT& lf) {
  for (const FaceName& f : kFaces)
    if (strcasecmp(lf.lfFaceName, f.name) == 0) return f.cls;
  if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH) return kMono;
  if ((lf.lfPitchAndFamily & 0xF0) == FF_MODERN) return kMono;
  if ((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN) return kSerif;
  return kSans;
}

struct DesignMetrics {
  int upem = 2048;
  int winAscent = 1901;
  int winDescent = 483;
  int avgWidth = 1038;
  int lineGap = 0;
  int hheaAscent = 1901;
  int hheaDescent = 483;
  int strike = 530;
};

DesignMetrics Design(FT_Face f) {
  DesignMetrics d;
  if (!f) return d;
  d.upem = f->units_per_EM ? f->units_per_EM : 2048;
  d.hheaAscent = f->ascender;
  d.hheaDescent = -f->descender;
  d.lineGap = f->height - (f->ascender - f->descender);
  d.winAscent = d.hheaAscent;
  d.winDescent = d.hheaDescent;
  d.avgWidth = f->max_advance_width / 2;
  d.strike = d.upem / 4;
  if (TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))) {
    d.winAscent = os2->usWinAscent;
    d.winDescent = os2->usWinDescent;
    d.avgWidth = os2->xAvgCharWidth;
    d.strike = os2->yStrikeoutPosition;
  }
  return d;
}

int Scale(int v, int em, int upem) { return (v * em + upem / 2) / upem; }

FontKey KeyOf(const LOGFONT& lf) {
  FontKey k;
  k.cls = ClassOf(lf);
  k.style = (lf.lfWeight >= 600 ? 1 : 0) + (lf.lfItalic ? 2 : 0);
  k.mono = lf.lfQuality == NONANTIALIASED_QUALITY;
  int h = lf.lfHeight;
  if (h == 0) h = -13;
  if (h < 0) {
    k.em = -h;
  } else {
    // A positive height is the cell height: ascent plus descent.
    DesignMetrics d = Design(OpenFace(k.cls, k.style));
    k.em = std::max(1, (h * d.upem + (d.winAscent + d.winDescent) / 2) /
                           std::max(1, d.winAscent + d.winDescent));
  }
  k.em = std::clamp(k.em, 1, 1000);
  return k;
}

bool SameFont(const LOGFONT& a, const LOGFONT& b) {
  return std::memcmp(&a, &b, offsetof(LOGFONT, lfFaceName)) == 0 &&
         std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

const char* FaceNameOf(const LOGFONT& lf, int cls) {
  const char* face = kDefaultName[cls];
  for (const FaceName& fn : kFaces)
    if (strcasecmp(lf.lfFaceName, fn.name) == 0) face = fn.name;
  return face;
}

Resolved& Resolve(const LOGFONT& lf) {
  FontCache& c = Cache();
  for (Resolved& r : c.resolved)
    if (r.used && SameFont(r.lf, lf)) return r;
  Resolved& r = c.resolved[c.nextResolved];
  c.nextResolved = (c.nextResolved + 1) % kResolvedKept;
  r.lf = lf;
  r.key = KeyOf(lf);
  r.face = FaceNameOf(lf, r.key.cls);
  r.metrics = nullptr;
  r.used = true;
  return r;
}

FT_Face SizedFace(const FontKey& k) {
  FontCache& c = Cache();
  auto it = c.sized.find(k);
  if (it != c.sized.end()) return it->second;
  FT_Face base = OpenFace(k.cls, k.style);
  if (!base) return nullptr;
  FT_Face f = nullptr;
  std::string path = c.dir + "/" + kFiles[k.cls][k.style];
  if (FT_New_Face(c.lib, path.c_str(), 0, &f) != 0) {
    path = c.dir + "/" + kFiles[k.cls][0];
    if (FT_New_Face(c.lib, path.c_str(), 0, &f) != 0) return nullptr;
  }
  FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(k.em));
  c.sized[k] = f;
  return f;
}

uint32_t Unicode(unsigned char ch) {
  if (ch >= 0x80 && ch < 0xA0) return kCp1252High[ch - 0x80];
  return ch;
}

// The metrics of a face at a size, from its design metrics.
FontMetrics ComputeMetrics(const FontKey& k) {
  FontMetrics fm;
  FT_Face f = OpenFace(k.cls, k.style);
  DesignMetrics d = Design(f);
  fm.ascent = Scale(d.winAscent, k.em, d.upem);
  fm.descent = Scale(d.winDescent, k.em, d.upem);
  fm.height = fm.ascent + fm.descent;
  fm.internalLeading = std::max(0, fm.height - k.em);
  int hhea = d.hheaAscent + d.hheaDescent + std::max(0, d.lineGap);
  fm.externalLeading = std::max(0, Scale(hhea - d.winAscent - d.winDescent, k.em, d.upem));
  fm.aveCharWidth = std::max(1, Scale(d.avgWidth, k.em, d.upem));
  fm.maxCharWidth = f ? std::max(1, Scale(f->max_advance_width, k.em, d.upem)) : k.em;
  fm.fixedPitch = k.cls == kMono;
  fm.family = k.cls == kMono ? FF_MODERN : k.cls == kSerif ? FF_ROMAN : FF_SWISS;
  if (f) {
    fm.underlinePos = std::max(1, Scale(-f->underline_position, k.em, d.upem));
    fm.underlineThick = std::max(1, Scale(f->underline_thickness, k.em, d.upem));
  } else {
    fm.underlinePos = 1;
  }
  fm.strikePos = std::max(1, Scale(d.strike, k.em, d.upem));
  return fm;
}

}  // namespace

const LOGFONT& DcFont(const Dc* dc) {
  Font* f = dc ? LookupAs<Font>(dc->st.font, OBJ_FONT) : nullptr;
  if (!f) f = LookupAs<Font>(Stock(SYSTEM_FONT), OBJ_FONT);
  return f->log;
}

bool FontGetMetrics(const LOGFONT& lf, FontMetrics* m) {
  Resolved& r = Resolve(lf);
  FontCache& c = Cache();
  if (r.metrics == nullptr) {
    auto it = c.metrics.find(r.key);
    if (it == c.metrics.end()) it = c.metrics.emplace(r.key, ComputeMetrics(r.key)).first;
    r.metrics = &it->second;
  }
  *m = *r.metrics;
  m->weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
  m->italic = lf.lfItalic != 0;
  m->underline = lf.lfUnderline != 0;
  m->strikeOut = lf.lfStrikeOut != 0;
  m->charSet = lf.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET : lf.lfCharSet;
  m->face = r.face;
  return c.lib != nullptr;
}

const Glyph* FontGlyph(const LOGFONT& lf, unsigned char ch) {
  const FontKey k = Resolve(lf).key;
  FontCache& c = Cache();
  auto key = std::make_pair(k, static_cast<int>(ch));
  auto it = c.glyphs.find(key);
  if (it != c.glyphs.end()) return &it->second;
  FT_Face f = SizedFace(k);
  if (!f) return nullptr;
  Glyph g;
  FT_Int32 flags = FT_LOAD_DEFAULT | (k.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (FT_Load_Char(f, Unicode(ch), flags) == 0 &&
      FT_Render_Glyph(f->glyph, k.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
    FT_GlyphSlot s = f->glyph;
    g.advance = static_cast<int>((s->advance.x + 32) >> 6);
    g.left = s->bitmap_left;
    g.top = s->bitmap_top;
    g.width = static_cast<int>(s->bitmap.width);
    g.height = static_cast<int>(s->bitmap.rows);
    g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
    for (int y = 0; y < g.height; y++) {
      const unsigned char* row = s->bitmap.buffer + static_cast<ptrdiff_t>(y) * s->bitmap.pitch;
      for (int x = 0; x < g.width; x++) {
        uint8_t v = s->bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                        ? (((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0)
                        : row[x];
        g.coverage[static_cast<size_t>(y) * g.width + x] = v;
      }
    }
  }
  return &c.glyphs.emplace(key, std::move(g)).first->second;
}

int FontCharAdvance(const LOGFONT& lf, unsigned char ch) {
  const Glyph* g = FontGlyph(lf, ch);
  if (g) return g->advance;
  FontMetrics m;
  FontGetMetrics(lf, &m);
  return m.aveCharWidth;
}

int TextWidth(const Dc* dc, const char* text, int length) {
  const LOGFONT& lf = DcFont(dc);
  int w = 0;
  for (int i = 0; i < length; i++)
    w += FontCharAdvance(lf, static_cast<unsigned char>(text[i])) + dc->st.charExtra;
  return w;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

void FillTextMetrics(const FontMetrics& m, TEXTMETRIC* tm) {
  std::memset(tm, 0, sizeof(*tm));
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internalLeading;
  tm->tmExternalLeading = m.externalLeading;
  tm->tmAveCharWidth = m.aveCharWidth;
  tm->tmMaxCharWidth = m.maxCharWidth;
  tm->tmWeight = m.weight;
  tm->tmOverhang = 0;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = m.italic ? 1 : 0;
  tm->tmUnderlined = m.underline ? 1 : 0;
  tm->tmStruckOut = m.strikeOut ? 1 : 0;
  // TMPF_FIXED_PITCH set means a variable-pitch font.
  tm->tmPitchAndFamily = static_cast<BYTE>(m.family | TMPF_TRUETYPE | TMPF_VECTOR |
                                           (m.fixedPitch ? 0 : TMPF_FIXED_PITCH));
  tm->tmCharSet = m.charSet;
}

}  // namespace

WINAPI_EXPORT HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  GdiLock lock(GdiMutex());
  Font* f = new Font;
  f->log = *lf;
  f->log.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(Register(f, OBJ_FONT));
}

WINAPI_EXPORT HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                               DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                               DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                               DWORD pitchAndFamily, LPCSTR face) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic ? 1 : 0);
  lf.lfUnderline = static_cast<BYTE>(underline ? 1 : 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut ? 1 : 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

WINAPI_EXPORT BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc || !tm) return FALSE;
  FontMetrics m;
  FontGetMetrics(DcFont(dc), &m);
  FillTextMetrics(m, tm);
  return TRUE;
}

WINAPI_EXPORT int GetTextFace(HDC hdc, int count, LPSTR face) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc) return 0;
  FontMetrics m;
  FontGetMetrics(DcFont(dc), &m);
  int len = static_cast<int>(m.face.size());
  if (!face) return len + 1;
  if (count <= 0) return 0;
  int n = std::min(len, count - 1);
  std::memcpy(face, m.face.data(), static_cast<size_t>(n));
  face[n] = 0;
  return n;
}

WINAPI_EXPORT BOOL GetTextExtentExPoint(HDC hdc, LPCSTR text, int length, int maxExtent,
                                        LPINT fit, LPINT dx, LPSIZE size) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc || length < 0 || (!text && length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LOGFONT& lf = DcFont(dc);
  FontMetrics m;
  FontGetMetrics(lf, &m);
  int w = 0, fits = 0;
  for (int i = 0; i < length; i++) {
    w += FontCharAdvance(lf, static_cast<unsigned char>(text[i])) + dc->st.charExtra;
    if (dx) dx[i] = w;
    if (w <= maxExtent) fits = i + 1;
  }
  if (fit) *fit = fits;
  if (size) *size = SIZE{w, m.height};
  return TRUE;
}

WINAPI_EXPORT BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int length, LPSIZE size) {
  return GetTextExtentExPoint(hdc, text, length, 0, nullptr, nullptr, size);
}

WINAPI_EXPORT BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int length, LPSIZE size) {
  return GetTextExtentPoint32(hdc, text, length, size);
}

WINAPI_EXPORT BOOL GetCharWidth32(HDC hdc, UINT first, UINT last, LPINT widths) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc || !widths || last < first) return FALSE;
  const LOGFONT& lf = DcFont(dc);
  for (UINT c = first; c <= last; c++)
    widths[c - first] = FontCharAdvance(lf, static_cast<unsigned char>(c > 255 ? 0x1F : c));
  return TRUE;
}

WINAPI_EXPORT BOOL GetCharWidth(HDC hdc, UINT first, UINT last, LPINT widths) {
  return GetCharWidth32(hdc, first, last, widths);
}

WINAPI_EXPORT BOOL GetCharABCWidths(HDC hdc, UINT first, UINT last, LPABC widths) {
  GdiLock lock(GdiMutex());
  Dc* dc = LookupDc(hdc);
  if (!dc || !widths || last < first) return FALSE;
  const LOGFONT& lf = DcFont(dc);
  for (UINT c = first; c <= last; c++) {
    const Glyph* g = FontGlyph(lf, static_cast<unsigned char>(c > 255 ? 0x1F : c));
    ABC& abc = widths[c - first];
    if (!g) {
      abc = ABC{0, 0, 0};
      continue;
    }
    abc.abcA = g->left;
    abc.abcB = static_cast<UINT>(g->width);
    abc.abcC = g->advance - g->left - g->width;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Enumeration: the faces above, each in four styles, all TrueType.

namespace {

struct EnumEntry {
  ENUMLOGFONTEX elf;
  NEWTEXTMETRICEX ntm;
};

EnumEntry MakeEntry(const FaceName& f, int style) {
  EnumEntry e{};
  LOGFONT& lf = e.elf.elfLogFont;
  lf.lfHeight = -16;
  lf.lfWeight = (style & 1) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style & 2) ? 1 : 0;
  lf.lfCharSet = ANSI_CHARSET;
  lf.lfOutPrecision = OUT_STROKE_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = DRAFT_QUALITY;
  lf.lfPitchAndFamily = static_cast<BYTE>(
      (f.cls == kMono ? FIXED_PITCH : VARIABLE_PITCH) |
      (f.cls == kMono ? FF_MODERN : f.cls == kSerif ? FF_ROMAN : FF_SWISS));
  std::strncpy(lf.lfFaceName, f.name, LF_FACESIZE - 1);
  static const char* const kStyles[4] = {"Regular", "Bold", "Italic", "Bold Italic"};
  std::string full = std::string(f.name) + (style ? std::string(" ") + kStyles[style] : "");
  std::strncpy(reinterpret_cast<char*>(e.elf.elfFullName), full.c_str(), LF_FULLFACESIZE - 1);
  std::strncpy(reinterpret_cast<char*>(e.elf.elfStyle), kStyles[style], LF_FACESIZE - 1);
  std::strncpy(reinterpret_cast<char*>(e.elf.elfScript), "Western", LF_FACESIZE - 1);
  FontMetrics m;
  FontGetMetrics(lf, &m);
  TEXTMETRIC tm;
  FillTextMetrics(m, &tm);
  std::memcpy(&e.ntm.ntmTm, &tm, sizeof(tm));
  e.ntm.ntmTm.ntmFlags = style == 0 ? NTM_REGULAR : ((style & 1) ? NTM_BOLD : 0) | ((style & 2) ? NTM_ITALIC : 0);
  e.ntm.ntmTm.ntmSizeEM = 2048;
  e.ntm.ntmTm.ntmCellHeight = 2384;
  e.ntm.ntmTm.ntmAvgWidth = static_cast<UINT>(m.aveCharWidth * 2048 / 16);
  e.ntm.ntmFontSig.fsCsb[0] = 1;  // code page 1252
  return e;
}

// family null or empty: one entry per face; else every style of that face.
std::vector<EnumEntry> Entries(LPCSTR family) {
  std::vector<EnumEntry> out;
  GdiLock lock(GdiMutex());
  for (const FaceName& f : kFaces) {
    if (!family || !*family) {
      out.push_back(MakeEntry(f, 0));
    } else if (strcasecmp(family, f.name) == 0) {
      for (int s = 0; s < 4; s++) out.push_back(MakeEntry(f, s));
    }
  }
  return out;
}

int RunEnum(LPCSTR family, FONTENUMPROC proc, LPARAM lParam) {
  if (!proc) return 0;
  int last = 1;
  // The callback runs without the drawing lock: it may draw.
  for (const EnumEntry& e : Entries(family)) {
    last = proc(&e.elf.elfLogFont, reinterpret_cast<const TEXTMETRIC*>(&e.ntm), TRUETYPE_FONTTYPE,
                lParam);
    if (!last) break;
  }
  return last;
}

}  // namespace

WINAPI_EXPORT int EnumFontFamilies(HDC, LPCSTR family, FONTENUMPROC proc, LPARAM lParam) {
  return RunEnum(family, proc, lParam);
}

WINAPI_EXPORT int EnumFonts(HDC, LPCSTR face, FONTENUMPROC proc, LPARAM lParam) {
  return RunEnum(face, proc, lParam);
}

WINAPI_EXPORT int EnumFontFamiliesEx(HDC, LPLOGFONT lf, FONTENUMPROC proc, LPARAM lParam, DWORD) {
  if (lf && lf->lfCharSet != DEFAULT_CHARSET && lf->lfCharSet != ANSI_CHARSET) return 1;
  return RunEnum(lf ? lf->lfFaceName : nullptr, proc, lParam);
}

WINAPI_EXPORT int AddFontResource(LPCSTR file) {
  if (!file) return 0;
  struct stat st;
  return stat(file, &st) == 0 ? 1 : 0;
}

WINAPI_EXPORT BOOL RemoveFontResource(LPCSTR file) { return file ? TRUE : FALSE; }
