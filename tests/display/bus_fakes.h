// Fakes of other tools' bus handlers in the display tests: a table of
// (class, protocol, handler) rows registered and taken off together.
#pragma once

#include <cstddef>

#include "qel/bus.h"

struct BusFake {
  uint16_t cls;
  int16_t protocol;
  ToolHandlerProc handler;
};

template <size_t N>
void RegisterFakes(const BusFake (&fakes)[N]) {
  for (const BusFake& f : fakes) ToolRegister(f.cls, f.protocol, f.handler, nullptr, 0);
}

template <size_t N>
void UnregisterFakes(const BusFake (&fakes)[N]) {
  for (const BusFake& f : fakes) ToolUnRegister(f.cls, f.protocol, f.handler);
}
