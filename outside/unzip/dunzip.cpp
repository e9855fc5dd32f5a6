// dunzip: the command dispatch, the archive kept open between commands, and
// the three functions.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dunzip.h"
#include "unzip_internal.h"

namespace {

using dunzip_impl::MemberIsSpecial;
using dunzip_impl::MemberNameIsSafe;

constexpr size_t kChunk = 64 * 1024;

// The archive opened last: commands on the same path reuse it, so that
// describing and unpacking every member does not read the central
// directory again for each one.
struct OpenArchive {
  std::string path;
  zip_t* archive = nullptr;
  // Extractions of the kept archive under way. The progress callback may
  // call the library again (the caller pumps its messages there): while the
  // kept archive is being read it is neither replaced nor closed, or the
  // extraction below would go on reading a freed archive. Commands on
  // another archive then open it for themselves, and a close waits for the
  // extraction to end.
  uint32_t busy = 0;
  bool closeWhenIdle = false;
  ~OpenArchive() {
    if (archive != nullptr) zip_discard(archive);  // the library is unloaded
  }
};
OpenArchive g_open;

void CloseOpen() {
  if (g_open.busy != 0) {
    g_open.closeWhenIdle = true;
    return;
  }
  if (g_open.archive != nullptr) zip_discard(g_open.archive);
  g_open.archive = nullptr;
  g_open.path.clear();
  g_open.closeWhenIdle = false;
}

int32_t FromZipError(int code) {
  switch (code) {
    case ZIP_ER_MEMORY:
      return DUNZIP_ERR_MEMORY;
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT:
      return DUNZIP_ERR_OPEN;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return DUNZIP_ERR_UNSUPPORTED;
    default:  // not an archive, cut, inconsistent, a bad CRC, a read error
      return DUNZIP_ERR_DAMAGED;
  }
}

// Opens the archive (or reuses the kept one when reuse is allowed). *own is
// set when the archive was opened for this command alone (the kept one is
// in use by an extraction): the caller discards it.
int32_t Open(const char* path, bool reuse, zip_t** out, bool* own) {
  *own = false;
  if (reuse && g_open.archive != nullptr && g_open.path == path && !g_open.closeWhenIdle) {
    *out = g_open.archive;
    return DUNZIP_OK;
  }
  const bool keep = g_open.busy == 0;
  if (keep) CloseOpen();
  HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return DUNZIP_ERR_OPEN;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = dunzip_impl::PlatformFileSource(file, &error);
  zip_t* archive = nullptr;
  if (source != nullptr) {
    archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) zip_source_free(source);
  }
  const int code = zip_error_code_zip(&error);
  zip_error_fini(&error);
  if (archive == nullptr) return FromZipError(code);
  if (keep) {
    g_open.path = path;
    g_open.archive = archive;
  } else {
    *own = true;
  }
  *out = archive;
  return DUNZIP_OK;
}

// Every member must be a plain file or folder under a safe name, of a
// method the library reads; else the archive is refused whole.
int32_t CheckMembers(zip_t* archive, zip_int64_t count) {
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    std::string windowsName;
    bool folder = false;
    if (!MemberNameIsSafe(name, &windowsName, &folder) || MemberIsSpecial(archive, static_cast<zip_uint64_t>(i))) {
      return DUNZIP_ERR_UNSAFE_MEMBER;
    }
  }
  return DUNZIP_OK;
}

int32_t Describe(zip_t* archive, zip_uint64_t index, DunzipMemberInfo* info, zip_stat_t* stat,
                 std::string* windowsName) {
  zip_stat_init(stat);
  if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, stat) != 0) return DUNZIP_ERR_COMMAND;
  const uint32_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC;
  if ((stat->valid & needed) != needed || stat->size > 0xFFFFFFFFu) return DUNZIP_ERR_DAMAGED;
  bool folder = false;
  if (!MemberNameIsSafe(stat->name, windowsName, &folder) || MemberIsSpecial(archive, index)) {
    return DUNZIP_ERR_UNSAFE_MEMBER;
  }
  if (folder && stat->size != 0) return DUNZIP_ERR_DAMAGED;
  if (info == nullptr) return DUNZIP_OK;
  *info = DunzipMemberInfo{};
  info->flags = folder ? DUNZIP_MEMBER_FOLDER : 0;
  info->size = static_cast<uint32_t>(stat->size);
  info->compressedSize = static_cast<uint32_t>(stat->comp_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : stat->comp_size);
  info->crc = stat->crc;
  info->method = static_cast<uint16_t>(stat->comp_method);
  if ((stat->valid & ZIP_STAT_MTIME) != 0) {
    struct tm when {};
    localtime_r(&stat->mtime, &when);
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
             when.tm_hour, when.tm_min);
    snprintf(info->text, sizeof info->text, "%.*s", static_cast<int>(sizeof info->text - 1), text);
  }
  snprintf(info->name, sizeof info->name, "%s", windowsName->c_str());
  return DUNZIP_OK;
}

// Makes every folder of the path below base (base must exist or be made).
bool MakeFolders(const std::string& base, const std::string& relative) {
  std::string path = base;
  if (GetFileAttributes(path.c_str()) == INVALID_FILE_ATTRIBUTES && !CreateDirectory(path.c_str(), nullptr)) {
    return false;
  }
  size_t at = 0;
  for (size_t slash; (slash = relative.find('\\', at)) != std::string::npos; at = slash + 1) {
    path = base + "\\" + relative.substr(0, slash);
    const DWORD attributes = GetFileAttributes(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectory(path.c_str(), nullptr)) return false;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return false;
    }
  }
  return true;
}

