// The list of views in creation order, and finding an object's view: the
// object's form variable 100 holds the view's number, which the list turns
// into the record (a number from a form variable is never an address).
#include <strings.h>

#include <cstring>

#include "embed_entries.h"
#include "qel/database.h"
#include "qel/gid.h"
#include "qel/mem.h"
#include "qel/trace.h"
#include "rich_strings.h"
#include "rich_tool.h"

namespace {

// Keeps the rich-text views in one linked list and ties each to its form object by number.
// RichGetView makes a view on first request, appends it and stores the number in the object;
// RichViewOfObject turns that number back into the view. RichFirstView and RichNextView walk the
// list. RichDropView takes a view off the list before freeing it, so a walk can't reach freed
// memory.
struct ViewLink {
  RichView* view;
  uint32_t number;
  ViewLink* next;
};

struct ViewList {
  ViewLink* head = nullptr;
  uint32_t nextNumber = 1;
};

ViewList& List() {
  static ViewList list;
  return list;
}

ViewLink* LinkOf(const RichView* view) {
  for (ViewLink* l = List().head; l; l = l->next)
    if (l->view == view) return l;
  return nullptr;
}

}  // namespace

uint32_t RichDbValue(uint32_t gid) { return DB_GetValue(gid); }

RichView* RichViewOfObject(QelWord object) {
  if (!object) return nullptr;
  const uint32_t number = GetVariableLong(object, RICH_VIEW_VARIABLE);
  if (number == 0) return nullptr;
  // The owner must match as well as the number, so a number copied into another object's variable
  // finds nothing.
  for (ViewLink* l = List().head; l; l = l->next)
    if (l->number == number && l->view->object == object) return l->view;
  return nullptr;
}

RichView* RichGetView(QelWord object) {
  if (!object) return nullptr;
  RichView* view = RichViewOfObject(object);
  if (!view) {
    view = RichNewView(object);
    auto* link = view ? static_cast<ViewLink*>(Mem_StdAlloc2(sizeof(ViewLink), 0)) : nullptr;
    if (!link) {
      RichFreeView(view);
      ErrorMsg("%s", RichString(RICH_STR_NO_VIEW_MEMORY));
      return nullptr;
    }
    view->autoScroll = RichDbValue(GID_RICH_AUTO_SCROLL);
    view->whiteQuotes = RichDbValue(GID_RICH_WHITE_QUOTES);
    link->view = view;
    // Numbers start at 1 and only count up, because RichViewOfObject reads 0 as "no view yet".
    link->number = List().nextNumber++;
    link->next = nullptr;
    ViewLink** tail = &List().head;
    while (*tail) tail = &(*tail)->next;
    *tail = link;
    SetVariableLong(object, RICH_VIEW_VARIABLE, link->number);
  }
  RichTool().currentView = view;
  return view;
}

RichView* RichFindView(QelWord object) {
  // A current view wins whatever object is passed in; the object counts only when no view is
  // current.
  if (RichTool().currentView) return RichTool().currentView;
  return RichGetView(object);
}

RichView* RichFirstView() { return List().head ? List().head->view : nullptr; }

RichView* RichNextView(RichView* view) {
  ViewLink* l = LinkOf(view);
  return l && l->next ? l->next->view : nullptr;
}

void RichUnlistView(RichView* view) {
  for (ViewLink** p = &List().head; *p; p = &(*p)->next) {
    if ((*p)->view != view) continue;
    ViewLink* gone = *p;
    *p = gone->next;
    Mem_Free2(gone);
    break;
  }
}

void RichDropView(RichView* view) {
  RichUnlistView(view);
  RichFreeView(view);
}

RichView* RichFindWaitingView(const char* id) {
  if (!id) return nullptr;
  const size_t n = std::strlen(id);
  for (ViewLink* l = List().head; l; l = l->next) {
    for (RichEntry* e = l->view->embeds; e; e = e->next) {
      const RichPicture* p = RichIsPictureKind(e->kind) ? PictureOf(e) : nullptr;
      // Only as many characters as id has are compared, ignoring case: "ab1" finds a part named
      // "AB12".
      if (p && strncasecmp(p->partId, id, n) == 0) return l->view;
    }
  }
  return nullptr;
}
