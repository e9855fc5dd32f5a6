// PrintFile: prints a text file on the printer the member picks, page by
// page with the document's name at the top and the page number at the
// bottom, while a small dialog offers to cancel.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "page_fit.h"
#include "setup_internal.h"

using namespace qelsetup;

namespace {

// Flags of the print dialog: a device context back, one copy, no page
// numbers, no selection, no printing to a file.
constexpr DWORD kPrintFlags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_HIDEPRINTTOFILE;

// The printing dialog and its cancel flag.
HWND g_printDialog = nullptr;
// Set by PrintDialogProc and read by PrintAbortProc, so a cancel outlives the dialog window that
// took it.
bool g_cancel = false;

INT_PTR CALLBACK PrintDialogProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      g_cancel = false;
      return TRUE;
    case WM_COMMAND:
      // Any command (the Cancel button) stops the job.
      g_cancel = true;
      // The dialog is modeless, so it is destroyed here rather than ended. Clearing the handle
      // keeps the message loop, the page loop and finish from using a window that is gone.
      DestroyWindow(dialog);
      g_printDialog = nullptr;
      return TRUE;
  }
  return FALSE;
}

// PrintText holds the thread for the whole job, so this loop is what lets a Cancel click reach
// PrintDialogProc. GDI calls it during printing and PrintText calls it after each page; FALSE asks
// for the job to stop.
BOOL CALLBACK PrintAbortProc(HDC, int) {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The handle is tested again for each message, because dispatching the one before may have
    // destroyed the dialog.
    if (g_printDialog != nullptr && IsDialogMessage(g_printDialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return g_cancel ? FALSE : TRUE;
}

// Prints text; 1 when printing stopped before the end, else 0.
LONG PrintText(const char* text, HWND owner) {
  PRINTDLG pd = {};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = owner;
  pd.Flags = kPrintFlags;
  pd.nCopies = 1;
  // Closing the print dialog without printing also gives 0, the same result as a job that ran to
  // its end.
  if (!PrintDlg(&pd)) return 0;
  HDC dc = pd.hDC;
  // Copied, because LoadText's one buffer is overwritten when the page text is loaded, while the
  // name is needed for every page.
  std::string document = LoadText(IDS_PRINT_DOCUMENT);
  g_printDialog = CreateDialogParam(Instance(), MAKEINTRESOURCE(IDD_PRINTING), owner, PrintDialogProc, 0);
  if (g_printDialog != nullptr) {
    CenterWindow(g_printDialog);
    SetWindowText(g_printDialog, document.c_str());
    SetDlgItemText(g_printDialog, IDC_PRINT_DOCUMENT, document.c_str());
    if (const DEVNAMES* names = pd.hDevNames ? static_cast<const DEVNAMES*>(GlobalLock(pd.hDevNames)) : nullptr) {
      const char* base = reinterpret_cast<const char*>(names);
      SetDlgItemText(g_printDialog, IDC_PRINT_PRINTER, base + names->wDeviceOffset);
      SetDlgItemText(g_printDialog, IDC_PRINT_PORT, base + names->wOutputOffset);
      GlobalUnlock(pd.hDevNames);
    }
    ShowWindow(g_printDialog, SW_SHOW);
  }
  // Disabling the owner makes the modeless dialog act as a modal one. Finish enables it again
  // before destroying the dialog, so that activation can return to it.
  if (owner != nullptr) EnableWindow(owner, FALSE);
  SetAbortProc(dc, PrintAbortProc);
  DOCINFO info = {};
  info.cbSize = sizeof info;
  info.lpszDocName = document.c_str();
  auto finish = [&]() {
    if (owner != nullptr) EnableWindow(owner, TRUE);
    if (g_printDialog != nullptr) DestroyWindow(g_printDialog);
    g_printDialog = nullptr;
    DeleteDC(dc);
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
  };
  if (StartDoc(dc, &info) <= 0) {
    finish();
    MessageBox(nullptr, LoadText(IDS_PRINT_FAILED), nullptr, MB_OK | MB_ICONSTOP);
    return 0;
  }
  // 12 points at the device's vertical resolution, rounded.
  int pixels = (12 * GetDeviceCaps(dc, LOGPIXELSY) + 36) / 72;
  // A negative height asks for the character height without internal leading. At 600 dots per
  // inch, pixels is (7200 + 36) / 72 = 100.
  HFONT font = CreateFont(-pixels, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, "Arial");
  HGDIOBJ oldFont = SelectObject(dc, font);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  const int h = tm.tmHeight, width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  const int m = 2 * h;
  bool stopped = false;
  int page = 1;
  const char* rest = text;
  int remaining = static_cast<int>(std::strlen(text));
  while (remaining > 0 && !stopped) {
    char pageText[64];
    std::snprintf(pageText, sizeof pageText, LoadText(IDS_PAGE), page);
    if (g_printDialog != nullptr) SetDlgItemText(g_printDialog, IDC_PRINT_PAGE, pageText);
    if (StartPage(dc) <= 0) {
      stopped = true;
      break;
    }
    RECT head = {m, 0, width - m, m};
    DrawText(dc, document.c_str(), -1, &head, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The measured size must equal the body rectangle below, and both use kPageBodyFormat, or text
    // would be cut off. With h 100 on a page 4800 by 6400, m is 200 and both are 4400 by 6000. The
    // count is at least 1, so the loop always advances.
    int count = PageLength(dc, rest, remaining, width - 2 * m, height - 4 * h);
    RECT body = {m, m, width - m, height - m};
    DrawText(dc, rest, count, &body, kPageBodyFormat);
    RECT foot = {m, height - m, width - m, height};
    DrawText(dc, pageText, -1, &foot, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    // Asked directly as well, so that a cancel is noticed after each page even if GDI has not
    // called the procedure.
    if (EndPage(dc) <= 0 || !PrintAbortProc(dc, 0)) {
      stopped = true;
      break;
    }
    ++page;
    rest += count;
    remaining -= count;
  }
  // The font must be out of the device context before it is deleted.
  SelectObject(dc, oldFont);
  DeleteObject(font);
  if (stopped) {
    AbortDoc(dc);
  } else {
    EndDoc(dc);
  }
  finish();
  return stopped ? 1 : 0;
}

}  // namespace

QEL_SETUP_EXPORT LONG PrintFile(InstallerVars* vars) {
  HANDLE f = CreateFile(Parameter(vars), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  DWORD high = 0;
  DWORD size = GetFileSize(f, &high);
  // The extra byte is for the terminator that PrintText's strlen needs. A file of 4 GB or more has
  // a nonzero high part and is refused.
  char* text = high == 0 && size != INVALID_FILE_SIZE ? static_cast<char*>(std::malloc(size_t(size) + 1)) : nullptr;
  DWORD got = 0;
  bool ok = text != nullptr && (size == 0 || (ReadFile(f, text, size, &got, nullptr) && got == size));
  CloseHandle(f);
  if (!ok) {
    std::free(text);
    return 0;
  }
  text[size] = '\0';
  LONG result = PrintText(text, GetActiveWindow());
  std::free(text);
  return result;
}
