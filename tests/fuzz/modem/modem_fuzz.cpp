// The modem driver from outside, loaded as the client loads it beside the
// connectivity tool: the first input byte chooses
//   even: what the modem sends while the script's extern commands run
//         (connect messages, the IP stack's answers), with extern commands
//         and their arguments taken from the input;
//   odd:  DICE atoms reading and writing the modem's connection and device
//         (the driver's atom hook), records [atom, length, bytes...].
// The manual clock makes the hang-up's pauses instant.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../support/headless_app.h"
#include "org_fake.h"
#include "plat/clock.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/timer_event.h"
#include "qellink.h"
#include "qelport.h"
#include "qelscript.h"
#include "qelwire.h"
#include "win/registry.h"
#include "windows.h"

namespace {

// Passes the list's length as the argument count, so a call with a wrong number of arguments still
// compiles. The status in rc is dropped, and callers see just the returned word.
QelWord Dice(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DICE, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

QelWord Cmd(uint32_t command, QelWord a = 0, QelWord b = 0) {
  return QelwireDeviceCommand(DEVICE_TYPE_MODEM, command, a, b);
}

// The script service the driver talks to: it keeps the callback.
ScriptCallback g_callback = nullptr;
// Stands in for the script engine. A start message leaves the driver's callback in g_callback,
// through which Externs then plays the script. An extern lookup walks the null-terminated name
// table and returns the index of the match. A name not in the table gives the index of the
// terminator, which equals the number of names.
QelWord ScriptHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  if (msg == MSG_SCRIPT_START && nargs >= 3) g_callback = reinterpret_cast<ScriptCallback>(args[2]);
  if (msg == MSG_SCRIPT_EXTERN && nargs >= 2) {
    auto* table = reinterpret_cast<const char* const*>(args[1]);
    QelWord i = 0;
    while (table[i] != nullptr && strcmp(table[i], reinterpret_cast<const char*>(args[0])) != 0) ++i;
    return i;
  }
  return 0;
}

// The environment shared by all inputs. It is built once, in an order that matters: the COM2 entry
// is in the registry before the tools load, and the tools have had their start notices before a
// device is saved through them.
struct World {
  World() {
    dir = MakeHeadlessApp("qel-fuzz-modem", {"Qellink.QEL", "Qelport.QEL"});
    std::filesystem::copy(std::string(QEL_APP_DIR) + "/MODEMS", dir + "/MODEMS");
    QelwireInit(GetGlobalEnv());
    InitTimerSystem(&timers);
    QelClockSetManual(1000000, 0);
    // A pseudo-terminal for COM2; what the driver writes is read away.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The slave side can be opened only after both the grant and the unlock.
    grantpt(master);
    unlockpt(master);
    const std::string slave = ptsname(master);
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Qelora\\Platform\\Ports", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                   &key, nullptr);
    // The size counts the closing zero, as REG_SZ data does.
    RegSetValueEx(key, "COM2", 0, REG_SZ, reinterpret_cast<const BYTE*>(slave.c_str()),
                  static_cast<DWORD>(slave.size() + 1));
    RegCloseKey(key);
    org = new conntest::OrgFake;
    LoadAllTools();
    for (uint16_t s : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE3, NOTIFY_START_STAGE4}) {
      uint32_t rc = 0;
      ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, s, &rc, 0);
    }
    ToolRegister(TOOL_CLASS_MSG, SVC_SCRIPT, ScriptHandler, "fuzz", 1);
    // The set-up: a modem on COM2 and one connection of it.
    auto* d = reinterpret_cast<ModemDeviceData*>(Cmd(DEVCMD_COPY_DEVICE_DATA));
    // Ports count from zero here, so 1 goes with the COM2 of the device name below.
    d->port = 1;
    snprintf(d->model, sizeof d->model, "Generic 28800 Data Modem");
    auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), 1));
    r->deviceType = DEVICE_TYPE_MODEM;
    // Atoms selects the device by this same text, so the two must be changed together.
    const char name[] = "Modem: Generic 28800 Data Modem on COM2";
    r->name = static_cast<char*>(Mem_StdAlloc2(sizeof name, 1));
    memcpy(r->name, name, sizeof name);
    r->driverData = d;
    Dice(MSG_DICE_SAVE_DEVICE, {reinterpret_cast<QelWord>(r)});
    Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(r)});
    connection = Dice(MSG_DICE_FIND_CONNECTION, {reinterpret_cast<QelWord>("Home"), reinterpret_cast<QelWord>("Line"), 1});
    Dice(MSG_DICE_SET_CONNECTION_DEVICE, {connection, reinterpret_cast<QelWord>(name)});
  }
  // Empties both directions, so that bytes left by one input are not taken for the next one's. The
  // master was opened with O_NONBLOCK, so the first loop ends when nothing is waiting instead of
  // blocking.
  void Drain() {
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    uint8_t kept[4096];
    while (QelwireReadPort(QelwireGetDriverTable(DEVICE_TYPE_MODEM), kept, sizeof kept) != 0) {
    }
  }
  std::string dir;
  uint32_t timers = 0;
  int master = -1;
  conntest::OrgFake* org = nullptr;
  QelWord connection = 0;
};

