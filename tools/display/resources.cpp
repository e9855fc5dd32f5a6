// Qelview's resources: its identification (tool 17), its version, its
// cursors, its dialogs and its strings.
#include "cursor_images.h"
#include "plat/dialog_template.h"
#include "win/controls.h"
#include "plat/resources.h"

namespace {

using namespace cursor_images;

constexpr auto kToolInfo = QelToolInfo(17, QEL_KIND_TOOL, 0, "Qelview");
constexpr QelVersionDesc kVersionDesc = {
    {1, 0, 0, 1}, {1, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora display tool"}, {"FileVersion", "1.0.0.1"},
     {"InternalName", "Qelview"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

constexpr auto kModalImage = BuildImage(kHourglass, 16, 16);
constexpr auto kDragImage = BuildImage(kArrowPlus, 0, 0);
constexpr auto kNotImage = BuildImage(kNoEntry, 16, 16);
constexpr auto kHandImage = BuildImage(kHand, 11, 2);
constexpr auto kModalGroup = BuildGroup(1);
constexpr auto kDragGroup = BuildGroup(2);
constexpr auto kNotGroup = BuildGroup(3);
constexpr auto kHandGroup = BuildGroup(4);

// The Select Icon dialog of favourite-place buttons.
constexpr QelDialogItemTemplate kSelectIconItems[] = {
    QelDlgText("Choose a Custom Icon and enter a one to eight character label for your Favorite Place. To remove an "
               "icon use the right mouse button to click the icon and select 'Remove from Toolbar'.",
               110, 7, 7, 186, 34),
    QelDlgControl("LISTBOX", "", 107,
                  WS_BORDER | WS_TABSTOP | WS_HSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_MULTICOLUMN |
                      LBS_NOINTEGRALHEIGHT,
                  7, 44, 186, 30),
    QelDlgText("&Label (required):", 109, 7, 80, 70, 8),
    QelDlgControl("EDIT", "", 108, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 80, 78, 60, 12),
    QelDlgButton("OK", IDOK, 40, 98, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 110, 98, 50, 14),
};
constexpr QelDialogTemplate kSelectIcon = QelDialogOf("Select Icon", 0, 0, 200, 118, kSelectIconItems,
                                                      DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                                      "MS Sans Serif", 8);

// The Find in Top Window dialog (modeless).
constexpr QelDialogItemTemplate kFindItems[] = {
    QelDlgText("Type a word or phrase below and click \"Find\". Click \"Find\" again to find additional occurrences "
               "of your search word(s).",
               104, 7, 7, 200, 24),
    QelDlgText("Enter &word(s):", 105, 7, 36, 60, 8),
    QelDlgControl("EDIT", "", 102, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 70, 34, 137, 12),
    QelDlgControl("BUTTON", "Match &case", 103, WS_TABSTOP | BS_AUTOCHECKBOX, 7, 52, 80, 10),
    QelDlgButton("&Find", IDOK, 40, 68, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 95, 68, 50, 14),
    QelDlgButton("&Help", 111, 150, 68, 50, 14),
};
constexpr QelDialogTemplate kFind = QelDialogOf("Find in Top Window", 0, 0, 214, 88, kFindItems,
                                                WS_POPUP | WS_CAPTION | WS_SYSMENU, "MS Sans Serif", 8);

// The percent dialog of the picture's zoom.
constexpr QelDialogItemTemplate kPercentItems[] = {
    QelDlgText("Enter &percent to scale image:", 102, 7, 7, 110, 8),
    QelDlgControl("EDIT", "", 101, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 120, 5, 40, 12),
    QelDlgButton("OK", IDOK, 30, 26, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 90, 26, 50, 14),
};
constexpr QelDialogTemplate kPercent = QelDialogOf("Other...", 0, 0, 170, 46, kPercentItems,
                                                   DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                                   "MS Sans Serif", 8);

constexpr QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
    QelResource(QEL_RT_CURSOR, 1, kModalImage),
    QelResource(QEL_RT_CURSOR, 2, kDragImage),
    QelResource(QEL_RT_CURSOR, 3, kNotImage),
    QelResource(QEL_RT_CURSOR, 4, kHandImage),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "MODAL_CURSOR", kModalGroup),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "DRAGCUR", kDragGroup),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "NOTCUR", kNotGroup),
    QelResource(QEL_RT_GROUP_CURSOR, 104, kHandGroup),
    QelResource(QEL_RT_DIALOG, 10000, kFind),
    QelResource(QEL_RT_DIALOG, 10001, kSelectIcon),
    QelResource(QEL_RT_DIALOG, 10002, kPercent),
};

