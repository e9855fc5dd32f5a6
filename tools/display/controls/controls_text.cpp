// Class procedures of the text controls: static texts (slot 1), edit
// fields (2), spin fields (11), the gauge (8), and the class-procedure
// table handed to the store.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display_internal.h"
#include "layout_render.h"
#include "menu_internal.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qellocale.h"
#include "qelviewutil_windows.h"
#include "toolbar_internal.h"

namespace display {

namespace {

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// When this returns true, the message is done and the class procedure returns the answer at once,
// before its own switch. Unlike the list controls, the text controls do not run the store's
// pre-filter here.
bool Common(HWND h, FormObject* o, UINT msg, WPARAM w, LPARAM l, int32_t slot, LRESULT* answer) {
  return ControlSteps(h, o, msg, w, l, slot, false, answer);
}

// Inserts a text the field's input script allows; else the refusal.
void InsertAllowed(HWND h, FormObject* o, const char* text) {
  // Nothing to insert is not a refusal, so a null or empty text ends here without beep or message.
  if (text == nullptr || *text == 0) return;
  // The text is taken or refused whole. A window without an object has no script of its own and is
  // checked against the "any" script.
  if (QellocaleIsTextAllowed(text, o != nullptr ? uint32_t{o->inputScript} : uint32_t{QELLOCALE_SCRIPT_ANY}) == 0) {
    RefuseCharacter();
    return;
  }
  // The 1 makes the insertion undoable. The text replaces the selection, or goes in at the caret
  // when nothing is selected.
  SendMessage(h, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(text));
}

// The top bit of the character set byte is masked off before the comparison, so 0x01 and 0x81 both
// count as numeric. A field without edit data is not numeric.
bool Numeric(FormObject* o) {
  const void* edit = QelformGetAttr(o, FORM_ATTR_EDIT_DATA, nullptr);
  return edit != nullptr && (static_cast<const uint8_t*>(edit)[FORM_EDIT_CHARSET] & 0x7F) == 1;
}

// ---- Static painting ----

void PaintStatic(HWND h, FormObject* o) {
  PAINTSTRUCT ps{};
  HDC screen = BeginPaint(h, &ps);
  if (screen == nullptr) return;
  // A static without a text attribute draws nothing, but BeginPaint must still be matched by
  // EndPaint. An empty text is different: its background is painted below.
  const char* text = QelformGetAttrString(o, FORM_ATTR_STATIC_TEXT);
  if (text == nullptr) {
    EndPaint(h, &ps);
    return;
  }
  RECT client{};
  GetClientRect(h, &client);
  FormObject* form = QelformGetTopLevel(o);
  bool offscreen = Flag(form, FORM_FLAG_OFFSCREEN_PAINT);
  // A static that reaches past the right or bottom edge of its group is painted straight to the
  // screen. With a group at x 10 and 100 wide, a static at x 80 and 40 wide ends at 120, beyond
  // 110, and loses the off-screen path.
  if (offscreen && o->parent != nullptr && o->parent->kind == FORM_KIND_GROUP && o->parent->width > 0 &&
      o->parent->height > 0 &&
      (o->x + o->width > o->parent->x + o->parent->width || o->y + o->height > o->parent->y + o->parent->height))
    offscreen = false;
  HDC dc = screen;
  HDC memory = nullptr;
  const uint8_t* colors = static_cast<const uint8_t*>(QelformGetAttr(o, FORM_ATTR_COLORS, nullptr));
  const uint32_t fill = FormBlockGet32(colors, FORM_COLOR_FILL);
  if (offscreen) {
    memory = QelviewutilCreateMemDC(screen, client.right, client.bottom);
    // If the memory DC can't be made, dc stays the screen and the painting goes on directly.
    // Otherwise the whole client area is filled first, because the copy at the end puts all of it
    // on the screen.
    if (memory != nullptr) {
      dc = memory;
      HBRUSH brush = fill != 0 ? CreateSolidBrush(QelviewutilPaletteColor(fill)) : nullptr;
      FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_WINDOW));
      if (brush != nullptr) DeleteObject(brush);
    }
  }
  QelformmakePaintBackground(dc, h, o, &client);
  if (*text != 0) {
    // The old font goes back into the DC after the text is drawn and before a memory DC is
    // deleted.
    HGDIOBJ oldFont = QelformSelectFont(dc, o, 0);
    const uint32_t textColor = FormBlockGet32(colors, FORM_COLOR_22);
    SetTextColor(dc, textColor != 0 ? QelviewutilPaletteColor(textColor) : GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    // This fill comes after the painted background and covers it, so text with a fill colour
    // stands on plain colour. The excepted type keeps its background under the text, and a fill of
    // 0 means there is no colour to lay down.
    if (o->type != FORM_TYPE_VALUE_BUTTON8 && fill != 0) {
      HBRUSH brush = CreateSolidBrush(QelviewutilPaletteColor(fill));
      FillRect(dc, &client, brush);
      DeleteObject(brush);
    }
    FormTextLayout* layout = nullptr;
    if (QelformaidLayoutText(o, &layout, text, 0, 0, client.right, dc)) {
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      // Each byte of the zero-ended tab string is one stop at four times its value, so a byte of
      // 10 gives 40. The cast keeps bytes above 127 positive, and the loop ends after 15 stops,
      // within the array.
      int32_t tabs[16];
      int32_t tabCount = 0;
      if (o->tabStops != nullptr)
        for (const char* p = o->tabStops; *p != 0 && tabCount < 15; ++p) tabs[tabCount++] = static_cast<uint8_t>(*p) * 4;
      int32_t y = 0;
      FormTextLine line{};
      for (uint32_t i = 0; QelformaidTextLine(i, layout, &line); ++i) {
        int32_t x = 0;
        // Only a line that fits is centred or set to the right; a wider one starts at 0 so that
        // its beginning stays visible. In a client width of 200, a line of 80 starts at 60 when
        // centred and at 120 when set right.
        if (line.width <= client.right) {
          if (o->style & SS_CENTER) {
            x = (client.right - line.width) / 2;
          } else if (o->style & SS_RIGHT) {
            x = client.right - line.width;
          }
        }
        if (line.height <= client.bottom) {
          if (o->alignV == 2) {
            y = (client.bottom - line.height) / 2;
          } else if (o->alignV == 4) {
            y = client.bottom - line.height;
          } else if (o->alignV == 3) {
            y = 0;
          }
        } else {
          y = 0;
        }
        // A blank line draws nothing and moves down by the font's own line height plus leading,
        // not by the height in the layout.
        if (line.flags & FORM_LINE_BLANK) {
          y += tm.tmHeight + tm.tmExternalLeading;
        } else {
          // The effect is drawn before the plain text so that the text lies on top of it. It needs
          // a colour block with a nonzero entry for it.
          if (!(line.flags & FORM_LINE_NO_EFFECT) && colors != nullptr && FormBlockGet32(colors, FORM_COLOR_SET26) != 0)
            QelviewutilDrawTabbedText(dc, x, y, line.text, line.length, tabCount, tabs, colors);
          // The last argument makes the tab stops count from the start of the line, so they move
          // along with a centred or right-set line.
          TabbedTextOut(dc, x, y, line.text, line.length, tabCount, tabs, x);
          y += line.height;
        }
        // Painting ends at the first line that would start below the client area, or after a line
        // without the multi flag.
        if (y >= client.bottom || !(line.flags & FORM_LINE_MULTI)) break;
      }
      QelformaidFreeLayout(layout);
    }
    SelectObject(dc, oldFont);
  }
  if (memory != nullptr) {
    BitBlt(screen, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    QelviewutilDeleteMemDC(memory);
  }
  EndPaint(h, &ps);
}

// ---- Spin ----

constexpr UINT_PTR kSpinTimer = 1;
constexpr UINT kSpinFirstPause = 200, kSpinRepeat = 40;

// The same width cuts the strip out of the client area and tests for hits in it, so what is drawn
// and what reacts stay in step.
int32_t StripWidth() { return QelviewutilSpinWidth(); }

// The arrow under a screen point: 1 upper, 2 lower, 0 outside the strip.
uint32_t ArrowAt(HWND h, POINT screen) {
  // The strip lies outside the client area, so the test uses the window rectangle in screen
  // coordinates. Right and bottom edges are exclusive. With a window from 100 to 200 across and 50
  // to 70 down and a strip of 16, x 184 to 199 hits, and y below 60 is the upper arrow.
  RECT window{};
  GetWindowRect(h, &window);
  if (screen.x < window.right - StripWidth() || screen.x >= window.right || screen.y < window.top ||
      screen.y >= window.bottom)
    return 0;
  return screen.y < (window.top + window.bottom) / 2 ? 1 : 2;
}

// Does one step for the arrow under the cursor now, not the one first pressed. Window long 4
// remembers the arrow shown as pressed (0 for none), so that the strip is repainted only on a
// change.
void SpinStep(HWND h, FormObject* o) {
  POINT p{};
  GetCursorPos(&p);
  const uint32_t arrow = ArrowAt(h, p);
  const uint32_t pressed = static_cast<uint32_t>(QelformGetWindowLong(h, 4));
  // Off the strip the arrow is shown released and the number stays. The timer is left running, so
  // moving back with the button still down resumes the steps, and moving to the other arrow turns
  // their direction.
  if (arrow == 0) {
    if (pressed != 0) {
      QelviewutilPaintSpin(h, 0);
      QelformSetWindowLong(h, 4, 0);
    }
    return;
  }
  if (arrow != pressed) {
    QelformSetWindowLong(h, 4, arrow);
    QelviewutilPaintSpin(h, arrow);
  }
  // The block holds minimum, maximum and step, in that order. Without it the range is 0 to 0, so a
  // step in either direction brings the field to 0.
  const uint32_t* pair = QelformGetValuePair(o);
  const int32_t minimum = pair != nullptr ? static_cast<int32_t>(pair[0]) : 0;
  const int32_t maximum = pair != nullptr ? static_cast<int32_t>(pair[1]) : 0;
  const int32_t step = pair != nullptr ? static_cast<int32_t>(pair[2]) : 1;
  char text[33] = "";
  GetWindowText(h, text, sizeof text);
  const long shown = std::atol(text);
  long next = shown;
  // A number outside the range is first brought to the nearer limit, without a step; inside it,
  // the step stops at the limit. For 0 to 10 by 3, up takes 4 to 7, 9 to 10, 15 to 10 and -4 to 0.
  // Text that doesn't begin with a number counts as 0.
  if (arrow == 1) {
    if (shown > maximum) {
      next = maximum;
    } else if (shown < minimum) {
      next = minimum;
    } else if (shown != maximum) {
      next = shown + step > maximum ? maximum : shown + step;
    }
  } else {
    if (shown < minimum) {
      next = minimum;
    } else if (shown > maximum) {
      next = maximum;
    } else if (shown != minimum) {
      next = shown - step < minimum ? minimum : shown - step;
    }
  }
  std::snprintf(text, sizeof text, "%ld", next);
  SetWindowText(h, text);
}

// Ends a press: no more timer steps, mouse given back, arrow shown released. The window long is
// cleared before the strip is painted. Selecting the whole text at the end lets the next typed
// digit replace the number.
void SpinEnd(HWND h) {
  KillTimer(h, kSpinTimer);
  ReleaseCapture();
  QelformSetWindowLong(h, 4, 0);
  QelviewutilPaintSpin(h, 0);
  SendMessage(h, EM_SETSEL, 0, 0x7FFF);
}

// ---- Gauge ----

void PaintGauge(HWND h) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  if (dc == nullptr) return;
  RECT client{};
  GetClientRect(h, &client);
  // The position is kept in 64 bits because its products with 100 and with the client width can
  // pass 32 bits. The cast through int32_t keeps the sign of a stored negative position.
  int64_t position = static_cast<int32_t>(QelformGetWindowLong(h, 4));
  int64_t range = static_cast<int32_t>(QelformGetWindowLong(h, 8));
  // Large values are scaled down together, which keeps their ratio: 2500000 of 5000000 becomes
  // 2500 of 5000, still 50%.
  if (position > 1000000) {
    position /= 1000;
    range /= 1000;
  }
  // A range of 0 (or less) shows 0% and no fill; it is never divided by.
  const int64_t percent = range > 0 ? position * 100 / range : 0;
  // The fill is the same share of the client width: 25 of 100 in a width of 200 fills 50. It is
  // held within the client area, while the percent text is not, so 150 of 100 reads 150% over a
  // full bar.
  int64_t filled = range > 0 ? position * client.right / range : 0;
  if (filled < 0) filled = 0;
  if (filled > client.right) filled = client.right;
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(percent));
  HWND parent = GetParent(h);
  // The parent can prepare the DC here. The brush it returns is not used, and the text and
  // background colours are set again below.
  if (parent != nullptr) SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
  SetTextAlign(dc, TA_CENTER);
  SIZE x{};
  GetTextExtentPoint32(dc, "X", 1, &x);
  // In a gauge too low for the font, the text length becomes 0; the two calls below then still
  // paint their rectangles, just without letters.
  const bool showText = x.cy < client.bottom;
  const int textY = (client.bottom - x.cy) / 2;
  const COLORREF blue = 0xFF0000, window = GetSysColor(COLOR_WINDOW);
  // The text is drawn twice at the same place, each time clipped to one part and with the colours
  // swapped, so a letter across the edge of the fill changes colour there. Together both parts
  // cover the whole client area, so no erasing is needed beforehand.
  const RECT left{0, 0, static_cast<LONG>(filled), client.bottom};
  const RECT right{static_cast<LONG>(filled), 0, client.right, client.bottom};
  const int n = showText ? static_cast<int>(std::strlen(text)) : 0;
  SetBkColor(dc, blue);
  SetTextColor(dc, window);
  ExtTextOut(dc, client.right / 2, textY, ETO_OPAQUE | ETO_CLIPPED, &left, text, n, nullptr);
  SetBkColor(dc, window);
  SetTextColor(dc, blue);
  ExtTextOut(dc, client.right / 2, textY, ETO_OPAQUE | ETO_CLIPPED, &right, text, n, nullptr);
  EndPaint(h, &ps);
}

}  // namespace

