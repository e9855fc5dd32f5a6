// Faces, sizes, the font dialog and the input method's font.
#include "fonts.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "embed_entries.h"
#include "qellocale.h"
#include "style_setters.h"
#include "view_commands.h"

namespace {

// One TrueType family as the enumeration reported it. The face is compared without regard to case,
// and each lookup takes the first entry that fits, so enumeration order decides between entries
// with the same face or character set.
struct FontNode {
  std::string face;
  uint8_t pitchAndFamily;
  uint8_t charset;
};

// Null means not enumerated yet. The lookups fill it on first use, and RichFreeFonts sets it back
// to null, so a later lookup enumerates again. Node pointers and face strings handed out point
// into this vector and die with it.
std::vector<FontNode>* g_fonts = nullptr;

}  // namespace

// Runs once per family inside EnumFontFamilies. It returns 1 even for a skipped family, because 0
// would end the enumeration there.
extern "C" __attribute__((visibility("default"))) int CALLBACK EnumFamCallBack(const LOGFONT* lf, const TEXTMETRIC*,
                                                                                DWORD type, LPARAM) {
  if (!(type & TRUETYPE_FONTTYPE)) return 1;  // only TrueType families
  g_fonts->push_back({lf->lfFaceName, lf->lfPitchAndFamily, lf->lfCharSet});
  return 1;
}

namespace {

// Null for a null face or one that is not installed. RichEnumFonts comes first so that g_fonts
// exists before the loop.
const FontNode* FindFont(const char* face) {
  if (!face) return nullptr;
  RichEnumFonts(nullptr);
  for (const FontNode& n : *g_fonts)
    if (strcasecmp(n.face.c_str(), face) == 0) return &n;
  return nullptr;
}

// Point size to size class and shift.
struct PointRow {
  int32_t upTo;
  RichSizeRow row;
};
// Rows ascend and the first whose bound is not below the size wins: 11 points passes 6, 8 and 10
// and takes the 12 row, size class 4 with shift 4. The INT32_MAX row catches everything above 24.
constexpr PointRow kPointRows[] = {{6, {1, -4}},  {8, {2, -2}},   {10, {3, 0}},  {12, {4, 4}},
                                   {18, {5, 8}},  {24, {6, 20}},  {INT32_MAX, {7, 40}}};

// Size steps: {from, to, result}.
struct StepRow {
  int32_t from, to, result;
};
// Both ends of a range count. 11 and 12 both grow to 14, 29 to 36 give 48, and sizes above 72
// match no row and so stay as they are.
constexpr StepRow kGrow[] = {{INT32_MIN, 9, 10}, {10, 10, 12}, {11, 12, 14}, {13, 14, 16}, {15, 16, 18},
                             {17, 18, 20},       {19, 20, 22}, {21, 22, 24}, {23, 24, 26}, {25, 26, 28},
                             {27, 28, 36},       {29, 36, 48}, {37, 48, 72}};
// Shrinking mirrors this: 72 and more fall to 48, 9 to 11 give 8, and 8 or less match no row.
constexpr StepRow kShrink[] = {{72, INT32_MAX, 48}, {48, 71, 36}, {36, 47, 28}, {28, 35, 26}, {26, 27, 24},
                               {24, 25, 22},        {22, 23, 20}, {20, 21, 18}, {18, 19, 16}, {16, 17, 14},
                               {14, 15, 12},        {12, 13, 10}, {9, 11, 8}};

}  // namespace

// The vector must exist before the enumeration starts, since the callback appends to it. The
// lookups pass a null window, which makes GetDC return the screen's device context.
void RichEnumFonts(HWND window) {
  if (g_fonts) return;
  g_fonts = new std::vector<FontNode>;
  HDC dc = GetDC(window);
  EnumFontFamilies(dc, nullptr, EnumFamCallBack, 0);
  ReleaseDC(window, dc);
}

int RichFontInstalled(const char* face) { return FindFont(face) ? 1 : 0; }

void RichFreeFonts() {
  delete g_fonts;
  g_fonts = nullptr;
}

uint8_t RichFontPitchAndFamily(const char* face) {
  const FontNode* n = FindFont(face);
  return n ? n->pitchAndFamily : 0;
}

uint8_t RichFontCharset(const char* face) {
  const FontNode* n = FindFont(face);
  return n ? n->charset : 0;
}

const char* RichFontForCharset(uint8_t charset) {
  RichEnumFonts(nullptr);
  for (const FontNode& n : *g_fonts)
    if (n.charset == charset) return n.face.c_str();
  return nullptr;
}

// The current font is read first, so that size and style go back unchanged and just the face and
// its character set differ.
void RichSetFontFace(RichView* view, const char* face, int) {
  if (!view || view->staticView || !view->window) return;
  LOGFONT lf{};
  SendMessage(view->window, PGM_GET_FONT, 0, reinterpret_cast<LPARAM>(&lf));
  const char* chosen = face && RichFontInstalled(face) ? face : "Arial";
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", chosen);
  lf.lfCharSet = RichFontCharset(chosen);
  SendMessage(view->window, PGM_SET_FACE, 1, reinterpret_cast<LPARAM>(&lf));
}

RichSizeRow RichSizeRowOfPoints(int32_t points) {
  for (const PointRow& r : kPointRows)
    if (points <= r.upTo) return r.row;
  return kPointRows[6].row;
}

