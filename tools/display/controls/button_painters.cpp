// The eleven button painters (tool procedures 0x1000 to 0x100A): an icon
// button calls the painter of its style, which paints the whole button
// into a memory bitmap over the form's background and copies it to the
// button; the focus rectangle goes on the button itself.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "button_painters.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformaid_buttons.h"
#include "qelformmake.h"
#include "qelviewutil.h"
#include "qelviewutil_drawing.h"
#include "toolbar_internal.h"

namespace display {

namespace {

// Paints an icon button in one of eleven looks. Each entry of kButtonPainters leads into
// PaintStyle, which checks the command number, has Read gather state, colours, title and loaded
// pictures into one Button, and lets the painter of that style draw into a memory DC. The painters
// share the helpers for frames, shadows, pictures and titles, and they only note a focus
// rectangle, which is drawn on the target after the copy. Pictures loaded by Read have to go back
// through Release once the paint ends.
constexpr uint32_t kFlagBlackFrame = 13;
constexpr uint32_t kFlagFocusRect = 87;
constexpr uint32_t kFlagHover = 95;
// Number of the message Paint7 shows for a style 7 button whose parent is neither a radio group
// nor a toggle group.
constexpr uint32_t kStyleInList = 25140;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The shadow lines used when soft shadows are off, lightest first. ShadowOf can take them
// backwards, which puts the darkest next to the face.
constexpr COLORREF kGreys[3] = {RGB(0xC0, 0xC0, 0xC0), RGB(0xA0, 0xA0, 0xA0), RGB(0x80, 0x80, 0x80)};

// Objects whose style-7 misuse was reported: once per object, not on
// every paint (the box's own repaints would bring more boxes). (A key type
// of the tool's own keeps the container's code out of the tool's exports.)
struct ObjectNumber {
  uint32_t n;
  bool operator==(const ObjectNumber& o) const { return n == o.n; }
};
struct ObjectNumberHash {
  size_t operator()(const ObjectNumber& o) const { return o.n; }
};
// The set is made on first use and never deleted, so no destructor runs for it at the end.
// ForgetButtonReports empties it, after which the same object can be reported again.
std::unordered_set<ObjectNumber, ObjectNumberHash>& Reported() {
  static auto* reported = new std::unordered_set<ObjectNumber, ObjectNumberHash>;
  return *reported;
}

COLORREF Sys(int index) { return GetSysColor(index); }

// Everything a painter reads of the button.
struct Button {
  FormObject* o = nullptr;
  HWND hwnd = nullptr;
  HDC windowDc = nullptr;
  HDC dc = nullptr;  // the memory DC painted into
  int32_t w = 0, h = 0;
  uint16_t style = 0;
  bool pressed = false, focused = false, disabled = false, hot = false;
  bool soft = false, thin = false;
  COLORREF face = 0, text = 0, highlight = 0, shadow = 0, pressedFace = 0;
  // A colour value alone can't show whether it came from the record or from the system. Paint2,
  // Paint4 and Paint6 act on that difference, so it is kept here.
  bool faceSet = false, highlightSet = false, pressedSet = false;
  uint8_t picturePosition = 0, textPosition = 0;
  // The pictures belong to this Button until Release frees them; nothing frees them when a Button
  // simply goes out of scope.
  std::vector<QelArt*> pictures;  // normal, pressed, disabled, hot (0 when missing)
  std::string title;
  bool focusRect = false;
  RECT focus{};

