// Qellink's resources: its identification record (a tool whose state is
// handed over when an update reloads it), its version and its texts.
#include "plat/resources.h"

namespace {

// The record is built at compile time and stored as plain data under the name QELTOOLINFO below,
// so whoever loads the module can read it without first calling into the tool.
constexpr auto kToolInfo = QelToolInfo(103, QEL_KIND_TOOL, 2, "Qellink");
constexpr QelVersionDesc kVersionDesc = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora connectivity tool"}, {"FileVersion", "1.0.0.1"},
     {"InternalName", "Qellink"}}};
// Turns the description into the byte image kVersion. It has to stand before the resource table,
// which refers to kVersion by name.
QEL_VERSION_BYTES(kVersion, kVersionDesc);

// The tool record is found by a name and the version by the numeric ID VS_VERSION_INFO, which is
// where the Windows version functions look for it.
constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

// Code asks for these texts by number, for example Text(9005), Text(9038) and Text(9042) in the
// set-up store, so a number must keep its meaning even when the wording changes. The numbering has
// gaps, and some wordings occur under two numbers, such as 9104 and 9105; a change to one does not
// reach the other. Several entries are pieces of one sentence, such as 9021 to 9023 or 9540 to
// 9542, and their leading or trailing spaces separate the words when they are joined. 9008 and
// 9021 hold printf conversions, whose kind and order must match the arguments supplied: an
// unsigned number, then a string, for 9008.
constexpr QelStringEntry kStrings[] = {
    {9000, "Expert Add"},
    {9001, "Edit Device"},
    {9003, "Edit Number (Connection)"},
    {9004, "Expert Add"},
    {9005, "No connection device was set up.  Click Setup on the Sign On screen to set up your connection device."},
    {9006, "Set as default"},
    {9007, "Connection Log"},
    {9008, "Attempt %u) [%s] "},
    {9009, "Add Number (Connection) using this Device"},
    {9010, "User cancelled connection process"},
    {9011, " - Next Try"},
    {9012, "Display Info on this number"},
    {9013, "Add"},
    {9014, " -()."},
    {9017, "There is no toll-free number for searching access numbers from your country.  Please call Qelora Member Services at 1-800-555-0142 to get an access number."},
    {9018, "There are no numbers selected.  Please select one and try again."},
    {9019, "You can only select one number at a time for this action."},
    {9021, "This access phone number or connection uses a connection device (%s)"},
    {9022, " which has been deleted.\n\nWould you like Qel to assign another"},
    {9023, " connection device for you?"},
    {9024, " "},
    {9025, "Edit Location"},
    {9026, "Set Default Location"},
    {9027, "Qel was unable to connect to the access phone number database.\rDo you want to try again?"},
    {9028, "You can't sign on now because another connection is already in progress."},
    {9029, "The access phone number database is temporarily unavailable.  Please try again later."},
    {9030, "There are no access phone numbers for the area code you entered.\nPlease check the area code, then try again."},
    {9031, "Qel was unable to connect using the default connection device.  Please click on Setup and select 'Add or change a modem'."},
    {9035, "You have deleted a connection device that may have access numbers (connections) associated with it.\nWould you like Qel to automatically assign a connection device?"},
    {9036, "Step 2: Dialing into Qelora..."},
    {9037, "Step 2: Dialing to get Qel Access Numbers..."},
    {9038, "Location"},
    {9039, "Number (Connection)"},
    {9040, "Area Code"},
    {9041, "This number is in"},
    {9042, "Home"},
    {9043, "Edit Number (Connection)"},
    {9044, "Hayes"},
    {9045, "Accura"},
    {9046, "Smart"},
    {9047, "Custom Modem Profile"},
    {9048, "Another location is being edited.  You can only edit one location at a time."},
    {9049, "Qel could not get the access phone numbers you asked for.  Please try again."},
    {9100, "The Connection Failed"},
    {9101, "\n\nFor more information, click Help on the Sign On screen, then select Troubleshooting."},
    {9102, "The access number or connection you are trying to connect with is corrupt.\n"},
    {9103, "The connection device assigned to this access number or connection was not found."},
    {9104, "The access number or connection you are trying to connect with is invalid."},
    {9105, "The access number or connection you are trying to connect with is invalid."},
    {9106, "The connection device you selected for this access number or connection is not responding."},
    {9107, "An error occurred while using this access number or connection."},
    {9500, "Click Setup on the Sign On screen, then click 'Expert Setup',  and delete this"},
    {9501, " access number or connection."},
    {9510, "To correct this problem, please click on 'Setup', then 'Expert Setup', highlight the "},
    {9511, "access number or connection in question, click 'Edit' and follow the instructions."},
    {9520, "Click Setup on the Sign On screen, then 'Expert Setup', highlight the access"},
    {9521, " number or connection and click Edit to review the information."},
    {9522, " "},
    {9530, "Click Setup on the Sign On screen, then 'Expert Setup', highlight the access number or connection"},
    {9531, " and click Edit to review the information."},
    {9540, "Click Setup on the Sign On screen, then 'Expert Setup', then select the 'Devices'"},
    {9541, " tab.  Highlight the connection device and click Edit to review"},
    {9542, " the information."},
    {9550, "To review the information, click Setup on the Sign On screen, then 'Expert Setup',"},
    {9551, " highlight the access number or connection and click Edit to review the information."},
    {9552, " If this problem persists, delete the access number or connection."},
};

}  // namespace

// Hands both tables to the module's resource support. The tables have internal linkage, so this
// line must stay in the same source file as they do.
QEL_MODULE_RESOURCES(kResources, kStrings);
