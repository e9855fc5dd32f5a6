// File, path, string and time helpers shared by the program and the tools.
//
// Text is 8-bit ANSI in the Windows code page. Helpers marked DBCS step over
// double-byte characters (CharNext, CharPrev, IsDBCSLeadByte), so a trail
// byte is never taken for a backslash or a dot. Helpers marked "static"
// return a buffer of the core library that the next call of the same helper
// overwrites. Paths are at most 259 characters.
#pragma once

#include <cstdint>

#include "qel/core_types.h"
#include "windows.h"

// ---- Files and directories ------------------------------------------------

QEL_CORE_API HFILE Qel_lcreat(const char* path, int attribute);
QEL_CORE_API HFILE Qel_lopen(const char* path, int mode);
QEL_CORE_API HFILE QelOpenFile(const char* path, OFSTRUCT* info, uint32_t style);
// Size in bytes (the file opened for reading without sharing); 0 when it
// cannot be opened.
QEL_CORE_API uint32_t QELGetFileSize(const char* path);
// 1 when path exists and is not a directory; 0 for null.
QEL_CORE_API uint32_t IsFile(const char* path);
QEL_CORE_API uint32_t FileExists(const char* path);
// 1 when path exists and is a directory.
QEL_CORE_API uint32_t IsValidDir(const char* path);
// Creates one directory: 0 when created (or for null), -1 on failure.
QEL_CORE_API int32_t MakeDir(const char* path);
// Creates every missing level of path; 1 when the last level exists after.
QEL_CORE_API uint32_t MakePath(const char* path);
QEL_CORE_API void RemoveDir(const char* path);
// Selects the drive first when path has one ("X:..."), then changes the
// directory. 1 on success, 0 for null or failure.
QEL_CORE_API uint32_t ChangeDirectory(const char* path);
// The current drive's letter ('A' for the first).
QEL_CORE_API int32_t GetCurrentDrive(void);
// 0 on success, -1 when the drive cannot be selected.
QEL_CORE_API int32_t SetCurrentDrive(int32_t letter);
// Static (256 bytes): the current directory of drive letter, 0 = current
// drive.
QEL_CORE_API char* QELGetCurrentDirectory(int32_t letter);
// 1 when drive index (0 = A) is a CD-ROM drive.
QEL_CORE_API uint32_t QELIsCDROMDrive(uint16_t drive);
QEL_CORE_API uint32_t QELIsCDROMDrivePresent(void);
// Free bytes of path's root drive; 0xFFFFFFFF when the drive cannot be
// queried.
QEL_CORE_API uint64_t GetFreeDiskSpace(const char* path);
// 1 when fileCount clusters plus byteCount bytes are less than the free
// space of path's root drive (also when the drive cannot be queried), else 0.
QEL_CORE_API uint32_t VerifyDiskSpace(const char* path, uint32_t fileCount, uint32_t byteCount);

// ---- Paths and names --------------------------------------------------

// dir (one trailing backslash removed, in the caller's string too; null: the
// current directory) + "\" + MakeCompatibleFileName(name), cut to fit 260
// bytes, into dest (260 bytes) or, with dest null, a static buffer.
QEL_CORE_API char* BuildFQPath(char* dest, char* dir, const char* name);
// Static: a path in dir (null: the current directory) of a file that does
// not exist: the prefix (null: "tmpfil"; cut to 6 characters, any extension
// kept), a number and the extension. Null only when no free name is found.
QEL_CORE_API char* CreateUniqueFileName(const char* dir, const char* prefix);
// DBCS. The part after the last backslash, else path itself.
QEL_CORE_API char* GetFileName(const char* path);
// DBCS. The text after the first "." of the file-name part, null when none.
QEL_CORE_API char* GetFileExtension(const char* path);
// DBCS. Cuts the file-name part at its first ".", in place.
QEL_CORE_API void RemoveFileExt(char* path);
// DBCS, static: path cut just after its last "\", "/" or ":"; the whole
// path when the part after that separator is ".."; null when there is no
// separator.
QEL_CORE_API char* GetFilePath(const char* path);
// dest = the file-name part of src; null when either is null.
QEL_CORE_API char* GetFileSpecName(const char* src, char* dest);
// dest = the folder part of src without its trailing backslash ("" when
// there is none). Returns 0.
QEL_CORE_API uint32_t GetFileSpecPath(const char* src, char* dest);
// Static: "X:\" for a path "X:...", "\\server\share\" for a UNC path; any
// other path is traced and returned itself.
QEL_CORE_API char* GetRootDir(const char* path);
// DBCS, static: name without the characters " * / < > ? | (the colon and
// the backslash stay, so a path keeps its shape). For names the system
// builds itself.
QEL_CORE_API char* MakeCompatibleFileName(const char* name);
// DBCS, static: as MakeCompatibleFileName, and also without ":" and "\", and
// a name of dots and blanks only becomes "_". For names that come from
// outside (the host, a message, a file): the result never leaves the folder
// it is joined to.
QEL_CORE_API char* MakeCompatibleLeafName(const char* name);
// DBCS. Removes one trailing backslash in place; returns path (null for
// null).
QEL_CORE_API char* StripTrailingSlash(char* path);
// Rewrites name in place as its first 3 characters followed by the decimal
// CRC-16/ARC of the whole name with the CRC's bytes swapped ("abc" gives
// "abc14487"). The buffer must hold 9 bytes.
QEL_CORE_API char* FoldLongName(char* name);

