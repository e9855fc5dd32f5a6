// Qelguard, the security tool: what other modules and the tests use of it.
//
// It answers the bus service SVC_SECURITY (messages below), the host tokens
// "Wc", "Wk" and "Ws", and atom SEC_IP_DATA of ATOM_PROTO_SEC. Every
// handler leaves TOOL_RC_PASS and returns 0; results come back through the
// caller's out-parameters. Argument words are pointer-sized; where a field
// is 16 bits, the low half of the word is used.
#pragma once

#include <cstdint>

#include "qel/gid.h"

enum : uint32_t { QELGUARD_TOOL_ID = 101 };

// SVC_SECURITY messages.
enum : uint16_t {
  MSG_SEC_START_SESSION = 0,     // (): the host session and its handshake (once the link stands)
  MSG_SEC_WRAP_DATA = 1,         // (channel key, first token, next token, -, data, u16 length)
  MSG_SEC_WRAP_END = 2,          // (channel key)
  MSG_SEC_LOCAL_ENCRYPT = 3,     // (data, u16 length, void** out, uint16_t* out length)
  MSG_SEC_LOCAL_DECRYPT = 4,     // the same
  MSG_SEC_START_IP_SESSION = 5,  // (handle, u16 token, field name, u16 name length)
  MSG_SEC_END_IP_SESSION = 6,    // (handle)
  MSG_SEC_UNWRAP_IP_DATA = 7,    // (name, u16 length, u16 selector, data, u16 length, void** out, uint16_t* out length)
  MSG_SEC_WRAP_IP_DATA = 8,      // the same
};

// The atom protocol of IP sessions and its atoms.
enum : uint16_t {
  ATOM_PROTO_SEC = 55,
  SEC_IP_OUTPUT = 1,   // to the host: handshake bytes
  SEC_IP_DATA = 2,     // from the host: u32 handle (high byte first), then handshake bytes
  SEC_ERROR_CODE = 3,  // to the host: the u32 error word, high byte first
};

// Host tokens (first character in the low byte).
enum : uint16_t {
  TOKEN_SEC_WRAPPED = 0x6357,    // "Wc"
  TOKEN_SEC_HANDSHAKE = 0x6B57,  // "Wk"
  TOKEN_SEC_SWITCH = 0x7357,     // "Ws"
};

// Handshake packets to the host carry the token "Wh" and at most this many
// handshake bytes.
enum : uint32_t { SEC_HANDSHAKE_PIECE = 117 };

// The host's certificate list as last accepted (a SEQUENCE OF Certificate).
#define GID_SEC_SERVER_CHAIN MAKE_GID(20, 0, 309)

// IP sessions keep what they accepted in the tool's own list store, keyed by
// the session's handle (never in a record the handle would name).
enum : uint32_t { SEC_IP_LIST_ID = 0x55000001 };

// Strings of the tool.
enum : uint32_t {
  IDS_SEC_ERROR = 27001,         // the error box: operation, high and low half of the code
  IDS_SEC_TIMEOUT = 27002,       // an IP handshake took more than 30 seconds
  IDS_SEC_CERT_EXPIRED = 27003,  // the error box when a certificate has expired
  IDS_SEC_CERT_NOT_YET = 27004,  // ... or is not yet valid
};

// Setting (QelGetProfileInt: the registry, else WIN.INI's [Qelmain]): 0
// refuses every switch token.
#define QELGUARD_SETTINGS_SECTION "Security"
#define QELGUARD_SWITCH_KEY "AllowSwitchToken"
