// The message bus.
//
// Registry: one tree root per class, one unbalanced binary search tree of
// protocols per class, one chain of handler records per (class, protocol).
// Records are never unlinked while the bus runs (unregistering only swaps in
// the null handler), so a walk in progress always stands on a live record,
// whatever its handlers register or unregister.
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "core_internal.h"
#include "qel/bus.h"
#include "qel/mem.h"

namespace {

struct ToolHandlerRecord {
  uint32_t atHead;
  uint32_t intercept;
  ToolHandlerProc fn;
  ToolHandlerRecord* next;
};

struct ToolHandlerList {
  ToolHandlerRecord* first;
  ToolHandlerRecord* last;
};

struct ToolProtocolNode {
  uint16_t protocol;
  ToolHandlerList* chain;
  ToolProtocolNode* smaller;
  ToolProtocolNode* larger;
};

// Every node of a class by protocol, 256 protocols to a page, pages made
// as protocols are registered: a send finds its node in two loads instead
// of a walk down the (unbalanced) tree. Nodes are never freed while the bus
// runs, so an entry stays valid until DispatchEnd.
constexpr uint32_t kPageBits = 8;
constexpr uint32_t kPageSize = 1u << kPageBits;
constexpr uint32_t kPageCount = 0x10000u >> kPageBits;
struct ProtocolPage {
  ToolProtocolNode* nodes[kPageSize];
};
struct ClassPages {
  ProtocolPage* pages[kPageCount];
};

struct BusState {
  bool running = false;
  // One tree root per class number. Held through a pointer that is never
  // destroyed: registrations live until EndSubs, and static destruction at
  // process exit must not free records that late callers may still walk.
  std::vector<ToolProtocolNode*>& classes = *new std::vector<ToolProtocolNode*>;
  // The same nodes by protocol, one entry per class number (null until the
  // class has a node).
  std::vector<ClassPages*>& pages = *new std::vector<ClassPages*>;
  uint16_t lastClass = 0;
  uint16_t lastProtocol = 0;
  uint16_t lastMsg = 0;
  QelWord lastHold = 0;
  void* instance = nullptr;
};

BusState g_bus;

template <typename T>
T* NewZeroed() {
  // Registration cannot do without its record: the allocation is required.
  return static_cast<T*>(Mem_StdAlloc2(sizeof(T), 1));
}

inline ToolProtocolNode* FindNode(uint16_t cls, uint16_t protocol) {
  if (cls == 0 || cls >= g_bus.pages.size()) return nullptr;
  const ClassPages* byProtocol = g_bus.pages[cls];
  if (byProtocol == nullptr) return nullptr;
  const ProtocolPage* page = byProtocol->pages[protocol >> kPageBits];
  return page != nullptr ? page->nodes[protocol & (kPageSize - 1)] : nullptr;
}

// Enters a new node in its class's pages.
void IndexNode(uint16_t cls, ToolProtocolNode* node) {
  if (cls >= g_bus.pages.size()) g_bus.pages.resize(size_t(cls) + 1, nullptr);
  ClassPages*& byProtocol = g_bus.pages[cls];
  if (byProtocol == nullptr) byProtocol = NewZeroed<ClassPages>();
  ProtocolPage*& page = byProtocol->pages[node->protocol >> kPageBits];
  if (page == nullptr) page = NewZeroed<ProtocolPage>();
  page->nodes[node->protocol & (kPageSize - 1)] = node;
}

ToolProtocolNode* FindOrAddNode(uint16_t cls, uint16_t protocol) {
  if (cls >= g_bus.classes.size()) g_bus.classes.resize(size_t(cls) + 1, nullptr);
  ToolProtocolNode** link = &g_bus.classes[cls];
  while (*link != nullptr && (*link)->protocol != protocol) {
    link = protocol < (*link)->protocol ? &(*link)->smaller : &(*link)->larger;
  }
  if (*link == nullptr) {
    ToolProtocolNode* node = NewZeroed<ToolProtocolNode>();
    node->protocol = protocol;
    *link = node;
    IndexNode(cls, node);
  }
  return *link;
}

void LinkRecord(ToolProtocolNode* node, ToolHandlerRecord* rec) {
  if (node->chain == nullptr) node->chain = NewZeroed<ToolHandlerList>();
  ToolHandlerList* chain = node->chain;
  if (chain->first == nullptr) {
    chain->first = chain->last = rec;
  } else if (rec->atHead) {
    rec->next = chain->first;
    chain->first = rec;
  } else {
    chain->last->next = rec;
    chain->last = rec;
  }
}

void FreeTree(ToolProtocolNode* node) {
  while (node != nullptr) {
    FreeTree(node->smaller);
    ToolProtocolNode* larger = node->larger;
    if (node->chain != nullptr) {
      for (ToolHandlerRecord* rec = node->chain->first; rec != nullptr;) {
        ToolHandlerRecord* next = rec->next;
        Mem_Free2(rec);
        rec = next;
      }
      Mem_Free2(node->chain);
    }
    Mem_Free2(node);
    node = larger;
  }
}

}  // namespace