int32_t WriteError() {
  const DWORD error = GetLastError();
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? DUNZIP_ERR_DISK_FULL : DUNZIP_ERR_CREATE;
}

int32_t Extract(zip_t* archive, const DunzipCommand* command) {
  zip_stat_t stat;
  std::string name;
  int32_t rc = Describe(archive, command->member, nullptr, &stat, &name);
  if (rc != DUNZIP_OK) return rc;
  if (command->destination == nullptr || command->destination[0] == '\0') return DUNZIP_ERR_COMMAND;
  std::string base = command->destination;
  while (base.size() > 1 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  if (base.size() + 1 + name.size() >= MAX_PATH) return DUNZIP_ERR_CREATE;
  if (!MakeFolders(base, name)) return DUNZIP_ERR_CREATE;
  if (name.back() == '\\') return DUNZIP_OK;  // a folder: made above
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
    return DUNZIP_ERR_UNSUPPORTED;
  }
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0 && !zip_compression_method_supported(stat.comp_method, 0)) {
    return DUNZIP_ERR_UNSUPPORTED;
  }
  zip_file_t* member = zip_fopen_index(archive, command->member, 0);
  if (member == nullptr) return FromZipError(zip_error_code_zip(zip_get_error(archive)));
  const std::string path = base + "\\" + name;
  HANDLE out = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, command->overwrite != 0 ? CREATE_ALWAYS : CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    zip_fclose(member);
    return DUNZIP_ERR_CREATE;
  }
  const zip_uint64_t size = stat.size;
  zip_uint64_t written = 0;
  uint32_t lastPercent = 101;
  std::vector<uint8_t> buffer(kChunk);
  rc = DUNZIP_OK;
  for (;;) {
    if (command->progress != nullptr) {
      const uint32_t percent = size == 0 ? 100 : static_cast<uint32_t>(written * 100 / size);
      if (percent != lastPercent) {
        lastPercent = percent;
        if (command->progress(0, percent, command->statusText) != 0) {
          rc = DUNZIP_ERR_CANCELLED;
          break;
        }
      }
    }
    // The read reaches one byte past the declared size, so that a member
    // holding more than it declares is caught before anything beyond is
    // written; the read that returns 0 is where the CRC is checked.
    const zip_int64_t got = zip_fread(member, buffer.data(), buffer.size());
    if (got < 0) {
      rc = FromZipError(zip_error_code_zip(zip_file_get_error(member)));
      break;
    }
    if (got == 0) {
      if (written != size) rc = DUNZIP_ERR_DAMAGED;
      break;
    }
    if (static_cast<zip_uint64_t>(got) > size - written) {
      rc = DUNZIP_ERR_DAMAGED;
      break;
    }
    DWORD done = 0;
    if (!WriteFile(out, buffer.data(), static_cast<DWORD>(got), &done, nullptr) || done != static_cast<DWORD>(got)) {
      rc = WriteError();
      break;
    }
    written += static_cast<zip_uint64_t>(got);
  }
  zip_fclose(member);
  if (!CloseHandle(out) && rc == DUNZIP_OK) rc = WriteError();
  if (rc != DUNZIP_OK) DeleteFile(path.c_str());
  return rc;
}

int32_t RunOn(zip_t* archive, DunzipCommand* command) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (command->function == DUNZIP_OPEN) {
    if (count < 0 || count > 0xFFFFFFFF) return DUNZIP_ERR_DAMAGED;
    const int32_t check = CheckMembers(archive, count);
    if (check != DUNZIP_OK) return check;
    command->memberCount = static_cast<uint32_t>(count);
    return DUNZIP_OK;
  }
  if (count < 0 || command->member >= static_cast<zip_uint64_t>(count)) return DUNZIP_ERR_COMMAND;
  if (command->function == DUNZIP_EXTRACT) {
    const bool kept = archive == g_open.archive;
    if (kept) ++g_open.busy;
    const int32_t rc = Extract(archive, command);
    if (kept && --g_open.busy == 0 && g_open.closeWhenIdle) CloseOpen();
    return rc;
  }
  if (command->info == nullptr) return DUNZIP_ERR_COMMAND;
  zip_stat_t stat;
  std::string name;
  return Describe(archive, command->member, command->info, &stat, &name);
}

int32_t Run(DunzipCommand* command) {
  if (command->archive == nullptr || command->archive[0] == '\0') return DUNZIP_ERR_COMMAND;
  if (command->function != DUNZIP_OPEN && command->function != DUNZIP_DESCRIBE &&
      command->function != DUNZIP_EXTRACT) {
    return DUNZIP_ERR_COMMAND;
  }
  zip_t* archive = nullptr;
  bool own = false;
  int32_t rc = Open(command->archive, command->function != DUNZIP_OPEN, &archive, &own);
  if (rc != DUNZIP_OK) return rc;
  rc = RunOn(archive, command);
  if (own) {
    zip_discard(archive);
  } else if (command->function == DUNZIP_OPEN && rc != DUNZIP_OK) {
    CloseOpen();
  }
  return rc;
}

}  // namespace

int32_t dunzip(DunzipCommand* command) {
  if (command == nullptr || command->size != sizeof(DunzipCommand)) return DUNZIP_ERR_COMMAND;
  return Run(command);
}

void DunzipCloseArchive(void) { CloseOpen(); }
