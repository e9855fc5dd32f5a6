// The broadcast notifications: start-up stages, going online and offline,
// the wait state, hot keys, menu commands, closed streams and shutdown.
#include <vector>

#include "display_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/services.h"
#include "qel/settings.h"
#include "qel/tool_proc.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"
#include "qelviewutil.h"
#include "qelwire.h"

namespace display {

namespace {

// Frame menu commands that belong to the toolbar code, and "add the front
// form window to the favourite places".
enum : uint32_t { kCmdToolbar1215 = 1215, kCmdAddFavorite = 1216, kCmdToolbarFirst = 1217, kCmdToolbarLast = 1219 };

// A missing argument reads as 0, so the handlers below may ask for an index that the sender did
// not pass.
QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args != nullptr && i < nargs ? args[i] : 0; }

// The state lives in the display tool's shared record. GoOffline and Stage5 read back what the
// last switch wrote there.
bool Online() { return DisplaySharedGet32(D().shared, DISPLAY_SHARED_ONLINE) != 0; }
void SetOnline(bool on) { DisplaySharedSet32(D().shared, DISPLAY_SHARED_ONLINE, on ? 1u : 0u); }

QelWord AskSession(uint16_t msg) {
  // The answer is the return value of the send. The result code is only there for the receiver to
  // fill and is dropped.
  uint32_t result = TOOL_RC_PASS;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, msg, &result, 0);
}

void SendWindowEvent(uint16_t event, FormObject* window) {
  uint32_t result = TOOL_RC_PASS;
  // The 4 counts the arguments that follow it: two zeros, the window and EVENT_WINDOW_ARG. It has
  // to change together with that list.
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, event, &result, 4, QelWord{0}, QelWord{0}, window,
              QelWord{EVENT_WINDOW_ARG});
}

// Sends the event for every form window; the next window is taken before
// the event goes out, since a handler may close the window.
void EventToEveryWindow(uint16_t event) {
  FormObject* w = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM);
  while (w != nullptr) {
    FormObject* next = QelformNextOfKind(nullptr, w, FORM_KIND_FORM);
    SendWindowEvent(event, w);
    // The handler may have closed the next window as well, so the saved pointer goes through
    // QelformCheck before it is used. A null from the check ends the walk.
    w = QelformCheck(QelWordOf(next));
  }
}

// The style bit and the object flag are changed together so that they agree. No window is touched
// here: FORM_FLAG_CHANGED marks the object, and the callers run UpdateObject after their pass.
void Disable(FormObject* o) {
  o->style |= WS_DISABLED;
  QelformSetFlag(o, FORM_FLAG_DISABLED);
  QelformSetFlag(o, FORM_FLAG_CHANGED);
}

void Enable(FormObject* o) {
  o->style &= ~static_cast<uint32_t>(WS_DISABLED);
  QelformClearFlag(o, FORM_FLAG_DISABLED);
  QelformSetFlag(o, FORM_FLAG_CHANGED);
}

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// An address box: flag 79 and byte attribute 182 equal to 1.
bool IsAddressBox(FormObject* o) { return Flag(o, FORM_FLAG_ADDRESS_BOX) && QelformGetAttrByte(o, FORM_ATTR_ADDRESS_KIND, 0) == 1; }

// Calls f for every object of the store.
template <typename F>
void EveryObject(F f) {
  // The successor is looked up from o after f has returned, so f must leave o in the store.
  // Callers that destroy objects need another loop, as Shutdown has.
  for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o)) f(o);
}

// Sets the objects flagged FORM_FLAG_SIGNED_ON_ONLY by the session's state. With exceptOnlineOnly,
// an object that is also FORM_FLAG_ONLINE_ONLY is not enabled here and keeps the state it has;
// when online is false it is disabled like the others.
void SignedOnOnly(bool online, bool exceptOnlineOnly) {
  EveryObject([&](FormObject* o) {
    if (!Flag(o, FORM_FLAG_SIGNED_ON_ONLY)) return;
    if (!online) {
      Disable(o);
    } else if (!exceptOnlineOnly || !Flag(o, FORM_FLAG_ONLINE_ONLY)) {
      Enable(o);
    }
  });
}