// This only tells the user. The callers here drop the refused input themselves by not passing it
// on.
void RefuseCharacter() {
  MessageBeep(MB_ICONEXCLAMATION);
  QEmsg(ToolString(kStrNotAllowed).c_str(), ToolString(kStrCaption).c_str(), MB_ICONERROR);
}

void FillClassProcedures(WNDPROC (&table)[FORM_SLOT_COUNT]) {
  // Every slot gets the general procedure first, so a slot not named below still has one. The
  // specific entries must come after this loop, or it would overwrite them.
  for (int32_t slot = 0; slot < FORM_SLOT_COUNT; ++slot) table[slot] = ClassProc;
  table[FORM_SLOT_BUTTON] = ButtonClassProc;
  table[FORM_SLOT_STATIC] = StaticClassProc;
  table[FORM_SLOT_EDIT] = EditClassProc;
  table[FORM_SLOT_COMBO] = ComboClassProc;
  table[FORM_SLOT_LIST] = ListClassProc;
  // This slot has no procedure at all, not even the general one.
  table[FORM_SLOT_EMPTY] = nullptr;
  table[FORM_SLOT_GAUGE] = GaugeProc;
  table[FORM_SLOT_ICON] = IconClassProc;
  table[FORM_SLOT_GLYPH] = GlyphClassProc;
  table[FORM_SLOT_SPIN] = SpinClassProc;
  table[FORM_SLOT_MODAL] = ModalProc;
  table[FORM_SLOT_STORE] = QelformaidClassProc;
  table[FORM_SLOT_CHECKBOX] = CheckboxClassProc;
  table[FORM_SLOT_TOOLBAR] = ToolbarProc;
  table[FORM_SLOT_FLOATING_TOOLBAR] = FloatingToolbarProc;
  table[FORM_SLOT_TAB_CONTROL] = TabControlProc;
  table[FORM_SLOT_TAB_PAGE] = TabPageProc;
  table[FORM_SLOT_FONT_COMBO] = FontComboClassProc;
  table[FORM_SLOT_VIEW] = ViewClassProc;
  table[FORM_SLOT_IMAGE16] = ImageClassProc;
  table[FORM_SLOT_IMAGE17] = ImageClassProc;
  table[FORM_SLOT_PALETTE] = PaletteClassProc;
}

}  // namespace display

