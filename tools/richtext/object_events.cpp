// Object events of rich-text views: how forms create, fill, append to,
// clear, query, save and spell-check a view. The form library delivers
// each event record to the owner tool; answers go back in the record.
#include <cstdio>
#include <cstring>
#include <utility>

#include "markup_reader.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "quote_text.h"
#include "rich_strings.h"
#include "rich_tool.h"
#include "text_insert.h"
#include "text_search.h"

namespace {

// The two picture events are passed on to the view window as WM_COMMAND with these ids, so the
// numbers have to match the ones that window handles.
constexpr uint16_t kCmdInsertPicture = 21306, kCmdBackgroundPicture = 21307;
constexpr uint32_t kAnswer19 = 19;
constexpr uint32_t kEditMenuGid = 57;

QelWord Obj(const DisplayObjectEvent* e) { return QelWordOf(e->object); }

// Line ends before "<BINARY>" become DEL for the hand-over; the binary part
// moves down when CR LF pairs are joined. Answers the new length.
uint32_t PackLineEnds(char* text, uint32_t length) {
  RichReturnsToDelPacked(text, &length);
  return length;
}

// Serves the append event and, with replacing set, the second half of Replace. The selection
// handling is skipped when replacing, because Replace has just emptied the text.
void Append(DisplayObjectEvent* e, bool replacing) {
  RichView* view = RichViewOfObject(Obj(e));
  if (!view) view = RichGetView(Obj(e));
  if (!view) return;
  // Once cancelled is set, this and every later append returns without adding anything. Clear
  // resets the flag; Replace does not, so the data of a replace is dropped too while it is set.
  if (RichEscapePending(view->window)) view->cancelled = 1;
  if (view->cancelled) return;  // the progress window belongs to the pictures
  if (!e->data || e->length == 0) return;
  HWND window = view->window;
  // Bit 0 of eventFlags turns on following the caret. The flag is ORed into the flags read back
  // from the control, so the others survive, and the two view fields are set even when there is no
  // window.
  if (e->eventFlags & 1) {
    if (window) SendMessage(window, PGM_SET_FLAGS, 1, SendMessage(window, PGM_GET_FLAGS, 0, 0) | PG_FLAG_FOLLOW_CARET);
    view->autoScroll = 1;
    view->scrollToEnd = 1;
  }
  RichApplyPrefs(view, window, 0, 1);
  bool hadSelection = false;
  int32_t selBegin = 0, selEnd = 0;
  if (!replacing && window) {
    // With a selection, the insertion point first goes to the end of the text, so new data does
    // not land on the selected part. With 100 characters and a selection of 10 to 20, it moves to
    // 100. The old range is put back below only when quoteIndent is set.
    RichGetSelection(window, &selBegin, &selEnd);
    if (selBegin != selEnd) {
      hadSelection = true;
      view->drawMode = view->savedDrawMode;
      const int32_t end = RichTextLength(window);
      PgSelect at{end, end};
      SendMessage(window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&at));
    }
    if (view->scrollToEnd) SendMessage(window, PGM_SET_CARET, PG_CARET_END, 0);
  }
  // Runs with a null window as well; SetFont later feeds insertBuffer through this same function.
  AppendMarkup(view, window, static_cast<const char*>(e->data), e->length, e->charCap, 1);
  if (hadSelection && view->quoteIndent && window) {
    PgSelect back{selBegin, selEnd};
    SendMessage(window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&back));
    // The restored selection can lie far above the new text, so the view is scrolled to the end
    // explicitly instead of following the selection.
    if (view->scrollToEnd)
      pgScrollToView(RichEngineOf(window), RichTextLength(window), 1, 1, 1, static_cast<int>(view->savedDrawMode));
  }
}

