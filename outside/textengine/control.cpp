// The edit control of class "paige": one document in a window, edited with
// the keyboard and the mouse (selection with capture, caret, scroll bars,
// one undo), the standard edit messages and the engine's numbered control
// messages. Window bytes: the control's record.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "control_internal.h"
#include "engine_internal.h"

namespace pg {

namespace {

constexpr int kRecordSlot = 0;
// One below the largest int32_t, so a length at the limit plus a terminator still fits.
constexpr int32_t kNoLimit = 0x7FFFFFFE;

// Shared by the controls of the process. The face is read when a control is created, the brush at
// each paint without a page color, so the brush has to stay valid.
std::string g_face = "Arial";
HBRUSH g_brush = nullptr;

// Null before WM_NCCREATE has stored the record and again once WM_NCDESTROY has cleared it.
Control* Of(HWND hwnd) { return reinterpret_cast<Control*>(GetWindowLongPtr(hwnd, kRecordSlot)); }

// Three switches can block editing: the control's own flag, the document's flag set by
// pgDocSetReadOnly, and the no-caret flag. Keys, cut, clear and paste ask here; EM_REPLACESEL
// works without asking.
bool CanEdit(const Control& c) {
  return !c.readOnly && !c.doc->readOnly && !(c.flags & PG_FLAG_NO_CARET);
}

bool Multi(const Control& c) {
  return (GetWindowLong(c.hwnd, GWL_STYLE) & ES_MULTILINE) != 0 &&
         !(c.attributes & PG_ATTR_SINGLE_LINE);
}

void FitPage(Control& c) {
  RECT rc;
  GetClientRect(c.hwnd, &rc);
  Doc& d = *c.doc;
  d.vis = PgRect{rc.top, rc.left, rc.bottom, rc.right};
  // The page follows the client area until pgSetAreaBounds fixes it; vis follows in either case.
  if (!d.pageFixed) {
    const int32_t oldWidth = PageWidth(d);
    d.page = PgRect{rc.top, rc.left, rc.bottom, rc.right};
    // Only a different width moves line breaks, so a change of height alone keeps the layout.
    if (PageWidth(d) != oldWidth) InvalidateLayout(d);
  }
}

// The control's own readOnly isn't tested: a control with ES_READONLY keeps its caret for
// selecting, while a read-only document shows none.
bool CaretWanted(const Control& c) {
  return c.focus && !(c.flags & PG_FLAG_NO_CARET) && !c.doc->readOnly &&
         (c.doc->display & PG_DISPLAY_SELECTION);
}

// Brings the system caret in line with the current state, so it can be called after any change. It
// removes, creates or moves the caret as needed and remembers in caretMade whether this control
// owns one.
void PlaceCaret(Control& c) {
  if (!CaretWanted(c)) {
    if (c.caretMade) {
      DestroyCaret();
      c.caretMade = false;
    }
    return;
  }
  Doc& d = *c.doc;
  int32_t x = 0, top = 0, h = 0;
  PosToPoint(d, d.caret, &x, &top, &h);
  // A caret's size is fixed when it is created, so a line of another height needs a new one. The
  // new caret starts hidden, hence ShowCaret.
  if (!c.caretMade || c.caretHeight != h) {
    CreateCaret(c.hwnd, nullptr, 1, h);
    c.caretMade = true;
    c.caretHeight = h;
    ShowCaret(c.hwnd);
  }
  // Document to window coordinates, the inverse of MousePos.
  SetCaretPos(d.page.left + x - d.scrollH, d.page.top + top - d.scrollV);
}

void UpdateScrollBars(Control& c) {
  // The wanted bars were recorded at creation. Windows changes the window's own style bits when it
  // hides a bar, so reading them here would lose a bar for good once the text fits.
  const LONG style = c.bars;
  Doc& d = *c.doc;
  if (style & WS_VSCROLL) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // The range is inclusive. Height 500 gives 0 to 499, and with a page of 200 the thumb stops at
    // 499 - 200 + 1 = 300, the same limit as MaxV.
    si.nMax = std::max(0, TotalHeight(d) - 1);
    si.nPage = static_cast<UINT>(std::max(0, d.vis.bottom - d.vis.top));
    si.nPos = d.scrollV;
    SetScrollInfo(c.hwnd, SB_VERT, &si, TRUE);
  }
  if (style & WS_HSCROLL) {
    EnsureLayout(d);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = std::max(0, d.maxWidth - 1);
    si.nPage = static_cast<UINT>(std::max(0, d.vis.right - d.vis.left));
    si.nPos = d.scrollH;
    SetScrollInfo(c.hwnd, SB_HORZ, &si, TRUE);
  }
}

// After the member moved the caret or changed the text.
void AfterMove(Control& c, bool reveal) {
  // Scrolls without drawing because the whole window is invalidated next. The 2 pixels of margin
  // keep the caret off the edge. Scroll bars and caret come after, as both read the new scroll
  // position.
  if (reveal) pgScrollToView(c.doc->ref, c.doc->caret, 2, 0, 0, PG_DRAW_NONE);
  InvalidateRect(c.hwnd, nullptr, FALSE);
  UpdateScrollBars(c);
  PlaceCaret(c);
  SendCaretMoved(*c.doc);
}

// Replaces the selection with text as the member's edit (one undo step;
// typed characters that follow each other join it).
void ReplaceSelection(Control& c, const char* text, int32_t len, bool typing) {
  Doc& d = *c.doc;
  const int32_t from = SelBegin(d), to = SelEnd(d);
  // Room counts the selected text as already gone. With limit 10, length 8 and 3 characters
  // selected, 10 - (8 - 3) = 5 may go in.
  const int32_t room = c.limit - (d.length - (to - from));
  if (len > room) {
    // When nothing fits, the selection is left as it is; otherwise the text is cut to the room.
    if (room <= 0) {
      MessageBeep(0);
      return;
    }
    len = room;
  }
  // Nothing selected and nothing to insert is no change, so no undo step is begun.
  if (from == to && len <= 0) return;
  // Begun while the old text is still in place. Typing over a selection doesn't join the previous
  // step, since it removes text too.
  Change ch = BeginChange(d, from, to, typing && from == to);
  DeleteRange(d, from, to);
  if (len > 0) InsertText(d, from, text, len, d.insertionStyle);
  SetSelection(d, from + std::max(0, len), from + std::max(0, len));
  EndChange(d, ch);
  // Notes where the next typed character must land to continue this step; set after EndChange,
  // with the caret behind the new text.
  d.undo.typingNext = d.caret;
  c.modified = true;
}

void DeleteAround(Control& c, bool forward) {
  Doc& d = *c.doc;
  int32_t from = SelBegin(d), to = SelEnd(d);
  // A bare caret widens to one character on the side asked for. At either end of the document
  // there is none, so the call returns without an undo step and without marking the text modified.
  if (from == to) {
    if (forward) {
      if (to >= d.length) return;
      to++;
    } else {
      if (from == 0) return;
      from--;
    }
  }
  Change ch = BeginChange(d, from, to, false);
  DeleteRange(d, from, to);
  SetSelection(d, from, from);
  EndChange(d, ch);
  c.modified = true;
}

int32_t LineHeightAt(Doc& d, int32_t pos) {
  int32_t x, top, h;
  PosToPoint(d, pos, &x, &top, &h);
  return h;
}

// The position the caret reaches with an arrow, Home, End or page key.
int32_t KeyTarget(Control& c, WPARAM key, bool ctrl) {
  // The result may lie outside the text, such as -1 for Left at the start; the key handler clamps
  // it. Vertical moves look up the same x on another line.
  Doc& d = *c.doc;
  int32_t x, top, h;
  PosToPoint(d, d.caret, &x, &top, &h);
  switch (key) {
    case VK_LEFT:
      return d.caret - 1;
    case VK_RIGHT:
      return d.caret + 1;
    case VK_UP:
      // One pixel above this line's top belongs to the line before. On the first line the caret
      // stays.
      return top == 0 ? d.caret : HitTest(d, x, top - 1, true);
    case VK_DOWN:
      return top + h >= TotalHeight(d) ? d.caret : HitTest(d, x, top + h, true);
    case VK_HOME:
      // An x far outside the text makes the hit test settle at the line's own start; End does the
      // same with a large x.
      return ctrl ? 0 : HitTest(d, -1000000, top, true);
    case VK_END: {
      if (ctrl) return d.length;
      const int32_t end = HitTest(d, 0x3FFFFFFF, top, true);
      return end;
    }
    case VK_PRIOR:
      // Moves by the height of the view and stops at the first line.
      return HitTest(d, x, std::max(0, top - (d.vis.bottom - d.vis.top)), true);
    case VK_NEXT:
      return HitTest(d, x, top + (d.vis.bottom - d.vis.top), true);
    default:
      return d.caret;
  }
}

bool IsWordChar(char ch) {
  // isalnum isn't defined for negative values, which a plain char can have. Bytes from 0x80 up
  // count as letters, so accented words aren't split.
  const unsigned char u = static_cast<unsigned char>(ch);
  return std::isalnum(u) || u >= 0x80 || ch == '_';
}

void SelectWord(Doc& d, int32_t pos) {
  // Both ends grow outwards from pos. Between two characters that aren't word characters neither
  // end moves, and the selection is an empty one at pos.
  int32_t a = pos, b = pos;
  while (a > 0 && IsWordChar(CharAt(d, a - 1))) a--;
  while (b < d.length && IsWordChar(CharAt(d, b))) b++;
  SetSelection(d, a, b);
}

// The point of a mouse message as a caret position.
int32_t MousePos(Control& c, LPARAM lp) {
  Doc& d = *c.doc;
  // The casts to int16_t keep the sign: while the mouse is captured, points left of or above the
  // window are negative.
  const int32_t x = static_cast<int16_t>(LOWORD(lp)) - d.page.left + d.scrollH;
  const int32_t y = static_cast<int16_t>(HIWORD(lp)) - d.page.top + d.scrollV;
  return HitTest(d, x, y, true);
}

void Paint(Control& c) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(c.hwnd, &ps);
  RECT rc;
  GetClientRect(c.hwnd, &rc);
  Doc& d = *c.doc;
  // The whole client area is filled because WM_ERASEBKGND is answered without erasing. Without a
  // page color of the document's own, the shared brush or the system window color is used.
  if (d.pageColor != CLR_NONE) {
    HBRUSH b = CreateSolidBrush(d.pageColor);
    FillRect(dc, &rc, b);
    DeleteObject(b);
  } else {
    FillRect(dc, &rc, g_brush ? g_brush : reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  }
  PgBackgroundRequest bg{dc, rc, d.scrollH, d.scrollV};
  // Sent to the control's own window after the fill and before the text, so a subclass can paint
  // in between.
  SendMessage(c.hwnd, PG_CB_BACKGROUND, 0, reinterpret_cast<LPARAM>(&bg));
  DrawVisible(d, dc);
  EndPaint(c.hwnd, &ps);
}

// The common path for bars, wheel and drag. The values may be out of range, because
// pgSetScrollValues clamps them; the bars and the caret are then set from what it stored.
void Scrolled(Control& c, int32_t h, int32_t v) {
  pgSetScrollValues(c.doc->ref, h, v, 0, PG_DRAW_LATER);
  UpdateScrollBars(c);
  PlaceCaret(c);
}

void ScrollBarMessage(Control& c, int bar, WPARAM wp) {
  Doc& d = *c.doc;
  const bool vert = bar == SB_VERT;
  const int32_t pos = vert ? d.scrollV : d.scrollH;
  const int32_t page = vert ? d.vis.bottom - d.vis.top : d.vis.right - d.vis.left;
  // A vertical step is the height of the caret's line, at least 1; a horizontal step is 16 pixels.
  const int32_t line = vert ? std::max(1, LineHeightAt(d, d.caret)) : 16;
  int32_t np = pos;
  switch (LOWORD(wp)) {
    case SB_LINEUP: np -= line; break;
    case SB_LINEDOWN: np += line; break;
    case SB_PAGEUP: np -= std::max(line, page - line); break;
    case SB_PAGEDOWN: np += std::max(line, page - line); break;
    case SB_TOP: np = 0; break;
    // A value past any real text; clamping turns it into the largest scroll position.
    case SB_BOTTOM: np = 0x3FFFFFFF; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      // The message carries 16 bits of position. The track position has 32, which long documents
      // need: 70000 would arrive as 4464.
      si.fMask = SIF_TRACKPOS;
      np = GetScrollInfo(c.hwnd, bar, &si) ? si.nTrackPos : static_cast<int32_t>(HIWORD(wp));
      break;
    }
    default: return;
  }
  if (vert)
    Scrolled(c, d.scrollH, np);
  else
    Scrolled(c, np, d.scrollV);
}

