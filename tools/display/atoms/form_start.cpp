// Building a form: starting objects under the stream's current object,
// ending them, moving the stream between contexts, the presets the next
// new object takes, and the open-window limit.
#include <cstring>

#include "atom_call.h"
#include "form_atoms.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/trace.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qellocale.h"
#include "qelformmake.h"

namespace display {

namespace {

constexpr uint32_t kMsgNoPrevious = 25003;
constexpr uint32_t kMsgNested = 25004;
constexpr uint32_t kMsgWindowLimit = 25008;
constexpr uint32_t kMsgWindowLimitCaption = 25009;
// Compared with >, so the check in StartObject first acts when 21 windows are counted.
constexpr uint32_t kMaxOpenWindows = 20;
constexpr uint32_t kCheckDefaultScript = 150;

// The object that was current before this one, when still live.
FormObject* StreamRefOf(FormObject* object) {
  return object != nullptr ? QelformCheck(QelWordOf(object->streamRef)) : nullptr;
}

// Called last for a new object, when it is linked and has its kind, ids and streamRef, because the
// receivers run during the send. The result is not looked at, so a receiver cannot stop the
// object.
void AnnounceObject(uint32_t sid, FormObject* object) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_STREAM, TOOL_BROADCAST, STREAM_EVENT_OBJECT, &result, 5, QelWord{0}, QelWord{sid}, object,
              QelWord{0}, QelWord{object->gid});
}

// The parent of an object started without a current object.
FormObject* DefaultParent() {
  // The online context may not exist, which gives null. StartObject checks for that after creating
  // the object and destroys it again.
  if (DisplaySharedGet32(D().shared, DISPLAY_SHARED_ONLINE) != 0)
    return QelformFindByGid(FORM_GID_CONTEXT_ONLINE, nullptr);
  return RootObject();
}

// The title of a new object: a pending title, else the atom's own (the
// parent's host text record notes the code page).
void GiveTitle(AtomCall& c, StreamBuild* b, FormObject* parent, FormObject* object) {
  // A pending title wins over the atom's own text and is used once. The early return also skips
  // the code page record.
  if (b != nullptr && b->pendingTitle[0] != 0) {
    QelformSetTitle(object, b->pendingTitle);
    b->pendingTitle[0] = 0;
    return;
  }
  // Byte 0 of the data is the kind, so the title starts at byte 1: data of 6 bytes holds a title
  // of 5, and a single byte holds none.
  if (c.length <= 1) return;
  void* record = QelformGetAttr(parent, FORM_ATTR_HOST_TEXT, nullptr);
  if (record == nullptr) record = QelformCreateAttr(parent, FORM_ATTR_HOST_TEXT, FORM_HOST_TEXT_SIZE);
  FormBlockSet16(record, FORM_HOST_TEXT_CODE_PAGE, c.codePage);
  // The atom's bytes carry a length and no terminator; the copy supplies one for the unconverted
  // case below.
  const std::string title(reinterpret_cast<const char*>(c.data + 1), c.length - 1u);
  char* converted = c.codePage != 0 ? QellocaleFromHost(title.data(), static_cast<uint32_t>(title.size()), c.codePage)
                                    : nullptr;
  QelformSetTitle(object, converted != nullptr ? converted : title.c_str());
  if (converted != nullptr) Mem_Free2(converted);
}

// Presets a new object takes: picture reference, blob, ids.
void GivePresets(StreamBuild* b, FormObject* object) {
  if (b == nullptr) return;
  if (b->pendingUrl[0] != 0) {
    QelformaidSetArt(object, b->pendingUrl);
    b->pendingUrl[0] = 0;
  }
  if (b->blobLength != 0) {
    // The attribute is the blob behind a 16-bit length, so a blob of 10 bytes takes 12.
    if (auto* blob = static_cast<uint8_t*>(QelformCreateAttr(object, FORM_ATTR_BLOB, b->blobLength + 2u))) {
      FormBlockSet16(blob, 0, b->blobLength);
      std::memcpy(blob + 2, b->blob, b->blobLength);
    }
    // Cleared even when the attribute could not be made, so the blob never passes to a later
    // object.
    b->blobLength = 0;
  }
}

