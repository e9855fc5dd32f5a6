// AtomKit: tables of atom handlers, one context per stream, dispatch.
#include "atomkit.h"

#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/mem.h"
#include "qel/trace.h"

namespace {

// The kit's state: one set per tool that links the kit.
struct KitState {
  uint16_t contextSize = sizeof(AtomKitContext);
  AtomKitContextFn create = nullptr;
  AtomKitContextFn destroy = nullptr;
  AtomKitTable* tables = nullptr;
  AtomKitTable* lastTable = nullptr;
  AtomKitContext* contexts = nullptr;
  bool notifyRegistered = false;
};

KitState g_kit;

AtomKitTable* FindTable(uint16_t protocol) {
  // The protocol being fed is almost always the one of the last atom.
  if (g_kit.lastTable != nullptr && g_kit.lastTable->protocol == protocol) return g_kit.lastTable;
  for (AtomKitTable* t = g_kit.tables; t != nullptr; t = t->next) {
    if (t->protocol == protocol) {
      g_kit.lastTable = t;
      return t;
    }
  }
  return nullptr;
}

// The first min(length, 4) bytes, high byte first (what GetAtomBytes gives).
uint32_t Number(const uint8_t* data, uint16_t length) {
  uint32_t n = 0;
  for (uint16_t i = 0; i < length && i < 4; ++i) n = n << 8 | data[i];
  return n;
}

void Unlink(AtomKitContext* c) {
  if (c->prev != nullptr) c->prev->next = c->next;
  if (c->next != nullptr) c->next->prev = c->prev;
  if (g_kit.contexts == c) g_kit.contexts = c->next;
  c->next = c->prev = nullptr;
}

void LinkAtHead(AtomKitContext* c) {
  c->prev = nullptr;
  c->next = g_kit.contexts;
  if (g_kit.contexts != nullptr) g_kit.contexts->prev = c;
  g_kit.contexts = c;
}

void Destroy(AtomKitContext* c) {
  if (g_kit.destroy != nullptr) g_kit.destroy(c);
  Mem_Free2(c);
}

// Takes an unlinked context out of use: at once, or, while a handler of its
// stream is still running on it, when that handler returns (a handler may
// close its own stream re-entrantly; freeing the record under it would leave
// the dispatcher writing into freed memory).
void Retire(AtomKitContext* c) {
  if (c->busy != 0) {
    c->closed = 1;
    return;
  }
  Destroy(c);
}

// Calls the slot's handler as its kind says.
void CallRow(const AtomKitTable* table, AtomKitContext* c, uint16_t atom) {
  const AtomKitSlot* slot = atom < ATOMKIT_SLOTS ? &table->slots[atom] : nullptr;
  const uint32_t kind = slot != nullptr ? slot->kind : 0;
  const AtomKitProc fn = slot != nullptr ? slot->handler : nullptr;
  const uint8_t* data = c->data;
  const uint16_t length = c->length;
  if (fn == nullptr || kind < ATOM_ARG_NONE || kind > ATOM_ARG_DATA_LEN) {
    if (table->defaultHandler != nullptr) {
      table->defaultHandler(c, atom, data, length);
    } else {
      c->result = ATOM_RC_PASS;
    }
    return;
  }
  switch (kind) {
    case ATOM_ARG_NONE:
      reinterpret_cast<AtomKitNoneFn>(fn)(c);
      break;
    case ATOM_ARG_NUMBER:
    case ATOM_ARG_NUMBER_ALT:
      reinterpret_cast<AtomKitNumberFn>(fn)(c, data != nullptr ? Number(data, length) : 0);
      break;
    case ATOM_ARG_DATA:
      reinterpret_cast<AtomKitDataFn>(fn)(c, length != 0 ? data : nullptr);
      break;
    case ATOM_ARG_BOOL:
      reinterpret_cast<AtomKitNumberFn>(fn)(c, data != nullptr && Number(data, length) != 0 ? 1 : 0);
      break;
    case ATOM_ARG_DATA_LEN:
      reinterpret_cast<AtomKitDataLenFn>(fn)(c, data, length);
      break;
  }
}

}  // namespace

uint32_t AtomKitInit(uint16_t contextSize, AtomKitContextFn create, AtomKitContextFn destroy) {
  g_kit.contextSize = contextSize < sizeof(AtomKitContext) ? uint16_t{sizeof(AtomKitContext)} : contextSize;
  g_kit.create = create;
  g_kit.destroy = destroy;
  return 1;
}

AtomKitTable* AtomKitGetTable(uint16_t protocol) {
  if (AtomKitTable* t = FindTable(protocol)) return t;
  const int16_t busProtocol = static_cast<int16_t>(protocol);
  if (ToolRegister(TOOL_CLASS_ATOM, busProtocol, AtomKitDispatch, "Kernel", 0) == 0) return nullptr;
  if (!g_kit.notifyRegistered) {
    if (ToolRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, AtomKitNotifyHandler, "Kernel", 0) == 0) {
      ToolUnRegister(TOOL_CLASS_ATOM, busProtocol, AtomKitDispatch);
      return nullptr;
    }
    g_kit.notifyRegistered = true;
  }
  auto* t = static_cast<AtomKitTable*>(Mem_StdAlloc2(sizeof(AtomKitTable), 0));
  if (t == nullptr) {
    // Without a table the dispatcher would only pass these atoms; taking it
    // off again keeps a later attempt from registering it a second time.
    ToolUnRegister(TOOL_CLASS_ATOM, busProtocol, AtomKitDispatch);
    return nullptr;
  }
  t->protocol = protocol;
  t->next = g_kit.tables;
  g_kit.tables = t;
  return t;
}

