// Texts handed to the organizer to launch (MSG_ORG_LAUNCH_URL and the
// pending text of the launch form) against a small scheme table: mail
// addresses, schemes, keywords, anything.
#include <cstddef>
#include <cstdint>
#include <string>

#include "headless_org.h"
#include "places.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static orgfuzz::HeadlessOrganizer* headless = new orgfuzz::HeadlessOrganizer;
  (void)headless;
  QelOperatorReset();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // a text ends at its first zero
  orgfuzz::HeadlessOrganizer::Org(MSG_ORG_LAUNCH_URL, text.c_str());
  orgfuzz::HeadlessOrganizer::Org(MSG_ORG_OPEN_URL, text.c_str(), 0);
  org::LaunchPending();
  return 0;
}
