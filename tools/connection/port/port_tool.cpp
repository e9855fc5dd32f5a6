// The modem driver's entry points: its (silent) SVC_PORT service, and the
// broadcast handler that registers the driver, its two callbacks, the link
// timer and the IP stack at start-up stage 3 and undoes them again.
#include <cstring>

#include "port_internal.h"
#include "ppp_binding.h"
#include "qel/bus.h"
#include "qel/diag.h"
#include "qel/mem.h"
#include "qel/services.h"

// Ties the driver to the program's message bus and gives the other parts the small calls they
// share. ToolInit fills the globals and registers two handlers, but the driver itself comes up
// only when the broadcast handler sees start-up stage 3 and calls Start. Stop undoes that on the
// end notification or from ToolEnd, whichever comes first, and the running flag turns a repeated
// call of either into a no-op. The service wrappers send their argument lists to one fixed service
// each.
#define QELPORT_EXPORT extern "C" __attribute__((visibility("default")))

QELPORT_EXPORT QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
QELPORT_EXPORT QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);

namespace qelport {

Globals g;

namespace {

enum : uint16_t { NOTIFY_DRIVER_END = 4 };

const char* const kPortNames[MODEM_PORT_COUNT] = {"COM1", "COM2", "COM3", "COM4"};

// One message id serves for both hooks, so adding and removing always name the same pair of
// functions.
void Callbacks(uint16_t msg) {
  Dice(msg, {DICE_LIST_ATOM_HOOKS, reinterpret_cast<QelWord>(AtomIrqFunc)});
  Dice(msg, {DICE_LIST_FIELDS, reinterpret_cast<QelWord>(ModemObjectCallback)});
}

void Start() {
  if (g.running) return;
  Callbacks(MSG_DICE_ADD_CALLBACK);
  QelwireDriverTable* table = QelwireGetDriverTable(DEVICE_TYPE_MODEM);
  if (table != nullptr) {
    FillDriverTable(table);
    QelwireRegisterDriver(DEVICE_TYPE_MODEM, table);
  }
  SerialShutdown();  // the pending-write queue starts empty
  LinkTimerStart();
  PppInit(g.instance, g.env != nullptr ? g.env->hwndFrame : nullptr);
  // Set whatever PppInit answered: a stack that did not start leaves the driver running, and the
  // later stack calls give their fixed answers.
  g.running = true;
}

// Relies on the instance and frame window still held in the globals, so it has to run before they
// are reset.
void Stop() {
  if (!g.running) return;
  PppShutdown(g.instance, g.env != nullptr ? g.env->hwndFrame : nullptr);
  LinkTimerStop();
  Callbacks(MSG_DICE_REMOVE_CALLBACK);
  DetectShutdown();
  QelwireRemoveDriver(DEVICE_TYPE_MODEM);
  ConnectShutdown();
  SerialShutdown();
  TapiShutdown();
  g.running = false;
}

}  // namespace

std::string Text(uint32_t id) {
  char buffer[1024] = {};
  // Without a record there is no module to load from. The zeroed buffer makes an id that loads
  // nothing come back empty too, and a longer text is cut to 1023 characters.
  if (g.record == nullptr) return "";
  LoadString(reinterpret_cast<HINSTANCE>(g.record->module), id, buffer, sizeof buffer);
  return buffer;
}

char* NewText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = strlen(text);
  auto* copy = static_cast<char*>(Mem_StdAlloc2(n + 1, 0));
  if (copy != nullptr) memcpy(copy, text, n + 1);
  return copy;
}

void ReplaceText(char** field, const char* text) {
  // Copying before freeing lets text point into the old field itself. A null text gives a null
  // copy, which clears the field.
  char* copy = NewText(text);
  if (copy == nullptr && text != nullptr) return;  // out of memory: the old text stays
  Mem_Free2(*field);
  *field = copy;
}

bool DiallingText(const char* text) { return text == nullptr || strpbrk(text, "\r\n^") == nullptr; }

QelWord Dice(uint16_t msg, std::initializer_list<QelWord> args) {
  // The bus's result code is dropped here; callers see only the returned word.
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DICE, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

void PostDice(uint16_t msg, std::initializer_list<QelWord> args) {
  ToolPostList(TOOL_CLASS_MSG, SVC_DICE, msg, static_cast<uint32_t>(args.size()), args.begin());
}

QelWord Org(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_ORGANIZER, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

QelWord Display(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

void OpenForm(uint32_t gid) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, gid, 0, 0);
}

// Index 0 gives "COM1" and 3 gives "COM4"; 4 already gives null.
const char* PortName(uint32_t index) { return index < MODEM_PORT_COUNT ? kPortNames[index] : nullptr; }

}  // namespace qelport

using namespace qelport;

QELPORT_EXPORT int32_t ToolInit(HWND, HWND, HWND, QelWord, HINSTANCE instance, GlobalEnv* env, ToolRecord* record,
                                QelWord) {
  // Starting from fresh globals also clears the running flag, without which Start would return at
  // once.
  g = Globals{};
  g.instance = instance;
  g.env = env;
  g.record = record;
  DiagString(DIAG_MODEM, "INITIALIZING MODEM TOOL");
  const bool ok = ToolRegister(TOOL_CLASS_MSG, SVC_PORT, ToolMsgHandler, "Qelport", 0) != 0 &&
                  ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler, "Qelport", 0) != 0;
  return ok ? 0 : -1;
}

QELPORT_EXPORT int32_t ToolEnd(QelWord) {
  // Nothing may keep calling into the tool once it is unloaded: the driver
  // and the callbacks go with it even when notification 4 never came.
  Stop();
  ToolUnRegister(TOOL_CLASS_MSG, SVC_PORT, ToolMsgHandler);
  ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, ToolNotifyHandler);
  DiagString(DIAG_MODEM, "UNLOADING MODEM TOOL");
  return 1;
}

// Passes on each message sent to SVC_PORT, whatever its id or arguments.
QELPORT_EXPORT QelWord ToolMsgHandler(uint32_t, uint32_t* result, uint32_t, const QelWord*) {
  *result = TOOL_RC_PASS;
  return 0;
}

QELPORT_EXPORT QelWord ToolNotifyHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  *result = 0;
  // Other broadcasts fall through both tests and are answered with 0.
  if (msg == NOTIFY_START_STAGE3) Start();
  if (msg == NOTIFY_DRIVER_END) Stop();
  return 0;
}
