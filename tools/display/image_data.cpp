// Picture data that reaches image objects other than through a file of the
// codec's type: ZIQ files decoded by the player, encoded bytes the host
// sends in pieces (collected, or fed to a codec that decodes as they
// arrive) and shown once whole, and the encoded bytes a picture keeps for
// saving. The bytes live in a table beside the image state (the state's
// 32-bit slots cannot hold an address); an object that has left the store
// loses its entry at the next look.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "file_internal.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qelform.h"
#include "qelpict.h"
#include "qelviewutil.h"

namespace display {

namespace {

enum : uint32_t {
  kCollectedLength = 300,
  kProgressive = 0x100,
  kAltCodec = 0x8000,
  kFreedMark = 0x8,
  kCmdFeed = 0x8007,
  kCmdFinish = 0x8008,
  kCmdErrorText = 0x8009,
  kCmdFeedAlt = 0x8010,
  kCmdDecode = 0x8012,
  kCmdDecodeAlt = 0x800E,
  kCmdBeginStream = 0x8013,
  kMsgImageError = 25032,
  kStrImageErrorTitle = 25030,
  kEventDecodeFailed = 18,
  kObjShowDecoded = 18,
  kZiqWidth = 96,
  kZiqHeight = 64,
  // Encoded bytes above this size are refused with the picture error box.
  kMaxBytes = 64u << 20,
};

struct PictureBytes {
  std::vector<uint8_t> collected;  // bytes waiting to be decoded whole
  std::vector<uint8_t> kept;       // the encoded picture, kept for saving
  QelWord decodeState = 0;         // a codec's decoding as bytes arrive
};

std::unordered_map<const FormObject*, PictureBytes>& Table() {
  static std::unordered_map<const FormObject*, PictureBytes> table;
  return table;
}

PictureBytes& BytesOf(FormObject* o) {
  auto& t = Table();
  for (auto it = t.begin(); it != t.end();) {
    if (!QelformIsLive(QelWordOf(it->first)))
      it = t.erase(it);
    else
      ++it;
  }
  return t[o];
}

uint8_t* StateOf(FormObject* o, bool make) {
  uint32_t size = 0;
  auto* s = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, &size));
  if (s != nullptr && size >= DISPLAY_IMAGE_STATE_SIZE) return s;
  if (!make) return nullptr;
  s = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
  return s != nullptr && QelviewutilInitImage(s) != 0 ? s : nullptr;
}

uint32_t Flags(const uint8_t* s) { return FormBlockGet32(s, DISPLAY_IMAGE_FLAGS); }
void SetFlags(uint8_t* s, uint32_t bits, bool on) {
  FormBlockSet32(s, DISPLAY_IMAGE_FLAGS, on ? Flags(s) | bits : Flags(s) & ~bits);
}
uint16_t Format(const uint8_t* s) { return FormBlockGet16(s, DISPLAY_IMAGE_FORMAT); }
int16_t Handle(const uint8_t* s) { return static_cast<int16_t>(FormBlockGet16(s, DISPLAY_IMAGE_HANDLE)); }

void ErrorBox() {
  QEmsg(ToolString(kMsgImageError).c_str(), ToolString(kStrImageErrorTitle).c_str(), MB_TASKMODAL | MB_ICONEXCLAMATION);
}

void FreeShown(FormObject* o, uint8_t* s) {
  if (Handle(s) >= 0) IMG_delete_bitmap(Handle(s));
  FormBlockSet16(s, DISPLAY_IMAGE_HANDLE, static_cast<uint16_t>(IMG_NO_HANDLE));
  SetFlags(s, kFreedMark, true);
  QelformSetFlag(o, FORM_FLAG_CHANGED);
}

