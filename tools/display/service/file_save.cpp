// The display tool's file events: saving the front form window's contents
// part by part (its text, each picture, the parts other tools draw) into
// files the member chooses through the file service, and opening files.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "file_internal.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/gid_names.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/picture_announcement.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelpict.h"
#include "qelviewutil.h"

namespace display {

namespace {

enum : uint16_t {
  kEventOpen = 2,
  kEventSaveAs = 4,
  kEventSave = 5,
  kEventNewText = 7,
  kEventCommand10 = 10,
  kEventCommand11 = 11,
  kEventSharedValue = 19,
  kEventOpenPath = 22,
};
enum : uint16_t { kObjSave = 19, kObjWritePart = 20, kObjDescribePart = 22 };
enum : uint32_t {
  kStatusNothingSaved = 13,
  kStrText = 25040,
  kStrGraphic = 25041,
  kStrCannotSaveFormat = 25042,
  kStrCaption = 25100,
  kSharedFileValue = 58,
  kFlagRewrite = 46,  // the picture is to be encoded anew over its file
  kStateFreedMark = 0x8,
};

// What a part drawn by another tool tells about itself (object event 22).
struct FilePartRecord {
  char title[32];
  int32_t proposedType;  // -1 none
  uint32_t nothingToSave;
  uint32_t reserved40;
};
static_assert(sizeof(FilePartRecord) == 44, "the part record is 44 bytes");

uint8_t* ImageStateOf(FormObject* o) {
  uint32_t size = 0;
  auto* s = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, &size));
  return s != nullptr && size >= DISPLAY_IMAGE_STATE_SIZE ? s : nullptr;
}

std::string StatePath(const uint8_t* s) {
  char path[DISPLAY_IMAGE_PATH_SIZE];
  std::memcpy(path, s + DISPLAY_IMAGE_PATH, sizeof path);
  path[sizeof path - 1] = 0;
  return path;
}

const char* FileNameOf(FormObject* form) { return QelformGetAttrString(form, FORM_ATTR_FILE_NAME); }

uint16_t CodecOfType(QelWord type) {
  return type != 0 ? static_cast<uint16_t>(ToolProcInquire(TOOLPROC_IMG_FIND, type, 0)) : 0;
}

bool CannotWrite(uint16_t codec) { return ToolProcCall(codec, TOOLPROC_IMG_SAVE_CHECK, 0, 0) != 0; }

// The file at the picture's path holds the picture shown: it exists and
// the picture was loaded from it and has not changed since. A rotated,
// flipped, cropped or adjusted picture is no longer its file, and copying
// the file would lose the member's changes.
bool FileIsPicture(FormObject* picture, const uint8_t* s) {
  const std::string path = StatePath(s);
  return !path.empty() && ImagePathIsPicture(picture) && IsFile(path.c_str());
}

// The type of a picture as it already is on disk or in memory: its format
// when its file holds it or its encoded bytes are kept; 0 otherwise.
uint16_t PresentType(FormObject* picture, const uint8_t* s) {
  const uint32_t flags = FormBlockGet32(s, DISPLAY_IMAGE_FLAGS);
  if (picture->type == FORM_TYPE_IMAGE20 && (flags & kStateFreedMark)) return 0;
  if (FileIsPicture(picture, s) || !ImageKeptBytes(picture).empty())
    return static_cast<uint16_t>(FormBlockGet16(s, DISPLAY_IMAGE_FORMAT));
  return 0;
}

// The picture written in codec's type: the encoded bytes it keeps, as they
// came, when codec is its present type; else encoded anew by codec.
uint32_t WriteKeptOrEncoded(QelWord handle, uint16_t codec, FormObject* picture, uint16_t present) {
  const std::span<const uint8_t> kept = ImageKeptBytes(picture);
  if (codec == present && !kept.empty())
    return QelformaidSaveBytes(handle, kept.data(), static_cast<uint32_t>(kept.size()));
  return QelformaidSaveImage(handle, codec, picture);
}

// Object event 19 to a part another tool draws: nonzero when it saved
// itself.
bool PartSavedItself(FormObject* part, QelWord handle) {
  DisplayObjectEvent* event = NewObjectEvent(true);
  event->fileHandle = handle;
  QelformSendEvent(part, event, kObjSave);
  const bool saved = event->answer != 0;
  Mem_Free2(event);
  return saved;
}

void Save(QelWord handle, uint32_t* result);
void SaveAs(QelWord handle, uint32_t* result);

