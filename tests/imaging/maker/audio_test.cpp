// Sound contexts, sound exports and mixes, checked by sox and Python's wave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>

#include "maker_test_util.h"

using namespace makertest;

namespace {

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// A sound file made by sox: a gliding tone with a pause, so that the
// envelope has a shape to follow.
Bytes SoxFile(const std::string& name, const std::string& format) {
  const std::string path = ScratchDir() + "/" + name;
  if (!Shell("sox -n " + format + " " + path + " synth 0.6 sine 300-1200 vol 0.5 pad 0 0.4")) return {};
  return ziqtest::ReadFile(path);
}

Bytes Compress(const Bytes& file, uint32_t kind, VYM_STATUS* status, VymAudioOptions* options = nullptr) {
  VymContext* c = nullptr;
  *status = VymOpenAudio(&c, file.data(), static_cast<uint32_t>(file.size()), kind, options);
  uint32_t size = 0;
  if (*status == 0) *status = VymCompress(c, &size);
  Bytes out(size);
  uint32_t copied = 0;
  if (*status == 0) *status = VymGetZIQ(c, out.data(), size, &copied);
  VymClose(c);
  out.resize(copied);
  return out;
}

Bytes ExportSound(const Bytes& ziq, uint32_t kind, uint32_t bits, uint32_t rate, VYM_STATUS* status) {
  VymExportParams p{};
  p.size = sizeof p;
  p.soundBits = bits;
  p.soundRate = rate;
  VymContext* c = nullptr;
  *status = VymOpenExport(&c, ziq.data(), static_cast<uint32_t>(ziq.size()), kind, &p);
  HGLOBAL out = nullptr;
  uint32_t size = 0;
  if (*status == 0) *status = VymExport(c, &out, &size);
  VymClose(c);
  if (*status != 0) return {};
  Bytes b(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size);
  ziq::GlobalBlockFree(out);
  return b;
}

// Energy of 16-bit samples in ten equal windows.
std::vector<double> Envelope(const int16_t* s, size_t n) {
  std::vector<double> e(10, 0);
  for (size_t i = 0; i < n; ++i) e[i * 10 / n] += static_cast<double>(s[i]) * s[i];
  for (double& v : e) v = std::sqrt(v / (n / 10.0));
  return e;
}

}  // namespace

TEST(MakerAudio, SoundFilesBecomeStreamsThatPlayAtTheirOwnSpeed) {
  struct Case {
    const char* name;
    const char* file;
    const char* format;
  } cases[] = {
      {"wav 8000 16-bit", "a8k.wav", "-r 8000 -b 16 -c 1"},
      // 44,100 samples per second keep their duration (resampled, not relabelled).
      {"wav 44100 16-bit", "a44k.wav", "-r 44100 -b 16 -c 1"},
      {"aiff 11025 8-bit stereo", "a11k.aiff", "-r 11025 -b 8 -c 2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Bytes file = SoxFile(k.file, k.format);
    ASSERT_FALSE(file.empty());
    VYM_STATUS st = 0;
    const Bytes ziq = Compress(file, 0, &st);
    ASSERT_EQ(st, 0u);
    uint32_t kind = 0;
    EXPECT_EQ(VymGetType(ziq.data(), static_cast<uint32_t>(ziq.size()), &kind), 0u);
    EXPECT_EQ(kind, VYM_KIND_ZIQ);
    const Bytes wav = ExportSound(ziq, VYM_KIND_WAV, 16, 8000, &st);
    ASSERT_EQ(st, 0u);
    const std::string path = ScratchDir() + "/" + k.file + ".out.wav";
    WriteFile(path, wav);
    const double seconds = std::atof(Output("soxi -D " + path).c_str());
    EXPECT_NEAR(seconds, 1.0, 0.08);
    const std::string py = Output("/usr/bin/python3 -c \"import wave; w = wave.open('" + path +
                                  "'); print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\"");
    const size_t frames = (wav.size() - 44) / 2;
    EXPECT_EQ(py, "1 2 8000 " + std::to_string(frames) + "\n");
    // The tone is loud where it sounds and quiet in the pause.
    std::vector<double> env = Envelope(reinterpret_cast<const int16_t*>(wav.data() + 44), frames);
    EXPECT_GT(env[2], 2000.0);
    EXPECT_GT(env[4], 2000.0);
    EXPECT_LT(env[8], 500.0);
  }
}

TEST(MakerAudio, AiffExportSwapsTheBytesOfWav) {
  const Bytes file = SoxFile("swap.wav", "-r 8000 -b 16 -c 1");
  VYM_STATUS st = 0;
  const Bytes ziq = Compress(file, VYM_KIND_WAV, &st);
  ASSERT_EQ(st, 0u);
  const Bytes wav = ExportSound(ziq, VYM_KIND_WAV, 16, 11025, &st);
  ASSERT_EQ(st, 0u);
  const Bytes aiff = ExportSound(ziq, VYM_KIND_AIFF, 16, 11025, &st);
  ASSERT_EQ(st, 0u);
  const Bytes pcm = ExportSound(ziq, VYM_KIND_PCM, 16, 11025, &st);
  ASSERT_EQ(st, 0u);
  ASSERT_EQ(wav.size() - 44, aiff.size() - 54);
  ASSERT_EQ(pcm.size(), wav.size() - 44);
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    ASSERT_EQ(aiff[54 + i], pcm[i + 1]);
    ASSERT_EQ(aiff[55 + i], pcm[i]);
    ASSERT_EQ(wav[44 + i], pcm[i]);
  }
  const uint8_t rate[10] = {0x40, 0x0C, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(&aiff[28], rate, 10));
  const std::string path = ScratchDir() + "/swap.out.aiff";
  WriteFile(path, aiff);
  EXPECT_EQ(Output("soxi -r " + path), "11025\n");
  EXPECT_EQ(Output("soxi -s " + path), std::to_string(pcm.size() / 2) + "\n");
  // 8 bits at 11025: byte rate 11025, block alignment 1.
  const Bytes wav8 = ExportSound(ziq, VYM_KIND_WAV, 8, 11025, &st);
  ASSERT_EQ(st, 0u);
  EXPECT_EQ(U32(&wav8[28]), 11025u);
  EXPECT_EQ(U16(&wav8[32]), 1u);
}

