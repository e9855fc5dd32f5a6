// A random plane for the wavelet decoder tests: its LL band and levels as
// chunks, and the rows each resolution should deliver, computed from the
// quantised bands with the decoder's filter bank.
#pragma once

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "wavdec_util.h"

namespace wavdec {

inline int16_t Dequantise(int32_t v, uint32_t q) {
  if (v == 0) return 0;
  const int32_t off = static_cast<int32_t>(q / 5);
  return static_cast<int16_t>(static_cast<uint16_t>(v * static_cast<int32_t>(q) + (v > 0 ? off : -off)));
}

inline uint32_t Side(uint32_t n, uint32_t r) {
  for (uint32_t i = r; i < 4; ++i) n = (n + 1) / 2;
  return n;
}

// A random plane: its LL band and its levels, coded as chunks, and the rows
// every resolution should deliver.
struct PlaneFixture {
  uint32_t W, H;
  std::vector<Bytes> chunks;
  std::vector<uint32_t> chunkRows;            // rows each chunk announces
  std::vector<uint32_t> chunkLevel;           // 0 for the LL band, else the level (1 coarsest)
  std::vector<std::vector<Bytes>> expected;   // rows of resolutions 0 to 4
};

inline int32_t RandomCoefficient(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 99);
  int k = kind(rng);
  if (k < 70) return 0;
  if (k < 95) return std::uniform_int_distribution<int>(-20, 20)(rng);
  return std::uniform_int_distribution<int>(-40000, 40000)(rng) / 4;  // escapes, both signs
}

// Splits a packed stream into two pieces at its middle.
inline std::pair<Bytes, Bytes> Halves(const Bytes& b) {
  const size_t h = b.size() / 2;
  return {Bytes(b.begin(), b.begin() + h), Bytes(b.begin() + h, b.end())};
}

