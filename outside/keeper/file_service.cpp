// The file service: registered file types, file handles with their fields,
// the file dialogs, and the open, write and close steps on a handle's file.
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "keeper_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/global_env.h"
#include "qel/services.h"
#include "qelkeeper.h"
#include "windows.h"

namespace qelkeeper {

namespace {

struct FileType {
  uint16_t id;
  std::string extension;  // without the dot
  std::string description;
};

// What a handle's file is open for (message 22's mode).
enum class OpenMode { kClosed, kRead, kAppend, kReplace };

struct FileHandle {
  uint32_t id;
  std::string path;             // field 44: the chosen or opened path
  std::string name;             // field 8: a file name or a filter
  std::string title;            // message 18: the dialog's title
  uint16_t type = 0;            // field 1
  uint32_t status = 0;          // field 10
  std::vector<uint16_t> types;  // message 7: the types the dialog offers
  std::map<uint32_t, QelWord> numbers;  // other fields, kept as given
  std::string titleText;        // fields 6 and 43, valid while the handle lives
  OpenMode mode = OpenMode::kClosed;
  HFILE file = HFILE_ERROR;     // field 9
  std::string target;           // a replacing write: the file replaced at close
  std::string written;          // a replacing write: the file being written
};

struct State {
  std::vector<FileType> types;
  uint16_t nextType = 1;
  std::list<FileHandle> handles;  // stable while an event runs
  uint32_t nextHandle = 1;
  FileSaveAsRecord saveAs = {};
  std::string chosen;  // the path the last open or save dialog answered
};

State& S() {
  static State state;
  return state;
}

std::string Text(QelWord word) { return word != 0 ? reinterpret_cast<const char*>(word) : ""; }

const FileType* TypeOfExtension(std::string extension) {
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  for (const FileType& t : S().types) {
    if (!extension.empty() && lstrcmpi(t.extension.c_str(), extension.c_str()) == 0) return &t;
  }
  return nullptr;
}

const FileType* TypeOfId(uint16_t id) {
  for (const FileType& t : S().types)
    if (t.id == id) return &t;
  return nullptr;
}

size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string ExtensionOf(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < NameStart(path)) return "";
  return path.substr(dot + 1);
}

bool IsPattern(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

FileHandle* HandleOf(QelWord id) {
  for (FileHandle& h : S().handles)
    if (h.id == id) return &h;
  return nullptr;
}

// The file a handle names: the chosen path, else its name when that is a
// file name rather than a filter.
std::string FileOf(const FileHandle& h) {
  if (!h.path.empty()) return h.path;
  return IsPattern(h.name) ? "" : h.name;
}

QelWord RegisterType(const QelWord* a, uint32_t) {
  State& s = S();
  std::string extension = Text(a[1]);
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  s.types.push_back({s.nextType, extension, Text(a[2])});
  return s.nextType++;
}

QelWord UnregisterType(const QelWord* a, uint32_t) {
  auto& types = S().types;
  for (auto it = types.begin(); it != types.end(); ++it) {
    if (it->id == static_cast<uint16_t>(a[0])) {
      types.erase(it);
      return 1;
    }
  }
  return 0;
}

QelWord TypeOfExtensionMsg(const QelWord* a, uint32_t) {
  const FileType* t = TypeOfExtension(Text(a[0]));
  return t != nullptr ? t->id : 0;
}

QelWord ExtensionOfType(const QelWord* a, uint32_t) {
  const FileType* t = TypeOfId(static_cast<uint16_t>(a[0]));
  return t != nullptr ? reinterpret_cast<QelWord>(t->extension.c_str()) : 0;
}

// Fields 6 and 43: the file's own name, as a window shows it in its title.
QelWord TitleOf(FileHandle& h) {
  const std::string file = FileOf(h);
  h.titleText = file.substr(NameStart(file));
  return reinterpret_cast<QelWord>(h.titleText.c_str());
}

QelWord GetField(const QelWord* a, uint32_t) {
  FileHandle* h = HandleOf(a[0]);
  if (h == nullptr) return 0;
  switch (a[1]) {
    case FILE_FIELD_TYPE: return h->type;
    case FILE_FIELD_NAME: return reinterpret_cast<QelWord>(h->name.c_str());
    case FILE_FIELD_OPEN_FILE: return h->mode == OpenMode::kClosed ? 0 : static_cast<QelWord>(h->file);
    case FILE_FIELD_STATUS: return h->status;
    case FILE_FIELD_TITLE:
    case FILE_FIELD_WINDOW_TITLE: return TitleOf(*h);
    case FILE_FIELD_PATH: {
      // The handle of an opened file keeps its path there; a handle given
      // a file name answers that name.
      if (h->path.empty() && !IsPattern(h->name)) return reinterpret_cast<QelWord>(h->name.c_str());
      return reinterpret_cast<QelWord>(h->path.c_str());
    }
    default: {
      auto it = h->numbers.find(static_cast<uint32_t>(a[1]));
      return it != h->numbers.end() ? it->second : 0;
    }
  }
}

QelWord SetField(const QelWord* a, uint32_t) {
  FileHandle* h = HandleOf(a[0]);
  if (h == nullptr) return 0;
  switch (a[1]) {
    case FILE_FIELD_TYPE: h->type = static_cast<uint16_t>(a[2]); break;
    case FILE_FIELD_NAME: h->name = Text(a[2]); break;
    case FILE_FIELD_STATUS: h->status = static_cast<uint32_t>(a[2]); break;
    case FILE_FIELD_PATH: h->path = Text(a[2]); break;
    case FILE_FIELD_OPEN_FILE:
    case FILE_FIELD_TITLE:
    case FILE_FIELD_WINDOW_TITLE: return 0;  // the service's own
    default: h->numbers[static_cast<uint32_t>(a[1])] = a[2]; break;
  }
  return 1;
}

void AddFilter(std::string& list, const FileType& t) {
  list += t.description + '\0' + "*." + t.extension + '\0';
}

// The filter list: the given types (the proposed one first), the type of
// the name's extension, then all files; ended by two zeros.
std::string Filters(const std::string& fileName, const std::vector<uint16_t>& types, uint16_t proposed) {
  std::string list;
  std::vector<uint16_t> shown;
  auto add = [&](const FileType* t) {
    if (t == nullptr) return;
    for (uint16_t id : shown)
      if (id == t->id) return;
    shown.push_back(t->id);
    AddFilter(list, *t);
  };
  add(TypeOfId(proposed));
  add(TypeOfExtension(ExtensionOf(fileName)));
  for (uint16_t id : types) add(TypeOfId(id));
  list += std::string("All Files (*.*)") + '\0' + "*.*" + '\0' + '\0';
  return list;
}

// The common file dialogs, owned by the frame window, proposing a name with
// its types and "All Files" as filters: the chosen path is answered (kept
// until the next dialog), 0 when the member cancelled.
QelWord PickDialog(bool save, const std::string& folder, const std::string& name, const std::string& title,
                   const std::vector<uint16_t>& types = {}, uint16_t proposed = 0) {
  State& s = S();
  char path[MAX_PATH];
  // A filter as the proposed name shows no name; its extension stays the
  // default one.
  lstrcpyn(path, IsPattern(name) ? "" : name.c_str(), sizeof path);
  const std::string filters = Filters(name, types, proposed);
  OPENFILENAME ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = GetGlobalEnv() != nullptr ? GetGlobalEnv()->hwndFrame : nullptr;
  ofn.lpstrFilter = filters.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  std::string extension = ExtensionOf(name);
  if (extension.empty() || IsPattern(extension)) {
    const FileType* t = TypeOfId(proposed);
    extension = t != nullptr ? t->extension : "";
  }
  ofn.lpstrDefExt = save && !extension.empty() ? extension.c_str() : nullptr;
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  if (!(save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn))) return 0;
  s.chosen = path;
  return reinterpret_cast<QelWord>(s.chosen.c_str());
}

QelWord SaveAs(const QelWord* a, uint32_t) {
  State& s = S();
  if (PickDialog(true, "", Text(a[0]), Text(a[1])) == 0) return 0;
  s.saveAs = {};
  s.saveAs.size = sizeof s.saveAs;
  lstrcpyn(s.saveAs.path, s.chosen.c_str(), sizeof s.saveAs.path);
  return reinterpret_cast<QelWord>(&s.saveAs);
}

QelWord OpenDialog(const QelWord* a, uint32_t) { return PickDialog(false, "", "", Text(a[0])); }
QelWord SaveDialog(const QelWord* a, uint32_t) { return PickDialog(true, Text(a[0]), Text(a[1]), Text(a[2])); }

// The text of the record a handle's field 40 names (at most a path's
// length), "" when it names none.
std::string RecordText(const FileHandle& h) {
  auto it = h.numbers.find(FILE_FIELD_START_DIR);
  if (it == h.numbers.end() || it->second == 0) return "";
  char text[MAX_PATH];
  if (DB_GetStringSized(static_cast<uint32_t>(it->second), text, sizeof text) == nullptr) return "";
  return text;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The handle's own dialogs (17 open, 21 save): the chosen path becomes
// field 44 and its type field 1, status 0; a cancelled dialog leaves status
// 1 and the handle as it was. Without a title of its own (message 18) the
// dialog is titled with the text of the record field 40 names; when that
// text is a folder, the dialog starts there.
QelWord HandleDialog(bool save, QelWord id) {
  FileHandle* h = HandleOf(id);
  if (h == nullptr) return 0;
  const uint16_t proposed = static_cast<uint16_t>(h->numbers.count(FILE_FIELD_PROPOSED_TYPE)
                                                      ? h->numbers[FILE_FIELD_PROPOSED_TYPE]
                                                      : 0);
  const std::string recordText = RecordText(*h);
  const std::string title = h->title.empty() ? recordText : h->title;
  const std::string folder = IsFolder(recordText) ? recordText : "";
  const QelWord chosen = PickDialog(save, folder, h->name, title, h->types, proposed);
  h = HandleOf(id);  // the dialog's modal loop may have run other messages
  if (h == nullptr) return 0;
  if (chosen == 0) {
    h->status = 1;
    return 0;
  }
  h->path = S().chosen;
  const FileType* t = TypeOfExtension(ExtensionOf(h->path));
  h->type = t != nullptr ? t->id : 0;
  h->status = 0;
  return 0;
}

QelWord OpenDialogOfHandle(const QelWord* a, uint32_t) { return HandleDialog(false, a[0]); }
QelWord SaveDialogOfHandle(const QelWord* a, uint32_t) { return HandleDialog(true, a[0]); }

// 7 (handle, type id): a type the handle's dialogs offer, once.
QelWord AddType(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, kFileAddType, a, n);
  FileHandle* h = HandleOf(a[0]);
  const auto type = static_cast<uint16_t>(a[1]);
  if (h == nullptr || type == 0) return 0;
  for (uint16_t offered : h->types)
    if (offered == type) return 0;
  h->types.push_back(type);
  return 0;
}

QelWord SetTitle(const QelWord* a, uint32_t) {
  if (FileHandle* h = HandleOf(a[0])) h->title = Text(a[1]);
  return 0;
}

void CloseFile(FileHandle& h) {
  if (h.mode == OpenMode::kClosed) return;
  const bool ok = _lclose(h.file) == 0 && h.status == 0;
  if (h.mode == OpenMode::kReplace) {
    // The old file gives way only to a new one written whole.
    if (ok && MoveFileEx(h.written.c_str(), h.target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      h.status = 0;
    } else {
      DeleteFile(h.written.c_str());
      h.status = 1;
    }
  }
  h.mode = OpenMode::kClosed;
  h.file = HFILE_ERROR;
  h.written.clear();
  h.target.clear();
}

// 22 (handle, mode): 3 opens the handle's file for reading (field 9 holds
// it), 1 for appending, 4 for writing it anew. A new file is written beside
// the old one and replaces it at close (26), so a failed or cut write
// leaves the old file as it was.
QelWord OpenFile(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, MSG_FILE_OPEN, a, n);
  FileHandle* h = HandleOf(a[0]);
  if (h == nullptr) return 0;
  CloseFile(*h);
  const std::string file = FileOf(*h);
  h->status = 1;
  if (file.empty()) return 0;
  switch (a[1]) {
    case FILE_OPEN_READ:
      h->file = _lopen(file.c_str(), OF_READ);
      h->mode = OpenMode::kRead;
      break;
    case FILE_OPEN_APPEND:
      h->file = _lopen(file.c_str(), OF_WRITE);
      if (h->file == HFILE_ERROR) h->file = _lcreat(file.c_str(), 0);
      if (h->file != HFILE_ERROR) _llseek(h->file, 0, FILE_END);
      h->mode = OpenMode::kAppend;
      break;
    case FILE_OPEN_REPLACE:
      h->target = file;
      h->written = file + ".new";
      h->file = _lcreat(h->written.c_str(), 0);
      h->mode = OpenMode::kReplace;
      break;
    default: return 0;
  }
  if (h->file == HFILE_ERROR) {
    h->mode = OpenMode::kClosed;
    h->written.clear();
    h->target.clear();
    return 0;
  }
  h->status = 0;
  return 0;
}

// 27 (handle, data, length of at most 32000) onto the open file.
QelWord WriteFile(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, MSG_FILE_WRITE, a, n);
  FileHandle* h = HandleOf(a[0]);
  if (h == nullptr) return 0;
  const auto length = static_cast<uint32_t>(a[2]);
  if (h->mode == OpenMode::kClosed || h->mode == OpenMode::kRead || length > FILE_MAX_WRITE ||
      (a[1] == 0 && length != 0)) {
    h->status = 1;
    return 0;
  }
  if (length != 0 && _lwrite(h->file, reinterpret_cast<LPCSTR>(a[1]), length) != length) {
    h->status = 1;
    return 0;
  }
  h->status = 0;
  return 0;
}

