// Text insertion into a view's engine, with redraws batched while data
// streams into a view whose drawing is suspended.
#include "text_insert.h"

#include "embed_entries.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "qel/mem.h"
#include "text_search.h"

namespace {

// Puts text into the engine and decides for each insert whether it is drawn now or left for later.
// While a view's draw mode is 0, RichInsertText counts inserts and draws when the batch is full;
// RichRedraw shows what is left and resets the count. Both use RichPosVisible to mark embedded
// entries stale when text lands out of sight. The remaining functions release a view's buffers and
// convert line ends in place.
int32_t TextLength(HWND window) {
  return static_cast<int32_t>(SendMessage(window, PGM_GET_TEXT_LENGTH, 0, 0));
}

int32_t SelectionStart(HWND window) {
  int32_t a = 0, b = 0;
  SendMessage(window, PGM_GET_SELECTION, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  return a;
}

}  // namespace

int32_t RichTextLimit(const RichView* view) {
  if (!view) return 32000;
  if (view->textLimit == 0) return 32000;
  if (view->textLimit == 64000 && view->readOnly) return 1000000;
  return view->textLimit;
}

int32_t RichInsertBatch(const RichView* view) {
  // An explicit batch size wins, as when InsertMarkup sets 1000 for the length of one insert.
  if (view->insertBatchSize) return static_cast<int32_t>(view->insertBatchSize);
  return view->autoScroll ? 30 : 60;
}

void RichMarkEntriesStale(RichView* view) {
  for (RichEntry* e = view ? view->embeds : nullptr; e; e = e->next) e->stale = 1;
}

int RichPosVisible(RichView* view, int32_t position, int32_t extra) {
  const PgRef ref = RichEngineOf(view->window);
  if (!ref) return 0;
  PgRect page{}, vis{};
  pgAreaBounds(ref, &page, &vis);
  PgPoint topLeft{vis.top, vis.left};
  // Taken slightly inside the lower edge, so the point falls within the visible rectangle.
  PgPoint bottomLeft{vis.bottom - 2, vis.left};
  int32_t first = pgPtToChar(ref, &topLeft);
  int32_t last = pgPtToChar(ref, &bottomLeft);
  if (first < 0) first = 0;
  if (last < 0) last = pgTextSize(ref);  // the text ends above the bottom
  // With first 100, position 90 and extra 20 reach 110 and count as visible; extra 5 reaches only
  // 95 and does not.
  if ((position < first && position + extra < first) || position > last) return 0;
  return 1;
}

void RichInsertText(HWND window, const char* text, int32_t length, int atEnd) {
  RichView* view = RichViewOfWindow(window);
  const PgRef ref = RichEngineOf(window);
  if (!view || !text || length <= 0 || !ref) return;
  // Equal modes mean that drawing is not suspended, so the scrolling steps below follow this
  // insert directly.
  bool full = view->drawMode == view->savedDrawMode;
  // The end is passed as a real offset; -1 stands for the current selection.
  const int32_t position = atEnd ? TextLength(window) : -1;
  int32_t selStart = 0;
  // Read before the insert, because inserting may move the selection and lastInsertEnd is counted
  // from the old start.
  if (view->insertDepth > 0) selStart = SelectionStart(window);
  view->insertCount++;
  // With a batch of 30, inserts 1 to 29 stay undrawn and the 30th draws. A position that is a
  // multiple of 1000 draws early. A nonzero draw mode or a running file load takes the first
  // branch whatever the count.
  if ((view->insertCount < RichInsertBatch(view) && position % 1000 != 0) || view->drawMode != 0 ||
      view->loadingFile) {
    pgInsert(ref, text, length, position, PG_DATA_TEXT, static_cast<int>(view->drawMode & 0xFFFF));
    if (view->firstInsertPos == 0) view->firstInsertPos = position;
  } else {
    // Drawing is suspended and the batch is full: this insert draws.
    view->insertCount = 0;
    view->firstInsertPos = 0;
    pgInsert(ref, text, length, position, PG_DATA_TEXT, static_cast<int>(view->savedDrawMode & 0xFFFF));
    full = true;
  }
  if (full && !view->staticView) {
    if (view->autoScroll && !RichPosVisible(view, position, 0)) RichMarkEntriesStale(view);
    if (view->scrollToEnd) SendMessage(window, PGM_SET_CARET, PG_CARET_END, 0);
    if (view->autoScroll)
      pgScrollToView(ref, position < 0 ? pgTextSize(ref) : position, 0, 0, 1,
                     static_cast<int>(view->savedDrawMode));
    SendMessage(window, PGM_UPDATE_SCROLLBARS, view->autoScroll, 0);
  }
  if (view->insertDepth > 0) view->lastInsertEnd = selStart + length;
}

void RichRedraw(RichView* view, int atEnd, int postFlag, int resume) {
  HWND window = view->window;
  const PgRef ref = RichEngineOf(window);
  if (!ref) return;
  // Resuming ends the suspension, so later inserts draw in the saved mode again.
  if (resume) view->drawMode = view->savedDrawMode;
  const int32_t position = atEnd ? pgTextSize(ref) : -1;
  if (view->autoScroll && !RichPosVisible(view, position, 0)) RichMarkEntriesStale(view);
  if (view->loadingFile) SendMessage(window, PGM_SET_CARET, PG_CARET_HOME, 0);
  // Nothing was inserted since the last draw, so a plain repaint of the window is enough.
  if (view->insertCount < 1) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
  } else {
    // The text is updated only while the engine reference is held, and each successful hold is
    // released again.
    if (UseMemory(ref)) {
      pgUpdateText(ref, 0, pgTextSize(ref), view->hasBackground ? PG_DRAW_NOW : static_cast<int>(view->savedDrawMode));
      UnuseMemory(ref);
    }
    // The caret stays where it is during nested inserts, file loads and held streams, which place
    // it themselves or still need it.
    if (!view->insertDepth && !view->loadingFile && !view->streamHold)
      SendMessage(window, PGM_SET_CARET, PG_CARET_END, 0);
    view->insertCount = 0;
    view->firstInsertPos = 0;
  }
  PostMessage(window, PGM_UPDATE_SCROLLBARS, static_cast<WPARAM>(postFlag), 0);
  view->insertCount = 0;
}

