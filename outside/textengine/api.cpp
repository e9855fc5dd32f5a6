// The engine's calls by name: documents, styles, the style walk, text,
// embedded items, display, scrolling and printing.
#include <algorithm>
#include <cstring>

#include "engine_internal.h"

using namespace pg;

namespace {

Doc* DocOf(PgDoc* doc) {
  // A record pointer is accepted only when it is a live document's.
  Doc* d = reinterpret_cast<Doc*>(doc);
  // A null pointer stops at the first test, so d->ref is read from a non-null record. The
  // reference must lead back to this same address, which ties the pointer to its entry in the live
  // table.
  return d && Lookup(d->ref) == d ? d : nullptr;
}

// Sets each byte of the mask to 0xFF, so every field reads as covered. pgGetStyleInfo answers with
// it for a bare caret, where a single style is read and no field can differ.
PgStyle FullMask() {
  PgStyle m;
  pgInitStyleMask(&m, -1);
  return m;
}

// Changes made by name are not the member's: they end the held undo step.
void ProgramChange(Doc& d) { DropUndo(d); }

// An empty or inverted rectangle counts as height 0, so MaxV can't grow past the text's own
// height.
int32_t VisHeight(const Doc& d) { return std::max(0, d.vis.bottom - d.vis.top); }
int32_t VisWidth(const Doc& d) { return std::max(0, d.vis.right - d.vis.left); }

// The result is the upper bound of clamps that start at 0, so it must not go negative. Text 500
// high in a view of 200 gives 300; text 100 high gives 0.
int32_t MaxV(Doc& d) { return std::max(0, TotalHeight(d) - VisHeight(d)); }
int32_t MaxH(Doc& d) {
  // maxWidth is read straight from the record, so the layout has to be brought up to date first.
  EnsureLayout(d);
  return std::max(0, d.maxWidth - VisWidth(d));
}

}  // namespace

// The result is the document record itself under an opaque type, which DocOf casts back. Each
// successful call adds one to useCount and is matched by one UnuseMemory.
PAIGE_API PgDoc* UseMemory(PgRef ref) {
  Doc* d = Lookup(ref);
  if (!d) return nullptr;
  d->useCount++;
  return reinterpret_cast<PgDoc*>(d);
}

PAIGE_API void UnuseMemory(PgRef ref) {
  // The count stops at 0, so an unmatched call can't drive it negative.
  if (Doc* d = Lookup(ref); d && d->useCount > 0) d->useCount--;
}

PAIGE_API void pgDocSetReadOnly(PgDoc* doc, int on) {
  if (Doc* d = DocOf(doc)) d->readOnly = on != 0;
}
PAIGE_API int pgDocIsReadOnly(PgDoc* doc) {
  Doc* d = DocOf(doc);
  return d && d->readOnly ? 1 : 0;
}
PAIGE_API void pgDocSetPrinting(PgDoc* doc, const PgPort* printPort) {
  Doc* d = DocOf(doc);
  if (!d) return;
  // The port pointer doubles as the switch: non-null turns printing on, null turns it off and
  // clears the stored port.
  d->printing = printPort != nullptr;
  // The port is copied by value, so the caller's structure need not outlive the call.
  d->printPort = printPort ? *printPort : PgPort{};
}
PAIGE_API int pgDocIsPrinting(PgDoc* doc) {
  Doc* d = DocOf(doc);
  return d && d->printing ? 1 : 0;
}
PAIGE_API void pgDocSetPortWindow(PgDoc* doc, HWND window) {
  if (Doc* d = DocOf(doc)) d->window = window;
}
PAIGE_API void pgDocGetPort(PgDoc* doc, PgPort* port) {
  Doc* d = DocOf(doc);
  // The output is written even when the document isn't found, so the caller then reads an empty
  // port and not stale data.
  if (port) *port = d ? d->port : PgPort{};
}
PAIGE_API void pgDocSetPort(PgDoc* doc, const PgPort* port) {
  if (Doc* d = DocOf(doc)) d->port = port ? *port : PgPort{};
}

PAIGE_API PgRef pgNew(const char* face, int32_t point) {
  PgStyle s{};
  // The copy stops one byte short of the array and s starts zeroed, so the face stays terminated
  // even when a long name is cut.
  std::strncpy(s.face, face && *face ? face : "Arial", sizeof s.face - 1);
  // Sizes are held with 16 fraction bits: 10 points are 10 << 16 = 655360. Zero and negative sizes
  // fall back to that value.
  s.point = point > 0 ? point : 10 << 16;
  s.bgColor = PgColor{0xFFFF, 0xFFFF, 0xFFFF, 0};
  return NewDoc(s)->ref;
}

