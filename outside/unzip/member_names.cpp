// Which members an archive may hold: plain files and folders under plain
// relative names. Anything else could write outside the folder the archive
// is unpacked in (a "..", an absolute path, a drive) or leave a link that a
// later member or the installer would follow.
#include <cstring>

#include "unzip_internal.h"

namespace dunzip_impl {

bool MemberNameIsSafe(const char* name, std::string* windowsName, bool* folder) {
  windowsName->clear();
  *folder = false;
  if (name == nullptr || name[0] == '\0') return false;
  const size_t length = strlen(name);
  if (length >= MAX_PATH) return false;
  std::string part;
  auto endPart = [&](bool last) {
    if (part.empty()) return last;  // only a trailing separator may leave an empty part
    if (part == "." || part == "..") return false;
    // Windows drops trailing dots and blanks of a name, so "..." or ". " would
    // name the folder itself or its parent.
    if (part.find_first_not_of(". ") == std::string::npos) return false;
    if (!windowsName->empty()) *windowsName += '\\';
    *windowsName += part;
    part.clear();
    return true;
  };
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\') {
      if (i == 0) return false;
      if (part.empty()) return false;  // "a//b" or a leading separator
      if (!endPart(false)) return false;
      if (i == length - 1) *folder = true;
      continue;
    }
    if (c < 0x20 || strchr(":*?\"<>|", c) != nullptr) return false;
    part += static_cast<char>(c);
  }
  if (!endPart(true)) return false;
  if (*folder) *windowsName += '\\';
  return !windowsName->empty();
}

bool MemberIsSpecial(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return true;
  if (system != ZIP_OPSYS_UNIX) return false;
  const zip_uint32_t kind = (attributes >> 16) & 0170000;
  return kind != 0 && kind != 0100000 && kind != 0040000;  // neither a file nor a folder
}

}  // namespace dunzip_impl
