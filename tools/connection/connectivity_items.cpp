// The organizer's item events on the connectivity tree (kinds 200-203 and
// 207): context menus, opening, dropping and renaming; and the three
// set-up forms the tool fills: the location form, the number form and
// Expert Add.
#include <cstring>

#include "access_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "windows.h"

namespace qellink {

namespace {

enum : uint16_t {
  MSG_ORG_SET_TYPE_CALLBACK = 13,
  MSG_ORG_SET_FLAGS2 = 61,
  MSG_ORG_GET_PATH = 52,
  MSG_ORG_MAKE_CURRENT_ITEM = 68,
};
enum : uint16_t {
  MSG_DISPLAY_SET_TEXT = 240,
  MSG_DISPLAY_SELECT_VALUE = 249,
  MSG_DISPLAY_GET_NAME = 248,
  MSG_DISPLAY_SET_TITLE = 303,
};
enum : uint16_t {
  EVENT_CHILD_ADDED = 1,
  EVENT_CHILD_REMOVED = 2,
  EVENT_OPEN = 3,
  EVENT_DROP_CHECK = 4,
  EVENT_MENU = 5,
  EVENT_COMMAND = 6,
  EVENT_DATA_WANTED = 9,
  EVENT_16 = 16,
  EVENT_RENAMED = 19,
  EVENT_ACTION = 22,
};
enum : uint32_t {
  MENU_DEVICE_EXPERT_ADD = 510,
  MENU_EDIT_NUMBER = 511,
  MENU_EDIT_DEVICE = 512,
  MENU_SET_DEFAULT = 513,
  MENU_ADD_NUMBER = 514,
  MENU_EXPERT_ADD = 516,
  MENU_EDIT_LOCATION = 517,
  MENU_DEFAULT_LOCATION = 518,
};
enum : uint32_t { FLAGS_LOCATION = 0x02410111, EVENT_FILLED = 251, CHOSEN_OBJECT = 2 };
enum : uint32_t { GID_FORM_DEVICES = 0x00295DE0 };  // 41-24032

QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }

// The result code is dropped, so callers see only the returned value.
QelWord Display(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

// The prefix is exactly 14 characters long and is compared without regard to case, so items at any
// depth below it match. The path text belongs to the caller and is freed here; an item without a
// path counts as outside the tree.
bool InTree(OrgItem item) {
  auto* path = reinterpret_cast<char*>(Org(MSG_ORG_GET_PATH, {W(item)}));
  const bool in = path != nullptr && strncasecmp(path, "$\\Connectivity", 14) == 0;
  Mem_Free2(path);
  return in;
}

void AddMenu(QelWord menu, uint32_t id, uint32_t string) {
  AppendMenu(reinterpret_cast<HMENU>(menu), MF_STRING, id, Text(string).c_str());
}

std::string FormName(uint32_t gid) {
  const auto* name = reinterpret_cast<const char*>(Display(MSG_DISPLAY_GET_NAME, {16, FormObject(gid)}));
  return name != nullptr ? name : "";
}

// The title reads "form name - item name". FormName asks through the form's object, so callers
// open the form before they set its title.
void SetTitle(uint32_t gid, const std::string& name) {
  const std::string title = FormName(gid) + " - " + name;
  Display(MSG_DISPLAY_SET_TITLE, {3, gid, W(title.c_str())});
}

// The dragged item of a drop check (the record's second word).
OrgItem Dragged(QelWord a) {
  const auto* record = reinterpret_cast<const QelWord*>(a);
  return record != nullptr ? reinterpret_cast<OrgItem>(record[1]) : nullptr;
}
// The drop target is the record's third word, after the dragged item; a missing record gives null.
OrgItem DropTarget(QelWord a) {
  const auto* record = reinterpret_cast<const QelWord*>(a);
  return record != nullptr ? reinterpret_cast<OrgItem>(record[2]) : nullptr;
}

// The name stored in the record wins, and the organizer's name is used when the record does not
// load or has no name. The text is copied into a string before the record is freed, so the result
// outlives it.
std::string DeviceName(OrgItem device) {
  DiceDeviceRecord* r = LoadDevice(device);
  const std::string name = r != nullptr && r->name != nullptr ? r->name : OrgName(device);
  FreeDevice(r, false);
  return name;
}

void MakeDefaultDevice(OrgItem device) { SetDefaultDevice(DeviceName(device).c_str()); }

// Each device type's driver shows its own form, so the record's type picks the driver. The record
// is freed as soon as the driver returns.
void ShowDeviceForm(OrgItem device) {
  DiceDeviceRecord* r = LoadDevice(device);
  if (r == nullptr) return;
  DevCmd(r->deviceType, DEVCMD_SHOW, 4, W(r));
  FreeDevice(r, false);
}

// A connection becomes current: its location when it has one, else itself.
void MakeEntryCurrent(OrgItem connection) {
  OrgItem parent = OrgParent(connection);
  MakeCurrent(OrgPosition(OrgKind(parent) == ORG_KIND_LOCALITY ? parent : connection));
}

// Broadcasts that object 2 of the form, the device choice in the number form, was chosen. The
// value is read from the form at this moment, so a selection has to be made before the call.
void SendItemChosen(uint32_t gid) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_ITEM_CHOSEN, &rc, 4, 0, 0,
              Display(43, {gid, CHOSEN_OBJECT}), CHOSEN_OBJECT);
}

