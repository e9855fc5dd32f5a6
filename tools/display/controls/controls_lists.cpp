// Class procedures of the list controls: combo boxes (slot 3), list boxes
// (4), the font combo (25) with its font-list filler, and the edit window
// inside editable combos.
#include <cctype>
#include <cstring>

#include "address_history.h"
#include "display_internal.h"
#include "layout_render.h"
#include "qel/gid.h"
#include "qelform.h"
#include "qelformaid.h"
#include "qelformmake.h"

namespace display {

namespace {

bool Flag(FormObject* o, uint32_t flag) { return QelformTestFlag(o, flag) != 0; }

constexpr UINT kDoubleClickCode = 2;  // the notification a double click sends
constexpr int kAddressLimit = 3072;

LRESULT System(int32_t slot, HWND h, UINT msg, WPARAM w, LPARAM l) { return CallSlotProc(slot, h, msg, w, l); }

// The store's pre-filter first, then the common steps.
bool Common(HWND h, FormObject* o, UINT msg, WPARAM w, LPARAM l, int32_t slot, LRESULT* answer) {
  if (o != nullptr && !(D().waitOn && WaitStateFilter(h, msg, w, 6)) &&
      QelformaidPreFilter(&msg, &w, &l, o, 0) != 0) {
    *answer = System(slot, h, msg, w, l);
    return true;
  }
  return ControlSteps(h, o, msg, w, l, slot, true, answer);
}

void PostDoubleClick(HWND h) {
  HWND parent = GetParent(h);
  if (parent != nullptr)
    PostMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), kDoubleClickCode), reinterpret_cast<LPARAM>(h));
}

// The entry object of the list's selected entry.
FormObject* SelectedEntry(HWND h, bool list) {
  const LRESULT at = SendMessage(h, list ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
  if (at < 0) return nullptr;
  return QelformCheck(static_cast<QelWord>(SendMessage(h, list ? LB_GETITEMDATA : CB_GETITEMDATA, at, 0)));
}

// A double-byte character typed into a kind-4 list: its lead byte waits
// here for the trail byte, so that the character is compared whole.
struct PendingLead {
  HWND list = nullptr;
  uint8_t lead = 0;
};
PendingLead g_lead;

// Type-ahead in a kind-4 list: the next entry after the current one whose
// title starts with the character (upper case; a double-byte character
// compared whole), wrapping. The character comes as one byte, as the lead
// byte and then the trail byte of a double-byte character, or as both at
// once (lead byte high).
void TypeAhead(HWND h, WPARAM character) {
  uint8_t wanted[2] = {static_cast<uint8_t>(character & 0xFF), 0};
  const uint8_t high = static_cast<uint8_t>((character >> 8) & 0xFF);
  if (character > 0xFF && IsDBCSLeadByte(high)) {
    wanted[0] = high;
    wanted[1] = static_cast<uint8_t>(character & 0xFF);
  } else if (g_lead.list == h && g_lead.lead != 0) {
    wanted[1] = wanted[0];
    wanted[0] = g_lead.lead;
  } else if (IsDBCSLeadByte(wanted[0])) {
    g_lead = {h, wanted[0]};
    return;
  }
  g_lead = {};
  const bool whole = wanted[1] != 0;
  const LRESULT current = SendMessage(h, LB_GETCURSEL, 0, 0);
  if (current < 0) return;
  const LRESULT count = SendMessage(h, LB_GETCOUNT, 0, 0);
  for (LRESULT k = 1; k <= count; ++k) {
    const LRESULT i = (current + k) % count;
    FormObject* entry = QelformCheck(static_cast<QelWord>(SendMessage(h, LB_GETITEMDATA, i, 0)));
    const char* title = entry != nullptr ? QelformGetAttrString(entry, FORM_ATTR_TITLE) : nullptr;
    char text[256];
    if (title == nullptr) {
      // Entries the list holds without objects: their own text.
      if (SendMessage(h, LB_GETTEXTLEN, i, 0) >= static_cast<LRESULT>(sizeof text)) continue;
      SendMessage(h, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
      title = text;
    }
    const auto* t = reinterpret_cast<const uint8_t*>(title);
    const bool match = whole ? t[0] == wanted[0] && t[0] != 0 && t[1] == wanted[1]
                             : !IsDBCSLeadByte(t[0]) && std::toupper(t[0]) == std::toupper(wanted[0]);
    if (match) {
      SendMessage(h, LB_SETCURSEL, i, 0);
      return;
    }
  }
}

LRESULT ComboCommon(int32_t slot, HWND h, FormObject* o, UINT msg, WPARAM w, LPARAM l, bool* handled) {
  *handled = true;
  switch (msg) {
    case WM_DESTROY:
      QelformmakeDestroyList(GetWindow(h, GW_CHILD));
      if (o != nullptr && o->hwnd == h) QelformmakeDestroyObject(o);
      return System(slot, h, msg, w, l);
    case WM_WINDOWPOSCHANGING:
      SendMessage(h, CB_SHOWDROPDOWN, 0, 0);
      return System(slot, h, msg, w, l);
    case WM_ERASEBKGND:
      return 1;
    case WM_CHAR:
      if (o != nullptr && QelformFilterKey(o, static_cast<uint16_t>(w), 1)) return 1;
      if (w == ' ') {
        FormObject* entry = SelectedEntry(h, false);
        if (entry != nullptr && entry->action != 0) PostDoubleClick(h);
        return 1;
      }
      System(slot, h, msg, w, l);
      return 1;
    default:
      *handled = false;
      return 0;
  }
}

// The address an address box shows for the text the combo puts into its
// field: the selected entry's own address when that entry stands for a
// visited page (an object RID, no flag 91), its address fits within the
// text and has no scheme the client handles itself; else the text.
const char* ShownAddress(HWND combo, const char* text) {
  const LRESULT selection = SendMessage(combo, CB_GETCURSEL, 0, 0);
  if (selection < 0) return text;
  FormObject* entry = QelformCheck(static_cast<QelWord>(SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(selection), 0)));
  if (entry == nullptr || GetVariableLong(QelWordOf(entry), kVarObjectRid) == 0 ||
      GetVariableLong(QelWordOf(entry), kVarFlag91) != 0)
    return text;
  const char* address = GetVariableString(QelWordOf(entry), kVarAddress);
  if (address == nullptr || std::strlen(address) > std::strlen(text) || IsInternalScheme(address)) return text;
  return address;
}

}  // namespace

