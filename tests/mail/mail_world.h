// The world the mail tool runs in for its tests: a temporary application
// folder whose TOOL folder holds the real Qelprime, Qelkeeper and Qelcab
// (and, when a test loads it so, Qelpost), started by the real loader; the
// mail tool itself started from the test's own copy (so that tests reach
// its records), or loaded as the tool file; a recording display service
// that keeps forms and the texts of their objects; a recording rich-text
// service; and a connectivity service that lets the network device sign on
// to the host simulator.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../connection/host_peer.h"
#include "../data/core/loader/temp_app.h"
#include "organizer.h"
#include "outside_calls.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/core_types.h"
#include "qel/services.h"
#include "qelpost.h"
#include "windows.h"

namespace mailtest {

// Forms and their objects as the display tool keeps them. Objects are
// words made of the form's GID and the object's RID (0 the form).
struct DisplayFake {
  std::set<uint32_t> open;
  std::vector<uint32_t> opened;  // every form opened, in order
  std::map<std::pair<uint32_t, uint32_t>, std::string> texts;
  std::map<uint32_t, uint32_t> tabs;  // current tab of a form's tab control
  std::map<uint32_t, uint32_t> aliases;  // GIDs given to forms (247), to the form's own
  std::map<uint32_t, uint32_t> named;    // a form's own GID to the last one given it
  std::vector<std::string> log;       // "msg gid rid" of other messages
  std::map<std::pair<uint32_t, uint32_t>, std::string> markup;  // what 346 answers
  std::string currentText;
  std::vector<std::string> richText;  // SVC_RICHTEXT 8 texts
  uint32_t active = 0;
  static QelWord ObjectOf(uint32_t gid, uint32_t rid) {
    return (QelWord{0x5A} << 56) | (QelWord{gid} << 16) | rid;
  }
  static bool IsObject(QelWord w) { return (w >> 56) == 0x5A; }
  static uint32_t GidOf(QelWord w) { return static_cast<uint32_t>(w >> 16); }
  static uint32_t RidOf(QelWord w) { return static_cast<uint32_t>(w & 0xFFFF); }
  std::string Text(uint32_t gid, uint32_t rid) const {
    auto it = texts.find({gid, rid});
    return it == texts.end() ? "" : it->second;
  }
  // Lines of the status window (object 1 of 32-241), split at 127.
  std::vector<std::string> StatusLines() const;
};
DisplayFake& Display();

// Messages to a service and to the organizer, as the tool sends them.
using mail::Org;
using mail::Send;
// The simulator's helpers: pumping the loop, a command's output.
using conntest::Output;
using conntest::PumpUntil;

template <typename... A>
QelWord Mip(uint16_t msg, A... args) {
  return Send(SVC_MIP, msg, args...);
}
void Broadcast(uint16_t notification, std::vector<QelWord> args = {});
inline QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }
// Keeps a value under a key of a key-store record (SVC_KEYSTORE 22: record,
// length, the key and the value each ending in a zero).
inline QelWord PutKey(uint32_t record, const std::string& key, const std::string& value) {
  std::string entry = key + '\0' + value + '\0';
  return Send(SVC_KEYSTORE, MSG_KEY_PUT, QelWord{record}, QelWord{entry.size()}, entry.data());
}

std::string NameOf(QelWord item);
std::vector<std::string> ChildNames(QelWord folder);
std::vector<QelWord> Children(QelWord folder);
// The path of the folder holding an item, from the Stashery's root, parts
// joined by "\".
std::string FolderPathOf(QelWord item);

// Atoms of a stream in the long form the host writes.
class Atoms {
 public:
  Atoms& Add(uint16_t protocol, uint16_t atom, const std::string& data = "");
  Atoms& Number(uint16_t protocol, uint16_t atom, uint32_t value);
  Atoms& Start(uint16_t protocol) { return Add(0, UNI_START_STREAM, std::string(1, static_cast<char>(protocol))); }
  Atoms& End() { return Add(0, UNI_END_STREAM); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};
// Delivers the atoms as a host packet "AT" of stream sid.
void Deliver(uint32_t sid, const Atoms& atoms);

// An export of the loaded Qelprime stand-in (null when missing).
void* PrimeSymbol(const char* name);
template <typename F>
F PrimeExport(const char* name) {
  return reinterpret_cast<F>(PrimeSymbol(name));
}

// An export of the loaded Qelkeeper stand-in (null when missing).
void* KeeperSymbol(const char* name);
template <typename F>
F KeeperExport(const char* name) {
  return reinterpret_cast<F>(KeeperSymbol(name));
}

// Record 20-0-n := value (4 bytes, big-endian).
void SetRecord(uint32_t number, uint32_t value);

class MailWorld : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads the tools of the TOOL folder (with the tool file of the mail
  // tool, or the test's own copy of it started after them) and walks the
  // start-up stages.
  void Start(bool mailToolFile = false);
  void Stop();
  // Stops everything and starts it again on the same folder.
  void Restart();
  // Signs on to the host simulator listening on port.
  void SignOn(int port);
  // The Stashery and temporary folders.
  static QelWord Folder(const char* path) { return Org(MSG_ORG_FIND_PATH, QelWord{0}, path); }

  TempApp app_;
  // Set by fixtures before SetUp: the real display tool (Qelview) with the
  // stored forms of app/FORMS instead of the recording display service.
  bool realDisplay_ = false;
  HWND frame_ = nullptr;
  bool started_ = false;
  bool mailToolFile_ = false;
  uint32_t timersActive_ = 0;
};

}  // namespace mailtest
