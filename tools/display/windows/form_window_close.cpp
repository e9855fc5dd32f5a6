// The close rule of a form window: minimising instead, the handlers'
// veto, and the save questions for changed fields with the file service's
// save.
#include "display_internal.h"
#include "layout_render.h"
#include "qel/bus.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qelform.h"

namespace display {

namespace {

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

constexpr uint32_t kAskStyle = 0x2033;  // Yes, No, Cancel, exclamation, task-modal
enum : uint16_t { kFileSetType = 5, kFileSave = 6 };
constexpr uint32_t kFileTypeText = 4;
constexpr uint32_t kImageModified = 0x8;

QelWord Send(uint16_t cls, int16_t service, uint16_t msg, uint32_t nargs, const QelWord* args) {
  uint32_t result = TOOL_RC_PASS;
  return ToolSendList(cls, service, msg, &result, nargs, args);
}

bool IsCandidate(FormObject* o) {
  const bool modified = o->hwnd != nullptr && SendMessage(o->hwnd, EM_GETMODIFY, 0, 0) != 0;
  if (o->ownerTool != 0) return modified || o->hwnd == nullptr;
  if (modified && Flag(o, FORM_FLAG_ASK_SAVE)) return true;
  if ((o->type == FORM_TYPE_IMAGE19 || o->type == FORM_TYPE_IMAGE20) && Flag(o, FORM_FLAG_ASK_SAVE)) {
    const void* state = QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, nullptr);
    return (FormBlockGet32(state, DISPLAY_IMAGE_FLAGS) & kImageModified) != 0;
  }
  return false;
}

// Saves through the file service: false when its save refused (the window
// stays open).
bool SaveThroughFileService() {
  const QelWord handle = Send(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_NEW, 0, nullptr);
  const QelWord typeArgs[2] = {handle, kFileTypeText};
  Send(TOOL_CLASS_MSG, SVC_FILE, kFileSetType, 2, typeArgs);
  const QelWord refused = Send(TOOL_CLASS_MSG, SVC_FILE, kFileSave, 1, &handle);
  Send(TOOL_CLASS_MSG, SVC_FILE, MSG_FILE_FREE, 1, &handle);
  return refused == 0;
}

}  // namespace

bool CloseRuleAllows(HWND hwnd, FormObject* form) {
  if (Flag(form, FORM_FLAG_CLOSE_MINIMISES)) {
    if (!Flag(form, FORM_FLAG_HIDDEN)) ShowWindow(hwnd, SW_MINIMIZE);
    return false;
  }
  const uint32_t query = QelformGetAttrLong(form, FORM_ATTR_SAVE_QUERY180, 0);
  if (query != 0) {
    uint32_t mayClose = 1;
    const QelWord args[4] = {QelWordOf(form), query, QelformGetAttrLong(form, FORM_ATTR_SAVE_QUERY179, 0),
                             reinterpret_cast<QelWord>(&mayClose)};
    Send(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_QUERY_CLOSE, 4, args);
    if (mayClose == 0 || !QelformIsLive(QelWordOf(form))) return false;
  }
  if (IsZoomed(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  if (!Flag(form, FORM_FLAG_ASK_SAVE_FIELDS)) return true;
  const char* title = QelformGetAttrString(form, FORM_ATTR_TITLE);
  const std::string titleCopy = title != nullptr ? title : "";
  // A form with an owner tool is asked about as a whole: once its owner has
  // answered, further changed fields ask nothing (a second Yes would store
  // the same work twice).
  bool formAsked = false;
  FormObject* o = QelformNextOfKind(form, nullptr, FORM_KIND_EDIT);
  while (o != nullptr) {
    FormObject* next = QelformNextOfKind(form, o, FORM_KIND_EDIT);
    if (IsCandidate(o) && !(form->ownerTool != 0 && formAsked)) {
      BringWindowToTop(hwnd);
      FormObject* owner = form->ownerTool != 0 ? form : (o->ownerTool != 0 ? o : nullptr);
      formAsked = owner == form;
      QelWord answer;
      if (owner != nullptr) {
        const QelWord args[3] = {QelWordOf(owner), owner->ownerTool, reinterpret_cast<QelWord>(titleCopy.c_str())};
        answer = Send(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_QUERY_SAVE, 3, args);
      } else {
        answer = static_cast<QelWord>(QEmsg(FormatToolString(kStrAskSave, titleCopy.c_str()).c_str(),
                                            ToolString(kStrCaption).c_str(), kAskStyle));
      }
      if (answer == IDCANCEL) return false;
      if (answer == IDYES) {
        QelWord saved = 0;
        if (owner != nullptr) {
          const QelWord args[2] = {QelWordOf(owner), owner->ownerTool};
          saved = Send(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SAVE, 2, args);
        }
        // The owner could not save (and said so): closing would lose the text.
        if (saved == NOTIFY_SAVE_FAILED) return false;
        if (saved == 0 && !SaveThroughFileService()) return false;
      }
      if (!QelformIsLive(QelWordOf(form))) return false;
    }
    o = QelformCheck(QelWordOf(next));
  }
  return true;
}

}  // namespace display
