// The view window's procedure.
#include "window_proc.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "balloon.h"
#include "clipboard.h"
#include "embed_entries.h"
#include "exchange_strings.h"
#include "fonts.h"
#include "links.h"
#include "markup_reader.h"
#include "painting.h"
#include "pictures.h"
#include "print_view.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/wait_state.h"
#include "qellocale.h"
#include "rich_strings.h"
#include "rich_tool.h"
#include "style_setters.h"
#include "text_insert.h"
#include "view_commands.h"

namespace {

// Input-method reports.
enum : WPARAM { kImeStringStart = 0x100, kImeOpenConversion = 0x120, kImeStringEnd = 0x122, kImeString = 0x140 };
constexpr WPARAM kBracketOpen = 0xDB, kBracketClose = 0xDD;
constexpr int kDragSlack = 5;

// Calls the saved engine procedure directly. Sending the message to the window instead would enter
// QELRichClassProc again and come back here without end.
LRESULT Engine(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  WNDPROC engine = RichEntry_().engineProc;
  return engine ? CallWindowProc(engine, w, m, wp, lp) : DefWindowProc(w, m, wp, lp);
}

bool IsMoveKey(WPARAM k) {
  return k == VK_LEFT || k == VK_RIGHT || k == VK_UP || k == VK_DOWN || k == VK_HOME || k == VK_END;
}
bool IsArrow(WPARAM k) { return k == VK_LEFT || k == VK_RIGHT || k == VK_UP || k == VK_DOWN; }

void ClearFind(RichView* view) { view->findStart = view->findEnd = -1; }

void HideBalloon() { RichBalloonTick(0); }

// A view without a form object has nobody to name as the sender, so nothing is broadcast.
void Broadcast210(RichView* view) {
  if (view->object)
    RichSend(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_RICH_STYLE, QelWord{0}, QelWord{0}, view->object, QelWord{4});
}

void Refused() {
  MessageBeep(MB_ICONEXCLAMATION);
  MessageBox(nullptr, RichString(RICH_STR_NOT_ALLOWED), RichString(RICH_STR_TITLE), MB_ICONHAND);
}

// Typing must not extend a link: at a link's edge the insertion style
// loses the link.
void CheckLinkBoundary(RichView* view, HWND w, bool isChar, WPARAM ch) {
  int32_t s = 0, e = 0;
  RichGetSelection(w, &s, &e);
  const int32_t n = RichTextLength(w);
  const bool here = RichLinkCodeAt(w, s, 0) > 0;
  const bool before = s > 0 && RichLinkCodeAt(w, s - 1, 0) > 0;
  const bool atStart = s == 0 && here;
  // Three places count as an edge: the end of the text when it is linked, the position just behind
  // a link, and the start of a text that opens with one. With a link on characters 3 to 5 of a
  // longer text, position 6 goes on and position 4 returns.
  if (!((s == n && here) || (s > 0 && !here && before) || atStart)) return;
  if (atStart && isChar && ch != 127 && e != s) {
    PgSelect r{e, e};
    SendMessage(w, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&r));
  }
  // The look of a link has to go as well as its code. Without preferences, or in a read-only view,
  // that means the system's text colour and no underline; otherwise the member's own settings come
  // back.
  if (view->readOnly || !RichEntry_().prefs) {
    RichSetTextColor(w, 0, GetSysColor(COLOR_WINDOWTEXT));
    RichSetStyleFlag(w, RICH_STYLE_UNDERLINE, 0, -1, -1);
  } else {
    RichApplyPrefColors(view);
  }
  RichSetStyleWord(view, RICH_WORD_LINK, 0, 0);
}

bool OverLimit(RichView* view, HWND w, int64_t adding) {
  // Each line counts as one more character towards the limit: 100 characters on 5 lines with 10 to
  // add make 115.
  const int64_t lines = SendMessage(w, EM_GETLINECOUNT, 0, 0);
  return RichTextLength(w) + lines + adding > RichTextLimit(view);
}

