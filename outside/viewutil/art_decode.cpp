// Picture records and their decoding through the image decoder.
#include "art_decode.h"

#include <cstring>
#include <span>

#include "db_bytes.h"
#include "qel/mem.h"
#include "ziqdec.h"

namespace qelviewutil {

namespace {

// The decoder makes the whole bitmap a picture's header announces; a
// picture record claiming more pixels than this is refused instead.
constexpr uint64_t kMaxPixels = 4096ull * 4096ull;

// A copy of a decoder bitmap in a core block; the decoder's block is freed.
PackedDib* TakeCopy(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  const auto* h = static_cast<const BITMAPINFOHEADER*>(block);
  const uint64_t rows = h->biHeight < 0 ? uint64_t(-int64_t(h->biHeight)) : uint64_t(h->biHeight);
  const uint64_t stride = ((uint64_t(uint32_t(h->biWidth)) * h->biBitCount + 31) / 32) * 4;
  const uint64_t colours = h->biBitCount <= 8 ? (1ull << h->biBitCount) : 0;
  const size_t bytes = size_t(h->biSize + colours * 4 + stride * rows);
  void* handle = Mem_AllocHandle2(bytes);
  auto* copy = static_cast<PackedDib*>(handle ? Mem_LockHandle2(0, handle) : nullptr);
  if (copy != nullptr) std::memcpy(copy, h, bytes);
  else if (handle != nullptr) Mem_FreeHandle2(handle);
  VyGlobalFree(block);
  return copy;
}

}  // namespace

bool ArtData(const uint8_t* record, uint32_t length, const uint8_t** data, uint32_t* dataLength) {
  if (record == nullptr) return false;
  qelcore::db::ByteReader r(std::span<const uint8_t>(record, length));
  uint8_t skip[kArtLengthOffset];
  r.bytes(skip, sizeof skip);
  const uint32_t n = r.u32le();
  // The data must lie whole inside the record.
  if (!r.ok() || length < kArtHeaderSize || n == 0 || n > length - kArtHeaderSize) return false;
  *data = record + kArtHeaderSize;
  *dataLength = n;
  return true;
}

bool ArtDecode(const uint8_t* data, uint32_t length, PackedDib** image, PackedDib** mask) {
  *image = nullptr;
  *mask = nullptr;
  if (data == nullptr || length == 0) return false;
  VyImageInfo info{};
  info.size = sizeof info;
  if (VyGetImageInfo(data, length, &info) != 0 || !info.valid || uint64_t(info.rows) * info.columns > kMaxPixels)
    return false;
  VyDecompressParams params{};
  params.size = sizeof params;
  params.outputBits = 24;
  params.flags = VY_DECODE_MASK;
  HGLOBAL h = nullptr;
  if (VyInitDecompress(&h, &params) != 0 || h == nullptr) return false;
  uint32_t ready = 0;
  VyDecompressInfo progress{};
  progress.size = sizeof progress;
  bool whole = VyDecompressImageBlock(h, data, length, &ready) == 0 && VyGetDecompressInfo(h, &progress) == 0 &&
               progress.imageComplete != 0;
  HGLOBAL picture = nullptr, transparency = nullptr;
  if (whole) {
    VyGetImage(h, &picture);
    VyGetMask(h, &transparency);
  }
  VyDecompressDone(h);
  *image = TakeCopy(picture);
  *mask = TakeCopy(transparency);
  if (*image == nullptr) {
    if (*mask) Mem_EasyFree2(*mask);
    *mask = nullptr;
    return false;
  }
  return true;
}

}  // namespace qelviewutil
