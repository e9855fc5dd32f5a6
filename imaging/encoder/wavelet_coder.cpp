// The WAVELET coder: three 16-bit planes (one for a grey image), four
// levels of CDF 9/7 analysis, steps from the rate allocation, quantised
// bands turned into run and value symbols, packed by the lossless coder,
// cut into chunks at band-row boundaries and written coarse levels first,
// the planes interleaved so that a decoder can show the image while it
// arrives.
#include "wavelet_coder.h"

#include <cstring>

#include "lossless_coder.h"
#include "lossless_decoder.h"
#include "stream_writer.h"
#include "ziq_stream.h"

namespace ziq {

namespace {

// Quality divisor by quality index; index 10 (reached only through the
// AUTO tables) codes below index 0.
constexpr uint32_t kDivisor[11] = {50, 45, 40, 35, 30, 25, 20, 15, 10, 5, 60};
constexpr float kLumaRate = 20.571428f;
constexpr float kChromaRate = 1.7142857f;
constexpr uint32_t kPhases = 6;  // 0 start, 1 LL, 2 to 5 levels 4 to 1

enum class ChunkKind : uint8_t { kLL, kLevel, kEmptyLevel };

struct ChunkRecord {
  ChunkKind kind;
  uint32_t total;
  uint32_t valueBytes, nonzeroBytes, zeroBytes;
  const uint8_t* bytes;
  uint32_t rows;
};

// Blocks of one compression, all from the handle's tracked allocator and
// released together.
struct WorkBlocks {
  VyEHandleRecord* h;
  void* blocks[48];
  uint32_t count;
  void* Get(uint64_t size) {
    if (count == 48) return nullptr;
    void* p = VyeAlloc(h, size);
    if (p) blocks[count++] = p;
    return p;
  }
  void Release(void* p) {
    for (uint32_t i = 0; i < count; ++i)
      if (blocks[i] == p) {
        VyeFree(h, p);
        blocks[i] = blocks[--count];
        return;
      }
  }
  ~WorkBlocks() {
    for (uint32_t i = 0; i < count; ++i) VyeFree(h, blocks[i]);
  }
};

struct CoderState {
  VyEHandleRecord* h;
  WorkBlocks* work;
  uint32_t rows, cols;
  uint32_t planeCount;
  WaveletCoderPlane planes[3];
  ChunkRecord* chunks;
  uint32_t chunkCount;
  uint32_t phaseFirst[3][kPhases], phaseCount[3][kPhases];
  uint32_t height[kPhases];  // rows each phase announces per plane
  LosslessDecoderState* cutter;
  uint8_t* scratch;  // decoded symbols the cut-point pass throws away
  uint32_t scratchSize;
  uint32_t failure;
};

ChunkRecord* NewChunk(CoderState& s) {
  if (s.chunkCount >= kWaveletMaxChunks) {
    s.failure = VYE_KEY_UNKNOWN;
    return nullptr;
  }
  ChunkRecord* c = &s.chunks[s.chunkCount++];
  std::memset(c, 0, sizeof(*c));
  return c;
}

// Packs a symbol string whole; *out gets a block of the packed bytes.
bool Pack(CoderState& s, const uint8_t* symbols, uint32_t length, uint8_t** out, uint32_t* packedLength) {
  *out = static_cast<uint8_t*>(s.work->Get(static_cast<uint64_t>(length) + 8));
  if (!*out) {
    s.failure = VYE_NO_MEMORY;
    return false;
  }
  VyLosslessParams p{};
  p.size = sizeof(p);
  p.window = 8192;
  if (LosslessCompressCore(symbols, length, *out, &p, EncoderAllocator()) != 0) {
    s.failure = VYE_KEY_UNKNOWN;
    return false;
  }
  *packedLength = p.compressedSize;
  return true;
}

// Cut points of a packed stream: for each request i, the packed bytes that
// a decoder consumes to produce the first symbolEnds[i] symbol bytes. The
// last request takes the whole packed stream.
bool CutPoints(CoderState& s, const uint8_t* packed, uint32_t packedLength, const uint32_t* symbolEnds,
               uint32_t requests, uint32_t* cuts) {
  if (LosslessDecoderReset(s.cutter) != 0) return false;
  uint32_t consumed = 0, produced = 0;
  for (uint32_t i = 0; i < requests; ++i) {
    while (produced < symbolEnds[i]) {
      const uint32_t want = symbolEnds[i] - produced;
      VyLosslessStatus st{};
      st.size = sizeof(st);
      const uint32_t room = want < s.scratchSize ? want : s.scratchSize;
      if (LosslessDecodeBlock(s.cutter, packed + consumed, packedLength - consumed, s.scratch, room, &st) != 0)
        return false;
      consumed += st.inputLast;
      // Neither input taken nor output given: the packed stream ended early.
      if (st.outputLast == 0 && st.inputLast == 0) return false;
      produced += st.outputLast;
    }
    cuts[i] = consumed;
  }
  if (requests) cuts[requests - 1] = packedLength;
  return true;
}

// The LL band of a plane: closed-loop coding, packing, cut points and its
// chunks (phase 1).
bool BuildLLChunks(CoderState& s, uint32_t plane) {
  WaveletCoderBand& ll = s.planes[plane].ll;
  const uint32_t rows = ll.rows;
  const int16_t firstSample = ll.first[0];
  const uint64_t room = 4ull * rows * ll.cols + 3ull * rows + 64;
  auto* symbols = static_cast<uint8_t*>(s.work->Get(room));
  auto* ends = static_cast<uint32_t*>(s.work->Get(8ull * rows));
  if (!symbols || !ends) {
    s.failure = VYE_NO_MEMORY;
    return false;
  }
  uint32_t* cuts = ends + rows;
  WaveletSymbolWriter w{symbols, 0, static_cast<uint32_t>(room), false};
  WaveletCodeLL(ll.first, rows, ll.cols, s.cols, ll.step, false, w, ends);
  if (w.overflow) {
    s.failure = VYE_KEY_UNKNOWN;
    return false;
  }
  uint8_t* packed = nullptr;
  uint32_t packedLength = 0;
  if (!Pack(s, symbols, w.size, &packed, &packedLength)) return false;
  if (!CutPoints(s, packed, packedLength, ends, rows, cuts)) {
    s.failure = VYE_KEY_UNKNOWN;
    return false;
  }
  s.work->Release(symbols);

  uint8_t head[5];
  uint32_t headLength = 0;
  head[headLength++] = kWaveletLLMarker;
  head[headLength++] = static_cast<uint8_t>(firstSample & 0xFF);
  head[headLength++] = static_cast<uint8_t>((static_cast<uint16_t>(firstSample) >> 8) & 0xFF);
  headLength += PutWaveletCount(head + headLength, ll.step);
  auto* bytes = static_cast<uint8_t*>(s.work->Get(static_cast<uint64_t>(packedLength) + headLength));
  if (!bytes) {
    s.failure = VYE_NO_MEMORY;
    return false;
  }
  std::memcpy(bytes, head, headLength);
  std::memcpy(bytes + headLength, packed, packedLength);
  s.work->Release(packed);

  s.phaseFirst[plane][1] = s.chunkCount;
  if (packedLength < kWaveletChunkBudget) {
    ChunkRecord* c = NewChunk(s);
    if (!c) return false;
    *c = {ChunkKind::kLL, headLength + packedLength, 0, 0, 0, bytes, rows};
  } else {
    // Rows in order, as many to a chunk as fit the budget; a row that alone
    // exceeds it travels in a chunk of its own.
    uint32_t row = 0, start = 0;  // start: packed offset of the chunk
    const uint8_t* base = bytes;
    while (row < rows) {
      const uint32_t extra = row == 0 ? headLength : 0;
      uint32_t end = row;
      while (end < rows && extra + cuts[end] - start <= kWaveletChunkBudget) ++end;
      if (end == row) end = row + 1;
      ChunkRecord* c = NewChunk(s);
      if (!c) return false;
      const uint32_t length = extra + cuts[end - 1] - start;
      *c = {ChunkKind::kLL, length, 0, 0, 0, base, end - row};
      base += length;
      start = cuts[end - 1];
      row = end;
    }
  }
  s.phaseCount[plane][1] = s.chunkCount - s.phaseFirst[plane][1];
  return true;
}

// The symbols of one detail level: three streams with, for each band row,
// the bytes a decoder needs to finish that row.
struct LevelSymbols {
  WaveletSymbolWriter value, nonzero, zero;
  uint32_t *valueEnds, *nonzeroEnds, *zeroEnds;
  // The run in progress and the band rows that wait for its length.
  bool inNonzero;
  uint32_t run;
  uint32_t pendingFrom;  // first band row whose end fell inside the run
  uint32_t pendingTo;    // one past the last such row
  void PutRunEntry(bool nonzeroKind, uint32_t length) {
    WaveletSymbolWriter& w = nonzeroKind ? nonzero : zero;
    if (length >= 1 && length <= 255) {
      w.Byte(length - 1);
    } else {
      w.Byte(255);
      w.Word(length);
    }
  }
  void EndRun() {
    if (run == 0) return;
    PutRunEntry(inNonzero, run);
    uint32_t* ends = inNonzero ? nonzeroEnds : zeroEnds;
    const uint32_t size = inNonzero ? nonzero.size : zero.size;
    for (uint32_t j = pendingFrom; j < pendingTo; ++j) ends[j] = size;
    pendingFrom = pendingTo;
    run = 0;
  }
  void Coefficient(int32_t m) {
    const bool nz = m != 0;
    if (nz != inNonzero) {
      EndRun();
      inNonzero = nz;
    } else if (run == 65535) {
      // A run longer than its two-byte length: write 65535, then an empty
      // run of the other kind, and go on with the rest of the run, so that
      // no length is cut to 16 bits.
      EndRun();
      PutRunEntry(!inNonzero, 0);
    }
    ++run;
    if (!nz) return;
    if (m >= 1 && m <= 127) {
      value.Byte(static_cast<uint32_t>(m - 1));
    } else if (m >= -128 && m <= -1) {
      value.Byte(static_cast<uint32_t>(m + 256));
    } else {
      value.Byte(127);
      value.Word(static_cast<uint16_t>(m));
    }
  }
  void EndBandRow(uint32_t j) {
    valueEnds[j] = value.size;
    // The stream not in a run has written every length it needs.
    if (inNonzero) {
      zeroEnds[j] = zero.size;
    } else {
      nonzeroEnds[j] = nonzero.size;
    }
    if (run == 0) {
      (inNonzero ? nonzeroEnds : zeroEnds)[j] = inNonzero ? nonzero.size : zero.size;
      pendingFrom = j + 1;
    }
    pendingTo = j + 1;
  }
};

// One detail level of a plane (level 4 coarsest .. 1), producing a region
// of h rows: its quantised bands as symbols, packed and cut into chunks.
bool BuildLevelChunks(CoderState& s, uint32_t plane, uint32_t level, uint32_t h) {
  const uint32_t phase = 2 + (kWaveletLevels - level);
  WaveletCoderBand* bands = s.planes[plane].detail + (kWaveletLevels - level) * 3;
  s.phaseFirst[plane][phase] = s.chunkCount;
  uint32_t flags = 0x80;
  uint64_t coefficients = 0;
  for (uint32_t b = 0; b < 3; ++b)
    if (bands[b].step != 0 && bands[b].rows && bands[b].cols) {
      flags |= 1u << b;
      coefficients += static_cast<uint64_t>(bands[b].rows) * bands[b].cols;
    }
  if ((flags & 7) == 0) {
    ChunkRecord* c = NewChunk(s);
    if (!c) return false;
    static const uint8_t kEmpty = 0;
    *c = {ChunkKind::kEmptyLevel, 1, 0, 0, 0, &kEmpty, h};
    s.phaseCount[plane][phase] = 1;
    return true;
  }
  const uint32_t bandRows = (h + 1) / 2;
  // Worst cases: three value bytes per coefficient; three bytes per run
  // entry, one entry per coefficient plus the empty entries of split runs.
  const uint64_t valueRoom = 3 * coefficients + 16;
  const uint64_t runRoom = 3 * coefficients + 3 * (coefficients / 65535 + 2) + 16;
  auto* value = static_cast<uint8_t*>(s.work->Get(valueRoom));
  auto* nonzero = static_cast<uint8_t*>(s.work->Get(runRoom));
  auto* zero = static_cast<uint8_t*>(s.work->Get(runRoom));
  auto* ends = static_cast<uint32_t*>(s.work->Get(4ull * 6 * bandRows + 16));
  if (!value || !nonzero || !zero || !ends) {
    s.failure = VYE_NO_MEMORY;
    return false;
  }
  LevelSymbols sym{};
  sym.value = {value, 0, static_cast<uint32_t>(valueRoom), false};
  sym.nonzero = {nonzero, 0, static_cast<uint32_t>(runRoom), false};
  sym.zero = {zero, 0, static_cast<uint32_t>(runRoom), false};
  sym.valueEnds = ends;
  sym.nonzeroEnds = ends + bandRows;
  sym.zeroEnds = ends + 2 * bandRows;
  bool first = true;
  for (uint32_t j = 0; j < bandRows; ++j) {
    for (uint32_t b = 0; b < 3; ++b) {
      const WaveletCoderBand& band = bands[b];
      if (!(flags & (1u << b)) || j >= band.rows) continue;
      const int16_t* row = band.first + static_cast<size_t>(j) * s.cols;
      for (uint32_t c = 0; c < band.cols; ++c) {
        const int32_t m = WaveletQuantise(row[c], band.step);
        if (first) {
          sym.inNonzero = m != 0;
          if (m != 0) flags |= 0x08;
          first = false;
        }
        sym.Coefficient(m);
      }
    }
    sym.EndBandRow(j);
  }
  sym.EndRun();
  if (sym.value.overflow || sym.nonzero.overflow || sym.zero.overflow) {
    s.failure = VYE_KEY_UNKNOWN;
    return false;
  }

  // Pack the three streams and cut each at the band rows; the first
  // request covers band rows 0 to 2.
  WaveletSymbolWriter* streams[3] = {&sym.value, &sym.nonzero, &sym.zero};
  uint32_t* symbolEnds[3] = {sym.valueEnds, sym.nonzeroEnds, sym.zeroEnds};
  uint8_t* packed[3] = {};
  uint32_t packedLength[3] = {};
  uint32_t* cuts = ends + 3 * bandRows;  // per stream, per band row
  const uint32_t firstRows = bandRows < 3 ? bandRows : 3;
  for (uint32_t k = 0; k < 3; ++k) {
    if (!Pack(s, streams[k]->data, streams[k]->size, &packed[k], &packedLength[k])) return false;
    const uint32_t requests = bandRows - firstRows + 1;
    uint32_t* streamCuts = cuts + k * bandRows;
    if (!CutPoints(s, packed[k], packedLength[k], symbolEnds[k] + firstRows - 1, requests,
                   streamCuts + firstRows - 1)) {
      s.failure = VYE_KEY_UNKNOWN;
      return false;
    }
    for (uint32_t j = 0; j + 1 < firstRows; ++j) streamCuts[j] = 0;
  }
  s.work->Release(value);
  s.work->Release(nonzero);
  s.work->Release(zero);

  uint8_t head[8];
  uint32_t headLength = 0;
  head[headLength++] = static_cast<uint8_t>(flags);
  for (uint32_t b = 0; b < 3; ++b)
    if (flags & (1u << b)) headLength += PutWaveletCount(head + headLength, bands[b].step);
  auto* bytes = static_cast<uint8_t*>(
      s.work->Get(static_cast<uint64_t>(headLength) + packedLength[0] + packedLength[1] + packedLength[2]));
  if (!bytes) {
    s.failure = VYE_NO_MEMORY;
    return false;
  }
  const uint32_t* vc = cuts;
  const uint32_t* nc = cuts + bandRows;
  const uint32_t* zc = cuts + 2 * bandRows;
  uint8_t* out = bytes;
  uint32_t row = 0;                 // next band row
  uint32_t vs = 0, ns = 0, zs = 0;  // packed offsets where the chunk starts
  while (row < bandRows) {
    const bool firstChunk = row == 0;
    const uint32_t extra = firstChunk ? headLength : 0;
    auto sizeTo = [&](uint32_t j) { return extra + (vc[j] - vs) + (nc[j] - ns) + (zc[j] - zs); };
    uint32_t end = firstChunk ? firstRows : row + 1;  // one past the chunk's last band row
    if (sizeTo(end - 1) <= kWaveletChunkBudget)
      while (end < bandRows && sizeTo(end) <= kWaveletChunkBudget) ++end;
    ChunkRecord* c = NewChunk(s);
    if (!c) return false;
    const uint32_t vl = vc[end - 1] - vs, nl = nc[end - 1] - ns, zl = zc[end - 1] - zs;
    int32_t announced = 2 * static_cast<int32_t>(end - row) - (firstChunk ? 4 : 0);
    if (end == bandRows) announced += 4 - static_cast<int32_t>(h & 1);
    std::memcpy(out, head, extra);
    std::memcpy(out + extra, packed[0] + vs, vl);
    std::memcpy(out + extra + vl, packed[1] + ns, nl);
    std::memcpy(out + extra + vl + nl, packed[2] + zs, zl);
    *c = {ChunkKind::kLevel, extra + vl + nl + zl, vl, nl, zl, out, static_cast<uint32_t>(announced)};
    out += c->total;
    vs = vc[end - 1];
    ns = nc[end - 1];
    zs = zc[end - 1];
    row = end;
  }
  for (uint32_t k = 0; k < 3; ++k) s.work->Release(packed[k]);
  s.work->Release(ends);
  s.phaseCount[plane][phase] = s.chunkCount - s.phaseFirst[plane][phase];
  return true;
}

// The payload of one chunk as written: its rows, the piece lengths of a
// level chunk, then its bytes.
uint32_t PayloadLength(const ChunkRecord& c) {
  if (c.kind == ChunkKind::kEmptyLevel) return 1;
  uint32_t n = WaveletCountBytes(c.rows) + c.total;
  if (c.kind == ChunkKind::kLevel) n += WaveletCountBytes(c.valueBytes) + WaveletCountBytes(c.nonzeroBytes);
  return n;
}

uint32_t PutPayload(uint8_t* dest, const ChunkRecord& c) {
  if (c.kind == ChunkKind::kEmptyLevel) {
    dest[0] = 0;
    return 1;
  }
  uint32_t n = PutWaveletCount(dest, c.rows);
  if (c.kind == ChunkKind::kLevel) {
    n += PutWaveletCount(dest + n, c.valueBytes);
    n += PutWaveletCount(dest + n, c.nonzeroBytes);
  }
  std::memcpy(dest + n, c.bytes, c.total);
  return n + c.total;
}

void PutSegment(uint8_t*& cur, uint32_t type, const uint8_t* payload, uint32_t length) {
  cur += VyePutTag(cur, type, length);
  if (length) std::memcpy(cur, payload, length);
  cur += length;
}

// Writes the stream: header, the wavelet header, the chunks in emission
// order (each phase lets the plane that has announced the fewest rows go
// next, the lowest plane on a tie), the miniature mark before level 3.
bool WriteStream(CoderState& s) {
  uint64_t size = 8 + 3 + 6 + 3 * 3;
  uint32_t longest = 0;
  for (uint32_t i = 0; i < s.chunkCount; ++i) {
    const uint32_t n = PayloadLength(s.chunks[i]);
    if (n > 32766) {
      s.failure = VYE_KEY_UNKNOWN;
      return false;
    }
    if (n > longest) longest = n;
    size += 3 + n;
  }
  VyEHandleRecord* h = s.h;
  auto* stream = static_cast<uint8_t*>(VyeAlloc(h, size));
  auto* payload = static_cast<uint8_t*>(s.work->Get(longest + 8));
  if (!stream || !payload) {
    VyeFree(h, stream);
    s.failure = VYE_NO_MEMORY;
    return false;
  }
  uint8_t* cur = stream;
  VyePutHeader(&cur);
  const uint8_t header[6] = {kWaveletFormatCode,
                             static_cast<uint8_t>(s.planeCount == 3 ? 3 : 32),
                             static_cast<uint8_t>(s.cols & 0xFF),
                             static_cast<uint8_t>(s.cols >> 8),
                             static_cast<uint8_t>(s.rows & 0xFF),
                             static_cast<uint8_t>(s.rows >> 8)};
  PutSegment(cur, ZIQ_SEG_WAVELET_HEADER, header, 6);
  auto emit = [&](const ChunkRecord& c) { PutSegment(cur, ZIQ_SEG_WAVELET_DATA, payload, PutPayload(payload, c)); };
  for (uint32_t phase = 1; phase < kPhases; ++phase) {
    if (phase == 3) PutSegment(cur, ZIQ_SEG_MINIATURE_END, nullptr, 0);
    uint32_t announced[3] = {}, next[3] = {};
    for (;;) {
      uint32_t pick = 3;
      for (uint32_t p = 0; p < s.planeCount; ++p)
        if (next[p] < s.phaseCount[p][phase] && (pick == 3 || announced[p] < announced[pick])) pick = p;
      if (pick == 3) break;
      const ChunkRecord& c = s.chunks[s.phaseFirst[pick][phase] + next[pick]++];
      emit(c);
      announced[pick] += c.rows;
    }
  }
  PutSegment(cur, ZIQ_SEG_FRAME_END, nullptr, 0);
  PutSegment(cur, ZIQ_SEG_IMAGE_END, nullptr, 0);
  VyeFree(h, h->stream);
  h->stream = stream;
  h->streamSize = static_cast<uint32_t>(cur - stream);
  h->streamReady = true;
  return true;
}

// The input as three planes 4Y, 4Cb + 512, 4Cr + 512; palette input goes
// through its palette.
void BuildPlanes(const VyEHandleRecord* h, int16_t* y, int16_t* cb, int16_t* cr) {
  auto rnd = [](int32_t x) { return (x >> 14) + ((x >> 13) & 1); };
  const uint64_t n = static_cast<uint64_t>(h->rows) * h->cols;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* px = h->bits <= 8 ? h->palette + 4 * h->image[i] : h->image + 3 * i;
    const int32_t B = px[0], G = px[1], R = px[2];
    y[i] = static_cast<int16_t>(rnd(19595 * R + 38470 * G + 7471 * B));
    cb[i] = static_cast<int16_t>(rnd(-11059 * R - 21709 * G) + 2 * B + 512);
    cr[i] = static_cast<int16_t>(rnd(32768 * R - 27439 * G - 5329 * B) + 512);
  }
}

}  // namespace

