// The two small pop-up windows of the tool: the balloon that shows a link's
// address over a view, and the progress bar with its "Abort" button while
// a message's pictures arrive. At most one of each exists at a time.
#pragma once

#include "windows.h"

HWND RichShowBalloon(HWND owner, HINSTANCE instance, DWORD delay, const char* text);
// Nonzero: one tick (the balloon shows after more than 4); 0 closes it.
void RichBalloonTick(int show);
HWND RichBalloonWindow();
// The text the balloon shows (0 when none).
const char* RichBalloonText();
HWND RichShowProgress(HWND parent, HINSTANCE instance);
void RichSetProgressText(const char* text);
void RichCloseProgress();
HWND RichProgressWindow();
const char* RichProgressText();
// Set when the member pressed Abort.
int& RichProgressAborted();

extern "C" {
__attribute__((visibility("default"))) LRESULT CALLBACK BalloonWndProc(HWND, UINT, WPARAM, LPARAM);
__attribute__((visibility("default"))) LRESULT CALLBACK TrackWndProc(HWND, UINT, WPARAM, LPARAM);
}
