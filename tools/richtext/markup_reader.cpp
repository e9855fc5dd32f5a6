// The markup reader: collecting pieces, parsing, and the tags.
#include "markup_reader.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "binary_parts.h"
#include "embed_entries.h"
#include "markup_attributes.h"
#include "markup_tag_call.h"
#include "markup_tags.h"
#include "pending_style.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "rich_strings.h"
#include "style_setters.h"
#include "text_insert.h"
#include "text_search.h"

namespace {

// SVC_DISPLAY message through which a read-only form keeps the text shown.
constexpr uint16_t kDisplayKeepText = 356;

// Markup held for a view before its window exists: far more than a view
// shows (at most 1,000,000 characters with their tags, and the pictures of
// its binary section).
constexpr uint32_t kMaxHeldMarkup = 16u << 20;

// Tag ids of the tag table.
enum : uint32_t {
  TAG_BIG = 1000, TAG_SMALL = 1001, TAG_FONT = 1002, TAG_H1 = 1003, TAG_H2 = 1004,
  TAG_H3 = 1005, TAG_P = 1006, TAG_BR = 1007, TAG_BODY = 1008, TAG_HTML = 1010,
  TAG_PRE = 1011, TAG_IMG = 1013, TAG_XMP = 1014, TAG_BINARY = 1015, TAG_EMBED = 1016,
  TAG_H7 = 1017, TAG_H = 1018, TAG_A = 1019, TAG_B = 1022, TAG_I = 1023, TAG_U = 1024,
  TAG_S = 1025, TAG_SUB = 1026, TAG_SUP = 1027, TAG_PROMO = 1028,
};

int32_t SelectionStart(HWND window) {
  int32_t a = 0, b = 0;
  SendMessage(window, PGM_GET_SELECTION, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  return a;
}

void KeepForForm(RichView* view, const char* text, uint32_t length) { TagKeepForForm(view, text, length); }

void Flush(HWND window, RichView* view, TextRun* run, int insertFlag) {
  if (run->length == 0) return;
  run->data[run->length] = 0;
  ApplyPendingStyle(view, RichEngineOf(window), 0);
  RichInsertText(window, run->data, static_cast<int32_t>(run->length), insertFlag);
  KeepForForm(view, run->data, run->length);
  run->length = 0;
}

void InsertNow(TagCall& c, const char* text, bool keep) { TagInsertNow(c, text, keep); }

void PendingBold(TagCall& c, bool on) { SetPendingWord(c.view, c.engine, PG_STYLE_BOLD, on); }

void ResetInsertionStyle(TagCall& c, bool start) {
  RichView* v = c.view;
  v->lastColor = -1;
  SetPendingTextColor(v, c.engine, GetSysColor(COLOR_WINDOWTEXT));
  for (int w : {PG_STYLE_BOLD, PG_STYLE_ITALIC, PG_STYLE_UNDERLINE, PG_STYLE_SUPERSCRIPT,
                PG_STYLE_SUBSCRIPT, PG_STYLE_STRIKEOUT})
    SetPendingWord(v, c.engine, w, 0);
  SetFaceByName(v, "Arial", c.engine, 0);
  SetPendingPointSize(v, 10, 0, c.engine);
  SetPendingWord(v, c.engine, 30, 0);
  if (v->textBackColorSet) {
    SetPendingBackColor(v, c.engine, RGB(255, 255, 255));
    v->lastBack = -1;
  }
  ApplyPendingStyle(v, c.engine, 0);
  if (start) v->headerStart = v->headerEnd = -1;
}

// ---- Tags -----------------------------------------------------------------

int StartSizeStep(TagCall& c) {
  if (!c.view->allowFont) return 1;
  const bool big = c.row->code == TAG_BIG;
  RichApplySizeShift(c.view, big ? 5 : -3);
  RichSetStyleWord(c.view, 31, 0, big ? 8 : 9);
  return 1;
}

int EndSizeStep(TagCall& c) {
  if (!c.view->allowFont) return 1;
  RichApplySizeShift(c.view, 0);
  RichSetStyleWord(c.view, 31, 0, -1);
  return 1;
}

int StartHeading(TagCall& c) {
  RichView* v = c.view;
  if (!v->multiLine || !v->allowFont || !v->allowBreaks || v->headingCount > 20) return 1;
  v->headingCount++;
  switch (c.row->code) {
    case TAG_H1:
      SetPendingPointSize(v, 20, -1, c.engine);
      InsertNow(c, "\r\r", true);
      SetPendingAlignment(v, c.engine, PG_JUSTIFY_CENTER);
      PendingBold(c, true);
      break;
    case TAG_H2:
      SetPendingPointSize(v, 16, -1, c.engine);
      InsertNow(c, "\r\r", true);
      ApplyPendingStyle(v, c.engine, 0);
      SetPendingAlignment(v, c.engine, PG_JUSTIFY_LEFT);
      PendingBold(c, true);
      break;
    default:
      SetPendingPointSize(v, 16, -1, c.engine);
      InsertNow(c, "    ", false);
      ApplyPendingStyle(v, c.engine, 0);
      SetPendingAlignment(v, c.engine, PG_JUSTIFY_LEFT);
      SetPendingWord(v, c.engine, PG_STYLE_ITALIC, 1);
      break;
  }
  return 1;
}

int EndHeading(TagCall& c) {
  if (!c.view->allowFont) return 1;
  InsertNow(c, "\r\r", true);
  SetPendingPointSize(c.view, 10, 0, c.engine);
  SetPendingAlignment(c.view, c.engine, PG_JUSTIFY_LEFT);
  return 1;
}

int StartBreak(TagCall& c) {
  if (c.view->multiLine && c.view->allowBreaks) {
    c.view->breakTagsSeen = 1;
    c.run->data[c.run->length++] = '\r';
  }
  return 1;
}

int StartHtml(TagCall& c) {
  RichView* v = c.view;
  ResetInsertionStyle(c, true);
  v->drawMode = 0;
  v->insertingMarkup = 1;
  ForgetFontCache(v);
  if (v->insideXmp) return 0;
  ApplyPendingStyle(v, c.engine, 0);
  v->pendingStyleDepth = 0;
  return 1;
}

int EndHtml(TagCall& c) {
  RichView* v = c.view;
  if (!v->insertingMarkup) return 1;
  v->insertingMarkup = 0;
  v->binaryOpen = 0;
  v->breakTagsSeen = 0;
  if (v->headerStart != -1) {
    // The mail header's band is kept with the links and pictures.
    v->headerEnd = SelectionStart(c.window);
    AddHeaderBand(c.window, v->headerStart, v->headerEnd, v->h7Start, v->h7End);
    v->headerStart = -1;
    v->quoteBands = 1;
  }
  v->deferInsert = 0;
  if (v->insertCount > 0 || v->drawMode == 0) {
    const uint32_t previous = v->drawMode;
    if (v->drawMode == 0 && v->insertCount == 0) v->insertCount = 1;
    v->drawMode = v->savedDrawMode;
    RichRedraw(v, c.insertFlag, static_cast<int>(v->autoScroll), 1);
    if (v->readOnly) v->drawMode = previous;
  }
  if (!v->insertDepth && !v->loadingFile) {
    ResetInsertionStyle(c, false);
    if (SendMessage(c.window, PGM_GET_ALIGNMENT, 0, 0) != PG_JUSTIFY_LEFT) {
      InsertNow(c, "\r", false);
      SendMessage(c.window, PGM_SET_ALIGNMENT, 0, PG_JUSTIFY_LEFT);
    }
    if (!v->readOnly) {
      v->prefsApplied = 0;
      SendMessage(c.window, WM_COMMAND, 21600, 0);  // the member's preferences again
    }
  }
  v->insideXmp = 0;
  InvalidateRect(c.window, nullptr, TRUE);
  return 1;
}

int StartPre(TagCall& c) {
  c.view->breakTagsSeen = 0;
  return 1;
}

int StartXmp(TagCall& c) {
  RichSetStyleWord(c.view, 29, 0, 10);
  c.view->insideXmp = 1;
  return 1;
}

int EndXmp(TagCall& c) {
  RichSetStyleWord(c.view, 29, 0, 11);
  c.view->insideXmp = 0;
  return 1;
}

int StartBinary(TagCall& c) {
  if (!c.view->allowPictures) return 0;  // stays text
  c.view->binaryOpen = 1;
  c.view->partOpen = c.view->partDone = 0;
  RichClearWrittenNames(c.view);
  RichResetAwaiting(c.view);
  return 2;
}

int StartH7(TagCall& c) {
  if (!c.view->multiLine) return 1;
  PendingBold(c, true);
  c.view->h7Start = c.view->h7End = SelectionStart(c.window);
  return 1;
}

int EndH7(TagCall& c) {
  SendMessage(c.window, PGM_SET_STYLE_BITS, 1, 0);
  c.view->h7End = SelectionStart(c.window);
  return 1;
}

// B, I, U, S count only as "<B>" and "</B>": any longer form is text.
int StyleTag(TagCall& c) {
  if (c.tagLength != (c.kind == TAG_START ? 3u : 4u)) return 0;
  int word = PG_STYLE_BOLD;
  switch (c.row->code) {
    case TAG_I: word = PG_STYLE_ITALIC; break;
    case TAG_U: word = PG_STYLE_UNDERLINE; break;
    case TAG_S: word = PG_STYLE_STRIKEOUT; break;
    default: break;
  }
  SetPendingWord(c.view, c.engine, word, c.kind == TAG_START ? 1 : 0);
  return 1;
}

int ShiftTag(TagCall& c) {
  if (c.tagLength != (c.kind == TAG_START ? 5u : 6u)) return 0;
  RichSetStyleFlag(c.window, c.row->code == TAG_SUB ? RICH_STYLE_SUBSCRIPT : RICH_STYLE_SUPERSCRIPT,
                   c.kind == TAG_START, -1, -1);
  return 1;
}

int StartPromo(TagCall& c) {
  c.view->promoSeen = 1;
  c.view->linkColor = 0;
  c.view->hoverColor = 0;
  return 1;
}

int Handled(TagCall&) { return 1; }

struct TagHandlers {
  uint32_t id;
  int (*start)(TagCall&);
  int (*end)(TagCall&);
};

const TagHandlers kTags[] = {
    {TAG_BIG, StartSizeStep, EndSizeStep},  {TAG_SMALL, StartSizeStep, EndSizeStep},
    {TAG_FONT, ReadFontTag, EndFontTag},    {TAG_H1, StartHeading, EndHeading},
    {TAG_H2, StartHeading, EndHeading},     {TAG_H3, StartHeading, EndHeading},
    {TAG_P, ReadParagraphTag, Handled},     {TAG_BR, StartBreak, Handled},
    {TAG_BODY, ReadBodyTag, Handled},       {TAG_HTML, StartHtml, EndHtml},
    {TAG_PRE, StartPre, Handled},           {TAG_IMG, ReadImageTag, Handled},
    {TAG_XMP, StartXmp, EndXmp},            {TAG_BINARY, StartBinary, Handled},
    {TAG_EMBED, ReadEmbedTag, Handled},     {TAG_H7, StartH7, EndH7},
    {TAG_H, ReadMailtoTag, Handled},        {TAG_A, ReadLinkTag, ReadLinkTag},
    {TAG_B, StyleTag, StyleTag},            {TAG_I, StyleTag, StyleTag},
    {TAG_U, StyleTag, StyleTag},            {TAG_S, StyleTag, StyleTag},
    {TAG_SUB, ShiftTag, ShiftTag},          {TAG_SUP, ShiftTag, ShiftTag},
    {TAG_PROMO, StartPromo, Handled},
};

// 0: the tag is text; 1: handled; 2: stop, the binary section follows.
int HandleTag(TagCall& c) {
  if (!c.view) return 1;
  const uint32_t id = c.row->code;
  if (c.view->insideXmp && id != TAG_HTML && id != TAG_XMP) return 0;
  for (const TagHandlers& h : kTags)
    if (h.id == id) return (c.kind == TAG_START ? h.start : h.end)(c);
  return 1;
}

// ---- Pending markup ---------------------------------------------------------

// Adds bytes to a growing buffer (capacity doubles); false when memory is short.
bool Append(char** buffer, uint32_t* length, uint32_t* capacity, const char* data, uint32_t n) {
  const uint64_t need = uint64_t(*length) + n + 1;
  if (need > 0x7FFFFFFF) return false;
  if (need > *capacity || !*buffer) {
    uint64_t cap = std::max<uint64_t>(need, uint64_t(*capacity) * 2);
    cap = std::max<uint64_t>(cap, 256);
    char* grown = static_cast<char*>(Mem_StdReAlloc2(*buffer, static_cast<size_t>(cap), 0));
    if (!grown) return false;
    *buffer = grown;
    *capacity = static_cast<uint32_t>(cap);
  }
  std::memcpy(*buffer + *length, data, n);
  *length += n;
  (*buffer)[*length] = 0;
  return true;
}

void DropPending(RichView* view) {
  Mem_Free2(view->pendingMarkup);
  view->pendingMarkup = nullptr;
  view->pendingMarkupLength = 0;
  view->pendingMarkupCapacity = 0;
  ResetMarkupScan(view);
}

// Keeps what follows the first consumed bytes as the pending markup.
void KeepRest(RichView* view, uint32_t consumed) {
  if (consumed >= view->pendingMarkupLength) {
    DropPending(view);
    return;
  }
  std::memmove(view->pendingMarkup, view->pendingMarkup + consumed, view->pendingMarkupLength - consumed);
  view->pendingMarkupLength -= consumed;
  view->pendingMarkup[view->pendingMarkupLength] = 0;
  ResetMarkupScan(view);
}

// Parses the pending markup, or keeps it; answers the bytes consumed when it
// parsed now, else the pending length.
uint32_t BufferAndParseMarkup(HWND window, RichView* view, const char* data, uint32_t length,
                              uint16_t cap, int insertFlag) {
  if (length == 0) length = static_cast<uint32_t>(std::strlen(data));
  if (!view->window) {
    // No window yet: the markup waits for it, up to what a view can take;
    // a host that keeps sending to a form that never shows cannot grow it
    // without limit. What is beyond is dropped and the member told once.
    const uint32_t start = view->insertBufferLength;
    if (uint64_t{start} + length > kMaxHeldMarkup) {
      length = start < kMaxHeldMarkup ? kMaxHeldMarkup - start : 0;
      if (!view->truncationWarned) {
        view->truncationWarned = 1;
        QEmsg(RichString(RICH_STR_TRUNCATED), RichString(RICH_STR_TITLE), 0x2030);
      }
      if (length == 0) return 0;
    }
    if (!Append(&view->insertBuffer, &view->insertBufferLength, &view->insertBufferCapacity, data, length)) return 0;
    RichDelToReturn(view->insertBuffer + start, length);
    return 0;
  }
  const PgRef engine = RichEngineOf(window);
  if (cap != 0 && pgTextSize(engine) > cap) {
    // Over the cap: the first quarter of it gives way to one space.
    RichRedraw(view, 1, static_cast<int>(view->autoScroll), 1);
    PgSelect head{0, std::max<int32_t>(1, cap / 4)};
    SendMessage(window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&head));
    SendMessage(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(" "));
    SendMessage(window, PGM_UPDATE_SCROLLBARS, 0, 0);
    pgAdjustScrollMax(engine, 1);
  }
  view->pendingLength += length;
  const uint32_t before = view->pendingMarkupLength;
  if (!Append(&view->pendingMarkup, &view->pendingMarkupLength, &view->pendingMarkupCapacity, data, length))
    return 0;  // no memory for the piece: this insertion ends here
  if (!view->multiLine) {
    uint32_t n = view->pendingMarkupLength - before;
    RichFirstLineOnly(view->pendingMarkup + before, &n);
    view->pendingMarkupLength = before + n;
    view->pendingMarkup[view->pendingMarkupLength] = 0;
  }
  bool parseNow = view->insertDepth || view->loadingFile || view->streamHold;
  if (!parseNow) {
    int open = 0;
    const int markup = HasMarkup(view, view->pendingMarkup, view->pendingMarkupLength, &open);
    if (markup && open) return view->pendingMarkupLength;  // a tag may still be completed
    if (markup) {
      parseNow = true;
    } else {
      // Raw line breaks after a break tag are dropped by the parse itself,
      // as in pieces that hold tags: a piece of plain text does not turn
      // them into blanks, so where the pieces end changes nothing.
      // Text that does not fit waits for the end of the data, which parses
      // it; once the waiting text alone passes what the view can show it is
      // parsed now (the view keeps the same text), so it cannot pile up.
      const int64_t limit = RichTextLimit(view);
      // A deferred insert (the mail header's mark) waits for the end of the
      // data too, within the same bound: held without one, endless text
      // after the mark grew without limit.
      if (view->deferInsert && view->pendingMarkupLength <= limit) return view->pendingMarkupLength;
      if (int64_t{pgTextSize(engine)} + view->pendingMarkupLength >= limit && view->pendingMarkupLength <= limit)
        return view->pendingMarkupLength;
      parseNow = true;
    }
  }
  const uint32_t consumed = ParseMarkup(window, view, view->pendingMarkup, view->pendingMarkupLength, insertFlag);
  if (consumed < view->pendingMarkupLength) {
    KeepRest(view, consumed);
  } else {
    DropPending(view);
  }
  return consumed;
}

}  // namespace

