// View records: their defaults, the table from windows to views, and the
// tool-wide state.
#include "rich_view.h"

#include "embed_entries.h"

#include <iterator>
#include <map>

#include "qel/mem.h"

namespace {

// Made on first use, freed by RichFreeViewTable when the tool ends: a table
// left on the heap outlived the unloaded tool as a leak.
std::map<HWND, RichView*>* g_viewTable = nullptr;

std::map<HWND, RichView*>& ViewTable() {
  if (g_viewTable == nullptr) g_viewTable = new std::map<HWND, RichView*>;
  return *g_viewTable;
}

}  // namespace

RichToolState& RichTool() {
  static RichToolState state{nullptr, nullptr, nullptr, 3, 0};
  return state;
}

RichView* RichNewView(QelWord object) {
  RichView* v = static_cast<RichView*>(Mem_StdAlloc2(sizeof(RichView), 0));
  if (!v) return nullptr;
  v->object = object;
  v->nextEmbedId = 1;
  v->baseSize = 9;
  v->findStart = v->findEnd = -1;
  v->pageColor = CLR_NONE;
  v->linkColor = 0xFF0000;
  v->hoverColor = 0xFF00FF;
  v->sizeIndex = 3;
  v->drawMode = v->savedDrawMode = 1;
  v->picturesAllowed = 1;
  v->allowAlignment = v->allowFont = v->allowBackColor = v->allowFontDialog = v->allowPictures =
      v->allowTextFile = v->allowBreaks = v->allowLinks = v->allowTextBackColor =
          v->allowTextColor = v->allowStyles = v->writeBreakTags = 1;
  v->multiLine = 1;
  v->headerStart = v->headerEnd = -1;
  v->lastColor = v->lastBack = v->lastSize = v->lastPtSize = -1;
  v->scan.openAt = -1;
  return v;
}

void RichFreeView(RichView* view) {
  if (!view) return;
  // Every window that still names the view forgets it.
  for (auto it = ViewTable().begin(); it != ViewTable().end();)
    it = it->second == view ? ViewTable().erase(it) : std::next(it);
  if (RichTool().currentView == view) RichTool().currentView = nullptr;
  if (RichTool().lastCreatedView == view) RichTool().lastCreatedView = nullptr;
  RichRemoveBackground(view);
  RichFreeEntries(view);
  Mem_Free2(view->pendingText);
  Mem_Free2(view->pendingMarkup);
  Mem_Free2(view->insertBuffer);
  Mem_Free2(view);
}

void RichAttachView(HWND window, RichView* view) {
  if (window && view) ViewTable()[window] = view;
}

void RichDetachView(HWND window) { ViewTable().erase(window); }

void RichFreeViewTable() {
  delete g_viewTable;
  g_viewTable = nullptr;
}

RichView* RichViewOfWindow(HWND window) {
  auto it = ViewTable().find(window);
  return it == ViewTable().end() ? nullptr : it->second;
}

PgRef RichEngineOf(HWND window) {
  return window ? static_cast<PgRef>(SendMessage(window, PGM_GET_REF, 0, 0)) : 0;
}
