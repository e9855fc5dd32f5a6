// The scripted driver of the connection tests (see scripted_driver.h).
#include "scripted_driver.h"

#include <cstddef>
#include <cstring>

#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/packing.h"
#include "qellink.h"
#include "qelwire.h"

namespace conntest {

namespace {

// Plays the modem driver without dialling: each connect attempt is written down and takes its
// outcome from the plan, or from the fallback once the plan is used up. Register hooks MsgFunc
// into the modem's driver table, through which driver commands arrive. Failures and successes are
// posted to SVC_DICE, so the tool sees them later, when messages are processed. Settings and
// records share g_driver, which LinkWorld::SetUp replaces with a fresh value before registering.
ScriptedDriver g_driver;

// A row ties an item number of the frame to a string field, and the row of zeros ends the table.
// The port has no row, so it is not among the listed fields.
const HeapFieldTableOf<2> kDeviceTable = {
    sizeof(TestDeviceData), {{13, HEAP_FIELD_STRING, offsetof(TestDeviceData, model), 0}, {0, 0, 0, 0}}};
const HeapFieldTableOf<3> kConnectionTable = {
    sizeof(TestConnectionData),
    {{6, HEAP_FIELD_STRING, offsetof(TestConnectionData, number), 0},
     {7, HEAP_FIELD_STRING, offsetof(TestConnectionData, network), 0},
     {0, 0, 0, 0}}};

char* Copy(const char* s) {
  // Null becomes an empty text, so the fields filled from here always point at a string.
  if (s == nullptr) s = "";
  auto* t = static_cast<char*>(Mem_StdAlloc2(strlen(s) + 1, 1));
  memcpy(t, s, strlen(s) + 1);
  return t;
}

void SetText(char** field, const char* text) {
  // Copied before the old text is freed, so the new text may be the field's own current value.
  char* copy = Copy(text);
  Mem_Free2(*field);
  *field = copy;
}

QelWord DataIo(const HeapFieldTable* table, DiceDataIo* io, QelWord direction) {
  if (direction != 0) {
    // Appending can return a different buffer, so the result goes back into io together with the
    // moved offset.
    io->buffer = HeapAppendCollapseData(io->data, table, io->buffer, &io->offset);
    return io->buffer != nullptr ? 1 : 0;
  }
  // The frame is checked against the bytes available before it is expanded; one that does not fit
  // answers 0 and allocates nothing.
  if (!DiceFrameFits(io->bytes, io->available)) return 0;
  uint32_t consumed = 0;
  io->data = HeapExpandData(io->bytes, nullptr, table, &consumed);
  io->consumed = consumed;
  if (io->data != nullptr && table == kConnectionTable.table()) {
    // Texts absent from the frame read as empty texts.
    auto* c = static_cast<TestConnectionData*>(io->data);
    if (c->number == nullptr) c->number = Copy("");
    if (c->network == nullptr) c->network = Copy("");
  }
  return io->data != nullptr ? 1 : 0;
}

void* NewConnection(const TestDeviceData*) {
  auto* c = static_cast<TestConnectionData*>(Mem_StdAlloc2(sizeof(TestConnectionData), 1));
  c->port = QelwireGetDriverTable(DEVICE_TYPE_MODEM);
  c->number = Copy("");
  c->network = Copy("");
  return c;
}

void Report(Dial how) {
  if (how == Dial::Fail) {
    // Posted ahead of the failure, so the status is set by the time the failure is handled.
    // Posting instead of sending also lets DEVCMD_CONNECT return before the tool hears the
    // outcome.
    if (g_driver.statusId != 0) ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_SET_STATUS_ID, 1, g_driver.statusId);
    ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_CONNECT_FAILED, 1, DEVICE_TYPE_MODEM);
  } else if (how == Dial::Connect) {
    ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_CONNECTED, 1, DEVICE_TYPE_MODEM);
  }
}

