// The member's rich-text preferences (record 20-0-137) and how a view takes
// them: styles, colours, page colour, face and size. The record is read
// within its stored length: a short record or a face without its zero gives
// only the fields it holds.
#include <cstring>

#include "qel/database.h"
#include "qel/mem.h"
#include "rich_tool.h"
#include "style_setters.h"

namespace {

// Holds the member's preference record in the shared entry state and puts its fields into views.
// The values below are byte offsets into that record, read through RichPrefWord and RichPrefFace.
// RichReadPrefs has to come before RichApplyPrefs and RichApplyPrefColors, which do nothing while
// no record is held. RichApplyPrefs covers the whole record, once for a view unless forced, while
// RichApplyPrefColors handles only underline and text colour.
enum : uint32_t {
  kPrefBold = 0,
  kPrefUnderline = 4,
  kPrefItalic = 8,
  kPrefTextColor = 12,
  kPrefBackColor = 16,
  kPrefPageColor = 20,
  kPrefPointSize = 24,
  kPrefFace = 28,
};

void SetStyleAtSelection(RichView* view, uint32_t bit) {
  // The engine toggles a bit over the selection: set it only where it is off.
  LOGFONT lf{};
  SendMessage(view->window, PGM_GET_FONT, 0, reinterpret_cast<LPARAM>(&lf));
  // A bit that is neither bold nor italic is answered from the underline field, so a further style
  // would need its own branch here.
  const bool on = bit == RICH_STYLE_BOLD ? lf.lfWeight >= FW_BOLD
                  : bit == RICH_STYLE_ITALIC ? lf.lfItalic != 0
                                             : lf.lfUnderline != 0;
  if (!on) SendMessage(view->window, PGM_SET_STYLE_BITS, 1, bit);
}

}  // namespace

void RichFreePrefs() {
  RichEntryState& s = RichEntry_();
  Mem_Free2(s.prefs);
  // Pointer and length are cleared together, so the readers find no record instead of freed
  // memory.
  s.prefs = nullptr;
  s.prefsLength = 0;
}

void RichReadPrefs() {
  RichFreePrefs();
  RichEntryState& s = RichEntry_();
  uint16_t length = 0;
  void* record = DB_GetDataAndLength(GID_RICH_PREFS, nullptr, &length, "r_pref");
  // The entry state takes over the block until RichFreePrefs. An empty record is not kept, so a
  // non-null prefs has at least one byte.
  if (record && length > 0) {
    s.prefs = static_cast<uint8_t*>(record);
    s.prefsLength = length;
  } else {
    Mem_Free2(record);
  }
}

bool RichPrefWord(uint32_t offset, uint32_t* value) {
  const RichEntryState& s = RichEntry_();
  // All four bytes must lie inside the record: the page colour at offset 20 needs a length of 24
  // or more. On false *value is untouched, so callers set their own default first.
  if (!s.prefs || offset + 4 > s.prefsLength) return false;
  const uint8_t* b = s.prefs + offset;  // big-endian
  *value = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return true;
}

const char* RichPrefFace(char* buffer, size_t size) {
  const RichEntryState& s = RichEntry_();
  buffer[0] = 0;
  if (!s.prefs || s.prefsLength <= kPrefFace || size == 0) return buffer;
  size_t n = 0;
  // Copying ends at the record's end, at a zero byte, or with one place left for the terminator: a
  // 32-byte buffer takes at most 31 characters.
  while (kPrefFace + n < s.prefsLength && s.prefs[kPrefFace + n] != 0 && n + 1 < size) {
    buffer[n] = static_cast<char>(s.prefs[kPrefFace + n]);
    n++;
  }
  buffer[n] = 0;
  return buffer;
}

COLORREF RichPrefPageColor(RichView*) {
  uint32_t colour = 0;
  if (RichPrefWord(kPrefPageColor, &colour)) return colour;
  return GetSysColor(COLOR_WINDOW);
}

