// What the mail protocol asks of automatic sessions: the screen names
// selected for them (kept by the key store under record 20-0-64, one key per
// name) and the end of a session.
#include <list>
#include <string>

#include "mail_internal.h"
#include "mail_strings.h"
#include "outside_calls.h"
#include "qelpost_exports.h"
#include "qel/mem.h"
#include "qelwire.h"

namespace mail {

namespace {

std::list<std::string>* g_names = nullptr;

}  // namespace

bool ScreenNameSelected(const char* name) {
  if (name == nullptr || *name == 0) return false;
  auto* value = reinterpret_cast<char*>(Send(SVC_KEYSTORE, 20, QelWord{GID_MAIL_KEY_SELECTED}, name));
  if (value == nullptr) return false;
  const bool selected = value[0] == '1';
  Mem_Free2(value);
  return selected;
}

uint32_t SelectedScreenNames() {
  std::list<std::string> names;
  g_names = &names;
  Send(SVC_SESSION, 18, AddScreenName);
  g_names = nullptr;
  uint32_t count = 0;
  for (const std::string& n : names) count += ScreenNameSelected(n.c_str()) ? 1 : 0;
  return count;
}

void EndAutoSession(uint32_t textId) {
  MailTool& t = T();
  const bool running = t.autoRunning != 0 || t.autoPending != 0;
  t.autoRunning = 0;
  t.autoRunNow = 0;
  t.autoPending = 0;
  QelwireClearFlags(1);
  if (running && textId != 0) StatusLine(MailString(textId));
}

}  // namespace mail

QelWord AddScreenName(const char* name) {
  if (mail::g_names != nullptr && name != nullptr) mail::g_names->emplace_back(name);
  return 1;
}
