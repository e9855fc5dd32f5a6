// The services the mail tool asks on the bus: the organizer, the display
// service, the request service and the outside tools' services. Every call
// passes words (QelWord) and answers the service's word.
#pragma once

#include <cstdint>
#include <string>

#include "organizer.h"
#include "qel/display.h"
#include "qel/bus.h"
#include "qel/core_types.h"
#include "qel/gid_names.h"

namespace mail {

template <typename... A>
QelWord Send(int16_t service, uint16_t msg, A... args) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, service, msg, &result, sizeof...(A), args...);
}
template <typename... A>
QelWord Org(uint16_t msg, A... args) {
  return Send(SVC_ORGANIZER, msg, args...);
}
template <typename... A>
void Broadcast(uint16_t notification, A... args) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &result, sizeof...(A), args...);
}
// A form event (TOOL_CLASS_EVENT broadcast: 0, 0, object, code).
void FormEvent(uint16_t event, QelWord object, QelWord code = 0);

// ---- Organizer ---------------------------------------------------------------
std::string ItemName(QelWord item);
inline QelWord ItemKind(QelWord item) { return Org(MSG_ORG_GET_KIND, item) & 0xFFFF; }
inline uint32_t ItemData1(QelWord item) { return static_cast<uint32_t>(Org(MSG_ORG_GET_DATA1, item)); }
inline uint32_t ItemData2(QelWord item) { return static_cast<uint32_t>(Org(MSG_ORG_GET_DATA2, item)); }
inline QelWord ItemParent(QelWord item) { return Org(MSG_ORG_PARENT, item); }
inline QelWord ItemNext(QelWord item) { return Org(MSG_ORG_NEXT, item); }
inline QelWord FindPath(const char* path) { return Org(MSG_ORG_FIND_PATH, QelWord{0}, path); }

