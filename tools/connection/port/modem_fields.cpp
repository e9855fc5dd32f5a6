// The values of modem devices and connections as other components reach
// them: by property number (the connectivity service's field callback,
// list 4) and from the host's DICE atoms (the atom hook, list 3). Also the
// dialling values kept in records and the dial prefix.
#include <cstring>

#include "modem_files.h"
#include "port_internal.h"
#include "qel/database.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/msgbox.h"

namespace qelport {

namespace {

// Reads and writes a modem's values for two kinds of caller. ModemObjectCallback takes a record
// and a property number, turns the value into a Value and lets Answer copy it out, while a set on
// a connection goes to SetConnection. AtomIrqFunc loads the record the context selects, passes it
// to ReadSelector or WriteSelector and gives it back before returning. Touch tone, outside line
// and call waiting live in two places: a change goes to the driver data and to a database record,
// and a device is read from the record. Text answers to atoms share one static buffer, so each
// overwrites the one before.
enum : uint32_t {
  RC_OK = 0,
  RC_BAD_POINTER = 20000,
  RC_BAD_OPERATION = 11005,
  RC_BAD_PROPERTY = 11001,
  RC_BAD_BUFFER = 11000,
};

// These ids carry 20 in the top byte and the record number below it, so this one is 0x1400008F.
// The records are shared by the whole driver: setting a value on one connection also changes what
// device reads report.
constexpr uint32_t kTouchToneGid = (20u << 24) | 143u;
constexpr uint32_t kOutsideLineGid = (20u << 24) | 144u;
constexpr uint32_t kCallWaitingGid = (20u << 24) | 145u;
constexpr uint32_t kPrefixGid = (20u << 24) | 146u;
constexpr uint32_t kCodeGid = (20u << 24) | 147u;

enum : uint32_t { TEXT_ANSWER_SIZE = 512 };
char g_answer[TEXT_ANSWER_SIZE];  // texts answered to atoms

// A value of a property: a number or a text.
struct Value {
  bool isText;
  uint32_t number;
  std::string text;
};

Value Number(uint32_t n) { return Value{false, n, ""}; }
// A null text becomes an empty one here, because a std::string cannot be built from null and the
// text fields of a connection may be null.
Value TextValue(const char* t) { return Value{true, 0, t != nullptr ? t : ""}; }

// Ports are kept counted from 0 and shown counted from 1: port 0 gives "COM1".
std::string PortText(uint16_t port) { return "COM" + std::to_string(port + 1); }

// The port index of "COMn" (n 1-4), or -1.
int32_t PortOfText(const char* text, uint32_t length) {
  if (text == nullptr || length < 4 || strncmp(text, "COM", 3) != 0) return -1;
  // "COM3" gives '3' - '1' = 2. A character below '1' makes the index negative, which the range
  // check on the next line turns into -1.
  const int32_t index = text[3] - '1';
  return index >= 0 && index < static_cast<int32_t>(MODEM_PORT_COUNT) ? index : -1;
}

std::string RecordTextOf(uint32_t gid) {
  // The buffer starts zeroed, so the result is an empty text if the read puts nothing into it.
  char text[256] = {};
  DB_GetStringSized(gid, text, sizeof text);
  return text;
}

// The nine numbers handled here are exactly the range ModemObjectCallback lets through, which is
// why it can ignore the result. A new property needs both places changed.
bool ConnectionValue(const ModemConnectionData* c, uint32_t property, Value* out) {
  switch (property) {
    case 1000: *out = TextValue(PortText(c->port).c_str()); return true;
    case 1001: *out = Number(c->speed); return true;
    case 1002: *out = Number(c->touchTone); return true;
    case 1003: *out = Number(c->outsideLine); return true;
    case 1004: *out = TextValue(c->outsidePrefix); return true;
    case 1005: *out = Number(c->callWaiting); return true;
    case 1006: *out = TextValue(c->callWaitingCode); return true;
    case 1007: *out = TextValue(c->number); return true;
    case 1008: *out = Number(c->speaker); return true;
    default: return false;
  }
}

// Device values: the dialling values come from their records.
uint32_t DeviceValue(const ModemDeviceData* d, uint32_t property, Value* out) {
  switch (property) {
    case 1000: *out = TextValue(PortText(d->port).c_str()); return RC_OK;
    case 1001:
      // A device without a model is reported as an error and not as an empty text.
      if (d->model[0] == 0) return RC_BAD_OPERATION;
      *out = TextValue(BareModelName(d->model).c_str());
      return RC_OK;
    case 1002: *out = Number(d->speed); return RC_OK;
    case 1003: *out = Number(RecordValue(kTouchToneGid)); return RC_OK;
    case 1004: *out = Number(RecordValue(kOutsideLineGid)); return RC_OK;
    case 1005: *out = TextValue(RecordTextOf(kPrefixGid).c_str()); return RC_OK;
    case 1006: *out = Number(RecordValue(kCallWaitingGid)); return RC_OK;
    case 1007: *out = TextValue(RecordTextOf(kCodeGid).c_str()); return RC_OK;
    case 1008: *out = Number(d->speaker); return RC_OK;
    default: return RC_BAD_PROPERTY;
  }
}

uint32_t Answer(const Value& v, uint32_t operation, void* buffer, uint32_t size, uint32_t property) {
  if (buffer == nullptr) return RC_BAD_POINTER;
  // For a size query the buffer receives a 32-bit count instead of the value, so it must have room
  // for four bytes; the size argument is not looked at.
  const bool sizeOnly = operation == DICE_FIELD_SIZE_CONNECTION || operation == DICE_FIELD_SIZE_DEVICE;
  if (sizeOnly) {
    // Text sizes include the ending NUL, so "5551234" needs 8. A port is a fixed 5, "COM1" and its
    // NUL, and a number takes 4.
    const uint32_t n = property == 1000 ? 5 : v.isText ? static_cast<uint32_t>(v.text.size()) + 1 : 4;
    memcpy(buffer, &n, sizeof n);
    return RC_OK;
  }
  // A port name is refused when it does not fit whole, whereas other texts are cut to the buffer.
  if (property == 1000 && size <= 4) return RC_BAD_BUFFER;
  if (!v.isText) {
    if (size < 4) return RC_BAD_BUFFER;
    memcpy(buffer, &v.number, 4);
    return RC_OK;
  }
  // At most size bytes, always ended.
  if (size == 0) return RC_BAD_BUFFER;
  // With size 5, "5551234" arrives as "5551" and the call still returns RC_OK. A caller that needs
  // the whole text has to ask for the size first.
  snprintf(static_cast<char*>(buffer), size, "%s", v.text.c_str());
  return RC_OK;
}

uint32_t SetConnection(ModemConnectionData* c, uint32_t property, const void* value, uint32_t length) {
  if (value == nullptr) return RC_BAD_POINTER;
  const char* text = static_cast<const char*>(value);
  // The value need not end in a NUL: the copy stops at the first NUL or after length bytes, and
  // the text checks below work on this ended copy.
  const std::string t(text, strnlen(text, length));
  uint32_t n = 0;
  // The bytes are copied because value may not be aligned for a 32-bit read. With fewer than four
  // bytes n stays 0.
  if (length >= 4) memcpy(&n, value, 4);
  switch (property) {
    case 1000: {
      const int32_t port = PortOfText(text, static_cast<uint32_t>(t.size()));
      if (port < 0) return RC_BAD_BUFFER;
      c->port = static_cast<uint16_t>(port);
      return RC_OK;
    }
    case 1001: c->speed = n; return RC_OK;
    // The record is written along with the field, since device reads and the device branch of
    // ReadSelector take the value from the record.
    case 1002: c->touchTone = n; PutRecordValue(kTouchToneGid, n); return RC_OK;
    case 1003: c->outsideLine = n; PutRecordValue(kOutsideLineGid, n); return RC_OK;
    case 1005: c->callWaiting = n; PutRecordValue(kCallWaitingGid, n); return RC_OK;
    case 1008: c->speaker = static_cast<uint16_t>(n); return RC_OK;
    case 1004:
    case 1006:
    case 1007:
      // The check comes before any store, so a refused text leaves both the field and the record
      // as they were.
      if (!DiallingText(t.c_str())) return RC_BAD_BUFFER;
      if (property == 1004) {
        ReplaceText(&c->outsidePrefix, t.c_str());
        PutRecordText(kPrefixGid, t.c_str());
      } else if (property == 1006) {
        ReplaceText(&c->callWaitingCode, t.c_str());
        PutRecordText(kCodeGid, t.c_str());
      } else {
        // The telephone number belongs to the one connection and has no record, unlike the prefix
        // and the code.
        ReplaceText(&c->number, t.c_str());
      }
      return RC_OK;
    default: return RC_BAD_PROPERTY;
  }
}

// The record behind an atom context: a connection (SVC_DICE 9/10) or a
// device (7/8) of this driver; null for anything else.
struct Loaded {
  // The loaded records are held until GiveBack, and c and d point to their driver data, so neither
  // may be used after it. At most one of c and d is set, because a selection is of one kind.
  DiceConnectionRecord* connection = nullptr;
  DiceDeviceRecord* device = nullptr;
  ModemConnectionData* c = nullptr;
  ModemDeviceData* d = nullptr;
};

Loaded Load(DiceContext* ctx) {
  Loaded l;
  if (ctx->selection == 0) return l;
  if (ctx->selectionKind == DICE_SEL_CONNECTION) {
    l.connection = reinterpret_cast<DiceConnectionRecord*>(Dice(MSG_DICE_LOAD_CONNECTION, {ctx->selection}));
    // The record stays in l even when it belongs to another driver; only c is left null. That lets
    // GiveBack release it on the path where the atom is not handled.
    if (l.connection != nullptr && l.connection->deviceType == DEVICE_TYPE_MODEM) {
      l.c = static_cast<ModemConnectionData*>(l.connection->driverData);
    }
  } else if (ctx->selectionKind == DICE_SEL_DEVICE) {
    l.device = reinterpret_cast<DiceDeviceRecord*>(Dice(MSG_DICE_LOAD_DEVICE, {ctx->selection}));
    if (l.device != nullptr && l.device->deviceType == DEVICE_TYPE_MODEM) {
      l.d = static_cast<ModemDeviceData*>(l.device->driverData);
    }
  }
  return l;
}

void GiveBack(const Loaded& l) {
  if (l.connection != nullptr) Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(l.connection)});
  if (l.device != nullptr) Dice(MSG_DICE_FREE_DEVICE, {reinterpret_cast<QelWord>(l.device)});
}