// Sorts a key press in order: Ctrl combinations, then the Shift and Ctrl forms of Delete and
// Insert, then caret keys, then the rest. A return without Engine withholds the key from the
// engine. A WM_CHAR for the same key can still follow, so Char repeats several of these tests.
LRESULT KeyDown(RichView* view, HWND w, WPARAM key, LPARAM lp) {
  HideBalloon();
  if (!view || view->staticView) return 0;
  RichProcState& s = RichProc();
  // Enter in a read-only view runs the form's default action here. Char then swallows the '\r'
  // without a second call, so the action runs once.
  if (view->readOnly && key == VK_RETURN) {
    RichDisplay(MSG_DISPLAY_DEFAULT_ACTION, view->object);
    return 0;
  }
  // Char learns from this which key made its character, so it is stored before the branches below
  // can return.
  s.lastKeyDown = key;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  // These flags are set by a press and cleared by the key's release, by loss of focus or by Tab in
  // Char. They are the tool's own record beside GetKeyState.
  if (ctrl) s.ctrlDown = 1;
  if (shift) s.shiftDown = 1;
  ClearFind(view);
  if (ctrl) {
    // A letter's key code is its upper-case ASCII code, so Ctrl+V arrives as 0x56 and becomes 'v'.
    const int letter = std::tolower(static_cast<int>(key));
    switch (letter) {
      case 'v':
        if (!view->readOnly) SendMessage(w, WM_PASTE, 0, 0);
        return 1;
      case 'c':
        SendMessage(w, WM_COPY, 0, 0);
        return 1;
      case 'a':
        SendMessage(w, PGM_SELECT_ALL, 1, 0);
        return 1;
      case 'x':
        if (!view->readOnly) SendMessage(w, WM_CUT, 0, 0);
        return 1;
      case 'b': case 't': case 'u': {
        static const struct {
          int letter;
          uint32_t command;
          uint32_t RichView::*flag;
        } kStyleKeys[] = {{'b', RICH_CMD_BOLD, &RichView::boldOn},
                          {'t', RICH_CMD_ITALIC, &RichView::italicOn},
                          {'u', RICH_CMD_UNDERLINE, &RichView::underlineOn}};
        for (const auto& k : kStyleKeys) {
          if (k.letter != letter) continue;
          RichViewCommand(w, k.command, 0);
          // The flag changes after the command has run and before the broadcast, so a listener
          // that reads it gets the new state. Any value other than 1 counts as off.
          view->*k.flag = view->*k.flag == 1 ? 0 : 1;
          Broadcast210(view);
        }
        // Leaving the switch does not end the key: it passes the tests below and reaches the
        // engine as an ordinary key press.
        break;
      }
      default:
        if (key == kBracketOpen || key == kBracketClose) {
          RichStepPointSize(view, key == kBracketClose);
          RichReportStyle(w);
        }
        break;
    }
  }
  if (shift && key == VK_DELETE) {
    if (!view->readOnly) SendMessage(w, WM_CUT, 0, 0);
    return 1;
  }
  if (shift && key == VK_INSERT) {
    s.caretMoved = 1;
    if (!view->readOnly) SendMessage(w, WM_PASTE, 0, 0);
    const LRESULT r = Engine(w, WM_KEYDOWN, key, lp);
    RichReportStyle(w);
    return r;
  }
  if (ctrl && key == VK_INSERT) {
    SendMessage(w, WM_COPY, 0, 0);
    return 1;
  }
  if (IsMoveKey(key) || key == VK_BACK || key == VK_DELETE) {
    // The caret has not moved yet, so the link edge can't be tested now. The flag leaves that to
    // the next character, when CheckLinkBoundary sees the new position.
    s.caretMoved = 1;
    const LRESULT r = Engine(w, WM_KEYDOWN, key, lp);
    RichReportStyle(w);
    return r;
  }
  // Escape is kept from the engine here, and Char drops its character by looking at lastKeyDown.
  if (key == VK_ESCAPE) return 1;
  return Engine(w, WM_KEYDOWN, key, lp);
}

