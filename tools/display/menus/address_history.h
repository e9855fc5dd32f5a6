// The address history of history lists: comparing addresses, telling web
// addresses from keywords, and the ".ARL" file of a screen name's address
// history (little-endian: the magic, then one record per entry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display_internal.h"

namespace display {

enum : uint32_t { kHistoryMagic = 76500 };

// One entry of the file.
struct HistoryRecord {
  uint16_t webAddress;
  uint16_t flag91;
  std::string title;
  std::string address;
};

// The file's bytes for the entries (the magic first).
std::vector<uint8_t> EncodeHistory(const std::vector<HistoryRecord>& records);
// The entries of the file's bytes: none without the magic; reading stops at
// the first record that is cut short or whose sizes do not fit. Texts end
// at their first zero byte or at their stated size, whichever comes first.
std::vector<HistoryRecord> DecodeHistory(const uint8_t* data, size_t length);
// The record at *at (0: the start of the file, where the magic is checked)
// into *record, *at moved past it; false at the end, at damage, or without
// the magic.
bool NextHistoryRecord(const uint8_t* data, size_t length, size_t* at, HistoryRecord* record);

// 0 when the two addresses are the same place.
int32_t UrlCompare(const char* a, const char* b);
// Nonzero for a web address (a path or a text the prefix and extension
// tables mark), 0 for a keyword.
uint32_t IsWebAddress(const char* text);
// The host path of the screen name's history file ("" without one).
std::string HistoryFilePath(const char* screenName);
// The history list written to the current screen name's file: 1 when
// written (or, offline, emptied).
uint32_t SaveAddressHistoryFile(FormObject* list);
// Trims the list to GID_HISTORY_MAX entries, anchors counted.
void TrimHistoryList(FormObject* list);

// The next visit of a form being shown is not recorded.
void SuppressNextVisit();
// Nonzero when the form's address has a scheme the client handles itself.
uint32_t IsFormUrlInternal(FormObject* form);
// Nonzero when the text's scheme (the part before its first ':') is one
// the client handles itself; a text without ':' has none.
uint32_t IsInternalScheme(const char* text);
// The member confirmed the box's text: a new place is offered to the box
// (hidden until its visit is recorded), a picked one selected. 1 when the
// box took it, 0 when it is left to others.
uint32_t AddressBoxEnter(FormObject* box);
// A form became active: its entry of the first trail list is selected.
void SelectFormInTrail(FormObject* form);
// A form window goes: its places leave the first trail list (all of them,
// or only its web addresses).
void RemoveFormHistory(FormObject* form);
// A combo box shows the prompt to type a keyword or address.
void SetAddressPrompt(FormObject* list);
// Nonzero while the box's field shows that prompt (nothing typed).
uint32_t ShowsAddressPrompt(FormObject* box);

// Variables of history entries.
enum : uint32_t {
  kVarAddress = 305,
  kVarWeb = 318,
  kVarFormGid = 319,
  kVarObjectRid = 320,
  kVarControlRid = 321,
  kVarFlag91 = 322,
  kVarMarked = 323,
  kVarSeen = 324,
};

}  // namespace display
