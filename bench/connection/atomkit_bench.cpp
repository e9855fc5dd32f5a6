// Atoms through AtomKit beside a hand-written switch handler, in the same
// run: the same packets (numbers, flags, texts, bare atoms and atoms no row
// knows) go to protocol 21, interpreted by an AtomKit table, and to
// protocol 22, interpreted by a switch that decodes the data the same way
// and calls the same functions. Both through the real atom-stream engine,
// and both called directly with the engine's argument words; the two ways
// take turns.

#include <cstdio>
#include <random>
#include <vector>

#include "../common/ratio_timer.h"
#include "atomkit.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/gid.h"

namespace {

uint64_t g_sum;

// The work of each atom, shared by both ways.
void OnNone(AtomKitContext*) { g_sum += 1; }
void OnNumber(AtomKitContext*, uint32_t n) { g_sum += n; }
void OnData(AtomKitContext*, const uint8_t* d) { g_sum += d != nullptr ? d[0] : 0; }
void OnDataLen(AtomKitContext*, const uint8_t* d, uint16_t n) { g_sum += n != 0 ? d[n - 1] : 0; }

const AtomKitRow kRows[] = {
    AtomKitRowNone(1, OnNone),   AtomKitRowNumber(2, ATOM_ARG_NUMBER, OnNumber), AtomKitRowNumber(3, ATOM_ARG_BOOL, OnNumber),
    AtomKitRowData(4, OnData),   AtomKitRowDataLen(5, OnDataLen),                 AtomKitRowEnd()};

// The hand-written way: one switch over the atom number.
QelWord SwitchHandler(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (nargs < ATOM_MSG_ARG_COUNT) return 0;
  const auto* data = reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]);
  const auto length = static_cast<uint16_t>(args[ATOM_MSG_LENGTH]);
  AtomKitContext* c = nullptr;
  *result = ATOM_RC_VALUE;
  switch (atom) {
    case 1: OnNone(c); break;
    case 2: OnNumber(c, length != 0 ? GetAtomBytes(data, 0, length) : 0); break;
    case 3: OnNumber(c, length != 0 && GetAtomBytes(data, 0, length) != 0 ? 1 : 0); break;
    case 4: OnData(c, length != 0 ? data : nullptr); break;
    case 5: OnDataLen(c, data, length); break;
    default: *result = ATOM_RC_PASS; break;
  }
  return args[ATOM_MSG_VALUE];
}

// The atoms' records (long form) for one protocol, cut into packets: one
// stream of its own from its start to its end.
std::vector<std::vector<uint8_t>> Packets(uint8_t protocol, size_t* atoms) {
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> cur{0x00, protocol, 0x00, 0x01, 0x01, protocol};
  *atoms = 1;
  for (int i = 0; i < 20000; ++i) {
    const uint8_t atom = static_cast<uint8_t>(1 + rng() % 6);  // 6: no row
    const uint8_t n = atom == 1 ? 0 : atom == 4 || atom == 5 ? static_cast<uint8_t>(4 + rng() % 30) : 2;
    cur.insert(cur.end(), {protocol, atom, n});
    for (uint8_t k = 0; k < n; ++k) cur.push_back(static_cast<uint8_t>(rng()));
    ++*atoms;
    if (cur.size() > 500) {
      cur.push_back(0);
      packets.push_back(cur);
      cur.assign({0x00, protocol});
    }
  }
  cur.insert(cur.end(), {0x00, 0x02, 0x00});  // UNI_END_STREAM
  cur.push_back(0);
  packets.push_back(cur);
  return packets;
}

// A sink for the atoms no row knows, so the engine never closes the stream.
QelWord Tail(uint32_t, uint32_t* result, uint32_t, const QelWord* args) {
  *result = ATOM_RC_VALUE;
  return args[ATOM_MSG_VALUE];
}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  AtomKitRegisterTable(21, kRows, nullptr);
  ToolRegister(TOOL_CLASS_ATOM, 21, Tail, "bench", 0);
  ToolRegister(TOOL_CLASS_ATOM, 22, SwitchHandler, "bench", 0);
  ToolRegister(TOOL_CLASS_ATOM, 22, Tail, "bench", 0);
}

void ThroughEngine(const std::vector<std::vector<uint8_t>>& packets) {
  for (const auto& p : packets) {
    uint32_t rc = 0;
    ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, p.data(), p.size());
  }
}

// The handlers alone, called with the engine's argument words for one
// open stream (so the table and context lookups are what is measured).
struct DirectAtoms {
  StreamSlot* slot = nullptr;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> atoms;
  DirectAtoms() {
    uint32_t rc = 0;
    const std::vector<uint8_t> start{0x00, 0x2B, 0x00, 0x01, 0x01, 21, 0};
    ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, start.data(), start.size());
    slot = AtomizerGetSIDPointer(nullptr, 0x2B);
    std::mt19937 rng(5);
    for (int i = 0; i < 4096; ++i) {
      const uint32_t atom = 1 + rng() % 6;
      std::vector<uint8_t> data(atom == 1 ? 0 : 2 + rng() % 20);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      data.push_back(0);
      atoms.emplace_back(atom, data);
    }
  }
  void Run(ToolHandlerProc handler) {
    for (auto& [atom, data] : atoms) {
      const QelWord args[ATOM_MSG_ARG_COUNT] = {reinterpret_cast<QelWord>(slot), reinterpret_cast<QelWord>(data.data()),
                                                (atom << 16) | (data.size() - 1), 0x2B, 0, 0, 0};
      uint32_t result = 0;
      g_sum += handler(atom, &result, ATOM_MSG_ARG_COUNT, args);
    }
  }
};

}  // namespace

int main() {
  Setup();
  size_t atoms = 0;
  const auto kit = Packets(21, &atoms), plain = Packets(22, &atoms);
  std::printf("%zu atoms a stream through the engine; 4096 atoms called directly\n", atoms);
  ratiobench::PrintHeader("switch", ratiobench::Unit::kUs);
  ratiobench::PrintRow("through the engine: AtomKit / switch",
                       ratiobench::Interleaved([&] { ThroughEngine(kit); }, [&] { ThroughEngine(plain); }));
  DirectAtoms direct;
  ratiobench::PrintRow("handlers called directly: AtomKit / switch",
                       ratiobench::Interleaved([&] { direct.Run(AtomKitDispatch); }, [&] { direct.Run(SwitchHandler); }));
  if (g_sum == 0) std::printf("no atom was handled\n");
  return 0;
}
