// Input as the user gives it: key presses, typed characters, mouse moves and
// clicks. Tests inject it here; the X11 display backend feeds the same calls.
//
// Injected input goes into the one hardware input queue of the process (any
// thread may inject). It becomes WM_KEYDOWN, WM_CHAR, WM_MOUSEMOVE and the
// rest when the thread of the window it is meant for next reads its message
// queue: keys go to the focus window (or the active window), mouse input to
// the window that has the capture or else the one under the cursor.
#pragma once

#include "win/base.h"

#define QEL_PLATFORM_API extern "C" __attribute__((visibility("default")))

// One notch of the mouse wheel, the delta unit of WM_MOUSEWHEEL.
#ifndef WHEEL_DELTA
#define WHEEL_DELTA 120
#endif

// A key goes down or up. vk is a virtual key (VK_*, 'A'..'Z', '0'..'9');
// extended marks the keys of the extended keyboard part (arrows, Insert,
// Delete, Home, End, Page Up/Down, right Ctrl/Alt). The scan code is the
// standard one of the key.
QEL_PLATFORM_API void QelInputKey(UINT vk, BOOL down);
// Down then up.
QEL_PLATFORM_API void QelInputKeyPress(UINT vk);
// Types the characters of text: each one is pressed with Shift where the
// US keyboard needs it, so that TranslateMessage gives WM_CHAR for it.
QEL_PLATFORM_API void QelInputText(const char* text);
// Moves the cursor to the screen point.
QEL_PLATFORM_API void QelInputMouseMove(int x, int y);
// A mouse button (VK_LBUTTON, VK_RBUTTON, VK_MBUTTON) goes down or up at the
// cursor's position.
QEL_PLATFORM_API void QelInputMouseButton(UINT button, BOOL down);
// The wheel turns by delta (120 a notch; positive away from the user) at
// the cursor's position: WM_MOUSEWHEEL for the window under the cursor.
QEL_PLATFORM_API void QelInputMouseWheel(int delta);
// Moves to (x, y), then presses and releases the button there.
QEL_PLATFORM_API void QelInputClick(int x, int y, UINT button);
// The same for input that carries its own time stamp, in milliseconds of
// the clock of its source (an X server's event time): the messages made
// from it carry that time (GetMessageTime), and double clicks are timed by
// it. Input injected without one carries the tick count (GetTickCount) of
// its injection. Clicks whose times come from different clocks never pair
// into a double click.
QEL_PLATFORM_API void QelInputKeyAt(UINT vk, BOOL down, DWORD time);
QEL_PLATFORM_API void QelInputTextAt(const char* text, DWORD time);
QEL_PLATFORM_API void QelInputMouseMoveAt(int x, int y, DWORD time);
QEL_PLATFORM_API void QelInputMouseButtonAt(UINT button, BOOL down, DWORD time);
QEL_PLATFORM_API void QelInputMouseWheelAt(int delta, DWORD time);
// Number of injected events that no message loop has taken yet.
QEL_PLATFORM_API int QelInputPending(void);
// Drops every pending injected event and forgets the pressed keys and
// buttons (between tests).
QEL_PLATFORM_API void QelInputReset(void);
