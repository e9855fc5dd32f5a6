// ToolAtomHandler2: the attribute atoms (protocol 16), which set the
// properties of the stream's current object. Atoms that only set or clear
// a numbered flag, write a colour, a numeric attribute or a 16-bit field
// are rows of tables; the others have a handler each. The link atoms, the
// personal title and the language list are in attribute_links.cpp.
#include <cstring>
#include <string>

#include "attribute_atoms.h"
#include "neighbour_services.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/gid.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qellocale.h"
#include "qelviewutil.h"

namespace display {

namespace {

// Applies one property atom per call to the object that ReadAtomCall finds. ToolAtomHandler2 looks
// the atom's number up in kTable, runs the function stored there and then finishes the call. The
// constructor of kTable fills it from kRows and three arrays of plain rows; flag, colour and
// number atoms share one function each, which finds its own row again through c.atom. Handlers
// write the object's fields, flags and attributes, and where a window or a new layout is concerned
// they set flags such as FORM_FLAG_CHANGED and FORM_FLAG_RELAYOUT. Answers, errors and holds go
// through the AtomCall, so FinishAtomCall must come last.
constexpr uint32_t kMsgTooManyTabStops = 25001;
constexpr uint32_t kMsgNoImageState = 25002;
constexpr uint32_t kMsgNoSecureField = 25012;
constexpr uint32_t kMaxTabStops = 15;
// One more than kMaxTabStops, for the zero that ends the list.
constexpr uint32_t kTabStopsBlock = 16;
constexpr uint32_t kPictureOfAtom14 = 0x01003F90;  // 1-0-16272
// Numbers above this one are handled by DfdIndex as an index to be noted for the stream; this
// number itself is still stored as it is.
constexpr uint32_t kDfdIndexed = 0x10000;
// An atom 136 with this number sets its flag but stores no form data.
constexpr uint32_t kNoFormData = 0x5775;
constexpr uint32_t kGidDspRecord = 0x14000049;     // 20-0-73
constexpr uint32_t kStyleCaption = 0x00C20000;     // WS_CAPTION | WS_MINIMIZEBOX
constexpr uint32_t kStyleCenter = 0x1;
constexpr uint32_t kStyle38 = 0x20;
constexpr uint8_t kCtrl = 1;

// ---- Rows of tables ----

// What follows a flag set or cleared from a bool.
enum FlagThen : uint8_t {
  kNothing,
  kChanged,         // flag 0 in every case
  kChangedIfMoved,  // flag 0 when the flag changed
};
struct FlagRow {
  uint8_t atom;
  uint8_t flag;
  FlagThen then;
};
// AtomTable keeps the place in this array plus one in a byte, so it can hold 255 rows at most.
// Atom numbers must not exceed MAT_LAST, which bounds the arrays they index.
const FlagRow kFlagRows[] = {
    {5, 12, kNothing},        {7, 25, kChangedIfMoved}, {26, 30, kNothing},  {33, 5, kNothing},
    {36, 29, kNothing},       {37, 22, kNothing},       {38, 23, kNothing},  {39, 21, kNothing},
    {43, 11, kNothing},       {44, 26, kChanged},       {54, 37, kNothing},  {63, 14, kChanged},
    {66, 31, kChanged},       {70, 35, kNothing},       {71, 16, kNothing},  {72, 18, kNothing},
    {74, 41, kNothing},       {93, 47, kNothing},       {94, 48, kNothing},  {101, 51, kNothing},
    {108, 53, kNothing},      {110, 56, kNothing},      {112, 58, kNothing}, {113, 57, kNothing},
    {114, 60, kNothing},      {140, 75, kChangedIfMoved}, {157, 81, kNothing}, {158, 82, kNothing},
    {159, 83, kNothing},      {160, 85, kNothing},      {162, 84, kNothing}, {165, 87, kNothing},
    {169, 89, kNothing},      {171, 91, kNothing},      {173, 93, kNothing}, {177, 77, kNothing},
};

// Colour record fields: the atom, the byte offset of its colour.
struct ColorRow {
  uint8_t atom;
  uint8_t offset;
};
const ColorRow kColorRows[] = {
    {82, FORM_COLOR_FILL}, {83, FORM_COLOR_22}, {84, FORM_COLOR_30}, {85, FORM_COLOR_34},
    {89, FORM_COLOR_38},   {90, FORM_COLOR_26}, {95, FORM_COLOR_42}, {96, FORM_COLOR_46},
};

// Numeric attributes := the number.
struct NumberRow {
  uint8_t atom;
  uint16_t attribute;
};
// NumberAtom stores the whole number, zero included; an atom whose zero must delete the attribute
// needs a handler, as Attr142 shows.
const NumberRow kNumberRows[] = {
    {103, FORM_ATTR_INTERVAL}, {121, FORM_ATTR_156}, {122, FORM_ATTR_157}, {125, FORM_ATTR_166},
    {127, FORM_ATTR_167},      {128, FORM_ATTR_168}, {129, FORM_ATTR_169},
};

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }
void Set(FormObject* o, uint32_t flag) { QelformSetFlag(o, flag); }

// Attribute 129 of a field, when it has the whole block.
uint8_t* EditData(FormObject* o) {
  // Starting at 0 makes an absent attribute count as too short, so callers get null and may write
  // at any offset of the block once they hold a pointer.
  uint32_t size = 0;
  auto* data = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_EDIT_DATA, &size));
  return size >= FORM_EDIT_DATA_SIZE ? data : nullptr;
}

bool IsField(const FormObject* o) { return o->kind == FORM_KIND_TEXT_VIEW || o->kind == FORM_KIND_EDIT; }

// A new font for the object (kind 1 marks its form's font changed).
void NewFont(FormObject* o) {
  if (o->kind == FORM_KIND_FORM) Set(o, 49);
  QelformResetValue(o);
}

