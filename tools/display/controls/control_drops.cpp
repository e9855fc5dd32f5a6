// Drops on controls: text dragged between fields through the drag manager,
// organizer items ("_QEL_MUI_DROP") and window icons ("_QEL_ManWD").
#include <cstring>

#include "display_internal.h"
#include "layout_render.h"
#include "neighbour_services.h"
#include "organizer.h"
#include "qel/bus.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qelform_toolbar.h"
#include "qelmove.h"
#include "qelviewutil.h"
#include "toolbar_internal.h"

namespace display {

namespace {

constexpr uint32_t kFlavorText = 0x54455854;  // "TEXT"
constexpr uint32_t kFlavorHtml = 0x48544D4C;  // "HTML"
// The trackers answer kRefused to turn a drag down and 0 to take it. The other two codes report a
// missing object or missing data to the drag manager.
constexpr int32_t kRefused = 7002, kNoObject = -50, kNoData = -108;
constexpr uint32_t kVarDropped = 311;
constexpr uint16_t kKindPlace = 2, kKindAddress17 = 17, kKindAddress18 = 18;
constexpr uint16_t kMsgMipAddrbookUpdate = 24;
constexpr uint16_t kMsgSessionStatus = 7;
// The most a dragged text may hold: a drag from another program reports
// its own size, and the copy is bounded by it and by this.
constexpr int32_t kMaxDropText = 1 << 20;

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// The result code set by the send is dropped, so callers judge the outcome by the returned word
// alone, as DropWindowIcon does when it compares the found target with 0.
QelWord Org(uint16_t msg, uint32_t nargs, const QelWord* args) {
  uint32_t result = TOOL_RC_PASS;
  return ToolSendList(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &result, nargs, args);
}

// The event names only the object, not the text, so callers store the dropped text in variable
// kVarDropped before calling this.
void BroadcastDrop(FormObject* object) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_DROP, &result, 4, QelWord{0}, QelWord{0}, object,
              QelWord{EVENT_WINDOW_ARG});
}

// Inserts the text of one "TEXT" flavour; true when inserted.
bool InsertFlavor(FormObject* object, QelDrag* drag, QelDragItem item) {
  int32_t size = 0;
  // An empty or negative size stops here, before it is converted to an unsigned allocation size.
  if (GetFlavorDataSize(drag, item, kFlavorText, &size) != 0 || size <= 0) return false;
  if (size > kMaxDropText) size = kMaxDropText;
  auto* block = static_cast<char*>(Mem_StdAlloc2(static_cast<uint32_t>(size) + 1, 0));
  if (block == nullptr) return false;
  // got goes in as the capacity of the buffer and comes back as the number of bytes delivered.
  int32_t got = size;
  // got is about to index the block, so it must lie within 0 to size. With size 5 the block has 6
  // bytes, and got may be 0 to 5, leaving room for the final zero.
  if (GetFlavorData(drag, item, kFlavorText, block, &got, 0) != 0 || got < 0 || got > size) {
    Mem_Free2(block);
    return false;
  }
  block[got] = 0;
  // The copy holds exactly what the manager reported and a zero, so the
  // markup stripper reads a bounded text.
  uint32_t length = static_cast<uint32_t>(std::strlen(block));
  // A null result means the original block stays in use. Otherwise the new block takes its place,
  // the old one is freed at once, and the length has to be measured again.
  if (char* stripped = StripHTML(block, length)) {
    Mem_Free2(block);
    block = stripped;
    length = static_cast<uint32_t>(std::strlen(block));
  }
  // The text to insert is a separate block, so both blocks are freed here, whichever way the
  // function ends.
  char* text = QelviewutilDropText(block, length);
  Mem_Free2(block);
  if (text == nullptr) return false;
  QelformmakeInsertText(object, text);
  Mem_Free2(text);
  return true;
}

}  // namespace

// Form windows, buttons, gauges and spin fields take no drags.
int32_t RefuseDragTracker(uint32_t, HWND, void*, QelDrag*) { return kRefused; }

// Decides only whether the drag may land. One item with a text or HTML flavour is enough for 0,
// while any failed query refuses the whole drag.
int32_t TextDragTracker(uint32_t, HWND window, void*, QelDrag* drag) {
  FormObject* object = QelformFromWindow(window);
  if (object == nullptr || object->kind == FORM_KIND_TEXT_VIEW) return kRefused;
  uint32_t attributes = 0;
  GetDragAttributes(drag, &attributes);
  // A drag that is still over the window it began in is refused, so a field does not drop its text
  // on itself.
  if (attributes & QELMOVE_ATTR_IN_SENDER_WINDOW) return kRefused;
  char cls[33] = "";
  GetClassName(window, cls, sizeof cls);
  if (lstrcmpi(cls, "_QEL_STATIC") == 0) return kRefused;
  uint16_t items = 0;
  if (CountDragItems(drag, &items) != 0) return kRefused;
  // Items and flavours are both numbered from 1, hence the inclusive upper bounds.
  for (uint16_t i = 1; i <= items; ++i) {
    QelDragItem item = 0;
    uint16_t flavors = 0;
    if (GetDragItemReferenceNumber(drag, i, &item) != 0 || CountDragItemFlavors(drag, item, &flavors) != 0)
      return kRefused;
    for (uint16_t f = 1; f <= flavors; ++f) {
      QelFlavor flavor = 0;
      if (GetFlavorType(drag, item, f, &flavor) != 0) return kRefused;
      if (flavor == kFlavorText || flavor == kFlavorHtml) return 0;
    }
  }
  return kRefused;
}

