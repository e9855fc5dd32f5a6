// Qelipstack: the service's dial-up IP stack, loaded by the modem driver by
// its file name ("Qelipstack.dll") on first use, its functions looked up by
// name at every call.
//
// This is our stand-in, and it is NOT PPP. It keeps the calls and answers
// the modem driver relies on, and does this much for real:
//
//   - PPPJStart (port number, speed, ...) opens the serial port "COMn" at
//     that speed and runs a short link exchange of its own with the modem
//     peer on the other end of the line:
//         stack -> line   "~QLINK START <speed>\r"
//         line  -> stack  "~QLINK UP\r"
//     Once the answer has come, the link is up: PPPGetConnectStatus has bit
//     0x8000 and IsPPPConnected answers 1. Nothing else travels on the line
//     while the link is up, except what PPPWriteString sends (the modem's
//     hang-up strings).
//   - PPPConnectToHostIndirect (numbers, address, port) connects over TCP to
//     the address and port (loopback addresses only) and carries the host
//     stream there: PPPWrite sends on the connection, and what arrives is
//     handed to QelwireReceiveData on the GUI thread (a watch thread only
//     posts to a hidden window of the stack).
//   - PPPDisconnectFromHost closes the TCP connection, PPPHangup ends the
//     link, PPPReleasePort closes the serial port.
//
// Every call is recorded (QelipstackCalls). A second build of the stand-in
// ("QelipstackPartial.dll", built with QELIPSTACK_PARTIAL) lacks IsPPPConnected,
// PPPJStart, PPPWrite, PPPGetConnectStatus, PPPDisconnectFromHost,
// PPPFudgeDNS and CSLSelector, so that a caller's answers for missing
// functions can be seen.
#pragma once

#include <cstdint>

#include "windows.h"

#define QELIPSTACK_API extern "C" __attribute__((visibility("default")))

#define QELIPSTACK_FILE "Qelipstack.dll"
#define QELIPSTACK_CONNECTED 0x8000u  // bit of PPPGetConnectStatus
// The link exchange.
#define QELIPSTACK_LINK_START "~QLINK START"
#define QELIPSTACK_LINK_UP "~QLINK UP"
// CSLSelector writes at most this many bytes (with the terminator).
enum : uint32_t { QELIPSTACK_SCRIPT_NAME_SIZE = 256 };

// The signatures the modem driver calls the functions by.
typedef uint32_t (*PppInitFn)(HINSTANCE instance, HWND frame);
typedef uint32_t (*PppShutdownFn)(HINSTANCE instance, HWND frame);
typedef uint32_t (*PppCslSelectorFn)(const char* scriptName, char* buffer);
typedef uint32_t (*PppJStartFn)(uint16_t portNumber, uint32_t speed, const char* a, const char* b);
typedef uint32_t (*PppConnectToHostIndirectFn)(const char* numbers, const char* address, uint16_t port);
typedef int32_t (*PppWriteFn)(const uint8_t* bytes, uint32_t length);
typedef uint32_t (*PppStatusFn)(void);
typedef uint32_t (*PppFlagFn)(uint32_t value);

// 1; the stack keeps the frame window (and makes its hidden window).
QELIPSTACK_API uint32_t InitPPP(HINSTANCE instance, HWND frame);
// 1; ends any link and connection.
QELIPSTACK_API uint32_t ShutdownPPP(HINSTANCE instance, HWND frame);
#ifndef QELIPSTACK_PARTIAL
// Replaces the script name in buffer (which holds a copy of it) by the
// name of the network's script over the IP stack, "<name>PPP": 1; 0 when
// the name would not fit.
QELIPSTACK_API uint32_t CSLSelector(const char* scriptName, char* buffer);
// Opens "COM<portNumber>" at the speed and starts the link exchange: 1, 0
// when the port cannot be opened or a link is under way.
QELIPSTACK_API uint32_t PPPJStart(uint16_t portNumber, uint32_t speed, const char* a, const char* b);
// QELIPSTACK_CONNECTED once the link is up, else 0.
QELIPSTACK_API uint32_t PPPGetConnectStatus(void);
// 1 while the link is up.
QELIPSTACK_API uint32_t IsPPPConnected(void);
// Sends on the host connection: the count sent, -1 without one.
QELIPSTACK_API int32_t PPPWrite(const uint8_t* bytes, uint32_t length);
QELIPSTACK_API uint32_t PPPDisconnectFromHost(void);
QELIPSTACK_API uint32_t PPPFudgeDNS(void);
#endif
// Connects to the host: 0 when connected, 1 when it could not (no link, no
// loopback address, refused).
QELIPSTACK_API uint32_t PPPConnectToHostIndirect(const char* numbers, const char* address, uint16_t port);
// Writes the bytes to the serial line: the count, -1 without a port.
QELIPSTACK_API int32_t PPPWriteString(const uint8_t* bytes, uint32_t length);
QELIPSTACK_API uint32_t PPPHangup(void);
QELIPSTACK_API uint32_t PPPReleasePort(uint32_t flags);
QELIPSTACK_API uint32_t PPPEnableSupertunnel(void);
QELIPSTACK_API uint32_t PPPSetFilteredConnection(uint32_t on);

// The calls so far, one line each ("PPPJStart 2 28800 qelip l0app"), into
// buffer (cut to size, NUL-terminated); the full length.
QELIPSTACK_API uint32_t QelipstackCalls(char* buffer, uint32_t size);
QELIPSTACK_API void QelipstackClearCalls(void);
