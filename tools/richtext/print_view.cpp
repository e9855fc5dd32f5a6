// Printing a view: the printer chosen with the common print dialog, the
// pages laid out by the text engine at the printer's resolution, copy after
// copy, a modeless "Printing..." dialog whose Cancel ends the job, and a
// footer on every page with the date, the service, the screen name and the
// page number.
#include "print_view.h"

#include <cstdio>
#include <cstring>

#include "exchange_strings.h"
#include "qel/crash_context.h"
#include "qel/global_env.h"
#include "qel/services.h"
#include "qellocale.h"
#include "plat/dialog_template.h"
#include "rich_strings.h"
#include "rich_tool.h"

namespace {

// Prints a view's text to a printer DC and shows a dialog that can cancel the job. RichPrintView
// takes the DC and copy count from the event's record and hands them to PrintView, which runs the
// copies and calls PrintPage between StartPage and EndPage. The callbacks share one PrintState:
// PrintDlgProc sets its abort flag, AbortProc reports the flag to the system, and PrintView's
// loops end on it. PrintView must store the view, rectangle and page number there before each
// page, because DrawPageFooter reads them while the engine prints.
constexpr int32_t kMarginLeft = 10, kMarginTop = 70, kMarginRight = 10, kMarginBottom = 20;
constexpr int32_t kAreaRightInset = 40;
constexpr uint32_t kPrintAttributes = 0x20028;
constexpr WORD kTitleItem = 501;

// The "Printing..." dialog (500).
const QelDialogItemTemplate kPrintingItems[] = {
    QelDlgText("Sending document", 502, 10, 8, 140, 9),
    QelDlgText("", kTitleItem, 10, 20, 140, 9),
    QelDlgText("to print spooler.", 503, 10, 32, 140, 9),
    QelDlgButton("Cancel", IDCANCEL, 55, 48, 50, 14, BS_DEFPUSHBUTTON),
};
const QelDialogTemplate kPrinting = QelDialogOf("Printing...", 0, 0, 160, 70, kPrintingItems,
                                                DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, "MS Sans Serif", 8);

// Tool-wide print state: one job at a time.
struct PrintState {
  HWND owner = nullptr;
  HWND dialog = nullptr;
  // Set by PrintDlgProc and cleared by PrintView at the start of a job.
  bool abort = false;
  PRINTDLG record{};
  // Kept from one print dialog to the next, so that it opens with the printer and settings chosen
  // last.
  HGLOBAL devMode = nullptr, devNames = nullptr;
  RichView* view = nullptr;  // the view being printed, its page's rectangle and number
  RECT printRect{};
  int32_t pageNumber = 0;
};
// The system calls AbortProc and PrintDlgProc without a pointer of ours, so they reach the job
// through this one object, built on first use.
PrintState& State() {
  static PrintState s;
  return s;
}

}  // namespace

extern "C" HDC GetPrinterDC(DWORD flags) {
  PrintState& s = State();
  PRINTDLG& pd = s.record;
  pd = PRINTDLG{};
  pd.lStructSize = PRINTDLG_SIZE_PACKED32;
  pd.hwndOwner = s.owner;
  pd.hDevMode = s.devMode;
  pd.hDevNames = s.devNames;
  pd.Flags = flags;
  pd.nFromPage = pd.nToPage = 0;
  pd.nMaxPage = 32000;
  pd.nCopies = 1;
  if (!PrintDlg(&pd)) return nullptr;
  // The dialog may have replaced either block, so the handles are taken back before anything else
  // can return.
  s.devMode = pd.hDevMode;
  s.devNames = pd.hDevNames;
  // The dialog makes a DC only when flags ask for one; otherwise one is built below from the
  // device names.
  if (pd.hDC) return pd.hDC;
  if (!pd.hDevNames) return nullptr;
  const auto* names = static_cast<const char*>(GlobalLock(pd.hDevNames));
  if (!names) return nullptr;
  DEVNAMES dn;
  std::memcpy(&dn, names, sizeof dn);
  const void* mode = pd.hDevMode ? GlobalLock(pd.hDevMode) : nullptr;
  // The offsets in DEVNAMES count from the start of the block, so the block has to stay locked
  // until CreateDC has read the strings.
  HDC dc = CreateDC(names + dn.wDriverOffset, names + dn.wDeviceOffset, names + dn.wOutputOffset, mode);
  if (mode) GlobalUnlock(pd.hDevMode);
  GlobalUnlock(pd.hDevNames);
  return dc;
}