// Both child events load the record of the child passed in a, not of the devices folder itself,
// and do nothing when it cannot be loaded.
QelWord DevicesEvent(OrgItem, uint16_t event, QelWord a, QelWord b) {
  switch (event) {
    case EVENT_CHILD_ADDED: {
      DiceDeviceRecord* r = LoadDevice(reinterpret_cast<OrgItem>(a));
      if (r == nullptr) return 0;
      const uint32_t n = CountDevices(r->deviceType);
      DevCmd(r->deviceType, DEVCMD_APPLY_MODEL, W(r), n);
      // A count of 1 means that the added device is the only one of its type; connections are
      // repaired only then, not for a second or third device.
      if (n == 1) RepairConnections();
      FreeDevice(r);
      return 0;
    }
    case EVENT_CHILD_REMOVED: {
      DiceDeviceRecord* r = LoadDevice(reinterpret_cast<OrgItem>(a));
      if (r == nullptr) return 0;
      DevCmd(r->deviceType, DEVCMD_NOP_114, CountDevices(r->deviceType));
      // The default is cleared and the repair offered only while the devices form is open and b is
      // 0; other removals just tell the driver the new count.
      if (FormOpen(GID_FORM_DEVICES) && b == 0) {
        // The default device's record goes only when the default device is
        // the one removed: deleting it for any removal would throw away the
        // member's chosen default while that device still exists, and the
        // next number form would silently make the first device the default.
        char current[256] = {};
        if (DB_GetStringSized(GID_DICE_DEFAULT_DEVICE, current, sizeof current) != nullptr && r->name != nullptr &&
            strcasecmp(current, r->name) == 0) {
          DB_Delete(GID_DICE_DEFAULT_DEVICE);
        }
        // By the time RepairConnections runs, a default that named the removed device is already
        // deleted.
        if (YesNoBox("%s", Text(9035).c_str()) == 1) RepairConnections();
      }
      FreeDevice(r, false);
      return 0;
    }
    case EVENT_DROP_CHECK:
      // Drop checks answer 0 for a kind that belongs here and all bits set for anything else,
      // including a missing record.
      return OrgKind(Dragged(a)) == ORG_KIND_DEVICE ? 0 : static_cast<QelWord>(-1);
    default:
      return 0;
  }
}

QelWord LocalitiesEvent(OrgItem, uint16_t event, QelWord a, QelWord) {
  switch (event) {
    case EVENT_DROP_CHECK:
      return OrgKind(Dragged(a)) == ORG_KIND_LOCALITY ? 0 : static_cast<QelWord>(-1);
    case EVENT_MENU:
      AddMenu(a, MENU_EXPERT_ADD, 9004);
      return 1;
    case EVENT_COMMAND:
      if (a != MENU_EXPERT_ADD) return 0;
      ExpertAdd();
      return 1;
    default:
      return 0;
  }
}

