// Image contexts: a packed DIB or a picture the decoder reads becomes a
// ZIQ stream through the encoder, with the caller's options as settings.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "byte_reader.h"
#include "maker_internal.h"

namespace {

constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kCoreHeader = 12;

// The DIB's colour table, widened to 4-byte entries blue, green, red, 0; at
// most 256 entries are kept (a table of more serves no image of 8 or fewer
// bits, and images of more bits do not use it).
struct DibHeader {
  VymImageFormat format;
  uint32_t headerBytes;   // header and colour table: the first pixel row's offset
  uint32_t entries;       // colour entries the header declares
  bool topDown;
  uint8_t table[1024];
};

VYM_STATUS VymReadDibHeader(const uint8_t* data, uint32_t length, DibHeader* h) {
  std::memset(h, 0, sizeof *h);
  h->format.size = sizeof(VymImageFormat);
  if (length < kInfoHeader) return VYM_NOT_RECOGNISED;
  ziq::ByteReader r(data, length);
  const uint32_t headerSize = r.U32le();
  uint32_t entryBytes;
  int64_t rows;
  if (headerSize == kCoreHeader) {
    h->format.columns = r.U16le();
    rows = r.U16le();
    r.U16le();  // planes
    h->format.bits = r.U16le();
    h->entries = h->format.bits < 16 ? 1u << h->format.bits : 0;
    entryBytes = 3;
  } else if (headerSize == kInfoHeader) {
    const int32_t columns = static_cast<int32_t>(r.U32le());
    rows = static_cast<int32_t>(r.U32le());
    r.U16le();  // planes
    h->format.bits = r.U16le();
    h->format.compression = r.U32le();
    r.Bytes(12);
    const uint32_t used = r.U32le();
    if (columns <= 0) return VYM_BAD_INPUT;
    h->format.columns = static_cast<uint32_t>(columns);
    h->entries = used ? used : (h->format.bits < 16 ? 1u << h->format.bits : 0);
    entryBytes = 4;
  } else {
    return VYM_BAD_INPUT;
  }
  if (h->format.bits == 0 || h->format.bits > 32) return VYM_BAD_DEPTH;
  // A negative height marks top-down rows; the rows are fed in their real
  // order instead of being taken upside down.
  if (rows < 0) {
    h->topDown = true;
    rows = -rows;
  }
  if (rows == 0 || h->format.columns == 0) return VYM_BAD_INPUT;
  if (rows > 0xFFFF) return VYM_ROWS_OUT_OF_RANGE;
  if (h->format.columns > 0xFFFF) return VYM_COLS_OUT_OF_RANGE;
  h->format.rows = static_cast<uint32_t>(rows);
  h->format.rowStride = static_cast<int32_t>(((h->format.columns * h->format.bits + 31) / 32) * 4);
  // The table must lie within the data; the header's colour count cannot
  // carry the copy past the data or past the 256-entry block.
  const uint64_t headerBytes = headerSize + static_cast<uint64_t>(entryBytes) * h->entries;
  if (headerBytes > length) return VYM_BAD_INPUT;
  h->headerBytes = static_cast<uint32_t>(headerBytes);
  const uint32_t kept = h->entries < 256 ? h->entries : 256;
  for (uint32_t i = 0; i < kept; ++i) std::memcpy(h->table + 4 * i, data + headerSize + entryBytes * i, 3);
  h->format.paletteCount = h->entries;
  return 0;
}

// The encoder's colour table: exactly 2^bits entries, the image's first.
VYM_STATUS MakeEncoderTable(uint32_t bits, const uint8_t* entries, uint32_t count, uint8_t* table) {
  std::memset(table, 0, 1024);
  if (bits > 8) return 0;
  if (!entries || count == 0) return VYM_NO_PALETTE;
  if (count > (1u << bits)) return VYM_BAD_ARGUMENT;
  std::memcpy(table, entries, 4 * count);
  for (uint32_t i = 0; i < count; ++i) table[4 * i + 3] = 0;
  return 0;
}

VYM_STATUS InitEncoder(VymContext* c, const uint8_t* table) {
  VyEInitParams p{};
  p.rows = static_cast<uint16_t>(c->format.rows);
  p.cols = static_cast<uint16_t>(c->format.columns);
  p.bits = c->format.bits;
  p.palette = (c->format.bits & 0xFFFF) <= 8 ? table : nullptr;
  VyEHandle h = nullptr;
  VY_STATUS st = VyEInit(&h, &p);
  c->handle = h;
  return VymMapStatus(VYM_SOURCE_ENCODER, st);
}

VYM_STATUS SetNumber(VymContext* c, const char* key, uint32_t value) {
  char text[64];
  std::snprintf(text, sizeof text, "%s=%u", key, value);
  return VymMapStatus(VYM_SOURCE_ENCODER, VyESet(static_cast<VyEHandle>(c->handle), text));
}

struct LimitKey {
  const char* word;
  bool prefix;
  const char* key;
};

const LimitKey kLimitKeys[] = {
    {"Auto", true, "AutoLimits"},         {"CT", false, "CTLimits"},
    {"Graphic", true, "GraphicLimits"},   {"Lossless", false, "LosslessLimits"},
    {"Photo", false, "PhotoLimits"},      {"Wavelet", false, "WaveletLimits"},
};

VYM_STATUS VymCheckCoderLimits(VymContext* c, const char* word) {
  const char* key = nullptr;
  for (const LimitKey& k : kLimitKeys) {
    const bool match = k.prefix ? strncasecmp(word, k.word, std::strlen(k.word)) == 0 : strcasecmp(word, k.word) == 0;
    if (match) {
      key = k.key;
      break;
    }
  }
  if (!key) return VYM_BAD_VALUE;
  uint8_t limits[8] = {};
  uint32_t count = 0;
  VY_STATUS st = VyEGetArray(static_cast<VyEHandle>(c->handle), key, 0, sizeof limits, limits, &count);
  if (st != 0) return VymMapStatus(VYM_SOURCE_ENCODER, st);
  if (count < 4) return VYM_CALLEE_FAILED;
  ziq::ByteReader r(limits, sizeof limits);
  const uint32_t colsMin = r.U16le(), colsMax = r.U16le(), rowsMin = r.U16le(), rowsMax = r.U16le();
  if (c->format.rows < rowsMin || c->format.rows > rowsMax) return VYM_ROWS_OUT_OF_RANGE;
  if (c->format.columns < colsMin || c->format.columns > colsMax) return VYM_COLS_OUT_OF_RANGE;
  return 0;
}

const char* const kQualityWords[] = {"Auto_Retail", "Graphic", "Photo", "Lossless"};

VYM_STATUS ApplyImageOptions(VymContext* c, VymImageOptions* given) {
  VymImageOptions o;
  if (given) {
    MakerCopyRecord(&o, sizeof o, given);
  } else {
    std::memset(&o, 0, sizeof o);
    o.transparentColor = 0xFFFFFFFFu;
    o.transparentIndex = 0xFFFFFFFFu;
  }
  VYM_STATUS st = 0;
  if (o.quality > 0) st = SetNumber(c, "Quality", o.quality);
  if (st != 0) return st;
  if (o.qualityType > 3) return VYM_BAD_VALUE;
  const char* word = kQualityWords[o.qualityType];
  st = VymCheckCoderLimits(c, word);
  if (st != 0) return st;
  char text[64];
  std::snprintf(text, sizeof text, "EncodeType=%s", word);
  st = VymMapStatus(VYM_SOURCE_ENCODER, VyESet(static_cast<VyEHandle>(c->handle), text));
  if (st != 0) return st;
  if (o.transparentColor <= 0xFFFFFF) st = SetNumber(c, "TransparentColor", o.transparentColor);
  if (st != 0) return st;
  if (o.transparentIndex <= 255) st = SetNumber(c, "TransparentColorIndex", o.transparentIndex);
  if (st != 0) return st;
  return MakerSetNote(c, o.noteText, o.noteFlag0, o.noteFlag1);
}

// Decodes data the decoder reads into a DIB of the image's own depth.
VYM_STATUS DecodeToDib(VymContext* c, const uint8_t* data, uint32_t length, uint32_t kind) {
  VyImageInfo info{};
  info.size = sizeof info;
  VY_STATUS st = VyGetImageInfo(data, length, &info);
  if (st != 0) return VymMapStatus(VYM_SOURCE_DECODER, st);
  struct KindTag {
    uint32_t kind, tag;
  };
  static const KindTag kNeeded[] = {{VYM_KIND_BMP, VY_TAG_BMP}, {VYM_KIND_GIF, VY_TAG_GIF}, {VYM_KIND_JPEG, VY_TAG_JPEG}};
  if (kind != 0) {
    bool ok = false;
    for (const KindTag& k : kNeeded)
      if (k.kind == kind) ok = info.formatTag == k.tag;
    if (!ok) return VYM_BAD_ARGUMENT;
  }
  VymExportParams ep{};
  ep.size = sizeof ep;
  ep.imageBits = info.bitsPerPixel;
  VymContext* e = nullptr;
  VYM_STATUS vs = VymOpenExport(&e, data, length, VYM_KIND_DIB, &ep);
  if (vs != 0) return vs;
  HGLOBAL dib = nullptr;
  uint32_t size = 0;
  vs = VymExport(e, &dib, &size);
  VymClose(e);
  if (vs != 0) return vs;
  c->inputCopy = static_cast<uint8_t*>(dib);
  c->input = c->inputCopy;
  c->inputLength = size;
  return 0;
}

VYM_STATUS OpenImage(VymContext* c, const uint8_t* data, uint32_t length, uint32_t kind,
                     VymImageOptions* options) {
  if (kind == VYM_KIND_DIB) {
    c->inputCopy = static_cast<uint8_t*>(MakerAlloc(length));
    if (!c->inputCopy) return VYM_NO_MEMORY;
    std::memcpy(c->inputCopy, data, length);
    c->input = c->inputCopy;
    c->inputLength = length;
  } else if (kind == 0 || kind == VYM_KIND_BMP || kind == VYM_KIND_GIF || kind == VYM_KIND_JPEG) {
    VYM_STATUS st = DecodeToDib(c, data, length, kind);
    if (st != 0) return st;
  } else {
    return VYM_BAD_ARGUMENT;
  }
  DibHeader h;
  VYM_STATUS st = VymReadDibHeader(c->input, c->inputLength, &h);
  if (st != 0) return st;
  c->format = h.format;
  c->offset = h.headerBytes;
  c->topDown = h.topDown;
  uint8_t table[1024];
  st = MakeEncoderTable(h.format.bits, h.table, h.entries, table);
  if (st != 0) return st;
  st = InitEncoder(c, table);
  if (st != 0) return st;
  return ApplyImageOptions(c, options);
}

}  // namespace

