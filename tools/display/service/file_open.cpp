// Opening files in windows: pictures in a picture window, other files in a
// text window, a browser window or the desktop's program for them; whether
// a browser document object shows a file's type, read from the registry of
// file types; and ZIQ pictures decoded by the player.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_internal.h"
#include "menu_internal.h"
#include "qel/database.h"
#include "qel/file_util.h"
#include "qel/gid.h"
#include "qel/global_env.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/settings.h"
#include "qel/wait_state.h"
#include "qelform.h"
#include "ziqshow.h"

namespace display {

namespace {

enum : uint32_t {
  kStrTooLarge = 25044,
  kStrOpenAsText = 25045,
  kStrCaption = 25100,
  kMaxTextFile = 32000,
  kZoomTextRid = 17,
  kFlagShownFile = 7,
  kImageFlagFilled = 37,
  kIconSmall = 0,  // WM_SETICON's small icon
};

// The desktop opens only documents: a program (by its extension, or a
// file the host marks executable) is never started from here.
bool IsProgram(const char* path) {
  static const char* const kPrograms[] = {"exe", "com", "bat", "cmd", "pif", "scr", "vbs", "vbe", "js",  "jse",
                                          "wsf", "wsh", "msi", "msp", "cpl", "lnk", "url", "hta", "sh", "desktop"};
  const char* extension = GetFileExtension(path);
  for (const char* p : kPrograms)
    if (extension != nullptr && strcasecmp(extension, p) == 0) return true;
  // C: is the host's root.
  std::string host = path;
  if (host.size() >= 2 && host[1] == ':') host.erase(0, 2);
  for (char& c : host)
    if (c == '\\') c = '/';
  return IsFile(path) && access(host.c_str(), X_OK) == 0;
}

// The desktop's program for a document; false when none took it.
bool OpenOnDesktop(const char* path) {
  if (IsProgram(path)) return false;
  const HINSTANCE done = ShellExecute(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(done) > 32;
}

template <typename... A>
QelWord Display(uint16_t msg, A... args) {
  uint32_t result = 0;
  return ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, msg, &result, sizeof...(A), QelWord(args)...);
}

// The file of the handle, opened by the file service, read whole into a
// text ended by a zero (a core memory block); its size in *size. 0 when it
// cannot be read, or, with *tooLarge, when it has more than 32000 bytes.
char* ReadTextFile(QelWord handle, uint32_t* size, bool* tooLarge) {
  *tooLarge = false;
  FileService(MSG_FILE_OPEN, handle, QelWord{FILE_OPEN_READ});
  const auto file = static_cast<HFILE>(FileService(MSG_FILE_GET, handle, QelWord{FILE_FIELD_OPEN_FILE}));
  if (FileService(MSG_FILE_GET, handle, QelWord{FILE_FIELD_STATUS}) != 0 || file == HFILE_ERROR || file == 0) return nullptr;
  const LONG length = _llseek(file, 0, FILE_END);
  char* text = nullptr;
  if (length > static_cast<LONG>(kMaxTextFile)) {
    *tooLarge = true;
  } else if (length >= 0 && _llseek(file, 0, FILE_BEGIN) == 0) {
    text = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(length) + 2, MEM_REQUIRED));
    if (_lread(file, text, static_cast<UINT>(length)) == static_cast<UINT>(length)) {
      text[length] = 0;
      *size = static_cast<uint32_t>(length);
    } else {
      Mem_Free2(text);
      text = nullptr;
    }
  }
  FileService(MSG_FILE_CLOSE, handle);
  return text;
}

void OpenAsText(QelWord handle) {
  if (!ConfirmOpenAsText()) return;
  uint32_t size = 0;
  bool tooLarge = false;
  char* text = ReadTextFile(handle, &size, &tooLarge);
  if (tooLarge) {
    InfoBox("%s", ToolString(kStrTooLarge).c_str());
    return;
  }
  if (text == nullptr) return;
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, QelWord{kGidTextWindow}, QelWord{0}, QelWord{0});
  if (FormObject* window = QelformFindByGid(kGidTextWindow, nullptr)) {
    SetFormFileName(handle, window);
    QelformSetGid(window, DB_CreateGID());
    if (FormObject* field = QelformFindByRid(1, window)) {
      AppendObjectText(field, text, size);
      if (field->hwnd != nullptr) SendMessage(field->hwnd, EM_SETMODIFY, 0, 0);
    }
  }
  Mem_Free2(text);
}

