// Menus, pop-up menus, owner-drawn items and accelerator tables.
//
// A menu is a numbered object resolved through the menu table: a destroyed
// or forged HMENU is refused with ERROR_INVALID_MENU_HANDLE, never followed.
// Destroying a menu destroys its pop-up submenus; RemoveMenu detaches a
// submenu without destroying it. Menu resources are QelMenuTemplate records
// (plat/menu_template.h); accelerator resources are QelAccelTemplate records.
#pragma once

#include "win/base.h"
#if __has_include("win/user.h")
#include "win/user.h"
#endif

// Item flags (InsertMenu, AppendMenu, ModifyMenu and the state answers).
#define MF_INSERT 0x00000000u
#define MF_CHANGE 0x00000080u
#define MF_APPEND 0x00000100u
#define MF_DELETE 0x00000200u
#define MF_REMOVE 0x00001000u
#define MF_BYCOMMAND 0x00000000u
#define MF_BYPOSITION 0x00000400u
#define MF_SEPARATOR 0x00000800u
#define MF_ENABLED 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_UNCHECKED 0x00000000u
#define MF_CHECKED 0x00000008u
#define MF_USECHECKBITMAPS 0x00000200u
#define MF_STRING 0x00000000u
#define MF_BITMAP 0x00000004u
#define MF_OWNERDRAW 0x00000100u
#define MF_POPUP 0x00000010u
#define MF_MENUBARBREAK 0x00000020u
#define MF_MENUBREAK 0x00000040u
#define MF_UNHILITE 0x00000000u
#define MF_HILITE 0x00000080u
#define MF_DEFAULT 0x00001000u
#define MF_SYSMENU 0x00002000u
#define MF_HELP 0x00004000u
#define MF_RIGHTJUSTIFY 0x00004000u
#define MF_MOUSESELECT 0x00008000u

#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200u
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTORDER 0x00002000u
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY

#define MFS_GRAYED 0x00000003u
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE MF_UNHILITE
#define MFS_DEFAULT MF_DEFAULT

#define MIIM_STATE 0x00000001u
#define MIIM_ID 0x00000002u
#define MIIM_SUBMENU 0x00000004u
#define MIIM_CHECKMARKS 0x00000008u
#define MIIM_TYPE 0x00000010u
#define MIIM_DATA 0x00000020u
#define MIIM_STRING 0x00000040u
#define MIIM_BITMAP 0x00000080u
#define MIIM_FTYPE 0x00000100u

// Bitmap "handles" with a fixed meaning in hbmpItem.
#define HBMMENU_CALLBACK ((HBITMAP)(LONG_PTR)-1)

typedef struct tagMENUITEMINFO {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPSTR dwTypeData;
  UINT cch;
  HBITMAP hbmpItem;
} MENUITEMINFO, *LPMENUITEMINFO;
typedef const MENUITEMINFO* LPCMENUITEMINFO;
typedef MENUITEMINFO MENUITEMINFOA;

// TrackPopupMenu flags.
#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_VCENTERALIGN 0x0010u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_HORIZONTAL 0x0000u
#define TPM_VERTICAL 0x0040u
#define TPM_NONOTIFY 0x0080u
#define TPM_RETURNCMD 0x0100u
#define TPM_RECURSE 0x0001u

typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

// Owner-drawn items (menus and controls).
#ifndef ODT_MENU
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_COMBOBOXEDIT 0x1000
#define ODS_HOTLIGHT 0x0040
#define ODS_INACTIVE 0x0080
#define ODS_NOACCEL 0x0100
#define ODS_NOFOCUSRECT 0x0200

typedef struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT, *PMEASUREITEMSTRUCT;

typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *LPDRAWITEMSTRUCT, *PDRAWITEMSTRUCT;
#endif

// Menu messages (numbers as Windows has them).
#ifndef WM_INITMENU
#define WM_INITMENU 0x0116
#endif
#ifndef WM_INITMENUPOPUP
#define WM_INITMENUPOPUP 0x0117
#endif
#ifndef WM_MENUSELECT
#define WM_MENUSELECT 0x011F
#endif
#ifndef WM_MENUCHAR
#define WM_MENUCHAR 0x0120
#endif
#ifndef WM_ENTERIDLE
#define WM_ENTERIDLE 0x0121
#endif
#ifndef WM_UNINITMENUPOPUP
#define WM_UNINITMENUPOPUP 0x0125
#endif
#ifndef WM_ENTERMENULOOP
#define WM_ENTERMENULOOP 0x0211
#endif
#ifndef WM_EXITMENULOOP
#define WM_EXITMENULOOP 0x0212
#endif
#ifndef WM_MEASUREITEM
#define WM_MEASUREITEM 0x002C
#endif
#ifndef WM_DRAWITEM
#define WM_DRAWITEM 0x002B
#endif
#ifndef MSGF_MENU
#define MSGF_MENU 2
#endif
#ifndef MSGF_DIALOGBOX
#define MSGF_DIALOGBOX 0
#endif
#ifndef MNC_IGNORE
#define MNC_IGNORE 0
#define MNC_CLOSE 1
#define MNC_EXECUTE 2
#define MNC_SELECT 3
#endif

// System commands (SC_*) come with win/user.h.

struct QelMenuTemplate;

