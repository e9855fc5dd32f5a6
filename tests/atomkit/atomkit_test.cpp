// AtomKit through the real atom-stream engine: host tokens in, row handlers
// called with decoded arguments, contexts per stream, close and shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atomkit.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/trace.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kProto = 21;   // the protocol the kit interprets
constexpr uint16_t kOther = 22;   // a second protocol of the same kit

// A long-form record of the stream encoding (protocols below 32).
Bytes Rec(uint8_t protocol, uint8_t atom, const Bytes& data = {}) {
  Bytes out{protocol, atom, static_cast<uint8_t>(data.size())};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Sends "AT" for sid: UNI_START_STREAM(protocol) once when start is set, the
// records, and the trailing byte the engine ignores. The token's result code.
uint32_t Send(uint16_t sid, std::vector<Bytes> records, bool start = true, uint16_t protocol = kProto,
              QelWord* value = nullptr) {
  Bytes p{static_cast<uint8_t>(sid >> 8), static_cast<uint8_t>(sid)};
  if (start) {
    const Bytes s = Rec(0, UNI_START_STREAM, {static_cast<uint8_t>(protocol)});
    p.insert(p.end(), s.begin(), s.end());
  }
  for (const Bytes& r : records) p.insert(p.end(), r.begin(), r.end());
  p.push_back(0xEE);
  uint32_t rc = 0;
  const QelWord v = ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, p.data(), p.size());
  if (value != nullptr) *value = v;
  return rc;
}

// What the handlers saw.
struct Call {
  std::string how;  // "none", "number", "data", "datalen", "default"
  uint32_t sid;
  uint16_t atom;
  uint32_t number;
  bool nullData;
  std::string data;
  QelWord valueIn;
};
std::vector<Call> g_calls;
// What the next handler call leaves (value 0 keeps the incoming value).
uint32_t g_setResult = ATOM_RC_VALUE;
QelWord g_setValue = 0;

struct TestContext {
  AtomKitContext kit;
  uint32_t own[4];
};
std::vector<uint32_t> g_created, g_destroyed;
bool g_ownFieldsWereZero = true;

void Finish(AtomKitContext* c) {
  c->result = g_setResult;
  if (g_setValue != 0) c->value = g_setValue;
}
void Record(AtomKitContext* c, const char* how, uint32_t number, const uint8_t* data, uint16_t length) {
  g_calls.push_back({how, c->sid, c->atom, number, data == nullptr,
                     data != nullptr ? std::string(reinterpret_cast<const char*>(data), length) : "", c->value});
  Finish(c);
}
void OnNone(AtomKitContext* c) { Record(c, "none", 0, nullptr, 0); }
void OnNumber(AtomKitContext* c, uint32_t n) { Record(c, "number", n, nullptr, 0); }
void OnData(AtomKitContext* c, const uint8_t* d) { Record(c, "data", 0, d, c->length); }
void OnDataLen(AtomKitContext* c, const uint8_t* d, uint16_t n) { Record(c, "datalen", n, d, n); }
void OnDefault(AtomKitContext* c, uint16_t atom, const uint8_t* d, uint16_t n) {
  Record(c, "default", atom, d, n);
}
void OnCreate(AtomKitContext* c) {
  auto* t = reinterpret_cast<TestContext*>(c);
  for (uint32_t w : t->own) g_ownFieldsWereZero = g_ownFieldsWereZero && w == 0;
  t->own[0] = 0xA5A5A5A5;
  g_created.push_back(c->sid);
}
void OnDestroy(AtomKitContext* c) { g_destroyed.push_back(c->sid); }

const AtomKitRow kRows[] = {
    AtomKitRowNone(1, OnNone),
    AtomKitRowNumber(2, ATOM_ARG_NUMBER, OnNumber),
    AtomKitRowNumber(3, ATOM_ARG_NUMBER_ALT, OnNumber),
    AtomKitRowData(4, OnData),
    AtomKitRowNumber(5, ATOM_ARG_BOOL, OnNumber),
    AtomKitRowDataLen(6, OnDataLen),
    AtomKitRowEnd(),
    AtomKitRowNone(7, OnNone),  // past the end: never set
};

