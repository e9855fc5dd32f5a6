// Telephony stand-in: line devices over the platform's serial-port map.
#include "tapi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Serves line devices over the serial ports listed in the registry. An app handle from
// initialization leads to a line that owns an open port handle, then to a call on that line;
// lineGetID duplicates the port handle for the caller. Apps, lines and calls live in maps keyed by
// numbers from one counter, and closing a line or shutting down an app removes what hangs below
// it. Asynchronous requests take effect at once, and only their LINE_REPLY waits for a timer. A
// device number is an index into a port list read afresh on each use, so it shifts if the registry
// key changes.
const DWORD kApiVersion = 0x00010004;
const char kPortsKey[] = "Software\\Qelora\\Platform\\Ports";

struct App {
  LINECALLBACK callback;
};

struct Line {
  // The owner: lineShutdown closes the lines that carry its handle, and QueueReply finds the
  // callback through it.
  HLINEAPP app;
  std::string port;  // "COM2"
  HANDLE handle;     // the port, open while the line is
  HCALL call;        // 0 when no call
};

struct Reply {
  // The callback is copied when the reply is queued, so delivery needs no look into g_apps.
  LINECALLBACK callback;
  LONG requestId;
  LONG result;
};

// Guards the maps, counters, reply queue and fault words below. Registry reads, port opens and app
// callbacks run outside it; callbacks must, because they may call back into functions that take
// this non-recursive mutex.
std::mutex g_lock;
std::map<HLINEAPP, App> g_apps;
std::map<HLINE, Line> g_lines;
// From call to line, the mirror of Line::call. lineMakeCall sets both sides and EndCall clears
// both, so a call found here has a live line.
std::map<HCALL, HLINE> g_calls;
std::vector<Reply> g_replies;
// Shared by app, line and call handles, so a handle of one kind is not mistaken for another. It
// starts at 1 because 0 in Line::call means no call.
DWORD g_nextId = 1;
LONG g_nextRequest = 1;
// 0 when no delivery is pending; one timer serves the whole queue.
UINT_PTR g_replyTimer = 0;
// Ports the telephony service holds, by name: opened by the service, so a
// direct open finds them busy; a line of such a port works on a copy of
// the service's handle.
std::map<std::string, HANDLE> g_held;
// The words a test made lineGetDevCaps report instead of its own.
std::optional<QelTapiCapsFault> g_fault;

// The mapped ports, by number: "COM1", "COM3" ...
std::vector<std::string> Ports() {
  std::vector<std::pair<int, std::string>> found;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kPortsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    for (DWORD i = 0;; i++) {
      char name[64];
      // Reset on each pass, because RegEnumValue overwrites it with the length of the name it
      // returned.
      DWORD size = sizeof(name);
      if (RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      std::string upper(name);
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      // Accepts COM followed by one to three digits: "com12" becomes "COM12" and passes, while
      // "LPT1" and "COM" are skipped.
      if (upper.size() < 4 || upper.size() > 6 || upper.compare(0, 3, "COM") != 0) continue;
      if (upper.find_first_not_of("0123456789", 3) != std::string::npos) continue;
      found.push_back({std::atoi(upper.c_str() + 3), upper});
    }
    RegCloseKey(key);
  }
  // The number leads each pair, so COM2 sorts before COM10; sorting by the text alone would
  // reverse them. The position in this order is the device number.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

// Runs in the message loop of the thread that made the request.
void CALLBACK DeliverReplies(HWND, UINT, UINT_PTR id, DWORD) {
  std::vector<Reply> replies;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Takes the whole queue under the lock so that the callbacks can run after it is released.
    // With the timer id cleared as well, a request made inside a callback queues its reply afresh
    // and starts a new timer.
    replies.swap(g_replies);
    if (g_replyTimer == id) g_replyTimer = 0;
  }
  // SetTimer timers repeat until killed; this one is meant to fire once.
  KillTimer(nullptr, id);
  for (const Reply& r : replies) {
    if (r.callback != nullptr)
      r.callback(0, LINE_REPLY, 0, static_cast<DWORD_PTR>(r.requestId), static_cast<DWORD_PTR>(r.result), 0);
  }
}

// The reply timer calls into this library: it goes when the library does.
struct ReplyTimerGuard {
  ~ReplyTimerGuard() {
    if (g_replyTimer != 0) KillTimer(nullptr, g_replyTimer);
  }
};
ReplyTimerGuard g_replyTimerGuard;

