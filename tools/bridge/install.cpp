// Choosing the next component download, and installing the downloaded
// archives: every archive is unpacked whole into QELTEMP and checked before
// any member is placed, then the members go to their folders and the setup
// programs are noted.
#include <cstdio>
#include <cstring>
#include <vector>

#include "bridge_internal.h"
#include "dunzip.h"
#include "qel/atoms.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/services.h"
#include "qel/wait_state.h"

namespace qelbridge {

namespace {

uint32_t g_progressDone = 0;

// Gives the session up: the host hears it ended.
int32_t GiveUp(ExSession* s) {
  EndSession(s->id);
  return -1;
}

bool AskReplaceDownload(const ExAppEntry* e) {
  const std::string title = e->record != nullptr ? e->record->title : "";
  return Box(title + Text(1026), 1002, MB_YESNO) == IDYES;
}

bool ServiceTransferActive() {
  uint32_t rc = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_XFER, MSG_XFER_IS_ACTIVE, &rc, 0) != 0;
}

}  // namespace

void ResetComponentProgress(uint32_t count) {
  g_progressDone = 0;
  FormValue(GID_FORM_XFER_PROGRESS, 3, DSP_SET_CURRENT_VALUE, 0);
  FormValue(GID_FORM_XFER_PROGRESS, 3, DSP_SET_RANGE, count);
}

void AdvanceComponentProgress() { FormValue(GID_FORM_XFER_PROGRESS, 3, DSP_SET_CURRENT_VALUE, ++g_progressDone); }

int32_t StartDownload(ExSession* s) {
  ExAppEntry* e = nullptr;
  ExComponent* c = nullptr;
  for (ExAppEntry* x = s->first; x != nullptr && c == nullptr; x = x->next) {
    for (ExComponent* y = x->first; y != nullptr; y = y->next) {
      if ((y->flags & COMP_MUST_DOWNLOAD) != 0 &&
          ((y->flags & COMP_DOWNLOADED) == 0 || (y->flags & COMP_ELIGIBLE_AGAIN) != 0)) {
        e = x;
        c = y;
        break;
      }
    }
  }
  if (c == nullptr) {
    if (g.current == s) {
      XferUnregister();
      s->runtime = (s->runtime | RUN_NOTHING_LEFT) & ~RUN_DOWNLOAD_STARTED;
    }
    return 0;
  }
  s->current = e;
  // The question boxes pump messages: meanwhile the member may go offline
  // or the transfer end, which removes and frees sessions (this one or the
  // one being replaced). Each session is looked up again by its id after
  // every box; one that is gone is neither read nor removed a second time.
  const uint32_t id = s->id;
  if (!XferRunning() && !g.xferRegistered && ServiceTransferActive()) {
    const bool yes = AskReplaceDownload(e);
    if (FindSession(id) != s) return -1;
    if (!yes) return GiveUp(s);
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_ATOM, ATOM_PROTO_XFER, 0, &rc, 2, 0, 0);
    if (FindSession(id) != s) return -1;
    if (ServiceTransferActive()) return GiveUp(s);
  }
  ExSession* other = g.current;
  if (other != nullptr && other != s && (other->state == STATE_DOWNLOADING || other->state == STATE_RECEIVING)) {
    const uint32_t otherId = other->id;
    const bool yes = AskReplaceDownload(e);
    if (FindSession(id) != s) return -1;
    if (!yes) return GiveUp(s);
    if (XferRunning() && !XferCancel(true)) return FindSession(id) == s ? GiveUp(s) : -1;
    if (FindSession(id) != s) return -1;
    if (FindSession(otherId) == other) {
      CloseComponentLists(other);
      RemoveSession(other);
    }
  }
  g.current = s;
  if ((s->runtime & RUN_TOTALS_DONE) == 0) {
    uint32_t total = 0;
    for (const ExAppEntry* x = s->first; x != nullptr; x = x->next) total += x->toDownload;
    if (total == 0) return 0;
    ResetComponentProgress(total);
    s->runtime |= RUN_TOTALS_DONE;
    XferRegister();
    uint32_t batch = 0;
    for (const ExAppEntry* x = s->first; x != nullptr; x = x->next) {
      for (const ExComponent* y = x->first; y != nullptr; y = y->next) {
        if ((y->flags & COMP_MUST_DOWNLOAD) != 0) batch += y->archiveSize;
      }
    }
    XferSetBatch(batch);
  }
  s->runtime |= RUN_DOWNLOAD_STARTED;
  XferParams params{};
  params.fileId = c->fileId;
  params.size = c->archiveSize;
  params.requestValue = Flipitdw(c->requestValue);
  params.direction = 0;
  params.replyFlag = 0;
  s->state = STATE_DOWNLOADING;
  e->inWork = c;
  if (c->record == nullptr) {
    c->record = new ExComponentRecord{};
    c->record->componentId = c->componentId;
  }
  uint32_t rc = 0;
  uint8_t block[XFER_PARAMS_BYTES];
  XferParamsToBytes(params, block);
  ToolSendMsg(TOOL_CLASS_MSG, SVC_XFER, MSG_XFER_START, &rc, 1, block);
  return 1;
}

