// The message bus: chain order, claims, restarts, intercepts, unregistering
// and registering during a walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/bus.h"
#include "qel/global_env.h"

namespace {

// Each test uses its own class number, so registrations of one test never
// reach another (the bus only grows while the library is loaded).
uint16_t g_nextClass = 100;

std::string g_trace;

// A handler that appends its tag to g_trace and leaves the code it is told.
template <char Tag, uint32_t Code, QelWord Value>
QelWord Tagged(uint32_t, uint32_t* result, uint32_t, const QelWord*) {
  g_trace += Tag;
  *result = Code;
  return Value;
}

TEST(Bus, SendToUnregisteredPairLeavesResultAsPreset) {
  uint32_t result = 1234;
  EXPECT_EQ(ToolSendMsg(g_nextClass++, 99, 1, &result, 0), 0u);
  EXPECT_EQ(result, 1234u);
  // Class 0 is never dispatched, even with a handler on it.
  ASSERT_EQ(ToolRegister(0, 5, Tagged<'z', 7, 9>, "t", 0), 1u);
  g_trace.clear();
  EXPECT_EQ(ToolSendMsg(0, 5, 1, &result, 0), 0u);
  EXPECT_EQ(result, 1234u);
  EXPECT_EQ(g_trace, "");
}

TEST(Bus, LastDispatchRecordNamesEveryAttempt) {
  uint32_t result = 0;
  ToolSendMsg(77, 1234, 56, &result, 0);
  EXPECT_EQ(GetLastDispClass(), 77);
  EXPECT_EQ(GetLastDispProtocol(), 1234);
  EXPECT_EQ(GetLastDispAtom(), 56);
}

struct ChainCase {
  const char* name;
  // Handlers registered in order: (tag, code, atHead).
  std::vector<std::pair<ToolHandlerProc, uint32_t>> handlers;
  const char* expectedTrace;
  uint32_t expectedResult;
  QelWord expectedValue;
};

TEST(Bus, ChainWalkTable) {
  const ChainCase cases[] = {
      {"all pass: last value, result 0",
       {{Tagged<'a', 0, 1>, 0}, {Tagged<'b', 0, 2>, 0}}, "ab", 0, 2},
      {"head registration runs first",
       {{Tagged<'a', 0, 1>, 0}, {Tagged<'b', 0, 2>, 0}, {Tagged<'h', 0, 3>, 1}}, "hab", 0, 2},
      {"claim with 7 stops the walk",
       {{Tagged<'a', 7, 42>, 0}, {Tagged<'b', 0, 2>, 0}}, "a", 7, 42},
      {"any code other than 0 and 13 claims",
       {{Tagged<'a', 0, 1>, 0}, {Tagged<'b', 5, 55>, 0}, {Tagged<'c', 0, 3>, 0}}, "ab", 5, 55},
  };
  for (const ChainCase& c : cases) {
    uint16_t cls = g_nextClass++;
    for (auto& [fn, atHead] : c.handlers) ASSERT_EQ(ToolRegister(cls, 3, fn, "t", atHead), 1u);
    g_trace.clear();
    uint32_t result = 99;
    QelWord value = ToolSendMsg(cls, 3, 1, &result, 0);
    EXPECT_EQ(g_trace, c.expectedTrace) << c.name;
    EXPECT_EQ(result, c.expectedResult) << c.name;
    EXPECT_EQ(value, c.expectedValue) << c.name;
  }
}

TEST(Bus, ClaimRecordsLastHoldValue) {
  uint16_t cls = g_nextClass++;
  ToolRegister(cls, 1, Tagged<'a', 7, 4242>, "t", 0);
  uint32_t result = 0;
  ToolSendMsg(cls, 1, 1, &result, 0);
  EXPECT_EQ(DispatchLastHoldRC(), 4242u);
}

int g_restarts = 0;
QelWord RestartOnce(uint32_t, uint32_t* result, uint32_t, const QelWord*) {
  g_trace += 'r';
  *result = g_restarts++ == 0 ? TOOL_RC_RESTART : TOOL_RC_PASS;
  return 0;
}

TEST(Bus, RestartWalksTheChainAgainFromItsHead) {
  uint16_t cls = g_nextClass++;
  ToolRegister(cls, 1, Tagged<'a', 0, 1>, "t", 0);
  ToolRegister(cls, 1, RestartOnce, "t", 0);
  ToolRegister(cls, 1, Tagged<'b', 0, 2>, "t", 0);
  g_trace.clear();
  g_restarts = 0;
  uint32_t result = 0;
  EXPECT_EQ(ToolSendMsg(cls, 1, 1, &result, 0), 2u);
  EXPECT_EQ(g_trace, "ararb");
  EXPECT_EQ(result, 0u);
}

TEST(Bus, UnregisterOnlyHandlerLeavesAPassingRecord) {
  uint16_t cls = g_nextClass++;
  ToolRegister(cls, 1, Tagged<'a', 7, 1>, "t", 0);
  EXPECT_EQ(ToolUnRegister(cls, 1, Tagged<'a', 7, 1>), 1u);
  EXPECT_EQ(ToolUnRegister(cls, 1, Tagged<'a', 7, 1>), 0u);
  uint32_t result = 99;
  EXPECT_EQ(ToolSendMsg(cls, 1, 1, &result, 0), 0u);
  EXPECT_EQ(result, 0u);  // the null handler passed; not TOOL_RC_NOHANDLER
}

QelWord InterceptSeesProtocol(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  g_trace += "i" + std::to_string(msg) + ":" + std::to_string(nargs) + (args == nullptr ? "" : "!");
  *result = TOOL_RC_PASS;
  return 0;
}

TEST(Bus, InterceptSeesMessageAndProtocolOnly) {
  uint16_t cls = g_nextClass++;
  ToolRegister(cls, 300, Tagged<'a', 0, 1>, "t", 0);
  ToolRegisterIntercept(cls, 300, InterceptSeesProtocol);
  g_trace.clear();
  uint32_t result = 0;
  ToolSendMsg(cls, 300, 8, &result, 2, 11, 22);
  EXPECT_EQ(g_trace, "i8:300a");
}

// Arguments of mixed kinds arrive as full words.
QelWord EchoArgs(uint32_t, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  g_trace.clear();
  for (uint32_t i = 0; i < nargs; ++i) g_trace += std::to_string(static_cast<intptr_t>(args[i])) + ",";
  return nargs;
}

TEST(Bus, ArgumentsArriveAsWords) {
  uint16_t cls = g_nextClass++;
  ToolRegister(cls, TOOL_BROADCAST, EchoArgs, "t", 0);
  uint32_t result = 0;
  int negative = -5;
  EXPECT_EQ(ToolSendMsg(cls, TOOL_BROADCAST, 1, &result, 3, negative, 7u, static_cast<void*>(nullptr)), 3u);
  EXPECT_EQ(g_trace, "-5,7,0,");
}

// Registration during a walk: a tail record is reached by the same walk, a
// head record only after a restart.
QelWord RegistersDuringWalk(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  g_trace += 'w';
  ToolRegister(static_cast<uint16_t>(msg), 1, Tagged<'t', 0, 5>, "t", 0);
  ToolRegister(static_cast<uint16_t>(msg), 1, Tagged<'h', 0, 6>, "t", 1);
  ToolUnRegister(static_cast<uint16_t>(msg), 1, RegistersDuringWalk);
  *result = TOOL_RC_PASS;
  return 0;
}

TEST(Bus, RegistrationDuringAWalk) {
  uint16_t cls = g_nextClass++;
  ToolRegister(cls, 1, RegistersDuringWalk, "t", 0);
  g_trace.clear();
  uint32_t result = 0;
  EXPECT_EQ(ToolSendMsg(cls, 1, cls, &result, 0), 5u);
  EXPECT_EQ(g_trace, "wt");
  g_trace.clear();
  ToolSendMsg(cls, 1, cls, &result, 0);
  EXPECT_EQ(g_trace, "ht");
}

// Re-entrant sends from a handler.
QelWord Reenters(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  g_trace += 'o';
  uint32_t inner = 0;
  QelWord v = ToolSendMsg(static_cast<uint16_t>(msg), 2, 0, &inner, 0);
  *result = 3;
  return v + 1;
}

TEST(Bus, HandlerMaySendAgain) {
  uint16_t cls = g_nextClass++;
  ToolRegister(cls, 1, Reenters, "t", 0);
  ToolRegister(cls, 2, Tagged<'i', 9, 40>, "t", 0);
  g_trace.clear();
  uint32_t result = 0;
  EXPECT_EQ(ToolSendMsg(cls, 1, cls, &result, 0), 41u);
  EXPECT_EQ(g_trace, "oi");
  EXPECT_EQ(result, 3u);
}

// Protocols that share a lookup page, lie in pages of their own, or are
// negative reach only their own chain, and the same protocol in another
// class is another chain.
TEST(Bus, EachProtocolReachesOnlyItsOwnChain) {
  const uint16_t cls = g_nextClass++, other = g_nextClass++;
  ToolRegister(cls, 0, Tagged<'a', 9, 1>, "t", 0);
  ToolRegister(cls, 255, Tagged<'b', 9, 2>, "t", 0);
  ToolRegister(cls, 256, Tagged<'c', 9, 3>, "t", 0);
  ToolRegister(cls, 0x7FFF, Tagged<'d', 9, 4>, "t", 0);
  ToolRegister(cls, -1, Tagged<'e', 9, 5>, "t", 0);
  ToolRegister(other, 256, Tagged<'f', 9, 6>, "t", 0);
  const struct {
    uint16_t cls;
    int16_t protocol;
    QelWord value;
    const char* trace;
  } cases[] = {
      {cls, 0, 1, "a"},     {cls, 255, 2, "b"},  {cls, 256, 3, "c"},     {cls, 0x7FFF, 4, "d"},
      {cls, -1, 5, "e"},    {other, 256, 6, "f"}, {cls, 1, 0, ""},        {cls, 257, 0, ""},
      {cls, -2, 0, ""},     {other, 0, 0, ""},    {other, 255, 0, ""},
  };
  for (const auto& c : cases) {
    g_trace.clear();
    uint32_t result = 1234;
    EXPECT_EQ(ToolSendMsg(c.cls, c.protocol, 1, &result, 0), c.value) << c.protocol;
    EXPECT_EQ(g_trace, c.trace) << c.protocol;
    EXPECT_EQ(result, c.value != 0 ? 9u : 1234u) << c.protocol;
  }
}

TEST(GlobalEnvRecord, ZeroedBeforeTheProgramFillsIt) {
  GlobalEnv* env = GetGlobalEnv();
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->hwndFrame, nullptr);
  EXPECT_EQ(env->appTitle[0], '\0');
  EXPECT_EQ(env->startStage, 0);
  EXPECT_NE(env->hInstance, nullptr);
}

}  // namespace