const char* const kExterns[] = {"DIAL", "SETUP", "CONNECTED", "CARRIER", "STARTPPP", "PPPCONNECTED",
                                "PPPFINDQEL", "SUPERTUNNEL", "END", "TLN", "OTHER"};

void Externs(World* w, const uint8_t* data, size_t size) {
  auto* r = reinterpret_cast<DiceConnectionRecord*>(Dice(MSG_DICE_LOAD_CONNECTION, {w->connection}));
  if (r == nullptr) return;
  // Cleared so that a callback from an earlier input is not used again. If this connect starts no
  // script, the loop below does not run.
  g_callback = nullptr;
  Cmd(DEVCMD_CONNECT, reinterpret_cast<QelWord>(r), reinterpret_cast<QelWord>(r->deviceName));
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
  // Records [extern, length, bytes]: the bytes arrive from the modem, and
  // are the command's argument too.
  for (size_t at = 0; g_callback != nullptr && at + 2 <= size;) {
    const char* name = kExterns[data[at] % (sizeof kExterns / sizeof kExterns[0])];
    // The loop condition keeps size - at - 2 from wrapping below zero. A length past the end is
    // cut to what is left: with size 10, at 5 and a length byte of 200, n is 3 and at becomes 10,
    // which ends the loop.
    const size_t n = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    const std::string bytes(reinterpret_cast<const char*>(data + at + 2), n);
    QelwireReceiveData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(n));
    // One byte picks both name and event. For 0x93 (147) the name is 147 % 11 = 4, "STARTPPP", and
    // the event is 9 % 6 = 3. Without the top bit it is an extern command.
    const uint32_t event = (data[at] & 0x80) != 0 ? (data[at] >> 4) % 6 : SCRIPT_EVENT_EXTERN;
    if (event == SCRIPT_EVENT_EXTERN) {
      g_callback(event, reinterpret_cast<QelWord>(name), reinterpret_cast<QelWord>(bytes.c_str()));
    } else {
      g_callback(event, data[at + 1], (data[at] & 0x8) != 0 ? reinterpret_cast<QelWord>(bytes.c_str()) : 0);
    }
    at += 2 + n;
  }
  // The texts come back as blocks the caller must free.
  Mem_Free2(reinterpret_cast<void*>(Cmd(DEVCMD_FAILURE_TEXT, 0)));
  Mem_Free2(reinterpret_cast<void*>(Cmd(DEVCMD_FAILURE_TEXT, 1)));
  Cmd(DEVCMD_ABORT, 1);
  QelwireClosePort(QelwireGetDriverTable(DEVICE_TYPE_MODEM), 1, 0);
  DispatchPostMsgHandler();
}

// Builds one packet: SID 1, a stream start for protocol 57, the selection, then the input's
// records. The selection goes first because the field atoms act on what is selected.
void Atoms(const uint8_t* data, size_t size) {
  std::vector<uint8_t> p{0, 1, 0, 1, 1, 57};
  // Select the modem's connection (stream 1) or device.
  const char* select = (size > 0 && (data[0] & 2) != 0) ? "Modem: Generic 28800 Data Modem on COM2" : nullptr;
  auto record = [&](uint8_t atom, const std::string& bytes) {
    p.insert(p.end(), {0xE8, 57 & 0x1F, atom, static_cast<uint8_t>(bytes.size())});
    p.insert(p.end(), bytes.begin(), bytes.end());
  };
  if (select != nullptr) {
    record(DICE_SELECT_DEVICE_BY_NAME, select);
  } else {
    record(DICE_SELECT_LOCATION_BY_NAME, "Home");
    record(DICE_SELECT_CONNECTION, std::string(1, '\1'));
  }
  for (size_t at = 1; at + 2 <= size;) {
    const uint8_t atom = (data[at] & 1) != 0 ? DICE_SET_FIELD : (data[at] & 2) != 0 ? DICE_SELECT_FIELD : DICE_GET_FIELD;
    // At most 120 bytes are taken, and at moves on by that many. The rest of a longer record is
    // therefore read as further records.
    const size_t n = std::min<size_t>({data[at + 1], size - at - 2, 120});
    record(atom, std::string(reinterpret_cast<const char*>(data + at + 2), n));
    at += 2 + n;
  }
  p.push_back(0);
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_TOKEN, TOOL_BROADCAST, TOKEN_ATOMS_SID2, &rc, 2, p.data(), p.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never deleted or rebuilt, so what an input changes in the saved device or connection can still
  // be there for later ones.
  static World* world = new World;
  world->Drain();
  if (size == 0) return 0;
  // Externs gets the input without its first byte. Atoms gets it whole, because bit 1 of that byte
  // chooses device or connection.
  if ((data[0] & 1) == 0) Externs(world, data + 1, size - 1);
  else Atoms(data, size);
  world->Drain();
  return 0;
}
