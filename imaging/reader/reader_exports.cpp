// The exports of Ziqread: environment, caps table, and the reader handle
// that tries the format readers in turn and queues the rows they decode.
#include <cstdlib>
#include <cstring>

#include "reader_internal.h"

namespace ziqread {
namespace {

void* HeapAlloc(uint32_t size) { return std::malloc(size ? size : 1); }
void HeapFree(void* block) { std::free(block); }

VyEnvironment gEnv = {sizeof(VyEnvironment), HeapAlloc, HeapFree};

void CopyBytes(void* dst, const void* src, uint32_t n) {
  if (n) std::memmove(dst, src, n);
}

const VyFormatCaps kCaps[] = {
    {sizeof(VyFormatCaps), VY_TAG_ZIQ, 0, ".ziq", "Vantorell"},
    {sizeof(VyFormatCaps), VY_TAG_JPEG, 0, ".jpg", "Joint Photographics Expert Group"},
    {sizeof(VyFormatCaps), VY_TAG_GIF, 0, ".gif", "Graphics Image Format"},
    {sizeof(VyFormatCaps), VY_TAG_BMP, 0, ".bmp", "Windows Bitmap"},
    {0, 0, 0, nullptr, nullptr},
};

const FormatReaderOps* const kReaders[] = {&kBmpReader, &kGifReader, &kJpegReader, nullptr};

// A decoded row waiting to be handed out: the snapshot, then the bytes.
struct QueuedRow {
  QueuedRow* next;
  uint32_t capacity;  // row bytes the block holds
  VyfirInfo snapshot;
};

}  // namespace

void* Alloc(uint32_t size) {
  void* p = gEnv.alloc ? gEnv.alloc(size) : nullptr;
  if (p) std::memset(p, 0, size);
  return p;
}
void Free(void* block) {
  if (block && gEnv.free) gEnv.free(block);
}

}  // namespace ziqread

using namespace ziqread;

struct VyfirReader {
  ImageDesc desc;
  void* state;
  const FormatReaderOps* ops;
  bool imageComplete;
  bool frameComplete;
  QueuedRow* head;
  QueuedRow* tail;
  // The blocks of rows handed out, kept (linked by next) for the rows that
  // follow: a picture of thousands of rows costs as many blocks as one call
  // queues, not one each.
  QueuedRow* spare;
  bool outOfMemory;
  VyfirRowTarget target;  // the caller's, while desc.target points here
};

namespace {

uint32_t RowBytes(const VyfirInfo& info) { return (uint32_t)(((uint64_t)info.columns * info.bits + 7) / 8); }

void QueueRow(void* user, uint32_t rowIndex, const uint8_t* row) {
  VyfirReader* h = static_cast<VyfirReader*>(user);
  uint32_t n = RowBytes(h->desc.info);
  QueuedRow* q = nullptr;
  if (h->spare && h->spare->capacity >= n) {
    q = h->spare;
    h->spare = q->next;
  } else {
    // Not cleared first: every field and byte of the block is written below.
    const uint32_t size = (uint32_t)sizeof(QueuedRow) + n;
    q = static_cast<QueuedRow*>(gEnv.alloc ? gEnv.alloc(size) : nullptr);
    if (!q) {
      h->outOfMemory = true;
      return;
    }
    q->capacity = n;
  }
  q->next = nullptr;
  q->snapshot = h->desc.info;
  q->snapshot.palette = h->desc.hasPalette ? h->desc.palette : nullptr;
  if (q->snapshot.rowStep == 0) q->snapshot.rowStep = 1;
  q->snapshot.rowIndex = rowIndex;
  q->snapshot.rowPresent = 1;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(q + 1);
  std::memcpy(bytes, row, n);
  q->snapshot.rowData = bytes;
  if (h->tail) h->tail->next = q; else h->head = q;
  h->tail = q;
}

void PrepareDesc(VyfirReader* h, const VyfirOpenParams* open) {
  std::memset(&h->desc, 0, sizeof(h->desc));
  h->desc.info.background = 0xFFFFFFFF;
  h->desc.progressive = open->progressive;
  h->desc.rowCallback = QueueRow;
  h->desc.rowUser = h;
  h->desc.alloc = Alloc;
  h->desc.free = Free;
  h->desc.copy = CopyBytes;
}

void CopyOut(VyfirInfo* dst, const VyfirInfo& src) {
  uint32_t n = dst->size < VYFIR_INFO_FULL_SIZE ? dst->size : VYFIR_INFO_FULL_SIZE;
  std::memcpy(dst, &src, n);
  dst->size = n;
}

void FreeQueue(VyfirReader* h) {
  while (h->head) {
    QueuedRow* next = h->head->next;
    Free(h->head);
    h->head = next;
  }
  h->tail = nullptr;
  while (h->spare) {
    QueuedRow* next = h->spare->next;
    Free(h->spare);
    h->spare = next;
  }
}

// Takes the row handed out last off the queue, keeping its block. Blocks
// smaller than the first kept one (rows of an earlier, narrower frame) are
// freed: the kept ones all fit the rows that come now.
void DropHead(VyfirReader* h) {
  QueuedRow* q = h->head;
  h->head = q->next;
  if (!h->head) h->tail = nullptr;
  if (h->spare && h->spare->capacity > q->capacity) {
    Free(q);
    return;
  }
  while (h->spare && h->spare->capacity < q->capacity) {
    QueuedRow* next = h->spare->next;
    Free(h->spare);
    h->spare = next;
  }
  q->next = h->spare;
  h->spare = q;
}

}  // namespace

ZIQ_API uint32_t VySetEnvironment(const VyEnvironment* env) {
  if (!env) return 0;
  uint32_t n = env->size < sizeof(gEnv) ? env->size : (uint32_t)sizeof(gEnv);
  std::memcpy(&gEnv, env, n);
  return n;
}

