// What the tool's entry points share with the interpreter.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

namespace qelscript {

// SVC_SCRIPT (script_service.cpp).
QelWord ScriptHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
// Stops a running script without telling its caller and forgets it.
void ScriptReset();

}  // namespace qelscript
