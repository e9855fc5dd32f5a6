// Qelformaid: the display tool's aids over the store.
#include "qelformaid.h"

void QelformaidInit(GlobalEnv*, QelWord, uint32_t, HINSTANCE) {}
void QelformaidStartup(void) {}
void QelformaidShutdown(void) {}

LRESULT CALLBACK QelformaidClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void QelformaidRedrawAll(void) {
  for (FormObject* f = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); f != nullptr;
       f = QelformNextOfKind(nullptr, f, FORM_KIND_FORM)) {
    if (f->hwnd != nullptr && IsWindow(f->hwnd)) InvalidateRect(f->hwnd, nullptr, TRUE);
  }
}

HWND QelformaidGetModalWindow(void) {
  for (FormObject* f = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); f != nullptr;
       f = QelformNextOfKind(nullptr, f, FORM_KIND_FORM)) {
    if (QelformTestFlag(f, FORM_FLAG_MODAL) && f->hwnd != nullptr && IsWindowVisible(f->hwnd)) return f->hwnd;
  }
  return nullptr;
}
