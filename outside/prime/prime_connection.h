// The connection parts of Qelprime: the session's sign-on, the request
// service and the key-store lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qel/core_types.h"
#include "qel/global_env.h"

namespace qelprime {

// Registers the connection services; 1, or 0 when the bus refuses.
uint32_t ConnectionServicesStart(GlobalEnv* env);
void ConnectionServicesStop();

QelWord RequestHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
void RequestReset();
// Appends one atom record of the stream encoding; false when it cannot be
// written (protocol above 127, atom above 255, more than 32767 bytes).
bool EncodeAtom(std::vector<uint8_t>& out, uint32_t protocol, uint32_t atom, const uint8_t* data,
                uint32_t length);

// The unattended sign-on of automatic mail sessions (unattended_signon.cpp).
uint32_t UnattendedStart();
void UnattendedStop();
// The screen name the next sign-on packet carries (none: the last one).
void SetSignOnName(const std::string& name);
// The sign-on that QEL_SIGNON asks for at start (start_signon.cpp).
void SignOnAtStart();

QelWord KeystoreHandler(uint32_t msg, uint32_t* result, uint32_t nargs, const QelWord* args);
void KeystoreReset();

}  // namespace qelprime