namespace qelcore {

void BusStart(void* instance) {
  g_bus.running = true;
  g_bus.instance = instance;
}

bool BusRunning() { return g_bus.running; }

}  // namespace qelcore

QelWord ToolNullHandler(uint32_t, uint32_t* result, uint32_t, const QelWord*) {
  if (result != nullptr) *result = TOOL_RC_PASS;
  return 0;
}

uint32_t ToolRegister(uint16_t cls, int16_t protocol, ToolHandlerProc handler, const char*, uint32_t atHead) {
  if (!g_bus.running) return 0;
  ToolHandlerRecord* rec = NewZeroed<ToolHandlerRecord>();
  rec->atHead = atHead != 0;
  rec->fn = handler != nullptr ? handler : ToolNullHandler;
  LinkRecord(FindOrAddNode(cls, static_cast<uint16_t>(protocol)), rec);
  return 1;
}

uint32_t ToolRegisterIntercept(uint16_t cls, uint16_t protocol, ToolHandlerProc handler) {
  if (!g_bus.running) return 0;
  ToolHandlerRecord* rec = NewZeroed<ToolHandlerRecord>();
  rec->atHead = 1;
  rec->intercept = 1;
  rec->fn = handler != nullptr ? handler : ToolNullHandler;
  LinkRecord(FindOrAddNode(cls, protocol), rec);
  return 1;
}

uint32_t ToolUnRegister(uint16_t cls, int16_t protocol, ToolHandlerProc handler) {
  if (!g_bus.running) return 0;
  ToolProtocolNode* node = FindNode(cls, static_cast<uint16_t>(protocol));
  if (node == nullptr || node->chain == nullptr) return 0;
  for (ToolHandlerRecord* rec = node->chain->first; rec != nullptr; rec = rec->next) {
    if (rec->fn == handler) {
      rec->fn = ToolNullHandler;
      return 1;
    }
  }
  return 0;
}

QelWord ToolSendList(uint16_t cls, int16_t protocol, uint16_t msg, uint32_t* result, uint32_t nargs,
                     const QelWord* args) {
  if (!g_bus.running) return 0;
  g_bus.lastClass = cls;
  g_bus.lastProtocol = static_cast<uint16_t>(protocol);
  g_bus.lastMsg = msg;

  uint32_t scratch = 0;
  if (result == nullptr) result = &scratch;
  ToolProtocolNode* node = FindNode(cls, static_cast<uint16_t>(protocol));
  if (node == nullptr) return 0;
  *result = TOOL_RC_NOHANDLER;
  if (node->chain == nullptr) return 0;
  if (nargs == 0) args = nullptr;

  QelWord value = 0;
  ToolHandlerRecord* rec = node->chain->first;
  while (rec != nullptr) {
    *result = TOOL_RC_PASS;
    if (rec->intercept) {
      value = rec->fn(msg, result, static_cast<uint16_t>(protocol), nullptr);
    } else {
      value = rec->fn(msg, result, nargs, args);
    }
    uint32_t code = *result;
    if (code == TOOL_RC_RESTART) {
      // The handler changed something and asks for the chain to be walked
      // again from its current head.
      *result = TOOL_RC_NOHANDLER;
      rec = node->chain->first;
      continue;
    }
    if (code != TOOL_RC_PASS) {
      g_bus.lastHold = value;
      return value;
    }
    rec = rec->next;
  }
  return value;
}

QelWord ToolSendMsg(uint16_t cls, int16_t protocol, uint16_t msg, uint32_t* result, uint32_t nargs, ...) {
  QelWord words[64];
  if (nargs > 64) nargs = 64;
  va_list ap;
  va_start(ap, nargs);
  for (uint32_t i = 0; i < nargs; ++i) words[i] = va_arg(ap, QelWord);
  va_end(ap);
  return ToolSendList(cls, protocol, msg, result, nargs, nargs ? words : nullptr);
}

uint16_t GetLastDispClass(void) { return g_bus.lastClass; }
uint16_t GetLastDispProtocol(void) { return g_bus.lastProtocol; }
uint16_t GetLastDispAtom(void) { return g_bus.lastMsg; }
QelWord DispatchLastHoldRC(void) { return g_bus.running ? g_bus.lastHold : 0; }
void* DispatchGetInstance(void) { return g_bus.running ? g_bus.instance : nullptr; }

uint32_t DispatchEnd(void) {
  if (!g_bus.running) return 0;
  g_bus.running = false;
  for (ToolProtocolNode* root : g_bus.classes) FreeTree(root);
  g_bus.classes.clear();
  for (ClassPages* byProtocol : g_bus.pages) {
    if (byProtocol == nullptr) continue;
    for (ProtocolPage* page : byProtocol->pages) {
      if (page != nullptr) Mem_Free2(page);
    }
    Mem_Free2(byProtocol);
  }
  g_bus.pages.clear();
  g_bus.instance = nullptr;
  qelcore::PostQueueEnd();
  return 1;
}