// The owner window is disabled and the dialog is modeless, so a click on Cancel is handled only if
// messages are pumped here. The loop stops as soon as abort is set, and the FALSE answer makes the
// system drop the job.
extern "C" BOOL CALLBACK AbortProc(HDC, int) {
  PrintState& s = State();
  MSG msg;
  while (!s.abort && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // IsDialogMessage gives the modeless dialog its keyboard handling, such as Tab, Enter and Esc;
    // a message it takes must not be dispatched again.
    if (!s.dialog || !IsDialogMessage(s.dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return s.abort ? FALSE : TRUE;
}

// Only records the cancel. The dialog stays up until PrintView destroys it after the job.
extern "C" INT_PTR CALLBACK PrintDlgProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) return 1;
  if (message == WM_COMMAND) {
    State().abort = true;
    return 1;
  }
  return 0;
}

// The length of the text is not known beforehand, so lastPage starts at 9999 and is lowered when
// the engine reports no more text. With three pages, the call for page 3 sets lastPage to 3,
// currentPage becomes 4, and the answer is 0.
int PrintPage(HWND viewWindow, PgRef engine, PgPrintJob* job) {
  if (job->lastPage == 0) job->lastPage = 9999;
  if (job->currentPage > job->lastPage) return 0;
  if (PgDoc* doc = UseMemory(engine)) {
    pgDocSetPortWindow(doc, viewWindow);
    UnuseMemory(engine);
  }
  PgDoc* doc = UseMemory(engine);
  if (!doc) return 0;
  PgPort port{};
  pgDocGetPort(doc, &port);
  port.device = job->dc;
  // Horizontal resolution goes in the high 16 bits and vertical in the low 16: 600 by 600 dpi
  // gives 0x02580258.
  port.resolution = job->resolution ? job->resolution
                                    : static_cast<uint32_t>(GetDeviceCaps(job->dc, LOGPIXELSX)) << 16 |
                                          static_cast<uint32_t>(GetDeviceCaps(job->dc, LOGPIXELSY) & 0xFFFF);
  port.scaling = 1;
  pgDocSetPrinting(doc, &port);
  PgRect rect{};
  RectToRectangle(&job->page, &rect);
  rect.left += kMarginLeft;
  // The bottom margin of 20 leaves the strip in which DrawPageFooter puts its rule (15 above the
  // edge) and its text (from 10 above the edge).
  rect.top += kMarginTop;
  rect.right -= kMarginRight;
  rect.bottom -= kMarginBottom;
  if (job->currentPage == 0) job->currentPage = 1;
  job->position = pgFindPage(engine, job->currentPage, &rect);
  if (!pgPrintToPage(engine, &port, job->position, &rect, 1)) job->lastPage = job->currentPage;
  job->currentPage++;
  const int more = job->currentPage <= job->lastPage ? 1 : 0;
  // Ends printing mode before the document is released, so that the engine stops using the
  // printer's port.
  pgDocSetPrinting(doc, nullptr);
  UnuseMemory(engine);
  return more;
}

void DrawPageFooter(RichView* view, const PgPageRequest* page) {
  PrintState& s = State();
  // Requests for any view but the one being printed draw nothing; PrintView clears s.view after
  // the last page.
  if (!page || !page->dc || view != s.view) return;
  HDC dc = page->dc;
  const RECT& r = s.printRect;
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  MoveToEx(dc, page->page.left, r.bottom - 15, nullptr);
  LineTo(dc, r.right - kAreaRightInset, r.bottom - 15);
  HFONT font = CreateFont(9, 0, 0, 0, 700, 0, 0, 0, 1, 0, 0, 0, 0x20, RichString(RICH_STR_FACE));
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  char date[QELLOCALE_DATE_SIZE] = "";
  QellocaleFormatToday(date);
  char name[64] = "";
  GetLastname(name);
  char text[256];
  std::snprintf(text, sizeof text, "%s%s: %s%s %d", date, RichString(RICH_STR_FOOTER_NAME), name,
                RichString(RICH_STR_FOOTER_PAGE), static_cast<int>(s.pageNumber));
  RECT box{page->page.left, r.bottom - 10, r.right, r.bottom};
  DrawText(dc, text, -1, &box, DT_CENTER);
  // The old font and pen go back into the DC first, because GDI objects must not be deleted while
  // selected.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  DeleteObject(font);
  DeleteObject(pen);
}

void PrintView(HDC dc, uint32_t copies, HWND owner, HWND titleWindow, RichView* view, HWND viewWindow, HINSTANCE) {
  const PgRef engine = RichEngineOf(viewWindow);
  if (!engine) return;
  PrintState& s = State();
  s.owner = owner;
  char title[128];
  std::snprintf(title, sizeof title, "%s", RichString(RICH_STR_PRINT_TITLE));
  const size_t used = std::strlen(title);
  char windowText[81] = "";
  if (titleWindow) GetWindowText(titleWindow, windowText, sizeof windowText);
  // The window's text is appended behind the title words, cut to the room left in the buffer.
  std::snprintf(title + used, sizeof title - used, "%s", windowText);
  if (dc) {
    UpdateWindow(viewWindow);
    // The display setting is saved here and put back after the job.
    const LRESULT display = SendMessage(viewWindow, PGM_GET_DISPLAY, 0, 0);
    SendMessage(viewWindow, PGM_SET_DISPLAY, 0, 0);
    // Disabling the owner keeps the member out of the text while the message pump runs, as a modal
    // dialog would.
    if (owner) EnableWindow(owner, FALSE);
    s.dialog = CreateDialogIndirect(RichTool().module, &kPrinting, owner, PrintDlgProc);
    if (s.dialog) {
      SetDlgItemText(s.dialog, kTitleItem, windowText);
      ShowWindow(s.dialog, SW_SHOW);
      UpdateWindow(s.dialog);
    }
    PgPrintJob job{};
    job.dc = dc;
    SendMessage(viewWindow, PGM_PREPARE_PRINT_JOB, 0, reinterpret_cast<LPARAM>(&job));
    // Without this, a job cancelled earlier would keep the copy loop from starting.
    s.abort = false;
    job.marginLeft = kMarginLeft;
    job.marginTop = kMarginTop;
    job.marginRight = kMarginRight;
    job.marginBottom = kMarginBottom;
    PgRect savedPage{}, savedVis{};
    // The engine's page area is replaced by the printer page for the job, so the screen's own area
    // is saved for restoring afterwards.
    pgAreaBounds(engine, &savedPage, &savedVis);
    PgRect area{};
    RectToRectangle(&job.page, &area);
    area.right -= kAreaRightInset;
    pgSetAreaBounds(engine, &area, nullptr);
    const int16_t firstPage = job.currentPage;
    SetAbortProc(dc, AbortProc);
    DOCINFO info{};
    info.cbSize = 20;
    info.lpszDocName = title;
    StartDoc(dc, &info);
    s.record.nCopies = static_cast<WORD>(copies);
    SendMessage(viewWindow, PGM_SET_ATTRIBUTES, 0, kPrintAttributes);
    s.view = view;
    // Cancel ends the whole job, not only the copy being printed.
    for (uint32_t copy = 0; copy < copies && !s.abort; copy++) {
      // Each copy starts again at the first page, while lastPage keeps the value found during the
      // copy before.
      job.currentPage = firstPage;
      for (;;) {
        s.printRect = job.page;
        s.pageNumber = job.currentPage;
        StartPage(dc);
        const int more = PrintPage(viewWindow, engine, &job);
        const int ended = EndPage(dc);
        // The page is closed before any test. EndPage answers zero or less on an error or abort,
        // which ends this copy.
        if (ended <= 0 || s.abort || !more) break;
      }
    }
    s.view = nullptr;
    EndDoc(dc);
    SendMessage(viewWindow, PGM_SET_DISPLAY, static_cast<WPARAM>(display), 0);
    pgSetAreaBounds(engine, &savedPage, &savedVis);
    // The owner is enabled before the dialog is destroyed; otherwise the system would activate
    // some other window in its place.
    if (owner) EnableWindow(owner, TRUE);
    if (s.dialog) DestroyWindow(s.dialog);
    s.dialog = nullptr;
    DeleteDC(dc);
  }
  InvalidateRect(viewWindow, nullptr, TRUE);
  UpdateWindow(viewWindow);
}

void RichPrintView(DisplayObjectEvent* event) {
  RichView* view = event ? RichViewOfObject(QelWordOf(event->object)) : nullptr;
  if (!view || !view->window) return;
  auto dc = reinterpret_cast<HDC>(RichFile(MSG_FILE_GET, event->fileHandle, QelWord{RICH_FIELD_PRINT_DC}));
  if (dc) {
    const auto copies = static_cast<uint32_t>(RichFile(MSG_FILE_GET, event->fileHandle, QelWord{RICH_FIELD_PRINT_JOB}));
    HWND parent = GetParent(view->window);
    GlobalEnv* env = GetGlobalEnv();
    // A copy count of 0 prints one copy. The frame window is preferred as owner, while the view's
    // parent supplies the title.
    PrintView(dc, copies ? copies : 1, env && env->hwndFrame ? env->hwndFrame : parent, parent, view, view->window,
              view->instance);
  }
  event->answer = 1;
}
