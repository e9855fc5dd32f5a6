// The connection report: the devices and locations of the set-up as markup
// text in the report form's object 1, with the drivers' own lines. Names
// are the member's or the host's text: they go in as literal text
// (DiceReportText), and never as a format.
#include <cstdio>
#include <string>

#include "link_internal.h"
#include "qel/database.h"
#include "qel/wait_state.h"

namespace qellink {

namespace {

// The tag is opened but not closed here, so a heading's size lasts until the next Font call; each
// heading is therefore followed by Font(3) to return to body size.
std::string Font(int size) {
  char text[64];
  snprintf(text, sizeof text, "<FONT  COLOR=\"#000000\" SIZE=%d>", size);
  return text;
}

// Numbered("Device", 2) gives "Device 2: ", with the trailing blank that separates the number from
// the name.
std::string Numbered(const char* label, long n) {
  char text[64];
  snprintf(text, sizeof text, "%s %ld: ", label, n);
  return text;
}

void Put(const std::string& text) { AppendFormText(GID_FORM_REPORT, 1, text.c_str()); }

void DevicesReport() {
  char name[256] = {};
  DB_GetStringSized(GID_DICE_DEFAULT_DEVICE, name, sizeof name);
  Put(Font(6) + "Devices" + Font(3) + "\r");
  Put("<B>Default Device: </B>" + DiceReportText(name) + "\r\r");
  long n = 1;
  // The heading uses the organizer's name, so a device whose record does not load is still listed,
  // just without driver lines.
  for (OrgItem item = OrgNthChild(g.devices, 0); item != nullptr; item = OrgNext(item), ++n) {
    DiceDeviceRecord* d = LoadDevice(item);
    const std::string deviceName = OrgName(item);
    Put("<B><U>" + Numbered("Device", n) + "</U></B>" + DiceReportText(deviceName.c_str()) + "\r");
    if (d != nullptr) {
      // The target only borrows deviceName's buffer, which lasts for this pass of the loop.
      DiceReportTarget target = {GID_FORM_REPORT, 1, deviceName.c_str()};
      DevCmd(d->deviceType, DEVCMD_REPORT_DEVICE, reinterpret_cast<QelWord>(d->driverData),
             reinterpret_cast<QelWord>(&target));
    }
    Put("\r");
    FreeDevice(d, false);
  }
}

// An item whose record does not load writes nothing but still uses up its number: if the second of
// three fails, the report shows 1 and 3.
void ConnectionReport(OrgItem item, long m) {
  DiceConnectionRecord* c = LoadConnection(item);
  if (c == nullptr) return;
  char tries[64];
  snprintf(tries, sizeof tries, "<B>Connection Tries: %d</B>", c->tries);
  Put("<B><U>" + Numbered("Connection", m) + "</U></B>" + DiceReportText(c->name) + "\t\t\t\t" + tries + "\r");
  Put("<B>Device: </B>" + DiceReportText(c->deviceName) + "\r");
  DiceReportTarget target = {GID_FORM_REPORT, 1, c->deviceName};
  DevCmd(c->deviceType, DEVCMD_REPORT_CONNECTION, reinterpret_cast<QelWord>(c->driverData),
         reinterpret_cast<QelWord>(&target));
  Put("\r");
  FreeConnection(c, false);
}

void LocationsReport() {
  Put(Font(6) + "Locations" + Font(3) + "\r");
  OrgItem current = CurrentLocationItem();
  // The current item can also be a connection; the line is then left out.
  if (OrgKind(current) == ORG_KIND_LOCALITY) {
    Put("<B>Current Location: </B>" + DiceReportText(OrgName(current).c_str()) + "\r\r");
  }
  long n = 1;
  // The continue below still runs ++n, so skipped children count: location, connection, location
  // come out as 1 and 3.
  for (OrgItem e = OrgNthChild(g.localities, 0); e != nullptr; e = OrgNext(e), ++n) {
    if (OrgKind(e) != ORG_KIND_LOCALITY) continue;
    DiceLocationRecord* l = LoadLocation(e);
    char tries[64];
    // A location without a loadable record is reported with 0 tries. The text is formatted before
    // the record is freed.
    snprintf(tries, sizeof tries, "<B>Location Tries: %d</B>", l != nullptr ? l->passes : 0);
    FreeLocation(l, false);
    Put(Font(5) + "<B>" + Numbered("Location", n) + "</B>" + Font(3) + DiceReportText(OrgName(e).c_str()) + "\t\t\t\t" +
        tries + "\r");
    // Connection numbers start again at 1 in each location.
    long m = 1;
    for (OrgItem c = OrgNthChild(e, 0); c != nullptr; c = OrgNext(c), ++m) ConnectionReport(c, m);
    Put("\r");
  }
}

}  // namespace

// The form is opened first because every later step appends to it, so the order of calls is the
// order of the text.
void BuildReport() {
  OpenForm(GID_FORM_REPORT);
  TurnWaitOn();
  DevicesReport();
  LocationsReport();
  TurnWaitOff();
}

}  // namespace qellink
