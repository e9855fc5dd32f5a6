// The organizer service: how other tools keep folders and items in the
// organizer (tool Qelcab, id 70). Every folder and item of the client - the
// Stashery of saved mail and postings, favourite places, the mail tool's
// folders, the connectivity tool's locations and devices - is an item in a
// tree, kept in the organizer's files and reached through SVC_ORGANIZER
// (service 24 of TOOL_CLASS_MSG).
//
// Items, views and item lists travel as argument words (QelWord) holding a
// pointer that the organizer owns: the sender never frees an item and never
// reads through the pointer. A word that is not a live item of the organizer
// answers 0 and is never followed. Kinds travel as the low 16 bits of a
// word. Every message is claimed (the chain stops at the organizer) and
// answers the item or value directly, 0 meaning no item or failure; a null
// item gives 0 without effect. Texts the organizer returns as new blocks
// (messages 29 without a buffer, 52, 2 without a buffer) are freed by the
// caller with Mem_Free2; texts and records the caller passes stay the
// caller's.
//
// "Saves" below means the item is marked changed and, unless it has
// ORG_FLAG_DEFERRED_SAVE, its tree is written to its file at once;
// "refreshes" means views showing the item are redrawn and its tree saved
// the same way unless the tree's root defers saving.
//
// The Stashery password only hides views: a view of a locked folder is not
// shown until the member types the password kept for the screen name. It
// does not protect the file; the Stashery file on disk is not encrypted,
// and any program that can read the member's files can read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel/core_types.h"

enum : uint32_t { ORG_TOOL_ID = 70 };
// The organizer's atom protocol and the protocol of its MUI events.
enum : uint16_t { ATOM_PROTO_ORG = 24, ORG_MUI_PROTOCOL = 24 };

// ---- Messages of SVC_ORGANIZER (arguments in order) -------------------------

