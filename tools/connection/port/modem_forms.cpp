// The driver's forms (set-up steps, expert edit) and its lines of the
// connection log.
#include <cstring>

#include "modem_files.h"
#include "port_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"

namespace qelport {

namespace {

// Opens and fills the driver's forms and writes its lines of the connection log. SetupAction and
// Show turn a step or kind number into a form, or into one of the helpers they share:
// SelectionStep makes a device the default and FollowUpStep picks what comes next. ExpertEdit and
// CopyProfileValues serve the expert form and the custom profile, whose section name is kept in a
// database record. ReportConnection and ReportDevice build their lines through Entry, which
// appends each piece to the log object the target names.
enum : uint16_t {
  MSG_DISPLAY_FIND_BY_GID = 42,
  MSG_DISPLAY_APPEND_TEXT = 233,
  MSG_DISPLAY_UPDATE = 238,
  MSG_DISPLAY_SET_TEXT = 240,
  MSG_DISPLAY_SET_HIDDEN = 274,
  MSG_ORG_GET_NAME = 29,
  EVENT_FORM_REFRESH = 4,
  EVENT_FORM_EXPERT = 32,
};
// The first word of a display message says how the object is named: ADDR_FORM is followed by one
// id, ADDR_OBJECT by a form and an object number within it.
enum : uint32_t { ADDR_FORM = 3, ADDR_OBJECT = 7 };

constexpr uint32_t kFormModemSetup = 0x0020178Du;
constexpr uint32_t kFormModemList = 0x002015E2u;
constexpr uint32_t kFormExpert = 0x0020179Cu;
constexpr uint32_t kFormExpertAlt = 0x00296C84u;
constexpr uint32_t kFormPort = 0x00201823u;
constexpr uint32_t kFormChooseModem = 0x0029812Cu;
constexpr uint32_t kObjectDone = 0x002000DDu;
constexpr uint32_t kDefaultDeviceIndexGid = (20u << 24) | 127u;
constexpr uint32_t kCustomSectionGid = (20u << 24) | 72u;

void FormEvent(QelWord object, uint16_t event) {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, event, &rc, 4, 0, 0, object, 0);
}

void SelectionStep(DiceDeviceRecord* device) {
  if (device == nullptr || device->name == nullptr) return;
  Dice(MSG_DICE_SET_DEFAULT_DEVICE, {reinterpret_cast<QelWord>(device->name)});
  const auto position = static_cast<int32_t>(Dice(MSG_DICE_DEVICE_POSITION, {reinterpret_cast<QelWord>(device->name)}));
  // The stored index counts from 1 and takes one byte: position 2 is stored as 3. A negative
  // position is stored as 1, the same as the first device.
  const uint8_t index = static_cast<uint8_t>(position < 0 ? 1 : position + 1);
  DB_Put(kDefaultDeviceIndexGid, &index, 1);
}

void FollowUpStep() {
  // With nothing at the top of the locations there is no form to go on with, so only the listeners
  // are told.
  if (Dice(MSG_DICE_NTH_ENTRY, {0, 0}) == 0) {
    Dice(MSG_DICE_NOTIFY_LISTENERS, {});
    return;
  }
  if (Dice(MSG_DICE_COUNT_DEVICES, {DEVICE_TYPE_MODEM}) > 1) {
    OpenForm(kFormChooseModem);
    return;
  }
  // With one modem or none there is nothing to choose. The object is unhidden before it is
  // updated, and the refresh event needs the object the update returns.
  Display(MSG_DISPLAY_SET_HIDDEN, {ADDR_FORM, kObjectDone, 0});
  const QelWord object = Display(MSG_DISPLAY_UPDATE, {ADDR_FORM, kObjectDone});
  FormEvent(object, EVENT_FORM_REFRESH);
}

void ExpertEdit(uint32_t form, QelWord data) {
  // The data is a device record whose item names the device.
  auto* device = reinterpret_cast<DiceDeviceRecord*>(data);
  // The name is copied so that the returned text can be freed at once. Without a device or item it
  // stays empty, and object 32 is then set to an empty text.
  std::string name;
  if (device != nullptr && device->item != nullptr) {
    auto* text = reinterpret_cast<char*>(Org(MSG_ORG_GET_NAME, {reinterpret_cast<QelWord>(device->item), 0}));
    if (text != nullptr) name = text;
    Mem_Free2(text);
  }
  // The form has to be open before the texts are set, as they are addressed to objects inside it.
  OpenForm(form);
  // Objects by GID and RID (the child number, word 3, is unused); the text
  // is the message's own argument in word 4.
  Display(MSG_DISPLAY_SET_TEXT, {ADDR_OBJECT, form, 12, 0, reinterpret_cast<QelWord>(Text(29015).c_str())});
  Display(MSG_DISPLAY_SET_TEXT, {ADDR_OBJECT, form, 32, 0, reinterpret_cast<QelWord>(name.c_str())});
  FormEvent(Display(MSG_DISPLAY_FIND_BY_GID, {form}), EVENT_FORM_EXPERT);
}

std::string CustomSection() {
  char name[256] = {};
  DB_GetStringSized(kCustomSectionGid, name, sizeof name);
  return name;
}

void CopyProfileValues() {
  const std::string section = CustomSection();
  // An empty record or a name that would break the file's layout stops the copy before anything is
  // written.
  if (!ProfileNameAllowed(section.c_str())) return;
  char path[MAX_PATH * 2] = {};
  // WritePrivateProfileString needs the full path, because Windows looks for a bare file name in
  // its own folder.
  LoaderMakeAppFileSpec(path, MODEMS_CUSTOM);
  for (const char* key : {"Setup", "DialPrfx", "DialSufx", "Disc", "Esc"}) {
    char value[256] = {};
    // A value must have at least two characters to be written; an empty one or a single character
    // is passed over.
    if (ProfileRead(MODEMS_CUSTOM, section.c_str(), key, value, sizeof value) > 1) {
      WritePrivateProfileString(section.c_str(), key, value, path);
    }
  }
}

void Append(const DiceReportTarget* target, const std::string& text) {
  Display(MSG_DISPLAY_APPEND_TEXT,
          {ADDR_OBJECT, target->form, target->object, 0, reinterpret_cast<QelWord>(text.c_str())});
}

// Only the value goes through DiceReportText. Label and end are appended as they are, so they must
// be fixed texts; end holds the tabs or the return that lay out the line.
void Entry(const DiceReportTarget* target, const char* label, const std::string& value, const char* end) {
  Append(target, "<B>");
  Append(target, label);
  Append(target, "</B>");
  Append(target, DiceReportText(value.c_str()));
  Append(target, end);
}

}  // namespace

