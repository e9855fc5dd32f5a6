// Modem detection: the ports COM1 to COM4 are probed for a modem and its
// properties, one property (attribute) at a time over every port, each by
// a command-and-answer engine walking the attribute's decision tree; at the
// end one device is reported for each port that has a modem.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "modem_files.h"
#include "port_internal.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/timer_event.h"
#include "qel/trace.h"

namespace qelport {

namespace {

// Runs detection as a state machine on timers, with all of its state in g_det. EnumFunc builds the
// port table and starts IdentifyAttributes, which takes one port per step and, after the last
// port, goes on to the next attribute. Probe opens the port and starts an Engine, whose own timer
// drives EngineTick through the decision tree until RunResult stores the finding and moves to the
// next port. The busy flag keeps the step timer from starting another probe meanwhile. Report, or
// a stop through EnumFunc, sends the end notice and returns g_det to its initial state.
enum : uint32_t {
  STEP_MS = 10,
  BUFFER_SIZE = 8192,
  COMMAND_MAX = 62,
  HANG_UP_WAIT_MS = 1500,
  HANG_UP_ANSWER_MAX = 1023,
  FIRST_SPEED = 57600,
  FLOOR_SPEED = 9600,
  TABLE_SIZE = 5,
  TICK_MIN_MS = 10,
};

// The order carries meaning: steps add one, later attributes depend on what earlier ones found,
// and 1 to 7 index kFiles. Probe also treats those above ATTR_TYPE as plain yes or no questions.
enum Attribute : uint32_t {
  ATTR_START = 0,
  ATTR_PRESENT = 1,
  ATTR_SPEED = 2,
  ATTR_TYPE = 3,
  ATTR_PHONE_LINE = 4,
  ATTR_DTMF = 5,
  ATTR_DIAL9 = 6,
  ATTR_CALL_WAIT = 7,
  ATTR_REPORT = 8,
};

// Indexed by Attribute, hence the null for ATTR_START. ATTR_REPORT is past the end and must not
// reach LoadFile.
const char* const kFiles[] = {nullptr,           "MODEMS\\ATMODEM.DAT", "MODEMS\\SPEED.DAT",
                              "MODEMS\\MODEMID.DAT", "MODEMS\\PHONELIN.DAT", "MODEMS\\DTMF.DAT",
                              "MODEMS\\DIAL9.DAT", "MODEMS\\CALLWAIT.DAT"};

constexpr uint32_t kTouchToneGid = (20u << 24) | 143u;
constexpr uint32_t kOutsideLineGid = (20u << 24) | 144u;
constexpr uint32_t kCallWaitingGid = (20u << 24) | 145u;
constexpr uint32_t kCodeDefaultGid = (20u << 24) | (3u << 16) | 32u;

// A command may occur on several branches of a tree; its stored answer spares the modem a repeat
// within the same run.
struct CacheEntry {
  std::string command;
  std::string answer;
  bool answered;
};

// A matched node whose children are being tried, with the answer as it stood then. If the children
// lead nowhere, the walk resumes at the node's sibling with this buffer.
struct HistoryEntry {
  DetectNode* node;
  std::string buffer;
};

// One probe of one port: the engine's run over the tree.
struct Engine {
  uint32_t mode = 0;  // 1: any matching result means yes
  std::string buffer;
  DetectNode* current = nullptr;
  // The latest matching result that still had siblings to try; it is used when the walk runs out
  // of nodes.
  DetectNode* best = nullptr;
  QelwirePortRecord* port = nullptr;
  uint32_t timer = 0;
  uint32_t deadline = 0;
  int32_t pending = -1;  // the cache entry awaiting its answer
};

struct Detection {
  bool active = false;
  QelwireDetection* context = nullptr;
  ModemDeviceData* ports = nullptr;  // TABLE_SIZE blocks
  uint32_t portCount = 0;
  uint32_t attribute = ATTR_START;
  uint32_t port = 0;
  // Set while a step or an engine run is under way; NextPort clears it.
  bool busy = false;
  uint32_t stepTimer = 0;
  uint32_t bestSpeed = FIRST_SPEED;
  DetectFile file = {100, 2000, 2000, nullptr};
  Engine* engine = nullptr;
  std::vector<CacheEntry> cache;
  std::vector<HistoryEntry> history;
};
Detection g_det;

uint32_t Now() { return GetTickCount(); }
// The signed difference stays right when the tick count wraps: a deadline of 0xFFFFFFF0 and a time
// of 0x10 differ by 0x20, so it has passed.
bool Passed(uint32_t deadline) { return static_cast<int32_t>(Now() - deadline) >= 0; }

bool ContainsBlind(const std::string& text, const char* sought) {
  const size_t n = strlen(sought);
  if (n == 0) return true;
  for (size_t i = 0; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && tolower(static_cast<unsigned char>(text[i + k])) == tolower(static_cast<unsigned char>(sought[k]))) ++k;
    if (k == n) return true;
  }
  return false;
}

ModemDeviceData& Port(uint32_t index) { return g_det.ports[index]; }

// Speed 0 means not known yet and opens at FLOOR_SPEED. The caller closes the port; null means it
// could not be opened.
QelwirePortRecord* OpenAt(uint32_t index, uint32_t speed) {
  QelwirePortRecord* port = QelwireOpenPort(DEVICE_TYPE_MODEM, PortName(index));
  if (port != nullptr) SetDcb(port, 0, speed != 0 ? speed : FLOOR_SPEED);
  return port;
}

void Write(QelwirePortRecord* port, const char* text) {
  QelwireWritePort(port, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(strlen(text)));
}

// The history points to nodes of the tree, so it is cleared along with it.
void FreeTree() {
  DetectFree(&g_det.file);
  g_det.history.clear();
}

bool LoadFile(uint32_t attribute) {
  FreeTree();
  switch (DetectLoadFile(kFiles[attribute], &g_det.file)) {
    case DETECT_LOADED:
      // Keeps a file from asking for a timer faster than 10 ms.
      if (g_det.file.tickMs < TICK_MIN_MS) g_det.file.tickMs = TICK_MIN_MS;
      return true;
    case DETECT_UNSCRAMBLED:
      ErrorMsg("%s", Text(29011).c_str());
      return false;
    case DETECT_DAMAGED:
      ErrorMsg("%s", Text(29012).c_str());
      return false;
    default:
      return false;
  }
}

void NextPort() {
  ++g_det.port;
  g_det.busy = false;
}

// Ends the engine run: its history, timer, context and the answer cache.
void EndRun() {
  Engine* e = g_det.engine;
  g_det.history.clear();
  g_det.cache.clear();
  // The port stays open and the tree stays loaded, because RunResult still uses the port and a
  // result text inside the tree.
  if (e == nullptr) return;
  if (e->timer != 0) DeleteTimerEvent(e->timer);
  delete e;
  g_det.engine = nullptr;
}

void SendCommand(Engine* e, const char* command) {
  std::string cmd(command, strnlen(command, COMMAND_MAX));
  int32_t found = -1;
  for (size_t i = 0; i < g_det.cache.size(); ++i) {
    if (strcasecmp(g_det.cache[i].command.c_str(), cmd.c_str()) == 0) found = static_cast<int32_t>(i);
  }
  // An answered command is not sent again: EngineTick sees the entry's answer and uses it without
  // waiting. The comparison above ignores case.
  if (found < 0 || !g_det.cache[found].answered) Write(e->port, command);
  if (found < 0) {
    g_det.cache.push_back({cmd, "", false});
    found = static_cast<int32_t>(g_det.cache.size() - 1);
  }
  e->pending = found;
}

// Waits until OK arrives, 1500 ms have passed or 1023 bytes are in, whichever comes first.
void HangUpAnswer(QelwirePortRecord* port) {
  Write(port, "ATH\r");
  std::string answer;
  const uint32_t end = Now() + HANG_UP_WAIT_MS;
  while (answer.size() < HANG_UP_ANSWER_MAX && !ContainsBlind(answer, "OK") && !Passed(end)) {
    MSG m;
    // Timers can fire in here. The engine is already gone and busy is still set, so both tick
    // functions return at once.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    uint8_t bytes[HANG_UP_ANSWER_MAX];
    const uint16_t n = QelwireReadPort(port, bytes, static_cast<uint16_t>(HANG_UP_ANSWER_MAX - answer.size()));
    answer.append(reinterpret_cast<const char*>(bytes), n);
    if (n == 0) Sleep(5);
  }
}

bool Probe();

uint32_t ResultNumber(const char* result) {
  uint32_t n = 0;
  if (result == nullptr) return 0;
  // A result that is not a number counts as a yes: "3" gives 3, "found" gives 1.
  return ConvertStrToDWORD(result, &n) != 0 ? n : 1;
}

// What a finished run found, for the current port and attribute.
void RunResult(const char* result, uint32_t yes) {
  ModemDeviceData& d = Port(g_det.port);
  // Must be read before EndRun, which deletes the engine.
  QelwirePortRecord* port = g_det.engine != nullptr ? g_det.engine->port : nullptr;
  EndRun();
  const uint32_t value = result != nullptr ? ResultNumber(result) : yes;
  switch (g_det.attribute) {
    case ATTR_PRESENT:
      d.present = value != 0 ? 1 : 0;
      TraceMsg("GotAttrib SEARCH_ATTRIB_MODEM_PRESENT %d", static_cast<int>(d.present));
      break;
    case ATTR_SPEED: {
      uint32_t speed = 0;
      if (result != nullptr) {
        // A speed from the tree can lower the one tried but not raise it.
        if (ConvertStrToDWORD(result, &speed) != 0 && speed < d.speed) d.speed = speed;
        TraceMsg("GotAttrib SEARCH_ATTRIB_MODEM_SPEED succeed %lu", static_cast<unsigned long>(d.speed));
        break;
      }
      TraceMsg("GotAttrib SEARCH_ATTRIB_MODEM_SPEED fail %lu", static_cast<unsigned long>(d.speed));
      if (d.speed < g_det.bestSpeed) g_det.bestSpeed = d.speed;
      // Without a result the next lower speed is tried: 57600, 38400, 19200, then 9600. A failure
      // at 9600 falls through and keeps 9600.
      if (d.speed > FLOOR_SPEED) {
        d.speed = d.speed > 38400 ? 38400u : d.speed > 19200 ? 19200u : static_cast<uint32_t>(FLOOR_SPEED);
        QelwireClosePort(port, 0, 0);
        // The same port is probed again, so the hang-up and NextPort below are skipped. If Probe
        // fails it has already moved on, but d still refers to the port that was tried.
        if (!Probe()) d.speed = 0;
        return;
      }
      d.speed = FLOOR_SPEED;
      break;
    }
    case ATTR_TYPE:
      snprintf(d.model, sizeof d.model, "%s", result != nullptr ? result : Text(29010).c_str());
      TraceMsg("GotAttrib SEARCH_ATTRIB_MODEM_TYPE %s", d.model);
      break;
    case ATTR_PHONE_LINE:
      // A finished run marks the line as there, and the value is merely traced. This flag is what
      // lets the later attributes run.
      d.phoneLine = 1;
      TraceMsg("GotAttrib SEARCH_ATTRIB_PHONE_LINE %d", static_cast<int>(value));
      break;
    case ATTR_DTMF:
      d.touchTone = value;
      PutRecordValue(kTouchToneGid, 1);  // the record says tone whatever the run found
      TraceMsg("GotAttrib SEARCH_ATTRIB_DTMF %d", static_cast<int>(value));
      break;
    case ATTR_DIAL9:
      d.outsideLine = value;
      PutRecordValue(kOutsideLineGid, value);
      TraceMsg("GotAttrib SEARCH_ATTRIB_DIAL9 %d", static_cast<int>(value));
      break;
    case ATTR_CALL_WAIT:
      d.callWaiting = value;
      PutRecordValue(kCallWaitingGid, value);
      TraceMsg("GotAttrib SEARCH_ATTRIB_CALL_WAIT %d", static_cast<int>(value));
      break;
    default:
      break;
  }
  if (port != nullptr) {
    HangUpAnswer(port);
    QelwireClosePort(port, 0, 0);
  }
  NextPort();
}

// A node without an expected text matches any answer, which allows a default branch.
bool Matches(const DetectNode* node, const std::string& buffer) {
  return node->expected == nullptr || node->expected[0] == 0 || ContainsBlind(buffer, node->expected);
}

// Works in two phases: while a command is pending it gathers the answer until the line falls
// silent, then it walks the tree until a node needs another command or the run is decided.
// RunResult deletes the engine, so e must not be used after it.
void EngineTick(uint32_t, QelWord) {
  Engine* e = g_det.engine;
  if (e == nullptr) return;
  if (e->pending >= 0) {
    CacheEntry& entry = g_det.cache[e->pending];
    if (entry.answered) {
      e->buffer = entry.answer;
      // A deadline already in the past, so a cached answer is used in this same tick.
      e->deadline = Now() - 100;
    } else {
      uint8_t bytes[BUFFER_SIZE];
      const uint32_t room = BUFFER_SIZE - static_cast<uint32_t>(e->buffer.size());
      const uint16_t n = room != 0 ? QelwireReadPort(e->port, bytes, static_cast<uint16_t>(room)) : 0;
      if (n != 0) {
        e->buffer.append(reinterpret_cast<const char*>(bytes), n);
        // Each piece that arrives restarts the silence wait, so the answer counts as complete once
        // nothing has come for silenceMs.
        e->deadline = Now() + g_det.file.silenceMs;
        return;
      }
    }
  }
  if (!Passed(e->deadline)) return;
  if (e->pending >= 0) {
    // Stored even when it is empty, so a command that got no answer is not waited for again in
    // this run.
    g_det.cache[e->pending].answer = e->buffer;
    g_det.cache[e->pending].answered = true;
    e->pending = -1;
  }
  DetectNode* node = e->current;
  for (;;) {
    if (node == nullptr) {
      if (e->best != nullptr) {
        RunResult(e->best->result, 1);
        return;
      }
      if (g_det.history.empty()) {
        RunResult(nullptr, 0);
        return;
      }
      // Backtracking: go to the sibling of the last node entered, and test it against the answer
      // that node saw.
      HistoryEntry top = g_det.history.back();
      g_det.history.pop_back();
      e->buffer = top.buffer;
      node = top.node->sibling;
      continue;
    }
    if (Matches(node, e->buffer)) {
      // A node without a result is a question: its children are tried next, after its command, if
      // it has one, is answered.
      if (node->result == nullptr) {
        g_det.history.push_back({node, e->buffer});
        e->current = node->child;
        if (node->command != nullptr && node->command[0] != 0) {
          SendCommand(e, node->command);
          e->buffer.clear();
          e->deadline = Now() + g_det.file.answerMs;
        }
        return;
      }
      // A yes or no attribute needs just one matching result, whatever its text says.
      if (e->mode == 1) {
        RunResult(nullptr, 1);
        return;
      }
      // Later siblings may match as well and then replace this one, so the last match wins.
      if (node->sibling != nullptr) {
        e->best = node;
        node = node->sibling;
        continue;
      }
      RunResult(node->result, 1);
      return;
    }
    node = node->sibling;
  }
}

// Tells whether earlier findings make the attribute worth probing. A port without a modem drops
// out after ATTR_PRESENT, and the dialling questions need a phone line and tone dialling.
bool Feasible(uint32_t attribute, const ModemDeviceData& d) {
  switch (attribute) {
    case ATTR_PRESENT: return true;
    case ATTR_SPEED: return d.present != 0;
    case ATTR_TYPE:
    case ATTR_PHONE_LINE: return d.present != 0 && d.speed != 0;
    case ATTR_DTMF: return d.phoneLine != 0;
    default: return d.phoneLine != 0 && d.touchTone != 0;
  }
}

// Starts an engine run on the current port: true when one runs.
bool Probe() {
  ModemDeviceData& d = Port(g_det.port);
  if (!Feasible(g_det.attribute, d)) {
    TraceMsg("Detection Not Feasable");
    // Each failing path here calls NextPort before it returns false, so callers must not advance
    // the port again.
    NextPort();
    return false;
  }
  TraceMsg("Detection Feasable");
  QelwirePortRecord* port = OpenAt(g_det.port, d.speed);
  if (port == nullptr) {
    TraceMsg("Unable to open Port");
    NextPort();
    return false;
  }
  uint32_t mode = 0;
  if (g_det.attribute <= ATTR_TYPE) {
    Write(port, "AT\r");
  } else {
    // Call waiting is probed just for a modem with tone dialling and no outside line prefix.
    const bool callWaitOk = g_det.attribute != ATTR_CALL_WAIT ||
                            (d.present != 0 && d.touchTone != 0 && d.outsideLine == 0);
    // These trees are loaded for each port, while IdentifyAttributes loads the first three once,
    // at port 0.
    if (!callWaitOk || !LoadFile(g_det.attribute)) {
      QelwireClosePort(port, 0, 0);
      NextPort();
      return false;
    }
    mode = 1;
  }
  auto* e = new Engine;
  e->mode = mode;
  e->current = g_det.file.root;
  e->port = port;
  // Nothing is pending yet, so the first tick goes straight to the root with an empty buffer.
  e->deadline = Now();
  g_det.engine = e;
  e->timer = CreateTimerEvent(1, g_det.file.tickMs, 0, EngineTick);
  return true;
}

// Does not close the engine's port, so a caller that stops a run has to do that first.
void FreeDetection() {
  EndRun();
  FreeTree();
  if (g_det.stepTimer != 0) DeleteTimerEvent(g_det.stepTimer);
  if (g_det.ports != nullptr) {
    for (uint32_t i = 0; i < TABLE_SIZE; ++i) {
      Mem_Free2(g_det.ports[i].callWaitingCode);
      Mem_Free2(g_det.ports[i].outsidePrefix);
    }
    Mem_Free2(g_det.ports);
  }
  // Clears active too, so a new detection can start.
  g_det = Detection{};
}

void Report() {
  for (uint32_t i = 0; i < g_det.portCount; ++i) {
    ModemDeviceData& d = Port(i);
    // The port is opened to hang up the modem; the report below is made even when it cannot be
    // opened.
    if (QelwirePortRecord* port = OpenAt(i, d.speed)) {
      if (d.present != 0) HangUp(d.model, port);
      QelwireClosePort(port, 0, 0);
    }
    d.port = static_cast<uint16_t>(i);
    char info[256];
    snprintf(info, sizeof info, "%s%s on %s", Text(29013).c_str(), d.model, PortName(i));
    char code[256] = {};
    // An empty record is filled with the default code, so the next reader finds the same value as
    // this report.
    if (DB_GetStringSized(kCodeDefaultGid, code, sizeof code) == nullptr || code[0] == 0) {
      snprintf(code, sizeof code, "%s", "*70,");
      PutRecordText(kCodeDefaultGid, code);
    }
    ReplaceText(&d.callWaitingCode, code);
    ReplaceText(&d.outsidePrefix, "9,");
    // Speed 0 marks a port where probing found nothing to report.
    if (d.speed != 0) QelwireReportDevice(g_det.context, 0, 0, info, &d, sizeof(ModemDeviceData));
  }
  TraceMsg("Detecting complete");
  // Saved because FreeDetection resets g_det, and the end notice goes out after that.
  QelwireDetection* context = g_det.context;
  FreeDetection();
  QelwireReportDevice(context, 1, 0, nullptr, nullptr, 0);
}

void IdentifyAttributes(uint32_t, QelWord) {
  if (!g_det.active || g_det.busy) return;
  // All ports are done for this attribute. The next one starts at port 0 on a later tick, with the
  // old tree released.
  if (g_det.attribute != ATTR_START && g_det.attribute != ATTR_REPORT && g_det.port >= g_det.portCount) {
    ++g_det.attribute;
    g_det.port = 0;
    FreeTree();
    return;
  }
  g_det.busy = true;
  bool probing = false;
  const uint32_t attribute = g_det.attribute;
  switch (attribute) {
    case ATTR_START:
      // The first step creates the timer that calls this function again for the rest of the
      // detection.
      g_det.stepTimer = CreateTimerEvent(1, STEP_MS, 0, IdentifyAttributes);
      g_det.attribute = ATTR_PRESENT;
      g_det.port = 0;
      break;
    case ATTR_PRESENT:
    case ATTR_TYPE:
      // Without its file the whole attribute is skipped, with the port still at 0 for the next
      // one.
      if (g_det.port == 0 && !LoadFile(attribute)) {
        ++g_det.attribute;
        break;
      }
      TraceMsg(attribute == ATTR_PRESENT ? "Detecting SEARCH_ATTRIB_MODEM_PRESENT for port %ui"
                                         : "Detecting SEARCH_ATTRIB_MODEM_TYPE for port %ui",
               g_det.port);
      probing = Probe();
      break;
    case ATTR_SPEED:
      if (g_det.port == 0 && !LoadFile(attribute)) {
        ++g_det.attribute;
        break;
      }
      // Each port starts at the top speed, and RunResult lowers it from there.
      Port(g_det.port).speed = FIRST_SPEED;
      g_det.bestSpeed = FIRST_SPEED;
      TraceMsg("Detecting SEARCH_ATTRIB_MODEM_SPEED for port %ui", g_det.port);
      probing = Probe();
      // The failed probe has already advanced the port, so the one just tried is at port - 1; its
      // speed of 0 keeps it out of the later probes and the report.
      if (!probing) Port(g_det.port - 1).speed = 0;
      break;
    case ATTR_REPORT:
      Report();
      // Report has reset g_det, including busy, so the code below the switch is not needed.
      return;
    default:
      TraceMsg("Detecting SEARCH_ATTRIB_MODEM: %ui for port %ui", attribute, g_det.port);
      probing = Probe();
      break;
  }
  if (!probing) g_det.busy = false;
}

}  // namespace

