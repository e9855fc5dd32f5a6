// The tab control (slot 23) and its pages (slot 24): the data blocks, the
// page messages 1024-1034, measuring and placing, the strip of tabs with
// its scrolling arrows, the page style, and painting.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display_internal.h"
#include "layout_render.h"
#include "qel/global_env.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelviewutil.h"
#include "qelviewutil_drawing.h"
#include "qelviewutil_windows.h"

namespace display {

namespace {

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// A tabOffset of this value marks the page as hidden. PlaceOf and InvalidateTab compare with it to
// leave the page out.
constexpr int32_t kHiddenOffset = 0x7FFFFFFF;
constexpr int32_t kMinCut = 16;
constexpr uint32_t kMaxListed = 6;

// TabControlData (attribute 175 of the tab control), native layout.
struct TabControlData {
  // AddPage hands this value out as the next pageIndex and then raises it, so the first page gets
  // 0 and the second 1.
  uint32_t pageCount;
  // AddPage sets this when the tabs are not paged. It must be current before MeasureTabs runs,
  // which takes tabBottom and the label's height position from it.
  uint32_t stripHeight;
  uint8_t unused8[8];
  // Sum of the tab widths as MeasureTabs finds them. Hidden tabs are included and the one-pixel
  // gaps between tabs are not, so Overflows takes the hidden ones out itself.
  uint32_t totalWidth;
  uint8_t unused20[20];
  // Distance added to the stored tab positions to get client coordinates. Scrolling right lowers
  // it, scrolling left raises it, and RecomputeOffsets must follow a change, because painting and
  // hit testing read the copy in tabOffset.
  int32_t stripOffset;
  uint8_t unused4[4];
  // Plain pointer to a child of the tab control. RemovePage must move it off a page before that
  // page is destroyed, and it is null when no page is left.
  FormObject* currentPage;
  // Position in the list that Pages returns, not a pageIndex.
  uint32_t firstShown;
  // Holds one of the arrow values below at a time, or 0. It is compared for equality, so the
  // values must not be combined although they are separate bits.
  uint8_t arrowState;
  uint32_t pageArrowWidth, pageArrowHeight;
  // Made by TabFont when first needed and deleted on WM_DESTROY. It stays null while the form's
  // own font is used, so that font is not deleted here.
  HFONT tabFont;
};
// TabPageData (attribute 175 of each page).
struct TabPageData {
  uint8_t unused8[8];
  // Laid out from 0 as if the strip were not scrolled and no page were hidden. PlaceOf adds
  // tabOffset to get the place in the window.
  int32_t tabLeft, tabTop, tabRight, tabBottom;
  // In the same unscrolled coordinates as the tab rectangle, so DrawTab must add tabOffset here
  // too.
  int32_t labelLeft, labelTop, labelRight, labelBottom;
  // Written by RecomputeOffsets, and different from page to page as soon as an earlier page is
  // hidden.
  int32_t tabOffset;
  uint32_t zero1, zero2;
  // Number given by AddPage. The page messages find a page by it, while firstShown and
  // kTabFindTitle count positions in the list.
  uint32_t pageIndex;
};
// Attribute 181 of a form: its tab controls.
struct TabControlList {
  uint32_t count;
  FormObject* controls[kMaxListed];
};

// The pressed values last from ButtonDown to WM_LBUTTONUP. On release a strip arrow becomes
// inactive if no page that is not hidden lies further that way, and ButtonDown then refuses to
// scroll in that direction.
enum : uint8_t { kLeftPressed = 1, kLeftInactive = 2, kRightPressed = 4, kRightInactive = 8, kNextPressed = 16,
                 kPrevPressed = 32 };

// Gives null when the attribute is missing or smaller than T, so a caller cannot read past a short
// block. Pages uses the same answer to leave out children that AddPage has not set up yet.
template <typename T>
T* Block(FormObject* o) {
  uint32_t size = 0;
  void* b = QelformGetAttr(o, FORM_ATTR_TAB_DATA, &size);
  return b != nullptr && size >= sizeof(T) ? static_cast<T*>(b) : nullptr;
}

// The arrow bitmaps: the system's six and the tool's three page arrows.
struct Arrows {
  HBITMAP system[6] = {};  // LF, LFD, LFI, RG, RGD, RGI
  HBITMAP page[3] = {};    // 104, 105, 106
  int32_t width = 0, height = 0, pageWidth = 0, pageHeight = 0;
  bool loaded = false;
};
Arrows& A() {
  static Arrows a;
  if (!a.loaded) {
    a.loaded = true;
    const int ids[6] = {OBM_LFARROW, OBM_LFARROWD, OBM_LFARROWI, OBM_RGARROW, OBM_RGARROWD, OBM_RGARROWI};
    for (int i = 0; i < 6; ++i) a.system[i] = LoadBitmap(nullptr, MAKEINTRESOURCE(ids[i]));
    for (int i = 0; i < 3; ++i) a.page[i] = LoadBitmap(D().module, MAKEINTRESOURCE(104 + i));
    BITMAP bm{};
    if (a.system[0] != nullptr && GetObject(a.system[0], sizeof bm, &bm)) {
      a.width = bm.bmWidth;
      a.height = bm.bmHeight;
    }
    if (a.page[0] != nullptr && GetObject(a.page[0], sizeof bm, &bm)) {
      a.pageWidth = bm.bmWidth;
      a.pageHeight = bm.bmHeight;
    }
  }
  return a;
}

// Keeps the low 24 bits, which are the red, green and blue of a COLORREF. Several callers take 0
// to mean that no colour was given, so black cannot be asked for in those places.
COLORREF ColorAt(FormObject* o, uint32_t offset) {
  return FormBlockGet32(QelformGetAttr(o, FORM_ATTR_COLORS, nullptr), offset) & 0x00FFFFFFu;
}
// Writes only into a slot that is still 0, so colours the form has already set survive.
void DefaultColor(uint8_t* colors, uint32_t offset, COLORREF value) {
  if (colors != nullptr && FormBlockGet32(colors, offset) == 0) FormBlockSet32(colors, offset, value);
}

// Returns the existing block at once, so the colours, the arrow sizes and the entry in the form's
// list are set up a single time. TabControlProc relies on this when it calls here for each message
// it handles after WM_CREATE. Null means the block could not be created.
TabControlData* MakeData(FormObject* tab) {
  if (TabControlData* data = Block<TabControlData>(tab)) return data;
  auto* data = static_cast<TabControlData*>(QelformCreateAttr(tab, FORM_ATTR_TAB_DATA, sizeof(TabControlData)));
  if (data == nullptr) return nullptr;
  uint8_t* colors = QelformaidGetColors(tab);
  DefaultColor(colors, FORM_COLOR_FILL, GetSysColor(COLOR_BTNFACE));
  DefaultColor(colors, FORM_COLOR_26, RGB(255, 255, 255));
  DefaultColor(colors, FORM_COLOR_42, RGB(255, 255, 255));
  data->pageArrowWidth = static_cast<uint32_t>(A().pageWidth);
  data->pageArrowHeight = static_cast<uint32_t>(A().pageHeight);
  if (FormObject* form = QelformGetTopLevel(tab)) {
    uint32_t size = 0;
    auto* list = static_cast<TabControlList*>(QelformGetAttr(form, FORM_ATTR_TAB_CONTROLS, &size));
    // A list that is too short is replaced by one of full size, since the entry below may write to
    // any of its places.
    if (list == nullptr || size < sizeof(TabControlList))
      list = static_cast<TabControlList*>(QelformCreateAttr(form, FORM_ATTR_TAB_CONTROLS, sizeof(TabControlList)));
    // A seventh tab control on the same form still gets its data block but is not entered in the
    // list.
    if (list != nullptr && list->count < kMaxListed) list->controls[list->count++] = tab;
  }
  return data;
}

// Pages of the tab control, in order.
std::vector<FormObject*> Pages(FormObject* tab) {
  // Built afresh from the sibling chain on each call, so it follows pages being added and
  // unlinked. Children without a data block are left out, which is why callers use
  // Block<TabPageData> on the result without a null test.
  std::vector<FormObject*> pages;
  for (FormObject* p = tab->firstChild; p != nullptr; p = p->nextSibling)
    if (p->type == FORM_TYPE_TAB_PAGE && Block<TabPageData>(p) != nullptr) pages.push_back(p);
  return pages;
}

// Hidden differs from invisible: a hidden page gives up its place on the strip, while one with
// FORM_FLAG_INVISIBLE keeps the place but PaintTabControl does not draw its tab.
bool PageHidden(FormObject* p) { return Flag(p, FORM_FLAG_HIDDEN); }

// A page's picture data (attribute 134) is its background picture with
// flag 47 or 51, else the picture shown in its tab.
bool HasPictureData(FormObject* p) {
  // Four bytes are the least that LoadTabPicture needs, as it reads the first 32-bit value.
  uint32_t size = 0;
  return QelformGetAttr(p, FORM_ATTR_PICTURE, &size) != nullptr && size >= 4;
}
bool PictureIsBackground(FormObject* p) {
  return Flag(p, FORM_FLAG_BACKGROUND_PICTURE47) || Flag(p, FORM_FLAG_BACKGROUND_PICTURE51);
}
bool HasTabPicture(FormObject* p) { return HasPictureData(p) && !PictureIsBackground(p); }
// The tab's picture (the first of the picture data), 0 when it has none or
// it cannot be loaded; given back with QelviewutilFreeArt.
QelArt* LoadTabPicture(FormObject* p) {
  return HasTabPicture(p) ? QelviewutilLoadArt(FormBlockGet32(QelformGetAttr(p, FORM_ATTR_PICTURE, nullptr), 0))
                          : nullptr;
}
int32_t TabWidth(const TabPageData* d) { return d->tabRight - d->tabLeft; }

// Turns the scroll position into an offset for each page. A hidden tab's width and gap come off
// the offsets of the tabs after it. With widths 50, 40 and 60 the tabs start at 0, 51 and 92; if
// the second is hidden and stripOffset is 2, the third gets 2 - 41 = -39 and lands at 53, one
// pixel after the first, which ends at 52.
void RecomputeOffsets(FormObject* tab, TabControlData* data) {
  const std::vector<FormObject*> pages = Pages(tab);
  int32_t offset = data->stripOffset;
  for (FormObject* p : pages) {
    TabPageData* d = Block<TabPageData>(p);
    if (PageHidden(p)) {
      d->tabOffset = kHiddenOffset;
      offset -= TabWidth(d) + 1;
    } else {
      d->tabOffset = offset;
    }
  }
  // If the first shown page has become hidden, the next one that is not takes its place.
  // stripOffset needs no change for this, because the hidden width is already out of the later
  // offsets. With no such page further on, firstShown stays.
  if (data->firstShown < pages.size() && PageHidden(pages[data->firstShown]))
    for (uint32_t i = data->firstShown + 1; i < pages.size(); ++i)
      if (!PageHidden(pages[i])) {
        data->firstShown = i;
        break;
      }
}

// Chooses the font used to measure the tabs and to draw the current one. The form's font is
// returned without being stored; a font created here is cached in the data block, which owns it.
HFONT TabFont(FormObject* tab, TabControlData* data) {
  if (data->tabFont == nullptr) {
    if (tab->fontId == QelviewutilGetDefaultFontId() && tab->fontSize == 0 && Flag(tab, 49)) {
      FormObject* form = QelformGetTopLevel(tab);
      if (form != nullptr && form->hFont != nullptr) return form->hFont;
    }
    // The size goes into the byte above the id: fontId 3 with fontSize 10 gives 3 + 2560 + 65536,
    // which is 0x10A03.
    uint32_t description = tab->fontId + tab->fontSize * 256u + 0x10000u;
    if (Flag(tab, FORM_FLAG_FIXED_SIZE)) description += 0x1000000u;
    data->tabFont = QelviewutilCreateFont(tab->fontId, description);
  }
  // If creation failed, the default font stands in. The cached handle is still null, so the next
  // call tries again.
  return data->tabFont != nullptr ? data->tabFont : QelviewutilGetDefaultFont();
}

// Lays the tabs end to end with a one-pixel gap, hidden pages included. RecomputeOffsets has to
// run afterwards to close the places of hidden pages and apply the scroll position.
void MeasureTabs(HWND h, FormObject* tab, TabControlData* data) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, TabFont(tab, data));
  data->totalWidth = 0;
  int32_t left = 0;
  bool first = true;
  for (FormObject* p : Pages(tab)) {
    TabPageData* d = Block<TabPageData>(p);
    const char* title = QelformGetAttrString(p, FORM_ATTR_TITLE);
    SIZE s{};
    // A page without a title keeps a zero text size and still gets a tab made of the fixed
    // margins.
    if (title != nullptr) GetTextExtentPoint32(dc, title, static_cast<int>(std::strlen(title)), &s);
    const bool picture = HasTabPicture(p);
    int32_t pictureWidth = 0;
    if (QelArt* art = LoadTabPicture(p)) {
      pictureWidth = art->width;
      QelviewutilFreeArt(art);
    }
    // With a title 60 wide and a picture 16 wide the tab is 98 wide and its label runs from 23 to
    // 87. Without a picture it is 78 wide and the 64 pixel label is centred, from 7 to 71.
    const int32_t width = picture ? s.cx + pictureWidth + 22 : s.cx + 18;
    d->tabLeft = first ? 0 : left + 1;
    d->tabTop = 0;
    d->tabBottom = static_cast<int32_t>(data->stripHeight);
    d->tabRight = d->tabLeft + width;
    const int32_t labelWidth = s.cx + 4;
    if (picture) {
      d->labelLeft = pictureWidth + 7;
    } else {
      d->labelLeft = (width - labelWidth) / 2;
    }
    d->labelRight = d->labelLeft + labelWidth;
    const int32_t labelHeight = s.cy + 4;
    // Centres the label in the strip: a strip 24 high and text 13 high give a label 17 high, from
    // 3 to 20.
    d->labelTop = (d->tabBottom - labelHeight) / 2;
    d->labelBottom = d->labelTop + labelHeight;
    // Up to here the label was relative to its own tab; now it moves into the coordinates of the
    // strip.
    d->labelLeft += d->tabLeft;
    d->labelRight += d->tabLeft;
    data->totalWidth += static_cast<uint32_t>(width);
    left = d->tabRight;
    first = false;
  }
  // The earlier font goes back in before the device context is released, so the tab font is no
  // longer selected when WM_DESTROY deletes it.
  SelectObject(dc, old);
  ReleaseDC(h, dc);
}

