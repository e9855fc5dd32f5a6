// Check boxes and radio buttons of forms (class slot 20): their window
// procedure, checking and clicking, painting from the system's check-box
// bitmap or from the object's own state pictures, and the bitmaps the tool
// shares (the arrows and the tool's resources 104 to 106).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "layout_render.h"
#include "qelform.h"
#include "qelform_render.h"
#include "qelform_toolbar.h"
#include "qelformaid.h"
#include "qelformaid_buttons.h"
#include "qelformmake.h"
#include "qelmove.h"
#include "qelviewutil.h"
#include "qelviewutil_drawing.h"
#include "toolbar_internal.h"

namespace display {

namespace {

// Window words: the state, held after a press, inside while held.
enum : int32_t { WORD_STATE = 4, WORD_HELD = 8, WORD_INSIDE = 12 };
// STATE_CHECKED is kept in the window word along with the others, but painting and clicking go by
// the object's value.
enum : uint16_t { STATE_PRESSED = 0x01, STATE_FOCUS = 0x02, STATE_DISABLED = 0x04, STATE_CHECKED = 0x80 };
enum : uint32_t { EVENT_FOCUS = 4, EVENT_BLUR = 5, EVENT_UNCHECKED = 23 };
constexpr uint32_t kHeaderMark = 0xFFFFFFFFu;
constexpr int kArrowIds[6] = {OBM_LFARROW, OBM_LFARROWD, OBM_LFARROWI, OBM_RGARROW, OBM_RGARROWD, OBM_RGARROWI};

// One set shared by all controls of this class. LoadSharedBitmaps fills the arrows and the tool's
// own bitmaps, while the boxes with their mask and the cursor are loaded when first needed.
// FreeSharedBitmaps and DeleteCheckBoxBrushes each free their own part.
struct Bitmaps {
  HBITMAP arrows[6] = {};
  int32_t arrowWidth = 0, arrowHeight = 0;
  HBITMAP own[3] = {};
  int32_t ownWidth = 0, ownHeight = 0;
  HBITMAP boxes = nullptr;  // OBM_CHECKBOXES, loaded on first paint
  HBITMAP boxMask = nullptr;
  int32_t cellWidth = 0, cellHeight = 0;
  HCURSOR cursor = nullptr;
};
Bitmaps g_bitmaps;

uint16_t Word(HWND hwnd, int32_t index) { return static_cast<uint16_t>(QelformGetWindowLong(hwnd, index)); }
void SetWord(HWND hwnd, int32_t index, uint16_t value) { QelformSetWindowLong(hwnd, index, value); }
// Changes one bit and leaves the others as they are, passes the change on through
// QelformaidSetButtonState, and asks for a repaint. The repaint needs no erasing, since
// PaintControl covers the whole client area.
void SetState(HWND hwnd, uint16_t bit, bool on) {
  const uint16_t state = Word(hwnd, WORD_STATE);
  SetWord(hwnd, WORD_STATE, on ? uint16_t(state | bit) : uint16_t(state & ~bit));
  QelformaidSetButtonState(reinterpret_cast<QelWord>(hwnd), bit, on ? 1 : 0);
  InvalidateRect(hwnd, nullptr, FALSE);
}

bool IsRadio(FormObject* o) { return o->type == FORM_TYPE_RADIO; }

// Sends the parent the same WM_COMMAND with BN_CLICKED that a system button sends. SendMessage
// returns only after the parent has handled it, so the control may have changed, or be gone, by
// then.
void Command(HWND hwnd) {
  if (HWND parent = GetParent(hwnd))
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

// Leaves both outputs untouched on failure, so callers set or reset them themselves.
bool SizeOf(HBITMAP bitmap, int32_t* w, int32_t* h) {
  BITMAP bm{};
  if (bitmap == nullptr || GetObject(bitmap, sizeof bm, &bm) == 0) return false;
  *w = bm.bmWidth;
  *h = bm.bmHeight;
  return true;
}

// The check-box bitmap and its mask: pixels of the window colour are the
// transparent ones.
bool LoadBoxes() {
  Bitmaps& b = g_bitmaps;
  if (b.boxes != nullptr) return true;
  b.boxes = LoadBitmap(nullptr, MAKEINTRESOURCE(OBM_CHECKBOXES));
  int32_t w = 0, h = 0;
  if (!SizeOf(b.boxes, &w, &h)) return false;
  // The bitmap is a grid of four columns and three rows, and PaintControl picks a cell by state
  // and type.
  b.cellWidth = w / 4;
  b.cellHeight = h / 3;
  HDC screen = GetDC(nullptr);
  HDC src = CreateCompatibleDC(screen);
  HDC dst = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  // One bit per pixel: white pixels are stored as 1 and black as 0, which the colours set before
  // the mask's BitBlt in PaintControl rely on.
  b.boxMask = CreateBitmap(w, h, 1, 1, nullptr);
  HGDIOBJ oldSrc = SelectObject(src, b.boxes);
  HGDIOBJ oldDst = SelectObject(dst, b.boxMask);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) SetPixelV(dst, x, y, GetPixel(src, x, y) == window ? RGB(255, 255, 255) : 0);
  // Both bitmaps must leave their DCs before these are deleted: they are kept in g_bitmaps, and a
  // bitmap can be selected into only one DC at a time.
  SelectObject(src, oldSrc);
  SelectObject(dst, oldDst);
  DeleteDC(src);
  DeleteDC(dst);
  return true;
}

// The state pictures (attribute 134, a picture id per number; a first
// entry of kHeaderMark is the list's own header).
uint32_t PictureId(FormObject* o, uint32_t number) {
  uint32_t size = 0;
  const void* list = QelformGetAttr(o, FORM_ATTR_PICTURE, &size);
  if (list == nullptr || size < 4) return 0;
  const uint32_t skip = FormBlockGet32(list, 0) == kHeaderMark ? 4 : 0;
  // The header moves everything by one entry: number 1 is read at byte 8 with it and at byte 4
  // without. A number past the end of the list gives 0, the same as no picture.
  const uint32_t at = skip + number * 4;
  return at + 4 <= size ? FormBlockGet32(list, at) : 0;
}

void DrawTitle(HDC dc, FormObject* o, int32_t x, int32_t height, bool disabled, bool focus) {
  const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
  std::string label;
  if (title != nullptr) {
    // Twice the length leaves room for a title made only of "&" signs, each of them doubled, and 8
    // more bytes cover the mnemonic mark and the end.
    std::vector<char> buffer(std::strlen(title) * 2 + 8);
    QelviewutilMakeLabel(buffer.data(), static_cast<uint32_t>(buffer.size()), title, o->mnemonic);
    label = buffer.data();
  }
  HGDIOBJ old = QelformSelectFont(dc, o, 0);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  const int32_t line = tm.tmHeight + tm.tmExternalLeading;
  // Centres one line, a pixel's worth towards the top: with a height of 20 and a line of 16, y is
  // (20 - 16 - 1) / 2 = 1.
  const int32_t y = (height - line - 1) / 2;
  const int32_t width = title != nullptr ? QelviewutilTextWidth(dc, title) : 0;
  SelectObject(dc, old);
  GlobalEnv* env = D().env;
  const uint8_t* colors = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_COLORS, nullptr));
  uint32_t set = colors != nullptr ? FormBlockGet32(colors, FORM_COLOR_22) : 0;
  COLORREF color = set != 0 ? QelviewutilPaletteColor(set) : GetSysColor(COLOR_WINDOWTEXT);
  // With 4 bits of colour the object's own colour gives way to the system's window text colour,
  // and black becomes 1 so that it is not passed on as 0. The disabled grey below overrides either
  // choice.
  if (env != nullptr && env->colorBits == 4 && set != 0) {
    color = GetSysColor(COLOR_WINDOWTEXT);
    if (color == 0) color = 1;
  }
  if (disabled) color = GetSysColor(COLOR_GRAYTEXT);
  if (!label.empty()) QelformaidDrawButton(dc, o, label.c_str(), x, y, color);
  if (focus) {
    RECT f{x - 1, y, x + width + 2, y + line + 2};
    DrawFocusRect(dc, &f);
  }
}

