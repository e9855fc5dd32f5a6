// The stream table: SIDs from tokens and from the range, the dead-stream
// ring, growth that never moves a slot, and the close notifications.
#include <sys/mman.h>
#include <unistd.h>

#include "atom_tool_test.h"

namespace atomtest {
namespace {

using StreamTableTest = EngineTest;

uint32_t SendToken(uint16_t token, const Bytes& payload) {
  Bytes data = payload;
  data.push_back(0xEE);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, token, &rc, 2, data.data(), data.size());
  return rc;
}

TEST_F(StreamTableTest, TokensNameTheirSid) {
  const Bytes atoms = Cat({Uni(UNI_START_STREAM), Rec(1, 1)});
  struct Case {
    uint16_t token;
    Bytes sid;
  };
  const Case cases[] = {
      {TOKEN_ATOMS_SID2, {0x00, 0x2A}},
      {TOKEN_ATOMS_SID3, {0x00, 0x00, 0x2A}},
      {TOKEN_ATOMS_SID4, {0x00, 0x00, 0x00, 0x2A}},
  };
  for (const Case& c : cases) {
    Tool().got.clear();
    SendToken(c.token, Cat({c.sid, atoms}));
    ASSERT_EQ(Tool().got.size(), 1u);
    EXPECT_EQ(Tool().got[0].sid, 42u);
  }
  // "aT" gets a SID of the range.
  Tool().got.clear();
  SendToken(TOKEN_ATOMS, atoms);
  ASSERT_EQ(Tool().got.size(), 1u);
  EXPECT_GE(Tool().got[0].sid, kSidLow);
  EXPECT_LE(Tool().got[0].sid, kSidHigh);
  // Other tokens pass.
  EXPECT_EQ(SendToken(0x4141, Cat({Bytes{0, 0x2B}, atoms})), 0u);
  EXPECT_EQ(AtomizerGetSIDPointer(nullptr, 0x2B), nullptr);
}

TEST_F(StreamTableTest, SidZeroAndShortSidFailWithoutASlot) {
  const uint32_t before = AtomizerGetStreamInfo(0);
  EXPECT_EQ(SendToken(TOKEN_ATOMS_SID2, Cat({Bytes{0, 0}, Uni(UNI_START_STREAM)})), ATOM_RC_ERROR);
  EXPECT_EQ(SendToken(TOKEN_ATOMS_SID4, Bytes{0, 1}), ATOM_RC_ERROR);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, "", 0);
  EXPECT_EQ(rc, ATOM_RC_ERROR);
  EXPECT_EQ(AtomizerGetStreamInfo(0), before);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(AtomizerGetAtomPointer()[i].sid, 0u);
}

TEST_F(StreamTableTest, AbortedSidIsDeadUntilOffline) {
  SendAT(7, Cat({Uni(UNI_START_STREAM), Rec(1, 1)}));
  SendAT(8, Cat({Uni(UNI_START_STREAM), Uni(UNI_ABORT_STREAM, {0, 7})}));
  EXPECT_EQ(Slot(7), nullptr);
  Tool().got.clear();
  EXPECT_EQ(SendAT(7, Cat({Uni(UNI_START_STREAM), Rec(1, 2)})), 1u);
  EXPECT_TRUE(Tool().got.empty());
  Broadcast(NOTIFY_OFFLINE);
  SendAT(7, Cat({Uni(UNI_START_STREAM), Rec(1, 3)}));
  ASSERT_EQ(Tool().got.size(), 1u);
  EXPECT_EQ(Tool().got[0].atom, 3);
}

// Opens count streams named by the range through AtomizerStream.
std::vector<uint32_t> OpenStreams(uint32_t count) {
  std::vector<uint32_t> sids;
  const Bytes start = Uni(UNI_START_STREAM);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t sid = GetSid();
    uint32_t status = 0;
    AtomizerStream(start.data(), 0, 0, 0, static_cast<uint32_t>(start.size()), 0, 0, 0, &status, sid);
    sids.push_back(sid);
  }
  return sids;
}

