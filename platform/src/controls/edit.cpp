// The EDIT class: single- and multi-line text fields with selection, caret,
// one level of undo, the clipboard, scrolling and the EN_ notifications.
// The text is kept with CRLF line ends; a multi-line field without
// ES_AUTOHSCROLL wraps its lines at the width of the formatting rectangle.
// Window bytes: the control's record.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "internal/ui_dialog.h"
#include "controls/controls_internal.h"
#include "windows.h"

namespace {

constexpr int kRecord = 0;
constexpr UINT kDefaultLimit = 30000;
constexpr UINT kNoLimit = 0x7FFFFFFE;

struct Edit {
  HWND hwnd = nullptr;
  std::string text;
  int anchor = 0;  // the fixed end of the selection
  int caret = 0;   // the moving end, where the caret is
  UINT limit = kDefaultLimit;
  bool modified = false;
  char password = 0;
  HFONT font = nullptr;
  int lineHeight = 16;
  int aveWidth = 7;
  int leftMargin = 1;
  int rightMargin = 1;
  RECT format = {0, 0, 0, 0};
  bool formatSet = false;
  int firstLine = 0;
  int xOffset = 0;
  std::vector<int> tabs;  // pixels
  std::vector<int> lineStarts{0};
  bool focus = false;
  bool tracking = false;
  // One level of undo: the text and selection before the last change.
  bool canUndo = false;
  bool typingRun = false;  // consecutive typing merges into one undo step
  std::string undoText;
  int undoAnchor = 0;
  int undoCaret = 0;
  // The memory DC text is measured in (see Measuring), made on first use
  // and deleted with the window.
  mutable HDC measureDc = nullptr;
};

Edit* Of(HWND hwnd) { return (Edit*)GetWindowLongPtr(hwnd, kRecord); }
LONG Style(const Edit& e) { return GetWindowLong(e.hwnd, GWL_STYLE); }
bool Multi(const Edit& e) { return (Style(e) & ES_MULTILINE) != 0; }
int SelMin(const Edit& e) { return std::min(e.anchor, e.caret); }
int SelMax(const Edit& e) { return std::max(e.anchor, e.caret); }
int Len(const Edit& e) { return (int)e.text.size(); }

void Notify(const Edit& e, WORD code) {
  HWND parent = GetParent(e.hwnd);
  if (parent)
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(e.hwnd), code), (LPARAM)e.hwnd);
}

// ---- measuring ----

// Measuring text for one step: the field's memory DC with its font
// selected, both only once a measurement needs them (an empty field or a
// caret at a line's start measures nothing). The field keeps the DC, as
// making and deleting one for each step was most of what resizing a field
// cost; its font is selected only for the step, so that an application may
// still delete a font it gave the field whenever it may delete any other.
class Measuring {
 public:
  explicit Measuring(const Edit& e) : e_(e) {}
  ~Measuring() {
    if (old_ != nullptr) SelectObject(e_.measureDc, old_);
  }
  Measuring(const Measuring&) = delete;
  Measuring& operator=(const Measuring&) = delete;

  HDC Dc() {
    if (old_ == nullptr) {
      if (e_.measureDc == nullptr) e_.measureDc = CreateCompatibleDC(nullptr);
      old_ = SelectObject(e_.measureDc, e_.font ? (HGDIOBJ)e_.font : GetStockObject(SYSTEM_FONT));
    }
    return e_.measureDc;
  }

 private:
  const Edit& e_;
  HGDIOBJ old_ = nullptr;
};

std::string Shown(const Edit& e, int from, int count) {
  if (e.password && !Multi(e)) return std::string((size_t)count, e.password);
  return e.text.substr((size_t)from, (size_t)count);
}

int Width(const Edit& e, HDC dc, int from, int count) {
  if (count <= 0) return 0;
  std::string s = Shown(e, from, count);
  if (Multi(e)) {
    DWORD r = GetTabbedTextExtent(dc, s.data(), (int)s.size(), (int)e.tabs.size(),
                                  e.tabs.empty() ? nullptr : e.tabs.data());
    return LOWORD(r);
  }
  SIZE sz = {0, 0};
  GetTextExtentPoint32(dc, s.data(), (int)s.size(), &sz);
  return sz.cx;
}

int Width(const Edit& e, Measuring& m, int from, int count) {
  return count > 0 ? Width(e, m.Dc(), from, count) : 0;
}

void UpdateFont(Edit& e) {
  Measuring m(e);
  TEXTMETRIC tm = {};
  if (GetTextMetrics(m.Dc(), &tm)) {
    e.lineHeight = tm.tmHeight > 0 ? tm.tmHeight : 16;
    e.aveWidth = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 7;
  }
}

