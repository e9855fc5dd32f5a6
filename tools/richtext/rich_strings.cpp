// The rich-text tool's string table (the tool's resources export the same rows).
#include "rich_strings.h"

namespace {

struct Row {
  uint32_t id;
  const char* text;
};

const Row kStrings[] = {
    {RICH_STR_TITLE, "Qelora"},
    {RICH_STR_TRUNCATED, "Message exceeds limit and has been truncated"},
};

}  // namespace

const char* RichString(uint32_t id) {
  for (const Row& r : kStrings)
    if (r.id == id) return r.text;
  return "";
}
