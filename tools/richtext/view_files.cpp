// Text and markup in and out of views: reading a file into a view, saving a
// view through the file service in pieces, the whole text and whole markup
// for other tools, the line-end conversions of the markup exchange, binary
// parts found in markup, and a view's size from columns and rows.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "binary_parts.h"
#include "clipboard.h"
#include "links.h"
#include "markup_reader.h"
#include "markup_tags.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/wait_state.h"
#include "rich_strings.h"
#include "rich_tool.h"
#include "text_insert.h"
#include "text_search.h"

namespace {

constexpr uint32_t kPiece = 32000;
constexpr uint16_t kViewerLimit = 32766;
constexpr char kBinary[] = "<BINARY>";
constexpr char kBinaryEnd[] = "</BINARY>";

// A small zero-terminated copy of the start of a tag (at most n bytes of
// what is left), for the attribute reader.
void CopyTag(const char* at, uint32_t left, size_t n, char* out) {
  const size_t k = std::min<size_t>(n, left);
  std::memcpy(out, at, k);
  out[k] = 0;
}

// The value of keyword (e.g. "ID=") in a copied tag, quotes taken off.
bool AttrValue(const char* tag, const char* keyword, char* out, size_t size) {
  const char* v = FindAttrValueInTag(tag, keyword);
  if (!v || size == 0) return false;
  if (*v == '"') v++;
  size_t n = 0;
  while (v[n] && v[n] != '"' && v[n] != '>' && v[n] != ' ' && n + 1 < size) n++;
  std::memcpy(out, v, n);
  out[n] = 0;
  return true;
}

// The part's size: SIZE=, else DATASIZE=, a decimal number of at most six
// digits; 0 when neither.
uint32_t PartSize(const char* tag) {
  char value[16];
  // " SIZE=" so that DATASIZE= is not read as SIZE=.
  if (!AttrValue(tag, " SIZE=", value, sizeof value) && !AttrValue(tag, "DATASIZE=", value, sizeof value)) return 0;
  uint32_t n = 0;
  for (int i = 0; i < 6 && std::isdigit(static_cast<unsigned char>(value[i])); i++) n = n * 10 + (value[i] - '0');
  return n;
}

// Measured characters of a file: its bytes, or the visible text of markup.
int32_t MeasureFile(const char* path) {
  HFILE f = Qel_lopen(path, OF_READ);
  if (f == HFILE_ERROR) return 0;
  const LONG size = _llseek(f, 0, FILE_END);
  _llseek(f, 0, FILE_BEGIN);
  int32_t measure = 0;
  if (size > 0) {
    auto* bytes = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(size) + 1, 0));
    if (bytes) {
      const UINT got = _lread(f, bytes, static_cast<UINT>(size));
      measure = static_cast<int32_t>(got);
      if (got > 6 && strncasecmp(bytes, "<HTML>", 6) == 0) measure = RichVisibleLength(bytes, got);
      Mem_Free2(bytes);
    }
  }
  _lclose(f);
  return measure;
}

}  // namespace

// ---- Conversions -------------------------------------------------------------

int RichAllBlank(const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; i++)
    if (text[i] != ' ') return 0;
  return 1;
}

void RichSpacesForBreaks(char* text, uint32_t length) {
  const char* binary = RichFindText(text, kBinary, static_cast<int32_t>(length));
  const uint32_t end = binary ? static_cast<uint32_t>(binary - text) : length;
  for (uint32_t i = 0; i < end; i++)
    if (text[i] == 127 || text[i] == '\n') text[i] = ' ';
}

uint32_t RichReturnsToDel(char* text, uint32_t length) {
  const char* binary = RichFindText(text, kBinary, static_cast<int32_t>(length));
  const uint32_t end = binary ? static_cast<uint32_t>(binary - text) : length;
  uint32_t out = 0;
  for (uint32_t i = 0; i < end; i++) {
    if (text[i] == '\r') {
      text[out++] = 127;
      if (i + 1 < end && text[i + 1] == '\n') i++;
    } else {
      text[out++] = text[i];
    }
  }
  // The binary section stays where it is; without one the text ends here.
  if (!binary) text[out] = 0;
  return out;
}

uint32_t RichReturnsToDelPacked(char* text, uint32_t* length) {
  const char* binary = RichFindText(text, kBinary, static_cast<int32_t>(*length));
  const uint32_t end = binary ? static_cast<uint32_t>(binary - text) : *length;
  const uint32_t converted = RichReturnsToDel(text, *length);
  if (binary) std::memmove(text + converted, text + end, *length - end);
  *length -= end - converted;
  text[*length] = 0;
  return converted;
}

// ---- Binary parts -------------------------------------------------------------

