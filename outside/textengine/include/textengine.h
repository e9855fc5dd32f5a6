// The text-layout engine and its edit control (one module, Paige32.dll).
//
// A document holds text (a paragraph ends with CR, 13), character styles in
// runs, paragraph formats, embedded items, a selection and one level of
// undo. Documents are reached through a reference (PgRef) that the control
// answers to PGM_GET_REF; a stale or forged reference is refused, never
// followed. The control class "paige" (registered by InitPaigeLibs) edits
// one document in a window and sends the callbacks PG_CB_* to that window,
// so a window procedure put in front of it can draw the page background,
// embedded items and printed page footers.
//
// Text positions are byte offsets from 0 to the text length. A range
// (PgSelect) is [begin, end). Where a call takes a range pointer, null means
// the current selection; for the style calls a null range over an empty
// selection means the insertion style: the style that typed and inserted
// text takes next.
//
// Draw modes (every call that changes what is shown takes one):
//   PG_DRAW_NONE (0)    nothing is drawn (drawing suspended while data streams in)
//   PG_DRAW_LATER (1,2) the changed part of the window is invalidated
//   PG_DRAW_NOW (3)     invalidated and repainted at once; pgDisplay draws
//                       straight into the document's port
//
// Coordinates: a PgRect is {top, left, bottom, right}; a PgPoint is {v, h}.
// pgTextRect answers page coordinates (as the window shows them unscrolled);
// pgPtToChar and pgPtInEmbed take window coordinates (scroll applied).
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

#define PAIGE_API extern "C" __attribute__((visibility("default")))

typedef uintptr_t PgRef;

typedef struct PgColor {
  uint16_t red, green, blue, alpha;  // alpha is kept, never drawn
} PgColor;

// Indexes of PgStyle.styles.
enum : int {
  PG_STYLE_BOLD = 0,
  PG_STYLE_ITALIC = 1,
  PG_STYLE_UNDERLINE = 2,
  PG_STYLE_STRIKEOUT = 11,
  PG_STYLE_SUBSCRIPT = 12,
  PG_STYLE_SUPERSCRIPT = 13,
  PG_STYLE_WORDS = 32,  // words 28 to 31 belong to the caller
};

// A character style. As a mask, a nonzero field (face: a nonzero first
// byte) marks the field: to set (pgSetStyleInfo) or uniform over the whole
// range (pgGetStyleInfo).
typedef struct PgStyle {
  int16_t styles[PG_STYLE_WORDS];  // 0 off, nonzero on; words 28-31 any value
  int32_t point;                   // point size, 16.16 fixed
  PgColor fgColor;                 // text colour
  PgColor bgColor;                 // text background; white means none
  int32_t embed;                   // embedded item of the character (0 none)
  uint8_t charset;
  uint8_t reserved[3];
  char face[64];
} PgStyle;

enum : int16_t { PG_JUSTIFY_LEFT = 0, PG_JUSTIFY_CENTER = 1, PG_JUSTIFY_RIGHT = 2, PG_JUSTIFY_FULL = 3 };

// A paragraph format; as a mask, nonzero fields mark what is set or uniform.
typedef struct PgPar {
  int16_t justification;
  int16_t reserved;
  int32_t indentLeft;   // pixels from the page's left edge
  int32_t indentRight;  // pixels from the page's right edge
  int32_t indentFirst;  // first line, relative to indentLeft (negative: hanging)
} PgPar;

typedef struct PgSelect {
  int32_t begin, end;
} PgSelect;

typedef struct PgRect {
  int32_t top, left, bottom, right;
} PgRect;

typedef struct PgPoint {
  int32_t v, h;
} PgPoint;

// A step through the style runs (pgPrepareStyleWalk / pgSetWalkStyle). The
// caller keeps it; the engine fills style, par and offset.
typedef struct PgWalk {
  PgRef ref;
  int32_t offset;      // position last set
  PgStyle style;       // character style at offset
  PgPar par;           // paragraph format at offset
  int32_t styleIndex;  // engine's own bookkeeping
  int32_t parIndex;
  int32_t runIndex;
  int32_t runStart;
  int32_t includePar;
} PgWalk;

