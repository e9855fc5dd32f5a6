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
  constexpr uint32_t kBits = kCtAcFastBits, kSize = 1u << kCtAcFastBits;
  for (uint32_t p = 0; p < kSize; ++p) {
    uint32_t entry = 0;
    const uint32_t e = code.present ? code.table.first[p >> (kBits - 8)] : 0;
    if (e != 0) {
      const uint32_t sym = e >> 4, len = e & 15, c = sym & 15;
      if (sym == 0) {
        entry = kCtAcEnd << 8 | len;
      } else if (c == 0) {
        // Run/size symbols of size 0 are refused with their table, but for
        // 0xF0.
        entry = sym == 0xF0 ? (kCtAcZeros << 8 | len) : 0;
      } else if (len + c <= kBits) {
        const uint32_t bits = (p >> (kBits - len - c)) & ((1u << c) - 1);
        const uint16_t value = static_cast<uint16_t>(CtExtend(bits, c));
        entry = static_cast<uint32_t>(value) << 16 | (sym >> 4) << 8 | (len + c);
      }
    }
    st->acFast[p] = entry;
  }
}

uint32_t NextCtWord(CtSymbols& s, const CtCode& code, uint32_t slot) {
  if (s.zeros[slot] > 0) {
    --s.zeros[slot];
    return 0;
  }
  uint32_t sym = NextCtSymbol(s, code);
  if (s.bad) return 0;
  if (sym >= 240) {  // a zero, or a run of zeros
    s.zeros[slot] = sym - 240;
    return 0;
  }
  if (sym == 0) {
    s.bad = true;
    return 0;
  }
  if (sym < 8) return sym;
  uint32_t e = s.br.Read(3);
  if (s.br.exhausted) s.bad = true;
  return 8 * sym + e - 56;
}

}  // namespace ziq