// Empties the view but carries its typing style over, then lets Append insert the new data. Null
// or zero-length data leaves the view empty.
void Replace(DisplayObjectEvent* e) {
  RichView* view = RichViewOfObject(Obj(e));
  if (!view) view = RichGetView(Obj(e));
  if (!view) return;
  HWND window = view->window;
  RichFreePending(view);
  if (window) {
    const PgRef ref = RichEngineOf(window);
    // Colour, size and face must be read before SetWindowText empties the control, since they are
    // taken from its current text. Without an engine reference the size stays 0.
    const COLORREF colour = static_cast<COLORREF>(SendMessage(window, PGM_GET_TEXT_COLOR, 0, 0));
    const int32_t point = ref ? pgGetPointsize(ref, nullptr) : 0;
    LOGFONT face{};
    SendMessage(window, PGM_GET_FONT, 0, reinterpret_cast<LPARAM>(&face));
    SetWindowText(window, "");
    // What the member had keeps going for the next typing: the insertion
    // style takes the remembered colour, size and face.
    if (ref) {
      PgStyle style{}, mask{};
      // Only fields marked in the mask are applied. A size of 0 or an empty face name leaves its
      // mask entry at 0, so that attribute is not touched.
      pgInitStyleMask(&mask, 0);
      style.point = point;
      mask.point = point ? 1 : 0;
      std::strncpy(style.face, face.lfFaceName, sizeof style.face - 1);
      mask.face[0] = face.lfFaceName[0] ? 1 : 0;
      // The three arrays run in parallel, so their order must stay the same. With only shownBold
      // set, bold enters style and mask and boldOn becomes 1, while italic and underline are left
      // out of the mask and not forced off.
      const uint32_t bits[] = {view->shownBold, view->shownItalic, view->shownUnderline};
      const int words[] = {PG_STYLE_BOLD, PG_STYLE_ITALIC, PG_STYLE_UNDERLINE};
      uint32_t* toggles[] = {&view->boldOn, &view->italicOn, &view->underlineOn};
      for (int i = 0; i < 3; i++) {
        if (!bits[i]) continue;
        style.styles[words[i]] = 1;
        mask.styles[words[i]] = 1;
        *toggles[i] = 1;
      }
      pgSetStyleInfo(ref, nullptr, &style, &mask, 0);
    }
    SendMessage(window, PGM_SET_TEXT_COLOR, 1, colour);
    if (view->textBackColorSet && view->allowTextBackColor)
      SendMessage(window, PGM_SET_BACK_COLOR, 1, view->textBackColor);
  }
  RichRepaintBehindStatic(view, nullptr);
  if (e->data && e->length > 0) Append(e, true);
}

// Resets the view's state along with its text: unlike Replace, it puts colour, style and alignment
// back to defaults and forgets the file name. Resetting cancelled is what lets later appends
// through again.
void Clear(DisplayObjectEvent* e) {
  RichView* view = RichViewOfObject(Obj(e));
  if (!view) view = RichGetView(Obj(e));
  if (!view) return;
  view->cancelled = 0;
  view->headingCount = 0;
  RichFreePending(view);
  if (HWND window = view->window) {
    SetWindowText(window, "");
    const uint32_t base = RichDbValue(GID_RICH_BASE_SIZE);
    // A stored size of 12 gives 12 in an ordinary view, but 9 in a static one; a stored 0 gives 9
    // everywhere.
    view->baseSize = (base == 0 || view->staticView) ? 9 : static_cast<int32_t>(base);
    SendMessage(window, PGM_SET_TEXT_COLOR, 0, GetSysColor(COLOR_WINDOWTEXT));
    SendMessage(window, PGM_SET_STYLE_BITS, 0, 0);
    if (view->allowAlignment) SendMessage(window, PGM_SET_ALIGNMENT, 0, 0);
    if (view->readOnly) {
      SendMessage(window, PGM_SET_PAGE_COLOR, 1, GetSysColor(COLOR_WINDOW));
      SendMessage(window, PGM_SET_BACK_COLOR, 0, RGB(255, 255, 255));
    } else if (view->multiLine && view->allowBackColor) {
      SendMessage(window, PGM_SET_PAGE_COLOR, 1, RichPrefPageColor(view));
    }
  }
  view->pageColor = CLR_NONE;
  view->pageColorSet = 0;
  view->fileName[0] = 0;
  // Cleared ahead of the call so that the preferences count as not yet applied to the emptied
  // view.
  view->prefsApplied = 0;
  RichApplyPrefs(view, view->window, 1, 1);
  // Returns to the stored preference, which undoes an autoScroll that an append event switched on.
  view->autoScroll = RichDbValue(GID_RICH_AUTO_SCROLL);
  RichRepaintBehindStatic(view, nullptr);
}