PAIGE_API void pgDispose(PgRef ref) { FreeDoc(Lookup(ref)); }

// ---- Styles ---------------------------------------------------------------

PAIGE_API void pgInitStyleMask(PgStyle* mask, int filler) {
  if (!mask) return;
  // The filler counts as zero or nonzero. With 0xFF in the bytes, signed integer fields read -1,
  // the same value that callers write by hand to mark one field.
  std::memset(mask, filler ? 0xFF : 0, sizeof *mask);
}

PAIGE_API void pgInitParMask(PgPar* mask, int filler) {
  if (mask) std::memset(mask, filler ? 0xFF : 0, sizeof *mask);
}

// Answers 1 whenever the document exists. A missing range means the selection, and either output
// may be null in the caret case. An explicit empty range is not treated as a caret: it goes on to
// ReadStyle.
PAIGE_API int pgGetStyleInfo(PgRef ref, const PgSelect* range, PgStyle* style, PgStyle* mask) {
  Doc* d = Lookup(ref);
  if (!d) return 0;
  if (!range && SelBegin(*d) == SelEnd(*d)) {
    if (style) *style = d->styles[static_cast<size_t>(d->insertionStyle)];
    if (mask) *mask = FullMask();
    return 1;
  }
  const int32_t from = range ? range->begin : SelBegin(*d);
  const int32_t to = range ? range->end : SelEnd(*d);
  // The ends are put in order here because a caller's range may run backwards.
  ReadStyle(*d, std::min(from, to), std::max(from, to), style, mask);
  return 1;
}

// Changes the fields that the mask covers. With a range, text alone is changed. Without one, the
// selection's text and the insertion style both change, so the characters typed next match what
// was just set.
PAIGE_API void pgSetStyleInfo(PgRef ref, const PgSelect* range, const PgStyle* style,
                              const PgStyle* mask, int drawMode) {
  Doc* d = Lookup(ref);
  if (!d || !style || !mask) return;
  int32_t from, to;
  if (range) {
    from = std::min(range->begin, range->end);
    to = std::max(range->begin, range->end);
  } else {
    from = SelBegin(*d);
    to = SelEnd(*d);
    // Without a range the insertion style takes the change as well.
    PgStyle ins = d->styles[static_cast<size_t>(d->insertionStyle)];
    // The merge works on a copy, because the table entry may be shared by runs that must keep
    // their look. InternStyle then turns the copy into an index.
    MergeMasked(&ins, *style, *mask);
    // An embed id marks the one character that stands for an item. Left in the insertion style, it
    // would spread to text typed afterwards.
    ins.embed = 0;
    d->insertionStyle = InternStyle(*d, ins);
  }
  // With nothing but a caret the text is untouched, so the held undo step survives and no repaint
  // is needed.
  if (from < to) {
    ProgramChange(*d);
    ApplyStyle(*d, from, to, *style, *mask);
    Repaint(*d, drawMode);
  }
}

PAIGE_API int pgGetParInfo(PgRef ref, const PgSelect* range, PgPar* par, PgPar* mask) {
  Doc* d = Lookup(ref);
  if (!d) return 0;
  const int32_t from = range ? std::min(range->begin, range->end) : SelBegin(*d);
  const int32_t to = range ? std::max(range->begin, range->end) : SelEnd(*d);
  // There is no special case for a caret here: an empty range is passed on, as paragraph format
  // has no counterpart to the insertion style.
  ReadPar(*d, from, to, par, mask);
  return 1;
}

// Unlike pgSetStyleInfo this has no test for an empty range, so a bare caret still reaches
// ApplyPar and ends the held undo step.
PAIGE_API void pgSetParInfo(PgRef ref, const PgSelect* range, const PgPar* par,
                            const PgPar* mask, int drawMode) {
  Doc* d = Lookup(ref);
  if (!d || !par || !mask) return;
  const int32_t from = range ? std::min(range->begin, range->end) : SelBegin(*d);
  const int32_t to = range ? std::max(range->begin, range->end) : SelEnd(*d);
  ProgramChange(*d);
  ApplyPar(*d, from, to, *par, *mask);
  Repaint(*d, drawMode);
}

PAIGE_API void pgSetFontByName(PgRef ref, const char* face, const PgSelect* range, int drawMode) {
  if (!face) return;
  PgStyle s{}, m{};
  std::strncpy(s.face, face, sizeof s.face - 1);
  // A nonzero first byte in the mask's face marks the name as set; StyleOfLogFont uses the same
  // sign. The remaining mask fields stay 0, so size and attributes are kept.
  m.face[0] = 1;
  pgSetStyleInfo(ref, range, &s, &m, drawMode);
}

