// A connect attempt: the port is opened and set, the network's connection
// script is started, and its extern commands (dial, set-up, connect speed,
// the IP stack's start and host connection, the network attention) are
// answered here. Also the abort, the hang-up and the failure texts.
#include <cstring>

#include "modem_files.h"
#include "port_internal.h"
#include "ppp_binding.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/diag.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/settings.h"
#include "qel/trace.h"
#include "qelipstack.h"
#include "qelscript.h"

namespace qelport {

namespace {

// The order of the values matters: the code compares them with < and >=, and from PPP_STARTING on
// the line belongs to the IP stack instead of the port handle.
enum PppState : uint32_t { PPP_NONE = 0, PPP_REQUESTED = 1, PPP_STARTING = 2, PPP_FINDING_HOST = 3 };

enum : uint32_t {
  STATUS_SIZE = 256,
  STATUS_RING = 16,
  CONNECT_READS = 60,
  PPP_TIMEOUT_MS = 45000,
  HANG_UP_PAUSE_MS = 510,
  HANG_UP_TEXT_MAX = 55,
};

constexpr uint32_t kSpeedPairsGid = (20u << 24) | 313u;
constexpr uint32_t kAddressGid = (20u << 24) | (3u << 16) | 0u;
constexpr uint32_t kAddressAltGid = (20u << 24) | (3u << 16) | 24u;
constexpr uint32_t kAddressSeedGid = (20u << 24) | (2u << 16) | 54609u;
constexpr uint32_t kAddressAltSeedGid = (20u << 24) | (2u << 16) | 54610u;
constexpr uint32_t kDialOverrideCountGid = (20u << 24) | 335u;
constexpr uint32_t kDialOverrideGid = (20u << 24) | 334u;
// The network address the attention line names when none is kept.
#define BUILT_IN_NETWORK_ADDRESS "31061000001"

// The position of a name here is the index into kExternFns, so both lists must keep the same order
// and EXTERN_COUNT must match. The null entry is not counted.
const char* const kExterns[] = {"DIAL", "SETUP", "CONNECTED", "CARRIER", "STARTPPP", "PPPCONNECTED",
                                "PPPFINDQEL", "SUPERTUNNEL", "END", "TLN", nullptr};
enum : uint32_t { EXTERN_COUNT = 10 };

const uint32_t kStandardSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000, 256000};

// There is one attempt at a time, held in g_at. Connect fills it, the script's callbacks read and
// advance it, and Abort, a script failure or ConnectShutdown ends it.
struct Attempt {
  ModemConnectionData* copy = nullptr;  // the connection being dialled; null between attempts
  uint16_t failureCode = 0;
  char* failureText = nullptr;
  uint32_t connectSpeed = 0;
  uint32_t pppState = PPP_NONE;
  uint32_t deadline = 0;
  HANDLE portHandle = INVALID_HANDLE_VALUE;  // the attempt's port, until the IP stack takes the line
  uint32_t chosenSpeed = 0;
  uint16_t port = 0;  // the attempt's port index, for the failure texts
  // Posted statuses are read when the post is delivered: each gets a
  // buffer of its own until STATUS_RING later posts have passed.
  char status[STATUS_RING][STATUS_SIZE] = {};
  uint32_t nextStatus = 0;
  // The connect message read so far (kept while CONNECTED is asked again).
  std::string connectText;
  uint32_t connectBytes = 0;
};
Attempt g_at;

QelWord Script(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_SCRIPT, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

void Done() { Script(MSG_SCRIPT_DONE, {static_cast<QelWord>(-1)}); }
void SendLine(const std::string& text) { Script(MSG_SCRIPT_SEND, {reinterpret_cast<QelWord>(text.c_str())}); }
void ScriptFails(uint16_t code) { Script(MSG_SCRIPT_FAILED, {code, 0}); }

void Telemetry(uint32_t major, uint32_t minor, const void* data) {
  Dice(MSG_DICE_PHONEHOME_DATA, {major, minor, reinterpret_cast<QelWord>(data)});
}

// The code is kept as well as reported, because FailureText later builds its message from it.
void FailureStep(uint16_t code) {
  g_at.failureCode = code;
  Dice(MSG_DICE_SET_STATUS_ID, {code});
}

uint32_t Now() { return GetTickCount(); }
// The signed difference survives the wrap of the tick count. With a deadline of 0x10 set just
// before the wrap and a current tick of 0xFFFFFFF8, the difference is -24, so the deadline has not
// passed.
bool Passed(uint32_t deadline) { return static_cast<int32_t>(Now() - deadline) >= 0; }

// An absent or unreadable script argument gives the default of 45 seconds.
uint32_t TimeoutOf(const char* text) {
  uint32_t ms = 0;
  return text != nullptr && ConvertStrToDWORD(text, &ms) != 0 ? ms : PPP_TIMEOUT_MS;
}

std::string ProfileValue(const char* key, const char* def, uint32_t size = 256) {
  const std::string model = BareModelName(g_at.copy != nullptr ? g_at.copy->model : nullptr);
  std::string buffer(size, '\0');
  ProfileReadDefault(MODEMS_CUSTOM, model.c_str(), key, def, buffer.data(), size);
  // The buffer was handed over at full size, so it is cut back to the text before its first zero
  // byte.
  buffer.resize(strlen(buffer.c_str()));
  return buffer;
}

// What reaches the modem inside the dial command from the set-up (numbers,
// prefixes, codes) keeps only dialling characters.
std::string Dialling(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Only line ends and the caret are dropped, so set-up text cannot end the command early or
    // bring in a caret sequence. Everything else passes unchanged.
    if (c != '\r' && c != '\n' && c != '^') out += c;
  }
  return out;
}

void PostStatus(const std::string& text) {
  // The counter runs on and the remainder picks the slot: posts 0 and 16 share a buffer. Its wrap
  // at 2^32 does no harm because that is a multiple of 16.
  char* buffer = g_at.status[g_at.nextStatus++ % STATUS_RING];
  snprintf(buffer, STATUS_SIZE, "%s", text.c_str());
  PostDice(MSG_DICE_STATUS, {5, 0, reinterpret_cast<QelWord>(buffer)});
}

void ConnectedStatus() {
  Telemetry(248, 9, &g_at.connectSpeed);
  char text[STATUS_SIZE];
  snprintf(text, sizeof text, Text(MODEM_STATUS_CONNECTED_AT).c_str(), static_cast<unsigned long>(g_at.connectSpeed));
  DiagString(DIAG_SCRIPT, "%s", text);
  PostStatus(text);
}

// The access entry's PPP information, or null.
AccessNumberRecord* AccessInfo(const ModemConnectionData* data) {
  // The caller owns the returned record and must hand it to GiveBackInfo, which accepts null.
  const QelWord entry = FindAccessEntry(data);
  return entry != 0 ? reinterpret_cast<AccessNumberRecord*>(Dice(MSG_DICE_PPP_LOCALITY, {entry})) : nullptr;
}

void GiveBackInfo(AccessNumberRecord* info) {
  if (info != nullptr) Dice(MSG_DICE_FREE_ACCESS_INFO, {reinterpret_cast<QelWord>(info)});
}

int32_t LocalitySupportsPpp(int32_t def) { return QelGetProfileInt("QELMAIN", "LocalitySupportsPPP", def); }

bool PppPossible(const ModemConnectionData* data) {
  AccessNumberRecord* info = AccessInfo(data);
  // All bits of ACCESS_PPP_FLAGS must be set, not just one of them, and the address must not be
  // empty.
  const bool possible = info != nullptr && (info->pppFlags & ACCESS_PPP_FLAGS) == ACCESS_PPP_FLAGS &&
                        info->pppAddress != nullptr && info->pppAddress[0] != 0;
  GiveBackInfo(info);
  // The computed answer is only the default, so a LocalitySupportsPPP setting in the profile
  // overrides it either way.
  return LocalitySupportsPpp(possible ? 1 : 0) != 0;
}

bool DialOverride() {
  return RecordValue(kDialOverrideCountGid) > 0 && DB_Exists(kDialOverrideGid) != 0;
}

// ---- extern commands -----------------------------------------------------------

void Dial(const char*) {
  // The command is built as prefix, tone or pulse letter, number and suffix; with the defaults and
  // tone dialling, that is "ATDT" followed by the number.
  const ModemConnectionData* c = g_at.copy;
  std::string text = CaretConverted(ProfileValue("DialPrfx", "ATD"));
  text += CaretConverted(c->touchTone != 0 ? ProfileValue("ToneStr", "T") : ProfileValue("PulseStr", "P"));
  std::string prefix = DialPrefix(c);
  if (DialOverride() && c->number != nullptr && c->number[0] != 0) {
    const uint32_t count = RecordValue(kDialOverrideCountGid);
    // Each dial that uses the override spends one from the count, and at zero DialOverride turns
    // false and the normal number is dialled again.
    PutRecordValue(kDialOverrideCountGid, count - 1);
    char override[256] = {};
    DB_GetStringSized(kDialOverrideGid, override, sizeof override);
    // The stored number's length is cut from the end and the override put in its place. If
    // DialPrefix gives "9,5551234" for the number "5551234", "9," stays in front of the override.
    prefix = prefix.substr(0, prefix.size() - strlen(c->number)) + override;
  }
  // Only the set-up's part is filtered. The profile strings go through CaretConverted instead,
  // since they may need control characters in the command.
  text += Dialling(prefix);
  text += CaretConverted(ProfileValue("DialSufx", ""));
  Telemetry(248, 7, text.c_str());
  SendLine(text);
  Done();
}

void Setup(const char*) {
  const std::string text = CaretConverted(SetupString(g_at.copy->model, g_at.copy->speaker));
  SendLine(text);
  Telemetry(248, 6, text.c_str());
  Done();
}

void Connected(const char*) {
  QelwirePortRecord* port = g_at.copy->portRecord;
  // Each pass reads at most one byte and an empty read uses up a pass, so a call ends after 60
  // tries. It then returns without Done, and the collected text waits in g_at for the next call.
  for (uint32_t read = 0; read < CONNECT_READS; ++read) {
    uint8_t byte = 0;
    if (port == nullptr || QelwireReadPort(port, &byte, 1) == 0) continue;
    // The top bit is masked off, so a byte sent with parity still compares as plain ASCII.
    char c = static_cast<char>(byte & 0x7F);
    if (c == 0) c = ' ';
    ++g_at.connectBytes;
    const bool collects = (c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.';
    if (collects) {
      g_at.connectText += c;
      continue;
    }
    if (c == ' ' && g_at.connectText.empty()) {
      // Leading blanks are skipped while no more than five bytes have been read in all. Later ones
      // end this call without Done, but digits can still be collected on the next.
      if (g_at.connectBytes <= 5) continue;
      return;  // pending and silent
    }
    // The message has ended.
    DiagString(DIAG_SCRIPT, "(MDM) Connect buf: %s", g_at.connectText.c_str());
    Telemetry(2, 68, g_at.connectText.c_str());
    uint32_t speed = 0;
    if (ConvertStrToDWORD(g_at.connectText.c_str(), &speed) != 0) {
      // Short forms are scaled to bits per second: 56 becomes 56000, 288 becomes 28800, while 300
      // is a real speed and stays. The order matters, since a value scaled by the first line is
      // normally past the limit of the second.
      if (speed < 100) speed *= 1000;
      if (speed < 1000 && speed != 300) speed *= 100;
    } else {
      // A message without a readable number falls back on the speed set for the connection.
      speed = g_at.copy->speed;
    }
    g_at.connectSpeed = speed;
    // Cleared so that a later CONNECTED starts a new message instead of adding to this one.
    g_at.connectText.clear();
    g_at.connectBytes = 0;
    ConnectedStatus();
    Done();
    return;
  }
}

void Carrier(const char*) {
  // No message is read in this case, so a fixed speed is reported.
  g_at.connectSpeed = 57600;
  ConnectedStatus();
  Done();
}

void StartPpp(const char*) {
  // This only notes the request; the stack itself is started by the first PPPCONNECTED.
  g_at.pppState = PPP_REQUESTED;
  Done();
}

void PppConnected(const char* arg) {
  if (!PppStarted()) {
    Done();
    return;
  }
  // The first call starts the stack and returns without Done, so the script keeps asking. Later
  // calls skip this block and only look at the link and the deadline.
  if (g_at.pppState < PPP_STARTING) {
    g_at.pppState = PPP_STARTING;
    g_at.deadline = Now() + TimeoutOf(arg);
    // The stack opens the port itself.
    if (g_at.portHandle != INVALID_HANDLE_VALUE) CloseHandle(g_at.portHandle);
    g_at.portHandle = INVALID_HANDLE_VALUE;
    PortHandedOver();
    // A stack that did not start is waited for all the same: the link is
    // not up by the deadline, and the script fails with 1121 then.
    PppJStart(static_cast<uint16_t>(g_at.copy->port + 1), g_at.copy->speed);
    return;
  }
  // The link is tested before the deadline, so one that came up just in time still counts as a
  // success.
  if ((PppGetConnectStatus() & 0x8000u) != 0) {
    Done();
  } else if (Passed(g_at.deadline)) {
    ScriptFails(MODEM_FAIL_PPP_LINK);
  }
}

void PppFindHost(const char* arg) {
  // The host connection is requested once. Further calls only watch the deadline and turn its
  // passing into a failure.
  if (g_at.pppState >= PPP_FINDING_HOST) {
    if (Passed(g_at.deadline)) ScriptFails(MODEM_FAIL_NET_UNREACHABLE);
    return;
  }
  AccessNumberRecord* info = AccessInfo(g_at.copy);
  if (info == nullptr && LocalitySupportsPpp(0) == 0) return;
  g_at.pppState = PPP_FINDING_HOST;
  g_at.deadline = Now() + TimeoutOf(arg);
  PppFudgeDns();
  uint32_t rc;
  if (info != nullptr) {
    std::string digits;
    for (const char* text : {info->areaCode, info->number}) {
      for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
        // The digits of area code and number are joined and everything else dropped, up to 16 in
        // all: "703" and "555-0100" give "7035550100".
        if (*p >= '0' && *p <= '9' && digits.size() < 16) digits += *p;
      }
    }
    rc = PppConnectToHostIndirect(digits.c_str(), info->pppAddress, static_cast<uint16_t>(info->pppPort));
  } else {
    rc = PppConnectToHostIndirect(nullptr, nullptr, 0);
  }
  // Released only after the connect call, which was given a pointer to the address inside the
  // record.
  GiveBackInfo(info);
  // Any other result leaves the command unanswered, and the script fails at a later call once the
  // deadline has passed.
  if (rc == 0) Done();
}

void Supertunnel(const char*) {
  PppEnableSupertunnel();
  PppSetFilteredConnection(1);
  Done();
}

void End(const char*) { Done(); }

// Copies entry i of a seed record's three 16-byte texts into a record.
void Seed(uint32_t seedGid, uint32_t gid, uint32_t i) {
  uint16_t length = 0;
  void* data = DB_GetDataAndLength(seedGid, nullptr, &length, "MODEM");
  if (data != nullptr && length >= (i + 1) * 16) {
    // The extra byte stays zero and ends the text, since a 16-byte entry may fill its slot without
    // a terminator.
    char text[17] = {};
    memcpy(text, static_cast<const char*>(data) + i * 16, 16);
    PutRecordText(gid, text);
  }
  Mem_Free2(data);
}

void Attention(const char* arg) {
  // Both addresses are seeded together when the alternate one is missing, and they take the same
  // entry number, so they come from matching places in the two seed records.
  if (DB_Exists(kAddressAltGid) == 0) {
    const int32_t tick = static_cast<int32_t>(Now());
    int32_t i = tick % 3;
    // Seen as signed, large tick counts are negative and so can their remainder be: a tick of -1
    // gives -1, which becomes entry 2.
    if (i < 0) i = 2;
    Seed(kAddressSeedGid, kAddressGid, static_cast<uint32_t>(i));
    Seed(kAddressAltSeedGid, kAddressAltGid, static_cast<uint32_t>(i));
  }
  // Without an argument the alternate address is used; a selector of 0 picks the first one.
  uint32_t selector = 1;
  if (arg != nullptr) ConvertStrToDWORD(arg, &selector);
  char address[256] = {};
  DB_GetStringSized(selector != 0 ? kAddressAltGid : kAddressGid, address, sizeof address);
  // The address goes into the network's command line: a line end in it
  // would end that command early.
  if (strlen(address) < 2 || !DiallingText(address)) snprintf(address, sizeof address, "%s", BUILT_IN_NETWORK_ADDRESS);
  SendLine(std::string("C ") + address + "*windows 0001\r");
  Done();
}

typedef void (*ExternFn)(const char* arg);
const ExternFn kExternFns[EXTERN_COUNT] = {Dial,         Setup,       Connected,  Carrier, StartPpp,
                                           PppConnected, PppFindHost, Supertunnel, End,     Attention};

void Status(uint32_t id, const char* given) {
  std::string text = given != nullptr ? given : Text(id);
  // A text that comes with the event wins. Without one, the dialling status first asks for a ready
  // text and builds its own from the number only when the answer is 0.
  if (id == MODEM_STATUS_DIALING && given == nullptr) {
    char buffer[STATUS_SIZE] = {};
    if (Dice(MSG_DICE_DIAL_TEXT, {reinterpret_cast<QelWord>(buffer)}) == 0) {
      // Only the tool's own string is a format; the number is its argument.
      snprintf(buffer, sizeof buffer, Text(MODEM_STATUS_DIALING).c_str(), Dialling(DialPrefix(g_at.copy)).c_str());
    }
    buffer[sizeof buffer - 1] = 0;
    text = buffer;
  }
  DiagString(DIAG_SCRIPT, "CSL msg: %s", text.c_str());
  PostStatus(text);
}

void FreeCopy() {
  FreeConnectionData(g_at.copy);
  // A null copy marks the end of the attempt, and ScriptingCallback ignores events from then on.
  g_at.copy = nullptr;
  g_at.connectText.clear();
  g_at.connectBytes = 0;
}

// The meaning of a and b depends on the event: name and argument for an extern, code and text for
// a failure, id and text for a status.
QelWord ScriptingCallback(uint32_t event, QelWord a, QelWord b) {
  if (g_at.copy == nullptr) return 0;
  switch (event) {
    case SCRIPT_EVENT_EXTERN: {
      const char* name = reinterpret_cast<const char*>(a);
      DiagString(DIAG_SCRIPT, "CSL extern: %s", name != nullptr ? name : "");
      const auto index = static_cast<uint32_t>(
          Script(MSG_SCRIPT_EXTERN, {a, reinterpret_cast<QelWord>(kExterns)}));
      // The index is unsigned, so a negative answer also falls outside the table. An unknown
      // command is answered with Done, or the script would go on waiting for it.
      if (index < EXTERN_COUNT) kExternFns[index](reinterpret_cast<const char*>(b));
      else Done();
      return 0;
    }
    case SCRIPT_EVENT_SUCCESS:
      DiagString(DIAG_SCRIPT, "CSL success");
      PostDice(MSG_DICE_CONNECTED, {DEVICE_TYPE_MODEM});
      return 0;
    case SCRIPT_EVENT_FAILURE: {
      // The code is this attempt's reason even when a text comes with it.
      if (b != 0) {
        Mem_Free2(g_at.failureText);
        g_at.failureText = NewText(reinterpret_cast<const char*>(b));
      }
      FailureStep(static_cast<uint16_t>(a));
      PostDice(MSG_DICE_CONNECT_FAILED, {DEVICE_TYPE_MODEM});
      // The hang-up needs the model and port held by the copy, so the copy is freed after it.
      HangUp(g_at.copy->model, g_at.copy->portRecord);
      FreeCopy();
      return 0;
    }
    case SCRIPT_EVENT_STATUS:
      Status(static_cast<uint32_t>(a), reinterpret_cast<const char*>(b));
      return 0;
    case SCRIPT_EVENT_CLOSED:
      DiagString(DIAG_SCRIPT, "CSL script close.");
      return 0;
    default:
      Done();
      return 0;
  }
}

// Maps a failure code to the first id of its detail texts, which FailureText reads on from there.
struct FailureRow {
  uint16_t code;
  uint16_t detail;  // 0: none
};
const FailureRow kFailures[] = {
    {1099, 1500}, {1100, 1510}, {1101, 1520}, {1120, 1520}, {1102, 1530}, {1103, 1540}, {1104, 1550},
    {1105, 1560}, {1106, 1570}, {1107, 1580}, {1108, 1580}, {1109, 1580}, {1110, 1580}, {1111, 1580},
    {1112, 1580}, {1113, 1580}, {1114, 1580}, {1115, 1590}, {1116, 1600}, {1121, 0},    {1122, 1580},
    {1123, 1580}, {1200, 1640}, {1201, 1640},
};

}  // namespace