// Passes a character through a row of filters before the engine may enter it: keys to ignore, Tab
// and Enter, Ctrl codes, the length limit, the allowed script and the link edge. Returning 0 or 1
// without Engine means the character is not entered.
LRESULT Char(RichView* view, HWND w, WPARAM ch, LPARAM lp) {
  HideBalloon();
  RichProcState& s = RichProc();
  if (!view || s.lastKeyDown == VK_ESCAPE || view->staticView) return 0;
  if (s.ctrlDown && (ch == 26 || ch == 58 || ch == 24 || ch == 56 || ch == 3 || ch == 35)) return 0;
  if (ch == '\t') {
    if (!view->readOnly) {
      // The focus may be about to leave, and then the real key releases go to another window.
      // These messages reach the WM_KEYUP case and clear the flags; GetKeyState below still
      // reports the held key, since a sent message does not change it.
      if (s.shiftDown) SendMessage(w, WM_KEYUP, VK_SHIFT, 0);
      if (s.ctrlDown) SendMessage(w, WM_KEYUP, VK_CONTROL, 0);
      const bool shift = GetKeyState(VK_SHIFT) < 0;
      // When Tab is not meant to move the focus, plain Tab goes into the text and Shift+Tab steps
      // back to the previous control.
      if (!view->tabMovesFocus && !shift) return Engine(w, WM_CHAR, ch, lp);
      HWND parent = GetParent(w);
      HWND next = GetNextDlgTabItem(parent, w, !view->tabMovesFocus && shift);
      if (next) SetFocus(next);
      return 1;
    }
    HWND next = GetNextDlgTabItem(GetParent(w), w, GetKeyState(VK_SHIFT) < 0);
    if (next) SetFocus(next);
    return 0;
  }
  if (ch == '\r' && (view->readOnly || !view->multiLine)) {
    // Enter in a single-line editable view means the form's default action. The read-only case was
    // already handled in KeyDown.
    if (!view->readOnly) RichDisplay(MSG_DISPLAY_DEFAULT_ACTION, view->object);
    return 1;
  }
  ClearFind(view);
  if (view->readOnly && !IsMoveKey(s.lastKeyDown)) return 0;
  if (IsMoveKey(s.lastKeyDown)) {
    if (s.shiftDown) return Engine(w, WM_CHAR, ch, lp);
    if (view->readOnly && (s.lastKeyDown == VK_UP || s.lastKeyDown == VK_DOWN)) {
      // Up and Down scroll a read-only page instead of moving a caret. The engine is called
      // directly, so the scroll bars have to be told afterwards.
      pgScroll(RichEngineOf(w), 0, s.lastKeyDown == VK_UP ? 1 : -1, 1);
      SendMessage(w, PGM_UPDATE_SCROLLBARS, 0, 0);
      return 1;
    }
  } else if (!view->readOnly) {
    view->modified = 1;
  }
  if (s.ctrlDown && !s.imeStringActive) {
    // With Ctrl held a letter arrives as a control code: Ctrl+A is 1, and 1 + 96 = 97 is 'a'.
    const int lower = std::tolower(static_cast<int>(ch) + (ch < 27 ? 96 : 0));
    // A character typed with Alt held as well goes on, because AltGr is reported as Ctrl and Alt
    // together and makes real characters on many keyboards.
    if (lower != 'v' && lower != 'a' && lower != 'x' && !IsArrow(s.lastKeyDown) && GetKeyState(VK_MENU) >= 0)
      return 0;
  }
  view->drawMode = 1;
  int32_t a = 0, b = 0;
  RichGetSelection(w, &a, &b);
  const bool printable = (ch >= 32 && ch != 127) || ch == '\r';
  // Only an insertion without a selection is stopped here, as typing over a selection doesn't
  // lengthen the text. With a limit of 100, 98 characters on 2 lines already refuse the next one.
  if (printable && a == b && RichTextLength(w) + SendMessage(w, EM_GETLINECOUNT, 0, 0) >= RichTextLimit(view))
    return 1;
  // Control characters skip the script test, so Backspace and Enter are not refused.
  if (ch >= 32 && ch != 127 && !QellocaleIsCharAllowed(static_cast<uint32_t>(ch), view->inputScript, "")) {
    Refused();
    return 1;
  }
  if (s.caretMoved) {
    // The link edge is tested on the first character after a caret move, not on each one typed,
    // since the insertion style then stays as it was left.
    CheckLinkBoundary(view, w, true, ch);
    if (!IsMoveKey(s.lastKeyDown)) s.caretMoved = 0;
  }
  // The selection is read again because CheckLinkBoundary may have reduced it to a caret.
  RichGetSelection(w, &a, &b);
  if (a != b && !IsArrow(s.lastKeyDown)) {
    const LRESULT r = Engine(w, WM_CHAR, ch, lp);
    // The caret is placed by hand after a selection is replaced: with 5 to 9 selected, typing x
    // leaves it at 6 and Backspace at 5. A double-byte lead byte is half a character, so the caret
    // waits for the second half.
    if (!(QellocaleIsDbcs() && IsDBCSLeadByte(static_cast<BYTE>(ch))))
      SendMessage(w, PGM_SET_CARET, PG_CARET_TO, std::isprint(static_cast<int>(ch)) ? a + 1 : a);
    RichScrollToCaret(w);
    SendMessage(w, PGM_UPDATE_SCROLLBARS, 0, 0);
    InvalidateRect(w, nullptr, FALSE);
    return r;
  }
  return Engine(w, WM_CHAR, ch, lp);
}

LRESULT ImeReport(RichView* view, HWND w, WPARAM wp, LPARAM lp) {
  RichProcState& s = RichProc();
  if (wp == kImeStringStart) s.imeStringActive = 1;
  if (wp == kImeStringEnd) s.imeStringActive = 0;
  if (wp == kImeOpenConversion) {
    // The font is brought up to date before the engine hears that the conversion window is
    // opening.
    RichUpdateImeFont(view);
    return Engine(w, WM_IME_REPORT, wp, lp);
  }
  if (wp != kImeString || !view) return Engine(w, WM_IME_REPORT, wp, lp);
  HGLOBAL block = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(LOWORD(lp)));
  const char* text = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
  if (!text) return Engine(w, WM_IME_REPORT, wp, lp);
  // The block is locked from here on, and each way out below unlocks it first. The scan for the
  // end stops after 1 << 20 bytes, so a text without a terminator has a bounded length.
  const int64_t length = static_cast<int64_t>(strnlen(text, 1 << 20));
  if (!view->readOnly) view->modified = 1;
  if (!view->staticView) {
    ClearFind(view);
    if (OverLimit(view, w, length)) {
      GlobalUnlock(block);
      return 1;
    }
  }
  if (!QellocaleIsTextAllowed(text, view->inputScript)) {
    GlobalUnlock(block);
    Refused();
    return 1;
  }
  if (s.caretMoved) {
    CheckLinkBoundary(view, w, false, 0);
    s.caretMoved = 0;
    int32_t a = 0, b = 0;
    RichGetSelection(w, &a, &b);
    if (a != b) {
      GlobalUnlock(block);
      const LRESULT r = Engine(w, WM_IME_REPORT, wp, lp);
      // The caret goes behind the whole inserted string: with 4 to 6 selected and a string of 3
      // bytes, it lands at 7.
      SendMessage(w, PGM_SET_CARET, PG_CARET_TO, a + length);
      RichScrollToCaret(w);
      InvalidateRect(w, nullptr, FALSE);
      return r;
    }
  }
  GlobalUnlock(block);
  return Engine(w, WM_IME_REPORT, wp, lp);
}