QelWord AnswerText(const std::string& text) {
  // The text is copied out of the record because AtomIrqFunc gives the record back before the host
  // sees the pointer. It is cut to 511 characters and is good only until the next text answer.
  snprintf(g_answer, sizeof g_answer, "%s", text.c_str());
  return reinterpret_cast<QelWord>(g_answer);
}

// Reads selector into *value: true when the selector is this driver's.
bool ReadSelector(const Loaded& l, uint32_t selector, QelWord* value) {
  // One of c and d must be set: for the selectors that serve both kinds, a null c is taken to mean
  // that d is there.
  const ModemConnectionData* c = l.c;
  const ModemDeviceData* d = l.d;
  switch (selector) {
    case 4: if (d == nullptr) return false; *value = d->port + 1u; return true;
    case 5: *value = c != nullptr ? c->speed : d->speed; return true;
    // For a device the value comes from the record and not from the field of the same name,
    // although WriteSelector stores both.
    case 6: *value = c != nullptr ? c->touchTone : RecordValue(kTouchToneGid); return true;
    case 7: *value = c != nullptr ? c->outsideLine : RecordValue(kOutsideLineGid); return true;
    case 8: *value = c != nullptr ? c->callWaiting : RecordValue(kCallWaitingGid); return true;
    case 9: if (c == nullptr) return false; *value = AnswerText(c->number != nullptr ? c->number : ""); return true;
    case 11:
      *value = AnswerText(c != nullptr ? (c->callWaitingCode != nullptr ? c->callWaitingCode : "") : RecordTextOf(kCodeGid));
      return true;
    case 12:
      *value = AnswerText(c != nullptr ? (c->outsidePrefix != nullptr ? c->outsidePrefix : "") : RecordTextOf(kPrefixGid));
      return true;
    case 15: *value = c != nullptr ? c->speaker : d->speaker; return true;
    case 16: if (d == nullptr) return false; *value = AnswerText(BareModelName(d->model)); return true;
    default: return false;
  }
}

