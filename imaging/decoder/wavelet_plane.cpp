#include "wavelet_plane.h"

#include <cstring>

#include "lossless_decoder.h"
#include "wavelet_format.h"
#include "wavelet_synthesis.h"
#include "ziqdec.h"

namespace ziq {

namespace {

constexpr uint32_t kLiveRecord = kWaveletFormatCode;
// Decoded symbols waiting to be read, per stream.
constexpr uint32_t kSymbolRoom = 4096;
// Packed input a stream may hold unread. The coder cuts its pieces at band
// rows, so a stream never holds much more than one chunk's piece; a stream
// that keeps announcing no rows while sending pieces is refused instead of
// growing without bound.
constexpr uint32_t kPendingInputLimit = 1u << 20;
constexpr uint32_t kRingRows = 5;
// Limits of a plane: the fixed part (symbol buffers, coefficient row,
// column ring, row tables) and the number of 65534-byte memory chunks.
constexpr uint64_t kFixedPartLimit = 0xFFFE;
constexpr uint64_t kChunkBytes = 0xFFFE;
constexpr uint64_t kChunkLimit = 50;

enum StreamId : uint32_t { kValueStream = 0, kNonzeroRunStream = 1, kZeroRunStream = 2, kStreams = 3 };

// One symbol stream of a level: its packed pieces, concatenated as they
// arrive, and the symbols decoded from them but not yet read.
struct SymbolStream {
  LosslessDecoderState* coder;
  uint8_t* input;
  uint32_t inputLength;
  uint32_t inputPos;
  uint32_t inputCapacity;
  uint8_t* symbols;  // kSymbolRoom bytes
  uint32_t symbolPos;
  uint32_t symbolFill;
};

inline int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

inline uint8_t Clamp8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

struct WaveletPlane {
  uint32_t formatCode;  // 21 while the record is live
  uint32_t index;
  bool whole;
  uint32_t state;
  uint32_t failStatus;
  uint32_t W, H;
  uint32_t opened;  // resolutions opened, 0 to 5
  uint32_t curW, curH, prevW, prevH;
  uint32_t announced;  // rows of the current resolution announced so far
  uint32_t delivered;  // rows of the current resolution delivered so far
  uint32_t pending;    // announced and not yet delivered
  uint32_t produced;   // rows of the current resolution decoded or synthesised
  // The current level's bands and run state.
  uint32_t bands;
  uint32_t steps[3];
  bool inNonzero;
  uint32_t runLeft;
  bool lastRunEmpty;
  uint32_t bandRowsDone;
  SymbolStream streams[kStreams];
  // The LL band.
  int16_t llFirst;
  uint32_t llStep;
  bool llEdgesDone;
  uint32_t llZeroRun;
  // Memory.
  WaveletMemory memory;
  void* sampleBlock;
  void* workBlock;
  int16_t* res[4];  // resolutions 0 to 3, W_r x H_r samples each
  int16_t* coeff;   // one band row: HL, LH, HH
  int16_t* ringLow;
  int16_t* ringHigh;
  uint8_t* pair;    // the last pair of full-resolution rows
};

namespace {

uint32_t Fail(WaveletPlane* p, uint32_t status) {
  p->state = kPlaneFailed;
  p->failStatus = status;
  return status;
}

// ---- Symbol streams ----

void StreamReset(SymbolStream* s) {
  LosslessDecoderReset(s->coder);
  s->inputLength = s->inputPos = 0;
  s->symbolPos = s->symbolFill = 0;
}

uint32_t StreamAppend(WaveletPlane* p, SymbolStream* s, const uint8_t* bytes, uint32_t n) {
  if (n == 0) return WVD_OK;
  const uint32_t left = s->inputLength - s->inputPos;
  if (static_cast<uint64_t>(left) + n > kPendingInputLimit) return WVD_SHORT_CHUNK;
  if (s->inputPos > 0) {
    std::memmove(s->input, s->input + s->inputPos, left);
    s->inputLength = left;
    s->inputPos = 0;
  }
  if (left + n > s->inputCapacity) {
    uint32_t capacity = left + n + 1024;
    if (capacity < 2048) capacity = 2048;
    auto* grown = static_cast<uint8_t*>(p->memory.alloc(p->memory.owner, capacity));
    if (!grown) return WVD_NO_MEMORY;
    if (left > 0) std::memcpy(grown, s->input, left);
    p->memory.free(p->memory.owner, s->input);
    s->input = grown;
    s->inputCapacity = capacity;
  }
  std::memcpy(s->input + s->inputLength, bytes, n);
  s->inputLength += n;
  return WVD_OK;
}

// Makes n symbol bytes readable; false when the pieces given so far hold
// no more symbols or the packed data is damaged.
bool StreamNeed(SymbolStream* s, uint32_t n) {
  while (s->symbolFill - s->symbolPos < n) {
    if (s->symbolPos > 0) {
      std::memmove(s->symbols, s->symbols + s->symbolPos, s->symbolFill - s->symbolPos);
      s->symbolFill -= s->symbolPos;
      s->symbolPos = 0;
    }
    VyLosslessStatus st{};
    st.size = sizeof(st);
    if (LosslessDecodeBlock(s->coder, s->input + s->inputPos, s->inputLength - s->inputPos, s->symbols + s->symbolFill,
                            kSymbolRoom - s->symbolFill, &st) != 0)
      return false;
    s->inputPos += st.inputLast;
    s->symbolFill += st.outputLast;
    if (st.inputLast == 0 && st.outputLast == 0) return false;
  }
  return true;
}

inline uint8_t StreamByte(SymbolStream* s) { return s->symbols[s->symbolPos++]; }

inline uint32_t StreamWord(SymbolStream* s) {
  uint32_t v = s->symbols[s->symbolPos] | s->symbols[s->symbolPos + 1] << 8;
  s->symbolPos += 2;
  return v;
}

// ---- Detail symbols ----

uint32_t ReadRun(WaveletPlane* p, bool nonzero, uint32_t* length) {
  SymbolStream* s = &p->streams[nonzero ? kNonzeroRunStream : kZeroRunStream];
  if (!StreamNeed(s, 1)) return WVD_BAD_ROWS;
  uint8_t b = StreamByte(s);
  if (b != kWaveletRunEscape) {
    *length = b + 1u;
    return WVD_OK;
  }
  if (!StreamNeed(s, 2)) return WVD_BAD_ROWS;
  *length = StreamWord(s);
  return WVD_OK;
}

uint32_t ReadValue(WaveletPlane* p, int32_t* v) {
  SymbolStream* s = &p->streams[kValueStream];
  if (!StreamNeed(s, 1)) return WVD_BAD_ROWS;
  uint8_t b = StreamByte(s);
  if (b < kWaveletValueEscape) {
    *v = b + 1;
  } else if (b > kWaveletValueEscape) {
    *v = static_cast<int32_t>(b) - 256;
  } else {
    if (!StreamNeed(s, 2)) return WVD_BAD_ROWS;
    *v = static_cast<int16_t>(static_cast<uint16_t>(StreamWord(s)));
  }
  return WVD_OK;
}

// The next coefficient of the level's run sequence. A run of length 0
// covers nothing and hands over to the other kind at once (the coder uses
// it to split runs longer than 65535); two empty runs in a row would let a
// damaged stream spin without progress, so they are refused as bad data.
uint32_t NextCoefficient(WaveletPlane* p, int32_t* v) {
  while (p->runLeft == 0) {
    p->inNonzero = !p->inNonzero;
    uint32_t length = 0;
    uint32_t st = ReadRun(p, p->inNonzero, &length);
    if (st != WVD_OK) return st;
    if (length == 0) {
      if (p->lastRunEmpty) return WVD_BAD_ROWS;
      p->lastRunEmpty = true;
      continue;
    }
    p->lastRunEmpty = false;
    p->runLeft = length;
  }
  --p->runLeft;
  if (!p->inNonzero) {
    *v = 0;
    return WVD_OK;
  }
  return ReadValue(p, v);
}

uint32_t DecodeBandCoefficients(WaveletPlane* p, int16_t* out, uint32_t count, uint32_t step) {
  for (uint32_t i = 0; i < count; ++i) {
    int32_t v = 0;
    uint32_t st = NextCoefficient(p, &v);
    if (st != WVD_OK) return st;
    out[i] = WaveletDequantise(v, step);
  }
  return WVD_OK;
}

// Decodes band row k of the current level and synthesises it horizontally
// into its ring slot.
uint32_t DecodeBandRow(WaveletPlane* p, uint32_t k) {
  const uint32_t wide = p->curW, hw = wide / 2, lw = (wide + 1) / 2;
  const bool detail = k < p->curH / 2;
  int16_t* hl = p->coeff;
  int16_t* lh = hl + hw;
  int16_t* hh = lh + lw;
  const bool hasHL = (p->bands & kWaveletBandHL) != 0;
  const bool hasLH = (p->bands & kWaveletBandLH) != 0 && detail;
  const bool hasHH = (p->bands & kWaveletBandHH) != 0 && detail;
  uint32_t st = WVD_OK;
  if (hasHL) st = DecodeBandCoefficients(p, hl, hw, p->steps[0]);
  if (st == WVD_OK && hasLH) st = DecodeBandCoefficients(p, lh, lw, p->steps[1]);
  if (st == WVD_OK && hasHH) st = DecodeBandCoefficients(p, hh, hw, p->steps[2]);
  if (st != WVD_OK) return st;
  const uint32_t slot = k % kRingRows;
  const int16_t* ll = p->res[p->opened - 2] + static_cast<size_t>(k) * p->prevW;
  WaveletHorizontal(p->curW, ll, hasHL ? hl : nullptr, hasLH ? lh : nullptr, hasHH ? hh : nullptr,
                    p->ringLow + static_cast<size_t>(slot) * p->W,
                    detail ? p->ringHigh + static_cast<size_t>(slot) * p->W : nullptr);
  return WVD_OK;
}

const int16_t* RingRow(void* owner, uint32_t k, bool highpass) {
  const auto* p = static_cast<const WaveletPlane*>(owner);
  return (highpass ? p->ringHigh : p->ringLow) + static_cast<size_t>(k % kRingRows) * p->W;
}

// Synthesises rows of the current level, two at a time, until upTo rows
// exist; producing rows 2j and 2j + 1 needs band rows up to j + 2.
uint32_t ProduceDetail(WaveletPlane* p, uint32_t upTo) {
  const uint32_t r = p->opened - 1;
  const uint32_t bandRows = (p->curH + 1) / 2;
  const WaveletRowSource source{RingRow, p};
  while (p->produced < upTo && p->produced < p->curH) {
    const uint32_t j = p->produced / 2;
    const uint32_t need = j + 2 < bandRows ? j + 2 : bandRows - 1;
    while (p->bandRowsDone <= need) {
      uint32_t st = DecodeBandRow(p, p->bandRowsDone);
      if (st != WVD_OK) return st;
      ++p->bandRowsDone;
    }
    for (uint32_t m = 2 * j; m < 2 * j + 2 && m < p->curH; ++m) {
      if (r < 4)
        WaveletVertical(source, m, p->curH, p->curW, p->res[r] + static_cast<size_t>(m) * p->curW, nullptr);
      else
        WaveletVertical(source, m, p->curH, p->curW, nullptr, p->pair + static_cast<size_t>(m & 1) * p->W);
    }
    p->produced = 2 * j + 2 < p->curH ? 2 * j + 2 : p->curH;
  }
  return WVD_OK;
}

// ---- The LL band ----

// The next LL residual. Runs of zero length are never written by the
// coder and would let a damaged stream spin: they are bad data.
uint32_t NextResidual(WaveletPlane* p, int32_t* e) {
  if (p->llZeroRun > 0) {
    --p->llZeroRun;
    *e = 0;
    return WVD_OK;
  }
  const WaveletSymbolClass& c = kWaveletSymbolClasses[kWaveletLLClass];
  SymbolStream* s = &p->streams[kValueStream];
  if (!StreamNeed(s, 1)) return WVD_BAD_ROWS;
  const uint32_t sym = StreamByte(s);
  uint32_t run = 0;
  if (sym == kWaveletSymRunByte) {
    if (!StreamNeed(s, 1)) return WVD_BAD_ROWS;
    run = StreamByte(s);
  } else if (sym == kWaveletSymRunWord) {
    if (!StreamNeed(s, 2)) return WVD_BAD_ROWS;
    run = StreamWord(s);
  } else if (sym <= c.longestRun + 1) {
    run = sym - 1;
  } else if (sym < kWaveletSymMinusByte) {
    *e = static_cast<int32_t>(sym) - static_cast<int32_t>(c.offset);
    return WVD_OK;
  } else {
    const bool word = sym == kWaveletSymMinusWord || sym == kWaveletSymPlusWord;
    if (!StreamNeed(s, word ? 2 : 1)) return WVD_BAD_ROWS;
    const int32_t magnitude = static_cast<int32_t>(word ? StreamWord(s) : StreamByte(s));
    *e = sym >= kWaveletSymPlusByte ? magnitude : -magnitude;
    return WVD_OK;
  }
  if (run == 0) return WVD_BAD_ROWS;
  p->llZeroRun = run - 1;
  *e = 0;
  return WVD_OK;
}

uint32_t DecodeLL(WaveletPlane* p, uint32_t upTo) {
  const uint32_t rows = p->curH, cols = p->curW;
  const int64_t q = p->llStep;
  int16_t* s = p->res[0];
  int32_t e = 0;
  if (upTo > rows) upTo = rows;
  if (!p->llEdgesDone && upTo > 0) {
    // Column 0 first, then row 0: the scan that the coder follows.
    s[0] = p->llFirst;
    for (uint32_t r = 1; r < rows; ++r) {
      uint32_t st = NextResidual(p, &e);
      if (st != WVD_OK) return st;
      s[static_cast<size_t>(r) * cols] = Wrap16(s[static_cast<size_t>(r - 1) * cols] + e * q);
    }
    for (uint32_t c = 1; c < cols; ++c) {
      uint32_t st = NextResidual(p, &e);
      if (st != WVD_OK) return st;
      s[c] = Wrap16(s[c - 1] + e * q);
    }
    p->llEdgesDone = true;
    p->produced = 1;
  }
  while (p->produced < upTo) {
    const size_t r = p->produced;
    int16_t* row = s + r * cols;
    const int16_t* above = row - cols;
    for (uint32_t c = 1; c < cols; ++c) {
      uint32_t st = NextResidual(p, &e);
      if (st != WVD_OK) return st;
      const int64_t prediction = static_cast<int64_t>(row[c - 1]) + above[c] - above[c - 1];
      row[c] = Wrap16(prediction + e * q);
    }
    ++p->produced;
  }
  return WVD_OK;
}

uint32_t ProduceUpTo(WaveletPlane* p, uint32_t upTo) {
  return p->opened == 1 ? DecodeLL(p, upTo) : ProduceDetail(p, upTo);
}

// ---- Chunks ----

// Reads one field of a chunk; false when it runs past the payload.
struct ChunkCursor {
  const uint8_t* data;
  uint32_t length;
  uint32_t pos;