const char* RichFindDataSection(const char* markup, const char* id, uint32_t length, uint32_t* size) {
  if (size) *size = 0;
  if (!markup || !id) return nullptr;
  const char* binary = RichFindText(markup, kBinary, static_cast<int32_t>(length));
  if (!binary) return nullptr;
  const char* end = markup + length;
  const char* p = binary;
  while (p < end) {
    const char* data = RichFindText(p, "<DATA ", static_cast<int32_t>(end - p));
    if (!data) return nullptr;
    char tag[201], value[64];
    CopyTag(data, static_cast<uint32_t>(end - data), 200, tag);
    if (AttrValue(tag, "ID=", value, sizeof value) && strcasecmp(value, id) == 0) {
      const void* close = std::memchr(data, '>', static_cast<size_t>(end - data));
      if (!close) return nullptr;
      const char* bytes = static_cast<const char*>(close) + 1;
      // The size never reaches past the markup's end.
      const uint32_t left = static_cast<uint32_t>(end - bytes);
      if (size) *size = std::min(PartSize(tag), left);
      return bytes;
    }
    p = data + 6;
  }
  return nullptr;
}

uint32_t RichPartsTotalSize(const char* markup, uint32_t length) {
  if (!markup) return 0;
  const char* binary = RichFindText(markup, kBinary, static_cast<int32_t>(length));
  if (!binary) return 0;
  const char* end = markup + length;
  uint32_t total = 0;
  for (const char* p = binary; p < end;) {
    const char* data = RichFindText(p, "<DATA ", static_cast<int32_t>(end - p));
    if (!data) break;
    char tag[121];
    CopyTag(data, static_cast<uint32_t>(end - data), 120, tag);
    total += PartSize(tag);
    p = data + 6;
  }
  return total;
}

// ---- Whole text and markup --------------------------------------------------

char* RichWholeText(HWND window) {
  const int32_t n = RichTextLength(window);
  if (n < 1) return nullptr;
  auto* text = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(n) + 1, 0));
  if (!text) return nullptr;
  PgTextRequest r{0, n, text};
  const LRESULT got = SendMessage(window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
  text[got > 0 && got <= n ? got : 0] = 0;
  return text;
}

char* RichTextToMarkup(RichView* view, HWND window, uint32_t* outLength, int cap, int flag) {
  *outLength = 0;
  if (!view || !window) return nullptr;
  int32_t n = RichTextLength(window);
  if (n < 1 && !view->hasBackground) return nullptr;
  // The whole text is handed out: read-only views hold up to 1,000,000
  // characters. The cap is kept for callers that ask for it.
  if (cap && n > 64000) n = 64000;
  auto* text = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(n) + 1, 0));
  if (!text) return nullptr;
  PgTextRequest r{0, n, text};
  if (n > 0) SendMessage(window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
  text[n] = 0;
  if (!view->multiLine && RichAllBlank(text, static_cast<uint32_t>(n))) {
    Mem_Free2(text);
    return nullptr;
  }
  RichView* before = RichTool().currentView;
  RichTool().currentView = view;
  char* markup = WriteMarkup(view, window, text, static_cast<uint32_t>(n), outLength, 1, 0, flag);
  RichTool().currentView = before ? before : view;
  Mem_Free2(text);
  if (!markup) QEmsg(RichString(RICH_STR_NO_MARKUP), RichString(RICH_STR_TITLE), MB_ICONEXCLAMATION);
  return markup;
}

// ---- Reading files ---------------------------------------------------------------

int32_t RichVisibleLength(const char* text, uint32_t length) {
  // The text before the binary section without its tags; a long markup
  // without a binary section counts its bytes.
  const char* binary = RichFindText(text, kBinary, static_cast<int32_t>(length));
  if (!binary && length > 64000) return static_cast<int32_t>(length);
  const uint32_t n = binary ? static_cast<uint32_t>(binary - text) : length;
  char* stripped = StripHTML(text, n);
  if (!stripped) return static_cast<int32_t>(n);
  const auto count = static_cast<int32_t>(std::strlen(stripped));
  Mem_Free2(stripped);
  return count;
}

int32_t RichFileVisibleLength(const char* path) { return path ? MeasureFile(path) : 0; }

int RichReadFile(const char* path, RichView* view) {
  RichFreePending(view);
  HFILE f = Qel_lopen(path, OF_READ);
  if (f == HFILE_ERROR) return 0;
  const LONG size = _llseek(f, 0, FILE_END);
  _llseek(f, 0, FILE_BEGIN);
  if (size < 0) {
    _lclose(f);
    return 0;
  }
  auto* buffer = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(size) + 1, 0));
  if (!buffer) {
    _lclose(f);
    return 0;
  }
  const UINT got = size > 0 ? _lread(f, buffer, static_cast<UINT>(size)) : 0;
  _lclose(f);
  if (got == static_cast<UINT>(HFILE_ERROR)) {
    Mem_Free2(buffer);
    return 0;
  }
  buffer[got] = 0;
  view->pendingText = buffer;
  view->pendingLength = got;
  return 1;
}

