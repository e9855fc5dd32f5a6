/*
 * Stands in for the services and the link around the tool and records what reaches them. Handlers
 * registered on the message bus write into one shared g_fakes, which tests read through F();
 * request atoms wait in g_open until the send message moves them into streams. InstallFakes
 * empties that record before registering, and RemoveFakes undoes the registration. The captured
 * link has its own start and stop and turns written frames back into packets. In the other
 * direction, AtomBytes, Num and RunStream build and run atom streams, Deliver hands over a packet,
 * and Pump lets posted work run.
 */
#include "bridge_fakes.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/services.h"
#include "qelwire.h"

namespace bridgetest {

namespace {

Fakes g_fakes;
constexpr uint16_t kCaptureDevice = 77;
// Keeps its state between writes, so a frame may arrive split over several CaptureWrite calls.
QelwireDeframer g_deframer = {};

// An argument the sender left out reads as 0, so handlers can ask for any index without checking
// nargs.
QelWord Arg(uint32_t nargs, const QelWord* args, uint32_t i) { return args != nullptr && i < nargs ? args[i] : 0; }

QelWord DisplayHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  Fakes& f = g_fakes;
  *result = 1;
  const uint32_t gid = static_cast<uint32_t>(Arg(nargs, args, 1));
  const uint32_t rid = static_cast<uint32_t>(Arg(nargs, args, 2));
  const QelWord value = Arg(nargs, args, 4);
  // Recorded before the switch, so messages the fake does not otherwise handle show up too.
  f.display.push_back(std::to_string(msg) + " " + std::to_string(gid) + " " + std::to_string(rid));
  const auto key = std::make_pair(gid, rid);
  switch (msg) {
    case 250:
      // A form counts as open from MSG_FORMS_OPEN until message 232. Form 5, while open, answers
      // 0x7005, which is never mistaken for the 0 of a closed one.
      return f.openForms.count(gid) != 0 ? 0x7000 + gid : 0;
    case 232:
      f.openForms.erase(gid);
      return 0;
    case 233:
    case 240:
    case 303:
      // Message 233 appends to the text already there; 240 and 303 replace it. A null value adds
      // nothing, so with 240 or 303 it leaves the text empty.
      if (msg != 233) f.texts[key].clear();
      f.texts[key] += value != 0 ? reinterpret_cast<const char*>(value) : "";
      return 1;
    case 236:
      f.ranges[key] = value;
      return 1;
    case 237:
    case 244:
    case 300:
      f.values[key] = value;
      return 1;
    case 290:
      return f.thumbnail;
    default:
      return 0;
  }
}

QelWord FormsHandler(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == MSG_FORMS_OPEN) g_fakes.openForms.insert(static_cast<uint32_t>(Arg(nargs, args, 0)));
  return 0;
}

// The request service: NEW answers a handle, the atoms are gathered, SEND
// files the stream.
std::map<QelWord, std::vector<Fakes::Atom>> g_open;
// InstallFakes does not reset this, so handles keep rising from test to test; it starts at 1
// because 0 would look like no handle.
QelWord g_next = 1;
QelWord RequestHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = 1;
  const QelWord h = Arg(nargs, args, 0);
  switch (msg) {
    case MSG_REQUEST_NEW:
      g_open[g_next] = {};
      return g_next++;
    case MSG_REQUEST_ADD_NUMBER:
      g_open[h].push_back({static_cast<uint32_t>(Arg(nargs, args, 3)), static_cast<uint32_t>(Arg(nargs, args, 1)), ""});
      return 1;
    case MSG_REQUEST_ADD_DATA: {
      const char* data = reinterpret_cast<const char*>(Arg(nargs, args, 1));
      // The explicit length keeps zero bytes inside the data. The number field stays 0, which is
      // what Sent returns for such an atom.
      g_open[h].push_back({static_cast<uint32_t>(Arg(nargs, args, 3)), 0,
                           std::string(data, static_cast<size_t>(Arg(nargs, args, 2)))});
      return 1;
    }
    case MSG_REQUEST_SEND:
      // Only sent streams become visible to tests; one that is begun but never sent stays in
      // g_open until the next InstallFakes.
      g_fakes.streams.push_back(g_open[h]);
      g_open.erase(h);
      return 1;
    default:
      return 1;
  }
}

// Notes the message and answers TOOL_RC_PASS, so the recorder does not claim it.
QelWord ServiceRecorder(int16_t service, uint32_t msg, uint32_t* result) {
  g_fakes.messages.push_back(std::to_string(service) + " " + std::to_string(msg));
  *result = TOOL_RC_PASS;
  return 0;
}
QelWord SessionHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  return ServiceRecorder(SVC_SESSION, msg, result);
}
QelWord MipHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  return ServiceRecorder(SVC_MIP, msg, result);
}
QelWord FileHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  if (msg != 64 && msg != 65) return ServiceRecorder(SVC_FILE, msg, result);
  g_fakes.messages.push_back(std::to_string(SVC_FILE) + " " + std::to_string(msg));
  *result = 1;
  // The pointer leads into g_fakes itself, so it holds only until chosenFile changes or
  // InstallFakes resets the record.
  return g_fakes.chosenFile.empty() ? 0 : reinterpret_cast<QelWord>(g_fakes.chosenFile.c_str());
}
QelWord FileEvents(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord*) {
  g_fakes.fileEvents.push_back(std::to_string(msg) + " " + std::to_string(nargs));
  return 0;
}

// Remembers the choice made in InstallFakes, so RemoveFakes unregisters the request handler only
// if it was registered.
bool g_withRequests = true;