// The size comes back with 16 fraction bits, or 0 without a document. No mask is requested, so the
// caller can't tell from the result whether the range mixes sizes.
PAIGE_API int32_t pgGetPointsize(PgRef ref, const PgSelect* range) {
  PgStyle s{};
  if (!pgGetStyleInfo(ref, range, &s, nullptr)) return 0;
  return s.point;
}

PAIGE_API int32_t pgScreenToPointsize(PgRef ref, int32_t screenHeight) {
  Doc* d = Lookup(ref);
  const int dpi = d ? d->screen.dpiY : 96;
  // The product is formed in 64 bits so that large heights don't overflow, and the division
  // truncates. 16 pixels at 96 dpi give 16 * 72 / 96 = 12.
  return static_cast<int32_t>(int64_t(screenHeight) * 72 / dpi);
}

PAIGE_API void pgOSToPgColor(const COLORREF* os, PgColor* out) {
  if (!os || !out) return;
  const COLORREF c = *os;
  // COLORREF keeps red in the lowest byte. Multiplying by 257 spreads 0..255 over the full 16
  // bits: 255 becomes 65535 and 0x80 becomes 0x8080. The shift by 8 in pgColorToOS gives the same
  // byte back.
  out->red = static_cast<uint16_t>((c & 0xFF) * 257);
  out->green = static_cast<uint16_t>(((c >> 8) & 0xFF) * 257);
  out->blue = static_cast<uint16_t>(((c >> 16) & 0xFF) * 257);
  out->alpha = 0;
}

PAIGE_API COLORREF pgColorToOS(const PgColor* c) {
  return c ? RGB(c->red >> 8, c->green >> 8, c->blue >> 8) : 0;
}

// ---- Style walk -----------------------------------------------------------

namespace {

// Fills the walk for offset; answers the style index there.
void WalkTo(Doc& d, PgWalk* w, int32_t offset) {
  // Offsets past the end land on the last character; an empty document gives 0.
  offset = std::clamp(offset, 0, std::max(0, d.length - 1));
  int32_t pi = w->parIndex;
  // The walk's paragraph is reused while the offset still lies inside it, which saves the search
  // on each step through a line. An index of -1, as set by pgPrepareStyleWalk, fails the first
  // test and forces the search.
  if (pi < 0 || pi >= static_cast<int32_t>(d.paras.size()) || offset < d.starts[static_cast<size_t>(pi)] ||
      offset >= d.starts[static_cast<size_t>(pi)] + static_cast<int32_t>(d.paras[static_cast<size_t>(pi)].text.size())) {
    pi = ParaOf(d, offset);
    w->runIndex = 0;
    w->runStart = d.starts[static_cast<size_t>(pi)];
  }
  const Para& p = d.paras[static_cast<size_t>(pi)];
  // Runs can be added up only forwards, so a step back or a change of paragraph restarts the scan
  // at the paragraph's first run.
  if (pi != w->parIndex || offset < w->runStart) {
    w->runIndex = 0;
    w->runStart = d.starts[static_cast<size_t>(pi)];
  }
  // Moves on until the run holds the offset, but doesn't leave the last run. With runs of 5 and 3
  // from start 0, offset 6 ends at runIndex 1 and runStart 5.
  while (w->runIndex + 1 < static_cast<int32_t>(p.runs.size()) &&
         offset >= w->runStart + p.runs[static_cast<size_t>(w->runIndex)].len) {
    w->runStart += p.runs[static_cast<size_t>(w->runIndex)].len;
    w->runIndex++;
  }
  w->parIndex = pi;
  // A paragraph without runs has no style of its own to read, so the document's default stands in.
  w->styleIndex = p.runs.empty() ? d.defaultStyle : p.runs[static_cast<size_t>(w->runIndex)].style;
  w->offset = offset;
}

}  // namespace

PAIGE_API void pgPrepareStyleWalk(PgRef ref, int32_t offset, PgWalk* walk, int includePar) {
  if (!walk) return;  // ending a walk keeps nothing
  Doc* d = Lookup(ref);
  std::memset(walk, 0, sizeof *walk);
  walk->ref = ref;
  // No paragraph is known yet; a zero here would pass for paragraph 0 being current.
  walk->parIndex = -1;
  walk->includePar = includePar;
  // Without a document the walk stays zeroed apart from the fields above, and pgSetWalkStyle
  // answers 0 for it after its own lookup fails.
  if (!d) return;
  WalkTo(*d, walk, offset);
  walk->style = d->styles[static_cast<size_t>(walk->styleIndex)];
  walk->par = d->paras[static_cast<size_t>(walk->parIndex)].par;
}

