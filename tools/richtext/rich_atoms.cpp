// The host's atoms for rich-text views (protocol 25): binding an object to
// the tool, read-only and static views, the permissions that decide which
// menu items and markup features a view offers, the view's formatting
// commands, and the formatting in force reported back as the stream value.
#include "rich_atoms.h"

#include <cstring>

#include "atomkit.h"
#include "embed_entries.h"
#include "qel/atoms.h"
#include "rich_tool.h"
#include "view_commands.h"

namespace {

// Carries out the atoms of the rich-text protocol through one handler each, entered in the table
// that RichRegisterAtoms gives to the atom kit. A handler first picks its view through OwnView,
// WorkView or ColorView, or takes the tool's current view, and then sends it a command, changes
// the engine's styles or sets a field. Answers go back in c->value, which stays untouched where a
// handler has nothing to report. Until a view's preferences are applied, the queries for style,
// size and face answer from the stored preferences.
enum : uint32_t {
  kPrefBold = 0,
  kPrefUnderline = 4,
  kPrefItalic = 8,
  kPrefPointSize = 24,
};

// The object's own view (made when absent), or 0 without an object.
RichView* OwnView(AtomKitContext* c) { return c->object ? RichGetView(c->object) : nullptr; }
// The view the member works in, else the object's own view.
RichView* WorkView(AtomKitContext* c) { return c->object ? RichFindView(c->object) : nullptr; }
// Atoms 17 to 19 act on the current view when the stream has no object.
RichView* ColorView(AtomKitContext* c) { return c->object ? RichFindView(c->object) : RichTool().currentView; }

// Accepts a null view or one without a window, so handlers can pass on what WorkView found without
// a test; Command does the same.
void Focus(RichView* v) {
  if (v && v->window) SetFocus(v->window);
}
void Command(RichView* v, uint32_t id) {
  if (v && v->window) RichViewCommand(v->window, id, 0);
}
// Goes through the window's WM_COMMAND handling, while Command calls RichViewCommand directly.
void WindowCommand(AtomKitContext* c, uint32_t id) {
  RichView* v = WorkView(c);
  if (v && v->window) SendMessage(v->window, WM_COMMAND, id, 0);
}

// True while preferences exist but have not reached the view, whose own formatting would then be
// the wrong answer to a query.
bool PrefsStandIn(RichView* v) { return v && !v->prefsApplied && RichEntry_().prefs; }
// Called before a face or size is set, because while prefsApplied is 0 the queries may still
// answer from the preferences. The view must not be null.
void ApplyPrefsFirst(RichView* v) {
  if (!v->prefsApplied) RichApplyPrefs(v, v->window, 1, 0);
}

// staticView makes SetFontFace leave the text alone, readOnly keeps ToggleStyle from taking the
// focus, and drawMode is what the style changes pass to the engine.
void MakeStatic(RichView* v) {
  v->drawMode = 3;
  v->savedDrawMode = 3;
  v->staticView = 1;
  v->readOnly = 1;
}

// ---- Handlers ---------------------------------------------------------------------

void BindView(AtomKitContext* c) {
  if (!c->object) return;
  const QelWord kind = RichDisplay(MSG_DISPLAY_GET_KIND, QelWord{DISPLAY_ADDR_OBJECT}, c->object);
  // Only the low byte holds the kind. An object of kind 7 is turned into kind 8 and gets a static
  // view; the owner field is set for every kind.
  if ((kind & 0xFF) == 7) {
    RichDisplay(MSG_DISPLAY_SET_KIND, QelWord{DISPLAY_ADDR_OBJECT}, c->object, QelWord{8});
    if (RichView* v = RichGetView(c->object)) MakeStatic(v);
  }
  RichDisplay(MSG_DISPLAY_SET_OWNER_FIELD, QelWord{DISPLAY_ADDR_OBJECT}, c->object, QelWord{RICH_TOOL_ID});
}

// Keeps its atoms in the table, so that streams carrying them are accepted without effect; NopData
// does so for atoms with data.
void Nop(AtomKitContext*, uint32_t) {}
void NopData(AtomKitContext*, const uint8_t*) {}

void SetReadOnly(AtomKitContext* c, uint32_t flag) {
  RichView* v = OwnView(c);
  if (!v) return;
  v->readOnly = flag;
  v->drawMode = 0;
  // Without a window the flag is still kept in the view's fields; only the window's own settings
  // are skipped.
  if (!v->window) return;
  SendMessage(v->window, EM_SETREADONLY, flag, 0);
  uint32_t flags = static_cast<uint32_t>(SendMessage(v->window, PGM_GET_FLAGS, 0, 0));
  // Changes just these two bits and leaves the window's other flags as they were read.
  flags = (flags | PG_FLAG_NO_CARET) & ~uint32_t{PG_FLAG_FOLLOW_CARET};
  SendMessage(v->window, PGM_SET_FLAGS, 1, flags);
  SendMessage(v->window, PGM_SET_UNDO_RECORDING, 0, 0);
}

void TextColorCommand(AtomKitContext* c) {
  RichView* v = WorkView(c);
  Focus(v);
  Command(v, RICH_CMD_TEXT_COLOR);
  // Repeated because the command may have moved the focus elsewhere.
  Focus(v);
}

void SetAlignment(AtomKitContext* c, uint32_t n) {
  // The leading 0 lets the atom's number index the table directly: 3 is right alignment.
  // GetAlignment answers with the same numbers.
  static const uint32_t kCommands[] = {0, RICH_CMD_ALIGN_LEFT, RICH_CMD_ALIGN_CENTER, RICH_CMD_ALIGN_RIGHT,
                                       RICH_CMD_ALIGN_FULL};
  RichView* v = WorkView(c);
  if (n >= 1 && n <= 4) Command(v, kCommands[n]);
  Focus(v);
}

void ToggleColors(AtomKitContext* c) {
  RichView* v = WorkView(c);
  if (v && v->window) {
    int32_t a = 0, b = 0;
    RichGetSelection(v->window, &a, &b);
    // With only a caret there is no text to colour, so the page colour is changed; a selection
    // gets a text background instead.
    Command(v, a == b ? RICH_CMD_PAGE_COLOR : RICH_CMD_BACK_COLOR);
  }
  Focus(v);
  c->value = RichCommands().lastColor;
}

void SetSizeIndex(AtomKitContext* c, uint32_t n) {
  // The index belongs to the tool, not to a view, so steps up and down carry over when the member
  // changes views.
  uint32_t& index = RichTool().sizeIndex;
  if (n == 3) index = 3;
  else if (n == 7) index++;
  else if (n == 1) index--;
  // The index is unsigned, so stepping down from 0 wraps to a huge number; the test above 1000
  // catches that and gives 1. Stepping up from 7 gives 8, which the next line brings back to 7.
  if (index < 1 || index > 1000) index = 1;
  if (index > 7) index = 7;
  RichView* v = WorkView(c);
  // Relies on the size commands having consecutive ids: index 3 gives RICH_CMD_SIZE_1 + 2.
  Command(v, RICH_CMD_SIZE_1 - 1 + index);
  Focus(v);
}

void ToggleStyle(AtomKitContext* c, uint32_t n) {
  struct Row {
    uint32_t bit;
    int style;
    uint32_t RichView::*shown;
  };
  static const Row kRows[] = {{1, PG_STYLE_BOLD, &RichView::shownBold},
                              {2, PG_STYLE_ITALIC, &RichView::shownItalic},
                              {4, PG_STYLE_UNDERLINE, &RichView::shownUnderline}};
  RichView* v = WorkView(c);
  if (!v) return;
  for (const Row& r : kRows) {
    // The number is compared whole, not bit by bit, so 2 toggles italic but 3 toggles nothing.
    if (r.bit != n) continue;
    // The new state is the opposite of what was last shown, not of what the engine holds;
    // GetStyleBits refreshes the shown fields.
    const int on = v->*r.shown ? 0 : 1;
    if (const PgRef ref = RichEngineOf(v->window)) {
      PgStyle style{}, mask{};
      pgInitStyleMask(&mask, 0);
      style.styles[r.style] = static_cast<int16_t>(on);
      // The mask names the one style to change, so the other attributes of the selection survive.
      mask.styles[r.style] = 1;
      pgSetStyleInfo(ref, nullptr, &style, &mask, static_cast<int>(v->drawMode));
    }
    v->*r.shown = static_cast<uint32_t>(on);
  }
  if (!v->readOnly) Focus(v);
}

void PageColorCommand(AtomKitContext* c) {
  RichView* v = WorkView(c);
  Command(v, RICH_CMD_PAGE_COLOR);
  Focus(v);
  c->value = RichCommands().lastColor;
}

void GetAlignment(AtomKitContext* c) {
  const RichCommandState& s = RichCommands();
  // The first flag set in this order wins, and 0 means that none is set.
  c->value = s.alignRight ? 3 : s.alignFull ? 4 : s.alignCenter ? 2 : s.alignLeft ? 1 : 0;
}

void GetStyleBits(AtomKitContext* c) {
  RichView* v = RichTool().currentView;
  // Answers for the tool's current view, whatever object the stream has.
  if (PrefsStandIn(v)) {
    uint32_t bold = 0, italic = 0, underline = 0;
    RichPrefWord(kPrefBold, &bold);
    RichPrefWord(kPrefItalic, &italic);
    RichPrefWord(kPrefUnderline, &underline);
    c->value = (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0);
    return;
  }
  if (!v) return;
  // Bold and underline together give 5.
  c->value = (v->boldOn ? 1 : 0) | (v->italicOn ? 2 : 0) | (v->underlineOn ? 4 : 0);
  // Remembers what was reported, so that the next ToggleStyle reverses the state the host has
  // seen.
  v->shownBold = v->boldOn;
  v->shownItalic = v->italicOn;
  v->shownUnderline = v->underlineOn;
}

void ResetView(AtomKitContext* c) {
  if (RichView* v = OwnView(c)) MakeStatic(v);
}

void PickColor(AtomKitContext* c) {
  COLORREF color = 0;
  // When no colour is chosen, the stream value stays as it was.
  if (RichChooseColor(GetActiveWindow(), &color)) c->value = color;
}

// The colour of the whole text; each channel goes to the engine as
// c × 256 + 255.
void WholeTextColor(AtomKitContext* c, uint32_t number, bool back) {
  RichView* v = ColorView(c);
  const PgRef ref = v ? RichEngineOf(v->window) : 0;
  if (!ref) return;
  PgColor color{};
  // Red is in the low byte, as in a COLORREF: 0x0000FF gives red 65535 and green and blue 255
  // each.
  color.red = static_cast<uint16_t>((number & 255) * 256 + 255);
  color.green = static_cast<uint16_t>(((number >> 8) & 255) * 256 + 255);
  color.blue = static_cast<uint16_t>(((number >> 16) & 255) * 256 + 255);
  PgStyle style{}, mask{};
  pgInitStyleMask(&mask, 0);
  if (back) {
    style.bgColor = color;
    // Any nonzero channel in the mask marks it for change; without this the engine would ignore
    // the colour.
    mask.bgColor.red = mask.bgColor.green = mask.bgColor.blue = 1;
  } else {
    style.fgColor = color;
    mask.fgColor.red = mask.fgColor.green = mask.fgColor.blue = 1;
  }
  // An explicit range from 0 to the text's end, since a null selection would mean the member's
  // current one.
  PgSelect all{0, pgTextSize(ref)};
  pgSetStyleInfo(ref, &all, &style, &mask, static_cast<int>(v->drawMode));
}
void SetTextColor(AtomKitContext* c, uint32_t n) { WholeTextColor(c, n, false); }
void SetBackColor(AtomKitContext* c, uint32_t n) { WholeTextColor(c, n, true); }

void SetPageColor(AtomKitContext* c, uint32_t n) {
  RichView* v = ColorView(c);
  if (!v) return;
  // A background picture is removed first, as the plain colour takes its place. The colour is
  // stored even when there is no window yet.
  RichRemoveBackground(v);
  v->pageColor = n;
  v->pageColorSet = 1;
  if (v->window) SendMessage(v->window, PGM_SET_PAGE_COLOR, 1, n);
}

void SetFontFace(AtomKitContext* c, const uint8_t* data) {
  RichView* v = WorkView(c);
  if (!v) return;
  ApplyPrefsFirst(v);
  // The face is read within the atom's length.
  char face[LF_FACESIZE] = "";
  // The data need not end in a zero, so at most 31 bytes are copied and the terminator is added
  // here; missing data gives an empty face name.
  const uint32_t n = data ? (c->length < sizeof face - 1 ? c->length : sizeof face - 1) : 0;
  if (n) std::memcpy(face, data, n);
  face[n] = 0;
  if (!v->staticView) RichSetFontFace(v, face, 0);
  Focus(v);
  v->modified = 1;
}

void SetPointSize(AtomKitContext* c, uint32_t n) {
  RichView* v = WorkView(c);
  if (!v) return;
  ApplyPrefsFirst(v);
  // Measured once per view and then kept; 96 stands in when no DC can be had.
  if (!v->logPixelsY) {
    HDC dc = GetDC(v->window);
    v->logPixelsY = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(v->window, dc);
  }
  RichSetPointSize(v, static_cast<int32_t>(n), 1, 1);
  v->modified = 1;
  Focus(v);
}

void InsertPictureCommand(AtomKitContext* c) { WindowCommand(c, RICH_CMD_INSERT_PICTURE); }
void LinkCommand(AtomKitContext* c) { WindowCommand(c, RICH_CMD_LINK); }
void BackPictureCommand(AtomKitContext* c) { WindowCommand(c, RICH_CMD_BACK_PICTURE); }
void TextFileCommand(AtomKitContext* c) { WindowCommand(c, RICH_CMD_TEXT_FILE); }

void GetPointSize(AtomKitContext* c) {
  RichView* v = RichTool().currentView;
  uint32_t points = 0;
  // If the preferences hold no size, the branches below still give an answer.
  if (PrefsStandIn(v) && RichPrefWord(kPrefPointSize, &points)) {
    c->value = points;
  } else if (!v || !v->window) {
    c->value = 9;
  } else {
    // The engine's size is a fixed-point number with whole points in the high 16 bits: 0x000C8000,
    // or 12.5, is reported as 12.
    c->value = static_cast<QelWord>(pgGetPointsize(RichEngineOf(v->window), nullptr) >> 16);
  }
}

// The face handed back lives in the tool: the stream value is always an
// address the client made, never one that came from the host.
char g_face[LF_FACESIZE];
// Static, because its address is handed to the host and must outlive the call.
char g_arial[] = "Arial";

void GetFontFace(AtomKitContext* c) {
  RichView* v = WorkView(c);
  if (!v) return;
  if (!v->window) {
    c->value = reinterpret_cast<QelWord>(g_arial);
  } else if (PrefsStandIn(v)) {
    RichPrefFace(g_face, sizeof g_face);
    c->value = reinterpret_cast<QelWord>(g_face);
  } else {
    LOGFONT font{};
    SendMessage(v->window, PGM_GET_FONT, 0, reinterpret_cast<LPARAM>(&font));
    // g_face is one shared buffer, so each answer overwrites the one before; a host has to use or
    // copy it before asking again.
    std::memcpy(g_face, font.lfFaceName, sizeof g_face);
    g_face[sizeof g_face - 1] = 0;
    c->value = reinterpret_cast<QelWord>(g_face);
  }
}

// One handler body for all permissions that are plain fields; the table picks the field through
// the template argument.
template <uint32_t RichView::*Field>
void AllowOwn(AtomKitContext* c, uint32_t flag) {
  if (RichView* v = OwnView(c)) v->*Field = flag;
}

// Sets the view the member works in, unlike the AllowOwn handlers, which set the object's own
// view.
void AllowEmbeds(AtomKitContext* c, uint32_t flag) {
  if (RichView* v = WorkView(c)) v->allowPictures = flag;
}

void ClearOptions(AtomKitContext* c, uint32_t bits) {
  RichView* v = OwnView(c);
  if (!v) return;
  struct Row {
    uint32_t bit;
    uint32_t RichView::*field;
    uint32_t value;
  };
  // Bit 4096 stands for no field.
  static const Row kRows[] = {
      {1, &RichView::allowFont, 0},          {2, &RichView::allowFontDialog, 0},
      {4, &RichView::allowAlignment, 0},     {8, &RichView::allowBackColor, 0},
      {16, &RichView::allowPictures, 0},     {32, &RichView::allowTextFile, 0},
      {64, &RichView::tabMovesFocus, 1},     {128, &RichView::allowBreaks, 0},
      {256, &RichView::allowLinks, 0},       {512, &RichView::allowTextBackColor, 0},
      {1024, &RichView::allowTextColor, 0},  {2048, &RichView::allowStyles, 0},
      {8192, &RichView::writeBreakTags, 0},
  };
  // Bits that are not set leave their fields alone, so this atom cannot give a permission back.
  // For example, 65 is 1 + 64: it clears allowFont and turns tabMovesFocus on.
  for (const Row& r : kRows)
    if (bits & r.bit) v->*r.field = r.value;
}

// The number is ignored; the only effect is that the object's view is made if it did not exist.
void SetLimit(AtomKitContext* c, uint32_t) { OwnView(c); }

void ShowForm(AtomKitContext* c, uint32_t fit) {
  RichView* v = OwnView(c);
  // RichInsertChosenPicture takes no view, so the current view is set before the call.
  if (v) RichTool().currentView = v;
  RichDisplay(MSG_DISPLAY_CLOSE, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_UPDATE}, QelWord{GID_LARGE_PICTURE_FORM});
  RichInsertChosenPicture(static_cast<int>(fit));
}

}  // namespace

