// Organizer items in memory, their stored record, and the operations on
// trees of items that the service, the files and the compaction share.
//
// A tree lives in one paged store file; each item is one 126-byte record
// there and its data a second store item. Nodes are loaded lazily (closed
// folders on demand) and written back per item when changed. Records are
// written so that a file read after a kill always holds every item saved
// before: an item's next sibling and first child are on disk before the
// record that names them, and records of deleted or moved items are freed
// only after the records that named them were saved without them.
#pragma once

#include <cstdint>
#include <vector>

#include "organizer.h"
#include "qel/core_types.h"

struct VmStore;

namespace org {

enum : uint32_t {
  kRecordSize = 126,
  kNameSize = 80,  // 79 characters and the zero
  kTagSize = 8,    // 7 characters and the zero
  kMaxTreeDepth = 200,
};

// The kind, flags and links come first, in the first line of the node: an
// item placed among thousands of siblings has its own and its neighbours'
// links and flags changed, and a node read for nothing else stays one line.
struct Item {
  uint16_t kind = 0;
  uint32_t flags = 0;
  Item* next = nullptr;
  Item* prev = nullptr;
  Item* parent = nullptr;
  Item* firstChild = nullptr;
  // The child last appended: the last child while it is still a live child
  // with no next sibling (checked before use), so that appending to a
  // folder of thousands does not walk them all.
  Item* lastHint = nullptr;
  uint32_t data0 = 0, data1 = 0, data2 = 0;
  char name[kNameSize] = {};
  char tag[kTagSize] = {};
  uint32_t dataItem = 0;             // store item of the attached data
  bool hasPending = false;           // data kept while the item has no file
  std::vector<uint8_t> pending;
  VmStore* store = nullptr;
  VmStore* overlay = nullptr;        // the cache file read before the store
  uint32_t number = 0;               // 0 while the item has no file
  uint32_t storedFirstChild = 0;     // first child's number until loaded
  bool cut = false;                  // below the depth limit: children never loaded
  bool dropsLink = false;            // its record must stop naming an item that left it
};

// The 126-byte stored record.
struct ItemRecord {
  uint16_t kind;
  uint32_t flags, data0, data1, data2;
  char name[kNameSize];
  char tag[kTagSize];
  uint32_t dataItem, next, previous, parent, firstChild;
};
void EncodeRecord(const ItemRecord& r, uint8_t out[kRecordSize]);
ItemRecord DecodeRecord(const uint8_t in[kRecordSize]);

// ---- Nodes --------------------------------------------------------------------

// A zero-filled node counted as live; FreeNode frees one node only.
Item* NewNode();
void FreeNode(Item* item);
// Frees every node still alive (tool end: items other tools made and never
// put into a tree).
void FreeAllNodes();

// The item a word from another tool names, or null when it is not a live
// node of the organizer.
Item* LiveItem(QelWord word);
bool IsLive(const Item* item);
// A zero-filled node: kind, flags, data0 from the kind's default, the name;
// marked changed; no file, not linked.
Item* NewItem(const char* name, uint16_t kind, uint32_t flags);
// Frees the node and its loaded descendants (memory only).
void FreeTree(Item* item);
// Copies at most 79 characters and removes trailing blanks; marks changed;
// with fire, item event 19.
void SetName(Item* item, const char* text, bool fire);
// False (nothing changed) for a text longer than 7 characters.
bool SetTag(Item* item, const char* text);
void MarkChanged(Item* item);
// A number that changes whenever an item changes, joins or leaves a tree or
// goes away (views rebuild their lines when it moved).
uint64_t TreeGeneration();
void BumpTreeGeneration();
Item* TopRoot(Item* item);
// The loaded subtree below item in pre-order, item first: each item comes
// before its descendants and its later siblings.
std::vector<Item*> Subtree(Item* item);
// The first child, loading the children when they are not loaded yet.
Item* FirstChild(Item* item);
uint32_t CountChildren(Item* item);
Item* NthChild(Item* item, uint32_t n);
// True when ancestor is item or one of its ancestors.
bool IsAncestorOrSelf(const Item* ancestor, const Item* item);

// ---- Kinds and events ----------------------------------------------------------

// Fires item event on the item's kind callback; 0 when the kind has none.
QelWord FireEvent(Item* item, uint16_t event, QelWord a, QelWord b);
OrgItemCallback SetKindCallback(uint16_t kind, OrgItemCallback callback);
uint32_t SetKindDefaultData0(uint16_t kind, uint32_t value);
uint32_t KindDefaultData0(uint16_t kind);
void SetKindFamily(uint16_t kind, const OrgFamilyRecord* record);
// True when item belongs to kind's family.
bool InFamily(const Item* item, uint16_t kind);
void FreeKinds();

// ---- Loading and saving -----------------------------------------------------------

// Reads item number's record (overlay first) and makes its node; null with
// string 342 when the record is missing, has another size, or was already
// loaded in this store (a loop). *nextNumber gets its next sibling's number.
// A record that names a data item another loaded item of the store owns is
// the second copy a cut-short move left: null, *duplicate set (when given),
// no message; the caller skips it.
Item* LoadItem(VmStore* store, VmStore* overlay, uint32_t number, uint32_t* nextNumber, bool* duplicate = nullptr);
// Loads the item's children: all levels, or only below open folders (the
// rest on demand). Cut at kMaxTreeDepth levels (string 342).
void LoadChildren(Item* item, bool allLevels);
// Loads a whole tree from its file's master item; null when it cannot.
Item* LoadRoot(VmStore* store, VmStore* overlay, bool allLevels);
// Writes the item's record to its store (unless overlayOnly) and overlay.
bool WriteRecord(Item* item, bool overlayOnly);
// Saves the item's loaded subtree: changed items (every item to the overlay
// with overlayOnly), in the order that keeps the file whole; then commits,
// then frees the records that only waited for this save.
void SaveTree(Item* root, bool overlayOnly);
// Saves the tree the item belongs to.
void SaveItemTree(Item* item);
// The index of loaded nodes by (store, number), which finds loops.
void IndexAdd(Item* item);
void IndexRemove(Item* item);
// The owner of each data item of a store among the loaded nodes: claimed
// when an item takes a data item, released when it leaves (retired: the
// number still counts as taken until reused).
void DataClaim(Item* item);
void DataRetire(Item* item);
// Frees number in store (and in overlay when given) after the next save of
// a tree of store.
void QueueFree(VmStore* store, uint32_t number, VmStore* overlay);
// The store is closing: what waits to be freed there is freed, and loaded
// nodes of the store outside the tree of keep (items moved to the Temporary
// root, say) take their data into memory and lose their file, so that no
// node keeps a closed store.
void ForgetStore(VmStore* store, Item* keep);

// ---- Changing trees ------------------------------------------------------------------

bool AppendChild(Item* parent, Item* child);
bool InsertChildSorted(Item* parent, Item* child);
bool InsertBefore(Item* sibling, Item* item);
// Unlinks the item from its parent (event 2 with value).
void UnlinkItem(Item* item, QelWord value);
// Deletes the item with its subtree: event 7 on each, records freed after
// the next save of the tree, nodes freed.
void DeleteSubtree(Item* item);
void DeleteChildren(Item* item);
// A copy of the item and its subtree (loaded whole), unlinked, without file.
Item* DeepCopy(Item* item);
// Gives the item and its loaded subtree to store (new numbers there, data
// copied there, the old records and data freed after the next save). False,
// with nothing changed, when a number or data could not be written there.
bool AssignToFile(Item* item, VmStore* store, VmStore* overlay);
// A stored item that moves within its file takes a new record number; its
// old record is freed after the next save. Until the old place is saved
// without it, the old record keeps the old links, so a kill leaves the item
// in its old place, its new one or both, never cuts the old chain short.
void Renumber(Item* item);
// Gives a file to every item below root that waits for one (0x4000000).
// False when some still wait (their data could not be written).
bool AssignWaiting(Item* root);

// ---- Data --------------------------------------------------------------------

bool WriteData(Item* item, const void* data, uint32_t length);
// The data into buffer when it holds at most bufferSize bytes, or into a new
// block (buffer null) the caller frees with Mem_Free2; null when none.
void* ReadData(Item* item, void* buffer, uint32_t bufferSize, uint32_t* length);
bool HasData(const Item* item);

// ---- Paths ---------------------------------------------------------------------

Item* ResolvePath(Item* base, const char* text);
// A new text (Mem_Free2) of the item's path; null for the current root.
char* PathOf(Item* item);

// ---- What the files and the views provide to the tree code -------------------------

// The roots (files.cpp).
Item* GlobalRoot();
Item* CurrentRoot();
Item* TemporaryRoot();
// The root of the open user file whose path equals path (case-blind), or null.
Item* UserFileRoot(const char* path, size_t length);
// The prefix of a user file's root in paths: its file's path; null otherwise.
const char* UserFilePathOf(const Item* root);
// True for the roots of the organizer's files and the Temporary root: they
// are never linked into another tree nor deleted.
bool IsFileRoot(const Item* item);
// Starts the autosave timer when it does not run.
void StartAutosave();

// Views (views.cpp) are told before an item goes away or leaves its parent.
void ViewsItemLeaving(Item* item);
void ViewsSubtreeDeleting(Item* item);

}  // namespace org
