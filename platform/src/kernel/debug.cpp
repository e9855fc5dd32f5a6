// Debug output, FatalAppExit and the pointer checks.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "plat/debug_sink.h"
#include "win/debug.h"

namespace {

constexpr size_t kSinkLimit = 64 * 1024;

std::mutex g_sinkLock;
std::string g_sink;

std::mutex g_fatalLock;
QelFatalAppExitHook g_fatalHook = nullptr;
void* g_fatalContext = nullptr;

bool DebugToStderr() {
  const char* v = getenv("QEL_DEBUG_STDERR");
  return v != nullptr && v[0] != '\0' && strcmp(v, "0") != 0;
}

// Reads /proc/self/maps line by line without allocating, so that the
// pointer checks work inside a fault filter.
class MapsReader {
 public:
  MapsReader() : fd_(open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) {}
  ~MapsReader() {
    if (fd_ >= 0) close(fd_);
  }
  // The next mapping's range and whether it can be read and written.
  bool Next(uintptr_t* start, uintptr_t* end, bool* readable, bool* writable) {
    char line[128];
    while (ReadLine(line, sizeof line)) {
      char* p = line;
      uintptr_t s = Hex(&p);
      if (*p++ != '-') continue;
      uintptr_t e = Hex(&p);
      if (*p++ != ' ') continue;
      *start = s;
      *end = e;
      *readable = p[0] == 'r';
      *writable = p[0] != '\0' && p[1] == 'w';
      return true;
    }
    return false;
  }

 private:
  static uintptr_t Hex(char** p) {
    uintptr_t v = 0;
    for (;; ++*p) {
      char c = **p;
      if (c >= '0' && c <= '9') v = v * 16 + static_cast<uintptr_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
      else return v;
    }
  }
  // The start of the next line (the rest of a long line is dropped).
  bool ReadLine(char* out, size_t size) {
    size_t n = 0;
    bool any = false;
    for (;;) {
      if (pos_ == len_) {
        if (fd_ < 0) return false;
        ssize_t got = read(fd_, buf_, sizeof buf_);
        if (got <= 0) {
          out[n] = '\0';
          return any;
        }
        pos_ = 0;
        len_ = static_cast<size_t>(got);
      }
      char c = buf_[pos_++];
      any = true;
      if (c == '\n') break;
      if (n + 1 < size) out[n++] = c;
    }
    out[n] = '\0';
    return true;
  }

  int fd_;
  char buf_[1024];
  size_t pos_ = 0, len_ = 0;
};

// Whether [p, p + size) lies in the mappings read from /proc/self/maps.
bool RangeAllowedByMaps(uintptr_t p, uintptr_t end, bool write) {
  uintptr_t cursor = p;
  MapsReader maps;
  uintptr_t s, e;
  bool r, w;
  while (maps.Next(&s, &e, &r, &w)) {
    if (e <= cursor) continue;
    if (s > cursor || !r || (write && !w)) return false;
    cursor = e;
    if (cursor >= end) return true;
  }
  return false;
}

// Reading the maps costs tens of microseconds (far more under the address
// checker, whose shadow adds many lines), and the atom engine checks a
// stream's object before every atom. So the readable and writable mappings
// seen last are kept in a fixed table (no allocation: the checks also run
// inside a fault filter). A range the table allows is confirmed still mapped
// with mincore, which fails for any unmapped page; anything else reads the
// maps afresh. A mapping whose protection was narrowed while it stayed
// mapped is the one change this can miss until the next fresh reading.
struct MapsCache {
  struct Range {
    uintptr_t start, end;
    bool write;
  };
  static constexpr size_t kMaxRanges = 8192;
  Range ranges[kMaxRanges];
  size_t count = 0;
  bool valid = false;
};

std::mutex g_mapsLock;
MapsCache g_maps;

void RefillMaps(MapsCache* cache) {
  cache->count = 0;
  cache->valid = false;
  MapsReader maps;
  uintptr_t s, e;
  bool r, w;
  while (maps.Next(&s, &e, &r, &w)) {
    if (!r) continue;
    if (cache->count == MapsCache::kMaxRanges) return;  // too many: not kept
    cache->ranges[cache->count++] = {s, e, w};
  }
  cache->valid = true;
}

bool CacheAllows(const MapsCache& cache, uintptr_t p, uintptr_t end, bool write) {
  if (!cache.valid) return false;
  // The maps come sorted by address: find the first range ending after p.
  size_t lo = 0, hi = cache.count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (cache.ranges[mid].end <= p) lo = mid + 1;
    else hi = mid;
  }
  uintptr_t cursor = p;
  for (size_t i = lo; i < cache.count; ++i) {
    const MapsCache::Range& r = cache.ranges[i];
    if (r.start > cursor || (write && !r.write)) return false;
    cursor = r.end;
    if (cursor >= end) return true;
  }
  return false;
}