// Moves the walk and answers whether the format changes at offset, so a caller can cut text into
// pieces of equal format. The walk's style and par are refreshed in either case.
PAIGE_API int pgSetWalkStyle(PgWalk* walk, int32_t offset) {
  if (!walk) return 0;
  Doc* d = Lookup(walk->ref);
  if (!d) return 0;
  const int32_t oldStyle = walk->styleIndex;
  const int32_t oldPar = walk->parIndex;
  int changed = 0;
  // When offset follows the walk's position, the old state already describes the character before
  // it and one move is enough. Offset 0 has no character before it and is compared with wherever
  // the walk stood.
  if (offset > 0 && offset != walk->offset + 1) {
    // Not the next position: compare with the character before it.
    WalkTo(*d, walk, offset - 1);
    const int32_t prevStyle = walk->styleIndex;
    const PgPar prevPar = d->paras[static_cast<size_t>(walk->parIndex)].par;
    WalkTo(*d, walk, offset);
    const PgPar& par = d->paras[static_cast<size_t>(walk->parIndex)].par;
    // Paragraph formats are compared by content and not by index, so crossing into a paragraph
    // with the same format reports no change.
    changed = prevStyle != walk->styleIndex || std::memcmp(&prevPar, &par, sizeof par) != 0;
  } else {
    WalkTo(*d, walk, offset);
    // The memory compare runs only when the paragraph index changed. An old index of -1 is read as
    // paragraph 0 to keep the subscript valid.
    changed = oldStyle != walk->styleIndex ||
              (oldPar != walk->parIndex &&
               std::memcmp(&d->paras[static_cast<size_t>(oldPar < 0 ? 0 : oldPar)].par,
                           &d->paras[static_cast<size_t>(walk->parIndex)].par, sizeof(PgPar)) != 0);
  }
  walk->style = d->styles[static_cast<size_t>(walk->styleIndex)];
  walk->par = d->paras[static_cast<size_t>(walk->parIndex)].par;
  return changed;
}

// ---- Text and items -------------------------------------------------------

PAIGE_API void pgInsert(PgRef ref, const void* data, int32_t length, int32_t position, int dataMode,
                        int drawMode) {
  (void)dataMode;
  Doc* d = Lookup(ref);
  if (!d || !data || length <= 0) return;
  ProgramChange(*d);
  const char* text = static_cast<const char*>(data);
  // A negative position means the selection: it is replaced and the caret goes behind the new
  // text. Inserting 4 characters at 10 puts the caret at 14.
  if (position < 0) {
    const int32_t at = SelBegin(*d);
    DeleteRange(*d, at, SelEnd(*d));
    InsertText(*d, at, text, length, d->insertionStyle);
    SetSelection(*d, at + length, at + length);
  } else {
    // A position beyond the end appends. The text takes the insertion style, as in the other
    // branch, and the selection is not set here.
    InsertText(*d, std::min(position, d->length), text, length, d->insertionStyle);
  }
  Repaint(*d, drawMode);
}

PAIGE_API void pgDelete(PgRef ref, const PgSelect* range, int drawMode) {
  Doc* d = Lookup(ref);
  if (!d) return;
  const int32_t from = range ? std::min(range->begin, range->end) : SelBegin(*d);
  const int32_t to = range ? std::max(range->begin, range->end) : SelEnd(*d);
  // Leaving before ProgramChange keeps the held undo step when there is nothing to delete.
  if (from >= to) return;
  ProgramChange(*d);
  DeleteRange(*d, from, to);
  Repaint(*d, drawMode);
}

PAIGE_API int32_t pgTextSize(PgRef ref) {
  Doc* d = Lookup(ref);
  return d ? d->length : 0;
}

PAIGE_API int32_t pgPtToChar(PgRef ref, const PgPoint* point) {
  Doc* d = Lookup(ref);
  if (!d || !point) return -1;
  // A page with some width rejects points beside it with -1. A page with no width sets no limit,
  // and the vertical position isn't tested.
  if (d->page.right > d->page.left && (point->h < d->page.left || point->h >= d->page.right)) return -1;
  // Window coordinates become document coordinates: take off the page's origin, add the scroll.
  // With h 30, page left 10 and scroll 100 that is 120. The last argument is false here, while the
  // control passes true to get caret positions.
  return HitTest(*d, point->h - d->page.left + d->scrollH, point->v - d->page.top + d->scrollV, false);
}

