// What the organizer asks of other services on the bus: the session, the
// file service, the transfer service, the mail tool, the form store and the
// display service, each as one small call.
#pragma once

#include <cstdint>
#include <string>

#include "qel/core_types.h"

namespace org {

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

// SVC_KEYSTORE: the value kept under key in record gid; false when the key
// is absent. The key store answers a copy, which this call frees (a
// password's copy is wiped first).
bool KeyGet(uint32_t gid, const char* key, std::string* value);

// SVC_REQUEST: a request of kind 159 to the host, its token, a number
// atom, a data atom, and its sending.
QelWord RequestNew();
void RequestSetToken(QelWord request, uint8_t first, uint8_t second);
void RequestAddNumber(QelWord request, uint32_t value, uint32_t width, uint32_t atom, uint32_t protocol);
void RequestAddData(QelWord request, const void* data, uint32_t length, uint32_t atom, uint32_t protocol);
void RequestSend(QelWord request);
// The text converted for the host: true with the new text when it changed;
// *code is the host's code of the conversion (0 when none).
bool ConvertForHost(const char* text, std::string* converted, uint16_t* code);

// A host text in the machine's code page: true with the converted text
// when the code page (as the stream hands it) is one the language library
// converts from.
bool ConvertFromHost(const std::string& text, uint16_t codePage, std::string* converted);

// SVC_MIP: a compose window to the address; a mail sent at once.
void MailCompose(const char* address);
void MailSend(const char* address, const char* subject, const char* body);

// NOTIFY_OPEN_REQUEST (text, title or 0) to every tool.
void NotifyOpenRequest(const char* text, const char* title);

}  // namespace org
