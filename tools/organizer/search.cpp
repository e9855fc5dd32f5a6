// Find in organizer views and the modeless Search dialog.
#include "search.h"

#include <cstring>
#include <string>

#include "dialogs.h"
#include "org_strings.h"
#include "qel/bus.h"
#include "qel/msgbox.h"
#include "qel/wait_state.h"
#include "service_parts.h"
#include "views.h"

namespace org {

namespace {

// Finds a text among the items of a tree view and runs the one modeless dialog that asks for it.
// The dialog's controls are copied into a single shared state, which feeds a walk that starts
// after the view's selection, tests items by name and, in full-text mode, through an event to
// their owner, then selects the match. Owners run code in mid-walk, so items and view are looked
// up again as it goes on. The state outlives the dialog, but its view pointer is cleared when the
// view or the dialog goes.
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

// Finds a text in names as FindSubstring does (a match starts on a
// character, two-byte characters compared whole, case folded unless the
// case must match), with the text and the fold prepared once for a walk
// over many names.
class NameMatcher {
 public:
  // Both tables must be filled before Fold runs, since Fold reads them. Without matchCase, byte 65
  // ('A') maps to 97 ('a'); with it, each byte maps to itself.
  NameMatcher(const char* text, bool matchCase) {
    for (int c = 0; c < 256; ++c) {
      char one[2] = {static_cast<char>(c), 0};
      if (!matchCase && c != 0) CharLowerBuff(one, 1);
      fold_[c] = one[0];
      lead_[c] = IsDBCSLeadByte(static_cast<BYTE>(c)) != 0;
    }
    uint8_t starts[kLimit];
    textLength_ = Fold(text, text_, starts, nullptr);
  }
  // Both sides are folded, then compared at character starts only. For "map" in "Old Map" the
  // folded name is "old map", length 7; start 4 gives 4 + 3 <= 7 and matches. An empty text is
  // found in every name.
  bool In(const char* name) const {
    char folded[kLimit];
    uint8_t starts[kLimit];
    size_t count = 0;
    const size_t length = Fold(name, folded, starts, &count);
    for (size_t i = 0; i < count && starts[i] + textLength_ <= length; ++i) {
      if (std::memcmp(folded + starts[i], text_, textLength_) == 0) return true;
    }
    return textLength_ == 0;
  }
  bool SameFirst(const char* name) const { return textLength_ > 0 && fold_[uint8_t(name[0])] == text_[0]; }

 private:
  static constexpr size_t kLimit = 256;
  // The folded bytes of s (at most kLimit) and where its characters start.
  size_t Fold(const char* s, char* out, uint8_t* starts, size_t* count) const {
    size_t n = 0, k = 0;
    // A character starts only while two bytes still fit, so no start lies past 254: it fits a
    // uint8_t, and a two-byte character is not cut. The rest of a longer name is not compared.
    for (size_t i = 0; s[i] != 0 && n + 2 <= kLimit;) {
      starts[k++] = static_cast<uint8_t>(n);
      // A lead byte right before the terminator counts as one byte; taking two would carry i past
      // the end.
      const bool two = lead_[uint8_t(s[i])] && s[i + 1] != 0;
      out[n++] = two ? s[i] : fold_[uint8_t(s[i])];
      if (two) out[n++] = s[i + 1];
      i += two ? 2 : 1;
    }
    if (count != nullptr) *count = k;
    return n;
  }
  char fold_[256];
  bool lead_[256];
  char text_[kLimit];
  size_t textLength_ = 0;
};

// The name is tried before the event, so an owner is asked only when its item's name does not hold
// the text. It gets the text unfolded, with the case option beside it.
bool Matches(Item* item, const char* text, const NameMatcher& names, bool matchCase, bool firstLetter,
             bool titlesOnly) {
  if (firstLetter) return names.SameFirst(item->name);
  if (names.In(item->name)) return true;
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
  // The dialog may have been closed while owners were asked, so its handle is compared before it
  // is used again.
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
  // An empty first letter is refused, while an empty text in the other modes matches the first
  // item that is not hidden.
  if (firstLetter && text[0] == 0) return 0;
  Item* root = view->root;
  std::string wanted = text;  // the text stays ours while owners are asked
  // First letters compare without case; names by the option.
  const NameMatcher names(wanted.c_str(), firstLetter ? false : matchCase);
  const bool asksOwners = !firstLetter && !titlesOnly;
  TurnWaitOn();
  Item* found = nullptr;
  bool wrapped = false;
  // With items A, B, C in order and B selected, the walk tests C, wraps, then tests A and B. The
  // second end of the tree stops a walk that never meets start again, which would otherwise go
  // round forever.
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
    if (!HiddenInView(view, n) && Matches(n, wanted.c_str(), names, matchCase, firstLetter, titlesOnly)) {
      found = n;
      break;
    }
    if (n == start) break;
    // An owner asked to search may have changed the trees or the views.
    if (asksOwners && (!IsLive(start) || !IsLive(n) || FindView(view->object) != view)) break;
  }
  uint32_t answer = 0;
  // A match found through an owner leaves the loop before the check above, so the found item is
  // tested here.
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
  // WM_INITDIALOG arrives inside this call, while s.dialog is still null, so the procedure must
  // work with its own dialog argument there.
  s.dialog = CreateDialogParam(ToolInstance(), MAKEINTRESOURCE(kDlgSearch), DialogOwner(), SearchDialogProc, 0);
  if (s.dialog != nullptr) ShowWindow(s.dialog, SW_SHOW);
}

void DestroySearch() {
  // WM_DESTROY arrives inside this call and must still find the handle in the state; were it
  // cleared earlier, the SetModeless(nullptr) there would be skipped.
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
          // The controls must be read before the window is destroyed.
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