TEST_F(StreamTableTest, GetSidSkipsHeldSidsWrapsAndFailsWhenExhausted) {
  Tool().sidLow = 100;
  Tool().sidHigh = 102;
  Broadcast(NOTIFY_START_STAGE1);
  const Bytes start = Uni(UNI_START_STREAM);
  for (uint32_t sid : {101u, 102u}) {
    uint32_t status = 0;
    AtomizerStream(start.data(), 0, 0, 0, static_cast<uint32_t>(start.size()), 0, 0, 0, &status, sid);
  }
  EXPECT_EQ(GetSid(), 100u);
  uint32_t status = 0;
  AtomizerStream(start.data(), 0, 0, 0, static_cast<uint32_t>(start.size()), 0, 0, 0, &status, 100);
  // Every SID of the range is held: no SID, and an "aT" token fails.
  EXPECT_EQ(GetSid(), 0u);
  EXPECT_EQ(SendToken(TOKEN_ATOMS, start), ATOM_RC_ERROR);
  // Before the range is known no SID is handed out either.
  Tool().rangeKnown = false;
  Broadcast(NOTIFY_START_STAGE1);
  EXPECT_EQ(GetSid(), 0u);
  AtomizerStream(start.data(), 0, 0, 0, static_cast<uint32_t>(start.size()), 0, 0, 0, &status, 0);
  EXPECT_EQ(status, ATOM_RC_ERROR);
}

TEST_F(StreamTableTest, TableGrowsByTwentyWithoutMovingSlots) {
  auto sids = OpenStreams(20);
  StreamSlot* first = Slot(sids[0]);
  StreamSlot* twentieth = Slot(sids[19]);
  EXPECT_EQ(AtomizerGetStreamInfo(sids[19]) >> 16, 20u);
  auto more = OpenStreams(1);
  EXPECT_EQ(AtomizerGetStreamInfo(more[0]), (40u << 16) | 20u);
  EXPECT_EQ(Slot(sids[0]), first);
  EXPECT_EQ(Slot(sids[19]), twentieth);
  EXPECT_EQ(first->sid, sids[0]);
  // Enumeration reaches the slots of the second block.
  StreamSlot* s = AtomizerGetFirstStream(first, 0);
  uint32_t seen = 0;
  for (; s != nullptr; s = AtomizerGetNextStream(first, 0)) seen += s->sid == more[0];
  EXPECT_EQ(seen, 1u);
}

// A handler that opens many nested streams while its own slot is in use.
StreamSlot* g_heldSlot;
uint32_t g_heldSid;
void OpenManyWhileHolding(const Delivery& d, StreamSlot* slot) {
  if (d.atom != 9) return;
  g_heldSlot = slot;
  g_heldSid = d.sid;
  OpenStreams(45);
  EXPECT_EQ(slot->sid, d.sid);
}

TEST_F(StreamTableTest, NestedStreamsGrowingTheTableKeepTheHeldSlot) {
  Tool().hook = OpenManyWhileHolding;
  SendAT(300, Cat({Uni(UNI_START_STREAM), Rec(1, 9), Rec(1, 10), Uni(UNI_END_STREAM)}));
  ASSERT_EQ(Tool().got.size(), 2u);
  EXPECT_EQ(Tool().got[1].sid, 300u);
  EXPECT_GE(AtomizerGetStreamInfo(0) >> 16, 60u);
  EXPECT_EQ(Slot(300), nullptr);  // ended normally after the nested streams
}

