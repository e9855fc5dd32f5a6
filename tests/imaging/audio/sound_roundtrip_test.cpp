// Sounds made by sox go through the sound encoder (over the encoder
// library's speech coder) and back through the sound decoder: the stream's
// records, the decoded length and rate, the signal-to-noise floor, feeding
// in pieces, and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "audio_test_util.h"
#include "ziqaudio.h"

namespace {

using namespace audio_test;

struct Case {
  const char* name;
  int rate, bits;
  const char* synth;
  double minSegSnr;  // dB, measured against the sox sound at the decoded rate
};

// Each sound is decoded at the rate it was made at (44100 at 22050, the
// highest the decoder writes) and compared sample by sample.
const Case kCases[] = {
    {"sweep8k16.wav", 8000, 16, "synth 1.5 sine 200-3000 vol 0.5", 6.0},
    {"bursts8k16.wav", 8000, 16, "synth 1.5 pinknoise tremolo 4 100 vol 0.4", 1.0},
    {"vowel11k8.wav", 11025, 8, "synth 1.2 square 140 vol 0.3 lowpass 1500", 4.0},
    {"sweep22k16.wav", 22050, 16, "synth 1.2 sine 300-2500 vol 0.5", 5.0},
    {"tone44k16.wav", 44100, 16, "synth 1.0 sine 1000 vol 0.5", 5.0},
};

std::vector<double> SoundSamples(const Bytes& wav, int bits) {
  VyWaveFormat f{};
  uint32_t header = 0;
  EXPECT_EQ(VyAEReadWAVHeader(wav.data(), static_cast<uint32_t>(wav.size()), &header, &f, 24), 0);
  return Samples(wav.data() + header, std::min<size_t>(f.dataLength, wav.size() - header), bits);
}

// The same sound at another rate, made by sox from the file.
std::vector<double> SoxResampled(const std::string& name, int rate) {
  const std::string out = TempPath(std::string("ref_") + name);
  EXPECT_EQ(Run("sox -D " + TempPath(name) + " -b 16 -e signed-integer " + out + " rate " + std::to_string(rate)), 0);
  return SoundSamples(ReadFile(out), 16);
}

TEST(SoundRoundTrip, SoxSoundsDecodeToTheirLengthRateAndShape) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes wav = SoxSound(c.name, c.rate, c.bits, 1, c.synth);
    const std::vector<double> input = SoundSamples(wav, c.bits);
    const Bytes stream = Compress(wav, false);
    ASSERT_EQ(VyAEValidateZIQStream(stream.data(), static_cast<uint32_t>(stream.size())), 0);
    VyAEScanRecord scan{};
    ASSERT_EQ(VyAEScanZIQStream(stream.data(), static_cast<uint32_t>(stream.size()), &scan, 32), 0);
    EXPECT_EQ(scan.hasSound, 1u);
    EXPECT_EQ(scan.hasImage, 0u);
    EXPECT_EQ(scan.hasMidi, 0u);
    const double seconds = static_cast<double>(input.size()) / c.rate;
    EXPECT_NEAR(scan.soundMillis, seconds * 1000, 1.0);

    const int outRate = c.rate > 22050 ? 22050 : c.rate;
    const Decoded d = Decode(stream, 16, static_cast<uint32_t>(outRate));
    EXPECT_EQ(d.status, 0);
    const std::vector<double> got = Samples(d.pcm.data(), d.pcm.size(), 16);
    // The decoded sound lasts as long as the input, at the rate asked for.
    EXPECT_NEAR(static_cast<double>(got.size()), seconds * outRate, 2.0);
    const std::vector<double> ref = c.rate == outRate ? input : SoxResampled(c.name, outRate);
    const double snr = SegmentalSnr(ref, got, outRate * 30 / 1000);
    RecordProperty(std::string("segsnr_") + c.name, std::to_string(snr));
    std::printf("%-16s stream %6zu bytes, segmental SNR %.1f dB\n", c.name, stream.size(), snr);
    EXPECT_GT(snr, c.minSegSnr);
    // A pure tone keeps its pitch: the sound plays at its own speed.
    if (std::string(c.synth).find("sine 1000") != std::string::npos) {
      EXPECT_NEAR(ToneFrequency(got, outRate), 1000.0, 10.0);
    }
  }
}

