// The rich-text tool's string table (the tool's resources export the same rows).
#include "rich_strings.h"

#include "exchange_strings.h"
#include "rich_string_rows.h"

namespace {

#define RICH_STRING_ROW(id, text) {id, text},
const RichStringRow kStrings[] = {RICH_STRING_ROWS(RICH_STRING_ROW) RICH_EXCHANGE_STRING_ROWS(RICH_STRING_ROW)};
#undef RICH_STRING_ROW

}  // namespace

const char* RichString(uint32_t id) {
  for (const RichStringRow& r : kStrings)
    if (r.id == id) return r.text;
  return "";
}

const RichStringRow* RichStringRows(uint32_t* count) {
  if (count) *count = sizeof kStrings / sizeof kStrings[0];
  return kStrings;
}
