// The text view: a read-only, scrolling, growing log of text. The first
// text given becomes its content and every later one is appended, within a
// hard cap and the object's own size limit; the member selects with the
// mouse, copies, scrolls with the keyboard and searches it with Find.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "menu_internal.h"
#include "qel/msgbox.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelviewutil.h"

namespace display {

namespace {

enum : uint32_t { kMsgTextLimit = 25087, kStrCaption = 25100 };
enum : int32_t { kBeforeLine = -2, kAfterLine = -3, kNone = -1 };

// One laid-out line: its text runs from start to end (its line break not
// included); the next line starts at next.
struct ViewLine {
  // The three offsets point into the record's text, with start <= end <= next, and each line
  // starts where the one before it ends its next. "ab\r\ncd" gives {0, 2, 4} and {4, 6, 6}. Blanks
  // dropped at a wrap lie between end and next.
  size_t start;
  size_t end;
  size_t next;
};

// A place in the text: line, and character in the line (kBeforeLine,
// kAfterLine) or kNone.
struct ViewPlace {
  int32_t line = kNone;
  int32_t character = kNone;
};

// The text record of one view window.
struct TextViewRecord {
  std::string text;
  // Holds offsets into text, so any change to the text must be followed by LayOut before the lines
  // are used again.
  std::vector<ViewLine> lines;
  int32_t lineHeight = 16;
  int32_t margin = 8;       // average character width: left margin and tab origin
  int32_t clientHeight = 0;
  int32_t clientWidth = 0;
  int32_t maxTop = 0;       // largest top line
  int32_t top = 0;          // first visible line
  POINT press{};            // where the last selection began
  // Set by AddText and cleared by the next ScrollBy, which then repaints the whole window.
  bool textAdded = false;
  // True from the button press to its release, while the window holds the mouse capture.
  bool selecting = false;
  // Where the selection was begun; it can lie after end when the mouse is dragged upwards, so
  // readers go through SelectionRange.
  ViewPlace anchor;
  ViewPlace end;
  // Keeps the message about the text cap to one showing in the life of the window.
  bool limitShown = false;
  bool suppressUp = false;
};

std::unordered_map<HWND, TextViewRecord>& Views() {
  // An unordered_map keeps its elements in place when others are added, so a record pointer stays
  // good while another view is created. Only the erase in WM_NCDESTROY ends it.
  static std::unordered_map<HWND, TextViewRecord> views;
  return views;
}

TextViewRecord* RecordOf(HWND hwnd) {
  auto found = Views().find(hwnd);
  return found == Views().end() ? nullptr : &found->second;
}

// Measures with tab stops every 8 * origin pixels, the same spacing that LayOut and Paint use. The
// extent comes packed in one value with the width in its low word.
int32_t TextWidthOf(HDC dc, const char* text, size_t length, int32_t origin) {
  if (length == 0) return 0;
  INT tab = 8 * origin;
  return static_cast<int32_t>(LOWORD(GetTabbedTextExtent(dc, text, static_cast<int>(length), 1, &tab)));
}

// Widths of single bytes in the font of a dc, measured once each.
struct CharWidths {
  HDC dc;
  int32_t tab;
  int32_t width[256];
  bool known[256] = {};
  int32_t Of(unsigned char c, int32_t x) {
    // A tab reaches to the next stop, counted from the start of the line. With stops every 56
    // pixels and x at 60 it is 52 wide; exactly on a stop it is a full 56.
    if (c == '\t') return tab - x % tab;
    if (!known[c]) {
      SIZE size{};
      const char text[1] = {static_cast<char>(c)};
      GetTextExtentPoint32(dc, text, 1, &size);
      width[c] = size.cx;
      known[c] = true;
    }
    return width[c];
  }
};

// Lays the text out for the client width: lines end at CR, LF or CR LF,
// and a line wider than the room breaks after its last blank that fits
// (or, without one, after the last character that fits).
void LayOut(HWND hwnd, TextViewRecord& r) {
  r.lines.clear();
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = QelformSelectFont(dc, QelformFromWindow(hwnd), 0);
  // The lower bound of 1 keeps the tab arithmetic in CharWidths from dividing by zero.
  CharWidths widths{dc, std::max<int32_t>(8 * r.margin, 1), {}};
  // A margin is kept free on both sides: a client width of 300 with a margin of 7 leaves 286. A
  // very narrow window still gets one margin's width.
  const int32_t room = std::max<int32_t>(r.clientWidth - 2 * r.margin, r.margin);
  const std::string& t = r.text;
  size_t i = 0;
  // Each pass moves i forward, or the loop would not end: a wrapped line takes at least one
  // character, and an empty line takes its line break. A text that ends in a line break gets no
  // extra empty line after it.
  while (i < t.size()) {
    size_t brk = t.find_first_of("\r\n", i);
    if (brk == std::string::npos) brk = t.size();
    size_t lineEnd = brk;
    int32_t x = 0;
    size_t fit = i;
    while (fit < brk) {
      const int32_t w = widths.Of(static_cast<unsigned char>(t[fit]), x);
      // The test on fit lets the first character through even when it is wider than the room, so
      // no line comes out without progress.
      if (x + w > room && fit > i) break;
      x += w;
      ++fit;
    }
    bool wrapped = false;
    if (fit < brk) {
      // The blank that does not fit ends the line as well as one that does.
      const size_t blank = t.rfind(' ', fit);
      // The backward search can run past the start of this line into earlier text, so a blank
      // before i does not count.
      const bool found = blank != std::string::npos && blank >= i;
      // In "one two three" with room for nine equal characters, fit is 9 and the blank is at 7, so
      // the line ends at 8. With room for seven, the blank is at fit itself, so the line ends at 7
      // and the loop below skips the blank.
      lineEnd = found && blank < fit ? blank + 1 : fit;
      wrapped = true;
    }
    size_t next = lineEnd;
    // The blanks where a line wraps end it: the next line starts with the
    // next word, and a wrap just before a line break takes the break too.
    if (wrapped)
      while (next < brk && t[next] == ' ') ++next;
    // CR LF counts as one break of two characters, a lone CR or LF as one. Without the pair test,
    // CR LF would give an additional empty line.
    if (next == brk && brk < t.size()) next = brk + ((t[brk] == '\r' && brk + 1 < t.size() && t[brk + 1] == '\n') ? 2 : 1);
    r.lines.push_back({i, lineEnd, next});
    i = next;
  }
  // The font must be out of the device context before it is released.
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
}

// Counts whole lines only; a line cut off by the lower edge is left out.
int32_t VisibleLines(const TextViewRecord& r) { return r.lineHeight > 0 ? r.clientHeight / r.lineHeight : 0; }

void SetRange(HWND hwnd, TextViewRecord& r, BOOL redraw) {
  if (r.clientHeight <= r.lineHeight) return;
  // The added 1 lets the view scroll one row past the last line: 100 lines with 20 visible give
  // 81, so the last 19 lines show above an empty row.
  r.maxTop = std::max<int32_t>(0, static_cast<int32_t>(r.lines.size()) - VisibleLines(r) + 1);
  SetScrollRange(hwnd, SB_VERT, 0, r.maxTop, redraw);
}

// The text offset of a place (a line's start for kBeforeLine, just past its
// line break for kAfterLine).
size_t OffsetOf(const TextViewRecord& r, ViewPlace p) {
  if (p.line < 0 || r.lines.empty()) return 0;
  // A line number past the end falls back to the last line.
  const ViewLine& l = r.lines[static_cast<size_t>(std::min<int32_t>(p.line, static_cast<int32_t>(r.lines.size()) - 1))];
  if (p.character == kBeforeLine) return l.start;
  if (p.character == kAfterLine) return l.next;
  return std::min(l.start + static_cast<size_t>(std::max(p.character, 0)), l.end);
}

// The place of a text offset: the first line whose text reaches it.
ViewPlace PlaceOfOffset(const TextViewRecord& r, size_t offset) {
  for (size_t i = 0; i < r.lines.size(); ++i)
    if (offset < r.lines[i].next || i + 1 == r.lines.size())
      return {static_cast<int32_t>(i), static_cast<int32_t>(std::min(offset, r.lines[i].end) - r.lines[i].start)};
  return {0, 0};
}

bool HasSelection(const TextViewRecord& r) {
  // kBeforeLine and kAfterLine are real places and count here; only kNone means unset. A press
  // alone sets the anchor but not the end, so it is no selection yet.
  return r.anchor.line != kNone && r.anchor.character != kNone && r.end.line != kNone && r.end.character != kNone;
}

void ClearSelection(TextViewRecord& r) { r.anchor = r.end = ViewPlace{}; }

// The selection as text offsets in order.
void SelectionRange(const TextViewRecord& r, size_t* from, size_t* to) {
  size_t a = OffsetOf(r, r.anchor), b = OffsetOf(r, r.end);
  if (b < a) std::swap(a, b);
  *from = a;
  *to = b;
}

void ScrollBy(HWND hwnd, TextViewRecord& r, int32_t move) {
  if (r.clientHeight <= r.lineHeight) return;
  // This comes before the move is worked out, so new text is repainted even when the view cannot
  // move any further.
  if (r.textAdded) {
    r.textAdded = false;
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  // Cuts the move down to what the range allows: from top 5 with a largest top of 10, a move of 20
  // becomes 5.
  move = std::clamp(r.top + move, 0, r.maxTop) - r.top;
  if (move == 0) return;
  ScrollWindow(hwnd, 0, -move * r.lineHeight, nullptr, nullptr);
  // The new top must be in place before UpdateWindow, which paints at once and reads it.
  r.top += move;
  SetScrollPos(hwnd, SB_VERT, r.top, TRUE);
  UpdateWindow(hwnd);
}

void Scroll(HWND hwnd, TextViewRecord& r, int code, int thumb) {
  // A page keeps one line of the old view in sight: 20 visible lines move by 19. The minimum of 1
  // keeps paging alive in a low window.
  const int32_t page = std::max(VisibleLines(r) - 1, 1);
  int32_t move = 0;
  switch (code) {
    case SB_LINEUP: move = -1; break;
    case SB_LINEDOWN: move = 1; break;
    case SB_PAGEUP: move = -page; break;
    case SB_PAGEDOWN: move = page; break;
    // The thumb gives an absolute position, so it is turned into a distance from the present top.
    case SB_THUMBTRACK: move = thumb - r.top; break;
    case SB_TOP: move = -r.top; break;
    case SB_BOTTOM: move = r.maxTop - r.top; break;
    default: break;
  }
  ScrollBy(hwnd, r, move);
}

bool FollowsEnd(FormObject* o) {
  const uint8_t* shared = D().shared;
  return QelformTestFlag(o, 5) != 0 || (shared != nullptr && FormBlockGet16(shared, 50) != 0);
}

// Cuts the text to the object's size limit: the end goes (keep 0), or the
// beginning goes so that at most `keep` bytes stay, starting after the
// first carriage return among them when text follows it.
bool ApplySizeLimit(FormObject* o, std::string& text) {
  const uint8_t* edit = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_EDIT_DATA, nullptr));
  uint32_t size = 0;
  // The second call fetches the size of the data, and a block shorter than expected is not read.
  if (edit == nullptr || (QelformGetAttr(o, FORM_ATTR_EDIT_DATA, &size), size < FORM_EDIT_DATA_SIZE)) return false;
  const size_t limit = FormBlockGet16(edit, FORM_EDIT_TEXT_LIMIT);
  const size_t keep = FormBlockGet16(edit, FORM_EDIT_KEEP_AMOUNT);
  // A limit of 0 means that the object sets none.
  if (limit == 0 || text.size() <= limit) return false;
  if (keep == 0) {
    text.resize(limit);
    return true;
  }
  // With 1200 bytes, a limit of 1000 and a keep of 800, the cut is at 400; a carriage return at
  // 410 moves it to 411 and 789 bytes stay. The smaller of keep and limit is used, so the result
  // stays within the limit.
  size_t cut = text.size() - std::min(keep, limit);
  const size_t cr = text.find('\r', cut);
  if (cr != std::string::npos && cr + 1 < text.size()) cut = cr + 1;
  text.erase(0, cut);
  return true;
}

// Appends, applies the size limit, lays everything out again and then picks the smallest update
// that will do: a jump to the end after a cut, a scroll when the view follows the end, or a
// repaint of the lower part.
void AddText(HWND hwnd, TextViewRecord& r, const char* added) {
  FormObject* o = QelformFromWindow(hwnd);
  // The line count and largest top are taken here because the layout and SetRange below replace
  // them.
  const size_t oldLines = r.lines.size();
  const int32_t oldMax = r.maxTop;
  r.textAdded = false;
  if (added == nullptr || added[0] == 0) return;
  size_t length = std::strlen(added);
  const size_t room = kViewTextMax - std::min<size_t>(r.text.size(), kViewTextMax);
  if (length > room) {
    length = room;
    if (!r.limitShown) {
      // Set before the box opens, so text arriving while it is up does not open a second one.
      r.limitShown = true;
      QEmsg(ToolString(kMsgTextLimit).c_str(), ToolString(kStrCaption).c_str(), MB_ICONSTOP);
    }
  }
  r.text.append(added, length);
  const bool cut = o != nullptr && ApplySizeLimit(o, r.text);
  LayOut(hwnd, r);
  SetRange(hwnd, r, TRUE);
  r.textAdded = true;
  // After a cut, old offsets and line numbers no longer name the same text, so a drag in progress
  // and the selection are dropped and the view goes to its end.
  if (cut) {
    if (r.selecting) ReleaseCapture();
    r.selecting = false;
    ClearSelection(r);
    r.top = r.maxTop;
    SetScrollPos(hwnd, SB_VERT, r.top, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
    return;
  }
  // The view follows only if it stood at the old end; a user who has scrolled back keeps the
  // place.
  if (o != nullptr && FollowsEnd(o) && r.top >= oldMax) {
    ScrollBy(hwnd, r, r.maxTop - r.top);
    return;
  }
  // Repainting starts at the old last line, since the new text may continue it. With 10 old lines,
  // top 4 and a line height of 16, that is y = 80.
  const int32_t y = std::max<int32_t>(0, (static_cast<int32_t>(oldLines) - 1 - r.top) * r.lineHeight);
  if (y < r.clientHeight) {
    RECT below{0, y, r.clientWidth, r.clientHeight};
    InvalidateRect(hwnd, &below, TRUE);
  }
}

void Resize(HWND hwnd, TextViewRecord& r, int32_t width, int32_t height) {
  // The size is stored even while there is no text, since the first AddText lays out with it.
  r.clientWidth = width;
  r.clientHeight = height;
  if (r.text.empty()) return;
  const bool atEnd = r.top != 0 && r.top == r.maxTop;
  // The view's place and the selection go through text offsets, so a new
  // width keeps them exactly.
  const size_t topOffset = r.lines.empty() ? 0 : r.lines[static_cast<size_t>(std::min<int32_t>(r.top, static_cast<int32_t>(r.lines.size()) - 1))].start;
  const bool selected = HasSelection(r);
  size_t anchor = 0, end = 0;
  // The offsets must be read before LayOut, because the places refer to the old lines.
  if (selected) {
    anchor = OffsetOf(r, r.anchor);
    end = OffsetOf(r, r.end);
  }
  LayOut(hwnd, r);
  if (selected) {
    r.anchor = PlaceOfOffset(r, anchor);
    r.end = PlaceOfOffset(r, end);
  }
  if (r.clientHeight > r.lineHeight) {
    SetRange(hwnd, r, FALSE);
    int32_t top = PlaceOfOffset(r, topOffset).line;
    // A top line within the first page snaps to the start: with 20 visible lines, 12 becomes 0.
    if (top < VisibleLines(r)) top = 0;
    r.top = std::min(top, r.maxTop);
    FormObject* o = QelformFromWindow(hwnd);
    if (atEnd && o != nullptr && FollowsEnd(o)) r.top = r.maxTop;
    SetScrollPos(hwnd, SB_VERT, r.top, TRUE);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Takes the colour at a byte offset in the object's colour data. Missing data, data too short for
// the offset, or a value of 0 gives the system colour instead.
COLORREF ColorOr(FormObject* o, uint32_t offset, int system) {
  if (o != nullptr) {
    uint32_t size = 0;
    const uint8_t* colors = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_COLORS, &size));
    if (colors != nullptr && size >= offset + 4) {
      uint32_t v;
      // Copied bytewise because offsets such as 18 and 22 are not multiples of four.
      std::memcpy(&v, colors + offset, 4);
      if (v != 0) return QelviewutilPaletteColor(v);
    }
  }
  return GetSysColor(system);
}

// Draws only the lines that the update rectangle touches, each in runs of selected and unselected
// text.
void Paint(HWND hwnd, TextViewRecord& r) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  FormObject* o = QelformFromWindow(hwnd);
  HGDIOBJ oldFont = QelformSelectFont(dc, o, 0);
  const COLORREF text = ColorOr(o, 22, COLOR_WINDOWTEXT), back = ColorOr(o, 18, COLOR_WINDOW);
  const COLORREF selText = ColorOr(o, 22, COLOR_HIGHLIGHTTEXT), selBack = ColorOr(o, 38, COLOR_HIGHLIGHT);
  const int32_t count = static_cast<int32_t>(r.lines.size());
  // The bounds keep the clamp valid when there are no lines; the loop's own test against count
  // then draws nothing.
  const int32_t first = std::clamp(r.top + ps.rcPaint.top / std::max(r.lineHeight, 1), 0, std::max(count - 1, 0));
  const int32_t last = std::clamp(r.top + ps.rcPaint.bottom / std::max(r.lineHeight, 1), 0, std::max(count - 1, 0));
  size_t selFrom = 0, selTo = 0;
  if (HasSelection(r)) SelectionRange(r, &selFrom, &selTo);
  INT tab = 8 * r.margin;
  for (int32_t line = first; line <= last && line < count; ++line) {
    const ViewLine& l = r.lines[static_cast<size_t>(line)];
    const int y = r.clientHeight < 2 * r.lineHeight ? 0 : (line - r.top) * r.lineHeight;
    int x = r.margin;
    size_t at = l.start;
    // Each run ends at the next edge of the selection: a line from 0 to 10 with 3 to 6 selected is
    // drawn as 0-3, 3-6 and 6-10.
    while (at < l.end) {
      const bool inside = at >= selFrom && at < selTo;
      size_t stop = l.end;
      if (!inside && selFrom > at && selFrom < stop) stop = selFrom;
      if (inside && selTo < stop) stop = selTo;
      SetTextColor(dc, inside ? selText : text);
      SetBkColor(dc, inside ? selBack : back);
      SetBkMode(dc, OPAQUE);
      // Tab stops are counted from the margin, not from x, so a tab keeps its width wherever the
      // selection splits the line.
      const LONG drawn = TabbedTextOut(dc, x, y, r.text.data() + at, static_cast<int>(stop - at), 1, &tab, r.margin);
      x += LOWORD(drawn);
      at = stop;
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

ViewPlace PlaceAtPoint(HWND hwnd, const TextViewRecord& r, POINT pt) {
  if (r.lines.empty()) return {};
  const int32_t y = std::max<int32_t>(pt.y, 0);
  const int32_t line = std::clamp(y / std::max(r.lineHeight, 1) + r.top, 0, static_cast<int32_t>(r.lines.size()) - 1);
  // Left of the text means the start of the line; right of the window, below, means past its
  // break, so that the break is selected too.
  if (pt.x < r.margin) return {line, kBeforeLine};
  if (pt.x > r.clientWidth) return {line, kAfterLine};
  const ViewLine& l = r.lines[static_cast<size_t>(line)];
  if (l.end == l.start) return {line, kBeforeLine};
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = QelformSelectFont(dc, QelformFromWindow(hwnd), 0);
  int32_t character = static_cast<int32_t>(l.end - l.start);
  // The text is measured from the line's start each time, since a tab's width depends on what
  // precedes it. With a margin of 7 and characters 8 wide, x = 20 falls in character 1, which ends
  // at 23.
  for (size_t n = 0; n < l.end - l.start; ++n) {
    const int32_t w = TextWidthOf(dc, r.text.data() + l.start, n + 1, r.margin);
    if (r.margin + w > pt.x) {
      character = static_cast<int32_t>(n);
      break;
    }
  }
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return {line, character};
}

// The selected text in a movable global block, every lone carriage return
// made CR LF; 0 when nothing is selected.
HGLOBAL SelectedText(const TextViewRecord& r) {
  if (!HasSelection(r)) return nullptr;
  size_t from, to;
  SelectionRange(r, &from, &to);
  if (to <= from) return nullptr;
  std::string out;
  for (size_t i = from; i < to; ++i) {
    out += r.text[i];
    if (r.text[i] == '\r' && (i + 1 >= r.text.size() || r.text[i + 1] != '\n')) out += '\n';
  }
  // The extra byte holds the closing zero. The block passes to whoever asked for it.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, out.size() + 1);
  if (block == nullptr) return nullptr;
  char* p = static_cast<char*>(GlobalLock(block));
  std::memcpy(p, out.c_str(), out.size() + 1);
  GlobalUnlock(block);
  return block;
}

// Selects the next match and scrolls it into view, returning 1, or returns 0 when there is none.
uint32_t FindNext(HWND hwnd, TextViewRecord& r) {
  const char* needle = FindText();
  if (needle == nullptr || needle[0] == 0 || r.lines.empty()) return 0;
  size_t start = 0;
  if (HasSelection(r)) {
    // Going on after the match the selection shows.
    start = OffsetOf(r, r.anchor) + 1;
    // Cleared before the search, so after a failed one the next call starts again from the
    // beginning of the text.
    ClearSelection(r);
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  for (size_t i = static_cast<size_t>(PlaceOfOffset(r, start).line); i < r.lines.size(); ++i) {
    const ViewLine& l = r.lines[i];
    const size_t from = std::max(start, l.start);
    if (from > l.next) continue;
    // Each laid-out line is searched by itself, so a match lies within one line.
    const std::string line = r.text.substr(from, l.next - from);
    const int32_t at = FindSubstring(line.c_str(), needle, FindMatchCase(), true);
    if (at < 0) continue;
    const size_t offset = from + static_cast<size_t>(at);
    r.anchor = PlaceOfOffset(r, offset);
    r.end = PlaceOfOffset(r, offset + std::strlen(needle));
    const int32_t visible = std::max(VisibleLines(r), 1);
    if (r.anchor.line < r.top) {
      r.top = r.anchor.line;
    } else if (r.anchor.line >= r.top + visible) {
      r.top = std::min(r.anchor.line - visible + 1, r.maxTop);
    }
    SetScrollPos(hwnd, SB_VERT, r.top, TRUE);
    InvalidateRect(hwnd, nullptr, TRUE);
    return 1;
  }
  return 0;
}

void MouseDown(HWND hwnd, TextViewRecord& r, WPARAM keys, LPARAM lParam) {
  if ((keys & MK_CONTROL) || r.lines.empty()) return;
  SetCapture(hwnd);
  SetFocus(hwnd);
  if (HasSelection(r)) InvalidateRect(hwnd, nullptr, TRUE);
  // Read as signed values, because positions can be negative left of or above the window.
  r.press = {static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  r.anchor = PlaceAtPoint(hwnd, r, r.press);
  r.end = ViewPlace{};
  r.selecting = true;
}

void MouseMove(HWND hwnd, TextViewRecord& r, WPARAM keys, LPARAM lParam) {
  if (!r.selecting || GetCapture() != hwnd || !(keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) return;
  POINT pt{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  // Beyond the upper or lower edge, each mouse message scrolls one line. This has to come before
  // pt.y is clamped, which hides that the pointer was outside.
  if (pt.y < 0 && r.top > 0) ScrollBy(hwnd, r, -1);
  if (pt.y > r.clientHeight && r.top < r.maxTop) ScrollBy(hwnd, r, 1);
  pt.y = std::clamp<LONG>(pt.y, 0, std::max(r.clientHeight - 1, 0));
  r.end = PlaceAtPoint(hwnd, r, pt);
  InvalidateRect(hwnd, nullptr, FALSE);
}

void MouseUp(HWND hwnd, TextViewRecord& r, WPARAM keys, LPARAM lParam) {
  if (keys & MK_CONTROL) return;
  if (r.suppressUp) {
    r.suppressUp = false;
    return;
  }
  if (!r.selecting) return;
  r.selecting = false;
  ReleaseCapture();
  POINT pt{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  r.end = PlaceAtPoint(hwnd, r, pt);
  const bool still = r.end.line == r.anchor.line && r.end.character == r.anchor.character &&
                     std::abs(pt.y - r.press.y) < r.lineHeight / 8 && std::abs(pt.x - r.press.x) < r.margin / 4;
  // Different places can mean the same offset, such as kBeforeLine and character 0, so the offsets
  // are compared as well. A plain click thus leaves no selection.
  if (still || OffsetOf(r, r.anchor) == OffsetOf(r, r.end)) ClearSelection(r);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateEditCommands(QelformFromWindow(hwnd), HasSelection(r) ? 1 : 0, 8);
}

void Create(HWND hwnd) {
  TextViewRecord& r = Views()[hwnd];
  r = TextViewRecord{};
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = QelformSelectFont(dc, QelformFromWindow(hwnd), 0);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  // Both measures are at least 1, because line height and tab width are used as divisors.
  r.lineHeight = std::max<int32_t>(tm.tmHeight + tm.tmExternalLeading, 1);
  r.margin = std::max<int32_t>(tm.tmAveCharWidth, 1);
  RECT client{};
  GetClientRect(hwnd, &client);
  r.clientWidth = client.right;
  r.clientHeight = client.bottom;
}

}  // namespace

bool ViewHasSelection(FormObject* view) {
  // The object is checked before its window handle is read.
  if (QelformCheck(QelWordOf(view)) == nullptr || view->hwnd == nullptr) return false;
  const TextViewRecord* r = RecordOf(view->hwnd);
  return r != nullptr && HasSelection(*r);
}

LRESULT CALLBACK ViewClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    Create(hwnd);
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  TextViewRecord* r = RecordOf(hwnd);
  // Messages that come before WM_CREATE or after the record is erased get the default handling.
  if (r == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  FormObject* o = QelformFromWindow(hwnd);
  switch (msg) {
    case WM_NCDESTROY:
      // The pointer r is dead from here on, so the default call uses only the message's own
      // values.
      Views().erase(hwnd);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_ENABLE:
    case WM_GETDLGCODE:
      return 0;
    case WM_SIZE:
      Resize(hwnd, *r, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SETFOCUS:
      if (o != nullptr) {
        QelformSetFocusObject(o);
        QelformFireEvent(o, hwnd, 4, QelformGetClassSlot(hwnd), 0);
      }
      return 0;
    case WM_KILLFOCUS:
      if (o != nullptr) QelformFireEvent(o, hwnd, 5, QelformGetClassSlot(hwnd), 0);
      return 0;
    case WM_SETTEXT:
      if (o == nullptr) return 0;
      // Setting the text appends to the log and does not replace it.
      AddText(hwnd, *r, reinterpret_cast<const char*>(lParam));
      return 1;
    case WM_GETTEXT: {
      if (wParam == 0 || lParam == 0) return 0;
      // The count given includes the closing zero, so a buffer of 10 takes at most 9 characters.
      const size_t n = std::min(static_cast<size_t>(wParam) - 1, r->text.size());
      std::memcpy(reinterpret_cast<char*>(lParam), r->text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(r->text.size());
    case WM_PAINT:
      Paint(hwnd, *r);
      return 0;
    case WM_ERASEBKGND: {
      RECT box{};
      GetClipBox(reinterpret_cast<HDC>(wParam), &box);
      HBRUSH brush = CreateSolidBrush(ColorOr(o, 18, COLOR_WINDOW));
      FillRect(reinterpret_cast<HDC>(wParam), &box, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_PRIOR: Scroll(hwnd, *r, SB_PAGEUP, 0); break;
        case VK_NEXT: Scroll(hwnd, *r, SB_PAGEDOWN, 0); break;
        case VK_END: Scroll(hwnd, *r, SB_BOTTOM, 0); break;
        case VK_HOME: Scroll(hwnd, *r, SB_TOP, 0); break;
        case VK_UP: Scroll(hwnd, *r, SB_LINEUP, 0); break;
        case VK_DOWN: Scroll(hwnd, *r, SB_LINEDOWN, 0); break;
        case VK_INSERT:
          if ((GetKeyState(VK_CONTROL) & 0x8000) && HasSelection(*r)) DoEditCommand(2);
          break;
        default: break;
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && GetParent(hwnd) != nullptr)
        SendMessage(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), reinterpret_cast<LPARAM>(hwnd));
      return 0;
    case WM_CHAR:
      if (o != nullptr && !QelformFilterKey(o, static_cast<uint16_t>(wParam), 1))
        QelformHandleKey(o, static_cast<uint16_t>(wParam));
      return 0;
    case WM_VSCROLL:
      Scroll(hwnd, *r, LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
      return 0;
    case WM_MOUSEWHEEL: {
      // A notch of the wheel scrolls as many lines as the system's setting
      // (3), as the standard controls do.
      constexpr int32_t kWheelDelta = 120;  // a notch
      // Stays at 3 if the system's setting cannot be read.
      UINT lines = 3;
      SystemParametersInfo(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
      // Turning the wheel forward is positive and moves towards the start. Multiplying before
      // dividing lets part of a notch count: with 3 lines, a turn of 40 gives 1.
      ScrollBy(hwnd, *r, -static_cast<int16_t>(HIWORD(wParam)) * static_cast<int32_t>(lines) / kWheelDelta);
      return 0;
    }
    case WM_MOUSEMOVE:
      MouseMove(hwnd, *r, wParam, lParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      MouseDown(hwnd, *r, wParam, lParam);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      MouseUp(hwnd, *r, wParam, lParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      return 0;
    case kViewGetSelection:
      return reinterpret_cast<LRESULT>(SelectedText(*r));
    case kViewFindNext:
      return FindNext(hwnd, *r);
    case EM_SETSEL:
      // Select All: from the start of the first line to the end of the last.
      if (r->lines.empty()) return 0;
      r->anchor = {0, kBeforeLine};
      // kAfterLine takes in a final line break, so the selection covers the whole text.
      r->end = {static_cast<int32_t>(r->lines.size()) - 1, kAfterLine};
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      // These message numbers are read at run time, so they cannot be case labels.
      if (msg == D().msgOrganizerDrop || msg == D().msgWindowDrop) return 0;
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace display