void GiveIds(StreamBuild* b, FormObject* object) {
  if (b == nullptr) return;
  // A form whose remembered response id equals the preset form id becomes the stream's pending
  // form, which StreamClosed announces. A preset GID is then dropped and not given to the form.
  if (object->kind == FORM_KIND_FORM && b->rememberedResponse != 0 && b->rememberedResponse == b->presetFormId) {
    b->pendingForm = object;
    b->presetGid = 0;
  } else if (b->presetGid != 0) {
    QelformSetGid(object, b->presetGid);
    b->presetGid = 0;
  }
  if (b->presetRid != 0) {
    QelformSetRid(object, b->presetRid);
    b->presetRid = 0;
  }
  // Unlike the GID and RID, this id is not cleared, so later forms of the same stream take it too.
  if (object->kind == FORM_KIND_FORM && b->presetFormId != 0) QelformSetPresetId(object, b->presetFormId);
}

using LinkFn = uint32_t (*)(FormObject* parent, FormObject* child);

LinkFn LinkOf(uint16_t atom) {
  switch (atom) {
    case MAN_START_OBJECT_APPEND: return QelformAppendChild;
    case MAN_START_OBJECT_34: return QelformInsertChildAt34;
    case MAN_START_OBJECT_40: return QelformInsertChildAt40;
    default: return QelformInsertChild;
  }
}

}  // namespace

void PrepareForEnding(uint32_t sid, FormObject* object) {
  auto& streams = D().build.streams;
  auto it = streams.find(sid);
  // Does nothing unless the stream has a pending form that is still live.
  if (object == nullptr || it == streams.end() || QelformCheck(QelWordOf(it->second->pendingForm)) == nullptr) return;
  const bool plain = object->kind == FORM_KIND_PLAIN_BUTTON || object->kind == FORM_KIND_TEXT_VIEW;
  // Only a plain button or text view with a RID and no picture is turned into an edit field.
  if (!plain || object->rid == 0 || QelformGetAttr(object, FORM_ATTR_PICTURE, nullptr) != nullptr) return;
  object->kind = FORM_KIND_EDIT;
  QelformApplyKind(object);
  // A text view received its edit data in StartObject, so only an object without it gets a new
  // block here.
  if (QelformGetAttr(object, FORM_ATTR_EDIT_DATA, nullptr) == nullptr)
    QelformCreateAttr(object, FORM_ATTR_EDIT_DATA, FORM_EDIT_DATA_SIZE);
  if (QellocaleCheckId(kCheckDefaultScript) != 0) {
    object->inputScript = QELLOCALE_SCRIPT_SINGLE;
  } else if (QellocaleIsDbcs() != 0 && QellocaleIsFarEast() != 0) {
    object->inputScript = QELLOCALE_SCRIPT_TWO_BYTE;
  }
  QelformSetFlag(object, FORM_FLAG_ASK_SAVE);
}

// Checks come first, then the object is created, filled, linked, given its ids and announced.
// Failures before creation leave nothing behind; later ones destroy the object before returning.
void StartObject(AtomCall& c) {
  FormObject* parent = c.object;
  // A sibling start ends the current object first and goes on under the object that was current
  // before it. With no current object there is nothing to end, so the stream closes.
  if (c.atom == MAN_START_SIBLING) {
    PrepareForEnding(c.sid, parent);
    if (parent == nullptr || QelformmakeEndObject(c.sid, parent, 1) == 0) {
      ShowToolError(kMsgNoPrevious);
      c.Close();
      return;
    }
    parent = StreamRefOf(parent);
  }
  const uint8_t kind = c.Byte(0);
  if (kind == FORM_KIND_FORM) {
    // A form may not start inside another form.
    if (parent != nullptr && QelformGetTopLevel(parent) != nullptr) {
      ShowToolError(kMsgNested);
      c.Error();
      return;
    }
    // Over the limit, ShowWaitWindowLimit tries to close one window. The form is refused only when
    // it finds none to close.
    if (QelformmakeCountWindows() > kMaxOpenWindows && ShowWaitWindowLimit() == 0) {
      TraceMsg("Too many open objects.");
      c.Error();
      return;
    }
  }
  StreamBuild* b = BuildFor(c.sid);
  // If a window with the preset GID is open already, it comes to the front and the stream closes,
  // so no second one is built. The preset is dropped.
  if (b != nullptr && b->presetGid != 0) {
    if (FormObject* open = QelformmakeFindWindowByGid(b->presetGid, 0)) {
      b->presetGid = 0;
      if (open->hwnd != nullptr) BringWindowToTop(open->hwnd);
      c.Close();
      return;
    }
  }
  if (parent == nullptr) {
    // These kinds are refused without a current object and do not fall back to the default parent.
    if (kind == FORM_KIND_ITEM || kind == FORM_KIND_TAB_CONTROL || kind == 19) {
      TraceMsg("Invalid parent.");
      c.Error();
      return;
    }
    parent = DefaultParent();
  }
  FormObject* object = QelformmakeCreate(kind, c.sid);
  if (object == nullptr || parent == nullptr) {
    if (object != nullptr) QelformDestroy(object);
    TraceMsg("Couldn't create child object");
    c.Error();
    return;
  }
  GiveTitle(c, b, parent, object);
  GivePresets(b, object);
  if (kind == FORM_KIND_TEXT_VIEW || kind == FORM_KIND_EDIT)
    QelformCreateAttr(object, FORM_ATTR_EDIT_DATA, FORM_EDIT_DATA_SIZE);
  QelformSetFlag(parent, FORM_FLAG_KEYS_TO_NEXT36);
  // GiveTitle and GivePresets have used up their presets by now, while the ids wait until linking
  // succeeds, so a failed link leaves them for the next object.
  if (LinkOf(c.atom)(parent, object) == 0) {
    QelformDestroy(object);
    TraceMsg("Couldn't create child object");
    c.Error();
    return;
  }
  QelformApplyKind(object);
  if (kind == FORM_KIND_TAB_CONTROL) SetupTabData(object);
  GiveIds(b, object);
  // The way back: a sibling start and the parent RID context read it to find the object to go on
  // under.
  object->streamRef = parent;
  AnnounceObject(c.sid, object);
}