// Opening and the action event make the device the default only when a is 0 and the item lies in
// the connectivity tree; the menu likewise offers that choice only inside the tree.
QelWord DeviceEvent(OrgItem item, uint16_t event, QelWord a, QelWord) {
  switch (event) {
    case EVENT_OPEN:
      if (!InTree(item)) return 0;
      if (a == 0) MakeDefaultDevice(item);
      ShowDeviceForm(item);
      return 0;
    case EVENT_MENU:
      if (InTree(item)) AddMenu(a, MENU_SET_DEFAULT, 9006);
      AddMenu(a, MENU_EDIT_DEVICE, 9001);
      AddMenu(a, MENU_DEVICE_EXPERT_ADD, 9000);
      AddMenu(a, MENU_ADD_NUMBER, 9009);
      return 1;
    case EVENT_COMMAND:
      switch (a) {
        case MENU_DEVICE_EXPERT_ADD: OpenForm(GID_FORM_DEVICE_EXPERT_ADD); return 1;
        case MENU_EDIT_DEVICE: ShowDeviceForm(item); return 1;
        case MENU_SET_DEFAULT: MakeDefaultDevice(item); return 1;
        case MENU_ADD_NUMBER:
          // ExpertAdd takes no device, so the choice is handed on by making this device the
          // default first.
          MakeDefaultDevice(item);
          ExpertAdd();
          return 1;
        default: return 0;
      }
    case EVENT_16:
      return 1;
    // The organizer item already has the new name while the record still holds the old one.
    // Connections refer to a device by name, so they are moved from old to new before the old text
    // is freed; freeing it first would leave nothing to match them by.
    case EVENT_RENAMED: {
      DiceDeviceRecord* r = LoadDevice(item);
      if (r == nullptr) return 0;
      const std::string name = OrgName(item);
      if (r->name != nullptr) RenameDeviceInConnections(r->name, name.c_str());
      Mem_Free2(r->name);
      r->name = NewText(name);
      FreeDevice(r);
      return 0;
    }
    case EVENT_ACTION:
      if (InTree(item) && a == 0) MakeDefaultDevice(item);
      return 1;
    default:
      return 0;
  }
}

// A connection may sit in a location or outside one. The parent's kind decides which: it selects
// what becomes current and whether NumberForm gets a location or null.
QelWord ConnectionEvent(OrgItem item, uint16_t event, QelWord a, QelWord) {
  OrgItem parent = OrgParent(item);
  switch (event) {
    case EVENT_OPEN:
      if (!InTree(item)) return 0;
      if (a == 0) MakeEntryCurrent(item);
      NumberForm(OrgKind(parent) == ORG_KIND_LOCALITY ? parent : nullptr, OrgName(item).c_str());
      return 0;
    case EVENT_MENU:
      AddMenu(a, MENU_EDIT_NUMBER, 9003);
      AddMenu(a, MENU_EXPERT_ADD, 9004);
      return 1;
    case EVENT_COMMAND:
      switch (a) {
        case MENU_DEVICE_EXPERT_ADD:
          if (parent == nullptr) return 0;
          MakeEntryCurrent(item);
          return 1;
        case MENU_EDIT_NUMBER:
          if (parent == nullptr) return 0;
          NumberForm(OrgKind(parent) == ORG_KIND_LOCALITY ? parent : nullptr, OrgName(item).c_str());
          return 1;
        case MENU_EXPERT_ADD:
          // The connection's location becomes current before the empty form opens; a connection
          // outside a location leaves the current choice alone.
          if (OrgKind(parent) == ORG_KIND_LOCALITY) MakeCurrent(OrgPosition(parent));
          ExpertAdd();
          return 1;
        default:
          return 0;
      }
    case EVENT_16:
      return 1;
    // Only the record's own copy of the name has to follow the item here; unlike a device rename,
    // no other records are updated.
    case EVENT_RENAMED: {
      DiceConnectionRecord* r = LoadConnection(item);
      if (r == nullptr) return 0;
      Mem_Free2(r->name);
      r->name = NewText(OrgName(item));
      FreeConnection(r);
      return 0;
    }
    case EVENT_ACTION:
      if (InTree(item) && a == 0) MakeEntryCurrent(item);
      return 0;
    default:
      return 0;
  }
}

// A device dropped on a location: onto one of its connections, that
// connection takes the device; else a new connection named after the
// device joins the location and its number form opens.
void DropDevice(OrgItem location, OrgItem device, OrgItem target) {
  const std::string name = DeviceName(device);
  if (OrgKind(target) == ORG_KIND_CONNECTION) {
    DiceConnectionRecord* c = LoadConnection(target);
    if (c == nullptr) return;
    AssignDevice(c, name.c_str());
    FreeConnection(c);
    return;
  }
  DiceDeviceRecord* d = LoadDevice(device);
  if (d == nullptr) return;
  // The record lives on the stack and starts zeroed, so unset pointers are null. Its texts and
  // driver data are allocated here and released one by one below, whether or not AddConnection
  // succeeds.
  DiceConnectionRecord record = {};
  record.name = NewText(name);
  record.deviceName = NewText(name);
  record.comment = NewText("");
  record.deviceType = d->deviceType;
  record.tries = 1;
  // The driver derives the connection's data from the device's data, so this call has to come
  // before FreeDevice.
  record.driverData = reinterpret_cast<void*>(DevCmd(d->deviceType, DEVCMD_NEW_CONNECTION_DATA, W(d->driverData)));
  FreeDevice(d, false);
  OrgItem added = AddConnection(location, &record);
  // NumberForm finds the connection by name, so the name is read back from the new item instead of
  // assuming that it kept the device's name.
  const std::string addedName = added != nullptr ? OrgName(added) : "";
  DevCmd(record.deviceType, DEVCMD_FREE_CONNECTION_DATA, W(record.driverData));
  Mem_Free2(record.name);
  Mem_Free2(record.deviceName);
  Mem_Free2(record.comment);
  Mem_Free2(record.storedDriverPart);
  if (added != nullptr) NumberForm(location, addedName.c_str());
}