void OnlineSwitch(uint32_t notification) {
  // Set before the events go out, so that a handler that reads the shared flag already sees the
  // new state.
  SetOnline(true);
  EventToEveryWindow(EVENT_WINDOW_ONLINE);
  if (FormObject* offline = QelformFindByGid(FORM_GID_CONTEXT_OFFLINE, nullptr)) {
    QelformDestroy(offline);
    UpdateObject(offline);
  }
  // Flag 81 is tested first: an object flagged 81 and 82 ends disabled.
  EveryObject([](FormObject* o) {
    if (Flag(o, FORM_FLAG_OFFLINE_ONLY)) {
      Disable(o);
    } else if (Flag(o, FORM_FLAG_ONLINE_ONLY)) {
      Enable(o);
    }
  });
  const bool signedOn = AskSession(MSG_SESSION_IS_ONLINE) != 0;
  // Runs after the pass above and overrides it: an object flagged both online-only and
  // signed-on-only was just enabled, and is disabled again here when the session answers 0.
  SignedOnOnly(signedOn, false);
  // NOTIFY_ONLINE also comes through this function but stops short of this step; histories are
  // loaded only for NOTIFY_SIGNED_ON, and only if the session confirms it.
  if (signedOn && notification == NOTIFY_SIGNED_ON) {
    EveryObject([](FormObject* o) {
      if (IsAddressBox(o)) LoadAddressHistory(o);
    });
    ToolbarSignedOn();
  }
  UpdateObject(nullptr);
}

void OfflineSwitch(uint32_t notification) {
  State& d = D();
  const bool sessionEnd = notification == NOTIFY_SESSION_END;
  SetOnline(false);
  // Quiet mode spans the whole switch and is ended on the last line. An early return added in
  // between would leave the toolbar quiet.
  if (sessionEnd) ToolbarSetQuiet(true);
  // WM_SETREDRAW with 1 turns drawing of the MDI client on again, which the UpdateWindow calls
  // below need if it had been turned off.
  if (d.mdiClient) SendMessage(d.mdiClient, WM_SETREDRAW, 1, 0);
  if (sessionEnd) ToolbarOfflineReset();
  EventToEveryWindow(EVENT_WINDOW_OFFLINE);
  if (FormObject* online = QelformFindByGid(FORM_GID_CONTEXT_ONLINE, nullptr)) {
    UpdateObject(online);
    for (FormObject* w = QelformNextOfKind(online, nullptr, FORM_KIND_FORM); w != nullptr;
         w = QelformNextOfKind(online, w, FORM_KIND_FORM)) {
      // Only forms placed directly under the online context and having a window are painted at
      // once. UpdateWindow does not wait for the message loop, so they show their new state before
      // the object pass starts.
      if (!Flag(w, FORM_FLAG_NOT_RENDERED) && w->parent != nullptr && w->parent->gid == FORM_GID_CONTEXT_ONLINE &&
          w->hwnd != nullptr)
        UpdateWindow(w->hwnd);
    }
  }
  // Flag 82 is tested first: an object flagged 81 and 82 ends disabled.
  EveryObject([&](FormObject* o) {
    if (Flag(o, FORM_FLAG_ONLINE_ONLY)) {
      Disable(o);
    } else if (Flag(o, FORM_FLAG_OFFLINE_ONLY)) {
      Enable(o);
    }
    // At a session end the boxes are not saved here; NOTIFY_SAVE_ADDRESS_HISTORY offers the same
    // save as a separate step.
    if (!sessionEnd && IsAddressBox(o)) SaveAddressHistory(o);
  });
  UpdateObject(nullptr);
  if (d.mdiClient) UpdateWindow(d.mdiClient);
  QelformaidRedrawAll();
  if (sessionEnd) ToolbarSetQuiet(false);
}

void StreamClosedNotify(uint32_t*, uint32_t nargs, const QelWord* args) {
  StreamClosed(static_cast<uint32_t>(Arg(nargs, args, 1)));
}

