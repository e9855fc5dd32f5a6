// Texts of the rich-text tool's string table used when text leaves a view
// or comes in from outside: the clipboard, drops, quoting and printing.
#pragma once

#include <cstdint>

enum : uint32_t {
  RICH_STR_PRINT_TITLE = 24,      // "Qelora Print - " before the document's title
  RICH_STR_PASTE_FULL = 504,      // the view is full
  RICH_STR_PASTE_TOO_MUCH = 505,  // "... fewer than %ld characters."
  RICH_STR_FOOTER_NAME = 543,
  RICH_STR_FOOTER_PAGE = 544,
  RICH_STR_QUOTE_TOO_MUCH = 548,
  RICH_STR_NOT_ALLOWED = 550,
};

#define RICH_EXCHANGE_STRING_ROWS(X)                                                              \
  X(RICH_STR_PRINT_TITLE, "Qelora Print - ")                                                     \
  X(RICH_STR_PASTE_FULL, "You've selected too much text.  Please select fewer characters.")      \
  X(RICH_STR_PASTE_TOO_MUCH, "You've selected too much text.  Please select fewer than %ld characters.") \
  X(RICH_STR_FOOTER_NAME, "     Qelora")                                                         \
  X(RICH_STR_FOOTER_PAGE, "      Page: ")                                                        \
  X(RICH_STR_QUOTE_TOO_MUCH, "You have selected too much text.  Please select fewer characters and try again. ") \
  X(RICH_STR_NOT_ALLOWED, "This character is not allowed.")