// ---- Display service -----------------------------------------------------------
//
// Messages from 232 on name their object by four address words (flags,
// target, RID, child number), then take their own arguments (qel/display.h).
constexpr uint32_t kAddrUpdate = DISPLAY_ADDR_UPDATE;
constexpr uint32_t kAddrGid = DISPLAY_ADDR_GID;
constexpr uint32_t kAddrRid = DISPLAY_ADDR_RID;
constexpr uint32_t kAddrObject = DISPLAY_ADDR_OBJECT;
constexpr uint32_t kAddrNone = DISPLAY_ADDR_NONE;
// The display messages by what the mail tool uses them for.
enum : uint16_t {
  kDmFindByGid = MSG_DISPLAY_FIND_BY_GID,
  kDmFindByGidRid = MSG_DISPLAY_FIND_BY_GID_RID,
  kDmGetGid = MSG_DISPLAY_GET_GID,
  kDmPressDefault = MSG_DISPLAY_PRESS_DEFAULT,
  kDmClose = MSG_DISPLAY_CLOSE,
  kDmAppendText = MSG_DISPLAY_APPEND_TEXT,
  kDmClear = MSG_DISPLAY_REFRESH,            // clears the object's contents
  kDmUpdate = MSG_DISPLAY_UPDATE,
  kDmSetText = MSG_DISPLAY_SET_TEXT,
  kDmSetDisabled = MSG_DISPLAY_SET_DISABLED,
  kDmSetGid = MSG_DISPLAY_SET_GID,
  kDmGetRoot = MSG_DISPLAY_GET_ROOT,
  kDmGetActive = MSG_DISPLAY_GET_ACTIVE,
  kDmSetCurrentText = MSG_DISPLAY_SET_CURRENT_TEXT,
  kDmAppendTextLength = MSG_DISPLAY_APPEND_TEXT_LEN,
  kDmSetModified = MSG_DISPLAY_SET_MODIFIED,
  kDmStreamEnd = MSG_DISPLAY_SET_IMAGE_DATA,   // streamed data into the object has ended
  kDmCheckClose = MSG_DISPLAY_CHECK_CLOSE,
  kDmClearModified = MSG_DISPLAY_CLEAR_MODIFIED,
  kDmBringToFront = MSG_DISPLAY_BRING_TO_FRONT,
  kDmSetInvisible = MSG_DISPLAY_SET_INVISIBLE,
  kDmSetTitle = MSG_DISPLAY_SET_TITLE_2,
  kDmSetAttr154 = MSG_DISPLAY_SET_ATTR154,
  kDmActivate = MSG_DISPLAY_ACTIVATE,
  kDmGetText = MSG_DISPLAY_GET_TEXT,
  kDmGetMarkup = MSG_DISPLAY_GET_DATA_COPY,
  kDmStreamBegins = MSG_DISPLAY_SEND_EVENT33,  // streamed data into a rich-text object begins
  kDmTextWasSet = MSG_DISPLAY_SEND_EVENT34,    // a rich-text object's text was set
  kDmTabSelect = MSG_DISPLAY_TAB_SELECT,
  kDmTabGet = MSG_DISPLAY_TAB_GET,
  kDmMarkupLength = MSG_DISPLAY_QUERY_EVENT46,
};
// The form with that GID, or 0 when it is not open.
QelWord FormByGid(uint32_t gid);
// The object of RID rid in the form with that GID, or 0.
QelWord ObjectOf(uint32_t gid, uint32_t rid);
// A message of 232 and above to object rid of the form gid (rid 0: the
// form), then its own arguments.
template <typename... A>
QelWord DisplayAt(uint16_t msg, uint32_t gid, uint32_t rid, A... own) {
  const uint32_t flags = kAddrGid | (rid != 0 ? kAddrRid : 0);
  return Send(SVC_DISPLAY, msg, flags, gid, rid, QelWord{0}, own...);
}
// The same for a form object given as a word.
template <typename... A>
QelWord DisplayOn(uint16_t msg, QelWord object, uint32_t rid, A... own) {
  const uint32_t flags = kAddrObject | (rid != 0 ? kAddrRid : 0);
  return Send(SVC_DISPLAY, msg, flags, object, rid, QelWord{0}, own...);
}
// Appends length bytes to an object (message 287: length in word 3).
QelWord AppendBytes(uint32_t gid, uint32_t rid, const void* data, uint32_t length);
// The same for an object of a form given as a word.
QelWord AppendBytesOn(QelWord form, uint32_t rid, const void* data, uint32_t length);
// Selects page tab of a tab control (message 360: the page in word 3).
QelWord TabSelect(uint32_t gid, uint32_t rid, uint32_t tab);
void SetCurrentText(const char* text);
QelWord ActiveForm();
// The form just opened from the stored form gid: the active form when it
// is that one, else the form with that GID (a form not shown yet is not
// active).
QelWord OpenedForm(uint32_t gid);
// Opens the stored form gid through the form service.
void OpenForm(uint32_t gid);
// A copy of the object's plain text (freed here), empty when none.
std::string ObjectText(uint32_t gid, uint32_t rid);

// ---- Request service ----------------------------------------------------------------
// A request with the reply protocol and the token (first character first);
// 0 when the service made none.
QelWord NewRequest(uint16_t replyProtocol, const char* token);
void RequestNumber(QelWord handle, uint32_t value, uint32_t width, uint32_t atom, uint32_t protocol);
void RequestText(QelWord handle, const char* text, uint32_t length, uint32_t atom, uint32_t protocol);
void RequestData(QelWord handle, const void* data, uint32_t length, uint32_t atom, uint32_t protocol);
// A bare item (message 4: value, width) and a mark between parts (40).
void RequestItem(QelWord handle, uint32_t value, uint32_t width);
void RequestMark(QelWord handle);
// A request of another kind (5 for the session's end) and reply protocol.
QelWord NewRequestOfKind(uint32_t kind, uint16_t replyProtocol, const char* token);
QelWord RequestSend(QelWord handle);

// ---- Other services ----------------------------------------------------------------------
// SVC_SESSION 14: nonzero while signed on.
bool SessionOnline();
// The value of a record (DB_GetValue).
uint32_t RecordValue(uint32_t gid);

