// What the parts of DUNZIP32 share.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>

#include "windows.h"

namespace dunzip_impl {

// A libzip source reading a file opened through the platform; it takes the
// handle over (closed when libzip frees the source). Null on failure.
zip_source_t* PlatformFileSource(HANDLE file, zip_error_t* error);

// Checks a member's name as the archive stores it ("/" between folders).
// True when it is a plain relative name: not empty, no leading separator,
// no drive, no "." or ".." folder, no control character and none of
// ":*?\"<>|". *windowsName gets the name with "\" separators; *folder tells
// whether it names a folder (a trailing separator).
bool MemberNameIsSafe(const char* name, std::string* windowsName, bool* folder);
// True when the member's stored attributes make it a link, a device or
// anything else that is neither a plain file nor a folder.
bool MemberIsSpecial(zip_t* archive, zip_uint64_t index);

}  // namespace dunzip_impl
