// The file events of the transfer engine while a component download runs:
// the component's archive goes to QELTEMP, its transfer is stored with the
// component after every block so that a cut download goes on from there,
// and a completed archive starts the next download or the install.
#include "qel/file_util.h"
#include "qel/wait_state.h"
#include "xfer_internal.h"

namespace qelbridge {

namespace {

ExComponent* InWork(ExSession* s, ExAppEntry** entry) {
  *entry = s != nullptr ? s->current : nullptr;
  return *entry != nullptr ? (*entry)->inWork : nullptr;
}

XferRecord* RecordArg(uint32_t nargs, const QelWord* args) {
  // Event 17 comes with the record alone ("tf") or with the path, the record
  // and the file handle ("tT"): the count of arguments tells which.
  if (args == nullptr || nargs == 0) return nullptr;
  return reinterpret_cast<XferRecord*>(nargs >= 3 ? args[1] : args[0]);
}

void Opening(ExSession* s, ExAppEntry* e, ExComponent* c, XferRecord* record) {
  if (c->record == nullptr) {
    c->record = new ExComponentRecord{};
    c->record->componentId = c->componentId;
  }
  ExComponentRecord* r = c->record;
  if ((r->flags & EXREC_ARCHIVE_ON_DISK) != 0) {
    const std::string archive = Join(r->xfer.folder, r->xfer.fileName);
    HANDLE h = r->xfer.fileName[0] != '\0' && IsInside(archive, g.tempFolder)
                   ? CreateFile(archive.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                   : INVALID_HANDLE_VALUE;
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      XferSetResumeFlag(true);
      XferResume(r->xfer.blockNumber);
      *record = r->xfer;
      s->state = STATE_RECEIVING;
      c->archivePath = archive;
      return;
    }
    r->flags &= ~EXREC_ARCHIVE_ON_DISK;
    c->flags &= ~COMP_DOWNLOADED;
    StoreComponent(e, c);
  }
  if (IsValidDir(g.tempFolder) == 0) MakePath(g.tempFolder);
  CopyField(record->folder, g.tempFolder);
  if (record->fileId == c->fileId) {
    s->state = STATE_RECEIVING;
    c->archivePath = Join(g.tempFolder, record->fileName);
    r->xfer = *record;
  }
}

// The last archive has come: install everything, then the setup programs.
bool Complete(ExSession* s, ExAppEntry* e, ExComponent* c) {
  XferSetResumeFlag(false);
  XferResume(1);
  c->flags = (c->flags & ~(COMP_MUST_DOWNLOAD | COMP_ELIGIBLE_AGAIN)) | COMP_DOWNLOADED;
  c->record->flags |= EXREC_DOWNLOADED;
  AdvanceComponentProgress();
  StoreComponent(e, c);
  const uint32_t id = s->id;
  if (StartDownload(s) == 1) return true;
  s = FindSession(id);
  if (s == nullptr) return true;
  s->state = STATE_INSTALLING;
  CloseForm(GID_FORM_XFER_STATUS);
  CloseForm(GID_FORM_XFER_PROGRESS);
  TurnWaitOn();
  const uint32_t ok = InstallArchives(s);
  if (s->ended) {
    // The session ended while the install pumped messages (the member went
    // offline, the transfer was stopped): the install stopped with nothing
    // placed, and the session, already unlinked, is freed here.
    TurnWaitOff();
    FreeEndedSession(s);
    return true;
  }
  s->runtime &= ~RUN_NOTHING_LEFT;
  TurnWaitOff();
  if (ok == 0) {
    Trace("InstallApp Failed.");
    EndSession(id);
    return false;
  }
  s->current = s->first;
  if (s->current != nullptr) s->current->inWork = s->current->first;
  if (RunNextSetup(s) != 0) return true;
  TurnWaitOff();
  s->state = STATE_IDLE;
  FreeComponentTexts(s);
  EndOfSetupChain(s);
  return true;
}

}  // namespace

QelWord ToolFileHandler(uint32_t event, uint32_t* result, uint32_t nargs, const QelWord* args) {
  ExSession* s = g.current;
  ExAppEntry* e = nullptr;
  ExComponent* c = InWork(s, &e);
  *result = TOOL_RC_PASS;
  switch (event) {
    case FILE_EVENT_REQUEST:
      if (s != nullptr && c != nullptr && s->state == STATE_DOWNLOADING && c->record != nullptr &&
          (c->record->flags & EXREC_ARCHIVE_ON_DISK) != 0 && nargs >= 1) {
        reinterpret_cast<XferRecord*>(args[0])->blockNumber = c->record->xfer.blockNumber;
        *result = 1;
      }
      return 0;
    case FILE_EVENT_OPENING:
      if (s != nullptr && c != nullptr && s->state == STATE_DOWNLOADING) {
        if (XferRecord* record = RecordArg(nargs, args)) Opening(s, e, c, record);
        *result = 1;
      }
      return 0;
    case FILE_EVENT_WRITTEN:
      if (s != nullptr && c != nullptr && s->state == STATE_RECEIVING && c->record != nullptr && nargs >= 1) {
        auto* record = reinterpret_cast<XferRecord*>(args[0]);
        record->blockNumber = x.blockCounter;
        c->record->xfer = *record;
        StoreComponent(e, c);
        *result = 1;
      }
      return 0;
    case FILE_EVENT_ABORTED:
      if (s == nullptr) {
        *result = 1;
      } else if (s->state == STATE_RECEIVING) {
        *result = 1;
        if (c != nullptr && nargs >= 1 && static_cast<uint32_t>(args[0]) == c->fileId) {
          s->state = STATE_IDLE;
          XferUnregister();
          if (c->record != nullptr) {
            c->record->flags |= EXREC_ARCHIVE_ON_DISK;
            StoreComponent(e, c);
          }
          PostToSelf(EXAPI_WM_APP_ENDED, s->id);
          FreeComponentTexts(s);
        }
      }
      return 0;
    case FILE_EVENT_COMPLETE: {
      const auto* copy = nargs >= 5 ? reinterpret_cast<const XferRecord*>(args[4]) : nullptr;
      if (s == nullptr || c == nullptr || c->record == nullptr || s->state != STATE_RECEIVING ||
          (copy != nullptr && copy->fileId != c->fileId)) {
        return 0;
      }
      if (Complete(s, e, c)) *result = 1;
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace qelbridge