VY_STATUS VyeWaveletCompress(VyEHandleRecord* h) {
  if (!h->inputReceived) return VYE_NOT_READY;
  const uint32_t rows = h->rows, cols = h->cols;
  if (rows < kWaveletMinSide || rows > kWaveletMaxSide) return VYE_BAD_ROWS;
  if (cols < kWaveletMinSide || cols > kWaveletMaxSide) return VYE_BAD_COLUMNS;
  if (!h->waveletState) {
    h->waveletState = static_cast<WaveletEncoderState*>(VyeAlloc(h, sizeof(WaveletEncoderState)));
    if (!h->waveletState) return VYE_NO_MEMORY;
  }
  WaveletEncoderState* stats = h->waveletState;
  std::memset(stats, 0, sizeof(*stats));

  WorkBlocks work{h, {}, 0};
  CoderState s{};
  s.h = h;
  s.work = &work;
  s.rows = rows;
  s.cols = cols;
  const uint64_t n = static_cast<uint64_t>(rows) * cols;
  auto* samples = static_cast<int16_t*>(work.Get(6 * n));
  auto* temp = static_cast<int16_t*>(work.Get(2 * WaveletTempSamples(rows, cols)));
  s.chunks = static_cast<ChunkRecord*>(work.Get(sizeof(ChunkRecord) * kWaveletMaxChunks));
  s.scratchSize = 16384;
  s.scratch = static_cast<uint8_t*>(work.Get(s.scratchSize));
  if (!samples || !temp || !s.chunks || !s.scratch) return VYE_NO_MEMORY;
  BuildPlanes(h, samples, samples + n, samples + 2 * n);

  bool grey = true;
  for (uint64_t i = 0; i < 2 * n && grey; ++i) grey = samples[n + i] == 512;
  s.planeCount = grey ? 1 : 3;
  const uint32_t q = h->quality < 0 ? 0 : h->quality > 10 ? 10 : static_cast<uint32_t>(h->quality);
  const uint32_t divisor = kDivisor[q];
  stats->planes = s.planeCount;
  stats->divisor = divisor;

  for (uint32_t p = 0; p < s.planeCount; ++p) {
    WaveletCoderPlane& plane = s.planes[p];
    plane.samples = samples + p * n;
    plane.param = (p == 0 ? kLumaRate : kChromaRate) / static_cast<float>(divisor);
    plane.reduced = plane.param < 0.2f;
    WaveletForward(plane.samples, rows, cols, plane.reduced, temp);
    WaveletBandLayout(&plane, rows, cols);
    const VY_STATUS st = WaveletAllocate(h, &plane, rows, cols);
    if (st != 0) return st;
    // The steps travel as two-byte counts.
    if (plane.ll.step > 32767) plane.ll.step = 32767;
    stats->llStep[p] = plane.ll.step;
    for (uint32_t k = 0; k < 12; ++k) stats->steps[p][k] = plane.detail[k].step;
  }
  work.Release(temp);

  s.cutter = CreateLosslessDecoder(EncoderAllocator());
  if (!s.cutter) return VyeSetError(h, VYE_NO_MEMORY);
  bool ok = true;
  for (uint32_t p = 0; p < s.planeCount && ok; ++p) {
    ok = BuildLLChunks(s, p);
    uint32_t heights[kWaveletLevels + 1];
    heights[1] = rows;
    for (uint32_t l = 2; l <= kWaveletLevels; ++l) heights[l] = (heights[l - 1] + 1) / 2;
    for (uint32_t l = kWaveletLevels; l >= 1 && ok; --l) ok = BuildLevelChunks(s, p, l, heights[l]);
  }
  LosslessDecoderFree(s.cutter, EncoderAllocator());
  if (ok) ok = WriteStream(s);
  stats->chunks = s.chunkCount;
  if (!ok) return s.failure == VYE_NO_MEMORY ? VyeSetError(h, VYE_NO_MEMORY) : VYE_KEY_UNKNOWN;
  return 0;
}

}  // namespace ziq
