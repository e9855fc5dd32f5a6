// A module's resources as C++ tables.
//
// Every module keeps its resources in its own resources.cpp and exports them
// under one well-known symbol (QEL_MODULE_RESOURCES), which FindResource, LoadString, LoadMenu,
// DialogBox and the rest read:
//
//   constexpr auto kToolInfo = QelToolInfo(17, QEL_KIND_TOOL, 0, "Qelview");
//   constexpr QelVersionDesc kVersionDesc = {
//       {1, 2, 3, 4}, {1, 2, 3, 4}, VFT_DLL,
//       {{"CompanyName", "Qelora"}, {"FileVersion", "1.2.3.4"}}};
//   QEL_VERSION_BYTES(kVersion, kVersionDesc);
//
//   constexpr QelResourceEntry kResources[] = {
//       QelNamedResource(QEL_RT_RCDATA, "QELTOOLINFO", kToolInfo),
//       QelResource(QEL_RT_VERSION, VS_VERSION_INFO, kVersion),
//       QelResource(QEL_RT_DIALOG, 100, kAskDialog),
//   };
//   constexpr QelStringEntry kStrings[] = {
//       {206, "An error has occurred."},
//   };
//   QEL_MODULE_RESOURCES(kResources, kStrings);
//
// The identification record and the version resource are built at compile
// time as the exact bytes the loader parses. Texts are in the ANSI code page
// (1252): write other characters as byte escapes ("\xA9"), not in UTF-8.
// Resource data of other kinds (dialogs, menus, accelerators, bitmaps, icons)
// is whatever record its reader defines; the table holds its address and size.
//
// A program's table is found only when the program exports its symbols
// (CMake ENABLE_EXPORTS).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "plat/codepage.h"
#include "win/base.h"
#include "win/resource.h"
#include "win/version.h"

#define QEL_RESOURCE_TABLE_SYMBOL "QelModuleResourceTable"
#define QEL_RESOURCE_TABLE_SIGNATURE 0x53455251u  // "QRES"

// Resource types as numbers, for the tables (RT_* are pointers).
enum : WORD {
  QEL_RT_CURSOR = 1,
  QEL_RT_BITMAP = 2,
  QEL_RT_ICON = 3,
  QEL_RT_MENU = 4,
  QEL_RT_DIALOG = 5,
  QEL_RT_STRING = 6,
  QEL_RT_ACCELERATOR = 9,
  QEL_RT_RCDATA = 10,
  QEL_RT_GROUP_CURSOR = 12,
  QEL_RT_GROUP_ICON = 14,
  QEL_RT_VERSION = 16,
};

struct QelResourceEntry {
  WORD typeId;           // a QEL_RT_* number, or 0 when typeName names the type
  const char* typeName;  // null for a numbered type
  WORD nameId;           // the resource's id, or 0 when name names it
  const char* name;      // null for a numbered resource
  const void* data;
  DWORD size;
};

struct QelStringEntry {
  UINT id;
  const char* text;
};

struct QelModuleResources {
  uint32_t signature;  // QEL_RESOURCE_TABLE_SIGNATURE
  const QelResourceEntry* entries;
  UINT entryCount;
  const QelStringEntry* strings;
  UINT stringCount;
};

template <class T>
constexpr QelResourceEntry QelResource(WORD type, WORD id, const T& data) {
  return QelResourceEntry{type, nullptr, id, nullptr, &data, static_cast<DWORD>(sizeof(T))};
}
template <class T>
constexpr QelResourceEntry QelNamedResource(WORD type, const char* name, const T& data) {
  return QelResourceEntry{type, nullptr, 0, name, &data, static_cast<DWORD>(sizeof(T))};
}
constexpr QelResourceEntry QelResourceBytes(WORD type, WORD id, const void* data, DWORD size) {
  return QelResourceEntry{type, nullptr, id, nullptr, data, size};
}

// Exports the module's table. Both arguments are arrays. The well-known
// symbol is a function that returns the table: every module defines it, and
// a function of the same name in several modules is fine where a data symbol
// would be one object defined many times.
#define QEL_MODULE_RESOURCES(entries, strings)                                               \
  extern "C" __attribute__((visibility("default"))) const QelModuleResources*               \
  QelModuleResourceTable(void) {                                                            \
    static constexpr QelModuleResources table = {                                           \
        QEL_RESOURCE_TABLE_SIGNATURE, entries,                                              \
        static_cast<UINT>(sizeof(entries) / sizeof((entries)[0])), strings,                 \
        static_cast<UINT>(sizeof(strings) / sizeof((strings)[0]))};                         \
    return &table;                                                                          \
  }                                                                                         \
  extern "C" const QelModuleResources* QelModuleResourceTable(void)
