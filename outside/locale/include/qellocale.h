// Qellocale: the language library. The program starts it before anything
// else, tells it when the time or the regional settings change, and ends it
// last.
#pragma once

#include <cstdint>

#define QELLOCALE_API extern "C" __attribute__((visibility("default")))

// Starts the library: 1, or 0 when it cannot start.
QELLOCALE_API uint32_t QellocaleInit(void);
// Ends it; a call without a start does nothing.
QELLOCALE_API void QellocaleEnd(void);
// Reloads the time settings (time zone) from the system.
QELLOCALE_API void QellocaleTimeChanged(void);
// Reloads the regional settings (section "intl" of WIN.INI).
QELLOCALE_API void QellocaleIntlChanged(void);

// ---- Host texts and the machine's language --------------------------------------
//
// A host code page is the 16-bit number a stream hands the tools (the two
// bytes of the protocol-0 atom read little-endian): the host sends its own
// number big-endian, so the host's number is this value byte-swapped. Host
// numbers below 2048 are single-byte Windows code pages (437, 850, 852, 866,
// 874, 1250 to 1258); from 2048 on a text is two-byte, and the number is
// 2048 plus the Windows code page: 2980 Japanese (932), 2984 simplified
// Chinese (936), 2997 Korean (949), 2998 traditional Chinese (950). Any
// other number is not a code page this library knows.
enum : uint16_t { QELLOCALE_HOST_TWO_BYTE = 2048 };
// The host number of a code page value as the stream hands it.
inline uint16_t QellocaleHostNumber(uint16_t codePage) {
  return static_cast<uint16_t>((codePage >> 8) | (codePage << 8));
}

// A new zero-terminated text in the machine's ANSI code page (GetACP)
// converted from length bytes of host text in codePage (as the stream hands
// it); a character the machine's code page lacks, a byte that is no
// character and a character cut at the end become '?'. 0 when there is
// nothing to convert: no text, length 0, or a code page this library does
// not know. The caller frees the text with Mem_Free2.
QELLOCALE_API char* QellocaleFromHost(const char* text, uint32_t length, uint16_t codePage);
// Writes the display text of a binary atom value into buffer (size bytes
// with its zero): a value of 1 to 4 bytes is the big-endian number in
// decimal; any other length writes an empty text. Answers the length
// written.
QELLOCALE_API uint32_t QellocaleFormatAtomValue(const uint8_t* data, uint32_t length, char* buffer, uint32_t size);
// Nonzero when the library's check number id is switched on: the value
// "Check<id>" of section [Qellocale] of WIN.INI (0 when missing).
QELLOCALE_API uint32_t QellocaleCheckId(uint32_t id);
// Nonzero when the machine's ANSI code page is a two-byte one.
QELLOCALE_API uint32_t QellocaleIsDbcs(void);
// Nonzero when the machine's ANSI code page is a Far East one (932, 936,
// 949, 950).
QELLOCALE_API uint32_t QellocaleIsFarEast(void);
// Input scripts of edit fields: 0 single-byte text, 1 two-byte text of the
// machine's code page, 255 any text. Nonzero when the script can be typed
// on this machine (1 only on a two-byte machine).
enum : uint8_t { QELLOCALE_SCRIPT_SINGLE = 0, QELLOCALE_SCRIPT_TWO_BYTE = 1, QELLOCALE_SCRIPT_ANY = 255 };
QELLOCALE_API uint32_t QellocaleIsScriptValid(uint32_t script);

// State for tests: nonzero while started, and how often each notice came.
struct QellocaleState {
  uint32_t started;
  uint32_t timeChanges;
  uint32_t intlChanges;
  int32_t timeBiasMinutes;  // local time minus UTC, as last read
  char dateSeparator[4];    // "sDate" of [intl], as last read
};
QELLOCALE_API const QellocaleState* QellocaleGetState(void);
