// The boxes the database shows the member: the disk-space question and its
// error texts. A text's shown part is what stands before its first "<x>"
// marker; the detail after it is for support and is not shown.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core_internal.h"
#include "db_store.h"
#include "qel/global_env.h"
#include "qel/trace.h"

namespace qelcore::db {

const char* CoreString(uint32_t id, char* buffer, int size, const char* fallback) {
  if (LoadString(CoreInstance(), id, buffer, size) <= 0) snprintf(buffer, static_cast<size_t>(size), "%s", fallback);
  return buffer;
}

int ShowBox(const char* caption, uint32_t style, const char* text) {
  char shown[1024];
  snprintf(shown, sizeof shown, "%s", text);
  for (char* p = shown; *p != '\0'; ++p) {
    if (p[0] == '<' && p[1] != '\0' && p[2] == '>') {
      *p = '\0';
      break;
    }
  }
  return MessageBox(GetGlobalEnv()->hwndFrame, shown, caption, style);
}

namespace {

bool g_logging = false;  // an error box of the database is being shown and logged

// The member's error box through the trace (ErrorMsg), whose box logs the
// detail in the message log. The log is a record of the main store, so
// writing it can meet the same damage again (a damaged index entry for the
// log record itself): a box raised while one is being logged is only shown,
// so that the two never call each other without end.
void ErrorBoxFormat(const char* format, va_list args) {
  if (g_logging) {
    char text[1024], caption[64];
    vsnprintf(text, sizeof text, format, args);
    CoreString(401, caption, sizeof caption, "Qelora Error");
    ShowBox(caption, MB_OK | MB_ICONHAND | MB_TASKMODAL, text);
    return;
  }
  g_logging = true;
  TracePrintf(TRACE_ERROR, format, args);
  g_logging = false;
}

void ErrorBoxFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ErrorBoxFormat(format, args);
  va_end(args);
}

}  // namespace

void ErrorBoxValueMisuse(uint32_t gid, uint32_t length) {
  ErrorBoxFormatted("Record %g, Length %d is being incorrectly referenced as a value.", gid, length);
}

void ErrorBoxString(uint32_t id, ...) {
  char format[1024];
  CoreString(id, format, sizeof format, "");
  va_list args;
  va_start(args, id);
  ErrorBoxFormat(format, args);
  va_end(args);
}

}  // namespace qelcore::db