// Dropped devices and access numbers are handled here in full and answered with -1, so that the
// organizer does not move them as well; a dropped connection is answered with 0 and left to the
// organizer.
QelWord LocationEvent(OrgItem item, uint16_t event, QelWord a, QelWord) {
  const bool inTree = InTree(item);
  switch (event) {
    case EVENT_OPEN:
      if (!inTree) return 1;
      if (a == 0) MakeCurrent(OrgPosition(item));
      LocationForm(item);
      return 1;
    case EVENT_DROP_CHECK: {
      OrgItem dragged = Dragged(a);
      switch (OrgKind(dragged)) {
        case ORG_KIND_DEVICE:
          DropDevice(item, dragged, DropTarget(a));
          return static_cast<QelWord>(-1);
        case ORG_KIND_CONNECTION:
          return 0;
        case ORG_KIND_ACCESS_NUMBER:
          AddNumberForm(dragged, item);
          return static_cast<QelWord>(-1);
        default:
          return static_cast<QelWord>(-1);
      }
    }
    case EVENT_MENU:
      AddMenu(a, MENU_EDIT_LOCATION, 9025);
      if (inTree) AddMenu(a, MENU_DEFAULT_LOCATION, 9026);
      AddMenu(a, MENU_EXPERT_ADD, 9004);
      return 1;
    case EVENT_COMMAND:
      if (a == MENU_EXPERT_ADD) ExpertAdd();
      else if (a == MENU_EDIT_LOCATION) LocationForm(item);
      else if (a == MENU_DEFAULT_LOCATION) MakeCurrent(OrgPosition(item));
      return 1;
    case EVENT_DATA_WANTED:
      // Locations can also be created under g.access, as the fallback dial does; only direct
      // children of the localities folder get these flags.
      if (OrgParent(item) == g.localities) Org(MSG_ORG_SET_FLAGS2, {W(item), FLAGS_LOCATION});
      return 0;
    case EVENT_16:
      return 1;
    case EVENT_RENAMED:
      // A renamed location becomes current only when nothing is current yet, so renaming does not
      // take the place of an existing choice.
      if (inTree && CurrentLocationItem() == nullptr) MakeCurrent(OrgPosition(item));
      return 0;
    case EVENT_ACTION:
      if (inTree && a == 0) MakeCurrent(OrgPosition(item));
      return 0;
    default:
      return 0;
  }
}

typedef QelWord (*KindEvent)(OrgItem item, uint16_t event, QelWord a, QelWord b);
struct KindRow {
  uint16_t kind;
  KindEvent fn;
};
// The same table drives both registration and dispatch, so a new kind needs just one row and a
// handler.
const KindRow kKinds[] = {
    {ORG_KIND_DEVICES, DevicesEvent},     {ORG_KIND_LOCALITIES, LocalitiesEvent},
    {ORG_KIND_DEVICE, DeviceEvent},       {ORG_KIND_CONNECTION, ConnectionEvent},
    {ORG_KIND_LOCALITY, LocationEvent},
};

// One callback serves all registered kinds and finds the handler by kind; a kind without a row is
// answered with 0. The event is narrowed to 16 bits to match the handlers' event values.
QelWord ItemCallback(QelWord kind, QelWord item, QelWord event, QelWord a, QelWord b) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return row.fn(reinterpret_cast<OrgItem>(item), static_cast<uint16_t>(event), a, b);
  }
  return 0;
}

}  // namespace

void SetKindCallbacks() {
  for (const KindRow& row : kKinds) Org(MSG_ORG_SET_TYPE_CALLBACK, {row.kind, W(reinterpret_cast<void*>(ItemCallback))});
}