// An embedded item: it stands in the text as one character (PG_EMBED_CHAR)
// whose style carries the item's reference.
enum : uint8_t { PG_EMBED_CHAR = 0x1A };
typedef struct PgEmbedDesc {
  int32_t kind;      // the caller's kind (the tool uses 9)
  uint32_t itemRef;  // the caller's number for the item
  int32_t width, height;
  uint32_t flags;
  int32_t refCon;
} PgEmbedDesc;
typedef struct PgEmbedInfo {
  int32_t ref;      // engine reference of the item (nonzero)
  int32_t offset;   // its character position
  int32_t kind;
  uint32_t itemRef;
  int32_t width, height;
} PgEmbedInfo;

// Drawing port: where and at which resolution a document draws. resolution
// is LOGPIXELSX << 16 | LOGPIXELSY (0: the screen's).
typedef struct PgPort {
  HDC device;
  uint32_t resolution;
  int32_t scaling;
} PgPort;

// PG_CB_DRAW_EMBED: lParam points to this; answer 0 when the window drew
// the item, anything else makes the engine draw a plain frame.
typedef struct PgEmbedDrawRequest {
  uint16_t verb;     // 1: draw
  int16_t width;     // the item's box
  int16_t height;
  uint32_t itemRef;  // PgEmbedDesc.itemRef
  int32_t embed;     // engine reference
  PgPoint where;     // top-left of the item's box in the DC
  HDC dc;
} PgEmbedDrawRequest;

// PG_CB_BACKGROUND: the engine is about to draw text over this part of dc.
typedef struct PgBackgroundRequest {
  HDC dc;
  RECT area;        // in the DC's coordinates
  int32_t scrollH;  // the document's scroll position
  int32_t scrollV;
} PgBackgroundRequest;

// PG_CB_AUTOSCROLL: a mouse selection went beyond the window's side.
typedef struct PgAutoScrollRequest {
  int32_t distanceH;  // signed: < 0 beyond the right edge, > 0 beyond the left
  int32_t distanceV;
} PgAutoScrollRequest;

// PG_CB_PAGE_FOOTER: a page has been printed into dc.
typedef struct PgPageRequest {
  HDC dc;
  RECT page;     // the page's text rectangle in printer pixels
  int32_t pageNumber;
} PgPageRequest;

// The print job record of PGM_PREPARE_PRINT_JOB.
typedef struct PgPrintJob {
  HDC dc;
  RECT page;  // the printable page in printer pixels
  int32_t marginLeft, marginTop, marginRight, marginBottom;
  uint32_t resolution;  // 0: take the printer's (LOGPIXELSX << 16 | LOGPIXELSY)
  int16_t currentPage;
  int16_t lastPage;  // 0: no last page
  int32_t position;  // text position of the current page
} PgPrintJob;

// Figures for tests and benchmarks.
typedef struct PgLayoutStats {
  uint32_t paragraphs;        // paragraphs in the document
  uint32_t paragraphsLaidOut; // paragraph layouts done since the document was made
  uint32_t lines;             // lines of the current layout
  uint32_t linesLaidOut;      // lines made since the document was made
} PgLayoutStats;

// One laid-out line, for tests that hold what is drawn against the layout.
typedef struct PgLineInfo {
  int32_t start;   // text position of its first character
  int32_t length;  // characters, its line break included
  int32_t top;     // window y of its top (the page's and the scroll's offsets applied)
  int32_t height;
  int32_t left;    // window x of its text's left edge
  int32_t width;   // of its text without trailing blanks and its break
} PgLineInfo;

