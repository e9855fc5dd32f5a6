// What the display service's message table and its larger handlers share:
// one message as the table sees it.
#pragma once

#include <cstdint>

#include "display_internal.h"

namespace display::service {

struct ServiceCall {
  uint32_t msg = 0;
  uint32_t nargs = 0;
  const QelWord* args = nullptr;
  uint32_t flags = 0;            // the address flags
  bool none = false;             // DISPLAY_ADDR_NONE (or no arguments)
  FormObject* object = nullptr;  // the object the address resolved to
  bool noUpdate = false;         // the answer came "at once": no update step

  QelWord Word(uint32_t i) const { return args != nullptr && i < nargs ? args[i] : 0; }
  // The message's own arguments: from word 4, or word 1 without an object.
  QelWord Own(uint32_t i) const { return Word((none ? 1u : uint32_t{DISPLAY_ADDR_WORD_ARGS}) + i); }
};

using ServiceFn = QelWord (*)(ServiceCall&);
enum : uint8_t {
  kObject = 0x1,       // works on the object: nothing without one
  kNoUpdate = 0x2,     // never followed by the update step
  kForceUpdate = 0x4,  // always followed by the update step
};
struct ServiceRow {
  uint16_t msg;
  ServiceFn fn;
  uint8_t how;
};

// service_parts.cpp
QelWord SetPairWord(ServiceCall& c, uint32_t index);  // 235, 236
QelWord AddItem(ServiceCall& c);                      // 239, 242
QelWord ImageFile(ServiceCall& c);                    // 285, 289, 357
QelWord DrawImage(ServiceCall& c);                    // 293
QelWord ShowZoom(ServiceCall& c);                     // 386
// 314 and 359: a copy of a text view's text (event 27) or selection (35).
QelWord TextCopy(ServiceCall& c, uint16_t event);

}  // namespace display::service
