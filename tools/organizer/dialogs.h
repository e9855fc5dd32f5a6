// The organizer's small dialogs: the entry dialog (New Folder, Rename, Name
// Conflict), the Stashery password, and the New Folder command built on the
// first.
#pragma once

#include <cstdint>
#include <string>

#include "windows.h"

namespace org {

struct Item;
struct View;

// Dialog templates and their controls.
enum : WORD {
  kDlgNewFolder = 200,
  kDlgRename = 201,
  kDlgSearch = 202,
  kDlgNameConflict = 203,
  kDlgPassword = 309,
  kCtlEntryEdit = 300,
  kCtlEntryOldName = 301,
  kCtlSearchText = 303,
  kCtlSearchAll = 304,
  kCtlSearchOpenOnly = 305,
  kCtlSearchFullText = 306,
  kCtlSearchTitles = 307,
  kCtlSearchMatchCase = 308,
  kCtlPasswordEdit = 310,
  kCtlPasswordText = 311,
};

// The tool's instance (its resources) and the window that owns dialogs.
void SetToolInstance(HINSTANCE instance);
HINSTANCE ToolInstance();
HWND DialogOwner();

// Runs entry dialog id with text (80 bytes; shown when not empty, replaced
// only on OK) and an edit limit (at most 255). True on OK.
bool RunEntryDialog(WORD id, char* text, uint32_t limit);

// The Stashery password: true when the key store holds no entry for the
// screen name, or when the member types its password within two attempts.
// It hides a view, nothing more: the file itself is not protected.
bool StasheryPasswordCheck();

// New Folder in the view: the dialog until the member cancels or gives a
// free name (atom 0); or with a name and no dialog (atom 55): 1 when made.
void NewFolderDialog(View* view);
uint32_t NewFolderNamed(View* view, const char* name);

// Installs the Name Conflict dialog into the move and conflict loop.
void InstallNameConflictDialog();

}  // namespace org

extern "C" __attribute__((visibility("default"))) INT_PTR EntryDialogProc(HWND dialog, UINT msg, WPARAM wp,
                                                                         LPARAM lp);
extern "C" __attribute__((visibility("default"))) INT_PTR PasswordDialogProc(HWND dialog, UINT msg, WPARAM wp,
                                                                            LPARAM lp);
