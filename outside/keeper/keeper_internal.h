// What the parts of the Qelkeeper stand-in share: each service is one
// handler over a table of messages.
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "windows.h"

namespace qelkeeper {

// A message a service answers: its handler gets the argument words (words
// past the end read 0) and returns the answer; the message is claimed.
typedef QelWord (*MessageFn)(const QelWord* args, uint32_t nargs);
struct MessageRow {
  uint16_t msg;
  MessageFn fn;
};
// Runs the row of msg, claiming it; a message without a row passes.
QelWord Dispatch(const MessageRow* rows, uint32_t count, uint32_t msg, uint32_t* result, uint32_t nargs,
                 const QelWord* args);

// The file service's messages on handles besides those of qel/services.h.
enum : uint16_t {
  kFileSetType = 5,      // (handle, type): the close rule's save
  kFileSave = 6,         // (handle): the close rule's save dialog
  kFileAddType = 7,      // (handle, type id): a type the handle's dialogs offer
  kFileOpenDialog = 17,  // (handle): the open dialog
  kFileSetTitle = 18,    // (handle, text): the next dialog's title
  kFileSaveDialog = 21,  // (handle): the save dialog
  kFileBinaryNext = 29,  // (handle): a file's binary part follows
  kFileMayClose = 40,    // (): 0, no file work holds a window open
};

QelWord FileServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
void FileServiceReset();
// A file type of the service's own (the image codecs' extensions).
uint16_t RegisterFileType(const char* extension, const char* description);
// SVC_FILE 73 and 74, the file lists of forms (file_lists.cpp).
QelWord FileListGet(const QelWord* args, uint32_t nargs);
QelWord FileListSet(const QelWord* args, uint32_t nargs);
void FileListsReset();
// The file service's atom protocol (8): atom 1 attaches a file the member
// picks to the compose form the stream runs on (file_lists.cpp).
enum : uint16_t { kFileAtomProtocol = 8, kFileAtomAttach = 1 };
QelWord FileAtomHandler(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args);
void FileAtomsStop();
// The open dialog, titled: the chosen path (kept until the next dialog), or
// null when the member cancelled (file_service.cpp).
const char* PickFileToOpen(const char* title);
QelWord XferServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord XferAtomHandler(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args);
void XferServiceReset();
// The image codecs (tool procedures under their image type codes);
// Unregister takes them off at the tool's end.
enum : uint16_t { kImageBmp = 514, kImagePcx = 515, kImageGif = 517, kImageJpeg = 519, kImageZiq = 521 };
void RegisterImageCodecs();
void UnregisterImageCodecs();
// Writers and the ZIQ reader (image_writers.cpp). CanWritePicture: a
// writer of that type is at hand. EncodePicture: the packed DIB as the
// bytes of a file of that type, a core memory block, 0 when it cannot be
// written. DecodeZiq: a ZIQ stream as a packed 24-bit DIB (core memory
// block), 0 when it cannot be decoded.
bool CanWritePicture(uint16_t type);
uint8_t* EncodePicture(uint16_t type, const BITMAPINFOHEADER* dib, uint32_t* outLength);
BITMAPINFOHEADER* DecodeZiq(const uint8_t* data, uint32_t length);
// The embedded-data and spelling services (recorded_services.cpp).
QelWord EmbedDataHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QelWord SpellHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
// Fills the spelling list with its own words and forgets the last check.
void SpellReset();
// Records a call for QelkeeperGetCall (its first four words).
void RecordCall(int16_t service, uint16_t msg, const QelWord* args, uint32_t nargs);

}  // namespace qelkeeper
