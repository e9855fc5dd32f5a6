// The member's dialogs: confirming or changing the install folder (101),
// picking a folder (109), making a subfolder (1006), and finding a program
// that is not where it was installed.
#include <cstdio>
#include <cstring>

#include "bridge_internal.h"
#include "dialogs.h"
#include "qel/file_util.h"
#include "qel/msgbox.h"

namespace qelbridge {

namespace {

// A COLORREF holds blue in its high byte (0x00BBGGRR), so this is a dark blue.
constexpr COLORREF kFolderTextColour = 0x800000;

// Lives on InstallDialog's stack for the whole modal call; InstallProc reaches it through
// DWLP_USER and writes folder only on OK.
struct InstallArgs {
  std::string title;
  std::string folder;
};

// The same arrangement for PickFolderDialog and LocationProc: folder goes in as the starting place
// and comes back as the choice.
struct LocationArgs {
  std::string caption;
  std::string folder;
  bool hideCreate;
};

// Half of the leftover space goes on each side: a 400 by 300 dialog on a 1920 by 1080 desktop
// lands at (760, 390).
void CentreOnDesktop(HWND dialog) {
  RECT r, desk;
  GetWindowRect(dialog, &r);
  GetWindowRect(GetDesktopWindow(), &desk);
  const int w = r.right - r.left, h = r.bottom - r.top;
  SetWindowPos(dialog, nullptr, (desk.right - desk.left - w) / 2, (desk.bottom - desk.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
}

// Text longer than the buffer is cut to MAX_PATH - 1 characters; an empty control gives an empty
// string.
std::string ItemText(HWND dialog, int id) {
  char text[MAX_PATH] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

// A square picture of the tool's resources drawn at (x, y).
void DrawPicture(HDC dc, int bitmapId, int x, int y, int side) {
  HBITMAP picture = LoadBitmap(g.module, MAKEINTRESOURCE(bitmapId));
  // Without its picture the line or dialog is still usable, so nothing is drawn and the caller
  // carries on.
  if (picture == nullptr) return;
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, picture);
  BitBlt(dc, x, y, side, side, source, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while a DC holds it, so the old one is selected back before the DC
  // and the picture are freed.
  SelectObject(source, old);
  DeleteDC(source);
  DeleteObject(picture);
}

// An owner-drawn line of the drive combo or the folder list: its picture,
// then its text.
void DrawLine(const DRAWITEMSTRUCT* d, int bitmapId) {
  // Windows sends item -1 when the list is empty and only the focus is to be shown; there is no
  // text to fetch then.
  if (d->itemID == static_cast<UINT>(-1)) return;
  char text[MAX_PATH] = {};
  SendMessage(d->hwndItem, d->CtlType == ODT_COMBOBOX ? CB_GETLBTEXT : LB_GETTEXT, d->itemID,
              reinterpret_cast<LPARAM>(text));
  const bool selected = (d->itemState & ODS_SELECTED) != 0;
  FillRect(d->hDC, &d->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  DrawPicture(d->hDC, bitmapId, d->rcItem.left + 2, d->rcItem.top, 16);
  SetBkMode(d->hDC, TRANSPARENT);
  SetTextColor(d->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  // The text starts at 22: a margin of 2, the picture's 16, and a gap of 4.
  TextOut(d->hDC, d->rcItem.left + 22, d->rcItem.top + 1, text, static_cast<int>(strlen(text)));
}

// Makes a subfolder of the process's current directory, which LocationProc keeps at the folder on
// show. Ends with 1 when the folder was made and 2 on cancel.
INT_PTR CALLBACK CreateDirProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      CentreOnDesktop(dialog);
      return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(GetStockObject(LTGRAY_BRUSH));
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* name = reinterpret_cast<std::string*>(GetWindowLongPtr(dialog, DWLP_USER));
        *name = ItemText(dialog, IDC_CREATE_NAME);
        // The name is joined to the current directory by Windows itself, so a drive, a root or
        // ".." would create the folder elsewhere. On a refusal the dialog stays open for another
        // name.
        if (!IsPlainRelative(*name, false) || !CreateDirectory(name->c_str(), nullptr)) {
          Box(Text(1055), 1002, MB_OK);
          return TRUE;
        }
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 2);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// Lists the folders of the current folder of the location dialog.
bool ListFolders(HWND dialog) {
  // DlgDirList may write to the mask, so it has to be an array and not a literal. With no path in
  // it, the current directory is listed, and its name is put in IDC_LOCATION_PATH.
  char mask[MAX_PATH] = "*.*";
  if (DlgDirList(dialog, mask, IDC_LOCATION_FOLDERS, IDC_LOCATION_PATH, DDL_DIRECTORY | DDL_EXCLUSIVE) == 0) {
    return Box(Text(1030), 1002, MB_RETRYCANCEL) == IDRETRY;
  }
  return true;
}

void FillDrives(HWND dialog) {
  const DWORD drives = GetLogicalDrives();
  const int current = GetCurrentDrive();
  HWND combo = GetDlgItem(dialog, IDC_LOCATION_DRIVES);
  for (int i = 0; i < 26; ++i) {
    // Bit 0 is A, so bit 2 gives i = 2 and the root "C:\".
    if ((drives & (1u << i)) == 0) continue;
    char root[4] = {static_cast<char>('A' + i), ':', '\\', '\0'};
    const UINT type = GetDriveType(root);
    // Removable, CD and RAM drives are left out, so the list offers only lasting places to install
    // to.
    if (type != DRIVE_UNKNOWN && type != DRIVE_FIXED && type != DRIVE_REMOTE) continue;
    char label[64] = {};
    if (!GetVolumeInformation(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0) || label[0] == '\0') {
      snprintf(label, sizeof label, "No Label");
    }
    char line[96];
    snprintf(line, sizeof line, "%s  [ %s ]", root, label);
    const LRESULT at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    // The index comes from the combo's answer, not from i, because skipped drives make the two
    // differ. Setting the selection this way sends no CBN_SELCHANGE.
    if ('A' + i == current) SendMessage(combo, CB_SETCURSEL, at, 0);
  }
}

// The process's current directory is this dialog's state: drive changes, double clicks and new
// folders all act on it, and OK reads it back. Each change must be followed by ListFolders, or the
// list and the path line go stale.
INT_PTR CALLBACK LocationProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores it, since Windows sends some messages earlier; only use it
  // from there on.
  auto* args = reinterpret_cast<LocationArgs*>(GetWindowLongPtr(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      args = reinterpret_cast<LocationArgs*>(lParam);
      SetWindowText(dialog, args->caption.c_str());
      if (args->hideCreate) ShowWindow(GetDlgItem(dialog, IDC_LOCATION_CREATE), SW_HIDE);
      // Must come before FillDrives and ListFolders, which both show the current directory. An
      // empty folder starts the dialog wherever the process stands.
      if (!args->folder.empty()) ChangeDirectory(args->folder.c_str());
      FillDrives(dialog);
      ListFolders(dialog);
      CentreOnDesktop(dialog);
      return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(GetStockObject(LTGRAY_BRUSH));
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      DrawLine(d, d->CtlID == IDC_LOCATION_DRIVES ? IDB_DRIVE : IDB_FOLDER);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_LOCATION_FOLDERS:
          if (HIWORD(wParam) == LBN_DBLCLK) {
            char chosen[MAX_PATH] = {};
            // The brackets shown around a folder name are stripped and a backslash is added, so
            // "[GAMES]" arrives as "GAMES\", and ".." leads upwards.
            DlgDirSelectEx(dialog, chosen, sizeof chosen, IDC_LOCATION_FOLDERS);
            ChangeDirectory(chosen);
            ListFolders(dialog);
          }
          return TRUE;
        case IDC_LOCATION_DRIVES:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            char line[96] = {};
            HWND combo = GetDlgItem(dialog, IDC_LOCATION_DRIVES);
            SendMessage(combo, CB_GETLBTEXT, SendMessage(combo, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(line));
            const char* current = QELGetCurrentDirectory(line[0]);
            // The folder answered for the chosen drive may not exist; the member is then offered
            // to have it made.
            if (IsValidDir(current) == 0) {
              char ask[400];
              snprintf(ask, sizeof ask, Text(1056).c_str(), current);
              if (Box(ask, 1002, MB_YESNO) == IDYES && MakePath(current) == 0) Box(Text(1057), 1002, MB_OK);
            }
            ChangeDirectory(current);
            ListFolders(dialog);
          }
          return TRUE;
        case IDC_LOCATION_CREATE: {
          std::string name;
          if (DialogBoxParam(g.module, MAKEINTRESOURCE(IDD_CREATE_DIR), dialog, CreateDirProc,
                             reinterpret_cast<LPARAM>(&name)) == 1) {
            ListFolders(dialog);
          }
          return TRUE;
        }
        case IDOK: {
          char current[MAX_PATH] = {};
          GetCurrentDirectory(sizeof current, current);
          // "C:\" has 3 characters and is refused, while "C:\A" with 4 is accepted.
          if (strlen(current) <= 3) {  // a bare drive root
            Box(Text(1055), 1002, MB_OK);
            return TRUE;
          }
          args->folder = current;
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, 2);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// The folder field holds the choice while the dialog runs. Change only rewrites the field, and
// args is updated on OK, so cancelling after a change leaves the caller's folder alone.
INT_PTR CALLBACK InstallProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* args = reinterpret_cast<InstallArgs*>(GetWindowLongPtr(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      args = reinterpret_cast<InstallArgs*>(lParam);
      // The static text of the template is the format of the line shown.
      char text[1024];
      snprintf(text, sizeof text, ItemText(dialog, IDC_INSTALL_TEXT).c_str(), args->title.c_str());
      SetDlgItemText(dialog, IDC_INSTALL_TEXT, text);
      SetDlgItemText(dialog, IDC_INSTALL_FOLDER, args->folder.c_str());
      CentreOnDesktop(dialog);
      return TRUE;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<INT_PTR>(GetStockObject(LTGRAY_BRUSH));
    case WM_CTLCOLOREDIT:
      // Other edit fields fall through to the default colours.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, IDC_INSTALL_FOLDER)) {
        SetTextColor(reinterpret_cast<HDC>(wParam), kFolderTextColour);
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also validates the window; without it Windows would keep sending WM_PAINT.
      HDC dc = BeginPaint(dialog, &ps);
      DrawPicture(dc, IDB_INSTALL, 10, 5, 32);
      EndPaint(dialog, &ps);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_INSTALL_CHANGE: {
          std::string folder = ItemText(dialog, IDC_INSTALL_FOLDER);
          if (PickFolderDialog("Change Install Location", folder, false) == 1) {
            SetDlgItemText(dialog, IDC_INSTALL_FOLDER, folder.c_str());
          }
          return TRUE;
        }
        case IDC_INSTALL_OK:
          args->folder = ItemText(dialog, IDC_INSTALL_FOLDER);
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 2);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int InstallDialog(const std::string& title, std::string& folder) {
  InstallArgs args{title, folder};
  const INT_PTR rc = DialogBoxParam(g.module, MAKEINTRESOURCE(IDD_INSTALL), g.frame, InstallProc,
                                    reinterpret_cast<LPARAM>(&args));
  if (rc == 1) folder = args.folder;
  // DialogBoxParam gives 0 or -1 when it fails; both become -1, so the caller sees only 1, 2 or
  // -1.
  return rc == 1 || rc == 2 ? static_cast<int>(rc) : -1;
}

// The dialog moves the process-wide current directory, so it is saved first and restored on every
// outcome; other code resolving relative names is not affected afterwards. The caller's folder
// changes only on 1.
int PickFolderDialog(const std::string& caption, std::string& folder, bool hideCreate) {
  char saved[MAX_PATH] = {};
  GetCurrentDirectory(sizeof saved, saved);
  LocationArgs args{caption, folder, hideCreate};
  const INT_PTR rc = DialogBoxParam(g.module, MAKEINTRESOURCE(IDD_CHANGE_LOCATION), g.frame, LocationProc,
                                    reinterpret_cast<LPARAM>(&args));
  SetCurrentDirectory(saved);
  if (rc == 1) folder = args.folder;
  return rc == 1 || rc == 2 ? static_cast<int>(rc) : -1;
}

int LocateApp(std::string& path, std::string& folder, uint32_t) {
  const std::string program = GetFileName(path.c_str());
  folder = GetRootDir(path.c_str());
  // Done before the member answers, so on 2 or 7 the caller is left with the bare program name in
  // path and its old folder in folder.
  path = program;
  const std::string ask = Text(1019) + "\"" + program + "\"" + Text(1020);
  const int answer = Box(ask, 1021, MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL);
  // IDCANCEL is 2 and IDNO is 7, which are exactly the results promised for cancelled and refused.
  if (answer != IDYES) return answer;
  std::string upper = program;
  CharUpper(upper.data());
  char caption[512];
  snprintf(caption, sizeof caption, Text(1017).c_str(), upper.c_str());
  for (;;) {
    // Each round starts again from the original folder, because folder is overwritten only once
    // the program is found.
    std::string chosen = folder;
    // Creating is hidden, as a folder made just now could not contain the program.
    const int rc = PickFolderDialog(caption, chosen, true);
    // A dialog that could not open (-1) is reported as cancelled.
    if (rc != 1) return rc == 7 ? 7 : 2;
    if (IsFile(Join(chosen, program).c_str()) != 0) {
      folder = chosen;
      path = Join(chosen, program);
      return 1;
    }
    char text[600];
    snprintf(text, sizeof text, Text(1018).c_str(), program.c_str());
    if (Box(text, 1002, MB_RETRYCANCEL) != IDRETRY) return 2;
  }
}

}  // namespace qelbridge