void PaintControl(HWND hwnd, FormObject* o) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(hwnd, &ps);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  HDC mem = QelviewutilCreateMemDC(dc, client.right, client.bottom);
  if (mem == nullptr) {
    EndPaint(hwnd, &ps);
    return;
  }
  QelformmakePaintBackground(mem, hwnd, o, &client);
  const uint16_t state = Word(hwnd, WORD_STATE);
  const bool pressed = (state & STATE_PRESSED) != 0, disabled = (state & STATE_DISABLED) != 0;
  const bool checked = o->value != 0, focus = (state & STATE_FOCUS) != 0;
  int32_t titleX = 0;
  const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
  bool focusRect = focus && title != nullptr && title[0] != '\0';
  // Picture 1, the checked look, decides whether the control uses pictures at all; a list that
  // holds only picture 0 leaves it with the system boxes.
  if (PictureId(o, 1) != 0) {
    // The picture look: the number by state; a missing disabled picture
    // shows the normal one greyed, a missing pressed one the plain one.
    uint32_t number = checked ? 1 : 0;
    bool grey = false;
    if (disabled) {
      const uint32_t want = checked ? 5 : 4;
      if (PictureId(o, want) != 0) {
        number = want;
      } else {
        grey = true;
      }
    } else if (pressed && PictureId(o, number + 2) != 0) {
      number += 2;
    }
    QelArt* art = QelviewutilLoadArt(PictureId(o, number));
    if (art != nullptr) {
      const int32_t y = (client.bottom - art->height) / 2;
      if (grey) {
        QelviewutilDrawArt(mem, art, 0, y);
      } else {
        QelviewutilBlitArtMask(mem, art, 0, y);
      }
      titleX = art->width + 2;
      QelviewutilFreeArt(art);
    } else {
      // The picture could not be loaded, so nothing is drawn in its place. The boxes are loaded
      // only for their width, which keeps the title clear of the left edge.
      LoadBoxes();
      titleX = g_bitmaps.cellWidth + 2;
    }
    // With pictures the focus shows even when there is no title; with the system boxes it needs a
    // title to go round.
    focusRect = focus;
  } else if (LoadBoxes()) {
    int32_t row = 1, column = 0;
    if (o->type == FORM_TYPE_CHECKBOX) {
      // Check boxes use row 0, or row 2 when disabled. In row 0 the columns are unchecked,
      // checked, pressed unchecked and pressed checked; in row 2 column 1 is unchecked and 3 is
      // checked, pressed or not. Other types stay in row 1, where being disabled changes nothing.
      row = disabled ? 2 : 0;
      column = pressed ? (checked ? 3 : disabled ? 1 : 2) : checked ? (disabled ? 3 : 1) : (disabled ? 1 : 0);
    } else {
      column = pressed ? (checked ? 3 : 2) : (checked ? 1 : 0);
    }
    const Bitmaps& b = g_bitmaps;
    const int32_t y = (client.bottom - b.cellHeight) / 2;
    HDC src = CreateCompatibleDC(mem);
    // When a one-bit bitmap is copied to a colour DC, its 1 bits take the background colour and
    // its 0 bits the text colour. White and black are set so that the mask arrives as a true AND
    // mask.
    const COLORREF oldBk = SetBkColor(mem, RGB(255, 255, 255));
    const COLORREF oldText = SetTextColor(mem, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(src, b.boxMask);
    BitBlt(mem, 0, y, b.cellWidth, b.cellHeight, src, column * b.cellWidth, row * b.cellHeight, SRCAND);
    SelectObject(src, b.boxes);
    BitBlt(mem, 0, y, b.cellWidth, b.cellHeight, src, column * b.cellWidth, row * b.cellHeight, SRCPAINT);
    SelectObject(src, old);
    SetBkColor(mem, oldBk);
    SetTextColor(mem, oldText);
    DeleteDC(src);
    titleX = b.cellWidth + 2;
  }
  DrawTitle(mem, o, titleX, client.bottom, disabled, focusRect);
  BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
  QelviewutilDeleteMemDC(mem);
  EndPaint(hwnd, &ps);
}