void StartObjectDrag(RichView* view) {
  // Cleared before the display service is called, so a mouse move handled during that call does
  // not start the same drag again.
  RichProc().dragPending = 0;
  RichDisplay(MSG_DISPLAY_START_IMAGE_DRAG, QelWord{DISPLAY_ADDR_OBJECT}, view->object);
}

LRESULT MouseMove(RichView* view, HWND w, WPARAM wp, LPARAM lp) {
  if (UniGetWaitState()) return 0;
  if (!(wp & MK_LBUTTON)) {
    if (RichSetLinkCursor(w)) return 0;
    SetCursor(LoadCursor(nullptr, view->readOnly ? IDC_ARROW : IDC_IBEAM));
    return 0;
  }
  if (view->staticView) {
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    // A static view can't be edited, so its object is dragged with Ctrl and the left button,
    // without a press inside a selection first.
    if (wp & MK_CONTROL) StartObjectDrag(view);
    return 0;
  }
  RichLinkClickFlag() = 0;
  if (RichProc().dragPending) StartObjectDrag(view);
  return Engine(w, WM_MOUSEMOVE, wp, lp);
}

LRESULT ButtonDown(RichView* view, HWND w, WPARAM wp, LPARAM lp) {
  HideBalloon();
  RichProcState& s = RichProc();
  // The casts keep the sign: a low word of 0xFFFF is x = -1, just left of the window, and not
  // 65535.
  s.clickPoint = POINT{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
  int32_t a = 0, b = 0;
  RichGetSelection(w, &a, &b);
  RichTool().currentView = view;
  const int32_t clicked = RichCharAtPoint(s.clickPoint.x, s.clickPoint.y);
  // A press inside the selection may begin a drag, so the engine, which would drop the selection,
  // is not told. MouseMove starts the drag or ButtonUp ends the wait. A selection from 5 to 9
  // covers characters 5 to 8, hence b - 1.
  if (a != b && clicked >= a && clicked <= b - 1) {
    s.dragPending = 1;
    return 1;
  }
  s.dragPending = 0;
  if (view->staticView) {
    if (UniGetWaitState()) return 0;
    const LRESULT r = RichClickLink(w, wp, lp);
    s.doubleClickPending = 0;
    return r;
  }
  if (UniGetWaitState()) return 0;
  // When the focus was elsewhere and text is selected, the first click only brings the focus back
  // and the selection survives.
  if (a != b && GetFocus() != w) {
    SetFocus(w);
    return 1;
  }
  SetFocus(w);
  ClearFind(view);
  if (view->readOnly) {
    const LRESULT r = Engine(w, WM_LBUTTONDOWN, wp, lp);
    RichClickLink(w, wp, lp);
    s.doubleClickPending = 0;
    return r;
  }
  RichClickLink(w, wp, lp);
  if (wp & MK_SHIFT) {
    // Shift+click selects from the old start to the clicked character: a caret at 3 and a click on
    // 10 give 3 to 10.
    PgSelect r{a, clicked};
    SendMessage(w, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&r));
  }
  s.doubleClickPending = 0;
  return Engine(w, WM_LBUTTONDOWN, wp, lp);
}

LRESULT ButtonUp(RichView* view, HWND w, WPARAM wp, LPARAM lp) {
  ReleaseCapture();
  HideBalloon();
  if (view->staticView || UniGetWaitState()) return Engine(w, WM_LBUTTONUP, wp, lp);
  RichProcState& s = RichProc();
  // A double click is carried out on release; WM_LBUTTONDBLCLK only sets this flag.
  if (s.doubleClickPending) {
    RichDoubleClick(view, w, lp);
    RichReportStyle(w);
  } else if (s.dragPending) {
    const int x = static_cast<int16_t>(LOWORD(lp)), y = static_cast<int16_t>(HIWORD(lp));
    if (std::abs(x - s.clickPoint.x) <= kDragSlack || std::abs(y - s.clickPoint.y) <= kDragSlack) {
      // A click inside the selection without a drag puts the caret there.
      const int32_t at = RichCharAtPoint(s.clickPoint.x, s.clickPoint.y);
      view->findStart = view->findEnd = -1;
      SendMessage(w, PGM_SET_CARET, PG_CARET_TO, at < 0 ? 0 : at);
    }
    RichReportStyle(w);
  } else {
    RichReportStyle(w);
  }
  s.dragPending = 0;
  // The click may have put the caret at a link's edge, so the next character has to test it again.
  s.caretMoved = 1;
  s.doubleClickPending = 0;
  return Engine(w, WM_LBUTTONUP, wp, lp);
}

