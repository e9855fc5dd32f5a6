// The connectivity service SVC_DICE (a table of handlers by message number),
// the connection-control service SVC_CCL and the CCL atoms.
#include <cstring>
#include <string>
#include <vector>

#include "link_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/diag.h"
#include "qel/mem.h"
#include "qelwire.h"
#include "telemetry.h"

// Answers numbered requests about a tree of locations, connections and devices. ToolMsgHandler
// offers each message to the hooks, wraps the argument words in Args and finds the handler by
// number in kMessages; the handler casts the words to what it needs and answers one word: a
// status, a flag, a number or a pointer. The real work lies behind calls into the store, the
// connect sequence and the device drivers (DevCmd), with g holding the shared state such as the
// active device, the start mode and the status id. The two CCL entry points do not hang up
// themselves but send MSG_DICE_HANG_UP to this same service.
#define QELLINK_EXPORT extern "C" __attribute__((visibility("default")))

namespace qellink {

namespace {

enum : uint16_t { MSG_DISPLAY_UPDATE = 238, MSG_SESSION_FORWARD = 29 };

// The arguments of one message: missing words read as 0.
struct Args {
  uint32_t n;
  const QelWord* w;
  // The test against n makes short argument lists harmless to index: with n = 2, a[3] reads as 0.
  QelWord operator[](uint32_t i) const { return w != nullptr && i < n ? w[i] : 0; }
  template <typename T>
  T* ptr(uint32_t i) const {
    // Pointers travel as integer words, so a missing argument becomes a null pointer, which is
    // what the handlers' null tests rely on. T must match what the message's sender puts at that
    // position.
    return reinterpret_cast<T*>((*this)[i]);
  }
  const char* text(uint32_t i) const { return ptr<const char>(i); }
};

typedef QelWord (*MsgFn)(const Args& a);
struct MsgRow {
  uint16_t msg;
  MsgFn fn;
};

// A null name stands for the top level, where locations and connections can sit side by side.
OrgItem Parent(const char* locationName) { return locationName != nullptr ? FindLocation(locationName) : g.localities; }

// The record of the entry of a location (or Localities): a connection's own,
// a location's first connection; its item cleared.
QelWord LoadEntryRecord(OrgItem entry) {
  // Goes down one level only: if the first child is not a connection, the kind test on the next
  // line gives null and the answer is 0.
  if (OrgKind(entry) == ORG_KIND_LOCALITY) entry = OrgNthChild(entry, 0);
  DiceConnectionRecord* r = OrgKind(entry) == ORG_KIND_CONNECTION ? LoadConnection(entry) : nullptr;
  // This sets the record apart from one answered by LoadConnectionMsg, which keeps its item.
  if (r != nullptr) r->item = nullptr;
  return reinterpret_cast<QelWord>(r);
}

// Runs fn on the loaded connection record of an item and writes it back.
template <typename F>
QelWord WithConnection(OrgItem item, F fn) {
  // Answers 0 without running fn when the item is of another kind or does not load. fn changes the
  // record in place and must not keep the pointer, which FreeConnection ends.
  DiceConnectionRecord* r = OrgKind(item) == ORG_KIND_CONNECTION ? LoadConnection(item) : nullptr;
  if (r == nullptr) return 0;
  fn(r);
  FreeConnection(r);
  return 1;
}

// ---- fields (messages 27-29, 45, 46) -------------------------------------------

// Copies a text into the caller's buffer of size bytes; 1001 when it is cut
// (it stays terminated).
QelWord CopyText(const char* text, char* buffer, uint32_t size) {
  // The terminator counts: "abc" needs 4 bytes. With size 4 it is copied whole; with size 3 the
  // buffer gets "ab" and a terminator, and the answer is 1001.
  const size_t need = strlen(text) + 1;
  if (size >= need) {
    memcpy(buffer, text, need);
    return DICE_RC_OK;
  }
  // A size of 0 leaves the buffer untouched, since there is no room even for the terminator and
  // size - 1 would wrap round.
  if (size > 0) {
    memcpy(buffer, text, size - 1);
    buffer[size - 1] = 0;
  }
  return DICE_RC_TRUNCATED;
}

// Writes the low byte first whatever the machine's byte order, and copies bytes so that the buffer
// needs no alignment. 0x0102 is stored as 02 01; with size 1 only the 02 is written and the answer
// is 1001.
QelWord CopyWord(uint16_t value, void* buffer, uint32_t size) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  memcpy(buffer, bytes, size < 2 ? size : 2);
  return size < 2 ? DICE_RC_TRUNCATED : DICE_RC_OK;
}

// Null means that the field is not one of the texts known here, which sends the callers on to the
// field callbacks. A known field without a text must therefore give "", not null. The pointer is
// borrowed from the record or the driver and must not be freed.
const char* ConnectionText(DiceConnectionRecord* r, uint32_t field) {
  switch (field) {
    case DICE_CONN_NAME: return r->name != nullptr ? r->name : "";
    case DICE_CONN_COMMENT: return r->comment != nullptr ? r->comment : "";
    case DICE_CONN_DEVICE_NAME: return r->deviceName != nullptr ? r->deviceName : "";
    case DICE_CONN_NETWORK: {
      // The network text is kept in the driver's data, so only the driver can give it; an answer
      // of 0 is taken as an empty text.
      const auto* t = reinterpret_cast<const char*>(DevCmd(r->deviceType, DEVCMD_GET_NETWORK,
                                                           reinterpret_cast<QelWord>(r->driverData)));
      return t != nullptr ? t : "";
    }
    default: return nullptr;
  }
}

QelWord GetConnectionField(const Args& a) {
  auto* r = a.ptr<DiceConnectionRecord>(0);
  const auto field = static_cast<uint32_t>(a[1]);
  if (r == nullptr) {
    // Leaves a text id for the status display as well as the returned code; the setter uses a
    // different id for the same case.
    g.statusId = 9105;
    return DICE_RC_NO_RECORD;
  }
  auto* buffer = a.ptr<char>(2);
  const auto size = static_cast<uint32_t>(a[3]);
  if (buffer == nullptr) return DICE_RC_BAD_POINTER;
  // The two number fields are taken out before ConnectionText, which would answer null for them
  // and pass them to the callbacks.
  if (field == DICE_CONN_TRIES) return CopyWord(r->tries, buffer, size);
  if (field == DICE_CONN_DEVICE_TYPE) return CopyWord(r->deviceType, buffer, size);
  if (const char* text = ConnectionText(r, field)) return CopyText(text, buffer, size);
  return RunFieldCallbacks(DICE_FIELD_GET_CONNECTION, r, field, buffer, size);
}

// Answers the size that GetConnectionField needs for the same field: 2 for the number fields, and
// for texts the length with the terminator, so a name "Home" gives 5 and an empty comment 1.
QelWord GetConnectionFieldSize(const Args& a) {
  auto* r = a.ptr<DiceConnectionRecord>(0);
  const auto field = static_cast<uint32_t>(a[1]);
  if (r == nullptr) {
    g.statusId = 9105;
    return DICE_RC_NO_RECORD;
  }
  auto* out = a.ptr<uint32_t>(2);
  if (out == nullptr) return DICE_RC_BAD_POINTER;
  if (field == DICE_CONN_TRIES || field == DICE_CONN_DEVICE_TYPE) {
    *out = 2;
    return DICE_RC_OK;
  }
  if (const char* text = ConnectionText(r, field)) {
    *out = static_cast<uint32_t>(strlen(text)) + 1;
    return DICE_RC_OK;
  }
  // The callback gets the caller's u32 as its buffer, with a length of 4, and writes the size
  // there itself.
  return RunFieldCallbacks(DICE_FIELD_SIZE_CONNECTION, r, field, out, sizeof *out);
}

// Changes the loaded record only; the change reaches the stored item when the caller gives the
// record back with MSG_DICE_FREE_CONNECTION.
QelWord SetConnectionField(const Args& a) {
  auto* r = a.ptr<DiceConnectionRecord>(0);
  const auto field = static_cast<uint32_t>(a[1]);
  if (r == nullptr) {
    g.statusId = 9104;
    return DICE_RC_NO_RECORD;
  }
  const auto* value = a.ptr<const char>(2);
  const auto length = static_cast<uint32_t>(a[3]);
  if (value == nullptr) return DICE_RC_BAD_POINTER;
  // A length of 0 means that the value ends at its terminator; otherwise the text stops at the
  // first zero byte or at length, whichever comes first. The copy gives AssignDevice and the
  // driver a terminated text even when the sender's is not.
  const std::string text(value, length != 0 ? strnlen(value, length) : strlen(value));
  switch (field) {
    case DICE_CONN_NAME:
    case DICE_CONN_DEVICE_TYPE:
      return DICE_RC_READ_ONLY;
    case DICE_CONN_TRIES: {
      uint16_t tries = 0;
      // A length of 0 counts as the full two bytes here. With length 1 only the first byte is
      // filled, and the other stays 0 from the initialisation above.
      memcpy(&tries, value, length != 0 && length < 2 ? length : 2);
      r->tries = tries;
      return DICE_RC_OK;
    }
    case DICE_CONN_COMMENT:
      return DICE_RC_OK;
    case DICE_CONN_DEVICE_NAME:
      return AssignDevice(r, text.c_str());
    case DICE_CONN_NETWORK:
      DevCmd(r->deviceType, DEVCMD_SET_NETWORK, reinterpret_cast<QelWord>(r->driverData),
             reinterpret_cast<QelWord>(text.c_str()));
      return DICE_RC_OK;
    default:
      // Callbacks get the sender's own pointer and length instead of the text copy, because an
      // unknown field may hold binary data with zero bytes in it.
      return RunFieldCallbacks(DICE_FIELD_SET_CONNECTION, r, field, const_cast<char*>(value), length);
  }
}

// Unlike the connection fields, these are addressed by device name, so the record is loaded for
// this one call. Errors after the load are kept in rc instead of returned at once, so that the
// record is freed on each path.
QelWord DeviceField(const Args& a, bool sizeOnly) {
  const char* name = a.text(0);
  const auto field = static_cast<uint32_t>(a[1]);
  DiceDeviceRecord* d = name != nullptr ? LoadDevice(FindDevice(name)) : nullptr;
  if (d == nullptr) return DICE_RC_NO_DEVICE;
  QelWord rc = DICE_RC_OK;
  if (sizeOnly) {
    auto* out = a.ptr<uint32_t>(2);
    if (out == nullptr) rc = DICE_RC_BAD_POINTER;
    else if (field == DICE_DEV_NAME) *out = static_cast<uint32_t>(strlen(d->name));  // without its terminator
    else if (field == DICE_DEV_TYPE) *out = 2;
    else rc = RunFieldCallbacks(DICE_FIELD_SIZE_DEVICE, d, field, out, sizeof *out);
  } else {
    auto* buffer = a.ptr<char>(2);
    const auto size = static_cast<uint32_t>(a[3]);
    if (buffer == nullptr) rc = DICE_RC_BAD_POINTER;
    else if (field == DICE_DEV_NAME) rc = CopyText(d->name, buffer, size);
    else if (field == DICE_DEV_TYPE) rc = CopyWord(d->deviceType, buffer, size);
    else rc = RunFieldCallbacks(DICE_FIELD_GET_DEVICE, d, field, buffer, size);
  }
  // The record was only read; the other read-only uses, in DeviceEntries and
  // NewConnectionRecordMsg, pass false as well, while FreeDeviceMsg leaves the default.
  FreeDevice(d, false);
  return rc;
}

// ---- lists (messages 32-35) ---------------------------------------------------

struct ListEntry {
  std::string name;
  uint16_t value;
};

std::vector<ListEntry> ConnectionEntries(const char* locationName) {
  std::vector<ListEntry> out;
  for (OrgItem e = OrgNthChild(Parent(locationName), 0); e != nullptr; e = OrgNext(e)) {
    const bool location = OrgKind(e) == ORG_KIND_LOCALITY;
    // 0xFFFF lets the receiver tell a connection from an empty location, whose count is 0.
    out.push_back({OrgName(e), location ? static_cast<uint16_t>(OrgCountChildren(e)) : uint16_t{0xFFFF}});
  }
  return out;
}

std::vector<ListEntry> DeviceEntries() {
  std::vector<ListEntry> out;
  for (OrgItem d = OrgNthChild(g.devices, 0); d != nullptr; d = OrgNext(d)) {
    DiceDeviceRecord* r = LoadDevice(d);
    // A device whose record does not load still gets its line, with type 0, so that the list keeps
    // the organizer's order and count.
    out.push_back({OrgName(d), r != nullptr ? r->deviceType : uint16_t{0}});
    FreeDevice(r, false);
  }
  return out;
}

// Names joined by tabs while the running total of the names plus one byte
// each stays below the text size (or equals it for the last); one u16 per
// entry while the array holds it. The first overflow answers 1001.
QelWord FillList(const std::vector<ListEntry>& entries, char* text, uint32_t size, uint16_t* array,
                 uint32_t arraySize) {
  if (text == nullptr || array == nullptr) return DICE_RC_BAD_POINTER;
  // Done before the loop so that an empty list, or one cut at its first entry, leaves an empty
  // text.
  if (size > 0) text[0] = 0;
  // total is the space used so far with one byte for the tab or terminator after each name; at is
  // the write position, which stays one behind it.
  uint32_t total = 0;
  uint32_t at = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const bool last = i + 1 == entries.size();
    total += static_cast<uint32_t>(entries[i].name.size()) + 1;
    // For "Home" and "Work" the totals are 5 and 10, and a size of 10 is enough because the second
    // is the last. With a third name after them, size 10 stops at "Work" and leaves "Home" alone
    // in the text. arraySize counts bytes, so two entries need 4.
    if (!(total < size || (last && total == size)) || 2 * (i + 1) > arraySize) return DICE_RC_TRUNCATED;
    if (i > 0) text[at++] = '\t';
    memcpy(text + at, entries[i].name.data(), entries[i].name.size());
    at += static_cast<uint32_t>(entries[i].name.size());
    // Terminating after every name means that a list cut later still holds whole names only.
    text[at] = 0;
    // Low byte first, as in CopyWord, and written through a byte pointer so that the array may lie
    // at an odd address.
    const uint8_t v[2] = {static_cast<uint8_t>(entries[i].value), static_cast<uint8_t>(entries[i].value >> 8)};
    memcpy(reinterpret_cast<uint8_t*>(array) + 2 * i, v, 2);
  }
  return DICE_RC_OK;
}

