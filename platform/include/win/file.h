// Files, directories, searches, paths, disks and volumes.
//
// Paths are Windows paths: "C:" is the host's root directory, "\" and "/"
// both separate, names match case-blind. Every call checks its handle and
// its buffers: a stale or foreign handle gives ERROR_INVALID_HANDLE, a null
// buffer ERROR_INVALID_PARAMETER (or the call's documented failure value),
// and a buffer too small the size needed, as Windows reports it.
#pragma once

#include "win/base.h"

// Access, sharing, disposition and flags of CreateFile.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
// A symbolic link (searches report it with the attributes of its target).
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define ERROR_NEGATIVE_SEEK 131L

#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// OpenFile and the _l family.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_VERIFY 0x0400
#define OF_CANCEL 0x0800
#define OF_CREATE 0x1000
#define OF_PROMPT 0x2000
#define OF_EXIST 0x4000
#define OF_REOPEN 0x8000
#define OFS_MAXPATHNAME 128

typedef struct _OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT, *POFSTRUCT;

#ifndef QEL_HAVE_OVERLAPPED
#define QEL_HAVE_OVERLAPPED
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
#endif

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, WIN32_FIND_DATA, *LPWIN32_FIND_DATA, *PWIN32_FIND_DATA;

// Drive types and volume flags.
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6
#define FS_CASE_SENSITIVE 0x00000001u
#define FS_CASE_IS_PRESERVED 0x00000002u

// Handles and files. A new file whose name ends in ".exe" or ".com" can be
// started (it gets the host's execute permission).
WINAPI_EXPORT HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Synchronous only: overlapped must be null (else ERROR_INVALID_PARAMETER).
WINAPI_EXPORT BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read,
                            LPOVERLAPPED overlapped);
WINAPI_EXPORT BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                             LPOVERLAPPED overlapped);
WINAPI_EXPORT DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method);
WINAPI_EXPORT DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh);
WINAPI_EXPORT BOOL SetEndOfFile(HANDLE h);
WINAPI_EXPORT BOOL FlushFileBuffers(HANDLE h);
WINAPI_EXPORT BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME lastAccess,
                               LPFILETIME lastWrite);
WINAPI_EXPORT BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* lastAccess,
                               const FILETIME* lastWrite);
WINAPI_EXPORT DWORD GetFileType(HANDLE h);

// The 16-bit family: an HFILE is a file handle of CreateFile.
WINAPI_EXPORT HFILE _lopen(LPCSTR path, int mode);
WINAPI_EXPORT HFILE _lcreat(LPCSTR path, int attribute);
WINAPI_EXPORT UINT _lread(HFILE file, LPVOID buffer, UINT count);
// Writing 0 bytes cuts the file at the current position.
WINAPI_EXPORT UINT _lwrite(HFILE file, LPCSTR buffer, UINT count);
WINAPI_EXPORT LONG _llseek(HFILE file, LONG offset, int origin);
WINAPI_EXPORT HFILE _lclose(HFILE file);
// OF_EXIST and OF_DELETE return 1 on success (no handle stays open),
// OF_PARSE returns 0; szPathName gets the full path (cut to fit).
WINAPI_EXPORT HFILE OpenFile(LPCSTR path, LPOFSTRUCT info, UINT style);

// Names in the file system.
WINAPI_EXPORT BOOL DeleteFile(LPCSTR name);
WINAPI_EXPORT BOOL MoveFile(LPCSTR from, LPCSTR to);
WINAPI_EXPORT BOOL MoveFileEx(LPCSTR from, LPCSTR to, DWORD flags);
WINAPI_EXPORT BOOL CopyFile(LPCSTR from, LPCSTR to, BOOL failIfExists);
WINAPI_EXPORT BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
WINAPI_EXPORT BOOL RemoveDirectory(LPCSTR path);
WINAPI_EXPORT DWORD GetFileAttributes(LPCSTR name);
WINAPI_EXPORT BOOL SetFileAttributes(LPCSTR name, DWORD attributes);

// Searches: "*" and "?" masks with Windows' rules; entries come sorted
// case-blind ("." and ".." first in folders other than a root).
WINAPI_EXPORT HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATA data);
WINAPI_EXPORT BOOL FindNextFile(HANDLE search, LPWIN32_FIND_DATA data);
WINAPI_EXPORT BOOL FindClose(HANDLE search);

// Paths. Calls that fill a buffer return the length written (without the
// terminating zero), or the size needed (with it) when the buffer is short.
WINAPI_EXPORT DWORD GetCurrentDirectory(DWORD size, LPSTR buffer);
WINAPI_EXPORT BOOL SetCurrentDirectory(LPCSTR path);
WINAPI_EXPORT DWORD GetFullPathName(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);
WINAPI_EXPORT DWORD GetTempPath(DWORD size, LPSTR buffer);
// buffer must hold MAX_PATH bytes.
WINAPI_EXPORT UINT GetTempFileName(LPCSTR dir, LPCSTR prefix, UINT unique, LPSTR buffer);
// There are no short names here: answers the (existing) long name.
WINAPI_EXPORT DWORD GetShortPathName(LPCSTR longPath, LPSTR shortPath, DWORD size);
WINAPI_EXPORT UINT GetWindowsDirectory(LPSTR buffer, UINT size);
WINAPI_EXPORT UINT GetSystemDirectory(LPSTR buffer, UINT size);

// Disks and volumes. A null root means the current drive.
WINAPI_EXPORT BOOL GetDiskFreeSpace(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                    LPDWORD freeClusters, LPDWORD totalClusters);
WINAPI_EXPORT BOOL GetDiskFreeSpaceEx(LPCSTR directory, PULARGE_INTEGER freeToCaller,
                                      PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFreeBytes);
WINAPI_EXPORT UINT GetDriveType(LPCSTR root);
WINAPI_EXPORT DWORD GetLogicalDrives(void);
WINAPI_EXPORT BOOL GetVolumeInformation(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize,
                                        LPDWORD serialNumber, LPDWORD maxComponentLength,
                                        LPDWORD fileSystemFlags, LPSTR fileSystemName,
                                        DWORD fileSystemNameSize);
