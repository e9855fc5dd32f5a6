// Place texts kept for the host forms that launch them (messages 37 and
// 48): the text is copied, the title is the caller's pointer.
#include <string>

#include "outside_calls.h"
#include "qel/wait_state.h"
#include "service_parts.h"

namespace org {

namespace {

bool g_hasText = false;
std::string g_text;
const char* g_title = nullptr;

}  // namespace

void KeepTextAndOpen(const char* text, const char* title, uint32_t form) {
  TurnWaitOn();
  g_hasText = text != nullptr;
  g_text = text != nullptr ? text : "";
  g_title = title;
  OpenForm(form);
}

const char* KeptLaunchText() { return g_hasText ? g_text.c_str() : nullptr; }
const char* KeptLaunchTitle() { return g_title; }

void ForgetKeptTexts() {
  g_hasText = false;
  g_text.clear();
  g_title = nullptr;
}

}  // namespace org
