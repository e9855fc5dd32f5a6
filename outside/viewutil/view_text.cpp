// Texts of the display utilities: host text made fit for controls, texts
// dropped into fields and texts copied out of two-byte fields.
#include <cstring>
#include <string>

#include "qel/mem.h"
#include "qelviewutil.h"
#include "windows.h"

// Replaces byte for byte, so the length stays as given. Zero bytes are left alone and do not end
// the scan.
uint32_t QelviewutilFixText(char* text, uint32_t length) {
  if (text == nullptr) return 0;
  for (uint32_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == QELVIEWUTIL_INDENT_MARK || (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0)) text[i] = ' ';
  }
  return length;
}

// Writes from the start of block, whatever it held. Each indent mark grows to
// QELVIEWUTIL_INDENT_WIDTH spaces, so the caller must provide room for the expanded text plus the
// final zero; the last argument is not read.
uint32_t QelviewutilAppendText(char* block, const char* text, uint32_t) {
  if (block == nullptr) return 0;
  uint32_t n = 0;
  for (const char* p = text; p != nullptr && *p != 0; ++p) {
    if (static_cast<unsigned char>(*p) == QELVIEWUTIL_INDENT_MARK) {
      std::memset(block + n, ' ', QELVIEWUTIL_INDENT_WIDTH);
      n += QELVIEWUTIL_INDENT_WIDTH;
    } else {
      block[n++] = *p;
    }
  }
  block[n] = 0;
  return n;
}

char* QelviewutilDropText(const char* text, uint32_t length) {
  std::string out;
  for (uint32_t i = 0; text != nullptr && i < length && text[i] != 0; ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Steps over the LF of a pair, so CR LF gives one line break and not two.
      if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  auto* copy = static_cast<char*>(Mem_StdAlloc2(out.size() + 1, 0));
  if (copy != nullptr) std::memcpy(copy, out.c_str(), out.size() + 1);
  return copy;
}

uint32_t QelviewutilAdjustCopiedText(char* text, uint32_t length) {
  if (text == nullptr) return 0;
  uint32_t i = 0;
  while (i < length) {
    // The walk has to start at the front: a second byte can have the value of a first byte, and
    // only its position tells them apart.
    if (!IsDBCSLeadByte(static_cast<BYTE>(text[i]))) {
      ++i;
    } else if (i + 1 < length) {
      i += 2;
    } else {
      text[i] = 0;  // a first byte whose second byte was not copied
      return i;
    }
  }
  return length;
}
