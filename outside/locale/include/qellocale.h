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
