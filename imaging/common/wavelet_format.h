// The wavelet stream's shared vocabulary: the header and chunk layout, the
// counts, the symbol codes of the LL band and of the detail levels, the
// width classes and the CDF 9/7 filter taps in Q16. The wavelet coder
// writes what the wavelet decoder reads, so both take their numbers from
// here.
#pragma once

#include <cstdint>

namespace ziq {

// ---- Header (payload of the wavelet header segment, 6 bytes) ----

constexpr uint8_t kWaveletFormatCode = 21;  // WAVELET_FORMAT_CODE
constexpr uint32_t kWaveletHeaderSize = 6;
// Plane flags: bit 0 three planes (else one grey plane), bit 1 the planes are
// Y, Cb, Cr and the output converts them to RGB.
constexpr uint8_t kWaveletThreePlanes = 0x01;
constexpr uint8_t kWaveletYcc = 0x02;
constexpr uint8_t kWaveletColourFlags = 0x03;  // what the coder writes for colour
constexpr uint8_t kWaveletGreyFlags = 0x20;    // what the coder writes for grey

constexpr uint32_t kWaveletResolutions = 5;  // resolutions 0 (LL) to 4 (full)
constexpr uint32_t kWaveletLevels = 4;       // detail levels 1 to 4

// Header fields at their offsets.
constexpr uint32_t kWaveletHeaderFormat = 0;
constexpr uint32_t kWaveletHeaderFlags = 1;
constexpr uint32_t kWaveletHeaderColumns = 2;  // 2 bytes, little-endian
constexpr uint32_t kWaveletHeaderRows = 4;     // 2 bytes, little-endian

// ---- Geometry ----

// Size of resolution r (0 to 4) of a side of n samples: halved, rounding
// up, once per level below the full resolution.
constexpr uint32_t WaveletResolutionSize(uint32_t n, uint32_t r) {
  for (uint32_t i = r; i < kWaveletLevels; ++i) n = (n + 1) / 2;
  return n;
}

// ---- Chunks (payload of each wavelet data segment) ----

constexpr uint8_t kWaveletEmptyLevel = 0x00;  // a one-byte chunk: the level has no bands
constexpr uint8_t kWaveletLLMarker = 0xC0;    // after the rows count of the first LL chunk

// Flag byte of a level's first chunk.
constexpr uint8_t kWaveletBandHL = 0x01;
constexpr uint8_t kWaveletBandLH = 0x02;
constexpr uint8_t kWaveletBandHH = 0x04;
constexpr uint8_t kWaveletBandMask = 0x07;
constexpr uint8_t kWaveletStartsNonzero = 0x08;  // the run sequence starts with a nonzero run
constexpr uint8_t kWaveletFlagAlways = 0x80;     // written set by the coder, not read

// Largest payload of a chunk's pieces that the coder aims for.
constexpr uint32_t kWaveletChunkBudget = 992;

// WaveletCount: one byte 0 to 127, or two bytes (first | 0x80, then the
// value / 128) for 128 to 32767.
constexpr uint32_t kWaveletCountMax = 32767;

// Writes n (at most 32767) and returns the bytes written (1 or 2).
inline uint32_t PutWaveletCount(uint8_t* p, uint32_t n) {
  if (n < 0x80) {
    p[0] = static_cast<uint8_t>(n);
    return 1;
  }
  p[0] = static_cast<uint8_t>(0x80 | (n & 0x7F));
  p[1] = static_cast<uint8_t>(n >> 7);
  return 2;
}

// Reads a count from at most `available` bytes; returns the bytes taken, or
// 0 when the count runs past them.
inline uint32_t GetWaveletCount(const uint8_t* p, uint32_t available, uint32_t* value) {
  if (available < 1) return 0;
  if (p[0] < 0x80) {
    *value = p[0];
    return 1;
  }
  if (available < 2) return 0;
  *value = (p[0] & 0x7Fu) + 128u * p[1];
  return 2;
}

// ---- Symbol classes ----

// WaveletWidthClass of a band of w columns: 0 above 100, 1 for 51 to 100,
// 2 for 26 to 50, 3 for 25 and below.
inline uint32_t WaveletWidthClass(uint32_t w) { return w > 100 ? 0 : w > 50 ? 1 : w > 25 ? 2 : 3; }

struct WaveletSymbolClass {
  uint32_t longestRun;  // T: runs 1 to T are the symbols 2 to T + 1
  int32_t lowest;       // values coded directly: lowest to highest
  int32_t highest;
  uint32_t offset;      // O: a direct value v is the symbol v + O
};

constexpr WaveletSymbolClass kWaveletSymbolClasses[4] = {
    {100, -75, 74, 177},
    {50, -100, 99, 152},
    {25, -112, 112, 139},
    {0, -124, 125, 126},
};

// The LL band always uses class 2.
constexpr uint32_t kWaveletLLClass = 2;

// Symbols of the LL band and of the rate model's trial coding.
enum : uint8_t {
  kWaveletSymRunByte = 0,    // a zero run whose length is the next byte
  kWaveletSymRunWord = 1,    // a zero run whose length is the next 2 bytes (LE)
  kWaveletSymMinusByte = 252,
  kWaveletSymMinusWord = 253,
  kWaveletSymPlusByte = 254,
  kWaveletSymPlusWord = 255,
};

// Detail value stream: 0 to 126 is b + 1, 128 to 255 is b - 256, 127 is
// followed by the value as 2 bytes, little-endian, signed.
constexpr uint8_t kWaveletValueEscape = 127;
// Run streams: b below 255 is a run of b + 1; 255 is followed by the length
// as 2 bytes, little-endian, unsigned, used as it is (0 to 65535). A run of
// length 0 covers no coefficient and hands over to the other kind at once:
// it splits a run longer than 65535 into pieces (65535, empty run of the
// other kind, the rest). The decoder refuses two empty runs in a row as bad
// data, since they would make no progress.
constexpr uint8_t kWaveletRunEscape = 255;
constexpr uint32_t kWaveletLongestRun = 65535;

// Dequantisation of a detail coefficient v with step q: v q + floor(q / 5)
// above 0, v q - floor(q / 5) below 0, truncated to 16 bits.
inline int16_t WaveletDequantise(int32_t v, uint32_t q) {
  if (v == 0) return 0;
  int32_t offset = static_cast<int32_t>(q / 5);
  int32_t c = v * static_cast<int32_t>(q) + (v > 0 ? offset : -offset);
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(c)));
}

// ---- Filters (CDF 9/7, Q16, lowpass taps summing to sqrt(2)) ----

constexpr int32_t kWaveletQ16 = 65536;

// Synthesis lowpass g0, taps at 0, ±1, ±2, ±3.
constexpr int32_t kWaveletSynthLow[4] = {51674, 27400, -2667, -4230};
// Synthesis highpass g1, taps at 0, ±1, ±2, ±3, ±4.
constexpr int32_t kWaveletSynthHigh[5] = {55882, -24733, -7250, 1563, 2479};
// Analysis lowpass h0, taps at 0, ±1, ±2, ±3, ±4.
constexpr int32_t kWaveletAnalysisLow[5] = {55882, 24733, -7250, -1563, 2479};
// Analysis highpass h1, taps at 0, ±1, ±2, ±3.
constexpr int32_t kWaveletAnalysisHigh[4] = {51674, -27400, -2667, 4230};

}  // namespace ziq
