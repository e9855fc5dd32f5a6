// Copy, cut and paste of a view: "QELMAIL" (the selection's markup with its
// pictures), CF_TEXT (the plain text with CR LF line ends) and, on paste
// only, CF_DIB (a bitmap that becomes a picture).
#include "clipboard.h"

#include <cstdio>
#include <cstring>

#include "exchange_strings.h"
#include "markup_reader.h"
#include "pictures.h"
#include "qel/file_util.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/wait_state.h"
#include "qellocale.h"
#include "rich_strings.h"
#include "rich_tool.h"
#include "text_insert.h"
#include "text_search.h"

namespace {

// A selection is cut only past kCopyWarnLength, but is then cut to kCopyMarkupLength: 32500
// characters are written whole, while 32701 become 32000 after a message. The limits apply to the
// markup alone; the plain text for CF_TEXT is copied in full.
constexpr uint32_t kCopyWarnLength = 32700;
constexpr uint32_t kCopyMarkupLength = 32000;
// Markup longer than this that has no binary section is counted by its raw length, without the
// work of stripping its tags.
constexpr uint32_t kVisibleCountLimit = 64000;
constexpr char kBinary[] = "<BINARY>";
constexpr char kBinaryEnd[] = "</BINARY>";

// Stays 0 until RichRegisterClipboardFormat has run, so copy and paste both call that before they
// use it.
UINT g_format;

// A selection's two ends can come in either order; the callers need a <= b, since b - a becomes an
// unsigned length.
void Normalize(int32_t* a, int32_t* b) {
  if (*a > *b) {
    const int32_t t = *a;
    *a = *b;
    *b = t;
  }
}

void LowMemory() {
  QEmsg(RichString(RICH_STR_NO_MARKUP), RichString(RICH_STR_TITLE), MB_ICONEXCLAMATION);
}

// The length of the markup in a clipboard block: the text before the first
// "<BINARY>" and the section through its "</BINARY>", or the string's
// length. Everything is looked for within the block's own size, never past
// it, whether or not the block ends with a zero.
uint32_t MarkupLengthIn(const char* data, size_t size, bool* hasBinary) {
  *hasBinary = false;
  // The search takes a signed 32-bit length, so a larger block is searched through its first
  // 0x7FFFFFFF bytes.
  const int32_t limit = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
  const char* binary = RichFindText(data, kBinary, limit);
  if (!binary) return static_cast<uint32_t>(strnlen(data, size));
  uint32_t length = static_cast<uint32_t>(binary - data);
  const int32_t rest = limit - static_cast<int32_t>(length);
  if (const char* end = RichFindText(binary, kBinaryEnd, rest)) {
    *hasBinary = true;
    // The offset of the end tag is counted from "<BINARY>", and the tag's own length is added
    // without its terminating zero. For "ab<BINARY>x</BINARY>" that is 2 + 9 + 9 = 20.
    length += static_cast<uint32_t>(end - binary) + sizeof kBinaryEnd - 1;
  }
  // When "<BINARY>" has no end tag, length still stops before it and hasBinary stays false, so the
  // unfinished section is left out and the text before it is handled as markup without pictures'
  // data.
  return length;
}

// Visible characters of pasted markup: what remains without its tags,
// before the binary section.
uint32_t PastedVisibleLength(const char* markup, uint32_t length) {
  const char* binary = RichFindText(markup, kBinary, static_cast<int32_t>(length));
  if (!binary && length > kVisibleCountLimit) return length;
  const uint32_t n = binary ? static_cast<uint32_t>(binary - markup) : length;
  char* stripped = StripHTML(markup, n);
  // When stripping fails, the unstripped length stands in. It counts the tags too, so it errs
  // towards refusing a paste.
  if (!stripped) return n;
  const uint32_t visible = static_cast<uint32_t>(std::strlen(stripped));
  Mem_Free2(stripped);
  return visible;
}

void Repaint(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

}  // namespace

// Windows returns the same id each time the same name is registered, so repeated calls do no harm
// and other processes using that name share the format.
void RichRegisterClipboardFormat() { g_format = RegisterClipboardFormat("QELMAIL"); }
UINT RichClipboardFormat() { return g_format; }

int RichCanPaste(HWND) { return IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(CF_DIB) ? 1 : 0; }

// Fetches the selected characters, lets WriteMarkup turn them into markup and copies the result
// into a movable block, the kind the clipboard takes. The caller owns the block until it hands it
// on. The current selection is read here again, so it must not change between a caller's own
// reading and this call.
HGLOBAL RichSelectionToMarkup(RichView* view, HWND window, uint32_t* outLength) {
  *outLength = 0;
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  Normalize(&a, &b);
  uint32_t n = static_cast<uint32_t>(b - a);
  if (n > kCopyWarnLength) {
    MessageBeep(MB_ICONEXCLAMATION);
    MessageBox(GetActiveWindow(), RichString(RICH_STR_TRUNCATED), RichString(RICH_STR_TITLE), MB_ICONHAND);
    n = kCopyMarkupLength;
  }
  auto* text = static_cast<char*>(Mem_StdAlloc2(n + 2, 0));
  if (!text) {
    LowMemory();
    return nullptr;
  }
  PgTextRequest r{a, static_cast<int32_t>(n), text};
  SendMessage(window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
  // The view is made the tool's current one while WriteMarkup runs, and the earlier one is put
  // back afterwards. If there was none, this view stays current.
  RichView* before = RichTool().currentView;
  RichTool().currentView = view;
  uint32_t length = 0;
  char* markup = WriteMarkup(view, window, text, n, &length, 1, a, 1);
  RichTool().currentView = before ? before : view;
  Mem_Free2(text);
  // The extra byte is the terminating zero. It comes from GMEM_ZEROINIT, since only length bytes
  // are copied in.
  HGLOBAL block = markup ? GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, length + 1) : nullptr;
  if (block) {
    std::memcpy(GlobalLock(block), markup, length);
    GlobalUnlock(block);
    *outLength = length;
  }
  Mem_Free2(markup);
  if (!block) LowMemory();
  return block;
}

// Works in two passes: the first counts the lone CRs to size the block, the second writes. Both
// must use the same test, or the block would not fit. "a\rb\r\nc" has 6 characters and one lone
// CR, so 8 bytes are allocated for 7 characters and the zero. A CR at the very end counts as lone.
HGLOBAL RichClipboardText(const char* text, uint32_t length) {
  const char* binary = RichFindText(text, kBinary, static_cast<int32_t>(length));
  const uint32_t n = binary ? static_cast<uint32_t>(binary - text) : length;
  uint32_t widened = 0;
  for (uint32_t i = 0; i < n; i++)
    if (text[i] == '\r' && (i + 1 >= n || text[i + 1] != '\n')) widened++;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, n + widened + 1);
  if (!block) return nullptr;
  auto* out = static_cast<char*>(GlobalLock(block));
  uint32_t o = 0;
  for (uint32_t i = 0; i < n; i++) {
    out[o++] = text[i];
    if (text[i] == '\r' && (i + 1 >= n || text[i + 1] != '\n')) out[o++] = '\n';
  }
  out[o] = 0;
  GlobalUnlock(block);
  return block;
}

