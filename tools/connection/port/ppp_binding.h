// The dial-up IP stack as the modem driver binds it: the library is loaded
// by its file name on first use (from the application folder) and every
// function is looked up by name at each call. Each call answers as the
// stack does, or, when the stack is not started or the function is not in
// the library, the fixed answer the driver relies on.
#pragma once

#include <cstdint>

#include "windows.h"

namespace qelport {

// 1 when the stack was started (or already was); 0 when the library or
// InitPPP is missing or InitPPP refused.
uint32_t PppInit(HINSTANCE instance, HWND frame);
// Shuts the stack down when started, then frees the library.
uint32_t PppShutdown(HINSTANCE instance, HWND frame);
bool PppStarted();

uint32_t PppCslSelector(const char* scriptName, char* buffer);
uint32_t PppJStart(uint16_t portNumber, uint32_t speed);
uint32_t PppConnectToHostIndirect(const char* numbers, const char* address, uint16_t port);
int32_t PppWrite(const uint8_t* bytes, uint32_t length);
int32_t PppWriteString(const uint8_t* bytes, uint32_t length);
uint32_t PppGetConnectStatus();
uint32_t PppIsConnected();
uint32_t PppDisconnectFromHost();
uint32_t PppHangup();
uint32_t PppReleasePort();
uint32_t PppEnableSupertunnel();
uint32_t PppSetFilteredConnection(uint32_t on);
uint32_t PppFudgeDns();

}  // namespace qelport