void UpdateFormat(Edit& e) {
  if (e.formatSet) return;
  RECT rc;
  GetClientRect(e.hwnd, &rc);
  e.format = rc;
  e.format.left += e.leftMargin;
  e.format.right -= e.rightMargin;
  if (!Multi(e)) {
    int h = rc.bottom - rc.top;
    e.format.top = std::max(0, (h - e.lineHeight) / 2);
    if (h < e.lineHeight) e.format.top = 0;
    e.format.bottom = e.format.top + e.lineHeight;
  }
  if (e.format.right < e.format.left) e.format.right = e.format.left;
}

// Length of the line break at i (2 for CRLF, 1 for a lone LF), or 0.
int BreakAt(const std::string& t, int i) {
  if (i < (int)t.size() && t[(size_t)i] == '\r' && i + 1 < (int)t.size() && t[(size_t)i + 1] == '\n')
    return 2;
  if (i < (int)t.size() && t[(size_t)i] == '\n') return 1;
  return 0;
}

void Layout(Edit& e) {
  e.lineStarts.assign(1, 0);
  if (!Multi(e)) return;
  bool wrap = (Style(e) & ES_AUTOHSCROLL) == 0;
  int width = e.format.right - e.format.left;
  Measuring m(e);
  int start = 0;
  int n = Len(e);
  for (int i = 0; i < n;) {
    int br = BreakAt(e.text, i);
    if (br) {
      i += br;
      start = i;
      e.lineStarts.push_back(start);
      continue;
    }
    if (wrap && width > 0 && i > start && Width(e, m, start, i - start + 1) > width) {
      // Break after the last space of the line, or inside a word too long.
      int cut = i;
      for (int k = i; k > start; k--) {
        if (e.text[(size_t)k - 1] == ' ') {
          cut = k;
          break;
        }
      }
      start = cut;
      e.lineStarts.push_back(start);
      i = std::max(i, cut);
      continue;
    }
    i++;
  }
}

int LineCount(const Edit& e) { return (int)e.lineStarts.size(); }
int LineStart(const Edit& e, int line) { return e.lineStarts[(size_t)line]; }
// The characters of line without its line break.
int LineLength(const Edit& e, int line) {
  int start = LineStart(e, line);
  int end = line + 1 < LineCount(e) ? LineStart(e, line + 1) : Len(e);
  while (end > start && (e.text[(size_t)end - 1] == '\n' || e.text[(size_t)end - 1] == '\r')) end--;
  return end - start;
}
int LineOf(const Edit& e, int pos) {
  auto it = std::upper_bound(e.lineStarts.begin(), e.lineStarts.end(), pos);
  return std::max(0, (int)(it - e.lineStarts.begin()) - 1);
}
int VisibleLines(const Edit& e) {
  return std::max(1, (e.format.bottom - e.format.top) / std::max(1, e.lineHeight));
}

// dc: an HDC or a Measuring.
template <typename Dc>
int AlignOffset(const Edit& e, Dc& dc, int line) {
  LONG align = Style(e) & (ES_CENTER | ES_RIGHT);
  if (!align) return 0;
  int w = Width(e, dc, LineStart(e, line), LineLength(e, line));
  int room = e.format.right - e.format.left - w;
  if (room <= 0) return 0;
  return (align & ES_RIGHT) ? room : room / 2;
}

POINT PosOf(const Edit& e, int pos) {
  pos = std::clamp(pos, 0, Len(e));
  int line = LineOf(e, pos);
  Measuring m(e);
  int x = e.format.left - e.xOffset + AlignOffset(e, m, line) +
          Width(e, m, LineStart(e, line), pos - LineStart(e, line));
  return POINT{x, e.format.top + (line - e.firstLine) * e.lineHeight};
}

int CharFromPoint(const Edit& e, int x, int y) {
  int line = e.firstLine;
  if (Multi(e)) line += (y - e.format.top) / std::max(1, e.lineHeight) - (y < e.format.top ? 1 : 0);
  line = std::clamp(line, 0, LineCount(e) - 1);
  int start = LineStart(e, line);
  int len = LineLength(e, line);
  Measuring m(e);
  int base = e.format.left - e.xOffset + AlignOffset(e, m, line);
  int best = start + len;
  int prev = 0;
  for (int k = 1; k <= len; k++) {
    int w = Width(e, m, start, k);
    if (x < base + (prev + w) / 2) {
      best = start + k - 1;
      break;
    }
    prev = w;
  }
  return best;
}

// ---- display ----

void PlaceCaret(Edit& e) {
  if (!e.focus) return;
  POINT p = PosOf(e, e.caret);
  SetCaretPos(std::max(p.x - 1, e.format.left - 1), p.y);
}