namespace {

// A position holds an item when its style has an embed id, the id is in the table and the
// character is the placeholder. The last test matters because ordinary text may carry a style with
// an id.
bool EmbedInfoAt(Doc& d, int32_t pos, PgEmbedInfo* info) {
  const PgStyle& s = d.styles[static_cast<size_t>(StyleAt(d, pos))];
  // Id 0 means no item, so the table is searched only for other values.
  auto it = s.embed ? d.embeds.find(s.embed) : d.embeds.end();
  if (it == d.embeds.end() || CharAt(d, pos) != static_cast<char>(PG_EMBED_CHAR)) return false;
  if (info) {
    info->ref = s.embed;
    info->offset = pos;
    info->kind = it->second.desc.kind;
    info->itemRef = it->second.desc.itemRef;
    info->width = it->second.desc.width;
    info->height = it->second.desc.height;
  }
  return true;
}

// Calls fn(position) for every embedded item in [from, to).
template <typename Fn>
void ForEachEmbed(Doc& d, int32_t from, int32_t to, Fn fn) {
  // The ends are not swapped here: a reversed range visits nothing.
  if (from >= to) return;
  for (int32_t i = ParaOf(d, from); i < static_cast<int32_t>(d.paras.size()); i++) {
    const int32_t start = d.starts[static_cast<size_t>(i)];
    if (start >= to) break;
    int32_t pos = start;
    for (const Run& r : d.paras[static_cast<size_t>(i)].runs) {
      // The style is tested once for a run, so long stretches of plain text cost one step. Inside
      // a matching run every position within the range is passed to fn, which ends the whole walk
      // by answering false.
      if (d.styles[static_cast<size_t>(r.style)].embed) {
        for (int32_t k = pos; k < pos + r.len; k++)
          if (k >= from && k < to && !fn(k)) return;
      }
      pos += r.len;
    }
  }
}

}  // namespace

PAIGE_API int32_t pgPtInEmbed(PgRef ref, const PgPoint* point, PgEmbedInfo* info) {
  Doc* d = Lookup(ref);
  const int32_t pos = pgPtToChar(ref, point);
  if (!d || pos < 0) return 0;
  PgEmbedInfo e{};
  if (!EmbedInfoAt(*d, pos, &e)) return 0;
  int32_t x = 0, top = 0, h = 0;
  PosToPoint(*d, pos, &x, &top, &h);
  const int32_t px = point->h - d->page.left + d->scrollH;
  // The hit test finds a position, which doesn't prove that the point lies on the item, so its
  // width is checked as well. An item at x 40 with width 100 covers 40 to 139.
  if (px < x || px >= x + e.width) return 0;
  if (info) *info = e;
  return e.ref;
}

PAIGE_API int32_t pgNumEmbeds(PgRef ref, const PgSelect* range) {
  Doc* d = Lookup(ref);
  if (!d) return 0;
  int32_t count = 0;
  ForEachEmbed(*d, range ? range->begin : 0, range ? range->end : d->length, [&](int32_t pos) {
    // ForEachEmbed selects by style alone; the full test keeps characters that merely share the
    // style out of the count.
    if (EmbedInfoAt(*d, pos, nullptr)) count++;
    return true;
  });
  return count;
}

PAIGE_API int32_t pgGetIndEmbed(PgRef ref, const PgSelect* range, int32_t index, PgEmbedInfo* info) {
  Doc* d = Lookup(ref);
  if (!d || index < 1) return 0;
  int32_t found = 0;
  int32_t seen = 0;
  ForEachEmbed(*d, range ? range->begin : 0, range ? range->end : d->length, [&](int32_t pos) {
    PgEmbedInfo e{};
    // The index counts from 1. The && raises seen only for real items, and answering false ends
    // the walk once the wanted one is found.
    if (EmbedInfoAt(*d, pos, &e) && ++seen == index) {
      found = e.ref;
      if (info) *info = e;
      return false;
    }
    return true;
  });
  return found;
}