// Returns 1 once the script runs and 0 otherwise. Most early exits record a failure code first, so
// FailureText can explain them.
QelWord Connect(QelwirePortRecord* port, DiceConnectionRecord* connection, const char* deviceName) {
  Mem_Free2(g_at.failureText);
  g_at.failureText = nullptr;
  g_at.failureCode = 0;
  if (port == nullptr) return 0;
  if (connection == nullptr) {
    FailureStep(9102);
    return 0;
  }
  // The device item is found by walking down from "$Connectivity" through "Devices" to the
  // connection's device name; a step that finds nothing leaves item at 0 and ends in code 9103.
  QelWord item = Org(7, {0, reinterpret_cast<QelWord>("$Connectivity")});
  if (item != 0) item = Org(7, {item, reinterpret_cast<QelWord>("Devices")});
  if (item != 0 && connection->deviceName != nullptr) {
    item = Org(7, {item, reinterpret_cast<QelWord>(connection->deviceName)});
  } else {
    item = 0;
  }
  auto* device = item != 0 ? reinterpret_cast<DiceDeviceRecord*>(Dice(MSG_DICE_LOAD_DEVICE, {item})) : nullptr;
  auto* data = static_cast<ModemConnectionData*>(connection->driverData);
  auto* deviceData = device != nullptr ? static_cast<ModemDeviceData*>(device->driverData) : nullptr;
  const uint16_t code = device == nullptr ? 9103 : data == nullptr ? 9102 : deviceData == nullptr ? 9106 : 0;
  if (code != 0) {
    if (device != nullptr) Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(device)});
    FailureStep(code);
    return 0;
  }
  // An index outside the port range falls back to the first port.
  data->port = deviceData->port < MODEM_PORT_COUNT ? deviceData->port : 0;
  data->speaker = deviceData->speaker;
  if (data->portRecord != nullptr) Telemetry(248, 3, &data->portRecord->deviceType);
  Telemetry(248, 4, device->name);
  Telemetry(248, 5, data->network);
  data->portRecord = port;
  // Port and speaker were copied out and the name reported above, so nothing below needs the
  // device record.
  Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(device)});

  g_at.port = data->port;
  const char* portName = PortName(data->port);
  if (QelwireOpenPort(port->deviceType, portName) == nullptr) {
    FailureStep(MODEM_FAIL_PORT);
    return 0;
  }
  g_at.pppState = PPP_NONE;
  g_at.deadline = 0;
  g_at.portHandle = reinterpret_cast<HANDLE>(port->portHandle);
  InitDcb(port, (std::string(portName) + ":9600,n,8,1").c_str());
  g_at.chosenSpeed = PortSpeedFor(data->speed);
  // A chosen speed of 0 means no speed fits the request, and the port then stays at the 9600 set
  // by InitDcb.
  if (g_at.chosenSpeed != 0 && SetDcb(port, 0, g_at.chosenSpeed) == 0) {
    FailureStep(MODEM_FAIL_INIT);
    return 0;
  }
  g_at.connectSpeed = 0;
  FreeCopy();
  // Taken after port, speaker and port record were filled in, because the extern commands work
  // from the copy and not from the caller's record.
  g_at.copy = CopyConnectionData(data);
  if (g_at.copy == nullptr) return 0;
  if (deviceName != nullptr) {
    Mem_Free2(g_at.copy->model);
    g_at.copy->model = NewText(deviceName);
  }
  char script[QELIPSTACK_SCRIPT_NAME_SIZE] = {};
  snprintf(script, sizeof script, "%s", data->network != nullptr ? data->network : "");
  if (PppStarted() && PppPossible(data)) {
    char chosen[QELIPSTACK_SCRIPT_NAME_SIZE] = {};
    snprintf(chosen, sizeof chosen, "%s", script);
    // The selector may put another script name in place of the network's own. The choice starts
    // out as that name, and the terminator is forced in case the buffer was filled.
    if (PppCslSelector(script, chosen) != 0) {
      chosen[sizeof chosen - 1] = 0;
      snprintf(script, sizeof script, "%s", chosen);
    }
  }
  // Applied last, so a pending dial override decides the script whatever was chosen above.
  if (DialOverride()) snprintf(script, sizeof script, "%s", Text(29006).c_str());
  const auto* refusal = reinterpret_cast<const char*>(
      Script(MSG_SCRIPT_START, {reinterpret_cast<QelWord>(port), reinterpret_cast<QelWord>(script),
                                reinterpret_cast<QelWord>(ScriptingCallback)}));
  g_at.failureText = NewText(refusal);
  Telemetry(248, 8, &g_at.chosenSpeed);
  if (refusal != nullptr) {
    FreeCopy();  // no script runs for this attempt
    return 0;
  }
  return 1;
}

