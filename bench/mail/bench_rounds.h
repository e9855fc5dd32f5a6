// Rounds of a timed race between our side and its anchor: each round times
// both sides on the same input, taking turns on who goes first, and the
// rows print medians with their range, and the ratio ours/anchor (lower is
// better).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace benchrounds {

inline double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

inline Spread Of(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.median = n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.low = v.front();
  s.high = v.back();
  return s;
}

// One row: our times and the anchor's (per operation, ms, one per round)
// and the ratio of each round.
struct Row {
  explicit Row(const char* name) : what(name) {}
  const char* what;
  std::vector<double> ours, anchor, ratio;
  void Add(double o, double a) {
    ours.push_back(o);
    anchor.push_back(a);
    ratio.push_back(a > 0 ? o / a : 0);
  }
  void Print(const char* unit, double target) const {
    const Spread o = Of(ours), a = Of(anchor), r = Of(ratio);
    std::printf("%-34s ours %9.4f %s (%.4f-%.4f)  anchor %9.4f %s (%.4f-%.4f)  ours/anchor %.2f (%.2f-%.2f)",
                what, o.median, unit, o.low, o.high, a.median, unit, a.low, a.high, r.median, r.low, r.high);
    if (target > 0) std::printf("  target <= %.1f", target);
    std::printf("\n");
  }
};

}  // namespace benchrounds