using namespace display;

// The text lives in the object's attribute, not in the window: setting, reading, measuring and
// painting all go to the attribute and don't reach the system procedure for a control with an
// object.
LRESULT CALLBACK StaticClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (Common(h, o, msg, w, l, FORM_SLOT_STATIC, &answer)) return answer;
  switch (msg) {
    case WM_CREATE:
      InstallTextDragHandlers(h);
      // An answer of -1 makes the creation of the window fail and must be passed on; other answers
      // become 0, which lets it continue.
      return CallSlotProc(FORM_SLOT_STATIC, h, msg, w, l) == -1 ? -1 : 0;
    case WM_DESTROY:
      RemoveTextDragHandlers(h);
      // A window that is the object's own takes the object with it. One that is only the label of
      // an object just has its link cleared, and that object lives on.
      if (o != nullptr && o->hwnd == h) {
        QelformmakeDestroyObject(o);
      } else if (o != nullptr && o->label != nullptr && o->label->window == h) {
        o->label->window = nullptr;
      }
      break;
    case WM_SETTEXT:
      if (o != nullptr && l != 0) {
        const char* text = reinterpret_cast<const char*>(l);
        QelformSetAttrData(o, FORM_ATTR_STATIC_TEXT, text, static_cast<uint32_t>(std::strlen(text) + 1));
        // The repaint is forced at once, so the new text shows even if the caller doesn't return
        // to its message loop for a while.
        InvalidateRect(h, nullptr, TRUE);
        UpdateWindow(h);
      }
      return 0;
    case WM_GETTEXT: {
      const char* text = o != nullptr ? QelformGetAttrString(o, FORM_ATTR_STATIC_TEXT) : nullptr;
      // A size of 0 has to be turned away here, since n - 1 below would then point before the
      // buffer. With a size of 4, "Hello" is copied as "Hel" and a closing zero.
      if (text == nullptr || w == 0 || l == 0) return 0;
      const size_t n = std::min<size_t>(std::strlen(text) + 1, w);
      std::memcpy(reinterpret_cast<char*>(l), text, n);
      reinterpret_cast<char*>(l)[n - 1] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      const char* text = o != nullptr ? QelformGetAttrString(o, FORM_ATTR_STATIC_TEXT) : nullptr;
      return text != nullptr ? static_cast<LRESULT>(std::strlen(text)) : 0;
    }
    // The background is drawn as part of WM_PAINT; erasing it beforehand would make the control
    // flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      if (o == nullptr) break;
      PaintStatic(h, o);
      return 0;
    case WM_MOUSEMOVE:
      StartTextDrag(h, o, w);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return 0;
    default:
      break;
  }
  return CallSlotProc(FORM_SLOT_STATIC, h, msg, w, l);
}

