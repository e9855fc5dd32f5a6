// What Qelprime's session, request and key-store stand-ins offer beyond the
// bus services, and the packets they exchange with the host.
//
// Sign-on: when the connectivity tool reports a connection (connect event 2
// with the device's port record), the session starts the link on that port
// and sends the sign-on request
//     "Qs", u8 version (1), u8 n, the screen name (n bytes)
// The host answers
//     "Qa", u8 status (0 accepted, any other refused), an optional text
// A refusal shows the member the host's text in a box (a stock text when
// the host gave none) and cancels the connection (MSG_DICE_CANCEL_CONNECT),
// which hangs up and brings the sign-on form back.
// On acceptance GlobalEnv.connectState becomes 2 and NOTIFY_ONLINE and
// NOTIFY_SIGNED_ON are broadcast, and the security service is asked to
// start the host session (SVC_SECURITY message 0: its handshake secures the
// line that now stands; without a security tool nobody answers it and the
// line stays plain); when the link ends NOTIFY_OFFLINE is
// broadcast and the connectivity tool is asked to hang up. While a session
// runs, SVC_SESSION message 14 answers whether it is signed on; the other
// session messages are the session service's (QelprimeSetSessionAnswer).
//
// Sign-on at start: when the environment variable QEL_SIGNON names a
// screen name (at most 63 characters), the session signs on with it at
// start-up stage 4 through the connectivity tool's own sequence (a
// DICE_CONNECT atom: the current location), for that sign-on only.
//
// Requests (SVC_REQUEST): a request goes out as one packet: the two token
// characters (first character first), then every atom appended, in the
// atom-stream encoding (long-form records; protocols 32 to 127 behind a
// one-record protocol prefix). Data over 32,767 bytes is appended as
// consecutive atoms of the same number; a request longer than a packet
// goes as several packets of its token, cut between atom records. A bare item (message 4) is the data of a
// protocol-0 UNI_DATA atom; a part boundary (message 40) a protocol-0
// UNI_NOOP atom without data.
#pragma once

#include <cstdint>

#include "qelprime.h"

#define QELPRIME_SIGNON_REQUEST "Qs"
#define QELPRIME_SIGNON_ANSWER "Qa"
enum : uint8_t { QELPRIME_SIGNON_VERSION = 1 };

// The session's state: 0 offline, 1 link up and sign-on asked, 2 signed on.
QELPRIME_API uint32_t QelprimeSessionState(void);

// Automatic mail sessions. Atom 26 of protocol 13 arms an unattended
// sign-on; the next opening of form 41-10781 then signs on (as above) with
// the screen name of record 20-3-26 and the password the mail tool placed in
// object 2 of form 32-221, and "LO", "SF" or SVC_SESSION 22 end the line
// (NOTIFY_OFFLINE). While a session runs SVC_SESSION 26 answers whether it is
// signed on.
// The last unattended sign-on's name and password (bounded, terminated
// copies); answers how many there were since the tool started.
QELPRIME_API uint32_t QelprimeUnattendedSignOn(char* name, uint32_t nameSize, char* password,
                                               uint32_t passwordSize);
// The screen names SVC_SESSION 18 enumerates, separated by '\n' (none: the
// last screen name).
QELPRIME_API void QelprimeSetScreenNames(const char* names);