// Hands out text (a core memory block) with its line ends made DEL.
void HandOut(DisplayObjectEvent* e, RichView* view, char* text, uint32_t length) {
  // The length must be the packed one, as joining line ends can shorten the text. The block is not
  // freed here; it leaves with the event.
  e->length = PackLineEnds(text, length);
  e->data = text;
  // Besides marking the content as taken, this holds back undo: both the undo event and UpdateMenu
  // ask the control only while modified is set.
  view->modified = 0;
}

// The answer fields are cleared first, so a missing view, window or text reads as null data of
// length 0. The requested format is saved before the field is overwritten with 1; format 10 gives
// plain text, any other value markup.
void Extract(DisplayObjectEvent* e) {
  e->length = 0;
  e->data = nullptr;
  const uint16_t format = e->format;
  e->format = 1;
  RichView* view = RichViewOfObject(Obj(e));
  if (!view) view = RichGetView(Obj(e));
  if (!view || !view->window) return;
  if (format == 10) {
    char* text = RichWholeText(view->window);
    if (text) HandOut(e, view, text, static_cast<uint32_t>(std::strlen(text)));
    return;
  }
  // The whole text, not its first 64,000 characters: the form takes what it
  // extracts as the view's content (a mail body to send or store), and a cut
  // here would drop the member's text without a word.
  uint32_t length = 0;
  char* markup = RichTextToMarkup(view, view->window, &length, 0, 1);
  if (markup) HandOut(e, view, markup, length);
}

// The selected text, zero-terminated, as a core memory block.
char* SelectedText(HWND window, uint32_t* length) {
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  if (a == b) return nullptr;
  // The ends may come in reverse order. A selection of 20 to 10 becomes 10 to 20 and needs 11
  // bytes, one of them for the terminator.
  if (a > b) std::swap(a, b);
  auto* text = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(b - a) + 1, 0));
  if (!text) return nullptr;
  PgTextRequest r{a, b - a, text};
  *length = static_cast<uint32_t>(SendMessage(window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r)));
  // Terminates at the count the control reports as copied, not at the count asked for.
  text[*length] = 0;
  return text;
}

// With no selection the event is left as it came. If the markup cannot be made, the plain text is
// handed out instead. The lengths differ in kind: plain text counts its terminator, so 5 selected
// characters give 6, while markup reports only its packed length.
void SelectionText(DisplayObjectEvent* e, bool asMarkup) {
  RichView* view = RichViewOfObject(Obj(e));
  if (!view || !view->window) return;
  uint32_t length = 0;
  char* text = SelectedText(view->window, &length);
  if (!text) return;
  if (asMarkup) {
    int32_t a = 0, b = 0;
    RichGetSelection(view->window, &a, &b);
    uint32_t markupLength = 0;
    // The lower end of the selection goes along as the position in the document where the copied
    // text starts.
    char* markup = WriteMarkup(view, view->window, text, length, &markupLength, 1, a < b ? a : b, 1);
    if (markup) {
      Mem_Free2(text);
      e->length = PackLineEnds(markup, markupLength);
      e->data = markup;
      return;
    }
  }
  RichReturnsToDel(text, length);
  e->length = length + 1;
  e->data = text;
}

