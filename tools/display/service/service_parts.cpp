// The larger parts of the display service's object messages: list items
// added, list queries, text copies handed to the sender, image files named
// to an image object, a picture drawn at its own size, the zoom shown, and
// an object painted into a device context.
#include <cstdio>
#include <cstring>

#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/file_util.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/tool_proc.h"
#include "qel/trace.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qelpict.h"
#include "qelviewutil.h"
#include "service_parts.h"

namespace display {

namespace {

// Answers object messages by reading arguments out of a ServiceCall by word position and acting on
// the object its address resolved to. Handlers with nothing else to report answer with that
// object, while queries and text copies answer with a value or 0. Image handlers share one state
// block, kept as an attribute of the object and reached through ImageState. Temporary records,
// handles and drawing objects are released in the function that took them, but a text copy goes to
// the sender.
constexpr uint32_t kMsgNoListAnswer = 25043;
constexpr uint32_t kTagCopy = 0x6D616E76;  // "manv": copies handed to senders
constexpr UINT kViewSelectedText = 2024;   // a text view's selection as a global block
constexpr uint32_t kImageRid = 1;
constexpr uint32_t kZoomTextRid = 17;
constexpr uint8_t kItemByte = 2;

// Gives the image state block only when it is at least DISPLAY_IMAGE_STATE_SIZE bytes, so callers
// can use the fixed field offsets without checking again. They still have to test for null.
uint8_t* ImageState(FormObject* o) {
  uint32_t size = 0;
  auto* state = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, &size));
  return size >= DISPLAY_IMAGE_STATE_SIZE ? state : nullptr;
}

}  // namespace

// Sends one query to the list and widens its answer to a QelWord. A 0 result is ambiguous: it is
// returned for a failed allocation, for no answer, and for a real value of 0.
QelWord GetSelectedListItem(FormObject* object, uint32_t code) {
  auto* record = static_cast<FormQueryRecord*>(Mem_StdAlloc2(sizeof(FormQueryRecord), 0));
  if (record == nullptr) return 0;
  record->wantAnswer = 1;
  void* answer = QelformDmCreate44(object, code, 1, record);
  // The flag lives in the record, so it is read before the record is freed; it decides later
  // whether the answer block is freed here.
  const bool callerFrees = record->callerFrees != 0;
  Mem_Free2(record);
  if (answer == nullptr) {
    // A missing answer to a rid query is passed back quietly; other codes also show the error
    // message.
    if (code != FORM_QUERY_RID) ShowToolError(kMsgNoListAnswer);
    return 0;
  }
  QelWord value;
  // The answer's width depends on the code: a count is 16 bits, an item is a pointer, and the rest
  // are 32 bits. Reading a count as 32 bits would take in two bytes that do not belong to it.
  if (code == FORM_QUERY_COUNT) {
    uint16_t n;
    std::memcpy(&n, answer, sizeof n);
    value = n;
  } else if (code == FORM_QUERY_ITEM) {
    FormObject* item;
    std::memcpy(&item, answer, sizeof item);
    value = QelWordOf(item);
  } else {
    uint32_t n;
    std::memcpy(&n, answer, sizeof n);
    value = n;
  }
  if (callerFrees) Mem_Free2(answer);
  return value;
}