// Keeps the low half only: 0x12345 gives 0x2345. The result is at most 65535, so the casts to
// int32_t in the callers never turn negative.
uint32_t Low16(const AtomCall& c) { return c.Number() & 0xFFFF; }

// ---- Handlers ----

void Scroll(AtomCall& c, uint32_t style, int metric, int32_t FormObject::*size, uint32_t flag) {
  FormObject* o = c.object;
  if (c.Bool()) {
    o->style |= style;
    // The bar needs room of its own, so the object grows by the system's bar size: with a width of
    // 200 and a bar of 17 it becomes 217.
    o->*size += GetSystemMetrics(metric);
    Set(o, flag);
  } else {
    o->style &= ~style;
    QelformClearFlag(o, flag);
  }
}
// A vertical bar takes room across, so it is paired with the width; the horizontal one below is
// paired with the height.
void VScroll(AtomCall& c) { Scroll(c, WS_VSCROLL, SM_CXVSCROLL, &FormObject::width, FORM_FLAG_VSCROLL); }
void HScroll(AtomCall& c) { Scroll(c, WS_HSCROLL, SM_CYHSCROLL, &FormObject::height, FORM_FLAG_HSCROLL); }

// Style bit and form flag are moved together so that they agree. Plain buttons leave before either
// is touched, and get no changed flag.
void Disabled(AtomCall& c) {
  FormObject* o = c.object;
  if (o->kind == FORM_KIND_PLAIN_BUTTON) return;
  if (c.Bool()) {
    o->style |= WS_DISABLED;
    Set(o, FORM_FLAG_DISABLED);
  } else {
    o->style &= ~static_cast<uint32_t>(WS_DISABLED);
    QelformClearFlag(o, FORM_FLAG_DISABLED);
  }
  Set(o, FORM_FLAG_CHANGED);
}

// The atom's data is not looked at, so this style can be switched on here but not off.
void StyleCenter(AtomCall& c) {
  c.object->style |= kStyleCenter;
  Set(c.object, 13);
}

// Atom 3 stands for the vertical direction and atom 4 for the horizontal one, but for an item both
// end in the same flag, 34, and the later atom decides.
void Stretch(AtomCall& c) {
  const uint32_t stretch = c.atom == 3 ? FORM_FLAG_STRETCH_V : FORM_FLAG_STRETCH_H;
  const uint32_t flag = c.object->kind == FORM_KIND_ITEM ? 34u : stretch;
  SetFlagFromAtom(c.object, c.data, c.length, flag);
}

void Hidden(AtomCall& c) {
  // For an object on an editable toolbar, bit 0x200 of the item's state is dropped before the
  // object is hidden. The other bits are kept.
  if (c.Bool() && c.Byte(0) != 0 && Flag(c.object, FORM_FLAG_EDITABLE_TOOLBAR))
    if (uint8_t* state = GetToolbarItemState(c.object)) FormBlockSet32(state, 0, FormBlockGet32(state, 0) & ~0x200u);
  // Only a flag that really moved asks for a new layout; hiding a hidden object again costs
  // nothing.
  if (SetFlagFromAtom(c.object, c.data, c.length, FORM_FLAG_HIDDEN) != 0) {
    Set(c.object, FORM_FLAG_RELAYOUT);
    Set(c.object, FORM_FLAG_CHANGED);
  }
}

void Byte8(AtomCall& c) {
  // An empty atom leaves the object as it was instead of setting zero.
  if (c.length != 0) QelformMatSet8(c.object, c.Byte(0));
}

void TextLimit(AtomCall& c) {
  // The kind is tested before the block is fetched; other kinds, and fields with a short or absent
  // block, ignore the atom. The number is cut to 16 bits.
  if (uint8_t* edit = IsField(c.object) ? EditData(c.object) : nullptr)
    FormBlockSet16(edit, FORM_EDIT_TEXT_LIMIT, static_cast<uint16_t>(c.Number()));
}

// The data is id, size and style, in that order, and may stop early. Two bytes 4 and 12 write font
// 4 and size 12, and the style is not written. Even an empty atom runs NewFont and asks for a new
// layout.
void Font(AtomCall& c) {
  FormObject* o = c.object;
  NewFont(o);
  if (c.length >= 1) o->fontId = c.Byte(0);
  if (c.length >= 2) o->fontSize = c.Byte(1);
  if (c.length >= 3) o->fontStyle = c.Byte(2);
  Set(o, FORM_FLAG_RELAYOUT);
}

void Rid(AtomCall& c) { QelformSetRid(c.object, c.Number()); }

// Flag 35, which atom 70 sets or clears through kFlagRows, blocks the value; the order of the two
// atoms in a stream therefore matters.
void SetValue69(AtomCall& c) {
  if (!Flag(c.object, 35)) QelformMatSet12(c.Number(), c.object, c.sid);
}

void CreatePartOfAtom14(AtomCall& c) {
  const GlobalEnv* env = GetGlobalEnv();
  // At 4 bits of colour, objects with a kind up to FORM_KIND_FORM get no part and the atom gives
  // no answer. Without an environment the test is passed over and the part is created.
  if (env != nullptr && env->colorBits == 4 && c.object->kind <= FORM_KIND_FORM) return;
  if (QelviewutilCheckArt(kPictureOfAtom14) == 0) {
    // When the art check gives 0, the call is held and answered with the picture's id, and no part
    // is created.
    c.Hold();
    c.Answer(kPictureOfAtom14);
    return;
  }
  c.Answer(QelformaidCreateFromAtom(c.Number(), 1, c.object, c.result, c.sid));
}

// Copies the requested size into the object's value slot, when it has one. It reads both fields
// from the object, so callers must write theirs first.
void RequestSize(FormObject* o) {
  if (uint32_t* slot = QelformaidGetValueSlot(o)) {
    slot[0] = static_cast<uint32_t>(o->requestWidth);
    slot[1] = static_cast<uint32_t>(o->requestHeight);
  }
}
void Width(AtomCall& c) {
  c.object->requestWidth = static_cast<int32_t>(Low16(c));
  RequestSize(c.object);
}
void Height(AtomCall& c) {
  c.object->requestHeight = static_cast<int32_t>(Low16(c));
  RequestSize(c.object);
}

