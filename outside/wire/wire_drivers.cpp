// Device drivers: one record per device type, the list of registered
// drivers, device commands, ports and detection.
#include <cstring>

#include "qel/mem.h"
#include "qelwire.h"
#include "wire_internal.h"

namespace {

// Every record the library made, by type (records live for the process).
struct RecordNode {
  QelwireDriverTable table;
  RecordNode* next;
};

// All records ever made stay in records, while registered links only the drivers open to lookup,
// walks and detection.
struct DriverState {
  RecordNode* records = nullptr;
  QelwireDriverTable* registered = nullptr;  // list through table.next
  QelwireDriverTable* walk = nullptr;        // last answer of QelwireNextDriver
  // True at the start and after a walk returned null, so the next step begins at the head of the
  // list.
  bool walkEnded = true;
};
DriverState g_drivers;

}  // namespace

// The detection under way: one at a time.
struct QelwireDetection {
  QelwireDetectFn callback;
  uint32_t mode;
  // Counts down with each reported end; the detection is over at zero.
  uint32_t pending;  // drivers that have not reported their end
  bool active;
};

namespace {
QelwireDetection g_detection = {};
}  // namespace

namespace qelwire {

// Sees registered drivers only; a record that was merely made by QelwireGetDriverTable is not
// found here.
QelwireDriverTable* FindRegistered(uint16_t deviceType) {
  for (QelwireDriverTable* t = g_drivers.registered; t != nullptr; t = t->next) {
    if (t->deviceType == deviceType) return t;
  }
  return nullptr;
}

}  // namespace qelwire

// Finds the record of a type or makes it on first request, registered or not. Nodes are never
// moved or freed, so the returned address stays valid and identifies the type. Type 0 gets null.
QelwireDriverTable* QelwireGetDriverTable(uint16_t deviceType) {
  if (deviceType == 0) return nullptr;
  for (RecordNode* n = g_drivers.records; n != nullptr; n = n->next) {
    if (n->table.deviceType == deviceType) return &n->table;
  }
  auto* n = static_cast<RecordNode*>(Mem_StdAlloc2(sizeof(RecordNode), MEM_REQUIRED));
  n->table.deviceType = deviceType;
  n->table.portHandle = QELWIRE_NO_HANDLE;
  n->next = g_drivers.records;
  g_drivers.records = n;
  return &n->table;
}

// Accepts only the library's own record for the type, with its MsgFunc already filled in; a table
// the caller built itself is refused with 0.
uint32_t QelwireRegisterDriver(uint16_t deviceType, QelwireDriverTable* table) {
  if (table == nullptr || table != QelwireGetDriverTable(deviceType) || table->MsgFunc == nullptr) return 0;
  // A second registration must stop here: clearing next below on a listed record would cut off
  // every driver behind it.
  if ((table->state & QELWIRE_DRIVER_REGISTERED) != 0) return 1;
  table->state |= QELWIRE_DRIVER_REGISTERED;
  table->next = nullptr;
  // Appending at the tail keeps the list in registration order, which QelwireDriverByIndex and
  // QelwireNextDriver expose.
  QelwireDriverTable** link = &g_drivers.registered;
  while (*link != nullptr) link = &(*link)->next;
  *link = table;
  return 1;
}

// Takes the driver off the list but keeps its record, so pointers to it stay valid and the type
// can be registered again.
uint32_t QelwireRemoveDriver(uint16_t deviceType) {
  QelwireDriverTable* t = qelwire::FindRegistered(deviceType);
  if (t == nullptr) return 0;
  // An open port is closed first, which also ends a link running on it.
  if ((t->state & QELWIRE_DRIVER_PORT_OPEN) != 0) QelwireClosePort(t, 1, 0);
  for (QelwireDriverTable** link = &g_drivers.registered; *link != nullptr; link = &(*link)->next) {
    if (*link == t) {
      *link = t->next;
      break;
    }
  }
  // The walk may not stand on a record that leaves the list; the next QelwireNextDriver starts
  // over at the head.
  if (g_drivers.walk == t) {
    g_drivers.walk = nullptr;
    g_drivers.walkEnded = true;
  }
  t->next = nullptr;
  t->state &= ~QELWIRE_DRIVER_REGISTERED;
  return 1;
}

// One walk shared by all callers. With drivers A and B, successive calls give A, B, null, then A
// again.
QelwireDriverTable* QelwireNextDriver(void) {
  QelwireDriverTable* next = g_drivers.walkEnded || g_drivers.walk == nullptr ? g_drivers.registered
                                                                               : g_drivers.walk->next;
  g_drivers.walk = next;
  g_drivers.walkEnded = next == nullptr;
  return next;
}

QelwireDriverTable* QelwireDriverByIndex(uint32_t index) {
  QelwireDriverTable* t = g_drivers.registered;
  for (; t != nullptr && index > 0; --index) t = t->next;
  return t;
}