void DrawEmbed(RichView* view, const PgEmbedDrawRequest* request) {
  // The engine holds only an entry's number. If that entry has gone, nothing is drawn.
  RichEntry* entry = RichFindEntryById(view, request->itemRef);
  if (!entry) return;
  const int32_t x = request->where.h, y = request->where.v;
  if (entry->kind == RICH_KIND_BAR) {
    RECT client;
    GetClientRect(view->window, &client);
    // A bar takes the width of the window and not of its item, with 2 pixels left free above and
    // below: y = 100 and height 10 draw from 102 to 108.
    RichDrawBar(request->dc, client.left, y + 2, client.right, y + request->height - 2, 0);
  } else if (entry->kind == RICH_KIND_PICTURE || entry->kind == RICH_KIND_PICTURE5) {
    RichDrawPicture(view, entry, nullptr, request->dc, x, y, request->width, request->height);
  }
}

HGLOBAL ExportContent(RichView* view, HWND w) {
  uint32_t length = 0;
  char* markup = RichTextToMarkup(view, w, &length, 0, 1);
  if (!markup) return nullptr;
  // One byte is added for the terminator, so 10 bytes of markup take a block of 11. The block
  // passes to the caller, while the markup buffer is freed here.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size_t{length} + 1);
  if (char* p = block ? static_cast<char*>(GlobalLock(block)) : nullptr) {
    std::memcpy(p, markup, length);
    p[length] = 0;
  }
  Mem_Free2(markup);
  return block;
}

