// What the files of the image control share: the fields of an object's
// image state, the one mouse action of the tool, and the operations the
// atoms, the mouse and the paint call on each other.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "display_internal.h"
#include "qel/display.h"
#include "qel/form_object.h"
#include "qelform.h"

namespace display {
namespace img {

// Offsets of DisplayImageState besides those of qel/display.h.
enum : uint32_t {
  kSharpen = 272,
  kBrightness = 274,
  kContrast = 276,
  kRotation = 278,
  kWord284 = 284,
  kPaletteValue = 296,
  kPendingLength = 300,
  kValue304 = 304,
  kColumns = 308,
  kRows = 312,
  kOffsetX = 316,
  kOffsetY = 320,
  kMarkValue = 324,
  kCrop = 328,
  kValue348 = 348,
};
// Flag bits of the state's first word.
enum : uint32_t {
  kFit = 0x1,
  kNoAutoColor = 0x2,
  kFreed = 0x8,
  kCropAllowed = 0x40,
  kCropPermanent = 0x80,
  kCropFrame = 0x400,
  kCropShown = 0x1000,
  kDrawn = 0x2000,
  kGrey = 0x4000,
  kAltCodec = 0x8000,
  kEraseOnce = 0x20000,
  kPendingWhole = 0x40000,
};
enum : uint32_t {
  kCmdErrorText = 0x8009,
  kCmdColorCheck = 0x800C,
  kCmdDecode = 0x8012,
  kCmdDecodeAlt = 0x800E,
  kMsgImageError = 25032,
  kStrImageErrorTitle = 25030,
  kStrImageOpenTitle = 25031,
};

inline uint8_t* StateOf(FormObject* o) {
  uint32_t size = 0;
  auto* state = o != nullptr ? static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, &size)) : nullptr;
  return state != nullptr && size >= DISPLAY_IMAGE_STATE_SIZE ? state : nullptr;
}
inline int16_t Get16(const uint8_t* s, uint32_t at) { return static_cast<int16_t>(FormBlockGet16(s, at)); }
inline void Set16(uint8_t* s, uint32_t at, int32_t v) { FormBlockSet16(s, at, static_cast<uint16_t>(v)); }
inline uint32_t Get32(const uint8_t* s, uint32_t at) { return FormBlockGet32(s, at); }
inline int32_t GetI32(const uint8_t* s, uint32_t at) { return static_cast<int32_t>(FormBlockGet32(s, at)); }
inline void Set32(uint8_t* s, uint32_t at, uint32_t v) { FormBlockSet32(s, at, v); }
inline uint32_t Flags(const uint8_t* s) { return Get32(s, DISPLAY_IMAGE_FLAGS); }
inline void SetFlags(uint8_t* s, uint32_t bits, bool on) {
  Set32(s, DISPLAY_IMAGE_FLAGS, on ? Flags(s) | bits : Flags(s) & ~bits);
}
inline int16_t Handle(const uint8_t* s) { return Get16(s, DISPLAY_IMAGE_HANDLE); }
// The state shows the picture handle just made for it (or none, -1) and
// owns it: the handle is freed with the state unless a window freed it
// first.
void SetPicture(uint8_t* s, int16_t handle);
inline RECT CropRect(const uint8_t* s) {
  return RECT{GetI32(s, kCrop), GetI32(s, kCrop + 4), GetI32(s, kCrop + 8), GetI32(s, kCrop + 12)};
}
inline void SetCropRect(uint8_t* s, const RECT& r) {
  Set32(s, kCrop, static_cast<uint32_t>(r.left));
  Set32(s, kCrop + 4, static_cast<uint32_t>(r.top));
  Set32(s, kCrop + 8, static_cast<uint32_t>(r.right));
  Set32(s, kCrop + 12, static_cast<uint32_t>(r.bottom));
}

// The one mouse action of the tool, from button down to button up.
struct Mouse {
  bool armed = false;  // a picture drag is armed
  POINT press{};
  FormObject* object = nullptr;
  bool cropMode = false;
  POINT anchor{};
  bool highlight = false;  // the marked region is shown
  uint8_t* hit = nullptr;  // the cell being marked
  uint8_t* cell = nullptr;  // the current cell record of the cell atoms
  bool rendered = false;  // the clipboard's picture was rendered here
};
Mouse& M();

// Shows a picture error box (texts by string id).
void ImageBox(uint32_t textId, uint32_t titleId);
// Forgets what is kept of a picture as it was, when its pixels change or
// it goes: its unadjusted pixels and the encoded bytes it keeps for saving
// (DropKeptBytes).
void ForgetOriginal(int16_t handle);
// The encoded bytes of the picture with that handle are no longer kept.
void DropKeptBytes(int16_t handle);
// Encoded bytes just decoded into the picture of o become the bytes it
// keeps when its state asks to keep them (DISPLAY_IMAGE_KEEP_BYTES); else
// it keeps none.
void KeepDecodedBytes(FormObject* o, const uint8_t* s, const uint8_t* bytes, uint32_t length);
// The whole file at the state's path (at most 64 MB, else the picture error
// box); false when it cannot be read.
bool ReadStateFile(const uint8_t* s, std::vector<uint8_t>* bytes);
// The picture of o was just made from the file at its state's path: the
// file's bytes (taken from *bytes) are kept when the state asks to keep
// them, and the file counts as the picture's bytes until the picture
// changes (ForgetOriginal) or is replaced.
void KeepFileBytes(FormObject* o, const uint8_t* s, std::vector<uint8_t>* bytes);
// The state's path was written for a load: it names the picture's file
// only once a load from it succeeds.
void PathWritten(FormObject* o);
// The crop of the crop atom.
void CropImage(FormObject* o, uint8_t* s);
// The crop button of the object's form shows whether a crop rectangle is
// shown.
void UpdateCropButton(FormObject* o, const uint8_t* s);
// Paints the object's picture into dc.
void PaintImage(HWND hwnd, HDC dc);
// Makes a picture handle from a packed DIB or the codec's decode of
// encoded bytes of format; -1 when neither gives one.
int16_t PictureFromBytes(const uint8_t* data, uint32_t length, uint16_t format);
// A copy of the picture's packed DIB (a core-memory block) and its length;
// 0 without a picture.
void* CopyPictureDib(int16_t handle, uint32_t* length);
// The collected encoded bytes of a state (a core-memory block, 0 when
// none; their length is the u32 at 300), kept beside the state since a
// pointer does not fit its 32-bit field.
uint8_t*& PendingBytes(const uint8_t* s);
// Frees the collected bytes of a state; nothing is left for a paint to
// decode.
void FreePendingBytes(uint8_t* s);
// The palette a paint selects for the state's picture, made at its last
// rebuild; 0 when the picture has none (the application's is used).
HPALETTE OwnPaletteOf(const uint8_t* s);
// Messages 8 and 9 of the image service: a rectangle of the window to a
// cell address (or to picture coordinates) and back.
void ImageRectToCells(FormObject* o, const uint8_t* s, const uint8_t* record, RECT* rect);
void ImageRectToWindow(FormObject* o, const uint8_t* s, const uint8_t* record, RECT* rect);
// Mouse messages of the image window.
LRESULT ImageMouse(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Drag handlers of image windows.
int32_t ImageDragTrack(uint32_t message, HWND window, void* reference, QelDrag* drag);

}  // namespace img
}  // namespace display