int32_t ClientRight(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return r.right;
}

// Tells whether the strip needs its arrows. That is so when the tabs that are not hidden reach the
// client width, and also when one of them lies before firstShown, since the member could not
// scroll back to it otherwise. Widths 50, 40 and 60 with the second hidden count as 150 - 41 =
// 109, which overflows a client width of 109 but not one of 110.
bool Overflows(HWND h, FormObject* tab, TabControlData* data) {
  const std::vector<FormObject*> pages = Pages(tab);
  int32_t visible = static_cast<int32_t>(data->totalWidth);
  for (FormObject* p : pages)
    if (PageHidden(p)) visible -= TabWidth(Block<TabPageData>(p)) + 1;
  if (visible >= ClientRight(h)) return true;
  if (data->firstShown == 0) return false;
  for (uint32_t i = 0; i < data->firstShown && i < pages.size(); ++i)
    if (!PageHidden(pages[i])) return true;
  return false;
}

// The x position where tabs must stop. With arrows showing, it leaves room for both and 10 pixels
// more: a client width of 300 and arrows 16 wide give 300 - 32 - 10 = 258.
int32_t VisibleLimit(HWND h, FormObject* tab, TabControlData* data) {
  return Overflows(h, tab, data) ? ClientRight(h) - 2 * A().width - 10 : ClientRight(h);
}

