// The record of the codec command TOOLPROC_IMG_ANNOUNCE (qel/display.h),
// broadcast to every codec before a picture is saved.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

// The file handle the picture is saved through, the picture's locked
// bitmap information, and its present type (0 when it has none on disk or
// in memory). The record is the sender's, valid during the call.
struct DisplayPictureAnnouncement {
  QelWord fileHandle;
  const void* info;
  uint16_t presentType;
};