QelWord CloseFileMsg(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, MSG_FILE_CLOSE, a, n);
  if (FileHandle* h = HandleOf(a[0])) CloseFile(*h);
  return 0;
}

QelWord BinaryNext(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, kFileBinaryNext, a, n);
  return 0;
}

QelWord NewHandle(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, MSG_FILE_NEW, a, n);
  State& s = S();
  FileHandle h;
  h.id = s.nextHandle++;
  s.handles.push_back(h);
  return h.id;
}

QelWord FreeHandle(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, MSG_FILE_FREE, a, n);
  auto& handles = S().handles;
  for (auto it = handles.begin(); it != handles.end(); ++it)
    if (it->id == a[0]) {
      CloseFile(*it);
      handles.erase(it);
      return 1;
    }
  return 0;
}

// The file calls of a form window's close rule, each recorded.
QelWord SetType(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, kFileSetType, a, n);
  if (FileHandle* h = HandleOf(a[0])) h->type = static_cast<uint16_t>(a[1]);
  return 0;
}

QelWord Save(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, kFileSave, a, n);
  FileHandle* h = HandleOf(a[0]);
  if (h == nullptr) return 1;
  if (PickDialog(true, "", "Untitled.txt", "") == 0) return 1;
  h = HandleOf(a[0]);
  if (h != nullptr) h->path = S().chosen;
  return 0;
}

