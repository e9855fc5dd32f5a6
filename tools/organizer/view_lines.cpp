// The lines of organizer views: which items a view shows in which order,
// the connector codes of a line, and the icons (a cache of the pictures the
// display service loads, kept until shutdown).
#include <algorithm>
#include <cstring>
#include <map>

#include "display_calls.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qelviewutil.h"  // QelArt, the record display message 309 answers
#include "tree_control.h"
#include "views.h"

namespace org {

namespace {

constexpr uint32_t kIconOpenFolder = 0x1000FA3;
constexpr uint32_t kIconClosedFolder = 0x1000FA4;
constexpr uint32_t kIconItem = 0x1000FA5;
constexpr size_t kMaxConnectors = 79;

// A picture as the tree draws it: the mask is ANDed (black where the
// picture is shown, white where it is not) and the image XORed (black where
// it is not shown). Without a mask the image is copied.
struct Icon {
  QelArt* art = nullptr;
  PackedDib* image = nullptr;
  PackedDib* mask = nullptr;
};

std::map<uint32_t, Icon>& Icons() {
  static std::map<uint32_t, Icon> icons;
  return icons;
}

uint32_t Stride(const PackedDib* d) { return ((static_cast<uint32_t>(d->biWidth) * d->biBitCount + 31) / 32) * 4; }
uint32_t Rows(const PackedDib* d) { return static_cast<uint32_t>(d->biHeight < 0 ? -d->biHeight : d->biHeight); }
uint8_t* Bits(PackedDib* d) {
  uint32_t colours = d->biClrUsed != 0 ? d->biClrUsed : (d->biBitCount <= 8 ? 1u << d->biBitCount : 0);
  return reinterpret_cast<uint8_t*>(d) + d->biSize + colours * 4;
}

// The drawing pair made from a picture and its shown-pixel mask.
void MakeIcon(Icon& icon) {
  const QelArt* art = icon.art;
  if (art == nullptr || art->image == nullptr) return;
  icon.image = DibCopy(art->image);
  const PackedDib* m = art->mask;
  if (icon.image == nullptr || m == nullptr || m->biBitCount != 1 || m->biWidth != art->image->biWidth ||
      m->biHeight != art->image->biHeight || icon.image->biBitCount != 24) {
    return;
  }
  icon.mask = DibCopy(m);
  if (icon.mask == nullptr) return;
  // The mask's two colours change places: shown pixels become black.
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(icon.mask) + icon.mask->biSize);
  std::swap(table[0], table[1]);
  const uint32_t rows = Rows(icon.image);
  const uint32_t width = static_cast<uint32_t>(icon.image->biWidth);
  uint8_t* image = Bits(icon.image);
  const uint8_t* mask = Bits(icon.mask);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* mrow = mask + r * Stride(icon.mask);
    uint8_t* irow = image + r * Stride(icon.image);
    for (uint32_t x = 0; x < width; ++x) {
      if (!((mrow[x / 8] >> (7 - x % 8)) & 1)) std::memset(irow + 3 * x, 0, 3);
    }
  }
}

const Icon* IconOf(uint32_t id) {
  auto& icons = Icons();
  auto it = icons.find(id);
  if (it == icons.end()) {
    // A missing picture is remembered too, so that it is asked for once.
    Icon icon;
    icon.art = reinterpret_cast<QelArt*>(DisplayNoObject(MSG_DISPLAY_LOAD_PICTURE, {id}));
    MakeIcon(icon);
    it = icons.emplace(id, icon).first;
  }
  return it->second.image != nullptr ? &it->second : nullptr;
}

bool NextShownSibling(const View* view, const Item* item) {
  if (item == view->root) return false;  // the root's siblings are not lines
  for (const Item* s = item->next; s != nullptr; s = s->next) {
    if (!HiddenInView(view, s)) return true;
  }
  return false;
}

}  // namespace

void LinesChanged() { BumpTreeGeneration(); }