void EmergencyCheck(const ModemConnectionData* c) {
  // The check runs on what would be dialled, not on the number alone, since a prefix can complete
  // the digits. With outside prefix "9" switched on, call waiting off and number "1125550", the
  // text is "91125550" and starts with 911, provided string 29009 lists none of those digits.
  std::string dial = DialPrefix(c);
  // The characters in string 29009, at most the first 32, are dropped before the comparison, so
  // that they cannot hide the leading digits.
  const std::string strip = Text(29009).substr(0, 32);
  std::string kept;
  for (char ch : dial) {
    if (strip.find(ch) == std::string::npos) kept += ch;
  }
  // This only shows a message; the new code has already been stored by then.
  if (kept.rfind("911", 0) == 0) InfoBox("%s", Text(29008).c_str());
}

bool WriteSelector(const Loaded& l, uint32_t selector, const uint8_t* data, uint16_t length) {
  ModemConnectionData* c = l.c;
  ModemDeviceData* d = l.d;
  // Missing or empty data reads as 0, which the port selector ignores and the flag selectors store
  // as off.
  const uint32_t n = length != 0 && data != nullptr ? GetAtomBytes(data, 0, length) : 0;
  const std::string text = data != nullptr ? std::string(reinterpret_cast<const char*>(data),
                                                         strnlen(reinterpret_cast<const char*>(data), length))
                                           : "";
  // Only selectors 6 to 8 leave the switch by break, and each sets both flag and gid first. The
  // shared store below it relies on that, so a new case must do the same or return.
  uint32_t* flag = nullptr;
  uint32_t gid = 0;
  switch (selector) {
    case 4:
      // Port indexes other than 0-3 name no port: the value stays.
      if (n >= 1 && n <= MODEM_PORT_COUNT) (c != nullptr ? c->port : d->port) = static_cast<uint16_t>(n - 1);
      return true;
    case 5: (c != nullptr ? c->speed : d->speed) = n; return true;
    case 6: flag = c != nullptr ? &c->touchTone : &d->touchTone; gid = kTouchToneGid; break;
    case 7: flag = c != nullptr ? &c->outsideLine : &d->outsideLine; gid = kOutsideLineGid; break;
    case 8: flag = c != nullptr ? &c->callWaiting : &d->callWaiting; gid = kCallWaitingGid; break;
    case 9:
      if (c == nullptr) return false;
      // A refused number is dropped without an error: the atom still counts as handled and the old
      // number stays.
      if (DiallingText(text.c_str())) ReplaceText(&c->number, text.c_str());
      return true;
    case 11:
    case 12: {
      if (!DiallingText(text.c_str())) return true;  // refused; the value stays
      PutRecordText(selector == 11 ? kCodeGid : kPrefixGid, text.c_str());
      char** field = selector == 11 ? (c != nullptr ? &c->callWaitingCode : &d->callWaitingCode)
                                    : (c != nullptr ? &c->outsidePrefix : &d->outsidePrefix);
      ReplaceText(field, text.c_str());
      // The check must follow ReplaceText, as DialPrefix reads the code from the connection. A
      // device has no number to dial, so it is skipped there.
      if (selector == 11 && c != nullptr) EmergencyCheck(c);
      return true;
    }
    case 15: (c != nullptr ? c->speaker : d->speaker) = static_cast<uint16_t>(n - 1); return true;
    case 16:
      if (d == nullptr) return false;
      snprintf(d->model, sizeof d->model, "%s", text.c_str());
      return true;
    default: return false;
  }
  *flag = n;
  PutRecordValue(gid, n);
  return true;
}

}  // namespace