// A tab's place on the strip: its rectangle with its offset, and whether it
// is cut or out of view.
struct TabPlace {
  // For a tab out of view through scrolling this is still its full, uncut place. PaintTabControl
  // uses it even then to end the lines beside the current tab.
  RECT rect;
  bool shown;
  bool cut;
};
// Decides what both painting and hit testing see, so a click lands on the tab as it was drawn. It
// reads the stored tabOffset, which must be up to date.
TabPlace PlaceOf(HWND h, FormObject* tab, TabControlData* data, FormObject* page) {
  const TabPageData* d = Block<TabPageData>(page);
  TabPlace place{{d->tabLeft + d->tabOffset, d->tabTop, d->tabRight + d->tabOffset, d->tabBottom}, true, false};
  if (d->tabOffset == kHiddenOffset) {
    place.shown = false;
    return place;
  }
  if (!Overflows(h, tab, data)) return place;
  const int32_t limit = VisibleLimit(h, tab, data);
  // A tab scrolled off to the left disappears as a whole once 10 pixels or less remain; cutting
  // happens at the right end.
  if (place.rect.right <= 10) place.shown = false;
  // With a limit of 258, a tab from 240 to 300 is cut to 240-258 because 18 pixels remain. One
  // starting at 243 would keep 15, less than kMinCut, and is not shown. A tab ending exactly on
  // the limit also counts as cut.
  if (place.rect.right >= limit) {
    if (place.rect.left < limit && limit - place.rect.left >= kMinCut) {
      place.rect.right = limit;
      place.cut = true;
    } else {
      place.shown = false;
    }
  }
  return place;
}

// Moves the strip by one tab that is not hidden. If the first tab is 50 wide, scrolling right
// takes stripOffset from 2 to -49, so the second tab, which starts at 51, comes to 2. Widths of
// hidden pages passed over are not added, as RecomputeOffsets already leaves them out.
void Scroll(FormObject* tab, TabControlData* data, bool right) {
  const std::vector<FormObject*> pages = Pages(tab);
  if (pages.empty()) return;
  if (right) {
    if (data->firstShown + 1 >= pages.size()) return;
    const int32_t by = TabWidth(Block<TabPageData>(pages[data->firstShown])) + 1;
    data->stripOffset -= by;
    uint32_t next = data->firstShown + 1;
    while (next < pages.size() && PageHidden(pages[next])) ++next;
    if (next >= pages.size()) return;
    data->firstShown = next;
  } else {
    if (data->firstShown == 0) return;
    int32_t prev = static_cast<int32_t>(data->firstShown) - 1;
    while (prev > 0 && PageHidden(pages[static_cast<size_t>(prev)])) --prev;
    data->firstShown = static_cast<uint32_t>(prev);
    data->stripOffset += TabWidth(Block<TabPageData>(pages[static_cast<size_t>(prev)])) + 1;
  }
  // The new stripOffset has no effect on drawing or clicks until it is spread to the pages.
  RecomputeOffsets(tab, data);
}

// The rectangle is 2 pixels wider on both sides because DrawTab widens the current tab by that
// much. Without the margin, traces of the old tab would stay when another page is selected.
void InvalidateTab(HWND h, FormObject* page) {
  const TabPageData* d = Block<TabPageData>(page);
  if (d == nullptr || d->tabOffset == kHiddenOffset) return;
  const RECT r{d->tabLeft + d->tabOffset - 2, d->tabTop, d->tabRight + d->tabOffset + 2, d->tabBottom + 3};
  InvalidateRect(h, &r, TRUE);
}

// Makes the page with this pageIndex current and returns 1. An unknown index, or the page that is
// current already, gives 0 and changes nothing. It does not scroll the strip or tell the form;
// StepPage and ButtonDown do that around it.
LRESULT SelectPage(HWND h, FormObject* tab, TabControlData* data, uint32_t index, bool noFocus) {
  FormObject* page = nullptr;
  for (FormObject* p : Pages(tab))
    if (Block<TabPageData>(p)->pageIndex == index) page = p;
  if (page == nullptr || page == data->currentPage) return 0;
  if (FormObject* current = QelformCheck(QelWordOf(data->currentPage))) {
    if (current->hwnd != nullptr)
      SetWindowPos(current->hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    InvalidateTab(h, current);
  }
  // A hidden or invisible page can still become the current one, but its window stays unshown.
  // SW_SHOWNA shows the window without activating it, and the focus is dealt with separately
  // below.
  if (page->hwnd != nullptr && !Flag(page, FORM_FLAG_INVISIBLE) && !Flag(page, FORM_FLAG_HIDDEN))
    ShowWindow(page->hwnd, SW_SHOWNA);
  // Recorded before the focus can move: on WM_KILLFOCUS TabControlProc invalidates the tab of
  // currentPage, and that must be the new page.
  data->currentPage = page;
  InvalidateTab(h, page);
  if (!noFocus && page->hwnd != nullptr) QelformSetFocusWindow(page->hwnd);
  return 1;
}

// A page the member chose (a click on its tab, an arrow key) is told to its
// form as a pressed control is: the store runs what the form keeps for the
// page, so that a form's tab can ask for what the page shows.
void PageChosen(HWND h, FormObject* page) {
  if (page != nullptr && page->hwnd != nullptr) QelformHandleCommand(h, 0, reinterpret_cast<LPARAM>(page->hwnd), BN_CLICKED);
}

// Previous or next page that is not hidden, wrapping, scrolled into view.
void StepPage(HWND h, FormObject* tab, TabControlData* data, bool next) {
  const std::vector<FormObject*> pages = Pages(tab);
  if (pages.empty()) return;
  size_t at = 0;
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i] == data->currentPage) at = i;
  size_t target = at;
  // Adding the page count keeps the unsigned sum from going below zero: with 4 pages, stepping
  // back from 0 gives (0 + 4 - 1) % 4 = 3. The last round comes back to the start, so if the other
  // pages are hidden the target is the page it began on.
  for (size_t k = 1; k <= pages.size(); ++k) {
    const size_t i = next ? (at + k) % pages.size() : (at + pages.size() - k) % pages.size();
    if (!PageHidden(pages[i])) {
      target = i;
      break;
    }
  }
  // Paged controls have no strip of tabs, so there is nothing to scroll.
  if (!Flag(tab, FORM_FLAG_PAGED_TABS)) {
    // Scroll until the tab is in view.
    for (size_t guard = 0; guard < pages.size(); ++guard) {
      // Measured again on each round because Scroll changes the offsets. The guard ends the loop
      // when the tab cannot be shown in full, for instance in a window narrower than the tab.
      const TabPlace place = PlaceOf(h, tab, data, pages[target]);
      if (place.shown && !place.cut) break;
      if (target < data->firstShown) {
        Scroll(tab, data, false);
      } else {
        Scroll(tab, data, true);
      }
    }
    RECT strip{0, 0, ClientRight(h), static_cast<LONG>(data->stripHeight) + 3};
    InvalidateRect(h, &strip, TRUE);
  }
  // The form is told only if the page really changed.
  if (SelectPage(h, tab, data, Block<TabPageData>(pages[target])->pageIndex, false) != 0) PageChosen(h, pages[target]);
}