void Stage1(uint32_t*, uint32_t, const QelWord*) {
  State& d = D();
  d.dragCursor = LoadCursor(d.module, "DragCur");
  d.notCursor = LoadCursor(d.module, "NotCur");
  d.msgWindowDrop = RegisterWindowMessage(DISPLAY_MSG_WINDOW_DROP);
  d.msgOrganizerDrop = RegisterWindowMessage(DISPLAY_MSG_ORGANIZER_DROP);
  QelformaidStartup();
  // The root objects are made between the start of the two form libraries. Shutdown frees them
  // through RootObject before it frees the store.
  d.root = CreateRootObjects();
  QelformmakeStartup();
  char path[128] = "";
  QelGetProfileString("QELMAIN", "ExtraArtPath", "", path, sizeof path);
  // Opened only while the handle is 0, so a repeated stage does not open the list twice and lose
  // the first handle that Shutdown has to close.
  if (path[0] != '\0' && d.extraPictures == 0) d.extraPictures = List_OpenByPath(LIST_EXTRA_PICTURES, path);
  const uint32_t value10 = DB_GetValue(GID_DISPLAY_SHARED_VALUE10);
  // A stored value of 0 counts as not set and becomes 9, while value 50 below is taken as it is, 0
  // included.
  DisplaySharedSet32(d.shared, DISPLAY_SHARED_VALUE10, value10 != 0 ? value10 : 9);
  DisplaySharedSet32(d.shared, DISPLAY_SHARED_VALUE50, DB_GetValue(GID_DISPLAY_SHARED_VALUE50));
  ToolProcBroadCast(TOOLPROC_BC_STAGE1, 0, 0);
  DisplaySharedSet32(d.shared, DISPLAY_SHARED_COLORS, QelviewutilGetColorCount());
  QelviewutilSetSharedRecord(d.shared);
  if (d.captionPicture == nullptr) {
    QelArt* art = QelviewutilLoadArt(DB_GetValue(GID_CAPTION_PICTURE));
    // SM_CYSIZE is the height of a title bar button. Art that is taller, say 20 pixels where the
    // button has 18, is freed and the alternative loaded. The alternative is not measured, and may
    // be null.
    if (art == nullptr || art->height > GetSystemMetrics(SM_CYSIZE)) {
      if (art != nullptr) QelviewutilFreeArt(art);
      art = QelviewutilLoadArt(DB_GetValue(GID_CAPTION_PICTURE_ALT));
    }
    d.captionPicture = art;
  }
}

void ShowOffline(uint32_t*, uint32_t, const QelWord*) { OfflineSwitch(NOTIFY_SHOW_OFFLINE); }
void GoOnline(uint32_t*, uint32_t, const QelWord*) { OnlineSwitch(NOTIFY_ONLINE); }
void SignedOn(uint32_t*, uint32_t, const QelWord*) { OnlineSwitch(NOTIFY_SIGNED_ON); }
void GoOffline(uint32_t*, uint32_t, const QelWord*) {
  // A second NOTIFY_OFFLINE does nothing, since the first one cleared the flag. ShowOffline and
  // SessionEnd have no such test and run the switch even when the display is already offline.
  if (Online()) OfflineSwitch(NOTIFY_OFFLINE);
}
void SessionEnd(uint32_t*, uint32_t, const QelWord*) { OfflineSwitch(NOTIFY_SESSION_END); }

void QueryQuit(uint32_t* result, uint32_t, const QelWord*) {
  // ToolNotifyHandler has preset the result to TOOL_RC_PASS, so it is changed only when the close
  // check answers 0.
  if (QelformmakeCheckClose(nullptr) == 0 && result != nullptr) *result = 5;
}

void WaitOn(uint32_t*, uint32_t, const QelWord*) { TurnModalStateOn(DISPLAY_WAIT_DEFAULT); }
void WaitOff(uint32_t*, uint32_t, const QelWord*) { TurnModalStateOn(0); }
void WaitMode(uint32_t*, uint32_t nargs, const QelWord* args) {
  TurnModalStateOn(static_cast<uint32_t>(Arg(nargs, args, 0)));
}

void Stage3(uint32_t*, uint32_t, const QelWord*) {
  // The request is posted, so this stage does not depend on an answer from the forms service.
  ToolPostMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, 3, QelWord{GID_FORM_STAGE3}, QelWord{0}, QelWord{0});
  ToolProcBroadCast(TOOLPROC_BC_STAGE3, 0, 0);
}

void MenuCommandNotify(uint32_t*, uint32_t nargs, const QelWord* args) {
  const uint32_t id = static_cast<uint32_t>(Arg(nargs, args, 0));
  // The toolbar's ids are 1215 and 1217 to 1219. 1216 lies in the gap and adds a favourite, which
  // is why a single range test would not do.
  if (id == kCmdToolbar1215 || (id >= kCmdToolbarFirst && id <= kCmdToolbarLast)) {
    ToolbarCommand(id);
  } else if (id == kCmdAddFavorite) {
    QelformAddToFavorites(nullptr);
  } else {
    QelformmakeWindowCommand(nullptr, id);
  }
}

void RecordDeleted(uint32_t*, uint32_t nargs, const QelWord* args) {
  QelviewutilNotify39(static_cast<uint32_t>(Arg(nargs, args, 0)));
}

