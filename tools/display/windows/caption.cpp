// Two features of form windows: the caption buttons drawn from a picture
// strip (flag 88), and the window icon in the caption that the member drags
// onto the favourite places, a control or the desktop (flags 54, 55).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "display_internal.h"
#include "layout_render.h"
#include "organizer.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/gid_names.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/packed_dib.h"
#include "qel/services.h"
#include "qel/shortcut.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelviewutil.h"

namespace display {

namespace {

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// DrawCaptionButtons asks the forms service for the value under this gid and falls back to the
// default picture id below when the answer is 0.
constexpr uint32_t kCaptionPictureGid = 0x1400008D;
constexpr uint32_t kCaptionPictureDefault = 0x0101306C;
// Eight columns hold the combinations of three present or absent texts (see Column). Four rows
// hold the look with nothing pressed and the looks with button 1, 2 or 3 pressed.
constexpr int kStripColumns = 8, kStripRows = 4;

// Reads the button block stored as a form attribute. A block shorter than the struct counts as
// missing, so callers need just the null test before they touch its fields. The pointer refers to
// the attribute itself, so changes made through it last from one message to the next.
CaptionButtons* ButtonsOf(FormObject* form) {
  uint32_t size = 0;
  void* block = QelformGetAttr(form, FORM_ATTR_CAPTION_BUTTONS, &size);
  if (block == nullptr || size < sizeof(CaptionButtons)) return nullptr;
  return static_cast<CaptionButtons*>(block);
}

// The icon drag.
struct IconDrag {
  // True from the press on the icon (IconHitTest with start) until the release or CancelIconDrag.
  // While it is true CaptionMouse sends the mouse to the icon and not to the caption buttons.
  bool dragging = false;
  // Set on the first move with the button held, so the icon is erased from the caption once per
  // drag and not on each move.
  bool moved = false;
  HWND window = nullptr;    // the form window dragged
  // The window under the pointer at the previous move. It has to be remembered because it is told
  // when the pointer leaves it.
  HWND lastUnder = nullptr;
  // The form's drop value, refreshed on each move. Its address goes out with the drop query, and
  // as part of a static record it stays valid while the receiver runs.
  QelWord value = 0;
};
// One record serves all form windows, so IconMouse compares the window before it acts.
IconDrag g_drag;

// An odd strip width is rounded up to even before the division: 127 pixels become 128, giving
// cells of 16. Drawing and hit testing both use this function, so their cells agree.
int32_t CellWidth(const QelArt* art) { return ((art->width + 1) & ~1) / kStripColumns; }
int32_t CellHeight(const QelArt* art) { return art->height / kStripRows; }

// The three texts act as bits 4, 2 and 1, and an empty text counts like a missing one. With text1
// and text3 set the column is 4 + 1 = 5. With none set it is 0.
int32_t Column(const CaptionButtons* b) {
  return (b->text1 != nullptr && *b->text1 ? 4 : 0) + (b->text2 != nullptr && *b->text2 ? 2 : 0) +
         (b->text3 != nullptr && *b->text3 ? 1 : 0);
}

// The colour of the strip pixel (top-down coordinates) as a COLORREF.
COLORREF StripPixel(const QelArt* art, int32_t x, int32_t y) {
  const PackedDib* dib = art->image;
  // Points outside the picture give CLR_INVALID, which matches no button colour in HitButton. The
  // height is taken as an absolute value because a top-down DIB stores it negative.
  if (dib == nullptr || x < 0 || y < 0 || x >= dib->biWidth || y >= std::abs(dib->biHeight)) return CLR_INVALID;
  if (dib->biBitCount <= 8) return DibGetPixelColor(dib, x, y);
  if (dib->biBitCount != 24) return CLR_INVALID;
  // DIB rows are padded to a multiple of four bytes: a width of 10 needs 30 bytes and takes (30 +
  // 3) & ~3 = 32.
  const int32_t stride = ((dib->biWidth * 3) + 3) & ~3;
  // A positive height means the rows are stored bottom-up, so the top-down y is mirrored. In a
  // picture 64 high, y 16 is stored row 64 - 1 - 16 = 47.
  const int32_t row = dib->biHeight > 0 ? dib->biHeight - 1 - y : y;
  // The pixels are taken to start straight after the header, with no colour table between. Each
  // holds blue, green, red in that order, hence the reversed indexes in the RGB below.
  const uint8_t* p = reinterpret_cast<const uint8_t*>(dib) + dib->biSize + row * stride + x * 3;
  return RGB(p[2], p[1], p[0]);
}

// Which button a client point hits: read from the strip's cell of column 0,
// row 1 (red 1, green 2, yellow 3, exactly).
uint16_t HitButton(HWND hwnd, FormObject* form, int32_t x, int32_t y) {
  CaptionButtons* b = ButtonsOf(form);
  if (b == nullptr || b->picture == nullptr) return 0;
  const int32_t w = CellWidth(b->picture), h = CellHeight(b->picture);
  RECT client{};
  GetClientRect(hwnd, &client);
  // The cell sits flush with the right client edge at the top. With a client width of 400 and a
  // cell of 64, x 350 becomes 350 - 336 = 14 inside the cell.
  const int32_t cx = x - (client.right - w), cy = y;
  if (cx < 0 || cy < 0 || cx >= w || cy >= h) return 0;
  // Adding h moves the lookup into row 1 of the strip. The cases are COLORREF values with red in
  // the low byte, so 0x0000FFFF is red plus green, which is yellow. Any other shade is no button.
  switch (StripPixel(b->picture, cx, h + cy)) {
    case 0x000000FF:
      return 1;
    case 0x0000FF00:
      return 2;
    case 0x0000FFFF:
      return 3;
    default:
      return 0;
  }
}

// Paints straight to the window without waiting for WM_PAINT, so a press or release shows at once.
void RedrawButtons(HWND hwnd, FormObject* form) {
  HDC dc = GetDC(hwnd);
  RECT client{};
  GetClientRect(hwnd, &client);
  DrawCaptionButtons(dc, hwnd, form, &client);
  ReleaseDC(hwnd, dc);
}

void OpenUrl(const char* text) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_ORGANIZER, MSG_ORG_OPEN_URL, &result, 2, text, QelWord{0});
}