// Atoms of kProto that nobody else took reach this handler at the chain's end.
std::vector<uint16_t> g_passedOn;
QelWord TailRecorder(uint32_t atom, uint32_t* result, uint32_t, const QelWord* args) {
  g_passedOn.push_back(static_cast<uint16_t>(atom));
  *result = ATOM_RC_VALUE;
  return args[ATOM_MSG_VALUE];
}

std::vector<std::string> g_warnings;
void Sink(uint16_t kind, const char* line) {
  if (kind == TRACE_WARNING) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    g_warnings.push_back(s);
  }
}
const TraceAppCallbacks kSink = {Sink, nullptr, nullptr};

class AtomKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QEL_WINDIR", ::testing::TempDir().c_str(), 1);
    WomanInit(GetGlobalEnv(), nullptr);
    SetAppCallback(&kSink);
    AtomizerEnd();
    ASSERT_EQ(AtomizerInit(), 0);
    g_calls.clear();
    g_created.clear();
    g_destroyed.clear();
    g_warnings.clear();
    g_passedOn.clear();
    g_setResult = ATOM_RC_VALUE;
    g_setValue = 0;
    g_ownFieldsWereZero = true;
    ASSERT_EQ(AtomKitInit(sizeof(TestContext), OnCreate, OnDestroy), 1u);
    ASSERT_EQ(AtomKitRegisterTable(kProto, kRows, nullptr), 1u);
    ToolRegister(TOOL_CLASS_ATOM, kProto, TailRecorder, "test", 0);
  }
  void TearDown() override {
    AtomKitShutdown();
    ToolUnRegister(TOOL_CLASS_ATOM, kProto, TailRecorder);
    RemoveAppCallback();
    AtomizerEnd();
    AtomizerInit();
  }
};

TEST_F(AtomKitTest, EachArgumentKindDecodesTheAtomAsItsRowSays) {
  struct Case {
    uint8_t atom;
    Bytes data;
    const char* how;
    uint32_t number;
    bool nullData;
    std::string text;
  };
  const Case cases[] = {
      {1, {9, 9}, "none", 0, true, ""},
      {2, {1, 2}, "number", 258, true, ""},
      {2, {1, 2, 3, 4, 5, 6}, "number", 0x01020304, true, ""},  // only the first four, high first
      {2, {}, "number", 0, true, ""},
      {3, {0, 0, 1, 0}, "number", 256, true, ""},
      {4, {'a', 'b'}, "data", 0, false, "ab"},
      {4, {}, "data", 0, true, ""},                              // no data: a null pointer
      {5, {0x00, 0x80}, "number", 1, true, ""},                  // a flag, not the number
      {5, {0x00, 0x00}, "number", 0, true, ""},
      {6, {'x', 'y', 'z'}, "datalen", 3, false, "xyz"},
      {6, {}, "datalen", 0, false, ""},                          // the pointer and 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "atom " << int(c.atom) << " with " << c.data.size() << " bytes");
    g_calls.clear();
    Send(40, {Rec(kProto, c.atom, c.data)});
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].how, c.how);
    EXPECT_EQ(g_calls[0].number, c.number);
    EXPECT_EQ(g_calls[0].nullData, c.nullData);
    EXPECT_EQ(g_calls[0].data, c.text);
  }
  // Rows after the end row were never set: atom 7 passes on.
  Send(40, {Rec(kProto, 7)});
  EXPECT_EQ(g_passedOn, std::vector<uint16_t>{7});
}

