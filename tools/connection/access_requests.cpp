// Access-number requests to the host ("AN"), the area wait list, the
// host's update stamps and lists of entries, the update after sign-on, the
// connect-event listener and the search call that dials a toll-free number
// only to fetch access numbers.
#include <strings.h>

#include <cstring>

#include "access_internal.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/display.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/services.h"
#include "qel/timer_event.h"
#include "qel/trace.h"

namespace qellink {

namespace {

enum : uint32_t { UPDATE_DELAY_MS = 60000, REPLY_PROTOCOL = 1, REQUEST_KIND = 159, SEARCH_PASSES = 10 };
enum : uint16_t { MAN_SET_CONTEXT_RID = 10, MAN_END_OBJECT_2 = 29 };
enum : uint16_t { MSG_ORG_DELETE = 11 };

QelWord W(const void* p) { return reinterpret_cast<QelWord>(p); }
const char* Or(const char* text) { return text != nullptr ? text : ""; }

// The result code in rc is dropped; callers see just the returned word.
QelWord Request(uint16_t msg, std::initializer_list<QelWord> args) {
  uint32_t rc = 0;
  return ToolSendList(TOOL_CLASS_MSG, SVC_REQUEST, msg, &rc, static_cast<uint32_t>(args.size()), args.begin());
}

struct Field {
  uint32_t number;
  const char* text;  // none: the field's markers alone
};

// One "AN" request: for each field its context marker, its text as data,
// and its end marker, each marker carrying the field number in 4 bytes.
void SendAccessRequest(std::initializer_list<Field> fields) {
  const QelWord h = Request(MSG_REQUEST_NEW, {0, REQUEST_KIND, REPLY_PROTOCOL});
  // Without a request handle nothing is sent, and the caller is not told.
  if (h == 0) return;
  // The token is the two letters as one number, high byte first: 65 * 256 + 78 = 16718.
  Request(MSG_REQUEST_SET_TOKEN, {h, 'A' * 256 + 'N'});
  for (const Field& f : fields) {
    Request(MSG_REQUEST_ADD_NUMBER, {h, f.number, 4, MAN_SET_CONTEXT_RID, ATOM_PROTO_MAN});
    // A null text leaves the two markers with nothing between them, while an empty text still adds
    // a data part of length 0. The length leaves out the closing zero.
    if (f.text != nullptr) {
      Request(MSG_REQUEST_ADD_STRING, {h, W(f.text), strlen(f.text), UNI_DATA, ATOM_PROTO_UNI});
    }
    Request(MSG_REQUEST_ADD_NUMBER, {h, f.number, 4, MAN_END_OBJECT_2, ATOM_PROTO_MAN});
  }
  Request(MSG_REQUEST_SEND, {h});
}

// Gives a reference to the global itself, so that assigning to Head() changes the list kept in g.
AreaWaitNode*& Head() { return reinterpret_cast<AreaWaitNode*&>(g.areaWaitList); }

// Null must stay null: in a node it marks a whole country, and SameText tells it apart from an
// empty area.
char* CopyOrNone(const char* text) { return text != nullptr ? NewText(text) : nullptr; }

// Puts the node at the head, so next leads to older nodes and prev to newer ones. Each node raises
// pendingSearches by one; when the allocation fails, neither the list nor the count changes.
void AddWaitNode(const char* country, const char* area, uint32_t version, uint32_t entire) {
  auto* node = static_cast<AreaWaitNode*>(Mem_StdAlloc2(sizeof(AreaWaitNode), 0));
  if (node == nullptr) return;
  node->country = CopyOrNone(country);
  node->area = CopyOrNone(area);
  node->version = version;
  node->entire = entire;
  node->next = Head();
  if (Head() != nullptr) Head()->prev = node;
  Head() = node;
  g.pendingSearches += 1;
}

// Unlinks and frees the node but leaves pendingSearches alone. Answered lowers the count itself,
// and DropWaitList resets it.
void RemoveWaitNode(AreaWaitNode* node) {
  TraceMsg("RemoveAreaWait");
  if (node->prev != nullptr) node->prev->next = node->next;
  else Head() = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  Mem_Free2(node->country);
  Mem_Free2(node->area);
  Mem_Free2(node);
  if (Head() == nullptr) TraceMsg("AreaWaitList Empty");
}

// Null matches null alone, so a request for a whole country is not taken for one with an empty
// area.
bool SameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return strcasecmp(a, b) == 0;
}

// Splits "country\area" (or '/'); the area is absent without a separator.
void SplitEntry(const std::string& entry, std::string* country, std::string* area, bool* hasArea) {
  // The first separator counts: "44/20" gives "44" and "20", and "44/" gives an area that is
  // present but empty. Without a separator, substr takes the whole entry as the country.
  const size_t at = entry.find_first_of("\\/");
  *hasArea = at != std::string::npos;
  *country = entry.substr(0, at);
  *area = *hasArea ? entry.substr(at + 1) : "";
}

// Copies an area (and, offline, its neighbours in the same country) or a
// country into AccessView.
void CopyFound(OrgItem country, OrgItem area) {
  if (area == nullptr) {
    CopyToView(country);
    return;
  }
  CopyToView(area);
  if (g.signedOn) return;
  AccessAreaRecord* r = LoadArea(area);
  // The text is copied because the record is freed before the list is walked.
  const std::string neighbours = r != nullptr ? Or(r->neighbours) : "";
  FreeArea(r, false);
  size_t at = 0;
  // For "212;;718" the pieces are "212", an empty one that is skipped, and "718". Then at becomes
  // 9, past the length of 8, and the loop ends.
  while (at <= neighbours.size()) {
    const size_t end = std::min(neighbours.find(';', at), neighbours.size());
    const std::string code = neighbours.substr(at, end - at);
    if (!code.empty()) CopyToView(FindArea(country, code.c_str()));
    at = end + 1;
  }
}

void ShowResults() {
  if (FormOpen(GID_FORM_ACCESS_RESULTS)) BringToFront(GID_FORM_ACCESS_RESULTS);
  else OpenForm(GID_FORM_ACCESS_RESULTS);
}

void HangUpMessage() {
  uint32_t rc = 0;
  ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_HANG_UP, &rc, 0);
}

