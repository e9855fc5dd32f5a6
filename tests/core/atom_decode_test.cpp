// Decoding of atom payloads and delivery: the record styles checked against
// an independent encoder, holds, marks and repeats, atoms nobody handles,
// and damaged payloads.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "atom_tool_test.h"
#include "plat/operator.h"
#include "qel/trace.h"

namespace atomtest {
namespace {

Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

using DecodeTest = EngineTest;

TEST_F(DecodeTest, DeliveriesMatchTheIndependentEncoder) {
  const std::string command = std::string("/usr/bin/python3 ") + QEL_SOURCE_DIR + "/tests/core/atom_encoder.py";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0) << "the encoder script failed";

  std::istringstream lines(text);
  std::string word;
  Bytes packet;
  std::vector<Delivery> expected;
  std::vector<bool> newSid;
  int cases = 0;
  while (lines >> word) {
    if (word == "packet") {
      std::string hex;
      lines >> hex;
      packet = FromHex(hex);
      expected.clear();
      newSid.clear();
    } else if (word == "expect") {
      std::string sid, data;
      unsigned protocol, atom;
      lines >> sid >> protocol >> atom >> data;
      newSid.push_back(sid == "new");
      expected.push_back({static_cast<uint16_t>(protocol), static_cast<uint16_t>(atom),
                          data == "-" ? std::string() : [&] {
                            Bytes b = FromHex(data);
                            return std::string(b.begin(), b.end());
                          }(),
                          sid == "new" ? 0u : static_cast<uint32_t>(std::stoul(sid)), true, 0, 0});
    } else if (word == "end") {
      ++cases;
      Tool().got.clear();
      ASSERT_GE(packet.size(), 3u);
      const uint16_t token = static_cast<uint16_t>(packet[0] | (packet[1] << 8));
      uint32_t rc = 0;
      ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, token, &rc, 2, packet.data() + 2, packet.size() - 2);
      EXPECT_NE(rc, ATOM_RC_ERROR) << "case " << cases;
      const auto& got = Tool().got;
      ASSERT_EQ(got.size(), expected.size()) << "case " << cases;
      for (size_t i = 0; i < got.size(); ++i) {
        if (newSid[i]) {
          expected[i].sid = got[0].sid;
          EXPECT_GE(got[i].sid, kSidLow);
        }
        EXPECT_EQ(got[i], expected[i]) << "case " << cases << " atom " << i << ": got " << got[i].protocol << "/"
                                       << got[i].atom << " want " << expected[i].protocol << "/"
                                       << expected[i].atom;
        EXPECT_TRUE(got[i].zeroAfter);
      }
    }
  }
  EXPECT_EQ(cases, 6);
}

TEST_F(DecodeTest, RecordStylesTable) {
  struct Case {
    Bytes bytes;
    bool ok;
    uint16_t protocol, atom;  // short forms use the stream's protocol 3
    std::string data;
  };
  Bytes big = {0x01, 0x07, 0x81, 0x00};
  big.resize(4 + 256, 0x5A);
  const Case cases[] = {
      {{0x01, 0x05, 0x03, 'A', 'B', 'C'}, true, 1, 5, "ABC"},
      {big, true, 1, 7, std::string(256, 0x5A)},
      {{0x22, 0xE4, 1, 2, 3, 4, 5, 6, 7}, true, 2, 4, "\x01\x02\x03\x04\x05\x06\x07"},
      {{0x42, 0xE4}, true, 2, 4, "\x07"},
      {{0x61}, true, 3, 1, ""},
      {{0x81, 0x02, 'h', 'i'}, true, 3, 1, "hi"},
      {{0xA1}, true, 3, 1, std::string(1, '\0')},
      {{0xC1}, true, 3, 1, "\x01"},
      // Records that run past the payload.
      {{0x01, 0x05, 0x03, 'A', 'B'}, false, 0, 0, ""},
      {{0x01, 0x05}, false, 0, 0, ""},
      {{0x01, 0x07, 0x81}, false, 0, 0, ""},
      {{0x22, 0xE4, 1, 2}, false, 0, 0, ""},
      {{0x42}, false, 0, 0, ""},
      {{0x21}, false, 0, 0, ""},
      {{0x81}, false, 0, 0, ""},
      {{0x81, 0x05, 'x'}, false, 0, 0, ""},
      {{0x01, 0x07, 0xFF, 0xFF}, false, 0, 0, ""},
  };
  uint16_t sid = 50;
  for (const Case& c : cases) {
    Tool().got.clear();
    const uint32_t rc = SendAT(sid++, Cat({Uni(UNI_START_STREAM, {3}), c.bytes}));
    if (!c.ok) {
      EXPECT_EQ(rc, ATOM_RC_ERROR) << "first byte " << int(c.bytes[0]);
      EXPECT_TRUE(Tool().got.empty());
      continue;
    }
    ASSERT_EQ(Tool().got.size(), 1u) << "first byte " << int(c.bytes[0]);
    EXPECT_EQ(Tool().got[0].protocol, c.protocol);
    EXPECT_EQ(Tool().got[0].atom, c.atom);
    EXPECT_EQ(Tool().got[0].data, c.data);
  }
}

