// Launching a place text: mail addresses go to the mail tool, texts with a
// scheme or keywords become host requests by the scheme table, anything
// else is left to whoever answers NOTIFY_OPEN_REQUEST.
#include <cstring>
#include <string>

#include "org_strings.h"
#include "org_text.h"
#include "outside_calls.h"
#include "places.h"
#include "qel/msgbox.h"
#include "qel/wait_state.h"
#include "service_parts.h"

namespace org {

namespace {

constexpr uint32_t kGidSchemes = 0x1400005E;
constexpr char kMailPrefix[] = "mailto:";
constexpr size_t kMinMailText = 8;
constexpr size_t kMaxScheme = 64;
constexpr char kDefaultScheme[] = "*";
constexpr char kKeywordScheme[] = "$keyword";
constexpr char kBodyMark[] = "??";

// A value the organizer does not act on: "pass" in any case. A value of
// fewer than two characters names no token either, so it counts as "pass"
// too (a token is read from its first two characters).
bool Passes(const char* value) {
  return value == nullptr || std::strlen(value) < 2 || lstrcmpi(value, "pass") == 0;
}

void Mail(const char* address) {
  const char* mark = std::strstr(address, kBodyMark);
  if (mark == nullptr) {
    MailCompose(address);
    return;
  }
  std::string to(address, static_cast<size_t>(mark - address));
  std::string body = mark + 2;
  if (!YesNoBox("%s", OrgString(kStrMailAsk))) return;
  MailSend(to.c_str(), OrgString(kStrFormResponse), body.c_str());
}

void Request(const char* value, const char* text) {
  TurnWaitOn();
  QelWord request = RequestNew();
  RequestSetToken(request, static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]));
  uint16_t code = 0;
  std::string converted;
  bool changed = ConvertForHost(text, &converted, &code);
  if (code != 0) RequestAddNumber(request, code, 2, 22, 0);
  const std::string& data = changed ? converted : std::string(text);
  RequestAddData(request, data.data(), static_cast<uint32_t>(data.size()), 14, 0);
  RequestSend(request);
}

bool AllLettersAndDigits(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (!IsCharAlphaNumeric(*p)) return false;
  }
  return true;
}

}  // namespace

uint32_t Launch(const char* text) {
  if (text == nullptr) return 0;
  if (std::strlen(text) >= kMinMailText && StartsWithNoCase(text, kMailPrefix)) {
    Mail(text + sizeof kMailPrefix - 1);
    return 1;
  }
  const char* colon = std::strchr(text, ':');
  if (colon != nullptr && static_cast<size_t>(colon - text) < kMaxScheme) {
    std::string scheme(text, static_cast<size_t>(colon - text));
    std::string value;
    if (!KeyGet(kGidSchemes, scheme.c_str(), &value) && !KeyGet(kGidSchemes, kDefaultScheme, &value)) return 0;
    if (Passes(value.c_str())) return 0;
    std::string token(value, 0, 2);
    Request(token.c_str(), text);
    return 1;
  }
  std::string value;
  if (!KeyGet(kGidSchemes, kKeywordScheme, &value) || Passes(value.c_str()) || !AllLettersAndDigits(text)) return 0;
  std::string token(value, 0, 2);
  Request(token.c_str(), text);
  return 1;
}

void LaunchOrAsk(const char* text) {
  if (text == nullptr) return;
  std::string copy = text;
  if (!Launch(copy.c_str())) NotifyOpenRequest(copy.c_str(), nullptr);
}

void LaunchPending() {
  const char* pending = KeptLaunchText();
  if (pending == nullptr) return;
  std::string text = pending;
  const char* title = KeptLaunchTitle();
  if (!Launch(text.c_str())) NotifyOpenRequest(text.c_str(), title);
  ForgetKeptTexts();
}

}  // namespace org