uint32_t PaintObjectToDC(FormObject* object, HDC dc) {
  FormObject* top = QelformGetTopLevel(object);
  if (top == nullptr || dc == nullptr) return 0;
  RECT rect{};
  // Without a window the rectangle stays empty, and the background painter is still called with
  // it.
  if (object->hwnd != nullptr) GetClientRect(object->hwnd, &rect);
  if (!QelformTestFlag(top, FORM_FLAG_OFFSCREEN_PAINT)) {
    QelformmakePaintBackground(dc, object->hwnd, object, &rect);
    return 1;
  }
  const GlobalEnv* env = GetGlobalEnv();
  HPALETTE oldPalette = nullptr;
  // Only an 8-bit display needs the shared palette. oldPalette stays null otherwise, which tells
  // the end of the function that there is nothing to restore.
  if (env != nullptr && env->colorBits == 8 && env->hPalette != nullptr) {
    oldPalette = SelectPalette(dc, env->hPalette, TRUE);
    RealizePalette(dc);
  }
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC memory = CreateCompatibleDC(dc);
  // Made compatible with dc, not with memory: a new memory DC holds a 1 x 1 monochrome bitmap and
  // would yield a monochrome one. Sizes are raised to at least 1 so an empty client area still
  // gets a bitmap to select.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width > 0 ? width : 1, height > 0 ? height : 1);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  const uint32_t fill = FormBlockGet32(QelformGetAttr(object, FORM_ATTR_COLORS, nullptr), FORM_COLOR_FILL);
  // A fill of 0 counts as no colour set and falls back to the system window colour.
  HBRUSH brush = CreateSolidBrush(fill != 0 ? QelviewutilPaletteColor(fill) : GetSysColor(COLOR_WINDOW));
  FillRect(memory, &rect, brush);
  QelformmakePaintBackground(memory, object->hwnd, object, &rect);
  BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
  DeleteObject(brush);
  // The bitmap has to leave the memory DC before it is deleted, because GDI does not delete a
  // bitmap that is still selected.
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  if (oldPalette != nullptr) SelectPalette(dc, oldPalette, TRUE);
  return 1;
}

