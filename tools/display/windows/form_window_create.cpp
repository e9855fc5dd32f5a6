// Making form windows: MDI children in cascade cells, modal pop-ups and
// palette windows.
#include <cstring>

#include "display_internal.h"
#include "layout_render.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/global_env.h"
#include "qel/services.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelviewutil_windows.h"

namespace display {

namespace {

// Takes a form object through to a shown, announced window. CreateFormWindow settles title, size
// and position first, then tries the creation itself, ties window and form to each other, builds
// the content, shows pop-ups and finally broadcasts the window events. Creating the window and
// filling it can run other code that destroys the form, so the form's liveness is tested again
// after those steps. FormRecordId supplies the id under which window art and remembered settings
// are looked up.
bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

constexpr DWORD kModalTitled = 0x80C00000u;    // WS_POPUP | WS_CAPTION
constexpr DWORD kModalUntitled = 0x80840000u;  // WS_POPUP | WS_BORDER | WS_THICKFRAME
constexpr uint16_t kSettingsRender = 3;        // a remembered maximised window
constexpr uint16_t kMsgMainSetWait = 1;        // SVC_MAIN: the frame's wait flag

// The active window a palette or modal form remembers: 0 when it is the
// MDI client or the frame.
HWND RememberedActive() {
  // Null stands for "nothing special to go back to", so a caller must expect it even when some
  // window was active.
  HWND active = GetActiveWindow();
  return active == D().mdiClient || active == D().frame ? nullptr : active;
}

bool SettingsSayMaximised(uint32_t formId) {
  const uint16_t list = QelformmakeGetSettingsList();
  if (list == 0) return false;
  uint32_t length = 0;
  auto* record = static_cast<uint8_t*>(List_GetSized(list, formId, nullptr, 0, &length));
  bool maximised = false;
  // The record belongs to this function once fetched and is freed here. Bytes 10 and 11 are read
  // as a little-endian word, hence the minimum length of 12: bytes 03 00 give 3 and count as
  // maximised, while a shorter record counts as not maximised.
  if (record != nullptr) {
    maximised = length >= 12 && (record[10] | (record[11] << 8)) == kSettingsRender;
    Mem_Free2(record);
  }
  return maximised;
}

void BroadcastWindowEvent(uint16_t event, FormObject* form) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, event, &result, 4, QelWord{0}, QelWord{0}, form,
              QelWord{EVENT_WINDOW_ARG});
}

}  // namespace

// A gid inside the local range, both ends included, is swapped for altGid if there is one. With a
// range of 100 to 199, gid 150 and altGid 7 give 7; gid 150 with altGid 0 stays 150. A gidLow of 0
// switches the range off, and a null form gives 0.
uint32_t FormRecordId(FormObject* form) {
  if (form == nullptr) return 0;
  const State& d = D();
  const bool local = form->gid >= d.gidLow && form->gid <= d.gidHigh && d.gidLow != 0;
  return local && form->altGid != 0 ? form->altGid : form->gid;
}

