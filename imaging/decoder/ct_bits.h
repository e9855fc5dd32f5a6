// The continuous-tone decoder's bit reader: most-significant bit first over
// a bounded byte span, like the common BitReader, but reading eight bytes
// at a time away from the end of the data, and with a Huffman decoder that
// needs one look-up for codes of up to eight bits. Reading past the end
// yields zero bits and marks the reader exhausted; the position can be
// saved and restored, so a caller can stop at the end of the bytes that
// have arrived and go on from there when more come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "huffman.h"

namespace ziq {

struct CtBits {
  const uint8_t* data;
  size_t size;
  size_t bitPos;  // bits read from the start of data
  bool exhausted;

  CtBits(const uint8_t* d, size_t n, size_t startBit = 0) : data(d), size(n), bitPos(startBit), exhausted(false) {}

  // The next 57 bits or more, left-aligned in 64 (zero bits past the end).
  uint64_t Window() const {
    const size_t byte = bitPos >> 3;
    uint64_t v;
    if (byte + 8 <= size) {
      std::memcpy(&v, data + byte, 8);
      v = __builtin_bswap64(v);
    } else {
      v = 0;
      for (size_t i = 0; i < 8; ++i) v = v << 8 | (byte + i < size ? data[byte + i] : 0);
    }
    return v << (bitPos & 7);
  }
  // The next n bits (n <= 24) without moving.
  uint32_t Peek(unsigned n) const { return n == 0 ? 0 : static_cast<uint32_t>(Window() >> (64 - n)); }
  void Skip(unsigned n) {
    bitPos += n;
    if (bitPos > size * 8) exhausted = true;
  }
  uint32_t Read(unsigned n) {
    uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  uint32_t Bit() { return Read(1); }
};

// Decodes one symbol with a table of BuildHuffTable (the mapped value / 16
// for short codes, the sorted symbol for long ones; 0xFFFF for a code the
// table does not hold). The reader is marked exhausted when the code ran
// past the end of its data.
inline uint32_t CtDecodeSymbol(const VyHuffTable& t, CtBits& br) {
  const uint64_t w = br.Window();
  const uint32_t v = static_cast<uint32_t>(w >> 56);
  const uint32_t e = t.first[v];
  if (e != 0) {
    br.Skip(e & 15);
    return e >> 4;
  }
  // Codes of 9 to 16 bits: walked bit by bit from the window.
  int32_t c = static_cast<int32_t>(v) - static_cast<int32_t>(t.firstLongPrefix);
  for (unsigned len = 9; len <= kMaxCodeLength; ++len) {
    c = 2 * c + static_cast<int32_t>((w >> (64 - len)) & 1);
    if (c < t.longCount[len]) {
      br.Skip(len);
      return t.symbols[t.longTotal[len] - t.longCount[len] + c];
    }
    c -= t.longCount[len];
  }
  br.Skip(kMaxCodeLength);
  return 0xFFFF;
}

}  // namespace ziq
