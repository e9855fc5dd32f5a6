// The file service's file lists of forms (SVC_FILE 73 and 74): the files a
// compose form attaches, kept per form as fields of 260 bytes, each a path
// padded with zeros.
#include <cstring>
#include <map>
#include <vector>

#include "keeper_internal.h"

namespace qelkeeper {

namespace {

constexpr uint32_t kField = 260;

std::map<QelWord, std::vector<uint8_t>>& Lists() {
  static std::map<QelWord, std::vector<uint8_t>> lists;
  return lists;
}

}  // namespace

// 74 (form, names, length): the form's list becomes the names in the first
// length bytes of names, read as fields of 260 bytes; each name is read only
// up to its terminator, so a single name shorter than its field is never
// read past its end. No names (or none but empty ones) forget the form's list.
QelWord FileListSet(const QelWord* a, uint32_t) {
  const QelWord form = a[0];
  const auto* names = reinterpret_cast<const char*>(a[1]);
  const auto length = static_cast<uint32_t>(a[2]);
  std::vector<uint8_t> list;
  for (uint32_t at = 0; names != nullptr && at < length; at += kField) {
    const uint32_t room = length - at < kField ? length - at : kField;
    const size_t n = strnlen(names + at, room);
    if (n == 0) continue;
    const size_t start = list.size();
    list.resize(start + kField, 0);
    std::memcpy(list.data() + start, names + at, n < kField ? n : kField - 1);
  }
  if (list.empty()) {
    Lists().erase(form);
    return 0;
  }
  list.push_back(0);  // the block ends with a zero byte after its fields
  Lists()[form] = std::move(list);
  return 1;
}

// 73 (form, count out): the form's list (the service's block, valid until
// the list changes) and the length of its fields in bytes (the block holds
// one zero byte more); 0 and a count of 0 without one.
QelWord FileListGet(const QelWord* a, uint32_t) {
  auto* count = reinterpret_cast<uint32_t*>(a[1]);
  auto it = Lists().find(a[0]);
  if (count != nullptr) *count = it != Lists().end() ? static_cast<uint32_t>(it->second.size() - 1) : 0;
  return it != Lists().end() ? reinterpret_cast<QelWord>(it->second.data()) : 0;
}

void FileListsReset() { Lists().clear(); }

}  // namespace qelkeeper
