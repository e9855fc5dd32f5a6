// The rows of the rich-text tool's string table, once for the tool's
// code and its resources: X(number, text).
#pragma once

// Expands its argument X once per row, so the including code decides what a row becomes: the
// string table passes a macro that yields {id, text}, with its own trailing comma because the rows
// have no separator. The RICH_STR_ numbers must be declared where the list is expanded, not where
// it is defined. RichString scans the resulting array from the front, so row order doesn't affect
// lookup, the first of two rows with one number wins, and a number without a row gives "".
// Adjacent literals join into one text. Each row but the last needs its closing backslash, and a
// // comment inside would swallow the rows after it.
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
  X(RICH_STR_NO_DESTINATION, "There is no destination associated with this hyperlink.<m>No link associated with this hypertext.") \
  X(RICH_STR_LINK_USED, "This text is already used as a hyperlink.") \
  X(RICH_STR_CANNOT_DROP, "Items cannot be dropped here.") \
  X(RICH_STR_MENU_LINK, "Insert a &Hyperlink...") \
  X(RICH_STR_MENU_NORMAL, "Normal") \
  X(RICH_STR_MENU_BOLD, "Bold") \
  X(RICH_STR_MENU_ITALIC, "Italics") \
  X(RICH_STR_MENU_UNDERLINE, "Underline") \
  X(RICH_STR_MENU_TEXT, "Text") \
  X(RICH_STR_MENU_LEFT, "Align Left") \
  X(RICH_STR_MENU_CENTER, "Center") \
  X(RICH_STR_MENU_FULL, "Full") \
  X(RICH_STR_MENU_RIGHT, "Align Right") \
  X(RICH_STR_MENU_JUSTIFY, "Justification") \
  X(RICH_STR_MENU_TEXT_COLOR, "Text Color...") \
  X(RICH_STR_MENU_BACK_COLOR, "Background Color...") \
  X(RICH_STR_MENU_UNDO, "&Undo") \
  X(RICH_STR_MENU_CUT, "Cu&t") \
  X(RICH_STR_MENU_COPY, "&Copy") \
  X(RICH_STR_MENU_PASTE, "&Paste") \
  X(RICH_STR_MENU_DELETE, "&Delete") \
  X(RICH_STR_MENU_SELECT_ALL, "Select &All") \
  X(RICH_STR_EDIT_LINK, "Edit Hyperlink") \
  X(RICH_STR_NEED_LINK_TEXT, "You must specify text for the hyperlink.") \
  X(RICH_STR_NEED_ADDRESS, "Please enter a Keyword or Web address.") \
  X(RICH_STR_QEL_ONLY, "On Qel only") \
  X(RICH_STR_MENU_SPELL, "Spell Check") \
  X(RICH_STR_MENU_FONT, "Font...") \
  X(RICH_STR_MENU_PICTURE, "Insert a Picture...") \
  X(RICH_STR_MENU_BACK_PICTURE, "Background Picture...") \
  X(RICH_STR_MENU_CLEAR_BACK, "Clear Background") \
  X(RICH_STR_MENU_TEXT_FILE, "Insert Text File...") \
  X(RICH_STR_MENU_SAVE, "Save...") \
  X(RICH_STR_PICTURE_INCOMPLETE, "Picture is incomplete and cannot be viewed") \
  X(RICH_STR_TRUNCATED, "Message exceeds limit and has been truncated")