bool Inside(HWND hwnd, LPARAM lParam) {
  RECT r{};
  GetClientRect(hwnd, &r);
  // While the mouse is captured, positions left of or above the window are negative. The casts
  // keep the sign: x -3 arrives as 65533 and becomes -3 again.
  const POINT p{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
  return PtInRect(&r, p) != FALSE;
}

bool HasEvent(FormObject* o, uint32_t event) {
  uint32_t result = TOOL_RC_PASS;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_HAS_EVENT, &result, 2, QelWordOf(o), QelWord{event}) != 0;
}

// The next control to take the focus by arrow keys in the form's window.

}  // namespace

// A check box simply takes the new value. Checking a radio button also clears its checked
// siblings, records its index in the parent and moves the tab stop to it. No event or command is
// sent from here; that is left to the callers.
void SetCheckState(HWND hwnd, bool on) {
  FormObject* o = QelformFromWindow(hwnd);
  if (o == nullptr) return;
  if (!IsRadio(o)) {
    o->value = on ? 1 : 0;
    SetState(hwnd, STATE_CHECKED, on);
    return;
  }
  if (!on) return;  // a radio button is never unchecked this way
  if (FormObject* group = o->parent) {
    for (FormObject* s = group->firstChild; s != nullptr; s = s->nextSibling) {
      if (s == o || s->value == 0) continue;
      s->value = 0;
      // The tab stop is taken away in the object as well as in the window, and in the object alone
      // when the sibling has no window yet.
      s->style &= ~static_cast<uint32_t>(WS_TABSTOP);
      if (s->hwnd != nullptr) {
        SetState(s->hwnd, STATE_CHECKED, false);
        SetWindowLong(s->hwnd, GWL_STYLE, GetWindowLong(s->hwnd, GWL_STYLE) & ~WS_TABSTOP);
      }
    }
    group->value = static_cast<int32_t>(QelformGetChildIndex(o));
  }
  o->value = 1;
  SetState(hwnd, STATE_CHECKED, true);
  // The tab stop moves in the object too: the form's tab order is read
  // from its objects.
  o->style |= WS_TABSTOP;
  SetWindowLong(hwnd, GWL_STYLE, GetWindowLong(hwnd, GWL_STYLE) | WS_TABSTOP);
}