// First and last tab stop of the page: controls in tree order with
// WS_TABSTOP.
FormObject* TabStop(FormObject* page, bool last) {
  // Walks the whole page for the last stop but returns at once for the first. Controls without a
  // window are passed over, as callers hand the result's hwnd to SetFocus. Null means that the
  // page has no tab stop.
  FormObject* found = nullptr;
  for (FormObject* o = QelformNextObject(page, nullptr); o != nullptr; o = QelformNextObject(page, o)) {
    if ((o->style & WS_TABSTOP) == 0 || o->hwnd == nullptr) continue;
    if (!last) return o;
    found = o;
  }
  return found;
}

// Creates the page's window, attaches the object, then gives it a data block and a number. The
// number is taken last, so a failure on the way returns 0 without using one up, and the window
// made so far is destroyed.
LRESULT AddPage(HWND h, FormObject* tab, TabControlData* data, FormObject* page) {
  RECT client{};
  GetClientRect(h, &client);
  const bool paged = Flag(tab, FORM_FLAG_PAGED_TABS);
  const int32_t y = paged ? 2 : static_cast<int32_t>(data->stripHeight);
  const int32_t height = paged ? client.bottom - static_cast<int32_t>(data->pageArrowHeight) : client.bottom - y;
  const char* cls = page->className != nullptr ? page->className : QelformGetClassName(FORM_SLOT_TAB_PAGE);
  HWND window = CreateWindowEx(0, cls, nullptr, page->style | WS_CHILD, 0, y, std::max<int32_t>(client.right - 1, 1),
                               std::max(height, 1), h, nullptr, D().module, nullptr);
  if (window == nullptr) return 0;
  if (!QelformSetWindowLong(window, 0, QelWordOf(page))) {
    DestroyWindow(window);
    return 0;
  }
  // From here on Pages can list the page, so the block has to exist before the measuring and
  // moving below.
  auto* d = static_cast<TabPageData*>(QelformCreateAttr(page, FORM_ATTR_TAB_DATA, sizeof(TabPageData)));
  if (d == nullptr) {
    DestroyWindow(window);
    return 0;
  }
  d->pageIndex = data->pageCount++;
  // Must come before MeasureTabs, which builds the tab and label heights from it.
  if (!paged) data->stripHeight = static_cast<uint32_t>(QelformmakeGetTabCount(tab));
  MeasureTabs(h, tab, data);
  // The 2 pixels at the left leave room for the current tab, which DrawTab widens by 2 on both
  // sides.
  data->stripOffset = 2;
  RecomputeOffsets(tab, data);
  uint8_t* colors = QelformaidGetColors(page);
  DefaultColor(colors, FORM_COLOR_FILL, GetSysColor(COLOR_BTNFACE));
  // Takes over the fill colour, so it must follow the line that gives the fill its default.
  // DrawTab uses this colour for the current tab and the fill for the others.
  DefaultColor(colors, FORM_COLOR_38, FormBlockGet32(colors, FORM_COLOR_FILL));
  DefaultColor(colors, FORM_COLOR_26, RGB(255, 255, 255));
  DefaultColor(colors, FORM_COLOR_42, RGB(255, 255, 255));
  DefaultColor(colors, FORM_COLOR_46, GetSysColor(COLOR_BTNSHADOW));
  if (!paged) {
    // Pages start below the strip as it is now.
    for (FormObject* p : Pages(tab))
      if (p->hwnd != nullptr) MoveWindow(p->hwnd, 0, static_cast<int>(data->stripHeight), std::max<int32_t>(client.right - 1, 1),
                                         std::max<int32_t>(client.bottom - static_cast<int32_t>(data->stripHeight), 1), TRUE);
  }
  // Every page that is not hidden becomes the current one as it is added,
  // without the focus; the form's first showing then selects the page its
  // value names.
  if (!Flag(page, FORM_FLAG_HIDDEN) && !Flag(page, FORM_FLAG_INVISIBLE)) SelectPage(h, tab, data, d->pageIndex, true);
  return 1;
}

// Takes the page out of the tree, destroys its window and closes the gap on the strip. The page
// must not be used after DestroyWindow.
void RemovePage(HWND h, FormObject* tab, TabControlData* data, FormObject* page) {
  const std::vector<FormObject*> pages = Pages(tab);
  if (data->currentPage == page) {
    // The neighbour is read while the page is still linked. The next page is preferred, then the
    // previous one, and null remains if it was the last.
    FormObject* next = page->nextSibling != nullptr ? page->nextSibling : page->prevSibling;
    data->currentPage = next;
  }
  QelformUnlink(page);
  // This sends WM_DESTROY to TabPageProc, which destroys the object itself. The page is unlinked
  // first, so Pages no longer finds it while that happens.
  if (page->hwnd != nullptr) DestroyWindow(page->hwnd);
  RECT r{};
  GetClientRect(h, &r);
  InflateRect(&r, -3, -3);
  InvalidateRect(h, &r, TRUE);
  MeasureTabs(h, tab, data);
  RecomputeOffsets(tab, data);
}

// ---- Painting ----

