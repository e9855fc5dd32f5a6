// Ziqshow: the picture player over the project's image decoder.
#include "ziqshow.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "qel/mem.h"
#include "ziqdec.h"

struct ZiqshowPlayer {
  ZiqshowSettings settings{};
  uint32_t state = ZIQSHOW_STATE_MADE;
  uint32_t lastError = 0;
  HGLOBAL decoder = nullptr;
  HGLOBAL image = nullptr;  // taken from the decoder; it goes on writing rows into it
  VyDecompressInfo info{};
  bool sized = false;          // the picture's size is known and allowed
  std::vector<uint8_t> head;   // the first bytes, kept until the size is known
};

namespace {

std::unordered_set<ZiqshowPlayer*>& Players() {
  static std::unordered_set<ZiqshowPlayer*> players;
  return players;
}

ZiqshowPlayer* Live(ZiqshowPlayer* p) { return p != nullptr && Players().count(p) ? p : nullptr; }

// The decoder makes the whole bitmap its header announces; a picture of more
// pixels than this is refused instead of taking gigabytes.
constexpr uint64_t kMaxPixels = 4096ull * 4096ull;
// Bytes kept at most while the header is read.
constexpr size_t kMaxHead = 4096;

uint32_t Fail(ZiqshowPlayer* p, uint32_t status) {
  p->state = ZIQSHOW_STATE_FAILED;
  p->lastError = status;
  return status;
}

void Refresh(ZiqshowPlayer* p) {
  if (p->decoder == nullptr) return;
  p->info = VyDecompressInfo{};
  p->info.size = sizeof p->info;
  VyGetDecompressInfo(p->decoder, &p->info);
  if (p->image == nullptr) {
    HGLOBAL dib = nullptr;
    if (VyGetImage(p->decoder, &dib) == 0) p->image = dib;
  }
}

// Bytes of the decoder's packed DIB as its header describes them (the
// decoder writes a 40-byte header and a full colour table for 8 bits or
// fewer).
size_t DibBytes(const BITMAPINFOHEADER* h) {
  const uint64_t rows = h->biHeight < 0 ? uint64_t(-int64_t(h->biHeight)) : uint64_t(h->biHeight);
  const uint64_t stride = ((uint64_t(uint32_t(h->biWidth)) * h->biBitCount + 31) / 32) * 4;
  uint64_t colours = h->biClrUsed;
  if (colours == 0 && h->biBitCount <= 8) colours = 1ull << h->biBitCount;
  return size_t(h->biSize + colours * 4 + stride * rows);
}

}  // namespace

uint32_t ZiqshowGetInfo(const uint8_t* data, uint32_t length, ZiqshowInfo* info) {
  if (data == nullptr || info == nullptr || info->size == 0) return ZIQSHOW_BAD_CALL;
  VyImageInfo vi{};
  vi.size = sizeof vi;
  const VY_STATUS st = VyGetImageInfo(data, length, &vi);
  if (st != 0) return st;
  if (!vi.valid) return VYD_UNKNOWN_FORMAT;
  ZiqshowInfo out{};
  out.size = info->size;
  out.version = vi.version;
  out.subVersion = vi.subVersion;
  out.bitsPerPixel = vi.bitsPerPixel;
  out.formatTag = vi.formatTag;
  out.flags = ZIQSHOW_INFO_DECODABLE | (vi.severalImages ? uint32_t{ZIQSHOW_INFO_FRAMES} : 0u);
  out.paletteBased = vi.paletteBased;
  out.right = int32_t(vi.columns);
  out.bottom = int32_t(vi.rows);
  std::memcpy(info, &out, std::min<size_t>(info->size, sizeof out));
  return 0;
}

