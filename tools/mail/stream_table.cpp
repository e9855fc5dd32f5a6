// The mail records of the streams that carry mail: at most 64 streams have
// one at a time, in 64 SID slots with a parallel record table; the slot
// found last is remembered.
#include "mail_internal.h"
#include "qel/trace.h"

namespace mail {

namespace {

struct StreamTable {
  uint32_t sids[kStreamSlots] = {};
  MailRecord* records[kStreamSlots] = {};
  int32_t last = -1;
};
StreamTable g_table;

int32_t SlotOf(uint32_t sid) {
  StreamTable& t = g_table;
  if (sid == 0) return -1;
  if (t.last >= 0 && t.sids[t.last] == sid && t.records[t.last] != nullptr) return t.last;
  for (uint32_t i = 0; i < kStreamSlots; ++i) {
    if (t.records[i] != nullptr && t.sids[i] == sid) return t.last = static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

MailRecord* StreamRecord(uint32_t sid, bool create) {
  StreamTable& t = g_table;
  const int32_t slot = SlotOf(sid);
  if (slot >= 0) return t.records[slot];
  if (!create || sid == 0) return nullptr;
  for (uint32_t i = 0; i < kStreamSlots; ++i) {
    if (t.records[i] != nullptr) continue;
    MailRecord* r = MailNew();
    if (r == nullptr) return nullptr;
    r->sid = sid;
    t.sids[i] = sid;
    t.records[i] = r;
    t.last = static_cast<int32_t>(i);
    return r;
  }
  // Every slot holds a stream: the caller closes this one; no record of
  // another stream is given up for it.
  TraceMsg("Mail: no room for the record of stream %lu (all %u slots in use)", static_cast<unsigned long>(sid),
           static_cast<unsigned>(kStreamSlots));
  return nullptr;
}

void StreamDrop(uint32_t sid) {
  StreamTable& t = g_table;
  const int32_t slot = SlotOf(sid);
  if (slot < 0) return;
  MailRecord* r = t.records[slot];
  t.records[slot] = nullptr;
  t.sids[slot] = 0;
  if (t.last == slot) t.last = -1;
  MailFree(r);
}

void StreamDropAll() {
  StreamTable& t = g_table;
  for (uint32_t i = 0; i < kStreamSlots; ++i) {
    MailFree(t.records[i]);
    t.records[i] = nullptr;
    t.sids[i] = 0;
  }
  t.last = -1;
}

uint32_t StreamCount() {
  uint32_t n = 0;
  for (MailRecord* r : g_table.records) n += r != nullptr ? 1 : 0;
  return n;
}

}  // namespace mail