// Steps 2-6 of an answered area for a node (or none); removeNode for atom
// 33 and when the list is emptied.
void Answered(AreaWaitNode* node, bool removeNode) {
  // An answer lowers the count, and the closing steps run once it reaches zero. Nodes whose answer
  // came with removeNode false are still in the list then, so a list with nodes means there is
  // something to show, and an empty one means nothing was found.
  const bool searchCall = g.searchCall != 0;
  // The count stops at zero, since it is unsigned and would wrap to a huge value.
  if (g.pendingSearches > 0) g.pendingSearches -= 1;
  if (node != nullptr && removeNode) RemoveWaitNode(node);
  if (g.pendingSearches > 0) return;
  if (searchCall || g.updatePending) {
    // With an update pending and nothing left in the list, the update form takes over. This path
    // returns with searchCall, searchRequest and updatePending unchanged and does not hang up.
    if (g.updatePending && Head() == nullptr) {
      CloseForm(GID_FORM_ACCESS_WAIT);
      OpenForm(GID_FORM_ACCESS_SEARCH_UPDATE);
      return;
    }
    HangUpMessage();
  }
  CloseForm(GID_FORM_ACCESS_WAIT);
  if (Head() != nullptr) {
    g.updatePending = false;
    ShowResults();
  } else {
    if (searchCall) {
      BringBackSignOn();
      OpenForm(GID_FORM_ACCESS_SEARCH);
    }
    // The message appears when a search was running; an emptied list from a plain update stays
    // silent.
    if (g.searchRequest != 0 || searchCall) ErrorBox("%s", Text(9030).c_str());
  }
  g.searchCall = g.updatePending ? 1 : 0;
  g.searchRequest = 0;
  g.updatePending = false;
  // The nodes left are copied into AccessView if the directory now has their country and, where
  // one is named, their area. The lookups read the node's texts, so the node is removed last.
  while (AreaWaitNode* left = Head()) {
    OrgItem country = FindCountry(left->country);
    OrgItem area = left->area != nullptr ? FindArea(country, left->area) : nullptr;
    if (country != nullptr && (left->area == nullptr || area != nullptr)) CopyFound(country, area);
    RemoveWaitNode(left);
  }
}

void UpdateTimer(uint32_t, QelWord) {
  // Cleared first, so that ArmUpdateTimer does not try to delete a timer that has already fired.
  g.accessTimer = 0;
  EmptyWaitList();
  bool present = false;
  const std::string bookmark = BookmarkText(&present);
  // Without a stored bookmark the third field goes out as markers alone, not as an empty text.
  RequestList("", present ? bookmark.c_str() : nullptr);
}

}  // namespace