void SetupAction(uint32_t step, DiceDeviceRecord* device) {
  switch (step) {
    case 1:
      // If the form is already open the step does nothing, so the default device is not changed
      // underneath it.
      if (Display(MSG_DISPLAY_FIND_BY_GID, {kFormModemSetup}) != 0) return;
      SelectionStep(device);
      OpenForm(kFormModemSetup);
      return;
    case 2:
      SelectionStep(device);
      FollowUpStep();
      return;
    case 3:
      OpenForm(kFormModemList);
      return;
    default:
      return;
  }
}

void Show(uint32_t kind, QelWord data) {
  switch (kind) {
    case 1:
    case 2:
      // For kinds 1 and 2 data must be a device record or null; with null the default stays and
      // the follow-up still runs.
      SelectionStep(reinterpret_cast<DiceDeviceRecord*>(data));
      FollowUpStep();
      return;
    case 3: OpenForm(kFormModemList); return;
    case 4: ExpertEdit(kFormExpert, data); return;
    case 5: OpenForm(kFormExpert); return;
    case 8: OpenForm(kFormPort); return;
    case 10: ProfileDeleteSection(MODEMS_CUSTOM, CustomSection().c_str()); return;
    case 11: CopyProfileValues(); return;
    case 12: ExpertEdit(kFormExpertAlt, data); return;
    default: return;
  }
}

void ReportConnection(const ModemConnectionData* c, const DiceReportTarget* target) {
  if (c == nullptr || target == nullptr) return;
  Entry(target, "Number: ", c->number != nullptr ? c->number : "", "\t\t");
  Entry(target, "Network: ", c->network != nullptr ? c->network : "", "\t");
  Entry(target, "Speed: ", std::to_string(c->speed), "\r");
  Entry(target, "Touchtone: ", c->touchTone != 0 ? "Yes" : "No", "\t\t");
  // The prefix is shown only when its flag is on and a text exists. A prefix kept while the flag
  // is off reads "n/a", matching what DialPrefix would dial.
  Entry(target, "Outside Line: ", c->outsideLine != 0 && c->outsidePrefix != nullptr ? c->outsidePrefix : "n/a", "\t\t");
  Entry(target, "Call Waiting: ", c->callWaiting != 0 && c->callWaitingCode != nullptr ? c->callWaitingCode : "n/a",
        "\r");
  Entry(target, "Setup Modem String: ", SetupString(target->deviceName, c->speaker), "\r");
}

void ReportDevice(const ModemDeviceData* d, const DiceReportTarget* target) {
  if (d == nullptr || target == nullptr) return;
  Entry(target, "Setup Modem String: ", SetupString(target->deviceName, d->speaker), "\r");
}

}  // namespace qelport