// Menus.
WINAPI_EXPORT HMENU CreateMenu(void);
WINAPI_EXPORT HMENU CreatePopupMenu(void);
// Destroys menu and every pop-up submenu it holds.
WINAPI_EXPORT BOOL DestroyMenu(HMENU menu);
WINAPI_EXPORT BOOL IsMenu(HMENU menu);
// Loads an RT_MENU resource (a QelMenuTemplate record) of module instance.
WINAPI_EXPORT HMENU LoadMenu(HINSTANCE instance, LPCSTR name);
// Builds a new menu from a template record.
WINAPI_EXPORT HMENU LoadMenuIndirect(const struct QelMenuTemplate* tmpl);

// newItem is the command id, or the submenu's HMENU with MF_POPUP; item is
// the text (MF_STRING), the item data (MF_OWNERDRAW) or an HBITMAP
// (MF_BITMAP).
WINAPI_EXPORT BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR newItem, LPCSTR item);
WINAPI_EXPORT BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCSTR item);
WINAPI_EXPORT BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCSTR item);
// DeleteMenu destroys a pop-up submenu of the item; RemoveMenu keeps it.
WINAPI_EXPORT BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
WINAPI_EXPORT BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
WINAPI_EXPORT BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFO info);
WINAPI_EXPORT BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFO info);
WINAPI_EXPORT BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFO info);
// Answer the item's previous state (MF_GRAYED|MF_DISABLED, MF_CHECKED), or
// (DWORD)-1 when there is no such item.
WINAPI_EXPORT BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
WINAPI_EXPORT DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
WINAPI_EXPORT BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
WINAPI_EXPORT BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT hilite);
WINAPI_EXPORT HMENU GetSubMenu(HMENU menu, int position);
WINAPI_EXPORT int GetMenuItemCount(HMENU menu);
// The command id at position; (UINT)-1 for a pop-up item or no item.
WINAPI_EXPORT UINT GetMenuItemID(HMENU menu, int position);
// Copies at most maxCount-1 characters and answers the length copied; with
// a null buffer answers the text's length.
WINAPI_EXPORT int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int maxCount, UINT flags);
// The item's flags; for a pop-up item the submenu's item count in the high
// byte. (UINT)-1 when there is no such item.
WINAPI_EXPORT UINT GetMenuState(HMENU menu, UINT item, UINT flags);
WINAPI_EXPORT BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
WINAPI_EXPORT UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
WINAPI_EXPORT BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect);
WINAPI_EXPORT LONG GetMenuCheckMarkDimensions(void);
WINAPI_EXPORT BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked,
                                      HBITMAP checked);

// The window's system menu (Restore, Move, Size, Minimize, Maximize, a
// separator, Close), made on first use and owned by the window; with revert
// set, the window's copy is dropped and the standard one comes back.
WINAPI_EXPORT HMENU GetSystemMenu(HWND hwnd, BOOL revert);

// Shows menu at (x, y) in screen coordinates and runs the menu loop; without
// a display the operator chooses (plat/operator.h). With TPM_RETURNCMD the
// chosen command id is answered (0 for none); otherwise TRUE when the loop
// ran and the WM_COMMAND of a chosen item is posted to owner.
WINAPI_EXPORT BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                                  const RECT* ignored);
WINAPI_EXPORT BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner,
                                    LPTPMPARAMS params);
WINAPI_EXPORT BOOL EndMenu(void);
// The position of the item of menu under a point on the screen (hwnd: the
// window the menu is shown in, its owner for a menu bar); -1 when none.
WINAPI_EXPORT int MenuItemFromPoint(HWND hwnd, HMENU menu, POINT screen);

// Accelerators.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

typedef struct tagACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
} ACCEL, *LPACCEL;

// Loads an RT_ACCELERATOR resource (a QelAccelTemplate record).
WINAPI_EXPORT HACCEL LoadAccelerators(HINSTANCE instance, LPCSTR name);
WINAPI_EXPORT HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
WINAPI_EXPORT BOOL DestroyAcceleratorTable(HACCEL accel);
// With a null dest answers the number of entries; otherwise copies at most
// count entries and answers the number copied.
WINAPI_EXPORT int CopyAcceleratorTable(HACCEL accel, LPACCEL dest, int count);
// For a WM_KEYDOWN/WM_SYSKEYDOWN (virtual-key rows) or WM_CHAR/WM_SYSCHAR
// (character rows) that matches a row of accel: sends hwnd WM_INITMENU (and
// WM_INITMENUPOPUP for the item's pop-up when it is in hwnd's menu), then
// WM_COMMAND (HIWORD 1) or, for an id of the system menu, WM_SYSCOMMAND;
// nothing is sent for a disabled item of hwnd's menu. Answers nonzero when
// the message matched.
WINAPI_EXPORT int TranslateAccelerator(HWND hwnd, HACCEL accel, const struct tagMSG* msg);
// Ctrl+F4 closes and Ctrl+F6/Ctrl+Tab (with Shift: backwards) moves between
// the active MDI child of client (WM_SYSCOMMAND SC_CLOSE, SC_NEXTWINDOW,
// SC_PREVWINDOW to that child).
WINAPI_EXPORT BOOL TranslateMDISysAccel(HWND client, const struct tagMSG* msg);
