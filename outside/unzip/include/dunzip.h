// DUNZIP32: the unzip library the external interface tool unpacks component
// archives with. One call, dunzip, takes a command record; the functions are
//
//   DUNZIP_OPEN (1)     opens the archive, checks every member's name and
//                       kind and answers the member count in memberCount;
//   DUNZIP_DESCRIBE (7) fills *info with member `member` (0 = the first);
//   DUNZIP_EXTRACT (8)  writes member `member` below the folder
//                       `destination` under its own relative name (its
//                       folders made as needed), checking its CRC and its
//                       size as it goes; on any failure the partial file is
//                       removed.
//
// Paths are Windows paths of the platform. Member names are relative names
// with "\" separators. A member whose name is absolute, has a drive, names a
// ".." folder or a character no file name may hold, or that is a link, makes
// the whole archive unsafe (DUNZIP_ERR_UNSAFE_MEMBER from DUNZIP_OPEN): such
// an archive is never unpacked. Data is never written past a member's
// declared size: a member that holds more, or less, is damaged.
//
// The library keeps the archive last opened open until a command names
// another archive, or the file changed; DunzipCloseArchive drops it. All
// calls run on the caller's thread; the progress callback is called from
// inside DUNZIP_EXTRACT and may itself call the library (on this archive or
// another, DunzipCloseArchive included): the extraction under way keeps its
// archive until it ends.
#pragma once

#include <cstdint>

#define DUNZIP_API extern "C" __attribute__((visibility("default")))

// Functions of a command.
enum : uint32_t { DUNZIP_OPEN = 1, DUNZIP_DESCRIBE = 7, DUNZIP_EXTRACT = 8 };

// Results of dunzip.
enum : int32_t {
  DUNZIP_OK = 0,
  DUNZIP_ERR_COMMAND = 1,         // a bad command record, function or member number
  DUNZIP_ERR_DAMAGED = 2,         // not an archive, cut, a bad CRC or a wrong size
  DUNZIP_ERR_UNSUPPORTED = 3,     // a compression method or encryption the library does not read
  DUNZIP_ERR_MEMORY = 4,          // memory ran out
  DUNZIP_ERR_CREATE = 28,         // an output file or folder could not be made or written
  DUNZIP_ERR_OPEN = 29,           // the archive could not be opened
  DUNZIP_ERR_DISK_FULL = 50,      // the disk filled while writing
  DUNZIP_ERR_UNSAFE_MEMBER = 60,  // a member name or kind that could leave the destination
  DUNZIP_ERR_CANCELLED = 61,      // the progress callback asked to stop
};

// Member flags.
enum : uint16_t { DUNZIP_MEMBER_FOLDER = 0x1 };

// What DUNZIP_DESCRIBE tells of a member.
struct DunzipMemberInfo {
  uint16_t flags;           // DUNZIP_MEMBER_*
  uint32_t size;            // bytes when unpacked
  uint32_t compressedSize;
  uint32_t crc;
  uint16_t method;          // 0 stored, 8 deflated
  char text[18];            // the member's date and time, "YYYY-MM-DD HH:MM"
  char name[260];           // relative name, "\" between folders; a folder ends in "\"
};

// Called during DUNZIP_EXTRACT with the percentage done and the command's
// status text; a nonzero answer stops the extraction (DUNZIP_ERR_CANCELLED).
typedef int32_t (*DunzipProgressFn)(uint32_t ignored, uint32_t percent, const char* text);

// The command record (fields not named stay zero).
struct DunzipCommand {
  uint32_t size;            // sizeof(DunzipCommand)
  uint32_t function;        // DUNZIP_OPEN, DUNZIP_DESCRIBE or DUNZIP_EXTRACT
  const char* archive;      // the archive's path
  DunzipMemberInfo* info;   // filled by DUNZIP_DESCRIBE (may be null otherwise)
  uint32_t reserved1;
  uint32_t member;          // the member's number (DUNZIP_DESCRIBE, DUNZIP_EXTRACT)
  const char* destination;  // the folder DUNZIP_EXTRACT writes below
  uint32_t reserved2[2];
  uint32_t overwrite;       // 1: an existing file of the member's name is replaced
  uint32_t quiet;           // 1: nothing is asked (always so here)
  uint32_t reserved3[4];
  DunzipProgressFn progress;  // may be null
  const char* statusText;     // handed to the progress callback
  uint32_t reserved4[2];
  uint32_t memberCount;       // out: DUNZIP_OPEN's count of members
};

DUNZIP_API int32_t dunzip(DunzipCommand* command);
// Closes the archive the library keeps open (if any).
DUNZIP_API void DunzipCloseArchive(void);
