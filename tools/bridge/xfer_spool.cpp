// The spool list ("spool.lst", list 997): spooled downloads keep their
// transfer record there after every packet, so that a download offered
// again ("tc") can go on from the block where it stopped.
#include <cstdio>
#include <cstring>

#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "xfer_internal.h"

namespace qelbridge {

namespace {

// These select one operation per call; SpoolFileOp compares them whole, so they can't be combined
// as bits.
enum : uint32_t { SPOOL_DISK_SPACE = 1, SPOOL_EXISTS = 2, SPOOL_DELETE = 4 };

// Fails alike for a closed list, a file id of 0, a missing entry and bytes that XferRecordRead
// rejects; the record may be used only on true.
bool LoadSpooled(uint32_t fileId, XferRecord* record) {
  if (x.spoolSlot == 0 || fileId == 0) return false;
  uint8_t bytes[XFER_RECORD_SIZE];
  uint32_t length = 0;
  if (List_GetSized(x.spoolSlot, fileId, bytes, sizeof bytes, &length) == nullptr) return false;
  return XferRecordRead(bytes, length, record);
}

std::string SpoolPath(const XferRecord& r) {
  char path[MAX_PATH] = {};
  BuildFQPath(path, const_cast<char*>(r.folder), r.fileName);
  return path;
}

// One operation on the spool file of a record. A record's folder and name
// come from the stored list: its file is touched only inside the spool
// folder.
uint32_t SpoolFileOp(const XferRecord& r, uint32_t op) {
  const std::string path = SpoolPath(r);
  switch (op) {
    case SPOOL_DISK_SPACE:
      return VerifyDiskSpace(path.c_str(), 1, r.size);
    case SPOOL_EXISTS:
      return IsFile(path.c_str());
    case SPOOL_DELETE:
      if (r.fileName[0] != '\0' && IsInside(path, SpoolFolder())) DeleteFile(path.c_str());
      // The list entry goes even when the file was left alone because its path lies outside the
      // spool folder, so a bad record does not linger.
      if (x.spoolSlot != 0) List_Delete(x.spoolSlot, r.fileId);
      return 1;
    default:
      return 0;
  }
}

// Points the record at its spool file, replacing its folder and name. The name is the file id in
// eight hex digits, so id 0x1A2B gives 00001a2b.spl and the same download maps to the same file.
// Returns 0 when the disk space check fails.
uint32_t SpoolPrepare(XferRecord* r) {
  const std::string folder = SpoolFolder();
  MakePath(folder.c_str());
  CopyField(r->folder, folder.c_str());
  char name[16];
  snprintf(name, sizeof name, "%08x.spl", r->fileId);
  CopyField(r->fileName, name);
  return SpoolFileOp(*r, SPOOL_DISK_SPACE);
}

}  // namespace

std::string SpoolFolder() { return Join(LoaderGetAppPath(), "spool"); }

void SpoolOpen() {
  List_Create("spool.lst", LIST_SPOOL, 0);
  x.spoolSlot = List_Open(LIST_SPOOL);
  char folder[MAX_PATH] = {};
  // An unset or empty download folder is filled with the current directory.
  if (DB_GetStringSized(GID_DOWNLOAD_FOLDER, folder, sizeof folder) == nullptr || folder[0] == '\0') {
    const char* current = QELGetCurrentDirectory('C');
    DB_Put(GID_DOWNLOAD_FOLDER, current, static_cast<uint32_t>(strlen(current)));
  }
}

void SpoolClose() {
  if (x.spoolSlot != 0) List_Close(x.spoolSlot);
  // A slot of 0 means no open list; the other spool functions test for it and skip the list.
  x.spoolSlot = 0;
}

// Decode calls this after flushing the buffer, so the stored byte count and block number do not
// run ahead of what the file holds.
void SpoolStore(const XferRecord& record) {
  if (x.spoolSlot == 0) return;
  uint8_t bytes[XFER_RECORD_SIZE];
  XferRecordWrite(record, bytes);
  List_Put(x.spoolSlot, record.fileId, bytes, sizeof bytes);
}

// Drops the entry but keeps the file, whereas SpoolDelete removes both.
void SpoolForget(uint32_t fileId) {
  if (x.spoolSlot != 0) List_Delete(x.spoolSlot, fileId);
}

void SpoolDelete(uint32_t fileId) {
  XferRecord r;
  if (LoadSpooled(fileId, &r)) SpoolFileOp(r, SPOOL_DELETE);
}

void SpoolCheck(const uint8_t* entry, uint32_t length) {
  // Checked first, because the next step overwrites x.record, which a running transfer is still
  // using.
  if (x.running) {
    QEmsg(Text(4032).c_str(), Text(4022).c_str(), MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
    return;
  }
  RecordFromEntry(entry, length, &x.record);
  XferRecord stored;
  if (LoadSpooled(x.record.fileId, &stored)) {
    // Only a download still marked open, with its file present, can go on. A completed one has
    // lost that mark, so its leftovers are deleted and it starts afresh.
    if ((stored.flags & XFER_FLAG_OPEN) != 0 && SpoolFileOp(stored, SPOOL_EXISTS) != 0) {
      const int answer = QEmsg(Text(4027).c_str(), Text(4022).c_str(), MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL);
      if (answer == IDYES) {
        if (SpoolFileOp(stored, SPOOL_DISK_SPACE) == 0) {
          QEmsg(Text(4034).c_str(), Text(4022).c_str(), MB_OK);
          return;
        }
        // Both flags must be up before the request: with resume set, XferBegin opens the existing
        // file rather than creating it anew, and keeps the block counter. If the request fails,
        // they are taken back.
        x.spool = true;
        x.resume = true;
        x.blockCounter = stored.blockNumber;
        const bool sent = XferRequest(stored) != 0;
        x.resume = sent;
        x.spool = sent;
        return;
      }
    }
    Trace("Cleaning up lost spool file:%s", stored.fileName);
    SpoolFileOp(stored, SPOOL_DELETE);
  }
  // This runs after any old entry and file are gone, since the new spool file may have the same
  // name.
  if (SpoolPrepare(&x.record) == 0) {
    QEmsg(Text(4035).c_str(), Text(4022).c_str(), MB_OK);
    return;
  }
  x.record.flags |= XFER_FLAG_SPOOLED;
  x.spool = true;
  x.spool = XferRequest(x.record) != 0;
}

}  // namespace qelbridge