uint32_t RecordValue(uint32_t gid) {
  uint16_t length = 0;
  // The data is released here with Mem_Free2 after the value is copied out. A missing record and
  // one shorter than four bytes both read as 0, so a caller cannot tell them from a stored 0.
  void* data = DB_GetDataAndLength(gid, nullptr, &length, "MODEM");
  uint32_t value = 0;
  if (data != nullptr && length >= 4) memcpy(&value, data, 4);
  Mem_Free2(data);
  return value;
}

void PutRecordValue(uint32_t gid, uint32_t value) {
  uint8_t bytes[4];
  // The bytes go in the machine's own order, which is how RecordValue reads them back.
  memcpy(bytes, &value, 4);
  DB_Put(gid, bytes, 4);
}

void PutRecordText(uint32_t gid, const char* text) {
  const char* t = text != nullptr ? text : "";
  // The ending NUL is stored too: "9," takes 3 bytes, and a null text is stored as a single NUL.
  DB_Put(gid, t, static_cast<uint32_t>(strlen(t)) + 1);
}

// The order is the order of dialling: outside prefix, call-waiting code, number. With both flags
// on, "9,", "*70," and "5551234" give "9,*70,5551234". A text whose flag is off is left out
// although it is still kept.
std::string DialPrefix(const ModemConnectionData* c) {
  std::string out;
  if (c == nullptr) return out;
  if (c->outsideLine != 0 && c->outsidePrefix != nullptr) out += c->outsidePrefix;
  if (c->callWaiting != 0 && c->callWaitingCode != nullptr) out += c->callWaitingCode;
  if (c->number != nullptr) out += c->number;
  return out;
}

