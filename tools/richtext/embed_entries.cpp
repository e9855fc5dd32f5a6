// The view's list of entries (links, pictures, bands): finding entries by
// id, kind, link code and picture name, and freeing them.
#include "embed_entries.h"

#include <strings.h>

#include <cstring>

#include "qel/mem.h"
#include "rich_tool.h"

namespace {

// Makes a zeroed record with the next id of the view. It is not yet in the list: the caller has to
// pass it to RichAppendEntry. A failed allocation uses up no id.
RichEntry* NewRecord(RichView* view, uint32_t family, int32_t kind) {
  auto* e = static_cast<RichEntry*>(Mem_StdAlloc2(sizeof(RichEntry), 0));
  if (!e) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->unassigned = 1;
  // Zeroing would leave code 0, so -1 is set to mark a record without a code.
  e->code = -1;
  e->family = family;
  e->kind = kind;
  e->id = view->nextEmbedId++;
  e->addressSet = 1;
  return e;
}

RichEntry* LinkWithCode(RichView* view, int32_t code) {
  for (RichEntry* e = view ? view->embeds : nullptr; e; e = e->next)
    if (e->kind == RICH_KIND_LINK && e->code == code) return e;
  return nullptr;
}

}  // namespace

int RichIsPictureKind(int32_t kind) {
  return kind == RICH_KIND_PICTURE || kind == RICH_KIND_BACKGROUND || kind == RICH_KIND_PICTURE5;
}

RichEntry* RichNewLinkRecord(RichView* view) { return NewRecord(view, 1, RICH_KIND_LINK); }
RichEntry* RichNewEntryRecord(RichView* view) { return NewRecord(view, 2, 0); }

// Walks to the last link and hangs the entry there, which covers the empty list too. The entry's
// next must be null, as NewRecord leaves it.
void RichAppendEntry(RichView* view, RichEntry* entry) {
  RichEntry** at = &view->embeds;
  while (*at) at = &(*at)->next;
  *at = entry;
}

RichEntry* RichFindEntryById(RichView* view, uint32_t id) {
  for (RichEntry* e = view ? view->embeds : nullptr; e; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

// *id serves as the cursor of a walk: start at 0 and call until null comes back. With matches at
// ids 3 and 7, the calls return 3, 7 and null, and *id goes to 4, then 8, and stays. This relies
// on the list being in rising id order.
RichEntry* RichNextEntryOfKind(RichView* view, int32_t kind, uint32_t* id) {
  for (RichEntry* e = view->embeds; e; e = e->next) {
    if (e->kind == kind && e->id >= *id) {
      *id = e->id + 1;
      return e;
    }
  }
  return nullptr;
}

// The text still belongs to the entry, so the pointer is valid only as long as the entry keeps it.
const char* RichLinkUrl(RichView* view, int32_t code) {
  RichEntry* e = LinkWithCode(view, code);
  return e ? e->text : nullptr;
}

void RichFreeEntries(RichView* view) {
  RichEntry* e = view->embeds;
  while (e) {
    // The link is read before the record is freed. A picture's own buffers go first, since they
    // are reached through the entry.
    RichEntry* next = e->next;
    if (RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr) {
      Mem_Free2(p->data);
      if (p->picture) Mem_EasyFree2(p->picture);
    }
    Mem_Free2(e->data);
    Mem_Free2(e->text);
    Mem_Free2(e);
    e = next;
  }
  view->embeds = nullptr;
}

RichEntry* RichFindPictureByName(RichView* view, const char* fileName) {
  // "Untitled" is the name that pasted and dropped pictures share, so it cannot identify one.
  if (!fileName || strcasecmp(fileName, "Untitled") == 0) return nullptr;
  for (RichEntry* e = view->embeds; e; e = e->next) {
    RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr;
    if (p && p->ownsPicture && strcasecmp(p->fileName, fileName) == 0) return e;
  }
  return nullptr;
}

// An entry that does not own its picture borrows that of the first owner with the same file name,
// ignoring case. The result is null when no owner is left.
RichPicture* RichSourcePicture(RichView* view, RichEntry* entry) {
  RichPicture* p = PictureOf(entry);
  if (!p || p->ownsPicture) return p;
  RichEntry* owner = RichFindPictureByName(view, p->fileName);
  return owner ? PictureOf(owner) : nullptr;
}

void RichClearWrittenNames(RichView* view) {
  for (RichEntry* e = view ? view->embeds : nullptr; e; e = e->next)
    if (RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr) p->writtenName[0] = 0;
}
