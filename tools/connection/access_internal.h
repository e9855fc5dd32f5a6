// What the parts of the access-number directory share: its records, the
// items of the directory, the area wait list and the requests to the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link_internal.h"
#include "qelport.h"

namespace qellink {

// The data of a country item (kind 204).
struct AccessCountryRecord {
  char* name;      // (id 2) the name the host gave: its number is the country code
  uint32_t version;// (id 1) the host's time stamp of the country's data
  char* display;   // (id 18)
  void* item;
};

// The data of an area item (kind 205).
struct AccessAreaRecord {
  char* name;        // (id 3) the area code
  uint32_t version;  // (id 1)
  char* neighbours;  // (id 2) neighbouring area codes separated by ';'
  char* country;     // (id 13) the country's name
  char* display;     // (id 18)
  void* item;
};

// One outstanding area request; newest first. Nodes and texts are core
// blocks, so that the list outlives a reload of the tool.
struct AreaWaitNode {
  char* country;
  char* area;  // null for a whole country
  uint32_t version;
  uint32_t entire;
  uint32_t sent;
  AreaWaitNode* next;
  AreaWaitNode* prev;
};

// Forms of the directory.
enum : uint32_t {
  GID_FORM_ACCESS_SEARCH = 0x00295202,        // 41-20994
  GID_FORM_ACCESS_SEARCH_UPDATE = 0x00297B50, // 41-31568
  GID_FORM_ACCESS_RESULTS = 0x00295205,       // 41-20997
  GID_FORM_ACCESS_WAIT = 0x002956AC,          // 41-22188
  GID_FORM_ACCESS_INFO = 0x0029438E,          // 41-17294
  GID_FORM_ACCESS_ADD = 0x00295EA7,           // 41-24231
  GID_FORM_ACCESS_DIAL_PROMPT = 0x002015FA,   // 32-5626
  GID_FORM_ACCESS_MODEMS = 0x00296335,        // 41-25397
  GID_FORM_CLOSED_BY_22 = 0x002000DC,         // 32-220
  GID_FORM_LOCATION_EDIT = 0x00295D7A,        // 41-23930
  GID_FORM_NUMBER_EDIT = 0x0028C377,          // 40-50039
  GID_FORM_DEVICE_EXPERT_ADD = 0x002016E2,    // 32-5858
};

// Database records of the directory.
enum : uint32_t {
  GID_ACCESS_COUNTRY_TABLE = 0x14030021,  // 20-3-33: 128-byte entries
  GID_ACCESS_MEMBER_COUNTRY = 0x14030022, // 20-3-34
  GID_ACCESS_TOLL_FREE_TABLE = 0x14030023,// 20-3-35: 96-byte entries
};

enum : uint32_t {
  COUNTRY_ENTRY_SIZE = 128,
  COUNTRY_CODE_AT = 64,
  COUNTRY_FLAG_AT = 68,
  TOLL_FREE_ENTRY_SIZE = 96,
  TOLL_FREE_NUMBER_AT = 64,
  TOLL_FREE_NETWORK_AT = 82,
};

// ---- records and items (access_directory.cpp) ----
AccessCountryRecord* LoadCountry(OrgItem item);
AccessAreaRecord* LoadArea(OrgItem item);
AccessNumberRecord* LoadNumber(OrgItem item);
// Write the record back to its item (numbers without one become items)
// and free it.
void FreeCountry(AccessCountryRecord* r, bool writeBack = true);
void FreeArea(AccessAreaRecord* r, bool writeBack = true);
void FreeNumber(AccessNumberRecord* r, bool writeBack = true);
OrgItem AccessViewFolder();
OrgItem FindCountry(const char* name);
OrgItem FindArea(OrgItem country, const char* name);
OrgItem FindNumber(OrgItem parent, const char* text);
OrgItem MakeCountry(const char* name);
OrgItem MakeArea(OrgItem country, const char* name);
// The first child of the kind at position n or later; none for n < 0.
OrgItem NthOfKind(OrgItem parent, int32_t n, uint16_t kind);
// Copies the item into AccessView unless an item of its name is there.
void CopyToView(OrgItem item);
// Refreshes the views of the Access folder.
void RefreshAccess();
std::string BookmarkText(bool* present);
void SetBookmark(const char* text);
// Texts of the host, converted from the stream's code page when it names one.
std::string HostText(const uint8_t* data, uint32_t length, uint16_t codePage);
// The number in a text (0 without digits) and whether it had digits.
bool NumberIn(const char* text, uint32_t* value);
// A fixed-size slot of a table entry as text, never past the slot.
std::string SlotText(const uint8_t* entry, uint32_t at, uint32_t size);
std::vector<uint8_t> ReadTable(uint32_t gid, uint32_t entrySize);

// The characters of string 9014 (" -().") taken out of a number text.
std::string BareNumber(const char* text);

// ---- the index of each parent's numbers (access_index.cpp) ----
// The order of numbers in an area: higher rank first, then field 8, city
// and number compared without regard to case. Kept as one byte string that
// compares in that order: the rank inverted, big-endian, then the three
// texts folded to lower case, each ended by a zero byte.
struct NumberSortKey {
  std::string bytes;
};
NumberSortKey SortKeyOf(const AccessNumberRecord* r);
bool SortsBefore(const NumberSortKey& a, const NumberSortKey& b);
// Where a new number goes among the parent's numbers: before *before, the
// first that sorts after it (null: at the end). False when the index cannot
// tell (the numbers are out of order, or the index went stale).
bool IndexPlace(const AccessNumberRecord* r, OrgItem parent, OrgItem* before);
// The parent's number with data word 1 equal to data1 whose bare number
// text equals bare without regard to case (*found null: none). False when
// the index cannot tell.
bool IndexFind(OrgItem parent, uint32_t data1, const std::string& bare, OrgItem* found);
// The number item (new, or written back) of parent now holds r; data1 is
// its data word 1 (0: unchanged).
void IndexNumber(OrgItem parent, OrgItem item, const AccessNumberRecord* r, uint32_t data1);
void ForgetNumberIndex(OrgItem parent);
void ForgetIndexedNumber(OrgItem parent, OrgItem item);
void ForgetAllNumberIndexes();
// The number this tool is about to insert (its insertion event keeps the
// index), or null when done.
void InsertingNumber(OrgItem item);
// An item event of a country, area or number item.
void NumberIndexEvent(OrgItem item, uint32_t event, QelWord a);

// ---- hooks and the host's atoms (access_hooks.cpp) ----
void AccessSetUp();
void AccessShutDown();
void AccessFreeSelection(QelWord selection, uint16_t kind);
// Selects (pushing the current selection) on behalf of the hook.
void DiceSelect(DiceContext* d, QelWord selection, uint16_t kind);

// ---- requests, wait list and search call (access_requests.cpp) ----
void RequestList(const char* list, const char* bookmark);
void RequestSearch(const char* country, const char* text);
void RequestArea(const char* country, const char* area, uint32_t version, uint32_t entire);
void TakeEntries(const char* text);
void TakeStamp(const char* text);
void AreaAnswered(const char* text, bool removeNode);
void EmptyWaitList();
// Frees the nodes without answering them (the tool's end).
void DropWaitList();
void SendWaitingRequests();
void ArmUpdateTimer();
void ConnectAndRequestAccess();
QelWord AccessListener(uint32_t event, QelWord a, QelWord b);

// ---- commands of the forms (access_commands.cpp) ----
void AccessCommand(uint32_t n);
// The add-number form for a number item and a target (a location, a
// connection, Localities for the current location, or none).
void AddNumberForm(OrgItem number, OrgItem target);
// The organizer's callback of number items: (kind, item, event, a, b).
QelWord AccessNumberCallback(QelWord kind, QelWord item, QelWord event, QelWord a, QelWord b);

// ---- the connectivity tree's items and set-up forms (connectivity_items.cpp) ----
void SetKindCallbacks();
void LocationForm(OrgItem location);
// The number form of the connection of that name in the location (none:
// Localities).
void NumberForm(OrgItem location, const char* connectionName);
void ExpertAdd();

}  // namespace qellink
