// Export contexts: the image part of a stream (or a BMP, GIF or JPEG file)
// becomes a packed DIB, a BMP or a GIF file; the sound part a WAV, AIFF or
// raw PCM file; the MIDI part a standard MIDI file.
#include <cstring>

#include "byte_reader.h"
#include "gif_writer.h"
#include "maker_internal.h"

namespace {

constexpr uint32_t kGifBackground = 0x808080;

// The built-in 16-colour table (red, green, blue, 0), for 4-bit outputs
// without a palette of the caller's.
const uint8_t kSixteenColours[64] = {
    0,   0,   0,   0, 0,   0,   128, 0, 0,   128, 0,   0, 0,   128, 128, 0, 128, 0,   0,   0, 128, 0,
    128, 0, 128, 128, 0,   0, 12,  12,  12,  0, 128, 128, 128, 0, 0,   0,   255, 0, 0,   255, 0,   0,
    0,   255, 255, 0, 255, 0,   0,   0, 255, 0,   255, 0, 255, 255, 0,   0, 255, 255, 255, 0,
};

uint32_t DefaultPaletteCount(uint32_t bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

bool IsImageOutput(uint32_t kind) { return kind == VYM_KIND_BMP || kind == VYM_KIND_DIB || kind == VYM_KIND_GIF; }
bool IsSoundOutput(uint32_t kind) { return kind == VYM_KIND_WAV || kind == VYM_KIND_AIFF || kind == VYM_KIND_PCM; }

VYM_STATUS PrepareImage(VymContext* c, VymExportParams* p) {
  uint32_t parts = 0;
  MakerScanParts(c->input, c->inputLength, &parts);
  uint32_t type = VYM_KIND_UNKNOWN;
  if (!(parts & VYM_PART_IMAGE)) {
    VymGetType(c->input, c->inputLength, &type);
    if (type != VYM_KIND_BMP && type != VYM_KIND_GIF && type != VYM_KIND_JPEG) return VYM_PART_MISSING;
  }
  const bool gif = c->dataKind == VYM_KIND_GIF;
  if (gif && !(parts & VYM_PART_IMAGE)) return VYM_STREAM_REFUSED;
  if (p->imageBits == 0) {
    VyImageInfo info{};
    info.size = sizeof info;
    if (VyGetImageInfo(c->input, c->inputLength, &info) == 0) p->imageBits = info.bitsPerPixel;
  }
  const uint32_t bits = p->imageBits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24) return VYM_BAD_DEPTH;
  if (p->palette && p->paletteCount > DefaultPaletteCount(bits)) return VYM_BAD_ARGUMENT;
  if (p->paletteCount == 0) p->paletteCount = DefaultPaletteCount(bits);
  VyDecompressParams& d = c->decode;
  d.size = sizeof d;
  d.outputBits = (bits == 1 || gif) ? 8 : bits;
  d.flags = 0x28 | (p->dither ? VY_DECODE_DITHER : 0u);
  d.withhold = 1;
  if (gif) {
    d.background = kGifBackground;
    c->gifOutput = 1;
  } else if (p->palette) {
    d.flags |= VY_DECODE_MAP_PALETTE;
    d.palette = static_cast<const uint8_t*>(p->palette);
    d.paletteCount = p->paletteCount;
  } else if (bits == 4) {
    d.flags |= VY_DECODE_MAP_PALETTE;
    d.palette = kSixteenColours;
    d.paletteCount = 16;
  }
  return 0;
}

VYM_STATUS PrepareSound(VymContext* c, VymExportParams* p) {
  uint32_t parts = 0;
  MakerScanParts(c->input, c->inputLength, &parts);
  if (!(parts & VYM_PART_SOUND)) return VYM_PART_MISSING;
  if (p->soundBits == 0) p->soundBits = 8;
  if (p->soundRate == 0) p->soundRate = 11025;
  if (p->soundRate != 8000 && p->soundRate != 11025 && p->soundRate != 22050) return VYM_BAD_ARGUMENT;
  if (p->soundBits != 8 && p->soundBits != 16) return VYM_BAD_ARGUMENT;
  VyWaveFormat& w = c->wave;
  w.formatTag = 1;
  w.channels = 1;
  w.samplesPerSec = p->soundRate;
  w.bitsPerSample = static_cast<uint16_t>(p->soundBits);
  w.blockAlign = static_cast<uint16_t>(p->soundBits / 8);
  w.avgBytesPerSec = p->soundRate * w.blockAlign;
  c->decoderPosition = VyAPCMPosition{0, 0};
  return 0;
}

VYM_STATUS OpenExport(VymContext* c, VymExportParams* p) {
  if (IsImageOutput(c->dataKind)) return PrepareImage(c, p);
  if (c->dataKind == VYM_KIND_MIDI) {
    uint32_t parts = 0;
    MakerScanParts(c->input, c->inputLength, &parts);
    return (parts & VYM_PART_MIDI) ? VYM_STATUS{0} : VYM_PART_MISSING;
  }
  if (IsSoundOutput(c->dataKind)) return PrepareSound(c, p);
  return VYM_BAD_ARGUMENT;
}

uint64_t DibSize(const uint8_t* dib) {
  ziq::ByteReader r(dib, 40);
  r.U32le();
  const uint64_t columns = r.U32le();
  const uint64_t rows = r.U32le();
  r.U16le();
  const uint32_t bits = r.U16le();
  r.Bytes(16);
  uint32_t entries = r.U32le();
  if (entries == 0 && bits <= 8) entries = 1u << bits;
  return 40 + 4ull * entries + rows * (((columns * bits + 31) / 32) * 4);
}

// Packs an 8-bit DIB into 1 bit per pixel in place: a nonzero index is a
// 1 bit, the first pixel the highest bit; the first two colours stay.
uint64_t PackToOneBit(uint8_t* dib) {
  const uint32_t columns = ziq::ByteReader(dib + 4, 4).U32le();
  const uint32_t rows = ziq::ByteReader(dib + 8, 4).U32le();
  const uint64_t from = ((static_cast<uint64_t>(columns) * 8 + 31) / 32) * 4;
  const uint64_t to = ((static_cast<uint64_t>(columns) + 31) / 32) * 4;
  uint32_t entries = ziq::ByteReader(dib + 32, 4).U32le();
  if (entries == 0 || entries > 256) entries = 256;
  const uint8_t* src = dib + 40 + 4 * entries;
  uint8_t* dst = dib + 40 + 8;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* s = src + y * from;
    uint8_t* d = dst + y * to;
    for (uint64_t i = 0; i < to; ++i) {
      uint8_t b = 0;
      for (uint32_t k = 0; k < 8; ++k) {
        const uint64_t x = i * 8 + k;
        if (x < columns && s[x] != 0) b |= static_cast<uint8_t>(0x80 >> k);
      }
      d[i] = b;
    }
  }
  MakerPut16le(dib + 14, 1);
  MakerPut32le(dib + 20, 0);
  MakerPut32le(dib + 32, 0);
  return 40 + 8 + to * rows;
}

