// The file service: registered file types, the handles of files the member
// opens, and the save dialog.
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "keeper_internal.h"
#include "qel/bus.h"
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

struct FileHandle {
  uint32_t id;
  std::string path;
  uint16_t type;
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

const FileType* TypeOfExtension(const std::string& extension) {
  for (const FileType& t : S().types) {
    if (!extension.empty() && lstrcmpi(t.extension.c_str(), extension.c_str()) == 0) return &t;
  }
  return nullptr;
}

std::string ExtensionOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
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

QelWord GetField(const QelWord* a, uint32_t) {
  for (const FileHandle& h : S().handles) {
    if (h.id != a[0]) continue;
    switch (a[1]) {
      case FILE_FIELD_NAME:
      case FILE_FIELD_PATH:
        return reinterpret_cast<QelWord>(h.path.c_str());
      case FILE_FIELD_TYPE:
        return h.type;
      default:
        return 0;
    }
  }
  return 0;
}

// The filter list: the type registered for the name's extension, then all
// files; each entry a description and a pattern, the list ended by two
// zeros.
std::string Filters(const std::string& fileName) {
  std::string list;
  if (const FileType* t = TypeOfExtension(ExtensionOf(fileName))) {
    list += t->description + '\0' + "*." + t->extension + '\0';
  }
  list += std::string("All Files (*.*)") + '\0' + "*.*" + '\0' + '\0';
  return list;
}

// The common file dialogs, owned by the frame window, proposing a name with
// the registered type of its extension and "All Files" as filters: the
// chosen path is answered (kept until the next dialog), 0 when the member
// cancelled. The transfer engine's dialogs pick a file to upload or where a
// download goes.
QelWord PickDialog(bool save, const std::string& folder, const std::string& name, const std::string& title) {
  State& s = S();
  char path[MAX_PATH];
  lstrcpyn(path, name.c_str(), sizeof path);
  const std::string filters = Filters(name);
  OPENFILENAME ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = GetGlobalEnv()->hwndFrame;
  ofn.lpstrFilter = filters.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  const std::string extension = ExtensionOf(name);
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

const MessageRow kRows[] = {
    {MSG_FILE_GET, GetField},
    {MSG_FILE_OPEN_DIALOG, OpenDialog},
    {MSG_FILE_SAVE_DIALOG, SaveDialog},
    {MSG_FILE_REGISTER_TYPE, RegisterType},
    {MSG_FILE_UNREGISTER_TYPE, UnregisterType},
    {MSG_FILE_SAVE_AS, SaveAs},
    {73, FileListGet},
    {74, FileListSet},
};

}  // namespace

QelWord FileServiceHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  return Dispatch(kRows, sizeof kRows / sizeof kRows[0], msg, result, nargs, args);
}

void FileServiceReset() {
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
  const qelkeeper::FileType* type = qelkeeper::TypeOfExtension(qelkeeper::ExtensionOf(handle.path));
  handle.type = type != nullptr ? type->id : 0;
  S().handles.push_back(handle);
  const char* kept = S().handles.back().path.c_str();
  uint32_t result = 0;
  QelWord answer = ToolSendMsg(TOOL_CLASS_FILE, SVC_FILE, FILE_EVENT_OPEN, &result, 3, handle.id, handle.type, kept);
  auto& handles = S().handles;
  for (auto it = handles.begin(); it != handles.end(); ++it) {
    if (it->id == handle.id) {
      handles.erase(it);
      break;
    }
  }
  return answer;
}