bool SessionOnline() {
  uint32_t result = TOOL_RC_PASS;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_IS_ONLINE, &result, 0) != 0;
}

// Flag 55 makes the icon draggable by itself. Flag 54 does so just while flag 94 is off.
bool IconDraggable(FormObject* form) {
  return (Flag(form, FORM_FLAG_ICON_DRAG54) && !Flag(form, FORM_FLAG_ICON_DRAG94)) || Flag(form, FORM_FLAG_ICON_DRAG55);
}

// Recognises the control by its window class name, ignoring case. A null window, or one whose
// class name can't be read, is no list view.
bool IsListView(HWND hwnd) {
  char cls[33] = "";
  return hwnd != nullptr && GetClassName(hwnd, cls, sizeof cls) > 0 && lstrcmpi(cls, "SysListView32") == 0;
}

HWND TopMdiChild() {
  return D().mdiClient != nullptr ? reinterpret_cast<HWND>(SendMessage(D().mdiClient, WM_MDIGETACTIVE, 0, 0)) : nullptr;
}

// Runs one press from button down to button up. The button pressed first stays in the block, and a
// release opens its address just when it lands on that same button, so sliding off before letting
// go cancels the click.
void CaptionButtonsMouse(HWND hwnd, FormObject* form, UINT msg, WPARAM wParam, LPARAM lParam) {
  CaptionButtons* b = ButtonsOf(form);
  if (b == nullptr || b->picture == nullptr) return;
  // The coordinates are read as signed because the mouse is captured: left of or above the client
  // area they are negative, and unsigned they would turn into large positive numbers.
  const int32_t x = static_cast<int16_t>(LOWORD(lParam)), y = static_cast<int16_t>(HIWORD(lParam));
  switch (msg) {
    case WM_LBUTTONDOWN:
      b->pressed = HitButton(hwnd, form, x, y);
      if (b->pressed != 0) {
        b->pressedLook = 1;
        b->capturing = 1;
        SetCapture(hwnd);
        RedrawButtons(hwnd, form);
      }
      break;
    case WM_MOUSEMOVE:
      if (b->capturing && (wParam & MK_LBUTTON)) {
        // The look follows the pointer while the pressed button itself does not change, so sliding
        // back on shows it pressed again.
        b->pressedLook = HitButton(hwnd, form, x, y) == b->pressed ? 1 : 0;
        RedrawButtons(hwnd, form);
      }
      break;
    case WM_LBUTTONUP:
      if (b->capturing) {
        if (HitButton(hwnd, form, x, y) == b->pressed) {
          const char* text = b->pressed == 1 ? b->text1 : b->pressed == 2 ? b->text2 : b->text3;
          if (text != nullptr && *text != 0) OpenUrl(text);
        }
        ReleaseCapture();
        // Opening the address sends a message, and the form or its block may be gone when that
        // returns. Both are checked again before the press is cleared, or the writes could reach
        // freed memory.
        if (QelformIsLive(QelWordOf(form)) && ButtonsOf(form) == b) {
          b->pressed = 0;
          b->pressedLook = 0;
          b->capturing = 0;
          RedrawButtons(hwnd, form);
        }
      }
      break;
    default:
      break;
  }
}

