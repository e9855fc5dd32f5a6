// The views' window class "RICHCNTL" (a copy of the engine's class), the
// making of a view's window when the form asks for it, and the view
// window's procedure, which hands every message to the engine and frees
// the view when its window goes.
#include <cstring>

#include "qel/database.h"
#include "qel/display.h"
#include "qel/trace.h"
#include "rich_strings.h"
#include "clipboard.h"
#include "print_view.h"
#include "rich_tool.h"
#include "style_setters.h"
#include "text_insert.h"

namespace {

// Sets up the view window class and builds a view's window in a fixed order. RichRegisterClass has
// to run first, since it saves the engine's procedure that later messages are passed to.
// RichCreateViewWindow then gets the record, makes the window, configures the engine through
// messages, and last joins record and window and swaps in QELRichClassProc. From then on a message
// finds its view through the window. The smaller functions answer questions about a window's text,
// selection and scrolling.
constexpr char kClassName[] = "RICHCNTL";
constexpr DWORD kStaticStyle = 0x42000904;
constexpr DWORD kViewStyle = 0x42000100;
constexpr DWORD kEsMultiLine = 0x4, kEsAutoVScroll = 0x40, kEsAutoHScroll = 0x80;
constexpr DWORD kWsVScroll = 0x200000, kWsHScroll = 0x100000;
constexpr uint32_t kFlagNoEndScroll = 0x4000, kFlagKeepWidth = 0x10000, kFlagBit2 = 0x2;

uint32_t Flags(HWND w) { return static_cast<uint32_t>(SendMessage(w, PGM_GET_FLAGS, 0, 0)); }
void SetFlags(HWND w, uint32_t f) { SendMessage(w, PGM_SET_FLAGS, 1, f); }

// The style word of a new view window, step by step as the form asked.
DWORD AdjustStyle(DWORD style) {
  if (style & kWsVScroll) style |= kEsAutoVScroll;
  // A multi-line view gives up the horizontal bar it asked for: 0x300004 becomes 0x300044 in the
  // line above and 0x200044 here.
  if ((style & kEsMultiLine) && (style & kWsHScroll)) style &= ~kWsHScroll;
  if (style & kWsHScroll) style |= kEsAutoHScroll;
  // A multi-line view that also asked for automatic horizontal scrolling gets its bar back:
  // 0x100084 drops to 0x84 above and returns to 0x100084 here.
  if (style & kEsAutoHScroll) style |= kWsHScroll;
  // This comes after the bar has been decided, so a plain single-line view scrolls sideways
  // without showing a bar: 0 becomes 0x80, not 0x100080.
  if (!(style & kEsMultiLine)) style |= kEsAutoHScroll;
  return style;
}

}  // namespace

LRESULT CALLBACK QELRichClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  RichView* view = RichViewOfWindow(window);
  if (view) RichTool().currentView = view;
  WNDPROC engine = RichEntry_().engineProc;
  // Copy, cut and paste carry markup and pictures ("QELMAIL").
  if (view && (message == WM_COPY || message == WM_CUT)) {
    RichCopy(window, message == WM_CUT);
    return 0;
  }
  if (view && message == WM_PASTE) {
    RichPaste(window);
    return 0;
  }
  if (view && message == PG_CB_PAGE_FOOTER) {
    DrawPageFooter(view, reinterpret_cast<const PgPageRequest*>(lParam));
    return 0;
  }
  if (message == WM_DESTROY && view) {
    RichDisplay(MSG_DISPLAY_REMOVE_DRAG_HANDLERS, QelWord{DISPLAY_ADDR_NONE}, QelWordOf(window),
                reinterpret_cast<QelWord>(RichDragTracking), reinterpret_cast<QelWord>(RichDragReceive));
    // The engine ends its part first, while the view is still attached, so a message it sends
    // meanwhile still finds the record. The result is kept in r because the view may be gone by
    // the return.
    const LRESULT r = engine ? CallWindowProc(engine, window, message, wParam, lParam) : 0;
    // A view asked twice for a window keeps the newer one: the older
    // window's end only forgets that window.
    if (view->window == window) {
      RichDropView(view);
    } else {
      RichDetachView(window);
    }
    return r;
  }
  return engine ? CallWindowProc(engine, window, message, wParam, lParam)
                : DefWindowProc(window, message, wParam, lParam);
}

