// The reader's pending style.
#include "pending_style.h"

#include <cstdlib>
#include <cstring>

#include "style_setters.h"

namespace {

// Collects style changes for one engine and writes them in a single step. Each SetPending function
// calls Open, which starts a set when none is open for that engine, then stores a value together
// with its mask; ApplyPendingStyle writes only what is masked and closes the set. The one
// g_pending is shared by all views, while the open count lives on the view, so the two must change
// together.
struct Pending {
  PgStyle style;
  PgStyle mask;
  PgPar par;
  PgPar parMask;
  PgRef engine;
};
Pending g_pending{};

void Open(RichView* view, PgRef engine) {
  if (view->pendingStyleDepth == 0 || g_pending.engine != engine) BeginPendingStyle(view, engine);
}

}  // namespace

void BeginPendingStyle(RichView* view, PgRef engine) {
  // A set still open is written to its own engine first, without a redraw, so switching engines
  // loses no changes.
  if (view->pendingStyleDepth > 0) ApplyPendingStyle(view, g_pending.engine, 0);
  view->pendingStyleDepth = 0;
  g_pending.engine = engine;
  // Starts from the engine's current style; the empty masks below keep unchanged values from being
  // written back.
  pgGetStyleInfo(engine, nullptr, &g_pending.style, nullptr);
  pgInitStyleMask(&g_pending.mask, 0);
  pgInitParMask(&g_pending.parMask, 0);
  g_pending.par = PgPar{};
  view->pendingStyleDepth = 1;
}

void ApplyPendingStyle(RichView* view, PgRef engine, int redraw) {
  if (view->pendingStyleDepth == 0 || g_pending.engine != engine) return;
  pgSetStyleInfo(engine, nullptr, &g_pending.style, &g_pending.mask, redraw);
  // Alignment is the only paragraph setting collected here, so its mask alone decides whether the
  // paragraph call is needed.
  if (g_pending.parMask.justification)
    pgSetParInfo(engine, nullptr, &g_pending.par, &g_pending.parMask, redraw);
  pgInitStyleMask(&g_pending.mask, 0);
  pgInitParMask(&g_pending.parMask, 0);
  g_pending.engine = 0;
  view->pendingStyleDepth--;
}

void SetPendingAlignment(RichView* view, PgRef engine, int16_t alignment) {
  Open(view, engine);
  g_pending.par.justification = alignment;
  // -1 sets every bit of the mask field, which marks the whole value as changed.
  g_pending.parMask.justification = -1;
}

void SetPendingWord(RichView* view, PgRef engine, int word, int16_t value) {
  if (word < 0 || word >= PG_STYLE_WORDS) return;
  Open(view, engine);
  g_pending.style.styles[word] = value;
  g_pending.mask.styles[word] = -1;
  if (word == 30 && value >= 1) RichTool().linkStyleFlag = 1;
}

void SetPendingTextColor(RichView* view, PgRef engine, COLORREF color) {
  Open(view, engine);
  pgOSToPgColor(&color, &g_pending.style.fgColor);
  std::memset(&g_pending.mask.fgColor, 0xFF, sizeof g_pending.mask.fgColor);
}

void SetPendingBackColor(RichView* view, PgRef engine, COLORREF color) {
  Open(view, engine);
  pgOSToPgColor(&color, &g_pending.style.bgColor);
  std::memset(&g_pending.mask.bgColor, 0xFF, sizeof g_pending.mask.bgColor);
}

// The sign is ignored and each limit belongs to the lower class: 12 and -12 give 4, 13 gives 5.
int32_t SizeClassOfPoints(int32_t points) {
  points = std::abs(points);
  if (points <= 6) return 1;
  if (points <= 8) return 2;
  if (points <= 10) return 3;
  if (points <= 12) return 4;
  if (points <= 18) return 5;
  if (points <= 24) return 6;
  return 7;
}

// Class 3 is the zero step, so 14 points, class 5, gives 8. A class outside 1 to 7 also gives 0.
int32_t SizeStepOfClass(int32_t sizeClass) {
  static const int32_t kSteps[] = {-4, -2, 0, 4, 8, 20, 40};
  return sizeClass >= 1 && sizeClass <= 7 ? kSteps[sizeClass - 1] : 0;
}

void SetPendingPointSize(RichView* view, int32_t points, int32_t sizeIndex, PgRef engine) {
  if (view->staticView) return;
  if (sizeIndex != -1) {
    view->prevSizeShift = view->sizeShift;
    view->sizeShift = sizeIndex;
  }
  Open(view, engine);
  // The engine's point size has its whole part in the upper 16 bits: 12 becomes 0x000C0000.
  g_pending.style.point = std::abs(points) << 16;
  g_pending.mask.point = -1;
  const int32_t sizeClass = SizeClassOfPoints(points);
  g_pending.style.styles[31] = static_cast<int16_t>(sizeClass);
  g_pending.mask.styles[31] = -1;
  RichTool().sizeIndex = static_cast<uint32_t>(sizeClass);
  if (RichView* current = RichTool().currentView) {
    current->prevSizeShift = current->sizeShift;
    current->sizeShift = SizeStepOfClass(sizeClass);
  }
}

void SetFaceByName(RichView* view, const char* face, PgRef engine, int redraw) {
  if (view->staticView) return;
  // Bypasses the pending set. No setter here masks the font, so a later apply leaves this face
  // alone.
  pgSetFontByName(engine, face && RichFontInstalled(face) ? face : "Arial", nullptr, redraw);
}
