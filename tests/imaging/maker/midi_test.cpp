// MIDI contexts: standard MIDI files become ZIQ MIDI streams whose record
// groups decode to the events written, and damaged files end with a status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "maker_test_util.h"

using namespace makertest;

namespace {

void Be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A MIDI file of the given header fields and track bodies.
Bytes MidiFile(uint32_t format, uint32_t division, const std::vector<Bytes>& tracks, const char* headerTag = "MThd") {
  Bytes f(headerTag, headerTag + 4);
  Be32(f, 6);
  f.insert(f.end(), {static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
                     static_cast<uint8_t>(tracks.size() >> 8), static_cast<uint8_t>(tracks.size()),
                     static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)});
  for (const Bytes& t : tracks) {
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    Be32(f, static_cast<uint32_t>(t.size()));
    f.insert(f.end(), t.begin(), t.end());
  }
  return f;
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// Four quarter notes at division 96, the second and later by running status.
Bytes FourQuarters() {
  Bytes t = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 100, 0x60, 0x80, 62, 0,
             0x00, 0x90, 64, 100, 0x60, 0x80, 64, 0, 0x00, 0x90, 65, 100, 0x60, 0x80, 65, 0};
  t.insert(t.end(), kEnd.begin(), kEnd.end());
  return t;
}

Bytes Convert(const Bytes& midi, VYM_STATUS* status) {
  VymContext* c = nullptr;
  *status = VymOpenMIDI(&c, midi.data(), static_cast<uint32_t>(midi.size()), nullptr);
  uint32_t size = 0;
  if (*status == 0) *status = VymCompress(c, &size);
  Bytes out(size);
  uint32_t copied = 0;
  if (*status == 0) *status = VymGetZIQ(c, out.data(), size, &copied);
  VymClose(c);
  out.resize(copied);
  return out;
}

// The record groups of a MIDI stream: its type-62 segments unpacked.
Bytes Records(const Bytes& s) {
  Bytes records;
  size_t pos = 8;
  VyLosslessDecoder* d = nullptr;
  if (VyLosslessDecompressCreate(&d) != 0) return records;
  while (pos < s.size()) {
    const uint8_t b0 = s[pos];
    size_t tag = 1, len = 0, type = 0;
    if (b0 >= 0xC0) {
      type = b0 & 0x3F;
    } else if (b0 >= 0x80) {
      tag = 2;
      type = s[pos + 1] & 0x1F;
      len = (b0 & 0x3F) | (s[pos + 1] >> 5) << 6;
    } else {
      tag = 3;
      len = b0 + 128 * s[pos + 1] - 1;
      type = s[pos + 2];
    }
    if (type == 62) {
      EXPECT_EQ(0, std::memcmp(&s[pos + tag], "\x00\x04\x02\x00", 4));
      Bytes out(6000);
      VyLosslessStatus st{};
      st.size = sizeof st;
      VyLosslessDecompressReset(d);
      EXPECT_EQ(VyLosslessDecompressBlock(d, &s[pos + tag + 4], static_cast<uint32_t>(len - 4), out.data(),
                                          static_cast<uint32_t>(out.size()), &st),
                0u);
      records.insert(records.end(), out.begin(), out.begin() + st.outputTotal);
    }
    if (type == 11) break;
    pos += tag + len;
  }
  VyLosslessDecompressDestroy(d);
  return records;
}

}  // namespace

TEST(MakerMidi, FourQuartersPlayTwoSecondsAndDecodeToTheirEvents) {
  VYM_STATUS st = 0;
  const Bytes ziq = Convert(MidiFile(0, 96, {FourQuarters()}), &st);
  ASSERT_EQ(st, 0u);
  VyAEScanRecord rec{};
  ASSERT_EQ(VyAEScanZIQStream(ziq.data(), static_cast<uint32_t>(ziq.size()), &rec, sizeof rec), 0);
  EXPECT_NE(rec.hasMidi, 0u);
  EXPECT_EQ(rec.midiMillis, 2000u);
  uint32_t kind = 0;
  EXPECT_EQ(VymGetType(ziq.data(), static_cast<uint32_t>(ziq.size()), &kind), 0u);
  EXPECT_EQ(kind, VYM_KIND_ZIQ);
  Bytes want = {6, 1, 1, 2, 0, 2, 96, 0};  // control records
  Bytes events;
  for (uint8_t note : {60, 62, 64, 65})
    events.insert(events.end(), {0x80, 0x90, note, 100, 0xE0, 0x80, note, 0});
  want.push_back(static_cast<uint8_t>(events.size()));
  want.push_back(2);
  want.insert(want.end(), events.begin(), events.end());
  want.insert(want.end(), {0, 3});
  EXPECT_EQ(Records(ziq), want);
  // The stream opens with a small picture of 41 rows and 37 columns.
  uint32_t w = 0, h = 0;
  const Bytes picture = ExportDib(ziq, 24, &st);
  ASSERT_EQ(st, 0u);
  DibRgb(picture.data(), &w, &h);
  EXPECT_EQ(w, 37u);
  EXPECT_EQ(h, 41u);
}

TEST(MakerMidi, TempoChangesAndLongDeltasAreWrittenAsRecords) {
  // Two tracks: a tempo of 500000 microseconds per quarter (120 bpm) and
  // a note 200 ticks in; a system-exclusive event and a text are skipped.
  const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7,
                       0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0xFF, 0x2F, 0x00};
  const Bytes note = {0x81, 0x48, 0x91, 40, 90, 0x00, 0xFF, 0x2F, 0x00};
  VYM_STATUS st = 0;
  const Bytes ziq = Convert(MidiFile(1, 480, {tempo, note}), &st);
  ASSERT_EQ(st, 0u);
  const Bytes want = {9, 1, 1, 2, 0, 2, 0xE0, 0x01, 3, 120, 0, 5, 2, 0x81, 0x48, 0x91, 40, 90, 0, 3};
  EXPECT_EQ(Records(ziq), want);
}