// One byte carries two settings: the top two bits go to style[12] and the lowest two to style[13],
// each 0 to 3. 0x81 gives 2 and 1. The bits between are ignored, and a new layout is asked for
// even when there is no record.
void Alignment(AtomCall& c) {
  if (uint8_t* style = QelformNewStyleRecord(c.object)) {
    style[12] = static_cast<uint8_t>((c.Byte(0) >> 6) & 3);
    style[13] = static_cast<uint8_t>(c.Byte(0) & 3);
  }
  Set(c.object, FORM_FLAG_RELAYOUT);
}

// Adds to the list instead of replacing it. To replace a list, a stream sends an empty atom, which
// clears it, and then the new stops.
void TabStops(AtomCall& c) {
  FormObject* o = c.object;
  // Allocated at the first use and kept on the object. The strlen below reads the block at once,
  // so it relies on a fresh block beginning with zero.
  if (o->tabStops == nullptr) o->tabStops = static_cast<char*>(Mem_StdAlloc2(kTabStopsBlock, 0));
  if (o->tabStops == nullptr) return;
  const size_t held = std::strlen(o->tabStops);
  // Checked before anything is written, so a refused atom leaves the list intact. With 10 stops
  // held, 5 more make 15 and fit, the zero going into the last byte of the block; 6 more are
  // refused.
  if (held + c.length > kMaxTabStops) {
    ShowToolError(kMsgTooManyTabStops);
    return;
  }
  if (c.length == 0) {
    o->tabStops[0] = 0;
    return;
  }
  std::memcpy(o->tabStops + held, c.data, c.length);
  o->tabStops[held + c.length] = 0;
}

// The number counts units, not pixels: 3 with a unit height of 13 gives a margin of 39. Only the
// margin is written; the height and the requested height stay as they are.
void HeightUnits(AtomCall& c) {
  int32_t w = 0, h = 0;
  QelformGetUnitSize(c.object, &w, &h);
  c.object->marginY = static_cast<int32_t>(Low16(c)) * h;
}

// The same for the horizontal margin, with the unit width.
void WidthUnits(AtomCall& c) {
  int32_t w = 0, h = 0;
  QelformGetUnitSize(c.object, &w, &h);
  c.object->marginX = static_cast<int32_t>(Low16(c)) * w;
}

// Packs what Width, Height and TextLimit do into one atom: the first byte is the width, the second
// the height, and what follows is a text limit. The sizes are single bytes here, so 255 is the
// largest.
void Size(AtomCall& c) {
  FormObject* o = c.object;
  o->requestWidth = c.Byte(0);
  // A one-byte atom changes the width alone.
  if (c.length >= 2) o->requestHeight = c.Byte(1);
  // The limit is read from offset 2 to the end, and only text views and edits have a place for it.
  if (c.length > 2 && IsField(o))
    if (uint8_t* edit = EditData(o)) FormBlockSet16(edit, FORM_EDIT_TEXT_LIMIT, static_cast<uint16_t>(c.NumberAt(2)));
  RequestSize(o);
  Set(o, FORM_FLAG_RELAYOUT);
}

void Title(AtomCall& c) {
  RecordCodePage(c.object, c.codePage);
  QelformSetTitle(c.object, c.HostText().c_str());
  // A visit is recorded only for an object that already has its window.
  if (c.object->hwnd != nullptr) RecordFormVisit(c.object, 2);
  // The title is read back from the object, so the answer is what was stored and not simply the
  // text that came in.
  c.AnswerText(QelformGetAttrString(c.object, FORM_ATTR_TITLE));
}

void HostWord(AtomCall& c) {
  c.object->hostWord = static_cast<uint16_t>(c.Number());
  Set(c.object, FORM_FLAG_RELAYOUT);
}

// Flag and image state go together: a true atom makes sure the state exists, any other deletes it.
void Image(AtomCall& c) {
  FormObject* o = c.object;
  SetFlagFromAtom(o, c.data, c.length, FORM_FLAG_SELF_PAINTING_IMAGE);
  if (!c.Bool()) {
    QelformDeleteAttr(o, FORM_ATTR_IMAGE_STATE);
    return;
  }
  // A state already there is kept, so a repeated atom does not initialise it a second time.
  if (QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr) != nullptr) return;
  auto* state = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_IMAGE_STATE, DISPLAY_IMAGE_STATE_SIZE));
  // The null test must come first, since the initialisation writes to the block. Either failure
  // shows the same message and marks the call as an error.
  if (state == nullptr || QelviewutilInitImage(state) == 0) {
    ShowToolError(kMsgNoImageState);
    c.Error();
  }
}

// Both margins become exactly one unit, whether the flag was set or cleared. Flag45 sets them to
// zero in the same way, so the later of the two atoms decides.
void Flag42(AtomCall& c) {
  SetFlagFromAtom(c.object, c.data, c.length, FORM_FLAG_PALETTE_WINDOW);
  QelformGetUnitSize(c.object, &c.object->marginX, &c.object->marginY);
}

void Flag38(AtomCall& c) {
  // The style bit follows the raw first byte, while the form flag below follows AtomBool.
  if (c.Byte(0) != 0) {
    c.object->style |= kStyle38;
  } else {
    c.object->style &= ~kStyle38;
  }
  SetFlagFromAtom(c.object, c.data, c.length, FORM_FLAG_TEXT_NOT_KEPT);
}

void Flag9(AtomCall& c) {
  Set(c.object, FORM_FLAG_MENU);
  QelformMatSet42(c.object, QelformFindByGid(FORM_GID_MENU_ROOT, nullptr));
}

