// Qelsetup's resources: its version, the scan dialog and its animation, the
// printing dialog and its strings.
#include "plat/dialog_template.h"
#include "plat/resources.h"
#include "scan_icons.h"
#include "setup_internal.h"

using namespace qelsetup;

namespace {

// The version is written twice, as numbers and as the FileVersion text; a change to one needs the
// same change to the other.
constexpr QelVersionDesc kVersionDesc = {
    {4, 0, 1, 1}, {4, 0, 1, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora set-up support library"}, {"FileVersion", "4.0.1.1"},
     {"InternalName", "Qelsetup"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

// Computed at compile time. The argument is the index of the lit dot, so kImage2 lights the dot
// centred at (26, 16), the rightmost of the ring.
constexpr auto kImage0 = scan_icons::BuildImage(0), kImage1 = scan_icons::BuildImage(1),
               kImage2 = scan_icons::BuildImage(2), kImage3 = scan_icons::BuildImage(3),
               kImage4 = scan_icons::BuildImage(4), kImage5 = scan_icons::BuildImage(5),
               kImage6 = scan_icons::BuildImage(6), kImage7 = scan_icons::BuildImage(7);
// The argument is the icon id used in kResources, one more than the image's index: kGroup2 names
// icon 3, which is kImage2.
constexpr auto kGroup0 = QelIconGroup(1), kGroup1 = QelIconGroup(2),
               kGroup2 = QelIconGroup(3), kGroup3 = QelIconGroup(4),
               kGroup4 = QelIconGroup(5), kGroup5 = QelIconGroup(6),
               kGroup6 = QelIconGroup(7), kGroup7 = QelIconGroup(8);

// The icon item starts empty and ShowFrame fills it. There is no button, since the dialog ends
// itself when the scan is done.
const QelDialogItemTemplate kScanItems[] = {
    QelDlgControl("STATIC", "", IDC_SCAN_ICON, SS_ICON, 10, 10, 20, 20),
    QelDlgText("We want to make sure you use the best available version of the QEL software.", 0xFFFF, 40, 8,
               190, 18),
    QelDlgText("We're now checking to see if you have a previous version of Qelora already installed on your "
               "computer.",
               0xFFFF, 40, 30, 190, 26),
    QelDlgText("This process will take a few minutes. Thanks for your patience!", 0xFFFF, 40, 60, 190, 18),
};
const QelDialogTemplate kScanDialog = QelDialogOf("Qelora Setup", 0, 0, 240, 86, kScanItems,
                                                  DS_MODALFRAME | WS_POPUP | WS_CAPTION, "MS Sans Serif", 8);

// PrintText fills the items that have an id and an empty text: document, printer and port once,
// the page before each page starts. Cancel arrives in PrintDialogProc as WM_COMMAND.
const QelDialogItemTemplate kPrintingItems[] = {
    QelDlgText("Printing", 0xFFFF, 10, 8, 160, 8, SS_CENTER),
    QelDlgText("", IDC_PRINT_DOCUMENT, 10, 18, 160, 8, SS_CENTER),
    QelDlgText("on the", 0xFFFF, 10, 28, 160, 8, SS_CENTER),
    QelDlgText("", IDC_PRINT_PRINTER, 10, 38, 160, 8, SS_CENTER),
    QelDlgText("", IDC_PRINT_PORT, 10, 48, 160, 8, SS_CENTER),
    QelDlgText("", IDC_PRINT_PAGE, 10, 60, 160, 8, SS_CENTER),
    QelDlgButton("Cancel", IDCANCEL, 65, 74, 50, 14, BS_DEFPUSHBUTTON),
};
// The caption is empty because PrintText sets it to the document's name.
const QelDialogTemplate kPrintingDialog = QelDialogOf("", 0, 0, 180, 96, kPrintingItems,
                                                      DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                                      "MS Sans Serif", 8);

// The scan loads its frames by group id, 101 to 108, so those ids must match kFrames in scan.cpp.
// Frame id 103 leads to kGroup2, then icon 3, then kImage2. IDD_SCAN is 101 too, but ids need to
// be unique only within a resource type.
const QelResourceEntry kResources[] = {
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
    QelResource(QEL_RT_DIALOG, IDD_SCAN, kScanDialog),
    QelResource(QEL_RT_DIALOG, IDD_PRINTING, kPrintingDialog),
    QelResource(QEL_RT_ICON, 1, kImage0),
    QelResource(QEL_RT_ICON, 2, kImage1),
    QelResource(QEL_RT_ICON, 3, kImage2),
    QelResource(QEL_RT_ICON, 4, kImage3),
    QelResource(QEL_RT_ICON, 5, kImage4),
    QelResource(QEL_RT_ICON, 6, kImage5),
    QelResource(QEL_RT_ICON, 7, kImage6),
    QelResource(QEL_RT_ICON, 8, kImage7),
    QelResource(QEL_RT_GROUP_ICON, 101, kGroup0),
    QelResource(QEL_RT_GROUP_ICON, 102, kGroup1),
    QelResource(QEL_RT_GROUP_ICON, 103, kGroup2),
    QelResource(QEL_RT_GROUP_ICON, 104, kGroup3),
    QelResource(QEL_RT_GROUP_ICON, 105, kGroup4),
    QelResource(QEL_RT_GROUP_ICON, 106, kGroup5),
    QelResource(QEL_RT_GROUP_ICON, 107, kGroup6),
    QelResource(QEL_RT_GROUP_ICON, 108, kGroup7),
};

// The format strings must keep the order and kinds of the arguments passed to snprintf:
// IDS_USED_ON takes version, folder, month, day and two-digit year. The two spaces ending
// IDS_NEW_USER count, as the scan compares it with strcmp. The folder and file names here become
// parts of paths, so changing one changes where the library looks.
const QelStringEntry kStrings[] = {
    {IDS_DOWNLOAD, "download"},
    {IDS_IDB, "idb"},
    {IDS_MBRFILES, "mbrfiles"},
    {IDS_ORGANIZE, "organize"},
    {IDS_MAIN_STORE, "main.idx"},
    {IDS_NEW_USER, "New User  "},
    {IDS_USED_ON, "QEL %s, in %s, last used on %d/%d/%d\r\n"},
    {IDS_NEVER_USED, "QEL %s, in %s, never used\r\n"},
    {IDS_PRINT_DOCUMENT, "QEL Quick Reference Guide"},
    {IDS_PRINT_FAILED, "Unable to start print job."},
    {IDS_PAGE, "Page %d"},
};

}  // namespace

// A new dialog, icon or string needs a row in one of these tables as well as its id.
QEL_MODULE_RESOURCES(kResources, kStrings);
