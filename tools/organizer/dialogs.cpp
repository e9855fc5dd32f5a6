// The entry dialog (New Folder, Rename, Name Conflict), the Stashery
// password dialog and the New Folder command.
#include "dialogs.h"

#include <algorithm>
#include <cstring>

#include "org_strings.h"
#include "org_text.h"
#include "outside_calls.h"
#include "qel/crash_context.h"
#include "qel/global_env.h"
#include "qel/msgbox.h"
#include "service_parts.h"
#include "views.h"

namespace org {

namespace {

// Runs the organizer's small modal dialogs and the New Folder command. RunEntryDialog puts the
// caller's text and limit into file-level globals, EntryDialogProc fills its controls from them
// and stores the typed text there on OK, and only then does the caller's buffer change. Because
// those globals are shared, one entry dialog must finish before another starts. The password check
// also keeps its state in a global, a miss counter reset before its dialog opens. New Folder
// settles the place and a free name before it makes an item.
constexpr uint32_t kGidPasswordLocks = 0x1400013D;
constexpr uint32_t kGidPasswords = 0x14000032;
constexpr uint32_t kFolderFlags = 0x10021;
constexpr uint32_t kNameLimit = 79;

HINSTANCE g_instance = nullptr;

// The entry dialogs' shared text and length limit.
char g_entryText[kNameSize];
uint32_t g_entryLimit = kNameLimit;
// The password dialog's wrong answers so far.
int g_passwordMisses = 0;

// Writes through a volatile pointer so that the compiler keeps the stores even when the buffer is
// not read again; a plain memset could be dropped.
void Wipe(void* p, size_t n) {
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *b++ = 0;
}

// A child of folder with that name (case-blind).
bool ChildNamed(Item* folder, const char* name) {
  for (Item* c = FirstChild(folder); c != nullptr; c = c->next) {
    if (lstrcmpi(c->name, name) == 0) return true;
  }
  return false;
}

// The item New Folder starts from: the view's selection, else its root
// when the root is not a line of its own.
Item* Selection(View* view) {
  if (view->selected != nullptr) return view->selected;
  // A view that shows its root needs an explicit selection; null makes both New Folder commands
  // stop.
  return view->showRoot ? nullptr : view->root;
}

// Makes the folder in target: sorted into it when the selection is the
// target, else before the selected item.
Item* MakeFolder(Item* selected, Item* target, const char* name) {
  Item* folder = NewItem(name, ORG_KIND_FOLDER, kFolderFlags);
  bool placed = selected == target ? InsertChildSorted(target, folder) : InsertBefore(selected, folder);
  // The new item belongs to this function until an insert succeeds, so a failed insert has to free
  // it here.
  if (!placed) {
    FreeTree(folder);
    return nullptr;
  }
  Refresh(target);
  return folder;
}

// The Name Conflict dialog for the move and conflict loop.
bool NameConflictDialog(const char* oldName, char* text) {
  char shown[kNameSize];
  lstrcpyn(shown, text, sizeof shown);
  (void)oldName;  // the dialog shows the proposed text as the old name
  if (!RunEntryDialog(kDlgNameConflict, shown, kNameLimit)) return false;
  lstrcpyn(text, shown, kNameSize);
  return true;
}

}  // namespace

void SetToolInstance(HINSTANCE instance) { g_instance = instance; }
HINSTANCE ToolInstance() { return g_instance; }

HWND DialogOwner() {
  const GlobalEnv* env = GetGlobalEnv();
  // With no owner, PasswordDialogProc centres its dialog on the desktop instead.
  return env != nullptr ? env->hwndFrame : nullptr;
}

bool RunEntryDialog(WORD id, char* text, uint32_t limit) {
  lstrcpyn(g_entryText, text != nullptr ? text : "", sizeof g_entryText);
  g_entryLimit = limit > 255 ? 255 : limit;
  INT_PTR r = DialogBoxParam(g_instance, MAKEINTRESOURCE(id), DialogOwner(), EntryDialogProc, 0);
  // Anything but IDOK counts as a cancel, including what DialogBoxParam returns when the dialog
  // cannot be created.
  if (r != IDOK) return false;
  if (text != nullptr) lstrcpyn(text, g_entryText, kNameSize);
  return true;
}

bool StasheryPasswordCheck() {
  char name[64] = "";
  GetLastname(name);
  std::string lock;
  // The lock entry only decides whether to ask; the password itself is read from kGidPasswords
  // when OK is pressed.
  if (!KeyGet(kGidPasswordLocks, name, &lock)) return true;
  g_passwordMisses = 0;
  return DialogBoxParam(g_instance, MAKEINTRESOURCE(kDlgPassword), DialogOwner(), PasswordDialogProc, 0) == IDOK;
}

void NewFolderDialog(View* view) {
  Item* selected = Selection(view);
  if (selected == nullptr) return;
  // A selected folder takes the new folder inside itself; for any other item it becomes a sibling,
  // which MakeFolder places before that item.
  Item* target = (selected->flags & ORG_FLAG_FOLDER) ? selected : selected->parent;
  if (target == nullptr) return;
  if (target->flags & ORG_FLAG_NO_NEW_FOLDER) {
    InfoBox("%s", OrgString(kStrNoFolderThere));
    return;
  }
  char text[kNameSize] = "";
  std::string name;
  for (;;) {
    // The text survives each round, so after a refused name the dialog opens again with that name
    // to correct.
    if (!RunEntryDialog(kDlgNewFolder, text, kNameLimit)) return;
    // The modal dialog dispatches messages while it is open, so either item may be gone by now;
    // both are checked before they are used again.
    if (!IsLive(selected) || !IsLive(target)) return;
    name = TrimTrailingBlanks(text);
    if (name.empty()) {
      InfoBox("%s", OrgString(kStrNameMissing));
    } else if (ChildNamed(target, name.c_str())) {
      InfoBox("%s", OrgString(kStrNameExists));
    } else {
      break;
    }
  }
  MakeFolder(selected, target, name.c_str());
}

uint32_t NewFolderNamed(View* view, const char* text) {
  Item* selected = Selection(view);
  if (selected == nullptr) return 0;
  Item* target = (selected->flags & ORG_FLAG_FOLDER) ? selected : selected->parent;
  if (target == nullptr) return 0;
  if (target->flags & ORG_FLAG_NO_NEW_FOLDER) {
    InfoBox("%s", OrgString(kStrNoFolderThere));
    return 0;
  }
  std::string name = TrimTrailingBlanks(text);
  // Keeps to the dialog's limit: a name of 85 characters is cut to its first 79, and the duplicate
  // check then compares the shortened name.
  if (name.size() > kNameLimit) name.resize(kNameLimit);
  if (name.empty()) return 0;
  if (ChildNamed(target, name.c_str())) {
    InfoBox("%s", OrgString(kStrNameExists));
    return 0;
  }
  return MakeFolder(selected, target, name.c_str()) != nullptr ? 1 : 0;
}

void InstallNameConflictDialog() { SetNameConflictDialog(NameConflictDialog); }

}  // namespace org