void TagKeepForForm(RichView* view, const char* text, uint32_t length) {
  if (view->staticView || !view->readOnly) return;
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, kDisplayKeepText, &result, 5, QelWord{16}, view->object,
              QelWord{0}, QelWord{length}, reinterpret_cast<QelWord>(text));
}

void TagInsertNow(TagCall& c, const char* text, bool keep) {
  ApplyPendingStyle(c.view, c.engine, 0);
  RichInsertText(c.window, text, static_cast<int32_t>(std::strlen(text)), c.insertFlag);
  if (keep) TagKeepForForm(c.view, text, static_cast<uint32_t>(std::strlen(text)));
}

void ForgetFontCache(RichView* view) {
  view->lastColor = view->lastBack = view->lastSize = view->lastPtSize = -1;
}

uint32_t ParseMarkup(HWND window, RichView* view, char* text, uint32_t length, int insertFlag) {
  if (length == 0 && text) length = static_cast<uint32_t>(std::strlen(text));
  if (!text || length < 1) return 0;
  TextRun run{static_cast<char*>(Mem_StdAlloc2(size_t(length) + 10, 0)), 0};
  if (!run.data) return length;  // no buffer: this insertion ends here, nothing is kept
  const PgRef engine = RichEngineOf(window);
  // The limit counts the view's text, what tags insert included, so that
  // where the pieces of the markup end does not change what is kept.
  const int64_t limit = RichTextLimit(view);
  uint32_t consumed = 0;
  bool stopped = false;
  while (consumed < length && int64_t(pgTextSize(engine)) + run.length < limit) {
    char ch = text[consumed];
    if (ch == 127) ch = text[consumed] = '\r';
    if (ch == '<' && consumed + 1 < length) {
      const HtmlTagRow* row = nullptr;
      int kind = 0;
      char* copy = nullptr;
      uint32_t tagLength = 0;
      if (ParseTag(text + consumed, length - consumed, &row, &kind, true, &copy, &tagLength)) {
        Flush(window, view, &run, insertFlag);
        TagCall call{window, view, engine, row, kind, &run, insertFlag, copy, tagLength};
        const int r = HandleTag(call);
        Mem_Free2(copy);
        if (r != 0) {
          consumed += tagLength;
          if (r == 2) {
            stopped = true;
            break;
          }
          continue;
        }
        run.data[run.length++] = '<';
        consumed++;
        continue;
      }
    }
    // After a break tag raw line breaks are dropped, the last byte of a
    // piece too: where a piece ends must not change the text.
    if ((ch == '\r' || ch == '\n') && view->insertingMarkup && view->breakTagsSeen) {
      consumed++;
    } else {
      run.data[run.length++] = ch;
      consumed++;
    }
    if (run.length > 0 && view->linkStylePending && !view->staticView) {
      // The first character of a link goes in by itself.
      view->linkStylePending = 0;
      Flush(window, view, &run, insertFlag);
    }
  }
  if (!stopped && consumed < length) {
    // The view is full: what is left is dropped, and the member is told once.
    if (!view->truncationWarned) {
      view->truncationWarned = 1;
      QEmsg(RichString(RICH_STR_TRUNCATED), RichString(RICH_STR_TITLE), 0x2030);
      RichRedraw(view, insertFlag, static_cast<int>(view->autoScroll), 1);
    }
    consumed = length;
  }
  Flush(window, view, &run, insertFlag);
  Mem_Free2(run.data);
  return consumed;
}