// The decoded picture record from a codec (a core memory block) becomes
// the shown picture; the object takes the picture's size when it asks for
// none or for less.
void ShowRecord(FormObject* o, uint8_t* s, BITMAPINFOHEADER* record) {
  QelformSetFlag(o, FORM_FLAG_CHANGED);
  SetFlags(s, DISPLAY_IMAGE_CHANGED, true);
  if (Handle(s) >= 0) {
    Mem_Free2(record);
    UpdateObject(o);
    return;
  }
  const int16_t handle = IMG_create_handle(record);
  Mem_Free2(record);
  FormBlockSet16(s, DISPLAY_IMAGE_HANDLE, static_cast<uint16_t>(handle));
  if (handle < 0) {
    ToolPostMsg(TOOL_CLASS_FILE, SVC_FILE, kEventDecodeFailed, 1u, QelWord(static_cast<uint16_t>(handle)));
    return;
  }
  const BITMAPINFOHEADER* info = IMG_bitmap_info(handle);
  if (info == nullptr) return;
  const int32_t width = info->biWidth;
  const int32_t height = info->biHeight < 0 ? -info->biHeight : info->biHeight;
  if (o->requestWidth == 0 && o->requestHeight == 0) {
    o->requestWidth = width;
    o->requestHeight = height;
    UpdateObject(o);
    o->requestWidth = o->requestHeight = 0;
  } else if (o->requestWidth >= width && o->requestHeight >= height) {
    UpdateObject(o);
  } else {
    o->requestWidth = width;
    o->requestHeight = height;
    UpdateObject(o);
    if (QelformTestFlag(o, FORM_FLAG_STRETCH_H)) o->requestWidth = 0;
    if (QelformTestFlag(o, FORM_FLAG_STRETCH_V)) o->requestHeight = 0;
  }
}

bool Append(std::vector<uint8_t>& to, const void* data, uint32_t length) {
  if (to.size() + length > kMaxBytes) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  to.insert(to.end(), bytes, bytes + length);
  return true;
}

// The whole file at the state's path (at most 64 MB, else the error box).
bool ReadWhole(const uint8_t* s, std::vector<uint8_t>* bytes) {
  char path[DISPLAY_IMAGE_PATH_SIZE];
  std::memcpy(path, s + DISPLAY_IMAGE_PATH, sizeof path);
  path[sizeof path - 1] = 0;
  HFILE file = Qel_lopen(path, OF_READ);
  if (file == HFILE_ERROR) return false;
  const LONG length = _llseek(file, 0, FILE_END);
  bool ok = length > 0 && _llseek(file, 0, FILE_BEGIN) == 0;
  if (ok && static_cast<uint32_t>(length) > kMaxBytes) {
    ErrorBox();
    ok = false;
  }
  if (ok) {
    bytes->resize(static_cast<size_t>(length));
    ok = _lread(file, bytes->data(), static_cast<UINT>(length)) == static_cast<UINT>(length);
  }
  _lclose(file);
  return ok;
}

}  // namespace

bool ImageHasKeptBytes(FormObject* object) {
  auto& t = Table();
  auto it = t.find(object);
  return it != t.end() && !it->second.kept.empty() && QelformIsLive(QelWordOf(object));
}

uint32_t LoadZiqFile(FormObject* object, uint8_t* state) {
  uint8_t* s = state != nullptr ? state : StateOf(object, false);
  if (s == nullptr) return 0;
  std::vector<uint8_t> bytes;
  if (!ReadWhole(s, &bytes)) return 0;
  FormBlockSet32(s, kCollectedLength, static_cast<uint32_t>(bytes.size()));
  PackedDib* dib = nullptr;
  if (DecodeZiqToDib(&dib, bytes.data(), static_cast<uint32_t>(bytes.size()), kZiqWidth, kZiqHeight) == 0) {
    ErrorBox();
    return 0;
  }
  const int16_t first = IMG_create_handle(dib);
  const int16_t handle = first >= 0 ? IMG_copy_handle(first) : int16_t{IMG_NO_HANDLE};
  if (first >= 0) IMG_delete_bitmap(first);
  Mem_EasyFree2(dib);
  if (handle < 0) {
    ErrorBox();
    return 0;
  }
  if (Handle(s) >= 0) IMG_delete_bitmap(Handle(s));
  FormBlockSet16(s, DISPLAY_IMAGE_HANDLE, static_cast<uint16_t>(handle));
  // The picture is a ZIQ picture: labelled so, Save As and drags hand its
  // bytes out as ZIQ, never as JPEG.
  FormBlockSet16(s, DISPLAY_IMAGE_FORMAT, IMAGE_TYPE_ZIQ);
  FormBlockSet16(s, DISPLAY_IMAGE_FORMAT2, IMAGE_TYPE_ZIQ);
  PictureBytes& b = BytesOf(object);
  if (Flags(s) & DISPLAY_IMAGE_KEEP_BYTES)
    b.kept.swap(bytes);
  else
    b.kept.clear();
  return 1;
}

