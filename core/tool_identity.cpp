// Reading a module's identity: the identification record "QELToolInfo" and
// the file version of its version resource.
#include <cstdarg>
#include <cstring>

#include "loader_internal.h"
#include "core_internal.h"
#include "qel/mem.h"
#include "qel/msgbox.h"

namespace qelcore::loader {

namespace {

constexpr uint32_t kTextNoMemory = 206;
constexpr uint32_t kTextNoVersion = 207;
constexpr uint32_t kTextNoToolInfo = 208;
constexpr uint32_t kTextZeroId = 209;
constexpr uint32_t kTextDuplicate = 210;

// The identification record as read from its bytes.
struct ToolInfo {
  uint32_t toolId;
  uint8_t flagsByte;
  uint16_t kind;
  uint16_t bounceFlags;
  char name[32];
};

uint16_t U16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The record's bytes can come from any file of the tool directory: a record
// too short for its fields, or whose name has no terminating zero inside the
// record, is refused as missing rather than read past its end.
bool ParseToolInfo(const uint8_t* data, uint32_t size, ToolInfo* info) {
  constexpr uint32_t kNameOffsetNew = 28;
  constexpr uint32_t kNameOffsetOld = 26;
  if (data == nullptr || size < kNameOffsetNew) return false;
  const bool oldLayout = U16le(data + 26) >= 257;
  info->toolId = U32le(data + 18);
  info->flagsByte = data[22];
  uint32_t nameAt;
  if (oldLayout) {
    info->kind = U16le(data + 22);
    info->bounceFlags = U16le(data + 24);
    nameAt = kNameOffsetOld;
  } else {
    info->kind = U16le(data + 24);
    info->bounceFlags = U16le(data + 26);
    nameAt = kNameOffsetNew;
  }
  uint32_t n = 0;
  while (nameAt + n < size && n < 32 && data[nameAt + n] != 0) ++n;
  if (nameAt + n >= size || n > 31) return false;
  memcpy(info->name, data + nameAt, n);
  info->name[n] = '\0';
  return true;
}

bool ReadToolInfo(HMODULE module, ToolInfo* info) {
  HRSRC res = FindResource(module, "QELToolInfo", RT_RCDATA);
  if (res == nullptr) return false;
  HGLOBAL h = LoadResource(module, res);
  const auto* data = static_cast<const uint8_t*>(LockResource(h));
  return ParseToolInfo(data, SizeofResource(module, res), info);
}

// The low byte of each of the four parts of the file version.
uint32_t ReadVersion(HMODULE module) {
  HRSRC res = FindResource(module, MAKEINTRESOURCE(1), RT_VERSION);
  if (res == nullptr) return 0;
  const DWORD size = SizeofResource(module, res);
  const void* data = LockResource(LoadResource(module, res));
  if (data == nullptr || size == 0) return 0;
  // The query works on a copy of its own, as the resource is read-only.
  void* copy = Mem_StdAlloc2(size, 0);
  if (copy == nullptr) return 0;
  memcpy(copy, data, size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  uint32_t version = 0;
  if (VerQueryValue(copy, "\\", reinterpret_cast<void**>(&fixed), &len) && fixed != nullptr &&
      len >= sizeof(VS_FIXEDFILEINFO)) {
    const uint32_t ms = fixed->dwFileVersionMS;
    const uint32_t ls = fixed->dwFileVersionLS;
    version = ((ms >> 16) & 0xFF) << 24 | (ms & 0xFF) << 16 | ((ls >> 16) & 0xFF) << 8 | (ls & 0xFF);
  }
  Mem_Free2(copy);
  return version;
}

const char* FilePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') part = p + 1;
  }
  return part;
}

}  // namespace

// The kind-2 error path: the member sees the text before its marker in a
// box captioned with core string 401, the detail goes to the message log,
// as ErrorMsg's box does. The loader's texts are formatted here with the
// Windows rules rather than the trace's: the trace cuts every text argument
// to 78 characters (a tool's path would lose its file name) and knows no
// capital X, so "parser result = %08lX" would come out as letters.
void ShowErrorText(const char* format, ...) {
  char text[1025] = "";
  va_list args;
  va_start(args, format);
  wvsprintf(text, format, args);
  va_end(args);
  char caption[64] = "";
  LoadString(CoreInstance(), 401, caption, sizeof caption);
  QEmsg(text, caption, MB_OK | MB_ICONSTOP);
}

void ShowCoreText(uint32_t id, const char* argument) {
  char text[1024] = "";
  if (LoadString(CoreInstance(), id, text, sizeof text) <= 0) return;
  ShowErrorText(text, argument != nullptr ? argument : "");
}

void ShowCoreNumber(uint32_t id, long number) {
  char text[1024] = "";
  if (LoadString(CoreInstance(), id, text, sizeof text) <= 0) return;
  ShowErrorText(text, static_cast<int>(number));  // "%ld" reads a 32-bit LONG
}

ToolRecord* ReadToolIdentity(HMODULE module, const char* path, uint32_t loadFlags, uint32_t* refusal) {
  *refusal = 0;
  auto* record = static_cast<ToolRecord*>(Mem_StdAlloc2(sizeof(ToolRecord), 0));
  if (record == nullptr) {
    *refusal = kTextNoMemory;
    return nullptr;
  }
  memset(record, 0, sizeof *record);
  if (path != nullptr) {
    lstrcpyn(record->path, path, sizeof record->path);
  } else {
    GetModuleFileName(module, record->path, sizeof record->path);
  }
  lstrcpyn(record->fileName, FilePart(record->path), sizeof record->fileName);
  record->module = module;
  record->version = ReadVersion(module);
  record->alwaysOne = 1;
  record->loadFlags = loadFlags;

  ToolInfo info{};
  if (!ReadToolInfo(module, &info)) {
    *refusal = kTextNoToolInfo;
  } else if ((info.flagsByte & 1) == 0) {
    *refusal = 0;
  } else {
    record->toolId = info.toolId;
    record->kind = info.kind;
    record->bounceFlags = info.bounceFlags;
    memcpy(record->name, info.name, sizeof record->name);
    if (record->version == 0) {
      *refusal = kTextNoVersion;
    } else if (record->toolId == 0) {
      *refusal = kTextZeroId;
    } else if (FindById(record->toolId) != nullptr) {
      *refusal = kTextDuplicate;
    } else {
      return record;
    }
  }
  Mem_Free2(record);
  return nullptr;
}

void FreeToolRecord(ToolRecord* record) {
  if (record == nullptr) return;
  if (record->owned != nullptr) Mem_Free2(record->owned);
  Mem_Free2(record);
}

}  // namespace qelcore::loader