// Per-window energies in dB (30 ms windows).
std::vector<double> Envelope(const std::vector<double>& s, int window) {
  std::vector<double> e;
  for (size_t start = 0; start + window <= s.size(); start += window) {
    double sum = 0.0;
    for (int i = 0; i < window; ++i) sum += s[start + i] * s[start + i];
    e.push_back(10.0 * std::log10(sum / window + 1.0));
  }
  return e;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) {
    ma += a[i] / n;
    mb += b[i] / n;
  }
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb + 1e-9);
}

TEST(SoundRoundTrip, SpokenSentenceKeepsItsLengthAndEnvelope) {
  // espeak-ng speaks at 22050 samples per second; sox makes the 8 kHz copy.
  const std::string spoken = TempPath("speech22k.wav");
  ASSERT_EQ(audio_test::Run("espeak-ng -w " + spoken + " 'Speech coding at eight kilohertz.'"), 0);
  ASSERT_EQ(audio_test::Run("sox -D " + spoken + " -r 8000 -b 16 " + TempPath("speech8k.wav")), 0);
  // The coder keeps the band below 4 kHz: the 22050 sound is compared with
  // its own band below that.
  ASSERT_EQ(audio_test::Run("sox -D " + spoken + " " + TempPath("speech22k_band.wav") + " lowpass 3600"), 0);
  VyAESoundSettings maker{};
  maker.compressSpeed = 8;  // the maker's default search
  auto rate8k = [](const char* name) { return std::string(name) == "speech8k.wav"; };
  for (const char* name : {"speech8k.wav", "speech22k.wav"}) {
    SCOPED_TRACE(name);
    const Bytes wav = ReadFile(TempPath(name));
    const std::vector<double> input =
        SoundSamples(rate8k(name) ? wav : ReadFile(TempPath("speech22k_band.wav")), 16);
    VyWaveFormat f{};
    uint32_t header = 0;
    ASSERT_EQ(VyAEReadWAVHeader(wav.data(), static_cast<uint32_t>(wav.size()), &header, &f, 24), 0);
    const int rate = static_cast<int>(f.samplesPerSec);
    const Bytes stream = Compress(wav, false, 0, maker);
    const Decoded d = Decode(stream, 16, static_cast<uint32_t>(rate));
    ASSERT_EQ(d.status, 0);
    const std::vector<double> got = Samples(d.pcm.data(), d.pcm.size(), 16);
    EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(input.size()), 2.0);
    const int window = rate * 30 / 1000;
    const double snr = SegmentalSnr(input, got, window);
    const double envelope = Correlation(Envelope(input, window), Envelope(got, window));
    std::printf("%-16s %5.2f s, stream %5zu bytes (%.0f bit/s), segmental SNR %.1f dB, envelope correlation %.3f\n",
                name, static_cast<double>(input.size()) / rate, stream.size(),
                stream.size() * 8.0 * rate / static_cast<double>(input.size()), snr, envelope);
    // The 22050 sound passes two resamplers and keeps only its band below
    // 4 kHz; its silences are exact zeros where the coder leaves a trace.
    EXPECT_GT(snr, rate8k(name) ? 5.0 : 2.5);
    EXPECT_GT(envelope, rate8k(name) ? 0.95 : 0.9);
  }
}

TEST(SoundRoundTrip, StreamRecordsAreExact) {
  const Bytes wav = SoxSound("records.wav", 8000, 16, 1, "synth 0.5 sine 440 vol 0.5");
  VyAESoundSettings settings{};
  settings.qualityType = 1;  // coder mode 1
  const Bytes s = Compress(wav, false, 0, settings);
  // "VY" 4 14, then the sound header record: 3-byte tag of type 57, the
  // coder's 19-byte header and the lead-in of 120 samples.
  const uint8_t start[] = {'V', 'Y', 4, 14, 0, 0, 0, 0, 22, 0, 57, 0xF8, 0x1F, 0x40, 0x00, 0x01, 0x00, 0x01,
                           0x1F, 0x40, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 120, 0};
  ASSERT_GT(s.size(), sizeof(start));
  EXPECT_EQ(0, std::memcmp(s.data(), start, sizeof(start)));
  // The tail: the end block in a type-58 record, the length record (4000
  // samples) and the image end.
  const uint8_t tail[] = {2, 0, 58, 0xF9, 5, 0, 59, 0xA0, 0x0F, 0, 0, 0xCB};
  EXPECT_EQ(0, std::memcmp(s.data() + s.size() - sizeof(tail), tail, sizeof(tail)));
  // Blocks of mode 1 are 139 bytes (the last one shorter).
  EXPECT_EQ(s[sizeof(start)], 140 & 0x7F);
  EXPECT_EQ(s[sizeof(start) + 1], 140 >> 7);
  EXPECT_EQ(s[sizeof(start) + 2], 58);
}

