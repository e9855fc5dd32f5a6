// What saving and opening window contents share (file_open.cpp,
// file_save.cpp, image_data.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "display_internal.h"
#include "qel/bus.h"
#include "qel/packed_dib.h"
#include "qel/services.h"

namespace display {

// Forms opened for files: the text window (its edit field RID 1) and the
// picture window (its image RID 1, its zoom text RID 17).
enum : uint32_t { kGidTextWindow = 0x002000E9, kGidPictureWindow = 0x002007A8 };
enum : uint32_t { kVarTakesFileName = 101, kVarLastPicture = 100 };

// The file service (SVC_FILE) with word arguments.
template <typename... A>
QelWord FileService(uint16_t msg, A... args) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, msg, &result, sizeof...(A), QelWord(args)...);
}

// The picture type id when a picture window was opened, else 0.
uint32_t OpenFileInWindow(QelWord handle, const char* path);
// Gives form the name of the handle's file when its variable 101 asks.
void SetFormFileName(QelWord handle, FormObject* form);
uint32_t ConfirmOpenAsText();
// ZIQ data decoded by the player into *out (a packed DIB the caller frees
// with Mem_EasyFree2); width and height 0 keep the picture's own size.
uint32_t DecodeZiqToDib(PackedDib** out, const uint8_t* data, uint32_t length, uint32_t width, uint32_t height);

// The encoded bytes the picture of object keeps for saving it unchanged
// (valid until the picture changes); empty when it keeps none.
std::span<const uint8_t> ImageKeptBytes(FormObject* object);
// True while the picture of object is the file at its state's path as it
// was loaded from it (neither changed nor replaced since).
bool ImagePathIsPicture(FormObject* object);

}  // namespace display