enum : uint16_t {
  MSG_ORG_NEW_ITEM = 0,               // (kind, flags, name): a new unlinked item (no file until inserted)
  MSG_ORG_WRITE_DATA = 1,             // (item, data, length): the item's data; 1 or 0
  MSG_ORG_READ_DATA = 2,              // (item, buffer or 0, u32* length or 0): the data (a new block
                                      //   without buffer), 0 when none; a buffer must hold the length
  MSG_ORG_INSERT_CHILD = 4,           // (parent or 0 = current root, child): sorted insertion; 1
  MSG_ORG_GET_SELECTION = 5,          // (view): the selected item (see the service table)
  MSG_ORG_GET_KIND = 6,               // (item): its kind
  MSG_ORG_FIND_PATH = 7,              // (base or 0, path): the item at the path, or 0
  MSG_ORG_SET_DATA1 = 8,              // (item, value): data1 unless ORG_FLAG_DATA1_ID; saves; 1 or 0
  MSG_ORG_GET_DATA1 = 9,              // (item): data1, 0 with ORG_FLAG_DATA1_ID
  MSG_ORG_FIND_CHILD = 10,            // (parent or 0, kind or 0, value): first child with that data1
  MSG_ORG_DELETE = 11,                // (item): deletes it with its subtree; 1 or 0
  MSG_ORG_UNLINK = 12,                // (item): unlinks it from its parent (event 2 with 0); 1
  MSG_ORG_SET_TYPE_CALLBACK = 13,     // (kind, OrgItemCallback or 0): the previous callback
  MSG_ORG_COUNT_CHILDREN = 14,        // (item or 0): number of children
  MSG_ORG_NEXT = 15,                  // (item): next sibling
  MSG_ORG_PREV = 16,                  // (item): previous sibling
  MSG_ORG_PARENT = 17,                // (item): parent
  MSG_ORG_NTH_CHILD = 18,             // (parent, n): child n from 0, 0 when fewer
  MSG_ORG_SET_NAME = 19,              // (item, text): at most 79 characters, trailing blanks removed; event 19; 1
  MSG_ORG_SET_TAG = 20,               // (item, text): the tag when at most 7 characters; 1
  MSG_ORG_IS_STORED = 23,             // (item): nonzero when it has data
  MSG_ORG_SET_DATA0 = 24,             // (item, value); refreshes; 1
  MSG_ORG_SET_KIND = 25,              // (item, kind); saves; 1
  MSG_ORG_ADD_TO_ROOT = 26,           // (item): appended to the Temporary root ("%"); 1
  MSG_ORG_SET_DATA2 = 27,             // (item, value); saves; 1
  MSG_ORG_GET_DATA2 = 28,             // (item): data2
  MSG_ORG_GET_NAME = 29,              // (item, buffer of 80 bytes or 0): the name (a new copy without buffer)
  MSG_ORG_INSERT_BEFORE = 30,         // (sibling, new item); 1
  MSG_ORG_IS_FOLDER = 31,             // (item): flags & ORG_FLAG_FOLDER
  MSG_ORG_SET_TYPE_TEXT = 32,         // (kind, value): the kind's default data0; the previous value
  MSG_ORG_INSERT = 33,                // (folder): deletes every child of the folder; refreshes it
  MSG_ORG_MOVE = 34,                  // (target, item, text or 0): moves with the member's checks; 1 when moved
  MSG_ORG_NEW_NAMED = 35,             // (target, name or 0, text, text or 0, flag): a new favourite place moved there
  MSG_ORG_LAUNCH_URL = 36,            // (text): launches the text as a place
  MSG_ORG_OPEN_URL = 37,              // (text, title or 0): opens the form that launches the text; 0
  MSG_ORG_WALK_NEXT = 38,             // (root or 0, item or 0, flag): next item in depth-first order
  MSG_ORG_SELECTION_COUNT = 39,       // (view): items selected
  MSG_ORG_GET_SELECTED_LIST = 40,     // (view): a new item list of the selected items
  MSG_ORG_LIST_COUNT = 41,            // (list): entries
  MSG_ORG_LIST_NTH = 42,              // (list, n): item of entry n, 0 past the end
  MSG_ORG_LIST_FREE = 43,             // (list): frees it; 1
  MSG_ORG_GET_VIEW_ROOT = 44,         // (view): the view's root item
  MSG_ORG_NEW_VIEW_NODE = 45,         // (list or 0, item): the list with the item added (see below)
  MSG_ORG_LIST_REMOVE = 46,           // (list, item): the list without that item
  MSG_ORG_LIST_REMOVE_NTH = 47,       // (list, n): the list without entry n
  MSG_ORG_OPEN_PLACE_TEXT = 48,       // (text): opens the place form for the text; 0
  MSG_ORG_GET_FLAGS2 = 49,            // (item): flags
  MSG_ORG_ADD_TO_SESSION_ROOT = 50,   // (item): appended to the global root ("$"); 1, 0 without root or item
  MSG_ORG_SIBLING_INDEX = 51,         // (item): number of previous siblings, -1 for no item
  MSG_ORG_GET_PATH = 52,              // (item): a new text of its path
  MSG_ORG_SAVE_FOLDER_AS = 53,        // (item): Save Folder As; 1
  MSG_ORG_SELECT = 54,                // (view, item): selects it, opening closed ancestors; 1
  MSG_ORG_VIEW_ADD_PATH = 55,         // (view, path): hides the item at the path in the view; 0
  MSG_ORG_VIEW_REMOVE_PATH = 56,      // (view, path): shows it again; 0
  MSG_ORG_FIND_NEXT_KIND = 57,        // (item, kind or 0 = its own): next item of that kind in tree order
  MSG_ORG_FIND_PREV_KIND = 58,        // (item, kind or 0): previous item of that kind
  MSG_ORG_FIND_DESCENDANT = 59,       // (item, kind): first descendant of the kind's family
  MSG_ORG_DELETE_CONFIRM = 60,        // (item): deletion as the member's Delete command
  MSG_ORG_SET_FLAGS2 = 61,            // (item, flags); saves; 1
  MSG_ORG_SELECT_ALT = 62,            // as MSG_ORG_SELECT
  MSG_ORG_RESOLVE_CONFLICT = 63,      // (item, folder): Name Conflict until the name is free: 1; Cancel: 0
  MSG_ORG_FIRE_EVENT3 = 64,           // (item): item event 3 with a = 0, b = the item; 0
  MSG_ORG_SET_TYPE_MENU = 65,         // (kind, const OrgFamilyRecord*): the kind's family; 1
  MSG_ORG_NEXT_SAME_KIND = 66,        // (item): next item of its own family, inside folders only
  MSG_ORG_PREV_SAME_KIND = 67,        // (item): previous one
  MSG_ORG_SET_NEXT_VIEW_ROOT = 68,    // (item): the root the next organizer view takes; 0
  MSG_ORG_COPY = 69,                  // (item): a deep copy, unlinked
  MSG_ORG_HAS_FOLDER_CHILD = 70,      // (item): 1 when a child is a folder
  MSG_ORG_FIND_BY_DATA1 = 71,         // (root or 0, value): first descendant with ORG_FLAG_DATA1_ID and that data1
  MSG_ORG_SET_DATA1X = 72,            // (item, value): with ORG_FLAG_DATA1_ID data1 := value, saved at once; 1 or 0
  MSG_ORG_GET_DATA1X = 73,            // (item): data1 with ORG_FLAG_DATA1_ID, else 0
  MSG_ORG_OR_FLAGS2 = 74,             // (item, bits): flags |= bits; saves; 1
  MSG_ORG_COMMIT = 75,                // (VmStore* or 0): commits that store (0: the global file); 1
  MSG_ORG_POSITION = 76,              // (item, uint32_t* position out): the total of its family; the
                                      //   item's 1-based position goes to the out word
  MSG_ORG_REFRESH = 77,               // (item): refreshes; 0
  MSG_ORG_IS_CLOSED_FOLDER = 78,      // (item): for a folder flags & ORG_FLAG_OPEN, else 0
  MSG_ORG_SET_DATA0_NOSAVE = 79,      // (item, value): data0 := value; saves; 1
  MSG_ORG_APPEND_CHILD = 80,          // (parent or 0, child): appended as last child; 1
  MSG_ORG_FLUSH = 81,                 // (item): items of its tree waiting for a file get one; saved; 1
};
// Message 45 adds the item unless it or an ancestor is listed (listed
// descendants are dropped first); 45, 46 and 47 answer the list's new first
// node, 0 once it is empty.

