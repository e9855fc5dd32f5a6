// The markup of a range of a view: three walks over the engine's style runs
// (is a face other than Arial used, does the range need markup at all, and
// the writing walk), with tags written only where an attribute changes, and
// behind the text the binary section with the bytes of every picture that
// has data. Plain text gets no markup at all.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "embed_entries.h"
#include "markup_tags.h"
#include "qel/mem.h"
#include "qellocale.h"
#include "rich_tool.h"
#include "text_search.h"

namespace {

constexpr size_t kMinCapacity = 64000;
constexpr size_t kGrowStep = 32000;
constexpr COLORREF kBlack = 0;

// What the writer compares of one style run.
struct Run {
  bool bold, italic, underline, strike;
  int16_t embedId;    // style word 28
  int16_t block;      // style word 29
  int16_t link;       // style word 30
  int16_t sizeClass;  // style word 31 (-1 counts as none)
  COLORREF color, back;
  int32_t point;
  int32_t embed;      // the engine's embedded object
  int16_t align;
  char face[64];
};

// Only the high byte of each 16-bit component is compared and written.
COLORREF ColorOf(const PgColor& c) { return RGB(c.red >> 8, c.green >> 8, c.blue >> 8); }

Run RunOf(const PgWalk& walk) {
  const PgStyle& s = walk.style;
  Run r{};
  r.bold = s.styles[PG_STYLE_BOLD] != 0;
  r.italic = s.styles[PG_STYLE_ITALIC] != 0;
  r.underline = s.styles[PG_STYLE_UNDERLINE] != 0;
  r.strike = s.styles[PG_STYLE_STRIKEOUT] != 0;
  r.embedId = s.styles[RICH_WORD_EMBED];
  r.block = s.styles[RICH_WORD_FAMILY];
  r.link = s.styles[RICH_WORD_LINK];
  r.sizeClass = s.styles[RICH_WORD_SIZE] == -1 ? 0 : s.styles[RICH_WORD_SIZE];
  r.color = ColorOf(s.fgColor);
  r.back = ColorOf(s.bgColor);
  r.point = s.point >> 16;
  r.embed = s.embed;
  r.align = walk.par.justification;
  std::memcpy(r.face, s.face, sizeof r.face);
  r.face[sizeof r.face - 1] = 0;
  return r;
}

// The installed font's pitch-and-family byte and character set.
void FontFacts(const char* face, uint8_t* pitchAndFamily, uint8_t* charset) {
  *pitchAndFamily = 0;
  *charset = 0;
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  if (dc && font) {
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRIC tm{};
    if (GetTextMetrics(dc, &tm)) {
      *pitchAndFamily = tm.tmPitchAndFamily;
      *charset = tm.tmCharSet;
    }
    SelectObject(dc, old);
  }
  if (font) DeleteObject(font);
  if (dc) ReleaseDC(nullptr, dc);
}

struct Writer {
  RichView* view = nullptr;
  HWND window = nullptr;
  char* out = nullptr;
  size_t length = 0, capacity = 0;
  Run prev{}, cur{};
  COLORREF windowColor = 0;
  char lastFace[64] = " Unknown";
  int16_t lastAlign = 0;
  int countB = 0, countI = 0, countU = 0, countS = 0, countBig = 0, countSmall = 0;
  int countP[4] = {0, 0, 0, 0};
  int fontDepth = 0;
  bool inLink = false;
  int16_t linkCode = 0;
  int32_t lastPicture = -1;
  uint32_t nextPart = 1;
  std::vector<uint32_t> pictures;  // ids in order of writing; grows past 256
  bool firstFont = true, binaryNeeded = false, refresh = false, nonArial = false;
  // A literal block opened around text shaped like a tag, and where that
  // text ends.
  bool literal = false;
  uint32_t literalEnd = 0;

