// The view's list of entries (links, pictures, bands) and the upkeep of
// picture entries.
#include "embed_entries.h"

#include <strings.h>

#include <cstring>

#include "qel/mem.h"
#include "rich_tool.h"
#include "style_setters.h"

namespace {

RichEntry* NewRecord(RichView* view, uint32_t family, int32_t kind) {
  auto* e = static_cast<RichEntry*>(Mem_StdAlloc2(sizeof(RichEntry), 0));
  if (!e) return nullptr;
  std::memset(e, 0, sizeof *e);
  e->unassigned = 1;
  e->code = -1;
  e->family = family;
  e->kind = kind;
  e->id = view->nextEmbedId++;
  e->addressSet = 1;
  return e;
}

RichEntry* LinkWithCode(RichView* view, int32_t code) {
  for (RichEntry* e = view->embeds; e; e = e->next)
    if (e->kind == RICH_KIND_LINK && e->code == code) return e;
  return nullptr;
}

RichEntry* CurrentLink(RichView* view) {
  for (RichEntry* e = view->embeds; e; e = e->next)
    if (e->current && e->kind == RICH_KIND_LINK) return e;
  return nullptr;
}

int SetAddress(RichEntry* e, const char* address, uint32_t flag) {
  if (!e || !address) return 0;
  const size_t n = std::strlen(address);
  auto* copy = static_cast<char*>(Mem_StdAlloc2(n + 2, 0));
  if (!copy) return 0;
  std::memcpy(copy, address, n + 1);
  Mem_Free2(e->text);
  e->text = copy;
  e->addressSet = flag;
  return 1;
}

}  // namespace

int RichIsPictureKind(int32_t kind) {
  return kind == RICH_KIND_PICTURE || kind == RICH_KIND_BACKGROUND || kind == RICH_KIND_PICTURE5;
}

RichEntry* RichNewLinkRecord(RichView* view) { return NewRecord(view, 1, RICH_KIND_LINK); }
RichEntry* RichNewEntryRecord(RichView* view) { return NewRecord(view, 2, 0); }

void RichAppendEntry(RichView* view, RichEntry* entry) {
  RichEntry** tail = &view->embeds;
  while (*tail) tail = &(*tail)->next;
  *tail = entry;
  entry->next = nullptr;
}

void RichClearCurrent(RichView* view) {
  for (RichEntry* e = view->embeds; e; e = e->next) e->current = 0;
}

int RichNewLinkEntry(RichView* view) {
  RichEntry* e = RichNewLinkRecord(view);
  if (!e) return 0;
  e->inUse = 1;
  RichClearCurrent(view);
  e->current = 1;
  RichAppendEntry(view, e);
  return 1;
}

int RichAddEntry(RichView* view, int32_t kind, void* data) {
  RichEntry* e = RichNewEntryRecord(view);
  if (!e) return 0;
  e->inUse = 1;
  e->data = data;
  e->kind = kind;
  RichAppendEntry(view, e);
  int16_t size = 0;
  if (kind == RICH_KIND_PICTURE) size = 11;
  else if (kind == RICH_KIND_PICTURE5) size = 13;
  else if (kind == RICH_KIND_BAR) size = 10;
  if (size && view->window) {
    if (const PgRef ref = RichEngineOf(view->window)) {
      PgStyle s{}, m{};
      s.styles[RICH_WORD_EMBED] = static_cast<int16_t>(e->id);
      s.styles[RICH_WORD_SIZE] = size;
      m.styles[RICH_WORD_EMBED] = m.styles[RICH_WORD_SIZE] = -1;
      pgSetStyleInfo(ref, nullptr, &s, &m, static_cast<int>(view->drawMode));
    }
  }
  return 1;
}

void RichAssignLinkCode(RichView* view, int32_t code) {
  for (RichEntry* e = view->embeds; e; e = e->next) {
    if (e->kind == RICH_KIND_LINK && e->unassigned) {
      e->unassigned = 0;
      e->code = code;
      return;
    }
  }
}