void AppendMarkup(RichView* view, HWND window, const char* data, uint32_t length, uint16_t cap,
                  int insertFlag) {
  if (!view || !data) return;
  if (length == 0) length = static_cast<uint32_t>(std::strlen(data));
  if (view->binaryOpen) {
    if (Append(&view->pendingMarkup, &view->pendingMarkupLength, &view->pendingMarkupCapacity, data, length))
      RouteBinaryParts(window, view, data, length);
    return;
  }
  if (BufferAndParseMarkup(window, view, data, length, cap, insertFlag) == 0 || !view->binaryOpen) return;
  // The parse stopped at <BINARY>: the rest is the section's.
  RouteBinaryParts(window, view, data, length);
}

void FlushPendingMarkup(RichView* view) {
  if (!view->pendingMarkup) return;
  if (view->binaryOpen) {
    RouteBinaryParts(view->window, view, nullptr, 0);
    // Markup after the section's end is parsed as well.
    if (view->binaryOpen || !view->pendingMarkup) return;
  }
  const uint32_t consumed = ParseMarkup(view->window, view, view->pendingMarkup, view->pendingMarkupLength, 1);
  if (view->binaryOpen && consumed < view->pendingMarkupLength) {
    KeepRest(view, consumed);
    RouteBinaryParts(view->window, view, nullptr, 0);
    return;
  }
  DropPending(view);
}