void RequestList(const char* list, const char* bookmark) {
  TraceMsg("RequestList: List:\"%s\" Bookmark:\"%s\"", Or(list), Or(bookmark));
  SendAccessRequest({{1, "ClientRequestList"}, {2, list}, {3, bookmark}});
}

void RequestSearch(const char* country, const char* text) {
  TraceMsg("RequestSearch: Country: \"%s\" Search: \"%s\"", Or(country), Or(text));
  SendAccessRequest({{1, "ClientRequestSearch"}, {2, country}, {3, text}});
}

void RequestArea(const char* country, const char* area, uint32_t version, uint32_t entire) {
  TraceMsg("RequestArea: Country: \"%s\", Area \"%s\", time: %lu, Entire: %d", Or(country), Or(area),
           static_cast<unsigned long>(version), static_cast<int>(entire));
  // The numbers travel as decimal text. The strings are named variables because the fields hold
  // bare pointers that must last until the request is built.
  const std::string v = std::to_string(version);
  const std::string e = std::to_string(static_cast<int>(entire));
  const std::string s = std::to_string(static_cast<int>(g.searchRequest));
  // Field numbers jump from 5 to 7; the last one carries the current searchRequest, so callers
  // must set that before asking.
  SendAccessRequest({{1, "ClientRequestArea"}, {2, country}, {3, area}, {4, v.c_str()}, {5, e.c_str()}, {7, s.c_str()}});
}

// Sends the nodes that have not gone out yet. With C the newest, then B and A, the walk goes to A
// by next and returns by prev, asking for A, B and C.
void SendWaitingRequests() {
  CloseForm(GID_FORM_STATUS);
  if (!FormOpen(GID_FORM_ACCESS_WAIT)) OpenForm(GID_FORM_ACCESS_WAIT);
  // Oldest first; a node goes out once, so that entries taken one after
  // the other do not ask the host for the same area again.
  AreaWaitNode* last = Head();
  while (last != nullptr && last->next != nullptr) last = last->next;
  for (AreaWaitNode* node = last; node != nullptr; node = node->prev) {
    if (node->sent != 0) continue;
    // Marked whether or not the request could be built, so a node is not tried a second time.
    node->sent = 1;
    RequestArea(node->country, node->area, node->version, node->entire);
  }
}

void TakeStamp(const char* text) {
  TraceMsg("CurrentUpdate: \"%s\"", text);
  const std::string stamp = text;
  const size_t first = stamp.find('/');
  const size_t second = first != std::string::npos ? stamp.find('/', first + 1) : std::string::npos;
  const std::string country = stamp.substr(0, first);
  // In "1/212/900" the slashes are at 1 and 5, so the area is the 5 - 1 - 1 = 3 characters from
  // position 2. "1//900" gives an empty area and so stands for the country. With no second slash
  // the area runs to the end of the text.
  const std::string area = first != std::string::npos ? stamp.substr(first + 1, second - first - 1) : "";
  uint32_t version = 0;
  if (second != std::string::npos) NumberIn(stamp.c_str() + second + 1, &version);
  OrgItem countryItem = FindCountry(country.c_str());
  OrgItem areaItem = !area.empty() ? FindArea(countryItem, area.c_str()) : nullptr;
  uint32_t stored = 0;
  // A country or area the directory lacks is asked for whatever the stamp says, with 0 as its
  // stored version.
  bool due = countryItem == nullptr || (!area.empty() && areaItem == nullptr);
  if (!due) {
    if (areaItem != nullptr) {
      AccessAreaRecord* r = LoadArea(areaItem);
      stored = r->version;
      FreeArea(r, false);
    } else {
      AccessCountryRecord* r = LoadCountry(countryItem);
      stored = r->version;
      FreeCountry(r, false);
    }
    // An equal or older stamp asks for nothing: stored 900 against 960 is due, 960 against 960 is
    // not.
    due = stored < version;
  }
  if (!due) return;
  if (g.searchRequest != 0) g.pendingSearches += 1;
  RequestArea(country.c_str(), area.empty() ? nullptr : area.c_str(), stored, 0);
}