TEST_F(StreamTableTest, CloseCodesAndTheirNotifications) {
  int object = 0;
  struct Case {
    const char* name;
    Bytes atoms;
    Answer answer;
    uint32_t code;
  };
  const Case cases[] = {
      {"end of stream", Cat({Uni(UNI_START_STREAM), Uni(UNI_END_STREAM)}), {ATOM_RC_VALUE, 0}, STREAM_CLOSE_NORMAL},
      {"handler closes", Cat({Uni(UNI_START_STREAM), Rec(1, 1), Rec(1, 2)}), {ATOM_RC_CLOSE, 0}, STREAM_CLOSE_NORMAL},
      {"handler fails", Cat({Uni(UNI_START_STREAM), Rec(1, 1), Rec(1, 2)}), {ATOM_RC_ERROR, 0}, STREAM_CLOSE_ABORT},
      {"abort itself", Cat({Uni(UNI_START_STREAM), Uni(UNI_ABORT_STREAM)}), {ATOM_RC_VALUE, 0}, STREAM_CLOSE_NORMAL},
  };
  for (const Case& c : cases) {
    Tool().notes.clear();
    Tool().got.clear();
    Tool().script.clear();
    Script(1, 1, {c.answer});
    const uint32_t sid = GetSid();
    uint32_t status = 0;
    AtomizerStream(c.atoms.data(), QelWordOf(&object), 0, 0, static_cast<uint32_t>(c.atoms.size()), 0, 0, 0,
                   &status, sid);
    EXPECT_EQ(Slot(sid), nullptr) << c.name;
    auto closed = NotesOf(NOTIFY_STREAM_CLOSED);
    auto ended = NotesOf(NOTIFY_STREAM_ENDED);
    ASSERT_EQ(closed.size(), 1u) << c.name;
    ASSERT_EQ(ended.size(), 1u) << c.name;
    EXPECT_EQ(closed[0][2], sid) << c.name;
    EXPECT_EQ(closed[0][3], QelWordOf(&object)) << c.name;
    EXPECT_EQ(closed[0][4], c.code) << c.name;
    EXPECT_EQ(ended[0], (std::vector<QelWord>{NOTIFY_STREAM_ENDED, sid, c.code})) << c.name;
    // Nothing after the closing atom is delivered.
    EXPECT_LE(Tool().got.size(), 1u) << c.name;
  }
}

TEST_F(StreamTableTest, ClosedChildHandsItsObjectToTheParent) {
  int object = 0;
  SendAT(400, Uni(UNI_START_STREAM));
  const Bytes child = Cat({Uni(UNI_START_STREAM), Uni(UNI_END_STREAM)});
  uint32_t status = 0;
  AtomizerStream(child.data(), QelWordOf(&object), 0, 400, static_cast<uint32_t>(child.size()), 0, 0, 0, &status, 0);
  EXPECT_EQ(AtomizerGetObject(nullptr, 400), QelWordOf(&object));
  EXPECT_EQ(AtomizerFindSIDFromObj(QelWordOf(&object)), 400u);
  // An object that is not writable memory is dropped.
  auto* s = Slot(400);
  s->object = 0x10;
  EXPECT_EQ(AtomizerGetObject(s, 0), 0u);
}

TEST_F(StreamTableTest, ObjectEventBindsAnObject) {
  int object = 0;
  SendAT(401, Uni(UNI_START_STREAM));
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_STREAM, TOOL_BROADCAST, STREAM_EVENT_OBJECT, &rc, 3, 0, 401, &object);
  EXPECT_EQ(AtomizerGetObject(nullptr, 401), QelWordOf(&object));
}

// The check of a bound object: memory a module registered as kept writable
// passes without asking the system; anything else is asked about, and what
// is not writable (unmapped, read-only, a registered range removed and
// unmapped since) is dropped, whether bound for the first time or again.
TEST_F(StreamTableTest, ObjectCheckDropsWhatIsNotWritable) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* pages = static_cast<uint8_t*>(mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  uint8_t* const registered = pages;
  uint8_t* const readOnly = pages + page;
  uint8_t* const unmapped = pages + 2 * page;
  uint8_t* const stale = pages + 3 * page;
  ASSERT_EQ(mprotect(readOnly, page, PROT_READ), 0);
  ASSERT_EQ(munmap(unmapped, page), 0);
  ASSERT_EQ(AtomizerAddObjectMemory(registered, page), 1u);
  ASSERT_EQ(AtomizerAddObjectMemory(stale, page), 1u);
  // Ranges that would overlap one already there, or are empty, are refused.
  EXPECT_EQ(AtomizerAddObjectMemory(registered + 8, 8), 0u);
  EXPECT_EQ(AtomizerAddObjectMemory(registered - 8, 16), 0u);
  EXPECT_EQ(AtomizerAddObjectMemory(registered, 0), 0u);
  EXPECT_EQ(AtomizerAddObjectMemory(nullptr, 8), 0u);

  SendAT(402, Uni(UNI_START_STREAM));
  auto bind = [](const void* object) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_STREAM, TOOL_BROADCAST, STREAM_EVENT_OBJECT, &rc, 3, 0, 402, object);
    return AtomizerGetObject(nullptr, 402);
  };
  int local = 0;
  struct Case {
    const char* what;
    const void* object;
    bool kept;
  };
  const Case cases[] = {
      {"writable, not registered", &local, true},
      {"registered", registered + 16, true},
      {"last byte registered", registered + page - 1, true},
      {"stale range, still registered", stale, true},
      {"read-only", readOnly, false},
      {"unmapped", unmapped, false},
      {"low address", reinterpret_cast<void*>(0x10), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bind(c.object), c.kept ? QelWordOf(c.object) : 0u) << c.what;
    // The handler of the next atom gets the same answer.
    Tool().got.clear();
    SendAT(402, Rec(1, 1));
    ASSERT_EQ(Tool().got.size(), 1u) << c.what;
    EXPECT_EQ(Tool().got[0].object, c.kept ? QelWordOf(c.object) : 0u) << c.what;
  }
  // The stale range leaves the registry and its memory goes: the same
  // object bound again is asked about afresh and dropped.
  EXPECT_EQ(bind(stale), QelWordOf(stale));
  AtomizerRemoveObjectMemory(stale);
  ASSERT_EQ(munmap(stale, page), 0);
  EXPECT_EQ(bind(stale), 0u);
  AtomizerRemoveObjectMemory(registered);
  munmap(registered, 2 * page);
}

}  // namespace
}  // namespace atomtest

