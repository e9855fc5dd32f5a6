// The organizer's files and roots.
#include "files.h"

#include <cstring>
#include <vector>

#include "org_strings.h"
#include "outside_calls.h"
#include "qel/byte_io.h"
#include "service_parts.h"
#include "qel/crash_context.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/settings.h"
#include "qel/timer_event.h"
#include "qel/trace.h"
#include "store_file.h"
#include "places.h"
#include "views.h"
#include "windows.h"

namespace org {

namespace {

constexpr char kGlobalFile[] = "Global.org";
constexpr char kGlobalRootName[] = "Orvell";
constexpr char kDefaultFile[] = "default.org";
constexpr uint32_t kGlobalRootFlags = 0x2010001;
constexpr uint32_t kUserRootFlags = 0x10001;
constexpr uint32_t kPlacesFlags = 0x9010D;
constexpr uint32_t kPlacesData1 = 200;
constexpr uint32_t kTemporaryFlags = 0x8F;
constexpr uint32_t kAutosaveMs = 20000;
constexpr uint32_t kCacheRecordSize = 264;
constexpr uint32_t kCachePathSize = 260;

struct UserFile {
  std::string path;
  VmStore* store = nullptr;
  Item* root = nullptr;
  int views = 0;
};

struct FilesState {
  OrgDirs dirs;
  Item* globalRoot = nullptr;
  VmStore* globalStore = nullptr;
  Item* temporaryRoot = nullptr;
  Item* currentRoot = nullptr;
  VmStore* currentStore = nullptr;
  VmStore* cacheStore = nullptr;
  std::string openName;          // the screen name checked last
  std::vector<UserFile> userFiles;  // most recent first
  uint32_t autosaveTimer = 0;
  int closeSuppressed = 0;
  Item* nextViewRoot = nullptr;
};

FilesState& S() {
  static FilesState state;
  return state;
}

std::string Join(const std::string& dir, const char* name) { return dir + "\\" + name; }

// ---- Cache record -----------------------------------------------------------

struct CacheRecord {
  char path[kCachePathSize];
  uint32_t stamp;
};

void EncodeCache(const CacheRecord& c, uint8_t out[kCacheRecordSize]) {
  qel::ByteWriter w(std::span<uint8_t>(out, kCacheRecordSize));
  w.bytes(c.path, kCachePathSize);
  w.u32le(c.stamp);
}

bool ReadCache(VmStore* store, uint32_t item, CacheRecord* out) {
  uint8_t bytes[kCacheRecordSize];
  uint32_t length = 0;
  if (item == 0 || VMReadSized(store, item, bytes, sizeof bytes, &length) == nullptr || length != kCacheRecordSize) {
    return false;
  }
  qel::ByteReader r(bytes);
  r.bytes(out->path, kCachePathSize);
  out->path[kCachePathSize - 1] = 0;
  out->stamp = r.u32le();
  return true;
}

bool WriteCache(VmStore* store, uint32_t item, const CacheRecord& c) {
  uint8_t bytes[kCacheRecordSize];
  EncodeCache(c, bytes);
  return VMWrite(store, item, bytes, kCacheRecordSize) != 0;
}

// The tick count plus a counter that runs for the life of the process.
uint32_t NewStamp() {
  static uint32_t counter = 0;
  uint32_t stamp = GetTickCount() + ++counter;
  return stamp != 0 ? stamp : 1;
}

bool InCacheDir(const char* path) {
  char dir[MAX_PATH] = "";
  GetFileSpecPath(path, dir);
  return lstrcmpi(dir, S().dirs.cache.c_str()) == 0;
}

// The cache file whose stamp matches the one the Stashery holds, or null.
// A Stashery that was not closed cleanly holds a stamp of its own, so a
// cache of a session that was cut short is never trusted.
VmStore* OpenValidCache(VmStore* store, Item* root) {
  CacheRecord record, cached;
  if (!ReadCache(store, root->dataItem, &record) || record.stamp == 0 || !InCacheDir(record.path)) return nullptr;
  VmStore* cache = VMOpenFile(record.path);
  if (cache == nullptr) return nullptr;
  if (ReadCache(cache, root->dataItem, &cached) && cached.stamp == record.stamp) return cache;
  VMCloseFile(cache);
  return nullptr;
}

// A new cache file for the Stashery, named after it in the cache folder (the
// previous cache file's name is taken again when it lies there).
VmStore* MakeCache(VmStore* store, Item* root, const std::string& stasheryPath) {
  CacheRecord record = {};
  CacheRecord old;
  if (root->dataItem != 0 && ReadCache(store, root->dataItem, &old) && InCacheDir(old.path)) {
    lstrcpyn(record.path, old.path, kCachePathSize);
  } else {
    char prefix[MAX_PATH];
    lstrcpyn(prefix, GetFileName(stasheryPath.c_str()), sizeof prefix);
    RemoveFileExt(prefix);
    const char* unique = CreateUniqueFileName(S().dirs.cache.c_str(), prefix);
    if (unique == nullptr) return nullptr;
    lstrcpyn(record.path, unique, kCachePathSize);
  }
  if (!VMCreateFile(record.path)) return nullptr;
  VmStore* cache = VMOpenFile(record.path);
  if (cache == nullptr) return nullptr;
  VMSetMasterItem(cache, root->number);
  record.stamp = NewStamp();
  if (root->dataItem == 0) {
    root->dataItem = VMAlloc(store);
    DataClaim(root);
    MarkChanged(root);
  }
  if (root->dataItem == 0 || !WriteCache(store, root->dataItem, record) ||
      !WriteCache(cache, root->dataItem, record)) {
    VMCloseFile(cache);
    return nullptr;
  }
  VMCommit(store);
  VMCommit(cache);
  return cache;
}

// The Stashery's own stamp while it is open: differs from the cache's.
void MarkCacheInUse() {
  FilesState& s = S();
  CacheRecord record;
  if (s.cacheStore == nullptr || !ReadCache(s.currentStore, s.currentRoot->dataItem, &record)) return;
  uint32_t cacheStamp = record.stamp;
  do {
    record.stamp = NewStamp();
  } while (record.stamp == cacheStamp);
  WriteCache(s.currentStore, s.currentRoot->dataItem, record);
  VMCommit(s.currentStore);
}

// A clean close: the cache takes a new stamp first, then the Stashery.
void CloseCache() {
  FilesState& s = S();
  if (s.cacheStore == nullptr) return;
  CacheRecord record;
  if (ReadCache(s.currentStore, s.currentRoot->dataItem, &record)) {
    record.stamp = NewStamp();
    if (WriteCache(s.cacheStore, s.currentRoot->dataItem, record) && VMCommit(s.cacheStore)) {
      WriteCache(s.currentStore, s.currentRoot->dataItem, record);
      VMCommit(s.currentStore);
    }
  }
  VMCloseFile(s.cacheStore);
  s.cacheStore = nullptr;
}

// Sets the overlay of the loaded tree.
void SetOverlay(Item* root, VmStore* overlay) {
  std::vector<Item*> todo{root};
  while (!todo.empty()) {
    Item* n = todo.back();
    todo.pop_back();
    n->overlay = overlay;
    for (Item* c = n->firstChild; c != nullptr; c = c->next) todo.push_back(c);
  }
}

// ---- Opening trees ----------------------------------------------------------

// True when the file exists and can be opened for reading and writing: a
// store there that does not load is damaged, not merely out of reach.
bool FileUsable(const std::string& path) {
  HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Makes a new store at path with a root folder, written at once.
Item* CreateTree(const std::string& path, const char* rootName, uint32_t rootFlags, VmStore** store) {
  if (!VMCreateFile(path.c_str())) return nullptr;
  *store = VMOpenFile(path.c_str());
  if (*store == nullptr) return nullptr;
  Item* root = NewItem(rootName, ORG_KIND_FOLDER, rootFlags);
  root->store = *store;
  root->number = VMAlloc(*store);
  IndexAdd(root);
  if (root->number == 0 || !VMSetMasterItem(*store, root->number)) {
    FreeTree(root);
    VMCloseFile(*store);
    *store = nullptr;
    return nullptr;
  }
  SaveTree(root, false);
  return root;
}

// Opens the store at path and loads its root (and, with loadAll, its whole
// tree); an existing file that does not
// load is set aside and reported. Null with *store null when there is no
// usable file (then the caller may create one).
Item* OpenTree(const std::string& path, bool loadAll, VmStore** store, bool* setAside) {
  *store = nullptr;
  *setAside = false;
  if (!IsFile(path.c_str())) return nullptr;
  VmStore* s = VMOpenFile(path.c_str());
  Item* root = nullptr;
  if (s != nullptr) root = loadAll ? LoadRoot(s, nullptr, true) : LoadItem(s, nullptr, VMGetMasterItem(s), nullptr);
  if (root != nullptr) {
    *store = s;
    return root;
  }
  if (s != nullptr) {
    ForgetStore(s, nullptr);
    VMCloseFile(s);
  }
  if (FileUsable(path)) {
    std::string aside = SetAside(path);
    *setAside = !aside.empty();
    if (*setAside) ErrorMsg(OrgString(kStrSetAside), path.c_str(), aside.c_str());
  }
  return nullptr;
}

void CloseTree(Item* root, VmStore* store) {
  if (root != nullptr) {
    AssignWaiting(root);
    SaveTree(root, false);
  }
  if (store != nullptr) ForgetStore(store, root);
  FreeTree(root);
  if (store != nullptr) VMCloseFile(store);
}

void OpenStashery(const char* screenName) {
  FilesState& s = S();
  std::string path = StasheryPath(screenName);
  if (path.empty()) {
    ErrorMsg(OrgString(kStrNameRefused), screenName);
    return;
  }
  MakePath(s.dirs.organize.c_str());
  bool aside = false;
  VmStore* store = nullptr;
  Item* root = OpenTree(path, false, &store, &aside);
  if (root != nullptr) {
    VmStore* cache = OpenValidCache(store, root);
    if (cache != nullptr) {
      SetOverlay(root, cache);
      LoadChildren(root, false);  // open folders now, the rest on demand
    } else {
      LoadChildren(root, true);
      cache = MakeCache(store, root, path);
      if (cache != nullptr) {
        SetOverlay(root, cache);
        SaveTree(root, true);
      }
    }
    s.currentRoot = root;
    s.currentStore = store;
    s.cacheStore = cache;
    MarkCacheInUse();
    return;
  }
  if (IsFile(path.c_str()) && !aside) return;  // there, but out of reach: nothing is overwritten
  root = CreateTree(path, screenName, kUserRootFlags, &store);
  if (root == nullptr) return;
  s.currentRoot = root;
  s.currentStore = store;
  s.cacheStore = MakeCache(store, root, path);
  if (s.cacheStore != nullptr) SetOverlay(root, s.cacheStore);
  SaveTree(root, false);
  MarkCacheInUse();
  EnsureFavoritePlaces();
  SendMuiEvent(ORG_MUI_NEW_STASHERY);
}

void AutosaveProc(uint32_t, QelWord) {
  FilesState& s = S();
  // Waiting items get their files wherever they wait, so that none is lost
  // when its tree closes; trees that defer saving are saved now.
  std::vector<Item*> roots{s.globalRoot, s.currentRoot};
  for (const UserFile& f : s.userFiles) roots.push_back(f.root);
  bool waiting = false;
  for (Item* root : roots) {
    if (root == nullptr) continue;
    waiting = !AssignWaiting(root) || waiting;
    if (root->flags & ORG_FLAG_DEFERRED_SAVE) SaveTree(root, false);
  }
  // Items whose data could not be written yet are tried again next round.
  if (waiting) return;
  if (s.autosaveTimer != 0) DeleteTimerEvent(s.autosaveTimer);
  s.autosaveTimer = 0;
}

}  // namespace

// ---- Roots for the tree code -------------------------------------------------------

Item* GlobalRoot() { return S().globalRoot; }
Item* CurrentRoot() { return S().currentRoot; }
Item* TemporaryRoot() { return S().temporaryRoot; }
VmStore* GlobalStore() { return S().globalStore; }
VmStore* CurrentStore() { return S().currentStore; }
const OrgDirs& Dirs() { return S().dirs; }
Item*& NextViewRoot() { return S().nextViewRoot; }
const char* OpenScreenName() { return S().openName.c_str(); }

Item* UserFileRoot(const char* path, size_t length) {
  std::string wanted(path, length);
  for (const UserFile& f : S().userFiles) {
    if (lstrcmpi(f.path.c_str(), wanted.c_str()) == 0) return f.root;
  }
  return nullptr;
}

const char* UserFilePathOf(const Item* root) {
  for (const UserFile& f : S().userFiles) {
    if (f.root == root) return f.path.c_str();
  }
  return nullptr;
}

bool IsFileRoot(const Item* item) {
  const FilesState& s = S();
  if (item == nullptr) return false;
  if (item == s.globalRoot || item == s.currentRoot || item == s.temporaryRoot) return true;
  return UserFilePathOf(item) != nullptr;
}

void StartAutosave() {
  if (S().autosaveTimer == 0) S().autosaveTimer = CreateTimerEvent(1, kAutosaveMs, 1, AutosaveProc);
}

// ---- Start and end -------------------------------------------------------------------

bool FilesStart(const char* appDir, const char* defaultDir) {
  FilesState& s = S();
  s = FilesState();
  s.dirs.app = appDir != nullptr ? appDir : "";
  s.dirs.defaults = defaultDir != nullptr ? defaultDir : s.dirs.app;
  char data[MAX_PATH] = "";
  QelGetProfileString(QEL_WININI_SECTION, "DatabasePath", "", data, sizeof data);
  s.dirs.data = data[0] != 0 ? data : s.dirs.app;
  StripTrailingSlash(s.dirs.data.data());
  s.dirs.data.resize(std::strlen(s.dirs.data.c_str()));
  s.dirs.organize = Join(s.dirs.data, "ORGANIZE");
  s.dirs.cache = Join(s.dirs.organize, "CACHE");
  MakePath(s.dirs.cache.c_str());

  s.temporaryRoot = NewItem("Temporary", ORG_KIND_FOLDER, kTemporaryFlags);

  std::string global = Join(s.dirs.data, kGlobalFile);
  bool aside = false;
  s.globalRoot = OpenTree(global, true, &s.globalStore, &aside);
  if (s.globalRoot == nullptr && (aside || !IsFile(global.c_str()))) {
    s.globalRoot = CreateTree(global, kGlobalRootName, kGlobalRootFlags, &s.globalStore);
  }
  return s.globalRoot != nullptr;
}

void FilesEnd() {
  FilesState& s = S();
  RemoveAllViews();
  if (s.autosaveTimer != 0) DeleteTimerEvent(s.autosaveTimer);
  s.autosaveTimer = 0;
  if (s.temporaryRoot != nullptr) {
    DeleteChildren(s.temporaryRoot);
    FreeTree(s.temporaryRoot);
    s.temporaryRoot = nullptr;
  }
  s.closeSuppressed = 0;
  CloseCurrentStashery();
  for (UserFile& f : s.userFiles) CloseTree(f.root, f.store);
  s.userFiles.clear();
  CloseTree(s.globalRoot, s.globalStore);
  s.globalRoot = nullptr;
  s.globalStore = nullptr;
  s.nextViewRoot = nullptr;
  FreeKinds();
  FreeAllLists();
  FreeAllNodes();
}

// ---- The current Stashery ------------------------------------------------------------

bool StasheryFileName(const char* screenName, char out[16]) {
  out[0] = 0;
  if (screenName == nullptr) return false;
  size_t length = std::strlen(screenName);
  if (length == 0 || length > 31) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = screenName[i];
    if (c != ' ' && !IsCharAlphaNumeric(c)) return false;
  }
  char name[32];
  CompressName(name, screenName);
  size_t n = std::strlen(name);
  if (n == 0) return false;
  if (n >= 11) {
    FoldLongName(name);
    char folded[32];
    CompressName(folded, name);
    std::strcpy(name, folded);
    n = std::strlen(name);
  }
  if (n == 9 || n == 10) {
    std::memmove(name + 9, name + 8, n - 8 + 1);
    name[8] = '.';
  }
  lstrcpyn(out, name, 16);
  return true;
}

std::string StasheryPath(const char* screenName) {
  char file[16];
  if (!StasheryFileName(screenName, file)) return "";
  return Join(S().dirs.organize, file);
}

void CheckScreenName() {
  FilesState& s = S();
  char name[32] = "";
  GetLastname(name);
  name[sizeof name - 1] = 0;
  if (s.openName == name) return;
  if (s.closeSuppressed > 0) return;
  CloseCurrentStashery();
  // Not signed on, a screen name whose Stashery is already here (a member
  // who signed on before) still opens it: the member's filed mail and
  // favourite places stay reachable without a host. Only a new Stashery
  // waits for a signed-on session.
  if (!SessionIsOnline() && (name[0] == 0 || !IsFile(StasheryPath(name).c_str()))) return;
  s.openName = name;
  if (name[0] != 0) OpenStashery(name);
}

void CloseCurrentStashery() {
  FilesState& s = S();
  if (s.closeSuppressed > 0) return;
  if (s.currentRoot != nullptr) {
    CloseViewsBelow(s.currentRoot);
    if (s.nextViewRoot != nullptr && TopRoot(s.nextViewRoot) == s.currentRoot) s.nextViewRoot = nullptr;
    AssignWaiting(s.currentRoot);
    SaveTree(s.currentRoot, false);
    ForgetStore(s.currentStore, s.currentRoot);  // frees what waits, in the cache too
    CloseCache();
    SetOverlay(s.currentRoot, nullptr);
    Item* root = s.currentRoot;
    VmStore* store = s.currentStore;
    s.currentRoot = nullptr;
    s.currentStore = nullptr;
    CloseTree(root, store);
  }
  s.openName.clear();
}

void SuppressClose(bool on) { S().closeSuppressed += on ? 1 : -1; }

// ---- User files, import, Save Folder As ---------------------------------------------------

Item* OpenUserFile(const char* path, bool show) {
  FilesState& s = S();
  if (path == nullptr || *path == 0) return nullptr;
  Item* root = UserFileRoot(path, std::strlen(path));
  if (root == nullptr) {
    bool aside = false;
    VmStore* store = nullptr;
    root = OpenTree(path, true, &store, &aside);
    if (root == nullptr && IsFile(path) && !aside) {
      // The member's own file: never created anew over what is there.
      ErrorMsg(OrgString(kStrCannotOpenStashery));
      return nullptr;
    }
    if (root == nullptr) root = CreateTree(path, kGlobalRootName, kUserRootFlags, &store);
    if (root == nullptr) return nullptr;
    s.userFiles.insert(s.userFiles.begin(), UserFile{path, store, root});
    SetName(root, path, true);
  }
  if (show) {
    SetCurrentText(root->name);
    s.nextViewRoot = root;
    OpenForm(kFormOrganizerWindow);
  }
  return root;
}

void UserFileViewOpened(Item* item) {
  Item* top = TopRoot(item);
  for (UserFile& f : S().userFiles) {
    if (f.root == top) ++f.views;
  }
}

void UserFileViewClosed(Item* item) {
  Item* top = TopRoot(item);
  auto& files = S().userFiles;
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->root != top) continue;
    if (--it->views > 0) return;
    UserFile closing = *it;
    files.erase(it);
    // Nothing may keep an item of the file once it is freed.
    CloseViewsBelow(closing.root);
    ViewsSubtreeDeleting(closing.root);
    PlacesTreeClosing(closing.root);
    CloseTree(closing.root, closing.store);
    return;
  }
}