int RichRegisterClass() {
  RichEntryState& s = RichEntry_();
  WNDCLASS wc{};
  // Without the engine's class there is nothing to copy; the caller gets 0 and engineProc stays as
  // it was.
  if (!GetClassInfo(nullptr, "paige", &wc)) return 0;
  s.engineProc = wc.lpfnWndProc;
  // The engine's own bytes and room for the tool's; the view itself is
  // found through the view table.
  wc.cbWndExtra += 24;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.hInstance = s.programInstance;
  wc.lpszClassName = kClassName;
  // The copied class still names the engine's procedure, so a new window starts as a plain engine
  // window until RichCreateViewWindow replaces the procedure.
  return RegisterClass(&wc) != 0;
}

int RichUnregisterClass() { return UnregisterClass(kClassName, RichEntry_().programInstance) != 0; }

int32_t RichTextLength(HWND window) {
  return window ? static_cast<int32_t>(SendMessage(window, PGM_GET_TEXT_LENGTH, 0, 0)) : 0;
}

// Both results are set to 0 before the window is asked, so a null window reads as an empty
// selection at the start.
void RichGetSelection(HWND window, int32_t* begin, int32_t* end) {
  *begin = *end = 0;
  if (window) SendMessage(window, PGM_GET_SELECTION, reinterpret_cast<WPARAM>(begin), reinterpret_cast<LPARAM>(end));
}

void RichScrollToCaret(HWND window) {
  RichView* view = RichViewOfWindow(window);
  const PgRef ref = RichEngineOf(window);
  if (!view || !ref) return;
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  pgScrollToView(ref, b, 0, 0, 1, static_cast<int>(view->drawMode & 0xFFFF));
}

bool RichEscapePending(HWND window) {
  MSG msg;
  // PM_NOREMOVE leaves the key in the queue for its normal handling. Only the first waiting key
  // press is looked at, so an Escape queued behind another key is not noticed.
  return window && PeekMessage(&msg, window, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) && msg.wParam == VK_ESCAPE;
}

void RichRepaintBehindStatic(RichView* view, HWND parent) {
  if (!view || !view->staticView || !view->window) return;
  if (!parent) parent = GetParent(view->window);
  if (!parent) return;
  RECT r;
  GetWindowRect(view->window, &r);
  // A null source window means screen coordinates, and the count of 2 converts both corners of the
  // rectangle in one call.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  InvalidateRect(parent, &r, TRUE);
  UpdateWindow(parent);
}

