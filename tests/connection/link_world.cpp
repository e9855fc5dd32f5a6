// The connectivity tool's test world (see link_world.h).
#include "link_world.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "qel/crash_context.h"
#include "qel/msgbox.h"
#include "../support/operator_log.h"

namespace conntest {

namespace {

char* Copy(const std::string& s) {
  auto* t = static_cast<char*>(Mem_StdAlloc2(s.size() + 1, 1));
  memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

DisplayFake g_display;
// Points at the running fixture's events_ from SetUp to TearDown and is null otherwise, so
// Listener drops an event instead of writing into a vector that is gone.
std::vector<ConnectEvent>* g_events = nullptr;

QelWord DisplayHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // An argument beyond nargs reads as 0, so a short message never makes a case read past the
  // array.
  auto arg = [&](uint32_t i) -> QelWord { return args != nullptr && i < nargs ? args[i] : 0; };
  DisplayFake& d = g_display;
  *result = 1;
  switch (msg) {
    case 42:
      // A form that is not open answers 0. With form 0x002000F1 open the answer is 0x702000F1.
      return d.open.count(static_cast<uint32_t>(arg(0))) != 0 ? DisplayFake::ObjectOf(static_cast<uint32_t>(arg(0))) : 0;
    case 43:
      return d.open.count(static_cast<uint32_t>(arg(0))) != 0
                 ? DisplayFake::ObjectOf(static_cast<uint32_t>(arg(0)), static_cast<uint32_t>(arg(1)))
                 : 0;
    case 314: {
      // The text of an object (16, object): a copy the caller frees.
      const QelWord object = arg(1);
      // Takes apart what ObjectOf put together: object 0x1702000F1 gives form 0x002000F1 from the
      // low bits, without the 0x70000000 mark, and RID 1 from the high half.
      const auto key = std::make_pair(static_cast<uint32_t>(object & 0x0FFFFFFF), static_cast<uint32_t>(object >> 32));
      const std::string text = d.texts.count(key) != 0 ? d.texts[key] : "";
      return reinterpret_cast<QelWord>(Copy(text));
    }
    case 232:
      // Only the open mark goes; the texts stay, so a test can still read a form after it was
      // closed.
      d.open.erase(static_cast<uint32_t>(arg(1)));
      d.log.push_back("close " + std::to_string(arg(1)));
      return 0;
    case 233:
    case 240: {
      const auto key = std::make_pair(static_cast<uint32_t>(arg(1)), static_cast<uint32_t>(arg(2)));
      const char* text = reinterpret_cast<const char*>(arg(4));  // word 3 is the unused child number
      // 240 replaces the text and 233 adds to it, sharing the append below: 233 "a", 233 "b", 240
      // "c" leaves "c".
      if (msg == 240) d.texts[key].clear();
      d.texts[key] += text != nullptr ? text : "";
      return DisplayFake::ObjectOf(key.first);
    }
    case 273:
      d.currentText = reinterpret_cast<const char*>(arg(1)) != nullptr ? reinterpret_cast<const char*>(arg(1)) : "";
      return 0;
    default:
      d.log.push_back(std::to_string(msg) + " " + std::to_string(arg(1)));
      return 0;
  }
}

// Opening a stored form: the display fake keeps it open; the forms service
// (when there is one) still gets the message.
QelWord FormsOpen(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg == MSG_FORMS_OPEN && nargs >= 1) g_display.open.insert(static_cast<uint32_t>(args[0]));
  return 0;
}

QelWord Events(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  // The third argument is the object; an event with fewer arguments is kept with object 0.
  g_display.events.emplace_back(static_cast<uint16_t>(msg), nargs >= 3 ? args[2] : 0);
  return 0;
}

QelWord Listener(uint32_t event, QelWord a, QelWord b) {
  if (g_events == nullptr) return 0;
  std::string text;
  // The first word is read as a text pointer for DICE_EVENT_FAILED alone, since for other events
  // it may be a plain number. The text is copied now, so tests need not follow the raw pointer
  // later.
  if (event == DICE_EVENT_FAILED && a != 0) text = reinterpret_cast<const char*>(a);
  g_events->push_back({event, text, a, b});
  return 0;
}

}  // namespace

DisplayFake& Display() { return g_display; }