// ---- Item flags ------------------------------------------------------------

enum : uint32_t {
  ORG_FLAG_FOLDER = 0x1,             // may hold children
  ORG_FLAG_NO_MOVE = 0x2,            // cannot be moved
  ORG_FLAG_PERMANENT = 0x4,          // cannot be deleted
  ORG_FLAG_NO_RENAME = 0x8,          // cannot take a new name
  ORG_FLAG_NO_NEW_FOLDER = 0x10,     // no new folders inside
  ORG_FLAG_FIRST_OR_DESC = 0x40,     // new children go first (unsorted) or descending order (sorted)
  ORG_FLAG_NO_FILE_YET = 0x80,       // cleared when the item first receives a file
  ORG_FLAG_STAYS = 0x100,            // may only be reordered among its siblings
  ORG_FLAG_SORTED = 0x200,           // children kept sorted by name
  ORG_FLAG_EVENT23 = 0x800,          // answers form-object notification 7 with item event 23
  ORG_FLAG_TAKES_TAG = 0x1000,       // a child takes over its new parent's tag
  ORG_FLAG_OPEN = 0x10000,           // folder shown open; its children load eagerly
  ORG_FLAG_CHANGED = 0x20000,        // changed since last saved (memory only)
  ORG_FLAG_LOADED = 0x40000,         // children loaded (memory only)
  ORG_FLAG_DATA1_ID = 0x80000,       // data1 is the item's identifying number
  ORG_FLAG_NO_MENU = 0x100000,       // no context menu
  ORG_FLAG_OWNER_MENU = 0x200000,    // the organizer adds no menu entries of its own
  ORG_FLAG_NO_NEW_WINDOW = 0x400000, // no New Window entry
  ORG_FLAG_PLACE_LOCKED = 0x800000,  // a favourite place that may not be edited
  ORG_FLAG_DEFERRED_SAVE = 0x2000000,  // changes below are written by the autosave timer
  ORG_FLAG_AWAITS_FILE = 0x4000000,    // waits for the autosave timer to get its file (memory only)
};
// Bits a deep copy clears.
enum : uint32_t {
  ORG_FLAGS_NOT_COPIED = ORG_FLAG_NO_MOVE | ORG_FLAG_PERMANENT | ORG_FLAG_NO_RENAME | ORG_FLAG_NO_NEW_FOLDER |
                         ORG_FLAG_STAYS | 0x400,
};

// ---- Kinds --------------------------------------------------------------------

// Kinds the organizer defines; the mail tool defines 7-21 and the
// connectivity tool 200-207, and each registers its callbacks.
enum : uint16_t { ORG_KIND_FOLDER = 1, ORG_KIND_FAVORITE = 2 };

// ---- Item events ----------------------------------------------------------------