// Queues a LINE_REPLY for the app; called with g_lock held.
LONG QueueReply(HLINEAPP app, LONG result) {
  // The caller gets this id at once and the callback gets it later as its first parameter, which
  // is how an app matches a reply to its request.
  LONG id = g_nextRequest++;
  if (g_nextRequest <= 0) g_nextRequest = 1;
  auto it = g_apps.find(app);
  g_replies.push_back({it != g_apps.end() ? it->second.callback : nullptr, id, result});
  if (g_replyTimer == 0) g_replyTimer = SetTimer(nullptr, 0, 0, DeliverReplies);
  return id;
}

// Clears both sides of the call link and does nothing when the line has no call. The caller holds
// g_lock.
void EndCall(Line& line) {
  if (line.call != 0) g_calls.erase(line.call);
  line.call = 0;
}

// Runs with g_lock held and invalidates the iterator. The call must end first, or g_calls would
// keep an entry for a line that is gone. The handle closed is the line's own: the service's handle
// on a held port, and copies given out by lineGetID, stay open.
void CloseLine(std::map<HLINE, Line>::iterator it) {
  EndCall(it->second);
  if (it->second.handle != INVALID_HANDLE_VALUE) CloseHandle(it->second.handle);
  g_lines.erase(it);
}

// Writes text of size bytes into a variable-size structure at its end;
// returns the offset, or 0 when it does not fit (needed grows regardless).
DWORD Append(void* base, DWORD total, DWORD* used, DWORD* needed, const void* data, DWORD size) {
  *needed += size;
  // An offset of 0 can mean "did not fit" because used starts at the size of the fixed structure,
  // so a real offset is never 0.
  if (*used + size > total) return 0;
  DWORD offset = *used;
  std::memcpy(static_cast<char*>(base) + offset, data, size);
  *used += size;
  return offset;
}

}  // namespace

// On input apiVersion is the highest version the app can use, on output the one served; null skips
// the check, as lineInitialize does. A null callback is accepted here, and DeliverReplies then
// discards that app's replies.
LONG lineInitializeEx(LPHLINEAPP lineApp, HINSTANCE, LINECALLBACK callback, LPCSTR, LPDWORD numDevs,
                      LPDWORD apiVersion, LPLINEINITIALIZEEXPARAMS) {
  if (lineApp == nullptr || numDevs == nullptr) return static_cast<LONG>(LINEERR_INVALPOINTER);
  if (apiVersion != nullptr && *apiVersion < kApiVersion) return static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION);
  std::vector<std::string> ports = Ports();
  std::lock_guard<std::mutex> lock(g_lock);
  HLINEAPP id = g_nextId++;
  g_apps[id] = {callback};
  *lineApp = id;
  *numDevs = static_cast<DWORD>(ports.size());
  if (apiVersion != nullptr) *apiVersion = kApiVersion;
  return 0;
}

LONG lineInitialize(LPHLINEAPP lineApp, HINSTANCE instance, LINECALLBACK callback, LPCSTR appName, LPDWORD numDevs) {
  if (callback == nullptr) return static_cast<LONG>(LINEERR_INVALPOINTER);
  return lineInitializeEx(lineApp, instance, callback, appName, numDevs, nullptr, nullptr);
}

LONG lineShutdown(HLINEAPP lineApp) {
  std::lock_guard<std::mutex> lock(g_lock);
  // The app goes first, so that the reply filter below compares against the remaining apps only.
  if (g_apps.erase(lineApp) == 0) return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
  // An application that has shut down hears nothing more: its replies
  // still waiting are dropped (the caller may unload its callback next).
  auto callbackOf = [&](const Reply& r) {
    // A reply records its callback and not its app, so it is kept as long as some remaining app
    // uses the same callback.
    for (const auto& [id, app] : g_apps) {
      if (app.callback == r.callback) return false;
    }
    return true;
  };
  g_replies.erase(std::remove_if(g_replies.begin(), g_replies.end(), callbackOf), g_replies.end());
  if (g_replies.empty() && g_replyTimer != 0) {
    KillTimer(nullptr, g_replyTimer);
    g_replyTimer = 0;
  }
  for (auto it = g_lines.begin(); it != g_lines.end();) {
    // Taken before CloseLine, which erases the current element.
    auto next = std::next(it);
    if (it->second.app == lineApp) CloseLine(it);
    it = next;
  }
  return 0;
}

