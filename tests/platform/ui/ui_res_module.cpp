// A module with the menu, accelerator, dialog and cursor resources that the
// menu, accelerator, dialog and cursor tests load by name and by id.
#include "plat/dialog_template.h"
#include "plat/menu_template.h"
#include "plat/resources.h"
#include "windows.h"

namespace {

constexpr QelMenuItemTemplate kFile[] = {
    QelMenuItem("&New\tCtrl+N", 100),
    QelMenuItem("&Open...", 101),
    QelMenuSeparator(),
    QelMenuItem("E&xit", 102, MF_GRAYED),
};
constexpr QelMenuItemTemplate kRecent[] = {
    QelMenuItem("&1 first", 110),
    QelMenuItem("&2 second", 111, MF_CHECKED),
};
constexpr QelMenuItemTemplate kEdit[] = {
    QelMenuItem("&Copy", 200),
    QelMenuPopup("&Recent", kRecent),
};
constexpr QelMenuItemTemplate kBar[] = {
    QelMenuPopup("&File", kFile),
    QelMenuPopup("&Edit", kEdit),
};
constexpr QelMenuTemplate kMainMenu = QelMenuOf(kBar);

constexpr ACCEL kKeys[] = {
    {FVIRTKEY | FCONTROL, 'N', 100},
    {FVIRTKEY | FSHIFT, VK_F5, 573},
};
constexpr QelAccelTemplate kMainKeys = QelAccelOf(kKeys);

constexpr QelDialogItemTemplate kAskItems[] = {
    QelDlgText("&Name:", 100, 7, 9, 30, 8),
    QelDlgButton("OK", IDOK, 40, 30, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 95, 30, 50, 14),
};
constexpr QelDialogTemplate kAsk =
    QelDialogOf("Ask", 10, 10, 150, 50, kAskItems,
                DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, "DejaVu Sans", 8);

// A cursor group: its bytes are not read, only found.
constexpr uint8_t kCursorGroup[6] = {0, 0, 2, 0, 0, 0};

constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_GROUP_CURSOR, "GRAB", kCursorGroup),
    QelResource(QEL_RT_GROUP_CURSOR, 9, kCursorGroup),
    QelNamedResource(QEL_RT_MENU, "MAINMENU", kMainMenu),
    QelResource(QEL_RT_MENU, 7, kMainMenu),
    QelNamedResource(QEL_RT_ACCELERATOR, "MAINKEYS", kMainKeys),
    QelNamedResource(QEL_RT_DIALOG, "ASK", kAsk),
};

}  // namespace

QEL_MODULE_RESOURCES_NO_STRINGS(kResources);
