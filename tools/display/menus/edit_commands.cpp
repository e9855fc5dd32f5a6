// The Edit commands (undo, cut, copy, paste, delete, select all, find and
// the commands owner tools carry out) on the object with the keyboard focus
// in the front form, the enabled state of the Edit command objects, and the
// modeless "Find in Top Window" dialog.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "menu_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/loader.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformaid_image.h"
#include "qelform_render.h"
#include "qelformmake.h"
#include "qellocale.h"
#include "qelviewutil_image.h"

namespace display {

// Centres by size difference: a frame from 100 to 900 and a dialog 300 wide give 100 + (800 - 300)
// / 2 = 350 for the left edge. The size and order arguments of SetWindowPos are placeholders that
// the two SWP flags make it ignore.
void CentreOverFrame(HWND dialog) {
  RECT frame{}, box{};
  HWND owner = GetGlobalEnv() != nullptr ? GetGlobalEnv()->hwndFrame : nullptr;
  if (owner != nullptr) GetWindowRect(owner, &frame);
  GetWindowRect(dialog, &box);
  const int w = box.right - box.left, h = box.bottom - box.top;
  SetWindowPos(dialog, nullptr, frame.left + (frame.right - frame.left - w) / 2,
               frame.top + (frame.bottom - frame.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

namespace {

enum : uint32_t {
  kCommandFormGid = 57,
  // Characters without the terminating zero: FindState::text adds one byte for it, and the
  // dialog's edit field is limited to this number. The three must change together.
  kFindTextMax = 80,
  kMsgNotAllowed = 25046,
  kMsgNotFound = 25056,
  kStrCaption = 25100,
  kFindDialog = 10000,
  kFindEdit = 102,
  kFindMatchCase = 103,
  kFindHelp = 111,
  kHelpPartialKey = 0x105,
  kOwnerFindEvent = 25,
};
enum : uint32_t {
  // SearchObject skips objects without FINDABLE. UpdateEditCommands asks COPYABLE for Copy,
  // CHANGEABLE for Cut, Paste and Delete, and either of the two for Select All.
  FORM_FLAG_FINDABLE = 21,
  FORM_FLAG_COPYABLE = 22,
  FORM_FLAG_CHANGEABLE = 23,
};
// A picture's state: its crop rectangle (4 x i32) and the flag that it is
// shown.
enum : uint32_t { kImageCrop = 328, kImageCropShown = 0x1000 };
// Command numbers.
enum : uint32_t {
  kCmdUpdate = 0,
  // The numbers 1 to 6 are also the rids of the matching command objects, which UpdateEditCommands
  // passes to EnableCommand as plain numbers, and they index kOwnerEvents. Renumbering one means
  // changing all three places.
  kCmdCut = 1,
  kCmdCopy = 2,
  kCmdPaste = 3,
  kCmdSelectAll = 4,
  kCmdUndo = 5,
  kCmdDelete = 6,
  kCmdFind = 9,
};
// The owner-tool event of each command 0-13 (0: none).
constexpr uint16_t kOwnerEvents[] = {16, 6, 5, 7, 8, 9, 10, 0, 0, 0, 28, 37, 41, 42};

// What the Find dialog and the searches share. The text and case choice outlive the window, so a
// reopened dialog starts with the last search; the handle is cleared when the window is destroyed.
struct FindState {
  HWND dialog = nullptr;
  char text[kFindTextMax + 1] = "";
  bool matchCase = false;
};
FindState& Fs() {
  static FindState state;
  return state;
}

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

// The answer is the return value of ToolSendMsg; what the call leaves in result is dropped. Edit
// commands use it to ask which modeless dialog is active, and the Find dialog to announce itself.
QelWord MainService(uint16_t msg, QelWord a = 0) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_MAIN, msg, &result, 1, a);
}

// Falls back to the environment's MDI client while the display data holds none. Null when there is
// no client window or no active child, so callers must test it.
HWND ActiveChild() {
  HWND client = D().mdiClient;
  if (client == nullptr && D().env != nullptr) client = D().env->hwndMDIClient;
  return client != nullptr ? reinterpret_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0)) : nullptr;
}

// The front form: the modal form when the focus is inside its window, else
// the active MDI child's.
FormObject* FrontForm() {
  // An open modal form is not enough: with the focus outside its window, the command goes to the
  // active MDI child's form instead.
  if (FormObject* modal = QelformaidGetModalWindow()) {
    HWND focus = GetFocus();
    if (modal->hwnd != nullptr && IsWindow(modal->hwnd) && focus != nullptr &&
        (focus == modal->hwnd || IsChild(modal->hwnd, focus)))
      return modal;
  }
  HWND child = ActiveChild();
  return child != nullptr ? QelformFromWindow(child) : nullptr;
}

// Null when the command form is not loaded or has no object with this rid; EnableCommand then does
// nothing.
FormObject* CommandObject(uint32_t rid) {
  FormObject* form = QelformFindByGid(kCommandFormGid, nullptr);
  return form != nullptr ? QelformFindByRid(rid, form) : nullptr;
}

// Changes flags only. The command form is drawn by RenderCommandForm, so several commands can be
// switched before a single update.
void EnableCommand(uint32_t rid, bool enabled) {
  FormObject* o = CommandObject(rid);
  if (o == nullptr) return;
  if (enabled) {
    QelformClearFlag(o, FORM_FLAG_DISABLED);
  } else {
    QelformSetFlag(o, FORM_FLAG_DISABLED);
  }
  QelformSetFlag(o, FORM_FLAG_CHANGED);
}

void RenderCommandForm() {
  if (FormObject* form = QelformFindByGid(kCommandFormGid, nullptr)) UpdateObject(form);
}

// Goes by a flag and not by the object's kind, so it is asked alongside the kind tests. A combo
// box needs the CB_ messages where an edit field takes the EM_ ones.
bool IsCombo(FormObject* o) { return Flag(o, FORM_FLAG_EDITABLE_COMBO); }
bool IsImage(FormObject* o) { return o->type == FORM_TYPE_IMAGE19 || o->type == FORM_TYPE_IMAGE20; }

// The selection of an edit field or of a combo box's edit field.
bool FieldSelection(FormObject* o, DWORD* start, DWORD* end) {
  *start = *end = 0;
  // Both positions are already 0 here, so callers may use them even when the answer is false. With
  // a window but no selection, they both hold the caret position.
  if (o->hwnd == nullptr) return false;
  if (IsCombo(o)) {
    // A combo box packs both positions into one result, 16 bits each, while EM_GETSEL below writes
    // two full DWORDs through the pointers.
    const LRESULT sel = SendMessage(o->hwnd, CB_GETEDITSEL, 0, 0);
    *start = LOWORD(sel);
    *end = HIWORD(sel);
  } else {
    SendMessage(o->hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(start), reinterpret_cast<LPARAM>(end));
  }
  return *start != *end;
}

// The buffer has one byte more than the reported length for the terminator. The string is then cut
// to the count really copied, because GetWindowTextLength may report more than the text holds.
std::string WindowText(HWND hwnd) {
  const int length = GetWindowTextLength(hwnd);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  const int got = GetWindowText(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

// The selected text of the target as a movable global block, 0 when none.
HGLOBAL SelectedBlock(FormObject* o) {
  // A text view builds the block itself. In both cases the block passes to the caller, which must
  // free it or hand it to the clipboard.
  if (o->kind == FORM_KIND_TEXT_VIEW)
    return o->hwnd != nullptr ? reinterpret_cast<HGLOBAL>(SendMessage(o->hwnd, kViewGetSelection, 0, 0)) : nullptr;
  DWORD start, end;
  if (!FieldSelection(o, &start, &end)) return nullptr;
  const std::string text = WindowText(o->hwnd);
  // The positions and the text come from separate calls, so both ends are clamped to the text
  // before they are used as offsets.
  start = std::min<DWORD>(start, static_cast<DWORD>(text.size()));
  end = std::min<DWORD>(end, static_cast<DWORD>(text.size()));
  if (end <= start) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, end - start + 1);
  if (block == nullptr) return nullptr;
  char* p = static_cast<char*>(GlobalLock(block));
  std::memcpy(p, text.data() + start, end - start);
  p[end - start] = 0;
  GlobalUnlock(block);
  return block;
}

// Removes the selection of an edit field or combo box; the rest of its
// text stays.
void RemoveSelection(FormObject* o) {
  if (o->hwnd == nullptr) return;
  if (!IsCombo(o)) {
    // TRUE makes the removal undoable, so the Undo command can bring the text back in an edit
    // field.
    SendMessage(o->hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(""));
    return;
  }
  DWORD start, end;
  if (!FieldSelection(o, &start, &end)) return;
  // A combo box's text is rebuilt without the selection and set as a whole: "abcdef" with 2 to 4
  // selected becomes "abef". Setting the text loses the caret, so it is put back at the start of
  // the gap, here 2.
  std::string text = WindowText(o->hwnd);
  start = std::min<DWORD>(start, static_cast<DWORD>(text.size()));
  end = std::min<DWORD>(end, static_cast<DWORD>(text.size()));
  text.erase(start, end - start);
  SetWindowText(o->hwnd, text.c_str());
  SendMessage(o->hwnd, CB_SETEDITSEL, 0, MAKELPARAM(start, start));
}

void CopyToClipboard(FormObject* o) {
  // The block is made before the clipboard is opened, so with nothing selected the clipboard keeps
  // its contents.
  HGLOBAL block = SelectedBlock(o);
  if (block == nullptr) return;
  if (!OpenClipboard(o->hwnd)) {
    GlobalFree(block);
    return;
  }
  EmptyClipboard();
  // Once SetClipboardData succeeds, the system owns the block and it must not be freed here. Only
  // a refused block is still ours.
  if (SetClipboardData(CF_TEXT, block) == nullptr) GlobalFree(block);
  CloseClipboard();
}

void Paste(FormObject* o) {
  // An active modeless dialog such as Find gets the paste in place of the form's object.
  if (HWND modeless = reinterpret_cast<HWND>(MainService(MSG_MAIN_GET_MODELESS))) {
    SendMessage(modeless, WM_PASTE, 0, 0);
    return;
  }
  if (o->hwnd == nullptr || !OpenClipboard(o->hwnd)) return;
  std::string text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) {
      // The handle belongs to the clipboard, so the text is copied out before CloseClipboard.
      // Closing first also keeps the clipboard from staying locked while the message box below is
      // up.
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  if (text.empty()) return;
  // Text is refused as a whole when the object's input script does not allow it; no part of it is
  // inserted.
  if (!QellocaleIsTextAllowed(text.c_str(), o->inputScript)) {
    MessageBeep(MB_ICONEXCLAMATION);
    MessageBox(nullptr, ToolString(kMsgNotAllowed).c_str(), ToolString(kStrCaption).c_str(), MB_ICONSTOP);
    return;
  }
  HWND edit = o->hwnd;
  if (IsCombo(o)) {
    // The combo box's edit field takes the text in place of its selection.
    DWORD start, end;
    // The return value is not needed: without a selection both positions are the caret, and the
    // replacement below becomes an insertion. With "hello", 1 to 3 selected and "XY" pasted, the
    // result is "hXYlo" with the caret at 1 + 2 = 3.
    FieldSelection(o, &start, &end);
    std::string whole = WindowText(o->hwnd);
    start = std::min<DWORD>(start, static_cast<DWORD>(whole.size()));
    end = std::min<DWORD>(std::max(end, start), static_cast<DWORD>(whole.size()));
    whole.replace(start, end - start, text);
    SetWindowText(o->hwnd, whole.c_str());
    const DWORD caret = start + static_cast<DWORD>(text.size());
    SendMessage(o->hwnd, CB_SETEDITSEL, 0, MAKELPARAM(caret, caret));
    return;
  }
  SendMessage(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

void SelectAll(FormObject* o) {
  if (o->hwnd == nullptr) return;
  if (IsImage(o)) {
    // The crop rectangle shows around the whole picture where it is drawn.
    uint32_t size = 0;
    auto* state = static_cast<uint8_t*>(QelformGetAttr(o, FORM_ATTR_IMAGE_STATE, &size));
    RECT picture{};
    // A missing or too short state block, or a picture without a rectangle, leaves everything
    // unchanged; the size is tested before anything is written to the block.
    if (state == nullptr || size < DISPLAY_IMAGE_STATE_SIZE || !QelviewutilGetImageRect(o->hwnd, state, nullptr, &picture))
      return;
    const LONG corners[4] = {picture.left, picture.top, picture.right, picture.bottom};
    // The corners go in as left, top, right, bottom at offsets 328, 332, 336 and 340.
    for (uint32_t k = 0; k < 4; ++k) FormBlockSet32(state, kImageCrop + 4 * k, static_cast<uint32_t>(corners[k]));
    // The flag is merged in so that the picture's other flags survive. UpdateCommands reads this
    // same bit as "something is selected".
    FormBlockSet32(state, DISPLAY_IMAGE_FLAGS, FormBlockGet32(state, DISPLAY_IMAGE_FLAGS) | kImageCropShown);
    InvalidateRect(o->hwnd, nullptr, FALSE);
  } else if (o->kind == FORM_KIND_TEXT_VIEW) {
    SendMessage(o->hwnd, EM_SETSEL, 0, -1);
  } else if (IsCombo(o)) {
    // CB_SETEDITSEL takes both ends in one value: the low word is the start, 0, and the high word
    // the end, 0x7FFF.
    SendMessage(o->hwnd, CB_SETEDITSEL, 0, 0x7FFF0000);
  } else {
    SendMessage(o->hwnd, EM_SETSEL, 0, 0x7FFF);
  }
}

// The gate for every command except Find: an edit field, text view or combo box that may be
// copied, may be changed or is run by an owner tool. Null is accepted and refused, so callers need
// no test of their own.
bool Takes(FormObject* o) {
  if (o == nullptr) return false;
  if (o->kind != FORM_KIND_EDIT && o->kind != FORM_KIND_TEXT_VIEW && !IsCombo(o)) return false;
  return Flag(o, FORM_FLAG_COPYABLE) || Flag(o, FORM_FLAG_CHANGEABLE) || o->ownerTool != 0;
}

void UpdateCommands(FormObject* form, FormObject* target) {
  EnableCommand(20, form != nullptr && QelformGetAttr(form, FORM_ATTR_URL, nullptr) != nullptr);
  // The masks passed below all lack 0x100, so these three stay disabled for the targets handled
  // here.
  EnableCommand(25, false);
  EnableCommand(26, false);
  EnableCommand(27, false);
  if (IsImage(target)) {
    HWND top = target->hwnd != nullptr ? GetAncestor(target->hwnd, GA_ROOT) : nullptr;
    const bool minimised = top != nullptr && IsIconic(top);
    // A picture's selection is its crop rectangle shown.
    const auto* state = static_cast<const uint8_t*>(QelformGetAttr(target, FORM_ATTR_IMAGE_STATE, nullptr));
    const bool selection =
        !minimised && state != nullptr && (FormBlockGet32(state, DISPLAY_IMAGE_FLAGS) & kImageCropShown) != 0;
    // 0x3A is 0x2 + 0x8 + 0x10 + 0x20: Select All, Copy, Paste and Delete are considered, while
    // Cut and Undo are switched off.
    UpdateEditCommands(target, selection ? 1 : 0, 0x3A);
    // Must follow UpdateEditCommands, which may just have enabled Select All.
    if (minimised) EnableCommand(4, false);
    EnableCommand(1000, selection && Flag(target, FORM_FLAG_CHANGEABLE));
  } else if (target->kind == FORM_KIND_TEXT_VIEW) {
    const bool text = target->hwnd != nullptr && GetWindowTextLength(target->hwnd) > 0;
    // 0xA considers Select All and Copy; an empty view is left with 0x8, Copy alone.
    UpdateEditCommands(target, ViewHasSelection(target) ? 1 : 0, text ? 0xA : 0x8);
  } else {
    DWORD start, end;
    // 0x3F sets the six low bits, so commands 1 to 6 are all considered.
    UpdateEditCommands(target, FieldSelection(target, &start, &end) ? 1 : 0, 0x3F);
  }
  RenderCommandForm();
}

// The Find of one object: 1 when it found and showed the text.
uint32_t SearchObject(FormObject* o, HWND formWindow) {
  if (!Flag(o, FORM_FLAG_FINDABLE)) return 0;
  FindState& f = Fs();
  if (o->ownerTool != 0) {
    // An owner-tool object on a tab page that is not showing is skipped.
    for (FormObject* p = o->parent; p != nullptr; p = p->parent) {
      if (p->type != FORM_TYPE_TAB_PAGE || p->parent == nullptr) continue;
      FormObject* tabs = p->parent;
      const uint32_t index = QelformGetChildIndex(p);
      // The window's page number is one lower than the child index: an answer of 2 means the child
      // with index 3 is showing. Without a window, the stored value is compared directly, and 0
      // does not rule the page out.
      if (tabs->hwnd != nullptr && static_cast<uint32_t>(SendMessage(tabs->hwnd, kTabGetPage, 0, 0)) + 1 != index)
        return 0;
      if (tabs->hwnd == nullptr && tabs->value != 0 && static_cast<uint32_t>(tabs->value) != index) return 0;
    }
    DisplayObjectEvent* event = NewObjectEvent(false);
    if (event == nullptr) return 0;
    // The record lives on the stack and the event only points to it, so it is valid just for this
    // send. The answer must be read before the event is freed.
    FindSearchRecord search{f.text, f.matchCase ? 1u : 0u, 1u};
    event->data = &search;
    QelformSendEvent(o, event, kOwnerFindEvent);
    const uint32_t found = static_cast<uint32_t>(event->answer);
    Mem_Free2(event);
    return found;
  }
  if (o->kind == FORM_KIND_EDIT && o->hwnd != nullptr) {
    const std::string text = WindowText(o->hwnd);
    DWORD start, end;
    // Starting after the selection makes repeated searches move on. In "cat cat", the first search
    // for "cat" selects 0 to 3; the next starts at 3, finds it 1 further and selects 4 to 7; a
    // third finds nothing, as there is no wrap to the start.
    const size_t from = FieldSelection(o, &start, &end) ? std::min<size_t>(end, text.size()) : 0;
    const int32_t at = FindSubstring(text.c_str() + from, f.text, f.matchCase, false);
    if (at < 0) return 0;
    const WPARAM first = from + static_cast<size_t>(at);
    // Adding the length of the search text is right because FindSubstring is called without line
    // folding, so the match is exactly that long.
    SendMessage(o->hwnd, EM_SETSEL, first, static_cast<LPARAM>(first + std::strlen(f.text)));
    HWND client = D().mdiClient != nullptr ? D().mdiClient : GetParent(formWindow);
    if (client != nullptr && formWindow != nullptr) SendMessage(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(formWindow), 0);
    return 1;
  }
  if (o->kind == FORM_KIND_TEXT_VIEW && o->hwnd != nullptr)
    return static_cast<uint32_t>(SendMessage(o->hwnd, kViewFindNext, 0, 0));
  return 0;
}

INT_PTR CALLBACK FindDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
  FindState& f = Fs();
  // Copies the dialog's controls into the shared state, which the search reads; it has to run
  // before FindInTopWindow.
  auto store = [&]() {
    GetDlgItemText(dialog, kFindEdit, f.text, sizeof f.text);
    f.matchCase = IsDlgButtonChecked(dialog, kFindMatchCase) == BST_CHECKED;
  };
  switch (msg) {
    case WM_INITDIALOG: {
      CentreOverFrame(dialog);
      SendDlgItemMessage(dialog, kFindEdit, EM_LIMITTEXT, kFindTextMax, 0);
      // OK stays disabled while the field is empty; EN_UPDATE below keeps this in step with
      // typing.
      EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
      CheckDlgButton(dialog, kFindMatchCase, f.matchCase ? BST_CHECKED : BST_UNCHECKED);
      if (f.text[0] != 0) {
        SetDlgItemText(dialog, kFindEdit, f.text);
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
      }
      return TRUE;
    }
    case WM_ACTIVATE:
      // The dialog is registered only while it is active, so Copy and Paste go to it then and to
      // the form's object at other times. The low word is tested because the high word carries the
      // minimised state.
      MainService(MSG_MAIN_SET_MODELESS, LOWORD(wParam) != WA_INACTIVE ? QelWordOf(dialog) : 0);
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kFindEdit:
          if (HIWORD(wParam) == EN_UPDATE)
            EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLength(GetDlgItem(dialog, kFindEdit)) > 0);
          return TRUE;
        case IDOK:
          store();
          FindInTopWindow();
          return TRUE;
        case IDCANCEL:
          store();
          DestroyWindow(dialog);
          return TRUE;
        case kFindHelp: {
          const std::string file = std::string(LoaderGetAppPath()) + "\\qel.hlp";
          WinHelp(dialog, file.c_str(), kHelpPartialKey, reinterpret_cast<ULONG_PTR>("Find in Top Window feature"));
          return TRUE;
        }
        default:
          return FALSE;
      }
    case WM_CLOSE:
      // Unlike Cancel, closing the window keeps just the case choice; text typed since the last
      // search is not stored.
      f.matchCase = IsDlgButtonChecked(dialog, kFindMatchCase) == BST_CHECKED;
      DestroyWindow(dialog);
      return TRUE;
    case WM_DESTROY:
      // Clearing the handle lets the next Find command create a new dialog.
      if (f.dialog == dialog) f.dialog = nullptr;
      MainService(MSG_MAIN_SET_MODELESS, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

const char* FindText() { return Fs().text; }
bool FindMatchCase() { return Fs().matchCase; }
HWND FindDialogWindow() { return Fs().dialog; }
// Null counts as empty, and longer text is cut to 80 characters. The controls of an open dialog
// are not updated, and its next OK or Cancel overwrites both values.
void SetFindText(const char* text, bool matchCase) {
  std::snprintf(Fs().text, sizeof Fs().text, "%s", text != nullptr ? text : "");
  Fs().matchCase = matchCase;
}

// Returns the offset of the first match in the unfolded text, or -1, also for a null argument or
// an empty needle. With foldLines, a CR LF in the text matches CR LF, a lone CR or a lone LF in
// the needle: "a\r\nb" contains "a\nb" at 0. Such a match can be longer than the needle, so its
// end is not the offset plus the needle's length.
int32_t FindSubstring(const char* text, const char* needle, bool matchCase, bool foldLines) {
  if (text == nullptr || needle == nullptr || needle[0] == 0) return -1;
  auto same = [&](char a, char b) {
    return matchCase ? a == b
                     : std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  for (size_t i = 0; text[i] != 0; ++i) {
    size_t t = i, n = 0;
    while (needle[n] != 0 && text[t] != 0) {
      if (foldLines && text[t] == '\r' && text[t + 1] == '\n' && (needle[n] == '\r' || needle[n] == '\n')) {
        t += 2;
        n += (needle[n] == '\r' && needle[n + 1] == '\n') ? 2 : 1;
        continue;
      }
      if (!same(text[t], needle[n])) break;
      ++t;
      ++n;
    }
    if (needle[n] == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// Searches in order: the focused object, its contents if it is a value group, the form's other
// objects, then the form's search target. The first hit ends the search. It works on the active
// MDI child, without the modal form that FrontForm prefers.
void FindInTopWindow() {
  HWND child = ActiveChild();
  FormObject* form = child != nullptr ? QelformFromWindow(child) : nullptr;
  if (form == nullptr) return;
  FindState& f = Fs();
  FormObject* focus = QelformCheck(QelWordOf(form->focusChild));
  if (focus != nullptr) {
    if (SearchObject(focus, child)) return;
    if (QelformIsValueGroup(focus) && QelformmakeFindText(focus, f.text, f.matchCase ? 1u : 0u) != 0) return;
  }
  for (FormObject* o = QelformNextObject(form, nullptr); o != nullptr; o = QelformNextObject(form, o))
    if (o != focus && SearchObject(o, child)) return;
  if (FormObject* target = QelformmakeGetSearchTarget(form))
    if (QelformmakeFindText(target, f.text, f.matchCase ? 1u : 0u) != 0) return;
  // Keeps another search from being started in the dialog while the message is up.
  if (f.dialog != nullptr) EnableWindow(f.dialog, FALSE);
  InfoBox("%s", ToolString(kMsgNotFound).c_str());
  if (f.dialog != nullptr) EnableWindow(f.dialog, TRUE);
}

// Each mask bit lets one command be considered: 0x1 Undo, 0x2 Select All, 0x4 Cut, 0x8 Copy, 0x10
// Paste, 0x20 Delete, 0x80 command 21 and 0x100 commands 25 to 27. A clear bit disables its
// command rather than leaving it as it was. The caller has to draw the command form afterwards.
void UpdateEditCommands(FormObject* target, uint32_t hasSelection, uint32_t mask) {
  if (QelformCheck(QelWordOf(target)) == nullptr || QelformFindByGid(kCommandFormGid, nullptr) == nullptr) return;
  const bool sel = hasSelection != 0, copy = Flag(target, FORM_FLAG_COPYABLE),
             change = Flag(target, FORM_FLAG_CHANGEABLE);
  bool clip = false;
  if (mask & 0x10) clip = IsClipboardFormatAvailable(CF_TEXT) != 0;
  bool undo = false;
  if ((mask & 0x81) && target->hwnd != nullptr) undo = SendMessage(target->hwnd, EM_CANUNDO, 0, 0) != 0;
  EnableCommand(1, (mask & 0x4) && sel && change);
  EnableCommand(2, sel && (mask & 0x8) && copy);
  EnableCommand(3, (mask & 0x10) && change && clip);
  EnableCommand(4, (mask & 0x2) && (copy || change));
  EnableCommand(5, (mask & 0x1) && undo);
  EnableCommand(6, sel && (mask & 0x20) && change);
  EnableCommand(21, (mask & 0x80) && undo);
  const bool owner = (mask & 0x100) && (copy || change);
  EnableCommand(25, owner);
  EnableCommand(26, owner);
  EnableCommand(27, owner);
}

void DoEditCommand(uint32_t command) {
  FindState& f = Fs();
  // Find comes before the target is looked up because it needs no focused object. An existing
  // dialog is shown again instead of creating a second one.
  if (command == kCmdFind) {
    if (f.dialog == nullptr || !IsWindow(f.dialog))
      f.dialog = CreateDialog(D().module, MAKEINTRESOURCE(kFindDialog), GetGlobalEnv()->hwndFrame, FindDialogProc);
    if (f.dialog != nullptr) ShowWindow(f.dialog, SW_SHOW);
    return;
  }
  FormObject* form = FrontForm();
  FormObject* target = form != nullptr ? QelformCheck(QelWordOf(form->focusChild)) : nullptr;
  // Command 20 depends on the form's address and not on the focused object, so it is set before
  // the target can be turned down.
  if (command == kCmdUpdate) EnableCommand(20, form != nullptr && QelformGetAttr(form, FORM_ATTR_URL, nullptr) != nullptr);
  if (!Takes(target)) {
    RenderCommandForm();
    return;
  }
  if (target->ownerTool != 0) {
    // The command number indexes the table: Cut, 1, sends event 6 and Copy, 2, sends event 5.
    // Numbers past the end and entries of 0 send nothing.
    if (command < sizeof kOwnerEvents / sizeof kOwnerEvents[0] && kOwnerEvents[command] != 0)
      SendSimpleEvent(target, kOwnerEvents[command], false);
    if (command == kCmdUpdate) RenderCommandForm();
    return;
  }
  switch (command) {
    case kCmdUpdate:
      UpdateCommands(form, target);
      return;
    case kCmdCut:
    case kCmdCopy:
      if (HWND modeless = reinterpret_cast<HWND>(MainService(MSG_MAIN_GET_MODELESS))) {
        // A modeless dialog (Find) takes the command itself, as a copy:
        // Cut removes nothing from it.
        SendMessage(modeless, WM_COPY, 0, 0);
        return;
      }
      if (IsImage(target)) {
        // The picture is offered to the clipboard; Cut removes nothing.
        QelformaidPasteSpecial(target);
        return;
      }
      CopyToClipboard(target);
      // A text view is only copied from, so Cut acts as Copy there.
      if (command == kCmdCut && target->kind != FORM_KIND_TEXT_VIEW) RemoveSelection(target);
      return;
    case kCmdPaste:
      Paste(target);
      return;
    case kCmdSelectAll:
      SelectAll(target);
      return;
    case kCmdUndo:
      // Undo is limited to plain edit fields; combo boxes have their text replaced as a whole by
      // RemoveSelection and Paste.
      if (target->kind == FORM_KIND_EDIT && target->hwnd != nullptr) SendMessage(target->hwnd, EM_UNDO, 0, 0);
      return;
    case kCmdDelete:
      if (target->kind == FORM_KIND_EDIT || IsCombo(target)) RemoveSelection(target);
      return;
    default:
      return;
  }
}

}  // namespace display