// The numbers in the rows are the protocol's atom numbers, and 13 has no handler. AtomKitRowEnd
// has to stay last, as no row count is passed.
int RichRegisterAtoms() {
  // Every stream context has the kit's own size: the tool never calls
  // AtomKitInit.
  const AtomKitRow rows[] = {
      AtomKitRowNone(0, BindView),
      AtomKitRowNumber(1, ATOM_ARG_NUMBER, Nop),
      AtomKitRowData(2, NopData),
      AtomKitRowNumber(3, ATOM_ARG_NUMBER, Nop),
      AtomKitRowNumber(4, ATOM_ARG_BOOL, SetReadOnly),
      AtomKitRowData(5, NopData),
      AtomKitRowNone(6, TextColorCommand),
      AtomKitRowNumber(7, ATOM_ARG_NUMBER, SetAlignment),
      AtomKitRowNone(8, ToggleColors),
      AtomKitRowNumber(9, ATOM_ARG_NUMBER, SetSizeIndex),
      AtomKitRowNumber(10, ATOM_ARG_NUMBER, ToggleStyle),
      AtomKitRowNone(11, PageColorCommand),
      AtomKitRowNone(12, GetAlignment),
      AtomKitRowNone(14, GetStyleBits),
      AtomKitRowNone(15, ResetView),
      AtomKitRowNone(16, PickColor),
      AtomKitRowNumber(17, ATOM_ARG_NUMBER, SetTextColor),
      AtomKitRowNumber(18, ATOM_ARG_NUMBER, SetBackColor),
      AtomKitRowNumber(19, ATOM_ARG_NUMBER, SetPageColor),
      AtomKitRowData(20, SetFontFace),
      AtomKitRowNumber(21, ATOM_ARG_NUMBER, SetPointSize),
      AtomKitRowNone(22, InsertPictureCommand),
      AtomKitRowNone(23, LinkCommand),
      AtomKitRowNone(24, GetPointSize),
      AtomKitRowNone(25, GetFontFace),
      AtomKitRowNumber(26, ATOM_ARG_BOOL, AllowOwn<&RichView::allowAlignment>),
      AtomKitRowNumber(27, ATOM_ARG_BOOL, AllowOwn<&RichView::allowFont>),
      AtomKitRowNumber(28, ATOM_ARG_BOOL, AllowOwn<&RichView::allowBackColor>),
      AtomKitRowNumber(29, ATOM_ARG_BOOL, AllowOwn<&RichView::allowFontDialog>),
      AtomKitRowNumber(30, ATOM_ARG_BOOL, AllowEmbeds),
      AtomKitRowNumber(31, ATOM_ARG_BOOL, AllowOwn<&RichView::allowTextFile>),
      AtomKitRowNumber(32, ATOM_ARG_BOOL, AllowOwn<&RichView::tabMovesFocus>),
      AtomKitRowNumber(33, ATOM_ARG_NUMBER, ClearOptions),
      AtomKitRowNumber(34, ATOM_ARG_NUMBER, SetLimit),
      AtomKitRowNone(35, BackPictureCommand),
      AtomKitRowNone(36, TextFileCommand),
      AtomKitRowNumber(37, ATOM_ARG_BOOL, ShowForm),
      AtomKitRowEnd(),
  };
  return AtomKitRegisterTable(ATOM_PROTO_RICH, rows, nullptr) ? 1 : 0;
}

void RichEndAtoms() { AtomKitShutdown(); }