void Kind(AtomCall& c) {
  // Must be stored first: QelformApplyKind is given only the object and has to find the new kind
  // there.
  c.object->kind = c.Byte(0);
  QelformApplyKind(c.object);
}

// Three atoms, one font field each: 48 the id, 49 the size, 50 the style. All of them run NewFont,
// but only the size asks for a new layout here.
void FontField(AtomCall& c) {
  FormObject* o = c.object;
  NewFont(o);
  if (c.atom == 48) o->fontId = c.Byte(0);
  if (c.atom == 49) {
    o->fontSize = c.Byte(0);
    Set(o, FORM_FLAG_RELAYOUT);
  }
  if (c.atom == 50) o->fontStyle = c.Byte(0);
}

// Besides its own value, an object in a group updates the group, whose value holds the index of
// the child that is on.
void Value(AtomCall& c) {
  FormObject* o = c.object;
  Set(o, FORM_FLAG_CHANGED);
  Set(o, FORM_FLAG_VALUE_CHANGED);
  o->value = static_cast<int32_t>(c.Number());
  FormObject* group = QelformGetGroup(o);
  if (group == nullptr) return;
  const auto index = static_cast<int32_t>(QelformGetChildIndex(o));
  if (c.Number() != 0) {
    // Turning a child off clears the group only if it still names that child. With the group at 2,
    // child 3 going off changes nothing, while child 2 going off makes it 0; otherwise a late off
    // would undo a newer choice.
    group->value = index;
  } else if (group->value == index) {
    group->value = 0;
  }
  // The group is marked even when its value stayed the same.
  Set(group, FORM_FLAG_CHANGED);
  Set(group, FORM_FLAG_VALUE_CHANGED);
}

// Adds the bits only; nothing in this handler takes them off again.
void Caption(AtomCall& c) { c.object->style |= kStyleCaption; }

void Hotkey(AtomCall& c) {
  FormObject* o = c.object;
  uint32_t result = TOOL_RC_PASS;
  // The old pair must be removed before the fields are overwritten, because the message carries
  // the modifier and key it was added with. A key of 0 means none is registered.
  if (o->hotkeyKey != 0)
    ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, MSG_MAIN_REMOVE_HOTKEY, &result, 2, QelWord{o->hotkeyModifier},
                QelWord{o->hotkeyKey});
  o->hotkeyKey = c.Byte(0);
  // A single byte is a key with Ctrl; a second byte names another modifier.
  o->hotkeyModifier = c.length >= 2 ? c.Byte(1) : kCtrl;
  // A zero key ends here, so such an atom just removes the hotkey.
  if (o->hotkeyKey == 0) return;
  // Set again because the remove message was given the same variable and may have changed it.
  result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, MSG_MAIN_ADD_HOTKEY, &result, 2, QelWord{o->hotkeyModifier},
              QelWord{o->hotkeyKey});
}

void OwnerTool(AtomCall& c) { c.object->ownerTool = c.Number(); }

// Atom 56 writes the character set from the first byte; atom 65 writes the host byte from the low
// eight bits of the number.
void EditByte(AtomCall& c) {
  if (uint8_t* edit = EditData(c.object))
    edit[c.atom == 56 ? FORM_EDIT_CHARSET : FORM_EDIT_HOST_BYTE] = static_cast<uint8_t>(c.atom == 56 ? c.Byte(0) : c.Number());
}

void KeepAmount(AtomCall& c) {
  // There is no test of the kind here as in TextLimit; having the whole block is enough.
  if (uint8_t* edit = EditData(c.object)) FormBlockSet16(edit, FORM_EDIT_KEEP_AMOUNT, static_cast<uint16_t>(c.Number()));
}

void AltGid(AtomCall& c) { c.object->altGid = c.Number(); }

// Atoms 59, 60 and 73 fill slots 0, 1 and 2 of the same array. The object is marked changed even
// when it has none.
void Range(AtomCall& c) {
  if (uint32_t* pair = QelformGetValuePair(c.object)) pair[c.atom == 59 ? 0 : c.atom == 60 ? 1 : 2] = c.Number();
  Set(c.object, FORM_FLAG_CHANGED);
}

void CascadePos(AtomCall& c) {
  FormObject* o = c.object;
  o->cascadePos = static_cast<uint8_t>(c.Number());
  // Without a window there is nothing to repaint, so the change is only noted.
  if (o->hwnd == nullptr) {
    Set(o, FORM_FLAG_CHANGED);
    return;
  }
  // The marking bit has to be in the image state before the window is invalidated, so that the
  // paint that follows finds it.
  if (o->type == FORM_TYPE_IMAGE19 || o->type == FORM_TYPE_IMAGE20)
    if (void* state = QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr))
      FormBlockSet32(state, DISPLAY_IMAGE_FLAGS, FormBlockGet32(state, DISPLAY_IMAGE_FLAGS) | DISPLAY_IMAGE_MARKING);
  InvalidateRect(o->hwnd, nullptr, TRUE);
}

void Mnemonic(AtomCall& c) {
  // CharUpper takes a single character in place of a pointer when the upper bits are zero and
  // returns it the same way, hence the casts. 'c' (0x63) comes back as 'C' (0x43).
  const auto upper = reinterpret_cast<uintptr_t>(CharUpper(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(c.Byte(0)))));
  c.object->mnemonic = static_cast<uint8_t>(upper);
}

void HostByte(AtomCall& c) { c.object->hostByte = c.Byte(0); }

// The modified state lives in the edit control itself, so before the window exists the atom has no
// effect and is not remembered.
void EditModified(AtomCall& c) {
  if (c.object->kind == FORM_KIND_EDIT && c.object->hwnd != nullptr)
    SendMessage(c.object->hwnd, EM_SETMODIFY, c.Bool() ? 1 : 0, 0);
}

