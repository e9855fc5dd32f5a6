// A test tool for the atom-stream engine's tests: it records every atom it
// receives on protocols 1 to 127 and answers the result codes a test scripts,
// and a fixture that restarts the engine with a known SID range.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/gid_names.h"
#include "qel/services.h"

namespace atomtest {

constexpr uint32_t kSidLow = 0x60000000, kSidHigh = 0x6000FFFF;

struct Delivery {
  uint16_t protocol;
  uint16_t atom;
  std::string data;
  uint32_t sid;
  bool zeroAfter;  // the byte after the data was 0
  QelWord value;   // the stream value handed in
  QelWord object;  // the object handed in
  bool operator==(const Delivery& o) const {
    return protocol == o.protocol && atom == o.atom && data == o.data && sid == o.sid;
  }
};

struct Answer {
  uint32_t code;
  QelWord value;
};

struct ToolState {
  std::vector<Delivery> got;
  // Scripted answers per (protocol, atom), used in order; then the default.
  std::map<std::pair<uint16_t, uint16_t>, std::deque<Answer>> script;
  Answer fallback{ATOM_RC_VALUE, 0};
  // Protocols on which the tool passes (another handler may take the atom).
  std::vector<uint16_t> passing;
  bool rangeKnown = true;
  uint32_t sidLow = kSidLow, sidHigh = kSidHigh;
  // Called for every atom before answering (may be empty).
  void (*hook)(const Delivery&, StreamSlot*) = nullptr;
  std::vector<std::vector<QelWord>> notes;  // (notification, args...) seen
};

inline ToolState& Tool() {
  static ToolState state;
  return state;
}

inline QelWord RecordAtom(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (nargs < ATOM_MSG_ARG_COUNT) return 0;
  auto* slot = reinterpret_cast<StreamSlot*>(args[ATOM_MSG_SLOT]);
  const auto* data = reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]);
  const uint32_t length = args[ATOM_MSG_LENGTH] & 0xFFFF;
  Delivery d{static_cast<uint16_t>(AtomizerGetProtocol(slot, 0) & 0xFFFF), static_cast<uint16_t>(msg),
             std::string(reinterpret_cast<const char*>(data), length), static_cast<uint32_t>(args[ATOM_MSG_SID]),
             data[length] == 0, args[ATOM_MSG_VALUE], args[ATOM_MSG_OBJECT]};
  EXPECT_EQ(args[ATOM_MSG_LENGTH] >> 16, msg);
  ToolState& t = Tool();
  for (uint16_t p : t.passing) {
    if (p == d.protocol) return 0;
  }
  t.got.push_back(d);
  if (t.hook != nullptr) t.hook(d, slot);
  Answer a = t.fallback;
  auto it = t.script.find({d.protocol, d.atom});
  if (it != t.script.end() && !it->second.empty()) {
    a = it->second.front();
    it->second.pop_front();
  }
  *result = a.code;
  return a.value;
}

// Answers the SID range while the test says it is known.
inline QelWord FormsValues(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (msg != MSG_FORMS_GET_VALUE || nargs < 1 || !Tool().rangeKnown) return 0;
  if (args[0] == GID_SID_RANGE_LOW) {
    *result = 1;
    return Tool().sidLow;
  }
  if (args[0] == GID_SID_RANGE_HIGH) {
    *result = 1;
    return Tool().sidHigh;
  }
  return 0;
}

inline QelWord Notes(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  std::vector<QelWord> note{msg};
  for (uint32_t i = 0; i < nargs && args != nullptr; ++i) note.push_back(args[i]);
  Tool().notes.push_back(note);
  return 0;
}

inline void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int16_t p = 1; p < 128; ++p) ToolRegister(TOOL_CLASS_ATOM, p, RecordAtom, "test", 0);
  ToolRegister(TOOL_CLASS_MSG, SVC_FORMS, FormsValues, "test", 1);
  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, Notes, "test", 0);
}

inline uint32_t Broadcast(uint16_t notification, std::vector<QelWord> args = {}) {
  uint32_t rc = 0;
  ToolSendList(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, static_cast<uint32_t>(args.size()),
               args.empty() ? nullptr : args.data());
  return rc;
}

// Notifications of one number seen since the test began.
inline std::vector<std::vector<QelWord>> NotesOf(uint16_t notification) {
  std::vector<std::vector<QelWord>> out;
  for (const auto& n : Tool().notes) {
    if (n[0] == notification) out.push_back(n);
  }
  return out;
}

using Bytes = std::vector<uint8_t>;

// A long-form (style 0) record.
inline Bytes Rec(uint8_t protocol, uint8_t atom, const Bytes& data = {}) {
  Bytes out{protocol, atom};
  if (data.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(data.size()));
  } else {
    out.push_back(static_cast<uint8_t>(0x80 | (data.size() >> 8)));
    out.push_back(static_cast<uint8_t>(data.size()));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
inline Bytes Uni(uint8_t atom, const Bytes& data = {}) { return Rec(0, atom, data); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

// Sends a token "AT" (2 SID bytes) for sid with the atoms and a trailing
// byte; the token's answer code.
inline uint32_t SendAT(uint16_t sid, const Bytes& atoms, QelWord* value = nullptr) {
  Bytes payload{static_cast<uint8_t>(sid >> 8), static_cast<uint8_t>(sid)};
  payload.insert(payload.end(), atoms.begin(), atoms.end());
  payload.push_back(0xEE);
  uint32_t rc = 0;
  const QelWord v = ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, payload.data(),
                                payload.size());
  if (value != nullptr) *value = v;
  return rc;
}

inline void Script(uint16_t protocol, uint16_t atom, std::initializer_list<Answer> answers) {
  auto& q = Tool().script[{protocol, atom}];
  q.insert(q.end(), answers.begin(), answers.end());
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOnce();
    AtomizerEnd();
    ASSERT_EQ(AtomizerInit(), 0);
    Tool() = ToolState{};
    Broadcast(NOTIFY_START_STAGE1);
    Tool().notes.clear();
  }
  void TearDown() override {
    Tool().hook = nullptr;
    AtomizerEnd();
    AtomizerInit();
    DispatchPostMsgHandler();
  }
  static StreamSlot* Slot(uint32_t sid) { return AtomizerGetSIDPointer(nullptr, sid); }
};

}  // namespace atomtest