#define QEL_MODULE_RESOURCES_NO_STRINGS(entries)                                             \
  extern "C" __attribute__((visibility("default"))) const QelModuleResources*               \
  QelModuleResourceTable(void) {                                                            \
    static constexpr QelModuleResources table = {                                           \
        QEL_RESOURCE_TABLE_SIGNATURE, entries,                                              \
        static_cast<UINT>(sizeof(entries) / sizeof((entries)[0])), nullptr, 0};             \
    return &table;                                                                          \
  }                                                                                         \
  extern "C" const QelModuleResources* QelModuleResourceTable(void)

namespace qel_resource_detail {

// Not constexpr on purpose: reaching it while a table is built at compile
// time is a compile error that names the fault.
void ResourceTextTooLong();
void TooManyVersionStrings();

constexpr size_t Length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

template <size_t N>
constexpr void Put16(std::array<BYTE, N>& b, size_t at, WORD v) {
  b[at] = static_cast<BYTE>(v & 0xFF);
  b[at + 1] = static_cast<BYTE>(v >> 8);
}
template <size_t N>
constexpr void Put32(std::array<BYTE, N>& b, size_t at, DWORD v) {
  Put16(b, at, static_cast<WORD>(v & 0xFFFF));
  Put16(b, at + 2, static_cast<WORD>(v >> 16));
}

}  // namespace qel_resource_detail

// ---- Identification record "QELToolInfo" ----------------------------------
//
// Layout 1, little-endian: 0 magic "QEL_MODULE_INFO" and its zero (16 bytes),
// 16 u16 layout (1), 18 u32 tool id, 22 u16 flags (bit 0: valid), 24 u16 kind,
// 26 u16 bounce flags, 28 the module name in a zero-filled 32-byte field.
// The older layout has no flags word: 22 u16 kind (its low byte doubles as
// the flags byte), 24 u16 bounce flags, 26 the name.

enum : WORD { QEL_KIND_PROGRAM = 0, QEL_KIND_LIBRARY = 1, QEL_KIND_TOOL = 2 };

inline constexpr size_t kQelToolInfoSize = 60;
inline constexpr size_t kQelToolInfoOldSize = 58;

constexpr std::array<BYTE, kQelToolInfoSize> QelToolInfo(DWORD toolId, WORD kind,
                                                         WORD bounceFlags, const char* name,
                                                         WORD flags = 1) {
  using namespace qel_resource_detail;
  std::array<BYTE, kQelToolInfoSize> b{};
  const char magic[] = "QEL_MODULE_INFO";
  for (size_t i = 0; i < sizeof magic; ++i) b[i] = static_cast<BYTE>(magic[i]);
  Put16(b, 16, 1);
  Put32(b, 18, toolId);
  Put16(b, 22, flags);
  Put16(b, 24, kind);
  Put16(b, 26, bounceFlags);
  size_t n = Length(name);
  if (n > 31) ResourceTextTooLong();
  for (size_t i = 0; i < n; ++i) b[28 + i] = static_cast<BYTE>(name[i]);
  return b;
}

constexpr std::array<BYTE, kQelToolInfoOldSize> QelToolInfoOld(DWORD toolId, WORD kind,
                                                               WORD bounceFlags,
                                                               const char* name) {
  using namespace qel_resource_detail;
  std::array<BYTE, kQelToolInfoOldSize> b{};
  const char magic[] = "QEL_MODULE_INFO";
  for (size_t i = 0; i < sizeof magic; ++i) b[i] = static_cast<BYTE>(magic[i]);
  Put16(b, 16, 1);
  Put32(b, 18, toolId);
  Put16(b, 22, kind);
  Put16(b, 24, bounceFlags);
  size_t n = Length(name);
  if (n > 31) ResourceTextTooLong();
  for (size_t i = 0; i < n; ++i) b[26 + i] = static_cast<BYTE>(name[i]);
  return b;
}

