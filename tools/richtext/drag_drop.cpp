// The drag manager's handlers of a view window: while a drag passes over it
// the view accepts text, markup and pictures; a drop inserts the first
// flavour it can take, and a selection dragged inside its own window moves
// (or, with Ctrl, is copied).
#include <cstdio>
#include <cstring>
#include <utility>

#include "clipboard.h"
#include "markup_reader.h"
#include "qel/mem.h"
#include "rich_tool.h"

namespace {

// These flavours decide whether a passing drag is accepted; kPictures and kTexts decide what a
// drop can insert. A new flavour has to be entered here as well as in one of those two.
constexpr QelFlavor kTracked[] = {QELMOVE_FLAVOR('Z', 'I', 'Q', 'f'), QELMOVE_FLAVOR('B', 'M', 'P', ' '),
                                  QELMOVE_FLAVOR('G', 'I', 'F', 'f'), QELMOVE_FLAVOR('H', 'T', 'M', 'L'),
                                  QELMOVE_FLAVOR('J', 'P', 'E', 'G'), QELMOVE_FLAVOR('P', 'C', 'X', ' '),
                                  QELMOVE_FLAVOR('T', 'E', 'X', 'T')};
constexpr QelFlavor kPictures[] = {QELMOVE_FLAVOR('Z', 'I', 'Q', 'f'), QELMOVE_FLAVOR('B', 'M', 'P', ' '),
                                   QELMOVE_FLAVOR('G', 'I', 'F', 'f'), QELMOVE_FLAVOR('G', 'R', 'P', 'H'),
                                   QELMOVE_FLAVOR('J', 'P', 'E', 'G'), QELMOVE_FLAVOR('P', 'C', 'X', ' '),
                                   QELMOVE_FLAVOR('T', 'R', 'G', 'A')};
constexpr QelFlavor kTexts[] = {QELMOVE_FLAVOR('H', 'T', 'M', 'L'), QELMOVE_FLAVOR('T', 'E', 'X', 'T')};
// The most bytes handed to AppendMarkup at once from dragged data: 70000 bytes go in as 32000,
// 32000 and 6000.
constexpr uint32_t kPiece = 32000;
// Flavour data larger than any view can hold is not fetched.
constexpr int32_t kMaxFlavorData = 16 * 1024 * 1024;
constexpr uint32_t kStartedHere = QELMOVE_ATTR_IN_SENDER_WINDOW;

template <size_t N>
bool Listed(const QelFlavor (&list)[N], QelFlavor f) {
  for (QelFlavor l : list)
    if (l == f) return true;
  return false;
}

// The high bit of GetAsyncKeyState is set while the key is down. It is read anew at each call, so
// the cursor follows Ctrl during the drag and the drop goes by its state at that moment.
bool IsMove(uint32_t attributes) { return (attributes & kStartedHere) && !(GetAsyncKeyState(VK_CONTROL) & 0x8000); }

// Appends and flushes at once, so one piece has been worked off before the next is added.
void Insert(RichView* view, HWND window, const char* text, uint32_t length) {
  AppendMarkup(view, window, text, length, 0, 0);
  FlushPendingMarkup(view);
}

void InsertPieces(RichView* view, HWND window, const char* data, uint32_t length) {
  for (uint32_t at = 0; at < length; at += kPiece)
    Insert(view, window, data + at, length - at < kPiece ? length - at : kPiece);
}

// The cursor position is in screen coordinates and must be made relative to the window first.
// PgPoint takes the vertical coordinate before the horizontal one. The result can be negative,
// which RichDragReceive treats as the end of the text.
int32_t CharacterUnderCursor(HWND window) {
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  PgPoint at{p.y, p.x};
  return pgPtToChar(RichEngineOf(window), &at);
}

// A dropped picture framed as markup with a binary part, fed in pieces.
void InsertPicture(RichView* view, HWND window, const char* data, uint32_t size, int32_t right, int32_t bottom) {
  char frame[256];
  std::snprintf(frame, sizeof frame,
                "<HTML><IMG SRC=\"Untitled\" ID=\"DROP\" width=\"%ld\" height=\"%ld\" border=\"3\" align=\"center\" "
                "datasize=\"%ld\"></HTML>",
                static_cast<long>(right), static_cast<long>(bottom), static_cast<long>(size));
  // The IMG tag goes in first, so that its picture entry exists when the bytes arrive. The ID
  // "DROP" in both tags ties the part to that entry.
  Insert(view, window, frame, static_cast<uint32_t>(std::strlen(frame)));
  std::snprintf(frame, sizeof frame, "<BINARY><DATA ID=\"DROP\" SIZE=\"%ld\">", static_cast<long>(size));
  Insert(view, window, frame, static_cast<uint32_t>(std::strlen(frame)));
  SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
  SendMessage(window, EM_EMPTYUNDOBUFFER, 0, 0);
  InsertPieces(view, window, data, size);
  // 16 is the length of the two closing tags, 7 + 9. They end the part that the second frame
  // opened.
  Insert(view, window, "</DATA></BINARY>", 16);
}

}  // namespace