ZIQ_API VYM_STATUS VymOpenImage(VymContext** out, const uint8_t* data, uint32_t length, uint32_t kind,
                                VymImageOptions* options) {
  if (out) *out = nullptr;
  if (!out || !data || length == 0) return VYM_BAD_ARGUMENT;
  VymContext* c = MakerNewContext(VYM_CTX_IMAGE);
  if (!c) return VYM_NO_MEMORY;
  VYM_STATUS st = OpenImage(c, data, length, kind, options);
  if (st != 0) {
    MakerFreeContext(c);
    return st;
  }
  *out = c;
  return 0;
}

ZIQ_API VYM_STATUS VymOpenImageStream(VymContext** out, VymImageOptions* options, VymImageFormat* format) {
  if (out) *out = nullptr;
  if (!out || !format || format->compression != 0) return VYM_BAD_ARGUMENT;
  VymContext* c = MakerNewContext(VYM_CTX_IMAGE_STREAM);
  if (!c) return VYM_NO_MEMORY;
  MakerCopyRecord(&c->format, sizeof c->format, format);
  const uint32_t bits = c->format.bits & 0xFFFF;
  uint8_t table[1024];
  VYM_STATUS st = 0;
  if (bits <= 8 && (!c->format.palette || c->format.paletteCount == 0)) st = VYM_NO_PALETTE;
  if (st == 0)
    st = MakeEncoderTable(bits, static_cast<const uint8_t*>(c->format.palette), c->format.paletteCount, table);
  if (st == 0 && (c->format.rows == 0 || c->format.rows > 0xFFFF)) st = VYM_ROWS_OUT_OF_RANGE;
  if (st == 0 && (c->format.columns == 0 || c->format.columns > 0xFFFF)) st = VYM_COLS_OUT_OF_RANGE;
  if (st == 0) st = InitEncoder(c, table);
  if (st == 0) {
    const int32_t stride = c->format.rowStride < 0 ? -c->format.rowStride : c->format.rowStride;
    const uint64_t expected = static_cast<uint64_t>(c->format.rows) * static_cast<uint32_t>(stride);
    c->offset = expected > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(expected);
    st = ApplyImageOptions(c, options);
  }
  if (st != 0) {
    MakerFreeContext(c);
    return st;
  }
  *out = c;
  return 0;
}