// The proposed name of a picture: its own path, or "*." and the extension
// of its format; an extension whose codec cannot write it (and is not the
// picture's present type) becomes ".BMP".
void ProposeName(QelWord handle, FormObject* picture, const uint8_t* s, uint16_t present) {
  std::string name = StatePath(s);
  if (QelformTestFlag(picture, kFlagRewrite) || name.empty()) {
    const auto format = static_cast<uint16_t>(FormBlockGet16(s, DISPLAY_IMAGE_FORMAT));
    const auto* data = static_cast<const uint8_t*>(ToolProcGetUserData(format));
    const uint16_t type = data != nullptr ? static_cast<uint16_t>(data[4] | data[5] << 8) : 0;
    const auto* extension = reinterpret_cast<const char*>(FileService(MSG_FILE_EXT_OF_TYPE, QelWord{type}));
    name = std::string("*.") + (extension != nullptr ? extension : "");
    FileService(MSG_FILE_SET, handle, QelWord{FILE_FIELD_NAME}, name.c_str());
  }
  const char* extension = GetFileExtension(name.c_str());
  const uint16_t codec =
      extension != nullptr ? CodecOfType(FileService(MSG_FILE_TYPE_OF_EXT, extension)) : uint16_t{0};
  if (codec != 0 && CannotWrite(codec) && codec != present) {
    char proposed[MAX_PATH];
    lstrcpyn(proposed, name.c_str(), sizeof proposed - 4);
    RemoveFileExt(proposed);
    std::strcat(proposed, ".BMP");
    FileService(MSG_FILE_SET, handle, QelWord{FILE_FIELD_NAME}, proposed);
  }
}

// One picture's pass: its dialog until the member saves or skips it.
// false stops the whole save.
bool SavePicture(QelWord handle, FormObject* form, FormObject* picture, uint32_t parts, uint32_t part) {
  uint8_t* s = ImageStateOf(picture);
  if (s == nullptr) return true;
  const uint16_t present = PresentType(picture, s);
  // The codecs hear of the picture about to be saved.
  const DisplayPictureAnnouncement announcement{
      handle, IMG_bitmap_info(static_cast<int16_t>(FormBlockGet16(s, DISPLAY_IMAGE_HANDLE))), present};
  ToolProcBroadCast(TOOLPROC_IMG_ANNOUNCE, QelWordOf(&announcement), 4);
  ProposeName(handle, picture, s, present);
  for (;;) {
    const uint32_t chosen = QelviewutilSaveImageAs(handle, ToolString(kStrGraphic).c_str(), parts, part);
    if (chosen == QELVIEWUTIL_SAVE_SKIPPED) return true;
    if (chosen != QELVIEWUTIL_SAVE_CHOSEN) return false;
    const uint16_t codec = CodecOfType(FileService(MSG_FILE_GET, handle, QelWord{FILE_FIELD_TYPE}));
    if (codec == 0 || (codec != present && CannotWrite(codec))) {
      QEmsg(ToolString(kStrCannotSaveFormat).c_str(), ToolString(kStrCaption).c_str(),
            MB_ICONEXCLAMATION | MB_TASKMODAL);
      continue;
    }
    uint32_t written = 0;
    // Bytes the picture keeps are the picture shown (they go when it
    // changes); a file at its path may be an earlier picture's.
    if (codec == present && ImageKeptBytes(picture).empty() && FileIsPicture(picture, s)) {
      written = QelformaidSaveObject(handle, picture);
    } else {
      // The picture is written anew; its old file gives way only to a new
      // file written whole (the file service replaces it at close), never
      // deleted before.
      QelformClearFlag(picture, kFlagRewrite);
      written = WriteKeptOrEncoded(handle, codec, picture, present);
    }
    if (written != 0) {
      FormBlockSet16(s, DISPLAY_IMAGE_FORMAT, codec);
      FormBlockSet16(s, DISPLAY_IMAGE_FORMAT2, codec);
      SetFormFileName(handle, form);
    }
    return true;
  }
}

// The parts other tools draw: each describes itself (event 22) and, when it
// has something to save, writes itself to the file the member chose (20).
void SaveLinkedParts(QelWord handle, FormObject* form, uint32_t parts, uint32_t part) {
  DisplayObjectEvent* event = NewObjectEvent(true);
  auto* record = static_cast<FilePartRecord*>(Mem_StdAlloc2(sizeof(FilePartRecord), MEM_REQUIRED));
  std::memset(record, 0, sizeof *record);
  record->proposedType = -1;
  event->fileHandle = handle;
  event->data = record;
  for (FormObject* o = QelformFindLinked(form, nullptr); o != nullptr; o = QelformFindLinked(form, o)) {
    event->data = record;
    QelformSendEvent(o, event, kObjDescribePart);
    if (record->nothingToSave != 0) continue;
    if (record->proposedType >= 0)
      FileService(MSG_FILE_SET, handle, QelWord{FILE_FIELD_PROPOSED_TYPE}, QelWord(record->proposedType));
    char title[sizeof record->title + 1];
    std::memcpy(title, record->title, sizeof record->title);
    title[sizeof record->title] = 0;
    const uint32_t chosen = QelviewutilSaveImageAs(handle, title, parts, part);
    if (chosen == QELVIEWUTIL_SAVE_SKIPPED) continue;
    if (chosen != QELVIEWUTIL_SAVE_CHOSEN) break;
    event->data = reinterpret_cast<void*>(FileService(MSG_FILE_GET, handle, QelWord{FILE_FIELD_PATH}));
    QelformSendEvent(o, event, kObjWritePart);
  }
  Mem_Free2(record);
  Mem_Free2(event);
}