TEST(MakerAudio, StereoAiffKeepsItsFirstChannelAsItStands) {
  const std::string dir = ScratchDir();
  ASSERT_TRUE(Shell("sox -n -r 8000 -b 8 -c 2 " + dir + "/st.aiff synth 0.5 sine 440 sine 660"));
  ASSERT_TRUE(Shell("sox " + dir + "/st.aiff " + dir + "/left.aiff remix 1"));
  VYM_STATUS st = 0;
  const Bytes stereo = Compress(ziqtest::ReadFile(dir + "/st.aiff"), VYM_KIND_AIFF, &st);
  ASSERT_EQ(st, 0u);
  const Bytes left = Compress(ziqtest::ReadFile(dir + "/left.aiff"), VYM_KIND_AIFF, &st);
  ASSERT_EQ(st, 0u);
  EXPECT_EQ(stereo, left);
}

TEST(MakerAudio, OpensRefuseWhatCannotBeCompressed) {
  const std::string dir = ScratchDir();
  const Bytes wav = SoxFile("kinds.wav", "-r 8000 -b 16 -c 1");
  ASSERT_TRUE(Shell("sox -n -r 8000 -b 16 -c 4 " + dir + "/four.aiff synth 0.1 sine 440"));
  const Bytes four = ziqtest::ReadFile(dir + "/four.aiff");
  const Bytes junk(300, 0x55);
  struct Case {
    const char* name;
    const Bytes* data;
    uint32_t kind;
    VYM_STATUS want;
  } cases[] = {
      {"aiff kind on a wav file", &wav, VYM_KIND_AIFF, VYM_BAD_ARGUMENT},
      {"gif kind", &wav, VYM_KIND_GIF, VYM_BAD_ARGUMENT},
      {"four channels", &four, 0, VYM_SOUND_REFUSED},
      {"not sound", &junk, 0, VYM_BAD_INPUT},
      {"wav", &wav, VYM_KIND_WAV, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VymContext* c = reinterpret_cast<VymContext*>(1);
    EXPECT_EQ(VymOpenAudio(&c, k.data->data(), static_cast<uint32_t>(k.data->size()), k.kind, nullptr), k.want);
    if (k.want != 0) {
      EXPECT_EQ(c, nullptr);
    }
    VymClose(c);
  }
  VymAudioOptions o{};
  o.size = sizeof o;
  o.quality = 11;
  VymContext* c = nullptr;
  EXPECT_EQ(VymOpenAudio(&c, wav.data(), static_cast<uint32_t>(wav.size()), 0, &o), VYM_BAD_VALUE);
  VymAudioFormat f{16, 8000, 16, 2};
  EXPECT_EQ(VymOpenAudioStream(&c, nullptr, &f), VYM_SOUND_REFUSED);
  EXPECT_EQ(VymOpenAudioStream(&c, nullptr, nullptr), VYM_BAD_ARGUMENT);
}

TEST(MakerAudio, StreamedSamplesAreTakenAsTheyAreProduced) {
  std::vector<int16_t> samples(8000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(8000 * std::sin(i * 0.3));
  VymAudioFormat f{16, 8000, 16, 1};
  VymContext* c = nullptr;
  ASSERT_EQ(VymOpenAudioStream(&c, nullptr, &f), 0u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  Bytes taken;
  uint8_t buf[700];
  for (size_t pos = 0; pos < samples.size() * 2; pos += 1000) {
    uint32_t consumed = 0, produced = 0, copied = 0;
    ASSERT_EQ(VymCompressStream(c, bytes + pos, 1000, &consumed, &produced), 0u);
    EXPECT_EQ(consumed, 1000u);
    while (produced > 0) {
      ASSERT_EQ(VymGetZIQ(c, buf, sizeof buf, &copied), 0u);
      ASSERT_GT(copied, 0u);
      taken.insert(taken.end(), buf, buf + copied);
      produced -= copied < produced ? copied : produced;
    }
  }
  uint32_t size = 0, copied = 0;
  ASSERT_EQ(VymCompressStreamDone(c, &size), 0u);
  while (size > 0) {
    ASSERT_EQ(VymGetZIQ(c, buf, sizeof buf, &copied), 0u);
    ASSERT_GT(copied, 0u);
    taken.insert(taken.end(), buf, buf + copied);
    size -= copied < size ? copied : size;
  }
  uint32_t consumed = 0, produced = 0;
  EXPECT_EQ(VymCompressStream(c, bytes, 2, &consumed, &produced), VYM_BUSY);
  VymClose(c);
  EXPECT_GT(taken.size(), 100u);
}

TEST(MakerAudio, MixJoinsSoundToAPicture) {
  const Bytes file = SoxFile("mix.wav", "-r 8000 -b 16 -c 1");
  VYM_STATUS st = 0;
  const Bytes sound = Compress(file, 0, &st);
  ASSERT_EQ(st, 0u);
  const std::string dir = ScratchDir();
  ASSERT_TRUE(Shell("/usr/bin/convert -size 40x30 xc:green " + dir + "/mix.gif"));
  const Bytes picture = MakeZiq(ziqtest::ReadFile(dir + "/mix.gif"), 0, nullptr, &st);
  ASSERT_EQ(st, 0u);
  VymMixParams p{};
  p.size = sizeof p;
  p.first = picture.data();
  p.firstLength = static_cast<uint32_t>(picture.size());
  p.second = sound.data();
  p.secondLength = static_cast<uint32_t>(sound.size());
  p.noteText = "mix";
  VymContext* c = nullptr;
  ASSERT_EQ(VymOpenMix(&c, &p), 0u);
  uint32_t size = 0;
  ASSERT_EQ(VymMix(c, &size), 0u);
  Bytes out(size);
  uint32_t copied = 0;
  ASSERT_EQ(VymGetZIQ(c, out.data(), size, &copied), 0u);
  EXPECT_EQ(copied, size);
  VymClose(c);
  VyAEScanRecord rec{};
  ASSERT_EQ(VyAEScanZIQStream(out.data(), copied, &rec, sizeof rec), 0);
  EXPECT_NE(rec.hasImage, 0u);
  EXPECT_NE(rec.hasSound, 0u);
  EXPECT_EQ(out[copied - 4], 'm');
  // The picture of the mix still decodes.
  EXPECT_FALSE(ExportDib(out, 24, &st).empty());
  EXPECT_EQ(st, 0u);

  const Bytes junk(64, 0x11);
  p.second = junk.data();
  p.secondLength = 64;
  EXPECT_EQ(VymOpenMix(&c, &p), VYM_SOUND_REFUSED);
  EXPECT_EQ(c, nullptr);
}

TEST(MakerAudio, SoundExportRequestLearnsItsDefaults) {
  const Bytes file = SoxFile("defaults.wav", "-r 8000 -b 16 -c 1");
  VYM_STATUS st = 0;
  const Bytes ziq = Compress(file, 0, &st);
  ASSERT_EQ(st, 0u);
  VymExportParams p{};
  p.size = sizeof p;
  VymContext* c = nullptr;
  ASSERT_EQ(VymOpenExport(&c, ziq.data(), static_cast<uint32_t>(ziq.size()), VYM_KIND_WAV, &p), 0u);
  EXPECT_EQ(p.soundRate, 11025u);
  EXPECT_EQ(p.soundBits, 8u);
  VymClose(c);
  p.soundRate = 44100;
  EXPECT_EQ(VymOpenExport(&c, ziq.data(), static_cast<uint32_t>(ziq.size()), VYM_KIND_WAV, &p), VYM_BAD_ARGUMENT);
  // A damaged sound part is reported, not exported as a shorter sound.
  Bytes cut = ziq;
  cut.resize(ziq.size() / 2);
  cut.push_back(0xCB);
  Bytes out = ExportSound(cut, VYM_KIND_WAV, 8, 8000, &st);
  EXPECT_NE(st, 0u);
}