// Gives the smallest sizes with which FillList takes the same entries: "Home" and "Work" give 10
// and 4, an empty list 0 and 0. The entries are gathered anew for each message, so a set-up
// changed between the two calls can still answer 1001.
QelWord ListSizes(const std::vector<ListEntry>& entries, uint32_t* textSize, uint32_t* arraySize) {
  if (textSize == nullptr || arraySize == nullptr) return DICE_RC_BAD_POINTER;
  uint32_t total = 0;
  for (const ListEntry& e : entries) total += static_cast<uint32_t>(e.name.size()) + 1;
  *textSize = total;
  *arraySize = static_cast<uint32_t>(2 * entries.size());
  return DICE_RC_OK;
}

// ---- the handlers -----------------------------------------------------------------

QelWord AddCallbackMsg(const Args& a) {
  // A node that was not made is answered as a failure, so the caller does
  // not count on callbacks it will never get.
  if (a[1] == 0) return DICE_RC_BAD_POINTER;
  return AddCallback(static_cast<uint32_t>(a[0]), a[1]) != 0 ? DICE_RC_OK : DICE_RC_NO_RECORD;
}
QelWord RemoveCallbackMsg(const Args& a) {
  RemoveCallback(static_cast<uint32_t>(a[0]), a[1]);
  return 0;
}
QelWord ConnectFailedMsg(const Args& a) {
  FailureStep(static_cast<uint16_t>(a[0]));
  return 0;
}
// Takes no notice of the device type that the message carries.
QelWord ConnectedMsg(const Args&) {
  ConnectedStep();
  return 0;
}
QelWord PortClosedMsg(const Args& a) {
  auto* port = reinterpret_cast<QelwirePortRecord*>(DevCmd(static_cast<uint16_t>(a[0]), DEVCMD_GET_PORT));
  // The port is closed before the listeners are told, and they are told even when the driver has
  // no port to give.
  if (port != nullptr) QelwireClosePort(port, 1, 0);
  NotifyListeners(DICE_EVENT_PORT_CLOSED, a[1], 0);
  return 0;
}
QelWord StatusMsg(const Args& a) {
  Status(static_cast<uint32_t>(a[0]), a[1], a.text(2));
  return 0;
}
QelWord HangUpMsg(const Args&) {
  HangUp();
  return 0;
}
QelWord LoadDeviceMsg(const Args& a) {
  OrgItem item = a.ptr<void>(0);
  // The kind is checked before loading, so an item of another kind answers 0 instead of being read
  // as a device.
  return OrgKind(item) == ORG_KIND_DEVICE ? reinterpret_cast<QelWord>(LoadDevice(item)) : 0;
}
QelWord FreeDeviceMsg(const Args& a) {
  FreeDevice(a.ptr<DiceDeviceRecord>(0));
  return 1;
}
QelWord LoadConnectionMsg(const Args& a) {
  OrgItem item = a.ptr<void>(0);
  return OrgKind(item) == ORG_KIND_CONNECTION ? reinterpret_cast<QelWord>(LoadConnection(item)) : 0;
}
QelWord FreeConnectionMsg(const Args& a) {
  FreeConnection(a.ptr<DiceConnectionRecord>(0));
  return 1;
}
// Answers the item of an entry, making it when the create flag is set. A missing location is made
// too, but only when it was named, as the top level cannot be added. The kind of an entry that
// already exists is not checked.
QelWord FindConnectionMsg(const Args& a) {
  const char* location = a.text(0);
  const char* name = a.text(1);
  const bool create = a[2] != 0;
  if (name == nullptr) return 0;
  OrgItem parent = Parent(location);
  if (parent == nullptr && create && location != nullptr) parent = AddLocation(location);
  if (parent == nullptr) return 0;
  // The search uses the SafeName form, whereas a new record below gets the name as it was sent.
  OrgItem entry = FindEntry(parent, SafeName(name).c_str());
  if (entry == nullptr && create) {
    // The record lives on the stack and the name is its only allocated part, so that is all that
    // is freed after AddConnection. It starts with one try and no device.
    DiceConnectionRecord record = {};
    record.tries = 1;
    record.name = NewText(name);
    entry = AddConnection(parent, &record);
    Mem_Free2(record.name);
  }
  return reinterpret_cast<QelWord>(entry);
}
QelWord RenameItemMsg(const Args& a) {
  RenameItem(a.ptr<void>(0), a.text(1));
  return 1;
}
// Answers 1 even when the item is not a connection and nothing was changed, since the result of
// WithConnection is dropped; the next three handlers do the same.
QelWord SetTriesMsg(const Args& a) {
  const auto tries = static_cast<uint16_t>(a[1]);
  WithConnection(a.ptr<void>(0), [&](DiceConnectionRecord* r) { r->tries = tries; });
  return 1;
}
QelWord TouchConnectionMsg(const Args& a) {
  // The empty function makes this a load followed by a write-back, with no field changed here.
  WithConnection(a.ptr<void>(0), [](DiceConnectionRecord*) {});
  return 1;
}
QelWord SetConnectionDeviceMsg(const Args& a) {
  const char* name = a.text(1);
  WithConnection(a.ptr<void>(0), [&](DiceConnectionRecord* r) { AssignDevice(r, name); });
  return 1;
}
QelWord SetConnectionNetworkMsg(const Args& a) {
  const QelWord name = a[1];
  WithConnection(a.ptr<void>(0), [&](DiceConnectionRecord* r) {
    // The network name belongs to the driver's data, so the driver stores it there, and the
    // write-back that follows in WithConnection saves it with the record.
    DevCmd(r->deviceType, DEVCMD_SET_NETWORK, reinterpret_cast<QelWord>(r->driverData), name);
  });
  return 1;
}
QelWord SelectLocationMsg(const Args& a) {
  const char* name = a.text(0);
  if (name != nullptr) {
    const int32_t pos = OrgPosition(FindEntry(g.localities, SafeName(name).c_str()));
    // A negative position leaves the current location as it was.
    if (pos >= 0) MakeCurrent(pos);
  }
  return 1;
}
// An active device of 0 means that there is no driver to ask, so the answer is 0 without a
// command; GetPortMsg, PingMsg and IsPppConnectedMsg follow the same rule.
QelWord GetSpeedMsg(const Args&) { return g.activeDevice != 0 ? DevCmd(g.activeDevice, DEVCMD_GET_SPEED) : 0; }
QelWord GetDeviceTypeMsg(const Args&) { return g.activeDevice; }
QelWord GetPortMsg(const Args&) { return g.activeDevice != 0 ? DevCmd(g.activeDevice, DEVCMD_GET_PORT) : 0; }
QelWord CountDevicesMsg(const Args& a) { return CountDevices(static_cast<uint16_t>(a[0])); }
QelWord StartConnectMsg(const Args& a) {
  return StartConnect(a[0], static_cast<uint32_t>(a[1]), static_cast<uint16_t>(a[2]), static_cast<uint16_t>(a[3]));
}
// Builds a connection record from a device, not yet tied to an entry of the tree. The record
// belongs to the caller.
QelWord NewConnectionRecordMsg(const Args& a) {
  const char* name = a.text(0);
  DiceDeviceRecord* d = name != nullptr ? LoadDevice(FindDevice(name)) : nullptr;
  if (d == nullptr) {
    g.statusId = 9106;
    return 0;
  }
  auto* r = static_cast<DiceConnectionRecord*>(Mem_StdAlloc2(sizeof(DiceConnectionRecord), MEM_REQUIRED));
  // The two names are separate copies because each text of a record is owned on its own, and the
  // device record they come from is freed below.
  r->name = NewText(d->name);
  r->deviceName = NewText(d->name);
  r->comment = NewText("");
  r->deviceType = d->deviceType;
  r->tries = 1;
  r->driverData = reinterpret_cast<void*>(
      DevCmd(d->deviceType, DEVCMD_NEW_CONNECTION_DATA, reinterpret_cast<QelWord>(d->driverData)));
  // Must come after the fields and driverData are set, because the driver is handed the whole
  // record to bind.
  DevCmd(d->deviceType, DEVCMD_121, reinterpret_cast<QelWord>(r), a[1]);
  // Only now can the device record go: its name and driver data were read in the steps above.
  FreeDevice(d, false);
  return reinterpret_cast<QelWord>(r);
}
QelWord GetStartModeMsg(const Args&) { return g.startMode; }
QelWord SessionRequestMsg(const Args& a) {
  // Cleared before the request is forwarded, so GetStartModeMsg answers 0 from here until another
  // start mode is set.
  g.startMode = 0;
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_SESSION, MSG_SESSION_FORWARD, &rc, 2, a[0], a[1]);
  return 1;
}
QelWord ConvertOldSetupMsg(const Args&) {
  ConvertOldSetup();
  return 1;
}
// Either pointer may be null when the caller does not want that value. Without a current location
// the index becomes 0xFFFF and the count is not written.
QelWord GetCurrentLocationMsg(const Args& a) {
  auto* index = a.ptr<uint16_t>(0);
  auto* count = a.ptr<uint16_t>(1);
  OrgItem item = CurrentLocationItem();
  if (index != nullptr) *index = item != nullptr ? static_cast<uint16_t>(OrgPosition(item)) : uint16_t{0xFFFF};
  if (item == nullptr) return DICE_RC_NO_RECORD;
  const uint16_t kind = OrgKind(item);
  // Uses the values of the connection list: a location with 3 connections gives 3, a connection
  // 0xFFFF. An item of another kind gives 0, and the status is then 4111 although the index was
  // written.
  if (count != nullptr) {
    *count = kind == ORG_KIND_LOCALITY ? static_cast<uint16_t>(OrgCountChildren(item))
             : kind == ORG_KIND_CONNECTION ? uint16_t{0xFFFF} : uint16_t{0};
  }
  return kind == ORG_KIND_LOCALITY || kind == ORG_KIND_CONNECTION ? DICE_RC_OK : DICE_RC_NO_RECORD;
}
QelWord LoadByNameMsg(const Args& a) {
  const char* name = a.text(1);
  if (name == nullptr) return 0;
  return LoadEntryRecord(FindEntry(Parent(a.text(0)), SafeName(name).c_str()));
}
QelWord LoadByIndexMsg(const Args& a) {
  return LoadEntryRecord(OrgNthChild(Parent(a.text(0)), static_cast<int32_t>(a[1])));
}
QelWord ListConnectionsMsg(const Args& a) {
  return FillList(ConnectionEntries(a.text(0)), a.ptr<char>(1), static_cast<uint32_t>(a[2]), a.ptr<uint16_t>(3),
                  static_cast<uint32_t>(a[4]));
}
QelWord ListConnectionsSizeMsg(const Args& a) {
  return ListSizes(ConnectionEntries(a.text(0)), a.ptr<uint32_t>(1), a.ptr<uint32_t>(2));
}
QelWord ListDevicesMsg(const Args& a) {
  return FillList(DeviceEntries(), a.ptr<char>(0), static_cast<uint32_t>(a[1]), a.ptr<uint16_t>(2),
                  static_cast<uint32_t>(a[3]));
}
QelWord ListDevicesSizeMsg(const Args& a) { return ListSizes(DeviceEntries(), a.ptr<uint32_t>(0), a.ptr<uint32_t>(1)); }
QelWord DevicePositionMsg(const Args& a) {
  OrgItem d = a.text(0) != nullptr ? FindDevice(a.text(0)) : nullptr;
  // The signed casts spread -1 over the whole word, so an unknown device reads as -1 at the full
  // pointer width.
  return static_cast<QelWord>(static_cast<intptr_t>(d != nullptr ? OrgPosition(d) : -1));
}
QelWord PhoneHomeDataMsg(const Args& a) {
  TelemetryData(static_cast<uint8_t>(a[0]), static_cast<uint8_t>(a[1]), a.ptr<const void>(2));
  return 0;
}
QelWord PhoneHomePacketMsg(const Args& a) {
  TelemetryPacket(static_cast<uint8_t>(a[0]), static_cast<uint32_t>(a[1]));
  return 0;
}
QelWord PhoneHomeStateMsg(const Args& a) {
  TelemetryState(static_cast<uint32_t>(a[0]));
  return 0;
}
QelWord IsSearchSessionMsg(const Args&) { return g.searchCall; }
QelWord SetDefaultDeviceMsg(const Args& a) {
  SetDefaultDevice(a.text(0));
  // The answer is the item of the current location, not that of the device just set.
  return reinterpret_cast<QelWord>(CurrentLocationItem());
}
QelWord IsConnectedMsg(const Args&) { return g.signedOn ? 1 : 0; }
QelWord PingMsg(const Args&) { return g.activeDevice != 0 ? DevCmd(g.activeDevice, DEVCMD_PING) : 0; }
QelWord ShowOptionsMsg(const Args& a) {
  const QelWord object = FormObject(GID_FORM_STATUS);
  const struct {
    uint32_t bit;
    uint16_t on, off;
  } kOptions[] = {{4, 132, 131}, {2, 134, 133}, {1, 136, 135}};
  // Sends one event for every option, on or off, so the form's state does not depend on what it
  // showed before. Flags of 5 (bits 4 and 1) send 132, 133 and 136.
  for (const auto& o : kOptions) FormEvent(object, (a[0] & o.bit) != 0 ? o.on : o.off);
  uint32_t rc = 0;
  // Follows the events so that the display is updated with all three already applied.
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_UPDATE, &rc, 2, 3, GID_FORM_STATUS);
  return 0;
}
QelWord GetDeviceFieldMsg(const Args& a) { return DeviceField(a, false); }
QelWord GetDeviceFieldSizeMsg(const Args& a) { return DeviceField(a, true); }
QelWord IsPppConnectedMsg(const Args&) {
  return g.activeDevice != 0 ? DevCmd(g.activeDevice, DEVCMD_IS_PPP_CONNECTED) : 0;
}
QelWord NotifyListenersMsg(const Args&) {
  NotifyListeners(DICE_EVENT_NOTIFY, 0, 0);
  return 0;
}
QelWord DialTextMsg(const Args& a) { return DialText(a.ptr<char>(0)); }
QelWord SetStatusIdMsg(const Args& a) {
  g.statusId = static_cast<uint16_t>(a[0]);
  return 0;
}
QelWord NthEntryMsg(const Args& a) {
  // Takes the parent as an item rather than by name; 0 stands for the top level.
  OrgItem parent = a[0] != 0 ? a.ptr<void>(0) : g.localities;
  return reinterpret_cast<QelWord>(OrgNthChild(parent, static_cast<int32_t>(a[1])));
}
QelWord NthLocationMsg(const Args& a) {
  return reinterpret_cast<QelWord>(OrgNthChild(g.localities, static_cast<int32_t>(a[0])));
}
QelWord FindDeviceMsg(const Args& a) {
  return a.text(0) != nullptr ? reinterpret_cast<QelWord>(FindDevice(a.text(0))) : 0;
}
QelWord SaveDeviceMsg(const Args& a) {
  SaveDevice(a.ptr<DiceDeviceRecord>(0));
  return 1;
}
QelWord CurrentLocationItemMsg(const Args&) { return reinterpret_cast<QelWord>(CurrentLocationItem()); }
QelWord CancelConnectMsg(const Args& a) {
  CancelConnect(static_cast<uint32_t>(a[0]), false);
  return 1;
}