Item* ImportFolder(const char* file, const char* path) {
  FilesState& s = S();
  if (s.currentRoot == nullptr) return nullptr;
  VmStore* store = StoreOpenReadOnly(file);
  if (store == nullptr) return nullptr;
  Item* root = LoadRoot(store, nullptr, true);
  Item* item = root != nullptr ? ResolvePath(root, path) : nullptr;
  Item* copy = item != nullptr ? DeepCopy(item) : nullptr;
  ForgetStore(store, root);
  FreeTree(root);
  VMCloseFile(store);
  if (copy != nullptr && !AppendChild(s.currentRoot, copy)) {
    FreeTree(copy);
    copy = nullptr;
  }
  return copy;
}

void EnsureFavoritePlaces() {
  FilesState& s = S();
  if (s.currentRoot == nullptr) return;
  const char* name = OrgString(kStrFavoritePlaces);
  for (Item* c = FirstChild(s.currentRoot); c != nullptr; c = c->next) {
    if (lstrcmpi(c->name, name) == 0) return;
  }
  Item* places = ImportFolder(Join(s.dirs.defaults, kDefaultFile).c_str(), name);
  if (places != nullptr) {
    places->flags |= kPlacesFlags;
  } else {
    places = NewItem(name, ORG_KIND_FOLDER, kPlacesFlags);
    if (!AppendChild(s.currentRoot, places)) {
      FreeTree(places);
      return;
    }
  }
  places->data1 = kPlacesData1;
  MarkChanged(places);
  SaveItemTree(places);
}