// The style word needs a window, but the tool's size class and the view's shift are updated
// without one too. The old shift is saved before it is overwritten.
void RichSizeFromPoints(RichView* view, int32_t points) {
  const RichSizeRow row = RichSizeRowOfPoints(points);
  if (view->window) RichSetStyleWord(view, RICH_WORD_SIZE, 0, static_cast<int16_t>(row.sizeIndex));
  RichTool().sizeIndex = static_cast<uint32_t>(row.sizeIndex);
  view->prevSizeShift = view->sizeShift;
  view->sizeShift = row.shift;
}

void RichSetEngineSize(HWND window, int32_t pixelHeight, int redraw) {
  const PgRef ref = RichEngineOf(window);
  if (!ref) return;
  PgStyle s{}, m{};
  // The engine counts in 16.16 fixed point, hence the factor 65536. Of the mask only the point
  // field is set, so the other style fields of the selection stay untouched.
  s.point = pgScreenToPointsize(ref, pixelHeight * 65536);
  m.point = -1;
  pgSetStyleInfo(ref, nullptr, &s, &m, redraw ? PG_DRAW_LATER : PG_DRAW_NONE);
}

void RichSetPointSize(RichView* view, int32_t points, int scale, int redraw) {
  if (!view) return;
  int32_t pixels = points;
  // At 96 pixels per inch 12 points become 12 * 96 / 72 = 16 pixels. The size class below is still
  // chosen from the unscaled points.
  if (scale && view->window) pixels = MulDiv(points, RichLogPixelsY(view), 72);
  if (view->window) RichSetEngineSize(view->window, std::abs(pixels), redraw);
  RichSizeFromPoints(view, points);
}

// The height's magnitude picks the size class. Its sign is flipped in the caller's own LOGFONT,
// which keeps the flipped value afterwards.
void RichSetFontFromLogFont(RichView* view, LOGFONT* font) {
  const int32_t points = std::abs(font->lfHeight);
  font->lfHeight = -font->lfHeight;
  SendMessage(view->window, PGM_SET_FONT, 1, reinterpret_cast<LPARAM>(font));
  RichSizeFromPoints(view, points);
}

int32_t RichNextPointSize(int32_t points, int grow) {
  for (const StepRow& r : grow ? kGrow : kShrink) {
    if (points >= r.from && points <= r.to) return r.result;
  }
  return points;
}

void RichStepPointSize(RichView* view, int grow) {
  const PgRef ref = RichEngineOf(view->window);
  if (!ref) return;
  // Adding 0x8000, half a point in 16.16, rounds to the nearest whole point: 10.5 becomes 11,
  // which then grows to 14.
  const int32_t points = (pgGetPointsize(ref, nullptr) + 0x8000) >> 16;
  const int32_t next = RichNextPointSize(points, grow);
  if (next != points) RichSetPointSize(view, next, 1, 1);
}

int16_t RichFamilyClass(uint8_t pitchAndFamily) {
  // The high four bits hold the family and the low ones the pitch. 0x22, a variable pitch swiss
  // face, is masked to 0x20 and gives class 2.
  switch (pitchAndFamily & 0xF0) {
    case FF_MODERN: return 1;
    case FF_SWISS: return 2;
    case FF_ROMAN: return 3;
    case FF_SCRIPT: return 4;
    case FF_DECORATIVE: return 5;
    default: return 0;
  }
}

int RichFontDialog(HWND window, char* face, size_t faceSize) {
  RichView* view = RichViewOfWindow(window);
  if (!view) return 0;
  LOGFONT lf{};
  SendMessage(window, PGM_GET_FONT, 0, reinterpret_cast<LPARAM>(&lf));
  CHOOSEFONT cf{};
  cf.lStructSize = sizeof cf;
  cf.hwndOwner = window;
  cf.lpLogFont = &lf;
  cf.nFontType = SCREEN_FONTTYPE;
  cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
  if (!view->allowFont) {
    // The member may change face and style, not the size.
    const int32_t points = (pgGetPointsize(RichEngineOf(window), nullptr) + 0x8000) >> 16;
    // Equal limits pin the dialog to the size the selection already has.
    cf.Flags |= CF_LIMITSIZE | CF_NOSIZESEL;
    cf.nSizeMin = cf.nSizeMax = points;
  }
  if (!ChooseFont(&cf)) return 0;
  if (face && faceSize) std::snprintf(face, faceSize, "%s", lf.lfFaceName);
  RichSetStyleWord(view, RICH_WORD_FAMILY, 0, RichFamilyClass(lf.lfPitchAndFamily));
  RichSetFontFromLogFont(view, &lf);
  RichReportStyle(window);
  return 1;
}

void RichUpdateImeFont(RichView* view) {
  if (!view || !view->window || !QellocaleIsDbcs()) return;
  HIMC imc = ImmGetContext(view->window);
  if (!imc) return;
  SendMessage(view->window, PGM_GET_FONT, 0, reinterpret_cast<LPARAM>(&view->logFont));
  // The input method gets a copy, so view->logFont stays as the window reported it.
  LOGFONT copy = view->logFont;
  ImmSetCompositionFont(imc, &copy);
  ImmReleaseContext(view->window, imc);
}

void RichResetIme(HWND window) {
  if (!window || !QellocaleIsDbcs()) return;
  HIMC imc = ImmGetContext(window);
  if (!imc) return;
  // With no buffer the call returns the length of the unfinished composition. The input method is
  // closed and reopened only when there is such text; zero and the negative error codes skip it.
  if (ImmGetCompositionString(imc, GCS_COMPSTR, nullptr, 0) > 0) {
    ImmSetOpenStatus(imc, FALSE);
    ImmSetOpenStatus(imc, TRUE);
  }
  ImmReleaseContext(window, imc);
}
