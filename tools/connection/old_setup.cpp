// Conversion of an older client's connection set-up: every record of the
// old list store (32-239, one 338-byte record per old location, with up to
// two telephone numbers) becomes a location with one or two connections
// and the devices they need; then the old list is removed.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "link_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/trace.h"

namespace qellink {

namespace {

// An id packs its parts into one word: 0x14030020 is 20 (0x14), 3 (0x03) and 32 (0x0020). A
// two-part id such as 32-239 leaves the top byte zero.
enum : uint32_t {
  GID_OLD_LIST = 0x002000EF,          // 32-239
  GID_OLD_CURRENT = 0x1400002E,       // 20-0-46
  GID_OLD_PORT = 0x14000015,          // 20-0-21
  GID_MODEM_MODEL = 0x14000048,       // 20-0-72
  GID_MODEM_MODEL_MAP = 0x14000077,   // 20-0-119
  GID_CALL_WAITING_CODE = 0x14030020, // 20-3-32
  GID_CONVERSION_FLAGS = 0x1400008E,  // 20-0-142
  GID_FORM_GENERIC_1 = 0x0029700C,    // 41-28684
  GID_FORM_GENERIC_2 = 0x0029700E,    // 41-28686
  GID_FORM_SLOW_NETWORK = 0x002941CB, // 41-16843
  GID_FORM_SLOW_MODEM = 0x00295976,   // 41-22902
  // The last field that ReadOld takes is the 16-bit word at 336, so a record must be the full 338
  // bytes.
  OLD_RECORD_SIZE = 338,
};
enum : uint16_t { MSG_KEY_LIST_OLD = 3, MSG_KEY_LIST_OPEN = 0, MSG_KEY_LIST_COUNT = 9, MSG_KEY_LIST_ITEM = 18,
                  MSG_KEY_LIST_CLOSE = 21 };
enum : uint16_t { MSG_ORG_GET_FLAGS2 = 49, MSG_ORG_SET_FLAGS2 = 61, MSG_ORG_REFRESH = 77 };
// Bits gathered over all old locations. At the end of ConvertOldSetup they are stored, and each
// clear bit removes the forms that belong to it.
enum : uint16_t { FLAG_SLOW_MODEM = 1, FLAG_SLOW_NETWORK = 2, FLAG_GENERIC_MODEM = 4 };

// One old location, read from its record by offset; texts are read within
// their slots, so a text without its terminator ends at its slot's end.
struct OldNumber {
  std::string number;
  // An index into SpeedOf's table, not a rate in bits per second.
  int16_t speed;
  // Decides both the device type (DeviceTypeOf) and the access network (NetworkOf).
  int16_t code;
  // Goes into the new location's passes; the connection itself gets one try.
  int16_t tries;
};
struct OldLocation {
  std::string name;
  int16_t touchTone, callWaiting, outsideLine;
  std::string callWaitingCode, outsidePrefix;
  OldNumber numbers[2];
};

std::string Slot(const uint8_t* r, uint32_t at, uint32_t size) {
  const auto* p = reinterpret_cast<const char*>(r + at);
  return std::string(p, strnlen(p, size));
}
// Low byte first, put together byte by byte, so neither the alignment of the offset nor the host's
// byte order matters. The cast restores the sign: FF FF gives -1.
int16_t I16(const uint8_t* r, uint32_t at) { return static_cast<int16_t>(r[at] | r[at + 1] << 8); }

// The fields of the two numbers are interleaved: texts at 26 and 74, speeds at 122 and 124, codes
// at 126 and 128, tries at 334 and 336. The offsets follow one another without gaps, so changing
// one slot's size would shift everything after it.
OldLocation ReadOld(const uint8_t* r) {
  OldLocation o;
  o.name = Slot(r, 0, 24);
  o.touchTone = I16(r, 24);
  o.numbers[0] = {Slot(r, 26, 48), I16(r, 122), I16(r, 126), I16(r, 334)};
  o.numbers[1] = {Slot(r, 74, 48), I16(r, 124), I16(r, 128), I16(r, 336)};
  o.callWaiting = I16(r, 130);
  o.outsideLine = I16(r, 132);
  o.callWaitingCode = Slot(r, 134, 100);
  o.outsidePrefix = Slot(r, 234, 100);
  return o;
}

// Modem is the answer for every code not listed here. In the stepped ranges only multiples of 5
// count: 120 is a network device, 122 a modem, and 155 and 200 fall between the ranges and are
// modems too.
uint16_t DeviceTypeOf(int32_t code) {
  if (code == 5 || code == 7 || code == 511 || code == 105 || code == 255) return DEVICE_TYPE_NETWORK;
  const bool stepped = code % 5 == 0 && ((code >= 115 && code <= 150) || (code >= 160 && code <= 195) ||
                                         (code >= 205 && code <= 225));
  return stepped ? DEVICE_TYPE_NETWORK : DEVICE_TYPE_MODEM;
}

std::string NetworkOf(int32_t code) {
  switch (code) {
    case 1: return "SprintNet";
    case 2: return "Tymnet";
    case 3: return "Datapac";
    case 6: return "QelGLOBALnet";
    case 7: return "AT&T WorldNet";
    default: break;
  }
  // Other codes take the default network of their device type's driver. The answered text is ours
  // to free, so it is copied first.
  auto* text = reinterpret_cast<char*>(DevCmd(DeviceTypeOf(code), DEVCMD_DEFAULT_NETWORK));
  std::string name = text != nullptr ? text : "";
  Mem_Free2(text);
  return name;
}

uint32_t SpeedOf(int32_t index) {
  static const uint32_t kSpeeds[] = {9600, 9600, 9600, 9600, 9600, 9600, 14400, 19200, 28800, 38400, 57600};
  // Indexes 0 to 5 all give 9600, 6 gives 14400 and 10 gives 57600; an index outside the table
  // gives 9600.
  const uint32_t bps = index >= 0 && index <= 10 ? kSpeeds[index] : 9600;
  const bool version4 = g.env != nullptr && g.env->isVersion4 != 0;
  // Only a version 4 host keeps 57600; elsewhere index 10 comes out as 38400. A null environment
  // counts as not version 4.
  return !version4 && bps > 38400 ? 38400 : bps;
}

bool NetworkCode23(int32_t code) { return code == 2 || code == 3; }

// Used for comparing two numbers only; the connection keeps the number with its punctuation.
std::string WithoutPunctuation(const std::string& number) {
  const std::string drop = Text(9014);
  std::string out;
  for (char c : number) {
    if (drop.find(c) == std::string::npos) out += c;
  }
  return out;
}

bool ContainsCaseBlind(const std::string& text, const std::string& part) {
  // Text answers an empty string when it has no tool record. Without this test an empty part would
  // match every text.
  if (part.empty()) return false;
  // Adding to i, rather than subtracting the sizes, keeps the unsigned arithmetic from wrapping
  // when the part is longer than the text.
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (strncasecmp(text.c_str() + i, part.c_str(), part.size()) == 0) return true;
  }
  return false;
}

// Text 9047 is enough alone; text 9044 counts only when neither 9045 nor 9046 occurs in the name.
bool GenericModem(const std::string& name) {
  return (ContainsCaseBlind(name, Text(9044)) && !ContainsCaseBlind(name, Text(9045)) &&
          !ContainsCaseBlind(name, Text(9046))) ||
         ContainsCaseBlind(name, Text(9047));
}

std::string DbText(uint32_t gid) {
  char text[512] = {};
  if (DB_GetStringSized(gid, text, sizeof text) == nullptr) return "";
  return text;
}

// The modem model of the older client (empty when there is none).
std::string ModemModel() {
  const std::string stored = DbText(GID_MODEM_MODEL);
  // A stored name that the driver accepts is used at once, in the form the driver answers, and the
  // database is left as it is.
  if (auto* checked = reinterpret_cast<char*>(DevCmd(DEVICE_TYPE_MODEM, DEVCMD_CHECK_MODEL_NAME,
                                                     reinterpret_cast<QelWord>(NewText(stored))))) {
    std::string model = checked;
    Mem_Free2(checked);
    return model;
  }
  const std::string map = DbText(GID_MODEM_MODEL_MAP);
  if (map.empty()) return "";
  // After its first character: key|value|key|value|...
  std::string text;
  bool found = false;
  // With "|abc|Model A|def|Model B" the first key runs from 1 to the bar at 4, its value to the
  // bar at 12, and the next key starts at 13.
  size_t at = 1;
  while (!found && at < map.size()) {
    const size_t keyEnd = map.find('|', at);
    if (keyEnd == std::string::npos) break;
    const size_t valueEnd = map.find('|', keyEnd + 1);
    const std::string key = map.substr(at, keyEnd - at);
    // The last value may lack a closing bar and then runs to the end of the map. In the example
    // above the length is 12 - 4 - 1 = 7, "Model A".
    const std::string value = map.substr(keyEnd + 1, (valueEnd == std::string::npos ? map.size() : valueEnd) - keyEnd - 1);
    // The key needs only to occur somewhere in the stored name, with matching case, and the first
    // pair that fits wins. An empty key would fit every name, so it is passed over.
    if (!key.empty() && stored.find(key) != std::string::npos) {
      text = value;
      found = true;
    }
    if (valueEnd == std::string::npos) break;
    at = valueEnd + 1;
  }
  if (!found) {
    const auto* display = reinterpret_cast<const char*>(DevCmd(DEVICE_TYPE_MODEM, DEVCMD_MODEL_DISPLAY_NAME,
                                                               reinterpret_cast<QelWord>(stored.c_str())));
    text = display != nullptr ? display : stored;
    // The driver may answer the very pointer it was given; that one belongs to the string stored
    // and must not be freed here.
    if (display != nullptr && display != stored.c_str()) Mem_Free2(const_cast<char*>(display));
  }
  auto* checked = reinterpret_cast<char*>(DevCmd(DEVICE_TYPE_MODEM, DEVCMD_CHECK_MODEL_NAME,
                                                 reinterpret_cast<QelWord>(NewText(text))));
  if (checked == nullptr) return "";
  std::string model = checked;
  Mem_Free2(checked);
  // Only a name that passed the check replaces the stored one, so the next modem number starts
  // from it.
  DB_Put(GID_MODEM_MODEL, model.c_str(), static_cast<uint32_t>(model.size()));
  return model;
}

// The device for number k of the old location: saved as a device item;
// answers its name (empty when there is no device).
std::string DeviceFor(uint16_t type, const OldLocation& o, int k) {
  // Of the old location's two numbers, k selects only the speed; the dialling options are common
  // to both.
  auto* record = static_cast<DiceDeviceRecord*>(Mem_StdAlloc2(sizeof(DiceDeviceRecord), MEM_REQUIRED));
  record->deviceType = type;
  record->driverData = reinterpret_cast<void*>(DevCmd(type, DEVCMD_COPY_DEVICE_DATA, 0, 0));
  std::string name;
  if (type == DEVICE_TYPE_MODEM) {
    std::string model = ModemModel();
    if (model.empty()) {
      // Nothing has been saved yet, so the record is dropped without writing back.
      FreeDevice(record, false);
      return "";
    }
    const size_t version = model.find("(v");
    if (version != std::string::npos) model.resize(version);
    // The port table has COM1 to COM4; any other number gives COM1.
    int32_t port = static_cast<int32_t>(DB_GetValue(GID_OLD_PORT)) - 1;
    // The old value counts from 1, the driver's port from 0: 2 becomes 1, which is COM2, while 0
    // becomes -1 and fails this test. The trace adds the 1 back to show the stored number.
    if (port < 0 || port > 3) {
      TraceMsg("Conversion: port number %d is not 1 to 4; COM1 is used", port + 1);
      port = 0;
    }
    static const char* const kPorts[] = {"COM1", "COM2", "COM3", "COM4"};
    char text[300];
    snprintf(text, sizeof text, "%s on %s", model.c_str(), kPorts[port]);
    name = text;
    DiceDeviceValues values = {};
    values.speed = SpeedOf(o.numbers[k].speed);
    values.callWaiting = o.callWaiting != 0;
    values.outsideLine = o.outsideLine != 0;
    values.touchTone = o.touchTone != 0;
    // With call waiting off, the flag stays off but the code is still filled in from 20-3-32, so
    // the device has one if the option is switched on later. The outside-line prefix works the
    // same way with "9,".
    values.callWaitingCode = NewText(o.callWaiting != 0 ? o.callWaitingCode : DbText(GID_CALL_WAITING_CODE));
    values.outsidePrefix = NewText(o.outsideLine != 0 ? o.outsidePrefix : "9,");
    values.port = static_cast<uint16_t>(port);
    values.model = NewText(model);
    DevCmd(type, DEVCMD_SET_DEVICE_VALUES, reinterpret_cast<QelWord>(record->driverData),
           reinterpret_cast<QelWord>(&values));
    // These three texts remain this function's own across the call, so they are freed here and not
    // with the record.
    Mem_Free2(values.callWaitingCode);
    Mem_Free2(values.outsidePrefix);
    Mem_Free2(values.model);
  } else {
    auto* typeName = reinterpret_cast<char*>(DevCmd(type, DEVCMD_GET_TYPE_NAME, 0, 0));
    name = typeName != nullptr ? typeName : "";
    Mem_Free2(typeName);
  }
  record->name = NewText(name);
  SaveDevice(record);
  DevCmd(type, DEVCMD_SET_MODEL_PROFILE, reinterpret_cast<QelWord>(record->name), 0);
  // Read back after saving, so that a name changed by the save is the one the caller looks up, and
  // before FreeDevice, because the text belongs to the record.
  name = record->name;
  FreeDevice(record, false);  // saved already
  return name;
}

void AddNumber(OrgItem location, const OldLocation& o, int k, const std::string& name, uint16_t* flags) {
  const OldNumber& n = o.numbers[k];
  const uint16_t type = DeviceTypeOf(n.code);
  const std::string deviceName = DeviceFor(type, o, k);
  // The device is loaded again by name because new connection data is built from a device's driver
  // data. When no device loads, the driver is given null and the connection is still added.
  DiceDeviceRecord* device = LoadDevice(FindDevice(deviceName.c_str()));
  auto* c = static_cast<DiceConnectionRecord*>(Mem_StdAlloc2(sizeof(DiceConnectionRecord), MEM_REQUIRED));
  c->name = NewText(name);
  c->deviceType = type;
  c->deviceName = NewText(deviceName);
  c->comment = NewText("");
  // The old tries count is not lost: ConvertOne turns it into the location's passes.
  c->tries = 1;
  c->driverData = reinterpret_cast<void*>(
      DevCmd(type, DEVCMD_NEW_CONNECTION_DATA, reinterpret_cast<QelWord>(device != nullptr ? device->driverData : nullptr)));
  FreeDevice(device, false);
  const std::string network = NetworkOf(n.code);
  DevCmd(type, DEVCMD_SET_NETWORK, reinterpret_cast<QelWord>(c->driverData), reinterpret_cast<QelWord>(network.c_str()));
  if (type == DEVICE_TYPE_MODEM) {
    DevCmd(type, DEVCMD_SET_NUMBER, reinterpret_cast<QelWord>(c->driverData), reinterpret_cast<QelWord>(n.number.c_str()));
  }
  if (GenericModem(deviceName)) *flags |= FLAG_GENERIC_MODEM;
  AddConnection(location, c);
  FreeConnection(c, false);  // written already
}

// The location's name: the old one, or with the first free number from 2
// when Localities has an entry of that name already. Counting only the
// entries named exactly as the old one would give a third "Home" the name
// "Home 2" again; the clash would then ask the member for a name, and the
// old location would be lost when none is given.
std::string LocationName(const std::string& old) {
  const std::string safe = SafeName(old.c_str());
  if (FindEntry(g.localities, safe.c_str()) == nullptr) return safe;
  // With "Home" and "Home 2" present, 2 is taken and the answer is "Home 3".
  for (unsigned n = 2;; ++n) {
    char text[64];
    snprintf(text, sizeof text, "%s %u", safe.c_str(), n);
    if (FindEntry(g.localities, text) == nullptr) return text;
  }
}

void ConvertOne(const uint8_t* record, uint16_t* flags) {
  const OldLocation o = ReadOld(record);
  const OldNumber& a = o.numbers[0];
  const OldNumber& b = o.numbers[1];
  // For a network device the code alone decides, as no number is dialled. For a modem the speed
  // index must agree too, and the numbers are compared without punctuation.
  const bool same = a.code == b.code && (DeviceTypeOf(a.code) == DEVICE_TYPE_NETWORK ||
                                         (a.speed == b.speed && WithoutPunctuation(a.number) == WithoutPunctuation(b.number)));
  // This comes before the skip test on purpose: numbers with codes 2 and 3 are always skipped, so
  // later they could not set FLAG_SLOW_NETWORK. The speed test uses the old index: 4 sets the flag
  // and 5 does not, though SpeedOf gives 9600 for both.
  for (const OldNumber& n : o.numbers) {
    if (NetworkCode23(n.code)) *flags |= FLAG_SLOW_NETWORK;
    if (DeviceTypeOf(n.code) == DEVICE_TYPE_MODEM && !NetworkCode23(n.code) && n.speed <= 4) *flags |= FLAG_SLOW_MODEM;
  }
  auto skipped = [](const OldNumber& n) {
    return NetworkCode23(n.code) || (n.number.empty() && DeviceTypeOf(n.code) == DEVICE_TYPE_MODEM);
  };
  // Leaving before AddLocation keeps a location without connections from being made.
  if (skipped(a) && skipped(b)) return;
  const std::string name = LocationName(o.name);
  OrgItem location = AddLocation(name.c_str());
  if (location == nullptr) return;
  if (DiceLocationRecord* l = LoadLocation(location)) {
    const int passes = std::max(a.tries, b.tries);
    // The larger tries count, held between 5 and 25: 3 and 8 give 8, 0 and 2 give 5, 40 gives 25.
    l->passes = static_cast<uint16_t>(passes < 5 ? 5 : passes > 25 ? 25 : passes);
    FreeLocation(l);
  }
  // The name is taken from the item itself, so the connections match the location even if it was
  // stored under another name than asked.
  const std::string locationName = OrgName(location);
  std::string connectionName = locationName;
  if (!skipped(a)) {
    AddNumber(location, o, 0, connectionName, flags);
    // The suffix is added only after the first number was converted; a second number standing
    // alone gets the plain location name.
    connectionName += Text(9011);
  }
  if (skipped(b) || same) return;
  AddNumber(location, o, 1, connectionName, flags);
}

// The result code is dropped, so callers judge by the answer alone: a zero handle or a null record
// means there is nothing to use.
QelWord KeyStore(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_KEYSTORE, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

}  // namespace

bool OldSetupWaiting() { return List_Open(GID_OLD_LIST) != 0; }

// Needs g.localities and g.connectivity set, which is why StageTwo builds the tree first. Both
// branches go on to the custom profile and the clean-up of the forms.
void ConvertOldSetup() {
  uint16_t flags = 0;
  const uint16_t slot = List_Open(GID_OLD_LIST);
  if (slot == 0) {
    const int32_t current = CurrentLocationPosition();
    if (current >= 0) {
      MakeCurrent(current);
      const QelWord bits = Org(MSG_ORG_GET_FLAGS2, {reinterpret_cast<QelWord>(g.connectivity)});
      // The bits are read first and the new one added, so the item's other flags survive.
      Org(MSG_ORG_SET_FLAGS2, {reinterpret_cast<QelWord>(g.connectivity), bits | 0x2000000});
    }
  } else {
    const QelWord handle = KeyStore(MSG_KEY_LIST_OLD, {slot, 9200, 300, GID_OLD_LIST, OLD_RECORD_SIZE});
    if (handle != 0) {
      // Message 33 would delete the folder's children: 77 refreshes it.
      Org(MSG_ORG_REFRESH, {reinterpret_cast<QelWord>(g.localities)});
      KeyStore(MSG_KEY_LIST_OPEN, {GID_OLD_LIST, 16, 0, 0, handle, 0});
      const QelWord count = KeyStore(MSG_KEY_LIST_COUNT, {GID_OLD_LIST});
      for (QelWord i = 0; i < count; ++i) {
        // The key store answers blocks of the record size asked for.
        const auto* record = reinterpret_cast<const uint8_t*>(KeyStore(MSG_KEY_LIST_ITEM, {GID_OLD_LIST, i}));
        if (record == nullptr) continue;
        // ConvertOne calls many services, so it works on a local copy and does not depend on the
        // key store's block staying unchanged meanwhile.
        uint8_t copy[OLD_RECORD_SIZE];
        memcpy(copy, record, OLD_RECORD_SIZE);
        ConvertOne(copy, &flags);
      }
      const uint32_t v = DB_GetValue(GID_OLD_CURRENT);
      DB_Delete(GID_OLD_CURRENT);
      // The old value counts from 1 and 0 means none: 3 with four children makes position 2
      // current. A value beyond the number of children is ignored.
      if (v != 0 && v <= OrgCountChildren(g.localities)) MakeCurrent(static_cast<int32_t>(v - 1));
      KeyStore(MSG_KEY_LIST_CLOSE, {handle});
    }
    List_Close(slot);
    List_Destroy(GID_OLD_LIST);
  }
  DevCmd(DEVICE_TYPE_MODEM, DEVCMD_MAKE_CUSTOM_PROFILE);
  if (flags != 0) {
    // Stored low byte first whatever the host's byte order: flags 5 becomes 05 00.
    const uint8_t bytes[2] = {static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)};
    DB_Put(GID_CONVERSION_FLAGS, bytes, 2);
  }
  // The forms left in the database match the flags: with 5, only the slow-network form is deleted.
  if ((flags & FLAG_GENERIC_MODEM) == 0) {
    DB_Delete(GID_FORM_GENERIC_1);
    DB_Delete(GID_FORM_GENERIC_2);
  }
  if ((flags & FLAG_SLOW_NETWORK) == 0) DB_Delete(GID_FORM_SLOW_NETWORK);
  if ((flags & FLAG_SLOW_MODEM) == 0) DB_Delete(GID_FORM_SLOW_MODEM);
}

}  // namespace qellink
