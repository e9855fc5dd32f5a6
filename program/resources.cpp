// Qelmain's resources: identification (tool 28, the program), version,
// the window menu, the accelerators, the low-disk dialog, the icon, the
// splash pictures and the program's strings.
#include "app_icon.h"
#include "plat/dialog_template.h"
#include "plat/menu_template.h"
#include "plat/resources.h"
#include "program_internal.h"
#include "splash_picture.h"

namespace {

constexpr auto kToolInfo = QelToolInfo(28, QEL_KIND_PROGRAM, 0, "Qelmain");
constexpr QelVersionDesc kVersionDesc = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_APP,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora client"}, {"FileVersion", "1.0.0.1"},
     {"InternalName", "Qelmain"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

const QelMenuItemTemplate kWindowItems[] = {
    QelMenuItem("&Cascade\tShift+F5", 573),
    QelMenuItem("&Tile\tShift+F4", 572),
    QelMenuItem("Arrange &Icons", 575),
    QelMenuItem("Close &All Except Front", 576),
    QelMenuSeparator(),
    QelMenuItem("A&dd Top Window to Favorite Places\tCtrl++", 1216),
    QelMenuItem("&Remember Window Size Only", 1213),
    QelMenuItem("R&emember Window Size and Position", 1212),
    QelMenuItem("&Forget Window Size and Position", 1214),
};
// The session: the member's Stashery (what was filed, read offline too),
// and signing off, which ends the connection the member signed on with.
const QelMenuItemTemplate kSessionItems[] = {
    QelMenuItem("&Stashery", IDM_STASHERY),
    QelMenuSeparator(),
    QelMenuItem("Sign &Off", IDM_SIGN_OFF),
};
const QelMenuItemTemplate kMenuBar[] = {QelMenuPopup("&Qelora", kSessionItems), QelMenuPopup("&Window", kWindowItems)};
const QelMenuTemplate kMenu = QelMenuOf(kMenuBar);

const ACCEL kKeys[] = {
    {FVIRTKEY | FSHIFT, VK_F5, 573},
    {FVIRTKEY | FSHIFT, VK_F4, 572},
    {FVIRTKEY | FCONTROL | FALT, VK_F12, 65535},
    {FVIRTKEY | FCONTROL, VK_ADD, 1216},
    {FVIRTKEY | FCONTROL | FSHIFT, 0xBB, 1216},
};
const QelAccelTemplate kAccelerators = QelAccelOf(kKeys);

constexpr auto kSplashPicture = splash_picture::Build();
constexpr auto kIconImage = app_icon::BuildImage();
constexpr auto kIconGroup = app_icon::BuildGroup();

const QelDialogItemTemplate kLowDiskItems[] = {
    QelDlgText("Qelora has detected that your hard drive is low on free disk space.", IDC_LOW_DISK_TEXT1, 10, 8,
               210, 18),
    QelDlgText("You may want to make more space available before continuing to use Qelora for Windows.",
               IDC_LOW_DISK_TEXT2, 10, 30, 210, 18),
    QelDlgButton("&Continue", IDC_LOW_DISK_CONTINUE, 50, 56, 60, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("E&xit Qelora", IDC_LOW_DISK_EXIT, 120, 56, 60, 14),
};
const QelDialogTemplate kLowDisk = QelDialogOf("Qelora", 0, 0, 230, 78, kLowDiskItems,
                                               DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                               "MS Sans Serif", 8);

const QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
    QelNamedResource(QEL_RT_MENU, "QCMENU", kMenu),
    QelNamedResource(QEL_RT_ACCELERATOR, "QACCELERATORS", kAccelerators),
    QelResource(QEL_RT_BITMAP, 100, kSplashPicture),
    QelResource(QEL_RT_BITMAP, 101, kSplashPicture),
    QelResource(QEL_RT_ICON, app_icon::kImageId, kIconImage),
    QelResource(QEL_RT_GROUP_ICON, IDI_APP, kIconGroup),
    QelResource(QEL_RT_DIALOG, IDD_LOW_DISK, kLowDisk),
};

const QelStringEntry kStrings[] = {
    {302, "Unable to unregister the child window class."},
    {303, "Unable to unregister the toolbar window class."},
    {304, "Qelora"},
    {305, "Your hard drive is low on space.  Please free some space before continuing."},
    {401, "There is not enough memory to continue.  Close other applications and try again."},
    {501, "Opening QEL..."},
    {504, "Starting QEL..."},
    {505, "Your account was signed off when your computer was put into Suspend mode."},
};

}  // namespace

QEL_MODULE_RESOURCES(kResources, kStrings);