void SubclassAddressEdit(HWND combo) {
  HWND edit = GetWindow(combo, GW_CHILD);
  char cls[16] = "";
  if (edit == nullptr || GetClassName(edit, cls, sizeof cls) <= 0 || lstrcmpi(cls, "EDIT") != 0) return;
  const LONG_PTR old = SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AddressEditProc));
  SetProp(edit, "_QEL_AddressEditProc", reinterpret_cast<HANDLE>(old));
  // The field was made before it was subclassed: its limit is set here.
  CallWindowProc(reinterpret_cast<WNDPROC>(old), edit, EM_LIMITTEXT, kAddressLimit, 0);
}

}  // namespace display

using namespace display;

LRESULT CALLBACK ComboClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (Common(h, o, msg, w, l, FORM_SLOT_COMBO, &answer)) return answer;
  bool handled = false;
  const LRESULT r = ComboCommon(FORM_SLOT_COMBO, h, o, msg, w, l, &handled);
  if (handled) return r;
  if (msg == WM_DRAWITEM && o != nullptr && !Flag(o, FORM_FLAG_EDITABLE_COMBO))
    return QelformmakeHandleNotify(h, reinterpret_cast<const DRAWITEMSTRUCT*>(l));
  return System(FORM_SLOT_COMBO, h, msg, w, l);
}

LRESULT CALLBACK FontComboClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (Common(h, o, msg, w, l, FORM_SLOT_FONT_COMBO, &answer)) return answer;
  bool handled = false;
  const LRESULT r = ComboCommon(FORM_SLOT_FONT_COMBO, h, o, msg, w, l, &handled);
  if (handled) return r;
  if (msg == WM_DRAWITEM) return QelformmakeHandleNotifyType25(reinterpret_cast<const DRAWITEMSTRUCT*>(l), o);
  if (msg == kFontComboFill) {
    HDC dc = GetDC(nullptr);
    EnumFontFamilies(dc, nullptr, FontListEnumProc, reinterpret_cast<LPARAM>(h));
    ReleaseDC(nullptr, dc);
    return 0;
  }
  return System(FORM_SLOT_FONT_COMBO, h, msg, w, l);
}

int CALLBACK FontListEnumProc(const LOGFONT* font, const TEXTMETRIC*, DWORD type, LPARAM combo) {
  if ((type & TRUETYPE_FONTTYPE) != 0 && font != nullptr)
    SendMessage(reinterpret_cast<HWND>(combo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font->lfFaceName));
  return 1;
}