void SaveAs(QelWord handle, uint32_t* result) {
  *result = 1;
  FormObject* form = QelformGetActive();
  if (form == nullptr) {
    FileService(MSG_FILE_SET, handle, QelWord{FILE_FIELD_STATUS}, QelWord{kStatusNothingSaved});
    return;
  }
  if (const char* name = FileNameOf(form)) FileService(MSG_FILE_SET, handle, QelWord{FILE_FIELD_NAME}, name);
  uint32_t parts = QelformaidGetSaveKind(form) + QelformaidGetSaveLength(form);
  uint32_t part = 0;
  if (FormObject* text = QelformGetLink(form)) {
    ++parts;
    part = 1;
    const uint32_t chosen = QelviewutilSaveImageAs(handle, ToolString(kStrText).c_str(), parts, part);
    if (chosen == QELVIEWUTIL_SAVE_CHOSEN) {
      QelformaidSaveText(handle, text);
      SetFormFileName(handle, form);
    } else if (chosen != QELVIEWUTIL_SAVE_SKIPPED) {
      return;
    }
  }
  for (FormObject* p = QelformaidNextFileObject(form, nullptr); p != nullptr; p = QelformaidNextFileObject(form, p)) {
    if (!SavePicture(handle, form, p, parts, ++part)) return;
  }
  SaveLinkedParts(handle, form, parts, part);
  if ((parts & 0xFFFF) == 0) {
    *result = 0;
    FileService(MSG_FILE_SET, handle, QelWord{FILE_FIELD_STATUS}, QelWord{kStatusNothingSaved});
  }
}

void Save(QelWord handle, uint32_t* result) {
  FormObject* form = QelformGetActive();
  if (form == nullptr) return SaveAs(handle, result);
  const char* name = FileNameOf(form);
  if (name == nullptr || *name == 0) {
    FormObject* linked = QelformFindLinked(form, nullptr);
    if (linked != nullptr) {
      FileService(MSG_FILE_SET, handle, QelWord{FILE_FIELD_START_DIR}, QelWord{GID_DOWNLOAD_DIR});
      if (PartSavedItself(linked, handle)) return;
    }
    return SaveAs(handle, result);
  }
  *result = 1;
  const std::string file = name;
  FileService(MSG_FILE_SET, handle, QelWord{FILE_FIELD_NAME}, file.c_str());
  if (FormObject* text = QelformGetLink(form)) {
    QelformaidSaveText(handle, text);
    return;
  }
  if (FormObject* picture = QelformaidNextFileObject(form, nullptr)) {
    const char* extension = GetFileExtension(file.c_str());
    const uint16_t codec =
        extension != nullptr ? CodecOfType(FileService(MSG_FILE_TYPE_OF_EXT, extension)) : uint16_t{0};
    if (codec != 0 && !QelformTestFlag(picture, kFlagRewrite) && !CannotWrite(codec)) {
      const uint8_t* s = ImageStateOf(picture);
      WriteKeptOrEncoded(handle, codec, picture, s != nullptr ? PresentType(picture, s) : uint16_t{0});
      return;
    }
    return SaveAs(handle, result);
  }
  if (FormObject* linked = QelformFindLinked(form, nullptr)) {
    if (PartSavedItself(linked, handle)) return;
  }
  SaveAs(handle, result);
}

}  // namespace

QelWord FileEventHandler(uint32_t event, uint32_t* result, uint32_t nargs, const QelWord* args) {
  uint32_t ignored = 0;
  if (result == nullptr) result = &ignored;
  *result = 0;
  auto arg = [&](uint32_t i) { return args != nullptr && i < nargs ? args[i] : QelWord{0}; };
  switch (event) {
    case kEventOpen: {
      const uint32_t answer = OpenFileInWindow(arg(0), reinterpret_cast<const char*>(arg(2)));
      if (answer != 0) *result = 1;
      return answer;
    }
    case kEventSaveAs: SaveAs(arg(0), result); return 0;
    case kEventSave: Save(arg(0), result); return 0;
    case kEventNewText:
      if (arg(1) == 0) {
        uint32_t rc = 0;
        ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, QelWord{kGidTextWindow}, QelWord{0}, QelWord{0});
        if (FormObject* window = QelformFindByGid(kGidTextWindow, nullptr)) QelformSetGid(window, DB_CreateGID());
      }
      return 0;
    case kEventCommand10:
      QelformaidFileCommand10(arg(0));
      *result = 1;
      return 0;
    case kEventCommand11: QelformaidFileCommand11(1); return 0;
    case kEventSharedValue:
      if (D().shared != nullptr) FormBlockSet32(D().shared, kSharedFileValue, static_cast<uint32_t>(arg(0)));
      return 0;
    case kEventOpenPath: OpenFileInWindow(0, reinterpret_cast<const char*>(arg(0))); return 0;
    default: return 0;
  }
}

}  // namespace display