// ---- Version resource (VS_VERSIONINFO) ------------------------------------
//
// Built as Windows stores it: nodes of {u16 length, u16 value length, u16
// type (0 binary, 1 text), UTF-16 key, padding to 4 bytes, value, children
// at 4-byte boundaries}; the root "VS_VERSION_INFO" holds the 52-byte
// VS_FIXEDFILEINFO, then "StringFileInfo" with one table "040904E4" (US
// English, code page 1252) and "VarFileInfo" with "Translation".

inline constexpr size_t kQelVersionMaxStrings = 16;

struct QelVersionString {
  const char* key;
  const char* value;
};

struct QelVersionDesc {
  WORD fileVersion[4];     // major, minor, build, revision
  WORD productVersion[4];
  DWORD fileType;          // VFT_APP or VFT_DLL
  QelVersionString strings[kQelVersionMaxStrings];  // up to the first null key
};

namespace qel_resource_detail {

inline constexpr const char* kVersionTableKey = "040904E4";
inline constexpr WORD kVersionLanguage = 0x0409;
inline constexpr WORD kVersionCodePage = 1252;

constexpr size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }
constexpr size_t NodeHead(const char* key) { return Align4(6 + 2 * (Length(key) + 1)); }

constexpr size_t StringCount(const QelVersionDesc& d) {
  size_t n = 0;
  while (n < kQelVersionMaxStrings && d.strings[n].key != nullptr) ++n;
  return n;
}

constexpr size_t StringTableSize(const QelVersionDesc& d) {
  size_t n = NodeHead(kVersionTableKey);
  for (size_t i = 0; i < StringCount(d); ++i) {
    n = Align4(n) + NodeHead(d.strings[i].key) + 2 * (Length(d.strings[i].value) + 1);
  }
  return n;
}

constexpr size_t VarFileInfoSize() { return NodeHead("VarFileInfo") + NodeHead("Translation") + 4; }

template <size_t N>
struct VersionWriter {
  std::array<BYTE, N> b{};
  size_t pos = 0;

  constexpr void U16(WORD v) {
    Put16(b, pos, v);
    pos += 2;
  }
  constexpr void U32(DWORD v) {
    Put32(b, pos, v);
    pos += 4;
  }
  constexpr void Text(const char* s) {
    for (size_t i = 0; s[i] != '\0'; ++i) U16(QelCp1252ToUtf16(static_cast<unsigned char>(s[i])));
    U16(0);
  }
  constexpr void Pad() {
    while (pos % 4 != 0) b[pos++] = 0;
  }
  // Opens a node and returns where its length goes.
  constexpr size_t Open(const char* key, WORD valueLength, WORD type) {
    Pad();
    size_t start = pos;
    U16(0);
    U16(valueLength);
    U16(type);
    Text(key);
    Pad();
    return start;
  }
  constexpr void Close(size_t start) { Put16(b, start, static_cast<WORD>(pos - start)); }
};

}  // namespace qel_resource_detail

constexpr size_t QelVersionInfoSize(const QelVersionDesc& d) {
  using namespace qel_resource_detail;
  size_t n = NodeHead("VS_VERSION_INFO") + 52;
  if (StringCount(d) > 0) n = Align4(n) + NodeHead("StringFileInfo") + StringTableSize(d);
  return Align4(n) + VarFileInfoSize();
}

template <size_t N>
constexpr std::array<BYTE, N> QelVersionInfo(const QelVersionDesc& d) {
  using namespace qel_resource_detail;
  if (d.strings[kQelVersionMaxStrings - 1].key != nullptr) TooManyVersionStrings();
  VersionWriter<N> w;
  size_t root = w.Open("VS_VERSION_INFO", 52, 0);
  w.U32(VS_FFI_SIGNATURE);
  w.U32(VS_FFI_STRUCVERSION);
  w.U32(static_cast<DWORD>(d.fileVersion[0]) << 16 | d.fileVersion[1]);
  w.U32(static_cast<DWORD>(d.fileVersion[2]) << 16 | d.fileVersion[3]);
  w.U32(static_cast<DWORD>(d.productVersion[0]) << 16 | d.productVersion[1]);
  w.U32(static_cast<DWORD>(d.productVersion[2]) << 16 | d.productVersion[3]);
  w.U32(VS_FFI_FILEFLAGSMASK);
  w.U32(0);
  w.U32(VOS__WINDOWS32);
  w.U32(d.fileType);
  w.U32(0);
  w.U32(0);
  w.U32(0);
  if (StringCount(d) > 0) {
    size_t sfi = w.Open("StringFileInfo", 0, 1);
    size_t table = w.Open(kVersionTableKey, 0, 1);
    for (size_t i = 0; i < StringCount(d); ++i) {
      size_t s = w.Open(d.strings[i].key, static_cast<WORD>(Length(d.strings[i].value) + 1), 1);
      w.Text(d.strings[i].value);
      w.Close(s);
    }
    w.Close(table);
    w.Close(sfi);
  }
  size_t vfi = w.Open("VarFileInfo", 0, 1);
  size_t var = w.Open("Translation", 4, 0);
  w.U16(kVersionLanguage);
  w.U16(kVersionCodePage);
  w.Close(var);
  w.Close(vfi);
  w.Close(root);
  return w.b;
}