TEST(SoundRoundTrip, PiecesEqualWholeFeeding) {
  const Bytes wav = SoxSound("pieces.wav", 11025, 16, 1, "synth 0.8 sine 150-900 vol 0.5");
  const Bytes whole = Compress(wav, false, 1 << 30);
  for (uint32_t step : {1u, 7u, 333u, 5292u}) {
    EXPECT_EQ(Compress(wav, false, step), whole) << step;
  }
  // The decoder's output does not depend on the room it is given either.
  const Bytes big = Decode(whole, 8, 11025).pcm;
  EXPECT_EQ(Decode(whole, 8, 11025, 1).pcm, big);
  EXPECT_EQ(Decode(whole, 8, 11025, 777).pcm, big);
}

TEST(SoundRoundTrip, StereoAiffAndOddRates) {
  // AIFF (big-endian, signed) in two channels, and a rate between the three
  // native ones: both are converted, never relabelled.
  const Bytes aiff = SoxSound("stereo.aiff", 16000, 16, 2, "synth 0.6 sine 600 vol 0.4");
  VyWaveFormat f{};
  uint32_t header = 0;
  ASSERT_EQ(VyAEReadAIFFHeader(aiff.data(), static_cast<uint32_t>(aiff.size()), &header, &f, 24), 0);
  EXPECT_EQ(f.samplesPerSec, 16000u);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.dataLength, 0.6 * 16000 * 4);
  EXPECT_EQ(VyAEIsSoundSupported(&f), 0);
  const Bytes s = Compress(aiff, true);
  const Decoded d = Decode(s, 16, 8000);
  EXPECT_EQ(d.status, 0);
  const std::vector<double> got = Samples(d.pcm.data(), d.pcm.size(), 16);
  EXPECT_NEAR(got.size(), 0.6 * 8000, 2.0);
  EXPECT_NEAR(ToneFrequency(got, 8000), 600.0, 10.0);
}

TEST(SoundRoundTrip, HeaderReadersRefuseWhatTheyCannotRead) {
  const Bytes wav = SoxSound("hdr.wav", 8000, 8, 1, "synth 0.1 sine 440");
  VyWaveFormat f{};
  uint32_t header = 0;
  ASSERT_EQ(VyAEReadWAVHeader(wav.data(), static_cast<uint32_t>(wav.size()), &header, &f, 24), 0);
  EXPECT_EQ(f.samplesPerSec, 8000u);
  EXPECT_EQ(f.bitsPerSample, 8);
  EXPECT_EQ(f.dataLength, 800u);
  EXPECT_EQ(header + f.dataLength, wav.size());
  struct Row {
    Bytes data;
    int32_t wav, aiff;
  } rows[] = {
      {Bytes(wav.begin(), wav.begin() + 8), VYAE_TOO_SHORT, VYAE_TOO_SHORT},
      {Bytes(wav.begin(), wav.begin() + 30), VYAE_TOO_SHORT, VYAE_NOT_SOUND_FILE},
      {Bytes(64, 'x'), VYAE_NOT_SOUND_FILE, VYAE_NOT_SOUND_FILE},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(VyAEReadWAVHeader(r.data.data(), static_cast<uint32_t>(r.data.size()), &header, &f, 24), r.wav);
    EXPECT_EQ(VyAEReadAIFFHeader(r.data.data(), static_cast<uint32_t>(r.data.size()), &header, &f, 24), r.aiff);
  }
  // A chunk whose length reaches past the file ends the walk.
  Bytes huge = wav;
  huge[16] = 0xFF;
  huge[17] = 0xFF;
  EXPECT_EQ(VyAEReadWAVHeader(huge.data(), static_cast<uint32_t>(huge.size()), &header, &f, 24), VYAE_TOO_SHORT);
  VyWaveFormat bad = f;
  bad.channels = 3;
  EXPECT_EQ(VyAEIsSoundSupported(&bad), VYAE_UNSUPPORTED);
  bad = f;
  bad.samplesPerSec = 96000;
  EXPECT_EQ(VyAEIsSoundSupported(&bad), VYAE_UNSUPPORTED);
}