// Records of the database the tool reads.
enum : uint32_t {
  GID_MAIL_ADDRESS_SWITCH_138 = 0x1400008A,  // 20-0-138
  GID_MAIL_ADDRESS_SWITCH_139 = 0x1400008B,  // 20-0-139
  GID_MAIL_SIGNED_ON_118 = 0x14000076,       // 20-0-118
  GID_MAIL_NO_WAITING_FORM = 0x1400014C,     // 20-0-332
  GID_MAIL_LINKS_IN_HEADER = 0x14000144,     // 20-0-324
  GID_MAIL_QUOTE_CONVERT = 0x14000064,       // 20-0-100
  GID_MAIL_FILE_RECEIVED = 0x1400004C,       // 20-0-76
  GID_MAIL_FILE_SENT = 0x1400004D,           // 20-0-77
  GID_MAIL_KEY_SELECTED = 0x14000040,        // 20-0-64 (keyed by screen name)
  GID_MAIL_PASSWORDS = 0x14000041,           // 20-0-65 (keyed by screen name)
  GID_MAIL_ADDRBOOK_NAME = 0x14000075,       // 20-0-117
  GID_MAIL_AUTO_SCHEDULE = 0x14000036,       // 20-0-54
  GID_MAIL_SCHEDULER_ON = 0x14000037,        // 20-0-55
  GID_MAIL_AUTO_FETCH = 0x14000039,          // 20-0-57
  GID_MAIL_AUTO_FILES = 0x1400003A,          // 20-0-58
  GID_MAIL_AUTO_SEND = 0x1400003B,           // 20-0-59
  GID_MAIL_AUTO_TRANSFER = 0x1400003C,       // 20-0-60
  GID_MAIL_DEFAULT_MINUTE = 0x1400003D,      // 20-0-61
  GID_MAIL_SEND_LIMIT = 0x14000063,          // 20-0-99
  GID_MAIL_CLOSE_SENT = 0x14000029,          // 20-0-41
  GID_MAIL_TELL_SENT = 0x1400004B,           // 20-0-75
  GID_MAIL_CONFIRM_DELETE = 0x1400005B,      // 20-0-91
  GID_MAIL_POSTINGS_FETCH = 0x14000050,      // 20-0-80
  GID_MAIL_POSTINGS_SEND = 0x14000051,       // 20-0-81
  GID_MAIL_POSTINGS_ALLOWED = 0x14000052,    // 20-0-82
  GID_MAIL_SAVED_FORM = 0x1400006F,          // 20-0-111
  GID_MAIL_NO_PICTURE_ASK = 0x14FF0015,      // 20-255-21
};

// Forms the tool opens.
enum : uint32_t {
  GID_FORM_MAILBOX = 0x00291497,        // 41-5271
  GID_FORM_WAITING_MAIL = 0x00293634,   // 41-13876
  GID_FORM_STATUS_WINDOW = 0x002000F1,  // 32-241
  GID_FORM_STATUS_BOX = 0x0020127D,     // 32-4733
  GID_FORM_COMPOSE = 0x00201215,        // 32-4629
  GID_FORM_REPLY = 0x00201217,          // 32-4631
  GID_FORM_FORWARD = 0x00201218,        // 32-4632
  GID_FORM_DROP_INFO = 0x0020121B,      // 32-4635
  GID_FORM_WAIT_231 = 0x002000E7,       // 32-231
  GID_FORM_WAIT_9411 = 0x002824C3,      // 40-9411
  GID_FORM_SESSION_6139 = 0x002917FB,   // 41-6139, the address-book window
  GID_FORM_ADDRESS_BOOK = 0x002917FB,
  GID_FORM_PICTURES_ASK = 0x00297C86,   // 41-31878
  GID_FORM_SAVED_OUTGOING = 0x00296B03, // 41-27395
  GID_FORM_STASHERY_VIEW = 0x0020120D,  // 32-4621
  GID_FORM_SIGNED_ON_AUTO = 0x00295B6E, // 41-23406
  GID_FORM_MODAL_AUTO = 0x002978AD,     // 41-30893
  GID_FORM_AUTO_SIGN_ON = 0x00292A1D,   // 41-10781
  GID_FORM_SIGN_ON = 0x002000DD,        // 32-221
  GID_FORM_READ_POSTING = 0x002011FF,   // 32-4607
  GID_FORM_NEW_POSTING = 0x00201237,    // 32-4663
  GID_FORM_EDIT_POSTING = 0x00201238,   // 32-4664
  GID_FORM_PERSON_EDIT = 0x002917EB,    // 41-6123
  GID_FORM_PERSON_NEW = 0x002917F6,     // 41-6134
  GID_FORM_GROUP_EDIT = 0x002917F0,     // 41-6128
  GID_FORM_GROUP_NEW = 0x002917F1,      // 41-6129
};

}  // namespace mail