namespace atomtest {
namespace {

// A handler that closes its own stream and opens another in the freed slot.
void CloseOwnAndReuse(const Delivery& d, StreamSlot*) {
  if (d.atom != 1) return;
  AtomizerCloseStream(nullptr, d.sid);
  SendAT(501, Cat({Uni(UNI_START_STREAM), Rec(2, 7)}));
}

TEST_F(StreamTableTest, HandlerClosingItsStreamEndsTheParseThere) {
  Tool().hook = CloseOwnAndReuse;
  SendAT(500, Cat({Uni(UNI_START_STREAM), Rec(1, 1), Rec(1, 2), Rec(1, 3)}));
  std::vector<std::pair<int, uint32_t>> got;
  for (const Delivery& d : Tool().got) got.push_back({d.atom, d.sid});
  // Atom 2 of stream 500 never reaches stream 501, which took the slot.
  EXPECT_EQ(got, (std::vector<std::pair<int, uint32_t>>{{1, 500}, {7, 501}}));
  EXPECT_EQ(Slot(500), nullptr);
  ASSERT_NE(Slot(501), nullptr);
  EXPECT_EQ(Slot(501)->open, 1u);
}

}  // namespace
}  // namespace atomtest

namespace atomtest {
namespace {

QelWord g_mipAnswer;
int g_activeForm;
std::vector<QelWord> g_idleEvents;
QelWord Mip(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != 2) return 0;
  *result = 0;  // the mail tool leaves its result code at 0
  return g_mipAnswer;
}
QelWord Display(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg != 267 || nargs < 1 || args[0] != 32) return 0;
  *result = 1;
  return QelWordOf(&g_activeForm);
}
QelWord Events(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == EVENT_IDLE_TIMEOUT && nargs == 4) g_idleEvents.push_back(args[2]);
  return 0;
}

TEST_F(StreamTableTest, IdleTimeoutGoesToTheActiveFormUnlessTheMailToolTakesIt) {
  static bool registered = false;
  if (!registered) {
    ToolRegister(TOOL_CLASS_MSG, SVC_MIP, Mip, "test", 0);
    ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, Display, "test", 0);
    ToolRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, Events, "test", 0);
    registered = true;
  }
  struct Case {
    bool online;
    QelWord mip;
    size_t events;
  };
  const Case cases[] = {{false, 0, 0}, {true, 1, 0}, {true, 0, 1}};
  for (const Case& c : cases) {
    Broadcast(c.online ? NOTIFY_ONLINE : NOTIFY_OFFLINE);
    g_mipAnswer = c.mip;
    g_idleEvents.clear();
    Broadcast(NOTIFY_IDLE);
    ASSERT_EQ(g_idleEvents.size(), c.events);
    if (c.events != 0) {
      EXPECT_EQ(g_idleEvents[0], QelWordOf(&g_activeForm));
    }
  }
}

}  // namespace
}  // namespace atomtest
