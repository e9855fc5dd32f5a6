// What the test's stand-ins for the registration calls saw of the display
// tool (interpose.cpp): the registration steps it made, in order, and the
// step the test makes fail.
#pragma once

#include <string>
#include <vector>

namespace interpose {

struct Record {
  std::vector<std::string> steps;  // "class <name>", "store classes", "hook <id>", "register <class> <protocol>", "proc <id>"
  int failAt = -1;                 // the step (from 0) that fails; -1 none
};
Record& R();

}  // namespace interpose