LRESULT CALLBACK EditClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  // Moving and sizing send several of these for each field, and no step
  // below looks at them (the wait-state filter passes them): they go
  // straight to the system procedure.
  if (IsPlacementMessage(msg)) return CallSlotProc(FORM_SLOT_EDIT, h, msg, w, l);
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (Common(h, o, msg, w, l, FORM_SLOT_EDIT, &answer)) return answer;
  // Read only for the keys, not for every message that passes.
  auto multi = [h] { return (GetWindowLongPtr(h, GWL_STYLE) & ES_MULTILINE) != 0; };
  switch (msg) {
    case WM_CREATE:
      InstallTextDragHandlers(h);
      break;
    case WM_DESTROY:
      QelformDetachWindow(h);
      RemoveTextDragHandlers(h);
      break;
    // The object is destroyed only after the system procedure has finished with the window. The
    // live check comes first, because the object may be gone by then and its fields must not be
    // read; an object that holds a window is kept.
    case WM_NCDESTROY: {
      const LRESULT r = CallSlotProc(FORM_SLOT_EDIT, h, msg, w, l);
      if (o != nullptr && QelformIsLive(QelWordOf(o)) && o->hwnd == nullptr) QelformmakeDestroyObject(o);
      return r;
    }
    case WM_SETFOCUS:
      if (o != nullptr) QelformSetFocusObject(o);
      break;
    // The margins, 2 on the left and 1 on the right, are set after the font because a font change
    // can reset them.
    case WM_SETFONT: {
      const LRESULT r = CallSlotProc(FORM_SLOT_EDIT, h, msg, w, l);
      CallSlotProc(FORM_SLOT_EDIT, h, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(2, 1));
      return r;
    }
    case WM_KEYDOWN:
      // In a single-line field the arrows move to a neighbouring field. A multi-line field needs
      // them for its caret.
      if ((w == VK_UP || w == VK_DOWN) && !multi()) {
        FocusNeighbour(h, w == VK_UP);
        return 0;
      }
      break;
    case WM_CHAR: {
      if (o != nullptr && QelformFilterKey(o, static_cast<uint16_t>(w), multi() ? 0 : 1)) return 1;
      const uint32_t script = o != nullptr ? uint32_t{o->inputScript} : uint32_t{QELLOCALE_SCRIPT_ANY};
      // Control characters such as backspace lie below 0x20 and skip the script check, so they are
      // not refused with a message.
      if (w >= 0x20 && QellocaleIsCharAllowed(static_cast<uint32_t>(w), script, "") == 0) {
        RefuseCharacter();
        return 1;
      }
      if (o != nullptr && TypeAheadToNext(o, w)) return 1;
      // This runs before the numeric test below, which drops character 1 in a numeric field.
      if (w == 1) DoEditCommand(2);
      // Only digits and backspace get through in a numeric field; a minus sign or decimal point is
      // dropped without a message.
      if (o != nullptr && Numeric(o) && w != VK_BACK && (w < '0' || w > '9')) return 1;
      CallSlotProc(FORM_SLOT_EDIT, h, msg, w, l);
      return 1;
    }
    case WM_IME_COMPOSITION:
      // The finished input is inserted here as a whole text, so that it passes the script check,
      // and returning 1 keeps the system procedure from inserting it again. A failed read gives n
      // of 0 or less and so an empty text, which inserts nothing.
      if (l & GCS_RESULTSTR) {
        HIMC imc = ImmGetContext(h);
        char text[65] = "";
        const LONG n = ImmGetCompositionString(imc, GCS_RESULTSTR, text, 64);
        ImmReleaseContext(h, imc);
        text[n > 0 && n <= 64 ? n : 0] = 0;
        InsertAllowed(h, o, text);
        return 1;
      }
      break;
    case WM_IME_REPORT:
      if (w == IR_STRING && l != 0) {
        HGLOBAL block = reinterpret_cast<HGLOBAL>(l);
        const char* source = static_cast<const char*>(GlobalLock(block));
        if (source != nullptr) {
          // The block is read within its own size.
          std::string text(source, strnlen(source, GlobalSize(block)));
          GlobalUnlock(block);
          if (QellocaleIsTextAllowed(text.c_str(), o != nullptr ? uint32_t{o->inputScript} : uint32_t{QELLOCALE_SCRIPT_ANY}) == 0) {
            RefuseCharacter();
          } else {
            const uint16_t limit = FormBlockGet16(QelformGetAttr(o, FORM_ATTR_EDIT_DATA, nullptr), FORM_EDIT_TEXT_LIMIT);
            // The limit counts bytes, and 0 means no limit. With a limit of 10 and 14 bytes,
            // CutText gets a buffer of 11 bytes; the string is then shortened to the zero that
            // ends its text.
            if (limit != 0 && text.size() > limit) {
              text.resize(limit + 1);
              CutText(text.data(), limit + 1);
              text.resize(std::strlen(text.c_str()));
            }
            QelformmakeInsertText(o, text.c_str());
          }
        }
        return 1;
      }
      break;
    case WM_PASTE:
      // The clipboard's block is copied before it is unlocked and the clipboard closed. The
      // insertion comes last, so a refusal message doesn't keep the clipboard open. The system's
      // own paste is not called, as it would bypass the script check.
      if (OpenClipboard(h)) {
        HANDLE data = GetClipboardData(CF_TEXT);
        const char* source = data != nullptr ? static_cast<const char*>(GlobalLock(data)) : nullptr;
        std::string text = source != nullptr ? std::string(source, strnlen(source, GlobalSize(data))) : "";
        if (source != nullptr) GlobalUnlock(data);
        CloseClipboard();
        InsertAllowed(h, o, text.c_str());
      }
      return 1;
    case WM_MOUSEMOVE:
      StartTextDrag(h, o, w);
      break;
    default:
      break;
  }
  return CallSlotProc(FORM_SLOT_EDIT, h, msg, w, l);
}

