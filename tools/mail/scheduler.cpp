// The scheduler of automatic sessions: its record (20-0-54), its switch
// (20-0-55), the 30-second due check and the screen saver's password lock.
#include <cstring>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qel/byte_io.h"
#include "qel/database.h"
#include "qel/mem.h"
#include "qel/msgbox.h"
#include "qel/timer_event.h"
#include "qel/trace.h"
#include "qelpost_exports.h"
#include "windows.h"

namespace mail {

namespace {

// AutoSchedule: seven day flags (Sunday first), start hour, start minute
// and the interval code, each a u32 in machine (little-endian) order.
enum : uint32_t {
  kScheduleSize = 40,
  kHourAt = 28,
  kMinuteAt = 32,
  kIntervalAt = 36,
  kCheckMs = 30000,
  kGuardMs = 60000,
};
constexpr uint32_t kIntervals[] = {30, 60, 120, 240, 480, 1440};

// The screen saver's control window: asked whether its password lock is
// on (4024); told to let go of it (4030).
constexpr const char* kSaverClass = "BSI:ADCONTROL";
enum : UINT { kSaverLocked = 4024, kSaverRelease = 4030 };

void PutValue(uint32_t gid, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  DB_Put(gid, bytes, sizeof bytes);
}

uint32_t Le32At(const uint8_t* record, uint32_t at) {
  qel::ByteReader r{std::span<const uint8_t>(record + at, 4)};
  return r.u32le();
}

void CreateTimer() {
  AutoState& a = T().autoSession;
  if (a.schedulerTimer == 0) a.schedulerTimer = CreateTimerEvent(1, kCheckMs, 1, TimerHandler);
  T().schedulerOn = a.schedulerTimer != 0 ? 1 : 0;
}

void DeleteTimer() {
  AutoState& a = T().autoSession;
  if (a.schedulerTimer != 0) DeleteTimerEvent(a.schedulerTimer);
  a.schedulerTimer = 0;
  T().schedulerOn = 0;
}

// The lock of the screen saver keeps sessions from running: true when it
// stays on after the saver was asked to let go.
bool ScreenSaverLocked() {
  HWND saver = FindWindow(kSaverClass, nullptr);
  if (saver == nullptr || SendMessage(saver, kSaverLocked, 0, 0) == 0) return false;
  SendMessage(saver, kSaverRelease, 0, 0);
  return SendMessage(saver, kSaverLocked, 0, 0) != 0;
}

}  // namespace

void SchedulerSwitch(uint32_t mode) {
  switch (mode) {
    case SCHEDULER_ON:
      CreateTimer();
      PutValue(GID_MAIL_SCHEDULER_ON, 1);
      break;
    case SCHEDULER_OFF:
      DeleteTimer();
      PutValue(GID_MAIL_SCHEDULER_ON, 0);
      break;
    case SCHEDULER_STOP:
      DeleteTimer();
      break;
    case SCHEDULER_RESTORE:
      if (DB_GetValue(GID_MAIL_SCHEDULER_ON) == 1) {
        CreateTimer();
      } else {
        DeleteTimer();
      }
      break;
    default:
      break;
  }
}

void SchedulerDefaults() {
  uint32_t minute = 0;
  if (DB_Exists(GID_MAIL_DEFAULT_MINUTE) == 0) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    minute = now.wSecond % 30;
    PutValue(GID_MAIL_DEFAULT_MINUTE, minute);
  }
  if (DB_Exists(GID_MAIL_SCHEDULER_ON) == 0) PutValue(GID_MAIL_SCHEDULER_ON, 0);
  if (DB_Exists(GID_MAIL_AUTO_SCHEDULE) == 0) {
    uint8_t record[kScheduleSize] = {};
    qel::ByteWriter w{std::span<uint8_t>(record, sizeof record)};
    for (int day = 0; day < 7; ++day) w.u32le(1);
    w.u32le(7);
    w.u32le(minute);
    w.u32le(2);
    DB_Put(GID_MAIL_AUTO_SCHEDULE, record, sizeof record);
  }
}

bool ScheduleDue(const uint8_t* record, uint32_t length, uint32_t weekday, uint32_t hour, uint32_t minute) {
  // A record of another size, or an interval code it does not know, is
  // never due (and nothing divides by a zero interval).
  if (record == nullptr || length != kScheduleSize || weekday > 6) {
    DebugMsg("Schedule: record of %lu bytes, not used", static_cast<unsigned long>(length));
    return false;
  }
  const uint32_t code = Le32At(record, kIntervalAt);
  if (code < 1 || code > 6) {
    DebugMsg("Schedule: interval code %lu, not used", static_cast<unsigned long>(code));
    return false;
  }
  if (Le32At(record, weekday * 4) == 0) return false;
  const uint64_t start = uint64_t{Le32At(record, kHourAt)} * 60 + Le32At(record, kMinuteAt);
  const uint64_t now = uint64_t{hour} * 60 + minute;
  return now >= start && (now == start || (now - start) % kIntervals[code - 1] == 0);
}

void DueCheck() {
  MailTool& t = T();
  AutoState& a = t.autoSession;
  const uint32_t tick = GetTickCount();
  // The tick count wraps after 49.7 days: the difference is taken modulo 2^32.
  if (a.lastRunSet && tick - a.lastRunTick < kGuardMs) return;
  if (DB_GetValue(GID_MAIL_SCHEDULER_ON) != 1) return;
  uint32_t length = 0;
  auto* record = static_cast<uint8_t*>(DB_GetSized(GID_MAIL_AUTO_SCHEDULE, nullptr, 0, &length));
  if (record == nullptr) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  const bool due = ScheduleDue(record, length, now.wDayOfWeek, now.wHour, now.wMinute);
  Mem_Free2(record);
  if (!due) return;
  if (ScreenSaverLocked()) {
    const std::string text = std::string(MailString(kStrSaverLocked)) + MailString(kStrSaverLockedMore);
    QEmsg(text.c_str(), MailString(kStrAutomaticQel), 0x40);
    SchedulerSwitch(SCHEDULER_OFF);
    return;
  }
  if (const QelWord modal = Send(SVC_DISPLAY, MSG_DISPLAY_GET_MODAL_WINDOW)) {
    Send(SVC_DISPLAY, kDmBringToFront, kAddrObject, modal, QelWord{0}, QelWord{0});
    a.lastRunTick = tick;
    a.lastRunSet = true;
    OpenForm(GID_FORM_MODAL_AUTO);
    return;
  }
  StartAutoSession(false);
}

}  // namespace mail

void TimerHandler(uint32_t, QelWord type) {
  if (!mail::T().started) return;
  if (type == 1) mail::DueCheck();
  if (type == 2) mail::RunNextName();
}