RichEntry* RichFindEntryById(RichView* view, uint32_t id) {
  for (RichEntry* e = view ? view->embeds : nullptr; e; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

RichEntry* RichNextEntryOfKind(RichView* view, int32_t kind, uint32_t* id) {
  for (RichEntry* e = view->embeds; e; e = e->next) {
    if (e->kind == kind && e->id >= *id) {
      *id = e->id + 1;
      return e;
    }
  }
  return nullptr;
}

const char* RichCurrentLinkUrl(RichView* view) {
  RichEntry* e = CurrentLink(view);
  return e ? e->text : nullptr;
}

int32_t RichCurrentLinkCode(RichView* view) {
  RichEntry* e = CurrentLink(view);
  return e ? e->code : 0;
}

int RichSetCurrentLinkUrl(RichView* view, const char* address, uint32_t flag) {
  return SetAddress(CurrentLink(view), address, flag);
}

int RichSetLinkUrl(RichView* view, const char* address, int32_t code, uint32_t flag) {
  return SetAddress(LinkWithCode(view, code), address, flag);
}

const char* RichLinkUrl(RichView* view, int32_t code) {
  RichEntry* e = LinkWithCode(view, code);
  return e ? e->text : nullptr;
}

void RichMarkCurrentLink(RichView* view, int32_t code) {
  RichClearCurrent(view);
  if (RichEntry* e = LinkWithCode(view, code)) e->current = 1;
}

void RichFreePictureContents(RichPicture* p) {
  if (!p) return;
  Mem_Free2(p->data);
  p->data = nullptr;
  p->dataCapacity = 0;
  if (p->picture) Mem_EasyFree2(p->picture);
  p->picture = nullptr;
  if (p->player) ZiqshowDestroy(p->player);
  p->player = nullptr;
}

void RichFreeEntries(RichView* view) {
  RichEntry* e = view->embeds;
  while (e) {
    RichEntry* next = e->next;
    if (RichIsPictureKind(e->kind) || e->kind == RICH_KIND_REMOVED_BACKGROUND) RichFreePictureContents(PictureOf(e));
    Mem_Free2(e->data);
    Mem_Free2(e->text);
    Mem_Free2(e);
    e = next;
  }
  view->embeds = nullptr;
}

RichEntry* RichFindPictureByName(RichView* view, const char* fileName) {
  if (!fileName || strcasecmp(fileName, "Untitled") == 0) return nullptr;
  for (RichEntry* e = view->embeds; e; e = e->next) {
    RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr;
    if (p && p->ownsPicture && strcasecmp(p->fileName, fileName) == 0) return e;
  }
  return nullptr;
}

RichPicture* RichSourcePicture(RichView* view, RichEntry* entry) {
  RichPicture* p = PictureOf(entry);
  if (!p || p->ownsPicture) return p;
  RichEntry* owner = RichFindPictureByName(view, p->fileName);
  return owner ? PictureOf(owner) : nullptr;
}

RichEntry* RichFindWaitingPicture(RichView* view, const char* partName) {
  for (RichEntry* e = view->embeds; e; e = e->next) {
    RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr;
    if (p && p->awaitingData && strcasecmp(p->partId, partName) == 0) return e;
  }
  return nullptr;
}

void RichMarkArrived(RichView* view, const char* partName) {
  for (RichEntry* e = view->embeds; e; e = e->next) {
    RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr;
    if (p && p->awaitingData && strcasecmp(p->partId, partName) == 0) p->dataArrived = 1;
  }
}

void RichResetAwaiting(RichView* view) {
  for (RichEntry* e = view->embeds; e; e = e->next)
    if (RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr) p->awaitingData = p->dataArrived ? 0 : 1;
}

void RichClearWrittenNames(RichView* view) {
  for (RichEntry* e = view->embeds; e; e = e->next)
    if (RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr) p->writtenName[0] = 0;
}

void RichMarkPicturesLoaded(RichView* view) {
  bool changed = false;
  for (RichEntry* e = view->embeds; e; e = e->next) {
    RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr;
    if (p && !p->loaded) {
      p->loaded = 1;
      changed = true;
    }
  }
  if (changed && view->window) InvalidateRect(view->window, nullptr, FALSE);
}

void RichRemoveBackground(RichView* view) {
  view->hasBackground = 0;
  if (view->background) DeleteObject(view->background);
  if (view->tiledBackground) DeleteObject(view->tiledBackground);
  view->background = view->tiledBackground = nullptr;
  view->tiledWidth = view->tiledHeight = 0;
  for (RichEntry* e = view->embeds; e; e = e->next) {
    if (e->kind == RICH_KIND_BACKGROUND && e->data) {
      e->kind = RICH_KIND_REMOVED_BACKGROUND;
      RichFreePictureContents(PictureOf(e));
      break;
    }
  }
}