QelWord Abort(uint32_t stopScript) {
  if (g_at.copy != nullptr) {
    PostDice(MSG_DICE_STATUS, {1, 0, reinterpret_cast<QelWord>("Aborting Connection")});
    // HangUp looks at pppState to choose between port and IP stack, so the state is reset only
    // after it.
    HangUp(g_at.copy->model, g_at.copy->portRecord);
    FreeCopy();
    // The copy is already gone here, so events raised by the stop are ignored by
    // ScriptingCallback.
    if (stopScript != 0) Script(MSG_SCRIPT_STOP, {});
  }
  g_at.pppState = PPP_NONE;
  g_at.deadline = 0;
  // Sent even when no attempt was running.
  Dice(MSG_DICE_PORT_CLOSED, {DEVICE_TYPE_MODEM, stopScript});
  return 1;
}

// The result is a new text for the caller to release, or null. With detail 0 a text given by the
// script wins over the one looked up by code.
char* FailureText(uint32_t detail) {
  if (detail == 0 && g_at.failureText != nullptr) return NewText(g_at.failureText);
  std::string text = Text(g_at.failureCode);
  if (text.empty()) {
    Dice(MSG_DICE_SET_STATUS_ID, {g_at.failureCode});
    return nullptr;
  }
  if (g_at.failureCode == MODEM_FAIL_OPENING) {
    // A script's code: the port's name goes in place of the text's "%s";
    // the text itself is never a format.
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, PortName(g_at.port));
  }
  if (detail == 0) return NewText(text.c_str());
  uint16_t base = 0;
  for (const FailureRow& row : kFailures) {
    if (row.code == g_at.failureCode) base = row.detail;
  }
  // Codes with no row, or with 0 in it such as 1121, have no detail text.
  if (base == 0) return nullptr;
  text += "\n\n";
  // Detail lines have consecutive ids and end at the first text of one character or less: code
  // 1100 reads 1510, 1511 and so on.
  for (uint32_t id = base;; ++id) {
    const std::string line = Text(id);
    if (line.size() <= 1) break;
    text += line;
  }
  return NewText(text.c_str());
}