// Zero deletes the attribute instead of storing it, so readers meet it only with a value other
// than zero.
void Attr142(AtomCall& c) {
  if (c.Number() != 0) {
    QelformSetAttrLong(c.object, FORM_ATTR_142, c.Number());
  } else {
    QelformDeleteAttr(c.object, FORM_ATTR_142);
  }
}

void Flag45(AtomCall& c) {
  SetFlagFromAtom(c.object, c.data, c.length, FORM_FLAG_FIXED_SIZE);
  c.object->marginX = c.object->marginY = 0;
}

// Four plain stores, each cut to 16 bits; atom 81 is the default case. None of them marks the
// object changed.
void HostValue(AtomCall& c) {
  FormObject* o = c.object;
  switch (c.atom) {
    case 78: o->hostValue3 = Low16(c); break;
    case 79: o->selectionHeight = static_cast<int32_t>(Low16(c)); break;
    case 80: o->hostValue1 = Low16(c); break;
    default: o->hostValue2 = Low16(c); break;
  }
}

// Serves atoms 86 and 119, which store a 0 or 1 at different offsets. Only 86 then applies the
// colours to the object.
void ColorFlag(AtomCall& c) {
  FormBlockSet32(QelformaidGetColors(c.object), c.atom == 86 ? FORM_COLOR_FLAG0 : FORM_COLOR_FLAG4, c.Bool() ? 1 : 0);
  if (c.atom == 86) QelformmakeApplyAttr(c.object);
}

void FrameStyle(AtomCall& c) {
  c.object->frameStyle = static_cast<uint8_t>(c.Number());
  Set(c.object, FORM_FLAG_CHANGED);
}

void ColorStyle(AtomCall& c) {
  FormBlockSet16(QelformaidGetColors(c.object), FORM_COLOR_STYLE, static_cast<uint16_t>(c.Number()));
  // These two styles also need the style record, the one Alignment writes to; the call is made for
  // its effect and not for the pointer.
  if (c.Number() == 8 || c.Number() == 10) QelformNewStyleRecord(c.object);
  Set(c.object, FORM_FLAG_CHANGED);
}

// Atoms 91 and 92 only store their number and return. The other three change how the frames play,
// so they fall through to the flags at the end, and the timer is left pending.
void Timer(AtomCall& c) {
  ObjectTimerRecord* record = QelformaidGetTimerRecord(c.object);
  if (record == nullptr) return;
  switch (c.atom) {
    case 91: record->eventCode = c.Number(); return;
    case 92: record->interval = c.Number(); return;
    case 98: record->step = c.Number(); break;
    case 99:
      QelformSetAttrData(c.object, FORM_ATTR_FRAME_TABLE, c.data, c.length);
      // One byte of the table is one frame, so an atom of 6 bytes gives 6 frames.
      record->frameCount = c.length;
      break;
    // Atom 100 has the opposite sense of the field: true means keep playing and is stored as 0.
    default: record->playOnce = c.Bool() ? 0 : 1; break;
  }
  Set(c.object, FORM_FLAG_CHANGED);
  Set(c.object, FORM_FLAG_TIMER_PENDING);
}

void Position(AtomCall& c) { QelformaidSetPosition(c.object, c.Number(), 0); }