void RichInsertMarkupWithBinary(RichView* view, char* markup, uint32_t length, int flag) {
  view->pendingLength = 0;
  const char* binary = length > 32000 ? RichFindText(markup, kBinary, static_cast<int32_t>(length)) : nullptr;
  if (!binary) {
    AppendMarkup(view, view->window, markup, length, 0, flag);
    FlushPendingMarkup(view);
    return;
  }
  const uint32_t before = static_cast<uint32_t>(binary - markup);
  AppendMarkup(view, view->window, markup, before, 0, flag);
  FlushPendingMarkup(view);
  // The binary section, through its "</BINARY>", goes to the binary
  // insertion, which routes its parts to the pictures the markup made.
  const char* section = binary + 8;
  const uint32_t rest = length - before - 8;
  if (const char* close = RichFindText(section, kBinaryEnd, static_cast<int32_t>(rest)))
    SetBinaryMarkup(view, view->window, section, static_cast<uint32_t>(close + 9 - section));
}

void RichInsertTextFile(RichView* view, const char* path) {
  TurnWaitOn();
  if (RichReadFile(path, view)) {
    HWND window = view->window;
    char* text = view->pendingText;
    const uint32_t length = view->pendingLength;
    const int32_t visible = RichVisibleLength(text, length);
    const uint32_t pictures = RichCountPictures(view, text, length);
    const int64_t lines = SendMessage(window, EM_GETLINECOUNT, 0, 0);
    if (int64_t{RichTextLength(window)} + lines + visible > RichTextLimit(view)) {
      TurnWaitOff();
      QEmsg(RichString(RICH_STR_TOO_LARGE), RichString(RICH_STR_TITLE), MB_ICONHAND);
      Mem_Free2(view->pendingText);
      view->pendingText = nullptr;
      view->pendingLength = 0;
      return;
    }
    view->drawMode = 0;
    SendMessage(window, EM_EMPTYUNDOBUFFER, 0, 0);
    SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
    SendMessage(window, PGM_PREPARE_UNDO, 7, static_cast<LPARAM>(visible + 2 * int64_t{pictures}));
    view->streamHold = 1;
    RichEndLinkStyle(window);
    view->pendingText = nullptr;
    RichInsertMarkupWithBinary(view, text, length, 0);
    Mem_Free2(text);
    view->drawMode = 1;
    RichRedraw(view, 1, 1, 1);
    view->streamHold = 0;
    SendMessage(window, PGM_SET_UNDO_RECORDING, 1, 0);
  }
  SendMessage(view->window, PGM_UPDATE_SCROLLBARS, 1, 0);
  view->modified = 1;
  Mem_Free2(view->pendingText);
  view->pendingText = nullptr;
  view->pendingLength = 0;
  TurnWaitOff();
}

void RichShowFileInView(const char* path) {
  RichView* view = RichTool().lastCreatedView;
  if (!view || !path) return;
  RichFreePending(view);
  std::snprintf(view->fileName, sizeof view->fileName, "%s", path);
  if (RichReadFile(path, view) && view->window) {
    // Every file measured as fit to open (below 32,766 characters) fits
    // the viewer, whose form may give its view the default limit of 32,000.
    if (RichTextLimit(view) < kViewerLimit) {
      view->textLimit = kViewerLimit;
      SendMessage(view->window, EM_LIMITTEXT, kViewerLimit, 0);
    }
    view->loadingFile = 1;
    TurnWaitOn();
    view->drawMode = 0;
    char* text = view->pendingText;
    const uint32_t length = view->pendingLength;
    view->pendingText = nullptr;
    RichInsertMarkupWithBinary(view, text, length, 1);
    Mem_Free2(text);
    view->drawMode = 1;
    RichRedraw(view, 1, 1, 1);
    SendMessage(view->window, PGM_SET_CARET, PG_CARET_HOME, 0);
    SendMessage(view->window, PGM_UPDATE_SCROLLBARS, 1, 0);
    view->loadingFile = 0;
    TurnWaitOff();
  }
  view->modified = 0;
  if (view->hasBackground && view->window) {
    InvalidateRect(view->window, nullptr, FALSE);
    UpdateWindow(view->window);
  }
}

// ---- Saving ----------------------------------------------------------------------

int RichWriteFile(QelWord handle, const char* data, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    const uint32_t n = std::min(kPiece, length - done);
    RichFile(RICH_FILE_WRITE, handle, QelWordOf(data + done), QelWord{n});
    if (RichFile(MSG_FILE_GET, handle, QelWord{FILE_FIELD_STATUS}) != 0) return 0;
    done += n;
  }
  return 1;
}

