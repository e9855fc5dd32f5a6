// The version check of an install session: settling each application's
// install folder, deciding which components must be downloaded, removing
// the components the host no longer lists, and the version comparisons.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge_internal.h"
#include "qel/atoms.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"

namespace qelbridge {

// ---- Versions -----------------------------------------------------------------------

int32_t CompareVersionText(const char* a, const char* b) {
  for (int part = 0; part < 4; ++part) {
    const long x = a != nullptr && *a != '\0' ? atol(a) : 0;
    const long y = b != nullptr && *b != '\0' ? atol(b) : 0;
    if (x != y) return x < y ? -1 : 1;
    for (const char** p : {&a, &b}) {
      if (*p == nullptr) continue;
      const char* dot = strchr(*p, '.');
      *p = dot != nullptr ? dot + 1 : nullptr;
    }
  }
  return 0;
}

int32_t CompareFileVersion(const char* path, const char* required) {
  if (required == nullptr || required[0] == '\0') return 1;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSize(path, &handle);
  if (size == 0) return -1;
  std::vector<uint8_t> block(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfo(path, handle, size, block.data()) ||
      !VerQueryValue(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || length < sizeof *info) {
    return -1;
  }
  // Each part keeps its 16 bits: a file of 4.0.1234.5 meets a required
  // 4.0.1234.5 (parts cut to 8 bits would read 4.0.210.5 and fetch the
  // component again at every check).
  char text[48];
  snprintf(text, sizeof text, "%u.%u.%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
           HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
  return CompareVersionText(text, required);
}

std::string ProgramPath(const ExAppRecord& r) {
  if (r.installFolder[0] == '\0' || !IsPlainRelative(r.subfolder, true) || !IsPlainRelative(r.program, false)) {
    return "";
  }
  return Join(Join(r.installFolder, r.subfolder), r.program);
}

namespace {

uint64_t FreeSpace(const std::string& path) {
  const uint64_t space = GetFreeDiskSpace(path.c_str());
  return space > 0xFFFFFFFFu ? 0xFFFFFFFFu : space;
}

// Whether a file of a component needs the component downloaded: missing,
// or older than the required version while no module of its name runs.
bool FileWantsDownload(const std::string& path, const std::string& name, const ExComponent* c) {
  if (path.empty() || IsFile(path.c_str()) == 0) return true;
  return CompareFileVersion(path.c_str(), c->sysVersion.c_str()) < 0 && GetModuleHandle(name.c_str()) == nullptr;
}

// Where a file of a component lives.
std::string FilePlace(const ExAppEntry* e, const ExComponent* c, const std::string& name) {
  if (!IsPlainRelative(name, false)) return "";
  if ((c->flags & (COMP_SYSTEM_KEEP | COMP_SYSTEM)) != 0) {
    const std::string folder = (c->flags & COMP_SYSTEM_NO_SUBFOLDER) != 0 ? SystemFolder()
                                                                          : Join(SystemFolder(), c->subfolder);
    return Join(folder, c->sysFile.empty() ? name : c->sysFile);
  }
  if (e->record == nullptr || e->record->installFolder[0] == '\0' || !IsPlainRelative(e->record->subfolder, true)) {
    return "";
  }
  return Join(Join(Join(e->record->installFolder, e->record->subfolder), c->subfolder), name);
}

struct ListedRecord {
  uint32_t key;
  ExComponentRecord record;
};
std::vector<ListedRecord>* g_listing = nullptr;

uint32_t CollectRecord(const DbRecordHeader* header, const void* data) {
  ExComponentRecord record;
  if (header != nullptr && data != nullptr &&
      ReadComponentRecord(static_cast<const uint8_t*>(data), header->length, &record)) {
    g_listing->push_back({header->gid, record});
  }
  return 1;
}

// A stored record belongs to a component of the session by its component
// id, or, for a record without one, by the file id of its transfer.
bool Listed(const ExAppEntry* e, const ExComponentRecord& r) {
  for (const ExComponent* c = e->first; c != nullptr; c = c->next) {
    if (r.componentId != 0 ? r.componentId == c->componentId : r.xfer.fileId == c->fileId) return true;
  }
  return false;
}

// Removes the records (and the files) of components the session no longer
// lists for the application.
void PurgeComponents(ExAppEntry* e) {
  // An entry that lists no component (a launch alone) says nothing about
  // which components stay: removing every one would delete an installed
  // application's files on a mere launch.
  if (e->record == nullptr || e->listSlot == 0 || e->first == nullptr) return;
  std::vector<ListedRecord> records;
  g_listing = &records;
  List_EnumItems(LIST_APP_COMPONENTS + e->appId, CollectRecord);
  g_listing = nullptr;
  for (const ListedRecord& l : records) {
    if (Listed(e, l.record)) continue;
    List_Delete(e->listSlot, l.key);
    if ((l.record.flags & EXREC_SYSTEM_KEEP) != 0) continue;
    std::string folder;
    if ((l.record.flags & EXREC_SYSTEM) != 0) {
      folder = SystemFolder();
    } else if ((l.record.flags & EXREC_SHARED) != 0) {
      folder = g.sharedFolder;
    } else if (IsPlainRelative(e->record->subfolder, true)) {
      folder = Join(e->record->installFolder, e->record->subfolder);
    }
    if (folder.empty() || !IsPlainRelative(l.record.subfolder, true)) continue;
    folder = Join(folder, l.record.subfolder);
    for (const ExComponentFile& f : l.record.files) {
      // Names out of a stored record are joined only when they stay below.
      if (!IsPlainRelative(f.name, false)) continue;
      const std::string path = Join(folder, f.name);
      if (!path.empty()) DeleteFile(path.c_str());
    }
  }
}

bool ArchiveWritable(const XferRecord& x) {
  const std::string path = Join(x.folder, x.fileName);
  if (x.fileName[0] == '\0' || path.empty()) return false;
  HANDLE h = CreateFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool MustDownload(ExAppEntry* e, ExComponent* c) {
  if ((c->flags & COMP_ALWAYS) != 0) return true;
  ExComponentRecord* r = c->record;
  if (r != nullptr && (r->flags & EXREC_ARCHIVE_ON_DISK) != 0) {
    if (!ArchiveWritable(r->xfer)) r->flags &= ~EXREC_ARCHIVE_ON_DISK;
    return true;
  }
  if (r != nullptr && (r->flags & EXREC_DOWNLOADED) != 0) {
    const std::string path = Join(r->xfer.folder, r->xfer.fileName);
    if (r->xfer.fileName[0] != '\0' && IsFile(path.c_str()) != 0 && QELGetFileSize(path.c_str()) == r->xfer.size) {
      c->flags |= COMP_COMPLETE_ON_DISK;
      r->flags |= EXREC_ARCHIVE_ON_DISK;
    }
    return true;
  }
  if (r != nullptr) {
    if (r->files.empty()) return true;
    for (const ExComponentFile& f : r->files) {
      if (FileWantsDownload(FilePlace(e, c, f.name), GetFileName(f.name), c)) return true;
    }
    return false;
  }
  if ((c->flags & (COMP_SYSTEM_KEEP | COMP_SYSTEM)) != 0) {
    return c->sysFile.empty() || FileWantsDownload(FilePlace(e, c, c->sysFile), c->sysFile, c);
  }
  return true;
}

// Ends the versioning with a failure: the box (when given), the stream's
// result and the session's end.
void Refuse(BridgeContext* ctx, ExSession* s, uint32_t boxId, const char* text, uint32_t result = ATOM_RC_CLOSE) {
  // The box pumps messages, which may end the session: it is looked up
  // again by its id afterwards instead of being read.
  const uint32_t id = s->id;
  if (boxId != 0) Box(Text(boxId), 1002, MB_OK);
  ctx->kit.result = result;
  ExSession* live = FindSession(id);
  if (live != nullptr && g.current == live) g.current = nullptr;
  AbortSession(id, text);
}

// Splits a located folder into install folder and subfolder.
void TakeLocatedFolder(ExAppRecord* r, const std::string& folder) {
  const size_t slash = folder.rfind('\\');
  if (slash == std::string::npos || slash == 0) {
    CopyField(r->installFolder, folder.c_str());
    CopyField(r->subfolder, "");
    return;
  }
  CopyField(r->installFolder, folder.substr(0, slash).c_str());
  CopyField(r->subfolder, folder.substr(slash + 1).c_str());
}

// First pass for one entry: its install folder. False when the session
// ended.
bool SettleFolder(BridgeContext* ctx, ExSession* s, ExAppEntry* e) {
  ExAppRecord* r = e->record;
  // The locate and install dialogs pump messages: a session that ended
  // meanwhile (and its entries) is not read after them.
  const uint32_t id = s->id;
  const auto ended = [&] { return FindSession(id) != s; };
  const std::string program = ProgramPath(*r);
  if ((r->flags & EXAPP_IN_CLIENT_FOLDER) != 0) {
    CopyField(r->installFolder, LoaderGetAppPath());
    return true;
  }
  if ((r->flags & EXAPP_LAUNCHED_BEFORE) != 0 && IsFile(program.c_str()) == 0) {
    std::string path = program, folder;
    const int rc = LocateApp(path, folder, e->appId);
    if (ended()) return false;
    if (rc == 2) return Refuse(ctx, s, 0, "Locate Cancel Pressed."), false;
    if (rc == 7) {
      if ((r->flags & EXAPP_LOCATE_WHEN_MISSING) != 0) {
        return Refuse(ctx, s, 1006, "PerformVersioning : Unknown dialog return value."), false;
      }
      std::string chosen = r->installFolder;
      const int answer = InstallDialog(r->title, chosen);
      if (ended()) return false;
      if (answer == 2) return Refuse(ctx, s, 1006, "Install cancelled by user"), false;
      if (answer != 1) return Refuse(ctx, s, 1023, "Install dialog failed to open."), false;
      CopyField(r->installFolder, chosen.c_str());
      CopyField(r->subfolder, "");
      r->flags &= ~EXAPP_LAUNCHED_BEFORE;
    } else {
      if (IsFile(Join(folder, r->program).c_str()) == 0) return Refuse(ctx, s, 0, "App Not Found."), false;
      TakeLocatedFolder(r, folder);
    }
    StoreAppRecord(*r);
    return true;
  }
  if ((r->location & EXAPP_FOLDER_SETTLED) == 0) {
    if ((r->flags & EXAPP_LOCATE_WHEN_MISSING) != 0) {
      std::string path = program, folder;
      const int rc = LocateApp(path, folder, e->appId);
      if (ended()) return false;
      if (rc != 1) return Refuse(ctx, s, 1006, "User cancelled locate."), false;
      if (IsFile(Join(folder, r->program).c_str()) == 0) return Refuse(ctx, s, 0, "Located file not found."), false;
      TakeLocatedFolder(r, folder);
    } else {
      char drive[3] = {static_cast<char>(GetCurrentDrive()), ':', '\0'};
      std::string chosen = Join(Join(std::string(drive) + r->installFolder, ""), r->subfolder);
      const int answer = InstallDialog(r->title, chosen);
      if (ended()) return false;
      if (answer == 2) return Refuse(ctx, s, 1006, "Dialog cancelled", ATOM_RC_ERROR), false;
      if (answer != 1) return Refuse(ctx, s, 1023, "Install dialog failed to open."), false;
      CopyField(r->installFolder, chosen.c_str());
      CopyField(r->subfolder, "");
    }
  }
  CheckComponents(s, e);
  uint64_t zipped = 0, unzipped = 0;
  for (const ExComponent* c = e->first; c != nullptr; c = c->next) {
    if ((c->flags & COMP_MUST_DOWNLOAD) == 0) continue;
    zipped += c->archiveSize;
    unzipped += c->unpackedSize;
  }
  if (FreeSpace(LoaderGetAppPath()) < zipped) {
    return Refuse(ctx, s, 1024, "Not enough disk space for zipped files."), false;
  }
  if (FreeSpace(r->installFolder) < unzipped) {
    return Refuse(ctx, s, 1025, "Not enough disk space for unzipped files"), false;
  }
  if ((r->location & EXAPP_FOLDER_SETTLED) == 0) {
    r->location |= EXAPP_FOLDER_SETTLED;
    StoreAppRecord(*r);
  }
  return true;
}

}  // namespace

uint32_t CheckComponents(ExSession*, ExAppEntry* e) {
  if (e->listSlot == 0) e->listSlot = OpenComponentList(e->appId, false);
  PurgeComponents(e);
  uint32_t count = 0;
  for (ExComponent* c = e->first; c != nullptr; c = c->next) {
    bool must = true;
    if (e->listSlot != 0) {
      if (c->record == nullptr) c->record = LoadComponentRecord(e->listSlot, ComponentKey(c));
      must = MustDownload(e, c);
    }
    if (must) {
      c->flags |= COMP_MUST_DOWNLOAD;
      ++count;
    } else {
      c->flags |= COMP_UP_TO_DATE;
      c->flags &= ~COMP_MUST_DOWNLOAD;
    }
  }
  e->toDownload = count;
  return count;
}

void PerformVersioning(BridgeContext* ctx) {
  ExSession* s = FindSession(ctx->sessionId);
  if (s == nullptr) {
    Trace("No context found.");
    ctx->kit.result = ATOM_RC_CLOSE;
    return;
  }
  const uint32_t id = s->id;
  for (ExAppEntry* e = s->first; e != nullptr; e = e->next) {
    s->current = e;
    if (e->record == nullptr) continue;  // not installed: nothing to settle
    if (!SettleFolder(ctx, s, e)) return;
  }
  for (ExAppEntry* e = s->first; e != nullptr; e = e->next) {
    if (e->record == nullptr) continue;
    if (CheckComponents(s, e) == 0 || (e->record->flags & EXAPP_LAUNCHED_BEFORE) == 0) continue;
    char text[1024];
    snprintf(text, sizeof text, Text(1031).c_str(), e->record->title);
    const bool yes = Box(text, 1002, MB_YESNO) == IDYES;
    // The box pumps messages: the session may have ended meanwhile.
    if (FindSession(id) != s) return;
    if (!yes) return Refuse(ctx, s, 1006, "Updated rejected by user.");
  }
  if (StartDownload(s) != 0) return;
  s = FindSession(id);
  if (s == nullptr || s->first == nullptr) return;
  s->current = s->first;
  s->current->inWork = s->current->first;
  RunNextSetup(s);
}

}  // namespace qelbridge
