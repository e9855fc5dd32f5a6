// CopyOldDatabaseRecords: the settings of an earlier installation carried
// into the new one's main store: a fixed list of records, the download
// folders outside the old installation, two keyed records, the pictures the
// new store lacks and a few connection settings.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "setup_internal.h"
#include "keyed_record.h"
#include "setup_store.h"

using namespace qelsetup;

namespace {

// The records carried over as they are, in this order. "995" is the next
// record id the client hands out; two texts end in a blank, which the
// conversion ignores.
const char* const kCopiedRecords[] = {
    "995",       "20-0-2",    "20-0-10",   "20-0-11",   "20-0-16",   "20-0-19",   "20-0-20",   "20-0-22",
    "20-0-23",   "20-0-24",   "20-2-0 ",   "20-2-4 ",   "20-0-30",   "20-0-31",   "20-0-32",   "20-0-33",
    "20-0-34",   "20-0-35",   "20-0-36",   "20-0-37",   "20-0-38",   "20-0-39",   "20-0-40",   "20-0-41",
    "20-0-43",   "20-0-44",   "20-0-46",   "20-0-47",   "20-0-48",   "20-0-54",   "20-0-55",   "20-0-57",
    "20-0-58",   "20-0-59",   "20-0-60",   "20-0-61",   "20-0-62",   "20-0-63",   "20-0-64",   "20-0-66",
    "20-0-71",   "20-0-75",   "20-0-76",   "20-0-77",   "20-0-79",   "20-0-80",   "20-0-81",   "20-0-82",
    "20-0-84",   "20-0-85",   "20-0-89",   "20-0-90",   "20-0-91",   "20-0-92",   "20-0-93",   "20-0-95",
    "20-0-96",   "20-0-97",   "20-0-100",  "20-0-102",  "20-0-104",  "20-0-112",  "20-0-137",  "20-0-202",
    "20-0-206",  "20-0-267",  "20-0-280",  "20-0-291",  "20-0-292",  "20-0-304",  "20-0-317",  "20-0-323",
    "20-0-324",  "20-0-325",  "20-0-326",  "20-0-327",  "20-0-328",  "20-0-329",  "20-0-330",  "20-0-331",
    "20-0-353",  "20-0-354",  "20-0-355",  "20-0-356",  "20-3-23",   "20-3-26",   "20-255-21",
};
static_assert(sizeof kCopiedRecords / sizeof kCopiedRecords[0] == 87);

// Copied records that the new client wants as values: longer ones go.
const uint32_t kValueOnlyRecords[] = {0x14000002, 0x14000163};

// Records in which the client keeps texts under keys, and the records that
// may hold the 104-byte key material they are encoded with (the first of
// that length counts).
const uint32_t kKeyedRecords[] = {0x14000032, 0x14000041};
const uint32_t kKeyMaterialRecords[] = {0x14FF0000, 0x1400015D};

// Settings texts carried over with their longest length, and values.
const struct {
  uint32_t gid;
  size_t size;  // the text must be shorter than this
} kSettingTexts[] = {{0x1400002D, 16}, {0x14000048, 80}};
constexpr uint32_t kGidRedialCount = 0x14000015;   // 20-0-21
constexpr uint32_t kGidRedialDelay = 0x14000011;   // 20-0-17
constexpr uint32_t kGidRedialDelay2 = 0x14000012;  // 20-0-18

// Copies one record as it is (type 'b', protected as the read reported);
// nothing when the old store lacks it or holds it empty.
void CopyRecord(SetupStore* to, SetupStore* from, uint32_t gid) {
  if (SetupStoreRecordLength(from, gid) == 0) return;
  uint32_t length = 0;
  bool isProtected = false;
  uint8_t* data = SetupStoreRead(from, gid, nullptr, 0, &length, &isProtected);
  if (data == nullptr) return;
  SetupStoreWrite(to, gid, data, length, kTypeBinary, isProtected);
  std::free(data);
}

// The pictures' copy: the new store and one buffer for every picture.
struct PictureCopy {
  SetupStore* to;
  std::vector<uint8_t> buffer;
};

int CopyPictureRecord(SetupStore* from, uint32_t gid, void* context) {
  auto* copy = static_cast<PictureCopy*>(context);
  uint16_t flags = 0;
  if (!SetupStoreRecordFlags(from, gid, &flags) || (flags & kFlagTypeMask) != kTypePicture || (flags & kFlagKeep) ||
      SetupStoreRecordLength(copy->to, gid) != 0) {
    return 1;
  }
  uint32_t length = SetupStoreRecordLength(from, gid);
  copy->buffer.resize(length + 1);  // never empty: an empty record reads into it too
  if (SetupStoreRead(from, gid, copy->buffer.data(), length, &length, nullptr) != nullptr) {
    SetupStoreWrite(copy->to, gid, copy->buffer.data(), length, kTypePicture, false);
  }
  return 1;
}

void CopyOldSettings(SetupStore* to, SetupStore* from) {
  for (const auto& setting : kSettingTexts) {
    char text[80] = "";
    if (SetupStoreReadText(text, from, setting.gid, setting.size) == nullptr) text[0] = '\0';
    SetupStoreWriteText(to, setting.gid, text);
  }
  uint32_t count = SetupStoreReadValue(from, kGidRedialCount);
  uint32_t delay = SetupStoreReadValue(from, kGidRedialDelay);
  SetupStoreWriteValue(to, kGidRedialCount, count);
  SetupStoreWriteValue(to, kGidRedialDelay, delay);
  SetupStoreWriteValue(to, kGidRedialDelay2, delay);
}

// A download folder of the old store, carried over when it lies outside
// the old installation and still exists.
void CopyDownloadFolder(SetupStore* to, SetupStore* from, uint32_t gid, const char* oldFolder) {
  char text[kValueSize];
  if (SetupStoreReadText(text, from, gid, sizeof text) == nullptr || text[0] == '\0') return;
  size_t n = std::strlen(oldFolder);
  if (strncasecmp(text, oldFolder, n) == 0) return;
  if (GetFileAttributes(text) == INVALID_FILE_ATTRIBUTES) return;
  SetupStoreWriteText(to, gid, text);
}

}  // namespace