TEST_F(DecodeTest, HoldKeepsTheRestInOrderUntilRelease) {
  Script(1, 2, {{ATOM_RC_HOLD, 0}});
  const Bytes atoms = Cat({Uni(UNI_START_STREAM), Rec(1, 1), Rec(1, 2, {9}), Rec(1, 3), Rec(2, 4, {7})});
  EXPECT_EQ(SendAT(100, atoms), ATOM_RC_HOLD);
  ASSERT_EQ(Tool().got.size(), 2u);
  StreamSlot* s = Slot(100);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->held, 1u);
  // More atoms while held join the held ones.
  EXPECT_EQ(SendAT(100, Rec(1, 5)), ATOM_RC_HOLD);
  EXPECT_EQ(Tool().got.size(), 2u);
  AtomizerChangeStream(nullptr, 100);
  std::vector<std::pair<int, int>> order;
  for (const Delivery& d : Tool().got) order.push_back({d.protocol, d.atom});
  const std::vector<std::pair<int, int>> want = {{1, 1}, {1, 2}, {1, 2}, {1, 3}, {2, 4}, {1, 5}};
  EXPECT_EQ(order, want);
  EXPECT_EQ(Tool().got[2].data, "\x09");
  EXPECT_EQ(s->held, 0u);
  EXPECT_EQ(s->buffer[STREAM_BUFFER_HELD], nullptr);
}

TEST_F(DecodeTest, HoldStreamAmongHeldAtomsKeepsTheRestForTheNextRelease) {
  Script(1, 1, {{ATOM_RC_HOLD, 0}});
  // The held buffer holds: 1/1, UNI_HOLD_STREAM, 1/2, 1/3.
  SendAT(101, Cat({Uni(UNI_START_STREAM), Rec(1, 1), Uni(UNI_HOLD_STREAM), Rec(1, 2), Rec(1, 3)}));
  ASSERT_EQ(Tool().got.size(), 1u);
  AtomizerChangeStream(nullptr, 101);
  ASSERT_EQ(Tool().got.size(), 2u);  // 1/1 again, then the stream holds itself
  EXPECT_EQ(Slot(101)->held, 1u);
  AtomizerChangeStream(nullptr, 101);
  ASSERT_EQ(Tool().got.size(), 4u);
  EXPECT_EQ(Tool().got[2].atom, 2);
  EXPECT_EQ(Tool().got[3].atom, 3);
}

TEST_F(DecodeTest, MarkAndRepeatLoopUntilAnotherAnswer) {
  Script(1, 2, {{ATOM_RC_MARK, 0}});
  Script(1, 4, {{ATOM_RC_REPEAT, 0}, {ATOM_RC_REPEAT, 0}, {ATOM_RC_VALUE, 0}});
  SendAT(102, Cat({Uni(UNI_START_STREAM), Rec(1, 1), Rec(1, 2), Rec(1, 3), Rec(1, 4), Rec(1, 5)}));
  std::string atoms;
  for (const Delivery& d : Tool().got) atoms += char('0' + d.atom);
  EXPECT_EQ(atoms, "12343434" "5");
}

TEST_F(DecodeTest, EndlessRepeatFailsTheStream) {
  EXPECT_EQ(SendAT(103, Cat({Uni(UNI_START_STREAM), Uni(UNI_MARK), Uni(UNI_REPEAT)})), ATOM_RC_ERROR);
  EXPECT_EQ(Slot(103), nullptr);
  auto ended = NotesOf(NOTIFY_STREAM_ENDED);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0][2], STREAM_CLOSE_ABORT);
}

std::vector<std::string> g_errorLines;
void OnTrace(uint16_t kind, const char* line) {
  if (kind == TRACE_ERROR) g_errorLines.push_back(line);
}