// Stores the item under a new id and puts one placeholder character with that id into the text.
// Answers the id, or 0 on failure. The position works as in pgInsert.
PAIGE_API int32_t pgInsertEmbed(PgRef ref, const PgEmbedDesc* desc, int32_t position, int drawMode) {
  Doc* d = Lookup(ref);
  if (!d || !desc) return 0;
  ProgramChange(*d);
  const int32_t id = d->nextEmbed++;
  Embed e;
  e.desc = *desc;
  // The size is limited on the stored copy; the caller's description is left as it was.
  e.desc.width = std::clamp(e.desc.width, 0, 32000);
  e.desc.height = std::clamp(e.desc.height, 0, 32000);
  d->embeds[id] = e;
  PgStyle s = d->styles[static_cast<size_t>(d->insertionStyle)];
  // The id goes into a copy of the insertion style. The item takes on the current look, and
  // d->insertionStyle stays free of the id, so text typed next is plain.
  s.embed = id;
  const int32_t style = InternStyle(*d, s);
  const char c = static_cast<char>(PG_EMBED_CHAR);
  if (position < 0) {
    const int32_t at = SelBegin(*d);
    DeleteRange(*d, at, SelEnd(*d));
    InsertText(*d, at, &c, 1, style);
    SetSelection(*d, at + 1, at + 1);
  } else {
    InsertText(*d, std::min(position, d->length), &c, 1, style);
  }
  Repaint(*d, drawMode);
  return id;
}

// ---- Display --------------------------------------------------------------

PAIGE_API void pgUpdateText(PgRef ref, int32_t from, int32_t to, int drawMode) {
  Doc* d = Lookup(ref);
  if (!d) return;
  from = std::clamp(from, 0, d->length);
  // A backward range shrinks to the position from, so at least one paragraph is marked.
  to = std::clamp(std::max(from, to), 0, d->length);
  for (int32_t i = ParaOf(*d, from); i <= ParaOf(*d, to); i++) MarkDirty(*d, i);
  Repaint(*d, drawMode);
}

PAIGE_API void pgDisplay(PgRef ref, int drawMode) {
  Doc* d = Lookup(ref);
  if (!d || drawMode == PG_DRAW_NONE) return;
  // A port set by the caller wins over the window. IsWindow below covers a stored handle whose
  // window has since been destroyed.
  if (d->port.device) {
    DrawVisible(*d, d->port.device);
  } else if (d->window && IsWindow(d->window)) {
    HDC dc = GetDC(d->window);
    DrawVisible(*d, dc);
    ReleaseDC(d->window, dc);
  }
}

PAIGE_API void pgAreaBounds(PgRef ref, PgRect* page, PgRect* vis) {
  Doc* d = Lookup(ref);
  if (page) *page = d ? d->page : PgRect{};
  if (vis) *vis = d ? d->vis : PgRect{};
}

PAIGE_API void pgSetAreaBounds(PgRef ref, const PgRect* page, const PgRect* vis) {
  Doc* d = Lookup(ref);
  if (!d) return;
  if (page) {
    // Compared before the page is overwritten. A new width calls for new line breaks, while a
    // moved or taller page keeps the layout.
    const bool widthChanged = page->right - page->left != PageWidth(*d);
    d->page = *page;
    // From here on FitPage leaves the page alone when the window changes size.
    d->pageFixed = true;
    if (widthChanged) InvalidateLayout(*d);
  }
  if (vis) d->vis = *vis;
}

PAIGE_API void pgTextRect(PgRef ref, const PgSelect* range, PgRect* out) {
  Doc* d = Lookup(ref);
  if (!out) return;
  *out = PgRect{};
  if (!d) return;
  EnsureLayout(*d);
  int32_t from = range ? std::min(range->begin, range->end) : SelBegin(*d);
  int32_t to = range ? std::max(range->begin, range->end) : SelEnd(*d);
  from = std::clamp(from, 0, d->length);
  to = std::clamp(to, from, d->length);
  int32_t x1, top1, h1, x2, top2, h2;
  PosToPoint(*d, from, &x1, &top1, &h1);
  // Measures the last character in the range and not the position after it, so a range ending at a
  // line break doesn't take in the next line.
  PosToPoint(*d, std::max(from, to - (to > from ? 1 : 0)), &x2, &top2, &h2);
  PgRect r{top1, x1, top2 + h2, x2};
  if (top1 == top2) {
    // One line: the characters' own span.
    int32_t xe, te, he;
    PosToPoint(*d, to, &xe, &te, &he);
    // The right edge is the position after the last character, but when that already lies on
    // another line its x has no meaning for this one.
    r.right = te == top1 ? xe : x2;
    if (to > from && te != top1) {
      // The range runs to the end of its line.
      const int32_t pi = ParaOf(*d, from);
      for (const Line& l : d->paras[static_cast<size_t>(pi)].lines)
        if (d->tops[static_cast<size_t>(pi)] + l.top == top1) r.right = std::max(r.right, l.x + l.width);
    }
  } else {
    // Several lines: from the leftmost to the rightmost of them.
    for (int32_t i = ParaOf(*d, from); i <= ParaOf(*d, std::max(from, to - 1)); i++) {
      for (const Line& l : d->paras[static_cast<size_t>(i)].lines) {
        const int32_t y = d->tops[static_cast<size_t>(i)] + l.top;
        // Skips lines of the outer paragraphs that lie above the first line or below the last one
        // of the range.
        if (y + l.height <= top1 || y > top2) continue;
        r.left = std::min(r.left, l.x);
        r.right = std::max(r.right, l.x + l.width);
      }
    }
  }
  if (r.right < r.left) r.right = r.left;
  // The result is relative to the page without the scroll; pgGetLineInfo does subtract it.
  pgOffsetRect(&r, d->page.left, d->page.top);
  *out = r;
}