// Closes the run that OBJ_MSG_DATA_BEGIN opened by setting drawMode to 0. Held-back markup is
// flushed before the redraw, so that the last piece is drawn too, and drawMode goes back to 1 only
// after that.
void DataEnd(DisplayObjectEvent* e) {
  RichView* view = RichViewOfObject(Obj(e));
  if (!view) return;
  if (view->pendingMarkup) {
    FlushPendingMarkup(view);
    view->deferInsert = 0;
  }
  view->binaryOpen = 0;
  // Append may already have restored savedDrawMode during the run, so the redraw happens only if
  // drawMode is still 0.
  if (view->drawMode == 0 && view->window) RichRedraw(view, view->autoScroll, 1, 1);
  view->drawMode = 1;
  if (view->quoteBands && view->window) InvalidateRect(view->window, nullptr, TRUE);
}

// Takes effect once per view: later calls find fontGiven set and answer 1 without using the font.
// The handler passes this result on as its own return value.
int SetFont(DisplayObjectEvent* e) {
  RichView* view = RichGetView(Obj(e));
  if (!view) return 0;
  if (view->fontGiven) return 1;
  view->fontGiven = 1;
  HWND window = view->window;
  HFONT font = static_cast<HFONT>(e->data);
  if (window && font) {
    SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    LOGFONT lf{};
    // A handle GetObject cannot describe is skipped here, leaving WM_SETFONT as the only font
    // change.
    if (GetObject(font, sizeof lf, &lf) > 0)
      SendMessage(window, view->staticView ? PGM_SET_FACE : PGM_SET_FONT, 1, reinterpret_cast<LPARAM>(&lf));
  }
  if (!view->fontApplied) {
    view->prefsApplied = 0;
    RichApplyPrefs(view, (view->insertBuffer && !view->staticView) ? window : nullptr, 0, 1);
    view->fontApplied = 1;
    view->prefsApplied = 0;
  }
  if (view->insertBuffer) {
    // The buffer is detached from the view before the insert, so AppendMarkup finds it empty, and
    // anything it stores there is kept apart from the block freed below.
    char* held = view->insertBuffer;
    const uint32_t length = view->insertBufferLength;
    view->insertBuffer = nullptr;
    view->insertBufferLength = 0;
    view->insertBufferCapacity = 0;
    AppendMarkup(view, window, held, length, view->markupCharCap, 1);
    Mem_Free2(held);
  }
  return 0;
}

void UpdateMenu(DisplayObjectEvent* e) {
  RichView* view = RichViewOfObject(Obj(e));
  if (!view) return;
  HWND window = view->window;
  int32_t canUndo = 0;
  if (window && !view->readOnly && view->modified) canUndo = static_cast<int32_t>(SendMessage(window, PGM_CAN_UNDO, 0, 0));
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  // The last word carries the selection state in bit 16: 110 without a selection, 110 + 65536 =
  // 65646 with one.
  RichDisplay(MSG_DISPLAY_CAN_PASTE, QelWord{DISPLAY_ADDR_OBJECT}, Obj(e), QelWord{0}, QelWord{0},
              QelWord{110u | (a != b ? 0x10000u : 0u)});
  auto disable = [](uint32_t rid, bool off) {
    RichDisplay(MSG_DISPLAY_SET_DISABLED, QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_RID}, QelWord{kEditMenuGid},
                QelWord{rid}, QelWord{0}, QelWord{off ? 1u : 0u});
  };
  // Items are enabled first and then switched off by the conditions below. The order matters for
  // item 25, which is enabled here and disabled again for a read-only view.
  disable(20, false);
  disable(25, false);
  if (!view->readOnly && view->allowPictures && view->multiLine) {
    disable(26, false);
    disable(27, false);
  }
  if (canUndo < 1) disable(5, true);
  if (view->readOnly || (!IsClipboardFormatAvailable(CF_TEXT) && !IsClipboardFormatAvailable(CF_DIB))) disable(3, true);
  if (view->readOnly) disable(25, true);
  RichDisplay(MSG_DISPLAY_UPDATE, QelWord{DISPLAY_ADDR_GID}, QelWord{kEditMenuGid});
}