struct Pens {
  HPEN light, dark, highlight, shadow;
};
// Makes four new pens, which the caller must give back with FreePens. Light and dark use the
// stored colours as they are, while highlight and shadow have fallbacks for a colour of 0.
Pens MakePens(FormObject* o) {
  GlobalEnv* env = D().env;
  const COLORREF highlight = ColorAt(o, FORM_COLOR_42) != 0 ? ColorAt(o, FORM_COLOR_42) : RGB(255, 255, 255);
  const COLORREF shadow = ColorAt(o, FORM_COLOR_46) != 0 ? ColorAt(o, FORM_COLOR_46) : GetSysColor(COLOR_BTNSHADOW);
  const bool sixteen = env != nullptr && env->colorBits == 4;
  Pens p{};
  p.light = CreatePen(PS_SOLID, 1, ColorAt(o, FORM_COLOR_30));
  p.dark = CreatePen(PS_SOLID, 1, ColorAt(o, FORM_COLOR_34));
  p.highlight = CreatePen(PS_SOLID, 1, sixteen ? (ColorAt(o, FORM_COLOR_46) != 0 ? ColorAt(o, FORM_COLOR_46) : RGB(255, 255, 255)) : highlight);
  p.shadow = CreatePen(PS_SOLID, 1, sixteen ? ColorAt(o, FORM_COLOR_46) : shadow);
  return p;
}
void FreePens(Pens& p) {
  for (HPEN pen : {p.light, p.dark, p.highlight, p.shadow}) DeleteObject(pen);
}
// LineTo leaves out the end point, so a line from 0 to 5 colours pixels 0 to 4. The earlier pen is
// put back, so FreePens can delete these pens later.
void Line(HDC dc, HPEN pen, int x1, int y1, int x2, int y2) {
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
}
// A bitmap that did not load is skipped. The arrow bitmaps are shared and a bitmap can be selected
// into one device context at a time, so the old one must go back before the memory context is
// deleted.
void DrawBitmap(HDC dc, HBITMAP bitmap, int x, int y) {
  if (bitmap == nullptr) return;
  BITMAP bm{};
  GetObject(bitmap, sizeof bm, &bm);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

// Draws a tab in layers: fill, edges, picture, title and focus frame. The caller must have checked
// place.shown. The pens passed in belong to the tab control and are used for the current tab;
// another tab gets pens from its own page's colours.
void DrawTab(HDC dc, FormObject* tab, TabControlData* data, FormObject* page, const TabPlace& place, bool current,
             const Pens& tabPens, bool focused) {
  RECT r = place.rect;
  if (current) InflateRect(&r, 2, 0);
  const int top = r.top, bottom = r.bottom, left = r.left, right = r.right;
  const int q = (bottom - top) / 4;
  std::vector<POINT> outline;
  // A cut tab gets a jagged right edge to show that it goes on. At a height of 24, q is 6 and the
  // edge swings between right and right - 3 at heights 6, 12 and 18.
  if (place.cut) {
    outline = {{left, bottom}, {left, top + 3}, {left + 3, top}, {right - 3, top}, {right, top + q},
               {right - 3, top + 2 * q}, {right, bottom - q}, {right - 4, bottom}};
  } else {
    outline = {{left, bottom}, {left, top + 3}, {left + 3, top}, {right - 3, top}, {right, top + 3}, {right, bottom}};
  }
  COLORREF fill = GetSysColor(COLOR_BTNFACE);
  if (Flag(page, FORM_FLAG_BACKGROUND_COLOUR)) {
    // A colour of 0 leaves the system's button colour in place.
    const COLORREF c = current ? ColorAt(page, FORM_COLOR_38) : ColorAt(page, FORM_COLOR_FILL);
    if (c != 0) fill = c;
  }
  if (Flag(page, FORM_FLAG_BACKGROUND_PICTURE51) && HasPictureData(page)) {
    // The page's background inside the outline.
    HRGN inside = CreatePolygonRgn(outline.data(), static_cast<int>(outline.size()), WINDING);
    // SelectClipRgn works with a copy of the region, so the region can be deleted afterwards. The
    // null call lifts the clipping again for the edges drawn next.
    SelectClipRgn(dc, inside);
    QelformaidDrawTab(dc, page, &r);
    SelectClipRgn(dc, nullptr);
    DeleteObject(inside);
  } else {
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // Without a pen Polygon draws no border, which leaves the edges to the coloured lines below.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, outline.data(), static_cast<int>(outline.size()));
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
  }
  // For the current tab these are borrowed from the caller, so the matching FreePens must skip
  // that case or the caller would lose its pens.
  Pens own = current ? tabPens : MakePens(page);
  Line(dc, own.light, left, bottom, left, top + 3);
  Line(dc, own.light, left, top + 3, left + 3, top);
  Line(dc, own.light, left + 3, top, right - 3, top);
  Line(dc, own.highlight, left + 1, bottom, left + 1, top + 3);
  Line(dc, own.highlight, left + 3, top + 1, right - 3, top + 1);
  // The dark lines belong to a straight right side, which a cut tab does not have.
  if (!place.cut) {
    Line(dc, own.dark, right - 3, top, right, top + 3);
    Line(dc, own.dark, right, top + 3, right, bottom);
    Line(dc, own.shadow, right - 1, top + 3, right - 1, bottom);
  }
  if (!current) FreePens(own);
  // The label, clipped to the tab: its picture, then its title.
  const TabPageData* d = Block<TabPageData>(page);
  const char* title = QelformGetAttrString(page, FORM_ATTR_TITLE);
  QelArt* picture = LoadTabPicture(page);
  HRGN clip = CreateRectRgn(r.left, r.top, place.cut ? r.right - 4 : r.right, r.bottom);
  SelectClipRgn(dc, clip);
  if (picture != nullptr) {
    // Beside the title, or centred in a tab without one; centred on the
    // line of the title.
    const RECT& tabRect = place.rect;
    const bool titled = title != nullptr && *title != 0;
    // Matches the room MeasureTabs left: a picture 16 wide covers 6 to 22 of the tab and the label
    // starts at 23.
    const int x = titled ? tabRect.left + 6 : tabRect.left + (d->tabRight - d->tabLeft - picture->width) / 2;
    const int y = d->labelTop + (d->labelBottom - d->labelTop - picture->height) / 2;
    const RECT under{x, y, x + picture->width, y + picture->height};
    HBRUSH pageBrush = CreateSolidBrush(fill);
    FillRect(dc, &under, pageBrush);
    DeleteObject(pageBrush);
    QelviewutilBlitArtMask(dc, picture, x, y);
    QelviewutilFreeArt(picture);
  }
  if (title != nullptr) {
    HGDIOBJ oldFont = SelectObject(dc, current ? TabFont(tab, data) : (tab->hFont != nullptr ? tab->hFont : QelviewutilGetDefaultFont()));
    SetTextColor(dc, ColorAt(page, FORM_COLOR_22));
    SetBkMode(dc, TRANSPARENT);
    RECT label{d->labelLeft + d->tabOffset, d->labelTop, d->labelRight + d->tabOffset, d->labelBottom};
    DrawText(dc, title, -1, &label, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    SelectObject(dc, oldFont);
  }
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
  if (current && focused) {
    RECT focus = place.rect;
    InflateRect(&focus, -4, -4);
    DrawFocusRect(dc, &focus);
  }
}

// Paints the background, the page area and its frame, then either the arrow cell with the page
// count or the strip of tabs. The order matters because later layers draw over earlier ones.
void PaintTabControl(HWND h, FormObject* tab, TabControlData* data) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  if (dc == nullptr) return;
  Pens pens = MakePens(tab);
  GlobalEnv* env = D().env;
  if (env != nullptr && env->colorBits == 8 && env->hPalette != nullptr) {
    SelectPalette(dc, env->hPalette, TRUE);
    RealizePalette(dc);
  }
  RECT client{};
  GetClientRect(h, &client);
  QelformmakePaintBackground(dc, h, tab, &client);
  const RECT frame{client.left, client.top, client.right - 1, client.bottom - 1};
  const bool paged = Flag(tab, FORM_FLAG_PAGED_TABS);
  const int top = paged ? 2 : static_cast<int>(data->stripHeight) - 1;
  // Goes through QelformCheck and may be null, so the uses below test it first.
  FormObject* current = QelformCheck(QelWordOf(data->currentPage));
  COLORREF pageFill = GetSysColor(COLOR_BTNFACE);
  if (current != nullptr && Flag(current, FORM_FLAG_BACKGROUND_COLOUR) && ColorAt(current, FORM_COLOR_38) != 0)
    pageFill = ColorAt(current, FORM_COLOR_38);
  const RECT area{frame.left + 1, top, frame.right, frame.bottom};
  if (current != nullptr && PictureIsBackground(current) && HasPictureData(current)) {
    QelformaidDrawTab(dc, current, &area);
  } else {
    HBRUSH brush = CreateSolidBrush(pageFill);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
  }
  Line(dc, pens.light, frame.left, top, frame.left, frame.bottom);
  Line(dc, pens.dark, frame.left, frame.bottom, frame.right, frame.bottom);
  Line(dc, pens.dark, frame.right, frame.bottom, frame.right, top - 1);
  Line(dc, pens.highlight, frame.left + 1, top, frame.left + 1, frame.bottom - 1);
  Line(dc, pens.shadow, frame.left + 1, frame.bottom - 1, frame.right - 1, frame.bottom - 1);
  Line(dc, pens.shadow, frame.right - 1, frame.bottom - 1, frame.right - 1, top);
  if (paged) {
    Line(dc, pens.dark, frame.left, top + 1, frame.right, top + 1);
    Line(dc, pens.highlight, frame.left, top + 2, frame.right, top + 2);
    Line(dc, pens.highlight, frame.left, top + 3, frame.right, top + 3);
    const std::vector<FormObject*> pages = Pages(tab);
    // A single page gets no arrows, as there is nothing to turn to.
    if (pages.size() > 1) {
      const int which = data->arrowState == kNextPressed ? 1 : data->arrowState == kPrevPressed ? 2 : 0;
      DrawBitmap(dc, A().page[which], client.right - A().pageWidth, client.bottom - A().pageHeight);
    }
    // Large enough: two ten-digit numbers make 29 characters with the words, plus the ending zero.
    char text[48];
    // Page numbers start at 0 inside the control, so 1 is added for the text.
    const uint32_t index = current != nullptr ? Block<TabPageData>(current)->pageIndex : 0;
    std::snprintf(text, sizeof text, "Page %u of %u", index + 1, data->pageCount);
    HGDIOBJ oldFont = SelectObject(dc, tab->hFont != nullptr ? tab->hFont : QelviewutilGetDefaultFont());
    SetBkMode(dc, TRANSPARENT);
    RECT bottom = client;
    bottom.bottom -= 3;
    DrawText(dc, text, -1, &bottom, DT_SINGLELINE | DT_BOTTOM | DT_CENTER);
    SelectObject(dc, oldFont);
  } else {
    const std::vector<FormObject*> pages = Pages(tab);
    if (Overflows(h, tab, data)) {
      const Arrows& a = A();
      const int y = static_cast<int>(data->stripHeight) - a.height - 2;
      // Picks from the order in which A() loads the bitmaps: normal, pressed and inactive, at 0 to
      // 2 for left and at 3 to 5 for right. The end of the list shows the inactive picture
      // whatever arrowState says.
      const int leftIndex = data->firstShown == 0 || data->arrowState == kLeftInactive ? 2
                            : data->arrowState == kLeftPressed                          ? 1
                                                                                        : 0;
      const int rightIndex = data->firstShown + 1 >= pages.size() || data->arrowState == kRightInactive ? 5
                             : data->arrowState == kRightPressed                                       ? 4
                                                                                                       : 3;
      DrawBitmap(dc, a.system[leftIndex], client.right - 2 * a.width, y);
      DrawBitmap(dc, a.system[rightIndex], client.right - a.width, y);
    }
    const bool focused = GetFocus() == h;
    for (FormObject* p : pages) {
      if (p == current || Flag(p, FORM_FLAG_INVISIBLE) || PageHidden(p)) continue;
      const TabPlace place = PlaceOf(h, tab, data, p);
      if (place.shown) DrawTab(dc, tab, data, p, place, false, pens, focused);
    }
    const int limit = VisibleLimit(h, tab, data);
    const int stripY = static_cast<int>(data->stripHeight);
    // The current tab is drawn after the others, so its two extra pixels on either side lie over
    // its neighbours.
    if (current != nullptr && !PageHidden(current)) {
      const TabPlace place = PlaceOf(h, tab, data, current);
      if (place.shown) DrawTab(dc, tab, data, current, place, true, pens, focused);
      // The lines under the strip stop here and go on behind the tab, so the current tab opens
      // into its page. The 2 pixels match the widening in DrawTab.
      const int curLeft = place.rect.left - 2, curRight = place.rect.right + 2;
      if (!pages.empty() && current != pages.front()) {
        Line(dc, pens.light, frame.left, stripY - 1, curLeft, stripY - 1);
        Line(dc, pens.highlight, frame.left, stripY, curLeft, stripY);
      }
      Line(dc, pens.light, curRight, stripY - 1, limit, stripY - 1);
      Line(dc, pens.highlight, curRight, stripY, limit, stripY);
    } else {
      Line(dc, pens.light, frame.left, stripY - 1, limit, stripY - 1);
    }
  }
  FreePens(pens);
  EndPaint(h, &ps);
}

// Handles a press on the page arrows, the strip arrows or a tab. An arrow press is remembered in
// arrowState until WM_LBUTTONUP settles it, and a press below the strip does nothing further.
void ButtonDown(HWND h, FormObject* tab, TabControlData* data, int x, int y) {
  SetFocus(h);
  RECT client{};
  GetClientRect(h, &client);
  const std::vector<FormObject*> pages = Pages(tab);
  if (pages.empty()) return;
  if (Flag(tab, FORM_FLAG_PAGED_TABS)) {
    const int w = A().pageWidth, hgt = A().pageHeight;
    const int cx = x - (client.right - w), cy = y - (client.bottom - hgt);
    if (cx < 0 || cy < 0 || cx >= w || cy >= hgt) return;
    const uint32_t current = data->currentPage != nullptr ? Block<TabPageData>(data->currentPage)->pageIndex : 0;
    // The lower right half of the cell is "next", the upper left "previous".
    const bool next = cx * hgt + cy * w >= w * hgt;
    data->arrowState = next ? kNextPressed : kPrevPressed;
    const uint32_t count = data->pageCount;
    // Wraps at both ends: with 3 pages, previous from 0 is (0 + 3 - 1) % 3 = 2. The count is not 0
    // here, because a page in the list has been through AddPage, which raised it.
    SelectPage(h, tab, data, next ? (current + 1) % count : (current + count - 1) % count, false);
    InvalidateRect(h, nullptr, TRUE);
    return;
  }
  if (y >= static_cast<int>(data->stripHeight)) return;
  if (Overflows(h, tab, data)) {
    const Arrows& a = A();
    const int arrowTop = static_cast<int>(data->stripHeight) - a.height;
    // The arrows are tested before the tabs, and a press on one returns even when it cannot
    // scroll, so it does not reach a tab.
    if (y >= arrowTop && x >= client.right - a.width) {
      if (data->firstShown + 1 < pages.size() && data->arrowState != kRightInactive) {
        Scroll(tab, data, true);
        data->arrowState = kRightPressed;
      }
      RECT strip{0, 0, client.right, static_cast<LONG>(data->stripHeight) + 3};
      InvalidateRect(h, &strip, TRUE);
      return;
    }
    // The right arrow has returned by now, so this wider test can only mean the left one.
    if (y >= arrowTop && x >= client.right - 2 * a.width) {
      if (data->firstShown != 0 && data->arrowState != kLeftInactive) {
        Scroll(tab, data, false);
        data->arrowState = kLeftPressed;
      }
      RECT strip{0, 0, client.right, static_cast<LONG>(data->stripHeight) + 3};
      InvalidateRect(h, &strip, TRUE);
      return;
    }
  }
  for (FormObject* p : pages) {
    if (PageHidden(p)) continue;
    const TabPlace place = PlaceOf(h, tab, data, p);
    if (!place.shown || x < place.rect.left || x >= place.rect.right) continue;
    // Brings a cut tab fully into view before its page is selected. The place is worked out again
    // each round since Scroll moves it, and the guard stops the loop for a tab too wide to fit.
    if (place.cut)
      for (size_t guard = 0; guard < pages.size() && PlaceOf(h, tab, data, p).cut; ++guard) Scroll(tab, data, true);
    RECT strip{0, 0, client.right, static_cast<LONG>(data->stripHeight) + 3};
    InvalidateRect(h, &strip, TRUE);
    if (SelectPage(h, tab, data, Block<TabPageData>(p)->pageIndex, false) != 0) PageChosen(h, p);
    return;
  }
}

}  // namespace

