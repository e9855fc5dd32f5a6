// Scripted answers for the common dialogs, printing output and the log of
// ShellExecute calls.
//
// A common dialog shown headless takes the first queued operator answer of
// kind QEL_UI_COMMONDIALOG (plat/operator.h); without one it is cancelled.
// QelCommonDialogQueue queues such an answer that fills the dialog as a
// person would (types the file name, picks the filter, colour, font or
// copies) and presses OK. When the dialog refuses OK (a file that must exist
// does not, an overwrite prompt answered No) the answer presses Cancel next.
#pragma once

#include <cstdint>

#include "win/base.h"
#include "win/gdi.h"

#ifndef QEL_PLATFORM_API
#define QEL_PLATFORM_API extern "C" __attribute__((visibility("default")))
#endif

struct QelCommonDialogAnswer {
  const char* titleContains;  // null: any common dialog
  // File dialogs: the text typed into the name box (a name, a path, or
  // several quoted names with multiple selection); filterIndex picks the
  // filter (1-based, 0 keeps the one shown).
  const char* fileName;
  int filterIndex;
  // Colour dialog.
  COLORREF color;
  // Font dialog: face (null keeps the one shown), point size (0 keeps it),
  // weight (0 keeps it), italic.
  const char* faceName;
  int pointSize;
  int weight;
  int italic;
  // Print dialog: copies (0 keeps 1), from and to page (0: all pages).
  int copies;
  int fromPage;
  int toPage;
  // Nonzero presses Cancel after filling instead of OK.
  int cancel;
};

// Queues the answer (strings are copied).
QEL_PLATFORM_API void QelCommonDialogQueue(const QelCommonDialogAnswer* answer);
// Shorthands: a file name; a colour.
QEL_PLATFORM_API void QelCommonDialogQueueFile(const char* fileName);
QEL_PLATFORM_API void QelCommonDialogQueueColor(COLORREF color);

// ---- printing ----

// The printer every printer DC draws on: "Qelora Printer", a Letter page at
// 300 dots per inch (2550 x 3300 printable, 2550 x 3300 physical, no offset).
#define QEL_PRINTER_NAME "Qelora Printer"

// Each finished page is written as a PNG file <doc>-<page>.png into this
// folder (a Windows path or a host path), and beside it <doc>-<page>.txt,
// the record of the text drawn on the page: one line per piece of text
// drawn (each line of a DrawText, each run of a TextOut), "x y text" with
// the device position of the text's top-left corner and the text with "\",
// line breaks and tabs written as "\\", "\n", "\r" and "\t". Default: the
// folder PRINTED in the Windows directory. null restores the default.
QEL_PLATFORM_API void QelPrinterSetOutputDir(const char* dir);
// The folder in use, as a host path (valid until the next call).
QEL_PLATFORM_API const char* QelPrinterOutputDir(void);
// The host path of the last page written ("" when none).
QEL_PLATFORM_API const char* QelPrinterLastPage(void);

// ---- ShellExecute ----

// One recorded call.
struct QelShellExecuteEntry {
  const char* operation;   // "" for a null operation
  const char* file;
  const char* parameters;
  const char* directory;
  int showCmd;
  int result;              // what ShellExecute answered
  int launched;            // nonzero when the desktop's opener was started
};

// Whether ShellExecute may start the desktop's opener (xdg-open, only when
// it exists and a display is set). Default: off; every call is only
// recorded and answered as a success when the file can be opened.
QEL_PLATFORM_API void QelShellExecuteSetLaunch(int launch);
QEL_PLATFORM_API int QelShellExecuteLogCount(void);
// 0 when index is out of range; the strings stay valid until the log is cleared.
QEL_PLATFORM_API int QelShellExecuteLogEntry(int index, QelShellExecuteEntry* entry);
QEL_PLATFORM_API void QelShellExecuteLogClear(void);

// ---- dropping files ----

// Drops files on hwnd as the shell does: posts WM_DROPFILES with an HDROP
// (point in client coordinates). FALSE when hwnd does not accept files
// (DragAcceptFiles) or is not a window.
QEL_PLATFORM_API BOOL QelDropFiles(HWND hwnd, const char* const* files, int count, POINT point);

// ---- for the drawing library ----
// CreateDC with the driver "WINSPOOL" or the device QEL_PRINTER_NAME makes
// a printer DC; GetDeviceCaps answers the printer's values for it.
namespace plat {
// A new printer DC (a white Letter page at 300 dpi); null on failure.
HDC PrinterCreateDc();
// True when dc is a printer DC; *value is then its answer to index.
bool PrinterDeviceCaps(HDC dc, int index, int* value);
// True for the names CreateDC accepts for the printer.
bool PrinterIsName(const char* driver, const char* device);
// Notes text drawn on dc at device position (x, y) when dc is a printer DC.
// Called by the drawing code, which holds its lock meanwhile.
void PrinterNoteText(HDC dc, int x, int y, const char* text, int length);
}  // namespace plat
