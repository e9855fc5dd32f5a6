// The Select Icon dialog (10001): the member picks the icon and types the
// short label of a new favourite-place button. Its icons are the pictures
// the record GID_TOOLBAR_ICONS lists, shown in a multi-column list.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qelviewutil.h"
#include "qelviewutil_drawing.h"
#include "toolbar_internal.h"

namespace display {

namespace {

// Lets the member choose an icon from a database record and type a label, then hands both back
// through AskPlaceIcon. AskPlaceIcon keeps a Dialog on its stack and passes its address to
// PickArtDialogProc, which stores it in DWLP_USER for later messages. Init fills the owner-drawn
// list with Entry pointers, and DrawEntry and Accept cast the item data back to them. Accept
// copies the chosen id and the text into the Dialog before ending it, because WM_DESTROY frees the
// entries before the caller reads the result.
enum : int { ID_LIST = 107, ID_LABEL = 108 };
constexpr int kColumns = 6;
constexpr int kLabelChars = 8;
constexpr int kEmptyEntry = 17;
constexpr UINT kDialog = 10001;

// One list item. The art is null when the picture could not be loaded; the entry is listed all the
// same and drawn as a plain box.
struct Entry {
  uint32_t gid;
  QelArt* art;
};

// Owns the entries. They are allocated one by one, so the addresses held by the list box stay
// valid while the vector grows.
struct Dialog {
  uint32_t icon = 0;
  char label[kLabelChars + 1] = "";
  std::vector<Entry*> entries;
};

// The icon ids of GID_TOOLBAR_ICONS (u32 each, machine order).
std::vector<uint32_t> IconIds() {
  uint16_t length = 0;
  void* data = DB_GetDataAndLength(GID_TOOLBAR_ICONS, nullptr, &length, "tbpl1");
  std::vector<uint32_t> ids;
  if (data == nullptr) return ids;
  // Only whole ids are read: a length of 10 gives the ids at 0 and 4 and ignores the last two
  // bytes. The sum is computed as int, so it does not wrap near the top of uint16_t.
  for (uint16_t at = 0; at + 4 <= length; at += 4) {
    uint32_t id = 0;
    std::memcpy(&id, static_cast<const uint8_t*>(data) + at, 4);
    ids.push_back(id);
  }
  Mem_Free2(data);
  return ids;
}

// Size for WM_MEASUREITEM, which Windows sends before WM_INITDIALOG for a list of fixed item
// height. No Dialog is attached by then, so the first icon is looked up afresh; without one the 17
// by 17 placeholder size is used.
SIZE FirstIconSize() {
  const std::vector<uint32_t> ids = IconIds();
  SIZE size{kEmptyEntry, kEmptyEntry};
  if (ids.empty()) return size;
  // Fetched only to see that the record exists, and freed at once; the art is loaded by its id
  // below.
  void* record = DB_GetDataAndLength(ids.front(), nullptr, nullptr, "gmpaz1");
  if (record == nullptr) return size;
  Mem_Free2(record);
  if (QelArt* art = QelviewutilLoadArt(ids.front())) {
    size = SIZE{art->width, art->height};
    QelviewutilFreeArt(art);
  }
  return size;
}

void Move(HWND dialog, int id, int dx, int dy) {
  HWND item = GetDlgItem(dialog, id);
  RECT r{};
  GetWindowRect(item, &r);
  // SetWindowPos takes a child's position in the parent's client coordinates, while GetWindowRect
  // gives screen coordinates.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  SetWindowPos(item, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Fills the list, fits the dialog to the icons and centres it. Returns false when there is no item
// to select, before any control has been moved.
bool Init(HWND dialog, Dialog* d) {
  HWND list = GetDlgItem(dialog, ID_LIST);
  int32_t widest = 0, tallest = 0;
  for (uint32_t gid : IconIds()) {
    if (DB_Exists(gid) == 0) continue;
    QelArt* art = QelviewutilLoadArt(gid);
    auto* entry = new Entry{gid, art};
    d->entries.push_back(entry);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    if (art != nullptr) {
      widest = std::max(widest, art->width);
      tallest = std::max(tallest, art->height);
    }
  }
  // Selecting item 0 fails on an empty list, which also covers a record whose ids are all absent
  // from the database.
  if (SendMessage(list, LB_SETCURSEL, 0, 0) == LB_ERR) return false;
  // The list shows six columns of the widest icon; the buttons below it
  // and the dialog follow its growth.
  RECT r{};
  GetWindowRect(list, &r);
  const int oldW = r.right - r.left, oldH = r.bottom - r.top;
  // The 6 extra pixels match the one pixel by which each of the six columns is wider than the
  // widest icon: for 20 pixels, 6 * 20 + 6 = 126 = 6 * 21. The height leaves room for a single row
  // above the horizontal scroll bar.
  const int w = kColumns * widest + 6, h = tallest + GetSystemMetrics(SM_CYHSCROLL) + 2;
  SetWindowPos(list, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessage(list, LB_SETCOLUMNWIDTH, widest + 1, 0);
  const int growW = w - oldW, growH = h - oldH;
  // Half the growth in width keeps the two buttons in the same place relative to the middle of the
  // list.
  for (int id : {IDOK, IDCANCEL}) Move(dialog, id, growW / 2, growH);
  for (int id : {109, int(ID_LABEL)}) Move(dialog, id, 0, growH);
  RECT dr{};
  GetWindowRect(dialog, &dr);
  // The width is never reduced, but the height follows the list in both directions.
  SetWindowPos(dialog, nullptr, 0, 0, dr.right - dr.left + std::max(0, growW), dr.bottom - dr.top + growH,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Centred on the frame.
  if (HWND owner = D().frame) {
    RECT fr{};
    GetWindowRect(owner, &fr);
    // Read again, since the dialog has just been resized.
    GetWindowRect(dialog, &dr);
    SetWindowPos(dialog, nullptr, fr.left + (fr.right - fr.left - (dr.right - dr.left)) / 2,
                 fr.top + (fr.bottom - fr.top - (dr.bottom - dr.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendDlgItemMessage(dialog, ID_LABEL, EM_LIMITTEXT, kLabelChars, 0);
  // OK stays disabled until EN_CHANGE reports a label that is not empty.
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  return true;
}

// Paints the item into a memory bitmap and copies it in one step, so coordinates up to the BitBlt
// count from the item's own corner.
void DrawEntry(const DRAWITEMSTRUCT* item) {
  const RECT r = item->rcItem;
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  HDC mem = QelviewutilCreateMemDC(item->hDC, w, h);
  if (mem == nullptr) return;
  GlobalEnv* env = D().env;
  // On an 8-bit display the palette has to be selected and realized before drawing, or colours
  // would be matched against the default palette.
  if (env != nullptr && env->colorBits == 8 && env->hPalette != nullptr) {
    SelectPalette(mem, env->hPalette, TRUE);
    RealizePalette(mem);
  }
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  RECT all{0, 0, w, h};
  FillRect(mem, &all, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetTextColor(mem, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const auto* entry = reinterpret_cast<const Entry*>(item->itemData);
  if (entry != nullptr && entry->art != nullptr) {
    QelviewutilBlitArtMask(mem, entry->art, (w - entry->art->width) / 2, (h - entry->art->height) / 2);
  } else {
    RECT empty{0, 0, std::min(w, kEmptyEntry), std::min(h, kEmptyEntry)};
    FillRect(mem, &empty, GetSysColorBrush(COLOR_BTNFACE));
  }
  BitBlt(item->hDC, r.left, r.top, w, h, mem, 0, 0, SRCCOPY);
  QelviewutilDeleteMemDC(mem);
}

// Takes over the selection and the label. Without a selection the icon is 0, and the dialog still
// ends with IDOK.
void Accept(HWND dialog, Dialog* d) {
  const LRESULT at = SendDlgItemMessage(dialog, ID_LIST, LB_GETCURSEL, 0, 0);
  const auto* entry = at != LB_ERR ? reinterpret_cast<const Entry*>(SendDlgItemMessage(dialog, ID_LIST, LB_GETITEMDATA,
                                                                                         static_cast<WPARAM>(at), 0))
                                   : nullptr;
  d->icon = entry != nullptr && reinterpret_cast<LRESULT>(entry) != LB_ERR ? entry->gid : 0;
  GetDlgItemText(dialog, ID_LABEL, d->label, sizeof d->label);
  EndDialog(dialog, IDOK);
}

}  // namespace

INT_PTR CALLBACK PickArtDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the pointer, so messages arriving earlier must not use it.
  auto* d = reinterpret_cast<Dialog*>(GetWindowLongPtr(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      d = reinterpret_cast<Dialog*>(lParam);
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      if (d == nullptr) return TRUE;
      if (!Init(dialog, d)) {
        // Nothing to choose from: the default icon without a label.
        d->icon = GID_TOOLBAR_DEFAULT_ICON;
        d->label[0] = '\0';
        // Ending with IDOK makes AskPlaceIcon report success with these defaults.
        EndDialog(dialog, IDOK);
      }
      return TRUE;
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      const SIZE size = FirstIconSize();
      if (m != nullptr) {
        m->itemWidth = static_cast<UINT>(size.cx);
        m->itemHeight = static_cast<UINT>(size.cy);
      }
      return TRUE;
    }
    case WM_DRAWITEM:
      if (lParam != 0) DrawEntry(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (d == nullptr) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:
          Accept(dialog, d);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case ID_LIST:
          // A double click counts as OK only while OK is enabled, so it cannot bypass the need for
          // a label.
          if (HIWORD(wParam) == LBN_DBLCLK && IsWindowEnabled(GetDlgItem(dialog, IDOK))) Accept(dialog, d);
          return TRUE;
        case ID_LABEL:
          if (HIWORD(wParam) == EN_CHANGE)
            EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLength(GetDlgItem(dialog, ID_LABEL)) > 0);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command internally, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (d != nullptr) {
        for (Entry* e : d->entries) {
          if (e->art != nullptr) QelviewutilFreeArt(e->art);
          delete e;
        }
        d->entries.clear();
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Returns 1 with the icon and label filled in, or 0 when the member cancels or the dialog cannot
// be shown. The label buffer must hold nine bytes, eight characters and the terminator, since the
// whole array is copied.
uint32_t AskPlaceIcon(uint32_t* icon, char* label) {
  if (icon == nullptr || label == nullptr) return 0;
  *icon = 0;
  label[0] = '\0';
  // Without icons to offer there is nothing to ask: the default icon.
  if (DB_Exists(GID_TOOLBAR_ICONS) == 0) {
    *icon = GID_TOOLBAR_DEFAULT_ICON;
    return 1;
  }
  POINT cursor{};
  GetCursorPos(&cursor);
  Dialog d;
  const INT_PTR answer = DialogBoxParam(D().module, MAKEINTRESOURCE(kDialog), D().frame, PickArtDialogProc,
                                        reinterpret_cast<LPARAM>(&d));
  if (answer != IDOK) return 0;
  // Puts the mouse back where it was before the dialog opened; after a cancel it stays where it
  // is.
  SetCursorPos(cursor.x, cursor.y);
  *icon = d.icon;
  std::memcpy(label, d.label, sizeof d.label);
  return 1;
}

}  // namespace display
