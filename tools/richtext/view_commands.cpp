// Formatting commands, style read-back, colours and the context menu.
#include "view_commands.h"

#include <cstring>

#include "clipboard.h"
#include "embed_entries.h"
#include "fonts.h"
#include "links.h"
#include "pictures.h"
#include "qel/wait_state.h"
#include "rich_strings.h"
#include "rich_tool.h"
#include "style_setters.h"

namespace {

// Carries out formatting commands on a rich text view and reads back the style in force for the
// controls that show it. Commands enter through RichViewCommand, which refuses read-only views and
// look changes over a link, then sends engine messages to the window or calls the setters, which
// fill a style and a mask so that only the masked fields change. RichReportStyle goes the other
// way: it fills the view's flags, the tool's size index and the shared RichCommands() state, then
// broadcasts the style event. RichContextMenu greys its items by the same link and read-only
// conditions and sends the choice back as WM_COMMAND. This array keeps the chooser's custom
// colours from one opening to the next.
COLORREF g_customColors[16];

bool SelectionEmpty(HWND w) {
  int32_t a = 0, b = 0;
  RichGetSelection(w, &a, &b);
  return a == b;
}

// Commands that change the text's look, refused over a link.
bool LooksCommand(uint32_t id, HWND window) {
  switch (id) {
    case RICH_CMD_NORMAL: case RICH_CMD_BOLD: case RICH_CMD_ITALIC: case RICH_CMD_UNDERLINE:
    case RICH_CMD_TEXT_COLOR:
      return true;
    // With no selection this command colours the page instead of text, so a link at the caret is
    // no reason to refuse it.
    case RICH_CMD_BACK_COLOR:
      return !SelectionEmpty(window);
    default:
      return id >= RICH_CMD_SIZE_1 && id <= RICH_CMD_SIZE_7;
  }
}

// The background is removed first, so the plain colour replaces it. The colour is also kept in the
// view, where the context menu tests pageColorSet, and UpdateWindow repaints at once instead of
// waiting for the next paint message.
void SetPageColor(RichView* view, HWND window, COLORREF color) {
  RichRemoveBackground(view);
  SendMessage(window, PGM_SET_PAGE_COLOR, 1, color);
  view->pageColor = color;
  view->pageColorSet = 1;
  view->insertingMarkup = 1;
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

// A view without an object broadcasts nothing.
void Broadcast210(RichView* view) {
  if (view->object)
    RichSend(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_RICH_STYLE, QelWord{0}, QelWord{0}, view->object, QelWord{4});
}

}  // namespace

// One zero-initialised state serves all views, so a face or right-click item left here by one view
// is seen by the next.
RichCommandState& RichCommands() {
  static RichCommandState s{};
  return s;
}

// Returns 1 when a colour was chosen. On cancel *color keeps the value the caller passed in, and
// lastColor takes that value too, so callers must initialise it.
int RichChooseColor(HWND owner, COLORREF* color) {
  CHOOSECOLOR cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner;
  cc.lpCustColors = g_customColors;
  cc.Flags = CC_PREVENTFULLOPEN;
  const BOOL chosen = ChooseColor(&cc);
  if (chosen) *color = cc.rgbResult;
  RichCommands().lastColor = *color;
  return chosen ? 1 : 0;
}

// Works on the tool's current view, not on a window passed in, and does nothing without one. Bit 0
// is bold, bit 1 italic and bit 2 underline: bits 5 with on = 0 clears bold and underline and
// leaves italic alone, because its mask word stays 0.
void RichSetStyleBits(uint32_t bits, int on, int redraw) {
  RichView* view = RichTool().currentView;
  const PgRef ref = view ? RichEngineOf(view->window) : 0;
  if (!ref) return;
  PgStyle s{}, m{};
  static const int kWords[3] = {PG_STYLE_BOLD, PG_STYLE_ITALIC, PG_STYLE_UNDERLINE};
  for (int k = 0; k < 3; k++) {
    if (!(bits & (1u << k))) continue;
    s.styles[kWords[k]] = on ? 1 : 0;
    m.styles[kWords[k]] = -1;
  }
  pgSetStyleInfo(ref, nullptr, &s, &m, redraw ? PG_DRAW_LATER : PG_DRAW_NONE);
}

namespace {

// The text colour (or its background) of the selection, only that colour in
// the mask.
void SetColor(HWND window, int redraw, COLORREF color, bool back) {
  const PgRef ref = RichEngineOf(window);
  if (!ref) return;
  PgStyle s{}, m{};
  // References into both structures keep value and mask on the same field; a mismatch would apply
  // a zero colour or nothing.
  PgColor& target = back ? s.bgColor : s.fgColor;
  PgColor& mask = back ? m.bgColor : m.fgColor;
  pgOSToPgColor(&color, &target);
  mask.red = mask.green = mask.blue = 0xFFFF;
  pgSetStyleInfo(ref, nullptr, &s, &m, redraw ? PG_DRAW_LATER : PG_DRAW_NONE);
}

}  // namespace

void RichSetTextColor(HWND window, int redraw, COLORREF color) { SetColor(window, redraw, color, false); }
void RichSetBackColor(HWND window, int redraw, COLORREF color) { SetColor(window, redraw, color, true); }

// Sets two style words in a single engine call, drawn according to the view's own drawMode. The
// flags do not reach the engine: they only decide whether linkStyleFlag is raised, which happens
// when the link word comes with flag 1. The view must not be null, and if both words are the same,
// value2 wins.
void RichSetStyleWords(RichView* view, int word1, int flag1, int16_t value1, int word2, int flag2, int16_t value2) {
  const PgRef ref = RichEngineOf(view->window);
  if (!ref) return;
  PgStyle s{}, m{};
  s.styles[word1] = value1;
  s.styles[word2] = value2;
  m.styles[word1] = m.styles[word2] = -1;
  pgSetStyleInfo(ref, nullptr, &s, &m, static_cast<int>(view->drawMode));
  if ((word1 == RICH_WORD_LINK && flag1 == 1) || (word2 == RICH_WORD_LINK && flag2 == 1)) RichTool().linkStyleFlag = 1;
}

void RichSetPictureAlignment(HWND window, RichView* view, int32_t alignment) {
  const PgRef ref = RichEngineOf(window);
  if (!ref || !view) return;
  // Engine embeds are numbered from 1 to n. Each is matched by its reference to the view's own
  // entries, since the alignment is stored there; entries of other kinds are never read as
  // pictures.
  const int32_t n = pgNumEmbeds(ref, nullptr);
  for (int32_t i = 1; i <= n; i++) {
    PgEmbedInfo info{};
    if (!pgGetIndEmbed(ref, nullptr, i, &info)) continue;
    for (RichEntry* e = view->embeds; e; e = e->next) {
      RichPicture* p = (e->kind == RICH_KIND_PICTURE || e->kind == RICH_KIND_PICTURE5) ? PictureOf(e) : nullptr;
      if (p && p->engineEmbed == info.ref) p->alignment = alignment;
    }
  }
}

int RichViewCommand(HWND window, uint32_t id, int32_t value) {
  RichView* view = RichViewOfWindow(window);
  if (view && view->readOnly) return -1;
  if (!view) return 1;
  view->modified = 1;
  // This must come before the switch, so that a refused command opens no colour chooser and sends
  // no message. The refusal still returns 1.
  if (LooksCommand(id, window) && RichRangeHasLink(window, -1, -1, 0)) return 1;
  COLORREF color = 0;
  switch (id) {
    case RICH_CMD_NORMAL: SendMessage(window, PGM_SET_STYLE_BITS, 1, 0); break;
    case RICH_CMD_BOLD: SendMessage(window, PGM_SET_STYLE_BITS, 1, 1); break;
    case RICH_CMD_ITALIC: SendMessage(window, PGM_SET_STYLE_BITS, 1, 2); break;
    case RICH_CMD_UNDERLINE: SendMessage(window, PGM_SET_STYLE_BITS, 1, 4); break;
    case RICH_CMD_ALIGN_LEFT:
      SendMessage(window, PGM_SET_ALIGNMENT, 1, PG_JUSTIFY_LEFT);
      RichSetPictureAlignment(window, view, 0);
      break;
    case RICH_CMD_ALIGN_CENTER:
      SendMessage(window, PGM_SET_ALIGNMENT, 1, PG_JUSTIFY_CENTER);
      RichSetPictureAlignment(window, view, 1);
      break;
    case RICH_CMD_ALIGN_RIGHT:
      SendMessage(window, PGM_SET_ALIGNMENT, 1, PG_JUSTIFY_RIGHT);
      RichSetPictureAlignment(window, view, 2);
      break;
    // Pictures have only left, centre and right (0, 1, 2), so full justification leaves their
    // alignment as it was.
    case RICH_CMD_ALIGN_FULL: SendMessage(window, PGM_SET_ALIGNMENT, 1, PG_JUSTIFY_FULL); break;
    case RICH_CMD_TEXT_COLOR:
      if (RichChooseColor(window, &color)) {
        view->textColorSet = 1;
        view->textColor = color;
        SendMessage(window, PGM_SET_TEXT_COLOR, 1, color);
      }
      break;
    case RICH_CMD_BACK_COLOR:
      if (!RichChooseColor(window, &color)) return -1;
      // The same command has two targets: the page when nothing is selected, otherwise the
      // background of the selected text.
      if (SelectionEmpty(window)) {
        SetPageColor(view, window, color);
      } else {
        view->textBackColorSet = 1;
        view->textBackColor = color;
        SendMessage(window, PGM_SET_BACK_COLOR, 1, color);
      }
      break;
    case RICH_CMD_PAGE_COLOR:
      if (!RichChooseColor(window, &color)) return -1;
      SetPageColor(view, window, color);
      break;
    case RICH_CMD_FONT_DIALOG: RichFontDialog(window, RichCommands().face, sizeof RichCommands().face); break;
    case RICH_CMD_POINT_SIZE: RichSetPointSize(view, value, 1, 1); break;
    case RICH_CMD_FACE: RichSetFontFace(view, RichCommands().face, 0); break;
    default:
      if (id >= RICH_CMD_SIZE_1 && id <= RICH_CMD_SIZE_7) {
        // Indexed by distance from the first size command: 22004 gives index 3, which is 12
        // points. The table needs one entry for each id from RICH_CMD_SIZE_1 to RICH_CMD_SIZE_7.
        static const int32_t kPoints[] = {6, 8, 10, 12, 18, 24, 38};
        RichSetPointSize(view, kPoints[id - RICH_CMD_SIZE_1], 1, 1);
      }
      break;
  }
  // These commands can change the face, size or style of typed text, so the input method's font is
  // brought into line; colours and alignment do not need it.
  if (id == RICH_CMD_NORMAL || (id >= RICH_CMD_BOLD && id <= RICH_CMD_UNDERLINE) || id == RICH_CMD_POINT_SIZE ||
      id == RICH_CMD_FACE || (id >= RICH_CMD_SIZE_1 && id <= RICH_CMD_SIZE_7))
    RichUpdateImeFont(view);
  return 1;
}

void RichReportStyle(HWND window) {
  RichView* view = RichViewOfWindow(window);
  const PgRef ref = RichEngineOf(window);
  if (!view || view->readOnly || !ref) return;
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  // A negative position leaves the style flags and size index as they were; the alignment is still
  // read and broadcast below.
  if (a >= 0 && b >= 0) {
    PgStyle sel{}, selMask{}, before{}, beforeMask{};
    PgSelect range{a, b};
    // A caret is widened to the character after it, unless it stands at the end: in a text of 10,
    // caret 4 gives 4 to 5, but caret 10 stays 10 to 10.
    if (a == b) range.end = a + 1 <= pgTextSize(ref) ? a + 1 : a;
    pgGetStyleInfo(ref, &range, &sel, &selMask);
    // The character before the start decides the three style flags: a start of 5 examines 4 to 5.
    // At position 0 there is none, and all three read as off.
    PgSelect prev = a > 0 ? PgSelect{a - 1, a} : PgSelect{0, 0};
    pgGetStyleInfo(ref, &prev, &before, &beforeMask);
    auto uniform = [&](int w) { return a > 0 && beforeMask.styles[w] && before.styles[w]; };
    view->boldOn = uniform(PG_STYLE_BOLD) ? 1 : 0;
    view->italicOn = uniform(PG_STYLE_ITALIC) ? 1 : 0;
    // Text in a link does not count as underlined, so the underline control stays off there.
    view->underlineOn = uniform(PG_STYLE_UNDERLINE) && before.styles[RICH_WORD_LINK] < 1 ? 1 : 0;
    if (a != b && selMask.styles[RICH_WORD_LINK] && sel.styles[RICH_WORD_LINK] > 0) view->underlineOn = 0;
    // Size comes from the selection if it has one nonzero size word throughout, else from the
    // character before it, else it is 3. A selection of mixed sizes after a character with size
    // word 5 therefore reports 5.
    const bool selNone = a == b || !selMask.styles[RICH_WORD_SIZE] || sel.styles[RICH_WORD_SIZE] == 0;
    const bool beforeNone = a == 0 || !beforeMask.styles[RICH_WORD_SIZE] || before.styles[RICH_WORD_SIZE] == 0;
    if (selNone && beforeNone) {
      RichTool().sizeIndex = 3;
    } else if (!selNone) {
      RichTool().sizeIndex = static_cast<uint32_t>(sel.styles[RICH_WORD_SIZE]);
    } else {
      RichTool().sizeIndex = static_cast<uint32_t>(before.styles[RICH_WORD_SIZE]);
    }
  }
  RichCommandState& c = RichCommands();
  const LRESULT align = SendMessage(window, PGM_GET_ALIGNMENT, 0, 0);
  c.alignLeft = align == 0;
  c.alignCenter = align == 1;
  c.alignRight = align == 2;
  c.alignFull = align == 3;
  // Sent last, so that receivers find the flags already updated.
  Broadcast210(view);
}

void RichContextMenu(HWND window, RichView* view) {
  // No menu opens for a missing or static view, or while the wait state is on.
  if (!view || view->staticView || UniGetWaitState()) return;
  const bool ro = view->readOnly != 0;
  const bool linked = RichRangeHasLink(window, -1, -1, 0) != 0;
  const bool empty = SelectionEmpty(window);
  const UINT grey = MF_STRING | MF_GRAYED;
  auto item = [&](HMENU m, bool greyed, UINT id, uint32_t text) {
    AppendMenu(m, greyed ? grey : MF_STRING, id, RichString(text));
  };
  HMENU menu = CreatePopupMenu();
  POINT cursor;
  GetCursorPos(&cursor);
  // Both forms are needed: the picture test takes client coordinates, while TrackPopupMenu takes
  // screen coordinates.
  POINT client = cursor;
  ScreenToClient(window, &client);
  // Cleared on each opening, so that a picture from an earlier right click cannot linger.
  RichCommands().rightClickItem = 0;
  if (ro) {
    const int32_t picture = RichPictureAtPoint(window, view, client.x, client.y);
    if (picture >= 0) {
      RichCommands().rightClickItem = static_cast<uint32_t>(picture);
      item(menu, false, RICH_CMD_SAVE_PICTURE, RICH_STR_MENU_SAVE);
      AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    }
  } else {
    if (view->allowFontDialog) item(menu, linked, RICH_CMD_FONT_DIALOG, RICH_STR_MENU_FONT);
    if (view->allowStyles) {
      // Once attached with MF_POPUP, a submenu belongs to the main menu and is destroyed with it.
      HMENU sub = CreatePopupMenu();
      item(sub, linked, RICH_CMD_NORMAL, RICH_STR_MENU_NORMAL);
      item(sub, linked, RICH_CMD_BOLD, RICH_STR_MENU_BOLD);
      item(sub, linked, RICH_CMD_ITALIC, RICH_STR_MENU_ITALIC);
      item(sub, linked, RICH_CMD_UNDERLINE, RICH_STR_MENU_UNDERLINE);
      AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), RichString(RICH_STR_MENU_TEXT));
    }
    if (view->allowAlignment) {
      HMENU sub = CreatePopupMenu();
      item(sub, false, RICH_CMD_ALIGN_LEFT, RICH_STR_MENU_LEFT);
      item(sub, false, RICH_CMD_ALIGN_CENTER, RICH_STR_MENU_CENTER);
      item(sub, false, RICH_CMD_ALIGN_FULL, RICH_STR_MENU_FULL);
      item(sub, false, RICH_CMD_ALIGN_RIGHT, RICH_STR_MENU_RIGHT);
      AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), RichString(RICH_STR_MENU_JUSTIFY));
    }
    if (view->allowTextColor) item(menu, linked, RICH_CMD_TEXT_COLOR, RICH_STR_MENU_TEXT_COLOR);
    if (view->allowBackColor) item(menu, linked, RICH_CMD_BACK_COLOR, RICH_STR_MENU_BACK_COLOR);
    if (view->picturesAllowed && view->allowPictures) {
      item(menu, false, RICH_CMD_INSERT_PICTURE, RICH_STR_MENU_PICTURE);
      item(menu, false, RICH_CMD_BACK_PICTURE, RICH_STR_MENU_BACK_PICTURE);
      if (view->hasBackground) item(menu, false, RICH_CMD_CLEAR_BACK, RICH_STR_MENU_CLEAR_BACK);
    }
    if (view->picturesAllowed && view->allowTextFile) item(menu, false, RICH_CMD_TEXT_FILE, RICH_STR_MENU_TEXT_FILE);
    if (view->allowLinks) {
      RichMarkLinkForMenu(view, window);
      item(menu, false, RICH_CMD_LINK, RICH_STR_MENU_LINK);
    }
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    item(menu, false, RICH_CMD_SPELL, RICH_STR_MENU_SPELL);
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  }
  // The engine is asked about undo only if the view is editable and modified.
  item(menu, ro || !view->modified || SendMessage(window, PGM_CAN_UNDO, 0, 0) <= 0, RICH_CMD_UNDO,
       RICH_STR_MENU_UNDO);
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  item(menu, ro || empty, RICH_CMD_CUT, RICH_STR_MENU_CUT);
  item(menu, empty, RICH_CMD_COPY, RICH_STR_MENU_COPY);
  item(menu, ro || !RichCanPaste(window), RICH_CMD_PASTE, RICH_STR_MENU_PASTE);
  item(menu, ro || empty, RICH_CMD_DELETE, RICH_STR_MENU_DELETE);
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  item(menu, false, RICH_CMD_SELECT_ALL, RICH_STR_MENU_SELECT_ALL);
  // In a read-only view a page colour alone is enough to offer this item.
  if (ro && (view->hasBackground || view->pageColorSet)) item(menu, false, RICH_CMD_CLEAR_BACK, RICH_STR_MENU_CLEAR_BACK);
  SetFocus(window);
  // TPM_RETURNCMD makes the call return the chosen id instead of posting it, or 0 when the menu is
  // dismissed. The menu can thus be destroyed before the command runs.
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, cursor.x, cursor.y, 0, window, nullptr));
  DestroyMenu(menu);
  if (chosen) SendMessage(window, WM_COMMAND, chosen, 0);
}
