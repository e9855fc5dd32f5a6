// The organizer's string table: its resource strings, read by the loader's
// LoadString through the tool's resources and by the tool's own code through
// OrgString.
#pragma once

#include <cstdint>

#include "plat/resources.h"

namespace org {

// Pairs the organizer's message, title and menu texts with numeric ids and finds a text by its id.
// The enum names the ids, kOrgStrings holds a row for each of them, and OrgString walks the rows
// until an id matches. The array is also what resources.cpp gives to the module's resource macro,
// so both ways of reading a string draw on one set of texts. A new text needs an enum value and a
// row: an id without a row still compiles and then reads as an empty text.
enum : uint32_t {
  kStrInitFailed = 301,
  kStrNoFolderThere = 302,
  kStrNotFound = 304,
  kStrCannotLink = 305,
  kStrCannotModify = 306,
  kStrEdit = 307,
  kStrNameMissing = 308,
  // Has the same wording as kStrNameTaken (311) but its own row, so rewording one leaves the other
  // as it was.
  kStrNameExists = 309,
  kStrConflictEmpty = 310,
  kStrNameTaken = 311,
  kStrConflictUsed = 312,
  // NameCheck in places.cpp shows this text for an empty name, and the next one (314) for a name
  // that a sibling already has.
  kStrDescMissing = 313,
  kStrDescUsed = 314,
  kStrMailAsk = 315,
  kStrFormResponse = 316,
  kStrAutoSession = 317,
  kStrTransfer = 318,
  kStrCancelCompact = 319,
  kStrFavoritePlaces = 320,
  kStrTitle = 321,
  kStrDelete = 322,
  kStrFileType = 323,
  kStrBadPassword = 324,
  kStrNew = 325,
  kStrGo = 326,
  kStrNewWindow = 332,
  kStrCannotDrop = 333,
  kStrCannotMove = 334,
  kStrStaysInFolder = 335,
  kStrSomeNotMoved = 336,
  kStrDeleteAll = 337,
  kStrSomePermanent = 338,
  kStrPermanent = 339,
  kStrDeleteFolder = 340,
  kStrDeleteItem = 341,
  // A format with two %lu, so the caller must pass two unsigned long values; a narrower type would
  // not match on platforms where long has 64 bits.
  kStrDamaged = 342,
  kStrRename = 343,
  kStrShortcutFailed = 344,
  kStrOneAtATime = 347,
  // A format with one %s, like 354, 355, 356, 358, 360 and 361. The texts 357 and 359 between them
  // take no argument.
  kStrFullyCompacted = 351,
  kStrCompressing = 354,
  kStrCompacted = 355,
  kStrNoStashery = 356,
  kStrCannotOpenStashery = 357,
  kStrCompactNothing = 358,
  kStrLowMemory = 359,
  kStrStasheryDamaged = 360,
  kStrCompactError = 361,
  // Texts of this client's own, for the sound forms of unsafe or faulty
  // behaviour.
  kStrSetAside = 390,
  kStrNameRefused = 391,
  // Takes two strings in this order: the file that could not be renamed, then the name it was
  // meant to get. Swapped arguments would still format, but tell the user the reverse.
  kStrRenameFailed = 392,
  kStrFileOpen = 393,
  kStrSaveFolderTitle = 394,
  kStrSaveFolderAsMenu = 395,
};

// Being inline, the array is one object however many sources include this header; being constexpr,
// it is ready before any start-up code runs. Rows may stand in any order, because the lookup
// compares ids and does not index by them, which also allows the gaps in the numbering, such as
// 327 to 331.
inline constexpr QelStringEntry kOrgStrings[] = {
    {kStrInitFailed,
     "An error has occurred. If you receive this message repeatedly, please exit and close Qel, then restart the "
     "Qel program.<m> Couldn't initialize MUI subsystem."},
    {kStrNoFolderThere, "A folder cannot be created there."},
    {kStrNotFound, "The text entered was not found."},
    {kStrCannotLink, "Qel cannot link to that item."},
    {kStrCannotModify, "That item cannot be modified."},
    {kStrEdit, "Edit"},
    {kStrNameMissing, "Please give a name to the folder."},
    {kStrNameExists, "An item by that name already exists.  Please choose another name."},
    {kStrConflictEmpty, "Please give a name to this item."},
    {kStrNameTaken, "An item by that name already exists.  Please choose another name."},
    {kStrConflictUsed, "That name is already in use in the current folder.  Please choose a different name."},
    {kStrDescMissing, "Please provide a description."},
    {kStrDescUsed,
     "That description is already in use in the current folder.  Please choose a different description."},
    {kStrMailAsk,
     "Using this option will send e-Mail from the screen name you're using now to an address specified in this "
     "document.   Are you sure you want to do this?<c>"},
    {kStrFormResponse, "Form response"},
    {kStrAutoSession, "You cannot compact your Stashery while an Automatic Qel session is running."},
    {kStrTransfer, "You cannot compact your Stashery while downloading or uploading files."},
    {kStrCancelCompact, "Are you sure you want to cancel the Stashery compression?<c>"},
    {kStrFavoritePlaces, "Favorite Places"},
    {kStrTitle, "Qelora"},
    {kStrDelete, "Delete"},
    {kStrFileType, "Filing Cabinets (*.sry)"},
    {kStrBadPassword, "The password is invalid, please re-enter."},
    {kStrNew, "New"},
    {kStrGo, "Go"},
    {kStrNewWindow, "New Window"},
    {kStrCannotDrop, "That item cannot be dropped there."},
    {kStrCannotMove, "That item cannot be moved."},
    {kStrStaysInFolder, "That item cannot be moved outside of its current folder."},
    {kStrSomeNotMoved,
     "One or more selected folders or items could not be moved. Please try moving folders individually."},
    {kStrDeleteAll, "Are you sure you want to delete all of the selected items?"},
    {kStrSomePermanent, "One or more selected folders or items are permanent and could not be deleted."},
    {kStrPermanent, "You cannot delete permanent items."},
    {kStrDeleteFolder,
     "Deleting this folder will delete everything inside it.   Are you sure you want to do this?<c>"},
    {kStrDeleteItem, "Are you sure you want to delete that item?<c>"},
    {kStrDamaged, "Qel is unable to load %lu because this file is damaged<m>unable to load object %lu."},
    {kStrRename, "Rename"},
    {kStrShortcutFailed, "Qel was unable to create shortcut on the desktop.  Do you want to try again?"},
    {kStrOneAtATime, "This operation may only be carried for one item at a time. Please select one item."},
    {kStrFullyCompacted, "%s's Stashery is fully compacted.<c>"},
    {kStrCompressing, "%s is being compressed."},
    {kStrCompacted, "Your Stashery for %s is fully compacted.<c>"},
    {kStrNoStashery, "There is no Stashery for %s.<c>"},
    {kStrCannotOpenStashery, "Your Stashery cannot be opened because the file is damaged."},
    {kStrCompactNothing, "Stashery for %s is fully compacted.<c>"},
    {kStrLowMemory, "Memory is very low! Please restart your computer for best performance."},
    {kStrStasheryDamaged, "The Stashery for %s is damaged!"},
    {kStrCompactError, "An Error occurred while compressing your Stashery for %s.  Please try again."},
    {kStrSetAside,
     "The organizer file %s was damaged and could not be opened. It was kept as %s and a new file was "
     "started.<m>damaged organizer file set aside"},
    {kStrNameRefused,
     "The screen name %s cannot name a Stashery file: only letters, digits and blanks may be used.<m>screen "
     "name refused as a file name"},
    {kStrRenameFailed, "The Stashery file %s could not be renamed to %s.<m>Stashery rename failed"},
    {kStrFileOpen, "The file you selected is already open.  Please try again."},
    {kStrSaveFolderTitle, "Save Folder"},
    {kStrSaveFolderAsMenu, "Save Folder As..."},
};

// The text of a string of the table; "" for an unknown id.
inline const char* OrgString(uint32_t id) {
  // Searches from the first row: id 326 passes the rows before it and gives "Go". The first match
  // wins, so a second row with the same id would not be reached.
  for (const QelStringEntry& e : kOrgStrings) {
    // The pointer leads to a string literal, so the caller may keep it while the module is loaded
    // and must not free it.
    if (e.id == id) return e.text;
  }
  // An id such as 303 ends here. Since the answer is an empty text and not null, callers can hand
  // it straight to a %s or to AppendMenu.
  return "";
}

}  // namespace org
