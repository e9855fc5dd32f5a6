// The mouse on a picture: the crop rectangle marked with the mouse and the
// crop made of it, cells marked, the highlight of the right button, and
// pictures dragged out of the window and dropped on it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "file_internal.h"
#include "image_internal.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/tool_proc.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelmove.h"
#include "qelpict.h"
#include "qelviewutil.h"
#include "qelviewutil_image.h"

namespace display {

using namespace img;

namespace {

enum : uint32_t {
  kDragSlop = 5,
  kAutoScroll = 5,
  kCropButtonRid = 14,
  kCursorMark = 104,
  // UpdateCropButton sets one of these two styles on the crop button: the first while a rectangle
  // is shown on an object that has kFlagCropStyle, the second otherwise.
  kStyleCropShown = 0x1021549,
  kStyleCropHidden = 0x101342D,
  kFlagCropStyle = 23,
  kEventDrop = 44,
  kFlagNoTextDrag = 38,
  kRichTextOwner = 75,
  kOtherOwner = 87,
  kDropAttributeRefused = 0x10,
};

// Drag flavours are four-character codes, so a shorter name is padded with a space, as in 'BMP '.
constexpr QelFlavor kBmp = QELMOVE_FLAVOR('B', 'M', 'P', ' ');
constexpr QelFlavor kPcx = QELMOVE_FLAVOR('P', 'C', 'X', ' ');
constexpr QelFlavor kGif = QELMOVE_FLAVOR('G', 'I', 'F', 'f');
constexpr QelFlavor kJpeg = QELMOVE_FLAVOR('J', 'P', 'E', 'G');
constexpr QelFlavor kZiq = QELMOVE_FLAVOR('Z', 'I', 'Q', 'f');
constexpr QelFlavor kText = QELMOVE_FLAVOR('T', 'E', 'X', 'T');
constexpr QelFlavor kHtml = QELMOVE_FLAVOR('H', 'T', 'M', 'L');
constexpr QelFlavor kFile = QELMOVE_FLAVOR('F', 'I', 'L', 'E');
constexpr QelFlavor kUnknown = QELMOVE_FLAVOR('U', 'N', 'K', 'N');
constexpr QelFlavor kGraph = QELMOVE_FLAVOR('G', 'R', 'P', 'H');
constexpr QelFlavor kTarga = QELMOVE_FLAVOR('T', 'R', 'G', 'A');

// Pairs a drag flavour with the picture type handed to PictureFromBytes and stored as the image's
// format. kGraph and kTarga have no pair, so TypeOfFlavor gives 0 for them.
struct FlavorType {
  QelFlavor flavor;
  uint16_t type;
};
// The picture flavours a plain image takes, in the order it prefers them.
constexpr FlavorType kPictureFlavors[] = {{kZiq, 521}, {kBmp, 514}, {kGif, 517}, {kJpeg, 519}, {kPcx, 515}};

bool IsImageObject(const FormObject* o) { return o->type == FORM_TYPE_IMAGE19 || o->type == FORM_TYPE_IMAGE20; }

// The module's cursor is loaded once and kept in the static. When the resource is missing, each
// call falls back to the system cross, so the result can go straight to SetCursor.
HCURSOR CropCursor() {
  static HCURSOR cursor = LoadCursor(D().module, "CROP_CURSOR");
  return cursor != nullptr ? cursor : LoadCursor(nullptr, IDC_CROSS);
}
HCURSOR MarkCursor() {
  static HCURSOR cursor = LoadCursor(D().module, MAKEINTRESOURCE(kCursorMark));
  return cursor != nullptr ? cursor : LoadCursor(nullptr, IDC_HAND);
}

bool Moved(POINT a, POINT b) {
  return std::abs(a.x - b.x) > static_cast<int>(kDragSlop) && std::abs(a.y - b.y) > static_cast<int>(kDragSlop);
}

// A crop runs from the anchor to the pointer, so marking up or to the left leaves its sides
// reversed: left 90, right 40 becomes left 40, right 90.
RECT Normalised(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// Scrolls the window by the auto-scroll step on one bar toward the pointer
// outside the client area; the distance actually scrolled.
int AutoScroll(HWND hwnd, int bar, int pointer, int low, int high) {
  if (pointer >= low && pointer < high) return 0;
  // SetScrollPos keeps the position within the bar's range, so the step can come out shorter than
  // asked: from 3 toward the left it stops at 0 and the result is -3, not -5. Reading the position
  // back gives callers the true distance.
  const int before = GetScrollPos(hwnd, bar);
  SetScrollPos(hwnd, bar, before + (pointer < low ? -static_cast<int>(kAutoScroll) : static_cast<int>(kAutoScroll)),
               TRUE);
  const int moved = GetScrollPos(hwnd, bar) - before;
  // SetScrollPos moves the thumb but not the contents. PaintImage reads the scroll position, so it
  // is this repaint that shows the picture moved.
  if (moved != 0) InvalidateRect(hwnd, nullptr, FALSE);
  return moved;
}

// Starts one of three things: a possible drag of the picture (armed), a crop rectangle, or the
// marking of a cell. A plain press arms the drag first; crop mode then takes that back, while a
// cell press leaves it armed until MouseMove or MouseUp decides.
void MouseDown(HWND hwnd, FormObject* o, uint8_t* s, POINT at, bool ctrl) {
  Mouse& m = M();
  if (!m.armed && !ctrl) {
    m.armed = true;
    // WM_DESTROY of the window compares this with its own object and disarms, so a pending drag
    // does not outlive the object it was pressed on.
    m.object = o;
    m.press = at;
    SetCapture(hwnd);
  }
  // While the right button's highlight is on, a left press can still arm a drag but starts neither
  // a crop nor a mark.
  if (m.highlight) return;
  SetFocus(hwnd);
  if (ctrl || m.cropMode) {
    m.cropMode = true;
    if (GetCapture() != hwnd) SetCapture(hwnd);
    // Movement in crop mode stretches the rectangle. Left armed, MouseMove would take the same
    // movement for a picture drag.
    m.armed = false;
  }
  if (Flags(s) & kCropAllowed) {
    if (ctrl) SetCursor(CropCursor());
    m.anchor = at;
    HDC dc = GetDC(hwnd);
    // QelviewutilEndCrop gets the state while it still holds the old rectangle, so this comes
    // before SetCropRect empties it. MouseMove keeps the same order.
    QelviewutilEndCrop(dc, s);
    ReleaseDC(hwnd, dc);
    SetCropRect(s, RECT{});
    SetFlags(s, kCropShown, false);
    return;
  }
  SetFlags(s, DISPLAY_IMAGE_MARKING, true);
  m.press = at;
  m.hit = QelviewutilImageHitTest(hwnd, s, at.x, at.y);
  if (m.hit != nullptr) {
    // Any pending paint is carried out first. Done later it would cover the cell's mark, which
    // PaintImage does not draw again.
    UpdateWindow(hwnd);
    QelviewutilDragImage(hwnd, s, m.hit, at.x, at.y);
  }
}

// Ends whatever MouseDown began. MouseMove also calls it after a picture drag; the pointer has
// then moved far enough for the armed branch to disarm, release the capture and return before any
// crop or cell handling.
void MouseUp(HWND hwnd, FormObject* o, uint8_t* s, POINT at) {
  Mouse& m = M();
  if (m.armed) {
    m.armed = false;
    ReleaseCapture();
    if (Moved(at, m.press)) return;
  }
  if (Flags(s) & kCropAllowed) {
    m.cropMode = false;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    if (GetCapture() == hwnd) ReleaseCapture();
    // The rectangle stays in the state after the button is up, for CropImage to use later. Only
    // the button's style has to follow it here.
    UpdateCropButton(o, s);
  } else if (Flags(s) & DISPLAY_IMAGE_MARKING) {
    m.cropMode = false;
    SetFlags(s, DISPLAY_IMAGE_MARKING, false);
    if (GetCapture() == hwnd) ReleaseCapture();
    // The cell's event fires only if the cell is still active on release. MouseMove keeps that
    // value current, so a cell it has set to 0 fires nothing. The event number comes from the cell
    // itself.
    if (m.hit != nullptr && Get32(s, kMarkValue) != 0 && FormBlockGet32(m.hit, QELVIEWUTIL_CELL_ACTIVE) != 0) {
      QelviewutilDragImage(hwnd, s, m.hit, m.press.x, m.press.y);
      QelformFireEvent(o, hwnd, FormBlockGet16(m.hit, QELVIEWUTIL_CELL_EVENT), FORM_SLOT_IMAGE16, 0);
    }
    m.hit = nullptr;
  }
}

void MouseMove(HWND hwnd, FormObject* o, uint8_t* s, POINT at, WPARAM keys) {
  Mouse& m = M();
  if (m.armed) {
    if (!Moved(at, m.press)) return;
    // The hit cell is handled and forgotten before the drag starts, so that the release which ends
    // the drag cannot fire the cell's event.
    if (m.hit != nullptr) QelviewutilDragImage(hwnd, s, m.hit, m.press.x, m.press.y);
    SetFlags(s, DISPLAY_IMAGE_MARKING, false);
    m.hit = nullptr;
    StartImageDrag(o);
    MouseUp(hwnd, o, s, at);
    return;
  }
  // Past this point the pointer is followed only in crop mode with the left button down. Other
  // moves change nothing.
  if (!(keys & MK_LBUTTON) || !m.cropMode) return;
  if (Flags(s) & kCropAllowed) {
    // PaintImage sets kDrawn after each paint. Without a picture on the window there is nothing to
    // crop, so no rectangle is drawn.
    if (!(Flags(s) & kDrawn)) return;
    RECT client;
    GetClientRect(hwnd, &client);
    const int dx = AutoScroll(hwnd, SB_HORZ, at.x, client.left, client.right);
    const int dy = AutoScroll(hwnd, SB_VERT, at.y, client.top, client.bottom);
    // The anchor is in window coordinates but belongs to a spot on the picture. When the view
    // scrolls 5 to the right, that spot moves 5 to the left, so an anchor at 100 becomes 95.
    m.anchor.x -= dx;
    m.anchor.y -= dy;
    // With the mouse captured the pointer can be outside the window. The rectangle stops at the
    // edge: in a client area 300 wide, a pointer at 350 counts as 300. AutoScroll needs the
    // unclamped point, so it runs first.
    at.x = std::clamp<LONG>(at.x, client.left, client.right);
    at.y = std::clamp<LONG>(at.y, client.top, client.bottom);
    HDC dc = GetDC(hwnd);
    QelviewutilEndCrop(dc, s);
    ReleaseDC(hwnd, dc);
    UpdateWindow(hwnd);
    SetCropRect(s, RECT{m.anchor.x, m.anchor.y, at.x, at.y});
    // A rectangle with no width or no height is stored but not shown. CropImage treats it as no
    // crop.
    const bool band = m.anchor.x != at.x && m.anchor.y != at.y;
    SetFlags(s, kCropShown, band);
    if (band) QelviewutilDrawCrop(hwnd, s, Get32(s, kMarkValue));
  } else if ((Flags(s) & DISPLAY_IMAGE_MARKING) && m.hit != nullptr) {
    const uint32_t over = QelviewutilScrollImage(hwnd, at.x, at.y);
    // The cell is redrawn only when its active value changes, not at each move. The new value is
    // stored for the next comparison and for MouseUp.
    if (over != FormBlockGet32(m.hit, QELVIEWUTIL_CELL_ACTIVE)) {
      QelviewutilDragImage(hwnd, s, m.hit, at.x, at.y);
      FormBlockSet32(m.hit, QELVIEWUTIL_CELL_ACTIVE, over);
    }
  }
}

}  // namespace

// Receives the mouse messages that ImageClassProc passes on. What it does not handle goes to
// DefWindowProc, also when the object has no image state.
LRESULT img::ImageMouse(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  FormObject* o = QelformFromWindow(hwnd);
  uint8_t* s = StateOf(o);
  // The coordinates are signed: with the mouse captured, a pointer left of or above the window
  // gives negative values. A low word of 0xFFF6 is -10; without the cast it would read as 65526.
  const POINT at{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  // For this message lParam holds a hit-test code, not a point, so the position is asked of the
  // system. It is handled before the wait-state check, so the cursor is chosen here during a wait
  // too.
  if (msg == WM_SETCURSOR) {
    if (s == nullptr || reinterpret_cast<HWND>(wParam) != hwnd || LOWORD(lParam) != HTCLIENT)
      return DefWindowProc(hwnd, msg, wParam, lParam);
    POINT pointer;
    GetCursorPos(&pointer);
    ScreenToClient(hwnd, &pointer);
    // A cell under the pointer wins over crop mode, so its cursor shows even while a crop is being
    // marked.
    if (QelviewutilImageHitTest(hwnd, s, pointer.x, pointer.y) != nullptr) {
      SetCursor(MarkCursor());
      return 1;
    }
    if (M().cropMode) {
      SetCursor(CropCursor());
      return 1;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  // While the program is in a wait state, button and move messages get default handling only, so
  // no crop, mark or drag starts or continues.
  if (s == nullptr || UniGetWaitState() != 0) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_LBUTTONDOWN: MouseDown(hwnd, o, s, at, (wParam & MK_CONTROL) != 0); return 0;
    case WM_MOUSEMOVE: MouseMove(hwnd, o, s, at, wParam); return 0;
    case WM_LBUTTONUP: MouseUp(hwnd, o, s, at); return 0;
    case WM_RBUTTONDOWN:
      if (M().hit == nullptr && !M().highlight) {
        FormObject* top = QelformGetTopLevel(o);
        // When another top-level window is active and does not belong to this form, the click gets
        // default handling: no highlight and no event 26.
        if (top != nullptr && top->hwnd != nullptr && top->hwnd != GetActiveWindow() &&
            GetAncestor(GetActiveWindow(), GA_ROOT) != top->hwnd)
          return DefWindowProc(hwnd, msg, wParam, lParam);
        if (!(Flags(s) & kCropAllowed)) {
          QelviewutilDrawCrop(hwnd, s, Get32(s, kMarkValue));
          SetCapture(hwnd);
          // PaintImage draws the highlight again while this is set, so it survives a repaint with
          // the button held down.
          M().highlight = true;
        }
      }
      QelformFireEvent(o, hwnd, 26, FORM_SLOT_IMAGE16, 0);
      return 0;
    case WM_RBUTTONUP:
      // Only a highlight that WM_RBUTTONDOWN turned on is ended here. The capture taken with it is
      // released at the same time.
      if (M().highlight && !(Flags(s) & kCropAllowed)) {
        QelviewutilDrawCrop(hwnd, s, Get32(s, kMarkValue));
        M().highlight = false;
        ReleaseCapture();
      }
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// Applies the marked rectangle to the picture's handle, converting window pixels to picture
// pixels. The stored rectangle is left normalised even when no crop follows.
void img::CropImage(FormObject* o, uint8_t* s) {
  const RECT crop = Normalised(CropRect(s));
  SetCropRect(s, crop);
  const BITMAPINFOHEADER* h = IMG_bitmap_info(Handle(s));
  const int32_t cropWidth = crop.right - crop.left, cropHeight = crop.bottom - crop.top;
  if (h == nullptr) return;
  if (cropWidth == 0 || cropHeight == 0) {
    // Without a marked rectangle the call switches crop mode on or off, so a second call cancels
    // the first. It returns here because the end of the method would turn the mode off again.
    M().cropMode = !M().cropMode;
    return;
  }
  const double zoom = DisplayImageZoom(s);
  const int32_t width = h->biWidth, height = std::abs(h->biHeight);
  // The zoomed picture must exceed the rectangle by at least 2 pixels both ways, else the picture
  // stays as it is. At zoom 0.5 a 400 by 300 picture shows as 200 by 150, so a crop 199 wide is
  // ignored.
  if (width * zoom >= cropWidth + 2 && height * zoom >= cropHeight + 2) {
    RECT picture{};
    QelviewutilGetImageRect(o->hwnd, s, nullptr, &picture);
    int32_t left = crop.left, top = crop.top, w = cropWidth, ht = cropHeight;
    if (picture.right - picture.left != cropWidth || picture.bottom - picture.top != cropHeight) {
      // The room left of and above the picture is where the last paint
      // placed it (its cell of the window), in picture pixels.
      auto margin = [&](int32_t offset) { return offset > 0 ? offset / zoom : 0.0; };
      const double originX = QelformTestFlag(o, FORM_FLAG_HSCROLL) && o->hwnd ? GetScrollPos(o->hwnd, SB_HORZ) / zoom : 0;
      const double originY = QelformTestFlag(o, FORM_FLAG_VSCROLL) && o->hwnd ? GetScrollPos(o->hwnd, SB_VERT) / zoom : 0;
      // Scroll position plus rectangle, less the margin, all in picture pixels. At zoom 0.5,
      // unscrolled, with the picture placed 20 pixels in, a left side at 60 gives 120 - 40 = 80. A
      // rectangle begun in the margin would come out negative and is held at 0.
      left = std::max(0, static_cast<int32_t>(originX + crop.left / zoom - margin(GetI32(s, kOffsetX))));
      top = std::max(0, static_cast<int32_t>(originY + crop.top / zoom - margin(GetI32(s, kOffsetY))));
      // The size is cut to what remains right of the left side. In that example a rectangle 100
      // wide gives 200, within the 320 left of a 400 wide picture.
      w = std::min(static_cast<int32_t>(cropWidth / zoom), width - left);
      ht = std::min(static_cast<int32_t>(cropHeight / zoom), height - top);
    }
    IMG_set_croprect(Handle(s), left, top, w, ht);
    FormObject* topLevel = QelformGetTopLevel(o);
    if (topLevel != nullptr && topLevel->hwnd != nullptr && IsZoomed(topLevel->hwnd)) ShowWindow(topLevel->hwnd, SW_RESTORE);
    o->requestWidth = o->requestHeight = 0;
    SetFlags(s, 0x9C, true);
    // Cleared after the other flags are set, and before UpdateCropButton reads it to choose the
    // button's style.
    SetFlags(s, kCropShown, false);
    QelformSetFlag(o, FORM_FLAG_RELAYOUT);
    // Bytes kept from before the crop no longer match what is shown.
    ForgetOriginal(Handle(s));
    if (o->hwnd != nullptr && QelformTestFlag(o, FORM_FLAG_HSCROLL) && QelformTestFlag(o, FORM_FLAG_VSCROLL)) {
      // The old ranges fit the uncropped picture. They are emptied here, and the next paint sets
      // new ones if the cropped picture still scrolls.
      SetScrollRange(o->hwnd, SB_HORZ, 0, 0, TRUE);
      SetScrollRange(o->hwnd, SB_VERT, 0, 0, TRUE);
    }
    UpdateCropButton(o, s);
  }
  M().cropMode = false;
}

// Does nothing unless the form has the crop button with a window and neither hidden nor invisible,
// so callers need not check.
void img::UpdateCropButton(FormObject* o, const uint8_t* s) {
  FormObject* form = QelformGetTopLevel(o);
  FormObject* button = form != nullptr ? QelformFindByRid(kCropButtonRid, form) : nullptr;
  if (button == nullptr || button->hwnd == nullptr || QelformTestFlag(button, FORM_FLAG_HIDDEN) ||
      QelformTestFlag(button, FORM_FLAG_INVISIBLE))
    return;
  const bool shown = (Flags(s) & kCropShown) && QelformTestFlag(o, kFlagCropStyle);
  // What the display service's style message does.
  QelformaidSetStyle(button, shown ? kStyleCropShown : kStyleCropHidden);
  QelformSetFlag(button, FORM_FLAG_CHANGED);
  UpdateObject(button);
  UpdateObject(form);
}

// ---- Picture drags ----

namespace {

// The picture type is looked at first, so type 517 gives the GIF flavour whoever owns the object.
// Only types 6, 7 and 11 outside a rich text owner can set none, which tells the caller to start
// no drag.
QelFlavor FlavorOfType(const FormObject* o, uint32_t type, bool* none) {
  *none = false;
  for (const FlavorType& f : kPictureFlavors)
    if (f.type == type) return f.flavor;
  if (o->ownerTool == kRichTextOwner) return kText;
  if (o->type == 6 || o->type == 7 || o->type == 11) {
    *none = QelformTestFlag(const_cast<FormObject*>(o), kFlagNoTextDrag) != 0;
    return kText;
  }
  return kUnknown;
}

// Supplies data that StartImageDrag promised without giving. The reference is the dragged object
// and is checked again, since this runs later, during the drag.
int32_t ImageDragSend(QelFlavor flavor, void* reference, QelDragItem item, QelDragRef drag) {
  auto* o = QelformCheck(QelWordOf(reference));
  if (o == nullptr) return QELMOVE_REFUSED;
  uint8_t* s = StateOf(o);
  if (flavor == kFile) {
    if (!IsImageObject(o) || s == nullptr || !ImagePathIsPicture(o)) return QELMOVE_REFUSED;
    const char* path = reinterpret_cast<const char*>(s + DISPLAY_IMAGE_PATH);
    // strnlen stops at the field's size, so a path that fills the field without a terminator is
    // not read past its end.
    return SetDragItemFlavorData(drag, item, flavor, path,
                                 static_cast<int32_t>(strnlen(path, DISPLAY_IMAGE_PATH_SIZE)), 0);
  }
  uint32_t length = 0;
  // Whatever picture flavour was asked for, the bytes are a packed DIB. PictureFromBytes looks for
  // one before it calls a codec, so a drop on another image object works with each picture
  // flavour.
  void* dib = s != nullptr ? CopyPictureDib(Handle(s), &length) : nullptr;
  if (dib == nullptr) return QELMOVE_REFUSED;
  const int32_t result = SetDragItemFlavorData(drag, item, flavor, dib, static_cast<int32_t>(length), 0);
  Mem_Free2(dib);
  return result;
}

}  // namespace

// Runs the whole drag and returns once it is over. Objects without usable data, and image objects
// without a picture handle, start none.
void StartImageDrag(FormObject* object) {
  FormObject* o = QelformCheck(QelWordOf(object));
  if (o == nullptr || o->hwnd == nullptr) return;
  uint32_t length = 0, type = 0;
  uint8_t* s = StateOf(o);
  // A picture of an image object is sent on demand in its own format (its
  // title is not what is dragged); other objects give their data.
  const bool picture = o->ownerTool == 0 && IsImageObject(o) && s != nullptr;
  void* data = picture ? nullptr : QelformGetData(o, &length, &type);
  if (o->ownerTool != 0 && (data == nullptr || length < 1)) {
    Mem_Free2(data);
    return;
  }
  // QelformGetData was not called for a picture, so type is still 0 and the flavour has to come
  // from the state's own format.
  if (picture) type = static_cast<uint16_t>(Get16(s, DISPLAY_IMAGE_FORMAT));
  if (data == nullptr && !(IsImageObject(o) && s != nullptr && Handle(s) >= 0)) return;
  bool none = false;
  const QelFlavor flavor = FlavorOfType(o, type, &none);
  if (none) {
    Mem_Free2(data);
    return;
  }
  QelDragRef drag = nullptr;
  if (NewDrag(&drag) != QELMOVE_OK) {
    Mem_Free2(data);
    return;
  }
  SetDragSendProc(drag, ImageDragSend, o);
  // A null block of length 0 marks the flavour as promised: ImageDragSend makes the data if a
  // receiver asks for it.
  AddDragItemFlavor(drag, 1, flavor, data, data != nullptr ? static_cast<int32_t>(length) : 0, 0);
  // The file goes along only while it is the picture shown: once the
  // picture is turned, cropped or adjusted the file is an older picture.
  if (IsImageObject(o) && s != nullptr && s[DISPLAY_IMAGE_PATH] != 0 && !(Flags(s) & kFreed) && ImagePathIsPicture(o))
    AddDragItemFlavor(drag, 1, kFile, nullptr, 0, 0);
  RECT bounds;
  GetClientRect(o->hwnd, &bounds);
  SetDragItemBounds(drag, 1, &bounds);
  TrackDrag(drag, nullptr, nullptr);
  // The data is freed only after the drag is disposed of, so the block given to AddDragItemFlavor
  // stays valid for as long as the drag exists.
  DisposeDrag(drag);
  Mem_Free2(data);
}

// Accepts a drag as soon as one item offers a flavour from kPictureFlavors. Items and flavours are
// counted from 1, and both loops stop at the first match.
int32_t img::ImageDragTrack(uint32_t message, HWND window, void*, QelDrag* drag) {
  FormObject* o = QelformFromWindow(window);
  uint32_t attributes = 0;
  GetDragAttributes(drag, &attributes);
  if (o == nullptr || (attributes & kDropAttributeRefused)) return QELMOVE_REFUSED;
  bool offered = false;
  uint16_t items = 0;
  CountDragItems(drag, &items);
  for (uint16_t i = 1; i <= items && !offered; ++i) {
    QelDragItem item = 0;
    uint16_t flavors = 0;
    GetDragItemReferenceNumber(drag, i, &item);
    CountDragItemFlavors(drag, item, &flavors);
    for (uint16_t k = 1; k <= flavors && !offered; ++k) {
      QelFlavor f = 0;
      GetFlavorType(drag, item, k, &f);
      for (const FlavorType& p : kPictureFlavors) offered = offered || p.flavor == f;
    }
  }
  if (!offered) return QELMOVE_REFUSED;
  // A value of 0 refuses the drag while it enters or moves within the window. Other tracking
  // messages are still answered with OK.
  if ((message == QELMOVE_TRACK_ENTER || message == QELMOVE_TRACK_WITHIN) && QelformmakeGetValue(o, 39) == 0)
    return QELMOVE_REFUSED;
  return QELMOVE_OK;
}

namespace {

// The flavour's data in a new core-memory block.
void* FlavorData(QelDragRef drag, QelDragItem item, QelFlavor flavor, int32_t* size) {
  *size = 0;
  if (GetFlavorDataSize(drag, item, flavor, size) != QELMOVE_OK || *size <= 0) return nullptr;
  // One byte more than the data, for a terminating zero: 100 bytes get a block of 101 with the
  // zero at index 100. Text can then be used as a string, while size still counts the data alone.
  void* data = Mem_StdAlloc2(static_cast<size_t>(*size) + 1, 0);
  if (data == nullptr) return nullptr;
  if (GetFlavorData(drag, item, flavor, data, size, 0) != QELMOVE_OK) {
    Mem_Free2(data);
    return nullptr;
  }
  static_cast<char*>(data)[*size] = 0;
  return data;
}

// One append notification to an owner tool, the object's pending text
// pointing at the block while it is delivered.
void Deliver(FormObject* o, const void* data, uint32_t length, uint16_t format) {
  DisplayObjectEvent event{};
  event.format = format;
  event.length = length;
  event.data = const_cast<void*>(data);
  o->pendingText = static_cast<char*>(const_cast<void*>(data));
  QelformSendEvent(o, &event, OBJ_MSG_APPEND_DATA);
  // The caller frees the block after delivery, so the object must not keep pointing at it.
  o->pendingText = nullptr;
}

void DeliverText(FormObject* o, const std::string& text) { Deliver(o, text.c_str(), static_cast<uint32_t>(text.size()), 0); }

// The width and height of dropped picture bytes (by the codec of type).
SIZE DroppedImageSize(const void* data, uint32_t length, uint16_t type) {
  const int16_t handle = PictureFromBytes(static_cast<const uint8_t*>(data), length, type);
  const BITMAPINFOHEADER* h = IMG_bitmap_info(handle);
  SIZE size{h != nullptr ? h->biWidth : 0, h != nullptr ? std::abs(h->biHeight) : 0};
  if (handle >= 0) IMG_delete_bitmap(handle);
  return size;
}

uint16_t TypeOfFlavor(QelFlavor f) {
  for (const FlavorType& p : kPictureFlavors)
    if (p.flavor == f) return p.type;
  return 0;
}

// A dropped picture becomes the picture of a plain image object.
bool TakeDroppedPicture(FormObject* o, const void* data, uint32_t length, uint16_t type) {
  uint8_t* s = StateOf(o);
  if (s == nullptr) {
    s = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
    if (s == nullptr || QelviewutilInitImage(s) == 0) return false;
  }
  // The new picture is decoded before the old one is freed, so a drop that cannot be decoded
  // leaves the shown picture in place.
  const int16_t handle = PictureFromBytes(static_cast<const uint8_t*>(data), length, type);
  if (handle < 0) return false;
  // Needs the old handle, so it runs before QelviewutilFreeImage and SetPicture.
  ForgetOriginal(Handle(s));
  QelviewutilFreeImage(s);
  // Both point at cells of the picture just freed. Kept, they would be used by the next move or
  // release of the mouse.
  M().cell = M().hit = nullptr;
  SetPicture(s, handle);
  Set16(s, DISPLAY_IMAGE_FORMAT, type);
  Set16(s, DISPLAY_IMAGE_FORMAT2, type);
  // Makes the next paint rebuild what depends on the picture, such as its own palette.
  SetFlags(s, DISPLAY_IMAGE_CHANGED, true);
  QelformSetFlag(o, FORM_FLAG_CHANGED);
  if (o->hwnd != nullptr) InvalidateRect(o->hwnd, nullptr, FALSE);
  return true;
}

}  // namespace

// Takes at most one flavour of one item per drop. A plain image goes by the order of
// kPictureFlavors, the two known owner tools by the order in which the drag lists its flavours.
int32_t ImageDragReceive(HWND window, void* reference, QelDrag* drag) {
  // The window's handler is installed with a null reference, so the object is then found from the
  // window.
  FormObject* o = reference != nullptr ? QelformCheck(QelWordOf(reference)) : QelformFromWindow(window);
  if (o == nullptr) return QELMOVE_NO_OBJECT;
  if (o->ownerTool != 0) {
    DisplayObjectEvent event{};
    QelformSendEvent(o, &event, kEventDrop);
    // A nonzero answer means the owner tool has dealt with the drop, and nothing is delivered
    // here.
    if (event.answer != 0) return 0;
  } else if (!IsImageObject(o)) {
    return QELMOVE_REFUSED;
  }
  SetForegroundWindow(GetAncestor(window, GA_ROOT));
  const bool owner = o->ownerTool == kRichTextOwner || o->ownerTool == kOtherOwner;
  uint16_t items = 0;
  CountDragItems(drag, &items);
  for (uint16_t i = 1; i <= items; ++i) {
    QelDragItem item = 0;
    GetDragItemReferenceNumber(drag, i, &item);
    if (!owner) {
      // A plain image takes the first picture flavour it knows.
      for (const FlavorType& p : kPictureFlavors) {
        int32_t size = 0;
        void* data = FlavorData(drag, item, p.flavor, &size);
        if (data == nullptr) continue;
        const bool taken = TakeDroppedPicture(o, data, static_cast<uint32_t>(size), p.type);
        Mem_Free2(data);
        // The first flavour that yields data settles the drop: if it cannot be decoded the drop is
        // refused, and no further flavour or item is tried.
        return taken ? QELMOVE_OK : QELMOVE_REFUSED;
      }
      continue;
    }
    uint16_t flavors = 0;
    CountDragItemFlavors(drag, item, &flavors);
    for (uint16_t k = 1; k <= flavors; ++k) {
      QelFlavor f = 0;
      GetFlavorType(drag, item, k, &f);
      const bool picture = TypeOfFlavor(f) != 0 || f == kGraph || f == kTarga;
      const bool text = f == kHtml || f == kText;
      // Text and HTML go only to a rich text owner. Pictures go to either owner.
      if (!picture && !(text && o->ownerTool == kRichTextOwner)) continue;
      int32_t size = 0;
      void* data = FlavorData(drag, item, f, &size);
      if (data == nullptr) continue;
      if (text) {
        Deliver(o, data, static_cast<uint32_t>(size), 0);
      } else {
        RECT bounds{};
        // Only the success of the call counts; the bounds are not used. Without them a rich text
        // owner gets the bare picture bytes, as the other owner does.
        const bool markup = o->ownerTool == kRichTextOwner && GetDragItemBounds(drag, item, &bounds) == QELMOVE_OK;
        if (markup) {
          const SIZE picture = DroppedImageSize(data, static_cast<uint32_t>(size), TypeOfFlavor(f));
          char text[320];
          // A rich text owner gets four deliveries in a fixed order: the image tag, the opening of
          // the data block, the raw bytes, the closing tags. A 640 by 480 picture of 1200 bytes
          // gives width 640, height 480 and datasize 1200, then SIZE 1200. The shared ID ties tag
          // and data together.
          std::snprintf(text, sizeof text,
                        "<HTML><IMG SRC=\"Untitled\" ID=\"DROP\" width=\"%d\" height=\"%d\" border=\"3\" "
                        "align=\"center\" datasize=\"%ld\"></HTML>",
                        static_cast<int>(picture.cx), static_cast<int>(picture.cy), static_cast<long>(size));
          DeliverText(o, text);
          std::snprintf(text, sizeof text, "<BINARY><DATA ID=\"DROP\" SIZE=\"%ld\">", static_cast<long>(size));
          DeliverText(o, text);
        }
        Deliver(o, data, static_cast<uint32_t>(size), 521);
        if (markup) DeliverText(o, "</DATA></BINARY>");
      }
      Mem_Free2(data);
      return QELMOVE_OK;
    }
  }
  return QELMOVE_REFUSED;
}

}  // namespace display
