// Codebooks and vector quantisation of the continuous-tone coder: loading
// codebooks from the built-in resource by serial number, the nearest-pattern
// search, the per-slot pattern lists, training that grows a codebook from
// its exceptions, and the id lists of codebooks to transmit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ct_codebook.h"
#include "ct_encoder_state.h"
#include "ziq_container.h"

namespace ziq {

namespace {

constexpr VY_STATUS kResBad = 25234;

// A walk over the records of a codebook resource.
struct ResWalk {
  const uint8_t* p;
  uint32_t n, pos;
};

// Rewinds and checks the "VC" head; false when it is not there.
bool ResRewind(ResWalk* w) {
  if (w->n < 8 || w->p[0] != 'V' || w->p[1] != 'C') return false;
  w->pos = 8;
  return true;
}

enum class Next { kRecord, kEnd, kBad };

// Reads the next record's tag; the end mark reads as type 255 of length 0.
Next ResNext(ResWalk* w, uint32_t* type, const uint8_t** payload, uint32_t* length) {
  if (w->pos >= w->n) return Next::kEnd;
  ZiqTag tag;
  if (!ReadTag(w->p + w->pos, w->n - w->pos, &tag)) return Next::kEnd;
  const bool endMark = tag.type == 0 && tag.headerLength == 2 && tag.length == 0 && w->p[w->pos] == 0;
  if (w->pos + tag.headerLength + tag.length > w->n) return Next::kBad;
  *type = endMark ? 255 : tag.type;
  *payload = w->p + w->pos + tag.headerLength;
  *length = tag.length;
  w->pos += tag.headerLength + tag.length;
  return Next::kRecord;
}

VY_STATUS ResError(VyEHandleRecord* h, VY_STATUS st, const char* text) { return VyeSetErrorText(h, st, text); }

}  // namespace

VY_STATUS VyeResLoadCodebook(VyEHandleRecord* h, const uint8_t* res, uint32_t resSize, uint32_t serial,
                             VqCodebook* cb) {
  ResWalk w{res, resSize, 0};
  if (!ResRewind(&w)) return ResError(h, kResBad, "Bad Resource Data");
  uint32_t type, length;
  const uint8_t* pl;
  // Find: the first codebook record with this serial.
  const uint8_t* found = nullptr;
  uint32_t foundLength = 0;
  for (;;) {
    const Next nx = ResNext(&w, &type, &pl, &length);
    if (nx == Next::kBad) return ResError(h, kResBad, "Bad Resource Data.");
    if (nx == Next::kEnd) break;
    if (type != 17) continue;
    if (length < 3) return ResError(h, kResBad, "Bad Resource Data");
    if (pl[0] != 0) return ResError(h, VYE_LIST_MISMATCH, "Huffman Encoded Resource.");
    if (static_cast<uint32_t>(pl[1] | pl[2] << 8) == serial) {
      found = pl;
      foundLength = length;
      break;
    }
  }
  if (!found) return ResError(h, kResBad, "Requested Resource Not Found.");
  // Read its ids, then their patterns from the entries records.
  if (foundLength < 4) return ResError(h, kResBad, "Bad Resource Data");
  if (static_cast<uint32_t>(found[1] | found[2] << 8) != serial) return ResError(h, VYE_LIST_MISMATCH, "Serial Number Mismatch.");
  const uint32_t count = found[3] + 1u;
  if (foundLength < 4 + 2 * count) return ResError(h, kResBad, "Bad Resource Data");
  bool have[256] = {};
  for (uint32_t i = 0; i < count; ++i)
    cb->ids[i] = static_cast<int16_t>(found[4 + 2 * i] | found[5 + 2 * i] << 8);
  cb->count = count;
  uint32_t missing = count;
  ResRewind(&w);
  while (missing > 0) {
    const Next nx = ResNext(&w, &type, &pl, &length);
    if (nx != Next::kRecord) return ResError(h, kResBad, "Bad Resource Data");
    if (type != 18) continue;
    if (length < 4 || pl[0] != 0) return ResError(h, kResBad, "Bad Resource Data");
    const uint32_t k = pl[1] + 1u;
    const int32_t first = static_cast<int16_t>(pl[2] | pl[3] << 8);
    if (length < 4 + 16 * k) return ResError(h, kResBad, "Bad Resource Data");
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t id = cb->ids[i];
      if (have[i] || id < first || id > first + static_cast<int32_t>(k) - 1) continue;
      std::memcpy(cb->patterns + 16 * i, pl + 4 + 16 * (id - first), 16);
      have[i] = true;
      --missing;
    }
  }
  return 0;
}