// Decodes the input to the DIB the request asks for.
VYM_STATUS DecodeImage(VymContext* c, uint8_t** dibOut, uint64_t* sizeOut) {
  HGLOBAL h = nullptr;
  VY_STATUS st = VyInitDecompress(&h, &c->decode);
  if (st != 0) return VymMapStatus(VYM_SOURCE_DECODER, st);
  VYM_STATUS result = 0;
  uint32_t pos = 0;
  c->progress = VyDecompressInfo{};
  c->progress.size = sizeof c->progress;
  while (pos < c->inputLength) {
    uint32_t ready = 0;
    if (VyDecompressImageBlock(h, c->input + pos, c->inputLength - pos, &ready) != 0) {
      result = VYM_CALLEE_FAILED;
      break;
    }
    VyGetDecompressInfo(h, &c->progress);
    if (c->progress.imageComplete || c->progress.bytesConsumed == 0) break;
    pos += c->progress.bytesConsumed;
  }
  if (result == 0) VyGetDecompressInfo(h, &c->progress);
  if (result == 0 && !c->progress.imageComplete) result = VYM_CALLEE_FAILED;
  HGLOBAL dib = nullptr;
  if (result == 0 && (VyGetImage(h, &dib) != 0 || !dib)) result = VYM_CALLEE_FAILED;
  VyDecompressDone(h);
  if (result != 0) {
    MakerFree(dib);
    return result;
  }
  auto* p = static_cast<uint8_t*>(dib);
  uint64_t size = DibSize(p);
  if (c->exportBits == 1 && !c->gifOutput && ziq::ByteReader(p + 14, 2).U16le() == 8) size = PackToOneBit(p);
  *dibOut = p;
  *sizeOut = size;
  return 0;
}

VYM_STATUS MapGifStatus(GifWriterStatus s) {
  switch (s) {
    case kGifOk: return 0;
    case kGifNoMemory: return VYM_NO_MEMORY;
    case kGifBadArgument: return VYM_BAD_ARGUMENT;
    case kGifNoOutput: return VYM_BUSY;
    default: return VYM_CALLEE_FAILED;
  }
}