LONG lineNegotiateAPIVersion(HLINEAPP lineApp, DWORD device, DWORD lowVersion, DWORD highVersion,
                             LPDWORD apiVersion, LPLINEEXTENSIONID extensionId) {
  if (apiVersion == nullptr) return static_cast<LONG>(LINEERR_INVALPOINTER);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_apps.count(lineApp) == 0) return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
  }
  if (device >= Ports().size()) return static_cast<LONG>(LINEERR_BADDEVICEID);
  // The caller's range must include the served version: 0x00010003 to 0x00020000 yields
  // 0x00010004, while a range starting at 0x00020000 is refused.
  if (lowVersion > kApiVersion || highVersion < kApiVersion) return static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION);
  *apiVersion = kApiVersion;
  // An all-zero extension id tells the app that the device has no extensions.
  if (extensionId != nullptr) std::memset(extensionId, 0, sizeof(*extensionId));
  return 0;
}

LONG lineGetDevCaps(HLINEAPP lineApp, DWORD device, DWORD apiVersion, DWORD, LPLINEDEVCAPS caps) {
  if (caps == nullptr) return static_cast<LONG>(LINEERR_INVALPOINTER);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_apps.count(lineApp) == 0) return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
  }
  if (apiVersion != kApiVersion) return static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION);
  if (caps->dwTotalSize < sizeof(LINEDEVCAPS)) return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
  std::vector<std::string> ports = Ports();
  if (device >= ports.size()) return static_cast<LONG>(LINEERR_BADDEVICEID);
  const std::string& port = ports[device];
  // Saved because the clearing below wipes the caller's size along with the other fields.
  DWORD total = caps->dwTotalSize;
  std::memset(caps, 0, sizeof(LINEDEVCAPS));
  caps->dwTotalSize = total;
  DWORD used = sizeof(LINEDEVCAPS), needed = sizeof(LINEDEVCAPS);
  std::string name = "Modem on " + port;
  // With 32-bit words the fixed part takes 236 bytes. For COM2 the name is 14 bytes with its
  // terminator and lands at offset 236; the device-specific block of 44 bytes follows at 250,
  // giving 294 in all.
  caps->dwLineNameOffset =
      Append(caps, total, &used, &needed, name.c_str(), static_cast<DWORD>(name.size() + 1));
  if (caps->dwLineNameOffset != 0) caps->dwLineNameSize = static_cast<DWORD>(name.size() + 1);
  std::string specific(8, '\0');
  specific += "Software\\Qelora\\Platform\\Lines\\" + port;
  specific.push_back('\0');
  caps->dwDevSpecificOffset =
      Append(caps, total, &used, &needed, specific.data(), static_cast<DWORD>(specific.size()));
  if (caps->dwDevSpecificOffset != 0) caps->dwDevSpecificSize = static_cast<DWORD>(specific.size());
  // Counts the blocks that did not fit too. A 236-byte buffer for COM2 succeeds with both offsets
  // 0 and 294 here, so the caller can retry with enough room.
  caps->dwNeededSize = needed;
  caps->dwUsedSize = used;
  caps->dwPermanentLineID = device;
  caps->dwStringFormat = STRINGFORMAT_ASCII;
  caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
  caps->dwNumAddresses = 1;
  caps->dwBearerModes = LINEBEARERMODE_VOICE | LINEBEARERMODE_PASSTHROUGH;
  caps->dwMaxRate = 115200;
  caps->dwMediaModes = LINEMEDIAMODE_DATAMODEM | LINEMEDIAMODE_INTERACTIVEVOICE;
  caps->dwMaxNumActiveCalls = 1;
  std::lock_guard<std::mutex> lock(g_lock);
  // Comes last so that it overrides the true figures; the strings already written stay where they
  // are.
  if (g_fault.has_value()) {
    const QelTapiCapsFault& f = *g_fault;
    auto put = [](DWORD* field, DWORD value) {
      if (value != 0) *field = value;
    };
    put(&caps->dwUsedSize, f.usedSize);
    put(&caps->dwLineNameOffset, f.lineNameOffset);
    put(&caps->dwLineNameSize, f.lineNameSize);
    put(&caps->dwDevSpecificOffset, f.devSpecificOffset);
    put(&caps->dwDevSpecificSize, f.devSpecificSize);
  }
  return 0;
}