// Returns 1 once the window is made and announced, and 0 when creation failed or the form died on
// the way. After a 0 the caller must not assume that the form still exists.
uint32_t CreateFormWindow(FormObject* form) {
  State& d = D();
  // Cells count from 1, row by row, in a 3 by 3 grid. Cell 6 is column (6-1)%3 = 2 and row (6-1)/3
  // = 1; the default 5 is the middle.
  const uint32_t cell = form->cascadePos != 0 ? form->cascadePos : 5;
  // Windows hides the pop-ups owned by a minimised window, so the frame has to be restored before
  // it can own a visible modal form.
  if (Flag(form, FORM_FLAG_MODAL) && d.frame != nullptr && IsIconic(d.frame)) ShowWindow(d.frame, SW_RESTORE);
  const char* title = QelformGetAttrString(form, FORM_ATTR_TITLE);
  const uint32_t formId = FormRecordId(form);
  QelviewutilSetWindowArt(formId, title);
  const FormExtent size = QelformmakeGetWindowSize(form);

  int32_t x = 0, y = 0;
  uint32_t placementSize = 0;
  const auto* placement = static_cast<const uint8_t*>(QelformGetAttr(form, FORM_ATTR_PLACEMENT, &placementSize));
  if (placement != nullptr && placementSize >= 4) {
    // Signed 16-bit values keep positions left of or above the origin: bytes F6 FF give -10.
    int16_t px = 0, py = 0;
    std::memcpy(&px, placement, 2);
    std::memcpy(&py, placement + 2, 2);
    x = px;
    y = py;
  } else {
    RECT client{};
    if (d.mdiClient != nullptr) GetWindowRect(d.mdiClient, &client);
    int32_t width = client.right - client.left;
    if (width % 2 == 0) width -= 1;
    const int32_t height = client.bottom - client.top;
    x = QelviewutilPlaceCascade(width, size.width, static_cast<int32_t>((cell - 1) % 3));
    y = QelviewutilPlaceCascade(height, size.height, static_cast<int32_t>((cell - 1) / 3));
    // The cascade result is relative to the MDI client, which suits an MDI child as it stands.
    // Pop-ups need screen coordinates: x 40 in a client whose left edge is at 100 becomes 140.
    if (Flag(form, FORM_FLAG_MODAL)) {
      x += client.left;
      y += client.top;
    } else if (Flag(form, FORM_FLAG_PALETTE_WINDOW) && d.mdiClient != nullptr) {
      POINT p{x, y};
      ClientToScreen(d.mdiClient, &p);
      x = p.x;
      y = p.y;
    }
  }

  HWND hwnd = nullptr;
  HWND remembered = nullptr;
  // Caches are released only before a repeat, so a first attempt that succeeds costs nothing
  // extra.
  for (uint32_t attempt = 0; attempt < kCreateRetries && hwnd == nullptr; ++attempt) {
    if (attempt > 0) QelviewutilReleaseCaches();
    if (Flag(form, FORM_FLAG_PALETTE_WINDOW)) {
      // Read before the creation call, which may itself change the active window.
      remembered = RememberedActive();
      hwnd = CreateWindowEx(WS_EX_TOPMOST, QelformGetClassName(FORM_SLOT_PALETTE), nullptr, form->style, x, y,
                            size.width, size.height, d.frame, nullptr, d.module, nullptr);
    } else if (Flag(form, FORM_FLAG_MODAL)) {
      remembered = RememberedActive();
      const bool titled = title != nullptr && *title != 0;
      hwnd = CreateWindowEx(0, QelformGetClassName(FORM_SLOT_MODAL), titled ? title : "",
                            titled ? kModalTitled : kModalUntitled, x, y, size.width, size.height, d.frame, nullptr,
                            d.module, nullptr);
    } else {
      if (title == nullptr || *title == 0) {
        QelformSetTitle(form, ToolString(kStrUntitled).c_str());
        // Fetched again because the pointer read earlier was null or pointed at an empty title.
        title = QelformGetAttrString(form, FORM_ATTR_TITLE);
      }
      MDICREATESTRUCT mcs{};
      mcs.szClass = form->className != nullptr ? form->className : (d.env != nullptr ? d.env->childClass : "");
      mcs.szTitle = title;
      mcs.hOwner = d.module;
      mcs.x = x;
      mcs.y = y;
      mcs.cx = size.width;
      mcs.cy = size.height;
      mcs.style = form->style;
      if (Flag(form, FORM_FLAG_WAS_MAXIMISED) || SettingsSayMaximised(formId)) mcs.style |= WS_MAXIMIZE;
      if (Flag(form, FORM_FLAG_WAS_MINIMISED)) mcs.style |= WS_MINIMIZE;
      mcs.lParam = reinterpret_cast<LPARAM>(form);
      if (d.mdiClient != nullptr)
        hwnd = reinterpret_cast<HWND>(SendMessage(d.mdiClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
      if (hwnd != nullptr && placement != nullptr) {
        // The form is stored in the window before the placement is applied, ahead of the common
        // store after the loop. Deleting the attribute then makes the placement serve once, and
        // its pointer must not be read afterwards.
        QelformSetWindowLong(hwnd, 0, QelWordOf(form));
        QelformmakeApplyPlacement(form);
        QelformDeleteAttr(form, FORM_ATTR_PLACEMENT);
      }
    }
    // Tested inside the loop, because another pass would read the form's flags.
    if (!QelformIsLive(QelWordOf(form))) return 0;
  }
  // A form whose window cannot be made is left unrendered (flag 6 clear)
  // for the next update rather than retried without end.
  if (hwnd == nullptr) return 0;
  if (!QelformSetWindowLong(hwnd, 0, QelWordOf(form))) return 0;
  DragAcceptFiles(hwnd, TRUE);
  if (Flag(form, FORM_FLAG_ICON_DRAG54) && QelformGetAttrString(form, FORM_ATTR_URL) != nullptr)
    RecordVisitUrl(form, 0, QelformGetAttrString(form, FORM_ATTR_URL));
  if (Flag(form, FORM_FLAG_PALETTE_WINDOW) || Flag(form, FORM_FLAG_MODAL))
    QelformSetWindowLong(hwnd, 4, reinterpret_cast<QelWord>(remembered));
  // The handle and the rendered flag are set before the content is updated, so code reached from
  // there already sees the form as having a window.
  form->hwnd = hwnd;
  QelformSetFlag(form, FORM_FLAG_RENDERED);
  QelformClearFlag(form, FORM_FLAG_RELAYOUT);
  UpdateObjectWindow(form, false);
  if (!QelformIsLive(QelWordOf(form))) return 0;
  if (Flag(form, FORM_FLAG_MODAL)) {
    uint32_t result = TOOL_RC_PASS;
    ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMsgMainSetWait, &result, 1, QelWord{1});
    QelformaidShowModal(form);
  } else if (Flag(form, FORM_FLAG_PALETTE_WINDOW)) {
    QelformaidShowModeless(form);
  }
  BroadcastWindowEvent(EVENT_WINDOW_CREATED, form);
  const bool online = DisplaySharedGet32(d.shared, DISPLAY_SHARED_ONLINE) != 0;
  BroadcastWindowEvent(online ? EVENT_WINDOW_ONLINE : EVENT_WINDOW_OFFLINE, form);
  return 1;
}

}  // namespace display