void SetupTabData(FormObject* tabControl) {
  if (QelformIsLive(QelWordOf(tabControl))) MakeData(tabControl);
}

// Gives every page the size of the largest one, so changing pages does not change the layout, and
// then adds the frame and the strip. With stacking 1, a fixed size of 200 by 0 and pages of 150 by
// 100 and 180 by 90, the pages become 200 by 100. The control is then 207 wide and 107 plus the
// text height high.
FormExtent MeasureTabControl(FormObject*, FormObject* tab, bool) {
  tab->stretchWidth = tab->stretchHeight = 0;
  for (FormObject* p = tab->firstChild; p != nullptr; p = p->nextSibling) {
    // Every child of a tab control is one of its pages.
    if (p->type == FORM_TYPE_GROUP) {
      // The type must change before the page is added, as Pages looks for this type and AddPage
      // creates the window from className.
      p->type = FORM_TYPE_TAB_PAGE;
      if (const char* cls = QelformGetClassName(FORM_SLOT_TAB_PAGE)) p->className = cls;
    }
    const FormExtent s = MeasureObject(p);
    tab->stretchWidth = std::max(tab->stretchWidth, s.width);
    tab->stretchHeight = std::max(tab->stretchHeight, s.height);
  }
  QelformSetFlag(tab, FORM_FLAG_STRETCH_V);
  QelformSetFlag(tab, FORM_FLAG_STRETCH_H);
  FormExtent size{};
  // Along the stacking direction the fixed size is added to that of the pages; across it the
  // larger of the two counts.
  if (tab->stacking == 1) {
    size = {std::max(tab->fixedWidth, tab->stretchWidth), tab->stretchHeight + tab->fixedHeight};
  } else {
    size = {tab->stretchWidth + tab->fixedWidth, std::max(tab->fixedHeight, tab->stretchHeight)};
  }
  for (FormObject* p = tab->firstChild; p != nullptr; p = p->nextSibling) {
    p->width = p->naturalWidth = p->allotWidth = size.width;
    p->height = p->naturalHeight = p->allotHeight = size.height;
  }
  MakeData(tab);
  size.width += 7;
  size.height += QelformmakeGetTextHeight(tab) + 7;
  tab->width = tab->naturalWidth = tab->allotWidth = size.width;
  tab->height = tab->naturalHeight = tab->allotHeight = size.height;
  return size;
}