void QelTapiSetCapsFault(const QelTapiCapsFault* fault) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (fault != nullptr) {
    g_fault = *fault;
  } else {
    g_fault.reset();
  }
}

LONG lineOpen(HLINEAPP lineApp, DWORD device, LPHLINE line, DWORD apiVersion, DWORD, DWORD_PTR, DWORD privileges,
              DWORD mediaModes, LPLINECALLPARAMS) {
  if (line == nullptr) return static_cast<LONG>(LINEERR_INVALPOINTER);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_apps.count(lineApp) == 0) return static_cast<LONG>(LINEERR_INVALAPPHANDLE);
  }
  if (apiVersion != kApiVersion) return static_cast<LONG>(LINEERR_INCOMPATIBLEAPIVERSION);
  // Owning calls is offered for data modem media only; the other privileges pass without a media
  // check.
  if ((privileges & LINECALLPRIVILEGE_OWNER) && !(mediaModes & LINEMEDIAMODE_DATAMODEM))
    return static_cast<LONG>(LINEERR_INVALMEDIAMODE);
  std::vector<std::string> ports = Ports();
  if (device >= ports.size()) return static_cast<LONG>(LINEERR_BADDEVICEID);
  HANDLE port = INVALID_HANDLE_VALUE;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // A direct open of a held port would find it busy, so the line gets a duplicate of the
    // service's handle. If duplication fails, the ordinary open below is tried.
    auto held = g_held.find(ports[device]);
    if (held != g_held.end() &&
        !DuplicateHandle(nullptr, held->second, nullptr, &port, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      port = INVALID_HANDLE_VALUE;
    }
  }
  if (port == INVALID_HANDLE_VALUE)
    port = CreateFile(ports[device].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE)
    return static_cast<LONG>(GetLastError() == ERROR_ACCESS_DENIED ? LINEERR_ALLOCATED : LINEERR_RESOURCEUNAVAIL);
  std::lock_guard<std::mutex> lock(g_lock);
  HLINE id = g_nextId++;
  // From here the line owns the port handle, until CloseLine closes it.
  g_lines[id] = {lineApp, ports[device], port, 0};
  *line = id;
  return 0;
}

LONG lineClose(HLINE line) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_lines.find(line);
  if (it == g_lines.end()) return static_cast<LONG>(LINEERR_INVALLINEHANDLE);
  CloseLine(it);
  return 0;
}

LONG lineSetStatusMessages(HLINE line, DWORD, DWORD) {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_lines.count(line) != 0 ? 0 : static_cast<LONG>(LINEERR_INVALLINEHANDLE);
}

// The call exists and its handle is stored before this returns; the reply only confirms it. The
// address and country code are ignored. The size check asks for two words because dwBearerMode is
// the second field, the last one read.
LONG lineMakeCall(HLINE line, LPHCALL call, LPCSTR, DWORD, LPLINECALLPARAMS params) {
  if (call == nullptr) return static_cast<LONG>(LINEERR_INVALPOINTER);
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_lines.find(line);
  if (it == g_lines.end()) return static_cast<LONG>(LINEERR_INVALLINEHANDLE);
  // Only the pass-through bearer is served: the caller dials by itself.
  if (params == nullptr || params->dwTotalSize < 2 * sizeof(DWORD) ||
      params->dwBearerMode != LINEBEARERMODE_PASSTHROUGH)
    return static_cast<LONG>(LINEERR_BEARERMODEUNAVAIL);
  // One call per line, matching the dwMaxNumActiveCalls that lineGetDevCaps reports.
  if (it->second.call != 0) return static_cast<LONG>(LINEERR_RESOURCEUNAVAIL);
  HCALL id = g_nextId++;
  it->second.call = id;
  g_calls[id] = line;
  *call = id;
  return QueueReply(it->second.app, 0);
}

LONG lineDrop(HCALL call, LPCSTR, DWORD) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_calls.find(call);
  if (it == g_calls.end()) return static_cast<LONG>(LINEERR_INVALCALLHANDLE);
  Line& line = g_lines[it->second];
  // Invalidates the iterator into g_calls, but the line reference stays good. The port stays open
  // until the line is closed.
  EndCall(line);
  return QueueReply(line.app, 0);
}