void Hotkey(uint32_t* result, uint32_t nargs, const QelWord* args) {
  const uint32_t used = DispatchHotkey(static_cast<uint32_t>(Arg(nargs, args, 0)), static_cast<uint32_t>(Arg(nargs, args, 1)));
  // Replaces the preset TOOL_RC_PASS with what the dispatch returned, so the sender learns whether
  // the key was used.
  if (result != nullptr) *result = used;
}

void Shutdown(uint32_t*, uint32_t, const QelWord*) {
  State& d = D();
  if (!d.librariesStarted) return;  // already shut down
  QelformaidShutdown();
  if (FormObject* toolbar = FrameToolbarObject()) {
    // The window loop further down skips root objects. Without this flag the toolbar's window, if
    // it is still there, is destroyed like the others.
    QelformClearFlag(toolbar, FORM_FLAG_ROOT_OBJECT);
    QelformSetFlag(toolbar, FORM_FLAG_NOT_RENDERED);
    UpdateObject(toolbar);
    ReleaseFrameMenu();
  }
  HWND client = d.env != nullptr ? d.env->hwndMDIClient : nullptr;
  if (client != nullptr && IsWindow(client)) {
    // A child that survives its destruction is not asked again.
    for (HWND child = GetWindow(client, GW_CHILD), last = nullptr; child != nullptr && child != last;
         last = child, child = GetWindow(client, GW_CHILD)) {
      SendMessage(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0);
    }
  }
  // Pop-up forms and the control windows rendering made outside the MDI
  // client (the frame toolbar's) go too: their procedures are this tool's.
  for (bool again = true; again;) {
    // Destroying one window can take other objects and windows with it, so the walk starts again
    // from the first object after each one. It ends with a full pass that finds nothing left to
    // destroy.
    again = false;
    for (FormObject* o = QelformNextObject(nullptr, nullptr); o != nullptr; o = QelformNextObject(nullptr, o)) {
      if (o->hwnd == nullptr || !IsWindow(o->hwnd) || Flag(o, FORM_FLAG_ROOT_OBJECT)) continue;
      // A form's window goes in any case, but the window of another kind of object only if its
      // class is one of the tool's own.
      if (o->kind != FORM_KIND_FORM && QelformGetClassSlot(o->hwnd) == FORM_SLOT_NONE) continue;
      DestroyWindow(o->hwnd);
      again = true;
      break;
    }
  }
  // Pop-up windows of the tool's classes whose objects are gone (a form
  // closed while its window was left to its owner) go as well.
  std::vector<HWND> left;
  // The windows are only collected here and destroyed afterwards, so the enumeration does not run
  // over a list that is changing. EnumWindows also reports windows of other programs; the class
  // slot test leaves those out.
  EnumWindows(
      [](HWND h, LPARAM list) -> BOOL {
        if (QelformGetClassSlot(h) != FORM_SLOT_NONE) reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&left));
  // Destroying an owner window also destroys the windows it owns, so a handle later in the list
  // may be gone by now.
  for (HWND h : left)
    if (IsWindow(h)) DestroyWindow(h);
  // The root goes before QelformFreeAll empties the store. The pointers cleared after it keep
  // later code from reaching freed objects through State.
  if (FormObject* root = RootObject()) QelformmakeFreeRoot(root);
  QelformFreeAll();
  d.root = nullptr;
  d.mdiClient = nullptr;
  QelviewutilStop();
  QelviewutilFreeDefaults();
  if (d.checkMark) DeleteObject(d.checkMark);
  d.checkMark = nullptr;
  DeleteCheckBoxBrushes();
  QelformTerm();
  SetModalCursor(7);
  if (d.captionPicture) QelviewutilFreeArt(d.captionPicture);
  d.captionPicture = nullptr;
  if (d.extraPictures) List_Close(d.extraPictures);
  d.extraPictures = 0;
  QelviewutilTerm();
  // From here on a second NOTIFY_SHUTDOWN returns at the test on the first lines.
  d.librariesStarted = false;
  if (d.dragCursor) DestroyCursor(d.dragCursor);
  if (d.notCursor) DestroyCursor(d.notCursor);
  d.dragCursor = d.notCursor = nullptr;
}

