// The crash context kept in memory while the program runs.
#include <cstdio>
#include <cstring>

#include "db_store.h"
#include "msgbox_internal.h"
#include "qel/crash_context.h"
#include "qel/database.h"
#include "qel/gid_names.h"
#include "qel/mem.h"
#include "qel/msgbox.h"

namespace {

struct ActionEntry {
  uint32_t action;
  uint32_t gid;
  uint32_t value;
  char text[CRASH_TEXT_SIZE];
};

struct CrashContext {
  char messages[CRASH_MESSAGES][CRASH_TEXT_SIZE];
  ActionEntry actions[CRASH_ACTIONS];
  uint16_t tokenUp;
  uint16_t tokenDown;
  uint32_t todInProgress;
  char screenName[32];
};

CrashContext g_crash;

struct MailAction {
  uint32_t gid;
  const char* text;
};
const MailAction kMailActions[] = {
    {0x200714, "READ MAIL:..."},
    {0x201216, "EDIT MAIL:..."},
    {0x201217, "REPLY MAIL:..."},
    {0x201218, "FWD MAIL:..."},
};

}  // namespace

namespace qelcore {

void PushCrashMessage(const char* line) {
  memmove(g_crash.messages[0], g_crash.messages[1], (CRASH_MESSAGES - 1) * CRASH_TEXT_SIZE);
  lstrcpyn(g_crash.messages[CRASH_MESSAGES - 1], line, CRASH_TEXT_SIZE);
}

}  // namespace qelcore

uint32_t InitCrashErrorMsgs(void) {
  memset(g_crash.actions, 0, sizeof g_crash.actions);
  memset(g_crash.messages, 0, sizeof g_crash.messages);
  uint32_t length = 0;
  auto* log = static_cast<char*>(DB_GetSized(GID_MESSAGE_LOG, nullptr, 0, &length));
  if (log == nullptr) return 1;
  uint32_t count = 0;
  uint32_t countLength = 0;
  if (DB_GetSized(GID_MESSAGE_LOG_COUNT, &count, sizeof count, &countLength) == nullptr ||
      countLength != sizeof count) {
    count = 0;
  }
  if (count > MSGLOG_LINES) count = MSGLOG_LINES;
  // Only lines the record really holds are read.
  if (count > length / MSGLOG_LINE_SIZE) count = length / MSGLOG_LINE_SIZE;
  const uint32_t take = count < CRASH_MESSAGES ? count : CRASH_MESSAGES;
  for (uint32_t i = 0; i < take; ++i) {
    lstrcpyn(g_crash.messages[i], log + (count - take + i) * MSGLOG_LINE_SIZE, CRASH_TEXT_SIZE);
  }
  Mem_Free2(log);
  return 1;
}

uint32_t RetrieveCrashMsg(char* buffer, uint32_t index) {
  if (buffer == nullptr) return 1;
  if (index < 1 || index > CRASH_MESSAGES) {
    buffer[0] = '\0';
    return 1;
  }
  lstrcpyn(buffer, g_crash.messages[index - 1], CRASH_TEXT_SIZE);
  return 1;
}

const char* AddActionToHistory(uint32_t action, uint32_t gid, uint32_t value, const char* text) {
  memmove(&g_crash.actions[1], &g_crash.actions[0], (CRASH_ACTIONS - 1) * sizeof(ActionEntry));
  ActionEntry& e = g_crash.actions[0];
  e = {action, gid, value, ""};
  const char* fixed = nullptr;
  for (const MailAction& m : kMailActions) {
    if (m.gid == gid) fixed = m.text;
  }
  if (fixed != nullptr) lstrcpyn(e.text, fixed, sizeof e.text);
  else if (text != nullptr) lstrcpyn(e.text, text, 255);
  return e.text;
}

uint32_t GetActionHistory(uint32_t index, char* buffer) {
  if (buffer == nullptr || index >= CRASH_ACTIONS) return 0;
  const ActionEntry& e = g_crash.actions[index];
  const int n = snprintf(buffer, 320, "G=%lu, R=%lu, A=%lu, T=%s", static_cast<unsigned long>(e.gid),
                         static_cast<unsigned long>(e.value), static_cast<unsigned long>(e.action), e.text);
  return n < 0 ? 0 : static_cast<uint32_t>(n < 320 ? n : 319);
}

uint16_t SetLastTokenUp(uint16_t token) { return g_crash.tokenUp = token; }
uint16_t SetLastTokenDown(uint16_t token) { return g_crash.tokenDown = token; }
uint16_t GetLastTokenUp(void) { return g_crash.tokenUp; }
uint16_t GetLastTokenDown(void) { return g_crash.tokenDown; }
void SetTODInProgress(uint32_t flag) { g_crash.todInProgress = flag; }
uint32_t GetTODInProgress(void) { return g_crash.todInProgress; }

void SetLastname(const char* name) {
  if (name != nullptr) lstrcpyn(g_crash.screenName, name, sizeof g_crash.screenName);
}

const char* GetLastname(char* buffer) {
  // The organizer asks for the name at every message; while none is held,
  // the database is read again only once it may answer otherwise (its
  // change count moved since the last read found no name).
  static uint64_t noNameAt = 0;
  if (g_crash.screenName[0] == '\0' && qelcore::db::State().changes != noNameAt) {
    char stored[sizeof g_crash.screenName] = "";
    if (DB_GetStringSized(GID_LAST_SCREEN_NAME, stored, sizeof stored) != nullptr) {
      lstrcpyn(g_crash.screenName, stored, sizeof g_crash.screenName);
    }
    if (g_crash.screenName[0] == '\0') noNameAt = qelcore::db::State().changes;
  }
  if (buffer != nullptr) lstrcpyn(buffer, g_crash.screenName, sizeof g_crash.screenName);
  return g_crash.screenName;
}

BOOL QelGetVersionEx(OSVERSIONINFO* info) {
  if (info == nullptr) return FALSE;
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
  return GetVersionEx(info);
}