// The browser window a tool opened for the path, given the path's icon and
// title.
bool OpenInBrowser(const char* path) {
  HWND window = nullptr;
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_OPEN_REQUEST, &rc, 2, QelWordOf(path), QelWordOf(&window));
  if (window == nullptr) return false;
  if (FormObject* form = QelformFromWindow(GetParent(window))) {
    char iconPath[MAX_PATH];
    lstrcpyn(iconPath, path, sizeof iconPath);
    WORD index = 0;
    const HICON icon = ExtractAssociatedIcon(GetGlobalEnv()->hInstance, iconPath, &index);
    if (form->hwnd != nullptr && icon != nullptr) SendMessage(form->hwnd, WM_SETICON, kIconSmall, reinterpret_cast<LPARAM>(icon));
    SetObjectTitle(form, path, 0);
    UpdateObject(form);
  }
  return true;
}

// A picture file in a new picture window; its codec's id, or 0 when it
// could not be shown (the window is closed again).
uint32_t OpenPicture(QelWord handle, uint16_t type, bool ownHandle, const char* path) {
  const auto codec = static_cast<uint16_t>(ToolProcInquire(TOOLPROC_IMG_FIND, type, 0));
  if (codec == 0) return 0;
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_FORMS, MSG_FORMS_OPEN, &rc, 3, QelWord{kGidPictureWindow}, QelWord{0}, QelWord{0});
  FormObject* window = QelformFindByGid(kGidPictureWindow, nullptr);
  if (window == nullptr) return 0;
  const QelWord loaded = Display(MSG_DISPLAY_LOAD_IMAGE_FILE, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_RID},
                                 QelWord{kGidPictureWindow}, QelWord{1}, QelWord{codec}, path);
  if (loaded == 0) {
    uint32_t er = 0;
    ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, EVENT_WINDOW_AUTO_CLOSE, &er, 4, QelWord{0}, QelWord{0},
                QelWordOf(window), QelWord{4});
    QelformClose(window);
    UpdateObject(window);
    return 0;
  }
  QelformClearFlag(window, FORM_FLAG_HIDDEN);
  const uint32_t gid = DB_CreateGID();
  QelformSetGid(window, gid);
  SetFormFileName(handle, window);
  SetVariableLong(QelWordOf(RootObject()), kVarLastPicture, gid);
  if (ownHandle) FileService(MSG_FILE_FREE, handle);
  QelformSetFlag(window, kFlagShownFile);
  FormObject* image = QelformFindByRid(1, window);
  if (image != nullptr) {
    uint32_t size = 0;
    const auto* state = static_cast<const uint8_t*>(QelformGetAttr(image, FORM_ATTR_IMAGE_STATE, &size));
    char zoom[16];
    std::snprintf(zoom, sizeof zoom, "%d%%", static_cast<int>(DisplayImageZoom(state) * 100.0));
    if (FormObject* text = QelformFindByRid(kZoomTextRid, window)) SetObjectTitle(text, zoom, 0);
    QelformSetFlag(image, kImageFlagFilled);
  }
  if (window->hwnd != nullptr) {
    InvalidateRect(window->hwnd, nullptr, TRUE);
    UpdateWindow(window->hwnd);
  }
  UpdateObject(window);
  if (image != nullptr) QelformSetFlag(image, kImageFlagFilled);
  UpdateObject(window);
  if (window->hwnd != nullptr) UpdateWindow(window->hwnd);
  return codec;
}

}  // namespace

