// WriteNewDatabaseRecords: the installer's build, version and sign-up values
// and the download folder, written into the new installation's main store.
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup_internal.h"
#include "setup_store.h"

using namespace qelsetup;

namespace {

// Texts written from installer variables, in this order. A variable that is
// not defined writes nothing; an empty one writes an empty record unless
// the row skips empty values. A failed write of a counting row fails the
// export.
struct TextRow {
  uint32_t gid;
  const char* variable;
  bool skipEmpty;
  bool counts;
};

const TextRow kTexts[] = {
    {kGidRevision, "REVISION", false, true},
    {kGidVersion, "VERSION", false, true},
    {0x14000046, "PROMOCODE", false, true},
    {0x140000D2, "CERTNUMBER", true, false},
    // The certificate password is kept as a plain text: the client reads it
    // so, and the library has no cipher of the client's to protect it with.
    {0x140000D3, "CERTPSWD", true, false},
};

// The download folder's records, and the record marking a fresh set-up.
const uint32_t kDownloadRecords[] = {kGidDownloadFolder, kGidDownloadPath};
constexpr uint32_t kGidFreshSetup = 0x140000D1;

// Stores the decimal value of variable as a 16-bit little-endian number in
// bytes at and at + 1 of GID_BUILD (those within its length) and rewrites
// the record. False when the record is missing or the write fails.
bool PutBuildPart(SetupStore* store, const char* digits, uint32_t at) {
  uint32_t length = 0;
  uint8_t* data = SetupStoreRead(store, kGidBuild, nullptr, 0, &length, nullptr);
  if (data == nullptr || length == 0) {
    std::free(data);
    return false;
  }
  uint32_t value = static_cast<uint32_t>(DecimalOf(digits));
  if (at < length) data[at] = static_cast<uint8_t>(value);
  if (at + 1 < length) data[at + 1] = static_cast<uint8_t>(value >> 8);
  bool ok = SetupStoreWrite(store, kGidBuild, data, length, kTypeBinary, false) != 0;
  std::free(data);
  return ok;
}

}  // namespace

namespace qelsetup {

int WriteNewRecords(InstallerVars* vars, const char* folder) {
  std::string idb, path;
  if (!JoinPath(idb, folder, LoadText(IDS_IDB)) || !JoinPath(path, idb.c_str(), LoadText(IDS_MAIN_STORE))) return 0;
  SetupStore* store = nullptr;
  if (SetupStoreOpen(path.c_str(), &store) != kStoreOpened) return 0;
  bool failed = false;
  char value[kValueSize];
  // Super build into bytes 1 and 2, then sub build into bytes 2 and 3.
  const struct {
    const char* variable;
    uint32_t at;
  } buildParts[] = {{"SUPERBUILD", 1}, {"SUBBUILD", 2}};
  for (const auto& part : buildParts) {
    if (GetInstallerVar(vars, part.variable, value, sizeof value) && !PutBuildPart(store, value, part.at)) {
      failed = true;
    }
  }
  for (const TextRow& row : kTexts) {
    if (!GetInstallerVar(vars, row.variable, value, sizeof value)) continue;
    if (row.skipEmpty && value[0] == '\0') continue;
    if (!SetupStoreWriteText(store, row.gid, value) && row.counts) failed = true;
  }
  std::string download;
  if (JoinPath(download, folder, LoadText(IDS_DOWNLOAD))) {
    for (uint32_t gid : kDownloadRecords) SetupStoreWriteText(store, gid, download.c_str());
  }
  SetupStoreWriteValue(store, kGidFreshSetup, 1);
  SetupStoreClose(store);
  return failed ? 0 : 1;
}

}  // namespace qelsetup

QEL_SETUP_EXPORT LONG WriteNewDatabaseRecords(InstallerVars* vars) {
  return WriteNewRecords(vars, Parameter(vars));
}