void Stage5(uint32_t*, uint32_t, const QelWord*) {
  ToolbarSetQuiet(true);
  if (!Online()) ToolbarOfflineReset();
  EventToEveryWindow(EVENT_WINDOW_STARTED);
  // Passing true leaves objects that are also online-only to OnlineSwitch, so being signed on does
  // not enable them here.
  SignedOnOnly(AskSession(MSG_SESSION_IS_ONLINE) != 0, true);
  // With a nonzero answer only the forms already rendered and the menu root are updated, instead
  // of the whole store.
  if (AskSession(MSG_SESSION_31) != 0) {
    for (FormObject* w = QelformNextOfKind(nullptr, nullptr, FORM_KIND_FORM); w != nullptr;
         w = QelformNextOfKind(nullptr, w, FORM_KIND_FORM))
      if (Flag(w, FORM_FLAG_RENDERED)) UpdateObject(w);
    if (FormObject* menuRoot = QelformFindByGid(FORM_GID_MENU_ROOT, nullptr)) UpdateObject(menuRoot);
  } else {
    UpdateObject(nullptr);
  }
  ToolbarSetQuiet(false);
}

void StreamEnded(uint32_t*, uint32_t nargs, const QelWord* args) {
  // Streams that ended for another reason keep their objects. Argument 0 is the stream and
  // argument 1 the reason.
  if (Arg(nargs, args, 1) == STREAM_CLOSE_ABORT) CloseStreamObjects(nullptr, static_cast<uint32_t>(Arg(nargs, args, 0)));
}

void CloseModal(uint32_t*, uint32_t, const QelWord*) {
  FormObject* active = QelformGetActive();
  if (active != nullptr && Flag(active, FORM_FLAG_MODAL)) {
    QelformClose(active);
    UpdateObject(active);
  }
  // Runs even when no modal form was active, so the notification also ends a wait state on its
  // own.
  TurnWaitOff();
}

void Stage4(uint32_t*, uint32_t, const QelWord*) {
  uint32_t result = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_SET_CLIENT_WINDOW, &result, 1, D().mdiClient);
  QelwireSetFlags(QELWIRE_FLAG_STAGE4);
}

void SaveHistories(uint32_t*, uint32_t, const QelWord*) {
  EveryObject([](FormObject* o) {
    if (IsAddressBox(o)) SaveAddressHistory(o);
  });
}

// One signature serves every row, so handlers that need no result or arguments leave those
// parameters unnamed.
struct NotifyRow {
  uint32_t code;
  void (*handle)(uint32_t* result, uint32_t nargs, const QelWord* args);
};
// A new notification needs a handler and a row here. The first row with a matching code wins, so a
// second row for the same code would not be reached.
const NotifyRow kNotifications[] = {
    {NOTIFY_STREAM_CLOSED, StreamClosedNotify}, {NOTIFY_START_STAGE1, Stage1},
    {NOTIFY_SHOW_OFFLINE, ShowOffline},   {NOTIFY_ONLINE, GoOnline},
    {NOTIFY_SIGNED_ON, SignedOn},         {NOTIFY_OFFLINE, GoOffline},
    {NOTIFY_QUERY_QUIT, QueryQuit},       {NOTIFY_WAIT_ON, WaitOn},
    {NOTIFY_WAIT_OFF, WaitOff},           {NOTIFY_WAIT_MODE, WaitMode},
    {NOTIFY_START_STAGE3, Stage3},        {NOTIFY_MENU_COMMAND, MenuCommandNotify},
    {NOTIFY_RECORD_DELETED, RecordDeleted}, {NOTIFY_HOTKEY, Hotkey},
    {NOTIFY_SHUTDOWN, Shutdown},          {NOTIFY_START_STAGE5, Stage5},
    {NOTIFY_STREAM_ENDED, StreamEnded},   {NOTIFY_CLOSE_MODAL, CloseModal},
    {NOTIFY_START_STAGE4, Stage4},        {NOTIFY_SESSION_END, SessionEnd},
    {NOTIFY_SAVE_ADDRESS_HISTORY, SaveHistories},
};

}  // namespace

}  // namespace display

using namespace display;

QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // The default for handlers that report nothing. QueryQuit and Hotkey overwrite it, so it must be
  // set before the table is searched.
  if (result != nullptr) *result = TOOL_RC_PASS;
  // Nothing to do before ToolInit or after the shutdown took the store down.
  if (D().shared == nullptr && msg != NOTIFY_SHUTDOWN) return 0;
  for (const NotifyRow& row : kNotifications) {
    if (row.code == msg) {
      row.handle(result, nargs, args);
      break;
    }
  }
  // A code without a row also ends here, with TOOL_RC_PASS as its result.
  return 0;
}
