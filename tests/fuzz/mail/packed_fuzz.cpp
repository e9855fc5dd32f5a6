// Packed mail from arbitrary bytes, as the data of a stored item: a record
// read whole (or none), and then what the tool makes of a record: its
// header markup, its list line and its packed form, read back the same.
#include <cstring>
#include <string>

#include "mail_internal.h"
#include "qel/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mail::MailRecord* r = mail::UnpackBytes(data, static_cast<uint32_t>(size));
  if (r == nullptr) return 0;
  const std::string header = mail::HeaderMarkup(r);
  const std::string line = mail::MailListLine(r, (size & 1) != 0);
  if (line.size() > 287) __builtin_trap();
  uint32_t length = 0;
  void* packed = mail::PackRecord(r, &length);
  if (packed != nullptr) {
    mail::MailRecord* again = mail::UnpackBytes(static_cast<uint8_t*>(packed), length);
    if (again == nullptr || again->pieceCount != r->pieceCount) __builtin_trap();
    mail::MailFree(again);
    Mem_Free2(packed);
  }
  mail::MailFree(r);
  return 0;
}