TEST_F(AtomKitTest, AtomsWithoutRowGoToTheDefaultHandlerOrPassOnUnchanged) {
  g_setValue = 77;
  QelWord value = 0;
  Send(41, {Rec(kProto, 2, {0, 5}), Rec(kProto, 200, {1})}, true, kProto, &value);
  EXPECT_EQ(g_passedOn, std::vector<uint16_t>{200});
  EXPECT_EQ(value, 77u);  // the tail handed the value through untouched
  g_calls.clear();
  ASSERT_EQ(AtomKitRegisterTable(kProto, nullptr, OnDefault), 1u);
  Send(41, {Rec(kProto, 200, {1, 2})}, false);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].how, "default");
  EXPECT_EQ(g_calls[0].number, 200u);
  EXPECT_EQ(g_calls[0].data, std::string("\x01\x02", 2));
}

TEST_F(AtomKitTest, InterleavedStreamsEachKeepTheirOwnContextAndValue) {
  // The handler returns a value per stream: the engine keeps it as the
  // stream value and hands it back in with the stream's next atom.
  g_setValue = 1000;
  Send(50, {Rec(kProto, 1)});
  g_setValue = 2000;
  Send(51, {Rec(kProto, 1)});
  g_setValue = 0;  // leave the value as it came in
  Send(50, {Rec(kProto, 2, {7}), Rec(0, UNI_TRANSACTION_ID, {0, 9})}, false);
  Send(51, {Rec(kProto, 2, {8})}, false);
  Send(50, {Rec(kProto, 1)}, false);
  ASSERT_EQ(g_calls.size(), 5u);
  const std::vector<std::pair<uint32_t, QelWord>> seen = {
      {50, 0}, {51, 0}, {50, 1000}, {51, 2000}, {50, 1000}};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(g_calls[i].sid, seen[i].first) << i;
    EXPECT_EQ(g_calls[i].valueIn, seen[i].second) << i;
  }
  EXPECT_EQ(g_created, (std::vector<uint32_t>{50, 51}));
  EXPECT_TRUE(g_ownFieldsWereZero);
  AtomKitContext* c50 = AtomKitFindContext(50);
  ASSERT_NE(c50, nullptr);
  EXPECT_EQ(c50->transactionId, 9u);
  EXPECT_EQ(reinterpret_cast<TestContext*>(c50)->own[0], 0xA5A5A5A5u);
  // Finding a context moves it to the front of the list.
  EXPECT_EQ(AtomKitFindContext(51)->next, c50);
}

TEST_F(AtomKitTest, HandlerResultCodeReachesTheEngine) {
  g_setResult = ATOM_RC_CLOSE;
  Send(60, {Rec(kProto, 1), Rec(kProto, 1)});
  EXPECT_EQ(g_calls.size(), 1u);  // the rest of the payload is dropped
  EXPECT_EQ(AtomizerGetSIDPointer(nullptr, 60), nullptr);
  EXPECT_EQ(g_destroyed, std::vector<uint32_t>{60});  // its context closed with it
  g_setResult = ATOM_RC_PASS;  // not handled: the next handler gets it
  Send(61, {Rec(kProto, 1)});
  EXPECT_EQ(g_passedOn, std::vector<uint16_t>{1});
}

TEST_F(AtomKitTest, StreamClosedFreesOnlyAStreamThatHasAContext) {
  Send(70, {Rec(kProto, 1)});
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_STREAM_CLOSED, &rc, 4, 0, 71, 0, 0);
  EXPECT_TRUE(g_destroyed.empty());
  EXPECT_EQ(rc, TOOL_RC_PASS);
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_STREAM_CLOSED, &rc, 4, 0, 70, 0, 0);
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_STREAM_CLOSED, &rc, 4, 0, 70, 0, 0);
  EXPECT_EQ(g_destroyed, std::vector<uint32_t>{70});
  EXPECT_EQ(AtomKitFindContext(70), nullptr);
}

