// ToolMsgHandler: the display service (SVC_DISPLAY). Messages from 232 on
// address an object by a DisplayObjectAddress (service_objects.cpp); the
// messages below 232 name a window, an object, a GID or a SID directly.
// Every object a sender names is used only when the store holds it live.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "display_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "qelform.h"
#include "qelformaid.h"
#include "ziqshow.h"

namespace display {

namespace {

constexpr uint32_t kDefaultButtonRid = 12;
constexpr uint32_t kObjectRefused = 2;
constexpr uint32_t kDropPiece = 64000;

QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args != nullptr && i < nargs ? args[i] : 0; }

FormObject* ObjectArg(uint32_t nargs, const QelWord* args, uint32_t i) { return QelformCheck(Arg(nargs, args, i)); }

// Sends one piece of the drop markup to the target as appended data; the
// target's pendingText points at it while the event runs. False when the
// target left the store (the store then freed the piece with it).
bool SendPiece(FormObject* target, DisplayObjectEvent* event, char* piece, uint32_t length) {
  event->length = length;
  event->data = piece;
  return SendWithPendingText(target, event, OBJ_MSG_APPEND_DATA, piece);
}

// A text piece: a core memory copy, freed after it went.
bool SendTextPiece(FormObject* target, DisplayObjectEvent* event, const std::string& text) {
  auto* copy = static_cast<char*>(Mem_StdAlloc2(text.size() + 1, MEM_REQUIRED));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  if (!SendPiece(target, event, copy, static_cast<uint32_t>(text.size()))) return false;
  Mem_Free2(copy);
  return true;
}

// The picture data (a core memory block this call takes over): whole when
// shorter than a piece, else in pieces of 64000 bytes through one buffer;
// a length that is a whole multiple of the piece ends with an empty piece.
bool SendDataPieces(FormObject* target, DisplayObjectEvent* event, char* data, uint32_t length) {
  if (length < kDropPiece) {
    if (!SendPiece(target, event, data, length)) return false;
    Mem_Free2(data);
    return true;
  }
  auto* buffer = static_cast<char*>(Mem_StdAlloc2(kDropPiece + 1, MEM_REQUIRED));
  bool alive = true;
  uint32_t at = 0;
  while (alive && at < length) {
    const uint32_t n = length - at < kDropPiece ? length - at : kDropPiece;
    std::memcpy(buffer, data + at, n);
    alive = SendPiece(target, event, buffer, n);
    at += n;
  }
  if (alive && length % kDropPiece == 0) alive = SendPiece(target, event, buffer, 0);
  if (alive) Mem_Free2(buffer);
  Mem_Free2(data);
  return alive;
}

// Hands the picture of image object `image` to a target drawn by another
// tool as markup: an image tag sized by the zoom, then the data itself
// between a data header and its end.
void BuildDropMarkup(FormObject* image, FormObject* target) {
  if (target == nullptr) return;
  const double zoom = DisplayImageZoom(QelformGetAttr(image, FORM_ATTR_IMAGE_STATE, nullptr));
  DisplayObjectEvent* event = NewObjectEvent(false);
  if (event == nullptr) return;
  uint32_t length = 0, kind = 0;
  auto* data = static_cast<char*>(QelformGetData(image, &length, &kind));
  ZiqshowInfo info{};
  info.size = sizeof info;
  if (data == nullptr || ZiqshowGetInfo(reinterpret_cast<const uint8_t*>(data), length, &info) != 0) {
    if (data != nullptr) Mem_Free2(data);
    Mem_Free2(event);
    return;
  }
  // The host can name any zoom: the tag's size stays within what an int
  // holds, as the picture's paint keeps it.
  auto zoomed = [&](long size) { return static_cast<int>(std::clamp(size * zoom, 0.0, double(1 << 26))); };
  const int width = zoomed(static_cast<long>(info.right) - info.left);
  const int height = zoomed(static_cast<long>(info.bottom) - info.top);
  char text[256];
  std::snprintf(text, sizeof text,
                "<HTML><IMG SRC=\"Untitled\" ID=\"DROP\" width=\"%d\" height=\"%d\" border=\"3\" align=\"center\" "
                "datasize=\"%ld\"></HTML>",
                width, height, static_cast<long>(length));
  char header[64];
  std::snprintf(header, sizeof header, "<BINARY><DATA ID=\"DROP\" SIZE=\"%ld\">", static_cast<long>(length));
  if (!SendTextPiece(target, event, text) || !SendTextPiece(target, event, header)) {
    Mem_Free2(data);
  } else if (SendDataPieces(target, event, data, length)) {
    SendTextPiece(target, event, "</DATA></BINARY>");
  }
  Mem_Free2(event);
}

void PressDefault() {
  FormObject* button = QelformFindByRid(kDefaultButtonRid, QelformGetActive());
  if (button == nullptr) return;
  DisplayObjectEvent* event = NewObjectEvent(true);
  if (button->hwnd != nullptr && GetFocus() != button->hwnd) SetFocus(button->hwnd);
  QelformSendEvent(button, event, OBJ_MSG_SCROLL_START);
  QelformSendEvent(button, event, OBJ_MSG_SPELL_CHECK);
  Mem_Free2(event);
}

void ActivateObject(FormObject* object) {
  if (object == nullptr || object->ownerTool == 0) return;
  DisplayObjectEvent* event = NewObjectEvent(false);
  if (event == nullptr) return;
  if (object->hwnd != nullptr) SetFocus(object->hwnd);
  QelformSendEvent(object, event, OBJ_MSG_SPELL_CHECK);
  Mem_Free2(event);
}

void CloseModalWindows() {
  while (FormObject* modal = QelformaidGetModalWindow()) {
    QelformClose(modal);
    UpdateObject(modal);
    // An object the store keeps (a root object) is not asked again.
    if (QelformIsLive(QelWordOf(modal))) break;
  }
}

void AnnounceStreamObject(uint32_t sid) {
  FormObject* object = QelformCheck(AtomizerGetObject(nullptr, sid));
  if (object == nullptr) return;
  QelformNotifyCreated(object);
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_STREAM, TOOL_BROADCAST, STREAM_EVENT_OBJECT, &result, 4, QelWord{0}, QelWord{sid},
              object->streamRef, QelWord{0});
}

