// The port through telephony: when the serial port cannot be opened
// directly (the telephony service holds the modem), the driver finds the
// telephony line of the modem on that port, opens it, makes a pass-through
// call and takes the line's communications handle.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "port_internal.h"
#include "qel/diag.h"
#include "tapi.h"
#include "win/registry.h"

namespace qelport {

namespace {

// Obtains a port handle through TAPI32.DLL, which is bound at run time. TapiOpen loads the
// library, gathers candidate names (the configured one, then those from the registry), matches
// them in turn against the telephony devices, opens the first that fits and has MakeCall fetch the
// handle. The global g_tapi keeps the library and the app, line and call handles between calls. A
// failed open releases what it took, while a successful one leaves it held until TapiClose.
// TapiClose keeps the library loaded for the next open; TapiShutdown unloads it and forgets the
// handles, so TapiClose has to come first.
enum : uint32_t {
  API_VERSION = 0x00010004,
  NAME_COUNT = 15,
  NAME_SIZE = 128,
  FRIENDLY_NAME_MAX = 120,
  CAPS_SIZE = 4096,
  ID_SIZE = 1024,
  CALL_PARAMS_SIZE = 176,
};

// GetProcAddress returns an address without a type, so the compiler cannot check these signatures
// against the library; a wrong parameter here shows up only when the call is made.
typedef LONG (*LineInitializeFn)(LPHLINEAPP, HINSTANCE, LINECALLBACK, LPCSTR, LPDWORD);
typedef LONG (*LineShutdownFn)(HLINEAPP);
typedef LONG (*LineOpenFn)(HLINEAPP, DWORD, LPHLINE, DWORD, DWORD, DWORD_PTR, DWORD, DWORD, LPLINECALLPARAMS);
typedef LONG (*LineMakeCallFn)(HLINE, LPHCALL, LPCSTR, DWORD, LPLINECALLPARAMS);
typedef LONG (*LineDropFn)(HCALL, LPCSTR, DWORD);
typedef LONG (*LineCloseFn)(HLINE);
typedef LONG (*LineGetIdFn)(HLINE, DWORD, HCALL, DWORD, LPVARSTRING, LPCSTR);
typedef LONG (*LineGetDevCapsFn)(HLINEAPP, DWORD, DWORD, DWORD, LPLINEDEVCAPS);

// Zero or null means "not held" for each handle, and the cleanup code relies on that. The handles
// depend on one another in the order library, app, line, call, and are released in reverse.
struct Telephony {
  HMODULE library = nullptr;
  LineInitializeFn lineInitialize = nullptr;
  LineShutdownFn lineShutdown = nullptr;
  LineOpenFn lineOpen = nullptr;
  LineMakeCallFn lineMakeCall = nullptr;
  LineDropFn lineDrop = nullptr;
  LineCloseFn lineClose = nullptr;
  LineGetIdFn lineGetID = nullptr;
  LineGetDevCapsFn lineGetDevCaps = nullptr;
  HLINEAPP app = 0;
  HLINE line = 0;
  HCALL call = 0;
  // The request id of the last lineMakeCall until its reply arrives. It serves to recognise that
  // reply in the callback; nothing waits for it to become zero.
  LONG pendingRequest = 0;
};
Telephony g_tapi;

// The format may hold at most one %s, since a single text is passed on; without a text it should
// hold none.
void Log(const char* format, const char* text = nullptr) { DiagString(DIAG_SCRIPT, format, text); }

bool LoadTelephony() {
  // The library survives TapiClose, so a second open comes through here with its function pointers
  // still valid.
  if (g_tapi.library != nullptr) return true;
  Log("InitializeTAPI: starting");
  HMODULE library = LoadLibrary("TAPI32.DLL");
  if (library == nullptr) {
    Log("InitializeTAPI: failed, couldn't LoadLib(TAPI32)");
    return false;
  }
  // Filled as a local copy first, so that g_tapi.library is set only once all eight functions have
  // been found. The other functions test the library alone and then call through the pointers
  // without checking them.
  Telephony t;
  t.library = library;
  t.lineInitialize = reinterpret_cast<LineInitializeFn>(GetProcAddress(library, "lineInitialize"));
  t.lineShutdown = reinterpret_cast<LineShutdownFn>(GetProcAddress(library, "lineShutdown"));
  t.lineOpen = reinterpret_cast<LineOpenFn>(GetProcAddress(library, "lineOpen"));
  t.lineMakeCall = reinterpret_cast<LineMakeCallFn>(GetProcAddress(library, "lineMakeCall"));
  t.lineDrop = reinterpret_cast<LineDropFn>(GetProcAddress(library, "lineDrop"));
  t.lineClose = reinterpret_cast<LineCloseFn>(GetProcAddress(library, "lineClose"));
  t.lineGetID = reinterpret_cast<LineGetIdFn>(GetProcAddress(library, "lineGetID"));
  t.lineGetDevCaps = reinterpret_cast<LineGetDevCapsFn>(GetProcAddress(library, "lineGetDevCaps"));
  if (t.lineInitialize == nullptr || t.lineShutdown == nullptr || t.lineOpen == nullptr || t.lineMakeCall == nullptr ||
      t.lineDrop == nullptr || t.lineClose == nullptr || t.lineGetID == nullptr || t.lineGetDevCaps == nullptr) {
    FreeLibrary(library);
    Log("InitializeTAPI: failed, didn't get all proc ptrs");
    return false;
  }
  g_tapi = t;
  Log("InitializeTAPI: TAPI Initialized successfully.");
  return true;
}

// For LINE_REPLY, p1 carries the request id, which is compared with the one MakeCall stored. Other
// messages, and replies to other requests, are only logged.
void CALLBACK TelephonyCallback(DWORD, DWORD message, DWORD_PTR, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
  if (message == LINE_REPLY && static_cast<LONG>(p1) == g_tapi.pendingRequest) {
    DiagString(DIAG_SCRIPT, "TAPICallback: got LINE_REPLY for pending request");
    g_tapi.pendingRequest = 0;
    return;
  }
  DiagString(DIAG_SCRIPT, "TAPICallback: msg = %lu, p1 = %lu, p2 = %lu, p3 = %lu", static_cast<unsigned long>(message),
             static_cast<unsigned long>(p1), static_cast<unsigned long>(p2), static_cast<unsigned long>(p3));
}

// A string value of the key found by enumerating its values (case-blind).
bool StringValue(HKEY key, const char* name, char* out, DWORD size) {
  // Each value is read into the caller's buffer before its name and type are compared, so out
  // holds leftovers of other values unless the function returns true.
  for (DWORD i = 0;; ++i) {
    char valueName[256];
    DWORD nameSize = sizeof valueName;
    DWORD type = 0;
    // One byte is held back for the terminator, because registry strings need not be stored with
    // one.
    DWORD dataSize = size - 1;
    if (RegEnumValue(key, i, valueName, &nameSize, nullptr, &type, reinterpret_cast<LPBYTE>(out), &dataSize) !=
        ERROR_SUCCESS) {
      return false;
    }
    if (type == REG_SZ && strcasecmp(valueName, name) == 0) {
      out[dataSize < size ? dataSize : size - 1] = 0;
      return true;
    }
  }
}

// Depth-first in key order: the first key with Class MODEM, the port's
// PORTNAME and a FriendlyName.
bool FindModemKey(HKEY key, const char* port, std::string* friendly, uint32_t depth) {
  // The buffer value is reused, first for Class and then for PORTNAME; the order of the conditions
  // makes sure each is compared before the next read overwrites it.
  char value[256];
  char friendlyName[256];
  if (StringValue(key, "Class", value, sizeof value) && strcasecmp(value, "MODEM") == 0 &&
      StringValue(key, "PORTNAME", value, sizeof value) && strcasecmp(value, port) == 0 &&
      StringValue(key, "FriendlyName", friendlyName, sizeof friendlyName)) {
    *friendly = std::string(friendlyName).substr(0, FRIENDLY_NAME_MAX);
    return true;
  }
  // Bounds the recursion, and with it the stack taken by the name buffers of each level. The
  // starting key has depth 0, so keys down to depth 16 are tested, but those at 16 are not
  // descended into.
  if (depth >= 16) return false;
  for (DWORD i = 0;; ++i) {
    char sub[256];
    DWORD subSize = sizeof sub;
    if (RegEnumKeyEx(key, i, sub, &subSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
    HKEY child = nullptr;
    // A subkey that cannot be opened is passed over, so one protected key does not end the search.
    if (RegOpenKeyEx(key, sub, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    const bool found = FindModemKey(child, port, friendly, depth + 1);
    RegCloseKey(child);
    if (found) return true;
  }
}

// Adds at most one name for each direct subkey of Enum, the first match found beneath it. The
// limit counts names already in the list: with a configured name present, at most 14 of the 15
// places are left for the registry. If Enum cannot be opened, the list stays as it was.
void RegistryNames(uint32_t n, std::vector<std::string>* names) {
  HKEY root = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Enum", 0, KEY_READ, &root) != ERROR_SUCCESS) return;
  const std::string port = "COM" + std::to_string(n);
  for (DWORD i = 0; names->size() < NAME_COUNT; ++i) {
    char sub[256];
    DWORD subSize = sizeof sub;
    if (RegEnumKeyEx(root, i, sub, &subSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    if (RegOpenKeyEx(root, sub, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    std::string friendly;
    if (FindModemKey(child, port.c_str(), &friendly, 0)) names->push_back(friendly);
    RegCloseKey(child);
  }
  RegCloseKey(root);
}

// Whether a part [offset, offset + size) of a record the telephony library
// filled lies inside it: within the size it says it used and within the
// buffer it was given. Checked against the used size alone, a library that
// claims more than the buffer would send the reads past its end; and the
// sum is taken in 64 bits, since in 32 a huge offset wraps to a small end.
bool PartInside(DWORD offset, DWORD size, DWORD used, size_t buffer) {
  // For example, offset 0xFFFFFFF0 with size 0x20 ends at 0x100000010 here and is refused; in 32
  // bits the end would be 0x10 and pass.
  const uint64_t end = static_cast<uint64_t>(offset) + size;
  return end <= used && end <= buffer;
}

// Rejects a device only on positive evidence. If the device-specific part is missing or out of
// bounds, its registry key cannot be opened, or the key has no AttachedTo value, the device is
// accepted. Otherwise the fourth character decides: "COM3" fits n = 3 and not n = 2.
bool AcceptablePort(const LINEDEVCAPS* caps, uint32_t n) {
  if (caps->dwDevSpecificSize <= 8 ||
      !PartInside(caps->dwDevSpecificOffset, caps->dwDevSpecificSize, caps->dwUsedSize, CAPS_SIZE)) {
    return true;
  }
  // The key's path starts after the first 8 bytes of the device-specific part. The size test above
  // guarantees at least one byte there, and strnlen keeps the read inside the part if no
  // terminator follows.
  const char* specific = reinterpret_cast<const char*>(caps) + caps->dwDevSpecificOffset + 8;
  const std::string keyName(specific, strnlen(specific, caps->dwDevSpecificSize - 8));
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
  char attached[256];
  const bool has = StringValue(key, "AttachedTo", attached, sizeof attached);
  RegCloseKey(key);
  return !has || (strlen(attached) > 3 && attached[3] == static_cast<char>('0' + n));
}

// Returns the device's index, or -1 if none fits. The 64-bit result keeps -1 apart from every
// possible DWORD index.
int64_t EligibleDevice(const std::string& name, DWORD devices, uint32_t n) {
  DiagString(DIAG_SCRIPT, "FindEligibleDevice: starting");
  std::vector<uint8_t> buffer(CAPS_SIZE);
  for (DWORD device = 0; device < devices; ++device) {
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
    // One buffer serves all devices, so it is cleared to keep the sizes and offsets of the
    // previous device from being taken for this one's. dwTotalSize must be set again afterwards,
    // as it tells the library how much it may fill.
    memset(caps, 0, buffer.size());
    caps->dwTotalSize = CAPS_SIZE;
    const LONG rc = g_tapi.lineGetDevCaps(g_tapi.app, device, API_VERSION, 0, caps);
    if (rc != 0) {
      DiagString(DIAG_SCRIPT, "FindEligibleDevice: lineGetDevCaps returned %ld", static_cast<long>(rc));
      continue;
    }
    if (caps->dwLineNameSize == 0 ||
        !PartInside(caps->dwLineNameOffset, caps->dwLineNameSize, caps->dwUsedSize, CAPS_SIZE)) {
      continue;
    }
    const char* lineName = reinterpret_cast<const char*>(caps) + caps->dwLineNameOffset;
    const size_t lineLength = strnlen(lineName, caps->dwLineNameSize);
    // Only the length of the line's own name is compared, so a candidate name that goes on after
    // it still matches.
    if (strncmp(lineName, name.c_str(), lineLength) != 0) continue;
    if (!AcceptablePort(caps, n)) {
      DiagString(DIAG_SCRIPT, "FindEligibleDevice: device # %lu - !AcceptableComPort", static_cast<unsigned long>(device));
      continue;
    }
    DiagString(DIAG_SCRIPT, "FindEligibleDevice: selected device # %lu", static_cast<unsigned long>(device));
    DiagString(DIAG_SCRIPT, "FindEligibleDevice: successful");
    return device;
  }
  DiagString(DIAG_SCRIPT, "FindEligibleDevice: failed");
  return -1;
}

// The handle of the call's line, or INVALID_HANDLE_VALUE.
HANDLE MakeCall() {
  Log("MakeCall: starting");
  // The vector starts zeroed, which leaves the fields not set below at zero. The call has no
  // number to dial: in pass-through mode the modem commands are sent by the driver itself over the
  // handle.
  std::vector<uint8_t> params(CALL_PARAMS_SIZE);
  auto* p = reinterpret_cast<LINECALLPARAMS*>(params.data());
  p->dwTotalSize = CALL_PARAMS_SIZE;
  p->dwBearerMode = LINEBEARERMODE_PASSTHROUGH;
  const LONG request = g_tapi.lineMakeCall(g_tapi.line, &g_tapi.call, nullptr, 0, p);
  // lineMakeCall is asynchronous: a negative result is an error, a positive one the id of a
  // request still running. The line stays open on failure here and below, and TapiOpen closes it.
  if (request < 0) return INVALID_HANDLE_VALUE;
  g_tapi.pendingRequest = request;
  DiagString(DIAG_SCRIPT, "MakeCall: lineMakeCall request ID = %lu", static_cast<unsigned long>(request));
  std::vector<uint8_t> id(ID_SIZE);
  auto* v = reinterpret_cast<VARSTRING*>(id.data());
  v->dwTotalSize = ID_SIZE;
  // Asked by line, with no call handle, so the result of the pending call request is not needed at
  // this point.
  const LONG rc = g_tapi.lineGetID(g_tapi.line, 0, 0, LINECALLSELECT_LINE, v, "comm/datamodem");
  if (rc != 0 || v->dwStringSize < 4 || !PartInside(v->dwStringOffset, 4, v->dwUsedSize, ID_SIZE)) {
    DiagString(DIAG_SCRIPT, "MakeCall: failed, lineGetId returned %ld", static_cast<long>(rc));
    return INVALID_HANDLE_VALUE;
  }
  uint32_t word = 0;
  // The handle occupies the first 4 bytes of the returned data. It is copied out because the
  // offset comes from the library and need not be aligned.
  memcpy(&word, id.data() + v->dwStringOffset, 4);
  const HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(word));
  // Only a handle of this platform's serial ports is taken: any other word
  // would be used as a handle of something else.
  DCB probe = {};
  if (!GetCommState(h, &probe)) {
    DiagString(DIAG_SCRIPT, "MakeCall: failed, lineGetId gave no port handle");
    return INVALID_HANDLE_VALUE;
  }
  DiagString(DIAG_SCRIPT, "MakeCall: successful, port = %X", static_cast<unsigned>(word));
  return h;
}

}  // namespace

// Needs any earlier opening to have been closed with TapiClose, since lineInitialize overwrites
// the stored app handle. A null or empty deviceName leaves only the registry's names to try.
HANDLE TapiOpen(HINSTANCE instance, uint32_t n, const char* deviceName) {
  Log("OpenCommViaTapi: starting [%s]", deviceName != nullptr ? deviceName : "<no dev>");
  if (!LoadTelephony()) return INVALID_HANDLE_VALUE;
  std::vector<std::string> names;
  // The configured name is cut to its entry of the list.
  if (deviceName != nullptr && deviceName[0] != 0) names.push_back(std::string(deviceName).substr(0, NAME_SIZE - 1));
  DWORD devices = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (g_tapi.lineInitialize(&g_tapi.app, instance, TelephonyCallback, "Qelora", &devices) != 0) {
    Log("OpenCommViaTapi: failed, lineInitialize failed");
    g_tapi.app = 0;
  } else {
    RegistryNames(n, &names);
    for (const std::string& name : names) DiagString(DIAG_MODEM, "TapiDeviceName = %s", name.c_str());
    int64_t device = -1;
    // The configured name was added first, so it takes precedence over the registry's names; the
    // search ends at the first eligible device.
    for (const std::string& name : names) {
      DiagString(DIAG_MODEM, "Trying device [%s].", name.c_str());
      device = EligibleDevice(name, devices, n);
      if (device >= 0) {
        DiagString(DIAG_MODEM, "Using device : %s", name.c_str());
        break;
      }
      DiagString(DIAG_MODEM, "Device is not eligible.");
    }
    if (names.empty() || device < 0) {
      if (!names.empty()) Log("OpenCommViaTapi: failed, no eligible device");
    } else if (g_tapi.lineOpen(g_tapi.app, static_cast<DWORD>(device), &g_tapi.line, API_VERSION, 0, 0,
                               LINECALLPRIVILEGE_NONE, LINEMEDIAMODE_DATAMODEM, nullptr) != 0) {
      Log("OpenCommViaTapi: failed, couldn't lineOpen");
      g_tapi.line = 0;
    } else if ((handle = MakeCall()) == INVALID_HANDLE_VALUE) {
      g_tapi.lineClose(g_tapi.line);
      g_tapi.line = 0;
      Log("OpenCommViaTapi: failed, couldn't MakeCall()");
    } else {
      Log("OpenCommViaTapi: successful");
    }
  }
  // Common exit for all failures after loading. lineShutdown has to run before TapiShutdown,
  // because its code lies in the library that TapiShutdown frees.
  if (handle == INVALID_HANDLE_VALUE) {
    if (g_tapi.app != 0) g_tapi.lineShutdown(g_tapi.app);
    g_tapi.app = 0;
    TapiShutdown();
  }
  return handle;
}

uint32_t TapiClose() {
  // Ports that were opened directly are closed through here too; if telephony was never loaded,
  // there is nothing to undo and that counts as success.
  if (g_tapi.library == nullptr) return 1;
  Log("CloseCommViaTapi: starting");
  if (g_tapi.call != 0) {
    DiagString(DIAG_SCRIPT, "CloseCommViaTapi: lineDrop() returned %ld", static_cast<long>(g_tapi.lineDrop(g_tapi.call, nullptr, 0)));
  } else {
    Log("CloseCommViaTapi: no call to drop");
  }
  g_tapi.call = 0;
  if (g_tapi.line != 0) {
    DiagString(DIAG_SCRIPT, "CloseCommViaTapi: lineClose() returned %ld", static_cast<long>(g_tapi.lineClose(g_tapi.line)));
  } else {
    Log("CloseCommViaTapi: no line to drop");
  }
  g_tapi.line = 0;
  // The answer reflects lineShutdown alone; the results of lineDrop and lineClose are just logged.
  uint32_t answer = 1;
  if (g_tapi.app != 0) {
    const LONG rc = g_tapi.lineShutdown(g_tapi.app);
    DiagString(DIAG_SCRIPT, "CloseCommViaTapi: lineShutdown() returned %ld", static_cast<long>(rc));
    answer = rc == 0 ? 1 : 0;
  } else {
    Log("CloseCommViaTapi: no app to shutdown");
  }
  g_tapi.app = 0;
  return answer;
}

void TapiShutdown() {
  Log("ShutdownTAPI: starting");
  if (g_tapi.library != nullptr) {
    Log("ShutdownTAPI: freeing TAPI32");
    FreeLibrary(g_tapi.library);
  }
  // Clears the function pointers along with the handles, so nothing still points into the freed
  // library and the next open loads it afresh.
  g_tapi = Telephony{};
  Log("ShutdownTAPI: done");
}

}  // namespace qelport
