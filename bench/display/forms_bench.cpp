// A form of 10,000 list entries from one host packet to form objects,
// beside the atom-stream engine delivering the same packet to handlers of
// protocols 1 and 16 that do nothing, the two taking turns (turns.h). The
// display tool should stay within 10 times the engine alone. Both sides
// pass one gate at the head of the chains that decides who takes the
// atoms.
//
// A second row delivers the packet to handlers that do nothing but bind
// the stream to an object at each object start and back to its parent at
// each end, as building a form does, with two records of the form store as
// the objects: the engine checks each newly bound object before handing it
// on, and this is what the display tool's row pays for it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "headless_tool.h"
#include "qel/atoms.h"
#include "qelform.h"
#include "qelwire.h"
#include "turns.h"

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

// The parent and child objects the binding handlers alternate between.
QelWord g_parent = 0;
QelWord g_child = 0;

// As Nothing, and the stream's object becomes the child at an object start
// (atom 0 of protocol 1) and the parent again at an object end (atom 2).
QelWord Bind(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = ATOM_RC_VALUE;
  if (nargs < ATOM_MSG_ARG_COUNT || (msg != 0 && msg != 2)) return 0;
  uint32_t rc = TOOL_RC_PASS;
  ToolSendMsg(TOOL_CLASS_STREAM, TOOL_BROADCAST, STREAM_EVENT_OBJECT, &rc, 3, QelWord{0}, args[ATOM_MSG_SID],
              msg == 0 ? g_child : g_parent);
  return 0;
}

void Deliver() {
  const std::vector<uint8_t>& p = Packet();
  QelwireDeliverPacket(p.data(), uint32_t(p.size()));
}

// The timed part of the display tool's turn, a function of its own so that
// a profiler can be told to count only it.
// (Each counts its calls, so that the two are not folded into one.)
volatile int g_displayDeliveries = 0, g_engineDeliveries = 0;
__attribute__((noinline)) void DeliverToDisplay() {
  g_displayDeliveries = g_displayDeliveries + 1;
  Deliver();
}

// Who takes the atoms of protocols 1 and 16 this turn. A gate at the head
// of both chains, registered once (a handler taken off the bus leaves an
// empty record in its chain, which every later atom would walk), hands them
// on to the display tool or stops them itself.
enum class Taker { kDisplay, kNothing, kBind };
Taker g_taker = Taker::kDisplay;

QelWord Gate1(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  switch (g_taker) {
    case Taker::kNothing: return Nothing(msg, result, nargs, args);
    case Taker::kBind: return Bind(msg, result, nargs, args);
    default: *result = TOOL_RC_PASS; return 0;
  }
}
QelWord Gate16(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (g_taker != Taker::kDisplay) return Nothing(msg, result, nargs, args);
  *result = TOOL_RC_PASS;
  return 0;
}

// One delivery to handlers that stop the atoms.
__attribute__((noinline)) void DeliverToEngine() {
  g_engineDeliveries = g_engineDeliveries + 1;
  Deliver();
}

double EngineTurn(Taker taker) {
  g_taker = taker;
  const turns::Stopwatch watch;
  DeliverToEngine();
  const double ms = watch.Ms();
  g_taker = Taker::kDisplay;
  return ms;
}

// The display tool builds the form; it is taken down again untimed.
double DisplayTurn() {
  const turns::Stopwatch watch;
  DeliverToDisplay();
  const double ms = watch.Ms();
  if (QelformFindByGid(kFormGid, nullptr) == nullptr) {
    std::fprintf(stderr, "no form was built\n");
    std::exit(1);
  }
  headless::TakeDownForms();
  DispatchPostMsgHandler();
  return ms;
}

}  // namespace

int main() {
  headless::StartDisplayTool();
  // Two records of the form store: what a form's objects are.
  FormObject* parent = QelformNewObject(0, 0);
  FormObject* child = QelformNewObject(0, 0);
  if (parent == nullptr || child == nullptr) return 1;
  g_parent = QelWordOf(parent);
  g_child = QelWordOf(child);
  ToolRegister(TOOL_CLASS_ATOM, 1, Gate1, "bench", 1);
  ToolRegister(TOOL_CLASS_ATOM, 16, Gate16, "bench", 1);
  turns::PrintHeader("a form of 10,000 list entries from one host packet");
  turns::PrintRow("display tool, vs the engine alone", turns::Race(DisplayTurn, [] { return EngineTurn(Taker::kNothing); }, 5),
                  10);
  turns::PrintRow("engine binding store objects, vs the engine alone",
                  turns::Race([] { return EngineTurn(Taker::kBind); }, [] { return EngineTurn(Taker::kNothing); }, 5));
  QelformDestroy(child);
  QelformDestroy(parent);
  return 0;
}