void InsertGroup(AtomCall& c) {
  FormObject* reference = QelformmakeFindByAtomId(c.data, c.length, c.object);
  // Without a reference there is no place to insert at, so the atom ends with no answer and no
  // error.
  if (reference == nullptr) return;
  FormObject* group = QelformmakeCreate(FORM_KIND_GROUP, c.sid);
  if (group == nullptr) {
    c.Answer(0);
    c.Error();
    return;
  }
  FormObject* parent = c.object != nullptr ? c.object : RootObject();
  const uint32_t linked = c.atom == MAN_INSERT_GROUP_BEFORE ? QelformInsertBefore(reference, group)
                                                            : QelformInsertAfter(reference, group);
  if (linked == 0) {
    QelformDestroy(group);
    return;
  }
  QelformApplyKind(group);
  // The stream's own current object is recorded here, which need not be the parent the reference
  // is linked under.
  group->streamRef = parent;
  AnnounceObject(c.sid, group);
}

void EndObject(AtomCall& c) {
  if (c.object == nullptr) return;
  PrepareForEnding(c.sid, c.object);
  if (QelformmakeEndObject(c.sid, c.object, 1) == 0) {
    WarningMsg("Context end null");
    c.Close();
  }
}

// ---- Presets and contexts ----

namespace {

// Ties a context atom to its search and to the warning shown when the search fails.
struct ContextRow {
  uint16_t atom;
  FormObject* (*set)(uint32_t sid, uint32_t id, FormObject* current);
  const char* warning;  // 0: no warning, and the stream goes on
};
const ContextRow kContexts[] = {
    {MAN_SET_CONTEXT_RESPONSE, QelformmakeSetContextByResponse, "Couldn't set context to response ID %lu"},
    {MAN_SET_CONTEXT_GID, QelformmakeSetContextByGid, "Couldn't set context to GID %g"},
    {MAN_SET_CONTEXT_RID, QelformmakeSetContextByRid, "Couldn't set context to RID %lu"},
    {MAN_SET_CONTEXT_INDEX, QelformmakeSetContextByIndex, "Couldn't set context to index %lu"},
    {MAN_SET_CONTEXT_PARENT_RID, QelformmakeSetContextByRid, "Couldn't set context to RID %lu"},
    {MAN_SET_CONTEXT_RID_68, QelformmakeSetContextByRid, nullptr},
};

}  // namespace