VYM_STATUS ExportImage(VymContext* c) {
  uint8_t* dib = nullptr;
  uint64_t size = 0;
  VYM_STATUS st = DecodeImage(c, &dib, &size);
  if (st != 0) return st;
  if (size > 0xFFFFFFF0ull) {
    MakerFree(dib);
    return VYM_NO_MEMORY;
  }
  if (c->dataKind == VYM_KIND_DIB) {
    c->result = dib;
    c->resultSize = static_cast<uint32_t>(size);
    return 0;
  }
  if (c->dataKind == VYM_KIND_BMP) {
    auto* file = static_cast<uint8_t*>(MakerAlloc(size + 14));
    if (!file) {
      MakerFree(dib);
      return VYM_NO_MEMORY;
    }
    ziq::ByteReader r(dib + 32, 4);
    uint32_t entries = r.U32le();
    const uint32_t bits = ziq::ByteReader(dib + 14, 2).U16le();
    if (entries == 0 && bits <= 8) entries = 1u << bits;
    file[0] = 'B';
    file[1] = 'M';
    MakerPut32le(file + 2, static_cast<uint32_t>(size + 14));
    MakerPut32le(file + 6, 0);
    MakerPut32le(file + 10, 54 + 4 * entries);
    std::memcpy(file + 14, dib, size);
    MakerFree(dib);
    c->result = file;
    c->resultSize = static_cast<uint32_t>(size + 14);
    return 0;
  }
  GifWriter* w = nullptr;
  GifWriterStatus gs = GifWriterCreate(&w, MakerAlloc, MakerFree);
  if (gs == kGifOk && c->progress.transparentIndex < 256) {
    const GifTransparency t{sizeof(GifTransparency), 1, c->progress.transparentIndex};
    gs = GifWriterTransparency(w, &t);
  }
  if (gs == kGifOk) gs = GifWriterInput(w, dib, size);
  MakerFree(dib);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (gs == kGifOk) gs = GifWriterOutput(w, &data, &length);
  GifWriterDestroy(w);
  if (gs != kGifOk) return MapGifStatus(gs);
  c->result = data;
  c->resultSize = length;
  return 0;
}

// The 80-bit extended number of a whole sample rate.
void PutExtended(uint8_t* p, uint32_t value) {
  std::memset(p, 0, 10);
  if (value == 0) return;
  int exponent = 31;
  while (!(value & (1u << exponent))) --exponent;
  MakerPut16be(p, static_cast<uint32_t>(16383 + exponent));
  const uint64_t mantissa = static_cast<uint64_t>(value) << (63 - exponent);
  for (int i = 0; i < 8; ++i) p[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
}

VYM_STATUS ExportSound(VymContext* c) {
  const uint32_t bits = c->wave.bitsPerSample, rate = c->wave.samplesPerSec;
  if (rate != 8000 && rate != 11025 && rate != 22050) return VYM_BAD_ARGUMENT;
  VyAPCMOpenParams op{sizeof op, &c->decoderPosition, bits, rate};
  VyAPCMHandle h = nullptr;
  if (VyAPCMOpen(&op, &h) != 0 || !h) return VYM_CALLEE_FAILED;
  const uint32_t blockSize = ((bits / 8 * rate) & ~3u) + 400;
  auto* block = static_cast<uint8_t*>(MakerAlloc(blockSize));
  const uint32_t headerBytes = c->dataKind == VYM_KIND_WAV ? 44 : c->dataKind == VYM_KIND_AIFF ? 54 : 0;
  uint64_t capacity = headerBytes + blockSize;
  auto* out = static_cast<uint8_t*>(MakerAlloc(capacity));
  uint64_t length = headerBytes;
  VYM_STATUS result = (block && out) ? VYM_STATUS{0} : VYM_NO_MEMORY;
  const uint8_t* input = c->input;
  uint32_t left = c->inputLength;
  while (result == 0 && left > 0) {
    uint32_t produced = 0, consumed = 0;
    const int32_t st = VyAPCMDecode(h, input, left, block, blockSize, &produced, &consumed);
    if (st != 0 && st != VYAPCM_GO_ON) {
      // A damaged stream is reported, not handed out as a shorter sound.
      result = VymMapStatus(VYM_SOURCE_PLAYER, static_cast<uint32_t>(st));
      break;
    }
    if (consumed > left) consumed = left;
    input += consumed;
    left -= consumed;
    if (produced > blockSize) produced = blockSize;
    if (length + produced > capacity) {
      uint64_t grown = capacity * 2;
      while (grown < length + produced) grown *= 2;
      auto* bigger = static_cast<uint8_t*>(MakerRealloc(out, length, grown));
      if (!bigger) {
        result = VYM_NO_MEMORY;
        break;
      }
      out = bigger;
      capacity = grown;
    }
    std::memcpy(out + length, block, produced);
    length += produced;
    if (st == 0) break;  // the sound is complete
    // A decoder that asks to go on without taking or giving a byte would
    // never end: the export stops with what it has.
    if (consumed == 0 && produced == 0) {
      result = VYM_CALLEE_FAILED;
      break;
    }
  }
  VyAPCMClose(h);
  MakerFree(block);
  if (result == 0 && length > 0xFFFFFFFFull) result = VYM_NO_MEMORY;
  if (result != 0) {
    MakerFree(out);
    return result;
  }
  const uint32_t fileSize = static_cast<uint32_t>(length);
  const uint32_t bytesPerSample = bits / 8;
  if (c->dataKind == VYM_KIND_WAV) {
    std::memcpy(out, "RIFF", 4);
    MakerPut32le(out + 4, fileSize - 8);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    MakerPut32le(out + 16, 16);
    MakerPut16le(out + 20, 1);
    MakerPut16le(out + 22, 1);
    MakerPut32le(out + 24, rate);
    MakerPut32le(out + 28, rate * bytesPerSample);
    MakerPut16le(out + 32, bytesPerSample);
    MakerPut16le(out + 34, bits);
    std::memcpy(out + 36, "data", 4);
    MakerPut32le(out + 40, fileSize - 44);
  } else if (c->dataKind == VYM_KIND_AIFF) {
    std::memcpy(out, "FORM", 4);
    MakerPut32be(out + 4, fileSize - 8);
    std::memcpy(out + 8, "AIFFCOMM", 8);
    MakerPut32be(out + 16, 18);
    MakerPut16be(out + 20, 1);
    MakerPut32be(out + 22, (fileSize - 54) / bytesPerSample);
    MakerPut16be(out + 26, bits);
    PutExtended(out + 28, rate);
    std::memcpy(out + 38, "SSND", 4);
    MakerPut32be(out + 42, fileSize - 46);
    MakerPut32be(out + 46, 0);
    MakerPut32be(out + 50, 0);
    uint8_t* s = out + 54;
    const uint32_t samples = (fileSize - 54) / bytesPerSample;
    for (uint32_t i = 0; i < samples; ++i) {
      if (bits == 8) {
        s[i] = static_cast<uint8_t>(s[i] - 128);
      } else {
        const uint8_t lo = s[2 * i];
        s[2 * i] = s[2 * i + 1];
        s[2 * i + 1] = lo;
      }
    }
  }
  c->result = out;
  c->resultSize = fileSize;
  return 0;
}

VYM_STATUS ExportMidi(VymContext* c) {
  uint32_t size = 0;
  if (VyMDEstimateMidSize(c->inputLength, &size) != 0 || size == 0) return VYM_CALLEE_FAILED;
  auto* out = static_cast<uint8_t*>(MakerAlloc(size));
  if (!out) return VYM_NO_MEMORY;
  uint32_t written = 0;
  if (VyMDZiqToMid(c->input, c->inputLength, out, size, &written) != 0 || written > size) {
    MakerFree(out);
    return VYM_CALLEE_FAILED;
  }
  c->result = out;
  c->resultSize = written;
  return 0;
}

}  // namespace