QelWord ModemObjectCallback(uint32_t operation, void* record, uint32_t property, void* buffer, uint32_t size) {
  if (record == nullptr) return RC_BAD_POINTER;
  if (operation < DICE_FIELD_GET_CONNECTION || operation > DICE_FIELD_SIZE_DEVICE) return RC_BAD_OPERATION;
  // This relies on the order of the operation numbers: those from DICE_FIELD_GET_DEVICE up to the
  // checked limit are for devices, those below it for connections. The record is cast accordingly,
  // so the caller must pass the matching kind.
  const bool device = operation >= DICE_FIELD_GET_DEVICE;
  const uint16_t type = device ? static_cast<DiceDeviceRecord*>(record)->deviceType
                               : static_cast<DiceConnectionRecord*>(record)->deviceType;
  void* data = device ? static_cast<DiceDeviceRecord*>(record)->driverData
                      : static_cast<DiceConnectionRecord*>(record)->driverData;
  // The type is checked before the driver data is cast, because another driver's data has a
  // different layout.
  if (type != DEVICE_TYPE_MODEM || data == nullptr) return RC_BAD_OPERATION;
  if (property < 1000 || property > 1008) return RC_BAD_PROPERTY;
  // Here the buffer is the input and size its length, so the call must branch off before Answer,
  // which would write to it.
  if (operation == DICE_FIELD_SET_CONNECTION) {
    return SetConnection(static_cast<ModemConnectionData*>(data), property, buffer, size);
  }
  Value v;
  if (device) {
    const uint32_t rc = DeviceValue(static_cast<ModemDeviceData*>(data), property, &v);
    if (rc != RC_OK) return rc;
  } else {
    ConnectionValue(static_cast<ModemConnectionData*>(data), property, &v);
  }
  return Answer(v, operation, buffer, size, property);
}

QelWord AtomIrqFunc(DiceContext* ctx, QelWord a, QelWord b) {
  if (ctx == nullptr) return 0;
  const uint16_t atom = ctx->kit.atom;
  if (atom != DICE_GET_FIELD && atom != DICE_SET_FIELD) return 0;
  Loaded l = Load(ctx);
  // Both are null when nothing is selected, the load failed or another driver owns the record. The
  // result 0 then tells the host the atom was not handled.
  if (l.c == nullptr && l.d == nullptr) {
    GiveBack(l);
    return 0;
  }
  bool handled;
  if (atom == DICE_GET_FIELD) {
    QelWord value = 0;
    handled = ReadSelector(l, static_cast<uint32_t>(a), &value);
    // The context's value is touched only for a selector that was recognised.
    if (handled) ctx->kit.value = value;
  } else {
    // A get carries the selector in a, but a set takes it from the context, because a and b hold
    // the data pointer and its length.
    handled = WriteSelector(l, ctx->selectedField, reinterpret_cast<const uint8_t*>(a), static_cast<uint16_t>(b));
  }
  GiveBack(l);
  return handled ? 1 : 0;
}

}  // namespace qelport
