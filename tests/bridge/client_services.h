// What the client starts before the tool, for the tests: the
// communications library, the timer events, and a runtime folder of the
// test's own where the windows of this process and of outside applications
// find each other (named to them in QEL_OUTSIDE_APP_RUNTIME).
#pragma once

#include <stdlib.h>

#include <string>

#include "bridge_files.h"
#include "plat/screen.h"
#include "qel/global_env.h"
#include "qel/timer_event.h"
#include "qelwire.h"

namespace bridgetest {

// The runtime folder.
inline std::string StartClientServices(uint32_t* timersActive) {
  QelwireInit(GetGlobalEnv());
  InitTimerSystem(timersActive);
  const std::string runtime = Scratch("/runtime");
  QelScreenSetRuntimeDir(runtime.c_str());
  setenv("QEL_OUTSIDE_APP_RUNTIME", runtime.c_str(), 1);
  return runtime;
}

}  // namespace bridgetest
