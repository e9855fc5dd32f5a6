// Quoting: the selection's markup with "> " before every line (line mode,
// re-wrapped at column 78) or between "<< " and " >>" (block mode), framed
// by "<HTML><PRE>", with the binary part of the markup re-attached behind.
#include "quote_text.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "clipboard.h"
#include "exchange_strings.h"
#include "markup_tags.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qellocale.h"
#include "rich_strings.h"
#include "rich_tool.h"
#include "text_search.h"

namespace {

constexpr uint32_t kWrapColumn = 78;
constexpr uint32_t kPlainQuoteLimit = 64000;

bool StartsWith(const char* text, uint32_t remaining, const char* word) {
  const size_t n = std::strlen(word);
  return remaining >= n && strncasecmp(text, word, n) == 0;
}

}  // namespace

int RichIsBreakChar(const char* p) {
  const auto c = static_cast<unsigned char>(*p);
  return c == ' ' || c == '\r' || c == '\n' || (c < 128 && std::ispunct(c)) ? 1 : 0;
}

int RichLongWordAhead(const char* p, const char* end, uint32_t column) {
  const char* q = p + 1;
  if (q >= end || *q == 0) return column >= kWrapColumn ? 1 : 0;
  uint32_t count = column;
  for (; q < end && *q && !RichIsBreakChar(q) && count < kWrapColumn; q++) count++;
  return count >= kWrapColumn ? 1 : 0;
}

char* RichQuoteText(RichView*, HWND, char* text, uint32_t length, int lineMode, uint32_t* outLength) {
  *outLength = 0;
  RichSpacesForBreaks(text, length);
  const char* binary = RichFindTextAll(text, static_cast<int32_t>(length), "<BINARY>");
  uint32_t binaryLength = 0;
  if (binary) {
    binaryLength = length - static_cast<uint32_t>(binary - text);
    length = static_cast<uint32_t>(binary - text);
  }
  uint32_t returns = 0;
  for (uint32_t i = 0; i < length; i++) returns += text[i] == '\r';

  std::string out;
  out.reserve(length + length / 8 + 64);
  out += "<HTML><PRE>";
  out += lineMode ? "> " : "<< ";
  uint32_t column = 0;
  bool openTag = false, closeTag = false, inAnchor = false, inLinkText = false;
  const char* const end = text + length;
  bool ended = false;
  for (uint32_t i = 0; i < length;) {
    uint32_t remaining = length - i;
    if (text[i] == '<') {
      // Line-break tags do not reach the quoted text; the CR behind each does.
      // Each of several "<BR>" in a row is skipped, not only the first, or
      // the second would be copied into the quote.
      while (text[i] == '<' && StartsWith(text + i, remaining, "<BR>")) {
        i += 4;
        remaining -= 4;
      }
      if (remaining == 0) break;
    }
    if (text[i] == '<') {
      // A link's tag is told by its own words before the tag table is
      // asked: "<A HREF=...>" is a recognised start tag, so asking the
      // table first would never mark the anchor, and a link text running
      // over a CR would get "> " in the middle of the link.
      const HtmlTagRow* row = nullptr;
      int kind = 0;
      uint32_t n = 0;
      if (StartsWith(text + i, remaining, "<A ")) {
        inAnchor = true;
        openTag = true;
      } else if (StartsWith(text + i, remaining, "</A>")) {
        closeTag = true;
      } else if (ParseTag(text + i, remaining, &row, &kind, false, nullptr, &n)) {
        openTag = kind == TAG_START;
        closeTag = kind == TAG_END;
      }
      inLinkText = false;
    }
    const char c = text[i];
    if (inAnchor && remaining >= 2 && QellocaleStrNICmp(text + i, "\">", 2) == 0) {
      inAnchor = false;
      inLinkText = true;
    }
    if (c == 0) {
      // A zero byte ends the text: the closing words follow at once and no
      // binary part is attached.
      if (!lineMode) out += " >>";
      out += "\r\n</HTML></PRE>";
      ended = true;
      break;
    }
    out += c;
    if (c == '\r') {
      if (lineMode && !inLinkText) {
        out += "> ";
        column = 0;
      }
    } else if (lineMode && !openTag && !closeTag && !inAnchor && !inLinkText && RichIsBreakChar(text + i) &&
               RichLongWordAhead(text + i, end, column)) {
      out += "\r> ";
      column = 0;
    }
    if (c == '>' && i + 1 < length && !inAnchor && (openTag || closeTag)) openTag = closeTag = false;
    if (!openTag && !closeTag && !inAnchor) column++;
    i++;
  }
  if (!ended) out += lineMode ? "\r\n" : " >>\r\n";
  uint32_t reported = static_cast<uint32_t>(out.size());
  if (!ended && binary) {
    // The binary part goes over the final LF; the reported length keeps
    // counting that byte (it is the zero behind the binary part).
    out.pop_back();
    out.append(binary, binaryLength);
    reported += binaryLength;
  }
  // Room as the conversion has always reserved it, and never less than the
  // text and its terminating zero.
  size_t room = 4u * returns + (lineMode ? 27u + (length / kWrapColumn) * 7u : 80u) + 4u + 6 + 7 + 5 + 6 + length +
                binaryLength;
  if (room < out.size() + 1) room = out.size() + 1;
  if (room < reported + 1) room = reported + 1;
  auto* block = static_cast<char*>(Mem_StdAlloc2(room, MEM_REQUIRED));
  std::memcpy(block, out.data(), out.size());
  *outLength = ended ? static_cast<uint32_t>(out.size()) : reported;
  return block;
}

void RichQuoteSelection(RichView* view, uint32_t* length, char** text) {
  if (!view || !view->window) return;
  HWND window = view->window;
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  if (a == b) return;
  const int lineMode = RichDbValue(GID_RICH_QUOTE_BLOCK) == 0;
  uint32_t markupLength = 0;
  if (HGLOBAL markup = RichSelectionToMarkup(view, window, &markupLength)) {
    if (auto* m = static_cast<char*>(GlobalLock(markup))) {
      *text = RichQuoteText(view, window, m, markupLength, lineMode, length);
      GlobalUnlock(markup);
    }
    GlobalFree(markup);
    return;
  }
  // No markup could be made: the plain text of the selection.
  RichGetSelection(window, &a, &b);
  const int32_t n = (a < b ? b - a : a - b);
  if (n == 0) return;
  auto* buffer = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(n) + 1, MEM_REQUIRED));
  PgTextRequest r{a < b ? a : b, n, buffer};
  SendMessage(window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
  uint32_t quotedLength = 0;
  char* quoted = RichQuoteText(view, window, buffer, static_cast<uint32_t>(n), lineMode, &quotedLength);
  Mem_Free2(buffer);
  if (quotedLength > kPlainQuoteLimit) {
    QEmsg(RichString(RICH_STR_QUOTE_TOO_MUCH), RichString(RICH_STR_TITLE), MB_ICONEXCLAMATION);
    Mem_Free2(quoted);
    *text = nullptr;
    *length = 0;
    return;
  }
  *length = quotedLength;
  *text = quoted;
}
