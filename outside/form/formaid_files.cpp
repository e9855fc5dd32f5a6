// Saving a form's parts: its pictures and parts drawn by other tools
// counted and walked, and the text part or a picture written into the
// file the file service's handle names. Every write goes through the file
// service's replacing open, so the old file stays until the new one is
// whole.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/tool_proc.h"
#include "qelformaid.h"
#include "qelpict.h"

namespace {

template <typename... A>
QelWord File(uint16_t msg, A... args) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_FILE, msg, &result, sizeof...(A), QelWord(args)...);
}

bool StepDone(QelWord handle) { return File(MSG_FILE_GET, handle, QelWord{FILE_FIELD_STATUS}) == 0; }

// The bytes written anew into the handle's file, in pieces the service
// takes; 1 when every step succeeded.
uint32_t WriteWhole(QelWord handle, const uint8_t* data, size_t length) {
  File(MSG_FILE_OPEN, handle, QelWord{FILE_OPEN_REPLACE});
  if (!StepDone(handle)) return 0;
  bool ok = true;
  for (size_t at = 0; ok && at < length; at += FILE_MAX_WRITE) {
    const size_t n = std::min<size_t>(length - at, FILE_MAX_WRITE);
    File(MSG_FILE_WRITE, handle, QelWordOf(data + at), QelWord{n});
    ok = StepDone(handle);
  }
  File(MSG_FILE_CLOSE, handle);
  return ok && StepDone(handle) ? 1 : 0;
}

const uint8_t* ImageState(FormObject* o) {
  uint32_t size = 0;
  const auto* s = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, &size));
  return s != nullptr && size >= DISPLAY_IMAGE_STATE_SIZE ? s : nullptr;
}

int16_t PictureOf(FormObject* o) {
  const uint8_t* s = ImageState(o);
  return s != nullptr ? static_cast<int16_t>(FormBlockGet16(s, DISPLAY_IMAGE_HANDLE)) : int16_t{IMG_NO_HANDLE};
}

bool IsPicture(FormObject* o) {
  return o->ownerTool == 0 && (o->type == FORM_TYPE_IMAGE19 || o->type == FORM_TYPE_IMAGE20) && PictureOf(o) >= 0;
}

}  // namespace

FormObject* QelformaidNextFileObject(FormObject* form, FormObject* previous) {
  if (QelformCheck(QelWordOf(form)) == nullptr) return nullptr;
  if (previous != nullptr && QelformCheck(QelWordOf(previous)) == nullptr) return nullptr;
  for (FormObject* o = QelformNextObject(form, previous); o != nullptr; o = QelformNextObject(form, o))
    if (IsPicture(o)) return o;
  return nullptr;
}

uint32_t QelformaidGetSaveKind(FormObject* form) {
  uint32_t n = 0;
  for (FormObject* o = QelformaidNextFileObject(form, nullptr); o != nullptr; o = QelformaidNextFileObject(form, o)) ++n;
  return n;
}

uint32_t QelformaidGetSaveLength(FormObject* form) {
  uint32_t n = 0;
  for (FormObject* o = QelformFindLinked(form, nullptr); o != nullptr; o = QelformFindLinked(form, o)) ++n;
  return n;
}

uint32_t QelformaidSaveText(QelWord handle, FormObject* part) {
  if (QelformCheck(QelWordOf(part)) == nullptr) return 0;
  std::string text;
  if (part->hwnd != nullptr && IsWindow(part->hwnd)) {
    const int n = GetWindowTextLength(part->hwnd);
    text.resize(static_cast<size_t>(n) + 1);
    text.resize(static_cast<size_t>(GetWindowText(part->hwnd, text.data(), n + 1)));
  } else if (part->pendingText != nullptr) {
    text = part->pendingText;
  }
  return WriteWhole(handle, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

uint32_t QelformaidSaveImage(QelWord handle, uint16_t codec, FormObject* picture) {
  if (QelformCheck(QelWordOf(picture)) == nullptr || !IsPicture(picture)) return 0;
  const BITMAPINFOHEADER* dib = IMG_bitmap_info(PictureOf(picture));
  uint32_t length = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(ToolProcCall(codec, TOOLPROC_IMG_ENCODE, QelWordOf(dib), QelWordOf(&length)));
  if (bytes == nullptr) return 0;
  const uint32_t written = WriteWhole(handle, bytes, length);
  Mem_Free2(bytes);
  return written;
}

uint32_t QelformaidSaveObject(QelWord handle, FormObject* picture) {
  const uint8_t* s = QelformCheck(QelWordOf(picture)) != nullptr ? ImageState(picture) : nullptr;
  if (s == nullptr) return 0;
  char path[DISPLAY_IMAGE_PATH_SIZE];
  std::memcpy(path, s + DISPLAY_IMAGE_PATH, sizeof path);
  path[sizeof path - 1] = 0;
  HFILE file = _lopen(path, OF_READ);
  if (file == HFILE_ERROR) return 0;
  const LONG length = _llseek(file, 0, FILE_END);
  std::vector<uint8_t> bytes(length > 0 ? static_cast<size_t>(length) : 0);
  const bool read = length > 0 && _llseek(file, 0, FILE_BEGIN) == 0 &&
                    _lread(file, bytes.data(), static_cast<UINT>(length)) == static_cast<UINT>(length);
  _lclose(file);
  if (!read) return 0;
  // The picture's own file saved as itself is the same file: nothing to
  // write, and nothing may be replaced by a copy of itself half written.
  const char* target = reinterpret_cast<const char*>(File(MSG_FILE_GET, handle, QelWord{FILE_FIELD_PATH}));
  if (target != nullptr && lstrcmpi(target, path) == 0) return 1;
  return WriteWhole(handle, bytes.data(), bytes.size());
}

uint32_t QelformaidSaveBytes(QelWord handle, const void* data, uint32_t length) {
  if (data == nullptr || length == 0) return 0;
  return WriteWhole(handle, static_cast<const uint8_t*>(data), length);
}

// The file commands 10 and 11 of the file service's events: the store
// keeps the value each was last given.
namespace {
QelWord g_fileCommand10 = 0;
QelWord g_fileCommand11 = 0;
}  // namespace

void QelformaidFileCommand10(QelWord value) { g_fileCommand10 = value; }
void QelformaidFileCommand11(QelWord value) { g_fileCommand11 = value; }

QelWord QelformaidGetFileCommand(uint32_t command) {
  switch (command) {
    case 10: return g_fileCommand10;
    case 11: return g_fileCommand11;
    default: return 0;
  }
}
