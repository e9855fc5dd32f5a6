// A scripted driver for device type 10, registered with the communications
// library as the modem driver would be: it keeps a number and a network per
// connection and a model per device (packed in frames of its own), dials by
// plan (refuse at once, then report a failure or a connection through
// posted SVC_DICE messages, or stay dialling), and records its commands.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "qel/core_types.h"

namespace conntest {

enum class Dial {
  Refuse,     // DEVCMD_CONNECT answers 0
  Fail,       // answers 1, then posts MSG_DICE_CONNECT_FAILED
  Connect,    // answers 1, then posts MSG_DICE_CONNECTED
  KeepGoing,  // answers 1 and reports nothing
};

struct ScriptedDriver {
  std::deque<Dial> plan;       // one per DEVCMD_CONNECT; then fallback
  Dial fallback = Dial::Fail;
  uint16_t statusId = 0;       // set with MSG_DICE_SET_STATUS_ID before a failure report
  std::string failureText;     // answered by DEVCMD_FAILURE_TEXT when not empty
  std::vector<std::string> dialled;   // "connection name|number|network"
  std::vector<uint32_t> commands;     // every command number
  std::vector<std::string> modelChecks;  // texts given to DEVCMD_CHECK_MODEL_NAME
  std::string lastValuesModel;        // from DEVCMD_SET_DEVICE_VALUES
  uint32_t lastValuesPort = 0, lastValuesSpeed = 0;
  std::string acceptModelContaining = "Modem";  // what DEVCMD_CHECK_MODEL_NAME accepts

  void Register();
  void Unregister();
};

// The driver of the running test (one at a time).
ScriptedDriver& Driver();

// The driver's own data, for tests that look into records.
struct TestDeviceData {
  void* port;
  char* model;
};
struct TestConnectionData {
  void* port;
  char* number;
  char* network;
};

}  // namespace conntest
