// The filter list: functions other tools add (SVC_MIP 11) that are asked,
// in list order, whether they claim a mail. A function may add or remove
// functions while it is asked: a removed one is only marked until no walk
// runs, and one added during a walk is asked from the next walk on.
#include "mail_internal.h"

namespace mail {

void AddFilter(MailFilterProc proc) {
  if (proc != nullptr) T().filters.push_back({proc, false});
}

void RemoveFilter(MailFilterProc proc) {
  MailTool& t = T();
  for (auto it = t.filters.begin(); it != t.filters.end(); ++it) {
    if (it->proc != proc || it->removed) continue;
    if (t.filterWalks > 0) {
      it->removed = true;
    } else {
      t.filters.erase(it);
    }
    return;
  }
}

void FreeFilters() {
  MailTool& t = T();
  if (t.filterWalks > 0) {
    for (FilterNode& n : t.filters) n.removed = true;
  } else {
    t.filters.clear();
  }
}

QelWord RunFilters(MailFilterRecord* record) {
  MailTool& t = T();
  if (t.filters.empty()) return 0;
  ++t.filterWalks;
  QelWord answer = 0;
  // Only the nodes there when the walk began are asked; list nodes stay
  // where they are while marked, so the iterators stay valid.
  auto end = t.filters.end();
  --end;
  for (auto it = t.filters.begin();; ++it) {
    if (!it->removed) answer = it->proc(record);
    if (answer != 0 || it == end) break;
  }
  if (--t.filterWalks == 0) t.filters.remove_if([](const FilterNode& n) { return n.removed; });
  return answer;
}

}  // namespace mail
