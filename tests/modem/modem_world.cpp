// The modem driver's test world (see modem_world.h).
#include "modem_world.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "qel/diag.h"
#include "qel/trace.h"
#include "win/registry.h"

namespace conntest {

namespace {

// Builds the world a modem test runs in: serial ports as pseudo-terminals, a modem played by a
// child process, and the client's tools with the real driver. SetUp prepares the application
// folder, then the test maps its ports, calls StartModem and adds devices and connections through
// driver commands and Dice messages. The driver's traces, diagnostics and statuses arrive through
// plain function callbacks, which have no object to write to, so they collect in these file-level
// variables. SetUp empties the traces and points g_statuses at the running test's vector, and
// TearDown sets it back to null.
std::vector<std::string> g_traces;
std::vector<std::string> g_diag;
std::vector<std::string>* g_statuses = nullptr;

void TraceLine(uint16_t, const char* line) {
  std::string s = line != nullptr ? line : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  g_traces.push_back(s);
}
const TraceAppCallbacks kSink = {TraceLine, nullptr, nullptr};

void CollectDiag(const DiagEventEntry* event, const DiagDetailEntry*) {
  const size_t length = event->length;
  // The text lies directly behind the entry in memory and is taken by its length, not up to a
  // terminator.
  g_diag.emplace_back(reinterpret_cast<const char*>(event + 1), length);
}

QelWord StatusListener(uint32_t event, QelWord, QelWord b) {
  if (event == DICE_EVENT_STATUS && g_statuses != nullptr && b != 0) {
    g_statuses->push_back(reinterpret_cast<const char*>(b));
  }
  return 0;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// A failed assertion here returns from this function alone; the calling test goes on.
void MapPort(int n, const std::string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Qelora\\Platform\\Ports", 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string name = "COM" + std::to_string(n);
  RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
}

void UnmapPort(int n) {
  HKEY key = nullptr;
  // A missing key is no error, so TearDown can unmap ports that the test did not map.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Qelora\\Platform\\Ports", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return;
  }
  RegDeleteValue(key, ("COM" + std::to_string(n)).c_str());
  RegCloseKey(key);
}

// ---- RawLine --------------------------------------------------------------------------

RawLine::RawLine() {
  // Non-blocking, so that Read can keep the message loop running while the line is silent.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(master_, 0);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  slave_ = ptsname(master_);
  // Raw from the start, so that nothing the line discipline does comes
  // between the port and the test.
  const int s = open(slave_.c_str(), O_RDWR | O_NOCTTY);
  struct termios t;
  if (s >= 0 && tcgetattr(s, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(s, TCSANOW, &t);
  }
  // The settings stay while the master is open. With this last slave descriptor closed the line
  // counts as hung up until a port opens it.
  if (s >= 0) close(s);
}

RawLine::~RawLine() {
  if (master_ >= 0) close(master_);
}

// The limit is a silence, not a total time: with ms at 100 and one byte arriving after 80 ms, the
// call returns after about 180 ms. A failed read, whether from an empty or a hung-up line, counts
// as silence.
std::string RawLine::Read(int ms) {
  std::string out;
  auto last = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(ms)) {
    ProcessMessages(1);
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      last = std::chrono::steady_clock::now();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

// A full line takes part of the bytes or none, so the rest is offered again until it is gone.
// Unlike Read, this does not run the message loop.
void RawLine::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool RawLine::Hung() {
  struct pollfd p = {master_, POLLIN, 0};
  // The zero timeout makes this a look without waiting. Unread input also makes poll return a
  // positive count, so the hang-up bit is tested by itself.
  return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

// ---- ModemPeer ------------------------------------------------------------------------

ModemPeer::ModemPeer(const std::string& configJson) {
  static int serial = 0;
  // The process id keeps parallel test runs apart and the serial keeps peers of one run apart, as
  // in modem4321_2 for the second peer of process 4321.
  const std::string base = ::testing::TempDir() + "/modem" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  configPath_ = base + ".json";
  recordPath_ = base + ".jsonl";
  // The temporary stream closes at the end of this statement, so the configuration is complete on
  // disk before the child starts.
  std::ofstream(configPath_) << configJson;
  const std::string line = SpawnPeer(
      {std::string(QEL_SOURCE_DIR) + "/tests/peers/modem/modempeer.py", "--config", configPath_, "--record", recordPath_},
      &pid_);
  // A line such as "PTY /dev/pts/7" yields "/dev/pts/7"; another answer leaves the path empty and
  // is shown in the failure.
  if (line.rfind("PTY ", 0) == 0) path_ = line.substr(4);
  EXPECT_FALSE(path_.empty()) << "the modem peer did not start: " << line;
}

ModemPeer::~ModemPeer() { StopPeer(pid_); }

// The expression is Python placed inside a double-quoted shell argument, so its strings take
// single quotes and it must hold no double quote, dollar sign or backtick. The record is read
// afresh on each call, which lets a test poll it; lists come back in Python's notation.
std::string ModemPeer::Query(const std::string& expression) const {
  return Output("python3 -c \"import json,sys; events=[json.loads(l) for l in open(sys.argv[1]) if l.strip()]; print(" +
                expression + ")\" '" + recordPath_ + "'");
}

std::string ModemPeer::Commands() const {
  return Query("'|'.join(e['line'] for e in events if e['event']=='command')");
}

std::string ModemPeer::Events() const { return Query("' '.join(e['event'] for e in events)"); }

// ---- ModemWorld -----------------------------------------------------------------------

void ModemWorld::SetUp() {
  LinkWorld::SetUp();
  Driver().Unregister();
  app_.AddTool("Qelport.QEL");
  namespace fs = std::filesystem;
  for (const char* dir : {"MODEMS", "SCRIPTS"}) {
    // Tests change these files, so they work on copies. The copy does not overwrite: a file
    // already there makes it throw.
    fs::copy(std::string(QEL_APP_DIR) + "/" + dir, app_.host() + "/" + dir, fs::copy_options::recursive);
  }
  fs::copy_file(std::string(QEL_APP_DIR) + "/Qelipstack.dll", app_.host() + "/Qelipstack.dll");
  // Hang-ups of the tests pause for one escape guard, not four.
  std::string database = ReadAppFile("MODEMS/MODEMS.DAT");
  const size_t at = database.find("Esc=~~~~+++~~~~");
  // 15 is the length of the text searched for: 4 for "Esc=", 4 tildes, 3 plus signs, 4 tildes.
  // Just the first match is replaced.
  if (at != std::string::npos) database.replace(at, 15, "Esc=~+++~");
  WriteAppFile("MODEMS/MODEMS.DAT", database);
  DiagConfigure((std::string(app_.win()) + "\\DIAG.DAT").c_str(), 0, 60000, 0, 5000);
  DiagTexts();
  g_traces.clear();
  SetAppCallback(&kSink);
  statuses_.clear();
  g_statuses = &statuses_;
}

void ModemWorld::TearDown() {
  // The IP stack and the detection end with the tool; notification 4 is
  // what a running client would send first.
  Broadcast(4);
  // The trace sink and the status vector are still in place here, so whatever the tools report
  // while closing has somewhere to go.
  LinkWorld::TearDown();
  RemoveAppCallback();
  g_statuses = nullptr;
  for (int n = 1; n <= 4; ++n) UnmapPort(n);
}

void ModemWorld::StartModem() {
  Start(true);
  // The listener joins after the start-up, so statuses_ begins with what is posted from here on.
  Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_LISTENERS, reinterpret_cast<QelWord>(StatusListener)});
}

// The port counts from zero: 1 gives "Modem: Standard (Hayes Compatible) on COM2". The returned
// name is what a connection uses to refer to the device.
std::string ModemWorld::AddModem(uint16_t port, const std::string& model, uint16_t speaker, uint32_t speed) {
  const std::string name = "Modem: " + model + " on COM" + std::to_string(port + 1);
  auto* d = reinterpret_cast<ModemDeviceData*>(Cmd(DEVCMD_COPY_DEVICE_DATA, 0, 0));
  d->port = port;
  d->speed = speed;
  d->speaker = speaker;
  d->touchTone = 1;
  // A model longer than the field is cut here, while the device's name keeps it whole.
  snprintf(d->model, sizeof d->model, "%s", model.c_str());
  auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), 1));
  r->deviceType = DEVICE_TYPE_MODEM;
  r->name = static_cast<char*>(Mem_StdAlloc2(name.size() + 1, 1));
  memcpy(r->name, name.c_str(), name.size() + 1);
  r->driverData = d;
  EXPECT_EQ(Dice(MSG_DICE_SAVE_DEVICE, {reinterpret_cast<QelWord>(r)}), 1u);
  Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(r)});
  return name;
}

