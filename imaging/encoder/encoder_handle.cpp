// The encoder handle's exports: creation, row input in every pixel format,
// compression, the finished stream, and the tracked allocator.
#include "encoder_handle.h"

#include <cstring>

#include "lossless_coder.h"
#include "output_colour.h"

namespace ziq {

namespace {

constexpr uint32_t kHandleRecordCtSizes[7] = {364, 104, 20, 860, 92, 4096, 6144};

bool CreateSlotTable(VyEHandleRecord* h) {
  const Allocator& a = EncoderAllocator();
  h->slots = static_cast<TrackedSlot*>(a.Alloc(sizeof(TrackedSlot) * kTrackedSlots));
  if (!h->slots) {
    VyeSetError(h, VYE_NO_MEMORY);
    return false;
  }
  std::memset(h->slots, 0, sizeof(TrackedSlot) * kTrackedSlots);
  h->inUse = 4000;
  h->nextSearch = 0;
  h->maxUse = 0;
  return true;
}

// The coder palette: the image's 2^bits entries as green, blue, red.
void ExpandPalette(VyEHandleRecord* h) {
  std::memset(h->coderPalette, 0, sizeof(h->coderPalette));
  const uint32_t n = 1u << h->bits;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = h->palette + 4 * i;
    h->coderPalette[3 * i] = e[1];
    h->coderPalette[3 * i + 1] = e[0];
    h->coderPalette[3 * i + 2] = e[2];
  }
  h->coderPaletteCount = n;
}

void StoreRow(VyEHandleRecord* h, const uint8_t* src, uint32_t row) {
  const uint32_t cols = h->cols;
  if (h->bits <= 8) {
    uint8_t* dst = h->image + static_cast<size_t>(row) * cols;
    switch (h->bits) {
      case 1:
        for (uint32_t x = 0; x < cols; ++x) dst[x] = (src[x / 8] >> (7 - (x & 7))) & 1;
        break;
      case 4:
        for (uint32_t x = 0; x < cols; ++x) dst[x] = (x & 1) ? (src[x / 2] & 15) : (src[x / 2] >> 4);
        break;
      default:
        std::memcpy(dst, src, cols);
        break;
    }
    return;
  }
  uint8_t* dst = h->image + static_cast<size_t>(row) * cols * 3;
  switch (h->bits) {
    case 16:
      for (uint32_t x = 0; x < cols; ++x) {
        const uint32_t v = src[2 * x] | src[2 * x + 1] << 8;
        dst[3 * x] = static_cast<uint8_t>((v & 31) << 3);
        dst[3 * x + 1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
        dst[3 * x + 2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
      }
      break;
    case 24:
      std::memcpy(dst, src, 3ull * cols);
      break;
    default:
      for (uint32_t x = 0; x < cols; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
      break;
  }
  if (h->gamma)
    for (uint32_t i = 0; i < 3 * cols; ++i) dst[i] = h->gamma[dst[i]];
}

// Bytes of one source row in the handle's pixel format.
uint64_t SourceRowBytes(const VyEHandleRecord* h) {
  const uint64_t c = h->cols;
  switch (h->bits) {
    case 1: return (c + 7) / 8;
    case 4: return (c + 1) / 2;
    case 8: return c;
    case 16: return 2 * c;
    case 24: return 3 * c;
    default: return 4 * c;
  }
}

// Value of the 32-bit bits field as the handle examines it.
uint32_t BitsOf(uint32_t bits) { return bits & 0xFFFF; }

}  // namespace

void* VyeAlloc(VyEHandleRecord* h, uint64_t size) {
  if (!h->slots && !CreateSlotTable(h)) return nullptr;
  if (size < 4) size = 4;
  if (size > 0xFFFFFFFFull) {
    VyeSetError(h, VYE_NO_MEMORY);
    return nullptr;
  }
  for (uint32_t k = 0; k < kTrackedSlots; ++k) {
    const uint32_t i = (h->nextSearch + k) % kTrackedSlots;
    if (h->slots[i].block) continue;
    void* block = EncoderAllocator().Alloc(size);
    if (!block) {
      VyeSetError(h, VYE_NO_MEMORY);
      return nullptr;
    }
    h->slots[i] = {block, static_cast<uint32_t>(size)};
    h->inUse += size;
    if (h->inUse > h->maxUse) h->maxUse = h->inUse;
    h->nextSearch = (i + 1) % kTrackedSlots;
    return block;
  }
  // Every slot holds a block: the allocation fails like any other, so the
  // caller sees the out-of-memory status rather than a bare null.
  VyeSetError(h, VYE_NO_MEMORY);
  return nullptr;
}

void VyeFree(VyEHandleRecord* h, void* block) {
  if (!block) return;
  EncoderAllocator().Free(block);
  if (!h->slots) return;
  for (uint32_t i = 0; i < kTrackedSlots; ++i)
    if (h->slots[i].block == block) {
      h->inUse -= h->slots[i].size;
      h->slots[i] = {nullptr, 0};
      return;
    }
}

void VyeFreeAll(VyEHandleRecord* h) {
  if (!h->slots) return;
  for (uint32_t i = 0; i < kTrackedSlots; ++i)
    if (h->slots[i].block) {
      EncoderAllocator().Free(h->slots[i].block);
      h->inUse -= h->slots[i].size;
      h->slots[i] = {nullptr, 0};
    }
  h->nextSearch = 0;
  EncoderAllocator().Free(h->slots);
  h->slots = nullptr;
}

VY_STATUS VyeSetError(VyEHandleRecord* h, VY_STATUS status) {
  if (h->status == 0) h->status = status;
  return status;
}

VY_STATUS VyeSetErrorText(VyEHandleRecord* h, VY_STATUS status, const char* text) {
  if (h->status == 0) {
    h->status = status;
    std::strncpy(h->message, text, sizeof(h->message) - 1);
    h->message[sizeof(h->message) - 1] = 0;
  }
  return status;
}

}  // namespace ziq

using namespace ziq;

ZIQ_API VY_STATUS VyEInit(VyEHandle* out, const VyEInitParams* params) {
  if (!out || !params) return VYE_BAD_VALUE;
  auto* h = static_cast<VyEHandleRecord*>(EncoderAllocator().Alloc(sizeof(VyEHandleRecord)));
  *out = h;
  if (!h) return VYE_NO_MEMORY;
  std::memset(h, 0, sizeof(*h));
  h->rows = params->rows;
  h->cols = params->cols;
  h->bits = params->bits;
  if (!CreateSlotTable(h)) return VYE_NO_MEMORY;
  h->encodeType = VYE_TYPE_PHOTO;
  h->saveMemory = 1;
  h->cropMode = 1;
  h->inputGamma = 250;
  h->transparentIndex = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < 7; ++i) {
    h->ctBlocks[i] = VyeAlloc(h, kHandleRecordCtSizes[i]);
    if (!h->ctBlocks[i]) return VYE_NO_MEMORY;
    std::memset(h->ctBlocks[i], 0, kHandleRecordCtSizes[i]);
  }
  VyeSetDefaults(h);
  VY_STATUS st = VyeApplyQuality(h);
  if (st != 0) return st;
  const uint32_t bits = BitsOf(params->bits);
  uint64_t imageBytes;
  if (bits == 1 || bits == 4 || bits == 8) {
    h->bits = bits;
    h->palette = static_cast<uint8_t*>(VyeAlloc(h, 1024));
    if (!h->palette) return VYE_NO_MEMORY;
    std::memset(h->palette, 0, 1024);
    if (params->palette) std::memcpy(h->palette, params->palette, 4ull << bits);
    ExpandPalette(h);
    imageBytes = static_cast<uint64_t>(h->rows) * h->cols;
  } else if (bits == 16 || bits == 24 || bits == 32) {
    h->bits = bits;
    imageBytes = 3ull * h->rows * h->cols;
  } else {
    return VYE_BAD_BITS;
  }
  h->image = static_cast<uint8_t*>(VyeAlloc(h, imageBytes));
  if (!h->image) return VYE_NO_MEMORY;
  h->imageBytes = static_cast<uint32_t>(imageBytes);
  return 0;
}

ZIQ_API VY_STATUS VyEInputImage(VyEHandle h, const uint8_t* source, int16_t stride, uint16_t first,
                                uint16_t count) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  h->planesBuilt = h->mapBuilt = h->streamReady = false;
  if (h->cols < 8) return VyeSetError(h, VYE_BAD_COLUMNS);
  if (h->rows == 0) return VyeSetError(h, VYE_BAD_ROWS);
  if (!h->image) return VyeSetError(h, VYE_NOT_READY);
  if (h->inputGamma != 250 && !h->gamma) {
    h->gamma = static_cast<uint8_t*>(VyeAlloc(h, 256));
    if (!h->gamma) return VYE_NO_MEMORY;
    if (BuildGammaTable(static_cast<uint32_t>(h->inputGamma), 250, h->gamma) != 0) {
      VyeFree(h, h->gamma);
      h->gamma = nullptr;
      return VYE_BAD_VALUE;
    }
    if (h->bits <= 8)
      for (uint32_t i = 0; i < (1u << h->bits); ++i)
        for (uint32_t c = 0; c < 3; ++c) h->coderPalette[3 * i + c] = h->gamma[h->coderPalette[3 * i + c]];
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t row = static_cast<uint32_t>(first) + i;
    if (row >= h->rows) return VyeSetError(h, VYE_ROW_RANGE);
    StoreRow(h, source + static_cast<ptrdiff_t>(i) * stride, row);
  }
  h->inputReceived = true;
  return 0;
}

