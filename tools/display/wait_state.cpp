// The display wait state: the cursor shown while the core's wait state is
// on and the cursor state the class procedures consult.
#include "display_internal.h"

namespace display {

namespace {

constexpr LPCSTR kModalCursor = "MODAL_CURSOR";

HCURSOR ModalCursor() {
  State& d = D();
  if (d.modalCursor == nullptr) d.modalCursor = LoadCursor(d.module, kModalCursor);
  return d.modalCursor;
}

void Show(LPCSTR standard) { SetCursor(LoadCursor(nullptr, standard)); }

// The cursors of SetModalCursor: choice, cursor (0: the modal cursor),
// cursor state; `waitWins` rows show the wait cursor instead while the mode
// has its wait bit.
struct CursorRow {
  uint16_t choice;
  LPCSTR cursor;
  uint16_t state;
  bool waitWins;
};
const CursorRow kCursors[] = {
    {0, IDC_WAIT, CURSOR_STATE_WAIT, false},   {2, IDC_WAIT, CURSOR_STATE_WAIT, false},
    {1, IDC_ARROW, CURSOR_STATE_ARROW, true},  {3, nullptr, CURSOR_STATE_MODAL, false},
    {5, IDC_IBEAM, CURSOR_STATE_IBEAM, true},
};

// The cursor of a wait mode's low byte, first match wins; 0 keeps it.
struct ModeCursor {
  uint32_t bit;
  LPCSTR cursor;  // 0: the modal cursor
};
const ModeCursor kModeCursors[] = {
    {DISPLAY_WAIT_CURSOR_MODAL, nullptr},
    {DISPLAY_WAIT_CURSOR_WAIT, IDC_WAIT},
    {DISPLAY_WAIT_CURSOR_ARROW, IDC_ARROW},
    {DISPLAY_WAIT_CURSOR_IBEAM, IDC_IBEAM},
};

}  // namespace

void TurnModalStateOn(uint32_t mode) {
  State& d = D();
  d.waitMode = mode;
  if (mode == 0) {
    d.waitOn = false;
    Show(IDC_ARROW);
    ToolbarWaitChanged(false);
    return;
  }
  d.waitOn = true;
  for (const ModeCursor& m : kModeCursors) {
    if ((mode & m.bit) == 0) continue;
    if (m.cursor == nullptr) {
      SetCursor(ModalCursor());
    } else {
      Show(m.cursor);
    }
    break;
  }
  ToolbarWaitChanged(true);
}

void SetModalCursor(uint16_t choice) {
  State& d = D();
  if (choice == 7) {
    if (d.modalCursor != nullptr) DestroyCursor(d.modalCursor);
    d.modalCursor = nullptr;
    return;
  }
  for (const CursorRow& row : kCursors) {
    if (row.choice != choice) continue;
    if (row.waitWins && (d.waitMode & DISPLAY_WAIT_CURSOR_WAIT) != 0) {
      Show(IDC_WAIT);
      d.cursorState = CURSOR_STATE_WAIT;
    } else {
      if (row.cursor == nullptr) {
        SetCursor(ModalCursor());
      } else {
        Show(row.cursor);
      }
      d.cursorState = row.state;
    }
    return;
  }
}

}  // namespace display
