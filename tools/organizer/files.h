// The organizer's files: the global file "Global.org", the current screen
// name's Stashery with its cache, user files (".SRY"), the favourite-places
// import from "default.org", Save Folder As and the autosave timer.
#pragma once

#include <cstdint>
#include <string>

#include "items.h"

struct VmStore;

namespace org {

// Where the files live. The data directory is the profile value
// "DatabasePath", or the application directory when it is empty.
struct OrgDirs {
  std::string app;       // the application directory
  std::string defaults;  // the folder of default.org: the one above the tool's TOOL folder
  std::string data;      // Global.org
  std::string organize;  // data\ORGANIZE: Stashery files
  std::string cache;     // data\ORGANIZE\CACHE
};
const OrgDirs& Dirs();

// Tool start: directories, the Temporary root and the global file. appDir
// is the application directory, defaultDir the folder of "default.org".
// False when the global file can be neither loaded nor created.
bool FilesStart(const char* appDir, const char* defaultDir);
// Tool end: views and files closed, everything saved.
void FilesEnd();

VmStore* GlobalStore();
VmStore* CurrentStore();

// The lazy opening of the current screen name's Stashery: when the screen
// name changed, the open one is closed and, while online, the new one opened.
void CheckScreenName();
void CloseCurrentStashery();
// Closing the current Stashery is suppressed while compaction runs.
void SuppressClose(bool on);
// The screen name whose Stashery is open ("" for none).
const char* OpenScreenName();

// The Stashery file name of a screen name: the name lower-cased without
// blanks, a "." after the 8th of 9 or 10 characters, longer names folded.
// False (out empty) for a name holding anything but letters, digits and
// blanks, so that no name can lead out of the "ORGANIZE" folder.
bool StasheryFileName(const char* screenName, char out[16]);
// The full path of a screen name's Stashery file; "" when refused.
std::string StasheryPath(const char* screenName);

// Opens (or creates) a user file and, with show, shows it in an organizer
// window. Its root, or null.
Item* OpenUserFile(const char* path, bool show);
// A view of an item of an open user file was made, or went away: at the
// last view's end the file is saved, freed and forgotten.
void UserFileViewOpened(Item* item);
void UserFileViewClosed(Item* item);

// Imports the item at path in file: a copy appended to the current root.
Item* ImportFolder(const char* file, const char* path);
void EnsureFavoritePlaces();
uint32_t SaveFolderAs(Item* item);
// Gives every waiting item of the item's tree its file and saves the tree.
void FlushItem(Item* item);
// The item the next organizer view binds to.
Item*& NextViewRoot();

// Puts a damaged file aside under a new name; the name, or "" when the file
// could not be moved.
std::string SetAside(const std::string& path);

}  // namespace org
