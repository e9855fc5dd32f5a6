// The set-up library's interface with the installer that loads it: the
// installer's variable block, handed to every export, and the exports' form.
//
// Every export takes the block as its only argument, reads its inputs from
// the installer's variables and the block's parameter text, gives its
// outputs back as variables or files, and returns 1 (yes, done) or 0 (no,
// failed). The block and everything it points to stay the installer's; the
// library only reads it and writes into its value slots.
#pragma once

#include <cstdint>

#include "windows.h"

struct InstallerVars {
  uint32_t reserved0;  // not read
  HWND mainWindow;     // owner of the scan dialog, pumped during the scan, skipped by the window list
  uint32_t capacity;   // number of variable slots
  uint32_t nameWidth;  // bytes of one name slot
  uint32_t valueWidth; // bytes of one value slot
  uint32_t used;       // slots in use
  char* names;         // name slots one after another, each "%NAME%" and a zero
  char* values;        // value slots one after another, each a text and a zero
  uint8_t reserved32[8];  // not read
  const char* parameter;  // the parameter text of this call
};

// The form of every export, found by name with GetProcAddress.
typedef LONG (*InstallerExportProc)(InstallerVars* vars);