// Scrolls so that the caret is visible; answers whether anything moved.
bool ScrollToCaret(Edit& e, bool notify) {
  bool moved = false;
  int line = LineOf(e, e.caret);
  if (Multi(e)) {
    int vis = VisibleLines(e);
    int first = e.firstLine;
    if (line < first) first = line;
    if (line >= first + vis) first = line - vis + 1;
    if (first != e.firstLine) {
      e.firstLine = first;
      moved = true;
      if (notify) Notify(e, EN_VSCROLL);
    }
  }
  LONG style = Style(e);
  if (!Multi(e) || (style & ES_AUTOHSCROLL)) {
    Measuring m(e);
    int x = Width(e, m, LineStart(e, line), e.caret - LineStart(e, line));
    int width = e.format.right - e.format.left;
    int off = e.xOffset;
    if (x < off) off = std::max(0, x - width / 3);
    if (x > off + width - 1) off = x - width + 1 + width / 3;
    if (off != e.xOffset) {
      e.xOffset = std::max(0, off);
      moved = true;
      if (notify) Notify(e, EN_HSCROLL);
    }
  }
  return moved;
}

void UpdateScrollBar(Edit& e) {
  if (!(Style(e) & WS_VSCROLL)) return;
  // The field may scroll its last line up to the top; the range grows so
  // that the bar still shows where it stands.
  int vis = VisibleLines(e);
  int max = std::max(LineCount(e) - 1, e.firstLine + vis - 1);
  // An edit control keeps its bar when the text fits, disabled.
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, max, (UINT)vis,
                   e.firstLine, 0};
  SetScrollInfo(e.hwnd, SB_VERT, &si, TRUE);
}

void Redraw(Edit& e) {
  InvalidateRect(e.hwnd, nullptr, TRUE);
  UpdateScrollBar(e);
  PlaceCaret(e);
}

