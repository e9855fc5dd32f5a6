// The record a window drop hands over ("_QEL_ManWD" with wParam 2, and the
// tree's desktop drop): a value, a title of at most 127 characters, the form
// dragged, its flag 91 and, in the link form, the link's text after the
// fixed fields. The value is one pointer-sized word: the organizer takes it
// as an item only when it names a live one.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "qel/core_types.h"
#include "windows.h"

struct FormObject;

namespace org {

enum : size_t { kDropTitleSize = 128 };

struct DropRecord {
  QelWord value;
  char title[kDropTitleSize];
  FormObject* form;
  uint32_t flag91;
  char url[8];  // zero-terminated, as long as the record allows
};

// The size of a record carrying a link text of that length.
inline size_t DropRecordSize(size_t urlLength) {
  const size_t size = offsetof(DropRecord, url) + urlLength + 1;
  return size < sizeof(DropRecord) ? sizeof(DropRecord) : size;
}

// A zero-filled record with the title (cut to 127 characters) and the link
// text, freed with the buffer.
class DropRecordBuffer {
 public:
  DropRecordBuffer(const char* title, const char* url) {
    const size_t length = url != nullptr ? std::strlen(url) : 0;
    words_.assign((DropRecordSize(length) + sizeof(QelWord) - 1) / sizeof(QelWord), 0);
    DropRecord* r = get();
    if (title != nullptr) lstrcpyn(r->title, title, sizeof r->title);
    if (url != nullptr) std::memcpy(r->url, url, length + 1);
  }
  DropRecord* get() { return reinterpret_cast<DropRecord*>(words_.data()); }

 private:
  std::vector<QelWord> words_;  // words keep the record aligned
};

}  // namespace org