VY_STATUS VyeCtLoadCodebooks(VyEHandleRecord* h, CtEncoderState* s) {
  ResWalk w{kCtCodebookBlock, kCtCodebookBlockSize, 0};
  if (!ResRewind(&w)) return ResError(h, kResBad, "Bad Resource Data");
  uint32_t type, length;
  const uint8_t* pl;
  for (;;) {
    const Next nx = ResNext(&w, &type, &pl, &length);
    if (nx == Next::kBad) return ResError(h, kResBad, "Bad Resource Data.");
    if (nx == Next::kEnd) break;
  }
  for (uint32_t slot = 0; slot < 3; ++slot) {
    const int32_t serial = h->ct.vqSerial[slot];
    if (serial < 0 || serial > 0xFFFF) return ResError(h, kResBad, "Requested Resource Not Found.");
    const VY_STATUS st =
        VyeResLoadCodebook(h, kCtCodebookBlock, kCtCodebookBlockSize, static_cast<uint32_t>(serial), &s->cb[slot]);
    if (st) return st;
    s->codebookId[slot] = static_cast<uint32_t>(serial);
  }
  s->cb[kVq4] = s->cb[kVq3];
  s->codebookId[kVq4] = s->codebookId[kVq3];
  return 0;
}

uint32_t VyeVqNearest(const uint8_t* pattern, const uint8_t* codewords, const uint32_t* squares, uint32_t count,
                      uint32_t threshold, int32_t* index) {
  // Partial sums are checked after bytes 3, 5, 7, 9, 11, 12, 13, 14, 15.
  static constexpr uint8_t kCheckAfter[16] = {0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1};
  int64_t budget = 0x7FFFFFFF;
  uint32_t bestD = 0x80000000u;
  int32_t best = -1;
  const uint32_t* sq = squares + 255;
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* c = codewords + 16 * k;
    int64_t rem = budget;
    bool out = false;
    for (int i = 0; i < 16; ++i) {
      rem -= sq[static_cast<int32_t>(pattern[i]) - c[i]];
      if (kCheckAfter[i] && rem < 0) {
        out = true;
        break;
      }
    }
    if (out) continue;
    const uint32_t d = static_cast<uint32_t>(budget - rem);
    if (d <= threshold) {
      *index = static_cast<int32_t>(k);
      return d;
    }
    bestD = d;
    best = static_cast<int32_t>(k);
    budget = static_cast<int64_t>(d) - 1;
  }
  *index = best;
  return bestD;
}

bool VyeVqPrepareLists(VyEHandleRecord* h, CtEncoderState* s, uint32_t slot, uint32_t n) {
  VqLists& l = s->lists[slot];
  const bool src = h->ct.vqSaveSource[slot] != 0, exc = h->ct.vqSaveExceptions[slot] != 0;
  auto grow = [&](void*& p, uint32_t& cap, uint64_t need) {
    if (cap >= need) return true;
    VyeFree(h, p);
    p = VyeAlloc(h, need);
    cap = p ? static_cast<uint32_t>(need) : 0;
    return p != nullptr;
  };
  void* ps = l.source;
  void* pe = l.exceptions;
  void* pi = l.index;
  bool ok = true;
  if (src) ok = ok && grow(ps, l.sourceCapacity, 16ull * n);
  if (exc) ok = ok && grow(pe, l.exceptionCapacity, 16ull * n);
  uint32_t indexBytes = l.indexCapacity * 4;
  if (src || exc) ok = ok && grow(pi, indexBytes, 4ull * n);
  l.source = static_cast<uint8_t*>(ps);
  l.exceptions = static_cast<uint8_t*>(pe);
  l.index = static_cast<uint32_t*>(pi);
  l.indexCapacity = indexBytes / 4;
  l.sourceCount = l.exceptionCount = l.indexCount = 0;
  if (!ok) VyeSetError(h, VYE_NO_MEMORY);
  return ok;
}