// ---- Control messages (sent to a "paige" window) ---------------------------
enum : UINT {
  PGM_GET_FLAGS = 5123,          // -> the control's flag word (PG_FLAG_*)
  PGM_SET_FLAGS = 5124,          // (1, flags)
  PGM_GET_ATTRIBUTES = 5125,     // -> the attribute word of PGM_SET_ATTRIBUTES
  PGM_SET_ATTRIBUTES = 5126,     // (0, attributes): PG_ATTR_* bits, others kept
  PGM_GET_REF = 5129,            // -> PgRef of the window's document
  PGM_GET_TEXT_LENGTH = 5135,    // -> text length
  PGM_UPDATE_SCROLLBARS = 5143,  // (redraw, 0): scroll bars follow the document
  PGM_SET_FONT = 9728,           // (redraw, LOGFONT*): the whole font at the selection
  PGM_SET_FACE = 9729,           // (redraw, LOGFONT*): face, charset and size only
  PGM_GET_FONT = 9730,           // (0, LOGFONT*): the font at the selection
  PGM_SET_STYLE_BITS = 9732,     // (redraw, bits): 0 plain; 1 bold, 2 italic, 4 underline toggled
  PGM_SET_TEXT_COLOR = 9736,     // (redraw, COLORREF) at the selection
  PGM_GET_TEXT_COLOR = 9737,     // -> COLORREF at the selection
  PGM_SET_BACK_COLOR = 9738,     // (redraw, COLORREF) text background at the selection
  PGM_SET_ALIGNMENT = 10242,     // (redraw, PG_JUSTIFY_*) paragraphs of the selection
  PGM_GET_ALIGNMENT = 10243,     // -> alignment of the paragraph at the caret
  PGM_SET_PAR_OPTIONS = 10244,   // (redraw, bits): kept for the caller
  PGM_GET_SELECTION = 11264,     // (int32* begin, int32* end) -> 1
  PGM_SET_SELECTION = 11265,     // (redraw, const PgSelect*)
  PGM_COPY_TEXT = 11267,         // (0, PgTextRequest*) -> bytes copied
  PGM_PREPARE_UNDO = 11269,      // (kind, count): the next change starts a new undo step
  PGM_CAN_UNDO = 11271,          // -> 1 when an undo is held
  PGM_SELECT_ALL = 11272,        // (redraw, 0)
  PGM_SET_UNDO_RECORDING = 11275, // (on, 0): off drops the undo and records none
  PGM_SET_CARET = 11276,         // (verb, position): PG_CARET_*
  PGM_PREPARE_PRINT_JOB = 11787, // (0, PgPrintJob*) -> 1
  PGM_INSERT_EMBED = 12288,      // (0, const PgEmbedDesc*) -> engine reference or 0
  PGM_SET_PAGE_COLOR = 12800,    // (redraw, COLORREF or CLR_NONE)
  PGM_GET_PAGE_COLOR = 12801,    // -> COLORREF (CLR_NONE: none)
  PGM_RESET_INSERTION = 12804,   // (0, 0): insertion style := the control's default
  PGM_SET_DISPLAY = 12810,       // (PG_DISPLAY_* bits, 0)
  PGM_GET_DISPLAY = 12811,       // -> PG_DISPLAY_* bits
};

// Callbacks the engine sends to its window.
enum : UINT {
  PG_CB_PAGE_FOOTER = 13828,  // lParam: PgPageRequest*
  PG_CB_BACKGROUND = 13830,   // lParam: PgBackgroundRequest*
  PG_CB_AUTOSCROLL = 13832,   // lParam: PgAutoScrollRequest*
  PG_CB_DRAW_EMBED = 13842,   // lParam: PgEmbedDrawRequest*
  PG_CB_CARET = 13924,        // the caret moved; wParam, lParam 0
};

// The flag word (PGM_GET_FLAGS / PGM_SET_FLAGS).
enum : uint32_t {
  PG_FLAG_WRAP = 0x0010,         // lines wrap at the page's width
  PG_FLAG_NO_CARET = 0x0400,     // display only: no caret, no keyboard editing
  PG_FLAG_FOLLOW_CARET = 0x2000, // edits scroll the caret into view
};
// The attribute word (PGM_SET_ATTRIBUTES).
enum : uint32_t {
  PG_ATTR_SINGLE_LINE = 0x0100,  // Enter types no paragraph break
};
enum : uint32_t {
  PG_DISPLAY_SELECTION = 1,  // the selection is highlighted and the caret shown
};
enum : WPARAM {
  PG_CARET_TO = 0,     // to lParam
  PG_CARET_BY = 1,     // moved by lParam (signed)
  PG_CARET_HOME = 2,   // to the start of the text
  PG_CARET_END = 3,    // to the end of the text
};