PAIGE_API void pgOffsetRect(PgRect* rect, int32_t h, int32_t v) {
  if (!rect) return;
  rect->left += h;
  rect->right += h;
  rect->top += v;
  rect->bottom += v;
}

PAIGE_API void RectToRectangle(const RECT* rect, PgRect* out) {
  if (!rect || !out) return;
  *out = PgRect{rect->top, rect->left, rect->bottom, rect->right};
}

PAIGE_API void pgSetIndents(PgRef ref, const PgSelect* range, int32_t left, int32_t right,
                            int32_t first, int drawMode) {
  Doc* d = Lookup(ref);
  if (!d) return;
  PgPar par{};
  par.indentLeft = left;
  par.indentRight = right;
  par.indentFirst = first;
  PgPar mask{};
  // The mask covers just the three indents, so alignment and the other paragraph fields are kept.
  mask.indentLeft = mask.indentRight = mask.indentFirst = -1;
  ProgramChange(*d);
  if (range) {
    ApplyPar(*d, std::min(range->begin, range->end), std::max(range->begin, range->end), par, mask);
  } else {
    // No range means the whole document here, not the selection as in pgSetParInfo. The default
    // format takes the indents as well.
    d->defaultPar.indentLeft = left;
    d->defaultPar.indentRight = right;
    d->defaultPar.indentFirst = first;
    ApplyPar(*d, 0, d->length, par, mask);
  }
  Repaint(*d, drawMode);
}

PAIGE_API void pgGetScrollValues(PgRef ref, int32_t* h, int32_t* v, int32_t* maxH, int32_t* maxV) {
  Doc* d = Lookup(ref);
  if (h) *h = d ? d->scrollH : 0;
  if (v) *v = d ? d->scrollV : 0;
  if (maxH) *maxH = d ? MaxH(*d) : 0;
  if (maxV) *maxV = d ? MaxV(*d) : 0;
}

PAIGE_API void pgSetScrollValues(PgRef ref, int32_t h, int32_t v, int align, int drawMode) {
  (void)align;
  Doc* d = Lookup(ref);
  if (!d) return;
  const int32_t nh = std::clamp(h, 0, MaxH(*d));
  const int32_t nv = std::clamp(v, 0, MaxV(*d));
  // An unchanged position causes no repaint, so callers may pass steps that run past either end.
  if (nh == d->scrollH && nv == d->scrollV) return;
  d->scrollH = nh;
  d->scrollV = nv;
  Repaint(*d, drawMode);
}

PAIGE_API void pgScroll(PgRef ref, int hVerb, int vVerb, int drawMode) {
  Doc* d = Lookup(ref);
  if (!d) return;
  EnsureLayout(*d);
  // The first line's height serves as the step, with 16 while there is none. front() relies on the
  // document having at least one paragraph.
  const int32_t line = std::max(1, d->paras.front().lines.empty() ? 16 : d->paras.front().lines.front().height);
  // Positive verbs go back and negative ones forward: 1 is a line, 2 a page, 3 the start or end.
  // Results may overshoot, since pgSetScrollValues clamps them.
  auto step = [&](int verb, int32_t pos, int32_t page, int32_t max) {
    switch (verb) {
      case 1: return pos - line;
      case -1: return pos + line;
      case 2: return pos - std::max(line, page - line);
      case -2: return pos + std::max(line, page - line);
      case 3: return 0;
      case -3: return max;
      default: return pos;
    }
  };
  pgSetScrollValues(ref, step(hVerb, d->scrollH, VisWidth(*d), MaxH(*d)),
                    step(vVerb, d->scrollV, VisHeight(*d), MaxV(*d)), 0, drawMode);
}