// Declares `constexpr std::array<BYTE, n> name` holding desc's version
// resource; desc must be a constexpr QelVersionDesc.
#define QEL_VERSION_BYTES(name, desc) \
  constexpr auto name = QelVersionInfo<QelVersionInfoSize(desc)>(desc)

// A program (an executable, which cannot be loaded as a module) carries its
// version resource in the section ".qelversion" of its file, where
// GetFileVersionInfo reads it:
//   QEL_VERSION_BYTES(kVersion, kVersionDesc);
//   QEL_PROGRAM_VERSION(kVersion);
#define QEL_PROGRAM_VERSION(bytes) \
  __attribute__((section(".qelversion"), used)) static const auto QelProgramVersionBytes = bytes

// ---- Icons ------------------------------------------------------------------
//
// A 32 x 32 icon of 16 colours (the standard palette), as the resource
// reader takes it: the image record (a 40-byte header giving twice the
// height for picture and mask, the palette blue, green, red, 0, the picture
// rows bottom-up at 4 bits a pixel, then the mask rows, 1 where the
// background shows), and the group record naming it (reserved 0, type 1,
// one entry). pixel(x, y) gives the colour index of a pixel counted from
// the top-left, clear(x, y) whether it lets the background show.

inline constexpr int kQelIconSide = 32;
inline constexpr size_t kQelIconImageSize = 40 + 16 * 4 + kQelIconSide * kQelIconSide / 2 + kQelIconSide * 4;
inline constexpr size_t kQelIconGroupSize = 6 + 14;

template <class Pixel, class Clear>
constexpr std::array<BYTE, kQelIconImageSize> QelIconImage16(Pixel pixel, Clear clear) {
  using namespace qel_resource_detail;
  constexpr int kSide = kQelIconSide;
  constexpr size_t kBits = 40 + 16 * 4, kMask = kBits + kSide * kSide / 2;
  std::array<BYTE, kQelIconImageSize> b{};
  Put32(b, 0, 40);
  Put32(b, 4, kSide);
  Put32(b, 8, kSide * 2);
  Put16(b, 12, 1);
  Put16(b, 14, 4);
  Put32(b, 20, static_cast<DWORD>(kQelIconImageSize - kBits));
  constexpr BYTE kColours[16][3] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                    {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                                    {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                    {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  for (size_t i = 0; i < 16; ++i) {
    b[40 + 4 * i] = kColours[i][2];
    b[40 + 4 * i + 1] = kColours[i][1];
    b[40 + 4 * i + 2] = kColours[i][0];
  }
  for (int row = 0; row < kSide; ++row) {
    int y = kSide - 1 - row;
    for (int x = 0; x < kSide; ++x) {
      size_t at = kBits + static_cast<size_t>(row) * (kSide / 2) + static_cast<size_t>(x / 2);
      BYTE c = static_cast<BYTE>(pixel(x, y) & 0xF);
      b[at] = static_cast<BYTE>(b[at] | (x % 2 == 0 ? c << 4 : c));
      if (clear(x, y)) b[kMask + static_cast<size_t>(row) * 4 + static_cast<size_t>(x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return b;
}

constexpr std::array<BYTE, kQelIconGroupSize> QelIconGroup(WORD imageId) {
  using namespace qel_resource_detail;
  std::array<BYTE, kQelIconGroupSize> b{};
  Put16(b, 2, 1);
  Put16(b, 4, 1);
  b[6] = kQelIconSide;
  b[7] = kQelIconSide;
  b[8] = 16;
  Put16(b, 10, 1);
  Put16(b, 12, 4);
  Put32(b, 14, static_cast<DWORD>(kQelIconImageSize));
  Put16(b, 18, imageId);
  return b;
}
