// Stashery compaction.
//
// Three methods, chosen by free disk space as before:
// - copying: every live block is appended to a new file beside the old one
//   (the old name with "$" as its last character), then the table and the
//   header; the new file is flushed and renamed over the old one in one step.
// - in place (a consistent file): the table is written at the end of the
//   file when it is not there yet, then every block slides down to the end
//   of the one before it. A block is written to its new place and named
//   there by its table entry before its old place is given up; when the
//   places overlap it goes through the end of the file first. The file is
//   cut only behind the last live block.
// - rebuilt (a file whose sizes do not add up): the same slide, with the
//   gaps found from the item table instead of the free list. It takes the
//   place of a reverse copy that cut the old file before its blocks were
//   safe in the new one.
#include "compaction.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files.h"
#include "org_strings.h"
#include "outside_calls.h"
#include "qel/display.h"
#include "qel/byte_io.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/global_env.h"
#include "qel/msgbox.h"
#include "qel/settings.h"
#include "qel/timer_event.h"
#include "store_file.h"
#include "windows.h"

namespace org {

namespace {

constexpr uint32_t kGidSizeLimitMb = 0x14000123;
constexpr uint32_t kGidOfferPercent = 0x14000124;
constexpr uint64_t kSmallLiveSize = 2000001;
constexpr uint64_t kExtraForLarge = 1000000;
constexpr uint32_t kRidText = 1;
constexpr uint32_t kRidGauge = 2;

struct State {
  bool goOn = false;
  uint32_t error = 0;
  uint32_t total = 1;
  uint32_t percent = 0;
  bool errorShown = false;
  CompactMethod method = kMethodNone;
};
State g_state;

// One block the table names: an item's data (item > 0) or the table (0).
struct LiveBlock {
  uint32_t item;
  uint32_t offset;
  uint32_t size;  // header included
};

std::string Trimmed(const char* name) {
  std::string s = name != nullptr ? name : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void ShowError(uint32_t code, const char* screenName) {
  std::string name = Trimmed(screenName);
  uint32_t id;
  uint32_t icon;
  switch (code) {
    case kCompactNoFile:
    case kCompactNoFile2: id = kStrNoStashery, icon = MB_ICONHAND; break;
    case kCompactBadMagic: id = kStrCannotOpenStashery, icon = MB_ICONHAND; break;
    case kCompactNothing: id = kStrCompactNothing, icon = 0; break;
    case kCompactNoMemory: id = kStrLowMemory, icon = MB_ICONASTERISK; break;
    case kCompactDamaged: id = kStrStasheryDamaged, icon = MB_ICONHAND; break;
    default: id = kStrCompactError, icon = MB_ICONHAND; break;
  }
  FormattedQEmsg(OrgString(kStrTitle), MB_OK | icon, OrgString(id), name.c_str());
}

// A failure inside a pass: shown once per run, and the pass goes on.
void PassError(uint32_t code, const char* screenName) {
  g_state.error = code;
  if (g_state.errorShown) return;
  g_state.errorShown = true;
  ShowError(code, screenName);
}

void Progress(uint32_t done) {
  uint32_t total = std::max<uint32_t>(g_state.total, 1);
  g_state.percent = std::min(done, total - 1) * 100 / total;
  DisplayObject(MSG_DISPLAY_SET_CURRENT_VALUE, kFormCompactProgress, kRidGauge, g_state.percent);
}

void Pump(uint32_t step) {
  if (step % 10 == 0) ProcessMessages(1);
}

VmStore* NewStore(const std::string& path, bool exclusive, bool readOnly) {
  VmStore* s = new VmStore;
  s->path = path;
  s->exclusive = exclusive;
  s->readOnly = readOnly;
  return s;
}

void CloseStore(VmStore* s) {
  if (s == nullptr) return;
  StoreCloseHandle(s);
  delete s;
}

// Opens the file for compaction (exclusively) or for measuring (shared,
// reading only) and reads its header and table. kCompactOk with *out set.
uint32_t OpenStore(const std::string& path, bool exclusive, VmStore** out) {
  *out = nullptr;
  std::string p = Trimmed(path.c_str());
  if (p.empty()) return kCompactEmptyPath;
  VmStore* s = NewStore(p, false, !exclusive);
  if (!StoreOpenHandle(s)) {
    CloseStore(s);
    return kCompactNoFile;
  }
  if (exclusive) {
    StoreCloseHandle(s);
    ProcessMessages(1);
    s->exclusive = true;
    if (!StoreOpenHandle(s)) {
      CloseStore(s);
      return kCompactLocked;
    }
  }
  if (!StoreReadAt(s, 0, s->headerBytes, kVmHeaderSize) ||
      !DecodeVmHeader(s->headerBytes, kVmHeaderSize, &s->header)) {
    CloseStore(s);
    return kCompactBadMagic;
  }
  if (!StoreLoadTable(s)) {
    CloseStore(s);
    return kCompactDamaged;
  }
  *out = s;
  return kCompactOk;
}

// The live blocks in offset order (the table's block included). Items whose
// block is damaged are listed in *damaged (when given) and left out; a
// block whose header cannot be read at all sets *unreadable (when given):
// it may well be sound, so it is not taken for damaged.
std::vector<LiveBlock> LiveBlocks(VmStore* s, std::vector<uint32_t>* damaged = nullptr, bool* unreadable = nullptr) {
  std::vector<LiveBlock> blocks;
  for (uint32_t i = 1; i < s->table.size(); ++i) {
    uint32_t e = s->table[i];
    if (e <= kVmEntryAllocated) continue;
    uint32_t length = 0;
    BlockState state = StoreBlockCheck(s, e, i, &length);
    if (state == kBlockUnreadable) {
      if (unreadable != nullptr) *unreadable = true;
      continue;
    }
    if (state == kBlockDamaged) {
      if (damaged != nullptr) damaged->push_back(i);
      continue;
    }
    blocks.push_back({i, e, kVmBlockHeaderSize + length});
  }
  if (s->header.tableOffset != 0) blocks.push_back({0, s->header.tableOffset, kVmBlockHeaderSize + s->tablePayload});
  std::sort(blocks.begin(), blocks.end(), [](const LiveBlock& a, const LiveBlock& b) { return a.offset < b.offset; });
  return blocks;
}

void Measure(VmStore* s, CompactFigures* f) {
  f->fileSize = s->fileSize;
  // The free list as the file holds it (the slide never relies on it).
  std::vector<uint8_t> bytes(2 + 8u * s->header.capacity);
  f->freeListed = 0;
  bool listRead = StoreReadAt(s, kVmFreeListOffset, bytes.data(), static_cast<uint32_t>(bytes.size()));
  bool sound = false;
  if (listRead) {
    qel::ByteReader r(bytes);
    uint16_t count = r.u16le();
    if (count <= s->header.capacity) {
      for (uint16_t i = 0; i < count; ++i) {
        r.u32le();
        f->freeListed += r.u32le();
      }
      s->freeLoaded = false;
      s->freeList.clear();
      StoreLoadFreeList(s);  // rebuilds (and so marks dirty) when the list is unsound
      sound = !s->freeDirty;
    }
  }
  // The blocks are judged with the free list at hand: a block whose length
  // reaches into free space is damaged, as the store itself judges it.
  f->liveSize = VmDataStart(s->header.capacity);
  f->unreadable = false;
  for (const LiveBlock& b : LiveBlocks(s, nullptr, &f->unreadable)) f->liveSize += b.size;
  f->consistent = sound && f->fileSize == f->liveSize + f->freeListed;
}

// ---- Copying ---------------------------------------------------------------------

uint32_t CompactByCopy(VmStore* old, const std::string& path, const char* screenName) {
  std::string newPath = path;
  newPath.back() = '$';
  if (!VMCreateFile(newPath.c_str())) {
    ShowError(kCompactDamaged, screenName);
    return 0;
  }
  VmStore* copy = NewStore(newPath, true, false);
  if (!StoreOpenHandle(copy)) {
    CloseStore(copy);
    DeleteFile(newPath.c_str());
    ShowError(kCompactDamaged, screenName);
    return 0;
  }
  // The new file's free-list area has the old header's capacity, so its
  // blocks start where the header says they do.
  std::vector<uint8_t> start(VmDataStart(old->header.capacity), 0);
  std::memcpy(start.data(), old->headerBytes, kVmHeaderSize);
  if (!StoreWriteAt(copy, 0, start.data(), static_cast<uint32_t>(start.size())) ||
      !StoreTruncate(copy, start.size())) {
    CloseStore(copy);
    DeleteFile(newPath.c_str());
    ShowError(kCompactDamaged, screenName);
    return 0;
  }
  std::vector<uint32_t> table = old->table;
  std::vector<LiveBlock> blocks;
  for (uint32_t i = 1; i < table.size(); ++i) {
    if (table[i] > kVmEntryAllocated) blocks.push_back({i, table[i], 0});
  }
  g_state.total = static_cast<uint32_t>(blocks.size());
  bool ok = true;
  uint64_t end = copy->fileSize;
  std::vector<uint8_t> buffer;
  uint32_t done = 0;
  for (const LiveBlock& b : blocks) {
    Pump(done);
    if (!g_state.goOn) {
      ok = false;
      break;
    }
    uint32_t length = 0;
    BlockState state = StoreBlockCheck(old, b.offset, b.item, &length);
    if (state == kBlockDamaged) {
      table[b.item] = kVmEntryFree;  // its data was lost before; the rest survives
      continue;
    }
    buffer.resize(kVmBlockHeaderSize + static_cast<size_t>(length));
    if (state != kBlockSound || !StoreReadAt(old, b.offset, buffer.data(), static_cast<uint32_t>(buffer.size())) ||
        !StoreWriteAt(copy, end, buffer.data(), static_cast<uint32_t>(buffer.size()))) {
      PassError(kCompactDamaged, screenName);
      ok = false;
      break;
    }
    table[b.item] = static_cast<uint32_t>(end);
    end += buffer.size();
    Progress(++done);
  }
  if (ok) {
    std::vector<uint8_t> payload(4 + 4 * table.size());
    qel::ByteWriter w(payload);
    w.u32le(static_cast<uint32_t>(table.size()));
    for (uint32_t v : table) w.u32le(v);
    VmHeader h = old->header;
    h.tableOffset = static_cast<uint32_t>(end);
    uint8_t header[kVmHeaderSize];
    std::memcpy(header, old->headerBytes, kVmHeaderSize);
    PatchVmHeader(h, header);
    ok = StoreWriteBlock(copy, h.tableOffset, kVmKindTable, payload.data(), static_cast<uint32_t>(payload.size())) &&
         StoreWriteAt(copy, 0, header, kVmHeaderSize) && StoreFlush(copy);
    if (!ok) PassError(kCompactDamaged, screenName);
  }
  CloseStore(copy);
  StoreCloseHandle(old);
  // Only a complete, flushed copy takes the old name, in one rename.
  if (!ok || !MoveFileEx(newPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFile(newPath.c_str());
    return 0;
  }
  return 1;
}

// ---- Sliding in place --------------------------------------------------------------

// Moves one block from its place to `to` (below it); through the end of the
// file when the two places overlap. The table entry (or, for the table, the
// header) names each copy before the place it leaves is written over.
bool MoveBlockDown(VmStore* s, const LiveBlock& b, uint32_t to, std::vector<uint8_t>& buffer) {
  buffer.resize(b.size);
  if (!StoreReadAt(s, b.offset, buffer.data(), b.size)) return false;
  auto writeAndName = [&](uint32_t at) {
    if (!StoreWriteAt(s, at, buffer.data(), b.size)) return false;
    if (b.item != 0) return StoreCommitEntry(s, b.item, at);
    VmHeader h = s->header;
    h.tableOffset = at;
    uint8_t header[kVmHeaderSize];
    std::memcpy(header, s->headerBytes, kVmHeaderSize);
    PatchVmHeader(h, header);
    if (!StoreWriteAt(s, 0, header, kVmHeaderSize)) return false;
    s->header = h;
    std::memcpy(s->headerBytes, header, kVmHeaderSize);
    StoreForgetStarts(s);
    return true;
  };
  if (to + uint64_t{b.size} <= b.offset) return writeAndName(to);
  const uint64_t end = s->fileSize;
  if (end + b.size > 0xFFFFFFFFu || !writeAndName(static_cast<uint32_t>(end))) {
    StoreTruncate(s, end);
    return false;
  }
  bool ok = writeAndName(to);
  if (ok) StoreTruncate(s, end);  // the copy at the end is no longer named
  return ok;
}

uint32_t CompactBySliding(VmStore* s, const char* screenName) {
  std::vector<uint32_t> damaged;
  bool unreadable = false;
  std::vector<LiveBlock> blocks = LiveBlocks(s, &damaged, &unreadable);
  if (unreadable) {
    ShowError(kCompactDamaged, screenName);
    return 0;
  }
  // Nothing may be handed out from a stale free list while blocks move: the
  // list on disk is emptied first (a kill now only loses space).
  s->freeList.clear();
  s->freeLoaded = true;
  StoreWriteFreeList(s);
  // Entries of damaged blocks go before anything moves, so that no moved
  // block can come to lie where such an entry points.
  for (uint32_t item : damaged) {
    if (!StoreCommitEntry(s, item, kVmEntryFree)) {
      ShowError(kCompactDamaged, screenName);
      return 0;
    }
  }
  // Blocks that share bytes (only a damaged file has them) first get copies
  // of their own at the end, so that sliding one never writes over another.
  uint64_t reach = 0;
  bool tableShared = false;
  std::vector<uint8_t> copy;
  for (const LiveBlock& b : blocks) {
    if (b.offset < reach && b.item == 0) tableShared = true;
    if (b.offset < reach && b.item != 0) {
      const uint64_t end = s->fileSize;
      copy.resize(b.size);
      if (end + b.size > 0xFFFFFFFFu || !StoreReadAt(s, b.offset, copy.data(), b.size) ||
          !StoreWriteAt(s, end, copy.data(), b.size) || !StoreCommitEntry(s, b.item, static_cast<uint32_t>(end))) {
        ShowError(kCompactDamaged, screenName);
        return 0;
      }
    }
    reach = std::max<uint64_t>(reach, uint64_t{b.offset} + b.size);
  }
  blocks = LiveBlocks(s);
  // Entries are rewritten one by one, so the table must be the last block,
  // of its full size, on a multiple of four.
  bool tableLast = !blocks.empty() && blocks.back().item == 0;
  bool tableFit = s->tablePayload == 4 + 4 * s->table.size() && s->header.tableOffset % 4 == 0;
  if (!tableLast || !tableFit || tableShared) {
    if (!StoreRelocateTable(s)) {
      ShowError(kCompactDamaged, screenName);
      return 0;
    }
    // The old table's place is a gap like any other.
    s->freeList.clear();
    StoreWriteFreeList(s);
    blocks = LiveBlocks(s);
  }
  g_state.total = static_cast<uint32_t>(blocks.size());
  std::vector<uint8_t> buffer;
  uint64_t cursor = VmDataStart(s->header.capacity);
  uint32_t done = 0;
  for (const LiveBlock& b : blocks) {
    Pump(done);
    if (!g_state.goOn) break;
    if (b.offset > cursor && !MoveBlockDown(s, b, static_cast<uint32_t>(cursor), buffer)) {
      // Left where it is; the blocks after it slide down to it.
      PassError(kCompactDamaged, screenName);
      cursor = b.offset;
    }
    cursor += b.size;
    Progress(++done);
  }
  // What lies behind the last live block goes; the gaps a cancel or a
  // failure left stay on the free list.
  std::vector<LiveBlock> now = LiveBlocks(s);
  uint64_t lastEnd = VmDataStart(s->header.capacity);
  for (const LiveBlock& b : now) lastEnd = std::max<uint64_t>(lastEnd, uint64_t{b.offset} + b.size);
  StoreTruncate(s, lastEnd);
  StoreRebuildFreeList(s);
  StoreWriteFreeList(s);
  StoreFlush(s);
  return g_state.goOn && !g_state.errorShown ? 1 : 0;
}

CompactMethod ChooseMethod(const CompactFigures& f, const std::string& path) {
  uint64_t need = f.liveSize <= kSmallLiveSize ? 2 * f.liveSize : f.liveSize + kExtraForLarge;
  // The copy is written beside the Stashery, on its drive.
  char dir[MAX_PATH] = "";
  GetFileSpecPath(path.c_str(), dir);
  uint64_t free = GetFreeDiskSpace(dir);
  if (free > need) return kMethodCopy;
  return f.consistent ? kMethodInPlace : kMethodRebuild;
}

void OpenProgress(const std::string& path) {
  if (FindForm(kFormCompactProgress) == 0) OpenForm(kFormCompactProgress);
  char text[512];
  wsprintf(text, OrgString(kStrCompressing), GetFileName(path.c_str()));
  DisplayObject(MSG_DISPLAY_SET_TEXT, kFormCompactProgress, kRidText, reinterpret_cast<QelWord>(text));
  DisplayObject(MSG_DISPLAY_SET_VALUE, kFormCompactProgress, kRidGauge, 0);
  DisplayObject(MSG_DISPLAY_SET_RANGE, kFormCompactProgress, kRidGauge, 100);
  DisplayObject(MSG_DISPLAY_SET_CURRENT_VALUE, kFormCompactProgress, kRidGauge, 0);
  DisplayObject(MSG_DISPLAY_UPDATE, kFormCompactProgress, 0, 0);
  DisplayObject(MSG_DISPLAY_FLUSH_PENDING, kFormCompactProgress, 0, 0);
  DisplayObject(MSG_DISPLAY_BRING_TO_FRONT, kFormCompactProgress, 0, 0);
}

// Pumps messages for ms milliseconds of the platform clock.
void PumpFor(uint32_t ms) {
  uint32_t start = GetTickCount();
  do {
    ProcessMessages(1);
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

}  // namespace

bool CompactMeasure(const std::string& path, CompactFigures* figures) {
  VmStore* s = nullptr;
  if (OpenStore(path, false, &s) != kCompactOk) return false;
  Measure(s, figures);
  CloseStore(s);
  return true;
}

uint32_t CompactEstimate(const std::string& path) {
  CompactFigures f;
  if (!CompactMeasure(path, &f) || f.fileSize == 0 || f.fileSize <= f.liveSize) return 0;
  return static_cast<uint32_t>((f.fileSize - f.liveSize) * 100 / f.fileSize);
}

CompactMethod CompactLastMethod() { return g_state.method; }

uint32_t CompactFile(const std::string& path, const char* screenName) {
  g_state = State();
  g_state.goOn = true;
  VmStore* s = nullptr;
  uint32_t code = OpenStore(path, true, &s);
  if (code == kCompactNoFile || code == kCompactNoFile2) return 0;
  if (code != kCompactOk) {
    ShowError(code, screenName);
    return 0;
  }
  CompactFigures f;
  Measure(s, &f);
  // A block that cannot be read may be sound: rather than drop its item
  // (and with it the member's data) the run stops before anything changed.
  if (f.unreadable) {
    CloseStore(s);
    ShowError(kCompactDamaged, screenName);
    return 0;
  }
  // Nothing to win: said so without a progress form. Space the free list
  // lost (a dropped extent, a cut-short session) counts too.
  if (f.fileSize <= f.liveSize) {
    CloseStore(s);
    std::string name = Trimmed(screenName);
    FormattedQEmsg(OrgString(kStrTitle), MB_OK, OrgString(kStrFullyCompacted), name.c_str());
    return 0;
  }
  OpenProgress(path);
  g_state.method = ChooseMethod(f, path);
  uint32_t ok = g_state.method == kMethodCopy ? CompactByCopy(s, path, screenName) : CompactBySliding(s, screenName);
  CloseStore(s);
  if (!ok) {
    DisplayObject(MSG_DISPLAY_CLOSE, kFormCompactProgress, 0, 0);
    return 0;
  }
  Progress(g_state.total);
  DisplayObject(MSG_DISPLAY_SET_CURRENT_VALUE, kFormCompactProgress, kRidGauge, 100);
  std::string name = Trimmed(screenName);
  FormattedQEmsg(OrgString(kStrTitle), MB_OK, OrgString(kStrCompacted), name.c_str());
  PumpFor(500);
  DisplayObject(MSG_DISPLAY_CLOSE, kFormCompactProgress, 0, 0);
  return 1;
}

// ---- What the host's forms start ------------------------------------------------

void CompactionOffer() {
  SuppressClose(true);
  uint32_t estimate = CompactEstimate(StasheryPath(OpenScreenName()));
  SuppressClose(false);
  if (estimate == 0 || estimate < DB_GetValue(kGidOfferPercent)) return;
  if (FindForm(kFormCompactOffer) != 0 || FindForm(kFormStasheryTooLarge) != 0) return;
  OpenForm(kFormCompactOffer);
}

void CompactionSizeCheck() {
  HCURSOR cursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  SuppressClose(true);
  std::string path = StasheryPath(OpenScreenName());
  uint64_t limit = uint64_t{DB_GetValue(kGidSizeLimitMb)} * 1048576;
  if (QELGetFileSize(path.c_str()) < limit) {
    CompactionOffer();
  } else if (FindForm(kFormStasheryTooLarge) == 0) {
    OpenForm(kFormStasheryTooLarge);
  }
  SuppressClose(false);
  SetCursor(cursor);
}

uint32_t CompactNow() {
  if (MailAutoSession()) {
    QEmsg(OrgString(kStrAutoSession), OrgString(kStrTitle), MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (TransferActive()) {
    QEmsg(OrgString(kStrTransfer), OrgString(kStrTitle), MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  std::string name = OpenScreenName();
  if (name.empty()) {
    char last[32] = "";
    GetLastname(last);
    name = last;
  }
  std::string path = StasheryPath(name.c_str());
  CloseCurrentStashery();
  SuppressClose(true);
  uint32_t ok = path.empty() ? 0 : CompactFile(path, name.c_str());
  SuppressClose(false);
  if (ok) QelWriteProfileString(QEL_WININI_SECTION, ("SRY" + Trimmed(name.c_str())).c_str(), "0");
  CheckScreenName();
  return ok;
}

void CompactionCancelQuestion() {
  if (QEmsg(OrgString(kStrCancelCompact), OrgString(kStrTitle), MB_YESNO | MB_ICONQUESTION) == IDYES) {
    g_state.goOn = false;
  }
}

}  // namespace org
