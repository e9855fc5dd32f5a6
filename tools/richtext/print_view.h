// Printing a view through the text engine, with the exports the system
// knows by name: GetPrinterDC, AbortProc and PrintDlgProc.
#pragma once

#include <cstdint>

#include "rich_view.h"

extern "C" {
// Runs the common print dialog (owner: the window of the last print job)
// and answers a printer DC the caller deletes, or 0 when cancelled.
__attribute__((visibility("default"))) HDC GetPrinterDC(DWORD flags);
// Pumps messages between pages; 0 once the member cancelled.
__attribute__((visibility("default"))) BOOL CALLBACK AbortProc(HDC dc, int code);
// The "Printing..." dialog: any command (its Cancel button) cancels.
__attribute__((visibility("default"))) INT_PTR CALLBACK PrintDlgProc(HWND dialog, UINT message, WPARAM wParam,
                                                                     LPARAM lParam);
}

// Prints copies of the view's text to dc (0: only repaints the view) and
// deletes dc. Cancel in the dialog ends the job.
void PrintView(HDC dc, uint32_t copies, HWND owner, HWND titleWindow, RichView* view, HWND viewWindow,
               HINSTANCE instance);
// One page of the job; nonzero while more pages follow.
int PrintPage(HWND viewWindow, PgRef engine, PgPrintJob* job);
// The footer of the page being printed (the engine's page callback).
void DrawPageFooter(RichView* view, const PgPageRequest* page);
