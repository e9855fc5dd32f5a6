// The engine's own records: the document (paragraphs of text with style
// runs), the style table, embedded items, undo, the page and the layout.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "textengine.h"

namespace pg {

// A carriage return ends a paragraph; a line feed alone ends a line inside
// it. Neither, nor a tab, is drawn: they are laid out.
constexpr char kCR = '\r';
constexpr char kLF = '\n';

struct Run {
  int32_t len;
  int32_t style;  // index into Doc::styles
};

// One laid-out line of a paragraph.
struct Line {
  int32_t start;   // offset in the paragraph
  int32_t len;     // bytes, the paragraph's CR included on its last line
  int32_t top;     // from the paragraph's top
  int32_t height;
  int32_t ascent;  // baseline from the line's top
  int32_t width;   // of the text without trailing blanks and the CR
  int32_t x;       // left edge from the page's left edge
  int32_t spaces;  // blanks inside the line (full justification)
  int32_t extra;   // pixels full justification adds in all
  // The last offset whose character decided where the line ends (the line
  // break, the character that did not fit), or the paragraph's length when
  // the line runs to its end; reach: the highest stop of this line and the
  // lines before it. A change at or after a line's reach leaves the lines up
  // to it as they are.
  int32_t stop;
  int32_t reach;
  // The style run at `start`: runs[runIndex] begins at runStart.
  int32_t runIndex;
  int32_t runStart;
};

struct Para {
  std::string text;        // the last paragraph alone has no CR at its end
  std::vector<Run> runs;   // cover text exactly; empty for an empty paragraph
  PgPar par{};
  std::vector<Line> lines;
  int32_t height = 0;
  bool dirty = true;
  // What of a dirty paragraph is as it was when its lines were made: the
  // first keptHead bytes and the last keptTail bytes (text and styles) of
  // the laidLength it had then. keptHead -1: everything is to be laid out.
  int32_t keptHead = -1;
  int32_t keptTail = 0;
  int32_t laidLength = 0;
};

// Resolution and width that a layout is made for.
struct Metrics {
  int dpiX = 96;
  int dpiY = 96;
};

struct FontInfo {
  LOGFONT lf{};
  int widths[256] = {};
  int ascent = 0;
  int descent = 0;
  HFONT font = nullptr;  // made on first drawing
};

struct Embed {
  PgEmbedDesc desc{};
};

struct Undo {
  bool held = false;
  bool typing = false;       // the step is a run of typed characters
  int32_t typingNext = -1;   // where the next typed character continues it
  int32_t firstPara = 0;
  int32_t parasAfter = 0;    // paragraphs the changed range now spans
  std::vector<Para> saved;   // the range as it was
  int32_t savedAnchor = 0;
  int32_t savedCaret = 0;
};

// A change in progress (BeginChange / EndChange).
struct Change {
  int32_t firstPara = 0;
  int32_t lastPara = 0;
  size_t parasBefore = 0;
  bool recorded = false;
};

struct Doc {
  PgRef ref = 0;
  std::vector<Para> paras{1};
  std::vector<int32_t> starts{0};  // first position of each paragraph
  std::vector<int32_t> tops{0};    // y of each paragraph from the page's top
  int32_t length = 0;

  std::vector<PgStyle> styles;
  std::unordered_map<std::string, int32_t> styleIndex;
  int32_t defaultStyle = 0;
  int32_t insertionStyle = 0;
  PgPar defaultPar{};

  int32_t anchor = 0;  // the fixed end of the selection
  int32_t caret = 0;   // the moving end

  std::map<int32_t, Embed> embeds;
  int32_t nextEmbed = 1;

  Undo undo;
  bool undoRecording = true;
  bool forceNewUndo = false;

  PgRect page{0, 0, 0, 0};
  PgRect vis{0, 0, 0, 0};
  bool pageFixed = false;  // the caller set the page: a resized window keeps it
  int32_t scrollH = 0;
  int32_t scrollV = 0;
  bool wrap = true;

  bool readOnly = false;
  bool printing = false;
  PgPort printPort{};
  PgPort port{};
  HWND window = nullptr;
  COLORREF pageColor = CLR_NONE;
  uint32_t display = PG_DISPLAY_SELECTION;

  // Layout (screen resolution).
  Metrics screen;
  std::vector<int32_t> dirtyParas;
  int32_t topsValidFrom = 0;  // tops of later paragraphs need recounting
  int32_t maxWidth = 0;
  std::vector<const FontInfo*> fontOfStyle;  // at screen resolution
  uint32_t version = 0;                      // grows with every change
  uint32_t laidOut = 0;
  uint64_t linesMade = 0;

