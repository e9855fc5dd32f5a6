// Qelcab's resources: its identification record, its version, its dialogs,
// the tree's drag cursors and its string table.
#include "dialogs.h"
#include "drag_cursors.h"
#include "org_strings.h"
#include "plat/dialog_template.h"
#include "plat/resources.h"

namespace {

using namespace org;
using namespace org::cursors;

// Builds the module's resources as constant data and gathers them in one table. Control lists
// become dialog templates, cursor images are paired with group records, and kResources ties each
// piece to the type and the id or name it is loaded by. The last line hands that table and the
// organizer's strings to the module. Ids are the link to the code that uses the dialogs, so a
// control id changed here must change there too.
constexpr auto kToolInfo = QelToolInfo(70, QEL_KIND_TOOL, 0, "Qelcab");
constexpr QelVersionDesc kVersionDesc = {
    {4, 0, 0, 1}, {4, 0, 0, 1}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora organizer"}, {"FileVersion", "4.0.0.1"},
     {"InternalName", "Qelcab"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

constexpr DWORD kModal = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// ES_AUTOHSCROLL lets the user type past the visible width; without it the box would stop
// accepting characters at its right edge.
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

// The entry dialogs share their controls: the old name (301), the edit
// (300), OK and Cancel.
constexpr QelDialogItemTemplate kNewFolderItems[] = {
    QelDlgText("Folder name:", 0xFFFF, 7, 8, 60, 8),
    QelDlgText("", kCtlEntryOldName, 70, 8, 120, 8),
    QelDlgControl("EDIT", "", kCtlEntryEdit, kEdit, 7, 20, 186, 12),
    QelDlgButton("OK", IDOK, 84, 40, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 143, 40, 50, 14),
};
// Uses the same control ids as the New Folder list, so one dialog procedure can serve both.
constexpr QelDialogItemTemplate kRenameItems[] = {
    QelDlgText("Old name:", 0xFFFF, 7, 8, 60, 8),
    QelDlgText("", kCtlEntryOldName, 70, 8, 120, 8),
    QelDlgControl("EDIT", "", kCtlEntryEdit, kEdit, 7, 20, 186, 12),
    QelDlgButton("OK", IDOK, 84, 40, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 143, 40, 50, 14),
};
// The old name gets a line of its own across the full width, which moves the edit and the buttons
// down and makes this dialog 20 units taller than the other two entry dialogs.
constexpr QelDialogItemTemplate kConflictItems[] = {
    QelDlgText("An item of this name is already in the folder:", 0xFFFF, 7, 6, 186, 8),
    QelDlgText("", kCtlEntryOldName, 7, 17, 186, 8),
    QelDlgText("New name:", 0xFFFF, 7, 30, 60, 8),
    QelDlgControl("EDIT", "", kCtlEntryEdit, kEdit, 7, 41, 186, 12),
    QelDlgButton("OK", IDOK, 84, 60, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 143, 60, 50, 14),
};
// ES_PASSWORD masks the typed characters. The prompt has an id of its own, unlike the 0xFFFF
// labels, so code can address it. Continue carries IDOK and so acts as the OK button.
constexpr QelDialogItemTemplate kPasswordItems[] = {
    QelDlgText("Please enter your password:", kCtlPasswordText, 7, 8, 186, 8),
    QelDlgControl("EDIT", "", kCtlPasswordEdit, kEdit | ES_PASSWORD, 7, 20, 186, 12),
    QelDlgButton("Continue", IDOK, 84, 40, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 143, 40, 50, 14),
};
// WS_GROUP starts a new group, and each automatic radio button clears only the others in its
// group. So All Folders and Open Folders Only form one choice, Full Text and Titles Only another.
// The flag on Match case ends the second group; without it the arrow keys would run on into the
// check box.
constexpr QelDialogItemTemplate kSearchItems[] = {
    QelDlgText("Find What:", 0xFFFF, 7, 9, 40, 8),
    QelDlgControl("EDIT", "", kCtlSearchText, kEdit, 50, 7, 140, 12),
    QelDlgCheck("All Folders", kCtlSearchAll, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 26, 80, 10),
    QelDlgCheck("Open Folders Only", kCtlSearchOpenOnly, BS_AUTORADIOBUTTON, 7, 38, 80, 10),
    QelDlgCheck("Full Text", kCtlSearchFullText, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 95, 26, 70, 10),
    QelDlgCheck("Titles Only", kCtlSearchTitles, BS_AUTORADIOBUTTON, 95, 38, 70, 10),
    QelDlgCheck("Match case", kCtlSearchMatchCase, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 7, 52, 80, 10),
    QelDlgButton("&Find Next", IDOK, 198, 6, 50, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("&Cancel", IDCANCEL, 198, 24, 50, 14),
};

// Sizes are in dialog units and follow the controls: Cancel ends at 143 + 50 = 193 across and 40 +
// 14 = 54 down, and a margin of 7 gives 200 by 61. Moving a control means working these out again.
const QelDialogTemplate kNewFolder = QelDialogOf("New Folder", 0, 0, 200, 61, kNewFolderItems, kModal, "MS Sans Serif", 8);
const QelDialogTemplate kRename = QelDialogOf("Rename", 0, 0, 200, 61, kRenameItems, kModal, "MS Sans Serif", 8);
const QelDialogTemplate kConflict =
    QelDialogOf("Name Conflict", 0, 0, 200, 81, kConflictItems, kModal, "MS Sans Serif", 8);
const QelDialogTemplate kPassword = QelDialogOf("Qelora", 0, 0, 200, 61, kPasswordItems, kModal, "MS Sans Serif", 8);
// Leaves out DS_MODALFRAME, which the other four dialogs get through kModal.
const QelDialogTemplate kSearch =
    QelDialogOf("Search", 0, 0, 255, 68, kSearchItems, WS_POPUP | WS_CAPTION | WS_SYSMENU, "MS Sans Serif", 8);

constexpr auto kDragImage = Image(kPage, 0, 0);
constexpr auto kMultDragImage = Image(kPages, 0, 0);
// The copy cursors are the plain shapes with kPlus combined in, so a change to kPage or kPages
// shows in both forms.
constexpr auto kDragCopyImage = Image(kPage | kPlus, 0, 0);
constexpr auto kMultDragCopyImage = Image(kPages | kPlus, 0, 0);
constexpr auto kNotImage = Image(kBarred, 16, 16);
// The number given to Group is the id of the cursor image it refers to, and must match the
// QEL_RT_CURSOR rows below: 3 here would show the copy image for a plain drag.
constexpr auto kDragGroup = Group(1);
constexpr auto kMultDragGroup = Group(2);
constexpr auto kDragCopyGroup = Group(3);
constexpr auto kMultDragCopyGroup = Group(4);
constexpr auto kNotGroup = Group(5);

// Cursors take two rows each: code loads the group by name, such as "DRAGCUR", and the group leads
// to the image by number. Dropping either row breaks that cursor.
const QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
    QelResource(QEL_RT_DIALOG, kDlgNewFolder, kNewFolder),
    QelResource(QEL_RT_DIALOG, kDlgRename, kRename),
    QelResource(QEL_RT_DIALOG, kDlgSearch, kSearch),
    QelResource(QEL_RT_DIALOG, kDlgNameConflict, kConflict),
    QelResource(QEL_RT_DIALOG, kDlgPassword, kPassword),
    QelResource(QEL_RT_CURSOR, 1, kDragImage),
    QelResource(QEL_RT_CURSOR, 2, kMultDragImage),
    QelResource(QEL_RT_CURSOR, 3, kDragCopyImage),
    QelResource(QEL_RT_CURSOR, 4, kMultDragCopyImage),
    QelResource(QEL_RT_CURSOR, 5, kNotImage),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "DRAGCUR", kDragGroup),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "MULTDRAGCUR", kMultDragGroup),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "DRAGCOPYCUR", kDragCopyGroup),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "MULTDRAGCOPYCUR", kMultDragCopyGroup),
    QelNamedResource(QEL_RT_GROUP_CURSOR, "NOTCUR", kNotGroup),
};

}  // namespace

// Stands outside the unnamed namespace, at global scope, and passes the string array from
// org_strings.h itself, so a row added there needs no change here.
QEL_MODULE_RESOURCES(kResources, org::kOrgStrings);