// The report is the core string whole: its shown part in the box and its
// detail in the error trace (a text passed as a "%s" argument would be cut
// to 78 characters).
TEST_F(DecodeTest, UnusedStreamIdChangeInALoopIsReportedOnce) {
  const int before = QelOperatorLogCount();
  const TraceAppCallbacks sink = {OnTrace, nullptr, nullptr};
  g_errorLines.clear();
  SetAppCallback(&sink);
  EXPECT_EQ(SendAT(107, Cat({Uni(UNI_START_STREAM), Uni(UNI_CHANGE_STREAM_ID), Uni(UNI_MARK),
                             Uni(UNI_CHANGE_STREAM_ID), Uni(UNI_REPEAT)})),
            ATOM_RC_ERROR);
  RemoveAppCallback();
  EXPECT_EQ(QelOperatorLogCount() - before, 1);
  ASSERT_EQ(g_errorLines.size(), 1u);
  EXPECT_NE(g_errorLines[0].find("<m>Expected UNI_CHANGE_STREAM_ID to be unused."), std::string::npos) << g_errorLines[0];
  QelUiLogEntry box{};
  QelOperatorLogEntry(QelOperatorLogCount() - 1, &box);
  EXPECT_STREQ(box.text, "An Qel error has occurred.  Please try again.");
  // Another stream reports it again.
  SendAT(108, Cat({Uni(UNI_START_STREAM), Uni(UNI_CHANGE_STREAM_ID), Uni(UNI_END_STREAM)}));
  EXPECT_EQ(QelOperatorLogCount() - before, 2);
}

TEST_F(DecodeTest, AtomWithoutHandlerWaitsOnlineAndClosesOffline) {
  // Protocol 1 passes: nobody takes the atom but the chain exists.
  Tool().passing = {1};
  SendAT(104, Cat({Uni(UNI_START_STREAM), Rec(1, 1), Rec(2, 2)}));
  ASSERT_EQ(Tool().got.size(), 1u);
  EXPECT_EQ(Tool().got[0].protocol, 2);
  // Protocol 200 was never registered. Offline the stream ends.
  const Bytes unknown = Cat({Uni(UNI_START_STREAM), Uni(UNI_SET_PROTOCOL, {200}), Bytes{0x61}, Rec(2, 9)});
  EXPECT_EQ(SendAT(105, unknown), 0u);
  EXPECT_EQ(Slot(105), nullptr);
  EXPECT_EQ(Tool().got.size(), 1u);
  // Online it waits, and the loader-stub service is asked for the tool.
  Broadcast(NOTIFY_ONLINE);
  EXPECT_EQ(SendAT(106, unknown), ATOM_RC_HOLD);
  ASSERT_NE(Slot(106), nullptr);
  EXPECT_EQ(Slot(106)->held, 1u);
  EXPECT_EQ(Tool().got.size(), 1u);
  // Going offline closes the held stream.
  Broadcast(NOTIFY_OFFLINE);
  EXPECT_EQ(Slot(106), nullptr);
}

TEST_F(DecodeTest, DamagedPayloadsCloseTheStreamWithAbort) {
  const Bytes cases[] = {
      Cat({Uni(UNI_START_STREAM), Bytes{0x01, 0x05, 0x10, 'A'}}),  // data runs past the end
      Cat({Uni(UNI_START_STREAM), Bytes{0x01}}),                    // header cut
      Cat({Uni(UNI_START_STREAM), Bytes{0x81, 0x40}}),              // short-form length past the end
  };
  uint16_t sid = 110;
  for (const Bytes& atoms : cases) {
    Tool().notes.clear();
    EXPECT_EQ(SendAT(sid, atoms), ATOM_RC_ERROR);
    EXPECT_EQ(Slot(sid), nullptr);
    auto closed = NotesOf(NOTIFY_STREAM_CLOSED);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0][2], sid);
    EXPECT_EQ(closed[0][4], STREAM_CLOSE_ABORT);
    ++sid;
  }
}

TEST_F(DecodeTest, PrefixExampleAndAtomsBeforeTheStart) {
  // Before UNI_START_STREAM nothing but the start reaches a handler.
  SendAT(120, Cat({Rec(1, 1), Uni(UNI_START_STREAM), Bytes{0xFE, 0x01, 0x02, 0x00}, Bytes{0x63}}));
  ASSERT_EQ(Tool().got.size(), 2u);
  EXPECT_EQ(Tool().got[0].protocol, 97);
  EXPECT_EQ(Tool().got[0].atom, 98);
  EXPECT_EQ(Tool().got[1].protocol, 1);
  EXPECT_EQ(Tool().got[1].atom, 3);
}

}  // namespace
}  // namespace atomtest
