// The window map: which mail item each open mail or posting window shows.
// A window's id is a GID the tool gives the window's form.
#include <list>

#include "mail_internal.h"
#include "outside_calls.h"
#include "qel/database.h"

namespace mail {

namespace {

struct MailWindowEntry {
  QelWord item;
  uint32_t windowId;
  bool deleteItemOnClose;
};
std::list<MailWindowEntry> g_windows;

MailWindowEntry* Find(uint32_t windowId) {
  for (MailWindowEntry& e : g_windows) {
    if (e.windowId == windowId) return &e;
  }
  return nullptr;
}

}  // namespace

uint32_t WindowAdd(QelWord item) {
  const uint32_t id = DB_CreateGID();
  if (id == 0) return 0;
  g_windows.push_back({item, id, false});
  return id;
}

QelWord WindowItem(uint32_t windowId) {
  const MailWindowEntry* e = windowId != 0 ? Find(windowId) : nullptr;
  return e != nullptr ? e->item : 0;
}

uint32_t WindowOfItem(QelWord item) {
  if (item == 0) return 0;
  for (const MailWindowEntry& e : g_windows) {
    if (e.item == item) return e.windowId;
  }
  return 0;
}

QelWord WindowRelink(uint32_t windowId, QelWord item, bool closeOld) {
  MailWindowEntry* e = Find(windowId);
  if (e == nullptr) return 0;
  // The delete-on-close mark belongs to the mail the window shows: a
  // window taking another mail must not carry it over, or closing the
  // window would delete that other mail, wherever it is stored. The mail
  // it showed, which only waited for this window, is handed back.
  QelWord waiting = 0;
  if (e->item != item) {
    if (e->deleteItemOnClose) waiting = e->item;
    e->deleteItemOnClose = false;
  }
  e->item = item;
  if (!closeOld) return waiting;
  std::list<uint32_t> others;
  for (const MailWindowEntry& o : g_windows) {
    if (o.item == item && o.windowId != windowId) {
      others.push_back(o.windowId);
      // The item waited for that window: it now waits for this one.
      if (o.deleteItemOnClose && item != 0) e->deleteItemOnClose = true;
    }
  }
  for (uint32_t other : others) {
    g_windows.remove_if([other](const MailWindowEntry& o) { return o.windowId == other; });
    DisplayAt(kDmClose, other, 0);
  }
  return waiting;
}

void WindowRemove(uint32_t windowId) {
  for (auto it = g_windows.begin(); it != g_windows.end(); ++it) {
    if (it->windowId != windowId) continue;
    const MailWindowEntry gone = *it;
    g_windows.erase(it);
    if (gone.deleteItemOnClose && gone.item != 0) Org(MSG_ORG_DELETE, gone.item);
    return;
  }
}

void WindowMark(uint32_t windowId) {
  if (MailWindowEntry* e = Find(windowId)) e->deleteItemOnClose = true;
}

bool WindowMapEmpty() { return g_windows.empty(); }

void WindowMapClear() { g_windows.clear(); }

}  // namespace mail