// Takes a list of entries separated by ';'. An entry the directory has is shown from there when
// signed off with no update pending. Other entries become wait nodes, which are sent at once when
// signed on or updating; otherwise the dial prompt opens.
void TakeEntries(const char* text) {
  // Set before any request goes out, because RequestArea passes it to the host. An entry answered
  // from the directory sets it back to 0.
  g.searchRequest = 1;
  RefreshAccess();
  const std::string list = text;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t end = std::min(list.find(';', at), list.size());
    const std::string entry = list.substr(at, end - at);
    // Moved on before the continue statements below, which would otherwise repeat the same entry
    // forever.
    at = end + 1;
    if (entry.empty()) continue;
    std::string country, area;
    bool hasArea = false;
    SplitEntry(entry, &country, &area, &hasArea);
    OrgItem countryItem = FindCountry(country.c_str());
    OrgItem areaItem = hasArea ? FindArea(countryItem, area.c_str()) : nullptr;
    const bool missing = countryItem == nullptr || (hasArea && areaItem == nullptr);
    if (!missing && !g.signedOn && !g.updatePending) {
      g.searchRequest = 0;
      CopyFound(countryItem, areaItem);
      ShowResults();
      continue;
    }
    if (missing) {
      // Version 0 says that nothing is stored yet. The last argument is 1 when signed off, which
      // RequestArea later sends as field 5.
      AddWaitNode(country.c_str(), hasArea ? area.c_str() : nullptr, 0, g.signedOn ? 0 : 1);
    } else {
      AccessCountryRecord* c = LoadCountry(countryItem);
      if (areaItem != nullptr) {
        AccessAreaRecord* a = LoadArea(areaItem);
        // A known entry is asked for with the names and version of its own record instead of the
        // text and 0.
        AddWaitNode(Or(c->name), Or(a->name), a->version, g.signedOn ? 0 : 1);
        FreeArea(a, false);
      } else {
        AddWaitNode(Or(c->name), nullptr, c->version, g.signedOn ? 0 : 1);
      }
      FreeCountry(c, false);
    }
    if (g.signedOn || g.updatePending) SendWaitingRequests();
    else OpenForm(GID_FORM_ACCESS_DIAL_PROMPT);
  }
}

// Finds the node by country and area without regard to case, starting with the newest. An answer
// that matches no node is ignored, except during a search call, where it still lowers the count.
void AreaAnswered(const char* text, bool removeNode) {
  std::string country, area;
  bool hasArea = false;
  SplitEntry(text, &country, &area, &hasArea);
  AreaWaitNode* node = Head();
  while (node != nullptr &&
         !(SameText(node->country, country.c_str()) && SameText(node->area, hasArea ? area.c_str() : nullptr))) {
    node = node->next;
  }
  if (node == nullptr && g.searchCall == 0) return;
  Answered(node, removeNode);
}

void EmptyWaitList() {
  while (AreaWaitNode* node = Head()) Answered(node, true);
  // Requests made by TakeStamp are counted without a node. With 3 nodes and a count of 5, the loop
  // leaves 2, which would hold up the next search.
  g.pendingSearches = 0;
}

void ArmUpdateTimer() {
  if (g.singleConnection || g.searchCall != 0) return;
  // Arming again replaces the running timer, so there is one at a time and the minute starts anew.
  if (g.accessTimer != 0) DeleteTimerEvent(g.accessTimer);
  g.accessTimer = CreateTimerEvent(0, UPDATE_DELAY_MS, 0, UpdateTimer);
}

QelWord AccessListener(uint32_t event, QelWord, QelWord b) {
  switch (event) {
    case DICE_EVENT_FAILED:
      if (b != 0) return 0;
      // After a failed search call the user may try again. The wait nodes are kept for that, so
      // they can be sent once a call gets through.
      if (g.searchCall != 0 && YesNoBox("%s", Text(9027).c_str()) == 1) {
        g.statusId = 0;
        ConnectAndRequestAccess();
        return 0;
      }
      // Both are cleared before the list is emptied, so that Answered neither brings back the
      // sign-on nor reports that nothing was found.
      g.searchCall = 0;
      g.searchRequest = 0;
      EmptyWaitList();
      return 0;
    case DICE_EVENT_PORT_CLOSED:
      g.searchCall = 0;
      g.searchRequest = 0;
      // When b is 0 the nodes stay in the list although the search call is over.
      if (b != 0) EmptyWaitList();
      return 0;
    case DICE_EVENT_NOTIFY:
      if (g.searchCall == 0) OpenForm(GID_FORM_ACCESS_SEARCH);
      return 0;
    default:
      return 0;
  }
}

