// The input method context: one per thread, open by default, holding the
// composition and result strings of the last composition. QelImeCompose
// plays a composition the way an input method delivers it.
#include <cstring>
#include <string>

#include "plat/ime.h"
#include "windows.h"

namespace {

// Between compositions, composition is empty and result keeps the last text until the next
// QelImeCompose or QelImeReset.
struct Context {
  bool open = true;
  std::string composition;
  std::string result;
  COMPOSITIONFORM form = {CFS_DEFAULT, {0, 0}, {0, 0, 0, 0}};
  LOGFONT font{};
};

thread_local Context g_context;

// The handle is the address of the calling thread's g_context, so Of() rejects a handle obtained
// on another thread, and windows on one thread share the same state.
HIMC Handle() { return (HIMC)&g_context; }
Context* Of(HIMC imc) { return imc == Handle() ? &g_context : nullptr; }

}  // namespace

HIMC ImmGetContext(HWND hwnd) { return IsWindow(hwnd) ? Handle() : nullptr; }

BOOL ImmReleaseContext(HWND, HIMC imc) { return Of(imc) ? TRUE : FALSE; }

// Lengths are in bytes and no terminator is written: with "hello" stored and size 4, it copies
// "hell" and returns 4.
LONG ImmGetCompositionString(HIMC imc, DWORD index, LPVOID buffer, DWORD size) {
  Context* c = Of(imc);
  if (!c) return -1;
  const std::string* s = nullptr;
  if (index == GCS_COMPSTR) s = &c->composition;
  else if (index == GCS_RESULTSTR) s = &c->result;
  else if (index == GCS_CURSORPOS) return (LONG)c->composition.size();
  else return -1;
  // A zero size or null buffer asks for the full length, so callers can size their buffer first.
  if (size == 0 || !buffer) return (LONG)s->size();
  DWORD n = (DWORD)std::min<size_t>(size, s->size());
  memcpy(buffer, s->data(), n);
  return (LONG)n;
}

BOOL ImmSetCompositionWindow(HIMC imc, LPCOMPOSITIONFORM form) {
  Context* c = Of(imc);
  if (!c || !form) return FALSE;
  c->form = *form;
  return TRUE;
}

BOOL ImmGetCompositionWindow(HIMC imc, LPCOMPOSITIONFORM form) {
  Context* c = Of(imc);
  if (!c || !form) return FALSE;
  *form = c->form;
  return TRUE;
}

BOOL ImmGetOpenStatus(HIMC imc) {
  Context* c = Of(imc);
  return c && c->open ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC imc, BOOL open) {
  Context* c = Of(imc);
  if (!c) return FALSE;
  c->open = open != FALSE;
  return TRUE;
}

BOOL ImmSetCompositionFont(HIMC imc, LPLOGFONT font) {
  Context* c = Of(imc);
  if (!c || !font) return FALSE;
  c->font = *font;
  return TRUE;
}

BOOL ImmGetCompositionFont(HIMC imc, LPLOGFONT font) {
  Context* c = Of(imc);
  if (!c || !font) return FALSE;
  *font = c->font;
  return TRUE;
}

void QelImeCompose(HWND hwnd, const char* text) {
  Context& c = g_context;
  if (!c.open || !IsWindow(hwnd) || !text) return;
  SendMessage(hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
  // The strings are set before each send because the window procedure may read them back through
  // ImmGetCompositionString while SendMessage runs.
  c.composition = text;
  c.result.clear();
  // The cast stops bytes above 0x7F from sign-extending into WPARAM; "abc" gives 0x63, empty text
  // gives 0.
  WPARAM last = *text ? (unsigned char)text[strlen(text) - 1] : 0;
  SendMessage(hwnd, WM_IME_COMPOSITION, last, GCS_COMPSTR | GCS_CURSORPOS);
  c.result = text;
  c.composition.clear();
  SendMessage(hwnd, WM_IME_COMPOSITION, last, GCS_RESULTSTR);
  SendMessage(hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
}

// The object is assigned in place, so handles already given out on this thread still match.
void QelImeReset(void) { g_context = Context{}; }