INT_PTR EntryDialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  using namespace org;
  switch (msg) {
    case WM_INITDIALOG:
      EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
      SendDlgItemMessage(dialog, kCtlEntryEdit, EM_LIMITTEXT, g_entryLimit, 0);
      if (g_entryText[0] != 0) {
        SetDlgItemText(dialog, kCtlEntryOldName, g_entryText);
        SetDlgItemText(dialog, kCtlEntryEdit, g_entryText);
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kCtlEntryEdit:
          if (HIWORD(wp) == EN_CHANGE) {
            // Blanks count towards the length, so a name of blanks alone enables OK;
            // NewFolderDialog trims the text and refuses it afterwards.
            EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLength(GetDlgItem(dialog, kCtlEntryEdit)) > 0);
          }
          return TRUE;
        case IDOK:
          // The size includes the terminating null, so at most 79 characters are taken.
          GetDlgItemText(dialog, kCtlEntryEdit, g_entryText, kNameLimit + 1);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of this value internally, so they are masked off before the
      // comparison.
      if ((wp & 0xFFF0) == SC_CLOSE) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR PasswordDialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  using namespace org;
  switch (msg) {
    case WM_INITDIALOG: {
      // Centred over the parent, kept on the desktop.
      RECT d = {}, p = {}, screen = {};
      GetWindowRect(dialog, &d);
      HWND parent = GetParent(dialog) != nullptr ? GetParent(dialog) : GetDesktopWindow();
      GetWindowRect(parent, &p);
      GetWindowRect(GetDesktopWindow(), &screen);
      int w = d.right - d.left, h = d.bottom - d.top;
      // Half the spare space goes on each side: a parent from 100 to 500 and a dialog 200 wide
      // give x = 100 + (400 - 200) / 2 = 200.
      int x = p.left + ((p.right - p.left) - w) / 2, y = p.top + ((p.bottom - p.top) - h) / 2;
      // The left and top edges are applied last, so a dialog larger than the desktop still shows
      // its upper left corner.
      x = std::max<int>(screen.left, std::min<int>(x, screen.right - w));
      y = std::max<int>(screen.top, std::min<int>(y, screen.bottom - h));
      SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        char typed[256] = "";
        GetDlgItemText(dialog, kCtlPasswordEdit, typed, sizeof typed);
        char name[64] = "";
        GetLastname(name);
        std::string stored;
        KeyGet(kGidPasswords, name, &stored);
        // Stored passwords are compared without case, as they were made.
        bool match = lstrcmpi(typed, stored.c_str()) == 0;
        // Both copies and the edit field are cleared before the result is acted on, so this
        // happens on a match and a miss alike.
        Wipe(typed, sizeof typed);
        Wipe(stored.data(), stored.size());
        SetDlgItemText(dialog, kCtlPasswordEdit, "");
        if (match) {
          EndDialog(dialog, IDOK);
        } else if (++g_passwordMisses >= 2) {
          EndDialog(dialog, IDCANCEL);
        } else {
          SetDlgItemText(dialog, kCtlPasswordText, OrgString(kStrBadPassword));
          SetFocus(GetDlgItem(dialog, kCtlPasswordEdit));
        }
        return TRUE;
      }
      if (LOWORD(wp) == IDCANCEL) {
        SetDlgItemText(dialog, kCtlPasswordEdit, "");
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
