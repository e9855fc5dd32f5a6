// What the organizer's views, search and places ask of the display service
// (SVC_DISPLAY): each call names its object by address (the object itself,
// a form by record id with an object's record id in it, or none).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "outside_calls.h"
#include "qel/display.h"
#include "qel/core_types.h"
#include "windows.h"

namespace org {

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
