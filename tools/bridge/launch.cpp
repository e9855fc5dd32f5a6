// Starting programs: the chain of setup programs after an install, the
// launch of an application, its uninstaller, and the 1000 ms watch of the
// processes the tool started.
#include <cstdio>
#include <cstring>

#include "bridge_internal.h"
#include "qel/atoms.h"
#include "qel/file_util.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/wait_state.h"

namespace qelbridge {

namespace {

// The folder a component's files live in.
std::string ComponentFolder(const ExAppEntry* e, const ExComponent* c) {
  // The record's flags decide here, not the component's; they are set on the record when the
  // archive's members are placed. The caller must have checked that c->record is not null.
  if ((c->record->flags & (EXREC_SYSTEM | EXREC_SYSTEM_KEEP)) != 0) return Join(SystemFolder(), c->subfolder);
  if (e->record == nullptr) return "";
  return Join(Join(Join(e->record->installFolder, e->record->subfolder), c->subfolder), "");
}

// LaunchApp and Uninstall pass no component, so for them this does nothing; only setup programs
// leave the mark in the stored record.
void RecordProcessStarted(ExAppEntry* e, ExComponent* c) {
  if (c == nullptr || c->record == nullptr) return;
  c->record->flags |= EXREC_PROCESS_STARTED;
  StoreComponent(e, c);
}

// Matches by pointer, not by component id. A null session or a null component gives nullptr.
ExAppEntry* EntryOf(ExSession* s, ExComponent* c) {
  for (ExAppEntry* e = s != nullptr ? s->first : nullptr; e != nullptr; e = e->next) {
    for (ExComponent* x = e->first; x != nullptr; x = x->next) {
      if (x == c) return e;
    }
  }
  return nullptr;
}

// Starts a setup program; it is watched, and the chain goes on when it ends.
bool StartSetup(const std::string& path, ExComponent* c, uint32_t sessionId) {
  ExSession* s = FindSession(sessionId);
  if (s == nullptr) return false;
  // With no separate program name, CreateProcess takes the program from the start of the command
  // line, so the quotes keep a path such as C:\My Apps\setup.exe in one piece.
  std::string command = "\"" + path + "\"";
  STARTUPINFO si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_FORCEONFEEDBACK;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcess(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si,
                     &pi)) {
    return false;
  }
  CloseHandle(pi.hThread);
  RecordProcessStarted(EntryOf(s, c), c);
  // While the tool closes, no watch entry is made, so the process handle is closed here. Otherwise
  // it goes to the watch list, where WatchTimer polls it and posts EXAPI_WM_SETUP_ENDED with this
  // session id.
  if (g.closing) {
    CloseHandle(pi.hProcess);
  } else {
    WatchAdd(WATCH_SETUP, s->current != nullptr ? s->current->appId : 0, sessionId, pi.dwProcessId, pi.hProcess);
  }
  return true;
}

// Starts a program of an application. 1 when started (or when the start
// failed and the host was told), 0 when nothing was started.
uint32_t StartProcess(const std::string& path, const std::string& args, ExComponent* c, uint32_t appId,
                      uint32_t sessionId, uint32_t flags) {
  ExSession* s = FindSession(sessionId);
  if (s == nullptr) return 0;
  s->state = STATE_LAUNCHING;
  if ((flags & SESSION_MINIMIZE) != 0 && g.frame != nullptr) ShowWindow(g.frame, SW_MINIMIZE);
  std::string command = "\"" + path + "\"";
  if (!args.empty()) command += " " + args;
  STARTUPINFO si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_FORCEONFEEDBACK;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi = {};
  if (path.empty() || !CreateProcess(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                                     nullptr, &si, &pi)) {
    Trace("EXAPI: %s could not be started", path.c_str());
    // The end is posted here and 1 returned, because LaunchApp posts the same message itself when
    // it gets 0.
    PostToSelf(EXAPI_WM_APP_ENDED, sessionId);
    return 1;
  }
  // Waits at most 5 seconds for the program to be ready for input, which gives LaunchApp a chance
  // to find its window right afterwards.
  WaitForInputIdle(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  if (pi.hProcess == nullptr) {
    if ((flags & SESSION_MINIMIZE) != 0 && g.frame != nullptr) ShowWindow(g.frame, SW_RESTORE);
    ExAppRecord* r = LoadAppRecord(appId);
    const std::string title = r != nullptr && r->title[0] != '\0' ? r->title : Text(1038);
    delete r;
    QEmsg(Text(1032).c_str(), (Text(1037) + title + ".").c_str(), MB_OK);
    return 0;
  }
  // One word carries both the session's flags and the WATCH_ bits; WatchTimer later reads
  // WATCH_SETUP from it to tell the two kinds of process apart.
  WatchAdd(flags, appId, sessionId, pi.dwProcessId, pi.hProcess);
  if ((flags & WATCH_HOST_LAUNCH) != 0) {
    // LoadAppRecord gives a copy that is owned and deleted here. The session's own copy gets the
    // flag as well, or storing that one later would write the old flags back.
    if (ExAppRecord* r = LoadAppRecord(appId)) {
      r->flags |= EXAPP_LAUNCHED_BEFORE;
      StoreAppRecord(*r);
      delete r;
    }
    if (ExSession* again = FindSession(sessionId)) {
      if (ExAppEntry* e = FindEntry(again, appId)) {
        if (e->record != nullptr) e->record->flags |= EXAPP_LAUNCHED_BEFORE;
      }
    }
  }
  if ((flags & SESSION_MINIMIZE) != 0 && g.frame != nullptr) ShowWindow(g.frame, SW_MINIMIZE);
  RecordProcessStarted(EntryOf(FindSession(sessionId), c), c);
  return 1;
}

}  // namespace

// Resumes at s->current and that entry's inWork. Returns 1 when a setup program was started or its
// failure was posted, so that SetupEnded will be reached again, and 0 when there is nothing to
// run.
uint32_t RunNextSetup(ExSession* s) {
  for (ExAppEntry* e = s->current; e != nullptr; e = e->next) {
    s->current = e;
    ExComponent* c = e->inWork;
    for (; c != nullptr; c = c->next) {
      if ((c->flags & COMP_DOWNLOADED) == 0 || (c->flags & COMP_UP_TO_DATE) != 0 || c->record == nullptr) continue;
      if ((c->record->flags & EXREC_SETUP_PENDING) != 0 && (c->record->flags & EXREC_SETUP_RAN) == 0) break;
    }
    if (c == nullptr) {
      // Every setup program of this application ran; the next one's follow.
      e->flags |= ENTRY_SETUPS_DONE;
      // The scan starts at inWork, which StartDownload leaves at the component it last requested.
      // Without the reset, an entry with components A, B and C whose last download was C would
      // have A and B skipped.
      if (e->next != nullptr) e->next->inWork = e->next->first;
      continue;
    }
    e->inWork = c;
    const std::string program = c->record->setupPath;
    if (program.empty()) return 0;
    const std::string folder = ComponentFolder(e, c);
    // The setup program inherits the current folder, so it is changed to the component's folder
    // before the start and set back to the client's own afterwards.
    ChangeDirectory(folder.c_str());
    // Must be set even when the start fails: SetupEnded marks the component as run only in this
    // state, and without that mark the chain would pick the same program again.
    s->state = STATE_SETUP;
    if (StartSetup(program, c, s->id)) {
      c->record->status |= EXREC_STATUS_SETUP_STARTED;
      StoreComponent(e, c);
    } else {
      char text[600];
      snprintf(text, sizeof text, "%s", program.c_str());
      QEmsg(text, "Failed.", MB_OK);
      // A setup program that cannot start does not stop the chain.
      PostToSelf(EXAPI_WM_SETUP_ENDED, s->id);
    }
    ChangeDirectory(LoaderGetAppPath());
    return 1;
  }
  return 0;
}

void EndOfSetupChain(ExSession* s) {
  const uint32_t id = s->id;
  // Flag 0 is EWX_LOGOFF. The call only begins the log-off and returns, so the steps below still
  // run.
  if ((s->runtime & RUN_LOG_OFF) != 0) ExitWindowsEx(0, 0xFFFFFFFF);
  if (s->launchPending != 0 && !g.signOffAfterTransfer) {
    // Cleared first, because LaunchApp gives the session up and s must not be touched after it;
    // the code below goes by id.
    s->launchPending = 0;
    LaunchApp(s);
  }
  if (g.signOffAfterTransfer) {
    ToolPostMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_SIGN_OFF_AFTER, 0);
    RemoveSession(FindSession(id));
  }
}