uint32_t ConnectSpeed() { return g_at.connectSpeed; }

bool PppLineTaken() { return g_at.pppState >= PPP_STARTING; }

void HangUp(const char* model, QelwirePortRecord* port) {
  const std::string bare = BareModelName(model);
  char esc[HANG_UP_TEXT_MAX + 1] = {};
  char disc[HANG_UP_TEXT_MAX + 1] = {};
  // Each '~' is a pause, not a character to send. The default waits four times 510 ms, sends "+++"
  // and waits as long again, so the caller is blocked for about four seconds.
  ProfileReadDefault(MODEMS_CUSTOM, bare.c_str(), "Esc", "~~~~+++~~~~", esc, sizeof esc);
  ProfileReadDefault(MODEMS_CUSTOM, bare.c_str(), "Disc", "ATH^M", disc, sizeof disc);
  CaretConvert(disc);
  DiagString(DIAG_SCRIPT, "(MDM) Hanging up the modem");
  for (const char* s : {static_cast<const char*>(esc), static_cast<const char*>(disc)}) {
    for (const char* p = s; *p != 0; ++p) {
      if (*p == '~') {
        Sleep(HANG_UP_PAUSE_MS);
      } else if (g_at.pppState < PPP_STARTING) {
        if (port != nullptr) QelwireWritePort(port, reinterpret_cast<const uint8_t*>(p), 1);
      } else {
        PppWriteString(reinterpret_cast<const uint8_t*>(p), 1);
      }
    }
  }
}

uint32_t PortSpeedFor(uint32_t requested) {
  uint16_t length = 0;
  void* data = DB_GetDataAndLength(kSpeedPairsGid, nullptr, &length, "mdmrs1");
  uint32_t chosen = 0;
  if (data != nullptr) {
    const auto* p = static_cast<const uint8_t*>(data);
    // A trailing piece shorter than a whole pair is ignored.
    for (uint32_t at = 0; at + 8 <= length; at += 8) {
      uint32_t pair[2];
      memcpy(pair, p + at, 8);
      // A pair with no target speed ends the list.
      if (pair[1] == 0) break;
      if (pair[0] == requested) {
        chosen = pair[1];
        break;
      }
    }
  }
  Mem_Free2(data);
  if (chosen != 0) return chosen;
  for (uint32_t speed : kStandardSpeeds) {
    // Without a matching pair the next standard speed up is taken: 33600 gives 38400. Above 256000
    // there is none, and the result is 0.
    if (speed >= requested) return speed;
  }
  return 0;
}

void ConnectShutdown() {
  FreeCopy();
  Mem_Free2(g_at.failureText);
  // Resetting overwrites the pointers, so what they own has to be freed first.
  g_at = Attempt{};
}

}  // namespace qelport
