// The texts of the rich-text tool's string table, by number.
#pragma once

#include <cstdint>

enum : uint32_t {
  RICH_STR_TITLE = 502,           // "Qelora", the title of every box of the tool
  RICH_STR_TRUNCATED = 572,       // "Message exceeds limit and has been truncated"
};

// The text of a string of the tool's table; "" for an unknown number.
const char* RichString(uint32_t id);