uint32_t ConfirmOpenAsText() {
  return QEmsg(ToolString(kStrOpenAsText).c_str(), ToolString(kStrCaption).c_str(), MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

void SetFormFileName(QelWord handle, FormObject* form) {
  if (QelformCheck(QelWordOf(form)) == nullptr || GetVariableLong(QelWordOf(form), kVarTakesFileName) == 0) return;
  const auto* path = reinterpret_cast<const char*>(FileService(MSG_FILE_GET, handle, QelWord{FILE_FIELD_PATH}));
  if (path != nullptr) QelformSetAttrData(form, FORM_ATTR_FILE_NAME, path, static_cast<uint32_t>(std::strlen(path) + 1));
  const auto* title = reinterpret_cast<const char*>(FileService(MSG_FILE_GET, handle, QelWord{FILE_FIELD_WINDOW_TITLE}));
  if (title != nullptr) SetObjectTitle(form, title, 0);
  UpdateObject(form);
}

uint32_t OpenFileInWindow(QelWord handle, const char* path) {
  if (path == nullptr) return 0;
  // A copy: the path may live in the handle this operation frees.
  const std::string file = path;
  const bool own = handle == 0;
  uint16_t type = 0;
  if (own) {
    handle = FileService(MSG_FILE_NEW);
    FileService(MSG_FILE_SET, handle, QelWord{FILE_FIELD_NAME}, file.c_str());
    const char* extension = GetFileExtension(file.c_str());
    type = extension != nullptr ? static_cast<uint16_t>(FileService(MSG_FILE_TYPE_OF_EXT, extension)) : 0;
  } else {
    type = static_cast<uint16_t>(FileService(MSG_FILE_GET, handle, QelWord{FILE_FIELD_TYPE}));
  }
  bool held = own;
  uint32_t answer = 0;
  const bool extended = QelGetProfileInt("QELMAIN", "EnableExtendedFeatures", 0) != 0;
  if (type != 0) {
    answer = OpenPicture(handle, type, own, file.c_str());
    if (answer != 0) return answer;  // the picture's handle is freed already
  } else if (extended && BrowserShowsFileType(file.c_str())) {
    OpenInBrowser(file.c_str());
  } else if (!extended || !OpenOnDesktop(file.c_str())) {
    OpenAsText(handle);
  }
  if (held) FileService(MSG_FILE_FREE, handle);
  TurnWaitOff();
  return 0;
}

uint32_t DecodeZiqToDib(PackedDib** out, const uint8_t* data, uint32_t length, uint32_t width, uint32_t height) {
  if (out == nullptr) return 0;
  *out = nullptr;
  ZiqshowInfo info{};
  info.size = sizeof info;
  if (data == nullptr || ZiqshowGetInfo(data, length, &info) != 0 || !(info.flags & ZIQSHOW_INFO_DECODABLE)) return 0;
  ZiqshowSettings settings{};
  settings.size = sizeof settings;
  settings.outputBits = 24;
  settings.dither = 1;
  settings.mapPalette = 1;
  settings.transparentIndex = 0xFFFF;
  if (width != 0 && height != 0) {
    settings.scaleMode = ZIQSHOW_SCALE_TARGET;
    settings.targetWidth = width;
    settings.targetHeight = height;
  }
  ZiqshowPlayer* player = nullptr;
  if (ZiqshowCreate(&player, &settings) != 0) return 0;
  if (ZiqshowStart(player) != 0 || ZiqshowInput(player, data, length) != 0 || ZiqshowFinish(player) != 0) {
    ZiqshowDestroy(player);
    return 0;
  }
  const uint32_t got = ZiqshowGetImage(player, out);
  ZiqshowStop(player);
  ZiqshowDestroy(player);
  if (got != 0 && *out != nullptr) {
    Mem_EasyFree2(*out);
    *out = nullptr;
  }
  return got == 0 && *out != nullptr ? 1 : 0;
}

uint32_t BrowserShowsFileType(const char* path) {
  if (path == nullptr) return 0;
  // The type is the text from the first dot anywhere in the path: a dot in
  // a folder name starts it too, and such a text (folders and all) names no
  // type's key, so the file is not shown in a browser window.
  const char* dot = std::strchr(path, '.');
  if (dot == nullptr || dot[1] == 0) return 0;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, dot, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  char className[257] = "";
  DWORD size = sizeof className - 1, type = 0;
  const LONG got = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(className), &size);
  RegCloseKey(key);
  if (got != ERROR_SUCCESS || type != REG_SZ || className[0] == 0) return 0;
  className[sizeof className - 1] = 0;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, className, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD flags = 0;
  size = sizeof flags;
  if (RegQueryValueEx(key, "BrowserFlags", nullptr, &type, reinterpret_cast<LPBYTE>(&flags), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    flags = 0;
  RegCloseKey(key);
  if (flags != 0) return 0;
  const std::string docObject = std::string(className) + "\\DocObject";
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, docObject.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegCloseKey(key);
  return 1;
}

}  // namespace display