void VyeVqKeep(VyEHandleRecord* h, CtEncoderState* s, uint32_t slot, const uint8_t* pattern, uint32_t distance,
               uint32_t number) {
  VqLists& l = s->lists[slot];
  const bool src = h->ct.vqSaveSource[slot] != 0, exc = h->ct.vqSaveExceptions[slot] != 0;
  if (src && l.source && 16ull * (l.sourceCount + 1) <= l.sourceCapacity)
    std::memcpy(l.source + 16 * l.sourceCount++, pattern, 16);
  if (distance <= static_cast<uint32_t>(h->ct.vqExceptionThreshold[slot])) return;
  if (exc && l.exceptions && 16ull * (l.exceptionCount + 1) <= l.exceptionCapacity)
    std::memcpy(l.exceptions + 16 * l.exceptionCount++, pattern, 16);
  if ((src || exc) && l.index && l.indexCount < l.indexCapacity) l.index[l.indexCount++] = number;
}

VY_STATUS VyeVqCodePatterns(VyEHandleRecord* h, CtEncoderState* s, const uint16_t* patterns, ByteList* out,
                            uint32_t count, uint32_t slot) {
  const VqCodebook& cb = s->cb[slot];
  if (cb.count > kVqMaxCodewords) {
    char text[100];
    std::snprintf(text, sizeof(text), "VQ codebook size greater than %d not allowed. (%d Used)", kVqMaxCodewords,
                  cb.count);
    return VyeSetErrorText(h, VYE_LIST_MISMATCH, text);
  }
  if (!VyeVqPrepareLists(h, s, slot, count)) return VYE_NO_MEMORY;
  for (uint32_t n = 0; n < count; ++n) {
    uint8_t p[16];
    for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(patterns[16 * n + i]);
    int32_t idx;
    const uint32_t d = VyeVqNearest(p, cb.patterns, s->squares, cb.count, 0, &idx);
    if (!VyeListPut(h, out, static_cast<uint8_t>(idx))) return VYE_NO_MEMORY;
    VyeVqKeep(h, s, slot, p, d, n);
  }
  if (!VyeListPut(h, out, 255) || !VyeListPut(h, out, 255)) return VYE_NO_MEMORY;
  return 0;
}

