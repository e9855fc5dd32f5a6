// Qellocale: the names of files the host and the client exchange, between
// the host's character sets and the machine's.
#pragma once

#include <cstdint>

#define QELLOCALE_NAMES_API extern "C" __attribute__((visibility("default")))

// Converts a name the host sent in its character set (the language value
// and the host code of a "tD" question) into the machine's. out receives at
// most outSize - 1 bytes and a zero. Its length, or 0 when the name cannot
// be converted (out then holds the name as it came, cut to fit).
QELLOCALE_NAMES_API uint32_t QellocaleFromHost(uint8_t language, uint16_t hostCode, const char* name, char* out,
                                               uint32_t outSize);
// The host code of the machine's character set, for names the client sends.
QELLOCALE_NAMES_API uint16_t QellocaleToHost(uint8_t language);
// The last place of the byte in the text, stepping over double-byte
// characters so that a trail byte is never taken for it; null when absent.
QELLOCALE_NAMES_API char* QellocaleStrRChr(const char* text, int byte);
