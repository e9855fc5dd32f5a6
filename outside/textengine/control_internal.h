// The record of one "paige" window.
#pragma once

#include "engine_internal.h"

namespace pg {

struct Control {
  HWND hwnd = nullptr;
  Doc* doc = nullptr;
  uint32_t flags = 0;       // PG_FLAG_*
  uint32_t attributes = 0;  // PG_ATTR_*
  uint32_t parOptions = 0;
  HFONT font = nullptr;
  int32_t limit = 0;
  bool readOnly = false;
  bool modified = false;
  bool focus = false;
  bool tracking = false;
  bool caretMade = false;
  int32_t caretHeight = 0;
  // The scroll bars the window was made with (WS_VSCROLL, WS_HSCROLL): a
  // bar hidden while nothing scrolls is still kept up to date, so that it
  // comes back when the text outgrows the window.
  LONG bars = 0;
};

void SetControlDefaults(const char* face, HBRUSH brush);
LRESULT CALLBACK PaigeWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace pg