// Whether every page of [p, end) is still mapped.
bool StillMapped(uintptr_t p, uintptr_t end) {
  static const uintptr_t kPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char vec[64];
  uintptr_t page = p & ~(kPage - 1);
  while (page < end) {
    uintptr_t pages = (end - page + kPage - 1) / kPage;
    if (pages > sizeof vec) pages = sizeof vec;
    if (mincore(reinterpret_cast<void*>(page), pages * kPage, vec) != 0) return false;
    page += pages * kPage;
  }
  return true;
}

// Whether [p, p + size) lies in mappings that allow the access.
bool RangeAllowed(uintptr_t p, uintptr_t size, bool write) {
  if (size == 0) return true;
  if (p == 0 || p + size < p) return false;
  const uintptr_t end = p + size;
  std::unique_lock<std::mutex> lock(g_mapsLock, std::try_to_lock);
  if (!lock.owns_lock()) return RangeAllowedByMaps(p, end, write);
  if (CacheAllows(g_maps, p, end, write) && StillMapped(p, end)) return true;
  RefillMaps(&g_maps);
  if (g_maps.valid) return CacheAllows(g_maps, p, end, write);
  return RangeAllowedByMaps(p, end, write);
}

}  // namespace

void OutputDebugString(LPCSTR text) {
  if (text == nullptr) return;
  {
    std::lock_guard<std::mutex> lk(g_sinkLock);
    g_sink += text;
    if (g_sink.size() > kSinkLimit) g_sink.erase(0, g_sink.size() - kSinkLimit);
  }
  if (DebugToStderr()) {
    fputs(text, stderr);
    fflush(stderr);
  }
}

size_t QelDebugSinkRead(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lk(g_sinkLock);
  if (buffer != nullptr && size > 0) {
    size_t n = g_sink.size() < size - 1 ? g_sink.size() : size - 1;
    memcpy(buffer, g_sink.data(), n);
    buffer[n] = '\0';
  }
  return g_sink.size();
}

void QelDebugSinkClear(void) {
  std::lock_guard<std::mutex> lk(g_sinkLock);
  g_sink.clear();
}

QelFatalAppExitHook QelSetFatalAppExitHook(QelFatalAppExitHook hook, void* context) {
  std::lock_guard<std::mutex> lk(g_fatalLock);
  QelFatalAppExitHook old = g_fatalHook;
  g_fatalHook = hook;
  g_fatalContext = context;
  return old;
}

void FatalAppExit(UINT, LPCSTR text) {
  QelFatalAppExitHook hook;
  void* context;
  {
    std::lock_guard<std::mutex> lk(g_fatalLock);
    hook = g_fatalHook;
    context = g_fatalContext;
  }
  if (hook != nullptr) {
    hook(text != nullptr ? text : "", context);
    return;
  }
  fprintf(stderr, "FatalAppExit: %s\n", text != nullptr ? text : "");
  fflush(stderr);
  _exit(1);
}

BOOL IsBadReadPtr(const void* p, UINT_PTR size) {
  return RangeAllowed(reinterpret_cast<uintptr_t>(p), size, false) ? FALSE : TRUE;
}

BOOL IsBadWritePtr(LPVOID p, UINT_PTR size) {
  return RangeAllowed(reinterpret_cast<uintptr_t>(p), size, true) ? FALSE : TRUE;
}

// The bytes looked at may be anything readable (a redzone, a freed block):
// the address checker must not stop at them.
__attribute__((no_sanitize("address"))) BOOL IsBadStringPtr(LPCSTR p, UINT_PTR max) {
  if (max == 0) return FALSE;
  uintptr_t cursor = reinterpret_cast<uintptr_t>(p);
  if (cursor == 0) return TRUE;
  uintptr_t limit = cursor + max < cursor ? UINTPTR_MAX : cursor + max;
  MapsReader maps;
  uintptr_t s, e;
  bool r, w;
  while (maps.Next(&s, &e, &r, &w)) {
    if (e <= cursor) continue;
    if (s > cursor || !r) return TRUE;
    // Readable up to e: look for the zero there.
    uintptr_t stop = e < limit ? e : limit;
    for (; cursor < stop; ++cursor) {
      if (*reinterpret_cast<const char*>(cursor) == '\0') return FALSE;
    }
    if (cursor >= limit) return FALSE;
  }
  return TRUE;
}