uint32_t VyeVqTrain(VyEHandleRecord* h, VqCodebook* cb, uint32_t a, uint32_t b, const uint8_t* x, uint32_t e,
                    uint32_t threshold) {
  if (a >= b || e == 0 || a >= 256) return a;
  if (b > 256) b = 256;
  const uint32_t room = b - a;
  uint8_t* fresh = cb->patterns + 16 * a;
  uint32_t squares[kSquares];
  for (int i = 0; i < kSquares; ++i) squares[i] = static_cast<uint32_t>((i - 255) * (i - 255));
  // A TrainInitDivide of 0 would divide by zero; it is taken as 1, the
  // smallest divisor, which gives the widest seeding threshold.
  const int32_t divide = h->train.initDivide > 0 ? h->train.initDivide : 1;
  const uint32_t seedT = static_cast<uint32_t>(static_cast<uint64_t>(threshold) * 100 / static_cast<uint32_t>(divide));
  std::memcpy(fresh, x, 16);
  uint32_t n = 1;
  for (uint32_t i = 1; i < e && n < room; ++i) {
    int32_t idx;
    const uint32_t d = VyeVqNearest(x + 16 * i, fresh, squares, n, seedT, &idx);
    if (d > seedT) std::memcpy(fresh + 16 * n++, x + 16 * i, 16);
  }
  auto* sums = static_cast<uint32_t*>(VyeAlloc(h, 256 * 17 * sizeof(uint32_t)));
  if (!sums) {
    VyeSetError(h, VYE_NO_MEMORY);
    return a;
  }
  uint64_t prev = 0;
  for (int round = 0; round < 50; ++round) {
    std::memset(sums, 0, 256 * 17 * sizeof(uint32_t));
    uint64_t total = 0;
    for (uint32_t i = 0; i < e; ++i) {
      int32_t idx;
      total += VyeVqNearest(x + 16 * i, fresh, squares, n, 0, &idx);
      uint32_t* acc = sums + 17 * idx;
      for (int k = 0; k < 16; ++k) acc[k] += x[16 * i + k];
      acc[16]++;
    }
    uint32_t kept = 0;
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t* acc = sums + 17 * j;
      if (acc[16] == 0) continue;
      for (int k = 0; k < 16; ++k) fresh[16 * kept + k] = static_cast<uint8_t>((acc[16] / 2 + acc[k]) / acc[16]);
      ++kept;
    }
    n = kept;
    if (n == 0) break;
    if (total == 0) break;
    if (round > 0) {
      const uint64_t diff = total > prev ? total - prev : prev - total;
      if (diff * 10000 < prev || diff < 32ull * e) break;
    }
    prev = total;
  }
  VyeFree(h, sums);
  return a + n;
}

VY_STATUS VyeCtTrainLuma(VyEHandleRecord* h, CtEncoderState* s) {
  const uint32_t count = s->g.enhancePatterns;
  h->ct.vqSaveExceptions[kVq2] = 1;
  VyeListReset(&s->enhIndex);
  VY_STATUS st = VyeVqCodePatterns(h, s, s->enhPatterns, &s->enhIndex, count, kVq2);
  if (st) return st;
  VqLists& l = s->lists[kVq2];
  if (l.exceptionCount == 0) return 0;
  VqCodebook& cb = s->cb[kVq2];
  const uint32_t a = cb.count;
  uint32_t b = a + static_cast<uint32_t>(h->train.maxLumPatterns > 0 ? h->train.maxLumPatterns : 0);
  if (b > kVqMaxCodewords) b = kVqMaxCodewords;
  const uint32_t grown = VyeVqTrain(h, &cb, a, b, l.exceptions, l.exceptionCount,
                                    static_cast<uint32_t>(h->ct.vqExceptionThreshold[kVq2]));
  if (h->status) return h->status;
  if (grown > a) {
    cb.count = grown;
    h->ct.vqSaveExceptions[kVq2] = 0;
    VyeListReset(&s->enhIndex);
    st = VyeVqCodePatterns(h, s, s->enhPatterns, &s->enhIndex, count, kVq2);
    h->ct.vqSaveExceptions[kVq2] = 1;
    h->ct.vqTransmit[kVq2] = 1;
  }
  return st;
}