// The answer 0 can come from the driver itself or mean that no driver is registered for the type.
QelWord QelwireDeviceCommand(uint16_t deviceType, uint32_t command, QelWord a, QelWord b) {
  QelwireDriverTable* t = qelwire::FindRegistered(deviceType);
  if (t == nullptr || t->MsgFunc == nullptr) return 0;
  return t->MsgFunc(t, command, a, b);
}

// The port record is the driver's own table, so a device type has one port at a time. The open
// bit, which QelwireStartLink requires, is set only after the driver reports success.
QelwirePortRecord* QelwireOpenPort(uint16_t deviceType, const char* portName) {
  QelwireDriverTable* t = qelwire::FindRegistered(deviceType);
  if (t == nullptr || t->OpenCommPort == nullptr || portName == nullptr) return nullptr;
  if (t->OpenCommPort(t, portName) == 0) return nullptr;
  t->state |= QELWIRE_DRIVER_PORT_OPEN;
  return t;
}

// The link ends before the driver closes the carrier, so nothing is sent over a port that is half
// closed.
uint32_t QelwireClosePort(QelwirePortRecord* port, uint32_t dropLine, QelWord) {
  if (port == nullptr) return 0;
  qelwire::PortGone(port);
  if (port->CloseCommPort != nullptr) port->CloseCommPort(port, dropLine, 0);
  port->state &= ~QELWIRE_DRIVER_PORT_OPEN;
  return 1;
}

uint32_t QelwireWritePort(QelwirePortRecord* port, const uint8_t* bytes, uint32_t length) {
  if (port == nullptr || port->WriteCommPort == nullptr || bytes == nullptr) return 0;
  uint32_t done = 0;
  while (done < length) {
    // The driver takes a 16-bit length, so 70000 bytes go as 65535 and then 4465 if each piece is
    // taken whole.
    const uint32_t chunk = length - done > 0xFFFF ? 0xFFFF : length - done;
    const uint16_t took = port->WriteCommPort(port, bytes + done, static_cast<uint16_t>(chunk));
    if (took == 0) break;  // the port takes nothing more: the rest is dropped
    done += took;
  }
  return done;
}

uint32_t QelwireDetectDevices(QelwireDetectFn callback, uint32_t mode) {
  if (callback == nullptr || g_detection.active) return 0;
  g_detection = QelwireDetection{callback, mode, 0, true};
  // All drivers are counted before the first is called. Counting along the way would let a driver
  // that ends inside its EnumFunc bring the count to zero and finish the detection early.
  for (QelwireDriverTable* t = g_drivers.registered; t != nullptr; t = t->next) {
    if (t->EnumFunc != nullptr) ++g_detection.pending;
  }
  if (g_detection.pending == 0) {
    // Cleared before the callback, so the callback may start another detection.
    g_detection.active = false;
    callback(1, 0, nullptr, nullptr, 0);
    return 1;
  }
  // A driver may report (even its end) from inside its EnumFunc; the walk
  // goes on over a snapshot of the list.
  QelwireDriverTable* drivers[64];
  uint32_t n = 0;
  for (QelwireDriverTable* t = g_drivers.registered; t != nullptr && n < 64; t = t->next) {
    if (t->EnumFunc != nullptr) drivers[n++] = t;
  }
  // A cancel reported by one driver clears active and keeps the remaining ones from being called.
  for (uint32_t i = 0; i < n && g_detection.active; ++i) drivers[i]->EnumFunc(0, &g_detection, 0);
  return 1;
}

uint32_t QelwireDetectionMode(QelwireDetection* detection) {
  return detection != nullptr ? detection->mode : 0;
}

// Drivers call this with the handle their EnumFunc received. Reports that come when no detection
// is active return 0 and do not reach the callback.
uint32_t QelwireReportDevice(QelwireDetection* detection, uint32_t finished, uint32_t cancelled, const char* info,
                             void* device, uint32_t size) {
  if (detection != &g_detection || !g_detection.active) return 0;
  const QelwireDetectFn callback = g_detection.callback;
  // A cancel ends the whole detection at once, however many drivers are still pending.
  if (cancelled != 0) {
    g_detection.active = false;
    callback(0, 1, info, nullptr, 0);
    return 1;
  }
  // A found device leaves pending alone, so a driver may report several before its end.
  if (finished == 0) {
    callback(0, 0, info, device, device != nullptr ? size : 0);
    return 1;
  }
  if (g_detection.pending > 0) --g_detection.pending;
  // Only the last driver's end reaches the callback; earlier ends just lower the count.
  if (g_detection.pending == 0) {
    g_detection.active = false;
    callback(1, 0, info, nullptr, 0);
  }
  return 1;
}
