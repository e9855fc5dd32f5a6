// Qelbridge's resources: its identification (tool 76), its version, its
// dialogs with their pictures, and its strings.
#include <array>

#include "dialogs.h"
#include "plat/dialog_template.h"
#include "plat/resources.h"
#include "win/controls.h"
#include "win/user.h"

namespace {

// Builds the module's resources as constant data in the source instead of a resource script.
// Picture computes the bitmaps at compile time from small colour functions, and the dialogs are
// arrays of items wrapped into templates. kResources pairs these blocks with their types and ids,
// kStrings pairs texts with numbers, and the closing macro takes both tables. Other code reaches
// the contents by id, so ids and string numbers must stay in step with their users.
constexpr auto kToolInfo = QelToolInfo(76, QEL_KIND_TOOL, 2, "Qelbridge");
// The version stands here twice as four numbers and once as text, and nothing ties them together,
// so a new version must change the three places.
constexpr QelVersionDesc kVersionDesc = {
    {4, 0, 0, 0}, {4, 0, 0, 0}, VFT_DLL,
    {{"CompanyName", "Qelora"}, {"FileDescription", "Qelora external interface tool"}, {"FileVersion", "4.0.0.0"},
     {"InternalName", "Qelbridge"}}};
QEL_VERSION_BYTES(kVersion, kVersionDesc);

// A small 24-bit packed DIB (rows bottom-up, blue, green, red) drawn by a
// colour function of (x, y) counted from the top-left.
template <int W, int H, typename Colour>
constexpr std::array<BYTE, 40 + W * H * 3> Picture(Colour colour) {
  // A DIB row must fill a multiple of 4 bytes. Widths 32 and 16 give 96 and 48, so no padding code
  // is needed; a width of 10 would give 30 and is refused at compile time.
  static_assert((W * 3) % 4 == 0, "rows without padding");
  std::array<BYTE, 40 + W * H * 3> b{};
  // Stores a number low byte first, as the bitmap header wants it: 40 becomes 28 00 00 00 in hex.
  auto put32 = [&](int at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  // The header's own size, then width and height. The positive height is what tells Windows that
  // the rows run from the bottom up.
  put32(0, 40);
  put32(4, W);
  put32(8, H);
  // One plane and 24 bits per pixel. Both are 16-bit fields whose high byte is already zero, and
  // the zeros left in the other header fields mean, among other things, an uncompressed picture.
  b[12] = 1;
  b[14] = 24;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const DWORD rgb = colour(x, y);
      // Flips the rows, since the colour function counts y from the top. In a 16 by 16 picture the
      // top-left pixel lands at 40 + 15 * 16 * 3 = 760 and the bottom-left one at 40, right behind
      // the header.
      const int at = 40 + ((H - 1 - y) * W + x) * 3;
      // The lowest byte of the colour is blue and goes first: 0xF0D060 is stored as 60 D0 F0.
      b[at] = static_cast<BYTE>(rgb);
      b[at + 1] = static_cast<BYTE>(rgb >> 8);
      b[at + 2] = static_cast<BYTE>(rgb >> 16);
    }
  }
  return b;
}

// Written as 0xRRGGBB, the order Picture takes apart; a Windows COLORREF has red and blue the
// other way round.
constexpr DWORD kGrey = 0xC0C0C0, kDark = 0x404040, kYellow = 0xF0D060, kBlue = 0x2050C0, kWhite = 0xFFFFFF;

// A box with an arrow going into it: the installer's picture.
constexpr auto kInstallPicture = Picture<32, 32>([](int x, int y) -> DWORD {
  // The first match wins, so the order of the tests decides what lies on top. The box covers
  // columns 4 to 27 and rows 14 to 29, with a dark edge one pixel wide.
  if (y >= 14 && y <= 29 && x >= 4 && x <= 27) return x == 4 || x == 27 || y == 29 || y == 14 ? kDark : kYellow;
  if (x >= 14 && x <= 17 && y >= 2 && y <= 12) return kBlue;
  // The arrow's head narrows by one pixel on both sides per row: columns 10 to 21 at row 8, down
  // to 14 to 17 at row 12, where it is as wide as the shaft.
  if (y >= 8 && y <= 12 && x >= 10 + (y - 8) && x <= 21 - (y - 8)) return kBlue;
  return kGrey;
});
constexpr auto kDrivePicture = Picture<16, 16>([](int x, int y) -> DWORD {
  // The edge is dark at the left, right and bottom only, and the single green pixel at (12, 8) is
  // the drive's lamp.
  if (y >= 5 && y <= 11 && x >= 1 && x <= 14) return y == 11 || x == 1 || x == 14 ? kDark : (x == 12 && y == 8 ? 0x00C000 : kGrey);
  return kWhite;
});
constexpr auto kFolderPicture = Picture<16, 16>([](int x, int y) -> DWORD {
  // The tab, rows 3 and 4, sits directly on the folder's body, which starts at row 5.
  if (y >= 3 && y <= 4 && x >= 1 && x <= 6) return kYellow;
  if (y >= 5 && y <= 13 && x >= 1 && x <= 14) return y == 13 || x == 1 || x == 14 ? kDark : kYellow;
  return kWhite;
});