// Paste uses this both to normalize line ends and to get a private, writable, zero-terminated
// copy. "a\r\nb" becomes "a\rb" with length 3. The text can only shrink, so length + 1 bytes are
// enough.
HGLOBAL RichJoinLineEnds(const char* text, uint32_t length, uint32_t* outLength) {
  *outLength = 0;
  const char* binary = RichFindText(text, kBinary, static_cast<int32_t>(length));
  const uint32_t n = binary ? static_cast<uint32_t>(binary - text) : length;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length + 1);
  if (!block) return nullptr;
  auto* out = static_cast<char*>(GlobalLock(block));
  uint32_t o = 0;
  for (uint32_t i = 0; i < n; i++) {
    out[o++] = text[i];
    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') i++;
  }
  // The binary section is copied byte for byte, because a CR LF pair in there may be picture data
  // and dropping a byte would damage it.
  std::memcpy(out + o, text + n, length - n);
  o += length - n;
  out[o] = 0;
  GlobalUnlock(block);
  *outLength = o;
  return block;
}

uint32_t RichCountPictures(RichView*, const char* markup, uint32_t length) {
  uint32_t count = 0;
  for (const char* p = markup; length > 0;) {
    const char* found = RichFindText(p, "<IMG ", static_cast<int32_t>(length));
    if (!found) break;
    count++;
    // The search resumes one character after the match, and length shrinks by the same distance so
    // that p + length keeps marking the end. In "<IMG a><IMG b>" the matches at 0 and 7 give 2.
    length -= static_cast<uint32_t>(found + 1 - p);
    p = found + 1;
  }
  return count;
}

