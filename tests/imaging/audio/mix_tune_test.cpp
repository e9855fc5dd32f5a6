// Mixing streams, what a stream holds, and the MIDI part back to a
// standard MIDI file (read back by a Python reader of its own).
#include <gtest/gtest.h>

#include <cstring>

#include "audio_test_util.h"
#include "ziqenc.h"
#include "ziqtune.h"

namespace {

using namespace audio_test;

// A MIDI stream as the maker writes it: header, the application record
// with the playing time, the record groups packed in one type-62 segment,
// the image end.
Bytes MidiStream(const Bytes& records, uint32_t millis) {
  Bytes s = {'V', 'Y', 4, 14, 0, 0, 0, 0};
  Bytes info = {2, 0x08, 0x02, 0x00};
  Bytes ms;
  for (uint32_t v = millis;; v >>= 7) {
    ms.insert(ms.begin(), static_cast<uint8_t>(v & 0x7F));
    if (v < 128) break;
  }
  for (size_t i = 0; i + 1 < ms.size(); ++i) ms[i] |= 0x80;
  info.insert(info.end(), ms.begin(), ms.end());
  s.insert(s.end(), {static_cast<uint8_t>(info.size() + 1), 0, 56});
  s.insert(s.end(), info.begin(), info.end());
  Bytes packed(records.size() + 5);
  VyLosslessParams p{};
  p.size = sizeof(p);
  p.window = 5000;
  EXPECT_EQ(VyLosslessCompress(records.data(), static_cast<uint32_t>(records.size()), packed.data(), &p), 0u);
  packed.resize(p.compressedSize);
  const uint32_t v = static_cast<uint32_t>(packed.size()) + 4 + 1;
  s.insert(s.end(), {static_cast<uint8_t>(v & 0x7F), static_cast<uint8_t>(v >> 7), 62, 0, 4, 2, 0});
  s.insert(s.end(), packed.begin(), packed.end());
  s.push_back(0xCB);
  return s;
}

// Four quarter notes at division 96, a tempo of 120 written as a record.
Bytes FourQuarters() {
  Bytes events;
  for (int i = 0; i < 4; ++i) {
    const uint8_t note = static_cast<uint8_t>(60 + i);
    events.insert(events.end(), {0x80, 0x90, note, 100});  // delta 0, note on
    events.insert(events.end(), {0x80, 0x60, 0x80, note, 0});  // delta 96, note off
  }
  Bytes r = {9, 1, 1, 2, 0, 2, 96, 0, 3, 120, 0};  // group of kind 1: three control records
  r.push_back(static_cast<uint8_t>(events.size()));  // bytes after the length byte, minus 1
  r.push_back(2);
  r.insert(r.end(), events.begin(), events.end());
  r.insert(r.end(), {0, 3});  // the end group
  return r;
}

std::string MidiLines(const Bytes& mid) {
  const std::string path = TempPath("tune.mid");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(mid.data(), 1, mid.size(), f);
  std::fclose(f);
  const std::string cmd = std::string("python3 ") + AUDIO_TEST_DIR + "/read_midi.py " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && std::fgets(buf, sizeof(buf), p)) out += buf;
  EXPECT_EQ(p ? pclose(p) : -1, 0) << cmd;
  return out;
}

Bytes ToMid(const Bytes& stream, int32_t* status) {
  uint32_t size = 0;
  EXPECT_EQ(VyMDEstimateMidSize(static_cast<uint32_t>(stream.size()), &size), 0);
  Bytes mid(size);
  uint32_t written = 0;
  *status = VyMDZiqToMid(stream.data(), static_cast<uint32_t>(stream.size()), mid.data(), size, &written);
  mid.resize(written);
  return mid;
}