// ---- Unpacking ------------------------------------------------------------------------

namespace {

void ShowInstallProgress(const std::string& text, const std::string& title, uint32_t percent) {
  FormText(GID_FORM_XFER_PROGRESS, 1, DSP_SET_TEXT, text.c_str());
  FormValue(GID_FORM_XFER_PROGRESS, 2, DSP_SET_CURRENT_VALUE, percent);
  FormText(GID_FORM_XFER_PROGRESS, 3, DSP_SET_TITLE_2, title.c_str());
  Sleep(25);
}

// Shows the box of an unzip error; true when the archive must go.
bool UnzipError(int32_t code) {
  struct Row {
    int32_t code;
    uint32_t text;
    bool deleteArchive;
  };
  static const Row kRows[] = {
      {DUNZIP_ERR_DAMAGED, 1011, true}, {1, 1040, true},  {3, 1040, true},        {4, 1010, false},
      {5, 1010, false},                 {28, 1012, false}, {29, 1014, true},      {50, 1013, false},
  };
  uint32_t text = 1040;
  bool gone = true;
  for (const Row& r : kRows) {
    if (r.code == code) {
      text = r.text;
      gone = r.deleteArchive;
    }
  }
  Box(Text(text), 1002, MB_OK);
  return gone;
}

int32_t Dunzip(uint32_t function, const std::string& archive, uint32_t member, DunzipMemberInfo* info,
               const std::string& destination, const std::string& status, uint32_t* count) {
  DunzipCommand command{};
  command.size = sizeof command;
  command.function = function;
  command.archive = archive.c_str();
  command.info = info;
  command.member = member;
  command.quiet = 1;
  if (function == DUNZIP_EXTRACT) {
    command.destination = destination.c_str();
    command.overwrite = 1;
    command.progress = ExUnzipProgress;
    command.statusText = status.c_str();
  }
  const int32_t rc = dunzip(&command);
  if (count != nullptr) *count = command.memberCount;
  return rc;
}

// Whether the record lists the member (names compared case-blind).
bool Listed(const ExComponentRecord* r, const char* name) {
  for (const ExComponentFile& f : r->files) {
    if (lstrcmpi(f.name, name) == 0) return true;
  }
  return false;
}

// The most file entries a component record can hold: it is stored as one
// record of the database, which holds at most 65535 bytes.
constexpr uint32_t kMaxComponentFiles = (0xFFFF - 1497) / 307;

// Removes a folder of the install's own and everything in it (links are
// removed, never followed).
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATA found;
  HANDLE find = FindFirstFile(Join(folder, "*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = Join(folder, name);
      if (path.empty()) continue;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(path);
      } else {
        SetFileAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFile(path.c_str());
      }
    } while (FindNextFile(find, &found));
    FindClose(find);
  }
  RemoveDirectory(folder.c_str());
}