// Places a page at the margin of its tab control. In a column the width comes from the control and
// the height from the page; otherwise it is the other way round, less the height of the strip's
// text.
void PlaceTabPage(FormObject* page, bool parentIsColumn) {
  FormObject* tab = page->parent;
  if (tab == nullptr) return;
  if (parentIsColumn) {
    PlaceObject(tab->marginX, tab->marginY, tab->allotWidth - 4, page->allotHeight, page);
  } else {
    PlaceObject(tab->marginX, tab->marginY, page->allotWidth, tab->allotHeight - 4 - QelformmakeGetTextHeight(tab), page);
  }
}

// Looks the page up by pageIndex. It returns 1 with the title ended by a zero and cut to size, or
// 0 with the buffer untouched if there is no such page or it has no title.
uint32_t GetTabTitle(HWND h, uint32_t index, char* buffer, uint32_t size) {
  FormObject* tab = QelformFromWindow(h);
  if (tab == nullptr || buffer == nullptr || size == 0) return 0;
  for (FormObject* p : Pages(tab)) {
    if (Block<TabPageData>(p)->pageIndex != index) continue;
    const char* title = QelformGetAttrString(p, FORM_ATTR_TITLE);
    if (title == nullptr) return 0;
    std::snprintf(buffer, size, "%s", title);
    CutText(buffer, size);
    return 1;
  }
  return 0;
}