LOGFONT LogFontOf(const Doc& d, const PgStyle& s) {
  LOGFONT lf{};
  // A negative height asks for character height. The added 36 * 65536 is half the divisor and
  // rounds: 10 points at 96 dpi are 13.33 pixels and give -13.
  lf.lfHeight = -static_cast<LONG>((int64_t(s.point) * d.screen.dpiY + 36 * 65536) / (72 * 65536));
  lf.lfWeight = s.styles[PG_STYLE_BOLD] ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = s.styles[PG_STYLE_ITALIC] ? 1 : 0;
  lf.lfUnderline = s.styles[PG_STYLE_UNDERLINE] ? 1 : 0;
  lf.lfStrikeOut = s.styles[PG_STYLE_STRIKEOUT] ? 1 : 0;
  lf.lfCharSet = s.charset;
  // Leaves the last byte of the zeroed array, so the name stays terminated.
  const size_t n = std::min(strnlen(s.face, sizeof s.face), sizeof lf.lfFaceName - 1);
  std::memcpy(lf.lfFaceName, s.face, n);
  return lf;
}

// A LOGFONT as a style and mask; whole: also weight, italic, underline, strikeout.
void StyleOfLogFont(const Doc& d, const LOGFONT& lf, bool whole, PgStyle* s, PgStyle* m) {
  *s = PgStyle{};
  *m = PgStyle{};
  const size_t n = strnlen(lf.lfFaceName, sizeof lf.lfFaceName);
  // Without a name the face stays out of the mask, and the text keeps the one it has.
  if (n > 0) {
    std::memcpy(s->face, lf.lfFaceName, n);
    m->face[0] = 1;
  }
  s->charset = lf.lfCharSet;
  m->charset = 0xFF;
  if (lf.lfHeight != 0) {
    // Both signs of the height are taken as a size in pixels. 16 pixels at 96 dpi give 12 << 16;
    // sizes are capped at 1000 points, which also keeps the narrowing to 32 bits in range.
    const int64_t px = lf.lfHeight < 0 ? -int64_t(lf.lfHeight) : int64_t(lf.lfHeight);
    s->point = static_cast<int32_t>(std::min<int64_t>(px * 72 * 65536 / d.screen.dpiY, 1000LL << 16));
    m->point = -1;
  }
  // Weights from 600 up count as bold. When whole is false these four stay out of the mask, so
  // changing the face keeps bold and italic.
  if (whole) {
    s->styles[PG_STYLE_BOLD] = lf.lfWeight >= 600 ? 1 : 0;
    s->styles[PG_STYLE_ITALIC] = lf.lfItalic ? 1 : 0;
    s->styles[PG_STYLE_UNDERLINE] = lf.lfUnderline ? 1 : 0;
    s->styles[PG_STYLE_STRIKEOUT] = lf.lfStrikeOut ? 1 : 0;
    m->styles[PG_STYLE_BOLD] = m->styles[PG_STYLE_ITALIC] = m->styles[PG_STYLE_UNDERLINE] =
        m->styles[PG_STYLE_STRIKEOUT] = -1;
  }
}