VYM_STATUS MakerCompressImage(VymContext* c) {
  const uint32_t stride = static_cast<uint32_t>(c->format.rowStride);
  uint32_t present = c->inputLength > c->offset ? (c->inputLength - c->offset) / stride : 0;
  if (present > c->format.rows) present = c->format.rows;
  VyEHandle h = static_cast<VyEHandle>(c->handle);
  const uint8_t* pixels = c->input + c->offset;
  VY_STATUS st = 0;
  for (uint32_t row = 0; row < present && st == 0; ++row) {
    // Bottom-up DIBs hold the image's top row last; top-down ones first.
    const uint32_t memoryRow = c->topDown ? row : present - 1 - row;
    st = VyEInputImage(h, pixels + static_cast<size_t>(memoryRow) * stride,
                       static_cast<int16_t>(-static_cast<int32_t>(stride)), static_cast<uint16_t>(row), 1);
  }
  MakerFree(c->inputCopy);
  c->inputCopy = nullptr;
  c->input = nullptr;
  if (st != 0) return VymMapStatus(VYM_SOURCE_ENCODER, st);
  st = VyEDoCompress(h, &c->resultSize);
  return VymMapStatus(VYM_SOURCE_ENCODER, st);
}

VYM_STATUS MakerStreamImage(VymContext* c, const uint8_t* data, uint32_t length, uint32_t* consumed) {
  if (c->state == kMakerDone) return VYM_BUSY;
  c->state = kMakerCompressing;
  if (c->offset == 0) {
    *consumed = length;
    return 0;
  }
  if (!data) return VYM_BAD_ARGUMENT;
  const uint32_t n = length < c->offset ? length : c->offset;
  uint32_t took = 0;
  VY_STATUS st = VyEInputImageStream(static_cast<VyEHandle>(c->handle), data, n,
                                     static_cast<int16_t>(c->format.rowStride), &took);
  c->offset -= n;
  *consumed = n;
  return VymMapStatus(VYM_SOURCE_ENCODER, st);
}