// Sends the spell service its stages in a fixed order: the text, begin, check, then continue with
// the piece to examine. The request and the text stay allocated after continue, because the
// request still points at the text.
void SpellCheck(DisplayObjectEvent* e) {
  RichView* view = RichViewOfObject(Obj(e));
  if (!view || !view->window) return;
  char* text = RichWholeText(view->window);
  if (!text) {
    RichSend(TOOL_CLASS_MSG, SVC_SPELL, RICH_SPELL_EMPTY);
    return;
  }
  auto* request = static_cast<RichSpellRequest*>(Mem_StdAlloc2(sizeof(RichSpellRequest), MEM_REQUIRED));
  RichSend(TOOL_CLASS_MSG, SVC_SPELL, RICH_SPELL_TEXT, text);
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  RichGetSelection(view->window, &request->selBegin, &request->selEnd);
  int32_t wordStart = 0;
  int32_t cut = length;
  // Without a selection, checking runs from the start of the word at the caret to the end of the
  // text. In "the cat sat" with the caret at 5, the walk back stops at the blank at 3 and
  // wordStart is 4. A caret at the very end starts from the last character, so the index stays
  // inside the text.
  if (request->selBegin == request->selEnd) {
    int32_t p = request->selBegin < length ? request->selBegin : length - 1;
    while (p >= 0 && text[p] != ' ' && text[p] != '\r') p--;
    wordStart = p + 1;
    if (request->selBegin == 0) request->atStart = 1;
  } else {
    // A selection made backwards, 12 to 4, gives wordStart 4 and cut 12. The cut is also limited
    // to the text length, which bounds the copy below.
    wordStart = request->selBegin < request->selEnd ? request->selBegin : request->selEnd;
    request->selection = 1;
    cut = request->selBegin < request->selEnd ? request->selEnd : request->selBegin;
    if (cut > length) cut = length;
  }
  request->wholeText = text;
  request->wordStart = wordStart;
  RichSend(TOOL_CLASS_MSG, SVC_SPELL, RICH_SPELL_BEGIN);
  request->window = view->window;
  request->object = e->object;
  request->zero36 = 0;
  request->afterStop = 0;
  RichSend(TOOL_CLASS_MSG, SVC_SPELL, RICH_SPELL_CHECK, request);
  // Finds out whether the piece follows a full stop, skipping blanks and returns. In "Done. next"
  // with wordStart 6, it steps over the blank at 5 and finds the stop at 4. At wordStart 0 there
  // is nothing before it and the answer is 0.
  int32_t p = wordStart - 1;
  while (p >= 0 && (text[p] == ' ' || text[p] == '\r')) p--;
  request->afterStop = p >= 0 && text[p] == '.' ? 1 : 0;
  // State 6 after the check ends the run here, and this is the only path on which the function
  // frees both blocks.
  if (request->state == 6) {
    Mem_Free2(text);
    Mem_Free2(request);
    return;
  }
  request->wholeLength = static_cast<uint32_t>(length);
  // The length falls to 0 when the caret follows a final blank, since wordStart then equals the
  // text length. The extra byte keeps the allocation from being empty.
  const int32_t n = cut > wordStart ? cut - wordStart : 0;
  request->fromWord = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(n) + 1, MEM_REQUIRED));
  std::memcpy(request->fromWord, text + wordStart, static_cast<size_t>(n));
  RichSend(TOOL_CLASS_MSG, SVC_SPELL, RICH_SPELL_CONTINUE, request);
}

}  // namespace