// Picks the action by where the icon was let go. Back on the icon itself adds the form to the
// favourites, a list view with flag 54 set gets a drop record or a desktop shortcut, and any other
// window gets a drop record.
void IconRelease(HWND hwnd, FormObject* form, POINT screen) {
  HWND target = WindowFromPoint(screen);
  const State& d = D();
  if (target == hwnd && IconHitTest(form, screen.x, screen.y, false)) {
    if (!SessionOnline()) {
      InfoBox("%s", ToolString(kStrGuest).c_str());
    } else {
      // Flag 55 forms ask before adding. The others add at once.
      const bool ask = Flag(form, FORM_FLAG_ICON_DRAG55);
      if (!ask || YesNoBox("%s", ToolString(kStrAddFavorite).c_str()) == IDYES) QelformAddToFavorites(hwnd);
      HWND top = TopMdiChild();
      if (top != nullptr && top != hwnd)
        if (FormObject* topForm = QelformFromWindow(top)) DrawCaptionIcon(topForm, false);
    }
    return;
  }
  // The order of these tests matters: a list view would otherwise be caught by the general drop at
  // the end. With flag 94 set it gets the record as other windows do, and without it the shortcut
  // is made, which needs the session to be online.
  if (IsListView(target) && Flag(form, FORM_FLAG_ICON_DRAG54)) {
    if (Flag(form, FORM_FLAG_ICON_DRAG94)) {
      SendWindowDrop(target, form);
    } else if (SessionOnline()) {
      MakeDesktopShortcut(form);
    } else {
      InfoBox("%s", ToolString(kStrGuest).c_str());
    }
    return;
  }
  (void)d;
  if (target != nullptr) SendWindowDrop(target, form);
}

// Follows a running drag through the registered drop message: wParam 0 asks the window under the
// pointer whether it accepts the value, 1 tells the previous window that the pointer has left, and
// 2, sent by SendWindowDrop, delivers the record.
void IconMouse(HWND hwnd, FormObject* form, UINT msg, WPARAM wParam) {
  if (!g_drag.dragging || g_drag.window != hwnd) return;
  POINT screen{};
  GetCursorPos(&screen);
  State& d = D();
  if (msg == WM_MOUSEMOVE && (wParam & MK_LBUTTON)) {
    if (!g_drag.moved) {
      DrawCaptionIcon(form, true);
      g_drag.moved = true;
    }
    HWND under = WindowFromPoint(screen);
    // IsWindow is needed because the window noted at the last move may have been destroyed since.
    if (under != g_drag.lastUnder && g_drag.lastUnder != nullptr && IsWindow(g_drag.lastUnder))
      SendMessage(g_drag.lastUnder, d.msgWindowDrop, 1, 0);
    g_drag.lastUnder = under;
    g_drag.value = QelformGetAttrLong(form, FORM_ATTR_DROP_VALUE, 0);
    const LRESULT accepts =
        under != nullptr ? SendMessage(under, d.msgWindowDrop, 0, reinterpret_cast<LPARAM>(&g_drag.value)) : 0;
    POINT client = screen;
    ScreenToClient(hwnd, &client);
    // The caption lies above the client area, so a negative client y over the same window means
    // the pointer is still on the form's own frame.
    const bool overOwnCaption = under == hwnd && client.y < 0;
    const bool ok = overOwnCaption || accepts != 0 ||
                    (IsListView(under) && Flag(form, FORM_FLAG_ICON_DRAG54) && !Flag(form, FORM_FLAG_ICON_DRAG94));
    SetCursor(ok ? d.dragCursor : d.notCursor);
    return;
  }
  if (msg == WM_LBUTTONUP) {
    // The release may end the form, so its life is checked before the icon is drawn back. The drag
    // record is cleared last because IconRelease can run message boxes while the drag still counts
    // as active.
    IconRelease(hwnd, form, screen);
    ReleaseCapture();
    if (QelformIsLive(QelWordOf(form))) DrawCaptionIcon(form, false);
    g_drag = IconDrag{};
  }
}

}  // namespace

