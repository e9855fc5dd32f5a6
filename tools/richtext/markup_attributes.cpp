// Tags with attributes and the picture entries they make.
#include "markup_attributes.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "embed_entries.h"
#include "fonts.h"
#include "markup_tags.h"
#include "pending_style.h"
#include "pictures.h"
#include "qel/mem.h"
#include "qellocale.h"
#include "rich_tool.h"
#include "style_setters.h"
#include "view_commands.h"

namespace {

// SVC_DISPLAY message through which a read-only form keeps the text shown.
constexpr uint16_t kDisplayKeepText = 356;
// Sizes IMG and EMBED accept; anything else is the default.
constexpr int32_t kMaxPictureSide = 32000;
// A stored name holds at most 255 characters plus its zero.
constexpr size_t kNameSlot = 256;
// Counted without the zero; longer IDs are cut by the precision in the "%.*s" copies.
constexpr size_t kIdLength = 11;

// Both strings are heap copies owned by the table. A null value marks an item that had no value in
// the tag.
struct Attribute {
  char* name;
  char* value;
};
// One table shared by the whole file. The next SplitAttributes or FreeAttributes releases its
// strings, so a tag reader must finish with what FindAttribute gave it before either runs.
Attribute g_attributes[kMaxAttributes];

// Copies n characters without looking for a zero, so the caller must know that n are readable.
// Answers null when the allocation fails.
char* CopyRange(const char* from, size_t n) {
  auto* copy = static_cast<char*>(Mem_StdAlloc2(n + 1, 0));
  if (!copy) return nullptr;
  std::memcpy(copy, from, n);
  copy[n] = 0;
  return copy;
}

// Zero counts as an end, so a scan for the end of a bare value stops at the end of the string.
bool Ends(char ch) { return ch == 0 || ch == ' ' || ch == '"' || ch == '>'; }

// The value at p: quoted to the next '"' or '>', bare to a space, '"' or '>'.
size_t ValueLength(const char* p, bool* quoted) {
  *quoted = *p == '"';
  const char* q = *quoted ? p + 1 : p;
  const char* e = q;
  if (*quoted) {
    while (*e && *e != '"' && *e != '>') e++;
  } else {
    while (!Ends(*e)) e++;
  }
  // The length leaves out the opening quote: for "ab" in quotes it is 2. Callers therefore copy
  // from p + 1 and step one character further when quoted is set.
  return static_cast<size_t>(e - q);
}

// Does nothing for a static or an editable view. The text goes with its length, without the zero.
void SendKeep(RichView* view, const char* text) {
  if (view->staticView || !view->readOnly) return;
  RichSend(TOOL_CLASS_MSG, SVC_DISPLAY, kDisplayKeepText, QelWord{16}, view->object, QelWord{0},
           QelWord{std::strlen(text)}, text);
}

int Hex(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The value's number as IMG and EMBED read it (at most 64 characters).
int32_t PictureNumber(const char* value, bool* present) {
  *present = value != nullptr;
  if (!value) return 0;
  // The value may point into the tag itself, where an opening quote is still in front of the
  // digits.
  if (*value == '"') value++;
  int64_t n = 0;
  for (int k = 0; k < 64 && *value >= '0' && *value <= '9'; k++, value++) {
    n = n * 10 + (*value - '0');
    // Clamping after each digit keeps the product within 64 bits and the result within 32.
    // "4294967297" gives 2147483647, which SideOk then refuses, instead of wrapping round to 1.
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  }
  return static_cast<int32_t>(n);
}

// The link style of links read from markup (on the pending style).
void BeginLinkStyle(TagCall& c, int underline) {
  RichView* v = c.view;
  SetPendingTextColor(v, c.engine, v->linkColor);
  // Forgets the colour ReadFontTag last set, so that a later FONT naming that same colour is
  // applied again over the link colour.
  v->lastColor = -1;
  if (underline) SetPendingWord(v, c.engine, PG_STYLE_UNDERLINE, 1);
  // Callers make the link entry before this, because nextEmbedId is read here as that entry's
  // code. The same number must reach RichSetLinkUrl, or the styled text and the address would not
  // belong together.
  const int32_t code = static_cast<int32_t>(v->nextEmbedId);
  SetPendingWord(v, c.engine, 30, static_cast<int16_t>(code));
  RichTool().linkStyleFlag = 1;
  RichAssignLinkCode(v, code);
  v->linkStylePending = 1;
}

// The colour in use before the link is not kept. The text goes to the view's own textColor when
// the view is editable and has one set, otherwise to the system window text colour.
void EndLinkStyle(TagCall& c) {
  RichView* v = c.view;
  if (v->readOnly) {
    SetPendingTextColor(v, c.engine, GetSysColor(COLOR_WINDOWTEXT));
  } else if (v->textColorSet) {
    SetPendingTextColor(v, c.engine, v->textColor);
  } else {
    SetPendingTextColor(v, c.engine, GetSysColor(COLOR_WINDOWTEXT));
  }
  SetPendingWord(v, c.engine, PG_STYLE_UNDERLINE, 0);
  // Word 30 is the link code; zero means the text that follows is in no link.
  SetPendingWord(v, c.engine, 30, 0);
  v->lastColor = -1;
}

// Compares just the leading letters, since the value may run on into the rest of the tag. The -1
// for a missing or unknown word tells AddPicture to leave the paragraph's alignment alone.
int32_t ParseAlign(const char* value) {
  if (!value) return -1;
  if (*value == '"') value++;
  if (strncasecmp(value, "left", 4) == 0) return 0;
  if (strncasecmp(value, "right", 5) == 0) return 2;
  if (strncasecmp(value, "center", 6) == 0) return 1;
  return -1;
}

// The name after the last backslash, at most 255 characters.
void BaseName(const char* source, char* out) {
  // The buffer must hold 256 bytes. A null source leaves an empty name.
  out[0] = 0;
  if (!source) return;
  const char* slash = QellocaleStrRChr(source, '\\');
  std::snprintf(out, 256, "%s", slash ? slash + 1 : source);
}

// Zeroed, so the fields that the two picture functions do not set start as 0 or null.
RichPicture* NewPicture() {
  auto* p = static_cast<RichPicture*>(Mem_StdAlloc2(sizeof(RichPicture), 0));
  if (p) std::memset(p, 0, sizeof *p);
  return p;
}

// Zero is refused here, while AddBackgroundPicture accepts it as a size.
bool SideOk(int32_t n) { return n >= 1 && n <= kMaxPictureSide; }

}  // namespace

// Walks the tag once, filling the shared table in the order of the items and answering their
// count. FONT FACE="Arial" SIZE=3 gives two pairs, FACE with Arial and SIZE with 3. Items after
// the sixteenth are not read.
int SplitAttributes(const char* tag) {
  // Clears the whole table, not just the last count, so strings left by an earlier split are
  // released before their slots are reused.
  FreeAttributes(kMaxAttributes);
  if (!tag) return 0;
  const char* p = tag + (*tag == '<' ? 1 : 0);
  if (*p == '/') p++;
  while (*p && *p != ' ' && *p != '>') p++;  // the tag's name
  int count = 0;
  while (count < kMaxAttributes) {
    while (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t') p++;
    if (!*p || *p == '>') break;
    const char* nameStart = p;
    while (*p && *p != '=' && *p != ' ' && *p != '"' && *p != '>') p++;
    size_t nameLength = static_cast<size_t>(p - nameStart);
    // Without the step below, p would stay on the same character and the loop would not end.
    if (nameLength == 0) {
      p++;  // a stray '"' or '='
      continue;
    }
    // Only the copy is shortened; p already stands after the full name, so the scan goes on at the
    // right place.
    if (nameLength > kNameSlot - 1) nameLength = kNameSlot - 1;
    char* name = CopyRange(nameStart, nameLength);
    char* value = nullptr;
    if (*p == '=') {
      p++;
      while (*p == ' ') p++;
      bool quoted = false;
      const size_t n = ValueLength(p, &quoted);
      value = CopyRange(quoted ? p + 1 : p, n);
      p += n + (quoted ? 1 : 0);
      // The value may have stopped at '>' or at the end of the string instead of a closing quote,
      // so the quote is stepped over just when it is there.
      if (quoted && *p == '"') p++;
    } else if (*p == ' ') {
      // An item without '=' takes the following word as its value; a '='
      // after the space is that word by itself (NAME ="x" has the value
      // "="), and a bare word ends at the next '='.
      while (*p == ' ') p++;
      if (*p == '=') {
        value = CopyRange(p, 1);
        p++;
      } else if (*p && *p != '>') {
        bool quoted = false;
        size_t n = ValueLength(p, &quoted);
        // NOWRAP SIZE=3 gives NOWRAP the value SIZE; the '=' left over is then skipped as a stray,
        // and 3 becomes an item by itself.
        if (!quoted) n = static_cast<size_t>(std::find(p, p + n, '=') - p);
        value = CopyRange(quoted ? p + 1 : p, n);
        p += n + (quoted ? 1 : 0);
        if (quoted && *p == '"') p++;
      }
    }
    g_attributes[count].name = name;
    g_attributes[count].value = value;
    count++;
  }
  return count;
}

// Compares whole names without regard to case, and the first of several equal names wins. The
// answer still belongs to the table, so callers must not free it.
const char* FindAttribute(const char* name, int count) {
  for (int i = 0; i < count && i < kMaxAttributes; i++) {
    if (g_attributes[i].name && strcasecmp(g_attributes[i].name, name) == 0)
      return g_attributes[i].value ? g_attributes[i].value : g_attributes[i].name;
  }
  return nullptr;
}

void FreeAttributes(int count) {
  for (int i = 0; i < count && i < kMaxAttributes; i++) {
    Mem_Free2(g_attributes[i].name);
    Mem_Free2(g_attributes[i].value);
    // Emptying the slot matters because the next SplitAttributes frees all sixteen again; a
    // pointer left here would be freed twice.
    g_attributes[i] = Attribute{};
  }
}

// A plain text search over the whole string, which does not stop at the tag's '>'. A caller that
// must stay inside the tag has to check the place found, as CopyQuotedAttrValue does. The answer
// points into the string passed in and is not a copy.
const char* FindAttrValue(const char* tag, const char* keyword) {
  if (!tag || !keyword) return nullptr;
  if (std::strcmp(keyword, ">") == 0) {
    const char* gt = QellocaleStrChr(tag, '>');
    return gt ? gt + 1 : nullptr;
  }
  if (const char* at = QellocaleStrStr(tag, keyword)) return at + std::strlen(keyword);
  char lower[64];
  const size_t n = std::strlen(keyword);
  // The lower-case copy has room for 63 characters; a longer keyword is searched just as given.
  if (n >= sizeof lower) return nullptr;
  // Runs to n inclusive so that the zero is copied too.
  for (size_t i = 0; i <= n; i++)
    lower[i] = static_cast<char>(keyword[i] >= 'A' && keyword[i] <= 'Z' ? keyword[i] + 32 : keyword[i]);
  const char* at = QellocaleStrStr(tag, lower);
  return at ? at + n : nullptr;
}

char* CopyAttrValue(const char* tag, const char* keyword) {
  const char* p = FindAttrValue(tag, keyword);
  if (!p) return nullptr;
  while (*p == ' ') p++;
  bool quoted = false;
  const size_t n = ValueLength(p, &quoted);
  return CopyRange(quoted ? p + 1 : p, n);
}

char* CopyQuotedAttrValue(const char* text, const char* keyword, int) {
  if (!text) return nullptr;
  const char* gt = QellocaleStrChr(text, '>');
  const char* p = FindAttrValue(text, keyword);
  // The value must begin before the first '>', otherwise the keyword was found in the text after
  // the tag. The closing quote is held to the same limit, so a quoted value that itself contains
  // '>' answers null.
  if (!p || (gt && p > gt) || *p != '"') return nullptr;
  const char* close = QellocaleStrChr(p + 1, '"');
  if (!close || (gt && close > gt)) return nullptr;
  // An empty pair of quotes gives an empty string, not null.
  return CopyRange(p + 1, static_cast<size_t>(close - p - 1));
}

int32_t ParseColorOrNumber(const char* value, uint32_t tagId) {
  if (tagId == ATTR_TAG_FONT || tagId == ATTR_TAG_BODY) {
    // Needs a value already cut out of the tag, since the length must be exactly 7. "#FF8000"
    // gives RGB(255, 128, 0). White answers -1 like a malformed value, so callers treat it as no
    // colour.
    if (!value || std::strlen(value) != 7 || value[0] != '#' || strcasecmp(value + 1, "FFFFFF") == 0) return -1;
    int digits[6];
    for (int i = 0; i < 6; i++)
      if ((digits[i] = Hex(value[1 + i])) < 0) return -1;
    const int r = digits[0] * 16 + digits[1], g = digits[2] * 16 + digits[3], b = digits[4] * 16 + digits[5];
    return static_cast<int32_t>(RGB(r, g, b));
  }
  if (tagId == ATTR_TAG_IMG || tagId == ATTR_TAG_EMBED) {
    bool present = false;
    return PictureNumber(value, &present);
  }
  return 0;
}

// Reads a single digit, and a sign counts from 3: "+2" gives 5, "-1" gives 2, "12" gives 1. The
// result can lie outside 1 to 7, so ReadFontTag checks it before using its table.
int32_t ParseSizeValue(RichView* view, const char* value) {
  if (!value) return 0;
  int32_t n;
  if (value[0] == '+') n = 3 + (value[1] >= '0' && value[1] <= '9' ? value[1] - '0' : 0);
  else if (value[0] == '-') n = 3 - (value[1] >= '0' && value[1] <= '9' ? value[1] - '0' : 0);
  else n = value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 0;
  if (view) view->sizeIndex = static_cast<uint32_t>(n);
  return n;
}

int32_t ParseShortNumber(RichView*, const char* value) {
  if (!value) return 0;
  int32_t n = 0;
  // Six digits at most, so the number stays within 999999 and cannot overflow. Reading stops at
  // the first other character: "12pt" gives 12.
  for (int k = 0; k < 6 && value[k] >= '0' && value[k] <= '9'; k++) n = n * 10 + (value[k] - '0');
  return n;
}

int ReadFontTag(TagCall& c) {
  RichView* v = c.view;
  // The pending style is applied before a new one is begun, so this tag's changes are gathered
  // separately from the earlier ones.
  ApplyPendingStyle(v, c.engine, 0);
  BeginPendingStyle(v, c.engine);
  const int count = SplitAttributes(c.tag);
  if (const char* face = FindAttribute("FACE", count)) {
    const char* lang = FindAttribute("LANG", count);
    const uint8_t charset =
        lang ? QellocaleLanguageToCharset(static_cast<uint16_t>(ParseShortNumber(v, lang))) : uint8_t{0};
    // A LANG that maps to a nonzero charset decides the font: FACE and FAMILY are then ignored,
    // and the face stays as it was when no font is found for the charset.
    if (charset) {
      if (const char* chosen = RichFontForCharset(charset)) SetFaceByName(v, chosen, c.engine, 0);
    } else {
      SetFaceByName(v, face, c.engine, 0);
      static const struct {
        const char* name;
        int16_t family;
      } kFamilies[] = {{"SANSSERIF", 2}, {"FIXED", 1}, {"SERIF", 3}, {"SCRIPT", 4}, {"DECORATIVE", 5}};
      if (const char* family = FindAttribute("FAMILY", count)) {
        for (const auto& f : kFamilies)
          if (strcasecmp(family, f.name) == 0) SetPendingWord(v, c.engine, 29, f.family);
      }
    }
  }
  if (v->allowFont) {
    // Points for SIZE 1 to 7, indexed by n - 1: SIZE=3 gives 10 points and SIZE=7 gives 40.
    static const int32_t kPoints[] = {6, 8, 10, 14, 18, 20, 40};
    // PTSIZE wins: when it is present, SIZE is not read. A size equal to the last one changes
    // neither the style nor fontDepth.
    if (const char* pt = FindAttribute("PTSIZE", count)) {
      const int32_t points = ParseShortNumber(v, pt);
      if (points != v->lastPtSize) {
        SetPendingPointSize(v, points, -1, c.engine);
        v->fontDepth++;
      }
      v->lastPtSize = points;
    } else if (const char* size = FindAttribute("SIZE", count)) {
      const int32_t n = ParseSizeValue(v, size);
      if (n != v->lastSize) {
        v->fontDepth++;
        if (n >= 1 && n <= 7) {
          SetPendingPointSize(v, kPoints[n - 1], n, c.engine);
          SetPendingWord(v, c.engine, 31, static_cast<int16_t>(n));
        }
      }
      v->lastSize = n;
    }
  }
  if (const char* color = FindAttribute("COLOR", count)) {
    const int32_t value = ParseColorOrNumber(color, ATTR_TAG_FONT);
    if (value != v->lastColor) {
      // No colour, which includes white, goes to the system window text colour.
      SetPendingTextColor(v, c.engine, value == -1 ? GetSysColor(COLOR_WINDOWTEXT) : static_cast<COLORREF>(value));
    }
    v->lastColor = value;
  }
  if (const char* back = FindAttribute("BACK", count); back && v->allowTextBackColor) {
    const int32_t value = ParseColorOrNumber(back, ATTR_TAG_FONT);
    if (value != v->lastBack) {
      // A back colour equal to the page colour is handled like no colour: white is set and
      // textBackColorSet is left as it was.
      if (value == -1 || (v->pageColorSet && static_cast<COLORREF>(value) == v->pageColor)) {
        SetPendingBackColor(v, c.engine, RGB(255, 255, 255));
      } else {
        SetPendingBackColor(v, c.engine, static_cast<COLORREF>(value));
        v->textBackColorSet = 1;
      }
    }
    v->lastBack = value;
  }
  // Comes last because face, size, color and back all point into the table.
  FreeAttributes(count);
  return 1;
}

int EndFontTag(TagCall& c) {
  RichView* v = c.view;
  // Sizes are not stacked: an end tag goes back to 10 points, whatever was in force before the
  // FONT. Resetting both last sizes to -1 lets the next FONT apply its size even if it equals the
  // previous one. Once the depth is -1, further end tags do nothing until a FONT raises it.
  if (v->fontDepth >= 0) {
    v->fontDepth--;
    SetPendingPointSize(v, 10, 0, c.engine);
    v->lastSize = v->lastPtSize = -1;
  }
  return 1;
}

int ReadBodyTag(TagCall& c) {
  RichView* v = c.view;
  const int count = SplitAttributes(c.tag);
  // An item without a value is found too, because FindAttribute then answers its name. The header
  // starts out empty, with both ends at the start of the selection.
  if (FindAttribute("QELMAILHEADER", count)) {
    int32_t a = 0, b = 0;
    RichGetSelection(c.window, &a, &b);
    v->headerStart = v->headerEnd = a;
    if (v->headerDefers) v->deferInsert = 1;
  }
  if (const char* bg = FindAttribute("BGCOLOR", count); bg && v->allowBackColor) {
    const int32_t value = ParseColorOrNumber(bg, ATTR_TAG_BODY);
    // White or a malformed colour shows the preferred page colour and leaves pageColor and
    // pageColorSet untouched.
    if (value == -1) {
      SendMessage(c.window, PGM_SET_PAGE_COLOR, 1, RichPrefPageColor(v));
    } else {
      SendMessage(c.window, PGM_SET_PAGE_COLOR, 1, static_cast<LPARAM>(value));
      v->pageColorSet = 1;
      // Compared before pageColor is stored below; the other way round the two would be equal and
      // the window would not be repainted here.
      if (static_cast<COLORREF>(value) != v->pageColor) {
        InvalidateRect(c.window, nullptr, TRUE);
        UpdateWindow(c.window);
      }
      v->pageColor = static_cast<COLORREF>(value);
    }
  }
  if (const char* link = FindAttribute("LINK", count)) {
    const int32_t value = ParseColorOrNumber(link, ATTR_TAG_BODY);
    // BeginLinkStyle takes this colour for the links that follow. White or a malformed value keeps
    // the present one.
    if (value != -1) v->linkColor = static_cast<COLORREF>(value);
  }
  if (const char* vlink = FindAttribute("VLINK", count)) {
    const int32_t value = ParseColorOrNumber(vlink, ATTR_TAG_BODY);
    if (value != -1) v->hoverColor = static_cast<COLORREF>(value);
  }
  // A missing DATASIZE reads as 0, and then no background is made.
  const int32_t dataSize = ParseShortNumber(v, FindAttribute("DATASIZE", count));
  if (const char* background = FindAttribute("BACKGROUND", count); background && v->allowPictures && dataSize > 0) {
    const char* id = FindAttribute("ID", count);
    AddBackgroundPicture(c.window, id ? id : "", 0, 0, nullptr, nullptr, static_cast<uint32_t>(dataSize), background,
                         nullptr);
  }
  if (const char* cancel = FindAttribute("CANCEL", count); cancel && cancel[0] == '0') v->noCancel = 1;
  FreeAttributes(count);
  return 1;
}

int ReadParagraphTag(TagCall& c) {
  RichView* v = c.view;
  const int count = SplitAttributes(c.tag);
  const char* align = FindAttribute("ALIGN", count);
  // Without ALIGN the tag inserts a line break. With ALIGN it sets the alignment and inserts no
  // break into the text, though a "\r" still goes to SendKeep.
  if (!align) {
    if (v->multiLine && v->allowBreaks) {
      TagInsertNow(c, "\r", false);
      SendKeep(v, "\r");
    }
  } else if (v->allowAlignment) {
    int32_t set = -1;
    if (strncasecmp(align, "CENTER", 6) == 0) set = PG_JUSTIFY_CENTER;
    else if (strncasecmp(align, "LEFT", 4) == 0) set = PG_JUSTIFY_LEFT;
    else if (strncasecmp(align, "RIGHT", 5) == 0) set = PG_JUSTIFY_RIGHT;
    if (set >= 0) {
      SendMessage(c.window, PGM_SET_ALIGNMENT, 0, set);
      SendKeep(v, "\r");
    }
    if (strncasecmp(align, "JUSTIFY", 7) == 0) {
      SendMessage(c.window, PGM_SET_ALIGNMENT, 0, PG_JUSTIFY_FULL);
      SendKeep(v, "\r");
    }
  }
  FreeAttributes(count);
  return 1;
}

int ReadLinkTag(TagCall& c) {
  RichView* v = c.view;
  // Any A tag met while a link is open closes that link, and its own HREF is not read.
  if (c.kind == TAG_END || v->inLink) {
    if (v->allowLinks) {
      EndLinkStyle(c);
      v->inLink = 0;
    }
    return 1;
  }
  const char* at = FindAttrValue(c.tag, "HREF=");
  if (!at) return 0;
  char* value = CopyAttrValue(c.tag, "HREF=");
  // The entry comes first, since the style and the address both take nextEmbedId as it stands
  // afterwards. Once promoSeen is set, links get no underline.
  if (v->allowLinks && value && RichNewLinkEntry(v)) {
    BeginLinkStyle(c, v->promoSeen ? 0 : 1);
    RichSetLinkUrl(v, value, static_cast<int32_t>(v->nextEmbedId), v->promoSeen ? 0 : 1);
    v->inLink = 1;
  }
  Mem_Free2(value);
  return 1;
}

// Makes a complete link from one tag, with no end tag: the address after M= is inserted as the
// visible text between link style on and off, then stored with "mailto:" in front as the target.
int ReadMailtoTag(TagCall& c) {
  RichView* v = c.view;
  if (!c.tag) return 0;
  if (!v->allowLinks) return 1;
  char* address = CopyAttrValue(c.tag, "M=");
  if (address && RichNewLinkEntry(v)) {
    // Saved before the text is inserted, so the address set at the end goes with the code that the
    // text was styled with.
    const int32_t code = static_cast<int32_t>(v->nextEmbedId);
    BeginLinkStyle(c, 1);
    v->linkStylePending = 0;
    TagInsertNow(c, address, false);
    SendKeep(v, address);
    EndLinkStyle(c);
    const size_t n = std::strlen(address);
    // Seven characters for "mailto:" and one for the zero; the second copy takes n + 1 to bring
    // the zero along.
    if (auto* mailto = static_cast<char*>(Mem_StdAlloc2(n + 8, 0))) {
      std::memcpy(mailto, "mailto:", 7);
      std::memcpy(mailto + 7, address, n + 1);
      RichSetLinkUrl(v, mailto, code, 1);
      Mem_Free2(mailto);
    }
  }
  Mem_Free2(address);
  return 1;
}

namespace {

// IMG and EMBED: find is the attribute lookup each uses.
int ReadPictureTag(TagCall& c, bool embed) {
  RichView* v = c.view;
  if (c.kind == TAG_END) return 1;
  if (!v->allowPictures) return 0;
  if (!v->picturesAllowed) return 1;
  auto find = [&](const char* keyword) {
    return embed ? FindAttrValue(c.tag, keyword) : FindAttrValueInTag(c.tag, keyword);
  };
  bool present = false;
  const int32_t dataSize = PictureNumber(find("DATASIZE="), &present);
  // Without a positive DATASIZE there is no picture, whatever else the tag says.
  if (dataSize < 1) return 0;
  const int32_t fallback = embed ? 8 : 2;
  int32_t width = PictureNumber(find("WIDTH="), &present);
  // A missing size reads as 0 and is replaced just like one out of range: WIDTH=40000 in an IMG
  // gives 2.
  if (!SideOk(width)) width = fallback;
  int32_t height = PictureNumber(find("HEIGHT="), &present);
  if (!SideOk(height)) height = fallback;
  int32_t border = PictureNumber(find("BORDER="), &present);
  // The border is 1 to 8 pixels; a missing one, BORDER=0 and anything above 8 all become 2.
  if (border < 1 || border > 8) border = 2;
  const int32_t alignment = ParseAlign(find("ALIGN="));
  char* id = CopyAttrValue(c.tag, "ID=");
  char* source = CopyAttrValue(c.tag, "SRC=");
  char* object = embed ? CopyAttrValue(c.tag, "OBJ=") : nullptr;
  int answer = 0;
  if (id && (!embed || object) && c.insertFlag) {
    // Markup read at the end of the text puts its pictures there too.
    SendMessage(c.window, PGM_SET_CARET, PG_CARET_END, 0);
    ApplyPendingStyle(v, c.engine, 0);
  }
  if (id && (!embed || object)) {
    if (embed && strncasecmp(object, "BACKIMG", 7) == 0) {
      AddBackgroundPicture(c.window, id, width, height, nullptr, nullptr, static_cast<uint32_t>(dataSize), source,
                           nullptr);
    } else {
      AddPicture(c.window, id, border, alignment, width, height, nullptr, nullptr, static_cast<uint32_t>(dataSize),
                 source, nullptr, 0);
    }
    answer = 1;
  } else if (id) {
    answer = 1;  // an EMBED with an ID but no OBJ makes nothing
  }
  // Can be freed here because both picture functions copy the ID and the file name into their
  // record.
  Mem_Free2(id);
  Mem_Free2(source);
  Mem_Free2(object);
  return answer;
}

}  // namespace

int ReadImageTag(TagCall& c) { return ReadPictureTag(c, false); }
int ReadEmbedTag(TagCall& c) { return ReadPictureTag(c, true); }

// Scales the other side by the same ratio, in 64 bits so that the product cannot overflow: 640 x
// 480 becomes 320 x 240.
int ClampPictureSize(RichView*, int32_t* width, int32_t* height) {
  if (*width > 320) {
    *height = static_cast<int32_t>(int64_t(*height) * 320 / *width);
    *width = 320;
    return 1;
  }
  if (*height > 320) {
    *width = static_cast<int32_t>(int64_t(*width) * 320 / *height);
    *height = 320;
    return 1;
  }
  return 0;
}

int AddPicture(HWND window, const char* name, int32_t border, int32_t alignment, int32_t width, int32_t height,
               PackedDib* picture, uint8_t* data, uint32_t length, const char* source, ZiqshowPlayer* player, int fit) {
  RichView* view = RichTool().currentView;
  if (!view || !view->picturesAllowed || !window) return 0;
  ZiqshowInfo info{};
  const bool known = data && RichPictureInfo(data, length, &info) == 0;
  // One zero side is enough to take both from the picture data, so the two stay in proportion.
  if ((width == 0 || height == 0) && known) {
    width = info.right - info.left;
    height = info.bottom - info.top;
  }
  // Every size comes from outside: nothing is sized from one out of range.
  if (!SideOk(width) || !SideOk(height)) return 0;
  RichPicture* p = NewPicture();
  if (!p) return 0;
  // Keeps the size from before ClampPictureSize, which may shrink the shown size below.
  p->sourceWidth = width;
  p->sourceHeight = height;
  p->animated = known && (info.flags & ZIQSHOW_INFO_FRAMES) ? 1 : 0;
  if (fit) ClampPictureSize(view, &width, &height);
  p->width = width;
  p->height = height;
  // The border lies on both sides: a width of 100 with a border of 2 takes up 104.
  p->outerWidth = width + 2 * border;
  p->outerHeight = height + 2 * border;
  p->border = border;
  p->alignment = alignment;
  p->picture = picture;
  p->data = data;
  // A length without data is the size announced by the tag: dataLength records it while the
  // capacity stays 0.
  p->dataCapacity = data ? length : 0;
  p->dataLength = length;
  p->ownsPicture = picture ? 1 : 0;
  p->drawnRect[0] = -1;
  int32_t selStart = 0, selEnd = 0;
  RichGetSelection(window, &selStart, &selEnd);
  p->insertPos = view->readOnly ? selStart : -1;
  BaseName(source, p->fileName);
  std::snprintf(p->partId, sizeof p->partId, "%.*s", static_cast<int>(kIdLength), name ? name : "");
  p->player = player;
  if (!RichAddEntry(view, RICH_KIND_PICTURE, p)) {
    Mem_Free2(p);
    return 0;
  }
  // The new entry is taken to be the last in the list, which relies on RichAddEntry appending. Its
  // id ties the engine's embed to this record.
  RichEntry* entry = view->embeds;
  while (entry->next) entry = entry->next;
  int32_t old = -1;
  // The alignment is changed just for the insertion and put back afterwards if it was different.
  if (alignment != -1) {
    old = static_cast<int32_t>(SendMessage(window, PGM_GET_ALIGNMENT, 0, 0));
    SendMessage(window, PGM_SET_ALIGNMENT, 1, alignment);
  }
  PgEmbedDesc desc{};
  desc.kind = 9;
  desc.itemRef = entry->id;
  desc.width = p->outerWidth;
  desc.height = p->outerHeight;
  desc.flags = 0x50;
  desc.refCon = -1;
  p->engineEmbed = static_cast<int32_t>(SendMessage(window, PGM_INSERT_EMBED, 0, reinterpret_cast<LPARAM>(&desc)));
  if (alignment != -1 && old != alignment) SendMessage(window, PGM_SET_ALIGNMENT, 0, old);
  RichSetStyleWords(view, RICH_WORD_EMBED, 0, -1, RICH_WORD_SIZE, 0, -1);
  view->modified = 1;
  return 1;
}

int AddBackgroundPicture(HWND window, const char* name, int32_t width, int32_t height, PackedDib* picture,
                         uint8_t* data, uint32_t length, const char* source, ZiqshowPlayer* player) {
  RichView* view = RichViewOfWindow(window);
  if (!view) view = RichTool().currentView;
  if (!view) return 0;
  // A view has one background at a time, so the former one goes before the new one is made.
  RichRemoveBackground(view);
  // The length check makes sure that something follows "DB:" to look up.
  if (source && std::strlen(source) > 3 && strncasecmp(source, "DB:", 3) == 0) {
    // Only records the player takes for pictures are read.
    uint8_t* dbData = nullptr;
    uint32_t dbLength = 0;
    ZiqshowPlayer* dbPlayer = nullptr;
    int32_t w = 0, h = 0;
    PackedDib* dib = RichLoadDatabasePicture(source + 3, &w, &h, &dbData, &dbLength, &dbPlayer);
    if (dib) {
      // What was loaded replaces the caller's picture, data, player and size together, so that
      // they all describe the same picture.
      picture = dib;
      data = dbData;
      length = dbLength;
      player = dbPlayer;
      width = w;
      height = h;
    } else {
      Mem_Free2(dbData);
      if (dbPlayer) ZiqshowDestroy(dbPlayer);
    }
  }
  // A bad size becomes 0 x 0 here, where AddPicture would refuse the picture.
  if (width < 0 || width > kMaxPictureSide || height < 0 || height > kMaxPictureSide) width = height = 0;
  RichPicture* p = NewPicture();
  if (!p) return 0;
  p->width = p->sourceWidth = p->outerWidth = width;
  p->height = p->sourceHeight = p->outerHeight = height;
  p->picture = picture;
  p->data = data;
  p->dataCapacity = data ? length : 0;
  p->dataLength = length;
  // Counts as fully received just when both picture and data are there; for a picture only
  // announced by its tag it stays 0.
  p->receivedLength = picture && data ? length : 0;
  p->player = player;
  p->loaded = picture ? 1 : 0;
  p->ownsPicture = picture ? 1 : 0;
  p->alignment = -1;
  p->drawnRect[0] = -1;
  std::snprintf(p->partId, sizeof p->partId, "%.*s", static_cast<int>(kIdLength), name ? name : "");
  BaseName(source, p->fileName);
  view->hasBackground = 1;
  if (!RichAddEntry(view, RICH_KIND_BACKGROUND, p)) {
    Mem_Free2(p);
    return 0;
  }
  return 1;
}

// Stores the four positions as given, without checking their order. Nothing is reported to the
// caller when the view, the memory or the entry cannot be had.
void AddHeaderBand(HWND window, int32_t headerStart, int32_t headerEnd, int32_t h7Start, int32_t h7End) {
  RichView* view = RichViewOfWindow(window);
  if (!view) return;
  auto* band = static_cast<HeaderBandRecord*>(Mem_StdAlloc2(sizeof(HeaderBandRecord), 0));
  if (!band) return;
  std::memset(band, 0, sizeof *band);
  band->headerStart = headerStart;
  band->headerEnd = headerEnd;
  band->h7Start = h7Start;
  band->h7End = h7End;
  if (!RichAddEntry(view, RICH_KIND_BAND, band)) Mem_Free2(band);
}