// Locks the bitmap only while it is converted. The returned picture and *data then belong to the
// caller, who must free them or pass them on, as RichPaste does.
PackedDib* RichDibToPicture(RichView* view, HGLOBAL dib, uint8_t** data, uint32_t* length, int32_t* width,
                            int32_t* height) {
  *data = nullptr;
  *length = 0;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
  const size_t size = GlobalSize(dib);
  // The block must hold a whole BITMAPINFOHEADER before its fields are read; anything shorter is
  // turned down.
  if (!bytes || size < sizeof(BITMAPINFOHEADER)) {
    if (bytes) GlobalUnlock(dib);
    return nullptr;
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes, sizeof header);
  *width = header.biWidth;
  *height = header.biHeight;
  // A DIB stored top-down has a negative height, so the sign is dropped before clamping: -480 is
  // clamped and converted as 480.
  int32_t w = header.biWidth, h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  ClampPictureSize(view, &w, &h);
  ZiqshowPlayer* player = nullptr;
  PackedDib* picture = ConvertImageToZiq(bytes, static_cast<uint32_t>(size), data, length, &player, 0, w, h);
  // The conversion may also hand back a player. Only the picture and its data are wanted here, so
  // the player is destroyed at once.
  if (player) ZiqshowDestroy(player);
  GlobalUnlock(dib);
  return picture;
}

void RichCopy(HWND window, int cut) {
  RichView* view = RichViewOfWindow(window);
  if (!view) return;
  int32_t a = 0, b = 0;
  RichGetSelection(window, &a, &b);
  Normalize(&a, &b);
  // With nothing selected, what is already on the clipboard stays there.
  if (a == b) return;
  RichRegisterClipboardFormat();
  uint32_t markupLength = 0;
  HGLOBAL markup = RichSelectionToMarkup(view, window, &markupLength);

  // Both formats are prepared before the clipboard is opened, so it is held only while they are
  // handed over. Either one may fail and the other is still offered.
  HGLOBAL plain = nullptr;
  const uint32_t n = static_cast<uint32_t>(b - a);
  if (HGLOBAL temp = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n + 1)) {
    auto* text = static_cast<char*>(GlobalLock(temp));
    PgTextRequest r{a, static_cast<int32_t>(n), text};
    SendMessage(window, PGM_COPY_TEXT, 0, reinterpret_cast<LPARAM>(&r));
    text[n] = 0;
    plain = RichClipboardText(text, n);
    GlobalUnlock(temp);
    GlobalFree(temp);
  }
  if (OpenClipboard(window)) {
    EmptyClipboard();
    // Once SetClipboardData succeeds, the system owns the block and it must not be freed here.
    // When the clipboard cannot be opened, both blocks are still ours, hence the frees in the
    // other branch.
    if (plain) SetClipboardData(CF_TEXT, plain);
    if (markup) SetClipboardData(g_format, markup);
    CloseClipboard();
  } else {
    if (plain) GlobalFree(plain);
    if (markup) GlobalFree(markup);
  }
  if (cut && !view->readOnly) {
    SendMessage(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(""));
    Repaint(window);
  }
}