// The arrow strip is part of the non-client area, so a press on it is caught in WM_SETCURSOR. From
// there the timer drives the steps until the button is up, and SpinEnd clears the state.
LRESULT CALLBACK SpinClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (Common(h, o, msg, w, l, FORM_SLOT_SPIN, &answer)) return answer;
  switch (msg) {
    case WM_CREATE:
      InstallRefuseTracker(h);
      break;
    case WM_DESTROY:
      KillTimer(h, kSpinTimer);
      RemoveRefuseTracker(h);
      QelformDetachWindow(h);
      break;
    case WM_NCDESTROY: {
      const LRESULT r = CallSlotProc(FORM_SLOT_SPIN, h, msg, w, l);
      if (o != nullptr && QelformIsLive(QelWordOf(o)) && o->hwnd == nullptr) QelformmakeDestroyObject(o);
      return r;
    }
    case WM_NCCALCSIZE: {
      const LRESULT r = CallSlotProc(FORM_SLOT_SPIN, h, msg, w, l);
      // The system procedure computes the client area first, then the strip is taken off its right
      // side. The cast holds for both forms of the message, as the larger structure also begins
      // with this rectangle.
      if (l != 0) reinterpret_cast<RECT*>(l)->right -= StripWidth();
      return r;
    }
    case WM_NCPAINT:
      // Painting with the stored arrow keeps a pressed arrow looking pressed when the frame is
      // redrawn in the middle of a press.
      QelviewutilPaintSpin(h, static_cast<uint32_t>(QelformGetWindowLong(h, 4)));
      break;
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      if (ArrowAt(h, p) == 0) break;
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      // The high word names the mouse message behind this one, so mere movement only sets the
      // cursor. The capture brings the button's release to this window even outside it, and the
      // first step is taken at once, before any timer runs.
      if (HIWORD(l) == WM_LBUTTONDOWN && o != nullptr) {
        SetCapture(h);
        SendMessage(h, kSpinStep, 0, 0);
        // The repeat runs from a timer so that the message loop keeps
        // running: a first pause of 200 ms, then a step every 40 ms while
        // the left button stays down.
        SetTimer(h, kSpinTimer, kSpinFirstPause, nullptr);
      }
      return 1;
    }
    case WM_TIMER:
      if (w != kSpinTimer) break;
      // The button is asked for directly, so the repeat ends even if its release message never
      // reached this window.
      if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) {
        SpinEnd(h);
      } else {
        SendMessage(h, kSpinStep, 0, 0);
        // Setting the timer again under the same id replaces the longer first pause with the
        // repeat interval.
        SetTimer(h, kSpinTimer, kSpinRepeat, nullptr);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CANCELMODE:
      if (QelformGetWindowLong(h, 4) != 0 || GetCapture() == h) SpinEnd(h);
      break;
    case kSpinStep:
      if (o != nullptr) SpinStep(h, o);
      return 0;
    case kSpinSetValue: {
      if (o != nullptr) o->value = static_cast<int32_t>(l);
      char text[24];
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(l)));
      SetWindowText(h, text);
      return 0;
    }
    // The value is read from the text, because typing and SpinStep change only that and not the
    // object's value. The result is held to the range but the text is left alone: with 1 to 10, a
    // field showing 25 answers 10 and goes on showing 25.
    case kSpinGetValue: {
      char text[33] = "";
      GetWindowText(h, text, sizeof text);
      long value = std::atol(text);
      const uint32_t* pair = o != nullptr ? QelformGetValuePair(o) : nullptr;
      if (pair != nullptr) {
        if (value < static_cast<int32_t>(pair[0])) value = static_cast<int32_t>(pair[0]);
        if (value > static_cast<int32_t>(pair[1])) value = static_cast<int32_t>(pair[1]);
      }
      return value;
    }
    case WM_KEYDOWN:
      if (w == VK_UP || w == VK_DOWN) {
        FocusNeighbour(h, w == VK_UP);
        return 0;
      }
      break;
    case WM_CHAR:
      // Only digits and backspace are offered to the key filter, and they reach the system
      // procedure unless it takes them. Other characters, a minus sign included, are dropped
      // silently.
      if ((w == VK_BACK || (w >= '0' && w <= '9')) && (o == nullptr || !QelformFilterKey(o, static_cast<uint16_t>(w), 1)))
        break;
      return 0;
    default:
      break;
  }
  return CallSlotProc(FORM_SLOT_SPIN, h, msg, w, l);
}

