// The stream writer of the continuous-tone coder: turns the lists of the
// coding passes into symbol streams, builds their Huffman codes and writes
// the header, TAU16, code tables, codebook records, CSDIFF, edge and
// main-channel segments into one version-3 ZIQ stream.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "bit_writer.h"
#include "ct_rounding.h"
#include "ct_encoder_state.h"
#include "huffman_build.h"
#include "stream_writer.h"

namespace ziq {

namespace {

constexpr VY_STATUS kHuffFail = 29336;
constexpr uint32_t kMaxPayload = 32766;
constexpr uint8_t kTerminator = 0xFF;  // nbits value that marks a group end

// One coded symbol with its extra bits; a group (strip or row) ends with a
// terminator entry that is never coded.
struct Sym {
  uint8_t sym;
  uint8_t nbits;
  uint16_t bits;
};

struct SymList {
  Sym* data = nullptr;
  uint32_t size = 0, capacity = 0;
  uint32_t* starts = nullptr;  // start of each group
  uint32_t groups = 0, groupCapacity = 0;
};

template <typename T>
bool Grow(VyEHandleRecord* h, T*& data, uint32_t& capacity, uint32_t need) {
  if (need <= capacity) return true;
  uint32_t cap = capacity ? capacity : 256;
  while (cap < need) cap *= 2;
  auto* d = static_cast<T*>(VyeAlloc(h, static_cast<uint64_t>(cap) * sizeof(T)));
  if (!d) return false;
  if (capacity) std::memcpy(d, data, static_cast<size_t>(capacity) * sizeof(T));
  VyeFree(h, data);
  data = d;
  capacity = cap;
  return true;
}

bool Push(VyEHandleRecord* h, SymList* l, uint8_t sym, uint8_t nbits = 0, uint16_t bits = 0) {
  if (l->size == 0 || (l->data[l->size - 1].nbits == kTerminator)) {
    if (!Grow(h, l->starts, l->groupCapacity, l->groups + 1)) return false;
    l->starts[l->groups++] = l->size;
  }
  if (!Grow(h, l->data, l->capacity, l->size + 1)) return false;
  l->data[l->size++] = {sym, nbits, bits};
  return true;
}

bool EndGroup(VyEHandleRecord* h, SymList* l) {
  if (l->size == 0 || l->data[l->size - 1].nbits == kTerminator) {
    // An empty group still counts.
    if (!Grow(h, l->starts, l->groupCapacity, l->groups + 1)) return false;
    l->starts[l->groups++] = l->size;
  }
  if (!Grow(h, l->data, l->capacity, l->size + 1)) return false;
  l->data[l->size++] = {0, kTerminator, 0};
  return true;
}

void FreeList(VyEHandleRecord* h, SymList* l) {
  VyeFree(h, l->data);
  VyeFree(h, l->starts);
  *l = SymList{};
}

bool PushZeroRun(VyEHandleRecord* h, SymList* l, uint32_t run) {
  while (run > 16) {
    if (!Push(h, l, 255)) return false;
    run -= 16;
  }
  return run == 0 || Push(h, l, static_cast<uint8_t>(239 + run));
}

// Byte symbols: a list with 255 after each group and once more at the end.
// False for a value of 240..254 or a list that starts with 255.
bool ByteSymbols(VyEHandleRecord* h, const uint8_t* in, uint32_t n, SymList* out, bool* bad) {
  *bad = false;
  if (n == 0 || in[0] == 255) {
    *bad = true;
    return false;
  }
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    if (b == 0) {
      ++zeros;
      continue;
    }
    if (!PushZeroRun(h, out, zeros)) return false;
    zeros = 0;
    if (b == 255) {
      if (i + 1 < n && in[i + 1] == 255 && i + 2 == n) break;  // the final 255
      if (!EndGroup(h, out)) return false;
      continue;
    }
    if (b >= 240) {
      *bad = true;
      return false;
    }
    if (!Push(h, out, b)) return false;
  }
  return true;
}

// Word symbols of one value (0 runs are gathered by the caller).
bool PushWord(VyEHandleRecord* h, SymList* l, uint32_t v) {
  if (v < 8) return Push(h, l, static_cast<uint8_t>(v));
  return Push(h, l, static_cast<uint8_t>((v >> 3) + 7), 3, static_cast<uint16_t>(v & 7));
}

// Word symbols of a row of values; the row ends with a terminator.
bool WordRow(VyEHandleRecord* h, SymList* l, const uint16_t* v, uint32_t n) {
  uint32_t zeros = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (v[i] == 0) {
      ++zeros;
      continue;
    }
    if (!PushZeroRun(h, l, zeros)) return false;
    zeros = 0;
    if (!PushWord(h, l, v[i])) return false;
  }
  if (!PushZeroRun(h, l, zeros)) return false;
  return EndGroup(h, l);
}

uint16_t Fold(int32_t r) { return static_cast<uint16_t>(r < 0 ? -2 * r - 1 : 2 * r); }

