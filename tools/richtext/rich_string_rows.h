// The rows of the rich-text tool's string table, once for the tool's
// code and its resources: X(number, text).
#pragma once

#define RICH_STRING_ROWS(X) \
  X(RICH_STR_REREGISTER, "An error has occurred.  If you receive this message\n repeatedly, please exit and close Qel, then restart " "the\nQel program.<m>Cannot re-register Qel Hyperlink DLL") \
  X(RICH_STR_TITLE, "Qelora") \
  X(RICH_STR_QUERY_SAVE, "\"%s\" has changed.  Do you want to save it?<c>") \
  X(RICH_STR_NO_WINDOW, "An Qel error has occurred.  Please try again later.<m>Couldn't create Rich Text View.") \
  X(RICH_STR_NO_VIEW_MEMORY, "Your computer cannot display this feature due to low memory.  Please exit Qel and restart your " "computer.<m>Couldn't allocate view info.") \
  X(RICH_STR_NO_MARKUP, "An Qel error has occurred.  Please try again later.<m>Couldn't convert the text.") \
  X(RICH_STR_SAVE_AS, "Save File As") \
  X(RICH_STR_SAVE_FAILED, "The file could not be saved.  Check that the disk has room and try again.") \
  X(RICH_STR_TEXT_FILES, "Text Files (*.txt)") \
  X(RICH_STR_FACE, "Arial") \
  X(RICH_STR_UNREGISTER, "An Qel error has occurred.  If you receive this message repeatedly, please go to Keyword: Help. <m>Cannot " "Unregister RICHCNTL") \
  X(RICH_STR_DOCUMENT, "Document") \
  X(RICH_STR_TOO_LARGE, "This file is too large to open using Qel. Try opening the file with another application.") \
  X(RICH_STR_LOG_FILES, "Log Files (*.log)") \
  X(RICH_STR_TRUNCATED, "Message exceeds limit and has been truncated")
