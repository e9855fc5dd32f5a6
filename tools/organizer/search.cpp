// Find in organizer views and the modeless Search dialog.
#include "search.h"

#include <string>

#include "dialogs.h"
#include "org_strings.h"
#include "qel/bus.h"
#include "qel/file_util.h"
#include "qel/msgbox.h"
#include "qel/wait_state.h"
#include "service_parts.h"
#include "views.h"

namespace org {

namespace {

constexpr uint16_t kMainSetModeless = 13;  // SVC_MAIN: the loop's modeless dialog
constexpr int kSearchLimit = 80;

struct SearchState {
  HWND dialog = nullptr;
  View* view = nullptr;
  // Kept between openings.
  std::string text;
  bool openOnly = false;
  bool titlesOnly = false;
  bool matchCase = false;
};
SearchState& S() {
  static SearchState s;
  return s;
}

bool SameFirstLetter(const char* name, const char* text) {
  char a[2] = {name[0], 0}, b[2] = {text[0], 0};
  CharLower(a);
  CharLower(b);
  return a[0] == b[0];
}

bool Matches(Item* item, const char* text, bool matchCase, bool firstLetter, bool titlesOnly) {
  if (firstLetter) return SameFirstLetter(item->name, text);
  if (FindSubstring(item->name, text, matchCase ? 1 : 0, 0) != nullptr) return true;
  if (titlesOnly) return false;
  return FireEvent(item, ORG_EVENT_SEARCH, reinterpret_cast<QelWord>(text), matchCase ? 1 : 0) != 0;
}

void SetModeless(HWND dialog) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, kMainSetModeless, &result, 1, dialog);
}

void StoreOptions(HWND dialog) {
  SearchState& s = S();
  char text[kSearchLimit + 1] = "";
  GetDlgItemText(dialog, kCtlSearchText, text, sizeof text);
  s.text = text;
  s.openOnly = IsDlgButtonChecked(dialog, kCtlSearchOpenOnly) == BST_CHECKED;
  s.titlesOnly = IsDlgButtonChecked(dialog, kCtlSearchTitles) == BST_CHECKED;
  s.matchCase = IsDlgButtonChecked(dialog, kCtlSearchMatchCase) == BST_CHECKED;
}

void FindNext(HWND dialog) {
  StoreOptions(dialog);
  SearchState& s = S();
  std::string text = s.text;
  if (Find(s.view, text.c_str(), s.matchCase, s.openOnly, false, s.titlesOnly)) return;
  if (S().dialog != dialog) return;
  EnableWindow(dialog, FALSE);
  InfoBox("%s", OrgString(kStrNotFound));
  if (IsWindow(dialog)) EnableWindow(dialog, TRUE);
}

}  // namespace

uint32_t Find(View* view, const char* text, bool matchCase, bool openOnly, bool firstLetter, bool titlesOnly) {
  if (view == nullptr || text == nullptr || view->root == nullptr) return 0;
  Item* start = view->selected;
  if (start == nullptr || !IsLive(start)) return 0;
  if (firstLetter && text[0] == 0) return 0;
  Item* root = view->root;
  std::string wanted = text;  // the text stays ours while owners are asked
  TurnWaitOn();
  Item* found = nullptr;
  bool wrapped = false;
  for (Item* n = start;;) {
    Item* next = WalkNext(root, n, !openOnly);
    if (next == nullptr) {
      // The end of the tree: once more from the top.
      if (wrapped) break;
      wrapped = true;
      next = view->showRoot ? root : FirstChild(root);
      if (next == nullptr) break;
    }
    n = next;
    if (!HiddenInView(view, n) && Matches(n, wanted.c_str(), matchCase, firstLetter, titlesOnly)) {
      found = n;
      break;
    }
    if (n == start || !IsLive(start) || !IsLive(n) || FindView(view->object) != view) break;
  }
  uint32_t answer = 0;
  if (found != nullptr && IsLive(found) && FindView(view->object) == view) answer = SelectInView(view, found) ? 1 : 0;
  TurnWaitOff();
  return answer;
}

void ShowSearch(View* view) {
  SearchState& s = S();
  s.view = view;
  if (s.dialog != nullptr) {
    ShowWindow(s.dialog, SW_SHOW);
    SetActiveWindow(s.dialog);
    return;
  }
  s.dialog = CreateDialogParam(ToolInstance(), MAKEINTRESOURCE(kDlgSearch), DialogOwner(), SearchDialogProc, 0);
  if (s.dialog != nullptr) ShowWindow(s.dialog, SW_SHOW);
}

void DestroySearch() {
  if (S().dialog != nullptr) DestroyWindow(S().dialog);
  S().dialog = nullptr;
  S().view = nullptr;
}

HWND SearchWindow() { return S().dialog; }

void SearchTakeView(View* view) {
  if (S().dialog == nullptr) return;
  S().view = view;
  ShowWindow(S().dialog, SW_SHOW);
}

void SearchChildActive(View* view, bool active) {
  if (S().dialog == nullptr) return;
  if (active) {
    SearchTakeView(view);
  } else {
    DestroySearch();
  }
}

void SearchViewRemoved(View* view) {
  if (S().view == view) S().view = nullptr;
}

}  // namespace org

INT_PTR SearchDialogProc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
  using namespace org;
  SearchState& s = S();
  switch (msg) {
    case WM_INITDIALOG:
      SendDlgItemMessage(dialog, kCtlSearchText, EM_LIMITTEXT, kSearchLimit, 0);
      SetDlgItemText(dialog, kCtlSearchText, s.text.c_str());
      CheckDlgButton(dialog, s.openOnly ? kCtlSearchOpenOnly : kCtlSearchAll, BST_CHECKED);
      CheckDlgButton(dialog, s.titlesOnly ? kCtlSearchTitles : kCtlSearchFullText, BST_CHECKED);
      CheckDlgButton(dialog, kCtlSearchMatchCase, s.matchCase ? BST_CHECKED : BST_UNCHECKED);
      EnableWindow(GetDlgItem(dialog, IDOK), !s.text.empty());
      return TRUE;
    case WM_ACTIVATE:
      SetModeless(LOWORD(wp) != WA_INACTIVE ? dialog : nullptr);
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kCtlSearchText:
          if (HIWORD(wp) == EN_CHANGE) {
            EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLength(GetDlgItem(dialog, kCtlSearchText)) > 0);
          }
          return TRUE;
        case IDOK:
          FindNext(dialog);
          return TRUE;
        case IDCANCEL:
          StoreOptions(dialog);
          DestroySearch();
          return TRUE;
        default:
          return FALSE;
      }
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE) {
        DestroySearch();
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (s.dialog == dialog) {
        s.dialog = nullptr;
        s.view = nullptr;
        SetModeless(nullptr);
      }
      return FALSE;
    default:
      return FALSE;
  }
}