int RichSaveToFile(RichView* view, DisplayObjectEvent* event, QelWord handle) {
  HWND window = view->window ? view->window : (event ? event->window : nullptr);
  uint32_t length = 0;
  char* markup = RichTextToMarkup(view, window, &length, 0, 1);
  if (!markup) return 0;
  auto status = [&]() { return RichFile(MSG_FILE_GET, handle, QelWord{FILE_FIELD_STATUS}); };
  auto fail = [&]() {
    Mem_Free2(markup);
    return 0;
  };
  if (!view->fileName[0]) {
    RichFile(RICH_FILE_ADD_TYPE, handle, QelWord{RichEntry_().textType});
    RichFile(MSG_FILE_SET, handle, QelWord{FILE_FIELD_NAME}, "*.txt");
    RichFile(RICH_FILE_SET_TITLE, handle, RichString(RICH_STR_SAVE_AS));
    if (status() != 0) return fail();
    RichFile(RICH_FILE_SAVE_DIALOG, handle);
    if (status() != 0) return fail();  // the member cancelled: nothing written
  } else {
    RichFile(MSG_FILE_SET, handle, QelWord{FILE_FIELD_NAME}, view->fileName);
  }
  const auto* chosen = reinterpret_cast<const char*>(RichFile(MSG_FILE_GET, handle, QelWord{FILE_FIELD_PATH}));
  const char* where = chosen && *chosen ? chosen : view->fileName;
  auto refuse = [&]() {
    // A save that does not reach the disk is told, and the form stays.
    QEmsg(RichString(RICH_STR_SAVE_FAILED), RichString(RICH_STR_TITLE), MB_ICONEXCLAMATION);
    return fail();
  };
  if (GetFreeDiskSpace(where) < length) return refuse();
  RichFile(RICH_FILE_OPEN_WRITE, handle, QelWord{4});
  if (status() != 0) return refuse();
  RichFile(MSG_FILE_SET, handle, QelWord{RICH_FIELD_SAVE_12}, QelWord{0});
  RichFile(MSG_FILE_SET, handle, QelWord{RICH_FIELD_SAVE_15}, QelWord{4});
  const char* binary = RichFindText(markup, kBinary, static_cast<int32_t>(length));
  // The file service finishes a file when it is closed (a file written anew
  // replaces the old one only then): a close that fails is a file not
  // saved, as is a step of the binary part that fails.
  bool written;
  if (!binary) {
    written = RichWriteFile(handle, markup, length);
  } else {
    const uint32_t before = static_cast<uint32_t>(binary - markup);
    written = RichWriteFile(handle, markup, before);
    RichFile(RICH_FILE_CLOSE, handle);
    written = written && status() == 0;
    if (written) {
      RichFile(RICH_FILE_OPEN_WRITE, handle, QelWord{1});
      written = status() == 0;
    }
    if (written) {
      RichFile(RICH_FILE_BINARY_NEXT, handle);
      written = RichWriteFile(handle, binary, length - before);
    }
  }
  chosen = reinterpret_cast<const char*>(RichFile(MSG_FILE_GET, handle, QelWord{FILE_FIELD_PATH}));
  if (chosen && *chosen && chosen != view->fileName) std::snprintf(view->fileName, sizeof view->fileName, "%s", chosen);
  RichFile(RICH_FILE_CLOSE, handle);
  written = written && status() == 0;
  if (!written) return refuse();
  if (window && GetParent(window)) {
    const char* name = std::strrchr(view->fileName, '\\');
    SetWindowText(GetParent(window), name ? name + 1 : view->fileName);
  }
  view->modified = 0;
  if (window) SendMessage(window, EM_SETMODIFY, 0, 0);
  Mem_Free2(markup);
  return 1;
}

// ---- Sizes and printing --------------------------------------------------------

void RichSizeFromChars(DisplayObjectEvent* event) {
  HDC dc = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
  if (!dc) return;
  RichDisplay(MSG_DISPLAY_SELECT_FONT, QelWord{DISPLAY_ADDR_OBJECT}, QelWordOf(event->object), QelWord{0},
              QelWord{0}, QelWordOf(dc));
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SIZE b{};
  GetTextExtentPoint32(dc, "B", 1, &b);
  DeleteDC(dc);
  const int32_t columns = event->columns ? event->columns : 60;
  const int32_t rows = event->rows ? event->rows : 14;
  event->width = GetSystemMetrics(SM_CXVSCROLL) + b.cx * columns;
  event->height = (tm.tmHeight + tm.tmExternalLeading) * rows;
}