TEST(SoundRoundTrip, DamagedStreamsEndWithAStatus) {
  const Bytes wav = SoxSound("damaged.wav", 8000, 16, 1, "synth 0.6 sine 300 vol 0.5");
  const Bytes good = Compress(wav, false);
  ASSERT_EQ(Decode(good, 16, 8000).status, 0);
  struct Row {
    const char* what;
    Bytes stream;
  };
  std::vector<Row> rows;
  rows.push_back({"cut inside a block", Bytes(good.begin(), good.begin() + 100)});
  Bytes wrongLength = good;
  wrongLength[32] = static_cast<uint8_t>(wrongLength[32] - 1);  // first block's tag claims one byte less
  rows.push_back({"block record one byte short", wrongLength});
  Bytes badCode = good;
  badCode[35] = 0xFB;  // a leading code this coder never writes
  rows.push_back({"unknown leading code", badCode});
  Bytes badMode = good;
  badMode[16] = 7;
  rows.push_back({"coder mode 7", badMode});
  rows.push_back({"no sound part", Bytes{'V', 'Y', 4, 14, 0, 0, 0, 0, 0xCB}});
  rows.push_back({"not a stream", Bytes(40, 0x55)});
  rows.push_back({"bare stream cut short", Bytes{0xF8, 0x1F, 0x40, 0, 1, 0, 0, 0x1F, 0x40, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x12}});
  for (const Row& r : rows) {
    const Decoded d = Decode(r.stream, 16, 11025);
    EXPECT_NE(d.status, 0) << r.what;
    EXPECT_NE(d.status, VYAPCM_GO_ON) << r.what;
    EXPECT_LT(d.calls, 100) << r.what;
  }
  // Random damage anywhere: the decoder ends, never loops or crashes.
  for (size_t at = 8; at < good.size(); at += 37) {
    Bytes b = good;
    b[at] ^= 0x5A;
    EXPECT_LT(Decode(b, 8, 22050).calls, 200) << at;
  }
}

TEST(SoundRoundTrip, BareAudioStreamDecodes) {
  // The encoder library's own stream (header, blocks, end block) decodes too.
  ASSERT_EQ(VyaEncodeHook(), 0);
  VyaEncodeParams p{0, 0, 0, 0};
  uint32_t size = 0;
  ASSERT_EQ(VyaEncodeWorkSpaceNeeded(&size, &p), 0);
  Bytes area(size);
  VyaHandle h = nullptr;
  uint8_t header[19];
  int32_t hl = 0, bb = 0;
  ASSERT_EQ(VyaEncodeCreate(&h, header, &hl, &p, area.data(), &bb), 0);
  Bytes stream(header, header + 19);
  Bytes pcm;
  for (int i = 0; i < 4000; ++i) {
    const int16_t v = static_cast<int16_t>(6000 * std::sin(i * 0.2));
    pcm.push_back(static_cast<uint8_t>(v));
    pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  for (size_t at = 0; at < pcm.size(); at += 3840) {
    uint8_t block[252];
    int32_t n = 0;
    ASSERT_EQ(VyaEncodeBlock(h, pcm.data() + at, static_cast<uint32_t>(std::min<size_t>(3840, pcm.size() - at)), block, &n), 0);
    stream.insert(stream.end(), block, block + n);
  }
  uint8_t end[252];
  int32_t n = 0;
  ASSERT_EQ(VyaEncodeBlockDone(h, end, &n), 0);
  stream.insert(stream.end(), end, end + n);
  EXPECT_EQ(VyaEncodeDestroy(h), 0);
  EXPECT_EQ(VyaEncodeUnhook(), 0);
  const Decoded d = Decode(stream, 16, 8000);
  EXPECT_EQ(d.status, 0);
  // 3 blocks: 8 + 8 + 1 frames (4000 - 3840 = 160 samples need one), less
  // the 120 samples of the coder's delay.
  EXPECT_EQ(d.pcm.size(), 2u * ((8 + 8 + 1) * 240 - 120));
  const std::vector<double> got = Samples(d.pcm.data(), d.pcm.size(), 16);
  std::vector<double> ref = Samples(pcm.data(), pcm.size(), 16);
  EXPECT_GT(SegmentalSnr(ref, got, 240), 8.0);
}

}  // namespace