// Builds the record and its document from the window's styles. It runs during WM_NCCREATE, ahead
// of the messages that need a record.
void Create(HWND hwnd, const CREATESTRUCT* cs) {
  Control* c = new Control;
  c->hwnd = hwnd;
  PgStyle base{};
  std::strncpy(base.face, g_face.c_str(), sizeof base.face - 1);
  base.point = 10 << 16;
  base.bgColor = PgColor{0xFFFF, 0xFFFF, 0xFFFF, 0};
  c->doc = NewDoc(base);
  c->doc->window = hwnd;
  HDC screen = GetDC(nullptr);
  // The resolution is used as a divisor when sizes are converted, so it is kept at 1 or more.
  c->doc->screen.dpiX = std::max(1, GetDeviceCaps(screen, LOGPIXELSX));
  c->doc->screen.dpiY = std::max(1, GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  const LONG style = cs ? cs->style : GetWindowLong(hwnd, GWL_STYLE);
  c->readOnly = (style & ES_READONLY) != 0;
  // Recorded now, while the style still shows the bars that were asked for.
  c->bars = style & (WS_VSCROLL | WS_HSCROLL);
  const bool multi = (style & ES_MULTILINE) != 0;
  // Lines wrap only in a multiline control without ES_AUTOHSCROLL. The flag below mirrors this so
  // that PGM_SET_FLAGS can compare the two.
  c->doc->wrap = multi && !(style & ES_AUTOHSCROLL);
  if (c->doc->wrap) c->flags |= PG_FLAG_WRAP;
  c->limit = kNoLimit;
  SetWindowLongPtr(hwnd, kRecordSlot, reinterpret_cast<LONG_PTR>(c));
  // Gives the document its first page and view; this needs window and doc already set in the
  // record.
  FitPage(*c);
}

// The control owns its document, so the document is freed first and then the record that points to
// it.
void Destroy(Control* c) {
  if (!c) return;
  if (c->caretMade) DestroyCaret();
  FreeDoc(c->doc);
  delete c;
}

// ---- Clipboard (plain text; CR in the document, CR LF on the clipboard) ----

void CopyToClipboard(Control& c) {
  Doc& d = *c.doc;
  // Copying an empty selection leaves the clipboard's content alone.
  if (SelBegin(d) == SelEnd(d)) return;
  std::string t = CopyText(d, SelBegin(d), SelEnd(d));
  std::string out;
  out.reserve(t.size() + t.size() / 16 + 1);
  for (size_t i = 0; i < t.size(); i++) {
    out += t[i];
    // A CR not already followed by LF gets one, so "a", CR, "b" goes out as "a", CR, LF, "b".
    if (t[i] == kCR && (i + 1 >= t.size() || t[i + 1] != '\n')) out += '\n';
  }
  // The clipboard takes movable memory. The extra byte is for the terminator that CF_TEXT
  // requires.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, out.size() + 1);
  if (!h) return;
  char* p = static_cast<char*>(GlobalLock(h));
  std::memcpy(p, out.c_str(), out.size() + 1);
  GlobalUnlock(h);
  if (OpenClipboard(c.hwnd)) {
    EmptyClipboard();
    // Once handed over, the block belongs to the system and must not be freed here. The other
    // branch frees it because the clipboard couldn't be opened.
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
  } else {
    GlobalFree(h);
  }
}

void PasteFromClipboard(Control& c) {
  if (!OpenClipboard(c.hwnd)) return;
  std::string text;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(h))) {
      // The block's size bounds the scan, so text without a terminator isn't read past its end.
      const size_t n = strnlen(p, GlobalSize(h));
      // CR LF becomes one CR and a lone LF becomes CR too, so a pasted line break counts as one
      // character whichever form it came in.
      for (size_t i = 0; i < n; i++)
        if (!(p[i] == '\n' && i > 0 && p[i - 1] == kCR)) text += p[i] == '\n' ? kCR : p[i];
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  // The text has been copied out, so the clipboard is closed before the edit. The paste is a
  // single undo step and doesn't join typing.
  if (!text.empty()) ReplaceSelection(c, text.data(), static_cast<int32_t>(text.size()), false);
}

}  // namespace