// Session id 0 stands for the current session.
void SetupEnded(uint32_t sessionId) {
  ExSession* s = sessionId != 0 ? FindSession(sessionId) : g.current;
  if (s == nullptr || s->current == nullptr) return;
  ExAppEntry* e = s->current;
  ExComponent* c = e->inWork;
  if (c == nullptr || c->record == nullptr) return;
  if (s->state == STATE_SETUP) {
    c->record->flags = (c->record->flags & ~(EXREC_SETUP_PENDING | EXREC_SETUP_PENDING_2)) | EXREC_SETUP_RAN;
    StoreComponent(e, c);
    // May become null after the last component; RunNextSetup then marks the entry done and moves
    // to the next application.
    e->inWork = c->next;
  }
  if (RunNextSetup(s) != 0) return;
  TurnWaitOff();
  s->state = STATE_IDLE;
  FreeComponentTexts(s);
  EndOfSetupChain(s);
}

// Every path gives the session up, through EndSession or RemoveSession, so the caller must not use
// s afterwards.
void LaunchApp(ExSession* s) {
  const uint32_t id = s->id;
  ExAppEntry* e = FindEntry(s, s->launchAppId);
  auto end = [&]() {
    EndSession(id);
    TurnWaitOff();
  };
  if (e == nullptr) return end();
  // An application that is already watched is not launched again, unless the session wants its
  // launch text sent or a second launch.
  if (WatchFindByApp(e->appId) != nullptr && (s->flags & (SESSION_SEND_LAUNCH_TEXT | SESSION_LAUNCH_AGAIN)) == 0) {
    return end();
  }
  std::string path;
  if (ExAppRecord* r = e->record) {
    path = ProgramPath(*r);
    if ((r->flags & EXAPP_LOCATE_WHEN_MISSING) != 0 && IsFile(path.c_str()) == 0) {
      std::string folder;
      if (LocateApp(path, folder, e->appId) != 1) return end();
      // The located folder is already the complete one, so the subfolder is emptied; otherwise
      // ProgramPath would be built from the new folder and the old subfolder.
      CopyField(r->installFolder, folder.c_str());
      CopyField(r->subfolder, "");
      StoreAppRecord(*r);
      path = ProgramPath(*r);
    }
  }
  HWND window = FindAppWindow(s->windowText);
  uint32_t started = 0;
  if (window == nullptr) {
    started = StartProcess(path, s->launchText, nullptr, e->appId, id, s->flags | WATCH_HOST_LAUNCH);
    if (started == 0) PostToSelf(EXAPI_WM_APP_ENDED, id);
  }
  s = FindSession(id);
  if (s != nullptr && (s->flags & SESSION_SEND_LAUNCH_TEXT) != 0) {
    if (window == nullptr) window = FindAppWindow(s->windowText);
    if (window != nullptr) {
      // The size counts the closing NUL: a text of 3 characters is sent as 4 bytes. SendMessage
      // returns only after the window has handled it, so the text stays valid meanwhile.
      COPYDATASTRUCT data{EXAPI_CD_LAUNCH_ARGS, static_cast<DWORD>(s->launchText.size() + 1), s->launchText.data()};
      SendMessage(window, WM_COPYDATA, reinterpret_cast<WPARAM>(g.mdiClient), reinterpret_cast<LPARAM>(&data));
      // Nothing was started, so no watch entry will ever report the end; it is posted at once.
      if (started == 0) PostToSelf(EXAPI_WM_APP_ENDED, id);
    }
  }
  RemoveSession(FindSession(id));
}