ZIQ_API VYM_STATUS VymOpenExport(VymContext** out, const uint8_t* data, uint32_t length, uint32_t kind,
                                 VymExportParams* params) {
  if (out) *out = nullptr;
  if (!out || !data || length == 0) return VYM_BAD_ARGUMENT;
  VymContext* c = MakerNewContext(VYM_CTX_EXPORT);
  if (!c) return VYM_NO_MEMORY;
  c->dataKind = kind;
  c->input = data;
  c->inputLength = length;
  uint32_t callerSize = 0;
  if (params) std::memcpy(&callerSize, params, sizeof callerSize);
  VymExportParams p;
  MakerCopyRecord(&p, sizeof p, params);
  VYM_STATUS st = OpenExport(c, &p);
  c->exportBits = p.imageBits;
  if (params) std::memcpy(params, &p, callerSize < sizeof p ? callerSize : sizeof p);
  if (st != 0) {
    MakerFreeContext(c);
    return st;
  }
  *out = c;
  return 0;
}

ZIQ_API VYM_STATUS VymExport(VymContext* c, HGLOBAL* out, uint32_t* size) {
  if (size) *size = 0;
  if (out) *out = nullptr;
  if (!c || c->kind != VYM_CTX_EXPORT) return VYM_BAD_CONTEXT;
  if (!out) return VYM_BAD_ARGUMENT;
  MakerFree(c->result);
  c->result = nullptr;
  c->resultSize = 0;
  VYM_STATUS st;
  if (IsImageOutput(c->dataKind))
    st = ExportImage(c);
  else if (IsSoundOutput(c->dataKind))
    st = ExportSound(c);
  else
    st = ExportMidi(c);
  if (st != 0) return st;
  *out = c->result;
  if (size) *size = c->resultSize;
  c->result = nullptr;
  c->resultSize = 0;
  c->state = kMakerDone;
  return 0;
}