// Answers 0 even when nothing was inserted. Only a window without a form object yields an error
// code.
int32_t TextDropReceiver(HWND window, void*, QelDrag* drag) {
  FormObject* object = QelformFromWindow(window);
  if (object == nullptr) return kNoObject;
  if (object->kind == FORM_KIND_TEXT_VIEW) return 0;
  SetForegroundWindow(window);
  uint32_t attributes = 0;
  GetDragAttributes(drag, &attributes);
  if (attributes & QELMOVE_ATTR_IN_SENDER_WINDOW) return 0;
  uint16_t items = 0;
  CountDragItems(drag, &items);
  for (uint16_t i = 1; i <= items; ++i) {
    QelDragItem item = 0;
    uint16_t flavors = 0;
    // An item that cannot be read is skipped and the next one is tried, unlike in the tracker,
    // where such a failure ends the search.
    if (GetDragItemReferenceNumber(drag, i, &item) != 0 || CountDragItemFlavors(drag, item, &flavors) != 0) continue;
    for (uint16_t f = 1; f <= flavors; ++f) {
      QelFlavor flavor = 0;
      if (GetFlavorType(drag, item, f, &flavor) != 0 || flavor != kFlavorText) continue;
      // The first successful insertion ends the drop, so a drag of several text items inserts just
      // one of them.
      if (InsertFlavor(object, drag, item)) return 0;
    }
  }
  return 0;
}

// Supplies the text for a drag begun by StartTextDrag, which passes the object as the reference.
// The reference goes through QelformCheck before it is used as an object.
int32_t TextDragSender(uint32_t flavor, void* reference, uint32_t item, QelDrag* drag) {
  FormObject* object = QelformCheck(reinterpret_cast<QelWord>(reference));
  if (object == nullptr) return kNoObject;
  if (flavor != kFlavorText) return 0;
  uint32_t length = 0, kind = 0;
  void* data = QelformGetData(object, &length, &kind);
  if (data == nullptr) {
    // A field's text is its window's.
    if (object->hwnd == nullptr) return kNoData;
    const int n = GetWindowTextLength(object->hwnd);
    if (n <= 0) return kNoData;
    data = Mem_StdAlloc2(static_cast<uint32_t>(n) + 1, 0);
    if (data == nullptr) return kNoData;
    // The length is taken from the copy itself, because GetWindowTextLength may report more
    // characters than GetWindowText then delivers.
    length = static_cast<uint32_t>(GetWindowText(object->hwnd, static_cast<char*>(data), n + 1));
  }
  // By this point data is a block owned here, whether it came from the object or from the window
  // text, so a single free covers both paths.
  SetDragItemFlavorData(drag, item, kFlavorText, data, static_cast<int32_t>(length), 0);
  Mem_Free2(data);
  return 0;
}

bool StartTextDrag(HWND hwnd, FormObject* object, WPARAM keys) {
  // Both keys must be down and others are ignored: the mask is 0x09, so Ctrl, Shift and the left
  // button (0x0D) still pass, while the left button alone (0x01) does not.
  if ((keys & (MK_CONTROL | MK_LBUTTON)) != (MK_CONTROL | MK_LBUTTON) || object == nullptr) return false;
  QelDrag* drag = nullptr;
  if (NewDrag(&drag) != 0) return false;
  SetDragSendProc(drag, TextDragSender, object);
  // The flavour is added without data. TextDragSender, registered just above, provides the bytes.
  AddDragItemFlavor(drag, 1, kFlavorText, nullptr, 0, 0);
  MSG event{};
  event.hwnd = hwnd;
  TrackDrag(drag, &event, nullptr);
  DisposeDrag(drag);
  // True means that a drag was run, not that it was dropped anywhere, so the caller can treat the
  // press as used up.
  return true;
}

void InstallTextDragHandlers(HWND hwnd) {
  InstallTrackingHandler(TextDragTracker, hwnd, nullptr);
  InstallReceiveHandler(TextDropReceiver, hwnd, nullptr);
}

// Removal names the same procedures and window as InstallTextDragHandlers, so the two lists must
// be changed together.
void RemoveTextDragHandlers(HWND hwnd) {
  RemoveTrackingHandler(TextDragTracker, hwnd);
  RemoveReceiveHandler(TextDropReceiver, hwnd);
}

void InstallRefuseTracker(HWND hwnd) { InstallTrackingHandler(RefuseDragTracker, hwnd, nullptr); }
void RemoveRefuseTracker(HWND hwnd) { RemoveTrackingHandler(RefuseDragTracker, hwnd); }

