// What every benchmark shares: timing our code beside its anchor as a fair
// race, and a scratch folder of its own.
//
// The two sides take turns (which one goes first alternates from one turn to
// the next) on the same fixed input doing the same work; each turn gives the
// ratio of our time to the anchor's (lower is better, in every benchmark),
// and a row prints the median times of the turns, the median ratio and the
// range of the ratios, so that other work on the machine weighs on both
// sides alike and shows as spread.
//
// QEL_BENCH_REPS sets the turns (21 by default); 1 runs each side once, for
// counting instructions under callgrind. QEL_BENCH_ONLY, where a benchmark
// reads it (Wanted), keeps only the cases whose name holds its text.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ratiobench {

inline int Repetitions(int fallback = 21) {
  const char* v = std::getenv("QEL_BENCH_REPS");
  const int n = v ? std::atoi(v) : fallback;
  return n > 0 ? n : fallback;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Whether a case is wanted (QEL_BENCH_ONLY).
inline bool Wanted(const std::string& name) {
  const char* only = std::getenv("QEL_BENCH_ONLY");
  return !only || name.find(only) != std::string::npos;
}

// The medians of the turns: times in milliseconds, ratio = ours / anchor
// with its lowest and highest value.
struct Ratio {
  double oursMs = 0, anchorMs = 0, ratio = 0, low = 0, high = 0;
  int turns = 0;
};

// From the times of each turn, ours[i] beside anchor[i].
inline Ratio FromTurns(const std::vector<double>& ours, const std::vector<double>& anchor) {
  Ratio r;
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < anchor.size(); ++i)
    if (anchor[i] > 0) ratios.push_back(ours[i] / anchor[i]);
  r.oursMs = Median(ours);
  r.anchorMs = Median(anchor);
  r.ratio = Median(ratios);
  if (!ratios.empty()) {
    r.low = *std::min_element(ratios.begin(), ratios.end());
    r.high = *std::max_element(ratios.begin(), ratios.end());
  }
  r.turns = static_cast<int>(ratios.size());
  return r;
}

inline double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename F>
double Milliseconds(F& f, int times) {
  const double start = NowMs();
  for (int i = 0; i < times; ++i) f();
  return (NowMs() - start) / times;
}

// Runs both sides in turns; within a turn each side repeats so that it
// lasts about turnMs (the same count for both), and its time is the mean.
template <typename Ours, typename Anchor>
Ratio Interleaved(Ours ours, Anchor anchor, double turnMs = 20) {
  const int reps = Repetitions();
  int inner = 1;
  if (reps > 1) {
    const double once = std::max(Milliseconds(ours, 1), Milliseconds(anchor, 1));
    inner = std::clamp(static_cast<int>(turnMs / std::max(once, 1e-4)), 1, 1000000);
  }
  std::vector<double> o, a;
  for (int i = 0; i < reps; ++i) {
    if (i % 2 == 0) {
      o.push_back(Milliseconds(ours, inner));
      a.push_back(Milliseconds(anchor, inner));
    } else {
      a.push_back(Milliseconds(anchor, inner));
      o.push_back(Milliseconds(ours, inner));
    }
  }
  return FromTurns(o, a);
}

// Runs both sides in turns, once each a turn; each call returns the
// milliseconds it measured itself (for work whose time is taken inside it,
// such as a child process's own marks). A call returning a negative time
// failed; the race then stops and returns what it has (turns == 0 when the
// first turn failed).
template <typename Ours, typename Anchor>
Ratio Measured(Ours ours, Anchor anchor, int turns) {
  std::vector<double> o, a;
  for (int i = 0; i < turns; ++i) {
    double to, ta;
    if (i % 2 == 0) {
      to = ours();
      ta = to < 0 ? -1 : anchor();
    } else {
      ta = anchor();
      to = ta < 0 ? -1 : ours();
    }
    if (to < 0 || ta < 0) break;
    o.push_back(to);
    a.push_back(ta);
  }
  return FromTurns(o, a);
}

// The unit the rows print their times in (they are kept in milliseconds).
enum class Unit { kMs, kUs, kNs };

inline Unit& PrintUnit() {
  static Unit unit = Unit::kMs;
  return unit;
}

inline const char* UnitName(Unit u) { return u == Unit::kMs ? "ms" : u == Unit::kUs ? "us" : "ns"; }

// The heading of a table of rows: the anchor's name (for its column), the
// unit of the times and the turns (QEL_BENCH_REPS's when 0).
inline void PrintHeader(const char* anchor, Unit unit = Unit::kMs, int turns = 0) {
  PrintUnit() = unit;
  std::string ours = std::string("ours ") + UnitName(unit), theirs = anchor;
  if (theirs.find(' ') == std::string::npos) theirs += std::string(" ") + UnitName(unit);
  std::printf("%-46s %11s %11s %7s  %-11s (medians of %d turns; ratio = ours / anchor, lower is better)\n", "case",
              ours.c_str(), theirs.c_str(), "ratio", "range", turns > 0 ? turns : Repetitions());
}

inline void PrintRow(const std::string& name, const Ratio& r, const char* note = nullptr) {
  const double scale = PrintUnit() == Unit::kMs ? 1 : PrintUnit() == Unit::kUs ? 1e3 : 1e6;
  char range[32];
  std::snprintf(range, sizeof(range), "%.2f-%.2f", r.low, r.high);
  std::printf("%-46s %11.3f %11.3f %7.2f  %-11s%s%s\n", name.c_str(), r.oursMs * scale, r.anchorMs * scale, r.ratio,
              range, note ? " " : "", note ? note : "");
  std::fflush(stdout);
}

// A folder of its own for a benchmark's files, made with mkdtemp under
// TMPDIR (or /tmp), removed with everything in it at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace ratiobench