void Uninstall(BridgeContext* ctx, uint32_t appId) {
  ExAppRecord* r = LoadAppRecord(appId);
  if (r == nullptr) return;
  // The name is joined to the install folder below, so an empty one or one that IsPlainRelative
  // rejects ends the session instead.
  if (r->uninstall[0] == '\0' || !IsPlainRelative(r->uninstall, false)) {
    delete r;
    Box(Text(1015), 1003, MB_YESNOCANCEL);
    ctx->kit.result = ATOM_RC_CLOSE;
    AbortSession(ctx->sessionId, "AUI : Can't uninstall..");
    return;
  }
  std::string path = Join(r->installFolder, r->uninstall);
  if ((r->flags & EXAPP_LOCATE_WHEN_MISSING) != 0 && IsFile(path.c_str()) == 0) {
    std::string folder;
    if (LocateApp(path, folder, appId) != 1) {
      delete r;
      return;
    }
    path = Join(folder, r->uninstall);
  }
  delete r;
  StartProcess(path, " -UNINSTALL", nullptr, appId, 0, WATCH_HOST_LAUNCH | WATCH_UNINSTALL);
}

void WatchTimer(uint32_t, QelWord) {
  // timerBusy keeps a nested timer call from walking the list while this one removes entries.
  if (g.closing || g.timerBusy) return;
  g.timerBusy = true;
  // Counts ticks only while something is watched. With an interval of 60, every 60th tick posts
  // one alive message, about once a minute.
  if (g.watch != nullptr && g.aliveInterval != 0 && ++g.aliveTicks >= g.aliveInterval) {
    g.aliveTicks = 0;
    PostToSelf(EXAPI_WM_APP_ALIVE, 0);
  }
  bool appEnded = false;
  for (ExWatchEntry* e = g.watch; e != nullptr;) {
    // Taken before WatchRemove takes e off the list; the ids below are copied for the same reason.
    ExWatchEntry* next = e->next;
    DWORD code = STILL_ACTIVE;
    if (e->process == nullptr || !GetExitCodeProcess(e->process, &code) || code == STILL_ACTIVE) {
      e = next;
      continue;
    }
    const uint32_t appId = e->appId, sessionId = e->sessionId;
    const bool setup = (e->flags & WATCH_SETUP) != 0;
    WatchRemove(e);
    if (setup) {
      PostToSelf(EXAPI_WM_SETUP_ENDED, sessionId);
    } else {
      appEnded = true;
      // The entry is already removed, so this asks whether another process of the application
      // remains. With two running, the first to end posts nothing and the second posts the end.
      if (WatchFindByApp(appId) == nullptr) PostToSelf(EXAPI_WM_APP_ENDED, sessionId);
    }
    e = next;
  }
  // The alive signals end with the last application; a setup program that
  // ends before the application starts leaves the host's count in place.
  if (g.watch == nullptr && appEnded) g.aliveInterval = g.aliveTicks = 0;
  g.timerBusy = false;
}

}  // namespace qelbridge