void RichCreateViewWindow(DisplayObjectEvent* event) {
  RichFontInstalled("Arial");  // makes the list of installed families
  RichView* view = RichGetView(QelWordOf(event->object));
  if (!view) return;
  RichTool().lastCreatedView = view;
  view->inputScript = event->inputScript;

  const DWORD style = AdjustStyle(event->style);
  // The adjusted style is written back, so the caller sees what was decided and not what it asked
  // for.
  event->style = style;
  // A static view gets a fixed window style, but the adjusted style still decides further down
  // whether it is multi-line.
  const DWORD windowStyle = view->staticView ? kStaticStyle : (style | kViewStyle);
  HWND window = CreateWindow(kClassName, "", windowStyle, event->x, event->y, event->width, event->height,
                             event->parentWindow, nullptr, event->instance, nullptr);
  event->window = window;
  // On failure event->window is already null for the caller, and the view stays in the list with
  // its object.
  if (!window) {
    ErrorMsg("%s", RichString(RICH_STR_NO_WINDOW));
    return;
  }
  view->multiLine = (style & kEsMultiLine) ? 1 : 0;
  if (!view->multiLine) view->picturesAllowed = 0;
  SendMessage(window, PGM_SET_ATTRIBUTES, 0, view->multiLine ? 0x20020 : 0x20120);
  if (view->readOnly) {
    SendMessage(window, EM_SETREADONLY, 1, 0);
    SetFlags(window, Flags(window) | PG_FLAG_NO_CARET);
    SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
    const PgRef ref = RichEngineOf(window);
    // The document pointer is valid only between UseMemory and UnuseMemory, so the second call
    // belongs inside the test for a successful first.
    if (PgDoc* doc = UseMemory(ref)) {
      pgDocSetReadOnly(doc, 1);
      UnuseMemory(ref);
    }
  } else {
    SetFlags(window, Flags(window) | PG_FLAG_FOLLOW_CARET);
  }
  view->textLimit = event->charLimit;
  view->autoScroll = RichDbValue(GID_RICH_AUTO_SCROLL);
  // An editable view needs room for 24000 characters to take pictures: 23999 switches them off. A
  // read-only view is not held to this.
  if (!view->readOnly && view->textLimit < 24000) view->picturesAllowed = 0;

  RichDisplay(MSG_DISPLAY_INSTALL_DRAG_HANDLERS, QelWord{DISPLAY_ADDR_NONE}, QelWordOf(window),
              QelWordOf(event->object), reinterpret_cast<QelWord>(RichDragTracking),
              reinterpret_cast<QelWord>(RichDragReceive));
  SendMessage(window, EM_LIMITTEXT, static_cast<WPARAM>(RichTextLimit(view)), 0);
  uint32_t flags = Flags(window);
  if (view->multiLine) flags = (flags & ~kFlagNoEndScroll) | PG_FLAG_WRAP;
  else flags &= ~uint32_t{PG_FLAG_WRAP};
  flags = (flags | kFlagKeepWidth) & ~kFlagBit2;
  SetFlags(window, flags);
  SendMessage(window, PGM_RESET_INSERTION, 0, 0);
  SendMessage(window, PGM_SET_TEXT_COLOR, 0, GetSysColor(COLOR_WINDOWTEXT));
  SendMessage(window, PGM_SET_STYLE_BITS, 1, 0);

  const uint32_t base = RichDbValue(GID_RICH_BASE_SIZE);
  view->baseSize = (base == 0 || view->staticView) ? 9 : static_cast<int32_t>(base);

  RichTool().currentView = view;
  view->instance = event->instance;
  view->window = window;
  // The record is attached before the procedure is swapped, because QELRichClassProc looks the
  // view up by its window. The messages sent above went straight to the engine.
  RichAttachView(window, view);
  SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(QELRichClassProc));
  if (view->staticView) view->drawMode = view->savedDrawMode = 3;

  if (view->readOnly) {
    SendMessage(window, PGM_SET_PAGE_COLOR, 1, GetSysColor(COLOR_WINDOW));
  } else if (!view->staticView) {
    // The record is only read here. It is applied later, when the focus arrives and
    // RICH_CMD_APPLY_PREFS is posted.
    RichReadPrefs();
    if (!view->allowBackColor) SendMessage(window, PGM_SET_PAGE_COLOR, 1, RichPrefPageColor(view));
  }
  if (!view->readOnly && !view->staticView && (style & kEsAutoHScroll)) {
    const PgRef ref = RichEngineOf(window);
    PgRect page{}, vis{};
    pgAreaBounds(ref, &page, &vis);
    // The page is made 40 units wide for each allowed character, so a limit of 1000 gives a right
    // edge of 40000 for a line that scrolls sideways.
    page.right = 40 * RichTextLimit(view);
    pgSetAreaBounds(ref, &page, nullptr);
  }
  view->headerDefers = RichDbValue(GID_RICH_HEADER_DEFERS);
  view->lastColor = view->lastBack = view->lastSize = view->lastPtSize = -1;
}