// The click made by the space bar or a mnemonic. A radio button is checked each time, while a
// check box is toggled; unchecking one fires its own event in place of the command.
void ClickCheckbox(HWND hwnd, FormObject* o) {
  if (o == nullptr) return;
  if (IsRadio(o)) {
    SetCheckState(hwnd, true);
    Command(hwnd);
  } else if (o->value != 0) {
    SetCheckState(hwnd, false);
    QelformFireEvent(o, hwnd, EVENT_UNCHECKED, FORM_SLOT_CHECKBOX, 0);
  } else {
    SetCheckState(hwnd, true);
    Command(hwnd);
  }
}

LRESULT CALLBACK CheckboxClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (D().waitOn && WaitStateFilter(hwnd, msg, wParam, 6)) return 0;
  FormObject* o = QelformFromWindow(hwnd);
  // The filter receives pointers, so it can change the message and its parameters before the code
  // below sees them. A nonzero answer sends the message straight to DefWindowProc.
  if (o != nullptr && QelformaidPreFilter(&msg, &wParam, &lParam, o, 0) != 0)
    return DefWindowProc(hwnd, msg, wParam, lParam);
  // Creation and destruction come before the test for a missing object, because both have work to
  // do on the window itself even when no object belongs to it.
  switch (msg) {
    case WM_CREATE: {
      InstallTrackingHandler(RefuseDragTracker, hwnd, nullptr);
      if (DefWindowProc(hwnd, msg, wParam, lParam) == -1) return -1;
      const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
      SetWord(hwnd, WORD_STATE, create != nullptr && (create->style & WS_DISABLED) != 0 ? STATE_DISABLED : 0);
      SetWord(hwnd, WORD_HELD, 0);
      SetWord(hwnd, WORD_INSIDE, 0);
      return 0;
    }
    case WM_DESTROY:
      RemoveTrackingHandler(RefuseDragTracker, hwnd);
      // The object is destroyed only if it still names this window as its own, so the end of one
      // window can't take down an object that belongs to another.
      if (o != nullptr && o->hwnd == hwnd) QelformmakeDestroyObject(o);
      return DefWindowProc(hwnd, msg, wParam, lParam);
    default:
      break;
  }
  if (o == nullptr) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_SETFOCUS:
      SetState(hwnd, STATE_FOCUS, true);
      QelformSetFocusObject(o);
      QelformFireEvent(o, hwnd, EVENT_FOCUS, FORM_SLOT_CHECKBOX, 0);
      return 0;
    case WM_KILLFOCUS:
      SetState(hwnd, STATE_FOCUS, false);
      QelformFireEvent(o, hwnd, EVENT_BLUR, FORM_SLOT_CHECKBOX, 0);
      return 0;
    case WM_ENABLE:
      SetState(hwnd, STATE_DISABLED, wParam == 0);
      return 0;
    case WM_GETTEXT: {
      const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
      auto* buffer = reinterpret_cast<char*>(lParam);
      if (title == nullptr || buffer == nullptr || wParam == 0) return 0;
      // One byte is kept for the end of the text: with a buffer of 5, "Options" is copied as
      // "Opti" and 4 is returned.
      const size_t n = std::min<size_t>(std::strlen(title), wParam - 1);
      std::memcpy(buffer, title, n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      const char* title = QelformGetAttrString(o, FORM_ATTR_TITLE);
      return title != nullptr ? static_cast<LRESULT>(std::strlen(title)) : 0;
    }
    case WM_PAINT:
      PaintControl(hwnd, o);
      return 0;
    case WM_ERASEBKGND:
      // Claims that the background is erased. PaintControl builds the full picture in memory and
      // copies it in one go, so erasing first would only cause flicker.
      return 1;
    case WM_SETCURSOR:
      if (D().waitOn) {
        SetCursor(LoadCursor(nullptr, IDC_WAIT));
      } else {
        if (g_bitmaps.cursor == nullptr) g_bitmaps.cursor = LoadCursor(D().module, MAKEINTRESOURCE(104));
        SetCursor(g_bitmaps.cursor != nullptr ? g_bitmaps.cursor : LoadCursor(nullptr, IDC_ARROW));
      }
      return 1;
    case WM_MOUSEACTIVATE:
      if (TbFlag(o, FORM_FLAG_EDITABLE_TOOLBAR) &&
          OnToolbarItemMouseActivate(hwnd, msg, LOWORD(lParam), HIWORD(lParam)) == 0)
        return MA_NOACTIVATEANDEAT;
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case BM_GETCHECK:
      return o->value;
    case BM_SETCHECK:
      SetCheckState(hwnd, wParam != 0);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        // Bit 30 is set when the key was already down, so the repeats of a held space bar don't
        // set the state and repaint again.
        if ((lParam & (1 << 30)) == 0) SetState(hwnd, STATE_PRESSED, true);
      } else if (wParam == VK_LEFT || wParam == VK_UP || wParam == VK_RIGHT || wParam == VK_DOWN) {
        // Left and up ask for direction 1, right and down for 0. An answer of no window, or of
        // this same one, leaves the focus and the value alone.
        HWND next = QelformGetFocusWindow(hwnd, wParam == VK_LEFT || wParam == VK_UP ? 1 : 0);
        if (next != nullptr && next != hwnd) {
          SetFocus(next);
          FormObject* other = QelformFromWindow(next);
          // Only a radio button is checked by the arrow that reaches it: a
          // check box or other control keeps its value.
          if (IsRadio(o) && other != nullptr && other->type == FORM_TYPE_RADIO) {
            SetCheckState(next, true);
            Command(next);
          }
        }
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE) {
        SetState(hwnd, STATE_PRESSED, false);
        ClickCheckbox(hwnd, o);
      }
      return 0;
    case WM_CHAR: {
      if (QelformFilterKey(o, static_cast<uint16_t>(wParam), 1) != 0) return 0;
      // Cutting the character down to one byte keeps it in the range that isalnum and toupper
      // accept.
      const int ch = static_cast<int>(wParam & 0xFF);
      if (!std::isalnum(ch) || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0) return 0;
      FormObject* target = QelformFindByMnemonic(QelformGetTopLevel(o), static_cast<uint8_t>(std::toupper(ch)));
      if (target != nullptr && target->hwnd != nullptr) {
        SetFocus(target->hwnd);
        ClickCheckbox(target->hwnd, target);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      // Ctrl and a press on a button of an editable toolbar drags it; in an
      // active window no mouse activation comes first to start it.
      if ((wParam & MK_CONTROL) != 0 && TbFlag(o, FORM_FLAG_EDITABLE_TOOLBAR) && StartItemDrag(o)) return 0;
      // With the capture set, the moves and the release arrive here even when the mouse has left
      // the control, which the tracking by the held and inside words depends on.
      SetCapture(hwnd);
      SetFocus(hwnd);
      SetWord(hwnd, WORD_HELD, 1);
      SetWord(hwnd, WORD_INSIDE, 1);
      SetState(hwnd, STATE_PRESSED, true);
      return 0;
    case WM_MOUSEMOVE:
      if (Word(hwnd, WORD_HELD) != 0) {
        const bool inside = Inside(hwnd, lParam);
        // Acts only when the mouse crosses the edge, so moving about on one side causes no
        // repaints. Leaving the control shows it unpressed, and coming back shows it pressed
        // again.
        if (inside != (Word(hwnd, WORD_INSIDE) != 0)) {
          SetWord(hwnd, WORD_INSIDE, inside ? 1 : 0);
          SetState(hwnd, STATE_PRESSED, inside);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      const bool held = Word(hwnd, WORD_HELD) != 0;
      // A click needs a press that began here, the mouse inside at the last move and the release
      // inside too. Dragging off the control and letting go changes nothing.
      const bool inside = held && Word(hwnd, WORD_INSIDE) != 0 && Inside(hwnd, lParam);
      if (held) ReleaseCapture();
      SetState(hwnd, STATE_PRESSED, false);
      if (inside) {
        if (IsRadio(o)) {
          SetCheckState(hwnd, true);
          Command(hwnd);
        } else if (o->value != 0) {
          SetCheckState(hwnd, false);
          // When the object does not handle the unchecked event, the parent gets the ordinary
          // click command, so it still learns of the change.
          if (HasEvent(o, EVENT_UNCHECKED)) {
            QelformFireEvent(o, hwnd, EVENT_UNCHECKED, FORM_SLOT_CHECKBOX, 0);
          } else {
            Command(hwnd);
          }
        } else {
          SetCheckState(hwnd, true);
          Command(hwnd);
        }
      }
      // The event or command sent above may have destroyed the window, so its words are written
      // only if it still exists, and the object is not touched again.
      if (IsWindow(hwnd)) {
        SetWord(hwnd, WORD_HELD, 0);
        SetWord(hwnd, WORD_INSIDE, 0);
      }
      return 0;
    }
    case WM_RBUTTONDOWN:
      // On an editable toolbar the remove menu gets the click first, and the right-click event
      // fires only if the menu call returns nonzero. Elsewhere the event fires at once.
      if (!TbFlag(o, FORM_FLAG_EDITABLE_TOOLBAR) || ShowRemoveFromToolbarMenu(o) != 0)
        QelformFireEvent(o, hwnd, EVENT_WINDOW_RIGHT_CLICK, FORM_SLOT_CHECKBOX, 0);
      return 0;
    case WM_PALETTECHANGED:
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

uint32_t LoadSharedBitmaps() {
  Bitmaps& b = g_bitmaps;
  for (int i = 0; i < 6; ++i) b.arrows[i] = LoadBitmap(nullptr, MAKEINTRESOURCE(kArrowIds[i]));
  // Only the first bitmap of each group is checked, and its size stands for the whole group. If
  // the arrows fail, the tool's own bitmaps are not tried and the result is 0.
  if (!SizeOf(b.arrows[0], &b.arrowWidth, &b.arrowHeight)) {
    b.arrowWidth = b.arrowHeight = 0;
    return 0;
  }
  for (int i = 0; i < 3; ++i) b.own[i] = LoadBitmap(D().module, MAKEINTRESOURCE(104 + i));
  if (!SizeOf(b.own[0], &b.ownWidth, &b.ownHeight)) {
    b.ownWidth = b.ownHeight = 0;
    return 0;
  }
  return 1;
}

void FreeSharedBitmaps() {
  Bitmaps& b = g_bitmaps;
  for (HBITMAP& h : b.arrows) {
    if (h != nullptr) DeleteObject(h);
    // Setting each handle to null lets the function run twice without deleting anything a second
    // time.
    h = nullptr;
  }
  for (HBITMAP& h : b.own) {
    if (h != nullptr) DeleteObject(h);
    h = nullptr;
  }
  b.arrowWidth = b.arrowHeight = b.ownWidth = b.ownHeight = 0;
}

void LoadCheckBoxBitmaps() { LoadSharedBitmaps(); }
void DeleteCheckBoxBitmaps() { FreeSharedBitmaps(); }

// The check-box bitmap and its mask, loaded on first paint, go at shutdown.
void DeleteCheckBoxBrushes() {
  Bitmaps& b = g_bitmaps;
  if (b.boxes != nullptr) DeleteObject(b.boxes);
  if (b.boxMask != nullptr) DeleteObject(b.boxMask);
  // LoadBoxes takes a boxes handle that is not null as its sign that all is loaded, so clearing it
  // here lets a later paint load everything again.
  b.boxes = b.boxMask = nullptr;
  b.cellWidth = b.cellHeight = 0;
}

}  // namespace display