void OnPacket(void*, const uint8_t* packet, uint32_t length) {
  g_fakes.packets.emplace_back(reinterpret_cast<const char*>(packet), length);
}

uint32_t CaptureOpen(QelwirePortRecord* port, const char*) {
  port->portHandle = 1;
  return 1;
}
uint32_t CaptureClose(QelwirePortRecord*, uint32_t, QelWord) { return 1; }
uint16_t CaptureWrite(QelwirePortRecord*, const uint8_t* bytes, uint16_t length) {
  // One write may complete no packet, one or several; OnPacket runs for each completed one and
  // copies its bytes.
  QelwireDeframerFeed(&g_deframer, bytes, length, OnPacket, nullptr);
  return length;
}
QelWord CaptureMsg(QelwirePortRecord*, uint32_t, QelWord, QelWord) { return 0; }

}  // namespace

Fakes& F() { return g_fakes; }

std::vector<uint32_t> Fakes::Sent(uint32_t atom) const {
  std::vector<uint32_t> out;
  for (const auto& s : streams) {
    for (const Atom& a : s) {
      if (a.atom == atom) out.push_back(a.value);
    }
  }
  return out;
}

void InstallFakes(bool requestService) {
  g_fakes = Fakes{};
  g_open.clear();
  g_withRequests = requestService;
  ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, DisplayHandler, "test", 1);
  ToolRegister(TOOL_CLASS_MSG, SVC_FORMS, FormsHandler, "test", 1);
  if (requestService) ToolRegister(TOOL_CLASS_MSG, SVC_REQUEST, RequestHandler, "test", 1);
  ToolRegister(TOOL_CLASS_MSG, SVC_SESSION, SessionHandler, "test", 1);
  ToolRegister(TOOL_CLASS_MSG, SVC_MIP, MipHandler, "test", 1);
  ToolRegister(TOOL_CLASS_MSG, SVC_FILE, FileHandler, "test", 1);
  ToolRegister(TOOL_CLASS_FILE, SVC_FILE, FileEvents, "test", 0);
}

void RemoveFakes() {
  ToolUnRegister(TOOL_CLASS_MSG, SVC_DISPLAY, DisplayHandler);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_FORMS, FormsHandler);
  if (g_withRequests) ToolUnRegister(TOOL_CLASS_MSG, SVC_REQUEST, RequestHandler);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_SESSION, SessionHandler);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_MIP, MipHandler);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_FILE, FileHandler);
  ToolUnRegister(TOOL_CLASS_FILE, SVC_FILE, FileEvents);
}

void HearFileEventsFirst() {
  // Taken out first so the recorder is listed once and each event is recorded once; the last
  // argument is now 1, where InstallFakes passes 0.
  ToolUnRegister(TOOL_CLASS_FILE, SVC_FILE, FileEvents);
  ToolRegister(TOOL_CLASS_FILE, SVC_FILE, FileEvents, "test", 1);
}

void StartCapturedLink() {
  QelwireDriverTable* t = QelwireGetDriverTable(kCaptureDevice);
  t->OpenCommPort = CaptureOpen;
  t->CloseCommPort = CaptureClose;
  t->WriteCommPort = CaptureWrite;
  t->MsgFunc = CaptureMsg;
  QelwireRegisterDriver(kCaptureDevice, t);
  QelwireStartLink(QelwireOpenPort(kCaptureDevice, "COM1"));
}

void StopCapturedLink() {
  // Disconnecting comes first, while the driver and the deframer still exist to take anything
  // written on the way down.
  QelwireDisconnect(1);
  QelwireRemoveDriver(kCaptureDevice);
  QelwireDeframerFree(&g_deframer);
}

QelWord Deliver(const std::string& packet) {
  return QelwireDeliverPacket(reinterpret_cast<const uint8_t*>(packet.data()), static_cast<uint32_t>(packet.size()));
}

bool Pump(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the clock, so one that already holds succeeds without pumping
  // any message, even with a time of 0.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ProcessMessages(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PumpFor(int ms) {
  Pump([] { return false; }, ms);
}

std::string AtomBytes(uint32_t protocol, uint32_t atom, const std::string& data) {
  std::string out;
  out += static_cast<char>(protocol);
  out += static_cast<char>(atom);
  // Lengths below 0x80 take one byte. Longer ones take two, high part first with the top bit set:
  // 300 is 0x12C and becomes 0x81 0x2C. That leaves 15 bits, so data must stay below 0x8000 bytes.
  if (data.size() < 0x80) {
    out += static_cast<char>(data.size());
  } else {
    out += static_cast<char>(0x80 | (data.size() >> 8));
    out += static_cast<char>(data.size() & 0xFF);
  }
  return out + data;
}

std::string Num(uint32_t v) {
  // Each cast keeps the low eight bits: 0x1234 gives 00 00 12 34. The braces build the string from
  // four characters, so zero bytes do not end it.
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

uint32_t RunStream(const std::string& atoms, uint32_t sid) {
  static uint32_t next = 500;
  // The counter is static, so calls without a sid get 501, 502 and so on, and no state of an
  // earlier stream is picked up.
  if (sid == 0) sid = ++next;
  // The start atom carries the single byte 26, the protocol of the atoms under test, and the end
  // atom closes the stream within the same call.
  const std::string all = AtomBytes(ATOM_PROTO_UNI, UNI_START_STREAM, std::string(1, 26)) + atoms +
                          AtomBytes(ATOM_PROTO_UNI, UNI_END_STREAM);
  uint32_t status = 0;
  AtomizerStream(reinterpret_cast<const uint8_t*>(all.data()), 0, 0, 0, static_cast<uint32_t>(all.size()), 0, 0, 0,
                 &status, sid);
  return status;
}

}  // namespace bridgetest