void SetControlDefaults(const char* face, HBRUSH brush) {
  // Controls that already exist keep the face they were created with.
  g_face = face && *face ? face : "Arial";
  g_brush = brush;
}

LRESULT ControlMessage(Control& c, UINT msg, WPARAM wp, LPARAM lp);

LRESULT CALLBACK PaigeWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    Create(hwnd, reinterpret_cast<const CREATESTRUCT*>(lp));
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  Control* cp = Of(hwnd);
  // Windows sends some messages before WM_NCCREATE, when there is no record yet; they get the
  // default handling.
  if (!cp) return DefWindowProc(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    // The slot is cleared before the record is freed, so a message arriving during Destroy finds
    // no record rather than a dead one.
    SetWindowLongPtr(hwnd, kRecordSlot, 0);
    Destroy(cp);
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  Control& c = *cp;
  Doc& d = *c.doc;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  switch (msg) {
    case WM_SIZE:
      FitPage(c);
      UpdateScrollBars(c);
      PlaceCaret(c);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased. Paint fills it together with the text, which avoids
      // flicker.
      return 1;
    case WM_PAINT:
      Paint(c);
      return 0;
    case WM_SETFOCUS:
      c.focus = true;
      PlaceCaret(c);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      c.focus = false;
      PlaceCaret(c);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_GETDLGCODE:
      // A single-line control doesn't claim all keys, so in a dialog Enter and Escape still reach
      // the buttons.
      return DLGC_WANTCHARS | DLGC_WANTARROWS | (Multi(c) ? DLGC_WANTALLKEYS : 0);
    case WM_KEYDOWN: {
      switch (wp) {
        case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
        case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT: {
          int32_t target;
          // Left or Right without Shift first collapses a selection to that edge instead of moving
          // one character further.
          if (!shift && SelBegin(d) != SelEnd(d) && (wp == VK_LEFT || wp == VK_RIGHT))
            target = wp == VK_LEFT ? SelBegin(d) : SelEnd(d);
          else
            target = KeyTarget(c, wp, ctrl);
          target = std::clamp(target, 0, d.length);
          // With Shift the anchor stays and the caret moves, which extends or shrinks the
          // selection.
          SetSelection(d, shift ? d.anchor : target, target);
          ResetInsertionStyle(d);
          AfterMove(c, true);
          return 0;
        }
        case VK_DELETE:
          if (!CanEdit(c)) return 0;
          if (shift) {
            SendMessage(hwnd, WM_CUT, 0, 0);
            return 0;
          }
          DeleteAround(c, true);
          AfterMove(c, true);
          return 0;
        case VK_INSERT:
          if (ctrl) SendMessage(hwnd, WM_COPY, 0, 0);
          else if (shift) SendMessage(hwnd, WM_PASTE, 0, 0);
          return 0;
        default:
          if (ctrl && (wp == 'C' || wp == 'X' || wp == 'V' || wp == 'Z' || wp == 'A')) {
            // The shortcuts go out as messages rather than direct calls, so a subclass sees them
            // like those from a menu.
            const UINT m = wp == 'C' ? WM_COPY : wp == 'X' ? WM_CUT : wp == 'V' ? WM_PASTE
                           : wp == 'Z' ? WM_UNDO : static_cast<UINT>(PGM_SELECT_ALL);
            SendMessage(hwnd, m, m == PGM_SELECT_ALL ? 1 : 0, 0);
          }
          return 0;
      }
    }
    case WM_CHAR: {
      const unsigned char ch = static_cast<unsigned char>(wp);
      // Ctrl combinations are handled in WM_KEYDOWN. Their characters are dropped here, or Ctrl+H,
      // which arrives as 8, would act as Backspace.
      if (!CanEdit(c) || ctrl) return 0;
      if (ch == 8) {
        DeleteAround(c, false);
      } else if (ch == '\r' || ch == '\n') {
        // A single-line control ignores Enter. Otherwise both CR and LF are stored as CR, the
        // document's line break.
        if (!Multi(c)) return 0;
        const char cr = kCR;
        ReplaceSelection(c, &cr, 1, true);
      } else if (ch == '\t' || ch >= 32) {
        const char t = static_cast<char>(ch);
        ReplaceSelection(c, &t, 1, true);
      } else {
        return 0;
      }
      AfterMove(c, true);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      const int32_t pos = MousePos(c, lp);
      SetSelection(d, shift ? d.anchor : pos, pos);
      ResetInsertionStyle(d);
      c.tracking = true;
      // With the capture, the drag goes on and its end is noticed even outside the window.
      SetCapture(hwnd);
      AfterMove(c, false);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!c.tracking) return 0;
      const int y = static_cast<int16_t>(HIWORD(lp));
      const int x = static_cast<int16_t>(LOWORD(lp));
      if (x < d.vis.left || x >= d.vis.right) {
        // The distance outside the view is positive on the left and negative on the right: 5
        // pixels left of it gives 5, x at vis.right + 4 gives -5. Sideways scrolling is left to
        // whoever answers the message.
        PgAutoScrollRequest as{x < d.vis.left ? d.vis.left - x : d.vis.right - 1 - x, 0};
        SendMessage(hwnd, PG_CB_AUTOSCROLL, 0, reinterpret_cast<LPARAM>(&as));
      }
      // Scrolls by as much as the pointer is outside, so pulling further away scrolls faster.
      if (y < d.vis.top) Scrolled(c, d.scrollH, d.scrollV - (d.vis.top - y));
      if (y >= d.vis.bottom) Scrolled(c, d.scrollH, d.scrollV + (y - d.vis.bottom + 1));
      // Taken after the scrolling, because MousePos depends on the scroll position.
      const int32_t pos = MousePos(c, lp);
      if (pos != d.caret) {
        SetSelection(d, d.anchor, pos);
        AfterMove(c, false);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (c.tracking) {
        // Cleared first, since ReleaseCapture itself sends WM_CAPTURECHANGED.
        c.tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Another window may take the capture in mid-drag; without this the selection would go on
      // following the mouse with no button held.
      c.tracking = false;
      return 0;
    case WM_LBUTTONDBLCLK:
      SelectWord(d, MousePos(c, lp));
      ResetInsertionStyle(d);
      AfterMove(c, false);
      return 0;
    case WM_VSCROLL:
      ScrollBarMessage(c, SB_VERT, wp);
      return 0;
    case WM_HSCROLL:
      ScrollBarMessage(c, SB_HORZ, wp);
      return 0;
    case WM_MOUSEWHEEL: {
      const int delta = static_cast<int16_t>(HIWORD(wp));
      // One notch is 120 and moves three lines; turning forward is positive and scrolls up. A
      // delta of -240 with lines of 16 adds 96.
      Scrolled(c, d.scrollH, d.scrollV - delta / 120 * 3 * std::max(1, LineHeightAt(d, d.caret)));
      return 0;
    }
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lp);
      DeleteRange(d, 0, d.length);
      if (text && *text) {
        std::string t(text);
        // After an erase, i steps back and the loop's i++ returns to the same index. At index 0
        // the unsigned value wraps and comes back to 0.
        for (size_t i = 0; i < t.size(); i++)
          if (t[i] == '\n') t.erase(i--, 1);
        InsertText(d, 0, t.data(), static_cast<int32_t>(t.size()), d.insertionStyle);
      }
      SetSelection(d, 0, 0);
      // The new text isn't an edit by the user: nothing can be undone, the view returns to the
      // start and the modified flag is cleared.
      DropUndo(d);
      d.scrollH = d.scrollV = 0;
      c.modified = false;
      AfterMove(c, false);
      return 1;
    }
    case WM_GETTEXT: {
      char* buf = reinterpret_cast<char*>(lp);
      if (!buf || wp == 0) return 0;
      // wp counts the terminator, so a buffer of 11 gets at most 10 characters. The inner min
      // keeps a huge wp from overflowing the cast.
      const int32_t n = std::min(d.length, static_cast<int32_t>(std::min<WPARAM>(wp - 1, kNoLimit)));
      std::string t = CopyText(d, 0, n);
      std::memcpy(buf, t.data(), t.size());
      buf[t.size()] = 0;
      return static_cast<LRESULT>(t.size());
    }
    case WM_GETTEXTLENGTH:
      return d.length;
    case WM_SETFONT: {
      LOGFONT lf{};
      // The handle is kept just to answer WM_GETFONT; the control doesn't own it.
      c.font = reinterpret_cast<HFONT>(wp);
      if (c.font && GetObject(c.font, sizeof lf, &lf)) {
        PgStyle s, m;
        StyleOfLogFont(d, lf, true, &s, &m);
        PgStyle ins = d.styles[static_cast<size_t>(d.insertionStyle)];
        MergeMasked(&ins, s, m);
        d.insertionStyle = InternStyle(d, ins);
        // An empty document takes the font as its default too, and its paragraph is laid out again
        // for the new height. Existing text keeps its style.
        if (d.length == 0) {
          d.defaultStyle = d.insertionStyle;
          MarkDirty(d, 0);
        }
      }
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(c.font);
    case WM_UNDO:
    case EM_UNDO:
      if (!DoUndo(d)) return 0;
      c.modified = true;
      AfterMove(c, true);
      return 1;
    case EM_CANUNDO:
      return d.undo.held ? 1 : 0;
    case EM_EMPTYUNDOBUFFER:
      DropUndo(d);
      return 0;
    case EM_SETREADONLY: {
      c.readOnly = wp != 0;
      LONG style = GetWindowLong(hwnd, GWL_STYLE);
      // The window style is kept equal to the flag, so callers that read ES_READONLY see the
      // current state.
      SetWindowLong(hwnd, GWL_STYLE, c.readOnly ? (style | ES_READONLY) : (style & ~ES_READONLY));
      PlaceCaret(c);
      return 1;
    }
    case EM_LIMITTEXT:
      // Zero means no limit, as does a value above the largest one supported. Text already longer
      // than the limit stays.
      c.limit = wp == 0 || wp > static_cast<WPARAM>(kNoLimit) ? kNoLimit : static_cast<int32_t>(wp);
      return 0;
    case EM_GETLIMITTEXT:
      return c.limit;
    case EM_GETLINECOUNT:
      return LineCount(d);
    case EM_REPLACESEL: {
      const char* text = reinterpret_cast<const char*>(lp);
      std::string t = text ? text : "";
      for (size_t i = 0; i < t.size(); i++)
        if (t[i] == '\n' && i > 0 && t[i - 1] == kCR) t.erase(i--, 1);
      ReplaceSelection(c, t.data(), static_cast<int32_t>(t.size()), false);
      // wp tells whether the replacement may be undone.
      if (!wp) DropUndo(d);
      AfterMove(c, (c.flags & PG_FLAG_FOLLOW_CARET) != 0 || c.focus);
      return 0;
    }
    case EM_GETSEL: {
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(SelBegin(d));
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(SelEnd(d));
      // The packed answer has 16 bits for each end, so larger positions show as 65535; the
      // pointers above receive the full values.
      return MAKELONG(std::min(SelBegin(d), 0xFFFF), std::min(SelEnd(d), 0xFFFF));
    }
    case EM_SETSEL: {
      int32_t a = static_cast<int32_t>(wp), b = static_cast<int32_t>(lp);
      // A negative start drops the selection at the caret, and a negative end means the end of the
      // text, so 0 and -1 select everything.
      if (a < 0) a = b = d.caret;
      if (b < 0) b = d.length;
      SetSelection(d, a, b);
      ResetInsertionStyle(d);
      AfterMove(c, false);
      return 0;
    }
    case EM_GETMODIFY:
      return c.modified ? 1 : 0;
    case EM_SETMODIFY:
      c.modified = wp != 0;
      return 0;
    case EM_SCROLLCARET:
      AfterMove(c, true);
      return 1;
    case WM_COPY:
      CopyToClipboard(c);
      return 0;
    case WM_CUT:
      CopyToClipboard(c);
      [[fallthrough]];
    case WM_CLEAR:
      // Cut has already copied when it falls through to here, so in a control that can't be edited
      // it acts as a copy.
      if (CanEdit(c) && SelBegin(d) != SelEnd(d)) {
        ReplaceSelection(c, "", 0, false);
        AfterMove(c, true);
      }
      return 0;
    case WM_PASTE:
      if (CanEdit(c)) {
        PasteFromClipboard(c);
        AfterMove(c, true);
      }
      return 0;
    case PG_CB_DRAW_EMBED:
      return 1;  // not drawn here: the engine draws a frame
    case PG_CB_PAGE_FOOTER:
    case PG_CB_BACKGROUND:
    case PG_CB_AUTOSCROLL:
    case PG_CB_CARET:
      // These are sent by the control to its own window. A subclass may act on them; here they
      // have no effect.
      return 0;
    default:
      // Depends on the numbers of the PGM_ messages: one outside this span would not reach
      // ControlMessage.
      if (msg >= PGM_GET_FLAGS && msg <= PGM_GET_DISPLAY) return ControlMessage(c, msg, wp, lp);
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// ---- Numbered control messages --------------------------------------------

LRESULT ControlMessage(Control& c, UINT msg, WPARAM wp, LPARAM lp) {
  Doc& d = *c.doc;
  const PgRef ref = d.ref;
  // In the messages that change text or format, wp says whether to redraw.
  const int draw = wp ? PG_DRAW_LATER : PG_DRAW_NONE;
  switch (msg) {
    case PGM_GET_FLAGS:
      return c.flags;
    case PGM_SET_FLAGS: {
      if (!wp) return 0;
      c.flags = static_cast<uint32_t>(lp);
      const bool wrap = (c.flags & PG_FLAG_WRAP) != 0;
      // Laying out again is costly, so it is done just when the wrap flag really differs from the
      // document's setting.
      if (wrap != d.wrap) {
        d.wrap = wrap;
        InvalidateLayout(d);
      }
      PlaceCaret(c);
      InvalidateRect(c.hwnd, nullptr, FALSE);
      return 1;
    }
    case PGM_GET_ATTRIBUTES:
      return c.attributes;
    case PGM_SET_ATTRIBUTES:
      c.attributes = static_cast<uint32_t>(lp);
      return 1;
    case PGM_GET_REF:
      return static_cast<LRESULT>(ref);
    case PGM_GET_TEXT_LENGTH:
      return d.length;
    case PGM_UPDATE_SCROLLBARS:
      // The scroll is brought back into range first, so that the bars and the caret are set from a
      // valid position.
      pgAdjustScrollMax(ref, PG_DRAW_NONE);
      UpdateScrollBars(c);
      PlaceCaret(c);
      if (wp) InvalidateRect(c.hwnd, nullptr, FALSE);
      return 0;
    case PGM_SET_FONT:
    case PGM_SET_FACE: {
      const LOGFONT* lf = reinterpret_cast<const LOGFONT*>(lp);
      if (!lf) return 0;
      PgStyle s, m;
      // PGM_SET_FACE leaves weight, italic, underline and strikeout out of the mask; PGM_SET_FONT
      // sets them too.
      StyleOfLogFont(d, *lf, msg == PGM_SET_FONT, &s, &m);
      pgSetStyleInfo(ref, nullptr, &s, &m, draw);
      return 1;
    }
    case PGM_GET_FONT: {
      LOGFONT* lf = reinterpret_cast<LOGFONT*>(lp);
      if (!lf) return 0;
      PgStyle s{};
      pgGetStyleInfo(ref, nullptr, &s, nullptr);
      *lf = LogFontOf(d, s);
      return 1;
    }
    case PGM_SET_STYLE_BITS: {
      PgStyle s{}, m{}, cur{}, curMask{};
      pgGetStyleInfo(ref, nullptr, &cur, &curMask);
      // The position in this array is the bit in lp: 1 is bold, 2 italic, 4 underline, so 3
      // toggles bold and italic.
      const int kinds[3] = {PG_STYLE_BOLD, PG_STYLE_ITALIC, PG_STYLE_UNDERLINE};
      for (int k = 0; k < 3; k++) {
        const int w = kinds[k];
        // Zero clears the three: the mask covers them while the style holds 0.
        if (lp == 0) {
          m.styles[w] = -1;
        } else if (lp & (1 << k)) {
          // Toggled: off when the whole selection has it, else on.
          m.styles[w] = -1;
          s.styles[w] = (curMask.styles[w] && cur.styles[w]) ? 0 : 1;
        }
      }
      pgSetStyleInfo(ref, nullptr, &s, &m, draw);
      return 1;
    }
    case PGM_SET_TEXT_COLOR:
    case PGM_SET_BACK_COLOR: {
      PgStyle s{}, m{};
      const COLORREF col = static_cast<COLORREF>(lp);
      PgColor* target = msg == PGM_SET_TEXT_COLOR ? &s.fgColor : &s.bgColor;
      // A field of the zeroed style is filled, and the matching mask field is then set in full, so
      // the other color is kept.
      pgOSToPgColor(&col, target);
      (msg == PGM_SET_TEXT_COLOR ? m.fgColor : m.bgColor) = PgColor{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
      pgSetStyleInfo(ref, nullptr, &s, &m, draw);
      return 1;
    }
    case PGM_GET_TEXT_COLOR: {
      PgStyle s{};
      pgGetStyleInfo(ref, nullptr, &s, nullptr);
      return pgColorToOS(&s.fgColor);
    }
    case PGM_SET_ALIGNMENT: {
      PgPar p{}, m{};
      // Values outside 0..3 are pulled to the nearest end before they are narrowed to 16 bits.
      p.justification = static_cast<int16_t>(std::clamp<LPARAM>(lp, 0, 3));
      m.justification = -1;
      pgSetParInfo(ref, nullptr, &p, &m, draw);
      return 1;
    }
    case PGM_GET_ALIGNMENT: {
      PgPar p{};
      pgGetParInfo(ref, nullptr, &p, nullptr);
      return p.justification;
    }
    case PGM_SET_PAR_OPTIONS:
      c.parOptions = static_cast<uint32_t>(lp);
      return 1;
    case PGM_GET_SELECTION:
      if (wp) *reinterpret_cast<int32_t*>(wp) = SelBegin(d);
      if (lp) *reinterpret_cast<int32_t*>(lp) = SelEnd(d);
      return 1;
    case PGM_SET_SELECTION: {
      const PgSelect* s = reinterpret_cast<const PgSelect*>(lp);
      if (!s) return 0;
      // A negative begin drops the selection at the caret; a negative end means the end of the
      // text.
      if (s->begin < 0)
        SetSelection(d, d.caret, d.caret);
      else
        SetSelection(d, s->begin, s->end < 0 ? d.length : s->end);
      ResetInsertionStyle(d);
      AfterMove(c, false);
      return 1;
    }
    case PGM_COPY_TEXT: {
      PgTextRequest* r = reinterpret_cast<PgTextRequest*>(lp);
      // The buffer must hold length + 1 bytes, because a terminator is added behind the text.
      if (!r || !r->buffer || r->length < 0) return 0;
      std::string t = CopyText(d, r->begin, r->begin + r->length);
      std::memcpy(r->buffer, t.data(), t.size());
      r->buffer[t.size()] = 0;
      return static_cast<LRESULT>(t.size());
    }
    case PGM_PREPARE_UNDO:
      d.forceNewUndo = true;
      return 1;
    case PGM_CAN_UNDO:
      return d.undoRecording && d.undo.held ? 1 : 0;
    case PGM_SELECT_ALL:
      SetSelection(d, 0, d.length);
      ResetInsertionStyle(d);
      AfterMove(c, false);
      return 1;
    case PGM_SET_UNDO_RECORDING:
      d.undoRecording = wp != 0;
      // Turning recording off discards the held step, so that no old change can be undone later.
      if (!d.undoRecording) DropUndo(d);
      return 1;
    case PGM_SET_CARET: {
      int32_t to = d.caret;
      switch (wp) {
        case PG_CARET_TO: to = static_cast<int32_t>(lp); break;
        case PG_CARET_BY: to = d.caret + static_cast<int32_t>(lp); break;
        case PG_CARET_HOME: to = 0; break;
        case PG_CARET_END: to = d.length; break;
        default: return 0;
      }
      // A relative move may run past either end, so the target is clamped for each kind of move.
      to = std::clamp(to, 0, d.length);
      SetSelection(d, to, to);
      ResetInsertionStyle(d);
      AfterMove(c, false);
      return 1;
    }
    case PGM_PREPARE_PRINT_JOB: {
      PgPrintJob* job = reinterpret_cast<PgPrintJob*>(lp);
      if (!job || !job->dc) return 0;
      job->page = RECT{0, 0, GetDeviceCaps(job->dc, HORZRES), GetDeviceCaps(job->dc, VERTRES)};
      // Horizontal dpi goes in the high 16 bits and vertical in the low ones: 600 by 600 is
      // 0x02580258.
      job->resolution = static_cast<uint32_t>(GetDeviceCaps(job->dc, LOGPIXELSX)) << 16 |
                        static_cast<uint32_t>(GetDeviceCaps(job->dc, LOGPIXELSY) & 0xFFFF);
      job->currentPage = 1;
      job->lastPage = 0;
      job->position = 0;
      return 1;
    }
    case PGM_INSERT_EMBED:
      // Position -1 puts the item in place of the selection; the answer is its id, or 0 without a
      // description.
      return pgInsertEmbed(ref, reinterpret_cast<const PgEmbedDesc*>(lp), -1, PG_DRAW_LATER);
    case PGM_SET_PAGE_COLOR:
      d.pageColor = static_cast<COLORREF>(lp);
      if (wp) InvalidateRect(c.hwnd, nullptr, FALSE);
      return 1;
    case PGM_GET_PAGE_COLOR:
      // CLR_NONE means the document has no color of its own, so the system's window color is
      // reported instead.
      return d.pageColor == CLR_NONE ? GetSysColor(COLOR_WINDOW) : d.pageColor;
    case PGM_RESET_INSERTION:
      d.insertionStyle = d.defaultStyle;
      return 1;
    case PGM_SET_DISPLAY:
      d.display = static_cast<uint32_t>(wp);
      // The display bits decide whether a caret is wanted, so it is made or removed at once.
      PlaceCaret(c);
      InvalidateRect(c.hwnd, nullptr, FALSE);
      return 1;
    case PGM_GET_DISPLAY:
      return d.display;
    default:
      return 0;
  }
}

}  // namespace pg

PAIGE_API void InitPaigeLibs(HINSTANCE module, const char* face, HBRUSH brush) {
  pg::SetControlDefaults(face, brush);
  WNDCLASS wc{};
  // When the class is already registered, a further call still changes the defaults above and
  // stops here.
  if (GetClassInfo(nullptr, "paige", &wc)) return;
  // Without CS_DBLCLKS the control would get no WM_LBUTTONDBLCLK, which selects a word.
  // CS_GLOBALCLASS lets other modules in the process create the control.
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = pg::PaigeWndProc;
  // Room for the record pointer that Create stores at kRecordSlot.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = module;
  wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
  wc.hbrBackground = brush;
  wc.lpszClassName = "paige";
  RegisterClass(&wc);
}