// A nonzero stop ends a running detection, otherwise one is started unless it is already active.
// The result is 1 on every path; findings and the end go through QelwireReportDevice.
uint32_t EnumFunc(QelWord, QelwireDetection* detection, uint32_t stop) {
  if (stop != 0) {
    if (!g_det.active) return 1;
    QelwireDetection* context = g_det.context;
    if (g_det.stepTimer != 0) DeleteTimerEvent(g_det.stepTimer);
    g_det.stepTimer = 0;
    // The third argument is 1 here and 0 at a normal end, which tells a stop from a completed run.
    QelwireReportDevice(context, 1, 1, nullptr, nullptr, 0);
    if (g_det.engine != nullptr && g_det.engine->port != nullptr) QelwireClosePort(g_det.engine->port, 0, 0);
    FreeDetection();
    return 1;
  }
  if (g_det.active) return 1;
  g_det.ports = static_cast<ModemDeviceData*>(Mem_StdAlloc2(TABLE_SIZE * sizeof(ModemDeviceData), 0));
  if (g_det.ports == nullptr) {
    QelwireReportDevice(detection, 1, 0, nullptr, nullptr, 0);
    return 1;
  }
  uint32_t count = 0;
  for (uint32_t i = 0; i < MODEM_PORT_COUNT; ++i) {
    g_det.ports[i].portRecord = QelwireGetDriverTable(DEVICE_TYPE_MODEM);
    if (QelwirePortRecord* port = OpenAt(i, g_det.ports[i].speed)) {
      QelwireClosePort(port, 0, 0);
      // This is the highest port that opened plus one, not the number that opened. If just index 2
      // opens, the count is 3, and Probe passes over 0 and 1 when they fail to open.
      count = i + 1;
    }
  }
  if (count == 0) {
    // Nothing to probe: the end is reported all the same, so that whoever
    // started the detection is not left waiting.
    FreeDetection();
    QelwireReportDevice(detection, 1, 0, nullptr, nullptr, 0);
    return 1;
  }
  g_det.active = true;
  g_det.context = detection;
  g_det.portCount = count;
  g_det.attribute = ATTR_START;
  g_det.port = 0;
  g_det.busy = false;
  IdentifyAttributes(0, 0);
  return 1;
}

void DetectShutdown() {
  // Goes through the stop path, so an open port is closed and the receiver still gets its end
  // notice.
  if (g_det.active) EnumFunc(0, nullptr, 1);
}

}  // namespace qelport
