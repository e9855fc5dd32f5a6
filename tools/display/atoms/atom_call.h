// One atom as the form and attribute atom handlers see it: its data read
// as the atom tables name it (a number, a bool, a byte, a text), the
// stream's live current object, and the result and answer it leaves.
#pragma once

#include <cstdint>
#include <string>

#include "display_internal.h"
#include "qel/atoms.h"

namespace display {

// A bool of the host: the data read as a number whose low 16 bits decide,
// as hosts send it in a 16-bit word; 0x10000 in 4 bytes is not set, and
// neither is data of length 0.
bool AtomBool(const uint8_t* data, uint32_t length);

struct AtomCall {
  uint16_t atom = 0;
  const uint8_t* data = nullptr;
  uint16_t length = 0;
  uint32_t sid = 0;
  FormObject* object = nullptr;  // the stream's current object when live, else 0
  QelWord value = 0;             // the stream value before the atom
  uint16_t codePage = 0;
  uint32_t* result = nullptr;
  QelWord answer = 0;            // the new stream value (the old one unless answered)

  // The data as one big-endian number of up to 4 bytes.
  uint32_t Number() const { return NumberAt(0); }
  uint32_t NumberAt(uint16_t offset) const;
  // A bool: set when its low 16 bits are not 0 (AtomBool).
  bool Bool() const { return AtomBool(data, length); }
  uint8_t Byte(uint16_t i = 0) const { return i < length ? data[i] : 0; }
  // The data as a text (it may hold no zero byte of its own).
  std::string Text() const { return std::string(reinterpret_cast<const char*>(data), length); }
  // The text converted from the stream's code page when it has one.
  std::string HostText() const;

  void Answer(QelWord v) { answer = v; }
  void AnswerText(const char* text) { answer = display::AnswerText(sid, text); }
  void Error() { *result = ATOM_RC_ERROR; }
  void Close() { *result = ATOM_RC_CLOSE; }
  void Hold() { *result = ATOM_RC_HOLD; }
};

// Reads the seven argument words of an atom message; the result word is
// set to ATOM_RC_VALUE.
AtomCall ReadAtomCall(uint32_t atom, uint32_t* result, uint32_t nargs, const QelWord* args);
// What the handler answers: the result word set, 0 turned into
// ATOM_RC_VALUE.
QelWord FinishAtomCall(AtomCall& call);

// The rows of an atom table: the handler of each atom number (0: nothing).
using AtomFn = void (*)(AtomCall&);
struct AtomRow {
  uint16_t atom;
  AtomFn fn;
};

}  // namespace display