QelWord MsgFunc(QelwirePortRecord* port, uint32_t command, QelWord a, QelWord b) {
  g_driver.commands.push_back(command);
  switch (command) {
    case DEVCMD_PING:
      return 1;
    case DEVCMD_NEW_CONNECTION_DATA:
      return reinterpret_cast<QelWord>(NewConnection(reinterpret_cast<TestDeviceData*>(a)));
    case DEVCMD_DEVICE_DATA_IO:
      return DataIo(kDeviceTable.table(), reinterpret_cast<DiceDataIo*>(a), b);
    case DEVCMD_CONNECTION_DATA_IO:
      return DataIo(kConnectionTable.table(), reinterpret_cast<DiceDataIo*>(a), b);
    case DEVCMD_GET_PORT:
      return reinterpret_cast<QelWord>(port);
    case DEVCMD_FREE_DEVICE_DATA:
    case DEVCMD_FREE_CONNECTION_DATA:
      if (a == 0) return 0;
      // The strings are freed through the table first and the struct after them, since the fields
      // must still be readable to find the strings.
      HeapDestroyStruct(reinterpret_cast<void*>(a),
                        command == DEVCMD_FREE_DEVICE_DATA ? kDeviceTable.table() : kConnectionTable.table());
      Mem_Free2(reinterpret_cast<void*>(a));
      return 1;
    case DEVCMD_GET_TYPE_NAME:
      // Without a buffer the caller gets a heap copy; otherwise the name is written into the
      // caller's b bytes, cut to fit.
      if (a == 0) return reinterpret_cast<QelWord>(Copy("Modem (telephone line connection)"));
      snprintf(reinterpret_cast<char*>(a), b, "%s", "Modem (telephone line connection)");
      return a;
    case DEVCMD_GET_NETWORK:
      // This is the record's own string, not a copy: the caller must not free it, and
      // DEVCMD_SET_NETWORK replaces it.
      return a != 0 ? reinterpret_cast<QelWord>(reinterpret_cast<TestConnectionData*>(a)->network) : 0;
    case DEVCMD_SET_NETWORK:
      if (a == 0) return 0;
      SetText(&reinterpret_cast<TestConnectionData*>(a)->network, reinterpret_cast<const char*>(b));
      return 1;
    case DEVCMD_SET_NUMBER:
      if (a == 0) return 0;
      SetText(&reinterpret_cast<TestConnectionData*>(a)->number, reinterpret_cast<const char*>(b));
      return 1;
    case DEVCMD_CONNECT: {
      const auto* r = reinterpret_cast<const DiceConnectionRecord*>(a);
      const auto* data = r != nullptr ? static_cast<const TestConnectionData*>(r->driverData) : nullptr;
      g_driver.dialled.push_back(std::string(r != nullptr ? r->name : "?") + "|" +
                                 (data != nullptr ? data->number : "") + "|" + (data != nullptr ? data->network : ""));
      Dial how = g_driver.fallback;
      // Entries are used up from the front: with Fail, Connect planned, the first attempt fails,
      // the second connects and the third takes the fallback.
      if (!g_driver.plan.empty()) {
        how = g_driver.plan.front();
        g_driver.plan.pop_front();
      }
      // A refusal is told by the 0 alone and nothing is posted. The other outcomes answer 1, and
      // one that is neither Fail nor Connect leaves the attempt pending.
      if (how == Dial::Refuse) return 0;
      Report(how);
      return 1;
    }
    case DEVCMD_ABORT:
      return 1;
    case DEVCMD_COPY_CONNECTION_DATA:
      // A target that is passed in comes back unchanged; only a missing one is created.
      return b != 0 ? b : reinterpret_cast<QelWord>(NewConnection(reinterpret_cast<TestDeviceData*>(a)));
    case DEVCMD_COPY_DEVICE_DATA: {
      auto* target = b != 0 ? reinterpret_cast<TestDeviceData*>(b)
                            : static_cast<TestDeviceData*>(Mem_StdAlloc2(sizeof(TestDeviceData), 1));
      // Data copied onto itself already has its model, so only a different source supplies the
      // text.
      if (a != 0 && a != b) target->model = Copy(reinterpret_cast<TestDeviceData*>(a)->model);
      target->port = port;
      return reinterpret_cast<QelWord>(target);
    }
    case DEVCMD_SET_DEVICE_VALUES: {
      const auto* v = reinterpret_cast<const DiceDeviceValues*>(b);
      if (a == 0 || v == nullptr) return 0;
      SetText(&reinterpret_cast<TestDeviceData*>(a)->model, v->model);
      g_driver.lastValuesModel = v->model != nullptr ? v->model : "";
      g_driver.lastValuesPort = v->port;
      g_driver.lastValuesSpeed = v->speed;
      return 1;
    }
    case DEVCMD_CHECK_MODEL_NAME: {
      auto* name = reinterpret_cast<char*>(a);  // ownership passes
      g_driver.modelChecks.push_back(name != nullptr ? name : "");
      const bool ok = name != nullptr && strstr(name, g_driver.acceptModelContaining.c_str()) != nullptr;
      // A rejected name is freed here because it was handed over; an accepted one goes back to the
      // caller as the answer.
      if (!ok) Mem_Free2(name);
      return ok ? a : 0;
    }
    case DEVCMD_MODEL_DISPLAY_NAME:
      return a;
    case DEVCMD_FAILURE_TEXT:
      return g_driver.failureText.empty() ? 0 : reinterpret_cast<QelWord>(Copy(g_driver.failureText.c_str()));
    case DEVCMD_DEFAULT_NETWORK:
      return reinterpret_cast<QelWord>(Copy("TESTnet"));
    case DEVCMD_DEVICE_STAMP:
    case DEVCMD_CONNECTION_STAMP:
      return a != 0 ? 0x01016BD1 : 0x01015757;
    case DEVCMD_REPORT_CONNECTION: {
      const auto* c = reinterpret_cast<const TestConnectionData*>(a);
      const auto* t = reinterpret_cast<const DiceReportTarget*>(b);
      const std::string line = std::string("<B>Number: </B>") + (c != nullptr ? c->number : "") + "\r";
      uint32_t rc = 0;
      // Message 233 appends to the object's text. LinkWorld's display fake reads form, object and
      // text from words 1, 2 and 4, so the 0 in word 3 must stay to keep the text in place.
      if (t != nullptr) ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, 233, &rc, 5, 7, t->form, t->object, 0, line.c_str());
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

ScriptedDriver& Driver() { return g_driver; }

void ScriptedDriver::Register() {
  QelwireDriverTable* t = QelwireGetDriverTable(DEVICE_TYPE_MODEM);
  // The function is filled in before the table is registered, so the driver can answer from the
  // moment it is known.
  t->MsgFunc = MsgFunc;
  QelwireRegisterDriver(DEVICE_TYPE_MODEM, t);
}

void ScriptedDriver::Unregister() { QelwireRemoveDriver(DEVICE_TYPE_MODEM); }

}  // namespace conntest
