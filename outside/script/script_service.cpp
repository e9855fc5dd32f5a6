// The connection-script service (SVC_SCRIPT, see qelscript.h): reads
// the networks' scripts from the application's SCRIPTS folder and runs one
// at a time on a port, for the modem driver, on a core timer.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "script_internal.h"
#include "qel/bus.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/timer_event.h"
#include "qel/trace.h"
#include "qelscript.h"
#include "qelwire.h"
#include "windows.h"

namespace qelscript {

namespace {

// Reads connection scripts from text files and plays one at a time against a port, reporting to a
// callback. Files become words, then steps; Start copies the chosen script into the single g_run,
// and Tick, driven by a timer, carries out steps until one must wait or the run ends.
// ScriptHandler is the way in for messages, which may also arrive while the callback is running;
// such a stop or failure is only noted in g_run and acted on once the callback returns. Finish
// ends a run and sends the closing event, whereas ScriptReset drops it silently.
enum class Op { Status, Extern, Send, Expect, Pause, Success, Fail };

struct Answer {
  std::string text;
  uint32_t code;  // 0: go on
};

struct Step {
  // Has no default value: every branch of ParseLine that goes on to store the step sets it first.
  Op op;
  uint32_t number = 0;  // string id, time, failure code
  std::string text;     // a text, an extern's name
  std::string arg;      // an extern's argument ("" for none)
  bool hasArg = false;
  uint32_t limitMs = 0;  // extern: 0 for none
  uint32_t limitCode = 0;
  std::vector<Answer> answers;
};

struct Script {
  std::string network;
  uint32_t number = 0;
  std::vector<Step> steps;
};

struct Run {
  bool active = false;
  Script script;
  QelwirePortRecord* port = nullptr;
  ScriptCallback callback = nullptr;
  size_t pc = 0;
  bool stepStarted = false;
  uint32_t stepStart = 0;
  // Holds what the current expect has read so far, across ticks, so a text may arrive in pieces.
  std::string seen;  // read by the current expect
  uint32_t timer = 0;
  // True while the driver's callback runs; stop and failure messages look at it to decide between
  // ending the run at once and leaving a note for Interrupted.
  bool inCallback = false;
  bool externDone = false;
  uint32_t failCode = 0;  // set by MSG_SCRIPT_FAILED
  bool stopAsked = false;
};
Run g_run;
char g_refusal[256];

// ---- reading scripts ----------------------------------------------------------------

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that is the last character has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char n = s[++i];
    if (n == 'r') out += '\r';
    else if (n == 'n') out += '\n';
    else if (n == 't') out += '\t';
    else if (n == 'x' && i + 2 < s.size()) {
      // Takes exactly two characters after the x, so \x0D gives byte 13; with fewer than two left,
      // the branch below keeps a plain x.
      out += static_cast<char>(strtoul(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else out += n;
  }
  return out;
}

// Words of a line: quoted texts (unescaped; a word right after the closing
// quote and a ':' is joined as "text\x01word"), other words as they are.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A # starts a comment only where a word would begin; inside a word, as in a#b, or inside
    // quotes it is ordinary text.
    if (i >= line.size() || line[i] == '#') break;
    if (line[i] == '"') {
      size_t j = i + 1;
      std::string raw;
      while (j < line.size() && line[j] != '"') {
        // Copies the backslash together with the character after it, so that an escaped quote does
        // not end the text; Unescape resolves the pair afterwards.
        if (line[j] == '\\' && j + 1 < line.size()) raw += line[j++];
        raw += line[j++];
      }
      // The leading \x02 marks the word as quoted, which keeps a quoted keyword apart from a bare
      // one until Plain strips the mark.
      std::string word = "\x02" + Unescape(raw);
      i = j + 1;
      if (i < line.size() && line[i] == ':') {
        size_t k = i + 1;
        while (k < line.size() && line[k] != ' ' && line[k] != '\t') ++k;
        word += "\x01" + line.substr(i + 1, k - i - 1);
        i = k;
      }
      out.push_back(word);
      continue;
    }
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool Quoted(const std::string& w) { return !w.empty() && w[0] == '\x02'; }
std::string Plain(const std::string& w) { return Quoted(w) ? w.substr(1) : w; }
uint32_t Number(const std::string& w) { return static_cast<uint32_t>(strtoul(w.c_str(), nullptr, 10)); }

bool ParseLine(const std::vector<std::string>& w, Script* s) {
  const std::string& op = w[0];
  Step step;
  if (op == "network" && w.size() >= 2) {
    s->network = Plain(w[1]);
    s->number = w.size() >= 3 ? Number(w[2]) : 0;
    return true;
  }
  if (op == "status" && w.size() >= 2) {
    step.op = Op::Status;
    step.number = Number(w[1]);
    if (w.size() >= 3) {
      step.hasArg = true;
      step.text = Plain(w[2]);
    }
  } else if (op == "extern" && w.size() >= 2) {
    step.op = Op::Extern;
    step.text = Plain(w[1]);
    size_t i = 2;
    // A quoted "limit" still carries its \x02 mark and so differs from the bare keyword: extern
    // SETUP "limit" passes it as the argument, while extern SETUP limit 5000 9 sets 5000 ms and
    // code 9.
    if (i < w.size() && w[i] != "limit") {
      step.hasArg = true;
      step.arg = Plain(w[i++]);
    }
    if (i + 2 < w.size() + 0 && w[i] == "limit") {
      step.limitMs = Number(w[i + 1]);
      step.limitCode = Number(w[i + 2]);
    }
  } else if (op == "send" && w.size() >= 2) {
    step.op = Op::Send;
    step.text = Plain(w[1]);
  } else if (op == "expect" && w.size() >= 3) {
    step.op = Op::Expect;
    step.limitMs = Number(w[1]);
    step.limitCode = Number(w[2]);
    for (size_t i = 3; i < w.size(); ++i) {
      const std::string a = Plain(w[i]);
      const size_t mark = a.find('\x01');
      // Without the \x01 that Words puts between text and action, the word is no answer, and the
      // whole line is rejected.
      if (mark == std::string::npos) return false;
      const std::string action = a.substr(mark + 1);
      // For example, "CONNECT":go "BUSY":7 stores CONNECT with 0 and BUSY with 7; Tick takes 0 as
      // going on and any other code as failure.
      step.answers.push_back({a.substr(0, mark), action == "go" ? 0 : Number(action)});
    }
  } else if (op == "pause" && w.size() >= 2) {
    step.op = Op::Pause;
    step.number = Number(w[1]);
  } else if (op == "success") {
    step.op = Op::Success;
  } else if (op == "fail" && w.size() >= 2) {
    step.op = Op::Fail;
    step.number = Number(w[1]);
    if (w.size() >= 3) {
      step.hasArg = true;
      step.text = Plain(w[2]);
    }
  } else {
    return false;
  }
  s->steps.push_back(step);
  return true;
}

bool ReadScript(const std::string& path, Script* out) {
  HANDLE h = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(h, nullptr);
  std::string text;
  // Files above 64 KB are refused before any memory is reserved for their text; a short read also
  // counts as failure.
  bool ok = size != INVALID_FILE_SIZE && size <= 65536;
  if (ok) {
    text.resize(size);
    DWORD read = 0;
    ok = size == 0 || (ReadFile(h, text.data(), size, &read, nullptr) && read == size);
  }
  CloseHandle(h);
  if (!ok) return false;
  Script s;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (!ParseLine(w, &s)) {
      WarningMsg("Script: %s: a line cannot be read: %s", path.c_str(), line.c_str());
      // One unreadable line rejects the whole file, so a script never runs with a step left out;
      // the caller's Script is still untouched at this point.
      return false;
    }
  }
  // A script without a network name could not be found by FindScript, so it is not accepted.
  if (s.network.empty()) return false;
  *out = s;
  return true;
}

// Every readable script of SCRIPTS, in the folder's order.
std::vector<Script> Scripts() {
  // The folder is read afresh on each call and nothing is cached, so a changed file takes effect
  // at the next lookup, while a running script keeps its own copy.
  std::vector<Script> out;
  char dir[MAX_PATH * 2] = {};
  LoaderMakeAppFileSpec(dir, "SCRIPTS");
  WIN32_FIND_DATA found;
  HANDLE search = FindFirstFile((std::string(dir) + "\\*.csl").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return out;
  do {
    Script s;
    if (ReadScript(std::string(dir) + "\\" + found.cFileName, &s)) out.push_back(s);
  } while (FindNextFile(search, &found));
  FindClose(search);
  return out;
}

bool FindScript(const char* network, Script* out) {
  if (network == nullptr) return false;
  for (const Script& s : Scripts()) {
    // When two files name the same network, the first in the folder's order is used.
    if (strcasecmp(s.network.c_str(), network) == 0) {
      *out = s;
      return true;
    }
  }
  return false;
}

// ---- running ----------------------------------------------------------------------

QelWord Call(uint32_t event, QelWord a, QelWord b) {
  if (g_run.callback == nullptr) return 0;
  g_run.inCallback = true;
  const QelWord rc = g_run.callback(event, a, b);
  g_run.inCallback = false;
  return rc;
}

void Finish(uint32_t event, QelWord a, QelWord b) {
  if (!g_run.active) return;
  // Cleared before the callbacks, so a stop or failure sent from within them cannot finish the run
  // a second time. The script stays in g_run because the event's values may point into its texts.
  g_run.active = false;
  if (g_run.timer != 0) DeleteTimerEvent(g_run.timer);
  g_run.timer = 0;
  // Event 0 stands for a stop: the caller then gets the closed event alone.
  if (event != 0) Call(event, a, b);
  Call(SCRIPT_EVENT_CLOSED, 0, 0);
  g_run.callback = nullptr;
  g_run.port = nullptr;
}

// The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
// gives 32 ms.
bool Passed(uint32_t since, uint32_t ms) { return GetTickCount() - since >= ms; }

void StartStep() {
  if (!g_run.stepStarted) {
    // A waiting step comes through here on every tick, but only its first visit sets the time its
    // limit is measured from.
    g_run.stepStarted = true;
    g_run.stepStart = GetTickCount();
  }
}

void NextStep() {
  ++g_run.pc;
  g_run.stepStarted = false;
  g_run.seen.clear();
}

// What the driver asked during a callback: failure or stop end the run.
bool Interrupted() {
  // A failure noted during the callback goes before a stop noted in the same one, so its code
  // still reaches the driver.
  if (g_run.failCode != 0) {
    const uint32_t code = g_run.failCode;
    g_run.failCode = 0;
    Finish(SCRIPT_EVENT_FAILURE, code, 0);
    return true;
  }
  if (g_run.stopAsked) {
    g_run.stopAsked = false;
    Finish(0, 0, 0);
    return true;
  }
  // Also true when the callback reset the service. Tick must then return without touching its
  // step, which refers into the script that was dropped.
  return !g_run.active;
}

// Runs steps until one has to wait; false when the run has ended.
void Tick(uint32_t, QelWord) {
  // Steps that need no wait follow one another within a single tick; the position only moves
  // forward, so the loop comes to an end.
  while (g_run.active) {
    if (g_run.pc >= g_run.script.steps.size()) {
      Finish(SCRIPT_EVENT_SUCCESS, 0, 0);
      return;
    }
    const Step& step = g_run.script.steps[g_run.pc];
    switch (step.op) {
      case Op::Status:
        Call(SCRIPT_EVENT_STATUS, step.number, step.hasArg ? reinterpret_cast<QelWord>(step.text.c_str()) : 0);
        if (Interrupted()) return;
        NextStep();
        break;
      case Op::Send:
        QelwireWritePort(g_run.port, reinterpret_cast<const uint8_t*>(step.text.data()),
                         static_cast<uint32_t>(step.text.size()));
        NextStep();
        break;
      case Op::Pause:
        StartStep();
        // Checked once per tick, so a pause of 50 with ticks of 20 ms lasts about 60 ms.
        if (!Passed(g_run.stepStart, step.number)) return;
        NextStep();
        break;
      case Op::Extern: {
        StartStep();
        // Cleared before each ask, so only a MSG_SCRIPT_DONE sent from within this very callback
        // completes the step.
        g_run.externDone = false;
        Call(SCRIPT_EVENT_EXTERN, reinterpret_cast<QelWord>(step.text.c_str()),
             step.hasArg ? reinterpret_cast<QelWord>(step.arg.c_str()) : 0);
        if (Interrupted()) return;
        if (g_run.externDone) {
          NextStep();
          break;
        }
        // Tested after the ask, so a command that finishes in this call still succeeds even when
        // its limit has just run out. A limit of 0 asks without end.
        if (step.limitMs != 0 && Passed(g_run.stepStart, step.limitMs)) {
          Finish(SCRIPT_EVENT_FAILURE, step.limitCode, 0);
        }
        return;  // asked again on the next tick
      }
      case Op::Expect: {
        StartStep();
        uint8_t byte = 0;
        int matched = -1;
        // Reads single bytes and stops at the match, which leaves everything after it in the port
        // for the next expect or the driver.
        while (matched < 0 && QelwireReadPort(g_run.port, &byte, 1) == 1) {
          g_run.seen += static_cast<char>(byte);
          // Keeps memory bounded on a talkative line: at 4097 bytes the oldest 2049 go and the
          // latest 2048 stay.
          if (g_run.seen.size() > 4096) g_run.seen.erase(0, g_run.seen.size() - 2048);
          for (size_t i = 0; i < step.answers.size() && matched < 0; ++i) {
            const std::string& t = step.answers[i].text;
            // Compares only the end of what was read: with "\r\nBUSY" seen, BUSY is compared from
            // offset 2. If several answers end at the same byte, the first listed wins, so "NO
            // CARRIER" has to stand before "CARRIER".
            if (g_run.seen.size() >= t.size() &&
                strncasecmp(g_run.seen.c_str() + g_run.seen.size() - t.size(), t.c_str(), t.size()) == 0) {
              matched = static_cast<int>(i);
            }
          }
        }
        if (matched >= 0) {
          const uint32_t code = step.answers[matched].code;
          if (code != 0) {
            Finish(SCRIPT_EVENT_FAILURE, code, 0);
            return;
          }
          NextStep();
          break;
        }
        // The limit is looked at after the waiting bytes were read, so an answer already in the
        // port beats a time-out.
        if (Passed(g_run.stepStart, step.limitMs)) Finish(SCRIPT_EVENT_FAILURE, step.limitCode, 0);
        return;
      }
      case Op::Success:
        Finish(SCRIPT_EVENT_SUCCESS, 0, 0);
        return;
      case Op::Fail:
        Finish(SCRIPT_EVENT_FAILURE, step.number, step.hasArg ? reinterpret_cast<QelWord>(step.text.c_str()) : 0);
        return;
    }
  }
}

// The text lives in one shared buffer that the next refusal overwrites, so the caller must neither
// free nor keep it. Formats without a name end in %s and are given "".
const char* Refuse(const char* format, const char* name) {
  snprintf(g_refusal, sizeof g_refusal, format, name != nullptr ? name : "");
  return g_refusal;
}

QelWord Start(QelwirePortRecord* port, const char* network, ScriptCallback callback) {
  if (g_run.active) return reinterpret_cast<QelWord>(Refuse("A connection script is already running.%s", ""));
  if (port == nullptr || callback == nullptr) return reinterpret_cast<QelWord>(Refuse("No port for the script.%s", ""));
  Script s;
  if (!FindScript(network, &s)) {
    return reinterpret_cast<QelWord>(Refuse("There is no connection script for the network \"%s\".", network));
  }
  // Wipes what the last run left behind, such as a stop noted during its closing event, which
  // would otherwise end the new one.
  g_run = Run{};
  g_run.active = true;
  g_run.script = s;
  g_run.port = port;
  g_run.callback = callback;
  // No step runs inside Start; the driver's first event comes from a later Tick.
  g_run.timer = CreateTimerEvent(1, SCRIPT_TICK_MS, 0, Tick);
  TraceMsg("Script: %s started", s.network.c_str());
  return 0;
}

QelWord NextName(const char* previous) {
  const std::vector<Script> all = Scripts();
  size_t i = 0;
  if (previous != nullptr) {
    while (i < all.size() && strcasecmp(all[i].network.c_str(), previous) != 0) ++i;
    // Moves past the match; an unknown previous name leaves the index beyond the end, and the
    // answer is 0.
    ++i;
  }
  if (i >= all.size()) return 0;
  const std::string& name = all[i].network;
  auto* copy = static_cast<char*>(Mem_StdAlloc2(name.size() + 1, 0));
  if (copy != nullptr) memcpy(copy, name.c_str(), name.size() + 1);
  return reinterpret_cast<QelWord>(copy);
}

// With a table of SETUP and DIAL, "dial" gives 1 and an unknown name gives 2, its length; a null
// table gives 0.
QelWord ExternIndex(const char* name, const char* const* table) {
  QelWord i = 0;
  for (; table != nullptr && table[i] != nullptr; ++i) {
    if (name != nullptr && strcasecmp(name, table[i]) == 0) return i;
  }
  return i;
}

}  // namespace

QelWord ScriptHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // Arguments the sender left out read as 0, which the functions below handle as null.
  auto arg = [&](uint32_t i) -> QelWord { return args != nullptr && i < nargs ? args[i] : 0; };
  *result = 1;
  switch (msg) {
    case MSG_SCRIPT_START:
      return Start(reinterpret_cast<QelwirePortRecord*>(arg(0)), reinterpret_cast<const char*>(arg(1)),
                   reinterpret_cast<ScriptCallback>(arg(2)));
    case MSG_SCRIPT_STOP:
      // Finishing here would send the closed event into a callback that has not returned yet, so
      // the stop waits for Interrupted.
      if (g_run.inCallback) g_run.stopAsked = true;
      else Finish(0, 0, 0);
      return 0;
    case MSG_SCRIPT_NEXT_NAME:
      return NextName(reinterpret_cast<const char*>(arg(0)));
    case MSG_SCRIPT_EXTERN:
      return ExternIndex(reinterpret_cast<const char*>(arg(0)), reinterpret_cast<const char* const*>(arg(1)));
    case MSG_SCRIPT_DONE:
      g_run.externDone = true;
      return 0;
    case MSG_SCRIPT_SEND:
      if (g_run.active && arg(0) != 0) {
        // Sent as it stands up to its ending zero; escapes are resolved only in script files.
        const auto* text = reinterpret_cast<const char*>(arg(0));
        QelwireWritePort(g_run.port, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(strlen(text)));
      }
      return 0;
    case MSG_SCRIPT_NUMBER: {
      Script s;
      // A script whose network line has no number also answers 0, the same as an unknown network.
      return FindScript(reinterpret_cast<const char*>(arg(0)), &s) ? s.number : 0;
    }
    case MSG_SCRIPT_FAILED:
      if (!g_run.active) return 0;
      if (g_run.inCallback) g_run.failCode = static_cast<uint32_t>(arg(0));
      else Finish(SCRIPT_EVENT_FAILURE, arg(0), 0);
      return 0;
    default:
      *result = TOOL_RC_PASS;
      return 0;
  }
}

void ScriptReset() {
  // The timer goes first, since clearing g_run loses its id and Tick would go on being called.
  if (g_run.timer != 0) DeleteTimerEvent(g_run.timer);
  g_run = Run{};
}

}  // namespace qelscript