TEST(MakerMidi, MidoFileRoundTripsThroughTheTuneLibrary) {
  const std::string dir = ScratchDir();
  const std::string py =
      "import mido\n"
      "f = mido.MidiFile(ticks_per_beat=96)\n"
      "t = mido.MidiTrack(); f.tracks.append(t)\n"
      "for n in (60, 64, 67, 72):\n"
      "    t.append(mido.Message('note_on', note=n, velocity=80, time=0))\n"
      "    t.append(mido.Message('note_off', note=n, velocity=0, time=96))\n"
      "f.save('" + dir + "/mido.mid')\n";
  WriteFile(dir + "/make_midi.py", Bytes(py.begin(), py.end()));
  ASSERT_TRUE(Shell("/usr/bin/python3 " + dir + "/make_midi.py"));
  const Bytes midi = ziqtest::ReadFile(dir + "/mido.mid");
  uint32_t kind = 0;
  EXPECT_EQ(VymGetType(midi.data(), static_cast<uint32_t>(midi.size()), &kind), 0u);
  EXPECT_EQ(kind, VYM_KIND_MIDI);
  VYM_STATUS st = 0;
  const Bytes ziq = Convert(midi, &st);
  ASSERT_EQ(st, 0u);
  VymContext* c = nullptr;
  ASSERT_EQ(VymOpenExport(&c, ziq.data(), static_cast<uint32_t>(ziq.size()), VYM_KIND_MIDI, nullptr), 0u);
  HGLOBAL out = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(VymExport(c, &out, &size), 0u);
  VymClose(c);
  WriteFile(dir + "/back.mid", Bytes(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + size));
  ziq::GlobalBlockFree(out);
  const std::string check =
      "import mido\n"
      "f = mido.MidiFile('" + dir + "/back.mid')\n"
      "notes = [(m.type, m.note, m.time) for m in f.tracks[0] if m.type in ('note_on', 'note_off')]\n"
      "want = []\n"
      "for n in (60, 64, 67, 72): want += [('note_on', n, 0), ('note_off', n, 96)]\n"
      "norm = [('note_off' if (t == 'note_on' and 0) else t, n, d) for t, n, d in notes]\n"
      "assert [(n, d) for t, n, d in notes] == [(n, d) for t, n, d in want], notes\n"
      "assert abs(f.length - 2.0) < 1e-6, f.length\n";
  WriteFile(dir + "/check.py", Bytes(check.begin(), check.end()));
  EXPECT_TRUE(Shell("/usr/bin/python3 " + dir + "/check.py"));
}

TEST(MakerMidi, DamagedFilesEndWithAStatus) {
  Bytes truncatedTrack = MidiFile(0, 96, {FourQuarters()});
  truncatedTrack.resize(truncatedTrack.size() - 3);
  Bytes headerSeven = MidiFile(0, 96, {FourQuarters()});
  headerSeven[7] = 7;
  const std::vector<Bytes> many(65, kEnd);
  struct Case {
    const char* name;
    Bytes file;
    VYM_STATUS open, compress;
  } cases[] = {
      {"header tagged MTrk", MidiFile(0, 96, {FourQuarters()}, "MTrk"), 0, 0},
      {"65 tracks", MidiFile(1, 96, many), VYM_MIDI_REFUSED, 0},
      {"format 2", MidiFile(2, 96, {kEnd}), VYM_MIDI_REFUSED, 0},
      {"format 0 with two tracks", MidiFile(0, 96, {kEnd, kEnd}), VYM_BAD_INPUT, 0},
      {"header length 7", headerSeven, VYM_BAD_INPUT, 0},
      {"track past the end", truncatedTrack, VYM_NO_MEMORY, 0},
      {"not midi", Bytes(40, 'x'), VYM_MIDI_REFUSED, 0},
      {"time-code division", MidiFile(0, 0x8019, {FourQuarters()}), 0, VYM_MIDI_REFUSED},
      {"sysex longer than its track", MidiFile(0, 96, {{0x00, 0xF0, 0x7F, 1, 2}}), 0, VYM_BAD_INPUT},
      {"meta longer than its track", MidiFile(0, 96, {{0x00, 0xFF, 0x01, 0x40, 'a'}}), 0, VYM_BAD_INPUT},
      {"endless length", MidiFile(0, 96, {{0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}), 0, VYM_BAD_INPUT},
      {"running status first", MidiFile(0, 96, {{0x00, 60, 100}}), 0, VYM_BAD_INPUT},
      {"event cut by its track", MidiFile(0, 96, {{0x00, 0x90, 60}}), 0, VYM_BAD_INPUT},
      {"tempo of zero", MidiFile(0, 96, {{0x00, 0xFF, 0x51, 3, 0, 0, 0}}), 0, VYM_BAD_INPUT},
      {"no end of track", MidiFile(0, 96, {{0x00, 0x90, 60, 1}}), 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    VymContext* c = reinterpret_cast<VymContext*>(1);
    EXPECT_EQ(VymOpenMIDI(&c, k.file.data(), static_cast<uint32_t>(k.file.size()), nullptr), k.open);
    if (k.open != 0) {
      EXPECT_EQ(c, nullptr);
      continue;
    }
    uint32_t size = 0;
    EXPECT_EQ(VymCompress(c, &size), k.compress);
    VymClose(c);
  }
}
