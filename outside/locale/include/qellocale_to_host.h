// Qellocale: texts of this machine made ready for the host, and copies of
// texts that never split a two-byte character.
#pragma once

#include <cstdint>

#include "qellocale.h"

// A text going to the host: the text and its length in; the length of the
// converted text and the host number of its code page (0: the host's own
// single-byte page, no code to send) out. flag 0 sends the text as it is.
struct QellocaleHostText {
  const char* text;
  uint32_t length;
  uint16_t code;
  uint16_t flag;
};

// A new text converted for the host (freed with Mem_Free2), or 0 when the
// text goes as it is. A text of plain ASCII, or of the host's own page
// (1252), goes as it is with code 0. A text of a two-byte page is converted
// to the host's page when every character has a place there (code 0);
// otherwise it goes as it is with the host number of the machine's page
// (2048 + the Windows code page), which the caller sends before the text.
QELLOCALE_API char* QellocaleToHost(QellocaleHostText* record);

// Copies at most size - 1 bytes of src into dest (size bytes) and ends it
// with a zero, leaving out a lead byte whose second byte would not fit.
// Answers dest; nothing is written when dest is null or size is 0.
QELLOCALE_API char* QellocaleStrCopyN(char* dest, const char* src, uint32_t size);
