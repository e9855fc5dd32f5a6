// What the menu, edit-command, text-view and history code of the display
// tool share with each other and with its tests: their entry points, their
// records and the messages of other tools they send.
#pragma once

#include <cstdint>

#include "display_internal.h"

namespace display {

// ---- Messages of other tools' services this code sends ----
enum : uint16_t {
  MSG_MAIN_GET_HOTKEY_NAME = 4,  // SVC_MAIN (key, buffer of 32 bytes)
  MSG_MAIN_SET_MODELESS = 13,    // SVC_MAIN (dialog or 0)
  MSG_MAIN_GET_MODELESS = 17,    // SVC_MAIN (): the modeless dialog, 0 when none
};
enum : uint32_t {
  kRichInsertMarkup = 23000,  // WM_COMMAND id of the rich-text control: lParam the markup
};

// ---- Menus ----
// The record a dynamic menu item (flag 59) keeps in its pendingText.
struct DynamicMenuItemData {
  uint32_t kind;   // 0 inert, 1 mail folder, 2 favourite place, 3 link to insert
  QelWord item;    // organizer item; kMoreFavorites for "More Favorites..."
};
enum : uint32_t { kDynamicInert = 0, kDynamicMailFolder = 1, kDynamicPlace = 2, kDynamicLink = 3 };
constexpr QelWord kMoreFavorites = ~QelWord{0};
enum : uint32_t {
  FORM_FLAG_POPUP_ANCHOR = 85,
  FORM_FLAG_DYNAMIC_ITEM = 59,
  FORM_FLAG_TITLE_FROM_SWITCH = 93,
  FORM_GID_MENU_PLACEHOLDER = 31,
};
// The place of a menu object in its Windows menu.
struct MenuPlace {
  uint16_t count;      // items placed in this object's own menu
  uint16_t position;   // its position in its parent's menu
  uint16_t commandId;
  HMENU menu;          // its submenu, pop-up menu, or the menu bar for the root
};
// The place kept for an object (made on first use); 0 for an object that is
// not live.
MenuPlace* PlaceOf(FormObject* object);
FormObject* MenuRoot();
// The label of an item as its menu shows it ("" and 25070 for no title).
std::string FormatMenuItemText(FormObject* item);
// Renders a menu object (the entry rendering uses for flag-9 objects).
uint32_t RenderMenuObject(FormObject* object);
void EndMenuSystem();
// The escaped link markup a "link" favourite place inserts.
std::string LinkMarkup(const char* address, const char* name);

// ---- Edit commands and Find ----
// The Find dialog's text and match-case flag, kept across dialogs.
const char* FindText();
bool FindMatchCase();
void SetFindText(const char* text, bool matchCase);
HWND FindDialogWindow();
void FindInTopWindow();
// The Find of a text: the offset of needle in text from start, -1 when
// none; with foldLines a CR LF in text also matches a single line break.
int32_t FindSubstring(const char* text, const char* needle, bool matchCase, bool foldLines);

// The search record an owner tool's Find event (25) carries in its data:
// the Find text, the match-case flag and 1; the tool answers nonzero in
// the event's answer once it found and showed a match.
struct FindSearchRecord {
  const char* text;
  uint32_t matchCase;
  uint32_t one;
};

// ---- Text view ----
// True when the view's text record holds a selection.
bool ViewHasSelection(FormObject* view);
LRESULT CALLBACK ViewClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
enum : UINT { kViewGetSelection = 2024, kViewFindNext = 2025 };
enum : uint32_t { kViewTextMax = 65435 };

// ---- Opening files ----
// 1 when a browser document object shows the type of the file (the text
// from the first dot of the path, looked up in the registry of file types).
uint32_t BrowserShowsFileType(const char* path);

// ---- Palette windows ----
LRESULT CALLBACK PaletteClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Pictures ----
LRESULT CALLBACK ImageClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The answer of the image query atom for a selector.
uint32_t ImageQuery(const uint8_t* state, uint32_t selector);
// The brightness and contrast level table.
void ImageLevelTable(int32_t brightness, int32_t contrast, uint8_t table[256]);

}  // namespace display