LRESULT CALLBACK TabControlProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (D().waitOn && WaitStateFilter(h, msg, w, 6)) return 0;
  FormObject* tab = QelformFromWindow(h);
  // Answered before the data block is asked for. WS_EX_TRANSPARENT makes Windows paint the
  // siblings beneath this window first.
  if (msg == WM_CREATE) {
    SetWindowLongPtr(h, GWL_EXSTYLE, GetWindowLongPtr(h, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
    return DefWindowProc(h, msg, w, l);
  }
  TabControlData* data = tab != nullptr ? MakeData(tab) : nullptr;
  if (data == nullptr) return DefWindowProc(h, msg, w, l);
  LRESULT dropAnswer = 0;
  if (msg == D().msgWindowDrop && HandleDropMessage(tab, msg, w, l, &dropAnswer)) return dropAnswer;
  const bool paged = Flag(tab, FORM_FLAG_PAGED_TABS);
  switch (msg) {
    case WM_DESTROY:
      if (data->tabFont != nullptr) DeleteObject(data->tabFont);
      // Cleared so that TabFont cannot hand out the deleted handle.
      data->tabFont = nullptr;
      // Comes last, since data belongs to the object and is not used after this.
      if (tab->hwnd == h) QelformmakeDestroyObject(tab);
      return 0;
    case WM_SIZE: {
      const int cw = LOWORD(l), ch = HIWORD(l);
      for (FormObject* p : Pages(tab)) {
        const int y = paged ? 0 : static_cast<int>(data->stripHeight);
        const int ph = paged ? ch - static_cast<int>(data->pageArrowHeight) - 3 : ch - y;
        // Keeps the window at least one pixel high when the control is smaller than its strip.
        if (p->hwnd != nullptr) MoveWindow(p->hwnd, 0, y, cw, std::max(ph, 1), TRUE);
        p->width = cw;
        p->height = ph;
      }
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus frame is drawn in the current tab, so that tab has to be painted again. Paged
      // controls show no tabs.
      if (!paged && data->currentPage != nullptr) InvalidateTab(h, data->currentPage);
      return 0;
    case WM_GETDLGCODE:
      // Asks the dialog handling to leave the arrow keys to this window, where WM_KEYDOWN uses
      // them.
      return DLGC_WANTARROWS;
    case WM_PAINT:
      PaintTabControl(h, tab, data);
      return 0;
    case WM_ERASEBKGND:
      // Says that the background is done. WM_PAINT fills it, which avoids an extra flash.
      return 1;
    case WM_KEYDOWN:
      switch (w) {
        case VK_TAB: {
          // Tab moves into the current page if it has a stop. With Shift, or without a stop, the
          // focus goes to the control's neighbour instead.
          FormObject* stop = data->currentPage != nullptr ? TabStop(data->currentPage, false) : nullptr;
          if ((GetKeyState(VK_SHIFT) & 0x8000) == 0 && stop != nullptr) {
            SetFocus(stop->hwnd);
          } else {
            FocusNeighbour(h, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
          }
          return 0;
        }
        case VK_RETURN:
          QelformFilterKey(tab, VK_RETURN, 1);
          return 0;
        case VK_LEFT:
        case VK_RIGHT:
          StepPage(h, tab, data, w == VK_RIGHT);
          return 0;
        case VK_UP:
        case VK_DOWN:
          FocusNeighbour(h, w == VK_UP);
          return 0;
        default:
          break;
      }
      break;
    case WM_LBUTTONDOWN:
      // The casts keep the sign, since mouse coordinates can be negative.
      ButtonDown(h, tab, data, static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l)));
      return 0;
    case WM_LBUTTONUP: {
      const std::vector<FormObject*> pages = Pages(tab);
      if (paged) {
        data->arrowState = 0;
      } else if (data->arrowState == kRightPressed) {
        bool later = false;
        // If only hidden pages are left on the right, the arrow goes inactive and stays so until
        // the left arrow is used, which overwrites the state.
        for (size_t i = data->firstShown + 1; i < pages.size(); ++i) later = later || !PageHidden(pages[i]);
        data->arrowState = later ? 0 : kRightInactive;
      } else if (data->arrowState == kLeftPressed) {
        bool earlier = false;
        for (size_t i = 0; i < data->firstShown && i < pages.size(); ++i) earlier = earlier || !PageHidden(pages[i]);
        data->arrowState = earlier ? 0 : kLeftInactive;
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case kTabAddPage: {
      FormObject* page = QelformCheck(static_cast<QelWord>(l));
      return page != nullptr ? AddPage(h, tab, data, page) : 0;
    }
    case kTabRemovePage: {
      FormObject* page = QelformCheck(static_cast<QelWord>(l));
      // A page of another tab control is ignored, because unlinking it here would leave its own
      // control with a stale currentPage.
      if (page != nullptr && page->parent == tab) RemovePage(h, tab, data, page);
      return 1;
    }
    case kTabFindTitle: {
      const char* text = reinterpret_cast<const char*>(l);
      int index = 0;
      for (FormObject* p : Pages(tab)) {
        const char* title = QelformGetAttrString(p, FORM_ATTR_TITLE);
        // The answer is a position in the list, hidden pages counted, with upper and lower case
        // treated alike; -1 means not found.
        if (text != nullptr && title != nullptr && lstrcmpi(title, text) == 0) return index;
        ++index;
      }
      return -1;
    }
    case kTabCount:
      return data->pageCount;
    case kTabGetPage:
      // Gives 0 both for the first page and when there is no current page.
      return data->currentPage != nullptr ? Block<TabPageData>(data->currentPage)->pageIndex : 0;
    case kTabSelectPage:
      // A nonzero lParam leaves the focus where it is. The form is not told, unlike after a click
      // or an arrow key.
      return SelectPage(h, tab, data, static_cast<uint32_t>(w), l != 0);
    case kTabTitleLength:
      for (FormObject* p : Pages(tab))
        if (Block<TabPageData>(p)->pageIndex == w) {
          const char* title = QelformGetAttrString(p, FORM_ATTR_TITLE);
          return title != nullptr ? static_cast<LRESULT>(std::strlen(title)) : 0;
        }
      return 0;
    case kTabGetTitle:
      // lParam points to a buffer of WINDOW_DROP_TITLE_SIZE bytes at least:
      // the sized form GetTabTitle never writes past it.
      return GetTabTitle(h, static_cast<uint32_t>(w), reinterpret_cast<char*>(l), WINDOW_DROP_TITLE_SIZE);
    case kTabFocusLast: {
      FormObject* stop = data->currentPage != nullptr ? TabStop(data->currentPage, true) : nullptr;
      if (stop == nullptr) return 0;
      SetFocus(stop->hwnd);
      return 1;
    }
    case kTabIsFirstStop:
    case kTabIsLastStop: {
      // lParam is the window to compare with the page's first or last stop, so a caller can tell
      // when the focus is about to leave the page.
      FormObject* stop = data->currentPage != nullptr ? TabStop(data->currentPage, msg == kTabIsLastStop) : nullptr;
      return stop != nullptr && stop->hwnd == reinterpret_cast<HWND>(l) ? 1 : 0;
    }
    default:
      break;
  }
  return DefWindowProc(h, msg, w, l);
}

// The window of one page: it paints the page's background and the objects without windows of their
// own, and passes what its controls report on to the form.
LRESULT CALLBACK TabPageProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (D().waitOn && WaitStateFilter(h, msg, w, 6)) return 0;
  FormObject* page = QelformFromWindow(h);
  // Messages that arrive while no object is attached to the window get the default handling.
  if (page == nullptr) return DefWindowProc(h, msg, w, l);
  LRESULT dropAnswer = 0;
  if (HandleDropMessage(page, msg, w, l, &dropAnswer)) return dropAnswer;
  switch (msg) {
    case WM_DESTROY:
      // Reached through DestroyWindow in RemovePage too, so this is where a removed page's object
      // ends.
      if (page->hwnd == h) QelformmakeDestroyObject(page);
      return 0;
    case WM_ACTIVATE:
      QelformHandleMdiActivate(h, LOWORD(w) != WA_INACTIVE ? 1 : 0);
      return 0;
    case WM_SETFOCUS:
      // A page given the focus passes it on to its first tab stop, as a
      // dialog does, so that the keys reach a control (the mailbox's list).
      if (FormObject* stop = TabStop(page, false); stop != nullptr && stop->hwnd != nullptr) SetFocus(stop->hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(h, &ps);
      FormObject* tab = page->parent;
      TabControlData* data = tab != nullptr ? Block<TabControlData>(tab) : nullptr;
      // A page that is not current paints nothing, but BeginPaint and EndPaint still run, because
      // otherwise Windows would keep sending WM_PAINT.
      if (dc != nullptr && data != nullptr && data->currentPage == page) {
        RECT client{};
        GetClientRect(h, &client);
        QelformmakePaintBackground(dc, h, page, &client);
        for (FormObject* o = QelformNextObject(page, nullptr); o != nullptr; o = QelformNextObject(page, o)) {
          if (o->parent != nullptr && QelformIsValueGroup(o->parent)) continue;
          if (o->frameStyle != 0 && o->kind != FORM_KIND_TOOLBAR) {
            const FormExtent m = QelformGetMargins(o);
            RECT r{o->x, o->y, o->x + o->width, o->y + o->height};
            // The frame lies in the object's margin: a margin width of 6 pushes it out by 6 / 2 -
            // 1 = 2 pixels on the left and right.
            InflateRect(&r, m.width / 2 - 1, m.height / 2 - 1);
            QelviewutilTileArt(dc, &r, o->frameStyle, ColorAt(o, FORM_COLOR_42), ColorAt(o, FORM_COLOR_46),
                               ColorAt(o, FORM_COLOR_FILL));
          } else if (o->kind == FORM_KIND_GROUP && o->hwnd == nullptr &&
                     (Flag(o, FORM_FLAG_BACKGROUND_PICTURE47) || Flag(o, FORM_FLAG_BACKGROUND_COLOUR) ||
                      Flag(o, FORM_FLAG_BACKGROUND_PICTURE51) || Flag(o, 66))) {
            // A group without a window cannot paint itself, so the page draws its background here,
            // in the page's coordinates.
            const RECT r{o->x, o->y, o->x + o->width, o->y + o->height};
            QelformaidDrawTab(dc, o, &r);
          }
        }
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_DRAWITEM:
      return QelformmakeHandleNotify(h, reinterpret_cast<const DRAWITEMSTRUCT*>(l));
    case WM_CHARTOITEM: {
      FormObject* control = QelformFromWindow(reinterpret_cast<HWND>(l));
      if (control != nullptr && Flag(control, FORM_FLAG_EDITABLE_COMBO)) return 0;
      break;
    }
    case WM_COMMAND:
      QelformHandleCommand(h, LOWORD(w), l, HIWORD(w));
      break;
    case WM_CTLCOLORSTATIC:
      QelformSetControlColors(reinterpret_cast<HDC>(w), QelformFromWindow(reinterpret_cast<HWND>(l)));
      SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      break;
    case WM_RBUTTONDOWN:
      QelformFireEvent(page, h, 26, FORM_SLOT_TAB_PAGE, 0);
      break;
    default:
      break;
  }
  return DefWindowProc(h, msg, w, l);
}

}  // namespace display