uint32_t SizeOf(int32_t l) {
  uint32_t m = static_cast<uint32_t>(l < 0 ? -l : l), n = 0;
  while (m) {
    ++n;
    m >>= 1;
  }
  return n;
}

// A canonical Huffman code over 256 symbols.
struct Code {
  uint32_t freq[256];
  uint8_t len[256];
  uint16_t code[256];
  bool present;
};

void Count(Code* c, const SymList& l) {
  for (uint32_t i = 0; i < l.size; ++i)
    if (l.data[i].nbits != kTerminator) ++c->freq[l.data[i].sym];
}

// Builds lengths (at most 16) and canonical codes for a channel that is
// on. The decoder refuses an empty or one-symbol code there, so a code
// always has two symbols at least: symbols 1 and 2, values every alphabet
// of this coder allows, fill in for missing ones.
void BuildCode(Code* c) {
  uint32_t w[256];
  std::memcpy(w, c->freq, sizeof(w));
  uint32_t used = 0;
  for (int i = 0; i < 256; ++i) used += w[i] ? 1 : 0;
  for (int extra = 1; used < 2; ++extra)
    if (!w[extra]) {
      w[extra] = 1;
      ++used;
    }
  c->present = true;
  std::memset(c->len, 0, sizeof(c->len));
  BuildHuffmanLengths(w, 256, c->len);
  uint32_t code = 0;
  for (int L = 1; L <= 16; ++L) {
    for (int s = 0; s < 256; ++s)
      if (c->len[s] == L) c->code[s] = static_cast<uint16_t>(code++);
    code <<= 1;
  }
}

// The table description (counts per length, then the symbols sorted by
// length and value, coded as differences or raw), at the current bit.
void PutCodeTable(BitWriter& bw, const Code& c) {
  uint32_t counts[17] = {};
  for (int s = 0; s < 256; ++s)
    if (c.present && c.len[s]) ++counts[c.len[s]];
  uint32_t i0 = 7;
  for (uint32_t L = 1; L <= 7; ++L)
    if (counts[L]) {
      i0 = L - 1;
      break;
    }
  uint32_t total = 0;
  for (uint32_t L = i0 + 1; L <= 16; ++L) total += counts[L];
  if (total == 0) {
    bw.Put(0, 7);
    return;
  }
  bw.Put(i0, 3);
  uint32_t sum = 0;
  for (uint32_t L = i0 + 1; L <= 16 && sum < total; ++L) {
    if (counts[L] > 14) {
      bw.Put(15, 4);
      bw.Put(counts[L], 8);
    } else {
      bw.Put(counts[L], 4);
    }
    sum += counts[L];
  }
  uint8_t syms[256];
  uint32_t n = 0;
  for (int L = 1; L <= 16; ++L)
    for (int s = 0; s < 256; ++s)
      if (c.len[s] == L) syms[n++] = static_cast<uint8_t>(s);
  // Coded form when it is shorter than one byte per symbol.
  uint32_t codedBits = 0;
  int32_t prev = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t d = syms[k] - prev;
    codedBits += d == 1 ? 2 : (d >= 2 && d <= 5) ? 4 : 9;
    prev = syms[k];
  }
  const uint64_t flagBit = bw.BitCount();
  const uint64_t endBit = flagBit + 1 + codedBits;
  const bool raw = (endBit / 8) - (flagBit / 8) >= n;
  bw.Put(raw ? 1 : 0, 1);
  prev = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t d = syms[k] - prev;
    if (raw)
      bw.Put(syms[k], 8);
    else if (d == 1)
      bw.Put(1, 2);
    else if (d >= 2 && d <= 5)
      bw.Put(static_cast<uint32_t>(d - 2), 4);
    else
      bw.Put(0x100 | syms[k], 9);
    prev = syms[k];
  }
}

// Writes group g of a list; false for a symbol without a code.
bool PutGroup(BitWriter& bw, const Code& c, const SymList& l, uint32_t g) {
  if (g >= l.groups) return false;
  for (uint32_t i = l.starts[g]; i < l.size && l.data[i].nbits != kTerminator; ++i) {
    const Sym& s = l.data[i];
    if (!c.len[s.sym]) return false;
    bw.Put(c.code[s.sym], c.len[s.sym]);
    if (s.nbits) bw.Put(s.bits, s.nbits);
  }
  return true;
}

// A finished segment: tag and payload.
struct Seg {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

struct Writer {
  VyEHandleRecord* h;
  CtEncoderState* s;
  uint8_t* scratch;
  uint32_t scratchSize;
  VY_STATUS status = 0;

