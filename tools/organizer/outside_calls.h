// What the organizer asks of other services on the bus: the session, the
// file service, the transfer service, the mail tool, the form store and the
// display service, each as one small call.
#pragma once

#include <cstdint>

#include "qel/core_types.h"

namespace org {

// The display service's object messages the organizer sends (their
// arguments start with a four-word object address).
enum : uint16_t {
  kDisplayClose = 232,
  kDisplaySetValue = 235,
  kDisplaySetRange = 236,
  kDisplaySetCurrentValue = 237,
  kDisplayUpdate = 238,
  kDisplaySetText = 240,
  kDisplayFind = 250,
  kDisplayFlushPending = 269,
  kDisplaySetCurrentText = 273,
  kDisplayBringToFront = 298,
};
// Flags of the object address's first word.
enum : uint32_t { kAddrUpdate = 0x01, kAddrGid = 0x02, kAddrRid = 0x04, kAddrObject = 0x10, kAddrNone = 0x20 };

// Forms the organizer opens by record id.
enum : uint32_t {
  kFormOrganizerWindow = 0x201219,
  kFormCompactOffer = 0x2864E6,
  kFormCompactProgress = 0x2866EA,
  kFormStasheryTooLarge = 0x287C2F,
};

// SVC_SESSION: nonzero while signed on.
uint32_t SessionIsOnline();
// SVC_XFER: nonzero while a transfer runs.
uint32_t TransferActive();
// SVC_MIP: 1 while the mail tool runs an automatic session.
uint32_t MailAutoSession();
// SVC_FORMS: opens the stored form.
void OpenForm(uint32_t gid);
// SVC_DISPLAY, by the form's record id (and an object's record id in it).
QelWord FindForm(uint32_t gid);
QelWord DisplayObject(uint16_t msg, uint32_t gid, uint32_t rid, QelWord value);
void SetCurrentText(const char* text);
// The MUI handlers (TOOL_CLASS_MUI, protocol 24).
void SendMuiEvent(uint16_t event);
// The file service: registers the Stashery type ("SRY"); its type id.
uint16_t RegisterStasheryType(const char* description);
void UnregisterFileType(uint16_t typeId);
// The path behind a file handle of the service (field 8), copied into
// path; false when the service gives none.
bool FileHandlePath(QelWord handle, char* path, uint32_t size);
// The save dialog: false when cancelled; else the chosen path.
bool SaveAsDialog(const char* fileName, const char* title, char* path, uint32_t size);

}  // namespace org