VY_STATUS VyeCtTrainColor(VyEHandleRecord* h, CtEncoderState* s) {
  VY_STATUS st = VyeCtScaleChroma(h, s, false);
  if (!st) st = VyeCtScaleChroma(h, s, true);
  if (st) return st;
  h->ct.vqSaveExceptions[kVq3] = h->ct.vqSaveExceptions[kVq4] = 1;
  st = VyeCtCodeChromaScaled(h, s, false);
  if (!st) st = VyeCtCodeChromaScaled(h, s, true);
  if (st) return st;
  const VqLists& lu = s->lists[kVq3];
  const VqLists& lv = s->lists[kVq4];
  const uint32_t e = lu.exceptionCount + lv.exceptionCount;
  if (e == 0) return 0;
  auto* joined = static_cast<uint8_t*>(VyeAlloc(h, 16ull * e));
  if (!joined) return VyeSetError(h, VYE_NO_MEMORY);
  if (lu.exceptionCount) std::memcpy(joined, lu.exceptions, 16ull * lu.exceptionCount);
  if (lv.exceptionCount) std::memcpy(joined + 16ull * lu.exceptionCount, lv.exceptions, 16ull * lv.exceptionCount);
  VqCodebook& cb = s->cb[kVq3];
  const uint32_t a = cb.count;
  uint32_t b = a + static_cast<uint32_t>(h->train.maxColorPatterns > 0 ? h->train.maxColorPatterns : 0);
  if (b > kVqMaxCodewords) b = kVqMaxCodewords;
  const int32_t t3 = h->ct.vqExceptionThreshold[kVq3], t4 = h->ct.vqExceptionThreshold[kVq4];
  const uint32_t grown = VyeVqTrain(h, &cb, a, b, joined, e, static_cast<uint32_t>(t3 < t4 ? t3 : t4));
  VyeFree(h, joined);
  if (h->status) return h->status;
  if (grown > a) {
    cb.count = grown;
    s->cb[kVq4] = cb;
    h->ct.vqSaveExceptions[kVq3] = h->ct.vqSaveExceptions[kVq4] = 0;
    st = VyeCtCodeChromaScaled(h, s, false);
    if (!st) st = VyeCtCodeChromaScaled(h, s, true);
    h->ct.vqSaveExceptions[kVq3] = h->ct.vqSaveExceptions[kVq4] = 1;
    h->ct.vqTransmit[kVq3] = h->ct.vqTransmit[kVq4] = 1;
  }
  return st;
}

VY_STATUS VyeCtCodebookLists(VyEHandleRecord* h, CtEncoderState* s) {
  uint32_t sum = 0;
  for (uint32_t slot = 0; slot < 3; ++slot)
    if (h->ct.vqTransmit[slot]) sum += s->cb[slot].count;
  s->txCount[0] = s->txCount[1] = s->txCount[2] = 0;
  s->newCount0 = s->newCount1 = 0;
  if (sum == 0) return 0;
  VqCodebook* library = static_cast<VqCodebook*>(VyeAlloc(h, 3 * sizeof(VqCodebook)));
  if (!library) return VyeSetError(h, VYE_NO_MEMORY);
  VY_STATUS st = 0;
  for (uint32_t k = 0; k < 3 && !st; ++k)
    st = VyeResLoadCodebook(h, kCtCodebookBlock, kCtCodebookBlockSize, k + 1, &library[k]);
  uint32_t nextId = 100;
  for (uint32_t slot = 0; slot < 3 && !st; ++slot) {
    if (!h->ct.vqTransmit[slot]) continue;
    s->codebookId[slot] = nextId++;
    const VqCodebook& cb = s->cb[slot];
    s->txCount[slot] = cb.count;
    for (uint32_t i = 0; i < cb.count; ++i) {
      const uint8_t* p = cb.patterns + 16 * i;
      int32_t id = -1;
      for (uint32_t k = 0; k < 3 && id < 0; ++k)
        for (uint32_t j = 0; j < library[k].count; ++j)
          if (std::memcmp(library[k].patterns + 16 * j, p, 16) == 0) {
            id = library[k].ids[j];
            break;
          }
      if (id < 0) {
        if (slot == kVq2) {
          id = 0x8400 + static_cast<int32_t>(s->newCount1);
          std::memcpy(s->newPatterns1 + 16 * s->newCount1, p, 16);
          s->newIds1[s->newCount1++] = static_cast<int16_t>(id);
        } else {
          id = 0x8000 + static_cast<int32_t>(s->newCount0);
          std::memcpy(s->newPatterns0 + 16 * s->newCount0, p, 16);
          s->newIds0[s->newCount0++] = static_cast<int16_t>(id);
        }
      }
      s->txIds[slot][i] = static_cast<int16_t>(id);
    }
  }
  VyeFree(h, library);
  return st;
}

}  // namespace ziq