// gentle keeps the detail coefficients small (no escapes), for tests that
// compare pictures rather than samples.
inline PlaneFixture MakePlane(uint32_t W, uint32_t H, uint32_t seed, const uint8_t levelBands[4], bool gentle = false) {
  std::mt19937 rng(seed);
  PlaneFixture f{W, H, {}, {}, {}, {}};
  // LL band.
  const uint32_t R0 = Side(H, 0), C0 = Side(W, 0);
  const uint32_t qLL = 37;
  std::vector<int32_t> residuals;
  Samples ll(size_t{R0} * C0);
  ll[0] = 64 * 120;
  auto residual = [&]() {
    int k = std::uniform_int_distribution<int>(0, 9)(rng);
    int32_t m = k < 4 ? 0 : k < 8 ? std::uniform_int_distribution<int>(-30, 30)(rng)
                                  : std::uniform_int_distribution<int>(-300, 300)(rng);
    residuals.push_back(m);
    return m;
  };
  for (uint32_t r = 1; r < R0; ++r) ll[r * C0] = static_cast<int16_t>(ll[(r - 1) * C0] + residual() * qLL);
  for (uint32_t c = 1; c < C0; ++c) ll[c] = static_cast<int16_t>(ll[c - 1] + residual() * qLL);
  for (uint32_t r = 1; r < R0; ++r)
    for (uint32_t c = 1; c < C0; ++c) {
      const int32_t pred = ll[r * C0 + c - 1] + ll[(r - 1) * C0 + c] - ll[(r - 1) * C0 + c - 1];
      ll[r * C0 + c] = static_cast<int16_t>(pred + residual() * static_cast<int32_t>(qLL));
    }
  const Bytes packedLL = Pack(EncodeLL(residuals));
  const auto llHalves = Halves(packedLL);
  // The LL band in two chunks: the first announces no rows, the second all.
  f.chunks.push_back(LLFirstChunk(0, ll[0], qLL, llHalves.first));
  f.chunkRows.push_back(0);
  f.chunkLevel.push_back(0);
  Bytes more;
  PutCount(more, R0);
  more.insert(more.end(), llHalves.second.begin(), llHalves.second.end());
  f.chunks.push_back(more);
  f.chunkRows.push_back(R0);
  f.chunkLevel.push_back(0);
  auto toBytes = [](const Samples& s, uint32_t shift) {
    Bytes b(s.size());
    for (size_t i = 0; i < s.size(); ++i) b[i] = static_cast<uint8_t>(std::clamp(s[i] >> shift, 0, 255));
    return b;
  };
  auto splitRows = [](const Bytes& b, uint32_t width) {
    std::vector<Bytes> rows;
    for (size_t i = 0; i < b.size(); i += width) rows.emplace_back(b.begin() + i, b.begin() + i + width);
    return rows;
  };
  f.expected.push_back(splitRows(toBytes(ll, 6), C0));

  Samples prev = ll;
  for (uint32_t r = 1; r <= 4; ++r) {
    const uint32_t Wr = Side(W, r), Hr = Side(H, r);
    const uint32_t lr = (Hr + 1) / 2, hr = Hr / 2, lc = (Wr + 1) / 2, hc = Wr / 2;
    const uint8_t bands = levelBands[r - 1];
    const uint32_t steps[3] = {10, 23, 1};
    Samples hl, lh, hh;
    std::vector<int32_t> order;
    std::vector<int32_t> qhl(size_t{lr} * hc), qlh(size_t{hr} * lc), qhh(size_t{hr} * hc);
    auto coefficient = [&]() { return gentle ? RandomCoefficient(rng) % 3 : RandomCoefficient(rng); };
    for (auto& v : qhl) v = coefficient();
    for (auto& v : qlh) v = coefficient();
    for (auto& v : qhh) v = coefficient();
    // The escaped value 0x8000 (-32768, step 1) once per level.
    if (!qhh.empty() && !gentle) qhh[0] = -32768;
    // One long zero stretch across band rows, so that runs cross rows.
    for (size_t i = qhl.size() / 3; i < qhl.size() / 2; ++i) qhl[i] = 0;
    for (uint32_t j = 0; j < lr; ++j) {
      if (bands & 1)
        for (uint32_t x = 0; x < hc; ++x) order.push_back(qhl[j * hc + x]);
      if ((bands & 2) && j < hr)
        for (uint32_t x = 0; x < lc; ++x) order.push_back(qlh[j * lc + x]);
      if ((bands & 4) && j < hr)
        for (uint32_t x = 0; x < hc; ++x) order.push_back(qhh[j * hc + x]);
    }
    auto deq = [](const std::vector<int32_t>& q, uint32_t step) {
      Samples s(q.size());
      for (size_t i = 0; i < q.size(); ++i) s[i] = Dequantise(q[i], step);
      return s;
    };
    if (bands & 1) hl = deq(qhl, steps[0]);
    if (bands & 2) lh = deq(qlh, steps[1]);
    if (bands & 4) hh = deq(qhh, steps[2]);
    if (bands == 0 || order.empty()) {
      f.chunks.push_back(Bytes{ziq::kWaveletEmptyLevel});
      f.chunkRows.push_back(Hr);
      f.chunkLevel.push_back(r);
    } else {
      const LevelSymbols sym = EncodeRuns(order);
      const uint8_t flags = static_cast<uint8_t>(0x80 | bands | (sym.startsNonzero ? 0x08 : 0));
      const auto v = Halves(Pack(sym.values)), n = Halves(Pack(sym.nonzeroRuns)), z = Halves(Pack(sym.zeroRuns));
      if (r % 2 == 1) {
        f.chunks.push_back(LevelChunk(0, true, flags, steps, v.first, n.first, z.first));
        f.chunkRows.push_back(0);
        f.chunkLevel.push_back(r);
        f.chunks.push_back(LevelChunk(Hr, false, 0, steps, v.second, n.second, z.second));
        f.chunkRows.push_back(Hr);
        f.chunkLevel.push_back(r);
      } else {
        Bytes vv = v.first, nn = n.first, zz = z.first;
        vv.insert(vv.end(), v.second.begin(), v.second.end());
        nn.insert(nn.end(), n.second.begin(), n.second.end());
        zz.insert(zz.end(), z.second.begin(), z.second.end());
        f.chunks.push_back(LevelChunk(Hr, true, flags, steps, vv, nn, zz));
        f.chunkRows.push_back(Hr);
        f.chunkLevel.push_back(r);
      }
    }
    if (r < 4) {
      Samples next;
      SynthesiseLevel(prev, hl, lh, hh, Hr, Wr, &next, nullptr);
      f.expected.push_back(splitRows(toBytes(next, 6 - r), Wr));
      prev = next;
    } else {
      Bytes last;
      SynthesiseLevel(prev, hl, lh, hh, Hr, Wr, nullptr, &last);
      f.expected.push_back(splitRows(last, Wr));
    }
  }
  return f;
}

}  // namespace wavdec