// The text with its zero as an attribute.
uint32_t SetTextAttr(FormObject* o, uint16_t id, const std::string& text) {
  return QelformSetAttrData(o, id, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// The flag is set before the text is stored, and a failure to store is traced without marking the
// call as an error.
void BubbleHelp(AtomCall& c) {
  Set(c.object, FORM_FLAG_BUBBLE_HELP);
  const std::string text = c.HostText();
  if (SetTextAttr(c.object, FORM_ATTR_BUBBLE_HELP, text) == 0)
    TraceMsg("Creation of Bubble Help '%s' failed", text.c_str());
}

void ScriptFont(AtomCall& c) {
  FormObject* o = c.object;
  // A script the locale code does not accept becomes QELLOCALE_SCRIPT_ANY, so the field never
  // holds an invalid number from the stream.
  o->inputScript = QellocaleIsScriptValid(c.Byte(0)) != 0 ? c.Byte(0) : uint8_t{QELLOCALE_SCRIPT_ANY};
  // With the script byte alone the font stays untouched. Any further bytes are read as in Font,
  // one place later: id, size, style.
  if (c.length <= 1) return;
  NewFont(o);
  o->fontId = c.Byte(1);
  if (c.length >= 3) o->fontSize = c.Byte(2);
  if (c.length >= 4) o->fontStyle = c.Byte(3);
  Set(o, FORM_FLAG_RELAYOUT);
}

void Url(AtomCall& c) {
  FormObject* o = c.object;
  const std::string text = c.HostText();
  if (text.empty()) {
    ForgetFormUrl(o);
  } else if ((Flag(o, FORM_FLAG_URL_KEPT) || Flag(QelformGetTopLevel(o), FORM_FLAG_URL_KEPT)) &&
             Flag(o, FORM_FLAG_ICON_DRAG54)) {
    return;
  }
  QelformaidSetArt(o, text.c_str());
  if (o->hwnd != nullptr) RecordFormVisit(o, 3);
  Set(o, FORM_FLAG_CHANGED);
}

// Attribute and flag are kept in step: a name sets both, an empty text removes both.
void DropFolder(AtomCall& c) {
  const std::string text = c.HostText();
  if (!text.empty()) {
    SetTextAttr(c.object, FORM_ATTR_DROP_FOLDER, text);
    Set(c.object, FORM_FLAG_ACCEPTS_DROPS);
  } else {
    QelformDeleteAttr(c.object, FORM_ATTR_DROP_FOLDER);
    QelformClearFlag(c.object, FORM_FLAG_ACCEPTS_DROPS);
  }
}

void CreatePart(AtomCall& c) {
  const QelWord answer = QelformaidCreateFromAtom(c.Number(), 2, c.object, c.result, c.sid);
  c.Answer(answer);
  // Only an answer that came with ATOM_RC_VALUE is kept on the object, so the attribute is not
  // written for a call that ended in another way.
  if (*c.result == ATOM_RC_VALUE) QelformSetAttrLong(c.object, FORM_ATTR_PART_ANSWER, static_cast<uint32_t>(answer));
}

void LanguageListAtom(AtomCall& c) {
  // Zero is a request for nothing; it does not remove languages already added.
  if (c.Number() != 0) LanguageList(c.object);
}

void Text158(AtomCall& c) {
  RecordCodePage(c.object, c.codePage);
  SetTextAttr(c.object, FORM_ATTR_TEXT158, c.HostText());
  uint32_t size = 0;
  // Read back so that the text is corrected in place, in the stored attribute. The size counts the
  // ending zero: "abcd" is 5 bytes and 4 are passed on. A size of 0 must not be reduced, as it is
  // unsigned.
  if (auto* text = static_cast<char*>(QelformGetAttr(c.object, FORM_ATTR_TEXT158, &size)))
    QelviewutilFixText(text, size > 0 ? size - 1 : 0);
}

// The attribute is written only once the art check succeeds. Until then the call is held and
// answered with the id, as for atom 14.
void PictureId(AtomCall& c, uint32_t id) {
  if (QelviewutilCheckArt(id) == 0) {
    c.Hold();
    c.Answer(id);
    return;
  }
  QelformSetAttrLong(c.object, FORM_ATTR_PICTURE_ID, id);
}
void PictureIdAtom(AtomCall& c) { PictureId(c, c.Number()); }
void PictureName(AtomCall& c) {
  // The number is translated to a picture id first; when that finds nothing (0), the atom is
  // dropped without an answer.
  if (const uint32_t id = QelviewutilFindArt(c.Number())) PictureId(c, id);
}

// One bool drives both flags, so they always agree after this atom.
void Flag66(AtomCall& c) {
  SetFlagFromAtom(c.object, c.data, c.length, 66);
  SetFlagFromAtom(c.object, c.data, c.length, 70);
}

void Flag69(AtomCall& c) {
  if (c.object->kind == FORM_KIND_ITEM) SetFlagFromAtom(c.object, c.data, c.length, 69);
}

// Small numbers are stored as they are. For one above 0x10000, such as 0x10005, the whole number
// and the object are noted in the stream's build, and the attribute holds just 1.
void DfdIndex(AtomCall& c) {
  uint32_t stored = c.Number();
  if (c.Number() > kDfdIndexed) {
    // A stream without a build has nowhere to note the index, but the attribute still becomes 1.
    if (StreamBuild* b = BuildFor(c.sid)) {
      b->indexedFormIndex = c.Number();
      b->indexedForm = c.object;
    }
    stored = 1;
  }
  QelformSetAttrLong(c.object, FORM_ATTR_DFD_INDEX, stored);
  DebugMsg("DFD Index %ld", static_cast<long>(stored));
}

// A false atom leaves the flag as it is; it does not clear it.
void Flag72(AtomCall& c) {
  if (c.Bool()) Set(c.object, 72);
}

void ColorNibbles(AtomCall& c) {
  if (uint8_t* colors = QelformaidGetColors(c.object)) {
    // One byte holds two colour settings: 0xA3 stores 10 as the high one and 3 as the low one.
    colors[FORM_COLOR_NIBBLE_HIGH] = static_cast<uint8_t>(c.Byte(0) >> 4);
    colors[FORM_COLOR_NIBBLE_LOW] = static_cast<uint8_t>(c.Byte(0) & 0x0F);
  }
  // An object with a window is repainted; one without is marked changed instead.
  if (c.object->hwnd != nullptr) {
    InvalidateRect(c.object->hwnd, nullptr, TRUE);
  } else {
    Set(c.object, FORM_FLAG_CHANGED);
  }
}

// Works on the top-level form and not on the current object. The flag is set even if the atom
// brings no data to store.
void TopFlag76(AtomCall& c) {
  FormObject* form = QelformGetTopLevel(c.object);
  if (form == nullptr) return;
  Set(form, 76);
  if (c.length != 0 && c.Number() != kNoFormData) QelformSetAttrData(form, FORM_ATTR_FORM_DATA, c.data, c.length);
}

void ToolbarBit(AtomCall& c) {
  // The seven atoms from 142 to 148 are about the toolbar as a whole; 141 and 149 to 151, which
  // also come here, are about one item of it.
  if (c.atom >= 142 && c.atom <= 148) {
    SetToolbarStateBit(c.atom, c.object, c.Bool());
  } else {
    SetToolbarItemBit(c.atom, c.object, c.Bool());
  }
}

void HistoryKind(AtomCall& c) {
  // Kind 0 is ignored, so it neither clears the flag nor replaces a stored kind.
  // FindSelectedHistoryLink later looks for boxes stored here with kind 2.
  if (c.Byte(0) == 0) return;
  SetFlagFromAtom(c.object, c.data, c.length, FORM_FLAG_ADDRESS_BOX);
  const uint8_t kind = c.Byte(0);
  QelformSetAttrData(c.object, FORM_ATTR_ADDRESS_KIND, &kind, 1);
}

void TabSelect(AtomCall& c) {
  if (c.object->kind != FORM_KIND_TAB_CONTROL) return;
  // SendMessage returns only when the control has dealt with the page, so its reply can be the
  // answer. The page number is kept in value afterwards.
  c.Answer(static_cast<QelWord>(SendMessage(c.object->hwnd, kTabSelectPage, c.Number(), 0)));
  c.object->value = static_cast<int32_t>(c.Number());
}

// Asks the control and changes nothing; unlike TabSelect it goes by the object's type and not by
// its kind.
void TabMessage(AtomCall& c) {
  if (c.object->type == FORM_TYPE_TAB_CONTROL)
    c.Answer(static_cast<QelWord>(SendMessage(c.object->hwnd, kTabGetPage, c.Number(), 0)));
}

void TimerInterval(AtomCall& c) {
  // The timer is started with altGid, which atom 58 sets, so that atom has to come earlier in the
  // stream.
  if (c.object->altGid == 0) return;
  if (c.Bool()) {
    QelformStartTimer(c.object->altGid, c.object);
  } else {
    QelformStopTimer(c.object);
  }
}

// Looks at no data and sets the hidden flag directly, so the changed and layout flags that Hidden
// sets are not raised.
void Flag86(AtomCall& c) {
  Set(c.object, FORM_FLAG_MENU_BUTTON);
  Set(c.object, FORM_FLAG_INVISIBLE);
  Set(c.object, FORM_FLAG_HIDDEN);
}

void PictureList(AtomCall& c) {
  const std::string text = c.HostText();
  if (c.atom == 166) QelformaidSetArtList(c.object, text.c_str());
  if (c.atom == 167) QelformaidSetArtList2(c.object, text.c_str());
  if (c.atom == 168) QelformaidSetArtList3(c.object, text.c_str());
  Set(c.object, FORM_FLAG_CHANGED);
}

void SecureLimit(AtomCall& c) {
  // Set before any check, so it stays even when the atom is empty or the form has no record.
  Set(c.object, FORM_FLAG_SECURE_LIMIT);
  if (c.length == 0) return;
  uint32_t size = 0;
  auto* form = static_cast<SecureFieldRecord*>(QelformGetAttr(QelformGetTopLevel(c.object), FORM_ATTR_SECURE_FIELD, &size));
  // A record shorter than the structure counts as missing, since the whole structure is read and
  // copied below.
  if (form == nullptr || size < sizeof(SecureFieldRecord)) {
    ShowToolError(kMsgNoSecureField);
    return;
  }
  // The number goes into the form's record only while the object has no record of its own; after
  // that, the atom just copies the form's record again.
  if (QelformGetAttr(c.object, FORM_ATTR_SECURE_FIELD, nullptr) == nullptr)
    form->limit = static_cast<uint16_t>(c.Number());
  // Goes through a local copy, so the source is never the attribute being written, even if the
  // object is its own top-level form.
  const SecureFieldRecord copy = *form;
  QelformSetAttrData(c.object, FORM_ATTR_SECURE_FIELD, &copy, sizeof copy);
}

void Flag92(AtomCall& c) {
  if (c.object->kind != FORM_KIND_FORM) return;
  SetFlagFromAtom(c.object, c.data, c.length, FORM_FLAG_AUTO_CLOSE);
  // Only clearing needs this extra step; setting the flag is enough by itself.
  if (!c.Bool()) QelformmakeMatOp172();
}

void DspCheck(AtomCall& c) {
  FormObject* o = c.object;
  // Bubble help whose text equals the database record is removed before the flag is set. Any other
  // help text stays.
  if (c.Bool() && Flag(o, FORM_FLAG_BUBBLE_HELP)) {
    uint32_t length = 0;
    if (auto* record = static_cast<char*>(DB_GetSized(kGidDspRecord, nullptr, 0, &length))) {
      // The record need not end in a zero, so the length bounds the search for one.
      const std::string text(record, strnlen(record, length));
      const char* help = QelformGetAttrString(o, FORM_ATTR_BUBBLE_HELP);
      if (help != nullptr && text == help) {
        QelformDeleteAttr(o, FORM_ATTR_BUBBLE_HELP);
        QelformClearFlag(o, FORM_FLAG_BUBBLE_HELP);
      }
      Mem_Free2(record);
    }
  }
  SetFlagFromAtom(o, c.data, c.length, FORM_FLAG_ICON_DRAG94);
}

void Encoding(AtomCall& c) {
  // The first two bytes are not used here; bytes 2, 3 and 4 become the first three bytes of the
  // record, so an atom needs at least three bytes to have an effect.
  if (c.length <= 2) return;
  FormObject* o = c.object;
  if (o->kind == FORM_KIND_FORM) Set(o, 49);
  auto* record = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_HOST_TEXT, nullptr));
  // An existing record is reused, so bytes the atom does not bring keep their old values.
  if (record == nullptr) record = static_cast<uint8_t*>(QelformCreateAttr(o, FORM_ATTR_HOST_TEXT, FORM_HOST_TEXT_SIZE));
  if (record == nullptr) return;
  record[0] = c.Byte(2);
  if (c.length > 3) record[1] = c.Byte(3);
  if (c.length > 4) record[2] = c.Byte(4);
  // Called after the new bytes are in the record, and only when the record's font field is not
  // zero.
  if (FormBlockGet32(record, FORM_HOST_TEXT_FONT) != 0) QelformMatSet178(o, record);
  Set(o, FORM_FLAG_RELAYOUT);
}

