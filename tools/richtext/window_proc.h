// The view window's procedure, in front of the engine's: modes, the
// character limit and rules, links, keys, mouse, commands and the engine's
// callbacks.
#pragma once

#include <cstdint>

#include "windows.h"

extern "C" __attribute__((visibility("default"))) LRESULT CALLBACK QELRichClassProc(HWND, UINT, WPARAM, LPARAM);

// Tool-wide state of the procedure.
struct RichProcState {
  uint32_t caretMoved;
  WPARAM lastKeyDown;
  uint32_t shiftDown, ctrlDown;
  uint32_t imeStringActive;
  uint32_t dragPending;
  uint32_t doubleClickPending;
  POINT clickPoint;
  int32_t hoverChar, prevHoverChar;
  HGLOBAL exported;          // the block of command 21400
};
RichProcState& RichProc();

// The hover part of the tool's timer: the balloon over links and pictures.
void RichHoverTick(DWORD time);
