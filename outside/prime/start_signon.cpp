// Signing on at start: when the environment variable QEL_SIGNON names a
// screen name, the session signs on with it once the client has started, as
// if the member had pressed Sign On on the sign-on form: the connectivity
// tool's own sequence starts with the current location (the DICE_CONNECT
// atom), and the sign-on packet carries that name. scripts/run passes the
// variable on, so that a headless run can show the signed-on screen. The
// name is used for this sign-on only; the stored last screen name is left
// as it is.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "prime_connection.h"
#include "qel/atoms.h"
#include "qel/bus.h"
#include "qel/trace.h"

namespace {

constexpr char kVariable[] = "QEL_SIGNON";
enum : uint32_t { kProtoDice = 57, kDiceConnect = 10 };
// The longest screen name the sign-on packet carries (SetSignOnName).
constexpr size_t kNameMax = 63;

}  // namespace

namespace qelprime {

void SignOnAtStart() {
  const char* name = std::getenv(kVariable);
  if (name == nullptr || *name == 0) return;
  if (std::strlen(name) > kNameMax) {
    WarningMsg("Session: the screen name of %s is longer than %u characters; no sign-on at start", kVariable,
               static_cast<unsigned>(kNameMax));
    return;
  }
  const uint32_t sid = GetSid();
  if (sid == 0) {
    WarningMsg("Session: no stream is free for the sign-on at start");
    return;
  }
  SetSignOnName(name);
  // A stream of one DICE_CONNECT atom, as a Sign On button runs it.
  std::vector<uint8_t> atoms;
  const uint8_t proto = kProtoDice;
  EncodeAtom(atoms, 0, UNI_START_STREAM, &proto, 1);
  EncodeAtom(atoms, kProtoDice, kDiceConnect, nullptr, 0);
  EncodeAtom(atoms, 0, UNI_END_STREAM, nullptr, 0);
  uint32_t status = 0;
  AtomizerStream(atoms.data(), 0, 0, 0, static_cast<uint32_t>(atoms.size()), 0, 0, 0, &status, sid);
}

}  // namespace qelprime