// A new, empty folder below QELTEMP where one archive is unpacked. Each
// install stages in its own: unpacking straight into QELTEMP first deleted
// any file of a member's name there, which could be another component's
// archive (or the partial archive of a download that is to go on).
std::string MakeStagingFolder() {
  static uint32_t serial = 0;
  for (uint32_t tries = 0; tries < 1000; ++tries) {
    char name[32];
    snprintf(name, sizeof name, "~INST%04X", static_cast<unsigned>((GetCurrentProcessId() + ++serial) & 0xFFFF));
    const std::string folder = Join(g.tempFolder, name);
    if (folder.empty()) return "";
    if (CreateDirectory(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
  }
  return "";
}

// Where one member goes and whether it is copied; "" when it is not.
std::string MemberTarget(ExAppEntry* e, ExComponent* c, const std::string& name, uint32_t size) {
  ExComponentRecord* r = c->record;
  if ((c->flags & (COMP_SYSTEM_KEEP | COMP_SYSTEM)) != 0) {
    r->flags |= (c->flags & COMP_SYSTEM_KEEP) != 0 ? EXREC_SYSTEM_KEEP : EXREC_SYSTEM;
    const std::string folder = Join(SystemFolder(), c->subfolder);
    const std::string target = Join(folder, name);
    if (IsFile(target.c_str()) == 0) return target;
    const bool older = c->sysVersion.empty() || CompareFileVersion(target.c_str(), c->sysVersion.c_str()) < 0;
    return older && GetModuleHandle(GetFileName(name.c_str())) == nullptr ? target : "";
  }
  if ((c->flags & COMP_SHARED) != 0) {
    r->flags |= EXREC_SHARED;
    const std::string folder = Join(g.sharedFolder, c->subfolder);
    MakePath(folder.c_str());
    return GetFreeDiskSpace(folder.c_str()) >= size ? Join(folder, name) : "";
  }
  return Join(Join(Join(e->record->installFolder, e->record->subfolder), c->subfolder), name);
}

// The base folder a member's target must stay in.
std::string TargetBase(ExAppEntry* e, ExComponent* c) {
  if ((c->flags & (COMP_SYSTEM_KEEP | COMP_SYSTEM)) != 0) return SystemFolder();
  if ((c->flags & COMP_SHARED) != 0) return g.sharedFolder;
  return e->record->installFolder;
}

// Why an archive is refused before anything of it is unpacked: the box the
// member sees (title 1002) and the trace; the archive is deleted.
struct Refusal {
  uint32_t text;
  const char* trace;
};
const Refusal kUnsafeMember = {1011, "InstallApp : Archive Member Not Allowed"};
const Refusal kTooManyMembers = {1040, "InstallApp : Too Many Archive Members"};
const Refusal kLargerThanAnnounced = {1011, "InstallApp : Archive Larger Than Announced"};
const Refusal kLargerThanDisk = {1025, "InstallApp : Not Enough Disk Space To Unzip"};

enum class Outcome { Installed, Failed, SessionEnded };

// The failure of one archive: the box, the archive gone when the box says
// so, and the component's state reset so that it is downloaded again. A
// refusal shows its own box and always deletes the archive.
Outcome ArchiveFailed(ExSession* s, ExAppEntry* e, ExComponent* c, int32_t code, const Refusal* refusal = nullptr) {
  DunzipCloseArchive();  // the library's handle would keep the archive from being deleted
  bool gone = true;
  if (refusal != nullptr) {
    Trace("%s", refusal->trace);
    Box(Text(refusal->text), 1002, MB_OK);
  } else {
    gone = UnzipError(code);
  }
  if (gone) DeleteFile(c->archivePath.c_str());
  // The box pumps messages: when the session ended meanwhile, its component
  // lists are closed and nothing more of it is stored.
  if (s->ended) return Outcome::SessionEnded;
  c->flags &= ~COMP_DOWNLOADED;
  c->record->xfer = XferRecord{};
  c->record->flags |= EXREC_ARCHIVE_ON_DISK;
  StoreComponent(e, c);
  s->state = STATE_IDLE;
  FreeComponentTexts(s);
  CloseForm(GID_FORM_XFER_PROGRESS);
  return Outcome::Failed;
}

struct Member {
  uint32_t index;
  std::string name;
  std::string text;
  uint32_t size;
};

// Describes every member. Before a byte is unpacked the archive must fit:
// what its members declare (each up to 4 GiB, as many as the archive
// holds) is checked against the unpacked size the host announced and the
// free space of QELTEMP, and its files against what the component record
// can list, so that a hostile archive neither fills the disk nor grows the
// record past what can be stored. DUNZIP_OK with no refusal: it fits.
int32_t DescribeMembers(ExComponent* c, uint32_t count, std::vector<Member>* members, const Refusal** refusal) {
  uint64_t total = 0;
  size_t unlisted = 0;
  for (uint32_t n = 0; n < count; ++n) {
    DunzipMemberInfo info{};
    const int32_t rc = Dunzip(DUNZIP_DESCRIBE, c->archivePath, n, &info, "", "", nullptr);
    if (rc != DUNZIP_OK) return rc;
    if ((info.flags & DUNZIP_MEMBER_FOLDER) != 0) continue;
    if (members->size() >= kMaxComponentFiles) {
      *refusal = &kTooManyMembers;
      return DUNZIP_OK;
    }
    if (!Listed(c->record, info.name)) ++unlisted;
    total += info.size;
    members->push_back({n, info.name, info.text, info.size});
  }
  if (c->record->files.size() + unlisted > kMaxComponentFiles) {
    *refusal = &kTooManyMembers;
  } else if (c->unpackedSize != 0 && total > c->unpackedSize) {
    *refusal = &kLargerThanAnnounced;
  } else if (total > GetFreeDiskSpace(g.tempFolder)) {
    *refusal = &kLargerThanDisk;
  }
  return DUNZIP_OK;
}

// Unpacks and places one component's archive.
Outcome InstallOne(ExSession* s, ExAppEntry* e, ExComponent* c, uint32_t done, uint32_t total) {
  ExComponentRecord* r = c->record;
  if (c->archivePath.empty() && (r->flags & EXREC_DOWNLOADED) != 0) c->archivePath = Join(r->xfer.folder, r->xfer.fileName);
  if (IsValidDir(g.tempFolder) == 0) MakePath(g.tempFolder);
  // Only an archive the engine wrote into QELTEMP, of the size the host
  // announced, is unpacked.
  if (c->archivePath.empty() || !IsInside(c->archivePath, g.tempFolder)) {
    Trace("InstallApp : Archive Outside QELTEMP");
    return ArchiveFailed(s, e, c, DUNZIP_ERR_OPEN);
  }
  if (QELGetFileSize(c->archivePath.c_str()) != c->archiveSize) return ArchiveFailed(s, e, c, DUNZIP_ERR_DAMAGED);
  uint32_t count = 0;
  int32_t rc = Dunzip(DUNZIP_OPEN, c->archivePath, 0, nullptr, "", "", &count);
  std::vector<Member> members;
  const Refusal* refusal = nullptr;
  if (rc == DUNZIP_OK) rc = DescribeMembers(c, count, &members, &refusal);
  // An unsafe archive is told to the member too, not only to the host.
  if (rc == DUNZIP_ERR_UNSAFE_MEMBER) refusal = &kUnsafeMember;
  if (refusal != nullptr) return ArchiveFailed(s, e, c, 0, refusal);
  if (rc != DUNZIP_OK) return ArchiveFailed(s, e, c, rc);
  const std::string title = e->record != nullptr ? e->record->title : "";
  ShowInstallProgress("Installing " + std::string(GetFileName(c->archivePath.c_str())), title,
                      total != 0 ? done * 100 / total : 0);
  if ((c->flags & COMP_LOG_OFF) != 0) s->runtime |= RUN_LOG_OFF;

  // Every member is unpacked into the install's own staging folder first:
  // a damaged member (a bad CRC, a wrong size) fails the archive before
  // anything is placed.
  const std::string staging = MakeStagingFolder();
  if (staging.empty()) return ArchiveFailed(s, e, c, DUNZIP_ERR_CREATE);
  ExSession* const outer = g.unzipping;
  for (const Member& m : members) {
    g.unzipping = s;
    rc = Dunzip(DUNZIP_EXTRACT, c->archivePath, m.index, nullptr, staging, "Now unzipping " + m.name, nullptr);
    g.unzipping = outer;
    // The progress callback pumps messages: the session may have ended.
    if (s->ended || rc != DUNZIP_OK) break;
  }
  if (s->ended) {
    // Nothing is placed and nothing of the session is stored; the archive
    // stays for a later session to install.
    Trace("InstallApp : Session Ended During Install");
    DunzipCloseArchive();
    RemoveTree(staging);
    CloseForm(GID_FORM_XFER_PROGRESS);
    return Outcome::SessionEnded;
  }
  if (rc != DUNZIP_OK) {
    RemoveTree(staging);
    return ArchiveFailed(s, e, c, rc);
  }
  for (const Member& m : members) {
    if (!Listed(r, m.name.c_str())) AddComponentFile(r, m.name.c_str(), m.text.c_str(), m.size);
  }
  const std::string base = TargetBase(e, c);
  for (const Member& m : members) {
    const std::string target = MemberTarget(e, c, m.name, m.size);
    if (!target.empty() && IsInside(target, base)) {
      char folder[MAX_PATH] = {};
      GetFileSpecPath(target.c_str(), folder);
      MakePath(folder);
      SetFileAttributes(target.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!CopyFile(Join(staging, m.name).c_str(), target.c_str(), FALSE)) {
        Trace("InstallApp : %s not copied", target.c_str());
      }
    }
  }
  RemoveTree(staging);
  if (!c->setupApp.empty()) {
    const std::string folder = (c->flags & COMP_SYSTEM_KEEP) != 0
                                   ? Join(SystemFolder(), c->subfolder)
                                   : Join(Join(Join(e->record->installFolder, e->record->subfolder), c->subfolder), "");
    CopyField(r->setupPath, Join(folder, c->setupApp).c_str());
    r->flags |= EXREC_SETUP_PENDING;
  }
  CopyField(r->subfolder, c->subfolder.c_str());
  DunzipCloseArchive();
  DeleteFile(c->archivePath.c_str());
  r->flags &= ~(EXREC_ARCHIVE_ON_DISK | EXREC_DOWNLOADED);
  StoreComponent(e, c);
  return Outcome::Installed;
}

}  // namespace

uint32_t InstallArchives(ExSession* s) {
  uint32_t total = 0, done = 0;
  for (ExAppEntry* e = s->first; e != nullptr; e = e->next) {
    for (ExComponent* c = e->first; c != nullptr; c = c->next) total += (c->flags & COMP_DOWNLOADED) != 0 ? 1 : 0;
  }
  s->installing = true;
  Outcome outcome = Outcome::Installed;
  for (ExAppEntry* e = s->first; e != nullptr && outcome == Outcome::Installed; e = e->next) {
    if (e->record == nullptr) continue;
    if (e->listSlot == 0) e->listSlot = OpenComponentList(e->appId, false);
    for (ExComponent* c = e->first; c != nullptr && outcome == Outcome::Installed; c = c->next) {
      if ((c->flags & COMP_DOWNLOADED) == 0 || c->record == nullptr ||
          (c->record->flags & (EXREC_DOWNLOADED | EXREC_ARCHIVE_ON_DISK)) == 0) {
        continue;
      }
      outcome = InstallOne(s, e, c, done++, total);
    }
  }
  s->installing = false;
  if (outcome != Outcome::Installed) return 0;
  CloseForm(GID_FORM_XFER_PROGRESS);
  return 1;
}

}  // namespace qelbridge

