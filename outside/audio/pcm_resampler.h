// A streaming resampler of 16-bit mono samples between any two rates:
// windowed-sinc interpolation at the exact output instants (output j lies
// at input position j x in / out), low-passed at the lower rate's Nyquist
// frequency. It adds no delay: the first output lies on the first input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ziqsnd {

class PcmResampler {
 public:
  void Init(uint32_t inRate, uint32_t outRate);
  // Appends the outputs whose inputs are all known.
  void Push(const int16_t* in, size_t n, std::vector<int16_t>* out);
  // Ends the input (silence after it) and appends the remaining outputs, so
  // that n inputs give round(n x out / in) outputs in all.
  void Finish(std::vector<int16_t>* out);

 private:
  int16_t Compute(uint64_t j) const;
  void Trim();

  uint32_t in_ = 1, out_ = 1;
  int half_ = 8;      // taps on each side of the output instant
  double cutoff_ = 1; // relative to the input's Nyquist frequency
  std::vector<float> buf_;
  uint64_t base_ = 0;  // input index of buf_[0]
  uint64_t inputs_ = 0;
  uint64_t next_ = 0;  // next output index
};

}  // namespace ziqsnd
