// The tool's stored records in memory and their exact bytes: the
// application list's header and application records, component records with
// their file entries, in the current layouts and the older ones.
#pragma once

#include <cstdint>
#include <vector>

#include "qelbridge.h"

namespace qelbridge {

struct ExAppRecord {
  uint32_t id;
  uint32_t version;
  uint32_t flags;     // EXAPP_* application flags
  uint32_t listId;    // LIST_APP_COMPONENTS + id
  char subfolder[260];
  char installFolder[260];
  char program[260];
  char title[260];
  char text53[260];
  char uninstall[260];
  uint32_t location;  // EXAPP_FOLDER_SETTLED
};

struct ExComponentFile {
  char name[260];
  char text[39];
  uint32_t size;
};

struct ExComponentRecord {
  uint32_t componentId;
  uint32_t flags;   // EXREC_*
  uint32_t status;  // EXREC_STATUS_*
  XferRecord xfer;
  char subfolder[260];
  char setupPath[260];
  std::vector<ExComponentFile> files;
};

// The 2610 bytes of an application record.
std::vector<uint8_t> WriteAppRecord(const ExAppRecord& record);
// Reads a record of the current layout (2610 bytes) or of the older one
// (1582 bytes: no location flags, the subfolder a prefix of the program
// name, split off unless the program is located by the member). False for
// any other length.
bool ReadAppRecord(const uint8_t* bytes, uint32_t length, ExAppRecord* record, bool* older = nullptr);
// The 130-byte header of the application list: version 1.
std::vector<uint8_t> AppListHeader();

// The bytes of a component record: 1497 + 307 per file, the layout mark 1.
std::vector<uint8_t> WriteComponentRecord(const ExComponentRecord& record);
// Reads a component record of the current layout. Its file count is taken
// only as far as the record holds entries. False when it is shorter than
// its head or does not carry the layout mark.
bool ReadComponentRecord(const uint8_t* bytes, uint32_t length, ExComponentRecord* record);
// Reads a record of the older layout (1489-byte head, no mark, no status;
// the subfolder holds the application's subfolder first, which is cut off).
bool ReadOldComponentRecord(const uint8_t* bytes, uint32_t length, ExComponentRecord* record);

// Copies text into a fixed field, cut to fit with its zero.
void CopyField(char* field, size_t size, const char* text);
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  CopyField(field, N, text);
}

}  // namespace qelbridge