void RichApplyPrefs(RichView* view, HWND window, int force, int refresh) {
  if (!view || view->staticView || view->readOnly) return;
  if (!force && view->prefsApplied) return;
  if (!RichEntry_().prefs) return;
  if (window) {
    // Only a call with a window marks the view as done, so a call without one doesn't keep a later
    // unforced call from running.
    view->prefsApplied = 1;
    SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
  }
  struct Toggle {
    uint32_t offset;
    uint32_t RichView::*flag;
    uint32_t bit;
  };
  const Toggle toggles[] = {{kPrefBold, &RichView::boldOn, RICH_STYLE_BOLD},
                            {kPrefItalic, &RichView::italicOn, RICH_STYLE_ITALIC},
                            {kPrefUnderline, &RichView::underlineOn, RICH_STYLE_UNDERLINE}};
  for (const Toggle& t : toggles) {
    uint32_t on = 0;
    // Only the exact value 1 turns a style on, and a flag that is already set is skipped. Nothing
    // in this loop turns a style off.
    if (RichPrefWord(t.offset, &on) && on == 1 && view->*t.flag == 0) {
      view->*t.flag = 1;
      if (window) SetStyleAtSelection(view, t.bit);
    }
  }
  uint32_t colour = 0;
  if (RichPrefWord(kPrefTextColor, &colour)) {
    view->textColor = colour;
    if (window) {
      view->textColorSet = 1;
      SendMessage(window, PGM_SET_TEXT_COLOR, 0, colour);
    }
  }
  if (RichPrefWord(kPrefBackColor, &colour)) {
    view->textBackColor = colour;
    if (window && view->allowTextBackColor) {
      view->textBackColorSet = 1;
      SendMessage(window, PGM_SET_BACK_COLOR, 0, colour);
    }
  }
  // pageColorSet lets the page colour in once, so even a forced call does not replace a colour set
  // earlier.
  if (!view->pageColorSet && view->allowBackColor && view->multiLine && RichPrefWord(kPrefPageColor, &colour)) {
    view->pageColorSet = 1;
    view->pageColor = colour;
    SendMessage(view->window, PGM_SET_PAGE_COLOR, 1, colour);
  }
  if (window) {
    const PgRef ref = RichEngineOf(window);
    char face[LF_FACESIZE];
    RichPrefFace(face, sizeof face);
    if (ref && face[0]) pgSetFontByName(ref, RichFontInstalled(face) ? face : "Arial", nullptr, 0);
    uint32_t size = 0;
    if (ref && view->allowFont && RichPrefWord(kPrefPointSize, &size) && size > 0 && size < 400) {
      PgStyle style{}, mask{};
      pgInitStyleMask(&mask, 0);
      // The engine takes sizes with 16 fraction bits: 12 points becomes 12 << 16 = 786432. The
      // nonzero mask field limits the change to the size.
      style.point = static_cast<int32_t>(size) << 16;
      mask.point = 1;
      pgSetStyleInfo(ref, nullptr, &style, &mask, 0);
    }
    SendMessage(window, PGM_SET_UNDO_RECORDING, 1, 0);
  }
  (void)refresh;  // the toolbar's state follows with the view commands
}

void RichApplyPrefColors(RichView* view) {
  if (!view || view->staticView || !RichEntry_().prefs || !view->window) return;
  HWND window = view->window;
  SendMessage(window, PGM_SET_UNDO_RECORDING, 0, 0);
  uint32_t underline = 0;
  if (RichPrefWord(kPrefUnderline, &underline)) {
    if (underline == 1) {
      // The two values differ in reach: 1 acts at the selection, 0 clears the underline over the
      // whole text, and other values change nothing.
      SetStyleAtSelection(view, RICH_STYLE_UNDERLINE);
    } else if (underline == 0) {
      RichSetStyleFlag(window, RICH_STYLE_UNDERLINE, 0, 0, RichTextLength(window));
    }
  }
  uint32_t colour = 0;
  if (RichPrefWord(kPrefTextColor, &colour)) {
    view->textColor = colour;
    view->textColorSet = 1;
    SendMessage(window, PGM_SET_TEXT_COLOR, 1, colour);
  }
}