void RichFreePending(RichView* view) {
  Mem_Free2(view->insertBuffer);
  // Pointers, lengths and capacities are cleared together, so a later insert starts with fresh
  // buffers instead of writing to freed ones.
  view->insertBuffer = nullptr;
  view->insertBufferLength = 0;
  view->insertBufferCapacity = 0;
  Mem_Free2(view->pendingText);
  view->pendingText = nullptr;
  view->pendingLength = 0;
  Mem_Free2(view->pendingMarkup);
  view->pendingMarkup = nullptr;
  view->pendingMarkupLength = 0;
  view->pendingMarkupCapacity = 0;
  view->scan = RichView::MarkupScan{};
  // Position 0 is a valid place for a tag, so -1 has to mark that none is open.
  view->scan.openAt = -1;
  view->fontGiven = 0;
  view->binaryOpen = 0;
  view->insertingMarkup = 0;
}

void RichBlankReturns(RichView* view, char* text, uint32_t length) {
  // Once break tags carry the line ends, a raw CR would add a second break.
  if (!view->insertingMarkup || !view->breakTagsSeen) return;
  for (uint32_t i = 0; i < length; i++)
    if (text[i] == '\r') text[i] = ' ';
}

char* RichDelToReturn(char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; i++) {
    // Conversion stops here because the bytes after the tag are picture data, where 127 is an
    // ordinary value. The length test keeps the comparison inside the text.
    if (text[i] == '<' && length - i >= 8 && strncasecmp(text + i, "<BINARY>", 8) == 0) return text + i;
    if (text[i] == 127) text[i] = '\r';
  }
  return nullptr;
}

void RichFirstLineOnly(char* text, uint32_t* length) {
  static const char kEnd[] = "</HTML>";
  for (uint32_t i = 0; i < *length && text[i]; i++) {
    if (text[i] == '\r') {
      text[i] = 0;
      *length = i;
      return;
    }
    if (text[i] == '<' && *length - i >= 4 && strncasecmp(text + i, "<BR>", 4) == 0) {
      // "</HTML>" is 3 bytes longer than "<BR>": it goes in only when the
      // text has room for it.
      if (*length - i >= sizeof kEnd - 1) {
        std::memcpy(text + i, kEnd, sizeof kEnd - 1);
        *length = i + static_cast<uint32_t>(sizeof kEnd - 1);
      } else {
        *length = i;
      }
      return;
    }
  }
}
