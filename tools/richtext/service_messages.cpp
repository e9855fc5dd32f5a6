// The rich-text service (SVC_RICHTEXT): other tools put markup into views,
// set their flags, find picture parts in markup and read a view's markup
// back. The handler is the service's only one: it answers through its
// return value and leaves the result word at TOOL_RC_PASS.
#include <cstdio>
#include <cstring>

#include "balloon.h"
#include "embed_entries.h"
#include "markup_reader.h"
#include "pictures.h"
#include "qel/mem.h"
#include "rich_tool.h"
#include "text_insert.h"

namespace {

// Turns numbered service calls into work on rich-text views. ToolMsgHandler wraps the argument
// words in a Call and picks a handler from kHandlers by message number; handlers that need a view
// find it through an object, a waiting part id, the tool's current view or the view list. Part
// data is framed as markup and goes to the view and, when one is given, to a mail as well.
// BeginParts and EndParts bracket a batch by a depth count on the current view. A missing argument
// reads as 0, so handlers test for zero instead of counting arguments.
struct Call {
  uint32_t nargs;
  const QelWord* args;
  QelWord Arg(uint32_t i) const { return args && i < nargs ? args[i] : 0; }
  const char* Text(uint32_t i) const { return reinterpret_cast<const char*>(Arg(i)); }
};

// A zero mail means that no copy is wanted, so callers pass their argument on without testing it.
void ToMail(QelWord mail, const char* text, uint32_t length) {
  if (mail) RichSend(TOOL_CLASS_MSG, SVC_MIP, RICH_MIP_APPEND_BINARY, mail, text, QelWord{length});
}

// Frames one picture part ("<DATA ID=... DATASIZE=...>", the bytes,
// "</DATA>", inside "<BINARY>" ... "</BINARY>" when whole); the buffer is
// sized from the id and the framing, never from a fixed allowance.
char* Frame(const char* id, const char* data, uint32_t length, bool whole, uint32_t* total) {
  // Large enough for the longest head: 42 bytes of framing with a ten-digit size plus an id cut to
  // 255 bytes make 297, so n is the length really written.
  char head[96 + 260];
  const int idLength = static_cast<int>(strnlen(id, 255));
  const int n = std::snprintf(head, sizeof head, "%s<DATA ID=\"%.*s\" DATASIZE=\"%lu\">", whole ? "<BINARY>" : "",
                              idLength, id, static_cast<unsigned long>(length));
  const char* tail = whole ? "</DATA></BINARY>" : "</DATA>";
  // For id "1", 3 bytes and whole false, the head takes 26 bytes and the tail 7, so size is 36 and
  // 37 bytes are allocated. The total handed back leaves out the closing zero.
  const size_t size = static_cast<size_t>(n) + length + std::strlen(tail);
  auto* buffer = static_cast<char*>(Mem_StdAlloc2(size + 1, 0));
  if (!buffer) return nullptr;
  std::memcpy(buffer, head, static_cast<size_t>(n));
  if (length) std::memcpy(buffer + n, data, length);
  std::memcpy(buffer + n + length, tail, std::strlen(tail) + 1);
  *total = static_cast<uint32_t>(size);
  // The caller owns the buffer and releases it with Mem_Free2.
  return buffer;
}

QelWord BinaryData(const Call& c) {
  const char* id = c.Text(0);
  const char* data = c.Text(1);
  const uint32_t length = static_cast<uint32_t>(c.Arg(2));
  const QelWord mail = c.Arg(3);
  // A null data pointer is accepted only with length 0, which gives a part with an empty body.
  if (!id || (!data && length)) return 0;
  RichView* view = RichFindWaitingView(id);
  uint32_t total = 0;
  // With no view waiting for this id the part can only go to the mail, and it is framed whole
  // because no surrounding "<BINARY>" section is kept open for it.
  if (!view) {
    if (char* framed = Frame(id, data, length, true, &total)) {
      ToMail(mail, framed, total);
      Mem_Free2(framed);
    }
    return 0;
  }
  // The opening tag goes out once per section, to mail and view alike. The parts that follow carry
  // only their DATA tags, and EndParts later sends the mail its closing tag.
  if (!view->binaryOpen) {
    ToMail(mail, "<BINARY>", 8);
    AppendMarkup(view, view->window, "<BINARY>", 8, 0, 1);
  }
  if (char* framed = Frame(id, data, length, false, &total)) {
    ToMail(mail, framed, total);
    AppendMarkup(view, view->window, framed, total, 0, 1);
    Mem_Free2(framed);
  }
  return 0;
}

QelWord FindPart(const Call& c) {
  auto* outPointer = reinterpret_cast<const char**>(c.Arg(3));
  auto* outSize = reinterpret_cast<uint32_t*>(c.Arg(4));
  uint32_t size = 0;
  const char* at = RichFindDataSection(c.Text(0), c.Text(1), static_cast<uint32_t>(c.Arg(2)), &size);
  if (outPointer) *outPointer = at;
  // The size is written as 0 when no part was found, so a caller may test either output. Both
  // output pointers are optional.
  if (outSize) *outSize = at ? size : 0;
  return 0;
}

QelWord PartsSize(const Call& c) {
  auto* out = reinterpret_cast<uint32_t*>(c.Arg(2));
  if (out) *out = RichPartsTotalSize(c.Text(0), static_cast<uint32_t>(c.Arg(1)));
  return 0;
}

QelWord BeginParts(const Call&) {
  RichView* view = RichTool().currentView;
  if (!view) return 0;
  // Markup still held back is flushed before the depth rises, so it is handled as text from before
  // the batch.
  if (view->pendingMarkup) FlushPendingMarkup(view);
  view->batchDepth++;
  return 0;
}

QelWord EndParts(const Call& c) {
  RichView* view = RichTool().currentView;
  if (!view) return 0;
  // Batches nest: going from 2 to 1 does nothing more, and only the step to 0 runs the closing
  // work below. The test keeps the count from going under zero.
  if (view->batchDepth > 0) view->batchDepth--;
  if (view->batchDepth == 0) {
    RichMarkPicturesLoaded(view);
    view->binaryOpen = 0;
    ToMail(c.Arg(1), "</BINARY>", 9);
    RichCloseProgress();
    RichSend(TOOL_CLASS_MSG, SVC_EMBEDDATA, RICH_EMBED_BATCH_END);
  }
  return 0;
}

QelWord InsertMarkup(const Call& c) {
  const char* markup = c.Text(0);
  const uint32_t length = static_cast<uint32_t>(c.Arg(1));
  const QelWord object = RichDisplay(MSG_DISPLAY_FIND_BY_GID_RID, c.Arg(2), c.Arg(3));
  RichView* view = object ? RichGetView(object) : nullptr;
  if (!view || !markup) return 0;
  // A pending Escape marks the view as cancelled. The mark is not cleared here, so later calls
  // also insert nothing while it stands.
  if (RichEscapePending(view->window)) view->cancelled = 1;
  if (view->cancelled) return 0;
  auto* copy = static_cast<char*>(Mem_StdAlloc2(size_t{length} + 1, 0));
  if (!copy) return 0;
  std::memcpy(copy, markup, length);
  // RichInsertBatch returns this value while it is nonzero, so redraws come far less often during
  // the insert. Setting it back to 0 restores the usual 30 or 60.
  view->insertBatchSize = 1000;
  AppendMarkup(view, view->window, copy, length, view->markupCharCap, 1);
  view->insertBatchSize = 0;
  Mem_Free2(copy);
  return 0;
}

QelWord RepaintStaticViews(const Call& c) {
  HWND parent = reinterpret_cast<HWND>(c.Arg(0));
  for (RichView* v = RichFirstView(); v; v = RichNextView(v))
    if (v->readOnly && v->staticView && v->window && GetParent(v->window) == parent) RichRepaintBehindStatic(v, parent);
  return 0;
}

QelWord GetMarkup(const Call& c) {
  RichView* view = c.Arg(0) ? RichGetView(c.Arg(0)) : nullptr;
  if (!view) return 0;
  // Cleared first, so that GetMarkupLength answers 0 if the conversion below fails.
  view->markupLength = 0;
  uint32_t length = 0;
  char* markup = RichTextToMarkup(view, view->window, &length, 0, 1);
  if (!markup) return 0;
  RichReturnsToDelPacked(markup, &length);
  // Reading the markup back counts as saving: QuerySave asks nothing for this view until modified
  // is set again.
  view->modified = 0;
  // Stored after the line-end conversion, which receives the length by address and may change it.
  // The markup itself is not freed here; its pointer is the answer.
  view->markupLength = length;
  return QelWordOf(markup);
}

QelWord GetMarkupLength(const Call& c) {
  // Gives the length kept by the last GetMarkup on this view, so it has to be called after it.
  RichView* view = c.Arg(0) ? RichGetView(c.Arg(0)) : nullptr;
  return view ? view->markupLength : 0;
}

QelWord AllowFont(const Call& c) {
  if (RichView* v = RichGetView(c.Arg(0))) v->allowFont = static_cast<uint32_t>(c.Arg(1));
  return 0;
}

QelWord SetFlag(const Call& c) {
  // This is the flag QuerySave tests, so a caller can force or suppress the save question.
  if (RichView* v = RichGetView(c.Arg(0))) v->modified = static_cast<uint32_t>(c.Arg(1));
  return 0;
}

QelWord PartLoaded(const Call& c) {
  RichView* v = RichTool().currentView;
  if (!v) return 0;
  // The first picture that still waits for this part is loaded.
  if (const char* id = c.Text(0)) {
    if (RichPicture* p = PictureOf(RichFindWaitingPicture(v, id)); p && !p->loaded) {
      p->loaded = 1;
      if (v->window) InvalidateRect(v->window, nullptr, FALSE);
    }
  }
  // Runs without an id or a matching picture too, so an open part is closed in either case.
  if (v->partOpen) v->partOpen = v->partDone = 0;
  return 0;
}

using Handler = QelWord (*)(const Call&);
// The position in this table is the message number, from 0 for AllowFont to 11 for
// GetMarkupLength. Inserting or reordering entries changes what callers reach.
const Handler kHandlers[] = {AllowFont, BinaryData, PartLoaded, FindPart, PartsSize, SetFlag,
                             BeginParts, EndParts, InsertMarkup, RepaintStaticViews, GetMarkup, GetMarkupLength};

}  // namespace

extern "C" QelWord ToolMsgHandler(uint32_t message, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (result) *result = TOOL_RC_PASS;
  // Numbers past the table's end answer 0 and leave the result word at pass.
  if (message >= sizeof kHandlers / sizeof kHandlers[0]) return 0;
  return kHandlers[message](Call{nargs, args});
}
