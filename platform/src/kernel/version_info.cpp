// Version resources: GetFileVersionInfo and VerQueryValue over the
// VS_VERSIONINFO bytes a module's table holds (see win/version.h).
//
// The block GetFileVersionInfo fills is the resource itself, then (at the next
// 4-byte boundary) a scratch area as large as the resource: VerQueryValue puts
// the ANSI copy of a text value in the scratch area at the offset the UTF-16
// value has in the resource, so copies never overlap and stay valid with the
// block. The block says it has a scratch area by a mark in the two padding
// bytes after the root's key (always zero in a resource), so that a plain copy
// of the resource is never read past its end.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "internal/paths.h"

#include "win/module.h"
#include "win/resource.h"
#include "win/strings.h"
#include "win/version.h"

namespace {

constexpr size_t kMarkAt = 38;  // padding between the root's key and value
constexpr BYTE kMark[2] = {'Q', 'V'};

size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// One node of the resource, checked against the bytes of its parent.
struct Node {
  size_t start, end;           // the node's bytes
  size_t keyStart, keyChars;   // UTF-16 key
  size_t value, valueBytes;
  WORD valueLength, type;
  size_t children;             // where the first child starts
};

bool ReadNode(const BYTE* b, size_t at, size_t limit, Node* n) {
  if (at + 6 > limit) return false;
  WORD length = Get16(b + at);
  if (length < 6 || at + length > limit) return false;
  n->start = at;
  n->end = at + length;
  n->valueLength = Get16(b + at + 2);
  n->type = Get16(b + at + 4);
  n->keyStart = at + 6;
  size_t p = n->keyStart;
  while (p + 2 <= n->end && Get16(b + p) != 0) p += 2;
  if (p + 2 > n->end) return false;
  n->keyChars = (p - n->keyStart) / 2;
  n->value = Align4(p + 2);
  n->valueBytes = n->type == 1 ? 2u * n->valueLength : n->valueLength;
  if (n->value > n->end) n->value = n->end;
  if (n->value + n->valueBytes > n->end) n->valueBytes = n->end - n->value;
  n->children = Align4(n->value + n->valueBytes);
  return true;
}

bool KeyIs(const BYTE* b, const Node& n, const char* name, size_t nameLen) {
  if (n.keyChars != nameLen) return false;
  for (size_t i = 0; i < nameLen; ++i) {
    WORD k = Get16(b + n.keyStart + 2 * i);
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (k >= 'a' && k <= 'z') k = static_cast<WORD>(k - 32);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if (k != c) return false;
  }
  return true;
}

// The version resource of a module: its bytes and their length.
bool ModuleVersion(HMODULE module, const BYTE** data, DWORD* length) {
  HRSRC res = FindResource(module, MAKEINTRESOURCE(VS_VERSION_INFO), RT_VERSION);
  if (res == nullptr) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
  DWORD size = SizeofResource(module, res);
  if (p == nullptr || size < 6 || Get16(p) < 6 || Get16(p) > size) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  *data = p;
  *length = Get16(p);
  return true;
}

// Loads fileName for its resources only (no process-attach entry runs).
HMODULE OpenForResources(LPCSTR fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HMODULE m = LoadLibraryEx(fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (m == nullptr && GetLastError() == static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  return m;
}

DWORD BlockSize(DWORD resourceLength) { return static_cast<DWORD>(Align4(resourceLength) + resourceLength); }

uint64_t Get64(const BYTE* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint32_t Get32(const BYTE* p) { return static_cast<uint32_t>(Get16(p) | Get16(p + 2) << 16); }

// The version bytes of a program: the section ".qelversion" of its ELF file
// (64-bit, little-endian), read by offsets checked against the file.
bool ProgramVersion(LPCSTR fileName, std::vector<BYTE>& out) {
  std::string host;
  if (fileName == nullptr || !plat::MapToHost(fileName, host)) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  auto readAt = [&](uint64_t offset, void* to, size_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(static_cast<char*>(to), static_cast<std::streamsize>(n)));
  };
  BYTE head[64];
  if (!readAt(0, head, sizeof head) || std::memcmp(head, "\x7F" "ELF", 4) != 0 || head[4] != 2 || head[5] != 1) {
    return false;
  }
  const uint64_t sectionTable = Get64(head + 40);
  const WORD entrySize = Get16(head + 58), count = Get16(head + 60), namesIndex = Get16(head + 62);
  if (entrySize < 64 || count == 0 || count > 4096 || namesIndex >= count) return false;
  std::vector<BYTE> table(static_cast<size_t>(entrySize) * count);
  if (!readAt(sectionTable, table.data(), table.size())) return false;
  const BYTE* names = table.data() + static_cast<size_t>(namesIndex) * entrySize;
  const uint64_t namesAt = Get64(names + 24), namesSize = Get64(names + 32);
  if (namesSize > (1u << 20)) return false;
  std::vector<char> nameBytes(static_cast<size_t>(namesSize) + 1, '\0');
  if (!readAt(namesAt, nameBytes.data(), static_cast<size_t>(namesSize))) return false;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* e = table.data() + static_cast<size_t>(i) * entrySize;
    const uint32_t name = Get32(e);
    if (name >= namesSize || std::strcmp(nameBytes.data() + name, ".qelversion") != 0) continue;
    const uint64_t at = Get64(e + 24), size = Get64(e + 32);
    if (size < 6 || size > 65535) return false;
    out.resize(static_cast<size_t>(size));
    if (!readAt(at, out.data(), out.size()) || Get16(out.data()) < 6 || Get16(out.data()) > size) return false;
    out.resize(Get16(out.data()));
    return true;
  }
  return false;
}

}  // namespace

DWORD GetFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) {
  if (handle != nullptr) *handle = 0;
  HMODULE m = OpenForResources(fileName);
  if (m == nullptr) {
    // A program cannot be loaded as a module (nor is it found under a
    // module's name): its version is read from its file.
    const DWORD error = GetLastError();
    std::vector<BYTE> program;
    if (ProgramVersion(fileName, program)) return BlockSize(static_cast<DWORD>(program.size()));
    SetLastError(error);
    return 0;
  }
  const BYTE* data;
  DWORD length;
  DWORD size = ModuleVersion(m, &data, &length) ? BlockSize(length) : 0;
  DWORD error = GetLastError();
  FreeLibrary(m);
  SetLastError(error);
  return size;
}