int RichPictureSize(const uint8_t* data, uint32_t length, int32_t* right, int32_t* bottom) {
  *right = *bottom = 0;
  ZiqshowInfo info{};
  // The size field is filled in before the call, as it tells the player which structure it is
  // given. A result of 0 means success.
  info.size = sizeof info;
  if (!data || ZiqshowGetInfo(data, length, &info) != 0) return 0;
  *right = info.right;
  *bottom = info.bottom;
  return 1;
}

// Accepts the drag as soon as one flavour of one item is in kTracked, then sets the cursor that
// shows whether a drop would move or copy. It only looks at the types on offer and fetches no
// data.
int32_t RichDragTracking(uint32_t message, HWND window, void*, QelDragRef drag) {
  RichView* view = RichViewOfWindow(window);
  if (!view || !view->object) return QELMOVE_REFUSED;
  uint32_t attributes = 0;
  uint16_t items = 0;
  if (GetDragAttributes(drag, &attributes) != QELMOVE_OK || CountDragItems(drag, &items) != QELMOVE_OK)
    return QELMOVE_REFUSED;
  bool accepted = false;
  // The drag manager numbers items and flavours from 1. Both loops stop at the first match, so
  // leaving through a break means nothing was accepted.
  for (uint16_t i = 1; i <= items && !accepted; i++) {
    QelDragItem item = 0;
    uint16_t flavors = 0;
    if (GetDragItemReferenceNumber(drag, i, &item) != QELMOVE_OK) break;
    if (CountDragItemFlavors(drag, item, &flavors) != QELMOVE_OK) break;
    for (uint16_t f = 1; f <= flavors && !accepted; f++) {
      QelFlavor type = 0;
      if (GetFlavorType(drag, item, f, &type) != QELMOVE_OK) break;
      accepted = Listed(kTracked, type);
    }
  }
  if (!accepted) return QELMOVE_REFUSED;
  const bool move = IsMove(attributes);
  // On entering and while inside, the view's object is asked as well, and an answer of 0 refuses
  // the drag. Other messages skip the question.
  if ((message == QELMOVE_TRACK_ENTER || message == QELMOVE_TRACK_WITHIN) &&
      !RichDisplay(MSG_DISPLAY_GET_VALUE, QelWord{DISPLAY_ADDR_OBJECT}, view->object, QelWord{0}, QelWord{0},
                   QelWord{39}))
    return QELMOVE_REFUSED;
  HCURSOR cursor = LoadCursor(RichTool().module, move ? "movecur" : "copycur");
  // If the module's own cursor cannot be loaded, the standard arrow is shown.
  SetCursor(cursor ? cursor : LoadCursor(nullptr, IDC_ARROW));
  return QELMOVE_OK;
}