  // Copies payload bytes from the scratch into a new segment.
  bool Make(Seg* seg, uint32_t type, const uint8_t* payload, uint32_t length, const char* failure) {
    if (length > kMaxPayload) {
      status = VyeSetErrorText(h, kHuffFail, failure);
      return false;
    }
    seg->data = static_cast<uint8_t*>(VyeAlloc(h, length + 3));
    if (!seg->data) {
      status = VyeSetError(h, VYE_NO_MEMORY);
      return false;
    }
    const uint32_t t = VyePutTag(seg->data, type, length);
    if (length) std::memcpy(seg->data + t, payload, length);
    seg->size = t + length;
    return true;
  }
  bool Fail(const char* text) {
    status = VyeSetErrorText(h, kHuffFail, text);
    return false;
  }
  bool NoMemory() {
    status = VyeSetError(h, VYE_NO_MEMORY);
    return false;
  }
};

const int8_t kCsdiffCorrection[4][5] = {
    {0, -4, -3, -1, -2}, {0, -3, -2, -1, -3}, {0, -5, -4, -1, -4}, {0, -4, -4, 0, -6}};

}  // namespace


uint32_t VyeByteSymbols(VyEHandleRecord* h, const uint8_t* in, uint32_t n, CtSymbol* out, uint32_t capacity) {
  SymList l;
  bool bad = false;
  uint32_t count = 0;
  if (ByteSymbols(h, in, n, &l, &bad) && l.size <= capacity) {
    for (uint32_t i = 0; i < l.size; ++i)
      out[i] = {l.data[i].nbits == kTerminator ? 0u : l.data[i].sym, l.data[i].nbits == kTerminator ? 0u : l.data[i].nbits,
                l.data[i].bits};
    count = l.size;
  }
  FreeList(h, &l);
  return count;
}

uint32_t VyeWordSymbols(VyEHandleRecord* h, const uint16_t* in, uint32_t n, CtSymbol* out, uint32_t capacity) {
  SymList l;
  uint32_t count = 0;
  bool ok = true;
  // The two 0xFFFF that close the list end it without a further row.
  if (n >= 2 && in[n - 1] == 0xFFFF && in[n - 2] == 0xFFFF) n -= 2;
  for (uint32_t i = 0; i < n && ok; ++i) {
    uint32_t j = i;
    while (j < n && in[j] != 0xFFFF) ++j;
    for (uint32_t k = i; k < j && ok; ++k) ok = in[k] <= 1863;
    if (ok) ok = WordRow(h, &l, in + i, j - i);
    i = j;
  }
  if (ok && l.size <= capacity) {
    for (uint32_t i = 0; i < l.size; ++i)
      out[i] = {l.data[i].nbits == kTerminator ? 0u : l.data[i].sym, l.data[i].nbits == kTerminator ? 0u : l.data[i].nbits,
                l.data[i].bits};
    count = l.size;
  }
  FreeList(h, &l);
  return count;
}

// DPCM of an M x N array (closed loop, residuals limited to +-930).
void VyeCtDpcm(const int32_t* x, uint32_t M, uint32_t N, int32_t* residual) {
  int32_t prevRow[kCtMaxCols / 16];
  int32_t cur[kCtMaxCols / 16];
  for (uint32_t j = 0; j < M; ++j) {
    for (uint32_t k = 0; k < N; ++k) {
      int32_t pred;
      if (j == 0)
        pred = k == 0 ? 0 : cur[k - 1];
      else
        pred = k == 0 ? prevRow[0] : CtTau16Mean(cur[k - 1], prevRow[k]);
      int32_t r = x[j * N + k] - pred;
      if (r > 930) r = 930;
      if (r < -930) r = -930;
      residual[j * N + k] = r;
      cur[k] = pred + r;
    }
    std::memcpy(prevRow, cur, sizeof(int32_t) * N);
  }
}

