// Qelnicset, the outside library that installs the dial-up network
// adapter, as the set-up library loads it: three optional calls found by
// name.
//
// This stand-in installs nothing. Each call appends a line to the file that
// $QEL_NICSET_LOG names (when set) - "do_not_reboot <value>",
// "install_qelmac <owner window as a number> <current folder>",
// "check_reboot_flag" - and check_reboot_flag answers 1 when
// $QEL_NICSET_REBOOT is "1", else 0. Builds made with
// QEL_NICSET_WITHOUT_DO_NOT_REBOOT, QEL_NICSET_WITHOUT_INSTALL or
// QEL_NICSET_WITHOUT_CHECK_REBOOT lack that call.
#pragma once

#include "windows.h"

extern "C" {
// Asks the library not to restart Windows by itself (value 1).
int do_not_reboot(int value);
// Installs the adapter; owner owns anything it shows. 1.
int install_qelmac(HWND owner);
// Nonzero when Windows must be restarted for the adapter to work.
int check_reboot_flag(void);
}
