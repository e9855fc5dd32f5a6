// DisplayMsgApi: the display service's messages 232 to 386. Each names its
// object by a DisplayObjectAddress (an object, a stream's current object or
// a GID, then a RID inside it, then a child by number); an address that
// resolves to nothing answers 0 and does nothing. Then the message's row of
// the table runs, and the object is updated when the address asks for it.
#include <cstring>

#include "display_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/tool_proc.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelmove.h"
#include "qelpict.h"
#include "qelviewutil.h"
#include "service_parts.h"

namespace display {

namespace {

using namespace service;

QelWord Obj(FormObject* o) { return QelWordOf(o); }

// Changes the flag and nothing more; the object is not marked changed. FlagChanged adds that mark,
// while SET_FLAG and SET_FLAG37 call this directly and leave FORM_FLAG_CHANGED as it was.
void Flag(FormObject* o, uint32_t flag, bool on) {
  if (on) {
    QelformSetFlag(o, flag);
  } else {
    QelformClearFlag(o, flag);
  }
}

// Sets or clears a flag from the message's first own argument, then marks
// the object changed.
QelWord FlagChanged(ServiceCall& c, uint32_t flag) {
  Flag(c.object, flag, c.Own(0) != 0);
  // The mark is set whether the flag went on or off, and also when it already had the wanted
  // value.
  QelformSetFlag(c.object, FORM_FLAG_CHANGED);
  return Obj(c.object);
}

FormObject* Active() { return QelformGetActive(); }

// Closes the active object, whatever object the message itself names. The answer is the addressed
// object, which is null when the message came without an address, so it does not tell whether a
// window was closed.
QelWord CloseActive(ServiceCall& c) {
  uint32_t result = TOOL_RC_PASS;
  // The notice goes out before the active object is looked up, so if a receiver changes which
  // object is active, the new one is tested below. The result word is not read afterwards: a
  // receiver cannot stop the close through it.
  ToolSendMsg(TOOL_CLASS_MSG, SVC_0, MSG_SVC0_CLOSING_TOP, &result, 0);
  FormObject* active = Active();
  const State& d = D();
  // Four conditions guard the close: there is an active object, it is modal, it has a window, and
  // that window is neither the MDI client nor the frame. An object bound to one of those two
  // shared windows is left open.
  if (active != nullptr && QelformTestFlag(active, FORM_FLAG_MODAL) && active->hwnd != nullptr &&
      active->hwnd != d.mdiClient && active->hwnd != d.frame) {
    QelformClose(active);
    // DisplayMsgApi updates the addressed object, not the active one, so the closed object needs
    // its own update here.
    UpdateObject(active);
  }
  return Obj(c.object);
}

// Serves both FIND_BY_RESPONSE messages. Word 1 is the atom whose response ID is wanted. The
// argument count, which includes word 0, picks the search: 2 looks by response ID alone, 3 adds
// the RID in word 2 with 0 as the extra argument, and 4 takes that extra argument from word 3.
QelWord FindByResponse(ServiceCall& c) {
  const uint32_t response = AtomizerGetResponseID(nullptr, static_cast<uint32_t>(c.Word(1)));
  if (c.nargs < 3) return Obj(QelformFindByResponseId(response));
  return Obj(QelformFindByRidAndResponse(static_cast<uint16_t>(c.Word(2)),
                                         c.nargs < 4 ? 0 : static_cast<uint32_t>(c.Word(3)), response));
}

QelWord PickSelectedItem(ServiceCall& c) {
  // The query answers a plain word, so QelformCheck turns it into an object pointer or null. On
  // null nothing is posted, yet the sender still gets the list object as its answer.
  FormObject* item = QelformCheck(GetSelectedListItem(c.object, FORM_QUERY_ITEM));
  if (item != nullptr) {
    const uint32_t response = QelformGetResponseId(item);
    QelformSetResponseId(response, item);
    // The event is posted, not sent, so this message answers without waiting for the receivers. Of
    // its five words the third is the item and the fifth its response ID; the others are 0.
    ToolPostMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_ITEM_CHOSEN, 5, QelWord{0}, QelWord{0}, item, QelWord{0},
                QelWord{response});
  }
  return Obj(c.object);
}

QelWord SetFlag284(ServiceCall& c) {
  // Flag numbers outside the store's set are refused by the store, never
  // cut to another flag.
  const auto word = static_cast<uint32_t>(c.Own(0));
  // The high half is the flag number and the low half is the switch: 0x00470001 sets flag 71 and
  // 0x00470000 clears it. A nonzero low half of whatever value sets the flag.
  Flag(c.object, word >> 16, (word & 0xFFFF) != 0);
  return Obj(c.object);
}

QelWord SetFileName(ServiceCall& c) {
  const auto* path = reinterpret_cast<const char*>(c.Own(0));
  // A null path leaves both the stored name and the title as they were; it does not clear them.
  if (path == nullptr) return Obj(c.object);
  // The length counts the closing zero, so "a.gif" is stored as 6 bytes and the attribute can be
  // read back as a C string.
  QelformSetAttrData(c.object, FORM_ATTR_FILE_NAME, path, static_cast<uint32_t>(std::strlen(path) + 1));
  SetObjectTitle(c.object, GetFileName(path), 0);
  return Obj(c.object);
}

// Shared by SET_MODIFIED, which passes its argument as the switch, and CLEAR_MODIFIED, which
// passes false. The first recognises an edit field by its kind and the second by its type, so an
// object whose two fields differ may react to one message and not to the other.
QelWord EditModify(ServiceCall& c, bool on) {
  FormObject* o = c.object;
  const bool field = c.msg == MSG_DISPLAY_SET_MODIFIED ? o->kind == FORM_KIND_EDIT : o->type == FORM_TYPE_EDIT;
  // EM_SETMODIFY changes the modification flag that the Windows edit control itself keeps. No flag
  // of the object is touched, and a field without a window has nothing to change.
  if (field && o->hwnd != nullptr) SendMessage(o->hwnd, EM_SETMODIFY, on ? 1 : 0, 0);
  return Obj(o);
}

QelWord BringToFront(ServiceCall& c) {
  FormObject* o = c.object;
  if (o->hwnd == nullptr) return Obj(o);
  // BringWindowToTop does not open a minimized window, so a form is restored first. A hidden form
  // is skipped because SW_RESTORE would also make it visible.
  if (o->kind == FORM_KIND_FORM && IsIconic(o->hwnd) && !QelformTestFlag(o, FORM_FLAG_HIDDEN))
    ShowWindow(o->hwnd, SW_RESTORE);
  BringWindowToTop(o->hwnd);
  return Obj(o);
}

QelWord ImageFromDib(ServiceCall& c) {
  // Word 1 is a pointer to the picture data. When no image header is found in it, the answer is -1
  // and not 0, so a sender must test for -1 as the failure value.
  const BITMAPINFOHEADER* info = QelviewutilGetImageInfo(reinterpret_cast<const void*>(c.Word(1)));
  return QelWordOf(info != nullptr ? IMG_create_handle(info) : int16_t{-1});
}

QelWord CloseKeepWindow(ServiceCall& c) {
  // The window stays its owner's: the object is unbound from it first.
  if (c.object->hwnd != nullptr) QelformSetWindowLong(c.object->hwnd, 0, 0);
  // Emptying the field before QelformClose keeps the close from reaching the window through the
  // object. Swapping these two lines would expose the owner's window to the close.
  c.object->hwnd = nullptr;
  QelformClose(c.object);
  return 0;
}

// Keeps the attribute and the flag in step: a nonzero value stores FORM_ATTR_DROP_VALUE and sets
// FORM_FLAG_ICON_DRAG55, and 0 removes both. A value of 0 is therefore not stored; it is expressed
// by the missing attribute.
QelWord SetAttr154(ServiceCall& c) {
  const auto value = static_cast<uint32_t>(c.Own(0));
  if (value != 0) {
    QelformSetAttrLong(c.object, FORM_ATTR_DROP_VALUE, value);
    QelformSetFlag(c.object, FORM_FLAG_ICON_DRAG55);
  } else {
    QelformDeleteAttr(c.object, FORM_ATTR_DROP_VALUE);
    QelformClearFlag(c.object, FORM_FLAG_ICON_DRAG55);
  }
  QelformSetFlag(c.object, FORM_FLAG_CHANGED);
  return Obj(c.object);
}

// Offers a key first to the filter and then, if the sender allows it, to the key handler. The
// target comes from word 1 and not from the address, which is why the row does not ask for an
// object. The answer is 1 when either call reports a nonzero result, otherwise 0.
QelWord FilterKey(ServiceCall& c) {
  FormObject* target = QelformCheck(c.Word(1));
  // A control may name itself by its window (the organizer's lists do):
  // the object bound to that window takes the key.
  if (target == nullptr && c.Word(1) != 0) target = QelformFromWindow(reinterpret_cast<HWND>(c.Word(1)));
  const auto character = static_cast<uint16_t>(c.Word(2));
  if (QelformFilterKey(target, character, static_cast<uint16_t>(c.Word(3))) != 0) return 1;
  // The high half of word 4 allows the second step: 0x00010000 lets QelformHandleKey try the key,
  // while 0x0000FFFF ends with the filter's refusal. The handler is not called for a key the
  // filter has already taken.
  return (c.Word(4) >> 16) != 0 && QelformHandleKey(target, character) != 0 ? 1 : 0;
}

QelWord Attr134(ServiceCall& c) {
  uint32_t size = 0;
  const void* data = QelformGetAttr(c.object, FORM_ATTR_PICTURE, &size);
  // A picture attribute under 4 bytes answers 0 instead of being read past its end. An answer of 0
  // can thus mean a stored 0 as well as no usable attribute.
  return size >= 4 ? FormBlockGet32(data, 0) : 0;
}

// Attribute numbers and lengths travel in words; one beyond 16 bits is
// refused rather than cut to another attribute or length.
bool Fits16(QelWord w) { return w <= 0xFFFF; }

QelWord SetAttrData(ServiceCall& c) {
  // Word 2 is the attribute number, word 3 the data and word 4 its length. Cut to 16 bits, number
  // 65690 would become 154 and length 70000 would become 4464; both are refused here, before the
  // object is touched.
  if (!Fits16(c.Word(2)) || !Fits16(c.Word(4))) return 0;
  return QelformSetAttrData(c.object, static_cast<uint16_t>(c.Word(2)), reinterpret_cast<const void*>(c.Word(3)),
                            static_cast<uint16_t>(c.Word(4)));
}

QelWord CreateAttr(ServiceCall& c) {
  // Here word 3 is the length, not a data pointer as in SetAttrData: the message asks for a block
  // of that size and passes no content.
  if (!Fits16(c.Word(2)) || !Fits16(c.Word(3))) return 0;
  return QelWordOf(QelformCreateAttr(c.object, static_cast<uint16_t>(c.Word(2)), static_cast<uint16_t>(c.Word(3))));
}

QelWord CreateFromAtom(ServiceCall& c) {
  uint32_t local = 0;
  // The object in word 3 goes through QelformCheck, so a word that is not an object arrives as
  // null. Whatever the call leaves in local is dropped; the sender gets just the return value.
  return QelformaidCreateFromAtom(static_cast<uint32_t>(c.Word(1)), static_cast<uint32_t>(c.Word(2)),
                                  QelformCheck(c.Word(3)), &local, 0);
}

// Asks the tool that draws a text view (event `code`) and reads its answer
// from the event record; 0 for another object, or when no record can be had.
template <typename Read>
QelWord AskTextView(FormObject* o, uint16_t code, Read read) {
  // Without an owner tool there is nobody to ask, so the answer is 0, the same as for an object
  // that is not a text view.
  if (o->kind != FORM_KIND_TEXT_VIEW || o->ownerTool == 0) return 0;
  DisplayObjectEvent* event = NewObjectEvent(false);
  if (event == nullptr) return 0;
  QelformSendEvent(o, event, code);
  // The answer is read as soon as the send returns, so the tool must fill the record while it
  // handles the event. The reader must also finish with the record here, because it is freed on
  // the next line; a pointer to the record itself must not be its answer.
  const QelWord answer = read(*event);
  Mem_Free2(event);
  return answer;
}

// Hands the sender a new block holding the bytes the tool put in the event. Nothing here keeps or
// frees that block, so releasing it falls to the sender.
QelWord DataCopy(ServiceCall& c) {
  return AskTextView(c.object, OBJ_MSG_GET_QUOTE, [](const DisplayObjectEvent& e) -> QelWord {
    // No data or a length of 0 answers 0 without allocating, so the sender has to test the answer
    // before reading or freeing it.
    if (e.length == 0 || e.data == nullptr) return 0;
    // The copy ends with a zero, so the sender may read it as a text.
    auto* copy = static_cast<char*>(Mem_StdAlloc2(size_t(e.length) + 1, MEM_REQUIRED));
    std::memcpy(copy, e.data, e.length);
    return QelWordOf(copy);
  });
}

QelWord SetKind(ServiceCall& c) {
  FormObject* o = c.object;
  // The kind is fixed once the object is rendered. The refusal answers the object just as a
  // success does, so a sender that must know has to ask with GET_KIND.
  if (QelformTestFlag(o, FORM_FLAG_RENDERED)) return Obj(o);
  o->kind = static_cast<uint8_t>(c.Own(0));
  // Text views and edit fields work with an edit data block, so one is made if the object has
  // none. An existing block is kept, and changing between these two kinds does not lose what it
  // holds.
  if ((o->kind == FORM_KIND_TEXT_VIEW || o->kind == FORM_KIND_EDIT) &&
      QelformGetAttr(o, FORM_ATTR_EDIT_DATA, nullptr) == nullptr)
    QelformCreateAttr(o, FORM_ATTR_EDIT_DATA, FORM_EDIT_DATA_SIZE);
  // Runs last because the refresh has to find both the new kind and its edit data in place.
  QelformmakeRefreshKind(o);
  return Obj(o);
}

// Asks for a length alone, so nothing is allocated for the sender, unlike DataCopy. The answer 0
// covers an empty result, an object of another kind and a record that could not be had.
QelWord QueryEvent46(ServiceCall& c) {
  return AskTextView(c.object, OBJ_MSG_TAKE_QUOTE_LENGTH, [](const DisplayObjectEvent& e) -> QelWord { return e.length; });
}

// QelformGetInfo gives back a block and also fills the record; the answer is one field of the
// record. Both are released before returning, so the sender gets a plain value with nothing to
// free.
QelWord Info32(ServiceCall& c) {
  auto* record = static_cast<FormQueryRecord*>(Mem_StdAlloc2(sizeof(FormQueryRecord), 0));
  if (record == nullptr) return 0;
  QelWord answer = 0;
  // The record's field is read only when a block came back. Otherwise the answer stays 0 and there
  // is just the record to free.
  if (void* block = QelformGetInfo(c.object, record)) {
    answer = record->infoValue;
    Mem_Free2(block);
  }
  Mem_Free2(record);
  return answer;
}

QelWord SetColor(ServiceCall& c) {
  const auto selector = static_cast<uint32_t>(c.Own(1));
  // Own argument 1 is an atom naming the colour, and ColorOffsetOfAtom gives its place in the
  // colour block. Offset 0 means an atom that names no colour, so nothing is written; the
  // attributes are still applied below.
  if (const uint32_t offset = ColorOffsetOfAtom(selector)) {
    uint8_t* colors = QelformaidGetColors(c.object);
    FormBlockSet32(colors, offset, static_cast<uint32_t>(c.Own(0)));
    // This colour has a companion field that must become 1 along with it. The other colours are
    // stored without such a mark.
    if (offset == FORM_COLOR_26) FormBlockSet32(colors, FORM_COLOR_SET26, 1);
  }
  QelformmakeApplyAttr(c.object);
  return Obj(c.object);
}

// One handler for two messages whose words differ. Installing takes the window, a reference value,
// the tracker and the receiver in words 1 to 4; removing has no reference value, so the tracker
// and receiver move up to words 2 and 3.
QelWord DragHandlers(ServiceCall& c) {
  const auto window = reinterpret_cast<HWND>(c.Word(1));
  const bool install = c.msg == MSG_DISPLAY_INSTALL_DRAG_HANDLERS;
  auto tracker = reinterpret_cast<QelDragTrackingHandler>(c.Word(install ? 3 : 2));
  auto receiver = reinterpret_cast<QelDragReceiveHandler>(c.Word(install ? 4 : 3));
  // Null stands for the display's own handlers, in both directions. Handlers are removed by
  // function pointer, so the two messages must use the same defaults, or a pair installed with
  // nulls could not be removed with nulls.
  if (tracker == nullptr) tracker = RefuseDragTracker;
  if (receiver == nullptr) receiver = ImageDragReceive;
  if (install) {
    InstallTrackingHandler(tracker, window, nullptr);
    // The reference value goes to the receive handler alone; the tracking handler is installed
    // with null.
    InstallReceiveHandler(receiver, window, reinterpret_cast<void*>(c.Word(2)));
  } else {
    RemoveTrackingHandler(tracker, window);
    RemoveReceiveHandler(receiver, window);
  }
  return Obj(c.object);
}

QelWord AppendTextCodePage(ServiceCall& c) {
  // The code page is recorded before the text is appended, so it is already in place when the new
  // text arrives.
  RecordCodePage(c.object, static_cast<uint16_t>(c.Own(1)));
  AppendObjectText(c.object, reinterpret_cast<const char*>(c.Own(0)), 0);
  return Obj(c.object);
}

// The flag is tested on the top-level object above the addressed one, not on the addressed object
// itself. Without a top-level object the answer is 0.
QelWord TestTopFlag63(ServiceCall& c) {
  FormObject* top = QelformGetTopLevel(c.object);
  return top != nullptr && QelformTestFlag(top, FORM_FLAG_OFFSCREEN_PAINT) ? 1 : 0;
}

const char* Text(const ServiceCall& c, uint32_t i = 0) { return reinterpret_cast<const char*>(c.Own(i)); }

// The messages: number, handler, and how the object and the update step go.
const ServiceRow kRows[] = {
    {MSG_DISPLAY_CLOSE, [](ServiceCall& c) -> QelWord { QelformClose(c.object); return 0; }, kObject},
    {MSG_DISPLAY_APPEND_TEXT, [](ServiceCall& c) -> QelWord { AppendObjectText(c.object, Text(c), 0); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_REFRESH, [](ServiceCall& c) -> QelWord { QelformmakeRefresh(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SET_VALUE, [](ServiceCall& c) -> QelWord { return SetPairWord(c, 0); }, kObject},
    {MSG_DISPLAY_SET_RANGE, [](ServiceCall& c) -> QelWord { return SetPairWord(c, 1); }, kObject},
    {MSG_DISPLAY_SET_CURRENT_VALUE, [](ServiceCall& c) -> QelWord {
       // Written straight into the object, unlike SET_VALUE and SET_RANGE, which go through
       // SetPairWord with index 0 and 1.
       c.object->value = static_cast<int32_t>(c.Own(0));
       QelformSetFlag(c.object, FORM_FLAG_CHANGED);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_UPDATE, [](ServiceCall& c) -> QelWord { return Obj(c.object); }, kObject | kForceUpdate},
    {MSG_DISPLAY_ADD_CHILD, AddItem, kObject},
    {MSG_DISPLAY_SET_TEXT, [](ServiceCall& c) -> QelWord { SetObjectTitle(c.object, Text(c), 0); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_DESTROY, [](ServiceCall& c) -> QelWord { QelformDestroy(c.object); return 0; }, kObject | kNoUpdate},
    {MSG_DISPLAY_ADD_SIBLING, AddItem, kObject},
    {MSG_DISPLAY_SET_DISABLED, [](ServiceCall& c) -> QelWord { return FlagChanged(c, FORM_FLAG_DISABLED); }, kObject},
    {MSG_DISPLAY_GET_SELECTED_ITEM_6, [](ServiceCall& c) -> QelWord { return GetSelectedListItem(c.object, FORM_QUERY_COUNT); }, kObject},
    {MSG_DISPLAY_SET_TITLE, [](ServiceCall& c) -> QelWord { QelformSetTitle(c.object, Text(c)); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SET_GID, [](ServiceCall& c) -> QelWord { QelformSetGid(c.object, static_cast<uint32_t>(c.Own(0))); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_GET_NAME, [](ServiceCall& c) -> QelWord { return QelWordOf(QelformGetAttrString(c.object, FORM_ATTR_TITLE)); }, kObject},
    {MSG_DISPLAY_SELECT_VALUE, [](ServiceCall& c) -> QelWord {
       // Stores the value as SET_CURRENT_VALUE does, but also raises FORM_FLAG_VALUE_CHANGED; that
       // flag is the whole difference between the two messages.
       QelformSetFlag(c.object, FORM_FLAG_VALUE_CHANGED);
       c.object->value = static_cast<int32_t>(c.Own(0));
       QelformSetFlag(c.object, FORM_FLAG_CHANGED);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_SET_HOST_BYTE, [](ServiceCall& c) -> QelWord {
       // Only the low byte is kept: 255 stays 255, and 256 becomes 0.
       c.object->hostByte = static_cast<uint8_t>(c.Own(0));
       QelformSetFlag(c.object, FORM_FLAG_CHANGED);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_GET_ROOT, [](ServiceCall&) -> QelWord { return Obj(RootObject()); }, 0},
    {MSG_DISPLAY_FIND_BY_RESPONSE, FindByResponse, 0},
    {MSG_DISPLAY_FIND_BY_RESPONSE_2, FindByResponse, 0},
    {MSG_DISPLAY_GET_SELECTED_ITEM_5, [](ServiceCall& c) -> QelWord { return GetSelectedListItem(c.object, FORM_QUERY_VALUE); }, kObject},
    {MSG_DISPLAY_GET_SELECTED_ITEM_2, [](ServiceCall& c) -> QelWord { return GetSelectedListItem(c.object, FORM_QUERY_INDEX); }, kObject},
    {MSG_DISPLAY_CLOSE_PRESET, [](ServiceCall& c) -> QelWord { CloseObjectByNumber(D().build.lastPresetFormId); return Obj(c.object); }, 0},
    {MSG_DISPLAY_PICK_SELECTED_ITEM, PickSelectedItem, kObject},
    {MSG_DISPLAY_GET_HWND, [](ServiceCall& c) -> QelWord { return QelWordOf(c.object->hwnd); }, kObject},
    {MSG_DISPLAY_DM262, [](ServiceCall& c) -> QelWord { return QelformDmOp262(c.Word(1)); }, 0},
    {MSG_DISPLAY_GET_PRESET_GID, [](ServiceCall&) -> QelWord { return D().build.lastPresetFormId; }, 0},
    {MSG_DISPLAY_ADD_TEXT, [](ServiceCall& c) -> QelWord { return QelformmakeAddText(c.object, Text(c)); }, kObject},
    {MSG_DISPLAY_SET_FLAG26, [](ServiceCall& c) -> QelWord {
       // The flag is changed before the event goes out, so a receiver that looks at the object
       // sees the new state.
       FlagChanged(c, 26);
       SendSimpleEvent(c.object, OBJ_MSG_SET_OPTION_43, false);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_DM266, [](ServiceCall& c) -> QelWord { return QelformmakeDmOp266(c.object); }, kObject},
    {MSG_DISPLAY_GET_ACTIVE, [](ServiceCall&) -> QelWord { return Obj(Active()); }, 0},
    {MSG_DISPLAY_GET_LINK4, [](ServiceCall& c) -> QelWord { return Obj(c.object->parent); }, kObject},
    {MSG_DISPLAY_FLUSH_PENDING, [](ServiceCall& c) -> QelWord { QelformmakeFlushPending(); return Obj(c.object); }, 0},
    {MSG_DISPLAY_CLOSE_ACTIVE, CloseActive, 0},
    {MSG_DISPLAY_CLEAR_RESPONSE_ID, [](ServiceCall& c) -> QelWord { QelformClearResponseId(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SET_CURRENT_TEXT, [](ServiceCall& c) -> QelWord {
       QelformSetCurrentText(reinterpret_cast<const char*>(c.Word(1)));
       return Obj(c.object);
     }, 0},
    {MSG_DISPLAY_SET_HIDDEN, [](ServiceCall& c) -> QelWord { return FlagChanged(c, FORM_FLAG_HIDDEN); }, kObject},
    {MSG_DISPLAY_CLEAR_FLAG12, [](ServiceCall& c) -> QelWord {
       // CloseActive tests this same flag, so after this message an active object is no longer
       // closed by CLOSE_ACTIVE.
       QelformClearFlag(c.object, FORM_FLAG_MODAL);
       QelformSetFlag(c.object, FORM_FLAG_CHANGED);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_DM276, [](ServiceCall&) -> QelWord { return QelformDmQuery276(); }, 0},
    {MSG_DISPLAY_GET_ACTIVE_GID, [](ServiceCall& c) -> QelWord {
       FormObject* active = Active();
       // The answer has two forms: a GID when an object is active, otherwise the addressed object,
       // or 0 if the message named none.
       return active != nullptr ? active->gid : Obj(c.object);
     }, kNoUpdate},
    {MSG_DISPLAY_MARK_CHANGED, [](ServiceCall& c) -> QelWord { QelformSetFlag(c.object, FORM_FLAG_CHANGED); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_CLEAR_CHANGED, [](ServiceCall& c) -> QelWord { QelformClearFlag(c.object, FORM_FLAG_CHANGED); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_GET_VALUE, [](ServiceCall& c) -> QelWord { return QelformmakeGetValue(c.object, static_cast<uint16_t>(c.Own(0))); }, kObject | kNoUpdate},
    {MSG_DISPLAY_CAN_PASTE, [](ServiceCall& c) -> QelWord {
       const auto word = static_cast<uint32_t>(c.Own(0));
       UpdateEditCommands(c.object, word >> 16, word & 0xFFFF);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_SET_SIZE, [](ServiceCall& c) -> QelWord {
       // Width sits in the high half and height in the low half: 0x028001E0 asks for 640 by 480.
       // Each side can run from 0 to 65535.
       const auto word = static_cast<uint32_t>(c.Own(0));
       c.object->requestWidth = static_cast<int32_t>(word >> 16);
       c.object->requestHeight = static_cast<int32_t>(word & 0xFFFF);
       // The size is a request. It goes into requestWidth and requestHeight, while GET_SIZE_PTR
       // points at the separate width field, so the two need not agree right after this message.
       QelformSetFlag(c.object, FORM_FLAG_RELAYOUT);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_SET_FOCUS_OBJECT, [](ServiceCall& c) -> QelWord { QelformSetFocusObject(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SET_FLAG, SetFlag284, kObject},
    {MSG_DISPLAY_SET_IMAGE_FILE, ImageFile, kObject},
    {MSG_DISPLAY_SET_FILE_NAME, SetFileName, kObject},
    {MSG_DISPLAY_APPEND_TEXT_LEN, [](ServiceCall& c) -> QelWord {
       // The length is in word 3 and the text in word 4, the reverse of the order in which the
       // call takes them.
       AppendObjectText(c.object, reinterpret_cast<const char*>(c.Word(4)), static_cast<uint32_t>(c.Word(3)));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_SET_MODIFIED, [](ServiceCall& c) -> QelWord { return EditModify(c, c.Own(0) != 0); }, kObject},
    {MSG_DISPLAY_LOAD_IMAGE_FILE, ImageFile, kObject},
    {MSG_DISPLAY_PICTURE_OP, [](ServiceCall& c) -> QelWord {
       const auto b = static_cast<uint32_t>(c.Word(2));
       // Word 2 carries two 16-bit values and the low half is passed first: 0x00020001 arrives as
       // 1, then 2.
       return QelviewutilDmOp290(c.Word(1), static_cast<uint16_t>(b), static_cast<uint16_t>(b >> 16), c.Word(3), c.Word(4));
     }, 0},
    {MSG_DISPLAY_SET_IMAGE_DATA, [](ServiceCall& c) -> QelWord { ShowDecodedImage(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_CHECK_CLOSE, [](ServiceCall& c) -> QelWord {
       // The count includes word 0, so a count of 1 or less means no object was given and null is
       // passed. A given object is checked first.
       return QelformmakeCheckClose(c.nargs <= 1 ? nullptr : QelformCheck(c.Word(1)));
     }, 0},
    {MSG_DISPLAY_DRAW_IMAGE, DrawImage, 0},
    {MSG_DISPLAY_DELETE_IMAGE, [](ServiceCall& c) -> QelWord {
       IMG_delete_bitmap(static_cast<int16_t>(c.Word(1)));
       return Obj(c.object);
     }, 0},
    {MSG_DISPLAY_CLEAR_MODIFIED, [](ServiceCall& c) -> QelWord { return EditModify(c, false); }, kObject},
    {MSG_DISPLAY_GET_USER_WORD, [](ServiceCall& c) -> QelWord { return c.object->userWord; }, kObject},
    {MSG_DISPLAY_SET_FLAG46, [](ServiceCall& c) -> QelWord { QelformSetFlag(c.object, 46); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_BRING_TO_FRONT, BringToFront, kObject},
    {MSG_DISPLAY_DM299, [](ServiceCall& c) -> QelWord { return QelformmakeDmOp299(c.Word(1), c.Word(2)); }, 0},
    {MSG_DISPLAY_SET_INVISIBLE, [](ServiceCall& c) -> QelWord { return FlagChanged(c, FORM_FLAG_INVISIBLE); }, kObject},
    {MSG_DISPLAY_DM301, [](ServiceCall&) -> QelWord { return QelformmakeDmOp301(); }, 0},
    {MSG_DISPLAY_IMAGE_FROM_DIB, ImageFromDib, 0},
    {MSG_DISPLAY_SET_TITLE_2, [](ServiceCall& c) -> QelWord { QelformSetTitle(c.object, Text(c)); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_DM304, [](ServiceCall& c) -> QelWord { return QelformDmOp304(c.object, static_cast<uint32_t>(c.Own(0))); }, kObject},
    {MSG_DISPLAY_SELECT_FONT, [](ServiceCall& c) -> QelWord {
       QelformSelectFont(reinterpret_cast<HDC>(c.Own(0)), c.object, 0);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_COUNT_WINDOWS, [](ServiceCall&) -> QelWord { return QelformmakeCountWindows() & 0xFFFF; }, 0},
    {MSG_DISPLAY_CLOSE_KEEP_WINDOW, CloseKeepWindow, kObject},
    {MSG_DISPLAY_SET_OWNER_TOOL, [](ServiceCall& c) -> QelWord {
       // This call gets the number cut to 16 bits, while the field below gets 32. The field is
       // written last, so it holds the sender's number whatever the call does. SET_OWNER_FIELD
       // writes the field alone.
       QelformaidSetPosition(c.object, static_cast<uint16_t>(c.Own(0)), 0);
       c.object->ownerTool = static_cast<uint32_t>(c.Own(0));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_LOAD_PICTURE, [](ServiceCall& c) -> QelWord { return QelWordOf(QelviewutilLoadArt(static_cast<uint32_t>(c.Word(1)))); }, 0},
    {MSG_DISPLAY_FREE_PICTURE, [](ServiceCall& c) -> QelWord { return QelviewutilFreeArt(reinterpret_cast<QelArt*>(c.Word(1))); }, 0},
    {MSG_DISPLAY_SET_ATTR154, SetAttr154, kObject},
    {MSG_DISPLAY_SET_OWNER_FIELD, [](ServiceCall& c) -> QelWord { c.object->ownerTool = static_cast<uint32_t>(c.Own(0)); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_ACTIVATE, [](ServiceCall& c) -> QelWord {
       // Moves no focus itself: it leaves two flags on the object, where SET_FOCUS_OBJECT calls
       // QelformSetFocusObject at once.
       QelformSetFlag(c.object, FORM_FLAG_WANTS_FOCUS);
       QelformSetFlag(c.object, FORM_FLAG_CHANGED);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_GET_TEXT, [](ServiceCall& c) -> QelWord { return TextCopy(c, OBJ_MSG_GET_SELECTION_MARKUP); }, kObject},
    {MSG_DISPLAY_FILTER_KEY, FilterKey, 0},
    {MSG_DISPLAY_SET_FOCUS_OBJECT2, [](ServiceCall& c) -> QelWord { QelformSetFocusObject(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_GET_RID, [](ServiceCall& c) -> QelWord { return c.object->rid; }, kObject},
    {MSG_DISPLAY_GET_ATTR134, Attr134, kObject},
    {MSG_DISPLAY_TEST_FLAG, [](ServiceCall& c) -> QelWord { return QelformTestFlag(c.object, static_cast<uint32_t>(c.Own(0))); }, kObject},
    {MSG_DISPLAY_SET_EDIT_CODEPAGE, [](ServiceCall& c) -> QelWord {
       uint32_t size = 0;
       auto* edit = static_cast<uint8_t*>(QelformGetAttr(c.object, FORM_ATTR_EDIT_DATA, &size));
       // The byte is written through the pointer to the edit data, with no separate store step.
       // The size test keeps the write out of a block that is too short.
       if (size >= FORM_EDIT_DATA_SIZE) edit[FORM_EDIT_CHARSET] = static_cast<uint8_t>(c.Own(0));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_DM322, [](ServiceCall& c) -> QelWord { return QelformaidDmOp322(c.Own(0), c.object); }, kObject},
    {MSG_DISPLAY_SET_FLAG_N, [](ServiceCall& c) -> QelWord { QelformSetFlag(c.object, static_cast<uint32_t>(c.Own(0))); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_CLEAR_FLAG_N, [](ServiceCall& c) -> QelWord { QelformClearFlag(c.object, static_cast<uint32_t>(c.Own(0))); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SET_ATTR_DATA, SetAttrData, kObject},
    {MSG_DISPLAY_GET_ATTR, [](ServiceCall& c) -> QelWord { return QelWordOf(QelformGetAttr(c.object, static_cast<uint16_t>(c.Word(2)), nullptr)); }, kObject},
    {MSG_DISPLAY_CREATE_ATTR, CreateAttr, kObject},
    {MSG_DISPLAY_DELETE_ATTR, [](ServiceCall& c) -> QelWord { QelformDeleteAttr(c.object, static_cast<uint16_t>(c.Word(2))); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_MOVE_TO, [](ServiceCall& c) -> QelWord {
       QelformMoveTo(c.object, static_cast<uint32_t>(c.Word(2)), QelformCheck(c.Word(3)));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_UNLINK, [](ServiceCall& c) -> QelWord { QelformUnlink(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_CREATE_AT, [](ServiceCall& c) -> QelWord {
       // The new object is described by words 1 to 3 and not by an address; the kind in word 1 is
       // cut to a byte. The answer is the new object, but c.object is not set to it, so the
       // dispatcher does not update it.
       return Obj(QelformmakeCreateAt(static_cast<uint8_t>(c.Word(1)), static_cast<uint32_t>(c.Word(2)), QelformCheck(c.Word(3))));
     }, 0},
    {MSG_DISPLAY_REALIZE, [](ServiceCall& c) -> QelWord { QelformmakeRealize(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SET_STYLE, [](ServiceCall& c) -> QelWord { return QelformaidSetStyle(c.object, static_cast<uint32_t>(c.Word(2))); }, kObject},
    {MSG_DISPLAY_SET_PICTURE, [](ServiceCall& c) -> QelWord {
       QelformaidSetArt(c.object, reinterpret_cast<const char*>(c.Word(2)));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_GET_STYLE_RECORD, [](ServiceCall& c) -> QelWord { return QelWordOf(QelformNewStyleRecord(c.object)); }, kObject},
    {MSG_DISPLAY_RESET_VALUE, [](ServiceCall& c) -> QelWord { QelformResetValue(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SET_BUTTON_STATE, [](ServiceCall& c) -> QelWord {
       QelformaidSetButtonState(c.Word(1), static_cast<uint16_t>(c.Word(2)), static_cast<uint32_t>(c.Word(3)));
       return Obj(c.object);
     }, 0},
    {MSG_DISPLAY_CREATE_FROM_ATOM, CreateFromAtom, 0},
    {MSG_DISPLAY_DM339, [](ServiceCall& c) -> QelWord { return QelformaidDmOp339(c.object); }, kObject},
    {MSG_DISPLAY_GET_SIZE_PTR, [](ServiceCall& c) -> QelWord { return QelWordOf(&c.object->width); }, kObject | kNoUpdate},
    {MSG_DISPLAY_GET_POSITION_PTR, [](ServiceCall& c) -> QelWord { return QelWordOf(&c.object->x); }, kObject | kNoUpdate},
    {MSG_DISPLAY_GET_HWND2, [](ServiceCall& c) -> QelWord { return QelWordOf(c.object->hwnd); }, kObject | kNoUpdate},
    {MSG_DISPLAY_GET_STATUS_RECORD, [](ServiceCall& c) -> QelWord { return QelWordOf(QelformaidGetStatusRecord(c.object)); }, kObject | kNoUpdate},
    {MSG_DISPLAY_DM345, [](ServiceCall&) -> QelWord { return QelformaidDmOp345(); }, 0},
    {MSG_DISPLAY_GET_DATA_COPY, DataCopy, kObject},
    {MSG_DISPLAY_SEND_EVENT33, [](ServiceCall& c) -> QelWord { SendObjectEvent33(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SEND_EVENT34, [](ServiceCall& c) -> QelWord { SendSimpleEvent(c.object, OBJ_MSG_SCROLL_END, false); return 0; }, kObject},
    {MSG_DISPLAY_SET_FLAG71, [](ServiceCall& c) -> QelWord {
       // One-way switch: a nonzero argument sets the flag, and 0 leaves it as it is. Clearing it
       // takes CLEAR_FLAG_N or SET_FLAG.
       if (c.Own(0) != 0) QelformSetFlag(c.object, 71);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_SET_KIND, SetKind, kObject},
    {MSG_DISPLAY_GET_KIND, [](ServiceCall& c) -> QelWord { return c.object->kind; }, kObject},
    {MSG_DISPLAY_DM352, [](ServiceCall& c) -> QelWord { return QelformaidDmOp352(c.object, c.Word(2), c.Word(3), c.Word(4)); }, kObject},
    {MSG_DISPLAY_IS_FRAME_TOOLBAR_SHOWN, [](ServiceCall& c) -> QelWord {
       // The question has a side effect: whatever object is addressed gets marked for a new
       // layout, even when the answer is 0.
       QelformSetFlag(c.object, FORM_FLAG_RELAYOUT);
       return c.object == FrameToolbarObject() && !QelformTestFlag(c.object, FORM_FLAG_HIDDEN) ? 1 : 0;
     }, kObject},
    {MSG_DISPLAY_REPLACE_IMAGE_DATA, [](ServiceCall& c) -> QelWord {
       ReplaceImageDataOfFormat(c.object, reinterpret_cast<const void*>(c.Word(4)), static_cast<uint16_t>(c.Word(3)),
                                static_cast<uint16_t>(c.Word(5)));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_SAVE_TOOLBAR, [](ServiceCall& c) -> QelWord { SaveToolbarOfObject(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_KEEP_TEXT, [](ServiceCall& c) -> QelWord { QelformmakeKeepText(c.object, Text(c)); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_LOAD_ZIQ_FILE, ImageFile, kObject},
    {MSG_DISPLAY_SET_ATTR180_179, [](ServiceCall& c) -> QelWord {
       // The arguments run against the attribute numbers: the first goes to 180 and the second to
       // 179.
       QelformSetAttrLong(c.object, FORM_ATTR_SAVE_QUERY180, static_cast<uint32_t>(c.Own(0)));
       QelformSetAttrLong(c.object, FORM_ATTR_SAVE_QUERY179, static_cast<uint32_t>(c.Own(1)));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_GET_SELECTED_TEXT, [](ServiceCall& c) -> QelWord { return TextCopy(c, OBJ_MSG_GET_SELECTION_TEXT); }, kObject},
    {MSG_DISPLAY_TAB_SELECT, [](ServiceCall& c) -> QelWord {
       // For an object that is not a tab control the answer is the object itself, so a sender
       // should not read it as the control's reply.
       if (c.object->kind != FORM_KIND_TAB_CONTROL) return Obj(c.object);
       const QelWord page = c.Word(3);
       // The value is stored before the control is told, so code that runs during SendMessage
       // already finds the new page in the object.
       c.object->value = static_cast<int32_t>(page);
       return static_cast<QelWord>(SendMessage(c.object->hwnd, kTabSelectPage, page, 0));
     }, kObject},
    {MSG_DISPLAY_EDIT_COMMAND_11, [](ServiceCall& c) -> QelWord { DoEditCommand(11); return Obj(c.object); }, 0},
    {MSG_DISPLAY_TAB_GET, [](ServiceCall& c) -> QelWord {
       if (c.object->type != FORM_TYPE_TAB_CONTROL) return Obj(c.object);
       // The page comes from the control's window, not from the object's value field that
       // TAB_SELECT stores.
       return static_cast<QelWord>(SendMessage(c.object->hwnd, kTabGetPage, 0, 0));
     }, kObject},
    {MSG_DISPLAY_DM363, [](ServiceCall& c) -> QelWord { return QelformaidDmOp363(c.object, c.Word(2), c.Word(3)); }, kObject},
    {MSG_DISPLAY_GET_SELECTED_ITEM_9, [](ServiceCall& c) -> QelWord { return GetSelectedListItem(c.object, FORM_QUERY_RID); }, kObject},
    {MSG_DISPLAY_DM366, [](ServiceCall&) -> QelWord { return QelformmakeDmOp366(); }, 0},
    {MSG_DISPLAY_SET_COLOR, SetColor, kObject},
    {MSG_DISPLAY_GET_SHARED_30, [](ServiceCall&) -> QelWord { return DisplaySharedGet32(D().shared, DISPLAY_SHARED_MSG368); }, 0},
    {MSG_DISPLAY_INSTALL_DRAG_HANDLERS, DragHandlers, 0},
    {MSG_DISPLAY_REMOVE_DRAG_HANDLERS, DragHandlers, 0},
    {MSG_DISPLAY_START_IMAGE_DRAG, [](ServiceCall& c) -> QelWord { StartImageDrag(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SELECT_HISTORY_ITEM, [](ServiceCall& c) -> QelWord { SelectHistoryItem(c.object); return Obj(c.object); }, kObject},
    {MSG_DISPLAY_SET_FLAG37, [](ServiceCall& c) -> QelWord {
       Flag(c.object, FORM_FLAG_ASK_SAVE_FIELDS, c.Own(0) != 0);
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_ADD_URL_TO_HISTORY, [](ServiceCall& c) -> QelWord {
       RecordVisitUrl(c.object, 7, reinterpret_cast<const char*>(c.Word(2)));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_QUERY_EVENT46, QueryEvent46, kObject},
    {MSG_DISPLAY_GET_INFO_32, Info32, kObject},
    {MSG_DISPLAY_LOAD_JPEG_DATA, [](ServiceCall& c) -> QelWord {
       LoadJpegData(c.object, reinterpret_cast<const void*>(c.Word(3)), static_cast<uint32_t>(c.Word(4)));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_APPEND_TEXT_CODEPAGE, AppendTextCodePage, kObject},
    {MSG_DISPLAY_PAINT_TO_DC, [](ServiceCall& c) -> QelWord {
       PaintObjectToDC(c.object, reinterpret_cast<HDC>(c.Word(2)));
       return Obj(c.object);
     }, kObject},
    {MSG_DISPLAY_TEST_TOP_FLAG63, TestTopFlag63, kObject | kNoUpdate},
    {MSG_DISPLAY_SHOW_ZOOM, ShowZoom, kObject},
};

// The rows by message number, from MSG_DISPLAY_CLOSE on. A number without
// a row only resolves (and updates): its answer is the object.
struct ServiceTable {
  // One slot for each number from CLOSE to LAST, both included: 232 to 386 gives 155 slots. They
  // start as null, which is how DisplayMsgApi recognises a number without a row.
  const ServiceRow* row[MSG_DISPLAY_LAST - MSG_DISPLAY_CLOSE + 1] = {};
  ServiceTable() {
    // The slot is the distance from the first message, so 262 lands in slot 30. A row's number
    // must lie between CLOSE and LAST or the write leaves the array, and if two rows had the same
    // number the later one would win.
    for (const ServiceRow& r : kRows) row[r.msg - MSG_DISPLAY_CLOSE] = &r;
  }
};
// Built at program start, after kRows because that stands above it in this file. The slots point
// into kRows, which lives as long as the program.
const ServiceTable kTable;

// Resolves the address at the head of the arguments; false when it names
// an object that does not exist.
bool Resolve(ServiceCall& c) {
  const uint32_t flags = static_cast<uint32_t>(c.Word(DISPLAY_ADDR_WORD_FLAGS)) & 0xFFFF;
  // Kept before the first return, because DisplayMsgApi still needs the update bit once the
  // handler has run.
  c.flags = flags;
  // No address is a success, not a failure. Messages that need no object use this path, with their
  // other words free for their own arguments; with c.object left null, the dispatcher then stops
  // the rows that do need one.
  if (c.nargs == 0 || (flags & DISPLAY_ADDR_NONE) != 0) {
    c.none = true;
    return true;
  }
  const QelWord target = c.Word(DISPLAY_ADDR_WORD_TARGET);
  FormObject* o = nullptr;
  // If several of these bits are set the first match counts: object, then stream, then GID. A
  // pointer from the sender goes through QelformCheck before it is used.
  if ((flags & DISPLAY_ADDR_OBJECT) != 0) {
    o = QelformCheck(target);
  } else if ((flags & DISPLAY_ADDR_SID) != 0) {
    o = QelformCheck(AtomizerGetObject(nullptr, static_cast<uint32_t>(target)));
  } else if ((flags & DISPLAY_ADDR_GID) != 0) {
    o = QelformFindByGid(static_cast<uint32_t>(target), nullptr);
  }
  // A base that was asked for but not found ends here. Going on would run the RID search with
  // null, as if no base had been named, and could find an object somewhere else.
  if ((flags & (DISPLAY_ADDR_OBJECT | DISPLAY_ADDR_SID | DISPLAY_ADDR_GID)) != 0 && o == nullptr) return false;
  const auto rid = static_cast<uint32_t>(c.Word(DISPLAY_ADDR_WORD_RID));
  // Works on the object found so far, or on null when the address gave no base. A RID of 0 is
  // skipped and keeps that object, even with the bit set.
  if ((flags & DISPLAY_ADDR_RID) != 0 && rid != 0) o = QelformFindByRid(rid, o);
  // Comes last, so the number counts children of the object the RID step left. With GID, RID and
  // index all set, the path is form, then the object inside it, then that object's child.
  if ((flags & DISPLAY_ADDR_INDEX) != 0)
    o = QelformGetChildByIndex(o, static_cast<uint16_t>(c.Word(DISPLAY_ADDR_WORD_INDEX)));
  c.object = o;
  // An address with none of the bits set also ends here as false. A sender that means no object
  // has to say so with DISPLAY_ADDR_NONE.
  return o != nullptr;
}

}  // namespace

// Resolves the address, runs the row's handler, then updates the object if wanted. A 0 answer is
// ambiguous: it can be a number past the last message, an address that failed, a missing object,
// or a handler's own result.
QelWord DisplayMsgApi(const QelWord* args, uint32_t msg, uint32_t nargs) {
  ServiceCall c;
  c.msg = msg;
  // Null arguments count as none whatever the sender's count says, so Resolve treats the message
  // as one without an address.
  c.nargs = args != nullptr ? nargs : 0;
  c.args = args;
  if (msg > MSG_DISPLAY_LAST) return 0;
  if (!Resolve(c)) return 0;
  const ServiceRow* row = kTable.row[msg - MSG_DISPLAY_CLOSE];
  const uint8_t how = row != nullptr ? row->how : 0;
  // A message that works on an object does nothing without one.
  if ((how & kObject) != 0 && c.object == nullptr) return 0;
  // The handler runs before the update, so the update works on what the message changed. The
  // answer is taken first and is not altered by it.
  const QelWord answer = row != nullptr ? row->fn(c) : Obj(c.object);
  const bool update = (how & kForceUpdate) != 0 || (c.flags & DISPLAY_ADDR_UPDATE) != 0;
  // Refusals outweigh requests: kNoUpdate in the row or noUpdate set in the call stops an update,
  // even one asked for by the address. DESTROY depends on this, since its object must not be used
  // after the handler.
  if (update && (how & kNoUpdate) == 0 && !c.noUpdate && c.object != nullptr) UpdateObject(c.object);
  return answer;
}

}  // namespace display