// Shared by the three dialogs below, so a change here alters them all.
constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Windows moves the Tab key through the controls in the order of this array. The Ok button has an
// id of its own rather than IDOK, so the dialog's code must look for that one, while Cancel uses
// the standard id that the Escape key also sends.
const QelDialogItemTemplate kInstallItems[] = {
    QelDlgText("Qelora is about to install %s on your system. Please verify the installation location below.\n\n"
               "If you wish to change the installation location, click the Change button.",
               IDC_INSTALL_TEXT, 40, 6, 200, 48),
    QelDlgControl("EDIT", "", IDC_INSTALL_FOLDER, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 10, 60, 230, 12),
    QelDlgButton("&Change", IDC_INSTALL_CHANGE, 10, 80, 60, 14),
    QelDlgButton("&Ok", IDC_INSTALL_OK, 110, 80, 60, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 180, 80, 60, 14),
};
// Positions and sizes are in dialog units, which Windows derives from the font, so another font or
// point size rescales the whole dialog.
const QelDialogTemplate kInstallDialog =
    QelDialogOf("QEL Installer 1.0", 0, 0, 250, 102, kInstallItems, kDialogStyle, "MS Sans Serif", 8);

// Both lists are drawn by their owner but keep their strings themselves, so the drawing code can
// ask them for an item's text. Without LBS_NOTIFY the dialog would hear of no selection or double
// click. The drive box reaches 114 + 80 = 194, past the dialog's height of 136, because the height
// of a drop-down list includes its opened part.
const QelDialogItemTemplate kLocationItems[] = {
    QelDlgText("", IDC_LOCATION_PATH, 8, 6, 200, 10),
    QelDlgControl("LISTBOX", "", IDC_LOCATION_FOLDERS,
                  WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 8, 20, 150,
                  90),
    QelDlgControl("COMBOBOX", "", IDC_LOCATION_DRIVES,
                  WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 8, 114, 150, 80),
    QelDlgButton("OK", IDOK, 168, 20, 56, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 168, 38, 56, 14),
    QelDlgButton("Create &Dir", IDC_LOCATION_CREATE, 168, 56, 56, 14),
};
const QelDialogTemplate kLocationDialog =
    QelDialogOf("Change Install Location", 0, 0, 232, 136, kLocationItems, kDialogStyle, "MS Sans Serif", 8);

// ES_AUTOHSCROLL lets the member type a name wider than the 160 units of the box.
const QelDialogItemTemplate kCreateDirItems[] = {
    QelDlgText("Name of the new directory:", 100, 8, 8, 160, 10),
    QelDlgControl("EDIT", "", IDC_CREATE_NAME, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 8, 20, 160, 12),
    QelDlgButton("OK", IDOK, 50, 40, 56, 14, BS_DEFPUSHBUTTON),
    QelDlgButton("Cancel", IDCANCEL, 112, 40, 56, 14),
};
const QelDialogTemplate kCreateDirDialog =
    QelDialogOf("Create a new Directory", 0, 0, 176, 62, kCreateDirItems, kDialogStyle, "MS Sans Serif", 8);

// A dialog or picture defined above becomes part of the module only through an entry here. The
// tool information is the one entry found by a name instead of a number.
const QelResourceEntry kResources[] = {
    QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
    QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
    QelResource(QEL_RT_DIALOG, IDD_INSTALL, kInstallDialog),
    QelResource(QEL_RT_DIALOG, IDD_CHANGE_LOCATION, kLocationDialog),
    QelResource(QEL_RT_DIALOG, IDD_CREATE_DIR, kCreateDirDialog),
    QelResource(QEL_RT_BITMAP, IDB_INSTALL, kInstallPicture),
    QelResource(QEL_RT_BITMAP, IDB_DRIVE, kDrivePicture),
    QelResource(QEL_RT_BITMAP, IDB_FOLDER, kFolderPicture),
};

