// The bridge to the reader library Ziqread. The library is bound once, by
// its file name in the folder of the decoder itself, and receives the
// decoder's allocator pair. Rows it decodes are expanded to 24 bits, run
// through the output stage and published as bands of contiguous rows;
// 24-bit rows that need none of that are, where the reader can, decoded
// straight into the decompressor's bitmap and published without a copy.
#include "foreign_bridge.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "decoder_memory.h"
#include "resampler.h"

namespace ziq {
namespace {

constexpr uint32_t kOpenLimit = 32800;     // bytes buffered before the reader must recognise the file
constexpr uint32_t kBufferLimit = 1u << 20;  // unconsumed bytes the bridge keeps for the reader
constexpr uint32_t kFeedPiece = 1280;
constexpr uint32_t kBandBytes = 16384;

struct ReaderLibrary {
  void* module = nullptr;
  VySetEnvironmentFn setEnvironment = nullptr;
  VyfirGetReaderCapsFn caps = nullptr;
  VyfirCreateFn create = nullptr;
  VyfirInputFn input = nullptr;
  VyfirDestroyFn destroy = nullptr;
  VyfirGetInfoFn getInfo = nullptr;
  VyfirSetRowTargetFn setRowTarget = nullptr;  // optional
};

struct BoundReader {
  std::mutex lock;
  ReaderLibrary lib;
  ~BoundReader() {
    if (lib.module) dlclose(lib.module);
  }
};

BoundReader& Bound() {
  static BoundReader bound;
  return bound;
}

// The reader's path: the folder of the module holding this code.
std::string ReaderPath() {
  Dl_info info{};
  std::string dir = ".";
  if (dladdr(reinterpret_cast<void*>(&ReaderPath), &info) && info.dli_fname) {
    std::string self = info.dli_fname;
    size_t slash = self.rfind('/');
    if (slash != std::string::npos) dir = self.substr(0, slash);
  }
  return dir + "/Ziqread.dll";
}

// Binds the reader on first use; 0 when it or one of its functions is
// missing (a later call tries again).
const ReaderLibrary* BindReader() {
  BoundReader& b = Bound();
  std::lock_guard<std::mutex> guard(b.lock);
  if (b.lib.module) return &b.lib;
  void* m = dlopen(ReaderPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m) return nullptr;
  ReaderLibrary lib;
  lib.module = m;
  lib.setEnvironment = reinterpret_cast<VySetEnvironmentFn>(dlsym(m, "VySetEnvironment"));
  lib.caps = reinterpret_cast<VyfirGetReaderCapsFn>(dlsym(m, "VyfirGetReaderCaps"));
  lib.create = reinterpret_cast<VyfirCreateFn>(dlsym(m, "VyfirCreate"));
  lib.input = reinterpret_cast<VyfirInputFn>(dlsym(m, "VyfirInput"));
  lib.destroy = reinterpret_cast<VyfirDestroyFn>(dlsym(m, "VyfirDestroy"));
  lib.getInfo = reinterpret_cast<VyfirGetInfoFn>(dlsym(m, "VyfirGetInfo"));
  lib.setRowTarget = reinterpret_cast<VyfirSetRowTargetFn>(dlsym(m, "VyfirSetRowTarget"));
  if (lib.setEnvironment) lib.setEnvironment(&DecoderEnvironment());
  b.lib = lib;
  return &b.lib;
}

const ReaderLibrary* BindForDecoding() {
  const ReaderLibrary* lib = BindReader();
  if (!lib || !lib->create || !lib->input || !lib->destroy || !lib->getInfo) return nullptr;
  return lib;
}

VY_STATUS MapStatus(uint32_t st) {
  switch (st) {
    case 0: return 0;
    case VYFIR_BAD_PARAM: return VYD_BAD_PARAM;
    case VYFIR_BAD_DATA: return VYD_BAD_DATA;
    case VYFIR_NO_MEMORY: return VYD_NO_MEMORY;
    case VYFIR_NEED_DATA: return VYD_SHORT_DATA;
    case VYFIR_UNKNOWN: return VYD_UNKNOWN_FORMAT;
    case VYFIR_IMAGE_DONE: return VYD_IMAGE_DONE;
    case VYFIR_UNSUPPORTED: return VYD_UNSUPPORTED_VARIANT;
    case VYFIR_FRAME_DONE: return VYD_FRAME_DONE;
    default: return VYD_INTERNAL;
  }
}

}  // namespace

struct ForeignState {
  const ReaderLibrary* lib;
  VyfirHandle handle;
  VyfirInfo info;  // as the reader opened the file, then the latest row
  bool opened;
  bool imageDone, frameDone, newImage, rowWaiting;
  bool needMore;  // the reader asked for more than the buffered bytes
  uint8_t* buf;
  uint32_t bufLen, bufCap;
  // The converter of the current image or frame.
  bool ready;
  uint32_t rows, columns, bits;
  uint8_t palette[256 * 4];  // R,G,B,x after transparency handling
  uint32_t paletteCount;
  uint32_t maskIndex;        // 0xFFFF: no mask
  uint8_t* band;             // rows of 3 x columns bytes
  uint8_t* mask;
  uint32_t bandRows, maskStride;
  uint32_t bandCount;
  int32_t dir;
  uint32_t firstIndex, lastIndex;
  // Scaling to the region request's size: three channel scalers and one
  // for the mask, fed with the source rows expanded to B,G,R.
  uint32_t outRows, outColumns;
  bool scaling;
  bool scalersMade;
  RowScaler scalers[3];
  RowScaler maskScaler;
  uint8_t* source;      // one expanded source row
  uint8_t* maskSource;  // 255 where a source pixel shows, 0 where transparent
  uint8_t* maskRow;
  uint32_t produced;    // output rows the scalers have given
  // 24-bit rows that need no conversion go out as they come from the
  // reader, one row a band, without being copied into the band first.
  bool direct;
  // Such rows written by the reader straight into the bitmap: the target
  // handed to it, and the rows it has written since the last band.
  bool inPlace;
  VyfirRowTarget target;
  ParseContext* ctx;
  uint32_t placedFirst, placedCount;
};

namespace {

void ReleaseConverter(ParseContext* ctx, ForeignState* f) {
  ContextFree(ctx, f->band);
  ContextFree(ctx, f->mask);
  f->band = f->mask = nullptr;
  if (f->scalersMade) {
    for (auto& sc : f->scalers) RowScalerFree(&sc, ctx->pool.alloc);
    RowScalerFree(&f->maskScaler, ctx->pool.alloc);
  }
  f->scalersMade = false;
  f->scaling = false;
  ContextFree(ctx, f->source);
  ContextFree(ctx, f->maskSource);
  ContextFree(ctx, f->maskRow);
  f->source = f->maskSource = f->maskRow = nullptr;
  f->produced = 0;
  f->ready = false;
  f->bandCount = 0;
}

bool Append(ParseContext* ctx, ForeignState* f, const uint8_t* bytes, uint32_t n) {
  if (n == 0) return true;
  if (f->bufLen + n > f->bufCap) {
    uint32_t cap = f->bufCap ? f->bufCap : 4096;
    while (cap < f->bufLen + n) cap *= 2;
    uint8_t* grown = static_cast<uint8_t*>(ContextAlloc(ctx, cap));
    if (!grown) return false;
    if (f->bufLen) std::memcpy(grown, f->buf, f->bufLen);
    ContextFree(ctx, f->buf);
    f->buf = grown;
    f->bufCap = cap;
  }
  std::memcpy(f->buf + f->bufLen, bytes, n);
  f->bufLen += n;
  return true;
}

void Drop(ForeignState* f, uint32_t n) {
  if (n > f->bufLen) n = f->bufLen;
  std::memmove(f->buf, f->buf + n, f->bufLen - n);
  f->bufLen -= n;
}

VY_STATUS Open(ParseContext* ctx, ForeignState* f, const uint8_t* bytes, uint32_t count, uint32_t* taken) {
  uint32_t room = kOpenLimit - f->bufLen;
  uint32_t n = count < room ? count : room;
  if (!Append(ctx, f, bytes, n)) return VYD_NO_MEMORY;
  *taken += n;
  // Pass-by-pass rows are asked for only when they go out unscaled: a
  // scaled image needs its source rows in order, so with a region request
  // the reader delivers the finished image.
  const bool passes = (ctx->flags & VY_DECODE_LAYERS) && !ctx->region.active;
  VyfirOpenParams open{sizeof(VyfirOpenParams), passes ? 1u : 0u,
                       ctx->forcedTag == VY_TAG_ZIQ ? VY_TAG_AUTO : ctx->forcedTag};
  std::memset(&f->info, 0, sizeof(f->info));
  f->info.size = sizeof(f->info);
  uint32_t consumed = 0;
  VY_STATUS st = MapStatus(f->lib->create(&f->handle, &open, &f->info, f->buf, f->bufLen, &consumed));
  if (st == VYD_SHORT_DATA) return f->bufLen >= kOpenLimit ? VY_STATUS{VYD_BAD_DATA} : VY_STATUS{VYD_NEED_DATA};
  if (st != 0) return st;
  Drop(f, consumed);
  f->opened = true;
  f->newImage = true;
  ctx->formatTag = f->info.formatTag;
  ctx->forcedTag = f->info.formatTag;
  return 0;
}

// Sets the converter up for the image or frame whose first row is here.
VY_STATUS SetUp(ParseContext* ctx, ForeignState* f) {
  const VyfirInfo& in = f->info;
  ReleaseConverter(ctx, f);
  if (in.columns == 0 || in.bits == 0) return VYD_BAD_DATA;
  if (in.bits != 1 && in.bits != 4 && in.bits != 8 && in.bits != 16 && in.bits != 24 && in.bits != 32)
    return VYD_BAD_PARAM;
  // The widest band the output stage may make (32-bit rows) must fit 64 KB.
  if (4ull * in.columns > 65535) return VYD_NO_MEMORY;
  f->rows = in.rows;
  f->columns = in.columns;
  f->bits = in.bits;
  f->paletteCount = 0;
  f->maskIndex = 0xFFFF;
  if (in.bits <= 8) {
    f->paletteCount = in.palette ? (in.paletteCount > 256 ? 256 : in.paletteCount) : 0;
    std::memset(f->palette, 0, sizeof(f->palette));
    if (f->paletteCount) std::memcpy(f->palette, in.palette, 4ull * f->paletteCount);
    uint32_t index = 0xFFFF;
    if (ctx->transparentOverride < f->paletteCount) index = ctx->transparentOverride;
    else if (in.transparent && in.transparentIndex < f->paletteCount) index = in.transparentIndex;
    ctx->transparencyPresent = index != 0xFFFF;
    ctx->transparentIndex = index;
    if (index != 0xFFFF) {
      uint8_t* e = f->palette + 4 * index;
      ctx->transparent[0] = e[2];
      ctx->transparent[1] = e[1];
      ctx->transparent[2] = e[0];
      if (ctx->flags & VY_DECODE_BACKGROUND) {
        e[0] = ctx->background[2];
        e[1] = ctx->background[1];
        e[2] = ctx->background[0];
      }
      if (ctx->maskWanted) f->maskIndex = index;
    }
  } else {
    ctx->transparencyPresent = false;
    ctx->transparentIndex = 0xFFFF;
  }
  ParseContextSetImageSize(ctx, f->rows, f->columns);
  ParseContextSetImagePalette(ctx, f->palette, f->paletteCount);
  ctx->image->sourceCount = 0;
  ParseContextOutputSize(ctx, &f->outRows, &f->outColumns);
  if (f->outRows == 0 || f->outColumns == 0) return VYD_BAD_DATA;
  if (4ull * f->outColumns > 65535) return VYD_NO_MEMORY;
  f->scaling = f->outRows != f->rows || f->outColumns != f->columns;
  VY_STATUS st = SetUpOutput(ctx, f->outColumns, ctx->image->dither);
  if (st != 0) return st;
  const uint32_t rowBytes = 3 * f->outColumns;
  f->bandRows = kBandBytes / rowBytes;
  if (f->bandRows == 0) f->bandRows = 1;
  f->band = static_cast<uint8_t*>(ContextAlloc(ctx, static_cast<uint64_t>(f->bandRows) * rowBytes));
  if (!f->band) return VYD_NO_MEMORY;
  f->maskStride = ((f->outColumns + 31) / 32) * 4;
  if (f->maskIndex != 0xFFFF) {
    f->mask = static_cast<uint8_t*>(ContextAlloc(ctx, static_cast<uint64_t>(f->bandRows) * f->maskStride));
    if (!f->mask) return VYD_NO_MEMORY;
  }
  if (f->scaling) {
    f->scalersMade = true;
    for (auto& sc : f->scalers)
      if (RowScalerInit(&sc, f->rows, f->columns, f->outRows, f->outColumns, 0, ctx->pool.alloc) != 0)
        return VYD_NO_MEMORY;
    if (RowScalerInit(&f->maskScaler, f->rows, f->columns, f->outRows, f->outColumns, 0, ctx->pool.alloc) != 0)
      return VYD_NO_MEMORY;
    f->source = static_cast<uint8_t*>(ContextAlloc(ctx, 3ull * f->columns + 16));
    f->maskSource = static_cast<uint8_t*>(ContextAlloc(ctx, f->columns + 16ull));
    f->maskRow = static_cast<uint8_t*>(ContextAlloc(ctx, f->outColumns + 16ull));
    if (!f->source || !f->maskSource || !f->maskRow) return VYD_NO_MEMORY;
  }
  f->dir = in.bottomUp ? -1 : 1;
  f->direct = f->bits == 24 && !f->scaling && f->maskIndex == 0xFFFF && in.passCount <= 1 &&
              ctx->image->paletteMode == VY_PALETTE_MODE_TRUE_COLOR && !ctx->image->gammaOn;
  ctx->wholeRows = f->direct;
  f->bandCount = 0;
  f->produced = 0;
  // With a region request the frame's place on the screen scales by the
  // same ratios as the image (rounded to nearest).
  auto scaled = [](uint32_t v, uint32_t to, uint32_t from) {
    return static_cast<int32_t>((static_cast<uint64_t>(v) * to + from / 2) / from);
  };
  ctx->screenRows = static_cast<uint32_t>(scaled(in.screenRows ? in.screenRows : in.rows, f->outRows, f->rows));
  ctx->screenColumns =
      static_cast<uint32_t>(scaled(in.screenColumns ? in.screenColumns : in.columns, f->outColumns, f->columns));
  ctx->frameLeft = scaled(in.frameLeft, f->outColumns, f->columns);
  ctx->frameTop = scaled(in.frameTop, f->outRows, f->rows);
  ctx->screenFlag = in.loopFlag;
  ctx->screenValue = in.loopCount;
  ctx->frameValue = in.delayMs;
  ctx->frameModeBits = in.disposal;
  ctx->screenBackground = in.background == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(in.background & 0xFFFFFF);
  ctx->headerAccepted = true;
  f->ready = true;
  return 0;
}

// Publishes the rows gathered in the band.
VY_STATUS Publish(ParseContext* ctx, ForeignState* f) {
  const uint32_t rowBytes = 3 * f->outColumns;
  const uint32_t n = f->bandCount;
  uint32_t first = f->dir > 0 ? 0 : f->bandRows - n;
  uint8_t* data = f->band + static_cast<size_t>(first) * rowBytes;
  uint8_t* mask = f->mask ? f->mask + static_cast<size_t>(first) * f->maskStride : nullptr;
  uint32_t stride = rowBytes;
  VY_STATUS st = RunOutputSteps(ctx, data, n, f->outColumns, &stride);
  if (st != 0) return st;
  VyRowBand b{};
  b.kind = kBandImage;
  b.rows = n;
  b.columns = f->outColumns;
  b.top = static_cast<int32_t>(f->dir > 0 ? f->firstIndex : f->lastIndex);
  b.stride = stride;
  const uint32_t bits = ctx->image->stageBits;
  b.format = bits == 4 ? VY_PIXFMT_4 : bits == 8 ? VY_PIXFMT_8 : VY_PIXFMT_24;
  b.data = data;
  f->bandCount = 0;
  PublishBand(ctx, b, mask);
  return VYD_HEADER_READY;
}

// The row target's rows: the bitmap's, made now for the rows to come.
uint8_t* TargetRows(void* user, int32_t* stride) {
  ForeignState* f = static_cast<ForeignState*>(user);
  ParseContext* ctx = f->ctx;
  if (!ctx->bitmapRows) return nullptr;
  return ctx->bitmapRows(ctx->bitmapUser, stride);
}

// The row target's written: rows come top-down one after another.
void TargetWritten(void* user, uint32_t first, uint32_t count) {
  ForeignState* f = static_cast<ForeignState*>(user);
  if (f->placedCount == 0) f->placedFirst = first;
  f->placedCount = first + count - f->placedFirst;
}

// Offers the reader the decoder's bitmap for rows of a 24-bit image that
// go out unconverted; they are then written in place, whole bands at once.
// The converter is set up now, as it would be at the first row.
void OfferBitmap(ParseContext* ctx, ForeignState* f) {
  if (!ctx->bitmapRows || !f->lib->setRowTarget || f->info.bits != 24) return;
  if (SetUp(ctx, f) == 0 && f->direct) {
    f->ctx = ctx;
    f->target = VyfirRowTarget{sizeof(VyfirRowTarget), TargetRows, TargetWritten, f};
    if (f->lib->setRowTarget(f->handle, &f->target) == 0) {
      f->inPlace = true;
      f->newImage = false;
      return;
    }
  }
  ReleaseConverter(ctx, f);
}

// Publishes the rows the reader has written into the bitmap.
VY_STATUS PublishPlaced(ParseContext* ctx, ForeignState* f) {
  VyRowBand b{};
  b.kind = kBandImage;
  b.rows = f->placedCount;
  b.columns = f->outColumns;
  b.top = static_cast<int32_t>(f->placedFirst);
  b.stride = 3 * f->outColumns;
  b.format = VY_PIXFMT_24;
  b.inPlace = true;
  f->placedCount = 0;
  PublishBand(ctx, b, nullptr);
  return VYD_HEADER_READY;
}

// Publishes the waiting 24-bit row as it is, a band of one row.
VY_STATUS PublishRow(ParseContext* ctx, ForeignState* f) {
  VyRowBand b{};
  b.kind = kBandImage;
  b.rows = 1;
  b.columns = f->outColumns;
  b.top = static_cast<int32_t>(f->info.rowIndex);
  b.stride = 3 * f->outColumns;
  b.format = VY_PIXFMT_24;
  b.data = const_cast<uint8_t*>(f->info.rowData);
  PublishBand(ctx, b, nullptr);
  return VYD_HEADER_READY;
}

uint32_t Index(const uint8_t* row, uint32_t bits, uint32_t x) {
  if (bits == 8) return row[x];
  if (bits == 4) return (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
  return (row[x / 8] >> (7 - (x & 7))) & 1;
}

uint32_t BandSlot(const ForeignState* f) { return f->dir > 0 ? f->bandCount : f->bandRows - 1 - f->bandCount; }

// Expands the waiting row to B,G,R at out; with a mask row, its bits (or,
// for scaling, 255 where a pixel shows) go to maskOut.
void Expand(ForeignState* f, uint8_t* out, uint8_t* maskOut, bool maskBytes) {
  const VyfirInfo& in = f->info;
  const uint8_t* row = in.rowData;
  const uint32_t cols = f->columns;
  if (f->bits <= 8) {
    for (uint32_t x = 0; x < cols; ++x) {
      uint32_t i = Index(row, f->bits, x);
      const uint8_t* e = f->palette + 4 * (i < 256 ? i : 0);
      if (i >= f->paletteCount) e = f->palette;  // an index past the table shows entry 0
      out[3 * x] = e[2];
      out[3 * x + 1] = e[1];
      out[3 * x + 2] = e[0];
    }
    if (maskOut && maskBytes) {
      for (uint32_t x = 0; x < cols; ++x) maskOut[x] = Index(row, f->bits, x) != f->maskIndex ? 255 : 0;
    } else if (maskOut) {
      std::memset(maskOut, 0, f->maskStride);
      for (uint32_t x = 0; x < cols; ++x)
        if (Index(row, f->bits, x) != f->maskIndex) maskOut[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  } else if (f->bits == 16) {
    for (uint32_t x = 0; x < cols; ++x) {
      uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
      // 5-5-5 with the low three bits of each channel zero (the top bits
      // are not repeated into them); bit 15 is ignored.
      out[3 * x] = static_cast<uint8_t>((v & 31) << 3);
      out[3 * x + 1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
      out[3 * x + 2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
    }
  } else if (f->bits == 24) {
    std::memcpy(out, row, 3ull * cols);
  } else {
    for (uint32_t x = 0; x < cols; ++x) std::memcpy(out + 3 * x, row + 4 * x, 3);
  }
}

// Puts the waiting row into the band unscaled. A row of a pass with a row
// step above 1 fills the rows down to the next row of its pass, so that
// every pass shows the whole image; it goes out as a band of its own.
void Convert(ForeignState* f) {
  const VyfirInfo& in = f->info;
  const uint32_t rowBytes = 3 * f->columns;
  uint32_t slot = BandSlot(f);
  uint8_t* out = f->band + static_cast<size_t>(slot) * rowBytes;
  uint8_t* m = f->mask ? f->mask + static_cast<size_t>(slot) * f->maskStride : nullptr;
  Expand(f, out, m, false);
  uint32_t copies = 1;
  if (in.passCount > 1 && in.rowStep > 1 && f->dir > 0) {
    copies = std::min(in.rowStep, f->rows - in.rowIndex);
    copies = std::min(copies, f->bandRows - f->bandCount);
  }
  for (uint32_t k = 1; k < copies; ++k) {
    std::memcpy(out + static_cast<size_t>(k) * rowBytes, out, rowBytes);
    if (m) std::memcpy(m + static_cast<size_t>(k) * f->maskStride, m, f->maskStride);
  }
  if (f->bandCount == 0) f->firstIndex = in.rowIndex;
  f->lastIndex = in.rowIndex + copies - 1;
  f->bandCount += copies;
}

// Gives the waiting row (or a zeroed row once the source has ended) to the
// scalers.
void PushScaled(ForeignState* f, bool zero) {
  if (zero) {
    std::memset(f->source, 0, 3ull * f->columns);
    std::memset(f->maskSource, 255, f->columns);
  } else {
    Expand(f, f->source, f->mask ? f->maskSource : nullptr, true);
  }
  for (uint32_t c = 0; c < 3; ++c) RowScalerPush(&f->scalers[c], f->source + c, 3);
  if (f->mask) RowScalerPush(&f->maskScaler, f->maskSource, 1);
}

// Takes the scalers' next output row into the band.
void TakeScaled(ForeignState* f, uint32_t index) {
  const uint32_t slot = BandSlot(f);
  uint8_t* out = f->band + static_cast<size_t>(slot) * 3 * f->outColumns;
  for (uint32_t c = 0; c < 3; ++c) RowScalerTake(&f->scalers[c], out + c, 3);
  if (f->mask) {
    RowScalerTake(&f->maskScaler, f->maskRow, 1);
    uint8_t* m = f->mask + static_cast<size_t>(slot) * f->maskStride;
    std::memset(m, 0, f->maskStride);
    for (uint32_t x = 0; x < f->outColumns; ++x)
      if (f->maskRow[x] == 255) m[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  if (f->bandCount == 0) f->firstIndex = index;
  f->lastIndex = index;
  ++f->bandCount;
  ++f->produced;
}

bool NeedsPublish(const ForeignState* f, uint32_t index) {
  return f->bandCount &&
         (f->bandCount == f->bandRows || index != static_cast<uint32_t>(static_cast<int32_t>(f->lastIndex) + f->dir));
}

}  // namespace

VY_STATUS ForeignFeed(ParseContext* ctx, const uint8_t* bytes, uint32_t count, uint32_t* taken) {
  *taken = 0;
  if (!bytes) count = 0;
  ForeignState* f = ctx->foreign;
  if (!f) {
    f = static_cast<ForeignState*>(ContextAlloc(ctx, sizeof(ForeignState)));
    if (!f) return VYD_NO_MEMORY;
    std::memset(f, 0, sizeof(*f));
    ctx->foreign = f;
    // Bytes the record reader took before the format was decided belong
    // to the file.
    if (ctx->recordLength) {
      if (!Append(ctx, f, ctx->record, ctx->recordLength)) return VYD_NO_MEMORY;
      ctx->recordLength = 0;
    }
  }
  if (!f->lib) {
    f->lib = BindForDecoding();
    if (!f->lib) return VYD_NO_READER;
  }
  if (!f->opened) {
    VY_STATUS st = Open(ctx, f, bytes, count, taken);
    if (st != 0) return st;
    OfferBitmap(ctx, f);
  }
  for (;;) {
    if (f->placedCount) return PublishPlaced(ctx, f);
    // Output rows the scalers hold go out before more input is taken.
    if (f->ready && f->scaling && f->produced < f->outRows && RowScalerPending(&f->scalers[0]) > 0) {
      const uint32_t index = f->dir > 0 ? f->produced : f->outRows - 1 - f->produced;
      if (NeedsPublish(f, index)) return Publish(ctx, f);
      TakeScaled(f, index);
      continue;
    }
    if (f->rowWaiting) {
      if (f->newImage || !f->ready) {
        if (f->bandCount) return Publish(ctx, f);
        VY_STATUS st = SetUp(ctx, f);
        if (st != 0) return st;
        f->newImage = false;
      }
      if (f->scaling) {
        if (f->info.rowIndex < f->rows && f->scalers[0].srcTaken < f->rows) PushScaled(f, false);
        f->rowWaiting = false;
        continue;
      }
      if (NeedsPublish(f, f->info.rowIndex)) return Publish(ctx, f);
      if (f->info.passCount > 1 && f->info.rowStep > 1 && f->bandCount) return Publish(ctx, f);
      if (f->direct && f->info.rowIndex < f->rows) {
        if (f->bandCount) return Publish(ctx, f);
        f->rowWaiting = false;
        return PublishRow(ctx, f);
      }
      if (f->info.rowIndex < f->rows) Convert(f);
      f->rowWaiting = false;
      continue;
    }
    // A short or damaged image still gives the scalers its last rows:
    // zeroed source rows finish them.
    if ((f->imageDone || f->frameDone) && f->ready && f->scaling && f->scalers[0].srcTaken < f->rows) {
      PushScaled(f, true);
      continue;
    }
    if (f->imageDone || f->frameDone) {
      if (f->bandCount) return Publish(ctx, f);
      if (f->imageDone) return VYD_IMAGE_DONE;
      f->frameDone = false;
      f->newImage = true;
      return VYD_FRAME_DONE;
    }
    // Offer the buffered bytes (with more of the feed when the reader
    // asked for it), else a piece of the feed.
    const uint8_t* offer;
    uint32_t length;
    bool fromBuffer = f->bufLen > 0 || f->needMore;
    if (fromBuffer) {
      if (f->needMore) {
        uint32_t n = count - *taken < 4096 ? count - *taken : 4096;
        if (n == 0) {
          if (f->bandCount) return Publish(ctx, f);
          return VYD_NEED_DATA;
        }
        if (f->bufLen + n > kBufferLimit) return VYD_BAD_DATA;
        if (!Append(ctx, f, bytes + *taken, n)) return VYD_NO_MEMORY;
        *taken += n;
        f->needMore = false;
      }
      offer = f->buf;
      length = f->bufLen;
    } else {
      length = count - *taken < kFeedPiece ? count - *taken : kFeedPiece;
      offer = bytes + *taken;
    }
    VyfirInfo row{};
    row.size = sizeof(row);
    VY_STATUS st = MapStatus(f->lib->input(f->handle, &row, offer, length));
    uint32_t consumed = row.consumed > length ? length : row.consumed;
    if (fromBuffer) Drop(f, consumed);
    else *taken += consumed;
    if (st == VYD_SHORT_DATA) {
      if (!fromBuffer) {
        // Keep what the reader left of the piece; it is offered again with more.
        if (!Append(ctx, f, offer + consumed, length - consumed)) return VYD_NO_MEMORY;
        *taken += length - consumed;
      }
      f->needMore = true;
      continue;
    }
    if (st == VYD_IMAGE_DONE) { f->imageDone = true; continue; }
    if (st == VYD_FRAME_DONE) { f->frameDone = true; continue; }
    if (st != 0) return st;
    if (row.rowPresent) {
      f->info = row;
      f->rowWaiting = true;
      continue;
    }
    if (f->placedCount) continue;
    if (consumed == 0 && length == 0) {
      // All input taken and no row is left in the reader.
      if (f->bandCount) return Publish(ctx, f);
      return VYD_NEED_DATA;
    }
    if (consumed == 0) {
      // Nothing taken and nothing given back: offer these bytes again with more.
      if (!fromBuffer) {
        if (!Append(ctx, f, offer, length)) return VYD_NO_MEMORY;
        *taken += length;
      }
      f->needMore = true;
    }
  }
}

void ForeignEnd(ParseContext* ctx) {
  ForeignState* f = ctx->foreign;
  if (!f) return;
  if (f->handle && f->lib) f->lib->destroy(f->handle);
  f->handle = nullptr;
  ReleaseConverter(ctx, f);
  ContextFree(ctx, f->buf);
  ContextFree(ctx, f);
  ctx->foreign = nullptr;
}

const VyFormatCaps* ForeignReaderCaps() {
  const ReaderLibrary* lib = BindReader();
  if (!lib || !lib->caps) return nullptr;
  const VyFormatCaps* caps = nullptr;
  if (lib->caps(&caps) != 0) return nullptr;
  return caps;
}

VY_STATUS ForeignImageInfo(const uint8_t* bytes, uint32_t count, VyfirInfo* info) {
  const ReaderLibrary* lib = BindForDecoding();
  if (!lib) return VYD_NO_READER;
  std::memset(info, 0, sizeof(*info));
  info->size = sizeof(*info);
  return MapStatus(lib->getInfo(info, bytes, count));
}

}  // namespace ziq