typedef struct PgTextRequest {
  int32_t begin;
  int32_t length;
  char* buffer;  // receives length bytes and a zero
} PgTextRequest;

enum : int { PG_DRAW_NONE = 0, PG_DRAW_LATER = 1, PG_DRAW_NOW = 3 };
enum : int { PG_DATA_TEXT = 2 };

// ---- Library ----------------------------------------------------------------

// Registers the class "paige" for module. face (null: "Arial") is the
// default face; brush (may be null) paints a page without a page colour.
PAIGE_API void InitPaigeLibs(HINSTANCE module, const char* face, HBRUSH brush);

// The document record of ref (null for an unknown ref); every UseMemory is
// paired with UnuseMemory. The record is read and changed only through the
// pgDoc* calls.
struct PgDoc;
PAIGE_API PgDoc* UseMemory(PgRef ref);
PAIGE_API void UnuseMemory(PgRef ref);
PAIGE_API void pgDocSetReadOnly(PgDoc* doc, int on);   // refuses the member's edits
PAIGE_API int pgDocIsReadOnly(PgDoc* doc);
// Printing mark: with a port, pagination and printing use its resolution.
PAIGE_API void pgDocSetPrinting(PgDoc* doc, const PgPort* printPort);
PAIGE_API int pgDocIsPrinting(PgDoc* doc);
PAIGE_API void pgDocSetPortWindow(PgDoc* doc, HWND window);  // who gets the callbacks
PAIGE_API void pgDocGetPort(PgDoc* doc, PgPort* port);
PAIGE_API void pgDocSetPort(PgDoc* doc, const PgPort* port);  // device 0: the window's own DC

// A document without a window (for callers that lay text out on their own).
PAIGE_API PgRef pgNew(const char* face, int32_t point);
PAIGE_API void pgDispose(PgRef ref);

// ---- Styles -----------------------------------------------------------------

PAIGE_API void pgInitStyleMask(PgStyle* mask, int filler);
PAIGE_API void pgInitParMask(PgPar* mask, int filler);
// The style of range (null: the insertion style, or the selection when it is
// not empty); mask marks the fields that are the same over the whole range.
// 0 for an unknown ref.
PAIGE_API int pgGetStyleInfo(PgRef ref, const PgSelect* range, PgStyle* style, PgStyle* mask);
PAIGE_API void pgSetStyleInfo(PgRef ref, const PgSelect* range, const PgStyle* style,
                              const PgStyle* mask, int drawMode);
PAIGE_API int pgGetParInfo(PgRef ref, const PgSelect* range, PgPar* par, PgPar* mask);
PAIGE_API void pgSetParInfo(PgRef ref, const PgSelect* range, const PgPar* par,
                            const PgPar* mask, int drawMode);
PAIGE_API void pgSetFontByName(PgRef ref, const char* face, const PgSelect* range, int drawMode);
// Point size (16.16) at range (null: as pgGetStyleInfo).
PAIGE_API int32_t pgGetPointsize(PgRef ref, const PgSelect* range);
// A screen height in pixels (16.16) as a point size (16.16) at ref's resolution.
PAIGE_API int32_t pgScreenToPointsize(PgRef ref, int32_t screenHeight);
PAIGE_API void pgOSToPgColor(const COLORREF* os, PgColor* out);
PAIGE_API COLORREF pgColorToOS(const PgColor* color);

// ---- Style walk -------------------------------------------------------------

// Starts a walk at offset (walk null: ends one; nothing is kept).
PAIGE_API void pgPrepareStyleWalk(PgRef ref, int32_t offset, PgWalk* walk, int includePar);
// Moves the walk to offset; nonzero when offset begins a new run (its
// character style or paragraph format differs from offset - 1's).
PAIGE_API int pgSetWalkStyle(PgWalk* walk, int32_t offset);

// ---- Text and items ---------------------------------------------------------