using namespace qelbridge;

// DUNZIP32's progress callback: keeps the progress form up to date and the
// client's windows alive while an archive is unpacked.
int32_t ExUnzipProgress(uint32_t, uint32_t percent, const char* text) {
  if (!FormOpen(GID_FORM_XFER_PROGRESS)) {
    OpenForm(GID_FORM_XFER_PROGRESS);
    FormValue(GID_FORM_XFER_PROGRESS, 5, DSP_SET_INVISIBLE, 1);
    FormValue(GID_FORM_XFER_PROGRESS, 7, DSP_SET_INVISIBLE, 1);
  }
  if (text != nullptr) FormText(GID_FORM_XFER_PROGRESS, 4, DSP_SET_TEXT, text);
  FormValue(GID_FORM_XFER_PROGRESS, 3, DSP_SET_CURRENT_VALUE, percent);
  ExSession* const unzipping = g.unzipping;
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (g.mdiClient != nullptr && TranslateMDISysAccel(g.mdiClient, &m)) continue;
    if (g.env != nullptr && g.env->hAccel != nullptr && g.frame != nullptr &&
        TranslateAccelerator(g.frame, g.env->hAccel, &m)) {
      continue;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  // A session that ended while its messages ran stops the unpacking.
  return unzipping != nullptr && unzipping->ended ? 1 : 0;
}
