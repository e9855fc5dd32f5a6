// The connection-script service (SVC_SCRIPT) of Qelscript: the interpreter
// that runs a network's connection script on a port for a modem driver.
//
// Scripts are files "<anything>.csl" of the application's SCRIPTS folder,
// one per network; the file's first step names its network and number:
//
//   # comment
//   network QELnet 1               the name (matched case-blind) and the number
//   status 1000                    event 4 with that string id (and a text in quotes)
//   extern SETUP [arg] [limit MS CODE]
//                                  event 1 with the command; asked again on
//                                  every tick until the driver says it is
//                                  done (message 5); with a limit, failure
//                                  CODE when it is not done within MS
//   send "text"                    to the line (escapes \r \n \t \\ \" \xNN)
//   expect MS CODE "text":go "text":CODE ...
//                                  reads the line byte by byte until one of
//                                  the texts (case-blind) has arrived: go on,
//                                  or fail with its code; fail with CODE
//                                  when none has come within MS
//   pause MS
//   success                        event 2; the script ends
//   fail CODE ["text"]             event 3; the script ends
//
// Reaching the end of the file counts as success. What an expect reads is
// taken from the port's received bytes (QelwireReadPort) up to the end of
// the matched text; what follows stays for the driver. The interpreter runs
// on a core timer every SCRIPT_TICK_MS; time-outs follow the platform clock.
// Events reach the callback as (event, a, b): 1 extern (name, argument or
// 0), 2 success, 3 failure (code, text or 0), 4 status (string id, text or
// 0), 5 closed (after 2, 3 or a stop).
#pragma once

#include <cstdint>

#include "qel/core_types.h"

enum : uint16_t {
  MSG_SCRIPT_START = 0,    // (port record, script name, callback) -> 0, or a failure text (the service's)
  MSG_SCRIPT_STOP = 1,     // ()
  MSG_SCRIPT_NEXT_NAME = 2,  // (previous or 0, argument) -> a new text of the next network name, 0 at the end
  MSG_SCRIPT_EXTERN = 4,   // (name, null-ended table of names) -> index, the table's length when unknown
  MSG_SCRIPT_DONE = 5,     // (-1): the current extern command has finished
  MSG_SCRIPT_SEND = 6,     // (text): to the line
  MSG_SCRIPT_NUMBER = 7,   // (network name) -> its number, 0 when none
  MSG_SCRIPT_FAILED = 10,  // (code, 0): the script ends with event 3
};

enum : uint32_t {
  SCRIPT_EVENT_EXTERN = 1,
  SCRIPT_EVENT_SUCCESS = 2,
  SCRIPT_EVENT_FAILURE = 3,
  SCRIPT_EVENT_STATUS = 4,
  SCRIPT_EVENT_CLOSED = 5,
  SCRIPT_TICK_MS = 20,
};

typedef QelWord (*ScriptCallback)(uint32_t event, QelWord a, QelWord b);
