// Qelport's resources: its identification record, its version and its
// texts (status lines, failure texts and their help, the driver's boxes).
#include "modem_files.h"
#include "plat/resources.h"

namespace {

// Holds constant data built at compile time: two binary records, which kResources collects, and a
// table of numbered texts, both handed on by the macro at the end. Code refers to a text by its
// number alone; OpenCommPort, for one, passes Text(29001) and Text(29002) to its retry box. A
// number is therefore a contract with its users, and changing one here means changing it there as
// well. The same goes for the format marks inside a text, which fix the argument its user has to
// supply.
constexpr auto kToolInfo = QelToolInfo(64, QEL_KIND_TOOL, 0, "Qelport");
constexpr QelVersionDesc kVersionDesc = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora modem driver"}, {"FileVersion", "1.0.0.1"},
     {"InternalName", "Qelport"}}};
// Turns the description above into the constant kVersion, which is what the resource table refers
// to; kVersionDesc itself is not listed there.
QEL_VERSION_BYTES(kVersion, kVersionDesc);

// The tool record is found by a name, the version by the numeric id VS_VERSION_INFO, which is the
// id Windows' version functions look for.
constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
};

// Shared by entries 1542, 1552, 1561 and 1581, so an edit here changes all four. It begins with a
// space because it continues the text of the entry before it.
#define RETRY_HELP " To find another access phone number, click 'Setup', then select 'Add a new QEL access phone number.'"

// Long texts are split over consecutive numbers: 1512 stops at "select 'Add or change" and 1513
// goes on with " a modem'". The space at a joint belongs to one of the pieces, so trimming an
// entry runs two words together. The steps shown to the user do not follow the numbers either:
// step 2 is 1002 or 1007, step 3 is 29003, and step 4 is 1003. Entries 1002 and 1201 take a
// string, 29003 an unsigned long. The texts of 29010, 29013 and 29014 come from macros, so they
// are changed at the macro.
constexpr QelStringEntry kStrings[] = {
    {1000, "Step 1: Initializing modem..."},
    {1001, "Modem initialization OK..."},
    {1002, "Step 2: Dialing %s..."},
    {1003, "Step 4: Requesting network attention..."},
    {1004, "Step 5: Talking to network..."},
    {1005, "Step 6: Connecting to Qelora..."},
    {1006, "Step 7: Checking password..."},
    {1007, "Step 2: Dialing in to get new access numbers..."},
    {1099, "Your modem is not accepting QEL's setup commands."},
    {1100, "Qelora was unable to initialize your modem."},
    {1101, "The modem was unable to make a connection."},
    {1102, "The modem has reported that there is no dial tone."},
    {1103, "The number dialed is not answering."},
    {1104, "The number dialed did not connect to the access company."},
    {1105, "The number dialed is busy."},
    {1106, "The modem did not connect."},
    {1107, "The connection to QELnet has been lost."},
    {1108, "The access company failed to respond."},
    {1109, "The network has stopped responding."},
    {1110, "The network was unable to reach Qelora."},
    {1111, "The connection to SprintNet has been lost."},
    {1112, "The final connection step to Qelora did not complete."},
    {1113, "The connection to Tymnet has been lost."},
    {1114, "The connection to QELGLOBALnet has been lost."},
    {1115, "This access phone number is a SprintNet number."},
    {1116, "This access phone number is an QELnet number."},
    {1120, "The modem was unable to make a connection."},
    {1121, "The connection failed because a PPP link could not be established."},
    {1122, "The final connection step to Qelora could not complete."},
    {1123, "The final connection step to Qelora could not complete."},
    {1200, "The communication port is invalid or busy."},
    {1201, "Opening %s failed"},
    {1500, "Click Setup, then select 'Add or change a modem' to run the modem Auto-Detection."},
    {1510, "Please reset your modem.\n1. Turn your modem off, then back on.  (If your modem is inside the computer,"},
    {1511, " turn the computer off, then back on)\n2. Check your modem cable connections.\n\n"},
    {1512, "If you have never conneted to QEL before, click Setup, then select 'Add or change"},
    {1513, " a modem' to run the modem Auto-Detection."},
    {1520, "This can be caused because the modem is not plugged into a phone line, the"},
    {1521, " number dialed is incorrect, the connection was bad, or the call simply did"},
    {1522, " not go through.  If you have connected to this number before, then please try again."},
    {1530, "Please verify that your modem is properly plugged in and that the phone line is free,"},
    {1531, " then try again.\n\nIf you have never connected to QEL before, click Setup then"},
    {1532, " select 'Add or change a modem' to run the modem Auto-Detection."},
    {1540, "This can be caused because the modem is not plugged into a phone line, the number "},
    {1541, " dialed is incorrect, the connection was bad, or the call simply did not go through "},
    {1542, RETRY_HELP},
    {1550, "This can be caused because the modem is not plugged into a phone line, the number "},
    {1551, " dialed is incorrect, the connection was bad, or the call simply did not go through "},
    {1552, RETRY_HELP},
    {1560, "Please try again in a moment. "},
    {1561, RETRY_HELP},
    {1570, "This can be caused because the modem is not plugged into a phone line, the"},
    {1571, " number dialed is incorrect, the connection was bad, or the call simply did"},
    {1572, " not go through.  If you have connected to this number before, then please try again."},
    {1580, "Please try to connect again.\n\n"},
    {1581, RETRY_HELP},
    {1590, "This access numbers uses the Sprint network to connect to QEL. "},
    {1591, "Presently this access number is trying to use another network. "},
    {1592, "To change the network to SprintNet, click Setup on the Sign On screen, "},
    {1593, "then click Expert Setup.  Highlight the number and click Edit."},
    {1600, "This access numbers uses the QEL network to connect to QEL. "},
    {1601, "Presently this access number is trying to use another network. "},
    {1602, "To change the network to QELNet, click Setup on the Sign On screen, "},
    {1603, "then click Expert Setup.  Highlight the number and click Edit."},
    {1640, "The port may be in use by another device or another application, such as"},
    {1641, " fax software or an Internet Service Provider.  Please exit that program"},
    {1642, " or restart Windows to free the port.\n\n"},
    {1643, "If you have never connected to QEL before, click Setup then select 'Add"},
    {1644, " or change a modem' to run the Auto-Detection."},
    {29001,
     "An error has occurred,  Please close other programs running on your computer, then try again.\n\nIf the "
     "problem persists, exit and close QEL, then restart the QEL program.  You may also need to restart your "
     "computer."},
    {29002, "Qelora"},
    {29003, "Step 3: Connected at %lu bps..."},
    {29006, "QELnet"},
    {29007, "Custom Modem Profile"},
    {29008, "WARNING:  The outside line and call waiting combination you have chosen causes 911 to be dialed."},
    {29009, " -().,"},
    {29010, MODEM_STANDARD_MODEL},
    {29011,
     "Auto-Detection can not be performed.  Choose manual setup to setup your connection device.  To perform "
     "Auto-Detection, you may need to reinstall Qelora."},
    {29012,
     "Auto-Detection can not be performed.  Choose manual setup to setup your connection device.  To perform "
     "Auto-Detection, you may need to reinstall Qelora."},
    {29013, MODEM_NAME_PREFIX},
    {29014, MODEM_NAME_PORT},
    {29015, "Expert Edit Modem"},
};

}  // namespace

// Both tables have to be named here; an entry added to either needs no further registration in
// this place.
QEL_MODULE_RESOURCES(kResources, kStrings);