PAIGE_API int pgScrollToView(PgRef ref, int32_t offset, int32_t hExtra, int32_t vExtra, int align,
                             int drawMode) {
  Doc* d = Lookup(ref);
  if (!d) return 0;
  (void)align;
  int32_t x = 0, top = 0, h = 0;
  PosToPoint(*d, std::clamp(offset, 0, d->length), &x, &top, &h);
  int32_t v = d->scrollV, hs = d->scrollH;
  const int32_t visH = VisHeight(*d), visW = VisWidth(*d);
  // Scrolls just far enough. With the scroll at 0, a view of 200 and a line of height 16 at 300, v
  // becomes 300 + 16 - 200 = 116.
  if (top - vExtra < v) v = top - vExtra;
  else if (top + h + vExtra > v + visH) v = top + h + vExtra - visH;
  if (x - hExtra < hs) hs = x - hExtra;
  else if (x + hExtra > hs + visW) hs = x + hExtra - visW;
  const int32_t oldH = d->scrollH, oldV = d->scrollV;
  v = std::clamp(v, 0, MaxV(*d));
  // The limit is raised to x so that a caret at or beyond the widest line can still be reached.
  hs = std::clamp(hs, 0, std::max(MaxH(*d), x));
  d->scrollV = v;
  d->scrollH = std::max(0, hs);
  const bool moved = oldH != d->scrollH || oldV != d->scrollV;
  if (moved) Repaint(*d, drawMode);
  return moved ? 1 : 0;
}

PAIGE_API void pgAdjustScrollMax(PgRef ref, int drawMode) {
  Doc* d = Lookup(ref);
  if (!d) return;
  const int32_t v = std::clamp(d->scrollV, 0, MaxV(*d));
  // The current value is part of the upper bound, so this doesn't pull the horizontal scroll back
  // and keeps a position pgScrollToView allowed past MaxH. The vertical scroll is pulled back when
  // the text gets shorter.
  const int32_t h = std::clamp(d->scrollH, 0, std::max(MaxH(*d), d->scrollH));
  if (v != d->scrollV || h != d->scrollH) {
    d->scrollV = v;
    d->scrollH = h;
    Repaint(*d, drawMode);
  }
}

PAIGE_API void pgBlockMove(const void* src, void* dst, size_t length) {
  // The source comes first, the reverse of memmove. The areas may overlap.
  if (src && dst && length) std::memmove(dst, src, length);
}

PAIGE_API void pgGetLayoutStats(PgRef ref, PgLayoutStats* stats) {
  Doc* d = Lookup(ref);
  if (!stats) return;
  *stats = PgLayoutStats{};
  if (!d) return;
  stats->paragraphs = static_cast<uint32_t>(d->paras.size());
  stats->paragraphsLaidOut = d->laidOut;
  stats->lines = static_cast<uint32_t>(LineCount(*d));
  stats->linesLaidOut = static_cast<uint32_t>(d->linesMade);
}

PAIGE_API int pgGetLineInfo(PgRef ref, int32_t line, PgLineInfo* info) {
  Doc* d = Lookup(ref);
  if (!d || !info || line < 0) return 0;
  EnsureLayout(*d);
  for (size_t i = 0; i < d->paras.size(); i++) {
    const Para& p = d->paras[i];
    if (line >= static_cast<int32_t>(p.lines.size())) {
      line -= static_cast<int32_t>(p.lines.size());
      continue;
    }
    const Line& l = p.lines[static_cast<size_t>(line)];
    info->start = d->starts[i] + l.start;
    info->length = l.len;
    // Window coordinates: the page's origin is added and the scroll taken off.
    info->top = d->page.top + d->tops[i] + l.top - d->scrollV;
    info->height = l.height;
    info->left = d->page.left - d->scrollH + l.x;
    info->width = l.width;
    return 1;
  }
  return 0;
}

// ---- Printing -------------------------------------------------------------

PAIGE_API int32_t pgFindPage(PgRef ref, int32_t pageNumber, const PgRect* pageRect) {
  Doc* d = Lookup(ref);
  if (!d || !pageRect) return 0;
  return FindPage(*d, pageNumber, *pageRect);
}

PAIGE_API int pgPrintToPage(PgRef ref, const PgPort* port, int32_t position, const PgRect* pageRect,
                            int drawMode) {
  Doc* d = Lookup(ref);
  if (!d || !port || !pageRect || drawMode == PG_DRAW_NONE) return 0;
  return PrintPage(*d, *port, std::clamp(position, 0, d->length), *pageRect);
}
