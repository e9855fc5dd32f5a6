// The texts of the rich-text tool's string table, by number.
#pragma once

#include <cstdint>

enum : uint32_t {
  RICH_STR_REREGISTER = 501,      // RegisterClass of "RICHCNTL" failed
  RICH_STR_TITLE = 502,           // "Qelora", the title of every box of the tool
  RICH_STR_QUERY_SAVE = 503,      // "\"%s\" has changed.  Do you want to save it?<c>"
  RICH_STR_NO_WINDOW = 506,
  RICH_STR_NO_VIEW_MEMORY = 507,
  RICH_STR_NO_MARKUP = 510,
  RICH_STR_SAVE_AS = 512,         // "Save File As"
  RICH_STR_SAVE_FAILED = 513,     // the save did not reach the file
  RICH_STR_TEXT_FILES = 542,
  RICH_STR_FACE = 546,            // "Arial"
  RICH_STR_UNREGISTER = 547,
  RICH_STR_DOCUMENT = 549,        // "Document"
  RICH_STR_TOO_LARGE = 554,
  RICH_STR_LOG_FILES = 558,
  RICH_STR_TRUNCATED = 572,       // "Message exceeds limit and has been truncated"
};

// The text of a string of the tool's table; "" for an unknown number.
const char* RichString(uint32_t id);

// Every row of the table in order of number (the tool's resources export
// them); *count the number of rows.
struct RichStringRow {
  uint32_t id;
  const char* text;
};
const RichStringRow* RichStringRows(uint32_t* count);