QelWord MayClose(const QelWord* a, uint32_t n) {
  RecordCall(SVC_FILE, kFileMayClose, a, n);
  return 0;
}

const MessageRow kRows[] = {
    {MSG_FILE_NEW, NewHandle},
    {MSG_FILE_FREE, FreeHandle},
    {MSG_FILE_SET, SetField},
    {MSG_FILE_GET, GetField},
    {kFileSetType, SetType},
    {kFileSave, Save},
    {kFileAddType, AddType},
    {kFileOpenDialog, OpenDialogOfHandle},
    {kFileSetTitle, SetTitle},
    {kFileSaveDialog, SaveDialogOfHandle},
    {MSG_FILE_OPEN, OpenFile},
    {MSG_FILE_CLOSE, CloseFileMsg},
    {MSG_FILE_WRITE, WriteFile},
    {kFileBinaryNext, BinaryNext},
    {kFileMayClose, MayClose},
    {MSG_FILE_OPEN_DIALOG, OpenDialog},
    {MSG_FILE_SAVE_DIALOG, SaveDialog},
    {MSG_FILE_REGISTER_TYPE, RegisterType},
    {MSG_FILE_UNREGISTER_TYPE, UnregisterType},
    {MSG_FILE_TYPE_OF_EXT, TypeOfExtensionMsg},
    {MSG_FILE_EXT_OF_TYPE, ExtensionOfType},
    {MSG_FILE_SAVE_AS, SaveAs},
    {73, FileListGet},
    {74, FileListSet},
};

}  // namespace