  // Room for n more bytes and the terminating zero; the block grows by
  // 32000 bytes for text, to fit for longer runs of bytes.
  void Reserve(size_t n) {
    if (length + n + 1 <= capacity) return;
    size_t want = capacity + kGrowStep;
    if (length + n + 1 > want) want = length + n + 1;
    out = static_cast<char*>(Mem_StdReAlloc2(out, want, MEM_REQUIRED));
    capacity = want;
  }
  void Put(const void* bytes, size_t n) {
    Reserve(n);
    std::memcpy(out + length, bytes, n);
    length += n;
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }
  void PutChar(char c) { Put(&c, 1); }
  template <typename... A>
  void Format(const char* format, A... args) {
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n > 0) Put(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
  }
  void PutColor(COLORREF c) { Format("%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c)); }
};

// The bytes a picture record holds. A picture whose part is still arriving
// (or was cut off) holds what was received, not the count its tag declared,
// so the binary section never reads past the block into other memory; the
// count never exceeds the block itself.
uint32_t HeldBytes(const RichPicture* p) {
  if (!p || !p->data) return 0;
  uint32_t held = p->receivedLength >= 1 ? p->receivedLength : (p->awaitingData ? 0 : p->dataLength);
  if (p->dataLength > 0 && held > p->dataLength) held = p->dataLength;
  const size_t room = Mem_EasySize2(p->data);
  if (room > 0 && held > room) held = static_cast<uint32_t>(room);
  return held;
}

RichEntry* BackgroundEntry(RichView* view) {
  for (RichEntry* e = view->embeds; e; e = e->next)
    if (e->kind == RICH_KIND_BACKGROUND) return e;
  return nullptr;
}

// Text at p that a reader would take as a tag, or the section mark that
// every consumer of the markup looks for by its bytes: its length (0 for
// none), and in *honoured whether a literal block leaves it a tag (HTML,
// XMP and the section mark).
uint32_t TagShapedLength(const char* text, uint32_t p, uint32_t length, bool* honoured = nullptr) {
  if (honoured) *honoured = false;
  if (text[p] != '<') return 0;
  const HtmlTagRow* row = nullptr;
  int kind = 0;
  uint32_t n = 0;
  if (ParseTag(text + p, length - p, &row, &kind, false, nullptr, &n) && n > 0) {
    if (honoured && row) *honoured = row->code == 1010 || row->code == 1014 || row->code == 1015;
    return n;
  }
  if (length - p >= 8 && strncasecmp(text + p, "<BINARY>", 8) == 0) {
    if (honoured) *honoured = true;
    return 8;
  }
  return 0;
}

void CloseLiteral(Writer& w) {
  if (!w.literal) return;
  w.Put("</XMP>");
  w.literal = false;
}

// ---- Tags ---------------------------------------------------------------------

struct Toggle {
  bool Run::*on;
  int Writer::*count;
  const char* open;
  const char* close;
};
const Toggle kStrike = {&Run::strike, &Writer::countS, "<S>", "</S>"};
const Toggle kBold = {&Run::bold, &Writer::countB, "<B>", "</B>"};
const Toggle kItalic = {&Run::italic, &Writer::countI, "<I>", "</I>"};
const Toggle kUnderline = {&Run::underline, &Writer::countU, "<U>", "</U>"};

void WriteToggle(Writer& w, const Toggle& t) {
  const bool now = w.cur.*t.on, before = w.prev.*t.on;
  if (now && !before) {
    w.Put(t.open);
    w.*t.count += 1;
  } else if (!now && before && w.*t.count > 0) {
    w.Put(t.close);
    w.*t.count -= 1;
  }
  w.prev.*t.on = now;
}

void WriteStyleToggles(Writer& w) {
  WriteToggle(w, kStrike);
  WriteToggle(w, kBold);
  WriteToggle(w, kItalic);
}

void WriteParagraphTag(Writer& w, int16_t align) {
  const int last = w.lastAlign >= 0 && w.lastAlign <= 3 ? w.lastAlign : 0;
  if (w.countP[last] > 0) {
    w.Put("</P>");
    w.countP[last]--;
  }
  static const char* const kTags[] = {"<P ALIGN=LEFT>", "<P ALIGN=CENTER>", "<P ALIGN=RIGHT>", "<P ALIGN=JUSTIFY>"};
  const int a = align >= 1 && align <= 3 ? align : 0;
  w.Put(kTags[a]);
  w.countP[a]++;
}

void CloseFont(Writer& w) {
  if (w.fontDepth <= 0) return;
  w.Put("</FONT>");
  w.fontDepth--;
}

struct FontChange {
  bool face, color, back, size;
  bool Any() const { return face || color || back || size; }
};

FontChange CompareFontRun(Writer& w, bool linkStarts) {
  FontChange f{};
  if (w.inLink) return f;
  const Run& c = w.cur;
  const Run& p = w.prev;
  f.face = w.nonArial && strcasecmp(c.face, w.lastFace) != 0;
  if (c.color != p.color) {
    if (p.color != kBlack) CloseFont(w);
    if (!linkStarts) f.color = true;
  }
  if (c.back != p.back) {
    if (p.back != w.windowColor) CloseFont(w);
    f.back = true;
  }
  f.size = c.point != p.point || (c.sizeClass >= 1 && c.sizeClass <= 7 && c.sizeClass != p.sizeClass) ||
           (c.sizeClass == 0 && p.sizeClass != 0);
  return f;
}

void WriteFontTag(Writer& w, const FontChange& f) {
  const bool sizeWritten = !(w.firstFont && !w.view->allowFont);
  if (!sizeWritten && !f.color && !f.back && !f.face) return;
  w.firstFont = false;
  CloseFont(w);
  w.fontDepth++;
  w.Put("<FONT ");
  const Run& c = w.cur;
  if (f.color) {
    w.Put(" COLOR=\"#");
    w.PutColor(c.color);
    w.PutChar('"');
  }
  if (f.back) {
    w.Put(" BACK=\"#");
    if (c.back == w.windowColor) w.Put("FFFFFF");
    else w.PutColor(c.back);
    w.PutChar('"');
  }
  if (sizeWritten) w.Format(" SIZE=%d PTSIZE=%d", c.sizeClass >= 1 && c.sizeClass <= 7 ? c.sizeClass : 3, c.point);
  if (f.face) {
    uint8_t pitch = 0, charset = 0;
    FontFacts(c.face, &pitch, &charset);
    static const char* const kFamilies[] = {nullptr, "SERIF", "SANSSERIF", "FIXED", "SCRIPT", "DECORATIVE"};
    const unsigned family = pitch >> 4;
    if (family >= 1 && family <= 5) w.Format(" FAMILY=\"%s\"", kFamilies[family]);
    w.Format(" FACE=\"%s\"", c.face);
    w.Format(" LANG=\"%d\"", QellocaleCharsetToLanguage(charset));
  }
  w.PutChar('>');
}

void WriteBigSmallTags(Writer& w) {
  const int16_t now = w.cur.sizeClass, before = w.prev.sizeClass;
  if (now == before) return;
  if (now == 8) {
    w.Put("<BIG>");
    w.countBig++;
  }
  if (now == 9) {
    w.Put("<SMALL>");
    w.countSmall++;
  }
  if (before == 8 && w.countBig > 0) {
    w.Put("</BIG>");
    w.countBig--;
  }
  if (before == 9 && w.countSmall > 0) {
    w.Put("</SMALL>");
    w.countSmall--;
  }
}

void WriteLinkStart(Writer& w) {
  w.linkCode = w.cur.link;
  const char* url = RichLinkUrl(w.view, w.cur.link);
  w.Put("<A HREF=\"");
  if (url) w.Put(url);
  w.Put("\">");
  w.inLink = true;
  // The link's own colour and underline are not written.
  w.prev = w.cur;
  w.prev.embed = 0;
  w.refresh = true;
}

void WriteLinkEnd(Writer& w) {
  w.Put("</A>");
  WriteStyleToggles(w);
  w.inLink = false;
  w.prev.color = kBlack;
  w.prev.underline = false;
  w.prev.embed = 0;
  w.refresh = true;
}

void PutNumberAttr(Writer& w, const char* name, long value) { w.Format(" %s=\"%ld\"", name, value); }

void WritePictureTag(Writer& w) {
  const int32_t id = w.cur.embedId;
  if (id == w.lastPicture) return;
  w.lastPicture = id;
  RichEntry* entry = RichFindEntryById(w.view, static_cast<uint32_t>(id));
  RichPicture* pic = entry && RichIsPictureKind(entry->kind) ? PictureOf(entry) : nullptr;
  if (!pic) return;
  w.Put(pic->animated ? "<EMBED " : "<IMG ");
  w.pictures.push_back(static_cast<uint32_t>(id));
  if (pic->animated) w.Put(" OBJ=\"IMG\" TYPE=\"SLIDESHOW\"");
  if (pic->fileName[0]) w.Format(" SRC=\"%s\"", pic->fileName);
  RichPicture* source = RichSourcePicture(w.view, entry);
  if (!source) {
    // No entry holds this picture: the tag stays without ID, which readers
    // skip, and no part is written for it.
    w.PutChar('>');
    return;
  }
  const uint32_t n = w.nextPart++;
  std::snprintf(pic->writtenName, sizeof pic->writtenName, "%u", n);
  PutNumberAttr(w, "ID", n);
  PutNumberAttr(w, "WIDTH", source->width);
  PutNumberAttr(w, "HEIGHT", source->height);
  PutNumberAttr(w, "BORDER", source->border);
  if (const uint32_t held = HeldBytes(source)) {
    PutNumberAttr(w, "DATASIZE", static_cast<long>(held));
    w.binaryNeeded = true;
  }
  w.PutChar('>');
}

void WriteMarkupHeader(Writer& w) {
  RichView* v = w.view;
  w.Put("<HTML>");
  if (v->multiLine) {
    if (v->pageColorSet && v->pageColor != CLR_NONE && v->pageColor != w.windowColor) {
      w.Put("<BODY BGCOLOR=\"#");
      w.PutColor(v->pageColor);
      w.Put("\">");
    }
    if (RichEntry* e = BackgroundEntry(v)) {
      RichPicture* pic = PictureOf(e);
      if (pic && pic->fileName[0]) {
        w.Put("<EMBED  OBJ=\"BACKIMG\"");
        PutNumberAttr(w, "WIDTH", pic->outerWidth - 2 * pic->border);
        PutNumberAttr(w, "HEIGHT", pic->outerHeight - 2 * pic->border);
        w.Format(" SRC=\"%s\"", pic->fileName);
        const uint32_t n = w.nextPart++;
        std::snprintf(pic->writtenName, sizeof pic->writtenName, "%u", n);
        PutNumberAttr(w, "ID", n);
        if (const uint32_t held = HeldBytes(pic)) PutNumberAttr(w, "DATASIZE", static_cast<long>(held));
        w.PutChar('>');
      }
      w.binaryNeeded = true;
    }
  }
  if (v->promoSeen) w.Put("<qelpromo>");
}

void CloseOpenTags(Writer& w) {
  CloseLiteral(w);
  if (w.inLink) w.Put("</A>");
  for (; w.countB > 0; w.countB--) w.Put("</B>");
  for (; w.countI > 0; w.countI--) w.Put("</I>");
  for (; w.countU > 0; w.countU--) w.Put("</U>");
  for (; w.countS > 0; w.countS--) w.Put("</S>");
  for (int a : {3, 1, 0, 2})
    for (; w.countP[a] > 0; w.countP[a]--) w.Put("</P>");
  for (; w.countBig > 0; w.countBig--) w.Put("</BIG>");
  for (; w.countSmall > 0; w.countSmall--) w.Put("</SMALL>");
}

void WritePart(Writer& w, const char* sizeName, const char* name, const RichPicture* source) {
  const uint32_t held = HeldBytes(source);
  w.Format("<DATA ID=\"%s\" %s=\"%ld\">", name, sizeName, static_cast<long>(held));
  if (held) w.Put(source->data, held);
  w.Put("</DATA>");
}

void WriteBinarySection(Writer& w) {
  w.Put("<BINARY>");
  if (RichEntry* e = BackgroundEntry(w.view)) {
    if (RichPicture* pic = PictureOf(e)) WritePart(w, "DATASIZE", pic->writtenName[0] ? pic->writtenName : "0", pic);
  }
  for (uint32_t id : w.pictures) {
    RichEntry* entry = RichFindEntryById(w.view, id);
    if (!entry) break;
    RichPicture* pic = PictureOf(entry);
    if (!pic || !pic->writtenName[0]) continue;
    if (RichPicture* source = RichSourcePicture(w.view, entry)) WritePart(w, "SIZE", pic->writtenName, source);
  }
  w.Put("</BINARY>");
}

// ---- The character -----------------------------------------------------------------

void WriteCharacter(Writer& w, const char* text, uint32_t p, uint32_t length, bool markup, int breakTags) {
  const char c = text[p];
  if (markup) {
    // Text shaped like a tag goes inside a literal block so that it reads
    // back as typed; the block closes where such text ends.
    if (w.literal && p >= w.literalEnd && !TagShapedLength(text, p, length)) CloseLiteral(w);
    bool honoured = false;
    if (const uint32_t n = TagShapedLength(text, p, length, &honoured)) {
      if (!w.literal) {
        w.Put("<XMP>");
        w.literal = true;
      }
      if (p + n > w.literalEnd) w.literalEnd = p + n;
      // Tags a literal block does not turn into text get their '<' cut off
      // from the rest by closing and opening the block again, which no
      // reader shows and no search for their bytes finds.
      if (honoured) {
        w.Put("<</XMP><XMP>");
        return;
      }
    }
  }
  if (c == '\r' && markup && breakTags && w.view->writeBreakTags && !w.inLink) {
    CloseLiteral(w);
    w.Put("<BR>\r");
    return;
  }
  w.PutChar(c);
}

}  // namespace

char* WriteMarkup(RichView* view, HWND window, const char* text, uint32_t length, uint32_t* outLength, int styled,
                  int32_t start, int breakTags) {
  *outLength = 0;
  if (!view) return nullptr;
  RichClearWrittenNames(view);
  Writer w;
  w.view = view;
  w.window = window;
  w.windowColor = GetSysColor(COLOR_WINDOW);
  w.capacity = length + 2 > kMinCapacity ? length + 2 : kMinCapacity;
  w.out = static_cast<char*>(Mem_StdAlloc2(w.capacity, MEM_REQUIRED));

  const PgRef ref = RichEngineOf(window);
  PgWalk walk{};
  if (ref) pgPrepareStyleWalk(ref, start, &walk, 1);
  auto runAt = [&](uint32_t p, int* changed) {
    const int c = pgSetWalkStyle(&walk, start + static_cast<int32_t>(p));
    if (changed) *changed = c;
    return RunOf(walk);
  };

  // Face scan: is any face other than Arial used?
  if (ref) {
    for (uint32_t p = 0; p < length; p++) {
      int changed = 0;
      const Run r = runAt(p, &changed);
      if ((p == 0 || changed) && strcasecmp(r.face, "Arial") != 0) {
        w.nonArial = true;
        break;
      }
    }
  }

  // Markup scan: a second run, an attribute that only markup carries, or
  // text a reader would take as a tag.
  bool needed = false;
  Run stop{};
  if (ref) {
    for (uint32_t p = 0; p < length && !needed; p++) {
      int changed = 0;
      const Run r = runAt(p, &changed);
      stop = r;
      if (p > 0 && changed) needed = true;
      if (p == 0 || changed)
        needed = needed || r.align != 0 || r.underline || r.bold || r.italic || r.link != 0 || r.sizeClass != 0 ||
                 r.color != kBlack || r.back != w.windowColor;
    }
  }
  for (uint32_t p = 0; p < length && !needed && text[p]; p++) needed = TagShapedLength(text, p, length) != 0;
  if (view->pageColor != CLR_NONE) needed = true;
  view->insertingMarkup = needed ? 1 : 0;
  if (!needed && view->hasBackground) view->insertingMarkup = 1;
  const bool markup = view->insertingMarkup != 0;
  if (markup) WriteMarkupHeader(w);

  // The writing walk. The previous run starts as the run where the scan
  // stopped, with every attribute a tag turns on cleared (strikeout and the
  // picture too), so that the first run's tags are all written and none is
  // closed before it opened.
  w.prev = stop;
  w.prev.underline = w.prev.bold = w.prev.italic = w.prev.strike = false;
  w.prev.link = 0;
  w.prev.sizeClass = 0;
  w.prev.embed = 0;
  w.prev.embedId = 0;
  w.prev.color = kBlack;
  w.prev.back = w.windowColor;
  const bool tags = markup && styled && ref;
  for (uint32_t p = 0; p < length && text[p]; p++) {
    int changed = 0;
    if (ref && styled) {
      if (p == 0 || w.refresh) {
        w.cur = runAt(p, nullptr);
        changed = 1;
        w.refresh = false;
      } else {
        w.cur = runAt(p, &changed);
      }
    }
    if (tags) {
      if (w.inLink && (w.cur.link != w.linkCode || w.cur.embed)) {
        CloseLiteral(w);
        WriteLinkEnd(w);
      }
      const bool linkStarts = w.cur.link != 0 && w.cur.link != w.linkCode;
      if (changed) {
        CloseLiteral(w);
        if (!w.inLink) {
          if (w.cur.align != w.lastAlign) WriteParagraphTag(w, w.cur.align);
          const FontChange f = CompareFontRun(w, linkStarts);
          if (f.Any()) WriteFontTag(w, f);
          WriteBigSmallTags(w);
        }
        WriteStyleToggles(w);
        if (!linkStarts) WriteToggle(w, kUnderline);
        if (linkStarts) WriteLinkStart(w);
        if (w.cur.embed && (w.cur.embed != w.prev.embed || p == 0) && w.cur.embedId >= 1 && w.cur.sizeClass == 11)
          WritePictureTag(w);
        std::memcpy(w.lastFace, w.cur.face, sizeof w.lastFace);
        w.lastAlign = w.cur.align;
        const bool keepLinkRun = linkStarts;
        if (!keepLinkRun) w.prev = w.cur;
      }
    }
    if (w.cur.embed) continue;  // a picture's place in the text
    WriteCharacter(w, text, p, length, markup, breakTags);
  }
  if (ref) pgPrepareStyleWalk(ref, 0, nullptr, 1);

  CloseOpenTags(w);
  if (markup) {
    if (w.binaryNeeded) w.PutChar(' ');
    w.Put("</HTML>");
    if (w.binaryNeeded) WriteBinarySection(w);
  }
  w.Reserve(0);
  w.out[w.length] = 0;
  *outLength = static_cast<uint32_t>(w.length);
  return w.out;
}