uint32_t ZiqshowCreate(ZiqshowPlayer** player, const ZiqshowSettings* settings) {
  if (player == nullptr) return ZIQSHOW_BAD_CALL;
  *player = nullptr;
  if (settings == nullptr || settings->size == 0) return ZIQSHOW_BAD_CALL;
  auto* p = new ZiqshowPlayer;
  std::memcpy(&p->settings, settings, std::min<size_t>(settings->size, sizeof p->settings));
  p->settings.size = sizeof p->settings;
  switch (p->settings.outputBits) {
    case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      delete p;
      return VYD_BAD_PARAM;
  }
  Players().insert(p);
  *player = p;
  return 0;
}

uint32_t ZiqshowStart(ZiqshowPlayer* player) {
  ZiqshowPlayer* p = Live(player);
  if (p == nullptr || p->state != ZIQSHOW_STATE_MADE) return ZIQSHOW_BAD_CALL;
  const ZiqshowSettings& s = p->settings;
  VyDecompressParams params{};
  params.size = sizeof params;
  params.outputBits = s.outputBits;
  if (s.dither) params.flags |= VY_DECODE_DITHER;
  if (s.mapPalette) params.flags |= VY_DECODE_MAP_PALETTE;
  if (s.outputBits <= 8 && s.palette != nullptr) {
    params.palette = s.palette;
    params.paletteCount = s.paletteCount;
  }
  if (s.scaleMode == ZIQSHOW_SCALE_TARGET && s.targetWidth > 0 && s.targetHeight > 0) {
    params.regionFlags = 2 | 4;
    params.regionColumns = s.targetWidth;
    params.regionRows = s.targetHeight;
  }
  if (s.useBackground) {
    params.flags |= VY_DECODE_BACKGROUND;
    params.background = s.background;
  }
  if (s.transparentIndex != 0xFFFF && s.transparentIndex < 256) {
    params.flags |= VY_DECODE_TRANSPARENT_INDEX;
    params.transparentIndex = s.transparentIndex;
  }
  const VY_STATUS st = VyInitDecompress(&p->decoder, &params);
  if (st != 0 || p->decoder == nullptr) {
    p->decoder = nullptr;
    return Fail(p, st != 0 ? st : VYD_NO_MEMORY);
  }
  p->state = ZIQSHOW_STATE_STARTED;
  return 0;
}

namespace {

uint32_t Feed(ZiqshowPlayer* p, const uint8_t* data, uint32_t length) {
  uint32_t pos = 0;
  while (pos < length) {
    uint32_t ready = 0;
    const VY_STATUS st = VyDecompressImageBlock(p->decoder, data + pos, length - pos, &ready);
    if (st != 0) return Fail(p, st);
    Refresh(p);
    if (p->info.imageComplete || p->info.bytesConsumed == 0) break;
    pos += p->info.bytesConsumed;
  }
  return 0;
}

// Keeps the first bytes until the header tells the picture's size; then
// refuses a picture too large, or feeds what was kept.
uint32_t FeedHead(ZiqshowPlayer* p, const uint8_t* data, uint32_t length, bool last) {
  p->head.insert(p->head.end(), data, data + length);
  VyImageInfo vi{};
  vi.size = sizeof vi;
  const VY_STATUS st = VyGetImageInfo(p->head.data(), uint32_t(p->head.size()), &vi);
  if (st == VYD_SHORT_DATA && p->head.size() < kMaxHead && !last) return 0;
  if (st == 0 && vi.valid && uint64_t(vi.rows) * vi.columns > kMaxPixels) return Fail(p, VYD_NOT_SUPPORTED);
  p->sized = true;
  std::vector<uint8_t> kept;
  kept.swap(p->head);
  return Feed(p, kept.data(), uint32_t(kept.size()));
}

}  // namespace

uint32_t ZiqshowInput(ZiqshowPlayer* player, const uint8_t* data, uint32_t length) {
  ZiqshowPlayer* p = Live(player);
  if (p == nullptr) return ZIQSHOW_BAD_CALL;
  if (p->state == ZIQSHOW_STATE_FAILED) return p->lastError;
  if (p->state != ZIQSHOW_STATE_STARTED || (data == nullptr && length != 0)) return ZIQSHOW_BAD_CALL;
  if (!p->sized) return FeedHead(p, data, length, false);
  return Feed(p, data, length);
}