LONG lineGetID(HLINE line, DWORD, HCALL call, DWORD select, LPVARSTRING deviceId, LPCSTR deviceClass) {
  if (deviceId == nullptr || deviceClass == nullptr) return static_cast<LONG>(LINEERR_INVALPOINTER);
  if (deviceId->dwTotalSize < sizeof(VARSTRING)) return static_cast<LONG>(LINEERR_STRUCTURETOOSMALL);
  std::lock_guard<std::mutex> lock(g_lock);
  // Selecting by call replaces this with the call's line and ignores the line argument; the other
  // two selections use the argument as given.
  HLINE lineId = line;
  if (select == LINECALLSELECT_CALL) {
    auto c = g_calls.find(call);
    if (c == g_calls.end()) return static_cast<LONG>(LINEERR_INVALCALLHANDLE);
    lineId = c->second;
  } else if (select != LINECALLSELECT_LINE && select != LINECALLSELECT_ADDRESS) {
    return static_cast<LONG>(LINEERR_INVALCALLSELECT);
  }
  auto it = g_lines.find(lineId);
  if (it == g_lines.end()) return static_cast<LONG>(LINEERR_INVALLINEHANDLE);
  std::string cls(deviceClass);
  for (char& c : cls) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  DWORD total = deviceId->dwTotalSize;
  std::memset(deviceId, 0, sizeof(VARSTRING));
  deviceId->dwTotalSize = total;
  DWORD used = sizeof(VARSTRING), needed = sizeof(VARSTRING);
  std::string data;
  if (cls == "comm") {
    data = it->second.port + '\0';
    deviceId->dwStringFormat = STRINGFORMAT_ASCII;
  } else if (cls == "comm/datamodem") {
    // A 32-bit handle word, then the port's name.
    data.assign(sizeof(DWORD), '\0');
    data += it->second.port + '\0';
    deviceId->dwStringFormat = STRINGFORMAT_BINARY;
  } else {
    return static_cast<LONG>(LINEERR_INVALDEVICECLASS);
  }
  DWORD size = static_cast<DWORD>(data.size());
  deviceId->dwNeededSize = needed + size;
  deviceId->dwUsedSize = used;
  // For COM2 as "comm/datamodem" the data is 4 + 5 = 9 bytes after a 24-byte header, so 33 are
  // needed. A smaller buffer gets success with string size and offset 0, and no handle has been
  // duplicated that nobody would close.
  if (used + size > total) return 0;  // the caller sees the size needed
  if (cls == "comm/datamodem") {
    // A fresh duplicate for each query, independent of the line's own handle, so it stays usable
    // after lineClose.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(nullptr, it->second.handle, nullptr, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    uintptr_t value = reinterpret_cast<uintptr_t>(copy);
    if (value > 0xffffffffu) {  // the caller keeps a 32-bit word
      CloseHandle(copy);
      return static_cast<LONG>(LINEERR_OPERATIONFAILED);
    }
    DWORD word = static_cast<DWORD>(value);
    std::memcpy(&data[0], &word, sizeof(word));
  }
  deviceId->dwStringOffset = Append(deviceId, total, &used, &needed, data.data(), size);
  deviceId->dwStringSize = size;
  deviceId->dwUsedSize = used;
  return 0;
}

// The name is put in upper case to match what Ports returns, since lineOpen looks held ports up by
// that name. Holds are not counted: holding a held port returns 1 again, and a single release ends
// it.
int QelTapiHoldPort(const char* port) {
  if (port == nullptr) return 0;
  std::string name(port);
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_held.count(name) != 0) return 1;
  }
  HANDLE h = CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  std::lock_guard<std::mutex> lock(g_lock);
  g_held[name] = h;
  return 1;
}

int QelTapiReleasePort(const char* port) {
  if (port == nullptr) return 0;
  std::string name(port);
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  HANDLE h = INVALID_HANDLE_VALUE;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_held.find(name);
    if (it == g_held.end()) return 0;
    // The entry leaves the map under the lock, so no new line can copy the handle once it is about
    // to be closed. Lines already open keep their own duplicates.
    h = it->second;
    g_held.erase(it);
  }
  CloseHandle(h);
  return 1;
}