// Only one location is edited at a time: when the form is already open an error is shown and its
// contents are left untouched. The fields are filled first and EVENT_FILLED is sent last, so the
// form reacts to complete values.
void LocationForm(OrgItem location) {
  if (FormOpen(GID_FORM_LOCATION_EDIT)) {
    ErrorBox("%s", Text(9048).c_str());
    return;
  }
  DiceLocationRecord* r = LoadLocation(location);
  if (r == nullptr) return;
  const std::string name = OrgName(location);
  Org(MSG_ORG_MAKE_CURRENT_ITEM, {W(location)});
  OpenForm(GID_FORM_LOCATION_EDIT);
  SetTitle(GID_FORM_LOCATION_EDIT, name);
  SetFormText(GID_FORM_LOCATION_EDIT, 1, name.c_str());
  SetFormText(GID_FORM_LOCATION_EDIT, 2, name.c_str());
  Display(MSG_DISPLAY_SELECT_VALUE, {7, GID_FORM_LOCATION_EDIT, 3, 0, r->passes});
  FormEvent(FormObject(GID_FORM_LOCATION_EDIT), EVENT_FILLED);
  FreeLocation(r);
}

// Fills the number form for an existing connection, found by name in the location or, with a null
// location, directly under the localities folder. A null or blank name, or one that matches
// nothing, returns without opening the form.
void NumberForm(OrgItem location, const char* connectionName) {
  if (connectionName == nullptr || std::string(connectionName).find_first_not_of(' ') == std::string::npos) return;
  OrgItem entry = FindEntry(location != nullptr ? location : g.localities, connectionName);
  // A location may bear the searched name too when the search runs over the localities folder, so
  // the kind is checked before the entry is loaded as a connection.
  DiceConnectionRecord* r = OrgKind(entry) == ORG_KIND_CONNECTION ? LoadConnection(entry) : nullptr;
  if (r == nullptr) return;
  // A connection whose device is unset or no longer exists needs a device before the form can show
  // one. With no devices at all there is nothing to offer, and the form stays closed.
  if (r->deviceName == nullptr || FindDevice(r->deviceName) == nullptr) {
    if (OrgCountChildren(g.devices) == 0) {
      FreeConnection(r, false);
      return;
    }
    const std::string question = Text(9021) + Text(9022) + Text(9023) + Text(9024);
    // The joined texts are the format and the device name is its argument; a null name is replaced
    // by an empty text because it must not reach a string conversion. Any answer but 1 gives up
    // without opening the form.
    if (YesNoBox(question.c_str(), r->deviceName != nullptr ? r->deviceName : "") != 1) {
      FreeConnection(r, false);
      return;
    }
    char device[256] = {};
    // The stored default counts only if a device of that name still exists. If it names a removed
    // device, the first device in the list is written into the same buffer and becomes the new
    // default.
    if (DB_GetStringSized(GID_DICE_DEFAULT_DEVICE, device, sizeof device) == nullptr || FindDevice(device) == nullptr) {
      snprintf(device, sizeof device, "%s", DeviceName(OrgNthChild(g.devices, 0)).c_str());
      SetDefaultDevice(device);
    }
    AssignDevice(r, device);
  }
  OpenForm(GID_FORM_NUMBER_EDIT);
  SetTitle(GID_FORM_NUMBER_EDIT, r->name != nullptr ? r->name : "");
  SetFormText(GID_FORM_NUMBER_EDIT, 6, Text(9043).c_str());
  SetFormText(GID_FORM_NUMBER_EDIT, 1, r->name);
  SetFormText(GID_FORM_NUMBER_EDIT, 15, r->name);
  // Positions count from 0 and the form's values from 1: a device at position 2 selects 3, and no
  // device gives -1 + 1 = 0.
  const int32_t device = r->deviceName != nullptr ? OrgPosition(FindDevice(r->deviceName)) : -1;
  Display(MSG_DISPLAY_SELECT_VALUE, {7, GID_FORM_NUMBER_EDIT, 2, 0, static_cast<QelWord>(device + 1)});
  Display(MSG_DISPLAY_SELECT_VALUE, {7, GID_FORM_NUMBER_EDIT, 5, 0, r->tries});
  // Without a location the value is 1, the same as for the location at position 0.
  Display(MSG_DISPLAY_SELECT_VALUE,
          {7, GID_FORM_NUMBER_EDIT, 4, 0, static_cast<QelWord>(location != nullptr ? OrgPosition(location) + 1 : 1)});
  // Sent after the selections above, because it reads the chosen device back from the form.
  SendItemChosen(GID_FORM_NUMBER_EDIT);
  // Unlike the early returns, this call does not pass false: AssignDevice may have changed the
  // record.
  FreeConnection(r);
}

// Opens the same number form as NumberForm but sets no name, title or selection, then announces
// the device choice as the form holds it.
void ExpertAdd() {
  OpenForm(GID_FORM_NUMBER_EDIT);
  SendItemChosen(GID_FORM_NUMBER_EDIT);
}

}  // namespace qellink
