// What the core library's parts share among themselves (not exported).
#pragma once

#include <span>

#include "windows.h"

namespace qelcore {

// The core library's own module handle.
HINSTANCE CoreInstance();
// The application directory (of the core library's file, no trailing
// backslash; empty when unknown) and the tool directory below it.
const char* AppDirectory();
const char* ToolDirectory();

void CoreAttach(HINSTANCE instance);

// Parts of the core that start at process attach after the bus and the post
// queue (in table order), and stop in EndSubs before the bus ends.
struct AttachStep {
  const char* name;
  void (*fn)();
};
std::span<const AttachStep> AttachSteps();
std::span<const AttachStep> EndSteps();

void MemStart();
void BusStart(void* instance);
bool BusRunning();

void PostQueueStart(HINSTANCE instance);
void PostQueueEnd();

}  // namespace qelcore
