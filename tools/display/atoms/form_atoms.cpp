// ToolAtomHandler: the form atoms (protocol 1), one handler per atom
// number in a table. Objects are started, ended and found in form_start.cpp,
// timers and secure fields have files of their own; the rest is here.
#include <cstring>
#include <string>

#include "display_internal.h"
#include "form_atoms.h"
#include "qel/bus.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "qelformmake.h"
#include "qellocale.h"
#include "qelviewutil.h"

namespace display {

namespace {

// PresetText shows these two messages through ShowToolError when a title or URL does not fit its
// pending buffer.
constexpr uint32_t kMsgTitleTooLong = 25005;
constexpr uint32_t kMsgUrlTooLong = 25006;
// Size in bytes of the local buffer ValueText formats into, including the terminating zero.
constexpr uint32_t kValueTextSize = 50;
// The value number whose answer GetValue treats as a text pointer and not as a plain number.
constexpr uint8_t kValueTabStops = 18;
// The text buffer holds at most what a title can.
constexpr size_t kMaxTextBuffer = 0xFFFE;

// Resolves the object from the atom's own bytes, with the current object as context. Callers must
// handle null, which they take as nothing to do.
FormObject* Named(AtomCall& c) { return QelformmakeFindByAtomId(c.data, c.length, c.object); }

// Answers 0 when there is no object, so a stream can test the result of the find atoms.
void AnswerGid(AtomCall& c, const FormObject* o) { c.Answer(o != nullptr ? o->gid : 0); }

// Reads the shared 16-bit word that SetShared8 writes. Query32 falls back to it when its atom has
// no data, and Op33 takes it as its first argument.
uint16_t Shared8() { return DisplaySharedGet16(D().shared, DISPLAY_SHARED_FORM65); }

// The atom's text, converted from the stream's code page (noted on the
// current object first).
std::string NotedHostText(AtomCall& c) {
  // The code page is recorded before converting, so the record is made even when the text turns
  // out too long and PresetText drops it.
  RecordCodePage(c.object, c.codePage);
  return c.HostText();
}

// Only marks the object; no focus moves here. Both flags are set together for Activate and
// ActivateRid.
void ActivateFlags(FormObject* o) {
  QelformSetFlag(o, FORM_FLAG_WANTS_FOCUS);
  QelformSetFlag(o, FORM_FLAG_CHANGED);
}

// ---- Simple atoms ----

void Close(AtomCall& c) {
  if (FormObject* o = Named(c)) QelformClose(o);
}
void Destroy(AtomCall& c) {
  if (FormObject* o = Named(c)) QelformDestroy(o);
}

// Looks for an object by RID together with the stream's own response id. A hit answers the object
// and closes the stream, while a miss answers 0 and lets the stream go on.
void FindByResponse(AtomCall& c) {
  // With two or more bytes the RID is the first two, and the second number starts at byte 2.
  // Shorter data is read as one number.
  const uint32_t rid = c.length >= 2 ? GetAtomBytes(c.data, 0, 2) : c.Number();
  FormObject* o = QelformFindByRidAndResponse(rid, c.NumberAt(2), AtomizerGetResponseID(nullptr, c.sid));
  c.Answer(QelWordOf(o));
  if (o != nullptr) c.Close();
}

// With data, the number is first bound to the current object and then looked up, so the answer may
// be that object. Without data nothing is bound, and the stream's own response id is looked up.
void BindResponse(AtomCall& c) {
  FormObject* o;
  if (c.length != 0) {
    QelformSetResponseId(c.Number(), c.object);
    o = QelformFindByResponseId(c.Number());
  } else {
    o = QelformFindByResponseId(AtomizerGetResponseID(nullptr, c.sid));
  }
  c.Answer(QelWordOf(o));
  if (o != nullptr) c.Close();
}

// Keeps the id for the forms this stream starts; GiveIds passes it to them. It is stored before
// the search, so it stays recorded even when a form with that id exists already and the stream
// closes.
void PresetFormId(AtomCall& c) {
  StreamBuild* b = BuildFor(c.sid);
  if (b == nullptr) return;
  b->presetFormId = c.Number();
  // This copy is shared by all streams, and StreamClosed clears it when any stream closes.
  D().build.lastPresetFormId = b->presetFormId;
  if (QelformFindByPresetId(b->presetFormId) != nullptr) c.Close();
}

void RefreshRid(AtomCall& c) {
  // Answered before the search, so the stream gets its number back whether or not an object is
  // found.
  c.Answer(c.Number());
  if (FormObject* o = QelformFindByRid(c.Number(), c.object)) {
    QelformmakeRefresh(o);
    UpdateObject(o);
  }
}

void Refresh(AtomCall& c) { QelformmakeRefresh(c.object); }

void UseCurrentTitle(AtomCall& c) {
  StreamBuild* b = BuildFor(c.sid);
  if (b == nullptr) return;
  std::strncpy(b->pendingTitle, QelformGetCurrentTitle(), sizeof b->pendingTitle - 1);
  // strncpy writes no terminator when the title fills the whole buffer, so the last byte is set by
  // hand before CutText and AnswerText read the text.
  b->pendingTitle[sizeof b->pendingTitle - 1] = 0;
  CutText(b->pendingTitle, sizeof b->pendingTitle);
  c.AnswerText(b->pendingTitle);
}

// 17 and 18: the object with the GID given, else the current form, else
// the current object.
bool UpdateTarget(AtomCall& c) {
  FormObject* target;
  if (c.Number() != 0) {
    target = QelformFindByGid(c.Number(), nullptr);
    // An unknown GID counts as success: nothing is refreshed and no error is raised.
    if (target == nullptr) return true;
  } else {
    target = QelformGetTopLevel(c.object);
    if (target == nullptr) target = c.object;
  }
  // The kind is refreshed before UpdateObject, so the update works on the refreshed object.
  QelformmakeRefreshKind(target);
  if (UpdateObject(target) == 0) {
    c.Error();
    return false;
  }
  // ShowCursor counts up by one with each TRUE, so it stays behind the failure return and runs
  // once per successful update.
  ShowCursor(TRUE);
  return true;
}

void UpdateDisplay(AtomCall& c) { UpdateTarget(c); }

// The result of UpdateTarget is ignored on purpose of flow: even after a failed update the wait
// state ends and the stream closes.
void UpdateEndWait(AtomCall& c) {
  UpdateTarget(c);
  TurnWaitOff();
  c.Close();
}

// Updates the current object and then ends it. If the update fails the object is not ended, and
// the stream gets the error with its context unchanged.
void EndUpdate(AtomCall& c) {
  if (c.object == nullptr) return;
  // Runs first because it may turn the object into an edit field, and the refresh and update below
  // must see the final kind.
  PrepareForEnding(c.sid, c.object);
  QelformmakeRefreshKind(c.object);
  if (UpdateObject(c.object) == 0) {
    c.Error();
    return;
  }
  ShowCursor(TRUE);
  // Passes 0 as the last argument, where EndObject, CloseAndEnd and StartObject pass 1. A zero
  // result means there is no context to go on in, so the stream closes.
  if (QelformmakeEndObject(c.sid, c.object, 0) == 0) {
    WarningMsg("Context end null");
    c.Close();
  }
}

void AppendData(AtomCall& c) {
  RecordCodePage(c.object, c.codePage);
  // The converted text is a buffer this function owns and must give back with Mem_Free2. It is
  // passed with length 0, while the raw fallback below passes the atom's length.
  if (char* converted = ConvertHostText(c.object, c.data, c.length, c.codePage)) {
    AppendObjectText(c.object, converted, 0);
    Mem_Free2(converted);
  } else {
    // The temporary string from Text() lives until the end of this statement, so its pointer is
    // valid during the call but must not be kept after it.
    AppendObjectText(c.object, c.Text().c_str(), c.length);
  }
}

void SetData(AtomCall& c) {
  RecordCodePage(c.object, c.codePage);
  // Text is converted only for an object that has no owner tool and does not paint itself. In the
  // other cases, and with no object, the data goes on as raw bytes with its length, since a code
  // page conversion would change it.
  const bool convert = c.object != nullptr && c.object->ownerTool == 0 &&
                       !QelformTestFlag(c.object, FORM_FLAG_SELF_PAINTING_IMAGE);
  if (convert) {
    const std::string text = c.HostText();
    SetObjectTitle(c.object, text.c_str(), 0);
  } else {
    SetObjectTitle(c.object, c.Text().c_str(), c.length);
  }
}

// 23 and 90: a pending text for the next new object.
void PresetText(AtomCall& c, char* pending, size_t size, uint32_t tooLong) {
  // The text is checked against the buffer before anything is written. A text that is too long
  // leaves the earlier pending text in place, and that earlier text is what the stream gets as its
  // answer.
  const std::string text = NotedHostText(c);
  // The comparison is >= because the terminator needs a byte too: a buffer of 10 bytes takes 9
  // characters, and the copy below then moves 10 bytes.
  if (text.size() >= size) {
    ShowToolError(tooLong);
  } else {
    std::memcpy(pending, text.c_str(), text.size() + 1);
  }
  c.AnswerText(pending);
}

// The title waits in the stream's build until GiveTitle hands it to the next started object and
// clears it.
void PresetTitle(AtomCall& c) {
  if (StreamBuild* b = BuildFor(c.sid)) PresetText(c, b->pendingTitle, sizeof b->pendingTitle, kMsgTitleTooLong);
}

// Works like PresetTitle, but GivePresets takes the text, as the new object's art.
void PresetUrl(AtomCall& c) {
  if (StreamBuild* b = BuildFor(c.sid)) PresetText(c, b->pendingUrl, sizeof b->pendingUrl, kMsgUrlTooLong);
}

void PresetBlob(AtomCall& c) {
  StreamBuild* b = BuildFor(c.sid);
  // Without a build there is nowhere to keep the blob, so the atom is dropped without an error.
  if (b == nullptr) return;
  // The blob is kept whole or not at all: a cut one would be another blob.
  if (c.length > sizeof b->blob) {
    WarningMsg("Preset blob limited to 256 bytes.");
    // The return comes before the copy, so a blob preset earlier stays whole.
    c.Error();
    return;
  }
  std::memcpy(b->blob, c.data, c.length);
  // GivePresets tests this length, so an atom without data cancels a blob preset earlier.
  b->blobLength = c.length;
}

void ActivateRid(AtomCall& c) {
  c.Answer(c.Number());
  if (FormObject* o = QelformFindByRid(c.Number(), c.object)) ActivateFlags(o);
}

void CloseGid(AtomCall& c) {
  c.Answer(c.Number());
  StreamBuild* b = BuildFor(c.sid);
  // A number of 0 stands for the form id this stream preset earlier. The answer above is still the
  // number sent, so 0 in that case.
  CloseObjectByNumber(c.Number() != 0 ? c.Number() : (b != nullptr ? b->presetFormId : 0));
}

void CloseAndEnd(AtomCall& c) {
  FormObject* o = Named(c);
  if (o == nullptr) return;
  // The stream leaves the object before it closes; once closed it has no
  // streamRef to go back to.
  if (o == c.object) QelformmakeEndObject(c.sid, c.object, 1);
  QelformClose(o);
  UpdateObject(o);
}

void Query32(AtomCall& c) {
  // Only the low 16 bits of a given number count: 0x12345 becomes 0x2345. An atom without data
  // uses the shared word instead.
  c.Answer(QelformmakeManQuery32(c.length != 0 ? static_cast<uint16_t>(c.Number()) : Shared8()));
}
void Op33(AtomCall& c) { QelformmakeManOp33(Shared8(), c.data, c.length); }
void EditCommand(AtomCall& c) { DoEditCommand(c.Number()); }
void Op36(AtomCall& c) { QelformmakeManOp36(c.sid, c.Number()); }

void AddText(AtomCall& c) {
  // Text is added only to an object that has children already, or to a font combo, which may still
  // be without them.
  if (c.object == nullptr || (c.object->firstChild == nullptr && c.object->type != FORM_TYPE_FONT_COMBO)) return;
  c.Answer(QelformmakeAddText(c.object, c.HostText().c_str()));
}

void IsRendered(AtomCall& c) {
  // When no object is found no answer is set, which differs from answering 0 for an object not
  // rendered.
  if (FormObject* o = Named(c)) c.Answer(QelformTestFlag(o, FORM_FLAG_RENDERED));
}

void Activate(AtomCall& c) {
  if (FormObject* o = Named(c)) ActivateFlags(o);
}

void GetActive(AtomCall& c) { AnswerGid(c, QelformGetActive()); }
void Query55(AtomCall& c) { c.Answer(QelformManQuery55(c.sid)); }
void Query56(AtomCall& c) { c.Answer(QelformManQuery56(c.sid)); }
void Find57(AtomCall& c) { AnswerGid(c, QelformManFind57(c.Number())); }
void FindByNumber(AtomCall& c) { AnswerGid(c, QelformFindByNumber(c.Number())); }
void Query59(AtomCall& c) { c.Answer(QelformManQuery59(c.Number())); }
void Find60(AtomCall& c) { AnswerGid(c, QelformmakeManFind60()); }
void Find61(AtomCall& c) { AnswerGid(c, QelformmakeManFind61()); }
void Query62(AtomCall& c) { c.Answer(QelformManQuery62(c.Number())); }
void Query63(AtomCall& c) { c.Answer(QelformManQuery63(c.Number())); }
void GetValue(AtomCall& c) {
  // Byte 1 of the data picks the value to read.
  const QelWord value = QelformmakeGetValue(c.object, c.Byte(1));
  // The tab stops are a text of the object: the stream gets a copy it may
  // read while it is open, whatever becomes of the object.
  if (c.Byte(1) == kValueTabStops) {
    c.AnswerText(reinterpret_cast<const char*>(value));
  } else {
    c.Answer(value);
  }
}

void SetShared8(AtomCall& c) {
  // The cast keeps the low 16 bits, as the shared slot is 16 bits wide.
  DisplaySharedSet16(D().shared, DISPLAY_SHARED_FORM65, static_cast<uint16_t>(c.Number()));
}

void SetCurrentText(AtomCall& c) { QelformSetCurrentText(NotedHostText(c).c_str()); }

void GetUserWord(AtomCall& c) { c.Answer(c.object != nullptr ? c.object->userWord : 0); }

void ClearFileName(AtomCall& c) { QelformDeleteAttr(c.object, FORM_ATTR_FILE_NAME); }

void IsWindowIconic(AtomCall& c) {
  FormObject* w = QelformmakeFindWindowByGid(c.Number(), 0);
  // 0 covers three cases: no such window object, an object without a window, and a window that is
  // not minimised.
  c.Answer(w != nullptr && w->hwnd != nullptr && IsIconic(w->hwnd) ? 1 : 0);
}

void PostUpdate(AtomCall& c) {
  // The update is posted to the display service and not run here, so it does not happen inside
  // this handler. A GID of 0 posts nothing.
  if (c.Number() != 0)
    ToolPostMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_UPDATE, 2, QelWord{DISPLAY_ADDR_GID}, QelWord{c.Number()});
}

void SetImageData(AtomCall& c) {
  if (c.object != nullptr) ShowDecodedImage(c.object);
}

void ResetPictures(AtomCall&) {
  // The old defaults are freed before the new ones load, so the order must stay.
  QelviewutilFreeDefaults();
  QelviewutilLoadDefaults();
}

void FlushPending(AtomCall&) {
  QelformmakeFlushPending();
  FormObject* active = QelformGetActive();
  // UpdateWindow paints a pending update region at once instead of waiting for the message queue,
  // so the flushed changes show before the next atom.
  if (active != nullptr && active->hwnd != nullptr) UpdateWindow(active->hwnd);
}

void EditCaret(AtomCall& c) {
  if (c.object == nullptr || c.object->type != FORM_TYPE_EDIT || c.object->hwnd == nullptr) return;
  // One handler serves two atoms: one puts the caret behind the last character, the other at the
  // position given in the low 16 bits of the number.
  const WPARAM at = c.atom == MAN_EDIT_CARET_END ? static_cast<WPARAM>(GetWindowTextLength(c.object->hwnd))
                                                 : static_cast<WPARAM>(c.Number() & 0xFFFF);
  // Start and end are equal, so EM_SETSEL moves the caret and selects nothing.
  SendMessage(c.object->hwnd, EM_SETSEL, at, static_cast<LPARAM>(at));
}

void PresetResponse(AtomCall& c) {
  // GiveIds compares this with the preset form id. When they match, the next form becomes the
  // pending form that StreamClosed announces.
  if (StreamBuild* b = BuildFor(c.sid)) b->rememberedResponse = AtomizerGetResponseID(nullptr, c.sid);
}

std::string ValueText(AtomCall& c) {
  // Starts empty, so a formatter that writes nothing yields an empty string, which AppendValueText
  // then skips.
  char text[kValueTextSize] = "";
  QellocaleFormatAtomValue(c.data, c.length, text, sizeof text);
  return text;
}

void AppendValueText(AtomCall& c) {
  const std::string text = ValueText(c);
  if (!text.empty()) AppendObjectText(c.object, text.c_str(), 0);
}

void SetFlag62(AtomCall& c) { QelformSetFlag(c.object, FORM_FLAG_SHOWN_ONCE62); }
void Op94(AtomCall& c) { QelformmakeManOp94(c.object); }

void ActivateOwnerObject(AtomCall& c) {
  if (c.object == nullptr || c.object->ownerTool == 0) return;
  // Focus needs a window, but the event below is sent without one as well.
  if (c.object->hwnd != nullptr) SetFocus(c.object->hwnd);
  SendSimpleEvent(c.object, OBJ_MSG_SPELL_CHECK, false);
}

// ---- The text buffer ----

void AppendToBuffer(StreamBuild* b, const std::string& text) {
  // This cannot wrap below zero, because text enters the buffer only through this function and
  // never passes the limit. With 65,530 characters held, room is 4, so a text of 10 adds its first
  // 4 and the rest is dropped without an error.
  const size_t room = kMaxTextBuffer - b->text.size();
  b->text.append(text, 0, text.size() < room ? text.size() : room);
}

// Atoms 86 to 89 need a begun buffer; without one the buffer goes.
StreamBuild* BegunBuffer(AtomCall& c) {
  StreamBuild* b = BuildFor(c.sid);
  if (b != nullptr && b->textBegun) return b;
  if (b != nullptr) b->text.clear();
  // The error is raised here, so callers only return when they get null.
  c.Error();
  return nullptr;
}

void TextBegin(AtomCall& c) {
  StreamBuild* b = BuildFor(c.sid);
  if (b == nullptr) return;
  // Beginning again drops whatever an earlier, unfinished buffer held.
  b->text.clear();
  b->textBegun = true;
  if (c.length != 0) AppendToBuffer(b, NotedHostText(c));
}

void TextAdd(AtomCall& c) {
  StreamBuild* b = BegunBuffer(c);
  if (b == nullptr) return;
  // An add without data is an error that abandons the buffer. Later add and end atoms then fail
  // until a new TextBegin.
  if (c.length == 0) {
    b->text.clear();
    b->textBegun = false;
    c.Error();
    return;
  }
  AppendToBuffer(b, c.HostText());
}

void TextAddTab(AtomCall& c) {
  if (StreamBuild* b = BegunBuffer(c)) AppendToBuffer(b, "\t");
}

void TextAddValue(AtomCall& c) {
  // Takes the same formatted text as AppendValueText, but puts it in the buffer and not on the
  // object.
  if (StreamBuild* b = BegunBuffer(c)) AppendToBuffer(b, ValueText(c));
}

void TextEnd(AtomCall& c) {
  StreamBuild* b = BegunBuffer(c);
  if (b == nullptr) return;
  b->textBegun = false;
  if (c.length != 0) AppendToBuffer(b, c.HostText());
  QelformSetTitle(c.object, b->text.c_str());
  // The answer is read back from the object, so it is the title as stored there and not the
  // buffer.
  c.AnswerText(QelformGetAttrString(c.object, FORM_ATTR_TITLE));
  b->text.clear();
  // clear() alone keeps the storage, which may be near 64 KB; this asks for it to be given back
  // while the stream is still open.
  b->text.shrink_to_fit();
}

// ---- The value stack ----

void PushValue(AtomCall& c) {
  // The stack lies in the common build state and not in a stream's own, so a value pushed by one
  // stream can be read or popped by another.
  BuildState& s = D().build;
  const uint32_t v = c.length != 0 ? c.Number() : (c.object != nullptr ? c.object->gid : 0);
  // Zero is never pushed, because 0 is the answer for failure. A full stack refuses the new value
  // and keeps the old ones.
  if (v == 0 || s.valueCount >= kValueStackSize) {
    c.Answer(0);
    return;
  }
  s.valueStack[s.valueCount++] = v;
  c.Answer(v);
}

void ValueStack(AtomCall& c) {
  BuildState& s = D().build;
  // Without data the operation is 1, a pop. With 5 and 7 pushed, operation 0 answers 7 and keeps
  // it, 1 answers 7 and leaves 5, and 2 empties the stack.
  const uint32_t op = c.length != 0 ? c.Number() : 1;
  // The default answer for an empty stack, a clear and an unknown operation; a read or pop
  // replaces it below.
  c.Answer(0);
  if (op == 2) {
    s.valueCount = 0;
  } else if ((op == 0 || op == 1) && s.valueCount != 0) {
    c.Answer(s.valueStack[s.valueCount - 1]);
    if (op == 1) --s.valueCount;
  }
}

// ---- Menus and windows ----

bool MenuLike(const FormObject* o) {
  // The const_cast is there because QelformTestFlag takes a non-const object.
  return o != nullptr && (o->type == FORM_TYPE_MENU_ITEM || QelformTestFlag(const_cast<FormObject*>(o), FORM_FLAG_MENU_BUTTON));
}

void PopupMenu(AtomCall& c) {
  c.Answer(c.Number());
  if (QelformTestFlag(c.object, FORM_FLAG_MENU_BUTTON)) ShowObjectPopupMenu(c.object);
}

void SendClose(AtomCall& c) {
  FormObject* o = Named(c);
  // WM_CLOSE goes to the window and not through QelformClose, so the window procedure handles the
  // request. SendMessage returns only after that.
  if (o != nullptr && o->hwnd != nullptr) SendMessage(o->hwnd, WM_CLOSE, 0, 0);
}

void MenuHook(AtomCall& c) {
  if (MenuLike(c.object)) InstallMenuHook(c.object, c.Number());
}

void PopupMenu2(AtomCall& c) {
  if (MenuLike(c.object)) FillFavoritePlacesMenu(c.object, c.Number());
}

void GetClientSize(AtomCall& c) {
  RECT client{};
  if (D().mdiClient != nullptr) GetClientRect(D().mdiClient, &client);
  int32_t size;
  // Byte 0 picks width or height. Other values return without setting an answer.
  switch (c.Byte(0)) {
    case 0: size = client.right - client.left - 2 * GetSystemMetrics(SM_CXFRAME); break;
    case 1:
      // The height also loses the caption, which the width does not: what remains is the room
      // inside a framed child window.
      size = client.bottom - client.top - 2 * GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYCAPTION);
      break;
    default: return;
  }
  // Percentages from 1 to 99 scale the size, so 800 with 50 gives about 400. With 0, 100 or more,
  // or no second byte, the full size is answered.
  const uint8_t percent = c.Byte(1);
  if (c.length >= 2 && percent >= 1 && percent <= 99)
    size = static_cast<int32_t>(static_cast<float>(size) * static_cast<float>(percent) * 0.01f);
  c.Answer(QelWordOf(size));
}

