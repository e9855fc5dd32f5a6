// The key store's listings of old list stores (SVC_KEYSTORE 3, 0, 9, 18,
// 21): the records of an open list store, in file order, each answered as
// a block of the record size the listing was opened with. A folder listing
// (message 3 with (slot, n x 16 + 2, 1000, folder GID, entry size), as the
// offline mail of the previous version is listed) holds the store's records
// of folder n, those whose id's upper 16 bits are n; each entry is a block
// of the entry size whose u32 at offset 90 (little-endian) is the record's
// id, and the listing is named by the folder GID in messages 0, 9 and 18.
#include <cstring>
#include <map>
#include <vector>

#include "prime_connection.h"
#include "prime_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/services.h"

namespace {

enum : uint16_t { MSG_KEY_LIST_OLD = 3 };

struct Listing {
  uint32_t listId = 0;  // or the folder GID of a folder listing
  bool folder = false;
  uint16_t slot = 0;
  uint32_t recordSize = 0;
  std::vector<uint32_t> gids;  // the store's records, in file order
  std::vector<uint8_t> entry;  // the block answered by the last message 18
};

struct KeystoreState {
  std::map<QelWord, Listing> listings;  // by handle
  QelWord nextHandle = 1;
};
KeystoreState& State() {
  static KeystoreState s;
  return s;
}

std::vector<uint32_t>* g_collecting = nullptr;
uint32_t Collect(const DbRecordHeader* header, const void*) {
  if (g_collecting != nullptr && header != nullptr) g_collecting->push_back(header->gid);
  return 1;
}

Listing* ByList(uint32_t listId) {
  for (auto& [handle, listing] : State().listings) {
    if (listing.listId == listId) return &listing;
  }
  return nullptr;
}

enum : uint32_t { kFolderListingSlots = 1000, kEntryIdAt = 90 };

uint16_t g_findSlot = 0;
uint32_t g_foundList = 0;
uint32_t FindBySlot(const char*, const DbStoreHeader* header) {
  if (header != nullptr && g_foundList == 0 && List_Open(header->storeId) == g_findSlot) g_foundList = header->storeId;
  return 1;
}

// 3 with (slot, n x 16 + 2, 1000, folder GID, entry size): the records of
// folder n of the list store open in slot.
QelWord OpenFolderListing(const QelWord* args) {
  const auto slot = static_cast<uint16_t>(args[0]);
  const auto folder = static_cast<uint32_t>(args[1] >> 4);
  const auto size = static_cast<uint32_t>(args[4]);
  if (slot == 0 || size < kEntryIdAt + 4 || size > 65535) return 0;
  g_findSlot = slot;
  g_foundList = 0;
  List_EnumLists(FindBySlot);
  if (g_foundList == 0) return 0;
  Listing listing;
  listing.listId = static_cast<uint32_t>(args[3]);
  listing.folder = true;
  listing.slot = slot;
  listing.recordSize = size;
  std::vector<uint32_t> all;
  g_collecting = &all;
  List_EnumItems(g_foundList, Collect);
  g_collecting = nullptr;
  for (uint32_t id : all) {
    if (id >> 16 == folder) listing.gids.push_back(id);
  }
  const QelWord handle = State().nextHandle++;
  State().listings[handle] = std::move(listing);
  return handle;
}

// 3: (list slot, 9200, 300, list id, record size) opens a listing.
QelWord OpenListing(uint32_t nargs, const QelWord* args) {
  if (nargs < 5) return 0;
  if ((args[1] & 0xF) == 2 && args[2] == kFolderListingSlots) return OpenFolderListing(args);
  const auto slot = static_cast<uint16_t>(args[0]);
  const auto listId = static_cast<uint32_t>(args[3]);
  const auto size = static_cast<uint32_t>(args[4]);
  if (slot == 0 || List_Open(listId) != slot || size == 0 || size > 65535) return 0;
  Listing listing;
  listing.listId = listId;
  listing.slot = slot;
  listing.recordSize = size;
  g_collecting = &listing.gids;
  List_EnumItems(listId, Collect);
  g_collecting = nullptr;
  const QelWord handle = State().nextHandle++;
  State().listings[handle] = std::move(listing);
  return handle;
}

// 18: (list id, index) -> the record as a block of the record size: a
// shorter record is padded with zeros, a longer one cut, so that a reader
// of fixed offsets never reads past what it was given.
QelWord Entry(uint32_t nargs, const QelWord* args) {
  if (nargs < 2) return 0;
  Listing* l = ByList(static_cast<uint32_t>(args[0]));
  const QelWord index = args[1];
  if (l == nullptr || index >= l->gids.size()) return 0;
  if (l->folder) {
    const uint32_t id = l->gids[index];
    l->entry.assign(l->recordSize, 0);
    for (uint32_t i = 0; i < 4; ++i) l->entry[kEntryIdAt + i] = static_cast<uint8_t>(id >> (8 * i));
    return reinterpret_cast<QelWord>(l->entry.data());
  }
  uint32_t length = 0;
  void* data = List_GetSized(l->slot, l->gids[index], nullptr, 0, &length);
  if (data == nullptr) return 0;
  l->entry.assign(l->recordSize + 1, 0);
  memcpy(l->entry.data(), data, length < l->recordSize ? length : l->recordSize);
  Mem_Free2(data);
  return reinterpret_cast<QelWord>(l->entry.data());
}

}  // namespace

namespace qelprime {

QelWord KeystoreHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args) {
  RecordCall(SVC_KEYSTORE, static_cast<uint16_t>(msg), args ? nargs : 0, args);
  if (args == nullptr) nargs = 0;
  switch (msg) {
    case MSG_KEY_LIST_OLD:
      *result = 1;
      return OpenListing(nargs, args);
    case MSG_KEY_LIST_OPEN:
      *result = 1;
      return nargs >= 5 && State().listings.count(args[4]) != 0 ? 1 : 0;
    case MSG_KEY_LIST_COUNT: {
      *result = 1;
      Listing* l = nargs >= 1 ? ByList(static_cast<uint32_t>(args[0])) : nullptr;
      return l != nullptr ? l->gids.size() : 0;
    }
    case MSG_KEY_LIST_ITEM:
      *result = 1;
      return Entry(nargs, args);
    case MSG_KEY_LIST_CLOSE:
      *result = 1;
      return nargs >= 1 && State().listings.erase(args[0]) != 0 ? 1 : 0;
    case MSG_KEY_GET:
    case MSG_KEY_PUT:
    case MSG_KEY_CLEAR:
      *result = 1;
      return KeyedValueMessage(msg, nargs, args);
    default:
      return 0;
  }
}

void KeystoreReset() { State() = KeystoreState{}; }

}  // namespace qelprime