LRESULT Command(RichView* view, HWND w, WPARAM wp, LPARAM lp) {
  const uint32_t id = LOWORD(wp);
  RichProcState& s = RichProc();
  // A case that breaks out still hands WM_COMMAND to the engine at the end. Export, import and a
  // started spelling check return their own answer instead.
  switch (id) {
    case RICH_CMD_UNDO: SendMessage(w, WM_UNDO, 0, 0); break;
    case RICH_CMD_CUT: if (!view->readOnly) SendMessage(w, WM_CUT, 0, 0); break;
    case RICH_CMD_COPY: SendMessage(w, WM_COPY, 0, 0); break;
    case RICH_CMD_PASTE: if (!view->readOnly) SendMessage(w, WM_PASTE, 0, 0); break;
    case RICH_CMD_DELETE: Engine(w, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>("")); break;
    case RICH_CMD_SELECT_ALL: SendMessage(w, PGM_SELECT_ALL, 1, 0); break;
    case RICH_CMD_LINK:
      if (!view->readOnly) {
        RichMakeLink(view, w, nullptr, 1);
        RichEditLink(view, w);
      }
      break;
    case RICH_CMD_SPELL:
      if (!view->readOnly) {
        RichDisplay(MSG_DISPLAY_ACTIVATE_OBJECT, view->object);
        return 1;
      }
      break;
    case RICH_CMD_INSERT_PICTURE:
      if (!view->readOnly) RichInsertPictureCommand(view, w);
      break;
    case RICH_CMD_BACK_PICTURE:
      if (!view->readOnly) RichBackgroundPictureCommand(view, w);
      break;
    case RICH_CMD_CLEAR_BACK:
      RichRemoveBackground(view);
      SendMessage(w, PGM_SET_PAGE_COLOR, 1, RichPrefPageColor(view));
      view->textBackColorSet = 1;
      // Clearing the flag lets the next run of RichApplyPrefs give the page a colour again.
      view->pageColorSet = 0;
      InvalidateRect(w, nullptr, FALSE);
      break;
    case RICH_CMD_EXPORT: {
      // A second export frees the first block.
      if (s.exported) GlobalFree(s.exported);
      s.exported = ExportContent(view, w);
      // The caller gets a pointer into a block that s.exported still owns. It is good until
      // RICH_CMD_FREE_EXPORT or the next export, and the caller must not free it.
      return s.exported ? reinterpret_cast<LRESULT>(GlobalLock(s.exported)) : 0;
    }
    case RICH_CMD_IMPORT: {
      // The block stays the caller's property: it is unlocked after use and not freed.
      HGLOBAL block = reinterpret_cast<HGLOBAL>(lp);
      const char* markup = block ? static_cast<const char*>(GlobalLock(block)) : nullptr;
      if (!markup) return 0;
      view->insertingMarkup = 1;
      AppendMarkup(view, w, markup, 0, 0, 0);
      FlushPendingMarkup(view);
      GlobalUnlock(block);
      return 1;
    }
    case RICH_CMD_FREE_EXPORT:
      if (s.exported) GlobalFree(s.exported);
      s.exported = nullptr;
      break;
    case RICH_CMD_SAVE_PICTURE: {
      RichEntry* e = RichFindEntryById(view, RichCommands().rightClickItem);
      RichPicture* p = e && RichIsPictureKind(e->kind) ? RichSourcePicture(view, e) : nullptr;
      if (p && p->data)
        RichSavePicture(view->instance, w, p->fileName, e->id, p->data, p->receivedLength ? p->receivedLength : p->dataLength,
                        p->picture);
      break;
    }
    case RICH_CMD_TEXT_FILE: {
      char path[MAX_PATH];
      if (!view->readOnly && RichChooseTextFile(view->instance, w, path, sizeof path)) RichInsertTextFile(view, path);
      break;
    }
    // Without force this takes effect once for a view, although the command is posted each time an
    // editable or read-only view gets the focus.
    case RICH_CMD_APPLY_PREFS: RichApplyPrefs(view, w, 0, 1); break;
    case RICH_CMD_REFRESH_TOOLBAR: RichReportStyle(w); break;
    case RICH_CMD_INSERT_MARKUP:
      if (lp) {
        // A count and not a flag, so an insert that runs inside another does not end the outer
        // one's mark.
        view->insertDepth++;
        AppendMarkup(view, w, reinterpret_cast<const char*>(lp), 0, 0, 0);
        FlushPendingMarkup(view);
        view->insertDepth--;
      }
      break;
    default:
      if (id == RICH_CMD_NORMAL || (id >= 20901 && id <= 20904) || (id >= RICH_CMD_BOLD && id <= RICH_CMD_ALIGN_FULL) ||
          id == RICH_CMD_TEXT_COLOR || id == RICH_CMD_ALIGN_RIGHT || id == RICH_CMD_BACK_COLOR ||
          id == RICH_CMD_PAGE_COLOR || id == RICH_CMD_FONT_DIALOG || id == RICH_CMD_POINT_SIZE ||
          id == RICH_CMD_FACE || (id >= RICH_CMD_SIZE_1 && id <= RICH_CMD_SIZE_7)) {
        // Only the ids listed above run as view commands. In a read-only view they are skipped,
        // though the engine still gets the message.
        if (!view->readOnly) RichViewCommand(w, id, static_cast<int32_t>(lp));
      }
      break;
  }
  return Engine(w, WM_COMMAND, wp, lp);
}

void Destroy(RichView* view, HWND w) {
  RichRemoveBackground(view);
  if (view->window == w) {
    RichFreeEntries(view);
    // The form object outlives its window only as long as the display
    // service keeps it: it is told the window is gone, so no object is left
    // pointing at a destroyed window.
    const QelWord object = view->object;
    // The view leaves the list and the window table before the display service is told, so work
    // set off by that call can't find a view that is about to be freed.
    RichUnlistView(view);
    RichDetachView(w);
    if (object) RichDisplay(MSG_DISPLAY_CLOSE_KEEP_WINDOW, QelWord{DISPLAY_ADDR_OBJECT | DISPLAY_ADDR_UPDATE}, object);
    RichFreeView(view);
  } else {
    // A view asked twice for a window keeps the newer one: the older
    // window's end only forgets that window.
    RichDetachView(w);
  }
  // RichFindView returns the current view without looking at the object, so a freed view must not
  // stay current.
  RichTool().currentView = nullptr;
  RichResetIme(w);
}

}  // namespace

// One set of key, mouse and input-method state serves all view windows. A flag left set by one
// window would therefore be seen by the next, which is why WM_KILLFOCUS clears the modifier keys.
RichProcState& RichProc() {
  static RichProcState s{0, 0, 0, 0, 0, 0, 0, {0, 0}, 0, 0, nullptr};
  return s;
}