// The handlers of the atoms that are not rows of the tables above.
const AtomRow kRows[] = {
    {0, VScroll},        {1, Disabled},       {2, StyleCenter},   {3, Stretch},        {4, Stretch},
    {6, Hidden},         {8, Byte8},          {9, TextLimit},     {10, Font},          {11, Rid},
    {12, SetValue69},    {14, CreatePartOfAtom14}, {15, Width},   {16, Height},        {17, Alignment},
    {18, TabStops},      {20, HeightUnits},   {23, Size},         {24, Title},         {25, HostWord},
    {27, Image},         {28, Flag42},        {32, HScroll},      {34, Flag38},        {42, Flag9},
    {45, Kind},          {48, FontField},     {49, FontField},    {50, FontField},     {51, Value},
    {52, Caption},       {53, Hotkey},        {55, OwnerTool},    {56, EditByte},      {57, WidthUnits},
    {58, AltGid},        {59, Range},         {60, Range},        {64, CascadePos},    {65, EditByte},
    {67, KeepAmount},    {68, Mnemonic},      {69, HostByte},     {73, Range},         {75, EditModified},
    {76, Attr142},       {77, Flag45},        {78, HostValue},    {79, HostValue},     {80, HostValue},
    {81, HostValue},     {86, ColorFlag},     {87, FrameStyle},   {88, ColorStyle},    {91, Timer},
    {92, Timer},         {97, Position},      {98, Timer},        {99, Timer},         {100, Timer},
    {102, BubbleHelp},   {104, ScriptFont},   {109, Url},         {111, DropFolder},   {115, CreatePart},
    {117, LanguageListAtom}, {119, ColorFlag}, {123, Text158},    {124, PictureIdAtom}, {126, Flag66},
    {131, Flag69},       {132, PictureName},  {133, DfdIndex},    {134, Flag72},       {135, ColorNibbles},
    {136, TopFlag76},    {137, TitleCheckOut}, {138, ShareLink},  {139, Favorite},     {141, ToolbarBit},
    {142, ToolbarBit},   {143, ToolbarBit},   {144, ToolbarBit},  {145, ToolbarBit},   {146, ToolbarBit},
    {147, ToolbarBit},   {148, ToolbarBit},   {149, ToolbarBit},  {150, ToolbarBit},   {151, ToolbarBit},
    {152, PersonalTitle}, {153, HistoryKind}, {154, TabSelect},   {155, TabMessage},   {156, TimerInterval},
    {161, Flag86},       {166, PictureList},  {167, PictureList}, {168, PictureList},  {170, SecureLimit},
    {172, Flag92},       {175, DspCheck},     {178, Encoding},
};

