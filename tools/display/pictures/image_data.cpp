// Picture data that reaches image objects other than through a file of the
// codec's type: ZIQ files decoded by the player, encoded bytes the host
// sends in pieces (collected for the paint to decode once whole, or fed to
// a codec that decodes as they arrive), and the encoded bytes a picture
// keeps for saving it unchanged. Kept bytes and a codec's decoding live in
// a table beside the image state (the state's 32-bit slots cannot hold an
// address); an object that has left the store loses its entry at the next
// look. Kept bytes always encode the picture shown: they go when it is
// replaced, freed or changed. Likewise the file at the state's path counts
// as the picture's bytes only while the picture is the one loaded from it.
#include <cstring>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "file_internal.h"
#include "image_internal.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qelform.h"
#include "qelformaid_image.h"
#include "qelpict.h"
#include "qelviewutil.h"
#include "qelviewutil_image.h"

namespace display {

namespace {

enum : uint32_t {
  kCollectedLength = 300,
  kProgressive = 0x100,
  kAltCodecFlag = 0x8000,
  kFreedMark = 0x8,
  kCmdFeed = 0x8007,
  kCmdFinish = 0x8008,
  kCmdFeedAlt = 0x8010,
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
  std::vector<uint8_t> kept;       // the encoded picture, kept for saving
  QelWord decodeState = 0;         // a codec's decoding as bytes arrive
  bool fromPath = false;           // the picture is the file at its path, unchanged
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

using img::Flags;
using img::Handle;
using img::SetFlags;
uint16_t Format(const uint8_t* s) { return FormBlockGet16(s, DISPLAY_IMAGE_FORMAT); }

void ErrorBox() {
  QEmsg(ToolString(kMsgImageError).c_str(), ToolString(kStrImageErrorTitle).c_str(), MB_TASKMODAL | MB_ICONEXCLAMATION);
}

void FreeShown(FormObject* o, uint8_t* s) {
  // The bytes kept so far belong to the picture that goes, also while a
  // codec is still building it (no handle yet): a new picture starts its
  // own.
  BytesOf(o).kept.clear();
  BytesOf(o).fromPath = false;
  img::ForgetOriginal(Handle(s));
  QelviewutilFreeImage(s);
  // The state's cell records went with the picture.
  img::M().hit = nullptr;
  img::M().cell = nullptr;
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
  img::SetPicture(s, handle);
  if (handle < 0) {
    ToolPostMsg(TOOL_CLASS_FILE, SVC_FILE, kEventDecodeFailed, 1u, QelWord(static_cast<uint16_t>(handle)));
    return;
  }
  const BITMAPINFOHEADER* info = IMG_bitmap_info(handle);
  if (info == nullptr) return;
  const int32_t width = info->biWidth;
  const int32_t height = info->biHeight < 0 ? -info->biHeight : info->biHeight;
  // The size that shows the whole picture at the object's zoom, with its
  // scroll bars and border; the picture's own size if that cannot be had.
  FormExtent fitted = QelformaidGetImageSize(o, 0, 0);
  if (fitted.width <= 0 || fitted.height <= 0) fitted = FormExtent{width, height};
  if (o->requestWidth == 0 && o->requestHeight == 0) {
    o->requestWidth = fitted.width;
    o->requestHeight = fitted.height;
    UpdateObject(o);
    o->requestWidth = o->requestHeight = 0;
  } else if (o->requestWidth >= width && o->requestHeight >= height) {
    UpdateObject(o);
  } else {
    o->requestWidth = fitted.width;
    o->requestHeight = fitted.height;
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

}  // namespace

bool img::ReadStateFile(const uint8_t* s, std::vector<uint8_t>* bytes) {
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

std::span<const uint8_t> ImageKeptBytes(FormObject* object) {
  auto& t = Table();
  auto it = t.find(object);
  if (it == t.end() || !QelformIsLive(QelWordOf(object))) return {};
  return it->second.kept;
}

bool ImagePathIsPicture(FormObject* object) {
  auto& t = Table();
  auto it = t.find(object);
  return it != t.end() && QelformIsLive(QelWordOf(object)) && it->second.fromPath;
}

void img::KeepDecodedBytes(FormObject* o, const uint8_t* s, const uint8_t* bytes, uint32_t length) {
  if (QelformCheck(QelWordOf(o)) == nullptr) return;
  PictureBytes& b = BytesOf(o);
  b.kept.clear();
  b.fromPath = false;
  if ((Flags(s) & DISPLAY_IMAGE_KEEP_BYTES) && bytes != nullptr) b.kept.assign(bytes, bytes + length);
}

void img::KeepFileBytes(FormObject* o, const uint8_t* s, std::vector<uint8_t>* bytes) {
  if (QelformCheck(QelWordOf(o)) == nullptr) return;
  PictureBytes& b = BytesOf(o);
  b.kept.clear();
  if (Flags(s) & DISPLAY_IMAGE_KEEP_BYTES) b.kept.swap(*bytes);
  b.fromPath = true;
}

void img::PathWritten(FormObject* o) {
  auto& t = Table();
  auto it = t.find(o);
  if (it != t.end()) it->second.fromPath = false;
}

void img::DropKeptBytes(int16_t handle) {
  if (handle < 0) return;
  for (auto& [object, bytes] : Table()) {
    if ((bytes.kept.empty() && !bytes.fromPath) || !QelformIsLive(QelWordOf(object))) continue;
    const uint8_t* s = img::StateOf(const_cast<FormObject*>(object));
    if (s != nullptr && Handle(s) == handle) {
      bytes.kept.clear();
      bytes.fromPath = false;
    }
  }
}

uint32_t LoadZiqFile(FormObject* object, uint8_t* state) {
  uint8_t* s = state != nullptr ? state : StateOf(object, false);
  if (s == nullptr) return 0;
  img::PathWritten(object);
  std::vector<uint8_t> bytes;
  if (!img::ReadStateFile(s, &bytes)) return 0;
  PackedDib* dib = nullptr;
  if (DecodeZiqToDib(&dib, bytes.data(), static_cast<uint32_t>(bytes.size()), kZiqWidth, kZiqHeight) == 0) {
    ErrorBox();
    return 0;
  }
  // Bytes still collected for the paint go (decoded later, they would
  // replace this picture); the length at 300 is then the file's.
  img::FreePendingBytes(s);
  FormBlockSet32(s, kCollectedLength, static_cast<uint32_t>(bytes.size()));
  const int16_t first = IMG_create_handle(dib);
  const int16_t handle = first >= 0 ? IMG_copy_handle(first) : int16_t{IMG_NO_HANDLE};
  if (first >= 0) IMG_delete_bitmap(first);
  Mem_EasyFree2(dib);
  if (handle < 0) {
    ErrorBox();
    return 0;
  }
  if (Handle(s) >= 0) {
    // What was kept of the old picture (its unadjusted pixels by handle
    // number) must not reach a later picture given the same number.
    img::ForgetOriginal(Handle(s));
    IMG_delete_bitmap(Handle(s));
  }
  img::SetPicture(s, handle);
  // The picture is a ZIQ picture: labelled so, Save As and drags hand its
  // bytes out as ZIQ, never as JPEG.
  FormBlockSet16(s, DISPLAY_IMAGE_FORMAT, IMAGE_TYPE_ZIQ);
  FormBlockSet16(s, DISPLAY_IMAGE_FORMAT2, IMAGE_TYPE_ZIQ);
  img::KeepFileBytes(object, s, &bytes);
  return 1;
}

void AppendImageData(FormObject* object, const void* data, uint32_t length) {
  if (QelformCheck(QelWordOf(object)) == nullptr || data == nullptr || length == 0) return;
  uint8_t* s = StateOf(object, true);
  if (s == nullptr) return;
  PictureBytes& b = BytesOf(object);
  const bool alt = (Flags(s) & kAltCodecFlag) != 0;
  if ((Flags(s) & kProgressive) && b.decodeState == 0) {
    b.decodeState = ToolProcCall(Format(s), kCmdBeginStream, 0, 0);
    if (b.decodeState == 0) SetFlags(s, kProgressive, false);
  }
  if (!(Flags(s) & kProgressive)) {
    // Collected until the picture is whole; the paint decodes them.
    uint8_t*& pending = img::PendingBytes(s);
    const uint32_t held = pending != nullptr ? FormBlockGet32(s, kCollectedLength) : 0;
    auto* grown = held + uint64_t{length} <= kMaxBytes
                      ? static_cast<uint8_t*>(Mem_StdReAlloc2(pending, size_t{held} + length, 0))
                      : nullptr;
    if (grown == nullptr) {
      // Too large to hold: refused with the picture error box, nothing kept.
      img::FreePendingBytes(s);
      ErrorBox();
      return;
    }
    std::memcpy(grown + held, data, length);
    pending = grown;
    FormBlockSet32(s, kCollectedLength, held + length);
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
  if (s != nullptr && img::PendingBytes(s) == nullptr) FreeShown(object, s);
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
  }
  if (record != nullptr) ShowRecord(object, s, record);
  // Collected bytes are a whole picture now: the paint decodes them.
  const bool pending = img::PendingBytes(s) != nullptr;
  SetFlags(s, (pending ? uint32_t{img::kPendingWhole} : 0u) | DISPLAY_IMAGE_CHANGED, true);
  if (object->hwnd != nullptr) {
    InvalidateRect(object->hwnd, nullptr, FALSE);
    UpdateWindow(object->hwnd);
  }
}

}  // namespace display