uint32_t SaveFolderAs(Item* item) {
  char name[MAX_PATH];
  lstrcpyn(name, MakeCompatibleFileName(item->name), sizeof name - 4);
  lstrcat(name, ".SRY");
  char path[MAX_PATH];
  if (!SaveAsDialog(name, OrgString(kStrSaveFolderTitle), path, sizeof path)) return 1;
  // Any file open as a store, not only the member's own files: writing over
  // the global file, a Stashery or a cache would destroy it.
  if (StorePathOpen(path)) {
    InfoBox("%s", OrgString(kStrFileOpen));
    return 1;
  }
  DeleteFile(path);
  Item* root = OpenUserFile(path, true);
  if (root == nullptr) return 1;
  Item* copy = DeepCopy(item);
  if (!AppendChild(root, copy)) {
    FreeTree(copy);
    return 1;
  }
  SaveTree(root, false);
  return 1;
}

void FlushItem(Item* item) {
  Item* root = TopRoot(item);
  AssignWaiting(root);
  SaveTree(root, false);
}

std::string SetAside(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    std::string aside = path + (i == 0 ? std::string(".bad") : ".bad" + std::to_string(i));
    if (GetFileAttributes(aside.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    return MoveFile(path.c_str(), aside.c_str()) ? aside : "";
  }
  return "";
}

}  // namespace org
