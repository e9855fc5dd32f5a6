// The organizer's atom protocol (ATOM_PROTO_ORG, 24): the atoms host forms
// use to drive organizer views and items, interpreted by the atom kit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace org {

enum : uint16_t {
  ORG_NEW_FOLDER = 0,
  ORG_DELETE_SELECTED = 1,
  ORG_SET_VIEW_ROOT = 2,
  ORG_COUNT_CHILDREN = 4,
  ORG_VIEW_OPTION_16 = 6,
  ORG_VIEW_ITEM = 7,
  ORG_OPEN_SELECTED = 8,
  ORG_VIEW_GLOBAL_ROOT = 9,
  ORG_DELETE_PATH = 10,
  ORG_BIND_VIEW = 11,
  ORG_VIEW_OPTION_20 = 12,
  ORG_VIEW_OPTION_24 = 14,
  ORG_SHOW_SEARCH = 15,
  ORG_SHOW_PATH = 16,
  ORG_SELECT_PATH = 17,
  ORG_POP_ITEM = 18,
  ORG_NEW_ITEM_KIND = 19,
  ORG_POP_ITEM_ALT = 20,
  ORG_RENAME_ITEM = 21,
  ORG_SET_ITEM_DATA = 22,
  ORG_SET_ITEM_FLAG = 23,
  ORG_NEW_FOLDER_NAMED = 24,
  ORG_NEW_ENTRY_NAMED = 25,
  ORG_MULTI_SELECTED = 26,
  ORG_SELECT_VIEW_TARGET = 27,
  ORG_CAN_DELETE = 28,
  ORG_TEST_FLAG8 = 29,
  ORG_GET_KIND = 30,
  ORG_EDIT_SELECTED_PLACE = 31,
  ORG_ADD_PLACE = 32,
  ORG_SET_PLACE_TEXT = 33,
  ORG_UPDATE_PLACE = 34,
  ORG_ADD_TO_PLACES_MENU = 35,
  ORG_LAUNCH_PENDING = 36,
  ORG_SET_FORM = 37,
  ORG_VIEW_OPTION_28 = 38,
  ORG_OPEN_SRY = 39,
  ORG_OPEN_PLACE_FORM = 40,
  ORG_CONFIRM_COMPACT = 41,
  ORG_CHECK_SRY_SIZE = 42,
  ORG_COMPACT_SRY = 43,
  ORG_CAN_ADD_FOLDER = 44,
  ORG_ITEM_EVENT_22 = 45,
  ORG_ITEM_TEXT_46 = 46,
  ORG_GET_NAME = 47,
  ORG_SELECT_CHILD = 48,
  ORG_SAVE_FOLDER_AS = 49,
  ORG_VIEW_ADD_PATH = 50,
  ORG_VIEW_REMOVE_PATH = 51,
  ORG_SET_VIEW_TARGET = 52,
  ORG_SWAP_IN_NAME = 53,
  ORG_RENAME_SRY = 54,
  ORG_NEW_FOLDER_NAMED_IN_SELECTED = 55,
};

// Registers the atom table with the atom kit (contexts carry the current
// item and the saved positions); false when the kit refuses it.
bool RegisterAtoms();
// Removes the table and every stream's context.
void UnregisterAtoms();
// The table's rows in order (for tests).
size_t AtomRowCount();
uint16_t AtomRowNumber(size_t i);

}  // namespace org