void PutTollFreeNumbers() {
  // Two records of 96 bytes: country at 0 (64 bytes), number at 64 (18), network at 82 (14).
  // "QELnet" therefore starts at 96 + 82 = 178, and Canada's network stays empty because the table
  // begins zeroed.
  uint8_t table[2 * 96] = {};
  snprintf(reinterpret_cast<char*>(table), 64, "Canada");
  snprintf(reinterpret_cast<char*>(table) + 64, 18, "1-800-555-0199");
  snprintf(reinterpret_cast<char*>(table) + 96, 64, "United States");
  snprintf(reinterpret_cast<char*>(table) + 96 + 64, 18, "1-800-555-0100");
  snprintf(reinterpret_cast<char*>(table) + 96 + 82, 14, "QELnet");
  DB_Put(0x14030023, table, sizeof table);
  // The length 13 covers the letters and the space but not the closing zero.
  DB_Put(0x14030022, "united states", 13);
}

void LinkWorld::SetUp() {
  QelwireInit(GetGlobalEnv());
  InitTimerSystem(&timersActive_);
  org_ = new OrgFake;
  // The display fake, like the driver below, is a file-level object that outlives a test; a fresh
  // value keeps one test's records out of the next.
  g_display = DisplayFake{};
  g_events = &events_;
  ToolRegister(TOOL_CLASS_MSG, SVC_DISPLAY, DisplayHandler, "test", 0);
  ToolRegister(TOOL_CLASS_MSG, SVC_FORMS, FormsOpen, "test", 1);
  ToolRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, Events, "test", 0);
  Driver() = ScriptedDriver{};
  Driver().Register();
  // Loading waits for Start, which leaves a test room to prepare items or a dial plan first.
  app_.AddTool("Qellink.QEL");
}

void LinkWorld::TearDown() {
  // Shutdown and unloading come before the handlers are removed, so messages the tools send on
  // their way out still find the fakes.
  Broadcast(NOTIFY_SHUTDOWN);
  UnloadAllTools();
  LoaderRegisterLib(GetModuleHandle("Qelcore.dll"), nullptr);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_DISPLAY, DisplayHandler);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_FORMS, FormsOpen);
  ToolUnRegister(TOOL_CLASS_EVENT, TOOL_BROADCAST, Events);
  Driver().Unregister();
  g_events = nullptr;
  // Deleted after the tools are unloaded, because this frees the items whose addresses they use as
  // handles.
  delete org_;
  org_ = nullptr;
}

void LinkWorld::Start(bool withOutside) {
  if (withOutside) {
    app_.AddTool("Qelprime");
    app_.AddTool("Qelscript.QEL");
  }
  // The expected value is 1 with or without the outside tools, so it is not the number of tools
  // loaded.
  ASSERT_EQ(LoadAllTools(), 1u);
  ASSERT_NE(LoaderGetToolInfo(QELLINK_TOOL_ID), nullptr);
  // Attached before the stages are broadcast, so connect events raised during start-up are
  // recorded too.
  EXPECT_EQ(Dice(MSG_DICE_ADD_CALLBACK, {DICE_LIST_LISTENERS, reinterpret_cast<QelWord>(Listener)}), 0u);
  for (uint16_t stage : {NOTIFY_START_STAGE1, NOTIFY_START_STAGE2, NOTIFY_START_STAGE3, NOTIFY_START_STAGE4}) {
    Broadcast(stage);
  }
}

void LinkWorld::StopListening() {
  Dice(MSG_DICE_REMOVE_CALLBACK, {DICE_LIST_LISTENERS, reinterpret_cast<QelWord>(Listener)});
}

QelWord LinkWorld::Dice(uint16_t msg, std::vector<QelWord> args) {
  uint32_t rc = 0;
  // The result code is dropped here; DiceRc is needed to tell an unclaimed message from one
  // answered with 0.
  return DiceRc(msg, std::move(args), &rc);
}

QelWord LinkWorld::DiceRc(uint16_t msg, std::vector<QelWord> args, uint32_t* rc) {
  *rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DICE, msg, rc, static_cast<uint32_t>(args.size()),
                      args.empty() ? nullptr : args.data());
}

void LinkWorld::Broadcast(uint16_t notification) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, notification, &rc, 0);
}

