// Install sessions: the list of sessions (new ones at the head), their
// application entries and components, and how a session ends.
#include "bridge_internal.h"
#include "qel/database.h"
#include "qel/trace.h"

namespace qelbridge {

namespace {

// Keeps install sessions in a doubly linked list headed by g.sessions. A session owns a chain of
// application entries, and an entry owns its components and records, so freeing a session frees
// the whole tree. RemoveSession is the way out of the list: it frees at once, or only marks the
// session when an install is still using it, and that install then calls FreeEndedSession.
void FreeEntry(ExAppEntry* entry) {
  for (ExComponent* c = entry->first; c != nullptr;) {
    ExComponent* next = c->next;
    delete c->record;
    delete c;
    c = next;
  }
  delete entry->record;
  delete entry;
}

}  // namespace

ExSession* FindSession(uint32_t id) {
  for (ExSession* s = g.sessions; s != nullptr; s = s->next) {
    if (s->id == id) return s;
  }
  return nullptr;
}

// Returns the existing session for a known id, so an id is not listed twice.
ExSession* FindOrMakeSession(uint32_t id) {
  if (ExSession* s = FindSession(id)) return s;
  ExSession* s = new ExSession;
  s->id = id;
  s->next = g.sessions;
  if (g.sessions != nullptr) g.sessions->prev = s;
  g.sessions = s;
  return s;
}

void RemoveSession(ExSession* session) {
  if (session == nullptr) return;
  if (g.current == session) {
    // The engine worked for this session's download: it stops with it.
    g.current = nullptr;
    if (g.xferRegistered) {
      if (XferRunning()) XferCancel(false);
      XferUnregister();
    }
  }
  if (session->prev != nullptr) session->prev->next = session->next;
  if (session->next != nullptr) session->next->prev = session->prev;
  if (g.sessions == session) g.sessions = session->next;
  // A session that outlives its removal must not lead back into the list.
  session->next = session->prev = nullptr;
  if (session->installing) {
    // The install on the stack below still walks the session's entries and
    // components: it learns that the session ended and frees it itself.
    session->ended = true;
    return;
  }
  FreeEndedSession(session);
}

// The session must already be out of the list, since nothing is unlinked here.
void FreeEndedSession(ExSession* session) {
  if (session == nullptr) return;
  for (ExAppEntry* e = session->first; e != nullptr;) {
    ExAppEntry* next = e->next;
    FreeEntry(e);
    e = next;
  }
  delete session;
}

// Ends even with an install under way, because RemoveSession unlinks the head in either case.
void FreeAllSessions() {
  while (g.sessions != nullptr) RemoveSession(g.sessions);
}

ExAppEntry* FindEntry(ExSession* session, uint32_t appId) {
  if (session == nullptr) return nullptr;
  for (ExAppEntry* e = session->first; e != nullptr; e = e->next) {
    if (e->appId == appId) return e;
  }
  return nullptr;
}

ExAppEntry* FindOrAppendEntry(ExSession* session, uint32_t appId) {
  if (ExAppEntry* e = FindEntry(session, appId)) return e;
  // Walks the links rather than the entries, so an empty list needs no special case and entries
  // keep their order of arrival.
  ExAppEntry** tail = &session->first;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = new ExAppEntry;
  (*tail)->appId = appId;
  return *tail;
}

ExComponent* AppendComponent(ExAppEntry* entry) {
  ExComponent** tail = &entry->first;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = new ExComponent;
  return *tail;
}

void FreeComponentTexts(ExSession* session) {
  if (session == nullptr) return;
  for (ExAppEntry* e = session->first; e != nullptr; e = e->next) {
    for (ExComponent* c = e->first; c != nullptr; c = c->next) {
      c->subfolder.clear();
      c->sysFile.clear();
      c->sysVersion.clear();
      c->archivePath.clear();
      c->setupApp.clear();
    }
  }
}

// RemoveSession frees entries without closing their lists, so this has to run first, as in
// DropCurrentSession.
void CloseComponentLists(ExSession* session) {
  if (session == nullptr) return;
  for (ExAppEntry* e = session->first; e != nullptr; e = e->next) {
    if (e->listSlot != 0) List_Close(e->listSlot);
  }
}

// The message carries the id, not a pointer, so it stays usable after the session is freed.
void EndSession(uint32_t id) {
  PostToSelf(EXAPI_WM_APP_ENDED, id);
  RemoveSession(FindSession(id));
}

// An id of 0 stands for no session: the text is only traced.
void AbortSession(uint32_t id, const char* text) {
  Trace("%s", text);
  if (id != 0) EndSession(id);
}

}  // namespace qelbridge