constexpr QelStringEntry kStrings[] = {
    {25001, "This document contains too many tab stops.  Documents can include up to 15 tab stops.<m>Too many RUK91 tab "
            "stops in field.  Documents can include up to 15 tab stops."},
    {25002, "An error has occurred.  Please try again later.<m>Could not create Image Structure.  "},
    {25003, "An error has occurred.  Please try again later.<m>No previous object for MAN_START_SIBLING.  "},
    {25004, "An error has occurred.  Please try again later.<m>Ignoring independent within independent.  "},
    {25005, "An error has occurred.  Please try again later.<m>Preset title limited to 128 characters."},
    {25006, "An error has occurred.  Please try again later.<m>Preset URL limited to 256 characters."},
    {25007, "An error has occurred.  Please close other programs running on your computer, then try again.   If the "
            "problem persists, exit and close QEL, then restart the QEL program.  You may also need to restart "
            "your\\computer.<m>Invalid timer start request.  "},
    {25008, "You have reached the open-window limit.  Please close some of the open windows before proceeding."},
    {25009, "We're sorry!"},
    {25010, "%s's %s"},
    {25011, "%s for %s"},
    {25012, "An error has occurred. Please try again later.<m>Could not create a secure field."},
    {25013, "Check out %s"},
    {25014, "Click here: %s"},
    {25015, "Favorite Places"},
    {25016, "New User"},
    {25017, "Existing Member"},
    {25030, "Image Error"},
    {25031, "Image Open"},
    {25032, "An error has occurred due to low memory. Please close other programs running on your computer, then try "
            "again. If the problem persists, exit and close Qel, then  restart the Qel program.<m>Your computer cannot "
            "display this image."},
    {25040, "Text"},
    {25041, "Graphic"},
    {25042, "You cannot save this image in the selected format.  Please select another format (JPG, GIF, ZIQ, or BMP)."},
    {25043, "An error has occurred.  Please try again later.<m>GetSelectedListItem address is 0. "},
    {25044, "This file is too large to open using QEL. Please open this file using another application."},
    {25045, "The file may not be supported by QEL.  QEL will try to open it as a text file if you choose to continue."},
    {25046, "This character is not allowed."},
    {25055, "An error has occurred due to low memory. Please close other programs running on your computer, then try "
            "again. If the problem persists, exit and close Qel, then restart the Qel program.<m>Allocation failed in "
            "DoAppendData."},
    {25056, "The text entered was not found.<c>"},
    {25060, "An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "InitMenuSystem: GetMenu on frame window failed.  "},
    {25061, "An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "MenuHandleCommand: Unknown menu object.  "},
    {25062, " An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "MenuMeasureItem: Unknown menu object.  "},
    {25063, " An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "MenuDrawItem: Unknown menu object.  "},
    {25064, " An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "RenderMenu: ModifyMenu failed.  "},
    {25065, " An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "DrawMenuTree: No parent.  "},
    {25066, " An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "DrawMenuTree: No grandparent/null grandparent hMenu.  "},
    {25067, " An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "DrawMenuTree: ModifyMenu failed.  "},
    {25068, " An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "DrawMenuTree: InsertMenu failed.  "},
    {25069, " An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "UnrenderMenu: DeleteMenu failed: %s.  "},
    {25070, " An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart the Qel program.<m>"
            "FormatMenuItemText: Menu item with no title.  "},
    {25080, "\tCtrl+"},
    {25081, "\tShift+"},
    {25082, "More Favorites..."},
    {25083, "(Empty)"},
    {25085, "Untitled"},
    {25086, "An error has occurred.  If you receive this message repeatedly, please exit and close Qel, then restart "
            "the Qel program.<m>Attempt to create control in an unrendered window.  "},
    {25087, "The text limit for this window has been reached.  Additional text will be ignored."},
    {25090, "\"%s\" has changed.  Do you want to save it?<c>"},
    {25091, "This feature is not available when you are signed on using the Guest feature.<c>"},
    {25092, "Drop"},
    {25093, "The shortcut could not be made on the desktop."},
    {25094, "Do you want to add this window to Favorite Places?"},
    {25100, "Qelora"},
    {25110, "Are you sure you want to delete this item from the toolbar?<c>"},
    {25111, "Are you sure you want to add this item to a group?"},
    {25112, "This item is from a group and can only be added to another group."},
    {25113, "Some of the toolbar changes you've made cannot be stored.  Changes will be active for this session only."},
    {25114, "The change you are making cannot be stored.  Changes will be active for this session only.  Do you want "
            "to continue?"},
    {25115, "Hide"},
    {25116, "Show"},
    {25117, "Anchor"},
    {25118, "Unanchor"},
    {25119, "This item is already on the toolbar.  Items can only be added to the toolbar once."},
    {25120, "That mail is not longer available or is not accessible to this account."},
    {25121, "Remove from Toolbar"},
    {25122, "Toolbar - Move to Top"},
    {25123, "Toolbar - Move to Bottom"},
    {25124, "Adding an item will make the toolbar too large for the screen.  To add this item, please delete another "
            "by clicking on it with the right mouse button."},
    {25125, "Adding an item will make the toolbar too large for the screen"},
    {25130, "Qel: "},
    {25131, "Type Keyword or Web Address here and click Go"},
    {25140, "An  error has occurred. Please try again later.<m>QEL Error Code: This button style must be in a List."},
    {25150, "Please use a number between 1 and 999"},
    {26000, "ENGLISH"},
    {26001, "French"},
    {26002, "German"},
    {26003, "Italian"},
    {26004, "Dutch"},
    {26005, "Swedish"},
    {26006, "Spanish"},
    {26007, "Danish"},
    {26008, "Portuguese"},
    {26009, "Norwegian"},
    {26011, "Japanese"},
    {26013, "Finnish"},
    {26015, "Icelandic"},
    {26019, "Chinese (traditional chars.)"},
    {26023, "Korean"},
    {26033, "Chinese (simplified chars.)"},
};

}  // namespace

QEL_MODULE_RESOURCES(kResources, kStrings);