void LinkWorld::PumpIdle() {
  // Pumps for a fixed 60 ms whatever happens. Where there is a condition to wait for, Pump is the
  // better choice.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
  while (std::chrono::steady_clock::now() < end) {
    ProcessMessages(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void LinkWorld::AddDevice(const std::string& name, uint16_t type) {
  auto* r = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), 1));
  r->deviceType = type;
  r->name = Copy(name);
  // With neither source nor target given, the driver allocates new device data of its own type.
  r->driverData = reinterpret_cast<void*>(QelwireDeviceCommand(type, DEVCMD_COPY_DEVICE_DATA, 0, 0));
  EXPECT_EQ(Dice(MSG_DICE_SAVE_DEVICE, {reinterpret_cast<QelWord>(r)}), 1u);
  Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(r)});
}

FakeItem* LinkWorld::AddConnection(const std::string& location, const std::string& name, const std::string& device,
                                   uint16_t tries, const std::string& number) {
  const QelWord item = Dice(MSG_DICE_FIND_CONNECTION, {location.empty() ? 0 : reinterpret_cast<QelWord>(location.c_str()),
                                                       reinterpret_cast<QelWord>(name.c_str()), 1});
  EXPECT_NE(item, 0u) << name;
  Dice(MSG_DICE_SET_CONNECTION_DEVICE, {item, reinterpret_cast<QelWord>(device.c_str())});
  Dice(MSG_DICE_SET_TRIES, {item, tries});
  if (!number.empty()) {
    auto* r = reinterpret_cast<DiceConnectionRecord*>(Dice(MSG_DICE_LOAD_CONNECTION, {item}));
    EXPECT_NE(r, nullptr);
    if (r != nullptr) {
      QelwireDeviceCommand(r->deviceType, DEVCMD_SET_NUMBER, reinterpret_cast<QelWord>(r->driverData),
                           reinterpret_cast<QelWord>(number.c_str()));
      Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
    }
  }
  // OrgFake uses the address of a FakeItem as its handle, so the handle found above can be cast
  // back to the item.
  return reinterpret_cast<FakeItem*>(item);
}

void LinkWorld::SetPasses(const std::string& location, uint16_t passes) {
  // The location must already exist; SignOn gets it by calling AddConnection first.
  FakeItem* item = Item("Localities\\" + location);
  ASSERT_NE(item, nullptr) << location;
  // A location frame written by hand: "QELH", its length, item 1 (a u16), "QELF".
  const uint8_t frame[17] = {'Q', 'E', 'L', 'H', 17, 0, 0, 0, 1, 0, 2, static_cast<uint8_t>(passes),
                             static_cast<uint8_t>(passes >> 8), 'Q', 'E', 'L', 'F'};
  // Stored directly, so OrgFake::calls shows no message for it. The count is written low byte
  // first: 300 passes become the bytes 0x2C, 0x01 in the 17-byte frame.
  item->data.assign(frame, frame + sizeof frame);
  item->hasData = true;
}

void LinkWorld::SignOn(HostPeer& host, void (*before)()) {
  host.UseAsHost();
  Start(true);
  // Runs with the tools loaded but before the device, connection and location are set up.
  if (before != nullptr) before();
  SetLastname("Tester");
  AddDevice("Net", DEVICE_TYPE_NETWORK);
  AddConnection("Home", "Line 1", "Net", 1);
  SetPasses("Home", 1);
  Dice(MSG_DICE_SELECT_LOCATION, {reinterpret_cast<QelWord>("Home")});
  auto* location = static_cast<DiceLocationRecord*>(Mem_StdAlloc2(sizeof(DiceLocationRecord), 1));
  location->item = Item("Localities\\Home");
  location->passes = 1;
  ASSERT_EQ(Dice(MSG_DICE_START_CONNECT, {reinterpret_cast<QelWord>(location), 0, 0, ORG_KIND_LOCALITY}), 0u);
  // The 0 above only means the attempt has begun; the connection comes about while messages are
  // pumped, so it has to be waited for.
  ASSERT_TRUE(Pump([] { return Dice(MSG_DICE_IS_CONNECTED) == 1; }));
}

std::vector<std::string> LinkWorld::LogLines() const {
  const std::string text = g_display.texts[{0x002000F1, 1}];
  std::vector<std::string> lines;
  size_t at = 0;
  // Each 0x7F ends a line: "a", 0x7F, "b" gives two lines, and a closing 0x7F adds no empty one.
  // Two in a row do give an empty line between them.
  for (size_t end; (end = text.find('\x7F', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

std::vector<std::string> LinkWorld::Boxes() const { return OperatorLogLines(); }

}  // namespace conntest