// Messages answered before any other check, in the order they are looked
// for; `handled` false sends the message on.
QelWord FirstMessages(uint32_t msg, uint32_t nargs, const QelWord* args, bool* handled) {
  *handled = true;
  switch (msg) {
    case MSG_DISPLAY_SEND_EVENT40: SendSimpleEvent(ObjectArg(nargs, args, 0), OBJ_MSG_REDRAW, true); return 0;
    case MSG_DISPLAY_DEFAULT_ACTION: {
      FormObject* o = ObjectArg(nargs, args, 0);
      return o != nullptr ? QelformDefaultAction(o->hwnd) : 0;
    }
    case MSG_DISPLAY_PRESS_DEFAULT: PressDefault(); return 0;
    case MSG_DISPLAY_ACTIVATE_OBJECT: ActivateObject(ObjectArg(nargs, args, 0)); return 0;
    case MSG_DISPLAY_BUILD_DROP_MARKUP:
      BuildDropMarkup(ObjectArg(nargs, args, 0), ObjectArg(nargs, args, 1));
      return 0;
    case MSG_DISPLAY_ANNOUNCE_STREAM_OBJECT: AnnounceStreamObject(static_cast<uint32_t>(Arg(nargs, args, 0))); return 0;
    case MSG_DISPLAY_GET_STREAM_RID: {
      FormObject* o = QelformCheck(AtomizerGetObject(nullptr, static_cast<uint32_t>(Arg(nargs, args, 0))));
      return o != nullptr ? o->rid : 0;
    }
    case MSG_DISPLAY_FIND_BY_GID: return QelWordOf(QelformFindByGid(static_cast<uint32_t>(Arg(nargs, args, 0)), nullptr));
    case MSG_DISPLAY_FIND_BY_GID_RID:
      return QelWordOf(QelformFindByRid(static_cast<uint32_t>(Arg(nargs, args, 1)),
                                        QelformFindByGid(static_cast<uint32_t>(Arg(nargs, args, 0)), nullptr)));
    case MSG_DISPLAY_GET_TOP_LEVEL: return QelWordOf(QelformGetTopLevel(ObjectArg(nargs, args, 0)));
    case MSG_DISPLAY_CLOSE_MODAL_WINDOWS: CloseModalWindows(); return 0;
    case MSG_DISPLAY_EDIT_COMMAND_4: DoEditCommand(4); return 0;
    default: *handled = false; return 0;
  }
}

// Messages answered from the object named in word 0.
QelWord ObjectMessage(uint32_t msg, FormObject* o, uint32_t nargs, const QelWord* args) {
  switch (msg) {
    case MSG_DISPLAY_IS_FORM_WINDOW: return 1;
    case MSG_DISPLAY_OBJECT_FROM_WINDOW: return QelWordOf(o);
    case MSG_DISPLAY_QUERY_32: {
      const FormQueryRecord* record =
          QelformDmQuery32(o, static_cast<uint8_t>(Arg(nargs, args, 1)), static_cast<uint32_t>(Arg(nargs, args, 2)));
      return record != nullptr ? record->queryValue : 0;
    }
    case MSG_DISPLAY_GET_ACTION: return o->action;
    case MSG_DISPLAY_SET_ACTION: o->action = static_cast<uint32_t>(Arg(nargs, args, 1)); return 0;
    case MSG_DISPLAY_QUERY_35:
      return QelWordOf(
          QelformDmQuery32(o, static_cast<uint8_t>(Arg(nargs, args, 1)), static_cast<uint32_t>(Arg(nargs, args, 2))));
    case MSG_DISPLAY_SET_ITEM_BYTE: o->itemByte = static_cast<uint8_t>(Arg(nargs, args, 1)); return 0;
    case MSG_DISPLAY_LIST_QUERY: {
      const auto word = static_cast<uint32_t>(Arg(nargs, args, 1));
      return QelWordOf(QelformDmCreate44(o, word & 0xFFFF, word >> 16,
                                         reinterpret_cast<FormQueryRecord*>(Arg(nargs, args, 2))));
    }
    case MSG_DISPLAY_GET_GID: return o->gid;
    case MSG_DISPLAY_QUERY_48: return QelformDmQuery48(o);
    default: return 0;
  }
}

}  // namespace

QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  uint32_t spare = 0;
  if (result == nullptr) result = &spare;
  *result = 0;
  bool handled = false;
  const QelWord answer = FirstMessages(msg, nargs, args, &handled);
  if (handled) return answer;
  if (msg >= MSG_DISPLAY_CLOSE) return DisplayMsgApi(args, msg, args != nullptr ? nargs : 0);
  if (msg == MSG_DISPLAY_GET_MODAL_WINDOW) return QelWordOf(QelformaidGetModalWindow());
  // Below 32 word 0 is a window; from 32 on it is an object, taken only
  // when the store holds it live (writable memory is no proof).
  const QelWord word = Arg(nargs, args, 0);
  FormObject* object = msg < 32 ? QelformFromWindow(reinterpret_cast<HWND>(word)) : QelformCheck(word);
  if (object == nullptr) {
    DebugMsg("Null Object from Window handle.");
    *result = kObjectRefused;
    return 0;
  }
  return ObjectMessage(msg, object, nargs, args);
}

}  // namespace display