const char* PickFileToOpen(const char* title) {
  const QelWord chosen = PickDialog(false, "", "", title != nullptr ? title : "");
  return chosen != 0 ? reinterpret_cast<const char*>(chosen) : nullptr;
}

QelWord FileServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  return Dispatch(kRows, sizeof kRows / sizeof kRows[0], msg, result, nargs, args);
}

uint16_t RegisterFileType(const char* extension, const char* description) {
  const QelWord a[3] = {0, reinterpret_cast<QelWord>(extension), reinterpret_cast<QelWord>(description)};
  return static_cast<uint16_t>(RegisterType(a, 3));
}

void FileServiceReset() {
  for (FileHandle& h : S().handles) CloseFile(h);
  S() = State();
  FileListsReset();
}

}  // namespace qelkeeper

QelWord QelkeeperOpenFile(const char* path) {
  using qelkeeper::S;
  if (path == nullptr) return 0;
  qelkeeper::FileHandle handle;
  handle.id = S().nextHandle++;
  handle.path = path;
  handle.name = path;
  const qelkeeper::FileType* type = qelkeeper::TypeOfExtension(qelkeeper::ExtensionOf(handle.path));
  handle.type = type != nullptr ? type->id : 0;
  S().handles.push_back(handle);
  const char* kept = S().handles.back().path.c_str();
  uint32_t result = 0;
  QelWord answer = ToolSendMsg(TOOL_CLASS_FILE, SVC_FILE, FILE_EVENT_OPEN, &result, 3, handle.id, handle.type, kept);
  auto& handles = S().handles;
  for (auto it = handles.begin(); it != handles.end(); ++it) {
    if (it->id == handle.id) {
      qelkeeper::CloseFile(*it);
      handles.erase(it);
      break;
    }
  }
  return answer;
}
