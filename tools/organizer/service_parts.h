// What the organizer service is built from beyond the item operations: the
// walks in tree order, item lists, moves and deletions as the member's
// commands, and the hooks that the organizer's dialogs fill in.
#pragma once

#include <cstdint>

#include "items.h"

namespace org {

// ---- Walks ----------------------------------------------------------------------

// The next item below root in depth-first order; into an item's children
// when it is open or flag is set. With item null: root's first child.
Item* WalkNext(Item* root, Item* item, bool intoClosed);
// Next and previous item of kind's family in tree order; folderOnly
// descends only into folders.
Item* NextOfFamily(Item* item, uint16_t kind, bool folderOnly);
Item* PrevOfFamily(Item* item, uint16_t kind, bool folderOnly);
// First descendant of item (folders' contents only) of kind's family.
Item* DescendantOfFamily(Item* item, uint16_t kind);
// 1 + the number of items of its family before it in its tree (*position),
// and the total (returned).
uint32_t FamilyPosition(Item* item, uint32_t* position);
// First descendant, depth first, with ORG_FLAG_DATA1_ID and that data1.
Item* FindByData1(Item* root, uint32_t value);

// ---- Item lists ------------------------------------------------------------------

// The list a word names (its first node), or null when it is not a live list.
OrgItemListNode* LiveList(QelWord word);
OrgItemListNode* ListAddUnlessCovered(OrgItemListNode* list, Item* item);
OrgItemListNode* ListRemoveItem(OrgItemListNode* list, QelWord item);
OrgItemListNode* ListRemoveNth(OrgItemListNode* list, uint32_t n);
uint32_t ListCount(const OrgItemListNode* list);
QelWord ListNth(const OrgItemListNode* list, uint32_t n);
// Frees the list from its first node.
void ListFree(OrgItemListNode* list);
// Frees every list (tool end).
void FreeAllLists();

// ---- The member's commands ------------------------------------------------------------

// Moves item to target with the checks of the member's moves; refusals are
// reported (InfoBox) when report is set. 1 when moved; *cancelled is set
// when the member cancelled a name conflict.
uint32_t MoveItem(Item* target, Item* item, bool report, bool firstPlace, bool copy, bool* cancelled);
// Deletion as the member's Delete command: refusals and questions shown.
uint32_t DeleteConfirmed(Item* item);
// The Name Conflict dialog until the member gives a name no other child of
// folder has: 1 (the item renamed), or 0 for Cancel.
uint32_t ResolveConflict(Item* item, Item* folder);

// The entry dialog the organizer's dialog code installs: shows oldName and
// proposes text (80 bytes, changed only on OK); true on OK. Without one, a
// name conflict is cancelled.
typedef bool (*NameDialogFn)(const char* oldName, char* text);
void SetNameConflictDialog(NameDialogFn dialog);

// ---- Place texts kept for the forms that launch them ------------------------------------

// Keeps a copy of text (and title, the caller's pointer) and opens the form.
void KeepTextAndOpen(const char* text, const char* title, uint32_t form);
const char* KeptLaunchText();
const char* KeptLaunchTitle();
void ForgetKeptTexts();

}  // namespace org
