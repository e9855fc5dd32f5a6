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

// ---- Text calls of the mail, rich-text and connectivity tools -----------------
//
// Texts are zero-terminated, in the machine's ANSI code page. On a
// single-byte machine (code page 1252) every byte is one character and a
// text needs no conversion for the host. The double-byte test mode is the
// platform's code page 932 (QelSetAnsiCodePage, plat/codepage.h): lead
// bytes 0x81-0x9F and 0xE0-0xFC start two-byte characters, which the scans
// below step over as one character.

// What QellocaleToHost reads and fills.
struct QellocaleToHostRecord {
  const char* text;
  uint32_t length;  // in: bytes of text; out: bytes of the answer (or of text when unchanged)
  uint16_t code;    // out: the host's code-page number to announce first (0 none)
  uint16_t flag;    // in: 1 convert for the host; 0 send the bytes as they are
};
// A new text converted for the host (the caller frees it with Mem_Free2),
// or 0 when the bytes go as they are. The host takes the machine's own code
// page, so this library never changes the bytes: on a single-byte machine
// the code stays 0; in the double-byte mode a text holding bytes of 0x80 or
// more is announced with the host's number of code page 932
// (QELLOCALE_HOST_CODE_932).
enum : uint16_t { QELLOCALE_HOST_CODE_932 = 2048 + 932 };
QELLOCALE_API char* QellocaleToHost(QellocaleToHostRecord* record);
// The first (StrChr) or last (StrRChr) character equal to byte, stepping
// over two-byte characters; 0 when absent, for a null text or for byte 0.
QELLOCALE_API char* QellocaleStrChr(const char* text, int byte);
QELLOCALE_API char* QellocaleStrRChr(const char* text, int byte);
// The first place, at a character start, where sought stands in text; 0
// when absent. An empty sought is found at the start.
QELLOCALE_API char* QellocaleStrStr(const char* text, const char* sought);
// 0 when the first count bytes of both texts are equal without regard to
// letter case (a shorter text ends the comparison at its zero); else the
// sign of the first difference of the lower-cased bytes.
QELLOCALE_API int32_t QellocaleStrNICmp(const char* a, const char* b, uint32_t count);
// Input scripts of fields: 0 single-byte characters only, 1 two-byte text of
// the machine (every character), 255 any character. character is one byte,
// or a two-byte character as lead << 8 | trail. The third argument is not
// read. Nonzero when the character may be typed into such a field.
QELLOCALE_API uint32_t QellocaleIsCharAllowed(uint32_t character, uint32_t script, const char* unused);
// Nonzero when every character of text may be entered into such a field.
QELLOCALE_API uint32_t QellocaleIsTextAllowed(const char* text, uint32_t script);
// The current local date and time, "MM/DD/YYYY hh:mm:ss" (24-hour), cut to
// size - 1 characters; answers the length written.
QELLOCALE_API uint32_t QellocaleFormatNow(char* buffer, uint32_t size);
// The current local date, "MM/DD/YYYY"; buffer holds QELLOCALE_DATE_SIZE
// bytes.
enum : uint32_t { QELLOCALE_DATE_SIZE = 16 };
QELLOCALE_API uint32_t QellocaleFormatToday(char* buffer);
// Font character sets and the language codes that go with them (Windows
// language identifiers): 0 ANSI 0x0409, 128 0x0411, 129 0x0412, 134 0x0804,
// 136 0x0404, 161 0x0408, 162 0x041F, 177 0x040D, 178 0x0401, 186 0x0425,
// 204 0x0419, 222 0x041E, 238 0x0405. An unknown character set gives 0x0409;
// an unknown language gives 0 (ANSI).
QELLOCALE_API uint16_t QellocaleCharsetToLanguage(uint8_t charset);
QELLOCALE_API uint8_t QellocaleLanguageToCharset(uint16_t language);