  QelArt* Picture(size_t i) const { return i < pictures.size() ? pictures[i] : nullptr; }
  // A title with the position code TEXT_POSITION_NONE counts as no title, so the painters that ask
  // here leave it undrawn.
  bool HasTitle() const { return !title.empty() && textPosition != TEXT_POSITION_NONE; }
  RECT Client() const { return RECT{0, 0, w, h}; }
  int32_t Frame() const { return thin ? 1 : 2; }
  // Only notes the rectangle. DrawFocusRect inverts pixels, so PaintStyle calls it once, on the
  // target and after the bitmap has been copied there.
  void Focus(RECT r) {
    focusRect = true;
    focus = r;
  }
};

// A stored 0, like a missing record, gives the fallback; any other value goes through the palette
// lookup. The set argument, when given, reports which of the two happened.
COLORREF Field(const uint8_t* colors, uint32_t offset, COLORREF fallback, bool* set = nullptr) {
  const uint32_t v = colors != nullptr ? FormBlockGet32(colors, offset) : 0;
  if (set != nullptr) *set = v != 0;
  return v != 0 ? QelviewutilPaletteColor(v) : fallback;
}

// Fails only when the window has no form object, and that is found out before any picture is
// loaded, so the caller has nothing to release after a failure.
bool Read(Button& b, const ButtonPaintRecord* record, uint16_t style) {
  b.o = QelformFromWindow(record->window);
  if (b.o == nullptr) return false;
  b.hwnd = record->window;
  b.windowDc = record->dc;
  b.style = style;
  RECT client{};
  GetClientRect(b.hwnd, &client);
  // The object's own size comes first. Width and height fall back to the client rectangle
  // separately, each only when the object holds zero or less.
  b.w = b.o->width > 0 ? b.o->width : client.right;
  b.h = b.o->height > 0 ? b.o->height : client.bottom;
  const uint16_t state = static_cast<uint16_t>(QelformGetWindowLong(b.hwnd, PAINT_WORD_STATE));
  b.pressed = (state & PAINT_PRESSED_BIT) != 0;
  b.focused = (state & PAINT_FOCUS_BIT) != 0;
  b.disabled = (state & PAINT_DISABLED_BIT) != 0;
  // The hot word counts only for a button that carries the hover flag, so without the flag a
  // nonzero word changes nothing.
  b.hot = TbFlag(b.o, kFlagHover) && static_cast<uint16_t>(QelformGetWindowLong(b.hwnd, PAINT_WORD_HOT)) != 0;
  const uint8_t* c = record->colors != nullptr ? record->colors : QelformaidGetColors(b.o);
  GlobalEnv* env = D().env;
  const uint32_t bits = env != nullptr ? env->colorBits : 24;
  // Soft shadows need more than 15 bits of colour as well as the record's setting. On an 8-bit
  // screen soft stays false and the grey lines are drawn; without an environment 24 bits are
  // assumed.
  b.soft = bits > 15 && c != nullptr && FormBlockGet32(c, PAINT_SOFT_SHADOW) != 0;
  b.thin = c != nullptr && FormBlockGet32(c, PAINT_THIN) != 0;
  b.face = Field(c, PAINT_FACE, Sys(COLOR_BTNFACE), &b.faceSet);
  b.text = Field(c, PAINT_TEXT, Sys(COLOR_WINDOWTEXT));
  b.highlight = Field(c, PAINT_HIGHLIGHT, Sys(COLOR_BTNHIGHLIGHT), &b.highlightSet);
  b.shadow = Field(c, PAINT_SHADOW, Sys(COLOR_BTNSHADOW));
  b.pressedFace = Field(c, PAINT_PRESSED, Sys(COLOR_HIGHLIGHT), &b.pressedSet);
  b.picturePosition = c != nullptr ? c[PAINT_PICTURE_POSITION] : 0;
  b.textPosition = c != nullptr ? c[PAINT_TEXT_POSITION] : 0;
  // At 16 colours some styles draw their title in the button text colour
  // (1 when that is black, which never reads as the system colour 0).
  if (bits == 4 && (style == 0 || style == 1 || style == 5 || style == 7)) {
    const COLORREF t = Sys(COLOR_BTNTEXT);
    b.text = t == 0 ? 1 : t;
  }
  uint32_t size = 0;
  const void* list = QelformGetAttr(b.o, FORM_ATTR_PICTURE, &size);
  // i counts bytes, so the limit of 16 takes four ids at most, and a cut-off id at the end is
  // dropped: a list of 10 bytes gives two pictures.
  for (uint32_t i = 0; list != nullptr && i + 4 <= size && i < 16; i += 4)
    b.pictures.push_back(QelviewutilLoadArt(FormBlockGet32(list, i)));
  if (const char* t = QelformGetAttrString(b.o, FORM_ATTR_TITLE)) b.title = t;
  return true;
}

void Release(Button& b) {
  for (QelArt* a : b.pictures)
    if (a != nullptr) QelviewutilFreeArt(a);
  b.pictures.clear();
}

void Fill(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

RECT Inset(RECT r, int32_t by) {
  InflateRect(&r, -by, -by);
  return r;
}

// Raised edges (highlight left and top, shadow right and bottom) or
// sunken ones.
void Bevel(HDC dc, const RECT& r, COLORREF light, COLORREF dark, int32_t width) {
  QelviewutilDrawFrame(dc, &r, QELVIEWUTIL_EDGE_LEFT | QELVIEWUTIL_EDGE_TOP, light, width);
  QelviewutilDrawFrame(dc, &r, QELVIEWUTIL_EDGE_RIGHT | QELVIEWUTIL_EDGE_BOTTOM, dark, width);
}

// Shade steps (or three grey lines) outward from the right and bottom of
// face, starting 5 pixels from its top and left.
void ShadowOf(const Button& b, const RECT& face, int32_t steps, bool reverseGreys) {
  // The steps argument counts only for soft shadows. The plain kind always has three lines, one
  // for each entry of kGreys.
  const int32_t count = b.soft ? steps : 3;
  for (int32_t i = 0; i < count; ++i) {
    // The right strip runs down through the corner and the bottom strip stops short of it, so no
    // pixel is shaded twice. For a face from 0, 0 to 40, 20, step 0 covers x 40 with y 5 to 20,
    // then y 20 with x 5 to 39.
    const RECT right{face.right + i, face.top + 5, face.right + i + 1, face.bottom + i + 1};
    const RECT bottom{face.left + 5, face.bottom + i, face.right + i, face.bottom + i + 1};
    if (b.soft) {
      // The shade value falls by 15 with each step outward: -143, -158, -173 and so on.
      QelviewutilFillShade(b.dc, &right, -143 - 15 * i);
      QelviewutilFillShade(b.dc, &bottom, -143 - 15 * i);
    } else {
      const COLORREF grey = kGreys[reverseGreys ? 2 - i : i];
      Fill(b.dc, right, grey);
      Fill(b.dc, bottom, grey);
    }
  }
}

// The picture drawn at (x, y): greyed, through its mask, or copied.
void DrawPicture(const Button& b, QelArt* art, int32_t x, int32_t y, bool grey) {
  if (art == nullptr) return;
  if (grey) {
    QelviewutilDrawArt(b.dc, art, x, y);
  } else if (art->mask != nullptr) {
    QelviewutilBlitArtMask(b.dc, art, x, y);
  } else {
    QelviewutilBlitArt(b.dc, art, x, y);
  }
}

// Disabled look: a picture greyed when the screen has fewer than 16 bits
// or the picture has a mask; else the disabled pattern over the face.
bool GreyPicture(const Button& b, QelArt* art) {
  GlobalEnv* env = D().env;
  return b.disabled && art != nullptr && ((env != nullptr && env->colorBits < 16) || art->mask != nullptr);
}
void DisabledPattern(const Button& b, const RECT& r, QelArt* art) {
  // GreyPicture is false without a picture, so a disabled button that shows only its title gets
  // the pattern as well. It goes over what is already drawn, so callers draw the content first.
  if (b.disabled && !GreyPicture(b, art)) QelviewutilDrawArtInRect(b.dc, &r, b.face);
}

POINT Centred(const RECT& r, const QelArt* art) {
  // The division drops the remainder, so an odd spare pixel ends up at the right or bottom: a
  // picture 16 wide in a room 21 wide starts at 2.
  return POINT{r.left + (r.right - r.left - art->width) / 2, r.top + (r.bottom - r.top - art->height) / 2};
}

// The title where the store answers, moved by (dx, dy).
void DrawTitle(const Button& b, int32_t dx, int32_t dy, COLORREF color, const RECT* area = nullptr) {
  if (!b.HasTitle()) return;
  char* label = MakeButtonLabel(b.o);
  if (label == nullptr) return;
  const RECT r = area != nullptr ? *area : b.Client();
  POINT at{};
  // The first call gets the point to fill in, and the second draws there, moved by dx and dy. The
  // label is a fresh allocation and has to be freed here.
  QelformaidDrawStyledButton(b.dc, b.o, label, &r, &at);
  QelformaidDrawButton(b.dc, b.o, label, at.x + dx, at.y + dy, color);
  Mem_Free2(label);
}

// ---- The styles ----

void Style0Frame(Button& b, COLORREF face, COLORREF light, COLORREF dark, bool pressedLook) {
  // Works inward ring by ring. The outermost pixel is black only with the flag and otherwise keeps
  // the form's background, the next ring is always black, and the face starts 2 pixels in: 2, 2 to
  // 38, 18 on a button of 40 by 20.
  const RECT client = b.Client();
  if (TbFlag(b.o, kFlagBlackFrame)) QelviewutilDrawFrame(b.dc, &client, 15, kBlack, 1);
  const RECT inner = Inset(client, 1);
  QelviewutilDrawFrame(b.dc, &inner, 15, kBlack, 1);
  const RECT faceRect = Inset(client, 2);
  Fill(b.dc, faceRect, face);
  if (!pressedLook) {
    Bevel(b.dc, faceRect, light, dark, b.Frame());
  } else if (b.style == 7) {
    // The sunken bevel of style 7 ends one pixel short at the right and bottom, and that strip
    // takes b.face. It stands out because Paint7 passes the highlight colour as the face of a
    // pressed button.
    const RECT in{faceRect.left, faceRect.top, faceRect.right - 1, faceRect.bottom - 1};
    QelviewutilDrawFrame(b.dc, &faceRect, QELVIEWUTIL_EDGE_RIGHT | QELVIEWUTIL_EDGE_BOTTOM, b.face, 1);
    Bevel(b.dc, in, dark, light, b.Frame());
  } else {
    // A pressed style 0 has no bevel, just one dark line along the top of the face.
    const RECT top{faceRect.left, faceRect.top, faceRect.right, faceRect.top + 1};
    Fill(b.dc, top, dark);
  }
}

// Pressing moves a picture from 2 to 3 pixels off centre, both ways. A title takes only its x from
// the measured place; its y is fixed at 4, or 6 when pressed.
void Style0Content(Button& b, bool pressedLook) {
  const int32_t offset = pressedLook ? 3 : 2;
  QelArt* art = b.Picture(0);
  if (art != nullptr) {
    const POINT p = Centred(b.Client(), art);
    DrawPicture(b, art, p.x + offset, p.y + offset, GreyPicture(b, art));
  } else if (b.HasTitle()) {
    char* label = MakeButtonLabel(b.o);
    RECT r = b.Client();
    POINT at{};
    QelformaidDrawStyledButton(b.dc, b.o, label, &r, &at);
    QelformaidDrawButton(b.dc, b.o, label, at.x + (pressedLook ? 1 : 0), pressedLook ? 6 : 4, b.text);
    Mem_Free2(label);
  }
  DisabledPattern(b, Inset(b.Client(), 2), art);
}

void Paint0(Button& b) {
  Style0Frame(b, b.face, b.highlight, b.shadow, b.pressed);
  Style0Content(b, b.pressed);
  if (b.pressed) {
    // A pressed button gets this rectangle whether or not it has the focus bit. It sits lower and
    // further right than the one used while up.
    b.Focus(RECT{4, 4, b.w - 2, b.h - 2});
  } else if (b.focused) {
    b.Focus(Inset(b.Client(), 3));
  }
}

// The face gives up room for the shadow: 6 pixels at the right and bottom, or only at the right
// with rightOnly. There, seven soft columns need 7 pixels and three grey strips of 2 need 6, so a
// soft style 5 button 50 wide has a face 43 wide.
void PaintFlat(Button& b, int32_t steps, bool rightOnly) {
  RECT face = b.Client();
  if (rightOnly) {
    face.right -= b.soft ? 7 : 6;
  } else {
    face.right -= 6;
    face.bottom -= 6;
  }
  Fill(b.dc, face, b.pressed ? b.pressedFace : b.face);
  QelviewutilDrawFrame(b.dc, &face, QELVIEWUTIL_EDGE_LEFT | QELVIEWUTIL_EDGE_TOP, b.highlight, 1);
  QelviewutilDrawFrame(b.dc, &face, QELVIEWUTIL_EDGE_RIGHT | QELVIEWUTIL_EDGE_BOTTOM, b.shadow, 1);
  if (rightOnly) {
    for (int32_t i = 0; i < (b.soft ? steps : 3); ++i) {
      const RECT strip = b.soft ? RECT{face.right + i, face.top + 5, face.right + i + 1, face.bottom}
                                : RECT{face.right + 2 * i, face.top + 5, face.right + 2 * i + 2, face.bottom};
      if (b.soft) {
        QelviewutilFillShade(b.dc, &strip, -143 - 15 * i);
      } else {
        Fill(b.dc, strip, kGreys[i]);
      }
    }
  } else {
    ShadowOf(b, face, steps, false);
  }
  QelArt* art = b.Picture(0);
  if (art != nullptr) {
    const POINT p = Centred(face, art);
    DrawPicture(b, art, p.x + 1, p.y + 1, GreyPicture(b, art));
  } else {
    DrawTitle(b, 0, 0, b.text, &face);
  }
  DisabledPattern(b, Inset(face, 1), art);
  if (b.pressed || b.focused) b.Focus(Inset(b.Client(), 3));
}

void Paint1(Button& b) { PaintFlat(b, 7, false); }
void Paint5(Button& b) { PaintFlat(b, 7, true); }

void Paint2(Button& b) {
  GlobalEnv* env = D().env;
  const bool few = env != nullptr && env->colorBits < 8;
  // Below 8 bits of colour the record's face and text give way to white and almost black. At other
  // depths the face is also white when the record sets none, not the system's button colour.
  const COLORREF face = few || !b.faceSet ? kWhite : b.face;
  const COLORREF text = few ? 1 : b.text;
  const int32_t shift = b.soft ? 3 : 2;
  // Leaves shift + 1 pixels free so that the pressed box can move by shift and still fit. At 40
  // wide with soft shadows the box spans 0 to 36, and 3 to 39 when pressed.
  RECT r{0, 0, b.w - shift - 1, b.h - shift - 1};
  if (!b.pressed) ShadowOf(b, r, 6, false);
  if (b.pressed) OffsetRect(&r, shift, shift);
  HBRUSH brush = CreateSolidBrush(face);
  const bool black = TbFlag(b.o, kFlagBlackFrame);
  HPEN pen = CreatePen(PS_SOLID, black ? 2 : 1, black ? kBlack : (b.highlightSet ? b.highlight : kGreys[0]));
  HGDIOBJ oldBrush = SelectObject(b.dc, brush);
  HGDIOBJ oldPen = SelectObject(b.dc, pen);
  Rectangle(b.dc, r.left, r.top, r.right, r.bottom);
  // The old pen and brush go back into the DC first, since GDI objects must not be deleted while
  // they are selected.
  SelectObject(b.dc, oldPen);
  SelectObject(b.dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  // The picture uses move - 1, so it is centred while the button is up and sits 2 pixels lower and
  // further right inside the moved box when pressed.
  const int32_t move = b.pressed ? 3 : 1;
  QelArt* art = b.Picture(0);
  if (art != nullptr) {
    const POINT p = Centred(r, art);
    DrawPicture(b, art, p.x + move - 1, p.y + move - 1, GreyPicture(b, art));
  } else {
    DrawTitle(b, 0, b.pressed ? 3 : 0, text, &r);
  }
  DisabledPattern(b, Inset(r, 1), art);
  if (b.pressed || b.focused) {
    RECT f = Inset(r, 3);
    if (black) {
      f.right -= 1;
      f.bottom -= 1;
    }
    b.Focus(f);
  }
}

// The picture of styles 3 and 8 placed in r while up: a shadow around an
// unmasked picture, the silhouette behind a masked one.
void PictureWithShadow(Button& b, QelArt* art, POINT at) {
  // These are the same 5 or 3 pixels that Paint3 and Paint8 keep free at the right and bottom, so
  // a pressed picture moves into that room. Change the numbers together.
  const int32_t move = b.soft ? 5 : 3;
  if (b.pressed) {
    DrawPicture(b, art, at.x + move, at.y + move, GreyPicture(b, art));
    return;
  }
  if (art->mask == nullptr) {
    ShadowOf(b, RECT{at.x, at.y, at.x + art->width, at.y + art->height}, 6, true);
  } else if (!b.disabled) {
    QelviewutilBlitSilhouette(b.dc, art, at.x + 3, at.y + 3);
  }
  DrawPicture(b, art, at.x, at.y, GreyPicture(b, art));
}

void Paint3(Button& b) {
  QelArt* art = b.Picture(0);
  if (art == nullptr) {
    DrawTitle(b, 0, 0, b.text);
    return;
  }
  const RECT room{0, 0, b.w - (b.soft ? 5 : 3), b.h - (b.soft ? 5 : 3)};
  const POINT p = Centred(room, art);
  PictureWithShadow(b, art, p);
  if (TbFlag(b.o, kFlagFocusRect) && (b.pressed || b.focused)) {
    // Repeats the shift PictureWithShadow gives a pressed picture, so that the rectangle stays one
    // pixel outside it.
    const int32_t m = b.pressed ? (b.soft ? 5 : 3) : 0;
    b.Focus(RECT{p.x + m - 1, p.y + m - 1, p.x + m + art->width + 1, p.y + m + art->height + 1});
  }
}

void Paint4(Button& b) {
  const RECT client = b.Client();
  // Without a face colour in the record nothing is filled, and the form's background shows inside
  // the bevel.
  if (b.faceSet) Fill(b.dc, client, b.face);
  // The bevel: raised while up, sunken while pressed.
  if (b.pressed) {
    Bevel(b.dc, client, b.shadow, b.highlight, 2);
  } else {
    Bevel(b.dc, client, b.highlight, b.shadow, 2);
  }
  QelArt* art = b.Picture(0);
  const RECT room = Inset(client, 6);
  if (art != nullptr) {
    const POINT p = Centred(room, art);
    DrawPicture(b, art, p.x, p.y, GreyPicture(b, art));
  } else {
    DrawTitle(b, 0, 0, b.text, &room);
  }
  DisabledPattern(b, room, art);
  if (b.pressed || b.focused) b.Focus(Inset(client, 7));
}

void Paint6(Button& b) {
  QelArt* art = b.Picture(0);
  const int32_t move = b.pressed ? 3 : 0;
  if (art != nullptr) {
    const POINT p = Centred(b.Client(), art);
    // Passes the disabled state itself and not GreyPicture, so a disabled picture is greyed at any
    // colour depth, with or without a mask, and needs no pattern over it.
    DrawPicture(b, art, p.x + move, p.y + move, b.disabled);
    if (TbFlag(b.o, kFlagFocusRect) && (b.pressed || b.focused))
      b.Focus(RECT{p.x + move - 2, p.y + move - 2, p.x + move + art->width + 4, p.y + move + art->height + 4});
    return;
  }
  // Read has already worked out b.hot, so turning the hover flag on here counts from the next
  // paint.
  if (b.pressedSet) QelformSetFlag(b.o, kFlagHover);
  const bool lit = b.pressed || b.hot;
  DrawTitle(b, move, move, lit ? b.pressedFace : b.text);
  // This paint uses up the hot word: later paints show the plain text colour again unless the word
  // has been set anew.
  if (b.hot) QelformSetWindowLong(b.hwnd, PAINT_WORD_HOT, 0);
  if (TbFlag(b.o, kFlagFocusRect) && (b.pressed || b.focused))
    b.Focus(b.pressed ? RECT{6, 6, b.w, b.h} : Inset(b.Client(), 3));
}

void Paint7(Button& b) {
  FormObject* parent = b.o->parent;
  const bool inGroup = parent != nullptr && (parent->kind == FORM_KIND_RADIO_GROUP || parent->kind == FORM_KIND_TOGGLE_GROUP);
  // insert marks the object before ErrorMsg runs, and second is true only for a new entry. A paint
  // that arrives while the message is up therefore finds the mark and shows no other message.
  if (!inGroup && Reported().insert(ObjectNumber{b.o->number}).second) ErrorMsg("%s", ToolString(kStyleInList).c_str());
  Style0Frame(b, b.pressed ? b.highlight : b.face, b.highlight, b.shadow, b.pressed);
  Style0Content(b, b.pressed);
  if (b.focused) b.Focus(b.pressed ? RECT{4, 4, b.w - 2, b.h - 2} : Inset(b.Client(), 2));
}

// Placing the text also stores its measured size in the object's style record, so this changes the
// object during a paint. Without a label the result is an empty rectangle that is not moved.
RECT TitleRect(Button& b, int32_t inset, int32_t dx, int32_t dy) {
  RECT r{};
  char* label = MakeButtonLabel(b.o);
  if (label == nullptr) return r;
  PlaceButtonText(b.dc, b.o, b.textPosition, label, inset, &r);
  OffsetRect(&r, dx, dy);
  Mem_Free2(label);
  return r;
}

void DrawTitleIn(Button& b, RECT r) {
  if (!b.HasTitle()) return;
  char* label = MakeButtonLabel(b.o);
  if (label == nullptr) return;
  HGDIOBJ old = QelformSelectFont(b.dc, b.o, 0);
  const int mode = SetBkMode(b.dc, TRANSPARENT);
  const COLORREF color = SetTextColor(b.dc, b.text);
  const uint8_t* style = static_cast<const uint8_t*>(QelformGetAttr(b.o, FORM_ATTR_STORE_STYLE, nullptr));
  // Byte 12 of the style record aligns the text within r: 1 left, 2 right, anything else centred.
  // DT_NOCLIP lets a text larger than r run past its edges.
  const uint8_t align = style != nullptr ? style[12] : 0;
  DrawText(b.dc, label, -1, &r, (align == 1 ? DT_LEFT : align == 2 ? DT_RIGHT : DT_CENTER) | DT_NOCLIP);
  SetTextColor(b.dc, color);
  SetBkMode(b.dc, mode);
  SelectObject(b.dc, old);
  Mem_Free2(label);
}

void Paint8(Button& b) {
  const int32_t room = b.soft ? 5 : 3;
  const int32_t move = b.pressed ? room : 0;
  QelArt* art = b.Picture(0);
  if (art != nullptr) {
    const RECT area{0, 0, b.w - room, b.h - room};
    const POINT p = ButtonPicturePlace(b.picturePosition, art->width, art->height, area);
    PictureWithShadow(b, art, p);
  }
  // A pressed title always moves by 3 pixels, while the picture moves by 5 when shadows are soft.
  if (b.HasTitle()) DrawTitleIn(b, TitleRect(b, b.soft ? 6 : 4, b.pressed ? 3 : 0, b.pressed ? 3 : 0));
  if (TbFlag(b.o, kFlagFocusRect)) {
    if (b.pressed) {
      RECT f = b.Client();
      OffsetRect(&f, move, move);
      b.Focus(f);
    } else if (b.focused) {
      b.Focus(b.Client());
    }
  }
}

// The state picture of styles 9 and 10: pressed the second, disabled the
// third, hot the fourth, else the first; *grey when a disabled button has
// no third picture and shows the first greyed.
QelArt* StatePicture(Button& b, bool* grey) {
  *grey = false;
  QelArt* first = b.Picture(0);
  QelArt* chosen = first;
  if (b.disabled) {
    // Disabled is tested before pressed and hot, so a disabled button shows neither of those
    // looks.
    chosen = b.Picture(2);
    if (chosen == nullptr) {
      chosen = first;
      *grey = first != nullptr;
    }
  } else if (b.pressed && b.Picture(1) != nullptr) {
    chosen = b.Picture(1);
  } else if (b.hot) {
    if (b.Picture(3) != nullptr) chosen = b.Picture(3);
    // The hot word is cleared even when there is no fourth picture and the first one is shown.
    QelformSetWindowLong(b.hwnd, PAINT_WORD_HOT, 0);
  }
  return chosen;
}

// The point must be the place where the picture was drawn; without a picture it is ignored and the
// rectangle follows the client area.
void FocusAround(Button& b, QelArt* art, POINT at) {
  if (!TbFlag(b.o, kFlagFocusRect) || !(b.pressed || b.focused)) return;
  if (art != nullptr) {
    b.Focus(RECT{at.x - 2, at.y - 2, at.x + art->width + 4, at.y + art->height + 4});
  } else {
    b.Focus(Inset(b.Client(), 3));
  }
}

void Paint9(Button& b) {
  bool grey = false;
  QelArt* art = StatePicture(b, &grey);
  if (art == nullptr) {
    DrawTitle(b, 0, 0, b.text);
    FocusAround(b, nullptr, POINT{});
    return;
  }
  const POINT p = Centred(b.Client(), art);
  DrawPicture(b, art, p.x, p.y, grey);
  FocusAround(b, art, p);
}

void Paint10(Button& b) {
  bool grey = false;
  QelArt* art = StatePicture(b, &grey);
  POINT p{};
  if (art != nullptr) {
    // The 5 pixels kept free at the right and bottom leave room for the silhouette, which is drawn
    // 3 pixels down and to the right of a masked picture.
    const int32_t more = art->mask != nullptr ? 5 : 0;
    const RECT area{0, 0, b.w - more, b.h - more};
    p = ButtonPicturePlace(b.picturePosition, art->width, art->height, area);
    if (art->mask != nullptr && !b.pressed && !b.disabled) QelviewutilBlitSilhouette(b.dc, art, p.x + 3, p.y + 3);
    DrawPicture(b, art, p.x, p.y, grey);
  }
  if (b.HasTitle()) {
    RECT r = TitleRect(b, 4, 3, 2);
    r.right += 3;
    r.bottom += 3;
    DrawTitleIn(b, r);
  }
  FocusAround(b, art, p);
}

using StylePainter = void (*)(Button&);
// Indexed by style number, so the order matters. The index stays in range because Painter is
// instantiated only for 0 to 10.
constexpr StylePainter kStyles[11] = {Paint0, Paint1, Paint2, Paint3, Paint4, Paint5,
                                      Paint6, Paint7, Paint8, Paint9, Paint10};

// Answers -1 when the record, its window or the form object is missing. The answer is 0 after a
// paint, but also for a command that is not this style's number and when no memory DC could be
// made.
QelWord PaintStyle(uint16_t style, QelWord command, QelWord recordWord) {
  if (command != static_cast<QelWord>(TOOLPROC_BUTTON_STYLE + style)) return 0;
  const auto* record = reinterpret_cast<const ButtonPaintRecord*>(recordWord);
  Button b;
  if (record == nullptr || record->window == nullptr || !Read(b, record, style)) return static_cast<QelWord>(-1);
  HDC target = record->dc;
  b.dc = QelviewutilCreateMemDC(target, b.w, b.h);
  if (b.dc == nullptr) {
    Release(b);
    return 0;
  }
  const RECT client = b.Client();
  // The background has to come first, because most styles leave parts of the button unpainted and
  // shaded strips work on what lies beneath them.
  QelformmakePaintBackground(b.dc, b.hwnd, b.o, &client);
  kStyles[style](b);
  BitBlt(target, 0, 0, b.w, b.h, b.dc, 0, 0, SRCCOPY);
  if (b.focusRect) DrawFocusRect(target, &b.focus);
  QelviewutilDeleteMemDC(b.dc);
  Release(b);
  return 0;
}

template <uint16_t Style>
QelWord Painter(QelWord command, void*, QelWord record, QelWord) {
  return PaintStyle(Style, command, record);
}

}  // namespace

const ToolProcFn kButtonPainters[11] = {Painter<0>, Painter<1>, Painter<2>, Painter<3>, Painter<4>, Painter<5>,
                                        Painter<6>, Painter<7>, Painter<8>, Painter<9>, Painter<10>};

// Codes 1 to 8 go row by row and leave out the middle; any other code centres. The inset i works
// only at the right and bottom: with w 100, tw 30 and i 4 the right codes start at 66, while the
// left codes start at 0.
POINT ButtonTextPlace(uint8_t code, int32_t w, int32_t h, int32_t tw, int32_t th, int32_t i) {
  const int32_t centreX = (w - tw) / 2, centreY = (h - th) / 2, right = w - i - tw, bottom = h - i - th;
  switch (code) {
    case 1: return {0, 0};
    case 2: return {centreX, 0};
    case 3: return {right, 0};
    case 4: return {0, centreY};
    case 5: return {right, centreY};
    case 6: return {0, bottom};
    case 7: return {centreX, bottom};
    case 8: return {right, bottom};
    default: return {centreX, centreY};
  }
}

// Keeps 1 pixel at the left and top, 6 at the right and 9 at the bottom. In a client from 0 to
// 100, a picture 32 wide starts at 1, 34 or 62.
POINT ButtonPicturePlace(uint8_t code, int32_t pw, int32_t ph, const RECT& c) {
  const int32_t midX = c.left + (c.right - pw - c.left) / 2, midY = c.top + (c.bottom - ph - c.top) / 2;
  const int32_t right = c.right - pw - 6, bottom = c.bottom - ph - 9;
  switch (code) {
    case 1: return {c.left + 1, c.top + 1};
    case 2: return {midX, c.top + 1};
    case 3: return {right, c.top + 1};
    case 4: return {c.left + 1, midY};
    case 5: return {right, midY};
    case 6: return {c.left + 1, bottom};
    case 7: return {midX, bottom};
    case 8: return {right, bottom};
    default: return {midX, midY};
  }
}

char* MakeButtonLabel(FormObject* button) {
  const char* title = QelformGetAttrString(button, FORM_ATTR_TITLE);
  if (title == nullptr) return nullptr;
  uint32_t marks = 0;
  for (const char* p = title; *p != '\0'; ++p) marks += *p == '&' ? 1 : 0;
  // Each "&" may become two characters, and 5 more bytes cover the mnemonic mark and the end:
  // "A&B" gets 3 + 1 + 5 = 9 bytes.
  const uint32_t size = static_cast<uint32_t>(std::strlen(title)) + marks + 5;
  auto* label = static_cast<char*>(Mem_StdAlloc2(size, 0));
  if (label == nullptr) return nullptr;
  QelviewutilMakeLabel(label, size, title, button->mnemonic);
  return label;
}

uint32_t PlaceButtonText(HDC dc, FormObject* button, uint8_t code, const char* text, int32_t inset, RECT* out) {
  uint32_t size = 0;
  auto* style = static_cast<uint8_t*>(QelformGetAttr(button, FORM_ATTR_STORE_STYLE, &size));
  if (style == nullptr || size < 16 || dc == nullptr || text == nullptr) return 0;
  int32_t lines = 1;
  int32_t width = QelformaidGetTextWidth(dc, button, text, &lines);
  HGDIOBJ old = QelformSelectFont(dc, button, 0);
  // A nonzero hostWord replaces the measured width by that many digits: with a zero 8 pixels wide
  // and hostWord 10, the width is 80 whatever the text is.
  if (button->hostWord != 0) {
    SIZE zero{};
    GetTextExtentPoint32(dc, "0", 1, &zero);
    width = zero.cx * button->hostWord;
  }
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  // At least one line is counted, so a line count of 0 still gives the height of one line.
  const int32_t height = (tm.tmHeight + tm.tmExternalLeading) * std::max(1, lines);
  // The size is stored in the record even when the caller passes no rectangle to fill.
  FormBlockSet32(style, 0, static_cast<uint32_t>(width));
  FormBlockSet32(style, 4, static_cast<uint32_t>(height));
  const POINT at = ButtonTextPlace(code, button->width, button->height, width, height, inset);
  if (out != nullptr) *out = RECT{at.x, at.y, at.x + width, at.y + height};
  return 1;
}

// The painters keep no drawn copy of a button's picture beyond a paint:
// pictures are loaded for the paint and given back after it.
void ReleaseButtonPicture(FormObject*) {}

void ForgetButtonReports() { Reported().clear(); }

}  // namespace display