// Inserts length bytes at position (-1: replacing the selection) with the
// insertion style; a selection at or after position moves with the text.
PAIGE_API void pgInsert(PgRef ref, const void* data, int32_t length, int32_t position,
                        int dataMode, int drawMode);
PAIGE_API void pgDelete(PgRef ref, const PgSelect* range, int drawMode);
PAIGE_API int32_t pgTextSize(PgRef ref);
// The character under a window point: the nearest position on the line
// there; -1 when the point is off the text.
PAIGE_API int32_t pgPtToChar(PgRef ref, const PgPoint* point);
// The embedded item under a window point (its reference), 0 when none.
PAIGE_API int32_t pgPtInEmbed(PgRef ref, const PgPoint* point, PgEmbedInfo* info);
PAIGE_API int32_t pgNumEmbeds(PgRef ref, const PgSelect* range);
// The index-th (from 1) item of range (null: the whole text); 0 when none.
PAIGE_API int32_t pgGetIndEmbed(PgRef ref, const PgSelect* range, int32_t index,
                                PgEmbedInfo* info);
PAIGE_API int32_t pgInsertEmbed(PgRef ref, const PgEmbedDesc* desc, int32_t position, int drawMode);

// ---- Display ----------------------------------------------------------------

// Lays out [from, to] again and shows it in drawMode.
PAIGE_API void pgUpdateText(PgRef ref, int32_t from, int32_t to, int drawMode);
// Draws the visible text into the document's port (or the window's DC),
// over what is there. PG_DRAW_NONE draws nothing.
PAIGE_API void pgDisplay(PgRef ref, int drawMode);
PAIGE_API void pgAreaBounds(PgRef ref, PgRect* page, PgRect* vis);
PAIGE_API void pgSetAreaBounds(PgRef ref, const PgRect* page, const PgRect* vis);
// The box around the lines of range (null: the selection), in page coordinates.
PAIGE_API void pgTextRect(PgRef ref, const PgSelect* range, PgRect* out);
PAIGE_API void pgOffsetRect(PgRect* rect, int32_t h, int32_t v);
PAIGE_API void RectToRectangle(const RECT* rect, PgRect* out);
// Paragraph indents of range (null: every paragraph, and the format new
// paragraphs start with).
PAIGE_API void pgSetIndents(PgRef ref, const PgSelect* range, int32_t left, int32_t right,
                            int32_t first, int drawMode);
// Scroll verbs: 1 up/left a line, -1 down/right a line, 2/-2 a page, 3/-3
// to the start/end, 0 no change.
PAIGE_API void pgScroll(PgRef ref, int hVerb, int vVerb, int drawMode);
// Scrolls so that offset (with hExtra, vExtra pixels around it) is
// visible; 1 when it scrolled.
PAIGE_API int pgScrollToView(PgRef ref, int32_t offset, int32_t hExtra, int32_t vExtra,
                             int align, int drawMode);
PAIGE_API void pgGetScrollValues(PgRef ref, int32_t* h, int32_t* v, int32_t* maxH,
                                 int32_t* maxV);
PAIGE_API void pgSetScrollValues(PgRef ref, int32_t h, int32_t v, int align, int drawMode);
PAIGE_API void pgAdjustScrollMax(PgRef ref, int drawMode);
PAIGE_API void pgBlockMove(const void* src, void* dst, size_t length);
PAIGE_API void pgGetLayoutStats(PgRef ref, PgLayoutStats* stats);
// The line of that number (from 0) of the current layout; 0 past the last.
PAIGE_API int pgGetLineInfo(PgRef ref, int32_t line, PgLineInfo* info);

// ---- Printing ---------------------------------------------------------------

// The text position where page pageNumber (from 1) begins when the text is
// laid out into pageRect at the printing resolution; the text length past
// the last page.
PAIGE_API int32_t pgFindPage(PgRef ref, int32_t pageNumber, const PgRect* pageRect);
// Draws the page that begins at position into port's device within
// pageRect; nonzero when text follows this page.
PAIGE_API int pgPrintToPage(PgRef ref, const PgPort* port, int32_t position,
                            const PgRect* pageRect, int drawMode);