  bool Count(uint32_t* v) {
    uint32_t n = GetWaveletCount(data + pos, length - pos, v);
    pos += n;
    return n != 0;
  }
  bool Byte(uint8_t* v) {
    if (pos >= length) return false;
    *v = data[pos++];
    return true;
  }
  uint32_t Left() const { return length - pos; }
};

// Opens resolution r (1 to 4) of the plane.
void OpenResolution(WaveletPlane* p, uint32_t rows) {
  const uint32_t r = p->opened;
  p->prevW = p->curW;
  p->prevH = p->curH;
  p->curW = WaveletResolutionSize(p->W, r);
  p->curH = WaveletResolutionSize(p->H, r);
  p->opened = r + 1;
  p->announced = p->pending = rows;
  p->delivered = p->produced = 0;
  p->bandRowsDone = 0;
  p->state = kPlaneProducing;
}

uint32_t FeedLLFirst(WaveletPlane* p, ChunkCursor& c) {
  uint32_t rows = 0, step = 0;
  uint8_t marker = 0, lo = 0, hi = 0;
  if (!c.Count(&rows)) return WVD_SHORT_CHUNK;
  // The marker byte is skipped unchecked.
  if (c.Left() < 4 || !c.Byte(&marker) || !c.Byte(&lo) || !c.Byte(&hi) || !c.Count(&step)) return WVD_SHORT_CHUNK;
  const uint32_t h0 = WaveletResolutionSize(p->H, 0);
  if (rows > h0) return WVD_LL_ROWS;
  SymbolStream* s = &p->streams[kValueStream];
  StreamReset(s);
  uint32_t st = StreamAppend(p, s, c.data + c.pos, c.Left());
  if (st != WVD_OK) return st;
  p->llFirst = static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
  p->llStep = step;
  p->llEdgesDone = false;
  p->llZeroRun = 0;
  p->curW = WaveletResolutionSize(p->W, 0);
  p->curH = h0;
  p->opened = 1;
  p->announced = p->pending = rows;
  p->delivered = p->produced = 0;
  p->state = kPlaneLLOpen;
  return WVD_OK;
}

uint32_t FeedLLMore(WaveletPlane* p, ChunkCursor& c, uint32_t* announcedNow) {
  uint32_t rows = 0;
  if (!c.Count(&rows)) return WVD_SHORT_CHUNK;
  if (rows > p->curH - p->announced) return WVD_LL_ROWS;
  uint32_t st = StreamAppend(p, &p->streams[kValueStream], c.data + c.pos, c.Left());
  if (st != WVD_OK) return st;
  p->announced += rows;
  p->pending += rows;
  *announcedNow = rows;
  return WVD_OK;
}

// The three pieces of a level chunk: value, nonzero-run, and the rest for
// the zero runs.
uint32_t TakePieces(WaveletPlane* p, ChunkCursor& c, uint32_t valueLength, uint32_t nonzeroLength) {
  if (static_cast<uint64_t>(valueLength) + nonzeroLength > c.Left()) return WVD_SHORT_CHUNK;
  const uint8_t* at = c.data + c.pos;
  uint32_t st = StreamAppend(p, &p->streams[kValueStream], at, valueLength);
  if (st == WVD_OK) st = StreamAppend(p, &p->streams[kNonzeroRunStream], at + valueLength, nonzeroLength);
  if (st == WVD_OK)
    st = StreamAppend(p, &p->streams[kZeroRunStream], at + valueLength + nonzeroLength,
                      c.Left() - valueLength - nonzeroLength);
  return st;
}

uint32_t FeedLevelFirst(WaveletPlane* p, ChunkCursor& c, uint32_t* announcedNow) {
  uint32_t rows = 0, valueLength = 0, nonzeroLength = 0;
  uint8_t flags = 0;
  uint32_t steps[3] = {0, 0, 0};
  if (!c.Count(&rows) || !c.Count(&valueLength) || !c.Count(&nonzeroLength) || !c.Byte(&flags))
    return WVD_SHORT_CHUNK;
  for (uint32_t b = 0; b < 3; ++b)
    if ((flags >> b) & 1)
      if (!c.Count(&steps[b])) return WVD_SHORT_CHUNK;
  if (rows > WaveletResolutionSize(p->H, p->opened)) return WVD_BAD_ROWS;
  for (auto& s : p->streams) StreamReset(&s);
  uint32_t st = TakePieces(p, c, valueLength, nonzeroLength);
  if (st != WVD_OK) return st;
  OpenResolution(p, rows);
  p->bands = flags & kWaveletBandMask;
  for (uint32_t b = 0; b < 3; ++b) p->steps[b] = steps[b];
  // The first run read is of the kind that bit 3 selects.
  p->inNonzero = (flags & kWaveletStartsNonzero) == 0;
  p->runLeft = 0;
  p->lastRunEmpty = false;
  *announcedNow = rows;
  return WVD_OK;
}

uint32_t FeedLevelMore(WaveletPlane* p, ChunkCursor& c, uint32_t* announcedNow) {
  uint32_t rows = 0, valueLength = 0, nonzeroLength = 0;
  if (!c.Count(&rows) || !c.Count(&valueLength) || !c.Count(&nonzeroLength)) return WVD_SHORT_CHUNK;
  if (static_cast<uint64_t>(valueLength) + nonzeroLength > c.Left()) return WVD_SHORT_CHUNK;
  if (rows > p->curH - p->announced) return WVD_BAD_ROWS;
  uint32_t st = TakePieces(p, c, valueLength, nonzeroLength);
  if (st != WVD_OK) return st;
  p->announced += rows;
  p->pending += rows;
  *announcedNow = rows;
  return WVD_OK;
}

void* PlaneAlloc(WaveletPlane* p, uint64_t size) { return p->memory.alloc(p->memory.owner, size); }

}  // namespace

uint32_t ReadWaveletHeader(const uint8_t* payload, uint32_t length, WaveletHeaderFields* out) {
  if (!payload || length < kWaveletHeaderSize) return WVD_SHORT_HEADER;
  out->formatCode = payload[kWaveletHeaderFormat];
  out->planeFlags = payload[kWaveletHeaderFlags];
  out->columns = payload[kWaveletHeaderColumns] | payload[kWaveletHeaderColumns + 1] << 8;
  out->rows = payload[kWaveletHeaderRows] | payload[kWaveletHeaderRows + 1] << 8;
  if (out->formatCode != kWaveletFormatCode) return WVD_BAD_FORMAT;
  return WVD_OK;
}

uint32_t WaveletPlaneCreate(const WaveletHeaderFields& header, uint32_t index, bool whole, const WaveletMemory& memory,
                            WaveletPlane** out) {
  *out = nullptr;
  if (header.formatCode != kWaveletFormatCode) return WVD_BAD_FORMAT;
  const uint64_t W = header.columns, H = header.rows;
  if (W == 0 || H == 0) return WVD_BAD_ROWS;
  const uint64_t wh = (W + 1) / 2, hh = (H + 1) / 2;
  const uint64_t fixed = 10 * (W / 2) + 32 * W + 8 * hh;
  if (fixed > kFixedPartLimit) return WVD_NO_MEMORY;
  uint64_t total = fixed + 2 * (wh + 50) * hh;
  total += total & 1;
  if ((total + kChunkBytes - 1) / kChunkBytes > kChunkLimit) return WVD_NO_MEMORY;

  auto* p = static_cast<WaveletPlane*>(memory.alloc(memory.owner, sizeof(WaveletPlane)));
  if (!p) return WVD_NO_MEMORY;
  std::memset(p, 0, sizeof(*p));
  p->formatCode = kLiveRecord;
  p->index = index;
  p->whole = whole;
  p->state = kPlaneResolutionDone;
  p->W = static_cast<uint32_t>(W);
  p->H = static_cast<uint32_t>(H);
  p->memory = memory;

  // The samples of resolutions 0 to 3, kept whole: each level reads the
  // resolution below it.
  uint64_t sampleCount = 0;
  for (uint32_t r = 0; r < 4; ++r)
    sampleCount += static_cast<uint64_t>(WaveletResolutionSize(p->W, r)) * WaveletResolutionSize(p->H, r);
  // Work memory: the coefficient row, the column ring, the last pair of
  // full-resolution rows and the symbol buffers.
  const uint64_t coeffBytes = ((3 * wh * 2) + 7) & ~7ull;
  const uint64_t ringBytes = kRingRows * W * 2;
  const uint64_t workBytes = coeffBytes + 2 * ringBytes + 2 * W + kStreams * kSymbolRoom;
  p->sampleBlock = PlaneAlloc(p, 2 * sampleCount);
  p->workBlock = PlaneAlloc(p, workBytes);
  if (!p->sampleBlock || !p->workBlock) {
    WaveletPlaneDestroy(p);
    return WVD_NO_MEMORY;
  }
  int16_t* samples = static_cast<int16_t*>(p->sampleBlock);
  for (uint32_t r = 0; r < 4; ++r) {
    p->res[r] = samples;
    samples += static_cast<size_t>(WaveletResolutionSize(p->W, r)) * WaveletResolutionSize(p->H, r);
  }
  uint8_t* work = static_cast<uint8_t*>(p->workBlock);
  p->coeff = reinterpret_cast<int16_t*>(work);
  work += coeffBytes;
  p->ringLow = reinterpret_cast<int16_t*>(work);
  work += ringBytes;
  p->ringHigh = reinterpret_cast<int16_t*>(work);
  work += ringBytes;
  p->pair = work;
  work += 2 * W;
  for (uint32_t i = 0; i < kStreams; ++i) {
    p->streams[i].symbols = work + static_cast<size_t>(i) * kSymbolRoom;
    p->streams[i].coder = CreateLosslessDecoder(memory.raw);
    if (!p->streams[i].coder) {
      WaveletPlaneDestroy(p);
      return WVD_NO_MEMORY;
    }
  }
  *out = p;
  return WVD_OK;
}

uint32_t WaveletPlaneFeed(WaveletPlane* p, const uint8_t* payload, uint32_t length, uint32_t* rows, bool* opened) {
  *rows = 0;
  *opened = false;
  if (!p || p->formatCode != kLiveRecord) return WVD_BAD_RECORD;
  if (p->state == kPlaneFailed) return p->failStatus;
  // A chunk after the image's last row has nothing to belong to.
  if (p->state == kPlaneDone) return Fail(p, WVD_BAD_ROWS);
  if (p->pending > 0) {
    if (!p->whole || p->opened == kWaveletResolutions) return Fail(p, WVD_ROWS_PENDING);
    p->pending = 0;
  }
  if (!payload || length == 0) return Fail(p, WVD_SHORT_CHUNK);
  ChunkCursor c{payload, length, 0};
  uint32_t st = WVD_OK;
  const uint32_t openedBefore = p->opened;
  if (p->opened == 0) {
    st = FeedLLFirst(p, c);
    *rows = p->announced;
  } else if (p->state == kPlaneResolutionDone) {
    if (length == 1 && payload[0] == kWaveletEmptyLevel) {
      OpenResolution(p, WaveletResolutionSize(p->H, p->opened));
      p->bands = 0;
      *rows = p->announced;
    } else {
      st = FeedLevelFirst(p, c, rows);
    }
  } else if (p->opened == 1) {
    st = FeedLLMore(p, c, rows);
  } else {
    st = FeedLevelMore(p, c, rows);
  }
  if (st != WVD_OK) return Fail(p, st);
  *opened = p->opened != openedBefore;
  // Whole-stream mode keeps only the last resolution for pulling: the
  // lower ones are produced as their chunks arrive.
  if (p->whole && p->opened < kWaveletResolutions) {
    st = ProduceUpTo(p, p->announced);
    if (st != WVD_OK) return Fail(p, st);
    p->delivered = p->announced;
    p->pending = 0;
    if (p->delivered == p->curH) p->state = kPlaneResolutionDone;
  }
  return WVD_OK;
}

uint32_t WaveletPlaneRows(WaveletPlane* p, uint8_t* buffer, uint32_t wanted, uint32_t* delivered) {
  *delivered = 0;
  if (!p || p->formatCode != kLiveRecord) return WVD_BAD_RECORD;
  if (p->state == kPlaneFailed) return p->failStatus;
  if (wanted > 2) wanted = 2;
  const uint32_t n = wanted < p->pending ? wanted : p->pending;
  const uint32_t r = p->opened - 1;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t m = p->delivered;
    uint32_t st = ProduceUpTo(p, m + 1);
    if (st != WVD_OK) return Fail(p, st);
    uint8_t* out = buffer + static_cast<size_t>(i) * p->curW;
    if (r == 4) {
      std::memcpy(out, p->pair + static_cast<size_t>(m & 1) * p->W, p->curW);
    } else {
      const int16_t* src = p->res[r] + static_cast<size_t>(m) * p->curW;
      const uint32_t shift = 6 - r;
      for (uint32_t x = 0; x < p->curW; ++x) out[x] = Clamp8(src[x] >> shift);
    }
    ++p->delivered;
    --p->pending;
    ++*delivered;
  }
  if (p->opened > 0 && p->delivered == p->curH)
    p->state = p->opened == kWaveletResolutions ? kPlaneDone : kPlaneResolutionDone;
  return WVD_OK;
}

void WaveletPlaneDestroy(WaveletPlane* p) {
  if (!p) return;
  p->formatCode = 0;
  for (auto& s : p->streams) {
    LosslessDecoderFree(s.coder, p->memory.raw);
    p->memory.free(p->memory.owner, s.input);
  }
  p->memory.free(p->memory.owner, p->sampleBlock);
  p->memory.free(p->memory.owner, p->workBlock);
  const WaveletMemory memory = p->memory;
  memory.free(memory.owner, p);
}

uint32_t WaveletPlaneState(const WaveletPlane* p) { return p->state; }
uint32_t WaveletPlaneOpened(const WaveletPlane* p) { return p->opened; }
uint32_t WaveletPlaneRowsPending(const WaveletPlane* p) { return p->pending; }
void WaveletPlaneSize(const WaveletPlane* p, uint32_t* columns, uint32_t* rows) {
  *columns = p->curW;
  *rows = p->curH;
}

uint32_t MapWaveletStatus(uint32_t status) {
  struct Row {
    uint32_t internal;
    uint32_t decoder;
  };
  static constexpr Row kMap[] = {
      {WVD_OK, 0},
      {WVD_SHORT_HEADER, VYD_BAD_DATA},
      {WVD_NO_MEMORY, VYD_NO_MEMORY},
      {WVD_BAD_RECORD, VYD_BAD_PARAM},
      {WVD_LL_ROWS, VYD_BAD_DATA},
      {WVD_SHORT_CHUNK, VYD_BAD_DATA},
      {WVD_BAD_ROWS, VYD_BAD_DATA},
      {WVD_BAD_FORMAT, VYD_BAD_DATA},
      {WVD_ROWS_PENDING, VYD_BAD_DATA},
  };
  for (const Row& row : kMap)
    if (row.internal == status) return row.decoder;
  return VYD_INTERNAL;
}

}  // namespace ziq
