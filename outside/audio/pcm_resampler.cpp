// Streaming windowed-sinc resampling.
#include "pcm_resampler.h"

#include <cmath>

namespace ziqsnd {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

void PcmResampler::Init(uint32_t inRate, uint32_t outRate) {
  in_ = inRate ? inRate : 1;
  out_ = outRate ? outRate : 1;
  cutoff_ = out_ < in_ ? static_cast<double>(out_) / in_ : 1.0;
  half_ = static_cast<int>(std::ceil(8.0 / cutoff_));
  buf_.clear();
  base_ = 0;
  inputs_ = 0;
  next_ = 0;
}

int16_t PcmResampler::Compute(uint64_t j) const {
  const uint64_t num = j * in_;
  const int64_t whole = static_cast<int64_t>(num / out_);
  const double frac = static_cast<double>(num % out_) / out_;
  double s = 0.0;
  for (int64_t m = whole - half_ + 1; m <= whole + half_; ++m) {
    if (m < 0 || static_cast<uint64_t>(m) >= inputs_ || static_cast<uint64_t>(m) < base_) continue;
    const double x = static_cast<double>(m - whole) - frac;  // input distance from the instant
    const double u = x / half_;
    if (u <= -1.0 || u >= 1.0) continue;
    const double arg = kPi * cutoff_ * x;
    const double sinc = x == 0.0 ? 1.0 : std::sin(arg) / arg;
    s += buf_[static_cast<size_t>(static_cast<uint64_t>(m) - base_)] * cutoff_ * sinc * (0.5 + 0.5 * std::cos(kPi * u));
  }
  const double r = std::round(s);
  return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

void PcmResampler::Trim() {
  const uint64_t need = next_ * in_ / out_;
  const uint64_t keepFrom = need > static_cast<uint64_t>(half_) + 1 ? need - half_ - 1 : 0;
  if (keepFrom > base_ + 4096) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(keepFrom - base_));
    base_ = keepFrom;
  }
}

void PcmResampler::Push(const int16_t* in, size_t n, std::vector<int16_t>* out) {
  for (size_t i = 0; i < n; ++i) buf_.push_back(in[i]);
  inputs_ += n;
  for (;;) {
    const uint64_t whole = next_ * in_ / out_;
    if (whole + half_ >= inputs_) break;
    out->push_back(Compute(next_++));
  }
  Trim();
}

void PcmResampler::Finish(std::vector<int16_t>* out) {
  const uint64_t total = (inputs_ * out_ + in_ / 2) / in_;
  while (next_ < total) out->push_back(Compute(next_++));
}

}  // namespace ziqsnd