// Rows are found by a linear search, so their order is free, but of two rows with one number only
// the first would be reached. The numbers have gaps (39, and 55 to 62), so a message number is not
// an index into this table.
const MsgRow kMessages[] = {
    {MSG_DICE_ADD_CALLBACK, AddCallbackMsg},
    {MSG_DICE_REMOVE_CALLBACK, RemoveCallbackMsg},
    {MSG_DICE_CONNECT_FAILED, ConnectFailedMsg},
    {MSG_DICE_CONNECTED, ConnectedMsg},
    {MSG_DICE_PORT_CLOSED, PortClosedMsg},
    {MSG_DICE_STATUS, StatusMsg},
    {MSG_DICE_HANG_UP, HangUpMsg},
    {MSG_DICE_LOAD_DEVICE, LoadDeviceMsg},
    {MSG_DICE_FREE_DEVICE, FreeDeviceMsg},
    {MSG_DICE_LOAD_CONNECTION, LoadConnectionMsg},
    {MSG_DICE_FREE_CONNECTION, FreeConnectionMsg},
    {MSG_DICE_FIND_CONNECTION, FindConnectionMsg},
    {MSG_DICE_RENAME_ITEM, RenameItemMsg},
    {MSG_DICE_SET_TRIES, SetTriesMsg},
    {MSG_DICE_TOUCH_CONNECTION, TouchConnectionMsg},
    {MSG_DICE_SET_CONNECTION_DEVICE, SetConnectionDeviceMsg},
    {MSG_DICE_SET_CONNECTION_NETWORK, SetConnectionNetworkMsg},
    {MSG_DICE_SELECT_LOCATION, SelectLocationMsg},
    {MSG_DICE_GET_SPEED, GetSpeedMsg},
    {MSG_DICE_GET_DEVICE_TYPE, GetDeviceTypeMsg},
    {MSG_DICE_GET_PORT, GetPortMsg},
    {MSG_DICE_COUNT_DEVICES, CountDevicesMsg},
    {MSG_DICE_START_CONNECT, StartConnectMsg},
    {MSG_DICE_NEW_CONNECTION_RECORD, NewConnectionRecordMsg},
    {MSG_DICE_GET_START_MODE, GetStartModeMsg},
    {MSG_DICE_SESSION_REQUEST, SessionRequestMsg},
    {MSG_DICE_CONVERT_OLD_SETUP, ConvertOldSetupMsg},
    {MSG_DICE_GET_CONNECTION_FIELD, GetConnectionField},
    {MSG_DICE_GET_CONNECTION_FIELD_SIZE, GetConnectionFieldSize},
    {MSG_DICE_SET_CONNECTION_FIELD, SetConnectionField},
    {MSG_DICE_GET_CURRENT_LOCATION, GetCurrentLocationMsg},
    {MSG_DICE_LOAD_BY_NAME, LoadByNameMsg},
    {MSG_DICE_LIST_CONNECTIONS, ListConnectionsMsg},
    {MSG_DICE_LIST_CONNECTIONS_SIZE, ListConnectionsSizeMsg},
    {MSG_DICE_LIST_DEVICES, ListDevicesMsg},
    {MSG_DICE_LIST_DEVICES_SIZE, ListDevicesSizeMsg},
    {MSG_DICE_DEVICE_POSITION, DevicePositionMsg},
    {MSG_DICE_PHONEHOME_DATA, PhoneHomeDataMsg},
    {MSG_DICE_PHONEHOME_PACKET, PhoneHomePacketMsg},
    {MSG_DICE_IS_SEARCH_SESSION, IsSearchSessionMsg},
    {MSG_DICE_SET_DEFAULT_DEVICE, SetDefaultDeviceMsg},
    {MSG_DICE_IS_CONNECTED, IsConnectedMsg},
    {MSG_DICE_PING, PingMsg},
    {MSG_DICE_SHOW_OPTIONS, ShowOptionsMsg},
    {MSG_DICE_GET_DEVICE_FIELD, GetDeviceFieldMsg},
    {MSG_DICE_GET_DEVICE_FIELD_SIZE, GetDeviceFieldSizeMsg},
    {MSG_DICE_LOAD_BY_INDEX, LoadByIndexMsg},
    {MSG_DICE_IS_PPP_CONNECTED, IsPppConnectedMsg},
    {MSG_DICE_NOTIFY_LISTENERS, NotifyListenersMsg},
    {MSG_DICE_DIAL_TEXT, DialTextMsg},
    {MSG_DICE_PHONEHOME_STATE, PhoneHomeStateMsg},
    {MSG_DICE_SET_STATUS_ID, SetStatusIdMsg},
    {MSG_DICE_NTH_ENTRY, NthEntryMsg},
    {MSG_DICE_NTH_LOCATION, NthLocationMsg},
    {MSG_DICE_FIND_DEVICE, FindDeviceMsg},
    {MSG_DICE_SAVE_DEVICE, SaveDeviceMsg},
    {MSG_DICE_GET_CURRENT_LOCATION_ITEM, CurrentLocationItemMsg},
    {MSG_DICE_CANCEL_CONNECT, CancelConnectMsg},
};

}  // namespace
}  // namespace qellink