// The callback of an item's kind: (kind, item, event, a, b) -> answer. A
// kind without a callback answers 0. Callbacks may send organizer messages
// back, and may delete the item they are told about.
typedef QelWord (*OrgItemCallback)(QelWord kind, QelWord item, QelWord event, QelWord a, QelWord b);

enum : uint16_t {
  ORG_EVENT_CHILD_ADDED = 1,        // on the parent: a = the child
  ORG_EVENT_CHILD_REMOVED = 2,      // on the old parent: a = the child, b = 0, or 1 when moved
  ORG_EVENT_OPEN = 3,               // a = caller's value, b = view; nonzero: handled
  ORG_EVENT_DROP_CHECK = 4,         // on the destination: a = OrgMoveRecord*; nonzero refuses silently
  ORG_EVENT_MENU = 5,               // a = popup menu, b = the view form's record id
  ORG_EVENT_COMMAND = 6,            // a = command id 500-599; nonzero: handled by the owner
  ORG_EVENT_DELETING = 7,           // the item is being deleted
  ORG_EVENT_MOVING = 8,             // on the item: a = OrgMoveRecord*; nonzero refuses
  ORG_EVENT_MOVED = 9,              // on the item: a = new parent, b = target
  ORG_EVENT_RECEIVED = 10,          // on the new parent: a = item, b = target
  ORG_EVENT_SEARCH = 11,            // a = text, b = match-case flag; nonzero: found
  ORG_EVENT_MAY_DELETE = 12,        // nonzero: the item may not be deleted
  ORG_EVENT_MAY_MOVE = 13,          // nonzero refuses the move
  ORG_EVENT_DELETE_REFUSED = 14,    // deletion was refused by event 12
  ORG_EVENT_MOVE_REFUSED = 15,      // a move was refused by event 13 (when reporting)
  ORG_EVENT_NAME_CHECK = 16,        // a = new parent, b = target; nonzero: the name conflict check runs
  ORG_EVENT_SELECTED = 18,          // a = old item, b = new item
  ORG_EVENT_RENAMED = 19,
  ORG_EVENT_TARGET_CHECK = 20,      // on the target: a = item, b = 1 when not reporting; nonzero refuses
  ORG_EVENT_COPIED = 21,            // on a new deep copy: a = the source
  ORG_EVENT_ACTION = 22,            // a = number, b = view
  ORG_EVENT_FORM_NOTIFY = 23,       // a = 7, b = form object
  ORG_EVENT_ICON = 24,              // a = ORG_FLAG_OPEN when open; nonzero: the icon record id to draw
};

// The record of events 4 and 8.
struct OrgMoveRecord {
  QelWord quiet;        // 1 when refusals are not reported
  QelWord item;         // the item moved
  QelWord target;       // where it was dropped
  QelWord destination;  // the folder it goes into
};

// A kind's family (message 65): an item belongs to kind K's family when its
// own kind's record is searchable and its kind is K or one of the record's
// kinds. The organizer keeps a copy of the 6 + 2 * count bytes.
struct OrgFamilyRecord {
  uint32_t searchable;  // nonzero to take part
  uint16_t count;
  uint16_t kinds[1];    // count kinds follow
};
inline constexpr size_t OrgFamilyRecordSize(uint16_t count) { return 6 + 2 * static_cast<size_t>(count); }

// One node of an item list (messages 40-47). The caller owns the list and
// frees it with MSG_ORG_LIST_FREE; the list is named by its first node.
struct OrgItemListNode {
  QelWord item;
  OrgItemListNode* next;
  OrgItemListNode* previous;
};

// ---- Events the organizer sends ----------------------------------------------------

// MUI events (TOOL_CLASS_MUI, protocol ORG_MUI_PROTOCOL, no arguments).
enum : uint16_t {
  ORG_MUI_NEW_STASHERY = 1,  // a new Stashery file was made: lists must be refreshed
  ORG_MUI_CLOSE_VIEWS = 2,   // the session's views are about to close
  ORG_MUI_STARTED = 3,       // start-up is complete (the screen name may have changed)
};

// Form-object events broadcast to TOOL_CLASS_EVENT (arguments 0, 0, the
// view's form object, and 0 or 4).
enum : uint16_t {
  EVENT_ORG_DELETE_COMMAND = 22,  // before the Delete command; nonzero cancels it
  EVENT_ORG_VIEW_RELOAD = 128,    // a folder's lines were rebuilt
  EVENT_ORG_VIEW_CLOSE = 129,     // the view's root is going away
  EVENT_ORG_SELECTION = 130,      // the selected item changed
};
