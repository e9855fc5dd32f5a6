// The display tool started for the tests of forms and of the display
// service, with recording fakes of the services it talks to: security,
// mail, organizer, session, the form and variable store, the rich-text
// tool's object events (owner tool 75), form events and notifications.
//
// Forms come from the host as form scripts (one atom a line), encoded by
// the independent Python encoder into host packets and delivered through
// the communications library to the real atom-stream engine, tool and
// store. Probe atoms (protocol 5, any atom number) in a script record the
// stream's value and current object at that point.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display_env.h"
#include "display_internal.h"
#include "qel/bus.h"
#include "qel/loader.h"

namespace forms {

// One message a fake received: class, protocol (service), number, words,
// and copies of the texts the fake knew to read.
struct Call {
  uint16_t cls;
  int16_t protocol;
  uint32_t msg;
  std::vector<QelWord> args;
  std::vector<std::string> texts;
};

// What a probe atom saw.
struct Probe {
  uint32_t atom;
  uint32_t sid;
  QelWord value;
  FormObject* object;
  std::string pendingText;  // the object's, when it has one
  std::string data;         // the probe atom's own bytes
};

// An object event the owner-tool fake received: the event, the object, and
// a copy of the data the record carried.
struct OwnerEvent {
  uint32_t event;
  FormObject* object;
  std::string data;
  bool pendingTextWasData;  // the object's pendingText pointed at the data
};

struct Fakes {
  std::vector<Call> calls;
  std::vector<Probe> probes;
  std::vector<OwnerEvent> ownerEvents;
  std::vector<std::pair<uint32_t, uint32_t>> closed;  // NOTIFY_STREAM_CLOSED (SID, code)
  std::vector<std::string> traces;
  // Answers.
  std::string unwrapped = "plain text";                       // SVC_SECURITY 7
  QelWord organizerFolder = 0;                                // SVC_ORGANIZER 7
  std::map<QelWord, QelWord> organizerKinds;                  // SVC_ORGANIZER 6, by item
  std::map<QelWord, std::string> organizerData;               // SVC_ORGANIZER 2, by item
  QelWord session28 = 0;                                      // SVC_SESSION 28
  std::map<std::pair<QelWord, uint32_t>, std::string> strings;  // variables
  std::map<std::pair<QelWord, uint32_t>, uint32_t> longs;
  std::function<void(uint32_t gid)> openForm;                 // SVC_FORMS 0
  std::function<void(DisplayObjectEvent*, uint32_t event)> ownerAnswer;
};
Fakes& F();

std::vector<Call> CallsOf(uint16_t cls, int16_t protocol);

// The encoder's packets of a form script (a file, or text written to one).
std::vector<std::vector<uint8_t>> EncodeScriptFile(const std::string& path);
std::vector<std::vector<uint8_t>> EncodeScript(const std::string& text);

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Delivers the script's packets as the host would, then the posted
  // messages; answers the probes seen.
  std::vector<Probe> Run(const std::string& script);
  void Deliver(const std::vector<std::vector<uint8_t>>& packets);
  std::string Dump(FormObject* object = nullptr);
  // The texts of the message boxes shown, in order.
  std::vector<std::string> Boxes();
  QelWord Service(uint16_t msg, std::vector<QelWord> args, uint32_t* result = nullptr);
  uint32_t Broadcast(uint16_t notification, std::vector<QelWord> args = {});
  // A form window under the root with that GID (no window).
  FormObject* Form(uint32_t gid);
  FormObject* Child(FormObject* parent, uint8_t kind, uint32_t rid = 0);
  // Binds a new window of a test class to the object; its messages are
  // recorded in windowMessages.
  HWND BindWindow(FormObject* object, bool mdiChild = false);

  DisplayEnv env_;
  ToolRecord record_{};
};

// Messages that test windows received: (window, message, wParam, copy of
// the WindowDropRecord for "_QEL_ManWD").
struct WindowMessage {
  HWND window;
  UINT msg;
  WPARAM wParam;
  std::vector<uint8_t> drop;
};
std::vector<WindowMessage>& WindowMessages();

}  // namespace forms
