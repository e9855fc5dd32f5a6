// The document: paragraphs of text with their style runs, the style table,
// the selection, inserting and deleting, styles and paragraph formats over
// ranges, and the one level of undo.
#include <algorithm>
#include <cstring>

#include "engine_internal.h"

namespace pg {

namespace {

// The open documents by reference. The table lives as long as the library:
// a table on the heap outlived an unloaded library as a leak. A window
// destroyed after the table (at process exit) finds no entry and only frees
// its own document.
bool g_docsGone = false;
struct DocTable {
  std::map<PgRef, Doc*> docs;
  // The flag is a plain bool with no destructor of its own, so it can still be read once the table
  // is gone. That is what lets Docs() answer null during process exit instead of handing out a
  // destroyed map.
  ~DocTable() { g_docsGone = true; }
};
DocTable g_docTable;
std::map<PgRef, Doc*>* Docs() { return g_docsGone ? nullptr : &g_docTable.docs; }
// Counts up once per NewDoc and is not handed back by FreeDoc, so a stale reference misses in
// Lookup instead of finding a newer document.
PgRef g_nextRef = 0x50470001;

// The face field compares and hashes over all 64 bytes: zero what follows
// the name.
void NormaliseFace(PgStyle* s) {
  // Forces a terminator, which limits a name to the field size less one byte, before the length is
  // measured.
  s->face[sizeof s->face - 1] = 0;
  size_t n = strnlen(s->face, sizeof s->face);
  std::memset(s->face + n, 0, sizeof s->face - n);
  // InternStyle keys on the raw bytes of the whole struct, so leftover values here would give
  // equal styles separate table entries.
  std::memset(s->reserved, 0, sizeof s->reserved);
}

// Keeps two rules of a run list: no run is empty, and neighbours differ in style. Adding {3, A} to
// a list ending in {4, A} gives {7, A}. Code that appends to a run list should come through here
// to keep both.
void AddRun(std::vector<Run>& runs, int32_t len, int32_t style) {
  if (len <= 0) return;
  if (!runs.empty() && runs.back().style == style)
    runs.back().len += len;
  else
    runs.push_back({len, style});
}

// Splits runs at offset: runs keeps [0, offset), the answer holds the rest.
std::vector<Run> SplitRuns(std::vector<Run>& runs, int32_t offset) {
  std::vector<Run> right;
  int32_t pos = 0;
  size_t i = 0;
  for (; i < runs.size(); i++) {
    // Stops at the run that holds the byte at offset; a run ending exactly at offset stays whole
    // on the left. With {3, A}, {5, B} and offset 4 it stops at B with pos 3, so cut is 1, leaving
    // {1, B} behind and returning {4, B}. An offset at or past the total length returns an empty
    // list.
    if (pos + runs[i].len > offset) break;
    pos += runs[i].len;
  }
  if (i < runs.size()) {
    int32_t cut = offset - pos;
    if (cut > 0) {
      right.push_back({runs[i].len - cut, runs[i].style});
      runs[i].len = cut;
      // The left piece of the cut run stays in runs, and its right piece is already in the answer,
      // so the move below starts one run later.
      i++;
    }
    right.insert(right.end(), runs.begin() + static_cast<ptrdiff_t>(i), runs.end());
    runs.erase(runs.begin() + static_cast<ptrdiff_t>(i), runs.end());
  }
  return right;
}

// Goes through AddRun, so the seam between two lists closes up when the styles on both sides
// match.
void AppendRuns(std::vector<Run>& runs, const std::vector<Run>& more) {
  for (const Run& r : more) AddRun(runs, r.len, r.style);
}

// Inserts len bytes of style at offset without splitting when the style
// continues the run there.
void InsertRun(std::vector<Run>& runs, int32_t offset, int32_t len, int32_t style) {
  int32_t pos = 0;
  for (size_t i = 0; i < runs.size(); i++) {
    Run& r = runs[i];
    // The first run that passes this test either contains offset or ends at it. At a boundary the
    // new text can therefore join the run on either side: with {4, A}, {3, B} and offset 4, style
    // A grows the first run and style B the second.
    if (offset <= pos + r.len) {
      if (r.style == style && offset > pos) {
        r.len += len;
        return;
      }
      if (offset == pos + r.len && i + 1 < runs.size() && runs[i + 1].style == style) {
        runs[i + 1].len += len;
        return;
      }
      if (offset == pos + r.len && r.style == style) {
        r.len += len;
        return;
      }
      // Here the style differs from the run around it, or the text goes in at the very start. Two
      // bytes of B at offset 4 of {6, A} give {4, A}, {2, B}, {2, A}. At offset 0 everything moves
      // to right, and AppendRuns joins it again if the style is the same.
      std::vector<Run> right = SplitRuns(runs, offset);
      AddRun(runs, len, style);
      AppendRuns(runs, right);
      return;
    }
    pos += r.len;
  }
  AddRun(runs, len, style);
}

void NormaliseRuns(std::vector<Run>& runs) {
  std::vector<Run> out;
  out.reserve(runs.size());
  for (const Run& r : runs) AddRun(out, r.len, r.style);
  runs.swap(out);
}

}  // namespace

Doc* NewDoc(const PgStyle& base) {
  Doc* d = new Doc;
  d->ref = g_nextRef++;
  d->defaultStyle = InternStyle(*d, base);
  d->insertionStyle = d->defaultStyle;
  if (auto* docs = Docs()) (*docs)[d->ref] = d;
  return d;
}

// The entry is taken out before the delete, so Lookup cannot return a freed document. Null is
// accepted.
void FreeDoc(Doc* d) {
  if (!d) return;
  if (auto* docs = Docs()) docs->erase(d->ref);
  delete d;
}

Doc* Lookup(PgRef ref) {
  auto* docs = Docs();
  if (!docs) return nullptr;
  auto it = docs->find(ref);
  return it == docs->end() ? nullptr : it->second;
}

// Returns the index of an equal style or appends a new one. Runs, including those saved for undo,
// hold these indices, so entries must not be removed or reordered while the document lives.
int32_t InternStyle(Doc& d, const PgStyle& style) {
  PgStyle s = style;
  NormaliseFace(&s);
  std::string key(reinterpret_cast<const char*>(&s), sizeof s);
  auto it = d.styleIndex.find(key);
  if (it != d.styleIndex.end()) return it->second;
  int32_t index = static_cast<int32_t>(d.styles.size());
  d.styles.push_back(s);
  d.styleIndex.emplace(std::move(key), index);
  return index;
}

// Finds the last paragraph whose start is not after pos. With starts 0, 5, 8, position 4 gives 0
// and position 5 gives 1, so a position on a boundary belongs to the later paragraph. The end of
// the document gives the last one. The clamp needs at least one paragraph to exist.
int32_t ParaOf(const Doc& d, int32_t pos) {
  auto it = std::upper_bound(d.starts.begin(), d.starts.end(), pos);
  int32_t i = static_cast<int32_t>(it - d.starts.begin()) - 1;
  return std::clamp(i, 0, static_cast<int32_t>(d.paras.size()) - 1);
}

int32_t StyleAt(const Doc& d, int32_t pos) {
  // With no character to ask, the answer is the style the next typed text would get.
  if (d.length == 0) return d.insertionStyle;
  // A position at the end of the document reads the style of the last character.
  pos = std::clamp(pos, 0, d.length - 1);
  const int32_t i = ParaOf(d, pos);
  const Para& p = d.paras[i];
  int32_t o = pos - d.starts[i];
  if (p.runs.empty()) return d.defaultStyle;
  const int32_t n = static_cast<int32_t>(p.text.size());
  if (o >= n / 2) {
    // In the second half (where streamed text goes) the runs are walked
    // from the end.
    int32_t runStart = n;
    for (size_t k = p.runs.size(); k-- > 0;) {
      runStart -= p.runs[k].len;
      if (o >= runStart) return p.runs[k].style;
    }
    return p.runs.front().style;
  }
  for (const Run& r : p.runs) {
    if (o < r.len) return r.style;
    o -= r.len;
  }
  return p.runs.back().style;
}

char CharAt(const Doc& d, int32_t pos) {
  // Zero stands for "no character", so callers can probe one before the start or one past the end
  // without checking first.
  if (pos < 0 || pos >= d.length) return 0;
  const int32_t i = ParaOf(d, pos);
  return d.paras[i].text[static_cast<size_t>(pos - d.starts[i])];
}

// The anchor may lie after the caret when a selection was made backwards, so range work takes its
// ends from SelBegin and SelEnd.
int32_t SelBegin(const Doc& d) { return std::min(d.anchor, d.caret); }
int32_t SelEnd(const Doc& d) { return std::max(d.anchor, d.caret); }

void ClampSelection(Doc& d) {
  d.anchor = std::clamp(d.anchor, 0, d.length);
  d.caret = std::clamp(d.caret, 0, d.length);
}

void SetSelection(Doc& d, int32_t anchor, int32_t caret) {
  d.anchor = anchor;
  d.caret = caret;
  ClampSelection(d);
}

void ResetInsertionStyle(Doc& d) {
  const int32_t c = SelBegin(d);
  int32_t style = d.defaultStyle;
  // Text normally continues the character before it. Right after a kCR that character belongs to
  // the previous paragraph, so the one after the position is preferred; at the very end of the
  // document there is none, and the kCR's own style is used. An empty document gets the default
  // style.
  if (c > 0 && CharAt(d, c - 1) != kCR)
    style = StyleAt(d, c - 1);
  else if (c < d.length)
    style = StyleAt(d, c);
  else if (c > 0)
    style = StyleAt(d, c - 1);
  // Typing beside an embedded item types text, not another item.
  if (d.styles[static_cast<size_t>(style)].embed != 0) {
    // Works on a copy, since the table entry is shared by each run that holds its index.
    PgStyle s = d.styles[static_cast<size_t>(style)];
    s.embed = 0;
    style = InternStyle(d, s);
  }
  d.insertionStyle = style;
}

// A keptHead of -1 means that nothing of the old layout may be reused; MarkEdited leaves that
// state alone until the paragraph is no longer dirty.
void ForgetLines(Para& p) {
  p.dirty = true;
  p.keptHead = -1;
  p.keptTail = 0;
}

// For changes that affect a whole paragraph, such as its format; MarkEdited is the finer form for
// a byte range. An index out of range is ignored.
void MarkDirty(Doc& d, int32_t para) {
  if (para < 0 || para >= static_cast<int32_t>(d.paras.size())) return;
  ForgetLines(d.paras[static_cast<size_t>(para)]);
  d.topsValidFrom = std::min(d.topsValidFrom, para);
}

// Records which bytes at each end of the paragraph a change leaves alone. The range [from, oldTo)
// and oldLength describe the text before the change, so callers measure the length first.
// Replacing bytes 4 to 6 of 10 keeps a head of 4 and a tail of 4; a later insertion at 2 lowers
// the head to 2 and leaves the tail at 4. A range that does not fit gives up both ends.
void MarkEdited(Doc& d, int32_t para, int32_t from, int32_t oldTo, int32_t oldLength) {
  if (para < 0 || para >= static_cast<int32_t>(d.paras.size())) return;
  Para& p = d.paras[static_cast<size_t>(para)];
  d.topsValidFrom = std::min(d.topsValidFrom, para);
  if (from < 0 || from > oldTo || oldTo > oldLength) {
    ForgetLines(p);
    return;
  }
  const int32_t tail = oldLength - oldTo;
  if (!p.dirty) {
    p.dirty = true;
    p.keptHead = from;
    p.keptTail = tail;
  } else if (p.keptHead >= 0) {
    // Earlier changes not laid out yet: what is kept is what none touched.
    p.keptHead = std::min(p.keptHead, from);
    p.keptTail = std::min(p.keptTail, tail);
  }
}

// Rebuilds starts from index from on, trusting the entries before it. Texts of 5, 3 and 4 bytes
// give starts 0, 5, 8 and length 12. An edit inside a paragraph does not move its own start, so
// editors pass the index after it; past the last paragraph, that is clamped back. It must run
// after any change of text length or paragraph count, before positions are looked up again.
void RecountStarts(Doc& d, int32_t from) {
  const size_t n = d.paras.size();
  d.starts.resize(n);
  d.tops.resize(n);
  from = std::clamp(from, 0, static_cast<int32_t>(n) - 1);
  if (from == 0) d.starts[0] = 0;
  // Paragraph 0 has no predecessor to add to, so the sum begins at 1 at the earliest.
  for (size_t i = static_cast<size_t>(std::max(from, 1)); i < n; i++)
    d.starts[i] = d.starts[i - 1] + static_cast<int32_t>(d.paras[i - 1].text.size());
  d.length = d.starts[n - 1] + static_cast<int32_t>(d.paras[n - 1].text.size());
  d.topsValidFrom = std::min(d.topsValidFrom, from);
  d.version++;
}

// The text must use kCR as its paragraph end, and style must be an index from InternStyle. Undo is
// not recorded here; that is for BeginChange and EndChange around the edit.
void InsertText(Doc& d, int32_t pos, const char* data, int32_t len, int32_t style) {
  if (len <= 0) return;
  pos = std::clamp(pos, 0, d.length);
  const int32_t first = ParaOf(d, pos);
  const int32_t o = pos - d.starts[static_cast<size_t>(first)];
  const char* cr = static_cast<const char*>(std::memchr(data, kCR, static_cast<size_t>(len)));
  if (!cr) {
    Para& p = d.paras[static_cast<size_t>(first)];
    const int32_t oldLength = static_cast<int32_t>(p.text.size());
    MarkEdited(d, first, o, o, oldLength);
    p.text.insert(static_cast<size_t>(o), data, static_cast<size_t>(len));
    // Text added at the paragraph's end (a stream of pieces) joins or
    // follows the last run without walking the runs before it.
    if (o == oldLength)
      AddRun(p.runs, len, style);
    else
      InsertRun(p.runs, o, len, style);
    RecountStarts(d, first + 1);
  } else {
    Para& p0 = d.paras[static_cast<size_t>(first)];
    const int32_t oldLength = static_cast<int32_t>(p0.text.size());
    // All that follows the insertion point moves to another paragraph, so only the head can be
    // kept.
    MarkEdited(d, first, o, oldLength, oldLength);
    std::string tail = p0.text.substr(static_cast<size_t>(o));
    std::vector<Run> tailRuns = SplitRuns(p0.runs, o);
    p0.text.resize(static_cast<size_t>(o));
    const PgPar par = p0.par;
    std::vector<Para> added;
    size_t cur = 0;  // 0: p0, else added[cur - 1]
    const char* s = data;
    const char* end = data + len;
    while (s < end) {
      const char* stop = static_cast<const char*>(std::memchr(s, kCR, static_cast<size_t>(end - s)));
      // The kCR stays as the last byte of the paragraph it ends. Inserting "a", kCR, "b" at 1 in
      // "xyz" makes "xa" with its kCR, then "byz".
      const char* pieceEnd = stop ? stop + 1 : end;
      Para& target = cur == 0 ? p0 : added[cur - 1];
      target.text.append(s, static_cast<size_t>(pieceEnd - s));
      AddRun(target.runs, static_cast<int32_t>(pieceEnd - s), style);
      s = pieceEnd;
      if (stop) {
        Para next;
        // The new paragraphs take the format of the one being split, including the last, which
        // receives the old tail.
        next.par = par;
        // Added even when the data ends at this kCR: the empty paragraph is then where the old
        // tail goes. The push may move the elements of added, which is why target is looked up
        // afresh on each pass.
        added.push_back(std::move(next));
        cur = added.size();
      }
    }
    Para& last = cur == 0 ? p0 : added[cur - 1];
    last.text += tail;
    AppendRuns(last.runs, tailRuns);
    d.paras.insert(d.paras.begin() + first + 1, std::make_move_iterator(added.begin()),
                   std::make_move_iterator(added.end()));
    RecountStarts(d, first + 1);
  }
  // A selection at or after the position moves with the text.
  if (d.anchor >= pos) d.anchor += len;
  if (d.caret >= pos) d.caret += len;
  ClampSelection(d);
}

void DeleteRange(Doc& d, int32_t from, int32_t to) {
  from = std::clamp(from, 0, d.length);
  to = std::clamp(to, 0, d.length);
  if (from >= to) return;
  const int32_t i = ParaOf(d, from);
  // When the range ends just after a kCR, this is the following paragraph with oj 0, so deleting
  // only a kCR joins the whole next paragraph to this one. The joined paragraph keeps the format
  // of the first.
  const int32_t j = ParaOf(d, to);
  const int32_t oi = from - d.starts[static_cast<size_t>(i)];
  const int32_t oj = to - d.starts[static_cast<size_t>(j)];
  Para& pi = d.paras[static_cast<size_t>(i)];
  const int32_t oldLength = static_cast<int32_t>(pi.text.size());
  // Across paragraphs the first one loses all its text after oi, so no tail is kept.
  MarkEdited(d, i, oi, i == j ? oj : oldLength, oldLength);
  if (i == j) {
    pi.text.erase(static_cast<size_t>(oi), static_cast<size_t>(oj - oi));
    std::vector<Run> right = SplitRuns(pi.runs, oi);
    // right starts at oi, so the second cut is measured from there. What remains in right is the
    // deleted part and is dropped.
    std::vector<Run> rest = SplitRuns(right, oj - oi);
    AppendRuns(pi.runs, rest);
  } else {
    Para& pj = d.paras[static_cast<size_t>(j)];
    pi.text.resize(static_cast<size_t>(oi));
    // Called for its effect of cutting pi.runs at oi; the returned runs belong to deleted text.
    SplitRuns(pi.runs, oi);
    pi.text.append(pj.text, static_cast<size_t>(oj), std::string::npos);
    std::vector<Run> tail = SplitRuns(pj.runs, oj);
    AppendRuns(pi.runs, tail);
    // This comes after the text and runs of pj are copied, since the erase destroys pj along with
    // the paragraphs between.
    d.paras.erase(d.paras.begin() + i + 1, d.paras.begin() + j + 1);
  }
  RecountStarts(d, i + 1);
  // Deleting 4 to 7 moves position 9 to 6, pulls 5 back to 4 and leaves 2 where it was.
  auto shift = [&](int32_t p) { return p >= to ? p - (to - from) : (p > from ? from : p); };
  d.anchor = shift(d.anchor);
  d.caret = shift(d.caret);
  ClampSelection(d);
}

// A nonzero mask field means "take this from s", and the value taken may itself be zero, which is
// how an attribute is switched off. A colour counts as masked when any one channel is nonzero, and
// a face when its first byte is.
void MergeMasked(PgStyle* t, const PgStyle& s, const PgStyle& m) {
  for (int k = 0; k < PG_STYLE_WORDS; k++)
    if (m.styles[k]) t->styles[k] = s.styles[k];
  if (m.point) t->point = s.point;
  if (m.fgColor.red || m.fgColor.green || m.fgColor.blue) t->fgColor = s.fgColor;
  if (m.bgColor.red || m.bgColor.green || m.bgColor.blue) t->bgColor = s.bgColor;
  if (m.charset) t->charset = s.charset;
  if (m.face[0]) {
    std::memcpy(t->face, s.face, sizeof t->face);
    NormaliseFace(t);
  }
}

void ApplyStyle(Doc& d, int32_t from, int32_t to, const PgStyle& style, const PgStyle& mask) {
  from = std::clamp(from, 0, d.length);
  to = std::clamp(to, 0, d.length);
  if (from >= to) return;
  const int32_t i0 = ParaOf(d, from);
  // Uses the last byte of the range, so a range ending at a paragraph's kCR does not reach into
  // the next paragraph.
  const int32_t i1 = ParaOf(d, to - 1);
  for (int32_t i = i0; i <= i1; i++) {
    Para& p = d.paras[static_cast<size_t>(i)];
    const int32_t a = std::max(0, from - d.starts[static_cast<size_t>(i)]);
    const int32_t b = std::min(static_cast<int32_t>(p.text.size()), to - d.starts[static_cast<size_t>(i)]);
    if (a >= b) continue;
    MarkEdited(d, i, a, b, static_cast<int32_t>(p.text.size()));
    std::vector<Run> mid = SplitRuns(p.runs, a);
    std::vector<Run> right = SplitRuns(mid, b - a);
    // Each run is merged on its own, so fields outside the mask keep their differences: setting a
    // colour over text of 10 and 12 points leaves both sizes.
    for (Run& r : mid) {
      PgStyle s = d.styles[static_cast<size_t>(r.style)];
      const int32_t embed = s.embed;
      MergeMasked(&s, style, mask);
      s.embed = embed;  // an item stays an item, text stays text
      r.style = InternStyle(d, s);
    }
    AppendRuns(p.runs, mid);
    AppendRuns(p.runs, right);
    NormaliseRuns(p.runs);
  }
  // The text length is unchanged, so RecountStarts is not called and the version has to be raised
  // here.
  d.version++;
}

namespace {

// Clears the mask fields in which a and b differ and sets none, so repeated calls leave just the
// fields that all the compared styles share.
void Narrow(PgStyle* mask, const PgStyle& a, const PgStyle& b) {
  for (int k = 0; k < PG_STYLE_WORDS; k++)
    if (a.styles[k] != b.styles[k]) mask->styles[k] = 0;
  if (a.point != b.point) mask->point = 0;
  if (std::memcmp(&a.fgColor, &b.fgColor, sizeof a.fgColor) != 0) mask->fgColor = PgColor{};
  if (std::memcmp(&a.bgColor, &b.bgColor, sizeof a.bgColor) != 0) mask->bgColor = PgColor{};
  if (a.embed != b.embed) mask->embed = 0;
  if (a.charset != b.charset) mask->charset = 0;
  if (std::strncmp(a.face, b.face, sizeof a.face) != 0) std::memset(mask->face, 0, sizeof mask->face);
}

}  // namespace

// Gives the style at from and a mask that is nonzero where the whole range agrees with it. An
// empty range compares nothing and returns the full mask. Either output pointer may be null.
void ReadStyle(const Doc& d, int32_t from, int32_t to, PgStyle* style, PgStyle* mask) {
  PgStyle m;
  std::memset(&m, 0xFF, sizeof m);
  // Puts a plain nonzero mark in the byte that MergeMasked tests, so the face counts as shared
  // until Narrow clears it.
  m.face[0] = 1;
  from = std::clamp(from, 0, d.length);
  to = std::clamp(to, 0, d.length);
  const PgStyle& first = d.styles[static_cast<size_t>(StyleAt(d, from))];
  if (style) *style = first;
  if (from < to) {
    const int32_t i0 = ParaOf(d, from);
    const int32_t i1 = ParaOf(d, to - 1);
    for (int32_t i = i0; i <= i1; i++) {
      const Para& p = d.paras[static_cast<size_t>(i)];
      const int32_t a = from - d.starts[static_cast<size_t>(i)];
      const int32_t b = to - d.starts[static_cast<size_t>(i)];
      int32_t pos = 0;
      for (const Run& r : p.runs) {
        // Takes runs that overlap the range by at least one byte. With runs of 3, 4 and 5 and
        // range 3 to 7, only the middle one counts. In paragraphs after the first, a is zero or
        // negative, which the test handles as it stands.
        if (pos + r.len > a && pos < b) Narrow(&m, first, d.styles[static_cast<size_t>(r.style)]);
        pos += r.len;
        if (pos >= b) break;
      }
    }
  }
  if (mask) *mask = m;
}

void ApplyPar(Doc& d, int32_t from, int32_t to, const PgPar& par, const PgPar& mask) {
  const int32_t i0 = ParaOf(d, std::clamp(from, 0, d.length));
  // Unlike ApplyStyle, an empty range still reaches one paragraph: the maximum keeps the end from
  // falling before from, so a bare caret formats the paragraph it stands in.
  const int32_t i1 = ParaOf(d, std::clamp(std::max(from, to - 1), 0, d.length));
  for (int32_t i = i0; i <= i1; i++) {
    PgPar& p = d.paras[static_cast<size_t>(i)].par;
    const PgPar was = p;
    if (mask.justification) p.justification = par.justification;
    if (mask.indentLeft) p.indentLeft = par.indentLeft;
    if (mask.indentRight) p.indentRight = par.indentRight;
    if (mask.indentFirst) p.indentFirst = par.indentFirst;
    // A format set again as it was (each alignment tag of streamed markup)
    // keeps the paragraph's lines.
    if (std::memcmp(&was, &p, sizeof p) != 0) MarkDirty(d, i);
  }
  d.version++;
}

void ReadPar(const Doc& d, int32_t from, int32_t to, PgPar* par, PgPar* mask) {
  const int32_t i0 = ParaOf(d, std::clamp(from, 0, d.length));
  const int32_t i1 = ParaOf(d, std::clamp(std::max(from, to - 1), 0, d.length));
  const PgPar& first = d.paras[static_cast<size_t>(i0)].par;
  PgPar m;
  std::memset(&m, 0xFF, sizeof m);
  // The first paragraph is the reference, so comparison starts with the one after it; with a
  // single paragraph the mask stays full.
  for (int32_t i = i0 + 1; i <= i1; i++) {
    const PgPar& p = d.paras[static_cast<size_t>(i)].par;
    if (p.justification != first.justification) m.justification = 0;
    if (p.indentLeft != first.indentLeft) m.indentLeft = 0;
    if (p.indentRight != first.indentRight) m.indentRight = 0;
    if (p.indentFirst != first.indentFirst) m.indentFirst = 0;
  }
  if (par) *par = first;
  if (mask) *mask = m;
}

// Paragraph ends come out as the kCR bytes stored in the text. Ends outside the document are
// clamped, and an empty or reversed range gives an empty string.
std::string CopyText(const Doc& d, int32_t from, int32_t to) {
  std::string out;
  from = std::clamp(from, 0, d.length);
  to = std::clamp(to, 0, d.length);
  if (from >= to) return out;
  out.reserve(static_cast<size_t>(to - from));
  const int32_t i0 = ParaOf(d, from);
  for (size_t i = static_cast<size_t>(i0); i < d.paras.size() && d.starts[i] < to; i++) {
    const std::string& t = d.paras[i].text;
    const int32_t a = std::max(0, from - d.starts[i]);
    const int32_t b = std::min(static_cast<int32_t>(t.size()), to - d.starts[i]);
    if (a < b) out.append(t, static_cast<size_t>(a), static_cast<size_t>(b - a));
  }
  return out;
}

// ---- Undo ----------------------------------------------------------------
//
// One step back: the paragraphs a change touched are kept as they were, and
// undoing swaps them with what is there now (so a second undo redoes).
// Characters typed one after the other make one step.

Change BeginChange(Doc& d, int32_t from, int32_t to, bool typing) {
  // Must be called before the edit, with a range that covers each paragraph the edit will touch,
  // and be matched by EndChange after it. Paragraphs outside the range are not saved.
  Change c;
  c.firstPara = ParaOf(d, std::clamp(from, 0, d.length));
  c.lastPara = ParaOf(d, std::clamp(to, 0, d.length));
  c.parasBefore = d.paras.size();
  if (!d.undoRecording) return c;
  c.recorded = true;
  Undo& u = d.undo;
  // Typing joins the held step only if it goes on exactly at typingNext and stays within the
  // paragraphs that step covers. The older saved copy then remains the state to go back to.
  if (typing && u.held && u.typing && !d.forceNewUndo && u.typingNext == from &&
      c.firstPara >= u.firstPara && c.lastPara < u.firstPara + u.parasAfter) {
    c.firstPara = -1;  // continues the held step
    return c;
  }
  d.forceNewUndo = false;
  u.held = true;
  u.typing = typing;
  u.firstPara = c.firstPara;
  u.saved.assign(d.paras.begin() + c.firstPara, d.paras.begin() + c.lastPara + 1);
  for (Para& p : u.saved) {
    // Undo marks restored paragraphs dirty anyway, so keeping their laid-out lines would just cost
    // memory.
    p.lines.clear();
    p.lines.shrink_to_fit();
    ForgetLines(p);
  }
  u.savedAnchor = d.anchor;
  u.savedCaret = d.caret;
  return c;
}

void EndChange(Doc& d, Change& c) {
  if (!c.recorded) return;
  // Signed on purpose, since a deletion can lower the count. If a change covers three paragraphs
  // and joins them into one, grown is -2 and parasAfter becomes 1.
  const int32_t grown = static_cast<int32_t>(d.paras.size()) - static_cast<int32_t>(c.parasBefore);
  if (c.firstPara < 0)
    d.undo.parasAfter += grown;
  else
    d.undo.parasAfter = c.lastPara - c.firstPara + 1 + grown;
}

bool DoUndo(Doc& d) {
  Undo& u = d.undo;
  if (!u.held) return false;
  const int32_t n = static_cast<int32_t>(d.paras.size());
  // The held step addresses paragraphs by index. If that range no longer fits the document, the
  // step is dropped rather than applied to the wrong place.
  if (u.firstPara < 0 || u.firstPara + u.parasAfter > n || u.parasAfter < 1) {
    DropUndo(d);
    return false;
  }
  std::vector<Para> now(std::make_move_iterator(d.paras.begin() + u.firstPara),
                        std::make_move_iterator(d.paras.begin() + u.firstPara + u.parasAfter));
  d.paras.erase(d.paras.begin() + u.firstPara, d.paras.begin() + u.firstPara + u.parasAfter);
  const int32_t restored = static_cast<int32_t>(u.saved.size());
  d.paras.insert(d.paras.begin() + u.firstPara, std::make_move_iterator(u.saved.begin()),
                 std::make_move_iterator(u.saved.end()));
  for (Para& p : now) {
    p.lines.clear();
    ForgetLines(p);
  }
  u.saved = std::move(now);
  // Saved and current paragraphs have changed places, so the counts do too. After undoing a change
  // from one paragraph to three, saved holds three and parasAfter is 1, which is what the next
  // call needs to redo it.
  u.parasAfter = restored;
  for (int32_t i = u.firstPara; i < u.firstPara + restored; i++) MarkDirty(d, i);
  RecountStarts(d, u.firstPara);
  const int32_t a = d.anchor, c = d.caret;
  // Comes after RecountStarts, because the selection is clamped against the new document length.
  // The selection from before the undo goes into the step for the redo.
  SetSelection(d, u.savedAnchor, u.savedCaret);
  u.savedAnchor = a;
  u.savedCaret = c;
  // Ends the run of typing, so characters typed next start a step of their own.
  u.typing = false;
  ResetInsertionStyle(d);
  return true;
}

// Replaces the whole record, releasing the saved paragraphs with it.
void DropUndo(Doc& d) {
  d.undo = Undo{};
}

}  // namespace pg
