// What the parts of the Qelwire stand-in share.
#pragma once

#include <cstdint>

#include "qelwire.h"

namespace qelwire {

GlobalEnv* Env();
// The registered driver of a type, or null.
QelwireDriverTable* FindRegistered(uint16_t deviceType);
// A port's carrier went away (closed, or lost by the network device): a
// link on it ends.
void PortGone(QelwirePortRecord* port);
// Bytes a carrier received on a port.
uint32_t Receive(QelwirePortRecord* port, const uint8_t* bytes, uint32_t count);
// True while a link runs on the port.
bool LinkOn(QelwirePortRecord* port);
// The built-in network device: registers its driver (once).
void NetworkInit();
// A link started on the network device: it reads from its connection now.
void NetworkLinkStarted();
// Ends its connection, if it has one; 1 when it had one.
uint32_t NetworkDrop();
// Runs fn(context) later from the GUI thread's message loop.
void QueueCompletion(QelwireSentFn fn, QelWord context);

}  // namespace qelwire
