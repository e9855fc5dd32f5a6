// The continuous-tone decoder's table descriptions and symbol alphabets.
#include <cstring>

#include "ct_state.h"

namespace ziq {

namespace {

bool SymbolAllowed(CtAlphabet a, uint32_t s) {
  switch (a) {
    case CtAlphabet::kSize: return s <= 15;
    case CtAlphabet::kRunSize: return (s & 15) != 0 || s == 0 || s == 0xF0;
    case CtAlphabet::kBytes:
    case CtAlphabet::kWords: return s != 0;
  }
  return false;
}

}  // namespace

uint32_t ReadCtDescription(CtSymbols& s, CtCode* code, CtAlphabet alphabet, bool emptyAllowed) {
  CtBits& br = s.br;
  std::memset(code->counts, 0, sizeof(code->counts));
  code->present = false;
  uint32_t head = br.Read(7);
  if (br.exhausted) return VYD_BAD_DATA;
  if (head == 0) return emptyAllowed ? 0u : static_cast<uint32_t>(VYD_BAD_DATA);
  uint32_t len = (head >> 4) + 1;
  uint32_t count = head & 15;
  uint32_t available = 2u << (head >> 4);
  uint32_t total = 0;
  for (;;) {
    if (count == 15) count = br.Read(8);
    if (br.exhausted) return VYD_BAD_DATA;
    code->counts[len] = static_cast<uint16_t>(count);
    total += count;
    if (total > 255 || count > available) return VYD_BAD_DATA;
    if (count == available) break;
    if (len == kMaxCodeLength) return VYD_BAD_DATA;  // never complete
    available = 2 * (available - count);
    ++len;
    count = br.Read(4);
  }
  const bool plain = br.Bit() != 0;
  uint32_t v = 0;
  for (uint32_t i = 0; i < total; ++i) {
    if (plain) {
      v = br.Read(8);
    } else if (br.Bit()) {
      v = br.Read(8);
    } else if (br.Bit()) {
      v += 1;
    } else {
      v += 2 + br.Read(2);
    }
    if (br.exhausted || v > 255 || !SymbolAllowed(alphabet, v)) return VYD_BAD_DATA;
    code->symbols[i] = static_cast<uint16_t>(v);
  }
  if (BuildHuffTable(code->counts, code->symbols, HuffMapTimes16, &code->table) != 0) return VYD_BAD_DATA;
  code->present = true;
  return 0;
}

void BuildCtAcFast(CtState* st) {
  const CtCode& code = st->codes[kSlotAc];
  constexpr uint32_t kBits = kCtAcFastBits, kTail = 1u << (kCtAcFastBits - 8);
  // Per 8-bit prefix: its code (if it has one of up to 8 bits), then the
  // entries of the bits after it.
  for (uint32_t q = 0; q < 256; ++q) {
    uint32_t* out = st->acFast + q * kTail;
    const uint32_t e = code.present ? code.table.first[q] : 0;
    const uint32_t sym = e >> 4, len = e & 15, c = sym & 15;
    uint32_t same = 0;  // the entry of every tail, when it does not depend on it
    if (e != 0 && sym == 0) same = kCtAcEnd << 8 | len;
    // Run/size symbols of size 0 are refused with their table, but for 0xF0.
    if (e != 0 && sym == 0xF0) same = kCtAcZeros << 8 | len;
    if (e == 0 || c == 0 || len + c > kBits) {
      for (uint32_t t = 0; t < kTail; ++t) out[t] = same;
      continue;
    }
    for (uint32_t t = 0; t < kTail; ++t) {
      const uint32_t p = q * kTail + t;
      const uint32_t bits = (p >> (kBits - len - c)) & ((1u << c) - 1);
      const uint16_t value = static_cast<uint16_t>(CtExtend(bits, c));
      out[t] = static_cast<uint32_t>(value) << 16 | (sym >> 4) << 8 | (len + c);
    }
  }
}

}  // namespace ziq
