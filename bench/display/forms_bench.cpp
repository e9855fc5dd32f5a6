// A form of 10,000 list entries from one host packet to form objects,
// beside the atom-stream engine delivering the same packet to handlers of
// protocols 1 and 16 that do nothing, in the same run. The display tool
// should stay within 10 times the engine alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "headless_tool.h"
#include "qel/atoms.h"
#include "qelform.h"
#include "qelwire.h"

namespace {

constexpr int kEntries = 10000;
constexpr uint32_t kFormGid = 0x00207000;

// One atom in the long form: protocol, atom, length (one byte below 0x80,
// else two with the top bit set), data.
void Atom(std::vector<uint8_t>& out, uint8_t protocol, uint8_t atom, const std::string& data) {
  out.push_back(protocol);
  out.push_back(atom);
  if (data.size() < 0x80) {
    out.push_back(uint8_t(data.size()));
  } else {
    out.push_back(uint8_t(0x80 | (data.size() >> 8)));
    out.push_back(uint8_t(data.size()));
  }
  out.insert(out.end(), data.begin(), data.end());
}

std::string U32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// "AT", two SID bytes, then the stream: a form window holding a list whose
// entries are started, titled and sized one by one.
const std::vector<uint8_t>& Packet() {
  static const std::vector<uint8_t> packet = [] {
    std::vector<uint8_t> p = {'A', 'T', 0x01, 0x00};
    Atom(p, 0, 1, "\x01");                      // start the stream, protocol 1
    Atom(p, 1, 22, U32(kFormGid));              // preset GID
    Atom(p, 1, 0, std::string("\x01") + "Entries");
    Atom(p, 1, 0, std::string("\x04") + "List");
    for (int i = 0; i < kEntries; ++i) {
      Atom(p, 1, 51, U32(uint32_t(i) + 1));     // preset RID
      Atom(p, 1, 0, "\x06" "Entry " + std::to_string(i));
      Atom(p, 16, 15, std::string("\x00\x64", 2));  // width
      Atom(p, 1, 2, "");
    }
    Atom(p, 1, 2, "");
    Atom(p, 1, 2, "");
    Atom(p, 0, 2, "");                          // end the stream
    p.push_back(0);                             // the byte after the stream
    return p;
  }();
  return packet;
}

QelWord Nothing(uint32_t, uint32_t* result, uint32_t, const QelWord*) {
  *result = ATOM_RC_VALUE;
  return 0;
}

void Deliver() {
  const std::vector<uint8_t>& p = Packet();
  QelwireDeliverPacket(p.data(), uint32_t(p.size()));
}

void BM_EngineAlone(benchmark::State& state) {
  headless::StartDisplayTool();
  // At the head of the chains: the atoms stop here.
  ToolRegister(TOOL_CLASS_ATOM, 1, Nothing, "bench", 1);
  ToolRegister(TOOL_CLASS_ATOM, 16, Nothing, "bench", 1);
  for (auto _ : state) Deliver();
  ToolUnRegister(TOOL_CLASS_ATOM, 1, Nothing);
  ToolUnRegister(TOOL_CLASS_ATOM, 16, Nothing);
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_DisplayTool(benchmark::State& state) {
  headless::StartDisplayTool();
  for (auto _ : state) {
    Deliver();
    state.PauseTiming();
    if (QelformFindByGid(kFormGid, nullptr) == nullptr) state.SkipWithError("no form was built");
    headless::TakeDownForms();
    DispatchPostMsgHandler();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_EngineAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DisplayTool)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
