// The markup of a range of a view: the text with tags where its style
// changes (bold, italic, underline, strikeout), "<BR>" at line breaks, and
// "<HTML>" around it. Plain text gets no markup at all. Fonts, colours,
// paragraphs, links and pictures are written with the views' styles and
// pictures.
#include <cstring>
#include <string>

#include "qel/mem.h"
#include "rich_tool.h"

namespace {

struct Attr {
  int word;
  const char* open;
  const char* close;
};
// Closing order is the reverse of opening order.
const Attr kAttrs[] = {{PG_STYLE_STRIKEOUT, "<S>", "</S>"},
                       {PG_STYLE_BOLD, "<B>", "</B>"},
                       {PG_STYLE_ITALIC, "<I>", "</I>"},
                       {PG_STYLE_UNDERLINE, "<U>", "</U>"}};
constexpr int kAttrCount = sizeof kAttrs / sizeof kAttrs[0];

struct RunStyle {
  bool on[kAttrCount];
};

RunStyle StyleAt(PgRef ref, int32_t position) {
  PgStyle s{};
  PgSelect r{position, position + 1};
  pgGetStyleInfo(ref, &r, &s, nullptr);
  RunStyle out{};
  for (int i = 0; i < kAttrCount; i++) out.on[i] = s.styles[kAttrs[i].word] != 0;
  return out;
}

}  // namespace

char* WriteMarkup(RichView* view, HWND window, const char* text, uint32_t length, uint32_t* outLength, int styled,
                  int32_t start, int breakTags) {
  *outLength = 0;
  if (!view) return nullptr;
  const PgRef ref = RichEngineOf(window);
  // Markup is needed as soon as any character carries an attribute.
  bool needed = view->pageColor != CLR_NONE || view->hasBackground;
  std::string out;
  out.reserve(length + 64);
  if (styled && ref) {
    for (uint32_t p = 0; p < length && !needed; p++) {
      const RunStyle s = StyleAt(ref, start + static_cast<int32_t>(p));
      for (bool b : s.on) needed = needed || b;
    }
  }
  view->insertingMarkup = needed ? 1 : 0;
  if (needed) out += "<HTML>";
  RunStyle previous{};
  for (uint32_t p = 0; p < length && text[p]; p++) {
    if (needed && styled && ref) {
      const RunStyle s = StyleAt(ref, start + static_cast<int32_t>(p));
      for (int i = kAttrCount - 1; i >= 0; i--)
        if (previous.on[i] && !s.on[i]) out += kAttrs[i].close;
      for (int i = 0; i < kAttrCount; i++)
        if (!previous.on[i] && s.on[i]) out += kAttrs[i].open;
      previous = s;
    }
    if (needed && text[p] == '\r' && breakTags && view->writeBreakTags) out += "<BR>";
    out += text[p];
  }
  if (needed) {
    for (int i = kAttrCount - 1; i >= 0; i--)
      if (previous.on[i]) out += kAttrs[i].close;
    out += "</HTML>";
  }
  auto* block = static_cast<char*>(Mem_StdAlloc2(out.size() + 1, 0));
  if (!block) return nullptr;
  std::memcpy(block, out.data(), out.size() + 1);
  *outLength = static_cast<uint32_t>(out.size());
  return block;
}