LRESULT CALLBACK ListClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  FormObject* o = QelformFromWindow(h);
  LRESULT answer = 0;
  if (D().waitOn && WaitStateFilter(h, msg, w, 6)) return 0;
  if (o != nullptr && HandleDropMessage(o, msg, w, l, &answer)) return answer;
  if (msg == WM_RBUTTONDOWN && o != nullptr) QelformFireEvent(o, h, 26, FORM_SLOT_LIST, 0);
  if (msg == WM_MOVE) InvalidateRect(h, nullptr, FALSE);
  switch (msg) {
    case WM_DESTROY:
      if (g_lead.list == h) g_lead = {};
      QelformmakeDestroyList(h);
      if (o != nullptr && o->hwnd == h) QelformmakeDestroyObject(o);
      break;
    case WM_ERASEBKGND: {
      if (o == nullptr) break;
      if (Flag(o, FORM_FLAG_LIST_PAINTED64)) {
        if (Flag(o, FORM_FLAG_LIST_PAINTED65)) return 1;
        QelformSetFlag(o, FORM_FLAG_LIST_PAINTED65);
      }
      const void* colors = QelformGetAttr(o, FORM_ATTR_COLORS, nullptr);
      if (colors == nullptr) break;
      RECT r{};
      GetClientRect(h, &r);
      const uint32_t fill = FormBlockGet32(colors, FORM_COLOR_FILL);
      HBRUSH brush = fill != 0 ? CreateSolidBrush(fill & 0x00FFFFFFu) : nullptr;
      FillRect(reinterpret_cast<HDC>(w), &r, brush != nullptr ? brush : GetSysColorBrush(COLOR_WINDOW));
      if (brush != nullptr) DeleteObject(brush);
      return 1;
    }
    case WM_CHAR:
      if (w == VK_RETURN && QelformDefaultAction(h)) return 0;
      if (o != nullptr && o->kind == FORM_KIND_TYPE_AHEAD_LIST && w > ' ') {
        TypeAhead(h, w);
        return 0;
      }
      if (o != nullptr && QelformFilterKey(o, static_cast<uint16_t>(w), 0)) return 0;
      if (w == VK_RETURN || w == ' ') {
        FormObject* entry = SelectedEntry(h, true);
        if (entry != nullptr && entry->action != 0) PostDoubleClick(h);
        return 0;
      }
      System(FORM_SLOT_LIST, h, msg, w, l);
      return 0;
    case WM_IME_REPORT:
      if (w == IR_STRINGEX) return 1;
      break;
    default:
      break;
  }
  return System(FORM_SLOT_LIST, h, msg, w, l);
}

LRESULT CALLBACK AddressEditProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto saved = reinterpret_cast<WNDPROC>(GetProp(h, "_QEL_AddressEditProc"));
  auto pass = [&](UINT m, WPARAM wp, LPARAM lp) {
    return saved != nullptr ? CallWindowProc(saved, h, m, wp, lp) : DefWindowProc(h, m, wp, lp);
  };
  HWND combo = GetParent(h);
  FormObject* o = QelformFromWindow(combo);
  if (D().waitOn && WaitStateFilter(h, msg, w, 6)) return 0;
  const bool addressBox = o != nullptr && Flag(o, FORM_FLAG_ADDRESS_BOX);
  switch (msg) {
    case WM_CREATE:
      pass(EM_LIMITTEXT, kAddressLimit, 0);
      break;
    case WM_SETFOCUS: {
      const LRESULT r = pass(msg, w, l);
      pass(EM_SETSEL, 0, -1);
      return r;
    }
    case WM_SETTEXT: {
      if (l == 0) break;
      std::string text(reinterpret_cast<const char*>(l));
      if (text.size() > static_cast<size_t>(kAddressLimit)) text.resize(kAddressLimit);
      if (addressBox) {
        const char* shown = ShownAddress(combo, text.c_str());
        if (shown != text.c_str()) text = shown;
      }
      return pass(msg, w, reinterpret_cast<LPARAM>(text.c_str()));
    }
    case WM_KILLFOCUS:
      // A typed address the member leaves is taken as if confirmed; the
      // prompt shown in an empty box is not one.
      if (addressBox && SendMessage(combo, CB_GETCURSEL, 0, 0) < 0 && !ShowsAddressPrompt(o)) AddressBoxEnter(o);
      break;
    case WM_CHAR:
      if (w == VK_TAB && addressBox) {
        if (D().mdiClient != nullptr) SetFocus(D().mdiClient);
        return 0;
      }
      if (w == VK_RETURN) {
        if (addressBox) {
          if (AddressBoxEnter(o)) QelformDefaultAction(combo);
        } else if (HWND parent = GetParent(combo)) {
          PostMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), 2), reinterpret_cast<LPARAM>(combo));
        }
        return 0;
      }
      if (o != nullptr && QelformFilterKey(o, static_cast<uint16_t>(w), 0)) return 0;
      break;
    case WM_MOUSEACTIVATE:
      if (D().waitOn) return MA_NOACTIVATEANDEAT;
      break;
    case WM_LBUTTONDBLCLK:
      if (HWND parent = GetParent(combo))
        PostMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), 2), reinterpret_cast<LPARAM>(combo));
      return 0;
    case WM_NCDESTROY: {
      const LRESULT r = pass(msg, w, l);
      RemoveProp(h, "_QEL_AddressEditProc");
      return r;
    }
    default:
      break;
  }
  return pass(msg, w, l);
}