// The numbers are the keys, and gaps between them are harmless. Arguments must match the
// placeholders in kind and order: 4083 takes a long and then a text, so 5 with 4080 gives "About 5
// minutes to download." Some entries are fragments whose blanks matter: 1026 starts with one
// because a name goes in front, and 1037 ends with one so that 1038 or a name can follow.
constexpr QelStringEntry kStrings[] = {
    {1002, "Notice"},
    {1003, "Error"},
    {1006, "The installation has been cancelled."},
    {1009, "An error has occurred. We cannot continue with the installation of this product.  Please try downloading the "
           "application again."},
    {1010, "An error has occurred due to low memory.  Please close other programs running on your computer, then try "
           "again.  If the problem persists, exit and close QEL, then restart the QEL program.  You may also need to "
           "restart your computer."},
    {1011, "An error has occurred because the file is damaged.  Please try downloading the application again."},
    {1012, "An error occurred when trying to unzip the application.  This may be due to low hard drive space.  Please "
           "free some space, then try again."},
    {1013, "An error occurred when trying to unzip the application.  This may be due to low hard drive space.  Please "
           "free some space, then try again."},
    {1014, "An error occurred while trying to open the file.  Please download the application again."},
    {1015, "That application is not installed."},
    {1016, "QEL was unable to uninstall the selected application.  The feature is unavailable."},
    {1017, "Please select the folder where %s is located."},
    {1018, "The file used to execute '%s' was not found in the folder you selected.  Proceed anyway?"},
    {1019, "The file could not be found. "},
    {1020, "Would you like to try to locate the file?  If you cannot locate it, please download the application again "
           "and note the location."},
    {1021, "The file could not be found."},
    {1023, "An error occured.  The Install Wizard could not be opened.  Please restart your computer, then try again."},
    {1024, "There is not enough space on the drive where QEL is located.  Please free some space, then try again."},
    {1025, "This operation could not be completed due to low space on your hard drive.  Please free space, then try "
           "again."},
    {1026, " must be downloaded, but this download cannot be performed because there is another download in progress.  "
           "Do you want to cancel the current download and proceed to download this application?"},
    {1030, "The selected directory is not available.  Please select another directory, then try again."},
    {1031, "An update to %s is required. Would you like to download this update now?"},
    {1032, "The application could not be launched due to low memory.  Please close other programs running on your "
           "computer, then try again."},
    {1037, "Unable to launch "},
    {1038, "the application."},
    {1040, "An error occurred while installing the file.  The file will be deleted.  Please download the application "
           "again."},
    {1050, "  0K"},
    {1051, "< 1K"},
    {1055, "The path you have designated is invalid.  Please try again."},
    {1056, "The path directory '%s' does not exist. Do you want to create it?"},
    {1057, "The specified path could not be created. Please check it and try again."},
    {4021, "You cannot use this feature with the Guest or New User Screenname selections. This is only available to "
           "registered screennames."},
    {4022, "Download Manager"},
    {4024, "You cannot upload a file at this time."},
    {4025, "File Transfer"},
    {4026, "You cannot download another file at this time."},
    {4027, "You have already started downloading this file, Do you wish to continue the download?"},
    {4028, "Sorry, this feature is not available when signed on as a Guest."},
    {4032, "You cannot view that graphic while you are downloading a file."},
    {4034, "You do not have enough disk space to continue."},
    {4035, "You do not have enough disk space to receive this file."},
    {4036, "You cannot transfer a file with a length of zero"},
    {4037, "An error encountered trying to open the file %s caused the download to fail."},
    {4041, "An error encountered trying to write to the file %s caused the download to fail. The partial file has been "
           "removed."},
    {4045, "No files selected."},
    {4071, "%s was renamed to %s due to filename conflict."},
    {4079, "Selected file size: %s. %s"},
    {4080, "to download"},
    {4081, "Less than a minute %s."},
    {4082, "About 1 minute %s."},
    {4083, "About %ld minutes %s."},
    {4084, "Calculating Transfer Time"},
};

}  // namespace

// Stands last because both tables must be complete, and they lie in an unnamed namespace that
// other source files cannot reach.
QEL_MODULE_RESOURCES(kResources, kStrings);
