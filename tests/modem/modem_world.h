// The modem driver's test world: the connectivity tool's world (the real
// Qellink, the organizer stand-in, the recording display) with the real
// Qelport in place of the scripted driver, the application's MODEMS and
// SCRIPTS folders and the IP-stack stand-in copied in; serial ports mapped
// to pseudo-terminals, held either by the test itself (RawLine) or by the
// modem peer of tests/peers/modem (ModemPeer).
#pragma once

#include <string>
#include <vector>

#include "link_world.h"
#include "qelport.h"

namespace conntest {

// Maps "COMn" to a host device in the platform's port table.
void MapPort(int n, const std::string& path);
void UnmapPort(int n);

// A pseudo-terminal whose master the test holds: nothing reads it unless
// the test does.
class RawLine {
 public:
  RawLine();
  ~RawLine();
  RawLine(const RawLine&) = delete;
  RawLine& operator=(const RawLine&) = delete;
  const std::string& slave() const { return slave_; }
  // Everything that arrives within ms (real time) after the last byte, while
  // the message loop runs.
  std::string Read(int ms = 100);
  void Write(const std::string& bytes);
  // True while no one holds the slave end (DTR down for a serial port).
  bool Hung();

 private:
  int master_ = -1;
  std::string slave_;
};

// The modem peer as a child process: it holds a pseudo-terminal and
// answers as a modem; its record is read back as JSON lines.
class ModemPeer {
 public:
  explicit ModemPeer(const std::string& configJson);
  ~ModemPeer();
  ModemPeer(const ModemPeer&) = delete;
  ModemPeer& operator=(const ModemPeer&) = delete;
  const std::string& path() const { return path_; }
  std::string Query(const std::string& expression) const;
  // The command lines it received, joined by '|'.
  std::string Commands() const;
  std::string Events() const;

 private:
  pid_t pid_ = -1;
  std::string path_, configPath_, recordPath_;
};

class ModemWorld : public LinkWorld {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads Qellink, Qelport, Qelprime and Qelscript and walks the start-up stages.
  void StartModem();

  static QelwirePortRecord* Port() { return QelwireGetDriverTable(DEVICE_TYPE_MODEM); }
  static QelWord Cmd(uint32_t command, QelWord a = 0, QelWord b = 0) {
    return QelwireDeviceCommand(DEVICE_TYPE_MODEM, command, a, b);
  }
  // A modem device "Modem: <model> on COM<port+1>" saved in the set-up.
  std::string AddModem(uint16_t port, const std::string& model = "Standard (Hayes Compatible)", uint16_t speaker = 2,
                       uint32_t speed = 57600);
  // A connection of that device with a number and a network.
  FakeItem* AddModemConnection(const std::string& location, const std::string& name, const std::string& device,
                               uint16_t tries, const std::string& number, const std::string& network = "QELnet");
  // The connection's driver data, loaded and given back by the caller.
  DiceConnectionRecord* LoadConnection(FakeItem* item) {
    return reinterpret_cast<DiceConnectionRecord*>(Dice(MSG_DICE_LOAD_CONNECTION, {reinterpret_cast<QelWord>(item)}));
  }
  // Texts of the diagnostics events recorded since the last call.
  static std::vector<std::string> DiagTexts();
  // Trace lines since the last call.
  static std::vector<std::string> Traces();
  static bool Has(const std::vector<std::string>& lines, const std::string& text);
  // A 4-byte record in the machine's order.
  static uint32_t RecordValue(uint32_t gid) {
    uint32_t v = 0;
    uint16_t n = 0;
    void* data = DB_GetDataAndLength(gid, nullptr, &n, nullptr);
    if (data != nullptr && n >= 4) memcpy(&v, data, 4);
    Mem_Free2(data);
    return v;
  }
  // Writes a file of the application folder (a path with '/').
  void WriteAppFile(const std::string& path, const std::string& bytes);
  std::string ReadAppFile(const std::string& path) const;
  bool AppFileExists(const std::string& path) const;
  // Statuses posted to the listeners (kind 5), in order.
  std::vector<std::string> statuses_;
};

}  // namespace conntest
