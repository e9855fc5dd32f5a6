// Qelmove: the drag-and-drop manager for windows of this process. A window
// installs a tracking handler (asked while a drag passes over it) and a
// receive handler (asked to take a drop). A sender makes a drag, adds items
// with data in flavours named by four-character codes (the first character
// in the high byte: 'TEXT' is 0x54455854), and runs TrackDrag, which follows
// the mouse under capture until the button is released or Esc is pressed.
//
// Results: QELMOVE_OK (0) accepted or done; QELMOVE_REFUSED (7002) refused
// by a tracking handler, or a drag that ended without a taker;
// QELMOVE_NO_OBJECT (-50) a bad argument (no such drag, item, flavour or
// window); QELMOVE_NO_DATA (-108) a flavour whose data nobody supplied.
//
// Ownership: data given to the manager is copied; a drag and its copies
// live until DisposeDrag. The handlers' references are the caller's.
// Everything runs on the GUI thread; TrackDrag pumps the thread's messages
// (painting and timers keep running) and returns when the drag ends.
#pragma once

#include <cstdint>

#include "windows.h"

#define QELMOVE_API extern "C" __attribute__((visibility("default")))

typedef struct QelDrag* QelDragRef;
typedef uint32_t QelDragItem;
typedef uint32_t QelFlavor;

#define QELMOVE_FLAVOR(a, b, c, d) \
  ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | (uint32_t)(uint8_t)(c) << 8 | (uint32_t)(uint8_t)(d))

enum : int32_t {
  QELMOVE_OK = 0,
  QELMOVE_REFUSED = 7002,
  QELMOVE_NO_OBJECT = -50,
  QELMOVE_NO_DATA = -108,
};

// Tracking messages: the pointer entered the handler's window, moved
// within it, left it.
enum : uint32_t { QELMOVE_TRACK_ENTER = 2, QELMOVE_TRACK_WITHIN = 3, QELMOVE_TRACK_LEAVE = 4 };

// Drag attributes (GetDragAttributes).
enum : uint32_t {
  QELMOVE_ATTR_LEFT_SENDER = 0x1,       // the pointer has left the sender's window once
  QELMOVE_ATTR_IN_SENDER_WINDOW = 0x4,  // the pointer is over the window the drag started in
};

// A tracking handler answers QELMOVE_OK when the drag may be dropped in
// window now, another code (QELMOVE_REFUSED) when not.
typedef int32_t (*QelDragTrackingHandler)(uint32_t message, HWND window, void* reference, QelDragRef drag);
// A receive handler takes the drop; QELMOVE_OK when it did.
typedef int32_t (*QelDragReceiveHandler)(HWND window, void* reference, QelDragRef drag);
// A send procedure supplies the data of a flavour added without data, with
// SetDragItemFlavorData, when a receiver asks for it.
typedef int32_t (*QelDragSendProc)(QelFlavor flavor, void* reference, QelDragItem item, QelDragRef drag);

// One handler of each kind per (handler, window); installing a pair again
// replaces its reference. A drag over a window without a handler goes to
// the nearest ancestor window that has one.
QELMOVE_API int32_t InstallTrackingHandler(QelDragTrackingHandler handler, HWND window, void* reference);
QELMOVE_API int32_t RemoveTrackingHandler(QelDragTrackingHandler handler, HWND window);
QELMOVE_API int32_t InstallReceiveHandler(QelDragReceiveHandler handler, HWND window, void* reference);
QELMOVE_API int32_t RemoveReceiveHandler(QelDragReceiveHandler handler, HWND window);

QELMOVE_API int32_t NewDrag(QelDragRef* drag);
QELMOVE_API int32_t DisposeDrag(QelDragRef drag);
QELMOVE_API int32_t SetDragSendProc(QelDragRef drag, QelDragSendProc proc, void* reference);
// Adds a flavour to the item (made when new); data null with size 0 leaves
// the data to the send procedure. A flavour already on the item is refused.
QELMOVE_API int32_t AddDragItemFlavor(QelDragRef drag, QelDragItem item, QelFlavor flavor, const void* data,
                                      int32_t size, uint32_t flags);
// Replaces the flavour's data from offset on (offset 0: the whole data).
QELMOVE_API int32_t SetDragItemFlavorData(QelDragRef drag, QelDragItem item, QelFlavor flavor, const void* data,
                                          int32_t size, uint32_t offset);
QELMOVE_API int32_t CountDragItems(QelDragRef drag, uint16_t* count);
// The item at position index (from 1).
QELMOVE_API int32_t GetDragItemReferenceNumber(QelDragRef drag, uint16_t index, QelDragItem* item);
QELMOVE_API int32_t CountDragItemFlavors(QelDragRef drag, QelDragItem item, uint16_t* count);
// The flavour at position index (from 1) of the item.
QELMOVE_API int32_t GetFlavorType(QelDragRef drag, QelDragItem item, uint16_t index, QelFlavor* flavor);
// The data's size, asking the send procedure first when it has none yet.
QELMOVE_API int32_t GetFlavorDataSize(QelDragRef drag, QelDragItem item, QelFlavor flavor, int32_t* size);
// Copies at most *size bytes from offset into buffer; *size gets the number
// copied.
QELMOVE_API int32_t GetFlavorData(QelDragRef drag, QelDragItem item, QelFlavor flavor, void* buffer,
                                  int32_t* size, uint32_t offset);
QELMOVE_API int32_t GetDragAttributes(QelDragRef drag, uint32_t* attributes);
// A scripted drag: the attributes the drag reports from now on, as TrackDrag
// would set them while the pointer moves (tests hand such a drag straight to
// a receive handler).
QELMOVE_API int32_t ScriptDragAttributes(QelDragRef drag, uint32_t attributes);
QELMOVE_API int32_t SetDragItemBounds(QelDragRef drag, QelDragItem item, const RECT* bounds);
QELMOVE_API int32_t GetDragItemBounds(QelDragRef drag, QelDragItem item, RECT* bounds);
// Runs the drag: captures the mouse, tells the tracking handlers of the
// windows under the pointer (enter, within, leave) and, when the left
// button is released over a window whose handler accepted, hands the drag
// to that window's receive handler. Esc, a lost capture or the quit
// message ends the drag without a drop. Answers the receiver's result,
// QELMOVE_REFUSED when nothing took the drop, QELMOVE_NO_OBJECT for a bad
// drag or one without items. event and region are not used.
QELMOVE_API int32_t TrackDrag(QelDragRef drag, const MSG* event, HRGN region);