VY_STATUS VyeCtWriteStream(VyEHandleRecord* h, CtEncoderState* s) {
  const CtGeometry& g = s->g;
  const uint32_t M = g.mbRows, N = g.mbCols, B = 2 * N, S = g.strips;
  const bool enhance = (h->ct.channelFlags & kCtChanEnhance) && s->enhCount > 0;
  const bool atEnd = enhance && h->ct.enhancementAtEnd;
  uint32_t chan = h->ct.channelFlags & 0xFF & ~kCtChanEnhance;
  if (enhance && !atEnd) chan |= kCtChanEnhance;
  const bool wide = true;  // wide thumbnail values (16-bit words)
  uint32_t T = (chan & kCtChanLuma) ? static_cast<uint32_t>(h->ct.thumbnail < 0 ? 0 : h->ct.thumbnail) : 0;
  if (T > 6) T = 6;

  Writer w{h, s, nullptr, 0};
  SymList coefSyms, vqSyms[3], gapSyms, vq2Syms, csdiffSyms, dcSyms, acSyms, chromaSyms;
  Code* codes = static_cast<Code*>(VyeAlloc(h, 11 * sizeof(Code)));
  enum { kDc, kAc, kV1, kV3, kV4, kCs, kNone, kGap, kV2, kTDc, kTAc };
  Code tauChroma{};
  Seg header, palette, tau, tables, csdiff, edgeInit, cb0[20], cb1[20];
  uint32_t cb0n = 0, cb1n = 0;
  Seg* mains = static_cast<Seg*>(VyeAlloc(h, sizeof(Seg) * S));
  Seg* edges = static_cast<Seg*>(VyeAlloc(h, sizeof(Seg) * S));
  uint8_t* gapList = nullptr;
  uint32_t gapCapacity = 0, gapSize = 0;
  uint32_t n = 0;  // coded AC positions
  int32_t* dpcm = nullptr;
  uint16_t* words = nullptr;
  int16_t* thumb = nullptr;
  bool bad = false;
  uint8_t* stream = nullptr;
  uint64_t total = 0;
  uint8_t* p = nullptr;

  w.scratchSize = 140 * B + 4096;
  if (12 * M * N + 4096 > w.scratchSize) w.scratchSize = 12 * M * N + 4096;
  if (18 * B * S + 256 > w.scratchSize) w.scratchSize = 18 * B * S + 256;
  if (w.scratchSize < 16000) w.scratchSize = 16000;
  if (w.scratchSize < 2 * kMaxPayload) w.scratchSize = 2 * kMaxPayload;
  w.scratch = static_cast<uint8_t*>(VyeAlloc(h, w.scratchSize));
  dpcm = static_cast<int32_t*>(VyeAlloc(h, sizeof(int32_t) * M * N * 2));
  words = static_cast<uint16_t*>(VyeAlloc(h, sizeof(uint16_t) * (2 * N * M + 16) * (T > 2 ? T : 2)));
  thumb = static_cast<int16_t*>(VyeAlloc(h, sizeof(int16_t) * (M * N * (T ? T : 1))));
  if (!codes || !mains || !edges || !w.scratch || !dpcm || !words || !thumb) {
    w.NoMemory();
    goto done;
  }
  std::memset(codes, 0, 11 * sizeof(Code));
  for (uint32_t i = 0; i < S; ++i) mains[i] = edges[i] = Seg{};

  // 1. Edge locations: gaps per strip, 255 after each strip with entries.
  if (enhance) {
    uint32_t i = 0;
    for (uint32_t strip = 0; strip < S; ++strip) {
      const uint32_t start = strip * B;
      bool any = false;
      uint32_t prev = 0;
      while (i < s->enhCount && s->enhList[i] < start + B) {
        const uint32_t m = s->enhList[i];
        if (m < start || (any && m <= prev)) {
          VyeSetErrorText(h, VYE_KEY_UNKNOWN, "Error: Edge Locations are out of order.\n");
          w.status = VYE_KEY_UNKNOWN;
          goto done;
        }
        if (!Grow(h, gapList, gapCapacity, gapSize + 2)) {
          w.NoMemory();
          goto done;
        }
        gapList[gapSize++] = static_cast<uint8_t>(any ? m - prev - 1 : m - start);
        any = true;
        prev = m;
        ++i;
      }
      if (any) gapList[gapSize++] = 255;
    }
    if (!Grow(h, gapList, gapCapacity, gapSize + 2)) {
      w.NoMemory();
      goto done;
    }
    gapList[gapSize++] = 255;
    gapList[gapSize++] = 255;
  }

  // 2. DC levels to TAU16, thumbnail values out of the blocks.
  if (chan & kCtChanLuma) {
    for (uint32_t b = 0; b < g.mbCount; ++b) {
      int16_t* c = s->coef + 64 * static_cast<size_t>(b);
      dpcm[b] = c[0];
      c[0] = 0;
      for (uint32_t t = 0; t < T; ++t) {
        int32_t l = c[1 + t], m = l < 0 ? -l : l;
        if (m > (wide ? 930 : 118)) m = wide ? 930 : 118;
        thumb[b * T + t] = static_cast<int16_t>(l < 0 ? 2 * m - 1 : 2 * m);
      }
      if (T) {
        for (uint32_t k = 1; k + T < 64; ++k) c[k] = c[k + T];
        for (uint32_t k = 64 - T; k < 64; ++k) c[k] = 0;
      }
      for (uint32_t k = 63; k >= 1; --k)
        if (c[k]) {
          if (k > n) n = k;
          break;
        }
    }
    // Coefficient symbols, one group per strip.
    for (uint32_t strip = 0; strip < S; ++strip) {
      const uint32_t first = strip * B;
      const uint32_t count = (strip == S - 1 && g.halfStrip) ? B / 2 : B;
      for (uint32_t b = first; b < first + count; ++b) {
        const int16_t* c = s->coef + 64 * static_cast<size_t>(b);
        uint32_t run = 0;
        for (uint32_t k = 1; k <= n; ++k) {
          const int32_t l = c[k];
          if (l == 0) {
            ++run;
            continue;
          }
          const uint32_t size = SizeOf(l);
          if (size > 11) {
            w.Fail("\nUnable to initialize Huffman encoder. (Bad Input)\n");
            goto done;
          }
          while (run > 15) {
            if (!Push(h, &coefSyms, 0xF0)) goto oom;
            run -= 16;
          }
          const uint32_t bits = static_cast<uint32_t>(l < 0 ? l - 1 : l) & ((1u << size) - 1);
          if (!Push(h, &coefSyms, static_cast<uint8_t>(16 * run + size), static_cast<uint8_t>(size),
                    static_cast<uint16_t>(bits)))
            goto oom;
          run = 0;
        }
        if (run > 0 && !Push(h, &coefSyms, 0)) goto oom;
      }
      if (!EndGroup(h, &coefSyms)) goto oom;
    }
  }

  // 3-4. Symbol streams and their codes.
  {
    const ByteList* vq[3] = {&s->vq1, &s->vq3, &s->vq4};
    const uint32_t bit[3] = {kCtChanVq1, kCtChanVq3, kCtChanVq4};
    for (int k = 0; k < 3; ++k) {
      if (!(chan & bit[k])) continue;
      if (!ByteSymbols(h, vq[k]->data, vq[k]->size, &vqSyms[k], &bad)) {
        if (bad) w.Fail("\nUnable to initialize Huffman encoder. (Bad Input)\n");
        else w.NoMemory();
        goto done;
      }
      Count(&codes[kV1 + k], vqSyms[k]);
    }
  }
  if (chan & kCtChanLuma) Count(&codes[kAc], coefSyms);
  if (s->centroidOn && (chan & kCtChanLuma)) {
    ByteList cs{};
    const int32_t a = h->ct.qualitySetting > 0 ? h->ct.qualitySetting : 1;
    for (uint32_t k = 1; k <= 63; ++k) {
      const int32_t levels = s->centroid[k - 1][0];
      for (int32_t j = 0; j < kCtLevelLimits[k - 1] && j < levels; ++j) {
        int32_t def = (a / 2 + j * kCtBaseQuant[k] * 50) / a;
        if (k <= 4 && j < 5) def += kCsdiffCorrection[k - 1][j];
        int32_t c = s->centroid[k - 1][j + 1] - def;
        if (c > 100) c = 100;
        if (c < -100) c = -100;
        if (!VyeListPut(h, &cs, static_cast<uint8_t>(c ? c + 115 : 0))) goto oom;
      }
      if (!VyeListPut(h, &cs, 1)) goto oom;
    }
    if (!VyeListPut(h, &cs, 2) || !VyeListPut(h, &cs, 255) || !VyeListPut(h, &cs, 255)) goto oom;
    const uint32_t values = cs.size - 2;
    const bool ok = ByteSymbols(h, cs.data, cs.size, &csdiffSyms, &bad);
    VyeFree(h, cs.data);
    if (!ok) {
      if (bad) w.Fail("\nUnable to initialize Huffman encoder. (Bad Input)\n");
      else w.NoMemory();
      goto done;
    }
    Count(&codes[kCs], csdiffSyms);
    BuildCode(&codes[kCs]);
    BitWriter bw(w.scratch, w.scratchSize);
    bw.Put(values & 0xFF, 8);
    bw.Put(values >> 8, 8);
    if (!PutGroup(bw, codes[kCs], csdiffSyms, 0)) {
      w.Fail("\nHuffman Encoder Returned Error. (CSDIFF Segment)\n");
      goto done;
    }
    bw.Flush();
    if (!w.Make(&csdiff, 8, w.scratch, static_cast<uint32_t>(bw.bytes),
                "\nHuffman Encoder Returned Error. (CSDIFF Segment)\n"))
      goto done;
  }
  if (enhance) {
    if (!ByteSymbols(h, gapList, gapSize, &gapSyms, &bad) ||
        !ByteSymbols(h, s->enhIndex.data, s->enhIndex.size, &vq2Syms, &bad)) {
      if (bad) w.Fail("\nHuffman Encoder Returned Error. (Edge Init Segment)\n");
      else w.NoMemory();
      goto done;
    }
    Count(&codes[kGap], gapSyms);
    Count(&codes[kV2], vq2Syms);
    BuildCode(&codes[kGap]);
    BuildCode(&codes[kV2]);
  }
  // Tables of channels that are off stay empty.
  if (chan & kCtChanLuma) BuildCode(&codes[kAc]);
  if (chan & kCtChanVq1) BuildCode(&codes[kV1]);
  if (chan & kCtChanVq3) BuildCode(&codes[kV3]);
  if (chan & kCtChanVq4) BuildCode(&codes[kV4]);

  // 5. Palette: entries sorted in falling order of channel 0, then 1, then
  // 2, as every palette writer does; all three channels stored raw in 8 bits
  // (flags 7), a form the decoder reads like the coded one.
  if (s->paletteMade && s->paletteCount > 0) {
    uint8_t entries[768];
    std::memcpy(entries, s->palette, 3 * s->paletteCount);
    for (uint32_t i = 1; i < s->paletteCount; ++i)
      for (uint32_t j = i; j > 0 && std::memcmp(entries + 3 * (j - 1), entries + 3 * j, 3) < 0; --j) {
        uint8_t t[3];
        std::memcpy(t, entries + 3 * j, 3);
        std::memcpy(entries + 3 * j, entries + 3 * (j - 1), 3);
        std::memcpy(entries + 3 * (j - 1), t, 3);
      }
    uint8_t pl[2 + 768];
    pl[0] = static_cast<uint8_t>(s->paletteCount - 1);
    pl[1] = 7;
    BitWriter bw(pl + 2, 768);
    for (int ch = 0; ch < 3; ++ch)
      for (uint32_t i = 0; i < s->paletteCount; ++i) bw.Put(entries[3 * i + ch], 8);
    bw.Flush();
    if (!w.Make(&palette, 3, pl, static_cast<uint32_t>(2 + bw.bytes), "Error in Palette Packing Routine.\n"))
      goto done;
  }

  // 6. TAU16.
  if (chan & (kCtChanLuma | kCtChanChroma16)) {
    // Rows of word values with a row end after each.
    if (chan & kCtChanLuma) {
      VyeCtDpcm(dpcm, M, N, dpcm + M * N);
      for (uint32_t j = 0; j < M; ++j) {
        for (uint32_t k = 0; k < N; ++k) words[k] = Fold(dpcm[M * N + j * N + k]);
        if (!WordRow(h, &dcSyms, words, N)) goto oom;
        if (T) {
          for (uint32_t k = 0; k < N * T; ++k) words[k] = static_cast<uint16_t>(thumb[j * N * T + k]);
          if (!WordRow(h, &acSyms, words, N * T)) goto oom;
        }
      }
      Count(&codes[kTDc], dcSyms);
      BuildCode(&codes[kTDc]);
      if (T) {
        Count(&codes[kTAc], acSyms);
        BuildCode(&codes[kTAc]);
      }
    }
    if (chan & kCtChanChroma16) {
      int32_t* uv = dpcm;  // U then V residuals
      for (int c = 0; c < 2; ++c) {
        const int16_t* vals = c ? s->vValues : s->uValues;
        for (uint32_t i = 0; i < M * N; ++i) uv[M * N * c + i] = vals[i] - 128;
      }
      int32_t* res = static_cast<int32_t*>(VyeAlloc(h, sizeof(int32_t) * 2 * M * N));
      if (!res) goto oom;
      VyeCtDpcm(uv, M, N, res);
      VyeCtDpcm(uv + M * N, M, N, res + M * N);
      for (uint32_t j = 0; j < M; ++j) {
        for (uint32_t k = 0; k < N; ++k) {
          words[2 * k] = Fold(res[j * N + k]);
          words[2 * k + 1] = Fold(res[M * N + j * N + k]);
        }
        if (!WordRow(h, &chromaSyms, words, 2 * N)) {
          VyeFree(h, res);
          goto oom;
        }
      }
      VyeFree(h, res);
      Count(&tauChroma, chromaSyms);
      BuildCode(&tauChroma);
    }
    BitWriter bw(w.scratch, w.scratchSize);
    if (chan & kCtChanLuma) bw.Put(T | (wide ? 0x80 : 0), 8);
    if (chan & kCtChanLuma) PutCodeTable(bw, codes[kTDc]);
    if ((chan & kCtChanLuma) && T) PutCodeTable(bw, codes[kTAc]);
    if (chan & kCtChanChroma16) PutCodeTable(bw, tauChroma);
    for (uint32_t j = 0; j < M; ++j) {
      bool ok = true;
      if (chan & kCtChanLuma) ok = PutGroup(bw, codes[kTDc], dcSyms, j);
      if (ok && (chan & kCtChanLuma) && T) ok = PutGroup(bw, codes[kTAc], acSyms, j);
      if (ok && (chan & kCtChanChroma16)) ok = PutGroup(bw, tauChroma, chromaSyms, j);
      if (!ok) {
        w.Fail("\nHuffman Encoder Returned Error. (TAU16 Segment)\n");
        goto done;
      }
    }
    bw.Flush();
    if (bw.overflow || !w.Make(&tau, 12, w.scratch, static_cast<uint32_t>(bw.bytes),
                               "\nHuffman Encoder Returned Error. (TAU16 Segment)\n")) {
      if (!w.status) w.Fail("\nHuffman Encoder Returned Error. (TAU16 Segment)\n");
      goto done;
    }
  }

  // 7. Codebook records of list 0 (VQ1, VQ3) and list 1 (VQ2).
  for (int list = 0; list < 2; ++list) {
    Seg* out = list ? cb1 : cb0;
    uint32_t& count = list ? cb1n : cb0n;
    const uint32_t fresh = list ? s->newCount1 : s->newCount0;
    const uint8_t* pats = list ? s->newPatterns1 : s->newPatterns0;
    const uint32_t base = list ? 0x8400 : 0x8000;
    for (uint32_t k = 0; k < fresh && count < 18; k += 30) {
      const uint32_t c = fresh - k < 30 ? fresh - k : 30;
      uint8_t* pl = w.scratch;
      pl[0] = 0;
      pl[1] = static_cast<uint8_t>(c - 1);
      pl[2] = static_cast<uint8_t>((base + k) & 0xFF);
      pl[3] = static_cast<uint8_t>((base + k) >> 8);
      std::memcpy(pl + 4, pats + 16 * k, 16 * c);
      if (!w.Make(&out[count++], 18, pl, 4 + 16 * c, "")) goto done;
    }
    const uint32_t slots[2] = {list ? kVq2 : kVq1, list ? 99u : kVq3};
    for (uint32_t slot : slots) {
      if (slot == 99 || !s->txCount[slot]) continue;
      uint8_t* pl = w.scratch;
      const uint32_t id = s->codebookId[slot], c = s->txCount[slot];
      pl[0] = 0;
      pl[1] = static_cast<uint8_t>(id & 0xFF);
      pl[2] = static_cast<uint8_t>(id >> 8);
      pl[3] = static_cast<uint8_t>(c - 1);
      for (uint32_t i = 0; i < c; ++i) {
        pl[4 + 2 * i] = static_cast<uint8_t>(s->txIds[slot][i] & 0xFF);
        pl[5 + 2 * i] = static_cast<uint8_t>((static_cast<uint16_t>(s->txIds[slot][i])) >> 8);
      }
      if (!w.Make(&out[count++], 17, pl, 4 + 2 * c, "")) goto done;
    }
    // Selection bytes: 6-bit groups of the id with the set's tag bits.
    uint8_t sel[8];
    uint32_t sn = 0;
    auto select = [&](uint32_t id, uint8_t tagBits) {
      const uint32_t groups[3] = {(id >> 12) & 63, (id >> 6) & 63, id & 63};
      bool lead = true;
      for (int gi = 0; gi < 3; ++gi) {
        if (lead && gi < 2 && groups[gi] == 0) continue;
        lead = false;
        sel[sn++] = static_cast<uint8_t>(groups[gi] + tagBits);
      }
    };
    if (list == 0) {
      if (s->codebookId[kVq1] != 1) select(s->codebookId[kVq1], 0x00);
      if (s->codebookId[kVq3] != 3) select(s->codebookId[kVq3], 0x80);
    } else if (s->codebookId[kVq2] != 2) {
      select(s->codebookId[kVq2], 0x40);
    }
    if (sn && !w.Make(&out[count++], 19, sel, sn, "")) goto done;
  }

  // 8. Code tables.
  {
    BitWriter bw(w.scratch, w.scratchSize);
    bw.Put(7, 8);
    for (int k : {kDc, kAc, kV1, kV3, kV4, kCs, kNone}) PutCodeTable(bw, codes[k]);
    bw.Flush();
    if (!w.Make(&tables, 4, w.scratch, static_cast<uint32_t>(bw.bytes), "")) goto done;
  }

  // 10. Edge init.
  if (enhance) {
    BitWriter bw(w.scratch, w.scratchSize);
    bw.Put(atEnd ? 1 : 2, 8);
    if (atEnd)
      for (uint32_t strip = 0; strip < S; ++strip) bw.Put(s->stripCounts[strip], 8);
    PutCodeTable(bw, codes[kGap]);
    PutCodeTable(bw, codes[kV2]);
    bw.Flush();
    // The decoder refuses an edge init shorter than 6 bytes; its tables
    // only have to fit, so zero bytes make up a very short one.
    while (bw.bytes < 6) bw.PutByte(0);
    if (!w.Make(&edgeInit, 13, w.scratch, static_cast<uint32_t>(bw.bytes),
                "\nHuffman Encoder Returned Error. (Edge Init Segment)\n"))
      goto done;
  }

  // 11-12. Main channel per strip, edges at the end.
  {
    uint32_t enhGroup = 0;
    for (uint32_t strip = 0; strip < S; ++strip) {
      BitWriter bw(w.scratch, w.scratchSize);
      if (chan & kCtChanEnhance) bw.Put(s->stripCounts[strip], 8);
      bool ok = true;
      if (chan & kCtChanLuma) ok = PutGroup(bw, codes[kAc], coefSyms, strip);
      if (ok && (chan & kCtChanVq1)) ok = PutGroup(bw, codes[kV1], vqSyms[0], strip);
      if (ok && (chan & kCtChanVq3)) ok = PutGroup(bw, codes[kV3], vqSyms[1], strip);
      if (ok && (chan & kCtChanVq4)) ok = PutGroup(bw, codes[kV4], vqSyms[2], strip);
      const bool hasEnh = enhance && s->stripCounts[strip] > 0;
      if (ok && hasEnh && !atEnd)
        ok = PutGroup(bw, codes[kGap], gapSyms, enhGroup) && PutGroup(bw, codes[kV2], vq2Syms, enhGroup);
      if (!ok) {
        w.Fail("\nFailure during Huffman encoding. (Main chan)\n");
        goto done;
      }
      bw.Flush();
      if (bw.overflow || !w.Make(&mains[strip], 10, w.scratch, static_cast<uint32_t>(bw.bytes),
                                 "\nFailure during Huffman encoding. (Main chan)\n")) {
        if (!w.status) w.Fail("\nFailure during Huffman encoding. (Main chan)\n");
        goto done;
      }
      if (hasEnh && atEnd) {
        BitWriter be(w.scratch, w.scratchSize);
        if (!PutGroup(be, codes[kGap], gapSyms, enhGroup) || !PutGroup(be, codes[kV2], vq2Syms, enhGroup)) {
          w.Fail("\nHuffman Encoder Returned Error. (Edge Segments)\n");
          goto done;
        }
        be.Flush();
        if (!w.Make(&edges[strip], 14, w.scratch, static_cast<uint32_t>(be.bytes),
                    "\nHuffman Encoder Returned Error. (Edge Segments)\n"))
          goto done;
      }
      if (hasEnh) ++enhGroup;
    }
  }

  // 13. Header.
  {
    uint8_t pl[14];
    const uint32_t flags = (palette.size ? 1u : 0u) | (g.halfStrip ? 2u : 0u) | (atEnd ? 8u : 0u);
    pl[0] = static_cast<uint8_t>(flags);
    pl[1] = 0;
    pl[2] = static_cast<uint8_t>(g.rows & 0xFF);
    pl[3] = static_cast<uint8_t>(g.rows >> 8);
    pl[4] = static_cast<uint8_t>(g.cols & 0xFF);
    pl[5] = static_cast<uint8_t>(g.cols >> 8);
    pl[6] = static_cast<uint8_t>(h->ct.qualitySetting & 0xFF);
    pl[7] = static_cast<uint8_t>((h->ct.qualitySetting >> 8) & 0xFF);
    const uint32_t dc2 = 2u * static_cast<uint32_t>(s->quant[0]);
    pl[8] = static_cast<uint8_t>(dc2 & 0xFF);
    pl[9] = static_cast<uint8_t>(dc2 >> 8);
    pl[10] = static_cast<uint8_t>(chan);
    pl[11] = 2;
    pl[12] = static_cast<uint8_t>(n);
    pl[13] = 0;
    if (!w.Make(&header, 2, pl, 14, "")) goto done;
  }

  // 14. Assembly.
  {
    const bool early = (g.pr > g.pc ? g.pr : g.pc) > 272;
    total = 8 + header.size + palette.size + tau.size + tables.size + csdiff.size + edgeInit.size + 5;
    for (uint32_t i = 0; i < cb0n; ++i) total += cb0[i].size;
    for (uint32_t i = 0; i < cb1n; ++i) total += cb1[i].size;
    for (uint32_t i = 0; i < S; ++i) total += mains[i].size + edges[i].size;
    if (atEnd) total += 1;
    stream = static_cast<uint8_t*>(VyeAlloc(h, total));
    if (!stream) goto oom;
    p = stream;
    auto put = [&](const Seg& sg) {
      if (sg.size) std::memcpy(p, sg.data, sg.size);
      p += sg.size;
    };
    const uint8_t head[8] = {'V', 'Y', 3, 14, 0, 0, 0, 0};
    std::memcpy(p, head, 8);
    p += 8;
    put(header);
    put(palette);
    put(tau);
    if (early) *p++ = 0xC7;
    put(tables);
    for (uint32_t i = 0; i < cb0n; ++i) put(cb0[i]);
    put(csdiff);
    if (!atEnd) {
      for (uint32_t i = 0; i < cb1n; ++i) put(cb1[i]);
      put(edgeInit);
    }
    for (uint32_t i = 0; i < S; ++i) put(mains[i]);
    *p++ = 0xCF;
    if (!early) *p++ = 0xC7;
    if (atEnd) {
      for (uint32_t i = 0; i < cb1n; ++i) put(cb1[i]);
      put(edgeInit);
      for (uint32_t i = 0; i < S; ++i) put(edges[i]);
      *p++ = 0xD0;
    }
    *p++ = 0xCB;
    *p++ = 0;
    *p++ = 0;
    VyeFree(h, h->stream);
    h->stream = stream;
    h->streamSize = static_cast<uint32_t>(p - stream);
    stream = nullptr;
  }
  goto done;

oom:
  w.NoMemory();
done:
  FreeList(h, &coefSyms);
  for (auto& l : vqSyms) FreeList(h, &l);
  for (SymList* l : {&gapSyms, &vq2Syms, &csdiffSyms, &dcSyms, &acSyms, &chromaSyms}) FreeList(h, l);
  for (Seg* sg : {&header, &palette, &tau, &tables, &csdiff, &edgeInit}) VyeFree(h, sg->data);
  for (uint32_t i = 0; i < cb0n; ++i) VyeFree(h, cb0[i].data);
  for (uint32_t i = 0; i < cb1n; ++i) VyeFree(h, cb1[i].data);
  if (mains)
    for (uint32_t i = 0; i < S; ++i) VyeFree(h, mains[i].data);
  if (edges)
    for (uint32_t i = 0; i < S; ++i) VyeFree(h, edges[i].data);
  for (void* b : {static_cast<void*>(mains), static_cast<void*>(edges), static_cast<void*>(codes),
                  static_cast<void*>(w.scratch), static_cast<void*>(dpcm), static_cast<void*>(words),
                  static_cast<void*>(thumb), static_cast<void*>(gapList), static_cast<void*>(stream)})
    VyeFree(h, b);
  return w.status ? w.status : h->status;
}

}  // namespace ziq