TEST(TuneMidiFile, MidiPartBecomesAStandardMidiFile) {
  const Bytes stream = MidiStream(FourQuarters(), 2000);
  int32_t status = -1;
  const Bytes mid = ToMid(stream, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(MidiLines(mid),
            "header 0 1 96\n"
            "0 ff510307a120\n"
            "0 903c64\n96 803c00\n96 903d64\n192 803d00\n192 903e64\n288 803e00\n288 903f64\n384 803f00\n"
            "384 ff2f00\n");
  // Too small a buffer is said so; nothing is written past it.
  Bytes small(mid.size() - 1, 0xEE);
  uint32_t written = 7;
  EXPECT_EQ(VyMDZiqToMid(stream.data(), static_cast<uint32_t>(stream.size()), small.data(),
                         static_cast<uint32_t>(small.size()), &written),
            VYMD_BUFFER_TOO_SMALL);
  EXPECT_EQ(written, 0u);
}

TEST(TuneMidiFile, DamagedPartsEndWithAStatus) {
  int32_t status = 0;
  Bytes records = FourQuarters();
  struct Row {
    const char* what;
    Bytes stream;
    int32_t status;
  };
  Bytes noEnd(records.begin(), records.end() - 2);
  Bytes cutEvent = records;
  cutEvent[11] = static_cast<uint8_t>(cutEvent[11] + 3);  // the event group claims more than it holds
  Bytes systemEvent = records;
  systemEvent[14] = 0xF0;
  std::vector<Row> rows = {
      {"no end group", MidiStream(noEnd, 0), VYMD_BAD_DATA},
      {"group past the records", MidiStream(cutEvent, 0), VYMD_BAD_DATA},
      {"system event", MidiStream(systemEvent, 0), VYMD_BAD_DATA},
      {"no MIDI part", Bytes{'V', 'Y', 4, 14, 0, 0, 0, 0, 0xCB}, VYMD_NO_MIDI},
      {"not a stream", Bytes(30, 1), VYMD_BAD_DATA},
  };
  Bytes cut = MidiStream(records, 0);
  cut.resize(cut.size() - 6);
  rows.push_back({"segment cut short", cut, VYMD_BAD_DATA});
  for (const Row& r : rows) {
    ToMid(r.stream, &status);
    EXPECT_EQ(status, r.status) << r.what;
  }
  // Damage anywhere inside the packed block gives a status or a valid file.
  const Bytes good = MidiStream(records, 2000);
  for (size_t at = 15; at < good.size() - 1; ++at) {
    Bytes b = good;
    b[at] ^= 0x21;
    const Bytes mid = ToMid(b, &status);
    if (status == 0) {
      EXPECT_GE(mid.size(), 26u);
    }
  }
}

TEST(SoundMix, PartsComeFromTheirStreams) {
  const Bytes image = ReadFile(std::string(QEL_SOURCE_DIR) + "/tests/imaging/data/graphic8_stripes.ziq");
  ASSERT_FALSE(image.empty());
  const Bytes sound = Compress(SoxSound("mix.wav", 8000, 8, 1, "synth 0.5 sine 500 vol 0.5"), false);
  const Bytes midi = MidiStream(FourQuarters(), 2000);
  VyAEMixSettings settings{10700, 5000, 0, 1, 0, 0, 1, 0, {0, 0, 0, 0}};
  const uint32_t room = static_cast<uint32_t>(image.size() + sound.size() + midi.size() + 1024);
  Bytes out(room);
  uint32_t size = 0;
  ASSERT_EQ(VyAEMix(&settings, 48, image.data(), static_cast<uint32_t>(image.size()), sound.data(),
                    static_cast<uint32_t>(sound.size()), midi.data(), static_cast<uint32_t>(midi.size()), out.data(),
                    room, &size),
            0);
  out.resize(size);
  EXPECT_EQ(out.back(), 0xCB);
  VyAEScanRecord scan{};
  ASSERT_EQ(VyAEScanZIQStream(out.data(), size, &scan, 32), 0);
  EXPECT_EQ(scan.hasImage, 1u);
  EXPECT_EQ(scan.hasSound, 1u);
  EXPECT_EQ(scan.hasMidi, 1u);
  EXPECT_EQ(scan.midiMillis, 2000u);
  EXPECT_EQ(scan.soundMillis, 500u);
  // The image segments come first and unchanged; the parts decode as before.
  EXPECT_EQ(0, std::memcmp(out.data(), image.data(), image.size() - 1));
  EXPECT_EQ(Decode(out, 8, 8000).pcm, Decode(sound, 8, 8000).pcm);
  int32_t a = -1, b = -1;
  EXPECT_EQ(ToMid(out, &a), ToMid(midi, &b));
  EXPECT_EQ(a, 0);
  // Mixing the result again gives the same stream.
  Bytes again(room);
  uint32_t size2 = 0;
  ASSERT_EQ(VyAEMix(&settings, 48, out.data(), size, out.data(), size, out.data(), size, again.data(), room, &size2),
            0);
  again.resize(size2);
  EXPECT_EQ(again, out);
  // Too small a buffer, a damaged stream, a wrong settings size.
  EXPECT_EQ(VyAEMix(&settings, 48, image.data(), static_cast<uint32_t>(image.size()), sound.data(),
                    static_cast<uint32_t>(sound.size()), nullptr, 0, out.data(), 100, &size),
            VYAE_BUFFER_TOO_SMALL);
  EXPECT_EQ(VyAEMix(&settings, 48, nullptr, 0, sound.data(), static_cast<uint32_t>(sound.size() - 50), nullptr, 0,
                    again.data(), room, &size),
            VYAE_SHORT_STREAM);
  EXPECT_EQ(VyAEMix(&settings, 44, nullptr, 0, sound.data(), static_cast<uint32_t>(sound.size()), nullptr, 0,
                    again.data(), room, &size),
            VYAE_BAD_RECORD_SIZE);
}

TEST(SoundMix, LoopsAreWrittenIntoTheMidiRecord) {
  const Bytes midi = MidiStream(FourQuarters(), 2000);
  VyAEMixSettings settings{10700, 5000, 0, 1, 0, 0, 3, 0, {0, 0, 0, 0}};
  Bytes out(midi.size() + 1024);
  uint32_t size = 0;
  ASSERT_EQ(VyAEMix(&settings, 48, nullptr, 0, nullptr, 0, midi.data(), static_cast<uint32_t>(midi.size()),
                    out.data(), static_cast<uint32_t>(out.size()), &size),
            0);
  // The record: version 2, flags 0x08, 0x02, the repeat value 2, 2000 ms.
  const uint8_t record[] = {7, 0, 56, 2, 0x08, 0x02, 2, 0x8F, 0x50};
  EXPECT_EQ(0, std::memcmp(out.data() + 8, record, sizeof(record)));
}

TEST(SoundMix, ValidationAndScanOfOtherStreams) {
  struct Row {
    Bytes data;
    int32_t status;
  } rows[] = {
      {Bytes{'V'}, VYAE_TOO_SHORT},
      {Bytes{'V', 'Y', 4}, VYAE_TOO_SHORT},
      {Bytes{'V', 'X', 4, 14, 0, 0, 0, 0}, VYAE_BAD_DATA},
      {Bytes{'V', 'Y', 5, 14, 0, 0, 0, 0, 0xCB}, VYAE_BAD_DATA},
      {Bytes{'V', 'Y', 4, 14, 0, 0, 0, 0, 0xCB}, 0},
      {Bytes{'V', 'Y', 4, 14, 0, 0, 0, 0, 0x85, 0x16, 1, 2}, VYAE_SHORT_STREAM},
      {Bytes{'V', 'Y', 4, 14, 0, 0, 0, 0, 0x00, 0x00, 0x12}, 0},  // the end mark; what follows is not read
  };
  for (const Row& r : rows) {
    EXPECT_EQ(VyAEValidateZIQStream(r.data.data(), static_cast<uint32_t>(r.data.size())), r.status);
    VyAEScanRecord scan{};
    EXPECT_EQ(VyAEScanZIQStream(r.data.data(), static_cast<uint32_t>(r.data.size()), &scan, 32), r.status);
    EXPECT_EQ(scan.hasImage + scan.hasSound + scan.hasMidi, 0u);
  }
  // A sound stream still arriving is known by its complete segments.
  const Bytes sound = Compress(SoxSound("partial.wav", 8000, 16, 1, "synth 0.5 sine 500 vol 0.5"), false);
  VyAEScanRecord scan{};
  EXPECT_EQ(VyAEScanZIQStream(sound.data(), 100, &scan, 32), VYAE_SHORT_STREAM);
  EXPECT_EQ(scan.hasSound, 1u);
  EXPECT_EQ(VyAEValidateZIQStream(sound.data(), 100), VYAE_SHORT_STREAM);
}

}  // namespace