// One table of every atom: a handler, a flag row or a colour, number row.
void FlagAtom(AtomCall& c);
void ColorAtom(AtomCall& c);
void NumberAtom(AtomCall& c);

// Every array is indexed by atom number, 0 to MAT_LAST, and starts out zero, which means no entry.
// The three row functions are declared above and defined below, because the constructor needs
// their addresses while they read kTable.
struct AtomTable {
  AtomFn fn[MAT_LAST + 1] = {};
  uint8_t flagRow[MAT_LAST + 1] = {};    // index + 1 into kFlagRows
  uint8_t colorOffset[MAT_LAST + 1] = {};
  uint16_t numberAttr[MAT_LAST + 1] = {};
  // Later loops overwrite earlier ones: an atom listed both in kRows and in a row array would lose
  // its handler.
  AtomTable() {
    for (const AtomRow& r : kRows) fn[r.atom] = r.fn;
    for (size_t i = 0; i < sizeof kFlagRows / sizeof kFlagRows[0]; ++i) {
      fn[kFlagRows[i].atom] = FlagAtom;
      flagRow[kFlagRows[i].atom] = static_cast<uint8_t>(i + 1);
    }
    for (const ColorRow& r : kColorRows) {
      fn[r.atom] = ColorAtom;
      colorOffset[r.atom] = r.offset;
    }
    for (const NumberRow& r : kNumberRows) {
      fn[r.atom] = NumberAtom;
      numberAttr[r.atom] = r.attribute;
    }
  }
};
// Filled during static initialisation and constant afterwards. A call made from another file's
// static initialiser could still find it all zero, and its atom would be ignored.
const AtomTable kTable;

void FlagAtom(AtomCall& c) {
  // The stored place is one too high so that 0 can mean no row. Atom 7 is the second row: 2 is
  // stored, and index 1 gives flag 25 and kChangedIfMoved.
  const FlagRow& row = kFlagRows[kTable.flagRow[c.atom] - 1];
  const bool moved = SetFlagFromAtom(c.object, c.data, c.length, row.flag) != 0;
  if (row.then == kChanged || (row.then == kChangedIfMoved && moved)) Set(c.object, FORM_FLAG_CHANGED);
}

void ColorAtom(AtomCall& c) {
  uint8_t* colors = QelformaidGetColors(c.object);
  FormBlockSet32(colors, kTable.colorOffset[c.atom], QelformmakeColorFromAtom(c.data, c.length));
  // Atom 90 also records that its colour has been set; the other colour atoms have no such mark.
  if (c.atom == 90) FormBlockSet32(colors, FORM_COLOR_SET26, 1);
  QelformmakeApplyAttr(c.object);
}

void NumberAtom(AtomCall& c) { QelformSetAttrLong(c.object, kTable.numberAttr[c.atom], c.Number()); }

}  // namespace

// Gives 0 both for an atom that is not a colour and for one out of range.
uint32_t ColorOffsetOfAtom(uint32_t atom) { return atom <= MAT_LAST ? kTable.colorOffset[atom] : 0; }

uint32_t SetFlagFromAtom(FormObject* object, const uint8_t* data, uint32_t length, uint32_t flag) {
  // The flag is tested before and after, and not compared with the bool, so the result tells
  // whether the object really changed.
  const uint32_t before = QelformTestFlag(object, flag);
  if (AtomBool(data, length)) {
    QelformSetFlag(object, flag);
  } else {
    QelformClearFlag(object, flag);
  }
  return QelformTestFlag(object, flag) != before ? 1 : 0;
}

QelWord ToolAtomHandler2(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // Lives until the function returns, so it also covers FinishAtomCall.
  const AtomScope scope(nargs, args);
  AtomCall call = ReadAtomCall(msg, result, nargs, args);
  // Atoms 137 to 139 find their link by themselves and never read the call's object, so they may
  // run without one. All others are refused here, which lets the handlers use c.object unchecked.
  const bool linkAtom = msg >= MAT_TITLE_CHECK_OUT && msg <= MAT_FAVORITE;
  if (call.object == nullptr && !linkAtom) {
    TraceMsg("NULL pointer before doing MAT atoms.");
    call.Error();
    return FinishAtomCall(call);
  }
  // A number beyond the table or without a function is no error; the call is finished with nothing
  // done.
  if (msg <= MAT_LAST && kTable.fn[msg] != nullptr) kTable.fn[msg](call);
  return FinishAtomCall(call);
}

}  // namespace display