// Window long 4 holds the position and 8 the range; a new gauge stands at 0 of 100. Messages not
// handled here go to DefWindowProc, not to a slot's system procedure.
LRESULT CALLBACK GaugeProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (Common(h, o, msg, w, l, FORM_SLOT_GAUGE, &answer)) return answer;
  switch (msg) {
    case WM_CREATE:
      QelformSetWindowLong(h, 4, 0);
      QelformSetWindowLong(h, 8, 100);
      InstallRefuseTracker(h);
      break;
    case WM_DESTROY:
      RemoveRefuseTracker(h);
      if (o != nullptr && o->hwnd == h) QelformmakeDestroyObject(o);
      break;
    case WM_PAINT:
      PaintGauge(h);
      return 0;
    case kGaugeSetPos:
      QelformSetWindowLong(h, 4, static_cast<QelWord>(static_cast<uint32_t>(l)));
      // No erase is asked for, since PaintGauge covers the whole client area. The immediate update
      // lets the gauge advance while its caller is busy and handles no messages.
      InvalidateRect(h, nullptr, FALSE);
      UpdateWindow(h);
      return 0;
    case kGaugeGetPos:
      return static_cast<int32_t>(QelformGetWindowLong(h, 4));
    // A new range is not drawn by itself; it shows with the next paint. Setting the range before
    // the position therefore shows both at once.
    case kGaugeSetRange:
      QelformSetWindowLong(h, 8, static_cast<QelWord>(static_cast<uint32_t>(l)));
      return 0;
    default:
      break;
  }
  return DefWindowProc(h, msg, w, l);
}
