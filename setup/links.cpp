// DeleteAllQELLinksFromDir: deletes the shortcuts of a folder that start
// the client.
#include <string>

#include "setup_internal.h"

using namespace qelsetup;

namespace {

// File names of the client's program: the older ones and this one's.
const char* const kClientPrograms[] = {"qel.exe", "qelmain.exe", "Qelmain"};

// Only the name after the last slash or backslash counts, compared without regard to case:
// "C:\Old\QEL.EXE" matches "qel.exe" whatever its folder.
bool StartsClient(const char* target) {
  std::string path = target;
  size_t cut = path.find_last_of("\\/");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  for (const char* program : kClientPrograms) {
    if (lstrcmpi(name.c_str(), program) == 0) return true;
  }
  return false;
}

}  // namespace

QEL_SETUP_EXPORT LONG DeleteAllQELLinksFromDir(InstallerVars* vars) {
  const char* folder = Parameter(vars);
  // A failed call, as when the thread already runs COM in another mode, must not be balanced by
  // CoUninitialize, so the result is kept for both exits.
  HRESULT init = CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link));
  // Both pointers lead to one object: file loads a shortcut and link then reads its target, so one
  // object serves the whole folder.
  if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(hr)) {
    if (link != nullptr) link->Release();
    if (SUCCEEDED(init)) CoUninitialize();
    return 0;
  }
  std::string mask;
  WIN32_FIND_DATA found;
  HANDLE search = JoinPath(mask, folder, "*.lnk") ? FindFirstFile(mask.c_str(), &found) : INVALID_HANDLE_VALUE;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string path;
      WCHAR wide[MAX_PATH];
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !JoinPath(path, folder, found.cFileName) ||
          MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0 ||
          FAILED(file->Load(wide, STGM_READ))) {
        // In a do-while, continue still runs FindNextFile, so a skipped entry moves the search on.
        continue;
      }
      char target[MAX_PATH] = "";
      WIN32_FIND_DATA targetData;
      // GetPath can succeed with an empty target for a shortcut without a file path; that matches
      // no program, so the shortcut stays.
      if (SUCCEEDED(link->GetPath(target, sizeof target, &targetData, 0)) && StartsClient(target)) {
        DeleteFile(path.c_str());
      }
    } while (FindNextFile(search, &found));
    FindClose(search);
  }
  file->Release();
  link->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  return 1;
}