// Atoms not listed do nothing and answer the stream value unchanged.
const AtomRow kRows[] = {
    {MAN_START_OBJECT, StartObject},
    {MAN_START_SIBLING, StartObject},
    {MAN_END_OBJECT, EndObject},
    {MAN_CLOSE, Close},
    {MAN_DESTROY, Destroy},
    {MAN_FIND_BY_RESPONSE, FindByResponse},
    {MAN_BIND_RESPONSE, BindResponse},
    {MAN_PRESET_GID, PresetFormId},
    {MAN_SET_CONTEXT_RESPONSE, SetContext},
    {MAN_SET_CONTEXT_GID, SetContext},
    {MAN_SET_CONTEXT_RID, SetContext},
    {MAN_SET_CONTEXT_INDEX, SetContext},
    {MAN_SET_CONTEXT_PARENT_RID, SetContext},
    {MAN_REFRESH_RID, RefreshRid},
    {MAN_REFRESH, Refresh},
    {MAN_USE_CURRENT_TITLE, UseCurrentTitle},
    {MAN_UPDATE_DISPLAY, UpdateDisplay},
    {MAN_UPDATE_END_WAIT, UpdateEndWait},
    {MAN_END_UPDATE, EndUpdate},
    {MAN_APPEND_DATA, AppendData},
    {MAN_SET_DATA, SetData},
    {MAN_PRESET_GID_CONTEXT, PresetContext},
    {MAN_PRESET_TITLE, PresetTitle},
    {MAN_ACTIVATE_RID, ActivateRid},
    {MAN_CLOSE_GID, CloseGid},
    {MAN_CLOSE_AND_END, CloseAndEnd},
    {MAN_END_OBJECT_2, EndObject},
    {MAN_QUERY_32, Query32},
    {MAN_33, Op33},
    {MAN_START_OBJECT_34, StartObject},
    {MAN_EDIT_COMMAND, EditCommand},
    {MAN_36, Op36},
    {MAN_ADD_TEXT, AddText},
    {MAN_START_OBJECT_40, StartObject},
    {MAN_START_OBJECT_APPEND, StartObject},
    {MAN_INSERT_GROUP_BEFORE, InsertGroup},
    {MAN_IS_RENDERED, IsRendered},
    {MAN_PRESET_RID, PresetContext},
    {MAN_INSERT_GROUP_AFTER, InsertGroup},
    {MAN_ACTIVATE, Activate},
    {MAN_GET_ACTIVE, GetActive},
    {MAN_55, Query55},
    {MAN_56, Query56},
    {MAN_57, Find57},
    {MAN_FIND_BY_NUMBER, FindByNumber},
    {MAN_59, Query59},
    {MAN_60, Find60},
    {MAN_61, Find61},
    {MAN_62, Query62},
    {MAN_63, Query63},
    {MAN_GET_VALUE, GetValue},
    {MAN_SET_SHARED_8, SetShared8},
    {MAN_SET_CURRENT_TEXT, SetCurrentText},
    {MAN_GET_USER_WORD, GetUserWord},
    {MAN_SET_CONTEXT_RID_68, SetContext},
    {MAN_CLEAR_FILE_NAME, ClearFileName},
    {MAN_IS_WINDOW_ICONIC, IsWindowIconic},
    {MAN_POST_UPDATE, PostUpdate},
    {MAN_SET_IMAGE_DATA, SetImageData},
    {MAN_RESET_PICTURES, ResetPictures},
    {MAN_START_TIMER, StartTimerAtom},
    {MAN_START_TIMER_REPEAT, StartTimerAtom},
    {MAN_STOP_TIMER, StopTimerAtom},
    {MAN_FLUSH_PENDING, FlushPending},
    {MAN_EDIT_CARET_END, EditCaret},
    {MAN_EDIT_CARET_AT, EditCaret},
    {MAN_PRESET_RESPONSE, PresetResponse},
    {MAN_APPEND_VALUE_TEXT, AppendValueText},
    {MAN_TEXT_BEGIN, TextBegin},
    {MAN_TEXT_ADD, TextAdd},
    {MAN_TEXT_ADD_TAB, TextAddTab},
    {MAN_TEXT_ADD_VALUE, TextAddValue},
    {MAN_TEXT_END, TextEnd},
    {MAN_PRESET_URL, PresetUrl},
    {MAN_SET_FLAG62, SetFlag62},
    {MAN_PRESET_BLOB, PresetBlob},
    {MAN_94, Op94},
    {MAN_ACTIVATE_OWNER_OBJECT, ActivateOwnerObject},
    {MAN_PUSH_VALUE, PushValue},
    {MAN_VALUE_STACK, ValueStack},
    {MAN_POPUP_MENU, PopupMenu},
    {MAN_SEND_CLOSE, SendClose},
    {MAN_SECURE_TEXT, SecureText},
    {MAN_SECURE_DATA, SecureData},
    {MAN_SECURE_START, SecureStart},
    {MAN_SECURE_END, SecureEnd},
    {MAN_MENU_HOOK, MenuHook},
    {MAN_POPUP_MENU_2, PopupMenu2},
    {MAN_GET_CLIENT_SIZE, GetClientSize},
};

// The handlers indexed by atom number.
struct AtomTable {
  // One slot for each number from 0 to MAN_LAST, null where no row fills it. A row with a number
  // above MAN_LAST would write past the array.
  AtomFn fn[MAN_LAST + 1] = {};
  AtomTable() {
    for (const AtomRow& r : kRows) fn[r.atom] = r.fn;
  }
};
// Built once at start-up from kRows, which must stay above it in this file.
const AtomTable kTable;

}  // namespace

QelWord ToolAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // Made before the call is read: at the outermost call it frees texts answered earlier that the
  // stream no longer holds as its value. Nested calls only raise the depth, so texts an outer
  // handler still uses stay.
  const AtomScope scope(nargs, args);
  AtomCall call = ReadAtomCall(msg, result, nargs, args);
  // The range test must come first, as the number indexes the table. An unlisted number skips the
  // handler but still goes through FinishAtomCall.
  if (msg <= MAN_LAST && kTable.fn[msg] != nullptr) kTable.fn[msg](call);
  return FinishAtomCall(call);
}

}  // namespace display