// ---- Strings ------------------------------------------------------------

// DBCS strchr / strrchr: null when absent, for a null string or byte 0.
QEL_CORE_API char* QelStrChr(const char* s, int byte);
QEL_CORE_API char* QelStrrChr(const char* s, int byte);
// dest = src lower-cased with every blank removed (dest as large as src).
QEL_CORE_API char* CompressName(char* dest, const char* src);
// 1 when a and b are equal after CompressName.
QEL_CORE_API uint32_t CompressedMatch(const char* a, const char* b);
// 1 when text holds a digit: up to 12 digits are collected, other characters
// skipped; a sign before the first digit sets the sign (the last one wins),
// a sign after a digit ends the scan. *out gets the value (32-bit wrap). 0
// and *out untouched when there is no digit.
QEL_CORE_API uint32_t ConvertStrToDWORD(const char* text, uint32_t* out);
// The first place in haystack where needle stands (compared with lstrcmp, or
// lstrcmpi when caseSensitive is 0); with foldLineBreaks a run of line
// breaks in haystack matches one blank. 0 when absent.
QEL_CORE_API char* FindSubstring(const char* haystack, const char* needle, uint32_t caseSensitive,
                                 uint32_t foldLineBreaks);
// A copy from Mem_StdAlloc2 (memFlags bit 0: failure is fatal); the caller
// frees it with Mem_Free2. 0 for null.
QEL_CORE_API char* lstrdup(const char* s, uint32_t tag, uint32_t memFlags);
// atol of the first 31 characters.
QEL_CORE_API int32_t StringToLong(const char* text);
// Removes every byte equal to value, in place; returns s.
QEL_CORE_API char* StripCharFromStr(int value, char* s);
// A new zero-filled block of length + 1 bytes holding text without the tags
// the system knows (B, FONT, A, ...); a BINARY tag ends it. The caller frees
// it with Mem_Free2. 0 when memory is short.
QEL_CORE_API char* StripHTML(const char* text, uint32_t length);

// One row of the tag table the stripper knows.
struct HtmlTagRow {
  const char* name;
  uint32_t length;
  uint32_t kind;  // HTML_TAG_*
  uint32_t code;  // the rich-text tool's number for the tag
};
enum : uint32_t {
  HTML_TAG_BINARY = 1,
  HTML_TAG_OBJECT = 2,
  HTML_TAG_ANCHOR = 3,
  HTML_TAG_BREAK = 4,
  HTML_TAG_FORMAT = 5,
};
enum : uint32_t { HTML_TAG_COUNT = 25 };

// A buffered line reader over a file.
enum : uint32_t { TEXT_STREAM_BUFFER = 1024 };
struct TextStream {
  HANDLE file;
  uint32_t bufferOffset;  // file offset of buffer[0]
  uint16_t readPos;       // next byte to look at
  uint16_t count;         // bytes in the buffer
  uint8_t buffer[TEXT_STREAM_BUFFER];
};
// A reader with the first 1024 bytes read; null when path cannot be opened.
// Close it with TextStreamClose.
QEL_CORE_API TextStream* TextStreamOpen(const char* path);
// The next line (ended by CR; one LF at its start dropped) into dest, cut
// to size - 1 characters and ended with a zero; the rest of a longer line is
// skipped. A last line without CR is returned too. Null at the end.
QEL_CORE_API char* TextStreamGetLine(TextStream* stream, char* dest, uint32_t size);
QEL_CORE_API void TextStreamClose(TextStream* stream);

// ---- Time ---------------------------------------------------------------

// Seconds since 1 January 1970 on the platform clock.
QEL_CORE_API uint32_t GetExTime(void);
// Static: the local time of seconds in the layout "Www Mmm dd hh:mm:ss yyyy"
// cut into zero-ended fields: weekday at +0, month at +4, day of the month
// at +8 (no leading zero), time at +11, year at +20.
QEL_CORE_API char* ConvertExTimeToString(uint32_t seconds);
// ConvertExTimeToString(GetExTime()).
QEL_CORE_API char* TimeDateString(void);

// Offsets of the fields of ConvertExTimeToString's text.
enum : uint32_t { EXTIME_WEEKDAY = 0, EXTIME_MONTH = 4, EXTIME_DAY = 8, EXTIME_TIME = 11, EXTIME_YEAR = 20 };

#ifdef __cplusplus
namespace qelcore {
// For the core library itself (the update scripts use them); not exports of
// the system, but visible under their C++ names so that tests reach them.
// Creates every level of the folder that holds file.
__attribute__((visibility("default"))) uint32_t MakeFileDir(const char* file);
// Deletes every file matching mask (directories skipped). 1 when nothing
// failed (also when nothing matched), 0 at the first failed deletion.
__attribute__((visibility("default"))) uint32_t DeleteMatchingFiles(const char* mask);
// The tags StripHTML knows, in the rich-text tool's order; the rich-text
// tool reads the same table.
__attribute__((visibility("default"))) extern const HtmlTagRow HtmlTagTable[HTML_TAG_COUNT];
}  // namespace qelcore
#endif