const std::vector<Item*>& ViewLines(View* view) {
  if (view->linesGeneration == TreeGeneration()) return view->lines;
  std::vector<Item*>& lines = view->lines;
  lines.clear();
  Item* root = view->root;
  if (root != nullptr && IsLive(root)) {
    if (view->showRoot && !HiddenInView(view, root)) lines.push_back(root);
    // Depth first: an item, then (when it is open) its children.
    std::vector<Item*> stack;
    for (Item* c = FirstChild(root); c != nullptr; c = c->next) stack.push_back(c);
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
      Item* item = stack.back();
      stack.pop_back();
      if (HiddenInView(view, item)) continue;
      lines.push_back(item);
      if (!(item->flags & ORG_FLAG_OPEN)) continue;
      size_t mark = stack.size();
      for (Item* c = FirstChild(item); c != nullptr; c = c->next) stack.push_back(c);
      std::reverse(stack.begin() + static_cast<long>(mark), stack.end());
    }
  }
  // Loading children on the way may have moved the number; the lines are
  // those of the trees as they now stand.
  view->linesGeneration = TreeGeneration();
  return lines;
}

Item* ViewItemAt(View* view, int line) {
  const std::vector<Item*>& lines = ViewLines(view);
  return line >= 0 && static_cast<size_t>(line) < lines.size() ? lines[static_cast<size_t>(line)] : nullptr;
}

int ViewLineOf(View* view, const Item* item) {
  const std::vector<Item*>& lines = ViewLines(view);
  auto at = std::find(lines.begin(), lines.end(), item);
  return at != lines.end() ? static_cast<int>(at - lines.begin()) : -1;
}

std::string ConnectorCodes(const View* view, const Item* item) {
  // Ancestors-or-self below the view's root (from the root itself when it
  // is shown), top level first.
  std::vector<const Item*> chain;
  const Item* stop = view->showRoot && view->root != nullptr ? view->root->parent : view->root;
  for (const Item* n = item; n != nullptr && n != stop; n = n->parent) chain.push_back(n);
  std::string codes;
  for (auto it = chain.rbegin(); it != chain.rend() && codes.size() < kMaxConnectors; ++it) {
    // Trees deeper than the line record holds keep their top levels.
    codes += NextShownSibling(view, *it) ? '1' : (*it == item ? '2' : '0');
  }
  return codes;
}

// Fills a tree line record for the view's line.
bool FillLine(View* view, int line, TreeLineRecord* record) {
  Item* item = ViewItemAt(view, line);
  if (item == nullptr) return false;
  lstrcpyn(record->text, item->name, sizeof record->text);
  std::string codes = ConnectorCodes(view, item);
  std::memcpy(record->connectors, codes.c_str(), codes.size() + 1);
  for (size_t i = 0; i < TREE_TABS && i < kTagSize; ++i) record->tabs[i] = static_cast<uint8_t>(item->tag[i]);
  record->fullRow = view->fullRow ? 1 : 0;
  const bool open = (item->flags & ORG_FLAG_OPEN) != 0;
  uint32_t id = item->data0;
  if (id == 0) {
    id = static_cast<uint32_t>(FireEvent(item, ORG_EVENT_ICON, open ? QelWord{ORG_FLAG_OPEN} : 0, 0));
    if (!IsLive(item)) return false;
  }
  if (id == 0) id = (item->flags & ORG_FLAG_FOLDER) ? (open ? kIconOpenFolder : kIconClosedFolder) : kIconItem;
  if (const Icon* icon = IconOf(id)) {
    record->iconImage = icon->image;
    record->iconMask = icon->mask;
  }
  return true;
}

void FreeIconCache() {
  for (auto& [id, icon] : Icons()) {
    if (icon.image != nullptr) Mem_EasyFree2(icon.image);
    if (icon.mask != nullptr) Mem_EasyFree2(icon.mask);
    if (icon.art != nullptr) DisplayNoObject(MSG_DISPLAY_FREE_PICTURE, {reinterpret_cast<QelWord>(icon.art)});
  }
  Icons().clear();
}

}  // namespace org
