// The continuous-tone decoder's state and the calls its files share: the
// segment handlers (ct_segments.cpp), the symbol streams and tables
// (ct_symbols.cpp), strip reconstruction and output (ct_strip.cpp) and the
// early pictures of the TAU16 data (ct_preview.cpp).
#pragma once

#include <cstdint>

#include "ct_bits.h"
#include "huffman.h"
#include "parse_context.h"
#include "resampler.h"
#include "scalers_ct.h"

namespace ziq {

// Status codes of this decoder beyond the general ones of ziqdec.h.
enum : uint32_t {
  VYD_CODEBOOK_MISSING = 0x113C,
  VYD_CODEBOOK_INCOMPLETE = 0x1141,
  VYD_CT_ORDER = 0x6136,
  VYD_CODEBOOK_SHORT = 0x613D,
};

// Progress flags (they only grow).
enum : uint32_t {
  kCtHeaderSeen = 0x1,
  kCtCodeTablesSeen = 0x4,
  kCtTau16Done = 0x8,
  kCtCsdiffSeen = 0x10,
  kCtCodedTableSeen = 0x20,
  kCtEdgeTablesSeen = 0x40,
};

// Channel flags of the header.
enum : uint32_t {
  kChLuma = 0x1,
  kChChromaDc = 0x2,
  kChLumaPatterns = 0x4,
  kChEnhancement = 0x8,
  kChCbPatterns = 0x10,
  kChCrPatterns = 0x20,
};

// Code table slots.
enum : uint32_t {
  kSlotDcSize = 0,
  kSlotAc = 1,
  kSlotVq1 = 2,
  kSlotVq3 = 3,
  kSlotVq4 = 4,
  kSlotCsdiff = 5,
  kSlotCodedTable = 6,
  kSlotGaps = 7,
  kSlotVq2 = 8,
  kCtSlots = 9,
  // The three TAU16 descriptions.
  kSlotTauDc = 9,
  kSlotTauAc = 10,
  kSlotTauChroma = 11,
  kCtAllSlots = 12,
};

// What a slot's symbols mean; descriptions holding other symbols are refused.
enum class CtAlphabet : uint8_t { kSize, kRunSize, kBytes, kWords };

struct CtCode {
  bool present;
  uint16_t counts[kMaxCodeLength + 1];
  uint16_t symbols[256];
  VyHuffTable table;
};

// Resume kinds of this decoder.
enum : uint32_t { kResumePreviewRows = 1, kResumeScaledStrip = 3, kResumeRefinement = 4 };

constexpr uint32_t kCtMaxCols = 640;
constexpr uint32_t kCtMaxRows = 4096;
constexpr uint32_t kCtCsdiffLevels = 855;
constexpr uint32_t kCtStoreLimit = 65500;
// Enhancement blocks a strip paints at most: its own and an edges segment's,
// one per block each.
constexpr uint32_t kCtEnhMarks = 2 * 2 * kCtMaxCols / 16;

// The block table of the AC slot: for each value of the next kCtAcFastBits
// bits, what a code of up to 8 bits and its value bits (when they fit too)
// decode to: (value << 16) | (kind << 8) | bits taken, kind being the run
// of zeros before the value, kCtAcZeros (sixteen zeros) or kCtAcEnd (end of
// block); 0 where the general path decodes.
constexpr uint32_t kCtAcFastBits = 11;
enum : uint32_t { kCtAcZeros = 16, kCtAcEnd = 17 };

struct CtPreview;  // ct_preview.cpp

// Where the TAU16 segment stands as its bytes arrive: waiting for its head
// (the low-AC byte and the three descriptions), for its macroblock rows, or
// for the end of the payload once every row is in; then complete.
enum class CtTauStage : uint8_t { kHead, kRows, kEnd, kComplete };

struct CtState {
  uint32_t progress;
  // Header.
  uint32_t imageFlags, rows, cols, quality, channels, m, acCount;
  int32_t dcStep;
  // Geometry.
  uint32_t paddedRows, paddedCols, stripHeight, strips, mbCols, mbRows;
  bool lastHalf;  // the last strip is a half strip
  uint32_t previewLevel;
  uint32_t miniRows, miniCols, miniPaddedRows, miniPaddedCols;
  bool stripBuffers;  // the strip-decoding buffers were made
  // Quantisation.
  uint16_t steps[64];
  bool csdiff;
  int16_t levels[kCtCsdiffLevels];
  // Code tables.
  CtCode codes[kCtAllSlots];
  uint32_t acFast[1u << kCtAcFastBits];
  // Codebook sets: vectors of 16 samples.
  int16_t (*sets[3])[16];
  uint32_t setSize[3];
  // Stored codebook records (segments 17 and 18 with their tags).
  uint8_t* store;
  uint32_t storeLength, storeCapacity;
  uint32_t storeCounted;  // bytes the records take with their shortest tags
  // TAU16 results, one per macroblock.
  int16_t* dc;
  int16_t* lowAc;  // tauN per macroblock
  int16_t* cb16;
  int16_t* cr16;
  uint32_t tauN;
  uint32_t tauRowsDone;
  // TAU16 while it streams in: the payload's bytes so far, and where the
  // decoding stands (the bit position and pending zero runs after the last
  // whole row, and that row's reconstructed values for the DPCM).
  CtTauStage tauStage;
  bool tauStarted;
  bool tauWords;
  uint8_t* tauBytes;
  uint32_t tauLength, tauHave;
  uint32_t tauAt;  // first byte of the bit stream
  size_t tauBit;   // bits of the bit stream consumed
  uint32_t tauZeros[kCtAllSlots];
  int32_t tauUp[3][kCtMaxCols / 16];  // luma DC, U, V of the row above
  // Enhancement.
  uint8_t* enhCounts;  // per strip
  // Kept strip payloads (image flag bit 3): one growing store.
  uint8_t* kept;
  uint32_t keptLength, keptCapacity;
  uint32_t* keptOffset;  // per strip, with keptSize
  uint32_t* keptSize;
  bool* keptPresent;
  // Strips.
  uint32_t stripsSeen;
  int32_t lastDecoded;  // index from 0 of the last decoded strip, -1 unknown
  bool outputSetUp;
  // The palette segment's Y, Cb, Cr triplets, and whether the strips hand
  // the output stage Y-Cb-Cr rows (mapped in that space) rather than B,G,R.
  uint8_t yccPalette[256 * 3];
  uint32_t yccCount;
  bool yccRows;
  bool shownBeforeCsdiff;  // strips were shown before CSDIFF arrived
  // Strip buffers.
  int16_t* coef;      // mbCols x m blocks of up to 64 non-zero decoded values
  uint8_t* coefPos;   // and their zigzag positions
  int16_t* y2;        // 8 m rows of PC / 2
  int16_t* cb4;       // 4 m rows of PC / 4
  int16_t* cr4;
  int16_t* enh;       // 16 m rows of PC; zero but for the blocks marked below
  uint16_t enhMarked[kCtEnhMarks];  // blocks painted into enh
  uint32_t enhMarks;  // above kCtEnhMarks: more than were listed
  uint8_t* vq1;       // 4 per block
  uint8_t* vq3;       // one per Cb4 cell
  uint8_t* vq4;
  uint8_t* gaps;      // up to one per block
  uint8_t* vq2;       // 16 per enhancement block
  uint8_t* edgeGaps;  // of the current edges segment
  uint8_t* edgeVq2;
  uint32_t edgeCount;
  // Each target's edges blocks, kept per strip (with kept strips): every
  // later decoding of the strip paints them again, so a refinement that
  // decodes earlier targets again keeps their blocks. Per strip 17 bytes a
  // block: the gaps, then 16 VQ2 indices a block; edgeKeptCount[s] blocks.
  uint8_t* edgeKept;
  uint8_t* edgeKeptCount;
  int16_t* cbPrev;    // widened Cb16 / Cr16 row of the previous group
  int16_t* crPrev;
  int16_t* work;      // three working rows of Y, Cb, Cr (3 x PC each)
  uint8_t* out;       // 16 m output rows of 3 PC bytes
  // What a kept strip's decoding made before its rows (its Y2 rows after
  // the luma patterns, its chroma pattern indices and its own enhancement
  // blocks), per strip, so that decoding the strip again for an edge
  // refinement starts from them. An entry holds while no segment that the
  // strip's decoding reads (tables, levels, codebooks, TAU16) has arrived
  // since it was made: cacheStamp[s] equals stamp, and for a strip with
  // enhancement blocks cacheEdgeStamp[s] equals edgeStamp (the edge tables).
  // None without kept strips.
  int16_t* cacheY2;    // strips x 8 m rows of PC / 2
  uint8_t* cacheIdx;   // strips x 19 per block: VQ3, VQ4, gap, 16 VQ2
  uint8_t* cacheE;     // the strip's enhancement block count
  uint32_t* cacheStamp;
  uint32_t* cacheEdgeStamp;
  uint32_t stamp, edgeStamp;
  // Edge refinement.
  bool refining;
  int32_t lastTarget;  // strip index from 0, -1 none yet
  uint32_t refineNext, refineEnd;  // strips still to re-decode: [next, end)
  int32_t refineTarget;            // the strip that gets the edges blocks
  int32_t refineLeadIn;            // decoded only for the state it hands on, -1 none
  // Output of a requested size: the strip rows go through row scalers.
  bool scaling;
  bool scalersMade;
  RowScaler scalers[3];
  uint32_t outRows, outCols;
  uint8_t* scaledBand;
  uint32_t scaledBandRows;
  uint32_t scaledRowsOut;
  uint32_t pushNext, pushEnd;  // rows of the decoded strip still to push
  // Early pictures.
  CtPreview* preview;
};

// ct_symbols.cpp ---------------------------------------------------------

// A bit stream over a segment with the pending zero runs of each slot.
struct CtSymbols {
  CtBits br;
  uint32_t zeros[kCtAllSlots];
  bool bad;
  CtSymbols(const uint8_t* d, size_t n, size_t startBit = 0) : br(d, n, startBit), zeros{}, bad(false) {}
  // Whether the bits ended inside the last byte of the data.
  bool EndsAtEnd() const { return !br.exhausted && (br.bitPos + 7) / 8 == br.size; }
};

// Reads one table description into a slot and builds its decoding table:
// 0, or VYD_BAD_DATA. An empty description leaves the slot absent (and is
// refused unless emptyAllowed).
uint32_t ReadCtDescription(CtSymbols& s, CtCode* code, CtAlphabet alphabet, bool emptyAllowed);
// A plain symbol (slots 0 and 1); sets s.bad on a refused symbol or when
// the bits ran out. Inline: the strips read one for every value.
inline uint32_t NextCtSymbol(CtSymbols& s, const CtCode& code) {
  if (!code.present) {
    s.bad = true;
    return 0;
  }
  uint32_t v = CtDecodeSymbol(code.table, s.br);
  if (s.br.exhausted || v > 255) {
    s.bad = true;
    return 0;
  }
  return v;
}
// Byte-stream value (0..239) from a slot. Symbols 240..255 (a zero and
// runs of 2..16 zeros) are common to both streams; a run that passes the
// values wanted carries over to the next request.
inline uint32_t NextCtByte(CtSymbols& s, const CtCode& code, uint32_t slot) {
  if (s.zeros[slot] > 0) {
    --s.zeros[slot];
    return 0;
  }
  uint32_t sym = NextCtSymbol(s, code);
  if (s.bad) return 0;
  if (sym >= 240) {
    s.zeros[slot] = sym - 240;
    return 0;
  }
  if (sym == 0) s.bad = true;
  return sym;
}
// JPEG's value of c bits: the bits as they are when the first is 1, else
// the bits less 2^c - 1 (without a branch: the sign bit of a value is as
// likely one way as the other).
inline int32_t CtExtend(uint32_t bits, uint32_t c) {
  if (c == 0) return 0;
  const uint32_t mask = (1u << c) - 1;
  return static_cast<int32_t>(bits - (((bits >> (c - 1)) - 1) & mask));
}
// Fills the block table of the AC slot from its decoding table.
void BuildCtAcFast(CtState* st);
// Word-stream value (0..1863): symbols 1..7 are themselves, 8..239 take 3
// more bits (8 s + e - 56), 240..255 are zeros as in byte streams. Inline:
// TAU16 reads one for every value; a short code and its 3 bits come from
// one window of the stream.
inline uint32_t NextCtWord(CtSymbols& s, const CtCode& code, uint32_t slot) {
  if (s.zeros[slot] > 0) {
    --s.zeros[slot];
    return 0;
  }
  if (!code.present) {
    s.bad = true;
    return 0;
  }
  CtBits& br = s.br;
  const uint64_t w = br.Window();
  const uint32_t e = code.table.first[w >> 56];
  uint32_t sym;
  if (e != 0) {
    const uint32_t len = e & 15;
    sym = e >> 4;
    if (sym >= 8 && sym < 240) {
      br.Skip(len + 3);
      if (br.exhausted) {
        s.bad = true;
        return 0;
      }
      return 8 * sym + static_cast<uint32_t>((w << len) >> 61) - 56;
    }
    br.Skip(len);
  } else {
    sym = CtDecodeSymbol(code.table, br);
  }
  if (br.exhausted || sym > 255 || sym == 0) {
    s.bad = true;
    return 0;
  }
  if (sym >= 240) {  // a zero, or a run of zeros
    s.zeros[slot] = sym - 240;
    return 0;
  }
  if (sym < 8) return sym;
  const uint32_t extra = br.Read(3);
  if (br.exhausted) s.bad = true;
  return 8 * sym + extra - 56;
}
inline int32_t SignUnfold(uint32_t w) {
  return (w & 1) ? -static_cast<int32_t>((w + 1) >> 1) : static_cast<int32_t>(w >> 1);
}

// ct_segments.cpp --------------------------------------------------------

VY_STATUS CtSegment(ParseContext* ctx, uint32_t type, const uint8_t* payload, uint32_t length);
// Takes the next count bytes of the TAU16 payload (length bytes in all) as
// they arrive; decodes the rows they complete and makes their preview.
VY_STATUS CtTau16Piece(ParseContext* ctx, uint32_t type, const uint8_t* bytes, uint32_t count, uint32_t length);
// Loads codebook number c into set (0, 1 or 2).
VY_STATUS LoadCtCodebook(CtState* st, uint32_t c, uint32_t set);

// ct_strip.cpp -----------------------------------------------------------

// Decodes strip s (from 0) from its payload and publishes its rows (with
// the enhancement blocks of the current edges segment when edgeBlocks).
// Without show the strip is decoded as far as the next strip and a later
// decoding of it need (its kept results, the state it hands on), but its
// rows are neither made nor published.
VY_STATUS DecodeStrip(ParseContext* ctx, CtState* st, uint32_t s, const uint8_t* payload, uint32_t length,
                      bool edgeBlocks, bool show);
// Ends the strips' kept results (a segment they read has arrived).
inline void CtNewStamp(CtState* st) {
  if (++st->stamp != 0) return;
  // After the counter wraps no old entry may match.
  for (uint32_t s = 0; st->cacheStamp && s < st->strips; ++s) st->cacheStamp[s] = 0;
  st->stamp = 1;
}
// Rows of strip s (16 m, or 16 for a half strip) and its block rows.
uint32_t CtStripBlockRows(const CtState* st, uint32_t s);
// Whether the edge blocks of the last edges segment can be painted into
// strip s (every pattern they name exists).
bool CtEdgeBlocksValid(const CtState* st, uint32_t s);
// Parses an edges segment's payload into the edge buffers: 0 or VYD_BUSY.
VY_STATUS ParseCtEdges(CtState* st, uint32_t count, const uint8_t* payload, uint32_t length);
// Keeps the current edges segment's blocks as strip s's (with kept strips).
void CtKeepEdgeBlocks(CtState* st, uint32_t s);
// ct_rows.cpp ------------------------------------------------------------

// A working row of a strip's output: Y, Cb and Cr, padded-columns samples
// each; chroma 0..1023.
struct CtWorkRow {
  int16_t* y;
  int16_t* cb;
  int16_t* cr;
};
// The steps below run the processor's vector code where there is one, or
// the portable code when asked; they answer false when the vector code was
// wanted and none ran. Both give the same values.
// Quarter row q (0..3) of a group of chroma rows: between the widened Cb16
// and Cr16 rows of the previous group and of this one (weights by q), plus
// the cells' patterns laid along the row (po Cb's, pt Cr's, 0..1023; Cr's is
// a difference from Cb's), clamped to 0..1023.
bool CtQuarterRow(const int16_t* cbNew, const int16_t* cbPrev, const int16_t* crNew, const int16_t* crPrev,
                  const int16_t* po, const int16_t* pt, uint32_t q, uint32_t quarter, int16_t* cbRow, int16_t* crRow,
                  bool portable = false);
// A working row: Y from a Y2 row widened twice, Cb and Cr from quarter rows
// widened four times.
bool CtMakeWorkingRow(const int16_t* y2, const int16_t* cb, const int16_t* cr, uint32_t pc, const CtWorkRow& w,
                      bool portable = false);
// One group of four output rows (3 pc bytes each, B,G,R or with ycc
// Y,Cb,Cr): makes the bottom working row from Y2 row y2Odd and the quarter
// rows cb, cr, the middle one from Y2 row y2Even and the means of the top
// and bottom rows' chroma; then the rows top-middle mean, middle,
// middle-bottom mean and bottom, plus the enhancement rows e (4 rows of pc).
bool CtGroupRows(const CtWorkRow& top, const CtWorkRow& mid, const CtWorkRow& bot, const int16_t* y2Even,
                 const int16_t* y2Odd, const int16_t* cb, const int16_t* cr, const int16_t* e, uint32_t pc,
                 uint8_t* const out[4], bool ycc, bool portable = false);
// One output row of B,G,R pixels from the mean of two working rows (yb,
// cbb, crb) or from one (those null), plus the enhancement row e.
bool CtBgrRow(const int16_t* ya, const int16_t* cba, const int16_t* cra, const int16_t* yb, const int16_t* cbb,
              const int16_t* crb, const int16_t* e, uint32_t pc, uint8_t* out, bool portable);
// Whether the strip output's colour terms equal the output stage's tables.
bool CtColourTermsMatchTables();

// ct_output.cpp ----------------------------------------------------------

// The output set-up of the strips (ct_output.cpp): the general one, then,
// for palette output without gamma, mapping in Y-Cb-Cr space.
VY_STATUS CtSetUpOutput(ParseContext* ctx, CtState* st, uint32_t pixels);
// Re-decodes the next waiting strip of an edge refinement.
VY_STATUS CtRefineNext(ParseContext* ctx, CtState* st);
// Gives the next band of scaled rows of the decoded strip (suspending while
// rows remain); then goes on with a refinement in progress.
VY_STATUS CtScaledRows(ParseContext* ctx, CtState* st);
// Frees the row scalers (they use the caller's allocator, not the pool).
void CtFreeScalers(ParseContext* ctx, CtState* st);

// ct_preview.cpp ---------------------------------------------------------

// Sets up the preview and miniature state at the header (when asked for).
VY_STATUS CtPreviewStart(ParseContext* ctx, CtState* st);
// Makes the early pictures of the TAU16 rows decoded so far (the preview
// bands of the new rows; the miniature once TAU16 is complete); may publish
// a band and suspend. Also the resumption of a suspended preview.
VY_STATUS CtPreviewRows(ParseContext* ctx, CtState* st);

}  // namespace ziq