uint32_t ZiqshowFinish(ZiqshowPlayer* player) {
  ZiqshowPlayer* p = Live(player);
  if (p == nullptr) return ZIQSHOW_BAD_CALL;
  if (p->state == ZIQSHOW_STATE_FAILED) return p->lastError;
  if (p->state != ZIQSHOW_STATE_STARTED) return ZIQSHOW_BAD_CALL;
  if (!p->sized) {
    const uint32_t st = FeedHead(p, nullptr, 0, true);
    if (st != 0) return st;
  }
  Refresh(p);
  // A stream cut before its end is a failure, whatever rows it gave.
  if (!p->info.imageComplete) return Fail(p, VYD_SHORT_DATA);
  if (p->image == nullptr) return Fail(p, VYD_NO_HEADER_YET);
  p->state = ZIQSHOW_STATE_FINISHED;
  return 0;
}

uint32_t ZiqshowGetImage(ZiqshowPlayer* player, PackedDib** picture) {
  if (picture != nullptr) *picture = nullptr;
  ZiqshowPlayer* p = Live(player);
  if (p == nullptr || picture == nullptr) return ZIQSHOW_BAD_CALL;
  if (p->state == ZIQSHOW_STATE_FAILED) return p->lastError;
  // Rows so far while the bytes arrive; once stopped, only a whole picture.
  if (p->state == ZIQSHOW_STATE_STOPPED && !p->info.imageComplete) return VYD_SHORT_DATA;
  if (p->image == nullptr) return VYD_NO_HEADER_YET;
  const auto* h = static_cast<const BITMAPINFOHEADER*>(p->image);
  const size_t bytes = DibBytes(h);
  void* handle = Mem_AllocHandle2(bytes);
  auto* copy = static_cast<PackedDib*>(handle ? Mem_LockHandle2(0, handle) : nullptr);
  if (copy == nullptr) {
    if (handle) Mem_FreeHandle2(handle);
    return VYD_NO_MEMORY;
  }
  std::memcpy(copy, h, bytes);
  *picture = copy;
  return 0;
}

uint32_t ZiqshowGetStatus(ZiqshowPlayer* player, ZiqshowStatus* status) {
  ZiqshowPlayer* p = Live(player);
  if (p == nullptr || status == nullptr || status->size == 0) return ZIQSHOW_BAD_CALL;
  ZiqshowStatus out{};
  out.size = status->size;
  out.state = p->state;
  out.lastError = p->lastError;
  out.bytesTaken = p->info.bytesConsumed;
  out.rowsReady = p->info.rowsReady;
  out.imageComplete = p->info.imageComplete;
  if (p->image != nullptr) {
    const auto* h = static_cast<const BITMAPINFOHEADER*>(p->image);
    out.width = h->biWidth;
    out.height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    out.bitsPerPixel = h->biBitCount;
    out.pictureReady = p->state != ZIQSHOW_STATE_FAILED;
  }
  std::memcpy(status, &out, std::min<size_t>(status->size, sizeof out));
  return 0;
}

uint32_t ZiqshowStop(ZiqshowPlayer* player) {
  ZiqshowPlayer* p = Live(player);
  if (p == nullptr) return ZIQSHOW_BAD_CALL;
  if (p->decoder != nullptr) {
    Refresh(p);
    VyDecompressDone(p->decoder);
    p->decoder = nullptr;
  }
  if (p->state == ZIQSHOW_STATE_STARTED || p->state == ZIQSHOW_STATE_MADE) p->state = ZIQSHOW_STATE_STOPPED;
  return 0;
}

uint32_t ZiqshowDestroy(ZiqshowPlayer* player) {
  ZiqshowPlayer* p = Live(player);
  if (p == nullptr) return ZIQSHOW_BAD_CALL;
  ZiqshowStop(p);
  if (p->image != nullptr) VyGlobalFree(p->image);
  Players().erase(p);
  delete p;
  return 0;
}