// Handles only events whose owner is this tool; all others pass with 0. Answers go back in the
// event's fields, and only the font event uses the return value.
extern "C" QelWord ToolObjNotifyHandler(uint32_t message, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (result) *result = TOOL_RC_PASS;
  if (nargs < 1 || !args) return 0;
  auto* e = reinterpret_cast<DisplayObjectEvent*>(args[0]);
  if (!e || e->ownerTool != RICH_TOOL_ID) return 0;
  RichView* view = nullptr;
  // Looks the view up on first use and keeps it. Until a case has called theView(), view is null,
  // so the call has to come before any use of view.
  auto theView = [&]() { return view ? view : (view = RichViewOfObject(Obj(e))); };
  switch (message) {
    case OBJ_MSG_CREATE: RichCreateViewWindow(e); break;
    case OBJ_MSG_DESTROY: if (e->window) DestroyWindow(e->window); break;
    case OBJ_MSG_APPEND_DATA: Append(e, false); break;
    case OBJ_MSG_REPLACE_DATA: Replace(e); break;
    case OBJ_MSG_CLEAR_DATA: Clear(e); break;
    case OBJ_MSG_EDIT_COPY: if (theView() && view->window) SendMessage(view->window, WM_COPY, 0, 0); break;
    case OBJ_MSG_EDIT_CUT: if (theView() && view->window) SendMessage(view->window, WM_CUT, 0, 0); break;
    case OBJ_MSG_EDIT_PASTE: if (theView() && view->window) SendMessage(view->window, WM_PASTE, 0, 0); break;
    case OBJ_MSG_EDIT_SELECT_ALL: if (theView() && view->window) SendMessage(view->window, PGM_SELECT_ALL, 1, 0); break;
    case OBJ_MSG_EDIT_UNDO:
      if (theView() && view->window && view->modified && SendMessage(view->window, PGM_CAN_UNDO, 0, 0) > 0)
        SendMessage(view->window, WM_UNDO, 0, 0);
      break;
    case OBJ_MSG_EXTRACT_DATA: Extract(e); break;
    case OBJ_MSG_SIZE_FROM_CHARS: RichSizeFromChars(e); break;
    case OBJ_MSG_UPDATE_MENU: UpdateMenu(e); break;
    case OBJ_MSG_SIZE:
      e->width = e->columns;
      e->height = e->rows;
      break;
    case OBJ_MSG_DATA_END: DataEnd(e); break;
    case OBJ_MSG_SAVE:
    case OBJ_MSG_SAVE_AS:
      // A plain save keeps the remembered fileName. Save-as replaces it before writing, with an
      // empty name if none was given, and a name too long for the field is cut.
      if (RichView* v = RichGetView(Obj(e))) {
        if (message == OBJ_MSG_SAVE_AS) {
          const char* name = static_cast<const char*>(e->data);
          std::snprintf(v->fileName, sizeof v->fileName, "%s", name ? name : "");
        }
        // A save that did not reach the file is reported and keeps the form.
        e->answer = RichSaveToFile(v, e, e->fileHandle) ? 1 : 0;
      }
      break;
    case OBJ_MSG_PRINT: RichPrintView(e); break;
    case OBJ_MSG_FILE_DEFAULTS:
      if (theView()) {
        RichFile(RICH_FILE_ADD_TYPE, e->fileHandle, QelWord{RichEntry_().textType});
        if (view->fileName[0]) RichFile(MSG_FILE_SET, e->fileHandle, QelWord{8}, view->fileName);
      }
      break;
    case OBJ_MSG_GET_DOC_NAME:
      // The name (at most 150 characters) stays within the caller's buffer:
      // its size is the event's length when the caller gives one.
      if (theView() && e->data) {
        // A given length of 40 allows 39 characters and the terminator; 0 or 200 falls back to 151
        // bytes.
        const size_t room = e->length != 0 && e->length < 151 ? e->length : 151;
        std::snprintf(static_cast<char*>(e->data), room, "%s", RichString(RICH_STR_DOCUMENT));
      }
      break;
    case OBJ_MSG_CAN_EDIT:
      // Goes by the tool's current view, not by the object named in the event, and leaves the
      // answer alone when that view is missing or static.
      if (RichTool().currentView && !RichTool().currentView->staticView) e->answer = 1;
      break;
    case OBJ_MSG_GET_SELECTION_MARKUP: SelectionText(e, true); break;
    case OBJ_MSG_QUERY_29: e->answer = 1; break;
    case OBJ_MSG_SET_FONT: return static_cast<QelWord>(SetFont(e));
    case OBJ_MSG_QUERY_32: e->answer = kAnswer19; break;
    // Drawing stays held at 0 until OBJ_MSG_DATA_END redraws and sets it back to 1.
    case OBJ_MSG_DATA_BEGIN: if (RichView* v = RichGetView(Obj(e))) v->drawMode = 0; break;
    case OBJ_MSG_SCROLL_END:
    case OBJ_MSG_SCROLL_START:
      if (theView() && view->window) {
        SendMessage(view->window, PGM_SET_CARET, message == OBJ_MSG_SCROLL_END ? PG_CARET_END : PG_CARET_TO, 0);
        RichScrollToCaret(view->window);
        SendMessage(view->window, PGM_UPDATE_SCROLLBARS, 0, 0);
      }
      break;
    case OBJ_MSG_GET_SELECTION_TEXT: SelectionText(e, false); break;
    case OBJ_MSG_SPELL_CHECK: SpellCheck(e); break;
    case OBJ_MSG_GET_LENGTH:
      // Without a view or window the length keeps its incoming value, though data and answer are
      // still set.
      if (theView() && view->window) e->length = static_cast<uint32_t>(RichTextLength(view->window));
      e->data = nullptr;
      e->answer = kAnswer19;
      break;
    case OBJ_MSG_REDRAW:
      if (theView() && view->window) {
        RichScrollToCaret(view->window);
        SendMessage(view->window, PGM_UPDATE_SCROLLBARS, 0, 0);
        InvalidateRect(view->window, nullptr, TRUE);
        UpdateWindow(view->window);
      }
      break;
    case OBJ_MSG_INSERT_PICTURE:
    case OBJ_MSG_BACKGROUND_PICTURE:
      if (theView() && view->window)
        SendMessage(view->window, WM_COMMAND, message == OBJ_MSG_INSERT_PICTURE ? kCmdInsertPicture : kCmdBackgroundPicture, 0);
      break;
    case OBJ_MSG_SET_OPTION_43:
      if (theView() && view->window) SendMessage(view->window, PGM_SET_PAR_OPTIONS, 1, (e->eventFlags & 4) ? 0x18000 : 0);
      break;
    case OBJ_MSG_IS_READ_ONLY: if (theView()) e->answer = view->readOnly; break;
    case OBJ_MSG_GET_QUOTE:
      if (theView()) {
        char* quoted = static_cast<char*>(e->data);
        RichQuoteSelection(view, &e->length, &quoted);
        e->data = quoted;
        // Kept for OBJ_MSG_TAKE_QUOTE_LENGTH, which hands the number out once and zeroes it; a
        // second take gives 0 unless another quote was made in between.
        RichEntry_().quoteLength = e->length;
      }
      break;
    case OBJ_MSG_FIND_TEXT:
      if (theView() && e->data) {
        const auto* request = static_cast<const RichFindRequest*>(e->data);
        e->answer = static_cast<QelWord>(RichFindInView(view, view->window, request->text, request->matchCase));
      }
      break;
    case OBJ_MSG_TAKE_QUOTE_LENGTH:
      e->length = RichEntry_().quoteLength;
      RichEntry_().quoteLength = 0;
      break;
    default: break;
  }
  return 0;
}