using namespace qellink;

// Every message passes the hooks before the table. When a hook takes one, its answer is returned
// at once and the result word is not set here.
QELLINK_EXPORT QelWord ToolMsgHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  QelWord answer = 0;
  if (RunMessageHooks(msg, result, nargs, args, &answer)) return answer;
  *result = TOOL_RC_PASS;
  // A null argument list is given a count of 0, whatever nargs says, so handlers can read any
  // position.
  const Args a{args != nullptr ? nargs : 0, args};
  for (const MsgRow& row : kMessages) {
    if (row.msg == msg) return row.fn(a);
  }
  // A number without a row answers 0, with TOOL_RC_PASS in the result word as for handled
  // messages.
  return 0;
}

QELLINK_EXPORT QelWord ToolCCLMsgHandler(uint32_t msg, uint32_t* result, uint32_t, const QelWord*) {
  // Messages other than the two hang-ups leave the result word untouched.
  if (msg != MSG_CCL_HANG_UP && msg != MSG_CCL_HANG_UP_ALT) return 0;
  DiagString(19, "Executing msg MSG_CCL_HANG_UP");
  uint32_t rc = 0;
  // Going through the message instead of calling HangUp directly gives the hooks of SVC_DICE their
  // chance to see or take the hang-up.
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_HANG_UP, &rc, 0);
  *result = 0;
  return 0;
}

// Handles the hang-up atoms and passes the others on. In both cases the value that came with the
// atom is returned unchanged, so the hang-up does not alter it; only the result word tells the two
// apart.
QELLINK_EXPORT QelWord ToolCCLAtomHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  // The value word is read only when the list is long enough to hold it; otherwise it counts as 0.
  const QelWord value = args != nullptr && nargs > ATOM_MSG_VALUE ? args[ATOM_MSG_VALUE] : 0;
  if (msg != CCL_HANG_UP && msg != CCL_HANG_UP_ALT) {
    *result = ATOM_RC_PASS;
    return value;
  }
  DiagString(19, "Executing atom CCL_HANG_UP");
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_HANG_UP, &rc, 0);
  *result = ATOM_RC_VALUE;
  return value;
}