// Finds the view for the window and hands the message to its handler. In the switch, break lets
// the engine have the message as well, while return keeps it or has already passed it on. A window
// with no view attached goes straight to the engine, so the cases below can rely on view.
extern "C" LRESULT CALLBACK QELRichClassProc(HWND w, UINT message, WPARAM wp, LPARAM lp) {
  RichView* view = RichViewOfWindow(w);
  RichTool().currentView = view;
  RichEntryState& tool = RichEntry_();
  RichProcState& s = RichProc();
  if (!view) return Engine(w, message, wp, lp);
  // These message numbers are known only at run time, so they can't be case labels. The test for
  // zero keeps an unset number from matching message 0.
  if (tool.dropMessage && message == tool.dropMessage)
    return static_cast<LRESULT>(RichDropOrganizerItem(view->object, w, wp, static_cast<QelWord>(lp)));
  if (tool.windowDropMessage && message == tool.windowDropMessage)
    return static_cast<LRESULT>(RichDropDisplayLink(view->object, wp, reinterpret_cast<const WindowDropRecord*>(lp)));
  switch (message) {
    // Windows is told that the background is done, which leaves the drawing to WM_PAINT and avoids
    // a flash of blank page.
    case WM_ERASEBKGND: return 1;
    // Copy, cut and paste carry markup and pictures ("QELMAIL").
    case WM_COPY:
    case WM_CUT:
      RichCopy(w, message == WM_CUT);
      return 0;
    case WM_PASTE:
      RichPaste(w);
      return 0;
    case PG_CB_PAGE_FOOTER:
      DrawPageFooter(view, reinterpret_cast<const PgPageRequest*>(lp));
      return 0;
    case WM_DESTROY: {
      RichDisplay(MSG_DISPLAY_REMOVE_DRAG_HANDLERS, QelWord{DISPLAY_ADDR_NONE}, QelWordOf(w),
                  reinterpret_cast<QelWord>(RichDragTracking), reinterpret_cast<QelWord>(RichDragReceive));
      // The view may be freed by this call, so only the window handle is used after it.
      Destroy(view, w);
      return Engine(w, message, wp, lp);
    }
    case WM_MOVE:
      InvalidateRect(w, nullptr, TRUE);
      break;
    case WM_SIZE: {
      // The engine settles the new size first; the quote bands of a read-only view are reset after
      // that.
      const LRESULT r = Engine(w, message, wp, lp);
      if (view->readOnly) RichResetQuoteBands(view);
      return r;
    }
    case WM_SETFOCUS:
      if (view->staticView) return 0;
      // Posted and not sent, so the preferences are applied after the focus change has finished.
      PostMessage(w, WM_COMMAND, RICH_CMD_APPLY_PREFS, 0);
      RichDisplay(MSG_DISPLAY_SET_FOCUS_OBJECT, QelWord{DISPLAY_ADDR_OBJECT}, view->object);
      RichUpdateImeFont(view);
      break;
    case WM_KILLFOCUS: {
      HWND to = reinterpret_cast<HWND>(wp);
      if (to && GetParent(to) != w) RichResetIme(GetParent(w));
      // The window that gets the focus also gets the real key releases. Without this a held Ctrl
      // would still count when the user comes back, and Char would drop ordinary letters.
      if (s.shiftDown) SendMessage(w, WM_KEYUP, VK_SHIFT, 0);
      if (s.ctrlDown) SendMessage(w, WM_KEYUP, VK_CONTROL, 0);
      s.shiftDown = s.ctrlDown = 0;
      HideBalloon();
      break;
    }
    case WM_SETTEXT: s.caretMoved = 1; break;
    case WM_GETTEXTLENGTH: return SendMessage(w, PGM_GET_TEXT_LENGTH, 0, 0);
    case WM_PAINT: return RichPaint(view, w);
    case WM_SETCURSOR: {
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(w, &p);
      const int32_t at = RichCharAtPoint(p.x, p.y);
      int32_t id = RichLinkCodeAt(w, at, 0);
      if (id <= 0 && view->readOnly) id = RichPictureAtPoint(w, view, p.x, p.y);
      // Moving from link 7 to link 9 makes prevHoverChar 7, so the test below sees a change and
      // hides the balloon. At the next message over link 9 both are 9 and the balloon may stay.
      if (s.hoverChar != 0) s.prevHoverChar = s.hoverChar;
      s.hoverChar = id;
      if (id != s.prevHoverChar) {
        tool.hoverShown = 0;
        HideBalloon();
      }
      if (view->staticView || UniGetWaitState() || view->readOnly) {
        RichSetLinkCursor(w);
        return 0;
      }
      break;
    }
    case EM_GETMODIFY: return view->staticView ? 0 : view->modified;
    case EM_SETMODIFY:
      view->modified = static_cast<uint32_t>(wp);
      // Marking an editable text as unmodified makes it the new starting point: earlier steps
      // can't be undone, and recording is switched on for what follows.
      if (!view->readOnly && !wp) {
        SendMessage(w, EM_EMPTYUNDOBUFFER, 0, 0);
        SendMessage(w, PGM_SET_UNDO_RECORDING, 1, 0);
      }
      break;
    case EM_REPLACESEL: {
      s.caretMoved = 1;
      const char* text = reinterpret_cast<const char*>(lp);
      // Text to insert goes through the tool's own insertion. A null or empty string falls to the
      // engine, which then just removes the selection.
      if (text && *text) {
        RichInsertText(w, text, static_cast<int32_t>(std::strlen(text)), 0);
        return 1;
      }
      break;
    }
    case WM_KEYDOWN: return KeyDown(view, w, wp, lp);
    case WM_KEYUP:
      HideBalloon();
      if (view->staticView) return 0;
      if (wp == VK_SHIFT) s.shiftDown = 0;
      if (wp == VK_CONTROL) s.ctrlDown = 0;
      break;
    case WM_SYSKEYDOWN:
      HideBalloon();
      // Bit 29 is set while Alt is held, so this is Alt+Backspace, the older shortcut for undo.
      if (wp == VK_BACK && (lp & (1 << 29))) {
        SendMessage(w, WM_UNDO, 0, 0);
        return 1;
      }
      break;
    case WM_CHAR: return Char(view, w, wp, lp);
    case WM_IME_REPORT: return ImeReport(view, w, wp, lp);
    case WM_COMMAND: return Command(view, w, wp, lp);
    case WM_MOUSEMOVE: return MouseMove(view, w, wp, lp);
    case WM_LBUTTONDOWN: return ButtonDown(view, w, wp, lp);
    case WM_LBUTTONUP: return ButtonUp(view, w, wp, lp);
    case WM_LBUTTONDBLCLK:
      HideBalloon();
      if (view->staticView || UniGetWaitState()) return 0;
      s.doubleClickPending = 1;
      break;
    case WM_RBUTTONDOWN:
      HideBalloon();
      if (view->staticView) return 0;
      RichContextMenu(w, view);
      break;
    case PG_CB_BACKGROUND: {
      const auto* bg = reinterpret_cast<const PgBackgroundRequest*>(lp);
      if (bg)
        RichPaintBackground(view, bg->dc, bg->scrollH, bg->scrollV, bg->area.left, bg->area.top, bg->area.right,
                            bg->area.bottom);
      return 0;
    }
    case PG_CB_AUTOSCROLL:
      RichAutoScroll(view, w, reinterpret_cast<const PgAutoScrollRequest*>(lp));
      return 0;
    case PG_CB_DRAW_EMBED: {
      const auto* request = reinterpret_cast<const PgEmbedDrawRequest*>(lp);
      // Only verb 1 is drawn here; other verbs and a missing request are answered with 1 and
      // nothing is done.
      if (!request || request->verb != 1) return 1;
      DrawEmbed(view, request);
      return 0;
    }
    case PG_CB_CARET:
      if (QellocaleIsDbcs()) {
        // The composition window is moved to the caret so that text being composed appears where
        // it will be inserted. A context that was obtained has to be released again.
        if (HIMC imc = ImmGetContext(w)) {
          SetFocus(w);
          COMPOSITIONFORM form{};
          form.dwStyle = CFS_POINT;
          GetCaretPos(&form.ptCurrentPos);
          ImmSetCompositionWindow(imc, &form);
          ImmReleaseContext(w, imc);
        }
        RichUpdateImeFont(view);
      }
      break;
    default:
      break;
  }
  return Engine(w, message, wp, lp);
}