void SetContext(AtomCall& c) {
  const ContextRow* row = nullptr;
  for (const ContextRow& r : kContexts)
    if (r.atom == c.atom) row = &r;
  if (row == nullptr) return;
  uint32_t id = c.Number();
  FormObject* from = c.object;
  // For the response atom, 0 stands for the form id preset earlier in this stream.
  if (c.atom == MAN_SET_CONTEXT_RESPONSE && id == 0) {
    StreamBuild* b = BuildFor(c.sid);
    id = b != nullptr ? b->presetFormId : 0;
  }
  // Ends the current object first and searches from the one before it. If the ending fails, the
  // search starts from the current object.
  if (c.atom == MAN_SET_CONTEXT_PARENT_RID && QelformmakeEndObject(c.sid, c.object, 1) != 0)
    from = StreamRefOf(c.object);
  if (row->set(c.sid, id, from) != nullptr) {
    c.Answer(id);
    return;
  }
  c.Answer(0);
  // Atom 68 has no warning: it answers 0 on a miss and the stream stays open, so a stream can use
  // it to test for a RID.
  if (row->warning != nullptr) {
    WarningMsg(row->warning, id);
    c.Close();
  }
}

void PresetContext(AtomCall& c) {
  const uint32_t id = c.Number();
  StreamBuild* b = BuildFor(c.sid);
  const bool byGid = c.atom == MAN_PRESET_GID_CONTEXT;
  // A GID is looked up without a starting object, a RID from the current one.
  FormObject* existing = byGid ? QelformFindByGid(id, nullptr) : QelformFindByRid(id, c.object);
  if (existing == nullptr) {
    // The conditional picks the member itself, so the assignment goes to presetGid or presetRid.
    // GiveIds gives the id to the next new object.
    if (b != nullptr) (byGid ? b->presetGid : b->presetRid) = id;
    c.Answer(0);
    return;
  }
  // The object exists, so an id left from an earlier preset must not reach the next new object.
  if (b != nullptr) (byGid ? b->presetGid : b->presetRid) = 0;
  FormObject* set = byGid ? QelformmakeSetContextByGid(c.sid, id, c.object)
                          : QelformmakeSetContextByRid(c.sid, id, c.object);
  if (set != nullptr) {
    c.Answer(id);
    return;
  }
  c.Answer(0);
  WarningMsg(byGid ? "Couldn't preset context to existing GID %g" : "Couldn't preset context to existing RID %lu", id);
  c.Close();
}

// ---- The open-window limit ----

uint32_t ShowWaitWindowLimit() {
  // Remembered because closing a window may end the wait state; it is turned on again below if it
  // was on.
  const bool waiting = UniGetWaitState() != 0;
  if (QelformmakeCountWindows() > QelformmakeGetMinOpen()) {
    FormObject* active = QelformGetActive();
    FormObject* root = RootObject();
    for (FormObject* w = QelformNextOfKind(root, nullptr, FORM_KIND_FORM); w != nullptr;
         w = QelformNextOfKind(root, w, FORM_KIND_FORM)) {
      // Passes over the active form, forms that are kept or only minimise, the root, and forms not
      // marked for automatic closing.
      if (w == active || QelformTestFlag(w, FORM_FLAG_CLOSE_MINIMISES) || w->type == FORM_TYPE_FORM_KEPT ||
          QelformTestFlag(w, FORM_FLAG_ROOT_OBJECT) || QelformmakeIsKeptOpen(w) != 0 ||
          !QelformTestFlag(w, FORM_FLAG_AUTO_CLOSE))
        continue;
      uint32_t result = TOOL_RC_PASS;
      ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_WINDOW_AUTO_CLOSE, &result, 4, QelWord{0}, QelWord{0}, w,
                  QelWord{EVENT_WINDOW_ARG});
      // Receivers of the announcement may have destroyed the form, so it is checked again before
      // its window is touched, and once more after the window goes.
      if (QelformIsLive(QelWordOf(w)) && w->hwnd != nullptr && D().mdiClient != nullptr)
        SendMessage(D().mdiClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(w->hwnd), 0);
      // A form not rendered yet has no window whose end would take it away.
      if (QelformIsLive(QelWordOf(w))) QelformClose(w);
      if (waiting) TurnWaitOn();
      // Stops after one form: w may be gone, so the loop could not step on from it.
      return 1;
    }
  }
  // Reached when too few windows are open to close one, or none qualifies. The 0 makes StartObject
  // refuse the new form.
  QEmsg(ToolString(kMsgWindowLimit).c_str(), ToolString(kMsgWindowLimitCaption).c_str(), MB_ICONHAND);
  return 0;
}

uint32_t CloseObjectByNumber(uint32_t number) {
  FormObject* object = QelformFindByNumber(number);
  if (object == nullptr) return 0;
  QelformClose(object);
  UpdateObject(object);
  return 1;
}

}  // namespace display
