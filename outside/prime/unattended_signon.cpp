// The unattended sign-on of automatic mail sessions (see
// qelprime_connection.h): atom 26 of protocol 13 arms it, and the sign-on
// form 41-10781 then signs on with the screen name (record 20-3-26) and the
// password the mail tool placed in object 2 of the sign-on form 32-221. The
// connection is started through the connectivity service; the name goes in
// the sign-on packet. Both are kept for tests; the password only in memory.
#include <cstring>
#include <string>

#include "prime_connection.h"
#include "prime_internal.h"
#include "qel/bus.h"
#include "qel/database.h"
#include "qel/display.h"
#include "qel/gid_names.h"
#include "qel/mem.h"
#include "qel/services.h"
#include "qellink.h"
#include "qelprime_connection.h"

namespace {

enum : int16_t { kProtoSignOn = 13 };
enum : uint16_t { kAtomArm = 26 };
constexpr uint32_t kAutoSignOnForm = 0x00292A1D;  // 41-10781
constexpr uint32_t kSignOnForm = 0x002000DD;      // 32-221
constexpr uint32_t kPasswordRid = 2;

struct Unattended {
  bool armed = false;
  uint32_t count = 0;
  std::string name;
  std::string password;
};
Unattended g_unattended;

QelWord AtomHandler(uint32_t atom, uint32_t* result, uint32_t, const QelWord*) {
  if (atom != kAtomArm) return 0;
  g_unattended.armed = true;
  *result = 1;
  return 0;
}

std::string PasswordOfForm() {
  uint32_t rc = 0;
  auto* text = reinterpret_cast<char*>(ToolSendMsg(TOOL_CLASS_MSG, SVC_DISPLAY, MSG_DISPLAY_GET_TEXT, &rc, 4,
                                                   QelWord{DISPLAY_ADDR_GID | DISPLAY_ADDR_RID}, QelWord{kSignOnForm},
                                                   QelWord{kPasswordRid}, QelWord{0}));
  if (text == nullptr) return "";
  std::string password(text, strnlen(text, 256));
  Mem_Free2(text);
  return password;
}

// Watches the forms service: the sign-on form of an armed unattended
// sign-on starts the connection. The form still opens as usual.
QelWord FormsWatcher(uint32_t msg, uint32_t*, uint32_t nargs, const QelWord* args) {
  if (msg != MSG_FORMS_OPEN || nargs < 1 || args == nullptr || args[0] != kAutoSignOnForm) return 0;
  if (!g_unattended.armed) return 0;
  g_unattended.armed = false;
  char name[64] = {};
  uint32_t length = 0;
  if (void* data = DB_GetSized(GID_LAST_SCREEN_NAME, nullptr, 0, &length)) {
    std::memcpy(name, data, length < sizeof name - 1 ? length : sizeof name - 1);
    Mem_Free2(data);
  }
  g_unattended.name = name;
  g_unattended.password = PasswordOfForm();
  ++g_unattended.count;
  qelprime::SetSignOnName(g_unattended.name);
  uint32_t rc = 0;
  ToolPostMsg(TOOL_CLASS_MSG, SVC_DICE, MSG_DICE_START_CONNECT, 4, QelWord{0}, QelWord{0}, QelWord{0}, QelWord{0});
  (void)rc;
  return 0;
}

}  // namespace

namespace qelprime {

uint32_t UnattendedStart() {
  g_unattended = Unattended{};
  return ToolRegister(TOOL_CLASS_ATOM, kProtoSignOn, AtomHandler, "Qelprime", 0) != 0 &&
         ToolRegister(TOOL_CLASS_MSG, SVC_FORMS, FormsWatcher, "Qelprime", 1) != 0;
}

void UnattendedStop() {
  ToolUnRegister(TOOL_CLASS_ATOM, kProtoSignOn, AtomHandler);
  ToolUnRegister(TOOL_CLASS_MSG, SVC_FORMS, FormsWatcher);
  g_unattended = Unattended{};
}

}  // namespace qelprime

uint32_t QelprimeUnattendedSignOn(char* name, uint32_t nameSize, char* password, uint32_t passwordSize) {
  auto copy = [](const std::string& text, char* out, uint32_t size) {
    if (out == nullptr || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
  };
  copy(g_unattended.name, name, nameSize);
  copy(g_unattended.password, password, passwordSize);
  return g_unattended.count;
}