void ConnectAndRequestAccess() {
  TraceMsg("ConnectAndRequestAccess");
  char country[256] = {};
  DB_GetStringSized(GID_ACCESS_MEMBER_COUNTRY, country, sizeof country);
  const std::vector<uint8_t> table = ReadTable(GID_ACCESS_TOLL_FREE_TABLE, TOLL_FREE_ENTRY_SIZE);
  std::string number, network;
  if (!table.empty()) {
    // Entry 0 is the fallback when no entry has the member's country. The loop does not stop at a
    // match, so the last of several wins.
    size_t chosen = 0;
    for (size_t at = 0; at < table.size(); at += TOLL_FREE_ENTRY_SIZE) {
      if (strcasecmp(SlotText(&table[at], 0, TOLL_FREE_NUMBER_AT).c_str(), country) == 0) chosen = at;
    }
    // An entry holds the country in bytes 0 to 63, the number in the 18 bytes from 64 and the
    // network in the 14 bytes from 82.
    number = SlotText(&table[chosen], TOLL_FREE_NUMBER_AT, TOLL_FREE_NETWORK_AT - TOLL_FREE_NUMBER_AT);
    network = SlotText(&table[chosen], TOLL_FREE_NETWORK_AT, TOLL_FREE_ENTRY_SIZE - TOLL_FREE_NETWORK_AT);
  }
  if (number.empty()) {
    ErrorBox("%s", Text(9017).c_str());
    return;
  }
  // The default device must be a modem.
  char deviceName[256] = {};
  DB_GetStringSized(GID_DICE_DEFAULT_DEVICE, deviceName, sizeof deviceName);
  OrgItem device = deviceName[0] != 0 ? FindDevice(deviceName) : nullptr;
  DiceDeviceRecord* d = LoadDevice(device);
  const bool modem = d != nullptr && d->deviceType == DEVICE_TYPE_MODEM;
  FreeDevice(d, false);
  // With no modem the call is given up, and with several the modems form opens and this call ends.
  // A single modem is made the default device and the call goes on with it.
  if (!modem) {
    const uint32_t modems = CountDevices(DEVICE_TYPE_MODEM);
    if (modems == 0) {
      ErrorBox("%s", Text(9031).c_str());
      return;
    }
    if (modems > 1) {
      OpenForm(GID_FORM_ACCESS_MODEMS);
      return;
    }
    for (OrgItem c = OrgNthChild(g.devices, 0); c != nullptr; c = OrgNext(c)) {
      DiceDeviceRecord* r = LoadDevice(c);
      if (r != nullptr && r->deviceType == DEVICE_TYPE_MODEM) snprintf(deviceName, sizeof deviceName, "%s", r->name);
      FreeDevice(r, false);
    }
    SetDefaultDevice(deviceName);
  }
  // The location is built anew for each call, so the number and device of an earlier one do not
  // linger in it.
  if (OrgItem old = OrgFindPath(g.access, "AccessNum")) Org(MSG_ORG_DELETE, {W(old)});
  OrgItem location = AddLocation("AccessNum", g.access);
  if (location == nullptr) return;
  uint32_t rc = 0;
  auto* c = reinterpret_cast<DiceConnectionRecord*>(
      ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_NEW_CONNECTION_RECORD, &rc, 2, W(deviceName), 0));
  if (c == nullptr) return;
  c->tries = 1;
  DevCmd(c->deviceType, DEVCMD_SET_NUMBER, W(c->driverData), W(number.c_str()));
  DevCmd(c->deviceType, DEVCMD_SET_NETWORK, W(c->driverData), W(network.c_str()));
  DevCmd(c->deviceType, DEVCMD_RELOAD_NUMBERS, W(c->driverData), W(location));
  AddConnection(location, c);
  FreeConnection(c);
  DiceLocationRecord* l = LoadLocation(location);
  if (l == nullptr) return;
  l->passes = SEARCH_PASSES;
  // Set before the start message, so that AccessListener already knows of the search call if an
  // event arrives while it starts. With updatePending off, Answered later hangs up instead of
  // opening the update form.
  g.searchCall = 1;
  g.updatePending = false;
  if (ToolSendMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_START_CONNECT, &rc, 4, W(l), 1, 0, ORG_KIND_LOCALITY) ==
      DICE_RC_BUSY) {
    FreeLocation(l, false);  // not taken by a busy sequence
  }
}

// Unlike EmptyWaitList it does not go through Answered, so no form opens, nothing is copied into
// AccessView and no call is hung up.
void DropWaitList() {
  while (AreaWaitNode* node = Head()) RemoveWaitNode(node);
  g.pendingSearches = 0;
}

}  // namespace qellink
