// The DICE atom protocol (ATOM_PROTO_DICE): the host selects devices,
// locations and connections, reads and writes their fields, walks lists of
// names and starts or cancels a connection. Interpreted through AtomKit
// with a table of 43 rows; every handler first offers its atom to the atom
// hooks (callback list 3).
#include <strings.h>

#include <cstring>
#include <string>

#include "access_internal.h"
#include "atomkit.h"
#include "link_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qelwire.h"
#include "telemetry.h"

namespace qellink {

namespace {

// Handlers share one DiceContext per stream: selecting handlers save the old selection on a linked
// stack and set a new one, field handlers act on the current selection, and EndSelect steps back.
// A list is read by SelectText, an optional TextData and repeated GetText calls, with a cursor in
// the context marking the last answer. Text answers are left in two static buffers that all
// streams share, so an answer lasts only until the next one is written to the same buffer. Items
// are held as bare pointers and checked by SelectedItem before use. FreeContextStack releases
// whatever a stream still holds.
enum : uint32_t { TEXT_SIZE = 512 };
// Text answers: the next name (GET_TEXT and the default names), and the
// field answers of GET_FIELD. The stream value is set to the buffer.
char g_text[TEXT_SIZE];
char g_field[TEXT_SIZE];

// The cast holds only for a context that was allocated as a whole DiceContext, whose size
// DiceContextSize reports.
DiceContext* Dice(AtomKitContext* c) { return reinterpret_cast<DiceContext*>(c); }

// A text of the atom's data, up to its length or its first zero byte.
std::string DataText(const uint8_t* data, uint16_t length) {
  // Absent data becomes an empty text, so callers that must tell the two apart test the pointer
  // themselves.
  if (data == nullptr) return "";
  const auto* p = reinterpret_cast<const char*>(data);
  // The length bounds the scan, since atom data need not end in a zero byte: "abc" with length 3
  // gives "abc", and "ab", a zero byte and "c" with length 4 give "ab".
  return std::string(p, strnlen(p, length));
}
std::string DataText(const uint8_t* data, AtomKitContext* c) { return DataText(data, c->length); }

// Copies a text into one of the buffers (at most 511 characters) and makes
// the buffer the stream value.
void Answer(AtomKitContext* c, char* buffer, const char* text) {
  // A null text is answered as an empty one. The stream value is then still the buffer's address,
  // not 0, so an empty answer differs from GetText's 0 at the end of a list.
  snprintf(buffer, TEXT_SIZE, "%s", text != nullptr ? text : "");
  c->value = reinterpret_cast<QelWord>(buffer);
}

// True means a hook has taken the atom, and the handler must return without touching the context.
// The argument is the atom's number or its data pointer, widened to a word; handlers that are
// given no length pass 0.
bool Hooked(AtomKitContext* c, QelWord argument, QelWord length) {
  return RunAtomHooks(Dice(c), argument, length);
}

// Saves the current selection without changing it. The by-name handlers also call it alone when
// given no data, so that a later EndSelect has an entry to take off.
void Push(DiceContext* d) {
  auto* node = static_cast<DiceSelectionNode*>(Mem_StdAlloc2(sizeof(DiceSelectionNode), 0));
  if (node == nullptr) return;  // not pushed
  node->selection = d->selection;
  node->kind = d->selectionKind;
  node->next = d->stack;
  d->stack = node;
}

// The old selection must be pushed before the fields are overwritten, because Push copies them
// from the context. With a location selected, selecting a connection leaves the location on the
// stack, and one EndSelect brings it back.
void Select(DiceContext* d, QelWord selection, uint16_t kind) {
  Push(d);
  d->selection = selection;
  d->selectionKind = kind;
}

// The selected item when the selection is of that kind and the item is
// still in the set-up (a stream may outlive an item it selected: a device
// replaced by detection, an entry deleted by the member).
OrgItem SelectedItem(DiceContext* d, uint16_t kind) {
  // The kind is tested before the cast because a selection is not always an item: for a device
  // type it is the type number itself.
  if (d->selectionKind != kind) return nullptr;
  auto* item = reinterpret_cast<OrgItem>(d->selection);
  return InSetUp(item) ? item : nullptr;
}

// Kinds 3 and 5 own their text argument and cursor.
void FreeOwnedTexts(DiceContext* d) {
  // Ownership depends on the kind: for kinds 1 and 2 the argument is a number and the cursor an
  // organizer item, neither of which may be freed. This must therefore run while textKind still
  // names the old list.
  if (d->textKind == 3 || d->textKind == 5) {
    Mem_Free2(reinterpret_cast<void*>(d->textArgument));
    Mem_Free2(reinterpret_cast<void*>(d->textCursor));
  }
  // A zero cursor starts the next list at its beginning, and zero fields keep a second call from
  // freeing the same blocks again.
  d->textArgument = 0;
  d->textCursor = 0;
}

// ---- GET_TEXT ----------------------------------------------------------------------

uint16_t DeviceType(OrgItem item) {
  // Answers 0 when the record cannot be loaded. The type is copied out before the record is
  // released.
  DiceDeviceRecord* r = LoadDevice(item);
  const uint16_t type = r != nullptr ? r->deviceType : 0;
  FreeDevice(r, false);
  return type;
}

// The cursor is the last device answered, so the search resumes at its next sibling, or at the
// first child when it is 0. With devices A, B and C of types 1, 2 and 1 and argument 1, calls give
// A, then C, then false. The cursor stays on C, so further calls also end.
bool NextDeviceName(DiceContext* d, std::string* out) {
  OrgItem item = d->textCursor != 0 ? OrgNext(reinterpret_cast<OrgItem>(d->textCursor)) : OrgNthChild(g.devices, 0);
  for (; item != nullptr; item = OrgNext(item)) {
    DiceDeviceRecord* r = LoadDevice(item);
    const bool usable = r != nullptr && r->name != nullptr && r->name[0] != 0;
    const uint16_t type = r != nullptr ? r->deviceType : 0;
    // The name is copied because it belongs to the record, which is released on the next line.
    const std::string name = usable ? r->name : "";
    FreeDevice(r, false);
    if (!usable) {
      if (OrgCountChildren(g.devices) == 1) {
        // The only device cannot be read: the tree is set up again and the
        // default device's name answered.
        RemoveKindCallbacks();
        SetUpTree();
        char text[TEXT_SIZE] = {};
        if (DB_GetStringSized(GID_DICE_DEFAULT_DEVICE, text, sizeof text) == nullptr) return false;
        d->textCursor = reinterpret_cast<QelWord>(item);
        *out = text;
        return true;
      }
      continue;
    }
    // The argument filters by device type; 0 lets every type through.
    if (d->textArgument != 0 && type != d->textArgument) continue;
    d->textCursor = reinterpret_cast<QelWord>(item);
    *out = name;
    return true;
  }
  return false;
}

// The connections in tree order: those directly under Localities and those
// of each location.
bool NextConnectionName(DiceContext* d, std::string* out) {
  // Each call walks the tree from the start and skips entries up to and including the cursor. The
  // cursor is only compared, never followed, so a connection that has since been deleted does no
  // harm to the walk; it is simply not met, and the list ends.
  bool passedCursor = d->textCursor == 0;
  for (OrgItem e = OrgNthChild(g.localities, 0); e != nullptr; e = OrgNext(e)) {
    // One inner loop serves both cases. A location yields its children up to the null end; another
    // entry yields only itself, since its next sibling is set as the end.
    OrgItem first = OrgKind(e) == ORG_KIND_LOCALITY ? OrgNthChild(e, 0) : e;
    OrgItem end = OrgKind(e) == ORG_KIND_LOCALITY ? nullptr : OrgNext(e);
    for (OrgItem c = first; c != nullptr && c != end; c = OrgNext(c)) {
      if (!passedCursor) {
        passedCursor = reinterpret_cast<QelWord>(c) == d->textCursor;
        continue;
      }
      // This test follows the cursor test, so entries of other kinds are passed over without
      // becoming an answer.
      if (OrgKind(c) != ORG_KIND_CONNECTION) continue;
      DiceConnectionRecord* r = LoadConnection(c);
      // As with devices, argument 0 accepts every connection and another value only those with
      // that device type.
      const bool match = r != nullptr && (d->textArgument == 0 || r->deviceType == d->textArgument);
      const std::string name = match ? r->name : "";
      FreeConnection(r, false);
      if (!match) continue;
      d->textCursor = reinterpret_cast<QelWord>(c);
      *out = name;
      return true;
    }
  }
  return false;
}

// Kinds 3 and 5: the next text comes as a new block, which becomes the cursor.
bool NextOwnedText(DiceContext* d, char* next, std::string* out) {
  // Null ends the list and leaves the old cursor in place, still owned by the context, until
  // FreeOwnedTexts releases it.
  if (next == nullptr) return false;
  // The previous block can go only now, because the caller has just used it as the cursor to ask
  // for the next one.
  Mem_Free2(reinterpret_cast<void*>(d->textCursor));
  d->textCursor = reinterpret_cast<QelWord>(next);
  *out = next;
  return true;
}

// Gets the next text for the list that SelectText chose and returns false at its end or for a kind
// without a case here. The caller's string receives a copy, so it does not depend on the cursor
// block.
bool NextText(DiceContext* d, std::string* out) {
  switch (d->textKind) {
    case 1:
      return NextDeviceName(d, out);
    case 2:
      return NextConnectionName(d, out);
    case 3: {
      uint32_t rc = 0;
      auto* next = reinterpret_cast<char*>(ToolSendMsg(TOOL_CLASS_MSG, SVC_SCRIPT, 2, &rc, 2, d->textCursor,
                                                       d->textArgument));
      // When no handler took the message, the returned word is not used as a pointer, and the list
      // counts as ended.
      return NextOwnedText(d, rc == TOOL_RC_NOHANDLER ? nullptr : next, out);
    }
    case 4: {
      // This kind uses neither the cursor nor the argument of the context: QelwireNextDriver is
      // called without a position.
      QelwireDriverTable* driver = QelwireNextDriver();
      if (driver == nullptr) return false;
      char name[TEXT_SIZE] = {};
      // The buffer is zeroed and the size passed is one less, so the last byte stays zero and the
      // name is terminated even at full length.
      DevCmd(driver->deviceType, DEVCMD_GET_TYPE_NAME, reinterpret_cast<QelWord>(name), sizeof name - 1);
      *out = name;
      return true;
    }
    case 5:
      // The selection is about to be used as a type number, which is valid only for this kind; a
      // device selection would hold a pointer.
      if (d->selectionKind != DICE_SEL_DEVICE_TYPE) return false;
      return NextOwnedText(d, reinterpret_cast<char*>(DevCmd(static_cast<uint16_t>(d->selection), DEVCMD_NEXT_MODEL,
                                                             d->textCursor, d->textArgument)),
                           out);
    default:
      return false;
  }
}

// ---- the row handlers ----------------------------------------------------------------

void SelectDeviceType(AtomKitContext* c, uint32_t n) {
  // Unlike the item selections, this stores the number itself and does not check that a driver
  // exists for it.
  if (Hooked(c, n, 0)) return;
  Select(Dice(c), n, DICE_SEL_DEVICE_TYPE);
}

// Needs a selected location and counts its children from 1, so n = 1 takes child 0. Afterwards the
// connection is the selection, so choosing another by number needs an EndSelect first.
void SelectConnection(AtomKitContext* c, uint32_t n) {
  if (Hooked(c, n, 0)) return;
  DiceContext* d = Dice(c);
  OrgItem location = SelectedItem(d, DICE_SEL_LOCATION);
  if (location == nullptr || n == 0) return;
  OrgItem entry = OrgNthChild(location, static_cast<int32_t>(n - 1));
  if (entry != nullptr) Select(d, reinterpret_cast<QelWord>(entry), DICE_SEL_CONNECTION);
}

// Restores the selection saved last. With an empty stack the current selection stays as it is.
void EndSelect(AtomKitContext* c) {
  if (Hooked(c, 0, 0)) return;
  DiceContext* d = Dice(c);
  DiceSelectionNode* top = d->stack;
  if (top == nullptr) return;
  d->selection = top->selection;
  d->selectionKind = top->kind;
  d->stack = top->next;
  Mem_Free2(top);
}

void EnumDevices(AtomKitContext* c) {
  if (!Hooked(c, 0, 0)) QelwireDetectDevices(DetectionCallback, 0);
}
void EnumDevicesAll(AtomKitContext* c) {
  if (!Hooked(c, 0, 0)) QelwireDetectDevices(DetectionCallback, 1);
}

void GetCurrentLocation(AtomKitContext* c) {
  if (Hooked(c, 0, 0)) return;
  // Positions are zero-based inside and one-based in the protocol, matching SetCurrentLocation.
  c->value = static_cast<QelWord>(CurrentLocationPosition() + 1);
}

void SetCurrentLocation(AtomKitContext* c, uint32_t n) {
  // 0 is refused because it would become position -1.
  if (Hooked(c, n, 0) || n == 0) return;
  MakeCurrent(static_cast<int32_t>(n - 1));
}

// Starts a new list. The old texts are freed before textKind changes, since the old kind decides
// whether they are owned. This also clears the argument, so TextData must come after this atom,
// not before it.
void SelectText(AtomKitContext* c, uint32_t n) {
  if (Hooked(c, n, 0)) return;
  DiceContext* d = Dice(c);
  FreeOwnedTexts(d);
  d->textKind = static_cast<uint16_t>(n);
}

// Sets the argument of the current list and leaves the cursor alone, so a list already begun goes
// on from where it was.
void TextData(AtomKitContext* c, const uint8_t* data, uint16_t length) {
  if (Hooked(c, reinterpret_cast<QelWord>(data), length)) return;
  DiceContext* d = Dice(c);
  switch (d->textKind) {
    case 1:
    case 2:
    case 4:
    case 6:
      // Here the argument is a number, and empty data gives 0, which the device and connection
      // lists take as no filter.
      d->textArgument = length != 0 ? GetAtomBytes(data, 0, length) : 0;
      break;
    case 3:
    case 5: {
      // The argument is used by later GetText atoms, so the context keeps its own copy instead of
      // the data pointer.
      char* copy = NewText(DataText(data, length));
      Mem_Free2(reinterpret_cast<void*>(d->textArgument));
      d->textArgument = reinterpret_cast<QelWord>(copy);
      break;
    }
    default:
      break;
  }
}

void GetText(AtomKitContext* c) {
  if (Hooked(c, 0, 0)) return;
  DiceContext* d = Dice(c);
  std::string text;
  if (NextText(d, &text)) {
    Answer(c, g_text, text.c_str());
    return;
  }
  // At the end of a list the stream value is 0 rather than the buffer, which is how the stream can
  // tell the end from an empty text.
  g_text[0] = 0;
  c->value = 0;
  // An owned argument is released as soon as its list ends. The cursor block stays until
  // SelectText or the end of the stream.
  if (d->textKind == 3 || d->textKind == 5) {
    Mem_Free2(reinterpret_cast<void*>(d->textArgument));
    d->textArgument = 0;
  }
}

void Connect(AtomKitContext* c) {
  if (!Hooked(c, 0, 0)) ConnectFromAtom();
}

void Cancel(AtomKitContext* c) {
  if (!Hooked(c, 0, 0)) CancelConnect(0, true);
}

// What a field number means depends on the selection: 3 is the type's name, the device's name or
// the connection's device name. A number that does not suit the selection, or an item no longer in
// the set-up, leaves the stream value unchanged.
void GetField(AtomKitContext* c, uint32_t n) {
  if (Hooked(c, n, 0)) return;
  DiceContext* d = Dice(c);
  // Emptied on every call, so a field text answered earlier no longer reads the same after this.
  g_field[0] = 0;
  const uint16_t kind = d->selectionKind;
  if (kind == DICE_SEL_DEVICE_TYPE && n == 3) {
    DevCmd(static_cast<uint16_t>(d->selection), DEVCMD_GET_TYPE_NAME, reinterpret_cast<QelWord>(g_field), TEXT_SIZE - 1);
    c->value = reinterpret_cast<QelWord>(g_field);
    return;
  }
  if (kind == DICE_SEL_DEVICE && (n == 3 || n == 13)) {
    OrgItem item = SelectedItem(d, DICE_SEL_DEVICE);
    if (item == nullptr) return;
    if (n == 3) Answer(c, g_field, OrgName(item).c_str());
    else c->value = DeviceType(item);
    return;
  }
  // Every other combination ends up here. With a selection that is not a connection the item is
  // null, and the handler returns.
  OrgItem item = SelectedItem(d, DICE_SEL_CONNECTION);
  DiceConnectionRecord* r = item != nullptr ? LoadConnection(item) : nullptr;
  if (r == nullptr) return;
  switch (n) {
    case 0: Answer(c, g_field, r->name); break;
    case 1: c->value = r->tries; break;
    case 2: Answer(c, g_field, r->comment); break;
    case 3: Answer(c, g_field, r->deviceName); break;
    case 10:
      Answer(c, g_field, reinterpret_cast<const char*>(DevCmd(r->deviceType, DEVCMD_GET_NETWORK,
                                                              reinterpret_cast<QelWord>(r->driverData))));
      break;
    case 13: c->value = r->deviceType; break;
    // The parent is the location, or the Localities entry itself for a connection directly under
    // it.
    case 17: Answer(c, g_field, OrgName(OrgParent(item)).c_str()); break;
    default: break;
  }
  // Released only after the switch, because the answers are copied from texts the record holds.
  FreeConnection(r, false);
}

void SelectField(AtomKitContext* c, uint32_t n) {
  // The field number is kept apart from the selection: it stays in force when another item is
  // selected, until the next SELECT_FIELD.
  if (!Hooked(c, n, 0)) Dice(c)->selectedField = n;
}

void SetField(AtomKitContext* c, const uint8_t* data, uint16_t length) {
  if (Hooked(c, reinterpret_cast<QelWord>(data), length)) return;
  DiceContext* d = Dice(c);
  // The data is read both as text and as a number, because only the selected field decides which
  // one counts.
  const std::string text = DataText(data, length);
  const uint32_t number = length != 0 ? GetAtomBytes(data, 0, length) : 0;
  // Passing the context's own kind makes the kind test pass, so what remains is the check that the
  // item is still in the set-up.
  OrgItem item = SelectedItem(d, d->selectionKind);
  if (item == nullptr) return;
  switch (d->selectionKind) {
    case DICE_SEL_CONNECTION: {
      // The name is changed through the organizer item, so no record is loaded for it.
      if (d->selectedField == 0) {
        RenameItem(item, text.c_str());
        return;
      }
      DiceConnectionRecord* r = LoadConnection(item);
      if (r == nullptr) return;
      if (d->selectedField == 1) r->tries = static_cast<uint16_t>(number);
      else if (d->selectedField == 3) AssignDevice(r, text.c_str());
      else if (d->selectedField == 10) {
        DevCmd(r->deviceType, DEVCMD_SET_NETWORK, reinterpret_cast<QelWord>(r->driverData),
               reinterpret_cast<QelWord>(text.c_str()));
      }
      // The default second argument is used here after a change, where the handlers that only read
      // a connection pass false.
      FreeConnection(r);
      return;
    }
    case DICE_SEL_LOCATION: {
      if (d->selectedField == 0) {
        // This must be found out before the rename, because afterwards the stored name would no
        // longer lead to the item.
        const bool current = item == CurrentLocationItem();
        const std::string safe = SafeName(text.c_str());
        // Finding the item itself under this name is no clash, so a location may be given the name
        // it already has.
        OrgItem other = FindEntry(g.localities, safe.c_str());
        if (other != nullptr && other != item) {
          // Another entry has the name: the organizer asks the member for
          // another one and gives it to the item; without an answer
          // nothing changes.
          if (Org(63, {reinterpret_cast<QelWord>(item), reinterpret_cast<QelWord>(g.localities)}) == 0) return;
          RenameItem(item, OrgName(item).c_str());
        } else {
          RenameItem(item, safe.c_str());
        }
        // The current location is kept by its name (20-3-30), which
        // follows the new one; otherwise the member's location would be
        // lost.
        if (current) MakeCurrent(OrgPosition(item));
        return;
      }
      if (d->selectedField == 1) {
        if (DiceLocationRecord* r = LoadLocation(item)) {
          r->passes = static_cast<uint16_t>(number);
          FreeLocation(r);
        }
      }
      return;
    }
    case DICE_SEL_DEVICE: {
      if (d->selectedField == 3) {
        RenameItem(item, text.c_str());
      } else if (d->selectedField == 13) {
        if (DiceDeviceRecord* r = LoadDevice(item)) {
          ChangeDeviceType(r, static_cast<uint16_t>(number));
          FreeDevice(r, false);
        }
      }
      return;
    }
    default:
      return;
  }
}

// Counts the devices from 1 and, unlike SelectConnection, needs no earlier selection.
void SelectDevice(AtomKitContext* c, uint32_t n) {
  if (Hooked(c, n, 0) || n == 0) return;
  OrgItem device = OrgNthChild(g.devices, static_cast<int32_t>(n - 1));
  if (device != nullptr) Select(Dice(c), reinterpret_cast<QelWord>(device), DICE_SEL_DEVICE);
}

// Finds the named connection or creates it, then selects it. Without data, a selected connection
// is pushed again; otherwise the default connection's name is answered and nothing is selected.
void SelectConnectionByName(AtomKitContext* c, const uint8_t* data) {
  if (Hooked(c, reinterpret_cast<QelWord>(data), 0)) return;
  DiceContext* d = Dice(c);
  if (data == nullptr) {
    if (d->selectionKind == DICE_SEL_CONNECTION) Push(d);
    else Answer(c, g_text, DefaultConnectionName().c_str());
    return;
  }
  OrgItem parent = SelectedItem(d, DICE_SEL_LOCATION);
  // Without a selected location the search and any new entry go directly under Localities. This is
  // also the case while a connection is selected, even one inside a location.
  if (parent == nullptr) parent = g.localities;
  // The name is adapted before the search, so that it is compared in the same form in which a new
  // entry is stored.
  const std::string name = SafeName(DataText(data, c).c_str());
  OrgItem entry = FindEntry(parent, name.c_str());
  if (entry == nullptr) {
    DiceConnectionRecord record = {};
    record.tries = 1;
    record.name = NewText(name);
    entry = AddConnection(parent, &record);
    Mem_Free2(record.name);
  }
  // Directly under Localities the name may belong to a location, which must not be selected as a
  // connection.
  if (entry != nullptr && OrgKind(entry) == ORG_KIND_CONNECTION) {
    Select(d, reinterpret_cast<QelWord>(entry), DICE_SEL_CONNECTION);
  }
}

void SelectDeviceByName(AtomKitContext* c, const uint8_t* data) {
  if (Hooked(c, reinterpret_cast<QelWord>(data), 0)) return;
  DiceContext* d = Dice(c);
  if (data == nullptr) {
    if (d->selectionKind == DICE_SEL_DEVICE) Push(d);
    return;
  }
  const std::string name = SafeName(DataText(data, c).c_str());
  OrgItem device = FindDevice(name.c_str());
  if (device == nullptr) {
    DiceDeviceRecord record = {};
    // A device type selected beforehand becomes the type of a new device: SELECT_DEVICE_TYPE 2
    // followed by an unknown name creates a device of type 2. With another selection the type is
    // 0. An existing device keeps its own type.
    record.deviceType = d->selectionKind == DICE_SEL_DEVICE_TYPE ? static_cast<uint16_t>(d->selection) : 0;
    record.name = NewText(name);
    // The new item is taken from the record that SaveDevice was given, and only when it reports
    // success.
    if (SaveDevice(&record) != 0) device = record.item;
    Mem_Free2(record.name);
  }
  if (device != nullptr) Select(d, reinterpret_cast<QelWord>(device), DICE_SEL_DEVICE);
}

// Works like SelectConnectionByName, but always directly under Localities whatever is selected,
// and creates a location when the name is free.
void SelectLocationByName(AtomKitContext* c, const uint8_t* data) {
  if (Hooked(c, reinterpret_cast<QelWord>(data), 0)) return;
  DiceContext* d = Dice(c);
  if (data == nullptr) {
    if (d->selectionKind == DICE_SEL_LOCATION) Push(d);
    else Answer(c, g_text, DefaultLocationName().c_str());
    return;
  }
  const std::string name = SafeName(DataText(data, c).c_str());
  OrgItem entry = FindEntry(g.localities, name.c_str());
  if (entry != nullptr && OrgKind(entry) != ORG_KIND_LOCALITY) return;  // another kind has the name
  if (entry == nullptr) entry = AddLocation(name.c_str());
  if (entry != nullptr) Select(d, reinterpret_cast<QelWord>(entry), DICE_SEL_LOCATION);
}

void DeviceCommand(AtomKitContext* c, const uint8_t* data) {
  if (Hooked(c, reinterpret_cast<QelWord>(data), 0)) return;
  DiceContext* d = Dice(c);
  const std::string model = DataText(data, c);
  // With data, the text is first tried as a device name to find the type and is also passed on as
  // the command's argument. Without data, the selected device supplies the type.
  OrgItem device = data != nullptr ? FindDevice(model.c_str()) : SelectedItem(d, DICE_SEL_DEVICE);
  uint16_t type = 0;
  if (device != nullptr) type = DeviceType(device);
  else if (d->selectionKind == DICE_SEL_DEVICE_TYPE) type = static_cast<uint16_t>(d->selection);
  // A selected device type is enough only when data came with the atom; without data a device must
  // be selected. Type 0 means that nothing suitable was found.
  if (type == 0 || (data == nullptr && device == nullptr)) return;
  DevCmd(type, DEVCMD_SET_MODEL_PROFILE, data != nullptr ? reinterpret_cast<QelWord>(model.c_str()) : 0, 0);
}

// Numbers 17, 19 and 20 are handled here. Other numbers go to the driver of the selected device
// type or device, which receives the number as an argument and whose result becomes the stream
// value.
void Query(AtomKitContext* c, uint32_t n) {
  if (Hooked(c, n, 0)) return;
  DiceContext* d = Dice(c);
  switch (n) {
    case 17:
      SweepToDefaultDevice();
      return;
    case 19: {
      // The location form of the current location; a connection that is
      // current by itself (directly under Localities) opens its number
      // form; without a current location the form of record 32-6459 opens.
      OrgItem current = CurrentLocationItem();
      if (current == nullptr) {
        OpenForm(GID_FORM_LOCATION_NONE);
      } else if (OrgKind(current) == ORG_KIND_LOCALITY) {
        LocationForm(current);
      } else {
        NumberForm(nullptr, OrgName(current).c_str());
      }
      return;
    }
    case 20:
      c->value = FormByKeyboardState();
      return;
    default:
      if (d->selectionKind == DICE_SEL_DEVICE_TYPE) {
        c->value = DevCmd(static_cast<uint16_t>(d->selection), DEVCMD_SHOW, n, 0);
      } else if (d->selectionKind == DICE_SEL_DEVICE) {
        DiceDeviceRecord* r = LoadDevice(SelectedItem(d, DICE_SEL_DEVICE));
        // For a device the driver also gets the loaded record, so it is released only after the
        // command returns; for a bare type 0 is passed instead.
        if (r != nullptr) c->value = DevCmd(r->deviceType, DEVCMD_SHOW, n, reinterpret_cast<QelWord>(r));
        FreeDevice(r, false);
      }
      return;
  }
}

// Compares the text with each driver's type name, ignoring case, and answers the type number, or 0
// when none matches.
void FindDeviceType(AtomKitContext* c, const uint8_t* data) {
  if (Hooked(c, reinterpret_cast<QelWord>(data), 0)) return;
  const std::string wanted = DataText(data, c);
  uint16_t found = 0;
  for (uint32_t i = 0; QelwireDriverTable* driver = QelwireDriverByIndex(i); ++i) {
    char name[TEXT_SIZE] = {};
    DevCmd(driver->deviceType, DEVCMD_GET_TYPE_NAME, reinterpret_cast<QelWord>(name), sizeof name - 1);
    // The test for data keeps an atom without data, whose text is empty, from matching a driver
    // that gives no name.
    if (data != nullptr && strcasecmp(name, wanted.c_str()) == 0) found = driver->deviceType;  // the last one wins
  }
  c->value = found;
}

// These rows exist so that hooks see the atom; the hook's result is dropped because no default
// action would follow.
void HookOnlyNone(AtomKitContext* c) { Hooked(c, 0, 0); }
void HookOnlyData(AtomKitContext* c, const uint8_t* data) { Hooked(c, reinterpret_cast<QelWord>(data), 0); }
void HookOnlyNumber(AtomKitContext* c, uint32_t n) { Hooked(c, n, 0); }

// The usage report's atoms.
void PhoneSessionStamp(AtomKitContext* c, const uint8_t* data, uint16_t length) {
  if (!Hooked(c, reinterpret_cast<QelWord>(data), length)) TelemetrySessionStamp(data, length);
}
void PhoneRequest(AtomKitContext* c) {
  if (!Hooked(c, 0, 0)) TelemetrySendQueue();
}
void PhoneClearQueue(AtomKitContext* c) {
  if (!Hooked(c, 0, 0)) TelemetryClearQueue();
}
void PhoneClearType(AtomKitContext* c, uint32_t n) {
  if (!Hooked(c, n, 0)) TelemetryClearType(n);
}

void BuildConnectionLog(AtomKitContext* c) {
  if (!Hooked(c, 0, 0)) BuildReport();
}

}  // namespace

const AtomKitRow* DiceRows() {
  // The table is static because the caller keeps only a pointer to it. The row form must match the
  // handler's parameters: none, a number, data, or data with its length.
  static const AtomKitRow kRows[] = {
      AtomKitRowNumber(DICE_SELECT_DEVICE_TYPE, ATOM_ARG_NUMBER_ALT, SelectDeviceType),
      AtomKitRowNumber(DICE_SELECT_CONNECTION, ATOM_ARG_NUMBER, SelectConnection),
      AtomKitRowNone(DICE_END_SELECT, EndSelect),
      AtomKitRowNone(DICE_ENUM_DEVICES, EnumDevices),
      AtomKitRowNone(DICE_ENUM_DEVICES_ALL, EnumDevicesAll),
      AtomKitRowNone(DICE_GET_CURRENT_LOCATION, GetCurrentLocation),
      AtomKitRowNumber(DICE_SET_CURRENT_LOCATION, ATOM_ARG_NUMBER, SetCurrentLocation),
      AtomKitRowNumber(DICE_SELECT_TEXT, ATOM_ARG_NUMBER_ALT, SelectText),
      AtomKitRowDataLen(DICE_TEXT_DATA, TextData),
      AtomKitRowNone(DICE_GET_TEXT, GetText),
      AtomKitRowNone(DICE_CONNECT, Connect),
      AtomKitRowNone(DICE_CANCEL_CONNECT, Cancel),
      AtomKitRowNumber(DICE_GET_FIELD, ATOM_ARG_NUMBER, GetField),
      AtomKitRowNumber(DICE_SELECT_FIELD, ATOM_ARG_NUMBER, SelectField),
      AtomKitRowDataLen(DICE_SET_FIELD, SetField),
      AtomKitRowNumber(DICE_SELECT_DEVICE, ATOM_ARG_NUMBER, SelectDevice),
      AtomKitRowData(DICE_SELECT_CONNECTION_BY_NAME, SelectConnectionByName),
      AtomKitRowData(DICE_SELECT_DEVICE_BY_NAME, SelectDeviceByName),
      AtomKitRowData(DICE_DEVICE_COMMAND, DeviceCommand),
      AtomKitRowNumber(DICE_QUERY, ATOM_ARG_NUMBER, Query),
      AtomKitRowData(DICE_FIND_DEVICE_TYPE, FindDeviceType),
      AtomKitRowData(DICE_DEVICE_COMMAND_ALT, DeviceCommand),
      AtomKitRowNone(22, HookOnlyNone),
      AtomKitRowData(23, HookOnlyData),
      AtomKitRowData(24, HookOnlyData),
      AtomKitRowData(25, HookOnlyData),
      AtomKitRowData(26, HookOnlyData),
      AtomKitRowData(27, HookOnlyData),
      AtomKitRowData(28, HookOnlyData),
      AtomKitRowData(29, HookOnlyData),
      AtomKitRowDataLen(DICE_PHONE_SESSION_STAMP, PhoneSessionStamp),
      AtomKitRowNone(DICE_PHONE_REQUEST, PhoneRequest),
      AtomKitRowNone(DICE_PHONE_CLEAR_QUEUE, PhoneClearQueue),
      AtomKitRowData(33, HookOnlyData),
      AtomKitRowData(34, HookOnlyData),
      AtomKitRowData(DICE_SELECT_LOCATION_BY_NAME, SelectLocationByName),
      AtomKitRowNumber(36, ATOM_ARG_NUMBER, HookOnlyNumber),
      AtomKitRowNone(37, HookOnlyNone),
      AtomKitRowData(38, HookOnlyData),
      AtomKitRowNone(39, HookOnlyNone),
      AtomKitRowNumber(40, ATOM_ARG_NUMBER, HookOnlyNumber),
      AtomKitRowNone(DICE_BUILD_CONNECTION_LOG, BuildConnectionLog),
      AtomKitRowNumber(DICE_PHONE_CLEAR_TYPE, ATOM_ARG_NUMBER, PhoneClearType),
      AtomKitRowEnd(),
  };
  // The count includes the end row, so adding or removing a row means changing this number too.
  static_assert(sizeof kRows / sizeof kRows[0] == 44, "43 rows and the end row");
  return kRows;
}

uint16_t DiceContextSize() { return sizeof(DiceContext); }

// Lets code outside this unit select in the same way, with the old selection pushed, so that
// EndSelect undoes it as well.
void DiceSelect(DiceContext* d, QelWord selection, uint16_t kind) { Select(d, selection, kind); }

// Releases the current selection first, then the stacked ones from newest to oldest, then the
// texts of the list.
void FreeContextStack(AtomKitContext* context) {
  DiceContext* d = Dice(context);
  // A stream that ends with directory records still selected writes them
  // back rather than losing them.
  AccessFreeSelection(d->selection, d->selectionKind);
  // Cleared so that the released selection cannot be used or released again through the context.
  d->selection = 0;
  d->selectionKind = DICE_SEL_NONE;
  while (DiceSelectionNode* node = d->stack) {
    // The node is unlinked before it is freed, since its next pointer cannot be read afterwards.
    d->stack = node->next;
    AccessFreeSelection(node->selection, node->kind);
    Mem_Free2(node);
  }
  FreeOwnedTexts(d);
}

}  // namespace qellink
