// What the external interface tool talks to in the unit tests, recorded:
// the display service (forms open and what was set on them), the request
// service (the "gy" streams as lists of atoms), the session and mail
// services, file events, and a link whose packets are captured instead of
// going to a host.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qel/core_types.h"

namespace bridgetest {

struct Fakes {
  // The display service.
  std::set<uint32_t> openForms;
  std::map<std::pair<uint32_t, uint32_t>, std::string> texts;   // (form, rid) -> text set or appended
  std::map<std::pair<uint32_t, uint32_t>, QelWord> values;      // (form, rid) -> value (msg 237)
  std::map<std::pair<uint32_t, uint32_t>, QelWord> ranges;      // (form, rid) -> range (msg 236)
  std::vector<std::string> display;                              // "msg gid rid" of every message
  QelWord thumbnail = 0;                                         // answer of message 290
  // The request service: each stream sent, as its atoms (atom, value).
  struct Atom {
    uint32_t atom;
    uint32_t value;
    std::string data;
  };
  std::vector<std::vector<Atom>> streams;
  // Other services: "service msg" of each message.
  std::vector<std::string> messages;
  std::string chosenFile;  // what SVC_FILE 64 and 65 answer ("" cancels)
  std::vector<std::string> fileEvents;  // "event nargs"
  // Packets the client sent on the captured link.
  std::vector<std::string> packets;

  // The values of a kind of atom sent to the host, in order.
  std::vector<uint32_t> Sent(uint32_t atom) const;
};
Fakes& F();

void InstallFakes(bool requestService = true);
void RemoveFakes();
// Puts the file-event recorder at the head of its list again (in front of
// handlers registered since).
void HearFileEventsFirst();
// A link on a driver of its own whose written frames land in F().packets.
void StartCapturedLink();
void StopCapturedLink();
// Hands a packet (token and data) to the client as the host would.
QelWord Deliver(const std::string& packet);
// Pumps the message loop until done() or the time runs out.
bool Pump(const std::function<bool()>& done, int ms = 5000);
void PumpFor(int ms);

// One atom of the stream encoding (long form; protocols below 32).
std::string AtomBytes(uint32_t protocol, uint32_t atom, const std::string& data = "");
std::string Num(uint32_t value);  // four bytes, high first
// Runs atoms as a stream of the engine (a new stream each call unless sid
// is given); the stream is ended after them. The final result code.
uint32_t RunStream(const std::string& atoms, uint32_t sid = 0);

}  // namespace bridgetest