void Paint(Edit& e) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(e.hwnd, &ps);
  if (e.focus) HideCaret(e.hwnd);
  LONG style = Style(e);
  bool grey = (style & ES_READONLY) || !IsWindowEnabled(e.hwnd);
  HBRUSH back = plat::UiControlColor(e.hwnd, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  RECT rc;
  GetClientRect(e.hwnd, &rc);
  FillRect(dc, &rc, back);
  HGDIOBJ oldFont = SelectObject(dc, e.font ? (HGDIOBJ)e.font : GetStockObject(SYSTEM_FONT));
  if (!IsWindowEnabled(e.hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  COLORREF text = GetTextColor(dc);
  SetBkMode(dc, TRANSPARENT);
  HRGN clip = CreateRectRgn(e.format.left, e.format.top, e.format.right, e.format.bottom);
  SelectClipRgn(dc, clip);
  bool showSel = e.focus || (style & ES_NOHIDESEL);
  int lo = SelMin(e), hi = SelMax(e);
  int last = std::min(LineCount(e), e.firstLine + VisibleLines(e) + 1);
  for (int line = e.firstLine; line < last; line++) {
    int start = LineStart(e, line);
    int len = LineLength(e, line);
    int y = e.format.top + (line - e.firstLine) * e.lineHeight;
    int x0 = e.format.left - e.xOffset + AlignOffset(e, dc, line);
    std::string s = Shown(e, start, len);
    const INT* tabs = e.tabs.empty() ? nullptr : e.tabs.data();
    SetTextColor(dc, text);
    TabbedTextOut(dc, x0, y, s.data(), (int)s.size(), (int)e.tabs.size(), tabs, x0);
    int a = std::max(lo, start), b = std::min(hi, start + len);
    if (showSel && a < b) {
      RECT sel = {x0 + Width(e, dc, start, a - start), y, x0 + Width(e, dc, start, b - start),
                  y + e.lineHeight};
      FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      std::string part = Shown(e, start, a - start + (b - a));
      // Redraw the selected characters over the highlight, from the line's
      // start so that tabs land on the same stops.
      HRGN selClip = CreateRectRgn(sel.left, sel.top, sel.right, sel.bottom);
      ExtSelectClipRgn(dc, selClip, RGN_AND);
      TabbedTextOut(dc, x0, y, part.data(), (int)part.size(), (int)e.tabs.size(), tabs, x0);
      SelectClipRgn(dc, clip);
      DeleteObject(selClip);
    }
  }
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
  SelectObject(dc, oldFont);
  EndPaint(e.hwnd, &ps);
  if (e.focus) ShowCaret(e.hwnd);
}

// ---- changing the text ----

void SaveUndo(Edit& e) {
  e.undoText = e.text;
  e.undoAnchor = e.anchor;
  e.undoCaret = e.caret;
  e.canUndo = true;
}

std::string Convert(const Edit& e, std::string s) {
  LONG style = Style(e);
  if (style & ES_UPPERCASE)
    for (char& c : s) c = (char)toupper((unsigned char)c);
  if (style & ES_LOWERCASE)
    for (char& c : s) c = (char)tolower((unsigned char)c);
  if (!Multi(e)) {
    // A single line keeps only what comes before the first line break.
    size_t cut = s.find_first_of("\r\n");
    if (cut != std::string::npos) s.resize(cut);
  }
  return s;
}

// Replaces the selection with s. undo: "keep the old text for EM_UNDO";
// typed: part of a run of typing. Answers false when nothing fitted.
bool Replace(Edit& e, std::string s, bool undo, bool typed) {
  s = Convert(e, s);
  int lo = SelMin(e), hi = SelMax(e);
  size_t room = e.limit - std::min<size_t>(e.limit, e.text.size() - (size_t)(hi - lo));
  bool full = false;
  if (s.size() > room) {
    s.resize(room);
    if (!s.empty() && s.back() == '\r') s.pop_back();
    full = true;
  }
  if (typed && !Multi(e) && !(Style(e) & ES_AUTOHSCROLL) && !s.empty()) {
    // Without automatic scrolling a single line takes no more than fits.
    std::string next = e.text.substr(0, (size_t)lo) + s + e.text.substr((size_t)hi);
    Edit probe = e;
    probe.text = next;
    Measuring m(e);  // the probe's font and DC are the field's
    int w = Width(probe, m, 0, (int)next.size());
    if (w > e.format.right - e.format.left) {
      s.clear();
      full = true;
    }
  }
  if (s.empty() && lo == hi) {
    if (full) Notify(e, EN_MAXTEXT);
    return false;
  }
  if (undo) {
    if (!(typed && e.typingRun)) SaveUndo(e);
  } else {
    e.canUndo = false;
  }
  e.typingRun = typed;
  e.text.replace((size_t)lo, (size_t)(hi - lo), s);
  e.anchor = e.caret = lo + (int)s.size();
  e.modified = true;
  Layout(e);
  Notify(e, EN_UPDATE);
  ScrollToCaret(e, true);
  Redraw(e);
  UpdateWindow(e.hwnd);
  Notify(e, EN_CHANGE);
  if (full) Notify(e, EN_MAXTEXT);
  return true;
}

void SetText(Edit& e, const char* text) {
  e.text = Convert(e, text ? text : "");
  e.anchor = e.caret = 0;
  e.firstLine = 0;
  e.xOffset = 0;
  e.modified = false;
  e.canUndo = false;
  e.typingRun = false;
  Layout(e);
  Notify(e, EN_UPDATE);
  Redraw(e);
  UpdateWindow(e.hwnd);
  Notify(e, EN_CHANGE);
}

void SetSel(Edit& e, int anchor, int caret) {
  int n = Len(e);
  if (anchor < 0) {
    // A start of -1 removes the selection and leaves the caret.
    e.anchor = e.caret;
  } else {
    e.anchor = std::clamp(anchor, 0, n);
    e.caret = caret < 0 ? n : std::clamp(caret, 0, n);
  }
  e.typingRun = false;
  Redraw(e);
}

void MoveCaret(Edit& e, int pos, bool extend) {
  e.caret = std::clamp(pos, 0, Len(e));
  if (!extend) e.anchor = e.caret;
  e.typingRun = false;
  ScrollToCaret(e, true);
  Redraw(e);
}

bool Undo(Edit& e) {
  if (!e.canUndo) return false;
  std::string t = e.text;
  int a = e.anchor, c = e.caret;
  e.text = e.undoText;
  e.anchor = e.undoAnchor;
  e.caret = e.undoCaret;
  // Undo itself can be undone: the two texts change places.
  e.undoText = t;
  e.undoAnchor = a;
  e.undoCaret = c;
  e.typingRun = false;
  e.modified = true;
  Layout(e);
  Notify(e, EN_UPDATE);
  ScrollToCaret(e, true);
  Redraw(e);
  UpdateWindow(e.hwnd);
  Notify(e, EN_CHANGE);
  return true;
}

// ---- clipboard ----

void Copy(Edit& e) {
  int lo = SelMin(e), hi = SelMax(e);
  if (lo == hi || (e.password && !Multi(e))) return;
  if (!OpenClipboard(e.hwnd)) return;
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)(hi - lo + 1));
  if (mem) {
    char* p = (char*)GlobalLock(mem);
    memcpy(p, e.text.data() + lo, (size_t)(hi - lo));
    p[hi - lo] = 0;
    GlobalUnlock(mem);
    if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
  }
  CloseClipboard();
}

bool ReadOnly(const Edit& e) { return (Style(e) & ES_READONLY) != 0; }

void Paste(Edit& e) {
  if (ReadOnly(e) || !OpenClipboard(e.hwnd)) return;
  HANDLE h = GetClipboardData(CF_TEXT);
  std::string s;
  if (h) {
    const char* p = (const char*)GlobalLock(h);
    if (p) s.assign(p, strnlen(p, GlobalSize(h)));
    GlobalUnlock(h);
  }
  CloseClipboard();
  if (h) Replace(e, s, true, false);
}

