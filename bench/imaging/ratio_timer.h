// Timing of our decoder beside its anchor in the same process: the two
// sides run interleaved (the order alternating from one repetition to the
// next), each repetition gives the ratio ours / anchor, and the medians are
// reported, so that other work on the machine weighs on both sides alike.
// QEL_BENCH_REPS sets the repetitions (21 by default); 1 runs each side
// once, for counting instructions under callgrind; QEL_BENCH_ONLY, where a
// benchmark reads it, keeps only the cases whose name holds its text.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ratiobench {

struct Ratio {
  double oursMs = 0, anchorMs = 0, ratio = 0;
};

inline int Repetitions() {
  const char* v = std::getenv("QEL_BENCH_REPS");
  const int n = v ? std::atoi(v) : 21;
  return n > 0 ? n : 21;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <typename F>
double Milliseconds(F& f, int times) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / times;
}

// Runs both sides; each timing repeats its side so that it lasts about
// 20 ms at least.
template <typename Ours, typename Anchor>
Ratio Interleaved(Ours ours, Anchor anchor) {
  const int reps = Repetitions();
  int inner = 1;
  if (reps > 1) {
    const double once = std::max(Milliseconds(ours, 1), Milliseconds(anchor, 1));
    inner = std::clamp(static_cast<int>(20.0 / std::max(once, 1e-3)), 1, 1000);
  }
  std::vector<double> o, a, r;
  for (int i = 0; i < reps; ++i) {
    double to, ta;
    if (i % 2 == 0) {
      to = Milliseconds(ours, inner);
      ta = Milliseconds(anchor, inner);
    } else {
      ta = Milliseconds(anchor, inner);
      to = Milliseconds(ours, inner);
    }
    o.push_back(to);
    a.push_back(ta);
    r.push_back(to / ta);
  }
  return {Median(o), Median(a), Median(r)};
}

inline void PrintHeader(const char* anchor) {
  std::printf("%-46s %10s %10s %8s   (%d repetitions, medians)\n", "case", "ours ms", anchor, "ratio", Repetitions());
}

inline void PrintRow(const std::string& name, const Ratio& r) {
  std::printf("%-46s %10.3f %10.3f %8.2f\n", name.c_str(), r.oursMs, r.anchorMs, r.ratio);
  std::fflush(stdout);
}

}  // namespace ratiobench