// With dropFlag 0 this only asks whether the item would be taken. A nonzero flag also carries out
// the drop.
uint32_t DropOrganizerItem(FormObject* object, uint32_t dropFlag, QelWord item) {
  if (object == nullptr || item == 0) return 0;
  const QelWord kind = Org(MSG_ORG_GET_KIND, 1, &item) & 0xFFFF;
  if (kind == kKindPlace) {
    if (!Flag(object, FORM_FLAG_ACCEPTS_DROPS)) return 0;
    if (dropFlag != 0) {
      uint32_t length = 0;
      const QelWord args[3] = {item, 0, reinterpret_cast<QelWord>(&length)};
      auto* data = reinterpret_cast<char*>(Org(MSG_ORG_READ_DATA, 3, args));
      if (data != nullptr) {
        // The item's data is a text of the reported length: stored with its
        // zero, never read past it.
        std::string text(data, strnlen(data, length));
        // The variable is set before the broadcast so that receivers of the event already find the
        // new text in it.
        SetVariableString(QelWordOf(object), kVarDropped, text.c_str());
        BroadcastDrop(object);
        Mem_Free2(data);
      }
    }
    return 1;
  }
  if (kind == kKindAddress17 || kind == kKindAddress18) {
    uint32_t result = TOOL_RC_PASS;
    // For address items the service both decides and acts. It gets dropFlag unchanged, and its
    // answer becomes the result.
    return static_cast<uint32_t>(
        ToolSendMsg(TOOL_CLASS_MSG, SVC_MIP, kMsgMipAddrbookUpdate, &result, 3, object, item, QelWord{dropFlag}));
  }
  return 0;
}

// wParam 0 asks whether the drop would be accepted and 2 performs it; other values get 0. The
// meaning of lParam follows wParam: a pointer to a value word for the question, a WindowDropRecord
// for the drop.
LRESULT DropWindowIcon(FormObject* object, WPARAM wParam, LPARAM lParam) {
  if (object == nullptr) return 0;
  if (!Flag(object, FORM_FLAG_ACCEPTS_DROPS)) {
    if (Flag(object, FORM_FLAG_EDITABLE_TOOLBAR)) {
      FormObject* toolbar = QelformGetToolbarOwner(object);
      if (toolbar != nullptr)
        return DropPlace(toolbar, object, wParam == 2 ? reinterpret_cast<const WindowDropRecord*>(lParam) : nullptr,
                         wParam == 2);
    }
    return 0;
  }
  const char* folder = QelformGetAttrString(object, FORM_ATTR_DROP_FOLDER);
  if (wParam == 0) {
    const QelWord* value = reinterpret_cast<const QelWord*>(lParam);
    // With a drop folder everything is accepted. Without one only a null pointer or a zero value
    // is, matching the drop below, which then handles only records whose value is 0.
    return folder != nullptr || value == nullptr || *value == 0 ? 1 : 0;
  }
  if (wParam != 2 || lParam == 0) return 0;
  const auto* record = reinterpret_cast<const WindowDropRecord*>(lParam);
  // The title is read within its field, whatever the sender wrote.
  const std::string title(record->title, strnlen(record->title, WINDOW_DROP_TITLE_SIZE));
  if (folder != nullptr) {
    const QelWord findArgs[2] = {0, reinterpret_cast<QelWord>(folder)};
    const QelWord target = Org(MSG_ORG_FIND_PATH, 2, findArgs);
    if (target != 0) {
      const QelWord moves = Flag(object, FORM_FLAG_DROP_MOVES) ? 1 : 0;
      // A nonzero value identifies an existing item and is passed on as such. With 0 a new entry
      // is requested from the title and url instead.
      if (record->value != 0) {
        const QelWord args[3] = {target, record->value, moves};
        Org(MSG_ORG_MOVE, 3, args);
      } else {
        const QelWord args[5] = {target, reinterpret_cast<QelWord>(title.c_str()),
                                 reinterpret_cast<QelWord>(record->url), moves,
                                 Flag(object, FORM_FLAG_LINK_FLAG91) ? QelWord{1} : QelWord{0}};
        Org(MSG_ORG_NEW_NAMED, 5, args);
      }
    }
    const std::string drop = ToolString(kStrDrop);
    uint32_t result = TOOL_RC_PASS;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, kMsgSessionStatus, &result, 1, drop.c_str());
  } else if (record->value == 0) {
    SetVariableString(QelWordOf(object), kVarDropped, record->url);
    BroadcastDrop(object);
  }
  return 0;
}

bool HandleDropMessage(FormObject* object, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* answer) {
  const State& d = D();
  // An id of 0 means no message is assigned. Without this test WM_NULL, which is also 0, would be
  // taken for a drop.
  if (d.msgOrganizerDrop != 0 && msg == d.msgOrganizerDrop) {
    *answer = DropOrganizerItem(object, LOWORD(wParam), static_cast<QelWord>(lParam));
    return true;
  }
  if (d.msgWindowDrop != 0 && msg == d.msgWindowDrop) {
    *answer = DropWindowIcon(object, wParam, lParam);
    return true;
  }
  return false;
}

}  // namespace display
