// Timing helpers of the rich-text benchmarks: the clock and the median of
// several runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename Fn>
double Median(int runs, Fn fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; i++) {
    const double a = Now();
    fn();
    t.push_back(Now() - a);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}