ZIQ_API VY_STATUS VyfirGetReaderCaps(const VyFormatCaps** out) {
  if (out) *out = kCaps;
  return 0;
}

ZIQ_API VY_STATUS VyfirCreate(VyfirHandle* out, const VyfirOpenParams* open, VyfirInfo* info, const uint8_t* data,
                              uint32_t length, uint32_t* consumed) {
  if (out) *out = nullptr;
  if (!out || !open || !info || info->size < VYFIR_INFO_SHORT_SIZE) return VYFIR_BAD_PARAM;
  info->formatTag = 0;
  VyfirReader* h = static_cast<VyfirReader*>(Alloc(sizeof(VyfirReader)));
  if (!h) return VYFIR_NO_MEMORY;
  uint32_t result = VYFIR_UNKNOWN;
  uint32_t taken = 0;
  bool opened = false;
  for (const FormatReaderOps* const* r = kReaders; *r && !opened; ++r) {
    const FormatReaderOps* ops = *r;
    if (open->formatTag != VY_TAG_AUTO && open->formatTag != ops->tag) continue;
    PrepareDesc(h, open);
    h->state = nullptr;
    taken = 0;
    uint32_t st = ops->create(&h->state, &h->desc, data, length, &taken);
    if (st == 0) {
      h->ops = ops;
      opened = true;
      break;
    }
    ops->destroy(&h->state);
    if (st == kUnsupported) { result = VYFIR_UNSUPPORTED; break; }
    if (st == kNoMemory) { result = VYFIR_NO_MEMORY; break; }
    if (st == kNeedData) {
      result = VYFIR_NEED_DATA;
      if (length >= 128) { info->formatTag = ops->tag; break; }
      continue;
    }
    if (st == kBadData) continue;
    result = VYFIR_BAD_PARAM;
    break;
  }
  if (!opened) {
    Free(h);
    return result;
  }
  if (consumed) *consumed = taken;
  VyfirInfo built = h->desc.info;
  built.formatTag = h->ops->tag;
  built.palette = h->desc.hasPalette ? h->desc.palette : nullptr;
  built.rowIndex = 0;
  built.rowPresent = 0;
  built.rowData = nullptr;
  if (built.rowStep == 0) built.rowStep = 1;
  CopyOut(info, built);
  *out = h;
  return 0;
}

ZIQ_API VY_STATUS VyfirInput(VyfirHandle h, VyfirInfo* row, const uint8_t* data, uint32_t length) {
  if (!h || !row || row->size < VYFIR_INFO_SHORT_SIZE) return VYFIR_BAD_PARAM;
  bool full = row->size >= VYFIR_INFO_FULL_SIZE;
  if (full) row->consumed = 0;
  if (h->head) DropHead(h);
  // Rows already decoded go out first; the format reader is asked for more
  // only once they are taken, so the queue never holds more than one call's
  // rows.
  if (h->head) {
    row->rowPresent = 0;
    CopyOut(row, h->head->snapshot);
    if (full) row->consumed = 0;
    return 0;
  }
  uint32_t consumed = 0;
  if (!h->imageComplete && !h->frameComplete) {
    h->desc.consumedSet = false;
    h->outOfMemory = false;
    uint32_t st = h->ops->input(&h->state, &h->desc, data, length);
    consumed = h->desc.consumedSet ? h->desc.consumed : length;
    if (full) row->consumed = consumed;
    if (h->outOfMemory) return VYFIR_NO_MEMORY;
    if (st == kFrameDone && !full) st = kImageDone;
    if (st == kImageDone) { h->imageComplete = true; st = 0; }
    if (st == kFrameDone) { h->frameComplete = true; st = 0; }
    if (st == kNoMemory) return VYFIR_NO_MEMORY;
    if (st == kNeedData) return VYFIR_NEED_DATA;
    if (st != 0) return VYFIR_BAD_DATA;
  }
  row->rowPresent = 0;
  if (h->head) {
    uint32_t keep = full ? row->consumed : 0;
    CopyOut(row, h->head->snapshot);
    if (full) row->consumed = keep;
    return 0;
  }
  if (h->imageComplete) return VYFIR_IMAGE_DONE;
  if (h->frameComplete) {
    h->frameComplete = false;
    return VYFIR_FRAME_DONE;
  }
  return 0;
}

ZIQ_API VY_STATUS VyfirSetRowTarget(VyfirHandle h, const VyfirRowTarget* target) {
  if (!h) return VYFIR_BAD_PARAM;
  if (!target) {
    h->desc.target = nullptr;
    return 0;
  }
  if (target->size < sizeof(VyfirRowTarget) || !target->rows || !target->written) return VYFIR_BAD_PARAM;
  if (!h->ops->acceptsTarget || !h->ops->acceptsTarget(h->state, &h->desc)) return VYFIR_UNSUPPORTED;
  h->target = *target;
  h->desc.target = &h->target;
  return 0;
}

ZIQ_API VY_STATUS VyfirDestroy(VyfirHandle h) {
  if (!h) return 0;
  FreeQueue(h);
  if (h->ops) h->ops->destroy(&h->state);
  Free(h);
  return 0;
}

ZIQ_API VY_STATUS VyfirGetInfo(VyfirInfo* info, const uint8_t* data, uint32_t length) {
  VyfirOpenParams open = {sizeof(VyfirOpenParams), 0, VY_TAG_AUTO};
  VyfirHandle h = nullptr;
  uint32_t consumed = 0;
  VY_STATUS st = VyfirCreate(&h, &open, info, data, length, &consumed);
  if (st == 0) VyfirDestroy(h);
  return st;
}