void AppendImageData(FormObject* object, const void* data, uint32_t length) {
  if (QelformCheck(QelWordOf(object)) == nullptr || data == nullptr || length == 0) return;
  uint8_t* s = StateOf(object, true);
  if (s == nullptr) return;
  PictureBytes& b = BytesOf(object);
  const bool alt = (Flags(s) & kAltCodec) != 0;
  if ((Flags(s) & kProgressive) && b.decodeState == 0) {
    b.decodeState = ToolProcCall(Format(s), kCmdBeginStream, 0, 0);
    if (b.decodeState == 0) SetFlags(s, kProgressive, false);
  }
  if (!(Flags(s) & kProgressive)) {
    if (!Append(b.collected, data, length)) {
      // Too large to hold: refused with the picture error box, nothing kept.
      b.collected.clear();
      ErrorBox();
    }
    FormBlockSet32(s, kCollectedLength, static_cast<uint32_t>(b.collected.size()));
    return;
  }
  if ((Flags(s) & DISPLAY_IMAGE_KEEP_BYTES) && !Append(b.kept, data, length)) {
    SetFlags(s, DISPLAY_IMAGE_KEEP_BYTES, false);
    b.kept.clear();
  }
  struct Feed {
    QelWord state;
    const void* data;
    uint32_t length;
  } feed{b.decodeState, data, length};
  auto* record = reinterpret_cast<BITMAPINFOHEADER*>(
      ToolProcCall(Format(s), alt ? kCmdFeedAlt : kCmdFeed, QelWordOf(&feed), 12));
  if (record != nullptr) ShowRecord(object, s, record);
}

void ReplaceImageData(FormObject* object, const void* data, uint32_t length) {
  if (QelformCheck(QelWordOf(object)) == nullptr) return;
  uint8_t* s = StateOf(object, true);
  if (s != nullptr && BytesOf(object).collected.empty()) FreeShown(object, s);
  AppendImageData(object, data, length);
}

void ReplaceImageDataOfFormat(FormObject* object, const void* data, uint16_t length, uint16_t format) {
  ReplaceImageData(object, data, length);
  if (uint8_t* s = QelformCheck(QelWordOf(object)) != nullptr ? StateOf(object, false) : nullptr) {
    FormBlockSet16(s, DISPLAY_IMAGE_FORMAT, format);
    FormBlockSet16(s, DISPLAY_IMAGE_FORMAT2, format);
  }
}

void ShowDecodedImage(FormObject* object) {
  if (QelformCheck(QelWordOf(object)) == nullptr) return;
  if (object->ownerTool != 0) {
    SendSimpleEvent(object, kObjShowDecoded, false);
    return;
  }
  if (object->type != FORM_TYPE_IMAGE19 && object->type != FORM_TYPE_IMAGE20) return;
  uint8_t* s = StateOf(object, false);
  if (s == nullptr) return;
  PictureBytes& b = BytesOf(object);
  BITMAPINFOHEADER* record = nullptr;
  if (b.decodeState != 0) {
    record = reinterpret_cast<BITMAPINFOHEADER*>(ToolProcCall(Format(s), kCmdFinish, QelWordOf(&b.decodeState), 4));
    b.decodeState = 0;
  } else if (!b.collected.empty()) {
    // The collected bytes are the whole picture now: decoded at once.
    const bool alt = (Flags(s) & kAltCodec) != 0;
    record = reinterpret_cast<BITMAPINFOHEADER*>(ToolProcCall(Format(s), alt ? kCmdDecodeAlt : kCmdDecode,
                                                              QelWordOf(b.collected.data()), b.collected.size()));
    if (record == nullptr) {
      const auto* error = reinterpret_cast<const char* const*>(ToolProcCall(Format(s), kCmdErrorText, 0, 0));
      if (error != nullptr && *error != nullptr)
        QEmsg(*error, ToolString(kStrImageErrorTitle).c_str(), MB_TASKMODAL | MB_ICONEXCLAMATION);
    }
    if ((Flags(s) & DISPLAY_IMAGE_KEEP_BYTES) && b.kept.empty()) b.kept.swap(b.collected);
    b.collected.clear();
    FormBlockSet32(s, kCollectedLength, 0);
  }
  if (record != nullptr) {
    if (Handle(s) >= 0 && b.decodeState == 0) {
      IMG_delete_bitmap(Handle(s));
      FormBlockSet16(s, DISPLAY_IMAGE_HANDLE, static_cast<uint16_t>(IMG_NO_HANDLE));
    }
    ShowRecord(object, s, record);
  }
  // The picture is decoded here already: only the display copy is rebuilt
  // at the next paint.
  SetFlags(s, DISPLAY_IMAGE_CHANGED, true);
  if (object->hwnd != nullptr) {
    InvalidateRect(object->hwnd, nullptr, FALSE);
    UpdateWindow(object->hwnd);
  }
}

}  // namespace display