namespace service {

// Stores the low 32 bits of the message's first own argument. index is not range-checked, so the
// caller must keep it inside the pair. An object without a pair is still marked changed.
QelWord SetPairWord(ServiceCall& c, uint32_t index) {
  if (uint32_t* pair = QelformGetValuePair(c.object)) pair[index] = static_cast<uint32_t>(c.Own(0));
  QelformSetFlag(c.object, FORM_FLAG_CHANGED);
  return QelWordOf(c.object);
}

// Makes an item, titles it, links it as a child or after the object, then binds it by argument
// count. The answer is the addressed object, not the new item, on success and on failure.
QelWord AddItem(ServiceCall& c) {
  FormObject* a = c.object;
  FormObject* item = QelformmakeCreate(FORM_KIND_ITEM, 0);
  if (item == nullptr) return QelWordOf(a);
  item->itemByte = kItemByte;
  if (const auto* text = reinterpret_cast<const char*>(c.Own(0))) QelformSetTitle(item, text);
  const uint32_t linked = c.msg == MSG_DISPLAY_ADD_CHILD ? QelformInsertChild(a, item) : QelformInsertAfter(a, item);
  if (linked == 0) {
    // An item that was not linked has no parent to own it, so it is destroyed here.
    QelformDestroy(item);
    return QelWordOf(a);
  }
  QelformApplyKind(item);
  QelformNotifyCreated(item);
  // The count picks the meaning: seven or more words carry a rid in word 6, exactly six carry a
  // stream id in word 5.
  if (c.nargs > 6) {
    QelformSetRid(item, static_cast<uint32_t>(c.Word(6)));
  } else if (c.nargs == 6) {
    // Bound to the stream: the engine takes the item as its current object.
    const auto sid = static_cast<uint32_t>(c.Word(5));
    // The stream reference is set before the broadcast, so handlers that receive the item already
    // find it bound.
    item->streamRef = QelformCheck(AtomizerGetObject(nullptr, sid));
    uint32_t result = TOOL_RC_PASS;
    ToolSendMsg(TOOL_CLASS_STREAM, TOOL_BROADCAST, STREAM_EVENT_OBJECT, &result, 4, QelWord{0}, QelWord{sid}, item,
                QelWord{0});
  } else {
    QelformNotifyCreated(item);
  }
  return QelWordOf(a);
}

// Records path and format in the state, and for the two load messages also loads the file. The set
// message stops after recording.
QelWord ImageFile(ServiceCall& c) {
  uint8_t* state = ImageState(c.object);
  const auto* path = reinterpret_cast<const char*>(c.Word(4));
  if (state == nullptr) return QelWordOf(c.object);
  // A path longer than the state's field is refused whole, not cut to
  // another file's name.
  if (path == nullptr || std::strlen(path) >= DISPLAY_IMAGE_PATH_SIZE)
    return c.msg == MSG_DISPLAY_SET_IMAGE_FILE ? QelWordOf(c.object) : 0;
  // The length check above leaves room for the terminator, which the + 1 copies along.
  std::memcpy(state + DISPLAY_IMAGE_PATH, path, std::strlen(path) + 1);
  uint32_t flags = FormBlockGet32(state, DISPLAY_IMAGE_FLAGS);
  if (c.msg == MSG_DISPLAY_LOAD_IMAGE_FILE) flags |= DISPLAY_IMAGE_FROM_FILE;
  const auto format = static_cast<uint16_t>(c.Word(3));
  FormBlockSet16(state, DISPLAY_IMAGE_FORMAT, format);
  if (c.msg != MSG_DISPLAY_SET_IMAGE_FILE) FormBlockSet16(state, DISPLAY_IMAGE_FORMAT2, format);
  const bool keep = ToolProcCall(format, TOOLPROC_IMG_SAVE_CHECK, 0, 0) != 0 ||
                    QelformGetAttr(c.object, FORM_ATTR_DFD_INDEX, nullptr) != nullptr;
  // The bit is set or cleared explicitly, so a choice made for an earlier file does not carry over
  // to this one.
  flags = keep ? flags | DISPLAY_IMAGE_KEEP_BYTES : flags & ~DISPLAY_IMAGE_KEEP_BYTES;
  // Written before loading, because both loaders are handed this same state block.
  FormBlockSet32(state, DISPLAY_IMAGE_FLAGS, flags);
  if (c.msg == MSG_DISPLAY_SET_IMAGE_FILE) return QelWordOf(c.object);
  TurnWaitOn();
  const uint32_t loaded =
      c.msg == MSG_DISPLAY_LOAD_IMAGE_FILE ? LoadImageFile(c.object, state) : LoadZiqFile(c.object, state);
  TurnWaitOff();
  // The flags are read again, not taken from the local copy, so that changes a loader made to them
  // survive.
  if (loaded != 0) FormBlockSet32(state, DISPLAY_IMAGE_FLAGS, FormBlockGet32(state, DISPLAY_IMAGE_FLAGS) | DISPLAY_IMAGE_CHANGED);
  return loaded;
}

QelWord DrawImage(ServiceCall& c) {
  const auto handle = static_cast<int16_t>(c.Word(1));
  const auto dc = reinterpret_cast<HDC>(c.Word(2));
  const auto* rect = reinterpret_cast<const RECT*>(c.Word(3));
  const BITMAPINFOHEADER* info = IMG_bitmap_info(handle);
  // A handle the bitmap library does not hold is not drawn.
  if (info == nullptr || rect == nullptr || dc == nullptr) return QelWordOf(c.object);
  const int width = info->biWidth;
  // A negative biHeight marks a top-down bitmap; only its magnitude is the height.
  const int height = info->biHeight < 0 ? -info->biHeight : info->biHeight;
  const int rectWidth = rect->right - rect->left, rectHeight = rect->bottom - rect->top;
  // Centres the picture on each axis where it fits. A rectangle 100 wide and a picture 60 wide
  // give dx = 20; a picture 120 wide gives 0 and starts at the left edge.
  const int dx = rectWidth > width ? (rectWidth - width) / 2 : 0;
  const int dy = rectHeight > height ? (rectHeight - height) / 2 : 0;
  HPALETTE old = nullptr;
  if (DisplaySharedGet32(D().shared, DISPLAY_SHARED_COLORS) == 256) {
    if (HPALETTE palette = QelviewutilGetPalette()) {
      old = SelectPalette(dc, palette, FALSE);
      RealizePalette(dc);
    }
  }
  // Drawn without colour matching: its colour indexes select the entries
  // of the palette in dc.
  IMGLOW_autocolor(0);
  StretchImageToDC(handle, dc, rect->left + dx, rect->top + dy, width, height, 0, 0, width, height);
  if (old != nullptr) SelectPalette(dc, old, TRUE);
  return QelWordOf(c.object);
}

QelWord ShowZoom(ServiceCall& c) {
  const uint8_t* state = ImageState(QelformFindByRid(kImageRid, c.object));
  if (state == nullptr) return QelWordOf(c.object);
  // The cast drops the fraction, so a zoom of 0.755 shows as 75%.
  const int percent = static_cast<int>(DisplayImageZoom(state) * 100.0);
  // The longest int takes 11 characters; with the percent sign and terminator that makes 13, which
  // fits.
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", percent);
  uint32_t result = TOOL_RC_PASS;
  const QelWord found = ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_FIND, &result, 3,
                                    QelWord{DISPLAY_ADDR_OBJECT | DISPLAY_ADDR_RID}, c.object, QelWord{kZoomTextRid});
  FormObject* zoomText = QelformCheck(found);
  if (zoomText == nullptr) return QelWordOf(c.object);
  QelformSetTitle(zoomText, text);
  UpdateObject(c.object);
  return QelWordOf(c.object);
}