uint32_t AtomKitSetRow(uint16_t protocol, uint16_t atom, uint32_t kind, AtomKitProc handler) {
  // The stream encoding carries atom numbers of one byte; a larger number
  // would index past the table.
  if (atom >= ATOMKIT_SLOTS) return 0;
  AtomKitTable* t = AtomKitGetTable(protocol);
  if (t == nullptr) return 0;
  t->slots[atom].kind = kind;
  t->slots[atom].handler = handler;
  return 1;
}

uint32_t AtomKitRegisterTable(uint16_t protocol, const AtomKitRow* rows, AtomKitDefaultFn defaultHandler) {
  if (defaultHandler != nullptr) {
    AtomKitTable* t = AtomKitGetTable(protocol);
    if (t == nullptr) return 0;
    t->defaultHandler = defaultHandler;
  }
  if (rows == nullptr) return AtomKitGetTable(protocol) != nullptr ? 1 : 0;
  for (const AtomKitRow* r = rows; r->kind != 0 && r->handler != nullptr; ++r) {
    if (AtomKitSetRow(protocol, r->atom, r->kind, r->handler) == 0) return 0;
  }
  return 1;
}

AtomKitContext* AtomKitFindContext(uint32_t sid) {
  for (AtomKitContext* c = g_kit.contexts; c != nullptr; c = c->next) {
    if (c->sid != sid) continue;
    if (c != g_kit.contexts) {
      Unlink(c);
      LinkAtHead(c);
    }
    return c;
  }
  return nullptr;
}

AtomKitContext* AtomKitGetContext(uint32_t sid) {
  if (AtomKitContext* c = AtomKitFindContext(sid)) return c;
  auto* c = static_cast<AtomKitContext*>(Mem_StdAlloc2(g_kit.contextSize, MEM_REQUIRED));
  LinkAtHead(c);
  c->sid = sid;
  if (g_kit.create != nullptr) g_kit.create(c);
  return c;
}

void AtomKitCloseContext(uint32_t sid) {
  for (AtomKitContext* c = g_kit.contexts; c != nullptr; c = c->next) {
    if (c->sid == sid) {
      Unlink(c);
      Retire(c);
      return;
    }
  }
}

QelWord AtomKitDispatch(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args) {
  if (args == nullptr || nargs < ATOM_MSG_ARG_COUNT) return 0;
  auto* slot = reinterpret_cast<StreamSlot*>(args[ATOM_MSG_SLOT]);
  const auto sid = static_cast<uint32_t>(args[ATOM_MSG_SID]);
  // The engine hands over the stream's slot: its protocol and transaction
  // id are read there (what AtomizerGetProtocol and
  // AtomizerGetTransactionID answer for it); without one, by SID.
  const auto protocol = static_cast<uint16_t>(slot != nullptr ? slot->protocol : AtomizerGetProtocol(nullptr, sid));
  // Find, never make: a dispatcher whose table is gone (or was never made)
  // leaves the atom to the rest of the chain.
  AtomKitTable* table = FindTable(protocol);
  if (table == nullptr) {
    *result = ATOM_RC_PASS;
    return args[ATOM_MSG_VALUE];
  }
  // The stream being fed is almost always the one at the head of the list.
  AtomKitContext* c = g_kit.contexts != nullptr && g_kit.contexts->sid == sid ? g_kit.contexts : AtomKitGetContext(sid);
  c->protocol = protocol;
  c->atom = static_cast<uint16_t>(atom);
  c->length = static_cast<uint16_t>(args[ATOM_MSG_LENGTH] & 0xFFFF);
  c->data = reinterpret_cast<const uint8_t*>(args[ATOM_MSG_DATA]);
  c->value = args[ATOM_MSG_VALUE];
  c->object = args[ATOM_MSG_OBJECT];
  c->result = ATOM_RC_VALUE;
  c->codePage = static_cast<uint16_t>(args[ATOM_MSG_CODE_PAGE]);
  c->transactionId = slot != nullptr ? slot->transactionId : AtomizerGetTransactionID(nullptr, sid);
  ++c->busy;
  CallRow(table, c, static_cast<uint16_t>(atom));
  --c->busy;
  *result = c->result;
  const QelWord value = c->value;
  if (c->closed != 0 && c->busy == 0) Destroy(c);
  return value;
}

QelWord AtomKitNotifyHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  *result = TOOL_RC_PASS;
  if (msg == NOTIFY_STREAM_CLOSED && args != nullptr && nargs >= 2) {
    AtomKitCloseContext(static_cast<uint32_t>(args[1]));
  } else if (msg == NOTIFY_SHUTDOWN) {
    AtomKitShutdown();
  }
  return 0;
}

void AtomKitShutdown(void) {
  if (g_kit.notifyRegistered) {
    ToolUnRegister(TOOL_CLASS_MSG, TOOL_BROADCAST, AtomKitNotifyHandler);
    g_kit.notifyRegistered = false;
  }
  g_kit.lastTable = nullptr;
  while (AtomKitTable* t = g_kit.tables) {
    g_kit.tables = t->next;
    ToolUnRegister(TOOL_CLASS_ATOM, static_cast<int16_t>(t->protocol), AtomKitDispatch);
    Mem_Free2(t);
  }
  while (AtomKitContext* c = g_kit.contexts) {
    WarningMsg("Force closing context for SID %lu", static_cast<unsigned long>(c->sid));
    Unlink(c);
    Retire(c);
  }
}