  // Pagination cache: page starts for one resolution and page size.
  uint32_t pagesVersion = ~0u;
  uint32_t pagesResolution = 0;
  int32_t pagesWidth = -1, pagesHeight = -1;
  std::vector<int32_t> pageStarts;

  int useCount = 0;
};

// ---- document.cpp ----
Doc* NewDoc(const PgStyle& base);
void FreeDoc(Doc* doc);
Doc* Lookup(PgRef ref);
int32_t InternStyle(Doc& d, const PgStyle& s);
int32_t ParaOf(const Doc& d, int32_t pos);  // paragraph holding pos (the last one at the end)
int32_t StyleAt(const Doc& d, int32_t pos); // style index of the character at pos
void ClampSelection(Doc& d);
void ResetInsertionStyle(Doc& d);
int32_t SelBegin(const Doc& d);
int32_t SelEnd(const Doc& d);
void InsertText(Doc& d, int32_t pos, const char* data, int32_t len, int32_t style);
void DeleteRange(Doc& d, int32_t from, int32_t to);
void ApplyStyle(Doc& d, int32_t from, int32_t to, const PgStyle& style, const PgStyle& mask);
void ReadStyle(const Doc& d, int32_t from, int32_t to, PgStyle* style, PgStyle* mask);
void ApplyPar(Doc& d, int32_t from, int32_t to, const PgPar& par, const PgPar& mask);
void ReadPar(const Doc& d, int32_t from, int32_t to, PgPar* par, PgPar* mask);
void MergeMasked(PgStyle* target, const PgStyle& style, const PgStyle& mask);
std::string CopyText(const Doc& d, int32_t from, int32_t to);
char CharAt(const Doc& d, int32_t pos);
Change BeginChange(Doc& d, int32_t from, int32_t to, bool typing);
void EndChange(Doc& d, Change& c);
bool DoUndo(Doc& d);
void DropUndo(Doc& d);
void MarkDirty(Doc& d, int32_t para);
// The paragraph's bytes [from, oldTo) of oldLength (text or styles) are
// about to be replaced: its lines are made again from there on.
void MarkEdited(Doc& d, int32_t para, int32_t from, int32_t oldTo, int32_t oldLength);
// Lines of the paragraph are all to be made again.
void ForgetLines(Para& p);
void RecountStarts(Doc& d, int32_t fromPara);
void SetSelection(Doc& d, int32_t anchor, int32_t caret);

// ---- layout.cpp ----
const FontInfo* FontFor(const PgStyle& s, const Metrics& m);
// How far a subscript or superscript moves from the baseline.
int BaselineShift(const PgStyle& s, const Metrics& m);
void LayoutPara(const Doc& d, const Para& p, int32_t paraIndex, const Metrics& m, int32_t pageWidth,
                std::vector<Line>* lines, int32_t* height);
// Lays out the dirty paragraphs, each from where it changed.
void EnsureLayout(Doc& d);
int32_t TotalHeight(Doc& d);
int32_t PageWidth(const Doc& d);
// Character position at a page point (document coordinates: y from the top
// of the text). boundary: the nearest caret position; else the character
// whose cell holds the point. -1 off the text.
int32_t HitTest(Doc& d, int32_t x, int32_t y, bool boundary);
// Line box of pos in document coordinates.
void PosToPoint(Doc& d, int32_t pos, int32_t* x, int32_t* top, int32_t* height);
int32_t LineCount(Doc& d);
void InvalidateLayout(Doc& d);
int32_t CharAdvance(const Doc& d, const Para& p, int32_t offset, int32_t style, int32_t x,
                    const Metrics& m, const FontInfo* f);
// Widths of the characters of a line (justification included).
void LineAdvances(const Doc& d, const Para& p, const Line& l, const Metrics& m,
                  std::vector<int>* adv);

// ---- draw.cpp ----
// Draws one line with its top-left page corner at (x0, y0); characters
// [selFrom, selTo) of the paragraph are shown selected.
void DrawLine(const Doc& d, const Para& p, const Line& l, const Metrics& m, HDC dc, int x0,
              int y0, int32_t selFrom, int32_t selTo);
// Draws the lines of the visible area into dc (window coordinates).
void DrawVisible(Doc& d, HDC dc);
void Repaint(Doc& d, int drawMode);
void RepaintRange(Doc& d, int32_t from, int32_t to, int drawMode);
void SendCaretMoved(Doc& d);

// ---- print.cpp ----
int32_t FindPage(Doc& d, int32_t page, const PgRect& rect);
int PrintPage(Doc& d, const PgPort& port, int32_t position, const PgRect& rect);

}  // namespace pg
