// The access-number link: once a minute a modem connection that is not yet
// tied to an entry of the access-number directory is looked up there by its
// telephone number, and the entry's keys are kept in its driver data, so
// that a connect attempt finds the entry's IP-stack information at once.
#include <cstring>

#include "port_internal.h"
#include "qel/mem.h"
#include "qel/timer_event.h"
#include "qel/trace.h"

namespace qelport {

namespace {

// Ties modem connections to entries of the access-number directory, a little on each timer tick.
// LinkTick picks a connection and runs its state machine: AreaStep takes the area code from the
// number, LookupStep tries that area, and ScanStep goes through the directory when the lookup
// finds nothing. LinkStep stores the keys of the entry found. The progress is kept in the
// connection's driver data, while g_link holds the timer and the connection being worked on.
// FindAccessEntry later uses the stored keys to reach the entry directly.
enum : uint32_t { LINK_TICK_MS = 60000, LINK_WORK_MS = 4000, SCAN_TRIES = 10 };
enum : uint16_t { MSG_ORG_GET_KIND = 6 };
#define LINK_TOP_KEY "21843"

enum StepResult { STEP_DONE = 1, STEP_GO_ON = 2, STEP_STOP = 3, STEP_GIVE_UP = 4 };

struct LinkTimer {
  uint32_t timer = 0;
  // While this is not 0, a tick goes on with the same connection instead of searching for another.
  QelWord current = 0;   // the connection item being linked
  QelWord previous = 0;  // the one found last
};
LinkTimer g_link;

uint16_t KindOf(QelWord item) { return static_cast<uint16_t>(Org(MSG_ORG_GET_KIND, {item})); }

bool NeedsLink(QelWord item, uint32_t mode) {
  auto* r = reinterpret_cast<DiceConnectionRecord*>(Dice(MSG_DICE_LOAD_CONNECTION, {item}));
  if (r == nullptr) return true;
  bool needs = false;
  if (r->deviceType == DEVICE_TYPE_MODEM && r->driverData != nullptr) {
    const uint32_t state = static_cast<ModemConnectionData*>(r->driverData)->linkState;
    // Mode 0 passes over connections whose scan already ended without a match; any other mode
    // offers them again. A linked one is refused in both.
    needs = state != MODEM_LINK_LINKED && (mode != 0 || state != MODEM_LINK_NO_MATCH);
  }
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
  return needs;
}

// The first connection below the item (0: the top of the locations) that
// needs a link; *ended when an entry of another kind ends the walk.
QelWord FindBelow(QelWord parent, uint32_t mode, bool* ended) {
  for (QelWord n = 0;; ++n) {
    const QelWord entry = Dice(MSG_DICE_NTH_ENTRY, {parent, n});
    if (entry == 0) return 0;
    const uint16_t kind = KindOf(entry);
    if (kind == ORG_KIND_LOCALITY) {
      const QelWord found = FindBelow(entry, mode, ended);
      // A result of 0 can mean an empty folder or an ended walk. Without the look at *ended, the
      // outer level would go on after an entry that should stop everything.
      if (found != 0 || *ended) return found;
    } else if (kind == ORG_KIND_CONNECTION) {
      if (NeedsLink(entry, mode)) return entry;
    } else {
      *ended = true;
      return 0;
    }
  }
}

QelWord Find(uint32_t mode) {
  bool ended = false;
  return FindBelow(0, mode, &ended);
}

StepResult LinkStep(ModemConnectionData* c, QelWord entry) {
  auto* info = reinterpret_cast<AccessNumberRecord*>(Dice(MSG_DICE_PPP_LOCALITY, {entry}));
  if (info == nullptr) return STEP_GIVE_UP;
  // The texts are copied before the record is freed, since its pointers are not to be used
  // afterwards.
  char* locality = NewText(info->country != nullptr ? info->country : "");
  char* area = NewText(info->areaCode != nullptr ? info->areaCode : "");
  char* number = NewText(info->number != nullptr ? info->number : "");
  Dice(MSG_DICE_FREE_ACCESS_INFO, {reinterpret_cast<QelWord>(info)});
  // Number and locality need at least two characters each, but the area may be empty;
  // FindAccessEntry then leaves that level out. From here the connection owns the new texts, while
  // on failure they are freed and the connection is unchanged.
  if (strlen(number) > 1 && strlen(locality) > 1) {
    Mem_Free2(c->linkLocality);
    Mem_Free2(c->linkArea);
    Mem_Free2(c->linkNumber);
    c->linkLocality = locality;
    c->linkArea = area;
    c->linkNumber = number;
    c->linkState = MODEM_LINK_LINKED;
    c->linkIndex = 0;
    c->linkPosition = 0;
    // The result is "go on" and not "done", so that LinkTick comes round once more to its linked
    // case, which writes the trace and lets go of the connection.
    return STEP_GO_ON;
  }
  Mem_Free2(locality);
  Mem_Free2(area);
  Mem_Free2(number);
  return STEP_GIVE_UP;
}

void ToScan(ModemConnectionData* c) {
  // linkIndex has two meanings: the area code while the state is MODEM_LINK_AREA_KNOWN, a child
  // index while scanning. It must be cleared here, or the scan would start at child 212 for area
  // 212.
  c->linkIndex = 0;
  c->linkPosition = 0;
  c->linkState = MODEM_LINK_SCANNING;
}

StepResult AreaStep(ModemConnectionData* c) {
  // "(212) 555-0147" becomes "2125550147", and the loop builds 2, 21, 212. A number with fewer
  // than ten characters left gives an empty text, so area stays 0 and the connection goes to the
  // scan.
  const std::string digits = NumberDigits(c->number, 10);
  uint32_t area = 0;
  for (size_t i = 0; i < 3 && digits.size() >= 3; ++i) {
    area = digits[i] >= '0' && digits[i] <= '9' ? area * 10 + static_cast<uint32_t>(digits[i] - '0') : 0;
    if (area == 0 && digits[i] > '9') break;
  }
  if (area != 0) {
    c->linkIndex = area;
    c->linkState = MODEM_LINK_AREA_KNOWN;
  } else {
    ToScan(c);
  }
  return STEP_GO_ON;
}

StepResult LookupStep(ModemConnectionData* c) {
  const QelWord top = Dice(MSG_DICE_ACCESS_COUNTRY, {reinterpret_cast<QelWord>(LINK_TOP_KEY)});
  // Without the top entry the step gives up and does not scan, which also stops the timer.
  if (top == 0) return STEP_GIVE_UP;
  const std::string area = std::to_string(c->linkIndex);
  const QelWord node = Dice(MSG_DICE_ACCESS_AREA, {top, reinterpret_cast<QelWord>(area.c_str())});
  if (node != 0) {
    const std::string last7 = NumberDigits(c->number, 7);
    const QelWord entry = Dice(MSG_DICE_ACCESS_NUMBER, {node, reinterpret_cast<QelWord>(last7.c_str())});
    // When the area exists but does not hold the number, control also falls through to the scan.
    if (entry != 0) return LinkStep(c, entry);
  }
  // The area is not in the directory's top: the scan may still find it.
  ToScan(c);
  return STEP_GO_ON;
}

StepResult ScanStep(ModemConnectionData* c) {
  uint32_t i = c->linkIndex;
  uint32_t a = c->linkPosition;
  const QelWord areaNode = Dice(MSG_DICE_ACCESS_NTH_COUNTRY, {a});
  // No entry at this position means the whole directory has been gone through. The state set here
  // keeps mode 0 from choosing the connection again.
  if (areaNode == 0) {
    c->linkState = MODEM_LINK_NO_MATCH;
    return STEP_DONE;
  }
  const QelWord number = reinterpret_cast<QelWord>(c->number != nullptr ? c->number : "");
  // The number may sit directly below the top entry, so that is tried once, before its first
  // child.
  QelWord entry = i == 0 ? Dice(MSG_DICE_ACCESS_NUMBER, {areaNode, number}) : 0;
  // One call looks at no more than SCAN_TRIES children, so that LinkTick can check its time
  // between calls. An entry with 25 children takes three calls, for 0-9, 10-19 and 20-24, and the
  // third moves on to the next entry.
  for (uint32_t tries = 0; entry == 0 && tries < SCAN_TRIES; ++tries) {
    const QelWord child = Dice(MSG_DICE_ACCESS_NTH_AREA, {areaNode, i});
    if (child == 0) {
      i = 0;
      ++a;
      break;
    }
    entry = Dice(MSG_DICE_ACCESS_NUMBER, {child, number});
    ++i;
  }
  if (entry != 0) return LinkStep(c, entry);
  c->linkIndex = i;
  c->linkPosition = a;
  return STEP_GO_ON;
}

void LinkTick(uint32_t, QelWord) {
  if (g_link.current == 0) {
    QelWord found = Find(0);
    bool second = false;
    if (found == 0) {
      found = Find(1);
      second = true;
    }
    // Finding the same connection twice running means no other one is waiting, so the timer stops
    // instead of trying it every minute.
    if (found == 0 || found == g_link.previous) {
      LinkTimerStop();
      return;
    }
    g_link.current = g_link.previous = found;
    // A connection that failed before is only noted now; its work begins on the next tick.
    if (second) return;
  }
  auto* r = reinterpret_cast<DiceConnectionRecord*>(Dice(MSG_DICE_LOAD_CONNECTION, {g_link.current}));
  if (r == nullptr) return;
  auto* c = r->deviceType == DEVICE_TYPE_MODEM ? static_cast<ModemConnectionData*>(r->driverData) : nullptr;
  const uint32_t start = GetTickCount();
  bool going = c != nullptr;
  while (going) {
    StepResult result;
    switch (c->linkState) {
      case MODEM_LINK_SCANNING: result = ScanStep(c); break;
      case MODEM_LINK_AREA_KNOWN: result = LookupStep(c); break;
      case MODEM_LINK_LINKED:
        TraceMsg("Locality %s with number %s linked to %s", r->name != nullptr ? r->name : "",
                 c->number != nullptr ? c->number : "", c->linkNumber != nullptr ? c->linkNumber : "");
        g_link.current = 0;
        going = false;
        // No step ran, so result is not set and the switch below must be skipped.
        continue;
      // This takes new connections and also those marked MODEM_LINK_NO_MATCH, which start over
      // from the area code.
      default: result = AreaStep(c); break;
    }
    switch (result) {
      case STEP_DONE: g_link.current = 0; going = false; break;
      // The unsigned difference stays right when the tick count wraps. When the time is used up,
      // current is kept and the next tick continues; the limit is checked between steps, so a
      // single step can run past it.
      case STEP_GO_ON: going = GetTickCount() - start < LINK_WORK_MS; break;
      case STEP_STOP: going = false; break;
      case STEP_GIVE_UP:
        c->linkState = MODEM_LINK_NONE;
        c->linkIndex = 0;
        c->linkPosition = 0;
        // This clears g_link from inside the timer's own callback. The record is held in the local
        // r, so it can still be freed below.
        LinkTimerStop();
        going = false;
        break;
    }
  }
  Dice(MSG_DICE_FREE_CONNECTION, {reinterpret_cast<QelWord>(r)});
}

}  // namespace

std::string NumberDigits(const char* number, size_t n) {
  std::string kept;
  for (const char* p = number != nullptr ? number : ""; *p != 0; ++p) {
    // Only blanks, hyphens, brackets and dots are dropped; any other character stays and counts.
    // "555-0147" gives "5550147" for n = 7 and an empty text for n = 10, never a shorter one.
    if (strchr(" -().", *p) == nullptr) kept += *p;
  }
  return kept.size() >= n ? kept.substr(kept.size() - n) : "";
}

void LinkTimerStart() {
  // A second start leaves the running timer and its progress alone.
  if (g_link.timer == 0) g_link.timer = CreateTimerEvent(1, LINK_TICK_MS, 0, LinkTick);
}

void LinkTimerStop() {
  if (g_link.timer != 0) DeleteTimerEvent(g_link.timer);
  // The reset also forgets previous, so after a new start the connection found last can be tried
  // again.
  g_link = LinkTimer{};
}

uint32_t LinkAccessEntry(ModemConnectionData* data, QelWord entry) {
  if (data == nullptr) return 0;
  LinkStep(data, entry);
  return data->linkState == MODEM_LINK_LINKED ? 1 : 0;
}

QelWord FindAccessEntry(const ModemConnectionData* data) {
  if (data == nullptr || data->linkState != MODEM_LINK_LINKED || data->linkLocality == nullptr ||
      data->linkNumber == nullptr) {
    return 0;
  }
  QelWord node = Dice(MSG_DICE_ACCESS_COUNTRY, {reinterpret_cast<QelWord>(data->linkLocality)});
  // An empty area means the entry lies directly below the country, so the number is looked up
  // there.
  if (node != 0 && data->linkArea != nullptr && data->linkArea[0] != 0) {
    node = Dice(MSG_DICE_ACCESS_AREA, {node, reinterpret_cast<QelWord>(data->linkArea)});
  }
  return node != 0 ? Dice(MSG_DICE_ACCESS_NUMBER, {node, reinterpret_cast<QelWord>(data->linkNumber)}) : 0;
}

}  // namespace qelport