void RichHoverTick(DWORD time) {
  RichEntryState& tool = RichEntry_();
  POINT p;
  GetCursorPos(&p);
  HWND under = WindowFromPoint(p);
  if (!under) return;
  // Every second counted tick goes on, so a count starting at 0 works on ticks 2, 4 and 6. Ticks
  // with no window under the mouse are not counted.
  if (++tool.hoverTick % 2 != 0) return;
  char name[129] = {};
  GetClassName(under, name, 128);
  if (strcasecmp(name, "RICHCNTL") != 0) {
    // The balloon itself may lie under the mouse. Hiding it then would uncover the view and bring
    // it up again, so it is left alone.
    if (strcasecmp(name, "RICHTOOLTIP") != 0) {
      RichBalloonTick(0);
      tool.hoverShown = 0;
    }
    return;
  }
  RichView* view = RichViewOfWindow(under);
  if (!view) return;
  RichTool().currentView = view;
  POINT c = p;
  ScreenToClient(under, &c);
  const int32_t at = RichCharAtPoint(c.x, c.y);
  const int32_t link = RichLinkCodeAt(under, at, 0);
  // A picture is looked for only in a read-only view and only where there is no link. The value -1
  // means none, so 0 counts as a picture.
  const int32_t picture = link <= 0 && view->readOnly ? RichPictureAtPoint(under, view, c.x, c.y) : -1;
  if (under == GetActiveWindow() || (link <= 0 && picture < 0)) {
    tool.hoverShown = 0;
    RichBalloonTick(0);
    return;
  }
  // A new link or picture under the mouse (the window procedure cleared the
  // hover state when it changed) gets its balloon.
  if (!tool.hoverShown) {
    const char* text = link > 0 ? RichLinkUrl(view, link) : "Right-click on this picture to save";
    if (text) RichShowBalloon(under, view->instance, time, text);
  }
  RichBalloonTick(1);
  // Set even when the link gave no text, so the text is not looked up again on later ticks over
  // the same link.
  tool.hoverShown = 1;
}