bool IconDragActive() { return g_drag.dragging; }

// Clearing this one field is enough to stop IconMouse, and the next start resets the rest of the
// record.
void CancelIconDrag() { g_drag.dragging = false; }

// Draws or erases the icon left of the caption's system buttons and stores its rectangle for
// IconHitTest. The rectangle is stored on both paths, so a hit test works during a drag, while the
// icon is erased.
void DrawCaptionIcon(FormObject* form, bool erase) {
  const State& d = D();
  HWND hwnd = form->hwnd;
  QelArt* art = d.captionPicture;
  if (hwnd == nullptr || art == nullptr || !IconDraggable(form)) return;
  const LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
  const bool sizing = (style & WS_THICKFRAME) != 0;
  const int frameW = GetSystemMetrics(sizing ? SM_CXFRAME : SM_CXDLGFRAME);
  const int frameH = GetSystemMetrics(sizing ? SM_CYFRAME : SM_CYDLGFRAME);
  int buttons = sizing ? 2 : 1;
  if (d.env != nullptr && d.env->isVersion4) buttons = 3;
  RECT window{};
  GetWindowRect(hwnd, &window);
  const int sizeX = GetSystemMetrics(SM_CXSIZE), sizeY = GetSystemMetrics(SM_CYSIZE);
  // Counted in window coordinates from the right edge. For a window 500 wide, three buttons of 18,
  // an icon of 16 and a frame of 4, it is 500 - 57 - 16 - 4 + 1 = 424.
  const int left = window.right - buttons * (sizeX + 1) - window.left - art->width - frameW + 1;
  const RECT rect{left, frameH, left + art->width, frameH + sizeY};
  HDC dc = GetWindowDC(hwnd);
  if (dc != nullptr) {
    if (erase) {
      const bool active = TopMdiChild() == hwnd;
      FillRect(dc, &rect, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    } else {
      const int y = rect.top + (sizeY - art->height) / 2;
      // The mask is ANDed in first and the image XORed over it, which keeps the caption visible
      // around the icon. Without a mask the image is copied as a plain block.
      if (art->mask != nullptr) DibDraw(dc, rect.left, y, -1, -1, art->mask, 0, 0, -1, -1, SRCAND, DIB_RGB_COLORS);
      DibDraw(dc, rect.left, y, -1, -1, art->image, 0, 0, -1, -1, art->mask != nullptr ? SRCINVERT : SRCCOPY,
              DIB_RGB_COLORS);
    }
    ReleaseDC(hwnd, dc);
  }
  // Shifts the rectangle from window to client coordinates, as IconHitTest compares it with
  // ScreenToClient results. With a frame of 4 and a button height of 18, top 4 becomes 4 - 26 =
  // -22, above the client area.
  const int32_t stored[4] = {rect.left - frameW, rect.top - (sizeY + 2 * frameH), rect.right - frameW,
                             rect.bottom - (sizeY + 2 * frameH)};
  QelformSetAttrData(form, FORM_ATTR_DRAG_RECT, stored, sizeof stored);
}

// Takes screen coordinates. With start false it just answers, as for WM_NCHITTEST and the release.
// With start true a hit also begins the drag.
bool IconHitTest(FormObject* form, int32_t x, int32_t y, bool start) {
  if (!IconDraggable(form) || form->hwnd == nullptr) return false;
  uint32_t size = 0;
  const auto* r = static_cast<const int32_t*>(QelformGetAttr(form, FORM_ATTR_DRAG_RECT, &size));
  if (r == nullptr || size < 16) return false;
  int32_t rect[4];
  std::memcpy(rect, r, sizeof rect);
  POINT p{x, y};
  ScreenToClient(form->hwnd, &p);
  // The right and bottom edges are outside, so a rectangle from 424 to 440 covers 16 pixels.
  if (p.x < rect[0] || p.x >= rect[2] || p.y < rect[1] || p.y >= rect[3]) return false;
  if (start) {
    QelformaidBeginCapture(form);
    // Capture makes later mouse messages reach this window even when the pointer is over another
    // one, which the drag depends on.
    SetCapture(form->hwnd);
    g_drag = IconDrag{};
    g_drag.dragging = true;
    g_drag.window = form->hwnd;
  }
  return true;
}

// Builds one drop record, sends it and frees it. The receiver has to copy what it wants to keep,
// since the record is gone once the send returns.
void SendWindowDrop(HWND target, FormObject* form) {
  if (target == nullptr || form == nullptr) return;
  const char* title = QelformGetAttrString(form, FORM_ATTR_TITLE);
  const size_t titleLength = title != nullptr ? std::strlen(title) : 0;
  const char* url = QelformGetAttrString(form, FORM_ATTR_URL);
  // The address is sent just when the title fits with room for its ending zero. Otherwise the
  // record carries the form's drop value.
  const bool urlForm = Flag(form, FORM_FLAG_ICON_DRAG54) && url != nullptr && titleLength < WINDOW_DROP_TITLE_SIZE;
  const size_t size = WindowDropRecordSize(urlForm ? std::strlen(url) : 0);
  auto* record = static_cast<WindowDropRecord*>(Mem_StdAlloc2(static_cast<uint32_t>(size), 0));
  if (record == nullptr) return;
  // Zeroing first ends the copied title, which is shorter than its field, and leaves the fields
  // that a branch doesn't set at zero.
  std::memset(record, 0, size);
  record->form = form;
  if (urlForm) {
    std::memcpy(record->title, title, titleLength);
    record->flag91 = Flag(form, FORM_FLAG_LINK_FLAG91) ? 1 : 0;
    std::memcpy(record->url, url, std::strlen(url));
  } else {
    record->value = QelformGetAttrLong(form, FORM_ATTR_DROP_VALUE, 0);
    if (titleLength < WINDOW_DROP_TITLE_SIZE && title != nullptr) std::memcpy(record->title, title, titleLength);
  }
  SendMessage(target, D().msgWindowDrop, 2, reinterpret_cast<LPARAM>(record));
  Mem_Free2(record);
}

uint32_t MakeDesktopShortcut(FormObject* form) {
  const char* title = QelformGetAttrString(form, FORM_ATTR_TITLE);
  if (title == nullptr) return 0;
  std::string name = title;
  if (name.size() >= 7 && strncasecmp(name.c_str(), "http://", 7) == 0) name.erase(0, 7);
  for (char& c : name)
    if (c == ':' || c == '/' || c == '\\') c = ' ';
  // The name comes from the host: the core makes it a leaf name that stays
  // in the Desktop folder (no separators, no control characters, no name
  // of dots only).
  const char* leaf = MakeCompatibleLeafName(name.c_str());
  std::string leafName = leaf != nullptr ? leaf : "";
  for (char& c : leafName)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  char folder[MAX_PATH] = "";
  char linkPath[MAX_PATH * 2] = "";
  char target[MAX_PATH * 2] = "";
  const bool haveFolder = QelCreateShortcutPath(folder, SHORTCUT_DESKTOP) != 0;
  std::snprintf(linkPath, sizeof linkPath, "%s\\%s.lnk", folder, leafName.empty() ? "QEL.EXE" : leafName.c_str());
  const char* app = LoaderGetAppPath();
  std::snprintf(target, sizeof target, "%s\\QEL.EXE", app != nullptr ? app : "");
  char screenName[64] = "";
  uint32_t length = 0;
  // One byte is held back for the terminator, which the next line writes in case the stored value
  // fills the buffer.
  DB_GetSized(GID_LAST_SCREEN_NAME, screenName, sizeof screenName - 1, &length);
  screenName[sizeof screenName - 1] = 0;
  const char* url = QelformGetAttrString(form, FORM_ATTR_URL);
  // The address goes through the core's quoting (a quote in it becomes
  // %22), so it stays one argument.
  const uint32_t made = haveFolder ? QelCreateShortCut(target, linkPath, url != nullptr ? url : "", screenName) : 0;
  // Zero stands for both failures, no desktop folder or no link made, so one message covers them.
  if (made == 0)
    QEmsg(ToolString(kStrShortcutFailed).c_str(), ToolString(kStrCaption).c_str(), 0x2030);
  return made;
}

void DrawCaptionButtons(HDC hdc, HWND hwnd, FormObject* form, const RECT* rect) {
  if (!Flag(form, FORM_FLAG_CAPTION_BUTTONS) || hdc == nullptr || rect == nullptr) return;
  CaptionButtons* b = ButtonsOf(form);
  if (b == nullptr) return;
  // The picture is loaded at the first draw. When loading fails the pointer stays null, so nothing
  // is drawn and the next paint tries again.
  if (b->picture == nullptr) {
    uint32_t result = TOOL_RC_PASS;
    QelWord id = ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_GET_VALUE, &result, 1, QelWord{kCaptionPictureGid});
    if (id == 0) id = kCaptionPictureDefault;
    b->pictureId = static_cast<uint32_t>(id);
    b->picture = QelviewutilLoadArt(b->pictureId);
    if (b->picture == nullptr) return;
  }
  const int32_t w = CellWidth(b->picture), h = CellHeight(b->picture);
  b->drawX = rect->right - w;
  b->drawY = 0;
  // The row is the pressed button's number while it looks pressed, otherwise 0. That gives 0 to 3,
  // matching the four rows of the strip.
  const int32_t column = Column(b), row = b->pressedLook ? b->pressed : 0;
  // For a strip 64 high with cells of 16, row 1 gives sy = 16 and a source row of 64 - 16 - 16 =
  // 32 from the bottom.
  const int32_t sx = column * w, sy = row * h;
  // DibDraw reads source rows from the bottom of the DIB.
  const int32_t sourceY = b->picture->height - sy - h;
  if (b->picture->mask != nullptr) {
    DibDraw(hdc, b->drawX, b->drawY, w, h, b->picture->mask, sx, sourceY, w, h, SRCAND, DIB_RGB_COLORS);
  } else {
    // With no mask the cell is blackened first, because XOR over black yields the image unchanged.
    const RECT cell{b->drawX, b->drawY, b->drawX + w, b->drawY + h};
    FillRect(hdc, &cell, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  DibDraw(hdc, b->drawX, b->drawY, w, h, b->picture->image, sx, sourceY, w, h, SRCINVERT, DIB_RGB_COLORS);
  (void)hwnd;
}

// Moves the buttons to the new right edge after a resize. Until the picture has been loaded by a
// first draw there is no position to move.
void MoveCaptionButtons(HWND hwnd, FormObject* form, int32_t clientWidth) {
  CaptionButtons* b = Flag(form, FORM_FLAG_CAPTION_BUTTONS) ? ButtonsOf(form) : nullptr;
  if (b == nullptr || b->picture == nullptr) return;
  const int32_t w = CellWidth(b->picture), h = CellHeight(b->picture);
  if (b->drawX + w == clientWidth) return;
  const RECT old{b->drawX, b->drawY, b->drawX + w, b->drawY + h};
  // The old place is erased because the form's background has to reappear there. The new one is
  // invalidated without erasing, since the buttons cover it.
  InvalidateRect(hwnd, &old, TRUE);
  const RECT fresh{clientWidth - w, 0, clientWidth, h};
  InvalidateRect(hwnd, &fresh, FALSE);
  // Stored now and not at the next paint, so OverCaptionButtons tests the new place at once. When
  // the client grows from 400 to 500 with a cell of 64, drawX goes from 336 to 436.
  b->drawX = clientWidth - w;
}

// Tests the whole cell and not the coloured areas that HitButton reads, so the button cursor also
// shows between the buttons.
bool OverCaptionButtons(HWND hwnd, FormObject* form) {
  CaptionButtons* b = ButtonsOf(form);
  if (b == nullptr || b->picture == nullptr) return false;
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  return p.x >= b->drawX && p.x < b->drawX + CellWidth(b->picture) && p.y >= b->drawY &&
         p.y < b->drawY + CellHeight(b->picture);
}

// Frees the texts and the picture but leaves the block, which belongs to the form's attributes.
// The pointers are nulled, so a second call finds nothing to free. It has to run while the form
// still exists.
void FreeCaptionButtons(FormObject* form) {
  CaptionButtons* b = ButtonsOf(form);
  if (b == nullptr) return;
  for (char** text : {&b->text1, &b->text2, &b->text3}) {
    if (*text != nullptr) Mem_Free2(*text);
    *text = nullptr;
  }
  if (b->picture != nullptr) QelviewutilFreeArt(b->picture);
  b->picture = nullptr;
}

// A running icon drag takes the mouse first, so a release over the buttons ends the drag and opens
// no address.
void CaptionMouse(HWND hwnd, FormObject* form, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_drag.dragging) {
    IconMouse(hwnd, form, msg, wParam);
    return;
  }
  if (Flag(form, FORM_FLAG_CAPTION_BUTTONS)) CaptionButtonsMouse(hwnd, form, msg, wParam, lParam);
}

}  // namespace display
