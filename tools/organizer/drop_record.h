// The window drop record ("_QEL_ManWD" with wParam 2, and the tree's drop
// on the desktop's icon list) as the organizer makes and reads it: the
// display vocabulary's WindowDropRecord.
#pragma once

#include <cstring>
#include <vector>

#include "qel/core_types.h"
#include "qel/display.h"
#include "windows.h"

namespace org {

using DropRecord = WindowDropRecord;
enum : size_t { kDropTitleSize = WINDOW_DROP_TITLE_SIZE };

// A zero-filled record with the title (cut to 127 characters) and the link
// text, freed with the buffer.
class DropRecordBuffer {
 public:
  DropRecordBuffer(const char* title, const char* url) {
    const size_t length = url != nullptr ? std::strlen(url) : 0;
    words_.assign((WindowDropRecordSize(length) + sizeof(QelWord) - 1) / sizeof(QelWord), 0);
    DropRecord* r = get();
    if (title != nullptr) lstrcpyn(r->title, title, sizeof r->title);
    if (url != nullptr) std::memcpy(r->url, url, length + 1);
  }
  DropRecord* get() { return reinterpret_cast<DropRecord*>(words_.data()); }

 private:
  std::vector<QelWord> words_;  // words keep the record aligned
};

}  // namespace org