// Settles the place of the drop, then tries the items' flavours in the order the drag lists them
// until one is inserted. A flavour that is too large, cannot be fetched or is in neither list is
// passed over. A read-only view reports success but takes nothing.
int32_t RichDragReceive(HWND window, void* reference, QelDragRef drag) {
  QelWord object = reinterpret_cast<QelWord>(reference);
  if (!object) object = RichDisplay(MSG_DISPLAY_OBJECT_FROM_WINDOW, QelWord{DISPLAY_ADDR_NONE}, QelWordOf(window));
  if (!object) return QELMOVE_NO_OBJECT;
  RichView* view = RichGetView(object);
  if (!view || view->readOnly) return QELMOVE_OK;
  uint32_t attributes = 0;
  uint16_t items = 0;
  GetDragAttributes(drag, &attributes);
  CountDragItems(drag, &items);
  SetForegroundWindow(window);
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  if (a > b) std::swap(a, b);
  const int32_t at = CharacterUnderCursor(window);
  // A drop from this window onto its own selection does nothing, edges included: with 10 to 20
  // selected, drops at 10, 15 and 20 are all ignored, with or without Ctrl.
  if ((attributes & kStartedHere) && at >= a && at <= b) return QELMOVE_OK;
  const int32_t dropAt = at < 0 ? RichTextLength(window) : at;
  // Recording is switched off here and on again at the end, so a return added in between would
  // have to switch it on too. Emptying the buffer means edits made before the drop can no longer
  // be undone.
  SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
  SendMessage(window, EM_EMPTYUNDOBUFFER, 0, 0);
  // A move deletes the dragged text now when the drop lies before it, else
  // after the insertion (its place is then unchanged).
  const bool move = IsMove(attributes);
  bool deleteAfter = false;
  int32_t caret = dropAt;
  if (move && a != b) {
    // With 10 to 20 selected, a drop at 4 lies before the deleted text, so 4 still names the same
    // place afterwards. For a drop at 30, deleting first would shift the target to 20, so the
    // deletion waits.
    if (dropAt < a) {
      SendMessage(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(""));
    } else {
      deleteAfter = true;
    }
  }
  // Equal ends make a bare caret, so the insertion replaces nothing.
  PgSelect here{caret, caret};
  SendMessage(window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&here));

  bool inserted = false;
  bool failed = false;
  for (uint16_t i = 1; i <= items && !inserted && !failed; i++) {
    QelDragItem item = 0;
    uint16_t flavors = 0;
    if (GetDragItemReferenceNumber(drag, i, &item) != QELMOVE_OK ||
        CountDragItemFlavors(drag, item, &flavors) != QELMOVE_OK)
      break;
    for (uint16_t f = 1; f <= flavors && !inserted; f++) {
      QelFlavor type = 0;
      int32_t size = 0;
      if (GetFlavorType(drag, item, f, &type) != QELMOVE_OK || GetFlavorDataSize(drag, item, type, &size) != QELMOVE_OK) {
        // A failing query about a flavour ends the whole drop, the remaining items included.
        failed = true;
        break;
      }
      // The size the drag states is checked before anything is taken.
      if (size <= 0 || size > kMaxFlavorData) continue;
      auto* buffer = static_cast<char*>(Mem_StdAlloc2(static_cast<size_t>(size) + 1, 0));
      if (!buffer) continue;
      int32_t got = size;
      // The fetch can report a different count. A failure or a count outside the buffer becomes 0,
      // which fits neither branch below, so the buffer is freed and the next flavour is tried.
      if (GetFlavorData(drag, item, type, buffer, &got, 0) != QELMOVE_OK || got < 0 || got > size) got = 0;
      if (got > 0 && Listed(kPictures, type)) {
        RECT bounds{};
        // The bounds themselves are not used; only a failure matters, and it ends the drop. The
        // buffer must be freed here because the break skips the free below.
        if (GetDragItemBounds(drag, item, &bounds) != QELMOVE_OK) {
          Mem_Free2(buffer);
          failed = true;
          break;
        }
        int32_t right = 0, bottom = 0;
        // For data the player cannot describe, both sizes stay 0 and go into the picture's tag as
        // they are.
        RichPictureSize(reinterpret_cast<const uint8_t*>(buffer), static_cast<uint32_t>(got), &right, &bottom);
        InsertPicture(view, window, buffer, static_cast<uint32_t>(got), right, bottom);
        inserted = true;
      } else if (got > 0 && Listed(kTexts, type)) {
        SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
        SendMessage(window, EM_EMPTYUNDOBUFFER, 0, 0);
        InsertPieces(view, window, buffer, static_cast<uint32_t>(got));
        inserted = true;
      }
      if (inserted && !view->staticView) view->modified = 1;
      Mem_Free2(buffer);
    }
  }
  if (deleteAfter) {
    PgSelect dragged{a, b};
    SendMessage(window, PGM_SET_SELECTION, 0, reinterpret_cast<LPARAM>(&dragged));
    SendMessage(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(""));
  }
  SendMessage(window, PGM_SET_UNDO_RECORDING, 1, 0);
  return QELMOVE_OK;
}