void RichPaste(HWND window) {
  RichView* view = RichViewOfWindow(window);
  if (!view || view->readOnly) return;
  const int32_t limit = RichTextLimit(view);
  // Each line counts as one more character towards the limit, on top of the text itself.
  const int32_t inUse = RichTextLength(window) + static_cast<int32_t>(SendMessage(window, EM_GETLINECOUNT, 0, 0));
  if (inUse >= limit) {
    QEmsg(RichString(RICH_STR_PASTE_FULL), RichString(RICH_STR_TITLE), MB_ICONEXCLAMATION);
    return;
  }
  TurnWaitOn();
  if (!OpenClipboard(window)) {
    TurnWaitOff();
    return;
  }
  RichRegisterClipboardFormat();
  bool isMarkup = true;
  // Markup is preferred to plain text, because it keeps pictures and formatting. A bitmap is tried
  // only when neither is there.
  HGLOBAL data = GetClipboardData(g_format);
  if (!data) {
    data = GetClipboardData(CF_TEXT);
    isMarkup = false;
  }
  if (!data) {
    HGLOBAL dib = GetClipboardData(CF_DIB);
    uint8_t* ziq = nullptr;
    uint32_t ziqLength = 0;
    int32_t width = 0, height = 0;
    PackedDib* picture = dib ? RichDibToPicture(view, dib, &ziq, &ziqLength, &width, &height) : nullptr;
    if (picture) {
      SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
      SendMessage(window, PGM_PREPARE_UNDO, 12, 0);
      // The insertion takes picture and data only when it makes the entry.
      if (!RichInsertWholePicture(view, window, "Untitled", width, height, picture, ziq, ziqLength, nullptr, nullptr,
                                  1)) {
        Mem_EasyFree2(picture);
        Mem_Free2(ziq);
      }
      view->modified = 1;
      Repaint(window);
      SendMessage(window, PGM_SET_UNDO_RECORDING, 1, 0);
    } else {
      Mem_Free2(ziq);
    }
    TurnWaitOff();
    CloseClipboard();
    return;
  }

  const auto* locked = static_cast<const char*>(GlobalLock(data));
  // GlobalSize can be larger than what was stored, so it serves as a bound for finding the real
  // length, not as the length.
  const size_t size = locked ? GlobalSize(data) : 0;
  bool hasBinary = false;
  const uint32_t length =
      !locked ? 0 : isMarkup ? MarkupLengthIn(locked, size, &hasBinary) : static_cast<uint32_t>(strnlen(locked, size));
  // Stays set for the whole insertion; each way out from here on must set it back to 0.
  view->insertDepth = 1;
  SendMessage(window, EM_EMPTYUNDOBUFFER, 0, 0);
  uint32_t copyLength = 0;
  // The clipboard's block may be neither changed nor freed, while the steps below edit the text in
  // place. They work on this copy, which is freed at the end.
  HGLOBAL copy = locked ? RichJoinLineEnds(locked, length, &copyLength) : nullptr;
  if (locked) GlobalUnlock(data);
  auto* text = copy ? static_cast<char*>(GlobalLock(copy)) : nullptr;
  if (text) {
    const uint32_t visible = isMarkup ? PastedVisibleLength(text, copyLength) : copyLength;
    const uint32_t pictures = isMarkup ? RichCountPictures(view, text, copyLength) : 0;
    // The sum is made in 64 bits so it cannot wrap. With a limit of 1000 and 990 in use, 10
    // visible characters still fit; 20 are refused and the message names the 10 that are left.
    if (inUse + static_cast<int64_t>(visible) > limit) {
      TurnWaitOff();
      char message[256];
      std::snprintf(message, sizeof message, RichString(RICH_STR_PASTE_TOO_MUCH), static_cast<long>(limit - inUse));
      QEmsg(message, RichString(RICH_STR_TITLE), MB_ICONEXCLAMATION);
      CloseClipboard();
      view->insertDepth = 0;
      GlobalUnlock(copy);
      GlobalFree(copy);
      return;
    }
    if (!QellocaleIsTextAllowed(text, view->inputScript)) {
      MessageBeep(MB_ICONEXCLAMATION);
      MessageBox(nullptr, RichString(RICH_STR_NOT_ALLOWED), RichString(RICH_STR_TITLE), MB_ICONHAND);
    } else {
      SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
      // Each picture adds two to the amount announced: 100 visible characters with 3 pictures give
      // 106.
      SendMessage(window, PGM_PREPARE_UNDO, 7, visible + 2 * pictures);
      uint32_t n = copyLength;
      if (isMarkup) {
        view->insertingMarkup = 1;
        if (!view->multiLine) RichFirstLineOnly(text, &n);
        if (hasBinary) {
          RichInsertMarkupWithBinary(view, text, n, 0);
        } else {
          AppendMarkup(view, window, text, n, 0, 0);
          // AppendMarkup can leave text pending, so the flush completes the insertion.
          FlushPendingMarkup(view);
        }
      } else {
        RichDelToReturn(text, n);
        // The length is measured again after RichDelToReturn has worked on the text, still bounded
        // by the old one.
        n = static_cast<uint32_t>(strnlen(text, n));
        if (!view->multiLine) RichFirstLineOnly(text, &n);
        // EM_REPLACESEL takes no length, so the cut made for a single-line view counts only once a
        // zero marks it. The copy has a byte to spare for n == copyLength.
        text[n] = 0;
        SendMessage(window, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
      }
      SendMessage(window, PGM_SET_UNDO_RECORDING, 1, 0);
      if (view->lastInsertEnd > 0) SendMessage(window, PGM_SET_CARET, PG_CARET_TO, view->lastInsertEnd);
      RichScrollToCaret(window);
      SendMessage(window, PGM_UPDATE_SCROLLBARS, 0, 0);
      Repaint(window);
      view->modified = 1;
    }
    // Anything still pending is dropped, with pointer, length and capacity cleared together, so
    // that the next insertion does not continue this one's text.
    if (view->pendingMarkup) {
      Mem_Free2(view->pendingMarkup);
      view->pendingMarkup = nullptr;
      view->pendingMarkupLength = 0;
      view->pendingMarkupCapacity = 0;
    }
    GlobalUnlock(copy);
  }
  view->insertDepth = 0;
  if (copy) GlobalFree(copy);
  TurnWaitOff();
  CloseClipboard();
}