// Gets the text from the owning tool through an event, or from the view's window when no tool owns
// it. event matters only on the owner's path. The returned copy is not freed here.
QelWord TextCopy(ServiceCall& c, uint16_t event) {
  FormObject* object = c.object;
  if (object->kind != FORM_KIND_TEXT_VIEW) return 0;
  char* copy = nullptr;
  if (object->ownerTool != 0) {
    DisplayObjectEvent* record = NewObjectEvent(false);
    if (record == nullptr) return 0;
    QelformSendEvent(object, record, event);
    // An empty text answers 0 at once.
    c.noUpdate = record->length == 0;
    if (record->length != 0 && record->data != nullptr) {
      // The record gives a length, so the bytes are first copied into a block one larger and
      // terminated before lstrdup duplicates them. If the block cannot be had, the answer is 0.
      if (void* block = Mem_AllocHandle2(size_t(record->length) + 1)) {
        auto* text = static_cast<char*>(Mem_LockHandle2(0, block));
        std::memcpy(text, record->data, record->length);
        text[record->length] = 0;
        copy = lstrdup(text, kTagCopy, MEM_REQUIRED);
        Mem_UnlockHandle2(0, 0, block);
        Mem_FreeHandle2(block);
      }
    }
    Mem_Free2(record);
    return QelWordOf(copy);
  }
  if (object->hwnd == nullptr) return 0;
  // The window's reply is a global block that this function unlocks and frees once the text is
  // duplicated.
  auto* block = reinterpret_cast<void*>(SendMessage(object->hwnd, kViewSelectedText, 0, 0));
  if (block == nullptr) return 0;
  const auto* text = static_cast<const char*>(Mem_LockHandle2(0, block));
  copy = lstrdup(text != nullptr ? text : "", kTagCopy, MEM_REQUIRED);
  Mem_UnlockHandle2(0, 0, block);
  Mem_FreeHandle2(block);
  uint32_t size = 0;
  const auto* edit = static_cast<const uint8_t*>(QelformGetAttr(object, FORM_ATTR_EDIT_DATA, &size));
  // The block size is tested first, so the charset byte is read only from a complete edit record.
  if (size >= FORM_EDIT_DATA_SIZE && edit[FORM_EDIT_CHARSET] >= 0x80)
    QelviewutilAdjustCopiedText(copy, static_cast<uint32_t>(std::strlen(copy)));
  return QelWordOf(copy);
}

}  // namespace service

}  // namespace display