namespace qelsetup {

int CopyKeyedRecord(SetupStore* to, SetupStore* from, uint32_t gid) {
  uint32_t materialGid = 0;
  for (uint32_t candidate : kKeyMaterialRecords) {
    if (SetupStoreRecordLength(from, candidate) == kKeyMaterialSize) {
      materialGid = candidate;
      break;
    }
  }
  if (materialGid == 0) {
    CopyRecord(to, from, gid);
    return 1;
  }
  uint8_t material[kKeyMaterialSize];
  uint32_t length = 0;
  if (SetupStoreRead(from, materialGid, material, sizeof material, &length, nullptr) == nullptr ||
      length != kKeyMaterialSize) {
    return 1;
  }
  uint8_t key[kKeySize];
  KeyFromMaterial(material, key);
  uint8_t* data = SetupStoreRead(from, gid, nullptr, 0, &length, nullptr);
  if (data == nullptr) return 1;
  if (DecodeKeyedRecord(data, length, key)) SetupStoreWrite(to, gid, data + 2, length - 2, kTypeBinary, false);
  std::free(data);
  return 1;
}

int CopyOldRecords(InstallerVars*, const char* newFolder, const char* oldFolder) {
  SetupStore* from = OpenInstallationStore(oldFolder);
  if (from == nullptr) return 0;
  std::string idb, path;
  SetupStore* to = nullptr;
  if (!JoinPath(idb, newFolder, LoadText(IDS_IDB)) || !JoinPath(path, idb.c_str(), LoadText(IDS_MAIN_STORE)) ||
      SetupStoreOpen(path.c_str(), &to) != kStoreOpened) {
    SetupStoreClose(from);
    return 0;
  }
  for (const char* text : kCopiedRecords) CopyRecord(to, from, GidFromText(text));
  for (uint32_t gid : kValueOnlyRecords) {
    if (SetupStoreRecordLength(to, gid) > 4) SetupStoreDelete(to, gid);
  }
  for (uint32_t gid : {kGidDownloadFolder, kGidDownloadPath}) CopyDownloadFolder(to, from, gid, oldFolder);
  for (uint32_t gid : kKeyedRecords) CopyKeyedRecord(to, from, gid);
  PictureCopy pictures{to, {}};
  SetupStoreEnum(from, CopyPictureRecord, &pictures);
  CopyOldSettings(to, from);
  SetupStoreClose(to);
  SetupStoreClose(from);
  return 1;
}

}  // namespace qelsetup

QEL_SETUP_EXPORT LONG CopyOldDatabaseRecords(InstallerVars* vars) {
  char oldDir[kValueSize];
  GetInstallerVar(vars, "OLDDIR", oldDir, sizeof oldDir);
  return CopyOldRecords(vars, Parameter(vars), oldDir);
}
