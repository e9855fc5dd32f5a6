// The four callback lists of the connectivity service: message hooks (1),
// connect-event listeners (2), atom hooks (3) and field callbacks (4).
//
// Callbacks may add or remove callbacks while a list is walked: a walk goes
// over a copy of the list's functions taken when it starts.
#include <vector>

#include "link_internal.h"
#include "qel/mem.h"

namespace qellink {

namespace {

bool ValidList(uint32_t list) { return list >= 1 && list <= 4; }

// The copy of a list's functions for one walk. The atom hooks are walked
// for every atom of the host's streams (tens per access number in an
// update), and a list holds a handful of callbacks: up to kInline of them
// are copied on the stack, a longer list into a heap vector.
template <typename F>
void Walk(uint32_t list, F each) {
  constexpr size_t kInline = 16;
  QelWord inlineFns[kInline];
  std::vector<QelWord> moreFns;
  size_t count = 0;
  for (CallbackNode* node = g.lists[list]; node != nullptr; node = node->next) {
    if (count < kInline) {
      inlineFns[count] = node->fn;
    } else {
      if (count == kInline) moreFns.assign(inlineFns, inlineFns + kInline);
      moreFns.push_back(node->fn);
    }
    ++count;
  }
  const QelWord* fns = count <= kInline ? inlineFns : moreFns.data();
  for (size_t i = 0; i < count; ++i) {
    if (!each(fns[i])) return;
  }
}

}  // namespace

uint32_t AddCallback(uint32_t list, QelWord fn) {
  if (!ValidList(list) || fn == 0) return 0;
  auto* node = static_cast<CallbackNode*>(Mem_StdAlloc2(sizeof(CallbackNode), 0));
  if (node == nullptr) return 0;
  node->fn = fn;
  CallbackNode** link = &g.lists[list];
  CallbackNode* prev = nullptr;
  while (*link != nullptr) {
    prev = *link;
    link = &(*link)->next;
  }
  node->prev = prev;
  *link = node;
  return 1;
}

uint32_t RemoveCallback(uint32_t list, QelWord fn) {
  if (!ValidList(list)) return 0;
  for (CallbackNode* node = g.lists[list]; node != nullptr; node = node->next) {
    if (node->fn != fn) continue;
    if (node->prev != nullptr) node->prev->next = node->next;
    else g.lists[list] = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    Mem_Free2(node);
    return 1;
  }
  return 0;
}

void FreeCallbacks(uint32_t list) {
  if (!ValidList(list)) return;
  while (CallbackNode* node = g.lists[list]) {
    g.lists[list] = node->next;
    Mem_Free2(node);
  }
}

QelWord NotifyListeners(uint32_t event, QelWord a, QelWord b) {
  QelWord answer = 0;
  Walk(DICE_LIST_LISTENERS, [&](QelWord fn) {
    answer = reinterpret_cast<DiceListener>(fn)(event, a, b);
    return true;
  });
  return answer;
}

bool RunMessageHooks(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args, QelWord* answer) {
  bool claimed = false;
  Walk(DICE_LIST_MESSAGE_HOOKS, [&](QelWord fn) {
    uint32_t flag = 0;
    const QelWord value = reinterpret_cast<DiceMessageHook>(fn)(msg, result, nargs, args, &flag);
    if (flag == 0) return true;
    claimed = true;
    *answer = value;
    return false;
  });
  return claimed;
}

bool RunAtomHooks(DiceContext* context, QelWord argument, QelWord length) {
  bool taken = false;
  Walk(DICE_LIST_ATOM_HOOKS, [&](QelWord fn) {
    taken = reinterpret_cast<DiceAtomHook>(fn)(context, argument, length) != 0;
    return !taken;
  });
  return taken;
}

QelWord RunFieldCallbacks(uint32_t operation, void* record, uint32_t field, void* buffer, uint32_t length) {
  // With no callback registered nobody knows the field: it is answered as
  // a missing record rather than as success.
  QelWord answer = DICE_RC_NO_RECORD;
  Walk(DICE_LIST_FIELDS, [&](QelWord fn) {
    answer = reinterpret_cast<DiceFieldCallback>(fn)(operation, record, field, buffer, length);
    return true;
  });
  return answer;
}

}  // namespace qellink
