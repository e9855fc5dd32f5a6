// Links: style word 30 ties runs of characters to link entries.
#include "links.h"

#include <strings.h>

#include <cstring>

#include "embed_entries.h"
#include "pictures.h"
#include "plat/dialog_template.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/gid_names.h"
#include "qellocale.h"
#include "rich_strings.h"
#include "rich_tool.h"
#include "style_setters.h"
#include "text_insert.h"
#include "view_commands.h"

namespace {

// Organizer and mail service messages the links use.
enum : uint16_t {
  kOrgReadData = 2, kOrgGetKind = 6, kOrgGetName = 29, kOrgOpenUrl = 37,
  kMipMarkForm = 18, kSvc14Launch = 3,
};
// Controls of the link dialogs.
enum : WORD { kUrlBox = 100, kTextBox = 101, kDeleteButton = 3, kLaunchButton = 4 };
// The dialog reads at most this many characters into its buffer.
constexpr int kLinkBuffer = 32000;

constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// Used when text is selected: there is no text box, and Delete is offered only here. The Delete
// and Launch ids equal the results that EditUrlProc passes to EndDialog, which RichEditLink
// compares against them.
const QelDialogItemTemplate kEditUrlItems[] = {
    QelDlgControl("EDIT", "", kUrlBox, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 8, 8, 220, 12),
    QelDlgButton("OK", IDOK, 8, 28, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("&Cancel", IDCANCEL, 62, 28, 50, 14),
    QelDlgButton("&Delete", kDeleteButton, 116, 28, 50, 14),
    QelDlgButton("&Launch", kLaunchButton, 170, 28, 50, 14),
};
// Used when nothing is selected: the member also types the text, which EditUrlApply inserts and
// turns into a link.
const QelDialogItemTemplate kEditTextItems[] = {
    QelDlgText("Text:", 200, 8, 10, 30, 8),
    QelDlgControl("EDIT", "", kTextBox, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 40, 8, 188, 12),
    QelDlgText("Url:", 201, 8, 28, 30, 8),
    QelDlgControl("EDIT", "", kUrlBox, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 40, 26, 188, 12),
    QelDlgButton("OK", IDOK, 40, 46, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("&Cancel", IDCANCEL, 96, 46, 50, 14),
    QelDlgButton("&Launch", kLaunchButton, 152, 46, 50, 14),
};

// State shared by all views. The dialog fields carry the view and window from RichEditLink to
// EditUrlProc, which gets no parameter of its own, so they describe one dialog at a time.
// dialogHasSelection picks the template and therefore tells whether the text box exists.
struct LinkState {
  uint32_t clickFlag = 0;
  HCURSOR finger = nullptr;
  RichView* dialogView = nullptr;
  HWND dialogWindow = nullptr;
  int dialogHasSelection = 0;
};
LinkState& L() {
  static LinkState s;
  return s;
}

int32_t SelStart(HWND w) {
  int32_t a = 0, b = 0;
  RichGetSelection(w, &a, &b);
  return a;
}

void Select(HWND w, int32_t a, int32_t b) {
  PgSelect r{a, b};
  SendMessage(w, PGM_SET_SELECTION, 1, reinterpret_cast<LPARAM>(&r));
}

// The code is passed on as 16 bits, and RichLinkCodeAt reads values below 1 as no link, so a
// usable code lies between 1 and 32767.
void SetLinkWord(RichView* view, int32_t code) {
  RichSetStyleWord(view, RICH_WORD_LINK, 1, static_cast<int16_t>(code));
}

QelWord Org(uint16_t msg, QelWord a, QelWord b = 0, QelWord c = 0) {
  return RichSend(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, a, b, c);
}

void Tell(uint32_t id, UINT style) { QEmsg(RichString(id), RichString(RICH_STR_TITLE), style); }

void OpenAddress(const char* address) { Org(kOrgOpenUrl, QelWordOf(address), 0); }

// A "mailto:" link inside a quote band opens the reply form addressed to it,
// with the band's subject.
bool ReplyFromBand(RichView* view, HWND window, const char* address, int32_t position) {
  // The prefix is found in any case and anywhere in the address. False from here on lets
  // RichClickLink open the address in the ordinary way.
  const char* at = strcasestr(address, "mailto:");
  if (!at) return false;
  for (RichEntry* e = view->embeds; e; e = e->next) {
    HeaderBandRecord* band = BandOf(e);
    // Both ends of the header range count as inside, and the first band in list order that holds
    // the position is used.
    if (!band || position < band->headerStart || position > band->headerEnd) continue;
    // Null when the range is empty. The subject steps below are then skipped and the form is still
    // opened.
    char* subject = RichRangeText(window, band->h7Start, band->h7End);
    RichSend(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, QelWord{GID_FORM_REPLY_MAIL}, QelWord{0}, QelWord{0});
    if (subject) RichDisplay(MSG_DISPLAY_SET_CURRENT_TEXT, QelWord{DISPLAY_ADDR_NONE}, subject);
    // The form just requested is looked up as the active one. Without one nothing is filled in,
    // yet the result is still true, so the address is not opened a second way.
    const QelWord form = RichDisplay(MSG_DISPLAY_GET_ACTIVE, QelWord{DISPLAY_ADDR_NONE});
    if (form) {
      RichSend(TOOL_CLASS_MSG, SVC_MIP, kMipMarkForm, form);
      const QelWord gid = RichDisplay(MSG_DISPLAY_GET_GID, form);
      const QelWord flags = DISPLAY_ADDR_GID | DISPLAY_ADDR_RID | DISPLAY_ADDR_UPDATE;
      // The 7 skips the length of "mailto:", leaving the bare recipient.
      RichDisplay(MSG_DISPLAY_SET_TEXT, flags, gid, QelWord{3}, QelWord{0}, at + 7);
      if (subject) RichDisplay(MSG_DISPLAY_SET_TEXT, flags, gid, QelWord{8}, QelWord{0}, subject);
      RichDisplay(MSG_DISPLAY_ACTIVATE, flags, gid, QelWord{12}, QelWord{0});
    }
    Mem_Free2(subject);
    return true;
  }
  return false;
}

// The text of a dialog box, at most kLinkBuffer - 1 characters.
void BoxText(HWND dialog, int id, char* buffer) {
  buffer[0] = 0;
  GetDlgItemText(dialog, id, buffer, kLinkBuffer);
  buffer[kLinkBuffer - 1] = 0;
}

// Carries out OK and Launch while the dialog is still open, because it reads the boxes. Without a
// selection it inserts the typed text and makes a link of it; with one it works on the current
// link. Both ways end by storing the address, and the one buffer serves both boxes in turn.
void EditUrlApply(HWND dialog) {
  LinkState& s = L();
  RichView* view = s.dialogView;
  HWND window = s.dialogWindow;
  if (!view || !window) return;
  auto* buffer = static_cast<char*>(Mem_StdAlloc2(kLinkBuffer, 0));
  if (!buffer) return;
  if (!s.dialogHasSelection) {
    BoxText(dialog, kTextBox, buffer);
    // The start is noted before the insertion moves the caret. It is needed to select the new text
    // again, since RichMakeLink works on the selection and refuses an empty one.
    const int32_t start = SelStart(window);
    SendMessage(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(buffer));
    Select(window, start, start + static_cast<int32_t>(std::strlen(buffer)));
    // No address is given yet; the URL box is read into the same buffer further down and stored
    // then.
    RichMakeLink(view, window, nullptr, 1);
    SendMessage(window, PGM_SET_CARET, PG_CARET_TO, start);
  } else {
    // Widens the selection to the link's whole run, so the underline covers all of it and not just
    // the part that was selected.
    RichSelectCurrentLink(window);
    RichSetStyleFlag(window, RICH_STYLE_UNDERLINE, 1, -1, -1);
  }
  BoxText(dialog, kUrlBox, buffer);
  RichSetCurrentLinkUrl(view, buffer, 1);
  Mem_Free2(buffer);
}

bool BoxEmpty(HWND dialog, int id) { return GetWindowTextLength(GetDlgItem(dialog, id)) == 0; }

}  // namespace

uint32_t& RichLinkClickFlag() { return L().clickFlag; }

// Measures in the tool's current view rather than in a window passed by the caller, so x and y
// must be client coordinates of that view's window. -1 stands for no view, window or engine, and
// RichLinkCodeAt accepts it as no link.
int32_t RichCharAtPoint(int32_t x, int32_t y) {
  RichView* view = RichTool().currentView;
  if (!view || !view->window) return -1;
  const PgRef ref = RichEngineOf(view->window);
  if (!ref) return -1;
  // The engine's point has the vertical coordinate first.
  PgPoint p{y, x};
  return pgPtToChar(ref, &p);
}

// Asks for the style of the single character at position. Positions before the text or at its end,
// a failed query and codes below 1 all give 0, so callers can pass on a missed hit test unchecked.
// A null engine is looked up from the window.
int32_t RichLinkCodeAt(HWND window, int32_t position, PgRef engine) {
  if (position < 0) return 0;
  if (!engine) engine = RichEngineOf(window);
  if (!engine || position >= pgTextSize(engine)) return 0;
  PgStyle s{};
  PgSelect r{position, position + 1};
  if (!pgGetStyleInfo(engine, &r, &s, nullptr)) return 0;
  const int32_t code = s.styles[RICH_WORD_LINK];
  return code < 1 ? 0 : code;
}

// The same question as RichLinkCodeAt, but with -1 for no link instead of 0.
int32_t RichLinkAtPos(RichView* view, int32_t position) {
  const int32_t code = view && view->window ? RichLinkCodeAt(view->window, position, 0) : 0;
  return code > 0 ? code : -1;
}

int RichRangeHasLink(HWND window, int32_t start, int32_t end, PgRef engine) {
  if (!engine) engine = RichEngineOf(window);
  if (!engine) return 0;
  // A pair of -1 stands for the current selection.
  if (start == -1 && end == -1) RichGetSelection(window, &start, &end);
  if (start < 0) return 0;
  if (end <= start) end = start + 1;  // an empty range asks about its character
  PgStyle s{}, m{};
  PgSelect r{start, end};
  if (!pgGetStyleInfo(engine, &r, &s, &m)) return 0;
  // A zero mask is taken to mean that the word differs within the range. Then at least one
  // character has a link code even if the returned value is 0, as when half of the selection is
  // linked.
  return (s.styles[RICH_WORD_LINK] > 0 || m.styles[RICH_WORD_LINK] == 0) ? 1 : 0;
}

// An empty selection counts as having a link, so the one test at the top of RichMakeLink turns
// away both cases.
int RichSelectionHasLink(HWND window) {
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  return (a == b || RichRangeHasLink(window, a, b, 0)) ? 1 : 0;
}

// Finds the run around position, with start inclusive and end exclusive. If characters 4 to 8
// carry code 7, position 6 gives 4 and 9. A neighbouring link with another code ends the run.
// Without a link the result is -1 and both ends equal position.
int32_t RichLinkRangeAt(HWND window, int32_t position, PgRef engine, int32_t* start, int32_t* end) {
  if (!engine) engine = RichEngineOf(window);
  const int32_t code = RichLinkCodeAt(window, position, engine);
  *start = *end = position;
  if (code <= 0) return -1;
  const int32_t n = pgTextSize(engine);
  int32_t a = position;
  while (a > 0 && RichLinkCodeAt(window, a - 1, engine) == code) a--;
  int32_t b = position;
  while (b < n && RichLinkCodeAt(window, b, engine) == code) b++;
  *start = a;
  *end = b;
  return code;
}

// Searches from the start of the text and reports just the first run with this code, end
// exclusive; 0 and 0 mean that none was found. It steps through the styles with one walk instead
// of a style query for each character.
void RichFindLinkRun(RichView* view, int32_t code, int32_t* start, int32_t* end) {
  *start = *end = 0;
  const PgRef ref = RichEngineOf(view->window);
  if (!ref) return;
  const int32_t n = pgTextSize(ref);
  PgWalk walk{};
  // Pairs with UnuseMemory at the end. The loops leave by break and not by return, so that the
  // walk is closed and the memory released on each path.
  UseMemory(ref);
  pgPrepareStyleWalk(ref, 0, &walk, 0);
  int32_t p = 0;
  for (; p < n; p++) {
    pgSetWalkStyle(&walk, p);
    if (walk.style.styles[RICH_WORD_LINK] == code) break;
  }
  if (p < n) {
    *start = p;
    for (p++; p < n; p++) {
      pgSetWalkStyle(&walk, p);
      if (walk.style.styles[RICH_WORD_LINK] != code) break;
    }
    *end = p;
  }
  // A null walk ends the style walk begun above, and must come before the memory is released.
  pgPrepareStyleWalk(ref, 0, nullptr, 0);
  UnuseMemory(ref);
}

// The caller owns the result and frees it with Mem_Free2. The range is cut to the text: 8 to 15 in
// a text of 10 characters yields two characters. An empty range or a failed allocation gives null,
// so callers must test for it.
char* RichRangeText(HWND window, int32_t start, int32_t end) {
  if (start == -1 && end == -1) RichGetSelection(window, &start, &end);
  const int32_t n = RichTextLength(window);
  if (start < 0) start = 0;
  if (end > n) end = n;
  if (end <= start) return nullptr;
  auto* text = static_cast<char*>(Mem_StdAlloc2(size_t(end - start) + 1, 0));
  if (!text) return nullptr;
  PgTextRequest r{start, end - start, text};
  SendMessage(window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
  text[end - start] = 0;
  return text;
}

int RichSelectionNotEmpty(HWND window) {
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  return a != b ? 1 : 0;
}

// Writes the same number, nextEmbedId, into the selection's link word and into the link entry,
// which is what ties the two together. RichInsertLink therefore makes the entry with
// RichNewLinkEntry before calling this.
void RichStartLinkStyle(HWND window, int underline) {
  RichView* view = RichViewOfWindow(window);
  if (!view) return;
  RichSetTextColor(window, 0, view->linkColor);
  view->lastColor = -1;
  if (underline) RichSetStyleFlag(window, RICH_STYLE_UNDERLINE, 1, -1, -1);
  SetLinkWord(view, static_cast<int32_t>(view->nextEmbedId));
  RichAssignLinkCode(view, static_cast<int32_t>(view->nextEmbedId));
}

// Gives the selection its ordinary look again: the system's text colour without underline in a
// read-only view, the member's preferences otherwise. The link word is cleared in both cases,
// which is what ends the link.
void RichEndLinkStyle(HWND window) {
  RichView* view = RichViewOfWindow(window);
  if (!view) return;
  if (view->readOnly) {
    RichSetTextColor(window, 0, GetSysColor(COLOR_WINDOWTEXT));
    RichSetStyleFlag(window, RICH_STYLE_UNDERLINE, 0, -1, -1);
  } else {
    RichApplyPrefColors(view);
  }
  RichSetStyleWord(view, RICH_WORD_LINK, 0, 0);
}

// Turns the selection into a link and returns 1, or 0 when it is empty, already holds a link or no
// entry can be made. A null address leaves the entry without one for the caller to set, as
// EditUrlApply does.
int RichMakeLink(RichView* view, HWND window, const char* address, int underline) {
  if (!view || RichSelectionHasLink(window)) return 0;
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  char* text = RichRangeText(window, a, b);
  if (!text) return 0;
  // Trailing control characters, then blanks, are left out of the link
  // (never the first character).
  int32_t last = b - a - 1;
  const bool leadDbcs = QellocaleIsDbcs() && IsDBCSLeadByte(static_cast<BYTE>(text[0]));
  if (!leadDbcs)
    while (last > 0 && static_cast<unsigned char>(text[last]) < 32) last--;
  while (last > 0 && text[last] == ' ') last--;
  // last is an index into the copied text, so a is added back. "Home", a blank and a return
  // selected from 10 to 16 start with last 5; the return and then the blank are dropped, last is 3
  // and the link ends at 14.
  int32_t newEnd = a + last + 1;
  if (newEnd < b && QellocaleIsDbcs() && IsDBCSLeadByte(static_cast<BYTE>(text[last + 1]))) newEnd++;
  Mem_Free2(text);
  // The calls that follow style the selection, so it is narrowed first to keep the trimmed
  // characters out of the link.
  Select(window, a, newEnd);
  if (!RichNewLinkEntry(view)) return 0;
  // The undo buffer is emptied and recording is off during the colour and underline changes, so
  // they leave no undo step of their own.
  SendMessage(window, EM_EMPTYUNDOBUFFER, 0, 0);
  SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
  RichSetTextColor(window, 0, view->linkColor);
  if (underline) RichSetStyleFlag(window, RICH_STYLE_UNDERLINE, 1, -1, -1);
  SendMessage(window, PGM_SET_UNDO_RECORDING, 1, 0);
  const int32_t code = static_cast<int32_t>(view->nextEmbedId);
  SetLinkWord(view, code);
  RichAssignLinkCode(view, code);
  if (address) RichSetLinkUrl(view, address, code, 1);
  view->modified = 1;
  return 1;
}

// Inserts a blank, the linked text and another blank at the caret. The order matters: text
// inserted between RichStartLinkStyle and RichEndLinkStyle takes the link style, while the last
// blank comes after it and stays plain, so typing can go on outside the link.
void RichInsertLink(RichView* view, HWND window, const char* text, const char* address) {
  if (!view || !text || !*text || !address || !*address) return;
  // Tried before anything is inserted, so a refusal leaves the text as it was.
  if (!RichNewLinkEntry(view)) {
    QEmsg(RichString(RICH_STR_LINK_USED), RichString(RICH_STR_TITLE), 48);
    return;
  }
  RichInsertText(window, " ", 1, 0);
  SendMessage(window, EM_EMPTYUNDOBUFFER, 0, 0);
  SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
  // Read before RichStartLinkStyle hands the number to the entry, because the address is stored
  // under it at the end.
  const int32_t code = static_cast<int32_t>(view->nextEmbedId);
  RichStartLinkStyle(window, 1);
  SendMessage(window, PGM_SET_UNDO_RECORDING, 1, 0);
  RichInsertText(window, text, static_cast<int32_t>(std::strlen(text)), 0);
  RichEndLinkStyle(window);
  RichInsertText(window, " ", 1, 0);
  RichSetLinkUrl(view, address, code, 1);
  view->modified = 1;
  SetFocus(window);
}

void RichUnlinkSelection(HWND window) {
  // The whole run is selected first, since RichEndLinkStyle works on the selection and would
  // otherwise clear only part of the link.
  RichSelectCurrentLink(window);
  if (RichView* view = RichViewOfWindow(window); view && RichCurrentLinkCode(view) > 0) RichEndLinkStyle(window);
}

void RichSelectCurrentLink(HWND window) {
  RichView* view = RichViewOfWindow(window);
  if (!view) return;
  const int32_t code = RichCurrentLinkCode(view);
  if (code <= 0) return;
  int32_t a = 0, b = 0;
  RichFindLinkRun(view, code, &a, &b);
  Select(window, a, b);
}

int RichSetLinkCursor(HWND window) {
  RichView* view = RichViewOfWindow(window);
  // In an editable view the answer is 0, which leaves the cursor to the caller.
  if (!view || !(view->readOnly || view->staticView)) return 0;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  if (RichLinkCodeAt(window, RichCharAtPoint(p.x, p.y), 0) <= 0) return 0;
  // Loaded once and kept for later calls; the system's hand is the fallback when the module's own
  // cursor cannot be loaded.
  if (!L().finger) L().finger = LoadCursor(RichTool().module, "finger");
  if (!L().finger) L().finger = LoadCursor(nullptr, IDC_HAND);
  SetCursor(L().finger);
  return 1;
}

// Recolours the whole link under the mouse and returns its code, or -1 when there is none. It
// gives the engine an explicit range, so the member's selection is not touched.
int32_t RichHighlightLinkAtCursor(HWND window) {
  RichView* view = RichViewOfWindow(window);
  if (!view) return -1;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  int32_t a = 0, b = 0;
  const int32_t code = RichLinkRangeAt(window, RichCharAtPoint(p.x, p.y), 0, &a, &b);
  if (code <= 0) return code;
  const PgRef ref = RichEngineOf(window);
  PgStyle s{}, m{};
  const COLORREF c = view->hoverColor;
  // Widens each 8-bit part of the COLORREF, red lowest, to 16 bits: 255 becomes 65535, 128 becomes
  // 33023 and 0 becomes 255.
  s.fgColor.red = static_cast<uint16_t>((c & 0xFF) * 256 + 255);
  s.fgColor.green = static_cast<uint16_t>(((c >> 8) & 0xFF) * 256 + 255);
  s.fgColor.blue = static_cast<uint16_t>(((c >> 16) & 0xFF) * 256 + 255);
  m.fgColor.red = m.fgColor.green = m.fgColor.blue = 0xFFFF;
  PgSelect r{a, b};
  pgSetStyleInfo(ref, &r, &s, &m, static_cast<int>(view->savedDrawMode));
  // Paints now, so the new colour shows before RichClickLink goes on to open the address.
  UpdateWindow(window);
  return code;
}

// Handles a press in any view, but follows links only in read-only and static ones. An editable
// view just gets its caret moved and -1 back. Otherwise the result is the link's code, even when
// it has no address, or -1 off a link.
int32_t RichClickLink(HWND window, WPARAM wParam, LPARAM lParam) {
  RichView* view = RichViewOfWindow(window);
  if (!view) return -1;
  L().clickFlag = 1;
  // The signed casts keep coordinates left of or above the client area negative; unsigned they
  // would turn into large positive ones.
  const int32_t x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
  const int32_t position = RichCharAtPoint(x, y);
  SendMessage(window, PGM_SET_CARET, PG_CARET_TO, position < 0 ? 0 : position);
  if (!view->readOnly && !view->staticView) return -1;
  const int32_t code = RichHighlightLinkAtCursor(window);
  if (code <= 0) return code;
  // The release is sent at once, ahead of the message box or whatever opening the address brings
  // up.
  SendMessage(window, WM_LBUTTONUP, wParam, lParam);
  const char* address = RichLinkUrl(view, code);
  if (!address || !*address) {
    Tell(RICH_STR_NO_DESTINATION, 48);
    return code;
  }
  // The address may be freed by what opening it sets off: keep a copy.
  const size_t n = std::strlen(address);
  auto* copy = static_cast<char*>(Mem_StdAlloc2(n + 1, 0));
  if (!copy) return code;
  std::memcpy(copy, address, n + 1);
  // A mail address in a quote band becomes a reply; everything else is opened through the
  // organizer, with the launch message sent first when signed on.
  if (!ReplyFromBand(view, window, copy, position)) {
    if (RichEntry_().signedOn) {
      const QelWord form = RichDisplay(MSG_DISPLAY_OBJECT_FROM_WINDOW, QelWordOf(GetParent(window)));
      RichSend(TOOL_CLASS_MSG, SVC_14, kSvc14Launch, form);
    }
    OpenAddress(copy);
  }
  Mem_Free2(copy);
  return code;
}

void RichDoubleClick(RichView* view, HWND window, LPARAM lParam) {
  const int32_t x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
  const int32_t position = RichCharAtPoint(x, y);
  if (position < 0) return;
  // A read-only view shows the form of the picture under the mouse; an editable one opens the link
  // dialog instead.
  if (view->readOnly) {
    const int32_t id = RichPictureAtPoint(window, view, x, y);
    if (id >= 0) RichShowPictureForm(view, static_cast<uint32_t>(id));
    return;
  }
  const int32_t code = RichLinkCodeAt(window, position, 0);
  if (code <= 0) return;
  // The dialog reads and changes the current link, so the clicked one has to become current before
  // RichEditLink runs. Selecting its run also makes the dialog take the form without a text box.
  RichMarkCurrentLink(view, code);
  int32_t a = 0, b = 0;
  RichFindLinkRun(view, code, &a, &b);
  Select(window, a, b);
  RichEditLink(view, window);
  RichGetSelection(window, &a, &b);
  // Collapses the selection to its start, so that the next key typed does not replace the link's
  // text.
  Select(window, a, a);
}

// Makes current the link that a menu command should act on: the one at the start of the selection
// or, with nothing selected, the one under the mouse. Where there is no link the current one stays
// as it was.
void RichMarkLinkForMenu(RichView* view, HWND window) {
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  int32_t position = a;
  if (a == b) {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    position = RichCharAtPoint(p.x, p.y);
    if (position < 0) return;
  }
  const int32_t code = RichLinkCodeAt(window, position, 0);
  if (code > 0) RichMarkCurrentLink(view, code);
}

// Runs the dialog and returns 1 for OK, 2 for cancel, 3 for delete and 4 for launch. The shared
// state must be filled before the dialog starts, since WM_INITDIALOG already reads it. Deleting
// and launching happen here, after the dialog has closed.
INT_PTR RichEditLink(RichView* view, HWND window) {
  LinkState& s = L();
  RichTool().currentView = view;
  s.dialogView = view;
  s.dialogWindow = window;
  s.dialogHasSelection = RichSelectionNotEmpty(window);
  static const QelDialogTemplate kEditUrl =
      QelDialogOf("URL", 0, 0, 236, 48, kEditUrlItems, kDialogStyle, "MS Sans Serif", 8);
  static const QelDialogTemplate kEditText =
      QelDialogOf("URL", 0, 0, 236, 66, kEditTextItems, kDialogStyle, "MS Sans Serif", 8);
  const INT_PTR r = DialogBoxIndirectParam(RichTool().module, s.dialogHasSelection ? &kEditUrl : &kEditText,
                                           window, EditUrlProc, 0);
  if (r == kDeleteButton) {
    RichUnlinkSelection(window);
  } else if (r == kLaunchButton) {
    // EditUrlApply has already stored the typed address, so it is read back from the current link.
    // An empty one opens nothing.
    if (const char* address = RichCurrentLinkUrl(view); address && *address) OpenAddress(address);
  }
  s.dialogView = nullptr;
  s.dialogWindow = nullptr;
  return r;
}

extern "C" INT_PTR CALLBACK EditUrlProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  LinkState& s = L();
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowText(dialog, RichString(RICH_STR_EDIT_LINK));
      if (s.dialogHasSelection) {
        const char* address = s.dialogView ? RichCurrentLinkUrl(s.dialogView) : nullptr;
        SetDlgItemText(dialog, kUrlBox, address ? address : "");
        SetFocus(GetDlgItem(dialog, kUrlBox));
      } else {
        SetDlgItemText(dialog, kUrlBox, "");
        SetDlgItemText(dialog, kTextBox, "");
        SetFocus(GetDlgItem(dialog, kTextBox));
      }
      // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the first
      // control.
      return FALSE;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before the
      // comparison. Closing by the title bar then runs as Cancel.
      if ((wParam & 0xFFF0) != SC_CLOSE) return FALSE;
      [[fallthrough]];
    case WM_COMMAND: {
      const WORD id = message == WM_SYSCOMMAND ? WORD{IDCANCEL} : LOWORD(wParam);
      switch (id) {
        case IDOK:
          // The text box exists only when nothing was selected, so it is checked only then. After
          // a message the dialog stays open for another try.
          if (!s.dialogHasSelection && BoxEmpty(dialog, kTextBox)) {
            QEmsg(RichString(RICH_STR_NEED_LINK_TEXT), RichString(RICH_STR_TITLE), 16);
          } else if (BoxEmpty(dialog, kUrlBox)) {
            QEmsg(RichString(RICH_STR_NEED_ADDRESS), RichString(RICH_STR_TITLE), 16);
          } else {
            EditUrlApply(dialog);
            EndDialog(dialog, 1);
          }
          return TRUE;
        case IDCANCEL:
          // Cancelling with an emptied address box also removes the link from the selected text.
          if (s.dialogHasSelection && BoxEmpty(dialog, kUrlBox) && s.dialogWindow) RichUnlinkSelection(s.dialogWindow);
          EndDialog(dialog, 2);
          return TRUE;
        case kDeleteButton:
          EndDialog(dialog, 3);
          return TRUE;
        case kLaunchButton:
          // Unlike OK this does not insist on filled boxes; RichEditLink skips the opening when
          // the address turns out empty.
          EditUrlApply(dialog);
          EndDialog(dialog, 4);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

// With wParam 0 this only answers whether the item could be dropped, 1 for yes, and changes
// nothing. Any other value carries out the drop. A view that cannot be edited, a missing item or a
// refused kind gives 0.
QelWord RichDropOrganizerItem(QelWord object, HWND window, WPARAM wParam, QelWord item) {
  RichView* view = RichViewOfWindow(window);
  if (!view || view->readOnly || view->staticView || !item) return 0;
  const QelWord kind = Org(kOrgGetKind, item);
  if (kind == 12 || kind == 14 || kind == 17 || kind == 18) return 0;
  uint32_t length = 0;
  auto* data = reinterpret_cast<char*>(Org(kOrgReadData, item, 0, QelWordOf(&length)));
  auto* name = reinterpret_cast<char*>(Org(kOrgGetName, item, 0));
  // Both blocks belong to this function once returned, so they are released on this path as well
  // as at the end.
  if (!data || !name) {
    Mem_Free2(data);
    Mem_Free2(name);
    return 0;
  }
  if (wParam != 0) {
    // The item's data is its address: a bounded, zero-terminated copy.
    auto* address = static_cast<char*>(Mem_StdAlloc2(size_t{length} + 1, 0));
    if (address) {
      std::memcpy(address, data, length);
      address[length] = 0;
      if (view->allowLinks) {
        // Without a selection the item's name becomes the link's text; with one, the selected text
        // is linked and the name is not used.
        if (!RichSelectionNotEmpty(window)) RichInsertLink(view, window, name, address);
        else RichMakeLink(view, window, address, 1);
      }
      Mem_Free2(address);
    }
    // Sent for every real drop, also when the view does not allow links and nothing was inserted.
    RichSend(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_DROP, QelWord{0}, QelWord{0}, object, QelWord{0});
  }
  Mem_Free2(data);
  Mem_Free2(name);
  return 1;
}

QelWord RichDropDisplayLink(QelWord object, WPARAM wParam, const WindowDropRecord* record) {
  RichView* view = RichTool().currentView;
  if (!view || view->staticView || !object || !record) return 0;
  const QelWord kind = record->value ? Org(kOrgGetKind, record->value) : 0;
  // wParam selects the step: 0 asks whether the drop is acceptable, 2 performs it, and other
  // values are answered with wParam - 2, so 3 gives 1.
  if (wParam == 0) return kind == 12 ? 0 : 1;
  if (wParam != 2) return wParam - 2;
  if (kind == 12 || kind == 14 || kind == 20) {
    Tell(RICH_STR_CANNOT_DROP, 48);
    return 0;
  }
  if (view->readOnly || !view->allowLinks || !view->window) return 0;
  // Both texts are read within bounds: the title within its field, the
  // address up to its zero and at most kDropAddressMax characters.
  constexpr size_t kDropAddressMax = 2047;
  char text[WINDOW_DROP_TITLE_SIZE];
  std::memcpy(text, record->title, sizeof text);
  // Ends the title even if it fills its whole field without a zero.
  text[sizeof text - 1] = 0;
  char address[kDropAddressMax + 1];
  // Stops at 2047 characters, which leaves room for the zero in the 2048 byte buffer; a longer
  // address is cut there.
  const size_t n = strnlen(record->url, kDropAddressMax);
  std::memcpy(address, record->url, n);
  address[n] = 0;
  HWND window = view->window;
  SetFocus(window);
  // The preferences are applied before the insertion, so that the link's own colour and underline
  // come last.
  SendMessage(window, WM_COMMAND, RICH_CMD_APPLY_PREFS, 0);
  if (!RichSelectionNotEmpty(window)) RichInsertLink(view, window, text, address);
  else RichMakeLink(view, window, address, 1);
  return 0;
}