ZIQ_API VY_STATUS VyEInputImageStream(VyEHandle h, const uint8_t* data, uint32_t length, int16_t rowBytes,
                                      uint32_t* consumed) {
  if (consumed) *consumed = 0;
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  // A row shorter than the pixel format needs would be read past its end.
  if (rowBytes <= 0 || static_cast<uint64_t>(rowBytes) < SourceRowBytes(h)) return VYE_BAD_VALUE;
  const uint32_t rb = static_cast<uint32_t>(rowBytes);
  if (!h->partial) {
    h->partial = static_cast<uint8_t*>(VyeAlloc(h, rb));
    if (!h->partial) return VYE_NO_MEMORY;
    h->partialFill = 0;
  }
  uint32_t left = length;
  while (h->partial && h->partialFill + left >= rb) {
    const uint32_t missing = rb - h->partialFill;
    const uint8_t* row;
    if (h->partialFill > 0) {
      std::memcpy(h->partial + h->partialFill, data, missing);
      row = h->partial;
    } else {
      row = data;
    }
    data += missing;
    left -= missing;
    // Bytes beyond the last row of the image are taken and dropped.
    if (h->rowsCompleted < h->rows) {
      VY_STATUS st = VyEInputImage(h, row, rowBytes, static_cast<uint16_t>(h->rows - 1 - h->rowsCompleted), 1);
      if (st != 0) return st;
      ++h->rowsCompleted;
    }
    h->partialFill = 0;
    if (h->rowsCompleted >= h->rows) {
      VyeFree(h, h->partial);
      h->partial = nullptr;
    }
  }
  if (h->partial && left > 0) {
    std::memcpy(h->partial + h->partialFill, data, left);
    h->partialFill += left;
  }
  if (consumed) *consumed = length;
  return 0;
}

