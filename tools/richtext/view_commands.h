// The formatting commands of a view (menu, shortcuts and host atoms end in
// RichViewCommand), the read-back of the style in force, the colour chooser
// and the context menu.
#pragma once

#include <cstdint>

#include "rich_view.h"

// Command ids of the view window.
enum : uint32_t {
  RICH_CMD_UNDO = 20000,
  RICH_CMD_CUT = 20001,
  RICH_CMD_COPY = 20002,
  RICH_CMD_PASTE = 20003,
  RICH_CMD_DELETE = 20004,
  RICH_CMD_SELECT_ALL = 20005,
  RICH_CMD_LINK = 20010,
  RICH_CMD_SPELL = 20011,
  RICH_CMD_NORMAL = 20900,
  RICH_CMD_BOLD = 21000,
  RICH_CMD_ITALIC = 21001,
  RICH_CMD_UNDERLINE = 21002,
  RICH_CMD_ALIGN_LEFT = 21003,
  RICH_CMD_ALIGN_CENTER = 21004,
  RICH_CMD_ALIGN_FULL = 21005,
  RICH_CMD_TEXT_COLOR = 21012,
  RICH_CMD_ALIGN_RIGHT = 21016,
  RICH_CMD_BACK_COLOR = 21204,
  RICH_CMD_PAGE_COLOR = 21304,
  RICH_CMD_FONT_DIALOG = 21305,
  RICH_CMD_INSERT_PICTURE = 21306,
  RICH_CMD_BACK_PICTURE = 21307,
  RICH_CMD_CLEAR_BACK = 21308,
  RICH_CMD_EXPORT = 21400,
  RICH_CMD_IMPORT = 21401,
  RICH_CMD_FREE_EXPORT = 21402,
  RICH_CMD_POINT_SIZE = 21405,
  RICH_CMD_FACE = 21406,
  RICH_CMD_SAVE_PICTURE = 21407,
  RICH_CMD_TEXT_FILE = 21500,
  RICH_CMD_APPLY_PREFS = 21600,
  RICH_CMD_REFRESH_TOOLBAR = 21601,
  RICH_CMD_SIZE_1 = 22001,
  RICH_CMD_SIZE_7 = 22007,
  RICH_CMD_INSERT_MARKUP = 23000,
};

// Event broadcast after a style change (TOOL_CLASS_EVENT).
enum : uint16_t { EVENT_RICH_STYLE = 210 };

// Tool-wide state of the commands.
struct RichCommandState {
  COLORREF lastColor;        // the colour chooser's last answer
  uint32_t alignLeft, alignCenter, alignFull, alignRight;
  char face[64];             // the face command 21406 applies
  uint32_t rightClickItem;   // picture entry under the last right click
};
RichCommandState& RichCommands();

// 1, or -1 in a read-only view or when a colour chooser was cancelled.
int RichViewCommand(HWND window, uint32_t id, int32_t value);
void RichReportStyle(HWND window);
int RichChooseColor(HWND owner, COLORREF* color);
void RichSetStyleBits(uint32_t bits, int on, int redraw);
void RichSetTextColor(HWND window, int redraw, COLORREF color);
void RichSetBackColor(HWND window, int redraw, COLORREF color);
void RichSetStyleWords(RichView* view, int word1, int flag1, int16_t value1, int word2, int flag2, int16_t value2);
void RichSetPictureAlignment(HWND window, RichView* view, int32_t alignment);
// Builds and runs the popup menu; the choice comes back as WM_COMMAND.
void RichContextMenu(HWND window, RichView* view);
