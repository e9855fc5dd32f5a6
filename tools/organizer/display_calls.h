// What the organizer's views, search and places ask of the display service
// (SVC_DISPLAY): each call names its object by address (the object itself,
// a form by record id with an object's record id in it, or none).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "outside_calls.h"
#include "qel/core_types.h"
#include "windows.h"

namespace org {

// Display service messages of the views, search and places.
enum : uint16_t {
  kDisplayGetTopLevel = 46,     // (object): the form window object holding it
  kDisplayGetGid = 47,          // (object): its record id
  kDisplaySetDisabled = 244,    // (on)
  kDisplaySetGid = 247,         // (record id)
  kDisplayGetActive = 267,      // the active form
  kDisplayCanPaste = 281,       // (mask)
  kDisplaySelectFont = 305,     // (device context)
  kDisplayCloseKeepWindow = 307,
  kDisplayLoadPicture = 309,    // word 1 picture record id: a QelArt*
  kDisplayFreePicture = 310,    // word 1 QelArt*
  kDisplaySetOwnerField = 312,  // (tool id)
  kDisplayFilterKey = 315,      // words 1-3: window, key, flags
  kDisplaySetFocusObject2 = 316,
  kDisplayKillFocus = 317,
  kDisplayTestFlag = 320,       // (flag)
  kDisplaySetFlagN = 323,       // (flag)
};

// A message addressed to the object itself, with its own arguments.
QelWord DisplayAtObject(uint16_t msg, QelWord object, std::initializer_list<QelWord> args = {});
// A message that needs no object: words 1 on are the arguments.
QelWord DisplayNoObject(uint16_t msg, std::initializer_list<QelWord> args = {});
// A message to the object with record id rid in the form of record gid
// (rid 0: the form itself).
QelWord DisplayAtRecord(uint16_t msg, uint32_t gid, uint32_t rid, std::initializer_list<QelWord> args = {});

// The form window object holding the object, and that form's record id.
QelWord TopLevelForm(QelWord object);
uint32_t FormRecordOf(QelWord object);
// True when the form holding the object has the flag.
bool FormHasFlag(QelWord object, uint32_t flag);

}  // namespace org