ZIQ_API VY_STATUS VyEDoCompress(VyEHandle h, uint32_t* size) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  if (!h->inputReceived) return VyeSetErrorText(h, VYE_NOT_READY, "No Input Data.");
  h->streamReady = false;
  VyeFree(h, h->gamma);
  h->gamma = nullptr;
  const int32_t type = h->encodeType;
  // The input stays with the handle: the graphic coders work from it
  // without releasing it, so a later compression reads it again safely.
  if (h->bits > 8) {
    h->gph.image24 = h->image;
  } else {
    h->gph.index = h->image;
    h->gph.indexMade = false;
  }
  VY_STATUS st;
  switch (type) {
    case VYE_TYPE_GRAPHIC8:
      st = VyeGraphic8Compress(h);
      break;
    case VYE_TYPE_GRAPHIC24:
      st = VyeGraphic24Compress(h);
      break;
    case VYE_TYPE_CT:
      st = VyeCtCompress(h);
      break;
    case VYE_TYPE_WAVELET:
      st = VyeWaveletCompress(h);
      break;
    default:
      st = VyeRouteCompress(h);
      break;
  }
  if (st != 0) return st;
  if (size) *size = h->streamSize;
  return 0;
}

ZIQ_API VY_STATUS VyEGetZIQStreamSize(VyEHandle h, uint32_t* size) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  if (!h->streamReady) return VYE_NOT_READY;
  if (size) *size = h->streamSize;
  return 0;
}

ZIQ_API VY_STATUS VyEGetZIQStream(VyEHandle h, uint8_t* dest, uint32_t length) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  if (!h->streamReady) return VYE_NOT_READY;
  const uint32_t n = length < h->streamSize ? length : h->streamSize;
  if (dest && n) std::memcpy(dest, h->stream, n);
  // A cut stream cannot be decoded: tell the caller its buffer was short.
  if (length < h->streamSize) return VYE_BUFFER_TOO_SMALL;
  return 0;
}

ZIQ_API VY_STATUS VyEFreeHandle(VyEHandle h) {
  if (!h) return 0;
  VyeFreeAll(h);
  EncoderAllocator().Free(h);
  return 0;
}

ZIQ_API VY_STATUS VyEGetPaddedImageSize(VyEHandle h, uint32_t* rows, uint32_t* cols) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  switch (h->encodeType) {
    case VYE_TYPE_GRAPHIC:
      if (rows) *rows = h->rows;
      if (cols) *cols = h->cols;
      return 0;
    case VYE_TYPE_AUTO:
    case VYE_TYPE_AUTO_RETAIL:
      return VYE_NOT_READY;
    default:
      return VyeCtPaddedSize(h, rows, cols);
  }
}

ZIQ_API VY_STATUS VyEGetVisualPriorityMap(VyEHandle h, uint8_t* dest) {
  if (!h) return VYE_NOT_READY;
  if (h->status) return h->status;
  switch (h->encodeType) {
    case VYE_TYPE_GRAPHIC:
    case VYE_TYPE_AUTO:
    case VYE_TYPE_AUTO_RETAIL:
    case VYE_TYPE_GRAPHIC24:
    case VYE_TYPE_GRAPHIC8:
      return VYE_NOT_READY;
    default:
      break;
  }
  if (!h->inputReceived) return VyeSetErrorText(h, VYE_BAD_COUNT, "No Input Data.");
  return VyeCtPriorityMap(h, dest);
}

ZIQ_API VY_STATUS VyEStartup(void) { return 0; }
ZIQ_API VY_STATUS VyEShutDown(void) { return 0; }
ZIQ_API VY_STATUS VyEInputResource(uint32_t, uint32_t) { return 0; }
ZIQ_API uint32_t WEP(uint32_t value) { return value; }
