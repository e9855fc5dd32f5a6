// The scheduler of automatic sessions: due times over a week beside a
// table Python's datetime computes, records it must never use, and the due
// check on the manual clock (the 60-second guard across the tick count's
// wrap, the screen saver's lock).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mail_internal.h"
#include "mail_world.h"
#include "plat/clock.h"
#include "plat/operator.h"
#include "plat/screen.h"
#include "qel/database.h"
#include "qelpost_exports.h"
#include "windows.h"

extern char** environ;

namespace mailtest {
namespace {

using namespace mail;

struct Schedule {
  uint32_t days, hour, minute, code;
};

std::vector<uint8_t> Record(const Schedule& s, uint32_t size = 40) {
  std::vector<uint8_t> r(size, 0);
  auto put = [&](uint32_t at, uint32_t v) {
    for (uint32_t i = 0; i < 4 && at + i < size; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (uint32_t d = 0; d < 7; ++d) put(d * 4, (s.days >> d) & 1);
  put(28, s.hour);
  put(32, s.minute);
  put(36, s.code);
  return r;
}

TEST(Schedules, DueTimesOverAWeekMatchPythonsTable) {
  const Schedule schedules[] = {
      {0x7F, 7, 5, 2}, {0x0A, 23, 30, 1}, {0x01, 0, 0, 6}, {0x40, 12, 59, 5}, {0x24, 22, 0, 4}, {0x7F, 0, 0, 3},
  };
  std::string args;
  for (const Schedule& s : schedules) {
    args += " " + std::to_string(s.days) + "," + std::to_string(s.hour) + "," + std::to_string(s.minute) + "," +
            std::to_string(s.code);
  }
  std::istringstream python(Output("python3 " + std::string(QEL_SOURCE_DIR) + "/tests/mail/schedule_table.py" + args));
  for (const Schedule& s : schedules) {
    SCOPED_TRACE(args);
    std::string want;
    std::getline(python, want);
    const std::vector<uint8_t> record = Record(s);
    std::string got;
    for (uint32_t day = 0; day < 7; ++day) {
      for (uint32_t minute = 0; minute < 24 * 60; ++minute) {
        if (!ScheduleDue(record.data(), 40, day, minute / 60, minute % 60)) continue;
        char at[16];
        snprintf(at, sizeof at, "%u-%02u%02u", day, minute / 60, minute % 60);
        got += (got.empty() ? "" : " ") + std::string(at);
      }
    }
    EXPECT_EQ(got, want);
    EXPECT_FALSE(want.empty());
  }
}

TEST(Schedules, RecordsOfAnotherSizeOrUnknownIntervalsAreNeverDue) {
  struct Case {
    const char* label;
    std::vector<uint8_t> record;
  } cases[] = {
      {"interval 0", Record({0x7F, 0, 0, 0})},
      {"interval 7", Record({0x7F, 0, 0, 7})},
      {"interval 0xFFFFFFFF", Record({0x7F, 0, 0, 0xFFFFFFFFu})},
      {"39 bytes", Record({0x7F, 0, 0, 1}, 39)},
      {"41 bytes", Record({0x7F, 0, 0, 1}, 41)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (uint32_t minute = 0; minute < 24 * 60; minute += 30) {
      EXPECT_FALSE(ScheduleDue(c.record.data(), static_cast<uint32_t>(c.record.size()), 3, minute / 60, minute % 60));
    }
  }
  EXPECT_FALSE(ScheduleDue(Record({0x7F, 0, 0, 1}).data(), 40, 7, 0, 0));  // weekday out of range
}

// The screen saver's control window: its lock stays on; the release asks
// (4030) are counted.
int g_releases = 0;
LRESULT CALLBACK SaverProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == 4024) return 1;
  if (msg == 4030) {
    ++g_releases;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

class DueCheckTest : public MailWorld {
 protected:
  void TearDown() override {
    if (saver_ != nullptr) DestroyWindow(saver_);
    MailWorld::TearDown();
    QelClockSetReal();
  }
  // The manual clock a little before the tick count wraps, at a local time
  // the schedule names as due.
  void DueNow() {
    QelClockSetManual(0x100000000ull - 20000, 1797500100000LL - 1797500100000LL % 60000);
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::vector<uint8_t> record = Record({0x7F, now.wHour, now.wMinute, 1});
    DB_Put(GID_MAIL_AUTO_SCHEDULE, record.data(), 40);
    // Switched on, without its timer: the test makes each due check.
    SchedulerSwitch(SCHEDULER_ON);
    SchedulerSwitch(SCHEDULER_STOP);
  }
  void MakeSaver() {
    WNDCLASS wc = {};
    wc.lpfnWndProc = SaverProc;
    wc.lpszClassName = "BSI:ADCONTROL";
    RegisterClass(&wc);
    saver_ = CreateWindow("BSI:ADCONTROL", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(saver_, nullptr);
  }
  HWND saver_ = nullptr;
};

// The saver's window belongs to another process (saver_window.cpp): the due
// check finds it by its class and asks it across.
TEST_F(DueCheckTest, TheScreenSaversLockBlocksTheSessionAndSwitchesTheSchedulerOff) {
  char dir[] = "/tmp/qel-mail-saver-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Cleanup {
    const char* dir;
    ~Cleanup() {
      QelScreenSetRuntimeDir(nullptr);
      Output(std::string("rm -rf '") + dir + "'");
    }
  } cleanup{dir};
  QelScreenSetRuntimeDir(dir);
  const struct {
    const char* mode;
    bool blocked;
  } cases[] = {{"locked", true}, {"releases", false}};
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string record = std::string(dir) + "/" + c.mode + ".txt";
    pid_t child;
    char* args[] = {const_cast<char*>(QEL_SAVER_WINDOW_PATH), dir, const_cast<char*>(record.c_str()),
                    const_cast<char*>(c.mode), nullptr};
    ASSERT_EQ(posix_spawn(&child, QEL_SAVER_WINDOW_PATH, nullptr, nullptr, args, environ), 0);
    auto recorded = [&] {
      std::ifstream in(record);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(PumpUntil([&] { return recorded() == "ready\n"; }));
    DueNow();
    QelOperatorReset();
    DueCheck();
    // Asked once to release its lock; when the lock stays on, the member is
    // told and the scheduler goes off.
    EXPECT_EQ(recorded(), "ready\n4030\n");
    ASSERT_EQ(QelOperatorLogCount(), c.blocked ? 1 : 0);
    if (c.blocked) {
      QelUiLogEntry box;
      QelOperatorLogEntry(0, &box);
      EXPECT_STREQ(box.title, "Automatic Qel");
    }
    EXPECT_EQ(DB_GetValue(GID_MAIL_SCHEDULER_ON), c.blocked ? 0u : 1u);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
  }
}

TEST_F(DueCheckTest, TheSixtySecondGuardHoldsAcrossTheTickCountsWrap) {
  Start();
  MakeSaver();  // a due check that gets past the guard asks the saver
  DueNow();
  QelOperatorReset();
  g_releases = 0;
  T().autoSession.lastRunTick = GetTickCount();
  T().autoSession.lastRunSet = true;
  QelClockAdvance(40000);  // the tick count wrapped; still the due minute
  ASSERT_LT(GetTickCount(), 30000u);
  DueCheck();
  EXPECT_EQ(g_releases, 0);
  EXPECT_EQ(QelOperatorLogCount(), 0);
  // Half an hour on: due again, and the guard is long past.
  QelClockAdvance(30 * 60000 - 40000);
  DueCheck();
  EXPECT_EQ(g_releases, 1);
}

}  // namespace
}  // namespace mailtest