BOOL GetFileVersionInfo(LPCSTR fileName, DWORD, DWORD size, LPVOID out) {
  if (out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HMODULE m = OpenForResources(fileName);
  std::vector<BYTE> program;
  if (m == nullptr) {
    const DWORD error = GetLastError();
    if (!ProgramVersion(fileName, program)) {
      SetLastError(error);
      return FALSE;
    }
  }
  const BYTE* data = program.data();
  DWORD length = static_cast<DWORD>(program.size());
  BOOL ok = FALSE;
  if (m == nullptr || ModuleVersion(m, &data, &length)) {
    // A block cut short would make VerQueryValue read past the caller's
    // buffer, so a buffer smaller than the resource is refused.
    if (size < length) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
      BYTE* b = static_cast<BYTE*>(out);
      std::memcpy(b, data, length);
      if (size >= BlockSize(length) && length > kMarkAt + 2) {
        std::memset(b + length, 0, BlockSize(length) - length);
        std::memcpy(b + kMarkAt, kMark, 2);
      }
      ok = TRUE;
    }
  }
  DWORD error = GetLastError();
  if (m != nullptr) FreeLibrary(m);
  if (!ok) SetLastError(error);
  return ok;
}

BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* b = static_cast<const BYTE*>(block);
  Node node;
  if (!ReadNode(b, 0, Get16(b), &node) || !KeyIs(b, node, "VS_VERSION_INFO", 15)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  size_t rootLength = node.end;
  // Walks the path one name at a time; "\" alone is the root's value.
  const char* p = subBlock;
  for (;;) {
    while (*p == '\\' || *p == '/') ++p;
    if (*p == '\0') break;
    const char* end = p;
    while (*end != '\0' && *end != '\\' && *end != '/') ++end;
    size_t at = node.children;
    bool found = false;
    Node child;
    while (at < node.end && ReadNode(b, at, node.end, &child)) {
      if (KeyIs(b, child, p, static_cast<size_t>(end - p))) {
        found = true;
        break;
      }
      at = Align4(child.end);
    }
    if (!found) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
    node = child;
    p = end;
  }
  if (node.type != 1 || node.start == 0) {
    *buffer = const_cast<BYTE*>(b + node.value);
    if (length != nullptr) *length = static_cast<UINT>(node.valueBytes);
    return TRUE;
  }
  // A text value: its ANSI copy goes to the scratch area behind the block.
  if (std::memcmp(b + kMarkAt, kMark, 2) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  static char empty[1] = {'\0'};
  if (node.valueBytes < 2) {
    *buffer = empty;
    if (length != nullptr) *length = 1;
    return TRUE;
  }
  char* copy = reinterpret_cast<char*>(const_cast<BYTE*>(b)) + Align4(rootLength) + node.value;
  std::u16string text;
  for (size_t i = 0; i < node.valueBytes / 2; ++i) text.push_back(Get16(b + node.value + 2 * i));
  while (!text.empty() && text.back() == 0) text.pop_back();
  // At most one byte per character in code page 1252: the copy and its zero
  // fit in the value's own UTF-16 bytes.
  int n = text.empty() ? 0
                       : WideCharToMultiByte(1252, 0, text.data(), static_cast<int>(text.size()),
                                             copy, static_cast<int>(node.valueBytes - 1), nullptr,
                                             nullptr);
  if (n < 0) n = 0;
  copy[n] = '\0';
  *buffer = copy;
  if (length != nullptr) *length = static_cast<UINT>(n + 1);
  return TRUE;
}