FakeItem* ModemWorld::AddModemConnection(const std::string& location, const std::string& name,
                                         const std::string& device, uint16_t tries, const std::string& number,
                                         const std::string& network) {
  FakeItem* item = AddConnection(location, name, device, tries, number);
  DiceConnectionRecord* r = LoadConnection(item);
  EXPECT_NE(r, nullptr);
  if (r != nullptr) {
    Cmd(DEVCMD_SET_NETWORK, reinterpret_cast<QelWord>(r->driverData), reinterpret_cast<QelWord>(network.c_str()));
    auto* data = static_cast<ModemConnectionData*>(r->driverData);
    data->touchTone = 1;
    data->speed = 28800;
    Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
  }
  // The item is returned even when its record could not be loaded; the test has then already
  // recorded a failure.
  return item;
}

std::vector<std::string> ModemWorld::DiagTexts() {
  g_diag.clear();
  DiagDumpToCaller(CollectDiag);
  return g_diag;
}

std::vector<std::string> ModemWorld::Traces() {
  std::vector<std::string> out;
  // The swap hands the lines over and leaves the collector empty for the next call.
  out.swap(g_traces);
  return out;
}

bool ModemWorld::Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    // A part of a line is enough for a match.
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

void ModemWorld::WriteAppFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(app_.host() + "/" + path).parent_path());
  std::ofstream(app_.host() + "/" + path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that is missing reads as an empty string; AppFileExists tells the two apart.
std::string ModemWorld::ReadAppFile(const std::string& path) const { return Slurp(app_.host() + "/" + path); }

bool ModemWorld::AppFileExists(const std::string& path) const {
  return std::filesystem::exists(app_.host() + "/" + path);
}

}  // namespace conntest
