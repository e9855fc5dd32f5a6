// The world the connectivity tool runs in for its tests: a temporary
// application folder whose TOOL folder holds the real Qellink (and, when a
// test asks for it, Qelprime), loaded by the real loader; the organizer
// stand-in; a recording display service that keeps forms "open" when they
// are opened and the texts added to their objects; the scripted driver;
// and a listener on the connect events.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "conn_app.h"
#include "host_peer.h"
#include "org_fake.h"
#include "plat/operator.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qellink.h"
#include "qelwire.h"
#include "scripted_driver.h"

namespace conntest {

// Forms and their objects as the display tool would keep them.
struct DisplayFake {
  std::set<uint32_t> open;
  std::map<std::pair<uint32_t, uint32_t>, std::string> texts;  // (form, object) -> text
  std::vector<std::string> log;                                // "msg gid" of other messages
  std::vector<std::pair<uint16_t, QelWord>> events;            // form events and their objects
  std::string currentText;
  static QelWord ObjectOf(uint32_t gid) { return 0x70000000u | gid; }
  // An object of a form: its RID in the high half.
  static QelWord ObjectOf(uint32_t gid, uint32_t rid) { return static_cast<QelWord>(rid) << 32 | ObjectOf(gid); }
};
DisplayFake& Display();

// The toll-free numbers of the search call (Canada 1-800-555-0199, United
// States 1-800-555-0100 on "QELnet") and the member's country, United States.
void PutTollFreeNumbers();

struct ConnectEvent {
  uint32_t event;
  std::string text;
  QelWord a, b;
};

class LinkWorld : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads the tools of the TOOL folder and walks the start-up stages; with
  // the outside tools, Qelprime and Qelscript join them first.
  void Start(bool withOutside = false);
  // Takes the world's connect-event listener out of list 2.
  void StopListening();

  static QelWord Dice(uint16_t msg, std::vector<QelWord> args = {});
  static QelWord DiceRc(uint16_t msg, std::vector<QelWord> args, uint32_t* rc);
  static void Broadcast(uint16_t notification);
  static bool Pump(const std::function<bool()>& done, int ms = 20000) { return PumpUntil(done, ms); }
  static void PumpIdle();  // until the posts and short timers have run

  // The set-up: a device of the scripted driver, a connection (in a
  // location, or directly under Localities for ""), a location's passes.
  void AddDevice(const std::string& name, uint16_t type = DEVICE_TYPE_MODEM);
  FakeItem* AddConnection(const std::string& location, const std::string& name, const std::string& device,
                          uint16_t tries, const std::string& number = "");
  void SetPasses(const std::string& location, uint16_t passes);
  // Starts the tools with the outside ones, runs before() when given, and
  // signs on to the host over a network connection "Line 1" of "Home".
  void SignOn(HostPeer& host, void (*before)() = nullptr);
  FakeItem* Item(const std::string& path) { return org_->At("Connectivity\\" + path); }

  std::vector<std::string> LogLines() const;  // the log form's text split at 0x7F
  std::vector<std::string> Boxes() const;     // "title|text" of every box shown

  ConnApp app_;
  OrgFake* org_ = nullptr;
  std::vector<ConnectEvent> events_;
  uint32_t timersActive_ = 0;
};

}  // namespace conntest
