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
  RICH_STR_SAVE_FAILED = 580,     // the save did not reach the file (the tool's own)
  RICH_STR_TEXT_FILES = 542,
  RICH_STR_FACE = 546,            // "Arial"
  RICH_STR_UNREGISTER = 547,
  RICH_STR_DOCUMENT = 549,        // "Document"
  RICH_STR_TOO_LARGE = 554,
  RICH_STR_LOG_FILES = 558,
  RICH_STR_TRUNCATED = 572,       // "Message exceeds limit and has been truncated"
  RICH_STR_NO_DESTINATION = 508,
  RICH_STR_LINK_USED = 509,
  RICH_STR_CANNOT_DROP = 511,
  RICH_STR_MENU_LINK = 513,
  RICH_STR_MENU_NORMAL = 514,
  RICH_STR_MENU_BOLD = 515,
  RICH_STR_MENU_ITALIC = 516,
  RICH_STR_MENU_UNDERLINE = 517,
  RICH_STR_MENU_TEXT = 518,
  RICH_STR_MENU_LEFT = 519,
  RICH_STR_MENU_CENTER = 520,
  RICH_STR_MENU_FULL = 521,
  RICH_STR_MENU_RIGHT = 522,
  RICH_STR_MENU_JUSTIFY = 523,
  RICH_STR_MENU_TEXT_COLOR = 534,
  RICH_STR_MENU_BACK_COLOR = 535,
  RICH_STR_MENU_UNDO = 536,
  RICH_STR_MENU_CUT = 537,
  RICH_STR_MENU_COPY = 538,
  RICH_STR_MENU_PASTE = 539,
  RICH_STR_MENU_DELETE = 540,
  RICH_STR_MENU_SELECT_ALL = 541,
  RICH_STR_EDIT_LINK = 545,
  RICH_STR_NEED_LINK_TEXT = 555,
  RICH_STR_NEED_ADDRESS = 556,
  RICH_STR_QEL_ONLY = 557,
  RICH_STR_MENU_SPELL = 559,
  RICH_STR_MENU_FONT = 560,
  RICH_STR_MENU_PICTURE = 561,
  RICH_STR_MENU_BACK_PICTURE = 562,
  RICH_STR_MENU_CLEAR_BACK = 563,
  RICH_STR_MENU_TEXT_FILE = 564,
  RICH_STR_MENU_SAVE = 571,
  RICH_STR_PICTURE_INCOMPLETE = 573,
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
