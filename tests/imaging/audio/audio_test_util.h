// Helpers of the audio tests: sounds made by sox, PCM read back, the whole
// road through the sound encoder and decoder, and signal measures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ziqsndenc.h"
#include "ziqsound.h"

namespace audio_test {

using Bytes = std::vector<uint8_t>;

// Scratch files go to the test process's own temporary folder.
inline std::string TempPath(const std::string& name) { return ::testing::TempDir() + "audio_" + name; }

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline int Run(const std::string& command) { return std::system((command + " 2>&1").c_str()); }

// A sound file made by sox: "sox -n -r <rate> -b <bits> -c <channels> <file> synth <effect>".
inline Bytes SoxSound(const std::string& name, int rate, int bits, int channels, const std::string& synth) {
  const std::string path = TempPath(name);
  const std::string cmd = "sox -D -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) + " -c " +
                          std::to_string(channels) + (bits == 8 ? " -e unsigned-integer " : " -e signed-integer ") +
                          path + " " + synth;
  EXPECT_EQ(Run(cmd), 0) << cmd;
  return ReadFile(path);
}

// Compresses a whole WAV or AIFF file through the sound encoder, feeding
// `step` bytes per call (0: the encoder's input block size).
inline Bytes Compress(const Bytes& file, bool aiff, uint32_t step = 0, VyAESoundSettings settings = {}) {
  VyWaveFormat fmt{};
  uint32_t header = 0;
  const int32_t read = aiff ? VyAEReadAIFFHeader(file.data(), static_cast<uint32_t>(file.size()), &header, &fmt, 24)
                            : VyAEReadWAVHeader(file.data(), static_cast<uint32_t>(file.size()), &header, &fmt, 24);
  EXPECT_EQ(read, 0);
  settings.aiffFlag = aiff ? 1 : 0;
  VyAEHandle h = nullptr;
  EXPECT_EQ(VyAEPCMInitCompress(&h, &fmt, 24, &settings, 32), 0);
  if (!h) return {};
  if (step == 0) step = settings.inputBlockSize;
  Bytes out;
  const uint32_t total = std::min<uint32_t>(fmt.dataLength, static_cast<uint32_t>(file.size()) - header);
  auto take = [&](uint32_t produced) {
    size_t at = out.size();
    out.resize(at + produced);
    uint32_t copied = 0;
    EXPECT_EQ(VyAEPCMGetZIQ(h, out.data() + at, produced, &copied), 0);
    out.resize(at + copied);
  };
  for (uint32_t pos = 0; pos < total;) {
    uint32_t consumed = 0, produced = 0;
    EXPECT_EQ(VyAEPCMInput(h, file.data() + header + pos, std::min(step, total - pos), &consumed, &produced), 0);
    EXPECT_GT(consumed, 0u);
    pos += consumed;
    take(produced);
  }
  uint32_t rest = 0;
  EXPECT_EQ(VyAEPCMFlush(h, &rest), 0);
  take(rest);
  EXPECT_EQ(VyAEPCMFree(h), 0);
  return out;
}

struct Decoded {
  Bytes pcm;
  int32_t status = 0;
  int calls = 0;
};

// Decodes a stream the way the maker's export does: call while input
// remains, stop on a status other than 0 and 30099.
inline Decoded Decode(const Bytes& stream, uint32_t bits, uint32_t rate, uint32_t room = 0) {
  Decoded d;
  VyAPCMPosition pos{};
  VyAPCMOpenParams p{sizeof(VyAPCMOpenParams), &pos, bits, rate};
  VyAPCMHandle h = nullptr;
  EXPECT_EQ(VyAPCMOpen(&p, &h), 0);
  if (!h) return d;
  if (room == 0) room = (bits / 8 * rate) / 4 * 4 + 400;
  Bytes buf(room);
  size_t at = 0;
  while (at < stream.size() && d.calls < 1000000) {
    uint32_t produced = 0, consumed = 0;
    d.status = VyAPCMDecode(h, stream.data() + at, static_cast<uint32_t>(stream.size() - at), buf.data(), room,
                            &produced, &consumed);
    ++d.calls;
    at += consumed;
    d.pcm.insert(d.pcm.end(), buf.begin(), buf.begin() + produced);
    if (d.status != 0 && d.status != VYAPCM_GO_ON) break;
    EXPECT_TRUE(produced > 0 || consumed > 0) << "a call made no progress";
  }
  EXPECT_EQ(pos.consumed, at);
  EXPECT_EQ(pos.produced, d.pcm.size());
  VyAPCMClose(h);
  return d;
}

// Samples of a PCM block as doubles on a 16-bit scale.
inline std::vector<double> Samples(const uint8_t* p, size_t bytes, int bits, bool aiff = false) {
  std::vector<double> s;
  if (bits == 8) {
    for (size_t i = 0; i < bytes; ++i) s.push_back(aiff ? static_cast<int8_t>(p[i]) * 256.0 : (p[i] - 128) * 256.0);
  } else {
    for (size_t i = 0; i + 1 < bytes; i += 2)
      s.push_back(static_cast<int16_t>(aiff ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i])));
  }
  return s;
}

// Segmental SNR over 30 ms windows that hold signal (in dB).
inline double SegmentalSnr(const std::vector<double>& ref, const std::vector<double>& got, int window) {
  double sum = 0.0;
  int count = 0;
  for (size_t start = 0; start + window <= std::min(ref.size(), got.size()); start += window) {
    double e = 0.0, n = 0.0;
    for (int i = 0; i < window; ++i) {
      e += ref[start + i] * ref[start + i];
      n += (ref[start + i] - got[start + i]) * (ref[start + i] - got[start + i]);
    }
    if (e / window < 100.0 * 100.0) continue;  // quiet windows say little
    double snr = 10.0 * std::log10(e / (n + 1.0));
    sum += std::min(35.0, std::max(-10.0, snr));
    ++count;
  }
  return count ? sum / count : 0.0;
}

// Frequency of a tone by its zero crossings (Hz).
inline double ToneFrequency(const std::vector<double>& s, int rate) {
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  return crossings / 2.0 * rate / static_cast<double>(s.size());
}

}  // namespace audio_test