void Clear(Edit& e) {
  if (ReadOnly(e) || SelMin(e) == SelMax(e)) return;
  Replace(e, "", true, false);
}

// ---- keyboard ----

bool IsWordChar(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

int WordLeft(const Edit& e, int pos) {
  while (pos > 0 && !IsWordChar(e.text[(size_t)pos - 1])) pos--;
  while (pos > 0 && IsWordChar(e.text[(size_t)pos - 1])) pos--;
  return pos;
}

int WordRight(const Edit& e, int pos) {
  int n = Len(e);
  while (pos < n && IsWordChar(e.text[(size_t)pos])) pos++;
  while (pos < n && !IsWordChar(e.text[(size_t)pos])) pos++;
  return pos;
}

// How far Left or Backspace steps back: over a whole CRLF at once.
int BreakBefore(const Edit& e) {
  int c = e.caret;
  if (c >= 2 && e.text[(size_t)c - 2] == '\r' && e.text[(size_t)c - 1] == '\n') return 2;
  return c > 0 ? 1 : 0;
}

bool Down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The column kept for Up and Down: the caret's x on its line.
int VerticalMove(const Edit& e, int lines) {
  int line = LineOf(e, e.caret);
  int target = std::clamp(line + lines, 0, LineCount(e) - 1);
  POINT p = PosOf(e, e.caret);
  int y = e.format.top + (target - e.firstLine) * e.lineHeight;
  return CharFromPoint(e, p.x, y);
}

void ScrollLines(Edit& e, int lines);

void KeyDown(Edit& e, WPARAM vk) {
  bool shift = Down(VK_SHIFT), ctrl = Down(VK_CONTROL);
  int line = LineOf(e, e.caret);
  switch (vk) {
    case VK_LEFT:
      if (!shift && SelMin(e) != SelMax(e) && !ctrl) return MoveCaret(e, SelMin(e), false);
      return MoveCaret(e, ctrl ? WordLeft(e, e.caret) : e.caret - BreakBefore(e), shift);
    case VK_RIGHT:
      if (!shift && SelMin(e) != SelMax(e) && !ctrl) return MoveCaret(e, SelMax(e), false);
      return MoveCaret(e, ctrl ? WordRight(e, e.caret)
                               : e.caret + std::max(1, BreakAt(e.text, e.caret)),
                       shift);
    case VK_UP:
      if (!Multi(e)) return KeyDown(e, VK_LEFT);
      return MoveCaret(e, VerticalMove(e, -1), shift);
    case VK_DOWN:
      if (!Multi(e)) return KeyDown(e, VK_RIGHT);
      return MoveCaret(e, VerticalMove(e, 1), shift);
    case VK_PRIOR:
      if (Multi(e)) MoveCaret(e, VerticalMove(e, -VisibleLines(e)), shift);
      return;
    case VK_NEXT:
      if (Multi(e)) MoveCaret(e, VerticalMove(e, VisibleLines(e)), shift);
      return;
    case VK_HOME:
      return MoveCaret(e, ctrl ? 0 : LineStart(e, line), shift);
    case VK_END:
      return MoveCaret(e, ctrl ? Len(e) : LineStart(e, line) + LineLength(e, line), shift);
    case VK_DELETE:
      if (ReadOnly(e)) return;
      if (shift) {
        Copy(e);
        return Clear(e);
      }
      if (SelMin(e) == SelMax(e)) {
        if (e.caret >= Len(e)) return;
        e.caret += std::max(1, BreakAt(e.text, e.caret));
      }
      Replace(e, "", true, false);
      return;
    case VK_INSERT:
      if (shift) Paste(e);
      if (ctrl) Copy(e);
      return;
    default:
      return;
  }
}

void Char(Edit& e, WPARAM ch) {
  switch (ch) {
    case 0x03:  // Ctrl+C
      Copy(e);
      return;
    case 0x18:  // Ctrl+X
      if (ReadOnly(e)) return;
      Copy(e);
      Clear(e);
      return;
    case 0x16:  // Ctrl+V
      Paste(e);
      return;
    case 0x1A:  // Ctrl+Z
      if (!ReadOnly(e)) Undo(e);
      return;
    case VK_BACK:
      if (ReadOnly(e)) return;
      if (SelMin(e) == SelMax(e)) {
        if (e.caret == 0) return;
        e.caret -= BreakBefore(e);
      }
      Replace(e, "", true, false);
      return;
    default:
      break;
  }
  if (ReadOnly(e)) {
    MessageBeep(0);
    return;
  }
  if (ch == '\r' || ch == '\n') {
    if (Multi(e)) Replace(e, "\r\n", true, true);
    return;
  }
  if (ch == '\t') {
    if (Multi(e)) Replace(e, "\t", true, true);
    return;
  }
  if (ch < 0x20) return;
  if ((Style(e) & ES_NUMBER) && !isdigit((int)ch)) {
    MessageBeep(0);
    return;
  }
  Replace(e, std::string(1, (char)ch), true, true);
}

// ---- scrolling ----

void ScrollLines(Edit& e, int lines) {
  int first = std::clamp(e.firstLine + lines, 0, std::max(0, LineCount(e) - 1));
  if (first == e.firstLine) return;
  e.firstLine = first;
  Notify(e, EN_VSCROLL);
  Redraw(e);
}

LRESULT Scroll(Edit& e, WPARAM code) {
  int before = e.firstLine;
  int vis = VisibleLines(e);
  switch (LOWORD(code)) {
    case SB_LINEUP: ScrollLines(e, -1); break;
    case SB_LINEDOWN: ScrollLines(e, 1); break;
    case SB_PAGEUP: ScrollLines(e, -vis); break;
    case SB_PAGEDOWN: ScrollLines(e, vis); break;
    case SB_TOP: ScrollLines(e, -e.firstLine); break;
    case SB_BOTTOM: ScrollLines(e, LineCount(e) - vis - e.firstLine); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollLines(e, (int)HIWORD(code) - e.firstLine); break;
    default: return 0;
  }
  int moved = e.firstLine - before;
  return MAKELRESULT((WORD)moved, 1);
}

// ---- mouse ----

void SelectWord(Edit& e, int pos) {
  int lo = pos, hi = pos;
  int n = Len(e);
  while (lo > 0 && IsWordChar(e.text[(size_t)lo - 1])) lo--;
  while (hi < n && IsWordChar(e.text[(size_t)hi])) hi++;
  // Windows takes the spaces after a word along with it.
  while (hi < n && e.text[(size_t)hi] == ' ') hi++;
  e.anchor = lo;
  e.caret = hi;
  ScrollToCaret(e, true);
  Redraw(e);
}

// ---- the procedure ----

LRESULT Create(HWND hwnd, const CREATESTRUCT* cs) {
  Edit* e = new Edit;
  e->hwnd = hwnd;
  SetWindowLongPtr(hwnd, kRecord, (LONG_PTR)e);
  LONG style = cs->style;
  if (style & ES_MULTILINE) {
    // A multi-line field scrolls horizontally with a horizontal bar and
    // always wraps or scrolls vertically as the user types.
    if (style & WS_HSCROLL) style |= ES_AUTOHSCROLL;
    style &= ~ES_PASSWORD;
  }
  if (style & ES_PASSWORD) e->password = '*';
  if (style != cs->style) SetWindowLong(hwnd, GWL_STYLE, style);
  e->font = nullptr;
  UpdateFont(*e);
  UpdateFormat(*e);
  e->text = Convert(*e, cs->lpszName ? cs->lpszName : "");
  Layout(*e);
  UpdateScrollBar(*e);
  return 0;
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    SetWindowLongPtr(hwnd, kRecord, 0);
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  Edit* ep = Of(hwnd);
  if (msg == WM_CREATE) return ep ? 0 : Create(hwnd, (const CREATESTRUCT*)lParam);
  if (!ep) return DefWindowProc(hwnd, msg, wParam, lParam);
  Edit& e = *ep;
  switch (msg) {
    case WM_NCDESTROY:
      SetWindowLongPtr(hwnd, kRecord, 0);
      if (ep->measureDc != nullptr) DeleteDC(ep->measureDc);
      delete ep;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if (Multi(e)) {
        code |= DLGC_WANTALLKEYS;
        const MSG* m = (const MSG*)lParam;
        // Enter without ES_WANTRETURN, Escape and Tab still belong to the
        // dialog.
        if (m && m->message == WM_KEYDOWN &&
            ((m->wParam == VK_RETURN && !(Style(e) & ES_WANTRETURN)) || m->wParam == VK_ESCAPE ||
             m->wParam == VK_TAB))
          code &= ~DLGC_WANTALLKEYS;
      }
      return code;
    }
    case WM_SETTEXT:
      SetText(e, (const char*)lParam);
      return TRUE;
    case WM_GETTEXT: {
      int size = (int)wParam;
      char* out = (char*)lParam;
      if (!out || size <= 0) return 0;
      int n = std::min(size - 1, Len(e));
      memcpy(out, e.text.data(), (size_t)n);
      out[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH:
      return Len(e);
    case WM_SETFONT:
      e.font = (HFONT)wParam;
      UpdateFont(e);
      UpdateFormat(e);
      Layout(e);
      if (LOWORD(lParam)) Redraw(e);
      if (e.focus) {
        CreateCaret(hwnd, nullptr, 1, e.lineHeight);
        PlaceCaret(e);
        ShowCaret(hwnd);
      }
      return 0;
    case WM_GETFONT:
      return (LRESULT)e.font;
    case WM_SIZE:
      UpdateFormat(e);
      Layout(e);
      ScrollToCaret(e, false);
      Redraw(e);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(e);
      return 0;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      e.focus = true;
      CreateCaret(hwnd, nullptr, 1, e.lineHeight);
      PlaceCaret(e);
      ShowCaret(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(e, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e.focus = false;
      e.typingRun = false;
      DestroyCaret();
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(e, EN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN:
      if (plat::ComboEditKey(hwnd, wParam, false)) return 0;
      KeyDown(e, wParam);
      return 0;
    case WM_SYSKEYDOWN:
      if (plat::ComboEditKey(hwnd, wParam, true)) return 0;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_CHAR:
      Char(e, wParam);
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      int pos = CharFromPoint(e, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      MoveCaret(e, pos, (wParam & MK_SHIFT) != 0);
      SetCapture(hwnd);
      e.tracking = true;
      return 0;
    }
    case WM_MOUSEMOVE:
      if (e.tracking) {
        int pos = CharFromPoint(e, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        if (pos != e.caret) MoveCaret(e, pos, true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (e.tracking) {
        e.tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      e.tracking = false;
      return 0;
    case WM_LBUTTONDBLCLK:
      SelectWord(e, CharFromPoint(e, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_VSCROLL:
      Scroll(e, wParam);
      return 0;
    case WM_MOUSEWHEEL:
      // A field of several lines scrolls by the wheel's lines a notch; a
      // one-line field hands the wheel to its parent.
      if (!Multi(e)) return DefWindowProc(hwnd, msg, wParam, lParam);
      plat::WheelLines(static_cast<short>(HIWORD(wParam)), [&](WPARAM code) { Scroll(e, code); });
      return 0;
    case WM_HSCROLL: {
      int width = e.format.right - e.format.left;
      int off = e.xOffset;
      switch (LOWORD(wParam)) {
        case SB_LINELEFT: off -= e.aveWidth; break;
        case SB_LINERIGHT: off += e.aveWidth; break;
        case SB_PAGELEFT: off -= width; break;
        case SB_PAGERIGHT: off += width; break;
        case SB_LEFT: off = 0; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: off = HIWORD(wParam); break;
        default: return 0;
      }
      if (std::max(0, off) != e.xOffset) {
        e.xOffset = std::max(0, off);
        Notify(e, EN_HSCROLL);
        Redraw(e);
      }
      return 0;
    }
    case WM_CUT:
      if (!ReadOnly(e)) {
        Copy(e);
        Clear(e);
      }
      return 0;
    case WM_COPY:
      Copy(e);
      return 0;
    case WM_PASTE:
      Paste(e);
      return 0;
    case WM_CLEAR:
      Clear(e);
      return 0;
    case WM_UNDO:
    case EM_UNDO:
      return Undo(e) ? TRUE : FALSE;
    case EM_CANUNDO:
      return e.canUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      e.canUndo = false;
      e.typingRun = false;
      e.undoText.clear();
      return 0;
    case EM_GETSEL: {
      if (wParam) *(DWORD*)wParam = (DWORD)SelMin(e);
      if (lParam) *(DWORD*)lParam = (DWORD)SelMax(e);
      return MAKELRESULT(std::min(SelMin(e), 0xFFFF), std::min(SelMax(e), 0xFFFF));
    }
    case EM_SETSEL:
      SetSel(e, (int)(INT_PTR)wParam, (int)lParam);
      return 0;
    case EM_REPLACESEL:
      Replace(e, lParam ? (const char*)lParam : "", wParam != 0, false);
      return 0;
    case EM_LIMITTEXT:
      e.limit = wParam ? (UINT)std::min<WPARAM>(wParam, kNoLimit) : kNoLimit;
      return 0;
    case EM_GETLIMITTEXT:
      return e.limit;
    case EM_GETLINECOUNT:
      return LineCount(e);
    case EM_LINEINDEX: {
      int line = (int)(INT_PTR)wParam;
      if (line < 0) line = LineOf(e, e.caret);
      return line < LineCount(e) ? LineStart(e, line) : -1;
    }
    case EM_LINELENGTH: {
      int pos = (int)(INT_PTR)wParam;
      if (pos < 0) {
        // The characters of the selected lines that are not selected.
        int l0 = LineOf(e, SelMin(e)), l1 = LineOf(e, SelMax(e));
        if (SelMin(e) == SelMax(e)) return LineLength(e, l0);
        return (SelMin(e) - LineStart(e, l0)) +
               (LineStart(e, l1) + LineLength(e, l1) - SelMax(e));
      }
      if (pos > Len(e)) return 0;
      return LineLength(e, LineOf(e, pos));
    }
    case EM_LINEFROMCHAR: {
      int pos = (int)(INT_PTR)wParam;
      return LineOf(e, pos < 0 ? SelMin(e) : std::min(pos, Len(e)));
    }
    case EM_GETLINE: {
      int line = Multi(e) ? (int)wParam : 0;
      char* out = (char*)lParam;
      if (!out || line < 0 || line >= LineCount(e)) return 0;
      // The first word of the buffer holds its size; the line is not ended
      // with a zero.
      WORD size = 0;
      memcpy(&size, out, sizeof size);
      int n = std::min<int>(size, LineLength(e, line));
      memcpy(out, e.text.data() + LineStart(e, line), (size_t)n);
      return n;
    }
    case EM_SETMODIFY:
      e.modified = wParam != 0;
      return 0;
    case EM_GETMODIFY:
      return e.modified ? TRUE : FALSE;
    case EM_SETREADONLY: {
      LONG style = Style(e);
      SetWindowLong(hwnd, GWL_STYLE, wParam ? style | ES_READONLY : style & ~ES_READONLY);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR:
      if (Multi(e)) return 0;
      e.password = (char)wParam;
      {
        LONG style = Style(e);
        SetWindowLong(hwnd, GWL_STYLE, wParam ? style | ES_PASSWORD : style & ~ES_PASSWORD);
      }
      Redraw(e);
      return 0;
    case EM_GETPASSWORDCHAR:
      return (unsigned char)e.password;
    case EM_SETMARGINS: {
      int left = LOWORD(lParam), right = HIWORD(lParam);
      if (wParam & EC_LEFTMARGIN) e.leftMargin = left == EC_USEFONTINFO ? e.aveWidth / 2 : left;
      if (wParam & EC_RIGHTMARGIN)
        e.rightMargin = right == EC_USEFONTINFO ? e.aveWidth / 2 : right;
      e.formatSet = false;
      UpdateFormat(e);
      Layout(e);
      Redraw(e);
      return 0;
    }
    case EM_GETMARGINS:
      return MAKELRESULT(e.leftMargin, e.rightMargin);
    case EM_SETTABSTOPS: {
      // Tab stops come in dialog units (a quarter of the average width).
      e.tabs.clear();
      const INT* stops = (const INT*)lParam;
      if (wParam == 1 && stops) {
        e.tabs.push_back(stops[0] * e.aveWidth / 4);
      } else if (wParam > 1 && stops) {
        for (WPARAM i = 0; i < wParam; i++) e.tabs.push_back(stops[i] * e.aveWidth / 4);
      }
      Layout(e);
      Redraw(e);
      return Multi(e) ? TRUE : FALSE;
    }
    case EM_SCROLLCARET:
      ScrollToCaret(e, true);
      Redraw(e);
      return TRUE;
    case EM_SCROLL:
      if (!Multi(e)) return 0;
      return Scroll(e, wParam);
    case EM_LINESCROLL:
      if (!Multi(e)) return FALSE;
      ScrollLines(e, (int)lParam);
      if (wParam) {
        e.xOffset = std::max(0, e.xOffset + (int)wParam * e.aveWidth);
        Redraw(e);
      }
      return TRUE;
    case EM_GETFIRSTVISIBLELINE:
      if (Multi(e)) return e.firstLine;
      return CharFromPoint(e, e.format.left, e.format.top);
    case EM_POSFROMCHAR: {
      if ((int)wParam > Len(e)) return -1;
      POINT p = PosOf(e, (int)wParam);
      return MAKELRESULT((WORD)(short)p.x, (WORD)(short)p.y);
    }
    case EM_CHARFROMPOS: {
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      int pos = CharFromPoint(e, x, y);
      return MAKELRESULT(pos, LineOf(e, pos));
    }
    case EM_GETRECT:
      if (lParam) *(RECT*)lParam = e.format;
      return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
      if (lParam) {
        e.format = *(const RECT*)lParam;
        e.formatSet = true;
      } else {
        e.formatSet = false;
        UpdateFormat(e);
      }
      Layout(e);
      if (msg == EM_SETRECT) Redraw(e);
      return 0;
    case WM_IME_COMPOSITION:
      // A finished composition arrives as its result string, typed as is.
      if (lParam & GCS_RESULTSTR) {
        std::string s;
        HIMC imc = ImmGetContext(hwnd);
        LONG bytes = ImmGetCompositionString(imc, GCS_RESULTSTR, nullptr, 0);
        if (bytes > 0) {
          s.resize((size_t)bytes);
          ImmGetCompositionString(imc, GCS_RESULTSTR, s.data(), (DWORD)bytes);
        }
        ImmReleaseContext(hwnd, imc);
        for (char c : s) Char(e, (unsigned char)c);
        return 0;
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_IME_CHAR:
      Char(e, wParam & 0xFF);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

namespace plat {
WNDPROC ControlsEditProc() { return EditProc; }
}  // namespace plat