TEST_F(AtomKitTest, ShutdownWarnsForOpenStreamsMostRecentlyUsedFirst) {
  Send(80, {Rec(kProto, 1)});
  Send(81, {Rec(kProto, 1)});
  Send(80, {Rec(kProto, 1)}, false);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_SHUTDOWN, &rc, 0);
  ASSERT_EQ(g_warnings.size(), 2u);
  EXPECT_NE(g_warnings[0].find("Force closing context for SID 80"), std::string::npos) << g_warnings[0];
  EXPECT_NE(g_warnings[1].find("Force closing context for SID 81"), std::string::npos) << g_warnings[1];
  EXPECT_EQ(g_destroyed, (std::vector<uint32_t>{80, 81}));
  // Everything is unregistered: atoms pass on; the second shutdown of
  // ToolEnd finds nothing to do.
  Send(82, {Rec(kProto, 1)});
  EXPECT_EQ(g_passedOn, std::vector<uint16_t>{1});
  AtomKitShutdown();
  EXPECT_EQ(g_warnings.size(), 2u);
  // A later table starts from scratch with its registrations (the tail
  // handler goes first, since it now stands before the new registration).
  ToolUnRegister(TOOL_CLASS_ATOM, kProto, TailRecorder);
  ASSERT_EQ(AtomKitRegisterTable(kProto, kRows, nullptr), 1u);
  g_calls.clear();
  Send(83, {Rec(kProto, 1)});
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(AtomKitTest, SecondTableOnOneProtocolAddsRowsWithoutASecondRegistration) {
  const AtomKitRow more[] = {AtomKitRowNone(9, OnNone), AtomKitRowDataLen(1, OnDataLen), AtomKitRowEnd()};
  ASSERT_EQ(AtomKitRegisterTable(kProto, more, nullptr), 1u);
  Send(90, {Rec(kProto, 9), Rec(kProto, 1, {'q'})});
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].how, "none");
  EXPECT_EQ(g_calls[1].how, "datalen");  // the later row replaced the earlier one
  // One registration of the dispatcher for the protocol, and a table for a
  // second protocol registers that one too.
  ASSERT_EQ(AtomKitRegisterTable(kOther, kRows, nullptr), 1u);
  EXPECT_NE(AtomKitGetTable(kOther), AtomKitGetTable(kProto));
  EXPECT_EQ(ToolUnRegister(TOOL_CLASS_ATOM, kProto, AtomKitDispatch), 1u);
  EXPECT_EQ(ToolUnRegister(TOOL_CLASS_ATOM, kProto, AtomKitDispatch), 0u);
  EXPECT_EQ(ToolUnRegister(TOOL_CLASS_ATOM, kOther, AtomKitDispatch), 1u);
}

TEST_F(AtomKitTest, RefusalsSetNothingAndATablelessDispatcherPasses) {
  EXPECT_EQ(AtomKitSetRow(kProto, 256, ATOM_ARG_NONE, reinterpret_cast<AtomKitProc>(OnNone)), 0u);
  const AtomKitRow bad[] = {AtomKitRowNone(8, OnNone), AtomKitRowNone(300, OnNone), AtomKitRowNone(9, OnNone),
                            AtomKitRowEnd()};
  EXPECT_EQ(AtomKitRegisterTable(kProto, bad, nullptr), 0u);
  Send(100, {Rec(kProto, 8), Rec(kProto, 9), Rec(kProto, 44)});
  ASSERT_EQ(g_calls.size(), 1u);  // 8 was set before the refusal, 9 never
  EXPECT_EQ(g_passedOn, (std::vector<uint16_t>{9, 44}));
  // The dispatcher on a protocol without a table (here: registered by hand)
  // leaves the atom unclaimed rather than making a table.
  constexpr uint16_t kBare = 23;
  ToolRegister(TOOL_CLASS_ATOM, kBare, AtomKitDispatch, "test", 0);
  g_passedOn.clear();
  ToolRegister(TOOL_CLASS_ATOM, kBare, TailRecorder, "test", 0);
  Send(101, {Rec(kBare, 1)}, true, kBare);
  EXPECT_EQ(g_passedOn, std::vector<uint16_t>{1});
  EXPECT_EQ(AtomKitFindContext(101), nullptr);
  ToolUnRegister(TOOL_CLASS_ATOM, kBare, AtomKitDispatch);
  ToolUnRegister(TOOL_CLASS_ATOM, kBare, TailRecorder);
}

}  // namespace
