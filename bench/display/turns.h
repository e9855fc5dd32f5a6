// The display benchmarks' race between the display tool (ours) and its
// anchor: the two sides take turns on the same fixed input, the order
// alternating from one repetition to the next, so that other work on the
// machine weighs on both alike. Each repetition times a number of turns of
// each side and gives the ratio of their mean times, ours / anchor (lower
// is better); a row prints the medians of both sides' times and the median
// of the ratios with their range (lowest to highest).
//
// A side is a callable that does one turn and answers the milliseconds of
// its timed part, so that what a turn must make or take down first (a form
// built before it is rendered, windows destroyed after) stays outside the
// timing. QEL_BENCH_REPS sets the repetitions (11 by default); 1 runs each
// side once, for counting instructions under callgrind. QEL_BENCH_TURNS
// sets the turns of each side in a repetition (the row's own number by
// default).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace turns {

struct Row {
  double oursMs = 0, anchorMs = 0;
  double ratio = 0, lowest = 0, highest = 0;
};

inline int FromEnv(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v != nullptr ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

inline int Repetitions() { return FromEnv("QEL_BENCH_REPS", 11); }

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A stopwatch for the timed part of a turn.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Mean milliseconds of a side over its turns.
template <typename Side>
double Mean(Side& side, int turns) {
  double sum = 0;
  for (int i = 0; i < turns; ++i) sum += side();
  return sum / turns;
}

// The race: each side once untimed to warm up (unless a single repetition
// is asked for), then the repetitions in alternating order.
template <typename Ours, typename Anchor>
Row Race(Ours ours, Anchor anchor, int turnsEach) {
  const int reps = Repetitions();
  const int n = reps == 1 ? 1 : FromEnv("QEL_BENCH_TURNS", turnsEach);
  if (reps > 1) {
    ours();
    anchor();
  }
  std::vector<double> o, a, r;
  for (int i = 0; i < reps; ++i) {
    double to = 0, ta = 0;
    if (i % 2 == 0) {
      to = Mean(ours, n);
      ta = Mean(anchor, n);
    } else {
      ta = Mean(anchor, n);
      to = Mean(ours, n);
    }
    o.push_back(to);
    a.push_back(ta);
    r.push_back(ta > 0 ? to / ta : 0);
  }
  Row row;
  row.oursMs = Median(o);
  row.anchorMs = Median(a);
  row.ratio = Median(r);
  row.lowest = *std::min_element(r.begin(), r.end());
  row.highest = *std::max_element(r.begin(), r.end());
  return row;
}

inline void PrintHeader(const char* title) {
  std::printf("%s\n(%d repetitions, the sides alternating; medians, ratio = ours / anchor, lower is better)\n", title,
              Repetitions());
  std::printf("%-52s %10s %10s %8s  %s\n", "case", "ours ms", "anchor ms", "ratio", "range");
}

// target: the ratio the row should stay within (0: none).
inline void PrintRow(const std::string& name, const Row& r, double target = 0) {
  char range[48];
  std::snprintf(range, sizeof range, "%.2f-%.2f", r.lowest, r.highest);
  std::printf("%-52s %10.3f %10.3f %8.2f  %s", name.c_str(), r.oursMs, r.anchorMs, r.ratio, range);
  if (target > 0) std::printf("   (target: within %.1f)", target);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace turns
