// A libzip source over a file of the platform, so that archives are opened
// by their Windows paths like every other file the system reads.
#include <cstring>

#include "unzip_internal.h"

namespace dunzip_impl {

namespace {

struct FileSource {
  HANDLE file;
  zip_uint64_t size;
  zip_uint64_t offset;
  zip_error_t error;
};

bool SeekTo(FileSource* s, zip_uint64_t offset) {
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(s->file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  s->offset = offset;
  return true;
}

zip_int64_t Callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* s = static_cast<FileSource*>(user);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      return SeekTo(s, 0) ? 0 : (zip_error_set(&s->error, ZIP_ER_SEEK, 0), -1);
    case ZIP_SOURCE_READ: {
      if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
      DWORD got = 0;
      if (!ReadFile(s->file, data, static_cast<DWORD>(length), &got, nullptr)) {
        zip_error_set(&s->error, ZIP_ER_READ, 0);
        return -1;
      }
      s->offset += got;
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      if (length < sizeof *st) {
        zip_error_set(&s->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      zip_stat_init(st);
      st->size = s->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof *st;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
      CloseHandle(s->file);
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(s->offset, s->size, data, length, &s->error);
      if (to < 0) return -1;
      return SeekTo(s, static_cast<zip_uint64_t>(to)) ? 0 : (zip_error_set(&s->error, ZIP_ER_SEEK, 0), -1);
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->offset);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* PlatformFileSource(HANDLE file, zip_error_t* error) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
    CloseHandle(file);
    zip_error_set(error, ZIP_ER_READ, 0);
    return nullptr;
  }
  auto* s = new FileSource{file, (static_cast<zip_uint64_t>(high) << 32) | low, 0, {}};
  zip_error_init(&s->error);
  zip_source_t* source = zip_source_function_create(Callback, s, error);
  if (source == nullptr) {
    CloseHandle(file);
    zip_error_fini(&s->error);
    delete s;
  }
  return source;
}

}  // namespace dunzip_impl
