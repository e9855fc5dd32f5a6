// Object timers: an object's timer raises its event, steps its picture
// position, or shows the frames of its frame table, each frame for its own
// number of steps.
#include "display_internal.h"
#include "form_atoms.h"
#include "qel/bus.h"
#include "qel/timer_event.h"
#include "qelform.h"
#include "qelformaid.h"

extern "C" __attribute__((visibility("default"))) void HandleObjectTimer(uint32_t id, QelWord objectWord);

namespace display {

namespace {

constexpr uint32_t kMsgBadTimer = 25007;
constexpr uint16_t kAttrToolbarItem = 172;

ObjectTimerRecord* TimerRecordOf(FormObject* object) {
  uint32_t size = 0;
  void* record = QelformGetAttr(object, FORM_ATTR_TIMER, &size);
  return size >= sizeof(ObjectTimerRecord) ? static_cast<ObjectTimerRecord*>(record) : nullptr;
}

void StopTimer(ObjectTimerRecord* record) {
  if (record->timerId != 0) DeleteTimerEvent(record->timerId);
  record->timerId = 0;
}

// Shows the frame at the frame position for its duration. The table holds
// pairs (position, duration in steps); a last odd byte is no pair, so the
// end comes at the last whole pair and no read passes the table.
void ShowNextFrame(FormObject* object, ObjectTimerRecord* record) {
  uint32_t size = 0;
  const auto* table = static_cast<const uint8_t*>(QelformGetAttr(object, FORM_ATTR_FRAME_TABLE, &size));
  uint32_t pairsEnd = record->frameCount < size ? record->frameCount : size;
  pairsEnd &= ~1u;
  if (record->framePosition >= pairsEnd) {
    if (record->playOnce != 0 || pairsEnd == 0) {
      StopTimer(record);
      return;
    }
    record->framePosition = 0;
  }
  const uint8_t position = table[record->framePosition];
  const uint8_t steps = table[record->framePosition + 1];
  QelformaidSetPosition(object, position, 1);
  if (record->timerId != 0) DeleteTimerEvent(record->timerId);
  record->timerId = CreateTimerEvent(0, uint32_t(steps) * record->step, QelWordOf(object), HandleObjectTimer);
}

void StepObject(FormObject* object, ObjectTimerRecord* record) {
  if (QelformaidSetPosition(object, QelformaidGetTimerStep(object) + 1, 1) == 0) return;
  if (record->playOnce == 0) {
    QelformaidSetPosition(object, 0, 1);
    return;
  }
  uint32_t size = 0;
  const auto* item = static_cast<const uint8_t*>(QelformGetAttr(object, kAttrToolbarItem, &size));
  if (QelformTestFlag(object, FORM_FLAG_EDITABLE_TOOLBAR) && item != nullptr && size >= 2 && (item[1] & 1) != 0)
    QelformaidSetPosition(object, 0, 1);
  StopTimer(record);
}

}  // namespace

void StartTimerAtom(AtomCall& c) {
  ObjectTimerRecord* record = QelformaidGetTimerRecord(c.object);
  if (record == nullptr) return;
  if (record->eventCode == 0 || record->interval == 0) {
    ShowToolError(kMsgBadTimer);
    return;
  }
  if (record->timerId != 0) DeleteTimerEvent(record->timerId);
  record->timerId = CreateTimerEvent(c.atom == MAN_START_TIMER_REPEAT ? 1 : 0, record->interval,
                                     QelWordOf(c.object), HandleObjectTimer);
}

void StopTimerAtom(AtomCall& c) {
  // The id stays in the record: a later start deletes it again first.
  if (ObjectTimerRecord* record = TimerRecordOf(c.object))
    if (record->timerId != 0) DeleteTimerEvent(record->timerId);
}

void StartObjectTimer(FormObject* object) {
  if (!QelformTestFlag(object, FORM_FLAG_TIMER_PENDING)) return;
  ObjectTimerRecord* record = TimerRecordOf(object);
  if (record == nullptr || record->step == 0) return;
  StopTimer(record);
  if (record->frameCount != 0) {
    record->framePosition = 0;
    ShowNextFrame(object, record);
  } else {
    record->timerId = CreateTimerEvent(1, record->step, QelWordOf(object), HandleObjectTimer);
  }
  QelformClearFlag(object, FORM_FLAG_TIMER_PENDING);
}

}  // namespace display

using namespace display;

extern "C" __attribute__((visibility("default"))) void HandleObjectTimer(uint32_t id, QelWord objectWord) {
  FormObject* object = QelformCheck(objectWord);
  ObjectTimerRecord* record = object != nullptr ? TimerRecordOf(object) : nullptr;
  if (record == nullptr) {
    // The object left (or lost its record) while its timer ran.
    if (objectWord != 0) DeleteTimerEvent(id);
    return;
  }
  if (record->frameCount != 0) {
    record->framePosition = static_cast<uint16_t>(record->framePosition + 2);
    ShowNextFrame(object, record);
  } else if (record->step == 0) {
    uint32_t result = TOOL_RC_PASS;
    ToolSendMsg(TOOL_CLASS_EVENT, TOOL_BROADCAST, static_cast<uint16_t>(record->eventCode & 0xFFFF), &result, 4,
                QelWord{0}, QelWord{0}, object, QelWord{0});
  } else {
    StepObject(object, record);
  }
}
