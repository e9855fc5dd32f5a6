// What the parts of the modem driver share: the tool's globals, thin calls
// of the services it uses, and the entry points of each part.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "qel/core_types.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qellink.h"
#include "qelport.h"
#include "qelwire.h"
#include "windows.h"

namespace qelport {

struct Globals {
  HINSTANCE instance = nullptr;  // handed to the IP stack and the telephony layer
  GlobalEnv* env = nullptr;
  ToolRecord* record = nullptr;  // its module holds the tool's strings
  bool running = false;          // start-up stage 3's registrations are in place
};
extern Globals g;

// Diagnostics kinds.
enum : uint16_t { DIAG_MODEM = 1, DIAG_SCRIPT = 15 };

// ---- texts and memory ----
std::string Text(uint32_t id);
// A new core copy of the text; null for null.
char* NewText(const char* text);
void ReplaceText(char** field, const char* text);
// A text is a dialling string when it holds no line end and no caret: it
// reaches the modem inside its commands, where those would end the command
// and let the rest be read as further commands.
bool DiallingText(const char* text);

// ---- services ----
QelWord Dice(uint16_t msg, std::initializer_list<QelWord> args);
void PostDice(uint16_t msg, std::initializer_list<QelWord> args);
QelWord Org(uint16_t msg, std::initializer_list<QelWord> args);
QelWord Display(uint16_t msg, std::initializer_list<QelWord> args);
void OpenForm(uint32_t gid);
// The port name "COM1" to "COM4" of an index; null outside 0-3.
const char* PortName(uint32_t index);

// ---- the serial port (serial_port.cpp) ----
void FillDriverTable(QelwireDriverTable* table);
// Stops the poll and empties the pending-write queue.
void SerialShutdown();
// The open port's handle, INVALID_HANDLE_VALUE when none.
HANDLE PortHandle();
// The IP stack takes the line over: the attempt closed its handle, which
// the driver uses no more.
void PortHandedOver();
uint32_t InitDcb(QelwirePortRecord* port, const char* settings);
uint32_t SetDcb(QelwirePortRecord* port, uint32_t kind, uint32_t value);

// ---- device commands and data (modem_data.cpp) ----
QelWord MsgFunc(QelwirePortRecord* port, uint32_t command, QelWord a, QelWord b);
ModemConnectionData* NewConnectionData(const ModemDeviceData* from, QelwirePortRecord* port);
ModemConnectionData* CopyConnectionData(const ModemConnectionData* from);
void FreeConnectionData(ModemConnectionData* data);
ModemDeviceData* CopyDeviceData(const ModemDeviceData* source, ModemDeviceData* target);
void FreeDeviceData(ModemDeviceData* data);

// ---- fields (modem_fields.cpp) ----
QelWord ModemObjectCallback(uint32_t operation, void* record, uint32_t property, void* buffer, uint32_t size);
QelWord AtomIrqFunc(DiceContext* context, QelWord a, QelWord b);
// Outside-line prefix, call-waiting code and number, as they are dialled.
std::string DialPrefix(const ModemConnectionData* data);
uint32_t RecordValue(uint32_t gid);
void PutRecordValue(uint32_t gid, uint32_t value);
void PutRecordText(uint32_t gid, const char* text);

// ---- forms and the connection log (modem_forms.cpp) ----
void SetupAction(uint32_t step, DiceDeviceRecord* device);
void Show(uint32_t kind, QelWord data);
void ReportConnection(const ModemConnectionData* data, const DiceReportTarget* target);
void ReportDevice(const ModemDeviceData* data, const DiceReportTarget* target);

// ---- the connect attempt (modem_connect.cpp) ----
QelWord Connect(QelwirePortRecord* port, DiceConnectionRecord* connection, const char* deviceName);
QelWord Abort(uint32_t stopScript);
char* FailureText(uint32_t detail);
uint32_t ConnectSpeed();
void HangUp(const char* model, QelwirePortRecord* port);
// The port speed chosen for a requested speed, 0 for none.
uint32_t PortSpeedFor(uint32_t requested);
// Whether the IP stack's state has reached the start of its link.
bool PppLineTaken();
void ConnectShutdown();

// ---- detection (modem_detect.cpp) ----
uint32_t EnumFunc(QelWord unused, QelwireDetection* detection, uint32_t stop);
void DetectShutdown();

// ---- the access-number link (modem_link.cpp) ----
void LinkTimerStart();
void LinkTimerStop();
// The link step with a directory entry: 1 when the link state became 5.
uint32_t LinkAccessEntry(ModemConnectionData* data, QelWord entry);
// The connection's directory entry found by its link keys; 0 when none.
QelWord FindAccessEntry(const ModemConnectionData* data);
// Digits of a number without blanks and '-', '(', ')', '.': its last n characters.
std::string NumberDigits(const char* number, size_t n);

// ---- telephony (tapi_port.cpp) ----
HANDLE TapiOpen(HINSTANCE instance, uint32_t portNumber, const char* deviceName);
uint32_t TapiClose();
void TapiShutdown();

}  // namespace qelport
