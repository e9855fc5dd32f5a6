// The driver's port functions over a serial-port handle: open (directly,
// else through telephony), close, the receive poll on a timer, writes with
// their queue of pending data, flush, line settings, escapes and errors.
// One port is open at a time for the whole tool.
#include <cstring>

#include "port_internal.h"
#include "ppp_binding.h"
#include "qel/database.h"
#include "qel/diag.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/trace.h"

namespace qelport {

namespace {

enum : uint32_t {
  RECEIVE_BUFFER_SIZE = 32767,
  INPUT_QUEUE = 24376,
  OUTPUT_QUEUE = 8192,
  POLL_DEFAULT_MS = 125,
  POLL_MIN_MS = 55,
  POLL_MAX_MS = 200,
  // A write waits at most this long for room: the poll design has writes
  // that never wait, which a serial driver's own output queue gives; a
  // host device whose queue cannot be measured needs the time-out instead.
  WRITE_WAIT_MS = 1,
  // Error masks read again after a failed read or write, at most.
  ERROR_ROUNDS = 32,
};
constexpr uint32_t kPollRateGid = (20u << 24) | 336u;

// One write the port did not take at once, with its data behind it.
struct PendingWrite {
  uint32_t remaining;  // bytes still to send (a u16 count)
  HANDLE handle;       // the port's handle when the block was queued
  uint32_t offset;     // the next byte to send
  PendingWrite* next;
  uint8_t data[1];
};

// Counters of the statistics block, in its order.
const char* const kCounterLines[] = {
    "CE_BREAK    Detected %ld", "CE_CTSTO    Detected %ld", "CE_DSRTO    Detected %ld", "CE_FRAME    Detected %ld",
    "CE_MODE     Detected %ld", "CE_OVERRUN  Detected %ld", "CE_RLSDTO   Detected %ld", "CE_RXOVER   Detected %ld",
    "CE_RXPARITY Detected %ld", "CE_TXFULL   Detected %ld", "EV_BREAK    Detected %ld", "EV_CTS      Detected %ld",
    "EV_DSR      Detected %ld", "EV_ERR      Detected %ld", "EV_RLSD     Detected %ld", "EV_RXCHAR   Detected %ld",
    "EV_TXCHAR   Detected %ld"};
constexpr uint32_t kCounterCount = sizeof kCounterLines / sizeof kCounterLines[0];
// The error bits counted, by counter.
const DWORD kCounterBits[] = {CE_BREAK, CE_CTSTO, CE_DSRTO, CE_FRAME, CE_MODE,
                              CE_OVERRUN, CE_RLSDTO, CE_RXOVER, CE_RXPARITY, CE_TXFULL};

struct DriverState {
  HANDLE port = INVALID_HANDLE_VALUE;
  uint8_t* buffer = nullptr;
  UINT_PTR pollTimer = 0;
  bool inTimer = false;
  bool handedOver = false;  // the IP stack has the line; the handle is closed
  PendingWrite* head = nullptr;
  PendingWrite* tail = nullptr;
  long counters[kCounterCount] = {};
};
DriverState g_drv;

HANDLE HandleOf(const QelwirePortRecord* port) {
  return port != nullptr ? reinterpret_cast<HANDLE>(port->portHandle) : INVALID_HANDLE_VALUE;
}

// Every nonzero error mask of the port comes here; it counts the errors.
void ErrorHook(DWORD errors) {
  for (uint32_t i = 0; i < sizeof kCounterBits / sizeof kCounterBits[0]; ++i) {
    if ((errors & kCounterBits[i]) != 0) ++g_drv.counters[i];
  }
}

bool Usable(HANDLE h) { return h != INVALID_HANDLE_VALUE && !(g_drv.handedOver && h == g_drv.port); }

// Writes what the output queue can take; the count written.
int32_t SerialWrite(HANDLE h, const uint8_t* bytes, uint32_t length) {
  if (!Usable(h)) return 0;
  DWORD errors = 0;
  COMSTAT stat = {};
  if (ClearCommError(h, &errors, &stat) && errors != 0) ErrorHook(errors);
  const uint32_t room = stat.cbOutQue < OUTPUT_QUEUE ? OUTPUT_QUEUE - stat.cbOutQue : 0;
  const DWORD n = length < room ? length : room;
  if (n == 0) return 0;
  DWORD written = 0;
  if (WriteFile(h, bytes, n, &written, nullptr)) return static_cast<int32_t>(written);
  for (uint32_t round = 0; round < ERROR_ROUNDS && ClearCommError(h, &errors, nullptr) && errors != 0; ++round) {
    DiagString(DIAG_MODEM, "(ModemTool) Write Error Detected: %d", static_cast<int>(errors));
    ErrorHook(errors);
  }
  return static_cast<int32_t>(written);
}

// Sends through the IP stack while it has the line, else to the port.
int32_t WriteNow(HANDLE h, const uint8_t* bytes, uint32_t length) {
  if (PppIsConnected() != 0) return PppWrite(bytes, length);
  return SerialWrite(h, bytes, length);
}

bool Queue(HANDLE h, const uint8_t* bytes, uint32_t length) {
  auto* block = static_cast<PendingWrite*>(Mem_StdAlloc2(offsetof(PendingWrite, data) + length, 0));
  if (block == nullptr) return false;
  block->remaining = length;
  block->handle = h;
  block->offset = 0;
  block->next = nullptr;
  memcpy(block->data, bytes, length);
  if (g_drv.tail != nullptr) g_drv.tail->next = block;
  else g_drv.head = block;
  g_drv.tail = block;
  return true;
}

void DropQueue() {
  while (g_drv.head != nullptr) {
    PendingWrite* next = g_drv.head->next;
    Mem_Free2(g_drv.head);
    g_drv.head = next;
  }
  g_drv.tail = nullptr;
}

void ReceivePoll() {
  if (PppIsConnected() != 0 || !Usable(g_drv.port) || g_drv.buffer == nullptr) return;
  DWORD errors = 0;
  COMSTAT stat = {};
  if (!ClearCommError(g_drv.port, &errors, &stat)) return;
  if (errors != 0) ErrorHook(errors);
  if (stat.cbInQue == 0) return;
  // Never more than the buffer holds, whatever the port reports.
  const DWORD want = stat.cbInQue < RECEIVE_BUFFER_SIZE ? stat.cbInQue : RECEIVE_BUFFER_SIZE;
  DWORD got = 0;
  if (!ReadFile(g_drv.port, g_drv.buffer, want, &got, nullptr)) {
    for (uint32_t round = 0; round < ERROR_ROUNDS && ClearCommError(g_drv.port, &errors, nullptr) && errors != 0;
         ++round) {
      ErrorHook(errors);
    }
  }
  if (got > 0) QelwireReceiveData(g_drv.buffer, got);
}

void SendStep() {
  PendingWrite* block = g_drv.head;
  if (block == nullptr) return;
  int32_t n = PppIsConnected() != 0 ? PppWrite(block->data + block->offset, block->remaining)
                                     : SerialWrite(block->handle, block->data + block->offset, block->remaining);
  if (n < 0) n = 0;
  if (static_cast<uint32_t>(n) >= block->remaining) {
    g_drv.head = block->next;
    if (g_drv.head == nullptr) g_drv.tail = nullptr;
    Mem_Free2(block);
    return;
  }
  block->offset += static_cast<uint32_t>(n);
  block->remaining -= static_cast<uint32_t>(n);
}

void CALLBACK ModemTimerHandler(HWND, UINT, UINT_PTR, DWORD) {
  if (g_drv.inTimer || g_drv.port == INVALID_HANDLE_VALUE) return;
  g_drv.inTimer = true;
  ReceivePoll();
  SendStep();
  g_drv.inTimer = false;
}

uint32_t PollRate() {
  uint16_t length = 0;
  void* data = DB_GetDataAndLength(kPollRateGid, nullptr, &length, "MODEM");
  uint32_t rate = POLL_DEFAULT_MS;
  if (data != nullptr && length == 4) {
    const auto* b = static_cast<const uint8_t*>(data);
    rate = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (rate < POLL_MIN_MS || rate > POLL_MAX_MS) {
      DiagString(DIAG_MODEM, "Polling rate record is invalid!");
      rate = POLL_DEFAULT_MS;
    }
    DiagString(DIAG_MODEM, "Polling rate is now once every %lu ms", static_cast<unsigned long>(rate));
  } else {
    DiagString(DIAG_MODEM,
               "Poll speed record not present or wrong size. Defaulting polling rate to once every %lu ms",
               static_cast<unsigned long>(rate));
  }
  Mem_Free2(data);
  return rate;
}

HANDLE OpenHandle(const char* name) {
  HANDLE h = CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE && strlen(name) >= 4) {
    char device[257] = {};
    GetProfileString("QELMAIN", "TapiDev", "", device, sizeof device);
    h = TapiOpen(g.instance, static_cast<uint32_t>(name[3] - '0'), device[0] != 0 ? device : nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return h;
  COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, WRITE_WAIT_MS};
  if (!SetupComm(h, INPUT_QUEUE, OUTPUT_QUEUE) || !SetCommTimeouts(h, &timeouts)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

void ClosePortHandle(HANDLE h) {
  if (CloseHandle(h)) TapiClose();
}

// ---- the fourteen functions --------------------------------------------------------

uint32_t OpenCommPort(QelwirePortRecord* port, const char* name) {
  if (g_drv.port != INVALID_HANDLE_VALUE || port == nullptr || name == nullptr) return 0;
  g_drv.buffer = static_cast<uint8_t*>(Mem_StdAlloc2(RECEIVE_BUFFER_SIZE, 0));
  if (g_drv.buffer == nullptr) return 0;
  const HANDLE h = OpenHandle(name);
  port->portHandle = reinterpret_cast<QelWord>(h);
  if (h == INVALID_HANDLE_VALUE) {
    Mem_Free2(g_drv.buffer);
    g_drv.buffer = nullptr;
    return 0;
  }
  g_drv.port = h;
  g_drv.handedOver = false;
  const uint32_t rate = PollRate();
  while ((g_drv.pollTimer = SetTimer(nullptr, 0, rate, ModemTimerHandler)) == 0) {
    const int32_t answer = QEmsg(Text(29001).c_str(), Text(29002).c_str(),
                                 MB_RETRYCANCEL | MB_ICONEXCLAMATION | MB_TASKMODAL);
    if (answer == IDRETRY) continue;
    // Without its poll the port is of no use: it is closed again rather
    // than left open with its buffer.
    ClosePortHandle(h);
    g_drv.port = INVALID_HANDLE_VALUE;
    port->portHandle = QELWIRE_NO_HANDLE;
    Mem_Free2(g_drv.buffer);
    g_drv.buffer = nullptr;
    return 0;
  }
  QelwireClearFlags(QELWIRE_FLAG_CLEARED_ON_PORT_OPEN);
  // Bytes the library still keeps from an earlier opening are not this
  // line's: a script would take an old answer for the new one.
  uint8_t old[256];
  while (QelwireReadPort(port, old, sizeof old) != 0) {
  }
  return 1;
}

uint32_t CloseCommPort(QelwirePortRecord* port, uint32_t dropLine, QelWord) {
  Mem_Free2(g_drv.buffer);
  g_drv.buffer = nullptr;
  const HANDLE h = HandleOf(port);
  // DTR is dropped on the port being closed, never on a handle of nothing.
  if (port != nullptr && dropLine != 0 && Usable(h)) EscapeCommFunction(h, CLRDTR);
  if (PppStarted()) {
    PppDisconnectFromHost();
    PppHangup();
    PppReleasePort();
  }
  uint32_t result = 1;
  if (port != nullptr) {
    if (g_drv.handedOver && h == g_drv.port) {
      // Closed when the IP stack took the line; the value may belong to
      // another handle by now.
      TapiClose();
    } else if (CloseHandle(h)) {
      TapiClose();
    } else {
      DiagString(DIAG_MODEM, "(ModemTool) CloseComm failed. Return Code %d", -1);
      result = 0;
    }
    port->portHandle = QELWIRE_NO_HANDLE;
  }
  g_drv.port = INVALID_HANDLE_VALUE;
  g_drv.handedOver = false;
  TraceMsg("(MDM) Port closed.");
  if (g_drv.pollTimer != 0) KillTimer(nullptr, g_drv.pollTimer);
  g_drv.pollTimer = 0;
  TraceMsg("--- Modem Statistics ---");
  for (uint32_t i = 0; i < kCounterCount; ++i) TraceMsg(kCounterLines[i], g_drv.counters[i]);
  return result;
}

uint16_t ReadCommPort(QelWord, QelWord, QelWord) { return 0; }

uint16_t WriteCommPort(QelwirePortRecord* port, const uint8_t* bytes, uint16_t length) {
  if (bytes == nullptr || length == 0) return 0;
  const HANDLE h = HandleOf(port);
  // Behind data already waiting, so that the line keeps the order.
  if (g_drv.head != nullptr) return Queue(h, bytes, length) ? length : 0;
  const int32_t n = WriteNow(h, bytes, length);
  if (n <= 0) return 0;
  if (static_cast<uint32_t>(n) >= length) return length;
  // The rest waits; if it cannot, the caller hears how much was taken.
  return Queue(h, bytes + n, length - static_cast<uint32_t>(n)) ? length : static_cast<uint16_t>(n);
}

uint32_t SpecialFunc(QelWord, QelWord) { return 0; }

uint32_t FlushFunc(QelwirePortRecord* port, QelWord) {
  const HANDLE h = HandleOf(port);
  if (Usable(h)) {
    PurgeComm(h, PURGE_TXCLEAR);
    PurgeComm(h, PURGE_RXCLEAR);
  }
  DropQueue();
  return 0;
}

uint32_t SetupFunc(QelWord, QelWord, QelWord) {
  ErrorBox("%s", "Modem: SetupFunc() is obsolete!");
  return 0;
}

uint32_t DestroyParmsFunc(QelWord, void* block) {
  if (block != nullptr) Mem_Free2(block);
  return 1;
}

int32_t EscapeFunction(QelwirePortRecord* port, uint32_t code) {
  const HANDLE h = HandleOf(port);
  return Usable(h) && EscapeCommFunction(h, code) ? 0 : -1;
}

uint32_t GetError(QelwirePortRecord* port, void* comStat) {
  DWORD errors = 0;
  const HANDLE h = HandleOf(port);
  if (!Usable(h) || !ClearCommError(h, &errors, static_cast<COMSTAT*>(comStat))) return 0;
  return errors;
}

uint32_t SpeedMap(uint32_t requested) {
  static const uint32_t kMap[][2] = {{0, 0},         {300, 300},       {1200, 1200},     {2400, 2400},
                                     {4800, 4800},   {9600, 9600},     {14400, 19200},   {19200, 19200},
                                     {28800, 38400}, {38400, 38400},   {57600, 56000},   {115200, 115200},
                                     {128000, 128000}, {256000, 256000}};
  for (const auto& m : kMap) {
    if (m[0] == requested) return m[1];
  }
  return 0;
}

QelWord MsgFuncEntry(QelwirePortRecord* port, uint32_t command, QelWord a, QelWord b) {
  return MsgFunc(port, command, a, b);
}

uint32_t EnumEntry(QelWord unused, QelwireDetection* detection, uint32_t stop) {
  return EnumFunc(unused, detection, stop);
}

}  // namespace

HANDLE PortHandle() { return g_drv.port; }

void PortHandedOver() { g_drv.handedOver = g_drv.port != INVALID_HANDLE_VALUE; }

uint32_t InitDcb(QelwirePortRecord* port, const char* settings) {
  DCB dcb = {};
  dcb.DCBlength = sizeof dcb;
  if (settings == nullptr || !BuildCommDCB(settings, &dcb)) {
    DiagString(DIAG_MODEM, "Failed to create DCB in Init_DCB");
    return 0;
  }
  dcb.fBinary = 1;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  const HANDLE h = HandleOf(port);
  if (!Usable(h) || !SetCommState(h, &dcb)) return 0;
  TraceMsg("(MDM)Opening Port %s.", settings);
  DiagSetString(5000, settings);
  return 1;
}

uint32_t SetDcb(QelwirePortRecord* port, uint32_t kind, uint32_t value) {
  const HANDLE h = HandleOf(port);
  if (port == nullptr || !Usable(h)) return 0;
  DCB dcb = {};
  if (!GetCommState(h, &dcb)) return 0;
  switch (kind) {
    case 0: dcb.BaudRate = SpeedMap(value); break;
    case 1: dcb.ByteSize = static_cast<BYTE>(value); break;
    case 2: dcb.StopBits = static_cast<BYTE>(value - 1); break;
    case 3: dcb.Parity = static_cast<BYTE>(value); break;
    default: return 0;
  }
  if (!SetCommState(h, &dcb)) return 0;
  TraceMsg("(MDM)Reset COM Port speed to %lu.", static_cast<unsigned long>(value));
  return 1;
}

void FillDriverTable(QelwireDriverTable* t) {
  t->OpenCommPort = OpenCommPort;
  t->CloseCommPort = CloseCommPort;
  t->ReadCommPort = ReadCommPort;
  t->WriteCommPort = WriteCommPort;
  t->SpecialFunc = SpecialFunc;
  t->FlushFunc = FlushFunc;
  t->EnumFunc = EnumEntry;
  t->SetupFunc = SetupFunc;
  t->MsgFunc = MsgFuncEntry;
  t->DestroyParmsFunc = DestroyParmsFunc;
  t->Init_DCB = InitDcb;
  t->Escape_Function = EscapeFunction;
  t->Get_Error = GetError;
  t->Set_DCB = SetDcb;
}

void SerialShutdown() {
  if (g_drv.pollTimer != 0) KillTimer(nullptr, g_drv.pollTimer);
  g_drv.pollTimer = 0;
  DropQueue();
}

}  // namespace qelport
